#include "app/CBrevantDlg.h"

#include "app/CDLG_LargeMenu.h"
#include "app/PageFactory.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/MeasUnit.h"
#include "common/ShowMessage.h"
#include "link/CClnSocket.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CDLG_OptionSelect.h"
#include "ui/CChildDialog.h"
#include "ui/PageEnd.h"
#include "ui/TouchStyle.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr int TextEncoderPort = 165;
constexpr int TextEncoderBox = 995;
constexpr int TextEncoderInput = 996;
constexpr int TextInstrumentLost = 9321;
constexpr int TextInstrumentSilent = 9322;

} // namespace

CBrevantDlg::CBrevantDlg(QWidget* parent)
    : QDialog(parent, Qt::Window)
    , m_link([this] { return m_activePage ? m_activePage->GetSafeHwnd() : HWND(0); })
{
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, g_style.pageBrush);
    setPalette(pal);
    setAutoFillBackground(true);

    QPointer<CBrevantDlg> self(this);
    m_link.SetLinkLostHandler([self] {
        if (self)
            self->OnLinkLost();
    });
    OnMessage(WM_NAVIGATE, [this](WPARAM kind, LPARAM choice) {
        return OnNavigate(static_cast<int>(kind), static_cast<int>(choice));
    });
    OnMessage(WM_CONNECT_INSTRUMENT, [this](WPARAM entry, LPARAM) {
        m_link.ConnectToInstrument(reinterpret_cast<InstrumentEntry*>(entry));
        return LRESULT(0);
    });
    OnMessage(WM_DISCONNECT_INSTRUMENT, [this](WPARAM, LPARAM) {
        m_link.Disconnect();
        return LRESULT(0);
    });
}

CBrevantDlg::~CBrevantDlg()
{
    if (g_windows.mainWnd == GetSafeHwnd())
        g_windows.mainWnd = 0;
}

CDLG_LargeMenu* CBrevantDlg::MenuPage() const
{
    return static_cast<CDLG_LargeMenu*>(m_menuPage);
}

int CBrevantDlg::DoModal()
{
    if (!OnInitDialog())
        return -1;
    // The pages live in this loop: one that ends is deleted from here.
    m_pageLoopLevel = platform::LoopLevel() + 1;
    const int result = exec();
    m_pageLoopLevel = 0;
    DestroyWindow();
    return result;
}

