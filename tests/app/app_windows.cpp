/*
 * Finds the dialogs of a running KDS.exe by process id and waits for its windows, controls and log
 * lines to reach a wanted state. The searches enumerate top-level windows once; the RunWindows
 * waits repeat them, or similar checks, until a bound passes. The outcome comes back as an
 * AssertionResult, and a failure carries the dialogs then up and the logs, so that a failed test
 * can be understood from its output alone. Clicks are posted while other messages are sent with a
 * timeout, which keeps a busy program from blocking the test for good.
 */
#include "tests/app/app_windows.h"

#include <cstdio>
#include <cwchar>

#include "tests/support/test_text.h"

namespace {

const int kClassChars = 64;
const wchar_t kDialogClass[] = L"#32770";

// Carries the search into the EnumWindows callback and its result back; it lives on the caller's
// stack for that one enumeration.
struct DialogSearch {
    DWORD dwProcessId;
    const DialogWanted* pWanted;   // null: list every dialog in seen
    HWND hwnd;
    std::string seen;
};

// Message boxes have the same window class as other dialogs, so both pass. Hidden dialogs do not
// count.
bool IsDialogOf(HWND hwnd, DWORD dwProcessId)
{
    wchar_t szClass[kClassChars] = L"";
    return ProcessOf(hwnd) == dwProcessId && IsWindowVisible(hwnd) && GetClassNameW(hwnd, szClass, kClassChars) &&
           wcscmp(szClass, kDialogClass) == 0;
}

// A caption takes precedence over a box text; with neither set, any dialog matches. fEnabled is an
// extra condition on top of each of these.
bool Matches(HWND hwnd, const DialogWanted& wanted)
{
    if (wanted.fEnabled && !IsWindowEnabled(hwnd)) return false;
    if (wanted.pszCaption) return WindowText(hwnd) == wanted.pszCaption;
    if (!wanted.pszBoxText) return true;
    const std::wstring text = MessageBoxText(hwnd);
    if (wanted.fWholeText) return text == wanted.pszBoxText;
    // Compares only the leading part: "Port" matches a box saying "Port 3 is busy", while a box
    // text shorter than the wanted one is simply unequal.
    return text.compare(0, wcslen(wanted.pszBoxText), wanted.pszBoxText) == 0;
}

// Works in two modes: with pWanted it stops at the first match, without it it goes through all
// dialogs and adds each to seen.
BOOL CALLBACK SearchDialogProc(HWND hwnd, LPARAM lParam)
{
    auto* p = reinterpret_cast<DialogSearch*>(lParam);
    if (!IsDialogOf(hwnd, p->dwProcessId)) return TRUE;
    if (!p->pWanted) {
        p->seen += "\"" + Narrow(WindowText(hwnd)) + "\"";
        const std::wstring text = MessageBoxText(hwnd);
        if (!text.empty()) p->seen += " saying \"" + Narrow(text) + "\"";
        // Disabled is worth telling: a dialog is normally disabled while a modal box it owns is
        // up, so this shows which of several is waiting for input.
        p->seen += IsWindowEnabled(hwnd) ? "; " : " (disabled); ";
        return TRUE;
    }
    if (!Matches(hwnd, *p->pWanted)) return TRUE;
    p->hwnd = hwnd;
    return FALSE;
}

// Polls done() every RunWindows::kPollMs until it holds or dwBoundMs passed.
template <typename Done>
bool PollUntil(Done done, DWORD dwBoundMs)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    const DWORD dwStart = GetTickCount();
    for (;;) {
        // Tested before the bound, so done() runs at least once even with a bound of 0, and once
        // more after the last sleep.
        if (done()) return true;
        if (GetTickCount() - dwStart >= dwBoundMs) return false;
        Sleep(RunWindows::kPollMs);
    }
}

std::string MessageName(UINT uMsg, const char* pszWhat)
{
    // Large enough for any UINT: eight hex digits make 21 characters and the terminator.
    char sz[32];
    snprintf(sz, sizeof sz, " (message 0x%04X)", uMsg);
    return std::string(pszWhat) + sz;
}

}  // namespace

DWORD ProcessOf(HWND hwnd)
{
    // Stays 0 for a null window, so the result never equals the id of the program under test.
    DWORD dwPid = 0;
    if (hwnd) GetWindowThreadProcessId(hwnd, &dwPid);
    return dwPid;
}

