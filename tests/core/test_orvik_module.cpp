// The Orvik module end to end over a COM port: the real module, the real
// serial layer (a pty) and the simulated Orvik unit. The connection (initial
// pass, three attempts, wrong key, probe), the cycle, the EEPROM write with
// its modes, the component test and a stop that ends a waiting job.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/orvik.h"
#include "tests/support/frame_stub.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/sim_session.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = 4;   // kds_core_tests keeps to COM1..COM4
// Bounds against a hung run, not timing checks.
const DWORD kConnectBoundMs = 20000;
// Longer than the connect bound because a silent unit is only given up after three wakeup
// attempts.
const DWORD kGiveUpBoundMs = 40000;
const UINT kIdsWakeup = 21019;
const UINT kIdsNoCommunication = 21021;
const UINT kIdsInvalidKeyword = 22027;

using Bytes = std::vector<uint8_t>;

// Gives the first line of a string resource; without a line break find returns npos and substr
// keeps the whole text. The id must exist: a missing string gives an empty text, which CountLines
// would find in every line.
std::wstring LoadText(UINT id)
{
    wchar_t sz[512] = {};
    LoadStringW(GetModuleHandleW(nullptr), id, sz, 512);
    std::wstring text(sz);
    return text.substr(0, text.find(L'\n'));
}

class OrvikModuleTest : public ::testing::Test {
protected:
    // Counts the recorded lines of one colour that contain the text anywhere, so words around it
    // in a line do not matter.
    int CountLines(UINT id, int iColor) const
    {
        int n = 0;
        for (const std::wstring& line : recorder_.OfColor(iColor)) n += line.find(LoadText(id)) != std::wstring::npos;
        return n;
    }
    // Splits everything the simulator has logged from the tester so far, from the beginning on
    // each call, so it can be polled while the module is still sending.
    static std::vector<Bytes> Heard(const SimSession& sim)
    {
        return KLineServices(SplitKLineTelegrams(sim.Bytes("tester")));
    }
    // Position of the first telegram equal to data in full, at or after from; -1 when there is
    // none.
    static int IndexOf(const std::vector<Bytes>& heard, const Bytes& data, size_t from = 0)
    {
        for (size_t i = from; i < heard.size(); i++)
            if (heard[i] == data) return static_cast<int>(i);
        return -1;
    }
    // The wait pumps messages so that the test thread can serve its windows while the module's
    // work goes on.
    bool WaitRunning(DWORD dwBoundMs)
    {
        return PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, dwBoundMs);
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusLineGlobals globals_{FALSE};
    NBusProtocolLines recorder_;
    // The module gets a pointer to this; each test's module is a local of the test body and so is
    // gone before the fixture's members are destroyed.
    KLineModuleValues values_ = OrvikValuesWithPause(0);
};

