#include "platform/TypeAheadFilter.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

#include <cstring>

namespace platform {

namespace {

// Marks a key this filter sent on (in the key event's unused child field),
// so that it is known when it comes back.
constexpr xcb_window_t SentOnMark = 0x4B4C4D41;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

QWindow* windowOf(xcb_window_t id)
{
    if (id == XCB_NONE)
        return nullptr;
    const auto windows = QGuiApplication::allWindows();
    for (QWindow* w : windows) {
        // handle() first: winId() would create the native window.
        if (w->handle() && w->winId() == id)
            return w;
    }
    return nullptr;
}

} // namespace

TypeAheadFilter::TypeAheadFilter(QObject* parent)
    : QObject(parent)
{
}

bool TypeAheadFilter::TakesKeys(const QWindow* window)
{
    if (!window)
        return false;
    const QWindow* top = window;
    while (top->parent())
        top = top->parent();
    if (!top->isVisible())
        return false;
    const Qt::WindowType type = top->type();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return true;   // never blocked
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || modal == top || modal->isAncestorOf(top, QWindow::IncludeTransients))
        return true;
    if (modal->modality() == Qt::ApplicationModal || top->modality() == Qt::ApplicationModal)
        return false;
    // A window-modal dialog blocks only the windows it belongs to.
    return !top->isAncestorOf(modal, QWindow::IncludeTransients);
}

bool TypeAheadFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        return onKey(event);
    case XCB_FOCUS_IN: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Qt ignores these too: the pointer's window, not the focus.
        if (focus->detail != XCB_NOTIFY_DETAIL_POINTER)
            onFocusIn(focus->event);
        return false;
    }
    default:
        return false;
    }
}

bool TypeAheadFilter::onKey(void* message)
{
    // Keys read together (typed faster than the program reads them) are all
    // addressed to the window that had the keyboard when they were read; the
    // one before may end that window (F1 in a dialog that gives way to the
    // next). So what was read before this key is handed on first, and only
    // then is it judged whether this key's window can take it: if not, it
    // waits for the next window, as on Windows, where a key goes to whatever
    // has the keyboard when it is taken. Order is kept: what comes before
    // the key (keys, touches) reaches the program before it.
    QWindowSystemInterface::flushWindowSystemEvents();
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    const bool returned = (key->response_type & 0x80) && key->child == SentOnMark;
    if (returned)
        key->child = XCB_NONE;
    const bool takes = TakesKeys(windowOf(key->event));
    TypeAheadQueue::RawKey raw{};
    static_assert(sizeof(xcb_key_press_event_t) <= sizeof(raw));
    std::memcpy(raw.data(), key, sizeof(xcb_key_press_event_t));
    const auto now = TypeAheadQueue::Clock::now();
    if (returned) {
        const bool kept = m_queue.OnReturnedKey(raw, takes, now);
        if (m_queue.InFlight() == 0 && m_queue.Holding())
            WindowsChanged();
        if (kept)
            askForTaker();
        return kept;
    }
    // A key going up whose window has gone (the key going down ended it:
    // Esc or Enter in a dialog) is nobody's: it is kept only behind keys
    // kept back, to stay in order, and never makes a window take the
    // keyboard.
    const bool goingUp = (key->response_type & ~0x80) == XCB_KEY_RELEASE;
    if (goingUp && !takes && !m_queue.Holding() && m_queue.InFlight() == 0)
        return false;
    if (!m_queue.OnTypedKey(raw, takes, now))
        return false;
    if (takes) {
        // Its window has the keyboard: the keys kept back go there now.
        m_focus = key->event;
        release();
    } else if (TakesKeys(windowOf(m_focus))) {
        // Sent to a window under the dialog that has the keyboard already
        // (no focus-in will come): the dialog takes it, as X would give it.
        release();
    } else {
        askForTaker();
    }
    return true;
}

void TypeAheadFilter::onFocusIn(std::uint32_t window)
{
    m_focus = window;
    if (m_queue.Holding())
        release();
}

void TypeAheadFilter::WindowsChanged()
{
    if (!m_queue.Holding() || m_releaseQueued)
        return;
    m_releaseQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_releaseQueued = false;
        release();
    }, Qt::QueuedConnection);
}

void TypeAheadFilter::release()
{
    if (!m_queue.Holding())
        return;
    xcb_connection_t* c = connection();
    if (!c || !TakesKeys(windowOf(m_focus))) {
        askForTaker();
        return;
    }
    const std::vector<TypeAheadQueue::RawKey> keys = m_queue.TakeForSending(TypeAheadQueue::Clock::now());
    for (TypeAheadQueue::RawKey raw : keys) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(raw.data());
        key->response_type &= ~0x80;
        key->event = m_focus;
        key->child = SentOnMark;
        const uint32_t mask =
            key->response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        xcb_send_event(c, 0, m_focus, mask, reinterpret_cast<const char*>(raw.data()));
    }
    if (!keys.empty()) {
        m_takerAsked = false;
        xcb_flush(c);
    }
}

void TypeAheadFilter::askForTaker()
{
    // The modal window on top takes the keyboard when it is shown; should
    // nothing have the keyboard meanwhile, it is asked for it once.
    if (m_takerAsked)
        return;
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !modal->isVisible())
        return;
    m_takerAsked = true;
    QPointer<QWindow> target(modal);
    QMetaObject::invokeMethod(this, [target] {
        if (target && target->isVisible())
            target->requestActivate();
    }, Qt::QueuedConnection);
}

} // namespace platform
