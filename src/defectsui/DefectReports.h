#pragma once

// The defect list's two reports, built into a report document: the one
// selected defect with its values and picture, and the whole map in strips
// followed by tables of ten defects; both end with the palette legend.

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

class CPrinter;
class DefectList;
struct DefectRecord;
struct ScanVolume;

namespace defectsui {

// What the reports show besides the defects.
struct DefectReportSource
{
    const DefectList* list = nullptr;
    const ScanVolume* volume = nullptr;
    bool inch = false;
    QString filePath;                    // the scan's full path
    // The legend: the view's palette as 0x00RRGGBB words, strongest first,
    // the amplitude mode and the palette's upper and lower limits, and the
    // depth range of the distance scale.
    std::vector<std::uint32_t> colours;
    bool dac = false;
    float upper = 0.0f, lower = 0.0f;
    float depthStart = 0.0f, depthEnd = 0.0f;
};

constexpr int DefectsPerTable = 10;

// "12.5/20.0 mm": start without its unit, "/", end with it, for the
// length (0), width (1) or depth (2) of a defect.
QString RangeText(const DefectRecord& r, int axis, const ScanVolume& volume, bool inch);

// Pages of PRINT ALL: the first with the signature block, one per strip,
// the tables of ten (one even for an empty list) and the legend.
int AllReportPageCount(int strips, int defects);

// The size of a strip on its page: 140 mm high, or less when that would be
// wider than the page (the strip keeps its proportions).
void StripSizeMm(const QImage& strip, float usableWidth, float* width, float* height);

// PRINT SEL: portrait, two pages.
void BuildSelectedReport(CPrinter& doc, const DefectReportSource& source, const DefectRecord& record,
                         const QImage& picture);
// PRINT ALL: landscape, the strips one a page, then the tables.
void BuildAllReport(CPrinter& doc, const DefectReportSource& source, const std::vector<QImage>& strips);

} // namespace defectsui
