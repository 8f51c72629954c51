// The palette editor, the C-scan gain change and the display filter as
// windows: pixels of the colour bars, keys, clicks and drags.

#include "palette/BuildColorTable.h"
#include "palette/CColorRepresentation.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/SetupComponents.h"
#include "ui/CDLG_CustomColor.h"
#include "ui/CDLG_FilterSet.h"
#include "ui/CDLG_GainChange.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/PaletteDialogs.h"
#include "ui/TouchStyle.h"
#include "ui/ParamControlLogic.h"

#include "support/TestSupport.h"
#include "support/WindowOwners.h"

#include <QLabel>
#include <QSlider>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace palette;
using platform::RegistryStore;
using testsupport::waitFor;

namespace {

// COLORREF keeps red in its low byte and QRgb keeps it in bits 16 to 23, so the parts have to be
// taken out and put together again. qRgb also sets the alpha to 0xFF, which makes the result
// comparable with pixel().
QRgb rgbOf(COLORREF c)
{
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Forces the alpha to opaque, so that a comparison rests on the colour alone, whatever the image
// format keeps in the top byte.
QRgb pixel(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xFF000000u;
}

constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

// Any pixel of that colour in the rectangle.
bool anyPixel(const QImage& img, const QRect& r, QRgb colour)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pixel(img, x, y) == colour)
                return true;
    return false;
}

// Text pixels: blue-dominant anti-aliased glyphs on white.
bool anyBlueText(const QImage& img, const QRect& r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            // White fails on its red and green and black on its blue, so neither the ground nor
            // the scale marks count as text. One strong glyph pixel is enough; paler edge pixels
            // are passed over.
            if (qBlue(c) > 200 && qRed(c) < 120 && qGreen(c) < 120)
                return true;
        }
    return false;
}

// Gives the dialog tests an instrument setup of their own, with a palette and a pulrec, on a
// registry kept in memory. Tests change the palette through pal() and the pulser gain through
// gain(), then look at the same objects to see what a dialog wrote back.
class PaletteDialogs : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        // The order matters: the registry is emptied and the factory installed before the setup
        // object is built, so it starts from no stored values and can get its CPulrec from the
        // factory. The factory that was there before is kept for TearDown.
        RegistryStore::current().resetToMemory();
        setup::ComponentFactory f;
        f.pulrec = [](CInstrumentSetup& s) -> CParamCollection* { return new CPulrec(&s); };
        m_factory = setup::SetComponentFactory(f);
        setupObject = std::make_unique<CInstrumentSetup>(5, 0, 0, false);
        ASSERT_TRUE(setupObject->GetPalette());
        ASSERT_TRUE(gain());
    }
    void TearDown() override
    {
        // The setup object goes first, while the factory and the window its pulrec may be attached
        // to still exist. The old factory and an empty registry are then put back, so that neither
        // carries over to the next test.
        setupObject.reset();
        touchOwner.reset();
        setup::SetComponentFactory(m_factory);
        RegistryStore::current().resetToMemory();
    }

    CColorRepresentation& pal() const { return *setupObject->GetPalette(); }
    CPulrecParam* gain() const { return setupObject->GetPulrec()->FindParam(1037); }

    static void key(CDialogNC& dlg, int code)
    {
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, static_cast<WPARAM>(code), 0);
    }
    static void click(CSmallButton* b)
    {
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    std::unique_ptr<CInstrumentSetup> setupObject;
    std::unique_ptr<platform::MessageWindow> touchOwner;

private:
    setup::ComponentFactory m_factory;
};

// ------------------------------------------------------------ palette editor

class Editor : public PaletteDialogs
{
protected:
    std::unique_ptr<CDLG_CustomColor> open(int dacSet, int kind, int distance = 0, float start = 0, float span = 0,
                                           const std::array<COLORREF, 256>* custom = nullptr, int customCount = 0)
    {
        auto dlg = std::make_unique<CDLG_CustomColor>(setupObject.get(), dacSet, kind, distance, start, span);
        // The preset has to be in place before OnInitDialog. The dialog is then shown without a
        // modal loop, so the test body itself can send keys and still read the state and result()
        // after it has closed.
        if (custom)
            dlg->PresetCustomTable(1, customCount, *custom);
        dlg->OnInitDialog();
        dlg->show();
        return dlg;
    }
    static QImage client(CDLG_CustomColor& dlg) { return dlg.Client()->grab().toImage(); }
};

