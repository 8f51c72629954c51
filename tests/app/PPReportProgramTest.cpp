// The post-processing page's gate region editor and its report in the whole
// program, on a scan the program itself recorded from the simulated
// instrument through the main menu: Edit -> ROI moved by the front-panel
// keys re-evaluates the scan in the new depth range; File -> Print sends the
// report to the default queue of a CUPS scheduler the test starts on
// loopback; File -> Print To Word writes the document that python-docx reads
// and LibreOffice lays out.

#include "DocxFacts.h"
#include "PostProcProgram.h"

#include "support/PrivateCups.h"
#include "support/TestSupport.h"

#include "common/CLDBReader.h"
#include "measure/CBaseMeasure.h"
#include "postproc/PPRules.h"
#include "report/PdfTools.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "ui/CDialogNC.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;
using testsupport::waitFor;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::FindColour;
using programtest::KeepShot;
using programtest::PageGeometry;
using programtest::ScanReflector;
using programtest::SettledScreen;
using programtest::Spot;
using programtest::TouchMenu;
using programtest::ViewColour;

// One reflector half-way along the scan, inside gate A of the starter setup.
const ScanReflector Reflector{43.61, 33.0, 50.0};

// The File menu as the page shows it: Open, SAVE, a separator, PRINT,
// DOCUMENT, a separator, EXIT; PRINT and DOCUMENT open Graphics and Report.
// The Edit menu's six items end with ROI.
constexpr int FilePrint = 2;        // items above it; one separator
constexpr int FilePrintToWord = 3;
constexpr int EditRoi = 5;

class PPReportProgram : public programtest::PostProcProgramTest
{
protected:
    static void SetUpTestSuite()
    {
        testsupport::LoadEnglish();
        s_scan = programtest::RecordedScan(QStringLiteral("recorded-ppreport"), {Reflector});
    }

