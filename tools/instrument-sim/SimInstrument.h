#pragma once

#include "ImageModel.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

class QTcpSocket;

namespace sim {

// The instrument's side of the protocol: discovery on the model's UDP port,
// the command connection (the first TCP connection) and the data connection
// (the second), the commands and their answers, and frames on request
// (direct mode) or streamed at the set rate (model 5300T).
class SimInstrument : public QObject
{
public:
    explicit SimInstrument(SimOptions options);

    bool Start(QString& error);
    std::uint16_t UdpPort() const { return m_udp.localPort(); }
    std::uint16_t TcpPort() const { return m_server.serverPort(); }

private:
    // Codes as the instrument sees them.
    enum : std::uint32_t
    {
        // UDP.
        Discover = 0x1000,
        DiscoverReply = 0x2000,
        // From the program.
        SetShotCount = 0x1000,
        SetShotLengths = 0x1001,
        SetShotSetups = 0x1003,
        OpenLink = 0x1006,
        SetSignalFormat = 0x1008,
        Stop = 0x1009,
        SetAcqMode = 0x1010,
        NextFrame = 0x1030,
        RequestProbeCalib = 0x1031,
        StartWithProbeCalib = 0x1032,
        RequestEncoderId = 0x103D,
        ResetEncoders = 0x1043,
        EnableEncoders = 0x1045,
        SetFrameRate = 0x104F,
        // To the program.
        ShotsData = 0x1003,
        LinkRefused = 0x1006,
        ProbeCalibData = 0x1007,
        InstrumentNotice = 0x1008,
        InstrumentEvent = 0x2002,
        EncoderId = 8201,
        AscanEncoderData = 0x200A,
    };

    void OnDiscovery();
    void OnNewConnection();
    void OnCommandBytes();
    void OnConnectionLost(QTcpSocket* socket);
    void HandleCommand(std::uint32_t code, const QByteArray& payload);

    void SendReply(std::uint32_t code, const QByteArray& payload);
    QByteArray BuildFrame();
    void SendFrames(int count);
    void WriteData(const QByteArray& bytes);
    void OnSplitTick();
    void RestartStream();
    void OnStreamTick();
    QByteArray Calibration(int probeIndex) const;
    // The answer to a start in a mode when a test switch says so: true when
    // the start was refused or is left unanswered.
    bool StartRefusedOrIgnored();

    void Log(const char* direction, std::uint32_t code, const QByteArray& payload);

    SimOptions m_o;
    ImageModel m_model;
    QUdpSocket m_udp;
    QTcpServer m_server;
    QTcpSocket* m_command = nullptr;
    QTcpSocket* m_data = nullptr;

    // Command reassembly.
    QByteArray m_commandBuffer;
    bool m_stalled = false;
    bool m_stallDone = false;

    // Instrument state.
    int m_acqMode = 0;
    bool m_rf = false;
    double m_frameRate = 10.0;
    std::vector<int> m_lengths{400};
    std::vector<std::array<std::uint8_t, 335>> m_records{1};
    bool m_shotsDirty = false;
    bool m_encodersEnabled = false;
    int m_countX = 0;
    int m_countY = 0;
    int m_directionX = 1;

    // Output.
    long long m_framesSent = 0;
    long long m_encoderFrames = -1;   // encoder frames since the last encoder reset; -1 before one
    bool m_emptyIdentityGiven = false;  // an empty identity answered since the last encoder reset
    QByteArray m_pending;           // split writes waiting for their turn
    QTimer m_splitTimer;
    QTimer m_streamTimer;
    QElapsedTimer m_streamClock;
    QElapsedTimer m_logClock;
    long long m_streamed = 0;
    std::vector<std::int16_t> m_samples;
    std::minstd_rand m_delayRandom{20261215u};   // the frame delays: the same sequence each run
};

} // namespace sim
