// Picking and dragging gates on the A-scan control, and the double click.

#include "AScanPainterTestSupport.h"
#include "measure/MeasureTestSupport.h"

#include "ascan/CZoomLabel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

using namespace ascanpaintertest;

namespace {

// A page hosting the control, recording the messages it gets.
class Page : public QWidget, public Listener
{
};

} // namespace

// The part codes are 1 for the body, 2 for the start end and 3 for the far end. HoveredGate()
// counts from 1, with 0 for no gate, while SetGate() counts from 0, so slot 0 is reported as gate
// 1.
TEST_F(PainterTest, HitTestPicksGatePartWithAOverB)
{
    make();
    painter->SetGate(0, 1, 0.25f, 0.5f, 50);   // A: columns 100..299, row 99
    painter->SetGate(1, 1, 0.5f, 0.4f, 50);    // B: columns 200..359, row 99
    struct Case
    {
        int x, y, gate, part;
    };
    // An end is caught up to two columns outside it (301 hits A's end at 299, 97 misses its start
    // at 100) and a gate one row above or below its line (98 and 100 hit, 97 and 101 miss). At
    // (202, 99) B's start end is in reach as well, yet A's body is picked, because A is tried over
    // B as a whole.
    const Case cases[] = {
        {100, 99, 1, 2},  {102, 100, 1, 2}, {100, 98, 1, 2},  {100, 101, 0, 0}, {97, 99, 0, 0},
        {150, 98, 1, 1},  {298, 99, 1, 3},  {301, 99, 1, 3},  {250, 99, 1, 1},  {202, 99, 1, 1},
        {330, 99, 2, 1},  {359, 99, 2, 3},  {357, 100, 2, 3}, {50, 99, 0, 0},   {150, 97, 0, 0},
    };
    for (const Case& c : cases) {
        painter->OnMouseMove(QPoint(c.x, c.y));
        EXPECT_EQ(painter->HoveredGate(), c.gate) << c.x << "," << c.y;
        EXPECT_EQ(painter->HoveredPart(), c.part) << c.x << "," << c.y;
    }

    // Both ends within reach: the start end wins.
    painter->SetGate(0, 1, 0.25f, 0.004f, 50);   // columns 100..101
    // Column 101 is the end itself and just one column from the start at 100, so the part code
    // shows which end has priority.
    painter->OnMouseMove(QPoint(101, 99));
    EXPECT_EQ(painter->HoveredPart(), 2);

    // Nothing is picked in the spectrum or while the gates follow the DAC.
    painter->SetCurveFlag(7, 1, true);
    // This point picked gate 2 in the table above, so the miss comes from the flag alone. The flag
    // is cleared again before the spectrum check for the same reason.
    painter->OnMouseMove(QPoint(330, 99));
    EXPECT_EQ(painter->HoveredGate(), 0);
    painter->SetCurveFlag(7, 0, true);
    painter->SetDisplayMode(4);
    // The row is read back from the record after the mode change, so a gate that moved with the
    // display could not explain the miss.
    painter->OnMouseMove(QPoint(330, painter->GetGateRecord(1).y));
    EXPECT_EQ(painter->HoveredGate(), 0);
}

// Each case drags gate A's body to another row and reads the threshold from the band, the moving
// copy shown during a drag. The gate's own record has to stay at 50 throughout.
TEST_F(PainterTest, DraggedThresholdStaysInItsRange)
{
    struct Case
    {
        int mode;
        int toY;
        int threshold;
    };
    // Rectified: 5..95 %. RF (zero line 99): never inside -5..5.
    const Case cases[] = {
        {0, -50, 95}, {0, 198, 5}, {0, 100, 50},
        {3, 97, 5},   {3, 101, -5}, {3, 0, 95}, {3, 198, -95}, {3, 99, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " to row " << c.toY);
        // A fresh control for each case keeps the mode, hover and drag state of the previous one
        // out of it.
        make();
        painter->SetDisplayMode(c.mode);
        painter->SetGate(0, 1, 0.25f, 0.5f, 50);
        // The row for 50 % depends on the display mode, so the grab point is taken from the record
        // and not written as a constant.
        const int y = painter->GetGateRecord(0).y;
        painter->OnMouseMove(QPoint(150, y));
        ASSERT_EQ(painter->HoveredPart(), 1);
        painter->OnLButtonDown(QPoint(150, y));
        ASSERT_TRUE(painter->IsDragging());
        painter->OnMouseMove(QPoint(150, c.toY));
        EXPECT_EQ(painter->GetGateRecord(CAScanPainter::SlotBand).threshold, c.threshold);
        // Without a setup the release changes no gate.
        painter->OnLButtonUp(QPoint(150, c.toY));
        EXPECT_FALSE(painter->IsDragging());
        EXPECT_EQ(painter->GetGateRecord(CAScanPainter::SlotBand).on, 0);
        EXPECT_EQ(painter->GetGateRecord(0).threshold, 50);
    }
}

