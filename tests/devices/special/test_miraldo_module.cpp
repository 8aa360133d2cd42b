// The Miraldo module end to end over a COM port: its one thread with the
// real serial layer (a pty) against the simulated Miraldo unit. The 5-baud
// address on the line and the pause before a new wake-up, the link, the
// identification, the initial pass and the values, the faults of the block
// exchange both ways, clearing, the wake-ups of a silent unit or one with a
// wrong sync byte, the probe and the stop. Where the 2 s of the pattern and
// the 1000 ms before a new wake-up are not a case's subject, a counting
// stand-in wakes the unit and the pause is short (ScopedQuickWakeup); one
// case runs both for real and checks them on the line.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/special/miraldo.h"
#include "resources/string_ids.h"
#include "tests/support/five_baud_module_fixture.h"
#include "tests/support/scoped_module.h"
#include "tests/support/test_ports.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kConnectBoundMs = 20000;
const DWORD kGiveUpBoundMs = 40000;
const DWORD kAfterStopMs = 2500;  // longer than any step of the thread
const DWORD kTries = 5;           // wake-ups before the module gives up
const DWORD kProbeTries = 2;
const DWORD kSyncWaitMs = 300;    // for the sync byte after a wake-up
const DWORD kRelinkPauseMs = 1000;
const BYTE kAddress = 0x98;
const BYTE kSync = 0x55;
// The tester's pauses: before each complement or next byte it sends, from
// the byte that it answers; before its block (and the key-byte complement),
// from the line's last byte.
const double kBytePauseMs = 10;
const double kBlockPauseMs = 25;

const ModuleSlots kMiraldoSlots = {InitMiraldo, StopMiraldo, ExitMiraldo};

class ScopedMiraldoModule : public ScopedModule {
public:
    ScopedMiraldoModule(HWND hwnd, DWORD dwPort) : ScopedModule(kMiraldoSlots, ModuleLine::Com(hwnd, dwPort)) {}
};

// While it lives: the counting stand-in wakes the unit and a failed link
// waits a short pause before the next wake-up. Made before the module.
class ScopedQuickWakeup {
public:
    ScopedQuickWakeup()
    {
        MiraldoSetLineOps(&kOps);
        MiraldoSetPauses(&kPauses);
    }
    ~ScopedQuickWakeup()
    {
        MiraldoSetPauses(nullptr);
        MiraldoSetLineOps(nullptr);
    }
    ScopedQuickWakeup(const ScopedQuickWakeup&) = delete;
    ScopedQuickWakeup& operator=(const ScopedQuickWakeup&) = delete;

private:
    static constexpr MiraldoLineOps kOps = {CountingWakeup::Wakeup5Baud, ComWrite};
    static constexpr MiraldoPauses kPauses = {50};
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
    // The tester's pauses as the simulator's log shows them once the unit
    // has sent its sync byte: from the unit's last byte (logged as it ends
    // on the wire) to the tester's next byte (logged as the host reads it
    // from the port, before its own time on the wire), the shortest before
    // a complement or next byte, and the shortest before a block of the
    // tester's or the key-byte complement. Blocks are followed by their
    // length bytes; for a run without faults (nothing sent again).
    struct LinePauses {
        double dShortestByteMs = 1e9;
        double dShortestBlockMs = 1e9;
        size_t cBlocks = 0;        // tester blocks and the key-byte complement
    };
    static LinePauses Pauses(const SimSession& sim)
    {
        LinePauses p;
        enum Turn { kKeys, kUnitBlock, kTesterBlock } turn = kKeys;
        size_t cbLeft = 0;         // bytes of the block under way after this one
        bool fSynced = false;
        bool fBlockStarts = false; // the tester's next byte begins its block
        double dLastDeviceMs = -1;
        for (const SimLogEntry& e : sim.Entries()) {
            if (e.kind != "device" && e.kind != "tester") continue;
            for (uint8_t b : e.bytes) {
                if (e.kind == "device") {
                    fSynced = fSynced || b == kSync;
                    dLastDeviceMs = e.dTimeMs;
                    if (turn == kKeys) fBlockStarts = true;
                    else if (turn == kUnitBlock && cbLeft == 0) cbLeft = b;
                    else if (turn == kUnitBlock && --cbLeft == 0) fBlockStarts = true;
                    continue;
                }
                if (!fSynced || dLastDeviceMs < 0) continue;
                const double dGapMs = e.dTimeMs - dLastDeviceMs;
                if (fBlockStarts) {
                    p.dShortestBlockMs = std::min(p.dShortestBlockMs, dGapMs);
                    p.cBlocks++;
                    fBlockStarts = false;
                    turn = turn == kKeys ? kUnitBlock : kTesterBlock;
                    cbLeft = turn == kTesterBlock ? b : 0;
                } else {
                    p.dShortestByteMs = std::min(p.dShortestByteMs, dGapMs);
                    if (turn == kTesterBlock && --cbLeft == 0) turn = kUnitBlock;
                }
                dLastDeviceMs = -1;
            }
        }
        return p;
    }
    ::testing::AssertionResult WaitReady(const SimSession& sim) { return FiveBaudModuleTest::WaitReady(sim, kConnectBoundMs); }
    ::testing::AssertionResult WaitStop(const SimSession& sim) { return FiveBaudModuleTest::WaitStop(sim, kGiveUpBoundMs); }
};

