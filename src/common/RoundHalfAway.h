#pragma once

// Rounding of the program: every conversion of a real value to an integer
// pixel, sample, index, percentage or code rounds half away from zero
// (2.5 -> 3, -2.5 -> -3).

#include <cmath>
#include <concepts>
#include <limits>

// v rounded half away from zero into T. NaN and the infinities give 0;
// finite values beyond T's range give T's smallest or largest value.
template <std::integral T = int>
T RoundHalfAway(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::round(v);
    // T's largest value may not be a double (64 bits): compare with 2^(bits).
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    if (r >= hi)
        return std::numeric_limits<T>::max();
    if (r < lo)
        return std::numeric_limits<T>::min();
    return static_cast<T>(r);
}

// The int form the file readers and writers use.
inline int RoundToInt(double x)
{
    return RoundHalfAway<int>(x);
}
