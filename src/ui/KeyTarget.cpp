/*
 * Records the active window and its flags in shared globals; giving up the target leaves the
 * hook's flags as they were.
 */
#include "ui/KeyTarget.h"

#include "common/Globals.h"

namespace ui {

void UpdateKeyTarget(HWND window, bool active, BOOL keyHookOff, BOOL swallowKeys)
{
    if (active) {
        g_windows.keyTargetWnd = window;
        g_keyHook.keyHookOff = keyHookOff;
        g_keyHook.swallowKeys = swallowKeys;
    } else if (g_windows.keyTargetWnd == window) {
        g_windows.keyTargetWnd = 0;
    }
}

} // namespace ui