// Woken with its address 0x98, the unit links, sends its identification in
// two blocks (each acknowledged), then its acknowledge; the initial pass is
// 07 and the four groups, after which the base is ready with the values.
TEST_F(MiraldoModuleTest, WakesLinksAndRunsTheInitialPassThenTheBaseIsReady)
{
    SimSession sim(kSimPort, SimModel{"miraldo ident-blocks=2"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedQuickWakeup quick;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitReady(sim));
    EXPECT_EQ(CountingWakeup::lAddress, kAddress);
    EXPECT_EQ(CountingWakeup::lCount, 1);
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
    const LinePauses pauses = Pauses(sim);
    EXPECT_GE(pauses.cBlocks, 1 + expected.size()) << sim.LogText();
    EXPECT_GE(pauses.dShortestByteMs, kBytePauseMs) << "10 ms before each complement or next byte\n" << sim.LogText();
    EXPECT_GE(pauses.dShortestBlockMs, kBlockPauseMs) << "25 ms before each block\n" << sim.LogText();
}

TEST_F(MiraldoModuleTest, FaultsAreShownAndClearingSends05)
{
    SimSession sim(kSimPort, SimModel{"miraldo faults=2"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedQuickWakeup quick;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitReady(sim));
    EXPECT_EQ(Number(MROW_FAULT_COUNT), 2);
    EXPECT_EQ(Number(MROW_FAULT_FIRST), 2);
    EXPECT_EQ(Text(MROW_FAULT_FIRST + 1), L"057E/23");
    EXPECT_EQ(Number(MROW_FAULT_FIRST + 2), 0x0A);
    EXPECT_FALSE(GetParAvail(MROW_FAULT_FIRST + 4));
    EXPECT_TRUE(HasFaultsMiraldo());
    ClearFaultsMiraldo();
    ASSERT_TRUE(sim.WaitForLog("note", "miraldo faults cleared", kConnectBoundMs)) << recorder_.All() << sim.LogText();
    ASSERT_TRUE(WaitFor(sim, "fault count 0", [] { return Number(MROW_FAULT_COUNT) == 0; }, kConnectBoundMs));
    EXPECT_EQ(Text(MROW_DEVICE_STATE), FirstLineOfText(IDS_NO_FAULT));
}

// A block from the unit that is refused is received anew: the unit sends it
// again and the run goes on. A wrong complement of a tester's byte, or a
// missing echo (a stalled line: the echo later than the read, then purged),
// sends the tester's whole block again; after a missing echo of its end
// byte the unit has taken the block, answers, hears the block again and
// takes it again. (The simulated unit went on waiting for the complement
// of its answer's first byte: under load a run ended with "Wrong echo
// received!" five times.)
TEST_F(MiraldoModuleTest, RefusedBlocksAreReceivedOrSentAgainAndTheRunGoesOn)
{
    struct Case {
        const char* pszModel;
        UINT idLine;
        const char* pszAgain;    // the note that shows the block came again
        size_t cAgain;
    };
    const Case aCases[] = {
        {"miraldo fault=length2", IDS_INVALID_RESPONSE, "miraldo block again", 1},
        {"miraldo fault=length17", IDS_INVALID_RESPONSE, "miraldo block again", 1},
        {"miraldo fault=noend", IDS_INVALID_RESPONSE, "miraldo block again", 1},
        {"miraldo fault=wrongcomplement", IDS_WRONG_ECHO, "miraldo request 07", 1},
        {"miraldo fault=lostecho", IDS_WRONG_ECHO, "miraldo request 07", 1},
        {"miraldo fault=lostendecho", IDS_WRONG_ECHO, "miraldo request 07", 2},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        recorder_.Clear();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedQuickWakeup quick;
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        ASSERT_TRUE(WaitReady(sim));
        EXPECT_EQ(CountLines(c.idLine, PLC_ERROR), 1) << recorder_.All();
        EXPECT_EQ(CountNotes(sim, c.pszAgain), c.cAgain) << sim.LogText();
        EXPECT_EQ(frame_.StopRequests(), 0);
    }
}

// Holds the module's thread at its idle point (it has just found no run)
// once armed, until let go; bounded, so that nothing waits for ever. The
// thread calls Hook; the test arms it and lets it go.
class ScopedIdleGate {
public:
    ScopedIdleGate()
    {
        InterlockedExchange(&lArmed_, 0);
        hevAtIdle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        hevGo_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        MiraldoSetIdleHook(Hook);
    }
    ~ScopedIdleGate()
    {
        MiraldoSetIdleHook(nullptr);
        SetEvent(hevGo_);
        CloseHandle(hevAtIdle_);
        CloseHandle(hevGo_);
    }
    ScopedIdleGate(const ScopedIdleGate&) = delete;
    ScopedIdleGate& operator=(const ScopedIdleGate&) = delete;
    // True once the thread is held at its idle point.
    bool ArmAndWaitForTheThread(DWORD dwBoundMs)
    {
        InterlockedExchange(&lArmed_, 1);
        return WaitForSingleObject(hevAtIdle_, dwBoundMs) == WAIT_OBJECT_0;
    }
    void LetGo() { SetEvent(hevGo_); }

private:
    static const DWORD kHoldBoundMs = 10000;
    static void Hook()
    {
        if (!InterlockedExchange(&lArmed_, 0)) return;
        SetEvent(hevAtIdle_);
        WaitForSingleObject(hevGo_, kHoldBoundMs);
    }
    static inline HANDLE hevAtIdle_ = nullptr;
    static inline HANDLE hevGo_ = nullptr;
    static inline volatile LONG lArmed_ = 0;
};

// A start that comes while the thread, having just found no run, is on its
// way to idle: let go, the thread wakes the unit and the run goes on. (The
// start wrote the wake-up state itself and the thread wrote its idle state
// over it: the run stood idle with nothing sent, a case that waited for
// the base in vain under load.)
TEST_F(MiraldoModuleTest, AStartAsTheThreadGoesIdleWakesTheUnit)
{
    SimSession sim(kSimPort, SimModel{"miraldo"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedQuickWakeup quick;
    ScopedIdleGate gate;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    ASSERT_TRUE(gate.ArmAndWaitForTheThread(kConnectBoundMs));
    StartMiraldo();
    gate.LetGo();
    ASSERT_TRUE(WaitReady(sim));
    EXPECT_EQ(CountingWakeup::lCount, 1);
    EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 1);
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
        ScopedQuickWakeup quick;
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        ASSERT_TRUE(WaitReady(sim));
        const std::vector<std::string> requests = Requests(sim);
        size_t n = 0;
        for (const std::string& r : requests) {
            if (r == "29 01") break;
            n += r == "07";
        }
        EXPECT_EQ(n, c.cFaultReads) << sim.LogText();
    }
}

// Without the sync byte 0x55 there is no link: a silent unit, and a unit
// whose first byte is another (logged, "Invalid response"), get five
// wake-ups, then the box (never linked) and one stop request; the key
// bytes after a wrong sync byte are not answered. (The sync byte went
// unchecked: a unit of another kind was linked and talked to.) The
// simulated unit answers the first of the quick wake-ups only; the later
// ones end with "Timeout!".
TEST_F(MiraldoModuleTest, NoLinkWithoutTheSyncByteFiveWakeupsThenTheBox)
{
    struct Case {
        const char* pszModel;
        UINT idLine;              // the line of the first wake-up's failure
        const wchar_t* pszRx;     // what it logs as received; null: nothing
    };
    const Case aCases[] = {
        {"miraldo fault=silence", IDS_TIMEOUT, nullptr},
        {"miraldo fault=wrongsync", IDS_INVALID_RESPONSE, L"Rx: D5 "},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        recorder_.Clear();
        frame_.ClearStopRequests();
        MsgBoxScriptClearLog();
        CountingWakeup::Reset();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedQuickWakeup quick;
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        StartMiraldo();
        ASSERT_TRUE(WaitStop(sim));
        EXPECT_EQ(CountingWakeup::lCount, static_cast<LONG>(kTries));
        EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), static_cast<int>(kTries));
        EXPECT_GE(CountLines(c.idLine, PLC_ERROR), 1) << recorder_.All();
        if (c.pszRx) {
            EXPECT_TRUE(recorder_.Has(c.pszRx, PLC_RX)) << recorder_.All();
        }
        EXPECT_FALSE(recorder_.Has(L"Tx: ", PLC_TX)) << "the key bytes were answered\n" << recorder_.All();
        EXPECT_EQ(CountNotes(sim, "miraldo linked"), 0u) << sim.LogText();
        EXPECT_EQ(CountLines(IDS_NO_COMMUNICATION, PLC_ERROR), 1);
        EXPECT_EQ(boxes_.Log().size(), 1u);
        EXPECT_EQ(frame_.StopRequests(), 1);
    }
}

