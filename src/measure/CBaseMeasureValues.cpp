// Measured values of CBaseMeasure: the value and text of each kind from the
// results of the last gate evaluation.

#include "measure/CBaseMeasure.h"

#include "measure/GateDisplay.h"
#include "measure/PrintfFormat.h"
#include "measure/SoftwareGain.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/ParamTexts.h"

#include <algorithm>
#include <cmath>

using namespace ascan;

namespace {

constexpr int TextMicroseconds = 20;
constexpr int TextDb = 21;
constexpr int TextNoValue = 111;

// A position at or below this is none.
constexpr double NoPosition = -0.001;
// The saturated amplitude's stand-in value.
constexpr float SaturatedValue = 1000.0f;

bool needsGeometry(int kind)
{
    switch (kind) {
    case 5: case 6: case 13: case 14: case 19: case 20: case 21: case 24:
        return true;
    default:
        return false;
    }
}

bool isTimeKind(int kind)
{
    return (kind >= 1 && kind <= 6) || (kind >= 9 && kind <= 14) || (kind >= 17 && kind <= 20) || kind == 24;
}

// The position of times and distances by MeasMode.
double timePosition(const GateResult& r, int measMode)
{
    switch (measMode) {
    case 1: return r.maximumAmplitude >= 2.0f ? r.crossingPosition : r.maximumPosition;
    case 3: return r.firstPeakAmplitude >= 2.0f ? r.crossingPosition : r.firstPeakPosition;
    default: return r.crossingPosition;
    }
}

struct Amplitude
{
    bool present = false;
    bool saturated = false;
    double value = 0.0;
    double position = -1.0;
};

} // namespace

