// The frame's own logic: caption, status text and its fall-back, tooltips,
// the toolbar layout and hit test, and the automatic-start cadence.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "app/frame.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "tests/support/frame_stub.h"
#include "tests/support/program_state.h"

namespace {
// One caption to build. A dwHwRevision of 0 stands for an unknown revision and leaves out the
// controller part of the caption.
struct TitleCase {
    const char* pszName;
    BOOL fAdapter;
    DWORD dwHwRevision;
    const wchar_t* pszExpected;
};

// The first row passes a revision although there is no adapter, to show that fAdapter alone
// decides whether the adapter part appears. The values 0x1FFFF and 0x20000 sit on both sides of
// the step from AN23xx to FX1.
const TitleCase aTitleCases[] = {
    {"NoAdapter", FALSE, 0x20000, L"KDS V1.2 - [N-Bus]"},
    {"AdapterRevisionUnknown", TRUE, 0, L"KDS V1.2 - [N-Bus] USB-Adapter 3"},
    {"FirstGeneration", TRUE, 0x1FFFF,
     L"KDS V1.2 - [N-Bus] USB-Adapter 3 - Version (MicroController): AN23xx -"},
    {"SecondGeneration", TRUE, 0x20000,
     L"KDS V1.2 - [N-Bus] USB-Adapter 3 - Version (MicroController): FX1 -"},
};

class TitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, BuildsCaptionFromItsParts)
{
    const TitleCase& c = GetParam();
    wchar_t szTitle[kFrameTitleChars];
    BuildFrameTitle(szTitle, kFrameTitleChars, L"KDS", L"1.2", L"N-Bus", c.fAdapter, 3, c.dwHwRevision);
    EXPECT_STREQ(c.pszExpected, szTitle);
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, which
// limits what pszName may hold.
INSTANTIATE_TEST_SUITE_P(Captions, TitleTest, ::testing::ValuesIn(aTitleCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The product name alone has to fill the caption, so that everything after it is cut off. The last
// check needs at least 255 characters in it, so kVersionTextChars must not drop below 256.
TEST(FrameTitle, IsCutAt255Characters)
{
    std::wstring product(kVersionTextChars - 1, L'P');
    wchar_t szTitle[kFrameTitleChars];
    BuildFrameTitle(szTitle, kFrameTitleChars, product.c_str(), L"9.9", L"Device", TRUE, 9, 0x20000);
    EXPECT_EQ(255u, wcslen(szTitle));
    EXPECT_EQ(product.substr(0, 255), std::wstring(szTitle));
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        ResetSettings();
        // Loaded after the reset, because the tests of the fall-back expect "Ready..." to come
        // from this buffer.
        LoadStringW(Program.hResInstance, IDS_READY, Program.szReadyText, kStatusTextChars);
    }
    void TearDown() override
    {
        // Only tests that called MakeParent have a window here. DestroyWindow takes its child
        // windows along, and it also runs after a test that stopped at a failed ASSERT.
        if (hwndTestFrame) DestroyWindow(hwndTestFrame);
        hwndTestFrame = nullptr;
        ResetTestProgramState();
        ResetSettings();
    }
    // A hidden top-level window stands in for the frame (needs a display).
    HWND MakeParent()
    {
        // The window belongs to the test's thread, so calls from that thread act on it at once,
        // while messages from a worker wait until this thread handles them.
        hwndTestFrame = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        return hwndTestFrame;
    }
    HWND hwndTestFrame = nullptr;
};

TEST_F(FrameTest, StatusTextShowsFirstLineAndFallsBackAfterTenSeconds)
{
    SetStatusText(L"Connecting\nthe second line is not shown");
    EXPECT_STREQ(L"Connecting", Program.szStatusText);
    EXPECT_EQ(kStatusTimeoutTicks, Program.nStatusTimeout);
    // Counting from 1 gives one step fewer than the limit, 49 of 50. The step after the loop is
    // the one that brings the ready text back.
    for (int iTick = 1; iTick < kStatusTimeoutTicks; iTick++) FrameTimerStep();
    EXPECT_STREQ(L"Connecting", Program.szStatusText) << "still up after 49 ticks";
    FrameTimerStep();
    EXPECT_STREQ(L"Ready...", Program.szStatusText) << "back after 50 ticks of 200 ms";
    EXPECT_EQ(0, Program.nStatusTimeout);
}

TEST_F(FrameTest, StatusTextByIdAndMissingString)
{
    SetStatusTextById(IDS_DIAGNOSIS_FINISHED);
    EXPECT_STREQ(L"Diagnosis finished", Program.szStatusText);
    SetStatusTextById(64999);  // no such string: the text stays
    EXPECT_STREQ(L"Diagnosis finished", Program.szStatusText);
    // Id 0 asks for the ready text, unlike an unknown id, which changes nothing.
    SetStatusTextById(0);
    EXPECT_STREQ(L"Ready...", Program.szStatusText);
    // Twice the size of the buffer, to show that the text is cut and one place is kept for the
    // terminator.
    std::wstring longText(2 * kStatusTextChars, L'x');
    SetStatusText(longText.c_str());
    EXPECT_EQ(static_cast<size_t>(kStatusTextChars - 1), wcslen(Program.szStatusText));
}

TEST_F(FrameTest, StatusBarShowsTheText)
{
    ASSERT_NE(nullptr, MakeParent());
    ASSERT_NE(nullptr, CreateStatusBar(hwndTestFrame));
    wchar_t szShown[64] = L"";
    GetWindowTextW(Program.hwndStatus, szShown, 64);
    EXPECT_STREQ(L"Ready...", szShown);
    // Set on the thread that owns the bar, the text shows without a message loop, so it can be
    // read back at once.
    SetStatusText(L"Busy\nmore");
    GetWindowTextW(Program.hwndStatus, szShown, 64);
    EXPECT_STREQ(L"Busy", szShown);
}

TEST_F(FrameTest, WorkerStatusTextNeverWaitsForTheUserInterfaceThread)
{
    ASSERT_NE(nullptr, MakeParent());
    ASSERT_NE(nullptr, CreateStatusBar(hwndTestFrame));
    FrameStub frame;
    Program.hwndFrame = frame.Window();
    // If the worker sent its text to the bar and waited, it could not end before this thread
    // handles messages, and the wait below would time out.
    HANDLE hThread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { SetStatusText(L"From the worker\nsecond line"); return 0; },
        nullptr, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    // This thread owns the status bar and does not read its messages here.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 10000));
    CloseHandle(hThread);
    // The posted text is delivered only here. With no window given, the loop takes the messages of
    // all windows of this thread.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    wchar_t szShown[64] = L"";
    GetWindowTextW(Program.hwndStatus, szShown, 64);
    EXPECT_STREQ(L"From the worker", szShown);
}

// Status texts of a worker (protocol notes and errors of a module's
// threads) reach the status line whole and in order, while only the frame's
// thread, whose timer also rewrites it, ever writes szStatusText.
TEST_F(FrameTest, WorkerStatusTextsArriveWholeAndOnlyTheFrameThreadWritesThem)
{
    ASSERT_NE(nullptr, MakeParent());
    ASSERT_NE(nullptr, CreateStatusBar(hwndTestFrame));
    FrameStub frame;
    Program.hwndFrame = frame.Window();
    // Written directly, as this is the frame's thread. The text serves as a marker: it must still
    // be in szStatusText when the worker has ended.
    SetStatusText(L"before");
    // Texts as long as the status line holds, each of its own letter, and a
    // last null for "Ready...".
    static std::vector<std::wstring> texts;
    // Static because the thread function is a lambda without captures and can reach no local
    // variable. It is cleared since it would keep its contents if the test ran again in the same
    // process.
    texts.clear();
    // Eight texts, A to H. With one letter per text, a mixture of two would be visible in the
    // comparison.
    for (wchar_t wc = L'A'; wc <= L'H'; wc++) texts.push_back(std::wstring(kStatusTextChars - 1, wc) + L"\nnot shown");
    HANDLE hThread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            for (const std::wstring& text : texts) SetStatusText(text.c_str());
            SetStatusText(nullptr);
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    // Nothing is dispatched on this thread until the worker has ended.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 10000));
    CloseHandle(hThread);
    EXPECT_STREQ(L"before", Program.szStatusText) << "the worker wrote the frame's buffer";

    std::vector<std::wstring> expected;
    for (const std::wstring& text : texts) expected.push_back(text.substr(0, kStatusTextChars - 1));
    expected.push_back(Program.szReadyText);
    // One message is dispatched per pass and the result checked before the next, which proves both
    // the order and that no text replaced an earlier one in the queue.
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        const std::wstring& text = expected[i];
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, frame.Window(), WM_FRAME_STATUS_TEXT, WM_FRAME_STATUS_TEXT, PM_REMOVE));
        DispatchMessageW(&msg);
        EXPECT_EQ(text, Program.szStatusText);
        // The buffer is larger than the status text may be, so a text that was not cut would be
        // noticed. GetWindowTextW returns the length without the terminator, and the resize trims
        // the string to it.
        std::wstring shown(2 * kStatusTextChars, L'\0');
        shown.resize(GetWindowTextW(Program.hwndStatus, &shown[0], 2 * kStatusTextChars));
        EXPECT_EQ(text, shown);
    }
    MSG msg;
    // Eight texts and the null make nine messages; a tenth would be one too many.
    EXPECT_FALSE(PeekMessageW(&msg, frame.Window(), WM_FRAME_STATUS_TEXT, WM_FRAME_STATUS_TEXT, PM_REMOVE));
}

