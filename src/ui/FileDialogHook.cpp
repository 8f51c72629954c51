#include "ui/FileDialogHook.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "ui/CGlueWnd.h"
#include "ui/TouchStyle.h"

#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QFileSystemModel>
#include <QListView>
#include <QSplitter>
#include <QStylePainter>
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
// cell is narrower than the text (the size, type and date columns). The
// date is shown as the file page shows it, day, month, year and minute
// ("17/12/2026  01:45"), not in the locale's long form.
class FittedCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        constexpr int DateColumn = 3;
        if (index.column() != DateColumn)
            return;
        if (const auto* files = qobject_cast<const QFileSystemModel*>(index.model())) {
            const QDateTime modified = files->lastModified(index);
            if (modified.isValid())
                option->text = modified.toString(QStringLiteral("dd/MM/yyyy  hh:mm"));
        }
    }

public:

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
        // A dialog of one file type names it in its type box: where the
        // list is too narrow for all of its columns, the type column gives
        // the size and date columns its room.
        if (TypeColumn < count && header->isSectionHidden(TypeColumn) != typeColumnHidden())
            header->setSectionHidden(TypeColumn, !header->isSectionHidden(TypeColumn));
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

    static constexpr int TypeColumn = 2;

    // Whether the type column stays hidden: the dialog lists one type of
    // file (a single name filter of one extension) and the list has not
    // the room for its name column and the other three at the width their
    // texts want.
    bool typeColumnHidden() const
    {
        const QFileDialog* dialog = nullptr;
        for (const QObject* o = m_list->parent(); o && !dialog; o = o->parent())
            dialog = qobject_cast<const QFileDialog*>(o);
        if (!dialog)
            return false;
        const QStringList filters = dialog->nameFilters();
        if (filters.size() != 1 || filters.first().count(u'*') != 1 || filters.first().contains(QStringLiteral("*.*")))
            return false;
        const QHeaderView* header = m_list->header();
        int wanted = 0;
        for (int column = 0; column < header->count(); ++column)
            wanted += static_cast<QAbstractItemView*>(m_list)->sizeHintForColumn(column);
        return wanted > m_list->viewport()->width();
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

// Draws the "Look in" box with its folder path cut at the start where it is
// too long, so that the folder's own name stays in sight (the dialog's own
// drawing cuts the middle, the folder's name with it).
class LookInElider : public QObject
{
public:
    explicit LookInElider(QComboBox* combo)
        : QObject(combo)
        , m_combo(combo)
    {
        combo->installEventFilter(this);
    }

    static QString Shown(const QComboBox* combo)
    {
        QStyleOptionComboBox option = optionOf(combo);
        return option.currentText;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        QStylePainter painter(m_combo);
        painter.setPen(m_combo->palette().color(QPalette::Text));
        const QStyleOptionComboBox option = optionOf(m_combo);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return true;
    }

private:
    static QStyleOptionComboBox optionOf(const QComboBox* combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        option.iconSize = combo->iconSize();
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const int room = field.width() - (option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4);
        option.currentText = QFontMetrics(combo->font()).elidedText(combo->currentText(), Qt::ElideLeft, room);
        return option;
    }

    QComboBox* m_combo;
};

// Keeps the side list of places as wide as its names (and cuts a name that
// still does not fit at its start): the splitter beside the file list
// gives it the room, once it is shown and whenever its places change.
class SidebarFitter : public QObject
{
public:
    SidebarFitter(QListView* sidebar, QSplitter* splitter)
        : QObject(sidebar)
        , m_sidebar(sidebar)
        , m_splitter(splitter)
    {
        sidebar->setTextElideMode(Qt::ElideLeft);
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { fit(); });
        sidebar->installEventFilter(this);
        if (QAbstractItemModel* model = sidebar->model()) {
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                connect(model, signal, this, [this] { m_timer.start(); });
            connect(model, &QAbstractItemModel::dataChanged, this, [this] { m_timer.start(); });
        }
        m_timer.start();
    }

    // The width the names want: the widest row, the frame, a scroll bar.
    static int Wanted(const QListView* sidebar)
    {
        int widest = 0;
        const QAbstractItemModel* model = sidebar->model();
        for (int row = 0; model && row < model->rowCount(sidebar->rootIndex()); ++row)
            widest = std::max(widest, sidebar->sizeHintForIndex(model->index(row, 0, sidebar->rootIndex())).width());
        return widest + 2 * sidebar->frameWidth() + 2 * sidebar->spacing() + 4
             + (sidebar->verticalScrollBar()->maximum() > 0
                    ? sidebar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sidebar)
                    : 0);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            m_timer.start();
        return false;
    }

