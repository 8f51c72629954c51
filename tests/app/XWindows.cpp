#include "XWindows.h"

#include <QByteArray>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace xtest {

struct Connection
{
    Display* display;
};

Connection* open(const QString& display)
{
    Display* d = XOpenDisplay(display.toLatin1().constData());
    return d ? new Connection{d} : nullptr;
}

void close(Connection* c)
{
    if (!c)
        return;
    XCloseDisplay(c->display);
    delete c;
}

unsigned long findWindow(Connection* c, const char* title, QSize* size)
{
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
        char* name = nullptr;
        if (XFetchName(c->display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) {
                found = children[i];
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

} // namespace xtest
