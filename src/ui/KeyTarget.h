#pragma once

// The front-panel keys go to one window at a time, the key target, with the
// two flags that window gives the key hook. Top-level pages and touch
// dialogs take it when activated and give it up when deactivated.

#include "platform/WinTypes.h"

namespace ui {

// Activated: window becomes the key target and its flags go to the hook.
// Deactivated: window stops being the key target, unless another window
// has already taken it.
void UpdateKeyTarget(HWND window, bool active, BOOL keyHookOff, BOOL swallowKeys);

} // namespace ui
