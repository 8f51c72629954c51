#pragma once

// The process-wide variables of the program. Plain variables of the GUI
// thread unless a comment says otherwise; owners are named beside them.
// Fonts, brushes, images and the language file are declared with their own
// classes.

#include "platform/Event.h"
#include "platform/WinTypes.h"

#include <QBrush>
#include <QRect>
#include <QString>

class CClnSocket;
class CInstrumentSession;
class CInstrumentSetup;
class CWordReport;
class QFont;
class QObject;

// Instrument model: -1 on an office PC (KELMORA_INSTRUMENT_MODEL).
extern int g_instrumentModel;

// Well-known windows.
extern HWND g_mainWnd;
extern HWND g_keyTargetWnd;
extern HWND g_dataWnd;
extern HWND g_ppHostWnd;

// Keyboard hook flags.
extern BOOL g_hookPassThrough;
extern BOOL g_swallowKeys;
extern BOOL g_keyHookOff;
extern BOOL g_swallowEnterEsc;
extern BOOL g_messageBoxOpen;
extern BOOL g_keyUpPending;
extern BOOL g_swallowNextKeyUp;
extern BOOL g_keysLocked;
// The installed keyboard and message-box hooks (application event filters),
// null while not installed.
extern QObject* g_keyboardHook;
extern QObject* g_msgBoxHook;

extern BOOL g_printColorPalette;
extern CInstrumentSetup* g_savedLiveSetup;

extern short g_minPageWidth;
extern short g_minPageHeight;

// Backgrounds: every page and touch dialog, and the 3D view's panel.
extern QBrush g_pageBrush;
extern QBrush g_panelBrush;

// The current language's three font families (empty = none): the owner-drawn
// texts, and the two report families.
extern QString g_fontFamilyUi;
extern QString g_fontFamilyReportA;
extern QString g_fontFamilyReportB;
// 8 pt regular, 8 pt bold and 9 pt bold fonts of g_fontFamilyUi, made by the
// main dialog and the language dialog; null while not made.
extern QFont* g_fontRegular;
extern QFont* g_fontBold;
extern QFont* g_fontHeader;

// Link state.
extern short g_channelCount;
extern short g_acqMode;
extern CClnSocket* g_commandSocket;
extern CClnSocket* g_dataSocket;
extern BOOL g_encoderPortOption;
extern BOOL g_queuedMode;
extern BOOL g_ignoreDataFrames;
// Manual-reset "ProcessedIncomingDataEvent": set by the WM_FRAME_QUEUED
// handlers, waited for by the dispatcher threads. Thread-safe.
extern platform::Event g_frameProcessedEvent;
extern CInstrumentSession* g_sessionList;
extern CInstrumentSession* g_sessionListTail;
extern int g_instrumentMode;

// C-scan.
extern int g_scanLengthLimitMm;
extern int g_scanLengthLimitIn;
extern float g_scanStep;
extern float g_legacyGainOffsetA;
extern float g_legacyGainOffsetB;

// Reports.
extern float g_reportPageHeight;
extern float g_reportPageWidth;
extern float g_reportMarginLeft;
extern float g_reportMarginTop;
extern BOOL g_reportToWord;
extern BOOL g_wordPicturePending;
extern float g_wordPictureRect[4];   // top, left, height, width
extern BOOL g_wordAvailable;
extern CWordReport* g_wordApp;

// The desktop window manager's library: never loaded here, so always null;
// its users skip the window attributes.
extern void* g_dwmapi;
// Screen rectangle of the last standard file dialog.
extern QRect g_fileDialogRect;

// Folders and files.
extern QString g_dataFolder;
extern QString g_reportFolder;
extern QString g_lastReportFile;
extern QString g_ppFilePath;
