// DeviceNBus end to end over a COM port: the module's own start, schedule
// thread, transport and answer handlers against the simulator's N-Bus
// heater. What the module sent is read back from the simulator's log.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_schedule.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_line_times.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/nbus_schedule_passes.h"
#include "tests/support/nbus_stop_witness.h"
#include "tests/support/nbus_stuck_thread.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(0);
const DWORD kInitBoundMs = 60000;        // bounds against a hung run, not timing checks
const DWORD kLinkErrorBoundMs = 90000;
const DWORD kLongCycleMs = 30000;        // no SLOW entry runs within a test
const UINT kIdsNoCommunication = 21021;
const UINT kIdsWakeup = 21019;

typedef std::vector<BYTE> Payload;

// What the INIT walk sends to a unit of version bVersion: the eligible
// entries in table order, as their builders make them now (the first entry
// goes out while the version is still 0).
std::vector<Payload> ExpectedInitPass(BYTE bVersion)
{
    std::vector<Payload> expected;
    for (DWORD i = 0; i < kNBusInitEntries; i++) {
        const NBusMsgTableEntry& e = aNBusMsgInit[i];
        if (!NBusEntryEligible(MWK_INIT, &e, i == 0 ? 0 : bVersion)) continue;
        BYTE ab[kNBusBufferBytes] = {};
        memcpy(ab, e.abMsg, e.cbMsg);
        const DWORD cb = e.OnTxFunc ? e.OnTxFunc(ab, e.cbMsg) : e.cbMsg;
        if (cb) expected.push_back(Payload(ab, ab + cb));
    }
    return expected;
}

class NBusModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_.reset(new ScopedNBusModule({frame_.Window(), FALSE, kSimPort, 0, kLongCycleMs}));
    }
    void TearDown() override
    {
        module_.reset();
    }
    static bool InitDone() { return fParBaseReady() != FALSE; }
    size_t CountLines(UINT idText) const { return protocol_.Count(FirstLineOfText(idText)); }
    // The module's line runs with copy in place of its record until the
    // case has ended (after TearDown's stop).
    void UseLineConstants(const NBusLineConstants& copy)
    {
        lineConstants_.reset(new ScopedLineConstants(&NBus.link, copy));
    }
    // The short times of NBusShortTimes, with dwAnswerTimeoutMs.
    void UseShortTimes(DWORD dwAnswerTimeoutMs)
    {
        UseLineConstants(NBusShortTimes(NBusLineConstantsHeater, dwAnswerTimeoutMs));
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusProtocolLines protocol_;
    std::unique_ptr<ScopedNBusModule> module_;
    std::unique_ptr<ScopedLineConstants> lineConstants_;
};

// What the simulated heater of a version is sent in the initial pass, written
// by hand from the INIT table's version windows and the builders' rules
// (the heater's capability bytes allow 57 01; 51 0B, 50 04 and 51 0D find
// their rows available; 60 98 to 60 A0 find their page flags set from 3.1).
// From 4.0, 51 30 asks for every identifier the 51 31 answer listed (the
// heater of 4.1 lists 0x01 to 0x19; their answer fits one telegram).
struct InitPassByHand {
    BYTE bVersion;
    std::vector<Payload> sent;
};

const InitPassByHand kInitPassesByHand[] = {
    {0x25, {{0x51, 0x0A}, {0x51, 0x0B}, {0x32, 0x03, 0x07}, {0x51, 0x01}, {0x51, 0x02}, {0x51, 0x03},
            {0x51, 0x04}, {0x51, 0x05}, {0x51, 0x06}, {0x51, 0x07}, {0x51, 0x09}}},
    {0x31, {{0x51, 0x0A}, {0x51, 0x0B}, {0x51, 0x0C}, {0x32, 0x03, 0x07}, {0x38}, {0x50, 0x04}, {0x51, 0x01},
            {0x51, 0x02}, {0x51, 0x03}, {0x51, 0x04}, {0x51, 0x05}, {0x51, 0x06}, {0x51, 0x07}, {0x51, 0x09},
            {0x51, 0x0D}, {0x53, 0x02}, {0x57, 0x01}, {0x60, 0x98}, {0x60, 0x99}, {0x60, 0xA0}, {0x60, 0xA1}}},
    {0x41, {{0x51, 0x0A}, {0x51, 0x31},
            {0x51, 0x30, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
             0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19},
            {0x50, 0x31}, {0x51, 0x0C}, {0x38}, {0x51, 0x06}, {0x53, 0x02}, {0x57, 0x01}}},
};

