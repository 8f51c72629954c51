/*
 * Finds, inspects and drives the windows of an X display. A caller gets a Connection from open,
 * passes it to the other functions and gives it back to close. Under a window manager the root's
 * children are frames, so the lookups go through clientOf to reach the program's own window; one
 * that is gone or hidden comes back as 0 or an empty rectangle. Input takes two ways: XTEST, where
 * the server delivers it as from real devices, and XSendEvent, straight to a chosen window. Sent
 * button and motion events take their times from one clock shared by the whole process.
 */
#include "XWindows.h"

#include <QByteArray>
#include <QHash>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>

namespace xtest {

// Owns the display from open to close. The key state lives here because the pause before a
// repeated key depends on what this connection typed before.
struct Connection
{
    Display* display;
    KeyCode lastKey = 0;   // the key this connection let go of last
};

// Returns null when the display cannot be opened. The error handler is set for the whole process
// and stays after close, so a failed request shows up in a call's result and not as an abort.
Connection* open(const QString& display)
{
    // A window may go between finding it and asking about it: that is no
    // reason to end the test process (Xlib's default handler would).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* d = XOpenDisplay(display.toLatin1().constData());
    return d ? new Connection{d} : nullptr;
}

// Takes null, so the result of a failed open can be passed on unchecked. Afterwards the pointer is
// dangling.
void close(Connection* c)
{
    if (!c)
        return;
    XCloseDisplay(c->display);
    delete c;
}

namespace {

bool hasWmState(Display* d, Window w)
{
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A length of 0 asks for the property's type without its content; a type of None means the
    // window has no such property. Xlib may still hand out a small buffer, hence the XFree below.
    const bool has = XGetWindowProperty(d, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                                        &data) == Success
                     && type != None;
    if (data)
        XFree(data);
    return has;
}

// The program's window in a top-level window: under a window manager the
// manager's frame holds it (somewhere below, marked by WM_STATE); without
// one the top-level window is the program's own.
Window clientOf(Display* d, Window top)
{
    // Ends the descent: the search goes depth first and stops at the first marked window.
    if (hasWmState(d, top))
        return top;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(d, top, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            const Window inner = clientOf(d, children[i]);
            // clientOf gives back its argument both when that window is marked and when nothing
            // below it is. A different window is therefore a find, while the same one has to be
            // checked again.
            if (inner != children[i] || hasWmState(d, inner))
                found = inner;
        }
    }
    if (children)
        XFree(children);
    return found ? found : top;
}

} // namespace

// Both halves are needed: a manager that ended may leave its property on the root, but the window
// named there is gone, so asking it yields 0 and the comparison fails.
bool windowManagerRunning(Connection* c)
{
    // EWMH: the manager's check window names itself on the root window and
    // on itself.
    Display* d = c->display;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    auto windowProperty = [&](Window w) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        Window value = 0;
        // Xlib returns items of format 32 as an array of longs, even where a long has 64 bits, so
        // the value is read as unsigned long and not as a 32-bit integer.
        if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success
            && type == XA_WINDOW && format == 32 && items == 1 && data)
            value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return value;
    };
    const Window w = windowProperty(DefaultRootWindow(d));
    return w != 0 && windowProperty(w) == w;
}

