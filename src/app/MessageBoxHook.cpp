/*
 * Puts language texts on the buttons of dialogs and pages as they are shown. A filter on the
 * application object sees each Show event before its widget does and passes dialogs and first-time
 * pages to MessageBoxHookProc, which identifies the buttons through ButtonControlId.
 * g_hooks.msgBoxHook holds the filter while it is installed, and its being null or not is what
 * makes repeated install and remove calls harmless.
 */
#include "app/MessageBoxHook.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "ui/CChildDialog.h"
#include "ui/DlgItem.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QMessageBox>
#include <QToolButton>

namespace {

// Set on a page once it has been relabelled; as a property of the widget it lasts as long as the
// page.
constexpr char RelabelledProperty[] = "kelmoraRelabelled";

// Push buttons, check boxes, radio buttons and group boxes: the controls of
// the system's button class. Tool buttons are not among them.
bool isButtonClass(const QWidget* w)
{
    // QGroupBox does not derive from QAbstractButton, so it needs its own test.
    if (qobject_cast<const QGroupBox*>(w))
        return true;
    return qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QToolButton*>(w);
}

void setButtonText(QWidget* w, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
}

// Buttons not listed, such as Close or Apply, give 0 and so keep their text.
int standardButtonId(QDialogButtonBox::StandardButton b)
{
    switch (b) {
    case QDialogButtonBox::Ok: return IDOK;
    case QDialogButtonBox::Cancel: return IDCANCEL;
    case QDialogButtonBox::Abort: return IDABORT;
    case QDialogButtonBox::Retry: return IDRETRY;
    case QDialogButtonBox::Ignore: return IDIGNORE;
    case QDialogButtonBox::Yes: return IDYES;
    case QDialogButtonBox::No: return IDNO;
    default: return 0;
    }
}

} // namespace

namespace app {

// An id set on the control wins; after that the enclosing message box is asked, then the nearest
// button box among the parents.
int ButtonControlId(const QWidget* button)
{
    if (const int id = ui::GetDlgCtrlID(button))
        return id;
    const auto* b = qobject_cast<const QAbstractButton*>(button);
    if (!b)
        return 0;
    // This has to come before the parent walk: a message box keeps its buttons in a button box,
    // and the walk would report a lone OK as IDOK.
    if (auto* box = qobject_cast<QMessageBox*>(b->window())) {
        const QMessageBox::StandardButton sb = box->standardButton(const_cast<QAbstractButton*>(b));
        if (sb == QMessageBox::Ok && box->buttons().size() == 1)
            return IDCANCEL;
        // The cast works because both Qt enums use the same values for the same standard buttons.
        return standardButtonId(static_cast<QDialogButtonBox::StandardButton>(sb));
    }
    for (QWidget* p = b->parentWidget(); p; p = p->parentWidget()) {
        if (auto* bb = qobject_cast<QDialogButtonBox*>(p))
            return standardButtonId(bb->standardButton(const_cast<QAbstractButton*>(b)));
    }
    return 0;
}

bool MessageBoxHookFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // A dialog is initialised anew each time it is shown as a window; a
    // page once, when it first appears.
    if (w->isWindow() && qobject_cast<QDialog*>(w)) {
        MessageBoxHookProc(w);
    } else if (dynamic_cast<CChildDialog*>(w) && !w->property(RelabelledProperty).toBool()) {
        w->setProperty(RelabelledProperty, true);
        MessageBoxHookProc(w);
    }
    // False lets the event travel on to the widget, which is still shown normally.
    return false;
}

} // namespace app

void MessageBoxHookProc(QWidget* dialog)
{
    if (!dialog)
        return;
    int buttons = 0;
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (!isButtonClass(child))
            continue;
        // Check boxes, radio buttons and group boxes count too, so one push button beside a check
        // box makes 2.
        ++buttons;
        switch (app::ButtonControlId(child)) {
        case IDCANCEL: setButtonText(child, LangText(6)); break;
        case IDYES: setButtonText(child, LangText(1)); break;
        case IDNO: setButtonText(child, LangText(2)); break;
        default: break;
        }
    }
    // The total is known only after the first pass, which has already put text 6 on a lone
    // IDCANCEL button; this pass replaces it with text 5.
    if (buttons == 1) {
        for (QWidget* child : children) {
            if (app::ButtonControlId(child) == IDCANCEL) {
                setButtonText(child, LangText(5));
                break;
            }
        }
    }
}

void InstallMessageBoxHook()
{
    // Without an application object nothing is installed and the pointer stays null, so a later
    // call can still succeed.
    if (g_hooks.msgBoxHook || !QCoreApplication::instance())
        return;
    g_hooks.msgBoxHook = new app::MessageBoxHookFilter;
    QCoreApplication::instance()->installEventFilter(g_hooks.msgBoxHook);
}

void RemoveMessageBoxHook()
{
    if (!g_hooks.msgBoxHook)
        return;
    // The application object may already be gone at shutdown; the filter is deleted either way.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(g_hooks.msgBoxHook);
    delete g_hooks.msgBoxHook;
    g_hooks.msgBoxHook = nullptr;
}
