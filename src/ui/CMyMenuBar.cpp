/*
 * Turns a menu resource into linked MenuBarItem nodes, draws the top level into an image and opens
 * a CSubMenu for an item with children. RebuildBar() draws the unlit bar into m_back; compose()
 * copies that to m_front with the hovered item lit, and paintEvent() shows the copy. Mouse events
 * set m_hovered and open or close the pop-up, whose answer comes back through OnSubMenuResult()
 * and goes to the parent as WM_COMMAND. The pop-up and m_hovered point into the item tree, so both
 * must be let go before the tree is freed.
 */
#include "ui/CMyMenuBar.h"

#include "platform/Messages.h"
#include "ui/CSubMenu.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

QSize measure(const QString& text)
{
    const QFontMetrics fm(ui::HeaderFont());
    return QSize(fm.horizontalAdvance(text), fm.height());
}

QRect ltrb(int l, int t, int r, int b)
{
    return QRect(l, t, r - l, b - t);
}

// QRect::right() is x + width - 1, so these helpers give the exclusive edges the layout counts
// with: x 5 and width 10 give 15, not 14.
int rightOf(const QRect& r) { return r.x() + r.width(); }
int bottomOf(const QRect& r) { return r.y() + r.height(); }

} // namespace

QSize PopupItemLayout::ItemSize(const QString& text, bool arrow)
{
    const QFont font = ui::HeaderFont();
    const int ink = static_cast<int>(std::ceil(ui::TextInkWidth(font, text)));
    // Text 60 pixels wide gives 13 + 60 + 9 = 82 without an arrow and 13 + 60 + 18 = 91 with one,
    // before the touch minimum is applied.
    const int width = TextLeft + ink + TextTail(arrow);
    return QSize(std::max(width, ui::TouchTargetWidth), std::max(QFontMetrics(font).height() + 6, ui::TouchTargetHeight));
}

CMyMenuBar::CMyMenuBar(QWidget* parent, int id)
    : QWidget(parent)
{
    ui::SetDlgCtrlID(this, id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and hovering would light
    // nothing.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    OnMessage(WM_SUBMENU_RESULT, [this](WPARAM w, LPARAM) { return OnSubMenuResult(w); });
}

CMyMenuBar::~CMyMenuBar()
{
    OnDestroy();
}

void CMyMenuBar::OnDestroy()
{
    // The pop-up works on nodes owned by m_first, so it closes before they are freed. The
    // destructor calls this too, so a second run must do no harm: it finds null pointers and empty
    // images.
    closePopup();
    m_hovered = nullptr;
    m_first.reset();
    m_back = m_front = QImage();
}

std::unique_ptr<MenuBarItem> CMyMenuBar::BuildItems(const std::vector<ui::MenuEntry>& entries, MenuBarItem* parent)
{
    std::unique_ptr<MenuBarItem> first;
    MenuBarItem* last = nullptr;
    int p = 0;
    for (const ui::MenuEntry& e : entries) {
        auto item = std::make_unique<MenuBarItem>();
        item->id = e.kind == ui::MenuEntry::Kind::Separator ? 0 : e.kind == ui::MenuEntry::Kind::Popup ? -1 : e.id;
        item->visible = TRUE;
        item->parent = parent;
        if (item->IsSeparator()) {
            item->rect = ltrb(0, p, 0, p + 10);
            p += 10;
        } else {
            item->text = e.text;
            item->enabled = e.grayed ? FALSE : TRUE;
            if (!parent) {
                // A box is 8 wider than its text and 5 pixels from the next one: texts 40 and 30
                // wide give 0 to 48 and 53 to 91.
                const QSize s = measure(e.text);
                item->rect = ltrb(p, 0, p + s.width() + 8, s.height() + 6);
                p = rightOf(item->rect) + 5;
            } else {
                item->rect = QRect(QPoint(0, p), PopupItemLayout::ItemSize(e.text, item->OpensSubMenu()));
                item->checked = !item->OpensSubMenu() && e.checked ? TRUE : FALSE;
                p = bottomOf(item->rect);
            }
            if (item->OpensSubMenu())
                item->children = BuildItems(e.entries, item.get());
        }
        // The move below empties item, so the raw pointer is taken first; it marks the tail for
        // the next append.
        MenuBarItem* raw = item.get();
        if (last)
            last->next = std::move(item);
        else
            first = std::move(item);
        last = raw;
    }
    return first;
}

void CMyMenuBar::PreSubclassWindow(const ui::MenuResource* menu)
{
    closePopup();
    m_hovered = nullptr;
    m_menuOpen = m_closing = false;
    m_first.reset();
    if (!menu || menu->empty())
        return;
    m_first = BuildItems(*menu, nullptr);
    setGeometry(0, 0, width(), bottomOf(m_first->rect) + 4);
    RebuildBar();
}

void CMyMenuBar::drawItem(QImage& target, const MenuBarItem& item, bool hovered) const
{
    QPainter p(&target);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect r = item.rect.translated(ItemOffset, ItemOffset);
    // Yellow fills the whole box and the inner fill leaves one pixel of it as the border, so a
    // disabled item keeps a yellow border around its grey text.
    p.fillRect(r, Yellow());
    const bool lit = hovered && item.enabled;
    p.fillRect(r.adjusted(1, 1, -1, -1), lit ? Yellow() : QColor(Qt::black));
    p.setFont(ui::HeaderFont());
    p.setPen(!item.enabled ? Grey() : lit ? QColor(Qt::black) : Yellow());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, item.text);
}

