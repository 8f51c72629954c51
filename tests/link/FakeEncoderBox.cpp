/*
 * Plays a serial device on a pseudo-terminal: the constructor publishes the slave end under a link
 * and starts a thread that serves one-byte requests on the master end. The test's thread and the
 * serving thread share counters and switches through atomics. Both unplug() and the destructor
 * join the thread before closing the descriptor it polls.
 */
#include "FakeEncoderBox.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

FakeEncoderBox::FakeEncoderBox()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios t {};
    tcgetattr(m_slave, &t);
    // Without raw mode the terminal would echo bytes, translate some and hold input back until a
    // newline.
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    m_slavePath = m_linkDir.filePath(QStringLiteral("encoder-box"));
    if (!m_linkDir.isValid() || !QFile::link(QString::fromLocal8Bit(name), m_slavePath)) {
        ::close(m_master);
        ::close(m_slave);
        // Makes ok() false and keeps the destructor from closing the descriptors again.
        m_master = m_slave = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

FakeEncoderBox::~FakeEncoderBox()
{
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void FakeEncoderBox::setCounts(std::int32_t x, std::int32_t y)
{
    // Keeps the low 24 bits: -2 becomes 0xFFFFFE.
    m_x = std::uint32_t(x) & 0xFFFFFFu;
    m_y = std::uint32_t(y) & 0xFFFFFFu;
}

void FakeEncoderBox::unplug()
{
    QFile::remove(m_slavePath);
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    // The reader keeps its slave descriptor; ours goes too so the device
    // hangs up completely.
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

void FakeEncoderBox::run()
{
    while (!m_quit) {
        pollfd p {m_master, POLLIN, 0};
        // The 10 ms timeout lets the loop notice m_quit, so a join does not hang on an idle line.
        if (::poll(&p, 1, 10) <= 0)
            continue;
        unsigned char c = 0;
        if (::read(m_master, &c, 1) != 1)
            continue;
        if (c == 'A') {
            // Counted before the silence check, so polls() also rises for a silent box.
            ++m_polls;
            if (m_silent)
                continue;
            const std::uint32_t x = m_x, y = m_y;
            const unsigned char a[7] = {
                static_cast<unsigned char>(x), static_cast<unsigned char>(x >> 8),
                static_cast<unsigned char>(x >> 16), static_cast<unsigned char>(y),
                static_cast<unsigned char>(y >> 8), static_cast<unsigned char>(y >> 16),
                m_terminator.load()};
            [[maybe_unused]] auto n = ::write(m_master, a, sizeof a);
        } else if (c == 'B') {
            // Zeroed before counted: a test that saw the reset may set new
            // counts at once.
            m_x = 0;
            m_y = 0;
            ++m_resets;
        }
    }
}
