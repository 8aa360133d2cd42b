/*
 * Wraps the Win32 calls that dialog procedures repeat, so that each dialog states only its ids and
 * values. The functions keep no state of their own: a modal dialog's record lives in the window's
 * DWLP_USER slot, and the frame window and resource module come from Program. Text and number
 * helpers turn a failed read into an empty string or 0, so callers that must tell bad input from a
 * real 0 use ParseDecimalUpTo.
 */
#include "ui/dialog_util.h"

#include <commctrl.h>

#include "core/app.h"
#include "core/winutil.h"

namespace {
const int kLoadTextChars = 256;
}

BOOL DlgAnswerHelpQuery(HWND hDlg, UINT idDialog)
{
    // The return value of a dialog procedure only says that the message was handled; the sender
    // receives what stands in DWLP_MSGRESULT.
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, static_cast<LONG_PTR>(HELP_ID_DIALOG + idDialog));
    return TRUE;
}

void DlgCenterOnFrame(HWND hDlg)
{
    CenterWindow(hDlg, Program.hwndFrame, kCenterAxis, kCenterAxis);
}

void DlgInitModal(HWND hDlg, LPARAM lParam)
{
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    DlgCenterOnFrame(hDlg);
}

std::wstring DlgLoadText(UINT idText)
{
    wchar_t szText[kLoadTextChars] = {};
    LoadStringW(Program.hResInstance, idText, szText, kLoadTextChars);
    return szText;
}

std::wstring DlgFieldText(HWND hDlg, int idField, int cchMax)
{
    // cchMax counts the terminator and must be at least 1; the returned count leaves it out, so
    // the resize cuts the text to its real length.
    std::wstring text(static_cast<size_t>(cchMax), L'\0');
    const int cch = GetDlgItemTextW(hDlg, idField, &text[0], cchMax);
    text.resize(cch > 0 ? static_cast<size_t>(cch) : 0);
    return text;
}

void DlgSetFieldNumber(HWND hDlg, int idField, DWORD dwValue)
{
    SetDlgItemTextW(hDlg, idField, std::to_wstring(dwValue).c_str());
}

DWORD DlgFieldUnsigned(HWND hDlg, int idField)
{
    BOOL fOk = FALSE;
    const UINT u = GetDlgItemInt(hDlg, idField, &fOk, FALSE);
    return fOk ? u : 0;
}

DWORD ClampDword(DWORD dwValue, DWORD dwMin, DWORD dwMax)
{
    return dwValue < dwMin ? dwMin : dwValue > dwMax ? dwMax : dwValue;
}

BOOL ParseDecimalUpTo(const wchar_t* pszText, DWORD dwMax, DWORD* pdwValue)
{
    if (!pszText) return FALSE;
    const wchar_t* p = pszText;
    while (*p == L' ') p++;
    if (*p < L'0' || *p > L'9') return FALSE;
    ULONGLONG ullValue = 0;
    for (; *p >= L'0' && *p <= L'9'; p++) {
        ullValue = ullValue * 10 + static_cast<ULONGLONG>(*p - L'0');
        // Testing after each digit stops long input before the 64-bit sum can overflow. With dwMax
        // 255, "256" runs through 2 and 25 and fails at 256.
        if (ullValue > dwMax) return FALSE;
    }
    while (*p == L' ') p++;
    // Anything left after the trailing blanks, as in "12 3", rejects the whole text.
    if (*p) return FALSE;
    *pdwValue = static_cast<DWORD>(ullValue);
    return TRUE;
}

void EnsureProgressClass()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
}

void DlgSetBarRange(HWND hDlg, int idBar, DWORD dwMin, DWORD dwMax)
{
    SendDlgItemMessageW(hDlg, idBar, PBM_SETRANGE32, static_cast<WPARAM>(dwMin), static_cast<LPARAM>(dwMax));
}

void DlgSetBarPos(HWND hDlg, int idBar, DWORD dwPos)
{
    SendDlgItemMessageW(hDlg, idBar, PBM_SETPOS, static_cast<WPARAM>(dwPos), 0);
}