// The initial pass sends exactly the entries open to the unit's version, in
// table order; at 3.3 these are entries 0 and 4 to 23. For three versions
// the tables' answer is checked against the list written by hand.
TEST_F(NBusModuleTest, InitialPassSendsTheEligibleEntriesInTableOrder)
{
    const BYTE abVersions[] = {0x25, 0x31, 0x33, 0x41};
    for (BYTE bVersion : abVersions) {
        SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << static_cast<int>(bVersion));
        char szModel[64];
        snprintf(szModel, sizeof(szModel), "nbus version=0x%02X", bVersion);
        SimSession sim(kSimPort, SimModel{szModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StartNBus();
        ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs)) << HexTelegrams(NBusTesterPayloads(sim));
        EXPECT_EQ(bVersion, bNBusVersion);
        const std::vector<Payload> expected = ExpectedInitPass(bVersion);
        StopNBus();
        sim.Stop();
        std::vector<Payload> sent = NBusTesterPayloads(sim);
        ASSERT_GE(sent.size(), expected.size()) << HexTelegrams(sent);
        sent.resize(expected.size());
        EXPECT_EQ(HexTelegrams(expected), HexTelegrams(sent));
        for (const InitPassByHand& byHand : kInitPassesByHand) {
            if (byHand.bVersion == bVersion) {
                EXPECT_EQ(HexTelegrams(byHand.sent), HexTelegrams(expected)) << "the tables against the list by hand";
            }
        }
        if (bVersion == 0x33) {
            std::vector<DWORD> eligible;
            for (DWORD i = 0; i < kNBusInitEntries; i++)
                if (NBusEntryEligible(MWK_INIT, &aNBusMsgInit[i], i == 0 ? 0 : bVersion)) eligible.push_back(i);
            const std::vector<DWORD> zeroAndFourTo23 = {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                        15, 16, 17, 18, 19, 20, 21, 22, 23};
            EXPECT_EQ(zeroAndFourTo23, eligible);
        }
        EXPECT_EQ(0, frame_.StopRequests());
    }
}

// At 3.1 the FAST part of each cycle ends at the first entry outside the
// unit's window, and the next cycle goes on behind it.
TEST_F(NBusModuleTest, FastWalkEndsEachCycleAtTheFirstEntryOutsideTheWindow)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x31"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
    const size_t cInit = ExpectedInitPass(0x31).size();
    const std::vector<Payload> fast = {{0x50, 0x02}, {0x50, 0x03},                             // ends at 50 04
                                       {0x50, 0x05}, {0x50, 0x07}, {0x50, 0x0F},               // ends at 50 13
                                                                                               // ends at 50 14
                                       {0x50, 0x16}, {0x50, 0x17}, {0x50, 0x18}, {0x50, 0x19},
                                       {0x60, 0x98}, {0x60, 0x99}, {0x60, 0xA0}, {0x60, 0xA1},
                                       {0x50, 0x02}, {0x50, 0x03}};
    fFastCycleDone = FALSE;
    ASSERT_TRUE(PumpMessagesUntil([&] { return NBusTesterPayloads(sim).size() >= cInit + fast.size(); },
                          kInitBoundMs));
    StopNBus();
    sim.Stop();
    std::vector<Payload> sent = NBusTesterPayloads(sim);
    std::vector<Payload> cycle(sent.begin() + cInit, sent.begin() + cInit + fast.size());
    EXPECT_EQ(HexTelegrams(fast), HexTelegrams(cycle));
    EXPECT_TRUE(fFastCycleDone);
}

