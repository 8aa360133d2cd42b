// The send step the free-telegram and three-byte-command dialogs share:
// Transmit with its cyclic timer and its refusal box, the timer, the
// interval's up-down control and Cancel. Each dialog describes its current
// record in one TelegramSender. User-interface thread only.
#pragma once
#include <windows.h>

#include "core/devices.h"

// Timer of the cyclic send, on the dialog's window.
const UINT_PTR kTelegramCyclicTimerId = 16;

struct TelegramSender {
    BOOL* pfViewAnswer;   // flags of the dialog's current record
    BOOL* pfCyclic;
    // Reads the dialog's fields into the current record; FALSE, with the
    // record unchanged, when a field holds no valid input.
    BOOL (*pfnReadInput)(HWND hDlg);
    // Puts the current record in front of its history.
    void (*pfnRemember)();
    // Hands the current record to the device's slot: FALSE only when the
    // device refuses it (a device without the slot takes nothing: TRUE).
    BOOL (*pfnSend)(const DeviceEntry* pEntry);
};

// The selected device while its diagnosis runs, else null.
const DeviceEntry* TelegramRunningDevice();

// IDOK: takes the two check boxes into the record, (re)starts the cyclic
// timer at the interval field's time, reads the input, prepares the answer
// view when asked, keeps the input in the history, posts WM_DLG_REFRESH and
// sends through the running device. Wrong input or a refusal by the device
// stops the cyclic sending and shows the "implausible input" box.
void TelegramTransmit(HWND hDlg, const TelegramSender& sender);
// WM_TIMER of kTelegramCyclicTimerId: one more Transmit while cyclic.
void TelegramCyclicTick(HWND hDlg, const TelegramSender& sender);
// WM_VSCROLL of the interval's up-down control: a new position restarts the
// timer at the field's time.
void TelegramIntervalSpin(HWND hDlg, WPARAM wParam);
// IDCANCEL: stops the timer, clears both flags and destroys the dialog.
void TelegramCancel(HWND hDlg, const TelegramSender& sender);
