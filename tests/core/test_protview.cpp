// The protocol view in a real MDI frame, the terminal control and the
// colour-sample control (need the test display).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/program_state.h"
#include "ui/protview.h"

namespace {

// The menu and the covered-rows tests create their second MDI child under this name, so
// RegisterTestClasses has to have registered exactly this string before WM_MDICREATE is sent.
// Otherwise the creation yields no window and their ASSERT_TRUE on the handle stops the test.
const wchar_t kTestChildClass[] = L"ProtViewTestChild";
// Only keeps a broken build from hanging the run; no timing is asserted.
const DWORD kDeadlockGuardMs = 10000;

// An MDI child must hand its unhandled messages to DefMDIChildProcW, not DefWindowProcW. The MDI
// procedure takes part in activation, maximizing and the menu handling, which the menu test
// depends on.
LRESULT CALLBACK TestChildProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefMDIChildProcW(hwnd, uMsg, wParam, lParam);
}

// The fixtures call this from SetUp, so it runs once per test, while a window class can be
// registered only once per process. The static flag turns later calls into no-ops. It has no lock,
// because SetUp runs on the main test thread alone.
void RegisterTestClasses()
{
    static bool fDone = false;
    if (fDone) return;
    fDone = true;
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    RegisterTerminalClass(hInstance);
    RegisterColorSampleClass(hInstance);
    RegisterProtViewClass(hInstance);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestChildProc;
    wc.hInstance = hInstance;
    // A class background given as a system colour index needs 1 added, so that index 0 is not
    // taken for a null brush. With it the default erase fills the child, which lets the cover in
    // CoveredRowsAreDrawnOnceUncovered really overwrite the pixels below it.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1));
    wc.lpszClassName = kTestChildClass;
    RegisterClassExW(&wc);
}

// Index 0 is the oldest line kept and nLines - 1 the newest. The buffer starts out empty, so an
// index for which GetTerminalLine writes nothing gives an empty string rather than stack contents.
std::wstring TerminalLineText(int k)
{
    wchar_t szText[kTermLineChars] = L"";
    GetTerminalLine(GetProtTerminalWindow(), k, szText, kTermLineChars, nullptr);
    return szText;
}

// The nLines test keeps an empty terminal from being asked for index -1. No terminal and no lines
// both give an empty string, which then fails the comparison in the caller instead of crashing it.
std::wstring LastTerminalLine()
{
    const TerminalState* st = GetTerminalState(GetProtTerminalWindow());
    return st && st->nLines ? TerminalLineText(st->nLines - 1) : std::wstring();
}

// "Protocol started: dd.mm.yy hh:mm:ss"
bool IsStartStopLine(const std::wstring& line, const std::wstring& head)
{
    // A 9 in the pattern matches any digit and every other character must match itself, so a head
    // must not contain a 9 of its own. "Protocol started" has 16 characters and the tail 19, so
    // only a line of 35 passes the size check, which also keeps pattern[i] in range. The date
    // itself is not checked: 99.99.99 would pass.
    const std::wstring pattern = head + L": 99.99.99 99:99:99";
    if (line.size() != pattern.size()) return false;
    for (size_t i = 0; i < line.size(); i++) {
        if (pattern[i] == L'9' ? !iswdigit(line[i]) : line[i] != pattern[i]) return false;
    }
    return true;
}

// A window's client area as the screen has it, or as a full paint draws it.
std::vector<DWORD> TerminalClientPixels(HWND hwnd, bool fFullPaint)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    DWORD* pBits = nullptr;
    HBITMAP hbm = CreateTestBitmap(rc.right, rc.bottom, &pBits);
    HDC hdcMem = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hdcMem, hbm);
    // Both branches fill the same kind of bitmap, so the two results can be compared pixel by
    // pixel. The screen branch copies what the display holds at that moment, so the window has to
    // be shown and uncovered. The other branch makes the window draw itself from its state,
    // whatever the screen shows.
    if (fFullPaint) {
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hdcMem), PRF_CLIENT);
    } else {
        HDC hdcWindow = GetDC(hwnd);
        BitBlt(hdcMem, 0, 0, rc.right, rc.bottom, hdcWindow, 0, 0, SRCCOPY);
        ReleaseDC(hwnd, hdcWindow);
    }
    // GDI may batch drawing calls. The pixels are read straight from memory through pBits, so the
    // batch has to be finished first or the copy could miss the last drawing.
    GdiFlush();
    std::vector<DWORD> pixels(pBits, pBits + rc.right * rc.bottom);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back in before both are freed.
    SelectObject(hdcMem, hOld);
    DeleteDC(hdcMem);
    DeleteObject(hbm);
    return pixels;
}

// The protocol view in the test MDI frame (tests/support), which carries the
// program's menus 104 and 106.
class ProtViewTest : public ::testing::Test {
protected:
    // The settings section is saved before anything overwrites it, and the frame is made last so
    // that it starts from the fixed values. iSequence is 1 because state lines do not reach the
    // view with 0, as TelegramColoursAndStateLinesInTheView shows. A failed ASSERT here skips the
    // test body, but TearDown still runs.
    void SetUp() override
    {
        RegisterTestClasses();
        savedProtView_ = Settings.ProtView;
        ResetTestProgramState();
        // abPos holds the raw bytes of a WINDOWPLACEMENT. Zeroing it keeps the position stored by
        // an earlier test from deciding where this one opens its view.
        memset(Settings.ProtView.abPos, 0, sizeof Settings.ProtView.abPos);
        Settings.ProtView.iLog = 0;
        Settings.ProtView.iTime = 0;
        Settings.ProtView.iTimeAbs = 0;
        Settings.ProtView.iSequence = 1;
        Settings.ProtView.iRxTx = 1;
        for (auto& filter : Settings.ProtView.aszFilter) filter[0] = 0;
        frame_.reset(new MdiTestFrame);
        ASSERT_TRUE(frame_->Ok());
    }
    // The order matters. The view is closed while its frame still exists, and the pump handles
    // what closing left in the queue before the frame goes. LoadProtFilters then runs on emptied
    // filter strings, so that a pattern such as "F4 XX" from one test does not colour lines in the
    // next. The saved section is put back last, because the lines before it still change it.
    void TearDown() override
    {
        CloseProtView();
        PumpTestMessages();
        frame_.reset();
        ResetTestProgramState();
        for (auto& filter : Settings.ProtView.aszFilter) filter[0] = 0;
        LoadProtFilters();
        Settings.ProtView = savedProtView_;
    }
    static int CountViews() { return MdiTestFrame::CountChildren(L"KDSProtViewClass"); }

    std::unique_ptr<MdiTestFrame> frame_;
    ProtViewSection savedProtView_ = {};
};

