/*
 * Plays the instrument's side of the link: it answers UDP discovery, takes commands on one TCP
 * connection and sends replies and frames on a second. OnCommandBytes cuts the command stream into
 * whole commands, and HandleCommand turns each into a state change, a reply or frames. Frames
 * leave on request, or for model 3 by a timer, and both ways run through SendFrames, BuildFrame
 * and WriteData. Shot table commands only mark the table dirty; the echoes are worked out again
 * when the next frame is built. Frame requests and the stream need a nonzero acquisition mode,
 * which Stop or a lost connection sets back to 0.
 */
#include "SimInstrument.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// The largest command the instrument takes (far above any shot table).
constexpr std::uint32_t MaxCommandLength = 64u * 1024u * 1024u;
// Samples of a whole frame at most.
constexpr int MaxFrameSamples = 4 * 1024 * 1024;

// Lowest byte first, and only the low `bytes` bytes are kept: 0x1234 in two bytes becomes 34 12.
void PutLe(QByteArray& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does not check the range: the caller makes sure that at + bytes lies within the array.
std::uint32_t GetLe(const QByteArray& in, qsizetype at, int bytes)
{
    std::uint32_t v = 0;
    // The inner cast to an unsigned byte matters: where char is signed, 0xFF would otherwise widen
    // to 0xFFFFFFFF and spoil the higher bytes.
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
    return v;
}

// The length field counts the payload alone, so a 3-byte payload makes an 11-byte message.
QByteArray Frame(std::uint32_t code, const QByteArray& payload)
{
    QByteArray out;
    out.reserve(8 + payload.size());
    PutLe(out, code, 4);
    PutLe(out, static_cast<std::uint32_t>(payload.size()), 4);
    return out + payload;
}

// 32-bit FNV-1a, used as a short fingerprint of a payload in the log. An empty payload gives the
// start value, logged as 811c9dc5.
std::uint32_t Fnv(const QByteArray& bytes)
{
    std::uint32_t h = 2166136261u;
    for (char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace

// m_model is built from m_o, not from the moved-from parameter, so m_o has to be declared before
// m_model in the class. The fixed seed makes the noise sequence repeat from run to run.
SimInstrument::SimInstrument(SimOptions options)
    : m_o(std::move(options))
    , m_model(m_o.probe, m_o.part, m_o.reflectors, m_o.centreMHz, m_o.noisePercent, 12345u)
{
    m_frameRate = std::min(10.0, m_o.maxFps);
    m_splitTimer.setInterval(1);
    QObject::connect(&m_splitTimer, &QTimer::timeout, this, [this] { OnSplitTick(); });
    m_logClock.start();
    // The tick only decides how often OnStreamTick looks at the clock. The number of frames
    // follows from elapsed time, so timer jitter does not add up.
    m_streamTimer.setTimerType(Qt::PreciseTimer);
    m_streamTimer.setInterval(2);
    QObject::connect(&m_streamTimer, &QTimer::timeout, this, [this] { OnStreamTick(); });
}

bool SimInstrument::Start(QString& error)
{
    const QHostAddress address(m_o.bind);
    if (!m_udp.bind(address, static_cast<quint16>(m_o.udpPort))) {
        error = QStringLiteral("cannot listen on UDP port %1: %2").arg(m_o.udpPort).arg(m_udp.errorString());
        return false;
    }
    if (!m_server.listen(address, static_cast<quint16>(m_o.tcpPort))) {
        error = QStringLiteral("cannot listen on TCP port %1: %2").arg(m_o.tcpPort).arg(m_server.errorString());
        return false;
    }
    QObject::connect(&m_udp, &QUdpSocket::readyRead, this, [this] { OnDiscovery(); });
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { OnNewConnection(); });
    return true;
}

// One line per message: direction, code, payload size, fingerprint and, on request, milliseconds
// since construction.
void SimInstrument::Log(const char* direction, std::uint32_t code, const QByteArray& payload)
{
    if (!m_o.log)
        return;
    if (m_o.logTime)
        std::printf("%s 0x%04x %lld %08x %.3f\n", direction, code, static_cast<long long>(payload.size()), Fnv(payload),
                    static_cast<double>(m_logClock.nsecsElapsed()) / 1e6);
    else
        std::printf("%s 0x%04x %lld %08x\n", direction, code, static_cast<long long>(payload.size()), Fnv(payload));
    // Flushed line by line, so that a process reading the output through a pipe sees each message
    // at once.
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Discovery

void SimInstrument::OnDiscovery()
{
    // Every waiting datagram is read, because QUdpSocket does not signal readyRead again while one
    // is left unread.
    while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_udp.receiveDatagram(65536);
        const QByteArray data = d.data();
        // A valid request is a bare header: the Discover code and a length of 0. Anything else
        // goes unanswered.
        if (data.size() != 8 || GetLe(data, 0, 4) != Discover || GetLe(data, 4, 4) != 0)
            continue;
        QByteArray name;
        // The name travels as UTF-16, low byte first, and its length field counts bytes: "AB" is
        // sent as length 4, then 41 00 42 00.
        for (QChar c : m_o.name) {
            name.append(static_cast<char>(c.unicode() & 0xFF));
            name.append(static_cast<char>(c.unicode() >> 8));
        }
        QByteArray payload;
        PutLe(payload, static_cast<std::uint32_t>(name.size()), 2);
        payload += name;
        payload.append(static_cast<char>(m_o.status));
        payload.append(char(1));                              // listed for encoder settings too
        payload.append(static_cast<char>(m_o.encoderPort ? 1 : 0));
        // From the model's port: the program tells the model by it.
        m_udp.writeDatagram(Frame(DiscoverReply, payload), d.senderAddress(), static_cast<quint16>(d.senderPort()));
    }
}

// ---------------------------------------------------------------------------
// Connections

void SimInstrument::OnNewConnection()
{
    while (QTcpSocket* s = m_server.nextPendingConnection()) {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Roles go by order of arrival: a connection becomes the command link if none is up,
        // otherwise the data link.
        const bool commandUp = m_command && m_command->state() == QAbstractSocket::ConnectedState;
        const bool dataUp = m_data && m_data->state() == QAbstractSocket::ConnectedState;
        if (commandUp && dataUp) {
            // The program replaced its connections: start over.
            for (QTcpSocket* old : {m_command, m_data}) {
                // Signals are cut before abort(), which emits disconnected; OnConnectionLost would
                // otherwise run while the members still point at the old sockets.
                old->disconnect(this);
                old->abort();
                old->deleteLater();
            }
            m_command = m_data = nullptr;
        }
        if (!m_command || m_command->state() != QAbstractSocket::ConnectedState) {
            if (m_command) {
                m_command->disconnect(this);
                m_command->deleteLater();
            }
            m_command = s;
            // Half a command left from the previous connection must not be joined to the first
            // bytes of this one.
            m_commandBuffer.clear();
            m_stalled = m_stallDone = false;
            // Read no further than the commands in hand, so that a stalled
            // instrument holds the sender back.
            s->setReadBufferSize(64 * 1024);
            QObject::connect(s, &QTcpSocket::readyRead, this, [this] { OnCommandBytes(); });
            if (m_o.log) {
                std::printf("conn command\n");
                std::fflush(stdout);
            }
        } else {
            if (m_data) {
                m_data->disconnect(this);
                m_data->deleteLater();
            }
            m_data = s;
            // Whatever the program sends here is read and dropped.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            if (m_o.log) {
                std::printf("conn data\n");
                std::fflush(stdout);
            }
        }
        QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] { OnConnectionLost(s); });
    }
}

