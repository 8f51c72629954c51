#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The per-shot record the instrument takes, byte for byte: four element-group
// blocks of 81 bytes (16 zero bytes, 16 receive delay codes, the pulse-width
// code, 16 emit delay codes; block 0 holds elements 64 down to 49, block 3
// elements 16 down to 1), then two zero bytes, the three gain bytes and the
// timing words. Multi-byte values are big-endian.
struct ShotSetupRecord
{
    static constexpr std::size_t Size = 335;
    static constexpr std::size_t BlockSize = 81;
    static constexpr int ElementCount = 64;
    static constexpr std::size_t GainRangeOffset = 326;
    static constexpr std::size_t CoarseGainOffset = 327;
    static constexpr std::size_t FineGainOffset = 328;
    static constexpr std::size_t DelayCountOffset = 329;
    static constexpr std::size_t LeftoverTicksOffset = 331;
    static constexpr std::size_t PairCountOffset = 332;
    static constexpr std::size_t TicksPerPairOffset = 333;
    // Bit of the gain-range byte that gain updates keep.
    static constexpr std::uint8_t KeptGainRangeBit = 0x04;

    std::array<std::uint8_t, Size> bytes{};

    // Delay code of one element: 0 when the element is off (negative delay),
    // else round(delay in microseconds x 200) + 1, saturating at 0xFFFF.
    static std::uint16_t DelayCode(float delayUs);

    // Byte offsets of element e's codes (e from 1 to 64); -1 outside.
    static int ReceiveCodeOffset(int element);
    static int EmitCodeOffset(int element);

    // Element e (1 ... 64); elements outside are ignored.
    void SetReceiveCode(int element, std::uint16_t code);
    void SetEmitCode(int element, std::uint16_t code);
    std::uint16_t GetReceiveCode(int element) const;
    std::uint16_t GetEmitCode(int element) const;
    // The pulse-width code byte of all four blocks.
    void SetPulseWidthCode(std::uint8_t code);

    // Receiver gain in bytes 326 to 328; bit 0x04 of byte 326 survives.
    void SetGain(float dB);
    // Timing words in bytes 329 to 334.
    void SetTiming(int delayCount, int leftoverTicks, int pairCount, int ticksPerPairMinus1);

    std::uint16_t GetU16(std::size_t offset) const;
    void SetU16(std::size_t offset, std::uint16_t value);
};

static_assert(sizeof(ShotSetupRecord) == ShotSetupRecord::Size,
              "the shot record is sent to the instrument as it lies in memory");