TEST_F(Editor, BarShowsEveryEntryAsAStripeWithTheScaleBelow)
{
    pal().NumOfColors = 40;
    pal().OriginColor = 30;
    pal().Interval = 100;
    auto dlg = open(0, 2);
    EXPECT_EQ(dlg->size(), QSize(580, 405));
    std::array<COLORREF, 256> table{};
    BuildColorTable(2, 40, 30, 100, table);

    const QImage shot = client(*dlg);
    // Entries 29 and 30 lie on either side of the origin 30, and 129 and 130 on either side of
    // 130, which is origin plus interval. Entry e takes two columns, 27 + 2 * e and the next one,
    // so entry 255 ends at x 538. The rows run from 57 to 142, with the frame at 56 and 143.
    for (int e : {0, 29, 30, 77, 129, 130, 200, 255}) {
        SCOPED_TRACE(e);
        for (int y : {57, 100, 142})
            EXPECT_EQ(pixel(shot, 27 + 2 * e, y), rgbOf(table[size_t(e)]));
        EXPECT_EQ(pixel(shot, 28 + 2 * e, 57), rgbOf(table[size_t(e)]));
    }
    // the black frame just outside the stripes
    EXPECT_EQ(pixel(shot, 26, 100), Black);
    EXPECT_EQ(pixel(shot, 27, 56), Black);
    EXPECT_EQ(pixel(shot, 27, 143), Black);

    // marks hang from y 140 of the bitmap: major 8, middle 6, small 4 long
    const QImage& bmp = dlg->Preview();
    // Thirteen major marks stand 42 apart, from x 24 to 528. The column to the right of a mark has
    // to be white, as a mark is one pixel wide.
    for (int k = 0; k <= 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pixel(bmp, 24 + 42 * k, 140), Black);
        EXPECT_EQ(pixel(bmp, 24 + 42 * k, 147), Black);
        EXPECT_EQ(pixel(bmp, 24 + 42 * k + 1, 141), White);
    }
    // A middle mark stands 21 pixels on from a major one and a small mark 10 on. Starting at y
    // 140, 6 and 4 rows end at 145 and 143, so the row below has to be white.
    EXPECT_EQ(pixel(bmp, 45, 145), Black);
    EXPECT_EQ(pixel(bmp, 45, 146), White);
    EXPECT_EQ(pixel(bmp, 34, 143), Black);
    EXPECT_EQ(pixel(bmp, 34, 144), White);
    // blue labels below, none above without a distance scale
    EXPECT_TRUE(anyBlueText(bmp, QRect(18, 146, 24, 14)));
    EXPECT_TRUE(anyBlueText(bmp, QRect(18 + 42 * 12, 146, 24, 14)));
    EXPECT_FALSE(anyBlueText(bmp, QRect(18, 30, 520, 14)));
    EXPECT_FALSE(anyPixel(bmp, QRect(20, 40, 520, 9), Black));
    EXPECT_EQ(dlg->GetWindowText(), "Color Palette");
}

TEST_F(Editor, ControlsLieInsideTheClientAreaAndClearOfTheColourBarsPanel)
{
    for (int distance : {0, 1}) {
        SCOPED_TRACE(distance);
        auto dlg = open(0, 0, distance, 0.0f, 40.0f);
        const QRect area(QPoint(0, 0), dlg->Client()->size());
        const QRect panel(CDLG_CustomColor::PreviewOrigin, dlg->Preview().size());
        EXPECT_EQ(panel.size(), QSize(560, 190));
        EXPECT_TRUE(area.contains(panel));
        // Every control lies on the client area, on the white panel (its
        // limit buttons) or beside it, never across its edge.
        const auto controls = dlg->Client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // geometry() is relative to the parent, so direct children alone are compared with the
        // client area; parts inside a composite control have other coordinates. The lower bound
        // keeps the loop below from passing on an empty list.
        EXPECT_GE(controls.size(), 15);
        for (const QWidget* w : controls) {
            if (!w->isVisible())
                continue;
            const QRect r = w->geometry();
            SCOPED_TRACE(testing::Message() << r.x() << "," << r.y() << " " << r.width() << "x" << r.height());
            EXPECT_TRUE(area.contains(r));
            EXPECT_TRUE(panel.contains(r) || !panel.intersects(r));
        }
        // Beside CANCEL and APPLY the page, not the panel.
        const QImage img = client(*dlg);
        for (int id : {palette::IdCancel, palette::IdApply}) {
            const QRect b = dlg->Button(id)->geometry();
            for (QPoint p : {QPoint(b.left() - 1, b.center().y()), QPoint(b.right() + 1, b.center().y()),
                             QPoint(b.center().x(), b.bottom() + 1), QPoint(b.center().x(), b.top() - 1)})
                if (area.contains(p))
                    EXPECT_EQ(pixel(img, p.x(), p.y()), ui::PageColor().rgb()) << p.x() << "," << p.y();
        }
    }
}

TEST_F(Editor, DistanceScaleHangsAboveTheBar)
{
    // Here the marks reach upwards from the bar: with the lengths 8, 6 and 4 of the lower scale,
    // tops at y 42, 44 and 46 all lead to a foot at y 49.
    auto dlg = open(1, 0, 1, 10.0f, 120.0f);
    const QImage& bmp = dlg->Preview();
    EXPECT_EQ(pixel(bmp, 24, 42), Black);
    EXPECT_EQ(pixel(bmp, 24, 41), White);
    EXPECT_EQ(pixel(bmp, 45, 44), Black);
    EXPECT_EQ(pixel(bmp, 45, 43), White);
    EXPECT_EQ(pixel(bmp, 34, 46), Black);
    EXPECT_EQ(pixel(bmp, 34, 45), White);
    EXPECT_TRUE(anyBlueText(bmp, QRect(18, 30, 24, 12)));
    EXPECT_TRUE(anyBlueText(bmp, QRect(18 + 42 * 12, 30, 24, 12)));
}

