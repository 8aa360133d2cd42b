// The Brondel module end to end over a COM port: the real module on the
// K-Line frame, the real serial layer (a pty) and the simulated Brondel
// unit. The 5-baud address on the line and the pause before a new
// wake-up, the unit's own identification, the cycle with the fault list
// one record per telegram, clearing, the faults of the line (echo, sum,
// length, silence), the key bytes and their three wake-ups, the free
// telegram at another address and the stop. Where the 2 s of the pattern
// and the 500 ms before a new wake-up are not a case's subject, the module
// runs on values whose wake-up is the counting stand-in and whose pause is
// short (the frame's seam); one case runs both for real and checks them on
// the line.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/special/brondel.h"
#include "resources/string_ids.h"
#include "tests/support/five_baud_module_fixture.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/test_ports.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kConnectBoundMs = 20000;
const DWORD kGiveUpBoundMs = 40000;
const DWORD kAfterStopMs = 2500;  // longer than the wake-up, the longest step
const DWORD kConnectAttempts = 3;
const DWORD kIdentWaitMs = 1000;   // the answer time-out: the wait for the identification
const DWORD kReconnectPauseMs = 500;
const DWORD kQuickReconnectPauseMs = 50;
// A unit with wrong or no key bytes sends no identification: nothing is
// lost by waiting less for it (still longer than the simulated unit's gap
// between two wake-ups it takes).
const DWORD kNoIdentWaitMs = 250;

// The Brondel module on the frame with values (its own: BrondelValues).
class ScopedBrondelModule : public ScopedKLineModule {
public:
    ScopedBrondelModule(HWND hwnd, DWORD dwPort, const KLineModuleValues& values)
        : ScopedKLineModule(Brondel, values, ModuleLine::Com(hwnd, dwPort))
    {
    }
};

class BrondelModuleTest : public FiveBaudModuleTest {
protected:
    BrondelModuleTest() { quick_.WakeupPattern(CountingWakeup::Pattern).ReconnectPause(kQuickReconnectPauseMs); }
    static DWORD Number(DWORD dwRow)
    {
        DWORD dw = 0;
        GetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
        return dw;
    }
    // The module's values with the counting stand-in for the wake-up and a
    // short pause before a new one.
    const KLineModuleValues& Quick() const { return quick_.Values(); }
    // Those values with a short wait for an identification that never
    // comes, for a unit without the right key bytes.
    const KLineModuleValues& QuickNoIdent()
    {
        noIdent_.WakeupPattern(CountingWakeup::Pattern)
            .ReconnectPause(kQuickReconnectPauseMs)
            .AnswerTimeout(kNoIdentWaitMs);
        return noIdent_.Values();
    }

private:
    KLineTestValues quick_{BrondelValues};
    KLineTestValues noIdent_{BrondelValues};
};

