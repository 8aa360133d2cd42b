// Message entry for 3 byte commands (dialog 180, modeless): up to three raw
// command bytes in hexadecimal, sent once or cyclically through the
// selected device's three-byte slot; the last ten inputs are kept.
#include <windows.h>
#include <commctrl.h>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/ui.h"

namespace {

const UINT_PTR kCyclicTimerId = 16;
const int kDataFieldChars = 257;
const int kHistoryLineChars = 3 * kThreeByteCommandBytes + 1;

// The dialog's current record (user-interface thread).
ThreeByteCommand CurrentCommand = {};

const DeviceEntry* RunningDevice()
{
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    return pEntry && pEntry->pfnIsRunning && pEntry->pfnIsRunning() ? pEntry : nullptr;
}

void RefreshCommand(HWND hDlg)
{
    HWND hwndCombo = GetDlgItem(hDlg, IDC_TELE_3BYTE_DATA);
    SendMessageW(hwndCombo, CB_RESETCONTENT, 0, 0);
    ThreeByteCommand aHistory[kTelegramHistoryEntries];
    const int cEntries = LoadThreeByteHistory(aHistory);
    for (int i = 0; i < cEntries; ++i) {
        wchar_t szText[kHistoryLineChars];
        FormatHexBytes(aHistory[i].abData, aHistory[i].cbData, szText, kHistoryLineChars);
        SendMessageW(hwndCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
    }
    if (cEntries > 0) SendMessageW(hwndCombo, CB_SETCURSEL, 0, 0);
    CheckDlgButton(hDlg, IDC_TELE_VIEW_ANSWER, CurrentCommand.fViewAnswer ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, CurrentCommand.fCyclic ? BST_CHECKED : BST_UNCHECKED);
}

void OnCommandInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    ThreeByteCommand aHistory[kTelegramHistoryEntries];
    LoadThreeByteHistory(aHistory);
    CurrentCommand = aHistory[0];
    InitCyclicInterval(hDlg, IDC_TELE_INTERVAL, IDC_TELE_INTERVAL_SPIN);
    RefreshCommand(hDlg);
}

// The cyclic timer stops before the box: it would fire inside the box's own
// message loop and open box after box.
void RefuseCommand(HWND hDlg)
{
    KillTimer(hDlg, kCyclicTimerId);
    CurrentCommand.fCyclic = FALSE;
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, BST_UNCHECKED);
    MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, IDS_INPUT_IMPLAUSIBLE, MB_OK | MB_ICONEXCLAMATION);
}

void OnCommandTransmit(HWND hDlg)
{
    CurrentCommand.fViewAnswer = IsDlgButtonChecked(hDlg, IDC_TELE_VIEW_ANSWER) == BST_CHECKED;
    CurrentCommand.fCyclic = IsDlgButtonChecked(hDlg, IDC_TELE_CYCLIC) == BST_CHECKED;
    SetTimer(hDlg, kCyclicTimerId, ReadCyclicInterval(hDlg, IDC_TELE_INTERVAL), nullptr);
    ThreeByteCommand command = CurrentCommand;
    if (!fParseHexBytes(DlgFieldText(hDlg, IDC_TELE_3BYTE_DATA, kDataFieldChars).c_str(), kThreeByteCommandBytes,
                        command.abData, &command.cbData)) {
        RefuseCommand(hDlg);
        return;
    }
    CurrentCommand = command;
    if (CurrentCommand.fViewAnswer) PrepareAnswerView();
    AddThreeByteToHistory(CurrentCommand);
    PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
    const DeviceEntry* pEntry = RunningDevice();
    if (pEntry && pEntry->pfnSendThreeByteCommand && !pEntry->pfnSendThreeByteCommand(&CurrentCommand))
        RefuseCommand(hDlg);
}

void OnCommandTimer(HWND hDlg)
{
    if (CurrentCommand.fCyclic) SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void OnCommandSpin(HWND hDlg, WPARAM wParam)
{
    if (LOWORD(wParam) != SB_THUMBPOSITION) return;
    SetTimer(hDlg, kCyclicTimerId, ReadCyclicInterval(hDlg, IDC_TELE_INTERVAL), nullptr);
}

void OnCommandCancel(HWND hDlg)
{
    KillTimer(hDlg, kCyclicTimerId);
    CurrentCommand.fCyclic = FALSE;
    CurrentCommand.fViewAnswer = FALSE;
    DestroyWindow(hDlg);
}

INT_PTR CALLBACK ThreeByteDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnCommandInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_THREE_BYTE_CMD);
    case WM_DLG_REFRESH: RefreshCommand(hDlg); return TRUE;
    case WM_TIMER:
        if (wParam == kCyclicTimerId) OnCommandTimer(hDlg);
        return TRUE;
    case WM_VSCROLL: OnCommandSpin(hDlg, wParam); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnCommandTransmit(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) OnCommandCancel(hDlg);
        return TRUE;
    }
    return FALSE;
}

ModelessDialog ThreeByteCmdDlg = {IDD_THREE_BYTE_CMD, ThreeByteDlgProc, nullptr, nullptr};

}  // namespace

void OpenThreeByteCmdDialog() { OpenModelessDialog(&ThreeByteCmdDlg, Program.hwndFrame, 0); }
void CloseThreeByteCmdDialog() { CloseModelessDialog(&ThreeByteCmdDlg); }
BOOL IsThreeByteCmdDialogOpen() { return ModelessDialogExists(&ThreeByteCmdDlg); }
