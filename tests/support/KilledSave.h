#pragma once

// A save cut short as a lost power or an ended process cuts it: for the
// tests of the atomic save and of the start-up's clean-up of what such a
// save leaves.

#include "platform/AtomicFile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// Every name in a folder, hidden ones too.
QStringList FolderNames(const QString& folder);

// A save of `target` through a temporary file of `kind`, in a child process
// killed with SIGKILL once `written` bytes went to that file: the names the
// target's folder held at that moment (hidden ones too), nothing when the
// save never got so far.
std::optional<QStringList> KillSaveMidWrite(const QString& target, int written,
                                            platform::AtomicFile::TemporaryFile kind);

} // namespace testsupport
