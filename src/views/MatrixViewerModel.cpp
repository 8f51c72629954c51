/*
 * Computes what the element viewer shows, without drawing it: an orbiting camera, the block with
 * its element squares, the labels and the button rectangles. FrameTwoRowBlock fits the camera's
 * distances to a block; buttons and drags then change only zoom, angles and pans. Eye, up vector
 * and translation are derived from these, so Update() has to run after such a change. Block and
 * squares are in scene units, while the labels keep the unscaled unit.
 */
#include "views/MatrixViewerModel.h"

#include "common/Units.h"

#include <algorithm>
#include <cmath>

namespace views {

namespace {

constexpr float Pi = 3.1415925f;
constexpr float ZoomStep = 0.025f;
constexpr float PanStep = 0.05f;
constexpr int TurnStep = 5;

std::int16_t wrapUp(int degrees)
{
    // One wrap is enough for a single step: 355 + 5 gives 0, and in wrapDown 0 - 5 gives 355.
    return static_cast<std::int16_t>(degrees >= 360 ? degrees - 360 : degrees);
}

std::int16_t wrapDown(int degrees)
{
    return static_cast<std::int16_t>(degrees < 0 ? degrees + 360 : degrees);
}

// A dragged angle: above 359 or below 0 it wraps once.
std::int16_t wrapOnce(int degrees)
{
    if (degrees > 359)
        return static_cast<std::int16_t>(degrees - 360);
    if (degrees < 0)
        return static_cast<std::int16_t>(degrees + 360);
    return static_cast<std::int16_t>(degrees);
}

float limited(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

int rounded(float v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

// ---------------------------------------------------------------- camera

void MatrixCamera::Reset()
{
    // Sets the view inputs only: distances, target and pan scale stay as framed, and the eye moves
    // with the next Update().
    zoom = 0.35f;
    azimuth = 315;
    elevation = 70;
    panX = 0.0f;
    panY = 0.0f;
}

void MatrixCamera::Update()
{
    const float d = minDistance + (maxDistance - minDistance) * zoom;
    const float e = static_cast<float>(elevation) * Pi / 180.0f;
    const float a = static_cast<float>(azimuth) * Pi / 180.0f;
    // The eye sits on a sphere of radius d around the target. Elevation 0 looks straight down the
    // z axis, 90 looks level.
    eye = {target[0] + d * std::sin(e) * std::cos(a), target[1] + d * std::sin(e) * std::sin(a),
           target[2] + d * std::cos(e)};
    // Perpendicular to the line of sight at every angle, so the view stays defined even when
    // looking along z. At elevation 90 it is (0, 0, 1).
    up = {-std::cos(e) * std::cos(a), -std::cos(e) * std::sin(a), std::sin(e)};
    nearClip = 0.001f;
    farClip = maxDistance;
    std::array<float, 3> v = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (float& x : v)
            x /= length;
    // Line of sight cross up gives the picture's horizontal direction, so panning shifts the scene
    // within the picture plane, by panScale at a pan of 1.
    const std::array<float, 3> side = {v[1] * up[2] - v[2] * up[1], v[2] * up[0] - v[0] * up[2],
                                       v[0] * up[1] - v[1] * up[0]};
    for (int i = 0; i < 3; ++i)
        translation[std::size_t(i)] = panScale * (panX * up[std::size_t(i)] + panY * side[std::size_t(i)]);
}

void MatrixCamera::ZoomIn()
{
    zoom -= ZoomStep;
    if (zoom < 0.0f)
        zoom = 0.0f;
}

void MatrixCamera::ZoomOut()
{
    zoom += ZoomStep;
    if (zoom > 1.0f)
        zoom = 1.0f;
}

void MatrixCamera::IncAzimuth() { azimuth = wrapUp(azimuth + TurnStep); }
void MatrixCamera::DecAzimuth() { azimuth = wrapDown(azimuth - TurnStep); }
void MatrixCamera::IncElevation() { elevation = wrapUp(elevation + TurnStep); }
void MatrixCamera::DecElevation() { elevation = wrapDown(elevation - TurnStep); }

void MatrixCamera::PanXPlus()
{
    panX += PanStep;
    if (panX > 1.0f)
        panX = 1.0f;
}

void MatrixCamera::PanXMinus()
{
    panX -= PanStep;
    if (panX < -1.0f)
        panX = -1.0f;
}

void MatrixCamera::PanYMinus()
{
    panY -= PanStep;
    if (panY < -1.0f)
        panY = -1.0f;
}

void MatrixCamera::PanYPlus()
{
    panY += PanStep;
    if (panY > 1.0f)
        panY = 1.0f;
}

std::uint16_t MatrixCamera::GetLimitMask() const
{
    // Exact comparison works because the steps and drags assign exactly these limits when they
    // clamp. The bit order matches PanelLimitButtons, so a new bit needs its entry there.
    std::uint16_t mask = 0;
    if (panX == -1.0f)
        mask |= MatrixPanXLow;
    if (panY == 1.0f)
        mask |= MatrixPanYHigh;
    if (panX == 1.0f)
        mask |= MatrixPanXHigh;
    if (panY == -1.0f)
        mask |= MatrixPanYLow;
    if (zoom == 1.0f)
        mask |= MatrixZoomFar;
    if (zoom == 0.0f)
        mask |= MatrixZoomNear;
    return mask;
}

void MatrixCamera::DragPan(float startPanX, float startPanY, int startX, int startY, int x, int y, int clientWidth,
                           int clientHeight)
{
    // A viewer without a size has nothing to drag over.
    if (clientWidth <= 0 || clientHeight <= 0)
        return;
    // The floor keeps a drag effective at zoom 0, where the pan would otherwise not move. At zoom
    // 0.35 on a client 400 pixels wide, 40 pixels to the right add 40 / (400 / 0.35) * 3 = 0.105
    // to panY.
    const float z = std::max(zoom, 0.1f);
    panY = limited(startPanY - static_cast<float>(startX - x) / (static_cast<float>(clientWidth) / z) * 3.0f);
    panX = limited(startPanX + static_cast<float>(startY - y) / (static_cast<float>(clientHeight) / z) * 2.0f);
}

void MatrixCamera::DragTurn(int startAzimuth, int startElevation, int startX, int startY, int x, int y)
{
    // Angles are taken from the start of the drag, so halving the pixels builds up no rounding
    // loss. From azimuth 315, 100 pixels to the right give 315 + 50 = 365, which wraps to 5.
    const int dx = static_cast<std::int16_t>(startX - x);
    const int dy = static_cast<std::int16_t>(startY - y);
    azimuth = wrapOnce(startAzimuth - dx / 2);
    elevation = wrapOnce(startElevation - dy / 2);
}

// ---------------------------------------------------------------- block

TwoRowBlock BuildTwoRowBlock(const TwoRowInput& in)
{
    TwoRowBlock b;
    const float length = in.inch ? 1.0f : 25.0f;
    b.Wm = 0.01f * in.width;
    b.Lm = 0.01f * length;
    b.Hm = 0.01f * in.delayLineHeight;
    const float h = 0.005f * in.pitch;
    // A coordinate without its partner in the other list is ignored.
    const int n = static_cast<int>(std::min(in.elementX.size(), in.elementZ.size()));
    const auto unit = static_cast<float>(units::MmPerUnit(in.inch));
    b.squares.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        ElementSquare s;
        // Positions arrive in millimetres and are brought to the setup's unit before the scene
        // scale.
        s.x0 = 0.01f * (in.elementX[std::size_t(i)] / unit) - h;
        s.z = 0.01f * (in.elementZ[std::size_t(i)] / unit);
        // With an odd count the extra element falls into the second row: 5 elements split into 2
        // and 3, as in TwoRowLabels.
        const float row = i < n / 2 ? (in.inch ? 0.007f : 0.15f) : (in.inch ? 0.003f : 0.1f);
        s.y0 = row - h;
        s.x1 = s.x0 + h;
        s.y1 = s.y0 + h;
        b.squares.push_back(s);
    }
    return b;
}

void FrameTwoRowBlock(MatrixCamera& c, const TwoRowInput& in)
{
    const float w = in.width, hgt = in.delayLineHeight, l = in.inch ? 1.0f : 25.0f;
    const float wm = 0.01f * w, lm = 0.01f * l, hm = 0.01f * hgt;
    c.panScale = 0.01f * std::max({w, hgt, l});
    c.target = {0.5f * lm, 0.5f * wm, 0.5f * hm};
    // Just above zero, so that at zoom 0 the eye does not fall onto the target and the line of
    // sight keeps a direction.
    c.minDistance = 0.000001f;
    c.maxDistance = 4.0f * 0.01f * std::sqrt(w * w + l * l + hgt * hgt);
    c.Update();
}

std::vector<ElementLabel> TwoRowLabels(const TwoRowInput& in)
{
    std::vector<ElementLabel> labels;
    const int count = static_cast<int>(std::min(in.elementX.size(), in.elementZ.size()));
    const int half = count / 2;
    const auto unit = static_cast<float>(units::MmPerUnit(in.inch));
    // The offsets dx, y and 0.15 are millimetres too, so they are added before the division by the
    // unit.
    auto add = [&](int number, int index, float dx, float y) {
        labels.push_back({QString::number(number), (in.elementX[std::size_t(index)] + dx) / unit, y / unit,
                          (in.elementZ[std::size_t(index)] + 0.15f) / unit});
    };
    // 64 elements give the numbers 1, 32, 33 and 64. A single element has half = 0 and is labelled
    // 1 in the second row.
    if (half >= 1) {
        add(1, 0, 0.05f, 14.95f);
        if (half > 1)
            add(half, half - 1, -0.15f, 14.95f);
    }
    if (count > half) {
        add(half + 1, half, 0.05f, 9.75f);
        if (count > half + 1)
            add(count, count - 1, -0.15f, 9.75f);
    }
    return labels;
}

// ---------------------------------------------------------------- panel

std::array<PanelRect, 11> ControlPanelLayout(int cx, int cy)
{
    std::array<PanelRect, 11> r{};
    // The three areas share the width left after 46 pixels of margins, as 0.3 + 0.35 + 0.35. For
    // cx = 346 they get 90, 105 and 105.
    const float a = 0.3f * static_cast<float>(cx - 46);
    const float b = 0.35f * static_cast<float>(cx - 46);
    const int ar = rounded(a), br = rounded(b);

    r[0] = {3, 3, ar + 5, (cy - 10) / 3 + 3};
    const int down = (cy - 6) / 3 + 2;
    r[1] = {r[0].left, r[0].top + down, r[0].right, r[0].bottom + down};
    r[2] = {r[1].left, r[1].top + down, r[1].right, r[1].bottom + down};

    // A cross of four buttons in an area: left and right in the middle row,
    // up and down in the middle column.
    auto cross = [&](int first, int left, int top, int right, int bottom) {
        const int width = right - left, height = bottom - top;
        // Three buttons and two gaps of 3 fill the width: 105 gives s = 33, and 3 * 33 + 6 = 105.
        const int s = rounded(static_cast<float>(width - 6) / 3.0f);
        const int k = s / 2, m = height / 2, c = width / 2;
        // The 3 added to the middle row is the top of the area, so it must change along with the
        // top passed below.
        r[std::size_t(first)] = {left, m - k + 3, left + s, m + k + 3};
        r[std::size_t(first + 1)] = {left + 2 * s + 6, m - k + 3, left + 3 * s + 6, m + k + 3};
        r[std::size_t(first + 2)] = {left + c - k, top, left + c + k, top + s};
        r[std::size_t(first + 3)] = {left + c - k, bottom - s, left + c + k, bottom};
    };
    // Each cross fills four entries as left, right, up, down, which ties the indices to the button
    // order.
    cross(3, ar + 23, 3, ar + 23 + br, cy - 3);
    cross(7, cx - 3 - br, 3, cx - 3, cy - 3);
    return r;
}

} // namespace views
