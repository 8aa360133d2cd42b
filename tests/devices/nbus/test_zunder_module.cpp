// The Quillon module end to end over a COM port: its own start, the shared
// walker over its one table, its line constants, answer handlers and
// operations, against the simulator's N-Bus heater with the Quillon
// personality (family=quillon). What the module sent is read back from the
// simulator's log.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_line_times.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/nbus_schedule_passes.h"
#include "tests/support/nbus_stop_witness.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"
#include "tests/support/zunder_module_fixture.h"

namespace {

const DWORD kSimPort = TestComPort(0);
const DWORD kBoundMs = 60000;           // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;       // the program's cycle time; the Quillon's SLOW period is its own

typedef std::vector<BYTE> Payload;

// What the initial pass sends to a Quillon of bVersion: every entry with a
// schedule class in its window, in table order, as its builder makes it now
// (the first entry goes out while the version is still 0).
std::vector<Payload> ExpectedInitPass(BYTE bVersion)
{
    std::vector<Payload> expected;
    for (DWORD i = 0; i < kZunderMsgEntries; i++) {
        MsgEntryView view = {};
        MsgReadTableEntry(aZunderMsgTable, i, &view);
        if (view.dwSchedule == 0) continue;
        const BYTE v = i == 0 ? 0 : bVersion;
        if (v < view.bVerMin || v > view.bVerMax) continue;
        BYTE ab[kMsgWorkBytes] = {};
        memcpy(ab, view.pbMsg, view.cbMsg);
        const DWORD cb = view.OnTxFunc ? view.OnTxFunc(ab, view.cbMsg) : view.cbMsg;
        if (cb) expected.push_back(Payload(ab, ab + cb));
    }
    return expected;
}

std::string Model(BYTE bVersion, const char* pszMore = "")
{
    char sz[96];
    snprintf(sz, sizeof(sz), "nbus version=0x%02X family=quillon%s", bVersion, pszMore);
    return sz;
}

class ZunderModuleTest : public ::testing::Test {
protected:
    void SetUp() override { module_.reset(new ScopedZunderModule({frame_.Window(), FALSE, kSimPort, kLongCycleMs})); }
    void TearDown() override { module_.reset(); }
    static bool InitDone() { return fParBaseReady() != FALSE; }
    // The module's line runs with copy in place of its record until the
    // case has ended (after TearDown's stop).
    void UseLineConstants(const NBusLineConstants& copy)
    {
        lineConstants_.reset(new ScopedLineConstants(&Zunder.link, copy));
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusProtocolLines protocol_;
    std::unique_ptr<ScopedZunderModule> module_;
    std::unique_ptr<ScopedLineConstants> lineConstants_;
};

// The stop frees the line and the parameter base only once the module's
// threads have left their steps: the schedule thread, held inside its step
// when the stop begins, is let go only while the stop waits for it.
TEST_F(ZunderModuleTest, StopWaitsForItsThreadsBeforeFreeing)
{
    SimSession sim(kSimPort, SimModel{Model(0x33)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    NBusStopWitness witness(&Zunder.link, NTK_SCHEDULE, [](const NBusLink*) { return true; });
    StartZunder();
    ASSERT_TRUE(witness.WaitForStopMoment(kBoundMs));
    StopZunder();
    ASSERT_TRUE(PumpMessagesUntil([&] { return witness.Settled(); }, kBoundMs));
    EXPECT_FALSE(IsRunningZunder());
    EXPECT_TRUE(witness.WasHeld(NTK_SCHEDULE));
    const NBusStopWitness::FreeingSeen freeing = witness.Freeing();
    EXPECT_EQ(1, freeing.cTimes);
    EXPECT_TRUE(freeing.fQuiet) << "a thread was still in its step";
    EXPECT_EQ(0, freeing.cHeld);
}

// The initial pass is every entry with a class in its window, in table
// order; the pages 60 98 to 60 A0 go out from 3.1 (window 31-39), not at
// 3.0. The unit is identified as a Quillon.
TEST_F(ZunderModuleTest, InitialPassIsEveryClassedEntryInItsWindow)
{
    const BYTE abVersions[] = {0x30, 0x31, 0x35};
    for (BYTE bVersion : abVersions) {
        SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << int(bVersion));
        SimSession sim(kSimPort, SimModel{Model(bVersion)});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        StartZunder();
        ASSERT_TRUE(PumpMessagesUntil(InitDone, kBoundMs)) << HexTelegrams(NBusTesterPayloads(sim));
        EXPECT_TRUE(Zunder.run.fQuillon);
        const std::vector<Payload> expected = ExpectedInitPass(bVersion);
        StopZunder();
        sim.Stop();
        std::vector<Payload> sent = NBusTesterPayloads(sim);
        ASSERT_GE(sent.size(), expected.size()) << HexTelegrams(sent);
        sent.resize(expected.size());
        EXPECT_EQ(HexTelegrams(expected), HexTelegrams(sent));
        const bool fPages = bVersion >= 0x31;
        EXPECT_EQ(fPages ? 1u : 0u, CountPayload(sent, {0x60, 0x98}));
        EXPECT_EQ(fPages ? 1u : 0u, CountPayload(sent, {0x60, 0x9D}));
        EXPECT_EQ(fPages ? 1u : 0u, CountPayload(sent, {0x60, 0xA0}));
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_EQ(0, frame_.StopRequests());
    }
}

// After the initial pass the SLOW entries come once a second although the
// program's cycle time is 30 s, and a free telegram goes out at the start
// of the next cycle.
TEST_F(ZunderModuleTest, SlowPeriodIsItsOwnAndFreeTelegramGoesFirst)
{
    SimSession sim(kSimPort, SimModel{Model(0x33)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartZunder();
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kBoundMs));
    // 50 06 (hour counters, SLOW) went out once in the initial pass; again
    // within far less than the program's 30 s cycle time.
    const Payload slow = {0x50, 0x06};
    const DWORD kWellBelowCycleMs = kLongCycleMs / 2;
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountPayload(NBusTesterPayloads(sim), slow) >= 2; }, kWellBelowCycleMs));
    FreeTelegram tele = {};
    tele.bTarget = 4;
    tele.bSource = 15;
    tele.cbData = 2;
    tele.abData[0] = 0x51;
    tele.abData[1] = 0x01;
    ASSERT_TRUE(SendFreeTelegramZunder(&tele));
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountPayload(NBusTesterPayloads(sim), {0x51, 0x01}) >= 2; }, kBoundMs));
    StopZunder();
    EXPECT_EQ(0, frame_.StopRequests());
    tele.cbData = 32;
    EXPECT_FALSE(SendFreeTelegramZunder(&tele)) << "the Quillon cannot take the answer to 32 bytes";
}

