#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanRecorder.h"
#include "palette/BuildColorTable.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CScrollButton.h"
#include "views/CCTLT_CScan.h"
#include "views/CDLG_ScanViewProp.h"
#include "views/FinishedScanView.h"
#include "support/BoxCatcher.h"
#include "support/TestSupport.h"
#include "measure/CBaseMeasure.h"
#include "setup/CParamCollection.h"
#include "setup/CPulrecParam.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A finished scan of 100 rows (1 mm) by 8 columns (1 mm, two lines of four
// shots) and 30 depth cells, shown at 578 x 375: W 549, H 160.
class CScanViewControl : public testing::Test, protected viewtest::FinishedScanView
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Build(100, false));
    }

    // Sets one cell and projects its row, then finishes the scan.
    void putCell(int row, int column, std::uint8_t value)
    {
        volume.Cells(row, column)[0] = value;
        view->Recorder()->ProjectCells(row, column - column % 4);
    }

    // Centre pixel of a cell in the front layer (not flipped).
    QPoint cellCentre(int row, int column) const
    {
        int b = 0, e = 0;
        view->Recorder()->RowPixels(row, b, e);
        const auto& ends = view->Recorder()->Images().columnEnds;
        const int c0 = column == 0 ? 0 : ends[static_cast<std::size_t>(column - 1)];
        const int c1 = ends[static_cast<std::size_t>(column)];
        const auto& l = view->Layout();
        return {l.L + (b + e - 1) / 2, l.B - 1 - (c0 + c1 - 1) / 2};
    }

    QRgb front(QPoint p) const { return view->FrontLayer().pixel(p) | 0xFF000000u; }
};

} // namespace

TEST_F(CScanViewControl, LaysOutTheClientAndSizesTheImages)
{
    const auto& l = view->Layout();
    EXPECT_EQ(l.R, 561);
    EXPECT_EQ(l.B, 179);
    EXPECT_EQ(view->ImageWidth(), 549);    // more pixels than rows
    EXPECT_EQ(view->ImageHeight(), 160);
    EXPECT_EQ(view->Recorder()->Images().stride, 552);
    EXPECT_EQ(view->ScrollButton(4662)->pos(), QPoint(547, 2));
}

TEST_F(CScanViewControl, CellsAppearAtTheirPixelsAndMirrorAboutTheRightEdge)
{
    putCell(10, 2, 0);
    view->SetScanState(3);
    const QRgb strongest = view->Palette()[0] | 0xFF000000u;
    const QPoint at = cellCentre(10, 2);
    EXPECT_EQ(front(at), strongest);
    EXPECT_EQ(front(at + QPoint(0, -60)), qRgb(255, 255, 255));   // a column not projected stays background

    // Flipped: the same cell at the mirror place about R (x -> L + R - 1 - x).
    view->SetFlipped(1);
    const auto& l = view->Layout();
    EXPECT_EQ(front(QPoint(l.L + l.R - 1 - at.x(), at.y())), strongest);
    EXPECT_NE(front(at), strongest);

    // The cursor and the X markers count from the right edge too.
    view->CursorX = 40;
    view->CursorY = 20;
    view->markers[0] = {true, 50.0f};
    view->DrawOverlay();
    const QRgb magenta = qRgb(255, 0, 255);
    EXPECT_EQ(front(QPoint(l.R - 40, l.T + 5)), magenta);
    EXPECT_EQ(front(QPoint(l.L + 5, l.B - 20)), magenta);
    const int markerX = l.R - 275;   // 50 mm of 100 over 549 px: round(274.5)
    EXPECT_EQ(front(QPoint(markerX, l.T + 5)), qRgb(0, 255, 0));
    view->SetFlipped(0);
    EXPECT_EQ(front(QPoint(l.L + 40, l.T + 5)), magenta);
}

TEST_F(CScanViewControl, ThresholdGreysTheAmplitudeButNotTheDistanceImage)
{
    putCell(20, 1, 150);
    view->SetScanState(3);
    const QPoint at = cellCentre(20, 1);
    const QRgb coloured = front(at);
    ASSERT_NE(coloured, cscan::NoDataGrey);
    view->SetColorThreshold(100);
    view->Redraw(0);
    EXPECT_EQ(front(at), cscan::NoDataGrey);
    view->ShowAmplitude = 0;
    view->Redraw(0);
    EXPECT_NE(front(at), cscan::NoDataGrey);   // the distance image keeps its colours
    view->ShowAmplitude = 1;
    view->SetColorThreshold(253);
    view->Redraw(0);
    EXPECT_EQ(front(at), coloured);
}