    // The program up to the page with the recorded scan drawn, and the
    // reflector touched in the top view: the cursor on its row and shot.
    void OpenPageAndTouchReflector()
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        page = OpenFromFilePage("SXY00001.sxy", 0);
        ASSERT_NE(page, 0u) << qPrintable(program->errors());
        g = std::make_unique<PageGeometry>(xtest::windowRect(screen.x(), page));
        ASSERT_TRUE(WaitForDrawnPage(*g)) << qPrintable(program->errors());
        menu = std::make_unique<TouchMenu>(screen.x(), g->window);
        opened = SettledScreen(screen.x(), g->window);
        reflectorInTop = FindColour(opened, g->top, ViewColour(peak.index));
        ASSERT_GT(reflectorInTop.count, 0);
        xtest::clickScreen(screen.x(), int(reflectorInTop.centre.x()), int(reflectorInTop.centre.y()));
        // The B-scan follows the cursor to the reflector's probe position:
        // its echo in the palette's orange-red in the lower half of its
        // 0 - 40 mm (the shots' lines are pink, the read-out pure red);
        // touched, its shot is selected and the A-scan shows it (the ray
        // under the cursor may already be that shot: the A-scan is then
        // the same, but no longer the empty one of the page as it opened).
        QPointF echo;
        ASSERT_TRUE(waitFor([&] {
            const QImage shot = xtest::grabScreen(screen.x());
            double x = 0, y = 0;
            int n = 0;
            for (int j = g->bscan.center().y(); j <= g->bscan.bottom(); ++j)
                for (int i = g->bscan.left(); i <= g->bscan.right(); ++i) {
                    const QRgb p = shot.pixel(i, j);
                    if (qRed(p) > 200 && qGreen(p) >= 40 && qGreen(p) < 120 && qBlue(p) < 30) {
                        x += i;
                        y += j;
                        ++n;
                    }
                }
            echo = n > 0 ? QPointF(x / n, y / n) : QPointF();
            return n > 0;
        }, 20s)) << "no echo in the B-scan after the touch";
        xtest::clickScreen(screen.x(), int(std::lround(echo.x())), int(std::lround(echo.y())));
        ASSERT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(g->ascan) != opened.copy(g->ascan); }, 10s))
            << "the A-scan does not show the touched shot";
        KeepShot(SettledScreen(screen.x(), g->window), "ppreport-cursor");
    }

    // A window other than the page took the keyboard, of about that width.
    unsigned long WaitForWindowOver(int minWidth, int maxWidth, std::chrono::milliseconds limit = 10s)
    {
        unsigned long w = 0;
        waitFor([&] {
            w = xtest::focusWindow(screen.x());
            const int width = w ? xtest::windowRect(screen.x(), w).width() : 0;
            return w != 0 && w != page && w != window && width >= minWidth && width <= maxWidth;
        }, limit);
        const int width = w ? xtest::windowRect(screen.x(), w).width() : 0;
        return w != 0 && w != page && w != window && width >= minWidth && width <= maxWidth ? w : 0;
    }
    bool WaitForPageKeys(std::chrono::milliseconds limit = 30s)
    {
        const bool keys = waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, limit);
        if (!keys)
            KeepShot(xtest::grabScreen(screen.x()), "ppreport-no-page-keys");
        return keys;
    }

    // Edit -> ROI by touch: the editor (465 x 240) has the keyboard.
    unsigned long OpenRoi()
    {
        const QRect edit = menu->OpenBarItem(2);
        EXPECT_FALSE(edit.isEmpty()) << "no Edit menu";
        if (edit.isEmpty())
            return 0;
        menu->TouchItem(edit, EditRoi);
        const unsigned long dialog = WaitForWindowOver(440, 500);
        if (!dialog)
            KeepShot(xtest::grabScreen(screen.x()), "ppreport-no-roi");
        // Its controls take keys once it is drawn.
        if (dialog)
            SettledScreen(screen.x(), xtest::windowRect(screen.x(), dialog));
        return dialog;
    }
    void Keys(const char* key, int times)
    {
        // They go to the window with the keyboard, in order.
        for (int i = 0; i < times; ++i)
            xtest::fakeKey(screen.x(), key);
    }

    // File -> menu item -> the sub-menu's item (0 Graphics, 1 Report).
    void FileCommand(int item, int subItem)
    {
        const QRect file = menu->OpenBarItem(0);
        ASSERT_FALSE(file.isEmpty()) << "no File menu";
        const QRect sub = menu->TouchItem(file, item, 1);
        ASSERT_FALSE(sub.isEmpty()) << "no sub-menu";
        menu->TouchItem(sub, subItem);
    }

    // Gate A and the pulser's range as stored with the scan.
    float StoredGate(int id) const { return loaded.setup->GetMeasure()->FindParam(id)->GetValue(); }
    float Range() const { return loaded.setup->GetPulrec()->FindParam(CPulrec::IdRange)->GetValue(); }
    bool ZeroIncidence() const
    {
        const auto* law = dynamic_cast<const CFocalLawStraight*>(loaded.setup->GetFocalLaw());
        return law && postproc::ZeroIncidence(law->GetEmitIncidence(), law->GetRcvIncidence(), law->GetPulserMode() != 0);
    }
    // The reflector's depth where the program's own evaluation puts it (the
    // middle of its strongest cell, the program's time zero).
    double ReflectorDepth() const
    {
        return loaded.volume.originDepth + (peak.depth + 0.5) * loaded.volume.stepDepth;
    }
    // The end view's picture: depth from its right edge (the range's start)
    // to its left (the range's end).
    QRect EndViewImage() const { return g->endView.adjusted(13, 19, -2, -10); }
    double EndViewX(double depth, double origin, double extent) const
    {
        const QRect r = EndViewImage();
        return r.left() + r.width() - (depth - origin) / extent * r.width();
    }
    // The end view's depth labels under its picture.
    QRect EndViewLabels() const
    {
        const QRect r = EndViewImage();
        return QRect(QPoint(g->endView.left(), r.bottom() + 1), g->endView.bottomRight());
    }

    // The page closed, Esc on the file page, F4 on the main menu: the
    // program ends with nothing for the leak checker.
    void EndProgram()
    {
        xtest::requestClose(screen.x(), page);
        ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 10s));
        EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
    }

    unsigned long page = 0;
    std::unique_ptr<PageGeometry> g;
    std::unique_ptr<TouchMenu> menu;
    QImage opened;
    Spot reflectorInTop;
};

