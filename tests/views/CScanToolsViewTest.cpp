/*
 * Mouse tools of the C-scan view are driven here with synthetic events, and the tests check what
 * the view then reports, draws and stores. Events go straight to the view; its answers come back
 * as WM_CSCAN_NOTIFY messages, which the page copies into a list of notes for the tests to
 * compare. Closing a polygon opens a modal histogram, so a catcher with a timer has to be running
 * before the closing click. The fixture supplies a filled scan of known contents, and a test
 * clears the notes just before an action whose messages it wants to see alone.
 */
#include "common/CLDBReader.h"
#include "cscan/ScanRecorder.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "views/CCTLT_CScan.h"
#include "views/CDLG_Polygon.h"
#include "views/FinishedScanView.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "support/BoxCatcher.h"
#include "support/WindowOwners.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A page that records what the view tells it.
class Page : public QWidget, public platform::MessageWindow
{
public:
    // For codes 2, 3 and 8 the argument is a pointer. What it points to is copied while the
    // message is handled, so tests read the copies and use arg itself only as a number or to check
    // for null.
    struct Note
    {
        int code;
        LPARAM arg;
        std::vector<std::int16_t> samples;   // code 2
        float xy[2] = {0, 0};                // code 3
        cscan::DistanceRecord distance;      // code 8
    };
    Page()
    {
        OnMessage(WM_CSCAN_NOTIFY, [this](WPARAM code, LPARAM arg) {
            Note n{int(code), arg, {}, {0, 0}, {}};
            // Codes 2 and 3 may come with a null argument, meaning there is no frame or no place.
            // The samples then stay empty and xy stays zero, so a test tells this case by arg
            // being 0. A frame is taken as 8 samples, the length the fixture stores.
            if (code == 2 && arg)
                n.samples.assign(reinterpret_cast<const std::int16_t*>(arg),
                                 reinterpret_cast<const std::int16_t*>(arg) + 8);
            if (code == 3 && arg) {
                n.xy[0] = reinterpret_cast<const float*>(arg)[0];
                n.xy[1] = reinterpret_cast<const float*>(arg)[1];
            }
            if (code == 8)
                n.distance = *reinterpret_cast<const cscan::DistanceRecord*>(arg);
            notes.push_back(n);
            return LRESULT(0);
        });
    }
    // Codes in order of arrival, so that one comparison checks both which messages came and their
    // sequence.
    std::vector<int> codes() const
    {
        std::vector<int> c;
        for (const Note& n : notes)
            c.push_back(n.code);
        return c;
    }
    std::vector<Note> notes;
};

// What the region histogram showed, caught while it runs, and whether
// every window but the page then had an owner.
struct HistogramCatcher
{
    // Stays false when no histogram opened. Tests assert it before they look at the data, which
    // would otherwise be defaults.
    bool seen = false;
    RegionHistogramData data;
    std::array<QRect, 40> bars{};
    ::testing::AssertionResult owners = ::testing::AssertionSuccess();
    QTimer poll;
    // The click that closes the polygon does not return until the modal dialog ends. Only a timer
    // served by the dialog's own event loop can look at it and dismiss it, so construct this
    // before that click.
    explicit HistogramCatcher(const QWidget* page)
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, page] {
            auto* dlg = dynamic_cast<CDLG_Polygon*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            // Stopping first makes this a single catch. Everything is read before the reject,
            // while the dialog is still on screen and its window owner can be checked.
            poll.stop();
            seen = true;
            owners = testsupport::OnlyThePageIsWithoutOwner(page);
            data = dlg->Data();
            bars = dlg->BarRects();
            dlg->reject();
        });
        poll.start();
    }
};

// The finished scan of 100 rows x 8 columns: rows 0..49 hold index 0 and
// rows 50..99 index 126 in depth cell 3, every frame stored with samples
// telling its row and column.
class CScanTools : public testing::Test, protected viewtest::FinishedScanView
{
protected:
    Page page;