// The schedule threads refresh the caption at every table entry; only a
// caption that changes may cost the frame a message and a redraw.
TEST_F(FrameTest, WorkerTitleRefreshIsPostedOnlyWhenTheCaptionChanges)
{
    ASSERT_NE(nullptr, MakeParent());
    Program.hwndFrame = hwndTestFrame;
    wcscpy(Program.szProductName, L"KDS");
    wcscpy(Program.szProductVersion, L"1.2");
    // Called on the frame's own thread, this sets the caption that the worker's refreshes are
    // measured against.
    UpdateFrameTitle();
    wchar_t szExpected[kFrameTitleChars];
    wchar_t szShown[kFrameTitleChars] = L"";
    GetWindowTextW(hwndTestFrame, szShown, kFrameTitleChars);
    // Only the 12 characters before the device name are compared, because the name depends on the
    // current device.
    ASSERT_EQ(0, wcsncmp(L"KDS V1.2 - [", szShown, 12)) << szShown;

    auto refreshFromWorker = [](int cTimes) {
        // Static for the lambda without captures below. The wait for the thread's end keeps a
        // later call from changing the count while it is being read.
        static int cCalls;
        cCalls = cTimes;
        HANDLE hThread = CreateThread(
            nullptr, 0,
            [](LPVOID) -> DWORD {
                for (int i = 0; i < cCalls; i++) UpdateFrameTitle();
                return 0;
            },
            nullptr, 0, nullptr);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 10000));
        CloseHandle(hThread);
    };
    // Plays the frame: takes each posted refresh, updates the caption as the frame would, and
    // returns how many there were.
    auto takeRefreshes = [this]() {
        int cPosted = 0;
        MSG msg;
        while (PeekMessageW(&msg, hwndTestFrame, WM_FRAME_TITLE_REFRESH, WM_FRAME_TITLE_REFRESH, PM_REMOVE)) {
            cPosted++;
            UpdateFrameTitle();  // what the frame does with it
        }
        return cPosted;
    };

    refreshFromWorker(50);
    EXPECT_EQ(0, takeRefreshes()) << "an unchanged caption was posted";

    // These three fields add the adapter part to the caption, so the next refresh finds a real
    // change.
    Program.fUsbAdapter = TRUE;
    Program.iUsbAdapter = 3;
    Program.dwAdapterHwRevision = 0x20000;
    // Five refreshes find the same new caption while the frame has handled none of them, and still
    // only one message may be posted.
    refreshFromWorker(5);
    EXPECT_EQ(1, takeRefreshes());
    GetWindowTextW(hwndTestFrame, szShown, kFrameTitleChars);
    wchar_t szDevice[kDeviceNameChars];
    GetDeviceName(Program.iCurDevice, szDevice, kDeviceNameChars);
    BuildFrameTitle(szExpected, kFrameTitleChars, L"KDS", L"1.2", szDevice, TRUE, 3, 0x20000);
    EXPECT_STREQ(szExpected, szShown);
    // The frame now shows the new caption, so further refreshes are unchanged ones again.
    refreshFromWorker(5);
    EXPECT_EQ(0, takeRefreshes());
}

