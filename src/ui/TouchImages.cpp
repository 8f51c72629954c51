/*
 * Draws the buttons' pictures in code and hands them out by numeric id. TouchBitmap returns small
 * opaque scroll arrows of 15 by 15 pixels, while TouchIcon returns antialiased icons that iconFrom
 * paints at four times their nominal size. The two id spaces are separate: 261 and 262 are scroll
 * arrows in TouchBitmap but start symbols in TouchIcon. Nothing is cached, so each call paints
 * again, and an id outside a function's table gives a null image or icon. QPixmap needs the GUI
 * application to exist before TouchIcon is called.
 */
#include "ui/TouchImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {

namespace {

enum class Dir { Up, Down, Left, Right };
enum class Look { Normal, Pressed, Disabled };

// Paints one arrow button: the direction picks the triangle, the look picks the three colours.
// Antialiasing stays off, so the edges fall on whole pixels.
QImage scrollArrow(Dir dir, Look look)
{
    QColor face, edge, arrow;
    switch (look) {
    case Look::Normal: face = QColor(0xC4, 0xDA, 0xF4); edge = QColor(0x5A, 0x7A, 0xA8); arrow = QColor(0x10, 0x20, 0x50); break;
    case Look::Pressed: face = QColor(0x4A, 0x6E, 0xA8); edge = QColor(0x20, 0x30, 0x60); arrow = QColor(0xFF, 0xFF, 0xFF); break;
    case Look::Disabled: face = QColor(0xD8, 0xD8, 0xD8); edge = QColor(0xA8, 0xA8, 0xA8); arrow = QColor(0x98, 0x98, 0x98); break;
    }
    QImage img(15, 15, QImage::Format_RGB888);
    // The whole image gets the edge colour first; the 13 by 13 face then leaves a one-pixel border
    // of it.
    img.fill(edge);
    QPainter p(&img);
    p.fillRect(1, 1, 13, 13, face);
    // A solid triangle, 7 pixels wide at its base, centred.
    QPolygon tri;
    // All four are built around pixel 7, the middle of 0 to 14, so they are mirror images or
    // quarter turns of one another: Up has its tip at y 4 and Down at 14 - 4 = 10.
    switch (dir) {
    case Dir::Up: tri << QPoint(7, 4) << QPoint(3, 8) << QPoint(11, 8) << QPoint(7, 4); break;
    case Dir::Down: tri << QPoint(7, 10) << QPoint(3, 6) << QPoint(11, 6) << QPoint(7, 10); break;
    case Dir::Left: tri << QPoint(4, 7) << QPoint(8, 3) << QPoint(8, 11) << QPoint(4, 7); break;
    case Dir::Right: tri << QPoint(10, 7) << QPoint(6, 3) << QPoint(6, 11) << QPoint(10, 7); break;
    }
    p.setPen(arrow);
    p.setBrush(arrow);
    p.drawPolygon(tri);
    return img;
}

// Icons are drawn large and left to QIcon to scale down.
constexpr int IconScale = 4;

// Callers draw in nominal units and get w and h in those units too. The painter's scale does the
// enlarging, pen widths included: a 13 by 14 icon becomes 52 by 56 pixels, and a 2.6 pen covers
// 10.4 of them.
QIcon iconFrom(int w, int h, const std::function<void(QPainter&, double, double)>& draw)
{
    QPixmap pm(w * IconScale, h * IconScale);
    // A new pixmap's contents are undefined, and what draw leaves untouched must stay see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(IconScale, IconScale);
    draw(p, w, h);
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(pm);
}

QIcon cancelMark()
{
    return iconFrom(13, 14, [](QPainter& p, double w, double h) {
        QPen pen(QColor(0xC0, 0x10, 0x10), 2.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(2, 2.5), QPointF(w - 2, h - 2.5));
        p.drawLine(QPointF(w - 2, 2.5), QPointF(2, h - 2.5));
    });
}

QIcon tick()
{
    return iconFrom(13, 14, [](QPainter& p, double w, double h) {
        QPen pen(QColor(0x10, 0x90, 0x20), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // One path rather than two lines, so that the corner at the bottom gets the round join.
        QPainterPath path;
        path.moveTo(1.5, h * 0.55);
        path.lineTo(w * 0.4, h - 2);
        path.lineTo(w - 1.5, 2);
        p.drawPath(path);
    });
}

QIcon clearMark()
{
    // A backspace key: a pointed tag with a cross in it.
    return iconFrom(30, 26, [](QPainter& p, double w, double h) {
        QPainterPath tag;
        tag.moveTo(1, h / 2);
        tag.lineTo(9, 3);
        tag.lineTo(w - 1.5, 3);
        tag.lineTo(w - 1.5, h - 3);
        tag.lineTo(9, h - 3);
        tag.closeSubpath();
        p.setPen(QPen(QColor(0x20, 0x23, 0x49), 1.6));
        p.setBrush(QColor(0xF4, 0xF8, 0xFF));
        p.drawPath(tag);
        p.setPen(QPen(QColor(0xC0, 0x10, 0x10), 2.4, Qt::SolidLine, Qt::RoundCap));
        // The cross is centred roughly on the tag's body between x 9 and 28.5, not on the whole
        // icon, so it keeps clear of the point.
        const double cx = 18.5, cy = h / 2, r = 5;
        p.drawLine(QPointF(cx - r, cy - r), QPointF(cx + r, cy + r));
        p.drawLine(QPointF(cx + r, cy - r), QPointF(cx - r, cy + r));
    });
}


// The palette editor's buttons: an open folder (169), a disk (170), a
// circular arrow back to the defaults (214) and the small limit arrows
// (216 up, 217 down).
QIcon folderIcon()
{
    return iconFrom(16, 15, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x80, 0x60, 0x10), 1.0));
        p.setBrush(QColor(0xF0, 0xC8, 0x50));
        QPainterPath back;
        back.moveTo(1, 3);
        back.lineTo(6, 3);
        back.lineTo(7.5, 4.5);
        back.lineTo(w - 2, 4.5);
        back.lineTo(w - 2, h - 1.5);
        back.lineTo(1, h - 1.5);
        back.closeSubpath();
        p.drawPath(back);
        // The front goes on after the back and covers its lower part. Both share the bottom edge
        // from 1 to 14, while the front's top runs from 3 to 15.5, which makes the folder look
        // tilted open.
        p.setBrush(QColor(0xFF, 0xE0, 0x80));
        QPainterPath front;
        front.moveTo(3, 7);
        front.lineTo(w - 0.5, 7);
        front.lineTo(w - 2, h - 1.5);
        front.lineTo(1, h - 1.5);
        front.closeSubpath();
        p.drawPath(front);
    });
}

