// Drawing of the A-scan control: overlays into the work buffer, the trace
// into the display buffer, the blit through the palette and the report
// picture.

#include "ascan/CAScanPainter.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

using ascan::DrawCircle;
using ascan::DrawLine;
using ascan::Raster;
using ascan::RoundPixel;

namespace ascan {

namespace {

// A pixel column or row from a fraction; far-off values are held where
// every loop over them stays short and no integer overflows.
int toPixel(double v)
{
    // NaN fails the comparison and so lands on the left or top side, like minus infinity.
    if (!std::isfinite(v))
        return v > 0 ? 32768 : -32768;
    return RoundPixel(std::clamp(v, -32768.0, 32768.0));
}

// Holds an index within 0 to 399, so columns beyond either end of the picture reuse the first or
// last curve point.
int curveIndex(long long i)
{
    return static_cast<int>(std::clamp<long long>(i, 0, CAScanPainter::CurvePoints - 1));
}

// Draws the 400-point curve as 399 segments; xAt(i) and yAt(i) give point i.
template <typename XAt, typename YAt>
void polyline(const Raster& r, XAt xAt, YAt yAt, std::uint8_t colour)
{
    int px = xAt(0);
    int py = yAt(0);
    for (int i = 1; i < CAScanPainter::CurvePoints; ++i) {
        const int x = xAt(i);
        const int y = yAt(i);
        DrawLine(r, px, py, x, y, colour);
        px = x;
        py = y;
    }
}

QFont uiFont(double points, bool bold)
{
    QFont f;
    if (!g_style.fontFamilyUi.isEmpty())
        f.setFamily(g_style.fontFamilyUi);
    // Converts points to pixels at 96 dpi, so the text size does not depend on the paint device: 8
    // points give 10.67, rounded to 11. Qt needs a size above 0, hence the lower bound.
    f.setPixelSize(std::max(1, RoundPixel(points * 96.0 / 72.0)));
    f.setBold(bold);
    return f;
}

} // namespace

} // namespace ascan

void CAScanPainter::DrawOverlays()
{
    drawOverlaysInto(nullptr);
}

// Starts from the plain graticule each time, so overlays that were moved or switched off vanish.
// What is drawn later covers what came before: gate A lies over gate B, and the interface-echo
// gate over both. Besides the pixels, the gate records are updated with the positions used.
// Without buffers nothing happens.
void CAScanPainter::drawOverlaysInto(std::uint8_t* target)
{
    if (!m_work)
        return;
    if (!target)
        target = m_work;
    std::memcpy(target, m_background, static_cast<std::size_t>(m_h) * m_stride);
    const Raster r = raster(target);
    drawTcgLine(r);
    if (m_curveFlags[6])
        drawCurves(r);
    if (m_gates[SlotGateB].on && !drawGate(r, SlotGateB, ColourGateB))
        return;
    if (m_gates[SlotGateA].on && !drawGate(r, SlotGateA, ColourGateA))
        return;
    drawBand(r);
    if (m_gates[SlotIE].on)
        drawGate(r, SlotIE, ColourIEGate);
}

// Draws a horizontal bar with a small two-stroke fork at each end, reaching two pixels beyond x1
// and x2 and two rows up and down.
void CAScanPainter::drawBar(const Raster& r, int x1, int x2, int y, std::uint8_t colour) const
{
    DrawLine(r, x1, y, x2, y, colour);
    DrawLine(r, x1 - 2, y - 2, x1, y, colour);
    DrawLine(r, x1 - 2, y + 2, x1, y, colour);
    DrawLine(r, x2, y, x2 + 2, y - 2, colour);
    DrawLine(r, x2, y, x2 + 2, y + 2, colour);
}

