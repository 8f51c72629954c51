#pragma once

#include "platform/TypeAheadQueue.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class QWindow;

namespace platform {

// Keys typed ahead, on X11. The operator presses the next key before the
// next dialog is up (or while the last one goes): X hands that key to the
// window that had the keyboard, and Qt drops it there when that window is
// now blocked under the new modal dialog or hidden. Windows sends such a key
// to whatever has the keyboard when the key is read; so does this filter:
// it keeps such keys back and sends them, in the order typed, to the window
// that takes the keyboard next (its focus-in), ahead of any key typed later.
// Keys that reach a window able to take them pass untouched.
class TypeAheadFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit TypeAheadFilter(QObject* parent = nullptr);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Windows were shown or hidden: the keys kept back may have a taker now.
    void WindowsChanged();

    // Whether a key reaching this window now is taken: the window is shown
    // and no modal window blocks it.
    static bool TakesKeys(const QWindow* window);

private:
    bool onKey(void* event);
    void onFocusIn(std::uint32_t window);
    void release();
    void askForTaker();

    TypeAheadQueue m_queue;
    std::uint32_t m_focus = 0;   // the window of the last focus-in
    bool m_releaseQueued = false;
    bool m_takerAsked = false;
};

} // namespace platform
