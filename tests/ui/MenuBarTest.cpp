/*
 * Exercises the menu bar and its pop-ups, from the menu description to the pixels drawn. A test
 * page holds a bar that turns the description into linked items; a touch on an item opens a pop-up
 * for its children or sends WM_COMMAND to the page, whose log the tests read. A choice in a nested
 * pop-up travels on to the page and closes the whole chain. The bar drops a closed pop-up at once,
 * but the object goes later in the event loop, so tests hold it in a QPointer and call settle()
 * before checking.
 */
#include "TouchTestSupport.h"
#include "platform/Messages.h"
#include "support/DrawnText.h"
#include "support/TestSupport.h"
#include "ui/CMyMenuBar.h"
#include "ui/CSubMenu.h"
#include "ui/TouchStyle.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPointer>

using namespace touchtest;
using namespace std::chrono_literals;
using ui::MenuEntry;

namespace {

// The tests address entries by position from 0: on the bar FILE, VIEW, HELP, OFF; in FILE Open,
// Save, separator, Recent, Grid. The first flag of a command disables it and the second checks it,
// so Save and OFF are disabled and Grid is checked.
ui::MenuResource testMenu()
{
    return {
        MenuEntry::Popup("FILE", {MenuEntry::Command(101, "Open"), MenuEntry::Command(102, "Save", true),
                                  MenuEntry::Separator(),
                                  MenuEntry::Popup("Recent", {MenuEntry::Command(111, "One"), MenuEntry::Command(112, "Two")}),
                                  MenuEntry::Command(103, "Grid", false, true)}),
        MenuEntry::Popup("VIEW", {MenuEntry::Command(201, "Zoom")}),
        MenuEntry::Command(301, "HELP"),
        MenuEntry::Command(401, "OFF", true),
    };
}

// Expected sizes are measured with the header font at run time, so the checks hold whatever font
// the machine supplies.
int textWidth(const QString& t) { return QFontMetrics(ui::HeaderFont()).horizontalAdvance(t); }
int textHeight() { return QFontMetrics(ui::HeaderFont()).height(); }

// Walks the next links. Running past the last item gives null instead of reading through it, and
// hidden items and separators count as positions. The items stay owned by the menu; the result is
// borrowed.
MenuBarItem* nth(MenuBarItem* first, int n)
{
    while (first && n-- > 0)
        first = first->next.get();
    return first;
}

struct MenuPage
{
    // Declared before bar, since members are built in this order and the bar needs its parent.
    RecordingPage page;
    CMyMenuBar* bar = new CMyMenuBar(&page, 1040);
    ui::MenuResource menu = testMenu();

    MenuPage()
    {
        page.setGeometry(50, 50, 640, 400);
        // The position and the height of 10 are not kept: PreSubclassWindow moves the bar to the
        // page's corner and fits its height to the text, while the width of 600 stays.
        bar->setGeometry(10, 10, 600, 10);
        bar->PreSubclassWindow(&menu);
        page.show();
    }
    MenuBarItem* top(int n) const { return nth(bar->FirstItem(), n); }
    // A point inside a top-level item (they are drawn 2 pixels further in).
    QPoint at(int n) const { return top(n)->rect.center() + QPoint(2, 2); }
    // The page also logs pointer moves, so commands are picked out before a comparison.
    Log commands() const
    {
        Log out;
        for (const Msg& m : page.log())
            if (m.message == WM_COMMAND)
                out.push_back(m);
        return out;
    }
    Msg command(WPARAM id) const { return {page.GetSafeHwnd(), WM_COMMAND, id, 0}; }
};

void settle()
{
    testsupport::pump(std::chrono::milliseconds(1));
}

} // namespace