// Draws one gate as a straight bar at its threshold or, with relative gates on, as a line along
// its curve in m_relative. The result is false only where the caller has to stop drawing overlays;
// a gate that is merely not visible returns true. At width 400, start 0.25 and width 0.5 give
// columns 100 to 299.
bool CAScanPainter::drawGate(const Raster& r, int slot, std::uint8_t colour)
{
    GateRecord& g = m_gates[static_cast<std::size_t>(slot)];
    const int W = m_w - 1;
    const int a = amplitudeRow();
    const int d = baseRow();
    const int x1 = ascan::toPixel(static_cast<double>(W) * g.start);
    const int x2 = ascan::toPixel(static_cast<double>(W) * (static_cast<double>(g.start) + g.width));

    // The interface-echo gate stays a straight bar, as m_relative has curves for gates A and B
    // only.
    const bool relative = m_curveFlags[ascan::CurveFlagRelativeGates] && slot != SlotIE;
    if (!relative) {
        if (!(g.start + g.width >= 0.0f && g.start <= 1.0f))
            return true;
        // At height 210 a rectified threshold of 50 percent is 99.5 rows, rounded to 100, so the
        // bar lies on row 199 - 100 = 99. In RF mode a is 99, and a negative threshold puts the
        // bar below the zero line.
        const int y = a - RoundPixel(g.threshold / 100.0 * a);
        g.x1 = x1;
        g.x2 = x2;
        g.y = y;
        if (y >= 0 && y <= d)
            drawBar(r, x1, x2, y, colour);
        return true;
    }

    // Marks the record as having no straight bar that a hit test could use.
    g.x1 = g.x2 = g.y = -1;
    const auto& R = m_relative[static_cast<std::size_t>(slot)];
    // A curve value of 511 reaches the full height d: with d = 199, a value of 255 is 99 rows up,
    // on row 100.
    auto rowAt = [&](long long index) { return d - RoundPixel(R[static_cast<std::size_t>(ascan::curveIndex(index))] * static_cast<double>(d) / 511.0); };
    // The last column maps to 400, one past the curve, and relies on curveIndex to bring it back
    // to 399. The test on W avoids a division by zero in a picture one pixel wide.
    auto rowAtColumn = [&](int x) { return rowAt(W > 0 ? RoundPixel(x * 400.0 / W) : 0); };
    const int y1 = rowAt(W > 0 ? static_cast<long long>(std::max(x1, 0)) * 399 / W : 0);
    int px = x1;
    int py = y1;
    if (m_mode <= 2) {
        // In the rectified modes a relative gate shows only while the DAC curve flag is set.
        if (!m_curveFlags[0])
            return true;
        if (x1 > 400)
            return false;   // the later overlays are left out
        DrawCircle(r, x1, y1, colour);
        const int end = std::min(x2, m_w - 1);
        for (int x = x1 + 1; x < end; ++x) {
            if (slot == SlotGateB && x < 0)
                continue;
            const int y = rowAtColumn(x);
            DrawLine(r, px, py, x, y, colour);
            px = x;
            py = y;
        }
        // The end disc takes the row of the last column drawn. DrawCircle leaves it out when x2
        // lies outside the clip rectangle.
        DrawCircle(r, x2, py, colour);
        return true;
    }
    // In the other modes a fork marks the start of gate A and a disc that of gate B; both end in a
    // fork.
    if (slot == SlotGateA) {
        DrawLine(r, x1 - 2, y1 - 2, x1, y1, colour);
        DrawLine(r, x1 - 2, y1 + 2, x1, y1, colour);
    } else {
        DrawCircle(r, x1, y1, colour);
    }
    // Columns right of the picture change nothing visible.
    const int end = std::min(x2, m_w + 2);
    for (int x = x1 + 1; x <= end; ++x) {
        const int y = rowAtColumn(x);
        DrawLine(r, px, py, x, y, colour);
        px = x;
        py = y;
    }
    DrawLine(r, x2, py, x2 + 2, py - 2, colour);
    DrawLine(r, x2, py, x2 + 2, py + 2, colour);
    return true;
}

