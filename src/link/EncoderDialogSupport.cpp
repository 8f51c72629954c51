/*
 * Unpacks identity words and axis counts for the encoder dialogs and sends the port's commands.
 * The U16, U32 and F32 senders encode the value into a stack buffer and pass its exact byte count
 * on.
 */
#include "link/EncoderDialogSupport.h"

#include "common/Globals.h"
#include "common/IncomingData.h"
#include "common/InstrumentProtocol.h"
#include "link/CClnSocket.h"

namespace lnk {

bool ReadEncoderIdWords(WPARAM payload, LPARAM length, std::uint32_t words[3])
{
    // Twelve bytes hold the three u32 words; on false the words stay unset, so callers must test
    // the result.
    if (!payload || length < 12)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(payload);
    for (int i = 0; i < 3; ++i)
        words[i] = GetU32(p + 4 * i);
    return true;
}

bool FrameAxisCount(const INCOMING_DATA* frame, int axis, std::int32_t& count)
{
    if (!frame || axis < 0 || std::size_t(axis) >= frame->axisCounts.size())
        return false;
    count = frame->axisCounts[std::size_t(axis)];
    return true;
}

void AnswerFrame(bool queued)
{
    SendEncoderCommand(CMD_NEXT_FRAME);
    if (queued)
        g_frameProcessedEvent.Set();
}

void StartEncoderPortAcquisition(bool reset)
{
    // The noted mode must match the one sent: the connection's silence check reads g_link.acqMode
    // != 0 when it decides whether frames can come unasked.
    g_link.acqMode = 6;
    SendEncoderCommandU16(CMD_SET_ACQ_MODE, 6);
    SendEncoderCommand(CMD_REQUEST_ENCODER_ID);
    SendEncoderCommandU32(CMD_ENABLE_ENCODERS, 7);
    if (reset)
        SendEncoderCommand(CMD_RESET_ENCODERS);
}

void SendEncoderCommand(std::uint32_t code)
{
    CClnSocket::SendCommand(SentCommand(code), 0, nullptr);
}

void SendEncoderCommandU16(std::uint32_t code, std::uint16_t value)
{
    std::uint8_t b[2];
    PutU16(b, value);
    CClnSocket::SendCommand(SentCommand(code), 2, b);
}

void SendEncoderCommandU32(std::uint32_t code, std::uint32_t value)
{
    std::uint8_t b[4];
    PutU32(b, value);
    CClnSocket::SendCommand(SentCommand(code), 4, b);
}

void SendEncoderCommandF32(std::uint32_t code, float value)
{
    std::uint8_t b[4];
    PutF32(b, value);
    CClnSocket::SendCommand(SentCommand(code), 4, b);
}

} // namespace lnk
