#include "platform/TypeAheadFilter.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Marks a key this filter handed out (in the key event's unused child
// field), so that it is known when it comes back.
constexpr xcb_window_t HandedOutMark = 0x4B4C4D41;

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

// The window a key read now reaches: Qt gives it to the window that has the
// keyboard, or, while none has, to the key's own window. Null when that
// window cannot take it.
QWindow* takerFor(xcb_window_t source)
{
    QWindow* own = windowOf(source);
    if (!own)
        return nullptr;   // not a window of the program: Qt drops the key
    QWindow* focus = QGuiApplication::focusWindow();
    QWindow* taker = focus ? focus : own;
    return TypeAheadFilter::TakesKeys(taker) ? taker : nullptr;
}

// The window a pop-up that has closed belongs to (its box's window), when
// the key was addressed to such a pop-up; null otherwise. The key that
// closed a list (Esc) comes with its release, which X still addresses to
// the list.
QWindow* ownerOfClosedPopup(xcb_window_t source)
{
    const QWindow* own = windowOf(source);
    if (!own || own->type() != Qt::Popup || own->isVisible())
        return nullptr;
    for (QWindow* w = own->transientParent(); w; w = w->transientParent()) {
        if (w->isVisible())
            return TypeAheadFilter::TakesKeys(w) ? w : nullptr;
    }
    return nullptr;
}

TypeAheadFilter* g_instance = nullptr;

constexpr xcb_keysym_t EscapeKeysym = 0xff1b;

// The keycodes that give the keysym on the server's keyboard now.
std::vector<std::uint8_t> keycodesOf(xcb_connection_t* c, xcb_keysym_t sym)
{
    std::vector<std::uint8_t> codes;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)),
        nullptr);
    if (!reply)
        return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    for (int i = 0; per > 0 && i < total; ++i) {
        if (syms[i] == sym)
            codes.push_back(static_cast<std::uint8_t>(first + i / per));
    }
    std::free(reply);
    return codes;
}

} // namespace

TypeAheadFilter::TypeAheadFilter(QObject* parent)
    : QObject(parent)
{
    if (!g_instance)
        g_instance = this;
}

TypeAheadFilter::~TypeAheadFilter()
{
    if (g_instance == this)
        g_instance = nullptr;
}

TypeAheadFilter* TypeAheadFilter::Instance()
{
    return g_instance;
}

int TypeAheadFilter::Hold(std::function<void()> leave)
{
    if (m_holds++ == 0)
        m_holdBase = QGuiApplication::modalWindow();
    const int hold = ++m_nextHold;
    if (leave)
        m_leaves.emplace(hold, std::move(leave));
    if (m_escape.empty()) {
        if (xcb_connection_t* c = connection())
            m_escape = keycodesOf(c, EscapeKeysym);
    }
    return hold;
}

void TypeAheadFilter::EndHold(int hold, QWindow* taker)
{
    m_leaves.erase(hold);
    if (m_holds > 0)
        --m_holds;
    if (taker) {
        KeyboardGoesTo(taker);
        return;
    }
    // The window did not come: what was typed for it goes nowhere else.
    if (m_holds == 0)
        m_queue.DropKeys();
    handOutLater();
}

bool TypeAheadFilter::holding() const
{
    if (m_holds == 0)
        return false;
    const QWindow* modal = QGuiApplication::modalWindow();
    return !(modal && modal->isVisible() && modal != m_holdBase);
}

bool TypeAheadFilter::escapeTyped(const void* event)
{
    const auto* key = static_cast<const xcb_key_press_event_t*>(event);
    return std::find(m_escape.begin(), m_escape.end(), key->detail) != m_escape.end();
}

void TypeAheadFilter::KeysAfterLoopsEnd(int depth)
{
    m_afterLoopsEnd = m_afterLoopsEnd < 0 ? depth : std::min(m_afterLoopsEnd, depth);
}

bool TypeAheadFilter::heldBack() const
{
    if (m_afterLoopsEnd >= 0 && QThread::currentThread()->loopLevel() > m_afterLoopsEnd)
        return true;
    // A modal window that opens meanwhile (a message about the file) is
    // answered by the keys as ever: the window held for waits for it.
    return holding();
}

void TypeAheadFilter::ModalShown()
{
    // The code after the ended loop has run on to its next dialog.
    m_afterLoopsEnd = -1;
    handOutLater();
}

KeysWaitForWindow::KeysWaitForWindow(std::function<void()> leave)
    : m_filter(TypeAheadFilter::Instance())
{
    if (m_filter)
        m_hold = m_filter->Hold(std::move(leave));
}

KeysWaitForWindow::~KeysWaitForWindow()
{
    GoTo(nullptr);
}