// The initial pass is every entry with a schedule class, in table order
// (the fault record asks for record 1); then the fast entries follow one
// per cycle in table order.
TEST_F(OrvikModuleTest, InitialPassIsTheClassedEntriesInTableOrderThenTheFastEntriesInTurn)
{
    std::vector<Bytes> expected;
    std::vector<Bytes> fast;
    for (const MsgTableEntry& e : aOrvikMsgTable) {
        if (!e.dwSchedule) continue;
        Bytes data(e.abMsg, e.abMsg + e.cbMsg);
        if (data[0] == 0xA1) data[1] = 0x01;
        expected.push_back(data);
        // A fast entry goes into both lists: it is sent once in the initial pass and again in the
        // cycles.
        if (e.dwSchedule & MSG_FAST) fast.push_back(data);
    }
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    std::vector<Bytes> heard;
    {
        ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
        StartOrvik();
        ASSERT_TRUE(WaitRunning(kConnectBoundMs));
        // The first fast entry is heard once in the initial pass, so the third hearing means one
        // full round of fast entries has followed and the next has begun. With two entries, F0 and
        // F1, the part after the initial pass holds at least F0, F1, F0.
        ASSERT_TRUE(PumpMessagesUntil([&] {
            int n = 0;
            for (const Bytes& t : Heard(sim)) n += t == fast.front();
            return n >= 3;
        }, kConnectBoundMs));
        StopOrvik();
        heard = Heard(sim);
    }
    // Must stop the test here if too little was heard, or the range below would run past the end
    // of the vector.
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_EQ(std::vector<Bytes>(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    std::vector<Bytes> fastAfter;
    // Other requests of the cycle are left out, so only the order of the fast entries among
    // themselves is compared.
    for (size_t i = expected.size(); i < heard.size(); i++)
        if (heard[i][0] == 0x22 && (heard[i][1] == 0x1D || heard[i][1] == 0x1E)) fastAfter.push_back(heard[i]);
    ASSERT_GE(fastAfter.size(), fast.size());
    // The index wraps at the number of fast entries: with two of them, telegram 2 must equal entry
    // 0 again.
    for (size_t i = 0; i < fastAfter.size(); i++) EXPECT_EQ(fastAfter[i], fast[i % fast.size()]) << i;
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST_F(OrvikModuleTest, SilentUnitGetsThreeWakeupsThenTheBoxAndOneStopRequest)
{
    SimSession sim(kSimPort, SimModel{"orvik fault=silence"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
    StartOrvik();
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kGiveUpBoundMs));
    // The condition is never true, so this pumps for the full 300 ms and gives a second stop
    // request or box time to show up before the counts are checked.
    PumpMessagesUntil([] { return false; }, 300);
    EXPECT_EQ(CountLines(kIdsWakeup, PLC_NOTE), 3);
    EXPECT_EQ(CountLines(kIdsNoCommunication, PLC_ERROR), 1);
    EXPECT_EQ(frame_.StopRequests(), 1);
    EXPECT_EQ(boxes_.Log().size(), 1u);
}

TEST_F(OrvikModuleTest, WrongKeyIsShownOnceAndNotReconnected)
{
    SimSession sim(kSimPort, SimModel{"orvik fault=wrongkey"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
    StartOrvik();
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kGiveUpBoundMs));
    PumpMessagesUntil([] { return false; }, 300);
    EXPECT_EQ(CountLines(kIdsInvalidKeyword, PLC_ERROR), 1);
    // One wakeup, against three for the silent unit, shows that a wrong key ends the attempts.
    EXPECT_EQ(CountLines(kIdsWakeup, PLC_NOTE), 1);
    EXPECT_EQ(frame_.StopRequests(), 1);
}

TEST_F(OrvikModuleTest, ProbeFindsTheUnitAndShowsNoBoxWhenItIsNotThere)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
    };
    const Case aCases[] = {{"orvik", TRUE}, {"orvik fault=wrongkey", FALSE}, {"orvik fault=silence", FALSE}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        // Simulator and module are built anew for each case on the same port; at the end of a pass
        // the module goes first, then its simulator.
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
        EXPECT_EQ(ProbeOrvik(), c.fFound);
        // The log is shared by all cases, so a box from an earlier case would show here too.
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningOrvik());
    }
}