TEST_F(Editor, PresetCustomTableIsShownAndLocksTheParametersUntilDefault)
{
    std::array<COLORREF, 256> custom{};
    for (int e = 0; e < 256; ++e)
        custom[size_t(e)] = RGB(BYTE(e), BYTE(255 - e), 77);
    auto dlg = open(0, 0, 0, 0, 0, &custom, 120);

    QImage shot = client(*dlg);
    for (int e : {0, 128, 255})
        EXPECT_EQ(pixel(shot, 27 + 2 * e, 90), rgbOf(custom[size_t(e)])) << e;
    EXPECT_EQ(dlg->NumberLabel()->text(), "120");
    EXPECT_EQ(dlg->Slider()->value(), 120);
    EXPECT_FALSE(dlg->Slider()->isEnabled());
    for (int id : {IdSave, IdColorsUp, IdColorsDown, IdOriginUp, IdOriginDown, IdIntervalUp, IdIntervalDown})
        EXPECT_FALSE(dlg->Button(id)->isEnabled()) << id;
    // disabled: neither a touch nor F12 does anything
    click(dlg->Button(IdColorsUp));
    key(*dlg, 12);
    EXPECT_EQ(dlg->NumberLabel()->text(), "120");
    EXPECT_TRUE(dlg->isVisible());

    click(dlg->Button(IdDefault));
    EXPECT_EQ(pal().UseCustomColors, 0);
    EXPECT_EQ(pal().NumOfCustomColors, 255);
    EXPECT_TRUE(dlg->Slider()->isEnabled());
    EXPECT_EQ(dlg->NumberLabel()->text(), "255");
    EXPECT_TRUE(dlg->Button(IdSave)->isEnabled());
    std::array<COLORREF, 256> built{};
    // After DEFAULT the bar has to match a table built from kind 0, with which the editor was
    // opened, and 255 colours with origin and interval 1. Entry 128 is drawn from x 283 (27 +
    // 256).
    BuildColorTable(0, 255, 1, 1, built);
    shot = client(*dlg);
    EXPECT_EQ(pixel(shot, 27 + 2 * 128, 90), rgbOf(built[128]));
}

TEST_F(Editor, SteppersAndSliderFollowTheirRules)
{
    // 199 and 53 add up to 252, which leaves room for one step. With the origin at 200 the sum is
    // 253, and neither the origin nor the interval can be raised further.
    pal().OriginColor = 199;
    pal().Interval = 53;
    auto dlg = open(0, 0);
    EXPECT_TRUE(dlg->Button(IdOriginUp)->isEnabled());
    click(dlg->Button(IdOriginUp));
    EXPECT_EQ(dlg->Model().Work().origin, 200);
    EXPECT_FALSE(dlg->Button(IdOriginUp)->isEnabled());
    EXPECT_FALSE(dlg->Button(IdIntervalUp)->isEnabled());

    struct Case { QAbstractSlider::SliderAction action; int n; };
    const Case cases[] = {
        {QAbstractSlider::SliderToMinimum, 2},     {QAbstractSlider::SliderPageStepAdd, 12},
        {QAbstractSlider::SliderSingleStepAdd, 13}, {QAbstractSlider::SliderPageStepSub, 3},
        {QAbstractSlider::SliderToMaximum, 255},   {QAbstractSlider::SliderSingleStepSub, 254},
    };
    // The actions build on one another, so their order counts: 2, plus a page of 10 is 12, plus 1
    // is 13, minus 10 is 3, then 255 and 254. Model, slider and label have to agree after each
    // step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        dlg->Slider()->triggerAction(c.action);
        EXPECT_EQ(dlg->Model().Work().numColors, c.n);
        EXPECT_EQ(dlg->Slider()->value(), c.n);
        EXPECT_EQ(dlg->NumberLabel()->text(), QString::number(c.n));
    }
    // the thumb dragged to the left end
    dlg->Slider()->setSliderDown(true);
    // With the slider set down first, Qt treats the move as a drag, here from 254 to the lowest
    // count, 2. There the button for fewer colours is off, and a step up has to move the thumb
    // too.
    dlg->Slider()->setSliderPosition(2);
    dlg->Slider()->setSliderDown(false);
    EXPECT_EQ(dlg->Model().Work().numColors, 2);
    EXPECT_FALSE(dlg->Button(IdColorsDown)->isEnabled());
    click(dlg->Button(IdColorsUp));
    EXPECT_EQ(dlg->NumberLabel()->text(), "3");
    EXPECT_EQ(dlg->Slider()->value(), 3);
}