// Compares the whole title, so "A" does not find "A - B". Of several matches the lowest in the
// stacking order wins, as XQueryTree lists children bottom to top. `size` is written on a match
// alone.
unsigned long findWindow(Connection* c, const char* title, QSize* size)
{
    const bool managed = windowManagerRunning(c);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(c->display, DefaultRootWindow(c->display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(c->display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const Window client = managed ? clientOf(c->display, children[i]) : children[i];
        // Reads the attributes again for the window inside the frame: it can be unmapped while its
        // frame is not, and `size` must be the client's and not the frame's.
        if (client != children[i]
            && (!XGetWindowAttributes(c->display, client, &attributes) || attributes.map_state != IsViewable))
            continue;
        char* name = nullptr;
        if (XFetchName(c->display, client, &name) && name) {
            if (std::strcmp(name, title) == 0) {
                found = client;
                if (size)
                    *size = QSize(attributes.width, attributes.height);
            }
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Asks the program to close the window, as a manager's close button does, and returns without
// waiting. The program decides what follows, so a caller has to watch for the window to go.
void requestClose(Connection* c, unsigned long window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(c->display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(c->display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(c->display, window, False, NoEventMask, &e);
    XFlush(c->display);
}

// Copies the root window with the visible windows over it. Gives a null image when the server
// refuses the grab.
QImage grabScreen(Connection* c)
{
    Display* d = c->display;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, root, &attributes))
        return {};
    XImage* x = XGetImage(d, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!x)
        return {};
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int xx = 0; xx < attributes.width; ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            // Takes the low 24 bits as red, green and blue and sets the alpha byte: a pixel of
            // 0x123456 becomes 0xFF123456.
            image.setPixel(xx, y, 0xFF000000u | static_cast<unsigned>(p & 0xFFFFFF));
        }
    }
    XDestroyImage(x);
    return image;
}

namespace {

// Distinct times, so that a release is never taken for an auto-repeat.
Time g_time = 1000;

// Steps before returning, so the first event is stamped 1010 and the next 1020.
Time nextTime()
{
    return g_time += 10;
}

} // namespace

// Moves the clock of the sent events without sleeping. After a stamp of 1020, passing 500 makes
// the next one 1530, which lets a test set two clicks apart. Keys and XTEST input do not use this
// clock.
void passTime(Connection*, unsigned long ms)
{
    g_time += ms;
}

namespace {

// Declared ahead because click, clickScreen and dragScreen come before the definitions.
void sendClickTo(Display* d, Window window, int x, int y, int rootX, int rootY);
// One press or release of the first button at (x, y) in the window.
void sendButtonTo(Display* d, Window window, int type, int x, int y, int rootX, int rootY);

} // namespace

// Takes coordinates within the window and passes the same pair as root coordinates; clickScreen
// works out both from a screen point.
void click(Connection* c, unsigned long window, int x, int y)
{
    sendClickTo(c->display, window, x, y, x, y);
}

// Goes from the top of the stacking order down and stops at the first viewable window that holds
// the point. The test is on the frame's rectangle, so a point on a title bar gives the client in
// that frame.
unsigned long windowAt(Connection* c, int x, int y, QString* title)
{
    const bool managed = windowManagerRunning(c);
    Display* d = c->display;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return 0;
    // Children come bottom to top.
    for (unsigned int i = count; i-- > 0 && !found;) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
            continue;
        // The right and bottom edges are outside: a window at 0 with a width of 800 holds x from 0
        // to 799.
        if (x >= a.x && y >= a.y && x < a.x + a.width && y < a.y + a.height)
            found = managed ? clientOf(d, children[i]) : children[i];
    }
    if (children)
        XFree(children);
    if (title)
        *title = windowTitle(c, found);
    return found;
}

// Empty for 0 and for a window that is gone or not viewable, so an empty result can serve as the
// sign that a window has closed.
QRect windowRect(Connection* c, unsigned long window)
{
    XWindowAttributes a;
    if (!window || !XGetWindowAttributes(c->display, window, &a) || a.map_state != IsViewable)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes' position is relative to the parent, which under a manager is a frame. A
    // client at (1, 20) in a frame at (100, 50) has to come out as (101, 70).
    XTranslateCoordinates(c->display, window, DefaultRootWindow(c->display), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

// Goes one level deep, bottom to top, with rectangles in screen coordinates. InputOnly windows are
// left out, as they draw nothing.
std::vector<ChildWindow> viewableChildren(Connection* c, unsigned long window)
{
    std::vector<ChildWindow> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!window || !XQueryTree(c->display, window, &root, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(c->display, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput)
            continue;
        // Asks the server again, so a child that went since the check above comes out empty and is
        // dropped.
        const QRect r = windowRect(c, children[i]);
        if (!r.isEmpty())
            out.push_back({children[i], r});
    }
    if (children)
        XFree(children);
    return out;
}

// The sync waits until the server has handled the request. A window manager may take the request
// over, so the window can still move later, or not at all.
void moveWindow(Connection* c, unsigned long window, int x, int y)
{
    XMoveWindow(c->display, window, x, y);
    XSync(c->display, False);
}

unsigned long focusWindow(Connection* c)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(c->display, &focus, &revert);
    // PointerRoot and the root mean that no particular window has the keys; both become 0, as does
    // a focus of None.
    return focus == PointerRoot || focus == DefaultRootWindow(c->display) ? 0 : focus;
}

QString windowTitle(Connection* c, unsigned long window)
{
    char* name = nullptr;
    const QString title =
        window && XFetchName(c->display, window, &name) && name ? QString::fromLocal8Bit(name) : QString();
    if (name)
        XFree(name);
    return title;
}

// The owner named by the window's WM_TRANSIENT_FOR hint. The root as owner names no particular
// window, so it counts as none.
unsigned long transientFor(Connection* c, unsigned long window)
{
    Window owner = 0;
    if (!window || !XGetTransientForHint(c->display, window, &owner))
        return 0;
    return owner == DefaultRootWindow(c->display) ? 0 : owner;
}

namespace {

// No hand presses a key again within a few milliseconds of letting it go:
// X (and Qt after it) reads such a release and press as the key held down
// and repeating. The same key again comes a little later in the server's
// time, as it would from a hand; any other key at once.
constexpr unsigned long SameKeyAgainMs = 30;

// Presses `code`, a little later when it is the key let go of last.
void pressKeyCode(Connection* c, KeyCode code)
{
    // Typing "aab" presses the second a 30 ms after the first was let go, and the b at once. The
    // server does the waiting; this call does not block.
    const unsigned long delayMs = code == c->lastKey ? SameKeyAgainMs : 0;
    XTestFakeKeyEvent(c->display, code, True, delayMs);
}

void fakeKeyCode(Connection* c, KeyCode code)
{
    pressKeyCode(c, code);
    XTestFakeKeyEvent(c->display, code, False, 0);
    c->lastKey = code;
}

} // namespace

// The server delivers the key to whatever window has the focus, so the wanted window must have it
// first. `keysym` is an X name such as "F12" or "Return".
void fakeKey(Connection* c, const char* keysym)
{
    fakeKeyCode(c, XKeysymToKeycode(c->display, XStringToKeysym(keysym)));
    XFlush(c->display);
}

void fakeChord(Connection* c, const char* modifier, const char* keysym)
{
    Display* d = c->display;
    const KeyCode held = XKeysymToKeycode(d, XStringToKeysym(modifier));
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
    XTestFakeKeyEvent(d, held, True, 0);
    pressKeyCode(c, code);
    XTestFakeKeyEvent(d, held, False, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    // The modifier goes up before the key, so the key is the one let go of last and the one the
    // next press is compared with.
    c->lastKey = code;
    XFlush(d);
}

// Reaches the given window whatever has the focus, with no modifiers held. It bypasses the
// server's keyboard, so lastKey stays as it is.
void sendKey(Connection* c, unsigned long window, const char* keysym)
{
    Display* d = c->display;
    XEvent e{};
    for (int type : {KeyPress, KeyRelease}) {
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = window;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(keysym));
        XSendEvent(d, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(d);
}

// Waits until the server has handled what was sent so far; the program under test may not have
// reacted yet. False keeps the events already queued.
void sync(Connection* c)
{
    XSync(c->display, False);
}

void movePointer(Connection* c, int x, int y)
{
    // Screen -1 is the one the pointer is on. The last argument is a delay in milliseconds, and
    // CurrentTime is 0, so the move comes at once.
    XTestFakeMotionEvent(c->display, -1, x, y, CurrentTime);
    XFlush(c->display);
}

// Clicks the topmost window at a screen point, or does nothing when there is none. The events go
// straight to that window, so the pointer itself stays where it was.
void clickScreen(Connection* c, int x, int y)
{
    Display* d = c->display;
    const Window target = windowAt(c, x, y);
    if (!target)
        return;
    int wx = 0, wy = 0;
    Window child = 0;
    XTranslateCoordinates(d, DefaultRootWindow(d), target, x, y, &wx, &wy, &child);
    sendClickTo(d, target, wx, wy, x, y);
}

void wheelScreen(Connection* c, int x, int y, int notches)
{
    Display* d = c->display;
    // Through the X server's own input, as a mouse turns it: the pointer
    // there, then a press and release of button 4 (up) or 5 (down) a notch.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    // 3 notches give three clicks of button 4, -2 give two of button 5, and 0 just moves the
    // pointer.
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
    }
    XFlush(d);
}

void fakeText(Connection* c, const QString& text)
{
    // Letters and digits are their own keysym names; these characters need the name spelled out.
    // Other punctuation has no entry, so add it here before using it in a text.
    static const QHash<QChar, const char*> named = {
        {u' ', "space"}, {u'.', "period"}, {u'-', "minus"}, {u'_', "underscore"}, {u'/', "slash"}};
    Display* d = c->display;
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (const QChar ch : text) {
        const QByteArray symbol =
            named.contains(ch) ? QByteArray(named.value(ch)) : QString(ch.toLower()).toLatin1();
        // The underscore is taken to share its key with the minus, as on a US layout. A capital is
        // typed as its small letter with Shift: "B" is Shift down, b, Shift up.
        const bool shifted = ch.isUpper() || ch == u'_';
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(symbol.constData()));
        if (shifted)
            XTestFakeKeyEvent(d, shift, True, CurrentTime);
        fakeKeyCode(c, code);
        if (shifted)
            XTestFakeKeyEvent(d, shift, False, CurrentTime);
    }
    XFlush(d);
}

// The window under the starting point gets all the events, even when the path leaves it, as a held
// button keeps the pointer with the window it was pressed in.
void dragScreen(Connection* c, QPoint from, QPoint to)
{
    Display* d = c->display;
    const Window target = windowAt(c, from.x(), from.y());
    if (!target)
        return;
    auto local = [&](QPoint p) {
        int wx = 0, wy = 0;
        Window child = 0;
        XTranslateCoordinates(d, DefaultRootWindow(d), target, p.x(), p.y(), &wx, &wy, &child);
        return QPoint(wx, wy);
    };
    auto button = [&](int type, QPoint p) {
        const QPoint w = local(p);
        sendButtonTo(d, target, type, w.x(), w.y(), p.x(), p.y());
        XFlush(d);
    };
    button(ButtonPress, from);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        // From (0, 0) to (100, 50) the third step is (30, 15). The tenth is exactly `to`, so the
        // release comes where the motion ended.
        const QPoint p = from + (to - from) * i / steps;
        const QPoint w = local(p);
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = target;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.time = nextTime();
        e.xmotion.x = w.x();
        e.xmotion.y = w.y();
        e.xmotion.x_root = p.x();
        e.xmotion.y_root = p.y();
        // Says that the button is held; without it the motion would read as hovering and not as a
        // drag.
        e.xmotion.state = Button1Mask;
        e.xmotion.same_screen = True;
        XSendEvent(d, target, True, PointerMotionMask | ButtonMotionMask | Button1MotionMask, &e);
        XFlush(d);
    }
    button(ButtonRelease, to);
}

void movePointer(Connection* c, QPoint to)
{
    Display* d = c->display;
    // With no source window and the root as destination, the coordinates are absolute screen
    // positions.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, to.x(), to.y());
    XFlush(d);
}

namespace {

void sendButtonTo(Display* d, Window window, int type, int x, int y, int rootX, int rootY)
{
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = window;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.subwindow = None;
    e.xbutton.time = nextTime();
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.x_root = rootX;
    e.xbutton.y_root = rootY;
    // X reports the buttons as they were just before the event: none at the press, the first
    // button at the release.
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    XSendEvent(d, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
}

// The press and release are 10 ms apart on the sent clock, and the next click's press follows 10
// ms later. Two clicks in a row can thus read as a double click unless passTime comes between
// them.
void sendClickTo(Display* d, Window window, int x, int y, int rootX, int rootY)
{
    for (int type : {ButtonPress, ButtonRelease})
        sendButtonTo(d, window, type, x, y, rootX, rootY);
    XFlush(d);
}

} // namespace

} // namespace xtest
