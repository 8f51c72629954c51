#include "AppTestSupport.h"

#include "app/CBrevantApp.h"
#include "app/CBrevantDlg.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "common/SharedImages.h"
#include "common/ShowMessage.h"
#include "platform/Folders.h"
#include "platform/RegKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// The folder comes from the environment. With the variable unset the path becomes /qBrevant.qlg,
// and unless a file is there the start-ups meant to succeed end in the language file refusal.
QString builtLanguageFile()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/qBrevant.qlg");
}

// One message box request as the program made it. The tests compare the owner too, which is null
// for the boxes raised during start-up.
struct Box
{
    QWidget* owner;
    QString text;
    QString caption;
    UINT type;
};

// Start-up with the system replaced where a test needs it: a 1024 x 768
// screen, the built language file, boxes noted instead of shown, and a main
// dialog that only looks at the process state.
struct Harness
{
    std::vector<Box> boxes;
    int mainDialogRuns = 0;
    // Runs inside InitInstance, between preparation and release, the only time a test can see the
    // prepared globals. By default it does nothing.
    std::function<void()> duringRun = [] {};

    // The lambdas capture this, so the harness must outlive the application built from them; the
    // tests declare it first for that reason. The value returned is a copy the test may change
    // freely before it constructs the application.
    CBrevantApp::Services services()
    {
        CBrevantApp::Services s;
        s.primaryScreenSize = [] { return QSize(1024, 768); };
        s.languageFile = builtLanguageFile();
        // Answers OK at once, so a refusal cannot block the test run waiting for a user.
        s.messageBox = [this](QWidget* owner, const QString& text, const QString& caption, UINT type) {
            boxes.push_back({owner, text, caption, type});
            return IDOK;
        };
        s.runMainDialog = [this] {
            ++mainDialogRuns;
            duringRun();
            return IDOK;
        };
        return s;
    }
};

class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps the settings in memory, so that no test reads values stored by an earlier one.
        platform::RegistryStore::current().resetToMemory();
        unsetenv("KELMORA_INSTRUMENT_MODEL");
        // expectReleased takes an empty family name as proof of release, so a name left by earlier
        // code must not be there at the start.
        g_style.fontFamilyUi.clear();
    }
    void TearDown() override
    {
        platform::RegistryStore::current().resetToMemory();
        unsetenv("KELMORA_INSTRUMENT_MODEL");
        // The main dialog test leaves 4100 here, which would make a later dialog open full screen.
        g_program.instrumentModel = -1;
        // expectReleased does not look at the language database, so it is emptied here for the
        // next test.
        g_langDb.Clear();
    }

    // Nothing of a run is left behind.
    static void expectReleased()
    {
        // Called while the application object still exists, so it shows that InitInstance itself
        // releases these, on a refusal as well as after a normal run, and not the destructor.
        EXPECT_EQ(g_hooks.keyboardHook, nullptr);
        EXPECT_EQ(g_hooks.msgBoxHook, nullptr);
        EXPECT_TRUE(app::DialogFrameBitmap(137).isNull());
        EXPECT_TRUE(g_ctlBitmaps[0].isNull());
        EXPECT_EQ(g_link.sessionList, nullptr);
        EXPECT_EQ(g_fonts.fontRegular, nullptr);
        EXPECT_TRUE(g_style.fontFamilyUi.isEmpty());
    }
};

} // namespace

