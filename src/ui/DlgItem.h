#pragma once

// Control ids of the dialog templates built in code. A control keeps its id
// as a property of its widget, so that key handlers, the button relabelling
// and tests can find it in its dialog or page.

#include "platform/WinTypes.h"

class QWidget;

namespace ui {

void SetDlgCtrlID(QWidget* control, int id);
// The control's id, 0 when it has none.
int GetDlgCtrlID(const QWidget* control);
// The first descendant of the dialog with that id, else null.
QWidget* GetDlgItem(const QWidget* dialog, int id);

// The widget behind a live window handle, else null (GUI thread only).
QWidget* WidgetFromHandle(HWND hWnd);

} // namespace ui
