/*
 * Draws a six-cell read-out table into an off-screen image, which paintEvent then copies to the
 * widget. DrawValues and Refresh both go through BuildCells to drawTable, which records the cells,
 * renews the image if the widget's size has changed, and paints captions and values in a row or a
 * column. Neither draws while setup is null, so the owner must bind it, and choose the layout,
 * before the first call. DrawValues also stores the VC flag, which lets a later Refresh show the
 * same caption over empty values.
 */
#include "ascan/CCTL_MeasDisp.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "measure/PrintfFormat.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

constexpr int TextCaption1 = 277;
constexpr int TextCaption2 = 278;
constexpr int TextCaption3 = 279;
constexpr int TextCaption4 = 280;
constexpr int TextCaption6 = 60;
constexpr int TextCaptionReference = 921;
constexpr int TextDegree = 93;

const QColor PageColour(228, 240, 255);
const QColor Navy(0, 0, 128);
const QColor Yellow(255, 255, 0);
const QColor LineGrey(105, 105, 105);

QFont captionFont(short layout)
{
    // The shared fonts are pointers that may still be null; an 8 point font then stands in.
    if (layout == CCTL_MeasDisp::LayoutColumn)
        return g_fonts.fontBold ? *g_fonts.fontBold : ui::UiFontPoints(8.0, ui::FontStyleBold);
    return g_fonts.fontRegular ? *g_fonts.fontRegular : ui::UiFontPoints(8.0, ui::FontStyleRegular);
}

// Text centred on x with its top at y.
void drawCentredTop(QPainter& p, const QString& text, int x, int y)
{
    if (text.isEmpty())
        return;
    const QFontMetrics fm(p.font());
    // drawText takes the base line, so the ascent is added to turn a top edge into one.
    p.drawText(QPoint(x - fm.horizontalAdvance(text) / 2, y + fm.ascent()), text);
}

// Text centred on x with its base line at y.
void drawCentredBase(QPainter& p, const QString& text, int x, int y)
{
    if (text.isEmpty())
        return;
    const QFontMetrics fm(p.font());
    p.drawText(QPoint(x - fm.horizontalAdvance(text) / 2, y), text);
}

} // namespace

CCTL_MeasDisp::CCTL_MeasDisp(QWidget* parent, int id)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(ClassName));
    ui::SetDlgCtrlID(this, id);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget, with the
    // image or with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    // Starts without a bitmap until the first size arrives.
    m_width = 0;
    m_height = 0;
}

CCTL_MeasDisp::~CCTL_MeasDisp()
{
    // In a destructor the call resolves to this class's own OnDestroy. It may run a second time
    // without harm, and it drops setup without deleting it.
    OnDestroy();
}

void CCTL_MeasDisp::OnDestroy()
{
    m_bitmap = QImage();
    setup = nullptr;
}

QString CCTL_MeasDisp::FormatRealValue(double value)
{
    // The limit itself still counts as a value: -998.0 is formatted, -1000.0 gives an empty
    // string.
    if (value < NoValueLimit)
        return QString();
    return ascan::FormatPrintf(QStringLiteral("%3.1f"), value) + LangText(TextDegree);
}

std::array<CCTL_MeasDisp::Cell, CCTL_MeasDisp::CellCount>
CCTL_MeasDisp::BuildCells(const std::array<QString, 5>& texts, int vcFlag, double value, int variant)
{
    std::array<Cell, CellCount> cells;
    // The first two texts swap places here: texts[1] fills the first cell and texts[0] the second.
    // Variant 1 changes the second cell's caption and nothing else.
    cells[0] = {LangText(TextCaption1), texts[1]};
    cells[1] = {LangText(variant == 1 ? TextCaptionReference : TextCaption2), texts[0]};
    cells[2] = {LangText(TextCaption3), texts[2]};
    cells[3] = {LangText(TextCaption4), texts[3]};
    cells[4] = {vcFlag ? QStringLiteral("VC(A)") : QStringLiteral("V(A)"), texts[4]};
    cells[5] = {LangText(TextCaption6), FormatRealValue(value)};
    return cells;
}

