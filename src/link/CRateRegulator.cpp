/*
 * Estimates a frame rate once per period from two counters and hands it to the owner's callback.
 * The worker sleeps on the stop event for one period, lets Decide judge the counters and calls
 * back when it suggests a rate. The last suggested rate lives only in the worker, so it starts
 * afresh with each Start. Stop waits for the worker, which takes the lock in every round, so it
 * must be called neither from the callback nor with the lock held.
 */
#include "link/CRateRegulator.h"

#include "common/CLDBReader.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>

// Each period and suggestion with the time it came, on the program's own
// clock (milliseconds of the steady clock), for a look at the regulation.
Q_LOGGING_CATEGORY(lcRate, "kelmora.link.rate", QtWarningMsg)

namespace {

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CRateRegulator::CRateRegulator() = default;

CRateRegulator::~CRateRegulator()
{
    Stop();
}

platform::Shortage CRateRegulator::Start(const platform::ThreadStart<void>& start)
{
    Stop();
    m_stopEvent = std::make_unique<platform::Event>(true);
    {
        std::lock_guard g(lock);
        processed = 0;
        dropped = 0;
        qCDebug(lcRate, "started at %lld ms, period %u ms", nowMs(), unsigned(period));
    }
    // The worker waits on m_stopEvent at once, so the event has to exist before the thread does.
    const platform::Shortage shortage = platform::RunShortOf([&] { m_worker = start([this] { WorkerThread(); }); });
    if (shortage != platform::Shortage::None)
        m_stopEvent.reset();
    return shortage;
}

void CRateRegulator::Stop()
{
    if (m_worker.valid() && m_stopEvent) {
        m_stopEvent->Set();
        m_worker.wait();
    }
    m_worker = {};
    m_stopEvent.reset();
}

QString CRateRegulator::ShortageMessage(platform::Shortage shortage)
{
    constexpr int TextRateNotMatched = 9324;
    const QString reason = platform::ShortageText(shortage);
    return reason.isEmpty() ? QString() : LangText(TextRateNotMatched).arg(reason);
}

void CRateRegulator::CountProcessed(std::uint64_t n)
{
    std::lock_guard g(lock);
    processed += n;
}

void CRateRegulator::CountDropped(std::uint64_t n)
{
    std::lock_guard g(lock);
    dropped += n;
}

CRateRegulator::Decision CRateRegulator::Decide(bool firstPeriod, double elapsedMs, std::uint64_t processedCount,
                                                std::uint64_t droppedCount, float rate, float target,
                                                float raise, float lower)
{
    // Keeps the divisions below finite when a period measures 0 ms.
    elapsedMs = std::max(elapsedMs, 0.001);
    if (firstPeriod) {
        // A period without any frame would suggest 0 and every later change
        // is a fraction of the rate: never leave 2 ... 120.
        const double fps = static_cast<double>(processedCount) * 1000.0 / elapsedMs;
        // With a target of 0.15, 40 frames in 1000 ms suggest 0.15 * 40 + 40 = 46.
        const double r = static_cast<double>(target) * fps + fps;
        return {true, static_cast<float>(std::clamp(r, double(MinRate), double(MaxRate)))};
    }
    const float droppedPerSecond = static_cast<float>(static_cast<double>(droppedCount) * 1000.0 / elapsedMs);
    const float processedPerSecond = static_cast<float>(static_cast<double>(processedCount) * 1000.0 / elapsedMs);
    // The elapsed time cancels out: 30 dropped and 100 processed give 0.3 for any period length.
    // Drops with nothing processed give infinity, which the next branch turns into MinRate.
    const float share = droppedPerSecond / processedPerSecond;   // NaN with neither: no change
    if (share >= lower && rate > MinRate) {
        // At 40 frames/s, a share of 0.3 against a target of 0.15 gives 40 - 0.15 * 40 = 34.
        float r = rate - (share - target) * rate;
        if (!(r > MinRate))
            r = MinRate;
        return {true, std::min(r, MaxRate)};
    }
    if (share <= raise && rate < MaxRate) {
        // At 40 frames/s, a share of 0.05 gives 40 + 0.1 * 40 = 44. A share between the two
        // thresholds reaches neither branch, so the rate rests there.
        float r = rate + (target - share) * rate;
        if (!(r < MaxRate))
            r = MaxRate;
        return {true, std::max(r, MinRate)};
    }
    return {false, rate};
}

void CRateRegulator::WorkerThread()
{
    using Clock = std::chrono::steady_clock;
    auto periodStart = Clock::now();
    float rate = MinRate;
    bool first = true;
    for (;;) {
        DWORD wait;
        {
            std::lock_guard g(lock);
            // Copied so that the wait runs without the lock and the owner can go on counting.
            wait = period;
        }
        if (m_stopEvent->Wait(wait))
            return;
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - periodStart).count();
        {
            std::lock_guard g(lock);
            const Decision d = Decide(first, elapsed, processed, dropped, rate, targetShare, raiseThreshold,
                                      lowerThreshold);
            first = false;
            if (d.suggest) {
                rate = d.rate;
                qCDebug(lcRate, "suggested %.2f frames/s at %lld ms, %.0f ms into its period", double(rate), nowMs(),
                        elapsed);
                // The mutex is not recursive, so the callback must not call CountProcessed or
                // CountDropped.
                if (callback)
                    callback(userValue, rate);
            }
        }
        // Taken after the callback, so that its running time is not counted into the next period.
        periodStart = Clock::now();
    }
}
