#include "ProgramUnderTest.h"

#include "support/TestSupport.h"

#include "ui/CDLG_EncName.h"
#include "ui/CSmallButton.h"
#include "ui/CVKBTarget.h"
#include "ui/CVirtualKB.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace programtest {

VirtualScreen::VirtualScreen(QSize size, testsupport::WindowManager manager)
    : m_server(size, manager)
{
    if (m_server.ok())
        m_x = xtest::open(m_server.name());
    if (m_x && manager != testsupport::WindowManager::None) {
        // The screen is the manager's once it says so on the root window;
        // a window the program shows before would be left unmanaged.
        const bool managed = testsupport::waitFor([&] {
            return xtest::windowManagerRunning(m_x) || !m_server.managerRunning();
        }, 30s) && xtest::windowManagerRunning(m_x);
        if (!managed) {
            std::fprintf(stderr, "test: the window manager did not take the screen\n");
            xtest::close(m_x);
            m_x = nullptr;
        }
    }
}

VirtualScreen::~VirtualScreen()
{
    xtest::close(m_x);
}

namespace {

// Mesa's software GL driver keeps a table of its own for the whole
// process, reachable only from its own globals, and never frees it; the
// display's close unloads the driver (dlclose), so LeakSanitizer at exit
// finds that table referenced from nowhere, allocated in a module it can
// no longer name. A plain QOpenGLWidget shown and closed shows the same 240
// bytes. The ASan build keeps the driver loaded in the program it tests,
// so the table stays reachable and the check still sees every leak of ours.
void KeepGlDriverLoaded(QProcessEnvironment& env)
{
#ifdef KELMORA_TEST_GL_DRIVER
    QStringList preload{QStringLiteral(KELMORA_TEST_ASAN_RUNTIME), QStringLiteral(KELMORA_TEST_GL_DRIVER),
                        env.value(QStringLiteral("LD_PRELOAD"))};
    preload.removeAll(QString());
    env.insert(QStringLiteral("LD_PRELOAD"), preload.join(QLatin1Char(' ')));
#else
    Q_UNUSED(env);
#endif
}

// Only our own build gets the preload: a system command (setsid, a shell)
// would run under the sanitizer's runtime and report leaks of its own.
bool IsBuiltProgram(const QString& command)
{
    const QFileInfo built(BuiltProgram());
    return QFileInfo(command).canonicalFilePath() == built.canonicalFilePath();
}

} // namespace

QProcessEnvironment Program::environment(const VirtualScreen& screen, const QString& model)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), screen.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // GCC 12's sanitizer runtime takes a dynamic TLS block whose address
    // happens to fall 16 bytes into a page for one with an old glibc's
    // header, and reads its range from the two words before it. The leak
    // checker's tracer then faults scanning that range at exit, now and
    // then, and the program exits 1 with no leak found. Without the
    // __tls_get_addr interceptor the checker does not scan dynamic TLS for
    // roots; nothing the program keeps is held only there.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + qEnvironmentVariable("KELMORA_SOURCE_DIR")
                                                   + QStringLiteral("/tests/app/lsan-system.supp:print_suppressions=0"));
    if (model.isEmpty())
        env.remove(QStringLiteral("KELMORA_INSTRUMENT_MODEL"));
    else
        env.insert(QStringLiteral("KELMORA_INSTRUMENT_MODEL"), model);
    return env;
}

Program::Program(const VirtualScreen& screen, const QString& executable, const QString& model)
{
    QProcessEnvironment env = environment(screen, model);
    KeepGlDriverLoaded(env);
    m_process.setProcessEnvironment(env);
    m_process.setProgram(executable);
    m_process.start();
}

Program::Program(const VirtualScreen& screen, const QString& command, const QStringList& arguments,
                 const QProcessEnvironment& extra)
{
    QProcessEnvironment env = environment(screen, QString());
    // A library the test preloads goes after the sanitizer's runtime.
    env.insert(extra);
    if (IsBuiltProgram(command))
        KeepGlDriverLoaded(env);
    m_process.setProcessEnvironment(env);
    m_process.setProgram(command);
    m_process.setArguments(arguments);
    m_process.start();
}

Program::~Program()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Every whole-program test: each window the program showed had its right owner.
    const QString written = errors();
    EXPECT_TRUE(NoOwnerlessWindows(written)) << qPrintable(OwnerlessWindowLines(written));
}

QString Program::errors()
{
    m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_errors;
}

bool Program::finished(std::chrono::milliseconds limit)
{
    return testsupport::waitFor([&] { return !running(); }, limit);
}

bool Program::endsCleanly()
{
    if (!finished(30s))
        return false;
    return exitStatus() == QProcess::NormalExit && exitCode() == 0 && NoSanitizerReport(errors())
           && NoOwnerlessWindows(errors());
}