void CCTL_MeasDisp::DrawValues(const std::array<QString, 5>& texts, int vcFlag, double value)
{
    if (!setup)
        return;
    m_vcFlag = vcFlag;
    drawTable(BuildCells(texts, vcFlag, value));
}

void CCTL_MeasDisp::Refresh(int variant)
{
    if (!setup)
        return;
    // -1000.0 lies below NoValueLimit, so the sixth cell stays empty like the other five.
    drawTable(BuildCells({}, m_vcFlag, -1000.0, variant));
}

void CCTL_MeasDisp::createBitmap()
{
    m_width = width();
    m_height = height();
    if (m_width <= 0 || m_height <= 0) {
        m_bitmap = QImage();
        return;
    }
    m_bitmap = QImage(m_width, m_height, QImage::Format_RGB32);
    m_bitmap.fill(PageColour);
}

void CCTL_MeasDisp::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A control drawn while hidden gets its first resize event only when it
    // is shown, at the size it was drawn for: the picture stays.
    if (!m_bitmap.isNull() && size() == QSize(m_width, m_height))
        return;
    createBitmap();
    // The old values are dropped on a real size change; the table stays empty until the owner
    // calls DrawValues again.
    m_cells = {};
    if (setup)
        Refresh();
    update();
}

void CCTL_MeasDisp::drawTable(const std::array<Cell, CellCount>& cells)
{
    m_cells = cells;
    // A hidden control gets its resize event only when shown.
    if (size() != QSize(m_width, m_height))
        createBitmap();
    if (m_bitmap.isNull()) {
        update();
        return;
    }
    const int w = m_width;
    const int h = m_height;
    QPainter p(&m_bitmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(0, 0, w, h, PageColour);
    const QFont valueFont = ui::UiFontPoints(10.0, ui::FontStyleBold);
    const QFont labelFont = captionFont(layout);
    p.setBackgroundMode(Qt::TransparentMode);

    if (layout == LayoutColumn) {
        // The row height stays fractional and each position is rounded by itself, so rounding
        // errors don't add up. At 220 x 204 a row is 34 high: lines fall at 34, 68 and so on to
        // 170, base lines at 21, 55 up to 191, captions centre on 55 and values on 165.
        const double rh = h / 6.0;
        const int hw = w / 2;
        p.fillRect(0, 0, hw, h, Navy);
        p.setPen(QPen(LineGrey, 1));
        for (int i = 1; i <= 5; ++i) {
            const int y = static_cast<int>(std::lround(i * rh));
            p.drawLine(0, y, w - 1, y);
        }
        for (int i = 0; i < CellCount; ++i) {
            const int base = static_cast<int>(std::lround(i * rh + rh / 2 + 4));
            p.setFont(labelFont);
            p.setPen(Yellow);
            drawCentredBase(p, cells[size_t(i)].caption, hw / 2, base);
            p.setFont(valueFont);
            p.setPen(Navy);
            drawCentredBase(p, cells[size_t(i)].value, hw * 3 / 2, base);
        }
    } else {
        // Integer division leaves spare pixels to the last cell. At 560 x 59 a cell is 93 wide and
        // the caption band 23 high, so texts centre on 46, 139 up to 511 and the values start at
        // 28.
        const int cw = w / 6;
        const int bh = 2 * h / 5;
        p.fillRect(0, 0, w, bh, Navy);
        p.setPen(QPen(LineGrey, 1));
        for (int k = 1; k <= 5; ++k)
            p.drawLine(k * cw, 0, k * cw, h - 1);
        for (int k = 0; k < CellCount; ++k) {
            const int x = cw / 2 + k * cw;
            p.setFont(labelFont);
            p.setPen(Yellow);
            drawCentredTop(p, cells[size_t(k)].caption, x, 2);
            p.setFont(valueFont);
            p.setPen(Navy);
            drawCentredTop(p, cells[size_t(k)].value, x, bh + 5);
        }
    }
    p.end();
    update();
}

void CCTL_MeasDisp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_bitmap.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, m_bitmap);
}