TEST_F(Editor, HeldDacUpperLimitButtonStepsATenthThenHalvesUntilItMeetsTheLowerLimit)
{
    pal().MinDBDAC = 38.0f;
    auto dlg = open(1, 0);
    CSmallButton* down = dlg->Button(IdMaxDown);
    // The press alone takes the first step of 0.1. No release follows yet, so the button goes on
    // repeating while waitFor lets events run.
    QTest::mousePress(down, Qt::LeftButton, {}, down->rect().center());
    EXPECT_FLOAT_EQ(dlg->Model().Work().maxDBDAC, 41.9f);
    // 41.85 lies between the first value, 41.9, and the next, 41.4, so the wait ends on the first
    // repeated step without testing floats for equality.
    ASSERT_TRUE(waitFor([&] { return dlg->Model().Work().maxDBDAC < 41.85f; }));
    EXPECT_FLOAT_EQ(dlg->Model().Work().maxDBDAC, 41.4f);
    ASSERT_TRUE(waitFor([&] { return !down->isEnabled(); }));
    QTest::mouseRelease(down, Qt::LeftButton, {}, down->rect().center());
    // Seven halves from 41.9 give 38.4, and an eighth would pass the lower limit of 38.0. The run
    // ends at 38.2, 0.2 above that limit, and there the button that raises the lower limit is off
    // as well.
    EXPECT_FLOAT_EQ(dlg->Model().Work().maxDBDAC, 38.2f);
    EXPECT_FALSE(dlg->Button(IdMinUp)->isEnabled());
    EXPECT_TRUE(dlg->Button(IdMaxUp)->isEnabled());
    // a single touch again: a tenth
    click(dlg->Button(IdMaxUp));
    EXPECT_FLOAT_EQ(dlg->Model().Work().maxDBDAC, 38.3f);
}

TEST_F(Editor, EnterAppliesAndEscapeLeavesTheSetAsItWas)
{
    const QString regKey = setupObject->GetMainKey();
    struct Case { int key; int result; };
    for (const Case c : {Case{KEYPAD_ENTER, IDOK}, {8, IDOK}, {KEYPAD_ESC, IDCANCEL}}) {
        SCOPED_TRACE(c.key);
        // The registry is emptied in each pass: the first two store 254 colours, and what they
        // left would make the ESC pass look as if it had been applied.
        RegistryStore::current().resetToMemory();
        pal().NumOfColors = 255;
        pal().OriginColor = 1;
        pal().MaxDB = 1.3f;
        auto dlg = open(0, 3);
        click(dlg->Button(IdColorsDown));
        click(dlg->Button(IdOriginUp));
        click(dlg->Button(IdMaxDown));
        key(*dlg, c.key);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), c.result);
        const bool applied = c.result == IDOK;
        EXPECT_EQ(pal().NumOfColors, applied ? 254 : 255);
        EXPECT_EQ(pal().OriginColor, applied ? 2 : 1);
        EXPECT_FLOAT_EQ(pal().MaxDB, applied ? 1.29f : 1.3f);
        // the kind passes through; APPLY also keeps the palette for the next start
        EXPECT_EQ(dlg->GetKind(), 3);
        CColorRepresentation stored;
        // A fresh palette loads from the same key, so this checks what reached the registry and
        // not the object in memory.
        EXPECT_EQ(stored.LoadFromRegistry(regKey) && stored.NumOfColors == 254, applied);
    }
}

TEST_F(Editor, CancelTouchAndCloseRequestsEndWithTwo)
{
    for (UINT how : {UINT(0), WM_CLOSE_DEFERRED, WM_CLOSE_WORKER}) {
        SCOPED_TRACE(how);
        auto dlg = open(0, 0);
        if (how == 0)
            click(dlg->Button(IdCancel));
        else
            platform::SendMessage(dlg->GetSafeHwnd(), how, 0, 0);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), IDCANCEL);
    }
}

// --------------------------------------------------------------- gain change

class GainDialog : public PaletteDialogs
{
protected:
    QWidget page;   // the owner
    std::unique_ptr<CDLG_GainChange> open(float recorded)
    {
        auto dlg = std::make_unique<CDLG_GainChange>(&page);
        dlg->m_setup = setupObject.get();
        dlg->recordedGain = recorded;
        dlg->OnInitDialog();
        dlg->show();
        return dlg;
    }
};

TEST_F(GainDialog, ShowsThePulserGainWithinItsRangeAndApplyTakesIt)
{
    // The range ends 6 above the recorded gain, at 46, so the pulser's 50 is shown as 46. That
    // alone counts as a change: the increase button has no effect, yet APPLY writes 46 and ends
    // with IDOK.
    gain()->LoadValue(50.0f);
    auto dlg = open(40.0f);
    EXPECT_EQ(dlg->size(), QSize(240, 125));
    EXPECT_EQ(dlg->GetWindowText(), "Gain Change");
    EXPECT_EQ(dlg->LocalGain().GetValue(), 46.0f);
    EXPECT_EQ(dlg->Control()->GetParam(), &dlg->LocalGain());
    EXPECT_TRUE(dlg->Control()->IsHighlighted());
    // the increase button cannot go past recorded + 6
    click(dlg->Control()->IncreaseButton());
    EXPECT_EQ(dlg->LocalGain().GetValue(), 46.0f);
    click(dlg->Button(CDLG_GainChange::IdApply));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(gain()->GetValue(), 46.0f);
}

