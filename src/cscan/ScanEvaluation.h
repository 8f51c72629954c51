#pragma once

#include <cstdint>
#include <vector>

// Colour indices, pixel boundary tables and view-following arithmetic of a
// C-scan; plain functions so the view, the end view and the tests share them.
namespace cscan {

// Linear palette: MinDB / MaxDB are fractions of full screen height.
// 0 strongest ... 253 no echo. A non-finite amplitude gives 253.
int LinearColorIndex(float amplitude, float minDB, float maxDB);
// DAC-normalised palette: dB against the DAC curve value. A curve value of
// 0 or less has no meaning here and falls back to the linear palette.
int DacColorIndex(float amplitude, float dacValue, float minDBDAC, float maxDBDAC, float minDB, float maxDB);
// First threshold crossing at a depth: 0 at the top of the window, 253 at
// its bottom.
int DistanceIndex(float depth, float origin, float extent);

// End pixels (exclusive) of n cells over a pixels: every cell gets
// floor(a / n) or one more pixel, entry k never above (k + 1) x a / n.
std::vector<int> BuildPixelMap(int n, int a);
// Rows when the last row is shorter than a step: every full row gets its
// share of the pixels, the last row the rest.
std::vector<int> BuildPartialRowMap(int rows, float stepX, float extentX, int a);
// True when the scan length is not a whole number of X steps.
bool LastRowIsPartial(int rows, float stepX, float extentX);

// Horizontal follow of the last stored row: a is the end pixel of that row,
// s the scroll position; returns the new scroll position (0 .. maxScroll).
int AutoScrollX(int a, int s, int visibleWidth, int imageWidth, int maxScroll);
// Vertical follow of the last stored column c with f the first visible
// column; returns the new scroll position (0 .. maxScroll).
int AutoScrollY(int c, int f, int scroll, int pageStep, int maxScroll, int shots, int columns, int lines,
                int viewedLines);
// The length a scroll position stands for: pixels x extent / (size - 1).
float ViewStartFromScroll(int pixels, float extent, int imageSize);

} // namespace cscan
