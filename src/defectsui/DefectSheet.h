#pragma once

// The defect list as a spreadsheet: a title row, a header row and one row
// per defect, every cell a text.

#include <QString>

class DefectList;
struct DefectRecord;
struct ScanVolume;

namespace report {
class XlsxSheet;
}

namespace defectsui {

constexpr char SheetName[] = "Map Data";

// One cell by its column letter and 1-based row ("C", 3 -> "C3").
void SetCellText(report::XlsxSheet& sheet, char column, int row, const QString& text);
// The 13 cells of one defect in the given row.
void WriteDefectRow(report::XlsxSheet& sheet, int row, const DefectRecord& r, const ScanVolume& volume, bool inch);
// Title row, header row and the defects from row 3 in list order.
void WriteDefectSheet(report::XlsxSheet& sheet, const DefectList& list, const ScanVolume& volume, bool inch);

} // namespace defectsui
