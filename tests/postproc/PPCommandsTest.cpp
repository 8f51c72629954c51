// The post-processing page's ROI, Instrument, Gain and Print commands on a
// scan written by the program's own C-scan writer; the report printed
// through a CUPS scheduler of the test's own on loopback.

#include "PPPageTestSupport.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_InstrumentViewer.h"
#include "ascan/CCTL_MeasDisp.h"
#include "ascan/CDLG_MutableMeasDisplay.h"
#include "ascan/CDLG_Instrument.h"
#include "measure/CBaseMeasure.h"
#include "postproc/CDLG_ROIEdit.h"
#include "report/CPrinter.h"
#include "report/PdfTools.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "support/BoxCatcher.h"
#include "support/PrivateCups.h"
#include "support/WindowOwners.h"
#include "ui/CMyMenuBar.h"
#include "ui/CSmallButton.h"
#include "views/CCTLT_BScan.h"
#include "views/CDLG_GainCorrDisp.h"

#include <QFile>
#include <QMessageBox>

#include <algorithm>
#include <array>
#include <memory>

using namespace postproc;

namespace {

class PPCommands : public pptest::PageFixture
{
protected:
    static float gate(CDLGT_CScanPP* page, int id) { return page->Setup()->GetMeasure()->FindParam(id)->GetValue(); }
    static void command(CDLGT_CScanPP* page, int id)
    {
        platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    }
};

} // namespace

TEST_F(PPCommands, TheCommandsAreOfferedOnALoadedScan)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    for (int item : {MiRoi, MiInstrument, MiGain, MiPrintGraphics, MiPrintReport, MiWordGraphics, MiWordReport}) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(page->Item(item)->enabled);
    }
}

TEST_F(PPCommands, RoiWithoutACursorPositionSaysSoAndChangesNothing)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    testsupport::BoxCatcher box;
    command(page, IdRoi);
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text, LangText(392));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_FLOAT_EQ(gate(page, CBaseMeasure::IdAStart), 0.0f);
    EXPECT_EQ(reflectorPixel(page), pptest::TestScan::ReflectorIndex);
}

TEST_F(PPCommands, RoiGatesTheScanAgainAndAPerpendicularBeamNarrowsTheDepthRange)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    cursorOnReflector(page);
    page->BScan()->SetSelectedShot(2);
    ASSERT_EQ(reflectorPixel(page), pptest::TestScan::ReflectorIndex);

    struct Seen
    {
        int count = -1, echo = -1, zero = -1;
        float defaultStart = -1, defaultWidth = 0;
    };
    // Sets the gate on the dialog's parameters as its controls would and presses F8 or Esc.
    const auto roi = [&](float start, float width, int key) {
        Seen seen;
        whenOpen<CDLG_ROIEdit>([&seen, start, width, key](CDLG_ROIEdit& d) {
            seen.count = d.sampleCount;
            seen.echo = d.samples ? d.samples[33] : -1;
            seen.zero = d.zeroIncidence;
            seen.defaultStart = d.defaultStart;
            seen.defaultWidth = d.defaultWidth;
            d.Logic().Param(RoiEditLogic::SlotStart).SetValue(start);
            d.Logic().Param(RoiEditLogic::SlotWidth).SetValue(width);
            platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key), 0);
        });
        command(page, IdRoi);
        return seen;
    };

    // Gate A behind the reflector (33 mm): its echo no longer counts.
    const Seen seen = roi(40.0f, 50.0f, KEYPAD_F1 + 7);
    EXPECT_EQ(seen.count, 100);   // the selected shot's samples
    EXPECT_EQ(seen.echo, 400);
    EXPECT_EQ(seen.zero, 1);      // the test scan's rays go straight down
    EXPECT_FLOAT_EQ(seen.defaultStart, 0.0f);
    EXPECT_FLOAT_EQ(seen.defaultWidth, 100.0f);
    EXPECT_FLOAT_EQ(gate(page, CBaseMeasure::IdAStart), 40.0f);
    EXPECT_FLOAT_EQ(gate(page, CBaseMeasure::IdAWidth), 50.0f);
    EXPECT_FLOAT_EQ(page->Volume().originDepth, 40.0f);
    EXPECT_FLOAT_EQ(page->Volume().extentDepth, 50.0f);
    EXPECT_EQ(reflectorPixel(page), 253);
    EXPECT_TRUE(page->Item(MiFilterOff)->checked);
    EXPECT_TRUE(page->Item(MiProfileOff)->checked);

    // Over the reflector again: it is back, in the new depth range.
    roi(20.0f, 30.0f, KEYPAD_ENTER);
    EXPECT_FLOAT_EQ(page->Volume().originDepth, 20.0f);
    EXPECT_FLOAT_EQ(page->Volume().extentDepth, 30.0f);
    EXPECT_EQ(reflectorPixel(page), pptest::TestScan::ReflectorIndex);

    // Esc: nothing taken over.
    roi(60.0f, 10.0f, KEYPAD_ESC);
    EXPECT_FLOAT_EQ(gate(page, CBaseMeasure::IdAStart), 20.0f);
    EXPECT_FLOAT_EQ(page->Volume().originDepth, 20.0f);
    EXPECT_EQ(reflectorPixel(page), pptest::TestScan::ReflectorIndex);
    EXPECT_TRUE(page->isEnabled());
}

