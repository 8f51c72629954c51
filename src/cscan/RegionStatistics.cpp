/*
 * Evaluates a polygon drawn on the C-scan: which pixels it holds, how the echoes beneath them are
 * distributed, and a small picture of it. PolygonToImage moves client points into image
 * coordinates, RasterizePolygon turns them into a box with a mask, and that PixelRegion feeds both
 * ComputeRegionStatistics and RegionThumbnail. Region lines count from the top while the image and
 * its column table count from the bottom, so both consumers flip Y. The amplitude helpers share
 * one scale, in which index 0 is the strongest echo and belongs to bar 0.
 */
#include "cscan/RegionStatistics.h"

#include "common/RoundHalfAway.h"
#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace cscan {

namespace {

// A polygon edge meeting the centre line of a pixel row. dir is 1 for an edge running towards
// larger y and -1 for the opposite; summed from left to right they give the winding number.
struct Crossing
{
    double x;
    int dir;
};

// 20 log10 of a palette amplitude + 40, within the axis 0 .. 42 dB. A
// non-positive amplitude (a palette with MinDB at or below 0) is the
// bottom of the axis, never -inf or NaN.
double linearDb(double amplitude)
{
    if (!(amplitude > 0.0))
        return 0.0;
    // An amplitude of 1 gives 40 dB and 0.1 gives 20 dB; the cap is reached at about 1.26.
    const double v = 20.0 * std::log10(amplitude) + 40.0;
    return std::isfinite(v) ? std::min(v, 42.0) : 0.0;
}

} // namespace

