/*
 * Turns handles into calls on window objects and keeps those calls valid while windows are
 * destroyed from inside their own handlers. Sent messages, posted messages and timer ticks all end
 * in sendOnGuiThread, which raises the entry's depth, runs WindowProc and, once the depth is back
 * at 0, finishes a pending destroy and runs the functions waiting for it. The handle table is
 * shared between threads under a mutex that is released before window code runs. Timers and the
 * functions waiting for loops belong to the GUI thread, and sends and timer calls from other
 * threads block until it has run them.
 */
#include "platform/MessageKernel.h"

#include "platform/MessageWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

namespace platform {

namespace {

const QEvent::Type PostedMessageType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries the handle, not the object, so a message may outlive its window: the handle is looked up
// only at delivery.
struct PostedMessage : QEvent
{
    PostedMessage(HWND h, UINT m, WPARAM w, LPARAM l)
        : QEvent(PostedMessageType), hWnd(h), message(m), wParam(w), lParam(l) {}
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

} // namespace

MessageKernel& MessageKernel::instance()
{
    // Never destroyed: windows and worker threads may outlive static
    // destruction order at exit.
    static MessageKernel* kernel = [] {
        auto* k = new MessageKernel;
        // The first call may come from a worker thread, but queued calls and posted events run in
        // the thread the object belongs to.
        if (QCoreApplication* app = QCoreApplication::instance(); app && k->thread() != app->thread())
            k->moveToThread(app->thread());
        return k;
    }();
    return *kernel;
}

MessageKernel::MessageKernel() = default;

bool MessageKernel::onGuiThread() const
{
    return QThread::currentThread() == thread();
}

HWND MessageKernel::attach(MessageWindow* wnd)
{
    std::lock_guard lock(m_mutex);
    HWND h = m_next++;
    if (h == 0)   // after four billion windows, skip the null handle
        h = m_next++;
    m_entries.emplace(h, Entry{wnd, 0, true, false, {}});
    return h;
}

void MessageKernel::detach(MessageWindow* wnd)
{
    const HWND h = wnd->m_hWnd;
    // Already 0 when PostNcDestroy deletes the window, because the handle is cleared before that
    // call.
    if (h == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(h);
        if (it != m_entries.end()) {
            if (it->second.depth > 0) {
                // Deleted from inside its own handler: keep the entry until
                // the handler returns, but nothing may reach the object.
                it->second.wnd = nullptr;
                it->second.alive = false;
                it->second.destroyPending = false;
            } else {
                m_entries.erase(it);
            }
        }
    }
    // Timers left behind by a window deleted on another thread remove themselves at their next
    // timeout.
    if (onGuiThread())
        killTimersOf(h);
    wnd->m_hWnd = 0;
}

void MessageKernel::destroy(MessageWindow* wnd)
{
    const HWND h = wnd->m_hWnd;
    if (h == 0)
        return;
    bool postNow = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(h);
        if (it == m_entries.end() || !it->second.alive)
            return;   // already destroyed
        // Dead before OnDestroy runs, so messages sent from there return 0 and a second
        // DestroyWindow ends above.
        it->second.alive = false;
        if (it->second.depth > 0) {
            it->second.destroyPending = true;
        } else {
            m_entries.erase(it);
            postNow = true;
        }
    }
    killTimersOf(h);
    wnd->OnDestroy();
    if (postNow) {
        // Cleared first, because PostNcDestroy may delete the window; nothing may touch wnd after
        // that call.
        wnd->m_hWnd = 0;
        wnd->PostNcDestroy();
    }
}

void MessageKernel::whenHandlersReturned(HWND hWnd, std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(hWnd);
        if (hWnd != 0 && it != m_entries.end() && it->second.depth > 0) {
            it->second.afterHandlers.push_back(std::move(fn));
            return;
        }
    }
    // Called with the lock released: the mutex is not recursive, and fn may call back into the
    // kernel.
    fn();
}

int MessageKernel::loopLevel() const
{
    return thread()->loopLevel();
}

void MessageKernel::whenLoopsEnded(int level, std::function<void()> fn)
{
    if (loopLevel() == 0) {
        fn();   // no loop runs: the caller is the program's own turn
        return;
    }
    m_afterLoops.emplace_back(level, std::move(fn));
    if (m_watchingLoops)
        return;
    // Every running loop tells its dispatcher that it is about to wait for
    // more events, each time round; a nested loop's end shows as the next
    // such turn of the loop below it.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        m_watchingLoops = true;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { onLoopTurn(); },
                         Qt::DirectConnection);
    }
}

void MessageKernel::onLoopTurn()
{
    if (m_afterLoops.empty())
        return;
    const int level = loopLevel();
    std::vector<std::function<void()>> due;
    for (auto it = m_afterLoops.begin(); it != m_afterLoops.end();) {
        // A function recorded for level 1 stays while a dialog's loop turns at level 2 (1 < 2) and
        // becomes due when the loop below turns at level 1.
        if (it->first >= level) {
            due.push_back(std::move(it->second));
            it = m_afterLoops.erase(it);
        } else {
            ++it;
        }
    }
    // Run only after leaving the list, since fn may add another wait or open a loop that enters
    // this function again.
    for (auto& fn : due)
        fn();
}

