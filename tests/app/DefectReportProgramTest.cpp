// The defect list's spreadsheet and reports in the whole program, from the
// list of a scan the program recorded from the simulated instrument: EXPORT
// and F12 write the sheet through the save dialog, PRINT ALL reaches a
// cups-pdf printer of a scheduler the test started on loopback (the program
// finds it through its environment), and PRINT ALL into a document writes a
// .docx that python-docx and LibreOffice read.

#include "PostProcProgram.h"

#include "support/PrivateCups.h"
#include "support/TestSupport.h"

#include "../report/PdfTools.h"

#include "common/CLDBReader.h"
#include "cscan/CScanViewGeometry.h"
#include "defects/DefectMapGeometry.h"
#include "defects/DefectRecord.h"
#include "defectsui/DefectReports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using testsupport::waitFor;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::At;
using programtest::DefectsDialog;
using programtest::FindColour;
using programtest::KeepShot;
using programtest::PageGeometry;
using programtest::ScanReflector;
using programtest::SettledScreen;
using programtest::TouchMenu;

constexpr QRgb UnselectedPen = 0xFF00FF;   // frames of the defects not selected, as a new user has them

// A script of the defect list's tests, run by the system's python3.
QString Python(const QString& script, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/tests/defectsui/") + script} + args);
    // The program under test goes on meanwhile: the test's events are served.
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 60s))
        return QStringLiteral("<timeout>");
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// A workbook as openpyxl reads it: its sheets' names and the first sheet's
// cells, each with its value and type.
struct Sheet
{
    QJsonObject json;
    QString error;

    explicit Sheet(const QString& path)
    {
        int exitCode = -1;
        const QString out = Python(QStringLiteral("sheet_cells.py"), {path}, &exitCode);
        if (exitCode == 0)
            json = QJsonDocument::fromJson(out.toUtf8()).object();
        else
            error = out;
    }
    QJsonArray Sheets() const { return json[QStringLiteral("sheets")].toArray(); }
    int Rows() const { return json[QStringLiteral("maxRow")].toInt(); }
    QJsonArray Cell(int row, int column) const
    {
        return json[QStringLiteral("rows")].toArray()[row - 1].toArray()[column].toArray();
    }
    // Row 1-based, column 'A'..'M'.
    QString Text(int row, char column) const { return Cell(row, column - 'A')[0].toString(); }
    double Number(int row, char column) const { return Text(row, column).trimmed().toDouble(); }
};

// A defect's row of the sheet and the box it names, in cells of the scan.
struct Row
{
    QString number, length, width, depth;   // "start/end mm" as the reports give ranges
    double lengthStart = 0, lengthEnd = 0;
    DefectRecord box;
};

