#pragma once

#include <cstdint>

// Encoder identity and count helpers shared by the encoder dialogs, the
// encoder box reader and the C-scan page.
namespace lnk {

// The identity word is the second u32 of the CMD_ENCODER_ID payload.
// kind = word >> 20 (arithmetic); kind 1 means the instrument's encoder port
// has an encoder.
inline int EncoderKind(std::uint32_t word)
{
    return static_cast<std::int32_t>(word) >> 20;
}

inline int EncoderModel(std::uint32_t word)
{
    return static_cast<int>((word >> 12) & 0xFF);
}

inline bool EncoderPresent(std::uint32_t word)
{
    return EncoderKind(word) == 1;
}

// The box's counters are 24-bit two's complement: a raw value of 8,388,608
// or more is negative (v - 16,777,216), so 16,777,215 reads as -1.
// Bits above the 24th are ignored.
inline std::int32_t SignedCount24(std::uint32_t raw)
{
    raw &= 0xFFFFFFu;
    return raw >= 0x800000u ? static_cast<std::int32_t>(raw) - 0x1000000
                            : static_cast<std::int32_t>(raw);
}

} // namespace lnk