TEST_F(PPReportProgram, RoiMovedByThePanelKeysGatesTheScanAgainInItsNewDepthRange)
{
    const float start0 = StoredGate(CBaseMeasure::IdAStart);
    const float width0 = StoredGate(CBaseMeasure::IdAWidth);
    const double depth = ReflectorDepth();
    SCOPED_TRACE(QStringLiteral("gate A %1 + %2 mm, range %3 mm, depth window %4 + %5 mm, reflector at %6 mm")
                     .arg(start0).arg(width0).arg(Range()).arg(loaded.volume.originDepth)
                     .arg(loaded.volume.extentDepth).arg(depth)
                     .toStdString());
    // The starter setup's beam goes straight down: the editor's width is
    // free and APPLY sets the depth range to the gate.
    ASSERT_TRUE(ZeroIncidence());
    ASSERT_NO_FATAL_FAILURE(OpenPageAndTouchReflector());
    const QRgb colour = ViewColour(peak.index);

    // The end view shows the reflector where the stored depth window puts it.
    const Spot endBefore = FindColour(opened, EndViewImage(), colour);
    ASSERT_GT(endBefore.count, 0);
    const double cellBefore = double(EndViewImage().width()) / loaded.volume.depthCells;
    EXPECT_LE(std::fabs(endBefore.centre.x()
                        - EndViewX(depth, loaded.volume.originDepth, loaded.volume.extentDepth)),
              cellBefore + 2);
    const QImage labelsBefore = opened.copy(EndViewLabels());

    // Gate A past the reflector: F1 (the start is selected: its step goes
    // from 2 to 5 mm), Up until the start is 3 mm beyond the echo; F2, the
    // width up by five 2 mm steps, still inside the range (which ends short
    // of the back wall); F8 applies.
    const int startSteps = std::max(1, int(std::ceil((depth + 3.0 - start0) / 5.0)));
    const float start1 = start0 + 5.0f * startSteps;
    const int widthSteps = 5;
    const float width1 = width0 + 2.0f * widthSteps;
    ASSERT_LE(start1 + width1, Range()) << "no room for the gate behind the reflector";
    ASSERT_NE(OpenRoi(), 0u) << qPrintable(program->errors());
    Keys("F1", 1);
    Keys("Up", startSteps);
    Keys("F2", 1);
    Keys("Up", widthSteps);
    KeepShot(xtest::grabScreen(screen.x()), "ppreport-roi-past");
    xtest::fakeKey(screen.x(), "F8");
    ASSERT_TRUE(WaitForPageKeys()) << "the editor stays; " << qPrintable(program->errors());
    EXPECT_TRUE(waitFor([&] {
        const QImage shot = xtest::grabScreen(screen.x());
        return FindColour(shot, g->top, colour).count == 0 && FindColour(shot, g->endView, colour).count == 0;
    }, 20s)) << "the reflector's colour stays";
    const QImage past = SettledScreen(screen.x(), g->window);
    KeepShot(past, "ppreport-past");
    EXPECT_EQ(FindColour(past, g->top, colour).count, 0);
    EXPECT_EQ(FindColour(past, g->strip, colour).count, 0);
    EXPECT_NE(past.copy(EndViewLabels()), labelsBefore) << "the depth labels stay";

    // A gate over it again: F1 (5 mm), the start down to 12 mm above the
    // echo; the width kept. The reflector is back where the new depth
    // window start2 .. start2 + width1 puts it in the end view, well apart
    // from where the stored window had it.
    const int backSteps = int(std::ceil((start1 - (depth - 12.0)) / 5.0));
    const float start2 = start1 - 5.0f * backSteps;
    ASSERT_GE(start2, 0.0f);
    ASSERT_GT(start2 + width1, depth + 2.0) << "gate A does not reach over the reflector";
    ASSERT_NE(OpenRoi(), 0u) << qPrintable(program->errors());
    Keys("F1", 1);
    Keys("Down", backSteps);
    xtest::fakeKey(screen.x(), "F8");
    ASSERT_TRUE(WaitForPageKeys()) << "the editor stays; " << qPrintable(program->errors());
    Spot top, end;
    EXPECT_TRUE(waitFor([&] {
        const QImage shot = xtest::grabScreen(screen.x());
        top = FindColour(shot, g->top, colour);
        end = FindColour(shot, EndViewImage(), colour);
        return top.count > 0 && end.count > 0;
    }, 20s)) << "the reflector does not come back";
    const QImage back = SettledScreen(screen.x(), g->window);
    KeepShot(back, "ppreport-back");
    top = FindColour(back, g->top, colour);
    end = FindColour(back, EndViewImage(), colour);
    ASSERT_GT(top.count, 0);
    ASSERT_GT(end.count, 0);
    const QPointF cell = CellSize(*g);
    EXPECT_LE(std::fabs(top.centre.x() - reflectorInTop.centre.x()), 2 * cell.x() + 2);
    EXPECT_LE(std::fabs(top.centre.y() - reflectorInTop.centre.y()), 2 * cell.y() + 2);
    // The end view's cells are those of the new window (at most one a mm).
    const double cellAfter = double(EndViewImage().width()) / std::max(30.0, std::ceil(double(width1)));
    EXPECT_LE(std::fabs(end.centre.x() - EndViewX(depth, start2, width1)), cellAfter + 2)
        << end.centre.x() << " " << EndViewX(depth, start2, width1);
    EXPECT_GT(std::fabs(end.centre.x() - endBefore.centre.x()), 4 * cellAfter);
    EXPECT_LE(std::fabs(end.centre.y() - endBefore.centre.y()), 2 * cell.y() + 2);
    EXPECT_NE(back.copy(EndViewLabels()), past.copy(EndViewLabels()));

    // Esc: the start stepped in the editor is not taken over.
    ASSERT_NE(OpenRoi(), 0u) << qPrintable(program->errors());
    Keys("Up", 4);
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(WaitForPageKeys()) << "the editor stays; " << qPrintable(program->errors());
    const QRect views = g->cscan;
    EXPECT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(views) == back.copy(views); }, 10s))
        << "Esc changed the views";
    KeepShot(xtest::grabScreen(screen.x()), "ppreport-esc");
    ASSERT_NO_FATAL_FAILURE(EndProgram());
}

