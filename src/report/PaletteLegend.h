#pragma once

// The legend of a colour palette at the end of a printed report: a bar of
// the palette's 253 colours with a scale of the values they stand for and,
// optionally, a scale of distances above it, drawn into a 560 x 190 picture
// at 96 DPI and added to the report on a page of its own.

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>

class CPrinter;

namespace report {

constexpr int LegendWidth = 560;
constexpr int LegendHeight = 190;
constexpr int LegendColours = 253;
// Tick k (0..48) stands at x = 27 + 21 * (k / 2) + 10 * (k % 2).
constexpr int LegendTickCount = 49;
int LegendTickX(int k);

// The label of the lower scale at tick k (a multiple of 4). dBScale: from
// leftValue to rightValue in dB; otherwise leftValue and rightValue are
// fractions of full-screen height shown as 20 log10(v) + 40 limited to
// 0..42, and 0.0 where v is not above 0. Written in the C locale.
QString LegendValueLabel(bool dBScale, float leftValue, float rightValue, int k);
// The label of the distance scale at tick k: one decimal in mm, two in inch.
QString LegendDistanceLabel(bool millimetres, float distanceLeft, float distanceRight, int k);

// The legend picture. colours: the palette as 0x00RRGGBB words (blue in the
// low byte), index 0 (the strongest echo) first; entries beyond 253 are not
// used, missing ones stay white.
QImage RenderPaletteLegend(bool millimetres, std::span<const std::uint32_t> colours, bool dBScale, float leftValue,
                           float rightValue, bool distanceScale, float distanceLeft, float distanceRight);

} // namespace report

// Adds the legend to the document: a page break, then centred alignment and
// a font size of 2 points (they stay the document's settings), then the
// legend as a centred picture 150 mm wide and 150 x 190 / 560 mm high.
void DrawPaletteLegend(bool millimetres, CPrinter& document, std::span<const std::uint32_t> colours, bool dBScale,
                       float leftValue, float rightValue, bool distanceScale, float distanceLeft,
                       float distanceRight);
