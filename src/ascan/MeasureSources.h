#pragma once

// What the gate and measurement set reads from, and hands to, the other
// parts of its setup beyond their parameters (which it finds by id):
//
// - the pulser/receiver (component 0) derives from ascan::IMeasurePulrec
//   as well as from CParamCollection;
// - the focal law (component 3) is read as CBaseFocalLaw2D (its rays);
// - the A-scan control derives from ascan::IGateDisplay and is reached
//   from the setup through GateDisplayOf.
//
// A setup without one of them simply lacks what it would give: no held
// A-scan, no DAC curve, no ray geometry, no display.

#include <QByteArray>

#include <cstdint>
#include <functional>

class CInstrumentSetup;

namespace ascan {

// Points of the DAC curve, the relative-gate curves and the held A-scan.
constexpr int CurvePoints = 400;

class IMeasurePulrec
{
public:
    virtual ~IMeasurePulrec() = default;
    // The DAC curve over the displayed range: CurvePoints points, 511 = 100 %.
    virtual const std::int16_t* GetDacCurve() const = 0;
    // The DAC point table as the registry stores it (40 records of 12 bytes).
    virtual QByteArray GetDacPointTable() const = 0;
    // 0 live, 1 held and re-scaled with the gain, 2 held.
    virtual int GetHoldState() const = 0;
    // The last evaluated A-scan (CurvePoints samples) and its valid count.
    virtual const std::int16_t* GetLastAScan() const = 0;
    virtual int GetLastAScanCount() const = 0;
    // Replaces it with count samples (0 <= count <= CurvePoints).
    virtual void SetLastAScan(const std::int16_t* samples, int count) = 0;
    // The post-processing gain change and the extra-gain flag of B-scan files.
    virtual bool IsPostGainOn() const = 0;
    virtual float GetPostGainDb() const = 0;
    virtual bool IsExtraGainOn() const = 0;
};

// The gate model's side of the A-scan control.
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

// How GateDisplayOf finds the control. The default finds none until the
// A-scan control class is part of the build; a model test installs its own.
using GateDisplayResolver = std::function<IGateDisplay*(const CInstrumentSetup*)>;
GateDisplayResolver SetGateDisplayResolver(GateDisplayResolver resolver);

} // namespace ascan
