#pragma once

// Report pages drawn with a QPainter on a paged device (a PDF writer, or the
// printer the top of the program opens). Lengths arrive in mm from the
// sheet's top-left corner through the world transform; the surface scales
// them to device pixels.

#include "report/ReportSurface.h"

#include <QPainter>

class QPagedPaintDevice;

class PainterSurface : public ReportSurface
{
public:
    // The painter must be active on device.
    PainterSurface(QPainter& painter, QPagedPaintDevice& device);

    void DrawText(const ReportFont& font, QPointF pos, const QString& text) override;
    void DrawImage(const QRectF& target, const QImage& image) override;
    void SetClip(const QRectF& rect) override;
    void ResetClip() override;
    QTransform WorldTransform() const override { return m_world; }
    void SetWorldTransform(const QTransform& transform) override;
    bool NewPage() override;

private:
    QTransform DeviceTransform() const;

    QPainter& m_painter;
    QPagedPaintDevice& m_device;
    QTransform m_world;
    qreal m_pixelsPerMm;
};
