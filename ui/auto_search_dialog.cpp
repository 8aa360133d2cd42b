// The "Automatic control unit search" dialog (163, modeless): the frame
// opens it for the search thread (WM_AUTOSEARCH_DIALOG), which then feeds
// and closes it by sent messages.
#include <windows.h>

#include "core/app.h"
#include "core/frame.h"
#include "resources/dialogs/progress.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/workers.h"

namespace {

BOOL OnAutoSearchInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    return TRUE;
}

void OnAutoSearchRefresh(HWND hDlg, const wchar_t* pszDeviceName, WORD wCurrent, WORD wLast)
{
    SetDlgItemTextW(hDlg, IDC_AUTOSEARCH_DEVICE, pszDeviceName ? pszDeviceName : L"");
    SetDlgItemInt(hDlg, IDC_AUTOSEARCH_REMAINING, static_cast<UINT>(static_cast<int>(wLast) - static_cast<int>(wCurrent)),
                  TRUE);
    // The search thread waits for this send; the fields are painted before
    // it goes on to the next probe, which may keep the line busy for seconds.
    RedrawWindow(hDlg, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// The search thread notices the missing dialog and ends the search.
INT_PTR CALLBACK AutoSearchDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnAutoSearchInit(hDlg);
    case WM_DLG_REFRESH:
        OnAutoSearchRefresh(hDlg, reinterpret_cast<const wchar_t*>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) DestroyWindow(hDlg);
        return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_AUTOSEARCH);
    default: return FALSE;
    }
}

// Its window is read by the search thread to decide whether to send.
ModelessDialog AutoSearchDlg = {IDD_AUTOSEARCH, AutoSearchDlgProc, nullptr, nullptr, TRUE};

}  // namespace

void AutoSearchDialog(HWND hwndOwner)
{
    OpenModelessDialog(&AutoSearchDlg, hwndOwner, 0);
}

void UpdateAutoSearchDialog(const wchar_t* pszDeviceName, WORD wCurrent, WORD wLast)
{
    HWND hDlg = ModelessDialogWindow(&AutoSearchDlg);
    if (hDlg) SendMessageW(hDlg, WM_DLG_REFRESH, reinterpret_cast<WPARAM>(pszDeviceName), MAKELPARAM(wCurrent, wLast));
}

void CloseAutoSearchDialog()
{
    CloseModelessDialog(&AutoSearchDlg);
}

BOOL IsAutoSearchDialogOpen()
{
    return ModelessDialogExists(&AutoSearchDlg);
}

HWND GetAutoSearchDialogWindow()
{
    return ModelessDialogWindow(&AutoSearchDlg);
}
