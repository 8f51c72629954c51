#pragma once

#include "setup/CBaseProbe.h"

// The linear phased-array probe of the straight-probe setups (one row, or
// two rows for setup type 60): element count, pitch, width, offset, the
// delay line and the protector delay, and for two rows the V-path angle.
// Its values live under a registry key of their own, shared by all setup
// types, and in probe files.
class CProbeStraight : public CBaseProbe
{
public:
    enum Index {
        DelayLineHeight = 0,
        DelayLineVel = 1,
        NumOfElem = 2,
        ProbeOffset = 3,
        ProbePitch = 4,
        ProbeWidth = 5,
        ProtectorDelay = 6,
        VPathAngle = 7,   // two rows only
    };
    enum Id {
        IdDelayLineHeight = 1016,
        IdDelayLineVel = 1017,
        IdNumOfElem = 1043,
        IdProbeOffset = 1051,
        IdProbePitch = 1054,
        IdProbeWidth = 1058,
        IdProtectorDelay = 1059,
        IdVPathAngle = 1082,
    };
    static constexpr int MaxElements = 64;
    static constexpr std::uint16_t FileVersion = 4;

    // The registry key of the probe, the same for every setup type.
    static const char16_t* RegistryKey();

    explicit CProbeStraight(CInstrumentSetup* setup);

    std::uint16_t GetVersion() const override { return 4; }
    // Scan-file section: the common body, then the name, the physical
    // element count and the extender type.
    void Store(int withSteps, platform::BinaryWriter& file) override;
    bool Load(platform::BinaryReader& file, int version) override;
    void Init() override;
    // Both use the probe's own key; the key handed in is not used.
    void SaveToRegistry(platform::RegKey& key) override;
    void LoadFromRegistry(platform::RegKey& key) override;
    void ResetToDefaults() override;
    void Apply() override;
    bool IsEqual(const CParamCollection& other) const override;
    void CopyFrom(const CParamCollection& other) override;
    void AfterDecrease(int index, float oldValue) override;
    void AfterIncrease(int index, float oldValue) override;
    void BeforeDecrease(int index, bool& veto) override;
    void BeforeIncrease(int index, bool& veto) override;
    void NotifyParam(int id) override;

    // The probe file ("PRBSTR"): LoadFromFile returns a FileResult and
    // changes nothing unless the whole file could be read.
    int LoadFromFile(const QString& path) override;
    bool SaveToFile(const QString& path, QString* error = nullptr) const override;
    // The same contents on an open reader / writer (tests, fuzzing).
    int LoadFromStream(platform::BinaryReader& file);
    void SaveToStream(platform::BinaryWriter& file) const;

    float GetElementX(int i) const override;
    float GetElementZ(int i) const override;
    void ComputeElementPositions() override;
    int GetElementCount() const override;
    float GetOffset() const override;
    float GetEffectivePitch() const override;
    float GetProtectorDelay() const override;
    float GetDelayLineVelocity() const override;
    float GetVPathAngle() const override;
    float GetWidth() const override;
    float GetProbeWidth() const { return GetWidth(); }
    float GetDelayLineHeight() const override;
    void SetElementCount(int n, bool recompute) override;
    void SetOffset(float v, bool recompute) override;
    void SetPitch(float v, bool recompute) override;
    void SetProtectorDelay(float v) override;
    void SetDelayLineVelocity(float v) override;
    void SetVPathAngle(float v) override;
    void SetWidth(float v, bool recompute) override;
    void SetDelayLineHeight(float v, bool recompute) override;
    bool IsDifferenceIgnorable(int index, float own, float other) const override;

    // extender = type; the driven count becomes the physical count divided
    // by 1, 2 or 4, limited to the instrument's channels.
    void SetExtenderType(int type);
    void SetPhysicalCount(int n) { m_physicalCount = static_cast<std::int16_t>(n); }
    bool IsTwoRow() const { return m_twoRow != 0; }

private:
    int ownParamCount() const { return m_twoRow ? 8 : 7; }
    bool isInch() const;
    float unitFactor() const;
    bool lastElementNegative() const;
    void afterChange(int index, float oldValue);
    // Extender 2 as stored: only for 32 or 64 physical elements.
    void applyStoredExtender(int type);
    void setDrivenCountLimited(int n);

    std::int32_t m_twoRow = 0;
};
