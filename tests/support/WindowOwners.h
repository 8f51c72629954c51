#pragma once

#include "ui/WatchWindowOwners.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace testsupport {

// While a dialog is open: every visible window but the test's page (the
// stand-in for the main dialog) has an owner, so ending the page finds the
// dialog through Qt's parent tree.
inline ::testing::AssertionResult OnlyThePageIsWithoutOwner(const QWidget* page)
{
    const std::vector<QWidget*> found = ui::OwnerlessWindows(page);
    if (found.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "windows without an owner:";
    for (const QWidget* w : found)
        failure << " " << ui::DescribeWindow(w).toStdString();
    return failure;
}

} // namespace testsupport
