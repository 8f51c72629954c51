#pragma once

#include "platform/MessageWindow.h"
#include "ui/MenuResource.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>

class CSubMenu;

// One menu entry of a touch menu bar, owned by the bar. `rect` is in bar
// coordinates at the top level (items are drawn 2 pixels further right and
// down) and in pop-up coordinates below it (left 0); right and bottom are
// exclusive (QRect x() + width(), y() + height()).
struct MenuBarItem
{
    int id = 0;                 // command id; -1 opens a sub-menu; 0 separator
    QString text;
    QRect rect;
    BOOL enabled = FALSE;
    BOOL checked = FALSE;
    BOOL visible = TRUE;
    MenuBarItem* parent = nullptr;
    std::unique_ptr<MenuBarItem> next;
    std::unique_ptr<MenuBarItem> children;

    bool IsSeparator() const { return id == 0; }
    bool OpensSubMenu() const { return id == -1; }
};

// Where the parts of a pop-up entry lie across the pop-up's width w: the
// borders at 0 and w - 1, the check mark's square from CheckLeft, the text
// from TextLeft, then TextMargin before the right border, or before the
// sub-menu's arrow, which keeps ArrowMargin from the border. An entry is
// never smaller than a touch target (ui::TouchTargetWidth x Height).
struct PopupItemLayout
{
    static constexpr int Border = 1;
    static constexpr int CheckLeft = 3;
    static constexpr int CheckSize = 5;
    static constexpr int TextLeft = 13;
    static constexpr int TextMargin = 8;
    static constexpr int ArrowWidth = 3;
    static constexpr int ArrowMargin = 6;

    static constexpr int ArrowLeft(int width) { return width - Border - ArrowMargin - ArrowWidth; }
    // What lies right of the text: its margin, the arrow and its margin,
    // the border.
    static constexpr int TextTail(bool arrow) { return TextMargin + (arrow ? ArrowWidth + ArrowMargin : 0) + Border; }
    // Where the text must end (exclusive).
    static constexpr int TextRight(int width, bool arrow) { return width - TextTail(arrow); }
    // The size of an entry with that text in the header font.
    static QSize ItemSize(const QString& text, bool arrow);
};

// The touch menu bar that replaces a page's menu: the top-level items as
// yellow-on-black boxes; touching one with a sub-menu opens a CSubMenu,
// touching a plain one sends WM_COMMAND (id, 0) to the parent. The page
// keeps the items that SetItemText returns and changes their enabled,
// checked and visible flags (then RebuildBar() or ShowItem()).
// Pointer only: no keyboard interface.
class CMyMenuBar : public QWidget, public platform::MessageWindow
{
public:
    explicit CMyMenuBar(QWidget* parent = nullptr, int id = 0);
    ~CMyMenuBar() override;

    // Takes the page's menu (none: the bar stays empty), builds the items,
    // moves the bar to the parent's top-left corner (height: first item's
    // bottom + 4) and draws it.
    void PreSubclassWindow(const ui::MenuResource* menu);

    // Renames item n of the list that starts at `first` (null: the top
    // level), counting separators. The text is trimmed; an empty result or
    // a missing item changes nothing and gives null. Later top-level items
    // move by the change in width.
    MenuBarItem* SetItemText(MenuBarItem* first, int n, const QString& text);
    // Shows or hides an item; later siblings move by its height (pop-up
    // level) or its width + 5 (top level).
    void ShowItem(MenuBarItem* item, bool show);
    // Draws the bar again (after changing flags of top-level items).
    void RebuildBar();

    MenuBarItem* FirstItem() const { return m_first.get(); }
    MenuBarItem* HoveredItem() const { return m_hovered; }
    CSubMenu* OpenPopup() const { return m_popup; }
    bool IsMenuOpen() const { return m_menuOpen; }

    // Builds one menu level; items below the top get `parent`.
    static std::unique_ptr<MenuBarItem> BuildItems(const std::vector<ui::MenuEntry>& entries, MenuBarItem* parent);

    // Colours.
    static QColor BarBackground() { return QColor(0xE4, 0xF0, 0xFF); }
    static QColor Yellow() { return QColor(0xFF, 0xFF, 0x00); }
    static QColor Grey() { return QColor(0x80, 0x80, 0x80); }

    // Offset at which the top-level items are drawn.
    static constexpr int ItemOffset = 2;

protected:
    void OnDestroy() override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    MenuBarItem* itemAt(QPoint pt, bool enabledOnly) const;
    void drawItem(QImage& target, const MenuBarItem& item, bool hovered) const;
    void compose();
    void openPopup(MenuBarItem* item);
    void closePopup();
    LRESULT OnSubMenuResult(WPARAM id);

    std::unique_ptr<MenuBarItem> m_first;
    CSubMenu* m_popup = nullptr;
    QImage m_back, m_front;
    MenuBarItem* m_hovered = nullptr;
    bool m_menuOpen = false;
    bool m_closing = false;
};
