#include "app/PanelKeyHook.h"

#include "common/Globals.h"
#include "platform/MessageWindow.h"
#include "platform/PanelKeys.h"
#include "platform/Messages.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// One bit per panel key code (1 << code): the hook translated its press and
// awaits its release.
unsigned keysDown = 0;
// Of those, the keys that went down with Shift held.
unsigned keysDownWithShift = 0;
// The key whose release g_keyHook.swallowNextKeyUp eats: the one pressed
// while the hook was off (or Esc while keys passed through). Another key's
// release is the operator's next key: the release looked for may never come
// (the window it was addressed to closed on the press).
int keyUpToSwallow = 0;

bool isFKey(int k) { return k >= 1 && k <= 12; }
bool isArrow(int k) { return k >= KEYPAD_LEFT && k <= KEYPAD_DOWN; }
bool isEnterEscTab(int k) { return k >= KEYPAD_ESC && k <= KEYPAD_TAB; }

// The key goes to the page with the Shift it went down with.
void sendKey(int k, bool shift)
{
    if (!platform::IsWindow(g_windows.keyTargetWnd))
        return;
    std::optional<bool>& inHand = platform::ShiftWithKeyInHand();
    const std::optional<bool> outer = inHand;
    inHand = shift;
    platform::SendMessage(g_windows.keyTargetWnd, WM_KEYPAD_KEY, static_cast<WPARAM>(k), 0);
    inHand = outer;
}

KeyHookResult swallowIf(BOOL flag)
{
    return flag ? KeyHookResult::Swallow : KeyHookResult::Pass;
}

} // namespace

int MapPanelKey(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return key - Qt::Key_F1 + 1;
    switch (key) {
    case Qt::Key_Left: return KEYPAD_LEFT;
    case Qt::Key_Up: return KEYPAD_UP;
    case Qt::Key_Right: return KEYPAD_RIGHT;
    case Qt::Key_Down: return KEYPAD_DOWN;
    case Qt::Key_Escape: return KEYPAD_ESC;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KEYPAD_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return KEYPAD_TAB;
    default: return 0;
    }
}

