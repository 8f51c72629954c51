/*
 * These tests drive the touch buttons, the font fitting and the program style through real
 * widgets, and judge them by the messages they send and the pixels they draw. RecordingPage
 * windows stand in as receivers and write to a log, which is compared with the expected messages
 * in order. Timer behaviour is mostly stepped by hand with WM_TIMER messages, while a few tests
 * let the real timer run and wait for it. Drawing is checked by grabbing a widget into an image
 * and probing single pixels, colours or the extent of the ink.
 */
#include "platform/Messages.h"
#include "support/DrawnText.h"
#include "support/TestSupport.h"
#include "TouchTestSupport.h"
#include "ui/CScrollButton.h"
#include "ui/CSmallButton.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetricsF>
#include <QImage>
#include <QStyle>
#include <QStyleOption>

#include <cmath>
#include <memory>

using namespace touchtest;
using namespace std::chrono_literals;

namespace {

constexpr int Id = 1234;

// A shown page with one 100 by 40 button, built afresh by each test that needs it. The log comes
// before the page because the page is given its address: members are built in this order and
// destroyed in reverse.
struct ButtonPage
{
    Log log;
    RecordingPage page{&log};
    CSmallButton* button = new CSmallButton(&page, Id);

    ButtonPage()
    {
        page.resize(300, 200);
        button->setGeometry(10, 10, 100, 40);
        button->setText(QStringLiteral("GO"));
        page.show();
    }
    HWND me() const { return button->GetSafeHwnd(); }
    // The click notification as the log should hold it: control number in the low word, BN_CLICKED
    // in the high word and the button's own handle as LPARAM. Only the receiver varies.
    Msg command(HWND to) const { return {to, WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED), LPARAM(me())}; }
    // Delivers a timer tick without waiting. The tests use id 1 for the repeat and id 2 for the
    // blink.
    void tick(UINT_PTR id) { platform::SendMessage(me(), WM_TIMER, id, 0); }
};

// True when some pixel in the rectangle has exactly that colour.
bool hasColour(const QImage& img, const QRect& r, QRgb c)
{
    // QRect's right() and bottom() are the last pixels inside, hence <=. The mask drops the alpha
    // byte that qRgb sets, since rgb() yields 24-bit values.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (rgb(img, x, y) == (c & 0xFFFFFF))
                return true;
    return false;
}

