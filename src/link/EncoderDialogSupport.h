#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>

struct INCOMING_DATA;

// Small pieces shared by the encoder list, calibration and test dialogs.
namespace lnk {

inline constexpr char ProgramCaption[] = "TARVEN Kelmora";

// The identity words of a CMD_ENCODER_ID payload (wParam pointer, lParam
// length); false for a payload shorter than three words.
bool ReadEncoderIdWords(WPARAM payload, LPARAM length, std::uint32_t words[3]);

// The count of an axis in a frame, or false when the frame has none.
bool FrameAxisCount(const INCOMING_DATA* frame, int axis, std::int32_t& count);

// Answers a frame: CMD_NEXT_FRAME, and for a queued frame the processed
// event.
void AnswerFrame(bool queued);

// The acquisition commands of the encoder port: mode 6, identity request,
// encoders enabled (and reset when asked).
void StartEncoderPortAcquisition(bool reset);

void SendEncoderCommand(std::uint32_t code);
void SendEncoderCommandU16(std::uint32_t code, std::uint16_t value);
void SendEncoderCommandU32(std::uint32_t code, std::uint32_t value);
void SendEncoderCommandF32(std::uint32_t code, float value);

} // namespace lnk
