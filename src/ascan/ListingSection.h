#pragma once

// The setup listing as data: sections of "label = value" lines built from a
// setup, and the row arithmetic of its two-column tables. The viewer control
// lays them out and paints them.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CInstrumentSetup;
struct CROIData;

struct ListingSection
{
    QString title;
    QStringList lines;
};

namespace ascan {

// What the caller adds to what the setup holds.
struct ListingInputs
{
    int shotSelected = 0;
    // A stored scan: its X positions, the encoder it names (empty: none)
    // and its X step.
    int storedScanCount = 0;
    QString storedScanText;
    float storedScanDistance = 0.0f;
    // The focal law's EmitIncidence and RcvIncidence when the setup was bound.
    float emitAngle = 0.0f;
    float rcvAngle = 0.0f;
};

// The sections of the listing, in order.
std::vector<ListingSection> BuildListingSections(const CInstrumentSetup& setup, const ListingInputs& in);

// Rows of a two-column table of count lines: line i and line i + rows share
// row i.
int ListingRows(int count);

// A number written as "12." gets its trailing zero: "12.0".
QString AddTrailingZero(const QString& text);

// The region-of-interest record belongs to the B-scan page, which knows its
// layout; the listing asks it for the record's two lengths through this
// reader (none installed: no region section).
using RoiLengthReader = std::function<bool(const CROIData& roi, float& first, float& second)>;
RoiLengthReader SetRoiLengthReader(RoiLengthReader reader);

} // namespace ascan
