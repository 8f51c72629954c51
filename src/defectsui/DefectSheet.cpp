#include "defectsui/DefectSheet.h"

#include "common/CLDBReader.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/DefectListText.h"
#include "report/XlsxSheet.h"
#include "setup/FixedFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace defectsui {

namespace {

constexpr int TextMillimetres = 17;
constexpr int TextAmplitudeUnit = 21;
constexpr int TextInches = 22;
constexpr int TextCaption = 628;

// printf's "%<width>.<decimals>f" from the program's own formatter: the C
// locale's point whatever the user's locale, padded with blanks on the left,
// with the blank after it when asked. Straight into the cell's UTF-8 text:
// a sheet holds some 130000 of these.
template <typename T>
std::string fixed(T value, int width, int decimals, bool blank)
{
    std::array<char, setup::FixedTextCapacity> digits;
    const std::size_t n = setup::FormatFixedTo(value, decimals, digits.data());
    std::string text;
    if (n < std::size_t(width))
        text.assign(std::size_t(width) - n, ' ');
    text.append(digits.data(), n);
    if (blank)
        text.push_back(' ');
    return text;
}

// Trailing "0"s and then a trailing "." dropped from a text with a point.
std::string trimZeros(std::string text)
{
    if (text.find('.') == std::string::npos)
        return text;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The status texts of a sheet (0 open, 1, 2), made once for all its rows.
struct StatusTexts
{
    std::array<std::string, 3> texts{utf8(StatusText(0)), utf8(StatusText(1)), utf8(StatusText(2))};
    const std::string& Of(int status) const { return texts[std::size_t(status == 1 || status == 2 ? status : 0)]; }
};

void writeRow(report::XlsxSheet& sheet, int row, const DefectRecord& r, const ScanVolume& v, bool inch,
              const StatusTexts& status)
{
    if (row < 1)
        return;
    // "%4.2f " in inch, "%3.1f " in mm.
    auto pos = [inch](double value) { return fixed(value, inch ? 4 : 3, inch ? 2 : 1, true); };
    std::array<char, 16> number{};
    const auto end = std::to_chars(number.data(), number.data() + number.size(), r.number).ptr;
    std::string cells[13] = {
        std::string(number.data(), end),
        status.Of(r.status),
        pos(r.lengthExtent * double(v.stepX)),
        pos(r.widthExtent * double(v.stepY)),
        // "%4.3f" or "%3.2f", trimmed.
        inch ? trimZeros(fixed(std::max(r.area, 0.001f), 4, 3, false))
             : trimZeros(fixed(double(r.area) / 100.0, 3, 2, false)),
        fixed(r.maxAmplitude, 3, 1, true),
        fixed(r.meanAmplitude, 3, 1, true),
        pos(r.lengthStart * double(v.stepX)),
        pos(r.lengthEnd * double(v.stepX)),
        pos(r.widthStart * double(v.stepY)),
        pos(r.widthEnd * double(v.stepY)),
        // Depths from the volume's own origin, as the list shows them.
        pos(r.depthStart * double(v.stepDepth) + v.originDepth),
        pos(r.depthEnd * double(v.stepDepth) + v.originDepth),
    };
    for (int c = 0; c < 13; ++c)
        sheet.Set(row - 1, c, std::move(cells[c]));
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
    writeRow(sheet, row, r, v, inch, StatusTexts());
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
    const StatusTexts status;
    int row = 3;
    for (const DefectRecord& r : list)
        writeRow(sheet, row++, r, v, inch, status);
}

} // namespace defectsui
