#pragma once

class QFile;

namespace platform {

// Opens `file` (by its name) for reading only when the name leads to a
// regular file. A named pipe would hold its reader in open() until a writer
// came, a device may never end, a folder or a socket is no file: each is
// refused at once, as a file that cannot be read. The kind is asked of the
// opened descriptor, so a name changed under the check is refused too.
// False when not opened.
bool OpenRegularFile(QFile& file);

} // namespace platform
