#pragma once

// Where the 3D view's dimension labels land on its picture, and whether
// anything is drawn against the picture's edges: for checking that every
// label shows whole.

#include "support/ViewerProjection.h"
#include "views/View3DModel.h"

#include <QImage>
#include <QRectF>

#include <algorithm>
#include <vector>

namespace programtest {

// The rectangle around each label's letters on a w x h picture of the
// camera (top row 0).
inline std::vector<QRectF> LabelRects(const views::ViewerCamera& c, const std::vector<views::LabelInk>& inks, int w,
                                      int h)
{
    const views::Facing f = views::FacingOf(c);
    std::vector<QRectF> rects;
    for (const views::LabelInk& k : inks) {
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (float across : {k.left, k.right})
            for (float upwards : {k.bottom, k.top}) {
                std::array<double, 3> p{};
                for (std::size_t i = 0; i < 3; ++i)
                    p[i] = double(k.anchor[i]) + across * f.side[i] + upwards * f.up[i] + c.pan[i];
                const QPointF at = ProjectLookAt45(c.eye, c.centre, c.up, p, w, h);
                left = std::min(left, at.x());
                right = std::max(right, at.x());
                top = std::min(top, at.y());
                bottom = std::max(bottom, at.y());
            }
        rects.push_back(QRectF(QPointF(left, top), QPointF(right, bottom)));
    }
    return rects;
}

// Dark pixels of the picture's area at a distance of `from` up to `to`
// pixels from its edges (0: the outermost row and column).
inline int InkAlongTheEdges(const QImage& shot, const QRect& area, int from, int to)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int edge = std::min({x - area.left(), area.right() - x, y - area.top(), area.bottom() - y});
            ink += edge >= from && edge <= to && shot.valid(x, y) && qGray(shot.pixel(x, y)) < 128;
        }
    return ink;
}

} // namespace programtest
