// Worker requests: how the device modules, the automatic device search,
// the data-set thread and the CO2 worker ask for something on the screen
// although every window belongs to the user-interface thread. A worker asks
// the frame for a message box (fRequestMessageBox) and advances the
// initialisation and transfer progress records; the frame answers with the
// dialogs of ui/workers.h.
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
