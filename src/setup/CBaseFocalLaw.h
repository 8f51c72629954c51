#pragma once

#include "setup/CParamCollection.h"
#include "setup/CPartProfile.h"

#include <array>

// Base of the focal laws: one delay per probe element for emission and one
// for reception (microseconds; -1 marks an element that takes no part), and
// the part profile the central ray is traced through. The operations that
// read and write the law's parameters answer 0 here; the straight law
// provides them.
class CBaseFocalLaw : public CParamCollection
{
public:
    static constexpr int MaxElements = 64;

    explicit CBaseFocalLaw(CInstrumentSetup* setup);
    ~CBaseFocalLaw() override;

    // Law computation.
    virtual void ComputeEmitLaw() {}
    virtual void ComputeReceiveLaw() {}
    virtual void ComputeCentralRay(int rebuildProfile) { (void)rebuildProfile; }
    virtual void BuildProfile(CPartProfile& profile) { (void)profile; }

    // Parameters.
    virtual int GetEmitStart() const { return 0; }
    virtual int GetEmitAperture() const { return 0; }
    virtual float GetEmitFocalDepth() const { return 0.0f; }
    virtual float GetEmitIncidence() const { return 0.0f; }
    virtual float GetEmitSkip() const { return 0.0f; }
    virtual float GetProbeDelay() const { return 0.0f; }
    virtual int IsPitchCatch() const { return 0; }
    virtual int GetPulserMode() const { return 0; }
    virtual int IsPulseEcho() const { return 0; }
    virtual int GetRcvStart() const { return 0; }
    virtual int GetRcvAperture() const { return 0; }
    virtual float GetRcvFocalDepth() const { return 0.0f; }
    virtual float GetRcvIncidence() const { return 0.0f; }
    virtual float GetRcvSkip() const { return 0.0f; }
    virtual float GetThickness() const { return 0.0f; }
    virtual int GetUseThickness() const { return 0; }
    virtual float GetUSVelocity() const { return 0.0f; }

    virtual void SetEmitStart(float v, int notify) { (void)v; (void)notify; }
    virtual void SetEmitAperture(float v, int notify) { (void)v; (void)notify; }
    virtual void SetEmitFocalDepth(float v, int notify) { (void)v; (void)notify; }
    virtual void SetEmitIncidence(float v, int notify) { (void)v; (void)notify; }
    virtual void SetEmitSkip(float v, int notify) { (void)v; (void)notify; }
    virtual void SetProbeDelay(float v, int notify) { (void)v; (void)notify; }
    virtual void SetPulserMode(float v, int notify) { (void)v; (void)notify; }
    virtual void SetRcvStart(float v, int notify) { (void)v; (void)notify; }
    virtual void SetRcvAperture(float v, int notify) { (void)v; (void)notify; }
    virtual void SetRcvFocalDepth(float v, int notify) { (void)v; (void)notify; }
    virtual void SetRcvIncidence(float v, int notify) { (void)v; (void)notify; }
    virtual void SetRcvSkip(float v, int notify) { (void)v; (void)notify; }
    virtual void SetThickness(float v, int notify) { (void)v; (void)notify; }
    virtual void SetUSVelocity(float v, int notify) { (void)v; (void)notify; }
    virtual void SetUseThickness(float v, int notify) { (void)v; (void)notify; }

    // 1 when the last computation gave rays to draw.
    virtual int IsValid() const { return 0; }
    // Whether the law offers the half-step shot table.
    virtual int HasHalfStep() const { return 0; }
    virtual void SetHalfStep(int value) { (void)value; }
    virtual int GetHalfStep() const { return 0; }

    // A position along the probe (display units) as the law maps it for the
    // position-keyed gain-correction report; no law of the program maps
    // positions, so every law answers 0.
    virtual float MapPosition(float position, int flag) const
    {
        (void)position;
        (void)flag;
        return 0.0f;
    }

    // Delays by element index (0-based); -1 outside the tables.
    float GetEmitDelay(int element) const;
    float GetRcvDelay(int element) const;
    const std::array<float, MaxElements>& GetEmitDelays() const { return m_emitDelays; }
    const std::array<float, MaxElements>& GetRcvDelays() const { return m_rcvDelays; }

    CPartProfile& GetProfile() { return m_profile; }
    const CPartProfile& GetProfile() const { return m_profile; }

protected:
    std::array<float, MaxElements> m_emitDelays;
    std::array<float, MaxElements> m_rcvDelays;
    CPartProfile m_profile{20};
};