private:
    void fit()
    {
        const int index = m_splitter->indexOf(m_sidebar);
        QList<int> sizes = m_splitter->sizes();
        if (index < 0 || sizes.size() != 2)
            return;
        const int total = sizes[0] + sizes[1];
        // The file list keeps two thirds.
        const int wanted = std::min(Wanted(m_sidebar), total / 3);
        if (sizes[index] >= wanted)
            return;
        sizes[index] = wanted;
        sizes[1 - index] = total - wanted;
        m_splitter->setSizes(sizes);
    }

    QListView* m_sidebar;
    QSplitter* m_splitter;
    QTimer m_timer;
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
    if (auto* lookIn = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
        if (!lookIn->property("kelmoraTextElided").toBool()) {
            lookIn->setProperty("kelmoraTextElided", true);
            new LookInElider(lookIn);
        }
    }
    auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
    if (sidebar && splitter && !sidebar->property("kelmoraNamesFitted").toBool()) {
        sidebar->setProperty("kelmoraNamesFitted", true);
        new SidebarFitter(sidebar, splitter);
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

TypedNameFileDialog::TypedNameFileDialog(QWidget* parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    m_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!m_edit)
        m_edit = findChild<QLineEdit*>();
    // After the dialog's own completion and Open button check, which are
    // connected first.
    if (m_edit)
        connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) { keepTypedName(text); });
    watchAcceptButtons();
}

QString TypedNameFileDialog::ChosenPath() const
{
    if (!m_typedPath.isEmpty())
        return m_typedPath;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}

void TypedNameFileDialog::accept()
{
    m_typedPath.clear();
    const QString typed = m_edit ? m_edit->text() : QString();
    if (!typed.contains(u'"')) {
        QFileDialog::accept();
        return;
    }
    if (const QString folder = directory().absoluteFilePath(typed); QFileInfo(folder).isDir()) {
        setDirectory(folder);
        return;
    }
    const QString path = TypedNamePath(*this, typed);
    if (fileMode() == QFileDialog::ExistingFile && !QFileInfo(path).isFile()) {
        // Over the dialog, which stays for another name (the save dialog's
        // pane: over the save dialog it is part of).
        ShowMessage(window(), NoSuchFileText(path), QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONWARNING);
        return;
    }
    m_typedPath = path;
    QDialog::accept();
}

// The completion reads quotes in the field as a list of names too: it
// marks the files the quoted parts name, and while the field has no focus
// it writes the marked names back into it. A click on `report "zz"
// final.sab` beside a zz.sab would leave both marked and the field holding
// "report "zz" final.sab" "zz.sab". A name with a quote keeps its text, and
// the list marks its file or none. (The completion's rewrite reaches here
// inside the change that caused it, so that change comes last and stands.)
void TypedNameFileDialog::keepTypedName(const QString& text)
{
    if (!text.contains(u'"'))
        return;
    const QSignalBlocker quiet(m_edit);
    auto* list = findChild<QListView*>(QStringLiteral("listView"));
    if (auto* files = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr) {
        QItemSelectionModel* selection = list->selectionModel();
        const QModelIndex named = files->index(TypedNamePath(*this, text));
        const QModelIndexList marked = selection->selectedRows();
        if (named.isValid() && marked != QModelIndexList{named})
            selection->select(named, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else if (!named.isValid() && !marked.isEmpty())
            selection->clearSelection();
    }
    if (m_edit->text() != text)
        m_edit->setText(text);
    keepAcceptButton();
}

// The dialog greys its Open button wherever the quoted part of a name
// names no file, from several places (the field, the list's marks, the
// folder), and makes a new button when its mode is set: each is watched.
// A typed name with quotes keeps the button, so that Enter and the button
// reach accept(), which judges the whole name.
void TypedNameFileDialog::watchAcceptButtons()
{
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box)
        return;
    box->installEventFilter(this);
    for (QPushButton* button : box->findChildren<QPushButton*>())
        button->installEventFilter(this);
}

bool TypedNameFileDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::ChildAdded && qobject_cast<QDialogButtonBox*>(watched)) {
        // Still being made: what it is is asked when its state changes.
        static_cast<QChildEvent*>(e)->child()->installEventFilter(this);
    } else if (e->type() == QEvent::EnabledChange && qobject_cast<QPushButton*>(watched)) {
        keepAcceptButton();
    }
    return QFileDialog::eventFilter(watched, e);
}

void TypedNameFileDialog::keepAcceptButton()
{
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box || !m_edit || !m_edit->text().contains(u'"'))
        return;
    for (QAbstractButton* button : box->buttons())
        if (!button->isEnabled() && box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(true);
}

TypedNameFileDialog* NewOpenFileDialog(QWidget* owner, const QString& title, const QString& filter,
                                       const QString& defaultSuffix, const QString& folder)
{
    auto* dialog = new TypedNameFileDialog(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->setNameFilters(ConvertFileFilter(filter));
    dialog->setWindowTitle(title);
    dialog->setDirectory(folder);
    OpenFileDialogHookProc(dialog);
    return dialog;
}

QString TypedNamePath(const QFileDialog& dialog, const QString& typed)
{
    QString path = dialog.directory().absoluteFilePath(typed);
    if (!dialog.defaultSuffix().isEmpty() && !QFileInfo(path).fileName().contains(u'.'))
        path += u'.' + dialog.defaultSuffix();
    return path;
}

QString NoSuchFileText(const QString& path)
{
    return QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
        .arg(QFileInfo(path).fileName());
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
