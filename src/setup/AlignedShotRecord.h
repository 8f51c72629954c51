#pragma once

#include <cstdint>
#include <vector>

// The image shots of one frame realigned on the interface echo, and the
// window delay they were recorded with. Owned by the pulser/receiver; read
// from B-scan files that carry a shot-alignment block.
struct AlignedShotRecord
{
    std::int16_t count = 0;                   // image shots M
    std::int32_t total = 0;                   // aligned samples S
    std::vector<std::int16_t> startIndices;   // M crossing indices
    std::vector<std::int16_t> samples;        // S samples, shot after shot
    std::vector<std::int16_t> lengths;        // M samples per shot
    float windowDelay = 0.0f;                 // microseconds
};
