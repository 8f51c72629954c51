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
#include <iterator>

using namespace ascan;

namespace {

// Numbers of the texts fetched through setup::ParamText: two units and the text shown when there
// is no value.
constexpr int TextMicroseconds = 20;
constexpr int TextDb = 21;
constexpr int TextNoValue = 111;

// A position at or below this is none.
constexpr double NoPosition = -0.001;
// The saturated amplitude's stand-in value.
constexpr float SaturatedValue = 1000.0f;

// What a kind needs before it has a value: active gates, and for the
// geometry kinds a consistent focal-law geometry (unless the caller skips
// the check).
enum Needs : unsigned { NeedsNothing = 0, NeedsA = 1, NeedsB = 2, NeedsBoth = 3, NeedsGeometry = 4 };

// An amplitude as a fraction of full screen height, 1.0 being 100%, with its position as a
// fraction of the display range. The defaults stand for no amplitude.
struct Amplitude
{
    bool present = false;
    bool saturated = false;
    double value = 0.0;
    double position = -1.0;
};

} // namespace

// One call of FormatMeasValue: what it reads from the set, where the value
// and text go, and one handler per measured value.
class CBaseMeasure::MeasValueFormatter
{
public:
    // Time base and measuring mode are read once here, so all steps of one call work with the same
    // settings.
    MeasValueFormatter(CBaseMeasure& set, float& value, QString& text, int checkFlag, const std::int16_t* curve)
        : m_set(set), m_value(value), m_text(text), m_checkFlag(checkFlag), m_curve(curve),
          m_time(set.GetTimeBase()), m_measMode(set.GetIntValue(IndexMeasMode))
    {
    }

    // Kind 0 ... MaxMeasKind.
    int format(int kind);

private:
    enum Gate { GateA = 0, GateB = 1 };
    using Handler = int (MeasValueFormatter::*)(Gate);
    using Geometry = float (CBaseMeasure::*)(float soundPath, int flag);
    // One row of the table in format: what must hold before the handler runs, and the gate handed
    // to it. Handlers that use both gates ignore that argument.
    struct Kind
    {
        unsigned needs;
        Handler handler;
        Gate gate;
    };

    // ---- outputs
    int none();
    // Only finite numbers are ever shown.
    int show(double v, const QString& text);
    int showTime(double v);
    int showDistance(double v);
    int showDb(double v);
    int saturated();

    // ---- inputs
    const GateResult& result(Gate g) const { return g == GateB ? m_set.m_resultB : m_set.m_resultA; }
    // The measuring point of times and distances by MeasMode; at or below
    // NoPosition there is none.
    double position(Gate g) const;
    bool hasPosition(Gate g) const { return position(g) > NoPosition; }
    // In microseconds, and negative when the probe delay is the larger one.
    double delay() const { return m_time.displayDelay - m_time.probeDelay; }
    double perMicrosecond() const { return m_time.pathPerMicrosecond; }
    // The sound path to the measuring point, never below 0.
    double soundPathTo(Gate g) const
    {
        // With range 100, position 0.36, a delay of -2 and 3 per microsecond this gives 36 - 6 =
        // 30, the start parameter that UpdateGates turns into 0.36.
        return std::max(0.0, m_time.range * position(g) + delay() * perMicrosecond());
    }
    double gateStart(Gate g) const;
    int threshold(Gate g) const { return m_set.GetIntValue(g == GateB ? IndexBThreshold : IndexAThreshold); }
    Amplitude amplitude(Gate g) const;
    // A depth or surface distance, none when the geometry flags it invalid.
    int geometryAt(Geometry geometry, float soundPath, int flag);
    int geometryDifference(Geometry geometry);

    // ---- the measured values
    int off(Gate);
    int timeOfFlight(Gate g);
    int soundPath(Gate g);
    int timeFromGateStart(Gate g);
    int pathFromGateStart(Gate g);
    int depth(Gate g);
    int surfaceDistance(Gate g);
    int dbToThreshold(Gate g);
    int screenHeight(Gate g);
    int timeDifference(Gate);
    int pathDifference(Gate);
    int depthDifference(Gate);
    int surfaceDifference(Gate);
    int dbDifference(Gate);
    int dbToCurve(Gate g);
    int reducedDistance(Gate);
    // V(A) of a gate that follows the DAC curve.
    int dbToDisplayCurve(double amplitude);