// One SLOW entry per cycle time; a request whose entries all lie outside the
// unit's window stays pending; an entry whose builder declines counts as
// done without traffic.
TEST_F(NBusModuleTest, SlowEntriesOncePerCycleAndRequestsByWindowAndBuilder)
{
    const DWORD kCycleMs = 400;
    const double kClockSlackMs = 20;      // host and tester clocks differ in their ticks
    dwCycleTime = kCycleMs;
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
    const DWORD kHistoryBit2 = 0x80;      // 50 20, from version 4.0
    const DWORD kFaultInfoBit1 = 0x8000;  // 56 02 00 at 3.x: nothing to ask for yet
    NBusSetRequest(2, kHistoryBit2);
    NBusSetRequest(1, kFaultInfoBit1);

    std::vector<Payload> slow;
    for (const NBusMsgTableEntry& e : aNBusMsgSlow) {
        if (!NBusEntryEligible(MWK_SLOW, &e, 0x33)) continue;
        BYTE ab[kNBusBufferBytes] = {};
        memcpy(ab, e.abMsg, e.cbMsg);
        if (!e.OnTxFunc || e.OnTxFunc(ab, e.cbMsg)) slow.push_back(Payload(ab, ab + e.cbMsg));
    }
    ASSERT_GE(slow.size(), 2u);
    auto isSlow = [&](const Payload& p) { return CountPayload(slow, p) > 0; };
    auto slowHeard = [&] {
        size_t n = 0;
        for (const Payload& p : NBusTesterPayloads(sim)) n += isSlow(p);
        return n;
    };
    ASSERT_TRUE(PumpMessagesUntil([&] { return slowHeard() >= slow.size(); }, kInitBoundMs));
    const DWORD dwReq1 = NBus.run.dwReqFlags1;
    const DWORD dwReq2 = NBus.run.dwReqFlags2;
    StopNBus();
    sim.Stop();

    const NBusHeard heard = NBusTesterTelegrams(sim);
    const size_t cInit = ExpectedInitPass(0x33).size();
    std::vector<Payload> slowSent;
    std::vector<double> slowTimes;
    for (size_t i = cInit; i < heard.payloads.size(); i++) {
        if (!isSlow(heard.payloads[i])) continue;
        slowSent.push_back(heard.payloads[i]);
        slowTimes.push_back(heard.timesMs[i]);
    }
    slowSent.resize(slow.size());
    EXPECT_EQ(HexTelegrams(slow), HexTelegrams(slowSent));
    for (size_t i = 1; i < slow.size(); i++)
        EXPECT_GE(slowTimes[i] - slowTimes[i - 1], kCycleMs - kClockSlackMs) << "SLOW entry " << i;

    EXPECT_EQ(kHistoryBit2, dwReq2 & kHistoryBit2);
    EXPECT_EQ(0u, CountPayload(heard.payloads, {0x50, 0x20}));
    EXPECT_EQ(0u, dwReq1 & kFaultInfoBit1);
    EXPECT_EQ(0u, CountPayload(heard.payloads, {0x56, 0x02, 0x00}));
}