TEST_F(PPReportProgram, TheScanKeepsGateAOfItsStartAndDefaultRestoresIt)
{
    // The scan keeps the gate it was recorded with: that of the setup saved
    // with it (nothing changed the gate between START and SAVE).
    const float start0 = StoredGate(CBaseMeasure::IdAStart);
    const float width0 = StoredGate(CBaseMeasure::IdAWidth);
    const float threshold0 = StoredGate(CBaseMeasure::IdAThreshold);
    ASSERT_GT(start0, 0.0f);
    ASSERT_GT(width0, 0.0f);
    ASSERT_GT(threshold0, 0.0f);
    EXPECT_FLOAT_EQ(loaded.gateAStart, start0);
    EXPECT_FLOAT_EQ(loaded.gateAWidth, width0);
    EXPECT_EQ(loaded.gateAThreshold, static_cast<int>(std::lround(threshold0)));

    // The editor works on the shot under the cursor.
    ASSERT_NO_FATAL_FAILURE(OpenPageAndTouchReflector());
    const QImage before = xtest::grabScreen(screen.x());

    // In the editor the start goes up by three steps, the threshold down by
    // two; DEFAULT brings back the scan's gate, which APPLY (F8) evaluates:
    // the views are those of the scan as it opened.
    const unsigned long roi = OpenRoi();
    ASSERT_NE(roi, 0u) << qPrintable(program->errors());
    const QRect r = xtest::windowRect(screen.x(), roi);
    const QPoint client = r.topLeft() + QPoint(CDialogNC::FrameWidth, CDialogNC::CaptionHeight);
    // The editor's A-scan with the gate drawn over it, as it opened.
    const QRect preview(client + QPoint(5, 0), QSize(200, 160));
    const QImage scanGate = xtest::grabScreen(screen.x()).copy(preview);
    Keys("F1", 1);
    Keys("Up", 3);
    Keys("F3", 1);
    Keys("Down", 2);
    ASSERT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(preview) != scanGate; }, 10s))
        << "the gate did not change in the editor";
    xtest::clickScreen(screen.x(), client.x() + 226, client.y() + 185);   // DEFAULT
    EXPECT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(preview) == scanGate; }, 10s))
        << "DEFAULT did not draw the scan's gate in the editor";
    KeepShot(xtest::grabScreen(screen.x()), "ppreport-default");
    xtest::fakeKey(screen.x(), "F8");
    ASSERT_TRUE(WaitForPageKeys()) << "the editor stays; " << qPrintable(program->errors());
    const QRect views = g->cscan;
    const bool same =
        waitFor([&] { return xtest::grabScreen(screen.x()).copy(views) == before.copy(views); }, 15s);
    if (!same)
        KeepShot(xtest::grabScreen(screen.x()), "ppreport-default-applied");
    EXPECT_TRUE(same) << "DEFAULT did not bring back the scan's gate";
    ASSERT_NO_FATAL_FAILURE(EndProgram());
}

