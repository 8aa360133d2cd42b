// The line-owning modules' shared line and thread ending: the port is not
// closed under a thread still inside a step, a thread ending serves a send
// of the ending thread where it pumps, and a thread that stays is ended and
// its handle closed. The families' line skeleton: a try given up before the
// transmit thread takes it sends nothing, and the park handshake ends taken,
// late or stopped.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/line_link.h"
#include "core/line_thread.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run; the results are checked, never the time.
const DWORD kLongBoundMs = 10000;
// Bounds of the waits that must run out.
const DWORD kShortBoundMs = 20;
const DWORD kPollMs = 1;

// A link with nothing but the shared line part.
class BareLine : public LineThreadBase {
public:
    void Init() { InitLine(Running, this, "TESTLINE"); }
    BOOL Open(DWORD dwPort)
    {
        ComSettings settings = {};
        settings.dwPort = dwPort;
        settings.dwBaud = 2400;
        settings.bByteSize = 8;
        settings.bParity = EVENPARITY;
        settings.dwReadTimeout = 30;
        settings.dwWriteTimeout = 100;
        return OpenComLine(&settings);
    }

private:
    static BOOL Running(const void*) { return TRUE; }
};

struct StepWorker {
    BareLine* pLine;
    HANDLE hevInside;   // set once the worker is inside its step
    HANDLE hevLeave;    // the worker leaves its step when set
};

DWORD WINAPI StepWorkerThread(LPVOID pv)
{
    StepWorker* w = static_cast<StepWorker*>(pv);
    if (!w->pLine->EnterStep()) return 1;
    SetEvent(w->hevInside);
    WaitForSingleObject(w->hevLeave, kLongBoundMs);
    w->pLine->LeaveStep();
    return 0;
}

TEST(LineThreadTest, ThePortStaysHeldWhileAThreadIsInsideAStepAndIsClosedOnceAfter)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BareLine line;
    line.Init();
    ASSERT_TRUE(line.Open(kSimPort));
    ASSERT_TRUE(line.HoldsLine());
    EXPECT_FALSE(line.AdapterOpen());

    StepWorker w = {&line, CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE hThread = CreateThread(nullptr, 0, StepWorkerThread, &w, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(w.hevInside, kLongBoundMs));

    EXPECT_FALSE(line.CloseLine()) << "the port would be pulled from under the step";
    EXPECT_TRUE(line.HoldsLine());
    EXPECT_FALSE(line.WaitQuiet(kShortBoundMs));

    SetEvent(w.hevLeave);
    EXPECT_TRUE(line.WaitQuiet(kLongBoundMs));
    EXPECT_TRUE(line.CloseLine());
    EXPECT_FALSE(line.HoldsLine());
    EXPECT_TRUE(line.CloseLine()) << "nothing held: nothing closed a second time";

    WaitForSingleObject(hThread, kLongBoundMs);
    CloseHandle(hThread);
    CloseHandle(w.hevInside);
    CloseHandle(w.hevLeave);
}

// ---- thread ending --------------------------------------------------------------

const UINT kMsgPing = WM_APP + 1;

struct Ender {
    HWND hwnd;                 // a window of the waiting thread
    volatile BOOL fDone;
    HANDLE hevNever;           // never set: a thread that stays
};

DWORD WINAPI SendThenEndThread(LPVOID pv)
{
    Ender* e = static_cast<Ender*>(pv);
    // Blocks until the waiting thread serves it: the send of a thread ending
    // into the window it reports to.
    SendMessageW(e->hwnd, kMsgPing, 0, 0);
    e->fDone = TRUE;
    return 0;
}

DWORD WINAPI StayThread(LPVOID pv)
{
    WaitForSingleObject(static_cast<Ender*>(pv)->hevNever, INFINITE);
    return 0;
}

volatile LONG lPings = 0;

LRESULT CALLBACK PingWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == kMsgPing) {
        InterlockedIncrement(&lPings);
        return 0;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

HWND MakePingWindow()
{
    static const wchar_t kClass[] = L"KdsLineThreadTestPing";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PingWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    return CreateWindowW(kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

TEST(LineThreadTest, AnEndingThatServesSentMessagesLetsASendingThreadEndByItself)
{
    HWND hwnd = MakePingWindow();
    ASSERT_NE(nullptr, hwnd);
    Ender e = {hwnd, FALSE, nullptr};
    InterlockedExchange(&lPings, 0);
    HANDLE hThread = CreateThread(nullptr, 0, SendThenEndThread, &e, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    const LineThreadEnd end = {kLongBoundMs, kPollMs, LEP_ALWAYS};
    EXPECT_TRUE(LineEndThread(&hThread, &e.fDone, end)) << "the thread was terminated inside its send";
    EXPECT_EQ(nullptr, hThread);
    EXPECT_EQ(1, lPings);
    DestroyWindow(hwnd);
}

struct StayCase {
    const char* pszName;
    LineEndPump pump;
};

const StayCase aStayCases[] = {
    {"pumping", LEP_ALWAYS},
    {"pumping on the user-interface thread", LEP_UI_THREAD},
    {"sleeping", LEP_NEVER},
};

TEST(LineThreadTest, AThreadThatStaysIsEndedAndItsHandleClosed)
{
    for (const StayCase& c : aStayCases) {
        SCOPED_TRACE(c.pszName);
        Ender e = {nullptr, FALSE, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        HANDLE hThread = CreateThread(nullptr, 0, StayThread, &e, 0, nullptr);
        ASSERT_NE(nullptr, hThread);
        HANDLE hWatch = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), hThread, GetCurrentProcess(), &hWatch, SYNCHRONIZE, FALSE, 0));
        const LineThreadEnd end = {kShortBoundMs, kPollMs, c.pump};
        EXPECT_FALSE(LineEndThread(&hThread, &e.fDone, end));
        EXPECT_EQ(nullptr, hThread);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hWatch, kLongBoundMs)) << "the thread still runs";
        CloseHandle(hWatch);
        CloseHandle(e.hevNever);
    }
    HANDLE hNone = nullptr;
    volatile BOOL fDone = FALSE;
    EXPECT_TRUE(LineEndThread(&hNone, &fDone, {kShortBoundMs, kPollMs, LEP_NEVER})) << "no thread: nothing to end";
}