TEST(MenuBar, BuildsItemRectanglesFromTheTextSizes)
{
    MenuPage t;
    // A top item is the text plus 8 wide and plus 6 high, with 5 pixels between neighbours, and
    // the bar is 4 pixels higher than its items.
    const int h = textHeight();
    EXPECT_EQ(t.bar->geometry(), QRect(0, 0, 600, h + 10));
    const QRect file = t.top(0)->rect;
    EXPECT_EQ(file, QRect(0, 0, textWidth("FILE") + 8, h + 6));
    EXPECT_EQ(t.top(1)->rect.x(), file.width() + 5);
    // An item that opens a pop-up has no command of its own and carries -1; a separator carries 0.
    EXPECT_EQ(t.top(0)->id, -1);
    EXPECT_FALSE(t.top(3)->enabled);

    // Pop-up entries stack from the top; a separator is 10 pixels high.
    MenuBarItem* open = t.top(0)->children.get();
    const int row = open->rect.height();
    EXPECT_EQ(open->rect.topLeft(), QPoint(0, 0));
    EXPECT_EQ(open->parent, t.top(0));
    MenuBarItem* sep = nth(open, 2);
    EXPECT_EQ(sep->id, 0);
    EXPECT_FALSE(sep->enabled);
    EXPECT_EQ(sep->rect, QRect(0, 2 * row, 0, 10));
    MenuBarItem* recent = nth(open, 3);
    EXPECT_EQ(recent->rect.topLeft(), QPoint(0, 2 * row + 10));
    EXPECT_EQ(recent->rect.height(), row);
    EXPECT_TRUE(nth(open, 4)->checked);
    EXPECT_FALSE(nth(open, 1)->enabled);
}

TEST(MenuBar, HidingAndRenamingMoveTheLaterItems)
{
    MenuPage t;
    const int x2 = t.top(2)->rect.x(), x3 = t.top(3)->rect.x();
    const int w1 = t.top(1)->rect.width();
    t.bar->ShowItem(t.top(1), false);
    // The gap of 5 goes with the hidden item, so the later ones close up completely.
    EXPECT_EQ(t.top(2)->rect.x(), x2 - (w1 + 5));
    EXPECT_EQ(t.top(3)->rect.x(), x3 - (w1 + 5));
    t.bar->ShowItem(t.top(1), false);   // unchanged state: nothing moves
    EXPECT_EQ(t.top(2)->rect.x(), x2 - (w1 + 5));
    t.bar->ShowItem(t.top(1), true);
    EXPECT_EQ(t.top(2)->rect.x(), x2);

    // A null first item means the bar itself. The text is trimmed before it is measured, and the
    // padding of 8 is unchanged, so the later items move by the difference in text width alone.
    MenuBarItem* renamed = t.bar->SetItemText(nullptr, 1, "  VIEWING  ");
    ASSERT_EQ(renamed, t.top(1));
    EXPECT_EQ(renamed->text, "VIEWING");
    const int growth = textWidth("VIEWING") + 8 - w1;
    EXPECT_GT(growth, 0);
    EXPECT_EQ(t.top(2)->rect.x(), x2 + growth);
    EXPECT_EQ(t.top(3)->rect.x(), x3 + growth);

    // Refused: a text that trims to nothing, a position past the end.
    EXPECT_EQ(t.bar->SetItemText(nullptr, 2, "   "), nullptr);
    EXPECT_EQ(t.top(2)->text, "HELP");
    EXPECT_EQ(t.bar->SetItemText(nullptr, 9, "X"), nullptr);

    // Pop-up level: separators count, widths follow the text.
    MenuBarItem* recent = t.bar->SetItemText(t.top(0)->children.get(), 3, "Last files");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->rect.width(), PopupItemLayout::ItemSize(QStringLiteral("Last files"), true).width());
    EXPECT_GT(recent->rect.width(), PopupItemLayout::ItemSize(QStringLiteral("Recent"), true).width());
    const int gridY = nth(t.top(0)->children.get(), 4)->rect.y();
    t.bar->ShowItem(recent, false);
    // The hidden entry keeps its rectangle, so its height can still be read here.
    EXPECT_EQ(nth(t.top(0)->children.get(), 4)->rect.y(), gridY - recent->rect.height());
}