// The start at column 100 is pulled past the end at 299 to column 350. The old end then becomes x1
// and the pointer x2, which keeps x1 at or below x2.
TEST_F(PainterTest, DraggingAnEndPastTheOtherSwapsThem)
{
    make();
    painter->SetGate(0, 1, 0.25f, 0.5f, 50);
    painter->OnMouseMove(QPoint(100, 99));
    painter->OnLButtonDown(QPoint(100, 99));
    painter->OnMouseMove(QPoint(350, 120));
    // The reference is kept and read again after the mode change below, so it has to go on naming
    // the control's own slot.
    const auto& band = painter->GetGateRecord(CAScanPainter::SlotBand);
    EXPECT_EQ(band.x1, 299);
    EXPECT_EQ(band.x2, 350);
    EXPECT_EQ(band.y, 99);   // an end keeps the row
    // Column 320 lies outside the original gate (100..299) but inside the swapped band (299..350).
    // No render() call comes before this, so the move itself must have painted the band.
    EXPECT_EQ(at(painter->WorkBits(), 320, 99), CAScanPainter::ColourBand);
    // A display-mode change ends the drag.
    painter->SetDisplayMode(3);
    EXPECT_FALSE(painter->IsDragging());
    EXPECT_EQ(painter->HoveredPart(), 0);
    EXPECT_EQ(band.on, 0);
}

namespace {

// Joins the control to a real instrument setup, so that a released drag reaches the gate
// parameters and a changed parameter comes back to the control. Tests that need no setup use
// PainterTest.
class PainterSetupTest : public measuretest::MeasureTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because attach() needs its setup object.
        MeasureTest::SetUp();
        page = std::make_unique<Page>();
        page->resize(800, 600);
        page->show();
        painter = new CAScanPainter();
        painter->Create(QRect(0, 0, 400, 210), page.get(), 1000);
        attach();
    }
    void TearDown() override
    {
        // Undone in reverse order: the resolver goes back before the page is destroyed, so no gate
        // lookup can reach the control through it afterwards.
        ascan::SetGateDisplayResolver(m_previous);
        page.reset();
        MeasureTest::TearDown();
    }
    void attach()
    {
        painter->ownerSetup = setupObject.get();
        setupObject->ascanControl = painter;
        // The call returns the resolver it replaces, which TearDown puts back. The lambda captures
        // nothing and finds the control through the setup it is given, so a null setup yields no
        // display.
        m_previous = ascan::SetGateDisplayResolver(
            [](const CInstrumentSetup* s) -> ascan::IGateDisplay* { return s ? s->ascanControl : nullptr; });
        // Comes last, when both pointers and the resolver are in place and the update can find the
        // control.
        measure()->UpdateGates(3);
    }
    float value(int index) const { return param(index)->GetValue(); }
    // The start point has to lie on a gate part. A failed ASSERT leaves just this helper, so the
    // calling test goes on with its own checks.
    void drag(QPoint from, QPoint to)
    {
        painter->OnMouseMove(from);
        ASSERT_NE(painter->HoveredPart(), 0);
        painter->OnLButtonDown(from);
        painter->OnMouseMove(to);
        painter->OnLButtonUp(to);
    }

    std::unique_ptr<Page> page;
    // Not owned: the control is created under the page, and TearDown frees only the page.
    CAScanPainter* painter = nullptr;

private:
    ascan::GateDisplayResolver m_previous;
};

} // namespace

