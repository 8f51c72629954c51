#pragma once

#include <QtGlobal>

class QFile;

namespace platform {

// How an open of a file the operator named went.
enum class RegularFileOpen {
    Opened,
    NotAFile,   // missing, not allowed, or no regular file (a pipe, a device, a folder, a socket)
    Empty,      // a regular file of no bytes
    TooLarge,   // larger than the largest file of its kind
};

// Opens `file` (by its name) for reading only when the name leads to a
// regular file. A named pipe would hold its reader in open() until a writer
// came, a device may never end (and its open alone may do something), a
// folder or a socket is no file: each is refused at once, as a file that
// cannot be read. The kind is asked of the name first, without opening it,
// and again of the opened descriptor, so a name changed between the two is
// refused too.
// A file of more than `largest` bytes, the most a file of its kind can
// hold, is refused by its size before a byte of it is read, and so is an
// empty one: no reader takes more than its kind can hold. The file is open
// only for Opened.
RegularFileOpen OpenRegularFile(QFile& file, qint64 largest);

} // namespace platform
