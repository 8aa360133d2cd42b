// The Brondel module end to end over a COM port: the real module on the
// K-Line frame, the real serial layer (a pty) and the simulated Brondel
// unit. The 5-baud address on the line, the unit's own identification,
// the cycle with the fault list one record per telegram, clearing, the
// faults of the line (echo, sum, length, silence), the key bytes and their
// three wake-ups, the free telegram at another address and the stop.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/special/brondel.h"
#include "resources/string_ids.h"
#include "tests/support/five_baud_module_fixture.h"
#include "tests/support/test_ports.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kConnectBoundMs = 20000;
const DWORD kGiveUpBoundMs = 40000;
const DWORD kAfterStopMs = 2500;  // longer than the wake-up, the longest step

const FiveBaudModuleSlots kBrondelSlots = {InitBrondel, StopBrondel, ExitBrondel};

class ScopedBrondelModule : public ScopedFiveBaudModule {
public:
    ScopedBrondelModule(HWND hwnd, DWORD dwPort) : ScopedFiveBaudModule(kBrondelSlots, hwnd, dwPort) {}
};

class BrondelModuleTest : public FiveBaudModuleTest {
protected:
    static DWORD Number(DWORD dwRow)
    {
        DWORD dw = 0;
        GetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
        return dw;
    }
};

// The unit is woken by its address 0x51 at 5 Bd, answers its key bytes and
// its identification unasked; the cycle then polls the operating data and
// reads the fault list one record per telegram, two records and the end
// mark, and again from record 1 each second. The flame-detected lamp is
// filled by no answer and stays unavailable.
TEST_F(BrondelModuleTest, WakesWithItsAddressTakesTheIdentificationAndReadsTheFaultList)
{
    SimSession sim(kSimPort, SimModel{"brondel faults=2"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BreakRecorder breaks;
    ScopedBrondelModule module(frame_.Window(), kSimPort);
    StartBrondel();
    EXPECT_EQ(GetCapabilityBrondel(CAP_CLEAR_FAULTS), 0) << "not before the first pass";
    ASSERT_TRUE(WaitReady(kConnectBoundMs)) << recorder_.All();
    EXPECT_EQ(DecodeFiveBaudByte(breaks.Edges()), 0x51);
    EXPECT_EQ(GetCapabilityBrondel(CAP_CLEAR_FAULTS), 9);
    EXPECT_EQ(Text(BROW_IDENT), L"1234567890ABCDEF0123");
    EXPECT_EQ(Text(BROW_SW_VERSION), L"33");
    // Two whole reads of the list: the second starts at record 1 again.
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "brondel request 10") >= 6; }, kConnectBoundMs));
    ASSERT_TRUE(PumpMessagesUntil([] { return Number(BROW_FAULT_COUNT) == 2; }, kConnectBoundMs));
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
    ScopedBrondelModule module(frame_.Window(), kSimPort);
    StartBrondel();
    ASSERT_TRUE(WaitReady(kConnectBoundMs)) << recorder_.All();
    ASSERT_TRUE(PumpMessagesUntil([] { return Number(BROW_FAULT_COUNT) == 3; }, kConnectBoundMs));
    EXPECT_TRUE(HasFaultsBrondel());
    ClearFaultsBrondel();
    ASSERT_TRUE(sim.WaitForLog("note", "brondel faults cleared", kConnectBoundMs)) << sim.LogText();
    ASSERT_TRUE(PumpMessagesUntil([] { return Number(BROW_FAULT_COUNT) == 0; }, kConnectBoundMs));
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
        ScopedBrondelModule module(frame_.Window(), kSimPort);
        StartBrondel();
        ASSERT_TRUE(WaitStop(kGiveUpBoundMs)) << recorder_.All();
        EXPECT_GE(CountLines(c.idLine, PLC_ERROR), c.cLines) << recorder_.All();
        EXPECT_EQ(CountLines(c.idAbsent, PLC_ERROR), 0) << recorder_.All();
        EXPECT_EQ(frame_.StopRequests(), 1);
    }
}

