// Gate evaluation of CBaseMeasure: gate windows, the evaluation of one
// A-scan, the interface-echo crossing and the echo list.

#include "measure/CBaseMeasure.h"

#include "common/RoundHalfAway.h"
#include "measure/GateDisplay.h"
#include "measure/GateEvaluation.h"
#include "measure/SetupParamIds.h"
#include "measure/SoftwareGain.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

using namespace ascan;

namespace {

// The submode of the post-processing A-scan views, in which the software
// gain scales the caller's samples and gate changes re-evaluate the held
// A-scan.
constexpr int SubmodeHeldView = 3;

float finiteOr(double v, float fallback)
{
    return std::isfinite(v) ? static_cast<float>(v) : fallback;
}

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

int roundIndex(double v)
{
    // Far-off indices only need to stay far off; sums of them never overflow.
    return RoundHalfAway(std::clamp(v, -1.0e9, 1.0e9));
}

} // namespace

// Turns the gate parameters into display fractions for the gates picked by the mask, bit 1 for
// gate A and bit 2 for gate B. A gate whose start or width parameter is missing keeps its previous
// window.
void CBaseMeasure::UpdateGates(int mask)
{
    const TimeBase t = GetTimeBase();
    const double p = t.pathPerMicrosecond;
    IGateDisplay* display = Display();
    const bool hasWindow = display && display->HasDisplayWindow();

    // The gate member serves both as the display's gate number and as the index into
    // m_windowOutside.
    struct Gate { int bit; int gate; int start; int width; int on; int threshold; GateWindow* window; };
    const Gate gates[] = {
        {1, 0, IndexAStart, IndexAWidth, IndexASwitch, IndexAThreshold, &m_windowA},
        {2, 1, IndexBStart, IndexBWidth, IndexBSwitch, IndexBThreshold, &m_windowB},
    };
    for (const Gate& g : gates) {
        if (!(mask & g.bit))
            continue;
        const CPulrecParam* startParam = GetParam(g.start);
        const CPulrecParam* widthParam = GetParam(g.width);
        if (!startParam || !widthParam)
            continue;
        // The start is kept as a path, so it becomes a time, is shifted by both delays and goes
        // back to a path before the division. With 3 per microsecond, range 100, probe delay 2,
        // display delay 0 and start 30 this gives (2 + 10 - 0) * 3 / 100 = 0.36. A zero range
        // gives no finite result and falls back to 0.
        const float start = finiteOr(((t.probeDelay + startParam->GetValue() / p) - t.displayDelay) * p / t.range, 0.0f);
        const float width = finiteOr(widthParam->GetValue() / t.range, 0.0f);
        const int on = GetIntValue(g.on);
        const auto threshold = static_cast<std::int16_t>(GetIntValue(g.threshold));
        // Gate B as gate A: only a control whose window exists draws gates.
        if (hasWindow)
            display->SetGate(g.gate, on, start, width, threshold);
        g.window->on = on;
        // Judged before clamping, because a start of 1.2 is stored as 1.0 and would no longer show
        // that the gate lies beyond the range. The evaluation skips a gate with this flag set.
        m_windowOutside[std::size_t(g.gate)] = start > 1.0f || start + width < 0.0f;
        g.window->start = clamp01(start);
        g.window->width = clamp01(width);
        g.window->threshold = threshold;
    }

    const CPulrec* pulrec = Pulrec();
    // With software gain active the held A-scan is not evaluated again here, and the results stay
    // those of the last evaluation.
    if (pulrec && pulrec->GetHoldState() == 1 && GetSetup()->GetSubmode() == SubmodeHeldView
        && !ActiveSoftwareGain(GetSetup()))
        reEvaluateHeld();
}

// Runs the held A-scan through the gates once more and redraws it, so that results follow a
// changed gate without a new A-scan.
void CBaseMeasure::reEvaluateHeld()
{
    CPulrec* pulrec = Pulrec();
    if (!pulrec)
        return;
    const int n = std::clamp<int>(pulrec->GetLastAScanCount(), 0, CurvePoints);
    // Evaluated from a copy: the evaluation writes the held A-scan itself.
    std::copy_n(pulrec->LastAScan().begin(), n, m_heldCopy.begin());
    // This also rewrites the held A-scan from the copy, zeroes what lies behind n and stores n as
    // its count, so the display below gets the clamped count.
    EvaluateGates(m_heldCopy.data(), n);
    if (IGateDisplay* display = Display())
        display->SetAScan(pulrec->LastAScan().data(), pulrec->GetLastAScanCount());
}

