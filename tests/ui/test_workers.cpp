// Worker requests and progress dialogs: the message-box request, the
// initialisation progress record and its dialog, the transfer, measurement
// and test-running dialogs, the "Please wait" notice, the automatic-search
// dialog and the file-size notices. Dialogs open on the Xvfb display; modal
// ones are driven from a second thread, and their timing from a test clock.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <climits>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/uiwait.h"
#include "resources/dialogs/progress.h"
#include "resources/string_ids.h"
#include "tests/support/program_state.h"
#include "ui/ui.h"
#include "ui/workers.h"

namespace {

// Bounds of waits that only end early when something is broken; no test
// asserts on how long anything takes.
const DWORD kFindDialogBoundMs = 10000;
// Join and the destructor each wait up to this bound, so a worker that hangs can cost a failing
// test two of them, 60 seconds, before it is cut off.
const DWORD kJoinBoundMs = 30000;
const DWORD kFindPollMs = 5;

// Sent with WM_TIMER to the initialisation, transfer and measurement dialogs; the test-running
// dialog is ticked with kTestTimerId instead.
const UINT_PTR kProgressTimerId = 9;
const UINT_PTR kTestTimerId = 12;
const DWORD kMeasureStepMs = 100;
// The bar runs from 0 to 150 in steps of 2, which makes 76 positions. Step 1 shows 0, step 75
// shows 148, and step 76 closes the dialog.
const int kMeasureSteps = 76;

const wchar_t kFrameClass[] = L"KdsWorkersTestFrame";

// The frame's dispatch of the worker messages, without the rest of the frame.
LRESULT CALLBACK TestFrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INIT_PROGRESS: InitProgressDialog(hwnd); return 0;
    case WM_TRANSFER_DIALOG: TransferProgressDialog(hwnd); return 0;
    case WM_AUTOSEARCH_DIALOG: AutoSearchDialog(hwnd); return 0;
    case WM_PLEASE_WAIT: PleaseWaitDialog(hwnd, lParam); return 0;
    case WM_MSGBOX_REQUEST:
        // A zero wParam carries no record and is dropped here, which is why the test of the null
        // case calls HandleMsgBoxRequest directly.
        if (wParam) HandleMsgBoxRequest(hwnd, wParam);
        return 0;
    default: return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
}

// SetUp calls this for each test, but a window class can be registered once per process under a
// given name; a second RegisterClassW would fail, so the flag skips it.
void RegisterTestFrameClass()
{
    static bool fRegistered = false;
    if (fRegistered) return;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TestFrameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kFrameClass;
    RegisterClassW(&wc);
    fRegistered = true;
}

// Empties the calling thread's queue without blocking. A null window takes in all windows of the
// thread, so a posted request reaches TestFrameProc here, and a test decides by this call when the
// frame "gets round to" its work.
void PumpPostedMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Counting removes the messages and does not dispatch them, so a counted request has no further
// effect. With a null window the count covers messages to any window of the calling thread as well
// as those posted to the thread itself.
int CountPosted(HWND hwnd, UINT uMsg)
{
    int cFound = 0;
    MSG msg;
    while (PeekMessageW(&msg, hwnd, uMsg, uMsg, PM_REMOVE)) ++cFound;
    return cFound;
}

// Reading a control of another thread's dialog sends it WM_GETTEXT, so that thread has to be
// serving messages or the call blocks. Text beyond 511 characters is cut off, and a missing item
// gives an empty string.
std::wstring ItemText(HWND hDlg, int idItem)
{
    wchar_t szText[512] = L"";
    GetDlgItemTextW(hDlg, idItem, szText, 512);
    return szText;
}

std::wstring WindowText(HWND hwnd)
{
    wchar_t szText[256] = L"";
    GetWindowTextW(hwnd, szText, 256);
    return szText;
}

int BarPos(HWND hDlg, int idBar)
{
    return static_cast<int>(SendDlgItemMessageW(hDlg, idBar, PBM_GETPOS, 0, 0));
}

struct BarRange {
    int iLow;
    int iHigh;
};

BarRange GetBarRange(HWND hDlg, int idBar)
{
    // PBM_GETRANGE returns just one limit as its result, so both are fetched through the
    // structure. The pointer stays valid across threads because they share one address space and
    // SendMessageW returns after the dialog has answered.
    PBRANGE range = {};
    SendDlgItemMessageW(hDlg, idBar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    return {range.iLow, range.iHigh};
}

// A dialog that does not handle the message yields 0, which the "Please wait" test relies on; the
// others are expected to answer HELP_ID_DIALOG plus their own resource id.
LRESULT HelpContextOf(HWND hDlg)
{
    return SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0);
}

// Sending, rather than waiting for a real timer, runs the dialog's timer handling before this
// returns, so a test can check the bar or the window on its next line. From another thread it
// blocks until the dialog's thread takes the message.
void Tick(HWND hDlg, UINT_PTR idTimer)
{
    SendMessageW(hDlg, WM_TIMER, idTimer, 0);
}

