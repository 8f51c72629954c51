/*
 * Draws a strip of equal touch cells into an off-screen image and lets a touch pick one.
 * SetItems() and a resize both rebuild the buffer, then call LayoutItems() and Draw() in that
 * order, since Draw() reads the rectangles; painting then only copies the buffer. A caller that
 * changes `selected`, `vertical` or the font settings directly has to call these again itself to
 * see the effect.
 */
#include "ui/CDynMenu.h"

#include "platform/Messages.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

CDynMenu::CDynMenu(QWidget* parent, int id)
    : QWidget(parent)
{
    ui::SetDlgCtrlID(this, id);
    // paintEvent() covers the whole widget on either path, as this attribute demands: Qt no longer
    // clears the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

CDynMenu::~CDynMenu() = default;

void CDynMenu::SetItems(const QStringList& texts)
{
    // `selected` is left as it was; an index beyond the new list highlights no cell.
    vertical = FALSE;
    m_texts = texts;
    m_rects.assign(std::size_t(texts.size()), QRect());
    m_buffer = QImage();
    if (width() > 0 && height() > 0)
        m_buffer = QImage(size(), QImage::Format_RGB32);
    LayoutItems();
    Draw();
}

void CDynMenu::LayoutItems()
{
    const int n = int(m_rects.size());
    if (n == 0)
        return;
    const int w = width(), h = height();
    const int step = (vertical ? h : w) / n;
    for (int i = 0; i < n; ++i) {
        const int from = i * step;
        // The last cell takes the remainder of the division: 200 pixels over 3 items gives a step
        // of 66 and widths 66, 66 and 68.
        const int to = i == n - 1 ? (vertical ? h : w) : (i + 1) * step;
        m_rects[std::size_t(i)] = vertical ? QRect(0, from, w, to - from) : QRect(from, 0, to - from, h);
    }
}

double CDynMenu::TextPixelSize() const
{
    if (fontSize > 0)
        return fontSize;
    // Half a cell's height: 120 pixels over 3 stacked items gives 20-pixel texts.
    if (vertical)
        return m_rects.empty() ? 0.0 : (double(height()) / double(m_rects.size())) * 0.5;
    return height() * 0.55;
}

void CDynMenu::Draw()
{
    if (m_buffer.isNull()) {
        update();
        return;
    }
    QPainter p(&m_buffer);
    p.fillRect(m_buffer.rect(), Qt::black);
    if (!m_texts.isEmpty()) {
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont font = ui::UiFontPixels(std::max(1.0, TextPixelSize()), fontStyle);
        const QFontMetricsF fm(font);
        p.setFont(font);
        for (int i = 0; i < int(m_rects.size()); ++i) {
            const QRect r = m_rects[std::size_t(i)];
            const QRectF textRect = QRectF(r).adjusted(2, 0, -2, 0);
            if (i == selected) {
                QLinearGradient g(QPointF(r.left(), r.top() - 1), QPointF(r.left(), r.top() + r.height()));
                g.setColorAt(0, SelectedTop());
                g.setColorAt(1, SelectedBottom());
                p.fillRect(r, g);
                p.setPen(Qt::black);
            } else {
                p.setPen(QColor(0xFF, 0xFF, 0x00));
            }
            const QString shown = fm.elidedText(m_texts[i], Qt::ElideRight, std::max(0.0, textRect.width()));
            p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        }
    }
    p.end();
    update();
}

void CDynMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_buffer.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, m_buffer);
}

void CDynMenu::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_buffer = width() > 0 && height() > 0 ? QImage(size(), QImage::Format_RGB32) : QImage();
    LayoutItems();
    Draw();
}

void CDynMenu::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pt = e->position().toPoint();
    for (int i = 0; i < int(m_rects.size()); ++i) {
        if (!m_rects[std::size_t(i)].contains(pt))
            continue;
        if (i == selected)
            return;
        // Set before the message goes out, because the parent reads it there; a touch on the
        // current choice has already returned without a message.
        selected = i;
        Draw();
        platform::SendMessage(ui::ParentHwnd(this), WM_PP_MEASURE_MODE, 0, 0);
        return;
    }
}
