/*
 * Turns amplitudes and depths into colour indices from 0 to 253, spreads the rows and columns of a
 * volume over image pixels, and works out scroll positions. The two amplitude functions meet in
 * one scale from 0 to 664, which is inverted, so strong echoes get low indices; depths run the
 * other way. The pixel maps hold running ends: entry k is the pixel just past cell k, and equal
 * neighbours mean a cell without pixels. Nothing is kept between calls.
 */
#include "cscan/ScanEvaluation.h"

#include "common/RoundHalfAway.h"
#include "cscan/ScanVolume.h"

#include <algorithm>
#include <cmath>

namespace cscan {

namespace {

int indexFromScale(double s)
{
    if (s > 664.0)
        return 0;
    // The scale is turned round: 0 gives 253, 166 gives 253 - 63.25 = 189.75 and so 190, and 664
    // gives 0.
    const long long v = RoundHalfAway<long long>(253.0 - s / 664.0 * 253.0);
    return static_cast<int>(std::clamp<long long>(v, 0, 253));
}

} // namespace

int LinearColorIndex(float amplitude, float minDB, float maxDB)
{
    if (!std::isfinite(amplitude))
        return 253;
    const double range = static_cast<double>(maxDB) - minDB;
    // Only the part of minDB above 0.01 shifts the amplitude, at 511 per unit. With minDB 0.01 and
    // maxDB 1.31 the factor is 1, so an amplitude of 166 stays 166 on the scale and gets index
    // 190.
    const double lifted = amplitude - (static_cast<double>(minDB) - 0.01) * 511.0;
    if (!(range > 0.0))   // an empty range is a step at its start
        return lifted > 0.0 ? 0 : 253;
    double s = lifted / range * 1.3;
    if (!(s > 0.0))
        s = 0.0;
    if (s >= 32000.0)
        return 0;
    return indexFromScale(s);
}

int DacColorIndex(float amplitude, float dacValue, float minDBDAC, float maxDBDAC, float minDB, float maxDB)
{
    // Without a usable DAC value there is no ratio to form, so the cell falls back to the linear
    // scale.
    if (!(dacValue > 0.0f) || !std::isfinite(dacValue))
        return LinearColorIndex(amplitude, minDB, maxDB);
    if (!(amplitude > 0.0f) || !std::isfinite(amplitude))
        return 253;
    const double range = static_cast<double>(maxDBDAC) - minDBDAC;
    const double dB = 20.0 * std::log10(static_cast<double>(amplitude) / dacValue);
    if (!(range > 0.0))
        return dB > minDBDAC ? 0 : 253;
    // Values below the minimum are lifted to it and get 253; those above the maximum pass 664 and
    // get 0. With limits of -40 and 42, an amplitude equal to its DAC value is 0 dB, 40 / 82 of
    // the range, and gets index 130.
    const double s = (std::max<double>(dB, minDBDAC) - minDBDAC) * 664.0 / range;
    return indexFromScale(s);
}

int DistanceIndex(float depth, float origin, float extent)
{
    if (!(extent > 0.0f))
        return 253;
    const double v = (static_cast<double>(depth) - origin) / extent * 253.0;
    // Tested before rounding, since NaN or infinity has no integer value to convert to.
    if (!std::isfinite(v))
        return 253;
    return static_cast<int>(std::clamp<long long>(RoundHalfAway<long long>(v), 0, 253));
}

namespace {

// Entry k = entry k-1 + c0 (+1 while that stays at or below (k+1) x share).
void spread(std::vector<int>& ends, int count, double share, int limit)
{
    const int c0 = static_cast<int>(std::floor(share));
    int prev = 0;
    // A share of 2.5 gives ends 2, 5, 7, 10. The 1e-9 keeps an end that should fall exactly on a
    // whole pixel from being lost to floating-point error.
    for (int k = 0; k < count; ++k) {
        int e;
        if (k == 0)
            e = c0;
        else if (prev + c0 + 1 <= (k + 1) * share + 1e-9)
            e = prev + c0 + 1;
        else
            e = prev + c0;
        e = std::min(e, limit);
        ends[k] = e;
        prev = e;
    }
}

} // namespace

std::vector<int> BuildPixelMap(int n, int a)
{
    if (n <= 0)
        return {};
    a = std::max(a, 0);
    std::vector<int> ends(n);
    // (k + 1) x a / n with integer a and n: compare in exact integers.
    const int c0 = a / n;
    int prev = 0;
    // Each end equals (k + 1) x a / n rounded down, so the last is exactly a. Four cells on 10
    // pixels end at 2, 5, 7, 10; on 2 pixels they end at 0, 1, 1, 2, and two cells get none.
    for (int k = 0; k < n; ++k) {
        int e;
        if (k == 0)
            e = c0;
        else if (static_cast<long long>(prev + c0 + 1) * n <= static_cast<long long>(k + 1) * a)
            e = prev + c0 + 1;
        else
            e = prev + c0;
        e = std::min(e, a);
        ends[k] = e;
        prev = e;
    }
    return ends;
}

bool LastRowIsPartial(int rows, float stepX, float extentX)
{
    return std::fabs(extentX - rows * stepX) > 0.001f;
}

std::vector<int> BuildPartialRowMap(int rows, float stepX, float extentX, int a)
{
    if (rows <= 0)
        return {};
    a = std::max(a, 0);
    std::vector<int> ends(rows, a);
    if (rows == 1 || !(extentX > 0.0f))
        return ends;
    // The full rows' pixels, kept in 64 bits (a 16-bit value wraps for wide images).
    const long long full = RoundHalfAway<long long>(static_cast<double>(rows - 1) * stepX / extentX * a);
    // The clamp keeps the full rows inside the image when their steps add up to more than the
    // extent; the last row then gets no pixels. Four rows of step 1 over 3.5 on 70 pixels give 60
    // for the full rows, so the ends are 20, 40, 60, 70.
    const double share = static_cast<double>(std::clamp<long long>(full, 0, a)) / (rows - 1);
    spread(ends, rows - 1, share, a);
    ends[rows - 1] = a;
    return ends;
}

int AutoScrollX(int a, int s, int visibleWidth, int imageWidth, int maxScroll)
{
    maxScroll = std::max(maxScroll, 0);
    // Scrolls back by 200 when a is less than 20 past s, and forward by 200 when it is beyond two
    // thirds of the visible width and enough image remains. With 600 visible and s = 0, that
    // starts above 400.
    if (a - s >= 20 || s <= 0) {
        if (a - s > RoundHalfAway<long long>(2.0 * visibleWidth / 3.0) && visibleWidth + 1 < imageWidth - s)
            return std::min(s + 200, maxScroll);
        return s;
    }
    return std::max(s - 200, 0);
}

int AutoScrollY(int c, int f, int scroll, int pageStep, int maxScroll, int shots, int columns, int lines,
                int viewedLines)
{
    if (c < 0)
        return scroll;
    // The margin is a fifth of the shots: 16 shots give 3. With 60 columns on 4 lines and 2 lines
    // viewed, the view pages back below a distance of 3 and forward above 15 - 3 = 12.
    const long long m = RoundHalfAway<long long>(0.2 * shots);
    if (scroll > 0 && c - f < m)
        return std::max(scroll - pageStep, 0);
    const long long perLine = lines > 0 ? columns / lines : columns;
    if (c - f > perLine * (viewedLines - 1) - m && scroll < maxScroll)
        return std::min(scroll + pageStep, maxScroll);
    return scroll;
}

float ViewStartFromScroll(int pixels, float extent, int imageSize)
{
    if (imageSize <= 1)
        return 0.0f;
    // Dividing by imageSize - 1 makes the last pixel stand for the whole extent: pixel 50 of 101
    // over an extent of 50 is 25. The test above keeps the divisor from being zero.
    return static_cast<float>(pixels) * extent / static_cast<float>(imageSize - 1);
}

} // namespace cscan
