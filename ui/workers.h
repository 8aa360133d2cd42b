// Worker requests and progress dialogs: the small pieces through which the
// device modules, the automatic device search, the data-set thread and the
// CO2 worker show something on the screen, although every window belongs to
// the user-interface thread. A worker asks the frame for a message box
// (fRequestMessageBox), advances the initialisation progress record, or runs
// one of the modal progress dialogs on its own thread; the frame answers its
// private messages with the open functions below.
//
// Dialogs (resources/dialogs/progress.rc): 153 transfer progress, 154
// initialisation progress, 160 "Test running", 163 automatic search, 166
// "Please wait", 189 "Measurement running...". All centre themselves on the
// frame when they open and, but for 166, answer the help-context query with
// their dialog context.
#pragma once
#include <windows.h>

// --- Message-box request -------------------------------------------------

const int kMsgBoxCaptionBufChars = 256;
const int kMsgBoxTextBufChars = 1024;

// A box a worker wants the frame to show. The requesting code owns the
// record (a static one in every caller) and keeps it alive until nResult is
// nonzero; it clears the whole record before it fills it for the next
// question.
struct MsgBoxRequest {
    HWND hwndOwner;                             // receives the request and owns the box (the frame)
    DWORD idCaption;                            // string id of the caption; 0: szCaption is filled
    DWORD idText;                               // string id of the text; 0: szText is filled
    wchar_t szCaption[kMsgBoxCaptionBufChars];
    wchar_t szText[kMsgBoxTextBufChars];
    UINT uType;                                 // MB_* buttons and icon, passed unchanged
    volatile LONG nResult;                      // 0 while unanswered, then the button id (IDOK, IDYES, ...)
};

// Loads the caption and text of the nonzero ids into the record, sets
// nResult to 0 and posts WM_MSGBOX_REQUEST (wParam = the record) to
// hwndOwner. Returns nonzero once the request is posted, 0 for a null record
// or owner, and 0 when the owner is gone or its queue stays full through
// every retry (a bounded handful of short sleeps), so a worker never spins
// on a frame that no longer exists. Any thread; never waits for the user.
BOOL fRequestMessageBox(MsgBoxRequest* pRequest);

// fRequestMessageBox for a record whose caption and text are filled
// already: nothing is loaded, the ids only tell the test script where the
// texts came from. The same results; any thread, never waits for the user.
BOOL PostMsgBoxRequest(MsgBoxRequest* pRequest);

// The frame's answer to WM_MSGBOX_REQUEST: shows the request's box (owner,
// text, caption, style) through KdsMessageBox and stores the button in
// nResult. A null request does nothing. User-interface thread; blocks until
// the box is answered.
void HandleMsgBoxRequest(HWND hwndFrame, WPARAM wParamRequest);

// --- Initialisation progress ---------------------------------------------

// The connection progress of a device module. dwMin is always 0. Range and
// done change under csInitProgress; the position and the dialog's reads are
// single aligned 32-bit accesses. Modules that set the record themselves
// (the Quillon module) write the four words and post WM_INIT_PROGRESS.
struct InitProgressRecord {
    volatile DWORD dwMin;
    volatile DWORD dwMax;
    volatile DWORD dwPos;
    volatile DWORD fDone;
};
extern InitProgressRecord InitProgress;
// 1 while dialog 154 exists; written by the user-interface thread.
extern volatile BOOL fInitProgressOpen;

// Under csInitProgress: done 0, range 0..dwMax, position 0; then, unless
// dialog 154 is open, posts WM_INIT_PROGRESS to the frame. Device-module
// schedule thread; never blocks beyond the lock. csInitProgress must exist
// (WinMain creates it before any module starts).
void SetInitProgressRange(DWORD dwMax);
// Stores lPos clamped to dwMin..dwMax (signed comparison) and refreshes the
// frame caption. Device-module schedule thread.
void SetInitProgressPos(LONG lPos);
// Under csInitProgress: position := maximum, done := 1; the dialog closes at
// its next tick. Any thread.
void SetInitProgressDone();
// Creates and shows the modeless dialog 154 on the record; nothing while it
// is open. User-interface thread, on WM_INIT_PROGRESS.
void InitProgressDialog(HWND hwndOwner);
// Dialog 154, or null while it does not exist; the message loop offers it
// the keyboard so that Escape closes it.
HWND GetInitProgressDialogWindow();

// --- EEPROM transfer progress --------------------------------------------

// The running transfer of the data-set thread: it sets dwFirst, dwEnd,
// dwCurrent and clears fDone before it posts WM_TRANSFER_DIALOG, and sets
// fDone when the transfer call returns; the device modules publish the
// address they transfer in dwCurrent. Dialog 153 reads the first three and
// reads and writes fDone. fWriteRunning (data-set thread) is set while the
// transfer writes into the device: the dialog then stays until it ends.
struct TransferProgressRecord {
    volatile DWORD dwFirst;
    volatile DWORD dwEnd;
    volatile DWORD dwCurrent;
    volatile DWORD fDone;
    volatile DWORD fWriteRunning;
};
extern TransferProgressRecord TransferProgress;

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
