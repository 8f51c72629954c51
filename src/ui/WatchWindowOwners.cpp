#include "ui/WatchWindowOwners.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMessageBox>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcWindows, "kelmora.ui.windows", QtWarningMsg)

namespace ui {

bool IsOwnerlessWindow(const QWidget* w)
{
    if (!w || !w->isWindow() || w->parentWidget())
        return false;
    // A completer's list (the file dialogs' name field has one): Qt takes it
    // out of every parent when it becomes the completer's popup, whoever
    // made it, and hands it its field as focus proxy. It goes with the
    // completer, which is a child of the field's window: that window's owner
    // is what counts.
    return !(w->windowType() == Qt::Popup && w->focusProxy());
}

std::vector<QWidget*> OwnerlessWindows(const QWidget* allowed)
{
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != allowed && w->isVisible() && IsOwnerlessWindow(w))
            found.push_back(w);
    }
    return found;
}

QWidget* DialogOnTopNotOwning(const QWidget* box)
{
    if (!qobject_cast<const QMessageBox*>(box) || !box->isWindow() || !box->parentWidget())
        return nullptr;
    QWidget* top = QApplication::activeModalWidget();
    if (!top || top == box || !top->isVisible())
        return nullptr;
    // The owner, or a window it stands on, is the dialog on top.
    for (const QWidget* w = box->parentWidget(); w; w = w->parentWidget()) {
        if (w->window() == top)
            return nullptr;
        w = w->window();
    }
    return top;
}

QString DescribeWindow(const QWidget* w)
{
    // Our dialogs carry no meta-object of their own: the C++ class names them.
    const char* mangled = typeid(*w).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     &std::free);
    const QString cls = QString::fromLatin1(status == 0 && name ? name.get() : mangled);
    return cls + QStringLiteral(" \"") + w->windowTitle() + QLatin1Char('"');
}

WatchWindowOwners::WatchWindowOwners(const QWidget* mainDialog)
    : m_main(mainDialog)
{
    qApp->installEventFilter(this);
}

WatchWindowOwners::~WatchWindowOwners()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool WatchWindowOwners::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
        const auto* w = static_cast<const QWidget*>(watched);
        if (w != m_main && IsOwnerlessWindow(w))
            qCWarning(lcWindows).noquote() << "a window without an owner:" << DescribeWindow(w);
        else if (const QWidget* top = DialogOnTopNotOwning(w))
            qCWarning(lcWindows).noquote() << "a box not over the dialog on top:" << DescribeWindow(w) << "over"
                                           << DescribeWindow(w->parentWidget()->window()) << "under"
                                           << DescribeWindow(top);
    }
    return QObject::eventFilter(watched, e);
}

} // namespace ui