// The same handle after the second open is not enough, since a second window could exist without
// being the one reported. The child count of 1 rules that out. After closing, the open flag, the
// terminal handle and the count must agree that nothing is left.
TEST_F(ProtViewTest, OpeningTwiceLeavesOneViewThatStartsRunning)
{
    EXPECT_FALSE(IsProtViewOpen());
    EXPECT_FALSE(IsProtocolStopped());
    OpenProtView();
    HWND hwndView = GetProtViewWindow();
    ASSERT_TRUE(hwndView);
    OpenProtView();
    EXPECT_EQ(GetProtViewWindow(), hwndView);
    EXPECT_EQ(CountViews(), 1);
    wchar_t szTitle[64];
    GetWindowTextW(hwndView, szTitle, 64);
    EXPECT_STREQ(szTitle, L"Protocol");
    EXPECT_FALSE(IsProtocolStopped());
    EXPECT_TRUE(IsStartStopLine(LastTerminalLine(), L"Protocol started"));
    EXPECT_EQ(SendMessageW(hwndView, WM_QUERY_HELP_ID, 0, 0), static_cast<LRESULT>(kProtViewHelpId));
    CloseProtView();
    EXPECT_FALSE(IsProtViewOpen());
    EXPECT_EQ(GetProtTerminalWindow(), nullptr);
    EXPECT_EQ(CountViews(), 0);
}

