#include "platform/KeyboardHandover.h"

#include "platform/TypeAheadFilter.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace platform {

namespace {

// The window the X server gives the keys to now: 0 for none (or the root
// window, which takes none); nothing when the program is not on X.
std::optional<xcb_window_t> inputFocus()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply)
        return std::nullopt;
    xcb_window_t focus = reply->focus;
    std::free(reply);
    if (focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return xcb_window_t(0);
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s)) {
        if (s.data->root == focus)
            return xcb_window_t(0);
    }
    return focus;
}

// Whether the window going had the keyboard. The X server knows it first:
// this program hears of a focus change only when it reads its events.
bool hadKeyboard(const QWidget* window)
{
    if (const std::optional<xcb_window_t> focus = inputFocus())
        return *focus == 0 || *focus == window->internalWinId();
    const QWidget* active = QApplication::activeWindow();
    return !active || active == window;
}

// Whether the modal window keeps the keys from `window`: the window is not
// the modal one nor one of its own (a window opened over it), and the modal
// one is modal to the whole program or to a window chain `window` is part
// of.
bool BlockedBy(const QWidget* modal, const QWidget* window)
{
    if (!modal->isVisible())
        return false;
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        if (w == modal)
            return false;
    }
    if (modal->windowModality() != Qt::WindowModal)
        return true;
    for (const QWidget* p = modal->parentWidget(); p; p = p->parentWidget()) {
        if (p->window() == window)
            return true;
    }
    return false;
}

} // namespace

KeyboardHandover::KeyboardHandover(TypeAheadFilter* typeAhead, QObject* parent)
    : QObject(parent)
    , m_typeAhead(typeAhead)
{
}