class DefectReportProgram : public programtest::PostProcProgramTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(testsupport::LoadEnglish());
        s_scan = programtest::RecordedDefectScan();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PostProcProgramTest::SetUp());
        QString why;
        ASSERT_TRUE(cups.start(&why, true)) << why.toStdString();
        ASSERT_TRUE(cups.addPdfQueue(QStringLiteral("kelmora-pdf"), true, &why)) << why.toStdString();
        // The program finds the scheduler through its environment; no
        // choice of the user's own stands in the way.
        qputenv("CUPS_SERVER", cups.server().toUtf8());
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
        QFile::remove(testsupport::homeDir() + QStringLiteral("/.cups/lpoptions"));
    }

    void TearDown() override
    {
        qunsetenv("CUPS_SERVER");
        PostProcProgramTest::TearDown();
    }

    // A window over the list (a dialog or message), once it has the keys.
    unsigned long WaitForWindowOver(const DefectsDialog& d, const char* what)
    {
        unsigned long w = 0;
        EXPECT_TRUE(waitFor([&] {
            w = xtest::focusWindow(screen.x());
            return w != 0 && w != d.window && w != window;
        }, 20s)) << "no " << what << "; " << qPrintable(program->errors());
        return w;
    }

    bool ListHasTheKeys(const DefectsDialog& d, std::chrono::milliseconds limit = 20s)
    {
        return waitFor([&] { return xtest::focusWindow(screen.x()) == d.window; }, limit);
    }

    // The save dialog with its proposal, confirmed with F12: the file
    // written, the message that says so answered, the keys with the list.
    void SaveAs(const DefectsDialog& d, const QString& expected, bool message)
    {
        // The save dialog, titled "TARVEN Kelmora <File>", has the keys.
        const unsigned long dialog = programtest::WaitForFocus(screen.x(), [&](unsigned long w, const QString& title) {
            return w != d.window && w != window && title.startsWith(QStringLiteral("TARVEN Kelmora "));
        });
        ASSERT_NE(dialog, 0u) << "no save dialog; " << qPrintable(program->errors());
        xtest::fakeKey(screen.x(), "F12");
        const bool written = waitFor([&] { return QFileInfo(expected).isFile(); }, 20s);
        if (!written)
            KeepShot(xtest::grabScreen(screen.x()), "defect-report-save");
        ASSERT_TRUE(written) << "no " << qPrintable(expected) << "; " << qPrintable(program->errors());
        if (message) {
            const unsigned long box = programtest::WaitForFocusAwayFrom(screen.x(), {d.window, window, dialog});
            ASSERT_NE(box, 0u);
            KeepShot(xtest::grabScreen(screen.x()), "defect-report-exported");
            xtest::fakeKey(screen.x(), "Return");
        }
        ASSERT_TRUE(ListHasTheKeys(d)) << qPrintable(program->errors());
    }

    // The sheet as the list writes it: the title row, the headers in mm,
    // the defects from row 3 in list order, every cell a text; each
    // reflector inside the length of one of them.
    std::vector<Row> ExpectTheSheet(const QString& path)
    {
        SCOPED_TRACE(path.toStdString());
        const Sheet sheet(path);
        EXPECT_TRUE(sheet.error.isEmpty()) << sheet.error.toStdString();
        EXPECT_EQ(sheet.Sheets(), QJsonArray({QStringLiteral("Map Data")}));
        EXPECT_EQ(sheet.Text(1, 'A'), QStringLiteral("TARVEN Kelmora"));
        EXPECT_EQ(sheet.Text(1, 'B'), LangText(628));
        const struct { char column; int text; const char* unit; } headers[] = {
            {'A', 636, nullptr}, {'B', 687, nullptr}, {'C', 169, " (mm)"},  {'D', 190, " (mm)"},
            {'E', 606, " ( cm²)"}, {'F', 607, " (dB)"}, {'G', 608, " (dB)"},  {'H', 613, " (mm)"},
            {'I', 614, " (mm)"},   {'J', 611, " (mm)"}, {'K', 612, " (mm)"},  {'L', 609, " (mm)"},
            {'M', 610, " (mm)"},
        };
        for (const auto& h : headers)
            EXPECT_EQ(sheet.Text(2, h.column), LangText(h.text) + QString::fromUtf8(h.unit ? h.unit : ""))
                << h.column;
        const int n = sheet.Rows() - 2;
        EXPECT_EQ(n, int(programtest::DefectScanReflectors.size())) << "one defect for each reflector";
        for (int row = 1; row <= sheet.Rows(); ++row)
            for (int c = 0; c < 13; ++c) {
                const QJsonArray cell = sheet.Cell(row, c);
                if (row > 2 || !cell[0].isNull()) {
                    EXPECT_EQ(cell[1].toString(), QStringLiteral("s")) << "row " << row << " column " << c;
                }
            }
        const ScanVolume& v = loaded.volume;
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) {
            const int r = i + 3;
            // In list order.
            EXPECT_EQ(sheet.Text(r, 'A'), QString::number(i + 1));
            Row row;
            row.number = sheet.Text(r, 'A');
            auto range = [&](char from, char to) {
                return sheet.Text(r, from).trimmed() + u'/' + sheet.Text(r, to).trimmed() + QStringLiteral(" mm");
            };
            row.length = range('H', 'I');
            row.width = range('J', 'K');
            row.depth = range('L', 'M');
            row.lengthStart = sheet.Number(r, 'H');
            row.lengthEnd = sheet.Number(r, 'I');
            // The cells back from the one-decimal positions (the steps are
            // above a tenth of a millimetre).
            auto cell = [](double mm, double step) { return std::int16_t(std::lround(mm / step)); };
            row.box.number = i + 1;
            row.box.lengthStart = cell(row.lengthStart, v.stepX);
            row.box.lengthEnd = cell(row.lengthEnd, v.stepX);
            row.box.widthStart = cell(sheet.Number(r, 'J'), v.stepY);
            row.box.widthEnd = cell(sheet.Number(r, 'K'), v.stepY);
            row.box.depthStart = cell(sheet.Number(r, 'L') - v.originDepth, v.stepDepth);
            row.box.depthEnd = cell(sheet.Number(r, 'M') - v.originDepth, v.stepDepth);
            rows.push_back(row);
        }
        for (const ScanReflector& reflector : programtest::DefectScanReflectors) {
            const int centre = int(std::lround(reflector.x / v.stepX)), span = int(std::lround(10.0 / v.stepX));
            const double x = loaded.Strongest(centre - span, centre + span, 0, v.columns).row * double(v.stepX);
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                    [&](const Row& row) { return row.lengthStart <= x && x <= row.lengthEnd; }),
                      1)
                << "the reflector at " << reflector.x << " mm (its peak at " << x << " mm)";
        }
        return rows;
    }

    // The map's geometry as the list lays it out over this page: the
    // C-scan view's images (as wide as the view or the scan's rows, as
    // high as the view and its strip) in the map's client area.
    defects::MapGeometry MapOf(const PageGeometry& g, const DefectsDialog& d) const
    {
        const ScanVolume& v = loaded.volume;
        defects::MapGeometry m;
        m.rows = v.rows;
        m.columns = v.columns;
        m.depthCells = v.depthCells;
        m.stepX = v.stepX;
        m.stepY = v.stepY;
        m.stepDepth = v.stepDepth;
        m.extentX = v.extentX;
        m.extentY = v.extentY;
        m.extentDepth = v.extentDepth;
        m.originDepth = v.originDepth;
        m.SetImages(cscan::TopImageWidth(g.top.width(), v.rows, -1), g.top.height(), g.strip.height());
        m.LayOut(d.map.width(), d.map.height());
        return m;
    }

    testsupport::PrivateCups cups;
};