    CBaseMeasure& m_set;
    float& m_value;
    QString& m_text;
    const int m_checkFlag;
    const std::int16_t* const m_curve;
    const TimeBase m_time;
    const int m_measMode;
};

// Returns 0 and leaves value and text alone for an unknown kind. Every known kind returns 1, also
// when it has no value to show.
int CBaseMeasure::FormatMeasValue(float& value, QString& text, int kind, int checkFlag, const std::int16_t* curve)
{
    m_saturationLimit = 2.0;
    m_saturationText = QStringLiteral("> 200%");
    if (const std::optional<float> g = ActiveSoftwareGain(GetSetup())) {
        // Software gain raises the limit with the samples: 6 dB gives 2 * 1.995 = 3.99, which is
        // shown as "> 4" followed by "00%", so "> 400%".
        m_saturationLimit = 2.0 * std::pow(10.0, *g / 20.0);
        m_saturationText = FormatPrintf(QStringLiteral("> %1.0f"), m_saturationLimit) + QStringLiteral("00%");
    }
    // Lowered only after the text is built, so the margin never shows there. Without gain,
    // amplitudes from 1.99 on count as saturated.
    m_saturationLimit -= 0.01;

    if (kind < 0 || kind > MaxMeasKind)
        return 0;
    return MeasValueFormatter(*this, value, text, checkFlag, curve).format(kind);
}

// Checks what the kind needs and then runs its handler. The kind is the row number, so a new row
// in the middle would shift every kind behind it.
int CBaseMeasure::MeasValueFormatter::format(int kind)
{
    using F = MeasValueFormatter;
    static constexpr Kind Kinds[] = {
        {NeedsNothing, &F::off, GateA},                               // MeasOff
        {NeedsA, &F::timeOfFlight, GateA},                            // T(A)
        {NeedsA, &F::soundPath, GateA},                               // s(A)
        {NeedsA, &F::timeFromGateStart, GateA},                       // Tt(A)
        {NeedsA, &F::pathFromGateStart, GateA},                       // St(A)
        {NeedsA | NeedsGeometry, &F::depth, GateA},                   // t(A)
        {NeedsA | NeedsGeometry, &F::surfaceDistance, GateA},         // a(A)
        {NeedsA, &F::dbToThreshold, GateA},                           // V(A)
        {NeedsA, &F::screenHeight, GateA},                            // H(A)
        {NeedsB, &F::timeOfFlight, GateB},                            // T(B)
        {NeedsB, &F::soundPath, GateB},                               // s(B)
        {NeedsB, &F::timeFromGateStart, GateB},                       // Tt(B)
        {NeedsB, &F::pathFromGateStart, GateB},                       // St(B)
        {NeedsB | NeedsGeometry, &F::depth, GateB},                   // t(B)
        {NeedsB | NeedsGeometry, &F::surfaceDistance, GateB},         // a(B)
        {NeedsB, &F::dbToThreshold, GateB},                           // V(B)
        {NeedsB, &F::screenHeight, GateB},                            // H(B)
        {NeedsBoth, &F::timeDifference, GateA},                       // delta T
        {NeedsBoth, &F::pathDifference, GateA},                       // delta s
        {NeedsBoth | NeedsGeometry, &F::depthDifference, GateA},      // delta t
        {NeedsBoth | NeedsGeometry, &F::surfaceDifference, GateA},    // delta a
        {NeedsBoth | NeedsGeometry, &F::dbDifference, GateA},         // delta V
        {NeedsA, &F::dbToCurve, GateA},                               // VC(A)
        {NeedsB, &F::dbToCurve, GateB},                               // VC(B)
        {NeedsA | NeedsGeometry, &F::reducedDistance, GateA},         // reduced distance
    };
    // Guards the number of rows only; their order has to be kept by hand.
    static_assert(std::size(Kinds) == MaxMeasKind + 1);

    const Kind& k = Kinds[kind];
    // A nonzero check flag skips only this test. A result that the geometry itself flags as
    // invalid is still turned into no value later.
    if (m_checkFlag == 0 && (k.needs & NeedsGeometry) && m_set.IsGeometryConsistent() == 0)
        return none();
    // Kinds that need both gates carry both bits and fail as soon as one gate is inactive.
    if (((k.needs & NeedsA) && !result(GateA).active) || ((k.needs & NeedsB) && !result(GateB).active))
        return none();
    return (this->*k.handler)(k.gate);
}

// ---------------------------------------------------------------- outputs

