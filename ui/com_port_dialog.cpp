// COM port selection (dialog 141): the present ports, the current one
// selected; OK answers the chosen port.
#include "ui/settings_dialogs.h"

#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "core/serial.h"
#include "dialogs/settings.h"
#include "ui/dialog_util.h"

namespace {

const int kListTextChars = 256;
const wchar_t kszComPrefix[] = L"COM";
const size_t kComPrefixChars = 3;

void OnComPortInit(HWND hDlg, int iCurrentPort)
{
    DlgCenterOnFrame(hDlg);
    // Indexed by port number, so element 1 stands for COM1; ComPortEntries leaves element 0 out.
    BYTE abFlags[kComPortFlagCount] = {};
    EnumComPorts(abFlags);
    int iSelect = -1;
    HWND hwndList = GetDlgItem(hDlg, IDC_COM_LIST);
    for (const std::wstring& entry : ComPortEntries(abFlags, iCurrentPort, &iSelect))
        SendMessageW(hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    // The index is -1 only when no port was listed; the list then has no selection and OK answers
    // 0.
    if (iSelect >= 0) SendMessageW(hwndList, LB_SETCURSEL, static_cast<WPARAM>(iSelect), 0);
}

// Answers 0 when nothing is selected or the entry does not fit, the same value Cancel gives, so a
// caller treats both as "no port chosen".
int SelectedComPort(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_COM_LIST);
    const LRESULT iSel = SendMessageW(hwndList, LB_GETCURSEL, 0, 0);
    if (iSel == LB_ERR) return 0;
    // LB_GETTEXT takes no buffer size, so the length is checked first: 255 characters and the
    // terminator just fill the 256.
    if (SendMessageW(hwndList, LB_GETTEXTLEN, static_cast<WPARAM>(iSel), 0) >= kListTextChars) return 0;
    wchar_t szEntry[kListTextChars] = {};
    SendMessageW(hwndList, LB_GETTEXT, static_cast<WPARAM>(iSel), reinterpret_cast<LPARAM>(szEntry));
    return ComPortFromEntry(szEntry);
}

INT_PTR CALLBACK ComPortDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnComPortInit(hDlg, static_cast<int>(lParam)); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_COM_PORT);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) EndDialog(hDlg, SelectedComPort(hDlg));
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// With flags set for 1, 3 and 4 and current port 3, the entries are COM1, COM3, COM4 and *piSelect
// is 1.
std::vector<std::wstring> ComPortEntries(const BYTE abFlags[], int iCurrentPort, int* piSelect)
{
    std::vector<std::wstring> entries;
    *piSelect = -1;
    for (int iPort = 1; iPort < kComPortFlagCount; iPort++) {
        if (!abFlags[iPort]) continue;
        // Taken before the push, the size is the index this entry is about to get.
        if (iPort == iCurrentPort) *piSelect = static_cast<int>(entries.size());
        entries.push_back(kszComPrefix + std::to_wstring(iPort));
    }
    // A current port that is no longer present falls back to the first entry; *piSelect stays -1
    // only for an empty list.
    if (*piSelect < 0 && !entries.empty()) *piSelect = 0;
    return entries;
}

int ComPortFromEntry(const wchar_t* pszEntry)
{
    if (!pszEntry || wcsncmp(pszEntry, kszComPrefix, kComPrefixChars) != 0) return 0;
    const wchar_t wc = pszEntry[kComPrefixChars];
    return wc >= L'1' && wc <= L'9' ? wc - L'0' : 0;
}

int ComPortDialog(HWND hwndOwner, int iCurrentPort)
{
    return static_cast<int>(DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_COM_PORT), hwndOwner,
                                            ComPortDlgProc, iCurrentPort));
}
