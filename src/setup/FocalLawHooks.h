#pragma once

// What the focal law asks of the other sets of its setup. The
// pulser/receiver and the gate set derive from these beside
// CParamCollection; the focal law finds them in the setup's component table
// and does without when a component is missing.

namespace setup {

class IFocalLawPulrec
{
public:
    virtual ~IFocalLawPulrec() = default;
    // Samples per shot and sampling words from Range, DisplayDelay and the
    // focal law's velocity.
    virtual void ComputeTiming() = 0;
    // The current shot's record from the focal law's delays, handed to the
    // shot table (and sent when the setup drives the instrument).
    virtual void BuildShotRecord() = 0;
    // ComputeDacCurve with the set's own DACPoints value.
    virtual void ComputeDacCurveFromPoints() = 0;
    virtual int GetHoldState() const = 0;
    virtual void ReleaseHold() = 0;
    // Tells the owner window that parameter id changed.
    virtual void NotifyPulrecParam(int id) = 0;
    // The A-scan window along the sound path, in the setup's unit.
    virtual float GetRange() const = 0;
    // Non-zero: the display delay follows the probe delay.
    virtual int GetAttDisp() const = 0;
    // DisplayDelay = v (microseconds); apply as the pulser's own setter.
    virtual void SetDisplayDelay(float v, bool apply) = 0;
};

class IFocalLawMeasure
{
public:
    virtual ~IFocalLawMeasure() = default;
    // Re-places gate A (mask bit 0) and gate B (bit 1).
    virtual void UpdateGates(int mask) = 0;
};

} // namespace setup