int CBaseMeasure::MeasValueFormatter::none()
{
    // Returns 1 like a shown value, so callers tell a missing value by the -1 or the text and not
    // by the return code.
    m_value = -1.0f;
    m_text = setup::ParamText(TextNoValue);
    return 1;
}

int CBaseMeasure::MeasValueFormatter::show(double v, const QString& text)
{
    // Handlers can pass the result of a division or logarithm straight on; infinity and NaN end
    // here as no value.
    if (!std::isfinite(v))
        return none();
    m_value = static_cast<float>(v);
    m_text = text;
    return 1;
}

int CBaseMeasure::MeasValueFormatter::showTime(double v)
{
    return show(v, FormatPrintf(QStringLiteral("%4.2f "), v) + setup::ParamText(TextMicroseconds));
}

int CBaseMeasure::MeasValueFormatter::showDistance(double v)
{
    return show(v, FormatPrintf(m_set.m_distanceFormat, v));
}

int CBaseMeasure::MeasValueFormatter::showDb(double v)
{
    return show(v, FormatPrintf(QStringLiteral("%3.1f "), v) + setup::ParamText(TextDb));
}

int CBaseMeasure::MeasValueFormatter::saturated()
{
    m_value = SaturatedValue;
    m_text = m_set.m_saturationText;
    return 1;
}

// ---------------------------------------------------------------- inputs

double CBaseMeasure::MeasValueFormatter::position(Gate g) const
{
    const GateResult& r = result(g);
    // In the peak modes an amplitude of 2.0 or more gives the crossing and not the peak as
    // measuring point. This bound is fixed and does not rise with the software gain as
    // m_saturationLimit does.
    switch (m_measMode) {
    case MeasModePeak:
        return r.maximumAmplitude >= 2.0f ? r.crossingPosition : r.maximumPosition;
    case MeasModeFirstPeak:
        return r.firstPeakAmplitude >= 2.0f ? r.crossingPosition : r.firstPeakPosition;
    default:
        return r.crossingPosition;
    }
}

double CBaseMeasure::MeasValueFormatter::gateStart(Gate g) const
{
    return m_set.GetParam(g == GateB ? IndexBStart : IndexAStart)->GetValue();
}

Amplitude CBaseMeasure::MeasValueFormatter::amplitude(Gate g) const
{
    const GateResult& r = result(g);
    Amplitude a;
    // Both first-peak modes take the first peak and have no amplitude without one. The other modes
    // take the gate's maximum, which counts as present here.
    if (m_measMode == MeasModeFlankFirstPeak || m_measMode == MeasModeFirstPeak) {
        if (r.firstPeakPosition <= NoPosition)
            return a;
        a.present = true;
        a.value = r.firstPeakAmplitude;
        a.position = r.firstPeakPosition;
        a.saturated = a.value >= m_set.m_saturationLimit;
    } else {
        a.present = true;
        a.value = r.maximumAmplitude;
        a.position = r.maximumPosition;
        // The maximum can be negative, so its size is compared with the limit.
        a.saturated = std::fabs(a.value) >= m_set.m_saturationLimit;
        if (m_time.rf) {
            // A maximum against the gate's direction counts in its direction.
            const int t = threshold(g);
            // A maximum of -0.6 at threshold 40 becomes 0.6, and 0.6 at threshold -40 becomes
            // -0.6. Value and threshold then share a sign, which dbToThreshold needs for a
            // positive ratio.
            if ((a.value < 0 && t > 0) || (a.value > 0 && t < 0))
                a.value = -a.value;
        }
    }
    return a;
}

int CBaseMeasure::MeasValueFormatter::geometryAt(Geometry geometry, float soundPath, int flag)
{
    // The geometry call comes first, because the flag read below tells whether its result is
    // valid.
    const float v = (m_set.*geometry)(soundPath, flag);
    return m_set.IsGeometryInvalid() ? none() : showDistance(v);
}

// Gives gate B's value minus gate A's, so it is negative when B's is the smaller. Both gates need
// a position.
int CBaseMeasure::MeasValueFormatter::geometryDifference(Geometry geometry)
{
    if (!hasPosition(GateA) || !hasPosition(GateB))
        return none();
    // The paths used here are not raised to 0 as soundPathTo does, so the difference is taken
    // between the unlimited positions.
    const double offset = delay() * perMicrosecond();
    const auto pathA = static_cast<float>(m_time.range * position(GateA) + offset);
    const auto pathB = static_cast<float>(m_time.range * position(GateB) + offset);
    const float b = (m_set.*geometry)(pathB, 0);
    // B's flag is saved before the second geometry call, so that the verdicts on both gates can be
    // told apart.
    const bool invalidB = m_set.IsGeometryInvalid();
    const float a = (m_set.*geometry)(pathA, 0);
    if (invalidB || m_set.IsGeometryInvalid())
        return none();
    return showDistance(double(b) - a);
}