void CMyMenuBar::RebuildBar()
{
    m_back = m_front = QImage();
    if (!m_first)
        return;
    int right = 0;
    for (const MenuBarItem* i = m_first.get(); i; i = i->next.get())
        if (i->visible)
            right = rightOf(i->rect);
    // The 4 extra pixels are the drawing offset of 2 plus a margin of 2: a right edge of 91 is
    // drawn at 93 in an image 95 wide.
    const int w = right + 4;
    const int h = m_first->rect.height() + 4;
    m_back = QImage(w, h, QImage::Format_RGB32);
    m_back.fill(BarBackground());
    for (const MenuBarItem* i = m_first.get(); i; i = i->next.get())
        if (i->visible)
            drawItem(m_back, *i, false);
    compose();
}

void CMyMenuBar::compose()
{
    if (m_back.isNull())
        return;
    // Work on a copy, so that the highlight can move without drawing the other items again.
    m_front = m_back.copy();
    if (m_hovered && m_hovered->visible && !m_hovered->parent)
        drawItem(m_front, *m_hovered, true);
    update();
}

void CMyMenuBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_front.isNull()) {
        p.fillRect(rect(), Qt::black);   // the class brush of an empty bar
        return;
    }
    p.drawImage(0, 0, m_front);
    // The widget is marked as painting itself fully, so Qt erases nothing: the strips right of and
    // below the image must be filled here.
    if (width() > m_front.width())
        p.fillRect(QRect(m_front.width(), 0, width() - m_front.width(), height()), BarBackground());
    if (height() > m_front.height())
        p.fillRect(QRect(0, m_front.height(), m_front.width(), height() - m_front.height()), BarBackground());
}

MenuBarItem* CMyMenuBar::SetItemText(MenuBarItem* first, int n, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return nullptr;
    MenuBarItem* item = first ? first : m_first.get();
    for (int i = 0; item && i < n; ++i)
        item = item->next.get();
    if (!item)
        return nullptr;
    item->text = t;
    if (item->visible) {
        const int w = measure(t).width();
        if (item->parent) {
            item->rect.setWidth(PopupItemLayout::ItemSize(t, item->OpensSubMenu()).width());
        } else {
            // Text growing from 40 to 50 widens the box from 48 to 58, and each later sibling
            // moves right by 10.
            const int diff = w + 8 - item->rect.width();
            item->rect.setWidth(w + 8);
            for (MenuBarItem* s = item->next.get(); s; s = s->next.get())
                s->rect.translate(diff, 0);
            RebuildBar();
        }
    } else if (!item->parent) {
        RebuildBar();
    }
    update();
    return item;
}

