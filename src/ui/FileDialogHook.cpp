#include "ui/FileDialogHook.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "ui/CGlueWnd.h"
#include "ui/TouchStyle.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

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

} // namespace

void FitFileDialogTexts(QFileDialog* dialog)
{
    if (!dialog)
        return;
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        if (!types->property("kelmoraTextFitted").toBool()) {
            types->setProperty("kelmoraTextFitted", true);
            new ComboTextFitter(types);
        }
    }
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
