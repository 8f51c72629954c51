/*
 * Fills and reads the record's bytes in place: delays become 16-bit codes, element numbers become
 * byte offsets, and gain and timing go to the fixed tail after the four blocks. Each setter
 * touches only its own bytes, so they can be called in any order, and 16-bit fields go through
 * SetU16, which fixes the byte order.
 */
#include "setup/ShotSetupRecord.h"

#include <cmath>

std::uint16_t ShotSetupRecord::DelayCode(float delayUs)
{
    if (!(delayUs >= 0.0f))   // negative (element off) or not a number
        return 0;
    // The added 1 keeps code 0 free for an element that is off: 0 us gives 1, and 1.5 us gives 300
    // + 1 = 301.
    const double code = std::round(static_cast<double>(delayUs) * 200.0) + 1.0;
    // The instrument's code word has 16 bits; a longer delay than it can
    // express is held at the largest one instead of wrapping to a short one.
    if (code >= 65535.0)
        return 0xFFFF;
    return static_cast<std::uint16_t>(code);
}

namespace {

// Position of element e within its block (0 for the highest element).
int blockOf(int element) { return (ShotSetupRecord::ElementCount - element) / 16; }
// For element 50 the difference is 14, so block 0, slot 14; for element 1 it is 63, so block 3,
// slot 15.
int slotOf(int element) { return (ShotSetupRecord::ElementCount - element) % 16; }

} // namespace

int ShotSetupRecord::ReceiveCodeOffset(int element)
{
    if (element < 1 || element > ElementCount)
        return -1;
    // Element 1 lands at 3 x 81 + 16 + 2 x 15 = 289.
    return static_cast<int>(BlockSize) * blockOf(element) + 16 + 2 * slotOf(element);
}

int ShotSetupRecord::EmitCodeOffset(int element)
{
    if (element < 1 || element > ElementCount)
        return -1;
    return static_cast<int>(BlockSize) * blockOf(element) + 49 + 2 * slotOf(element);
}

void ShotSetupRecord::SetReceiveCode(int element, std::uint16_t code)
{
    const int offset = ReceiveCodeOffset(element);
    if (offset >= 0)
        SetU16(static_cast<std::size_t>(offset), code);
}

void ShotSetupRecord::SetEmitCode(int element, std::uint16_t code)
{
    const int offset = EmitCodeOffset(element);
    if (offset >= 0)
        SetU16(static_cast<std::size_t>(offset), code);
}

std::uint16_t ShotSetupRecord::GetReceiveCode(int element) const
{
    const int offset = ReceiveCodeOffset(element);
    return offset >= 0 ? GetU16(static_cast<std::size_t>(offset)) : 0;
}

std::uint16_t ShotSetupRecord::GetEmitCode(int element) const
{
    const int offset = EmitCodeOffset(element);
    return offset >= 0 ? GetU16(static_cast<std::size_t>(offset)) : 0;
}

void ShotSetupRecord::SetPulseWidthCode(std::uint8_t code)
{
    for (std::size_t b = 0; b < 4; ++b)
        bytes[BlockSize * b + 48] = code;
}

void ShotSetupRecord::SetGain(float dB)
{
    // The products are formed in single precision: 25 x 5.1 must give 127.5
    // so that 65 dB encodes as 129 like the instrument's own tables.
    float base;
    std::uint8_t range;
    std::uint8_t coarse;
    // A limit belongs to the lower step: 40 dB uses base 15 and gives fine code 129, while just
    // above it base 40 starts again near 1.
    if (dB > 65.0f) {
        range = 1; coarse = 175; base = 55.0f;
    } else if (dB > 40.0f) {
        range = 1; coarse = 30; base = 40.0f;
    } else if (dB > 25.0f) {
        range = 0; coarse = 175; base = 15.0f;
    } else {
        range = 0; coarse = 30; base = 0.0f;
    }
    volatile float product = (dB - base) * 5.1f;   // no fused multiply-add
    const float fine = product + 1.0f;
    const long rounded = std::lround(fine);
    const bool kept = (bytes[GainRangeOffset] & KeptGainRangeBit) != 0;
    bytes[GainRangeOffset] = static_cast<std::uint8_t>(range | (kept ? KeptGainRangeBit : 0));
    bytes[CoarseGainOffset] = coarse;
    // Gains below about -0.3 dB round to a negative code and gains above about 105 dB pass 255;
    // unclamped, the byte would wrap.
    bytes[FineGainOffset] = static_cast<std::uint8_t>(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
}

// Values too wide for their field lose their high bits, unlike delays, which saturate: 300
// leftover ticks would be stored as 44.
void ShotSetupRecord::SetTiming(int delayCount, int leftoverTicks, int pairCount, int ticksPerPairMinus1)
{
    bytes[324] = 0;
    bytes[325] = 0;
    SetU16(DelayCountOffset, static_cast<std::uint16_t>(delayCount));
    bytes[LeftoverTicksOffset] = static_cast<std::uint8_t>(leftoverTicks & 0xFF);
    bytes[PairCountOffset] = static_cast<std::uint8_t>(pairCount & 0xFF);
    SetU16(TicksPerPairOffset, static_cast<std::uint16_t>(ticksPerPairMinus1));
}

std::uint16_t ShotSetupRecord::GetU16(std::size_t offset) const
{
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

void ShotSetupRecord::SetU16(std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}