// The dialog manager sends the same IDCANCEL command for the Escape key, so this stands for both
// the button and the key.
void PressCancel(HWND hDlg)
{
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

struct DialogSearch {
    const wchar_t* pszCaption;
    HWND hwndFound;
};

// Returning TRUE goes on to the next window, FALSE stops at the first match.
BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM lParam)
{
    DialogSearch* pSearch = reinterpret_cast<DialogSearch*>(lParam);
    wchar_t szClass[16] = L"";
    GetClassNameW(hwnd, szClass, 16);
    // "#32770" is the system's class for dialogs. Requiring visibility keeps a modal dialog out
    // until it is shown, which normally follows WM_INITDIALOG, so its controls are already set up
    // when a test reads them. Class and visibility come first because asking for the caption sends
    // a message to the other thread.
    if (wcscmp(szClass, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    if (WindowText(hwnd) != pSearch->pszCaption) return TRUE;
    pSearch->hwndFound = hwnd;
    return FALSE;
}

// Makes one attempt and returns null when nothing matches. The result of EnumThreadWindows is no
// use here: it is FALSE too when the callback stops at a match.
HWND FindThreadDialog(DWORD idThread, const wchar_t* pszCaption)
{
    DialogSearch search = {pszCaption, nullptr};
    EnumThreadWindows(idThread, FindDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.hwndFound;
}

// Waits, serving sent messages (a dialog of another thread sends to its
// owner here), until the thread shows a visible dialog with that caption.
HWND WaitForThreadDialog(DWORD idThread, const wchar_t* pszCaption)
{
    struct Context {
        DWORD idThread;
        const wchar_t* pszCaption;
        HWND hwnd;
    } context = {idThread, pszCaption, nullptr};
    // The lambda captures nothing, so it can serve as a plain function pointer; its state travels
    // through the void pointer to the local context, which outlives the wait.
    auto pfnFound = [](void* pv) -> BOOL {
        Context* p = static_cast<Context*>(pv);
        p->hwnd = FindThreadDialog(p->idThread, p->pszCaption);
        return p->hwnd != nullptr;
    };
    // The result of the wait need not be checked: on a timeout the handle in the context is still
    // null, and callers assert on that.
    UiWaitUntil(pfnFound, &context, kFindDialogBoundMs, kFindPollMs);
    return context.hwnd;
}

// A thread for the worker side of a test. Join waits serving sent messages,
// since the worker sends to windows of the test thread.
class WorkerThread {
public:
    // Members are initialised before the constructor body, so fnBody_ is complete when the thread
    // starts, even if it runs before CreateThread returns. Variables the body captures by
    // reference must be declared before the WorkerThread, so that the destructor has waited for
    // the thread before they go away.
    explicit WorkerThread(std::function<void()> fnBody) : fnBody_(std::move(fnBody))
    {
        hThread_ = CreateThread(nullptr, 0, Trampoline, this, 0, &idThread_);
    }
    // A test that failed early may leave the worker in a dialog nobody
    // ends; it is cut off rather than hanging the run.
    ~WorkerThread()
    {
        // Runs as well when an ASSERT leaves a test early. After a successful Join the handle is
        // already signalled, so the wait ends at once and just the handle is closed.
        if (!hThread_) return;
        if (UiWaitForHandle(hThread_, kJoinBoundMs) != WAIT_OBJECT_0) TerminateThread(hThread_, 0);
        CloseHandle(hThread_);
    }
    // The running thread holds the address of this object, so a copy would leave it with the wrong
    // one and two owners would close the same handle.
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Leaves the handle open for the destructor, so it may be called more than once. False means
    // that the thread was not created or did not end within the bound; results the worker wrote
    // should be read after a true result.
    bool Join() { return hThread_ && UiWaitForHandle(hThread_, kJoinBoundMs) == WAIT_OBJECT_0; }
    DWORD Id() const { return idThread_; }

private:
    static DWORD WINAPI Trampoline(LPVOID pv)
    {
        static_cast<WorkerThread*>(pv)->fnBody_();
        return 0;
    }
    std::function<void()> fnBody_;
    HANDLE hThread_ = nullptr;
    DWORD idThread_ = 0;
};

// A hidden top-level window with the frame's dispatch of the worker
// messages stands in for the frame; records and dialogs start closed.
class WorkersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before Program.hwndFrame is set below, since it puts the program
        // state back.
        ResetTestProgramState();
        RegisterTestFrameClass();
        hwndTestFrame_ = CreateWindowExW(0, kFrameClass, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, hwndTestFrame_);
        Program.hwndFrame = hwndTestFrame_;
        // The dialogs follow these global records, so a done flag left by an earlier test would
        // close the next dialog at its first tick.
        InitProgress = {0, 0, 0, 0};
        TransferProgress = {0, 0, 0, 0, 0};
    }
    void TearDown() override
    {
        // Pumping comes before closing because a queued request may still open a dialog:
        // SetInitProgressRange posts WM_INIT_PROGRESS, and a test that did not take it out gets
        // its dialog here, to be destroyed below.
        PumpPostedMessages();
        ClosePleaseWaitDialog();
        CloseAutoSearchDialog();
        if (GetInitProgressDialogWindow()) DestroyWindow(GetInitProgressDialogWindow());
        // The clock is a member of this fixture, so it is withdrawn before the fixture is
        // destroyed and after the dialogs that may read it are closed.
        SetTestClock(nullptr);
        DestroyWindow(hwndTestFrame_);
        ResetTestProgramState();
        // Clears what closing the windows and resetting the state may have queued, so that the
        // next test starts with an empty queue on this same thread.
        PumpPostedMessages();
    }
    // A clock that reads dwStartMs now and moves only when the test moves it
    // (counter at 1 kHz, so the millisecond clock is the counter).
    void InstallClock(DWORD dwStartMs)
    {
        clock_ = {static_cast<LONGLONG>(dwStartMs), 1000, dwStartMs};
        SetTestClock(&clock_);
    }
    HWND hwndTestFrame_ = nullptr;
    TestClock clock_ = {};
};

// --- Message-box request -------------------------------------------------

TEST_F(WorkersTest, MsgBoxRequestWithoutRecordOrOwnerPostsNothing)
{
    ScopedMsgBoxScript script;
    EXPECT_EQ(FALSE, fRequestMessageBox(nullptr));
    EXPECT_EQ(0, CountPosted(nullptr, WM_MSGBOX_REQUEST));
    HandleMsgBoxRequest(Program.hwndFrame, 0);
    EXPECT_TRUE(script.Log().empty());

    // A null owner would land in this thread's own queue, where nobody answers.
    static MsgBoxRequest request;
    // The record is static, so it keeps the values of an earlier run and is set back to its
    // defaults first.
    request = MsgBoxRequest{};
    request.idCaption = IDS_ATTENTION;
    // Preset to a valid answer so that the check for 0 below proves that a refused request clears
    // it too; a caller cannot mistake an old IDOK for a reply.
    request.nResult = IDOK;
    EXPECT_EQ(FALSE, fRequestMessageBox(&request));
    EXPECT_EQ(0, CountPosted(nullptr, WM_MSGBOX_REQUEST));
    EXPECT_EQ(0, request.nResult);
}

TEST_F(WorkersTest, MsgBoxRequestToAGoneFrameEndsWithoutPosting)
{
    HWND hwndGone = CreateWindowExW(0, kFrameClass, L"gone", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, hwndGone);
    // The handle stays non-null but no longer names a window, so the check for a missing owner
    // does not catch it and the post itself has to fail.
    DestroyWindow(hwndGone);
    static MsgBoxRequest request;
    request = MsgBoxRequest{};
    request.hwndOwner = hwndGone;
    wcscpy(request.szText, L"never shown");
    // Before the bound, the repetition "until it is accepted" never returned.
    EXPECT_EQ(FALSE, fRequestMessageBox(&request));
    EXPECT_EQ(0, CountPosted(nullptr, WM_MSGBOX_REQUEST));
}

struct MsgBoxCase {
    const char* pszName;
    // An id of 0 keeps the record's own text; any other id loads the string and replaces it.
    // Caption and text are decided separately, as the case "CaptionIdWithOwnText" shows, where
    // "replaced" gives way to "Attention!".
    UINT idCaption;
    UINT idText;
    const wchar_t* pszOwnCaption;
    const wchar_t* pszOwnText;
    const wchar_t* pszShownCaption;
    const wchar_t* pszShownText;
};

// In the first case the "%s" is expected to appear as it stands: a loaded text is shown without
// being used as a format.
const MsgBoxCase aMsgBoxCases[] = {
    {"BothIdsLoaded", IDS_ATTENTION, IDS_PROTOCOL_FILE_FULL, L"", L"", L"Attention!",
     L"The protocol file %s has reached its size limit!"},
    {"OwnTextsUnchanged", 0, 0, L"Own caption", L"Attention! No more than 50 identifiers", L"Own caption",
     L"Attention! No more than 50 identifiers"},
    {"CaptionIdWithOwnText", IDS_ATTENTION, 0, L"replaced", L"Check the flame guard", L"Attention!",
     L"Check the flame guard"},
};

TEST_F(WorkersTest, MsgBoxRequestIsShownByTheFrameAndAnswered)
{
    ScopedMsgBoxScript script;
    for (const MsgBoxCase& c : aMsgBoxCases) {
        SCOPED_TRACE(c.pszName);
        // The log is cleared for each case, so that the size of 1 checked below counts this case's
        // box alone.
        MsgBoxScriptClearLog();
        // The queued answer differs from the preset IDYES, so three states can be told apart: the
        // leftover IDYES, 0 after the request, and IDNO once the box has been answered.
        script.QueueAnswer(IDNO);
        static MsgBoxRequest request;
        // The posted message carries just the record's address, so the record must outlive the
        // request until the frame has written the answer; static storage ensures that.
        request = MsgBoxRequest{};
        request.hwndOwner = Program.hwndFrame;
        request.idCaption = c.idCaption;
        request.idText = c.idText;
        wcscpy(request.szCaption, c.pszOwnCaption);
        wcscpy(request.szText, c.pszOwnText);
        request.uType = MB_YESNO | MB_ICONQUESTION;
        request.nResult = IDYES;  // left over from an earlier question

        EXPECT_NE(FALSE, fRequestMessageBox(&request));
        EXPECT_EQ(0, request.nResult) << "unanswered until the frame has shown it";
        EXPECT_TRUE(script.Log().empty()) << "the caller does not wait for the box";
        // Dispatching the posted request makes the frame show the box on this thread; the script
        // answers it, and nResult is filled in before the pump returns.
        PumpPostedMessages();

        EXPECT_EQ(IDNO, request.nResult);
        std::vector<MsgBoxLogEntry> log = script.Log();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(std::wstring(c.pszShownCaption), log[0].caption);
        EXPECT_EQ(std::wstring(c.pszShownText), log[0].text);
        EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), log[0].uStyle);
        EXPECT_EQ(Program.hwndFrame, log[0].hwndOwner);
    }
}