unsigned long WaitForFocus(xtest::Connection* x, const std::function<bool(unsigned long, const QString&)>& wanted,
                           std::chrono::milliseconds limit)
{
    unsigned long focus = 0;
    testsupport::waitFor([&] {
        focus = xtest::focusWindow(x);
        return focus != 0 && !xtest::windowRect(x, focus).isEmpty() && wanted(focus, xtest::windowTitle(x, focus));
    }, limit);
    return focus != 0 && wanted(focus, xtest::windowTitle(x, focus)) ? focus : 0;
}

unsigned long WaitForFocusAwayFrom(xtest::Connection* x, std::initializer_list<unsigned long> away,
                                   std::chrono::milliseconds limit)
{
    const std::vector<unsigned long> windows(away);
    return WaitForFocus(x, [&](unsigned long w, const QString&) {
        return std::find(windows.begin(), windows.end(), w) == windows.end();
    }, limit);
}

unsigned long WaitForFocusTitled(xtest::Connection* x, const QString& title, std::chrono::milliseconds limit)
{
    return WaitForFocus(x, [&](unsigned long, const QString& t) { return t.startsWith(title); }, limit);
}

namespace {

// Where a dropped list shows: a list drops over its box (the current entry
// on the box) or below it.
std::array<QPoint, 2> listProbes(QPoint combo)
{
    return {combo, combo + QPoint(0, 20)};
}

} // namespace

unsigned long DropList(xtest::Connection* x, QPoint combo, std::chrono::milliseconds limit)
{
    const std::array<QPoint, 2> probes = listProbes(combo);
    std::array<unsigned long, 2> under{};
    for (std::size_t i = 0; i < probes.size(); ++i)
        under[i] = xtest::windowAt(x, probes[i].x(), probes[i].y());
    xtest::clickScreen(x, combo.x(), combo.y());
    unsigned long list = 0;
    testsupport::waitFor([&] {
        for (std::size_t i = 0; i < probes.size() && !list; ++i) {
            const unsigned long w = xtest::windowAt(x, probes[i].x(), probes[i].y());
            if (w != 0 && w != under[i])
                list = w;
        }
        return list != 0;
    }, limit);
    return list;
}

bool ListGone(xtest::Connection* x, unsigned long list, QPoint combo, std::chrono::milliseconds limit)
{
    return testsupport::waitFor([&] {
        for (const QPoint& p : listProbes(combo))
            if (xtest::windowAt(x, p.x(), p.y()) == list)
                return false;
        return true;
    }, limit);
}

unsigned long WaitForPostProcessingPage(xtest::Connection* x, const QString& fileName, std::chrono::milliseconds limit)
{
    const QByteArray title = (QStringLiteral("TARVEN Kelmora - ") + fileName).toUtf8();
    unsigned long page = 0;
    testsupport::waitFor([&] {
        page = xtest::findWindow(x, title.constData());
        const QImage shot = page != 0 ? xtest::grabScreen(x) : QImage();
        if (shot.isNull() || xtest::windowAt(x, shot.width() / 2, shot.height() / 2) != page)
            page = 0;
        return page != 0;
    }, limit);
    return page;
}

QImage SettledScreen(xtest::Connection* x, const QRect& area, std::chrono::milliseconds limit)
{
    QImage last = xtest::grabScreen(x);
    auto part = [&](const QImage& shot) { return area.isEmpty() ? shot : shot.copy(area); };
    testsupport::waitFor([&] {
        const QImage now = xtest::grabScreen(x);
        const bool same = !now.isNull() && part(now) == part(last);
        last = now;
        return same;
    }, limit);
    return last;
}

QImage HeldScreen(xtest::Connection* x, const QRect& area, std::chrono::milliseconds still,
                  std::chrono::milliseconds limit)
{
    QImage last = xtest::grabScreen(x);
    auto part = [&](const QImage& shot) { return area.isEmpty() ? shot : shot.copy(area); };
    QElapsedTimer since;
    since.start();
    testsupport::waitFor([&] {
        const QImage now = xtest::grabScreen(x);
        if (now.isNull() || part(now) != part(last))
            since.restart();
        if (!now.isNull())
            last = now;
        return std::chrono::milliseconds(since.elapsed()) >= still;
    }, limit);
    return last;
}

QImage ChangedScreen(xtest::Connection* x, const QImage& before, const QRect& area, std::chrono::milliseconds limit)
{
    auto part = [&](const QImage& shot) { return area.isEmpty() ? shot : shot.copy(area); };
    if (!testsupport::waitFor([&] {
            const QImage now = xtest::grabScreen(x);
            return !now.isNull() && part(now) != part(before);
        }, limit))
        return {};
    return SettledScreen(x, area, limit);
}

bool IsNavyInk(QRgb p)
{
    return qBlue(p) > qRed(p) + 60 && qBlue(p) > qGreen(p) + 60;
}

bool HasNavyInk(const QImage& shot, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.valid(x, y) && IsNavyInk(shot.pixel(x, y)))
                return true;
    return false;
}

QRect ButtonText(QPoint centre)
{
    return QRect(centre - QPoint(28, 12), QSize(56, 24));
}

