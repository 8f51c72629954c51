/*
 * Drives the B-scan control with a synthetic scan of 16 rays and checks what the user and the host
 * page would see: zoom, scroll bars, rulers, shot selection, marker, read-outs and the stored scan
 * information. The fixture's make() builds the setup, host, control, A-scan painter and an empty
 * frame, in that order; tests then send pointer events directly, while the host records the
 * control's messages. Expected pixels come mostly from the control's own transformer. The link
 * flags, registry store and command sink outlive a test, so they are reset or put back.
 */
#include "views/CCTL_BScanDelayKRT.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "bscan/BScanViewMath.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "common/IncomingData.h"
#include "measure/CBaseMeasure.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "report/CScanInfo.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "setup/PulrecHooks.h"
#include "views/CCTL_Ruler.h"

#include <QBuffer>
#include <QScrollBar>
#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace bscan;

namespace {

constexpr int Shots = 16;
// 400 samples along a 40 mm ray make 10 samples per millimetre, so sample 200 lies 20 mm deep.
constexpr int Samples = 400;
// The margins take 20 pixels each way, 793 - 20 = 773 and 363 - 20 = 343; a scroll bar takes 17
// more.
constexpr int ClientW = 793;   // 773 x 343 visible at zoom 1, as on the page
constexpr int ClientH = 363;

// The page: records what the control tells it.
class Host : public QWidget, public platform::MessageWindow
{
public:
    // One view-changed message as it arrived. The factor is filled for code 3, x and depth for
    // code 4; otherwise they stay 0.
    struct Change
    {
        WPARAM code;
        float factor;
        // The control's zoom while the message was being handled, which shows whether the host is
        // told before or after the zoom changes.
        float zoomAtTheTime;
        float x;
        float depth;
    };

    Host()
    {
        OnMessage(WM_BSCAN_VIEW_CHANGED, [this](WPARAM w, LPARAM l) -> LRESULT {
            Change c{w, 0.0f, control ? control->ZoomFactor() : 0.0f, 0.0f, 0.0f};
            // For code 3 lParam points to one float, for code 4 to two, x then depth. They are
            // copied at once, so nothing depends on how long the pointer stays valid; a null one
            // leaves the zeros, which is how a code 4 without a position shows.
            if (w == 3 && l)
                c.factor = *reinterpret_cast<const float*>(l);
            if (w == 4 && l) {
                c.x = reinterpret_cast<const float*>(l)[0];
                c.depth = reinterpret_cast<const float*>(l)[1];
            }
            changes.push_back(c);
            return 0;
        });
        OnMessage(WM_ASCAN_ENLARGE_TOGGLED, [this](WPARAM, LPARAM) -> LRESULT {
            ++enlargeToggles;
            // Both states are sampled inside the handler, because the control has restored them by
            // the time the double click returns.
            enabledDuringToggle = control && control->isEnabled();
            ignoringDuringToggle = g_link.ignoreDataFrames != 0;
            return 0;
        });
    }
    int count(WPARAM code) const
    {
        int n = 0;
        for (const Change& c : changes)
            n += c.code == code;
        return n;
    }

    // Null until make() sets it, so a message sent while the control is being built is recorded
    // with zoom 0.
    CCTL_BScanDelayKRT* control = nullptr;
    std::vector<Change> changes;
    int enlargeToggles = 0;
    bool enabledDuringToggle = true;
    bool ignoringDuringToggle = false;
};

// Pointer events as the window system delivers them.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint p)
{
    // A move reports no button held, even between a press and a release. The control must
    // therefore follow a zoom box from the press it saw, not from the move's button state.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, Qt::MouseButton b, QPoint p) { mouse(w, QEvent::MouseButtonPress, b, p); }
void release(QWidget* w, Qt::MouseButton b, QPoint p) { mouse(w, QEvent::MouseButtonRelease, b, p); }
// The sequence Qt delivers for a double click: the second press is replaced by the double-click
// event, and a release still follows it. The first press and release reach the control as an
// ordinary click.
void dclick(QWidget* w, QPoint p)
{
    press(w, Qt::LeftButton, p);
    release(w, Qt::LeftButton, p);
    mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, p);
    release(w, Qt::LeftButton, p);
}

} // namespace