void KeysWaitForWindow::GoTo(QWindow* window)
{
    if (!m_filter)
        return;
    TypeAheadFilter* filter = m_filter;
    m_filter = nullptr;
    filter->EndHold(m_hold, window);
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
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Qt ignores these too: the pointer's window, not the focus.
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
            return false;
        // Qt makes the window the one with the keyboard once this event
        // is read: until then no key is judged on the way, and the keys
        // kept may have their taker.
        m_focusMoved = true;
        handOutLater();
        return false;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        return onTouch(event);
    case XCB_CLIENT_MESSAGE: {
        const auto* note = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m_marker == 0 || note->window != m_marker)
            return false;
        if (note->data.data32[0] == FenceNote) {
            // Every key typed before the making was given up has been read.
            m_leaving = false;
            return true;
        }
        // Behind the keys handed out: they are in, and Qt hands them to
        // their window before the event loop comes to the next ones.
        m_queue.Delivered();
        handOutLater();
        return true;
    }
    default:
        return false;
    }
}

bool TypeAheadFilter::onTouch(void* message)
{
    auto* touch = static_cast<xcb_button_press_event_t*>(message);
    if ((touch->response_type & 0x80) && touch->child == HandedOutMark) {
        touch->child = XCB_NONE;
        return false;   // handed out by this filter, in its turn
    }
    if ((touch->response_type & ~0x80) == XCB_BUTTON_PRESS) {
        // The operator chooses the window now.
        m_comingTaker = nullptr;
        m_afterLoopsEnd = -1;
    }
    if (!m_queue.Holding() && !m_queue.OnTheirWay())
        return false;
    // Keys typed before it go first.
    TypeAheadQueue::Key kept;
    std::memcpy(kept.raw.data(), touch, sizeof(xcb_button_press_event_t));
    kept.pointer = true;
    kept.up = (touch->response_type & ~0x80) == XCB_BUTTON_RELEASE;
    m_queue.KeepTouch(kept);
    handOutLater();
    return true;
}

bool TypeAheadFilter::onKey(void* message)
{
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    if ((key->response_type & 0x80) && key->child == HandedOutMark) {
        key->child = XCB_NONE;
        return false;   // handed out by this filter: Qt reads it as any key
    }
    if (m_leaving)
        return true;   // typed while the window was being made: for no other window
    if (holding() && escapeTyped(key)) {
        // Esc while a window is being made gives the making up; neither the
        // key nor its release waits for a window. Keys typed before the
        // making has ended (more Esc, say) are dropped too: they were typed
        // during it, and are not the page's below.
        if ((key->response_type & ~0x80) == XCB_KEY_PRESS && !m_leaves.empty()) {
            std::vector<std::function<void()>> leaves;
            for (const auto& [hold, leave] : m_leaves)
                leaves.push_back(leave);
            m_leaving = true;
            QMetaObject::invokeMethod(this, [this, leaves] {
                for (const auto& leave : leaves)
                    leave();
                sendFence();
            }, Qt::QueuedConnection);
        }
        return true;
    }
    TypeAheadQueue::Key typed;
    static_assert(sizeof(xcb_key_press_event_t) <= sizeof(typed.raw));
    std::memcpy(typed.raw.data(), key, sizeof(xcb_key_press_event_t));
    typed.up = (key->response_type & ~0x80) == XCB_KEY_RELEASE;
    typed.code = key->detail;
    typed.time = key->time;
    // Keys read together are all addressed to the window that had the
    // keyboard when they were read, though the one before may end that
    // window (F1 in a dialog that gives way to the next one): only the
    // first goes on at once; the others wait until it has reached the
    // program.
    const QWindow* to = m_focusMoved || heldBack() ? nullptr : takerFor(key->event);
    const bool taker = to && !waitsForAnother(to);
    if (!m_queue.OnTypedKey(typed, taker)) {
        // Qt hands it to its window before the event loop runs this.
        QMetaObject::invokeMethod(this, [this] {
            m_queue.Delivered();
            handOut();
        }, Qt::QueuedConnection);
        return false;
    }
    handOutLater();
    return true;
}

void TypeAheadFilter::KeyboardGoesTo(QWindow* window)
{
    m_comingTaker = window;
    handOutLater();
}

bool TypeAheadFilter::waitsForAnother(const QWindow* taker)
{
    if (m_comingTaker && (m_comingTaker == taker || !TakesKeys(m_comingTaker)))
        m_comingTaker = nullptr;   // it has come, or cannot come any more
    return m_comingTaker != nullptr;
}

void TypeAheadFilter::WindowsChanged()
{
    if (m_queue.Holding())
        handOutLater();
}

