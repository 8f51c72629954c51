#include "app/CBrevantApp.h"

#include "app/CBrevantDlg.h"
#include "app/MessageBoxHook.h"
#include "app/PanelKeyHook.h"
#include "bscan/LegacySabFile.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileFormat.h"
#include "common/SharedImages.h"
#include "common/ShowMessage.h"
#include "common/VersionHeader.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "report/CWordReport.h"
#include "ui/WatchWindowOwners.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

Q_LOGGING_CATEGORY(lcStartup, "kelmora.app.startup", QtWarningMsg)

namespace {

// The settings file was damaged: kept aside, or not even that.
constexpr int TextSettingsDamagedKept = 9100;
constexpr int TextSettingsDamagedNotKept = 9101;
constexpr int TextSettingsNotSaved = 9102;

const QString HiddenWindowsKey = QStringLiteral("SOFTWARE\\") + QStringLiteral("TARVEN\\HiddenWnds");

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

} // namespace

namespace app {

int InstrumentModelFromEnvironment()
{
    bool ok = false;
    const int model = qEnvironmentVariableIntValue("KELMORA_INSTRUMENT_MODEL", &ok);
    return ok ? model : -1;
}

} // namespace app

void ReadPrintColorPalette()
{
    g_reports.printColorPalette = 1;
    platform::RegKey key;
    if (!key.open(u"Software\\TARVEN\\Kelmora"))
        return;
    DWORD value = 0;
    const platform::RegStatus status = key.queryDWord(u"PrintColorPalette", value);
    if (status == platform::RegStatus::ValueMissing)
        return;
    // A value of another type is no 0 or 1 either.
    g_reports.printColorPalette = status == platform::RegStatus::Ok && value <= 1 ? static_cast<BOOL>(value) : 0;
}

CBrevantApp::Services CBrevantApp::DefaultServices()
{
    Services s;
    s.startSockets = [] { return true; };
    s.startGdiplus = [] { return true; };
    s.primaryScreenSize = primaryScreenSize;
    s.createThreadSession = [] { CreateThreadSession(); };
    s.destroyThreadSession = [] { DestroyThreadSession(); };
    s.isWordAvailable = [] { return CWordReport::IsWordAvailable(); };
    s.messageBox = app::MessageBox;
    s.runMainDialog = [] {
        CBrevantDlg dialog;
        // Every other window the program shows belongs to the main dialog
        // or to a window under it.
        ui::WatchWindowOwners watch(&dialog);
        return dialog.DoModal();
    };
    s.visibleTopLevelWindows = [] { return std::vector<HWND>(); };
    s.hideWindow = [](HWND) {};
    s.showWindowNoActivate = [](HWND) {};
    s.windowExists = [](HWND) { return false; };
    return s;
}

CBrevantApp::CBrevantApp()
    : CBrevantApp(DefaultServices())
{
}

CBrevantApp::CBrevantApp(Services services)
    : m_services(std::move(services))
{
    // Entries a test leaves empty keep their real behaviour.
    const Services d = DefaultServices();
    auto keep = [](auto& entry, const auto& fallback) {
        if (!entry)
            entry = fallback;
    };
    keep(m_services.startSockets, d.startSockets);
    keep(m_services.startGdiplus, d.startGdiplus);
    keep(m_services.primaryScreenSize, d.primaryScreenSize);
    keep(m_services.createThreadSession, d.createThreadSession);
    keep(m_services.destroyThreadSession, d.destroyThreadSession);
    keep(m_services.isWordAvailable, d.isWordAvailable);
    keep(m_services.messageBox, d.messageBox);
    keep(m_services.runMainDialog, d.runMainDialog);
    keep(m_services.visibleTopLevelWindows, d.visibleTopLevelWindows);
    keep(m_services.hideWindow, d.hideWindow);
    keep(m_services.showWindowNoActivate, d.showWindowNoActivate);
    keep(m_services.windowExists, d.windowExists);
}

CBrevantApp::~CBrevantApp() = default;

