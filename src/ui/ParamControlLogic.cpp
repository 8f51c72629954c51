/*
 * Works out how a parameter control behaves and where its parts lie, from the parameter record, a
 * layout code and a size. EntryStep is the shared basis: both the pad's decimals and the snapping
 * of a typed value come from it. The functions keep no state, and of those taking a record only
 * the button and entry checks accept a null one.
 */
#include "ui/ParamControlLogic.h"

#include "common/Units.h"
#include "setup/CPulrecParam.h"
#include "setup/FixedFormat.h"

#include <algorithm>
#include <cmath>

namespace setup {

ParamButtonStates ComputeButtonStates(const CPulrecParam* param, bool controlEnabled)
{
    ParamButtonStates s;
    if (!param || !controlEnabled || !param->IsEnabled() || param->IsReadOnly() || param->GetKind() < 0)
        return s;
    s.increase = param->CanIncrease();
    s.decrease = param->CanDecrease();
    s.step = param->HasStepChoice();
    return s;
}

bool IsNumberEntryBlocked(int id)
{
    switch (id) {
    case 1015:   // DBMM
    case 1020:   // EmitAperture
    case 1021:
    case 1022:
    case 1028:   // EmitStart
    case 1029:
    case 1030:
        return true;
    default:
        return false;
    }
}

bool CanEnterNumber(const CPulrecParam* param, int layout)
{
    return param && layout != LayoutDisplayOnly && param->IsNumeric() && param->IsEnabled()
        && !param->IsReadOnly() && !IsNumberEntryBlocked(param->GetId());
}

float EntryStep(const CPulrecParam& param)
{
    return param.HasStepChoice() ? param.GetFirstStep() : param.GetStep();
}

int NumPadDecimals(const CPulrecParam& param)
{
    // Each pass shifts the step one decimal place: 0.05 becomes 0.5, then 5, which gives 2. The
    // tolerance around 1 is needed because 0.01f times 100 falls just short of 1.0; without it the
    // loop would count a third place.
    double s = EntryStep(param);
    int d = 0;
    // A bounded loop: a step like 1e-30 would otherwise count far past what
    // the pad can show (it keeps at most 4 decimals anyway).
    while (std::fabs(s) > 0.00001 && std::fabs(s - 1.0) > 0.001 && s < 1.1 && d < 16) {
        s *= 10.0;
        ++d;
    }
    return d;
}

float SnapEnteredValue(const CPulrecParam& param, double value)
{
    const float s0f = EntryStep(param);
    if (param.IsDualRange() || std::fabs(s0f) < 0.0001f)
        return static_cast<float>(value);
    // The step as the decimal it was written as (0.05f is 0.0500000007...).
    const double s0 = ParseFixed(FormatFixed(s0f, MaxFixedDecimals)).value_or(s0f);
    // Whole steps: 12.35 / 0.05 is 246.99999999999997 in binary, 247 steps.
    return static_cast<float>(units::StepsWithin(value, s0) * s0);
}

ParamControlGeometry ComputeGeometry(int layout, int w, int h, bool topBorder, bool fromCreateLayout)
{
    ParamControlGeometry g;
    w = std::max(w, 0);
    h = std::max(h, 0);
    const int tb = topBorder ? 1 : 0;
    int textBottom = h - 1;   // exclusive; the inner black rectangle is inset by 1

    if (layout == LayoutButtonsRight) {
        const double incFactor = fromCreateLayout ? 0.84 : 0.87;
        const double stepFactor = fromCreateLayout ? 0.35 : 0.30;
        const int bw = std::max(0, static_cast<int>(std::lround(incFactor * (h - 1))));
        const int sw = std::max(0, static_cast<int>(std::lround(stepFactor * bw)));
        const int top = 1 + tb;
        const int bh = std::max(0, h - 1 - top);
        // Placed from the right edge inwards, each button ending where the previous one begins.
        // With w 300, h 101, no top border and the create-layout factors, the widths are 84, 29
        // and 84, so the left edges are 215, 186 and 102.
        g.increase = QRect(w - 1 - bw, top, bw, bh);
        g.step = QRect(g.increase.left() - sw, top, sw, bh);
        g.decrease = QRect(g.step.left() - bw, top, bw, bh);
        g.buttonsLeft = std::max(0, g.decrease.left());
    } else if (layout == LayoutButtonsBelow) {
        const int x0 = w / 3 * 2 - 3;
        const int top = h / 2;
        const int bh = std::max(0, h - 1 - top);
        const int total = std::max(0, w - 1 - x0);
        const int bw = static_cast<int>(std::lround(total / 2.35));
        // The step button takes what rounding leaves, so the three fill the width: a total of 102
        // gives 43, 16 and 43.
        const int sw = std::max(0, total - 2 * bw);
        g.decrease = QRect(x0, top, bw, bh);
        g.step = QRect(x0 + bw, top, sw, bh);
        g.increase = QRect(x0 + bw + sw, top, bw, bh);
        g.buttonsLeft = x0;
        textBottom = top;
    } else {
        g.buttonsLeft = w;
    }

    const int textRight = layout == LayoutButtonsRight ? g.buttonsLeft : w - 1;
    const int textTop = 1 + tb;
    // A QRect built from two points includes both corners, hence the 1 taken from each exclusive
    // bound; the maxima keep a tiny control's area from going negative.
    g.textArea = QRect(QPoint(1, textTop), QPoint(std::max(1, textRight) - 1, std::max(textTop, textBottom) - 1));
    if (g.textArea.height() < 0)
        g.textArea.setHeight(0);
    const int lineH = static_cast<int>(std::lround(0.4 * g.textArea.height()));
    g.topLine = QRect(g.textArea.left(), g.textArea.top(), g.textArea.width(), lineH);
    // The value line takes the remainder, so the two heights add up to the text area.
    g.valueLine = QRect(g.textArea.left(), g.textArea.top() + lineH, g.textArea.width(),
                        g.textArea.height() - lineH);
    return g;
}

} // namespace setup
