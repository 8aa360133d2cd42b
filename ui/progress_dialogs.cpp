// The progress dialogs: initialisation (154, modeless), EEPROM transfer
// (153, modal on the user-interface thread), and the two a module runs on
// its own thread, "Measurement running..." (189) and "Test running" (160).
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "core/timing.h"
#include "core/winutil.h"
#include "resources/dialogs/progress.h"
#include "ui/workers.h"

namespace {

const DWORD kHelpIdDialogBase = 0x20000;

// The progress dialogs poll their records; 100 ms is quick enough for a bar
// and lets a finished transfer close "at the next tick".
const UINT_PTR kProgressTimerId = 9;
const UINT kProgressTimerMs = 100;

// The measurement of the PWM master unit takes about 7.6 s; the bar walks
// 0..150 in steps of 2, one step per 100 ms.
const int kMeasureRangeMax = 150;
const int kMeasureStep = 2;
const DWORD kMeasureStepMs = 100;

// The pump-pressure test gives the user 20 s; the text is refreshed five
// times a second so that the seconds never lag visibly.
const UINT_PTR kTestTimerId = 12;
const UINT kTestTimerMs = 200;
const DWORD kTestDurationMs = 20000;
const LONG kMsPerSecond = 1000;
const LONG kHalfSecondMs = 500;
const UINT kIdsTestRunningText = 21041;   // "Please adjust pump pressure\n\n%d seconds left"
const int kTestTextChars = 256;

// Written by the user-interface thread only.
HWND hwndInitProgress = nullptr;
// The record as the dialog last showed it (user-interface thread).
InitProgressRecord InitProgressShown = {0, 0, 0, 0};

// Continues from one measurement dialog to the next: each run resets it to
// 0 when it ends (the calling module thread).
int iMeasureCounter = 0;

// The Pemrik module's measurement clock: one bar step per kMeasureStepMs of
// the timing clock. Lives on the stack of MeasureProgressDialog.
struct MeasureSession {
    MsTimeout tmoStep;
};

void EnsureProgressClass()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
}

void CenterOnFrame(HWND hDlg)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
}

INT_PTR AnswerHelpQuery(HWND hDlg, DWORD idDialog)
{
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, static_cast<LONG_PTR>(kHelpIdDialogBase + idDialog));
    return TRUE;
}

void SetBarRange(HWND hDlg, int idBar, DWORD dwMin, DWORD dwMax)
{
    SendDlgItemMessageW(hDlg, idBar, PBM_SETRANGE32, static_cast<WPARAM>(dwMin), static_cast<LPARAM>(dwMax));
}

void SetBarPos(HWND hDlg, int idBar, DWORD dwPos)
{
    SendDlgItemMessageW(hDlg, idBar, PBM_SETPOS, static_cast<WPARAM>(dwPos), 0);
}

// --- Initialisation progress (154) ---

void SnapshotInitProgress(InitProgressRecord* pShown)
{
    pShown->dwMin = InitProgress.dwMin;
    pShown->dwMax = InitProgress.dwMax;
    pShown->dwPos = InitProgress.dwPos;
    pShown->fDone = InitProgress.fDone;
}

BOOL OnInitProgressInit(HWND hDlg)
{
    hwndInitProgress = hDlg;
    fInitProgressOpen = TRUE;
    CenterOnFrame(hDlg);
    SnapshotInitProgress(&InitProgressShown);
    SetBarRange(hDlg, IDC_INIT_BAR, InitProgressShown.dwMin, InitProgressShown.dwMax);
    SetBarPos(hDlg, IDC_INIT_BAR, InitProgressShown.dwPos);
    SetTimer(hDlg, kProgressTimerId, kProgressTimerMs, nullptr);
    return TRUE;
}

