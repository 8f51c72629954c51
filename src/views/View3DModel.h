#pragma once

#include "platform/GlGlyphs.h"

#include <QFont>
#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class CInstrumentSetup;
struct DefectRecord;
struct ScanVolume;

// What the 3D view of a stored scan shows and how it is looked at, without
// any drawing: the record its opener fills, the camera, the labels and the
// rules of the dialog's buttons.
namespace views {

// Filled by the opener before the 3D view runs.
struct View3DRecord
{
    CInstrumentSetup* setup = nullptr;
    ScanVolume* volume = nullptr;
    std::int32_t mapping = 0;              // 0 amplitude, 1 distance
    const QRgb* palette = nullptr;         // 256 entries; 0..252 used
    std::int32_t zeroIncidence = 0;        // block depth = the part's thickness
    std::int16_t threshold = 252;          // limited to 0..252 when the scene is built
    std::int32_t flipped = 0;
    std::int16_t rowStart = 0;
    std::int16_t rowEnd = 0;               // exclusive
    std::int32_t highlight = 0;
    const DefectRecord* highlightRecord = nullptr;
};

// The camera of the 3D view. World units are scan units x 0.01.
struct ViewerCamera
{
    float farDistance = 1.0f;
    float nearDistance = 0.05f;
    float zoom = 0.25f;                    // 0 nearest .. 1 farthest
    std::int16_t azimuth = 270;            // degrees 0..359
    std::int16_t elevation = 45;
    std::array<float, 3> centre{};
    std::array<float, 3> eye{};
    std::array<float, 3> up{};
    float nearClip = 0.001f;
    float farClip = 1.0f;
    float panUp = 0.0f;                    // -1..1
    float panSide = 0.0f;
    float panScale = 1.0f;
    std::array<float, 3> pan{};
};

// Bits of the view limits reached (exact comparisons).
enum LimitFlag : std::uint16_t
{
    LimitPanDown = 1,      // pan up = -1
    LimitPanRight = 2,     // pan side = 1
    LimitPanUp = 4,        // pan up = 1
    LimitPanLeft = 8,      // pan side = -1
    LimitZoomFar = 16,     // zoom = 1
    LimitZoomNear = 32,    // zoom = 0
};

// The default view: elevation 45, zoom 0.25, no pan, azimuth 270 (90 in the
// flipped view). Distances and centre are left alone.
constexpr float DefaultZoom = 0.25f;
void SetDefaultView(ViewerCamera& c, bool flipped);
// Eye, up vector, clipping distances and pan translation from zoom, angles
// and pans.
void UpdateCamera(ViewerCamera& c);
std::uint16_t GetLimitFlags(const ViewerCamera& c);

// Angles stay in 0..359: 360 is taken off once at 360 or more, added once
// below 0.
std::int16_t WrapAngle(int degrees);

// A left-button drag from (startX, startY) to (x, y) with the pans of its
// start: shifts the view, both pans within -1..1.
void DragPan(ViewerCamera& c, float startPanUp, float startPanSide, int startX, int startY, int x, int y,
             int clientWidth, int clientHeight);
// A right-button drag: turns the view by half a degree per pixel.
void DragTurn(ViewerCamera& c, int startAzimuth, int startElevation, int startX, int startY, int x, int y);

// The block the voxels sit in, from the record (world units).
struct SceneBox
{
    int rowCount = 0;
    float L = 0.0f, W = 0.0f, D = 0.0f;
};
SceneBox ComputeSceneBox(const ScanVolume& volume, int rowStart, int rowEnd, bool zeroIncidence, float thickness);

// The label letters' outline glyphs of '.', '/' and '0'..'9' (em units).
using LabelGlyphs = std::array<platform::GlyphMetrics, 12>;

// Where a dimension label's letters lie: its anchor (world units) and the
// box of their ink in the plane facing the eye, in world units from the
// anchor along the view's side (left, right) and up (bottom, top) vectors.
struct LabelInk
{
    std::array<float, 3> anchor{};
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
};

// The view's unit vectors: to the right, upwards and from the eye to the
// centre. The letters are drawn in the plane of the first two.
struct Facing
{
    std::array<float, 3> side{}, up{}, forward{};
};
Facing FacingOf(const ViewerCamera& c);

// Pixels kept free at each edge of the picture in the default view.
constexpr int FrameMargin = 6;

// Far and near distance, centre and pan scale for a block. With the
// viewer's size, the far distance is chosen so that the default view shows
// the whole block and all its labels within the picture (FrameMargin free
// at each edge); without a size, three block diagonals.
void FrameBox(ViewerCamera& c, const SceneBox& box, const std::vector<LabelInk>& labels = {}, int width = 0,
              int height = 0, bool flipped = false);

// The setup's values the labels read.
struct LabelInputs
{
    bool inch = false;
    bool lawFlag = false;          // the setup's region-of-interest (law) flag
    float thickness = 0.0f;
    bool useThickness = false;
    float gateStart = 0.0f;        // aStart
    float gateWidth = 0.0f;        // aWidth
};
LabelInputs ReadLabelInputs(const CInstrumentSetup* setup);

// One dimension label: position in scan units, text, alignment (0 left,
// 1 right, 2 centred).
struct DimensionLabel
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    QString text;
    int alignment = 0;
};
std::vector<DimensionLabel> MakeDimensionLabels(const ScanVolume& volume, int rowStart, int rowEnd,
                                                const LabelInputs& in);

// The width of a text of the outline glyphs of '.', '/', '0'..'9' (glyph
// units): the cell increments, except that the last character counts its
// black-box width; a character without a glyph counts glyph 0's black box.
// Index of a character's glyph, -1 when there is none.
int GlyphIndex(QChar ch);
float TextWidth(const QString& text, const float* cellIncX, const float* blackBoxX);

// The label's letters as the viewer draws them: scaled by 0.002 in inches
// or 0.05 in millimetres per em, aligned on its anchor, each glyph followed
// by a further 0.05 of its cell increment.
float LabelScale(bool inch);
LabelInk MeasureLabel(const DimensionLabel& label, const LabelGlyphs& glyphs, bool inch);
// All four labels of a row range, measured.
std::vector<LabelInk> MeasureLabels(const ScanVolume& volume, int rowStart, int rowEnd, const LabelInputs& in,
                                    const LabelGlyphs& glyphs);
// The labels' font: 12-point regular of the program's UI family; and its
// glyphs' metrics, as the viewer's letters get them.
QFont LabelFont();
LabelGlyphs LabelGlyphsOf(const QFont& font);

// The row of a position along the scan: v / X step rounded half away from
// zero, limited to 0..rows (rows itself is allowed: the end is exclusive).
int RowOfPosition(float v, float stepX, int rows);

// The dialog's row range: start = end widens to end + 1, or at the volume's
// end to start - 1; a reversed range is turned round; the result always
// lies within 0..rows (an empty volume gives 0..0).
void NormalizeRowRange(std::int16_t& start, std::int16_t& end, int rows);

// Buttons disabled by each limit bit, in bit order 1, 2, 4, 8, 16, 32.
constexpr std::array<int, 6> LimitButtons = {1251, 1253, 1254, 1250, 1244, 1243};

} // namespace views
