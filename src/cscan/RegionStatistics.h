#pragma once

#include "cscan/CScanViewGeometry.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

struct ScanVolume;
struct SliceCursor;

// The region a closed polygon selects on the C-scan's top image, and the
// distribution of the amplitudes or first-echo depths of its cells.
namespace cscan {

// Image pixels inside a polygon by the winding rule. A pixel belongs to the
// region when its centre lies inside; a centre on an edge belongs to it only
// on the left or top edge (right and bottom edges out), so a rectangle from
// (0, 0) to (4, 3) holds exactly the 4 x 3 pixels 0..3, 0..2.
struct PixelRegion
{
    QRect box;                        // bounding box of the pixels; empty when none
    std::vector<std::uint8_t> mask;   // box-sized, row-major, 1 inside
    long long pixels = 0;
    bool Contains(int x, int y) const
    {
        return box.contains(x, y)
               && mask[static_cast<std::size_t>(y - box.top()) * box.width() + (x - box.left())] != 0;
    }
    // GDI's box: right and bottom exclusive.
    int Right() const { return box.left() + box.width(); }
    int Bottom() const { return box.top() + box.height(); }
};
PixelRegion RasterizePolygon(const std::vector<QPoint>& vertices);

// Client vertices to image coordinates (column, row counted from the image
// top): mirrored back first in a flipped view.
std::vector<QPoint> PolygonToImage(const std::vector<QPoint>& client, const CScanLayout& l, int scrollX, int scrollY,
                                   int imageHeight, bool flipped);

struct RegionInput
{
    const ScanVolume* volume = nullptr;
    const std::vector<int>* rowEnds = nullptr;      // image columns of each volume row
    const std::vector<int>* columnEnds = nullptr;   // image rows (from the bottom) of each volume column
    int imageWidth = 0, imageHeight = 0;
    bool amplitude = true;   // the amplitude picture is shown, else the distance picture
    bool dac = false;
    // Palette values.
    float minDB = 0.01f, maxDB = 1.3f, minDBDAC = -40.0f, maxDBDAC = 42.0f;
    int colorThreshold = 253;
    const SliceCursor* slice = nullptr;
    bool inch = false;
};

struct RegionStatistics
{
    static constexpr int Bars = 20;
    static constexpr int MinimumCells = 100;
    long long regionPixels = 0;
    long long cellCount = 0;
    std::array<std::int32_t, 40> bars{};
    int numberOfBars = Bars;
    QStringList labels;   // numberOfBars + 1 bar-edge labels
    int labelStep = 4;
    QString axisLetter, axisUnit;
    double mean = 0.0;
    double sigma = 0.0;   // the standard deviation
    // The bounding box in the setup's unit, the area and its text.
    float xMin = 0, xMax = 0, yTop = 0, yBottom = 0;
    double area = 0.0;
    QString areaText;
    bool inch = false;
    bool Enough() const { return cellCount >= MinimumCells; }
};

// Bar of a colour index, and the value it stands for (dB), with the DAC
// switch or linear; finite for any palette values.
int AmplitudeBar(int index, bool dac);
double AmplitudeValue(int index, bool dac, float minDB, float maxDB, float minDBDAC, float maxDBDAC);
// The 21 edge labels of the amplitude axis.
QStringList AmplitudeLabels(bool dac, float minDB, float maxDB, float minDBDAC, float maxDBDAC);

RegionStatistics ComputeRegionStatistics(const PixelRegion& region, const RegionInput& in);

// The region's picture for the histogram: the shown top image (bottom-up
// palette bytes) copied 1:1 over the region's box, pixels outside the
// region replaced by the hatch pattern.
QImage RegionThumbnail(const std::vector<std::uint8_t>& image, int stride, int imageHeight,
                       const QVector<QRgb>& table, const PixelRegion& region);
// The pattern outside the region: thin grey "/" lines on white, 8 x 8.
bool HatchPatternInk(int x, int y);

} // namespace cscan
