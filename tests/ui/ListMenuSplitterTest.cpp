/*
 * Drives an item menu and a splitter with simulated touches on a test page and reads back
 * rectangles, logged messages and grabbed pixels. Menu items get their rectangles from the
 * widget's size when they are set; a touch on another item changes the selection and sends the
 * page a message. The splitter is tested first as pure arithmetic on rectangles and then as a
 * widget that moves two real panes.
 */
#include "TouchTestSupport.h"
#include "platform/Messages.h"
#include "ui/CDynMenu.h"
#include "ui/CSplitter.h"

#include <gtest/gtest.h>

using namespace touchtest;

TEST(DynMenu, ItemsShareTheWidthOrHeightAndTheLastTakesTheRest)
{
    RecordingPage page;
    auto* menu = new CDynMenu(&page, 1062);
    menu->resize(100, 30);
    menu->SetItems({"A", "B", "C"});
    EXPECT_EQ(menu->ItemRect(0), QRect(0, 0, 33, 30));
    EXPECT_EQ(menu->ItemRect(1), QRect(33, 0, 33, 30));
    EXPECT_EQ(menu->ItemRect(2), QRect(66, 0, 34, 30));
    EXPECT_DOUBLE_EQ(menu->TextPixelSize(), 30 * 0.55);

    menu->resize(40, 100);
    // vertical is a bare field, so LayoutItems is called after setting it to work out the
    // rectangles again. The text size then follows the unrounded item height, 100 / 3 * 0.5 =
    // 16.7, not the 33 of the rectangle.
    menu->vertical = TRUE;
    menu->LayoutItems();
    EXPECT_EQ(menu->ItemRect(0), QRect(0, 0, 40, 33));
    EXPECT_EQ(menu->ItemRect(2), QRect(0, 66, 40, 34));
    EXPECT_DOUBLE_EQ(menu->TextPixelSize(), 100.0 / 3 * 0.5);

    // New items go back to a row.
    menu->SetItems({"X", "Y"});
    EXPECT_FALSE(menu->vertical);
    EXPECT_EQ(menu->ItemRect(1), QRect(20, 0, 20, 100));
}

TEST(DynMenu, TouchingAnotherItemSelectsItAndNotifiesOnce)
{
    RecordingPage page;
    page.resize(200, 100);
    auto* menu = new CDynMenu(&page, 1062);
    menu->resize(90, 30);
    menu->SetItems({"ONE", "TWO", "THREE"});
    page.show();

    click(menu, {10, 10});   // already selected
    EXPECT_TRUE(page.log().empty());
    // Items are 30 wide, so x = 70 falls in the third, index 2. The message has zero parameters;
    // the receiver has to read the new index from selected.
    click(menu, {70, 10});
    EXPECT_EQ(menu->selected, 2);
    EXPECT_EQ(page.log(), (Log{{page.GetSafeHwnd(), WM_PP_MEASURE_MODE, 0, 0}}));
    click(menu, {70, 10});
    EXPECT_EQ(page.log().size(), 1u);

    // No items: a black field that ignores touches.
    menu->SetItems({});
    click(menu, {10, 10});
    EXPECT_EQ(page.log().size(), 1u);
    EXPECT_EQ(rgb(menu->grab().toImage(), 45, 15), 0x000000u);
}

TEST(DynMenu, SelectedItemOnAYellowGradientOthersYellowOnBlack)
{
    RecordingPage page;
    auto* menu = new CDynMenu(&page, 1062);
    menu->resize(120, 40);
    menu->SetItems({"A", "B"});
    page.show();
    const QImage img = menu->grab().toImage();
    // Selected item 0: from yellow one pixel above its top to dark yellow
    // at its bottom.
    const QRgb top = img.pixel(1, 0), bottom = img.pixel(1, 39);
    EXPECT_GE(qRed(top), 0xFA);
    EXPECT_EQ(qRed(top), qGreen(top));
    EXPECT_EQ(qBlue(top), 0);
    EXPECT_NEAR(qRed(bottom), 0xA0, 3);
    EXPECT_EQ(qRed(bottom), qGreen(bottom));
    EXPECT_EQ(qBlue(bottom), 0);
    // Item 1: black ground with yellow text.
    EXPECT_EQ(rgb(img, 62, 2), 0x000000u);
    bool yellow = false;
    for (int x = 60; x < 120 && !yellow; ++x)
        for (int y = 0; y < 40 && !yellow; ++y)
            yellow = rgb(img, x, y) == 0xFFFF00u;
    EXPECT_TRUE(yellow);
}

