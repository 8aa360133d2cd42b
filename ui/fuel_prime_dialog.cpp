// Fuel prime (dialog 165): runs the fuel pump for up to 60 s and counts the
// time down; the procedure is shared with the fuel pump test (dialog 174).
#include "ui/fuel_prime.h"

#include "core/app.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/settings.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/dialog_util.h"
#include "ui/ui.h"

namespace {

const UINT_PTR kPrimeTimerId = 14;
// The tick only refreshes the display. The time itself comes from the clock, so late or lost ticks
// do not lengthen the countdown.
const UINT kPrimeTimerMs = 100;
const DWORD kMsPerSecond = 1000;
const DWORD kRoundToSecondMs = 500;

// Shared by both dialogs (user-interface thread).
BOOL fFuelPriming = FALSE;
// Has a meaning only while fFuelPriming is TRUE.
DWORD dwPrimeStartMs = 0;

// While a prime runs this is its length, because OnPrimeStart stores the time before sending it. A
// negative setting becomes a huge number here, which OnPrimeInit cuts to the maximum.
DWORD FillTime() { return static_cast<DWORD>(Settings.LastInput.iFillTime); }

// 0 seconds is the stop. FALSE also when no device is selected or it has no fuel-prime slot.
BOOL HandToDevice(DWORD dwSeconds)
{
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    return pEntry && pEntry->pfnFuelPrime ? pEntry->pfnFuelPrime(dwSeconds) : FALSE;
}

void ShowIdle(HWND hDlg, DWORD dwSeconds)
{
    DlgSetFieldNumber(hDlg, IDC_PRIME_TIME, dwSeconds);
    EnableWindow(GetDlgItem(hDlg, IDOK), TRUE);
    EnableWindow(GetDlgItem(hDlg, IDC_PRIME_STOP), FALSE);
}

void ShowPriming(HWND hDlg)
{
    EnableWindow(GetDlgItem(hDlg, IDOK), FALSE);
    EnableWindow(GetDlgItem(hDlg, IDC_PRIME_STOP), TRUE);
}

// Works out the remaining time and, at its end, returns the dialog to idle. Nothing is sent then:
// the device received the duration with the start.
void OnPrimeTimer(HWND hDlg)
{
    if (!fFuelPriming) return;
    // Rounds to the nearest second: with 10 s set and 3600 ms gone, (3600 + 500) / 1000 = 4, so 6
    // is shown; idle returns from 9500 ms on. The unsigned subtraction stays right when the tick
    // counter wraps.
    const DWORD dwElapsedS = (GetSystemTickMs() - dwPrimeStartMs + kRoundToSecondMs) / kMsPerSecond;
    if (dwElapsedS >= FillTime()) {
        fFuelPriming = FALSE;
        ShowIdle(hDlg, FillTime());
    } else {
        DlgSetFieldNumber(hDlg, IDC_PRIME_TIME, FillTime() - dwElapsedS);
    }
}

void OnPrimeInit(HWND hDlg, LPARAM lParam)
{
    DlgInitModal(hDlg, lParam);
    const FuelPrimeKind* pKind = DlgState<const FuelPrimeKind>(hDlg);
    // Runs as long as the dialog is open, even when idle; OnPrimeTimer then returns at once, so a
    // start needs no timer of its own.
    SetTimer(hDlg, kPrimeTimerId, kPrimeTimerMs, nullptr);
    if (fFuelPriming) {
        ShowPriming(hDlg);
        // Fills the time field without waiting for the first tick, and ends a prime whose time ran
        // out while no dialog was open.
        OnPrimeTimer(hDlg);
        return;
    }
    if (pKind->fFixedTime) {
        ShowIdle(hDlg, kFuelPrimeMaxS);
        return;
    }
    if (FillTime() > kFuelPrimeMaxS) Settings.LastInput.iFillTime = static_cast<int>(kFuelPrimeMaxS);
    ShowIdle(hDlg, FillTime());
}

void OnPrimeStart(HWND hDlg)
{
    // Mended: 99999 s became 60 s without a word, and 0 s (the slot's
    // "stop") went out as a start reported as started. A time outside the
    // range is refused with it; nothing is sent.
    const DWORD dwSeconds = DlgFieldUnsigned(hDlg, IDC_PRIME_TIME);
    if (dwSeconds < kFuelPrimeMinS || dwSeconds > kFuelPrimeMaxS) {
        MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, IDS_PRIME_TIME_RANGE, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Must be stored before the countdown starts, since OnPrimeTimer and OnPrimeStop read it back
    // through FillTime. It stays stored when the device refuses.
    Settings.LastInput.iFillTime = static_cast<int>(dwSeconds);
    if (HandToDevice(dwSeconds)) {
        SetStatusTextById(IDS_FUEL_PRIME_STARTED);
        ShowPriming(hDlg);
        fFuelPriming = TRUE;
        // Taken after the device has accepted, so the time spent in the call is not counted.
        dwPrimeStartMs = GetSystemTickMs();
    } else {
        SetStatusTextById(IDS_FUEL_PRIME_FAILED);
        fFuelPriming = FALSE;
        ShowIdle(hDlg, dwSeconds);
    }
}

// Shows idle and clears the flag whatever the device answers to the stop.
void OnPrimeStop(HWND hDlg)
{
    ShowIdle(hDlg, FillTime());
    fFuelPriming = FALSE;
    HandToDevice(0);
}

INT_PTR CALLBACK FuelPrimeDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnPrimeInit(hDlg, lParam); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, DlgState<const FuelPrimeKind>(hDlg)->idTemplate);
    case WM_TIMER:
        if (wParam == kPrimeTimerId) OnPrimeTimer(hDlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnPrimeStart(hDlg); break;
        case IDC_PRIME_STOP: OnPrimeStop(hDlg); break;
        case IDCANCEL:
            // Only this dialog's timer ends here; the flag and the start time stay for the next
            // opening.
            KillTimer(hDlg, kPrimeTimerId);
            EndDialog(hDlg, 0);
            break;
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int RunFuelPrimeDialog(HWND hwndOwner, const FuelPrimeKind* pKind)
{
    // The dialog keeps the pointer, so *pKind must live until this call returns.
    return static_cast<int>(DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(pKind->idTemplate), hwndOwner,
                                            FuelPrimeDlgProc, reinterpret_cast<LPARAM>(pKind)));
}

// The flag falls only through a tick, a stop, a failed start or a reset. After closing during a
// prime it stays TRUE, even past the end, until a dialog opens again.
BOOL IsFuelPriming() { return fFuelPriming; }

// The device is not told; a pump that is running goes on.
void ResetFuelPrime() { fFuelPriming = FALSE; }

void FuelPrimeDialog(HWND hwndOwner)
{
    static const FuelPrimeKind kind = {IDD_FUEL_PRIME, FALSE};
    RunFuelPrimeDialog(hwndOwner, &kind);
}
