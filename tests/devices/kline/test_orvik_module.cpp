// The Orvik module end to end over a COM port: the real module, the real
// serial layer (a pty) and the simulated Orvik unit. The connection (initial
// pass, three attempts, wrong key, probe), the cycle, the EEPROM write with
// its modes, the component test and a stop that ends a waiting job.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/trace.h"
#include "devices/kline/orvik.h"
#include "tests/support/frame_stub.h"
#include "tests/support/frozen_clock.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/line_idle_log.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/schedule_passes.h"
#include "tests/support/sim_session.h"
#include "ui/dataset.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kConnectBoundMs = 20000;
const DWORD kGiveUpBoundMs = 40000;
const UINT kIdsWakeup = 21019;
const UINT kIdsNoCommunication = 21021;
const UINT kIdsInvalidKeyword = 22027;
// For a unit that never answers, nothing is lost by waiting less for it:
// its answer waits and the pauses between the attempts are cut (the
// frame's seam, its values); the line's tests run the real answer wait.
const DWORD kSilentAnswerTimeoutMs = 50;
const DWORD kSilentReconnectPauseMs = 50;

using Bytes = std::vector<uint8_t>;

class OrvikModuleTest : public ::testing::Test {
protected:
    int CountLines(UINT id, int iColor) const
    {
        return static_cast<int>(recorder_.Count(FirstLineOfText(id), iColor));
    }
    static std::vector<Bytes> Heard(const SimSession& sim)
    {
        return KLineServices(SplitKLineTelegrams(sim.Bytes("tester")));
    }
    static int IndexOf(const std::vector<Bytes>& heard, const Bytes& data, size_t from = 0)
    {
        for (size_t i = from; i < heard.size(); i++)
            if (heard[i] == data) return static_cast<int>(i);
        return -1;
    }
    bool WaitRunning(DWORD dwBoundMs)
    {
        return PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, dwBoundMs);
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusLineGlobals globals_{FALSE};
    NBusProtocolLines recorder_;
    KLineModuleValues values_ = OrvikValuesWithPause(0);
    // The module's values for a silent unit (no pause before the wake-up).
    const KLineModuleValues* Silent()
    {
        silent_.WakeupPause(0).AnswerTimeout(kSilentAnswerTimeoutMs).ReconnectPause(kSilentReconnectPauseMs);
        return &silent_.Values();
    }

private:
    KLineTestValues silent_{OrvikValues};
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
        if (e.dwSchedule & MSG_FAST) fast.push_back(data);
    }
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    std::vector<Bytes> heard;
    {
        ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
        StartOrvik();
        ASSERT_TRUE(WaitRunning(kConnectBoundMs));
        ASSERT_TRUE(PumpMessagesUntil([&] {
            int n = 0;
            for (const Bytes& t : Heard(sim)) n += t == fast.front();
            return n >= 3;
        }, kConnectBoundMs));
        StopOrvik();
        heard = Heard(sim);
    }
    // A try repeated after a late answer (a loaded machine) is the same entry
    // once; no entry follows itself in the pass or in the turn of FAST entries.
    ASSERT_GE(fast.size(), 2u);
    for (size_t i = 1; i < expected.size(); i++) ASSERT_NE(expected[i], expected[i - 1]) << i;
    heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_EQ(std::vector<Bytes>(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    std::vector<Bytes> fastAfter;
    for (size_t i = expected.size(); i < heard.size(); i++)
        if (heard[i][0] == 0x22 && (heard[i][1] == 0x1D || heard[i][1] == 0x1E)) fastAfter.push_back(heard[i]);
    ASSERT_GE(fastAfter.size(), fast.size());
    for (size_t i = 0; i < fastAfter.size(); i++) EXPECT_EQ(fastAfter[i], fast[i % fast.size()]) << i;
    EXPECT_EQ(frame_.StopRequests(), 0);
}

typedef SchedulePasses<KLineLink, KLineThreadKind, KLineSetStepEndHook, KTK_SCHEDULE> KLineSchedulePasses;

// While the run is on, the schedule reads it from the link's flag: no pass
// waits on the run event. One FAST index per cycle would leave most cycles
// with nothing to send; they are passed over, so every pass sends or
// waits. Each request follows the unit's answer after the line's 50 ms of
// quiet.
TEST_F(OrvikModuleTest, SchedulePassesReadTheRunFlagAndEachSends)
{
    const size_t kTelegrams = 8;          // counted after the initial pass
    const DWORD kPassesPerTelegram = 6;   // a cycle's four states and its end
    const DWORD kSlackTelegrams = 2;      // the cycles the count begins and ends in
    const double kIdleMs = 50;
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    DWORD cPasses = 0;
    DWORD dwRunWaits = 0;
    size_t cHeard = 0;
    {
        ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
        StartOrvik();
        ASSERT_TRUE(WaitRunning(kConnectBoundMs));
        const size_t cHeardBefore = Heard(sim).size();
        const DWORD dwRunWaitsBefore = Orvik.link.RunEventWaits();
        {
            KLineSchedulePasses passes(&Orvik.link);
            ASSERT_TRUE(PumpMessagesUntil([&] { return Heard(sim).size() >= cHeardBefore + kTelegrams; },
                                          kConnectBoundMs));
            cPasses = passes.Count();
        }
        dwRunWaits = Orvik.link.RunEventWaits() - dwRunWaitsBefore;
        cHeard = Heard(sim).size() - cHeardBefore;
        StopOrvik();
    }
    sim.Stop();
    EXPECT_EQ(0u, dwRunWaits) << "a pass waited on the run event while the run was on";
    EXPECT_LE(cPasses, (cHeard + kSlackTelegrams) * kPassesPerTelegram) << cHeard << " telegrams";
    EXPECT_EQ("", EarlyRequests(sim.Entries(), kIdleMs));
}

// What the serial layer did to the line (break levels, purges) and when, on
// the timing utilities' clock; from any thread.
class LineNotes {
public:
    struct Note {
        ComLineEvent event;
        DWORD dwMsClock;
    };
    LineNotes() : observer_{OnNote, this} { ComSetLineObserver(&observer_); }
    ~LineNotes() { ComSetLineObserver(nullptr); }
    std::vector<Note> Levels()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }

private:
    static void OnNote(const ComLineNote* pNote, void* pv)
    {
        LineNotes* p = static_cast<LineNotes*>(pv);
        if (pNote->event == CLE_CONFIGURE) return;
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->notes_.push_back({pNote->event, pNote->dwMsClock});
    }
    std::mutex mutex_;
    std::vector<Note> notes_;
    const ComLineObserver observer_;
};

