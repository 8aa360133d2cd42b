// The Miraldo module end to end over a COM port: its one thread with the
// real serial layer (a pty) against the simulated Miraldo unit. The 5-baud
// address on the line, the link, the identification, the initial pass and
// the values, the faults of the block exchange both ways, clearing, the
// wake-ups of a silent unit, the probe and the stop.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/special/miraldo.h"
#include "resources/string_ids.h"
#include "tests/support/five_baud_module_fixture.h"
#include "tests/support/test_ports.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kConnectBoundMs = 20000;
const DWORD kGiveUpBoundMs = 40000;
const DWORD kAfterStopMs = 2500;  // longer than any step of the thread

const FiveBaudModuleSlots kMiraldoSlots = {InitMiraldo, StopMiraldo, ExitMiraldo};

class ScopedMiraldoModule : public ScopedFiveBaudModule {
public:
    ScopedMiraldoModule(HWND hwnd, DWORD dwPort) : ScopedFiveBaudModule(kMiraldoSlots, hwnd, dwPort) {}
};

class MiraldoModuleTest : public FiveBaudModuleTest {
protected:
    static LONG Number(DWORD dwRow)
    {
        LONG l = 0;
        GetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
        return l;
    }
    static std::vector<std::string> Requests(const SimSession& sim)
    {
        std::vector<std::string> requests;
        for (const std::string& note : sim.Notes())
            if (note.rfind("miraldo request ", 0) == 0) requests.push_back(note.substr(16));
        return requests;
    }
    bool WaitReady() { return FiveBaudModuleTest::WaitReady(kConnectBoundMs); }
    bool WaitStop() { return FiveBaudModuleTest::WaitStop(kGiveUpBoundMs); }
};

// Woken by 0x98 at 5 Bd, the unit links, sends its identification in two
// blocks (each acknowledged), then its acknowledge; the initial pass is 07
// and the four groups, after which the base is ready with the values.
TEST_F(MiraldoModuleTest, WakesLinksAndRunsTheInitialPassThenTheBaseIsReady)
{
    SimSession sim(kSimPort, SimModel{"miraldo ident-blocks=2"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BreakRecorder breaks;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitReady()) << recorder_.All() << sim.LogText();
    EXPECT_EQ(DecodeFiveBaudByte(breaks.Edges()), 0x98);
    const std::vector<std::string> requests = Requests(sim);
    const std::vector<std::string> expected = {"09", "09", "07", "29 01", "29 02", "29 03", "29 04"};
    ASSERT_GE(requests.size(), expected.size()) << sim.LogText();
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 7), expected);
    EXPECT_EQ(Text(MROW_IDENT), L"MIRALDO W5 0815 4711 ");
    double dVolts = 0;
    GetParValue(MROW_SUPPLY_VOLTAGE, PVK_DOUBLE, sizeof(dVolts), &dVolts);
    EXPECT_NEAR(dVolts, 12.5, 1e-9);
    EXPECT_EQ(Number(MROW_TEMPERATURE), 25);
    EXPECT_EQ(Text(MROW_OPERATING_STATE), FirstLineOfText(10523));
    EXPECT_EQ(Number(MROW_VEHICLE_FAN), 1);
    EXPECT_EQ(Number(MROW_FAN), 50);
    EXPECT_EQ(Number(MROW_FAN_ON), 1);
    EXPECT_EQ(Number(MROW_FUEL_PUMP_ON), 0);
    EXPECT_EQ(Number(MROW_FAULT_COUNT), 0);
    EXPECT_EQ(Text(MROW_DEVICE_STATE), FirstLineOfText(IDS_NO_FAULT));
    EXPECT_FALSE(GetParAvail(MROW_FAULT_FIRST));
    EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 1);
    EXPECT_EQ(frame_.StopRequests(), 0);
    EXPECT_EQ(CountNotes(sim, "miraldo wrong complement"), 0u) << "every byte answered by its complement";
}

