/*
 * Builds curve texts and element ranges for a report's parameter tables and writes cell text
 * through CPrinter. Heading and lines each set size and style before adding text, so neither
 * depends on the font left by the other.
 */
#include "report/ReportParamLines.h"

#include "common/CLDBReader.h"
#include "report/CPrinter.h"

#include <algorithm>
#include <limits>

namespace report {

namespace {
constexpr int TextDb = 21;
constexpr int TextOff = 78;
} // namespace

QString CurveLineText(const QString& label, bool dacCurve, int value)
{
    const QString shown =
        dacCurve && value != 0 ? QString::asprintf("%+d ", value) + LangText(TextDb) : LangText(TextOff);
    return label + QLatin1Char('=') + shown;
}

CycleElements KrtCycleElements(int start, int end, int extenderType)
{
    // Start 3, end 5 with type 2 gives 3 x 4 - 3 = 9 and 5 x 4 = 20. These defaults serve the
    // other types: first 1, last 0.
    int m = 0;
    int o = -1;
    switch (extenderType) {
    case 0:
        m = 1;
        o = 0;
        break;
    case 1:
        m = 2;
        o = 1;
        break;
    case 2:
        m = 4;
        o = 3;
        break;
    default:
        break;
    }
    // In 64 bits: a damaged cycle value must not overflow the product.
    const auto clamp = [](long long v) {
        return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return {clamp(static_cast<long long>(start) * m - o), clamp(static_cast<long long>(end) * m)};
}

void AddCellHeading(CPrinter& doc, const QString& heading)
{
    doc.SetFontSize(CellHeadingPt);
    doc.SetFontStyle(StyleBold);
    doc.AddText(heading);
    doc.NewParagraph();
}

void AddCellLines(CPrinter& doc, const QStringList& lines, bool lastOpen)
{
    doc.SetFontSize(CellLinePt);
    doc.SetFontStyle(StyleRegular);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        doc.AddText(lines[i]);
        // With two lines and lastOpen only the first is closed, so later text continues the
        // second.
        if (!lastOpen || i + 1 < lines.size())
            doc.NewParagraph();
    }
}

} // namespace report