// ---- the report on paper, through a scheduler of the test's own

class PPReportPrint : public PPReportProgram
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PPReportProgram::SetUp());
        QString why;
        ASSERT_TRUE(cups.start(&why)) << why.toStdString();
        ASSERT_TRUE(cups.addQueue(Queue, true, &why)) << why.toStdString();
        // The program started after this inherits the scheduler.
        qputenv("CUPS_SERVER", cups.server().toUtf8());
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
    }
    void TearDown() override
    {
        qunsetenv("CUPS_SERVER");
        PPReportProgram::TearDown();
    }

    // The job the queue received, kept under `name`; empty when none came.
    QString Printed(const char* name)
    {
        if (!cups.waitForOutput(Queue)) {
            ADD_FAILURE() << "nothing printed; " << cups.errorLog().toStdString() << qPrintable(program->errors());
            return {};
        }
        const QString copy = kept.filePath(QString::fromLatin1(name));
        QFile::copy(cups.outputFile(Queue), copy);
        QFile::remove(cups.outputFile(Queue));
        return copy;
    }
    static int ImageCount(const QString& pdf)
    {
        int n = 0;
        for (const QString& l : pdftools::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                    .mid(2))
            n += l.contains(QLatin1String("image")) ? 1 : 0;
        return n;
    }

    static inline const QString Queue = QStringLiteral("kelmora-pp");
    testsupport::PrivateCups cups;
    QTemporaryDir kept;
};

TEST_F(PPReportPrint, ReportAndGraphicsReachTheDefaultQueueAndAMissingPrinterIsTold)
{
    ASSERT_NO_FATAL_FAILURE(OpenPageAndTouchReflector());
    const QString path = scans + QStringLiteral("/SXY00001.sxy");

    // File -> Print -> Report: the parameter page, the pictures and, as a
    // new user has palette printing on, the legend: three pages, each with
    // the title; the scan's path on the first.
    ASSERT_NO_FATAL_FAILURE(FileCommand(FilePrint, 1));
    const QString report = Printed("report.pdf");
    ASSERT_FALSE(report.isEmpty());
    ASSERT_TRUE(WaitForPageKeys()) << "a box after printing; " << qPrintable(program->errors());
    EXPECT_EQ(pdftools::info(report).pages, 3);
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const QString text = pdftools::pageText(report, p);
        EXPECT_TRUE(text.contains(QStringLiteral("TARVEN Kelmora"))) << text.toStdString();
        EXPECT_TRUE(text.contains(LangText(393))) << text.toStdString();
    }
    EXPECT_TRUE(pdftools::pageText(report, 1).contains(LangText(353)));
    // The path in one piece or wrapped at its separators.
    QString flat = pdftools::run(QStringLiteral("pdftotext"), {report, QStringLiteral("-")}).simplified();
    EXPECT_TRUE(flat.remove(u' ').contains(QString(path).remove(u' '))) << flat.toStdString();
    // The C-scan, the B-scan at the cursor, the shot's A-scan and the legend.
    EXPECT_GE(ImageCount(report), 4);

    // File -> Print -> Graphics: the picture page and the legend.
    ASSERT_NO_FATAL_FAILURE(FileCommand(FilePrint, 0));
    const QString graphics = Printed("graphics.pdf");
    ASSERT_FALSE(graphics.isEmpty());
    ASSERT_TRUE(WaitForPageKeys()) << "a box after printing; " << qPrintable(program->errors());
    EXPECT_EQ(pdftools::info(graphics).pages, 2);
    const QString first = pdftools::pageText(graphics, 1);
    EXPECT_TRUE(first.contains(QStringLiteral("TARVEN Kelmora")));
    EXPECT_FALSE(first.contains(LangText(353))) << "a parameter page";

    // The queue taken away while the program runs: the report says so in a
    // box, and nothing is printed.
    bool removed = false;
    cups.client(QStringLiteral("lpadmin"), {QStringLiteral("-x"), Queue}, &removed);
    ASSERT_TRUE(removed) << cups.errorLog().toStdString();
    ASSERT_NO_FATAL_FAILURE(FileCommand(FilePrint, 1));
    const unsigned long box = WaitForWindowOver(100, 700);
    KeepShot(xtest::grabScreen(screen.x()), "ppreport-no-printer");
    ASSERT_NE(box, 0u) << "no box; " << qPrintable(program->errors());
    xtest::fakeKey(screen.x(), "Return");
    EXPECT_TRUE(WaitForPageKeys()) << "the box stays";
    EXPECT_FALSE(QFileInfo::exists(cups.outputFile(Queue)));
    ASSERT_NO_FATAL_FAILURE(EndProgram());
}

