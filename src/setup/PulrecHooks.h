#pragma once

// What the pulser/receiver asks of the A-scan control that shows its setup
// and of the gate set, and the one path by which it talks to the
// instrument. The A-scan control and the gate set derive from these; the
// pulser/receiver does without when one is missing.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace setup {

class IPulrecPainter
{
public:
    virtual ~IPulrecPainter() = default;
    // 0 to 2 rectified, 3 RF (the spectrum is drawn as RF).
    virtual void SetDisplayMode(int mode) = 0;
    // The 400-point DAC curve.
    virtual void SetDacCurve(const std::int16_t* curve) = 0;
    virtual void ShowDacCurves(int visible) = 0;
    // Curve k (0 the DAC curve, 1 to 3 the reference curves) shown or not.
    virtual void SetCurveFlag(int k, int on, bool redraw) = 0;
    // Gain of reference curve k (1 to 3) in dB.
    virtual void SetCurveGain(int k, int gainDb, bool redraw) = 0;
    virtual void SetTcgActive(int on) = 0;
    virtual int GetTcgFlag() const = 0;
    virtual void SetTcgFlag(int on) = 0;
    // Flag 6: the curves are shown at all.
    virtual void SetCurvesShown(int on) = 0;
    virtual void DrawOverlays() = 0;
    // WM_ASCAN_NOTIFY to the control's listener.
    virtual void NotifyListener(int code) = 0;
    virtual void SetAScan(const std::int16_t* samples, int count) = 0;
    // Hold indicator: 0 hidden.
    virtual void SetFreezeIndicator(int state) = 0;
    virtual int GetFreezeIndicator() const = 0;
    // Shows the control's own trace again (after a held one).
    virtual void ShowOwnTrace() = 0;
    virtual void SetLabelTitle(const QString& text) = 0;
    virtual void SetLabelText(const QString& text) = 0;
};

class IPulrecMeasure
{
public:
    virtual ~IPulrecMeasure() = default;
    // Gate A switched on (aSwitch).
    virtual bool IsGateAOn() const = 0;
    // Gate A echo of the last evaluation: position as a fraction of the
    // trace, amplitude as a signed fraction of full screen.
    virtual void GetGateAEcho(float& position, float& amplitude) const = 0;
    virtual void EvaluateGates(const std::int16_t* samples, int count) = 0;
    virtual void SetDistanceFormat(const QString& format) = 0;
    // Thresholds for an RF display (minimum -95) or back to a rectified one
    // (made positive, minimum 5); the gates are updated afterwards.
    virtual void SetRfThresholds(bool rf) = 0;
    // Gate B limits follow the range in the coupled setups.
    virtual void SetGateBRange(float range) = 0;
};

// Instrument commands of the pulser/receiver go to the sink: the program
// installs one at start-up that sends them on the command socket (nothing
// while there is none); tests install their own. Without a sink nothing is
// sent.
using CommandSink = std::function<void(std::uint32_t code, const QByteArray& payload)>;
CommandSink SetPulrecCommandSink(CommandSink sink);
void SendPulrecCommand(std::uint32_t code, const QByteArray& payload);

} // namespace setup