QIcon diskIcon()
{
    return iconFrom(14, 15, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x10, 0x20, 0x50), 1.0));
        p.setBrush(QColor(0x3C, 0x6E, 0xC8));
        p.drawRect(QRectF(1, 1, w - 2, h - 2));
        p.setBrush(QColor(0xF4, 0xF8, 0xFF));
        p.drawRect(QRectF(3.5, 1, w - 7, 5));
        p.setBrush(QColor(0xD2, 0xDD, 0xEB));
        p.drawRect(QRectF(3, h - 6, w - 6, 5));
    });
}

QIcon resetIcon()
{
    return iconFrom(15, 16, [](QPainter& p, double w, double h) {
        QPen pen(QColor(0x10, 0x30, 0x90), 2.2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QRectF ring(2, 3, w - 4, h - 5);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 60 and spanning 280 degrees, the ring ends at 340 and leaves an 80-degree
        // gap at the right; the head sits at the 60-degree end, pointing clockwise.
        p.drawArc(ring, 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x30, 0x90));
        QPolygonF head;
        head << QPointF(w / 2 + 1, 0.5) << QPointF(w / 2 + 5, 3.5) << QPointF(w / 2 + 1, 6.5);
        p.drawPolygon(head);
    });
}

QIcon limitArrow(bool up)
{
    return iconFrom(10, 10, [up](QPainter& p, double w, double h) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x00, 0x80));
        QPolygonF tri;
        if (up)
            tri << QPointF(w / 2, 1) << QPointF(w - 0.5, h - 1.5) << QPointF(0.5, h - 1.5);
        else
            tri << QPointF(w / 2, h - 1) << QPointF(w - 0.5, 1.5) << QPointF(0.5, 1.5);
        p.drawPolygon(tri);
    });
}

