#pragma once

#include <array>

namespace filesel {

// The file page's split between the folder tree and the file list. The
// tree's right edge on a page `pageWidth` pixels wide: (W - 40) / 3.5,
// rounded, or further right as far as the tree needs to show its names
// whole (treeWanted pixels from its left edge at 20), as long as the list
// beside it (3 pixels after the tree, up to 20 pixels before the page's
// right edge) keeps listLeast pixels.
int TreeRight(int pageWidth, int treeWanted, int listLeast);

// The file list's columns (name, type, date) in `inside` pixels: 150, 255
// and 105; where the list is narrower than that, the type column gives up
// its spare room, down to typeLeast.
std::array<int, 3> ListColumnWidths(int inside, int typeLeast);
inline constexpr int NameColumnWidth = 150;
inline constexpr int TypeColumnWidth = 255;
inline constexpr int DateColumnWidth = 105;

} // namespace filesel