// Works the opposite way to drawGate: the pixel fields are the input, and start, width and
// threshold are derived from them. With W = 399, x1 = 100 gives a start of about 0.25.
void CAScanPainter::drawBand(const Raster& r)
{
    GateRecord& b = m_gates[SlotBand];
    if (!b.on)
        return;
    const int W = m_w - 1;
    if (W > 0) {
        b.start = static_cast<float>(b.x1) / static_cast<float>(W);
        b.width = static_cast<float>(b.x2 - b.x1) / static_cast<float>(W);
    }
    const double f = m_mode <= 2 ? static_cast<double>(m_h - ScaleRows) : (m_h - 10) * 0.5 - 1.0;
    // Turns the row back into percent of the height f: at height 210 in a rectified mode f is 199,
    // so row 99 gives 100 * 100 / 199, rounded to 50.
    int p = f != 0.0 ? RoundPixel((f - b.y) * 100.0 / f) : 0;
    if (m_mode <= 2) {
        p = std::clamp(p, 5, 95);
    } else {
        // In the other modes the threshold may be negative but is kept away from the zero line: -3
        // becomes -5, and 0 or 3 becomes 5.
        if (p >= -4 && p <= -1)
            p = -5;
        else if (p >= 0 && p <= 4)
            p = 5;
        p = std::clamp(p, -95, 95);
    }
    b.threshold = static_cast<std::int16_t>(p);
    // The bar is drawn at the row as given, even where the stored percentage was limited.
    if (b.y >= 0 && b.y <= baseRow())
        drawBar(r, b.x1, b.x2, b.y, ColourBand);
}

// Draws the DAC as one flat line while TCG is on. Its level is the largest DAC point if the
// pulser/receiver reports DAC points, otherwise its maximum amplitude. The consultsSetupPulser
// test also guards the pointers used below.
void CAScanPainter::drawTcgLine(const Raster& r)
{
    if (!m_tcg || !consultsSetupPulser())
        return;
    const int a = amplitudeRow();
    const int d = baseRow();
    int y;
    if (ownerSetup->GetPulrec()->GetIntValue(CPulrec::DACPoints) != 0) {
        // With a = 199 a largest point of 255 gives 199 - 99.3, rounded to row 100.
        y = RoundPixel(a - largestDacPoint() * static_cast<double>(a) / 511.0);
    } else {
        const int v = dacMaxAmplitude();
        y = m_mode == 3 ? d - RoundPixel(v * static_cast<double>(d) / 511.0)
                        : a - RoundPixel(v * static_cast<double>(a) / 511.0);
    }
    const int W = m_w - 1;
    ascan::polyline(r, [W](int i) { return RoundPixel(W * i / 399.0); }, [y](int) { return y; }, ColourDac);
}