// Losing either connection ends the acquisition. The pointers stay set, so senders test the
// socket's state as well, and OnNewConnection deletes the dead socket when it puts another in its
// place.
void SimInstrument::OnConnectionLost(QTcpSocket* socket)
{
    if (socket == m_command || socket == m_data) {
        m_streamTimer.stop();
        m_acqMode = 0;
        m_pending.clear();
        m_splitTimer.stop();
        if (m_o.log) {
            std::printf("closed %s\n", socket == m_command ? "command" : "data");
            std::fflush(stdout);
        }
    }
}

void SimInstrument::OnCommandBytes()
{
    // During a stall the bytes stay in the socket. Its read buffer is limited, so once that is
    // full TCP flow control stops the sender.
    if (!m_command || m_stalled)
        return;
    m_commandBuffer += m_command->readAll();
    // TCP keeps no message borders: one read may bring part of a command or several. The loop
    // takes the whole ones and leaves the rest in the buffer for the next call.
    while (m_commandBuffer.size() >= 8) {
        const std::uint32_t code = GetLe(m_commandBuffer, 0, 4);
        const std::uint32_t length = GetLe(m_commandBuffer, 4, 4);
        if (length > MaxCommandLength) {
            std::fprintf(stderr, "instrument-sim: command 0x%04x announces %u bytes; connection dropped\n", code, length);
            m_command->abort();
            return;
        }
        // Acts on the header alone, before the payload has arrived. m_stallDone lets the same
        // command pass when the timer calls back, even if its payload still takes several reads;
        // it is cleared once a command is taken, so the next shot table stalls again.
        if (code == SetShotSetups && m_o.stallMs > 0 && !m_stallDone) {
            // Hold the sender: nothing more is read for a while.
            m_stalled = m_stallDone = true;
            QTimer::singleShot(m_o.stallMs, this, [this] {
                m_stalled = false;
                // Called directly, since readyRead need not come again for bytes that are already
                // waiting.
                OnCommandBytes();
            });
            return;
        }
        if (m_commandBuffer.size() < 8 + static_cast<qsizetype>(length))
            return;
        // The command is copied out and removed before it is handled, so the buffer again starts
        // at a header.
        const QByteArray payload = m_commandBuffer.mid(8, length);
        m_commandBuffer.remove(0, 8 + length);
        m_stallDone = false;
        Log("rx", code, payload);
        HandleCommand(code, payload);
        if (!m_command)
            return;
    }
}