// A linear scan of 16 vertical rays 2 mm apart, 40 mm deep in a 50 mm part.
class BScanControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is shared by all tests, so a value written by one, such as the measuring unit
        // in the ruler label test, must not reach the next.
        platform::RegistryStore::current().resetToMemory();
        g_link.ignoreDataFrames = 0;
    }
    void TearDown() override
    {
        // The host goes first: it takes the control with it, and the control was given a raw
        // pointer to the setup.
        host.reset();
        setup.reset();
        platform::RegistryStore::current().resetToMemory();
    }

    // Rays run from -15 mm to +15 mm in steps of 2: ray 8 stands at +1 mm, ray 12 at +9 mm.
    static float rayX(int i) { return -15.0f + 2.0f * i; }

    // A read-out row of the page's size showing this fixture's setup.
    void fit(CCTL_MeasDisp& r) const
    {
        r.setup = setup.get();
        r.setGeometry(0, 0, 560, 59);
    }

    // May be called again within a test. The old host goes before its setup is replaced, and
    // pointers or references taken from the earlier control, painter or setup are dead afterwards.
    // A failed ASSERT in here leaves only this function, so callers that must stop as well wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    void make(int submode = CInstrumentSetup::SubmodeLiveKrt, BOOL live = 1, bool fliped = false)
    {
        host.reset();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, submode,
                                                   submode == CInstrumentSetup::SubmodeStoredScan ? 1 : 0, false);
        setup->SetShotCount(Shots);
        for (int i = 0; i < Shots; ++i)
            setup->GetShots()->SetShotLength(i, Samples);
        // Offsets follow from the lengths, so they are computed after every length is set. Tests
        // that write echoes at i * Samples count on shots lying end to end.
        setup->GetShots()->UpdateOffsets();
        CRaysManager* rays = setup->GetRays();
        ASSERT_NE(rays, nullptr);
        rays->SetRayCount(Shots);
        for (int i = 0; i < Shots; ++i) {
            RayRecord* r = rays->GetRay(i);
            // Height is positive upwards: the ray starts 5 mm above the part, enters at 0 and ends
            // at -40. Only the part below the surface counts in the length of 40.
            r->points = {{rayX(i), 5.0f, 0.0f}, {rayX(i), 0.0f, 0.0f}, {rayX(i), -40.0f, 0.0f}};
            r->length = 40.0f;
        }
        CPulrecParam* thickness = setup->FindParam(CFocalLawStraight::IdThickness);
        ASSERT_NE(thickness, nullptr);
        // The parameter takes its value in the setup's own unit, so an inch setup gets 50 / 25.4,
        // about 1.97, for the same 50 mm.
        thickness->LoadValue(setup->IsInch() ? 50.0f / 25.4f : 50.0f);
        setup->flipped = fliped ? 1 : 0;

        host = std::make_unique<Host>();
        host->resize(ClientW, ClientH);
        control = new CCTL_BScanDelayKRT(host.get());
        host->control = control;
        control->setGeometry(0, 0, ClientW, ClientH);
        painter = new CAScanPainter(host.get());
        control->ascanPainter = painter;
        host->show();
        control->InitShots(setup.get(), Shots, live, TRUE);
        control->SetPalette(0, 255, 1, 1);
        // The total is known once the offsets are updated: 16 shots of 400 samples make 6400, all
        // zero until a test writes echoes.
        frame.sampleCount = setup->GetShots()->GetTotal();
        frame.samples.assign(static_cast<std::size_t>(frame.sampleCount), 0);
    }

    // Client point over the middle of ray i, depth mm below the surface.
    QPoint overRay(int i, float depth = 20.0f) const
    {
        const CViewTransformer& t = control->Transformer();
        // Picture pixel, less the scroll, plus the margin. The point holds for the zoom and scroll
        // at the time of the call, so it must be asked for again after either changes.
        return {t.PhysToPixelX(rayX(i)) - control->ScrollX() + CCTLT_BScan::LeftMargin,
                t.PhysToPixelY(-depth) - control->ScrollY() + CCTLT_BScan::TopMargin};
    }
    void move(QPoint p) { mouse(control, QEvent::MouseMove, Qt::NoButton, p); }
    void click(Qt::MouseButton b, QPoint p)
    {
        press(control, b, p);
        release(control, b, p);
    }
    int magentaPixels(const QImage& img) const
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
        return n;
    }

    std::unique_ptr<CInstrumentSetup> setup;
    std::unique_ptr<Host> host;
    // Owned by the host, like the painter below; both pointers are valid until the next make() or
    // TearDown.
    CCTL_BScanDelayKRT* control = nullptr;
    CAScanPainter* painter = nullptr;
    INCOMING_DATA frame;
};

TEST_F(BScanControl, ZoomMakesScrollBarsAndAResizeTakesThemAway)
{
    make();
    EXPECT_EQ(control->VisibleWidth(), 773);
    EXPECT_EQ(control->VisibleHeight(), 343);
    EXPECT_EQ(control->ScrollBarVert(), nullptr);

    control->SetZoom(2.0f, FALSE);
    // At zoom 2 both bars are present, so 793 - 20 - 17 = 756 and 363 - 20 - 17 = 326 remain
    // visible. The picture is twice that reduced size, 1512 x 652, not twice the size seen without
    // bars.
    const int visW = ClientW - 20 - 17;
    const int visH = ClientH - 20 - 17;
    EXPECT_EQ(control->VisibleWidth(), visW);
    EXPECT_EQ(control->ImageWidth(), 2 * visW);
    EXPECT_EQ(control->ImageHeight(), 2 * visH);
    QScrollBar* v = control->ScrollBarVert();
    QScrollBar* h = control->ScrollBarHorz();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(h, nullptr);
    // Range 0 .. H with a page of the visible size.
    EXPECT_EQ(v->minimum(), 0);
    // The largest position is the picture's size less one page, so the last position shows the
    // picture's end: 1512 - 756 = 756 across.
    EXPECT_EQ(v->maximum() + v->pageStep(), control->ImageHeight());
    EXPECT_EQ(h->maximum() + h->pageStep(), control->ImageWidth());
    EXPECT_EQ(v->width(), 17);
    EXPECT_EQ(h->height(), 17);

    // Scrolling past either end stops there; the ruler follows.
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // A single step is 50 pixels; the two steps back below would reach -50 and must stop at 0.
    EXPECT_EQ(control->ScrollX(), 50);
    EXPECT_EQ(control->RulerHor()->scroll, 50);
    h->triggerAction(QAbstractSlider::SliderSingleStepSub);
    h->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(control->ScrollX(), 0);
    // Forty pages are far more than the 326 pixels there are to scroll, so this runs into the
    // lower end.
    for (int i = 0; i < 40; ++i)
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(control->ScrollY(), control->ImageHeight() - visH);

    // Any zoom is dropped with the old size: the bars go, the scroll returns to 0 and the whole
    // width is visible again.
    control->resize(ClientW - 10, ClientH);
    EXPECT_FLOAT_EQ(control->ZoomFactor(), 1.0f);
    EXPECT_EQ(control->ScrollBarVert(), nullptr);
    EXPECT_EQ(control->ScrollBarHorz(), nullptr);
    EXPECT_EQ(control->ScrollX(), 0);
    EXPECT_EQ(control->ScrollY(), 0);
}