// The Quillon walks one table by four indices, one FAST index per cycle,
// so most of its cycles would send nothing: they are passed over, and every
// pass sends or waits. While the run is on no pass waits on the run event,
// and each telegram goes out after the Quillon's 40 ms of quiet.
TEST_F(ZunderModuleTest, SchedulePassesReadTheRunFlagAndEachSends)
{
    const size_t kTelegrams = 8;   // counted after the initial pass
    const double kIdleMs = 40;
    SimSession sim(kSimPort, SimModel{Model(0x33)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartZunder();
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kBoundMs));
    const NBusPollCounts counts = CountNBusPolling(sim, &Zunder.link, kTelegrams, kBoundMs);
    StopZunder();
    sim.Stop();
    ExpectLeanPolling(counts, sim, kIdleMs, kTelegrams);
}

// Version 3.6 is refused with its message, and the diagnosis stops without
// a reconnect (one version request only).
TEST_F(ZunderModuleTest, VersionAboveItsRangeStopsWithoutReconnect)
{
    SimSession sim(kSimPort, SimModel{Model(0x36)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartZunder();
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
    StopZunder();
    sim.Stop();
    std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(static_cast<UINT>(IDS_VERSION_NOT_IMPLEMENTED), log.front().idText);
    EXPECT_EQ(1u, CountPayload(NBusTesterPayloads(sim), {0x51, 0x0A}));
}

// Nothing on the line: five tries per connect, three connects, then 21021.
// Tries and connects are counted, with the short times of a silent line.
TEST_F(ZunderModuleTest, NothingConnectedGivesUpAfterThreeConnects)
{
    UseLineConstants(NBusShortTimes(NBusLineConstantsQuillon, kNBusSilentTimeoutMs));
    SimSession sim(kSimPort, "line baud=2400 format=8E1\nfault noecho\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartZunder();
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
    StopZunder();
    sim.Stop();
    std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(static_cast<UINT>(IDS_NO_COMMUNICATION), log.back().idText);
    EXPECT_EQ(15u, CountPayload(NBusTesterPayloads(sim), {0x51, 0x0A}));
}

// The Quillon's own line times, as a silent unit sees them: its tries one
// real answer time-out (1300 ms) apart, and the next connect's first try
// after the last one's time-out and the real reconnect pause (500 ms). Two
// tries a connect here, so that the second connect comes soon.
TEST_F(ZunderModuleTest, ASilentUnitSeesTheRealAnswerTimeOutAndReconnectPause)
{
    const DWORD kTries = 2;
    NBusLineConstants twoTries = NBusLineConstantsQuillon;
    twoTries.dwTries = kTries;
    UseLineConstants(twoTries);
    SimSession sim(kSimPort, SimModel{Model(0x33, " fault=silence")});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartZunder();
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return CountPayload(NBusTesterPayloads(sim), {0x51, 0x0A}) > kTries; }, kBoundMs))
        << protocol_.All() << sim.LogText();
    StopZunder();
    sim.Stop();
    EXPECT_TRUE(SilentUnitSawTheLineTimes(HeardTimes(sim, {0xF4, 0x03, 0x51, 0x0A, 0xAC}), NBusLineConstantsQuillon,
                                          kTries))
        << sim.LogText();
}

struct ModeCase {
    const char* name;
    OperatingMode mode;
    Payload telegram;     // what the Quillon sends for it
};

