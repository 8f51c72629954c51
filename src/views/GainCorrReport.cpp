/*
 * Turns a setup's gain-correction table into text, once as element rows and once as a printable
 * document. Both paths read the table through valueAt and format it through GainCorrValueText, so
 * a missing table shows as zeros in either. The report is written strictly in sequence, because
 * the document works with a current cell, font and alignment: page layout, title, chart, extender
 * line, value table, file path. The display mode picks the table writer, which collects the lines
 * of one column pair at a time and hands them to writePair.
 */
#include "views/GainCorrReport.h"

#include "common/CLDBReader.h"
#include "palette/CGainCorrManager.h"
#include "palette/GainCorrChartLayout.h"
#include "report/CPrinter.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/FixedFormat.h"

#include <algorithm>
#include <array>
#include <functional>

namespace views {

namespace {

constexpr int TextMm = 17;
constexpr int TextDb = 21;
constexpr int TextIn = 22;
constexpr int TextGain = 32;
constexpr int TextAngle = 60;
constexpr int TextDegree = 93;
constexpr int TextElement = 274;
constexpr int TextPosition = 541;
constexpr int TextExtender = 964;

constexpr int AlignCentre = 2;
constexpr int StyleRegular = 0;
constexpr int StyleBold = 1;
constexpr int StyleItalic = 2;

constexpr float ChartWidthMm = 150.0f;
constexpr float HeaderRowMm = 8.0f;
constexpr float CellFontPt = 8.0f;

int extenderOf(const CInstrumentSetup& setup)
{
    const CProbeStraight* probe = setup.GetProbe();
    return probe ? probe->GetExtenderType() : 0;
}

float valueAt(const CInstrumentSetup& setup, int index)
{
    const CGainCorrManager* table = setup.GetGainCorrection();
    // Without a table the value is 0 dB, not an error. The range test has to come before the cast,
    // since narrowing a larger index would read some other entry.
    if (!table || index < 0 || index > INT16_MAX)
        return 0.0f;
    return table->ValueAt(static_cast<int16_t>(index));
}

// Selects a cell and sets its font: bold headers, regular lines, 8 pt, centred.
void selectCell(CPrinter& doc, int row, int column)
{
    doc.SelectCell(row, column);
    doc.SetAlignment(AlignCentre);
    doc.SetFontSize(CellFontPt);
    doc.SetFontStyle(row == 0 ? StyleBold : StyleRegular);
}

// One column pair: key header, key lines, value header, value lines.
void writePair(CPrinter& doc, int pair, const QString& keyHeader, const QStringList& keys,
               const QStringList& values)
{
    // Pair 0 fills columns 0 and 1, pair 1 columns 2 and 3. Row 1 is one tall cell that takes the
    // lines as paragraphs, so keys and values line up only when both lists are equally long.
    const int column = 2 * pair;
    selectCell(doc, 0, column);
    doc.AddText(keyHeader);
    selectCell(doc, 1, column);
    for (const QString& line : keys) {
        doc.AddText(line);
        doc.NewParagraph();
    }
    selectCell(doc, 0, column + 1);
    doc.AddText(LangText(TextGain));
    selectCell(doc, 1, column + 1);
    for (const QString& line : values) {
        doc.AddText(line);
        doc.NewParagraph();
    }
}

void addTable(CPrinter& doc, int columns, const float* widths, float bodyHeight)
{
    const float heights[2] = {HeaderRowMm, bodyHeight};
    doc.AddTable(2, columns, widths, heights, AlignCentre);
}

// Elements 1 to 32, and 33 to 64 when the probe has more than 32 elements.
void elementTable(CPrinter& doc, const CInstrumentSetup& setup)
{
    const int k = palette::GainCorrExtenderFactor(extenderOf(setup));
    const CProbeStraight* probe = setup.GetProbe();
    // The stored setup's probe decides, not the instrument last connected:
    // its driven elements times the extender's group size.
    const int elements = probe ? probe->GetElementCount() * k : 0;
    const float widths[4] = {25, 20, 25, 20};
    addTable(doc, 4, widths, 120.0f);
    // 16 driven elements with a factor of 4 make 64 elements and two pairs; up to 32 elements
    // leave the last two columns empty. A pair gets its full 32 lines whatever the exact count.
    const int pairs = elements > 32 ? 2 : 1;
    for (int pair = 0; pair < pairs; ++pair) {
        QStringList keys, values;
        for (int i = 32 * pair; i < 32 * (pair + 1); ++i) {
            keys << QString::number(i + 1);
            // One table entry serves k neighbouring elements: with k = 2, elements 1 and 2 both
            // read entry 0 and element 64 reads entry 31.
            values << GainCorrValueText(valueAt(setup, i / k));
        }
        writePair(doc, pair, LangText(TextElement), keys, values);
    }
    doc.EndTable();
}

struct AngleLayout
{
    float bodyHeight;
    std::array<int, 5> bounds;   // pair p takes i = bounds[p] .. bounds[p + 1] - 1
    int indexStep;               // table entries of 0.1 degree per line
    float start;                 // angle of line 0
    float step;                  // degrees per line
    bool wholeDegrees;           // "%d" instead of "%2.1f"
};

void angleTable(CPrinter& doc, const CInstrumentSetup& setup, const AngleLayout& a)
{
    const float widths[8] = {20, 20, 20, 20, 20, 20, 20, 20};
    addTable(doc, 8, widths, a.bodyHeight);
    const QString degree = LangText(TextDegree);
    for (int pair = 0; pair < 4; ++pair) {
        QStringList keys, values;
        for (int i = a.bounds[static_cast<size_t>(pair)]; i < a.bounds[static_cast<size_t>(pair) + 1]; ++i) {
            // Angle and table index both follow from i, so start, step and indexStep must describe
            // the same grid. In mode 3, i = 60 gives 0.5 * 60 - 30 = 0.0 degrees and entry 300.
            const float angle = a.step * static_cast<float>(i) + a.start;
            keys << (a.wholeDegrees ? QString::number(static_cast<int>(angle)) : setup::FormatFixed(angle, 1)) +
                        degree;
            values << GainCorrValueText(valueAt(setup, a.indexStep * i));
        }
        writePair(doc, pair, LangText(TextAngle), keys, values);
    }
    doc.EndTable();
}

// Positions from the probe's width down to the law's origin, as the focal
// law maps them, at most 40 per pair.
void positionTable(CPrinter& doc, const CInstrumentSetup& setup)
{
    const float widths[8] = {20, 20, 20, 20, 20, 20, 20, 20};
    addTable(doc, 8, widths, 135.0f);
    const auto* law = dynamic_cast<const CBaseFocalLaw*>(setup.GetFocalLaw());
    const CProbeStraight* probe = setup.GetProbe();
    // Without a focal law both ends are 0, and the table gets a single line at position 0.
    const float upper = law ? law->MapPosition(0.0f, 0) : 0.0f;
    const float start = law ? law->MapPosition(probe ? probe->GetProbeWidth() : 0.0f, 0) : 0.0f;
    const bool inch = setup.IsInch();
    const float step = inch ? 0.02f : 0.5f;
    const QString unit = LangText(inch ? TextIn : TextMm);

    float x = start;
    int n = 0;
    for (int pair = 0; pair < 4; ++pair) {
        QStringList keys, values;
        // An upper end below the start leaves the first pair with its headers only. Later pairs
        // are reached only while x is still in range, so the loop may write its first line
        // untested.
        if (pair > 0 || !(upper < start)) {
            // x and n run on across the pairs. From -10 to 10 mm, pair 0 takes 40 lines, -10.0 to
            // 9.5, and pair 1 the last one, 10.0, from entry 200.
            do {
                keys << setup::FormatFixed(x, inch ? 2 : 1) + unit;
                values << GainCorrValueText(valueAt(setup, 5 * n));
                x += step;
                ++n;
            } while (n < 40 * (pair + 1) && x <= upper);
        }
        writePair(doc, pair, LangText(TextPosition), keys, values);
        if (!(x <= upper))   // past the end (a NaN ends it too)
            break;
    }
    doc.EndTable();
}

void valueTable(CPrinter& doc, const CInstrumentSetup& setup, int displayMode)
{
    switch (displayMode) {
    case 1: elementTable(doc, setup); break;
    case 2: angleTable(doc, setup, {135, {0, 41, 81, 121, 161}, 10, -80, 1, true}); break;
    case 3: angleTable(doc, setup, {125, {0, 31, 61, 91, 121}, 5, -30, 0.5f, false}); break;
    case 4: angleTable(doc, setup, {130, {0, 39, 78, 117, 155}, 5, 10, 0.5f, false}); break;
    case 5: positionTable(doc, setup); break;
    case 6: angleTable(doc, setup, {130, {0, 40, 80, 120, 161}, 5, 0, 0.5f, false}); break;
    case 7: angleTable(doc, setup, {155, {0, 46, 91, 136, 181}, 5, -45, 0.5f, false}); break;
    default: break;
    }
}

} // namespace

QString GainCorrValueText(float dB)
{
    return setup::FormatFixed(dB, 2) + u' ' + LangText(TextDb);
}

std::vector<GainCorrTableRow> GainCorrTableRows(const CInstrumentSetup& setup)
{
    const int extender = extenderOf(setup);
    const int k = palette::GainCorrExtenderFactor(extender);
    // 64 elements share the values: k = 4 gives 16 values on 4 rows each.
    int n = 64 / k;
    if (extender != 0 && setup.IsStoredScan()) {
        const CProbeStraight* probe = setup.GetProbe();
        // Here n counts values, not rows: a stored scan with 16 elements and k = 2 gives 32 rows.
        // The clamp also keeps the size passed to reserve from going negative.
        n = std::clamp(probe ? probe->GetElementCount() : 0, 0, CProbeStraight::MaxElements);
    }
    std::vector<GainCorrTableRow> rows;
    rows.reserve(static_cast<size_t>(n * k));
    int element = 0;
    for (int i = 0; i < n; ++i) {
        const QString value = GainCorrValueText(valueAt(setup, i));
        for (int r = 0; r < k; ++r)
            rows.push_back({QString::number(++element), value});
    }
    return rows;
}

void BuildGainCorrReport(CPrinter& doc, const CInstrumentSetup& setup, int displayMode, const QString& caption,
                         const QImage& chart)
{
    doc.SetPageLayout(297.0f, 210.0f, 25.0f, 25.0f, 20.0f, 20.0f, false);

    if (!doc.Title().IsEmpty())
        doc.ClearTitle();
    // The lines up to SetTitleMode(false) form the title, so the mode must be off again before
    // chart and table are added.
    doc.SetTitleMode(true);
    doc.SetAlignment(AlignCentre);
    doc.SetFontSize(22);
    doc.SetFontStyle(StyleBold);
    doc.AddText(QStringLiteral("TARVEN Kelmora"));
    doc.NewParagraph();
    doc.AddText(caption);
    doc.SetFontSize(12);
    doc.NewParagraph();
    doc.SetTitleMode(false);

    doc.SetAlignment(AlignCentre);
    doc.SetFontSize(8);
    if (!chart.isNull() && chart.width() > 0) {
        // Keeps the picture's proportions: 800 x 400 pixels become 150 x 75 mm. The width test
        // above guards the division.
        const float height = ChartWidthMm * static_cast<float>(chart.height()) / static_cast<float>(chart.width());
        doc.AddPicture(ChartWidthMm, height, chart);
        doc.NewParagraph();
    }

    // Type 0 also covers a setup without a probe, see extenderOf.
    if (const int extender = extenderOf(setup); extender != 0) {
        doc.AddText(LangText(TextExtender) + QStringLiteral(" - ") + GetExtenderName(extender));
        doc.NewParagraph();
    }

    valueTable(doc, setup, displayMode);

    doc.NewParagraph();
    // The table cells set their own font, so the closing line chooses its size and style anew.
    doc.SetFontSize(6);
    doc.SetFontStyle(StyleItalic);
    doc.AddText(setup.GetFilePath(true));
}

} // namespace views
