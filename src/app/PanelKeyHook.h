#pragma once

// The front-panel keys. The panel's keys arrive as the keyboard's F1-F12,
// arrows, Esc, Enter and Tab; an application event filter (the keyboard
// hook) turns them into WM_KEYPAD_KEY codes for g_windows.keyTargetWnd and decides,
// by the routing flags of Globals.h, whether the key itself still reaches
// the focus window.

#include "platform/WinTypes.h"

#include <QObject>

// Hook codes: only HC_ACTION is translated.
constexpr int HC_ACTION = 0;
constexpr int HC_NOREMOVE = 3;

// F1..F12 give 1..12, Left, Up, Right, Down 13..16, Esc 17, Enter 18, Tab
// 19, any other key 0. The key is a Qt::Key value.
int MapPanelKey(int key);

enum class KeyHookResult { Pass, Swallow };

// One key event through the hook's rules: sends WM_KEYPAD_KEY to
// g_windows.keyTargetWnd where the rules say so and tells whether the key goes on
// to the focus window (Pass) or is eaten (Swallow). repeat: a key-down of a
// key held down (auto-repeat). shift: Shift was down with this key event;
// a page handed the key reads, by platform::ShiftHeldWithKey(), whether
// Shift was down when the key went down. popupOpen: a pop-up (a drop-down
// list, a menu, a completer's list) is open; Esc then belongs to it.
KeyHookResult PanelKeyHookProc(int code, int key, bool keyUp, bool repeat = false, bool shift = false,
                               bool popupOpen = false);

// Forgets the keys whose press the hook translated (their releases then do
// nothing); InstallPanelKeyHook starts so.
void ForgetPanelKeysDown();

// Clears g_keyHook.keyHookOff, g_keyHook.swallowKeys and g_windows.keyTargetWnd, sets
// g_keyHook.swallowEnterEsc and installs the filter as g_hooks.keyboardHook (once).
void InstallPanelKeyHook();
void RemovePanelKeyHook();

namespace app {

// The keyboard hook as an application event filter. It looks at key events
// where they enter the program, at their window, so every press and
// release is seen exactly once; X11 auto-repeat releases are not keys the
// panel sends and go by untouched. Esc is a pop-up's when Qt has one open
// (QApplication::activePopupWidget()) as the key comes in, or had one when
// it asked whether the key is a shortcut.
class PanelKeyFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Qt asked whether Esc is a shortcut while a pop-up was open.
    bool m_escAtPopup = false;
};

} // namespace app
