// DAC points and curve, TCG factors, reference-curve offsets, hold state and
// spectrum limits of the pulser/receiver.

#include "setup/CPulrec.h"

#include "common/InstrumentProtocol.h"
#include "common/RoundHalfAway.h"
#include "setup/CInstrumentSetup.h"
#include "setup/PulrecHooks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Just under 0.001, so a DBMM of 0.001 already switches from the recorded points to the computed
// attenuation.
constexpr float AttenuationOn = 0.0009f;

// Curve values serve as divisors for the TCG factors, hence the floor of 1.
std::int16_t atLeastOne(long v)
{
    return static_cast<std::int16_t>(std::clamp<long>(v, 1, std::numeric_limits<std::int16_t>::max()));
}

} // namespace

// Turns gate A's present echo into a DAC point, keeping the points sorted by time. DACPoints
// itself is not raised here, so the new point counts only once the caller does that.
bool CPulrec::AddDacPoint()
{
    const int n = GetIntValue(DACPoints);
    setup::IPulrecMeasure* m = measure();
    const double k = velocityFactor();
    const double r = value(Range);
    if (n >= MaxDacPoints || n < 0 || GetIntValue(DACMode) != 3 || !m || !m->IsGateAOn() || k <= 0.0 || r <= 0.0)
        return false;
    float p = 0.0f;
    float a = 0.0f;
    m->GetGateAEcho(p, a);
    const float g = value(Gain);
    // p is a share of the range: 0.5 of 100 at factor 2.5 is 20 microseconds, to which the
    // window's start relative to the probe delay is added.
    const float t = static_cast<float>(p * r / k + (value(DisplayDelay) - probeDelay()));
    // Two points must lie at least 1/200 of the window apart, 0.2 microseconds for a range of 100
    // at factor 2.5.
    const double minGap = 2.0 * r / k / 400.0;
    for (int i = 0; i < n; ++i) {
        if (std::abs(static_cast<double>(t) - m_dacPoints[i].time) < minGap)
            return false;
    }
    // The first point stays first for good, because its gain is the reference for the amplitudes
    // of all later ones.
    if (n > 0 && m_dacPoints[0].time > t)
        return false;
    // RF echoes are signed, so the band around zero is refused on both sides; otherwise only
    // heights above 0.05 and below 1 count.
    if (isRfDisplay()) {
        if (a <= -1.0f || a >= 1.0f || (a >= -0.05f && a <= 0.05f))
            return false;
    } else if (a <= 0.05f || a >= 1.0f) {
        return false;
    }
    double amp = std::abs(static_cast<double>(a)) * 511.0;
    // Converts the echo to the first point's gain: 0.8 of 511 recorded at 46 dB against 40 dB
    // shrinks from 408.8 to 205.
    if (n > 0 && g != m_dacPoints[0].gain)
        amp *= std::pow(10.0, (m_dacPoints[0].gain - g) / 20.0);
    const long amplitude = RoundHalfAway(amp);
    if (amplitude >= 1023)
        return false;

    // Appends unless the time falls between two existing points. The shift below runs from the end
    // so that no point is overwritten before it is moved.
    int at = n;
    if (n > 1) {
        for (int i = 1; i < n; ++i) {
            if (m_dacPoints[i - 1].time < t && t < m_dacPoints[i].time) {
                at = i;
                break;
            }
        }
    }
    for (int i = n; i > at; --i)
        m_dacPoints[i] = m_dacPoints[i - 1];
    m_dacPoints[at] = DacPoint{t, g, static_cast<std::int16_t>(amplitude), {0, 0}};
    return true;
}