void CAScanPainter::drawCurves(const Raster& r)
{
    const int W = m_w - 1;
    const int a = amplitudeRow();
    const int d = baseRow();
    // The two column mappings differ: for a width of 400, floorX puts the last point on column
    // 397, while roundX spans the full width to column 399.
    auto floorX = [W](int i) { return i == 0 ? 0 : static_cast<int>(std::floor(W * i / 400.0)) - 1; };
    auto roundX = [W](int i) { return RoundPixel(W * i / 399.0); };
    auto dac = [this](int i) { return static_cast<double>(m_dac[static_cast<std::size_t>(i)]); };

    // Here the DAC curve is drawn three times: from the base line at full height, then mirrored
    // above and below the zero line. At height 210 a value of 255 falls on rows 100, 50 and 148.
    if (m_mode >= 3) {
        if (m_tcg)
            return;
        ascan::polyline(r, floorX, [&](int i) { return d - RoundPixel(dac(i) * d / 511.0); }, ColourDac);
        ascan::polyline(r, floorX, [&](int i) { return a - RoundPixel(dac(i) * a / 511.0); }, ColourRef1);
        ascan::polyline(r, floorX, [&](int i) { return a + RoundPixel(dac(i) * a / 511.0); }, ColourRef2);
        return;
    }
    // With TCG on, the curve gives way to the flat line from drawTcgLine.
    if (m_curveFlags[0] && !m_tcg)
        ascan::polyline(r, roundX, [&](int i) { return RoundPixel(a - dac(i) * a / 511.0); }, ColourDac);
    for (int k = 1; k <= 3; ++k) {
        const int gain = m_curveGains[static_cast<std::size_t>(k)];
        if (!m_curveFlags[static_cast<std::size_t>(k)] || gain == 0)
            continue;
        // Relies on the three reference colours following ColourDac directly in the enum.
        const auto colour = static_cast<std::uint8_t>(ColourDac + k);
        if (m_tcg) {
            if (!consultsSetupPulser())
                continue;
            const int m = ownerSetup->GetPulrec()->GetIntValue(CPulrec::DACPoints) > 0 ? largestDacPoint()
                                                                                      : dacMaxAmplitude();
            // A reference under TCG is flat as well, at the DAC level shifted by its gain: level
            // 255 with 6 dB becomes 509, which is row 1 when a is 199.
            const float factor = std::pow(10.0f, static_cast<float>(gain) / 20.0f);
            const int level = RoundPixel(static_cast<double>(factor * static_cast<float>(m)));
            const int y = a - RoundPixel(level * static_cast<double>(a) / 511.0);
            ascan::polyline(r, roundX, [y](int) { return y; }, colour);
        } else {
            const auto& ref = m_refCurves[static_cast<std::size_t>(k - 1)];
            ascan::polyline(r, floorX,
                            [&](int i) { return d - RoundPixel(ref[static_cast<std::size_t>(i)] * static_cast<double>(d) / 511.0); },
                            colour);
        }
    }
}

void CAScanPainter::drawMeasureMarker(const Raster& r, int x, int y) const
{
    if (!ownerSetup || ownerSetup->GetSubmode() != 3)
        return;
    // Seven rows of changing half-width form a filled diamond, seven pixels wide, around (x, y).
    static constexpr int HalfWidths[7] = {0, 1, 2, 3, 2, 1, 0};
    for (int row = 0; row < 7; ++row)
        DrawLine(r, x - HalfWidths[row], y - 3 + row, x + HalfWidths[row], y - 3 + row, ColourDac);
}

// Draws trace, measured points and cursor on top of the overlays. With copyWork the work buffer is
// copied in first, which also erases the previous trace; RenderToBitmap passes false because its
// target already holds the overlays. Without samples the target is left untouched.
void CAScanPainter::drawTrace(std::uint8_t* target, bool copyWork)
{
    const int n = m_count;
    if (n == 0 || !m_work)
        return;
    if (!target)
        target = m_display;
    if (copyWork && target != m_work)
        std::memcpy(target, m_work, static_cast<std::size_t>(m_h) * m_stride);
    const Raster r = raster(target);
    const int W = m_w - 1;
    // Rectified: 511 is the full height above the base line (1023 twice
    // that); RF: +-256 is the full height around the zero line.
    const bool rf = m_mode == 3;
    const int zero = rf ? rfZeroRow() : baseRow();
    // c is twice the height above the base line plus one. At height 210 it is 399, so a sample of
    // 511 rises 199 rows to row 0, and 1023 runs off the top and is clipped.
    const int c = 2 * m_h - 21;
    const double yScale = rf ? zero / 256.0 : c / 1023.0;
    // A single sample has no line to draw, and n - 1 would be a zero divisor.
    if (n >= 2) {
        const double xScale = static_cast<double>(W) / (n - 1);
        int px = 0;
        int py = zero - RoundPixel(m_samples[0] * yScale);
        for (int i = 1; i < n; ++i) {
            const int x = RoundPixel(i * xScale);
            const int y = zero - RoundPixel(m_samples[static_cast<std::size_t>(i)] * yScale);
            DrawLine(r, px, py, x, y, ColourTrace);
            px = x;
            py = y;
        }
    }
    for (std::size_t g = 0; g < 2; ++g) {
        const float pos = m_pointPosition[g];
        const float amp = m_pointAmplitude[g];
        // RF accepts negative amplitudes, the rectified modes do not. In both, the position test
        // rejects the default of -1. At height 210 a rectified amplitude of 0.5 is 99.75 rows, so
        // the marker is centred on row 99.
        if (rf) {
            if (pos >= -0.001f && amp > -2.0f && amp < 2.0f)
                drawMeasureMarker(r, RoundPixel(static_cast<double>(W) * pos),
                                  zero - RoundPixel((m_h - 11) * static_cast<double>(amp) * 0.5));
        } else if (pos > -0.001f && amp > -0.001f && amp < 2.0f) {
            drawMeasureMarker(r, RoundPixel(static_cast<double>(W) * pos),
                              zero - RoundPixel(c * static_cast<double>(amp) * 0.5));
        }
    }
    if (cursorIndex >= 0 && cursorIndex < n) {
        const int x = RoundPixel(static_cast<double>(cursorIndex) * W / n);
        // The rectified end row lies below the picture, so the line runs down to the clip edge; in
        // RF mode it stops just above the base line.
        DrawLine(r, x, 1, x, rf ? m_h - 12 : 2 * m_h - 22, ColourCursor);
    }
}

