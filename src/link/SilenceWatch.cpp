/*
 * Works out from the times it is given whether a connected instrument has gone quiet. Start arms
 * the watch, requests and arrivals move its time marks, and Tick compares those marks with the
 * limits. Callers share one static watch and one clock, so the times they pass can be compared.
 */
#include "link/SilenceWatch.h"

#include <QElapsedTimer>

#include <algorithm>

namespace lnk {

void SilenceWatch::Start(std::int64_t now)
{
    *this = SilenceWatch{};
    m_running = true;
    m_lastTick = m_listeningSince = m_lastHeard = now;
}

void SilenceWatch::Stop()
{
    *this = SilenceWatch{};
}

void SilenceWatch::FrameRequested(std::int64_t now)
{
    // Requests at 0 and 4000 ms with nothing heard still count from 0; restarting the wait at each
    // request would keep putting the alarm off.
    if (m_frameAwaited)
        return;
    m_frameAwaited = true;
    m_askedAt = now;
}

void SilenceWatch::Stopped()
{
    m_frameAwaited = false;
    m_streamSeen = false;
    m_streamAwaited = false;
}

void SilenceWatch::Heard(std::int64_t now, bool dataFrame)
{
    m_lastHeard = now;
    if (dataFrame) {
        m_frameAwaited = false;
        m_streamSeen = true;
    }
}

void SilenceWatch::AwaitAnswer(std::int64_t now)
{
    m_answerAwaited = true;
    m_answerSince = now;
}

SilenceWatch::Silence SilenceWatch::Tick(std::int64_t now, bool streamPossible)
{
    if (!m_running)
        return Silence::None;
    // Ticks at 1000 and 2500 ms are 1500 apart, so listening restarts at 2500 and missing frames
    // are reported at 7500 at the earliest.
    if (now - m_lastTick > HeldUpMs)
        m_listeningSince = now;
    m_lastTick = now;

    const bool stream = streamPossible && m_streamSeen;
    if (stream && !m_streamAwaited)
        m_streamSince = now;
    m_streamAwaited = stream;

    Silence found = Silence::None;
    if (m_frameAwaited || m_streamAwaited) {
        // From the later of: the last thing heard, the start of listening,
        // and the start of the wait (the earlier one when both wait).
        std::int64_t awaitedSince = m_frameAwaited ? m_askedAt : m_streamSince;
        if (m_frameAwaited && m_streamAwaited)
            awaitedSince = std::min(m_askedAt, m_streamSince);
        const std::int64_t quietSince = std::max({m_lastHeard, m_listeningSince, awaitedSince});
        if (now - quietSince >= FrameSilenceMs)
            found = Silence::Frames;
    }
    // m_lastHeard is left out on purpose: other traffic does not end this wait, only EndAnswerWait
    // or a reset does.
    if (found == Silence::None && m_answerAwaited
        && now - std::max(m_answerSince, m_listeningSince) >= AnswerLimitMs)
        found = Silence::Answer;
    if (found != Silence::None)
        Stop();
    return found;
}

SilenceWatch& LinkSilenceWatch()
{
    static SilenceWatch watch;
    return watch;
}

std::int64_t SilenceClockMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

void AwaitInstrumentAnswer()
{
    LinkSilenceWatch().AwaitAnswer(SilenceClockMs());
}

void EndInstrumentAnswerWait()
{
    LinkSilenceWatch().EndAnswerWait();
}

} // namespace lnk
