#pragma once

#include "platform/Event.h"
#include "platform/Shortage.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

// Suggests, once per period, the frame rate to ask of an instrument that
// streams frames (queued mode), so that the share of frames the owner loses
// stays near a target. It only computes: the owner's callback passes the rate
// on. The callback runs on the regulator's worker thread while the lock is
// held, so it must not wait for the owner's GUI thread: post a message (as
// the C-scan page does) or call CClnSocket::SendCommand, which hands the
// command to the GUI thread itself.
//
// Settings and counters are plain members guarded by `lock`; the owner
// writes them holding it (std::lock_guard g(regulator.lock)).
class CRateRegulator
{
public:
    using Callback = std::function<void(void* user, float rate)>;

    static constexpr float MinRate = 2.0f;
    static constexpr float MaxRate = 120.0f;

    struct Decision
    {
        bool suggest = false;
        float rate = 0.0f;
    };

    CRateRegulator();
    ~CRateRegulator();
    CRateRegulator(const CRateRegulator&) = delete;
    CRateRegulator& operator=(const CRateRegulator&) = delete;

    // Stops a running worker, clears the counters and starts from the first
    // period with a rate of 2. What ran out when no worker could be had: the
    // regulator then stays stopped and no rate is suggested.
    platform::Shortage Start(const platform::ThreadStart<void>& start = platform::StartThread<void>);
    // Waits for the worker (and a callback in progress) to end.
    void Stop();
    bool IsRunning() const { return m_worker.valid(); }

    // What a page tells the operator when Start found no worker: text 9324
    // naming what ran out (the frame rate is not matched to the page, so
    // frames may be lost). Empty for None.
    static QString ShortageMessage(platform::Shortage shortage);

    // Counting under the lock.
    void CountProcessed(std::uint64_t n = 1);
    void CountDropped(std::uint64_t n = 1);

    // One period's decision. elapsedMs is the period's measured length; the
    // counts are those since Start. The suggestion always lies in 2 ... 120.
    static Decision Decide(bool firstPeriod, double elapsedMs, std::uint64_t processed, std::uint64_t dropped,
                           float rate, float target, float raiseThreshold, float lowerThreshold);

    std::mutex lock;
    DWORD period = 1000;
    std::uint64_t processed = 0;
    std::uint64_t dropped = 0;
    float targetShare = 0.15f;
    float raiseThreshold = 0.1f;
    float lowerThreshold = 0.2f;
    void* userValue = nullptr;
    Callback callback;

private:
    void WorkerThread();

    std::future<void> m_worker;
    std::unique_ptr<platform::Event> m_stopEvent;
};
