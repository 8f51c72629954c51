#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <functional>

class QWidget;

// Message-box types: buttons, icon and modality, combined with |.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TOPMOST = 0x40000;

namespace app {

// The plain message box: modal, owned by the owner's window (none when
// null), with the buttons and icon of the type; on top of every window
// with MB_TOPMOST and for the whole program with MB_SYSTEMMODAL. Returns
// IDOK, IDCANCEL, IDYES, IDNO, ... (Esc of a box with only OK gives IDOK).
int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type);
// The same; `closed` runs once as the box leaves the screen, before the
// events that come after it (keys already meant for the window under it)
// are handled.
int MessageBoxThen(QWidget* owner, const QString& text, const QString& caption, UINT type,
                   const std::function<void()>& closed);

// The window a box belongs over when its caller names none: the modal
// dialog on top (a file dialog, which takes no front-panel keys, leaves no
// key target while it runs), else g_windows.keyTargetWnd's window; null
// when there is neither.
QWidget* DefaultBoxOwner();

} // namespace app

// Every message box of the program: the owner (app::DefaultBoxOwner() when
// null; the modal dialog or box on top when the one given is under it) gets
// a box on top of everything, and while it is open the front-panel Esc and
// Enter work the box instead of the page.
int ShowMessage(QWidget* owner, const QString& text, const QString& caption, UINT type);
