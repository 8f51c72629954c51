/*
 * Draws a control through an off-screen DibBuffer, with an optional sunken border around it. Every
 * resize records the client size and stride and then rebuilds the buffer, so its pixels do not
 * outlive a size change. Painting takes one of two paths chosen by paintMode: Render draws into
 * memDc, or the raw pixel bits are shown as an image. Redraw requests pass through
 * ThrottledRedraw, which may drop them, and end in paintEvent; CopyToBitmap composes border and
 * content into an image outside painting.
 */
#include "ui/CCtlT_Base.h"

#include "platform/Messages.h"
#include "platform/SteadyClock.h"
#include "ui/DlgItem.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

// Must match the two one-pixel rings that DrawBorder draws.
constexpr int BorderWidth = 2;

QColor fromColorRef(COLORREF c)
{
    // COLORREF keeps red in its low byte, the reverse of QRgb: 0x000000FF is red.
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

QImage DibBuffer::PixelImage() const
{
    if (width <= 0 || height <= 0 || bits.empty())
        return {};
    QImage::Format format;
    switch (bitsPerPixel) {
    case 1: format = QImage::Format_Mono; break;
    case 8: format = QImage::Format_Indexed8; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    case 4: {
        // No 4-bit format: expand to 8 bits.
        QImage image(width, height, QImage::Format_Indexed8);
        image.setColorTable(QList<QRgb>(colors.begin(), colors.end()));
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = bits.data() + static_cast<std::size_t>(y) * stride;
            uchar* dst = image.scanLine(y);
            // The high nibble is the left pixel: byte 0xA3 gives indexes 10 and 3.
            for (int x = 0; x < width; ++x)
                dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
        }
        return image;
    }
    default: return {};
    }
    // This image can share the buffer's bits instead of copying them, so it must be used before
    // the buffer is rebuilt or freed.
    QImage view(bits.data(), width, height, stride, format);
    if (bitsPerPixel <= 8)
        view.setColorTable(QList<QRgb>(colors.begin(), colors.end()));
    return view;
}

void FreeDibBuffer(DibBuffer* buffer)
{
    if (!buffer || !buffer->HasMemDc())
        return;
    *buffer = DibBuffer();
}

CCtlT_Base::CCtlT_Base(QWidget* parent)
    : QWidget(parent)
    , m_timingValid(1)
{
    setAttribute(Qt::WA_OpaquePaintEvent);   // nothing is erased
    OnMessage(WM_CTL_REDRAW, [this](WPARAM, LPARAM) -> LRESULT {
        ThrottledRedraw(nullptr);
        return 0;
    });
    OnMessage(WM_CTL_PALETTE_CHANGED, [this](WPARAM, LPARAM) -> LRESULT {
        if (m_buffer.HasMemDc() && m_buffer.bitsPerPixel <= 8)
            SetPalette(m_buffer.colors.data(), static_cast<int>(m_buffer.colors.size()));
        return 0;
    });
}

CCtlT_Base::~CCtlT_Base()
{
    FreeDibBuffer(&m_buffer);
}

BOOL CCtlT_Base::Create(const QRect& rect, QWidget* parent, UINT id)
{
    // setParent() hides the widget, so show() has to follow it; showing also delivers the pending
    // resize event that sizes the buffer.
    setParent(parent);
    ui::SetDlgCtrlID(this, static_cast<int>(id));
    setWindowTitle(QString());
    setGeometry(rect);
    show();
    return TRUE;
}

int CCtlT_Base::ComputeStride(int width, int bitsPerPixel)
{
    // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, and (240 + 31) /
    // 32 = 8 words make 32 bytes.
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

QRect CCtlT_Base::ClientRect() const
{
    if (!HasNonClientBorder())
        return rect();
    return rect().adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
}

void CCtlT_Base::recordSize()
{
    const QRect client = ClientRect();
    // A widget narrower than its two borders has a negative client width, which is held at 0 so
    // that the buffer size stays valid.
    m_width = std::max(0, client.width());
    m_height = std::max(0, client.height());
    m_stride = ComputeStride(m_width, bitsPerPixel);
    if (HasNonClientBorder())
        hasBorder = 1;
}

void CCtlT_Base::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    recordSize();
    RecreateBuffer();
}

void CCtlT_Base::PreSubclassWindow()
{
    recordSize();
    RecreateBuffer();
}

void CCtlT_Base::CreateBuffer(DibBuffer* buffer)
{
    buffer->width = m_width;
    buffer->height = m_height;
    buffer->bitsPerPixel = bitsPerPixel;
    buffer->stride = m_stride;
    buffer->bits.assign(static_cast<std::size_t>(m_height) * m_stride, 0);
    buffer->colors.assign(bitsPerPixel <= 8 ? (std::size_t{1} << bitsPerPixel) : 0, qRgb(0, 0, 0));
    // At least 1 x 1, because a QImage with a zero side is null and cannot be painted on.
    buffer->memDc = QImage(std::max(m_width, 1), std::max(m_height, 1), QImage::Format_RGB32);
    buffer->memDc.fill(Qt::black);
    if (bitsPerPixel <= 8) {
        SetPalette(buffer->colors.data(), static_cast<int>(buffer->colors.size()));
        // fillIndex fills whole bytes, so at 4 bits per pixel 0x11 sets both pixels to index 1.
        std::fill(buffer->bits.begin(), buffer->bits.end(), fillIndex);
    }
}

void CCtlT_Base::FreeBuffer()
{
    FreeDibBuffer(&m_buffer);
}

