// Baud rate of the N-Bus block mode (dialog 164).
#include "ui/settings_dialogs.h"

#include "core/app.h"
#include "core/frame.h"
#include "core/errors.h"
#include "core/settings.h"
#include "dialogs/settings.h"
#include "resources/string_ids.h"
#include "ui/dialog_util.h"

namespace {

// Lets the user edit the stored block baud rate in a modal dialog. OK converts the field's text to
// the ANSI code page and hands it to the parser, which decides alone what is valid. An accepted
// rate is stored and ends the dialog with 1; a refused one brings a message and leaves both
// setting and dialog as they were.
const int kBaudFieldChars = 16;

void OnBlockBaudInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    SetDlgItemInt(hDlg, IDC_BLOCK_BAUD, static_cast<UINT>(Settings.Setting.iNBusBlockBaud), FALSE);
}

void OnBlockBaudOk(HWND hDlg)
{
    wchar_t szWide[kBaudFieldChars] = {};
    GetDlgItemTextW(hDlg, IDC_BLOCK_BAUD, szWide, kBaudFieldChars);
    // Fifteen characters at two bytes each and the end take 31 bytes, exactly the size passed to
    // the conversion.
    char szText[kBaudFieldChars * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, szWide, -1, szText, sizeof szText - 1, nullptr, nullptr);
    DWORD dwBaud = 0;
    if (fParseBlockBaud(szText, &dwBaud)) {
        Settings.Setting.iNBusBlockBaud = static_cast<int>(dwBaud);
        EndDialog(hDlg, 1);
        return;
    }
    MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, IDS_INVALID_BAUD, MB_OK | MB_ICONEXCLAMATION);
}

INT_PTR CALLBACK BlockBaudDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnBlockBaudInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_BLOCK_BAUD);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnBlockBaudOk(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL fParseBlockBaud(const char* pszText, DWORD* pdwBaud)
{
    if (!pszText || *pszText < '0' || *pszText > '9') return FALSE;
    DWORD dwBaud = 0;
    for (const char* p = pszText; *p >= '0' && *p <= '9'; p++) {
        dwBaud = dwBaud * 10 + static_cast<DWORD>(*p - '0');
        // Leaving at the first value over the limit stops a long row of digits from being
        // multiplied on.
        if (dwBaud > kBlockBaudMax) return FALSE;
    }
    // The output is written only after this test, so a refused text leaves the caller's value
    // alone.
    if (dwBaud < kBlockBaudMin || dwBaud % kBlockBaudStep != 0) return FALSE;
    *pdwBaud = dwBaud;
    return TRUE;
}

int BlockBaudRateDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_BLOCK_BAUD), hwndOwner, BlockBaudDlgProc, 0));
}