TEST(MenuBar, PlainItemSendsItsCommandAndDisabledItemsDoNothing)
{
    MenuPage t;
    click(t.bar, t.at(2));
    EXPECT_EQ(t.commands(), (Log{t.command(301)}));
    // Both buttons can choose an entry in a pop-up, so both are tried on the disabled item; the
    // one command counted is HELP's.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        press(t.bar, t.at(3), b);
        release(t.bar, t.at(3), b);
    }
    EXPECT_EQ(t.commands().size(), 1u);
    EXPECT_EQ(t.bar->OpenPopup(), nullptr);
}

TEST(MenuBar, PopupChoiceSendsTheCommandAndClosesThePopup)
{
    MenuPage t;
    press(t.bar, t.at(0));
    CSubMenu* popup = t.bar->OpenPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    // Below the item, overlapping its bottom line.
    const QPoint itemGlobal = t.bar->mapToGlobal(t.top(0)->rect.topLeft() + QPoint(2, 2));
    EXPECT_EQ(popup->geometry().topLeft(), QPoint(itemGlobal.x(), itemGlobal.y() + t.top(0)->rect.height() - 1));

    // Disabled entries and separators are ignored with either button.
    MenuBarItem* first = t.top(0)->children.get();
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        press(popup, nth(first, 1)->rect.center(), b);
        // A separator's rectangle has no width, so its centre gives a usable y but no x inside the
        // pop-up.
        press(popup, QPoint(5, nth(first, 2)->rect.center().y()), b);
    }
    EXPECT_TRUE(t.commands().empty());
    EXPECT_EQ(t.bar->OpenPopup(), popup);

    // The choice leads to the pop-up's deletion, so the raw pointer must not be used after the
    // press; the guard shows when the object is gone.
    QPointer<CSubMenu> guard(popup);
    press(popup, first->rect.center(), Qt::RightButton);
    EXPECT_EQ(t.commands(), (Log{t.command(101)}));
    EXPECT_EQ(t.bar->OpenPopup(), nullptr);
    EXPECT_FALSE(t.bar->IsMenuOpen());
    settle();
    EXPECT_TRUE(guard.isNull());
}

TEST(MenuBar, NestedPopupOpensBesideItsEntryAndPassesTheChoiceOn)
{
    MenuPage t;
    press(t.bar, t.at(0));
    CSubMenu* popup = t.bar->OpenPopup();
    MenuBarItem* recent = nth(t.top(0)->children.get(), 3);
    press(popup, recent->rect.center());
    CSubMenu* child = popup->ChildPopup();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->geometry().topLeft(), popup->mapToGlobal(QPoint(popup->width() + 1, recent->rect.y())));
    EXPECT_TRUE(t.commands().empty());

    press(child, recent->children->next->rect.center());
    // One command reaches the page although two pop-ups were open, and the first-level one closes
    // with its child.
    EXPECT_EQ(t.commands(), (Log{t.command(112)}));
    EXPECT_EQ(t.bar->OpenPopup(), nullptr);
    settle();
}

TEST(MenuBar, SecondTopItemOrOutsideTouchClosesWithoutACommand)
{
    MenuPage t;
    press(t.bar, t.at(0));
    QPointer<CSubMenu> first = t.bar->OpenPopup();
    press(t.bar, t.at(1));
    settle();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(t.bar->OpenPopup(), nullptr);
    EXPECT_EQ(t.bar->OpenPopup()->geometry().x(), t.bar->mapToGlobal(t.top(1)->rect.topLeft()).x() + 2);
    EXPECT_TRUE(t.bar->IsMenuOpen());

    // A nested chain closes as a whole on a touch elsewhere on the page.
    press(t.bar, t.at(0));
    press(t.bar->OpenPopup(), nth(t.top(0)->children.get(), 3)->rect.center());
    QPointer<CSubMenu> child = t.bar->OpenPopup()->ChildPopup();
    ASSERT_FALSE(child.isNull());
    press(&t.page, QPoint(300, 300));
    settle();
    EXPECT_TRUE(child.isNull());
    EXPECT_EQ(t.bar->OpenPopup(), nullptr);
    EXPECT_FALSE(t.bar->IsMenuOpen());
    EXPECT_TRUE(t.commands().empty());
}