// The trace's debugger copy, kept while it lives: how a test learns that a
// timer of the schedule thread runs. It starts empty: a line kept from an
// earlier case (the same case run again) passed for this run's at once, and
// the clock was moved before the module's pause had begun.
class TraceLines {
public:
    TraceLines()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.clear();
        }
        TraceSetDebuggerSink(&sink_);
    }
    ~TraceLines() { TraceSetDebuggerSink(nullptr); }
    static bool Has(const std::wstring& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::wstring& line : lines_)
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }

private:
    static int Attached() { return 1; }
    static void Write(const wchar_t* pszLine)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(pszLine);
    }
    static std::mutex mutex_;
    static std::vector<std::wstring> lines_;
    const TraceDebuggerSink sink_ = {Attached, Write};
};
std::mutex TraceLines::mutex_;
std::vector<std::wstring> TraceLines::lines_;

// Before its wake-up the unit needs 5000 ms of quiet after its last
// exchange; the pattern is 25 ms low, 25 ms high, then the receive purge.
// Seen through the line observer on a clock that stands still until the
// test moves it: nothing touches the line before the pause has run out,
// and the pattern's edges lie where its timing puts them.
TEST_F(OrvikModuleTest, WakeupWaitsItsPauseThenRuns25MsLow25MsHigh)
{
    const DWORD kPauseMs = 5000;
    const DWORD kLowMs = 25;
    const DWORD kHighMs = 25;
    const DWORD kShortOfPauseMs = 10;
    const DWORD kPollChanceMs = 200;   // lets the schedule thread poll its timer a few times
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    KLineModuleValues values = OrvikValues;
    ASSERT_EQ(values.dwWakeupPauseMs, kPauseMs);
    ScopedFrozenClock clock;
    TraceLines traces;
    LineNotes line;
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values});
    StartOrvik();
    ASSERT_TRUE(PumpMessagesUntil([] { return TraceLines::Has(L"wake-up: pause of 5000 ms"); }, kConnectBoundMs));
    AdvanceTestClockMs(kPauseMs - kShortOfPauseMs);
    PumpMessagesUntil([] { return false; }, kPollChanceMs);
    EXPECT_TRUE(line.Levels().empty()) << "the pattern came before the pause ran out";
    EXPECT_EQ(CountLines(kIdsWakeup, PLC_NOTE), 0);
    AdvanceTestClockMs(kShortOfPauseMs);
    ASSERT_TRUE(PumpMessagesUntil([&] { return line.Levels().size() >= 3; }, kConnectBoundMs))
        << "no pattern after the pause; the protocol:\n" << recorder_.All() << "the simulator:\n" << sim.LogText();
    StopOrvik();
    const std::vector<LineNotes::Note> notes = line.Levels();
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[0].event, CLE_BREAK_ON);
    EXPECT_EQ(notes[0].dwMsClock, kPauseMs);
    EXPECT_EQ(notes[1].event, CLE_BREAK_OFF);
    EXPECT_EQ(notes[1].dwMsClock, kPauseMs + kLowMs);
    EXPECT_EQ(notes[2].event, CLE_PURGE_RX);
    EXPECT_EQ(notes[2].dwMsClock, kPauseMs + kLowMs + kHighMs);
    EXPECT_EQ(CountLines(kIdsWakeup, PLC_NOTE), 1);
}