TEST_F(OrvikModuleTest, WriteSendsDiagnosticAndDownloadModeFirstThenTheCellThenModeOff)
{
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    std::vector<Bytes> heard;
    {
        ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
        StartOrvik();
        ASSERT_TRUE(WaitRunning(kConnectBoundMs));
        EXPECT_TRUE(EepromWriteCellOrvik(0x0A, 0x5A));
        // Both notes are awaited before the stop, so that it cannot cut off the write or the
        // mode-off request that follows it.
        ASSERT_TRUE(sim.WaitForLog("note", "orvik cell 0A = 5A", kConnectBoundMs));
        ASSERT_TRUE(sim.WaitForLog("note", "orvik diagnostic mode off", kConnectBoundMs));
        StopOrvik();
        heard = Heard(sim);
    }
    const int iDiag = IndexOf(heard, {0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const int iDownload = IndexOf(heard, {0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const int iWrite = IndexOf(heard, {0x2E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF});
    const int iOff = IndexOf(heard, {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // Only the first index needs its own check: each later one must be greater than the one
    // before, so a missing telegram's -1 fails the chain.
    ASSERT_GE(iDiag, 0);
    EXPECT_LT(iDiag, iDownload);
    EXPECT_LT(iDownload, iWrite);
    EXPECT_LT(iWrite, iOff);
}

TEST_F(OrvikModuleTest, ComponentTestRunsInDiagnosticModeAndItsStopSends20)
{
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
    StartOrvik();
    ASSERT_TRUE(WaitRunning(kConnectBoundMs));
    // The call is repeated until it returns 1, since the mode need not be reached at the first
    // asking.
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestOrvik() == 1; }, kConnectBoundMs));
    // The 100 comes back as hex 64 in both notes below.
    EXPECT_TRUE(StartComponentTestOrvik(2, 100, 0, 0));
    EXPECT_TRUE(sim.WaitForLog("note", "orvik test 31 01 00 64", kConnectBoundMs));
    EXPECT_TRUE(sim.WaitForLog("note", "orvik test 31 02 00 64 00 00 00", kConnectBoundMs));
    StopComponentTestOrvik();
    EXPECT_TRUE(sim.WaitForLog("note", "orvik diagnostic mode off", kConnectBoundMs));
    // The note above is the simulator's view; the module's own flag may clear later, so it is
    // polled separately.
    EXPECT_TRUE(PumpMessagesUntil([] { return !OrvikRun.fDiagMode; }, kConnectBoundMs))
        << "a new test needs 10 81 again";
}

struct JobCall {
    EepromJob job = {};
    // Starts as TRUE so that a FALSE can only come from the read call.
    BOOL fResult = TRUE;
};

DWORD WINAPI ReadJobThread(LPVOID pv)
{
    JobCall* p = static_cast<JobCall*>(pv);
    p->fResult = EepromReadOrvik(&p->job);
    return 0;
}

// A stop while a job waits ends the job as failed; before, it waited until
// the module's exit. The unit here answers the wrong key, so the schedule
// idles after its stop request (which the frame stub only counts) and the
// job cannot end any other way. A job asked for while nothing runs is
// refused at once.
TEST_F(OrvikModuleTest, StopFailsAWaitingJobAndAStoppedModuleRefusesJobs)
{
    SimSession sim(kSimPort, SimModel{"orvik fault=wrongkey"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
    JobCall call;
    call.job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoOrvik(&call.job));
    // Marks one cell so that the job has something to read.
    call.job.pCells[0].bFlags = CELL_READ;
    EXPECT_FALSE(EepromReadOrvik(&call.job)) << "nothing runs";

    StartOrvik();
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kConnectBoundMs));
    ASSERT_TRUE(IsRunningOrvik());
    HANDLE hThread = CreateThread(nullptr, 0, ReadJobThread, &call, 0, nullptr);
    ASSERT_TRUE(hThread);
    // The stop must come after the job is registered; earlier, the read could be refused at once
    // and the wait would go untested.
    ASSERT_TRUE(PumpMessagesUntil([] { return Orvik.pJob != nullptr; }, kConnectBoundMs));
    StopOrvik();
    // The result is kept and checked only after the cleanup, because the thread uses call on this
    // stack and must be over before the test returns.
    const bool fEnded = WaitForSingleObject(hThread, kConnectBoundMs) == WAIT_OBJECT_0;
    if (!fEnded) ExitOrvik();   // releases the job so the thread can end
    WaitForSingleObject(hThread, kConnectBoundMs);
    CloseHandle(hThread);
    EXPECT_TRUE(fEnded);
    EXPECT_FALSE(call.fResult);
    FreeDataset(&call.job);
}

}  // namespace
