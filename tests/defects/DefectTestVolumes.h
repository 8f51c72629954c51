#pragma once

#include "cscan/ScanVolume.h"

#include <cstdint>
#include <random>

namespace defects_test {

// A volume of rows x columns x depth cells, all "no echo", steps 1.
inline ScanVolume EmptyVolume(int rows, int columns, int depth, float stepX = 1.0f, float stepY = 1.0f)
{
    ScanVolume v;
    v.rows = static_cast<std::int16_t>(rows);
    v.columns = static_cast<std::int16_t>(columns);
    v.depthCells = static_cast<std::int16_t>(depth);
    v.stepX = stepX;
    v.stepY = stepY;
    v.stepDepth = 1.0f;
    v.cells.assign(static_cast<std::size_t>(rows) * columns * depth, ScanVolume::NoEcho);
    return v;
}

inline void Set(ScanVolume& v, int r, int c, int d, int value)
{
    v.Cells(r, c)[d] = static_cast<std::uint8_t>(value);
}

// Cells below 253 with the given density, values spread over 0..252.
inline ScanVolume RandomVolume(std::mt19937& rng, int rows, int columns, int depth, double density)
{
    ScanVolume v = EmptyVolume(rows, columns, depth, 0.5f, 1.25f);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> value(0, 252);
    for (std::uint8_t& cell : v.cells)
        if (u(rng) < density)
            cell = static_cast<std::uint8_t>(value(rng));
    return v;
}

} // namespace defects_test
