#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace testsupport {

// Names in a folder that lead to no regular file, each ending in
// "." + extension as an operator could type it: a named pipe nobody writes
// to, a folder, a link to a character device (/dev/null: it reads as an
// empty file, so a reader that takes it tells it by the wrong reason, where
// /dev/zero would fill the memory), and a Unix socket.
struct NonRegularName
{
    const char* what;
    QString path;
};
std::vector<NonRegularName> MakeNonRegularNames(const QString& folder, const QString& extension);

// Makes `path` a character device node like /dev/null (1, 3): only root
// may; false otherwise. A test that needs it skips without it.
bool MakeNullDevice(const QString& path);

// Makes `path` a sparse file of `size` bytes, all holes: false when not
// made.
bool MakeSparseFile(const QString& path, qint64 size);

// Frees a reader that hangs on a named pipe in `folder`: once `limit` has
// passed, each pipe there is opened for writing and closed again, over and
// over, so that the reader's open returns and its read ends at once (an
// empty file). A test that needed it has found the hang and fails on what
// was read, rather than hanging the suite. Stops when destroyed.
class PipeHangBreaker
{
public:
    explicit PipeHangBreaker(const QString& folder, std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~PipeHangBreaker();
    PipeHangBreaker(const PipeHangBreaker&) = delete;
    PipeHangBreaker& operator=(const PipeHangBreaker&) = delete;

    // A reader hung on one of the pipes and was let go.
    bool Broke() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace testsupport
