#pragma once

#include <cstdint>

// The region record a setup can hold: six 32-bit values, of which the first
// two are the pulser/receiver's range and display delay from before a
// region of interest limited them to gate A (each only when positive, else
// 0); the other four are kept as they came. The KRT B-scan page creates and
// deletes the record and gives the values back when it leaves.
struct CROIData
{
    float range = 0.0f;
    float displayDelay = 0.0f;
    std::int32_t reserved[4] = {0, 0, 0, 0};

    // All six values of other; nothing without one.
    void Copy(const CROIData* other)
    {
        if (other)
            *this = *other;
    }
};

static_assert(sizeof(CROIData) == 24, "six 32-bit values");
