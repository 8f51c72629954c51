/*
 * Turns the fields of a defect record into table texts and sorts rows by the numbers behind them.
 * CellText scales cell indices with the volume's steps and adds the unit, while SortRows compares
 * the stored fields through key, without steps or units. The two switches number the columns alike
 * and must be changed together. No state is kept between calls.
 */
#include "defectsui/DefectListText.h"

#include "common/CLDBReader.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace defectsui {

namespace {

constexpr int TextMillimetres = 17;
constexpr int TextInches = 22;
constexpr int TextAmplitudeUnit = 21;

// The sort value is the stored one, so rows that show the same rounded text can still differ here.
// An unknown column gives 0 for each row, which leaves the order as it was.
double key(const DefectRecord& r, int column)
{
    switch (column) {
    case 0: return r.number;
    case 1: return r.status;
    case 2: return r.lengthExtent;
    case 3: return r.widthExtent;
    case 4: return r.area;
    case 5: return r.maxAmplitude;
    case 6: return r.meanAmplitude;
    case 7: return r.lengthStart;
    case 8: return r.lengthEnd;
    case 9: return r.widthStart;
    case 10: return r.widthEnd;
    case 11: return r.depthStart;
    case 12: return r.depthEnd;
    default: return 0.0;
    }
}

// The format brings the blank between the number and its unit.
QString number(const char* format, double value, int unitText)
{
    return QString::asprintf(format, value) + LangText(unitText);
}

} // namespace

QString TrimZeros(QString text)
{
    // Without this test a whole number would lose digits: "100" would become "1".
    if (!text.contains(QLatin1Char('.')))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString StatusText(int status)
{
    switch (status) {
    case 1: return LangText(39);
    case 2: return LangText(689);
    default: return LangText(688);
    }
}

int NextStatus(int status)
{
    // Goes round 0, 1, 2, 0; a value outside these also returns to 0.
    return status == 0 ? 1 : status == 1 ? 2 : 0;
}

QString NumberText(const DefectRecord& r)
{
    return QString::number(r.number) + (r.edited == 1 ? QStringLiteral("*") : QString());
}

QString CellText(const DefectRecord& r, int column, const ScanVolume& v, bool inch)
{
    const int unit = inch ? TextInches : TextMillimetres;
    // In inches the length columns (2, 7, 8) show one decimal, widths and depths two. In
    // millimetres both formats are the same.
    const char* length = inch ? "%4.1f " : "%3.1f ";
    const char* other = inch ? "%4.2f " : "%3.1f ";
    switch (column) {
    case 0: return NumberText(r);
    case 1: return StatusText(r.status);
    case 2: return number(length, r.lengthExtent * double(v.stepX), unit);
    case 3: return number(other, r.widthExtent * double(v.stepY), unit);
    case 4:
        if (inch)
            return TrimZeros(QString::asprintf("%4.3f", std::max(double(r.area), 0.001))) + QString::fromUtf8(" in²");
        // The stored area is divided by 100 for cm²: 250 gives "2.50", trimmed to "2.5". The inch
        // branch takes the area undivided and shows at least 0.001.
        return TrimZeros(QString::asprintf("%3.2f", double(r.area) / 100.0)) + QString::fromUtf8(" cm²");
    case 5: return number("%3.1f ", r.maxAmplitude, TextAmplitudeUnit);
    case 6: return number("%3.1f ", r.meanAmplitude, TextAmplitudeUnit);
    case 7: return number(length, r.lengthStart * double(v.stepX), unit);
    case 8: return number(length, r.lengthEnd * double(v.stepX), unit);
    case 9: return number(other, r.widthStart * double(v.stepY), unit);
    case 10: return number(other, r.widthEnd * double(v.stepY), unit);
    // Depths alone add an origin: index 10 with step 0.5 and origin 2 shows 7.0.
    case 11: return number(other, r.depthStart * double(v.stepDepth) + v.originDepth, unit);
    case 12: return number(other, r.depthEnd * double(v.stepDepth) + v.originDepth, unit);
    default: return {};
    }
}

void SortRows(std::vector<const DefectRecord*>& rows, int column, bool ascending)
{
    std::stable_sort(rows.begin(), rows.end(), [column, ascending](const DefectRecord* a, const DefectRecord* b) {
        // A value that is not a number sorts as the smallest, so the order stays strict.
        auto k = [column](const DefectRecord* r) {
            const double v = key(*r, column);
            return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
        };
        const double ka = k(a), kb = k(b);
        // Descending swaps the operands instead of negating the result: equal keys still compare
        // as not less, so the order stays strict and ties keep their places both ways.
        return ascending ? ka < kb : kb < ka;
    });
}

} // namespace defectsui
