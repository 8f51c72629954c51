/*
 * Paints small button pictures with QPainter and hands them out by number. DefectIcon picks a
 * painter function by id; that function gives draw its logical size and a lambda with the strokes,
 * and draw returns the finished QIcon. Nothing is cached, so a call with a known id paints its
 * picture again. Coordinates are in logical units throughout, since draw has scaled the painter
 * before the lambda runs.
 */
#include "defectsui/DefectIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace defectsui {

namespace {

// Drawn large and left to QIcon to scale down.
constexpr int Scale = 4;
const QColor Ink(0x20, 0x23, 0x49);
const QColor Paper(0xF4, 0xF8, 0xFF);
const QColor Red(0xC0, 0x10, 0x10);
const QColor Blue(0x3C, 0x6E, 0xC8);

// Runs paint on a pixmap Scale times the logical size: 15 x 15 gives 60 x 60 pixels. The lambda
// gets the unscaled w and h, so its numbers stay valid if Scale changes.
QIcon draw(int w, int h, const std::function<void(QPainter&, double, double)>& paint)
{
    QPixmap pm(w * Scale, h * Scale);
    // A new QPixmap has undefined content; without this fill the unpainted parts would show it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(Scale, Scale);
    paint(p, w, h);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pm);
}

QIcon handBox()
{
    return draw(15, 15, [](QPainter& p, double w, double h) {
        QPen dotted(Red, 1.0, Qt::DotLine);
        p.setPen(dotted);
        // The box ends at 10.5 of 15 both ways, and the plus sign below is centred on that corner
        // (w - 4.5, h - 4.5).
        p.drawRect(QRectF(0.5, 0.5, w - 5, h - 5));
        p.setPen(QPen(Ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w - 4.5, h - 8), QPointF(w - 4.5, h - 1));
        p.drawLine(QPointF(w - 8, h - 4.5), QPointF(w - 1, h - 4.5));
    });
}

QIcon allAway()
{
    return draw(13, 16, [](QPainter& p, double w, double h) {
        p.setPen(QPen(Ink, 1.0));
        p.setBrush(Paper);
        p.drawRect(QRectF(2.5, 3.5, w - 5, h - 4));
        p.drawLine(QPointF(0.5, 3), QPointF(w - 0.5, 3));
        p.drawRect(QRectF(4.5, 0.5, w - 9, 2.5));
        // With w = 13 this gives three ribs, at x = 4.5, 6.5 and 8.5.
        for (double x = 4.5; x < w - 3; x += 2)
            p.drawLine(QPointF(x, 5.5), QPointF(x, h - 2));
    });
}

QIcon cube()
{
    return draw(13, 14, [](QPainter& p, double w, double h) {
        p.setPen(QPen(Ink, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // How far the top and side faces recede. The three faces share the corner at x = w - 0.5 -
        // d = 9, y = 3.5, so a change of d moves them together.
        const double d = 3.5;
        p.setBrush(QColor(0xA8, 0xC4, 0xEC));
        p.drawPolygon(QPolygonF({QPointF(0.5, d), QPointF(d, 0.5), QPointF(w - 0.5, 0.5), QPointF(w - 0.5 - d, d)}));
        p.setBrush(Blue);
        p.drawPolygon(
            QPolygonF({QPointF(w - 0.5 - d, d), QPointF(w - 0.5, 0.5), QPointF(w - 0.5, h - 0.5 - d), QPointF(w - 0.5 - d, h - 0.5)}));
        p.setBrush(Paper);
        p.drawRect(QRectF(0.5, d, w - 1 - d, h - 0.5 - d));
    });
}

QIcon moveBox()
{
    return draw(16, 16, [](QPainter& p, double w, double h) {
        p.setPen(QPen(Red, 1.0, Qt::DotLine));
        p.drawRect(QRectF(4.5, 4.5, w - 9, h - 9));
        p.setPen(QPen(Ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Ink);
        // The centre is taken from the width for both axes, which holds only while the picture is
        // square.
        const double c = w / 2;
        p.drawPolygon(QPolygonF({QPointF(c, 0.5), QPointF(c - 2, 3), QPointF(c + 2, 3)}));
        p.drawPolygon(QPolygonF({QPointF(c, h - 0.5), QPointF(c - 2, h - 3), QPointF(c + 2, h - 3)}));
        p.drawPolygon(QPolygonF({QPointF(0.5, c), QPointF(3, c - 2), QPointF(3, c + 2)}));
        p.drawPolygon(QPolygonF({QPointF(w - 0.5, c), QPointF(w - 3, c - 2), QPointF(w - 3, c + 2)}));
    });
}

QIcon flag()
{
    return draw(16, 16, [](QPainter& p, double, double h) {
        p.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 1), QPointF(3, h - 1));
        p.setPen(QPen(Ink, 0.8));
        p.setBrush(QColor(0x10, 0x90, 0x20));
        p.drawPolygon(QPolygonF({QPointF(3.5, 1.5), QPointF(14.5, 4.5), QPointF(3.5, 8.5)}));
    });
}

QIcon cross()
{
    return draw(15, 12, [](QPainter& p, double w, double h) {
        p.setPen(QPen(Red, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 1.5), QPointF(w - 3, h - 1.5));
        p.drawLine(QPointF(w - 3, 1.5), QPointF(3, h - 1.5));
    });
}

QIcon turning()
{
    return draw(15, 16, [](QPainter& p, double w, double h) {
        p.setPen(QPen(Blue, 1.8, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(2, 2.5, w - 4, h - 5);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
        // arcs cover 30 to 180 and 210 to 360 degrees; the arrowheads sit at the two gaps of 30
        // degrees.
        p.drawArc(ring, 30 * 16, 150 * 16);
        p.drawArc(ring, 210 * 16, 150 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Blue);
        p.drawPolygon(QPolygonF({QPointF(w - 0.5, 3), QPointF(w - 0.5, 8), QPointF(w - 5, 6)}));
        p.drawPolygon(QPolygonF({QPointF(0.5, h - 3), QPointF(0.5, h - 8), QPointF(5, h - 6)}));
    });
}

QIcon sheet()
{
    return draw(15, 15, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x10, 0x60, 0x20), 1.0));
        p.setBrush(Paper);
        p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
        p.setBrush(QColor(0x10, 0x90, 0x20));
        p.drawRect(QRectF(0.5, 0.5, w - 1, 3.5));
        // With h = 15 the rows are ruled at y = 7 and 10.5; 14 is already excluded, so no line
        // crowds the frame.
        for (double y = 7; y < h - 1; y += 3.5)
            p.drawLine(QPointF(0.5, y), QPointF(w - 0.5, y));
        for (double x = 5.5; x < w - 1; x += 5)
            p.drawLine(QPointF(x, 0.5), QPointF(x, h - 0.5));
    });
}

} // namespace

// The ids are not consecutive: 333 gets the null icon as well.
QIcon DefectIcon(int id)
{
    switch (id) {
    case 172: return handBox();
    case 277: return allAway();
    case 329: return cube();
    case 330: return moveBox();
    case 331: return flag();
    case 332: return cross();
    case 334: return turning();
    case 335: return sheet();
    default: return QIcon();
    }
}

} // namespace defectsui
