#pragma once

#include <QString>

#include <vector>

struct DefectRecord;
struct ScanVolume;

// What the defect table shows of a record and how its rows sort.
namespace defectsui {

constexpr int ColumnCount = 13;

// "12.50" -> "12.5", "3.00" -> "3" (only when the text holds a point).
QString TrimZeros(QString text);
// Status text of 0, 1 and 2 (language texts 688, 39, 689); the next status.
QString StatusText(int status);
int NextStatus(int status);
// Column 0: the number, "*" behind an edited defect.
QString NumberText(const DefectRecord& r);
// The text of a column. Widths count from the volume's own origin.
QString CellText(const DefectRecord& r, int column, const ScanVolume& volume, bool inch);

// Rows in the order of a column: ascending or descending by its key, rows
// with equal keys keeping their present order.
void SortRows(std::vector<const DefectRecord*>& rows, int column, bool ascending);

} // namespace defectsui
