// Free choice of telegram input (dialog 155, modeless): target, source and
// up to 256 data bytes in hexadecimal, sent once or cyclically through the
// selected device's free-telegram slot; the last ten inputs are kept.
#include <windows.h>
#include <commctrl.h>

#include <string>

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

// Room for 256 characters and the terminator.
const int kAddressFieldChars = 257;
// Room for 256 bytes written as "XX " with some blanks to spare: a shorter
// read would cut a long input, or a long stored entry, without a word.
const int kDataFieldChars = 4 * kFreeTelegramDataBytes + 1;
// Three characters a byte, two digits and a blank: 3 * 256 + 1 = 769 with the terminator.
const int kHistoryLineChars = 3 * kFreeTelegramDataBytes + 1;

// The dialog's current record (user-interface thread).
FreeTelegram CurrentTelegram = {};

// Without a running device, or without the slot, the addresses stay as they are and no message
// appears.
void AskDefaultAddresses()
{
    const DeviceEntry* pEntry = TelegramRunningDevice();
    if (pEntry && pEntry->pfnGetTelegramAddresses) pEntry->pfnGetTelegramAddresses(&CurrentTelegram.bTarget);
}

// Shows the addresses and check marks of CurrentTelegram, but fills the data list from the history
// and selects its first entry. That is the entry OnTelegramInit makes current. With an empty
// history nothing is selected.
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

// The order matters: the default addresses go into CurrentTelegram, so they are asked for after
// the history entry is copied there and before RefreshTelegram shows the record.
void OnTelegramInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    FreeTelegram aHistory[kTelegramHistoryEntries];
    LoadFreeTelegramHistory(aHistory);
    CurrentTelegram = aHistory[0];
    InitCyclicInterval(hDlg, IDC_TELE_INTERVAL, IDC_TELE_INTERVAL_SPIN);
    // Only a pair of zeros counts as not set; one nonzero address is enough to keep both from the
    // history.
    if (CurrentTelegram.bTarget == 0 && CurrentTelegram.bSource == 0) AskDefaultAddresses();
    RefreshTelegram(hDlg);
}

// Parses into a copy and takes it over only when target, source and data are all valid. After
// FALSE, CurrentTelegram still holds the previous input, not a mixture.
BOOL ReadTelegramInput(HWND hDlg)
{
    // Starting from the current record carries over the two check mark flags, which are not read
    // here.
    FreeTelegram telegram = CurrentTelegram;
    if (!fParseHexAddress(DlgFieldText(hDlg, IDC_TELE_TARGET, kAddressFieldChars).c_str(), &telegram.bTarget) ||
        !fParseHexAddress(DlgFieldText(hDlg, IDC_TELE_SOURCE, kAddressFieldChars).c_str(), &telegram.bSource) ||
        !fParseHexBytes(DlgFieldText(hDlg, IDC_TELE_DATA, kDataFieldChars).c_str(), kFreeTelegramDataBytes,
                        telegram.abData, &telegram.cbData))
        return FALSE;
    CurrentTelegram = telegram;
    return TRUE;
}

void RememberTelegram() { AddFreeTelegramToHistory(CurrentTelegram); }

// pEntry must not be null. A device without the free-telegram slot counts as success.
BOOL SendTelegram(const DeviceEntry* pEntry)
{
    return !pEntry->pfnSendFreeTelegram || pEntry->pfnSendFreeTelegram(&CurrentTelegram);
}

// Hands the shared send routines this dialog's flags and its steps for reading, remembering and
// sending. The pointers lead into CurrentTelegram and stay valid because the record is always
// overwritten in place.
const TelegramSender kSender = {&CurrentTelegram.fViewAnswer, &CurrentTelegram.fCyclic, ReadTelegramInput,
                                RememberTelegram, SendTelegram};

void OnTelegramDefaultAddress(HWND hDlg)
{
    const DeviceEntry* pEntry = TelegramRunningDevice();
    // The fields are redrawn only when the device reports success. The message is posted, so
    // RefreshTelegram runs after this command has been handled.
    if (pEntry && pEntry->pfnGetTelegramAddresses && pEntry->pfnGetTelegramAddresses(&CurrentTelegram.bTarget))
        PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
}

INT_PTR CALLBACK FreeTelegramDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnTelegramInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_FREE_TELEGRAM);
    case WM_DLG_REFRESH: RefreshTelegram(hDlg); return TRUE;
    case WM_TIMER:
        // Other timers are ignored; only the cyclic timer's tick may lead to a transmission.
        if (wParam == kTelegramCyclicTimerId) TelegramCyclicTick(hDlg, kSender);
        return TRUE;
    case WM_VSCROLL: TelegramIntervalSpin(hDlg, wParam); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: TelegramTransmit(hDlg, kSender); break;
        case IDC_TELE_DEFAULT_ADDRESS: OnTelegramDefaultAddress(hDlg); break;
        // The dialog is modeless, so EndDialog, which serves modal dialogs, is not used here.
        case IDCANCEL: TelegramCancel(hDlg, kSender); break;
        }
        return TRUE;
    }
    return FALSE;
}

// The one record that opening, closing and the query below share; it stands for a single dialog.
ModelessDialog FreeTelegramDlg = {IDD_FREE_TELEGRAM, FreeTelegramDlgProc, nullptr, nullptr, FALSE};

}  // namespace

void OpenFreeTelegramDialog() { OpenModelessDialog(&FreeTelegramDlg, Program.hwndFrame, 0); }
void CloseFreeTelegramDialog() { CloseModelessDialog(&FreeTelegramDlg); }
BOOL IsFreeTelegramDialogOpen() { return ModelessDialogExists(&FreeTelegramDlg); }
