/*
 * Shows a text and a bar that follow messages registered in the constructor. OnInitDialog sets the
 * font and the places and raises the ready flag, without which OnStep does nothing. OnSetRange
 * then begins a run at 0, OnStep moves the bar through SetPosClamped, and OnCloseWorker ends the
 * dialog.
 */
#include "ui/CProgressDlg.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

namespace {

constexpr int TextProcessing = 953;
constexpr int TextSaving = 954;

} // namespace

CProgressDlg::CProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_bar(new QProgressBar(this))
    , m_text(new QLabel(QStringLiteral("0%"), this))
{
    ui::SetDlgCtrlID(m_bar, IDC_BAR);
    ui::SetDlgCtrlID(m_text, IDC_TEXT);
    m_text->setAlignment(Qt::AlignCenter);
    m_bar->setTextVisible(false);
    // Until the first WM_PROGRESS_SET_RANGE the bound is the member's initial 100.
    m_bar->setRange(0, m_range);
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, g_style.pageBrush.style() == Qt::NoBrush ? QBrush(ui::PageColor()) : g_style.pageBrush);
    pal.setColor(QPalette::WindowText, ui::NavyColor());
    setPalette(pal);
    setAutoFillBackground(true);
    // The box appears without becoming the active window, so keyboard focus stays where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(Width, Height);

    OnMessage(WM_PROGRESS_SET_RANGE, [this](WPARAM w, LPARAM l) { return OnSetRange(w, l); });
    OnMessage(WM_PROGRESS_STEP, [this](WPARAM w, LPARAM) { return OnStep(w); });
    OnMessage(WM_PROGRESS_SHOW, [this](WPARAM, LPARAM) { return OnShow(); });
    OnMessage(WM_CLOSE_WORKER, [this](WPARAM, LPARAM) { return OnCloseWorker(); });
}

CProgressDlg::~CProgressDlg() = default;

QRect CProgressDlg::PlacementFor(const QRect& mainWindow)
{
    // Left plus width is the exclusive right edge; QRect::right() would be one less. A main window
    // of 1024 x 768 at (0, 0) has its centre at (512, 384), which puts the box at (362, 324).
    const int cx = (mainWindow.left() + mainWindow.left() + mainWindow.width()) / 2;
    const int cy = (mainWindow.top() + mainWindow.top() + mainWindow.height()) / 2;
    return QRect(cx - Width / 2, cy - Height / 2, Width, Height);
}

BOOL CProgressDlg::OnInitDialog()
{
    m_font = ui::UiFontPoints(16.0, ui::FontStyleBold);
    Recentre();
    m_ready = 1;
    m_ended = false;
    show();
    raise();
    return TRUE;
}

void CProgressDlg::Recentre()
{
    m_text->setGeometry(20, 10, 280, 40);
    m_text->setFont(m_font);
    m_bar->setGeometry(0, 60, 300, 60);
    QRect around;
    if (const QWidget* main = ui::WidgetFromHandle(g_windows.mainWnd))
        around = main->window()->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        around = screen->geometry();
    setGeometry(PlacementFor(around));
}

LRESULT CProgressDlg::OnSetRange(WPARAM textChoice, LPARAM bound)
{
    // A negative bound becomes 0. Qt shows a range of 0 to 0 as a busy bar without a position.
    const int upper = std::max(0, static_cast<int>(bound));
    m_bar->setValue(0);
    Recentre();
    m_bar->setRange(0, upper);
    m_bar->setValue(0);
    m_text->setText(LangText(textChoice == 2 ? TextSaving : TextProcessing));
    m_range = upper;
    return 0;
}

LRESULT CProgressDlg::OnStep(WPARAM steps)
{
    if (!m_ready)
        return 0;
    // The sum is formed in 64 bits so that a huge step count cannot overflow an int. At position 4
    // with bound 5, a step of 3 gives 7, which SetPosClamped cuts to 5.
    const qint64 advance = steps == 0 ? 1 : static_cast<qint64>(std::min<WPARAM>(steps, WPARAM(INT32_MAX)));
    SetPosClamped(static_cast<int>(std::min<qint64>(qint64(m_bar->value()) + advance, INT32_MAX)));
    return 0;
}

LRESULT CProgressDlg::OnShow()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    return 0;
}

LRESULT CProgressDlg::OnCloseWorker()
{
    // The flag is set before done(), whose finished signal may run slots that ask HasEnded().
    m_ended = true;
    done(0);
    hide();
    return 0;
}

void CProgressDlg::SetPosClamped(int value)
{
    // Qt ignores a value above the maximum instead of stopping at it, so without the min an
    // overshooting step would leave the bar where it was.
    m_bar->setValue(std::min(value, m_bar->maximum()));
}

int CProgressDlg::Position() const
{
    return m_bar->value();
}

QString CProgressDlg::Text() const
{
    return m_text->text();
}

void CProgressDlg::OnDestroy()
{
    m_ready = 0;
    hide();
}

void CProgressDlg::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    // The modal frame: a dark line around the box.
    QPainter p(this);
    p.setPen(ui::NavyColor());
    // The outline is drawn one pixel beyond the given width and height, so the -1 keeps its right
    // and bottom lines inside the box.
    p.drawRect(0, 0, width() - 1, height() - 1);
}
