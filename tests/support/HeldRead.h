#pragma once

#include "support/HeldGate.h"

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

// Holds a read of a file up on its worker, as a file system that stopped
// answering would: Holder() gives the wait the test's read calls first,
// which returns once the test lets it go (Release), or, should nobody,
// after `limit`, so that no test hangs. The state lives as long as the
// read that holds the wait.
class HeldRead
{
public:
    explicit HeldRead(std::chrono::milliseconds limit = std::chrono::seconds(60))
        : m_gate(std::make_shared<Gate>(limit))
    {
    }
    ~HeldRead() { Release(); }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    std::function<void()> Holder() const
    {
        return [gate = m_gate] { gate->Hold([](Marks& marks, bool) { marks.returned = true; }); };
    }
    void Release() { m_gate->Release(); }
    // A read waits in the holder now.
    bool Waiting() const { return m_gate->Read(&Marks::waiting); }
    // The holder has returned (on the read's thread).
    bool Returned() const { return m_gate->Read(&Marks::returned); }

private:
    struct Marks
    {
        bool waiting = false;
        bool returned = false;
    };
    using Gate = HeldGate<Marks>;
    std::shared_ptr<Gate> m_gate;
};

} // namespace testsupport
