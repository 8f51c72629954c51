#pragma once

#include "platform/TypeAheadQueue.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct xcb_connection_t;

namespace platform {

// Keys typed ahead, on X11. The operator presses the next key before the
// next dialog is up (or while the last one goes): X hands that key to the
// window that had the keyboard, and Qt drops it there when that window is
// now blocked under the new modal dialog or hidden. Windows gives such a
// key to whatever has the keyboard when the key is read; so does this
// filter. It only sorts the window system's keys: one that a window takes
// now, with nothing ahead of it, goes on untouched; any other is kept, and
// the event loop hands the kept keys out one at a time, each once the one
// before has reached the program, to the window that has the keyboard then
// (sent back through the X server, so that Qt reads it as any key).
class TypeAheadFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit TypeAheadFilter(QObject* parent = nullptr);
    ~TypeAheadFilter() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Windows were shown or hidden: the keys kept back may have a taker now.
    void WindowsChanged();
    // The keyboard is on its way to this window (activated to take it back
    // after a window closed): the keys kept wait for it, not for the window
    // that has the keyboard meanwhile. Until the operator touches a window.
    void KeyboardGoesTo(QWindow* window);

    // Whether a key reaching this window now is taken: the window is shown
    // and no modal window blocks it.
    static bool TakesKeys(const QWindow* window);

    // The filter of the running application (null without one: not on X).
    static TypeAheadFilter* Instance();

    // A window is being made that the keys typed now are meant for (a page
    // that shows once its file is read): until each hold ends, keys are
    // kept rather than given to the windows there are, unless a modal
    // window (a message about the file) opens meanwhile. Esc meanwhile is
    // never kept: it calls the hold's `leave` (the making is given up), and
    // its release goes with it. The end names the window that takes the
    // keys; null, the window did not come: the keys kept for it are dropped
    // (once no other hold waits), never given to another window.
    int Hold(std::function<void()> leave = {});
    void EndHold(int hold, QWindow* taker);

    // A modal window left from inside its own event loop (exec()): the keys
    // kept go on once the event loop runs at this depth again, after the
    // code that opened the window has seen its answer (a page it opens, a
    // hold it makes). Windows reads no further key inside an ended dialog's
    // loop either.
    void KeysAfterLoopsEnd(int depth);
    // A modal window was shown.
    void ModalShown();

private:
    bool onKey(void* event);
    bool onTouch(void* event);
    // What a note to the marker window is behind: keys handed out, or the
    // keys typed before a making was given up.
    static constexpr std::uint32_t HandedOutNote = 0;
    static constexpr std::uint32_t FenceNote = 1;
    void sendMarker(xcb_connection_t* c, std::uint32_t what = HandedOutNote);
    void sendFence();
    void handOutLater();
    void handOut();
    void askForTaker();

    // The window the keys kept wait for; null when any taker will do.
    bool waitsForAnother(const QWindow* taker);
    // A hold, or a modal window's ending loop, keeps the keys from the
    // windows there are.
    bool heldBack() const;
    void waitForLoopsToEnd();

    // The holds' leaves, by hold.
    std::map<int, std::function<void()>> m_leaves;
    int m_nextHold = 0;
    // The keycodes of Esc (read from the server when a hold begins).
    std::vector<std::uint8_t> m_escape;
    bool escapeTyped(const void* event);
    // Holds keep the keys (no modal window opened since they began).
    bool holding() const;

    TypeAheadQueue m_queue;
    QPointer<QWindow> m_comingTaker;
    std::uint32_t m_marker = 0;   // a window of ours that tells when the keys handed out are in
    bool m_focusMoved = false;    // since the event loop last ran
    bool m_handOutPosted = false;
    bool m_takerAsked = false;
    bool m_leaving = false;       // Esc gave a making up; keys until the fence note are dropped
    int m_holds = 0;
    QPointer<QWindow> m_holdBase;   // the modal window when the holds began
    int m_afterLoopsEnd = -1;   // the depth kept keys wait for, if any
    bool m_loopWaitPosted = false;
};

// A hold on the keys for a window being made (see TypeAheadFilter::Hold):
// from its making until GoTo() or its end, whichever comes first.
class KeysWaitForWindow
{
public:
    // leave: Esc typed before the window came (see TypeAheadFilter::Hold).
    explicit KeysWaitForWindow(std::function<void()> leave = {});
    ~KeysWaitForWindow();
    KeysWaitForWindow(const KeysWaitForWindow&) = delete;
    KeysWaitForWindow& operator=(const KeysWaitForWindow&) = delete;

    // The window is there: the keys kept go to it once it has the keyboard.
    // Null: the window did not come; the keys go where the keyboard is.
    void GoTo(QWindow* window);

private:
    QPointer<TypeAheadFilter> m_filter;
    int m_hold = 0;
};

} // namespace platform
