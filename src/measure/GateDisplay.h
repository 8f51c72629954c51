#pragma once

// The gate model's side of the A-scan control: what the gate set hands to
// the control that currently shows its setup. The control derives from
// ascan::IGateDisplay; GateDisplayOf finds it for a setup.

#include <cstdint>
#include <functional>

class CInstrumentSetup;

namespace ascan {

// Points of the DAC curve, the relative-gate curves and the held A-scan.
constexpr int CurvePoints = 400;

class IGateDisplay
{
public:
    virtual ~IGateDisplay() = default;
    // The control's window exists.
    virtual bool HasDisplayWindow() const = 0;
    virtual void SetAScan(const std::int16_t* samples, int count) = 0;
    // gate 0 = A, 1 = B; start and width as trace fractions; threshold in %.
    virtual void SetGate(int gate, int on, float start, float width, std::int16_t threshold) = 0;
    virtual void SetRelativeGateCurve(int gate, const std::int16_t* points) = 0;
    virtual void SetCurveFlag(int index, int value, bool redraw) = 0;
    virtual void SetMeasurePoint(int gate, float position, float amplitude) = 0;
    // Requests a repaint of the whole control.
    virtual void InvalidateDisplay() = 0;
    // The control's DAC curve (CurvePoints points) or null.
    virtual const std::int16_t* GetDisplayDacCurve() const = 0;
};

// Curve flag of the A-scan control: gates follow the DAC curve.
constexpr int CurveFlagRelativeGates = 7;

// The A-scan control that currently shows the setup, or null.
IGateDisplay* GateDisplayOf(const CInstrumentSetup* setup);

// How GateDisplayOf finds the control. The program installs one at start-up
// that takes the setup's ascanControl; a model test installs its own.
// Without one no setup has a control.
using GateDisplayResolver = std::function<IGateDisplay*(const CInstrumentSetup*)>;
GateDisplayResolver SetGateDisplayResolver(GateDisplayResolver resolver);

} // namespace ascan
