// "Measurement running..." (dialog 189, modal): run by the Pemrik module on
// its own thread while the PWM master unit measures.
#include <windows.h>

#include "core/app.h"
#include "core/frame.h"
#include "core/timing.h"
#include "resources/dialogs/progress.h"
#include "ui/dialog_util.h"
#include "ui/workers.h"

namespace {

const UINT_PTR kProgressTimerId = 9;
const UINT kProgressTimerMs = 100;

// The measurement of the PWM master unit takes about 7.6 s; the bar walks
// 0..150 in steps of 2, one step per 100 ms.
const int kMeasureRangeMax = 150;
const int kMeasureStep = 2;
const DWORD kMeasureStepMs = 100;

// Continues from one measurement dialog to the next: each run resets it to
// 0 when it ends (the calling module thread).
int iMeasureCounter = 0;

// The Pemrik module's measurement clock: one bar step per kMeasureStepMs of
// the timing clock. Lives on the stack of MeasureProgressDialog.
struct MeasureSession {
    MsTimeout tmoStep;
};

BOOL OnMeasureInit(HWND hDlg, MeasureSession* pSession)
{
    SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(pSession));
    DlgCenterOnFrame(hDlg);
    DlgSetBarRange(hDlg, IDC_MEASURE_BAR, 0, kMeasureRangeMax);
    DlgSetBarPos(hDlg, IDC_MEASURE_BAR, static_cast<DWORD>(iMeasureCounter));
    TimeoutStart(&pSession->tmoStep, kMeasureStepMs);
    SetTimer(hDlg, kProgressTimerId, kProgressTimerMs, nullptr);
    return TRUE;
}

// One bar step; TRUE when it ended the dialog.
BOOL MeasureStep(HWND hDlg)
{
    DlgSetBarPos(hDlg, IDC_MEASURE_BAR, static_cast<DWORD>(iMeasureCounter));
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
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_MEASURE_RUNNING);
    default: return FALSE;
    }
}

}  // namespace

int MeasureProgressDialog(HWND hwndOwner)
{
    EnsureProgressClass();
    MeasureSession session = {};
    DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_MEASURE_RUNNING), hwndOwner, MeasureDlgProc,
                    reinterpret_cast<LPARAM>(&session));
    return 0;
}
