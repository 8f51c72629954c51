/*
 * Holds a sheet's texts in memory as rows of optional UTF-8 strings and turns them into .xlsx
 * bytes through libxlsxwriter. Cell names are parsed into 0-based positions, and both ways of
 * setting a cell end in the UTF-8 Set, which grows the rows on demand. ToBytes has the library
 * write a temporary file and reads it back; Save passes those bytes to the atomic write.
 */
#include "report/XlsxSheet.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>

namespace report {

namespace {

// The limits of an .xlsx sheet.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;

} // namespace

XlsxSheet::XlsxSheet(QString name)
    : m_name(std::move(name))
{
}

// Reads the letters as a base-26 number with A as 1 and Z as 26, then the digits as a 1-based row.
// "AA10" gives 1 * 26 + 1 = 27 and 10, so column 26 and row 9. The outputs may be null and are
// left untouched on failure.
bool XlsxSheet::ParseCellName(const QString& cellName, int* row, int* column)
{
    int i = 0;
    long long c = 0;
    while (i < cellName.size() && cellName[i].isLetter() && cellName[i].unicode() < 128) {
        c = c * 26 + (cellName[i].toUpper().unicode() - u'A' + 1);
        // Checked at each letter, so a long name cannot overflow c. "XFD" gives exactly 16384 and
        // is the last column accepted.
        if (c > MaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == cellName.size())
        return false;
    long long r = 0;
    for (; i < cellName.size(); ++i) {
        const QChar ch = cellName[i];
        if (ch < u'0' || ch > u'9')
            return false;
        r = r * 10 + (ch.unicode() - u'0');
        if (r > MaxRows)
            return false;
    }
    // Row 0 passes the digit loop, but "A0" is no cell.
    if (r < 1)
        return false;
    if (row)
        *row = int(r - 1);
    if (column)
        *column = int(c - 1);
    return true;
}

bool XlsxSheet::SetCell(const QString& cellName, const QString& text)
{
    int row = 0, column = 0;
    if (!ParseCellName(cellName, &row, &column))
        return false;
    Set(row, column, text);
    return true;
}

void XlsxSheet::Set(int row, int column, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    Set(row, column, std::string(utf8.constData(), std::size_t(utf8.size())));
}

void XlsxSheet::Set(int row, int column, std::string text)
{
    // A position outside the sheet is ignored without a report.
    if (row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns)
        return;
    // Rows skipped over stay empty but count in RowCount.
    if (std::size_t(row) >= m_rows.size())
        m_rows.resize(std::size_t(row) + 1);
    auto& cells = m_rows[std::size_t(row)];
    if (std::size_t(column) >= cells.size()) {
        // Rows tend to be as wide as the widest so far: room for that at once.
        m_columns = std::max(m_columns, column + 1);
        // Only capacity follows the widest row; the size ends at the last column set, so short
        // rows stay short.
        cells.reserve(std::size_t(m_columns));
        cells.resize(std::size_t(column) + 1);
    }
    cells[std::size_t(column)] = std::move(text);
}

QString XlsxSheet::Text(int row, int column) const
{
    if (row < 0 || std::size_t(row) >= m_rows.size())
        return {};
    const auto& cells = m_rows[std::size_t(row)];
    if (column < 0 || std::size_t(column) >= cells.size() || !cells[std::size_t(column)])
        return {};
    const std::string& text = *cells[std::size_t(column)];
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool XlsxSheet::ToBytes(QByteArray* bytes, QString* error) const
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The library writes a file and keeps its parts in temporary files:
    // both go to a folder of our own that nobody else can enter.
    QTemporaryDir work;
    if (!work.isValid())
        return fail(work.errorString());
    const QByteArray file = QFile::encodeName(work.filePath(QStringLiteral("sheet.xlsx")));
    // options.tmpdir points into this array, so it must outlive the workbook.
    QByteArray tmp = QFile::encodeName(work.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = tmp.data();
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    if (!book)
        return fail(QStringLiteral("the spreadsheet could not be started"));
    const QByteArray sheetName = m_name.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.constData());
    // Without a sheet the loop is skipped, yet control still reaches the close that frees the
    // workbook.
    lxw_error result = sheet ? LXW_NO_ERROR : LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
    for (std::size_t r = 0; sheet && result == LXW_NO_ERROR && r < m_rows.size(); ++r) {
        const auto& cells = m_rows[r];
        for (std::size_t c = 0; result == LXW_NO_ERROR && c < cells.size(); ++c)
            if (cells[c])
                result = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cells[c]->c_str(), nullptr);
    }
    // Closing writes the file and frees the workbook in every case.
    const lxw_error closed = workbook_close(book);
    // An earlier write error takes precedence over the result of closing.
    if (result == LXW_NO_ERROR)
        result = closed;
    if (result != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(result)));
    // Declared after work, so the file is closed before the folder is removed.
    QFile written(QFile::decodeName(file));
    if (!written.open(QIODevice::ReadOnly))
        return fail(written.errorString());
    // readAll reports no error itself; a short read shows only in the size.
    QByteArray content = written.readAll();
    // A workbook is a zip package.
    if (content.size() != written.size() || !content.startsWith("PK"))
        return fail(QStringLiteral("the spreadsheet was not written completely"));
    *bytes = std::move(content);
    return true;
}

bool XlsxSheet::Save(const QString& path, QString* error) const
{
    QByteArray bytes;
    if (!ToBytes(&bytes, error))
        return false;
    return platform::WriteFileAtomically(path, bytes, error);
}

} // namespace report