// Overwrites all of m_dacPoints with a decay computed from DBMM; recorded points are lost.
void CPulrec::ComputeAttenuationPoints()
{
    const double k = velocityFactor();
    const double r = value(Range);
    if (k <= 0.0 || r <= 0.0)
        return;
    const double dd = value(DisplayDelay);
    const double pd = probeDelay();
    const double dbmm = value(DBMM);
    // Sound path there and back at the window's start, negative while still ahead of the part.
    // Steps of 1/39 of the range advance time and path together.
    double h = 2.0 * (dd - pd) * k;
    const double dh = 2.0 * r / 39.0;
    double t = dd;
    const double dt = r / (k * 39.0);
    bool inPart = false;
    for (int i = 0; i < MaxDacPoints; ++i) {
        DacPoint& p = m_dacPoints[i];
        p.time = static_cast<float>(t);
        if (h < 0.0) {
            p.amplitude = 511;
        } else {
            // Moves the last point ahead of the part onto the probe delay, so the curve starts to
            // fall at the interface and not up to one step earlier.
            if (!inPart && i > 0)
                m_dacPoints[i - 1].time = static_cast<float>(pd);   // the interface
            inPart = true;
            // At 0.06 dB per mm a path of 100 mm loses 6 dB, which gives 256.
            p.amplitude = atLeastOne(RoundHalfAway(std::pow(10.0, -dbmm * h / 20.0) * 511.0));
        }
        p.gain = static_cast<float>(-dbmm);
        p.reserved[0] = p.reserved[1] = 0;
        t += dt;
        h += dh;
    }
}

void CPulrec::ComputeDacCurve(int n)
{
    ComputeDacCurve(n, m_dacPoints.data(), m_dacCurve.data());
}

// Spreads the points over the window's curve positions by linear interpolation. Only for the set's
// own points does it also renew the TCG factors and the painter; other callers just get their
// curve filled. Fewer than two points change nothing.
void CPulrec::ComputeDacCurve(int n, DacPoint* points, std::int16_t* curve)
{
    n = std::min(n, MaxDacPoints);
    if (n < 2 || !points || !curve)
        return;
    const double k = velocityFactor();
    const double r = value(Range);
    if (k <= 0.0 || r <= 0.0)
        return;
    const bool own = points == m_dacPoints.data();
    const bool attenuation = value(DBMM) > AttenuationOn;
    double g = 0.0;
    // g is the time of curve position 0. Computed points count from the same zero as DisplayDelay,
    // while AddDacPoint stores times with the probe delay taken off.
    if (attenuation) {
        ComputeAttenuationPoints();
        g = value(DisplayDelay);
    } else {
        g = value(DisplayDelay) - probeDelay();
    }
    const double span = r / k;

    auto flat = [&](std::int16_t amplitude) {
        const std::int16_t a = atLeastOne(amplitude);
        std::fill_n(curve, CurvePoints, a);
        if (own) {
            const float top = GetDacMaxAmplitude();
            m_tcgFactors.fill(top / a);
            if (m_painter)
                m_painter->SetDacCurve(m_dacCurve.data());
        }
    };
    // All points lie ahead of the window, so the last amplitude holds throughout. The opposite
    // case follows, where the first point lies behind the window's end.
    if (g > points[n - 1].time) {
        flat(points[n - 1].amplitude);
        return;
    }
    if (points[0].time > span + g) {
        flat(points[0].amplitude);
        return;
    }

    // Maps g to 0 and the window's end to 399; with range 100 and factor 2.5, 10 microseconds
    // after g is 99.75, rounded to 100.
    auto position = [&](double t) { return RoundHalfAway((t - g) * 399.0 * k / r); };
    int i = 0;
    while (i < n && !(g <= points[i].time))
        ++i;
    // The window starts at or before the first point, whose amplitude is held up to its position.
    // Starting the loop at 1 gives each segment a predecessor.
    if (i == 0) {
        const long p0 = position(points[0].time);
        if (p0 >= 0) {
            for (long j = 0; j <= std::min<long>(p0, CurvePoints - 1); ++j)
                curve[j] = atLeastOne(points[0].amplitude);
        }
        i = 1;
    }
    long e = 0;
    bool done = false;
    for (; i < n && !done; ++i) {
        const long c = position(points[i - 1].time);
        e = position(points[i].time);
        // Points that round to the same position span no segment, and the interpolation would
        // divide by zero.
        if (e == c)
            continue;
        const double a1 = points[i].amplitude;
        const double a0 = points[i - 1].amplitude;
        // A segment that begins ahead of the window is entered partway down its slope.
        for (long j = std::max<long>(c, 0); j <= e; ++j) {
            if (j > CurvePoints - 1) {
                done = true;
                break;
            }
            // From 400 at position 100 to 200 at position 200, position 150 gets 200 + (-50) *
            // (-200) / 100 = 300.
            const long v = RoundHalfAway(a1 + (j - e) * (a1 - a0) / static_cast<double>(e - c));
            curve[j] = v == 0 ? std::int16_t{1} : static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
            if (j == CurvePoints - 1)
                done = true;
        }
    }
    if (e < CurvePoints) {
        for (long j = std::max<long>(e, 0); j < CurvePoints; ++j)
            curve[j] = atLeastOne(points[n - 1].amplitude);
    }

    if (!own)
        return;
    // Each factor lifts its position to the highest point: top 500 over a curve value of 250 gives
    // 2. Positions without a positive value get 0.
    double top = 0.0;
    if (attenuation) {
        top = 511.0;
    } else {
        for (int p = 0; p < n; ++p)
            top = std::max<double>(top, points[p].amplitude);
    }
    for (int j = 0; j < CurvePoints; ++j)
        m_tcgFactors[j] = curve[j] > 0 ? static_cast<float>(top / curve[j]) : 0.0f;
    if (m_painter)
        m_painter->SetDacCurve(m_dacCurve.data());
}

