#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {
class BinaryReader;
class BinaryWriter;
class RegKey;
} // namespace platform

// The gain-correction table of a KRT setup: one gain offset in dB per probe
// element position (with an element extender, per group of 2 or 4
// elements), position 0 first. The values come from stored data only: the
// "GainC" block of B-scan and C-scan files and the setup's registry values.
class CGainCorrManager
{
public:
    static constexpr int16_t DefaultCount = 64;
    static constexpr int16_t ModePerElement = 1;
    static constexpr uint16_t BlockVersion = 1;

    // Mode 1, 64 values of 0 dB, flag 1.
    CGainCorrManager();
    virtual ~CGainCorrManager() = default;
    CGainCorrManager(const CGainCorrManager&) = delete;
    CGainCorrManager& operator=(const CGainCorrManager&) = delete;

    // Takes other's mode, count and values; the own flag stays. Null changes
    // nothing.
    virtual void Copy(const CGainCorrManager* other);

    // n values of 0 dB (n > 0), or an empty table (n <= 0).
    void SetCount(int16_t n);
    // The offset of that position; 0.0 outside 0 .. count - 1.
    float ValueAt(int16_t index) const;
    // Sets one value; ignored outside the table.
    void SetValue(int16_t index, float dB);
    // Every value 0 dB (the setup's reset when no stored setup is found).
    void ZeroValues();

    int16_t mode() const { return m_mode; }
    int16_t count() const { return m_count; }
    std::span<const float> values() const { return m_values; }
    int32_t flag() const { return m_flag; }

    // "GainCorrMode", "GainCorrCount" (REG_DWORD) and, when count > 0,
    // "GainCorrValues" (REG_BINARY, count little-endian floats) in the
    // setup's open key. Save returns false when a write failed.
    bool SaveToRegistry(platform::RegKey& key) const;
    void LoadFromRegistry(const platform::RegKey& key);

    // The "GainC" block at the current position: XVER header "GainC"
    // version 1, int16 mode, int16 count, count floats, int32 flag.
    void WriteToFile(platform::BinaryWriter& file) const;
    // Reads a "GainC" block, or the older layout without header (mode,
    // count, values; flag taken as 1). The mode read is ignored. Returns
    // false, leaving the table as it was, when the block is short, its count
    // is negative or its version is newer than 1; the reader's error flag is
    // then set.
    bool ReadFromFile(platform::BinaryReader& file);

private:
    int16_t m_mode = ModePerElement;
    int16_t m_count = 0;
    std::vector<float> m_values;
    int32_t m_flag = 1;
};