TEST_F(BScanControl, ZoomOutsideOneToFourIsKeptInside)
{
    make();
    // NaN compares false with everything, so a limit written with plain comparisons could let it
    // through; it must end as 1.
    control->SetZoom(std::nanf(""), FALSE);
    EXPECT_FLOAT_EQ(control->ZoomFactor(), 1.0f);
    control->SetZoom(1e9f, FALSE);
    EXPECT_FLOAT_EQ(control->ZoomFactor(), 4.0f);
    // The zoom is 4 at this point, so reading 1 shows that the lower limit was applied and the
    // call not merely ignored.
    control->SetZoom(-2.0f, FALSE);
    EXPECT_FLOAT_EQ(control->ZoomFactor(), 1.0f);
}

TEST_F(BScanControl, ZoomBoxWithoutDragZoomsFourTimesAndTellsTheHostFirst)
{
    make();
    control->SetMouseMode(CCTLT_BScan::ModeZoomBox);
    // The marker mode is refused while the box is active.
    control->SetMouseMode(CCTLT_BScan::ModeMarker);
    EXPECT_EQ(control->MouseModeValue(), CCTLT_BScan::ModeZoomBox);

    const QPoint p = overRay(8);
    // Pressed and released at one point, the box has no extent, which asks for the largest factor,
    // 4.
    press(control, Qt::LeftButton, p);
    release(control, Qt::LeftButton, p);
    ASSERT_EQ(host->count(3), 1);
    EXPECT_FLOAT_EQ(host->changes.back().factor, 4.0f);
    // The control still read 1 while the host was handling the message with factor 4, so the
    // message comes before the zoom.
    EXPECT_FLOAT_EQ(host->changes.back().zoomAtTheTime, 1.0f);
    EXPECT_FLOAT_EQ(control->ZoomFactor(), 4.0f);
    EXPECT_EQ(control->MouseModeValue(), CCTLT_BScan::ModeNone);
    // Whatever was held back during the zoom must be released: a disabled control or ignored
    // frames would freeze the image.
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(g_link.ignoreDataFrames, 0);
    // The box's centre stays in view: ray 8 is still under the middle.
    const CViewTransformer& t = control->Transformer();
    // The column is taken relative to the scroll, so it can be compared with the middle of the
    // visible width; 2 pixels are left for rounding.
    const int column = t.PhysToPixelX(rayX(8)) - control->ScrollX();
    EXPECT_NEAR(column, control->VisibleWidth() / 2, 2);
}

TEST_F(BScanControl, RightClickCancelsTheZoomBox)
{
    make();
    // Starts at 2 rather than 1, so a cancel that reset the zoom would be noticed.
    control->SetZoom(2.0f, FALSE);
    control->SetMouseMode(CCTLT_BScan::ModeZoomBox);
    press(control, Qt::LeftButton, overRay(3));
    move(overRay(9));
    click(Qt::RightButton, overRay(9));
    // Code 2 tells the host of the cancel; code 3 would mean that the box was carried out.
    EXPECT_EQ(host->count(2), 1);
    EXPECT_EQ(host->count(3), 0);
    EXPECT_FLOAT_EQ(control->ZoomFactor(), 2.0f);
    EXPECT_EQ(control->MouseModeValue(), CCTLT_BScan::ModeNone);
}

TEST_F(BScanControl, HoverSelectsTheShotUnderThePointerAndWhiteSpaceClearsIt)
{
    make();
    control->SetData(&frame, FALSE);
    move(overRay(5));
    EXPECT_EQ(control->SelectedShot(), 5);
    // Selecting a shot also hands its samples to the A-scan painter; with no shot selected the
    // painter holds 0 samples.
    EXPECT_EQ(painter->GetSampleCount(), Samples);
    // Between the rays (paint flag off) and above the surface.
    const QPoint between = (overRay(5) + overRay(6)) / 2;
    move(between);
    EXPECT_EQ(control->SelectedShot(), -1);
    EXPECT_EQ(painter->GetSampleCount(), 0);
    // Selects shot 5 again first, so that the cleared selection below comes from the pointer being
    // above the surface and is not left over from the gap.
    move(overRay(5));
    move(QPoint(overRay(5).x(), CCTLT_BScan::TopMargin + 2));
    EXPECT_EQ(control->SelectedShot(), -1);
    EXPECT_EQ(painter->GetSampleCount(), 0);
}

