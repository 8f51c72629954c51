/*
 * Shows one menu level per pop-up and reports the operator's choice as WM_SUBMENU_RESULT.
 * OnInitDialog measures, places and draws the level; hovering repaints one entry over a prepared
 * image; a press either opens a child pop-up or sends the entry's id. Results climb from owner to
 * owner, since a child's owner is its parent pop-up. Live pop-ups share a list, and while it has
 * entries an application event filter watches for Esc and for presses elsewhere.
 */
#include "ui/CSubMenu.h"

#include "platform/Messages.h"
#include "ui/CMyMenuBar.h"
#include "ui/TouchStyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {

// Pop-ups that are constructed and not yet destroyed. The list doesn't own them; it serves
// Innermost and tells when the watcher can be switched off.
std::vector<CSubMenu*>& livePopups()
{
    static std::vector<CSubMenu*> list;
    return list;
}

// Edges are exclusive here, unlike QRect::bottom() and right(): y 10 with height 20 gives 30, not
// 29.
int bottomOf(const QRect& r) { return r.y() + r.height(); }
int rightOf(const QRect& r) { return r.x() + r.width(); }

} // namespace

// Stands in for the activation rules of the pop-ups, which never take the
// focus: a press in any window but a pop-up (the bar included) deactivates
// the innermost pop-up. Esc, which would otherwise reach the page under the
// menu (and close it), closes the open menu instead and goes no further.
class SubMenuWatcher : public QObject
{
public:
    static SubMenuWatcher& instance()
    {
        static SubMenuWatcher* w = new SubMenuWatcher(qApp);
        return *w;
    }
    void watch(bool on)
    {
        if (on == m_on)
            return;
        m_on = on;
        if (on)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // A key event reaches the window object before any widget, so taking it at that stage
        // keeps it from the page and handles it once.
        if (e->type() == QEvent::KeyPress && watched->isWindowType()
            && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            if (CSubMenu* inner = CSubMenu::Innermost()) {
                inner->deactivate();
                return true;
            }
        }
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) && watched->isWidgetType()) {
            const QWidget* w = static_cast<QWidget*>(watched)->window();
            if (!dynamic_cast<const CSubMenu*>(w)) {
                if (CSubMenu* inner = CSubMenu::Innermost())
                    inner->deactivate();
            }
        }
        // The press itself still goes on to the widget it was meant for.
        return false;
    }

private:
    explicit SubMenuWatcher(QObject* parent)
        : QObject(parent)
    {
    }
    bool m_on = false;
};

CSubMenu::CSubMenu(MenuBarItem* first, bool openedFromBar, const QRect& anchor, HWND owner, QWidget* window)
    : QWidget(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_first(first)
    , m_fromBar(openedFromBar)
    , m_anchor(anchor)
    , m_owner(owner)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt won't erase the background, so paintEvent has to cover the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    OnMessage(WM_SUBMENU_RESULT, [this](WPARAM w, LPARAM l) -> LRESULT {
        // Pass a child's result on unchanged.
        return platform::SendMessage(m_owner, WM_SUBMENU_RESULT, w, l);
    });
    livePopups().push_back(this);
    SubMenuWatcher::instance().watch(true);
}

CSubMenu::~CSubMenu()
{
    if (m_child) {
        CSubMenu* child = m_child;
        m_child = nullptr;
        delete child;
    }
    // After Destroy the entry is already gone and the erase finds nothing; this matters when the
    // object is deleted directly.
    auto& list = livePopups();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty())
        SubMenuWatcher::instance().watch(false);
}

// Open levels form a chain through m_child, so the one without a child is the deepest.
CSubMenu* CSubMenu::Innermost()
{
    for (CSubMenu* p : livePopups())
        if (!p->m_destroyed && !p->m_child)
            return p;
    return nullptr;
}

void CSubMenu::Destroy()
{
    if (m_destroyed)
        return;
    if (m_child) {
        m_child->Destroy();
        m_child = nullptr;
    }
    // Set before hiding, so that a nested Destroy or deactivate returns at once.
    m_destroyed = true;
    hide();
    m_back = m_front = QImage();
    DestroyWindow();
    // Deleted once the event that closed it has been handled (a pop-up may
    // be closed from inside its own handler).
    auto& list = livePopups();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty())
        SubMenuWatcher::instance().watch(false);
    deleteLater();
}

