/*
 * Converts a defect's box between cell indices and six numeric parameters that an operator can
 * edit in length units. BuildBoxParams gives each parameter its range and steps from the scan
 * volume, LoadBoxValues fills in the values of a box, and ApplyBoxLimits then holds each start and
 * end apart. IndexFromValue takes an edited value back to a cell index. They all share one
 * parameter numbering, in which the number halved picks the axis and an even number means a start.
 */
#include "defectsui/DefectBoxEdit.h"

#include "common/Units.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "setup/CParamDef.h"

#include <algorithm>
#include <cmath>

namespace defectsui {

namespace {

// Keep both step lists ascending: ApplyBoxLimits takes the front entry of a parameter's steps as
// the smallest gap between start and end.
constexpr float MmSteps[] = {0.1f, 0.5f, 1.0f, 5.0f, 10.0f, 50.0f, 100.0f};
constexpr float InchSteps[] = {0.001f, 0.005f, 0.01f, 0.05f, 0.1f, 0.5f, 1.0f, 5.0f};
constexpr int TextMm = 17;
constexpr int TextInch = 22;

struct ParamSpec { const char16_t* name; int label; };
constexpr ParamSpec Specs[BoxParamCount] = {
    {u"StartLength", 613}, {u"EndLength", 614}, {u"StartWidth", 611},
    {u"EndWidth", 612},    {u"StartDepth", 609}, {u"EndDepth", 610},
};

// Origin, step, extent and cell count of the axis of a parameter.
struct Axis { float origin, step, extent; int count; };

// Parameters 4 and 5 reach the default branch, but so would any number out of range, so callers
// check the range first.
Axis axisOf(const ScanVolume& v, int param)
{
    switch (param / 2) {
    case 0: return {0.0f, v.stepX, v.extentX, v.rows};
    case 1: return {0.0f, v.stepY, v.extentY, v.columns};
    default: return {v.originDepth, v.stepDepth, v.extentDepth, v.depthCells};
    }
}

std::int16_t& indexOf(BoxIndices& b, int param)
{
    // Must stay in the order of Specs, since the same number indexes both; param is not checked
    // here.
    std::int16_t* const fields[BoxParamCount] = {&b.lengthStart, &b.lengthEnd, &b.widthStart,
                                                 &b.widthEnd,    &b.depthStart, &b.depthEnd};
    return *fields[param];
}

} // namespace

BoxIndices BoxIndices::Of(const DefectRecord& r)
{
    return {r.lengthStart, r.lengthEnd, r.widthStart, r.widthEnd, r.depthStart, r.depthEnd};
}

void BoxIndices::WriteTo(DefectRecord& r) const
{
    r.lengthStart = lengthStart;
    r.lengthEnd = lengthEnd;
    r.widthStart = widthStart;
    r.widthEnd = widthEnd;
    r.depthStart = depthStart;
    r.depthEnd = depthEnd;
}

void BuildBoxParams(BoxParams& params, const ScanVolume& volume, bool inch)
{
    for (int i = 0; i < BoxParamCount; ++i) {
        const Axis a = axisOf(volume, i);
        CParamDef def;
        def.index = static_cast<short>(i);
        def.id = -1;
        if (inch)
            setup::SetNumericDef(def, Specs[i].label, a.origin, a.origin + a.extent, a.origin, TextInch, 3, InchSteps,
                                 int(std::size(InchSteps)), 4);
        else
            setup::SetNumericDef(def, Specs[i].label, a.origin, a.origin + a.extent, a.origin, TextMm, 1, MmSteps,
                                 int(std::size(MmSteps)), 3);
        def.enabled = 1;
        def.wrap = 0;
        def.sendToInstrument = 0;
        def.name = QString::fromUtf16(Specs[i].name);
        params[std::size_t(i)].Init(def);
    }
}

float BoxValue(const ScanVolume& volume, int param, const BoxIndices& box)
{
    if (param < 0 || param >= BoxParamCount)
        return 0.0f;
    const Axis a = axisOf(volume, param);
    // indexOf hands out a writable reference, so the const box is copied first.
    BoxIndices copy = box;
    return float(indexOf(copy, param)) * a.step + a.origin;
}

void LoadBoxValues(BoxParams& params, const ScanVolume& volume, const BoxIndices& box)
{
    for (int i = 0; i < BoxParamCount; ++i)
        params[std::size_t(i)].LoadValue(BoxValue(volume, i, box));
}

// Each limit depends on the partner's current value, so limits go stale when a value changes. With
// start 10, end 20 and a first step of 0.1, start may rise to 19.9 and end may fall to 10.1.
void ApplyBoxLimits(BoxParams& params, const ScanVolume& volume)
{
    for (int axis = 0; axis < 3; ++axis) {
        CPulrecParam& start = params[std::size_t(2 * axis)];
        CPulrecParam& end = params[std::size_t(2 * axis + 1)];
        const Axis a = axisOf(volume, 2 * axis);
        const float smallest = start.GetSteps().empty() ? 0.0f : start.GetSteps().front();
        start.SetMinLimit(a.origin, false);
        start.SetMaxLimit(end.GetValue() - smallest, false);
        end.SetMinLimit(start.GetValue() + smallest, false);
        end.SetMaxLimit(a.origin + a.extent, false);
    }
}

bool IndexFromValue(const ScanVolume& volume, int param, float value, BoxIndices& box)
{
    if (param < 0 || param >= BoxParamCount)
        return false;
    const Axis a = axisOf(volume, param);
    const bool isStart = param % 2 == 0;
    const double length = double(value) - a.origin;
    double cells = isStart ? units::StepsWithin(length, a.step) : units::StepsCovering(length, a.step);
    // A zero step can give infinity or NaN, which clamp would not turn into a usable index; both
    // become cell 0.
    if (!std::isfinite(cells))
        cells = 0.0;
    // An end may lie one past the last cell: with 100 cells a start stops at 99, an end at 100.
    // The max keeps the clamp bounds in order for an empty axis.
    const int last = isStart ? std::max(0, a.count - 1) : std::max(0, a.count);
    indexOf(box, param) = static_cast<std::int16_t>(std::clamp(cells, 0.0, double(last)));
    return true;
}

} // namespace defectsui