TEST_F(FrameTest, ToolTipIsThePartAfterTheLineBreak)
{
    wchar_t szString[kStatusTextChars];
    ASSERT_GT(LoadStringW(Program.hResInstance, IDM_DIAG_START, szString, kStatusTextChars), 0);
    const wchar_t* pBreak = wcschr(szString, L'\n');
    ASSERT_NE(nullptr, pBreak) << "every command string holds a tooltip";

    NMTTDISPINFOW info = {};
    OnToolTipText(&info, IDM_DIAG_START);
    EXPECT_STREQ(pBreak + 1, info.szText);

    NMTTDISPINFOW none = {};
    // A known text put in beforehand shows that a string without a line break, or no string,
    // leaves the field alone.
    wcscpy(none.szText, L"unchanged");
    OnToolTipText(&none, IDS_READY);  // "Ready..." has no line break
    EXPECT_STREQ(L"unchanged", none.szText);
    OnToolTipText(&none, 64999);  // no such string
    EXPECT_STREQ(L"unchanged", none.szText);
}

TEST_F(FrameTest, ToolbarLayoutHasItsButtonsInOrder)
{
    ToolbarLayout layout;
    ASSERT_TRUE(LoadToolbarLayout(Program.hResInstance, &layout));
    EXPECT_EQ(16, layout.wImageWidth);
    EXPECT_EQ(16, layout.wImageHeight);
    // Command ids in the order they appear on the bar; 0 is a separator.
    const std::vector<WORD> expected = {
        32774, 0, 32775, 32776, 0, 32800, 32819, 0, 32779, 32773, 32778, 32791, 32795,
        32796, 32886, 0, 32792, 32793, 0, 32832, 0, 32808, 32802, 32803, 32804, 32805,
        0, 32813, 0, 32798, 0, 32814, 0, 32815, 0, 32771, 32876};
    EXPECT_EQ(expected, std::vector<WORD>(layout.pItems, layout.pItems + layout.cItems));
}

