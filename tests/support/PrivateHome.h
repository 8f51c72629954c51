#pragma once

#include <QTemporaryDir>

namespace testsupport {

// HOME and the XDG folders (config, data, cache) moved to a temporary folder
// of the process's own for as long as this lives, so that a test or a
// benchmark never reads or writes the real user's settings, files or
// folders. Made in main before anything reads them.
class PrivateHome
{
public:
    // `prefix` names the folder in the temporary folder (prefix-XXXXXX).
    explicit PrivateHome(const char* prefix);

    // The folder was made and the environment points at it.
    bool ok() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