std::int16_t CPulrec::GetDacMaxAmplitude() const
{
    const int n = std::min(GetIntValue(DACPoints), MaxDacPoints);
    if (n <= 1)
        return 0;
    if (value(DBMM) > AttenuationOn)
        return 511;
    std::int16_t top = 0;
    for (int i = 0; i < n; ++i)
        top = std::max(top, m_dacPoints[i].amplitude);
    return top;
}

// A new point count makes the reference offsets meaningless, so the saved copies are cleared too
// and RestoreCurveOffsets cannot bring old ones back.
void CPulrec::SetDacPointCount(short n)
{
    setValue(DACPoints, n);
    setValue(Curve1, 0);
    setValue(Curve2, 0);
    setValue(Curve3, 0);
    m_savedCurveOffsets = {0, 0, 0};
    NotifyParam(IdDACPoints);
}

// Calling this twice without RestoreCurveOffsets between would save the zeros set here.
void CPulrec::SaveCurveOffsets()
{
    m_savedCurveOffsets = {GetIntValue(Curve1), GetIntValue(Curve2), GetIntValue(Curve3)};
    setValue(Curve1, 0);
    setValue(Curve2, 0);
    setValue(Curve3, 0);
}

void CPulrec::RestoreCurveOffsets()
{
    setValue(Curve1, static_cast<float>(m_savedCurveOffsets[0]));
    setValue(Curve2, static_cast<float>(m_savedCurveOffsets[1]));
    setValue(Curve3, static_cast<float>(m_savedCurveOffsets[2]));
}

// Clears only the saved copies; the current Curve1 to Curve3 keep their values.
void CPulrec::ClearCurveOffsets()
{
    m_savedCurveOffsets = {0, 0, 0};
}

void CPulrec::UpdatePainterCurves()
{
    if (!m_painter)
        return;
    int visible = 0;
    int references = 0;
    switch (GetIntValue(DACMode)) {
    // Outside RF, mode 1 needs two points for the curve and enables the reference curves; in RF it
    // shows the curve regardless of the count, without references.
    case 1:
        if (!isRfDisplay()) {
            visible = GetIntValue(DACPoints) > 1 ? 1 : 0;
            references = 1;
        } else {
            visible = 1;
        }
        RefreshCurveGains();
        break;
    case 3:
        visible = GetIntValue(DACPoints) > 1 ? 1 : 0;
        break;
    default:
        break;
    }
    m_painter->ShowDacCurves(visible);
    if (visible) {
        m_painter->SetCurveFlag(0, 1, true);
        m_painter->SetDacCurve(m_dacCurve.data());
        m_painter->SetCurveFlag(1, references, false);
        m_painter->SetCurveFlag(2, references, false);
        m_painter->SetCurveFlag(3, references, true);
    } else {
        m_painter->SetCurveFlag(0, 0, false);
        m_painter->SetCurveFlag(1, 0, false);
        m_painter->SetCurveFlag(2, 0, false);
        m_painter->SetCurveFlag(3, 0, true);
    }
}

