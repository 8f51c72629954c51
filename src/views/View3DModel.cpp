/*
 * Holds the calculations behind the 3D view: the camera, the block's size, the dimension labels
 * and the row range. The row range gives the block and the labels, the labels are measured as
 * boxes of ink, and FrameBox sets the camera's distances from both. The camera's eye, up vector
 * and pan translation are derived values, so UpdateCamera has to run after a change of distance,
 * zoom, angle or pan, and before FacingOf, which reads the eye and the up vector.
 */
#include "views/View3DModel.h"

#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "cscan/ScanVolume.h"
#include "measure/CBaseMeasure.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrecParam.h"

#include <algorithm>
#include <cmath>

namespace views {

namespace {

constexpr double DegToRad = 3.1415925 / 180.0;

using Vec = std::array<float, 3>;

Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec& a, const Vec& b)
{
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

void normalise(Vec& v)
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        for (float& x : v)
            x /= l;
}

// The least distance of the eye from the centre at which the default view
// shows every corner of the block and of the labels' ink within the
// picture, FrameMargin pixels free at each edge; 0 when there is no picture
// to fit into.
float fitDistance(const ViewerCamera& framed, const SceneBox& box, const std::vector<LabelInk>& labels, int width,
                  int height, bool flipped)
{
    // Margins that use up the whole picture would make kx or ky zero or negative, and both are
    // divisors below.
    if (width <= 2 * FrameMargin || height <= 2 * FrameMargin)
        return 0.0f;
    // Works on a copy with near 0, far 1 and zoom 1, which puts the eye at distance 1: only the
    // viewing directions are wanted. Zoom is set after SetDefaultView because that resets it. The
    // centre must already be that of the block.
    ViewerCamera v = framed;
    SetDefaultView(v, flipped);
    v.nearDistance = 0.0f;
    v.farDistance = 1.0f;
    v.zoom = 1.0f;
    UpdateCamera(v);
    const Facing f = FacingOf(v);
    // Eight block corners and four ink corners per label; the ink is spread along the view's side
    // and up vectors because the letters lie in the plane facing the eye.
    std::vector<Vec> points;
    for (float x : {0.0f, box.L})
        for (float y : {0.0f, box.W})
            for (float z : {0.0f, box.D})
                points.push_back({x, y, z});
    for (const LabelInk& l : labels)
        for (float across : {l.left, l.right})
            for (float upwards : {l.bottom, l.top}) {
                Vec p = l.anchor;
                for (int i = 0; i < 3; ++i)
                    p[i] += across * f.side[i] + upwards * f.up[i];
                points.push_back(p);
            }
    // The perspective of 45 degrees: a point x across at distance z from the
    // eye lies inside while |x| <= z tan(22.5) aspect, less the margin.
    const double t = std::tan(22.5 * DegToRad);
    const double kx = t * double(width) / double(height) * (1.0 - 2.0 * FrameMargin / double(width));
    const double ky = t * (1.0 - 2.0 * FrameMargin / double(height));
    double fit = 0.0;
    for (const Vec& p : points) {
        // With the eye at distance r, a point lies r - towardsEye in front of it, so |x| <= (r -
        // towardsEye) * kx gives r >= towardsEye + |x| / kx. A point 2 nearer the eye and 1
        // sideways needs 2 + 1 / 0.4 = 4.5 at kx = 0.4. The largest demand of all points wins.
        const Vec q = {p[0] - v.centre[0], p[1] - v.centre[1], p[2] - v.centre[2]};
        const double towardsEye = -dot(f.forward, q);
        fit = std::max({fit, towardsEye + std::fabs(dot(f.side, q)) / kx, towardsEye + std::fabs(dot(f.up, q)) / ky});
    }
    return float(fit);
}

} // namespace

void SetDefaultView(ViewerCamera& c, bool flipped)
{
    c.elevation = 45;
    c.zoom = DefaultZoom;
    c.panUp = 0.0f;
    c.panSide = 0.0f;
    c.azimuth = flipped ? 90 : 270;
}