TEST_F(CScanViewControl, PaletteSwitchRecoloursWithoutTouchingTheImageBytes)
{
    putCell(30, 5, 120);
    const std::vector<std::uint8_t> bytes = view->Recorder()->Images().amplitude;
    // Not finished: the palette changes, the screen does not.
    const QImage before = view->FrontLayer();
    view->SetPalette(palette::KindGrey, 255, 1, 1);
    EXPECT_EQ(view->FrontLayer(), before);

    view->SetScanState(3);
    const QPoint at = cellCentre(30, 5);
    const QRgb grey = front(at);
    view->SetPalette(palette::KindRainbow, 255, 1, 1);
    const QRgb rainbow = front(at);
    EXPECT_NE(grey, rainbow);
    EXPECT_EQ(view->Recorder()->Images().amplitude, bytes);

    // A kind outside 0..5 keeps the entries.
    const auto entries = view->Palette();
    view->SetPalette(6, 255, 1, 1);
    EXPECT_EQ(view->Palette(), entries);
    EXPECT_EQ(front(at), rainbow);
}

TEST_F(CScanViewControl, TheRulerFollowsAScrollWithoutANewBackground)
{
    view->SetScanState(3);
    view->SetViewedLength(25.0f);
    const auto& l = view->Layout();
    auto band = [&] { return view->FrontLayer().copy(0, l.B, view->FrontLayer().width(), l.ST - l.B); };
    view->Redraw(0);
    const QImage first = band();
    for (int step = 1; step <= 3; ++step) {
        view->ScrollX = 45 * step;
        view->Redraw(0);
        const QImage kept = band();
        view->Redraw(1);
        EXPECT_EQ(kept, band()) << "step " << step;
    }
    EXPECT_NE(band(), first);
}

TEST_F(CScanViewControl, ScaleAndScrolling)
{
    view->SetViewedLength(0.0f);   // nothing
    EXPECT_EQ(view->ImageWidth(), 549);
    view->SetViewedLength(25.0f);
    EXPECT_EQ(view->ImageWidth(), 2196);   // 549 x 100 / 25
    EXPECT_EQ(view->Recorder()->Images().stride, 2196);
    platform::SendMessage(view->GetSafeHwnd(), WM_HSCROLL, 1, 0);
    EXPECT_EQ(view->ScrollX, 30);
    view->SetFlipped(1);
    platform::SendMessage(view->GetSafeHwnd(), WM_HSCROLL, 0, 0);
    EXPECT_EQ(view->ScrollX, 60);

    // Fit to screen: no Y buttons, the wheel keeps ScrollY at 0.
    view->SetScanState(3);
    EXPECT_FALSE(view->ScrollButton(4664)->isVisibleTo(view.get()));
    view->ScrollByWheel(120);
    platform::SendMessage(view->GetSafeHwnd(), WM_VSCROLL, 0, 0);
    EXPECT_EQ(view->ScrollY, 0);

    view->SetViewedLines(1);   // only the default, which must be at least 2
    EXPECT_EQ(view->ViewedLines, 3);
    view->SetFitToScreen(0);   // proportional, the default viewed lines: 2
    EXPECT_EQ(view->ViewedLines, 2);
    EXPECT_EQ(view->ImageHeight(), 160);   // two lines of the scan fill the height
}

TEST_F(CScanViewControl, ClientTooSmallAllocatesAndDrawsNothing)
{
    view->resize(100, 150);
    view->AllocateImages();
    EXPECT_EQ(view->Recorder()->Images().amplitude.size(), 0u);
    view->SetScanState(3);
    view->Redraw(1);
    EXPECT_TRUE(view->GetBitmap(0).isNull() || view->GetBitmap(0).size() == QSize(100, 150));
    view->resize(0, 0);
    view->Redraw(1);
    EXPECT_TRUE(view->GetBitmap(1).isNull());
}

TEST_F(CScanViewControl, BitmapForReportsHasAWhitePage)
{
    view->SetScanState(3);
    const QImage top = view->GetBitmap(1);
    ASSERT_FALSE(top.isNull());
    EXPECT_EQ(top.size(), QSize(578, 199));
    EXPECT_EQ(top.pixel(2, 100) | 0xFF000000u, qRgb(255, 255, 255));   // page colour to white
    EXPECT_EQ(view->GetBitmap(0).size(), QSize(578, 375));
}

