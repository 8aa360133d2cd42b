// The modeless notices that workers open through the frame and close or
// update themselves: "Please wait" (166) and the automatic control unit
// search (163). Both live on the user-interface thread; workers reach them
// only by sent messages.
#include <windows.h>

#include "core/app.h"
#include "core/frame.h"
#include "core/winutil.h"
#include "resources/dialogs/progress.h"
#include "ui/workers.h"

namespace {

const DWORD kHelpIdDialogBase = 0x20000;

// Written by the user-interface thread; read by workers to decide whether to
// send.
HWND volatile hwndPleaseWait = nullptr;
HWND volatile hwndAutoSearch = nullptr;

BOOL IsOpen(HWND hwnd)
{
    return hwnd && IsWindow(hwnd);
}

void CenterOnFrame(HWND hDlg)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
}

void SendCancel(HWND hDlg)
{
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// --- Please wait (166) ---

BOOL OnPleaseWaitInit(HWND hDlg, const wchar_t* pszText)
{
    hwndPleaseWait = hDlg;
    CenterOnFrame(hDlg);
    if (pszText) SetDlgItemTextW(hDlg, IDC_PLEASE_WAIT_TEXT, pszText);
    return TRUE;
}

void OnPleaseWaitCancel(HWND hDlg)
{
    DestroyWindow(hDlg);
    hwndPleaseWait = nullptr;
}

void OnPleaseWaitDestroy(HWND hDlg)
{
    if (hwndPleaseWait == hDlg) hwndPleaseWait = nullptr;
}

// Gives no help context: the query goes on to the owner.
INT_PTR CALLBACK PleaseWaitDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnPleaseWaitInit(hDlg, reinterpret_cast<const wchar_t*>(lParam));
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) OnPleaseWaitCancel(hDlg);
        return TRUE;
    case WM_DESTROY: OnPleaseWaitDestroy(hDlg); return FALSE;
    default: return FALSE;
    }
}

// --- Automatic search (163) ---

BOOL OnAutoSearchInit(HWND hDlg)
{
    hwndAutoSearch = hDlg;
    CenterOnFrame(hDlg);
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
void OnAutoSearchCancel(HWND hDlg)
{
    DestroyWindow(hDlg);
    hwndAutoSearch = nullptr;
}

void OnAutoSearchDestroy(HWND hDlg)
{
    if (hwndAutoSearch == hDlg) hwndAutoSearch = nullptr;
}

INT_PTR CALLBACK AutoSearchDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnAutoSearchInit(hDlg);
    case WM_DLG_REFRESH:
        OnAutoSearchRefresh(hDlg, reinterpret_cast<const wchar_t*>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) OnAutoSearchCancel(hDlg);
        return TRUE;
    case WM_QUERY_HELP_ID:
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, static_cast<LONG_PTR>(kHelpIdDialogBase + IDD_AUTOSEARCH));
        return TRUE;
    case WM_DESTROY: OnAutoSearchDestroy(hDlg); return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void PleaseWaitDialog(HWND hwndOwner, LPARAM lParamText)
{
    if (IsOpen(hwndPleaseWait)) return;
    HWND hDlg = CreateDialogParamW(hResInstance, MAKEINTRESOURCEW(IDD_PLEASE_WAIT), hwndOwner, PleaseWaitDlgProc,
                                   lParamText);
    if (hDlg) ShowWindow(hDlg, SW_SHOW);
}

void ClosePleaseWaitDialog()
{
    HWND hDlg = hwndPleaseWait;
    if (IsOpen(hDlg)) SendCancel(hDlg);
}

BOOL IsPleaseWaitDialogOpen()
{
    return IsOpen(hwndPleaseWait);
}

HWND GetPleaseWaitDialogWindow()
{
    return hwndPleaseWait;
}

void AutoSearchDialog(HWND hwndOwner)
{
    if (IsOpen(hwndAutoSearch)) return;
    HWND hDlg = CreateDialogParamW(hResInstance, MAKEINTRESOURCEW(IDD_AUTOSEARCH), hwndOwner, AutoSearchDlgProc, 0);
    if (hDlg) ShowWindow(hDlg, SW_SHOW);
}

void UpdateAutoSearchDialog(const wchar_t* pszDeviceName, WORD wCurrent, WORD wLast)
{
    HWND hDlg = hwndAutoSearch;
    if (IsOpen(hDlg)) SendMessageW(hDlg, WM_DLG_REFRESH, reinterpret_cast<WPARAM>(pszDeviceName), MAKELPARAM(wCurrent, wLast));
}

void CloseAutoSearchDialog()
{
    HWND hDlg = hwndAutoSearch;
    if (IsOpen(hDlg)) SendCancel(hDlg);
}

BOOL IsAutoSearchDialogOpen()
{
    return IsOpen(hwndAutoSearch);
}

HWND GetAutoSearchDialogWindow()
{
    return hwndAutoSearch;
}
