// The "Please wait" notice (dialog 166, modeless): workers open it through
// the frame (WM_PLEASE_WAIT) and close it themselves with a sent Cancel.
#include <windows.h>

#include "core/app.h"
#include "resources/dialogs/progress.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/workers.h"

namespace {

BOOL OnPleaseWaitInit(HWND hDlg, const wchar_t* pszText)
{
    DlgCenterOnFrame(hDlg);
    if (pszText) SetDlgItemTextW(hDlg, IDC_PLEASE_WAIT_TEXT, pszText);
    return TRUE;
}

// Gives no help context: the query goes on to the owner.
INT_PTR CALLBACK PleaseWaitDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnPleaseWaitInit(hDlg, reinterpret_cast<const wchar_t*>(lParam));
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) DestroyWindow(hDlg);
        return TRUE;
    default: return FALSE;
    }
}

// Its window is read by workers to decide whether to send.
ModelessDialog PleaseWaitDlg = {IDD_PLEASE_WAIT, PleaseWaitDlgProc, nullptr, nullptr, TRUE};

}  // namespace

void PleaseWaitDialog(HWND hwndOwner, LPARAM lParamText)
{
    OpenModelessDialog(&PleaseWaitDlg, hwndOwner, lParamText);
}

void ClosePleaseWaitDialog()
{
    CloseModelessDialog(&PleaseWaitDlg);
}

BOOL IsPleaseWaitDialogOpen()
{
    return ModelessDialogExists(&PleaseWaitDlg);
}

HWND GetPleaseWaitDialogWindow()
{
    return ModelessDialogWindow(&PleaseWaitDlg);
}