// ---------------------------------------------------------------------------
// Commands

QByteArray SimInstrument::Calibration(int probeIndex) const
{
    // A per-element gain table; the program stores it and sends it back.
    QByteArray c("PCAL", 4);
    c.append(static_cast<char>(probeIndex));
    c.append(static_cast<char>(m_o.probe.elements));
    // The values depend only on probe index and element, so StartWithProbeCalib can rebuild the
    // table for its comparison instead of keeping it. Probe 1, element 2 gives 1000 + (31 + 14) %
    // 200 = 1045.
    for (int e = 0; e < m_o.probe.elements; ++e)
        PutLe(c, static_cast<std::uint32_t>(1000 + (probeIndex * 31 + e * 7) % 200), 2);
    return c;
}

// True means the caller must stop there: either a refusal has been sent, or the start is to go
// unanswered.
bool SimInstrument::StartRefusedOrIgnored()
{
    if (m_o.refuseStart) {
        SendReply(LinkRefused, QByteArray(1, '\1'));
        return true;
    }
    return m_o.silentStart;
}

void SimInstrument::HandleCommand(std::uint32_t code, const QByteArray& p)
{
    // Fields missing from a short payload read as 0, which keeps GetLe within the array.
    auto u16 = [&p](qsizetype at) { return p.size() >= at + 2 ? GetLe(p, at, 2) : 0u; };
    auto u32 = [&p](qsizetype at) { return p.size() >= at + 4 ? GetLe(p, at, 4) : 0u; };
    const QByteArray ok(1, '\0');

    switch (code) {
    case OpenLink:
        if (m_o.refuse)
            SendReply(LinkRefused, QByteArray(1, '\1'));
        else
            SendReply(InstrumentEvent, ok);
        return;
    case Stop:
        m_acqMode = 0;
        m_streamTimer.stop();
        SendReply(InstrumentEvent, ok);
        return;
    case SetAcqMode:
        m_acqMode = static_cast<int>(u16(0) & 0xFF);
        RestartStream();
        return;
    case SetSignalFormat:
        m_rf = u32(2) != 0;
        return;
    case SetShotCount: {
        const int n = static_cast<int>(u16(0));
        // Shots added here start with length 0 and so add no samples until SetShotLengths arrives.
        m_lengths.resize(static_cast<std::size_t>(n), 0);
        m_records.resize(static_cast<std::size_t>(n));
        m_shotsDirty = true;
        return;
    }
    case SetShotLengths: {
        const int n = static_cast<int>(p.size() / 2);
        // Grows the table if needed but does not shrink it: a shorter list overwrites the first
        // entries and leaves the others.
        m_lengths.resize(static_cast<std::size_t>(std::max<int>(n, static_cast<int>(m_lengths.size()))), 0);
        // Summed in 64 bits, because some 33,000 lengths of 65535 would already overflow an int.
        long long total = 0;
        for (int i = 0; i < n; ++i) {
            m_lengths[static_cast<std::size_t>(i)] = static_cast<int>(u16(2 * i));
            total += m_lengths[static_cast<std::size_t>(i)];
        }
        if (total > MaxFrameSamples) {
            std::fprintf(stderr, "instrument-sim: %lld samples per frame is more than it can send\n", total);
            // Too large a table is emptied as a whole, so the frames that follow carry no samples.
            m_lengths.assign(m_lengths.size(), 0);
        }
        m_shotsDirty = true;
        return;
    }
    case SetShotSetups: {
        // Only whole records count: 700 bytes hold two, and the last 30 are ignored.
        const std::size_t n = static_cast<std::size_t>(p.size()) / 335;
        if (m_records.size() < n)
            m_records.resize(n);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.constData());
        for (std::size_t i = 0; i < n; ++i)
            std::copy_n(bytes + i * 335, 335, m_records[i].begin());
        m_shotsDirty = true;
        return;
    }
    case NextFrame:
        // Model 3 streams by its own clock and ignores requests for frames.
        if (m_o.model == 3 || m_acqMode == 0)
            return;
        if (m_o.frameDelayMax > 0) {
            std::uniform_int_distribution<int> delay(m_o.frameDelayMin, m_o.frameDelayMax);
            QTimer::singleShot(delay(m_delayRandom), Qt::PreciseTimer, this, [this] {
                // The mode is tested again because a Stop or a lost connection may have come
                // during the delay.
                if (m_acqMode != 0)
                    SendFrames(m_o.burst);
            });
            return;
        }
        SendFrames(m_o.burst);
        return;
    case RequestProbeCalib: {
        if (p.isEmpty() || StartRefusedOrIgnored())
            return;
        const int index = static_cast<std::uint8_t>(p[0]);
        // The index is sent twice: once in front of the table and once inside it, after the PCAL
        // mark.
        SendReply(ProbeCalibData, QByteArray(1, static_cast<char>(index)) + Calibration(index));
        return;
    }
    case StartWithProbeCalib: {
        if (p.size() < 2)
            return;
        const int mode = static_cast<std::uint8_t>(p[0]);
        const int index = static_cast<std::uint8_t>(p[1]);
        // The result only reaches the log; a table that differs does not prevent the start.
        const bool match = p.mid(2) == Calibration(index);
        if (m_o.log) {
            std::printf("start mode=%d probe=%d calib=%s\n", mode, index, match ? "ok" : "wrong");
            std::fflush(stdout);
        }
        if (StartRefusedOrIgnored())
            return;
        m_acqMode = mode;
        // The stream's first tick has to wait for the event loop, so the reply below is queued
        // ahead of the first streamed frame.
        RestartStream();
        SendReply(InstrumentEvent, ok);
        return;
    }
    case RequestEncoderId: {
        QByteArray id;
        // The unreadable answers follow the empty one when both are asked
        // for, however few identity requests fell among the frames before.
        const bool emptyDue = m_o.emptyIdentityAfter >= 0 && !m_emptyIdentityGiven;
        // With both limits set to 5, the first request after five frames gets the three zero words
        // and the next one gets a payload of no bytes.
        if (m_o.shortIdentityAfter >= 0 && m_encoderFrames >= m_o.shortIdentityAfter && !emptyDue) {
            // An answer, but none the program can read.
            SendReply(EncoderId, id);
            return;
        }
        if (m_o.emptyIdentityAfter >= 0 && m_encoderFrames >= m_o.emptyIdentityAfter) {
            // Three words, no encoder in them.
            PutLe(id, 0, 4);
            PutLe(id, 0, 4);
            PutLe(id, 0, 4);
            m_emptyIdentityGiven = true;
            SendReply(EncoderId, id);
            return;
        }
        PutLe(id, 1, 4);
        // By default kind 1 (an encoder on the instrument's port), model 0x12.
        const std::uint32_t word = m_o.encoderId >= 0 ? static_cast<std::uint32_t>(m_o.encoderId)
                                   : m_o.encoderPort         ? ((1u << 20) | (0x12u << 12))
                                                             : 0u;
        // The default for an encoder on the port works out to 0x00112000.
        PutLe(id, word, 4);
        PutLe(id, 0, 4);
        SendReply(EncoderId, id);
        return;
    }
    case ResetEncoders:
        // From 0 on, BuildFrame counts encoder frames; the faults that wait for a number of them
        // measure from this point.
        m_encoderFrames = 0;
        m_emptyIdentityGiven = false;
        m_countX = m_countY = 0;
        m_directionX = 1;
        return;
    case EnableEncoders:
        m_encodersEnabled = (u32(0) & 7) != 0;
        return;
    case SetFrameRate: {
        // The payload holds the bits of a float; memcpy reinterprets them without breaking the
        // aliasing rules.
        const std::uint32_t bits = u32(0);
        float rate;
        std::memcpy(&rate, &bits, 4);
        // Zero, negative, huge and NaN rates all end as 0, which RestartStream takes as no stream.
        m_frameRate = rate > 0.0f && rate < 1e6f ? std::min<double>(rate, m_o.maxFps) : 0.0;
        RestartStream();
        return;
    }
    default:
        return;   // pulser and receiver settings: taken as they come
    }
}