TEST(MenuBar, HoverSwitchesPopupsWhileTheMenuIsOpenAndMovesReachTheParent)
{
    MenuPage t;
    move(t.bar, t.at(2));
    EXPECT_EQ(t.bar->HoveredItem(), t.top(2));
    EXPECT_EQ(t.page.count(WM_MOUSEMOVE), 1u);

    press(t.bar, t.at(0));
    move(t.bar, QPoint(590, 5));   // over no item: nothing changes, nothing forwarded
    EXPECT_EQ(t.bar->HoveredItem(), t.top(0));
    EXPECT_EQ(t.page.count(WM_MOUSEMOVE), 1u);
    // With a menu open, hovering is enough to change pop-ups; the entry found at (3, 3) is VIEW's
    // Zoom, which identifies the new one.
    move(t.bar, t.at(1));
    ASSERT_NE(t.bar->OpenPopup(), nullptr);
    EXPECT_EQ(t.bar->OpenPopup()->ItemAt(QPoint(3, 3))->id, 201);
    EXPECT_TRUE(t.commands().empty());
    settle();
}

TEST(MenuBar, PopupPlacementAtTheScreenEdges)
{
    const QSize screen(800, 600), size(100, 80);
    // First level: below the item, overlapping its bottom line; right-aligned
    // with the item when it would leave the screen.
    EXPECT_EQ(CSubMenu::PlacePopup(QRect(10, 0, 40, 20), size, true, screen), QPoint(10, 19));
    EXPECT_EQ(CSubMenu::PlacePopup(QRect(740, 0, 40, 20), size, true, screen), QPoint(680, 19));
    // Nested: to the right, else to the left; moved up to end at the
    // anchor's bottom - 1 when it would leave the bottom.
    EXPECT_EQ(CSubMenu::PlacePopup(QRect(100, 50, 90, 20), size, false, screen), QPoint(191, 50));
    // To the right it would start at 650 + 90 + 1 = 741 and end at 841; to the left it starts at
    // 650 - 100 - 1 = 549.
    EXPECT_EQ(CSubMenu::PlacePopup(QRect(650, 50, 90, 20), size, false, screen), QPoint(549, 50));
    // 550 + 80 passes 600, so the pop-up ends at 550 + 20 - 1 = 569 and starts at 569 - 80 = 489.
    EXPECT_EQ(CSubMenu::PlacePopup(QRect(100, 550, 90, 20), size, false, screen), QPoint(191, 489));
}