void OnInitProgressTick(HWND hDlg)
{
    InitProgressRecord now;
    SnapshotInitProgress(&now);
    if (now.dwMin != InitProgressShown.dwMin || now.dwMax != InitProgressShown.dwMax) {
        SetBarRange(hDlg, IDC_INIT_BAR, now.dwMin, now.dwMax);
        SetBarPos(hDlg, IDC_INIT_BAR, now.dwPos);
    } else if (now.dwPos != InitProgressShown.dwPos) {
        SetBarPos(hDlg, IDC_INIT_BAR, now.dwPos);
    }
    InitProgressShown = now;
    if (now.fDone) {
        KillTimer(hDlg, kProgressTimerId);
        DestroyWindow(hDlg);
        fInitProgressOpen = FALSE;
    }
}

// Only hides the progress: the module goes on connecting, and the next
// SetInitProgressRange opens the dialog again.
void OnInitProgressCancel()
{
    InitProgress.fDone = 1;
}

void OnInitProgressDestroy(HWND hDlg)
{
    fInitProgressOpen = FALSE;
    if (hwndInitProgress == hDlg) hwndInitProgress = nullptr;
}

INT_PTR CALLBACK InitProgressDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnInitProgressInit(hDlg);
    case WM_TIMER:
        if (wParam == kProgressTimerId) OnInitProgressTick(hDlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) OnInitProgressCancel();
        return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_INIT_PROGRESS);
    case WM_DESTROY: OnInitProgressDestroy(hDlg); return FALSE;
    default: return FALSE;
    }
}

// --- Transfer progress (153) ---

BOOL OnTransferInit(HWND hDlg)
{
    CenterOnFrame(hDlg);
    SetBarRange(hDlg, IDC_TRANSFER_BAR, TransferProgress.dwFirst, TransferProgress.dwEnd);
    SetBarPos(hDlg, IDC_TRANSFER_BAR, TransferProgress.dwCurrent);
    SetTimer(hDlg, kProgressTimerId, kProgressTimerMs, nullptr);
    return TRUE;
}

void OnTransferTick(HWND hDlg)
{
    SetBarPos(hDlg, IDC_TRANSFER_BAR, TransferProgress.dwCurrent);
    if (TransferProgress.fDone) {
        KillTimer(hDlg, kProgressTimerId);
        EndDialog(hDlg, 0);
    }
}

// Nothing else reads fDone as a cancel: the transfer goes on, only the
// dialog closes at the next tick.
void OnTransferCancel()
{
    TransferProgress.fDone = 1;
}

INT_PTR CALLBACK TransferDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnTransferInit(hDlg);
    case WM_TIMER:
        if (wParam == kProgressTimerId) OnTransferTick(hDlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) OnTransferCancel();
        return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_TRANSFER_PROGRESS);
    default: return FALSE;
    }
}

// --- Measurement progress (189) ---

BOOL OnMeasureInit(HWND hDlg, MeasureSession* pSession)
{
    SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(pSession));
    CenterOnFrame(hDlg);
    SetBarRange(hDlg, IDC_MEASURE_BAR, 0, kMeasureRangeMax);
    SetBarPos(hDlg, IDC_MEASURE_BAR, static_cast<DWORD>(iMeasureCounter));
    TimeoutStart(&pSession->tmoStep, kMeasureStepMs);
    SetTimer(hDlg, kProgressTimerId, kProgressTimerMs, nullptr);
    return TRUE;
}

// One bar step; TRUE when it ended the dialog.
BOOL MeasureStep(HWND hDlg)
{
    SetBarPos(hDlg, IDC_MEASURE_BAR, static_cast<DWORD>(iMeasureCounter));
    iMeasureCounter += kMeasureStep;
    if (iMeasureCounter <= kMeasureRangeMax) return FALSE;
    iMeasureCounter = 0;
    KillTimer(hDlg, kProgressTimerId);
    EndDialog(hDlg, 0);
    return TRUE;
}

// Steps go by the timing clock, not by timer messages: a late timer message
// catches up, and a test that moves the clock sees exactly one step per
// 100 ms.
void OnMeasureTick(HWND hDlg)
{
    MeasureSession* pSession = reinterpret_cast<MeasureSession*>(GetWindowLongPtrW(hDlg, DWLP_USER));
    if (!pSession) return;
    while (TimeoutExpired(&pSession->tmoStep)) {
        TimeoutExtend(&pSession->tmoStep, kMeasureStepMs);
        if (MeasureStep(hDlg)) break;
    }
}