TEST_F(GainDialog, KeysStepTheValueAndTheStepWidthSurvivesReopening)
{
    gain()->LoadValue(40.0f);
    {
        auto dlg = open(40.0f);
        EXPECT_EQ(dlg->LocalGain().GetStep(), 1.0f);
        key(*dlg, KEYPAD_F1);   // 2 dB
        key(*dlg, KEYPAD_F1);   // 6 dB
        EXPECT_EQ(dlg->LocalGain().GetStep(), 6.0f);
        // F1 has taken the step from 1 through 2 to 6. 40 less 6 is 34; LEFT would lead to 28, so
        // the value stays. UP and RIGHT then add 6 each, giving 40 and 46, so the sideways keys
        // step like the others.
        key(*dlg, KEYPAD_DOWN);
        EXPECT_EQ(dlg->LocalGain().GetValue(), 34.0f);
        key(*dlg, KEYPAD_LEFT);
        EXPECT_EQ(dlg->LocalGain().GetValue(), 34.0f);
        key(*dlg, KEYPAD_UP);
        key(*dlg, KEYPAD_RIGHT);
        EXPECT_EQ(dlg->LocalGain().GetValue(), 46.0f);
        key(*dlg, KEYPAD_ESC);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), IDCANCEL);
        EXPECT_EQ(gain()->GetValue(), 40.0f);
    }
    // The new dialog starts from the pulser's present gain, 41, and not from the 46 that was
    // cancelled, while the step width of 6 has outlived the first dialog.
    gain()->LoadValue(41.0f);
    auto dlg = open(40.0f);
    EXPECT_EQ(dlg->LocalGain().GetStep(), 6.0f);
    EXPECT_EQ(dlg->LocalGain().GetValue(), 41.0f);
    // Enter without a change: nothing to apply
    key(*dlg, KEYPAD_ENTER);
    EXPECT_EQ(dlg->result(), IDCANCEL);
    EXPECT_EQ(gain()->GetValue(), 41.0f);
}

// ------------------------------------------------------------ display filter

class FilterDialog : public PaletteDialogs
{
protected:
    void SetUp() override
    {
        PaletteDialogs::SetUp();
        for (int i = 0; i < 253; ++i)
            colours[size_t(i)] = qRgb(i, 255 - i, (7 * i) & 0xFF) & 0x00FFFFFF;   // the top byte is not read
    }
    std::unique_ptr<CDLG_FilterSet> open(std::int16_t threshold, float minD, float maxD, float rMin = 0.0f,
                                         float rMax = 100.0f, int dac = 0)
    {
        auto dlg = std::make_unique<CDLG_FilterSet>(&outThreshold, &outMin, &outMax, dac, colours.data(), rMin, rMax,
                                                    threshold, minD, maxD);
        dlg->m_setup = setupObject.get();
        dlg->OnInitDialog();
        dlg->show();
        return dlg;
    }
    // A pointer event at bar-bitmap (x, y).
    static QPoint at(int x, int y) { return QPoint(x + CDLG_FilterSet::BarOffset, y + CDLG_FilterSet::BarOffset); }

    std::array<QRgb, 253> colours{};
    // No test expects -7 from APPLY, so finding it still there shows that nothing was written.
    std::int16_t outThreshold = -7;
    float outMin = -7.0f, outMax = -7.0f;
};

TEST_F(FilterDialog, BarShowsThePaletteTheScalesAndTheMarkers)
{
    auto dlg = open(100, 10.0f, 50.0f);
    EXPECT_EQ(dlg->size(), QSize(580, 430));
    EXPECT_EQ(dlg->GetWindowText(), "Display Filter");
    const QImage shot = dlg->Client()->grab().toImage();
    for (int i : {0, 1, 150, 252, 253, 254}) {
        SCOPED_TRACE(i);
        // The palette has 253 entries but the bar has more stripes: 253 and 254 repeat the last
        // entry, 252.
        const QRgb expected = colours[size_t(std::min(i, 252))] | 0xFF000000u;
        EXPECT_EQ(pixel(shot, 27 + 2 * i + 1, 57 + 40), expected);
        EXPECT_EQ(pixel(shot, 27 + 2 * i, 142), expected);
    }
    const QImage& bar = dlg->Bar();
    // Amplitude index i stands at 2 * i + 25, so 100 is at 225. The distances fit a scale of 506
    // pixels from x 22 for the range 0 to 100: 10.0 falls on 72.6, drawn at 73, and 50.0 on 275.
    EXPECT_EQ(dlg->AmpX(), 225);
    EXPECT_EQ(dlg->MinX(), 73);
    EXPECT_EQ(dlg->MaxX(), 275);
    // amplitude marker: red line 52..145, white beside it 52..137, red triangle under the bar
    EXPECT_EQ(pixel(bar, 225, 52), CDLG_FilterSet::AmpColor);
    EXPECT_EQ(pixel(bar, 225, 145), CDLG_FilterSet::AmpColor);
    EXPECT_EQ(pixel(bar, 226, 52), White);
    EXPECT_EQ(pixel(bar, 226, 137), White);
    EXPECT_EQ(pixel(bar, 223, 144), CDLG_FilterSet::AmpColor);
    // distance markers: line 44..137, triangle above the bar
    EXPECT_EQ(pixel(bar, 73, 44), CDLG_FilterSet::MinColor);
    EXPECT_EQ(pixel(bar, 73, 137), CDLG_FilterSet::MinColor);
    EXPECT_EQ(pixel(bar, 71, 45), CDLG_FilterSet::MinColor);
    EXPECT_EQ(pixel(bar, 275, 100), CDLG_FilterSet::MaxColor);
    EXPECT_EQ(pixel(bar, 277, 46), CDLG_FilterSet::MaxColor);
    // 49 ticks at 22 + 10.625 p, labels from x 14 to 524 on both scales
    EXPECT_EQ(CDLG_FilterSet::TickX(48), 532);
    EXPECT_EQ(CDLG_FilterSet::ScaleLabelX(0), 14);
    EXPECT_EQ(CDLG_FilterSet::ScaleLabelX(48), 524);
    for (int p : {0, 4, 48}) {
        EXPECT_EQ(pixel(bar, CDLG_FilterSet::TickX(p), 42), Black) << p;
        EXPECT_EQ(pixel(bar, CDLG_FilterSet::TickX(p), 147), Black) << p;
    }
    EXPECT_EQ(pixel(bar, CDLG_FilterSet::TickX(1), 46), Black);
    EXPECT_EQ(pixel(bar, CDLG_FilterSet::TickX(1), 45), White);
    EXPECT_TRUE(anyBlueText(bar, QRect(14, 30, 20, 12)));
    EXPECT_TRUE(anyBlueText(bar, QRect(524, 30, 20, 12)));
    EXPECT_TRUE(anyBlueText(bar, QRect(524, 146, 20, 12)));
    // labels: linear amplitude of index 100, the distances of the marker pixels
    EXPECT_EQ(dlg->Label(CDLG_FilterSet::IdMinLabel)->text(), "10.1 mm");
    EXPECT_EQ(dlg->Label(CDLG_FilterSet::IdMaxLabel)->text(), "50.0 mm");
}