TEST(DynMenu, LongTextIsCutWithAnEllipsisOnOneLine)
{
    RecordingPage page;
    auto* menu = new CDynMenu(&page, 1062);
    menu->resize(60, 24);
    menu->fontSize = 12.0f;
    menu->SetItems({"A VERY LONG MEASUREMENT MODE"});
    menu->selected = 1;   // nothing selected: yellow text on black
    menu->Draw();
    page.show();
    const QImage img = menu->grab().toImage();
    int first = -1, last = -1, top = 99, bottom = -1;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 24; ++y)
            if (qRed(img.pixel(x, y)) > 0x80) {
                if (first < 0)
                    first = x;
                last = x;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The text keeps two clear columns at both ends of the 60. Had nothing been drawn, first would
    // still be -1 and fail here.
    EXPECT_GE(first, 2);
    EXPECT_LE(last, 57);
    EXPECT_LT(bottom - top, 16);   // a single line of 12-pixel text
}

TEST(Splitter, DragClampsBothPanesRightPaneWinning)
{
    const QRect bar(200, 20, 3, 300);
    // The right pane ends at 480 throughout. Moving by -150 would leave the left pane 30 wide;
    // held at 100 it puts the bar at 120 and the right pane at 123. Moving by 250 stops the right
    // pane at 480 - 100 = 380, and the left gets 380 - 3 - 20 = 357.
    const struct { int dx; int leftW; int rightX; } cases[] = {
        {50, 230, 253},     // free move
        {-150, 100, 123},   // the left pane keeps its minimum
        {250, 357, 380},    // the right pane keeps its minimum
    };
    for (auto c : cases) {
        QRect l(20, 20, 180, 300), r(203, 20, 277, 300);
        CSplitter::DragPanes(bar, c.dx, l, r, 100, 100);
        EXPECT_EQ(l.width(), c.leftW) << c.dx;
        EXPECT_EQ(r.x(), c.rightX) << c.dx;
        EXPECT_EQ(r.x() + r.width(), 480) << c.dx;
    }
    // Both minimums impossible: the right pane keeps 100.
    QRect l(20, 20, 80, 300), r(103, 20, 100, 300);
    // The left minimum would need the right pane to start at 123, leaving it 80 wide, so the panes
    // stay and the left remains below its minimum at 80.
    CSplitter::DragPanes(QRect(100, 20, 3, 300), -30, l, r, 100, 100);
    EXPECT_EQ(r, QRect(103, 20, 100, 300));
    EXPECT_EQ(l.width(), 80);
}

TEST(Splitter, BarHidesDuringTheDragAndReappearsInTheGap)
{
    QWidget page;
    page.resize(500, 340);
    auto* tree = new QWidget(&page);
    auto* list = new QWidget(&page);
    tree->setGeometry(20, 20, 180, 300);
    list->setGeometry(203, 30, 277, 290);
    auto* bar = new CSplitter(&page, 1056);
    bar->SetPanes(tree, list);
    page.show();
    // The bar fills the gap from 200 to 203 and spans both panes, from the higher top, 20, to the
    // common bottom, 320.
    EXPECT_EQ(bar->geometry(), QRect(200, 20, 3, 300));
    EXPECT_EQ(rgb(bar->grab().toImage(), 1, 100), 0xE4F0FFu);

    press(bar, {1, 50});
    EXPECT_TRUE(bar->IsDragging());
    EXPECT_FALSE(bar->isVisible());
    // Moves anywhere belong to the drag (the pointer is captured).
    move(&page, bar->mapTo(&page, QPoint(1, 50)) + QPoint(-150, 0));
    EXPECT_EQ(tree->width(), 100);
    EXPECT_EQ(list->x(), 123);
    release(&page, {0, 0});
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(120, 20, 3, 300));
}
