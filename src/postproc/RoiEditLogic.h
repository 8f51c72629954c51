#pragma once

// The gate region editor without its window: its three parameters (gate A
// start, width and threshold), how the width follows the start, when APPLY
// may be pressed, DEFAULT, APPLY and the front-panel keys. The dialog binds
// its controls to the parameters and draws the gate that Gate() gives.

#include "setup/CPulrecParam.h"

#include <array>
#include <functional>

class CInstrumentSetup;

namespace postproc {

class RoiEditLogic
{
public:
    static constexpr int SlotStart = 0;
    static constexpr int SlotWidth = 1;
    static constexpr int SlotThreshold = 2;
    static constexpr int IdStart = 1005;
    static constexpr int IdWidth = 1007;
    static constexpr int IdThreshold = 1006;
    static constexpr float RangeTolerance = 0.0001f;

    // The values stored with the scan, taken by DEFAULT (width -1: none).
    struct Defaults
    {
        float start = 0.0f;
        float width = -1.0f;
        int threshold = 0;
    };

    // What the key asked the dialog to do beyond the parameters.
    enum class KeyResult { None, Selected, Applied, Cancelled };

    // Builds the parameters for the setup's unit and display, takes gate A
    // and the range from the setup and runs the change step once. With
    // zeroIncidence start and width are free; without it the width follows
    // the start to the end of the range and cannot be stepped.
    void Init(const CInstrumentSetup& setup, bool zeroIncidence, const Defaults& defaults);

    // A parameter's value changed (its control was stepped or touched):
    // takes the values, decides APPLY and redraws the gate.
    void ParamChanged(int slot);
    // Start, threshold and (when one was stored) width from the scan, each
    // through its parameter, so that each runs the change step.
    void Default();
    // Writes start, width and threshold into the setup's gate A and updates
    // the gates; false (nothing written) while APPLY is not allowed.
    bool Apply(CInstrumentSetup& setup);

    // Selects a control (touched, or F1..F3): false when it already was.
    bool Select(int slot);
    // The front-panel key: F1..F3 select a control or, pressed again,
    // toggle its step size; arrows step the selected control; F8 and Enter
    // apply (only while allowed, the setup then holds the gate); Esc cancels.
    KeyResult Key(int key, CInstrumentSetup& setup);

    CPulrecParam& Param(int slot) { return m_params[static_cast<std::size_t>(slot)]; }
    const CPulrecParam& Param(int slot) const { return m_params[static_cast<std::size_t>(slot)]; }
    int Selected() const { return m_selected; }
    bool ApplyEnabled() const { return m_applyEnabled; }
    bool ZeroIncidence() const { return m_zeroIncidence; }
    float Start() const { return m_start; }
    float Width() const { return m_width; }
    int Threshold() const { return m_threshold; }
    float Range() const { return m_range; }

    struct Gate
    {
        float start = 0.0f;   // fractions of the range
        float width = 0.0f;
        int threshold = 0;    // percent
    };
    Gate GateFractions() const;

    // Told after every change step (the preview draws the gate) and when
    // APPLY's state or the selection changed.
    std::function<void()> onGateChanged;
    std::function<void()> onStateChanged;

private:
    void build(bool inch, bool rf, float rfThresholdMinimum);
    // Sets a parameter's value as a control would and runs the change step.
    void setParam(int slot, float value);
    void step(bool up);

    std::array<CPulrecParam, 3> m_params;
    Defaults m_defaults;
    bool m_zeroIncidence = false;
    bool m_initialising = false;
    bool m_inside = false;   // a value set here is not taken twice
    bool m_applyEnabled = true;
    int m_selected = SlotStart;
    float m_start = 0.0f;
    float m_width = 0.0f;
    int m_threshold = 0;
    float m_range = 0.0f;
};

} // namespace postproc
