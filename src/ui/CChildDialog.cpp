#include "ui/CChildDialog.h"

#include "common/Globals.h"
#include "ui/DlgItem.h"
#include "ui/KeyTarget.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <algorithm>

namespace {

const QColor PageNavy(0x00, 0x00, 0x80);

QString CaptionFor(const QString& title)
{
    QString caption = QStringLiteral("TARVEN Kelmora");
    if (!title.isEmpty())
        caption += QStringLiteral(" - ") + title;
    return caption;
}

} // namespace

CChildDialog::CChildDialog(int templateId, QWidget* parent, BOOL keepOwnSize)
    : QWidget(nullptr)
    , m_templateId(templateId)
    , m_keepOwnSize(keepOwnSize)
{
    (void)parent;   // the main dialog becomes the parent in Create()
    // Dialog backgrounds in the page colour; static texts navy on it.
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, g_style.pageBrush);
    pal.setColor(QPalette::WindowText, PageNavy);
    setPalette(pal);
    setAutoFillBackground(true);
}

CChildDialog::~CChildDialog() = default;

BOOL CChildDialog::Create(QWidget* parent)
{
    if (!parent)
        parent = ui::WidgetFromHandle(g_windows.mainWnd);
    if (parent)
        setParent(parent, Qt::Widget);
    OnInitDialog();   // its result only says whether it chose the focus itself
    show();
    return TRUE;
}

void CChildDialog::Enable()
{
    setEnabled(true);
}

BOOL CChildDialog::OnInitDialog()
{
    m_busy = 0;
    SetTitle(m_title);
    if (parentWidget())
        placeInParent();
    InitControls();
    SetTexts();
    return TRUE;
}

void CChildDialog::SetTitle(const QString& title)
{
    m_title = title;
    // A page shown as a window of its own (the post-processing page) has an
    // owner, not a parent: the caption of the page below is not its to set.
    if (isWindow())
        return;
    if (QWidget* p = parentWidget())
        p->window()->setWindowTitle(CaptionFor(title));
}

void CChildDialog::RecalcLayout()
{
    // An instrument too: its pages are laid out for the screen they fill,
    // not taken from fixed templates.
    if (m_busy)
        return;
    m_busy = 1;
    if (parentWidget())
        placeInParent();
    else
        placeTopLevel();
    Layout();
    m_busy = 0;
}

QWidget* CChildDialog::GetDlgItem(int id) const
{
    return ui::GetDlgItem(this, id);
}

QSize CChildDialog::minimumPageSize() const
{
    if (m_ownMinimum)
        return QSize(m_ownMinWidth, m_ownMinHeight);
    return QSize(g_windows.minPageWidth, g_windows.minPageHeight);
}

QRect CChildDialog::PlaceOnScreen(const QRect& available, QPoint at, QSize size, const QMargins& frame)
{
    const int w = std::max(1, std::min(size.width(), available.width() - frame.left() - frame.right()));
    const int h = std::max(1, std::min(size.height(), available.height() - frame.top() - frame.bottom()));
    const int x = std::max(std::min(at.x(), available.right() + 1 - frame.right() - w), available.left() + frame.left());
    const int y =
        std::max(std::min(at.y(), available.bottom() + 1 - frame.bottom() - h), available.top() + frame.top());
    return QRect(x, y, w, h);
}

void CChildDialog::ShowOnScreen(QPoint at, QSize size)
{
    const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect available = sc ? sc->availableGeometry() : QRect(at, size);
    auto place = [&](const QMargins& frame) {
        const QRect r = PlaceOnScreen(available, at, size, frame);
        if (m_ownMinimum) {
            m_ownMinWidth = static_cast<short>(std::min<int>(m_ownMinWidth, r.width()));
            m_ownMinHeight = static_cast<short>(std::min<int>(m_ownMinHeight, r.height()));
        }
        setMinimumSize(minimumPageSize().boundedTo(r.size()));
        setGeometry(r);
    };
    place(QMargins());
    show();
    // A window manager's frame is known once the window is shown.
    const QRect outer = frameGeometry(), inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    if (!frame.isNull())
        place(frame);
}

QRect CChildDialog::ComputePageRect(QSize parentClient, bool keepOwnSize, QSize ownClient, QSize minimum)
{
    // Window rectangles in the RECT sense: right and bottom exclusive.
    int left = 0, top = 0;
    int right = keepOwnSize ? ownClient.width() : parentClient.width();
    int bottom = keepOwnSize ? ownClient.height() : parentClient.height();
    if (right - left < minimum.width()) {
        left = 0;
        right = minimum.width();
    }
    if (bottom - top < minimum.height()) {
        left = 0;
        top = 0;
        bottom = minimum.height();
    }
    const int dx = parentClient.width() / 2 - (left + right) / 2;
    const int dy = parentClient.height() / 2 - (top + bottom) / 2;
    left += dx; right += dx;
    top += dy; bottom += dy;
    if (left < 0) {
        right -= left;
        left = 0;
    }
    if (top < 0) {
        bottom -= top;
        top = 0;
    }
    return QRect(left, top, right - left, bottom - top);
}

void CChildDialog::placeInParent()
{
    const QWidget* p = parentWidget();
    setGeometry(ComputePageRect(p->size(), m_keepOwnSize, size(), minimumPageSize()));
}

void CChildDialog::placeTopLevel()
{
    // A page run as a top-level window grows its client area to the minimum
    // around the window's centre.
    const QRect frame = frameGeometry();
    const QSize client = size();
    const int fw = frame.width() - client.width();
    const int fh = frame.height() - client.height();
    const QSize minimum = minimumPageSize();
    int left = frame.left(), top = frame.top();
    int width = client.width(), height = client.height();
    const int cx = (frame.left() + frame.left() + frame.width()) / 2;
    const int cy = (frame.top() + frame.top() + frame.height()) / 2;
    if (width < minimum.width()) {
        width = minimum.width();
        left = cx - (fw + width) / 2;
    }
    if (height < minimum.height()) {
        height = minimum.height();
        top = cy - (fh + height) / 2;
    }
    move(left, top);
    resize(width, height);
}

void CChildDialog::OnActivate(bool active)
{
    ui::UpdateKeyTarget(GetSafeHwnd(), active, m_keyHookOff, m_swallowKeys);
}

void CChildDialog::OnHostActivated()
{
    // The key-routing flags stay as the page last published them.
    g_windows.keyTargetWnd = GetSafeHwnd();
}

bool CChildDialog::event(QEvent* e)
{
    // Only top-level windows are activated; a hosted page never is.
    if (isWindow()) {
        if (e->type() == QEvent::WindowActivate)
            OnActivate(true);
        else if (e->type() == QEvent::WindowDeactivate)
            OnActivate(false);
    }
    return QWidget::event(e);
}

void CChildDialog::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    if (m_keepOwnSize) {
        QPainter p(this);
        p.setPen(PageNavy);
        p.drawRect(0, 0, width() - 1, height() - 1);
    }
}
