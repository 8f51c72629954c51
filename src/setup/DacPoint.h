#pragma once

#include <cstdint>

// One DAC point. Also the element of the registry value "DACCurvePoints",
// so the layout is fixed: 12 bytes, little-endian.
struct DacPoint
{
    float time = 0.0f;            // microseconds, time base of DisplayDelay
    float gain = 0.0f;            // dB when taken; attenuation points hold -DBMM
    std::int16_t amplitude = 0;   // 1 ... 1022, 511 = full scale
    std::uint8_t reserved[2] = {0, 0};
};

static_assert(sizeof(DacPoint) == 12, "DacPoint is stored byte for byte");
