#include "common/LeavableRead.h"

#include "platform/TypeAheadFilter.h"

#include <QGuiApplication>

#include <mutex>
#include <utility>

namespace {
// How often the page looks whether the read has ended: the worker posts
// nothing, so that one left behind has nothing of the page's to reach.
constexpr int PollMs = 20;
}

// What the page and the worker share: the worker holds it as long as it runs.
struct LeavableRead::Job
{
    Read read;
    std::atomic<bool> left{false};
    std::mutex mutex;
    bool ended = false;
    FileBytes result;
};

namespace {

void runJob(LeavableRead::Read& read, const std::atomic<bool>& left, FileBytes& out)
{
    try {
        out = read(left);
    } catch (const std::bad_alloc&) {
        out = FileBytes{LoadNoMemory, {}};
    } catch (...) {
        out = FileBytes{LoadUnreadable, {}};
    }
}

} // namespace

LeavableRead::LeavableRead(QObject* parent)
    : QObject(parent)
{
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
}

LeavableRead::~LeavableRead()
{
    Leave();
}

bool LeavableRead::Start(Read read, std::function<void(FileBytes)> done, std::function<void()> left,
                         QWindow* keysFor)
{
    if (m_job)
        return false;
    m_done = std::move(done);
    m_left = std::move(left);
    m_keysFor = keysFor;
    const QPointer<LeavableRead> self(this);
    std::shared_ptr<Job> job;
    const platform::Shortage shortage = platform::RunShortOf([&] {
        job = std::make_shared<Job>();
        job->read = std::move(read);
        // Esc reaches the filter's leave only through the event loop, when
        // this read may have ended or gone: it leaves only the read it was
        // made for.
        m_keys = std::make_unique<platform::KeysWaitForWindow>([self, weak = std::weak_ptr<Job>(job)] {
            if (!self || !self->m_job || self->m_job != weak.lock())
                return;
            const std::function<void()> told = self->m_left;
            self->Leave();
            if (told)
                told();
        });
        m_job = job;
        // Never joined: the worker holds the job as long as it runs.
        launch([job] {
            FileBytes read;
            runJob(job->read, job->left, read);
            // Left behind: what was read goes here, on this thread.
            const std::lock_guard lock(job->mutex);
            if (!job->left)
                job->result = std::move(read);
            job->ended = true;
        }).detach();
    });
    const FileBytes shortOf{shortage == platform::Shortage::Memory ? LoadNoMemory : LoadNoThread, {}};
    if (shortage != platform::Shortage::None && !m_job) {
        // Not even the read's state could be had: it ends here.
        endWait(nullptr);
        const std::function<void(FileBytes)> told = std::exchange(m_done, nullptr);
        m_left = nullptr;
        if (told)
            told(shortOf);
        return true;
    }
    if (shortage != platform::Shortage::None) {
        // No thread: the read has ended before it began.
        const std::lock_guard lock(m_job->mutex);
        m_job->result = shortOf;
        m_job->ended = true;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorSet = true;
    m_poll.start();
    return true;
}

void LeavableRead::Leave()
{
    if (!m_job)
        return;
    m_poll.stop();
    FileBytes dropped;
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->left = true;
        dropped = std::move(m_job->result);
    }
    m_job.reset();
    m_done = nullptr;
    m_left = nullptr;
    endWait(nullptr);
}

void LeavableRead::poll()
{
    if (!m_job)
        return;
    FileBytes result;
    {
        const std::lock_guard lock(m_job->mutex);
        if (!m_job->ended)
            return;
        result = std::move(m_job->result);
    }
    m_poll.stop();
    m_job.reset();
    const std::function<void(FileBytes)> done = std::move(m_done);
    m_done = nullptr;
    m_left = nullptr;
    endWait(m_keysFor);
    // Last: `done` may start the next read, or end this object's owner.
    if (done)
        done(std::move(result));
}

void LeavableRead::endWait(QWindow* taker)
{
    if (std::exchange(m_cursorSet, false) && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
    if (std::unique_ptr<platform::KeysWaitForWindow> keys = std::move(m_keys))
        keys->GoTo(taker);
}
