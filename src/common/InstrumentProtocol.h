#pragma once

// What the program and the flaw detector exchange: the frame header in front
// of every TCP frame and UDP datagram, the command codes the program sends,
// the codes it receives, the discovery codes, and the ports.
//
// The same numbers mean different things per direction (0x1000 is
// CMD_SET_SHOT_COUNT going out, CMD_ASCAN_DATA coming in and CMD_DISCOVER on
// UDP), so each direction has its own enum type.

#include <cstddef>
#include <cstdint>
#include <cstring>

// 8 bytes, little-endian: u32 code, u32 payload length; the payload follows.
struct FrameHeader
{
    static constexpr std::size_t Size = 8;

    std::uint32_t code = 0;
    std::uint32_t length = 0;

    void Write(std::uint8_t* out) const
    {
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<std::uint8_t>(code >> (8 * i));
            out[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
    }
    static FrameHeader Read(const std::uint8_t* in)
    {
        FrameHeader h;
        for (int i = 0; i < 4; ++i) {
            h.code |= static_cast<std::uint32_t>(in[i]) << (8 * i);
            h.length |= static_cast<std::uint32_t>(in[4 + i]) << (8 * i);
        }
        return h;
    }
};

// Sent on the command connection through CClnSocket::SendCommand. The
// comment gives the payload.
enum SentCommand : std::uint32_t
{
    CMD_SET_SHOT_COUNT = 0x1000,          // u16 total shots of the enabled setups
    CMD_SET_SHOT_LENGTHS = 0x1001,        // u16 samples per shot, total x u16
    CMD_SET_SHOT_SETUPS = 0x1003,         // total x 335-byte ShotSetupRecord
    CMD_SET_PRF = 0x1004,                 // u16 PRF
    CMD_SET_FIRING_LEVEL = 0x1005,        // u16 firing level - 1
    CMD_OPEN_LINK = 0x1006,               // u32 1
    CMD_SET_SIGNAL_FORMAT = 0x1008,       // u16 0xFFFF, u32 1 for RF or spectrum display, else 0
    CMD_STOP = 0x1009,                    // u16 0
    CMD_SET_ACQ_MODE = 0x1010,            // u16 mode: 0 idle, 2 live, 6 live with encoder counts
    CMD_SET_FILTER = 0x1012,              // u16
    CMD_SET_FREQ_MIN = 0x1013,            // f32
    CMD_SET_FREQ_MAX = 0x1014,            // f32
    CMD_SET_DISPLAY_MODE = 0x1015,        // u16
    CMD_SET_REJECT = 0x1016,              // u16
    CMD_SET_DAC_STATE = 0x1019,           // u16 hold state (0)
    CMD_NEXT_FRAME = 0x1030,              // none; never sent in queued mode
    CMD_REQUEST_PROBE_CALIB = 0x1031,     // u8 probe index
    CMD_START_WITH_PROBE_CALIB = 0x1032,  // u8 mode, u8 probe index, calibration file bytes
    CMD_REQUEST_ENCODER_ID = 0x103D,      // none
    CMD_RESET_ENCODERS = 0x1043,          // none
    CMD_ENABLE_ENCODERS = 0x1045,         // u32 7
    CMD_SET_FRAME_RATE = 0x104F,          // f32 frames per second
};

// Received on the data connection.
enum ReceivedCode : std::uint32_t
{
    CMD_ASCAN_DATA = 0x1000,              // i16 samples
    CMD_ASCAN_DATA_EX = 0x1002,           // i16 samples, i32 frameStatus, u32 value1, u32 value2
    CMD_SHOTS_DATA = 0x1003,              // i16 samples of all shots of one probe position
    CMD_INSTRUMENT_BLOCK = 0x1005,        // any
    CMD_LINK_REFUSED = 0x1006,            // u8 status
    CMD_PROBE_CALIB_DATA = 0x1007,        // u8 probe index, calibration file bytes
    CMD_INSTRUMENT_NOTICE = 0x1008,       // u8
    CMD_INSTRUMENT_EVENT = 0x2002,        // u8: the instrument took the new link state or mode
    CMD_ENCODER_ID = 8201,                // u32, u32 encoder id word, u32
    CMD_ASCAN_ENCODER_DATA = 0x200A,      // i16 samples, i32 frameStatus, i32 encoderStatus, i32 X, Y, third axis
};

// UDP discovery.
enum DiscoveryCode : std::uint32_t
{
    CMD_DISCOVER = 0x1000,                // header only
    CMD_DISCOVER_REPLY = 0x2000,          // i16 n, n bytes UTF-16LE name, u8 status, [u8 listing flags], [u8 options]
};

namespace lnk {

// Both TCP connections go to this port of the instrument.
constexpr std::uint16_t InstrumentTcpPort = 9386;
// Local UDP port of the main dialog's check just before connecting.
constexpr std::uint16_t UnicastQueryPort = 22054;
// Local UDP port of the connect page's discovery.
constexpr std::uint16_t DiscoveryLocalPort = 11027;
// Discovery port per instrument model (0 "4100", 1 "4200", 2 "5300",
// 3 "5300T"); a reply comes from the port of its model.
constexpr std::uint16_t DiscoveryPorts[4] = {11026, 11025, 11035, 11029};
constexpr int ModelCount = 4;
// The model that streams frames on its own (queued mode).
constexpr int QueuedModel = 3;

// Sizes of fixed payload parts.
constexpr std::size_t ShotRecordSize = 335;
constexpr std::size_t AscanDataExTrailer = 12;
constexpr std::size_t EncoderDataTrailer = 20;
constexpr std::size_t EncoderIdSize = 12;

// The largest frame either side builds: the shot total is 16-bit signed, so
// at most 32767 shots of 335-byte records or of 400 samples with the encoder
// trailer (26.2 MB). A header announcing more is a protocol error.
constexpr std::uint32_t MaxFramePayload = 32u * 1024u * 1024u;

// Little-endian payload helpers.
inline void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutF32(std::uint8_t* p, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(p, bits);
}
inline std::uint16_t GetU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t GetI32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(GetU32(p));
}

} // namespace lnk