// A group of the wrong length ends the run with the length box.
TEST_F(MiraldoModuleTest, WrongGroupLengthEndsTheRunWithTheLengthBox)
{
    SimSession sim(kSimPort, SimModel{"miraldo fault=wronggroup"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedQuickWakeup quick;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitStop(sim));
    ASSERT_EQ(boxes_.Log().size(), 1u);
    EXPECT_EQ(boxes_.Log()[0].idText, static_cast<UINT>(IDS_INVALID_LENGTH));
    EXPECT_EQ(CountLines(IDS_NO_COMMUNICATION, PLC_ERROR), 0) << "the link was made";
}

// A percentage of a = 0 leaves its value unavailable.
TEST_F(MiraldoModuleTest, PercentageOfZeroIsNotStored)
{
    SimSession sim(kSimPort, SimModel{"miraldo fault=zerodiv"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedQuickWakeup quick;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitReady(sim));
    EXPECT_FALSE(GetParAvail(MROW_FAN));
    EXPECT_TRUE(GetParAvail(MROW_GLOW_PLUG));
    EXPECT_EQ(Number(MROW_GLOW_PLUG), 25);
}

// The probe ends at the link: no block is exchanged. A silent unit, or one
// with a wrong sync byte, is not found after its two wake-ups, with no box.
TEST_F(MiraldoModuleTest, ProbeEndsAtTheLink)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
        LONG cWakeups;
    };
    const Case aCases[] = {
        {"miraldo", TRUE, 1},
        {"miraldo fault=silence", FALSE, kProbeTries},
        {"miraldo fault=wrongsync", FALSE, kProbeTries},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        CountingWakeup::Reset();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ScopedQuickWakeup quick;
        ScopedMiraldoModule module(frame_.Window(), kSimPort);
        EXPECT_EQ(ProbeMiraldo(), c.fFound);
        EXPECT_EQ(CountingWakeup::lCount, c.cWakeups);
        EXPECT_TRUE(Requests(sim).empty());
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningMiraldo());
    }
}

