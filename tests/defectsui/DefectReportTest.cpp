// The defect list's reports and spreadsheet: the strip plan, the documents
// PRINT SEL and PRINT ALL build, the sheet as a spreadsheet reader sees it,
// and the dialog's buttons and F12 on a display.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectMapGeometry.h"
#include "defects/DefectRecord.h"
#include "defectsui/CDLG_DefectsView.h"
#include "defectsui/DefectReports.h"
#include "defectsui/DefectSheet.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "report/CPrinter.h"
#include "report/WordCallRecorder.h"
#include "report/XlsxSheet.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CFileDialogEx.h"
#include "ui/KeyboardLayouts.h"
#include "views/CCTL_DefectsView.h"

#include "../support/BoxCatcher.h"
#include "../support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

using testsupport::waitFor;

namespace {

// ------------------------------------------------------------------ helpers

DefectRecord defect(int number, int ls, int le, float area = 250.0f, int edited = 0, int status = 0)
{
    DefectRecord r;
    r.number = number;
    r.lengthStart = std::int16_t(ls);
    r.lengthEnd = std::int16_t(le);
    r.lengthExtent = std::int16_t(le - ls);
    r.widthStart = 1;
    r.widthEnd = 3;
    r.widthExtent = 2;
    r.depthStart = 2;
    r.depthEnd = 4;
    r.area = area;
    r.maxAmplitude = 12.5f;
    // Chosen to show the rounding: 6.24 appears as 6.2 with one decimal.
    r.meanAmplitude = 6.24f;
    r.edited = edited;
    // Status 1 is shown as text 39 and status 2 as text 689 in both the report and the sheet.
    r.status = std::int16_t(status);
    return r;
}

// Defect i covers cells i to i + 2. Number 2 alone is edited, and the status runs 1, 2, 0 and
// round again, so neighbouring rows differ in what the tests look at.
DefectList listOf(int n)
{
    DefectList list;
    for (int i = 1; i <= n; ++i)
        list.Append(std::make_unique<DefectRecord>(defect(i, i, i + 2, 250.0f, i == 2 ? 1 : 0, i % 3)));
    return list;
}

// With the default step the scan measures 400 x 0.5 = 200 by 25 by 15. The depth origin of 1.0 is
// added to depths: depth cell 2 lies at 2 x 0.5 + 1.0 = 2.0.
ScanVolume volumeOf(float step = 0.5f)
{
    ScanVolume v;
    v.rows = 400;
    v.columns = 50;
    v.depthCells = 30;
    v.stepX = v.stepY = v.stepDepth = step;
    v.extentX = v.rows * step;
    v.extentY = v.columns * step;
    v.extentDepth = v.depthCells * step;
    v.originDepth = 1.0f;
    return v;
}

// The document as the calls a word processor would get.
QStringList Calls(CPrinter& doc)
{
    WordCallRecorder recorder;
    QString error;
    // An EXPECT and not an ASSERT, since a function that returns a value cannot use the latter.
    // After a failure the calls recorded so far still come back.
    EXPECT_TRUE(doc.ExportToWord(recorder, &error)) << error.toStdString();
    return recorder.calls;
}

// The texts of every table cell: [table][row][column], tables counted from 0.
struct Tables
{
    // The key is table, row and column, each counted from 0. Cells without text have no entry.
    std::map<std::tuple<int, int, int>, QString> cells;
    int count = 0;
    std::vector<int> breaksBefore;   // page breaks before each table
    QString At(int table, int row, int column) const
    {
        // Looked up with find so that asking for an empty cell gives an empty string and adds
        // nothing to the map.
        const auto it = cells.find({table, row, column});
        return it == cells.end() ? QString() : it->second;
    }
};

// Rebuilds the tables by walking the calls in order and remembering the current table and cell.
// Text counts as cell text from the first SelectCell after AddTable until a page break or
// MoveToEnd; titles and paragraphs around the tables are passed over.
Tables TablesOf(const QStringList& calls)
{
    Tables t;
    int row = -1, column = -1, breaks = 0;
    bool inTable = false;
    for (const QString& c : calls) {
        if (c.startsWith(QLatin1String("AddTable "))) {
            ++t.count;
            // Breaks are counted from the start of the document, so a value of 3 puts the table on
            // the fourth page.
            t.breaksBefore.push_back(breaks);
            inTable = true;
            // The cell is forgotten with the old table; text before the new table's first
            // SelectCell would otherwise land in a stale position.
            row = column = -1;
        } else if (c == QLatin1String("InsertPageBreak")) {
            ++breaks;
            inTable = false;
        } else if (c.startsWith(QLatin1String("SelectCell ")) && inTable) {
            // The word processor counts cells from 1.
            const QStringList p = c.split(QLatin1Char(' '));
            // "SelectCell 2 3" becomes row 1, column 2.
            row = p[1].toInt() - 1;
            column = p[2].toInt() - 1;
        } else if (c.startsWith(QLatin1String("TypeText ")) && inTable && row >= 0) {
            // Appended, because one cell may be typed in several pieces. The 9 skips "TypeText "
            // with its space.
            t.cells[{t.count - 1, row, column}] += c.mid(9);
        } else if (c == QLatin1String("MoveToEnd")) {
            inTable = false;
        }
    }
    return t;
}

// The first sheet of a workbook as openpyxl reads it.
QJsonObject ReadSheet(const QString& path)
{
    // The script reads the workbook and prints it as JSON. If it fails, the expectations report it
    // and an empty object comes back, so the checks on the cells fail as well.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/tests/defectsui/sheet_cells.py"), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

QString Cell(const QJsonObject& sheet, int row, int column)
{
    // Rows count from 1 as in a spreadsheet, columns from 0. Each cell is a pair of value and
    // type, and this takes the value; an empty cell gives an empty string.
    return sheet[QStringLiteral("rows")].toArray()[row - 1].toArray()[column].toArray()[0].toString();
}

defects::MapGeometry geometry(int imageWidth, float extent, bool inch)
{
    defects::MapGeometry g;   // views 12 .. 562: 550 pixels wide
    g.inch = inch;
    g.extentX = extent;
    g.SetImages(imageWidth, 100, 60);
    return g;
}

} // namespace

// ----------------------------------------------------------------- strips

TEST(DefectStrips, PlanInBothUnitsNeverDividesByZero)
{
    struct Case
    {
        const char* what;
        int imageWidth;
        float extent;
        bool inch;
        float tick;
        int count;
        int width;
    };
    // The strips divide the whole width evenly. In the first case 1000 mm need two strips of at
    // most 550 mm, and 2000 pixels over two make 1000 each. In the third, 100000 pixels for 500 mm
    // are 200 a millimetre, so a 10 mm strip is 2000 pixels wide.
    const Case cases[] = {
        // 2 px/mm, minor ticks 20 px apart: 55 in two views, strips of 550 mm.
        {"mm, two strips", 2000, 1000.0f, false, 50.0f, 2, 1000},
        // Shorter than one strip: one strip over the whole scan (view wider than the image).
        {"mm, shorter than a strip", 300, 60.0f, false, 50.0f, 1, 550},
        // Minor ticks wider than two views: at least one tick, 50 strips of 10 mm.
        {"mm, ticks wider than the view", 100000, 500.0f, false, 50.0f, 50, 2000},
        {"in, shorter than a strip", 300, 2.0f, true, 2.0f, 1, 550},
        // Fewer than 26 ticks make m = 0: taken as 1, 25 strips of 10.16 mm.
        {"in, m would be 0", 100000, 10.0f, true, 2.0f, 25, 4000},
        {"mm, nothing", 0, 0.0f, false, 50.0f, 1, 1},
        {"in, nothing", 0, 0.0f, true, 1.0f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto g = geometry(c.imageWidth, c.extent, c.inch);
        const auto plan = g.PlanStrips(c.tick);
        EXPECT_EQ(plan.count, c.count);
        // One pixel of tolerance for rounding.
        EXPECT_NEAR(plan.width, c.width, 1);
        // The strips hold the whole scan.
        if (c.extent > 0) {
            // Each strip may lose up to a pixel to rounding, hence the count added on the left.
            // The width asked for is capped at 32767, the largest 16-bit value, so the
            // 100000-pixel scans need to reach no more than that here.
            EXPECT_GE(plan.count * plan.width + plan.count, std::min(g.totalWidth, 32767));
        }
    }
}

// ---------------------------------------------------------------- reports

TEST(DefectReports, PrintAllTablesOfTenAfterTheStrips)
{
    ASSERT_TRUE(testsupport::LoadEnglish());
    const ScanVolume v = volumeOf();
    const std::vector<QImage> strips(2, QImage(450, 300, QImage::Format_RGB32));
    struct Case { int defects; int tables; int pages; };
    // Pages are the signature page, two strips, the tables and the legend. An empty list still
    // gets one table: 1 + 2 + 1 + 1 = 5. Ten defects fill that table, the eleventh starts another,
    // and 25 need three: 1 + 2 + 3 + 1 = 7.
    for (const Case c : {Case{0, 1, 5}, Case{10, 1, 5}, Case{11, 2, 6}, Case{25, 3, 7}}) {
        SCOPED_TRACE(c.defects);
        const DefectList list = listOf(c.defects);
        defectsui::DefectReportSource source;
        // The source holds plain pointers, so the list and the volume have to live until the
        // report is built.
        source.list = &list;
        source.volume = &v;
        source.filePath = QStringLiteral("/scans/weld 7.sab");
        CPrinter doc;
        defectsui::BuildAllReport(doc, source, strips);
        EXPECT_EQ(defectsui::AllReportPageCount(2, c.defects), c.pages);
        const QStringList calls = Calls(doc);
        const Tables t = TablesOf(calls);
        ASSERT_EQ(t.count, c.tables);
        // Eleven rows are the title row and ten defects. The table keeps that size when fewer
        // defects are left to fill it.
        EXPECT_EQ(calls.filter(QStringLiteral("AddTable 11 10 [15 25 25 25 25 25 25 28 28 28]")).size(), c.tables);
        // The signature block's page, then two strips, each followed by a
        // new page, before the first table; each further table on a page
        // of its own.
        for (int k = 0; k < t.count; ++k)
            EXPECT_EQ(t.breaksBefore[std::size_t(k)], 3 + k);
        // The 450 x 300 pixels keep their 3 to 2 shape at 210 x 140.
        EXPECT_EQ(calls.filter(QStringLiteral("InsertPicture 210 140 450x300")).size(), 2);
        // The title row of every table; the defects in list order.
        for (int k = 0; k < t.count; ++k) {
            EXPECT_EQ(t.At(k, 0, 0), LangText(636));
            EXPECT_EQ(t.At(k, 0, 9), LangText(624));
        }
        if (c.defects == 0) {
            for (int row = 1; row <= 10; ++row)
                EXPECT_TRUE(t.At(0, row, 0).isEmpty()) << row;
        }
        for (int i = 0; i < c.defects; ++i) {
            // For the eleventh defect i is 10, which gives table 1 and row 1, just below the
            // repeated title row.
            const int table = i / 10, row = i % 10 + 1;
            EXPECT_EQ(t.At(table, row, 0), QString::number(i + 1) + (i == 1 ? QStringLiteral("*") : QString()));
        }
        if (c.defects == 11) {
            EXPECT_EQ(t.At(1, 1, 0), QStringLiteral("11"));
            EXPECT_TRUE(t.At(1, 2, 0).isEmpty());
        }
        if (c.defects >= 2) {
            // Defect 2: rows 2..4 of 0.5 mm, width 1..3, depth 2..4 from 1 mm.
            EXPECT_EQ(t.At(0, 1, 1), LangText(39));
            EXPECT_EQ(t.At(0, 2, 1), LangText(689));
            EXPECT_EQ(t.At(0, 2, 2), QStringLiteral("1.0 mm"));
            // The area of 250 is in square millimetres and is shown divided by 100.
            EXPECT_EQ(t.At(0, 2, 4), QString::fromUtf8("2.5 cm²"));
            EXPECT_EQ(t.At(0, 2, 5), QStringLiteral("12.5 dB"));
            EXPECT_EQ(t.At(0, 2, 7), QStringLiteral("1.0/2.0 mm"));
            EXPECT_EQ(t.At(0, 2, 8), QStringLiteral("0.5/1.5 mm"));
            // Depth cells 2 and 4 at 0.5 mm are 1.0 and 2.0, and the origin of 1.0 moves them to
            // 2.0 and 3.0. Length and width above have no such shift.
            EXPECT_EQ(t.At(0, 2, 9), QStringLiteral("2.0/3.0 mm"));
        }
        // The legend page closes the report; the signature and path lead it.
        EXPECT_TRUE(calls.contains(QStringLiteral("TypeText ") + LangText(359) + QStringLiteral("_____________________")));
        EXPECT_TRUE(calls.contains(QStringLiteral("TypeText /scans/weld 7.sab")));
        EXPECT_TRUE(calls.filter(QStringLiteral("InsertPicture 150 50.89")).size() == 1);
        // indexOf with an expression has to match the whole entry, which is why both patterns end
        // in ".*".
        EXPECT_TRUE(calls.indexOf(QRegularExpression(QStringLiteral("InsertPicture 150 50\\.89.*"))) >
                    calls.lastIndexOf(QRegularExpression(QStringLiteral("AddTable.*"))));
    }
}

TEST(DefectReports, PrintSelectedValuesInBothUnits)
{
    ASSERT_TRUE(testsupport::LoadEnglish());
    const ScanVolume v = volumeOf();
    DefectList list = listOf(3);
    DefectRecord& edited = *list.head()->next;   // number 2, edited
    // Small enough to vanish at the shown precision: in square centimetres it prints as 0, while
    // in square inches it is raised to the smallest step, 0.001.
    edited.area = 0.0002f;
    defectsui::DefectReportSource source;
    source.list = &list;
    source.volume = &v;
    const QImage picture(800, 400, QImage::Format_RGB32);
    // The unit switch does not convert lengths. The scan's step is taken to be in the unit shown,
    // so two cells of 0.5 are 1.0 mm in one pass and 1.0 in in the other.
    for (bool inch : {false, true}) {
        SCOPED_TRACE(inch);
        source.inch = inch;
        CPrinter doc;
        defectsui::BuildSelectedReport(doc, source, edited, picture);
        const QStringList calls = Calls(doc);
        const Tables t = TablesOf(calls);
        ASSERT_EQ(t.count, 1);
        EXPECT_EQ(calls.filter(QStringLiteral("AddTable 1 2 [80 80] [40]")).size(), 1);
        const QString left = t.At(0, 0, 0);
        // The 3 is the number of defects in the whole list, though the report is about one of
        // them.
        EXPECT_TRUE(left.contains(LangText(623) + QStringLiteral(" 3"))) << left.toStdString();
        EXPECT_TRUE(left.contains(LangText(635) + QStringLiteral(" = 2*"))) << left.toStdString();
        EXPECT_TRUE(left.contains(LangText(687) + QStringLiteral(": ") + LangText(689))) << left.toStdString();
        if (inch) {
            EXPECT_TRUE(left.contains(LangText(606) + QString::fromUtf8(" = 0.001 in²"))) << left.toStdString();
            EXPECT_TRUE(left.contains(LangText(169) + QStringLiteral(" =  1.0 in"))) << left.toStdString();
            // Width cell 1 times the step of 0.5; positions in inches carry two decimals.
            EXPECT_TRUE(t.At(0, 0, 1).contains(LangText(611) + QStringLiteral(" = 0.50 in")));
        } else {
            EXPECT_TRUE(left.contains(LangText(606) + QString::fromUtf8(" = 0 cm²"))) << left.toStdString();
            EXPECT_TRUE(t.At(0, 0, 1).contains(LangText(609) + QStringLiteral(" = 2.0 mm")));
        }
        EXPECT_EQ(calls.filter(QStringLiteral("InsertPicture 150 75 800x400")).size(), 1);
        // The picture page, then the legend page.
        EXPECT_EQ(calls.filter(QStringLiteral("InsertPageBreak")).size(), 1);
    }
}

// ------------------------------------------------------------------ sheet

TEST(DefectSheet, CellsAsASpreadsheetReaderSeesThem)
{
    ASSERT_TRUE(testsupport::LoadEnglish());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScanVolume v = volumeOf();
    DefectList list;
    // List order, whatever the table's sort: 3, 1, 2.
    list.Append(std::make_unique<DefectRecord>(defect(3, 10, 30, 0.0004f, 1, 2)));
    list.Append(std::make_unique<DefectRecord>(defect(1, 0, 4, 250.0f)));
    list.Append(std::make_unique<DefectRecord>(defect(2, 4, 8, 300.0f, 0, 1)));
    for (bool inch : {false, true}) {
        SCOPED_TRACE(inch);
        report::XlsxSheet sheet(QString::fromLatin1(defectsui::SheetName));
        defectsui::WriteDefectSheet(sheet, list, v, inch);
        const QString path = dir.filePath(inch ? QStringLiteral("in.xlsx") : QStringLiteral("mm.xlsx"));
        QString error;
        ASSERT_TRUE(sheet.Save(path, &error)) << error.toStdString();
        const QJsonObject read = ReadSheet(path);
        EXPECT_EQ(read[QStringLiteral("sheets")].toArray(), QJsonArray({QStringLiteral("Map Data")}));
        // The title row, the header row and three defects.
        EXPECT_EQ(read[QStringLiteral("maxRow")].toInt(), 5);
        EXPECT_EQ(read[QStringLiteral("maxColumn")].toInt(), 13);
        // Every cell a string.
        for (const auto row : read[QStringLiteral("rows")].toArray())
            for (const auto cell : row.toArray())
                if (!cell.toArray()[0].isNull()) {
                    // Numbers are written as text too, so a reader gets them exactly as formatted,
                    // trailing space included.
                    EXPECT_EQ(cell.toArray()[1].toString(), QStringLiteral("s"));
                }
        EXPECT_EQ(Cell(read, 1, 0), QStringLiteral("TARVEN Kelmora"));
        EXPECT_EQ(Cell(read, 1, 1), LangText(628));
        const QString unit = inch ? QStringLiteral("in") : QStringLiteral("mm");
        EXPECT_EQ(Cell(read, 2, 0), LangText(636));
        EXPECT_EQ(Cell(read, 2, 2), LangText(169) + QStringLiteral(" (") + unit + QStringLiteral(")"));
        EXPECT_EQ(Cell(read, 2, 4), LangText(606) + (inch ? QString::fromUtf8(" ( in²)") : QString::fromUtf8(" ( cm²)")));
        EXPECT_EQ(Cell(read, 2, 5), LangText(607) + QStringLiteral(" (dB)"));
        EXPECT_EQ(Cell(read, 2, 12), LangText(610) + QStringLiteral(" (") + unit + QStringLiteral(")"));
        EXPECT_EQ(Cell(read, 3, 0), QStringLiteral("3"));   // no "*" for the edited one
        EXPECT_EQ(Cell(read, 4, 0), QStringLiteral("1"));
        EXPECT_EQ(Cell(read, 5, 0), QStringLiteral("2"));
        EXPECT_EQ(Cell(read, 3, 1), LangText(689));
        EXPECT_EQ(Cell(read, 5, 1), LangText(39));
        if (inch) {
            // Cells 10 to 30 are 20 cells of 0.5. The blank after the number belongs to the cell's
            // text and has to be matched.
            EXPECT_EQ(Cell(read, 3, 2), QStringLiteral("10.00 "));   // lengths with two decimals
            // An area of 0.0004 is raised to 0.001 in inches and becomes 0 in the metric sheet
            // below.
            EXPECT_EQ(Cell(read, 3, 4), QStringLiteral("0.001"));
            EXPECT_EQ(Cell(read, 4, 4), QStringLiteral("250"));
            EXPECT_EQ(Cell(read, 3, 11), QStringLiteral("2.00 "));
        } else {
            EXPECT_EQ(Cell(read, 3, 2), QStringLiteral("10.0 "));
            EXPECT_EQ(Cell(read, 3, 4), QStringLiteral("0"));
            EXPECT_EQ(Cell(read, 4, 4), QStringLiteral("2.5"));
            // 300 divided by 100, with no decimals when the result is whole; 250 gives 2.5.
            EXPECT_EQ(Cell(read, 5, 4), QStringLiteral("3"));
            EXPECT_EQ(Cell(read, 3, 7), QStringLiteral("5.0 "));
            EXPECT_EQ(Cell(read, 3, 8), QStringLiteral("15.0 "));
            EXPECT_EQ(Cell(read, 3, 9), QStringLiteral("0.5 "));
        }
        EXPECT_EQ(Cell(read, 3, 5), QStringLiteral("12.5 "));
        EXPECT_EQ(Cell(read, 3, 6), QStringLiteral("6.2 "));
    }

    // An empty list: the title and the header row only.
    report::XlsxSheet empty(QString::fromLatin1(defectsui::SheetName));
    defectsui::WriteDefectSheet(empty, DefectList(), v, false);
    ASSERT_TRUE(empty.Save(dir.filePath(QStringLiteral("empty.xlsx"))));
    EXPECT_EQ(ReadSheet(dir.filePath(QStringLiteral("empty.xlsx")))[QStringLiteral("maxRow")].toInt(), 2);

    // LibreOffice opens it too.
    QString said;
    // Uses the metric workbook that the first pass of the loop left in the folder.
    const QString converted =
        testsupport::ConvertWithLibreOffice(dir.filePath(QStringLiteral("mm.xlsx")), QStringLiteral("csv"),
                                            dir.filePath(QStringLiteral("csv")), dir.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(converted.isEmpty()) << said.toStdString();
    QFile csv(converted);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << said.toStdString();
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TARVEN Kelmora,") + LangText(628)));
    // The third line is the first defect in list order, number 3, and its length still has the
    // trailing blank before the comma.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("3,") + LangText(689) + QStringLiteral(",10.0 ,"))) << lines[2].toStdString();
}

TEST(DefectSheet, CellNamesAndAFailedSaveKeepsTheOldFile)
{
    int row = -1, column = -1;
    EXPECT_TRUE(report::XlsxSheet::ParseCellName(QStringLiteral("C3"), &row, &column));
    // Cell names count from 1 and the results from 0: C3 is row 2, column 2. After Z comes AA,
    // which is column 26.
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
    EXPECT_TRUE(report::XlsxSheet::ParseCellName(QStringLiteral("AA10"), &row, &column));
    EXPECT_EQ(column, 26);
    // The refused names are an empty one, a column or a row alone, row zero, the parts swapped, a
    // sign, and a column or row beyond the sheet.
    for (const char* bad : {"", "C", "3", "C0", "3C", "C-1", "ZZZZ1", "A99999999"})
        EXPECT_FALSE(report::XlsxSheet::ParseCellName(QString::fromLatin1(bad), &row, &column)) << bad;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("XLS00001.xlsx"));
    {
        // The inner block closes the file, so its content is on disk before the save tries to
        // replace it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("yesterday's sheet");
    }
    report::XlsxSheet sheet(QStringLiteral("Map Data"));
    sheet.SetCell(QStringLiteral("A1"), QStringLiteral("x"));
    {
        // The limit applies to this block alone; it has to be gone before the old file is read
        // back.
        testsupport::ScopedFileSizeLimit limit(100);
        QString error;
        EXPECT_FALSE(sheet.Save(path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("yesterday's sheet"));
    // Hidden files are included so that a half-written temporary file beside the old sheet would
    // be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
