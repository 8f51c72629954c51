#include "defectsui/DefectSheet.h"

#include "common/CLDBReader.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/DefectListText.h"
#include "report/XlsxSheet.h"
#include "setup/FixedFormat.h"

#include <algorithm>

namespace defectsui {

namespace {

constexpr int TextMillimetres = 17;
constexpr int TextAmplitudeUnit = 21;
constexpr int TextInches = 22;
constexpr int TextCaption = 628;

// printf's "%<width>.<decimals>f" from the program's own formatter: the C
// locale's point whatever the user's locale, padded with blanks on the left.
template <typename T>
QString fixed(T value, int width, int decimals)
{
    QString text = setup::FormatFixed(value, decimals);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char(' ')));
    return text;
}

} // namespace

void SetCellText(report::XlsxSheet& sheet, char column, int row, const QString& text)
{
    // The cell named by the letter and the row ("C" and 3: C3), without
    // making and reading back its name.
    if (column >= 'A' && column <= 'Z' && row >= 1)
        sheet.Set(row - 1, column - 'A', text);
}

void WriteDefectRow(report::XlsxSheet& sheet, int row, const DefectRecord& r, const ScanVolume& v, bool inch)
{
    // "%4.2f " in inch, "%3.1f " in mm.
    auto pos = [inch](double value) { return fixed(value, inch ? 4 : 3, inch ? 2 : 1) + QLatin1Char(' '); };
    // "%4.3f" or "%3.2f", trimmed.
    const QString area = inch ? TrimZeros(fixed(std::max(r.area, 0.001f), 4, 3))
                              : TrimZeros(fixed(double(r.area) / 100.0, 3, 2));
    // Widths from the volume's own origin, as the list shows them.
    const QString cells[13] = {
        QString::number(r.number),
        StatusText(r.status),
        pos(r.lengthExtent * double(v.stepX)),
        pos(r.widthExtent * double(v.stepY)),
        area,
        fixed(r.maxAmplitude, 3, 1) + QLatin1Char(' '),
        fixed(r.meanAmplitude, 3, 1) + QLatin1Char(' '),
        pos(r.lengthStart * double(v.stepX)),
        pos(r.lengthEnd * double(v.stepX)),
        pos(r.widthStart * double(v.stepY)),
        pos(r.widthEnd * double(v.stepY)),
        pos(r.depthStart * double(v.stepDepth) + v.originDepth),
        pos(r.depthEnd * double(v.stepDepth) + v.originDepth),
    };
    for (int c = 0; c < 13; ++c)
        SetCellText(sheet, char('A' + c), row, cells[c]);
}

void WriteDefectSheet(report::XlsxSheet& sheet, const DefectList& list, const ScanVolume& v, bool inch)
{
    SetCellText(sheet, 'A', 1, QStringLiteral("TARVEN Kelmora"));
    SetCellText(sheet, 'B', 1, LangText(TextCaption));
    const QString unit = LangText(inch ? TextInches : TextMillimetres);
    auto with = [](int text, const QString& u) { return LangText(text) + QStringLiteral(" (") + u + QLatin1Char(')'); };
    // The area's unit keeps its leading blank inside the parentheses.
    const QString areaUnit = QString::fromUtf8(inch ? " in²" : " cm²");
    const QString headers[13] = {
        LangText(636),
        LangText(687),
        with(169, unit),
        with(190, unit),
        with(606, areaUnit),
        with(607, LangText(TextAmplitudeUnit)),
        with(608, LangText(TextAmplitudeUnit)),
        with(613, unit),
        with(614, unit),
        with(611, unit),
        with(612, unit),
        with(609, unit),
        with(610, unit),
    };
    for (int c = 0; c < 13; ++c)
        SetCellText(sheet, char('A' + c), 2, headers[c]);
    int row = 3;
    for (const DefectRecord& r : list)
        WriteDefectRow(sheet, row++, r, v, inch);
}

} // namespace defectsui