// The inverse of the conversion in UpdateGates: the fraction 0.36 with range 100, 3 per
// microsecond and probe delay 2 gives (12 + 0 - 2) * 3 = 30. Gate numbers other than 0 and 1
// change nothing.
void CBaseMeasure::DraggedGateToParams(int gate, float start, float width, std::int16_t threshold)
{
    if (gate != 0 && gate != 1)
        return;
    const TimeBase t = GetTimeBase();
    const double p = t.pathPerMicrosecond;
    // A gate dragged to before the path's zero is stored as starting at 0.
    const float startValue = std::max(0.0f, finiteOr((start * t.range / p + t.displayDelay - t.probeDelay) * p, 0.0f));
    const float widthValue = finiteOr(width * t.range, 0.0f);
    CPulrecParam* startParam = GetParam(gate == 0 ? IndexAStart : IndexBStart);
    CPulrecParam* widthParam = GetParam(gate == 0 ? IndexAWidth : IndexBWidth);
    CPulrecParam* thresholdParam = GetParam(gate == 0 ? IndexAThreshold : IndexBThreshold);
    if (startParam)
        startParam->SetValue(startValue);
    // A width of -0.1 or less leaves the width parameter as it is, so a caller can move the start
    // alone.
    if (widthParam && width > -0.1f)
        widthParam->SetValue(widthValue);
    if (thresholdParam)
        thresholdParam->SetValue(threshold);
    // The window is rebuilt from the parameters and not from the dragged numbers, so display and
    // evaluation follow what the parameters now hold.
    UpdateGates(gate == 0 ? 1 : 2);
}

// Computes gate A's window as UpdateGates does, but switches it on whatever its switch parameter
// says, and neither draws nor re-evaluates. The next UpdateGates for gate A brings the parameter's
// switch state back.
void CBaseMeasure::UpdateGateAFractions()
{
    const TimeBase t = GetTimeBase();
    const double p = t.pathPerMicrosecond;
    const CPulrecParam* startParam = GetParam(IndexAStart);
    const CPulrecParam* widthParam = GetParam(IndexAWidth);
    if (!startParam || !widthParam)
        return;
    const float start = finiteOr(((t.probeDelay + startParam->GetValue() / p) - t.displayDelay) * p / t.range, 0.0f);
    const float width = finiteOr(widthParam->GetValue() / t.range, 0.0f);
    m_windowA.on = 1;
    m_windowOutside[0] = start > 1.0f || start + width < 0.0f;
    m_windowA.start = clamp01(start);
    m_windowA.width = clamp01(width);
    m_windowA.threshold = static_cast<std::int16_t>(GetIntValue(IndexAThreshold));
}

// The caller's buffer may come back changed: in the held view an active software gain is applied
// to it in place.
void CBaseMeasure::EvaluateGates(std::int16_t* samples, int count)
{
    evaluate(samples, samples, count);
}

// Leaves the caller's samples untouched; with software gain active the scan reads a scaled work
// copy.
void CBaseMeasure::EvaluateGates(const std::int16_t* samples, int count)
{
    evaluate(samples, nullptr, count);
}