TEST_F(OrvikModuleTest, SilentUnitGetsThreeWakeupsThenTheBoxAndOneStopRequest)
{
    SimSession sim(kSimPort, SimModel{"orvik fault=silence"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, Silent()});
    StartOrvik();
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kGiveUpBoundMs));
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
    EXPECT_EQ(CountLines(kIdsWakeup, PLC_NOTE), 1);
    EXPECT_EQ(frame_.StopRequests(), 1);
}

TEST_F(OrvikModuleTest, ProbeFindsTheUnitAndShowsNoBoxWhenItIsNotThere)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
        bool fSilent;
    };
    const Case aCases[] = {
        {"orvik", TRUE, false}, {"orvik fault=wrongkey", FALSE, false}, {"orvik fault=silence", FALSE, true}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, c.fSilent ? Silent() : &values_});
        EXPECT_EQ(ProbeOrvik(), c.fFound);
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
        ASSERT_TRUE(sim.WaitForLog("note", "orvik cell 0A = 5A", kConnectBoundMs));
        ASSERT_TRUE(sim.WaitForLog("note", "orvik diagnostic mode off", kConnectBoundMs));
        StopOrvik();
        heard = Heard(sim);
    }
    const int iDiag = IndexOf(heard, {0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const int iDownload = IndexOf(heard, {0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const int iWrite = IndexOf(heard, {0x2E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF});
    const int iOff = IndexOf(heard, {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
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
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestOrvik() == 1; }, kConnectBoundMs));
    EXPECT_TRUE(StartComponentTestOrvik(2, 100, 0, 0));
    EXPECT_TRUE(sim.WaitForLog("note", "orvik test 31 01 00 64", kConnectBoundMs));
    EXPECT_TRUE(sim.WaitForLog("note", "orvik test 31 02 00 64 00 00 00", kConnectBoundMs));
    StopComponentTestOrvik();
    EXPECT_TRUE(sim.WaitForLog("note", "orvik diagnostic mode off", kConnectBoundMs));
    EXPECT_TRUE(PumpMessagesUntil([] { return !OrvikRun.fDiagMode; }, kConnectBoundMs))
        << "a new test needs 10 81 again";
}

// ---- the further-answer wait on a table of the test's own ----------------------

// What the waiting handler saw, and after how many answers it is content.
struct WaitingHandlerLog {
    std::vector<Bytes> answers;
    size_t cWanted = 0;
};
WaitingHandlerLog g_waiting;

int OnRx_TestStart(const BYTE*, DWORD)
{
    Orvik.fConnected = TRUE;
    return KRX_OK;
}

int OnRx_TestWaiting(const BYTE* pb, DWORD cb)
{
    g_waiting.answers.emplace_back(pb, pb + cb);
    return g_waiting.answers.size() < g_waiting.cWanted ? KRX_WAIT : KRX_OK;
}

const MsgTableEntry aWaitingTable[] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, OnRx_TestStart, 0, 0},
    {{0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, OnRx_TestWaiting, 0, 0},
};

struct FurtherWaitCase {
    const char* pszName;
    size_t cWanted;          // answers the handler takes before it answers KRX_OK
    int cFurther;            // answers the unit sends unasked after the first
    size_t cHandled;         // answers the handler is given
    bool fCompletes;         // the initial pass ends; else the link is lost once
};

// A handler answering KRX_WAIT gets each further answer once; with nothing
// new the entry fails after the tries (before, the old answer came back every
// 500 ms for ever), and an entry that keeps waiting is bounded by the line's
// dwMaxFurtherWaits.
TEST_F(OrvikModuleTest, FurtherAnswerWaitOnAWaitingEntry)
{
    KLineModuleValues values = values_;
    values.pvTable = aWaitingTable;
    values.nEntries = sizeof(aWaitingTable) / sizeof(aWaitingTable[0]);
    const size_t cBound = values.pLine->dwMaxFurtherWaits;
    const FurtherWaitCase aCases[] = {
        {"FurtherAnswerHandedOver", 2, 1, 2, true},
        {"NothingNewFailsTheEntry", 99, 0, 1, false},
        {"EndlessWaitsAreBounded", 99, static_cast<int>(cBound) + 2, cBound + 1, false},
    };
    const Bytes request = OrvikRequest({0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    for (const FurtherWaitCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        g_waiting = WaitingHandlerLog();
        g_waiting.cWanted = c.cWanted;
        recorder_.Clear();
        std::string scenario = "line baud=10400 format=8N1 delay=25\n"
                               "wakeup -> ; the fast initialisation\n" +
                               HexText(OrvikRequest({0x81})) + " -> " + HexText(OrvikAnswer({0xC1, 0xCD, 0x04})) +
                               " ; start of communication\n" + HexText(request) + " -> " +
                               HexText(OrvikAnswer({0x62, 0x1D, 0x01, 0x00, 0x00, 0xFF, 0xFF})) +
                               " ; the first answer\n";
        std::vector<Bytes> sent = {OrvikAnswer({0x62, 0x1D, 0x01, 0x00, 0x00, 0xFF, 0xFF})};
        for (int i = 1; i <= c.cFurther; i++) {
            sent.push_back(OrvikAnswer({0x62, 0x1D, 0x01, static_cast<uint8_t>(i), 0x00, 0xFF, 0xFF}));
            scenario += "-> " + HexText(sent.back()) + " delay=100 ; a further answer, unasked\n";
        }
        const int cStopsBefore = frame_.StopRequests();
        {
            SimSession sim(kSimPort, scenario);
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values});
            StartOrvik();
            if (c.fCompletes) {
                EXPECT_TRUE(WaitRunning(kConnectBoundMs));
            } else {
                EXPECT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > cStopsBefore; }, kGiveUpBoundMs));
            }
            StopOrvik();
        }
        ASSERT_EQ(g_waiting.answers.size(), c.cHandled);
        for (size_t i = 0; i < c.cHandled; i++) EXPECT_EQ(g_waiting.answers[i], sent[i]) << i;
        EXPECT_EQ(frame_.StopRequests() - cStopsBefore, c.fCompletes ? 0 : 1);
    }
}