// ---------------------------------------------------------------- times and distances

int CBaseMeasure::MeasValueFormatter::off(Gate)
{
    // The off kind reports 0 with an empty text, unlike none with its -1 and its own text.
    m_value = 0.0f;
    m_text.clear();
    return 1;
}

int CBaseMeasure::MeasValueFormatter::timeOfFlight(Gate g)
{
    if (!hasPosition(g))
        return none();
    // For range 100, position 0.36, 3 per microsecond and a delay of -2 this is 12 - 2 = 10
    // microseconds. A negative time is shown as 0.
    return showTime(std::max(0.0, m_time.range * position(g) / perMicrosecond() + delay()));
}

int CBaseMeasure::MeasValueFormatter::soundPath(Gate g)
{
    if (!hasPosition(g))
        return none();
    return showDistance(soundPathTo(g));
}

int CBaseMeasure::MeasValueFormatter::timeFromGateStart(Gate g)
{
    if (!hasPosition(g))
        return none();
    return showTime(std::max(0.0, (m_time.range * position(g) - gateStart(g)) / (2.0 * perMicrosecond()) + delay()));
}

int CBaseMeasure::MeasValueFormatter::pathFromGateStart(Gate g)
{
    if (!hasPosition(g))
        return none();
    // Before the limit at 0 this is the value of timeFromGateStart times twice the path per
    // microsecond; a change to one formula has to be carried over to the other.
    return showDistance(std::max(0.0, m_time.range * position(g) + 2.0 * delay() * perMicrosecond() - gateStart(g)));
}

int CBaseMeasure::MeasValueFormatter::depth(Gate g)
{
    if (!hasPosition(g))
        return none();
    // Only gate A's depth takes the caller's flag.
    return geometryAt(&CBaseMeasure::GetDepth, static_cast<float>(soundPathTo(g)), g == GateA ? m_checkFlag : 0);
}

int CBaseMeasure::MeasValueFormatter::surfaceDistance(Gate g)
{
    if (!hasPosition(g))
        return none();
    return geometryAt(&CBaseMeasure::GetSurfaceDistance, static_cast<float>(soundPathTo(g)),
                      g == GateA ? m_checkFlag : 0);
}

int CBaseMeasure::MeasValueFormatter::timeDifference(Gate)
{
    if (!hasPosition(GateA) || !hasPosition(GateB))
        return none();
    // Both positions carry the same delay, so it cancels and does not appear. The result is
    // negative when gate B's point comes first.
    return showTime(m_time.range * (position(GateB) - position(GateA)) / perMicrosecond());
}

int CBaseMeasure::MeasValueFormatter::pathDifference(Gate)
{
    if (!hasPosition(GateA) || !hasPosition(GateB))
        return none();
    return showDistance(m_time.range * (position(GateB) - position(GateA)));
}

int CBaseMeasure::MeasValueFormatter::depthDifference(Gate)
{
    return geometryDifference(&CBaseMeasure::GetDepth);
}

int CBaseMeasure::MeasValueFormatter::surfaceDifference(Gate)
{
    return geometryDifference(&CBaseMeasure::GetSurfaceDistance);
}

int CBaseMeasure::MeasValueFormatter::reducedDistance(Gate)
{
    if (!hasPosition(GateA))
        return none();
    // Always passes flag 0, whatever the caller's check flag is.
    return geometryAt(&CBaseMeasure::GetReducedDistance, static_cast<float>(soundPathTo(GateA)), 0);
}

// ---------------------------------------------------------------- amplitudes

int CBaseMeasure::MeasValueFormatter::dbToThreshold(Gate g)
{
    // Saturation is tested before the relative gate, so a saturated echo shows the limit text in
    // both cases.
    const Amplitude a = amplitude(g);
    if (!a.present)
        return none();
    if (a.saturated)
        return saturated();
    if (g == GateA && m_set.m_relativeGateState == 1)
        return dbToDisplayCurve(a.value);
    // A zero amplitude has no logarithm and is shown as 0 dB.
    if (a.value == 0.0)
        return showDb(0.0);
    // An amplitude of 0.8 at threshold 40 gives 80 / 40 = 2, so 6.0 dB. A zero threshold gives an
    // infinite ratio, which show turns into no value.
    const double ratio = a.value * 100.0 / threshold(g);
    return ratio > 0.0 ? showDb(20.0 * std::log10(ratio)) : none();
}

