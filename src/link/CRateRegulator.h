#pragma once

#include "platform/Event.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
    // period with a rate of 2.
    void Start();
    // Waits for the worker (and a callback in progress) to end.
    void Stop();
    bool IsRunning() const { return m_worker.joinable(); }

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

    std::thread m_worker;
    std::unique_ptr<platform::Event> m_stopEvent;
};