TEST(MenuBar, DrawsYellowBoxesOnTheBarAndYellowFramedPopups)
{
    MenuPage t;
    QImage bar = t.bar->grab().toImage();
    EXPECT_EQ(rgb(bar, 1, 1), 0xE4F0FFu);          // background around the items
    EXPECT_EQ(rgb(bar, 2, 2), 0xFFFF00u);          // one-pixel frame at (2, 2)
    EXPECT_EQ(rgb(bar, 3, 3), 0x000000u);          // black face
    EXPECT_EQ(rgb(bar, 595, 5), 0xE4F0FFu);        // beyond the buffer
    // Hovered and enabled: yellow face.
    move(t.bar, t.at(0));
    bar = t.bar->grab().toImage();
    EXPECT_EQ(rgb(bar, 3, 3), 0xFFFF00u);

    press(t.bar, t.at(0));
    CSubMenu* popup = t.bar->OpenPopup();
    QImage img = popup->grab().toImage();
    MenuBarItem* first = t.top(0)->children.get();
    const int midOpen = first->rect.center().y();
    EXPECT_EQ(rgb(img, 0, midOpen), 0xFFFF00u);                    // left border
    EXPECT_EQ(rgb(img, img.width() - 1, midOpen), 0xFFFF00u);      // right border
    EXPECT_EQ(rgb(img, 5, 0), 0xFFFF00u);                          // top line of the first item
    EXPECT_EQ(rgb(img, 5, img.height() - 1), 0xFFFF00u);           // bottom line of the last
    EXPECT_EQ(rgb(img, 2, midOpen), 0x202020u);                    // face
    MenuBarItem* sep = nth(first, 2);
    const int sepMid = sep->rect.y() + 5;
    EXPECT_EQ(rgb(img, 3, sepMid), 0xFFFF00u);
    EXPECT_EQ(rgb(img, 2, sepMid), 0x202020u);
    // The checked entry's square at x = 3, in the text colour.
    const int gridMid = (nth(first, 4)->rect.y() + nth(first, 4)->rect.y() + nth(first, 4)->rect.height()) / 2;
    EXPECT_EQ(rgb(img, 3, gridMid), 0xFFFF00u);
    EXPECT_EQ(rgb(img, 7, gridMid), 0xFFFF00u);
    EXPECT_EQ(rgb(img, 9, gridMid), 0x202020u);
    // The sub-menu entry's triangle, its margin before the border clear.
    const int recentMid = (nth(first, 3)->rect.y() * 2 + nth(first, 3)->rect.height()) / 2;
    const int arrow = PopupItemLayout::ArrowLeft(img.width());
    // The triangle is three columns wide with its tip on the middle row: two rows up there is ink
    // in its left column, one row up none in the third.
    EXPECT_EQ(rgb(img, arrow, recentMid - 2), 0xFFFF00u);
    EXPECT_EQ(rgb(img, arrow + 2, recentMid), 0xFFFF00u);
    EXPECT_EQ(rgb(img, arrow + 2, recentMid - 1), 0x202020u);
    for (int x = arrow + 3; x < img.width() - 1; ++x)
        EXPECT_EQ(rgb(img, x, recentMid), 0x202020u) << x;
    // Hovered entry: yellow face; a disabled one stays dark with grey text.
    move(popup, first->rect.center());
    img = popup->grab().toImage();
    EXPECT_EQ(rgb(img, 2, midOpen), 0xFFFF00u);
    move(popup, nth(first, 1)->rect.center());
    img = popup->grab().toImage();
    const int midSave = nth(first, 1)->rect.center().y();
    EXPECT_EQ(rgb(img, 2, midSave), 0x202020u);
    bool grey = false;
    // Grey has equal red and blue, which rules out yellow, and a red above 0x50 rules out the 0x20
    // of the face. The scan starts at 13, to the right of the place for the check square.
    for (int x = 13; x < img.width() && !grey; ++x)
        grey = qRed(img.pixel(x, midSave)) > 0x50 && qRed(img.pixel(x, midSave)) <= 0x80
               && qRed(img.pixel(x, midSave)) == qBlue(img.pixel(x, midSave));
    EXPECT_TRUE(grey);
    press(&t.page, QPoint(300, 300));
    settle();
}

