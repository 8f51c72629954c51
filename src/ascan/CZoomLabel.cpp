/*
 * Paints a small read-out panel from two pictures: a static one with frame, captions and
 * triangles, and a working copy that also carries the values. Create() draws the static picture
 * and thereby fixes the text and cell rectangles; DrawValues() copies it and writes the current
 * texts into them, and paintEvent() just puts the result on screen. A changed gate mask or value
 * count therefore takes effect at the next Create(), while changed texts need only DrawValues().
 * Value texts must be filled after Create(), because building the static picture clears them.
 */
#include "ascan/CZoomLabel.h"

#include "common/CLDBReader.h"
#include "common/RoundHalfAway.h"
#include "ui/TouchStyle.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace ascan {
namespace {

constexpr int CaptionText = 32;      // "Gain"
constexpr int SecondLineText = 110;  // "Zoom"

const QColor Green(0, 255, 0);
const QColor Black(0, 0, 0);

// Centred, top-aligned, one line, cut after the last character that fits.
struct TextLayout
{
    QFont font;

    QString fitted(const QString& s, double width) const
    {
        const QFontMetricsF fm(font);
        int n = s.size();
        while (n > 0 && fm.horizontalAdvance(s.left(n)) > width) {
            --n;
            // s.at(n) is the first character cut off. If it is the low half of a surrogate pair,
            // its high half would be left at the end, so that goes too.
            if (n > 0 && s.at(n).isLowSurrogate())
                --n;
        }
        return s.left(n);
    }
    // Width and height the text takes in the rectangle.
    QSizeF measure(const QString& s, const QRectF& r) const
    {
        const QFontMetricsF fm(font);
        // The width is that of the cut text, so the triangles follow what is really drawn; the
        // height is the font's, even for an empty string.
        return QSizeF(fm.horizontalAdvance(fitted(s, r.width())), fm.height());
    }
    void draw(QPainter& p, const QRectF& r, const QString& s, const QColor& c) const
    {
        if (r.isEmpty())
            return;
        p.setFont(font);
        p.setPen(c);
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, fitted(s, r.width()));
    }
};

TextLayout textLayout(double points) { return TextLayout{ui::UiFontPoints(points, ui::FontStyleBold)}; }

void fillTriangle(QPainter& p, QPointF a, QPointF b, QPointF c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Green);
    p.drawPolygon(QPolygonF({a, b, c}));
}

QString secondLine(const QString& title) { return LangText(SecondLineText) + QLatin1Char(' ') + title; }

} // namespace
} // namespace ascan

using namespace ascan;

