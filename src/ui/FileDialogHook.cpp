#include "ui/FileDialogHook.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "ui/CGlueWnd.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace {

constexpr int TextOpen = 3;
constexpr int TextFilesOfType = 128;
constexpr int TextFileName = 130;

} // namespace

BOOL OpenFileDialogHookProc(QFileDialog* dialog)
{
    if (!dialog)
        return FALSE;
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setLabelText(QFileDialog::Accept, LangText(TextOpen));
    dialog->setLabelText(QFileDialog::FileType, LangText(TextFilesOfType));
    dialog->setLabelText(QFileDialog::FileName, LangText(TextFileName));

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
