#pragma once

#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The element viewer of a two-row probe without any drawing: its camera and
// the camera's limits, the block and element squares, the element labels and
// the layout of its button panel.
namespace views {

// The viewer's camera. Scene lengths are the setup's length unit x 0.01.
struct MatrixCamera
{
    float minDistance = 0.000001f;
    float maxDistance = 1.0f;
    float zoom = 0.35f;                 // 0 nearest .. 1 farthest
    std::int16_t azimuth = 315;         // degrees
    std::int16_t elevation = 70;        // degrees, from the block's z axis
    std::array<float, 3> target{};
    std::array<float, 3> eye{};
    std::array<float, 3> up{};
    float nearClip = 0.001f;
    float farClip = 1.0f;
    float panX = 0.0f;                  // -1..1, moves the picture vertically
    float panY = 0.0f;                  // -1..1, moves the picture horizontally
    float panScale = 1.0f;
    std::array<float, 3> translation{};

    // Zoom 0.35, azimuth 315, elevation 70, no pan.
    void Reset();
    // Eye, up vector, clipping distances and translation from the rest.
    void Update();

    void ZoomIn();
    void ZoomOut();
    void IncAzimuth();
    void DecAzimuth();
    void IncElevation();
    void DecElevation();
    void PanXPlus();
    void PanXMinus();
    void PanYMinus();
    void PanYPlus();
    // Bits of the limits reached (exact comparisons), MatrixLimit.
    std::uint16_t GetLimitMask() const;

    // A left-button drag from (startX, startY) to (x, y) of the screen with
    // the pans of its start, on a client of that size.
    void DragPan(float startPanX, float startPanY, int startX, int startY, int x, int y, int clientWidth,
                 int clientHeight);
    // A right-button drag: two pixels a degree, moving right or down turns
    // the angles up; each wraps once.
    void DragTurn(int startAzimuth, int startElevation, int startX, int startY, int x, int y);
};

enum MatrixLimit : std::uint16_t
{
    MatrixPanXLow = 1,      // pan X = -1
    MatrixPanYHigh = 2,     // pan Y = 1
    MatrixPanXHigh = 4,     // pan X = 1
    MatrixPanYLow = 8,      // pan Y = -1
    MatrixZoomFar = 16,     // zoom = 1
    MatrixZoomNear = 32,    // zoom = 0
};

// What the two-row block is built from (lengths in the setup's unit, element
// positions in millimetres as the probe gives them).
struct TwoRowInput
{
    bool inch = false;
    float width = 0.0f;             // W, the block's x extent
    float delayLineHeight = 0.0f;   // H, its z extent
    float pitch = 0.0f;             // effective pitch
    std::vector<float> elementX;    // mm
    std::vector<float> elementZ;    // mm
};

// One element's square on the block (scene units), seen from both sides.
struct ElementSquare
{
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f, z = 0.0f;
};

// One element number (position in the setup's unit before x 0.01).
struct ElementLabel
{
    QString text;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct TwoRowBlock
{
    float Wm = 0.0f, Lm = 0.0f, Hm = 0.0f;   // scene extents
    std::vector<ElementSquare> squares;     // element order
};

// The block's extents and the element squares: elements of the first half
// in the row at 15 mm (0.7 in), the others at 10 mm (0.3 in).
TwoRowBlock BuildTwoRowBlock(const TwoRowInput& in);
// Distances, target and pan scale of the block's camera, then Update().
void FrameTwoRowBlock(MatrixCamera& c, const TwoRowInput& in);
// The numbers of the first and last element of each row. A row without
// elements has no numbers, and a row of one element one number, so no label
// ever reads an element before the first.
std::vector<ElementLabel> TwoRowLabels(const TwoRowInput& in);

// The eleven buttons of the panel, client size cx x cy: rectangles as
// left, top, right (exclusive), bottom (exclusive), in button order
// 9473 (reset), 9474, 9475 (zoom), 9476-9479 (pan left, right, up, down),
// 9480-9483 (turn left, right, up, down).
struct PanelRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PanelRect&) const = default;
};
std::array<PanelRect, 11> ControlPanelLayout(int cx, int cy);

// The button each limit bit disables, in bit order.
constexpr std::array<int, 6> PanelLimitButtons = {9479, 9477, 9478, 9476, 9475, 9474};

} // namespace views