// Free telegrams of no data bytes or of more than the receiver's 32 are
// refused by the slot: it answers 0 and the cycle goes on with nothing of
// them on the line. Before, 0 bytes became a wait without sending and a long
// one could not be framed: either failed the exchange and ended the
// diagnosis. A telegram the slot takes goes out.
TEST_F(OrvikModuleTest, FreeTelegramOfNoneOrOver32BytesIsRefusedAndNothingSent)
{
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
    StartOrvik();
    ASSERT_TRUE(WaitRunning(kConnectBoundMs));
    const Bytes start = {0x81};
    auto Starts = [&] {
        int n = 0;
        for (const Bytes& t : Heard(sim)) n += t == start;
        return n;
    };
    int cStarts = Starts();
    for (WORD cb : {WORD(0), WORD(33), WORD(128), WORD(kFreeTelegramDataBytes)}) {
        SCOPED_TRACE(cb);
        FreeTelegram bad = {};
        bad.bTarget = 0x9D;
        bad.bSource = 0x9A;
        bad.cbData = cb;
        for (WORD i = 0; i < cb; i++) bad.abData[i] = 0x81;
        EXPECT_FALSE(SendFreeTelegramOrvik(&bad));
        // A telegram taken after it proves the schedule passed the free slot.
        FreeTelegram good = {};
        good.bTarget = 0x9D;
        good.bSource = 0x9A;
        good.cbData = 1;
        good.abData[0] = 0x81;
        ASSERT_TRUE(SendFreeTelegramOrvik(&good));
        ASSERT_TRUE(PumpMessagesUntil([&] { return Starts() > cStarts; }, kConnectBoundMs));
        cStarts = Starts();
    }
    EXPECT_EQ(frame_.StopRequests(), 0);
    EXPECT_TRUE(IsRunningOrvik());
    for (const Bytes& t : Heard(sim)) EXPECT_LE(t.size(), 32u);
}