// ---------------------------------------------------------------------------
// Frames

void SimInstrument::SendReply(std::uint32_t code, const QByteArray& payload)
{
    // Replies share the data connection with the frames and are dropped, unlogged, while it is
    // down.
    if (m_o.silent || !m_data || m_data->state() != QAbstractSocket::ConnectedState)
        return;
    Log("tx", code, payload);
    WriteData(Frame(code, payload));
}

QByteArray SimInstrument::BuildFrame()
{
    // Rebuilding here lets the count, lengths and setups of one upload arrive as separate commands
    // at the cost of a single SetShots.
    if (m_shotsDirty) {
        m_model.SetShots(m_records, m_lengths);
        m_shotsDirty = false;
    }
    m_model.RenderFrame(m_countX * m_o.countMm, m_countY * m_o.countMm, m_rf, m_samples);
    QByteArray payload(reinterpret_cast<const char*>(m_samples.data()),
                       static_cast<qsizetype>(m_samples.size() * sizeof(std::int16_t)));
    std::uint32_t code = ShotsData;
    // Mode 6 appends five 4-byte words to the samples, 20 bytes that OnStreamTick allows for in
    // its buffer limit.
    if (m_acqMode == 6) {
        code = AscanEncoderData;
        std::uint32_t status = m_o.frameStatus >= 0 ? static_cast<std::uint32_t>(m_o.frameStatus)
                               : m_o.encoderPort ? 1u : 0u;
        // The faults count the frames built since the last encoder reset
        // (START resets the encoders): before any reset there is none.
        if (m_encoderFrames >= 0 && m_o.encoderLostAfter >= 0 && m_encoderFrames >= m_o.encoderLostAfter)
            status = 0;
        // Tested before the counter goes up, so it compares with the frames built earlier: a limit
        // of 3 leaves three good frames and marks the fourth.
        const bool badBits =
            m_encoderFrames >= 0 && m_o.encoderStatusAfter >= 0 && m_encoderFrames >= m_o.encoderStatusAfter;
        if (m_encoderFrames >= 0)
            ++m_encoderFrames;
        PutLe(payload, status, 4);                        // frame status
        PutLe(payload, badBits ? 1u : 3u, 4);             // both axes fine, or one not
        PutLe(payload, static_cast<std::uint32_t>(m_countX), 4);
        PutLe(payload, static_cast<std::uint32_t>(m_countY), 4);
        PutLe(payload, 0u, 4);
        // The probe moves only after the counts are written, so the trailer gives the position at
        // which the samples were rendered.
        if (m_encodersEnabled) {
            // Back and forth along X, one line step in Y at each end.
            m_countX += m_directionX;
            if (m_countX >= m_o.rasterX || m_countX <= 0) {
                m_directionX = -m_directionX;
                // Y starts over when the next step would pass the end: with rasterY 10 and a step
                // of 4 it runs 0, 4, 8, 0.
                m_countY = m_countY + m_o.rasterStepY > m_o.rasterY ? 0 : m_countY + m_o.rasterStepY;
            }
        }
    }
    Log("tx", code, payload);
    return Frame(code, payload);
}

