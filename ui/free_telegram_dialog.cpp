// Free choice of telegram input (dialog 155, modeless): target, source and
// up to 256 data bytes in hexadecimal, sent once or cyclically through the
// selected device's free-telegram slot; the last ten inputs are kept.
#include <windows.h>
#include <commctrl.h>

#include <string>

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
const int kAddressFieldChars = 257;
// Room for 256 bytes written as "XX " with some blanks to spare: a shorter
// read would cut a long input, or a long stored entry, without a word.
const int kDataFieldChars = 4 * kFreeTelegramDataBytes + 1;
const int kHistoryLineChars = 3 * kFreeTelegramDataBytes + 1;

// The dialog's current record (user-interface thread).
FreeTelegram CurrentTelegram = {};

const DeviceEntry* RunningDevice()
{
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    return pEntry && pEntry->pfnIsRunning && pEntry->pfnIsRunning() ? pEntry : nullptr;
}

void AskDefaultAddresses()
{
    const DeviceEntry* pEntry = RunningDevice();
    if (pEntry && pEntry->pfnGetTelegramAddresses) pEntry->pfnGetTelegramAddresses(&CurrentTelegram.bTarget);
}

void RefreshTelegram(HWND hDlg)
{
    wchar_t szText[kHistoryLineChars];
    swprintf(szText, kHistoryLineChars, L"%02X", CurrentTelegram.bTarget);
    SetDlgItemTextW(hDlg, IDC_TELE_TARGET, szText);
    swprintf(szText, kHistoryLineChars, L"%02X", CurrentTelegram.bSource);
    SetDlgItemTextW(hDlg, IDC_TELE_SOURCE, szText);
    HWND hwndCombo = GetDlgItem(hDlg, IDC_TELE_DATA);
    SendMessageW(hwndCombo, CB_RESETCONTENT, 0, 0);
    FreeTelegram aHistory[kTelegramHistoryEntries];
    const int cEntries = LoadFreeTelegramHistory(aHistory);
    for (int i = 0; i < cEntries; ++i) {
        FormatHexBytes(aHistory[i].abData, aHistory[i].cbData, szText, kHistoryLineChars);
        SendMessageW(hwndCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
    }
    if (cEntries > 0) SendMessageW(hwndCombo, CB_SETCURSEL, 0, 0);
    CheckDlgButton(hDlg, IDC_TELE_VIEW_ANSWER, CurrentTelegram.fViewAnswer ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, CurrentTelegram.fCyclic ? BST_CHECKED : BST_UNCHECKED);
}

void OnTelegramInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    FreeTelegram aHistory[kTelegramHistoryEntries];
    LoadFreeTelegramHistory(aHistory);
    CurrentTelegram = aHistory[0];
    InitCyclicInterval(hDlg, IDC_TELE_INTERVAL, IDC_TELE_INTERVAL_SPIN);
    if (CurrentTelegram.bTarget == 0 && CurrentTelegram.bSource == 0) AskDefaultAddresses();
    RefreshTelegram(hDlg);
}

// The cyclic timer stops before the box: it would fire inside the box's own
// message loop and open box after box.
void RefuseTelegram(HWND hDlg)
{
    KillTimer(hDlg, kCyclicTimerId);
    CurrentTelegram.fCyclic = FALSE;
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, BST_UNCHECKED);
    MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, IDS_INPUT_IMPLAUSIBLE, MB_OK | MB_ICONEXCLAMATION);
}

BOOL ReadTelegram(HWND hDlg, FreeTelegram* pTelegram)
{
    return fParseHexAddress(DlgFieldText(hDlg, IDC_TELE_TARGET, kAddressFieldChars).c_str(), &pTelegram->bTarget) &&
           fParseHexAddress(DlgFieldText(hDlg, IDC_TELE_SOURCE, kAddressFieldChars).c_str(), &pTelegram->bSource) &&
           fParseHexBytes(DlgFieldText(hDlg, IDC_TELE_DATA, kDataFieldChars).c_str(), kFreeTelegramDataBytes,
                          pTelegram->abData, &pTelegram->cbData);
}

void OnTelegramTransmit(HWND hDlg)
{
    CurrentTelegram.fViewAnswer = IsDlgButtonChecked(hDlg, IDC_TELE_VIEW_ANSWER) == BST_CHECKED;
    CurrentTelegram.fCyclic = IsDlgButtonChecked(hDlg, IDC_TELE_CYCLIC) == BST_CHECKED;
    SetTimer(hDlg, kCyclicTimerId, ReadCyclicInterval(hDlg, IDC_TELE_INTERVAL), nullptr);
    FreeTelegram telegram = CurrentTelegram;
    if (!ReadTelegram(hDlg, &telegram)) {
        RefuseTelegram(hDlg);
        return;
    }
    CurrentTelegram = telegram;
    if (CurrentTelegram.fViewAnswer) PrepareAnswerView();
    AddFreeTelegramToHistory(CurrentTelegram);
    PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
    const DeviceEntry* pEntry = RunningDevice();
    // A module takes fewer bytes than the record holds (the N-Bus frame has
    // room for 253); its refusal would otherwise pass unseen.
    if (pEntry && pEntry->pfnSendFreeTelegram && !pEntry->pfnSendFreeTelegram(&CurrentTelegram))
        RefuseTelegram(hDlg);
}

void OnTelegramTimer(HWND hDlg)
{
    if (CurrentTelegram.fCyclic) SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void OnTelegramSpin(HWND hDlg, WPARAM wParam)
{
    if (LOWORD(wParam) != SB_THUMBPOSITION) return;
    SetTimer(hDlg, kCyclicTimerId, ReadCyclicInterval(hDlg, IDC_TELE_INTERVAL), nullptr);
}

void OnTelegramDefaultAddress(HWND hDlg)
{
    const DeviceEntry* pEntry = RunningDevice();
    if (pEntry && pEntry->pfnGetTelegramAddresses && pEntry->pfnGetTelegramAddresses(&CurrentTelegram.bTarget))
        PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
}

void OnTelegramCancel(HWND hDlg)
{
    KillTimer(hDlg, kCyclicTimerId);
    CurrentTelegram.fCyclic = FALSE;
    CurrentTelegram.fViewAnswer = FALSE;
    DestroyWindow(hDlg);
}

INT_PTR CALLBACK FreeTelegramDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnTelegramInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_FREE_TELEGRAM);
    case WM_DLG_REFRESH: RefreshTelegram(hDlg); return TRUE;
    case WM_TIMER:
        if (wParam == kCyclicTimerId) OnTelegramTimer(hDlg);
        return TRUE;
    case WM_VSCROLL: OnTelegramSpin(hDlg, wParam); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnTelegramTransmit(hDlg); break;
        case IDC_TELE_DEFAULT_ADDRESS: OnTelegramDefaultAddress(hDlg); break;
        case IDCANCEL: OnTelegramCancel(hDlg); break;
        }
        return TRUE;
    }
    return FALSE;
}

ModelessDialog FreeTelegramDlg = {IDD_FREE_TELEGRAM, FreeTelegramDlgProc, nullptr, nullptr};

}  // namespace

void OpenFreeTelegramDialog() { OpenModelessDialog(&FreeTelegramDlg, Program.hwndFrame, 0); }
void CloseFreeTelegramDialog() { CloseModelessDialog(&FreeTelegramDlg); }
BOOL IsFreeTelegramDialogOpen() { return ModelessDialogExists(&FreeTelegramDlg); }