INT_PTR CALLBACK MeasureDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnMeasureInit(hDlg, reinterpret_cast<MeasureSession*>(lParam));
    case WM_TIMER:
        if (wParam == kProgressTimerId) OnMeasureTick(hDlg);
        return TRUE;
    case WM_COMMAND: return TRUE;  // cannot be cancelled
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_MEASURE_RUNNING);
    default: return FALSE;
    }
}

// --- Test running (160) ---

DWORD GetTestEnd(HWND hDlg)
{
    return static_cast<DWORD>(GetWindowLongPtrW(hDlg, DWLP_USER));
}

BOOL OnTestInit(HWND hDlg)
{
    SetWindowLongPtrW(hDlg, DWLP_USER, static_cast<LONG_PTR>(GetMsClock() + kTestDurationMs));
    CenterOnFrame(hDlg);
    SetTimer(hDlg, kTestTimerId, kTestTimerMs, nullptr);
    PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
    return TRUE;
}

void OnTestTick(HWND hDlg)
{
    // Signed difference: the end may lie beyond the clock's wrap.
    if (static_cast<LONG>(GetMsClock() - GetTestEnd(hDlg)) >= 0) {
        KillTimer(hDlg, kTestTimerId);
        EndDialog(hDlg, 1);
        return;
    }
    PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
}

void OnTestRefresh(HWND hDlg)
{
    wchar_t szFormat[kTestTextChars] = L"";
    wchar_t szText[kTestTextChars] = L"";
    LoadStringW(hResInstance, kIdsTestRunningText, szFormat, kTestTextChars);
    LONG lLeftMs = static_cast<LONG>(GetTestEnd(hDlg) - GetMsClock());
    // A refresh posted just before the end may be handled just after it.
    if (lLeftMs < 0) lLeftMs = 0;
    swprintf(szText, kTestTextChars, szFormat, static_cast<int>((lLeftMs + kHalfSecondMs) / kMsPerSecond));
    SetDlgItemTextW(hDlg, IDC_TEST_RUNNING_TEXT, szText);
}

void OnTestCancel(HWND hDlg)
{
    KillTimer(hDlg, kTestTimerId);
    EndDialog(hDlg, 2);
}

INT_PTR CALLBACK TestRunningDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnTestInit(hDlg);
    case WM_TIMER:
        if (wParam == kTestTimerId) OnTestTick(hDlg);
        return TRUE;
    case WM_DLG_REFRESH: OnTestRefresh(hDlg); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) OnTestCancel(hDlg);
        return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_TEST_RUNNING);
    default: return FALSE;
    }
}

}  // namespace

void InitProgressDialog(HWND hwndOwner)
{
    if (hwndInitProgress && IsWindow(hwndInitProgress)) return;
    EnsureProgressClass();
    HWND hDlg = CreateDialogParamW(hResInstance, MAKEINTRESOURCEW(IDD_INIT_PROGRESS), hwndOwner,
                                   InitProgressDlgProc, 0);
    if (hDlg) ShowWindow(hDlg, SW_SHOW);
}

HWND GetInitProgressDialogWindow()
{
    return hwndInitProgress;
}

void TransferProgressDialog(HWND hwndOwner)
{
    EnsureProgressClass();
    DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_TRANSFER_PROGRESS), hwndOwner, TransferDlgProc, 0);
}

int MeasureProgressDialog(HWND hwndOwner)
{
    EnsureProgressClass();
    MeasureSession session = {};
    DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_MEASURE_RUNNING), hwndOwner, MeasureDlgProc,
                    reinterpret_cast<LPARAM>(&session));
    return 0;
}

int TestRunningDialog(HWND hwndOwner)
{
    INT_PTR iResult = DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_TEST_RUNNING), hwndOwner,
                                      TestRunningDlgProc, 0);
    // A dialog that could not be created (-1) counts as neither run out nor
    // cancelled: the caller ends its test.
    return iResult > 0 ? static_cast<int>(iResult) : 0;
}
