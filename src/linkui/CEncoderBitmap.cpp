/*
 * Draws three fixed pictures in advance and afterwards only chooses which one paintEvent copies to
 * the screen. BuildBitmaps renders the scenes and their captions, ShowBitmap selects by index, and
 * SetMoving runs a timer that flips between the two moved scenes. The constructor builds for
 * millimetres, so an inch user has to call BuildBitmaps(1) afterwards.
 */
#include "linkui/CEncoderBitmap.h"

#include "common/CLDBReader.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QPainter>

namespace {

constexpr int TextStart = 143;
constexpr int TextMove = 144;
constexpr int TextMillimetre = 17;
constexpr int TextInch = 22;

// The scene: a rail with a probe at its start (index 0) or moved along it.
QImage DrawScene(bool moved)
{
    QImage image(CEncoderBitmap::Width, CEncoderBitmap::Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 3));
    p.drawLine(20, 120, 276, 120);                       // the part surface
    const int x = moved ? 210 : 30;
    p.setBrush(QColor(0x40, 0x60, 0xA0));
    p.setPen(Qt::black);
    p.drawRect(x, 80, 56, 38);                           // the probe
    if (moved) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(60, 70, 250, 70);                     // the move
        p.drawLine(250, 70, 240, 64);
        p.drawLine(250, 70, 240, 76);
    }
    return image;
}

} // namespace

CEncoderBitmap::CEncoderBitmap(QWidget* parent, int id)
    : QWidget(parent)
{
    if (id)
        ui::SetDlgCtrlID(this, id);
    setFixedSize(Width, Height);
    BuildBitmaps(0);
}

void CEncoderBitmap::BuildBitmaps(int unit)
{
    const QString distance = unit == 1 ? QStringLiteral("(+12 ") + LangText(TextInch) + u')'
                                       : QStringLiteral("(+300 ") + LangText(TextMillimetre) + u')';
    m_bitmaps[0] = DrawScene(false);
    m_bitmaps[1] = DrawScene(true);
    m_bitmaps[2] = DrawScene(true);
    {
        // The block ends this painter before the loop below opens another on the same image; an
        // image takes one painter at a time.
        QPainter p(&m_bitmaps[2]);
        p.fillRect(QRect(96, 86, 111, 22), Qt::white);
    }
    const QFont font = ui::UiFontPoints(10.0, ui::FontStyleBold);
    // The right box reaches past the picture: its texts keep to the part
    // that shows, a pixel off its edges.
    const QRect shown(0, 0, Width, Height);
    const QRect startBox = (QRect(0, 144, 102, 50) & shown).adjusted(1, 0, -1, -1);
    // The box is cut from 102 to 96 pixels at the right edge of the picture, and the margins leave
    // 94 for the text.
    const QRect moveBox = (QRect(200, 144, 102, 50) & shown).adjusted(1, 0, -1, -1);
    const QString start = LangText(TextStart);
    const QString move = LangText(TextMove) + u'\n' + distance;
    for (QImage& image : m_bitmaps) {
        QPainter p(&image);
        p.setPen(Qt::black);
        p.setFont(ui::FitFontInBox(font, start, startBox.size()));
        p.drawText(startBox, Qt::AlignCenter | Qt::TextWordWrap, start);
        p.setFont(ui::FitFontInBox(font, move, moveBox.size()));
        p.drawText(moveBox, Qt::AlignCenter | Qt::TextWordWrap, move);
    }
    update();
}

void CEncoderBitmap::ShowBitmap(int index)
{
    m_index = qBound(0, index, 2);
    update();
}

void CEncoderBitmap::SetMoving(bool moving)
{
    // The timer is started only on the change to moving, so repeated calls do not restart its
    // interval. Stopping also leaves bitmap 1 on show.
    if (moving && !m_moving)
        platform::SetTimer(GetSafeHwnd(), MoveTimerId, 100);
    else if (!moving)
        platform::KillTimer(GetSafeHwnd(), MoveTimerId);
    m_moving = moving;
    ShowBitmap(1);
}

void CEncoderBitmap::OnTimer(UINT_PTR id)
{
    // 3 - index swaps 1 and 2. From index 0 it gives 3, which ShowBitmap limits to 2, so the
    // alternation also recovers from there.
    if (id == MoveTimerId)
        ShowBitmap(3 - m_index);
}

void CEncoderBitmap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_bitmaps[size_t(m_index)]);
}