// While the run is on, the schedule reads it from the link's flag: its
// passes never wait on the run event. A pass with nothing to send waits for
// the next thing to do instead of running again at once. At 4.1 no FAST
// entry fits: the schedule waits out the slow period between its SLOW
// entries, and the SLOW entries outside the window cost no cycles of their
// own: a cycle is its first state, the SLOW entry's pass and the pass that
// waits, the FAST and EVENT parts passed over. At 4.0 one FAST entry fits (60 00 00): the cycles that would send
// nothing between its turns (sixteen in seventeen) are passed over. At 3.3
// most of them fit. Each telegram goes out after the bus's 41 ms of quiet.
TEST_F(NBusModuleTest, SchedulePassesReadTheRunFlagAndEachSendsOrWaits)
{
    const DWORD kCycleMs = 300;
    const size_t kTelegrams = 6;   // counted after the initial pass
    const double kIdleMs = 41;
    const DWORD kPassesPerTelegramAt41 = 3;
    for (const char* pszVersion : {"0x41", "0x40", "0x33"}) {
        SCOPED_TRACE(pszVersion);
        const bool fAt41 = strcmp(pszVersion, "0x41") == 0;
        dwCycleTime = kCycleMs;
        SimSession sim(kSimPort, SimModel{std::string("nbus version=") + pszVersion});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StartNBus();
        ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
        const NBusPollCounts counts = CountNBusPolling(sim, &NBus.link, kTelegrams, kInitBoundMs);
        StopNBus();
        sim.Stop();
        ExpectLeanPolling(counts, sim, kIdleMs, kTelegrams, fAt41 ? kPassesPerTelegramAt41 : kNBusPassesPerTelegram);
    }
}

// Sets a heating command from the schedule thread itself, at the end of its
// connect step (the first step that leaves the state at SS_INIT), as the
// on-command's builder would; the test never writes what the module's
// threads use. One at a time.
class CommandAtConnect {
public:
    explicit CommandAtConnect(BYTE bCommand)
    {
        bCommand_ = bCommand;
        fDone_ = false;
        NBusSetStepEndHook(Hook);
    }
    ~CommandAtConnect() { NBusSetStepEndHook(nullptr); }
    static bool Done() { return fDone_; }

private:
    static void Hook(const NBusLink*, NBusThreadKind kind)
    {
        if (kind != NTK_SCHEDULE || fDone_ || NBus.run.iSchedState != SS_INIT) return;
        NBus.run.bLastModeCmd = bCommand_;
        fDone_ = true;
    }
    static BYTE bCommand_;
    static std::atomic<bool> fDone_;
};
BYTE CommandAtConnect::bCommand_ = 0;
std::atomic<bool> CommandAtConnect::fDone_{false};

// The keep-alive period of the cases whose subject it is not (NBusSetKeepAlivePeriod)
// while it lives; the real one after.
class ScopedKeepAlivePeriod {
public:
    explicit ScopedKeepAlivePeriod(DWORD dwPeriodMs) { NBusSetKeepAlivePeriod(dwPeriodMs); }
    ~ScopedKeepAlivePeriod() { NBusSetKeepAlivePeriod(0); }
    ScopedKeepAlivePeriod(const ScopedKeepAlivePeriod&) = delete;
    ScopedKeepAlivePeriod& operator=(const ScopedKeepAlivePeriod&) = delete;
};

const Payload kKeepAlive20 = {0x44, 0x20, 0x00};   // the keep-alive of the heating command 20
// A keep-alive is asked for at a cycle's start and goes out in its EVENT
// turn; the timer starts a little before 51 0A is heard.
const double kKeepAliveCycleSlackMs = 2000;
const double kKeepAliveConnectSlackMs = 500;

// Runs a heater that heats with the heating command 20 active from the
// connect, until cKeepAlives keep-alives are heard; the stamps of them,
// from the first 51 0A heard.
::testing::AssertionResult KeepAlivesAfterTheConnect(size_t cKeepAlives, std::vector<double>* pTimes)
{
    const DWORD kKeepAliveBoundMs = 60000;
    // The heater heats, so its keep-alive answers keep the command.
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 start=heating"});
    if (!sim.Ready()) return ::testing::AssertionFailure() << sim.Error();
    CommandAtConnect command(0x20);   // as after the on-command 20 3B
    StartNBus();
    const bool fHeard = PumpMessagesUntil(
        [&] { return CountPayload(NBusTesterPayloads(sim), kKeepAlive20) >= cKeepAlives; }, kKeepAliveBoundMs);
    StopNBus();
    sim.Stop();
    if (!fHeard)
        return ::testing::AssertionFailure() << "waited " << kKeepAliveBoundMs << " ms for " << cKeepAlives
                                             << " keep-alives\n" << sim.LogText();
    const NBusHeard heard = NBusTesterTelegrams(sim);
    if (heard.payloads.empty() || heard.payloads[0] != Payload({0x51, 0x0A}))
        return ::testing::AssertionFailure() << "51 0A not first\n" << sim.LogText();
    pTimes->clear();
    for (size_t i = 0; i < heard.payloads.size(); i++)
        if (heard.payloads[i] == kKeepAlive20) pTimes->push_back(heard.timesMs[i] - heard.timesMs[0]);
    return ::testing::AssertionSuccess();
}

