/*
 * Builds the palette image of a multi-shot picture in two stages. ComputeGeometry derives
 * everything that depends on size and rays: scale, ray paths, sample maps, the pixel entry table
 * and blank image buffers. After that, each frame passes through SetData, which splits it into the
 * shot buffers, and Render, which resamples the shots along their paths and writes colours and
 * shot numbers for the visible region. The sample buffers are allocated separately through
 * InitShots and survive a new geometry. Without valid geometry, Render returns at once and ToImage
 * gives a null image.
 */
#include "bscan/KrtImageBuilder.h"

#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "platform/LargeBlock.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "setup/RayRecord.h"

#include <algorithm>
#include <cmath>

namespace bscan {

namespace {

// Returned by the accessors below for a shot out of range, so that they can hand out references. A
// reference to a real shot's list lasts only until the tables are next rebuilt or freed.
const std::vector<RayPixel> NoPath;
const std::vector<std::int32_t> NoMap;
const std::vector<std::int16_t> NoValues;

// Gives 0 when the setup has no measure of this type or the measure lacks the parameter.
float gateAValue(const CInstrumentSetup& setup, int index)
{
    const auto* measure = dynamic_cast<const CBaseMeasure*>(setup.GetMeasure());
    const CPulrecParam* p = measure ? measure->GetParam(index) : nullptr;
    return p ? p->GetValue() : 0.0f;
}

} // namespace

// Works in data rows relative to the surface. With surfaceRow 30, dataRows 500 and visibleHeight
// 400, scrollY 0 gives rel -30: data row 0 goes to picture row 30 and 370 rows fit. With scrollY
// 100, rel is 70: data row 70 goes to picture row 100, and 400 of the remaining 430 rows are
// shown. A window that ends above the surface or starts below the data gets height 0.
VisibleRows ComputeVisibleRows(int scrollY, int surfaceRow, int dataRows, int visibleHeight)
{
    VisibleRows v;
    const long long rel = static_cast<long long>(scrollY) - surfaceRow;
    v.first = static_cast<int>(std::clamp<long long>(rel, 0, std::max(0, dataRows)));
    v.destRow = std::max(scrollY, surfaceRow);
    long long h = rel >= 0 ? std::max<long long>(0, std::min<long long>(dataRows - v.first, visibleHeight))
                           : std::min<long long>(rel + visibleHeight, dataRows);
    h = std::min<long long>(h, visibleHeight);
    v.height = static_cast<int>(std::max<long long>(0, h));
    return v;
}

// The ray store pointer is read once, here; a store given to the setup later is not followed by an
// existing lookup.
RayLookup RayLookupOf(const CInstrumentSetup& setup)
{
    const CRaysManager* rays = setup.GetRays();
    return [rays](int i) -> const RayRecord* { return rays ? rays->GetRay(i) : nullptr; };
}

KrtViewSettings ViewSettingsOf(const CInstrumentSetup& setup, int W, int H)
{
    KrtViewSettings v;
    v.W = W;
    v.H = H;
    const double unit = setup.GetUnitFactor();
    const auto* law = dynamic_cast<const CBaseFocalLaw*>(setup.GetFocalLaw());
    v.regionOfInterest = setup.roiActive != 0;
    v.roiDepth = unit * gateAValue(setup, CBaseMeasure::IndexAWidth);
    // Without a focal law of the expected type the thickness counts as 0, and so does the depth
    // range.
    v.depth = v.regionOfInterest ? v.roiDepth : unit * (law ? law->GetThickness() : 0.0f);
    v.fliped = setup.flipped != 0;
    v.mirrored = setup.GetSubmode() == CInstrumentSetup::SubmodeStoredScan;
    v.inch = setup.IsInch();
    v.roiStart = gateAValue(setup, CBaseMeasure::IndexAStart);
    return v;
}

// Fills only the RF flag and the palette limits. Fill painting, leg filter, threshold and scroll
// position keep their defaults, which show the whole picture, until the caller sets them.
KrtRenderSettings RenderSettingsOf(const CInstrumentSetup& setup)
{
    KrtRenderSettings r;
    if (const CParamCollection* pulrec = setup.GetPulrec())
        r.rf = pulrec->GetIntValue(CPulrec::Display) == 3;
    if (const CColorRepresentation* c = setup.GetPalette()) {
        r.minDB = c->MinDB;
        r.maxDB = c->MaxDB;
        r.minDBDAC = c->MinDBDAC;
        r.maxDBDAC = c->MaxDBDAC;
    }
    return r;
}

bool KrtImageBuilder::ComputeGeometry(const RayLookup& rays, int shotCount, const std::vector<int>& shotLengths,
                                      const KrtViewSettings& view)
{
    // Frees first, so a failure below leaves no tables of the previous size behind.
    FreeGeometryTables();
    shotCount = std::max(0, shotCount);
    m_geometry = ComputeKrtGeometry(view.W, view.H, ComputeLateralExtent(rays, shotCount), view.depth, view.fliped);
    if (!m_geometry.valid)
        return false;
    m_W = view.W;
    m_H = view.H;
    ApplyToTransformer(m_geometry, m_W, m_H, m_transformer);
    m_scale = MakePictureScale(m_geometry, m_W, m_H, {view.inch, view.mirrored, view.regionOfInterest ? view.roiStart : 0.0});

    PathGeometry pg;
    pg.transformer = &m_transformer;
    pg.W = m_W;
    pg.H = m_H;
    pg.worldWidth = m_geometry.worldWidth;
    pg.worldHeight = m_geometry.worldHeight;
    pg.surfaceRow = m_geometry.surfaceRow;
    pg.mirrored = view.mirrored;
    const RayRecord* first = rays ? rays(0) : nullptr;
    // Origin of x for mirrored pictures; 0 when ray 0 is missing or has no points.
    pg.r0x = first && !first->points.empty() ? first->points[0].x : 0.0f;
    pg.regionOfInterest = view.regionOfInterest;
    pg.roiDepth = view.roiDepth;

    const auto n = static_cast<std::size_t>(shotCount);
    m_paths.assign(n, {});
    m_maps.assign(n, {});
    m_values.assign(n, {});
    const std::size_t size = static_cast<std::size_t>(m_geometry.rowStride) * m_geometry.dataRows;
    // Freeing clears these vectors but keeps their capacity, so a picture of the same or a smaller
    // size reuses its memory. When the block is too small, it is released before the larger one is
    // reserved, so the two never exist together.
    for (auto* picture : {&m_image, &m_shotMap}) {
        if (picture->capacity() < size) {
            std::vector<std::uint8_t>().swap(*picture);
            platform::reserveInLargePages(*picture, size);
        }
        picture->assign(size, 255);
    }
    m_blank = true;
    for (std::size_t i = 0; i < n; ++i) {
        // An unusable ray leaves its path and map empty. The shot keeps its index, and Render
        // recognises it by the empty map.
        const RayRecord* ray = rays ? rays(static_cast<int>(i)) : nullptr;
        if (!IsRayUsable(ray))
            continue;
        m_paths[i] = TraceRayPath(ray, pg);
        const int d = i < shotLengths.size() ? shotLengths[i] : 0;
        m_maps[i] = BuildSampleMap(static_cast<int>(m_paths[i].size()), d);
    }
    m_table = TracePixelEntries(m_geometry.rowStride, m_geometry.dataRows, m_paths, rays,
                                {m_W, m_geometry.worldWidth, view.fliped, view.mirrored});
    FillHoles(m_table);
    FillHoles(m_table);
    return true;
}

bool KrtImageBuilder::ComputeGeometry(const CInstrumentSetup& setup, int shotCount, int W, int H)
{
    std::vector<int> lengths(static_cast<std::size_t>(std::max(0, shotCount)), 0);
    // Without a shot table every length stays 0.
    if (const CShotsManager* table = setup.GetShots())
        for (std::size_t i = 0; i < lengths.size(); ++i)
            lengths[i] = table->GetShotLength(static_cast<int>(i));
    return ComputeGeometry(RayLookupOf(setup), shotCount, lengths, ViewSettingsOf(setup, W, H));
}

// The reduced sources go too, because their runs were derived from the pixel entries dropped here.
// The sample buffers stay, so the last frame can be rendered again at a new size.
void KrtImageBuilder::FreeGeometryTables()
{
    m_geometry = KrtGeometry{};
    m_scale = PictureScale{};
    m_table = PixelEntryTable(0, 0);
    m_paths.clear();
    m_maps.clear();
    m_values.clear();
    m_image.clear();
    m_shotMap.clear();
    m_sources.Clear();
    m_W = m_H = 0;
}

const std::vector<RayPixel>& KrtImageBuilder::Path(int shot) const
{
    return shot >= 0 && shot < ShotCount() ? m_paths[static_cast<std::size_t>(shot)] : NoPath;
}

const std::vector<std::int32_t>& KrtImageBuilder::SampleMap(int shot) const
{
    return shot >= 0 && shot < ShotCount() ? m_maps[static_cast<std::size_t>(shot)] : NoMap;
}

const std::vector<std::int16_t>& KrtImageBuilder::Values(int shot) const
{
    return shot >= 0 && shot < ShotCount() ? m_values[static_cast<std::size_t>(shot)] : NoValues;
}

KrtShotBuffers::SplitResult KrtImageBuilder::SetData(const INCOMING_DATA* frame, const CShotsManager& table)
{
    // Splitting comes first: a refused frame then leaves the old picture standing along with the
    // old samples. For an accepted one the clearing matters because Render writes only the visible
    // region, and pixels outside it would otherwise keep colours of an earlier frame.
    const auto result = m_shots.Split(frame, table);
    // Just after new tables the picture is still blank: a zoom need not
    // clear megabytes twice.
    if (result != KrtShotBuffers::SplitResult::Refused && !m_blank) {
        std::fill(m_image.begin(), m_image.end(), std::uint8_t{255});
        std::fill(m_shotMap.begin(), m_shotMap.end(), std::uint8_t{255});
        m_blank = true;
    }
    return result;
}

void KrtImageBuilder::Render(const RayLookup& rays, const KrtRenderSettings& settings)
{
    if (!m_geometry.valid)
        return;
    ResampleParams rp;
    rp.rf = settings.rf;
    rp.dacNormalized = settings.dacNormalized;
    rp.minDB = settings.minDB;
    rp.maxDB = settings.maxDB;
    rp.minDBDAC = settings.minDBDAC;
    rp.maxDBDAC = settings.maxDBDAC;
    m_state.paintFill = settings.paintFill;
    m_state.legFilter = settings.legFilter;
    // The value counts are part of the state that decides which entries count. A shot that gains
    // or loses its values therefore changes the state, while new amplitudes alone do not.
    m_state.valueCounts.assign(static_cast<std::size_t>(ShotCount()), 0);
    for (int i = 0; i < ShotCount(); ++i) {
        auto& values = m_values[static_cast<std::size_t>(i)];
        const RayRecord* ray = rays ? rays(i) : nullptr;
        const auto& map = m_maps[static_cast<std::size_t>(i)];
        // A ray that has become invalid since the tables were built, or a
        // shot without samples, shows nothing.
        const auto samples = m_shots.Samples(i);
        if (!IsRayUsable(ray) || map.empty() || samples.empty()) {
            values.clear();
            continue;
        }
        // Set for every shot, even to an empty span, since rp is shared by the loop and would
        // otherwise carry over the previous ray's curve. The span only views the ray's own data.
        rp.dac = ray->HasAScan() ? std::span<const std::int16_t>(ray->ascan) : std::span<const std::int16_t>{};
        values = ResampleShot(samples, map, rp);
        m_state.valueCounts[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(values.size());
    }

    const int visibleWidth = settings.visibleWidth < 0 ? m_W : settings.visibleWidth;
    const int visibleHeight = settings.visibleHeight < 0 ? m_H : settings.visibleHeight;
    ComposeParams cp;
    cp.paintFill = settings.paintFill;
    cp.legFilter = settings.legFilter;
    cp.thresholdEnd = settings.thresholdEnd;
    cp.column0 = settings.scrollX;
    cp.columnEnd = settings.scrollX + visibleWidth;
    // Picture rows become data rows. With surfaceRow 30, 500 data rows and a visible height of
    // 400, scrollY 0 gives rows 0 to 369 and scrollY 100 gives rows 70 to 469. A window wholly
    // above the surface makes rowEnd 0 or less, and nothing is drawn.
    cp.row0 = std::max(0, settings.scrollY - m_geometry.surfaceRow);
    cp.rowEnd = std::min(m_geometry.dataRows, settings.scrollY - m_geometry.surfaceRow + visibleHeight);
    // Which entries count changes only with the state; a frame then only
    // gathers node colours. ComposeImage stays for what the reduction does
    // not cover (a colour above 252, a table beyond 32-bit indices).
    if (!m_sources.Holds(m_state))
        m_sources.Build(m_table, m_state);
    // Cleared before composing, so that the next SetData wipes whatever is drawn here.
    m_blank = false;
    if (!m_sources.Compose(m_values, cp, m_image, m_shotMap))
        ComposeImage(m_table, m_values, cp, m_image, m_shotMap);
}

KrtShotBuffers::SplitResult KrtImageBuilder::Compose(const INCOMING_DATA* frame, const CShotsManager& table,
                                                     const RayLookup& rays, const KrtRenderSettings& settings)
{
    const auto result = SetData(frame, table);
    if (result != KrtShotBuffers::SplitResult::Refused)
        Render(rays, settings);
    return result;
}

QImage KrtImageBuilder::ToImage(const BScanPalette::Table& colours) const
{
    if (!m_geometry.valid || m_W <= 0 || m_H <= 0)
        return {};
    QImage image(m_W, m_H, QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    QList<QRgb> table(256);
    // The high byte makes each colour opaque.
    for (int i = 0; i < 256; ++i)
        table[i] = 0xFF000000u | colours[static_cast<std::size_t>(i)];
    image.setColorTable(table);
    image.fill(255);
    // Scroll 0 and the full height select all data rows that fit below the surface. Rows outside
    // them keep the 255 of the fill above.
    const VisibleRows rows = ComputeVisibleRows(0, m_geometry.surfaceRow, m_geometry.dataRows, m_H);
    for (int r = 0; r < rows.height; ++r) {
        const std::uint8_t* src = m_image.data() + static_cast<std::size_t>(rows.first + r) * m_geometry.rowStride;
        // Data rows are rowStride bytes apart, but only the W picture columns are copied.
        std::copy_n(src, m_W, image.scanLine(rows.destRow + r));
    }
    return image;
}

// With surfaceRow 30, picture row 45 reads data row 15. Columns are checked against the row
// stride, not the picture width, so padding columns can be read as well.
int KrtImageBuilder::ColorAt(int column, int pictureRow) const
{
    const int row = pictureRow - m_geometry.surfaceRow;
    if (!m_geometry.valid || column < 0 || column >= m_geometry.rowStride || row < 0 || row >= m_geometry.dataRows)
        return 255;
    return m_image[static_cast<std::size_t>(row) * m_geometry.rowStride + column];
}

} // namespace bscan
