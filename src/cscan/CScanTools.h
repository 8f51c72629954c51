#pragma once

#include "cscan/CScanViewGeometry.h"
#include "cscan/SliceCursor.h"
#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>

// The mouse tools of the C-scan view without the window: cursor, the six
// marker lines, slice cursor, polygon and distance, fed client points. The
// control installs a ToolHost that notifies its parent, holds the pointer
// inside a tool's area and redraws.
namespace cscan {

struct ViewMarker
{
    bool enabled = false;
    float value = 0.0f;
};

// The distance tool; also the payload of notification 8.
struct DistanceRecord
{
    std::int32_t firstPending = 0;
    float start = 0.0f;
    float end = 0.0f;
};

struct PolygonDraft
{
    static constexpr int MaxVertices = 10;
    int count = 0;
    std::array<QPoint, MaxVertices> points{};
    QPoint current;
    bool currentValid = false;
};

// What the tools change; the control keeps it and the pages read it.
struct ToolState
{
    int mouseMode = -1;
    bool buttonDown = false;
    int CursorX = -1;   // image pixels, -1 none
    int CursorY = -1;   // image pixels from the bottom, -1 none
    bool cursorPlaced = false;
    std::array<ViewMarker, 6> markers{};
    std::int16_t selectedMarker = -1;
    PolygonDraft polygon;
    DistanceRecord distance;
};

// Where the view is: layout, image size, scroll and the volume's extents.
struct ToolGeometry
{
    CScanLayout layout;
    int imageWidth = 0, imageHeight = 0;   // IW, IH
    int scrollX = 0, scrollY = 0;
    bool flipped = false;
    float mmAcross = 0.0f;                 // P
    float extentX = 0.0f, extentY = 0.0f, extentDepth = 0.0f;
    float originDepth = 0.0f;
    float viewStartX = 0.0f, viewStartY = 0.0f;
    int scanState = 0;
};

// Notification codes of WM_CSCAN_NOTIFY.
enum ScanNotify : int {
    NotifyCursorRemoved = 1,
    NotifyCursorSamples = 2,
    NotifyCursorPosition = 3,
    NotifyMarker = 4,
    NotifyMarkersRemoved = 5,
    NotifySliceMoved = 6,
    NotifySliceLeft = 7,
    NotifyDistance = 8,
    NotifyCursorFrameFollows = 9,
};

class ToolHost
{
public:
    virtual ~ToolHost() = default;
    virtual ToolGeometry Geometry() const = 0;
    virtual void Notify(int code, LPARAM payload) = 0;
    // Hold the pointer inside `area` (both edges inclusive) after moving it to `to`.
    virtual void Confine(const QRect& area, const QPoint& to) = 0;
    virtual void Release() = 0;
    virtual void DrawOverlay() = 0;
    virtual void Redraw() = 0;
    virtual void ReprojectImages() = 0;
    virtual void NotifyCursorFrame() = 0;
    virtual void FinishPolygon() = 0;
};

// Two edges cross unless one has both ends strictly on the same side of
// the other's line; touching counts as crossing. An edge with equal x at
// both ends is first tested against the other's x range.
bool SegmentsCross(QPoint a1, QPoint a2, QPoint b1, QPoint b2);

// The part of the view a tool works on (inclusive), for modes 0 .. 10; an
// empty rectangle for the others.
QRect ToolArea(int mode, const CScanLayout& l);
QPoint AreaCentre(const QRect& area);
QPoint ClampToArea(const QPoint& p, const QRect& area);

class CScanViewTools
{
public:
    CScanViewTools(ToolState& state, ToolHost& host) : m_s(state), m_host(host) {}

    void SetSlice(SliceCursor* slice) { m_slice = slice; }
    bool IsActive() const { return m_s.mouseMode != -1; }
    // The area the pointer is held in while a tool runs; empty otherwise.
    QRect ActiveArea() const;

    void SetMouseMode(int mode);
    void ButtonDown() { m_s.buttonDown = true; }
    void MouseMove(QPoint p);
    void LeftUp(QPoint p);
    void RightUp(QPoint p);
    void DoubleClick(QPoint p);
    void SetMarkerFromPoint(QPoint p);

    // The image column of a client x (flipped views count from the right).
    static int ImageXOf(int x, const ToolGeometry& g);

private:
    void polygonMove(QPoint p);
    void finishPolygon();
    void followCursor(QPoint p, const ToolGeometry& g);
    void endTool();

    ToolState& m_s;
    ToolHost& m_host;
    SliceCursor* m_slice = nullptr;
};

} // namespace cscan