// While a heating command is active the keep-alive repeats its command byte
// every period, the first one a period after the connect (not at the first
// cycle after it): the command becomes active at the connect, set on the
// schedule thread. A short period here, each keep-alive against its place
// in the period's sequence; the real period has a case of its own.
TEST_F(NBusModuleTest, KeepAliveRepeatsTheActiveHeatingCommand)
{
    // Longer than a cycle and its slack, so that a keep-alive every cycle
    // lands outside the windows.
    const DWORD kPeriodMs = 3000;
    const size_t kKeepAlives = 2;
    ScopedKeepAlivePeriod period(kPeriodMs);
    std::vector<double> times;
    ASSERT_TRUE(KeepAlivesAfterTheConnect(kKeepAlives, &times));
    ASSERT_GE(times.size(), kKeepAlives);
    for (size_t k = 0; k < kKeepAlives; k++) {
        const double dDueMs = static_cast<double>((k + 1) * kPeriodMs);
        EXPECT_GE(times[k], dDueMs - kKeepAliveConnectSlackMs) << "keep-alive " << k << " before its period";
        EXPECT_LE(times[k], dDueMs + kKeepAliveCycleSlackMs) << "keep-alive " << k;
    }
}

// The real keep-alive period: the first keep-alive 10 s after the connect,
// measured on the simulator's stamps within a cycle's slack.
TEST_F(NBusModuleTest, KeepAlivePeriodIsTenSeconds)
{
    const double kRealPeriodMs = 10000;
    std::vector<double> times;
    ASSERT_TRUE(KeepAlivesAfterTheConnect(1, &times));
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times[0], kRealPeriodMs - kKeepAliveConnectSlackMs) << "not at the first cycle after the connect";
    EXPECT_LE(times[0], kRealPeriodMs + kKeepAliveCycleSlackMs);
}

// A heating command active when a run ends does not outlive it: a start
// clears it (and every request of the earlier run), so no keep-alive of it
// reaches the unit connected now.
TEST_F(NBusModuleTest, StartClearsAHeatingCommandOfAnEarlierRun)
{
    {
        SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        CommandAtConnect command(0x20);
        StartNBus();
        ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
        ASSERT_TRUE(CommandAtConnect::Done());
        const DWORD kHistoryBit2 = 0x80;   // 50 20, from version 4.0: stays pending at 3.3
        NBusSetRequest(2, kHistoryBit2);
        StopNBus();
        ASSERT_EQ(0x20, NBus.run.bLastModeCmd) << "the stop leaves the earlier run's state";
        ASSERT_EQ(kHistoryBit2, NBus.run.dwReqFlags2);
    }
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    EXPECT_EQ(0, NBus.run.bLastModeCmd);
    EXPECT_EQ(0u, NBus.run.dwReqFlags2);
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
    EXPECT_EQ(0, NBus.run.bLastModeCmd) << "nothing of the module set it again";
}

