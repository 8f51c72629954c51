#pragma once

// A little Xlib for the whole-program tests, kept apart because Xlib's
// macros clash with everything else.

#include <QSize>
#include <QString>

namespace xtest {

struct Connection;

Connection* open(const QString& display);
void close(Connection* c);
// A viewable top-level window with that title (0 when none) and its size.
unsigned long findWindow(Connection* c, const char* title, QSize* size = nullptr);
// What a window manager's close button does: WM_DELETE_WINDOW.
void requestClose(Connection* c, unsigned long window);

} // namespace xtest
