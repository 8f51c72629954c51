#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

namespace platform {

class TypeAheadFilter;

// Who has the keyboard when a window goes. Windows gives the keyboard back
// to a dialog's owner when the dialog or a message box closes; without a
// window manager (an instrument's screen) nothing does, and the keys would
// reach no window. So, for every window of the program: when a dialog, box
// or window that has the keyboard closes, the window that had the keyboard
// before it appeared takes it back (else its owner, else the modal dialog
// still open). The window taking it is activated, so it also draws its
// caption as active again and becomes the key target; its keyboard focus is
// where it was (a window whose focus went with a closed page keeps the keys
// itself, rather than handing them to its first list or field).
//
// "The window that had the keyboard" is the one last shown or activated:
// a window just shown takes the keyboard a moment later, and a box shown
// over it meanwhile gives the keyboard back to it, not to the window before.
//
// Installed once per application by the first window of the program
// (EnsureKeyboardRouting), with the filter for keys typed ahead.
class KeyboardHandover : public QObject
{
public:
    explicit KeyboardHandover(TypeAheadFilter* typeAhead, QObject* parent = nullptr);

    // The window that takes the keyboard when `closing` goes (null: none).
    QWidget* Heir(const QWidget* closing) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool TakesKeyboard(const QWidget* window);
    void handOver(QWidget* closing);
    // The window last shown or activated that is still shown (not `except`).
    QWidget* lastWithKeyboard(const QWidget* except) const;
    void bringForward(QWidget* window);

    TypeAheadFilter* m_typeAhead;
    // The window that had the keyboard when each window was shown.
    QHash<const QWidget*, QPointer<QWidget>> m_before;
    // The event loop's depth when each modal window shown was shown.
    QHash<const QWidget*, int> m_modalShownAt;
    // Windows that take the keyboard, the last shown or activated first.
    QList<QPointer<QWidget>> m_recent;
    // The window the last hand-over activated, until a window is shown or
    // the operator touches one: a window the closed one belongs to, which
    // Qt activates as well, gives the keyboard back to it.
    QPointer<QWidget> m_heir;
    QList<QPointer<QWidget>> m_closedParents;
};

// Installs the keyboard hand-over and the filter for keys typed ahead on
// the running application, once.
void EnsureKeyboardRouting();

} // namespace platform