// ---- the report as a document

TEST_F(PPReportProgram, WordReportIsADocumentThatPythonDocxReadsAndLibreOfficeLaysOut)
{
    ASSERT_NO_FATAL_FAILURE(OpenPageAndTouchReflector());

    // File -> Print To Word -> Report: the save dialog proposes DOC00001.docx
    // in the reports folder; F12 takes it.
    ASSERT_NO_FATAL_FAILURE(FileCommand(FilePrintToWord, 1));
    const unsigned long save = WaitForWindowOver(500, 1280);
    ASSERT_NE(save, 0u) << "no save dialog; " << qPrintable(program->errors());
    xtest::fakeKey(screen.x(), "F12");
    const QString docx = data + QStringLiteral("/Reports/DOC00001.docx");
    const bool written = waitFor([&] { return QFileInfo(docx).size() > 0 && xtest::focusWindow(screen.x()) == page; }, 30s);
    if (!written) {
        KeepShot(xtest::grabScreen(screen.x()), "ppreport-word");
        QProcess::execute(QStringLiteral("find"), {data});
    }
    ASSERT_TRUE(written) << qPrintable(program->errors());

    // What a word processor reads: the parameter, cycle, thickness and
    // measurement tables; the C-scan, the B-scan and the legend in the body;
    // the title, the report's name and the scan's path.
    const QJsonObject facts = programtest::DocxFacts(docx);
    QStringList texts;
    QList<QJsonObject> tables;
    int pictures = 0;
    for (const QJsonValue& v : facts.value(QStringLiteral("body")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o.contains(QStringLiteral("table"))) {
            tables << o.value(QStringLiteral("table")).toObject();
            continue;
        }
        const QJsonObject p = o.value(QStringLiteral("paragraph")).toObject();
        texts << p.value(QStringLiteral("text")).toString();
        pictures += int(p.value(QStringLiteral("pictures")).toArray().size());
    }
    ASSERT_EQ(tables.size(), 4);
    EXPECT_EQ(tables[0].value(QStringLiteral("columns")).toInt(), 4);
    EXPECT_EQ(tables[0].value(QStringLiteral("rows")).toArray().size(), 5);
    const QJsonArray measurements =
        tables[3].value(QStringLiteral("rows")).toArray().at(0).toObject().value(QStringLiteral("texts")).toArray();
    EXPECT_TRUE(measurements.at(0).toString().startsWith(LangText(167)));
    EXPECT_EQ(pictures, 3);
    const QString all = texts.join(u'\n')
                        + facts.value(QStringLiteral("header")).toObject().value(QStringLiteral("text")).toString();
    for (const QString& want : {QStringLiteral("TARVEN Kelmora"), LangText(393), scans + QStringLiteral("/SXY00001.sxy")}) {
        SCOPED_TRACE(want.toStdString());
        EXPECT_TRUE(all.contains(want)) << all.toStdString();
    }

    // LibreOffice opens it and lays it out on three pages.
    QTemporaryDir out;
    QString said;
    const QString pdf = testsupport::ConvertWithLibreOffice(docx, QStringLiteral("pdf"), out.path(), out.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(pdf.isEmpty()) << said.toStdString();
    EXPECT_EQ(pdftools::info(pdf).pages, 3);
    ASSERT_NO_FATAL_FAILURE(EndProgram());
}

} // namespace
