#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <unordered_map>

namespace platform {

// A receiver of window messages. Every window, page, dialog and control of
// the program derives from it (beside its QWidget base) and so gets an
// opaque handle that SendMessage, PostMessage and the timers address.
//
// Lifetime: the handle is valid from construction until DestroyWindow() or
// the destructor, whichever comes first; a handle value is never reused.
// DestroyWindow() marks the handle dead at once, runs OnDestroy() and calls
// PostNcDestroy() when no handler of this window is on the stack any more,
// so a window may destroy (and delete) itself from inside its own handler.
class MessageWindow
{
public:
    using Handler = std::function<LRESULT(WPARAM, LPARAM)>;

    MessageWindow();
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    // Where every message arrives. The default looks the message up in the
    // dispatch table; WM_COMMAND goes to the command table by control id and
    // WM_TIMER to OnTimer() when no explicit entry exists.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    void DestroyWindow();

protected:
    // Dispatch table entries.
    void OnMessage(UINT message, Handler handler);
    void OnCommand(UINT id, std::function<void(WORD code)> handler);

    virtual void OnTimer(UINT_PTR id) { (void)id; }
    // Runs at once when the window is destroyed (the handle is already dead).
    virtual void OnDestroy() {}
    // Runs after the outermost handler of this window has returned; windows
    // that own themselves delete themselves here.
    virtual void PostNcDestroy() {}
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class MessageKernel;
    HWND m_hWnd = 0;
    std::unordered_map<UINT, Handler> m_handlers;
    std::unordered_map<UINT, std::function<void(WORD)>> m_commands;
};

// True while the handle names a live window.
bool IsWindow(HWND hWnd);

// The object behind a live handle, else null (GUI thread only: the object
// may be destroyed by the GUI thread at any time).
MessageWindow* FromHandle(HWND hWnd);

// Synchronous delivery on the GUI thread (a call from another thread blocks
// until the GUI thread has run the handler). Returns 0 for a null, dead or
// unknown handle. Re-entrant: handlers may send and run modal loops.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Queued delivery on the GUI thread, callable from any thread. Messages keep
// their order; one addressed to a window that is gone by delivery time is
// dropped. Returns false only for a null handle.
bool PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Runs fn once no handler of the window is on the stack any more: at once
// when none is (or the handle is gone), else after the outermost one has
// returned, dead window or not (GUI thread only). A window destroyed while
// a nested loop of one of its handlers runs (a file dialog's, say) is
// deleted from here, never from inside that loop.
void WhenHandlersReturned(HWND hWnd, std::function<void()> fn);

// How many event loops run on the GUI thread now, one inside the other (0
// when none does): a modal dialog's loop is one deeper than the loop it was
// opened from.
int LoopLevel();

// Runs fn from the GUI thread's event loop of depth `level` itself, when it
// next turns (between two events, no handler on the stack) after every loop
// opened above it (a dialog's, a message box's, a save's) has ended; at once
// when no loop runs at all. An object that lives in that loop may be deleted
// from here whatever was running when its end was decided.
void WhenLoopsEnded(int level, std::function<void()> fn);

// Per-window timers delivered as WM_TIMER (wParam = id). Setting an id again
// restarts it; killing an unknown timer is harmless; timers die with their
// window. Returns the id, or 0 when the window is not alive.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs);
bool KillTimer(HWND hWnd, UINT_PTR id);

// Number of live windows (tests and leak checks).
std::size_t LiveWindowCount();

} // namespace platform