void CCtlT_Base::RecreateBuffer()
{
    FreeBuffer();
    CreateBuffer(&m_buffer);
}

void CCtlT_Base::SetPalette(QRgb* colors, int count)
{
    (void)colors;
    (void)count;
}

long long CCtlT_Base::ReadCounter() const
{
    return platform::MicroTicks();
}

// A request that comes too early is dropped, not postponed, and leaves m_lastRedraw alone: with an
// interval of 40 ms and a redraw at 0, a request at 30 is dropped and one at 50 paints. An
// interval of 0 skips the check. While bit 0 of m_timingValid is clear, the elapsed time stays 0
// and no other interval is ever met.
void CCtlT_Base::ThrottledRedraw(const QRect* rect)
{
    if (minRedrawInterval != 0) {
        long long elapsedMs = 0;
        if (m_timingValid & 1) {
            m_currentRequest = ReadCounter();
            m_timingValid |= 2;
            elapsedMs = (m_currentRequest - m_lastRedraw) * 1000 / CounterFrequency;
        }
        if (elapsedMs < 0 || elapsedMs < static_cast<long long>(minRedrawInterval))
            return;
        m_lastRedraw = m_currentRequest;
    }
    // The rectangle is in client coordinates, while repaint() takes widget coordinates.
    if (rect)
        repaint(rect->translated(ClientRect().topLeft()));
    else
        repaint();
}

void CCtlT_Base::DrawBorder(QPainter& painter)
{
    if (!hasBorder)
        return;
    // A sunken edge in the classic colours: shadow and dark shadow above and
    // left, light and highlight below and right.
    const QRect r = rect();
    const int right = r.width() - 1;
    const int bottom = r.height() - 1;
    // The dark lines stop a pixel short, leaving the bottom-left and top-right corners to the
    // light ones.
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    painter.drawLine(0, 0, right - 1, 0);
    painter.drawLine(0, 0, 0, bottom - 1);
    painter.setPen(QColor(0x69, 0x69, 0x69));
    painter.drawLine(1, 1, right - 2, 1);
    painter.drawLine(1, 1, 1, bottom - 2);
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
    painter.setPen(QColor(0xE3, 0xE3, 0xE3));
    painter.drawLine(1, bottom - 1, right - 1, bottom - 1);
    painter.drawLine(right - 1, 1, right - 1, bottom - 1);
}

void CCtlT_Base::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (HasNonClientBorder())
        DrawBorder(p);
    const QRect client = ClientRect();
    if (!m_buffer.HasMemDc() || client.isEmpty())
        return;
    // Render runs only in mode 1 here; a mode other than 1 or 2 draws nothing but the border.
    if (paintMode == 1) {
        if (clearBeforeRender)
            m_buffer.memDc.fill(fromColorRef(backgroundColor));
        Render(&m_buffer);
        p.drawImage(client.topLeft(), m_buffer.memDc, QRect(0, 0, m_width, m_height));
    } else if (paintMode == 2) {
        const QImage pixels = m_buffer.PixelImage();
        if (!pixels.isNull())
            p.drawImage(QRect(client.topLeft(), QSize(m_width, m_height)), pixels);
    }
}

BOOL CCtlT_Base::CopyToBitmap(QImage& bitmap)
{
    // Render runs in every mode here, and before PixelImage() takes the bits, so pixels it writes
    // there are included.
    Render(&m_buffer);
    bitmap = QImage(size(), QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    QPainter p(&bitmap);
    if (HasNonClientBorder())
        DrawBorder(p);
    const QPoint offset = ClientRect().topLeft();
    if (paintMode == 2) {
        const QImage pixels = m_buffer.PixelImage();
        if (!pixels.isNull())
            p.drawImage(offset, pixels);
    } else if (m_buffer.HasMemDc()) {
        p.drawImage(offset, m_buffer.memDc, QRect(0, 0, m_width, m_height));
    }
    return TRUE;
}

// Returns 0 on success, 1 when reading fails, 2 when writing fails, or the nonzero result of
// SerializeSchema.
int CCtlT_Base::Serialize(CArchive& ar)
{
    std::uint32_t version = 1;
    if (const int r = SerializeSchema(ar, QStringLiteral("CCtlT_Base"), version); r != 0)
        return r;
    if (ar.IsStoring()) {
        // The order of these fields is the format; the reads below must follow the same sequence.
        ar.WriteU32(backgroundColor);
        ar.WriteU32(reserved);
        ar.WriteU32(minRedrawInterval);
        ar.WriteU32(static_cast<std::uint32_t>(hasBorder));
        ar.WriteU32(static_cast<std::uint32_t>(clearBeforeRender));
        ar.WriteU32(static_cast<std::uint32_t>(paintMode));
        ar.WriteString(windowClassName);
        return ar.ok() ? 0 : 2;
    }
    const std::uint32_t background = ar.ReadU32();
    const std::uint32_t reservedValue = ar.ReadU32();
    const std::uint32_t interval = ar.ReadU32();
    const std::uint32_t border = ar.ReadU32();
    const std::uint32_t clear = ar.ReadU32();
    const std::uint32_t mode = ar.ReadU32();
    const QString className = ar.ReadString();
    if (!ar.ok())
        return 1;
    // Nothing changes unless the whole record was read.
    backgroundColor = background;
    reserved = reservedValue;
    minRedrawInterval = interval;
    hasBorder = border ? 1 : 0;
    clearBeforeRender = clear ? 1 : 0;
    paintMode = static_cast<int>(mode);
    windowClassName = className;
    return 0;
}
