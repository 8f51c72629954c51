/*
 * Draws a warning strip into an image and copies that image to the widget on every repaint. A
 * resize stores the new size and replaces the image with one in the plain page colour, so Paint
 * has to run again after it for the strip to show. Paint draws and requests the repaint;
 * paintEvent does no drawing of its own beyond the copy.
 */
#include "views/CCTL_CouplingDisp.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

namespace {

constexpr QRgb PageColour = 0xFFE4F0FF;
constexpr int FontPoints = 10;

} // namespace

CCTL_CouplingDisp::CCTL_CouplingDisp(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(ClassName);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCTL_CouplingDisp::createBuffer()
{
    m_buffer = QImage();
    if (m_width <= 0 || m_height <= 0)
        return;
    m_buffer = QImage(m_width, m_height, QImage::Format_RGB32);
    m_buffer.fill(PageColour);
    m_font = QFont(g_style.fontFamilyUi);
    // Integer arithmetic gives 10 * 96 / 72 = 13 pixels. A pixel size keeps the text the same
    // height whatever the screen's resolution.
    m_font.setPixelSize(FontPoints * 96 / 72);
    m_font.setBold(true);
}

void CCTL_CouplingDisp::resizeEvent(QResizeEvent* e)
{
    m_width = e->size().width();
    m_height = e->size().height();
    createBuffer();
}

void CCTL_CouplingDisp::Paint()
{
    if (m_buffer.isNull())
        return;
    const QString text = LangText(TextId);
    QPainter p(&m_buffer);
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int textHeight = fm.height();
    p.fillRect(0, 0, m_width, m_height, QColor(255, 0, 0));
    p.setPen(QColor(0, 0, 0));
    // A one pixel outline reaches one pixel beyond the given width and height, hence the - 1.
    p.drawRect(0, 0, m_width - 1, m_height - 1);
    // Bottom-centre alignment at half the height plus half the text height:
    // the text sits centred in both directions.
    const int textWidth = fm.horizontalAdvance(text);
    const int bottom = m_height / 2 + textHeight / 2;
    m_textRect = QRect(m_width / 2 - textWidth / 2, bottom - textHeight, textWidth, textHeight);
    p.setPen(QColor(255, 255, 0));
    // drawText takes the baseline, which lies the descent above the bottom of the text box.
    p.drawText(m_textRect.left(), bottom - fm.descent(), text);
    p.end();
    update();
}

void CCTL_CouplingDisp::paintEvent(QPaintEvent*)
{
    if (m_buffer.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_buffer);
}
