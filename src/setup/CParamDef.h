#pragma once

#include <QString>
#include <QStringList>

// The definition from which a parameter set creates each of its records: a
// set fills one on the stack per parameter and hands it to
// CPulrecParam::Init, which copies what it needs (the step array and the
// item texts stay the caller's).
struct CParamDef
{
    int sendToInstrument = 0;      // non-zero: value changes also go to the instrument
    short index = 0;               // position of the record in its set
    short id = -1;                 // parameter id (1000 upward), unique within a setup
    int kind = 0;                  // 0 numeric, 1 list, negative = inactive
    int labelTextId = -1;          // language text of the label; -1 = the record's own label
    int unitTextId = 0;            // language text of the unit; below 1 = no unit
    float min = 0.0f;
    float max = 0.0f;
    const float* steps = nullptr;  // step sizes, smallest first (numeric)
    int decimals = 0;
    int decimalsBelow = 0;         // decimals below the threshold (dual range)
    int stepCount = 0;             // entries of steps
    QStringList labels;            // item texts (list)
    int labelCount = 0;            // items taken from labels (list)
    int wrap = 0;                  // stepping past one end continues at the other
    int dualRange = 0;             // a coarse range starts at threshold
    int enabled = 1;
    float threshold = 0.0f;
    short thresholdStep = 0;       // last step index of the fine range
    float defaultValue = 0.0f;     // list: item index
    short defaultStep = 0;
    QString name;                  // registry value name
};

namespace setup {

// Fills the fields of a numeric definition.
inline void SetNumericDef(CParamDef& d, int label, float min, float max, float def, int unit, int decimals,
                          const float* steps, int stepCount, int defStep)
{
    d.kind = 0;
    d.labelTextId = label;
    d.min = min;
    d.max = max;
    d.defaultValue = def;
    d.unitTextId = unit;
    d.decimals = decimals;
    d.steps = steps;
    d.stepCount = stepCount;
    d.defaultStep = static_cast<short>(defStep);
}

// Fills the fields of a list definition (def is the item index).
inline void SetListDef(CParamDef& d, int label, const QStringList& items, float def, bool wrap)
{
    d.kind = 1;
    d.labelTextId = label;
    d.labels = items;
    d.labelCount = static_cast<int>(items.size());
    d.defaultValue = def;
    d.wrap = wrap ? 1 : 0;
}

} // namespace setup