// Single cells from the data set's end (256) on are refused at once, before
// any cell array is indexed: nothing is requested of the unit.
TEST_F(OrvikModuleTest, CellsFrom256AreRefused)
{
    SimSession sim(kSimPort, SimModel{"orvik faults=0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
    StartOrvik();
    ASSERT_TRUE(WaitRunning(kConnectBoundMs));
    for (WORD w : {WORD(kOrvikCellEnd), WORD(kOrvikCellEnd + 1), WORD(0x7FFF), WORD(0xFFFF)}) {
        SCOPED_TRACE(w);
        BYTE b = 0xA5;
        EXPECT_FALSE(EepromReadCellOrvik(w, &b));
        EXPECT_EQ(b, 0xA5);
        EXPECT_FALSE(EepromWriteCellOrvik(w, 0x5A));
    }
    EXPECT_EQ(Orvik.dwReqFlags & (ORQ_EEPROM_READ | ORQ_EEPROM_WRITE | ORQ_DIAG_ON | ORQ_DOWNLOAD), 0u);
    for (const Bytes& t : Heard(sim)) {
        EXPECT_NE(t[0], 0x2E) << "no write";
        EXPECT_NE(t[0], 0x10) << "no diagnostic mode";
    }
    BYTE b = 0;
    EXPECT_TRUE(EepromReadCellOrvik(kOrvikCellEnd - 1, &b)) << "the last cell is read";
    EXPECT_EQ(frame_.StopRequests(), 0);
}

DWORD WINAPI WriteCellThread(LPVOID pv)
{
    *static_cast<BOOL*>(pv) = EepromWriteCellOrvik(0x0A, 0x5A);
    return 0;
}

// A single-cell write asks the schedule thread to run the initial pass again
// by a flag it takes only while it walks the table. Written into the state
// from the caller's thread, the request woke a schedule that had given up
// (here after the wrong key): the unit was talked to again behind the
// diagnosis the frame was about to stop.
TEST_F(OrvikModuleTest, CellWriteAfterTheLinkGaveUpWakesNoSchedule)
{
    const DWORD kChanceMs = 1000;   // time enough for a revived pass to send its 81
    SimSession sim(kSimPort, SimModel{"orvik fault=wrongkey"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedOrvikModule module({frame_.Window(), FALSE, kSimPort, &values_});
    StartOrvik();
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kConnectBoundMs));
    ASSERT_TRUE(PumpMessagesUntil([] { return Orvik.SchedState == SS_IDLE; }, kConnectBoundMs));
    const size_t cHeard = Heard(sim).size();
    BOOL fResult = TRUE;
    HANDLE hThread = CreateThread(nullptr, 0, WriteCellThread, &fResult, 0, nullptr);
    ASSERT_TRUE(hThread);
    EXPECT_FALSE(PumpMessagesUntil([&] { return Heard(sim).size() > cHeard; }, kChanceMs))
        << "the given-up schedule sent again";
    EXPECT_EQ(Orvik.SchedState, static_cast<DWORD>(SS_IDLE));
    StopOrvik();
    EXPECT_EQ(WaitForSingleObject(hThread, kConnectBoundMs), WAIT_OBJECT_0);
    CloseHandle(hThread);
    EXPECT_FALSE(fResult) << "the stop fails the waiting write";
}

struct JobCall {
    EepromJob job = {};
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
    call.job.pCells[0].bFlags = CELL_READ;
    EXPECT_FALSE(EepromReadOrvik(&call.job)) << "nothing runs";

    StartOrvik();
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kConnectBoundMs));
    ASSERT_TRUE(IsRunningOrvik());
    HANDLE hThread = CreateThread(nullptr, 0, ReadJobThread, &call, 0, nullptr);
    ASSERT_TRUE(hThread);
    ASSERT_TRUE(PumpMessagesUntil([] { return Orvik.pJob != nullptr; }, kConnectBoundMs));
    StopOrvik();
    const bool fEnded = WaitForSingleObject(hThread, kConnectBoundMs) == WAIT_OBJECT_0;
    if (!fEnded) ExitOrvik();   // releases the job so the thread can end
    WaitForSingleObject(hThread, kConnectBoundMs);
    CloseHandle(hThread);
    EXPECT_TRUE(fEnded);
    EXPECT_FALSE(call.fResult);
    FreeDataset(&call.job);
}

}  // namespace