// An answer of the wrong length is a link error: four reconnects, each with
// a new wake-up at least 500 ms after the failure, then 21021 and a stop.
TEST_F(NBusModuleTest, FourReconnectsThenMessageAndStop)
{
    const double kReconnectPauseMs = 500;
    const double kClockSlackMs = 20;
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 fault=bad-length"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kLinkErrorBoundMs));
    EXPECT_EQ(static_cast<DWORD>(SS_IDLE), NBus.run.iSchedState);
    StopNBus();
    sim.Stop();
    const NBusHeard heard = NBusTesterTelegrams(sim);
    EXPECT_EQ(5u, CountPayload(heard.payloads, {0x51, 0x0A})) << HexTelegrams(heard.payloads);
    for (size_t i = 1; i < heard.timesMs.size(); i++)
        EXPECT_GE(heard.timesMs[i] - heard.timesMs[i - 1], kReconnectPauseMs - kClockSlackMs);
    // Each failed answer shows its own message; the last word is 21021.
    std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(kIdsNoCommunication, log.back().idText);
    size_t cNoCommunication = 0;
    for (const MsgBoxLogEntry& e : log) cNoCommunication += e.idText == kIdsNoCommunication;
    EXPECT_EQ(1u, cNoCommunication);
    EXPECT_EQ(1, frame_.StopRequests());
}

// The heater's own line times, as a silent unit sees them: its tries one
// real answer time-out (1300 ms) apart, and the next connect's first try
// after the last one's time-out and the real reconnect pause (500 ms). Two
// tries a connect here, so that the second connect comes soon.
TEST_F(NBusModuleTest, ASilentUnitSeesTheRealAnswerTimeOutAndReconnectPause)
{
    const DWORD kTries = 2;
    NBusLineConstants twoTries = NBusLineConstantsHeater;
    twoTries.dwTries = kTries;
    UseLineConstants(twoTries);
    const Payload version = {0x51, 0x0A};
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 fault=silence"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountPayload(NBusTesterPayloads(sim), version) > kTries; },
                                  kLinkErrorBoundMs))
        << protocol_.All() << sim.LogText();
    StopNBus();
    sim.Stop();
    EXPECT_TRUE(SilentUnitSawTheLineTimes(HeardTimes(sim, {0xF4, 0x03, 0x51, 0x0A, 0xAC}), NBusLineConstantsHeater,
                                          kTries))
        << sim.LogText();
}

// Once the unit has identified itself, the first link error ends the
// diagnosis without reconnecting (and without the "no communication" box).
// The tries that end in the link error count, not their time: short ones.
TEST_F(NBusModuleTest, IdentifiedUnitStopsAtTheFirstLinkError)
{
    UseShortTimes(kNBusAnsweredTimeoutMs);
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
    ASSERT_TRUE(NBus.run.fNoReconnect);
    sim.Stop();   // the cable is pulled
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kLinkErrorBoundMs));
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(1u, CountPayload(NBusTesterPayloads(sim), {0x51, 0x0A}));
}

// The automatic search: a heater is recognised by its answers; a unit that
// never answers is given up after two tries per connect and five connects,
// quietly. Tries and connects are counted, with the short line times.
TEST_F(NBusModuleTest, ProbeRecognisesAHeaterAndGivesUpQuietlyOnSilence)
{
    UseShortTimes(kNBusAnsweredTimeoutMs);
    {
        SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        EXPECT_TRUE(ProbeNBus());
        EXPECT_FALSE(IsRunningNBus());
    }
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 fault=silence"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    protocol_.Clear();
    EXPECT_FALSE(ProbeNBus());
    EXPECT_FALSE(IsRunningNBus());
    sim.Stop();
    // Two tries per connect; the probe's own bound may cut the last one.
    const size_t cConnects = CountLines(kIdsWakeup);
    const size_t cTries = CountPayload(NBusTesterPayloads(sim), {0x51, 0x0A});
    EXPECT_GE(cConnects, 4u);
    EXPECT_LE(cTries, 2 * cConnects);
    EXPECT_GE(cTries, 2 * cConnects - 1);
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(0, frame_.StopRequests());
}

struct StopCase {
    const char* pszName;
    const char* pszModel;
    NBusThreadKind triggerKind;           // the thread whose step end is the moment to stop
    bool (*pfnTrigger)(const NBusLink* pLink);
    std::vector<NBusThreadKind> inStep;   // threads certainly inside a step when the stop begins
};