void CBrevantApp::fail(const QString& text, UINT type)
{
    // A start-up failure is said on the error output as well: the box may
    // appear where nobody looks.
    qCWarning(lcStartup).noquote() << text;
    m_services.messageBox(nullptr, text, QString::fromLatin1(Title), type);
    releaseStartup();
    m_exitCode = 1;
}

BOOL CBrevantApp::InitInstance()
{
    m_exitCode = 0;
    if (!m_services.startSockets()) {
        fail(QStringLiteral("Windows sockets initialization failed."), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!m_services.startGdiplus()) {
        fail(QStringLiteral("GDI+ Startup failed"), MB_ICONERROR);
        return FALSE;
    }
    // Every process-wide value at its start value (the desktop window
    // manager's library among them: there is none here).
    ResetStartValues();
    g_program.instrumentModel = app::InstrumentModelFromEnvironment();

    LoadSharedImages();
    m_imagesLoaded = true;

    m_services.createThreadSession();
    m_sessionCreated = true;

    g_folders.dataFolder = platform::Folders::dataFolder();
    platform::Folders::ensureFolder(g_folders.dataFolder);   // a failure is no error
    removeSaveLeftovers();

    const QString languageFile = m_services.languageFile.isEmpty()
        ? platform::Folders::join(platform::Folders::programFolder(), u"qBrevant.qlg")
        : m_services.languageFile;
    if (!g_langDb.LoadLanguageFile(languageFile) || g_langDb.TextCount() < app::RequiredLanguageTextCount) {
        g_langDb.Clear();
        fail(QStringLiteral("Language support file is missing or corrupted"), MB_ICONERROR);
        return FALSE;
    }
    g_langDb.LoadLanguageName();

    InstallMessageBoxHook();
    InstallPanelKeyHook();
    // A file of a newer version is refused with a message box; readers may
    // run on a worker thread, so the box is shown on the GUI thread.
    SetVersionRefusalHook([](VersionRefusal kind, const QString& message) {
        QMetaObject::invokeMethod(qApp, [kind, message] {
            UINT type = MB_OK | MB_ICONERROR;
            if (kind == VersionRefusal::Header)
                type |= MB_TOPMOST | MB_SYSTEMMODAL;
            ShowMessage(nullptr, message, QStringLiteral("TARVEN Kelmora"), type);
        });
    });
    // The converter of older B-scan files keeps the command link quiet while
    // its temporary setup works.
    bscan::LegacySabFile::SetSendSuppressor([](bool suppress) {
        if (!g_link.commandSocket)
            return false;
        const bool previous = g_link.commandSocket->GetSuppressSend() != 0;
        g_link.commandSocket->SetSuppressSend(suppress ? 1 : 0);
        return previous;
    });
    // A settings write that fails (a full disk) is said once per run of
    // failures; the settings stay pending and are written with the next.
    platform::RegistryStore::current().setWriteFailureHook([](const QString& error) {
        QMetaObject::invokeMethod(qApp, [error] {
            ShowMessage(nullptr, LangText(TextSettingsNotSaved).arg(error),
                        QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
        });
    });
    m_hooksInstalled = true;
    ReadPrintColorPalette();

    const QSize screen = m_services.primaryScreenSize();
    if (screen.width() < 800 || screen.height() < 600) {
        fail(QStringLiteral("Screen resolution is not compatible for this software"), MB_ICONERROR);
        return FALSE;
    }

    g_frameProcessedEvent.Reset();
    HideOtherWindows();
    m_windowsHidden = true;

    g_reports.wordAvailable = m_services.isWordAvailable() ? 1 : 0;
    if (g_reports.wordAvailable) {
        g_folders.reportFolder = platform::Folders::join(g_folders.dataFolder, u"Reports");
        platform::Folders::ensureFolder(g_folders.reportFolder);
    } else {
        g_folders.reportFolder.clear();
    }

    tellDamagedSettings();
    m_services.runMainDialog();

    releaseStartup();
    return FALSE;
}

void CBrevantApp::tellDamagedSettings()
{
    // The store set a damaged settings file aside when it first loaded;
    // the operator hears of it once, before the settings they miss.
    QString keptAs;
    if (!platform::RegistryStore::current().takeDamagedNotice(&keptAs))
        return;
    const QString file = platform::RegistryStore::current().filePath();
    const QString text = keptAs.isEmpty() ? LangText(TextSettingsDamagedNotKept).arg(file)
                                          : LangText(TextSettingsDamagedKept).arg(file, keptAs);
    qCWarning(lcStartup).noquote() << text;
    m_services.messageBox(nullptr, text, QString::fromLatin1(Title), MB_OK | MB_ICONWARNING);
}

void CBrevantApp::removeSaveLeftovers()
{
    // Saves write to a temporary file without a name where the system
    // allows it; elsewhere a save killed with the program (power lost, the
    // process ended) leaves its hidden temporary file beside the target. The
    // program saves into the data folder, the calibration folder and the
    // settings folder: what it left there goes now. Only names of its own
    // saves are taken, never another program's file or the operator's.
    int removed = platform::RemoveSaveLeftovers(g_folders.dataFolder, true);
    removed += platform::RemoveSaveLeftovers(platform::Folders::commonAppDataFolder(), true);
    const QString settings = platform::RegistryStore::current().filePath();
    if (!settings.isEmpty())
        removed += platform::RemoveSaveLeftovers(platform::Folders::folderOf(settings), false);
    if (removed > 0)
        qCInfo(lcStartup) << "removed" << removed << "temporary files of unfinished saves";
}

void CBrevantApp::releaseStartup()
{
    if (m_imagesLoaded) {
        FreeSharedImages();
        m_imagesLoaded = false;
    }
    delete g_fonts.fontBold;
    g_fonts.fontBold = nullptr;
    delete g_fonts.fontRegular;
    g_fonts.fontRegular = nullptr;
    delete g_fonts.fontHeader;
    g_fonts.fontHeader = nullptr;
    delete g_link.commandSocket;
    g_link.commandSocket = nullptr;
    delete g_link.dataSocket;
    g_link.dataSocket = nullptr;
    if (m_sessionCreated) {
        m_services.destroyThreadSession();
        m_sessionCreated = false;
    }
    if (m_hooksInstalled) {
        SetVersionRefusalHook(nullptr);
        platform::RegistryStore::current().setWriteFailureHook(nullptr);
        bscan::LegacySabFile::SetSendSuppressor(nullptr);
        RemoveMessageBoxHook();
        RemovePanelKeyHook();
        m_hooksInstalled = false;
    }
    if (m_windowsHidden) {
        RestoreHiddenWindows();
        m_windowsHidden = false;
    }
    g_frameProcessedEvent.Reset();
}

void CBrevantApp::HideOtherWindows()
{
    for (HWND h : m_services.visibleTopLevelWindows()) {
        m_hiddenWindows.push_back(h);
        m_services.hideWindow(h);
    }
    if (m_hiddenWindows.empty())
        return;
    platform::RegKey key;
    if (!key.create(HiddenWindowsKey))
        return;   // the windows are still restored from memory
    QByteArray handles;
    handles.reserve(static_cast<qsizetype>(m_hiddenWindows.size() * 4));
    for (HWND h : m_hiddenWindows) {
        const quint32 v = h;
        for (int i = 0; i < 4; ++i)
            handles.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    key.setDWord(u"Count", static_cast<DWORD>(m_hiddenWindows.size()));
    key.setBinary(u"hWnds", handles);
}

void CBrevantApp::RestoreHiddenWindows()
{
    for (HWND h : m_hiddenWindows) {
        if (m_services.windowExists(h))
            m_services.showWindowNoActivate(h);
    }
    platform::RegKey key;
    if (key.open(HiddenWindowsKey, platform::RegKey::Access::Write)) {
        key.deleteValue(u"Count");
        key.deleteValue(u"hWnds");
    }
    m_hiddenWindows.clear();
}
