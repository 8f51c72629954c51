/*
 * Records window messages and feeds synthetic mouse events to widgets, so touch controls can be
 * tested without a real pointer. A page logs a message before its normal handling runs, and
 * several pages may write into one shared log to show the order across windows. Events go out
 * through QApplication::sendEvent, so the widget has handled one by the time the helper returns.
 */
#pragma once

// Helpers of the touch-control tests: a page that records the messages it
// receives, and synthetic pointer input.

#include "platform/MessageWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace touchtest {

struct Msg
{
    HWND to;
    UINT message;
    WPARAM w;
    LPARAM l;
    bool operator==(const Msg&) const = default;
};

// One log shared by several recording windows, so that the order across
// receivers shows.
using Log = std::vector<Msg>;

class RecordingPage : public QWidget, public platform::MessageWindow
{
public:
    // Without a log the page records into its own; a log passed in is not owned and must outlive
    // the page.
    explicit RecordingPage(Log* log = nullptr, QWidget* parent = nullptr)
        : QWidget(parent), m_log(log ? log : &m_own)
    {
    }
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        // Logged before the base class handles it, so messages sent from within that handling come
        // later in the log.
        m_log->push_back({GetSafeHwnd(), message, w, l});
        return MessageWindow::WindowProc(message, w, l);
    }
    const Log& log() const { return *m_log; }
    void clear() { m_log->clear(); }
    std::size_t count(UINT message) const
    {
        std::size_t n = 0;
        // The receiver is compared too, because a shared log also holds the messages of other
        // pages.
        for (const Msg& m : *m_log)
            n += m.message == message && m.to == GetSafeHwnd();
        return n;
    }

private:
    Log m_own;
    Log* m_log;
};

inline void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // At a release the button is already up, so the held set is empty while the event still names
    // the button.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) { mouse(w, QEvent::MouseButtonPress, pos, b); }
inline void release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) { mouse(w, QEvent::MouseButtonRelease, pos, b); }
inline void move(QWidget* w, QPoint pos)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void click(QWidget* w, QPoint pos) { press(w, pos); release(w, pos); }
inline void click(QWidget* w) { click(w, w->rect().center()); }

// Drops the alpha byte, so that colours compare as 0xRRGGBB.
inline QRgb rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

} // namespace touchtest
