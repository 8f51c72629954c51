#include "ui/FileDialogHook.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "ui/CGlueWnd.h"
#include "ui/TouchStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QStyleOptionComboBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int TextOpen = 3;
constexpr int TextFilesOfType = 128;
constexpr int TextFileName = 130;

// Fits a combo box's shown text to its text field when the box is shown and
// whenever the text changes (not on a resize: a new face may change the
// box's size hint and the layout its width, which must not fit again).
class ComboTextFitter : public QObject
{
public:
    explicit ComboTextFitter(QComboBox* combo)
        : QObject(combo)
        , m_combo(combo)
        , m_font(combo->font())
    {
        combo->installEventFilter(this);
        connect(combo, &QComboBox::currentTextChanged, this, [this] { fit(); });
        fit();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            fit();
        return false;
    }

private:
    void fit()
    {
        QStyleOptionComboBox option;
        option.initFrom(m_combo);
        option.editable = m_combo->isEditable();
        option.currentText = m_combo->currentText();
        const QRect field = m_combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, m_combo);
        const QFont fitted = ui::FitFont(m_font, m_combo->currentText(), field.width() - 2);
        if (m_combo->font() != fitted)
            m_combo->setFont(fitted);
    }

    QComboBox* m_combo;
    QFont m_font;
};

// The horizontal room an item's text leaves inside its cell.
int itemTextMargin(const QWidget* view)
{
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

// Draws a cell's text in the list's face, or condensed or smaller where the
// cell is narrower than the text (the size, type and date columns).
class FittedCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const int room = opt.rect.width() - itemTextMargin(opt.widget);
        opt.font = ui::FitFont(opt.font, opt.text, room);
        opt.fontMetrics = QFontMetrics(opt.font);
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    }
};

// Lays out a file list's columns (FileColumnWidths) whenever its files,
// its width or its scroll position change, once per turn of the event loop.
class FileListFitter : public QObject
{
public:
    explicit FileListFitter(QTreeView* list)
        : QObject(list)
        , m_list(list)
        , m_headerFont(list->header()->font())
    {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::Interactive);
        auto* delegate = new FittedCellDelegate(list);
        for (int column = 1; column < header->count(); ++column)
            list->setItemDelegateForColumn(column, delegate);
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { fit(); });
        list->viewport()->installEventFilter(this);
        if (QAbstractItemModel* model = list->model()) {
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                connect(model, signal, this, [this] { m_timer.start(); });
            connect(model, &QAbstractItemModel::dataChanged, this, [this] { m_timer.start(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { m_timer.start(); });
            connect(model, &QAbstractItemModel::modelReset, this, [this] { m_timer.start(); });
        }
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_timer.start(); });
        m_timer.start();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
            m_timer.start();
        return false;
    }

private:
    void fit()
    {
        QHeaderView* header = m_list->header();
        QAbstractItemModel* model = m_list->model();
        const int count = header->count();
        if (!model || count == 0)
            return;
        const QFontMetrics labels(m_headerFont);
        const int labelMargin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        std::vector<int> wanted(std::size_t(count), 0);
        for (int column = 0; column < count; ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QString label = model->headerData(column, Qt::Horizontal).toString();
            wanted[std::size_t(column)] = std::max(static_cast<QAbstractItemView*>(m_list)->sizeHintForColumn(column),
                                                   labels.horizontalAdvance(label) + labelMargin);
        }
        // The least: the text part drawn in the smallest condensed face.
        const int margin = itemTextMargin(m_list);
        const double share = leastShare();
        std::vector<int> least(wanted.size(), 0);
        for (std::size_t column = 1; column < wanted.size(); ++column)
            least[column] = static_cast<int>(std::ceil(std::max(0, wanted[column] - margin) * share)) + margin;
        const std::vector<int> widths = FileColumnWidths(m_list->viewport()->width(), wanted, least);
        // One face for the header: the narrowest any label needs to stay whole.
        QFont headerFont = m_headerFont;
        const QString sample = QStringLiteral("Date Modified 0123456789");
        for (int column = 0; column < count; ++column) {
            if (header->isSectionHidden(column))
                continue;
            header->resizeSection(column, widths[std::size_t(column)]);
            const QString label = model->headerData(column, Qt::Horizontal).toString();
            const QFont fitted = ui::FitFont(m_headerFont, label, widths[std::size_t(column)] - labelMargin);
            if (ui::TextInkWidth(fitted, sample) < ui::TextInkWidth(headerFont, sample))
                headerFont = fitted;
        }
        if (header->font() != headerFont)
            header->setFont(headerFont);
    }

    // The share of a text's width its smallest condensed face needs, with
    // room for the rounding of the pixel widths and of the glyphs' ink;
    // found again only when the list's face changes (the list is laid out
    // again as it scrolls).
    double leastShare()
    {
        const QFont font = m_list->font();
        if (m_shareFont && *m_shareFont == font)
            return m_share;
        const QString sample = QStringLiteral("15 Dec 2026 22:34:48 824.49 KiB");
        const double full = ui::TextInkWidth(font, sample);
        m_share = full <= 0 ? 1.0 : std::min(1.0, ui::TextInkWidth(ui::FitFont(font, sample, 0), sample) / full + 0.05);
        m_shareFont = font;
        return m_share;
    }

    QTreeView* m_list;
    QFont m_headerFont;
    QTimer m_timer;
    std::optional<QFont> m_shareFont;
    double m_share = 1.0;
};

} // namespace

