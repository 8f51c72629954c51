#pragma once

#include "support/TestSupport.h"
#include "ui/CFileDialogEx.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace testsupport {

// F12 where the keys go: the save dialog's name field, once it has the focus
// (a busy X server tells the dialog late that it is active). A dialog whose
// name never takes the focus is cancelled as a failure, not waited in.
inline void ConfirmSaveDialog(CFileDialogEx& save)
{
    if (!pressWhenFocused(save.FileNameEdit(), Qt::Key_F12)) {
        ADD_FAILURE() << "the save dialog's name never took the focus";
        save.OnCancel();
    }
}

} // namespace testsupport
