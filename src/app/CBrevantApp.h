#pragma once

#include "platform/WinTypes.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

// The application: prepares the process, runs the main dialog modally and
// undoes everything when it ends. InitInstance() is the whole run.
class CBrevantApp
{
public:
    // What start-up takes from the system. The defaults are the real
    // program; tests replace single entries (the failures that cannot
    // happen here, the screen, the message box, the main dialog).
    struct Services
    {
        std::function<bool()> startSockets;
        std::function<bool()> startGdiplus;
        std::function<QSize()> primaryScreenSize;
        std::function<void()> createThreadSession;
        std::function<void()> destroyThreadSession;
        // The document writer behind "Word output".
        std::function<bool()> isWordAvailable;
        std::function<int(QWidget* owner, const QString& text, const QString& caption, UINT type)> messageBox;
        // Runs the main dialog modally; returns its result.
        std::function<int()> runMainDialog;
        // The other applications' visible top-level windows and how to hide
        // and show them. The program leaves other applications' windows
        // alone, so the default lists none.
        std::function<std::vector<HWND>()> visibleTopLevelWindows;
        std::function<void(HWND)> hideWindow;
        std::function<void(HWND)> showWindowNoActivate;
        std::function<bool(HWND)> windowExists;
        // The language file; empty = "qBrevant.qlg" in the program's folder.
        QString languageFile;
    };

    static Services DefaultServices();

    CBrevantApp();
    explicit CBrevantApp(Services services);
    ~CBrevantApp();

    // The whole run: start-up, the main dialog, shutdown. Always FALSE (the
    // process ends when it returns).
    BOOL InitInstance();
    // What the process returns: 0 after the main dialog ran, 1 when start-up
    // refused to go on.
    int ExitCode() const { return m_exitCode; }

    void HideOtherWindows();
    void RestoreHiddenWindows();
    const std::vector<HWND>& HiddenWindows() const { return m_hiddenWindows; }

    static constexpr const char* Title = "TARVEN Kelmora";

private:
    void fail(const QString& text, UINT type);
    void releaseStartup();
    void tellDamagedSettings();
    static void removeSaveLeftovers();

    Services m_services;
    std::vector<HWND> m_hiddenWindows;
    int m_exitCode = 0;
    // What start-up has done so far, undone in the shutdown order.
    bool m_imagesLoaded = false;
    bool m_sessionCreated = false;
    bool m_hooksInstalled = false;
    bool m_windowsHidden = false;
};

// g_reports.printColorPalette from the DWORD "PrintColorPalette" under
// "Software\TARVEN\Kelmora": 1 when the key or value is missing, the stored
// value when it is 0 or 1, else 0.
void ReadPrintColorPalette();

namespace app {

// The instrument model from KELMORA_INSTRUMENT_MODEL: -1 (an office PC)
// when unset or not a number.
int InstrumentModelFromEnvironment();

} // namespace app