void CAScanPainter::showBuffer(DibBuffer* buffer, const std::uint8_t* bits)
{
    QImage& out = buffer->memDc;
    if (out.isNull() || out.format() != QImage::Format_RGB32 || !bits)
        return;
    // A palette is used only with at least 256 entries, so that no byte can index past its end.
    // Otherwise the fixed colours apply, with black for unknown indices.
    const QRgb* colors = buffer->colors.size() >= 256 ? buffer->colors.data() : nullptr;
    // The target image may differ in size from the buffers, so only the common area is copied.
    const int rows = std::min(m_h, out.height());
    const int cols = std::min(m_w, out.width());
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = bits + static_cast<std::size_t>(y) * m_stride;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (colors) {
            for (int x = 0; x < cols; ++x)
                dst[x] = colors[src[x]];
        } else {
            const auto& table = PaletteColors();
            for (int x = 0; x < cols; ++x)
                dst[x] = src[x] < ColourCount ? table[src[x]] : qRgb(0, 0, 0);
        }
    }
}

void CAScanPainter::Render(DibBuffer* buffer)
{
    // Comes before any state is read, so what the listener changes in response is part of this
    // paint.
    notify(NotifyRendering);
    if (!buffer || !m_display || m_w <= 0 || m_h <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(m_h) * m_stride;
    const QPoint centre(m_w / 2, m_h / 2);
    if (m_count == 0) {
        // The display buffer drops its old trace and takes the overlays, although the screen shows
        // only the graticule and the text.
        std::memcpy(m_display, m_work, size);
        showBuffer(buffer, m_background);
        drawNoDataText(buffer->memDc, centre);
        return;
    }
    if (m_mode == 4) {
        float fs = 0.0f, fe = 0.0f, rate = 0.0f;
        if (!spectrumBand(fs, fe, rate)) {
            // Without a usable band there is nothing to show.
            std::memcpy(m_display, m_background, size);
            showBuffer(buffer, m_background);
            drawNoDataText(buffer->memDc, centre);
            return;
        }
        prepareSpectrum();
        DrawSpectrum(this, nullptr);
        showBuffer(buffer, m_display);
        // For a held stored scan the icon is painted into the picture itself.
        if (ownerSetup && ownerSetup->IsStoredScan() && m_freeze == 1) {
            QPainter p(&buffer->memDc);
            p.drawPixmap(0, 0, m_icons[0]);
        }
        return;
    }
    drawTrace(m_display, true);
    showBuffer(buffer, m_display);
}

void CAScanPainter::drawNoDataText(QImage& picture, QPoint centre) const
{
    if (picture.isNull())
        return;
    QPainter p(&picture);
    p.setFont(g_fonts.fontBold ? *g_fonts.fontBold : ascan::uiFont(8, true));
    const QString text = m_noDataText >= 0 ? LangText(m_noDataText) : QString();
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // Measures the wrapped text at a width of 180 first, as the box height depends on the number
    // of lines.
    const QRect measured = p.boundingRect(QRect(0, 0, 180, 10000), flags, text);
    QRect box(0, 0, 180, measured.height());
    box.moveCenter(centre);
    box.adjust(-4, -4, 4, 4);
    p.setPen(QPen(QColor(0, 255, 0), 1));
    p.setBrush(QColor(0, 0, 0));
    // An outline drawn with a one-pixel pen extends one pixel past the right and bottom of its
    // rectangle, hence the reduction.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    box.translate(0, 3);
    p.drawText(box, flags, text);
}

QImage CAScanPainter::RenderToBitmap()
{
    if (!m_work || m_w <= 0 || m_h <= 0)
        return {};
    // The extra first row keeps the background index and becomes the white top row; drawing starts
    // one stride later, so all row numbers stay those of the control.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(m_h + 1) * m_stride, ColourBackground);
    std::uint8_t* target = bits.data() + m_stride;
    drawOverlaysInto(target);
    if (m_count != 0) {
        if (m_mode == 4) {
            float fs = 0.0f, fe = 0.0f, rate = 0.0f;
            if (spectrumBand(fs, fe, rate)) {
                prepareSpectrum();
                DrawSpectrum(this, target);
            }
        } else {
            drawTrace(target, false);
        }
    }

    std::array<QRgb, 256> table{};
    table.fill(qRgb(0, 0, 0));
    std::copy(PaletteColors().begin(), PaletteColors().end(), table.begin());
    table[ColourBackground] = qRgb(255, 255, 255);
    // Only indices 5, 6 and 8, the DAC curve and the first and third reference curves, keep their
    // screen colours; the second reference is white on screen and would vanish on paper.
    for (int i : {1, 2, 3, 4, 7, 9, 10, 11})
        table[static_cast<std::size_t>(i)] = qRgb(0, 0, 0);

    QImage picture(m_w, m_h + 1, QImage::Format_RGB888);
    // Each row is fetched through scanLine because QImage pads rows to a multiple of four bytes.
    for (int y = 0; y <= m_h; ++y) {
        const std::uint8_t* src = bits.data() + static_cast<std::size_t>(y) * m_stride;
        uchar* dst = picture.scanLine(y);
        for (int x = 0; x < m_w; ++x) {
            const QRgb c = table[src[x]];
            dst[3 * x] = static_cast<uchar>(qRed(c));
            dst[3 * x + 1] = static_cast<uchar>(qGreen(c));
            dst[3 * x + 2] = static_cast<uchar>(qBlue(c));
        }
    }
    drawGateLabels(picture);
    return picture;
}

// Uses the gate columns stored by the last overlay drawing, so it has to run after
// drawOverlaysInto. Gate A comes last and covers B where the letters overlap.
void CAScanPainter::drawGateLabels(QImage& picture) const
{
    QPainter p(&picture);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(ascan::uiFont(8, true));
    const int a = m_mode == 3 ? rfZeroRow() : m_h - ScaleRows;
    const std::pair<int, QString> labels[] = {{SlotGateB, QStringLiteral("B")}, {SlotGateA, QStringLiteral("A")}};
    for (const auto& [slot, letter] : labels) {
        const GateRecord& g = m_gates[static_cast<std::size_t>(slot)];
        if (!g.on || !(g.start + g.width >= 0.0f && g.start <= 1.0f))
            continue;
        const QSize size = p.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, letter).size();
        // Centres the letter on the visible part of the gate: columns -50 to 149 count as 0 to
        // 149, which gives a middle of 74.
        const int x = (std::max(g.x1, 0) + std::min(g.x2, m_w - 1)) / 2 - size.width() / 2;
        const int y = a - RoundPixel(g.threshold / 100.0 * a) - size.height() / 2;
        const QRect box(QPoint(x, y), size);
        p.fillRect(box, QColor(192, 192, 192));
        p.setPen(QColor(0, 0, 0));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, letter);
    }
}