void TypeAheadFilter::handOutLater()
{
    if (m_handOutPosted)
        return;
    m_handOutPosted = true;
    QMetaObject::invokeMethod(this, [this] {
        m_handOutPosted = false;
        handOut();
    }, Qt::QueuedConnection);
}

void TypeAheadFilter::handOut()
{
    // Run by the event loop, where the window system's events read so far
    // have reached their windows: Qt's keyboard is the X server's as far as
    // the program knows.
    m_focusMoved = false;
    if (m_afterLoopsEnd >= 0 && QThread::currentThread()->loopLevel() <= m_afterLoopsEnd)
        m_afterLoopsEnd = -1;
    const TypeAheadQueue::Key* next = m_queue.Next();
    if (!next || m_queue.OnTheirWay())
        return;
    if (heldBack()) {
        if (m_afterLoopsEnd >= 0)
            waitForLoopsToEnd();
        return;
    }
    xcb_connection_t* c = connection();
    if (next->pointer) {
        // A touch goes to its own window, if it is still there.
        const xcb_window_t own = reinterpret_cast<const xcb_button_press_event_t*>(next->raw.data())->event;
        const bool there = c && windowOf(own);
        for (TypeAheadQueue::Key k : m_queue.TakeNext()) {
            if (!there)
                continue;
            auto* touch = reinterpret_cast<xcb_button_press_event_t*>(k.raw.data());
            touch->response_type &= ~0x80;
            touch->child = HandedOutMark;
            const uint32_t mask = k.up ? XCB_EVENT_MASK_BUTTON_RELEASE : XCB_EVENT_MASK_BUTTON_PRESS;
            xcb_send_event(c, 0, own, mask, reinterpret_cast<const char*>(k.raw.data()));
        }
        if (!there) {
            m_queue.Delivered();
            handOutLater();
            return;
        }
        sendMarker(c);
        return;
    }
    const QWindow* taker = c ? takerFor(reinterpret_cast<const xcb_key_press_event_t*>(next->raw.data())->event)
                             : nullptr;
    if (!taker) {
        // The key's own window is gone: the keyboard's window, if any;
        // a closed pop-up's, the window it belongs to. A key addressed to
        // a window while a pop-up over it was open, once the pop-up has
        // closed (Qt may still name the closed pop-up as the keyboard's
        // window), is its own window's.
        const xcb_window_t source = reinterpret_cast<const xcb_key_press_event_t*>(next->raw.data())->event;
        QWindow* focus = QGuiApplication::focusWindow();
        taker = c && TakesKeys(focus) ? focus : nullptr;
        if (!taker && c)
            taker = ownerOfClosedPopup(source);
        if (!taker && c) {
            QWindow* own = windowOf(source);
            taker = TakesKeys(own) ? own : nullptr;
        }
    }
    if (!taker) {
        askForTaker();
        return;
    }
    if (waitsForAnother(taker))
        return;   // its focus-in comes
    const xcb_window_t to = taker->winId();
    for (TypeAheadQueue::Key k : m_queue.TakeNext()) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(k.raw.data());
        key->response_type &= ~0x80;
        key->event = to;
        key->child = HandedOutMark;
        const uint32_t mask = k.up ? XCB_EVENT_MASK_KEY_RELEASE : XCB_EVENT_MASK_KEY_PRESS;
        xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(k.raw.data()));
    }
    sendMarker(c);
    m_takerAsked = false;
}

void TypeAheadFilter::waitForLoopsToEnd()
{
    // Asked again from the loop that runs next: the ending loop returns
    // after this turn, and the outer one takes the call. (A dialog hidden
    // for a moment inside its loop is asked again a little later, not in a
    // spin.)
    if (m_loopWaitPosted)
        return;
    m_loopWaitPosted = true;
    QTimer::singleShot(5, this, [this] {
        m_loopWaitPosted = false;
        handOut();
    });
}

void TypeAheadFilter::sendMarker(xcb_connection_t* c, std::uint32_t what)
{
    if (m_marker == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_marker = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_marker, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    // The note comes back to this program after what was handed out.
    xcb_client_message_event_t note{};
    note.response_type = XCB_CLIENT_MESSAGE;
    note.format = 32;
    note.window = m_marker;
    note.type = XCB_ATOM_NONE;
    note.data.data32[0] = what;
    xcb_send_event(c, 0, m_marker, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
    xcb_flush(c);
    if (what == HandedOutNote)
        m_takerAsked = false;
}

void TypeAheadFilter::sendFence()
{
    xcb_connection_t* c = connection();
    if (!c) {
        m_leaving = false;
        return;
    }
    // The note comes back after every key the server had by now.
    sendMarker(c, FenceNote);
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