// The view buttons of the element viewer's panel: magnifiers (241 +,
// 242 -), shift arrows (243 down, 244 left, 245 right, 247 up) and turn
// arrows (250 left, 251 right, 252 up, 253 down).
QIcon viewIcon(int id)
{
    int w = 16, h = 16;
    if (id == 244 || id == 245)
        w = 15, h = 13;
    else if (id == 243 || id == 247)
        w = 13, h = 15;
    else if (id == 250 || id == 251)
        w = 14, h = 15;
    else if (id == 252 || id == 253)
        w = 15, h = 14;
    return iconFrom(w, h, [id](QPainter& p, double w, double h) {
        const QColor navy(0x00, 0x00, 0x80);
        p.setPen(QPen(navy, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(navy);
        const double cx = w / 2.0, cy = h / 2.0;
        // Draws a triangle that points right, turned by angle about the picture's centre. Qt's y
        // axis runs down, so positive angles turn clockwise: 90 points down, 270 up.
        auto triangle = [&](double angle) {
            QPainterPath t;
            t.moveTo(w - 1.5, cy);
            t.lineTo(1.5, 1.5);
            t.lineTo(1.5, h - 1.5);
            t.closeSubpath();
            QTransform m;
            // The transforms take effect on a point in reverse order of these calls: centre to
            // origin, turn, then back. For 243, at 13 by 15, the tip goes from (11.5, 7.5) to
            // (6.5, 12.5).
            m.translate(cx, cy);
            m.rotate(angle);
            m.translate(-cx, -cy);
            p.drawPath(m.map(t));
        };
        // Draws a 140-degree arc and a head at one end. The horizontal arc runs from 200 to 340
        // degrees along the bottom, the other from 110 to 250 along the left; forward means right
        // for the first and up for the second.
        auto turn = [&](bool horizontal, bool forward) {
            p.setBrush(Qt::NoBrush);
            const QRectF ring(2, 2, w - 4, h - 4);
            p.drawArc(ring, (horizontal ? 200 : 110) * 16, 140 * 16);
            p.setBrush(navy);
            const QPointF tip = horizontal ? QPointF(forward ? w - 2.0 : 2.0, cy + 1)
                                           : QPointF(cx - 1, forward ? 2.0 : h - 2.0);
            QPolygonF head;
            if (horizontal)
                head << tip << tip + QPointF(forward ? -4 : 4, -3) << tip + QPointF(forward ? -4 : 4, 3);
            else
                head << tip << tip + QPointF(-3, forward ? 4 : -4) << tip + QPointF(3, forward ? 4 : -4);
            p.drawPolygon(head);
        };
        switch (id) {
        case 241:
        case 242:
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(1, 1, w * 0.62, h * 0.62));
            p.drawLine(QPointF(w * 0.58, h * 0.58), QPointF(w - 1, h - 1));
            p.drawLine(QPointF(w * 0.18, h * 0.32), QPointF(w * 0.46, h * 0.32));
            // Both magnifiers share the horizontal stroke; this one turns the minus into a plus.
            if (id == 241)
                p.drawLine(QPointF(w * 0.32, h * 0.18), QPointF(w * 0.32, h * 0.46));
            break;
        case 245: triangle(0); break;
        case 243: triangle(90); break;
        case 244: triangle(180); break;
        case 247: triangle(270); break;
        case 250: turn(true, false); break;
        case 251: turn(true, true); break;
        case 252: turn(false, true); break;
        case 253: turn(false, false); break;
        default: break;
        }
    });
}

// EXPORT of the probe dialogs (335): a sheet with an arrow leaving it.
QIcon exportIcon()
{
    return iconFrom(16, 16, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x20, 0x23, 0x49), 1.0));
        p.setBrush(QColor(0xF4, 0xF8, 0xFF));
        p.drawRect(QRectF(0.5, 2.5, w * 0.6, h - 3));
        p.setPen(QPen(QColor(0x10, 0x30, 0x90), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The shaft ends at x 13, beyond the head's base at 11, so the head painted next hides its
        // round end.
        p.drawLine(QPointF(w * 0.35, h / 2), QPointF(w - 3, h / 2));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x30, 0x90));
        QPolygonF head;
        head << QPointF(w - 0.5, h / 2) << QPointF(w - 5, h / 2 - 4) << QPointF(w - 5, h / 2 + 4);
        p.drawPolygon(head);
    });
}