int CBaseMeasure::FormatMeasValue(float& value, QString& text, int kind, int checkFlag, const std::int16_t* curve)
{
    const TimeBase t = GetTimeBase();
    const double p = t.pathPerMicrosecond;
    const double delay = t.displayDelay - t.probeDelay;

    m_saturationLimit = 2.0;
    m_saturationText = QStringLiteral("> 200%");
    if (const std::optional<float> g = ActiveSoftwareGain(GetSetup())) {
        m_saturationLimit = 2.0 * std::pow(10.0, *g / 20.0);
        m_saturationText = FormatPrintf(QStringLiteral("> %1.0f"), m_saturationLimit) + QStringLiteral("00%");
    }
    m_saturationLimit -= 0.01;

    if (kind < 0 || kind > MaxMeasKind)
        return 0;

    auto none = [&] {
        value = -1.0f;
        text = setup::ParamText(TextNoValue);
        return 1;
    };
    // Only finite numbers are ever shown.
    auto show = [&](double v, const QString& t) {
        if (!std::isfinite(v))
            return none();
        value = static_cast<float>(v);
        text = t;
        return 1;
    };
    auto showTime = [&](double v) { return show(v, FormatPrintf(QStringLiteral("%4.2f "), v) + setup::ParamText(TextMicroseconds)); };
    auto showDistance = [&](double v) { return show(v, FormatPrintf(m_distanceFormat, v)); };
    auto showDb = [&](double v) { return show(v, FormatPrintf(QStringLiteral("%3.1f "), v) + setup::ParamText(TextDb)); };
    auto saturated = [&] {
        value = SaturatedValue;
        text = m_saturationText;
        return 1;
    };

    if (checkFlag == 0 && needsGeometry(kind) && IsGeometryConsistent() == 0)
        return none();

    const bool aActive = m_resultA.active != 0;
    const bool bActive = m_resultB.active != 0;
    if (((kind >= 1 && kind <= 8) || kind == 22 || kind == 24) && !aActive)
        return none();
    if (((kind >= 9 && kind <= 16) || kind == 23) && !bActive)
        return none();
    if (kind >= 17 && kind <= 21 && !(aActive && bActive))
        return none();
    if (kind == MeasOff) {
        value = 0.0f;
        text.clear();
        return 1;
    }

    const int measMode = GetIntValue(IndexMeasMode);
    const double range = t.range;

    if (isTimeKind(kind)) {
        const double xA = timePosition(m_resultA, measMode);
        const double xB = timePosition(m_resultB, measMode);
        const bool usesA = (kind >= 1 && kind <= 6) || kind >= 17;
        const bool usesB = kind >= 9 && kind <= 20;
        if ((usesA && xA <= NoPosition) || (usesB && xB <= NoPosition))
            return none();
        const bool gateB = kind >= 9 && kind <= 14;
        const double x = gateB ? xB : xA;
        const double gateStart = GetParam(gateB ? IndexBStart : IndexAStart)->GetValue();
        const double path = std::max(0.0, range * x + delay * p);
        auto geometry = [&](double v) { return IsGeometryInvalid() ? none() : showDistance(v); };
        switch (kind) {
        case MeasTA: case MeasTB:
            return showTime(std::max(0.0, range * x / p + delay));
        case MeasSA: case MeasSB:
            return showDistance(path);
        case MeasTtA: case MeasTtB:
            return showTime(std::max(0.0, (range * x - gateStart) / (2.0 * p) + delay));
        case MeasStA: case MeasStB:
            return showDistance(std::max(0.0, range * x + 2.0 * delay * p - gateStart));
        case MeasDepthA:
            return geometry(GetDepth(static_cast<float>(path), checkFlag));
        case MeasSurfaceA:
            return geometry(GetSurfaceDistance(static_cast<float>(path), checkFlag));
        case MeasDepthB:
            return geometry(GetDepth(static_cast<float>(path), 0));
        case MeasSurfaceB:
            return geometry(GetSurfaceDistance(static_cast<float>(path), 0));
        case MeasDeltaT:
            return showTime(range * (xB - xA) / p);
        case MeasDeltaS:
            return showDistance(range * (xB - xA));
        case MeasDeltaDepth:
        case MeasDeltaSurface: {
            const auto pathA = static_cast<float>(range * xA + delay * p);
            const auto pathB = static_cast<float>(range * xB + delay * p);
            const bool depth = kind == MeasDeltaDepth;
            const float b = depth ? GetDepth(pathB, 0) : GetSurfaceDistance(pathB, 0);
            const bool invalidB = IsGeometryInvalid();
            const float a = depth ? GetDepth(pathA, 0) : GetSurfaceDistance(pathA, 0);
            if (invalidB || IsGeometryInvalid())
                return none();
            return showDistance(double(b) - a);
        }
        case MeasReducedDistance:
            return geometry(GetReducedDistance(static_cast<float>(path), 0));
        default:
            return none();
        }
    }

    // Amplitude kinds.
    auto amplitudeOf = [&](int gate) {
        const GateResult& r = gate == 1 ? m_resultB : m_resultA;
        Amplitude a;
        if (measMode == 2 || measMode == 3) {
            if (r.firstPeakPosition <= NoPosition)
                return a;
            a.present = true;
            a.value = r.firstPeakAmplitude;
            a.position = r.firstPeakPosition;
            a.saturated = a.value >= m_saturationLimit;
        } else {
            a.present = true;
            a.value = r.maximumAmplitude;
            a.position = r.maximumPosition;
            a.saturated = std::fabs(a.value) >= m_saturationLimit;
            if (t.rf) {
                // A maximum against the gate's direction counts in its direction.
                const int threshold = GetIntValue(gate == 1 ? IndexBThreshold : IndexAThreshold);
                if ((a.value < 0 && threshold > 0) || (a.value > 0 && threshold < 0))
                    a.value = -a.value;
            }
        }
        return a;
    };
    auto relativeDb = [&](double amplitude, double threshold) {
        if (amplitude == 0.0)
            return showDb(0.0);
        const double ratio = amplitude * 100.0 / threshold;
        return ratio > 0.0 ? showDb(20.0 * std::log10(ratio)) : none();
    };
    auto curveDb = [&](const Amplitude& a, const std::int16_t* points) {
        if (a.value == 0.0)
            return showDb(0.0);
        if (!points || a.position < 0.0)
            return none();
        const int index = std::clamp(static_cast<int>(std::lround(a.position * 399.0)), 0, CurvePoints - 1);
        const int c = points[index];
        return c > 0 ? showDb(20.0 * std::log10(std::fabs(a.value) * 511.0 / c)) : none();
    };

    switch (kind) {
    case MeasVA:
    case MeasVB: {
        const Amplitude a = amplitudeOf(kind == MeasVB ? 1 : 0);
        if (!a.present)
            return none();
        if (a.saturated)
            return saturated();
        if (kind == MeasVA && m_relativeGateState == 1)
            return relativeVA(a.value, value, text);
        return relativeDb(a.value, GetIntValue(kind == MeasVB ? IndexBThreshold : IndexAThreshold));
    }
    case MeasHA:
    case MeasHB: {
        const Amplitude a = amplitudeOf(kind == MeasHB ? 1 : 0);
        if (!a.present)
            return none();
        if (a.saturated)
            return saturated();
        return show(a.value * 100.0, FormatPrintf(QStringLiteral("%3.1f%%"), a.value * 100.0));
    }
    case MeasDeltaV: {
        const Amplitude a = amplitudeOf(0);
        const Amplitude b = amplitudeOf(1);
        if (!a.present || !b.present)
            return none();
        if (a.saturated || b.saturated)
            return saturated();
        if (a.value == 0.0 || b.value == 0.0)
            return none();
        return showDb(20.0 * std::log10(std::fabs(b.value / a.value)));
    }
    case MeasVCA:
    case MeasVCB: {
        const Amplitude a = amplitudeOf(kind == MeasVCB ? 1 : 0);
        if (!a.present)
            return none();
        if (a.saturated)
            return saturated();
        const CPulrec* pulrec = Pulrec();
        const std::int16_t* dac = pulrec ? pulrec->GetDacCurve().data() : nullptr;
        return curveDb(a, kind == MeasVCA && curve ? curve : dac);
    }
    default:
        return none();
    }
}

int CBaseMeasure::relativeVA(double amplitude, float& value, QString& text)
{
    // The held A-scan's largest sample in gate A's 400-point window, against
    // the A-scan control's DAC curve there.
    auto none = [&] {
        value = -1.0f;
        text = setup::ParamText(TextNoValue);
        return 1;
    };
    CPulrec* pulrec = Pulrec();
    const IGateDisplay* display = Display();
    const std::int16_t* held = pulrec ? pulrec->LastAScan().data() : nullptr;
    const std::int16_t* dac = display ? display->GetDisplayDacCurve() : nullptr;
    if (!held || !dac)
        return none();
    const int heldCount = std::clamp<int>(pulrec->GetLastAScanCount(), 0, CurvePoints);
    const int from = std::max(0, static_cast<int>(std::lround(m_windowA.start * 400.0)));
    const int to = std::min(heldCount, from + static_cast<int>(std::lround(m_windowA.width * 400.0)));
    int best = -1;
    for (int i = from; i < to; ++i) {
        if (best < 0 || held[i] > held[best])
            best = i;
    }
    if (best < 0)
        return none();
    const long divisor = std::lround(dac[best] * 0.1953125);
    if (divisor == 0)
        return none();
    const double v = 20.0 * std::log10(amplitude * 100.0 / double(divisor));
    if (!std::isfinite(v))
        return none();
    value = static_cast<float>(v);
    text = FormatPrintf(QStringLiteral("%3.1f "), v) + setup::ParamText(TextDb);
    return 1;
}
