#pragma once

#include "bscan/BScanPalette.h"
#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "bscan/KrtImage.h"
#include "bscan/KrtPixelSources.h"
#include "bscan/KrtScale.h"
#include "bscan/KrtRayTables.h"
#include "bscan/KrtShotBuffers.h"

#include <QImage>

#include <cstdint>
#include <vector>

class CInstrumentSetup;
class CShotsManager;
struct INCOMING_DATA;

namespace bscan {

// What the geometry of a KRT picture depends on besides its rays.
struct KrtViewSettings
{
    int W = 0;                      // picture width (visible width x zoom)
    int H = 0;                      // picture height
    double depth = 0.0;             // K: depth range in millimetres
    bool fliped = false;            // mirrored left to right
    bool mirrored = false;          // stored-scan pictures: x measured from point 0 of ray 0
    bool regionOfInterest = false;  // the depth range is gate A's window
    double roiDepth = 0.0;          // aWidth in millimetres
    bool inch = false;              // the program's unit, for the picture's scale
    double roiStart = 0.0;          // aStart in the program's unit
};

// Amplitude scaling and the visible region of one render.
struct KrtRenderSettings
{
    bool rf = false;
    bool dacNormalized = false;
    float minDB = 0.01f;
    float maxDB = 1.3f;
    float minDBDAC = -40.0f;
    float maxDBDAC = 42.0f;
    bool paintFill = false;
    int legFilter = 0;
    int thresholdEnd = 253;
    int scrollX = 0;
    int scrollY = 0;
    int visibleWidth = -1;   // -1: the whole picture
    int visibleHeight = -1;
};

// Rows of the colour image that are shown: data row first goes to picture
// row destRow, height rows of it; nothing when height is 0.
struct VisibleRows
{
    int first = 0;
    int destRow = 0;
    int height = 0;
};
VisibleRows ComputeVisibleRows(int scrollY, int surfaceRow, int dataRows, int visibleHeight);

// The ray lookup of a setup's ray store (null rays for a setup without one).
// The setup must outlive the lookup.
RayLookup RayLookupOf(const CInstrumentSetup& setup);
// Geometry inputs read from a setup: depth from the focal law's Thickness or,
// in region-of-interest mode, gate A's width; flip and submode flags.
KrtViewSettings ViewSettingsOf(const CInstrumentSetup& setup, int W, int H);
// Scaling read from a setup: RF display and the palette's limits.
KrtRenderSettings RenderSettingsOf(const CInstrumentSetup& setup);

// The widget-free core of the KRT picture: the geometry and the ray tables
// of a picture size, the shots' sample buffers, and the 8-bit palette image
// with its shot map composed from them. The control only blits the image.
class KrtImageBuilder
{
public:
    // Geometry, transformer, ray paths, sample maps, pixel entries and gap
    // and hole filling for shotCount shots (shot i's ray is rays(i); its
    // samples shotLengths[i], 0 beyond the list). False, and no tables, for
    // a picture too small to hold the depth range.
    bool ComputeGeometry(const RayLookup& rays, int shotCount, const std::vector<int>& shotLengths,
                         const KrtViewSettings& view);
    // The same from a bound setup: its rays, shot table and settings.
    bool ComputeGeometry(const CInstrumentSetup& setup, int shotCount, int W, int H);
    void FreeGeometryTables();
    bool HasTables() const { return m_geometry.valid; }

    // Sample buffers, one per shot, sized from the lengths.
    void InitShots(const std::vector<int>& lengths) { m_shots.Allocate(lengths); }
    void InitShots(const CShotsManager& table) { m_shots.Allocate(table); }
    KrtShotBuffers& Shots() { return m_shots; }
    const KrtShotBuffers& Shots() const { return m_shots; }

    // Splits a frame (null: silence) into the buffers; a refused frame
    // leaves them as they were. The colour image is reset to 255 first.
    KrtShotBuffers::SplitResult SetData(const INCOMING_DATA* frame, const CShotsManager& table);
    // Resamples every shot from its buffer and composes the visible region.
    // rays tells which rays are valid now and gives their DAC curves.
    void Render(const RayLookup& rays, const KrtRenderSettings& settings);
    // SetData and Render in one.
    KrtShotBuffers::SplitResult Compose(const INCOMING_DATA* frame, const CShotsManager& table, const RayLookup& rays,
                                        const KrtRenderSettings& settings);

    const KrtGeometry& Geometry() const { return m_geometry; }
    const CViewTransformer& Transformer() const { return m_transformer; }
    // The picture's own scale, in the program's unit (invalid without tables).
    const PictureScale& Scale() const { return m_scale; }
    int Width() const { return m_W; }
    int Height() const { return m_H; }
    int ShotCount() const { return static_cast<int>(m_paths.size()); }
    const std::vector<RayPixel>& Path(int shot) const;
    const std::vector<std::int32_t>& SampleMap(int shot) const;
    const std::vector<std::int16_t>& Values(int shot) const;
    const PixelEntryTable& Entries() const { return m_table; }

    // Data rows x row stride colour indices (255: no data) and the shot
    // that gave each pixel its colour (255: none).
    const std::vector<std::uint8_t>& Image() const { return m_image; }
    const std::vector<std::uint8_t>& ShotMap() const { return m_shotMap; }
    // Colour at a picture pixel (255 outside the data rows).
    int ColorAt(int column, int pictureRow) const;
    // The whole W x H picture as an 8-bit image with the colour table:
    // white (255) above the surface and below the depth range. Null
    // without tables.
    QImage ToImage(const BScanPalette::Table& colours) const;

private:
    KrtGeometry m_geometry;
    CViewTransformer m_transformer;
    PictureScale m_scale;
    int m_W = 0;
    int m_H = 0;
    PixelEntryTable m_table{0, 0};
    std::vector<std::vector<RayPixel>> m_paths;
    std::vector<std::vector<std::int32_t>> m_maps;
    std::vector<std::vector<std::int16_t>> m_values;
    std::vector<std::uint8_t> m_image;
    std::vector<std::uint8_t> m_shotMap;
    bool m_blank = false;  // image and shot map all 255 since they were last cleared
    KrtShotBuffers m_shots;
    // The table reduced to the state of the last render.
    KrtPixelSources m_sources;
    KrtPixelSources::State m_state;
};

} // namespace bscan
