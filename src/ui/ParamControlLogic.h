#pragma once

// The rules of the parameter control that need no widget: which buttons
// are enabled, whether and with what precision the number pad opens, how
// a typed value is snapped to the step, and the geometry of the three
// layouts.

#include <QRect>

#include <set>

class CPulrecParam;

namespace setup {

// Child control ids of the control's buttons.
constexpr int IdIncreaseButton = 8192;
constexpr int IdStepButton = 8193;
constexpr int IdDecreaseButton = 8194;

enum ParamControlLayout : short {
    LayoutNone = -1,
    LayoutButtonsRight = 1,
    LayoutButtonsBelow = 2,
    LayoutDisplayOnly = 3,
};

struct ParamButtonStates
{
    bool increase = false;
    bool decrease = false;
    bool step = false;
    bool operator==(const ParamButtonStates&) const = default;
};

// The buttons' enabled states for the record's flags: all off without a
// record, for a disabled or read-only record, or a disabled control.
ParamButtonStates ComputeButtonStates(const CPulrecParam* param, bool controlEnabled);

// Parameters whose value is never typed (dB/mm, the emission aperture and
// start, and their companions).
bool IsNumberEntryBlocked(int id);

// Whether a double tap opens the number pad for this record and layout.
bool CanEnterNumber(const CPulrecParam* param, int layout);

// The step the pad's precision and the snapping are taken from: the first
// step of a table of two or more, else the current step.
float EntryStep(const CPulrecParam& param);

// Decimals of the pad: 0.01 gives 2, 0.5 gives 1, 5 gives 0.
int NumPadDecimals(const CPulrecParam& param);

// The typed value snapped down to a whole multiple of the entry step,
// unless the record is dual-range or the step is (nearly) 0. An exact
// multiple stays itself (12.35 with the step 0.05 stays 12.35).
float SnapEnteredValue(const CPulrecParam& param, double value);

// Geometry of a control of width w and height h.
struct ParamControlGeometry
{
    QRect decrease, step, increase;  // empty for the display-only layout
    QRect textArea;                  // where label and value are drawn
    QRect topLine, valueLine;        // parts of the text area
    int buttonsLeft = 0;             // x where the button area begins
};

// fromCreateLayout: proportions used when the page lays the control out
// (the first resize of a control the page did not lay out uses the others).
ParamControlGeometry ComputeGeometry(int layout, int w, int h, bool topBorder, bool fromCreateLayout);

} // namespace setup
