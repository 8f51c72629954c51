#include "common/Globals.h"

#include <QFont>

int g_instrumentModel = -1;

HWND g_mainWnd = 0;
HWND g_keyTargetWnd = 0;
HWND g_dataWnd = 0;
HWND g_ppHostWnd = 0;

BOOL g_hookPassThrough = 0;
BOOL g_swallowKeys = 0;
BOOL g_keyHookOff = 0;
BOOL g_swallowEnterEsc = 1;
BOOL g_messageBoxOpen = 0;
BOOL g_keyUpPending = 0;
BOOL g_swallowNextKeyUp = 0;
BOOL g_keysLocked = 0;
QObject* g_keyboardHook = nullptr;
QObject* g_msgBoxHook = nullptr;

BOOL g_printColorPalette = 0;
CInstrumentSetup* g_savedLiveSetup = nullptr;

short g_minPageWidth = 800;
short g_minPageHeight = 600;

QBrush g_pageBrush(QColor(0xE4, 0xF0, 0xFF));
QBrush g_panelBrush(QColor(0xD7, 0xE9, 0xFF));

QString g_fontFamilyUi;
QString g_fontFamilyReportA;
QString g_fontFamilyReportB;
QFont* g_fontRegular = nullptr;
QFont* g_fontBold = nullptr;
QFont* g_fontHeader = nullptr;

short g_channelCount = 64;
short g_acqMode = 0;
CClnSocket* g_commandSocket = nullptr;
CClnSocket* g_dataSocket = nullptr;
BOOL g_encoderPortOption = 0;
BOOL g_queuedMode = 0;
BOOL g_ignoreDataFrames = 0;
platform::Event g_frameProcessedEvent(true, false);
CInstrumentSession* g_sessionList = nullptr;
CInstrumentSession* g_sessionListTail = nullptr;
int g_instrumentMode = 0;

int g_scanLengthLimitMm = 20000;
int g_scanLengthLimitIn = 800;
float g_scanStep = 1.0f;
float g_legacyGainOffsetA = 18.0f;
float g_legacyGainOffsetB = 6.0f;

float g_reportPageHeight = 0.0f;
float g_reportPageWidth = 0.0f;
float g_reportMarginLeft = 0.0f;
float g_reportMarginTop = 0.0f;
BOOL g_reportToWord = 0;
BOOL g_wordPicturePending = 0;
float g_wordPictureRect[4] = {0, 0, 0, 0};
BOOL g_wordAvailable = 1;
CWordReport* g_wordApp = nullptr;

void* g_dwmapi = nullptr;
QRect g_fileDialogRect;

QString g_dataFolder;
QString g_reportFolder;
QString g_lastReportFile;
QString g_ppFilePath;
