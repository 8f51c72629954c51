#pragma once

#include "platform/MessageWindow.h"

#include <QImage>
#include <QRect>
#include <QWidget>

struct MenuBarItem;

// A pop-up of the touch menu bar: one sub-menu level, opened below its bar
// item or beside the entry of its parent pop-up. A touch on a plain entry
// sends WM_SUBMENU_RESULT (id) to the owner, a touch on an entry with a
// sub-menu opens a child pop-up; a touch outside the bar and its pop-ups
// sends WM_SUBMENU_RESULT (-1). A pop-up passes the results of its child
// on to its own owner; the bar acts on them.
//
// Pop-ups never take the keyboard focus: the page keeps its keys.
class CSubMenu : public QWidget, public platform::MessageWindow
{
public:
    // first: the first entry of the level; anchor: the entry it drops from,
    // in screen coordinates; owner: the bar or the parent pop-up; window:
    // the top-level window the pop-up stays above.
    CSubMenu(MenuBarItem* first, bool openedFromBar, const QRect& anchor, HWND owner, QWidget* window);
    ~CSubMenu() override;

    // Draws the entries, places the pop-up beside its anchor and shows it.
    BOOL OnInitDialog();
    // Closes the child pop-up, then this one (deleted later).
    void Destroy();

    // Top-left corner of a pop-up of that size for the anchor, kept inside
    // a screen of that size as far as the rules go.
    static QPoint PlacePopup(const QRect& anchor, QSize size, bool openedFromBar, QSize screen);

    CSubMenu* ChildPopup() const { return m_child; }
    MenuBarItem* HoveredItem() const { return m_hovered; }
    // The entry at a point of the pop-up (widened to its width), else null.
    MenuBarItem* ItemAt(QPoint pt) const;
    // The pop-up that holds the pointer-outside rule (the innermost one).
    static CSubMenu* Innermost();

    static QColor Background() { return QColor(0x20, 0x20, 0x20); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    friend class SubMenuWatcher;

    void rebuildPopup();
    void drawItem(QImage& target, const MenuBarItem& item, bool hovered) const;
    void compose();
    // The pointer went to a window that is no pop-up of the menu.
    void deactivate();

    MenuBarItem* m_first;
    bool m_fromBar;
    QRect m_anchor;
    HWND m_owner;
    CSubMenu* m_child = nullptr;
    QImage m_back, m_front;
    int m_width = 0, m_height = 0;
    MenuBarItem* m_hovered = nullptr;
    MenuBarItem* m_firstVisible = nullptr;
    MenuBarItem* m_lastVisible = nullptr;
    bool m_resultSent = false;
    bool m_destroyed = false;
};
