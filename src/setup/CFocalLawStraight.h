#pragma once

#include "setup/CBaseFocalLaw2D.h"

namespace setup {
class IFocalLawMeasure;
class IFocalLawPulrec;
}

// The focal law of the straight-probe setups (types 5, 6, 49 and 60): one
// emission and one reception aperture of the linear probe with their focal
// depth, steering angle and skip, pulse-echo or pitch-catch, the plate
// thickness and the sound velocity of the part; and the computed probe
// delay.
//
// Setters take (value, notify): with notify 0 they only store (clamped to
// the limits); with notify 1 they keep the apertures on the probe, mirror
// emission and reception in pulse-echo and recompute the law.
class CFocalLawStraight : public CBaseFocalLaw2D
{
public:
    enum Index {
        EmitStart = 0, EmitAperture = 1, EmitFocalDepth = 2, EmitIncidence = 3, EmitSkip = 4,
        ProbeDelay = 5, PulserMode = 6, RcvAperture = 7, RcvFocalDepth = 8, RcvIncidence = 9,
        RcvSkip = 10, RcvStart = 11, Thickness = 12, UseThickness = 13, USVelocity = 14,
        ParamTotal = 15
    };
    enum Id {
        IdEmitStart = 1028, IdEmitAperture = 1020, IdEmitFocalDepth = 1023, IdEmitIncidence = 1024,
        IdEmitSkip = 1027, IdProbeDelay = 1049, IdPulserMode = 1060, IdRcvAperture = 1063,
        IdRcvFocalDepth = 1066, IdRcvIncidence = 1067, IdRcvSkip = 1070, IdRcvStart = 1071,
        IdThickness = 1078, IdUseThickness = 1080, IdUSVelocity = 1081
    };
    // Language texts of the focal-depth label: a depth below the surface
    // (thickness mode on) or a distance along the beam (off).
    static constexpr int TextDepth = 201;
    static constexpr int TextDistance = 403;

    explicit CFocalLawStraight(CInstrumentSetup* setup);
    ~CFocalLawStraight() override;

    std::uint16_t GetVersion() const override { return 3; }
    // The common body, then i32 shotTableMode and i32 half-step flag.
    void Store(int withSteps, platform::BinaryWriter& file) override;
    // Version 1 has no shotTableMode, versions 1 and 2 no half-step flag
    // (both read as 0). A damaged section changes nothing.
    bool Load(platform::BinaryReader& file, int version) override;
    void Init() override;
    void SaveToRegistry(platform::RegKey& key) override;
    void LoadFromRegistry(platform::RegKey& key) override;
    void ResetToDefaults() override;
    // Incidence caches, starts and apertures kept on the probe, thickness
    // mode (enable states, labels) and the law.
    void Apply() override;
    void CopyFrom(const CParamCollection& other) override;
    void AfterDecrease(int index, float oldValue) override;
    void AfterIncrease(int index, float oldValue) override;
    void BeforeDecrease(int index, bool& veto) override;
    void BeforeIncrease(int index, bool& veto) override;
    void NotifyParam(int id) override;

    // Delays, rays and probe delay of the current parameters; then the
    // pulser/receiver's timing and shot record and the gates.
    void ComputeEmitLaw() override;
    // The reception half in pitch-catch (run by ComputeEmitLaw).
    void ComputeReceiveLaw() override;
    // The central ray of the current setting into the ray store's current
    // ray; rebuildProfile first refills the part profile.
    void ComputeCentralRay(int rebuildProfile) override;
    // Surface z = 0 and back wall z = -thickness as infinite lines.
    void BuildProfile(CPartProfile& profile) override;

    int GetEmitStart() const override { return GetIntValue(EmitStart); }
    int GetEmitAperture() const override { return GetIntValue(EmitAperture); }
    float GetEmitFocalDepth() const override { return value(EmitFocalDepth); }
    float GetEmitIncidence() const override { return value(EmitIncidence); }
    float GetEmitSkip() const override { return value(EmitSkip); }
    float GetProbeDelay() const override { return value(ProbeDelay); }
    int IsPitchCatch() const override { return GetIntValue(PulserMode); }
    int GetPulserMode() const override { return GetIntValue(PulserMode); }
    int IsPulseEcho() const override { return GetIntValue(PulserMode) == 0 ? 1 : 0; }
    int GetRcvStart() const override { return GetIntValue(RcvStart); }
    int GetRcvAperture() const override { return GetIntValue(RcvAperture); }
    float GetRcvFocalDepth() const override { return value(RcvFocalDepth); }
    float GetRcvIncidence() const override { return value(RcvIncidence); }
    float GetRcvSkip() const override { return value(RcvSkip); }
    float GetThickness() const override { return value(Thickness); }
    int GetUseThickness() const override { return GetIntValue(UseThickness); }
    float GetUSVelocity() const override { return value(USVelocity); }

    void SetEmitStart(float v, int notify) override;
    void SetEmitAperture(float v, int notify) override;
    void SetEmitFocalDepth(float v, int notify) override;
    void SetEmitIncidence(float v, int notify) override;
    void SetEmitSkip(float v, int notify) override;
    void SetProbeDelay(float v, int notify) override;
    void SetPulserMode(float v, int notify) override;
    void SetRcvStart(float v, int notify) override;
    void SetRcvAperture(float v, int notify) override;
    void SetRcvFocalDepth(float v, int notify) override;
    void SetRcvIncidence(float v, int notify) override;
    void SetRcvSkip(float v, int notify) override;
    void SetThickness(float v, int notify) override;
    void SetUSVelocity(float v, int notify) override;
    void SetUseThickness(float v, int notify) override;

    int IsValid() const override;
    int HasHalfStep() const override { return 1; }
    void SetHalfStep(int value) override { m_halfStep = value; }
    int GetHalfStep() const override { return m_halfStep; }

    // Last element an aperture may reach: the probe's element count (one
    // row of it in the two-row setup), at most 64.
    int RowLimit() const;

private:
    struct ApertureInput;
    struct ApertureResult;

    void setStart(int startIndex, int apertureIndex, float v, int notify);
    void setAperture(int startIndex, int apertureIndex, float v, int notify);
    void setFocalDepth(int index, float v);
    void setIncidence(int index, float v);
    float limitedFocalDepth(float v) const;
    void setDepthLabels();
    void recenterAperture(int startIndex, int apertureIndex, bool increase);
    void stepReaction(int index, float oldValue, bool increase);

    // Law computation of one aperture; false when it fails.
    bool computeAperture(const ApertureInput& in, ApertureRays& out, ApertureResult& result,
                         std::array<float, MaxElements>& delays, std::vector<float>* segments) const;
    void finishLaw(bool gates);
    void failEmitLaw();
    void allElementsOff();

    setup::IFocalLawPulrec* pulrec() const;
    setup::IFocalLawMeasure* measure() const;
    int setupType() const;
    float unitFactor() const;

    int m_halfStep = 0;
};