std::vector<int> FileColumnWidths(int available, const std::vector<int>& wanted, const std::vector<int>& least)
{
    std::vector<int> widths = wanted;
    if (widths.empty())
        return widths;
    const int name = wanted[0];
    int others = 0;
    int othersLeast = 0;
    for (std::size_t column = 1; column < wanted.size(); ++column) {
        others += wanted[column];
        othersLeast += column < least.size() ? std::min(least[column], wanted[column]) : wanted[column];
    }
    if (name + others <= available) {
        widths[0] = available - others;
        return widths;
    }
    const int room = std::max(available - name, othersLeast);
    int given = 0;
    for (std::size_t column = 1; column < wanted.size(); ++column) {
        const int floor = column < least.size() ? std::min(least[column], wanted[column]) : wanted[column];
        widths[column] = std::max(floor, static_cast<int>(static_cast<long long>(wanted[column]) * room / others));
        given += widths[column];
    }
    widths[0] = std::max(name, available - given);
    return widths;
}

void FitFileDialogTexts(QFileDialog* dialog)
{
    if (!dialog)
        return;
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        if (!list->property("kelmoraColumnsFitted").toBool()) {
            list->setProperty("kelmoraColumnsFitted", true);
            new FileListFitter(list);
        }
    }
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        if (!types->property("kelmoraTextFitted").toBool()) {
            types->setProperty("kelmoraTextFitted", true);
            new ComboTextFitter(types);
        }
    }
}

namespace {

// Names the list's file types: a file of one of the dialog's own types by
// the name its filter gives it, any other type the system knows by its
// name, and one it does not know by its extension ("SXY File"), never just
// "unknown". The list asks from its own thread, so the names are fixed when
// the provider is made.
class FileTypeNames final : public QFileIconProvider
{
public:
    explicit FileTypeNames(const QStringList& nameFilters)
    {
        static const QRegularExpression filterForm(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
        for (const QString& filter : nameFilters) {
            const QRegularExpressionMatch m = filterForm.match(filter);
            const QString name = m.hasMatch() ? m.captured(1).trimmed() : QString();
            if (name.isEmpty())
                continue;
            for (const QString& pattern : m.captured(2).split(u' ', Qt::SkipEmptyParts))
                if (pattern.startsWith(QStringLiteral("*.")) && pattern.indexOf(u'*', 1) < 0)
                    m_names.emplace_back(pattern.mid(2).toLower(), name);
        }
    }

    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info);
        const QString suffix = info.suffix().toLower();
        for (const auto& [extension, name] : m_names)
            if (extension == suffix)
                return name;
        if (!suffix.isEmpty() && QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).isDefault())
            return info.suffix().toUpper() + QStringLiteral(" File");
        return QFileIconProvider::type(info);
    }

private:
    std::vector<std::pair<QString, QString>> m_names;
};

// Keeps a provider as long as its dialog.
class FileTypeNamesHolder final : public QObject
{
public:
    explicit FileTypeNamesHolder(QFileDialog* dialog)
        : QObject(dialog)
        , names(dialog->nameFilters())
    {
    }
    FileTypeNames names;
};

} // namespace

void NameFileTypes(QFileDialog* dialog)
{
    if (!dialog)
        return;
    static const QString holderName = QStringLiteral("fileTypeNames");
    const QList<QObject*> earlier = dialog->findChildren<QObject*>(holderName, Qt::FindDirectChildrenOnly);
    auto* holder = new FileTypeNamesHolder(dialog);
    holder->setObjectName(holderName);
    dialog->setIconProvider(&holder->names);
    qDeleteAll(earlier);
}

BOOL OpenFileDialogHookProc(QFileDialog* dialog)
{
    if (!dialog)
        return FALSE;
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setLabelText(QFileDialog::Accept, LangText(TextOpen));
    dialog->setLabelText(QFileDialog::FileType, LangText(TextFilesOfType));
    dialog->setLabelText(QFileDialog::FileName, LangText(TextFileName));
    FitFileDialogTexts(dialog);
    NameFileTypes(dialog);

    QSize size = dialog->size();
    if (!dialog->isVisible())
        size = size.expandedTo(dialog->sizeHint());
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(size.width(), size.height());
    const QRect rect(QPoint((screenSize.width() - size.width()) / 2, (screenSize.height() - size.height()) / 2), size);
    g_windows.fileDialogRect = rect;
    dialog->setWindowState(Qt::WindowNoState);
    dialog->resize(rect.size());
    dialog->move(rect.topLeft());

    CGlueWnd::Instance().Attach(dialog);
    return TRUE;
}

QStringList ConvertFileFilter(const QString& filter)
{
    QStringList parts = filter.split(u'|');
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.removeLast();
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        name.remove(trailingPatterns);
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        out.append(QStringLiteral("%1 (%2)").arg(name.trimmed(), patterns.join(u' ')));
    }
    return out;
}