TEST_F(WorkersTest, MsgBoxRequestFromAWorkerIsAnsweredLater)
{
    ScopedMsgBoxScript script;
    script.QueueAnswer(IDYES);
    static MsgBoxRequest request;
    request = MsgBoxRequest{};
    BOOL fPosted = FALSE;
    {
        WorkerThread worker([&] {
            request.hwndOwner = Program.hwndFrame;
            request.idCaption = IDS_ATTENTION;
            request.idText = IDS_MEASURE_FILE_FULL;
            request.uType = MB_YESNO;
            fPosted = fRequestMessageBox(&request);
        });
        // Join serves sent messages but leaves posted ones in the queue, so the request is still
        // waiting afterwards and nResult is 0 until the pump below.
        ASSERT_TRUE(worker.Join());
    }
    EXPECT_NE(FALSE, fPosted);
    EXPECT_EQ(0, request.nResult);
    PumpPostedMessages();
    EXPECT_EQ(IDYES, request.nResult);
}

// --- File-size notices ---------------------------------------------------

struct SizeWarningCase {
    const char* pszName;
    void (*pfnWarning)(HWND, LPARAM);
    UINT idText;
    const wchar_t* pszExpected;
};

const SizeWarningCase aSizeWarningCases[] = {
    {"Protocol", ProtocolSizeWarning, IDS_PROTOCOL_FILE_FULL,
     L"The protocol file C:\\KDS\\KDS.LOG has reached its size limit!"},
    {"Measure", MeasureProtocolSizeWarning, IDS_MEASURE_FILE_FULL,
     L"The measure protocol file C:\\KDS\\KDS.LOG has reached its size limit!"},
    {"History", HistoryFileSizeWarning, IDS_HISTORY_FILE_FULL,
     L"The history file C:\\KDS\\KDS.LOG has reached its size limit!"},
};