void CPulrec::RefreshCurveGains()
{
    if (!m_painter)
        return;
    if (GetIntValue(Display) == 3) {
        m_painter->SetCurveFlag(3, 0, false);
        m_painter->DrawOverlays();
        if (m_painter->GetFreezeIndicator() == 1)
            m_painter->ShowOwnTrace();
        return;
    }
    // Offsets apply in mode 1 only; other modes reset the painter's curve gains to 0.
    const bool mode1 = GetIntValue(DACMode) == 1;
    m_painter->SetCurveGain(1, mode1 ? GetIntValue(Curve1) : 0, false);
    m_painter->SetCurveGain(2, mode1 ? GetIntValue(Curve2) : 0, false);
    m_painter->SetCurveGain(3, mode1 ? GetIntValue(Curve3) : 0, true);
}

void CPulrec::ReleaseHold()
{
    if (m_holdState == 0)
        return;
    if (m_holdState == 1) {
        if (CPulrecParam* g = GetParam(Gain)) {
            g->SetMinLimit(0, false);
            g->SetMaxLimit(100, false);
        }
    }
    // Cleared before the command and the notification, so that a listener asking for the state
    // finds the hold released.
    m_holdState = 0;
    QByteArray payload(2, '\0');
    send(CMD_SET_DAC_STATE, payload);
    NotifyParam(1036);
    if (m_painter)
        m_painter->SetFreezeIndicator(0);
}

void CPulrec::ApplyHeldGain()
{
    if (m_holdState == 1) {
        // Scales from m_heldSource, not from the last result, so repeated gain changes do not pile
        // up rounding: 6 dB above m_holdGain turns 100 into 200.
        const double f = std::pow(10.0, (value(Gain) - m_holdGain) / 20.0);
        const int count = std::clamp<int>(m_lastAScanCount, 0, CurvePoints);
        const bool rf = isRfDisplay();
        for (int i = 0; i < count; ++i) {
            const int s = m_heldSource[i];
            long v = RoundHalfAway(s * f);
            // A clipped sample hides its true height, so it may not sink below half scale: outside
            // RF, 1023 lowered by 12 dB would be 257 and is held at 512. Unclipped samples are
            // limited at full scale instead, so 800 raised by 6 dB stops at 1023.
            if (rf) {
                if (s > -511 && s < 512)
                    v = std::clamp<long>(v, -511, 512);
                else if (v >= 1 && v <= 255)
                    v = 256;
            } else if (s < 1022) {
                if (v > 1022)
                    v = 1023;
            } else if (v < 512) {
                v = 512;
            }
            m_lastAScan[i] = static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
        }
        // The gates are evaluated again because the held samples have just changed height.
        if (setup::IPulrecMeasure* m = measure())
            m->EvaluateGates(m_lastAScan.data(), count);
        if (m_painter)
            m_painter->SetAScan(m_lastAScan.data(), count);
    } else if (m_holdState == 2) {
        ReleaseHold();
    }
    if (m_painter && GetParam(Gain))
        m_painter->SetLabelText(GetParam(Gain)->FormatValue());
}

bool CPulrec::IsFftAvailable() const
{
    const double k = velocityFactor();
    if (k <= 0.0)
        return false;
    // Counts 100 samples per microsecond: range 100 at factor 2.5 gives 4000, which still fits,
    // while 4096 does not.
    const long n = RoundHalfAway(value(Range) / k * 100.0);
    return n >= 2 && n <= 4095 && GetIntValue(DACMode) != 2;
}

void CPulrec::UpdateFftLimits()
{
    const double k = velocityFactor();
    if (k <= 0.0)
        return;
    const long n = RoundHalfAway(value(Range) / k * 100.0);
    const float upper = n <= 4096 ? 25.0f : 12.5f;
    // Limits are touched only when the upper frequency switches between 25 and 12.5; LowFFT then
    // stays 0.1 under HighFFT.
    if (std::abs(upper - m_lastNyquist) < 0.09f)
        return;
    m_lastNyquist = upper;
    if (CPulrecParam* hi = GetParam(HighFFT))
        hi->SetMaxLimit(upper, false);
    if (CPulrecParam* lo = GetParam(LowFFT))
        lo->SetMaxLimit(value(HighFFT) - 0.1f, false);
}

int CPulrec::GetRejectValue() const
{
    return GetIntValue(Reject);
}