TEST_F(FilterDialog, ApplyWithoutMovingGivesThePixelsValuesBack)
{
    struct Case { std::int16_t threshold; float minD, maxD, backMin, backMax; };
    const Case cases[] = {
        {0, 0.0f, 100.0f, 0.0f, 100.0f},
        {100, 10.0f, 50.0f, 10.079051f, 50.0f},
        {253, 50.0f, 100.0f, 50.0f, 100.0f},
    };
    // The distances are given back from the marker pixels, in steps of 100 / 506, about 0.2. 10.0
    // therefore comes back as 51 steps, 10.079, while 50.0 falls on step 253 exactly and returns
    // unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        auto dlg = open(c.threshold, c.minD, c.maxD);
        EXPECT_EQ(dlg->AmpX(), 2 * c.threshold + 25);
        click(dlg->Button(CDLG_FilterSet::IdApply));
        EXPECT_EQ(dlg->result(), IDOK);
        EXPECT_EQ(outThreshold, c.threshold);
        EXPECT_NEAR(outMin, c.backMin, 1e-4);
        EXPECT_NEAR(outMax, c.backMax, 1e-4);
    }
}

TEST_F(FilterDialog, DraggedAmplitudeMarkerStopsAtTheEndsOfItsBand)
{
    auto dlg = open(100, 10.0f, 50.0f);
    QWidget* c = dlg->Client();
    // The press is 2 pixels beside the marker at 225 and still takes hold of it. During the drag
    // the pointer's height no longer matters, as the move to y 20 shows.
    QTest::mousePress(c, Qt::LeftButton, {}, at(227, 143));
    EXPECT_TRUE(dlg->Dragging());
    QTest::mouseMove(c, at(-40, 143));
    EXPECT_EQ(dlg->AmpX(), 23);
    EXPECT_EQ(dlg->Label(CDLG_FilterSet::IdAmpLabel)->text(), "42.0 dB");
    EXPECT_EQ(pixel(dlg->Bar(), 23, 100), CDLG_FilterSet::AmpColor);
    QTest::mouseMove(c, at(700, 20));
    // The marker can go one entry, 2 pixels, beyond the indexes 0 and 253, which stand at 25 and
    // 531. APPLY holds the result to the indexes: 533 gives 253, and the drag to the left end
    // further down gives 0.
    EXPECT_EQ(dlg->AmpX(), 533);
    EXPECT_EQ(dlg->Label(CDLG_FilterSet::IdAmpLabel)->text(), "0.0 dB");
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(700, 20));
    EXPECT_FALSE(dlg->Dragging());
    // a press away from every marker starts nothing
    QTest::mousePress(c, Qt::LeftButton, {}, at(300, 100));
    EXPECT_FALSE(dlg->Dragging());
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(300, 100));
    key(*dlg, KEYPAD_ENTER);
    EXPECT_EQ(outThreshold, 253);

    dlg = open(100, 10.0f, 50.0f);
    QTest::mousePress(dlg->Client(), Qt::LeftButton, {}, at(222, 146));
    QTest::mouseMove(dlg->Client(), at(0, 146));
    QTest::mouseRelease(dlg->Client(), Qt::LeftButton, {}, at(0, 146));
    key(*dlg, KEYPAD_ENTER);
    EXPECT_EQ(outThreshold, 0);
}

