/*
 * A check box that starts partially checked, whose first toggle gives unchecked.
 */
#include "ui/FitToScreenBox.h"

namespace ui {

FitToScreenBox::FitToScreenBox(QWidget* parent)
    : QCheckBox(parent)
{
    setTristate(true);
    setCheckState(Qt::PartiallyChecked);
}

void FitToScreenBox::nextCheckState()
{
    // Read before setTristate(false), after which checkState() no longer reports the partial
    // state.
    const bool undecided = checkState() == Qt::PartiallyChecked;
    setTristate(false);
    setCheckState(undecided || checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace ui