TEST_F(FrameTest, ToolbarHitTestFindsButtonsNotSeparators)
{
    ASSERT_NE(nullptr, MakeParent());
    CreateToolbar(hwndTestFrame);
    ASSERT_NE(nullptr, Program.hwndToolbar);
    ToolbarLayout layout;
    ASSERT_TRUE(LoadToolbarLayout(Program.hResInstance, &layout));
    // The loop uses one index for both the layout and the control, which works only if separators
    // were added as items too.
    ASSERT_EQ(layout.cItems, SendMessageW(Program.hwndToolbar, TB_BUTTONCOUNT, 0, 0)) << "every item added";
    for (WORD i = 0; i < layout.cItems; i++) {
        RECT rc;
        ASSERT_TRUE(SendMessageW(Program.hwndToolbar, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&rc)));
        int x = (rc.left + rc.right) / 2, y = (rc.top + rc.bottom) / 2;
        // A button is reported as its command id on top of HELP_ID_COMMAND, so the first item
        // gives HELP_ID_COMMAND + 32774. Separators give -1, like a point outside the bar.
        int iExpected = layout.pItems[i] ? static_cast<int>(HELP_ID_COMMAND + layout.pItems[i]) : -1;
        EXPECT_EQ(iExpected, ToolbarHitTest(x, y)) << "item " << i;
    }
    // One coordinate at a time lies off the bar, so both limits are tested.
    EXPECT_EQ(-1, ToolbarHitTest(5000, 5));
    EXPECT_EQ(-1, ToolbarHitTest(5, 5000));
}

