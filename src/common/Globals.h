#pragma once

// The process-wide state of the program, grouped by owner. Plain values of
// the GUI thread unless a comment says otherwise. Every start value is the
// default initialiser below; ResetStartValues() puts the groups that start-up
// resets back to them. Fonts, brushes, images and the language file are
// declared with their own classes.

#include "platform/Event.h"
#include "platform/WinTypes.h"

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QString>

class CClnSocket;
class CInstrumentSession;
class CInstrumentSetup;
class CWordReport;
class QFont;
class QObject;

// The program itself.
struct ProgramState
{
    // Instrument model: -1 on an office PC (KELMORA_INSTRUMENT_MODEL).
    int instrumentModel = -1;
    CInstrumentSetup* savedLiveSetup = nullptr;
    // The desktop window manager's library: never loaded here, so always
    // null; its users skip the window attributes.
    void* dwmapi = nullptr;
};
extern ProgramState g_program;

// Well-known windows and the page size.
struct WindowState
{
    HWND mainWnd = 0;
    HWND keyTargetWnd = 0;
    HWND dataWnd = 0;
    HWND ppHostWnd = 0;
    short minPageWidth = 800;
    short minPageHeight = 600;
    // Screen rectangle of the last standard file dialog.
    QRect fileDialogRect;
};
extern WindowState g_windows;

// The keyboard hook's flags (and ShowMessage's, while a box is open).
struct KeyHookState
{
    BOOL hookPassThrough = 0;
    BOOL swallowKeys = 0;
    BOOL keyHookOff = 0;
    BOOL swallowEnterEsc = 1;
    BOOL messageBoxOpen = 0;        // the number of boxes ShowMessage has open
    BOOL keyUpPending = 0;
    BOOL swallowNextKeyUp = 0;
    BOOL keysLocked = 0;            // set through SetKeysLocked
};
extern KeyHookState g_keyHook;

// Locks the front-panel keys (while a file dialog is open and a short while
// after) or frees them. Each change is logged under "kelmora.ui.keys"
// (debug, off unless asked for), so that a run can be followed key by key.
void SetKeysLocked(bool locked);

// The installed keyboard and message-box hooks (application event filters),
// null while not installed. Installed and removed by start-up and shutdown
// only, so never reset.
struct InstalledHooks
{
    QObject* keyboardHook = nullptr;
    QObject* msgBoxHook = nullptr;
};
extern InstalledHooks g_hooks;

// Backgrounds and the current language's font families.
struct StyleState
{
    // Every page and touch dialog, and the 3D view's panel.
    QBrush pageBrush{QColor(0xE4, 0xF0, 0xFF)};
    QBrush panelBrush{QColor(0xD7, 0xE9, 0xFF)};
    // The owner-drawn texts and the two report families (empty = none).
    QString fontFamilyUi;
    QString fontFamilyReportA;
    QString fontFamilyReportB;
};
extern StyleState g_style;

// 8 pt regular, 8 pt bold and 9 pt bold fonts of g_style.fontFamilyUi, made
// and freed by the main dialog and the language dialog; null while not made.
struct FontState
{
    QFont* fontRegular = nullptr;
    QFont* fontBold = nullptr;
    QFont* fontHeader = nullptr;
};
extern FontState g_fonts;

// The instrument link.
struct LinkState
{
    short channelCount = 64;
    short acqMode = 0;
    CClnSocket* commandSocket = nullptr;
    CClnSocket* dataSocket = nullptr;
    BOOL encoderPortOption = 0;
    BOOL queuedMode = 0;
    BOOL ignoreDataFrames = 0;
    int instrumentMode = 0;
    CInstrumentSession* sessionList = nullptr;
    CInstrumentSession* sessionListTail = nullptr;
};
extern LinkState g_link;

// Manual-reset "ProcessedIncomingDataEvent": set by the WM_FRAME_QUEUED
// handlers, waited for by the dispatcher threads. Thread-safe; an event, not
// a value, so it stays outside the groups (start-up resets it).
extern platform::Event g_frameProcessedEvent;

// C-scan lengths and grid.
struct ScanState
{
    int scanLengthLimitMm = 20000;
    int scanLengthLimitIn = 800;
    float scanStep = 1.0f;
    float legacyGainOffsetA = 18.0f;
    float legacyGainOffsetB = 6.0f;
};
extern ScanState g_scan;

// Reports and printing.
struct ReportState
{
    BOOL printColorPalette = 0;
    BOOL wordAvailable = 1;
    CWordReport* wordApp = nullptr;
    // A paragraph break is due before the next object written to Word.
    bool wordBreakPending = false;
    BOOL wordPicturePending = 0;
    float wordPictureRect[4] = {0, 0, 0, 0};   // top, left, height, width

    // Page geometry of the report being built (mm): the sheet's long and
    // short side and the left and top margins; set by each new document.
    float pageHeight = 0;
    float pageWidth = 0;
    float marginLeft = 0;
    float marginTop = 0;
    // The page being laid out or drawn is landscape.
    bool pageLandscape = false;
    // Where the body starts below the page title on each orientation (mm).
    float titleHeightPortrait = 0;
    float titleHeightLandscape = 0;
    // Quarter-turn drawing of pictures on landscape pages, and the clip of
    // the cell they are drawn in, in device mm (x, y, width, height).
    bool rotatePicture = false;
    float rotatedClipRect[4] = {0, 0, 0, 0};
};
extern ReportState g_reports;

// Folders and files.
struct FolderState
{
    QString dataFolder;
    QString reportFolder;
    QString lastReportFile;
    QString ppFilePath;
};
extern FolderState g_folders;

// Puts every group but the installed hooks and the fonts back to its start
// value (start-up; tests that start the program again).
void ResetStartValues();
