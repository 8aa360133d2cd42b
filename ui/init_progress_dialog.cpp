// The initialisation progress (dialog 154, modeless): follows the
// InitProgress record that a device module advances while it connects, and
// closes itself once the record says done.
#include <windows.h>

#include "core/app.h"
#include "core/frame.h"
#include "resources/dialogs/progress.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/workers.h"

namespace {

// The dialog polls the record; 100 ms is quick enough for a bar.
const UINT_PTR kProgressTimerId = 9;
const UINT kProgressTimerMs = 100;

// The record as the dialog last showed it (user-interface thread).
InitProgressRecord InitProgressShown = {0, 0, 0, 0};

void SnapshotInitProgress(InitProgressRecord* pShown)
{
    pShown->dwMin = InitProgress.dwMin;
    pShown->dwMax = InitProgress.dwMax;
    pShown->dwPos = InitProgress.dwPos;
    pShown->fDone = InitProgress.fDone;
}

BOOL OnInitProgressInit(HWND hDlg)
{
    fInitProgressOpen = TRUE;
    DlgCenterOnFrame(hDlg);
    SnapshotInitProgress(&InitProgressShown);
    DlgSetBarRange(hDlg, IDC_INIT_BAR, InitProgressShown.dwMin, InitProgressShown.dwMax);
    DlgSetBarPos(hDlg, IDC_INIT_BAR, InitProgressShown.dwPos);
    SetTimer(hDlg, kProgressTimerId, kProgressTimerMs, nullptr);
    return TRUE;
}

void OnInitProgressTick(HWND hDlg)
{
    InitProgressRecord now;
    SnapshotInitProgress(&now);
    if (now.dwMin != InitProgressShown.dwMin || now.dwMax != InitProgressShown.dwMax) {
        DlgSetBarRange(hDlg, IDC_INIT_BAR, now.dwMin, now.dwMax);
        DlgSetBarPos(hDlg, IDC_INIT_BAR, now.dwPos);
    } else if (now.dwPos != InitProgressShown.dwPos) {
        DlgSetBarPos(hDlg, IDC_INIT_BAR, now.dwPos);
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
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_INIT_PROGRESS);
    case WM_DESTROY: fInitProgressOpen = FALSE; return FALSE;
    default: return FALSE;
    }
}

ModelessDialog InitProgressDlg = {IDD_INIT_PROGRESS, InitProgressDlgProc, nullptr, nullptr, TRUE};

}  // namespace

void InitProgressDialog(HWND hwndOwner)
{
    EnsureProgressClass();
    OpenModelessDialog(&InitProgressDlg, hwndOwner, 0);
}

HWND GetInitProgressDialogWindow()
{
    return ModelessDialogWindow(&InitProgressDlg);
}