TEST_F(FilterDialog, DistanceMarkersNeverPassEachOther)
{
    auto dlg = open(100, 50.0f, 60.0f);
    QWidget* c = dlg->Client();
    ASSERT_EQ(dlg->MinX(), 275);
    ASSERT_EQ(dlg->MaxX(), 326);
    QTest::mousePress(c, Qt::LeftButton, {}, at(276, 47));
    QTest::mouseMove(c, at(540, 47));
    EXPECT_LT(dlg->MinX(), dlg->MaxX());
    // The minimum marker stops 3 pixels short of the maximum marker at 326.
    EXPECT_EQ(dlg->MinX(), 323);
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(540, 47));

    // close together, a press within reach of both takes the minimum marker
    QTest::mousePress(c, Qt::LeftButton, {}, at(326, 45));
    QTest::mouseMove(c, at(0, 45));
    EXPECT_EQ(dlg->MaxX(), 326);
    EXPECT_EQ(dlg->MinX(), 21);
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(0, 45));
    QTest::mousePress(c, Qt::LeftButton, {}, at(21, 47));
    QTest::mouseMove(c, at(323, 47));
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(323, 47));
    ASSERT_EQ(dlg->MinX(), 323);
    // 329 is 6 pixels from the minimum marker and 3 from the maximum marker, so this press takes
    // the maximum one.
    QTest::mousePress(c, Qt::LeftButton, {}, at(329, 45));
    QTest::mouseMove(c, at(0, 45));
    // The maximum marker keeps 4 pixels from the minimum marker at 323, one more than the other
    // way round, so this drag to the left moves it from 326 to 327.
    EXPECT_EQ(dlg->MaxX(), 327);
    EXPECT_GT(dlg->MaxX(), dlg->MinX());
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(0, 45));
    // the min marker's own band starts at the bar
    QTest::mousePress(c, Qt::LeftButton, {}, at(322, 47));
    QTest::mouseMove(c, at(-10, 47));
    EXPECT_EQ(dlg->MinX(), 21);
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(-10, 47));
    key(*dlg, KEYPAD_ENTER);
    // x 21 lies one pixel left of the scale's start at 22; the distance is held to the start of
    // the range, 0, and does not go below it.
    EXPECT_FLOAT_EQ(outMin, 0.0f);
}

TEST_F(FilterDialog, RightClickPutsTheMarkersBackAndKeysWaitForTheDragToEnd)
{
    auto dlg = open(100, 10.0f, 50.0f);
    QWidget* c = dlg->Client();
    // started from the AMP button: the marker follows the pointer over the bar
    click(dlg->Button(CDLG_FilterSet::IdAmp));
    // No button is held down here: the touch on AMP has started the drag, and plain moves carry
    // the marker on.
    ASSERT_TRUE(dlg->Dragging());
    QTest::mouseMove(c, at(300, 90));
    EXPECT_EQ(dlg->AmpX(), 300);
    for (int k : {KEYPAD_ESC, KEYPAD_ENTER}) {
        key(*dlg, k);
        EXPECT_TRUE(dlg->isVisible()) << k;
    }
    QTest::mouseClick(c, Qt::RightButton, {}, at(300, 90));
    EXPECT_FALSE(dlg->Dragging());
    EXPECT_EQ(dlg->AmpX(), 225);
    EXPECT_EQ(outThreshold, -7);

    // a drag that was dropped is where the next right click goes back to
    click(dlg->Button(CDLG_FilterSet::IdMaxDist));
    QTest::mouseMove(c, at(400, 90));
    // This click ends the drag, and 400 becomes the position to return to: the next drag, broken
    // off at 450, goes back there and not to the first 275.
    QTest::mouseClick(c, Qt::LeftButton, {}, at(400, 90));
    EXPECT_EQ(dlg->MaxX(), 400);
    QTest::mousePress(c, Qt::LeftButton, {}, at(400, 48));
    QTest::mouseMove(c, at(450, 48));
    QTest::mouseClick(c, Qt::RightButton, {}, at(450, 48));
    EXPECT_EQ(dlg->MaxX(), 400);
    QTest::mouseRelease(c, Qt::LeftButton, {}, at(450, 48));

    key(*dlg, KEYPAD_ESC);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDCANCEL);
    EXPECT_EQ(outThreshold, -7);
    EXPECT_EQ(outMin, -7.0f);
    EXPECT_EQ(outMax, -7.0f);
}

TEST_F(FilterDialog, AnEmptyDistanceRangeHasNoDistanceMarkersAndKeepsTheDistances)
{
    auto dlg = open(50, 3.0f, 4.0f, 5.0f, 5.0f);
    // The range runs from 5 to 5, so there is no span to place a distance on. The distances 3 and
    // 4, which lie outside it, have to come back untouched, while the threshold is still written.
    EXPECT_FALSE(dlg->HasDistanceMarkers());
    EXPECT_FALSE(dlg->Button(CDLG_FilterSet::IdMinDist)->isEnabled());
    EXPECT_FALSE(anyPixel(dlg->Bar(), QRect(0, 0, 560, 190), CDLG_FilterSet::MinColor));
    EXPECT_FALSE(anyPixel(dlg->Bar(), QRect(0, 0, 560, 190), CDLG_FilterSet::MaxColor));
    QTest::mousePress(dlg->Client(), Qt::LeftButton, {}, at(22, 47));
    EXPECT_FALSE(dlg->Dragging());
    QTest::mouseRelease(dlg->Client(), Qt::LeftButton, {}, at(22, 47));
    click(dlg->Button(CDLG_FilterSet::IdApply));
    EXPECT_EQ(outThreshold, 50);
    EXPECT_EQ(outMin, 3.0f);
    EXPECT_EQ(outMax, 4.0f);
}