bool ButtonDrawnEnabled(const QImage& shot, QPoint centre)
{
    return HasNavyInk(shot, ButtonText(centre));
}

bool ShowsInstrumentSelected(const QImage& shot)
{
    // The page's list runs from 250 pixels above the screen's centre, its
    // first row under the header 20 pixels below that.
    const QPoint centre(shot.width() / 2, shot.height() / 2);
    for (int y = centre.y() - 230; y < centre.y() - 190; ++y) {
        const QPoint at(centre.x() - 200, y);
        const QRgb p = shot.valid(at) ? shot.pixel(at) & 0xFFFFFF : 0;
        if (qBlue(p) > 150 && qRed(p) < 120)
            return true;
    }
    return false;
}

bool KeepShot(const QImage& shot, const QString& name)
{
    QString folder = qEnvironmentVariable("KELMORA_TEST_SHOTS");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/test-shots");
    return QDir().mkpath(folder) && shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString BuiltProgram()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/kelmora");
}

QString StarterFileTool()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/tools/bscan-setup-file/bscan-setup-file");
}

::testing::AssertionResult WriteStarterFile(const QString& path, const QStringList& options)
{
    QProcess tool;
    tool.start(StarterFileTool(), options + QStringList{path});
    if (!tool.waitForFinished(30000))
        return ::testing::AssertionFailure() << qPrintable(StarterFileTool()) << " did not end";
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << qPrintable(StarterFileTool()) << " failed: "
                                             << tool.readAllStandardError().constData();
    return ::testing::AssertionSuccess();
}

bool NoPaintWarnings(const QString& errors)
{
    return !errors.contains(QStringLiteral("Recursive repaint detected"))
           && !errors.contains(QStringLiteral("Paint device returned engine == 0"));
}

QProcessEnvironment KeyLockLog()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kelmora.ui.keys.debug=true"));
    return env;
}

bool KeysFree(const QString& errors)
{
    const QString line = QStringLiteral("kelmora.ui.keys: ");
    const qsizetype last = errors.lastIndexOf(line);
    return last < 0 || QStringView(errors).mid(last + line.size()).startsWith(u"unlocked");
}

bool NoSanitizerReport(const QString& errors)
{
    return !errors.contains(QStringLiteral("Sanitizer")) && !errors.contains(QStringLiteral("runtime error"));
}

namespace {
constexpr QLatin1String OwnerLines[] = {QLatin1String("kelmora.ui.windows: a window without an owner:"),
                                        QLatin1String("kelmora.ui.windows: a box not over the dialog on top:")};

bool IsOwnerLine(const QString& line)
{
    return std::any_of(std::begin(OwnerLines), std::end(OwnerLines),
                       [&](QLatin1String l) { return line.contains(l); });
}
}

bool NoOwnerlessWindows(const QString& errors)
{
    return !IsOwnerLine(errors);
}

QString OwnerlessWindowLines(const QString& errors)
{
    QStringList lines;
    for (const QString& line : errors.split(u'\n'))
        if (IsOwnerLine(line))
            lines.append(line);
    return lines.join(u'\n');
}

NameDialogTouch::NameDialogTouch(const QRect& dialog) : m_origin(dialog.topLeft())
{
    // The dialog's own layout, made here as the program makes it: its
    // window on the screen shows it at the same places.
    CDLG_EncName probe;
    probe.OnInitDialog();
    auto centre = [&](QWidget* w) { return m_origin + w->mapTo(&probe, w->rect().center()); };
    for (UINT vk : CVirtualKB::KeyCodes()) {
        const bool letter = vk >= 'A' && vk <= 'Z', digit = vk >= '0' && vk <= '9';
        if (letter || digit)
            m_keys.emplace_back(QChar(letter ? int(vk) - 'A' + 'a' : int(vk)), centre(probe.Keyboard()->Key(vk)));
    }
    QWidget* edit = probe.Edit();
    m_edit = QRect(m_origin + edit->mapTo(&probe, QPoint(0, 0)), edit->size()).adjusted(2, 2, -2, -2);
    m_save = centre(probe.SaveButton());
}

void NameDialogTouch::Type(xtest::Connection* x, const QString& text) const
{
    for (QChar c : text)
        for (const auto& [ch, at] : m_keys)
            if (ch == c)
                xtest::clickScreen(x, at.x(), at.y());
}

int FileListLeft(const QImage& shot, int y)
{
    constexpr QRgb Page = 0xE4F0FF;
    if (shot.isNull() || y < 0 || y >= shot.height())
        return -1;
    int x = 0;
    auto page = [&](int px) { return (shot.pixel(px, y) & 0xFFFFFF) == Page; };
    while (x < shot.width() && page(x))   // the page's margin
        ++x;
    while (x < shot.width() && !page(x))  // the tree
        ++x;
    while (x < shot.width() && page(x))   // the gap with the splitter
        ++x;
    return x < shot.width() ? x : -1;
}

} // namespace programtest
