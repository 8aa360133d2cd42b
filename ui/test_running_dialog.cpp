// "Test running" (dialog 160, modal): counts the 20 s of the pump-pressure
// test down; run by the component-test slot on the calling thread.
#include <windows.h>

#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "core/timing.h"
#include "resources/dialogs/progress.h"
#include "resources/string_ids.h"
#include "ui/dialog_util.h"
#include "ui/workers.h"

namespace {

// The pump-pressure test gives the user 20 s; the text is refreshed five
// times a second so that the seconds never lag visibly.
const UINT_PTR kTestTimerId = 12;
const UINT kTestTimerMs = 200;
const DWORD kTestDurationMs = 20000;
const LONG kMsPerSecond = 1000;
const LONG kHalfSecondMs = 500;
const int kTestTextChars = 256;

DWORD GetTestEnd(HWND hDlg)
{
    return static_cast<DWORD>(GetWindowLongPtrW(hDlg, DWLP_USER));
}

BOOL OnTestInit(HWND hDlg)
{
    SetWindowLongPtrW(hDlg, DWLP_USER, static_cast<LONG_PTR>(GetMsClock() + kTestDurationMs));
    DlgCenterOnFrame(hDlg);
    SetTimer(hDlg, kTestTimerId, kTestTimerMs, nullptr);
    PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
    return TRUE;
}

void OnTestTick(HWND hDlg)
{
    // Signed difference: the end may lie beyond the clock's wrap.
    if (static_cast<LONG>(GetMsClock() - GetTestEnd(hDlg)) >= 0) {
        KillTimer(hDlg, kTestTimerId);
        EndDialog(hDlg, 1);
        return;
    }
    PostMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
}

void OnTestRefresh(HWND hDlg)
{
    wchar_t szFormat[kTestTextChars] = L"";
    wchar_t szText[kTestTextChars] = L"";
    LoadStringW(Program.hResInstance, IDS_TEST_RUNNING, szFormat, kTestTextChars);
    LONG lLeftMs = static_cast<LONG>(GetTestEnd(hDlg) - GetMsClock());
    // A refresh posted just before the end may be handled just after it.
    if (lLeftMs < 0) lLeftMs = 0;
    swprintf(szText, kTestTextChars, szFormat, static_cast<int>((lLeftMs + kHalfSecondMs) / kMsPerSecond));
    SetDlgItemTextW(hDlg, IDC_TEST_RUNNING_TEXT, szText);
}

void OnTestCancel(HWND hDlg)
{
    KillTimer(hDlg, kTestTimerId);
    EndDialog(hDlg, 2);
}

INT_PTR CALLBACK TestRunningDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnTestInit(hDlg);
    case WM_TIMER:
        if (wParam == kTestTimerId) OnTestTick(hDlg);
        return TRUE;
    case WM_DLG_REFRESH: OnTestRefresh(hDlg); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) OnTestCancel(hDlg);
        return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_TEST_RUNNING);
    default: return FALSE;
    }
}

}  // namespace

int TestRunningDialog(HWND hwndOwner)
{
    INT_PTR iResult = DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_TEST_RUNNING), hwndOwner,
                                      TestRunningDlgProc, 0);
    // A dialog that could not be created (-1) counts as neither run out nor
    // cancelled: the caller ends its test.
    return iResult > 0 ? static_cast<int>(iResult) : 0;
}