// The transmit thread has written a request; over a silent line its sender
// then waits for an answer that never comes.
bool WroteARequest(const NBusLink*)
{
    return true;
}

// The receive thread has assembled an answer and not yet handed it over.
bool AssembledAnAnswer(const NBusLink* pLink)
{
    DWORD cbAnswer = 0;
    return pLink->RxState() == NRS_COMPLETE && pLink->Answer(&cbAnswer)[0] == pLink->AnswerAddress();
}

// A stop frees the parameter base and the port only once every module thread
// has left its step. The witness holds each thread that is inside a step when
// the stop begins at that step's end until the test's thread handles sent
// messages, which the stop does while it waits for the threads; a stop that
// went on without waiting would find a thread still held when it frees.
TEST_F(NBusModuleTest, StopWaitsForTheThreadsBeforeFreeing)
{
    const StopCase aCases[] = {
        {"SilentExchange", "nbus version=0x33 fault=silence", NTK_TRANSMIT, WroteARequest,
         {NTK_SCHEDULE, NTK_TRANSMIT}},
        // 51 0A is answered after its first try has given up.
        {"LateAnswer", "nbus version=0x33 late-cmd=0x51 late-ms=1500", NTK_RECEIVE, AssembledAnAnswer,
         {NTK_SCHEDULE, NTK_RECEIVE}},
    };
    for (const StopCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        NBusStopWitness witness(c.triggerKind, c.pfnTrigger);
        StartNBus();
        ASSERT_TRUE(witness.WaitForStopMoment(kInitBoundMs)) << HexTelegrams(NBusTesterPayloads(sim));
        StopNBus();
        ASSERT_TRUE(PumpMessagesUntil([&] { return witness.Settled(); }, kInitBoundMs));
        EXPECT_FALSE(IsRunningNBus());
        for (NBusThreadKind kind : c.inStep) EXPECT_TRUE(witness.WasHeld(kind)) << "thread " << kind;
        const NBusStopWitness::FreeingSeen freeing = witness.Freeing();
        EXPECT_EQ(1, freeing.cTimes);
        EXPECT_TRUE(freeing.fQuiet) << "a thread was still in its step";
        EXPECT_EQ(0, freeing.cHeld);
    }
}


// A thread that stays inside its step past the stop's bound keeps what it
// uses: the stop frees neither the port nor the parameter base (it used to
// free both, and the thread then wrote into a closed port or a freed base),
// a start meanwhile is refused, and once the thread has left its step the
// next stop frees both.
TEST_F(NBusModuleTest, StopKeepsTheLineAndTheBaseWhileAThreadIsStuck)
{
    const DWORD kShortStopBoundMs = 300;   // the seam's bound; the thread stays far longer
    {
        SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StuckThread stuck(NTK_TRANSMIT);
        StartNBus();
        ASSERT_TRUE(stuck.WaitUntilStuck(kInitBoundMs)) << HexTelegrams(NBusTesterPayloads(sim));
        NBusSetStopQuietBound(kShortStopBoundMs);
        StopNBus();
        NBusSetStopQuietBound(0);
        EXPECT_FALSE(IsRunningNBus());
        EXPECT_TRUE(NBus.link.HoldsLine()) << "the port was closed under the transmit thread";
        EXPECT_NE(0u, GetParBaseCount()) << "the parameter base was freed under the module's threads";

        StartNBus();
        EXPECT_FALSE(IsRunningNBus()) << "a new run under the stuck thread";
        EXPECT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kInitBoundMs));

        stuck.Release();
        ASSERT_TRUE(PumpMessagesUntil([] { return NBus.link.Quiet() != FALSE; }, kInitBoundMs));
        StopNBus();
        EXPECT_FALSE(NBus.link.HoldsLine());
        EXPECT_EQ(0u, GetParBaseCount());
    }
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    EXPECT_TRUE(IsRunningNBus()) << "the port and the base are free again";
    EXPECT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
    EXPECT_TRUE(boxes_.Log().empty());
}