TEST_F(Startup, EachRefusalShowsItsFixedTextAndEndsTheProgram)
{
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("qBrevant.qlg"));
    {
        QFile in(builtLanguageFile());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Drops just the last byte: the smallest truncation must already count as damage.
        out.write(in.readAll().chopped(1));
    }
    // Whole files with too few texts: none at all, or only the first few.
    auto fewTexts = [&](const QString& name, int count) {
        // The file is built by the regular writer and is well formed, so a refusal can only come
        // from the number of texts. Numbering starts at 1; a count of 0 skips the loop and leaves
        // a language without texts.
        app::LanguageSource l;
        l.key = QStringLiteral("English");
        for (int i = 1; i <= count; ++i)
            l.texts[i] = QStringLiteral("text %1").arg(i);
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(app::buildLanguageFile({l}));
        return out.fileName();
    };
    const QString noTexts = fewTexts(QStringLiteral("none.qlg"), 0);
    const QString tenTexts = fewTexts(QStringLiteral("ten.qlg"), 10);
    struct Case
    {
        const char* what;
        std::function<void(CBrevantApp::Services&)> change;
        QString text;
        UINT icon;
    };
    // The two screen cases each miss the limit by one pixel in one dimension, so width and height
    // are shown to be checked separately. The last two cases break two things at once, and the
    // text shown tells which check ran first.
    const Case cases[] = {
        {"sockets", [](auto& s) { s.startSockets = [] { return false; }; },
         "Windows sockets initialization failed.", MB_ICONEXCLAMATION},
        {"GDI+", [](auto& s) { s.startGdiplus = [] { return false; }; }, "GDI+ Startup failed", MB_ICONERROR},
        {"no language file", [&](auto& s) { s.languageFile = dir.filePath(QStringLiteral("missing.qlg")); },
         "Language support file is missing or corrupted", MB_ICONERROR},
        {"damaged language file", [&](auto& s) { s.languageFile = damaged; },
         "Language support file is missing or corrupted", MB_ICONERROR},
        {"language file with a text count of 0", [&](auto& s) { s.languageFile = noTexts; },
         "Language support file is missing or corrupted", MB_ICONERROR},
        {"language file with ten texts", [&](auto& s) { s.languageFile = tenTexts; },
         "Language support file is missing or corrupted", MB_ICONERROR},
        {"799 x 600", [](auto& s) { s.primaryScreenSize = [] { return QSize(799, 600); }; },
         "Screen resolution is not compatible for this software", MB_ICONERROR},
        {"800 x 599", [](auto& s) { s.primaryScreenSize = [] { return QSize(800, 599); }; },
         "Screen resolution is not compatible for this software", MB_ICONERROR},
        // The order of the checks: the earlier refusal is the one shown.
        {"GDI+ before the language file",
         [&](auto& s) {
             s.startGdiplus = [] { return false; };
             s.languageFile = dir.filePath(QStringLiteral("missing.qlg"));
         },
         "GDI+ Startup failed", MB_ICONERROR},
        {"language file before the screen",
         [&](auto& s) {
             s.languageFile = damaged;
             s.primaryScreenSize = [] { return QSize(640, 480); };
         },
         "Language support file is missing or corrupted", MB_ICONERROR},
    };
    for (const Case& c : cases) {
        Harness h;
        CBrevantApp::Services s = h.services();
        // The change has to be made before the application is constructed from the services.
        c.change(s);
        CBrevantApp app(s);
        // FALSE is also the result of a normal run, so it does not show a refusal. The exit code
        // does: 1 here, 0 after the main dialog has run.
        EXPECT_EQ(app.InitInstance(), FALSE);
        EXPECT_EQ(app.ExitCode(), 1) << c.what;
        EXPECT_EQ(h.mainDialogRuns, 0) << c.what;
        // Stops the test here, since the lines below index the first box.
        ASSERT_EQ(h.boxes.size(), 1u) << c.what;
        EXPECT_EQ(h.boxes[0].owner, nullptr);
        EXPECT_EQ(h.boxes[0].text, c.text) << c.what;
        EXPECT_EQ(h.boxes[0].caption, QStringLiteral("TARVEN Kelmora"));
        // The type also carries button flags; the mask leaves the icon bits alone for the
        // comparison.
        EXPECT_EQ(h.boxes[0].type & MB_ICONMASK, c.icon) << c.what;
        expectReleased();
    }
}

TEST_F(Startup, ScreenOf1024x600Starts)
{
    Harness h;
    CBrevantApp::Services s = h.services();
    // A height of 600 is the lowest accepted, as 599 is refused above.
    s.primaryScreenSize = [] { return QSize(1024, 600); };
    CBrevantApp app(s);
    app.InitInstance();
    EXPECT_EQ(h.mainDialogRuns, 1);
    EXPECT_TRUE(h.boxes.empty());
    EXPECT_EQ(app.ExitCode(), 0);
}

