// Message entry for 3 byte commands (dialog 180, modeless): up to three raw
// command bytes in hexadecimal, sent once or cyclically through the
// selected device's three-byte slot; the last ten inputs are kept.
#include <windows.h>
#include <commctrl.h>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "dialogs/device_dialogs.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/telegram_send.h"
#include "ui/ui.h"

namespace {

const int kDataFieldChars = 257;
// Each byte takes two digits and a blank or, for the last one, the terminator, so FormatHexBytes
// never has to cut a history line.
const int kHistoryLineChars = 3 * kThreeByteCommandBytes + 1;

// The dialog's current record (user-interface thread).
ThreeByteCommand CurrentCommand = {};

// Rebuilds the list from the settings, newest input first and selected. After a Transmit the
// posted WM_DLG_REFRESH comes here, so the input just remembered reappears in uniform notation: "1
// 2f" as "01 2F". The check boxes follow CurrentCommand, not the history entry.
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
    // With no history this is a zeroed record: no bytes and both flags off. It must be set before
    // RefreshCommand, which reads the flags from it.
    CurrentCommand = aHistory[0];
    InitCyclicInterval(hDlg, IDC_TELE_INTERVAL, IDC_TELE_INTERVAL_SPIN);
    RefreshCommand(hDlg);
}

BOOL ReadCommandInput(HWND hDlg)
{
    // Parsing works on a copy because fParseHexBytes may fill some bytes before it meets a bad
    // one. The copy also carries the two flags that TelegramTransmit has just stored in
    // CurrentCommand.
    ThreeByteCommand command = CurrentCommand;
    if (!fParseHexBytes(DlgFieldText(hDlg, IDC_TELE_3BYTE_DATA, kDataFieldChars).c_str(), kThreeByteCommandBytes,
                        command.abData, &command.cbData))
        return FALSE;
    CurrentCommand = command;
    return TRUE;
}

void RememberCommand() { AddThreeByteToHistory(CurrentCommand); }

BOOL SendCommand(const DeviceEntry* pEntry)
{
    // A missing slot counts as accepted; otherwise TelegramTransmit would stop the cyclic sending
    // and show the wrong-input box for such a device.
    return !pEntry->pfnSendThreeByteCommand || pEntry->pfnSendThreeByteCommand(&CurrentCommand);
}

// The flag pointers lead into CurrentCommand itself, so the record may be assigned as a whole but
// must stay the same object.
const TelegramSender kSender = {&CurrentCommand.fViewAnswer, &CurrentCommand.fCyclic, ReadCommandInput,
                                RememberCommand, SendCommand};

INT_PTR CALLBACK ThreeByteDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnCommandInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_THREE_BYTE_CMD);
    case WM_DLG_REFRESH: RefreshCommand(hDlg); return TRUE;
    case WM_TIMER:
        // A cyclic tick comes back as an IDOK command, so repeated sends take the same path as the
        // button and read the fields anew each time.
        if (wParam == kTelegramCyclicTimerId) TelegramCyclicTick(hDlg, kSender);
        return TRUE;
    case WM_VSCROLL: TelegramIntervalSpin(hDlg, wParam); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) TelegramTransmit(hDlg, kSender);
        else if (LOWORD(wParam) == IDCANCEL) TelegramCancel(hDlg, kSender);
        return TRUE;
    }
    return FALSE;
}

ModelessDialog ThreeByteCmdDlg = {IDD_THREE_BYTE_CMD, ThreeByteDlgProc, nullptr, nullptr, FALSE};

}  // namespace

void OpenThreeByteCmdDialog() { OpenModelessDialog(&ThreeByteCmdDlg, Program.hwndFrame, 0); }
void CloseThreeByteCmdDialog() { CloseModelessDialog(&ThreeByteCmdDlg); }
BOOL IsThreeByteCmdDialogOpen() { return ModelessDialogExists(&ThreeByteCmdDlg); }
