#pragma once

#include "cscan/CScanTools.h"
#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanRecorder.h"

#include <QImage>
#include <QString>
#include <QVector>

#include <array>

// The C-scan view's three layers, painted by plain functions from one
// description of the view: the background (frame, labels, titles), the
// composite (ruler, pictures, scan indicators, grid) and the front layer
// (cursor, markers, slice cursor). The control only keeps the layers and
// blits the front one.
namespace views {

using CScanMarker = cscan::ViewMarker;

struct CScanPaintState
{
    int clientWidth = 0, clientHeight = 0;
    cscan::CScanLayout layout;
    int imageWidth = 0, imageHeight = 0;   // IW, IH
    int scrollX = 0, scrollY = 0;
    int scanState = 0;
    bool flipped = false;
    bool showAmplitude = true;
    bool thicknessView = false;
    bool positionLine = false;
    bool inch = false;

    // Volume geometry.
    float extentX = 0, extentY = 0, extentDepth = 0, originDepth = 0;
    float stepX = 0, stepY = 0;
    float viewStartX = 0, viewStartY = 0;
    int rows = 0, columns = 0;
    int lines = 0;
    float lineWidth = 0;
    float currentX = 0, currentY = 0;

    // Pictures and their colour tables.
    const cscan::ScanImages* images = nullptr;
    QVector<QRgb> amplitudeTable, distanceTable, stripTable, thicknessTable;

    cscan::RulerInput ruler;
    QString unitText, topTitle, stripTitle;

    // Overlay.
    int cursorX = -1, cursorY = -1;   // image pixels, Y from the bottom
    bool cursorShown = false;         // placed, or no tool active
    std::array<CScanMarker, 6> markers{};   // X 0/1, Y 2/3, depth 4/5
    int sliceMode = 2;
    float sliceX = 0, sliceY = 0, sliceDepth = 0;
    // Tools being drawn: the polygon (mode 7) and the distance (mode 10).
    int mouseMode = -1;
    cscan::PolygonDraft polygon;
    cscan::DistanceRecord distance;
};

inline const QColor PageColour{215, 233, 255};

// What the composite keeps between redraws: the band between the top view
// and the strip with the ruler drawn on the background, drawn again only
// when the ruler, the layout or the background changes.
struct CScanRulerCache
{
    cscan::RulerInput input;
    int width = 0, B = 0, ST = 0;
    qint64 backgroundKey = 0;
    float majorStep = 0.0f;
    QImage band;
};

void PaintCScanBackground(QImage& layer, const CScanPaintState& s);
// Composite from the background; returns the ruler's adapted major step.
// depthCursor: a depth drawn across the strip, or none. With a cache the
// ruler's band comes from it while it is still valid.
float PaintCScanComposite(QImage& composite, const QImage& background, const CScanPaintState& s,
                          const float* depthCursor, CScanRulerCache* cache = nullptr);
void PaintCScanOverlay(QImage& front, const QImage& composite, const CScanPaintState& s);

} // namespace views
