/*
 * Draws report pages through a QPainter, turning millimetres into device pixels. DeviceTransform
 * joins the caller's world transform with the pixel scale, and the painter holds that product
 * between calls, so images and clip rectangles arrive in mm. DrawText alone swaps in a transform
 * of its own and puts the shared one back.
 */
#include "report/PainterSurface.h"

#include "report/FontMeasurer.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>

PainterSurface::PainterSurface(QPainter& painter, QPagedPaintDevice& device)
    : m_painter(painter)
    , m_device(device)
    , m_pixelsPerMm(device.logicalDpiX() / 25.4)
{
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setWorldTransform(DeviceTransform());
}

QTransform PainterSurface::DeviceTransform() const
{
    // Qt applies the left factor first: the world transform works in mm and the pixel scale
    // follows.
    return m_world * QTransform::fromScale(m_pixelsPerMm, m_pixelsPerMm);
}

void PainterSurface::SetWorldTransform(const QTransform& transform)
{
    m_world = transform;
    m_painter.setWorldTransform(DeviceTransform());
}

void PainterSurface::DrawText(const ReportFont& font, QPointF pos, const QString& text)
{
    // Text is drawn in device pixels (turned with the page), so the font's
    // point size resolves at the device's resolution and is not scaled twice.
    const QFont f = ReportQFont(font);
    const QFontMetricsF fm(f, &m_device);
    // At 254 DPI, 10 pixels make a mm, so a text pixel shrinks to 0.1 mm, moves to pos, and ends
    // as one pixel again.
    m_painter.setWorldTransform(QTransform::fromScale(1 / m_pixelsPerMm, 1 / m_pixelsPerMm) *
                                QTransform::fromTranslate(pos.x(), pos.y()) * DeviceTransform());
    m_painter.setFont(f);
    m_painter.setPen(QColor(0, 0, 0));
    // drawText takes the baseline; the ascent makes pos the text's top-left corner.
    m_painter.drawText(QPointF(0, fm.ascent()), text);
    m_painter.setWorldTransform(DeviceTransform());
}

void PainterSurface::DrawImage(const QRectF& target, const QImage& image)
{
    m_painter.drawImage(target, image);
}

void PainterSurface::SetClip(const QRectF& rect)
{
    m_painter.setClipRect(rect, Qt::ReplaceClip);
}

void PainterSurface::ResetClip()
{
    m_painter.setClipping(false);
}

bool PainterSurface::NewPage()
{
    m_painter.setClipping(false);
    if (!m_device.newPage())
        return false;
    m_painter.setWorldTransform(DeviceTransform());
    return true;
}