TEST_F(BScanControl, RulersReadThePositionInThePartAtEveryZoomScrollAndFlip)
{
    // Hovering an echo reads its depth below the surface on the side ruler
    // and its lateral place on the picture's own scale on the top ruler,
    // the same at every zoom, scroll and flip; and each ruler's labels stand
    // where the picture draws their values.
    struct Case
    {
        const char* name;
        int submode;
        bool fliped;
        float zoom;
    };
    const Case cases[] = {
        {"X1", CInstrumentSetup::SubmodeLiveKrt, false, 1.0f},
        {"X2", CInstrumentSetup::SubmodeLiveKrt, false, 2.0f},
        {"X4", CInstrumentSetup::SubmodeLiveKrt, false, 4.0f},
        {"flipped", CInstrumentSetup::SubmodeLiveKrt, true, 1.0f},
        {"flipped X4", CInstrumentSetup::SubmodeLiveKrt, true, 4.0f},
        {"stored scan", CInstrumentSetup::SubmodeStoredScan, false, 1.0f},
        {"stored scan flipped X2", CInstrumentSetup::SubmodeStoredScan, true, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stored = c.submode == CInstrumentSetup::SubmodeStoredScan;
        // Each case gets a new control, so the transformer and geometry are fetched after this
        // call and after the zoom is set.
        ASSERT_NO_FATAL_FAILURE(make(c.submode, stored ? 0 : 1, c.fliped));
        control->SetZoom(c.zoom, FALSE);
        const CViewTransformer& t = control->Transformer();
        const KrtGeometry& g = control->Builder().Geometry();
        // Half a pixel in millimetres: the picture's width is spread over ImageWidth - 1 steps,
        // and the pointer can only name whole pixels. The small addition absorbs floating-point
        // error at the exact half.
        const double halfColumn = 0.5 * g.worldWidth / (control->ImageWidth() - 1) + 1e-6;
        const double halfRow = 0.5 * g.worldHeight / (control->ImageHeight() - 1) + 1e-6;
        for (int ray : {1, 7, 14}) {
            for (float depth : {0.0f, 10.0f, 20.0f, 40.0f}) {
                SCOPED_TRACE(testing::Message() << "ray " << ray << ", " << depth << " mm deep");
                // Stored scans draw x from point 0 of the first ray; their
                // scale reads the drawn value, the live page's its negative.
                const float drawnX = stored ? rayX(0) - rayX(ray) : rayX(ray);
                // For ray 7 at -1 mm, a live page draws at -1 and reads +1; a stored scan draws at
                // -15 - (-1) = -14 and reads -14.
                const double lateral = stored ? drawnX : -drawnX;
                const QPoint image(t.PhysToPixelX(drawnX), t.PhysToPixelY(-depth));
                // Scrolled so that the point is in view, when zoomed.
                if (QScrollBar* h = control->ScrollBarHorz())
                    h->setSliderPosition(image.x() - control->VisibleWidth() / 3);
                if (QScrollBar* v = control->ScrollBarVert())
                    v->setSliderPosition(image.y() - control->VisibleHeight() / 3);
                // The scroll is read back from the control because a bar stops at its ends, so the
                // position asked for above may not be the one reached.
                const QPoint local = image - QPoint(control->ScrollX(), control->ScrollY());
                // Guards the test itself: a point outside the visible part would not hover the
                // echo, and the marker values would mean nothing.
                ASSERT_TRUE(QRect(0, 0, control->VisibleWidth(), control->VisibleHeight()).contains(local));
                move(local + QPoint(CCTLT_BScan::LeftMargin, CCTLT_BScan::TopMargin));
                EXPECT_NEAR(control->RulerVer()->MarkerValue(), depth, halfRow);
                EXPECT_NEAR(control->RulerHor()->MarkerValue(), lateral, halfColumn);
            }
        }
        // The labelled ticks of both rulers where the picture draws their values.
        CCTL_Ruler* hor = control->RulerHor();
        CCTL_Ruler* ver = control->RulerVer();
        int labels = 0;
        // The corner is taken off the width, since the ticks are compared with visible picture
        // columns, which start behind it.
        for (const RulerTick& tick :
             ComputeRulerTicks(hor->Scale(), hor->Axis(), hor->scroll, hor->width() - RulerScale::Corner)) {
            if (!tick.major)
                continue;
            ++labels;
            // Turns the label's value back into the drawn x: the sign is changed for a live page
            // and kept for a stored scan, the reverse of the step used for the hover above.
            const float worldX = static_cast<float>(stored ? tick.value : -tick.value);
            EXPECT_EQ(tick.at, t.PhysToPixelX(worldX) - control->ScrollX()) << tick.value;
        }
        for (const RulerTick& tick : ComputeRulerTicks(ver->Scale(), ver->Axis(), ver->scroll, ver->height())) {
            if (!tick.major)
                continue;
            ++labels;
            EXPECT_EQ(tick.at, t.PhysToPixelY(static_cast<float>(-tick.value)) - control->ScrollY()) << tick.value;
        }
        // Keeps the two loops from passing without having checked anything, as they would if no
        // tick were labelled.
        EXPECT_GE(labels, 3);
    }
}

// Each label of the top ruler stands just right of its major tick, whole:
// the tick never runs through its text ("2|0"), at every zoom, scrolled,
// in millimetres and in inches; the labels drawn are the ruler's layout.
TEST_F(BScanControl, TopRulerLabelsStandJustRightOfTheirTicks)
{
    constexpr QRgb TickColour = 0x8E9CAF;
    // Ink is any pixel dark in red. The tick colour has to be excluded by name, because its red
    // part, 0x8E or 142, is below 190 as well.
    auto rulerInk = [](QRgb p) { return qRed(p) < 190 && (p & 0xFFFFFF) != TickColour; };
    for (bool inch : {false, true}) {
        for (float zoom : {1.0f, 2.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << (inch ? "inch" : "mm") << ", X" << zoom);
            // The setup takes its unit from this store, so MeasUnit must be written before make();
            // 1 selects inches. The reset drops the value of the previous round.
            platform::RegistryStore::current().resetToMemory();
            ASSERT_TRUE(platform::RegistryStore::current().createKey(CInstrumentSetup::ProductKey()));
            ASSERT_EQ(platform::RegistryStore::current().setValue(CInstrumentSetup::ProductKey(), u"MeasUnit",
                                                                  platform::RegValue::fromDWord(inch ? 1 : 0)),
                      platform::RegStatus::Ok);
            ASSERT_NO_FATAL_FAILURE(make());
            ASSERT_EQ(setup->IsInch(), inch);
            control->SetZoom(zoom, FALSE);
            if (QScrollBar* h = control->ScrollBarHorz())   // somewhere along the picture
                h->setSliderPosition(control->ImageWidth() / 3);
            control->SetData(&frame, FALSE);
            // Lets pending updates run, so that the rulers are grabbed in their settled state.
            QCoreApplication::processEvents();
            CCTL_Ruler* hor = control->RulerHor();
            const QImage img = hor->grab().toImage();
            // The major ticks as drawn: full height, in the line colour.
            std::vector<int> ticks;
            // Row 1 lies above the start of the minor ticks, so only the full-height ticks are
            // found. The search begins behind the corner.
            for (int x = RulerScale::Corner; x < img.width(); ++x)
                if ((img.pixel(x, 1) & 0xFFFFFF) == TickColour)
                    ticks.push_back(x);
            const std::vector<bscan::RulerLabelBox> labels = hor->Labels();
            ASSERT_FALSE(labels.empty());
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                const int x = ticks[i];
                // The last tick has no follower, so its stretch ends at the picture's edge.
                const int next = i + 1 < ticks.size() ? ticks[i + 1] : img.width();
                // Label ink between this tick and the next, above the minor ticks.
                int first = -1, last = -1;
                for (int col = x; col < next; ++col)
                    for (int y = 0; y < CCTL_Ruler::MinorTickFrom; ++y)
                        if (rulerInk(img.pixel(col, y))) {
                            if (first < 0)
                                first = col;
                            last = col;
                            // One ink pixel is enough to mark a column, so the rest of that column
                            // is skipped.
                            break;
                        }
                const auto box = std::find_if(labels.begin(), labels.end(),
                                              [&](const bscan::RulerLabelBox& b) { return b.tick == x; });
                // A tick may stand without a label; then no ink at all may appear before the next
                // tick.
                if (box == labels.end()) {
                    EXPECT_EQ(first, -1) << "ink beside the unlabelled tick at " << x;
                    continue;
                }
                SCOPED_TRACE(box->text.toStdString());
                ASSERT_NE(first, -1) << "the label of the tick at " << x << " is not drawn";
                EXPECT_GE(first, x + bscan::LabelGap) << "the tick at " << x << " runs through its label";
                // Ink may begin up to 2 pixels after the gap, as a glyph need not touch the left
                // edge of its box.
                EXPECT_LE(first, x + bscan::LabelGap + 2);
                // The text must fit both the box the layout gave it and the space before the next
                // tick.
                EXPECT_LT(last, box->start + box->length);
                EXPECT_LT(last, next);
            }
            // The side ruler: each label below its tick.
            CCTL_Ruler* ver = control->RulerVer();
            const QImage side = ver->grab().toImage();
            std::vector<int> rows;
            for (int y = 0; y < side.height(); ++y)
                if ((side.pixel(1, y) & 0xFFFFFF) == TickColour)
                    rows.push_back(y);
            const std::vector<bscan::RulerLabelBox> sideLabels = ver->Labels();
            ASSERT_FALSE(sideLabels.empty());
            // This loop goes over the labels, not the ticks as above, so side ticks without a
            // label are not examined.
            for (const bscan::RulerLabelBox& box : sideLabels) {
                SCOPED_TRACE(testing::Message() << "side label " << box.text.toStdString() << " at " << box.tick);
                ASSERT_NE(std::find(rows.begin(), rows.end(), box.tick), rows.end());
                int first = -1, last = -1;
                // Runs from the label's tick down to the next major tick or the bottom edge. The
                // label's own row is in the list too, so it is let through explicitly or the loop
                // would end at once.
                for (int y = box.tick; y < side.height() && (y == box.tick || std::find(rows.begin(), rows.end(), y) == rows.end()); ++y)
                    for (int x = 0; x < CCTL_Ruler::MinorTickFrom; ++x)
                        if (rulerInk(side.pixel(x, y))) {
                            if (first < 0)
                                first = y;
                            last = y;
                            break;
                        }
                ASSERT_NE(first, -1) << "not drawn";
                EXPECT_GE(first, box.tick + bscan::LabelGap) << "the tick runs through its label";
                EXPECT_LE(first, box.tick + bscan::LabelGap + 2);
                EXPECT_LT(last, box.start + box.length);
                EXPECT_LT(last, side.height());
            }
        }
    }
}

