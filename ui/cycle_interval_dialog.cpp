// Time interval of the cyclical commands (dialog 181): the N-Bus slow-cycle
// period.
#include "ui/settings_dialogs.h"

#include <commctrl.h>

#include "core/app.h"
#include "core/frame.h"
#include "dialogs/settings.h"
#include "ui/dialog_util.h"

namespace {

const int kNumberFieldChars = 32;

void OnCycleInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    HWND hwndSpin = GetDlgItem(hDlg, IDC_CYCLE_SPIN);
    SendMessageW(hwndSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IDC_CYCLE_INTERVAL)), 0);
    SendMessageW(hwndSpin, UDM_SETBASE, 10, 0);
    SendMessageW(hwndSpin, UDM_SETRANGE32, 0, static_cast<LPARAM>(kCycleTimeMaxMs));
    SendMessageW(hwndSpin, UDM_SETPOS32, 0, static_cast<LPARAM>(Program.dwCycleTime));
    DlgSetFieldNumber(hDlg, IDC_CYCLE_INTERVAL, Program.dwCycleTime);
}

// The field's text decides, not the up-down's own reading of it, so that
// thousands separators or a control that clamps silently cannot let a
// value outside the cycle range through.
void OnCycleOk(HWND hDlg)
{
    DWORD dwMs = 0;
    if (!fParseCycleInterval(DlgFieldText(hDlg, IDC_CYCLE_INTERVAL, kNumberFieldChars).c_str(), &dwMs)) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    Program.dwCycleTime = dwMs;
    EndDialog(hDlg, 1);
}

INT_PTR CALLBACK CycleDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnCycleInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_CYCLE_INTERVAL);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnCycleOk(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL fParseCycleInterval(const wchar_t* pszText, DWORD* pdwMs)
{
    return ParseDecimalUpTo(pszText, kCycleTimeMaxMs, pdwMs);
}

int CycleIntervalDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_CYCLE_INTERVAL), hwndOwner, CycleDlgProc, 0));
}
