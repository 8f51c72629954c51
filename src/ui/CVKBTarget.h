#pragma once

#include "platform/MessageWindow.h"

#include <QLineEdit>

// The edit box an on-screen keyboard types into. Every key press and release
// it receives is first reported to the keyboard as WM_VKB_KEY_STATE
// (virtual-key code, key data with bit 31 set on a release), so that the
// keyboard lights the key; then the edit handles it as usual.
class CVKBTarget : public QLineEdit, public platform::MessageWindow
{
public:
    explicit CVKBTarget(QWidget* parent = nullptr, int id = 0);

    HWND keyboardWnd = 0;

    // Key data of a key message: repeat count 1, bits 30 and 31 set on a
    // release.
    static LPARAM KeyData(bool release);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void report(QKeyEvent* e, bool release);
};