BOOL CBrevantDlg::OnInitDialog()
{
    makeFonts();
    g_windows.mainWnd = GetSafeHwnd();
    g_scan.scanStep = ReadEncoderIncrement();

    setWindowTitle(QStringLiteral("TARVEN Kelmora"));
    setMinimumSize(g_windows.minPageWidth, g_windows.minPageHeight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (g_program.instrumentModel != -1) {
        // On the instrument the program is the whole screen, on top.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        if (screen)
            setGeometry(screen->geometry());
        setWindowState(Qt::WindowFullScreen);
    } else {
        // No close button: the program ends from its main menu.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
        if (screen)
            setGeometry(screen->availableGeometry());
        setWindowState(Qt::WindowMaximized);
    }

    m_menuPage = createMenu(2);
    m_allowMove = 0;
    m_resizeTimer = 0;
    return TRUE;
}

void CBrevantDlg::makeFonts()
{
    delete g_fonts.fontBold;
    delete g_fonts.fontRegular;
    delete g_fonts.fontHeader;
    g_fonts.fontBold = new QFont(ui::UiFontPoints(8.0, ui::FontStyleBold));
    g_fonts.fontRegular = new QFont(ui::UiFontPoints(8.0, ui::FontStyleRegular));
    g_fonts.fontHeader = new QFont(ui::UiFontPoints(9.0, ui::FontStyleBold));
}

CDLG_LargeMenu* CBrevantDlg::createMenu(int menuId)
{
    auto* menu = new CDLG_LargeMenu(this, menuId);
    m_menuPage = menu;
    activate(menu);
    return menu;
}

void CBrevantDlg::activate(CChildDialog* page)
{
    m_activePage = page;
}

CChildDialog*& CBrevantDlg::slot(app::PageSlot which)
{
    switch (which) {
    case app::PageSlot::Menu: return m_menuPage;
    case app::PageSlot::Connect: return m_connectPage;
    case app::PageSlot::File: return m_filePage;
    case app::PageSlot::BScan: return m_bscanPage;
    case app::PageSlot::CScan: return m_cscanPage;
    case app::PageSlot::None: break;
    }
    m_noPage = nullptr;
    return m_noPage;
}

void CBrevantDlg::destroyPage(CChildDialog*& page)
{
    if (!page)
        return;
    CChildDialog* gone = page;
    page = nullptr;
    if (m_activePage == gone)
        m_activePage = nullptr;
    if (m_keptPage == gone)
        m_keptPage = nullptr;
    // The dialogs the page or one of its controls opened end first, as
    // Cancel ends them, while the page is whole: nobody answers a dialog of
    // a page that is gone.
    ui::CancelOpenDialogs(gone, this);
    const HWND handle = gone->GetSafeHwnd();
    gone->hide();
    gone->DestroyWindow();
    // The page is often still inside one of its own handlers (it sent the
    // message that destroys it), and the loss of the link may come while a
    // loop opened above the page runs: a dialog's (a number pad of one of
    // its controls, a file dialog), a message box's, a save's. The object
    // goes once every such handler has returned and every such loop has
    // ended, from the loop the pages live in.
    // (Driven without its own loop, as tests do, the outermost loop counts.)
    // A key lock the page held (a file dialog's, released on a timer of the
    // page's window) ends with it: the timer died with the window.
    QPointer<CChildDialog> later(gone);
    ui::DeleteWhenFree(gone, handle, m_pageLoopLevel > 0 ? m_pageLoopLevel : 1, [later] {
        g_keyHook.hookPassThrough = 0;
        g_keyHook.keyHookOff = 0;
        SetKeysLocked(false);
        if (later)
            later->deleteLater();
    });
}

LRESULT CBrevantDlg::OnNavigate(int kind, int choice)
{
    if (m_resizeTimer) {
        platform::KillTimer(GetSafeHwnd(), m_resizeTimer);
        m_resizeTimer = 0;
    }
    const app::NavigationStep step = app::LookUpNavigation(kind, choice);
    if (!step.found)
        return 0;

    app::PageFactory& pages = app::Pages();
    CChildDialog*& sender = slot(step.destroyed);
    if (sender && sender == m_keptPage) {
        // The page kept after the link was lost is left: whatever its way
        // out, there is no instrument to go on with (its setup goes with
        // it).
        destroyPage(sender);
        m_activePage = nullptr;
        showConnectPageAfterLoss();
        return 0;
    }
    CInstrumentSetup* setup = nullptr;
    if (step.takesSetup && sender) {
        switch (step.destroyed) {
        case app::PageSlot::File: setup = pages.takeFileSetup ? pages.takeFileSetup(sender) : nullptr; break;
        case app::PageSlot::BScan: setup = pages.takeBScanSetup ? pages.takeBScanSetup(sender) : nullptr; break;
        case app::PageSlot::CScan: setup = pages.takeCScanSetup ? pages.takeCScanSetup(sender) : nullptr; break;
        default: break;
        }
    }
    destroyPage(sender);
    m_activePage = nullptr;

    CChildDialog* next = nullptr;
    switch (step.next) {
    case app::NextPage::Menu:
        next = createMenu(step.argument);
        break;
    case app::NextPage::Connect:
        if (step.releasesUnicastSocket)
            m_link.ReleaseUnicastSocket();
        next = m_connectPage = pages.connectPage(step.argument);
        break;
    case app::NextPage::FileSelection:
        next = m_filePage = pages.fileSelectionPage(step.argument);
        break;
    case app::NextPage::BScan:
        next = m_bscanPage = pages.bscanPage(setup, step.argument);
        break;
    case app::NextPage::CScan:
        next = m_cscanPage = pages.cscanPage(setup);
        break;
    case app::NextPage::EncoderFlow:
        // The connect page sends this from inside the data connection's
        // notification of the instrument's answer; the flow's modal dialogs
        // must not run there, or the connection would hear nothing more
        // (the encoder identity and the frames) until they closed.
        QTimer::singleShot(0, this, [this] { runEncoderFlow(); });
        return 0;
    case app::NextPage::EndProgram:
        done(IDOK);
        return 0;
    case app::NextPage::None:
        break;
    }
    if (next) {
        activate(next);
    } else if (step.next != app::NextPage::Menu) {
        // A page that could not be made: the main menu, so that the
        // operator is never left without a page (and, on an instrument,
        // without a way out).
        delete setup;
        createMenu(2);
    }
    return 0;
}

void CBrevantDlg::OnLinkLost()
{
    // The connect page waiting for the instrument's answer takes it as a
    // failed attempt.
    if (m_activePage && m_activePage == m_connectPage) {
        platform::PostMessage(m_activePage->GetSafeHwnd(), WM_CONNECT_RESULT, 0, 0);
        return;
    }
    m_linkLost = true;
    // A page that holds what the operator recorded ends its recording and
    // stays, before the box comes over it.
    CChildDialog* const page = m_activePage;
    const bool keeps = !m_inEncoderFlow && page && page->OnLinkLost();
    // Over the dialog on top, whatever it is (a file dialog leaves no key
    // target); the page when nothing else would own it.
    QWidget* owner = app::DefaultBoxOwner();
    if (!owner)
        owner = m_activePage;
    const int text = m_link.LastLoss() == lnk::LinkLoss::Silent ? TextInstrumentSilent : TextInstrumentLost;
    ShowMessage(owner, LangText(text).arg(m_link.HostDescription()), QStringLiteral("TARVEN Kelmora"),
                MB_OK | MB_ICONERROR);
    if (m_inEncoderFlow)
        return;   // the flow ends at the connect page once the list is closed
    if (keeps && page == m_activePage) {
        m_keptPage = page;
        m_linkLost = false;
        return;
    }
    // The page of the lost link goes and the connect page comes; a save
    // the operator began in one of its dialogs is written first (what it
    // saves is in the program's memory and needs no instrument).
    CChildDialog* const ending = m_activePage;
    if (!ending) {
        showConnectPageAfterLoss();
        return;
    }
    QPointer<CChildDialog> lost(ending);
    ui::EndOpenDialogs(ending, this, [this, lost] {
        if (!lost || lost != m_activePage) {
            // The page went its own way meanwhile.
            if (!m_activePage)
                showConnectPageAfterLoss();
            return;
        }
        for (CChildDialog** field : {&m_filePage, &m_bscanPage, &m_cscanPage, &m_menuPage}) {
            if (*field && *field == lost) {
                destroyPage(*field);
                break;
            }
        }
        m_activePage = nullptr;
        showConnectPageAfterLoss();
    });
}

void CBrevantDlg::showConnectPageAfterLoss()
{
    m_linkLost = false;
    m_link.ReleaseUnicastSocket();
    if (CChildDialog* next = m_connectPage = app::Pages().connectPage(1))
        activate(next);
    else
        createMenu(2);
}

void CBrevantDlg::runEncoderFlow()
{
    m_inEncoderFlow = true;
    m_linkLost = false;
    app::PageFactory& pages = app::Pages();
    int option = 1;
    if (g_link.encoderPortOption) {
        auto* select = new CDLG_OptionSelect(this, LangText(TextEncoderPort), LangText(TextEncoderBox));
        select->SetTitle(LangText(TextEncoderInput));
        select->SetRegistryValue(QStringLiteral("EncoderSelection"));
        const int result = pages.runModal(this, select);
        option = select->choice;
        delete select;
        if (result == IDCANCEL) {
            disconnectInstrument();
            endEncoderFlow();
            return;
        }
    }
    g_windows.keyTargetWnd = 0;
    g_windows.dataWnd = 0;
    auto* setup = new CInstrumentSetup(CInstrumentSetup::TypeGeneral49, 0, 0, true);
    QDialog* encoders = pages.encSettingsDialog(this, option == 0 ? TRUE : FALSE, setup);
    if (encoders)
        pages.runModal(this, encoders);
    disconnectInstrument();
    delete encoders;
    delete setup;
    endEncoderFlow();
}

void CBrevantDlg::endEncoderFlow()
{
    m_inEncoderFlow = false;
    if (!m_linkLost) {
        createMenu(6);
        return;
    }
    // The instrument was lost meanwhile (the operator has been told): back
    // to the connect page for the encoder settings.
    m_linkLost = false;
    if (CChildDialog* next = m_connectPage = app::Pages().connectPage(2))
        activate(next);
    else
        createMenu(6);
}

void CBrevantDlg::disconnectInstrument()
{
    if (g_link.commandSocket)
        g_link.commandSocket->Disconnect();
    if (g_link.dataSocket)
        g_link.dataSocket->Disconnect();
}

void CBrevantDlg::OnSize()
{
    if (m_inResize)
        return;
    m_inResize = 1;
    if (!(windowState() & Qt::WindowMinimized) && m_activePage) {
        if (m_resizeTimer)
            platform::KillTimer(GetSafeHwnd(), m_resizeTimer);
        m_resizeTimer = platform::SetTimer(GetSafeHwnd(), ResizeTimerId, ResizeDoneDelayMs);
        m_activePage->RecalcLayout();
    }
    m_inResize = 0;
}

void CBrevantDlg::OnTimer(UINT_PTR id)
{
    if (id != ResizeTimerId)
        return;
    platform::KillTimer(GetSafeHwnd(), m_resizeTimer);
    m_resizeTimer = 0;
    if (m_activePage)
        m_activePage->OnResizeDone();
}

void CBrevantDlg::OnDestroy()
{
    if (m_activePage && m_activePage->OnClosing()) {
        CChildDialog* page = m_activePage;
        for (CChildDialog** field : {&m_menuPage, &m_connectPage, &m_filePage, &m_bscanPage, &m_cscanPage}) {
            if (*field == page)
                *field = nullptr;
        }
        m_activePage = nullptr;
        if (m_keptPage == page)
            m_keptPage = nullptr;
        page->DestroyWindow();
        delete page;
    }
    m_link.ReleaseUnicastSocket();
    if (m_resizeTimer) {
        platform::KillTimer(GetSafeHwnd(), m_resizeTimer);
        m_resizeTimer = 0;
    }
    hide();
    if (g_windows.mainWnd == GetSafeHwnd())
        g_windows.mainWnd = 0;
}

void CBrevantDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    OnSize();
    keepPlacement();
}