PixelRegion RasterizePolygon(const std::vector<QPoint>& v)
{
    PixelRegion r;
    if (v.size() < 3)
        return r;
    int minY = v[0].y(), maxY = v[0].y();
    for (const QPoint& p : v) {
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // Spans per scanline first, then the box and the mask.
    struct Span
    {
        int y, x0, x1;   // x1 exclusive
    };
    std::vector<Span> spans;
    std::vector<Crossing> xs;
    const std::size_t n = v.size();
    for (int y = minY; y < maxY; ++y) {
        // The vertices are whole numbers, so a line through pixel centres never meets one and each
        // edge is either crossed cleanly or missed.
        const double yc = y + 0.5;
        xs.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const QPoint a = v[i], b = v[(i + 1) % n];
            // A horizontal edge has no crossing with the centre line and would divide by zero
            // below.
            if (a.y() == b.y())
                continue;
            const double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
            if (yc < lo || yc >= hi)
                continue;
            const double x = a.x() + (yc - a.y()) * double(b.x() - a.x()) / double(b.y() - a.y());
            xs.push_back({x, b.y() > a.y() ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
        int winding = 0;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            winding += xs[i].dir;
            // Zero winding means the gap between these two crossings lies outside the polygon.
            if (winding == 0)
                continue;
            // Pixels whose centre lies in [x_i, x_i+1): the left edge in, the right out.
            const int x0 = static_cast<int>(std::ceil(xs[i].x - 0.5));
            // Crossings at 1.2 and 3.5 give x0 = 1 and x1 = 3: the centres 1.5 and 2.5 are inside,
            // while 3.5 lies on the excluded right edge.
            const int x1 = static_cast<int>(std::ceil(xs[i + 1].x - 0.5));
            if (x1 > x0) {
                // Crossings inside the shape split one run into touching pieces; these are joined
                // so that a row keeps few spans.
                if (!spans.empty() && spans.back().y == y && spans.back().x1 >= x0)
                    spans.back().x1 = std::max(spans.back().x1, x1);
                else
                    spans.push_back({y, x0, x1});
            }
        }
    }
    if (spans.empty())
        return r;
    // Spans were added in rising y, so the first one already gives the top; the other sides need
    // the loop.
    int left = spans[0].x0, right = spans[0].x1, top = spans[0].y, bottom = spans[0].y + 1;
    for (const Span& s : spans) {
        left = std::min(left, s.x0);
        right = std::max(right, s.x1);
        bottom = std::max(bottom, s.y + 1);
    }
    r.box = QRect(left, top, right - left, bottom - top);
    r.mask.assign(static_cast<std::size_t>(r.box.width()) * r.box.height(), 0);
    for (const Span& s : spans) {
        std::uint8_t* row = r.mask.data() + static_cast<std::size_t>(s.y - top) * r.box.width();
        // A pixel is counted only when its byte is first set, which keeps the pixel count equal to
        // the number of ones in the mask.
        for (int x = s.x0; x < s.x1; ++x)
            if (!row[x - left]) {
                row[x - left] = 1;
                ++r.pixels;
            }
    }
    return r;
}

std::vector<QPoint> PolygonToImage(const std::vector<QPoint>& client, const CScanLayout& l, int scrollX, int scrollY,
                                   int imageHeight, bool flipped)
{
    std::vector<QPoint> out;
    out.reserve(client.size());
    for (QPoint p : client) {
        const int x = flipped ? l.L + l.R - p.x() : p.x();
        out.emplace_back(scrollX + (x - l.L), (imageHeight - l.H() - scrollY) + (p.y() - l.T));
    }
    return out;
}

// Bar 0 takes the strongest indices. Without dac the division truncates, so index 6 falls in bar
// 0; with dac it rounds, and the same index gives 0.55 and bar 1. Index 252 ends in bar 19 either
// way.
int AmplitudeBar(int b, bool dac)
{
    if (dac)
        return std::min(19, RoundHalfAway(20.0 * (b + 1) / 253.0));
    return std::clamp(20 * b / 253, 0, 19);
}

// Index 252 stands for the minimum, and each step down adds 1/253 of the range. With dac the
// limits are used directly as the result's scale; otherwise they are linear amplitudes and
// linearDb converts the interpolated value. For limits 0 and 1, index 126 is amplitude 0.498,
// about 33.9 dB.
double AmplitudeValue(int b, bool dac, float minDB, float maxDB, float minDBDAC, float maxDBDAC)
{
    if (dac) {
        const double v = minDBDAC + (252 - b) * (double(maxDBDAC) - minDBDAC) / 253.0;
        return std::isfinite(v) ? v : 0.0;
    }
    return linearDb((double(maxDB) - minDB) * (252 - b) / 253.0 + minDB);
}

// Labels name the bar boundaries, one more than there are bars, from the strongest end down to
// match AmplitudeBar. The divisor 20 has to agree with RegionStatistics::Bars, or the last label
// misses the end of the axis.
QStringList AmplitudeLabels(bool dac, float minDB, float maxDB, float minDBDAC, float maxDBDAC)
{
    QStringList labels;
    for (int i = 0; i <= RegionStatistics::Bars; ++i) {
        double v;
        if (dac) {
            v = maxDBDAC - (double(maxDBDAC) - minDBDAC) * i / 20.0;
            if (!std::isfinite(v))
                v = 0.0;
        } else {
            v = std::clamp(linearDb((double(maxDB) - minDB) * (20 - i) / 20.0 + minDB), 0.0, 42.0);
        }
        labels << QString::asprintf("%2.1f", v);
    }
    return labels;
}

// Works in stages: weigh each (row, column) cell by the region pixels on it, gather weighted
// histograms, then derive bars, mean and spread from those. A cell seen on 30 region pixels
// therefore counts 30 times, and the result follows the area on screen.
RegionStatistics ComputeRegionStatistics(const PixelRegion& region, const RegionInput& in)
{
    RegionStatistics st;
    st.inch = in.inch;
    st.regionPixels = region.pixels;
    const ScanVolume* vol = in.volume;
    // Without usable input only the unit flag and the pixel count are filled in.
    if (!vol || !vol->HasCells() || !in.rowEnds || !in.columnEnds || region.box.isEmpty() || in.imageHeight <= 0
        || in.imageWidth <= 0)
        return st;
    const ScanVolume& v = *vol;
    const int depthCells = v.depthCells;

    if (in.amplitude) {
        st.axisLetter = QStringLiteral("A");
        st.axisUnit = QStringLiteral("dB");
        st.labels = AmplitudeLabels(in.dac, in.minDB, in.maxDB, in.minDBDAC, in.maxDBDAC);
    } else {
        st.axisLetter = QStringLiteral("D");
        st.axisUnit = in.inch ? QStringLiteral("in") : QStringLiteral("mm");
        for (int i = 0; i <= RegionStatistics::Bars; ++i)
            st.labels << QString::asprintf(in.inch ? "%5.3f" : "%4.2f",
                                           double(i) * v.extentDepth / 20.0 + v.originDepth);
    }

    // Values per colour index or per depth cell, looked up instead of
    // computed per visit.
    std::array<double, 256> value{};
    std::array<int, 256> bar{};
    for (int b = 0; b < 256; ++b) {
        value[static_cast<std::size_t>(b)] = AmplitudeValue(b, in.dac, in.minDB, in.maxDB, in.minDBDAC, in.maxDBDAC);
        bar[static_cast<std::size_t>(b)] = AmplitudeBar(b, in.dac);
    }
    // In slice mode 1 the amplitude statistics read a single depth cell per column, the one at the
    // slice depth; otherwise they take in the whole depth.
    const bool oneCell = in.slice && in.slice->mode == 1;
    int sliceCell = 0;
    if (oneCell && v.stepDepth > 0.0f) {
        const double c = v.DepthCellAt(in.slice->depth);
        sliceCell = std::isfinite(c) ? static_cast<int>(std::clamp<double>(c, 0, depthCells - 1)) : 0;
    }
    // Indices below the threshold count; a cell never scanned (254) never
    // does, whatever the threshold.
    const int threshold = std::clamp(in.colorThreshold, 0, static_cast<int>(ScanVolume::NotScanned));

    // Weight of each (row, column) cell: the region pixels on it. Each
    // cell's depth column is then read once however large it is on screen.
    std::vector<std::uint32_t> weight(static_cast<std::size_t>(v.rows) * v.columns, 0);
    const QRect box = region.box;
    const int boxW = box.width();
    // Scan rows run along the image's x axis, so one lookup per box column serves all lines. -1
    // marks pixels that lie outside the image or on no row of the volume.
    std::vector<int> rowOf(static_cast<std::size_t>(boxW));
    for (int x = 0; x < boxW; ++x) {
        const int cx = box.left() + x;
        const int row = cx < 0 || cx >= in.imageWidth ? -1 : CellAtPixel(*in.rowEnds, cx);
        rowOf[static_cast<std::size_t>(x)] = row < v.rows ? row : -1;
    }
    for (int y = 0; y < box.height(); ++y) {
        const int fromBottom = in.imageHeight - 1 - (box.top() + y);
        if (fromBottom < 0 || fromBottom >= in.imageHeight)
            continue;
        const int column = CellAtPixel(*in.columnEnds, fromBottom);
        if (column < 0 || column >= v.columns)
            continue;
        const std::uint8_t* mask = region.mask.data() + static_cast<std::size_t>(y) * boxW;
        for (int x = 0; x < boxW; ++x) {
            const int row = rowOf[static_cast<std::size_t>(x)];
            if (mask[x] && row >= 0)
                ++weight[static_cast<std::size_t>(row) * v.columns + column];
        }
    }

    double sum = 0.0, sumSq = 0.0;
    long long count = 0;
    std::array<long long, 40> bars{};
    std::array<long long, 256> histogram{};
    // The extra last slot collects columns without any echo. The sums below stop before it, so
    // such columns do not enter the count or the mean.
    std::vector<long long> depthHist(static_cast<std::size_t>(depthCells) + 1, 0);
    // Rows first..end into a histogram of colour indices (four interleaved
    // tables keep the increments of neighbouring cells apart) and of
    // first-echo depth cells.
    struct Part
    {
        std::array<std::array<std::uint64_t, 256>, 4> index{};
        std::vector<long long> depth;
    };
    const bool amplitude = in.amplitude;
    // Each call reads the shared weights and cells but writes only to its own Part, so the threads
    // need no lock.
    auto histogramRows = [&](int first, int end, Part& part) {
        part.depth.assign(static_cast<std::size_t>(depthCells) + 1, 0);
        auto& t = part.index;
        for (int row = first; row < end; ++row) {
            for (int column = 0; column < v.columns; ++column) {
                const std::uint64_t w = weight[static_cast<std::size_t>(row) * v.columns + column];
                if (!w)
                    continue;
                const std::uint8_t* cells = v.Cells(row, column);
                if (!amplitude) {
                    int j = 0;
                    // The first echo is the first cell below NoEcho. The colour threshold plays no
                    // part here; it limits the amplitude statistics only.
                    while (j < depthCells && cells[j] >= ScanVolume::NoEcho)
                        ++j;
                    part.depth[static_cast<std::size_t>(j)] += static_cast<long long>(w);
                } else if (oneCell) {
                    t[0][cells[sliceCell]] += w;
                } else {
                    int d = 0;
                    for (; d + 4 <= depthCells; d += 4) {
                        t[0][cells[d]] += w;
                        t[1][cells[d + 1]] += w;
                        t[2][cells[d + 2]] += w;
                        t[3][cells[d + 3]] += w;
                    }
                    // Takes the cells left over from the groups of four: with 10 depth cells,
                    // cells 8 and 9.
                    for (; d < depthCells; ++d)
                        t[0][cells[d]] += w;
                }
            }
        }
    };
    // A large region is shared out over a few threads by rows.
    const long long bytes = static_cast<long long>(v.rows) * v.columns * (amplitude && !oneCell ? depthCells : 1);
    // Work below 8 MiB of cells stays on the calling thread. 2000 rows of 100 columns and 50 depth
    // cells make 10,000,000 reads and are shared out. hardware_concurrency may report 0, which the
    // clamp turns into 1.
    const int threads = bytes >= (8LL << 20)
                            ? static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 4u))
                            : 1;
    // Sized before a worker starts, since the workers hold references to the elements and a
    // reallocation would leave these dangling.
    std::vector<Part> parts(static_cast<std::size_t>(threads));
    {
        std::vector<std::thread> workers;
        for (int i = 1; i < threads; ++i) {
            // Neighbouring parts use the same rounded boundary, so no row is lost or counted
            // twice: 10 rows over 4 threads split into 0..1, 2..4, 5..6 and 7..9.
            const int first = v.rows * i / threads, end = v.rows * (i + 1) / threads;
            Part& part = parts[static_cast<std::size_t>(i)];
            try {
                workers.emplace_back(histogramRows, first, end, std::ref(part));
            } catch (const std::system_error&) {
                histogramRows(first, end, part);   // no thread to be had: here then
            }
        }
        // The calling thread does the first share itself. The joins must come before the parts are
        // merged, and before parts and weight go out of scope.
        histogramRows(0, v.rows / threads, parts[0]);
        for (std::thread& w : workers)
            w.join();
    }
    for (const Part& part : parts) {
        for (std::size_t b = 0; b < 256; ++b)
            for (const auto& t : part.index)
                histogram[b] += static_cast<long long>(t[b]);
        for (std::size_t j = 0; j < depthHist.size(); ++j)
            depthHist[j] += part.depth[j];
    }

    auto add = [&](double val, int b, long long w) {
        count += w;
        sum += val * w;
        bars[static_cast<std::size_t>(std::clamp(b, 0, 39))] += w;
    };
    if (in.amplitude) {
        for (int b = 0; b < threshold && b < 256; ++b)
            if (histogram[static_cast<std::size_t>(b)])
                add(value[static_cast<std::size_t>(b)], bar[static_cast<std::size_t>(b)],
                    histogram[static_cast<std::size_t>(b)]);
    } else {
        for (int j = 0; j < depthCells; ++j) {
            const long long w = depthHist[static_cast<std::size_t>(j)];
            if (!w)
                continue;
            const double d = double(j) * v.stepDepth + v.originDepth;
            // The 0.001 keeps the divisor above zero for an extent of 0. It also moves a depth
            // exactly on a boundary into the bar before it: with an extent of 10, a depth 1.5 past
            // the origin gives 2.9997 and bar 2.
            const double b = std::trunc((d - v.originDepth) * 20.0 / (double(v.extentDepth) + 0.001));
            add(d, std::isfinite(b) ? static_cast<int>(std::clamp(b, 0.0, 19.0)) : 0, w);
        }
    }
    st.cellCount = count;
    // Totals are kept in 64 bits and saturate here rather than wrap in the narrower result.
    for (std::size_t i = 0; i < bars.size(); ++i)
        st.bars[i] = static_cast<std::int32_t>(std::min<long long>(bars[i], INT32_MAX));
    // With too few values the bars and the count are still delivered, but mean, spread, position
    // and area keep their initial values.
    if (count < RegionStatistics::MinimumCells)
        return st;
    // Has to be set before addSq runs, which reads it for each deviation.
    st.mean = sum / double(count);
    // Spread about the mean from the same grouped values.
    auto addSq = [&](double val, long long w) { sumSq += (val - st.mean) * (val - st.mean) * w; };
    if (in.amplitude) {
        for (int b = 0; b < threshold && b < 256; ++b)
            if (histogram[static_cast<std::size_t>(b)])
                addSq(value[static_cast<std::size_t>(b)], histogram[static_cast<std::size_t>(b)]);
    } else {
        for (int j = 0; j < depthCells; ++j)
            if (depthHist[static_cast<std::size_t>(j)])
                addSq(double(j) * v.stepDepth + v.originDepth, depthHist[static_cast<std::size_t>(j)]);
    }
    // Divides by the full count, so this is the spread of the region's own values and not an
    // estimate from a sample.
    st.sigma = std::sqrt(sumSq / double(count));

    const int IW = in.imageWidth, IH = in.imageHeight;
    const int left = box.left(), top = box.top(), right = region.Right(), bottom = region.Bottom();
    st.xMin = float(left) * v.extentX / IW;
    st.xMax = float(right - 1) * v.extentX / IW;
    st.yTop = float(IH - top) * v.extentY / IH;
    st.yBottom = float(IH - bottom - 1) * v.extentY / IH;
    // The area is that of the box scaled by the share of it that the region fills: 2500 region
    // pixels in a box of 100 x 50 take half.
    const double boxArea = double(right - left) * double(bottom - top);
    st.area = std::fabs(double(st.xMax - st.xMin) * double(st.yBottom - st.yTop) * double(region.pixels) / boxArea);
    // Square millimetres become square centimetres through the division by 100; the inch value is
    // printed as it is.
    st.areaText = in.inch ? QString::asprintf("S = %04.2f in\u00b2", st.area)
                          : QString::asprintf("S = %04.2f cm\u00b2", st.area / 100.0);
    return st;
}

