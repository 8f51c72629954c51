#pragma once

// Language texts on the standard buttons of every dialog. After a dialog
// of the program, a page or a message box has been initialised (when it is
// shown), its button-class controls with the ids IDCANCEL, IDYES and IDNO
// get language texts 6, 1 and 2; a dialog with a single button whose id is
// IDCANCEL (a message box with only OK) gets text 5 on it.

#include <QObject>

class QWidget;

// Relabels the buttons of one initialised dialog or page.
void MessageBoxHookProc(QWidget* dialog);

// Installs the filter that runs MessageBoxHookProc as g_hooks.msgBoxHook (once).
void InstallMessageBoxHook();
void RemoveMessageBoxHook();

namespace app {

// The control id of a button: its own id, or for the standard buttons of a
// message box or button box the id the system dialog would give it (a
// message box whose only button is OK has it as IDCANCEL). 0 for none.
int ButtonControlId(const QWidget* button);

class MessageBoxHookFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace app