// Starting twice is harmless and a stop undoes the start; a start without a
// port says so and stops.
TEST_F(NBusModuleTest, StartStopAndAMissingPort)
{
    {
        SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StartNBus();
        StartNBus();
        EXPECT_TRUE(IsRunningNBus());
        ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
        StopNBus();
        EXPECT_FALSE(IsRunningNBus());
        EXPECT_FALSE(fParBaseReady());
        EXPECT_TRUE(NBus.link.Quiet()) << "the schedule, transmit and receive threads out of their steps";
        StopNBus();
    }
    Settings.Setting.iComPort = 0;
    StartNBus();
    EXPECT_FALSE(IsRunningNBus());
    std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(32884u, log[0].idText);
}

// With the automatic start on, a start whose port is gone (the cable out:
// no simulator holds the port) refuses with a protocol line only. A box
// would hold the unattended tester, and the automatic start with it, until
// someone clicks.
TEST_F(NBusModuleTest, RefusedStartInAutomaticModeShowsNoBox)
{
    const UINT kIdsComPortUnusable = 22000;
    Settings.Setting.iAutoStart = 1;
    for (int iTry = 0; iTry < 2; iTry++) {
        StartNBus();
        EXPECT_FALSE(IsRunningNBus());
    }
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(2u, CountLines(kIdsComPortUnusable));
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    EXPECT_TRUE(IsRunningNBus()) << "the port is back";
    EXPECT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
}

// The cable out and back with the automatic start on: the link error stops
// the diagnosis, a start while the port is gone is refused with a protocol
// line and no box, and once the port is back the next start polls again.
// The tries before the link error with the short line times.
TEST_F(NBusModuleTest, CableOutAndBackInAutomaticModeResumesPolling)
{
    const UINT kIdsComPortUnusable = 22000;
    UseShortTimes(kNBusAnsweredTimeoutMs);
    Settings.Setting.iAutoStart = 1;
    {
        SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StartNBus();
        ASSERT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs));
        sim.Stop();   // the cable is pulled: the port goes with it
        ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kLinkErrorBoundMs));
    }
    StopNBus();
    StartNBus();
    EXPECT_FALSE(IsRunningNBus()) << "a start without the port";
    EXPECT_EQ(1u, CountLines(kIdsComPortUnusable));
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    EXPECT_TRUE(IsRunningNBus());
    EXPECT_TRUE(PumpMessagesUntil(InitDone, kInitBoundMs)) << "polling did not resume";
    EXPECT_TRUE(boxes_.Log().empty());
}

// A receiver that never takes the park (held inside a step, as one stuck in
// a driver) ends each connect as a link error: four reconnects, then the
// message and the stop. The connect used to wait for the park without
// bound, with the initialisation dialog up for ever. The park's bound and
// the pauses between the connects are short here: they are not the subject.
TEST_F(NBusModuleTest, AParkTheReceiverNeverTakesEndsInALinkError)
{
    const DWORD kShortParkBoundMs = 200;
    NBusLineConstants shortTimes = NBusShortTimes(NBusLineConstantsHeater, kNBusAnsweredTimeoutMs);
    shortTimes.dwParkBoundMs = kShortParkBoundMs;
    UseLineConstants(shortTimes);
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    {
        StuckThread stuck(NTK_RECEIVE);
        StartNBus();
        ASSERT_TRUE(stuck.WaitUntilStuck(kInitBoundMs));
        EXPECT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kLinkErrorBoundMs));
        stuck.Release();
    }
    // Released, the receiver takes the park and waits for the stop.
    StopNBus();
    EXPECT_FALSE(NBus.link.HoldsLine());
    sim.Stop();
    EXPECT_EQ(0u, CountPayload(NBusTesterPayloads(sim), {0x51, 0x0A})) << "nothing sent without a parked receiver";
    std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(kIdsNoCommunication, log.back().idText);
}

}  // namespace
