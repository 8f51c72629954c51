#pragma once

// The program's private window messages (WM_APP range). One name per
// meaning; 0x8130, 0x8131 and 0x8133 each carry two meanings whose
// receivers never overlap, so the receiver tells them apart.

#include "platform/WinTypes.h"

// View-control base: throttled redraw, palette re-applied.
constexpr UINT WM_CTL_REDRAW = 0x8000;
constexpr UINT WM_CTL_PALETTE_CHANGED = 0x8001;

// Touch toolkit and parameter controls.
constexpr UINT WM_REPEAT_STOPPED = 0x8100;          // wParam control or parameter id
constexpr UINT WM_KEYPAD_KEY = 0x8101;              // wParam key code 1..19
constexpr UINT WM_NAVIGATE = 0x8102;                // wParam sending page kind 1..10, lParam choice 1..4
constexpr UINT WM_PARAM_CHANGED = 0x8103;           // wParam parameter id, lParam 0 or CParamControl*
constexpr UINT WM_PARAM_REFRESH = 0x8104;           // wParam parameter id
constexpr UINT WM_PARAM_FLAGS_CHANGED = 0x8105;     // wParam parameter id
constexpr UINT WM_PARAM_CONTROL_TOUCHED = 0x8106;   // wParam control slot, lParam parameter reference
constexpr UINT WM_VKB_KEY_STATE = 0x8107;           // wParam virtual key, lParam key data (bit 31 clear = pressed)

// Frames and instrument replies.
constexpr UINT WM_FRAME_DIRECT = 0x8108;            // wParam INCOMING_DATA* (may be 0)
constexpr UINT WM_ASCAN_OPEN_MEASURE = 0x8109;
constexpr UINT WM_INSTRUMENT_BLOCK = 0x8110;        // wParam payload pointer, lParam length
constexpr UINT WM_LINK_REFUSED = 0x8111;            // wParam status byte
constexpr UINT WM_INSTRUMENT_NOTICE = 0x8112;       // wParam status byte
constexpr UINT WM_INSTRUMENT_EVENT = 0x8113;        // wParam status byte
constexpr UINT WM_CLOSE_DEFERRED = 0x8114;
constexpr UINT WM_PROBE_CALIB_SAVE_FAILED = 0x8115;
constexpr UINT WM_CONNECT_INSTRUMENT = 0x8116;      // wParam InstrumentEntry* (owned by the receiver)
constexpr UINT WM_CONNECT_RESULT = 0x8117;          // wParam 1 both connections up, 0 failed
constexpr UINT WM_DISCONNECT_INSTRUMENT = 0x8118;
constexpr UINT WM_PP_OPEN_DONE = 0x8119;

// Imaging pages, post-processing and progress.
constexpr UINT WM_BSCAN_VIEW_CHANGED = 0x8120;      // wParam change code, lParam pointer or value
constexpr UINT WM_ASCAN_ENLARGE_TOGGLED = 0x8121;
constexpr UINT WM_CLOSE_WORKER = 0x8122;
constexpr UINT WM_CSCAN_NOTIFY = 0x8123;            // wParam notification code, lParam argument
constexpr UINT WM_MEAS_DISPLAY_CHANGED = 0x8124;
constexpr UINT WM_VIEW3D_DRAGGING = 0x8125;
constexpr UINT WM_PP_MEASURE_MODE = 0x8126;
constexpr UINT WM_SUBMENU_RESULT = 0x8127;          // wParam chosen item id, or -1 closed without choice
constexpr UINT WM_PP_THREAD_DONE = 0x8128;          // wParam CPPThread*
constexpr UINT WM_PROGRESS_STEP = 0x8129;           // wParam steps to advance
constexpr UINT WM_PP_QUIT_KEPT = 0x812A;            // wParam the viewer's id: its operator kept it after WM_CLOSE_WORKER
constexpr UINT WM_PARAM_EDIT_DEFERRED = 0x812E;

// Double meanings, told apart by receiver.
constexpr UINT WM_PROGRESS_SET_RANGE = 0x8130;      // progress thread / CProgressDlg: wParam text choice, lParam upper bound
constexpr UINT WM_MEAS_DISPLAY_CLOSED = 0x8130;     // C-scan page: the read-out dialog closed
constexpr UINT WM_ENCODER_ID = 0x8131;              // data window: wParam payload pointer, lParam length
constexpr UINT WM_PROGRESS_SHOW = 0x8131;           // progress thread / CProgressDlg
constexpr UINT WM_VIEW3D_RESET = 0x8132;
constexpr UINT WM_SHARED_BUFFER = 0x8133;           // B-scan page base: wParam operation 1..5, lParam argument
constexpr UINT WM_LOAD_PROGRESS = 0x8133;           // post-processing page: wParam count or -1, lParam 2 or 0

constexpr UINT WM_ASCAN_NOTIFY = 0x813A;            // wParam 1 gates, 2 values, 4 new frame, 8 curves; lParam CAScanPainter*
constexpr UINT WM_EXTRA_GAIN_LOADED = 0x813B;       // wParam CInstrumentSetup* (may be 0)
constexpr UINT WM_BUTTON_CLICKED = 0x813C;          // wParam control id, lParam button handle
constexpr UINT WM_FRAME_DROPPED = 0x813F;
constexpr UINT WM_FRAME_QUEUED = 0x8140;            // wParam INCOMING_DATA* (owned by the session)
constexpr UINT WM_FRAME_RATE_SUGGESTED = 0x8144;    // wParam frames per second

// WM_KEYPAD_KEY codes of the front-panel keys.
constexpr int KEYPAD_F1 = 1;                        // F1..F12 = 1..12
constexpr int KEYPAD_LEFT = 13;
constexpr int KEYPAD_UP = 14;
constexpr int KEYPAD_RIGHT = 15;
constexpr int KEYPAD_DOWN = 16;
constexpr int KEYPAD_ESC = 17;
constexpr int KEYPAD_ENTER = 18;
constexpr int KEYPAD_TAB = 19;