void CBrevantDlg::moveEvent(QMoveEvent* e)
{
    QDialog::moveEvent(e);
    keepPlacement();
}

void CBrevantDlg::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        keepPlacement();
}

void CBrevantDlg::keepPlacement()
{
    // After start the window keeps the placement it got while initialising:
    // maximised on a PC (it may be minimised), full screen on an instrument;
    // a page that forces a rectangle gets that one.
    if (m_allowMove || m_placementPending || !isVisible())
        return;
    m_placementPending = true;
    QTimer::singleShot(0, this, [this] {
        m_placementPending = false;
        if (!isVisible())
            return;
        if (m_activePage && m_activePage->m_forceRect) {
            if (frameGeometry() != m_activePage->m_forcedRect)
                setGeometry(m_activePage->m_forcedRect);
            return;
        }
        const Qt::WindowStates state = windowState();
        if (g_program.instrumentModel != -1) {
            if (!(state & Qt::WindowFullScreen))
                setWindowState(Qt::WindowFullScreen);
        } else if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized))) {
            setWindowState(Qt::WindowMaximized);
        }
    });
}

void CBrevantDlg::closeEvent(QCloseEvent* e)
{
    e->ignore();
}

bool CBrevantDlg::event(QEvent* e)
{
    // The hosted page is never activated itself: when the operator comes
    // back to the main window from a window of its own (a post-processing
    // page beside the file page, one that closed), the page takes the keys.
    if (e->type() == QEvent::WindowActivate && m_activePage)
        m_activePage->OnHostActivated();
    return QDialog::event(e);
}