TEST_F(BScanControl, MarkerLocksAShotDrawsItsRayAndARightClickFreesIt)
{
    make();
    control->SetData(&frame, FALSE);
    control->SetMouseMode(CCTLT_BScan::ModeMarker);
    // 10 mm of a 40 mm ray is a quarter, so sample 100 of 400 is expected; 3 samples are 0.3 mm,
    // room for the pointer's whole pixels.
    move(overRay(4, 10.0f));
    // The crosshair follows, the A-scan cursor sits a quarter down the shot.
    EXPECT_NEAR(painter->cursorIndex, RoundHalfAway<int>(10.0 / 40.0 * Samples), 3);
    click(Qt::LeftButton, overRay(4, 10.0f));
    EXPECT_TRUE(control->MarkerShown());
    EXPECT_EQ(control->SelectedShot(), 4);
    // The click ends the mode but leaves the marker and its shot in place, and the A-scan cursor
    // goes: -1 means none.
    EXPECT_EQ(control->MouseModeValue(), CCTLT_BScan::ModeNone);
    EXPECT_EQ(painter->cursorIndex, -1);
    // Locked: moving elsewhere changes nothing.
    move(overRay(10));
    EXPECT_EQ(control->SelectedShot(), 4);
    const QImage shown = control->GetBitmap();
    const int column = control->Transformer().PhysToPixelX(rayX(4));
    // Looks halfway down ray 4, in the picture's pixels without margins; at zoom 1 there is no
    // scroll to take off.
    EXPECT_EQ(shown.pixel(column, control->Transformer().PhysToPixelY(-20.0f)) & 0xFFFFFF, 0xFF00FFu);
    // A count this high needs a line along the ray, not a few stray pixels.
    EXPECT_GT(magentaPixels(shown), 100);
    // No code 4 on the B-scan page's setup.
    EXPECT_EQ(host->count(4), 0);

    // With max echo on, a right click keeps the selection.
    control->maxEcho = 1;
    click(Qt::RightButton, overRay(10));
    EXPECT_EQ(control->SelectedShot(), 4);
    EXPECT_EQ(host->count(1), 0);
    control->maxEcho = 0;
    click(Qt::RightButton, overRay(10));
    EXPECT_EQ(control->SelectedShot(), -1);
    EXPECT_FALSE(control->MarkerShown());
    // Code 1 is sent for the click that cleared the selection and not for the one refused under
    // max echo.
    EXPECT_EQ(host->count(1), 1);
}

