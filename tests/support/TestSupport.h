#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <qnamespace.h>

#include <chrono>
#include <functional>

namespace testsupport {

// The private folder that stands in for HOME and the XDG folders for the
// whole test process (created by the shared test main).
QString homeDir();

// Waits, running the Qt event loop, until pred() is true or the time runs
// out; the limit is doubled when CI=true. Returns pred()'s last value.
bool waitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Runs the event loop for a while (for "nothing else arrives" checks).
void pump(std::chrono::milliseconds duration);

// Runs `drive` on the first visible modal dialog of type T once a command
// has opened it (polled from the event loop, so `drive` runs inside the
// dialog's own loop, as an operator's answer would).
template <class T, class F>
void whenModalOpen(F drive)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        auto* d = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        drive(*d);
    });
    poll->start();
}

// Picks `path` in an open dialog as an operator does by typing: the
// dialog goes to the file's folder, its name field gets the file's name
// (whatever holds the focus), and Open is pressed. (selectFile() leaves a
// name field that has the focus as it was, so it picks nothing once the
// dialog has been activated.)
void chooseInFileDialog(QFileDialog& dialog, const QString& path);

// Presses and releases a key on a widget as a keyboard would: only once the
// widget holds the focus, as a key reaches nothing else. A window's
// activation may take a moment on a loaded X server, and a key sent before
// is lost. False when the focus never came (nothing pressed).
bool pressWhenFocused(QWidget* widget, Qt::Key key);

// A full disk without root: while alive, no file of this process may grow
// past `bytes` (writes beyond fail with EFBIG; SIGXFSZ is ignored).
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(long long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    unsigned long long m_oldSoft = 0;
    unsigned long long m_oldHard = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// Moves the test process into a network namespace of its own whose only
// interface is a loopback that is up, so that the program and the simulated
// instrument can use the instrument's fixed ports (discovery 11026-11035 and
// 11027, TCP 9386) without meeting another test or another program on this
// machine. Works only while the process has a single thread: the test main
// calls it first thing for a suite that defines
// kelmora_test_own_network() returning true. False (and the process stays
// where it was) when the system allows no user namespaces.
bool IsolateNetwork();
// Whether IsolateNetwork() succeeded.
bool HasOwnNetwork();

// Loads the English texts of resources/lang/en as the program's language.
bool LoadEnglish();

// A document converted by LibreOffice, as an office suite opens it:
// headless, with a profile of its own in `profile`, into `format` ("pdf",
// "csv") in outDir. The event loop runs meanwhile (a program under test
// goes on). The converted file's path, or empty with what LibreOffice said
// (or that it did not finish) in *said. Its first start with a new profile
// is slow on a busy machine: it has minutes.
QString ConvertWithLibreOffice(const QString& document, const QString& format, const QString& outDir,
                               const QString& profile, QString* said);

} // namespace testsupport