void SimInstrument::SendFrames(int count)
{
    if (m_o.silent || !m_data || m_data->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (m_o.zeroFrames) {
            Log("tx", InstrumentNotice, {});
            out += Frame(InstrumentNotice, {});
        }
        QByteArray frame = BuildFrame();
        // m_framesSent counts over the whole run, not per connection or start, so only the very
        // first frame is spoilt.
        if (m_o.badLength && m_framesSent == 0) {
            // A header no frame can have, then some bytes.
            QByteArray bad;
            PutLe(bad, ShotsData, 4);
            PutLe(bad, 0x7FFFFFF0u, 4);
            frame = bad + frame.left(64);
        }
        // A value of 2 lets two whole frames out and cuts the third in half.
        if (m_o.hangupAfter >= 0 && m_framesSent == m_o.hangupAfter) {
            // Half a frame, then the instrument dies.
            WriteData(out + frame.left(frame.size() / 2));
            // _Exit runs no destructors and flushes no stdio buffers, so the socket and the log
            // are pushed out by hand first.
            m_data->flush();
            m_data->waitForBytesWritten(2000);
            std::fflush(stdout);
            std::_Exit(3);
        }
        out += frame;
        ++m_framesSent;
    }
    WriteData(out);
}

// Replies and frames both pass through here, so they keep their order when split. With splitBytes
// 100, a message of 250 bytes leaves as 100, 100 and 50 on three ticks.
void SimInstrument::WriteData(const QByteArray& bytes)
{
    if (!m_data)
        return;
    if (m_o.splitBytes <= 0) {
        m_data->write(bytes);
        return;
    }
    m_pending += bytes;
    if (!m_splitTimer.isActive())
        m_splitTimer.start();
}