TEST_F(WorkersTest, FileSizeNoticeNamesTheFile)
{
    ScopedMsgBoxScript script;
    for (const SizeWarningCase& c : aSizeWarningCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptClearLog();
        // The file name travels as a pointer in lParam, so 0 means that there is no name to put in
        // the notice.
        c.pfnWarning(Program.hwndFrame, 0);
        EXPECT_TRUE(script.Log().empty()) << "no name, no box";

        c.pfnWarning(Program.hwndFrame, reinterpret_cast<LPARAM>(L"C:\\KDS\\KDS.LOG"));
        std::vector<MsgBoxLogEntry> log = script.Log();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(std::wstring(L"Attention!"), log[0].caption);
        EXPECT_EQ(std::wstring(c.pszExpected), log[0].text);
        EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK), log[0].uStyle);
        // The log keeps the string id beside the finished text, so the check covers both the
        // choice of string and the name inserted into it.
        EXPECT_EQ(c.idText, log[0].idText);
        EXPECT_EQ(Program.hwndFrame, log[0].hwndOwner);
    }
}

// --- Initialisation progress ---------------------------------------------

struct ClampCase {
    const char* pszName;
    DWORD dwMax;
    // The position is signed while the record holds a DWORD. Below zero must be caught before the
    // conversion: -1 would turn into 4294967295 and be clamped to the maximum of 50 instead of to
    // 0.
    LONG lPos;
    DWORD dwExpected;
};

const ClampCase aClampCases[] = {
    {"InRange", 50, 17, 17},
    {"Zero", 50, 0, 0},
    {"AtMaximum", 50, 50, 50},
    {"AboveMaximum", 50, 51, 50},
    {"FarAboveMaximum", 21, LONG_MAX, 21},
    {"BelowZero", 50, -1, 0},
    {"MostNegative", 74, LONG_MIN, 0},
};

TEST_F(WorkersTest, InitProgressPositionIsClamped)
{
    for (const ClampCase& c : aClampCases) {
        SCOPED_TRACE(c.pszName);
        // Setting the range again for each case also sets the position back to 0, so no case
        // inherits the one before.
        SetInitProgressRange(c.dwMax);
        SetInitProgressPos(c.lPos);
        EXPECT_EQ(c.dwExpected, InitProgress.dwPos);
        EXPECT_EQ(0u, InitProgress.dwMin);
        EXPECT_EQ(c.dwMax, InitProgress.dwMax);
    }
}

TEST_F(WorkersTest, InitProgressDoneAndNewRange)
{
    SetInitProgressRange(50);
    SetInitProgressPos(12);
    // Done moves the position from 12 to the maximum of 50 as well as setting the flag, so a
    // finished record reads as a full bar.
    SetInitProgressDone();
    EXPECT_EQ(50u, InitProgress.dwPos);
    EXPECT_EQ(1u, InitProgress.fDone);

    // A new range must clear the done flag too, or the dialog for the next module would close at
    // its first tick.
    SetInitProgressRange(21);
    EXPECT_EQ(0u, InitProgress.dwPos);
    EXPECT_EQ(0u, InitProgress.fDone);
    EXPECT_EQ(21u, InitProgress.dwMax);
}

TEST_F(WorkersTest, InitProgressDialogFollowsTheRecordUntilDone)
{
    SetInitProgressRange(50);
    // The count takes the posted request out of the queue, so the frame does not open the dialog
    // and the test does so itself on the next line.
    EXPECT_EQ(1, CountPosted(Program.hwndFrame, WM_INIT_PROGRESS));
    InitProgressDialog(Program.hwndFrame);
    HWND hDlg = GetInitProgressDialogWindow();
    ASSERT_NE(nullptr, hDlg);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    EXPECT_EQ(std::wstring(L"KDS Initialisation..."), WindowText(hDlg));
    EXPECT_EQ(TRUE, fInitProgressOpen);
    EXPECT_EQ(static_cast<LRESULT>(HELP_ID_DIALOG + IDD_INIT_PROGRESS), HelpContextOf(hDlg));
    BarRange range = GetBarRange(hDlg, IDC_INIT_BAR);
    EXPECT_EQ(0, range.iLow);
    EXPECT_EQ(50, range.iHigh);
    EXPECT_EQ(0, BarPos(hDlg, IDC_INIT_BAR));

    // A second open request (the Quillon module posts its own) keeps the one dialog.
    InitProgressDialog(Program.hwndFrame);
    EXPECT_EQ(hDlg, GetInitProgressDialogWindow());

    // Writing the position changes just the record; the bar moves when the timer tick copies it.
    SetInitProgressPos(20);
    Tick(hDlg, kProgressTimerId);
    EXPECT_EQ(20, BarPos(hDlg, IDC_INIT_BAR));

    // A new range while open only resets the record, which the dialog follows.
    SetInitProgressRange(80);
    // An open dialog needs no second request. It reads the new limits from the record at its next
    // tick, so the bar goes from 20 of 50 to 0 of 80.
    EXPECT_EQ(0, CountPosted(Program.hwndFrame, WM_INIT_PROGRESS));
    Tick(hDlg, kProgressTimerId);
    range = GetBarRange(hDlg, IDC_INIT_BAR);
    EXPECT_EQ(80, range.iHigh);
    EXPECT_EQ(0, BarPos(hDlg, IDC_INIT_BAR));

    SetInitProgressDone();
    EXPECT_TRUE(IsWindow(hDlg)) << "closes at the next tick";
    Tick(hDlg, kProgressTimerId);
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_EQ(nullptr, GetInitProgressDialogWindow());
    EXPECT_EQ(FALSE, fInitProgressOpen);
}