TEST_F(MiraldoModuleTest, FaultsAreShownAndClearingSends05)
{
    SimSession sim(kSimPort, SimModel{"miraldo faults=2"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitReady()) << recorder_.All();
    EXPECT_EQ(Number(MROW_FAULT_COUNT), 2);
    EXPECT_EQ(Number(MROW_FAULT_FIRST), 2);
    EXPECT_EQ(Text(MROW_FAULT_FIRST + 1), L"057E/23");
    EXPECT_EQ(Number(MROW_FAULT_FIRST + 2), 0x0A);
    EXPECT_FALSE(GetParAvail(MROW_FAULT_FIRST + 4));
    EXPECT_TRUE(HasFaultsMiraldo());
    ClearFaultsMiraldo();
    ASSERT_TRUE(sim.WaitForLog("note", "miraldo faults cleared", kConnectBoundMs)) << sim.LogText();
    ASSERT_TRUE(PumpMessagesUntil([] { return Number(MROW_FAULT_COUNT) == 0; }, kConnectBoundMs));
    EXPECT_EQ(Text(MROW_DEVICE_STATE), FirstLineOfText(IDS_NO_FAULT));
}

// A block from the unit that is refused is received anew: the unit sends it
// again and the run goes on. A wrong complement of a tester's byte sends
// the tester's whole block again.
TEST_F(MiraldoModuleTest, RefusedBlocksAreReceivedOrSentAgainAndTheRunGoesOn)
{
    struct Case {
        const char* pszModel;
        UINT idLine;
        const char* pszAgain;    // the note that shows the block came again
    };
    const Case aCases[] = {
        {"miraldo fault=length2", IDS_INVALID_RESPONSE, "miraldo block again"},
        {"miraldo fault=length17", IDS_INVALID_RESPONSE, "miraldo block again"},
        {"miraldo fault=noend", IDS_INVALID_RESPONSE, "miraldo block again"},
        {"miraldo fault=wrongcomplement", IDS_WRONG_ECHO, "miraldo request 07"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        recorder_.Clear();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        ASSERT_TRUE(WaitReady()) << recorder_.All() << sim.LogText();
        EXPECT_EQ(CountLines(c.idLine, PLC_ERROR), 1) << recorder_.All();
        EXPECT_EQ(CountNotes(sim, c.pszAgain), 1u) << sim.LogText();
        EXPECT_EQ(frame_.StopRequests(), 0);
    }
}

// 0A with its data byte apart from its counter: the block before is sent
// again; equal: taken as an acknowledge.
TEST_F(MiraldoModuleTest, RefusalBlockSendsThePreviousBlockAgainOnlyWhenItsByteDiffers)
{
    struct Case {
        const char* pszModel;
        size_t cFaultReads;     // 07 blocks in the initial pass
    };
    const Case aCases[] = {{"miraldo fault=refusedapart", 2}, {"miraldo fault=refusedsame", 1}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        ASSERT_TRUE(WaitReady()) << recorder_.All() << sim.LogText();
        const std::vector<std::string> requests = Requests(sim);
        size_t n = 0;
        for (const std::string& r : requests) {
            if (r == "29 01") break;
            n += r == "07";
        }
        EXPECT_EQ(n, c.cFaultReads) << sim.LogText();
    }
}

// A silent unit: five wake-ups 1000 ms apart, then the box (never linked)
// and one stop request. A group of the wrong length ends the run with the
// length box; a percentage of a = 0 leaves its value unavailable.
TEST_F(MiraldoModuleTest, SilentUnitAndWrongGroupEndTheRun)
{
    {
        SimSession sim(kSimPort, SimModel{"miraldo fault=silence"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        ASSERT_TRUE(WaitStop()) << recorder_.All();
        EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 5);
        EXPECT_EQ(CountLines(IDS_NO_COMMUNICATION, PLC_ERROR), 1);
        EXPECT_EQ(boxes_.Log().size(), 1u);
        EXPECT_EQ(frame_.StopRequests(), 1);
    }
    frame_.ClearStopRequests();
    MsgBoxScriptClearLog();
    recorder_.Clear();
    {
        SimSession sim(kSimPort, SimModel{"miraldo fault=wronggroup"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        ASSERT_TRUE(WaitStop()) << recorder_.All();
        ASSERT_EQ(boxes_.Log().size(), 1u);
        EXPECT_EQ(boxes_.Log()[0].idText, static_cast<UINT>(IDS_INVALID_LENGTH));
        EXPECT_EQ(CountLines(IDS_NO_COMMUNICATION, PLC_ERROR), 0) << "the link was made";
    }
}

TEST_F(MiraldoModuleTest, PercentageOfZeroIsNotStored)
{
    SimSession sim(kSimPort, SimModel{"miraldo fault=zerodiv"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitReady()) << recorder_.All();
    EXPECT_FALSE(GetParAvail(MROW_FAN));
    EXPECT_TRUE(GetParAvail(MROW_GLOW_PLUG));
    EXPECT_EQ(Number(MROW_GLOW_PLUG), 25);
}

// The probe ends at the link: no block is exchanged. A silent unit is not
// found, with no box.
TEST_F(MiraldoModuleTest, ProbeEndsAtTheLink)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
    };
    const Case aCases[] = {{"miraldo", TRUE}, {"miraldo fault=silence", FALSE}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        EXPECT_EQ(ProbeMiraldo(), c.fFound);
        EXPECT_TRUE(Requests(sim).empty());
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningMiraldo());
    }
}

// A stop during the 5-baud wake-up returns only once the thread has left
// it: the pattern under way ends whole before the stop returns, and no
// break note comes after it (the port was closed under the running pattern,
// 200 ms after the run was cleared).
TEST_F(MiraldoModuleTest, StopWaitsForTheThreadToLeaveTheLine)
{
    SimSession sim(kSimPort, SimModel{"miraldo fault=silence"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BreakRecorder breaks;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(PumpMessagesUntil([&] { return breaks.Edges().size() >= 2; }, kConnectBoundMs));
    StopMiraldo();
    const size_t cAtStop = breaks.Edges().size();
    EXPECT_EQ(cAtStop % kFiveBaudPatternNotes, 0u) << "the pattern under way was cut off by the stop";
    PumpMessagesUntil([] { return false; }, kAfterStopMs);
    EXPECT_EQ(breaks.Edges().size(), cAtStop);
    EXPECT_FALSE(IsRunningMiraldo());
}

// Line operations that fail when told: a pty never refuses a wake-up or a
// write. The thread reads the flags; the test sets them.
struct FailingLine {
    static volatile LONG lFailWakeup;
    static volatile LONG lFailWrite;
    static BOOL Wakeup(ComPort* pPort, BYTE bAddress)
    {
        return lFailWakeup ? FALSE : KLineWakeup5Baud(pPort, bAddress);
    }
    static BOOL Write(ComPort* pPort, const BYTE* pbData, DWORD* pdwLength)
    {
        if (!lFailWrite) return ComWrite(pPort, pbData, pdwLength);
        *pdwLength = 0;
        return FALSE;
    }
};
volatile LONG FailingLine::lFailWakeup = 0;
volatile LONG FailingLine::lFailWrite = 0;

// Puts the failing line in while it lives, with nothing failing yet.
class ScopedFailingLine {
public:
    ScopedFailingLine()
    {
        FailingLine::lFailWakeup = 0;
        FailingLine::lFailWrite = 0;
        MiraldoSetLineOps(&kOps);
    }
    ~ScopedFailingLine() { MiraldoSetLineOps(nullptr); }
    ScopedFailingLine(const ScopedFailingLine&) = delete;
    ScopedFailingLine& operator=(const ScopedFailingLine&) = delete;

private:
    static constexpr MiraldoLineOps kOps = {FailingLine::Wakeup, FailingLine::Write};
};

// A wake-up or a write that fails ends the run through its last state: the
// frame is asked to stop, with the box when the link was never made, as for
// every failed link. (Idling with the run set left a diagnosis that
// "ran" and did nothing.) No new wake-up follows a failed one.
TEST_F(MiraldoModuleTest, FailedWakeupOrWriteEndsTheRun)
{
    enum FailAt { kAtWakeup, kAtKeyComplement, kWhileLinked };
    struct Case {
        const char* pszName;
        FailAt at;
        UINT idLine;
        size_t cBoxes;     // 21021 only when never linked
    };
    const Case aCases[] = {
        {"wake-up", kAtWakeup, IDS_WAKEUP_FAULT, 1},
        {"key-byte complement", kAtKeyComplement, IDS_TX_FAILURE, 1},
        {"a block byte while linked", kWhileLinked, IDS_TX_FAILURE, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        recorder_.Clear();
        frame_.ClearStopRequests();
        MsgBoxScriptClearLog();
        SimSession sim(kSimPort, SimModel{"miraldo"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedFailingLine line;
        FailingLine::lFailWakeup = c.at == kAtWakeup;
        FailingLine::lFailWrite = c.at == kAtKeyComplement;
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        if (c.at == kWhileLinked) {
            ASSERT_TRUE(FiveBaudModuleTest::WaitReady(kConnectBoundMs)) << recorder_.All();
            InterlockedExchange(&FailingLine::lFailWrite, 1);
        }
        ASSERT_TRUE(FiveBaudModuleTest::WaitStop(kConnectBoundMs)) << recorder_.All();
        EXPECT_EQ(frame_.StopRequests(), 1);
        EXPECT_EQ(CountLines(c.idLine, PLC_ERROR), 1) << recorder_.All();
        EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 1) << recorder_.All();
        ASSERT_EQ(boxes_.Log().size(), c.cBoxes);
        if (c.cBoxes) {
            EXPECT_EQ(boxes_.Log()[0].idText, static_cast<UINT>(IDS_NO_COMMUNICATION));
        }
    }
}

TEST_F(MiraldoModuleTest, FreeTelegramsThatDoNotFitAreRefused)
{
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    FreeTelegram t = {};
    t.cbData = 0;
    EXPECT_FALSE(SendFreeTelegramMiraldo(&t));
    t.cbData = static_cast<WORD>(kMiraldoMaxPayload + 1);
    EXPECT_FALSE(SendFreeTelegramMiraldo(&t));
    t.cbData = static_cast<WORD>(kMiraldoMaxPayload);
    EXPECT_TRUE(SendFreeTelegramMiraldo(&t));
    EXPECT_FALSE(SendFreeTelegramMiraldo(nullptr));
}

}  // namespace
