#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <span>

namespace palette {

// A built colour table: entry 0 colours the strongest echo, higher entries
// weaker ones. Entries are COLORREF (0x00BBGGRR).
using ColorTable = std::array<COLORREF, 256>;

// Palette kinds (CColorRepresentation::ColorPaletteNum).
enum PaletteKind : int {
    KindRainbow = 0,
    KindRainbowReversed = 1,
    KindGrey = 2,
    KindRedYellow = 3,
    KindWhiteBlack = 4,
    KindYellowRed = 5,
};
} // namespace palette

// Fills table from the palette kind (0..5) and one parameter set: number of
// colours, origin and interval. A kind outside 0..5 leaves the table as it
// is. The number of colours is taken within 0..255, origin and interval
// within 0..253 (only an imported file can bring other values).
void BuildColorTable(int kind, int numColors, int origin, int interval, std::span<COLORREF, 256> table);

// Kind 0 alone (same arguments and limits).
void BuildRainbowTable(int numColors, int origin, int interval, std::span<COLORREF, 256> table);
