#pragma once

#include "common/FileBytes.h"
#include "platform/Shortage.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {
class KeysWaitForWindow;
}

// The read of a file the operator named, on a thread of its own, which the
// operator can leave. While it runs the keys typed are kept for the window
// named at the start; Esc (a key's or the front panel's) leaves the read:
// the page is the operator's again at once, the keys typed meanwhile are
// dropped, and the read runs on by itself and ends touching nothing but
// its file and what it read, which it frees. A file system that stopped
// answering then costs a blocked thread, not the page or the program;
// nothing waits for that thread, not even the program's end. A read that
// ends gives its bytes to its starter on this thread, and the keys typed
// meanwhile to the window named. The wait cursor shows while it runs.
class LeavableRead : public QObject
{
public:
    // The read itself: touches nothing but its file; `left` is set once it
    // was left behind (it may stop early then).
    using Read = std::function<FileBytes(const std::atomic<bool>& left)>;

    explicit LeavableRead(QObject* parent = nullptr);
    // A read still running is left behind.
    ~LeavableRead() override;
    LeavableRead(const LeavableRead&) = delete;
    LeavableRead& operator=(const LeavableRead&) = delete;

    // Starts `read`. `done` gets its bytes once it has ended (LoadNoThread
    // or LoadNoMemory when its thread could not be made); `left` is told
    // when Esc left it. `keysFor`: the window the keys typed meanwhile go
    // to once the read has ended. False (nothing started) while another
    // read runs.
    bool Start(Read read, std::function<void(FileBytes)> done, std::function<void()> left, QWindow* keysFor);
    bool Running() const { return m_job != nullptr; }
    // Leaves the read behind as Esc does, without telling `left`.
    void Leave();

    // Where the read takes its thread (a test's own to run out of them).
    platform::ThreadLaunch launch = platform::LaunchThread;

private:
    struct Job;
    void poll();
    // The keys kept go to `taker` (null: dropped); the cursor is as before.
    void endWait(QWindow* taker);

    std::shared_ptr<Job> m_job;
    QTimer m_poll;
    std::unique_ptr<platform::KeysWaitForWindow> m_keys;
    std::function<void(FileBytes)> m_done;
    std::function<void()> m_left;
    QPointer<QWindow> m_keysFor;
    bool m_cursorSet = false;
};
