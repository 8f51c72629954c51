#include "common/SavePanelLayout.h"

#include "common/RoundHalfAway.h"

namespace common {

const UINT SavePanelKeyIds[SavePanelKeyCount] = {
    192, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 189, 187, 220,  // ` 1..9 0 - = backslash
    81, 87, 69, 82, 84, 89, 85, 73, 79, 80, 219, 221,            // Q..P [ ]
    65, 83, 68, 70, 71, 72, 74, 75, 76, 186, 222,                // A..L ; '
    90, 88, 67, 86, 66, 78, 77, 188, 190, 191,                   // Z..M , . /
    16, 32, 46, 8,                                               // Shift, Space, Del, BS
};

namespace {

constexpr int Row1 = 0, Row2 = 14, Row3 = 26, Row4 = 37, Shift = 47, Space = 48, Del = 49, Back = 50;
constexpr int RowEnd[] = {Row2, Row3, Row4, Shift};
constexpr int Gap = 4;
// Every key of the template has this size; the layout key is as wide.
constexpr int TemplateW = 26, TemplateH = 24;
constexpr int TemplateLeft = 8, TemplateTop = 274;

int scaled(int v)
{
    return RoundHalfAway<int>(v * 1.5);
}

} // namespace

int SavePanelKeyIndex(UINT id)
{
    if (id == SavePanelLayoutKeyId)
        return SavePanelKeyCount;
    for (int i = 0; i < SavePanelKeyCount; ++i) {
        if (SavePanelKeyIds[i] == id)
            return i;
    }
    return -1;
}

QVector<QRect> SavePanelTemplateRects()
{
    // The template's own grid; LayoutPanel takes from it the first key's
    // place, the left edges of Shift and the layout key and the sizes.
    QVector<QRect> rects(SavePanelKeyCount + 1);
    int index = 0;
    for (int row = 0; row < 4; ++row) {
        const int first = row == 0 ? Row1 : RowEnd[row - 1];
        for (int i = first; i < RowEnd[row]; ++i, ++index)
            rects[index] = QRect(TemplateLeft + (i - first) * (TemplateW + 2), TemplateTop + row * (TemplateH + 2),
                                 TemplateW, TemplateH);
    }
    for (int i = Shift; i <= Back; ++i)
        rects[i] = QRect(TemplateLeft + (i - Shift) * (TemplateW + 2), TemplateTop + 4 * (TemplateH + 2), TemplateW,
                         TemplateH);
    rects[SavePanelKeyCount] = QRect(TemplateLeft, TemplateTop + 5 * (TemplateH + 2), TemplateW, TemplateH);
    return rects;
}

QVector<QRect> LayoutPanel(const QVector<QRect>& t)
{
    QVector<QRect> r(SavePanelKeyCount + 1);
    if (t.size() != SavePanelKeyCount + 1)
        return r;
    auto placeRow = [&](int first, int end, int left, int top) {
        for (int i = first; i < end; ++i) {
            const int w = scaled(t[i].width());
            r[i] = QRect(left, top, w, scaled(t[i].height()));
            left += w + Gap;
        }
    };
    const int w = scaled(t[Row1].width());
    const int h = scaled(t[Row1].height());
    placeRow(Row1, Row2, t[Row1].left(), t[Row1].top());
    placeRow(Row2, Row3, r[Row1 + 1].left() + RoundHalfAway<int>(w / 2.0), r[Row1].top() + h + Gap);
    placeRow(Row3, Row4, r[Row2].left() + RoundHalfAway<int>(w / 3.0), r[Row2].top() + h + Gap);
    placeRow(Row4, Shift, r[Row3].left() + RoundHalfAway<int>(w / 3.0), r[Row3].top() + h + Gap);

    const QRect z = r[Row4];
    const QRect x = r[Row4 + 1];
    r[Shift] = QRect(t[Shift].left(), z.top(), 2 * z.width(), z.height());
    const int spaceLeft = x.left() + x.width() - RoundHalfAway<int>(x.width() / 3.0);
    r[Space] = QRect(spaceLeft, x.bottom() + 1 + Gap, RoundHalfAway<int>(6.7 * x.width()), x.height());
    const QRect& space = r[Space];
    r[SavePanelKeyCount] = QRect(t[SavePanelKeyCount].left(), space.top(), scaled(t[SavePanelKeyCount].width()),
                                 space.height());
    // Del and BS are one and a half template keys wide, as wide as a laid-out
    // key: wider ones would overlap on a row of this length.
    const int wideKey = scaled(t[Row1].width());
    r[Del] = QRect(space.right() + 1 + 32, space.top(), wideKey, h);
    const int backslashRight = r[Row2 - 1].right();
    r[Back] = QRect(backslashRight + 1 - wideKey, space.top(), wideKey, h);
    return r;
}

} // namespace common