TEST_F(PPCommands, RoiOnAnAngledBeamOnlyGatesAgain)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    cursorOnReflector(page);
    page->BScan()->SetSelectedShot(2);
    page->Setup()->GetFocalLaw()->FindParam(CFocalLawStraight::IdEmitIncidence)->LoadValue(45.0f);
    const float origin = page->Volume().originDepth, extent = page->Volume().extentDepth;
    int zero = -1;
    whenOpen<CDLG_ROIEdit>([&zero](CDLG_ROIEdit& d) {
        zero = d.zeroIncidence;
        // The width follows the start to the end of the range.
        d.Logic().Param(RoiEditLogic::SlotStart).SetValue(40.0f);
        platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(KEYPAD_ENTER), 0);
    });
    command(page, IdRoi);
    EXPECT_EQ(zero, 0);
    EXPECT_FLOAT_EQ(gate(page, CBaseMeasure::IdAStart), 40.0f);
    EXPECT_FLOAT_EQ(page->Volume().originDepth, origin);
    EXPECT_FLOAT_EQ(page->Volume().extentDepth, extent);
    EXPECT_EQ(reflectorPixel(page), 253);
}

// The commands of the page that open a dialog of their own.
namespace {
const struct
{
    const char* what;
    int id;
} CommandDialogs[] = {
    {"gate region", IdRoi}, {"gain correction", IdGain}, {"gain change", IdGainChange},
    {"3D view", Id3DFull},  {"instrument", IdInstrument},
};
} // namespace

// Each dialog a command of the page opens (and each one over it) belongs to
// the page, so that ending the page finds it.
TEST_F(PPCommands, EveryDialogOfACommandBelongsToThePage)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    cursorOnReflector(page);
    page->BScan()->SetSelectedShot(2);
    for (const auto& c : CommandDialogs) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            seen.push_back(ui::DescribeWindow(d).toStdString());
            EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(page)) << seen.back();
            d->reject();
        });
        poll.start();
        command(page, c.id);
        poll.stop();
        EXPECT_FALSE(seen.empty());
    }
}

// The page's owner asks it to close (as BACK on the file page does) while a
// command's dialog is open: the dialog ends as Cancel, the command returns
// on a whole page, and then the page and its context go; nothing of the
// page is left on the screen.
TEST_F(PPCommands, AQuitUnderACommandsDialogEndsTheDialogAndThenThePage)
{
    for (const auto& c : CommandDialogs) {
        SCOPED_TRACE(c.what);
        CDLGT_CScanPP* page = open(sxy);
        ASSERT_NE(page, nullptr);
        const DWORD id = started.back();
        cursorOnReflector(page);
        page->BScan()->SetSelectedShot(2);
        QPointer<CDLGT_CScanPP> alive(page);
        QPointer<QDialog> dialog;
        bool came = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || came)
                return;
            came = true;
            dialog = d;
            platform::PostThreadMessage(id, WM_CLOSE_WORKER);
        });
        poll.start();
        command(page, c.id);
        poll.stop();
        EXPECT_TRUE(came) << "no dialog came";
        EXPECT_TRUE(!dialog || !dialog->isVisible()) << "the dialog was left open";
        EXPECT_FALSE(alive.isNull()) << "the page went under its command";
        ASSERT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, std::chrono::seconds(10)));
        EXPECT_TRUE(alive.isNull()) << "the page outlived its context";
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible() && qobject_cast<QDialog*>(w)) << ui::DescribeWindow(w).toStdString();
    }
}

