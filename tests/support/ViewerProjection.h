#pragma once

// Where the 3D viewers' fixed-function pipeline puts a point: the look-at of
// the camera's eye, target and up, then the perspective of 45 degrees over
// a viewer of w x h pixels (top row 0). For checking the viewers' pictures
// against their cameras.

#include <QPointF>

#include <array>
#include <cmath>

namespace programtest {

// p: the point with the camera's translation already added.
inline QPointF ProjectLookAt45(const std::array<float, 3>& eye, const std::array<float, 3>& target,
                               const std::array<float, 3>& up, const std::array<double, 3>& p, int w, int h)
{
    std::array<double, 3> q, f, u0;
    for (std::size_t i = 0; i < 3; ++i) {
        q[i] = p[i] - eye[i];
        f[i] = double(target[i]) - eye[i];
        u0[i] = up[i];
    }
    auto norm = [](std::array<double, 3>& v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& x : v)
            x /= l;
    };
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    norm(f);
    std::array<double, 3> s = cross(f, u0);
    norm(s);
    const std::array<double, 3> u = cross(s, f);
    const double x = dot(s, q), y = dot(u, q), z = -dot(f, q);
    const double cot = 1.0 / std::tan(45.0 * 3.14159265358979 / 360.0);
    const double nx = cot / (double(w) / h) * x / -z, ny = cot * y / -z;
    return {(nx + 1.0) / 2.0 * w, (1.0 - ny) / 2.0 * h};
}

} // namespace programtest
