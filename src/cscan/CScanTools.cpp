/*
 * Turns pointer events in client pixels into changes of the shared ToolState: cursor, marker
 * lines, slice, polygon draft and distance span. SetMouseMode starts a tool by setting mouseMode
 * and having the host confine the pointer; MouseMove then updates the tool's data, LeftUp advances
 * or ends it and RightUp cancels it. The button handlers act only after ButtonDown, and a release
 * uses that press up. Geometry is asked from the host when needed and not kept, and drawing,
 * notifying and holding the pointer go through the host as well.
 */
#include "cscan/CScanTools.h"

#include "common/RoundHalfAway.h"

#include <algorithm>

namespace cscan {

namespace {

// Cross product of a->b with a->p: its sign tells the side p lies on, and zero means p is on the
// line. For a (0,0), b (4,0), p (1,2) it is 4 * 2 - 0 * 1 = 8. The widening comes before the
// multiplication, so the products are formed in 64 bits.
long long side(QPoint a, QPoint b, QPoint p)
{
    return static_cast<long long>(b.x() - a.x()) * (p.y() - a.y())
           - static_cast<long long>(b.y() - a.y()) * (p.x() - a.x());
}

// Both ends strictly on one side of the line through a1 a2.
bool strictlyOneSide(QPoint a1, QPoint a2, QPoint b1, QPoint b2)
{
    const long long s1 = side(a1, a2, b1), s2 = side(a1, a2, b2);
    return (s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0);
}

// Decides only for a vertical v1 v2; for any other edge false just sends SegmentsCross on to the
// side tests.
bool verticalMisses(QPoint v1, QPoint v2, QPoint o1, QPoint o2)
{
    if (v1.x() != v2.x())
        return false;
    return std::max(o1.x(), o2.x()) < v1.x() || std::min(o1.x(), o2.x()) > v1.x();
}

// A NaN or infinite value becomes lo, and hi is raised to lo where it is smaller, because
// std::clamp needs its bounds in order.
float clampf(float v, float lo, float hi)
{
    return std::isfinite(v) ? std::clamp(v, lo, std::max(lo, hi)) : lo;
}

} // namespace

bool SegmentsCross(QPoint a1, QPoint a2, QPoint b1, QPoint b2)
{
    if (verticalMisses(a1, a2, b1, b2) || verticalMisses(b1, b2, a1, a2))
        return false;
    return !strictlyOneSide(a1, a2, b1, b2) && !strictlyOneSide(b1, b2, a1, a2);
}

// Both modes of a marker pair (1 and 2, 3 and 4, 5 and 6) share one area, so LeftUp can pass from
// the first line to the second without confining the pointer again.
QRect ToolArea(int mode, const CScanLayout& l)
{
    const QRect whole(QPoint(l.L, l.T), QPoint(l.R, l.SB));
    const QRect top(QPoint(l.L, l.T), QPoint(l.R, l.B));
    const QRect strip(QPoint(l.L, l.ST), QPoint(l.R, l.SB));
    switch (mode) {
    case 0:
    case 1:
    case 2:
        return whole;
    case 3:
    case 4:
    case 7:
    case 8:
    case 10:
        return top;
    case 5:
    case 6:
    case 9:
        return strip;
    default:
        return {};
    }
}

QPoint AreaCentre(const QRect& a)
{
    return {(a.left() + a.right() + 1) / 2, (a.top() + a.bottom() + 1) / 2};
}

QPoint ClampToArea(const QPoint& p, const QRect& a)
{
    if (a.isEmpty())
        return p;
    return {std::clamp(p.x(), a.left(), a.right()), std::clamp(p.y(), a.top(), a.bottom())};
}

// The result is not limited to the image. With L 12, R 812 and scrollX 100, x 62 gives column 150,
// and in a flipped view x 762 does.
int CScanViewTools::ImageXOf(int x, const ToolGeometry& g)
{
    return g.flipped ? g.scrollX + (g.layout.R - x) : g.scrollX + (x - g.layout.L);
}

QRect CScanViewTools::ActiveArea() const
{
    return IsActive() ? ToolArea(m_s.mouseMode, m_host.Geometry().layout) : QRect();
}

void CScanViewTools::endTool()
{
    m_s.mouseMode = -1;
    m_host.Release();
}

void CScanViewTools::SetMouseMode(int mode)
{
    if (m_s.mouseMode != -1) {
        // Only "off" reaches a running tool: it ends the tool and lets the
        // pointer go, so a page's off button never leaves the mouse held.
        if (mode != -1)
            return;
        m_s.polygon.count = 0;
        m_s.polygon.currentValid = false;
        m_s.distance.firstPending = 0;
        m_s.selectedMarker = -1;
        m_s.buttonDown = false;
        endTool();
    }
    if (mode == -1) {
        m_s.CursorX = m_s.CursorY = -1;
        m_s.cursorPlaced = false;
        m_host.Redraw();
        return;
    }
    const ToolGeometry g = m_host.Geometry();
    const CScanLayout& l = g.layout;
    const int W = l.W(), H = l.H();
    m_s.mouseMode = mode;
    const QRect area = ToolArea(mode, l);
    const QPoint centre = AreaCentre(area);
    switch (mode) {
    case 0: {
        // A placed cursor still in view is picked up where it stands. The target reverses
        // followCursor's mapping, so it must be worked out before CursorX and CursorY are cleared
        // below: with L 12, scrollX 100 and CursorX 150 the pointer goes to x 62.
        QPoint to = centre;
        if (m_s.cursorPlaced && g.scrollX <= m_s.CursorX && m_s.CursorX <= g.scrollX + W && g.scrollY <= m_s.CursorY
            && m_s.CursorY <= g.scrollY + H)
            to = QPoint(g.flipped ? g.scrollX + l.R - m_s.CursorX : m_s.CursorX + l.L - g.scrollX,
                        l.B + g.scrollY - m_s.CursorY);
        m_host.Confine(area, to);
        m_s.cursorPlaced = false;
        m_s.CursorX = m_s.CursorY = -1;
        break;
    }
    case 1:
    case 3:
    case 5: {
        // The lines of a pair are neighbours in markers: mode 3 starts with index 2, and index 3
        // follows at the first click. The selection must be set before SetMarkerFromPoint, which
        // writes to the selected marker.
        m_s.selectedMarker = static_cast<std::int16_t>(mode - 1);
        m_s.markers[static_cast<std::size_t>(mode - 1)] = {true, 0.0f};
        SetMarkerFromPoint(centre);
        m_host.Confine(area, centre);
        m_host.DrawOverlay();
        break;
    }
    case 7:
        m_s.polygon.count = 0;
        m_s.polygon.currentValid = false;
        m_host.Confine(area, centre);
        m_host.DrawOverlay();
        break;
    case 8: {
        QPoint to = centre;
        // The pointer starts on the slice if that is already in this mode and its column is in
        // view, by reversing MouseMove's formulas. The row is not tested here, hence the
        // ClampToArea before confining. The old slice mode is read before it is overwritten.
        if (m_slice) {
            const int gx = g.extentX > 0.0f ? RoundHalfAway(g.imageWidth * m_slice->x / g.extentX) : 0;
            if (m_slice->mode == 0 && g.scrollX <= gx && gx <= g.scrollX + W)
                to = QPoint(g.flipped ? l.R + g.scrollX - gx : gx + l.L - g.scrollX,
                            l.B - (g.extentY > 0.0f
                                       ? RoundHalfAway(g.imageHeight * (m_slice->y - g.viewStartY) / g.extentY)
                                       : 0));
            m_slice->mode = 0;
        }
        m_host.Confine(area, ClampToArea(to, area));
        break;
    }
    case 9: {
        QPoint to(centre.x(), centre.y());
        if (m_slice) {
            if (m_slice->mode == 1 && g.extentDepth > 0.0f)
                to.setY(l.ST + RoundHalfAway(l.SH() * (m_slice->depth - g.originDepth) / g.extentDepth));
            m_slice->mode = 1;
        }
        m_host.Confine(area, ClampToArea(to, area));
        break;
    }
    case 10:
        m_s.distance.firstPending = 1;
        m_host.Confine(area, centre);
        m_host.DrawOverlay();
        break;
    default:
        break;
    }
}

// The selected index halved gives the axis: 0 across, 1 up the view, 2 depth. Across, 60 pixels
// from L with scrollX 100, mmAcross 400 and W 800 give 160 * 400 / 800 = 80.
void CScanViewTools::SetMarkerFromPoint(QPoint p)
{
    const int s = m_s.selectedMarker;
    if (s < 0 || s > 5)
        return;
    const ToolGeometry g = m_host.Geometry();
    const CScanLayout& l = g.layout;
    const int W = l.W();
    float& value = m_s.markers[static_cast<std::size_t>(s)].value;
    switch (s / 2) {
    case 0: {
        const int d = p.x() - l.L;
        const float v = W > 0 ? (g.flipped ? float(W + g.scrollX - d) : float(d + g.scrollX)) * g.mmAcross / W : 0.0f;
        value = clampf(v, 0.0f, g.extentX);
        break;
    }
    case 1: {
        const float v = g.imageHeight > 0
                            ? float(g.scrollY + l.H() - (p.y() - l.T)) * g.extentY / g.imageHeight
                            : 0.0f;
        value = clampf(v, 0.0f, g.extentY);
        break;
    }
    default: {
        const float v = l.SH() > 0 ? float(p.y() - l.ST) * g.extentDepth / l.SH() : 0.0f;
        // The depth is clamped within the strip before the origin is added, so the value runs from
        // originDepth to originDepth + extentDepth.
        value = clampf(v, 0.0f, g.extentDepth) + g.originDepth;
        break;
    }
    }
    // The receiver gets the address of the marker's value in the shared state, not a copy.
    m_host.Notify(NotifyMarker, reinterpret_cast<LPARAM>(&value));
}

// Judges p as the next vertex and leaves the verdict in currentValid, which LeftUp needs before it
// takes the point.
void CScanViewTools::polygonMove(QPoint p)
{
    PolygonDraft& d = m_s.polygon;
    const int n = d.count;
    if (n == 0) {
        d.current = p;
        d.currentValid = true;
        return;
    }
    if (n == 1) {
        d.current = p;
        d.currentValid = p != d.points[0];
        if (d.currentValid)
            m_host.DrawOverlay();
        return;
    }
    d.current = p;
    d.currentValid = true;
    // A point equal to the last vertex skips the tests and stays valid, since clicking there again
    // closes the polygon.
    if (p != d.points[static_cast<std::size_t>(n - 1)]) {
        const QPoint last = d.points[static_cast<std::size_t>(n - 1)];
        // Two new edges are tested: last to p, and p back to the first vertex. Each leaves out the
        // placed edge it shares a vertex with, as touching counts as crossing. With four vertices
        // the first is tested against edges 0-1 and 1-2, the second against 1-2 and 2-3.
        for (int t = 0; t <= n - 3 && d.currentValid; ++t)
            if (SegmentsCross(last, p, d.points[static_cast<std::size_t>(t)], d.points[static_cast<std::size_t>(t + 1)]))
                d.currentValid = false;
        for (int t = 1; t <= n - 2 && d.currentValid; ++t)
            if (SegmentsCross(p, d.points[0], d.points[static_cast<std::size_t>(t)], d.points[static_cast<std::size_t>(t + 1)]))
                d.currentValid = false;
    }
    m_host.DrawOverlay();
}

void CScanViewTools::followCursor(QPoint p, const ToolGeometry& g)
{
    const CScanLayout& l = g.layout;
    const int W = l.W();
    // The offset into the view is held inside it; the cursor then lies on
    // a column the view shows, however far it is scrolled.
    int x = g.flipped ? g.scrollX + std::clamp(l.R - p.x(), 1, std::max(W, 1))
                      : g.scrollX + std::clamp(p.x() - l.L, 0, std::max(W - 1, 0));
    m_s.CursorX = std::clamp(x, 0, std::max(g.imageWidth - 1, 0));
    // Below B the cursor keeps its last CursorY, because a height in the strip stands for depth
    // and not for an image row.
    if (p.y() <= l.B)
        m_s.CursorY = std::clamp(g.scrollY + l.B - p.y(), 0, std::max(g.imageHeight - 1, 0));
    m_host.NotifyCursorFrame();
    m_host.Redraw();
}

void CScanViewTools::MouseMove(QPoint p)
{
    const ToolGeometry g = m_host.Geometry();
    const CScanLayout& l = g.layout;
    const int mode = m_s.mouseMode;
    switch (mode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        SetMarkerFromPoint(p);
        m_host.DrawOverlay();
        break;
    case 7:
        polygonMove(p);
        break;
    case 8:
        if (m_slice && g.imageWidth > 0 && g.imageHeight > 0) {
            m_slice->x = float(ImageXOf(p.x(), g)) * g.extentX / g.imageWidth;
            m_slice->y = float(l.B - p.y()) * g.extentY / g.imageHeight + g.viewStartY;
            m_host.ReprojectImages();
            m_host.Notify(NotifySliceMoved, 0);
        }
        break;
    case 9:
        if (m_slice && l.SH() > 0) {
            m_slice->depth = float(p.y() - l.ST) * g.extentDepth / l.SH() + g.originDepth;
            m_host.ReprojectImages();
            m_host.Notify(NotifySliceMoved, 0);
        }
        break;
    case 10:
        if (g.imageWidth > 0) {
            const float x = float(ImageXOf(p.x(), g)) * g.extentX / g.imageWidth;
            (m_s.distance.firstPending ? m_s.distance.start : m_s.distance.end) = x;
            m_host.DrawOverlay();
        }
        break;
    default:
        break;
    }
    const bool follows = mode == -1 || mode == 0 || mode == 1 || mode == 2 || mode == 8 || mode == 10;
    if (g.scanState == 3 && follows && !m_s.cursorPlaced && l.T <= p.y() && p.y() <= l.SB)
        followCursor(p, g);
}

// The mode is off and the pointer free before the host takes the draft.
void CScanViewTools::finishPolygon()
{
    endTool();
    m_host.FinishPolygon();
}

void CScanViewTools::LeftUp(QPoint p)
{
    if (!m_s.buttonDown)
        return;
    m_s.buttonDown = false;
    const int mode = m_s.mouseMode;
    switch (mode) {
    case 0:
        m_s.cursorPlaced = true;
        m_s.mouseMode = -1;
        m_host.Redraw();
        m_host.Release();
        break;
    case 1:
    case 3:
    case 5:
        // The first line of the pair is set and the second starts at the same point: mode 3
        // selects marker 3 and becomes mode 4.
        m_s.selectedMarker = static_cast<std::int16_t>(mode);
        m_s.markers[static_cast<std::size_t>(mode)].enabled = true;
        m_s.mouseMode = mode + 1;
        SetMarkerFromPoint(p);
        m_host.DrawOverlay();
        break;
    case 2:
    case 4:
    case 6:
        m_s.selectedMarker = -1;
        endTool();
        break;
    case 7: {
        PolygonDraft& d = m_s.polygon;
        if (!d.currentValid)
            break;
        // A new point becomes a vertex, and the tenth ends the polygon, so the array is not
        // written past its end. A click on the last vertex ends it once three are placed.
        if (d.count == 0 || d.current != d.points[static_cast<std::size_t>(d.count - 1)]) {
            d.points[static_cast<std::size_t>(d.count++)] = d.current;
            if (d.count == PolygonDraft::MaxVertices)
                finishPolygon();
        } else if (d.count > 2) {
            finishPolygon();
        }
        break;
    }
    case 8:
    case 9:
        endTool();
        m_host.Notify(NotifySliceMoved, 0);
        break;
    case 10:
        if (m_s.distance.firstPending) {
            m_s.distance.end = m_s.distance.start;
            m_s.distance.firstPending = 0;
            m_host.DrawOverlay();
        } else {
            endTool();
            m_host.Notify(NotifyDistance, reinterpret_cast<LPARAM>(&m_s.distance));
            m_host.DrawOverlay();
        }
        break;
    default:
        break;
    }
}

void CScanViewTools::RightUp(QPoint)
{
    if (!m_s.buttonDown)
        return;
    m_s.buttonDown = false;
    m_host.Release();
    const int mode = m_s.mouseMode;
    switch (mode) {
    case -1:
    case 0:
        m_s.cursorPlaced = false;
        m_s.mouseMode = -1;
        m_s.CursorX = m_s.CursorY = -1;
        m_host.Redraw();
        m_host.Notify(NotifyCursorRemoved, 0);
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
        // Either mode of a pair removes both its lines: modes 3 and 4 give axis 1, markers 2 and
        // 3.
        const int axis = (mode - 1) / 2;
        m_s.markers[static_cast<std::size_t>(2 * axis)].enabled = false;
        m_s.markers[static_cast<std::size_t>(2 * axis + 1)].enabled = false;
        m_s.mouseMode = -1;
        m_s.selectedMarker = -1;
        m_host.DrawOverlay();
        m_host.Notify(NotifyMarkersRemoved, axis);
        break;
    }
    case 7:
        m_s.polygon.count = 0;
        m_s.polygon.currentValid = false;
        m_s.mouseMode = -1;
        m_host.DrawOverlay();
        break;
    case 8:
    case 9:
        // Sent before the mode is cleared, so IsActive() is still true during the call.
        m_host.Notify(NotifySliceLeft, 0);
        m_s.mouseMode = -1;
        break;
    case 10:
        m_s.mouseMode = -1;
        m_host.DrawOverlay();
        break;
    default:
        m_s.mouseMode = -1;
        break;
    }
}

void CScanViewTools::DoubleClick(QPoint)
{
    if (m_s.mouseMode == 7)
        finishPolygon();
}

} // namespace cscan