void UpdateCamera(ViewerCamera& c)
{
    // Zoom runs linearly from the near to the far distance; FrameBox inverts this formula, so the
    // two must change together.
    const float r = c.nearDistance + (c.farDistance - c.nearDistance) * c.zoom;
    const double el = c.elevation * DegToRad, az = c.azimuth * DegToRad;
    const float ce = float(std::cos(el)), se = float(std::sin(el));
    const float ca = float(std::cos(az)), sa = float(std::sin(az));
    c.eye = {c.centre[0] + r * ce * sa, c.centre[1] + r * ce * ca, c.centre[2] + r * se};
    // This is the eye's direction turned on by 90 degrees of elevation: of unit length and square
    // to the line of sight at every angle. It therefore stays usable when looking straight down,
    // where a fixed upward axis would fail.
    c.up = {-se * sa, -se * ca, ce};
    c.nearClip = 0.001f;
    c.farClip = c.farDistance;
    // d: the unit vector from the eye to the centre.
    std::array<float, 3> d = {c.centre[0] - c.eye[0], c.centre[1] - c.eye[1], c.centre[2] - c.eye[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 0.0f)
        for (float& v : d)
            v /= len;
    const std::array<float, 3> side = {d[1] * c.up[2] - d[2] * c.up[1], d[2] * c.up[0] - d[0] * c.up[2],
                                       d[0] * c.up[1] - d[1] * c.up[0]};
    // A pan of 1 shifts by panScale, which FrameBox sets to the block's longest edge.
    for (int i = 0; i < 3; ++i)
        c.pan[i] = c.panScale * (c.panUp * c.up[i] + c.panSide * side[i]);
}

// The exact comparisons work for the pans because DragPan clamps them to exactly -1 or 1.
std::uint16_t GetLimitFlags(const ViewerCamera& c)
{
    std::uint16_t f = 0;
    if (c.panUp == -1.0f)
        f |= LimitPanDown;
    if (c.panSide == 1.0f)
        f |= LimitPanRight;
    if (c.panUp == 1.0f)
        f |= LimitPanUp;
    if (c.panSide == -1.0f)
        f |= LimitPanLeft;
    if (c.zoom == 1.0f)
        f |= LimitZoomFar;
    if (c.zoom == 0.0f)
        f |= LimitZoomNear;
    return f;
}

// Takes off or adds a single turn, so the input has to lie within -360..719: 370 gives 10 and -10
// gives 350.
std::int16_t WrapAngle(int degrees)
{
    if (degrees >= 360)
        degrees -= 360;
    else if (degrees < 0)
        degrees += 360;
    return std::int16_t(degrees);
}

// The pans are computed from those at the start of the drag, not added up step by step, so moving
// the mouse back to its start restores them even after a limit was hit.
void DragPan(ViewerCamera& c, float startPanUp, float startPanSide, int startX, int startY, int x, int y,
             int clientWidth, int clientHeight)
{
    // The shift shrinks with the zoom, but the floor of 0.1 keeps dragging possible at zoom 0. At
    // zoom 0.25 a drag over the full width changes panSide by 0.75.
    const float z = std::max(c.zoom, 0.1f);
    if (clientWidth > 0)
        c.panSide = std::clamp(startPanSide + float(x - startX) * 3.0f * z / float(clientWidth), -1.0f, 1.0f);
    if (clientHeight > 0)
        c.panUp = std::clamp(startPanUp + float(startY - y) * 2.0f * z / float(clientHeight), -1.0f, 1.0f);
}

void DragTurn(ViewerCamera& c, int startAzimuth, int startElevation, int startX, int startY, int x, int y)
{
    // Integer division truncates towards zero, as the halves must.
    c.azimuth = WrapAngle(startAzimuth + (x - startX) / 2);
    c.elevation = WrapAngle(startElevation + (y - startY) / 2);
}

// Scan units become world units by the factor 0.01: 200 rows of step 0.5 give L = 1.
SceneBox ComputeSceneBox(const ScanVolume& volume, int rowStart, int rowEnd, bool zeroIncidence, float thickness)
{
    SceneBox b;
    b.rowCount = rowEnd - rowStart;
    b.L = float(b.rowCount) * volume.stepX * 0.01f;
    b.W = volume.extentY * 0.01f;
    b.D = (zeroIncidence ? thickness : volume.extentDepth) * 0.01f;
    return b;
}

// Up is rebuilt from side and forward so that the three are square to each other. With the eye on
// the centre there is no direction, and all three stay zero.
Facing FacingOf(const ViewerCamera& c)
{
    Facing f;
    f.forward = {c.centre[0] - c.eye[0], c.centre[1] - c.eye[1], c.centre[2] - c.eye[2]};
    normalise(f.forward);
    f.side = cross(f.forward, c.up);
    normalise(f.side);
    f.up = cross(f.side, f.forward);
    return f;
}

void FrameBox(ViewerCamera& c, const SceneBox& box, const std::vector<LabelInk>& labels, int width, int height,
              bool flipped)
{
    c.panScale = std::max({box.L, box.W, box.D});
    // The centre has to be set before fitDistance, which measures every point from it.
    c.centre = {box.L / 2.0f, box.W / 2.0f, box.D / 2.0f};
    c.farDistance = 3.0f * std::sqrt(box.L * box.L + box.D * box.D + box.W * box.W);
    // Three diagonals at zoom 0.25 leave the block's ends and the labels
    // beside them outside the picture: the default zoom is put at the
    // distance that shows them all, and the zoom range keeps its proportions.
    const float fit = fitDistance(c, box, labels, width, height, flipped);
    // Solves UpdateCamera's distance for the far end: with near = far / 20, zoom 0.25 lies at
    // 0.2875 * far. A fit of 2.875 gives far 10 and near 0.5, and 0.5 + 9.5 * 0.25 is 2.875 again.
    if (fit > 0.0f)
        c.farDistance = fit / (1.0f / 20.0f + (1.0f - 1.0f / 20.0f) * DefaultZoom);
    c.nearDistance = c.farDistance / 20.0f;
}

// Whatever is absent keeps its default: without a setup all values do, and a focal law that is
// null or of another class leaves the thickness 0 and unused.
LabelInputs ReadLabelInputs(const CInstrumentSetup* setup)
{
    LabelInputs in;
    if (!setup)
        return in;
    in.inch = setup->IsInch();
    in.lawFlag = setup->roiActive != 0;
    if (const auto* law = dynamic_cast<const CBaseFocalLaw*>(setup->GetFocalLaw())) {
        in.thickness = law->GetThickness();
        in.useThickness = law->GetUseThickness() != 0;
    }
    if (const CPulrecParam* p = setup->FindParam(CBaseMeasure::IdAStart))
        in.gateStart = p->GetValue();
    if (const CPulrecParam* p = setup->FindParam(CBaseMeasure::IdAWidth))
        in.gateWidth = p->GetValue();
    return in;
}

std::vector<DimensionLabel> MakeDimensionLabels(const ScanVolume& volume, int rowStart, int rowEnd,
                                                const LabelInputs& in)
{
    // The gap between block and labels, in scan units like the positions.
    const float o = in.inch ? 0.12f : 3.0f;
    const char* format = in.inch ? "%4.2f" : "%3.1f";
    auto text = [format](double v) { return QString::asprintf(format, v); };
    const float depthBottom = volume.originDepth + volume.extentDepth;
    // Heights count upwards and depths downwards. With the law flag, thickness 20 and a volume
    // from depth 5 to 15 put the top at 20 and the bottom at 5; without it they are 15 and 0.
    const float zt = in.lawFlag ? in.thickness : depthBottom;
    const float zb = in.lawFlag ? zt - depthBottom : 0.0f;
    const int rowCount = rowEnd - rowStart;
    std::vector<DimensionLabel> labels;
    // Positions start at 0 with the block, while the texts give places in the whole scan: rows 10
    // to 30 of step 2 put the labels next to 0 and 40 but read 20 and 60.
    labels.push_back({-o, -o, zt + o, text(double(rowStart) * volume.stepX), 2});
    // A range that reaches the last row shows the volume's stored extent instead of rows times
    // step.
    const double end = rowEnd == volume.rows ? double(volume.extentX) : double(rowEnd) * volume.stepX;
    labels.push_back({float(rowCount) * volume.stepX + o, -o, zt + o, text(end), 0});
    labels.push_back({-o, volume.extentY + o, zt + o, text(volume.extentY), 2});
    labels.push_back({-o, -o, zb - o, text(in.useThickness ? in.thickness : volume.extentDepth), 2});
    return labels;
}

// The characters from '.' to '9' are contiguous, which gives 12 indices: '.' is 0, '/' is 1, '0'
// is 2 and '9' is 11. A minus sign has none.
int GlyphIndex(QChar ch)
{
    const char16_t u = ch.unicode();
    return u >= u'.' && u <= u'9' ? int(u - u'.') : -1;
}

float TextWidth(const QString& text, const float* cellIncX, const float* blackBoxX)
{
    float width = 0.0f;
    for (int i = 0; i < text.size(); ++i) {
        const int g = GlyphIndex(text[i]);
        if (g < 0)
            width += blackBoxX[0];
        else
            width += i + 1 == text.size() ? blackBoxX[g] : cellIncX[g];
    }
    return width;
}

float LabelScale(bool inch)
{
    return inch ? 0.002f : 0.05f;
}

LabelInk MeasureLabel(const DimensionLabel& label, const LabelGlyphs& glyphs, bool inch)
{
    LabelInk ink;
    ink.anchor = {label.x * 0.01f, label.y * 0.01f, label.z * 0.01f};
    std::array<float, 12> inc{}, box{};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        inc[i] = glyphs[i].cellIncX;
        box[i] = glyphs[i].blackBoxX;
    }
    const float width = TextWidth(label.text, inc.data(), box.data());
    // The alignment uses the width without the extra 0.05 spacing that the pen adds below.
    float pen = label.alignment == 1 ? -width : label.alignment == 2 ? -width / 2.0f : 0.0f;
    // The first glyph with ink sets the box; starting from the zeros would always draw the anchor
    // into it. A label without ink keeps a box of no size at its anchor.
    bool any = false;
    for (QChar ch : label.text) {
        const int g = GlyphIndex(ch);
        if (g < 0) {
            pen += 0.05f * glyphs[0].blackBoxX;
            continue;
        }
        const platform::GlyphMetrics& m = glyphs[std::size_t(g)];
        if (m.blackBoxX > 0.0f && m.blackBoxY > 0.0f) {
            // originY is the top of the black box, so the bottom lies its height below.
            const float l = pen + m.originX, r = l + m.blackBoxX, t = m.originY, b = t - m.blackBoxY;
            ink.left = any ? std::min(ink.left, l) : l;
            ink.right = any ? std::max(ink.right, r) : r;
            ink.bottom = any ? std::min(ink.bottom, b) : b;
            ink.top = any ? std::max(ink.top, t) : t;
            any = true;
        }
        pen += 1.05f * m.cellIncX;
    }
    const float s = LabelScale(inch);
    ink.left *= s;
    ink.right *= s;
    ink.bottom *= s;
    ink.top *= s;
    return ink;
}