// The real wake-up and pause, seen in the serial layer's notes: the address
// 0x98 at 5 Bd (start bit, bit 0 first, stop bit: 200 ms cells), the
// receive purge at the end of the stop bit, 2000 ms after the start bit;
// a unit that sends no sync byte within 300 ms gets its next wake-up no
// sooner than 1000 ms after that (the purge before it, then the pattern).
TEST_F(MiraldoModuleTest, WakeupIsTheAddressAt5BaudAndAFailedLinkWakesAgainAfterItsPause)
{
    SimSession sim(kSimPort, SimModel{"miraldo fault=silence"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BreakRecorder line;
    ScopedMiraldoModule module(frame_.Window(), kSimPort);
    StartMiraldo();
    ASSERT_TRUE(WaitFor(sim, "the second wake-up's start bit", [&] { return line.Edges().size() > kFiveBaudPatternNotes; },
                        kConnectBoundMs));
    StopMiraldo();   // returns once the pattern under way has ended
    const std::vector<BreakRecorder::Edge> edges = line.Edges();
    const std::vector<DWORD> purges = line.Purges();
    ASSERT_EQ(edges.size(), 2 * kFiveBaudPatternNotes);
    ASSERT_GE(purges.size(), 3u) << "the end of the first pattern, before the second, at its end";
    for (size_t iPattern = 0; iPattern < 2; iPattern++) {
        SCOPED_TRACE(iPattern);
        ExpectFiveBaudPattern(edges, iPattern * kFiveBaudPatternNotes, kAddress);
    }
    EXPECT_GE(purges[0] - edges[0].dwMs, kFiveBaudPatternMs);
    EXPECT_GE(purges[1] - purges[0], kSyncWaitMs + kRelinkPauseMs) << "the pause before the new wake-up";
    EXPECT_LE(purges[1], edges[kFiveBaudPatternNotes].dwMs);
    EXPECT_GE(purges[2] - edges[kFiveBaudPatternNotes].dwMs, kFiveBaudPatternMs);
    EXPECT_EQ(CountLines(IDS_TIMEOUT, PLC_ERROR), 1) << recorder_.All();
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
    ASSERT_TRUE(WaitFor(sim, "two break notes", [&] { return breaks.Edges().size() >= 2; }, kConnectBoundMs));
    StopMiraldo();
    const size_t cAtStop = breaks.Edges().size();
    EXPECT_EQ(cAtStop % kFiveBaudPatternNotes, 0u) << "the pattern under way was cut off by the stop";
    PumpMessagesUntil([] { return false; }, kAfterStopMs);
    EXPECT_EQ(breaks.Edges().size(), cAtStop);
    EXPECT_FALSE(IsRunningMiraldo());
}

// Line operations that fail when told: a pty never refuses a wake-up or a
// write. The wake-up that does not fail is the counting stand-in. The
// thread reads the flags; the test sets them.
struct FailingLine {
    static volatile LONG lFailWakeup;
    static volatile LONG lFailWrite;
    static BOOL Wakeup(ComPort* pPort, BYTE bAddress)
    {
        return lFailWakeup ? FALSE : CountingWakeup::Wakeup5Baud(pPort, bAddress);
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
            ASSERT_TRUE(FiveBaudModuleTest::WaitReady(sim, kConnectBoundMs));
            InterlockedExchange(&FailingLine::lFailWrite, 1);
        }
        ASSERT_TRUE(FiveBaudModuleTest::WaitStop(sim, kConnectBoundMs));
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