// Stores the A-scan as the held one, applies the software gain, scans both gates and hands the
// selected points to the display. Both public overloads end here and differ only in whether a
// writable buffer is passed.
void CBaseMeasure::evaluate(const std::int16_t* samples, std::int16_t* writable, int count)
{
    // An oversized A-scan is refused before anything changes, so the held A-scan and the last
    // results survive. Missing samples or a negative count instead run as an empty A-scan that
    // clears both.
    if (count > CurvePoints)
        return;
    if (!samples || count < 0)
        count = 0;

    if (CPulrec* pulrec = Pulrec()) {
        auto& held = pulrec->LastAScan();
        // A caller may pass the held buffer itself; clearing it first would then wipe the very
        // samples to be evaluated. The copy is taken ahead of the gain step below.
        if (samples != held.data()) {
            std::fill(held.begin(), held.end(), 0);
            if (count > 0)
                std::copy_n(samples, count, held.begin());
        }
        pulrec->SetLastAScanCount(static_cast<short>(count));
    }

    const TimeBase t = GetTimeBase();
    const std::int16_t* source = samples;
    const std::optional<float> gain = ActiveSoftwareGain(GetSetup());
    if (gain && count > 0) {
        const CPulrecParam* gainParam = GetSetup()->extraParam.get();
        // Here source still points at the caller's buffer, so the scan sees the scaled samples
        // without a switch of pointers.
        if (writable && GetSetup()->GetSubmode() == SubmodeHeldView) {
            ScaleSamplesByGain(gainParam, writable, writable, t.display, count);
        } else {
            m_gainWork.assign(std::size_t(count), 0);
            ScaleSamplesByGain(gainParam, m_gainWork.data(), samples, t.display, count);
            source = m_gainWork.data();
        }
    }
    const float k = SoftwareGainFactor(GetSetup());

    const int measMode = GetIntValue(IndexMeasMode);
    const int measValue = GetIntValue(IndexMeasValue);
    // Reset ahead of the loop, so a gate that is skipped below carries nothing over from the
    // previous A-scan.
    m_resultA.Reset();
    m_resultB.Reset();

    // Relative gates: threshold curves from the ray's or the DAC curve.
    const std::int16_t* curveA = nullptr;
    const std::int16_t* curveB = nullptr;
    // Without a curve source both pointers stay null and the scan gets only the fixed level.
    if (m_relativeGateState == 1) {
        if (const std::int16_t* rel = relativeSource()) {
            fillScaledCurve(m_curveA.data(), rel, GetParam(IndexRelativeGateAThreshold)->GetValue());
            fillScaledCurve(m_curveB.data(), rel, GetParam(IndexRelativeGateBThreshold)->GetValue());
            curveA = m_curveA.data();
            curveB = m_curveB.data();
        }
    }

    const GateWindow* windows[] = {&m_windowA, &m_windowB};
    GateResult* results[] = {&m_resultA, &m_resultB};
    const std::int16_t* curves[] = {curveA, curveB};
    const int m = count - 1;
    for (int gate = 0; gate < 2; ++gate) {
        const GateWindow& w = *windows[gate];
        if (!w.on || count < 2 || m_windowOutside[std::size_t(gate)])
            continue;
        // Fractions map onto the intervals between samples: with 400 samples, start 0.25 and width
        // 0.5 run from 99.75 to 299.25, so from index 100 to 299.
        int first = roundIndex(double(m) * w.start);
        int last = roundIndex(double(m) * (double(w.start) + w.width));
        // Drops a gate that ends at the first sample, such as start 0 and width 0.001 with 400
        // samples, where the end rounds to 0.
        if (!(first < count && last > 0))
            continue;
        last = std::min(last, m);
        first = std::max(first, 0);
        GateScan scan;
        scan.samples = source;
        scan.count = count;
        scan.first = first;
        scan.last = last;
        scan.rf = t.rf;
        scan.level = t.rf ? RfLevel(w.threshold) : RectifiedLevel(w.threshold);
        scan.curve = curves[gate];
        scan.gainFactor = k;
        ScanGate(scan, *results[gate]);
        ApplySelectedPoint(*results[gate], SelectPoint(gate, measMode, measValue));
    }

    // Both points are sent even when a gate was skipped, so the display does not keep a point from
    // an earlier A-scan.
    if (IGateDisplay* display = Display()) {
        display->SetMeasurePoint(0, m_resultA.selectedPosition, m_resultA.selectedAmplitude);
        display->SetMeasurePoint(1, m_resultB.selectedPosition, m_resultB.selectedAmplitude);
    }
}

std::uint16_t CBaseMeasure::FindIECrossing(const std::int16_t* samples, int count)
{
    const bool rf = GetTimeBase().rf;
    const int percent = GetIntValue(IndexIEThreshold);
    const int level = rf ? RfLevel(percent) : RectifiedLevel(percent);
    // Limiting the search to 65536 samples keeps the found index within the 16-bit return value.
    const int index = FirstCrossing(samples, std::min(count, 65536), rf, level);
    return static_cast<std::uint16_t>(index);
}