CZoomLabel::CZoomLabel(QWidget* parent)
    : QWidget(parent)
{
    // Qt leaves the background alone with this attribute, so paintEvent() has to fill it even when
    // there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

CZoomLabel::~CZoomLabel() = default;

int CZoomLabel::HeightFor(int mask, int four)
{
    if ((mask & 3) == 0)
        return 100;
    return four ? 250 : 180;
}

bool CZoomLabel::Create(const QRect& rect, QWidget* parent, int id)
{
    // The old read-out goes first, so a null parent returns false with none left.
    if (m_exists)
        Destroy();
    if (!parent)
        return false;
    if (parentWidget() != parent)
        setParent(parent);
    m_id = id;
    m_exists = true;
    // Sets m_height, which the geometry below needs.
    buildStatic();
    // Left, top and width as given; the height is the read-out's own.
    setGeometry(rect.left(), rect.top(), rect.width(), m_height);
    show();
    raise();
    DrawValues();
    return true;
}

void CZoomLabel::Destroy()
{
    if (!m_exists)
        return;
    hide();
    m_exists = false;
    m_static = QImage();
    m_working = QImage();
    m_cells.fill(QRectF());
    m_textRect = m_extraRect = m_secondLineRect = QRectF();
}

void CZoomLabel::buildStatic()
{
    m_height = Height();
    m_static = QImage(Width, m_height, QImage::Format_ARGB32);
    m_static.fill(Green);

    QPainter p(&m_static);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(2, 2, 146, m_height - 4), Black);

    const TextLayout caption = textLayout(10.0);

    // Caption with the up and down triangles beside it.
    const QRectF captionRect(2, 2, 146, 48);
    const QString captionText = LangText(CaptionText);
    caption.draw(p, captionRect, captionText, Green);
    const QSizeF cs = caption.measure(captionText, captionRect);
    {
        // Centred text ends at 75 + width / 2, and the triangles' axis lies 8 pixels further
        // right: a caption 40 wide and 16 high gives x = 103 and y = 5, so the pair spans 5 to 16
        // beside text from 2 to 18.
        const int x = RoundHalfAway((cs.width() + 150) * 0.5 + 8);
        const int y = RoundHalfAway((cs.height() - 10) * 0.5 + 2);
        fillTriangle(p, QPointF(x, y), QPointF(x - 5, y + 5), QPointF(x + 5, y + 5));
        fillTriangle(p, QPointF(x, y + 11), QPointF(x - 4, y + 7), QPointF(x + 4, y + 7));
    }
    // The big line gets what the caption leaves above y = 50: a height of 16 gives top 18 and
    // height 32. A very tall font leaves an empty rectangle, which draw() skips.
    m_textRect = QRectF(2, cs.height() + 2, 146, std::max(0.0, 50 - (cs.height() + 2)));

    // Second line; its height places the extra line.
    drawSecondLine(p);
    const double th = m_secondLineRect.height();
    m_extraRect = QRectF(2, th + 50, 146, std::max(0.0, 96 - (th + 50)));

    // Value rows.
    m_cells.fill(QRectF());
    values.fill(QString());
    const bool gateA = (gateMask & 1) != 0;
    const bool gateB = (gateMask & 2) != 0;
    const int rowCount = fourValues ? 4 : 2;
    const int rowHeight = fourValues ? 37 : 40;
    // Rows adjoin: four of 37 pixels end at 246, two of 40 end at 178. Both fit the 250 and 180 of
    // HeightFor(), so change them together.
    const int rowTop[4] = {98, fourValues ? 135 : 138, 172, 209};
    static const char* const names[4] = {"V", "s", "t", "a"};
    for (int gate = 0; gate < 2; ++gate) {
        if (!(gate == 0 ? gateA : gateB))
            continue;
        const double x = (gateA && gateB && gate == 1) ? 75 : 2;
        const double width = (gateA && gateB) ? 73 : 146;
        const QColor colour = gate == 0 ? GateAColor() : GateBColor();
        const QLatin1Char letter(gate == 0 ? 'A' : 'B');
        for (int row = 0; row < rowCount; ++row) {
            const QRectF rowRect(x, rowTop[row], width, rowHeight);
            const QString name = QLatin1String(names[row]) + QLatin1Char('(') + letter + QLatin1Char(')');
            caption.draw(p, rowRect, name, colour);
            const double ch = caption.measure(name, rowRect).height();
            // Each gate owns four slots whatever the row count, so gate B's "s" is cell 5 even
            // with two rows. Slots without a row stay empty and DrawValues() passes over them.
            m_cells[static_cast<std::size_t>(gate * 4 + row)] =
                QRectF(x, rowTop[row] + ch, width, std::max(0.0, rowHeight - ch));
        }
    }
    // Painting must end before the picture is copied.
    p.end();
    m_working = m_static.copy();
}

void CZoomLabel::drawSecondLine(QPainter& p)
{
    const TextLayout caption = textLayout(10.0);
    const QString s = secondLine(title);
    const QRectF area(2, 50, 146, 48);
    const QSizeF ts = caption.measure(s, area);
    // Spans the full width, not just the text, so that SetText() can wipe the old title with this
    // rectangle before a longer or shorter one is drawn.
    m_secondLineRect = QRectF(2, 50, 146, ts.height());
    caption.draw(p, m_secondLineRect, s, Green);
    const int x = RoundHalfAway((ts.width() + 150) * 0.5 + 2);
    const int y = RoundHalfAway(ts.height() * 0.5 + 50);
    fillTriangle(p, QPointF(x, y), QPointF(x + 4, y - 4), QPointF(x + 4, y + 4));
    fillTriangle(p, QPointF(x + 10, y), QPointF(x + 6, y - 4), QPointF(x + 6, y + 4));
}

void CZoomLabel::SetText(const QString& newTitle)
{
    title = newTitle;
    // Without a window the title is only stored; the next Create() draws it.
    if (!m_exists)
        return;
    {
        QPainter p(&m_static);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.fillRect(m_secondLineRect, Black);
        drawSecondLine(p);
    }
    DrawValues();
}

void CZoomLabel::DrawValues()
{
    if (!m_exists)
        return;
    // Starting from a fresh copy removes the previous values without erasing them one by one.
    m_working = m_static.copy();
    {
        QPainter p(&m_working);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        const TextLayout big = textLayout(15.0);
        if (!extraLine.isEmpty())
            big.draw(p, m_extraRect, extraLine, Green);
        if (!text.isEmpty())
            big.draw(p, m_textRect, text, Green);
        const TextLayout value = textLayout(12.0);
        for (int i = 0; i < CellCount; ++i) {
            const QRectF& cell = m_cells[static_cast<std::size_t>(i)];
            const QString& v = values[static_cast<std::size_t>(i)];
            if (!v.isEmpty() && !cell.isEmpty())
                value.draw(p, cell, v, i < 4 ? GateAColor() : GateBColor());
        }
    }
    update();
}

void CZoomLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_working.isNull())
        p.fillRect(rect(), Black);
    else
        p.drawImage(0, 0, m_working);
}
