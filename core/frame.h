// What workers, device modules, views and dialogs may ask of the frame: the
// private messages by which they reach the user-interface thread, the help
// ids, and the status text and caption (core/frame.cpp). The frame window
// itself belongs to the application shell (app/frame.h).
#pragma once
#include <windows.h>

// Private frame messages. WM_FREE_TELE_BEGIN, WM_AUTOSEARCH_DIALOG and
// WM_PLEASE_WAIT are sent, all others posted.
const UINT WM_INIT_OK = WM_USER + 1;
const UINT WM_STOP_DIAGNOSIS = WM_USER + 3;
const UINT WM_DATASET_CELL_DIALOG = WM_USER + 4;
const UINT WM_DATASET_ADDRESS_DIALOG = WM_USER + 5;
const UINT WM_DATASET_EDITOR_DIALOG = WM_USER + 6;
const UINT WM_CO2_DIALOG = WM_USER + 7;
const UINT WM_TRANSFER_DIALOG = WM_USER + 9;
const UINT WM_DLG_REFRESH = WM_USER + 10;
const UINT WM_FREE_TELE_BEGIN = WM_USER + 11;
const UINT WM_FREE_TELE_END = WM_USER + 12;
const UINT WM_AUTOSEARCH_DIALOG = WM_USER + 13;
const UINT WM_MSGBOX_REQUEST = WM_USER + 14;
const UINT WM_PLEASE_WAIT = WM_USER + 15;
const UINT WM_PROT_FILE_FULL = WM_USER + 16;
const UINT WM_MEASURE_FILE_FULL = WM_USER + 17;
const UINT WM_INIT_PROGRESS = WM_USER + 18;
// wParam of WM_MEASURE_FILE_FULL: which file reached its limit.
const WPARAM kFileFullMeasure = 0;
const WPARAM kFileFullHistory = 1;

// The frame's own request to rebuild its caption on its thread.
const UINT WM_FRAME_TITLE_REFRESH = WM_APP + 1;
// A status text set on another thread: lParam is that thread's own copy of
// the text (new[], freed by the frame), 0 for "Ready...".
const UINT WM_FRAME_STATUS_TEXT = WM_APP + 2;

// Help: the messages by which windows take part, and the bases of the help
// contexts (command id, dialog resource number, non-client hit-test code).
const UINT WM_SHOW_HELP_ID = 0x0365;
const UINT WM_QUERY_HELP_ID = 0x0366;
const UINT WM_END_HELP_MODE = 0x0367;
const DWORD HELP_ID_COMMAND = 0x10000;
const DWORD HELP_ID_DIALOG = 0x20000;
const DWORD HELP_ID_AREA = 0x40000;

const int kStatusTextChars = 512;
const int kStatusTimeoutTicks = 50;     // 10 s of frame timer ticks
const int kFrameTitleChars = 256;       // 255 characters and the terminator
const DWORD kAutoStartInitialTicks = 9; // frame timer ticks to the first automatic start: the second tick

// The status bar's own thread only (a send from another thread would wait
// for the user-interface thread, which may be waiting for the sender):
// shows the text in the status bar as it stands.
void ShowStatusBarText(const wchar_t* pszText);
// Shows a status text (first line only) for 10 s, or "Ready..." for null.
// Any thread, never waits. Only the frame's thread writes szStatusText and
// the status bar: another thread posts a copy of its text's first line to
// the frame (WM_FRAME_STATUS_TEXT), which shows it in its turn; a copy that
// cannot be made or posted is not shown. Without a frame the calling thread
// keeps the text itself.
void SetStatusText(const wchar_t* pszText);
// The frame's answer to WM_FRAME_STATUS_TEXT: shows the posted copy and
// frees it. The frame's thread (a test's stand-in frame calls it too).
void OnStatusTextRequest(LPARAM lParamCopy);
void SetStatusTextById(UINT idText);
// Sets the caption from the program's state (product, version, selected
// device, adapter). Any thread: another thread posts WM_FRAME_TITLE_REFRESH
// when the caption changed, and the frame sets it in its turn.
void UpdateFrameTitle();

// Builds the frame caption from its parts (at most cchTitle - 1 characters).
void BuildFrameTitle(wchar_t* pszTitle, int cchTitle, const wchar_t* pszProduct,
                     const wchar_t* pszVersion, const wchar_t* pszDevice, BOOL fAdapter,
                     DWORD iAdapter, DWORD dwHwRevision);
