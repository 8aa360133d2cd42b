// The EEPROM transfer progress (dialog 153, modal on the user-interface
// thread): follows the data-set thread's TransferProgress record.
#include <windows.h>

#include "core/app.h"
#include "core/frame.h"
#include "resources/dialogs/progress.h"
#include "ui/dialog_util.h"
#include "ui/workers.h"

namespace {

// The dialog polls its record; 100 ms is quick enough for a bar and lets a
// finished transfer close "at the next tick".
const UINT_PTR kProgressTimerId = 9;
const UINT kProgressTimerMs = 100;

BOOL OnTransferInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    DlgSetBarRange(hDlg, IDC_TRANSFER_BAR, TransferProgress.dwFirst, TransferProgress.dwEnd);
    DlgSetBarPos(hDlg, IDC_TRANSFER_BAR, TransferProgress.dwCurrent);
    SetTimer(hDlg, kProgressTimerId, kProgressTimerMs, nullptr);
    return TRUE;
}

void OnTransferTick(HWND hDlg)
{
    DlgSetBarPos(hDlg, IDC_TRANSFER_BAR, TransferProgress.dwCurrent);
    if (TransferProgress.fDone) {
        KillTimer(hDlg, kProgressTimerId);
        EndDialog(hDlg, 0);
    }
}

// Nothing else reads fDone as a cancel: the transfer goes on, only the
// dialog closes at the next tick. Not during a write: closing it there
// would give the menu back while cells are still going into the unit.
void OnTransferCancel()
{
    if (TransferProgress.fWriteRunning) return;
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
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_TRANSFER_PROGRESS);
    default: return FALSE;
    }
}

}  // namespace

void TransferProgressDialog(HWND hwndOwner)
{
    EnsureProgressClass();
    DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_TRANSFER_PROGRESS), hwndOwner, TransferDlgProc, 0);
}