TEST_F(BScanControl, GetBitmapShowsTheVisiblePictureWithoutCrosshair)
{
    make();
    control->SetData(&frame, FALSE);
    control->SetMouseMode(CCTLT_BScan::ModeMarker);
    const QPoint p = overRay(2, 45.0f);   // below the rays, inside the part
    move(p);
    const int row = p.y() - CCTLT_BScan::TopMargin;
    // Near the right edge on the pointer's row, away from the pointer's own column, so black here
    // comes from the crosshair's horizontal line.
    const int far = control->VisibleWidth() - 5;
    // The bitmap on screen does hold the crosshair; without this check, its absence from
    // GetBitmap() below would prove nothing.
    EXPECT_EQ(control->VisibleBitmap().pixel(far, row) & 0xFFFFFF, 0u);
    const QImage picture = control->GetBitmap();
    EXPECT_EQ(picture.size(), QSize(773, 343));
    EXPECT_NE(picture.pixel(far, row) & 0xFFFFFF, 0u);
    control->CancelMouseMode();
}

TEST_F(BScanControl, StoredScanReportsThePointerAndTheEndOfTheMarkerMode)
{
    make(CInstrumentSetup::SubmodeStoredScan, 0);
    control->SetMouseMode(CCTLT_BScan::ModeMarker);
    move(overRay(7, 10.0f));
    ASSERT_GE(host->count(4), 1);
    // This reference is used before the click below, because a further message appends to the
    // vector and may move its elements.
    const Host::Change& c = host->changes.back();
    EXPECT_NEAR(c.depth, 10.0f, 0.2f);
    click(Qt::RightButton, overRay(7, 10.0f));
    EXPECT_EQ(host->count(1), 1);
    // The end of the mode is told with code 4 and no position.
    EXPECT_EQ(host->changes.back().code, 4u);
}

TEST_F(BScanControl, DoubleClickTogglesOnlyOnTheLiveImageWithoutAMouseMode)
{
    // The submode is the live one but the live flag is 0, so the flag alone must stop the toggle.
    make(CInstrumentSetup::SubmodeLiveKrt, 0);
    dclick(control, overRay(3));
    EXPECT_EQ(host->enlargeToggles, 0);

    // A new host comes with it, so the toggle count starts again at 0.
    make(CInstrumentSetup::SubmodeLiveKrt, 1);
    // The double click itself while a mode is active (its first click
    // would end the marker mode).
    control->SetMouseMode(CCTLT_BScan::ModeMarker);
    mouse(control, QEvent::MouseButtonDblClick, Qt::LeftButton, overRay(3));
    EXPECT_EQ(host->enlargeToggles, 0);
    control->CancelMouseMode();

    dclick(control, overRay(3));
    EXPECT_EQ(host->enlargeToggles, 1);
    // While the host handles the toggle, the control is disabled and data frames are ignored, so
    // neither input nor data interferes with a change of layout.
    EXPECT_FALSE(host->enabledDuringToggle);
    EXPECT_TRUE(host->ignoringDuringToggle);
    // The host changed nothing (no resize): the image resumes all the same,
    // and the read-out is not left frozen.
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(g_link.ignoreDataFrames, 0);
    EXPECT_FALSE(control->EnlargedToggle());
}

TEST_F(BScanControl, SelectionFromOutsideIsRangeChecked)
{
    make();
    // Valid values are -1 for no shot and 0 to 15. Others, such as 16 or -2, are ignored and leave
    // the selection as it was, rather than clearing it.
    control->SetSelectedShot(3);
    EXPECT_EQ(control->SelectedShot(), 3);
    control->SetSelectedShot(Shots);
    EXPECT_EQ(control->SelectedShot(), 3);
    control->SetSelectedShot(-2);
    EXPECT_EQ(control->SelectedShot(), 3);
    control->SetSelectedShot(-1);
    EXPECT_EQ(control->SelectedShot(), -1);
}

TEST_F(BScanControl, TooSmallAWindowHasNoGeometryAndStillTakesFrames)
{
    make();
    // 30 pixels less the 20 of the margins leave 10 each way, too few for the tables. Frames, a
    // null frame and pointer moves must all be accepted without them.
    control->resize(30, 30);
    EXPECT_FALSE(control->Builder().HasTables());
    control->SetData(&frame, FALSE);
    control->SetData(nullptr, FALSE);
    move(QPoint(25, 25));
    EXPECT_EQ(control->SelectedShot(), -1);
    EXPECT_FALSE(control->RulerVer()->Scale().valid);
}

TEST_F(BScanControl, AnEchoOnARayLightsItAndFlipMirrorsThePicture)
{
    for (bool fliped : {false, true}) {
        SCOPED_TRACE(fliped);
        make(CInstrumentSetup::SubmodeLiveKrt, 1, fliped);
        // Shot 12, half way down its 40 mm of path: 20 mm deep.
        frame.samples.assign(frame.samples.size(), 0);
        const int offset = setup->GetShots()->GetShotOffset(12);
        // Sample 200 is the middle of the shot, 20 mm deep. The echo spans 5 samples, 0.5 mm, to
        // either side, so the pixel at that depth does not depend on a single sample.
        for (int s = 195; s <= 205; ++s)
            frame.samples[static_cast<std::size_t>(offset + s)] = 660;
        control->SetData(&frame, FALSE);
        const CViewTransformer& t = control->Transformer();
        const int column = t.PhysToPixelX(rayX(12));
        const int row = t.PhysToPixelY(-20.0f);
        // Entry 0 is the strongest colour. The alpha bits are set because the bitmap's pixels are
        // read as opaque.
        const QRgb strongest = control->Palette().Entries()[0] | 0xFF000000u;
        EXPECT_EQ(control->VisibleBitmap().pixel(column, row), strongest);
        // Flip: x = 9 mm lies right of the column of x = 0, or left of it.
        const int zero = control->Builder().Geometry().columnOfZero;
        // Only the side changes with the flip: ray 12 is found through the transformer in both
        // cases, so the echo check above holds for either direction.
        EXPECT_EQ(fliped ? column < zero : column > zero, true);
    }
}

