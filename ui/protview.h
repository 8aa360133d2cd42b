// Protocol view: the MDI child in which the user watches the protocol, a
// thin frame around one terminal control that keeps the last 2000 lines.
// Also the small services about the protocol that the rest of the program
// calls: open, close, start and stop, clear, and the status texts of the
// device modules' own dialogs. User-interface thread unless noted.
#pragma once
#include <windows.h>

const int kProtViewLines = 2000;
const DWORD kProtViewHelpId = 0x5F005;
// Private message of the view: lines from other threads are waiting.
const UINT WM_PROTVIEW_LINES = WM_USER + 100;

// Registers KDSProtViewClass. Nonzero on success, also when the class is
// registered already. At start-up.
BOOL RegisterProtViewClass(HINSTANCE hInstance);

// Opens the view in hwndMDIClient unless it is open: rebuilds the user
// filters, creates the child and applies the placement stored in ProtView
// "Pos".
void OpenProtView();
// Destroys the view through the MDI client, if it is open.
void CloseProtView();
// Nonzero while the view exists. Any thread (a snapshot).
BOOL IsProtViewOpen();
// 0 while the view is closed, else the terminal's frozen flag.
BOOL IsProtocolStopped();
// Starts a stopped protocol (unfreeze, new time base, start line) or stops
// a running one (stop line, then freeze, so the stop line is the last shown).
void ToggleProtocol();
// Adds "Protocol started/stopped: dd.mm.yy hh:mm:ss" as a note.
void LogProtocolStartStop(BOOL fStopped);
// Empties the terminal.
void ClearProtocol();

// The view's window and its terminal; null while closed. Written on the
// user-interface thread only.
HWND GetProtViewWindow();
HWND GetProtTerminalWindow();

// Sets string idText (at most 199 characters, line breaks kept) as the text
// of the status control of the device dialog hDlg: 1223 of dialog 184,
// 1227 of dialog 188, 1236 of dialog 197. 1 on success, 0 when the text
// cannot be loaded or set. Module threads while their dialog is open; the
// text is set by a message sent to the dialog's thread.
BOOL SetPexorDlgStatus(HWND hDlg, UINT idText);
BOOL SetPemrikDlgStatus(HWND hDlg, UINT idText);
BOOL SetFernlinkDlgStatus(HWND hDlg, UINT idText);

// Queue between the protocol log and the view (called by the protocol log
// under its lock): keeps the line for the terminal if a terminal exists.
// Returns TRUE when a line was queued.
BOOL ProtViewQueueLine(const wchar_t* pszLine, COLORREF crText, COLORREF crBack);
// After the protocol lock is released: on the view's thread hands the queued
// lines to the terminal now; on any other thread posts one wake-up to the
// view and returns at once.
void ProtViewDeliverQueued();
