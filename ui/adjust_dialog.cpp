// The procedure the supply-voltage and glow-plug dialogs share: the last
// value entered, a fixed-point check against the dialog's range, and the
// hand-over to the device.
#include "ui/adjust_dialog.h"

#include <cstdio>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/settings.h"
#include "string_ids.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_util.h"

namespace {

// Runs a modal dialog from the caller's record: the stored setting is shown as a decimal number,
// and on OK the typed text is turned back into thousandths, checked, stored and passed to the
// current device's slot. The record's address travels as the dialog parameter and is fetched from
// the window at each use, so the record must outlive the dialog. The parsing functions touch no
// window and can be called on their own.
const int kAdjustFieldChars = 17;       // 16 characters and the end
const int kAdjustDecimals = 3;          // the field shows and takes 1/1000
const DWORD kThousand = 1000;
const DWORD kDecimalBase = 10;

void OnAdjustInit(HWND hDlg, LPARAM lParam)
{
    DlgInitModal(hDlg, lParam);
    const AdjustDialogKind* pKind = DlgState<const AdjustDialogKind>(hDlg);
    const DWORD dwValue = static_cast<DWORD>(*pKind->piSetting);
    wchar_t szText[kAdjustFieldChars * 2];
    // The fraction keeps its leading zeros: 12050 becomes "12.050". Without the padding it would
    // read "12.50", which the parser takes as 12500.
    swprintf(szText, sizeof szText / sizeof szText[0], L"%lu.%03lu", static_cast<unsigned long>(dwValue / kThousand),
             static_cast<unsigned long>(dwValue % kThousand));
    SetDlgItemTextW(hDlg, pKind->idField, szText);
}

void OnAdjustOk(HWND hDlg)
{
    const AdjustDialogKind* pKind = DlgState<const AdjustDialogKind>(hDlg);
    DWORD dwValue = 0;
    // A refused text leaves the setting unchanged and the dialog open, so the user can correct the
    // entry.
    if (!fParseAdjustValue(DlgFieldText(hDlg, pKind->idField, kAdjustFieldChars).c_str(), pKind->dwMin,
                           pKind->dwMax, &dwValue)) {
        MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, pKind->idRangeText, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    *pKind->piSetting = static_cast<int>(dwValue);
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    // The setting is already stored here, so the value is kept even with no device entry or an
    // empty slot.
    if (pEntry && pEntry->*pKind->pSlot) (pEntry->*pKind->pSlot)(dwValue);
    EndDialog(hDlg, 1);
}

INT_PTR CALLBACK AdjustDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnAdjustInit(hDlg, lParam); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, DlgState<const AdjustDialogKind>(hDlg)->idTemplate);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnAdjustOk(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

BOOL IsDigit(wchar_t ch) { return ch >= L'0' && ch <= L'9'; }

}  // namespace

BOOL fParseScaledDecimal(const wchar_t* pszText, int cDecimals, DWORD* pdwValue)
{
    // The first character must be a digit, which refuses empty text, a sign, a leading blank and
    // ".5".
    if (!pszText || !IsDigit(*pszText)) return FALSE;
    const wchar_t* p = pszText;
    ULONGLONG ullValue = 0;
    // Checked after every step: ten digits already pass 32 bits, so the
    // 64-bit sum cannot wrap before the check sees it.
    while (IsDigit(*p)) {
        ullValue = ullValue * kDecimalBase + static_cast<ULONGLONG>(*p++ - L'0');
        if (ullValue > MAXDWORD) return FALSE;
    }
    if (*p == L',' || *p == L'.') ++p;
    // Missing places count as zeros and digits past the last place are cut off, not rounded: with
    // three places "12.5" gives 12500 and "12.3456" gives 12345.
    for (int i = 0; i < cDecimals; ++i) {
        ullValue *= kDecimalBase;
        if (IsDigit(*p)) ullValue += static_cast<ULONGLONG>(*p++ - L'0');
        if (ullValue > MAXDWORD) return FALSE;
    }
    *pdwValue = static_cast<DWORD>(ullValue);
    return TRUE;
}

BOOL fParseAdjustValue(const wchar_t* pszText, DWORD dwMin, DWORD dwMax, DWORD* pdwValue)
{
    DWORD dwValue = 0;
    if (!fParseScaledDecimal(pszText, kAdjustDecimals, &dwValue)) return FALSE;
    if (dwValue < dwMin || dwValue > dwMax) return FALSE;
    *pdwValue = dwValue;
    return TRUE;
}

int RunAdjustDialog(HWND hwndOwner, const AdjustDialogKind* pKind)
{
    return static_cast<int>(DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(pKind->idTemplate), hwndOwner,
                                            AdjustDlgProc, reinterpret_cast<LPARAM>(pKind)));
}