// ------------------------------------------------------ the pages' entries

// Runs `drive` on the dialog of type D once it is the modal window on top.
template <class D, class F>
void whenOpen(F drive, D** seen = nullptr)
{
    // The timer is set before the caller enters its modal run, so the wait and drive run inside
    // that loop. drive and seen are copied, as whenOpen has returned by then; what drive itself
    // refers to has to outlive the run.
    QTimer::singleShot(0, [drive, seen] {
        D* dlg = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dlg = dynamic_cast<D*>(QApplication::activeModalWidget())) != nullptr; }));
        if (seen)
            *seen = dlg;
        drive(*dlg);
    });
}

TEST_F(PaletteDialogs, EditorRunStartsFromThePagesCustomTableAndGivesThePulserBackToItsOwner)
{
    QWidget page;
    page.resize(800, 600);
    page.show();
    // A bare window serves as the pulrec's owner, to see that the editor takes the pulrec over
    // while it is open and gives it back at the end. As a fixture member it is released in
    // TearDown, after the setup object.
    touchOwner.reset(new platform::MessageWindow);
    auto* pulrec = dynamic_cast<CPulrec*>(setupObject->GetPulrec());
    pulrec->AttachWindow(touchOwner->GetSafeHwnd());
    pal().UseCustomColorsDAC = 1;
    pal().NumOfCustomColorsDAC = 100;
    pal().CustomColorsDAC.fill(RGB(1, 2, 3));

    HWND ownerWhileOpen = 0;
    whenOpen<CDLG_CustomColor>([&](CDLG_CustomColor& d) {
        EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
        ownerWhileOpen = pulrec->GetOwnerWindow();
        EXPECT_EQ(ownerWhileOpen, d.GetSafeHwnd());
        EXPECT_EQ(d.NumberLabel()->text(), "100");
        // Bitmap and client columns differ by 5: entry 7 starts at 36 here (22 + 14) and at 41 in
        // the client area (27 + 14).
        EXPECT_EQ(d.Preview().pixel(22 + 2 * 7, 60) | 0xFF000000u, qRgb(1, 2, 3));
        key(d, KEYPAD_ENTER);
    });
    const ui::CustomColorOutcome out = ui::RunCustomColorEditor(&page, setupObject.get(), 1, 5, true);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.kind, 5);
    EXPECT_EQ(out.useCustom, 1);
    // Without this check two zero handles would have passed the comparison inside the run.
    EXPECT_NE(ownerWhileOpen, HWND(0));
    EXPECT_EQ(pulrec->GetOwnerWindow(), touchOwner->GetSafeHwnd());

    whenOpen<CDLG_CustomColor>([&](CDLG_CustomColor& d) { key(d, KEYPAD_ESC); });
    EXPECT_EQ(ui::RunCustomColorEditor(&page, setupObject.get(), 0, 1, false).result, 2);
}

TEST_F(PaletteDialogs, GainAndFilterRunsWriteOnlyOnApply)
{
    QWidget page;
    page.resize(800, 600);
    page.show();
    gain()->LoadValue(40.0f);
    whenOpen<CDLG_GainChange>([&](CDLG_GainChange& d) {
        EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
        // UP adds one step of 1, so ENTER has a change to apply. The second run makes none, so the
        // same key ends it with IDCANCEL and 41 stays.
        key(d, KEYPAD_UP);
        key(d, KEYPAD_ENTER);
    });
    EXPECT_EQ(ui::RunGainChange(&page, setupObject.get(), 40.0f), IDOK);
    EXPECT_EQ(gain()->GetValue(), 41.0f);
    whenOpen<CDLG_GainChange>([&](CDLG_GainChange& d) { key(d, KEYPAD_ENTER); });
    EXPECT_EQ(ui::RunGainChange(&page, setupObject.get(), 40.0f), IDCANCEL);
    EXPECT_EQ(gain()->GetValue(), 41.0f);

    std::array<QRgb, 253> colours{};
    std::int16_t threshold = 100;
    float minD = 10.0f, maxD = 50.0f;
    whenOpen<CDLG_FilterSet>([&](CDLG_FilterSet& d) {
        EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
        EXPECT_EQ(d.AmpX(), 225);
        EXPECT_EQ(d.MinX(), 73);
        key(d, KEYPAD_ESC);
    });
    EXPECT_EQ(ui::RunFilterSet(&page, setupObject.get(), &threshold, &minD, &maxD, 0, colours.data(), 0.0f, 100.0f),
              IDCANCEL);
    // ESC leaves the 10.0 as given. After the ENTER run it is 10.079, the value of pixel 73,
    // though no marker was moved, which shows that the results were written.
    EXPECT_EQ(minD, 10.0f);
    whenOpen<CDLG_FilterSet>([&](CDLG_FilterSet& d) { key(d, KEYPAD_ENTER); });
    EXPECT_EQ(ui::RunFilterSet(&page, setupObject.get(), &threshold, &minD, &maxD, 0, colours.data(), 0.0f, 100.0f),
              IDOK);
    EXPECT_EQ(threshold, 100);
    EXPECT_NEAR(minD, 10.079f, 1e-3);
    EXPECT_EQ(maxD, 50.0f);
}

} // namespace