TEST_F(Startup, ADamagedSettingsFileIsToldOnceAndKeptAside)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("registry.json"));
    // Valid JSON up to the point where it breaks off inside a string, as after an interrupted
    // write.
    const QByteArray damaged = R"({"kind": "TARVEN registry", "version": 1, "root": {"keys": [{"name": ")";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
    }
    EXPECT_FALSE(platform::RegistryStore::current().attachFile(file));

    Harness h;
    {
        CBrevantApp app(h.services());
        app.InitInstance();
    }
    EXPECT_EQ(h.mainDialogRuns, 1);
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].owner, nullptr);
    EXPECT_EQ(h.boxes[0].caption, QStringLiteral("TARVEN Kelmora"));
    EXPECT_EQ(h.boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    EXPECT_TRUE(h.boxes[0].text.contains(file + QStringLiteral(".damaged"))) << h.boxes[0].text.toStdString();
    EXPECT_TRUE(h.boxes[0].text.startsWith(QStringLiteral("The settings file"))) << h.boxes[0].text.toStdString();
    QFile aside(file + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The copy set aside must match byte for byte, so that nothing of the user's settings is lost.
    EXPECT_EQ(aside.readAll(), damaged);

    // Told once: the next start (with the settings now written anew) is quiet.
    Harness again;
    {
        CBrevantApp app(again.services());
        app.InitInstance();
    }
    EXPECT_EQ(again.mainDialogRuns, 1);
    EXPECT_TRUE(again.boxes.empty());
}

TEST_F(Startup, TheMainDialogRunsInAPreparedProcessAndEverythingIsReleasedAfterwards)
{
    setenv("KELMORA_INSTRUMENT_MODEL", "4100", 1);
    // Values start-up has to replace: 32 becomes 64, 0 becomes 1, 99 becomes 0, and the stale
    // folder becomes Reports under the data folder. Without them, a global that start-up forgot to
    // set could pass by chance.
    g_link.channelCount = 32;
    g_keyHook.swallowEnterEsc = 0;
    g_windows.keyTargetWnd = 99;
    g_folders.reportFolder = QStringLiteral("stale");
    {
        // The block closes the key before the application reads the setting. The stored 0 differs
        // from the default of 1, so the check below proves that it was read.
        platform::RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora"));
        key.setDWord(u"PrintColorPalette", 0);
    }

    Harness h;
    h.duringRun = [] {
        EXPECT_EQ(g_program.instrumentModel, 4100);
        EXPECT_NE(g_hooks.keyboardHook, nullptr);
        EXPECT_NE(g_hooks.msgBoxHook, nullptr);
        EXPECT_FALSE(app::DialogFrameBitmap(137).isNull());
        EXPECT_EQ(app::DialogFrameBitmap(137).size(), QSize(6, 6));
        EXPECT_EQ(g_ctlBitmaps[11].availableSizes().value(0), QSize(32, 32));
        EXPECT_NE(g_link.sessionList, nullptr);
        EXPECT_EQ(g_langDb.LanguageCount(), 1);
        EXPECT_FALSE(g_style.fontFamilyUi.isEmpty());
        EXPECT_EQ(g_link.channelCount, 64);
        EXPECT_EQ(g_keyHook.swallowEnterEsc, 1);
        EXPECT_EQ(g_windows.keyTargetWnd, 0u);
        EXPECT_EQ(g_windows.minPageWidth, 800);
        EXPECT_EQ(g_scan.scanLengthLimitMm, 20000);
        EXPECT_EQ(g_reports.printColorPalette, 0);
        EXPECT_FALSE(g_frameProcessedEvent.IsSet());
        EXPECT_EQ(g_folders.dataFolder, platform::Folders::dataFolder());
        EXPECT_TRUE(QFileInfo(g_folders.dataFolder).isDir());
        EXPECT_EQ(g_reports.wordAvailable, 1);
        EXPECT_EQ(g_folders.reportFolder, platform::Folders::join(g_folders.dataFolder, u"Reports"));
        EXPECT_TRUE(QFileInfo(g_folders.reportFolder).isDir());
    };
    CBrevantApp app(h.services());
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(h.mainDialogRuns, 1);
    EXPECT_EQ(app.ExitCode(), 0);
    expectReleased();
}

TEST_F(Startup, WithoutTheDocumentWriterThereIsNoReportFolder)
{
    // Another test may have created the folder, and then the final check would fail although this
    // run made nothing.
    QDir(platform::Folders::join(platform::Folders::dataFolder(), u"Reports")).removeRecursively();
    Harness h;
    CBrevantApp::Services s = h.services();
    s.isWordAvailable = [] { return false; };
    h.duringRun = [] {
        EXPECT_EQ(g_reports.wordAvailable, 0);
        EXPECT_TRUE(g_folders.reportFolder.isEmpty());
    };
    CBrevantApp app(s);
    app.InitInstance();
    EXPECT_FALSE(QFileInfo::exists(platform::Folders::join(platform::Folders::dataFolder(), u"Reports")));
}

TEST_F(Startup, HiddenWindowsAreNotedAndShownAgainUnlessClosedMeanwhile)
{
    const QString key = QStringLiteral("SOFTWARE\\TARVEN\\HiddenWnds");
    {
        // No visible window: nothing is written.
        Harness h;
        CBrevantApp app(h.services());
        app.InitInstance();
        EXPECT_FALSE(platform::RegistryStore::current().keyExists(key));
    }

    std::set<HWND> visible{0x10001, 0x10002, 0x10003};
    // Kept apart from the visible set, because a hidden window still exists; only erasing it here
    // counts as closing it.
    std::set<HWND> alive = visible;
    Harness h;
    CBrevantApp::Services s = h.services();
    s.visibleTopLevelWindows = [&] { return std::vector<HWND>(visible.begin(), visible.end()); };
    s.hideWindow = [&](HWND w) { visible.erase(w); };
    s.showWindowNoActivate = [&](HWND w) { visible.insert(w); };
    s.windowExists = [&](HWND w) { return alive.count(w) > 0; };
    h.duringRun = [&] {
        EXPECT_TRUE(visible.empty());
        platform::RegKey k;
        ASSERT_TRUE(k.open(key));
        DWORD count = 0;
        QByteArray handles;
        EXPECT_EQ(k.queryDWord(u"Count", count), platform::RegStatus::Ok);
        EXPECT_EQ(k.queryBinary(u"hWnds", handles), platform::RegStatus::Ok);
        EXPECT_EQ(count, 3u);
        // Each handle takes four bytes, lowest first: 0x10001 is stored as 01 00 01 00. The order
        // is ascending because the list is copied from a std::set.
        EXPECT_EQ(handles, QByteArray::fromHex("010001000200010003000100"));
        alive.erase(0x10002);   // closed while the program ran
    };
    CBrevantApp app(s);
    app.InitInstance();
    // 0x10002 no longer exists at the end of the run, so it is not shown again; the other two are.
    EXPECT_EQ(visible, (std::set<HWND>{0x10001, 0x10003}));
    EXPECT_TRUE(app.HiddenWindows().empty());
    platform::RegKey k;
    // The key itself stays; only its two values are removed.
    ASSERT_TRUE(k.open(key));
    EXPECT_FALSE(k.hasValue(u"Count"));
    EXPECT_FALSE(k.hasValue(u"hWnds"));
}

TEST_F(Startup, PrintColorPaletteSetting)
{
    struct Case
    {
        const char* what;
        std::function<void()> store;
        BOOL expected;
    };
    // A missing key or value gives 1. A stored value gives 1 only if it is the DWORD 1; the 7 and
    // the string "1" both give 0.
    const Case cases[] = {
        {"no key", [] {}, 1},
        {"no value", [] { platform::RegKey k; k.create(u"Software\\TARVEN\\Kelmora"); }, 1},
        {"0", [] { platform::RegKey k; k.create(u"Software\\TARVEN\\Kelmora"); k.setDWord(u"PrintColorPalette", 0); }, 0},
        {"1", [] { platform::RegKey k; k.create(u"Software\\TARVEN\\Kelmora"); k.setDWord(u"PrintColorPalette", 1); }, 1},
        {"7", [] { platform::RegKey k; k.create(u"Software\\TARVEN\\Kelmora"); k.setDWord(u"PrintColorPalette", 7); }, 0},
        {"a string", [] { platform::RegKey k; k.create(u"Software\\TARVEN\\Kelmora"); k.setString(u"PrintColorPalette", "1"); }, 0},
    };
    for (const Case& c : cases) {
        platform::RegistryStore::current().resetToMemory();
        c.store();
        // Neither possible result, so a read that leaves the global untouched fails the check.
        g_reports.printColorPalette = 5;
        ReadPrintColorPalette();
        EXPECT_EQ(g_reports.printColorPalette, c.expected) << c.what;
    }
}

TEST_F(Startup, InstrumentModelComesFromTheEnvironment)
{
    // A null pointer means the variable is not set, which differs from set but empty. The whole
    // text must be a number: 5300T gives -1, not 5300.
    const std::pair<const char*, int> cases[] = {{nullptr, -1}, {"4100", 4100}, {"-1", -1}, {"5300T", -1}, {"", -1}};
    for (auto [value, expected] : cases) {
        if (value)
            setenv("KELMORA_INSTRUMENT_MODEL", value, 1);
        else
            unsetenv("KELMORA_INSTRUMENT_MODEL");
        EXPECT_EQ(app::InstrumentModelFromEnvironment(), expected) << (value ? value : "unset");
    }
}

TEST_F(Startup, MainDialogIsFullScreenAndOnTopOnAnInstrumentOnly)
{
    for (int model : {-1, 4100}) {
        g_program.instrumentModel = model;
        CBrevantDlg dialog;
        // The handle exists before the dialog is shown, so it can be compared with the one
        // published while it runs.
        const HWND handle = dialog.GetSafeHwnd();
        HWND seenMain = 0;
        Qt::WindowStates state;
        Qt::WindowFlags flags;
        QString title;
        // Arranged before DoModal, which does not return until the dialog ends. The values are
        // copied out here because the main window handle is back to 0 afterwards.
        apptest::WhenModal([&](QWidget* modal) {
            seenMain = g_windows.mainWnd;
            state = modal->windowState();
            flags = modal->windowFlags();
            title = modal->windowTitle();
            // Its close button does nothing; the main menu's EXIT ends it.
            platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 1, 4);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(seenMain, handle);
        EXPECT_EQ(g_windows.mainWnd, 0u);
        EXPECT_EQ(title, QStringLiteral("TARVEN Kelmora"));
        // Model -1 stands for no instrument and expects an ordinary window; 4100 expects both full
        // screen and on top.
        EXPECT_EQ(bool(state & Qt::WindowFullScreen), model != -1) << model;
        EXPECT_EQ(bool(flags & Qt::WindowStaysOnTopHint), model != -1) << model;
    }
}