TEST_F(CScanViewControl, StartKeepsGateAAndSizesANewScanForItsOwnLines)
{
    CParamCollection* measure = setup->GetMeasure();
    ASSERT_NE(measure, nullptr);
    measure->FindParam(CBaseMeasure::IdAStart)->LoadValue(7.5f);
    measure->FindParam(CBaseMeasure::IdAWidth)->LoadValue(21.0f);
    measure->FindParam(CBaseMeasure::IdAThreshold)->LoadValue(33.0f);
    view->SetScanState(0);
    // Proportional view of three lines; the page sizes the next scan 13
    // lines wide (four shots a line) with a new X step.
    view->SetFitToScreen(0);
    volume.columns = 52;
    volume.extentY = 52.0f;
    volume.stepX = 0.5f;
    volume.rows = 200;
    view->ScanGeometryChanged(13);
    EXPECT_EQ(view->ImageHeight(), 693);   // 160 x 13 / 3
    QString why;
    ASSERT_TRUE(view->StartScan(&why)) << why.toStdString();
    EXPECT_EQ(view->ImageHeight(), 693);
    EXPECT_EQ(view->Recorder()->Images().height, 693);
    const cscan::ScanViewState st = view->ViewState();
    EXPECT_FLOAT_EQ(st.gateAStart, 7.5f);
    EXPECT_FLOAT_EQ(st.gateAWidth, 21.0f);
    EXPECT_EQ(st.gateAThreshold, 33);
    // A later change of the gate is not the scan's.
    measure->FindParam(CBaseMeasure::IdAStart)->LoadValue(9.0f);
    EXPECT_FLOAT_EQ(view->ViewState().gateAStart, 7.5f);
}

TEST(CScanViewRuler, AViewAttachedBeforeItsGeometryGetsItsRulerWithIt)
{
    // The acquisition page attaches its view before its scan parameters
    // size the volume.
    platform::RegistryStore::current().resetToMemory();
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 0, false);
    ScanVolume volume;
    CCTL_CScanDelayKRT view;
    view.resize(578, 375);
    view.show();
    view.AttachScan(&setup, &volume);
    volume.rows = 200;
    volume.columns = 8;
    volume.depthCells = 30;
    volume.stepX = 0.5f;
    volume.extentX = 100.0f;
    volume.stepY = 1.0f;
    volume.extentY = 8.0f;
    volume.extentDepth = 30.0f;
    volume.stepDepth = 1.0f;
    view.ScanGeometryChanged(2);
    view.UpdateImageLayout();
    view.Redraw(1);
    const auto& l = view.Layout();
    int blue = 0;
    const QImage front = view.FrontLayer();
    for (int y = l.B + 1; y < l.ST; ++y)
        for (int x = l.L; x <= l.R; ++x)
            if ((front.pixel(x, y) & 0xFFFFFF) == 0x0000FF)
                ++blue;
    EXPECT_GT(blue, 40) << "no ruler under the top view";
}

TEST_F(CScanViewControl, TheCursorStaysOnItsCellWhenTheScaleChanges)
{
    view->SetScanState(3);
    view->CursorX = cellCentre(65, 2).x() - view->Layout().L;
    view->CursorY = 20;
    const auto& img = view->Recorder()->Images();
    const int row = cscan::CellAtPixel(img.rowEnds, view->CursorX);
    const int column = cscan::CellAtPixel(img.columnEnds, view->CursorY);
    ASSERT_EQ(row, 65);
    for (float length : {50.0f, 20.0f, 100.0f}) {
        SCOPED_TRACE(length);
        view->SetViewedLength(length);
        EXPECT_EQ(cscan::CellAtPixel(img.rowEnds, view->CursorX), row);
        EXPECT_EQ(cscan::CellAtPixel(img.columnEnds, view->CursorY), column);
    }
    view->SetFitToScreen(0);
    EXPECT_EQ(cscan::CellAtPixel(img.rowEnds, view->CursorX), row);
    EXPECT_EQ(cscan::CellAtPixel(img.columnEnds, view->CursorY), column);
}