// Lists the echoes in gate A of the current shot as Start and Peak items and returns how many were
// written. The length comes from the shot and not from the caller, so samples must hold at least
// that many values.
int CBaseMeasure::ExtractEchoes(const std::int16_t* samples, EchoItem* items, int capacity, int first, int last,
                                int mode)
{
    if (!samples || !items || capacity < 1 || !GetSetup())
        return 0;
    const CShotsManager* shots = GetSetup()->GetShots();
    const int shot = shots ? shots->GetCurrentShot() : -1;
    const int n = shots && shot >= 0 && shot < shots->GetShotCount() ? shots->GetShotLength(shot) : 0;
    if (n < 2)
        return 0;
    const int m = n - 1;
    const int from = roundIndex(double(m) * m_windowA.start);
    const int to = roundIndex(double(m) * (double(m_windowA.start) + m_windowA.width));
    // A positive first or last can only narrow the gate; 0 or less sets no limit. For a gate from
    // 100 to 299, first 150 and last 0 give 150 to 299, with the end itself excluded.
    const int begin = std::clamp(first > 0 ? std::max(from, first) : from, 0, m);
    const int end = std::min(std::clamp(last > 0 ? std::min(to, last) : to, 0, m), n);
    if (end <= begin)
        return 0;

    const TimeBase t = GetTimeBase();
    const float percent = GetParam(IndexAThreshold)->GetValue();
    // Percent to sample units with 100% at 511: a threshold of 40 gives 204.4, so 204. RF takes
    // the size of the percentage, since its samples are compared without sign.
    const int fixedLevel = t.rf ? roundIndex(std::fabs(percent) * 5.11) : roundIndex(percent * 5.11);

    // Relative gate A: the work curve from the current ray's curve (or,
    // without one, the DAC curve) and the relative threshold.
    const std::int16_t* curve = nullptr;
    if (m_relativeGateState == 1) {
        const std::int16_t* source = nullptr;
        if (const CRaysManager* rays = GetSetup()->GetRays())
            source = rays->GetRayAScan(rays->GetCurrentRay());
        if (!source) {
            const CPulrec* pulrec = Pulrec();
            source = pulrec ? pulrec->GetDacCurve().data() : nullptr;
        }
        if (source) {
            m_relativeCurve.resize(CurvePoints);
            fillScaledCurve(m_relativeCurve.data(), source, GetParam(IndexRelativeGateAThreshold)->GetValue());
            curve = m_relativeCurve.data();
        }
    }

    // Samples: the post-processing gain change of stored scans, then the
    // software gain correction.
    const std::int16_t* src = samples;
    const CPulrec* pulrec = Pulrec();
    // When the extra gain is on as well, the post-processing gain is applied only in mode 1.
    if (GetSetup()->IsStoredScan() && pulrec && pulrec->postGainOn && !(pulrec->extraGainOn && mode != 1)) {
        m_echoWork.assign(std::size_t(n), 0);
        CPulrec::ScaleAScanSamples(m_echoWork.data(), samples, pulrec->postGainDb, static_cast<short>(t.display), end,
                                   begin, 0, 0, 0);
        src = m_echoWork.data();
    }
    // Works on src and not on samples, so this gain comes on top of the one above.
    if (ActiveSoftwareGain(GetSetup())) {
        m_echoGain.assign(std::size_t(n), 0);
        ScaleSamplesByGain(GetSetup()->extraParam.get(), m_echoGain.data(), src, t.display, n);
        src = m_echoGain.data();
    }

    // RF samples count double and without sign, so a sample of -120 is compared as 240 and reaches
    // a level of 204.
    auto compared = [&](int i) { return t.rf ? 2 * std::abs(static_cast<int>(src[i])) : static_cast<int>(src[i]); };
    auto levelAt = [&](int i) {
        if (!curve)
            return fixedLevel;
        // Samples beyond the curve's last point are compared with that last point.
        const int v = curve[std::min(i, CurvePoints - 1)];
        return t.rf ? std::abs(v) : v;
    };
    int count = 0;
    // The item is written first and counted only if the geometry is valid, so the next one
    // overwrites an invalid item. Validity is decided per item, so a Start can stand without its
    // Peak or the other way round.
    auto addItem = [&](std::int16_t kind, int index) {
        EchoItem& item = items[count];
        const float path = static_cast<float>(double(index) / m * t.range);
        item.depth = GetDepth(path, 1);
        item.surfaceDistance = GetSurfaceDistance(path, 1);
        item.sampleIndex = static_cast<std::int16_t>(index);
        item.kind = kind;
        item.value = kind == EchoItem::Start ? item.depth : static_cast<float>(src[index]);
        if (!IsGeometryInvalid())
            ++count;
    };

    bool open = false;
    int peak = 0;
    int peakValue = 0;
    for (int i = begin; i < end; ++i) {
        // Stops while one slot is still free, which the Peak of an echo left open needs after the
        // loop. With a capacity of 1 nothing is listed.
        if (count >= capacity - 1)
            break;
        const int v = compared(i);
        const int level = levelAt(i);
        if (!open) {
            // Reaching the level is enough to open an echo. With level 100 the samples 50, 120,
            // 180, 150, 90 give a Start at index 1, and the 90 closes the echo with a Peak at
            // index 2.
            if (v >= level) {
                open = true;
                peak = i;
                peakValue = v;
                addItem(EchoItem::Start, i);
            }
        } else if (v < level) {
            addItem(EchoItem::Peak, peak);
            open = false;
        } else if (v > peakValue) {
            // Only a larger value moves the peak, so the first of several equal samples is
            // reported.
            peak = i;
            peakValue = v;
        }
    }
    // An echo cut off by the end of the range or by a full list still gets its Peak, from the
    // samples seen so far.
    if (open)
        addItem(EchoItem::Peak, peak);
    return count;
}