TEST_F(BScanControl, ReadOutAngleCellShowsTheShotsAngleWhateverItsAmplitude)
{
    make();
    CCTL_MeasDisp readOut(host.get());
    fit(readOut);
    control->measDisp = &readOut;
    // An empty sink takes the commands, so nothing this test does to parameters or readings goes
    // further; the previous one is put back at the end.
    const setup::CommandSink previous = setup::SetPulrecCommandSink([](std::uint32_t, const QByteArray&) {});
    // An echo on every ray.
    for (int i = 0; i < Shots; ++i)
        frame.samples[std::size_t(i * Samples + Samples / 2)] = 400;
    control->SetData(&frame, FALSE);
    CPulrecParam* emitAngle = setup->FindParam(CFocalLawStraight::IdEmitIncidence);
    CPulrecParam* rcvAngle = setup->FindParam(CFocalLawStraight::IdRcvIncidence);
    CPulrecParam* pitchCatch = setup->FindParam(CFocalLawStraight::IdPulserMode);
    // Ray i's leg in the part leaning `degrees` from the normal, as the
    // focal law traces it (positive towards smaller x); the picture keeps
    // the tables it was built with, so the pointer finds the same shots.
    auto lean = [&](int i, float degrees) {
        // The leg keeps its 40 mm length: at 30 degrees its end lies 20 mm towards smaller x and
        // about 34.6 mm deep.
        RayRecord* r = setup->GetRays()->GetRay(i);
        const double a = degrees * 3.14159265358979323846 / 180.0;
        r->points[2] = {float(r->points[1].x - 40.0 * std::sin(a)), float(-40.0 * std::cos(a)), 0.0f};
    };
    auto cellAt = [&](int ray) {
        // Consecutive calls name different rays, so each move changes the selection and the cell
        // is read for a newly selected shot.
        move(overRay(ray));
        EXPECT_EQ(control->SelectedShot(), ray);
        return readOut.ShownCells()[5].value;
    };
    const QString degree = LangText(93);
    // A linear scan: every shot at the law's angle (the mean in pitch-catch).
    struct Case { float emitted, received; bool pitchCatch; const char* angle; };
    // Without pitch-catch the received angle is left out, so -12.5 with 20 reads -12.5; with it
    // the mean counts, (20 + 10) / 2 = 15.
    const Case cases[] = {{0.0f, 0.0f, false, "0.0"}, {30.0f, 0.0f, false, "30.0"},
                          {-12.5f, 20.0f, false, "-12.5"}, {20.0f, 10.0f, true, "15.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        emitAngle->LoadValue(c.emitted);
        rcvAngle->LoadValue(c.received);
        pitchCatch->LoadValue(c.pitchCatch ? 1.0f : 0.0f);
        for (int i = 0; i < Shots; ++i)
            lean(i, QString::fromLatin1(c.angle).toFloat());
        for (int ray : {3, 9})
            EXPECT_EQ(cellAt(ray), QString::fromLatin1(c.angle) + degree);
    }
    // A sector: each shot reads its own ray's angle, whatever the law holds.
    emitAngle->LoadValue(-20.0f);
    pitchCatch->LoadValue(0.0f);
    // A fan in steps of 2.5 degrees: ray 3 gets -20 + 7.5 = -12.5, ray 8 gets 0 and ray 9 gets
    // 2.5, all but ray 0 different from the law's -20.
    for (int i = 0; i < Shots; ++i)
        lean(i, -20.0f + 2.5f * float(i));
    EXPECT_EQ(cellAt(3), QStringLiteral("-12.5") + degree);
    EXPECT_EQ(cellAt(9), QStringLiteral("2.5") + degree);
    EXPECT_EQ(cellAt(8), QStringLiteral("0.0") + degree);
    // A ray with no leg in the part: the law's angle.
    setup->GetRays()->GetRay(9)->points.resize(2);
    EXPECT_EQ(cellAt(9), QStringLiteral("-20.0") + degree);
    setup::SetPulrecCommandSink(previous);
    // The read-out is a local and ends with this test, while the control lives until TearDown, so
    // it must not keep the pointer.
    control->measDisp = nullptr;
}

// A measurement dialog's read-out lent to the control takes the selected
// shot's readings while it is open; given back, the host's own read-out
// takes them again and the dialog's is left alone.
TEST_F(BScanControl, ALentReadOutTakesTheReadingsUntilItIsGivenBack)
{
    make();
    const setup::CommandSink previous = setup::SetPulrecCommandSink([](std::uint32_t, const QByteArray&) {});
    // Three read-outs on the same host: the control's own, the one lent, and a bystander that must
    // stay empty throughout.
    CCTL_MeasDisp own(host.get()), lent(host.get()), other(host.get());
    for (CCTL_MeasDisp* r : {&own, &lent, &other}) {
        fit(*r);
    }
    control->measDisp = &own;
    for (int i = 0; i < Shots; ++i)
        frame.samples[std::size_t(i * Samples + Samples / 2)] = 400;
    control->SetData(&frame, FALSE);
    control->SetSelectedShot(6);
    auto angleOf = [](const CCTL_MeasDisp& r) { return r.ShownCells()[5].value; };

    control->LendReadout(&lent);
    // Asks for the readings again, since the shot was selected before the read-out was lent.
    control->UpdateShotReadout();
    EXPECT_FALSE(angleOf(lent).isEmpty());
    // Giving back another read-out changes nothing.
    control->GiveBackReadout(&other);
    EXPECT_EQ(control->measDisp, &lent);
    control->GiveBackReadout(&lent);
    EXPECT_EQ(control->measDisp, &own);
    EXPECT_EQ(control->LentReadout(), nullptr);
    // Refreshed after it is given back, so that readings found in it below could only have come
    // from the control.
    lent.Refresh(0);
    control->UpdateShotReadout();
    EXPECT_FALSE(angleOf(own).isEmpty());
    EXPECT_TRUE(angleOf(lent).isEmpty());
    EXPECT_TRUE(angleOf(other).isEmpty());
    setup::SetPulrecCommandSink(previous);
    control->measDisp = nullptr;
}

TEST_F(BScanControl, MeasuredValuesForReportsSendNothingToTheInstrument)
{
    make();
    control->SetData(&frame, FALSE);
    QStringList texts;
    // No shot has been selected yet, so there is nothing to report and the list stays empty.
    control->GetMeasurementTexts(texts);
    EXPECT_TRUE(texts.isEmpty());

    std::vector<std::uint32_t> sent;
    // The sink writes into a local vector, so it must be replaced before the test returns; that
    // happens right after the texts are fetched.
    const setup::CommandSink previous =
        setup::SetPulrecCommandSink([&](std::uint32_t code, const QByteArray&) { sent.push_back(code); });
    control->SetSelectedShot(6);
    control->GetMeasurementTexts(texts);
    setup::SetPulrecCommandSink(previous);
    EXPECT_GE(texts.size(), 7);
    EXPECT_TRUE(sent.empty());
}

TEST_F(BScanControl, ScanInfoCarriesTheViewAndSurvivesItsStoredForm)
{
    make();
    control->SetData(&frame, FALSE);
    // The zoom comes first, because the scroll bar used on the next line does not exist at zoom 1.
    control->SetZoom(2.0f, FALSE);
    control->ScrollBarHorz()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    control->SetSelectedShot(6);
    control->paintFlag = 1;
    control->SetLegFilter(2);
    control->SetColorThreshold(100);
    CScanInfo info;
    control->FillScanInfo(info, {"a1", "a2"}, {"b1"});
    EXPECT_FLOAT_EQ(info.m_zoom, 2.0f);
    EXPECT_EQ(info.m_selectedShot, 6);
    EXPECT_EQ(info.m_scrollX, 50);
    EXPECT_EQ(info.m_gapFilling, 1);
    EXPECT_EQ(info.m_legFilter, 2);
    EXPECT_EQ(info.m_thresholdIndex, 100);
    EXPECT_EQ(info.m_thresholdEnd, control->ThresholdEnd());
    EXPECT_EQ(info.m_lineRecords.size(), 4u);
    EXPECT_EQ(info.m_bscanPicture.size(), QSize(control->VisibleWidth(), control->VisibleHeight()));
    EXPECT_FALSE(info.m_ascanPicture.isNull());
    EXPECT_EQ(info.m_textList1, QStringList({"a1", "a2"}));
    EXPECT_FALSE(info.m_textList3.isEmpty());

    QByteArray bytes;
    {
        // The writer and buffer end with this block, so the bytes are complete before they are
        // read back.
        QBuffer out(&bytes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        platform::BinaryWriter w(&out);
        ASSERT_TRUE(info.Write(w, true));
    }
    platform::BinaryReader r(bytes);
    CScanInfo back;
    ASSERT_TRUE(back.Read(r, true));
    EXPECT_FLOAT_EQ(back.m_zoom, 2.0f);
    EXPECT_EQ(back.m_selectedShot, 6);
    EXPECT_EQ(back.m_textList3, info.m_textList3);
    EXPECT_EQ(back.m_bscanPicture.size(), info.m_bscanPicture.size());

    EXPECT_FALSE(control->DropFirstSnapshot());
}

// A picture without a frame (a cursor on a cell where nothing is stored)
// has no A-scan and no readings, live or stored, whatever shot stays
// selected and however often the read-out is asked for again; the next
// frame brings both back.
TEST_F(BScanControl, WithoutAFrameThereIsNoAScanAndNoReadings)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored picture" : "live picture");
        make();
        // Both passes build the same live setup; this flag alone makes the second one a stored
        // picture.
        control->SetStaticImage(stored ? 1 : 0);
        CCTL_MeasDisp readOut(host.get());
        fit(readOut);
        control->measDisp = &readOut;
        const setup::CommandSink previous = setup::SetPulrecCommandSink([](std::uint32_t, const QByteArray&) {});
        for (int i = 0; i < Shots; ++i)
            frame.samples[std::size_t(i * Samples + Samples / 2)] = 400;
        const QString angle = QStringLiteral("0.0") + LangText(93);

        // Selected before any frame is given, so the A-scan and the readings must come with
        // SetData itself.
        control->SetSelectedShot(3);
        control->SetData(&frame, FALSE);
        EXPECT_EQ(painter->GetSampleCount(), Samples);
        EXPECT_EQ(readOut.ShownCells()[5].value, angle);

        for (const int selected : {3, -1}) {
            SCOPED_TRACE(selected);
            // A frame is given at the start of each round, so the second does not begin from the
            // blank state the first one left.
            control->SetData(&frame, FALSE);
            control->SetSelectedShot(static_cast<std::int16_t>(selected));
            control->SetData(nullptr, FALSE);
            EXPECT_EQ(painter->GetSampleCount(), 0) << "an A-scan without a frame";
            // Only the angle text is ruled out; what the cell shows without a reading is left
            // open.
            EXPECT_NE(readOut.ShownCells()[5].value, angle) << "readings without a frame";
            // Asking again must not bring back readings from the frame that was taken away.
            control->UpdateShotReadout();
            EXPECT_EQ(painter->GetSampleCount(), 0);
            EXPECT_NE(readOut.ShownCells()[5].value, angle);
        }

        // The last round left no shot selected, so the selection is restored before the new frame
        // is expected to fill both displays.
        control->SetSelectedShot(3);
        control->SetData(&frame, FALSE);
        EXPECT_EQ(painter->GetSampleCount(), Samples);
        EXPECT_EQ(readOut.ShownCells()[5].value, angle);
        setup::SetPulrecCommandSink(previous);
        // The read-out ends with this pass, but the control lives on until the next make() or
        // TearDown.
        control->measDisp = nullptr;
    }
}
