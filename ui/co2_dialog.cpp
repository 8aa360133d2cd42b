// The CO2 adjustment dialogs (147 "CO2 adjustment (cold)" and 148 "CO2
// adjustment", modeless, the same controls): a slider and an up-down control
// in step, the value in hexadecimal; each change is for the worker to send.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "core/app.h"
#include "dialogs/device_dialogs.h"
#include "ui/co2_worker.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/ui.h"

namespace {

// Lets the user set a value in a record shared with the worker thread, which polls it. Slider and
// up-down movements end in one function that limits the value, stores it and raises fChanged for
// the worker to send. In the other direction the worker raises fStop, a timer here notices it and
// closes the dialog, and fClosed then lets the worker's loop end. One procedure serves both
// templates.
const UINT_PTR kCO2TimerId = 7;
const UINT kCO2TimerMs = 100;
const int kHexValueChars = 8;

CO2AdjustData* Data(HWND hDlg) { return DlgState<CO2AdjustData>(hDlg); }

void ShowValue(HWND hDlg, BYTE bValue)
{
    wchar_t szText[kHexValueChars];
    swprintf(szText, kHexValueChars, L"%02X", bValue);
    SetDlgItemTextW(hDlg, IDC_CO2_VALUE, szText);
}

void OnCO2Init(HWND hDlg, LPARAM lParam)
{
    // Comes before the first Data call, which reads the record back from the window.
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    DlgCenterOnFrame(hDlg);
    const CO2AdjustData* p = Data(hDlg);
    // The range is set without a redraw because the TBM_SETPOS that follows paints the slider.
    SendDlgItemMessageW(hDlg, IDC_CO2_SLIDER, TBM_SETRANGE, FALSE, MAKELPARAM(p->bMin, p->bMax));
    SendDlgItemMessageW(hDlg, IDC_CO2_SLIDER, TBM_SETPOS, TRUE, p->bValue);
    SendDlgItemMessageW(hDlg, IDC_CO2_SPIN, UDM_SETRANGE32, p->bMin, p->bMax);
    SendDlgItemMessageW(hDlg, IDC_CO2_SPIN, UDM_SETPOS32, 0, p->bValue);
    ShowValue(hDlg, p->bValue);
    SetTimer(hDlg, kCO2TimerId, kCO2TimerMs, nullptr);
}

void TakeValue(HWND hDlg, LONG lPos)
{
    CO2AdjustData* p = Data(hDlg);
    if (lPos < p->bMin) lPos = p->bMin;
    if (lPos > p->bMax) lPos = p->bMax;
    // The value is written before the flag. The worker clears fChanged first and reads bValue
    // afterwards, so a change made in between raises the flag again and goes out on its next pass.
    p->bValue = static_cast<BYTE>(lPos);
    p->fChanged = TRUE;
    ShowValue(hDlg, p->bValue);
}

void OnCO2Scroll(HWND hDlg, WPARAM wParam, HWND hwndFrom)
{
    const int iCode = LOWORD(wParam);
    if (hwndFrom == GetDlgItem(hDlg, IDC_CO2_SPIN)) {
        // An up-down control also sends SB_ENDSCROLL when the button is released; skipping it
        // keeps one click from counting as two changes.
        if (iCode != SB_THUMBPOSITION) return;
        const LONG lPos = static_cast<LONG>(SendMessageW(hwndFrom, UDM_GETPOS32, 0, 0));
        SendDlgItemMessageW(hDlg, IDC_CO2_SLIDER, TBM_SETPOS, TRUE, lPos);
        TakeValue(hDlg, lPos);
    } else if (hwndFrom == GetDlgItem(hDlg, IDC_CO2_SLIDER)) {
        // Dragging reports its position with the message; keyboard and page
        // steps have moved the slider already.
        const LONG lPos = iCode == TB_THUMBPOSITION || iCode == TB_THUMBTRACK
                              ? static_cast<LONG>(HIWORD(wParam))
                              : static_cast<LONG>(SendMessageW(hwndFrom, TBM_GETPOS, 0, 0));
        SendDlgItemMessageW(hDlg, IDC_CO2_SPIN, UDM_SETPOS32, 0, lPos);
        TakeValue(hDlg, lPos);
    }
}

void CloseCO2(HWND hDlg)
{
    // The worker's loop runs until it sees this flag, so OK, Cancel and the timer all close
    // through here.
    Data(hDlg)->fClosed = TRUE;
    KillTimer(hDlg, kCO2TimerId);
    DestroyWindow(hDlg);
}

INT_PTR CALLBACK CO2DlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnCO2Init(hDlg, lParam); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_CO2_ADJUST);
    case WM_HSCROLL: OnCO2Scroll(hDlg, wParam, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_TIMER:
        if (wParam == kCO2TimerId && Data(hDlg)->fStop) CloseCO2(hDlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) CloseCO2(hDlg);
        return TRUE;
    }
    return FALSE;
}

ModelessDialog CO2ColdDlg = {IDD_CO2_ADJUST_COLD, CO2DlgProc, nullptr, nullptr, FALSE};
ModelessDialog CO2NormalDlg = {IDD_CO2_ADJUST, CO2DlgProc, nullptr, nullptr, FALSE};

}  // namespace

void CO2AdjustDialog(HWND hwndFrame, WPARAM wParamData)
{
    CO2AdjustData* p = reinterpret_cast<CO2AdjustData*>(wParamData);
    // Both templates are checked, since a second dialog would work on the same values as the
    // first.
    if (!p || IsCO2DialogOpen()) return;
    OpenModelessDialog(p->fNormal ? &CO2NormalDlg : &CO2ColdDlg, hwndFrame, reinterpret_cast<LPARAM>(p));
}

HWND GetCO2DialogWindow()
{
    HWND hDlg = ModelessDialogWindow(&CO2NormalDlg);
    return hDlg ? hDlg : ModelessDialogWindow(&CO2ColdDlg);
}

void CloseCO2Dialog()
{
    CloseModelessDialog(&CO2NormalDlg);
    CloseModelessDialog(&CO2ColdDlg);
}

BOOL IsCO2DialogOpen() { return GetCO2DialogWindow() != nullptr; }