// The C-scan page's START: a green arrow to start (261), a red dot while
// armed (262), a chequered flag when the scan is finished (277); its SAVE
// once the scan is saved: the disk with a green tick (554). FLIP SIDES: two
// arrows apart (171).
QIcon startIdle()
{
    return iconFrom(12, 15, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x10, 0x50, 0x10), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0x20, 0xB0, 0x30));
        QPolygonF play;
        play << QPointF(1.5, 1.5) << QPointF(w - 1, h / 2) << QPointF(1.5, h - 1.5);
        p.drawPolygon(play);
    });
}

QIcon startArmed()
{
    return iconFrom(13, 13, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x70, 0x08, 0x08), 1.0));
        p.setBrush(QColor(0xE0, 0x18, 0x18));
        p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
    });
}

QIcon startFinished()
{
    return iconFrom(13, 16, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x20, 0x23, 0x49), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 1), QPointF(1.5, h - 0.5));
        // Four columns share the width right of the pole: (13 - 0.5 - 2.2) / 4 = 2.575 units each.
        const double x0 = 2.2, y0 = 1, cw = (w - 0.5 - x0) / 4, ch = 2.5;
        p.setPen(Qt::NoPen);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                // Odd sums of row and column are light, so neighbours differ and the top corner at
                // the pole is dark.
                p.setBrush((r + c) % 2 ? QColor(0xF4, 0xF8, 0xFF) : QColor(0x20, 0x23, 0x49));
                p.drawRect(QRectF(x0 + c * cw, y0 + r * ch, cw, ch));
            }
        p.setPen(QPen(QColor(0x20, 0x23, 0x49), 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(x0, y0, 4 * cw, 3 * ch));
    });
}

QIcon diskSaved()
{
    return iconFrom(14, 15, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x10, 0x20, 0x50), 1.0));
        p.setBrush(QColor(0x3C, 0x6E, 0xC8));
        p.drawRect(QRectF(1, 1, w - 2, h - 2));
        p.setBrush(QColor(0xF4, 0xF8, 0xFF));
        p.drawRect(QRectF(3.5, 1, w - 7, 5));
        p.setPen(QPen(QColor(0x10, 0xA0, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        // The tick takes the place of diskIcon's lower panel on the same body.
        path.moveTo(3, h * 0.62);
        path.lineTo(w * 0.42, h - 2.5);
        path.lineTo(w - 2.5, h * 0.42);
        p.drawPath(path);
    });
}

QIcon flipSides()
{
    return iconFrom(16, 16, [](QPainter& p, double w, double h) {
        const QColor ink(0x10, 0x30, 0x90);
        p.setPen(QPen(ink, 1.0, Qt::DashLine));
        p.drawLine(QPointF(w / 2, 1), QPointF(w / 2, h - 1));
        p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, h / 2), QPointF(w / 2 - 2, h / 2));
        p.drawLine(QPointF(w / 2 + 2, h / 2), QPointF(w - 3, h / 2));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPolygonF left, right;
        // The two heads mirror each other about x 8: tips at 0.5 and 15.5, bases at 4.5 and 11.5.
        left << QPointF(0.5, h / 2) << QPointF(4.5, h / 2 - 4) << QPointF(4.5, h / 2 + 4);
        right << QPointF(w - 0.5, h / 2) << QPointF(w - 4.5, h / 2 - 4) << QPointF(w - 4.5, h / 2 + 4);
        p.drawPolygon(left);
        p.drawPolygon(right);
    });
}