TEST_F(PainterSetupTest, BodyDragKeepsTheWidthAndEndDragChangesIt)
{
    gate(0, 20.0f, 40.0f, 50.0f);
    const auto& a = painter->GetGateRecord(0);
    ASSERT_EQ(a.on, 1);
    const float width = value(CBaseMeasure::IndexAWidth);
    const float start = value(CBaseMeasure::IndexAStart);
    // The middle of the body is far from both ends, which would otherwise be picked within two
    // columns.
    const int x = (a.x1 + a.x2) / 2;

    // The body moves right and up: start and threshold change, width stays.
    drag(QPoint(x, a.y), QPoint(x + 40, a.y - 40));
    EXPECT_FLOAT_EQ(value(CBaseMeasure::IndexAWidth), width);
    EXPECT_GT(value(CBaseMeasure::IndexAStart), start);
    EXPECT_GT(value(CBaseMeasure::IndexAThreshold), 50.0f);
    // The gate set pushed the moved gate back to the control.
    EXPECT_GT(painter->GetGateRecord(0).threshold, 50);

    // The end end: only the width changes.
    const float movedStart = value(CBaseMeasure::IndexAStart);
    const float movedWidth = value(CBaseMeasure::IndexAWidth);
    // Both points are worked out before drag() runs, so the target is 40 columns from the end's
    // old position.
    drag(QPoint(painter->GetGateRecord(0).x2, painter->GetGateRecord(0).y),
         QPoint(painter->GetGateRecord(0).x2 + 40, painter->GetGateRecord(0).y));
    EXPECT_FLOAT_EQ(value(CBaseMeasure::IndexAStart), movedStart);
    EXPECT_GT(value(CBaseMeasure::IndexAWidth), movedWidth);
}

// Three double clicks in a row: enlarge, shrink back, then enlarge again without gates. The parent
// page gets window messages, while the separate listener gets the notify code.
TEST_F(PainterSetupTest, DoubleClickEnlargesWithTheZoomReadOut)
{
    setupObject->SetSubmode(5);
    Listener listener;
    painter->listenerWnd = listener.GetSafeHwnd();
    painter->SetLabelText(QStringLiteral("24.0 dB"));
    gate(0, 20.0f, 40.0f, 50.0f);

    painter->OnLButtonDblClk(QPoint(10, 10));
    EXPECT_TRUE(painter->IsEnlarged());
    EXPECT_EQ(page->messages, (std::vector<UINT>{WM_ASCAN_ENLARGE_TOGGLED, WM_ASCAN_OPEN_MEASURE}));
    EXPECT_EQ(listener.codes.back(), CAScanPainter::NotifyDoubleClick);
    CZoomLabel* zoom = painter->ZoomLabel();
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->Exists());
    EXPECT_EQ(zoom->GetDlgCtrlID(), CAScanPainter::ZoomLabelId);
    EXPECT_EQ(zoom->height(), 250);
    // The read-out is 150 pixels wide of the control's 400 and sits against its right edge.
    EXPECT_EQ(zoom->geometry().left(), 400 - 150);
    EXPECT_EQ(zoom->text, QStringLiteral("24.0 dB"));

    // Emptied so that the next comparison covers the second click alone. Shrinking sends the same
    // two messages in the same order as enlarging.
    page->messages.clear();
    painter->OnLButtonDblClk(QPoint(10, 10));
    EXPECT_FALSE(painter->IsEnlarged());
    // Asked through the pointer taken while the read-out was open, so the label object has to
    // outlive its window.
    EXPECT_FALSE(zoom->Exists());
    EXPECT_EQ(page->messages, (std::vector<UINT>{WM_ASCAN_ENLARGE_TOGGLED, WM_ASCAN_OPEN_MEASURE}));

    // Without gates the read-out is 100 pixels high.
    measure()->SetParamValue(CBaseMeasure::IndexASwitch, 0.0f);
    ASSERT_EQ(painter->GetGateRecord(0).on, 0);
    painter->OnLButtonDblClk(QPoint(10, 10));
    EXPECT_EQ(painter->ZoomLabel()->height(), 100);
}

TEST_F(PainterSetupTest, SmallControlOpensTheReadOutWithoutEnlarging)
{
    painter->resize(200, 160);
    ASSERT_TRUE(painter->IsSmall());
    setupObject->SetSubmode(5);
    painter->OnLButtonDblClk(QPoint(10, 10));
    EXPECT_FALSE(painter->IsEnlarged());
    EXPECT_EQ(page->messages, (std::vector<UINT>{WM_ASCAN_OPEN_MEASURE}));

    // Without a setup a double click does nothing at all.
    page->messages.clear();
    // Back to the size that enlarged in the previous test, so that the missing setup is the sole
    // reason for nothing happening.
    painter->resize(400, 210);
    painter->ownerSetup = nullptr;
    painter->OnLButtonDblClk(QPoint(10, 10));
    EXPECT_FALSE(painter->IsEnlarged());
    EXPECT_TRUE(page->messages.empty());
}

