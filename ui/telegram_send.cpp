#include "ui/telegram_send.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/device_dialogs.h"

namespace {

// The cyclic timer stops before the box: it would fire inside the box's own
// message loop and open box after box.
void RefuseTelegram(HWND hDlg, const TelegramSender& sender)
{
    KillTimer(hDlg, kTelegramCyclicTimerId);
    *sender.pfCyclic = FALSE;
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, BST_UNCHECKED);
    MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, IDS_INPUT_IMPLAUSIBLE, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

const DeviceEntry* TelegramRunningDevice()
{
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    return pEntry && pEntry->pfnIsRunning && pEntry->pfnIsRunning() ? pEntry : nullptr;
}

void TelegramTransmit(HWND hDlg, const TelegramSender& sender)
{
    *sender.pfViewAnswer = IsDlgButtonChecked(hDlg, IDC_TELE_VIEW_ANSWER) == BST_CHECKED;
    *sender.pfCyclic = IsDlgButtonChecked(hDlg, IDC_TELE_CYCLIC) == BST_CHECKED;
    SetTimer(hDlg, kTelegramCyclicTimerId, ReadCyclicInterval(hDlg, IDC_TELE_INTERVAL), nullptr);
    if (!sender.pfnReadInput(hDlg)) {
        RefuseTelegram(hDlg, sender);
        return;
    }
    if (*sender.pfViewAnswer) PrepareAnswerView();
    sender.pfnRemember();
    PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
    const DeviceEntry* pEntry = TelegramRunningDevice();
    // A module takes fewer bytes than the record holds (the N-Bus frame has
    // room for 253); its refusal would otherwise pass unseen.
    if (pEntry && !sender.pfnSend(pEntry)) RefuseTelegram(hDlg, sender);
}

void TelegramCyclicTick(HWND hDlg, const TelegramSender& sender)
{
    if (*sender.pfCyclic) SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void TelegramIntervalSpin(HWND hDlg, WPARAM wParam)
{
    if (LOWORD(wParam) != SB_THUMBPOSITION) return;
    SetTimer(hDlg, kTelegramCyclicTimerId, ReadCyclicInterval(hDlg, IDC_TELE_INTERVAL), nullptr);
}

void TelegramCancel(HWND hDlg, const TelegramSender& sender)
{
    KillTimer(hDlg, kTelegramCyclicTimerId);
    *sender.pfCyclic = FALSE;
    *sender.pfViewAnswer = FALSE;
    DestroyWindow(hDlg);
}
