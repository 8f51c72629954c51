/*
 * Fills and paints a list straight from g_langDb. Fill() adds one item per language in database
 * order, and the delegate passes size and painting of each row back to the box, where DrawItem
 * looks the language up again by row number. The rows must therefore keep the database order:
 * sorting them would not change which name, font and icon is drawn where. The item text serves to
 * find the current language.
 */
#include "app/CLangBox.h"

#include "common/CLDBReader.h"
#include "ui/TouchStyle.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace {

constexpr QRgb Navy = 0xFF000080;
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb GradientTop = 0xFFB4C6DE;
constexpr QRgb GradientBottom = 0xFFE4F0FF;
constexpr int TextIndent = 40;
// 4 + 32 + 4 fills the 40-pixel row and also equals TextIndent, so the text starts 4 pixels after
// the icon.
constexpr int IconOffset = 4;
constexpr int IconSize = 32;

// Forwards the view's size and paint requests to the box. The box is its QObject parent and
// deletes it.
class LangBoxDelegate : public QStyledItemDelegate
{
public:
    explicit LangBoxDelegate(CLangBox* box)
        : QStyledItemDelegate(box)
        , m_box(box)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_box->DrawItem(*painter, index.row(), option.rect, option.state.testFlag(QStyle::State_Selected));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return QSize(m_box->viewport()->width(), m_box->MeasureItem(index.row()));
    }

private:
    CLangBox* m_box;
};

// A family that is not installed is replaced by sans-serif, so the name is still drawn.
QFont rowFont(const QString& family)
{
    QFont font(QFontDatabase::hasFamily(family) ? family : QStringLiteral("sans-serif"));
    if (!QFontDatabase::hasFamily(family))
        font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(int(std::lround(ui::PointsToPixels(14.0))));
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

CLangBox::CLangBox(QWidget* parent)
    : QListWidget(parent)
{
    setItemDelegate(new LangBoxDelegate(this));
    // Lets the view apply one size hint to all rows, which holds only while MeasureItem ignores
    // its row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
}

void CLangBox::Fill()
{
    // Blocks the box's signals until Fill() returns, early return included, so neither clear() nor
    // setCurrentRow() looks like a user's choice.
    const QSignalBlocker quiet(this);
    clear();
    for (int i = 0; i < g_langDb.LanguageCount(); ++i)
        addItem(g_langDb.Language(i)->texts[0]);
    const LanguageEntry* current = g_langDb.CurrentLanguage();
    if (!current)
        return;
    for (int row = 0; row < count(); ++row) {
        // The comparison is by prefix and ignores case: a current text "Eng" would match a row
        // "english". The first match wins.
        if (item(row)->text().startsWith(current->texts[0], Qt::CaseInsensitive)) {
            setCurrentRow(row);
            break;
        }
    }
}

int CLangBox::MeasureItem(int) const
{
    return RowHeight;
}

void CLangBox::DrawItem(QPainter& painter, int row, const QRect& rect, bool selected) const
{
    const LanguageEntry* language = g_langDb.Language(row);
    if (!language)
        return;
    painter.save();
    if (selected) {
        painter.fillRect(rect, QColor::fromRgba(Navy));
    } else {
        // One gradient from y = 0 to y = 40, repeated down the list.
        painter.fillRect(rect, ui::GammaGradient(QPointF(0, 0), QPointF(0, RowHeight),
                                                 QColor::fromRgba(GradientTop), QColor::fromRgba(GradientBottom)));
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(rowFont(language->fontNames[0]));
    painter.setPen(QColor::fromRgba(selected ? White : Navy));
    painter.drawText(rect.adjusted(TextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, language->texts[0]);
    // The icon is left out when the row starts on the last viewport line or below: at height 200,
    // top 198 draws it and top 199 does not.
    if (rect.top() + 1 < viewport()->height() && !language->icon.isNull())
        painter.drawImage(QRect(IconOffset, rect.top() + IconOffset, IconSize, IconSize), language->icon);
    painter.restore();
}