// On an 800-wide screen, a 150-wide pop-up from a bar item spanning 700 to 780 would end at 850,
// so it is right-aligned at 630. Beside an entry spanning 500 to 650 it would need 801 and flips
// to the left, at 349. The position is flipped, not clamped, so an oversized pop-up can still
// stick out.
QPoint CSubMenu::PlacePopup(const QRect& anchor, QSize size, bool openedFromBar, QSize screen)
{
    const int w = size.width(), h = size.height();
    const int aLeft = anchor.x(), aTop = anchor.y(), aRight = rightOf(anchor), aBottom = bottomOf(anchor);
    if (openedFromBar) {
        const int left = aLeft + w > screen.width() ? aRight - w : aLeft;
        return QPoint(left, aBottom - 1);
    }
    const int left = aRight + w + 1 > screen.width() ? aLeft - 1 - w : aRight + 1;
    const int top = aTop + h > screen.height() ? aBottom - 1 - h : aTop;
    return QPoint(left, top);
}

BOOL CSubMenu::OnInitDialog()
{
    // Run first for the size that placement needs, and again below because the top and bottom
    // border lines depend on m_firstVisible and m_lastVisible.
    rebuildPopup();
    QSize screen(800, 600);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        screen = s->geometry().size();
    setGeometry(QRect(PlacePopup(m_anchor, QSize(m_width, m_height), m_fromBar, screen), QSize(m_width, m_height)));
    m_firstVisible = m_lastVisible = nullptr;
    for (MenuBarItem* i = m_first; i; i = i->next.get())
        if (i->visible) {
            if (!m_firstVisible)
                m_firstVisible = i;
            m_lastVisible = i;
        }
    rebuildPopup();
    show();
    raise();
    return TRUE;
}

void CSubMenu::rebuildPopup()
{
    m_width = m_height = 0;
    for (const MenuBarItem* i = m_first; i; i = i->next.get())
        if (i->visible) {
            m_width = std::max(m_width, i->rect.width());
            // The last visible entry sets the height, so entries must be ordered from top to
            // bottom.
            m_height = bottomOf(i->rect);
        }
    m_back = m_front = QImage();
    // With nothing visible the images stay null and paintEvent just fills the background.
    if (m_width <= 0 || m_height <= 0)
        return;
    m_back = QImage(m_width, m_height, QImage::Format_RGB32);
    m_back.fill(Background());
    for (const MenuBarItem* i = m_first; i; i = i->next.get())
        if (i->visible)
            drawItem(m_back, *i, false);
    compose();
}

