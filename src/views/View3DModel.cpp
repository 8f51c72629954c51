#include "views/View3DModel.h"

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

} // namespace

void SetDefaultView(ViewerCamera& c, bool flipped)
{
    c.elevation = 45;
    c.zoom = 0.25f;
    c.panUp = 0.0f;
    c.panSide = 0.0f;
    c.azimuth = flipped ? 90 : 270;
}

void UpdateCamera(ViewerCamera& c)
{
    const float r = c.nearDistance + (c.farDistance - c.nearDistance) * c.zoom;
    const double el = c.elevation * DegToRad, az = c.azimuth * DegToRad;
    const float ce = float(std::cos(el)), se = float(std::sin(el));
    const float ca = float(std::cos(az)), sa = float(std::sin(az));
    c.eye = {c.centre[0] + r * ce * sa, c.centre[1] + r * ce * ca, c.centre[2] + r * se};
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
    for (int i = 0; i < 3; ++i)
        c.pan[i] = c.panScale * (c.panUp * c.up[i] + c.panSide * side[i]);
}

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

std::int16_t WrapAngle(int degrees)
{
    if (degrees >= 360)
        degrees -= 360;
    else if (degrees < 0)
        degrees += 360;
    return std::int16_t(degrees);
}

void DragPan(ViewerCamera& c, float startPanUp, float startPanSide, int startX, int startY, int x, int y,
             int clientWidth, int clientHeight)
{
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

SceneBox ComputeSceneBox(const ScanVolume& volume, int rowStart, int rowEnd, bool zeroIncidence, float thickness)
{
    SceneBox b;
    b.rowCount = rowEnd - rowStart;
    b.L = float(b.rowCount) * volume.stepX * 0.01f;
    b.W = volume.extentY * 0.01f;
    b.D = (zeroIncidence ? thickness : volume.extentDepth) * 0.01f;
    return b;
}

void FrameBox(ViewerCamera& c, const SceneBox& box)
{
    c.panScale = std::max({box.L, box.W, box.D});
    c.farDistance = 3.0f * std::sqrt(box.L * box.L + box.D * box.D + box.W * box.W);
    c.nearDistance = c.farDistance / 20.0f;
    c.centre = {box.L / 2.0f, box.W / 2.0f, box.D / 2.0f};
}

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
    const float o = in.inch ? 0.12f : 3.0f;
    const char* format = in.inch ? "%4.2f" : "%3.1f";
    auto text = [format](double v) { return QString::asprintf(format, v); };
    const float depthBottom = volume.originDepth + volume.extentDepth;
    const float zt = in.lawFlag ? in.thickness : depthBottom;
    const float zb = in.lawFlag ? zt - depthBottom : 0.0f;
    const int rowCount = rowEnd - rowStart;
    std::vector<DimensionLabel> labels;
    labels.push_back({-o, -o, zt + o, text(double(rowStart) * volume.stepX), 2});
    const double end = rowEnd == volume.rows ? double(volume.extentX) : double(rowEnd) * volume.stepX;
    labels.push_back({float(rowCount) * volume.stepX + o, -o, zt + o, text(end), 0});
    labels.push_back({-o, volume.extentY + o, zt + o, text(volume.extentY), 2});
    labels.push_back({-o, -o, zb - o, text(in.useThickness ? in.thickness : volume.extentDepth), 2});
    return labels;
}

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

int RowOfPosition(float v, float stepX, int rows)
{
    if (!(stepX > 0.0f) || rows <= 0)
        return 0;
    return std::clamp(RoundHalfAway(double(v) / double(stepX)), 0, rows);
}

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
