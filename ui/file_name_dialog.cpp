// The file-name dialogs: measurement protocol (156, with its write
// interval), protocol file (161) and history-data file (175). One procedure
// serves the three templates; a state record says which setting it edits.
#include "ui/settings_dialogs.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>
#include <string>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "dialogs/settings.h"
#include "resources/string_ids.h"
#include "ui/dialog_util.h"

namespace {

const int kNumberFieldChars = 32;
const int kFileNameChars = 256;           // 255 characters of a stored name
const int kBrowseNameChars = 2048;

BOOL CommonOpenDialog(HWND hwndOwner, wchar_t* pszName, int cchName, const wchar_t* pszTitle)
{
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = hwndOwner;
    ofn.lpstrFile = pszName;
    ofn.nMaxFile = static_cast<DWORD>(cchName);
    ofn.lpstrTitle = pszTitle;
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    return GetOpenFileNameW(&ofn);
}

BrowseFileFn pfnBrowseFile = CommonOpenDialog;

// Whether the protocol writers will be able to append to the file: an
// existing file is opened for appending, a missing one is created and
// removed again, so that choosing a name leaves nothing behind.
BOOL fCanAppendToFile(const wchar_t* pszName)
{
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE hFile = CreateFileW(pszName, FILE_APPEND_DATA, dwShare, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        hFile = CreateFileW(pszName, FILE_APPEND_DATA | DELETE, dwShare, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(hFile);
    return TRUE;
}

// Why the writers could not append to pszName; empty when they can. A
// wildcard is no file: "*.LOG" was taken and recording began into nothing.
std::wstring WhyNotWritable(const wchar_t* pszName)
{
    if (!*pszName || wcspbrk(pszName, L"*?")) return SystemErrorText(ERROR_INVALID_NAME);
    if (fCanAppendToFile(pszName)) return std::wstring();
    return SystemErrorText(GetLastError());
}

struct FileDialogState {
    UINT idDialog;
    int idName;
    int idSearch;
    UINT idSearchTitle;
    wchar_t* pszSetting;        // the setting that holds the name
    BOOL* pfFullShown;          // the size notice to re-arm for a new name
    bool fInterval;             // the measurement protocol's write interval
    bool fHistory;              // OK also asks the device for its history
    wchar_t szRemembered[kFileNameChars];
    bool fRequestHistory;       // out: the caller calls pfnRequestHistory
};

void OnFileInit(HWND hDlg, FileDialogState* pState)
{
    WcsCopyN(pState->szRemembered, pState->pszSetting, kFileNameChars);
    SendDlgItemMessageW(hDlg, pState->idName, EM_LIMITTEXT, kFileNameChars - 1, 0);
    SetDlgItemTextW(hDlg, pState->idName, pState->szRemembered);
    if (!pState->fInterval) return;
    if (Settings.LastInput.iProtoTime == 0)
        Settings.LastInput.iProtoTime = static_cast<int>(kMeasureIntervalDefaultS);
    SetDlgItemInt(hDlg, IDC_MEASURE_INTERVAL, static_cast<UINT>(Settings.LastInput.iProtoTime), FALSE);
    HWND hwndSpin = GetWindow(GetDlgItem(hDlg, IDC_MEASURE_INTERVAL), GW_HWNDNEXT);
    SendMessageW(hwndSpin, UDM_SETBASE, 10, 0);
    SendMessageW(hwndSpin, UDM_SETRANGE32, kMeasureIntervalMinS, kMeasureIntervalMaxS);
    SendMessageW(hwndSpin, UDM_SETPOS32, 0, Settings.LastInput.iProtoTime);
}

void OnIntervalKillFocus(HWND hDlg)
{
    const DWORD dwSeconds =
        MeasureIntervalFromText(DlgFieldText(hDlg, IDC_MEASURE_INTERVAL, kNumberFieldChars).c_str());
    HWND hwndSpin = GetWindow(GetDlgItem(hDlg, IDC_MEASURE_INTERVAL), GW_HWNDNEXT);
    SendMessageW(hwndSpin, UDM_SETPOS32, 0, static_cast<LPARAM>(dwSeconds));
    DlgSetFieldNumber(hDlg, IDC_MEASURE_INTERVAL,
                      static_cast<DWORD>(SendMessageW(hwndSpin, UDM_GETPOS32, 0, 0)));
}

void OnIntervalSpin(HWND hDlg, WPARAM wParam, HWND hwndSpin)
{
    if (LOWORD(wParam) != SB_ENDSCROLL) return;
    DlgSetFieldNumber(hDlg, IDC_MEASURE_INTERVAL, static_cast<DWORD>(SendMessageW(hwndSpin, UDM_GETPOS32, 0, 0)));
}

void OnFileSearch(HWND hDlg, const FileDialogState* pState)
{
    wchar_t szName[kBrowseNameChars] = {};
    GetDlgItemTextW(hDlg, pState->idName, szName, kBrowseNameChars);
    const std::wstring title = DlgLoadText(pState->idSearchTitle);
    if (pfnBrowseFile(hDlg, szName, kBrowseNameChars, title.c_str()))
        SetDlgItemTextW(hDlg, pState->idName, szName);
}

void OnFileOk(HWND hDlg, FileDialogState* pState)
{
    if (pState->fInterval) {
        const std::wstring text = DlgFieldText(hDlg, IDC_MEASURE_INTERVAL, kNumberFieldChars);
        DWORD dwSeconds = 0;
        // Enter leaves the field without its lose-focus check: the stored
        // interval keeps to the up-down's range all the same.
        if (ParseDecimalUpTo(text.c_str(), MAXDWORD, &dwSeconds))
            Settings.LastInput.iProtoTime = static_cast<int>(MeasureIntervalFromText(text.c_str()));
    }
    if (pState->fHistory) {
        const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
        if (!pEntry || !pEntry->pfnRequestHistory) {
            EndDialog(hDlg, 1);
            return;
        }
        pState->fRequestHistory = true;
    }
    const std::wstring name = DlgFieldText(hDlg, pState->idName, kFileNameChars);
    // The writers append to this name much later, from other threads: a
    // name they cannot write to is refused here with the reason, the
    // remembered one included, and the dialog stays open.
    const std::wstring why = WhyNotWritable(name.c_str());
    if (!why.empty()) {
        pState->fRequestHistory = false;
        const std::wstring arg = name + L"\n" + why;
        MessageBoxByIdWithArg(hDlg, IDS_ERROR_CAPTION, IDS_FILE_NOT_WRITABLE, arg.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (name != pState->szRemembered) {
        WcsCopyN(pState->pszSetting, name.c_str(), kFileNameChars);
        *pState->pfFullShown = FALSE;
    }
    EndDialog(hDlg, 1);
}

INT_PTR CALLBACK FileDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    FileDialogState* pState = DlgState<FileDialogState>(hDlg);
    switch (uMsg) {
    case WM_INITDIALOG:
        DlgInitModal(hDlg, lParam);
        OnFileInit(hDlg, reinterpret_cast<FileDialogState*>(lParam));
        return TRUE;
    case WM_QUERY_HELP_ID: return pState ? DlgAnswerHelpQuery(hDlg, pState->idDialog) : FALSE;
    case WM_VSCROLL: OnIntervalSpin(hDlg, wParam, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_COMMAND:
        if (!pState) return FALSE;
        if (LOWORD(wParam) == IDOK) OnFileOk(hDlg, pState);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        else if (LOWORD(wParam) == pState->idSearch) OnFileSearch(hDlg, pState);
        else if (LOWORD(wParam) == IDC_MEASURE_INTERVAL && HIWORD(wParam) == EN_KILLFOCUS && pState->fInterval)
            OnIntervalKillFocus(hDlg);
        return TRUE;
    }
    return FALSE;
}

int RunFileDialog(HWND hwndOwner, FileDialogState* pState)
{
    return static_cast<int>(DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(pState->idDialog), hwndOwner,
                                            FileDlgProc, reinterpret_cast<LPARAM>(pState)));
}

}  // namespace

DWORD MeasureIntervalFromText(const wchar_t* pszText)
{
    DWORD dwSeconds = 0;
    if (!ParseDecimalUpTo(pszText, MAXDWORD, &dwSeconds)) dwSeconds = kMeasureIntervalDefaultS;
    return ClampDword(dwSeconds & 0xFFFF, kMeasureIntervalMinS, kMeasureIntervalMaxS);
}

void SetBrowseFileFunction(BrowseFileFn pfnBrowse)
{
    pfnBrowseFile = pfnBrowse ? pfnBrowse : CommonOpenDialog;
}

int MeasureProtocolFileDialog(HWND hwndOwner)
{
    FileDialogState state{IDD_MEASURE_FILE, IDC_MEASURE_FILE, IDC_MEASURE_SEARCH, IDS_PROTOCOL_FILE_TITLE,
                          Settings.LastInput.szProtoFile, &Program.fMeasureFullShown, true, false, {}, false};
    return RunFileDialog(hwndOwner, &state);
}

int ProtocolFileDialog(HWND hwndOwner)
{
    FileDialogState state{IDD_PROTOCOL_FILE, IDC_FILE_NAME, IDC_FILE_SEARCH, IDS_PROTOCOL_FILE_TITLE,
                          Settings.ProtView.szFile, &Program.fProtFullShown, false, false, {}, false};
    return RunFileDialog(hwndOwner, &state);
}

int HistoryFileDialog(HWND hwndOwner)
{
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    if (!pEntry || !pEntry->pfnRequestHistory) return 0;
    // The history file reports its size with the measurement file's notice.
    FileDialogState state{IDD_HISTORY_FILE, IDC_FILE_NAME, IDC_FILE_SEARCH, IDS_HISTORY_FILE_TITLE,
                          Settings.ProtView.szHistFile, &Program.fMeasureFullShown, false, true, {}, false};
    const int iResult = RunFileDialog(hwndOwner, &state);
    if (state.fRequestHistory) {
        pEntry = GetDeviceEntry(Program.iCurDevice);
        if (pEntry && pEntry->pfnRequestHistory) pEntry->pfnRequestHistory();
    }
    return iResult;
}
