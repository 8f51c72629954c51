#pragma once

#include "platform/MessageWindow.h"
#include "ui/ISerializable.h"

#include <QImage>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

// The off-screen buffer of a view control: a picture of the client size to
// draw into with a QPainter (the memory device context, memDc), and the
// control's own pixel bytes (bits, rows of stride bytes, top-down) with a
// colour table of 2^depth entries at 8 bits per pixel or less.
struct DibBuffer
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<QRgb> colors;
    QImage memDc;
    std::vector<std::uint8_t> bits;
    int stride = 0;

    bool HasMemDc() const { return !memDc.isNull(); }
    // The pixel bytes as a picture with the colour table, sharing the bytes
    // (valid while they are neither changed nor freed); null for a depth it
    // cannot show.
    QImage PixelImage() const;
};

// Releases everything the buffer holds and clears its fields; nothing
// happens when it has no memory device context.
void FreeDibBuffer(DibBuffer* buffer);

// Base of the program's own drawn view control (the A-scan control). The
// derived control draws its picture in Render() into the buffer; the base
// keeps the buffer at the client size, paints from it (paint mode 1: the
// memory device context; 2: the pixel bytes with the colour table), draws a
// 2-pixel sunken border around the client area and limits how often it
// redraws (ThrottledRedraw, WM_CTL_REDRAW).
class CCtlT_Base : public QWidget, public platform::MessageWindow, public ISerializable
{
public:
    explicit CCtlT_Base(QWidget* parent = nullptr);
    ~CCtlT_Base() override;

    // Places the control in its parent with that control id and shows it.
    virtual BOOL Create(const QRect& rect, QWidget* parent, UINT id);
    // The picture with its border: 4 pixels wider and higher than the
    // client area, the picture at (2, 2).
    virtual BOOL CopyToBitmap(QImage& bitmap);
    virtual void Render(DibBuffer* buffer) = 0;
    virtual void DrawBorder(QPainter& painter);
    // Fills the colour table of an 8-bit buffer; the base leaves it black.
    virtual void SetPalette(QRgb* colors, int count);
    virtual void RecreateBuffer();
    virtual void FreeBuffer();

    // For a control set up after its window already has a size: takes the
    // size and builds the buffer.
    virtual void PreSubclassWindow();

    int Serialize(CArchive& ar) override;

    void CreateBuffer(DibBuffer* buffer);
    // Invalidates and repaints at once, unless minRedrawInterval is set and
    // the last redraw is more recent than that (the request is dropped).
    void ThrottledRedraw(const QRect* rect = nullptr);

    // Bytes per row of the pixel bytes.
    static int ComputeStride(int width, int bitsPerPixel);

    int ClientWidth() const { return m_width; }
    int ClientHeight() const { return m_height; }
    int Stride() const { return m_stride; }
    const DibBuffer& Buffer() const { return m_buffer; }
    DibBuffer& Buffer() { return m_buffer; }

    // Settings of the derived control.
    COLORREF backgroundColor = 0x00FF0000;
    std::uint32_t reserved = 0;          // stored with the settings only
    std::uint32_t minRedrawInterval = 0; // ms; 0 = redraw on every request
    BOOL hasBorder = 0;
    BOOL clearBeforeRender = 0;
    int paintMode = 1;
    QString windowClassName = QStringLiteral("AScanPainter");
    int bitsPerPixel = 8;
    std::uint8_t fillIndex = 0;

protected:
    // The high-resolution counter (microseconds) used by ThrottledRedraw.
    virtual long long ReadCounter() const;
    static constexpr long long CounterFrequency = 1000000;
    // False for a control that keeps its whole area as client area and
    // draws no border of its own.
    virtual bool HasNonClientBorder() const { return true; }
    // Client rectangle inside the widget.
    QRect ClientRect() const;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void recordSize();

    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    DibBuffer m_buffer;
    long long m_lastRedraw = 0;
    long long m_currentRequest = 0;
    std::uint8_t m_timingValid = 0;   // bit 0: last time valid, bit 1: current time valid
};
