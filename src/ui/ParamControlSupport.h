#pragma once

// What the parameter control takes from the shell: its button icons and the
// number pad run over the dimmed page.

#include <QIcon>
#include <QString>

class QWidget;

namespace setup {

// The increase (up) or decrease arrow of the control's buttons.
QIcon ParamArrowIcon(bool up);
// The front-panel key icon of a control slot 0..9.
QIcon ParamSlotIcon(int slot);

// Runs the number pad modally over the dimmed page of owner, starting at
// value with the title and decimals; true with the typed value on APPLY.
bool RunParamNumberPad(QWidget* owner, double& value, const QString& title, int decimals);

} // namespace setup
