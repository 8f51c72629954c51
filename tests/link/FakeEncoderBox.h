#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <thread>

// A USB-serial encoder box on a pseudo-terminal: answers 'A' with X and Y
// as 24-bit little-endian values and a final 3, zeroes both on 'B'.
// The reader opens slavePath(), a private link to the pseudo-terminal that
// disappears on unplug, as a USB device's node does. Opening /dev/pts/N
// directly would not do: once the box is gone the kernel hands the number
// to the next pseudo-terminal created anywhere (another test's box), and a
// reader that keeps searching would find that one.
class FakeEncoderBox
{
public:
    FakeEncoderBox();
    ~FakeEncoderBox();

    bool ok() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Raw 24-bit counters (a negative value is stored in two's complement).
    void setCounts(std::int32_t x, std::int32_t y);
    std::uint32_t x() const { return m_x.load(); }
    std::uint32_t y() const { return m_y.load(); }
    // The seventh byte of the answer (3 for a real box).
    void setTerminator(unsigned char b) { m_terminator = b; }
    // A silent box reads the requests and answers nothing.
    void setSilent(bool silent) { m_silent = silent; }
    int polls() const { return m_polls.load(); }
    int resets() const { return m_resets.load(); }
    // Removes the device link, then closes the pseudo-terminal: the reader
    // sees the device hang up and cannot open it again.
    void unplug();

private:
    void run();

    int m_master = -1;
    int m_slave = -1;
    QTemporaryDir m_linkDir;
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<std::uint32_t> m_x{0};
    std::atomic<std::uint32_t> m_y{0};
    std::atomic<unsigned char> m_terminator{3};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_polls{0};
    std::atomic<int> m_resets{0};
};
