#pragma once

#include <cstdint>

namespace lnk {

// Notices an instrument that has gone quiet while its connections stay
// open (hung, stopped, a cable pulled where nothing closes the socket):
// - a frame is awaited (direct mode: a frame was asked for; queued mode: the
//   stream had started and a page takes it) and nothing at all has come
//   from the instrument for FrameSilenceMs;
// - a page waits for the instrument's answer (the restart on its way out)
//   and it has not come within AnswerLimitMs.
// Times are milliseconds of one monotonic clock, given by the caller; the
// link ticks the watch every TickMs. Only time the program was listening
// counts: a tick that comes more than HeldUpMs after the one before (the
// program was held up, and what arrived meanwhile may still be unread)
// starts every count again.
class SilenceWatch
{
public:
    static constexpr std::int64_t FrameSilenceMs = 5000;
    static constexpr std::int64_t AnswerLimitMs = 10000;
    static constexpr std::int64_t TickMs = 250;
    static constexpr std::int64_t HeldUpMs = 1000;

    enum class Silence { None, Frames, Answer };

    // The link is up: nothing awaited yet.
    void Start(std::int64_t now);
    // The link is down: nothing is watched until the next Start.
    void Stop();
    bool Running() const { return m_running; }

    // A frame was asked for (counted from the first request not answered).
    void FrameRequested(std::int64_t now);
    // The instrument was stopped or restarted: no frame asked for before is
    // still due, and a stream has to start again before it is awaited.
    void Stopped();
    // Something came from the instrument; a data frame answers the request
    // and shows that the stream runs.
    void Heard(std::int64_t now, bool dataFrame);
    // A page waits for the instrument's answer from now on (again from now
    // when it waits for a second one), until EndAnswerWait.
    void AwaitAnswer(std::int64_t now);
    void EndAnswerWait() { m_answerAwaited = false; }

    bool FrameAwaited() const { return m_frameAwaited; }
    bool AnswerAwaited() const { return m_answerAwaited; }

    // streamPossible: queued mode with the acquisition running and a page
    // that takes the frames. The silence found is returned once; the watch
    // then stops (the link is to be dropped).
    Silence Tick(std::int64_t now, bool streamPossible);

private:
    bool m_running = false;
    std::int64_t m_lastTick = 0;
    std::int64_t m_listeningSince = 0;
    std::int64_t m_lastHeard = 0;
    bool m_frameAwaited = false;
    std::int64_t m_askedAt = 0;
    bool m_streamSeen = false;
    bool m_streamAwaited = false;
    std::int64_t m_streamSince = 0;
    bool m_answerAwaited = false;
    std::int64_t m_answerSince = 0;
};

// The watch of the one link to the instrument, fed by the command sender
// and the receive router and ticked by the main dialog's connection.
SilenceWatch& LinkSilenceWatch();
// The clock of that watch.
std::int64_t SilenceClockMs();
// A page on its way out waits for the instrument's answer to its restart
// (again from now for a further answer), and says when the wait is over.
void AwaitInstrumentAnswer();
void EndInstrumentAnswerWait();

} // namespace lnk