std::vector<LabelInk> MeasureLabels(const ScanVolume& volume, int rowStart, int rowEnd, const LabelInputs& in,
                                    const LabelGlyphs& glyphs)
{
    std::vector<LabelInk> inks;
    for (const DimensionLabel& l : MakeDimensionLabels(volume, rowStart, rowEnd, in))
        inks.push_back(MeasureLabel(l, glyphs, in.inch));
    return inks;
}

QFont LabelFont()
{
    QFont f(g_style.fontFamilyUi.isEmpty() ? QStringLiteral("DejaVu Sans") : g_style.fontFamilyUi);
    f.setPointSize(12);
    f.setWeight(QFont::Normal);
    return f;
}

LabelGlyphs LabelGlyphsOf(const QFont& font)
{
    LabelGlyphs g;
    // The order must match GlyphIndex, which picks the entries.
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = platform::BuildGlyphOutline(font, QChar(char16_t(u'.' + i))).metrics;
    return g;
}

int RowOfPosition(float v, float stepX, int rows)
{
    // Written as a negation so that a step that is not a number is caught along with zero and
    // negative ones.
    if (!(stepX > 0.0f) || rows <= 0)
        return 0;
    return std::clamp(RoundHalfAway(double(v) / double(stepX)), 0, rows);
}

// Clamping comes last because widening can leave the volume: with no rows, 0..0 first becomes
// -1..0 and is then brought back. With 100 rows, 100..100 becomes 99..100 and 40..10 becomes
// 10..40.
void NormalizeRowRange(std::int16_t& start, std::int16_t& end, int rows)
{
    if (start == end) {
        if (end == rows)
            start = std::int16_t(start - 1);
        else
            end = std::int16_t(end + 1);
    }
    if (end < start)
        std::swap(start, end);
    // An empty volume, or a range that was outside the volume, keeps to it:
    // never a row before the first or after the last.
    const int r = std::max(rows, 0);
    start = std::int16_t(std::clamp(int(start), 0, r));
    end = std::int16_t(std::clamp(int(end), 0, r));
}

} // namespace views