TEST(AutoStart, StartsOnSecondTickThenSixTicksAfterAStop)
{
    // One row per timer tick: is the device running, is a start due.
    struct Tick {
        BOOL fRunning;
        BOOL fStart;
    };
    // A due start does not restart the wait, so failing starts come on every tick. A tick with the
    // device running does restart it: the sixth tick after the stop is the next to start, and 6 x
    // 200 ms makes the 1.2 s.
    const Tick aTicks[] = {
        {FALSE, FALSE}, {FALSE, TRUE},                  // program start
        {FALSE, TRUE},                                  // failing starts: every tick
        {TRUE, FALSE},  {TRUE, FALSE},                  // running
        {FALSE, FALSE}, {FALSE, FALSE}, {FALSE, FALSE}, // stopped: about 1.2 s
        {FALSE, FALSE}, {FALSE, FALSE}, {FALSE, TRUE},
    };
    // The step function carries its count in Program from call to call, so it has to begin at the
    // program's start value for the rows to match.
    Program.nAutoStartTicks = kAutoStartInitialTicks;
    int iTick = 0;
    for (const Tick& t : aTicks) {
        EXPECT_EQ(t.fStart, FrameAutoStartStep(t.fRunning)) << "tick " << iTick;
        iTick++;
    }
}
}  // namespace

namespace {
// A module whose start runs the frame timer again, as the message loop of a
// modal box (the 21089 warning) does while it is up.
int nReentrantStarts = 0;
// Limits the nesting, so that a failing guard ends in a wrong count and not in endless recursion.
// Without the guard the first tick would count 4 starts: three that run the timer again and a
// fourth that does not.
int nTimerDepth = 0;
void ReentrantStart()
{
    nReentrantStarts++;
    if (nTimerDepth++ < 3) FrameTimerStep();
    nTimerDepth--;
}
// Keeps the device stopped in the eyes of the timer, so a start stays due on each tick.
BOOL NeverRunning() { return FALSE; }
}  // namespace

TEST_F(FrameTest, AutoStartDoesNotReenterThroughAModalLoop)
{
    // A copy is patched, so the real device table stays as it is. The vector has to live as long
    // as DeviceEnv points into it.
    std::vector<DeviceEntry> table(DeviceTable, DeviceTable + kDeviceCount);
    table[0].pfnIsRunning = NeverRunning;
    table[0].pfnStart = ReentrantStart;
    DeviceEnvironment saved = DeviceEnv;
    DeviceEnv.pTable = table.data();
    DeviceEnv.pfnProbeAdapters = [] {};
    Program.iCurDevice = 0;
    Settings.Setting.iAutoStart = 1;
    // Puts the count where a start is due, so the very next step starts without waiting.
    Program.nAutoStartTicks = kAutoStartDueTicks;
    nReentrantStarts = 0;
    FrameTimerStep();
    EXPECT_EQ(1, nReentrantStarts) << "the timer run inside the start must not start again";
    FrameTimerStep();
    EXPECT_EQ(2, nReentrantStarts) << "the next tick starts again";
    // Called while DeviceEnv still refers to the patched table; the saved environment comes back
    // only afterwards.
    StopDiagnosis();
    // Without this, pTable would point into the vector after it is destroyed at the end of the
    // test.
    DeviceEnv = saved;
}