// ---- the families' line skeleton ------------------------------------------------

// A family on the skeleton with no port: its receiver only takes requests
// and waits (on the link's wake event, or, held, on an event of the test's
// outside the link's waits), its transmit thread counts the telegrams it
// would write.
const DWORD kBareListening = 1;
const DWORD kBareHeld = 2;
const LONG kBareListen = kLineRxFirstFamilyRequest;
const LONG kBareHold = kLineRxFirstFamilyRequest + 1;
const LineThreadEnd kBareEnd = {kLongBoundMs, kPollMs, LEP_NEVER};
const LineLinkSetup kBareSetup = {"TESTLINK", &kBareEnd, FALSE, FALSE};

class BareLink : public LineLink {
public:
    explicit BareLink(HANDLE hevTxStepEnd, HANDLE hevRxRelease)
        : hevTxStepEnd_(hevTxStepEnd), hevRxRelease_(hevRxRelease) {}
    BOOL Init() { return InitLink(&kBareSetup, nullptr, nullptr); }
    // Schedule thread's side.
    void Send() { TryTelegram(); }
    void GiveUp() { GiveUpTelegram(); }
    LineRxAsk Ask(LONG lRequest, DWORD dwState) { return AskRx(lRequest, dwState, kLongBoundMs); }
    void Listen() { PostRx(kBareListen); }
    LONG Writes() const { return lWrites_; }

private:
    void WriteTelegram() override { InterlockedIncrement(&lWrites_); }
    void RxTakeRequest(LONG lRequest, LineRxContext* pCtx) override
    {
        if (lRequest == kLineRxPark) iRxState_ = kLineRxIdle;
        if (lRequest == kBareListen) {
            RxListenIdle(pCtx);
            iRxState_ = kBareListening;
        }
        if (lRequest == kBareHold) iRxState_ = kBareHeld;
    }
    void RxPass(LineRxContext*) override
    {
        if (iRxState_ != kBareHeld) {
            RxIdle();
            return;
        }
        WaitForSingleObject(hevRxRelease_, kLongBoundMs);
        iRxState_ = kBareListening;
    }
    void ResetForRun() override {}
    DWORD LineIdleMs() const override { return kShortBoundMs; }
    DWORD ReadTimeoutMs() const override { return kShortBoundMs; }
    DWORD ParkBoundMs() const override { return kShortBoundMs; }
    void StepEnd(DWORD kind) const override
    {
        if (kind == kLineKindTransmit) SetEvent(hevTxStepEnd_);
    }

    HANDLE hevTxStepEnd_;       // the test's: a transmit step ended
    HANDLE hevRxRelease_;       // the test's: the held receiver goes on
    volatile LONG lWrites_ = 0;  // transmit thread
};

TEST(LineLinkTest, ATryGivenUpBeforeTheLineIsIdleSendsNothingAndTheNextTrySendsOnce)
{
    HANDLE hevTxStepEnd = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    BareLink link(hevTxStepEnd, nullptr);
    ASSERT_TRUE(link.Init());
    link.Start();
    // The line is busy until the receiver listens: the transmit thread
    // waits for it with the request taken.
    link.Send();
    link.GiveUp();
    link.Listen();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hevTxStepEnd, kLongBoundMs));
    EXPECT_EQ(0, link.Writes()) << "a given-up try went out";

    link.Send();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hevTxStepEnd, kLongBoundMs));
    EXPECT_EQ(1, link.Writes());

    link.Stop();
    link.Exit();
    EXPECT_FALSE(link.Initialised());
    CloseHandle(hevTxStepEnd);
}

TEST(LineLinkTest, AParkIsTakenRefusedAfterItsBoundByAStuckReceiverAndRefusedAfterAStop)
{
    HANDLE hevRxRelease = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    BareLink link(nullptr, hevRxRelease);
    ASSERT_TRUE(link.Init());
    link.Start();
    ASSERT_EQ(LRA_TAKEN, link.Ask(kBareListen, kBareListening));
    EXPECT_TRUE(link.Park());
    EXPECT_EQ(kLineRxIdle, link.RxState());

    ASSERT_EQ(LRA_TAKEN, link.Ask(kBareHold, kBareHeld));
    EXPECT_FALSE(link.Park()) << "a receiver outside the link's waits held the park for ever";
    SetEvent(hevRxRelease);
    EXPECT_EQ(LRA_TAKEN, link.Ask(kLineRxPark, kLineRxIdle)) << "the released receiver takes the park";

    link.Stop();
    EXPECT_FALSE(link.Park());
    link.Exit();
    EXPECT_FALSE(link.Initialised());
    CloseHandle(hevRxRelease);
}

}  // namespace
