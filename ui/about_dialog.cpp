// About KDS (dialog 140): product name, version and build date, legal notice
// and the support line.
#include "ui/settings_dialogs.h"

#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "dialogs/settings.h"
#include "resources/string_ids.h"
#include "ui/dialog_util.h"

namespace {

const int kAboutLineChars = 512;

void OnAboutInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    SetDlgItemTextW(hDlg, IDC_ABOUT_PRODUCT, Program.szProductName);
    SetDlgItemTextW(hDlg, IDC_ABOUT_COPYRIGHT, Program.szLegalCopyright);
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
    wchar_t szLine[kAboutLineChars] = {};
    swprintf(szLine, kAboutLineChars, L"%ls [%hs]", Program.szProductVersion, __DATE__);
    SetDlgItemTextW(hDlg, IDC_ABOUT_VERSION, szLine);
    SetDlgItemTextW(hDlg, IDC_ABOUT_SUPPORT, DlgLoadText(IDS_SUPPORT_LINE).c_str());
}

INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnAboutInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_ABOUT);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) EndDialog(hDlg, 1);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int AboutDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_ABOUT), hwndOwner, AboutDlgProc, 0));
}
