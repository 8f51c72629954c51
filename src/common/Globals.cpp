#include "common/Globals.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKeys, "kelmora.ui.keys", QtWarningMsg)

ProgramState g_program;
WindowState g_windows;
KeyHookState g_keyHook;
InstalledHooks g_hooks;
StyleState g_style;
FontState g_fonts;
LinkState g_link;
platform::Event g_frameProcessedEvent(true, false);
ScanState g_scan;
ReportState g_reports;
FolderState g_folders;

void SetKeysLocked(bool locked)
{
    if ((g_keyHook.keysLocked != 0) == locked)
        return;
    g_keyHook.keysLocked = locked ? 1 : 0;
    qCDebug(lcKeys, locked ? "locked" : "unlocked");
}

void ResetStartValues()
{
    g_program = {};
    g_windows = {};
    g_keyHook = {};
    g_style = {};
    g_link = {};
    g_scan = {};
    g_reports = {};
    g_folders = {};
}