KeyHookResult PanelKeyHookProc(int code, int key, bool keyUp, bool repeat, bool shift, bool popupOpen)
{
    const int k = MapPanelKey(key);
    const unsigned bit = k ? 1u << k : 0u;
    // A release acts only after a press the hook translated. One whose press
    // went elsewhere (to a box, a file dialog, while keys were locked or the
    // hook off) or was taken before the hook (Esc closing an open menu) does
    // nothing: it is not the operator asking this page for anything.
    const bool pressSeen = keyUp && (keysDown & bit);
    const bool shiftAtPress = (keysDownWithShift & bit) != 0;
    if (keyUp) {
        keysDown &= ~bit;
        keysDownWithShift &= ~bit;
    }
    if (g_keyHook.keyHookOff) {
        // The release of a key pressed while the hook is off is eaten once
        // the hook is on again; one that came while it was still off leaves
        // nothing to eat (else the next key's release, which acts, would go).
        g_keyHook.swallowNextKeyUp = keyUp ? 0 : 1;
        keyUpToSwallow = key;
    } else if (g_keyHook.swallowNextKeyUp && key == keyUpToSwallow && (keyUp || !repeat)) {
        // On a fresh press of that key its old release is not coming.
        g_keyHook.swallowNextKeyUp = 0;
        if (keyUp)
            return KeyHookResult::Swallow;
    }
    if (g_keyHook.hookPassThrough) {
        if (key == Qt::Key_Escape) {
            g_keyHook.swallowNextKeyUp = 1;
            keyUpToSwallow = key;
        }
        return KeyHookResult::Pass;
    }
    if (g_keyHook.keysLocked)
        return KeyHookResult::Pass;
    if (code != HC_ACTION || g_keyHook.keyHookOff)
        return KeyHookResult::Pass;
    if (k == 0)
        return KeyHookResult::Pass;
    if (k == KEYPAD_ESC && popupOpen) {
        // Esc closes the open list or menu and nothing else: Qt gives it to
        // the pop-up, and its release, which comes once the pop-up has gone,
        // asks the page for nothing. The next Esc is the page's again.
        if (!keyUp) {
            keysDown &= ~bit;
            keysDownWithShift &= ~bit;
        }
        return KeyHookResult::Pass;
    }

    if (g_keyHook.messageBoxOpen && !isEnterEscTab(k)) {
        // The box is modal: the F-keys and arrows stay with it (an F-key
        // sent on to the page under it would work that page's buttons).
        return KeyHookResult::Pass;
    }
    if (g_keyHook.messageBoxOpen) {
        // The box takes Esc and Enter; the release after it closes is eaten.
        g_keyHook.keyUpPending = keyUp ? 0 : 1;
        // A release while a box is still open (the key that closed a box
        // over another) belongs to the boxes, not to the page under them.
        if (keyUp)
            return KeyHookResult::Pass;
    } else if (g_keyHook.keyUpPending && isEnterEscTab(k) && keyUp) {
        g_keyHook.keyUpPending = 0;
        return KeyHookResult::Swallow;
    } else if (g_keyHook.keyUpPending && isEnterEscTab(k) && !repeat) {
        // A fresh press while the release of the key that closed the box is
        // still awaited: that release went to the box's window after it had
        // gone (no window manager hands the keyboard back at once) and will
        // never come. This key is the operator's next one and acts.
        g_keyHook.keyUpPending = 0;
    }

    if (!keyUp) {
        // The first press of a key (not its auto-repeat) that no box took.
        if (!repeat && !g_keyHook.messageBoxOpen) {
            keysDown |= bit;
            keysDownWithShift = shift ? keysDownWithShift | bit : keysDownWithShift & ~bit;
        }
        if (isFKey(k))
            return KeyHookResult::Pass;
        if (isArrow(k)) {
            sendKey(k, shift);
            return swallowIf(g_keyHook.swallowKeys);
        }
        return swallowIf(g_keyHook.swallowEnterEsc);
    }
    if (isFKey(k)) {
        if (pressSeen)
            sendKey(k, shiftAtPress);
        return KeyHookResult::Swallow;
    }
    if (isArrow(k))
        return swallowIf(g_keyHook.swallowKeys);
    if (pressSeen)
        sendKey(k, shiftAtPress);
    return swallowIf(g_keyHook.swallowEnterEsc);
}

void ForgetPanelKeysDown()
{
    keysDown = 0;
    keysDownWithShift = 0;
}

void InstallPanelKeyHook()
{
    ForgetPanelKeysDown();
    g_keyHook.keyHookOff = 0;
    g_keyHook.swallowKeys = 0;
    g_windows.keyTargetWnd = 0;
    g_keyHook.swallowEnterEsc = 1;
    if (g_hooks.keyboardHook || !QCoreApplication::instance())
        return;
    g_hooks.keyboardHook = new app::PanelKeyFilter;
    QCoreApplication::instance()->installEventFilter(g_hooks.keyboardHook);
}

void RemovePanelKeyHook()
{
    if (!g_hooks.keyboardHook)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(g_hooks.keyboardHook);
    delete g_hooks.keyboardHook;
    g_hooks.keyboardHook = nullptr;
}

namespace app {

bool PanelKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        || !watched->isWindowType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Qt asks whether a key is a shortcut before it hands the key in,
        // and an open pop-up may take Esc on that question already (a
        // combo box's list closes there).
        m_escAtPopup = key->key() == Qt::Key_Escape && QApplication::activePopupWidget() != nullptr;
        return false;
    }
    const bool popupOpen = QApplication::activePopupWidget() != nullptr;
    // The pop-up closed on the question: the Esc was its own, and the
    // window under it would read it as meant for itself.
    const bool popupTookIt = !popupOpen && type == QEvent::KeyPress && m_escAtPopup && key->key() == Qt::Key_Escape;
    m_escAtPopup = false;
    const bool keyUp = type == QEvent::KeyRelease;
    if (keyUp && key->isAutoRepeat())
        return false;
    const KeyHookResult result = PanelKeyHookProc(HC_ACTION, key->key(), keyUp, key->isAutoRepeat(),
                                                  (key->modifiers() & Qt::ShiftModifier) != 0,
                                                  popupOpen || popupTookIt);
    return popupTookIt || result == KeyHookResult::Swallow;
}

} // namespace app
