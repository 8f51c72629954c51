/*
 * Gives the progress box a context with an id of its own and passes messages posted to that id on
 * to the dialog. LoadProgress is the page's side: Announce starts or reuses the context, Step
 * posts advances, and Finish posts the close and waits. It keeps the id and no pointer, because
 * the context deletes itself when it ends.
 */
#include "ui/CProgressbarThread.h"

#include "platform/Messages.h"
#include "ui/CProgressDlg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

CProgressbarThread::CProgressbarThread(QWidget* owner)
    : platform::UiContext(QStringLiteral("progress"))
    , m_dialog(new CProgressDlg(owner))
{
}

CProgressbarThread::~CProgressbarThread()
{
    if (m_dialog) {
        m_dialog->DestroyWindow();
        delete m_dialog.data();
    }
}

CProgressbarThread* CProgressbarThread::Begin(QWidget* owner)
{
    // The context must live on the heap, since PostNcDestroy deletes it.
    auto* thread = new CProgressbarThread(owner);
    thread->InitInstance();
    return thread;
}

BOOL CProgressbarThread::InitInstance()
{
    SetKeyTarget(0);
    return m_dialog->OnInitDialog();
}

LRESULT CProgressbarThread::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND dialog = m_dialog ? m_dialog->GetSafeHwnd() : HWND(0);
    switch (message) {
    case WM_PROGRESS_SET_RANGE:
    case WM_PROGRESS_STEP:
        return platform::SendMessage(dialog, message, wParam, lParam);
    case WM_PROGRESS_SHOW:
        return platform::SendMessage(dialog, message, wParam, 0);
    case WM_CLOSE_WORKER:
        platform::SendMessage(dialog, message, 0, 0);
        // The dialog has ended: so does the context (deleted once this
        // handler has returned).
        DestroyWindow();
        return 0;
    default:
        return UiContext::WindowProc(message, wParam, lParam);
    }
}

void CProgressbarThread::PostNcDestroy()
{
    delete this;
}

bool CProgressbarThread::WaitForEnd(DWORD threadId, int milliseconds)
{
    const HWND handle = static_cast<HWND>(threadId);
    QDeadlineTimer deadline(milliseconds);
    // The test uses the handle, because the object may already be deleted by the events run below.
    while (platform::IsWindow(handle)) {
        if (deadline.hasExpired())
            return !platform::IsWindow(handle);
        // The posted close is handled by the GUI's events, so they have to run here; sleeping
        // alone would only use up the time.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (platform::IsWindow(handle))
            QThread::msleep(1);
    }
    return true;
}

namespace ui {

LoadProgress::~LoadProgress()
{
    if (m_threadId.load())
        Finish();
}

QWidget* LoadProgress::Owner() const
{
    if (m_page && m_page->isVisible())
        return m_page;
    if (m_opener)
        return m_opener;
    // Opened from nowhere known: the window the page stands over.
    if (m_page && m_page->parentWidget())
        return m_page->parentWidget();
    return m_page;
}

void LoadProgress::Announce(int steps, int textChoice)
{
    DWORD id = m_threadId.load();
    // The stored id can outlast its window, for example when the context ended without Finish. A
    // new context is started then.
    if (!id || !platform::IsWindow(static_cast<HWND>(id))) {
        id = CProgressbarThread::Begin(Owner())->ThreadId();
        m_threadId.store(id);
    } else {
        platform::PostThreadMessage(id, WM_PROGRESS_SHOW, 0, 0);
    }
    platform::PostThreadMessage(id, WM_PROGRESS_SET_RANGE, WPARAM(textChoice), LPARAM(RangeFor(steps)));
    platform::PostThreadMessage(id, WM_PROGRESS_SHOW, 1, 0);
}

void LoadProgress::Step(int steps) const
{
    // The id is read once, so a Finish in between cannot turn it into 0 before the post. A
    // negative count is sent as 0, which the dialog counts as one step.
    if (const DWORD id = m_threadId.load())
        platform::PostThreadMessage(id, WM_PROGRESS_STEP, WPARAM(steps > 0 ? steps : 0), 0);
}

bool LoadProgress::Finish()
{
    // The exchange takes the id out in one step: later Step calls post nothing, and a second
    // Finish returns true at once.
    const DWORD id = m_threadId.exchange(0);
    if (!id)
        return true;
    platform::PostThreadMessage(id, WM_PROGRESS_SHOW, 0, 0);
    platform::PostThreadMessage(id, WM_CLOSE_WORKER, 0, 0);
    return CProgressbarThread::WaitForEnd(id, CloseWaitMs);
}

} // namespace ui