TEST_F(PainterSetupTest, TcgDisplayIsSwitchedOnForSoftwareTcg)
{
    ASSERT_EQ(painter->GetTcgFlag(), 0);
    setup::EnsureTcgDisplay(painter);
    EXPECT_EQ(painter->GetTcgFlag(), 1);
    // This lookup goes through the resolver installed by attach().
    EXPECT_EQ(ascan::GateDisplayOf(setupObject.get()), painter);
}

// Draws a single tone in the spectrum with the frequency band taken from the pulser, then closes
// the band, then leaves the mode.
TEST_F(PainterSetupTest, SpectrumTakesBandAndRateFromThePulser)
{
    setPulrec(CPulrec::IdLowFFT, 1.0f);
    setPulrec(CPulrec::IdHighFFT, 10.0f);
    painter->SetDisplayMode(4);
    EXPECT_EQ(painter->ClientHeight(), 210 + CAScanPainter::SpectrumExtraHeight);
    std::vector<std::int16_t> s(CAScanPainter::MaxSamples);
    // A sine of amplitude 200 with 200 full cycles in every 4096 samples, so the trace has one
    // clear peak to look for.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(std::lround(200.0 * std::sin(2.0 * 3.14159265358979 * 200.0 * static_cast<double>(i) / 4096.0)));
    painter->SetAScan(s.data(), static_cast<int>(s.size()));
    // Taken after the mode change, so the comparison below also covers the extra rows of the
    // spectrum.
    const std::size_t size = static_cast<std::size_t>(painter->ClientHeight()) * painter->Stride();

    pulrec()->UpdateFftLimits();
    ASSERT_FLOAT_EQ(pulrec()->GetLastNyquist(), 25.0f);
    painter->Render(&painter->Buffer());
    EXPECT_EQ(painter->DisplayBits()[8 * static_cast<std::size_t>(painter->Stride()) + 172], CAScanPainter::ColourTrace);

    // A band that ends below its start: nothing drawn.
    setPulrec(CPulrec::IdHighFFT, 0.5f);
    painter->Render(&painter->Buffer());
    // Compares the whole bitmap with the background, so a single trace pixel left from the first
    // render would fail it.
    EXPECT_EQ(0, std::memcmp(painter->DisplayBits(), painter->BackgroundBits(), size));

    // Back to rectified: the control takes its own height again.
    painter->SetDisplayMode(0);
    EXPECT_EQ(painter->ClientHeight(), 210);
}

namespace {

// Delivery is synchronous, so the cursor and the hover state can be checked right after the call.
// As in Qt's own events, a move names no button, and the held buttons are those after the event,
// hence none for a release.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(PainterTest, PointerEventsPickDragAndShapeTheCursor)
{
    make();
    painter->SetGate(0, 1, 0.25f, 0.5f, 50);   // columns 100..299, row 99
    sendMouse(painter.get(), QEvent::MouseMove, QPoint(200, 99), Qt::NoButton);
    EXPECT_EQ(painter->HoveredPart(), 1);
    EXPECT_EQ(painter->cursor().shape(), Qt::SizeAllCursor);
    sendMouse(painter.get(), QEvent::MouseMove, QPoint(299, 99), Qt::NoButton);
    EXPECT_EQ(painter->cursor().shape(), Qt::SizeHorCursor);
    // Back to the body, because the last move had picked the end and the press would take hold of
    // that.
    sendMouse(painter.get(), QEvent::MouseMove, QPoint(200, 99), Qt::NoButton);

    sendMouse(painter.get(), QEvent::MouseButtonPress, QPoint(200, 99), Qt::LeftButton);
    ASSERT_TRUE(painter->IsDragging());
    // Below the graticule the pointer is held at its last row (198).
    sendMouse(painter.get(), QEvent::MouseMove, QPoint(220, 205), Qt::LeftButton);
    const auto& band = painter->GetGateRecord(CAScanPainter::SlotBand);
    // The pointer went 20 columns right, so the start goes from 100 to 120. The band's row follows
    // the held pointer to 198, while the threshold stops at its limit of 5.
    EXPECT_EQ(band.x1, 120);
    EXPECT_EQ(band.y, 198);
    EXPECT_EQ(band.threshold, 5);
    sendMouse(painter.get(), QEvent::MouseButtonRelease, QPoint(220, 205), Qt::NoButton);
    EXPECT_FALSE(painter->IsDragging());
    sendMouse(painter.get(), QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(painter->cursor().shape(), Qt::ArrowCursor);
}