// The unit, woken, answers its key bytes and its identification unasked; the cycle then polls the operating data and
// reads the fault list one record per telegram, two records and the end
// mark, and again from record 1 each second. The flame-detected lamp is
// filled by no answer and stays unavailable.
TEST_F(BrondelModuleTest, WakesWithItsAddressTakesTheIdentificationAndReadsTheFaultList)
{
    SimSession sim(kSimPort, SimModel{"brondel faults=2"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedBrondelModule module(frame_.Window(), kSimPort, Quick());
    StartBrondel();
    EXPECT_EQ(GetCapabilityBrondel(CAP_CLEAR_FAULTS), 0) << "not before the first pass";
    ASSERT_TRUE(WaitReady(sim, kConnectBoundMs));
    EXPECT_EQ(CountingWakeup::lCount, 1);
    EXPECT_EQ(GetCapabilityBrondel(CAP_CLEAR_FAULTS), 9);
    EXPECT_EQ(Text(BROW_IDENT), L"1234567890ABCDEF0123");
    EXPECT_EQ(Text(BROW_SW_VERSION), L"33");
    // Two whole reads of the list: the second starts at record 1 again.
    ASSERT_TRUE(WaitFor(sim, "six requests 10", [&] { return CountNotes(sim, "brondel request 10") >= 6; }, kConnectBoundMs));
    ASSERT_TRUE(WaitFor(sim, "fault count 2", [] { return Number(BROW_FAULT_COUNT) == 2; }, kConnectBoundMs));
    EXPECT_TRUE(recorder_.Has(L"Rx: 51 90 0A 01 03 05 0D 00 01 01", PLC_RX)) << recorder_.All();
    EXPECT_EQ(Text(BROW_DEVICE_STATE), L"2 fault(s)");
    for (DWORD r = 0; r < 2; r++) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(GetParAvail(BROW_FAULT_FIRST + r * kBrondelFaultRecordRows));
    }
    EXPECT_EQ(Number(BROW_FAULT_FIRST), 3u) << "record 1 stays record 1";
    EXPECT_EQ(Number(BROW_FAULT_FIRST + kBrondelFaultRecordRows), 20u);
    for (DWORD r = 2; r < kBrondelFaultRecords; r++) {
        SCOPED_TRACE(r);
        for (DWORD k = 0; k < kBrondelFaultRecordRows; k++)
            EXPECT_FALSE(GetParAvail(BROW_FAULT_FIRST + r * kBrondelFaultRecordRows + k));
    }
    double dVolts = 0;
    GetParValue(BROW_SUPPLY_VOLTAGE, PVK_DOUBLE, sizeof(dVolts), &dVolts);
    EXPECT_NEAR(dVolts, 12.0, 1e-9);
    EXPECT_FALSE(GetParAvail(BROW_FLAME_DETECTED));
    EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 1);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST_F(BrondelModuleTest, ClearingSendsTheRequestAndReadsTheListAgain)
{
    SimSession sim(kSimPort, SimModel{"brondel faults=3"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedBrondelModule module(frame_.Window(), kSimPort, Quick());
    StartBrondel();
    ASSERT_TRUE(WaitReady(sim, kConnectBoundMs));
    ASSERT_TRUE(WaitFor(sim, "fault count 3", [] { return Number(BROW_FAULT_COUNT) == 3; }, kConnectBoundMs));
    EXPECT_TRUE(HasFaultsBrondel());
    ClearFaultsBrondel();
    ASSERT_TRUE(sim.WaitForLog("note", "brondel faults cleared", kConnectBoundMs)) << recorder_.All() << sim.LogText();
    ASSERT_TRUE(WaitFor(sim, "fault count 0", [] { return Number(BROW_FAULT_COUNT) == 0; }, kConnectBoundMs));
    EXPECT_EQ(Text(BROW_DEVICE_STATE), FirstLineOfText(IDS_NO_FAULT));
    EXPECT_FALSE(HasFaultsBrondel());
    EXPECT_FALSE(GetParAvail(BROW_FAULT_FIRST));
}

// What a try of a request costs when the line misbehaves, and what the
// protocol says: without an echo the adapter is missing, a wrong echo fails
// the try, frames with a bad sum or length are dropped. Five tries, then
// the link is lost and the diagnosis stops.
TEST_F(BrondelModuleTest, LineFaultsFailTheTriesWithTheirLinesThenStop)
{
    struct Case {
        const char* pszModel;
        UINT idLine;
        int cLines;          // at least this many
        UINT idAbsent;       // never shown
    };
    const Case aCases[] = {
        {"brondel fault=noecho", IDS_NO_ADAPTER, 5, IDS_TIMEOUT},
        {"brondel fault=silence", IDS_TIMEOUT, 5, IDS_NO_ADAPTER},
        {"brondel fault=wrongecho", IDS_WRONG_ECHO, 5, IDS_NO_ADAPTER},
        {"brondel fault=swappedsum", IDS_CHECKSUM, 1, IDS_WRONG_ECHO},
        {"brondel fault=shortlength", IDS_INVALID_LENGTH, 1, IDS_WRONG_ECHO},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        recorder_.Clear();
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedBrondelModule module(frame_.Window(), kSimPort, Quick());
        StartBrondel();
        ASSERT_TRUE(WaitStop(sim, kGiveUpBoundMs));
        EXPECT_GE(CountLines(c.idLine, PLC_ERROR), c.cLines) << recorder_.All();
        EXPECT_EQ(CountLines(c.idAbsent, PLC_ERROR), 0) << recorder_.All();
        EXPECT_EQ(frame_.StopRequests(), 1);
    }
}

// Without the key bytes the link never counts as made: the identification
// wait fails and the unit is woken again after the pause, three times in
// all, then the box and one stop request.
TEST_F(BrondelModuleTest, MissingOrWrongKeyBytesGiveThreeWakeupsThenTheBox)
{
    struct Case {
        const char* pszModel;
        UINT idKeyLine;
    };
    const Case aCases[] = {{"brondel fault=nokey", IDS_TIMEOUT}, {"brondel fault=wrongkey", IDS_INVALID_KEYWORD}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        recorder_.Clear();
        frame_.ClearStopRequests();
        MsgBoxScriptClearLog();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        CountingWakeup::Reset();
        ScopedBrondelModule module(frame_.Window(), kSimPort, QuickNoIdent());
        StartBrondel();
        ASSERT_TRUE(WaitStop(sim, kGiveUpBoundMs));
        PumpMessagesUntil([] { return false; }, 300);
        EXPECT_EQ(CountingWakeup::lCount, static_cast<LONG>(kConnectAttempts));
        EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 3) << recorder_.All();
        EXPECT_GE(CountLines(c.idKeyLine, PLC_ERROR), 3);
        EXPECT_EQ(CountLines(IDS_NO_COMMUNICATION, PLC_ERROR), 1);
        EXPECT_EQ(boxes_.Log().size(), 1u);
        EXPECT_EQ(frame_.StopRequests(), 1);
    }
}

// Wrong key bytes at the first wake-up only: the second attempt waits for
// the identification as the first did and connects. (The waits for an
// answer sent unasked were counted across the attempts: from the second
// on the wait failed at once, and a unit that answered its second wake-up
// right was given up.)
TEST_F(BrondelModuleTest, WrongKeyBytesAtTheFirstWakeupOnlyConnectAtTheSecond)
{
    SimSession sim(kSimPort, SimModel{"brondel fault=wrongkeyfirst"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedBrondelModule module(frame_.Window(), kSimPort, Quick());
    StartBrondel();
    ASSERT_TRUE(WaitReady(sim, kConnectBoundMs));
    EXPECT_EQ(CountingWakeup::lCount, 2);
    EXPECT_EQ(CountLines(IDS_INVALID_KEYWORD, PLC_ERROR), 1) << recorder_.All();
    EXPECT_EQ(Text(BROW_IDENT), L"1234567890ABCDEF0123");
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// The identification wait takes only what comes after the wake-up: a unit
// that sends none gives "Timeout!" and a lost link, even when the buffer
// still holds the identification of the unit connected before (which was
// taken as this one's).
TEST_F(BrondelModuleTest, NoIdentificationIsATimeoutNotTheLastUnitsIdentification)
{
    ScopedBrondelModule module(frame_.Window(), kSimPort, Quick());
    {
        SimSession sim(kSimPort, SimModel{"brondel"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StartBrondel();
        ASSERT_TRUE(WaitReady(sim, kConnectBoundMs));
        EXPECT_EQ(Text(BROW_IDENT), L"1234567890ABCDEF0123");
        StopBrondel();
    }
    recorder_.Clear();
    SimSession sim(kSimPort, SimModel{"brondel fault=noident"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartBrondel();
    ASSERT_TRUE(WaitStop(sim, kGiveUpBoundMs));
    EXPECT_EQ(Text(BROW_IDENT), L"");
    EXPECT_GE(CountLines(IDS_TIMEOUT, PLC_ERROR), 1) << recorder_.All();
    EXPECT_EQ(CountLines(IDS_INVALID_RESPONSE, PLC_ERROR), 0);
    EXPECT_EQ(CountNotes(sim, "brondel request"), 0u) << "no request after a lost link";
}

// A free telegram to 0x10 goes out with 0x10 as its address byte; the unit's
// own frame that comes first is not its answer, the one at 0x10 is.
TEST_F(BrondelModuleTest, FreeTelegramGoesToItsAddressAndTakesOnlyTheAnswerFromThere)
{
    SimSession sim(kSimPort, SimModel{"brondel"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedBrondelModule module(frame_.Window(), kSimPort, Quick());
    StartBrondel();
    ASSERT_TRUE(WaitReady(sim, kConnectBoundMs));
    FreeTelegram t = {};
    t.bTarget = 0x10;
    t.bSource = 0xF1;
    t.cbData = 3;
    t.abData[0] = 0x31;
    t.abData[1] = 0x22;
    t.abData[2] = 0x33;
    ASSERT_TRUE(SendFreeTelegramBrondel(&t));
    ASSERT_TRUE(sim.WaitForLog("note", "brondel free telegram to 10", kConnectBoundMs)) << recorder_.All() << sim.LogText();
    const size_t cAfter = CountNotes(sim, "brondel request 23");
    ASSERT_TRUE(WaitFor(sim, "two more requests 23", [&] { return CountNotes(sim, "brondel request 23") >= cAfter + 2; }, kConnectBoundMs));
    EXPECT_TRUE(recorder_.Has(L"Tx: 10 31 07 22 33 9D 00", PLC_TX)) << recorder_.All();
    EXPECT_TRUE(recorder_.Has(L"Rx: 10 B1 07 22 33 1D 01", PLC_RX)) << recorder_.All();
    EXPECT_EQ(CountLines(IDS_TIMEOUT, PLC_ERROR), 0) << recorder_.All();
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// The real wake-up and pause, seen in the serial layer's notes: the address
// 0x51 at 5 Bd (start bit, bit 0 first, stop bit: 200 ms cells), the
// receive purge at the end of the stop bit, 2000 ms after the start bit;
// a unit with wrong key bytes sends no identification, and after the
// wait for it the unit is woken again no sooner than 500 ms later.
TEST_F(BrondelModuleTest, WakeupIsTheAddressAt5BaudAndAWrongKeyWakesAgainAfterItsPause)
{
    SimSession sim(kSimPort, SimModel{"brondel fault=wrongkey"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BreakRecorder line;
    ScopedBrondelModule module(frame_.Window(), kSimPort, BrondelValues);
    StartBrondel();
    ASSERT_TRUE(WaitFor(sim, "the second wake-up's start bit", [&] { return line.Edges().size() > kFiveBaudPatternNotes; },
                        kConnectBoundMs));
    StopBrondel();   // returns once the pattern under way has ended
    const std::vector<BreakRecorder::Edge> edges = line.Edges();
    const std::vector<DWORD> purges = line.Purges();
    ASSERT_EQ(edges.size(), 2 * kFiveBaudPatternNotes);
    ASSERT_GE(purges.size(), 2u) << "one at the end of each pattern";
    for (size_t iPattern = 0; iPattern < 2; iPattern++) {
        SCOPED_TRACE(iPattern);
        const size_t iFirst = iPattern * kFiveBaudPatternNotes;
        ExpectFiveBaudPattern(edges, iFirst, kBrondelAddress);
        EXPECT_GE(purges[iPattern] - edges[iFirst].dwMs, kFiveBaudPatternMs);
    }
    EXPECT_GE(edges[kFiveBaudPatternNotes].dwMs - purges[0], kIdentWaitMs + kReconnectPauseMs)
        << "the wait for the identification and the pause before the new wake-up";
    EXPECT_GE(CountLines(IDS_INVALID_KEYWORD, PLC_ERROR), 1) << recorder_.All();
    EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 2) << recorder_.All();
}

// A stop during the 5-baud wake-up returns only once the schedule thread
// has left it: the pattern under way ends whole before the stop returns and
// no break note comes after it (the port was closed under the running
// pattern, 200 ms after the run was cleared). The port is closed then.
TEST_F(BrondelModuleTest, StopWaitsForTheThreadsToLeaveTheLine)
{
    SimSession sim(kSimPort, SimModel{"brondel fault=nokey"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BreakRecorder breaks;
    ScopedBrondelModule module(frame_.Window(), kSimPort, BrondelValues);
    StartBrondel();
    ASSERT_TRUE(WaitFor(sim, "two break notes", [&] { return breaks.Edges().size() >= 2; }, kConnectBoundMs));
    StopBrondel();
    const size_t cAtStop = breaks.Edges().size();
    EXPECT_EQ(cAtStop % kFiveBaudPatternNotes, 0u) << "the pattern under way was cut off by the stop";
    PumpMessagesUntil([] { return false; }, kAfterStopMs);
    EXPECT_EQ(breaks.Edges().size(), cAtStop);
    EXPECT_FALSE(IsRunningBrondel());
    EXPECT_FALSE(Brondel.link.HoldsLine());
}

// The probe takes the unit at its right key bytes; other key bytes, or
// none, are no Brondel after the three wake-ups.
TEST_F(BrondelModuleTest, ProbeFindsTheUnitByItsKeyBytesAndShowsNoBox)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
        LONG cWakeups;
    };
    const Case aCases[] = {
        {"brondel", TRUE, 1},
        {"brondel fault=wrongkey", FALSE, kConnectAttempts},
        {"brondel fault=nokey", FALSE, kConnectAttempts},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        CountingWakeup::Reset();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedBrondelModule module(frame_.Window(), kSimPort, c.fFound ? Quick() : QuickNoIdent());
        EXPECT_EQ(ProbeBrondel(), c.fFound);
        EXPECT_EQ(CountingWakeup::lCount, c.cWakeups);
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningBrondel());
    }
}

}  // namespace
