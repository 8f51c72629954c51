/*
 * Works out pixel widths for the file page from its arguments alone.
 */
#include "filesel/FilePageLayout.h"

#include <algorithm>
#include <cmath>

namespace filesel {

int TreeRight(int pageWidth, int treeWanted, int listLeast)
{
    constexpr int Margin = 20, Gap = 3;
    const int base = static_cast<int>(std::lround((pageWidth - 40) / 3.5));
    const int widest = pageWidth - Margin - listLeast - Gap;
    // The base wins even over listLeast. Width 1000, treeWanted 300, listLeast 400: base 274,
    // widest 577, result 320.
    return std::max(base, std::min(Margin + treeWanted, widest));
}

std::array<int, 3> ListColumnWidths(int inside, int typeLeast)
{
    const int spare = inside - NameColumnWidth - DateColumnWidth;
    const int type = std::max(std::min(TypeColumnWidth, typeLeast), std::min(TypeColumnWidth, spare));
    return {NameColumnWidth, type, DateColumnWidth};
}

} // namespace filesel