// Without the key bytes the link never counts as made: the identification
// wait fails and the unit is woken again 500 ms later, three times in all,
// then the box and one stop request.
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
        ScopedBrondelModule module(frame_.Window(), kSimPort);
        StartBrondel();
        ASSERT_TRUE(WaitStop(kGiveUpBoundMs)) << recorder_.All();
        PumpMessagesUntil([] { return false; }, 300);
        EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 3) << recorder_.All();
        EXPECT_GE(CountLines(c.idKeyLine, PLC_ERROR), 3);
        EXPECT_EQ(CountLines(IDS_NO_COMMUNICATION, PLC_ERROR), 1);
        EXPECT_EQ(boxes_.Log().size(), 1u);
        EXPECT_EQ(frame_.StopRequests(), 1);
    }
}

// The identification wait takes only what comes after the wake-up: a unit
// that sends none gives "Timeout!" and a lost link, even when the buffer
// still holds the identification of the unit connected before (which was
// taken as this one's).
TEST_F(BrondelModuleTest, NoIdentificationIsATimeoutNotTheLastUnitsIdentification)
{
    ScopedBrondelModule module(frame_.Window(), kSimPort);
    {
        SimSession sim(kSimPort, SimModel{"brondel"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StartBrondel();
        ASSERT_TRUE(WaitReady(kConnectBoundMs)) << recorder_.All();
        EXPECT_EQ(Text(BROW_IDENT), L"1234567890ABCDEF0123");
        StopBrondel();
    }
    recorder_.Clear();
    SimSession sim(kSimPort, SimModel{"brondel fault=noident"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartBrondel();
    ASSERT_TRUE(WaitStop(kGiveUpBoundMs)) << recorder_.All();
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
    ScopedBrondelModule module(frame_.Window(), kSimPort);
    StartBrondel();
    ASSERT_TRUE(WaitReady(kConnectBoundMs)) << recorder_.All();
    FreeTelegram t = {};
    t.bTarget = 0x10;
    t.bSource = 0xF1;
    t.cbData = 3;
    t.abData[0] = 0x31;
    t.abData[1] = 0x22;
    t.abData[2] = 0x33;
    ASSERT_TRUE(SendFreeTelegramBrondel(&t));
    ASSERT_TRUE(sim.WaitForLog("note", "brondel free telegram to 10", kConnectBoundMs)) << sim.LogText();
    const size_t cAfter = CountNotes(sim, "brondel request 23");
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "brondel request 23") >= cAfter + 2; }, kConnectBoundMs));
    EXPECT_TRUE(recorder_.Has(L"Tx: 10 31 07 22 33 9D 00", PLC_TX)) << recorder_.All();
    EXPECT_TRUE(recorder_.Has(L"Rx: 10 B1 07 22 33 1D 01", PLC_RX)) << recorder_.All();
    EXPECT_EQ(CountLines(IDS_TIMEOUT, PLC_ERROR), 0) << recorder_.All();
    EXPECT_EQ(frame_.StopRequests(), 0);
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
    ScopedBrondelModule module(frame_.Window(), kSimPort);
    StartBrondel();
    ASSERT_TRUE(PumpMessagesUntil([&] { return breaks.Edges().size() >= 2; }, kConnectBoundMs));
    StopBrondel();
    const size_t cAtStop = breaks.Edges().size();
    EXPECT_EQ(cAtStop % kFiveBaudPatternNotes, 0u) << "the pattern under way was cut off by the stop";
    PumpMessagesUntil([] { return false; }, kAfterStopMs);
    EXPECT_EQ(breaks.Edges().size(), cAtStop);
    EXPECT_FALSE(IsRunningBrondel());
    EXPECT_FALSE(Brondel.link.HoldsLine());
}

TEST_F(BrondelModuleTest, ProbeFindsTheUnitByItsKeyBytesAndShowsNoBox)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
    };
    const Case aCases[] = {{"brondel", TRUE}, {"brondel fault=wrongkey", FALSE}, {"brondel fault=nokey", FALSE}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedBrondelModule module(frame_.Window(), kSimPort);
        EXPECT_EQ(ProbeBrondel(), c.fFound);
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningBrondel());
    }
}

}  // namespace