// The pattern repeats every 8 pixels: (7,0), (6,1) and (5,2) carry ink, and so does (15,0).
bool HatchPatternInk(int x, int y)
{
    // "/" lines: the ink rises to the right.
    return ((x + y) & 7) == 7;
}

// Region pixels take their colour from the bottom-up image through the table, and the rest of the
// box is hatched. A region pixel outside the image, or whose index exceeds the table, becomes
// white. An empty box gives a null image.
QImage RegionThumbnail(const std::vector<std::uint8_t>& image, int stride, int imageHeight,
                       const QVector<QRgb>& table, const PixelRegion& region)
{
    const QRect box = region.box;
    if (box.isEmpty())
        return {};
    QImage out(box.size(), QImage::Format_RGB32);
    const QRgb ink = qRgb(128, 128, 128), paper = qRgb(255, 255, 255);
    for (int y = 0; y < box.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int fromBottom = imageHeight - 1 - (box.top() + y);
        // Each pixel of the line is written, because a new QImage starts with undefined contents.
        for (int x = 0; x < box.width(); ++x) {
            const int ix = box.left() + x;
            QRgb c = paper;
            if (region.mask[static_cast<std::size_t>(y) * box.width() + x]) {
                if (fromBottom >= 0 && fromBottom < imageHeight && ix >= 0 && ix < stride
                    && static_cast<std::size_t>(fromBottom) * stride + ix < image.size()) {
                    const int idx = image[static_cast<std::size_t>(fromBottom) * stride + ix];
                    c = idx < table.size() ? table[idx] : paper;
                }
            } else {
                c = HatchPatternInk(x, y) ? ink : paper;
            }
            line[x] = c;
        }
    }
    return out;
}

} // namespace cscan
