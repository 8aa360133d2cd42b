// KDS.exe's windows as the end-to-end tests of kds_app_tests reach them
// from their own process: the program's dialogs and message boxes found by
// caption or text, messages sent with a bound, and the waits of a case.
//
// A plain SendMessageW into another process waits for ever when that
// process's user-interface thread is stuck; here every send has a bound and
// gives up at once on a thread that has stopped taking messages. Every wait
// has a bound too, and one that meets it fails the case's assertion saying
// what it waited for, with the program's trace (log.txt) and the
// simulator's log: a hung run ends its case with what it was doing.
//
// One thread (the test's) uses these. The bounds are against a hung run,
// never timing checks.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/app/app_process.h"
#include "tests/support/sim_session.h"

// The process that owns a window; 0 for no window.
DWORD ProcessOf(HWND hwnd);

// A dialog of the program as a user tells it apart: a dialog by its
// caption, a message box by its text.
struct DialogWanted {
    const wchar_t* pszCaption = nullptr;   // the whole caption; null: a message box
    const wchar_t* pszBoxText = nullptr;   // the box's text: its beginning, or all of it (fWholeText)
    bool fWholeText = false;
    // Only while it takes input: no modal window of its own above it (a
    // file dialog that has just closed leaves its owner disabled a moment).
    bool fEnabled = false;

    // Any dialog or message box (neither caption nor text given).
    static DialogWanted Any();
    static DialogWanted Captioned(const wchar_t* pszCaption);
    static DialogWanted BoxStartingWith(const wchar_t* pszText);
    static DialogWanted BoxSaying(const wchar_t* pszText);
    // For a failure message: "dialog \"...\"", "message box \"...\"".
    std::string Describe() const;
};

// A visible dialog (the standard dialog class, message boxes included) of
// process dwProcessId as wanted; null when there is none now. Sends
// nothing: the texts are the ones the system keeps for each window.
HWND FindDialog(DWORD dwProcessId, const DialogWanted& wanted);
// The captions and message-box texts of the process's visible dialogs, for
// a failure message; "none" when there are none.
std::string DialogsUp(DWORD dwProcessId);

// The waits and sends of one run of the program. Holds the run and the
// simulator's session by reference: both must outlive it.
class RunWindows {
public:
    // pSim: the simulator host that plays the unit; null when there is none
    // (the adapter stand-in plays it inside the program).
    explicit RunWindows(KdsRun& run, const SimSession* pSim = nullptr) : run_(run), pSim_(pSim) {}

    // How long a wait of a case may take before the run counts as hung: a
    // connect and first report take a second or two, a measurement 7.6 s
    // of progress dialog and a reconnect.
    static const DWORD kBoundMs = 60000;
    // How long the program's user-interface thread may take to answer a
    // message that reaches it while it takes messages.
    static const DWORD kSendBoundMs = 30000;
    static const DWORD kPollMs = 50;

    // The frame once the program's message loop runs.
    ::testing::AssertionResult WaitForFrame(HWND* phwndFrame) const;
    // A dialog as wanted, once it is up.
    ::testing::AssertionResult WaitForDialog(const DialogWanted& wanted, HWND* phwnd,
                                             DWORD dwBoundMs = kBoundMs) const;
    // Control id of hDlg shows exactly text.
    ::testing::AssertionResult WaitForText(HWND hDlg, int id, const std::wstring& text) const;
    // Control id of hDlg takes input.
    ::testing::AssertionResult WaitForEnabled(HWND hDlg, int id) const;
    // The window has been destroyed; pszWhat names it.
    ::testing::AssertionResult WaitUntilGone(HWND hwnd, const char* pszWhat, DWORD dwBoundMs = kBoundMs) const;
    // done() holds; what says what that means.
    template <typename Done>
    ::testing::AssertionResult WaitUntil(const std::string& what, Done done, DWORD dwBoundMs = kBoundMs) const
    {
        const DWORD dwStart = GetTickCount();
        while (!done()) {
            if (GetTickCount() - dwStart >= dwBoundMs) return Failure(what);
            Sleep(kPollMs);
        }
        return ::testing::AssertionSuccess();
    }
    // The trace log holds what done(log) looks for; pszWhat says what that is.
    template <typename Done>
    ::testing::AssertionResult WaitForLog(const char* pszWhat, Done done, DWORD dwBoundMs = kBoundMs) const
    {
        if (run_.WaitForLog(done, dwBoundMs)) return ::testing::AssertionSuccess();
        return Failure(std::string("the trace to show ") + pszWhat);
    }
    // The simulator logged a line of kind whose text begins with text.
    ::testing::AssertionResult WaitForSimLog(const std::string& kind, const std::string& text,
                                             DWORD dwBoundMs = kBoundMs) const;

    // Sends a message to a window of the program: it must be taken within
    // kSendBoundMs. Given up at once, and tried again within the bound,
    // while the window's thread has taken no message for five seconds
    // (SMTO_ABORTIFHUNG): so a hung thread never receives it late, after
    // the case has failed. pszWhat names the message for the failure;
    // plResult receives the window's answer.
    ::testing::AssertionResult Send(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam, const char* pszWhat,
                                    LRESULT* plResult = nullptr, DWORD dwBoundMs = kSendBoundMs) const;
    // A click on button id of hDlg, posted as the button posts it.
    void Click(HWND hDlg, int id) const;

    // The user closes the frame: the program ends with exit code 0.
    ::testing::AssertionResult ClosesCleanly(HWND hwndFrame) const;
    // The program ends by itself with dwExitCode.
    ::testing::AssertionResult EndsWith(DWORD dwExitCode) const;

    // The failure of a wait: what it waited for, the dialogs up, the
    // program's trace and the simulator's log.
    ::testing::AssertionResult Failure(const std::string& waitedFor) const;
    // The trace and the simulator's log, for a message of the test's own.
    std::string Evidence() const;

private:
    KdsRun& run_;
    const SimSession* pSim_;
};
