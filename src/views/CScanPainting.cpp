/*
 * Paints the C-scan page in three layers, each built on a copy of the one before. The background
 * holds the frames, axis labels and titles; the composite adds the scan pictures, the ruler, the
 * position indicators and the probe line grid; the overlay adds the cursor, markers, slice lines
 * and the polygon or distance being drawn. The layers must therefore be painted in that order, and
 * after a change to one the later ones are due again. Each function paints only when its layer has
 * the client size given in the state. All positions come from that state, and only the ruler band
 * can be kept between calls, in a cache the caller owns.
 */
#include "views/CScanPainting.h"

#include "common/RoundHalfAway.h"
#include "views/ViewDrawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace views {

namespace {

const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
const QColor Magenta(255, 0, 255);
const QColor Green(0, 255, 0);

QPen dottedPen()
{
    QPen pen(Qt::black, 1, Qt::DotLine);
    // Qt's default cap is square and lengthens each dot by half the pen width at both ends; the
    // flat cap keeps dots and gaps even.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The position marks: a small red triangle pointing at the view above
// (under the top view) or below it (above the strip), 9 px wide.
void drawMark(QPainter& p, int x, int y, bool pointsUp)
{
    // x is the left end of the triangle and its tip lies at x + 4, so callers subtract about half
    // its width. The painter is left without a pen, so the next drawing has to set its own.
    QPolygon tri;
    if (pointsUp)
        tri << QPoint(x + 4, y) << QPoint(x, y + 5) << QPoint(x + 8, y + 5);
    else
        tri << QPoint(x, y) << QPoint(x + 8, y) << QPoint(x + 4, y + 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Red);
    p.drawPolygon(tri);
    p.setBrush(Qt::NoBrush);
}

std::span<const QRgb> table(const QVector<QRgb>& t)
{
    // The span only points into the vector, so the state's table must outlive it.
    return {t.constData(), static_cast<std::size_t>(t.size())};
}

bool painterReady(const QImage& layer, const CScanPaintState& s)
{
    return !layer.isNull() && layer.width() == s.clientWidth && layer.height() == s.clientHeight;
}

void drawRuler(QPainter& p, const CScanPaintState& s, const cscan::RulerResult& r)
{
    const auto& l = s.layout;
    p.setPen(QPen(Blue, 1));
    p.setFont(UiFont(8, false));
    const QFontMetrics fm(p.font());
    for (const cscan::RulerTick& t : r.ticks) {
        const int len = t.major ? 4 : 2;
        GdiLine(p, t.x, l.B + len, t.x, l.B);
        GdiLine(p, t.x, l.ST - len - 1, t.x, l.ST);
        if (!t.major)
            continue;
        // Half the label's width: a label 21 pixels wide gives 10. The centre is worked out from
        // it and the right edge, and the text starts that half width to its left.
        const int q = fm.horizontalAdvance(t.label) / 2;
        const int cx = cscan::RulerLabelCentre(t.x, q, l.R);
        p.drawText(cx - q, l.B + 7 + fm.ascent(), t.label);
    }
}

void drawIndicators(QPainter& p, const CScanPaintState& s)
{
    const auto& l = s.layout;
    const int W = l.W(), H = l.H();
    const int px = cscan::PositionMarkX(s.currentX, s.imageWidth, s.extentX, s.scrollX, W);
    // A flipped view measures from its right edge: with L = 50, R = 650 and px = 100 the mark
    // stands at 550 instead of 150.
    const int x = s.flipped ? l.R - px : l.L + px;
    // The line takes the place of the mark under the top view; the mark above the strip is drawn
    // either way.
    if (s.positionLine) {
        p.setPen(QPen(Red, 2));
        p.drawLine(x, l.T, x, l.B);
    } else {
        drawMark(p, s.flipped ? x - 5 : x - 4, l.B, true);
    }
    drawMark(p, s.flipped ? x - 5 : x - 4, l.ST - 5, false);

    const auto bar = cscan::PositionBarY(s.currentY, s.lineWidth, s.stepY, s.extentY, s.imageHeight, s.columns,
                                         s.scrollY, H);
    if (!bar)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(Red);
    // The bar's ends count upwards from the bottom edge, so the first corner can lie below the
    // second; normalized puts them in order.
    p.drawRect(QRect(QPoint(l.L - 6, l.B - bar->y1), QPoint(l.L - 1, l.B - bar->y2)).normalized());
    p.setBrush(Qt::NoBrush);
    if (s.positionLine) {
        p.setPen(QPen(Red, 1));
        GdiLine(p, l.L, l.B - bar->y1 - 1, l.R, l.B - bar->y1 - 1);
        GdiLine(p, l.L, l.B - bar->y2 + 1, l.R, l.B - bar->y2 + 1);
    }
}

int markerX(const CScanPaintState& s, float value)
{
    const float P = cscan::MmAcrossView(s.layout.W(), s.extentX, s.imageWidth);
    // Without a scale there is no position, and -1 falls outside the view for callers that compare
    // with L and R. The test is written this way round so that it catches NaN too.
    if (!(P > 0.0f))
        return -1;
    // With 600 pixels showing 300 mm from 10 on, the value 60 lies 50 * 600 / 300 = 100 pixels
    // from the left edge, or from the right one when flipped. Values outside the view give
    // positions outside it.
    const int d = RoundHalfAway((value - s.viewStartX) * s.layout.W() / P);
    return s.flipped ? s.layout.R - d : s.layout.L + d;
}

int ratioPixel(int size, float value, float origin, float extent)
{
    // For a size of 400, an origin of 10 and an extent of 80, the value 30 gives 400 * 20 / 80 =
    // 100. The result is not limited to the size, and an extent of zero gives 0 instead of a
    // division by zero.
    return extent > 0.0f ? RoundHalfAway(size * (value - origin) / extent) : 0;
}

} // namespace

void PaintCScanBackground(QImage& layer, const CScanPaintState& s)
{
    if (!painterReady(layer, s))
        return;
    const auto& l = s.layout;
    QPainter p(&layer);
    p.fillRect(layer.rect(), PageColour);
    for (const QRect& r : {QRect(QPoint(l.L, l.T), QPoint(l.R, l.B)), QRect(QPoint(l.L, l.ST), QPoint(l.R, l.SB))}) {
        // The blue area is one pixel larger on each side than the white one painted over it, which
        // leaves a thin frame around the picture.
        GdiFillRect(p, r.left() - 1, r.top() - 1, r.right() + 1, r.bottom() + 1, Blue);
        GdiFillRect(p, r.left(), r.top(), r.right(), r.bottom(), Qt::white);
    }
    p.setFont(UiFont(7, false));
    p.setPen(Qt::black);
    const int th = QFontMetrics(p.font()).height();
    const int x = l.L - th - 2;
    auto label = [&](double v) { return cscan::FormatAxisValue(v, s.inch) + QLatin1Char(' ') + s.unitText; };
    // The value at the upper edge: 400 visible pixels of an 800 pixel picture covering 200 add 100
    // to the start. Without a picture both ends show the start value.
    const double yTop = s.imageHeight > 0 ? s.viewStartY + double(l.H()) * s.extentY / s.imageHeight : s.viewStartY;
    DrawTurnedText(p, x, l.B, label(s.viewStartY), TurnedAlign::Left);
    DrawTurnedText(p, x, l.T, label(yTop), TurnedAlign::Right);
    // Depth grows downwards, so its origin stands at the top of the strip, while Y has its start
    // at the bottom.
    DrawTurnedText(p, x, l.SB, label(double(s.originDepth) + s.extentDepth), TurnedAlign::Left);
    DrawTurnedText(p, x, l.ST, label(s.originDepth), TurnedAlign::Right);

    p.setFont(UiFont(8, true));
    const QFontMetrics fm(p.font());
    p.drawText(s.clientWidth / 2 - fm.horizontalAdvance(s.topTitle) / 2, l.T - 2 - fm.descent(), s.topTitle);
    p.drawText(s.clientWidth / 2 - fm.horizontalAdvance(s.stripTitle) / 2, l.SB + 2 + fm.ascent(), s.stripTitle);
}

float PaintCScanComposite(QImage& composite, const QImage& background, const CScanPaintState& s,
                          const float* depthCursor, CScanRulerCache* cache)
{
    if (!painterReady(composite, s) || background.size() != composite.size())
        return s.ruler.majorStep;
    const auto& l = s.layout;
    // The pictures go straight into the layer, one look-up a pixel: the
    // background is copied around what they cover. The ruler lies outside
    // them; the indicators and the grid go over them.
    struct Picture
    {
        const std::uint8_t* bytes = nullptr;
        int height = 0, srcY = 0;
        std::span<const QRgb> colours;
        QRect dest;
    };
    std::array<Picture, 2> pictures{};
    const cscan::ScanImages* img = s.images;
    // Outside these two states no picture is set, and the white fields of the background stay.
    if ((s.scanState == 2 || s.scanState == 3) && img && img->stride > 0) {
        const bool amplitude = s.showAmplitude;
        const auto& top = amplitude ? img->amplitude : img->distance;
        // The byte count must match the stride and height exactly, or the picture is left out; the
        // blit would otherwise read past the end of the data.
        if (top.size() == static_cast<std::size_t>(img->stride) * img->height)
            pictures[0] = {top.data(), img->height, s.scrollY, table(amplitude ? s.amplitudeTable : s.distanceTable),
                           QRect(l.L, l.T, l.W(), l.H())};
        // The thickness picture needs both the view's choice and data that has it; failing either,
        // the depth strip is shown.
        const bool thick = s.thicknessView && img->hasThickness;
        const auto& strip = thick ? img->thickness : img->depthStrip;
        if (strip.size() == static_cast<std::size_t>(img->stride) * img->stripHeight)
            pictures[1] = {strip.data(), img->stripHeight, 0, table(thick ? s.thicknessTable : s.stripTable),
                           QRect(l.L, l.ST, l.W(), l.SH())};
    }
    // Areas CopyLayer may skip because they are overwritten afterwards: at most two pictures and
    // the ruler band. Whatever is listed here must be filled completely below, or pixels of the
    // previous painting would remain.
    std::array<QRect, 3> holes{};
    std::size_t holeCount = 0;
    for (const Picture& pic : pictures)
        if (pic.bytes && BlitsDirectly(composite, pic.colours))
            holes[holeCount++] = BlitBottomUpRect(pic.bytes, img->stride, pic.height, s.scrollX, pic.srcY, pic.dest,
                                                  s.flipped);

    // The ruler's band: ticks under the top view and above the strip, the
    // labels between them.
    const QRect band(0, l.B, composite.width(), l.ST - l.B);
    // The band is later copied in as raw rows, so it must lie wholly inside the layer, and both
    // layers must share one pixel format.
    const bool banded = cache && !band.isEmpty() && composite.rect().contains(band)
                        && composite.format() == background.format();
    if (banded) {
        // The band is drawn again when the ruler's input, its place or the background changes.
        // QImage's cacheKey changes when the image is altered, so a repainted background counts as
        // a new one.
        if (cache->band.isNull() || !(cache->input == s.ruler) || cache->width != composite.width()
            || cache->B != l.B || cache->ST != l.ST || cache->backgroundKey != background.cacheKey()) {
            cache->band = background.copy(band);
            QPainter bp(&cache->band);
            // drawRuler works in layer coordinates; the shift puts the layer's row l.B on the
            // band's first row.
            bp.translate(0, -l.B);
            const cscan::RulerResult ruler = cscan::BuildXRuler(s.ruler);
            drawRuler(bp, s, ruler);
            bp.end();
            cache->input = s.ruler;
            cache->width = composite.width();
            cache->B = l.B;
            cache->ST = l.ST;
            cache->backgroundKey = background.cacheKey();
            // Kept so that the step can be returned when the band is reused and no ruler is built.
            cache->majorStep = ruler.majorStep;
        }
        holes[holeCount++] = band;
    }
    CopyLayer(composite, background, std::span<const QRect>(holes.data(), holeCount));
    float majorStep = 0.0f;
    if (banded) {
        const qsizetype bpl = composite.bytesPerLine();
        // The band spans the full width from column 0, so with equal row lengths it is one block
        // of memory. With other row lengths the painter copies it.
        if (cache->band.bytesPerLine() == bpl)
            std::memcpy(composite.bits() + qsizetype(l.B) * bpl, cache->band.constBits(),
                        static_cast<std::size_t>(cache->band.sizeInBytes()));
        else
            QPainter(&composite).drawImage(band.topLeft(), cache->band);
        majorStep = cache->majorStep;
    } else {
        QPainter rp(&composite);
        const cscan::RulerResult ruler = cscan::BuildXRuler(s.ruler);
        drawRuler(rp, s, ruler);
        majorStep = ruler.majorStep;
    }
    for (const Picture& pic : pictures)
        if (pic.bytes)
            BlitBottomUp(composite, pic.bytes, img->stride, pic.height, pic.colours, s.scrollX, pic.srcY, pic.dest,
                         s.flipped);
    QPainter p(&composite);
    // The indicators belong to state 2 only, although state 3 shows the pictures as well.
    if (s.scanState == 2)
        drawIndicators(p, s);

    // The cursor is optional and only its second value is used, as a depth. Outside the strip's
    // range nothing is drawn; with a strip 100 pixels high covering 0 to 50, a depth of 20 lies 40
    // pixels below ST.
    if (depthCursor && s.extentDepth > 0.0f && depthCursor[1] >= s.originDepth
        && depthCursor[1] <= s.originDepth + s.extentDepth) {
        const int y = l.ST + ratioPixel(l.SH(), depthCursor[1], s.originDepth, s.extentDepth);
        p.setPen(QPen(Qt::black, 1));
        GdiLine(p, l.L, y, l.R, y);
    }

    p.setPen(dottedPen());
    for (int y : cscan::ProbeLineGrid(s.lines, s.lineWidth, s.extentY, s.imageHeight, s.scrollY, l.H()))
        GdiLine(p, l.L, l.B - y, l.R, l.B - y);
    return majorStep;
}

void PaintCScanOverlay(QImage& front, const QImage& composite, const CScanPaintState& s)
{
    if (!painterReady(front, s) || composite.size() != front.size())
        return;
    const auto& l = s.layout;
    // Starting from the composite each time removes the old lines, so a moved cursor does not need
    // the pictures painted again.
    CopyLayer(front, composite);
    QPainter p(&front);

    if (s.cursorX >= 0 && s.cursorY >= 0 && s.cursorShown) {
        p.setPen(QPen(Magenta, 1));
        if (s.scrollX <= s.cursorX && s.cursorX <= s.scrollX + l.W()) {
            // The cursor is kept in picture pixels. With scrollX = 100, L = 50 and R = 650, cursor
            // 150 is drawn at 100, or at 600 when flipped.
            const int x = s.flipped ? s.scrollX + l.R - s.cursorX : s.cursorX + l.L - s.scrollX;
            GdiLine(p, x, l.T, x, l.SB);
        }
        if (s.scrollY <= s.cursorY && s.cursorY <= s.scrollY + l.H()) {
            // Picture rows count from the bottom, so a larger cursorY lies higher up.
            const int y = s.scrollY + l.B - s.cursorY;
            GdiLine(p, l.L, y, l.R, y);
        }
    }

    // The markers come in pairs: 0 and 1 for X, 2 and 3 for Y, 4 and 5 for depth. The first of
    // each pair is green, the second red.
    for (int i = 0; i < 2; ++i) {
        p.setPen(QPen(i == 0 ? Green : Red, 2));
        if (s.markers[i].enabled) {
            const int x = markerX(s, s.markers[i].value);
            if (x >= l.L && x <= l.R)
                GdiLine(p, x, l.T, x, l.SB);
        }
        if (s.markers[2 + i].enabled) {
            const int y = l.B - ratioPixel(s.imageHeight, s.markers[2 + i].value, s.viewStartY, s.extentY);
            GdiLine(p, l.L, y, l.R, y);
        }
        if (s.markers[4 + i].enabled) {
            const int y = l.ST + ratioPixel(l.SH(), s.markers[4 + i].value, s.originDepth, s.extentDepth);
            GdiLine(p, l.L, y, l.R, y);
        }
    }

    p.setPen(dottedPen());
    // Mode 0 marks the slice by a Y and an X line in the top view, mode 1 by a depth line in the
    // strip; other modes draw none.
    if (s.sliceMode == 0) {
        const int y = l.B - ratioPixel(s.imageHeight, s.sliceY, s.viewStartY, s.extentY);
        GdiLine(p, l.L, y, l.R, y);
        const int x = markerX(s, s.sliceX);
        if (x >= l.L && x <= l.R)
            GdiLine(p, x, l.T, x, l.B);
    } else if (s.sliceMode == 1) {
        const int y = l.ST + ratioPixel(l.SH(), s.sliceDepth, s.originDepth, s.extentDepth) - 1;
        GdiLine(p, l.L, y, l.R, y);
    }

    const cscan::PolygonDraft& poly = s.polygon;
    // At least one point is needed, as the last one is read below.
    if (s.mouseMode == 7 && poly.count >= 1) {
        const int n = poly.count;
        const QPoint last = poly.points[static_cast<std::size_t>(n - 1)];
        p.setBrush(Qt::NoBrush);
        // A single point has no figure yet: it shows a line to the current position if that is
        // valid, and otherwise nothing.
        if (n == 1) {
            if (poly.currentValid) {
                p.setPen(QPen(Magenta, 1));
                p.drawLine(poly.points[0], poly.current);
            }
        } else if (poly.currentValid) {
            QPolygon figure;
            for (int i = 0; i < n; ++i)
                figure << poly.points[static_cast<std::size_t>(i)];
            // The current position closes the figure as its last corner, unless it equals the last
            // point and would only double it.
            if (poly.current != last)
                figure << poly.current;
            p.setPen(QPen(Magenta, 1));
            p.drawPolygon(figure);
        } else {
            QPolygon path;
            for (int i = 0; i < n; ++i)
                path << poly.points[static_cast<std::size_t>(i)];
            p.setPen(QPen(Magenta, 1));
            p.drawPolyline(path);
            // An invalid position is not made part of the figure: the path stays open and a dotted
            // line leads to it.
            p.setPen(dottedPen());
            p.drawLine(last, poly.current);
        }
    }
    if (s.mouseMode == 10) {
        p.setPen(QPen(Magenta, 1));
        const int xs = markerX(s, s.distance.start);
        GdiLine(p, xs, l.T, xs, l.B);
        // Until the first end is set there is only the start line; then the end line and the line
        // joining them at half height follow.
        if (!s.distance.firstPending) {
            const int xe = markerX(s, s.distance.end);
            GdiLine(p, xe, l.T, xe, l.B);
            const int y = (l.T + l.B) / 2;
            // The end can lie left of the start, in a flipped view for one, so the line is put in
            // left to right order.
            GdiLine(p, std::min(xs, xe), y, std::max(xs, xe), y);
        }
    }
}

} // namespace views