bool MessageKernel::isWindow(HWND hWnd) const
{
    if (hWnd == 0)
        return false;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(hWnd);
    return it != m_entries.end() && it->second.alive;
}

MessageWindow* MessageKernel::lookup(HWND hWnd) const
{
    if (hWnd == 0)
        return nullptr;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(hWnd);
    return it != m_entries.end() && it->second.alive ? it->second.wnd : nullptr;
}

std::size_t MessageKernel::liveCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& [h, e] : m_entries)
        n += e.alive ? 1 : 0;
    return n;
}

LRESULT MessageKernel::send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == 0)
        return 0;
    if (onGuiThread())
        return sendOnGuiThread(hWnd, message, wParam, lParam);
    LRESULT result = 0;
    // The caller blocks until the handler returns, so capturing its locals by reference is sound.
    // It must not hold a lock that the handler needs.
    QMetaObject::invokeMethod(this, [&] { result = sendOnGuiThread(hWnd, message, wParam, lParam); },
                              Qt::BlockingQueuedConnection);
    return result;
}

// Depth counts nested deliveries to one window: a handler that sends to its own window takes it
// from 1 to 2 and back to 1, and only the outer return reaches 0 and does the cleaning up.
LRESULT MessageKernel::sendOnGuiThread(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageWindow* wnd = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(hWnd);
        if (it == m_entries.end() || !it->second.alive || !it->second.wnd)
            return 0;
        ++it->second.depth;
        wnd = it->second.wnd;
    }

    const LRESULT result = wnd->WindowProc(message, wParam, lParam);

    MessageWindow* finish = nullptr;
    std::vector<std::function<void()>> after;
    {
        std::lock_guard lock(m_mutex);
        // Looked up again, because windows created by the handler can rehash the table and
        // invalidate the earlier iterator.
        auto it = m_entries.find(hWnd);
        if (it != m_entries.end() && --it->second.depth == 0) {
            after.swap(it->second.afterHandlers);
            if (!it->second.alive) {
                if (it->second.destroyPending)
                    finish = it->second.wnd;
                m_entries.erase(it);
            }
        }
    }
    if (finish) {
        finish->m_hWnd = 0;
        finish->PostNcDestroy();
    }
    // These come after PostNcDestroy and use only the local list, as the entry and the window may
    // both be gone.
    for (auto& fn : after)
        fn();
    return result;
}

bool MessageKernel::post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == 0)
        return false;
    // A dead handle is accepted here too; the message is dropped at delivery. Qt owns the event
    // from now on.
    QCoreApplication::postEvent(this, new PostedMessage(hWnd, message, wParam, lParam));
    return true;
}

bool MessageKernel::event(QEvent* e)
{
    if (e->type() == PostedMessageType) {
        auto* m = static_cast<PostedMessage*>(e);
        sendOnGuiThread(m->hWnd, m->message, m->wParam, m->lParam);
        return true;
    }
    return QObject::event(e);
}

UINT_PTR MessageKernel::setTimer(HWND hWnd, UINT_PTR id, UINT elapseMs)
{
    if (!onGuiThread()) {
        UINT_PTR r = 0;
        QMetaObject::invokeMethod(this, [&] { r = setTimer(hWnd, id, elapseMs); }, Qt::BlockingQueuedConnection);
        return r;
    }
    if (!isWindow(hWnd))
        return 0;
    QTimer*& timer = m_timers[{hWnd, id}];
    if (!timer) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, this, [this, hWnd, id] {
            if (!isWindow(hWnd)) {
                killTimer(hWnd, id);
                return;
            }
            sendOnGuiThread(hWnd, WM_TIMER, id, 0);
        });
    }
    // The interval is capped because QTimer takes a signed int: 0xFFFFFFFF becomes 2147483647 ms
    // instead of a negative value. Starting a running timer restarts it.
    timer->start(static_cast<int>(std::min<UINT>(elapseMs, 0x7FFFFFFF)));
    return id;
}

bool MessageKernel::killTimer(HWND hWnd, UINT_PTR id)
{
    if (!onGuiThread()) {
        bool r = false;
        QMetaObject::invokeMethod(this, [&] { r = killTimer(hWnd, id); }, Qt::BlockingQueuedConnection);
        return r;
    }
    auto it = m_timers.find({hWnd, id});
    if (it == m_timers.end())
        return false;
    it->second->stop();
    it->second->deleteLater();   // may be inside its own timeout
    m_timers.erase(it);
    return true;
}

void MessageKernel::killTimersOf(HWND hWnd)
{
    // Keys sort by handle and then id, so one window's timers lie side by side, starting at the
    // lowest possible id.
    auto it = m_timers.lower_bound({hWnd, 0});
    while (it != m_timers.end() && it->first.first == hWnd) {
        it->second->stop();
        it->second->deleteLater();
        it = m_timers.erase(it);
    }
}

} // namespace platform