TEST_F(PPCommands, InstrumentListsTheSetupOnTheSelectedShotsApertures)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    auto* law = dynamic_cast<CFocalLawStraight*>(page->Setup()->GetFocalLaw());
    ASSERT_NE(law, nullptr);
    law->SetHalfStep(1);
    const int cycle = page->Setup()->GetScanParams()->GetCycleStart();
    page->BScan()->SetSelectedShot(3);
    int shotSelected = -1;
    float step = 0;
    int positions = -1;
    QString encoder;
    whenOpen<CDLG_Instrument>([&](CDLG_Instrument& d) {
        shotSelected = d.Viewer()->shotSelected;
        step = d.Viewer()->storedScanDistance;
        positions = d.Viewer()->storedScanCount;
        encoder = d.Viewer()->storedScanText;
        d.OkButton()->click();
    });
    command(page, IdInstrument);
    EXPECT_EQ(shotSelected, 1);
    // What the scan file holds: its X positions, its encoder and its X step.
    EXPECT_FLOAT_EQ(step, page->Volume().stepX);
    EXPECT_EQ(positions, page->Volume().rows);
    EXPECT_GT(positions, 0);
    EXPECT_EQ(encoder, QStringLiteral("Default"));
    // Shot 3: the second half step of the cycle's second position.
    EXPECT_EQ(law->GetEmitStart(), cycle + 1);
    EXPECT_EQ(law->GetRcvStart(), cycle + 2);
}

TEST_F(PPCommands, GainShowsTheGainCorrectionOfTheScan)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    bool seen = false;
    whenOpen<CDLG_GainCorrDisp>([&](CDLG_GainCorrDisp& d) {
        seen = d.m_setup == page->Setup();
        platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(KEYPAD_ESC), 0);
    });
    command(page, IdGain);
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(g_windows.keyTargetWnd, page->GetSafeHwnd());
}

// The measurement dialog over the A-scan at the cursor: while it is open
// the B-scan writes the readings of the shot the dialog shows into the
// dialog's row, again at each change of its gate; after CLOSE the B-scan
// writes into the page's own read-out and the page's A-scan is the setup's
// again. (The readings themselves, on the README's scan, are the
// whole-program test's.)
TEST_F(PPCommands, MeasurementDialogRowIsFilledByTheBScanUntilItCloses)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    cursorOnReflector(page);
    CCTLT_BScan* bscan = page->BScan();
    ASSERT_EQ(bscan->SelectedShot(), 2);
    CCTL_MeasDisp* pageReadout = bscan->measDisp;
    CAScanPainter* pageAScan = page->Setup()->ascanControl;
    CAScanPainter* pagePainter = bscan->ascanPainter;
    ASSERT_NE(pagePainter, nullptr);

    bool seen = false;
    int samples = -1;
    std::array<CCTL_MeasDisp::Cell, CCTL_MeasDisp::CellCount> opened, afterChange;
    whenOpen<CDLG_MutableMeasDisplay>([&](CDLG_MutableMeasDisplay& d) {
        seen = true;
        samples = d.AScan()->GetSampleCount();
        EXPECT_EQ(bscan->measDisp, d.ReadOut());
        opened = d.ReadOut()->ShownCells();
        // A change of the gate draws the row again.
        d.ReadOut()->Refresh(0);
        d.LocalParam(CDLG_MutableMeasDisplay::LocalThreshold).LoadValue(30.0f);
        platform::SendMessage(d.GetSafeHwnd(), WM_PARAM_CHANGED, CDLG_MutableMeasDisplay::LocalThreshold, 0);
        afterChange = d.ReadOut()->ShownCells();
        d.CloseButton()->click();
    });
    platform::SendMessage(page->GetSafeHwnd(), WM_ASCAN_OPEN_MEASURE, 0, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(samples, 100);
    // Gate A's height and the shot's angle are drawn in the row.
    EXPECT_FALSE(opened[3].value.isEmpty());
    EXPECT_FALSE(opened[5].value.isEmpty());
    EXPECT_FALSE(afterChange[3].value.isEmpty());
    EXPECT_EQ(afterChange[5].value, opened[5].value);

    EXPECT_EQ(bscan->measDisp, pageReadout);
    EXPECT_EQ(bscan->LentReadout(), nullptr);
    EXPECT_EQ(page->Setup()->ascanControl, pageAScan);
    EXPECT_EQ(bscan->ascanPainter, pagePainter);
    EXPECT_FLOAT_EQ(gate(page, CBaseMeasure::IdAThreshold), 50.0f);
    // The next cursor position goes on to the page's views.
    cursorOnReflector(page);
    EXPECT_EQ(bscan->SelectedShot(), 2);
}

