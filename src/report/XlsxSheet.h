#pragma once

// A spreadsheet of one sheet whose cells all hold text, saved as an .xlsx
// workbook. Cells are named as in a spreadsheet ("A1", "C3", "AA10").

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace report {

class XlsxSheet
{
public:
    explicit XlsxSheet(QString name);

    const QString& Name() const { return m_name; }
    // Sets a cell by its name; false (nothing set) for a name that is no cell.
    bool SetCell(const QString& cellName, const QString& text);
    // Sets a cell by its 0-based row and column.
    void Set(int row, int column, const QString& text);
    // The same with the text already in UTF-8, as the workbook keeps it.
    void Set(int row, int column, std::string text);
    // The text of a cell, empty when it was never set.
    QString Text(int row, int column) const;
    int RowCount() const { return int(m_rows.size()); }

    // The cell name's 0-based row and column; false for anything else.
    static bool ParseCellName(const QString& cellName, int* row, int* column);

    // The workbook as bytes. False, with the reason in *error, when the
    // spreadsheet library could not write it.
    bool ToBytes(QByteArray* bytes, QString* error = nullptr) const;
    // Writes the workbook to path through the atomic save: the file there
    // is replaced only by a complete workbook and kept on any failure.
    bool Save(const QString& path, QString* error = nullptr) const;

private:
    QString m_name;
    // The cells' texts in UTF-8; none for a cell never set.
    std::vector<std::vector<std::optional<std::string>>> m_rows;
    int m_columns = 0;
};

} // namespace report
