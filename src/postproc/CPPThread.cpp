#include "postproc/CPPThread.h"

#include "common/Globals.h"
#include "link/CInstrumentSession.h"
#include "platform/Messages.h"
#include "postproc/CDLG_CScanPPDelayKRT.h"
#include "postproc/PPRules.h"
#include "ui/DlgItem.h"

#include <QApplication>
#include <QCoreApplication>

CPPThread::CPPThread(HWND host, QString path, cscan::ScanFileLoadResources resources)
    : platform::UiContext(QStringLiteral("post-processing"))
    , m_host(host)
    , m_path(std::move(path))
    , m_resources(std::move(resources))
    // Esc before the page shows ends it as the host's close does.
    , m_keysWait([id = GetContextId()] { platform::PostThreadMessage(id, WM_CLOSE_WORKER); })
{
}

CPPThread::~CPPThread()
{
    if (m_dialog) {
        m_dialog->onClosed = nullptr;
        m_dialog->onOpened = nullptr;
        m_dialog->onQuitKept = nullptr;
        m_dialog->DestroyWindow();
    }
}

DWORD CPPThread::Start(HWND host, const QString& path, const cscan::ScanFileLoadResources& resources)
{
    auto* context = new CPPThread(host, path, resources);
    const HWND id = context->GetSafeHwnd();
    // Like a thread of its own, the context starts after its creator has
    // returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [id] {
            if (auto* c = dynamic_cast<CPPThread*>(platform::FromHandle(id)))
                c->InitInstance();
        },
        Qt::QueuedConnection);
    return context->GetContextId();
}

CDLGT_CScanPP* CPPThread::CreatePPDialog(const QString& path, const cscan::ScanFileLoadResources& resources)
{
    if (postproc::SetupTypeForPath(path) == 0)
        return nullptr;
    auto* page = new CDLG_CScanPPDelayKRT(path);
    page->loadResources = resources;
    return page;
}

void CPPThread::InitInstance()
{
    if (m_quit) {
        End();
        return;
    }
    platform::UiContext::Scope scope(*this);
    CreateThreadSession();
    m_dialog = CreatePPDialog(m_path, m_resources);
    if (!m_dialog) {
        m_keysWait.GoTo(nullptr);
        platform::SendMessage(m_host, WM_PP_OPEN_DONE, GetContextId(), 0);
        End();
        return;
    }
    const HWND self = GetSafeHwnd();
    m_dialog->onOpened = [this, self](bool) {
        if (!platform::IsWindow(self))
            return;
        QApplication::restoreOverrideCursor();
        if (m_dialog && m_dialog->Loaded()) {
            SetKeyTarget(m_dialog->GetSafeHwnd());
            m_keysWait.GoTo(m_dialog->windowHandle());
        } else {
            m_keysWait.GoTo(nullptr);
        }
        // Posted: the host is never waited for.
        platform::PostMessage(m_host, WM_PP_OPEN_DONE, GetContextId(), 0);
    };
    m_dialog->onClosed = [this, self] {
        if (platform::IsWindow(self))
            OnPageClosed();
    };
    m_dialog->onQuitKept = [this, self] {
        if (platform::IsWindow(self))
            OnQuitKept();
    };
    // The page goes inside this context (its setup may be linked into the
    // context's session), and the context ends after it.
    QPointer<CDLGT_CScanPP> page(m_dialog);
    m_dialog->freePage = [self, page] {
        if (auto* c = dynamic_cast<CPPThread*>(platform::FromHandle(self)))
            c->Finish();
        else
            delete page.data();
    };
    // A window of the main dialog's, so that it stays above it; the first
    // load's progress shows over the page it was opened from.
    m_dialog->Start(ui::WidgetFromHandle(g_windows.mainWnd), ui::WidgetFromHandle(m_host));
}

void CPPThread::OnPageClosed()
{
    // The host learns of the end at once, so that the keys go back to it
    // with the next event; the page's own handler is still on the stack, so
    // the context ends after it.
    if (!m_quit && !m_told) {
        m_told = true;
        platform::PostMessage(m_host, WM_PP_THREAD_DONE, GetContextId(), 0);
    }
    const HWND self = GetSafeHwnd();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            if (auto* c = dynamic_cast<CPPThread*>(platform::FromHandle(self)))
                c->End();
        },
        Qt::QueuedConnection);
}

void CPPThread::End()
{
    if (m_ending)
        return;
    m_ending = true;
    m_keysWait.GoTo(nullptr);
    if (m_dialog) {
        platform::UiContext::Scope scope(*this);
        m_dialog->onClosed = nullptr;
        m_dialog->onOpened = nullptr;
        m_dialog->onQuitKept = nullptr;
        // The page's window goes now; the page object (and this context
        // after it) once none of its commands runs any more: a command may
        // still be returning from a dialog that ended with the page.
        m_dialog->DestroyWindow();
        return;
    }
    Finish();
}

void CPPThread::Finish()
{
    {
        platform::UiContext::Scope scope(*this);
        if (m_dialog) {
            m_dialog->freePage = nullptr;
            delete m_dialog.data();
        }
        if (FindThreadSession())
            DestroyThreadSession();
    }
    // Posted: after a close request the host learns of the end once the
    // context is gone (it may be waiting for that to leave).
    if (!m_told) {
        m_told = true;
        platform::PostMessage(m_host, WM_PP_THREAD_DONE, GetContextId(), 0);
    }
    DestroyWindow();
}

void CPPThread::OnQuit()
{
    // A request under way is not made again: the page may be asking the
    // operator about it.
    if (m_quit && m_dialog)
        return;
    m_quit = true;
    if (m_dialog)
        platform::PostMessage(m_dialog->GetSafeHwnd(), WM_CLOSE_WORKER);
    else if (!m_ending)
        End();
}

void CPPThread::OnQuitKept()
{
    if (!m_quit)
        return;   // the page's own leave was refused, nobody else's
    // The host's request is over: the page runs on as if it had never been
    // asked, and its end, when it comes, is told as an operator's close.
    m_quit = false;
    platform::PostMessage(m_host, WM_PP_QUIT_KEPT, GetContextId(), 0);
}

LRESULT CPPThread::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE_WORKER) {
        OnQuit();
        return 0;
    }
    return UiContext::WindowProc(message, wParam, lParam);
}

void CPPThread::PostNcDestroy()
{
    delete this;
}