void SimInstrument::OnSplitTick()
{
    if (!m_data || m_pending.isEmpty()) {
        m_splitTimer.stop();
        return;
    }
    const qsizetype n = std::min<qsizetype>(m_o.splitBytes, m_pending.size());
    m_data->write(m_pending.constData(), n);
    // Flushed on each tick, so that the pieces are handed to the system separately and do not
    // gather in Qt's write buffer.
    m_data->flush();
    m_pending.remove(0, n);
}

// Runs after each change of mode or rate. Clock and count start again together; an old count held
// against a new rate would cause a burst or a pause.
void SimInstrument::RestartStream()
{
    m_streamTimer.stop();
    if (m_o.model != 3 || m_acqMode == 0 || m_frameRate <= 0.0)
        return;
    m_streamClock.start();
    m_streamed = 0;
    m_streamTimer.start();
}

void SimInstrument::OnStreamTick()
{
    if (!m_data || m_data->state() != QAbstractSocket::ConnectedState || m_acqMode == 0) {
        m_streamTimer.stop();
        return;
    }
    // The + 1 makes the first frame due at once. At 10 frames a second, 250 ms give 2 + 1 = 3
    // frames due, and a late tick catches up in the loop.
    const long long due = static_cast<long long>(m_streamClock.nsecsElapsed() * 1e-9 * m_frameRate) + 1;
    while (m_streamed < due) {
        // Compares with the frames of the whole run, so restarting the stream does not renew the
        // allowance.
        if (m_o.streamCount >= 0 && m_framesSent >= m_o.streamCount) {
            m_streamTimer.stop();
            return;
        }
        if (m_o.streamStopAfter >= 0 && m_encoderFrames >= m_o.streamStopAfter) {
            m_streamTimer.stop();
            return;
        }
        // Counted before the buffer test, so a frame skipped there is lost rather than sent late,
        // and the loop still ends. The limit is eight full frames: with 1000 samples, 8 x (8 +
        // 2000 + 20) = 16224 bytes.
        ++m_streamed;
        // An instrument buffers only a few frames; a slow reader loses some.
        if (m_data->bytesToWrite() + m_pending.size() > 8LL * (8 + 2LL * m_model.TotalSamples() + 20))
            continue;
        SendFrames(1);
        if (!m_data)
            return;
    }
}

} // namespace sim