int CBaseMeasure::MeasValueFormatter::screenHeight(Gate g)
{
    const Amplitude a = amplitude(g);
    if (!a.present)
        return none();
    if (a.saturated)
        return saturated();
    return show(a.value * 100.0, FormatPrintf(QStringLiteral("%3.1f%%"), a.value * 100.0));
}

int CBaseMeasure::MeasValueFormatter::dbDifference(Gate)
{
    const Amplitude a = amplitude(GateA);
    const Amplitude b = amplitude(GateB);
    if (!a.present || !b.present)
        return none();
    if (a.saturated || b.saturated)
        return saturated();
    // A zero on either side gives no value here, unlike the 0 dB of the single-gate kinds.
    if (a.value == 0.0 || b.value == 0.0)
        return none();
    // Gate B relative to gate A: 0.4 in B against 0.8 in A gives -6.0 dB. The signs are dropped,
    // since RF amplitudes may point in opposite directions.
    return showDb(20.0 * std::log10(std::fabs(b.value / a.value)));
}

int CBaseMeasure::MeasValueFormatter::dbToCurve(Gate g)
{
    const Amplitude a = amplitude(g);
    if (!a.present)
        return none();
    if (a.saturated)
        return saturated();
    // The caller's curve stands in for the DAC curve on gate A only.
    const CPulrec* pulrec = m_set.Pulrec();
    const std::int16_t* points = pulrec ? pulrec->GetDacCurve().data() : nullptr;
    if (g == GateA && m_curve)
        points = m_curve;
    // Comes before the curve test, so a zero amplitude shows 0 dB even when there is no curve.
    if (a.value == 0.0)
        return showDb(0.0);
    if (!points || a.position < 0.0)
        return none();
    // Maps the position onto the points 0 to 399: 0.25 gives 99.75, so point 100. The clamp keeps
    // the index within CurvePoints.
    const int index = std::clamp(static_cast<int>(std::lround(a.position * 399.0)), 0, CurvePoints - 1);
    const int c = points[index];
    // An amplitude of 1.0 equals 511 in curve units: 0.5 against a point of 128 gives 255.5 / 128,
    // about 6.0 dB. A curve point of 0 or less gives no value.
    return c > 0 ? showDb(20.0 * std::log10(std::fabs(a.value) * 511.0 / c)) : none();
}

// The held samples only decide at which curve point to compare; the level itself is the amplitude
// passed in.
int CBaseMeasure::MeasValueFormatter::dbToDisplayCurve(double amplitude)
{
    // The held A-scan's largest sample in gate A's 400-point window, against
    // the A-scan control's DAC curve there.
    CPulrec* pulrec = m_set.Pulrec();
    const IGateDisplay* display = m_set.Display();
    const std::int16_t* held = pulrec ? pulrec->LastAScan().data() : nullptr;
    const std::int16_t* dac = display ? display->GetDisplayDacCurve() : nullptr;
    if (!held || !dac)
        return none();
    const GateWindow& window = m_set.m_windowA;
    const int heldCount = std::clamp<int>(pulrec->GetLastAScanCount(), 0, CurvePoints);
    const int from = std::max(0, static_cast<int>(std::lround(window.start * 400.0)));
    // The end is excluded and never passes the held count, so a start of 0.25 and a width of 0.5
    // search 100 to 299 in a full A-scan but only 100 to 199 when 200 samples are held.
    const int to = std::min(heldCount, from + static_cast<int>(std::lround(window.width * 400.0)));
    int best = -1;
    for (int i = from; i < to; ++i) {
        // The first of several equal samples wins. The signed values are compared, so a strong
        // negative swing does not count as largest.
        if (best < 0 || held[i] > held[best])
            best = i;
    }
    if (best < 0)
        return none();
    // The factor is 100 / 512 and turns a curve point into whole percent: 256 gives 50, and an
    // amplitude of 1.0 then shows 20 * log10(100 / 50), about 6.0 dB. Points from -2 to 2 round to
    // 0 and give no value.
    const long divisor = std::lround(dac[best] * 0.1953125);
    if (divisor == 0)
        return none();
    return showDb(20.0 * std::log10(amplitude * 100.0 / double(divisor)));
}
