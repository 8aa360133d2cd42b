// The noise generator (dialog 170, modeless): pulse periods, widths and
// count for the bus monitor, started while the diagnosis runs.
#include "ui/settings_dialogs.h"

#include "core/app.h"
#include "core/frame.h"
#include "core/devices.h"
#include "core/settings.h"
#include "dialogs/settings.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"

namespace {

const UINT_PTR kNoiseTimerId = 15;
// The Start button follows the device state by polling, so it can lag a start or stop by about
// this long.
const UINT kNoiseTimerMs = 200;
const DWORD kNoisePeriodMinMs = 1, kNoisePeriodMaxMs = 100;
const DWORD kNoisePulseMinUs = 10, kNoisePulseMaxUs = 500;
const DWORD kNoiseCountMin = 1, kNoiseCountMax = 20;

// Swaps the two values in place when they are reversed; equal values stay as they are.
void OrderPair(DWORD* pdwLow, DWORD* pdwHigh)
{
    if (*pdwLow <= *pdwHigh) return;
    const DWORD dw = *pdwLow;
    *pdwLow = *pdwHigh;
    *pdwHigh = dw;
}

// The order must match the pointer array in OnNoiseStart, which pairs the two by index.
const int kNoiseFields[] = {IDC_NOISE_PERIOD1, IDC_NOISE_PERIOD2, IDC_NOISE_PULSE1, IDC_NOISE_PULSE2,
                            IDC_NOISE_COUNT};

void ShowNoiseValues(HWND hDlg, const NoiseGenValues& v)
{
    DlgSetFieldNumber(hDlg, IDC_NOISE_PERIOD1, v.dwPeriod1Ms);
    DlgSetFieldNumber(hDlg, IDC_NOISE_PERIOD2, v.dwPeriod2Ms);
    DlgSetFieldNumber(hDlg, IDC_NOISE_PULSE1, v.dwPulse1Us);
    DlgSetFieldNumber(hDlg, IDC_NOISE_PULSE2, v.dwPulse2Us);
    DlgSetFieldNumber(hDlg, IDC_NOISE_COUNT, v.dwCount);
}

void OnNoiseInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    const BugGenSection& s = Settings.BugGen;
    // The stored values are shown as they are; limits apply only when Start is pressed.
    ShowNoiseValues(hDlg, NoiseGenValues{static_cast<DWORD>(s.iPeriod1), static_cast<DWORD>(s.iPeriod2),
                                         static_cast<DWORD>(s.iPulse1), static_cast<DWORD>(s.iPulse2),
                                         static_cast<DWORD>(s.iCount)});
    SetTimer(hDlg, kNoiseTimerId, kNoiseTimerMs, nullptr);
}

void OnNoiseTimer(HWND hDlg)
{
    EnableWindow(GetDlgItem(hDlg, IDOK), IsSelectedDeviceRunning());
    // Without a device entry the dialog stays open. The Cancel sent below runs OnNoiseClose before
    // it returns, so hDlg must not be used after it.
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    // A device without the capability slot has no noise generator either.
    if (pEntry && (!pEntry->pfnGetCapability || pEntry->pfnGetCapability(CAP_NOISE_GENERATOR) == 0))
        SendMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
}

void OnNoiseStart(HWND hDlg)
{
    NoiseGenValues v{};
    DWORD* apdw[] = {&v.dwPeriod1Ms, &v.dwPeriod2Ms, &v.dwPulse1Us, &v.dwPulse2Us, &v.dwCount};
    for (size_t i = 0; i < sizeof kNoiseFields / sizeof kNoiseFields[0]; i++)
        *apdw[i] = DlgFieldUnsigned(hDlg, kNoiseFields[i]);
    // The limited values go back into the fields, so the user sees what is stored: periods 150 and
    // 20 become 20 and 100.
    v = LimitNoiseGenValues(v);
    ShowNoiseValues(hDlg, v);
    BugGenSection& s = Settings.BugGen;
    s.iPeriod1 = static_cast<int>(v.dwPeriod1Ms);
    s.iPeriod2 = static_cast<int>(v.dwPeriod2Ms);
    s.iPulse1 = static_cast<int>(v.dwPulse1Us);
    s.iPulse2 = static_cast<int>(v.dwPulse2Us);
    s.iCount = static_cast<int>(v.dwCount);
    // The device may have stopped since the last timer tick; the settings are kept even then, and
    // only the mode switch is skipped.
    if (!IsSelectedDeviceRunning()) return;
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    // The call carries only the mode, not the values; Settings.BugGen already holds them by now.
    if (pEntry && pEntry->pfnSetOperatingMode) pEntry->pfnSetOperatingMode(OPMODE_NOISE_GENERATOR);
}

// DestroyWindow sends WM_DESTROY through the registry's wrapping procedure, which clears the
// record's window, so the dialog can be opened again.
void OnNoiseClose(HWND hDlg)
{
    KillTimer(hDlg, kNoiseTimerId);
    DestroyWindow(hDlg);
}

INT_PTR CALLBACK NoiseDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnNoiseInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_NOISE_GENERATOR);
    case WM_TIMER:
        if (wParam == kNoiseTimerId) OnNoiseTimer(hDlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnNoiseStart(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) OnNoiseClose(hDlg);
        return TRUE;
    }
    return FALSE;
}

// The window and link start null and are filled in by the registry; FALSE lets the dialog see keys
// before the frame's accelerators.
ModelessDialog NoiseGeneratorDlg = {IDD_NOISE_GENERATOR, NoiseDlgProc, nullptr, nullptr, FALSE};

}  // namespace

// Clamps first, then orders each pair. Both halves of a pair share one range, so a swap cannot
// push a value out of it: pulses 600 and 5 become 500 and 10, then 10 and 500.
NoiseGenValues LimitNoiseGenValues(const NoiseGenValues& in)
{
    NoiseGenValues v{ClampDword(in.dwPeriod1Ms, kNoisePeriodMinMs, kNoisePeriodMaxMs),
                     ClampDword(in.dwPeriod2Ms, kNoisePeriodMinMs, kNoisePeriodMaxMs),
                     ClampDword(in.dwPulse1Us, kNoisePulseMinUs, kNoisePulseMaxUs),
                     ClampDword(in.dwPulse2Us, kNoisePulseMinUs, kNoisePulseMaxUs),
                     ClampDword(in.dwCount, kNoiseCountMin, kNoiseCountMax)};
    OrderPair(&v.dwPeriod1Ms, &v.dwPeriod2Ms);
    OrderPair(&v.dwPulse1Us, &v.dwPulse2Us);
    return v;
}

void NoiseGeneratorDialog(HWND hwndOwner)
{
    OpenModelessDialog(&NoiseGeneratorDlg, hwndOwner, 0);
}

// Takes the same path as the user's Cancel, so OnNoiseClose also stops the timer.
void CloseNoiseGeneratorDialog()
{
    CloseModelessDialog(&NoiseGeneratorDlg);
}

BOOL IsNoiseGeneratorDialogOpen() { return ModelessDialogExists(&NoiseGeneratorDlg); }

HWND GetNoiseGeneratorDialogWindow() { return ModelessDialogWindow(&NoiseGeneratorDlg); }
