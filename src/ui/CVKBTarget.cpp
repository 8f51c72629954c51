/*
 * A line edit that mirrors its key presses and releases to the window in keyboardWnd before
 * handling them itself.
 */
#include "ui/CVKBTarget.h"

#include "platform/Messages.h"
#include "ui/DlgItem.h"
#include "ui/KeyboardLayouts.h"

#include <QKeyEvent>
#include <QPointer>

CVKBTarget::CVKBTarget(QWidget* parent, int id)
    : QLineEdit(parent)
{
    ui::SetDlgCtrlID(this, id);
}

// Follows the Win32 key message layout: repeat count 1, with bits 30 and 31 set for a release.
LPARAM CVKBTarget::KeyData(bool release)
{
    return LPARAM(release ? 0xC0000001u : 0x00000001u);
}

void CVKBTarget::report(QKeyEvent* e, bool release)
{
    // The system repeats a held key with key-downs only.
    if (release && e->isAutoRepeat())
        return;
    const UINT vk = ui::VirtualKeyOfEvent(*e);
    if (vk != 0 && platform::IsWindow(keyboardWnd))
        platform::SendMessage(keyboardWnd, WM_VKB_KEY_STATE, WPARAM(vk), KeyData(release));
}

void CVKBTarget::keyPressEvent(QKeyEvent* e)
{
    // The receiver may delete this edit during the synchronous send, so the base handler runs only
    // if it still exists.
    QPointer<CVKBTarget> self(this);
    report(e, false);
    if (self)
        QLineEdit::keyPressEvent(e);
}

void CVKBTarget::keyReleaseEvent(QKeyEvent* e)
{
    QPointer<CVKBTarget> self(this);
    report(e, true);
    if (self)
        QLineEdit::keyReleaseEvent(e);
}