// ---- printing

namespace {

std::unique_ptr<testsupport::PrivateCups> g_cups;
QString g_cupsError;

int imageCount(const QString& pdf)
{
    int n = 0;
    for (const QString& l : pdftools::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .mid(2))
        n += l.contains(QLatin1String("image")) ? 1 : 0;
    return n;
}

class PPPrint : public PPCommands
{
protected:
    static void SetUpTestSuite()
    {
        g_cups = std::make_unique<testsupport::PrivateCups>();
        QString why;
        if (!g_cups->start(&why) || !g_cups->addQueue(QStringLiteral("kelmora-pp"), true, &why)) {
            g_cupsError = why;
            return;
        }
        qputenv("CUPS_SERVER", g_cups->server().toUtf8());
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
    }
    static void TearDownTestSuite() { g_cups.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(g_cupsError.isEmpty()) << g_cupsError.toStdString();
        PPCommands::SetUp();
        QFile::remove(g_cups->outputFile(QStringLiteral("kelmora-pp")));
    }
    void TearDown() override
    {
        g_reports.printColorPalette = 0;
        PPCommands::TearDown();
    }
    QString printed(const char* name)
    {
        EXPECT_TRUE(g_cups->waitForOutput(QStringLiteral("kelmora-pp"))) << g_cups->errorLog().toStdString();
        const QString copy = dir.filePath(QString::fromLatin1(name));
        QFile::copy(g_cups->outputFile(QStringLiteral("kelmora-pp")), copy);
        QFile::remove(g_cups->outputFile(QStringLiteral("kelmora-pp")));
        return copy;
    }
};

} // namespace

TEST_F(PPPrint, ReportWithThePaletteReachesTheDefaultPrinterOnThreePages)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    cursorOnReflector(page);
    page->BScan()->SetSelectedShot(2);
    g_reports.printColorPalette = 1;
    testsupport::BoxCatcher box;
    command(page, IdPrintReport);
    const QString pdf = printed("report.pdf");
    EXPECT_FALSE(box.seen) << box.text.toStdString();
    EXPECT_EQ(pdftools::info(pdf).pages, 3);
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const QString text = pdftools::pageText(pdf, p);
        EXPECT_TRUE(text.contains(QStringLiteral("TARVEN Kelmora")));
        EXPECT_TRUE(text.contains(LangText(393)));
    }
    const QString first = pdftools::pageText(pdf, 1);
    EXPECT_TRUE(first.contains(LangText(353))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("7-Dec-2024 09:05")));
    EXPECT_TRUE(first.contains(LangText(359) + QStringLiteral("_____________________")));
    // The scan's path, in one piece or wrapped at its separators.
    QString flat = pdftools::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified();
    EXPECT_TRUE(flat.remove(u' ').contains(QString(sxy).remove(u' '))) << flat.toStdString();
    const QString second = pdftools::pageText(pdf, 2);
    EXPECT_TRUE(second.contains(LangText(167)));
    EXPECT_TRUE(second.contains(LangText(276)));
    // C-scan, B-scan and A-scan on the second page, the legend on the third.
    EXPECT_GE(imageCount(pdf), 4);
}

TEST_F(PPPrint, GraphicsOnlyWithoutACursorIsOnePage)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    command(page, IdPrintGraphics);
    const QString pdf = printed("graphics.pdf");
    EXPECT_EQ(pdftools::info(pdf).pages, 1);
    const QString text = pdftools::pageText(pdf, 1);
    EXPECT_TRUE(text.contains(LangText(167)));
    EXPECT_FALSE(text.contains(LangText(353)));
    EXPECT_EQ(imageCount(pdf), 1);   // the C-scan alone
}

TEST_F(PPPrint, WithoutAPrinterTheOperatorIsTold)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    qputenv("LPDEST", "kelmora-gone");
    testsupport::BoxCatcher box;
    command(page, IdPrintReport);
    qunsetenv("LPDEST");
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text, ReportPrintErrorText(CPrinter::PrintError::NoPrinter));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(page->isVisible());
}