// Whether a payload is a mode command's (10 off, 20 to 25).
bool IsModeCommand(const Payload& p)
{
    return !p.empty() && (p[0] == 0x10 || (p[0] >= 0x20 && p[0] <= 0x25));
}

std::vector<Payload> ModeCommands(const SimSession& sim)
{
    std::vector<Payload> commands;
    for (const Payload& p : NBusTesterPayloads(sim))
        if (IsModeCommand(p)) commands.push_back(p);
    return commands;
}

// Each operating mode through the record's slot, as the program sets it,
// becomes its own command with the run time of 59 minutes (0 for the EOL
// modes): off 10, on 20, parking heating 21, ventilation 22, supplemental
// heating 23, circulating pump 24, boost 25. One mode at a time, each
// telegram waited for before the next mode.
TEST_F(ZunderModuleTest, EachOperatingModeSendsItsCommand)
{
    const ModeCase cases[] = {
        {"on", OPMODE_ON, {0x20, 0x3B}},
        {"parking heating", OPMODE_PARKING, {0x21, 0x3B}},
        {"ventilation", OPMODE_VENTILATION, {0x22, 0x3B}},
        {"supplemental heating", OPMODE_SUPPLEMENTAL, {0x23, 0x3B}},
        {"circulating pump", OPMODE_CIRCULATING_PUMP, {0x24, 0x3B}},
        {"boost", OPMODE_BOOST, {0x25}},
        {"parking heating EOL", OPMODE_PARKING_EOL, {0x21, 0x00}},
        {"supplemental heating EOL", OPMODE_SUPPLEMENTAL_EOL, {0x23, 0x00}},
        {"off", OPMODE_OFF, {0x10}},
    };
    SimSession sim(kSimPort, SimModel{Model(0x33)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartZunder();
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kBoundMs)) << sim.LogText();
    const DeviceEntry& record = DeviceTable[ScopedZunderModule::kZunderDeviceRecord];
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t cBefore = ModeCommands(sim).size();
        record.pfnSetOperatingMode(c.mode);
        ASSERT_TRUE(PumpMessagesUntil([&] { return ModeCommands(sim).size() > cBefore; }, kBoundMs))
            << "waited for the mode's command\n" << protocol_.All() << sim.LogText();
        EXPECT_EQ(HexBytes(c.telegram), HexBytes(ModeCommands(sim)[cBefore]));
    }
    StopZunder();
    sim.Stop();
    EXPECT_EQ(std::size(cases), ModeCommands(sim).size()) << HexTelegrams(ModeCommands(sim));
    EXPECT_TRUE(boxes_.Log().empty());
}

// Modes without a telegram of their own are still remembered; below 3.3 the
// CO2 query needs no telegram.
TEST_F(ZunderModuleTest, OperationsWithoutTelegrams)
{
    SimSession sim(kSimPort, SimModel{Model(0x32)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartZunder();
    ASSERT_TRUE(PumpMessagesUntil(InitDone, kBoundMs));
    const OperatingMode modes[] = {OPMODE_NOISE_GENERATOR, OPMODE_CO2_ADJUST, OPMODE_EMC, OPMODE_INTERLOCK};
    for (OperatingMode mode : modes) {
        const DWORD dwBefore = Zunder.run.dwReqFlags;
        SetOperatingModeZunder(mode);
        EXPECT_EQ(mode, GetOperatingModeZunder());
        EXPECT_EQ(dwBefore, Zunder.run.dwReqFlags) << "no request for mode " << mode;
    }
    EXPECT_EQ(1, CO2QueryZunder());
    EXPECT_EQ(0u, CountPayload(NBusTesterPayloads(sim), {0x57, 0x05}));
    SetOperatingModeZunder(OPMODE_ON);
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountPayload(NBusTesterPayloads(sim), {0x20, 59}) >= 1; }, kBoundMs))
        << HexTelegrams(NBusTesterPayloads(sim));
}

// The automatic search's view: a Quillon is claimed by this module; an
// N-Bus unit of 3.3 (its name is not the Quillon's) and one of 4.1 are not,
// and the N-Bus module claims them. No box in any probe.
TEST(ZunderProbe, TellsQuillonAndNBusUnitsApart)
{
    struct Case {
        const char* model;
        bool fQuillon;
    };
    const Case cases[] = {
        {"nbus version=0x33 family=quillon", true},
        {"nbus version=0x33", false},
        {"nbus version=0x41", false},
    };
    FrameStub frame;
    ScopedMsgBoxScript boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimSession sim(kSimPort, SimModel{c.model});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        {
            ScopedZunderModule module({frame.Window(), FALSE, kSimPort, kLongCycleMs});
            EXPECT_EQ(c.fQuillon, ProbeZunder() != FALSE);
        }
        {
            ScopedNBusModule module({frame.Window(), FALSE, kSimPort, 0, kLongCycleMs});
            EXPECT_EQ(!c.fQuillon, ProbeNBus() != FALSE);
        }
    }
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_EQ(0, frame.StopRequests());
}

}  // namespace