void CMyMenuBar::ShowItem(MenuBarItem* item, bool show)
{
    // Leaving when nothing changes also keeps the siblings from being shifted twice.
    if (!item || bool(item->visible) == show)
        return;
    item->visible = show ? TRUE : FALSE;
    // The 5 is the gap BuildItems() leaves between top-level boxes. The hidden item keeps its own
    // rect, so drawing and hit tests have to check visible.
    const int delta = item->parent ? item->rect.height() : item->rect.width() + 5;
    const int d = show ? delta : -delta;
    for (MenuBarItem* s = item->next.get(); s; s = s->next.get())
        s->rect.translate(item->parent ? 0 : d, item->parent ? d : 0);
    if (!item->parent) {
        if (m_hovered == item && !show)
            m_hovered = nullptr;
        RebuildBar();
    }
}

MenuBarItem* CMyMenuBar::itemAt(QPoint pt, bool enabledOnly) const
{
    // Rects are stored without the drawing offset, so it is taken off the pointer position.
    const QPoint q = pt - QPoint(ItemOffset, ItemOffset);
    for (MenuBarItem* i = m_first.get(); i; i = i->next.get())
        if (i->visible && (!enabledOnly || i->enabled) && i->rect.contains(q))
            return i;
    return nullptr;
}

void CMyMenuBar::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_first)
        return;
    MenuBarItem* item = itemAt(e->position().toPoint(), true);
    // While a menu is open, a gap or a disabled item leaves the current pop-up and highlight as
    // they are.
    if (m_menuOpen && !item)
        return;
    if (item != m_hovered) {
        m_hovered = item;
        // m_menuOpen stays set over an item without children, so sliding on to the next one with
        // children opens its pop-up without another press.
        if (m_menuOpen) {
            closePopup();
            if (item && item->children)
                openPopup(item);
        }
        compose();
    }
    platform::SendMessage(ui::ParentHwnd(this), WM_MOUSEMOVE, 0, 0);
}

void CMyMenuBar::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (!m_first)
        return;
    m_hovered = nullptr;
    compose();
}

void CMyMenuBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    if (!m_first)
        return;
    closePopup();
    MenuBarItem* item = itemAt(e->position().toPoint(), false);
    if (!item || !item->enabled)
        return;
    if (item->children) {
        m_menuOpen = true;
        m_hovered = item;
        compose();
        openPopup(item);
    } else if (!item->OpensSubMenu()) {
        m_menuOpen = false;
        platform::SendMessage(ui::ParentHwnd(this), WM_COMMAND, WPARAM(item->id), 0);
    }
}

void CMyMenuBar::openPopup(MenuBarItem* item)
{
    // The pop-up is placed in screen coordinates, against the box as drawn, offset included. It
    // gets a plain pointer to the children, which the bar goes on owning.
    const QRect anchor(mapToGlobal(item->rect.topLeft() + QPoint(ItemOffset, ItemOffset)), item->rect.size());
    m_popup = new CSubMenu(item->children.get(), true, anchor, GetSafeHwnd(), window());
    m_popup->OnInitDialog();
}

void CMyMenuBar::closePopup()
{
    if (!m_popup)
        return;
    // m_closing marks a -1 result that arrives during Destroy() as our own doing, so m_menuOpen
    // survives a switch between menus. m_popup is cleared first, so a nested closePopup() returns
    // at once.
    m_closing = true;
    CSubMenu* popup = m_popup;
    m_popup = nullptr;
    popup->Destroy();
    // The pop-up tells of no choice while it is being closed; nothing
    // stays pending from it.
    m_closing = false;
}

LRESULT CMyMenuBar::OnSubMenuResult(WPARAM w)
{
    // The id travels as an unsigned WPARAM; the signed cast brings -1 back.
    const int id = int(LPARAM(w));
    if (id == -1 && m_closing) {
        m_closing = false;
        return 0;
    }
    m_menuOpen = false;
    // Close before sending, so the command's handler runs with no pop-up open. An id below 0 means
    // that nothing was chosen.
    closePopup();
    if (id >= 0)
        platform::SendMessage(ui::ParentHwnd(this), WM_COMMAND, WPARAM(id), 0);
    return 0;
}
