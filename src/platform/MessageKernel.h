#pragma once

#include "platform/WinTypes.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

class QTimer;

namespace platform {

class MessageWindow;

// The handle table, the posted-message queue and the timers behind
// MessageWindow and the free functions of MessageWindow.h. Lives on the GUI
// thread; the table is guarded so that IsWindow and PostMessage may be used
// from worker threads.
class MessageKernel : public QObject
{
    Q_OBJECT
public:
    static MessageKernel& instance();

    HWND attach(MessageWindow* wnd);
    void detach(MessageWindow* wnd);          // from the destructor
    void destroy(MessageWindow* wnd);         // DestroyWindow()
    void whenHandlersReturned(HWND hWnd, std::function<void()> fn);
    int loopLevel() const;
    void whenLoopsEnded(int level, std::function<void()> fn);   // GUI thread only

    bool isWindow(HWND hWnd) const;
    MessageWindow* lookup(HWND hWnd) const;
    LRESULT send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    UINT_PTR setTimer(HWND hWnd, UINT_PTR id, UINT elapseMs);
    bool killTimer(HWND hWnd, UINT_PTR id);
    std::size_t liveCount() const;

protected:
    bool event(QEvent* e) override;

private:
    MessageKernel();

    struct Entry
    {
        MessageWindow* wnd = nullptr;   // null once the object is gone
        int depth = 0;                  // handlers of this window on the stack
        bool alive = true;
        bool destroyPending = false;    // PostNcDestroy due when depth drops to 0
        std::vector<std::function<void()>> afterHandlers;   // run when depth drops to 0
    };

    LRESULT sendOnGuiThread(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void onLoopTurn();
    void killTimersOf(HWND hWnd);
    bool onGuiThread() const;

    mutable std::mutex m_mutex;
    std::unordered_map<HWND, Entry> m_entries;
    std::atomic<HWND> m_next{0x00010000};
    std::map<std::pair<HWND, UINT_PTR>, QTimer*> m_timers;   // GUI thread only
    // Waiting for the loop of that depth to turn (GUI thread only).
    std::vector<std::pair<int, std::function<void()>>> m_afterLoops;
    bool m_watchingLoops = false;
};

} // namespace platform
