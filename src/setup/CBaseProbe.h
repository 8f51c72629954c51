#pragma once

#include "setup/CParamCollection.h"

#include <QString>

#include <cstdint>
#include <vector>

// Base of the probe sets: the element positions computed from the probe's
// parameters, the probe's name and type, and the element extender that may
// sit between instrument and probe (every second or every fourth element
// driven; the probe then keeps its physical element count beside the driven
// one). Probe kinds other than the straight linear probe are not part of the
// program; their operations answer 0 here.
class CBaseProbe : public CParamCollection
{
public:
    enum ProbeType : std::int16_t { OneRowLinear = 2, TwoRowLinear = 8 };
    enum Extender : std::int32_t { NoExtender = 0, ExtenderVTH = 1, ExtenderVTL = 2 };
    // Results of LoadFromFile.
    enum FileResult { FileOk = 0, FileReadError = 1, FileWrong = 2, FileNewer = 3 };

    explicit CBaseProbe(CInstrumentSetup* setup) : CParamCollection(setup) {}

    virtual QString GetName() const { return m_name; }
    virtual int LoadFromFile(const QString& path) { (void)path; return FileWrong; }
    // Writes the probe file atomically; on failure the old file stays and
    // *error (when given) says why.
    virtual bool SaveToFile(const QString& path, QString* error = nullptr) const
    {
        (void)path;
        (void)error;
        return false;
    }

    virtual float GetElementX(int i) const { (void)i; return 0.0f; }
    virtual float GetElementZ(int i) const { (void)i; return 0.0f; }
    virtual void ComputeElementPositions() {}
    virtual int GetElementCount() const { return 0; }
    virtual float GetOffset() const { return 0.0f; }
    virtual float GetEffectivePitch() const { return 0.0f; }
    virtual float GetProtectorDelay() const { return 0.0f; }
    virtual float GetDelayLineVelocity() const { return 0.0f; }
    virtual float GetVPathAngle() const { return 0.0f; }
    virtual float GetWidth() const { return 0.0f; }
    virtual float GetDelayLineHeight() const { return 0.0f; }
    virtual void SetElementCount(int n, bool recompute) { (void)n; (void)recompute; }
    virtual void SetOffset(float v, bool recompute) { (void)v; (void)recompute; }
    virtual void SetPitch(float v, bool recompute) { (void)v; (void)recompute; }
    virtual void SetProtectorDelay(float v) { (void)v; }
    virtual void SetDelayLineVelocity(float v) { (void)v; }
    virtual void SetVPathAngle(float v) { (void)v; }
    virtual void SetWidth(float v, bool recompute) { (void)v; (void)recompute; }
    virtual void SetDelayLineHeight(float v, bool recompute) { (void)v; (void)recompute; }
    virtual bool IsDifferenceIgnorable(int index, float own, float other) const
    {
        (void)index; (void)own; (void)other;
        return false;
    }

    void SetName(const QString& name) { m_name = name; }
    std::int16_t GetProbeType() const { return m_probeType; }
    std::int16_t GetPhysicalCount() const { return m_physicalCount; }
    std::int32_t GetExtenderType() const { return m_extender; }

protected:
    std::vector<float> m_elementX;   // millimetres
    std::vector<float> m_elementZ;   // millimetres above the part
    QString m_name;
    std::int16_t m_probeType = OneRowLinear;
    std::int16_t m_physicalCount = 0;
    std::int32_t m_extender = NoExtender;
};

// Display name of an extender type: "none" text for 0, "VTH", "VTL", or
// empty for any other value.
QString GetExtenderName(int extenderType);
