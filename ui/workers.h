// The dialogs that answer the workers' requests (core/worker_requests.h):
// the device modules, the automatic device search, the data-set thread and
// the CO2 worker show something on the screen through them, although every
// window belongs to the user-interface thread. A worker runs one of the
// modal progress dialogs on its own thread, or the frame answers its
// private messages with the open functions below.
//
// Dialogs (resources/dialogs/progress.rc): 153 transfer progress, 154
// initialisation progress, 160 "Test running", 163 automatic search, 166
// "Please wait", 189 "Measurement running...". All centre themselves on the
// frame when they open and, but for 166, answer the help-context query with
// their dialog context.
#pragma once
#include <windows.h>

#include "core/worker_requests.h"

// --- Initialisation progress (the record: core/worker_requests.h) --------

// Creates and shows the modeless dialog 154 on the record; nothing while it
// is open. User-interface thread, on WM_INIT_PROGRESS.
void InitProgressDialog(HWND hwndOwner);
// Dialog 154, or null while it does not exist; the message loop offers it
// the keyboard so that Escape closes it.
HWND GetInitProgressDialogWindow();

// --- EEPROM transfer progress (the record: core/worker_requests.h) -------

// Runs the modal dialog 153 until fDone is set (its Cancel only sets fDone,
// and not during a write; the transfer goes on). User-interface thread, on WM_TRANSFER_DIALOG.
void TransferProgressDialog(HWND hwndOwner);

// --- Modal dialogs a module runs on its own thread -----------------------

// Dialog 189: a bar from 0 to 150 that moves by 2 every 100 ms of the
// timing clock and ends the dialog when it passes 150 (76 steps, about
// 7.6 s); it cannot be cancelled. Blocks the calling thread (a module's
// receive or schedule thread) for that time; returns 0.
int MeasureProgressDialog(HWND hwndOwner);

// Dialog 160: counts 20 s of the timing clock down in text IDS_TEST_RUNNING. Returns 1
// when the time has run out, 2 when the user cancelled. Blocks the calling
// thread (the component-test slot) up to 20 s.
int TestRunningDialog(HWND hwndOwner);

// --- "Please wait" notice (dialog 166) -----------------------------------

// Creates and shows the notice with the text (wide, may be null) unless it
// exists; an open notice keeps its first text. User-interface thread, on
// WM_PLEASE_WAIT (lParam = the text).
void PleaseWaitDialog(HWND hwndOwner, LPARAM lParamText);
// Sends the notice its Cancel command, which destroys it. Any thread; from a
// worker it waits until the user-interface thread has handled the command,
// so the user-interface thread must not wait for that worker without
// serving sent messages (core/uiwait.h).
void ClosePleaseWaitDialog();
BOOL IsPleaseWaitDialogOpen();
HWND GetPleaseWaitDialogWindow();

// --- Automatic search dialog (163) ---------------------------------------

// Creates and shows the modeless dialog unless it exists. User-interface
// thread, on WM_AUTOSEARCH_DIALOG.
void AutoSearchDialog(HWND hwndOwner);
// Shows the device name and last - current remaining units, while the
// dialog exists. Search thread; waits until the dialog has redrawn.
void UpdateAutoSearchDialog(const wchar_t* pszDeviceName, WORD wCurrent, WORD wLast);
// Sends the dialog its Cancel command when it exists. Search thread; waits
// until it is destroyed.
void CloseAutoSearchDialog();
// Nonzero while the dialog exists; the search ends when the user closed it.
BOOL IsAutoSearchDialogOpen();
HWND GetAutoSearchDialogWindow();

// --- File-size notices ---------------------------------------------------

// "Attention!" with text IDS_PROTOCOL_FILE_FULL (protocol file) or
// IDS_MEASURE_FILE_FULL (measurement protocol) formatted with the file
// name, exclamation icon, OK. Nothing for a null name. User-interface thread, on WM_PROT_FILE_FULL /
// WM_MEASURE_FILE_FULL (lParam = the file name); blocks until answered.
void ProtocolSizeWarning(HWND hwndOwner, LPARAM lParamFileName);
void MeasureProtocolSizeWarning(HWND hwndOwner, LPARAM lParamFileName);