    void SetUp() override
    {
        // Build reports problems through fatal assertions, which by themselves leave only Build;
        // the wrapper makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(Build(100, false));
        page.resize(600, 400);
        // Reparenting hides a widget in Qt, so the view has to be shown again afterwards. It also
        // has to be visible to grab the mouse.
        view->setParent(&page);
        view->move(0, 0);
        page.show();
        view->show();
        cscan::ScanRecorder* rec = view->Recorder();
        for (int r = 0; r < 100; ++r)
            for (int c = 0; c < 8; c += 4) {
                const std::int16_t s[8] = {std::int16_t(r), std::int16_t(c), 1, 2, 3, 4, 5, 6};
                ASSERT_TRUE(rec->MergeFrame(r, c, 8, s));
                for (int k = c; k < c + 4; ++k)
                    volume.Cells(r, k)[3] = r < 50 ? 0 : 126;
            }
        // The index values were written directly into the volume, so the images have to be
        // projected again before the view can show them.
        rec->ReprojectImages();
        // The state is set as a plain field. SetScanState(3) would also notify the page and may
        // move the cursor, which one test below examines by itself.
        view->ScanState = 3;
        view->Redraw(1);
        page.notes.clear();
    }
    // The page would delete the view as its child: the fixture's owner goes first.
    void TearDown() override { view.reset(); }

