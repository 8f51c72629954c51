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
// caption as active again and becomes the key target.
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

    TypeAheadFilter* m_typeAhead;
    // The window that had the keyboard when each window was shown.
    QHash<const QWidget*, QPointer<QWidget>> m_before;
    // Windows whose close has handed the keyboard over already.
    QHash<const QWidget*, bool> m_handedOver;
};

// Installs the keyboard hand-over and the filter for keys typed ahead on
// the running application, once.
void EnsureKeyboardRouting();

} // namespace platform