TEST(MenuBar, PopupEntriesShowTheirTextsWholeClearOfTheBorderAndTheArrowAndFitAFinger)
{
    // The post-processing page's entries, each in a pop-up of its own, as
    // its menu names them: the widest of their pop-ups, with and without a
    // sub-menu, and the short ON / OFF entries.
    struct Case
    {
        QString text;
        bool opensSubMenu;
    };
    const Case cases[] = {
        {QStringLiteral("NORMALIZE TO DAC"), true},
        {QStringLiteral("Instrument settings"), false},
        {QStringLiteral("L, X - Profiling"), false},
        {QStringLiteral("Graphics Only"), false},
        {QStringLiteral("L-Coordinate, Projection Length"), false},
        {QStringLiteral("Off"), false},
        {QStringLiteral("On"), false},
        {QStringLiteral("Skip Filter"), true},
    };
    // Clear columns the text keeps from the border and from the arrow.
    constexpr int Clear = 4;
    const auto yellow = testsupport::InkOf(qRgb(0xFF, 0xFF, 0x00), 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        RecordingPage page;
        page.setGeometry(50, 50, 640, 400);
        auto* bar = new CMyMenuBar(&page, 1040);
        bar->setGeometry(10, 10, 600, 10);
        std::vector<MenuEntry> entries;
        if (c.opensSubMenu)
            entries.push_back(MenuEntry::Popup(c.text, {MenuEntry::Command(11, QStringLiteral("ON"))}));
        else
            entries.push_back(MenuEntry::Command(11, c.text));
        // Built with a stand-in text and renamed, as the page names them.
        entries.front().text = QStringLiteral("x");
        const ui::MenuResource menu = {MenuEntry::Popup(QStringLiteral("MENU"), entries)};
        bar->PreSubclassWindow(&menu);
        // Renaming has to widen the entry, or the pop-up would open at the width of the first
        // short text and cut the long ones.
        ASSERT_NE(bar->SetItemText(bar->FirstItem()->children.get(), 0, c.text), nullptr);
        page.show();
        press(bar, bar->FirstItem()->rect.center() + QPoint(2, 2));
        CSubMenu* popup = bar->OpenPopup();
        ASSERT_NE(popup, nullptr);
        const MenuBarItem* item = bar->FirstItem()->children.get();
        EXPECT_GE(item->rect.height(), ui::TouchTargetHeight);
        EXPECT_GE(popup->width(), ui::TouchTargetWidth);
        EXPECT_EQ(popup->height(), item->rect.height());

        const QImage img = popup->grab().toImage();
        const int w = img.width();
        // Leaves out the entry's top and bottom lines, which are yellow right across and would
        // make clear columns count as inked.
        const int y0 = item->rect.y() + 1, y1 = item->rect.y() + item->rect.height() - 1;
        auto columnInked = [&](int x) {
            for (int y = y0; y < y1; ++y)
                if (yellow(img.pixel(x, y)))
                    return true;
            return false;
        };
        // From the right border inwards: the arrow (when there is one),
        // then clear columns, then the text's last column.
        int x = w - 2;
        if (c.opensSubMenu) {
            while (x > 0 && !columnInked(x))
                --x;
            const int arrowRight = x;
            while (x > 0 && columnInked(x))
                --x;
            // x is now the first clear column left of the arrow, so the difference is the arrow's
            // width: from 90 down to 87 is 3.
            EXPECT_EQ(arrowRight - x, 3) << "the arrow is not three columns apart from the text";
            // With w = 100 and the arrow ending at 94, the columns 95 to 98 are clear: 100 - 1 -
            // 94 - 1 = 4.
            EXPECT_GE(w - 1 - arrowRight - 1, Clear) << "the arrow touches the border";
        }
        const int clearFrom = x;
        while (x > 0 && !columnInked(x))
            --x;
        // clearFrom is itself clear and x is inked, so the difference counts the clear columns: 90
        // and 86 give 87 to 90, four.
        EXPECT_GE(clearFrom - x, Clear) << "the text touches the " << (c.opensSubMenu ? "arrow" : "border");
        // The text itself, whole and in the header font (not condensed).
        const QRect row(PopupItemLayout::TextLeft, y0, x + 1 - PopupItemLayout::TextLeft, y1 - y0);
        EXPECT_LT(testsupport::DrawnTextMismatch(img, row, c.text, ui::HeaderFont(), yellow,
                                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                  0.15);
        press(&page, QPoint(300, 300));
        settle();
    }
}

TEST(MenuBar, PageWithoutMenuGetsAnEmptyBar)
{
    RecordingPage page;
    auto* bar = new CMyMenuBar(&page, 1040);
    bar->setGeometry(0, 0, 200, 20);
    // Null stands for a page without a menu: no items are built, so touches and moves find nothing
    // and the page hears of neither.
    bar->PreSubclassWindow(nullptr);
    page.show();
    EXPECT_EQ(bar->FirstItem(), nullptr);
    click(bar, {5, 5});
    move(bar, {6, 6});
    EXPECT_TRUE(page.log().empty());
    EXPECT_EQ(bar->SetItemText(nullptr, 0, "X"), nullptr);
}