// Columns holding text pixels (much darker than the face).
std::pair<int, int> textColumns(const QImage& img)
{
    // Both stay -1 when no column has text. The outer two pixels are skipped because the frame is
    // dark too. With navy text red is 0, while the normal face does not go below about 0x93, so
    // the 0x60 limit parts them; yellow text on a highlighted face would not be found.
    int first = -1, last = -1;
    for (int x = 2; x < img.width() - 2; ++x)
        for (int y = 2; y < img.height() - 2; ++y)
            if (qRed(img.pixel(x, y)) < 0x60) {
                // The first hit is kept and the last one moves along; one dark pixel settles a
                // column.
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// The tolerance holds for each channel separately and includes its limit: 0xEF against 0xF7
// differs by 8 and still passes.
bool near(QRgb a, QRgb b, int tol = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol
           && std::abs(qBlue(a) - qBlue(b)) <= tol;
}

} // namespace

TEST(SmallButton, PlainClickSendsButtonClickedThenClickNotification)
{
    ButtonPage t;
    // Both windows write to the same log, so the comparison also proves the order between them.
    RecordingPage notify(&t.log);
    click(t.button);
    const HWND page = t.page.GetSafeHwnd();
    Log expected{{page, WM_BUTTON_CLICKED, WPARAM(Id), LPARAM(t.me())}, t.command(page)};
    EXPECT_EQ(t.log, expected);

    // With a notify window it hears of the release before the parent's click.
    t.log.clear();
    t.button->notifyWnd = notify.GetSafeHwnd();
    click(t.button);
    expected = {{page, WM_BUTTON_CLICKED, WPARAM(Id), LPARAM(t.me())}, t.command(notify.GetSafeHwnd()), t.command(page)};
    EXPECT_EQ(t.log, expected);

    // A release outside the button is no click (but still a release).
    t.log.clear();
    // With no notify window the log can hold messages to the page only. The release at x = 150 is
    // past the button's width of 100.
    t.button->notifyWnd = 0;
    press(t.button, {5, 5});
    release(t.button, {150, 5});
    expected = {{page, WM_BUTTON_CLICKED, WPARAM(Id), LPARAM(t.me())}};
    EXPECT_EQ(t.log, expected);
}

TEST(SmallButton, RepeatButtonSendsAtPressAndEveryTickAndConsumesItsClick)
{
    ButtonPage t;
    const HWND page = t.page.GetSafeHwnd();
    // The interval is long compared with the test, so the ticks that count are those sent by hand.
    t.button->repeatInterval = 250;

    // A short tap: one command, one stop, no click of any kind.
    click(t.button);
    Log expected{t.command(page), {page, WM_REPEAT_STOPPED, 0, 0}};
    EXPECT_EQ(t.log, expected);
    EXPECT_FALSE(t.button->IsRepeating());

    // Held: the first command at the press, one more per tick.
    t.log.clear();
    press(t.button, {5, 5});
    EXPECT_TRUE(t.button->IsRepeating());
    EXPECT_FALSE(t.button->IsRepeatTick());   // the first press is no repeat
    for (int i = 0; i < 3; ++i)
        t.tick(1);
    EXPECT_TRUE(t.button->IsRepeatTick());
    // One command from the press plus three ticks makes four; the release below must not add a
    // fifth.
    EXPECT_EQ(t.page.count(WM_COMMAND), 4u);
    release(t.button, {5, 5});
    EXPECT_EQ(t.page.count(WM_COMMAND), 4u);
    EXPECT_EQ(t.page.count(WM_REPEAT_STOPPED), 1u);
    EXPECT_EQ(t.page.count(WM_BUTTON_CLICKED), 0u);
    EXPECT_FALSE(t.button->IsRepeatTick());

    // Repeat commands go to the notify window when there is one.
    t.log.clear();
    RecordingPage notify(&t.log);
    t.button->notifyWnd = notify.GetSafeHwnd();
    press(t.button, {5, 5});
    t.tick(1);
    // The press and one tick, both redirected; the page gets none of them.
    EXPECT_EQ(notify.count(WM_COMMAND), 2u);
    EXPECT_EQ(t.page.count(WM_COMMAND), 0u);
    release(t.button, {5, 5});
}

TEST(SmallButton, RepeatTimerRunsOnItsOwnWhileHeld)
{
    ButtonPage t;
    t.button->repeatInterval = 20;
    press(t.button, {5, 5});
    // Three commands mean the press and at least two ticks of the real timer.
    EXPECT_TRUE(testsupport::waitFor([&] { return t.page.count(WM_COMMAND) >= 3; }));
    release(t.button, {5, 5});
    // Counted after the release, then four intervals of 20 pass: a timer still running would raise
    // the number.
    const std::size_t n = t.page.count(WM_COMMAND);
    testsupport::pump(80ms);
    EXPECT_EQ(t.page.count(WM_COMMAND), n);
}

TEST(SmallButton, DisablingOrHidingAHeldRepeatButtonStopsTheRepeat)
{
    for (const bool hide : {false, true}) {
        ButtonPage t;
        t.button->repeatInterval = 250;
        press(t.button, {5, 5});
        if (hide)
            t.button->hide();
        else
            t.button->setEnabled(false);
        // The stop is reported although no release ever came, so a receiver is not left believing
        // the button is held.
        EXPECT_EQ(t.page.count(WM_REPEAT_STOPPED), 1u) << "hide " << hide;
        EXPECT_FALSE(t.button->IsRepeating());
        // A late tick must be ignored: the one command counted is that of the press.
        t.tick(1);
        EXPECT_EQ(t.page.count(WM_COMMAND), 1u) << "hide " << hide;
    }
}

TEST(SmallButton, FacesHaveTheStatedFrameRingGradientAndTextColours)
{
    ButtonPage t;
    QImage img = t.button->grab().toImage();
    ASSERT_EQ(img.size(), QSize(100, 40));
    // The frame is the outermost pixel and the ring the next one in, so opposite corners are
    // probed at 0 and 99, then at 1 and 98.
    EXPECT_EQ(rgb(img, 0, 0), 0x37395Cu);
    EXPECT_EQ(rgb(img, 99, 39), 0x37395Cu);
    EXPECT_EQ(rgb(img, 1, 1), 0xD2DDEBu);
    EXPECT_EQ(rgb(img, 98, 38), 0xD2DDEBu);
    // Left half from light to mid blue-grey, right half from there to grey.
    EXPECT_TRUE(near(img.pixel(2, 3), qRgb(0xEF, 0xFE, 0xFF))) << std::hex << img.pixel(2, 3);
    // Inside frame and ring the face spans columns 2 to 97. Its halves of 48 columns meet between
    // 49 and 50, where both gradients have the middle colour.
    EXPECT_TRUE(near(img.pixel(49, 3), qRgb(0x93, 0xA1, 0xB4))) << std::hex << img.pixel(49, 3);
    EXPECT_TRUE(near(img.pixel(50, 3), qRgb(0x93, 0xA1, 0xB4))) << std::hex << img.pixel(50, 3);
    EXPECT_TRUE(near(img.pixel(97, 3), qRgb(0xB0, 0xB9, 0xC5))) << std::hex << img.pixel(97, 3);
    EXPECT_TRUE(hasColour(img, QRect(2, 2, 96, 36), qRgb(0, 0, 0x80)));

    t.button->SetHighlight(true);
    img = t.button->grab().toImage();
    EXPECT_EQ(rgb(img, 0, 0), 0x37395Cu);
    // Highlighting keeps the frame but swaps the light ring for a dark one and the navy text for
    // yellow.
    EXPECT_EQ(rgb(img, 1, 1), 0x202349u);
    EXPECT_TRUE(near(img.pixel(2, 3), qRgb(0x7C, 0x83, 0x8B))) << std::hex << img.pixel(2, 3);
    EXPECT_TRUE(hasColour(img, QRect(2, 2, 96, 36), qRgb(0xFF, 0xFF, 0)));

    t.button->SetHighlight(false);
    t.button->setEnabled(false);
    img = t.button->grab().toImage();
    // A disabled button has the ring of a normal one, so its grey text and the absence of navy
    // tell the two apart.
    EXPECT_EQ(rgb(img, 1, 1), 0xD2DDEBu);
    EXPECT_TRUE(hasColour(img, QRect(2, 2, 96, 36), qRgb(0x80, 0x80, 0x80)));
    EXPECT_FALSE(hasColour(img, QRect(2, 2, 96, 36), qRgb(0, 0, 0x80)));
}

TEST(SmallButton, ShortTextIsCentredAndLongTextIsLeftAlignedAndCut)
{
    ButtonPage t;
    auto [first, last] = textColumns(t.button->grab().toImage());
    ASSERT_GE(first, 0);
    // Columns run from 0 to 99, so the middle is 49.5; the slack allows for the blank space beside
    // the letters.
    EXPECT_NEAR((first + last) / 2.0, 49.5, 2.0);

    t.button->setText(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMM"));
    // The two names are bound to the pair returned earlier, so std::tie can assign the new values
    // to them.
    std::tie(first, last) = textColumns(t.button->grab().toImage());
    EXPECT_GE(first, 3);
    EXPECT_LE(first, 5);
    // The layout rectangle starts at 3 and is 94 wide, so its last column is 3 + 94 - 1 = 96.
    EXPECT_LE(last, 96);   // cut inside the layout rectangle (3, 2, W - 6, H - 4)
    EXPECT_GT(last, 70);   // ... at a character, not wrapped to a second line
}

TEST(SmallButton, EmptyButtonHasNoImagesUntilResized)
{
    ButtonPage t;
    t.button->resize(0, 0);
    // A button without area has nothing to draw on; the next resize to a real size must bring the
    // images back.
    EXPECT_FALSE(t.button->HasImages());
    t.button->resize(60, 30);
    EXPECT_TRUE(t.button->HasImages());
}

TEST(SmallButton, BlinkAlternatesAndADisabledButtonKeepsItsPhase)
{
    ButtonPage t;
    t.button->blink = true;
    t.button->blinkInterval = 60000;   // ticks are driven by hand
    (void)t.button->grab();            // a draw starts the blink timer
    t.tick(2);
    EXPECT_EQ(t.button->BlinkPhase(), 1);
    // Phase 1 is drawn with the same dark ring as a highlighted button.
    EXPECT_EQ(rgb(t.button->grab().toImage(), 1, 1), 0x202349u);

    t.button->setEnabled(false);
    // The tick is ignored while disabled: the phase stays 1, although the disabled face with its
    // light ring hides it.
    t.tick(2);
    EXPECT_EQ(t.button->BlinkPhase(), 1);
    EXPECT_EQ(rgb(t.button->grab().toImage(), 1, 1), 0xD2DDEBu);

    t.button->setEnabled(true);
    // The kept phase shows again as soon as the button is enabled, without another tick.
    EXPECT_EQ(rgb(t.button->grab().toImage(), 1, 1), 0x202349u);
    t.tick(2);
    EXPECT_EQ(t.button->BlinkPhase(), 0);
}

TEST(SmallButton, IconIsCentredAndShiftedWhenPressed)
{
    ButtonPage t;
    t.button->setText(QString());
    t.button->SetImage(ui::TouchIcon(218), 13, 14);
    // The tick's fully covered pixels have its own green; find them in both faces.
    auto box = [](const QImage& img) {
        // A default QRect is null, and uniting it with a pixel gives just that pixel. The result
        // therefore stays empty when the green is not found.
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (rgb(img, x, y) == 0x109020u)
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    const QRect normal = box(t.button->grab().toImage());
    ASSERT_FALSE(normal.isEmpty());
    // Integer division puts the 13-wide icon at column 43, so it ends at 43 + 12 = 55; its top row
    // is (40 - 14) / 2 = 13. The green may cover less than the whole icon, hence bounds and not
    // equalities.
    EXPECT_GE(normal.left(), (100 - 13) / 2);
    EXPECT_LE(normal.right(), (100 - 13) / 2 + 12);
    EXPECT_GE(normal.top(), (40 - 14) / 2);
    t.button->SetHighlight(true);
    const QRect pressed = box(t.button->grab().toImage());
    // Comparing the same green in both faces shows the shift of one pixel right and down, wherever
    // the green lies in the icon.
    EXPECT_EQ(pressed.topLeft(), normal.topLeft() + QPoint(1, 1));
}

TEST(ScrollButton, SendsAtPressAndEvery100msUntilReleased)
{
    RecordingPage target;
    target.resize(200, 200);
    // Declared after the target so that it is destroyed first; a Qt parent going first would try
    // to delete a child that lives on the stack.
    CScrollButton arrow;
    arrow.Setup(&target, true, 50, 60, true, 4660, true);
    target.show();
    EXPECT_EQ(arrow.geometry(), QRect(50, 60, 15, 15));
    EXPECT_FALSE(arrow.isEnabled());
    EXPECT_EQ(arrow.ScrollMessage(), WM_VSCROLL);

    // Setting up again changes nothing.
    arrow.Setup(&target, false, 0, 0, true, 1, false);
    EXPECT_EQ(arrow.ScrollMessage(), WM_VSCROLL);
    EXPECT_EQ(arrow.pos(), QPoint(50, 60));

    // Disabled: a press does nothing.
    press(&arrow, {7, 7});
    release(&arrow, {7, 7});
    EXPECT_TRUE(target.log().empty());

    arrow.setEnabled(true);
    press(&arrow, {7, 7});
    release(&arrow, {7, 7});
    // One line-down at the press; the release sends nothing.
    Log expected{{target.GetSafeHwnd(), WM_VSCROLL, SB_LINEDOWN, 0}};
    EXPECT_EQ(target.log(), expected);
    // Longer than the 100 ms repeat, so a timer that outlived the release would show up as a
    // second entry.
    testsupport::pump(150ms);
    EXPECT_EQ(target.log().size(), 1u);

    press(&arrow, {7, 7});
    // The log still holds the entry of the earlier tap, so three entries mean this press and at
    // least one repeat.
    EXPECT_TRUE(testsupport::waitFor([&] { return target.log().size() >= 3; }));
    arrow.hide();   // hiding ends the repeat
    const std::size_t n = target.log().size();
    testsupport::pump(150ms);
    EXPECT_EQ(target.log().size(), n);
}

TEST(ScrollButton, DrawsTheBitmapOfItsState)
{
    RecordingPage target;
    target.resize(100, 100);
    CScrollButton arrow;
    arrow.Setup(&target, false, 0, 0, true, 4661, false);
    target.show();
    // QImage's comparison also takes the pixel format into account, so the grab is converted to
    // RGB888 first. The steps go through disabled, enabled and held down.
    EXPECT_EQ(arrow.grab().toImage().convertToFormat(QImage::Format_RGB888), ui::TouchBitmap(272));
    arrow.setEnabled(true);
    EXPECT_EQ(arrow.grab().toImage().convertToFormat(QImage::Format_RGB888), ui::TouchBitmap(273));
    // setDown changes the look without a press, so no scroll message or timer is involved.
    arrow.setDown(true);
    EXPECT_EQ(arrow.grab().toImage().convertToFormat(QImage::Format_RGB888), ui::TouchBitmap(271));
}

TEST(TextFit, TextsTooWideAreCondensedThenMadeSmallerButNeverBelowTheFloor)
{
    const QFont base = ui::UiFontPoints(12.0, ui::FontStyleBold);
    const QString text = QStringLiteral("CALIBRATE AGAIN");
    // The cases are shares of the measured width, so they do not depend on which font the machine
    // provides.
    const double natural = ui::TextInkWidth(base, text);
    ASSERT_GT(natural, 50.0);
    const int pixels = base.pixelSize();
    // The larger of a fixed pixel size and a share of the starting size, rounded up; FitFont may
    // not go below it.
    const int floor = std::max(ui::MinFitPixels, int(std::ceil(pixels * ui::MinFitShare)));

    // The steps in the order they are tried: the font as it is, narrower letters, a smaller size,
    // and the smallest size allowed even if the text still does not fit.
    enum class Face { Own, Condensed, Smaller, Smallest };
    struct Case { const char* what; double share; Face face; };
    const Case cases[] = {
        {"room to spare", 1.5, Face::Own},
        {"exactly its width", 1.0, Face::Own},
        {"a little too wide", 0.9, Face::Condensed},
        {"much too wide", 0.65, Face::Smaller},
        {"far too wide", 0.3, Face::Smallest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double width = natural * c.share;
        const QFont f = ui::FitFont(base, text, width);
        const double ink = ui::TextInkWidth(f, text);
        switch (c.face) {
        case Face::Own:
            // A text exactly as wide as the space counts as fitting, so its font must come back
            // unchanged.
            EXPECT_EQ(f, base);
            break;
        case Face::Condensed:
            EXPECT_LT(f.stretch(), 100);
            EXPECT_GE(f.stretch(), ui::MinFitStretch);
            EXPECT_EQ(f.pixelSize(), pixels);   // the letters keep their height
            EXPECT_LE(ink, width);
            break;
        case Face::Smaller:
            // The size is reduced only once the narrowest stretch is reached.
            EXPECT_EQ(f.stretch(), ui::MinFitStretch);
            EXPECT_LT(f.pixelSize(), pixels);
            EXPECT_GE(f.pixelSize(), floor);
            EXPECT_LE(ink, width);
            break;
        case Face::Smallest:
            EXPECT_EQ(f.pixelSize(), floor);   // the caller cuts what is left
            EXPECT_GT(ink, width);
            break;
        }
        // Whatever step was needed, typeface and weight stay those of the starting font.
        EXPECT_EQ(f.family(), base.family());
        EXPECT_EQ(f.bold(), base.bold());
    }
    // Wrapped into a box: each word on a line of its own at most, every line
    // inside.
    const QString two = QStringLiteral("Move the probe forward\n(+300 mm)");
    const QFont wrapped = ui::FitFontInBox(base, two, QSizeF(96, 50));
    const QFontMetricsF fm(wrapped);
    const QRectF r = fm.boundingRect(QRectF(0, 0, 96, 50), Qt::AlignCenter | Qt::TextWordWrap, two);
    EXPECT_LE(r.height(), 50.0);
    // Word wrap does not break inside a word, so the height alone could pass while the longest
    // word sticks out at the sides.
    EXPECT_LE(ui::TextInkWidth(wrapped, QStringLiteral("forward")), 96.0);
}

TEST(SmallButton, TextTooWideForTheFaceIsDrawnWholeInAFittedFace)
{
    ButtonPage t;
    t.button->setGeometry(10, 10, 85, 30);
    t.button->fontSize = 12.0f;
    const QString text = QStringLiteral("CALIBRATE AGAIN");
    t.button->SetWindowText(text);
    const QFont own = ui::UiFontPoints(12.0, ui::FontStyleBold);
    // Makes sure the case is real: the text must exceed the 79 pixels of the layout width, or no
    // fitting would take place.
    ASSERT_GT(ui::TextInkWidth(own, text), 85 - 6);   // too wide in our font
    const QImage img = t.button->grab().toImage();
    const auto navy = testsupport::InkOf(qRgb(0, 0, 0x80));
    // The ink inside the face (the frame and ring are two pixels).
    const QRect face(2, 2, 81, 26);
    const QRect ink = testsupport::InkBounds(img, face, navy);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 3);              // not touching the ring: not cut
    // The layout runs from column 3 to 81, which is 85 - 4; ink beyond it would touch the ring.
    // The middle of columns 0 to 84 is 42.
    EXPECT_LE(ink.right(), 85 - 4);
    EXPECT_NEAR((ink.left() + ink.right()) / 2.0, 42.0, 2.0);   // centred
    const QFont fitted = ui::FitFont(own, text, 85 - 6);
    // The drawing must resemble the whole text in the fitted font. The opposite check after it,
    // with a cut text in the unfitted font, shows that the measure can tell the two apart.
    EXPECT_LT(testsupport::DrawnTextMismatch(img, face, text, fitted, navy), 0.15);
    // What the cut text would show is not what the button shows.
    EXPECT_GT(testsupport::DrawnTextMismatch(img, face, QStringLiteral("CALIBRA"), own, navy), 0.3);
}

TEST(ProgramStyle, EveryBoxShowsItsSquareOnThePageTickedOrNotAndDisabled)
{
    // setStyle does not take ownership. Declared before the page, the style is destroyed after it
    // and so outlives the box that uses it.
    const std::unique_ptr<QStyle> style(ui::NewProgramStyle());
    QWidget page;
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, ui::PageColor());
    page.setPalette(pal);
    page.setAutoFillBackground(true);
    page.resize(200, 40);
    auto* box = new QCheckBox(QStringLiteral("Scanner port"), &page);
    box->setStyle(style.get());
    box->setGeometry(5, 10, 150, 17);
    ui::SetNavyText(box);
    page.show();

    struct Case
    {
        Qt::CheckState state;
        bool enabled;
        QRgb edge;
    };
    for (const Case& c : {Case{Qt::Unchecked, true, ui::NavyColor().rgb()}, Case{Qt::Checked, true, ui::NavyColor().rgb()},
                          Case{Qt::Unchecked, false, qRgb(0x80, 0x80, 0x80)}}) {
        box->setCheckState(c.state);
        box->setEnabled(c.enabled);
        QStyleOptionButton option;
        option.initFrom(box);
        // The style answers in the box's own coordinates; the shift by its position turns them
        // into those of the page, which is what gets grabbed.
        const QRect square = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
        ASSERT_GE(square.width(), 9);
        const QImage shot = page.grab().toImage();
        // All four edges of the square, each along most of its length.
        int onEdge = 0;
        // The corners are left out so that no pixel is counted for two edges.
        for (int i = 1; i < square.width() - 1; ++i) {
            onEdge += rgb(shot, square.left() + i, square.top()) == (c.edge & 0xFFFFFF);
            onEdge += rgb(shot, square.left() + i, square.bottom()) == (c.edge & 0xFFFFFF);
        }
        for (int i = 1; i < square.height() - 1; ++i) {
            onEdge += rgb(shot, square.left(), square.top() + i) == (c.edge & 0xFFFFFF);
            onEdge += rgb(shot, square.right(), square.top() + i) == (c.edge & 0xFFFFFF);
        }
        // Four pixels may differ. A 13 by 13 square has 4 * 11 = 44 edge pixels without corners,
        // so 40 must match, and a whole missing side would fail.
        EXPECT_GE(onEdge, 2 * (square.width() - 2) + 2 * (square.height() - 2) - 4)
            << "state " << c.state << (c.enabled ? "" : ", disabled");
    }
}
