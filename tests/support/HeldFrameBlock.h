#pragma once

#include "scanfile/ScanFile.h"
#include "support/HeldGate.h"

#include <QtGlobal>

#include <chrono>
#include <memory>

namespace testsupport {

// Holds a C-scan load up on its worker, as a file system that stopped
// answering would: the load's frames' block is given only once the test
// lets it go (Release). Should nobody let it go within `limit`, the block
// is refused (the load ends short of memory) and GaveUp() says so: a test
// that waited for something else meanwhile has found a wait for the load.
// The block tells when it is freed. The state lives as long as the load
// that holds the allocator.
class HeldFrameBlock
{
public:
    explicit HeldFrameBlock(std::chrono::milliseconds limit = std::chrono::seconds(20))
        : m_gate(std::make_shared<Gate>(qEnvironmentVariable("CI") == QLatin1String("true") ? limit * 2 : limit))
    {
    }
    ~HeldFrameBlock() { Release(); }
    HeldFrameBlock(const HeldFrameBlock&) = delete;
    HeldFrameBlock& operator=(const HeldFrameBlock&) = delete;

    cscan::FrameBlockAllocator Allocator() const
    {
        return [gate = m_gate](std::size_t bytes) -> std::shared_ptr<char> {
            const bool released = gate->Hold([](Marks& marks, bool released) {
                marks.waiting = false;
                if (!released)
                    marks.gaveUp = true;
            });
            if (!released)
                return {};
            return std::shared_ptr<char>(new char[bytes], [gate](char* p) {
                delete[] p;
                gate->Set(&Marks::freed);
            });
        };
    }
    // A load waits for the block now.
    bool Waiting() const { return m_gate->Read(&Marks::waiting); }
    void Release() { m_gate->Release(); }
    // The block given has been freed.
    bool Freed() const { return m_gate->Read(&Marks::freed); }
    bool GaveUp() const { return m_gate->Read(&Marks::gaveUp); }

private:
    struct Marks
    {
        bool waiting = false;
        bool freed = false;
        bool gaveUp = false;
    };
    using Gate = HeldGate<Marks>;
    std::shared_ptr<Gate> m_gate;
};

} // namespace testsupport