    // sendEvent delivers synchronously and does not test whether the point lies within the widget.
    // Assertions can follow at once, and points far outside the view still reach it, as a grabbed
    // mouse would deliver them.
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton)
    {
        // Qt's buttons() leaves out the button just released, so a release holds none here, like a
        // plain move. A press or double click does include its own button.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                          ? Qt::NoButton
                                          : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(p), QPointF(view->mapToGlobal(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    void move(QPoint p) { send(QEvent::MouseMove, p); }
    // The move comes first, as with a real pointer, so a click can also produce the notes of a
    // move. Tests therefore look at the last note after a click.
    void click(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        move(p);
        send(QEvent::MouseButtonPress, p, b);
        send(QEvent::MouseButtonRelease, p, b);
    }
    QRect top() const
    {
        const auto& l = view->Layout();
        // R and B are one past the last pixel, while QRect built from two points includes both,
        // hence the - 1.
        return QRect(QPoint(l.L, l.T), QPoint(l.R - 1, l.B - 1));
    }
};

} // namespace

TEST_F(CScanTools, PolygonOverTheWholeTopViewOpensTheHistogram)
{
    const QRect t = top();
    view->SetMouseMode(7);
    EXPECT_EQ(QWidget::mouseGrabber(), view.get());
    HistogramCatcher catcher(&page);
    // Corners, one of them beyond the view: held to its edge.
    click(t.topLeft());
    click(QPoint(t.right() + 40, t.top()));
    click(t.bottomRight());
    click(t.bottomLeft());
    click(t.bottomLeft());   // the last vertex again closes
    ASSERT_TRUE(catcher.seen);
    EXPECT_TRUE(catcher.owners);
    EXPECT_EQ(view->mouseMode, -1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    const cscan::RegionStatistics& s = catcher.data.stats;
    EXPECT_GE(s.cellCount, 100);
    EXPECT_GT(s.bars[0], 0);
    EXPECT_GT(s.bars[9], 0);   // floor(20 x 126 / 253)
    // The two bars add up to the whole count, so no cell fell into another bar or went uncounted.
    EXPECT_EQ(s.bars[0] + s.bars[9], s.cellCount);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(catcher.bars[static_cast<std::size_t>(i)].isEmpty(), i != 0 && i != 9);
    }
    // The corners run from T to B - 1, which are one less than the height apart: 159 for an image
    // 160 high.
    EXPECT_EQ(catcher.data.thumbnail.size(), QSize(view->ImageWidth(), view->ImageHeight() - 1));
    EXPECT_FALSE(catcher.data.reportPicture.isNull());
    // Closing also empties the polygon, so the next one starts without old vertices.
    EXPECT_EQ(view->polygon.count, 0);
}

TEST_F(CScanTools, FlippedPolygonCountsFromTheRight)
{
    view->SetFlipped(1);
    const QRect t = top();
    // A quarter keeps well clear of the border between the two halves. With 549 pixels it is 137
    // wide, about 25 rows, so it reaches from row 99 down to about row 75, all above row 50.
    const QRect leftQuarter(t.topLeft(), QPoint(t.left() + t.width() / 4, t.bottom()));
    view->SetMouseMode(7);
    HistogramCatcher catcher(&page);
    click(leftQuarter.topLeft());
    click(leftQuarter.topRight());
    click(leftQuarter.bottomRight());
    // The second way to close: a double click in place of a click on the last vertex. Three
    // corners make a triangle, which is enough because the whole quarter holds one index.
    send(QEvent::MouseButtonDblClick, leftQuarter.bottomRight(), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, leftQuarter.bottomRight(), Qt::LeftButton);
    ASSERT_TRUE(catcher.seen);
    // The left of a flipped view shows the last rows: index 126 only.
    EXPECT_EQ(catcher.data.stats.bars[0], 0);
    EXPECT_EQ(catcher.data.stats.bars[9], catcher.data.stats.cellCount);
    EXPECT_TRUE(catcher.data.flipped);
}

TEST_F(CScanTools, SmallRegionShowsText399)
{
    const QRect t = top();
    view->SetMouseMode(7);
    // The message box is modal like the histogram, so its catcher too has to exist before the
    // double click.
    testsupport::BoxCatcher box;
    // One vertex and a double click on the same pixel enclose no area. The tool must refuse it and
    // still end its mode and release the mouse.
    click(t.topLeft() + QPoint(2, 2));
    send(QEvent::MouseButtonDblClick, t.topLeft() + QPoint(2, 2), Qt::LeftButton);
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, LangText(399));
    EXPECT_EQ(view->mouseMode, -1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(CScanTools, MarkerToolsAreHeldToTheirAreasAndReleasedByTheRightButton)
{
    const auto& l = view->Layout();
    struct Case
    {
        int mode;
        QRect area;
        int axis;
    };
    // The areas include R and the bottom edge itself, unlike top(), because a marker must be able
    // to reach the very end of its axis. Mode 1 spans both views, mode 3 the top view alone and
    // mode 5 the lower one.
    for (const Case& c : {Case{1, QRect(QPoint(l.L, l.T), QPoint(l.R, l.SB)), 0},
                          Case{3, QRect(QPoint(l.L, l.T), QPoint(l.R, l.B)), 1},
                          Case{5, QRect(QPoint(l.L, l.ST), QPoint(l.R, l.SB)), 2}}) {
        SCOPED_TRACE(c.mode);
        view->SetMouseMode(static_cast<std::int16_t>(c.mode));
        EXPECT_EQ(view->ConfinedArea(), c.area);
        EXPECT_EQ(view->LastWarpTarget(), cscan::AreaCentre(c.area));
        EXPECT_EQ(QWidget::mouseGrabber(), view.get());
        click(QPoint(c.area.left() + 5, c.area.top() + 5));   // first marker set, the second follows
        EXPECT_EQ(view->mouseMode, c.mode + 1);
        page.notes.clear();
        move(QPoint(2000, 2000));   // far outside: held at the area's right and bottom edge
        ASSERT_FALSE(page.notes.empty());
        EXPECT_EQ(page.notes.front().code, 4);
        // Mode m moves marker m - 1. After the first click the mode is c.mode + 1, so the marker
        // being moved has index c.mode: starting from mode 1, mode 2 moves markers[1].
        const float held = view->markers[static_cast<std::size_t>(c.mode)].value;
        if (c.axis == 0)
            EXPECT_FLOAT_EQ(held, 100.0f);   // the scan's end
        else if (c.axis == 1)
            EXPECT_FLOAT_EQ(held, 0.0f);     // the bottom of the top view
        else
            EXPECT_FLOAT_EQ(held, 30.0f);    // the window's end
        click(c.area.center(), Qt::RightButton);
        EXPECT_EQ(page.notes.back().code, 5);
        EXPECT_EQ(page.notes.back().arg, c.axis);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_TRUE(view->ConfinedArea().isNull());
        EXPECT_FALSE(view->markers[static_cast<std::size_t>(c.mode)].enabled);
    }
}

TEST_F(CScanTools, MarkOffAndDestroyLetThePointerGo)
{
    view->SetMouseMode(10);
    EXPECT_EQ(QWidget::mouseGrabber(), view.get());
    view->SetMouseMode(-1);
    EXPECT_EQ(view->mouseMode, -1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    view->SetMouseMode(7);
    EXPECT_EQ(QWidget::mouseGrabber(), view.get());
    // The view is destroyed while it still holds the grab. The reset in TearDown then finds an
    // empty pointer and does nothing.
    view.reset();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(CScanTools, CursorTellsFrameThenPosition)
{
    const auto& l = view->Layout();
    move(QPoint(l.L + 30, l.B - 10));   // image pixel 30, row 10 from the bottom: column 0
    ASSERT_EQ(page.codes(), (std::vector<int>{9, 2, 3}));
    // With 549 pixels for 100 rows a row is 5.49 wide, so pixel 30 lies in row 5. The place told
    // below is 30 / 549 x 100, about 5.46 mm, in the same row.
    const int row = cscan::CellAtPixel(view->Recorder()->Images().rowEnds, 30);
    ASSERT_EQ(page.notes[1].samples.size(), 8u);
    EXPECT_EQ(page.notes[1].samples[0], row);
    EXPECT_EQ(page.notes[1].samples[1], 0);   // the whole frame of the first line
    EXPECT_FLOAT_EQ(page.notes[2].xy[0], 30.0f / view->ImageWidth() * 100.0f);
    EXPECT_FLOAT_EQ(page.notes[2].xy[1], 10.0f / view->ImageHeight() * 8.0f);

    // The first pixel of a row that begins a little before the row's grid
    // line reads out a place of that row.
    const std::vector<int>& rowEnds = view->Recorder()->Images().rowEnds;
    // rowEnds[k - 1] is the first pixel of row k, whose grid line lies at k x width / 100;
    // multiplying out keeps the test in integers. If row 1 began on pixel 5 of 549, then 500 < 549
    // and a plain conversion would give 0.91 mm, a place in row 0. The reported place must agree
    // with the frame instead.
    int first = -1;
    for (int k = 1; k < 100 && first < 0; ++k)
        if (rowEnds[std::size_t(k - 1)] * 100 < k * view->ImageWidth())
            first = k;
    // Without such a row the checks below would prove nothing, so its absence is a failure.
    ASSERT_GT(first, 0) << "every row begins on a whole pixel";
    page.notes.clear();
    move(QPoint(l.L + rowEnds[std::size_t(first - 1)], l.B - 10));
    ASSERT_EQ(page.codes(), (std::vector<int>{9, 2, 3}));
    EXPECT_EQ(page.notes[1].samples[0], first);
    EXPECT_EQ(cscan::GridCell(page.notes[2].xy[0], 1.0f), first) << page.notes[2].xy[0];

    // Placed with mode 0, then removed with the right button.
    view->SetMouseMode(0);
    click(QPoint(l.L + 100, l.T + 10));
    EXPECT_TRUE(view->cursorPlaced);
    // CursorX counts image pixels from the left edge of the view, and -1 stands for no cursor.
    EXPECT_EQ(view->CursorX, 100);
    page.notes.clear();
    move(QPoint(l.L + 200, l.T + 10));   // a placed cursor stays
    EXPECT_TRUE(page.notes.empty());
    click(QPoint(l.L + 200, l.T + 10), Qt::RightButton);
    EXPECT_EQ(page.codes().back(), 1);
    EXPECT_EQ(view->CursorX, -1);
}

TEST_F(CScanTools, DistanceAndSliceByTheMouse)
{
    const auto& l = view->Layout();
    view->SetMouseMode(10);
    click(QPoint(l.L + 10, l.T + 50));
    click(QPoint(l.L + 110, l.T + 50));
    ASSERT_EQ(page.codes().back(), 8);
    const cscan::DistanceRecord d = page.notes.back().distance;
    // The clicks are 100 pixels apart on a 100 mm scan, so at a width of 549 the distance is about
    // 18.2 mm.
    EXPECT_NEAR(d.end - d.start, 100.0f * 100.0f / view->ImageWidth(), 1e-3);

    SliceCursor slice;
    view->slice = &slice;
    view->SetMouseMode(9);
    EXPECT_EQ(slice.mode, 1);
    // SB is the bottom of the lower view and so the full depth of 30. The depth goes to the
    // attached slice cursor, while the recorder's cursor takes on the mode.
    move(QPoint(l.L + 10, l.SB));
    EXPECT_FLOAT_EQ(slice.depth, 30.0f);
    EXPECT_EQ(view->Recorder()->Cursor().mode, 1);
    click(QPoint(l.L + 10, l.SB), Qt::RightButton);
    EXPECT_EQ(page.codes().back(), 7);
    // The slice cursor is local to this test and the view outlives it until TearDown, so the
    // pointer has to be taken back.
    view->slice = nullptr;
}

TEST_F(CScanTools, ScanEndPutsTheCursorOnTheLastCellAndTellsItsFrameAtOnce)
{
    const std::int16_t s[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    view->Recorder()->SetScanning(true);
    view->Recorder()->AddFrame(20.5f, 1.5f, s, 8);
    view->Recorder()->SetScanning(false);
    page.notes.clear();
    view->SetScanState(3);
    cscan::ScanRecorder* rec = view->Recorder();
    ASSERT_GE(rec->LastRow(), 0);
    // The ends are exclusive, so - 1 gives the last pixel that still belongs to the cell.
    EXPECT_EQ(view->CursorX, rec->Images().rowEnds[static_cast<std::size_t>(rec->LastRow())] - 1);
    EXPECT_EQ(view->CursorY, rec->Images().columnEnds[static_cast<std::size_t>(rec->LastColumn())] - 1);
    // The views follow the cursor before any touch: the ray under it, the
    // frame it reads, then its place (as a move of the pointer tells them).
    ASSERT_EQ(page.codes(), (std::vector<int>{9, 2, 3}));
    std::vector<std::int16_t> stored(8);
    // The same frame is read independently of the view. Its shot number must be the argument of
    // code 9 and its samples those of code 2.
    const int shot = rec->ReadCursorFrame(rec->LastRow(), rec->LastColumn(), stored.data(), 8);
    ASSERT_GE(shot, 0);
    EXPECT_EQ(page.notes[0].arg, shot);
    EXPECT_EQ(page.notes[1].samples, stored);
    EXPECT_FLOAT_EQ(page.notes[2].xy[0], float(view->CursorX) / view->ImageWidth() * 100.0f);
    EXPECT_FLOAT_EQ(page.notes[2].xy[1], float(view->CursorY) / view->ImageHeight() * 8.0f);

    // A scan that stored nothing has no cursor: the views are told that no
    // frame follows, and no place (the probe's last may lie outside).
    view->SetMouseMode(-1);
    ASSERT_EQ(view->CursorX, -1);
    ASSERT_TRUE(rec->StartScan(nullptr));
    page.notes.clear();
    view->SetScanState(3);
    EXPECT_EQ(view->CursorX, -1);
    ASSERT_EQ(page.codes(), (std::vector<int>{9, 2, 3}));
    // Shot numbers start at 0, so the absence of a shot is told as -1, while the missing frame and
    // place are null pointers. All three messages are still sent, which lets the receivers drop
    // what they showed before.
    EXPECT_EQ(page.notes[0].arg, -1);
    EXPECT_EQ(page.notes[1].arg, 0);
    EXPECT_EQ(page.notes[2].arg, 0);
}

TEST_F(CScanTools, RubberBandIsMagentaThenDottedOverACrossing)
{
    const auto& l = view->Layout();
    const QPoint a(l.L + 20, l.T + 20), b(l.L + 220, l.T + 20), c(l.L + 220, l.T + 120);
    view->SetMouseMode(7);
    click(a);
    click(b);
    move(c);
    const QRgb magenta = qRgb(255, 0, 255);
    // Alpha is forced to opaque so that pixels compare equal to qRgb values whatever the image
    // keeps in that byte.
    auto at = [&](QPoint p) { return view->FrontLayer().pixel(p) | 0xFF000000u; };
    EXPECT_EQ(at(QPoint(l.L + 120, l.T + 20)), magenta);    // p0 p1
    EXPECT_EQ(at(QPoint(l.L + 220, l.T + 70)), magenta);    // p1 to the pointer
    // A point whose edge crosses p0 p1: the open path stays, the band turns dotted black.
    const QPoint across(l.L + 120, l.T + 2);
    click(c);
    // The line from c (220, 120) to this point (120, 2) passes height 20 at about x = 135, between
    // the ends of p0 p1, so it crosses that edge.
    move(across);
    EXPECT_FALSE(view->polygon.currentValid);
    int black = 0, magentaOnBand = 0;
    for (int y = l.T + 3; y < l.T + 118; ++y)
        for (int x = l.L + 121; x < l.L + 220; ++x) {
            black += at(QPoint(x, y)) == qRgb(0, 0, 0);
            // Only the band may count here. The limits leave out p0 p1 at height 20 and p1 p2 at x
            // = 220, which rightly stay magenta.
            magentaOnBand += at(QPoint(x, y)) == magenta && y > l.T + 25 && x < l.L + 215;
        }
    EXPECT_GT(black, 10);
    EXPECT_EQ(magentaOnBand, 0);
    view->SetMouseMode(-1);
}

TEST(CScanToolsProportional, ScrolledPolygonSelectsExactlyTheOutlinedCells)
{
    // 40 rows by 32 columns (eight lines of four shots), shown two lines high
    // and scrolled up: column 13 holds index 0, its neighbours index 126.
    platform::RegistryStore::current().resetToMemory();
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 0, false);
    ScanVolume volume;
    volume.rows = 40;
    volume.columns = 32;
    volume.depthCells = 10;
    volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
    volume.extentX = 40.0f;
    volume.extentY = 32.0f;
    volume.extentDepth = 10.0f;
    CCTL_CScanDelayKRT view;
    view.resize(578, 375);
    view.show();
    view.AttachScan(&setup, &volume);
    // Four shots of two samples each lie one after another at offsets 0, 2, 4 and 6, giving frames
    // of 8 samples that cover four columns.
    cscan::ShotLayout layout;
    layout.shots = 4;
    for (int i = 0; i < 4; ++i) {
        layout.offsets.push_back(i * 2);
        layout.lengths.push_back(2);
    }
    layout.total = 8;
    ASSERT_TRUE(view.Recorder()->SetShotLayout(layout, nullptr));
    ASSERT_TRUE(view.Recorder()->StartScan(nullptr));
    view.AllocateImages();
    view.SetFitToScreen(0);
    view.SetViewedLines(2);
    // Two lines of the eight fill the height, so the image is four times as high as the view: 640
    // pixels for a height of 160, or 20 a column. Without this excess there would be nothing to
    // scroll.
    ASSERT_GT(view.ImageHeight(), view.Layout().H());
    const std::int16_t samples[8] = {};
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 32; c += 4)
            ASSERT_TRUE(view.Recorder()->MergeFrame(r, c, 8, samples));
        volume.Cells(r, 12)[0] = 126;
        volume.Cells(r, 13)[0] = 0;
        volume.Cells(r, 14)[0] = 126;
    }
    view.Recorder()->ReprojectImages();
    view.ScanState = 3;
    const auto& ends = view.Recorder()->Images().columnEnds;
    const int y0 = ends[12], y1 = ends[13];   // column 13: image rows y0 .. y1 - 1 from the bottom
    // Column 13 then starts 10 pixels above the bottom of the view. With 20 pixels a column y0 is
    // 260, y1 is 280 and the scroll 250, so the outline runs from B - 30 to B - 10.
    view.SetScrollY(y0 - 10);
    const auto& l = view.Layout();
    // Image rows count upwards from the bottom and screen rows downwards, so y1 gives the upper
    // edge. Adding the scroll brings image rows into the view.
    const int top = l.B - y1 + view.ScrollY, bottom = l.B - y0 + view.ScrollY;
    ASSERT_GE(top, l.T);
    ASSERT_LE(bottom, l.B);

    view.SetMouseMode(7);
    HistogramCatcher catcher(&view);   // the view stands alone here
    auto click = [&](QPoint p) {
        for (QEvent::Type t : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(p), QPointF(view.mapToGlobal(p)), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &e);
        }
    };
    // The outline lies on the outer edges R and bottom, one past the last pixel. Each pixel inside
    // must be counted once, with no row of column 12 or 14 among them.
    click(QPoint(l.L, top));
    click(QPoint(l.R, top));
    click(QPoint(l.R, bottom));
    click(QPoint(l.L, bottom));
    click(QPoint(l.L, bottom));
    ASSERT_TRUE(catcher.seen);
    const cscan::RegionStatistics& s = catcher.data.stats;
    // At a width of 549 and 20 pixels a column this is 10980.
    EXPECT_EQ(s.cellCount, static_cast<long long>(l.W()) * (y1 - y0));   // every pixel on column 13, once
    EXPECT_EQ(s.bars[0], s.cellCount);
    EXPECT_EQ(s.bars[9], 0);   // nothing of the neighbours
    // The upper edge in mm includes the scrolled part: 280 x 32 / 640 is 14, where column 13 ends.
    EXPECT_FLOAT_EQ(s.yTop, float(y1) * 32.0f / view.ImageHeight());
}
