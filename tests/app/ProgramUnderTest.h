#pragma once

// The whole program under test: an Xvfb of its own and the program started
// on it with leak checking on.

#include "XWindows.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace programtest {

// An Xvfb of the given size of the test's own, with a connection for
// looking at it and sending input; with a window manager (openbox) that
// manages it once ok() (where the stacking of the program's windows
// matters, as on a user's desktop).
class VirtualScreen
{
public:
    explicit VirtualScreen(QSize size,
                           testsupport::WindowManager manager = testsupport::WindowManager::None);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    bool ok() const { return m_x != nullptr; }
    const QString& name() const { return m_server.name(); }
    xtest::Connection* x() const { return m_x; }

private:
    testsupport::PrivateXServer m_server;
    xtest::Connection* m_x = nullptr;
};

// The built program (or a copy of it) on a virtual screen. An empty model
// runs it as on a PC.
class Program
{
public:
    Program(const VirtualScreen& screen, const QString& executable, const QString& model = QString());
    // Another command that starts the program (a script, say), with these
    // arguments and the environment the program gets, plus `extra`.
    Program(const VirtualScreen& screen, const QString& command, const QStringList& arguments,
            const QProcessEnvironment& extra);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Everything the program wrote to stderr so far.
    QString errors();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    bool finished(std::chrono::milliseconds limit);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Ends within 30 s with exit code 0, no sanitizer report and no window
    // shown without an owner or box shown under the dialog on top. Whatever
    // way a test ends, the program must have shown no such window.
    bool endsCleanly();

private:
    static QProcessEnvironment environment(const VirtualScreen& screen, const QString& model);

    QProcess m_process;
    QString m_errors;
};

// The window that has the keyboard focus once it is one that `wanted`
// takes (given the window and its title), as a dialog that is to get keys;
// 0 when none came within the limit.
unsigned long WaitForFocus(xtest::Connection* x, const std::function<bool(unsigned long, const QString&)>& wanted,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));
// ... a window other than `away` (a dialog over it, or after it).
unsigned long WaitForFocusAwayFrom(xtest::Connection* x, std::initializer_list<unsigned long> away,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20));
// ... a window whose title starts with `title`.
unsigned long WaitForFocusTitled(xtest::Connection* x, const QString& title,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));

// A drop-down list (a combo box's) touched open at `combo`: its window once
// it lies over that point or just below it, where the window there before
// showed; 0 when none dropped within the limit.
unsigned long DropList(xtest::Connection* x, QPoint combo, std::chrono::milliseconds limit = std::chrono::seconds(20));
// ... and gone again from the screen: true once it no longer shows there.
bool ListGone(xtest::Connection* x, unsigned long list, QPoint combo,
              std::chrono::milliseconds limit = std::chrono::seconds(20));

// The post-processing page of a file on a PC, a window of its own titled
// "TARVEN Kelmora - <file name>", once it lies over the screen's middle
// (above the file page or dialog it came from); 0 when it did not come
// within the limit. Found by its title: a dialog's grey cover has the
// screen's size as well.
unsigned long WaitForPostProcessingPage(xtest::Connection* x, const QString& fileName,
                                        std::chrono::milliseconds limit = std::chrono::seconds(30));

// The screen once the program has finished drawing: two grabs in a row
// that show the same picture in `area` (all of the screen when empty); the
// last grab when it never settled within the limit.
QImage SettledScreen(xtest::Connection* x, const QRect& area = QRect(),
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// The screen once `area` has shown one picture for `still` on end: a
// picture that a late redraw replaces (a stale colouring drawn after the
// right one) does not pass for the last. The last grab when it never held
// that long within the limit.
QImage HeldScreen(xtest::Connection* x, const QRect& area, std::chrono::milliseconds still,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

// The screen once it shows something else than `before` (a page or menu
// that follows a key or a touch), drawn to the end; null when it never
// changed within the limit. With an `area`, only there: for instance the
// place of a window that has left, where the X server shows the window's
// last pixels until the page under it has drawn itself again.
QImage ChangedScreen(xtest::Connection* x, const QImage& before, const QRect& area = QRect(),
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// Text ink of the touch buttons and pages: navy, anti-aliased (a disabled
// button writes its text in grey).
bool IsNavyInk(QRgb p);
// Some navy ink inside a rectangle of the screen.
bool HasNavyInk(const QImage& shot, const QRect& area);
// Where a touch button centred at that point writes its text.
QRect ButtonText(QPoint centre);
// A touch button centred at that point drawn enabled: its text in navy.
bool ButtonDrawnEnabled(const QImage& shot, QPoint centre);

// The connect page (centred on the screen) lists an instrument with its row
// selected: the selection's blue in the list's first row.
bool ShowsInstrumentSelected(const QImage& shot);

// Keeps a screenshot as `name`.png for looking at afterwards (a page as it
// was laid out, a failure): in the folder KELMORA_TEST_SHOTS names, or else
// in test-shots of the build tree (the test's HOME goes when it ends).
// False when it could not be written.
bool KeepShot(const QImage& shot, const QString& name);

// The file page's list on the screen: its left edge, found at the height y
// as the end of the page-coloured gap between the folder tree and the list
// (the tree is as wide as its names need); -1 when there is none.
int FileListLeft(const QImage& shot, int y);

// A row of the file page's list on an 800 x 600 screen, touched in its date
// column: the list selects whole rows, and its left edge moves with the
// folder tree beside it, which is as wide as its names need.
inline QPoint FileListRowAt800(int row)
{
    return QPoint(700, 38 + row * 13 + 6);
}

// The path of the built program.
QString BuiltProgram();
bool NoSanitizerReport(const QString& errors);
// The program reported no window it showed without an owner (a top-level
// window other than the main dialog: one that ending a page cannot find)
// and no message box whose owner was not the modal dialog on top (one a
// window manager may stack under that dialog).
bool NoOwnerlessWindows(const QString& errors);
// Those reports, one a line.
QString OwnerlessWindowLines(const QString& errors);
// Qt's warnings of a repaint asked for from inside a paint and of painting
// on a device that cannot be painted (a null picture, a widget outside its
// paint event): none in what the program wrote.
bool NoPaintWarnings(const QString& errors);

// The environment that has the program log each lock and release of its
// front-panel keys (a file dialog locks them until a short while after it
// has gone), for a Program started with it.
QProcessEnvironment KeyLockLog();
// What the program wrote under KeyLockLog leaves its keys free: nothing
// locked them, or the last lock has been released.
bool KeysFree(const QString& errors);

// The tool of the build tree that writes the starter setup file.
QString StarterFileTool();
// The starter setup file written at `path` by its tool with these options
// ("--force", "--units inch"); a failure tells what the tool said.
::testing::AssertionResult WriteStarterFile(const QString& path, const QStringList& options = {});

// The text-entry dialog (encoder name, custom prefix) on the screen, its
// window at `dialog`, worked by touch as on a screen without keys: the
// centres of its own on-screen keys and of its SAVE, laid out as the
// dialog lays them out.
class NameDialogTouch
{
public:
    explicit NameDialogTouch(const QRect& dialog);
    // Touches the keys of the text: small letters, digits.
    void Type(xtest::Connection* x, const QString& text) const;
    QPoint Save() const { return m_save; }
    // The edit's inside, where the typed text shows.
    QRect Edit() const { return m_edit; }

private:
    QPoint m_origin;
    QRect m_edit;
    QPoint m_save;
    std::vector<std::pair<QChar, QPoint>> m_keys;
};

} // namespace programtest