// Draws one entry with its share of the yellow frame: side lines for each entry, the top line for
// the first visible one and the bottom line for the last. A separator returns before the face is
// filled and relies on the background already in the target.
void CSubMenu::drawItem(QImage& target, const MenuBarItem& item, bool hovered) const
{
    if (!item.visible)
        return;
    QPainter p(&target);
    const QColor yellow = CMyMenuBar::Yellow();
    const int w = m_width;
    const int top = item.rect.y(), bottom = bottomOf(item.rect);
    p.fillRect(QRect(0, top, 1, bottom - top), yellow);
    p.fillRect(QRect(w - 1, top, 1, bottom - top), yellow);
    QRect face(1, top, w - 2, bottom - top);
    if (&item == m_firstVisible) {
        p.fillRect(QRect(0, top, w, 1), yellow);
        face.adjust(0, 1, 0, 0);
    }
    if (&item == m_lastVisible) {
        p.fillRect(QRect(0, bottom - 1, w, 1), yellow);
        face.adjust(0, 0, 0, -1);
    }
    if (item.IsSeparator()) {
        const int mid = (top + bottom) / 2;
        p.fillRect(QRect(3, mid, w - 6, 1), yellow);
        return;
    }
    // A disabled entry can be hovered but doesn't light up.
    const bool lit = hovered && item.enabled;
    p.fillRect(face, lit ? yellow : Background());
    const QColor text = !item.enabled ? CMyMenuBar::Grey() : lit ? Background() : yellow;
    const int mid = (top + bottom) / 2;
    using L = PopupItemLayout;
    if (item.checked)
        p.fillRect(QRect(L::CheckLeft, mid - L::CheckSize / 2, L::CheckSize, L::CheckSize), text);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The text keeps its margin from the border or the arrow; the entry is
    // measured so that it fits in the header font itself.
    const bool arrow = item.OpensSubMenu();
    const int room = std::max(0, L::TextRight(w, arrow) - L::TextLeft);
    p.setFont(ui::FitFont(ui::HeaderFont(), item.text, room));
    p.setPen(text);
    p.drawText(QRect(L::TextLeft, face.y(), std::max(0, w - L::TextLeft), face.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               item.text);
    if (arrow) {
        // A small right-pointing triangle: columns of 5, 3 and 1 pixels.
        for (int c = 0; c < L::ArrowWidth; ++c)
            p.fillRect(QRect(L::ArrowLeft(w) + c, mid - 2 + c, 1, 5 - 2 * c), text);
    }
}

// Hover is painted on a copy, so m_back stays unlit and moving to another entry needs no repair of
// the previous one.
void CSubMenu::compose()
{
    if (m_back.isNull())
        return;
    m_front = m_back.copy();
    if (m_hovered)
        drawItem(m_front, *m_hovered, true);
    update();
}

void CSubMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_front.isNull())
        p.fillRect(rect(), Background());
    else
        p.drawImage(0, 0, m_front);
}

// Separators and disabled entries are returned too; callers must check for them. The bottom edge
// is exclusive, so a point on the border of two adjoining entries belongs to the lower one.
MenuBarItem* CSubMenu::ItemAt(QPoint pt) const
{
    if (pt.x() < 0 || pt.x() >= m_width)
        return nullptr;
    for (MenuBarItem* i = m_first; i; i = i->next.get())
        if (i->visible && pt.y() >= i->rect.y() && pt.y() < bottomOf(i->rect))
            return i;
    return nullptr;
}

void CSubMenu::mouseMoveEvent(QMouseEvent* e)
{
    MenuBarItem* item = ItemAt(e->position().toPoint());
    if (item != m_hovered) {
        m_hovered = item;
        compose();
    }
}

void CSubMenu::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // With a child open, the entry it came from stays lit while the pointer is over the child.
    if (!m_child && m_hovered) {
        m_hovered = nullptr;
        compose();
    }
}

void CSubMenu::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    // Any accepted press closes the open child first, even one on a separator or on the entry that
    // opened it, which then opens a new child.
    if (m_child) {
        m_child->Destroy();
        m_child = nullptr;
    }
    MenuBarItem* item = ItemAt(e->position().toPoint());
    if (!item || item->IsSeparator() || !item->enabled)
        return;
    if (item->children) {
        // A touch may press without a preceding move, so the entry is lit here.
        m_hovered = item;
        compose();
        const QRect anchor(mapToGlobal(QPoint(0, item->rect.y())), QSize(m_width, item->rect.height()));
        // Assigned before OnInitDialog, so Innermost already skips this pop-up while the child is
        // being shown.
        m_child = new CSubMenu(item->children.get(), false, anchor, GetSafeHwnd(), parentWidget());
        m_child->OnInitDialog();
    } else if (!item->OpensSubMenu()) {
        // Set before sending, because the owner may close this pop-up during the call and a later
        // deactivate must not report a second result.
        m_resultSent = true;
        platform::SendMessage(m_owner, WM_SUBMENU_RESULT, WPARAM(item->id), 0);
    }
}

// Sends the cancel result at most once, and only from the innermost pop-up. The -1 travels as an
// all-ones WPARAM, so a receiver has to read it as signed.
void CSubMenu::deactivate()
{
    if (m_destroyed || m_child || m_resultSent)
        return;
    m_resultSent = true;
    platform::SendMessage(m_owner, WM_SUBMENU_RESULT, WPARAM(LPARAM(-1)), 0);
}
