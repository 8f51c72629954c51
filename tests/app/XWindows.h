#pragma once

// A little Xlib for the whole-program tests, kept apart because Xlib's
// macros clash with everything else.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace xtest {

struct Connection;

Connection* open(const QString& display);
void close(Connection* c);
// A viewable top-level window with that title (0 when none) and its size.
// Under a window manager, the program's window inside the manager's frame
// (here and wherever a top-level window is named).
unsigned long findWindow(Connection* c, const char* title, QSize* size = nullptr);
// A window manager (EWMH) manages the screen.
bool windowManagerRunning(Connection* c);
// What a window manager's close button does: WM_DELETE_WINDOW.
void requestClose(Connection* c, unsigned long window);
// The whole screen as an image.
QImage grabScreen(Connection* c);
// A left click at (x, y) of the window.
void click(Connection* c, unsigned long window, int x, int y);

// What the user's hands do: a left click at a point of the screen on the
// top-most window there (a modal dialog over the main window, say).
void clickScreen(Connection* c, int x, int y);
// Keys are real input, through the XTEST extension: the X server hands a
// key, pressed and released, to the window that has the keyboard focus as
// it does a key of the panel (to no window when none has it). Named by key
// symbol ("F4", "Escape").
void fakeKey(Connection* c, const char* keysym);
// A key typed with a modifier as quick hands do: the modifier down, the
// key down, the modifier let go before the key, all at once.
void fakeChord(Connection* c, const char* modifier, const char* keysym);
// A key pressed and released sent to one window as another program sends
// it (XSendEvent), wherever the keyboard focus is.
void sendKey(Connection* c, unsigned long window, const char* keysym);
// Waits until the X server has handled all that this connection sent: the
// keys typed so far have gone to whatever had the keyboard then, and the
// program has read none of them yet unless its event loop ran.
void sync(Connection* c);
// The pointer really moved there, through XTEST.
void movePointer(Connection* c, int x, int y);
// Letters (capitals with Shift), digits, " ", ".", "-", "_" and "/" typed
// all at once: the X server hands each key to whatever has the keyboard
// when it comes to it.
void fakeText(Connection* c, const QString& text);
// The left button pressed at one point of the screen, the pointer moved to
// another in steps and the button released there, all on the top-most
// window at the first point.
void dragScreen(Connection* c, QPoint from, QPoint to);
// The pointer moved to a point of the screen, as a hand moves the mouse:
// the windows under it see it arrive there.
void movePointer(Connection* c, QPoint to);
// The mouse wheel turned by `notches` at a point of the screen (the
// pointer moved there first): positive away from the user (up), negative
// towards.
void wheelScreen(Connection* c, int x, int y, int notches);
// The top-most viewable top-level window at a point of the screen (0 when
// none) and its title.
unsigned long windowAt(Connection* c, int x, int y, QString* title = nullptr);
// The window with the keyboard focus (0 for none or the root window).
unsigned long focusWindow(Connection* c);
// A window's title (empty when it has none or is gone).
QString windowTitle(Connection* c, unsigned long window);
// The window a window manager keeps it over: its WM_TRANSIENT_FOR (0 when
// it has none, names the root window or is gone).
unsigned long transientFor(Connection* c, unsigned long window);
// A window's rectangle on the screen (empty when it is gone).
QRect windowRect(Connection* c, unsigned long window);
// The time of the next event sent moved on by that many milliseconds, as
// a pause of the hand between two touches (a double click needs two within
// a moment, by their events' times).
void passTime(Connection* c, unsigned long ms);
// What dragging a window by its caption does, without a window manager.
void moveWindow(Connection* c, unsigned long window, int x, int y);

// The viewable child windows of a window, bottom to top, with their
// rectangles on the screen. With Qt's native windows (QT_USE_NATIVE_WINDOWS)
// every control of a page is a window of its own.
struct ChildWindow
{
    unsigned long window = 0;
    QRect rect;
};
std::vector<ChildWindow> viewableChildren(Connection* c, unsigned long window);

} // namespace xtest
