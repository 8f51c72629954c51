#include "common/ShowMessage.h"

#include "common/Globals.h"
#include "platform/MessageWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace app {

namespace {

struct ButtonSet
{
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape;
};

ButtonSet buttonsFor(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE: return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::NoButton};
    case MB_YESNOCANCEL: return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_YESNO: return {QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton};
    case MB_RETRYCANCEL: return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel};
    default: return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

QMessageBox::Icon iconFor(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int resultOf(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

} // namespace

int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type)
{
    return MessageBoxThen(owner, text, caption, type, {});
}

int MessageBoxThen(QWidget* owner, const QString& text, const QString& caption, UINT type,
                   const std::function<void()>& closed)
{
    QWidget* parent = owner ? owner->window() : nullptr;
    const ButtonSet set = buttonsFor(type);
    QMessageBox box(iconFor(type), caption, text, set.buttons, parent);
    // The modality first: setting it gives the box its window flags anew.
    box.setWindowModality((type & MB_SYSTEMMODAL) || !parent ? Qt::ApplicationModal : Qt::WindowModal);
    if (type & MB_TOPMOST)
        box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    const auto buttons = box.buttons();
    const int defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (defaultIndex < buttons.size()) {
        // The buttons in their order on the box.
        QList<QMessageBox::StandardButton> order;
        for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Abort, QMessageBox::Retry,
                       QMessageBox::Ignore, QMessageBox::Cancel}) {
            if (set.buttons & b)
                order.append(b);
        }
        if (defaultIndex < order.size())
            box.setDefaultButton(order[defaultIndex]);
    }
    if (set.escape != QMessageBox::NoButton)
        box.setEscapeButton(set.escape);
    bool closedRun = false;
    auto runClosed = [&] {
        if (closed && !closedRun) {
            closedRun = true;
            closed();
        }
    };
    QObject::connect(&box, &QDialog::finished, &box, runClosed);
    box.exec();
    runClosed();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return resultOf(set.escape != QMessageBox::NoButton ? set.escape : QMessageBox::Cancel);
    return resultOf(box.standardButton(clicked));
}

namespace {

// The modal dialog on top, when it is on the screen: one that has gone from
// the screen has left Qt's modal list; one still listed but hidden is not
// there to stand over.
QWidget* modalOnTop()
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() ? modal : nullptr;
}

} // namespace

QWidget* DefaultBoxOwner()
{
    // A box owned by a window under the modal dialog on top may be stacked
    // under that dialog, where the operator cannot see what holds the
    // program.
    if (QWidget* modal = modalOnTop())
        return modal;
    return dynamic_cast<QWidget*>(platform::FromHandle(g_windows.keyTargetWnd));
}

namespace {

// The window a box belongs over when its caller names `given`: that one,
// unless a modal dialog (or another box) stands over it, which the box then
// stands over in its turn; DefaultBoxOwner() for none.
QWidget* boxOwner(QWidget* given)
{
    if (!given)
        return DefaultBoxOwner();
    QWidget* top = modalOnTop();
    if (!top)
        return given;
    // The one given is the dialog on top, or stands on it (a control of
    // it, a window it owns).
    for (QWidget* w = given; w; w = w->parentWidget()) {
        w = w->window();
        if (w == top)
            return given;
    }
    // Under it: a box that comes while another dialog or box is up (its
    // loop runs the timers and the link under it) goes over that one.
    return top;
}

} // namespace

} // namespace app

int ShowMessage(QWidget* owner, const QString& text, const QString& caption, UINT type)
{
    const BOOL savedSwallowKeys = g_keyHook.swallowKeys;
    const BOOL savedSwallowEnterEsc = g_keyHook.swallowEnterEsc;
    g_keyHook.swallowKeys = 0;
    g_keyHook.swallowEnterEsc = 0;
    // A count, not a flag: a box opened over another (a time-out's over a
    // failure's) must not mark the keys free when it closes.
    ++g_keyHook.messageBoxOpen;
    g_keyHook.keyUpPending = 0;
    owner = app::boxOwner(owner);
    // The keys are the page's again as soon as the box has gone from the
    // screen: the window under it takes the keyboard then, and a key the
    // operator presses next may be read before the box's own run has ended.
    return app::MessageBoxThen(owner, text, caption, type | MB_TOPMOST | MB_SYSTEMMODAL, [=] {
        g_keyHook.swallowKeys = savedSwallowKeys;
        g_keyHook.swallowEnterEsc = savedSwallowEnterEsc;
        if (g_keyHook.messageBoxOpen > 0)
            --g_keyHook.messageBoxOpen;
    });
}