DialogWanted DialogWanted::Any() { return DialogWanted(); }

// Only the pointer is kept, here and in the other makers, so the text must outlive the
// DialogWanted; string literals do.
DialogWanted DialogWanted::Captioned(const wchar_t* pszCaption)
{
    DialogWanted wanted;
    wanted.pszCaption = pszCaption;
    return wanted;
}

DialogWanted DialogWanted::BoxStartingWith(const wchar_t* pszText)
{
    DialogWanted wanted;
    wanted.pszBoxText = pszText;
    return wanted;
}

DialogWanted DialogWanted::BoxSaying(const wchar_t* pszText)
{
    DialogWanted wanted = BoxStartingWith(pszText);
    wanted.fWholeText = true;
    return wanted;
}

// Chooses in the same order as Matches, so a failure names the criterion really used, for example:
// message box starting with "Port", taking input.
std::string DialogWanted::Describe() const
{
    std::string text = pszCaption ? "dialog \"" + Narrow(pszCaption) + "\""
                       : pszBoxText ? "message box " + std::string(fWholeText ? "saying" : "starting with") + " \"" +
                                          Narrow(pszBoxText) + "\""
                                    : std::string("dialog or message box");
    return fEnabled ? text + ", taking input" : text;
}

HWND FindDialog(DWORD dwProcessId, const DialogWanted& wanted)
{
    DialogSearch search = {dwProcessId, &wanted, nullptr, std::string()};
    // The return value is of no use here: EnumWindows also returns FALSE when the callback stops
    // at a match. hwnd stays null when nothing matched.
    EnumWindows(SearchDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.hwnd;
}

std::string DialogsUp(DWORD dwProcessId)
{
    DialogSearch search = {dwProcessId, nullptr, nullptr, std::string()};
    EnumWindows(SearchDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.seen.empty() ? "none" : search.seen;
}

::testing::AssertionResult RunWindows::WaitForFrame(HWND* phwndFrame) const
{
    *phwndFrame = run_.WaitForFrame();
    if (*phwndFrame) return ::testing::AssertionSuccess();
    return Failure("the frame with the message loop running");
}

::testing::AssertionResult RunWindows::WaitForDialog(const DialogWanted& wanted, HWND* phwnd, DWORD dwBoundMs) const
{
    const DWORD dwPid = run_.ProcessId();
    *phwnd = nullptr;
    // The poll also ends when the program has ended, which saves waiting out the bound; hence the
    // second look at *phwnd to tell the two apart.
    if (PollUntil([&] { return (*phwnd = FindDialog(dwPid, wanted)) != nullptr || !run_.Running(); }, dwBoundMs) &&
        *phwnd)
        return ::testing::AssertionSuccess();
    return Failure("the " + wanted.Describe());
}

::testing::AssertionResult RunWindows::WaitForText(HWND hDlg, int id, const std::wstring& text) const
{
    // Looked up once, before the polling, so the dialog must already be up with its controls made.
    const HWND hwndControl = GetDlgItem(hDlg, id);
    if (PollUntil([&] { return WindowText(hwndControl) == text; }, kBoundMs)) return ::testing::AssertionSuccess();
    // The text is read anew for the message and can be later than the one compared last.
    return Failure("control " + std::to_string(id) + " to show \"" + Narrow(text) + "\" (it shows \"" +
                   Narrow(WindowText(hwndControl)) + "\")");
}

::testing::AssertionResult RunWindows::WaitForEnabled(HWND hDlg, int id) const
{
    const HWND hwndControl = GetDlgItem(hDlg, id);
    if (PollUntil([&] { return IsWindowEnabled(hwndControl) != FALSE; }, kBoundMs))
        return ::testing::AssertionSuccess();
    return Failure("control " + std::to_string(id) + " to take input");
}

::testing::AssertionResult RunWindows::WaitUntilGone(HWND hwnd, const char* pszWhat, DWORD dwBoundMs) const
{
    // Asks whether the window still exists; one that is merely hidden does not count as closed.
    if (PollUntil([&] { return !IsWindow(hwnd); }, dwBoundMs)) return ::testing::AssertionSuccess();
    return Failure(std::string("the ") + pszWhat + " to close");
}

::testing::AssertionResult RunWindows::WaitForSimLog(const std::string& kind, const std::string& text,
                                                     DWORD dwBoundMs) const
{
    // Without a simulator the line can never come, so this fails at once.
    if (!pSim_) return Failure("a simulator log line \"" + kind + " " + text + "\", but no simulator host runs");
    // WaitForLog reads the simulator's log file in steps of its own.
    if (const_cast<SimSession*>(pSim_)->WaitForLog(kind, text, dwBoundMs)) return ::testing::AssertionSuccess();
    return Failure("the simulator to log \"" + kind + " " + text + "\"");
}

::testing::AssertionResult RunWindows::Send(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam, const char* pszWhat,
                                            LRESULT* plResult, DWORD dwBoundMs) const
{
    const DWORD dwStart = GetTickCount();
    for (;;) {
        const DWORD dwElapsed = GetTickCount() - dwStart;
        DWORD_PTR dwResult = 0;
        // Each attempt gets just the time left: with a bound of 5000 ms and 1200 ms gone, 3800 ms.
        // The comparison before it keeps the unsigned subtraction from wrapping. SMTO_ABORTIFHUNG
        // can return early for a window that seems hung, which is why there is a loop.
        if (dwElapsed < dwBoundMs && SendMessageTimeoutW(hwnd, uMsg, wParam, lParam, SMTO_ABORTIFHUNG,
                                                         dwBoundMs - dwElapsed, &dwResult)) {
            // plResult may be null when the caller does not need the answer.
            if (plResult) *plResult = static_cast<LRESULT>(dwResult);
            return ::testing::AssertionSuccess();
        }
        // Read first, since the calls that follow can overwrite the thread's last error.
        const DWORD dwError = GetLastError();
        if (!IsWindow(hwnd) || GetTickCount() - dwStart >= dwBoundMs || !run_.Running())
            return Failure("the program to take " + MessageName(uMsg, pszWhat) + " within " +
                           std::to_string(dwBoundMs) + " ms (error " + std::to_string(dwError) +
                           (IsWindow(hwnd) ? ")" : ", the window is gone)"));
        Sleep(kPollMs);
    }
}

// Posts what the button itself would send its dialog and returns before it is handled, so a click
// that opens a modal dialog does not hold up the test. It does not check the button's state;
// WaitForEnabled does that.
void RunWindows::Click(HWND hDlg, int id) const
{
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
}

::testing::AssertionResult RunWindows::ClosesCleanly(HWND hwndFrame) const
{
    // Only exit code 0 counts as clean. STILL_ACTIVE means the wait ran out, so that case is
    // reported as a vain wait and not as an exit code.
    const DWORD dwCode = run_.Close(hwndFrame);
    if (dwCode == 0) return ::testing::AssertionSuccess();
    if (dwCode == STILL_ACTIVE) return Failure("the program to end after its frame was closed");
    return ::testing::AssertionFailure() << "the program ended with exit code " << dwCode << "\n" << Evidence();
}

::testing::AssertionResult RunWindows::EndsWith(DWORD dwExitCode) const
{
    const DWORD dwCode = run_.WaitForExit();
    if (dwCode == dwExitCode) return ::testing::AssertionSuccess();
    if (dwCode == STILL_ACTIVE) return Failure("the program to end by itself");
    return ::testing::AssertionFailure() << "the program ended with exit code " << dwCode << ", not " << dwExitCode
                                         << "\n" << Evidence();
}

::testing::AssertionResult RunWindows::Failure(const std::string& waitedFor) const
{
    // The open dialogs are listed because an unexpected box can be what held the program up.
    return ::testing::AssertionFailure() << "waited in vain for " << waitedFor
                                         << (run_.Running() ? "" : " (the program has ended)")
                                         << "\ndialogs up: " << DialogsUp(run_.ProcessId()) << "\n" << Evidence();
}

std::string RunWindows::Evidence() const
{
    std::string text = "---- the program's trace (log.txt):\n" + run_.Log();
    // A start the module refused (a port that cannot be opened, say) shows
    // only there when the run starts by itself: it shows no box then.
    const std::wstring protocolFile = GetSetting(L"ProtView", L"File");
    // An absent Log setting reads as "<missing>" and so leaves the protocol file out, as any value
    // but "1" does.
    if (GetSetting(L"ProtView", L"Log") == L"1" && !protocolFile.empty())
        text += "\n---- the protocol file:\n" + ReadSharedFile(protocolFile);
    if (pSim_) text += "\n---- the simulator's log:\n" + pSim_->LogText();
    return text;
}
