/*
 * Gives each window object its handle and routes the messages that arrive for it. Construction
 * attaches the object to the kernel and destruction detaches it; in between, the kernel calls
 * WindowProc, which tries the message table, then the command table or OnTimer, and last
 * DefWindowProc. The free functions pass their arguments to the one kernel, so callers need only a
 * handle.
 */
#include "platform/MessageWindow.h"

#include "platform/KeyboardHandover.h"
#include "platform/MessageKernel.h"

namespace platform {

MessageWindow::MessageWindow()
    : m_hWnd(MessageKernel::instance().attach(this))
{
    // The keyboard's rules for windows that come and go hold from the
    // program's first window on.
    EnsureKeyboardRouting();
}

// The derived parts are already gone here, so detaching calls neither OnDestroy nor PostNcDestroy;
// only DestroyWindow leads to them.
MessageWindow::~MessageWindow()
{
    MessageKernel::instance().detach(this);
}

void MessageWindow::DestroyWindow()
{
    MessageKernel::instance().destroy(this);
}

void MessageWindow::OnMessage(UINT message, Handler handler)
{
    m_handlers[message] = std::move(handler);
}

// Ids are matched against the low word of wParam, so only values up to 65535 can be reached.
void MessageWindow::OnCommand(UINT id, std::function<void(WORD)> handler)
{
    m_commands[id] = std::move(handler);
}

LRESULT MessageWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // An entry here wins over the command table and OnTimer. A handler must not replace its own
    // entry while it runs, as that would destroy the function being executed.
    if (auto it = m_handlers.find(message); it != m_handlers.end())
        return it->second(wParam, lParam);
    if (message == WM_COMMAND) {
        // With wParam 0x000103E9 the control id is 0x03E9 (1001) and the code passed on is 1.
        if (auto it = m_commands.find(LOWORD(wParam)); it != m_commands.end()) {
            it->second(HIWORD(wParam));
            return 0;
        }
    } else if (message == WM_TIMER) {
        OnTimer(wParam);
        return 0;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT MessageWindow::DefWindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

bool IsWindow(HWND hWnd) { return MessageKernel::instance().isWindow(hWnd); }

MessageWindow* FromHandle(HWND hWnd) { return MessageKernel::instance().lookup(hWnd); }

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MessageKernel::instance().send(hWnd, message, wParam, lParam);
}

bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MessageKernel::instance().post(hWnd, message, wParam, lParam);
}

void WhenHandlersReturned(HWND hWnd, std::function<void()> fn)
{
    MessageKernel::instance().whenHandlersReturned(hWnd, std::move(fn));
}

int LoopLevel()
{
    return MessageKernel::instance().loopLevel();
}

void WhenLoopsEnded(int level, std::function<void()> fn)
{
    MessageKernel::instance().whenLoopsEnded(level, std::move(fn));
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs)
{
    return MessageKernel::instance().setTimer(hWnd, id, elapseMs);
}

bool KillTimer(HWND hWnd, UINT_PTR id) { return MessageKernel::instance().killTimer(hWnd, id); }

std::size_t LiveWindowCount() { return MessageKernel::instance().liveCount(); }

} // namespace platform