TEST_F(DefectReportProgram, TheListGoesToASheetToAPrinterAndIntoADocument)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    DefectsDialog d;
    ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, "defect-report-list"));

    // RECALCULATE: the reflectors framed.
    xtest::clickScreen(screen.x(), d.Recalculate().x(), d.Recalculate().y());
    ASSERT_TRUE(waitFor([&] { return FindColour(xtest::grabScreen(screen.x()), d.map, UnselectedPen).count > 0; }, 20s));
    SettledScreen(screen.x(), d.rect);
    // A touch on the "L Start" heading sorts the table (longest start
    // first: the two rows change places); the sheet keeps the list's order.
    {
        const QRect firstRow(d.table.left() + 2, d.table.top() + 20, d.table.width() - 4, 24);
        const QImage before = xtest::grabScreen(screen.x()).copy(firstRow);
        xtest::clickScreen(screen.x(), d.table.left() + 540, d.table.top() + 8);
        EXPECT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(firstRow) != before; }, 5s))
            << "the table did not sort";
        KeepShot(xtest::grabScreen(screen.x()), "defect-report-sorted");
    }

    // EXPORT proposes XLS00001.xlsx in the data folder; F12 on the list the
    // next name.
    const QString first = data + QStringLiteral("/XLS00001.xlsx");
    const QString second = data + QStringLiteral("/XLS00002.xlsx");
    xtest::clickScreen(screen.x(), d.Export().x(), d.Export().y());
    ASSERT_NO_FATAL_FAILURE(SaveAs(d, first, true));
    xtest::fakeKey(screen.x(), "F12");
    ASSERT_NO_FATAL_FAILURE(SaveAs(d, second, true));
    const std::vector<Row> rows = ExpectTheSheet(first);
    ASSERT_FALSE(rows.empty());
    {
        const std::vector<Row> again = ExpectTheSheet(second);
        ASSERT_EQ(again.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(again[i].length + again[i].width + again[i].depth, rows[i].length + rows[i].width + rows[i].depth);
    }

    // The strips the report cuts the map into, and so its pages.
    const defects::MapGeometry map = MapOf(g, d);
    const auto plan = map.PlanStrips(defects::TickStep(map.stepX, false));
    const int pages = defectsui::AllReportPageCount(plan.count, int(rows.size()));
    ASSERT_LE(pages, 10) << "a longer report asks first";

    // PRINT ALL on the printer (F1): the default queue of the scheduler,
    // the planned pages printed; on each what the program sent, its title
    // and page number, and after the signature block's page and the strips
    // the table with the defects' rows in list order.
    xtest::clickScreen(screen.x(), d.PrintAll().x(), d.PrintAll().y());
    ASSERT_NE(WaitForWindowOver(d, "choice of printer or document"), 0u);
    xtest::fakeKey(screen.x(), "F1");
    const QStringList printed = cups.waitForPdfs(1);
    ASSERT_EQ(printed.size(), 1) << qPrintable(program->errors()) << cups.errorLog().toStdString();
    ASSERT_TRUE(ListHasTheKeys(d)) << "a message after printing; " << qPrintable(program->errors());
    EXPECT_EQ(pdftools::info(printed.front()).pages, pages);
    const QString sent = cups.jobDocument(1);
    EXPECT_EQ(pdftools::info(sent).pages, pages);
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        const QString text = pdftools::pageText(sent, p).simplified();
        EXPECT_TRUE(text.contains(LangText(634))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 %2 %3 %4").arg(LangText(401)).arg(p).arg(LangText(402)).arg(pages)))
            << text.toStdString();
    }
    const QString table = pdftools::pageText(sent, 1 + plan.count + 1).simplified();
    EXPECT_TRUE(table.contains(LangText(626))) << table.toStdString();
    qsizetype at = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number.toStdString());
        const qsizetype found = table.indexOf(row.length, at);
        EXPECT_GE(found, at) << table.toStdString();
        EXPECT_TRUE(table.contains(row.width)) << table.toStdString();
        EXPECT_TRUE(table.contains(row.depth)) << table.toStdString();
        at = std::max(at, found);
    }

    // PRINT ALL into a document (F2), DOC00001.docx in the report folder.
    const QString document = data + QStringLiteral("/Reports/DOC00001.docx");
    xtest::clickScreen(screen.x(), d.PrintAll().x(), d.PrintAll().y());
    ASSERT_NE(WaitForWindowOver(d, "choice of printer or document"), 0u);
    xtest::fakeKey(screen.x(), "F2");
    ASSERT_NO_FATAL_FAILURE(SaveAs(d, document, false));
    // Written whole before the keys came back: nothing more than one job
    // reached the printer.
    EXPECT_EQ(cups.waitForPdfs(1, 1000).size(), 1);

    // The document's pictures: the strips and the legend. In the first
    // strip, every frame's lines where the map's geometry puts them for a
    // strip (the top view the whole image high, the first strip's columns),
    // in the pen of a defect not selected, but for the labels over them.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    int exitCode = -1;
    const QString count =
        Python(QStringLiteral("docx_pictures.py"), {document, work.filePath(QStringLiteral("pictures"))}, &exitCode);
    ASSERT_EQ(exitCode, 0) << count.toStdString();
    EXPECT_EQ(count.trimmed().toInt(), plan.count + 1);
    const QImage strip(work.filePath(QStringLiteral("pictures/picture-0.png")));
    ASSERT_FALSE(strip.isNull());
    KeepShot(strip, "defect-report-strip");
    defects::MapGeometry s = map;
    const int shift = map.imageHeight - map.topView.Height();
    s.topView.bottom = s.topView.top + std::max(1, map.imageHeight);
    s.sideView.top += shift;
    s.sideView.bottom += shift;
    s.scrollX = s.scrollY = 0;
    s.topView.right = s.sideView.right = s.topView.left + std::clamp(map.imageWidth, 1, plan.width);
    EXPECT_EQ(strip.height(), map.sideView.bottom + map.imageHeight - map.topView.bottom + 50) << "the picture's height";
    std::vector<QRect> labels;
    std::vector<defects::DefectShape> shapes;
    for (const Row& row : rows) {
        shapes.push_back(s.Shape(row.box));
        // The label squares, their numbers inside.
        labels.push_back(shapes.back().topSquare);
        labels.push_back(shapes.back().sideSquare);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].number.toStdString());
        int pen = 0, other = 0;
        std::vector<defects::MapLine> lines = shapes[i].topLines;
        lines.insert(lines.end(), shapes[i].sideLines.begin(), shapes[i].sideLines.end());
        EXPECT_GE(shapes[i].topLines.size(), 2u);
        for (const defects::MapLine& l : lines) {
            // A line leaves out its end pixel.
            const int steps = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
            for (int k = 0; k < steps; ++k) {
                const QPoint p(l.x1 + (l.x2 - l.x1) * k / steps, l.y1 + (l.y2 - l.y1) * k / steps);
                if (std::any_of(labels.begin(), labels.end(), [&](const QRect& r) { return r.contains(p); }))
                    continue;
                (At(strip, p) == UnselectedPen ? pen : other) += 1;
            }
        }
        EXPECT_GT(pen, 10);
        EXPECT_EQ(other, 0) << "pixels of the frame in another colour";
    }

    // LibreOffice opens the document: the last defect's row is in it.
    QString said;
    const QString converted = testsupport::ConvertWithLibreOffice(document, QStringLiteral("pdf"), work.path(), work.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(converted.isEmpty()) << said.toStdString();
    QString all;
    for (int p = 1; p <= pdftools::info(converted).pages; ++p)
        all += pdftools::pageText(converted, p);
    EXPECT_TRUE(all.simplified().contains(rows.back().length)) << all.toStdString();

    // CLOSE; the page closed (the defects not saved: Yes, leave them), BACK
    // to the main menu and F4: the program ends.
    ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));
    xtest::requestClose(screen.x(), page);
    ASSERT_NE(programtest::WaitForFocusAwayFrom(screen.x(), {page, window}), 0u) << "nothing asked";
    xtest::fakeKey(screen.x(), "Return");
    EXPECT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 10s));
    // The file page takes the keys once the page's thread has ended, which
    // may be after its window went: BACK is drawn enabled then.
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

} // namespace
