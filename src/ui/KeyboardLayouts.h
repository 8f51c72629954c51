#pragma once

// The keyboard layouts of the on-screen keyboards. The program carries its
// own layout tables (virtual-key code to characters, with Shift and dead
// keys); "installed" layouts are the ones configured for the program, and
// one of them is current for the whole program. Typing on an on-screen key
// goes through SendKeyInput(), which delivers key events to the focused
// widget with the characters of the current layout.

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class QKeyEvent;
class QWidget;

namespace ui {

// Virtual-key codes the keyboards use.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_DELETE = 0x2E;

class KeyboardLayouts
{
public:
    // What a key types: its text, and whether it is a dead key (the accent
    // waits for the next key).
    struct Chars
    {
        QString text;
        bool dead = false;
    };

    // ISO 639 codes of the built-in tables.
    static QStringList Available();

    // The installed layouts, in order: KELMORA_KEYBOARD_LAYOUTS (ISO codes,
    // comma-separated) when set, else the system language's table (when
    // there is one) and English. Unknown codes are skipped; English stands
    // in when nothing is left.
    static QStringList Installed();
    static void SetInstalled(const QStringList& isoCodes);
    static int InstalledCount();

    // The current layout (an index into Installed()) and its ISO 639 code in
    // capitals ("EN").
    static int Current();
    static QString CurrentIsoName();
    static void ActivateNext();
    static void ActivatePrevious();

    // Characters of a virtual-key code in a layout with Shift up or down
    // (empty when the key types nothing).
    static Chars ToUnicode(const QString& isoCode, UINT vk, bool shift);
    static Chars ToUnicode(UINT vk, bool shift) { return ToUnicode(Installed().value(Current()), vk, shift); }

    // The virtual-key code whose key types that character in the current
    // layout (with or without Shift), else 0.
    static UINT VirtualKeyOf(QChar c);
};

// Composes the text of typed keys as the system does with dead keys: a dead
// key types nothing and combines with the next character (an accent and a
// letter give the accented letter when there is one, else both; a space
// gives the accent alone).
class DeadKeyComposer
{
public:
    QString Type(const KeyboardLayouts::Chars& chars);
    bool Pending() const { return !m_pending.isEmpty(); }
    void Reset() { m_pending.clear(); }

private:
    QString m_pending;
};

// The program's stand-in for synthetic keyboard input: a key-down or key-up
// of a virtual-key code, delivered (queued, as the system input queue does)
// to the focused widget, or to `fallback` when no widget has the focus.
// Shift sent down stays down for the following keys until it is sent up.
void SendKeyInput(UINT vk, bool keyUp, QWidget* fallback = nullptr);
// Whether a synthetic Shift is down.
bool SyntheticShiftDown();

// The virtual-key code of a key event: the code a synthetic event carries,
// or the code the key of a real event has in the current layout (0 when it
// has none).
UINT VirtualKeyOfEvent(const QKeyEvent& e);

} // namespace ui