// The report dialogs' buttons: an arrow back (212), a printer (222) and a
// table (278).
QIcon backArrow()
{
    return iconFrom(14, 14, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x10, 0x30, 0x90), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // No brush, because drawPath would otherwise fill the corner between the open path's ends.
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(w - 1.5, h - 2);
        path.lineTo(w - 1.5, h / 2 - 1);
        path.lineTo(3, h / 2 - 1);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x30, 0x90));
        QPolygonF head;
        head << QPointF(0.5, h / 2 - 1) << QPointF(5.5, h / 2 - 5.5) << QPointF(5.5, h / 2 + 3.5);
        p.drawPolygon(head);
    });
}

QIcon printerIcon()
{
    return iconFrom(16, 14, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x20, 0x23, 0x49), 1.0));
        p.setBrush(QColor(0xF4, 0xF8, 0xFF));
        p.drawRect(QRectF(4, 0.5, w - 8, 5));
        // The painting order makes the depth: the body starts at y 4.5 and covers the end of the
        // upper sheet, which reaches 5.5, and the output sheet is then painted over the body from
        // y 9.
        p.setBrush(QColor(0x70, 0x80, 0xA0));
        p.drawRoundedRect(QRectF(0.5, 4.5, w - 1, h - 8), 1.5, 1.5);
        p.setBrush(QColor(0xF4, 0xF8, 0xFF));
        p.drawRect(QRectF(3.5, h - 5, w - 7, 4.5));
        p.setPen(QPen(QColor(0x20, 0x23, 0x49), 0.8));
        p.drawLine(QPointF(5, h - 3), QPointF(w - 5, h - 3));
    });
}

QIcon tableIcon()
{
    return iconFrom(16, 14, [](QPainter& p, double w, double h) {
        p.setPen(QPen(QColor(0x20, 0x23, 0x49), 1.0));
        p.setBrush(QColor(0xF4, 0xF8, 0xFF));
        p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
        p.setBrush(QColor(0x3C, 0x6E, 0xC8));
        p.drawRect(QRectF(0.5, 0.5, w - 1, 3));
        // Row lines fall at 6.5, 9.5 and 12.5, spaced 3 units, the height of the header.
        for (double y = 6.5; y < h - 1; y += 3)
            p.drawLine(QPointF(0.5, y), QPointF(w - 0.5, y));
        p.drawLine(QPointF(w / 2, 0.5), QPointF(w / 2, h - 0.5));
    });
}

} // namespace

// The ids follow no common order: normal is the first of its three for up, the middle one for down
// and the last for left and right, so a look cannot be derived by adding a fixed offset.
QImage TouchBitmap(int id)
{
    switch (id) {
    case 261: return scrollArrow(Dir::Up, Look::Normal);
    case 262: return scrollArrow(Dir::Up, Look::Pressed);
    case 263: return scrollArrow(Dir::Up, Look::Disabled);
    case 259: return scrollArrow(Dir::Down, Look::Normal);
    case 260: return scrollArrow(Dir::Down, Look::Pressed);
    case 258: return scrollArrow(Dir::Down, Look::Disabled);
    case 273: return scrollArrow(Dir::Left, Look::Normal);
    case 271: return scrollArrow(Dir::Left, Look::Pressed);
    case 272: return scrollArrow(Dir::Left, Look::Disabled);
    case 276: return scrollArrow(Dir::Right, Look::Normal);
    case 274: return scrollArrow(Dir::Right, Look::Pressed);
    case 275: return scrollArrow(Dir::Right, Look::Disabled);
    default: return QImage();
    }
}

QIcon TouchIcon(int id)
{
    switch (id) {
    case 169: return folderIcon();
    case 170: return diskIcon();
    case 171: return flipSides();
    case 261: return startIdle();
    case 262: return startArmed();
    case 277: return startFinished();
    case 554: return diskSaved();
    case 213: return cancelMark();
    case 214: return resetIcon();
    case 216: return limitArrow(true);
    case 217: return limitArrow(false);
    case 212: return backArrow();
    case 218: return tick();
    case 222: return printerIcon();
    case 278: return tableIcon();
    case 282: return clearMark();
    // These ids must stay in step with viewIcon's switch: one it does not know yields a blank icon
    // there, not a null one.
    case 241:
    case 242:
    case 243:
    case 244:
    case 245:
    case 247:
    case 250:
    case 251:
    case 252:
    case 253: return viewIcon(id);
    case 335: return exportIcon();
    default: return QIcon();
    }
}

} // namespace ui
