// Description for a printed summary (dialog 158): OK becomes usable 5 s
// after each opening.
#include "ui/settings_dialogs.h"

#include "core/app.h"
#include "core/frame.h"
#include "core/timing.h"
#include "dialogs/settings.h"
#include "ui/dialog_util.h"

namespace {

const UINT_PTR kPrintTimerId = 17;
const UINT kPrintTimerMs = 1000;
const DWORD kMsPerSecond = 1000;
const DWORD kHalfSecondMs = 500;

struct PrintDescriptionState {
    wchar_t* pszText;
    // Start of the wait; OnPrintTimer measures from here, so late or lost timer messages do not
    // lengthen it.
    DWORD dwOpenedMs;   // GetMsClock at opening
};

void OnPrintInit(HWND hDlg, PrintDescriptionState* pState)
{
    DlgInitModal(hDlg, reinterpret_cast<LPARAM>(pState));
    // One less than the buffer size leaves room for the terminating null when OnPrintCommand reads
    // the text back.
    SendDlgItemMessageW(hDlg, IDC_PRINT_DESCRIPTION, EM_LIMITTEXT, kPrintDescriptionChars - 1, 0);
    SetDlgItemTextW(hDlg, IDC_PRINT_DESCRIPTION, pState->pszText);
    EnableWindow(GetDlgItem(hDlg, IDOK), FALSE);
    pState->dwOpenedMs = GetMsClock();
    SetTimer(hDlg, kPrintTimerId, kPrintTimerMs, nullptr);
}

void OnPrintTimer(HWND hDlg, const PrintDescriptionState* pState)
{
    // The unsigned difference stays right when the millisecond clock wraps between opening and
    // tick.
    const int iCountdown = PrintCountdownAt(GetMsClock() - pState->dwOpenedMs);
    SetDlgItemTextW(hDlg, IDOK, PrintCountdownCaption(iCountdown).c_str());
    // At 1 the caption already reads "OK", so the button is enabled and the timer has no more to
    // do.
    if (iCountdown > 1) return;
    EnableWindow(GetDlgItem(hDlg, IDOK), TRUE);
    KillTimer(hDlg, kPrintTimerId);
}

void OnPrintCommand(HWND hDlg, const PrintDescriptionState* pState, WORD idCommand)
{
    // Runs for every command, before the checks below, so the caller's buffer follows the edit
    // field and holds the text after Cancel too.
    GetDlgItemTextW(hDlg, IDC_PRINT_DESCRIPTION, pState->pszText, kPrintDescriptionChars);
    // Enter reaches a disabled default button as a command too; the wait
    // before printing would otherwise be skipped.
    if (idCommand == IDOK && !IsWindowEnabled(GetDlgItem(hDlg, IDOK))) return;
    if (idCommand != IDOK && idCommand != IDCANCEL) return;
    KillTimer(hDlg, kPrintTimerId);
    // OK and Cancel both end with 1; the result does not tell them apart.
    EndDialog(hDlg, 1);
}

INT_PTR CALLBACK PrintDescriptionDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Still null until OnPrintInit has run, hence the checks below; WM_INITDIALOG takes the state
    // from lParam instead.
    const PrintDescriptionState* pState = DlgState<PrintDescriptionState>(hDlg);
    switch (uMsg) {
    case WM_INITDIALOG: OnPrintInit(hDlg, reinterpret_cast<PrintDescriptionState*>(lParam)); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_PRINT_DESCRIPTION);
    case WM_TIMER:
        if (wParam == kPrintTimerId && pState) OnPrintTimer(hDlg, pState);
        return TRUE;
    case WM_COMMAND:
        if (pState) OnPrintCommand(hDlg, pState, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int PrintCountdownAt(DWORD dwElapsedMs)
{
    // Rounds to the nearest second, so a tick slightly early or late shows the same number: 1990
    // ms and 2010 ms both give 2, hence kPrintCountdownStart - 1. The 64-bit sum keeps the added
    // half second from overflowing near the top of the DWORD range.
    const int iSeconds = static_cast<int>((static_cast<ULONGLONG>(dwElapsedMs) + kHalfSecondMs) / kMsPerSecond);
    if (iSeconds <= 1) return kPrintCountdownStart;
    if (iSeconds >= kPrintCountdownStart) return 1;
    return kPrintCountdownStart + 1 - iSeconds;
}

std::wstring PrintCountdownCaption(int iCountdown)
{
    return iCountdown > 1 ? std::to_wstring(iCountdown) : std::wstring(L"OK");
}

// pszText is both input and output and must hold kPrintDescriptionChars characters. Null returns 0
// without a dialog. The state can live on the stack because the modal call returns only after the
// dialog has ended.
int PrintDescriptionDialog(HWND hwndOwner, wchar_t* pszText)
{
    if (!pszText) return 0;
    PrintDescriptionState state{pszText, 0};
    return static_cast<int>(DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_PRINT_DESCRIPTION), hwndOwner,
                                            PrintDescriptionDlgProc, reinterpret_cast<LPARAM>(&state)));
}