bool KeyboardHandover::TakesKeyboard(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    return !window->testAttribute(Qt::WA_ShowWithoutActivating)
           && !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

QWidget* KeyboardHandover::Heir(const QWidget* closing) const
{
    // Under a modal dialog that stays, only the dialog and its own windows
    // can take the keyboard.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == closing)
        modal = nullptr;
    auto unblocked = [modal](const QWidget* w) {
        if (!modal)
            return true;
        for (const QWidget* p = w; p; p = p->parentWidget()) {
            if (p->window() == modal)
                return true;
        }
        return false;
    };
    auto fit = [closing, &unblocked](QWidget* w) {
        return w && w != closing && w->isVisible() && TakesKeyboard(w) && unblocked(w);
    };
    // The window last shown or activated: a window shown again while this
    // one was up (a list that comes back as its dialog goes) is the one the
    // operator sees under it.
    for (const QPointer<QWidget>& w : m_recent) {
        if (fit(w))
            return w;
    }
    if (QWidget* before = m_before.value(closing); fit(before))
        return before;
    for (QWidget* p = closing->parentWidget(); p; p = p->window()->parentWidget()) {
        if (fit(p->window()))
            return p->window();
    }
    if (fit(modal))
        return modal;
    return nullptr;
}

QWidget* KeyboardHandover::lastWithKeyboard(const QWidget* except) const
{
    for (const QPointer<QWidget>& w : m_recent) {
        if (w && w != except && w->isVisible())
            return w;
    }
    return QApplication::activeWindow() != except ? QApplication::activeWindow() : nullptr;
}

void KeyboardHandover::bringForward(QWidget* window)
{
    m_recent.removeIf([window](const QPointer<QWidget>& w) { return !w || w == window; });
    m_recent.prepend(window);
}

void KeyboardHandover::handOver(QWidget* closing)
{
    QWidget* heir = Heir(closing);
    if (!heir)
        return;
    // A window with no focus of its own would give it, on activation, to
    // its first list or field, which then takes the keys meant for the
    // window (and a page reads such a focus as the operator's choice).
    if (!heir->focusWidget())
        heir->setFocus(Qt::ActiveWindowFocusReason);
    m_heir = heir;
    m_closedParents.clear();
    for (QWidget* p = closing->parentWidget(); p; p = p->window()->parentWidget())
        m_closedParents.append(p->window());
    // Qt destroys a closed window's X window before it has read that the
    // keyboard went to the heir, and then hands the keyboard on itself:
    // to the modal window on top when the closed one belongs to no window
    // under it (a dialog opened without an owner, under the main dialog).
    // Like Windows, which gives such a dialog the active window as owner,
    // the heir becomes its owner, so Qt leaves the keyboard with the heir.
    QWindow* closingWindow = closing->windowHandle();
    QWindow* heirWindow = heir->windowHandle();
    if (closingWindow && heirWindow && !closingWindow->transientParent()
        && !closingWindow->isAncestorOf(heirWindow, QWindow::IncludeTransients))
        closingWindow->setTransientParent(heirWindow);
    heir->activateWindow();
    if (m_typeAhead)
        m_typeAhead->KeyboardGoesTo(heirWindow);
}

bool KeyboardHandover::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress) {
        // The operator's touch chooses the window now.
        m_heir = nullptr;
        return false;
    }
    if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::Close && type != QEvent::WindowActivate)
        || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;
    if (type == QEvent::Show && window->isModal()) {
        if (!m_modalShownAt.contains(window))
            connect(window, &QObject::destroyed, this, [this, window] { m_modalShownAt.remove(window); });
        m_modalShownAt.insert(window, QThread::currentThread()->loopLevel());
        if (m_typeAhead)
            m_typeAhead->ModalShown();
    } else if (type == QEvent::Hide && m_modalShownAt.contains(window)) {
        // A modal window that leaves from inside its own event loop: what
        // its opener does once that loop has returned comes before the
        // keys typed meanwhile.
        const int outer = m_modalShownAt.value(window);
        // Unless a modal window shown inside those loops is still up: it
        // takes the keys now.
        bool deeperUp = false;
        for (auto it = m_modalShownAt.cbegin(); it != m_modalShownAt.cend() && !deeperUp; ++it)
            deeperUp = it.key() != window && it.value() > outer && it.key()->isVisible();
        if (m_typeAhead && !deeperUp && QThread::currentThread()->loopLevel() > outer)
            m_typeAhead->KeysAfterLoopsEnd(outer);
    }
    if (type == QEvent::WindowActivate) {
        if (!TakesKeyboard(window))
            return false;
        // Qt gives a closed dialog's parent window the keyboard too, after
        // the hand-over (even after the heir has taken it): the heir takes
        // it back, once, and the keys typed meanwhile wait for it.
        if (m_heir && window != m_heir && m_closedParents.contains(window) && m_heir->isVisible()) {
            QPointer<QWidget> heir = m_heir;
            m_heir = nullptr;
            if (m_typeAhead)
                m_typeAhead->KeyboardGoesTo(heir->windowHandle());
            QTimer::singleShot(0, this, [heir] {
                if (heir && heir->isVisible())
                    heir->activateWindow();
            });
            return false;
        }
        // A window under the modal one on top cannot take a key: Qt may
        // still activate it late (a closed dialog's parent, while the next
        // dialog is already up). The modal window takes the keyboard back.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && BlockedBy(modal, window)) {
            QPointer<QWidget> top(modal);
            QTimer::singleShot(0, this, [top] {
                if (top && top->isVisible() && !top->isActiveWindow())
                    top->activateWindow();
            });
            return false;
        }
        bringForward(window);
        return false;
    }
    if (!TakesKeyboard(window)) {
        if (type != QEvent::Close && m_typeAhead)
            m_typeAhead->WindowsChanged();
        return false;
    }
    switch (type) {
    case QEvent::Show:
        // A window that comes takes the keyboard as it should.
        m_heir = nullptr;
        if (QWidget* before = lastWithKeyboard(window)) {
            if (!m_before.contains(window))
                connect(window, &QObject::destroyed, this, [this, window] { m_before.remove(window); });
            m_before.insert(window, before);
        }
        bringForward(window);
        break;
    case QEvent::Close:
        // A modal window hands the keyboard over before it goes from the
        // screen, so that no key typed meanwhile finds no window to take
        // it. Should its close be refused, its heir, blocked under it,
        // hands the keyboard straight back.
        if (window->isModal() && hadKeyboard(window))
            handOver(window);
        break;
    default:   // Hide
        if (hadKeyboard(window))
            handOver(window);
        break;
    }
    if (type != QEvent::Close && m_typeAhead)
        m_typeAhead->WindowsChanged();
    return false;
}

void EnsureKeyboardRouting()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return;
    static QPointer<QApplication> installedOn;
    if (installedOn == app)
        return;
    installedOn = app;
    TypeAheadFilter* typeAhead = nullptr;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        typeAhead = new TypeAheadFilter(app);
        app->installNativeEventFilter(typeAhead);
    }
    app->installEventFilter(new KeyboardHandover(typeAhead, app));
}

} // namespace platform