TEST_F(ProtViewTest, FrameShowsProtocolMenuWhileTheViewIsActive)
{
    OpenProtView();
    PumpTestMessages();
    EXPECT_EQ(GetMenu(Program.hwndFrame), Program.hMenuProtocol);
    // The fields are class, title, owner, x, y, width, height, style and parameter. A newly
    // created MDI child becomes the active one, so creating it is enough to take activation away
    // from the protocol view.
    MDICREATESTRUCTW mcs = {kTestChildClass, L"other", GetModuleHandleW(nullptr), CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
    HWND hwndOther = reinterpret_cast<HWND>(
        SendMessageW(Program.hwndMDIClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    ASSERT_TRUE(hwndOther);
    PumpTestMessages();
    EXPECT_EQ(GetMenu(Program.hwndFrame), Program.hMenuFrame);
    SendMessageW(Program.hwndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(GetProtViewWindow()), 0);
    PumpTestMessages();
    EXPECT_EQ(GetMenu(Program.hwndFrame), Program.hMenuProtocol);
    // The plain child is still open here, so the frame menu has to come back when the view closes
    // even though another child remains in the frame.
    CloseProtView();
    PumpTestMessages();
    EXPECT_EQ(GetMenu(Program.hwndFrame), Program.hMenuFrame);
    SendMessageW(Program.hwndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(hwndOther), 0);
}

TEST_F(ProtViewTest, PlacementIsStoredAndRestored)
{
    OpenProtView();
    HWND hwndView = GetProtViewWindow();
    MoveWindow(hwndView, 30, 40, 420, 260, TRUE);
    WINDOWPLACEMENT wpBefore = {};
    // GetWindowPlacement checks the length field, so it has to be set before the call.
    wpBefore.length = sizeof wpBefore;
    GetWindowPlacement(hwndView, &wpBefore);
    CloseProtView();
    WINDOWPLACEMENT wpStored;
    // The setting is a byte array, so the structure is copied out of it rather than read through a
    // cast pointer, which could be misaligned. rcNormalPosition is the field compared because it
    // keeps the restored rectangle even while a window is maximized.
    memcpy(&wpStored, Settings.ProtView.abPos, sizeof wpStored);
    EXPECT_TRUE(EqualRect(&wpStored.rcNormalPosition, &wpBefore.rcNormalPosition));

    OpenProtView();
    hwndView = GetProtViewWindow();
    WINDOWPLACEMENT wpAfter = {};
    wpAfter.length = sizeof wpAfter;
    GetWindowPlacement(hwndView, &wpAfter);
    EXPECT_TRUE(EqualRect(&wpAfter.rcNormalPosition, &wpBefore.rcNormalPosition));
    EXPECT_FALSE(IsZoomed(hwndView));

    // Closing a maximized view has to store SW_SHOWMAXIMIZED in showCmd, and the next open has to
    // act on it. The normal rectangle alone would bring the view back in its restored size.
    SendMessageW(Program.hwndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(hwndView), 0);
    EXPECT_TRUE(IsZoomed(hwndView));
    CloseProtView();
    memcpy(&wpStored, Settings.ProtView.abPos, sizeof wpStored);
    EXPECT_EQ(wpStored.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    OpenProtView();
    PumpTestMessages();
    EXPECT_TRUE(IsZoomed(GetProtViewWindow()));
}

TEST_F(ProtViewTest, StopShowsTheStopLineLastAndStartShowsTheNewest)
{
    // The recorder has to exist before the lines it is to collect. It shows the other half of the
    // rule tested here: a line added while the protocol is stopped is missing from the terminal
    // but still recorded.
    ProtocolLineRecorder protocol;
    OpenProtView();
    AddProtocolLine(L"before", PLC_NOTE);
    ToggleProtocol();
    EXPECT_TRUE(IsProtocolStopped());
    EXPECT_TRUE(IsStartStopLine(LastTerminalLine(), L"Protocol stopped"));
    AddProtocolLine(L"while stopped", PLC_NOTE);
    PumpTestMessages();
    EXPECT_TRUE(IsStartStopLine(LastTerminalLine(), L"Protocol stopped"));

    ToggleProtocol();
    EXPECT_FALSE(IsProtocolStopped());
    EXPECT_TRUE(IsStartStopLine(LastTerminalLine(), L"Protocol started"));
    const TerminalState* st = GetTerminalState(GetProtTerminalWindow());
    ASSERT_TRUE(st);
    // The whole terminal is searched, not just its end, so a line held back during the stop and
    // inserted on restart would be found wherever it landed.
    for (int k = 0; k < st->nLines; k++) EXPECT_NE(TerminalLineText(k), L"while stopped");
    // Following the newest line means that the last page is shown: 30 lines in 10 rows give a top
    // of 20. With fewer lines than rows the difference would be negative, so the top is 0.
    EXPECT_EQ(st->iTop, st->nLines > st->nRows ? st->nLines - st->nRows : 0);
    // Filed in any case.
    bool fFiled = false;
    for (const auto& line : protocol.Lines()) fFiled |= line.text == L"while stopped";
    EXPECT_TRUE(fFiled);
    ClearProtocol();
    EXPECT_EQ(GetTerminalState(GetProtTerminalWindow())->nLines, 0);
}

TEST_F(ProtViewTest, TelegramColoursAndStateLinesInTheView)
{
    // Index 2 ties the pattern to its text and background colours. The pattern matches F4 03 51
    // but not 4F 04 D1, so the second telegram shows the filter's colours and the first the plain
    // blue for Tx. All three settings have to be written before OpenProtView.
    wcscpy(Settings.ProtView.aszFilter[2], L"F4 XX");
    Settings.ProtView.aiUserClr[2] = RGB(10, 20, 30);
    Settings.ProtView.aiBackClr[2] = RGB(40, 50, 60);
    OpenProtView();                             // rebuilds the filters
    const BYTE abTele[] = {0xF4, 0x03, 0x51};
    const BYTE abOther[] = {0x4F, 0x04, 0xD1};
    LogTelegram(abOther, 3, PLC_TX);
    TerminalColors colors = {};
    const TerminalState* st = GetTerminalState(GetProtTerminalWindow());
    // A null buffer with length 0 asks for the colours alone. st points at the terminal's live
    // state, so nLines - 1 is read afresh for each query and names the line just added.
    GetTerminalLine(GetProtTerminalWindow(), st->nLines - 1, nullptr, 0, &colors);
    EXPECT_EQ(LastTerminalLine(), L"Tx: 4F 04 D1 ");
    EXPECT_EQ(colors.crText, RGB(0, 0, 255));
    LogTelegram(abTele, 3, PLC_TX);
    GetTerminalLine(GetProtTerminalWindow(), st->nLines - 1, nullptr, 0, &colors);
    EXPECT_EQ(LastTerminalLine(), L"Tx: F4 03 51 ");
    EXPECT_EQ(colors.crText, RGB(10, 20, 30));
    EXPECT_EQ(colors.crBack, RGB(40, 50, 60));

    // iSequence is changed while the view is open and must count from the next line on, without
    // reopening. With 0 the state line is kept from the terminal, whose last line stays the
    // telegram, yet the recorder still gets it. The recorder is created only here, so its count is
    // exactly 1.
    Settings.ProtView.iSequence = 0;
    ProtocolLineRecorder protocol;
    AddProtocolLine(L"AUS -> ABR (1s)", PLC_STATE);
    EXPECT_EQ(LastTerminalLine(), L"Tx: F4 03 51 ");
    ASSERT_EQ(protocol.Lines().size(), 1u);
    Settings.ProtView.iSequence = 1;
    AddProtocolLine(L"ABR -> AUS (2s)", PLC_STATE);
    EXPECT_EQ(LastTerminalLine(), L"ABR -> AUS (2s)");
}

const int kLines = 50;

// This runs on a second thread. The numbers in the text let the test detect a lost, doubled or
// swapped line, which equal texts would hide.
DWORD WINAPI LogWorkerLines(LPVOID)
{
    for (int i = 0; i < kLines; i++) AddProtocolLine((L"worker " + std::to_wstring(i)).c_str(), PLC_RX);
    return 0;
}

// Lines from a worker never wait for the user-interface thread: here the
// user-interface thread waits for the worker without pumping, as it does
// when it stops a module. A synchronous send would hang both.
TEST_F(ProtViewTest, WorkerLinesNeverWaitForTheUserInterfaceThread)
{
    OpenProtView();
    HANDLE hWorker = CreateThread(nullptr, 0, LogWorkerLines, nullptr, 0, nullptr);
    ASSERT_TRUE(hWorker);
    // WaitForSingleObject dispatches no messages. A SendMessage from the worker to a window of
    // this thread would therefore not return, and the wait would end in a timeout after 10 seconds
    // instead of WAIT_OBJECT_0.
    const DWORD dwWait = WaitForSingleObject(hWorker, kDeadlockGuardMs);
    ASSERT_EQ(dwWait, WAIT_OBJECT_0) << "the worker hung in AddProtocolLine";
    CloseHandle(hWorker);
    // The worker has finished, but its lines may still be waiting for this thread. Pumping brings
    // them into the terminal before the lines are counted.
    PumpTestMessages();
    const TerminalState* st = GetTerminalState(GetProtTerminalWindow());
    ASSERT_TRUE(st);
    // The terminal also holds the start line, so there may be more than 50 lines and the worker's
    // are taken from the end. With 51 lines, i = 0 reads index 1 and i = 49 reads index 50.
    ASSERT_GE(st->nLines, kLines);
    for (int i = 0; i < kLines; i++)
        EXPECT_EQ(TerminalLineText(st->nLines - kLines + i), L"worker " + std::to_wstring(i));
}

const int kBurstLines = 1000;

// The worker hands over its lines one by one: each waits until the
// user-interface thread has handled everything the line caused.
struct LockstepWorker {
    // Both events reset themselves and start unsignalled, so one SetEvent lets exactly one wait
    // through. The two threads therefore alternate strictly. With manual-reset events the worker
    // would run on freely after the first line.
    HANDLE hAdded = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE hGoOn = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~LockstepWorker()
    {
        CloseHandle(hAdded);
        CloseHandle(hGoOn);
    }
    static DWORD WINAPI Run(LPVOID pv)
    {
        LockstepWorker* pWorker = static_cast<LockstepWorker*>(pv);
        for (int i = 0; i < kBurstLines; i++) {
            AddProtocolLine((L"burst " + std::to_wstring(i)).c_str(), PLC_RX);
            SetEvent(pWorker->hAdded);
            // Any result but a signalled event ends the thread with 1, so a worker whose partner
            // has stopped answering does not wait forever.
            if (WaitForSingleObject(pWorker->hGoOn, kDeadlockGuardMs) != WAIT_OBJECT_0) return 1;
        }
        return 0;
    }
};

// Every message but timers: time stands still for the view.
void PumpAllButTimers()
{
    MSG msg;
    // The two ranges leave out exactly one message number, WM_TIMER. WM_PAINT lies in the lower
    // range, so paints that a line has caused are dispatched here and counted. The upper range is
    // looked at only when the lower one is empty, and the loop ends when neither has a message
    // left.
    while (PeekMessageW(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
           PeekMessageW(&msg, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Lines at full poll rate: the user-interface thread gets to handle each
// one before the next comes, as it does when the line is slower than the
// display. Time stands still meanwhile (timers are held back), so every
// paint counted during the burst is one the lines themselves caused; then
// the view's own timer brings it up to date.
TEST_F(ProtViewTest, WorkerBurstLandsInOrderWithFarFewerPaintsThanLines)
{
    // Hidden windows get no WM_PAINT, so the frame has to be shown for the paint count to mean
    // anything. SW_SHOWNOACTIVATE leaves the focus where it was.
    ShowWindow(hwndFrame, SW_SHOWNOACTIVATE);
    OpenProtView();
    SendMessageW(Program.hwndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(GetProtViewWindow()), 0);
    HWND hwndTerminal = GetProtTerminalWindow();
    ASSERT_TRUE(hwndTerminal);
    // The paints caused by showing and maximizing are finished before cPaintsBefore is taken, so
    // they do not count against the burst.
    UpdateWindow(hwndFrame);
    PumpTestMessages();
    const TerminalState* st = GetTerminalState(hwndTerminal);
    ASSERT_TRUE(st);
    ASSERT_GT(st->nRows, 1) << "the view shows rows";
    const DWORD cPaintsBefore = st->cPaints;

    LockstepWorker worker;
    HANDLE hThread = CreateThread(nullptr, 0, LockstepWorker::Run, &worker, 0, nullptr);
    ASSERT_TRUE(hThread);
    for (int i = 0; i < kBurstLines; i++) {
        ASSERT_EQ(WaitForSingleObject(worker.hAdded, kDeadlockGuardMs), WAIT_OBJECT_0) << "line " << i;
        // The pump has to stand between the two events. The worker adds its next line only after
        // hGoOn, so this line has had its full effect, paints included, before another can be
        // merged with it.
        PumpAllButTimers();
        SetEvent(worker.hGoOn);
    }
    ASSERT_EQ(WaitForSingleObject(hThread, kDeadlockGuardMs), WAIT_OBJECT_0);
    CloseHandle(hThread);
    PumpAllButTimers();
    const DWORD cBurstPaints = st->cPaints - cPaintsBefore;

    // Now let time run until the view has shown everything.
    for (int iRound = 0;; iRound++) {
        PumpTestMessages();
        // The view has settled only when both hold: no flush is waiting for its timer, and no part
        // of the terminal is still invalid. A flush can leave an area to paint, so one of the two
        // alone could end the loop too early.
        if (!st->fFlushPending && !GetUpdateRect(hwndTerminal, nullptr, FALSE)) break;
        ASSERT_LT(iRound, 1000) << "the view never settled";
        // This sleeps until something arrives, timer messages included, instead of spinning.
        // MWMO_INPUTAVAILABLE makes it return for messages that are already in the queue but were
        // seen by an earlier peek. Without it the wait could last the full guard time.
        MsgWaitForMultipleObjectsEx(0, nullptr, kDeadlockGuardMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    const DWORD cPaints = st->cPaints - cPaintsBefore;
    ASSERT_GE(st->nLines, kBurstLines);
    for (int i = 0; i < kBurstLines; i++)
        ASSERT_EQ(TerminalLineText(st->nLines - kBurstLines + i), L"burst " + std::to_wstring(i));
    EXPECT_EQ(st->iTop, st->nLines - st->nRows) << "the last line is in the last row";
    EXPECT_GE(cPaints, 1u) << "the view did show the lines";
    // 1000 lines may cause at most 1000 / 100 = 10 paints, counted from before the burst until the
    // view has settled. The lower bound of 1 is needed too, because a view that showed nothing
    // would pass the upper one.
    EXPECT_LE(cPaints, static_cast<DWORD>(kBurstLines / 100)) << cBurstPaints << " during the burst";
    ShowWindow(hwndFrame, SW_HIDE);
}

TEST_F(ProtViewTest, KeysReachTheTerminal)
{
    OpenProtView();
    // 200 lines are meant to fill more than a page, so that there is something to scroll. The
    // assertion on iTop checks this, since Home would prove nothing if the top were already 0.
    for (int i = 0; i < 200; i++) AddProtocolLine(L"line", PLC_NOTE);
    const TerminalState* st = GetTerminalState(GetProtTerminalWindow());
    ASSERT_GT(st->iTop, 0);
    SendMessageW(GetProtViewWindow(), WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(st->iTop, 0);
    // The wheel distance is the signed high word of wParam. -120 becomes 0xFF88 as a WORD, and one
    // notch toward the user moves the top down by one line. Key and wheel go to the view's window,
    // while the effect is read from the terminal.
    SendMessageW(GetProtViewWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(st->iTop, 1);
}

// Lines that arrive while another view covers part of the protocol view
// are drawn by the flush where it is visible; the covered part must be
// drawn when the cover goes. The view once validated its whole client area
// at its paint, its terminal's update region with it, so the uncovered rows
// kept what they showed before until new lines scrolled them away.
TEST_F(ProtViewTest, CoveredRowsAreDrawnOnceUncovered)
{
    ShowWindow(hwndFrame, SW_SHOWNOACTIVATE);
    OpenProtView();
    HWND hwndTerminal = GetProtTerminalWindow();
    ASSERT_TRUE(hwndTerminal);
    // The first pump delivers lines still in the queue, the timer message sent by hand flushes
    // them without waiting for real time, and the second pump does the paints that the flush asked
    // for.
    const auto flush = [&] {
        PumpTestMessages();
        SendMessageW(hwndTerminal, WM_TIMER, kTermFlushTimerId, 0);
        PumpTestMessages();
    };
    const TerminalState* st = GetTerminalState(hwndTerminal);
    ASSERT_TRUE(st);
    ASSERT_GT(st->nRows, 4) << "the view shows rows";
    for (int i = 0; i < st->nRows; i++) AddProtocolLine((L"first page " + std::to_wstring(i)).c_str(), PLC_NOTE);
    flush();
    // Everything is redrawn at once so that the screen is known to be right before the cover
    // appears. Any difference found later then comes from the covered phase.
    RedrawWindow(hwndFrame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    // Another view over the middle of the terminal and the view's margin left of it.
    RECT rcCover;
    GetWindowRect(hwndTerminal, &rcCover);
    // A child's position in MDICREATESTRUCT is relative to the MDI client, while GetWindowRect
    // gives screen coordinates. The rectangle is converted as two points.
    MapWindowPoints(nullptr, Program.hwndMDIClient, reinterpret_cast<POINT*>(&rcCover), 2);
    // Negative amounts shrink the rectangle by a quarter on each side: 400 x 200 becomes the
    // middle 200 x 100. Setting left to 0 afterwards stretches it to the edge of the MDI client,
    // so that it also lies over the view's margin.
    InflateRect(&rcCover, -(rcCover.right - rcCover.left) / 4, -(rcCover.bottom - rcCover.top) / 4);
    rcCover.left = 0;
    MDICREATESTRUCTW mcs = {kTestChildClass, L"cover", GetModuleHandleW(nullptr), rcCover.left, rcCover.top,
                            rcCover.right - rcCover.left, rcCover.bottom - rcCover.top, 0, 0};
    HWND hwndCover =
        reinterpret_cast<HWND>(SendMessageW(Program.hwndMDIClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    ASSERT_TRUE(hwndCover);
    UpdateWindow(hwndFrame);
    // Two separate flushes follow while the cover is up, so the visible rows move more than once
    // and the pixels under the cover fall further behind. The kinds PLC_ERROR and PLC_STATE differ
    // from the PLC_NOTE of the first page.
    for (int i = 0; i < 2; i++) AddProtocolLine((L"while covered " + std::to_wstring(i)).c_str(), PLC_ERROR);
    flush();
    AddProtocolLine(L"while covered, later", PLC_STATE);
    flush();
    SendMessageW(Program.hwndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(hwndCover), 0);
    PumpTestMessages();

    // An empty update region shows only that the system expects no more painting. A region that
    // was validated without being drawn looks the same, so the pixel comparison after it is the
    // actual proof.
    EXPECT_FALSE(GetUpdateRect(hwndTerminal, nullptr, FALSE)) << "nothing left to paint";
    EXPECT_TRUE(TerminalClientPixels(hwndTerminal, false) == TerminalClientPixels(hwndTerminal, true))
        << "the screen differs from a full paint of the terminal";
    // The margin around the terminal shows the view's class background.
    const std::vector<DWORD> view = TerminalClientPixels(GetProtViewWindow(), false);
    const COLORREF cr = GetSysColor(COLOR_MENU);
    // A COLORREF keeps red in the low byte, while the bitmap's pixels keep blue there, so the two
    // have to be swapped: RGB(1, 2, 3) is 0x030201 as a COLORREF and 0x010203 as a pixel. The top
    // byte of a pixel carries no colour and is masked out below.
    const DWORD dwMargin = (GetRValue(cr) << 16) | (GetGValue(cr) << 8) | GetBValue(cr);
    RECT rcView;
    GetClientRect(GetProtViewWindow(), &rcView);
    int cStale = 0;
    // The check takes the three leftmost columns over the full height of the view. The pixels lie
    // row after row, so x in row y is found at y * width + x.
    for (int y = 0; y < rcView.bottom; y++)
        for (int x = 0; x < 3; x++) cStale += (view[y * rcView.right + x] & 0xFFFFFF) != dwMargin;
    EXPECT_EQ(0, cStale) << "margin pixels that are not the class background";
    ShowWindow(hwndFrame, SW_HIDE);
}

TEST_F(ProtViewTest, DeviceDialogStatusTextIsSetWhole)
{
    // A plain static window stands in for the dialog, since the functions under test need just a
    // parent that has a child with the right control number.
    HWND hDlg = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    struct Case {
        BOOL (*pfnSet)(HWND, UINT);
        int idControl;
    };
    // Each function is paired with the number of the control it writes to. One that wrote to a
    // neighbour's control would leave "old" in this one and fail.
    const Case cases[] = {{SetPexorDlgStatus, 1223}, {SetPemrikDlgStatus, 1227}, {SetFernlinkDlgStatus, 1236}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idControl);
        // For a child window the menu argument of CreateWindowExW carries the control number,
        // hence the cast from an integer.
        HWND hCtrl = CreateWindowExW(0, L"STATIC", L"old", WS_CHILD, 0, 0, 100, 20, hDlg,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.idControl)),
                                     GetModuleHandleW(nullptr), nullptr);
        EXPECT_TRUE(c.pfnSet(hDlg, IDM_PROT_STOP));
        wchar_t szText[200];
        GetWindowTextW(hCtrl, szText, 200);
        EXPECT_STREQ(szText, L"Stop or continue the protocol display\nStop protocol");
        // A number without a text gives FALSE and must leave the control alone, so the earlier
        // text is expected again in full, including the part after the line feed.
        EXPECT_FALSE(c.pfnSet(hDlg, 1));
        GetWindowTextW(hCtrl, szText, 200);
        EXPECT_STREQ(szText, L"Stop or continue the protocol display\nStop protocol");
    }
    DestroyWindow(hDlg);
}

// A bare terminal on a test window: 40 columns and 10 rows.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClasses();
        hwndParent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        hwndTerm_ = CreateWindowExW(0, L"NQXTerminalClass", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL,
                                    0, 0, 320, 160, hwndParent_, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(hwndTerm_);
        // The client area, less the scroll bars, is 320 x 160: 40 columns, 10 rows.
        RECT rcWindow, rcClient;
        GetWindowRect(hwndTerm_, &rcWindow);
        GetClientRect(hwndTerm_, &rcClient);
        // The scroll bars take their space from the window, so the outer size is raised by the
        // difference between window and client. If a bar of 17 pixels leaves a client width of
        // 303, the window becomes 320 + 320 - 303 = 337 wide. A client of 320 x 160 with 40
        // columns and 10 rows means cells of 8 x 16 pixels.
        SetWindowPos(hwndTerm_, nullptr, 0, 0, 320 + (rcWindow.right - rcWindow.left) - rcClient.right,
                     160 + (rcWindow.bottom - rcWindow.top) - rcClient.bottom, SWP_NOZORDER | SWP_NOMOVE);
    }
    // Destroying the parent destroys the terminal with it, so the child needs no call of its own.
    void TearDown() override { DestroyWindow(hwndParent_); }

    // cbSize is a parameter so that a test can announce a wrong structure size. The result is the
    // terminal's own answer: 1 for accepted, 0 for refused.
    BOOL Configure(DWORD nCapacity, DWORD cbSize = sizeof(TerminalConfig))
    {
        TerminalConfig cfg = {};
        cfg.cbSize = cbSize;
        cfg.nCapacity = nCapacity;
        cfg.crBackground = RGB(255, 255, 255);
        wcscpy(cfg.szFontFace, L"Courier New");
        cfg.dwFontFlags = 1;
        return static_cast<BOOL>(SendMessageW(hwndTerm_, WM_TERM_CONFIG, 0, reinterpret_cast<LPARAM>(&cfg)));
    }
    void Add(const std::wstring& text, COLORREF crBack = RGB(255, 255, 255))
    {
        // The colours live on the stack and the text may be a temporary. SendMessageW returns only
        // after the terminal has handled the line, so both stay valid for as long as the message
        // needs them.
        TerminalColors colors = {RGB(0, 0, 0), crBack};
        SendMessageW(hwndTerm_, WM_TERM_ADDLINE, reinterpret_cast<WPARAM>(&colors),
                     reinterpret_cast<LPARAM>(text.c_str()));
    }
    void AddNumbered(int iFirst, int cLines)
    {
        for (int i = iFirst; i < iFirst + cLines; i++) Add(L"line " + std::to_wstring(i));
    }
    std::wstring Line(int k)
    {
        wchar_t szText[kTermLineChars] = L"";
        GetTerminalLine(hwndTerm_, k, szText, kTermLineChars, nullptr);
        return szText;
    }
    // This refers to the live state, not a copy, so each call sees the values after the last
    // message. The terminal has to exist, because the pointer is not checked.
    const TerminalState& State() { return *GetTerminalState(hwndTerm_); }
    std::wstring TopRowText() { return Line(State().iTop); }
    void Key(UINT vk) { SendMessageW(hwndTerm_, WM_KEYDOWN, vk, 0); }

    HWND hwndParent_ = nullptr;
    HWND hwndTerm_ = nullptr;
};

TEST_F(TerminalTest, ConfigurationIsCheckedAndSizesTheRows)
{
    Add(L"ignored while unconfigured");
    // A size one byte short must be refused and must leave the terminal unconfigured, which the
    // next line shows by being dropped. Only the accepted configuration makes lines count.
    EXPECT_EQ(Configure(10, sizeof(TerminalConfig) - 1), 0);
    Add(L"still ignored");
    EXPECT_EQ(State().nLines, 0);
    EXPECT_EQ(Configure(10), 1);
    EXPECT_EQ(State().nRows, 10);
    EXPECT_EQ(State().nCols, 40);
    Add(L"kept");
    EXPECT_EQ(State().nLines, 1);
}

TEST_F(TerminalTest, RingKeepsTheNewestLines)
{
    Configure(20);
    AddNumbered(0, 21);
    EXPECT_EQ(State().nLines, 20);
    EXPECT_EQ(Line(0), L"line 1");
    EXPECT_EQ(Line(19), L"line 20");
    EXPECT_EQ(State().iTop, 10);   // at the bottom the view follows
}

TEST_F(TerminalTest, LinesAreCutAtLineFeedAnd511Characters)
{
    Configure(20);
    // What follows the line feed is dropped and does not become a line of its own: index 1 already
    // holds the next line added. The 600 characters after it lose their last 89.
    Add(L"abc\ndef");
    Add(std::wstring(600, L'z'));
    EXPECT_EQ(Line(0), L"abc");
    EXPECT_EQ(Line(1), std::wstring(511, L'z'));
}

TEST_F(TerminalTest, ScrolledBackInAFullStoreKeepsItsText)
{
    Configure(20);
    AddNumbered(0, 20);
    SendMessageW(hwndTerm_, WM_VSCROLL, SB_LINEUP, 0);   // iTop 9: "line 9" at the top
    for (int i = 0; i < 4; i++) Key(VK_UP);
    EXPECT_EQ(State().iTop, 5);
    EXPECT_EQ(TopRowText(), L"line 5");
    AddNumbered(20, 5);
    EXPECT_EQ(State().iTop, 0);
    EXPECT_EQ(TopRowText(), L"line 5");
    AddNumbered(25, 1);                                  // the view has reached the oldest end
    EXPECT_EQ(State().iTop, 0);
    EXPECT_EQ(TopRowText(), L"line 6");
}

TEST_F(TerminalTest, ScrolledBackBeforeTheStoreIsFullMovesTowardTheOldest)
{
    Configure(100);
    AddNumbered(0, 30);
    EXPECT_EQ(State().iTop, 20);
    Key(VK_PRIOR);
    EXPECT_EQ(State().iTop, 10);
    AddNumbered(30, 1);
    EXPECT_EQ(State().iTop, 9);
}

TEST_F(TerminalTest, ScrollingKeysAndWheel)
{
    Configure(100);
    AddNumbered(0, 35);   // last page starts at 25
    struct Case {
        const char* pszName;
        int iStart;
        UINT uMsg;
        WPARAM wParam;
        int iExpected;
    };
    // The top may range from 0 to 35 - 10 = 25 and a page is 10 rows. Page up from 7 would give -3
    // and stops at 0; page down from 16 would give 26 and stops at 25. The last row of each group
    // of inputs pins down what must have no effect: another key, a wheel distance of 0 and
    // SB_BOTTOM.
    const Case cases[] = {
        {"Up", 10, WM_KEYDOWN, VK_UP, 9},
        {"LeftScrollsVertically", 10, WM_KEYDOWN, VK_LEFT, 9},
        {"Down", 10, WM_KEYDOWN, VK_DOWN, 11},
        {"RightScrollsVertically", 10, WM_KEYDOWN, VK_RIGHT, 11},
        {"DownStopsAtLastPage", 25, WM_KEYDOWN, VK_DOWN, 25},
        {"UpStopsAtZero", 0, WM_KEYDOWN, VK_UP, 0},
        {"PageUpBelowOnePage", 7, WM_KEYDOWN, VK_PRIOR, 0},
        {"PageUp", 17, WM_KEYDOWN, VK_PRIOR, 7},
        {"PageDownInTheMiddle", 3, WM_KEYDOWN, VK_NEXT, 13},
        {"PageDownNearTheEnd", 16, WM_KEYDOWN, VK_NEXT, 25},
        {"Home", 20, WM_KEYDOWN, VK_HOME, 0},
        {"End", 2, WM_KEYDOWN, VK_END, 25},
        {"OtherKey", 12, WM_KEYDOWN, 'A', 12},
        {"WheelAway", 12, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 11},
        {"WheelToward", 12, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 13},
        {"WheelZero", 12, WM_MOUSEWHEEL, 0, 12},
        {"ScrollBarLineDown", 12, WM_VSCROLL, SB_LINEDOWN, 13},
        {"ScrollBarOtherCode", 12, WM_VSCROLL, SB_BOTTOM, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Home and then iStart steps down bring every case to its own starting row, whatever the
        // case before it left behind. This relies on two keys that are themselves tested, so the
        // ASSERT checks the start before the input is sent.
        Key(VK_HOME);
        for (int i = 0; i < c.iStart; i++) Key(VK_DOWN);
        ASSERT_EQ(State().iTop, c.iStart);
        SendMessageW(hwndTerm_, c.uMsg, c.wParam, 0);
        EXPECT_EQ(State().iTop, c.iExpected);
    }
    SendMessageW(hwndTerm_, WM_HSCROLL, SB_PAGERIGHT, 0);
    EXPECT_EQ(State().iLeft, 40);
    SendMessageW(hwndTerm_, WM_HSCROLL, SB_LINELEFT, 0);
    EXPECT_EQ(State().iLeft, 39);
    // A page sideways is 40 columns. Starting from 39, ten pages would reach 439, but the left
    // edge stops at 255 - 40 = 215, where the last column is at the right edge.
    for (int i = 0; i < 10; i++) SendMessageW(hwndTerm_, WM_HSCROLL, SB_PAGERIGHT, 0);
    EXPECT_EQ(State().iLeft, 255 - 40);
}

TEST_F(TerminalTest, FewerLinesThanRowsKeepTheTopAtZero)
{
    Configure(100);
    // With 4 lines in 10 rows the last page would start at 4 - 10 = -6. Every one of these keys
    // has to end at 0 instead, including End and Page down, which aim for that last page.
    AddNumbered(0, 4);
    for (UINT vk : {VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_DOWN}) {
        Key(vk);
        EXPECT_EQ(State().iTop, 0) << vk;
    }
}

TEST_F(TerminalTest, FrozenDropsLinesAndUnfreezingJumpsToTheNewest)
{
    Configure(100);
    AddNumbered(0, 30);
    Key(VK_HOME);
    SendMessageW(hwndTerm_, WM_TERM_FREEZE, 1, 0);
    EXPECT_EQ(SendMessageW(hwndTerm_, WM_TERM_ISFROZEN, 0, 0), 1);
    // Lines that arrive while the terminal is frozen are dropped, not held back: the count stays
    // at 30 and the top stays where Home put it.
    AddNumbered(30, 5);
    EXPECT_EQ(State().nLines, 30);
    EXPECT_EQ(State().iTop, 0);
    SendMessageW(hwndTerm_, WM_TERM_CLEAR, 0, 0);
    EXPECT_EQ(State().nLines, 0);
    EXPECT_EQ(SendMessageW(hwndTerm_, WM_TERM_ISFROZEN, 0, 0), 1);   // clearing keeps it frozen
    // The terminal is released before it is filled again, since it would drop these lines while
    // frozen. The second freeze and release then have no new line between them, so the jump from 0
    // to 30 - 10 = 20 comes from the release alone.
    SendMessageW(hwndTerm_, WM_TERM_FREEZE, 0, 0);
    AddNumbered(0, 30);
    Key(VK_HOME);
    SendMessageW(hwndTerm_, WM_TERM_FREEZE, 1, 0);
    SendMessageW(hwndTerm_, WM_TERM_FREEZE, 0, 0);
    EXPECT_EQ(State().iTop, 20);
}

TEST_F(TerminalTest, PaintFillsRowsWithTheirBackground)
{
    Configure(100);
    // The line has no text, so any colour in its row comes from the fill. At 16 pixels a row, y =
    // 8 lies in row 0 and y = 24 in row 1, which has no line and must show the configured white. x
    // = 300 is in column 37, far to the right of any short text.
    Add(L"", RGB(200, 10, 10));
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP hbm = CreateTestBitmap(320, 160);
    HGDIOBJ hOld = SelectObject(hdc, hbm);
    SendMessageW(hwndTerm_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hdc), PRF_CLIENT);
    EXPECT_EQ(GetPixel(hdc, 300, 8), RGB(200, 10, 10));
    EXPECT_EQ(GetPixel(hdc, 300, 24), RGB(255, 255, 255));
    SelectObject(hdc, hOld);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

// The terminal shown on the display, for what a flush leaves on the screen.
class ShownTerminalTest : public TerminalTest {
protected:
    void SetUp() override
    {
        // The base creates the windows, so it has to run first. The terminal already has
        // WS_VISIBLE and appears as soon as its parent is shown.
        TerminalTest::SetUp();
        ShowWindow(hwndParent_, SW_SHOWNOACTIVATE);
        UpdateWindow(hwndParent_);
    }
    // The timer message is sent directly, so a flush happens at a fixed point in the test and does
    // not depend on real time.
    void Flush() { SendMessageW(hwndTerm_, WM_TIMER, kTermFlushTimerId, 0); }
    // The scroll bar's drawing period has passed.
    void EndBarPeriod() { SendMessageW(hwndTerm_, WM_TIMER, kTermBarTimerId, 0); }
    std::vector<DWORD> ClientPixels(bool fFullPaint) { return TerminalClientPixels(hwndTerm_, fFullPaint); }
};

// A flush scrolls what is shown by the lines added and paints only the new
// rows; the screen must then hold exactly what a full paint draws.
TEST_F(ShownTerminalTest, FlushLeavesWhatAFullPaintDraws)
{
    struct Step {
        const char* pszName;
        UINT vkBefore;          // a key first (0 none)
        int cAdd;
    };
    // The running totals are 3, 9, 13, 38, 43, 45 and 46 lines, for 10 rows and a store of 30. The
    // third step is the first to scroll, by 3 rows, and the fourth both exceeds a page and fills
    // the store. From then on new lines push old ones out, in the fifth step while the view is
    // scrolled back from 20 to 10.
    const Step aSteps[] = {
        {"a few lines into empty rows", 0, 3},
        {"up to one short of a page", 0, 6},
        {"past the page: the view scrolls", 0, 4},
        {"more than a page at once", 0, 25},
        {"scrolled back while the full ring drops lines", VK_PRIOR, 5},
        {"at the end again", VK_END, 2},
        {"one line at a time", 0, 1},
    };
    Configure(30);
    int iNext = 0;
    for (const Step& step : aSteps) {
        SCOPED_TRACE(step.pszName);
        if (step.vkBefore) {
            Key(step.vkBefore);
            // The key's own repaint is finished before lines are added. If it were still pending,
            // it could cover the whole area and hide what the flush did wrong.
            UpdateWindow(hwndTerm_);
        }
        for (int i = 0; i < step.cAdd; i++, iNext++)
            Add(L"line " + std::to_wstring(iNext), RGB(40 + (iNext * 37) % 200, 255 - (iNext * 53) % 200, 128));
        Flush();
        UpdateWindow(hwndTerm_);
        EXPECT_FALSE(GetUpdateRect(hwndTerm_, nullptr, FALSE));
        EXPECT_TRUE(ClientPixels(false) == ClientPixels(true)) << "the screen differs from a full paint";
    }
}

// The whole window as the screen has it, scroll bars included.
std::vector<DWORD> WindowPixels(HWND hwnd)
{
    RECT rc;
    GetWindowRect(hwnd, &rc);
    // GetWindowRect gives screen coordinates, so the size is the difference of the edges. In the
    // window's own device context 0, 0 is the outer corner, and the scroll bars, which a client
    // context leaves out, are included.
    const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    DWORD* pBits = nullptr;
    HBITMAP hbm = CreateTestBitmap(cx, cy, &pBits);
    HDC hdcMem = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hdcMem, hbm);
    HDC hdcWindow = GetWindowDC(hwnd);
    BitBlt(hdcMem, 0, 0, cx, cy, hdcWindow, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, hdcWindow);
    GdiFlush();
    std::vector<DWORD> pixels(pBits, pBits + cx * cy);
    SelectObject(hdcMem, hOld);
    DeleteDC(hdcMem);
    DeleteObject(hbm);
    return pixels;
}

// The screen holds the whole terminal, scroll bars included, as a full
// redraw of its window draws it.
bool ScreenEqualsFullRedraw(HWND hwnd)
{
    // The screen has to be read before the redraw, which repairs whatever was wrong. For the same
    // reason a second call in a row says nothing about the state before the first. RDW_FRAME
    // brings in the scroll bars and works only together with RDW_INVALIDATE.
    const std::vector<DWORD> shown = WindowPixels(hwnd);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    return shown == WindowPixels(hwnd);
}

// The vertical scroll bar takes every flush's values but is drawn only when
// its thumb or state moves: once its period has passed, what the screen
// shows must still be what a full redraw of the window draws, and a view
// that follows the newest line of a full ring does not draw it at all.
TEST_F(ShownTerminalTest, ScrollBarShowsTheLinesAndIsDrawnOnlyWhenItMoves)
{
    struct Step {
        const char* pszName;
        int cAdd;
    };
    // The totals are 3, 9, 13, 14, 15, 35 and 38 lines. The bar has nothing to scroll up to 10
    // lines, gets a thumb at 13 and sees a full store of 30 from the sixth step on.
    const Step aSteps[] = {
        {"a few lines: the bar stays disabled", 3},
        {"one short of a page", 6},
        {"past the page: the thumb appears", 4},
        {"one line at a time", 1},
        {"one more", 1},
        {"the ring fills", 20},
        {"the full ring drops lines", 3},
    };
    const int kCapacity = 30;
    Configure(kCapacity);
    int iNext = 0;
    for (const Step& step : aSteps) {
        SCOPED_TRACE(step.pszName);
        for (int i = 0; i < step.cAdd; i++, iNext++) Add(L"line " + std::to_wstring(iNext));
        Flush();
        // The flush may hold back the drawing of the bar until its period ends. Ending the period
        // here makes the comparison below fair, while the values read by GetScrollInfo must be
        // right in any case.
        EndBarPeriod();
        UpdateWindow(hwndTerm_);
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(hwndTerm_, SB_VERT, &si));
        EXPECT_EQ(si.nMin, 0);
        // The upper end of a scroll range is inclusive, so 13 lines give 0 to 12.
        EXPECT_EQ(si.nMax, State().nLines - 1);
        // The system keeps the page within the range.
        EXPECT_EQ(static_cast<int>(si.nPage), std::min(State().nRows, State().nLines));
        EXPECT_EQ(si.nPos, State().iTop);
        EXPECT_TRUE(ScreenEqualsFullRedraw(hwndTerm_)) << "the screen differs from a full redraw";
    }
    ASSERT_EQ(State().nLines, kCapacity);
    // In a full store that is followed at its end, one line comes and one goes: the count stays 30
    // and the top 20. The thumb therefore has no reason to move, and five more flushes must leave
    // the redraw counter unchanged.
    const DWORD cRedrawsBefore = State().cBarRedraws;
    for (int i = 0; i < 5; i++, iNext++) {
        Add(L"line " + std::to_wstring(iNext));
        Flush();
    }
    EXPECT_EQ(State().cBarRedraws, cRedrawsBefore) << "the bar did not move";
    EXPECT_EQ(State().iTop, State().nLines - State().nRows) << "the view follows the newest line";
}

// While a fresh ring fills, nearly every flush moves the thumb; lines draw
// the bar at most once per bar period, the end of a period draws what moved
// meanwhile, and the user's own scrolling draws it at once.
TEST_F(ShownTerminalTest, FillingRingDrawsTheBarOncePerPeriodAndNeverLeavesItWrong)
{
    const int kCapacity = 500;
    const int kFlushes = 60;
    // This is a whole-number division and its result is used as a divisor below, so the bar period
    // must not be shorter than the flush interval.
    const int kFlushesPerPeriod = static_cast<int>(kTermBarPeriodMs / kTermFlushMs);
    Configure(kCapacity);
    int iNext = 0;
    // 12 lines are more than the 10 rows, so the bar has its thumb before counting starts. The
    // change from disabled to enabled is drawn here and is not part of cBefore.
    AddNumbered(iNext, 12);
    iNext += 12;
    Flush();
    EndBarPeriod();
    const DWORD cBefore = State().cBarRedraws;
    int cThumbMoves = 0;
    for (int i = 0; i < kFlushes; i++) {
        // The first member is the structure's size, which GetScrollBarInfo requires to be set. The
        // rest starts as zero.
        SCROLLBARINFO before = {sizeof before};
        GetScrollBarInfo(hwndTerm_, OBJID_VSCROLL, &before);
        Add(L"line " + std::to_wstring(iNext++));
        Flush();
        SCROLLBARINFO after = {sizeof after};
        GetScrollBarInfo(hwndTerm_, OBJID_VSCROLL, &after);
        // A flush counts once when either end of the thumb has moved, even if both did. The bar's
        // own geometry is read, so this is independent of the terminal's redraw counter.
        cThumbMoves += before.xyThumbTop != after.xyThumbTop || before.xyThumbBottom != after.xyThumbBottom;
        if ((i + 1) % kFlushesPerPeriod == 0) EndBarPeriod();
    }
    // One redraw is allowed per period and one more for a period that is only begun. With 6
    // flushes to a period, for instance, 60 flushes would allow 11.
    const int cMostRedraws = kFlushes / kFlushesPerPeriod + 1;
    // Without this check the limit below could be met simply because the thumb hardly moved. It
    // has to move at least three times as often as the bar may be drawn.
    ASSERT_GE(cThumbMoves, 3 * cMostRedraws) << "the thumb moves at most flushes";
    EXPECT_LE(State().cBarRedraws - cBefore, static_cast<DWORD>(cMostRedraws));

    // A burst that ends inside a period: the end of the period shows it.
    AddNumbered(iNext, 7);
    iNext += 7;
    Flush();
    UpdateWindow(hwndTerm_);
    // This makes sure that the burst really left a movement to be caught up. If it had not, the
    // comparison after EndBarPeriod would pass without testing anything.
    ASSERT_TRUE(State().vbar.fMovedInPeriod);
    EndBarPeriod();
    EXPECT_TRUE(ScreenEqualsFullRedraw(hwndTerm_)) << "after the burst";

    // The user scrolls while lines have moved the bar within a period.
    AddNumbered(iNext, 5);
    Flush();
    ASSERT_TRUE(State().vbar.fMovedInPeriod);
    // No period is ended between this key and the comparison, so the bar can be right only if the
    // user's scroll draws it without waiting, together with the movement left by the five lines.
    Key(VK_PRIOR);
    UpdateWindow(hwndTerm_);
    EXPECT_TRUE(ScreenEqualsFullRedraw(hwndTerm_)) << "after the user's scroll, with no period ended";
}

// A colour sample 100 x 21 pixels painted into a memory bitmap.
class ColorSampleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClasses();
        hwndParent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        hwndSample_ = CreateWindowExW(0, L"ColorSampleClass", L"", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                      hwndParent_, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(hwndSample_);
        hdc_ = CreateCompatibleDC(nullptr);
        hbm_ = CreateTestBitmap(kWidth, kHeight);
        hOld_ = SelectObject(hdc_, hbm_);
    }
    void TearDown() override
    {
        // The tests attach a record that is a local variable of the test body, which has ended by
        // now. The window is given no record first, so that nothing done while it is taken down
        // can reach the old one.
        SendMessageW(hwndSample_, WM_COLORSAMPLE_ATTACH, 0, 0);
        SelectObject(hdc_, hOld_);
        DeleteObject(hbm_);
        DeleteDC(hdc_);
        DestroyWindow(hwndParent_);
    }
    void Paint() { SendMessageW(hwndSample_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hdc_), PRF_CLIENT); }
    // In one column, the number of pixels in the line's colour is the thickness of a horizontal
    // line.
    int RowsOf(COLORREF cr, int x)
    {
        int c = 0;
        for (int y = 0; y < kHeight; y++) c += GetPixel(hdc_, x, y) == cr;
        return c;
    }

    static const int kWidth = 100;
    static const int kHeight = 21;
    HWND hwndParent_ = nullptr;
    HWND hwndSample_ = nullptr;
    HDC hdc_ = nullptr;
    HBITMAP hbm_ = nullptr;
    HGDIOBJ hOld_ = nullptr;
};

TEST_F(ColorSampleTest, WithoutRecordOnlyTheClassBackground)
{
    // The sample has had no attach message yet, so the paint must manage without a record and
    // leave the system's menu colour.
    Paint();
    EXPECT_EQ(GetPixel(hdc_, 50, 10), GetSysColor(COLOR_MENU));
}

TEST_F(ColorSampleTest, LinesThroughTheMiddleAndTheFontFromTheHeight)
{
    struct Case {
        const char* pszName;
        WORD wKind;
        int cRows;
    };
    const Case cases[] = {{"Thin", CSK_THIN_LINE, 1}, {"Thick", CSK_THICK_LINE, 2}, {"OtherKindDrawsNothing", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ColorSampleData data = {};
        data.cbSize = sizeof data;
        data.crBackground = RGB(255, 255, 255);
        data.crForeground = RGB(0, 0, 200);
        data.wKind = c.wKind;
        EXPECT_EQ(SendMessageW(hwndSample_, WM_COLORSAMPLE_ATTACH, 0, reinterpret_cast<LPARAM>(&data)), 1);
        // The attach message writes the font size back into the caller's record. For a height of
        // 21 the font height is 22 and the width 22 / 2 = 11.
        EXPECT_EQ(data.iFontHeight, kHeight + 1);
        EXPECT_EQ(data.iFontWidth, (kHeight + 1) / 2);
        // The bitmap is shared by the three cases. Filling it with black first keeps the line of
        // the case before from being counted, which matters above all for the kind that must draw
        // nothing.
        RECT rc = {0, 0, kWidth, kHeight};
        FillRect(hdc_, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        Paint();
        EXPECT_EQ(RowsOf(RGB(0, 0, 200), kWidth / 2), c.cRows);
        if (c.cRows) {
            // The middle row is (21 + 1) / 2 = 11. The thin line has one row, so it must be
            // exactly this one; the thick line has two, and this must be one of them. Row 0 shows
            // that the background was filled around the line.
            EXPECT_EQ(GetPixel(hdc_, kWidth / 2, (kHeight + 1) / 2), RGB(0, 0, 200));
            EXPECT_EQ(GetPixel(hdc_, kWidth / 2, 0), RGB(255, 255, 255));
        }
    }
}

TEST_F(ColorSampleTest, TextSampleFillsItsBackground)
{
    ColorSampleData data = {};
    data.cbSize = sizeof data;
    data.crBackground = RGB(0, 200, 0);
    data.crForeground = RGB(0, 0, 0);
    data.wKind = CSK_TEXT;
    wcscpy(data.szText, L"Rx");
    wcscpy(data.szFontFace, L"Courier New");
    SendMessageW(hwndSample_, WM_COLORSAMPLE_ATTACH, 0, reinterpret_cast<LPARAM>(&data));
    Paint();
    // The point lies in the upper right corner, at x = 98 and y = 1. Two characters of about 11
    // pixels each do not reach it, so its colour has to come from the background fill.
    EXPECT_EQ(GetPixel(hdc_, kWidth - 2, 1), RGB(0, 200, 0));
}

}  // namespace