TEST_F(CScanViewControl, ViewSettingsStartFromTheViewAndApplyUnchangedChangeNothing)
{
    view->SetScanState(3);
    view->SetViewedLength(25.0f);
    view->Redraw(1);
    const QImage before = view->FrontLayer();
    BOOL pageFlag = 0;
    {
        CDLG_ScanViewProp dlg;
        dlg.StartFrom(*view, setup.get(), pageFlag, 100.0f, 8.0f);
        EXPECT_FLOAT_EQ(dlg.aspect, 549.0f / 160.0f);   // the view's width over its height
        EXPECT_FLOAT_EQ(dlg.viewedLength, 25.0f);        // what is across the view now
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
        ASSERT_EQ(dlg.result(), IDOK);
        dlg.ApplyTo(*view, pageFlag);
    }
    EXPECT_EQ(pageFlag, 0);
    EXPECT_EQ(view->FrontLayer(), before);
    // Scrolled along the scan, or at a length off the dialog's 5 mm steps,
    // the view stays as it is too.
    for (float length : {25.0f, 23.0f}) {
        view->SetViewedLength(length);
        platform::SendMessage(view->GetSafeHwnd(), WM_HSCROLL, 3, 0);   // a page right
        view->Redraw(1);
        const int scrolled = view->ScrollX;
        ASSERT_GT(scrolled, 0);
        const QImage shown = view->FrontLayer();
        CDLG_ScanViewProp dlg;
        dlg.StartFrom(*view, setup.get(), pageFlag, 100.0f, 8.0f);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
        dlg.ApplyTo(*view, pageFlag);
        EXPECT_EQ(view->ScrollX, scrolled) << length << " mm";
        EXPECT_EQ(view->FrontLayer(), shown) << length << " mm";
    }
    // A length chosen in the dialog is the view's, from its beginning.
    {
        CDLG_ScanViewProp dlg;
        dlg.StartFrom(*view, setup.get(), pageFlag, 100.0f, 8.0f);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        for (WPARAM key : {WPARAM(KEYPAD_F1 + 1), WPARAM(KEYPAD_UP), WPARAM(KEYPAD_ENTER)})
            platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, key, 0);
        dlg.ApplyTo(*view, pageFlag);
        EXPECT_EQ(view->ScrollX, 0);
        EXPECT_NEAR(view->MmAcross(), 35.0f, 0.2f);
    }
    // The tick is the page's from then on, and the next dialog opens with it.
    {
        CDLG_ScanViewProp dlg;
        dlg.StartFrom(*view, setup.get(), pageFlag, 100.0f, 8.0f);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        dlg.ProportionalBox()->click();
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
        dlg.ApplyTo(*view, pageFlag);
    }
    EXPECT_EQ(pageFlag, 1);
    CDLG_ScanViewProp again;
    again.StartFrom(*view, setup.get(), pageFlag, 100.0f, 8.0f);
    EXPECT_EQ(again.proportional, 1);
}

// VIEW SETTINGS takes lengths down to 1 mm, but the pictures are only so
// wide: on this 100 mm scan the view can show no less than 549 x 100 /
// 16384 mm across. Asked for less, it shows that, says so, and its ruler
// reads the length it shows; a length it can show is applied without a word.
TEST_F(CScanViewControl, ALengthShorterThanTheViewCanShowIsToldAndTheRulerReadsWhatIsShown)
{
    view->SetScanState(3);
    const auto& l = view->Layout();
    const float shortest = cscan::MmAcrossView(l.W(), 100.0f, cscan::ScanImages::MaxSide);
    // The major ticks (5 px long under the top view; minor ones 3 px).
    auto majorTicks = [&] {
        std::vector<int> xs;
        for (int x = l.L; x <= l.R; ++x)
            if ((view->FrontLayer().pixel(x, l.B + 4) & 0xFFFFFF) == 0x0000FF)
                xs.push_back(x);
        return xs;
    };
    struct Case
    {
        float asked;
        bool told;
        float shown;
    };
    ASSERT_TRUE(testsupport::LoadEnglish());
    // (Back at 100 mm the ruler is that of 100 mm, whatever came before.)
    for (const Case c : {Case{5.0f, false, 5.0f}, Case{1.0f, true, shortest}, Case{2.0f, true, shortest},
                         Case{100.0f, false, 100.0f}}) {
        SCOPED_TRACE(c.asked);
        BOOL pageFlag = 0;
        CDLG_ScanViewProp dlg;
        dlg.StartFrom(*view, setup.get(), pageFlag, 100.0f, 8.0f);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        dlg.ViewedLength().SetValue(c.asked);   // as the number pad enters it
        ASSERT_FLOAT_EQ(dlg.ViewedLength().GetValue(), c.asked);
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
        testsupport::BoxCatcher box;
        dlg.ApplyTo(*view, pageFlag);
        EXPECT_EQ(box.seen, c.told);
        if (c.told) {
            EXPECT_TRUE(box.text.contains(QStringLiteral("%1 mm").arg(cscan::FormatAxisValue(c.asked, false))))
                << qPrintable(box.text);
            EXPECT_TRUE(box.text.contains(cscan::FormatAxisValue(shortest, false) + QStringLiteral(" mm")))
                << qPrintable(box.text);
        }
        EXPECT_NEAR(view->MmAcross(), c.shown, 1e-3);
        // The ruler drawn is the one of the length shown.
        cscan::RulerInput in;
        in.L = l.L;
        in.R = l.R;
        in.majorStep = cscan::MajorRulerStep(1.0f, false);
        in.mmAcross = view->MmAcross();
        in.extentX = 100.0f;
        in.stepX = 1.0f;
        in.rows = 100;
        in.widthOverride = true;
        std::vector<int> expected;
        for (const cscan::RulerTick& t : cscan::BuildXRuler(in).ticks)
            if (t.major)
                expected.push_back(t.x);
        EXPECT_GE(expected.size(), 2u);
        EXPECT_EQ(majorTicks(), expected);
    }
}