TEST_F(WorkersTest, InitProgressEscapeClosesAndTheNextRangeReopens)
{
    SetInitProgressRange(50);
    PumpPostedMessages();
    HWND hDlg = GetInitProgressDialogWindow();
    ASSERT_NE(nullptr, hDlg);

    // A hand-built key message, which IsDialogMessageW turns into the IDCANCEL command, as the
    // message loop would for a real key press.
    MSG msgEscape = {hDlg, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    IsDialogMessageW(hDlg, &msgEscape);
    PumpPostedMessages();
    EXPECT_EQ(1u, InitProgress.fDone);

    // The module goes on connecting meanwhile.
    SetInitProgressPos(30);
    EXPECT_EQ(30u, InitProgress.dwPos);
    // The dialog may have gone with Escape itself or may wait for its next tick; the test accepts
    // either.
    if (IsWindow(hDlg)) Tick(hDlg, kProgressTimerId);
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_EQ(FALSE, fInitProgressOpen);

    // The same maximum as before is enough to open it again: the call itself starts a new run, not
    // a change in the value.
    SetInitProgressRange(50);
    PumpPostedMessages();
    EXPECT_NE(nullptr, GetInitProgressDialogWindow());
    EXPECT_EQ(TRUE, fInitProgressOpen);
}

// --- Transfer progress (modal on this thread, driven by a worker) --------

struct TransferSeen {
    HWND hDlg = nullptr;
    LRESULT lHelp = 0;
    BarRange range = {0, 0};
    // No bar position is -1, so a value that the driver did not get to read cannot pass for a real
    // one.
    int iPosOpened = -1;
    int iPosAfterTick = -1;
    DWORD fDoneAfterCancel = 0;
};

TEST_F(WorkersTest, TransferDialogShowsTheAddressAndClosesWhenDone)
{
    // In order: lowest address, highest address, current address, done flag, write-running flag.
    // The bar takes the addresses as they are, so it runs from 0x100 to 0x200 and starts at 0x120.
    TransferProgress = {0x100, 0x200, 0x120, 0, 0};
    TransferSeen seen;
    // Taken outside the lambda, since inside it the call would return the driver's own id and the
    // search would look at the wrong thread.
    DWORD idUiThread = GetCurrentThreadId();
    // The driver has to start before the dialog: TransferProgressDialog below blocks this thread
    // in its modal loop until the driver ends it.
    WorkerThread driver([&] {
        seen.hDlg = FindThreadDialog(idUiThread, L"Data transfer running...");
        // Each pass counts 5 ms, so the search gives up after 2000 attempts. Plain Sleep will do
        // here, because this thread owns no windows that others send to.
        for (DWORD dwWaited = 0; !seen.hDlg && dwWaited < kFindDialogBoundMs; dwWaited += kFindPollMs) {
            Sleep(kFindPollMs);
            seen.hDlg = FindThreadDialog(idUiThread, L"Data transfer running...");
        }
        if (seen.hDlg) {
            seen.lHelp = HelpContextOf(seen.hDlg);
            seen.range = GetBarRange(seen.hDlg, IDC_TRANSFER_BAR);
            seen.iPosOpened = BarPos(seen.hDlg, IDC_TRANSFER_BAR);
            TransferProgress.dwCurrent = 0x180;
            Tick(seen.hDlg, kProgressTimerId);
            seen.iPosAfterTick = BarPos(seen.hDlg, IDC_TRANSFER_BAR);
        }
        // Also ends the dialog when it was not found, so the test cannot hang.
        TransferProgress.fDone = 1;
        if (seen.hDlg) Tick(seen.hDlg, kProgressTimerId);
    });
    TransferProgressDialog(Program.hwndFrame);
    // The driver writes the results without a lock, so they are read after it has ended.
    ASSERT_TRUE(driver.Join());
    ASSERT_NE(nullptr, seen.hDlg);
    EXPECT_EQ(static_cast<LRESULT>(HELP_ID_DIALOG + IDD_TRANSFER_PROGRESS), seen.lHelp);
    EXPECT_EQ(0x100, seen.range.iLow);
    EXPECT_EQ(0x200, seen.range.iHigh);
    EXPECT_EQ(0x120, seen.iPosOpened);
    EXPECT_EQ(0x180, seen.iPosAfterTick);
    EXPECT_FALSE(IsWindow(seen.hDlg));
}

TEST_F(WorkersTest, TransferDialogCancelOnlySetsDone)
{
    TransferProgress = {0, 0x400, 0, 0, 0};
    TransferSeen seen;
    DWORD idUiThread = GetCurrentThreadId();
    WorkerThread driver([&] {
        for (DWORD dwWaited = 0; !seen.hDlg && dwWaited < kFindDialogBoundMs; dwWaited += kFindPollMs) {
            seen.hDlg = FindThreadDialog(idUiThread, L"Data transfer running...");
            if (!seen.hDlg) Sleep(kFindPollMs);
        }
        if (!seen.hDlg) {
            // Set even without a dialog to press: one that appears later finds the record done and
            // closes at its own tick, which releases the test thread.
            TransferProgress.fDone = 1;
            return;
        }
        PressCancel(seen.hDlg);
        // Read before the tick, so it shows that Cancel itself set the flag and not the closing
        // that follows.
        seen.fDoneAfterCancel = TransferProgress.fDone;
        // The transfer goes on writing its address; the dialog ends at its tick.
        TransferProgress.dwCurrent = 0x10;
        Tick(seen.hDlg, kProgressTimerId);
    });
    TransferProgressDialog(Program.hwndFrame);
    ASSERT_TRUE(driver.Join());
    ASSERT_NE(nullptr, seen.hDlg);
    EXPECT_EQ(1u, seen.fDoneAfterCancel);
    EXPECT_FALSE(IsWindow(seen.hDlg));
}

// Escape during a write must not hand the menu back while cells still go
// into the unit: the dialog stays until the write has ended.
TEST_F(WorkersTest, TransferDialogStaysOnCancelWhileAWriteRuns)
{
    // The last field marks a write as running, and that alone makes Cancel behave differently from
    // the test before.
    TransferProgress = {0, 0x200, 0, 0, 1};
    TransferSeen seen;
    bool fOpenAfterCancel = false;
    DWORD idUiThread = GetCurrentThreadId();
    WorkerThread driver([&] {
        for (DWORD dwWaited = 0; !seen.hDlg && dwWaited < kFindDialogBoundMs; dwWaited += kFindPollMs) {
            seen.hDlg = FindThreadDialog(idUiThread, L"Data transfer running...");
            if (!seen.hDlg) Sleep(kFindPollMs);
        }
        if (seen.hDlg) {
            PressCancel(seen.hDlg);
            // The tick after Cancel gives the dialog the chance to close, so finding it open
            // afterwards proves more than checking right after the button.
            Tick(seen.hDlg, kProgressTimerId);
            seen.fDoneAfterCancel = TransferProgress.fDone;
            fOpenAfterCancel = IsWindow(seen.hDlg) != FALSE;
        }
        // The write ends: the record says so and the dialog closes at its tick.
        TransferProgress.fWriteRunning = 0;
        TransferProgress.fDone = 1;
        if (seen.hDlg) Tick(seen.hDlg, kProgressTimerId);
    });
    TransferProgressDialog(Program.hwndFrame);
    ASSERT_TRUE(driver.Join());
    ASSERT_NE(nullptr, seen.hDlg);
    EXPECT_EQ(0u, seen.fDoneAfterCancel);
    EXPECT_TRUE(fOpenAfterCancel);
    EXPECT_FALSE(IsWindow(seen.hDlg));
}

// --- Measurement progress (modal on a module thread) ---------------------

TEST_F(WorkersTest, MeasureDialogStepsByTheClockAndEndsAfter76Steps)
{
    // The clock must be in place before the module thread starts, because the dialog measures its
    // steps from the time it opens.
    InstallClock(5000);
    int iResult = -1;
    // The dialog belongs to the module thread while its owner belongs to this one. Both waits used
    // here, for the dialog and for the thread, therefore serve sent messages; a plain wait could
    // block both threads.
    WorkerThread module([&] { iResult = MeasureProgressDialog(Program.hwndFrame); });
    HWND hDlg = WaitForThreadDialog(module.Id(), L"Measurement running...");
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(static_cast<LRESULT>(HELP_ID_DIALOG + IDD_MEASURE_RUNNING), HelpContextOf(hDlg));
    BarRange range = GetBarRange(hDlg, IDC_MEASURE_BAR);
    EXPECT_EQ(0, range.iLow);
    EXPECT_EQ(150, range.iHigh);
    EXPECT_EQ(0, BarPos(hDlg, IDC_MEASURE_BAR));

    PressCancel(hDlg);
    EXPECT_TRUE(IsWindow(hDlg)) << "cannot be cancelled";
    for (int iStep = 1; iStep < kMeasureSteps; ++iStep) {
        AdvanceTestClockMs(kMeasureStepMs);
        Tick(hDlg, kProgressTimerId);
        // The bar trails the step count by one: after 100 ms it shows 0, after 200 ms 2, and after
        // 7500 ms 148.
        ASSERT_EQ(2 * (iStep - 1), BarPos(hDlg, IDC_MEASURE_BAR)) << "step " << iStep;
        Tick(hDlg, kProgressTimerId);  // a timer message without clock time is no step
        ASSERT_EQ(2 * (iStep - 1), BarPos(hDlg, IDC_MEASURE_BAR)) << "step " << iStep;
    }
    EXPECT_EQ(150 - 2, BarPos(hDlg, IDC_MEASURE_BAR));
    EXPECT_TRUE(IsWindow(hDlg)) << "still open after 75 steps";
    AdvanceTestClockMs(kMeasureStepMs);
    Tick(hDlg, kProgressTimerId);
    ASSERT_TRUE(module.Join());
    EXPECT_EQ(0, iResult);
}

TEST_F(WorkersTest, MeasureDialogStartsAgainFromZero)
{
    // This is 256 ms before the 32-bit clock wraps. The first run reads 0xFFFFFFC8 after its 200
    // ms and passes the wrap in the stall that follows; the second starts at 7544, beyond it.
    InstallClock(0xFFFFFF00);  // the step clock also runs across the wrap
    for (int iRun = 1; iRun <= 2; ++iRun) {
        SCOPED_TRACE(iRun);
        WorkerThread module([&] { MeasureProgressDialog(Program.hwndFrame); });
        HWND hDlg = WaitForThreadDialog(module.Id(), L"Measurement running...");
        ASSERT_NE(nullptr, hDlg);
        EXPECT_EQ(0, BarPos(hDlg, IDC_MEASURE_BAR));
        AdvanceTestClockMs(2 * kMeasureStepMs);
        Tick(hDlg, kProgressTimerId);
        EXPECT_EQ(2, BarPos(hDlg, IDC_MEASURE_BAR)) << "two steps of a late timer message";
        // A long stall catches up and ends the run.
        AdvanceTestClockMs(kMeasureSteps * kMeasureStepMs);
        Tick(hDlg, kProgressTimerId);
        ASSERT_TRUE(module.Join());
    }
}

// --- Test running (modal on a module thread) -----------------------------

struct CountdownPoint {
    // Time since the dialog opened, in ascending order. The seconds shown are the remaining time
    // rounded to the nearest: at 499 ms 19501 ms remain and give 20, at 501 ms 19499 ms give 19,
    // and at 19500 ms the last 500 ms still give 1.
    DWORD dwElapsedMs;
    int iSecondsShown;
};

const CountdownPoint aCountdown[] = {
    {0, 20}, {499, 20}, {501, 19}, {1000, 19}, {10400, 10}, {18600, 1}, {19500, 1},
};

struct ClockStartCase {
    const char* pszName;
    // The second start lies 5001 ms before the wrap, so the end 20 seconds later reads 14999.
    // Comparing the clock with that end directly would finish the countdown at once; the elapsed
    // time has to be taken by unsigned subtraction.
    DWORD dwStartMs;
};

const ClockStartCase aClockStarts[] = {
    {"Ordinary", 1000000},
    {"EndBeyondClockWrap", 0xFFFFFFFF - 5000},
};

std::wstring CountdownText(int iSeconds)
{
    wchar_t szText[128];
    swprintf(szText, 128, L"Please adjust pump pressure\n\n%d seconds left", iSeconds);
    return szText;
}

TEST_F(WorkersTest, TestRunningCountsDownTwentySecondsAndRunsOut)
{
    for (const ClockStartCase& c : aClockStarts) {
        SCOPED_TRACE(c.pszName);
        InstallClock(c.dwStartMs);
        int iResult = -1;
        WorkerThread module([&] { iResult = TestRunningDialog(Program.hwndFrame); });
        HWND hDlg = WaitForThreadDialog(module.Id(), L"Test running");
        ASSERT_NE(nullptr, hDlg);
        EXPECT_EQ(static_cast<LRESULT>(HELP_ID_DIALOG + IDD_TEST_RUNNING), HelpContextOf(hDlg));
        DWORD dwElapsed = 0;
        for (const CountdownPoint& point : aCountdown) {
            // The table holds total times and the clock is moved by the difference, for example
            // 10400 - 1000 = 9400 ms. The table must ascend, since a negative difference would
            // wrap to a huge DWORD.
            AdvanceTestClockMs(point.dwElapsedMs - dwElapsed);
            dwElapsed = point.dwElapsedMs;
            Tick(hDlg, kTestTimerId);
            SendMessageW(hDlg, WM_DLG_REFRESH, 0, 0);
            EXPECT_EQ(CountdownText(point.iSecondsShown), ItemText(hDlg, IDC_TEST_RUNNING_TEXT))
                << "at " << point.dwElapsedMs << " ms";
        }
        // Moves the clock from 19500 to 19999 ms; the single millisecond after the check then
        // reaches exactly 20000.
        AdvanceTestClockMs(19999 - dwElapsed);
        Tick(hDlg, kTestTimerId);
        EXPECT_TRUE(IsWindow(hDlg)) << "1 ms before the end";
        AdvanceTestClockMs(1);
        Tick(hDlg, kTestTimerId);
        ASSERT_TRUE(module.Join());
        // 1 reports that the time ran out and 2 that the user cancelled. The starting value of -1
        // is neither, so it shows a dialog that returned nothing.
        EXPECT_EQ(1, iResult);
    }
}

TEST_F(WorkersTest, TestRunningCancelGivesTwo)
{
    InstallClock(1000);
    int iResult = -1;
    WorkerThread module([&] { iResult = TestRunningDialog(Program.hwndFrame); });
    HWND hDlg = WaitForThreadDialog(module.Id(), L"Test running");
    ASSERT_NE(nullptr, hDlg);
    // 3 of the 20 seconds have passed, so the dialog cannot have run out by itself and the 2 comes
    // from Cancel.
    AdvanceTestClockMs(3000);
    PressCancel(hDlg);
    ASSERT_TRUE(module.Join());
    EXPECT_EQ(2, iResult);
}

// --- Please wait ---------------------------------------------------------

TEST_F(WorkersTest, PleaseWaitKeepsItsFirstTextUntilClosed)
{
    PleaseWaitDialog(Program.hwndFrame, reinterpret_cast<LPARAM>(L"Heater is starting..."));
    HWND hDlg = GetPleaseWaitDialogWindow();
    ASSERT_NE(nullptr, hDlg);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    EXPECT_NE(FALSE, IsPleaseWaitDialogOpen());
    EXPECT_EQ(std::wstring(L"Heater is starting..."), ItemText(hDlg, IDC_PLEASE_WAIT_TEXT));
    EXPECT_EQ(0, HelpContextOf(hDlg)) << "gives no help context";

    // A second request while the notice is open changes neither the window nor its text; a new
    // text needs a close in between.
    PleaseWaitDialog(Program.hwndFrame, reinterpret_cast<LPARAM>(L"Programming is running..."));
    EXPECT_EQ(hDlg, GetPleaseWaitDialogWindow());
    EXPECT_EQ(std::wstring(L"Heater is starting..."), ItemText(hDlg, IDC_PLEASE_WAIT_TEXT));

    ClosePleaseWaitDialog();
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_EQ(nullptr, GetPleaseWaitDialogWindow());
    EXPECT_EQ(FALSE, IsPleaseWaitDialogOpen());
    ClosePleaseWaitDialog();  // closed: nothing happens

    // A request without text still opens the notice, with an empty line. It is left open for
    // TearDown to close.
    PleaseWaitDialog(Program.hwndFrame, 0);
    ASSERT_NE(nullptr, GetPleaseWaitDialogWindow());
    EXPECT_EQ(std::wstring(), ItemText(GetPleaseWaitDialogWindow(), IDC_PLEASE_WAIT_TEXT));
}

// A worker sends WM_PLEASE_WAIT and closes the notice while the
// user-interface thread waits for it; the wait serves the sends.
TEST_F(WorkersTest, PleaseWaitFromAWorkerWhileTheUserInterfaceWaits)
{
    // Both flags start at the opposite of what is expected, so a worker that did not get as far as
    // setting them fails the test.
    BOOL fOpenSeen = FALSE;
    BOOL fOpenAfterClose = TRUE;
    std::wstring textSeen;
    WorkerThread worker([&] {
        static wchar_t szText[] = L"Heater is starting...";
        // The send returns after the frame has opened the notice, so the worker can look at it
        // straight away. The window belongs to the test thread, which created it.
        SendMessageW(Program.hwndFrame, WM_PLEASE_WAIT, 0, reinterpret_cast<LPARAM>(szText));
        fOpenSeen = IsPleaseWaitDialogOpen();
        if (fOpenSeen) textSeen = ItemText(GetPleaseWaitDialogWindow(), IDC_PLEASE_WAIT_TEXT);
        SendMessageW(Program.hwndFrame, WM_PLEASE_WAIT, 0, reinterpret_cast<LPARAM>(szText));
        // Windows lets a window be destroyed by the thread that created it and no other, so this
        // call depends on the test thread, which serves it from inside Join.
        ClosePleaseWaitDialog();
        fOpenAfterClose = IsPleaseWaitDialogOpen();
    });
    ASSERT_TRUE(worker.Join());
    EXPECT_NE(FALSE, fOpenSeen);
    EXPECT_EQ(std::wstring(L"Heater is starting..."), textSeen);
    EXPECT_EQ(FALSE, fOpenAfterClose);
}

// --- Automatic search ----------------------------------------------------

struct SearchCase {
    const char* pszName;
    const wchar_t* pszDevice;
    WORD wCurrent;
    // The number shown is wLast minus wCurrent: probe 10 of 21 leaves 11, and the last probe
    // leaves 0.
    WORD wLast;
    const wchar_t* pszRemaining;
};

// 22 records to probe: the search passes the probe number and 21.
const SearchCase aSearchCases[] = {
    {"FirstProbe", L"N-Bus", 0, 21, L"21"},
    {"MiddleProbe", L"Orvik", 10, 21, L"11"},
    {"LastProbe", L"Miraldo", 21, 21, L"0"},
};

TEST_F(WorkersTest, AutoSearchShowsDeviceAndRemainingUnits)
{
    AutoSearchDialog(Program.hwndFrame);
    HWND hDlg = GetAutoSearchDialogWindow();
    ASSERT_NE(nullptr, hDlg);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    EXPECT_EQ(std::wstring(L"Automatic control unit search"), WindowText(hDlg));
    EXPECT_EQ(static_cast<LRESULT>(HELP_ID_DIALOG + IDD_AUTOSEARCH), HelpContextOf(hDlg));
    AutoSearchDialog(Program.hwndFrame);
    EXPECT_EQ(hDlg, GetAutoSearchDialogWindow()) << "opens once";
    for (const SearchCase& c : aSearchCases) {
        SCOPED_TRACE(c.pszName);
        UpdateAutoSearchDialog(c.pszDevice, c.wCurrent, c.wLast);
        EXPECT_EQ(std::wstring(c.pszDevice), ItemText(hDlg, IDC_AUTOSEARCH_DEVICE));
        EXPECT_EQ(std::wstring(c.pszRemaining), ItemText(hDlg, IDC_AUTOSEARCH_REMAINING));
    }
}

TEST_F(WorkersTest, AutoSearchCancelledByTheUserEndsTheDialog)
{
    AutoSearchDialog(Program.hwndFrame);
    HWND hDlg = GetAutoSearchDialogWindow();
    ASSERT_NE(nullptr, hDlg);
    PressCancel(hDlg);
    // Cancel removes this dialog at once, without a tick. The search learns of it from
    // IsAutoSearchDialogOpen.
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_EQ(FALSE, IsAutoSearchDialogOpen());
    EXPECT_EQ(nullptr, GetAutoSearchDialogWindow());
    UpdateAutoSearchDialog(L"N-Bus", 1, 21);  // gone: nothing to update
    CloseAutoSearchDialog();
    AutoSearchDialog(Program.hwndFrame);
    EXPECT_NE(nullptr, GetAutoSearchDialogWindow()) << "the next search opens it again";
}

// The search thread opens, feeds and closes the dialog by sent messages
// while the user-interface thread waits for it; the wait serves the sends.
TEST_F(WorkersTest, AutoSearchFedBySearchThreadWhileTheUserInterfaceWaits)
{
    const WORD wLast = 21;
    std::vector<std::wstring> remaining;
    BOOL fOpenAfterClose = TRUE;
    WorkerThread search([&] {
        SendMessageW(Program.hwndFrame, WM_AUTOSEARCH_DIALOG, 0, 0);
        // Both ends count, so the probes 0 to 21 make 22 passes. Asking whether the dialog is open
        // before each one is how a search stops when the user cancels.
        for (WORD wProbe = 0; wProbe <= wLast && IsAutoSearchDialogOpen(); ++wProbe) {
            UpdateAutoSearchDialog(L"N-Bus", wProbe, wLast);
            remaining.push_back(ItemText(GetAutoSearchDialogWindow(), IDC_AUTOSEARCH_REMAINING));
        }
        CloseAutoSearchDialog();
        fOpenAfterClose = IsAutoSearchDialogOpen();
    });
    ASSERT_TRUE(search.Join());
    // Checked with ASSERT because front and back below must not be called on an empty vector,
    // which is what a dialog that did not open would leave.
    ASSERT_EQ(static_cast<size_t>(wLast + 1), remaining.size());
    EXPECT_EQ(std::wstring(L"21"), remaining.front());
    EXPECT_EQ(std::wstring(L"0"), remaining.back());
    EXPECT_EQ(FALSE, fOpenAfterClose);
}

}  // namespace
