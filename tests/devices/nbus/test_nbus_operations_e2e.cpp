// DeviceNBus's device operations end to end over a COM port: the slots of
// DeviceTable[0] called as the program's dialogs and menus call them, the
// module's schedule thread and line, and the simulator's heater, which
// notes what each command did to it. What the module sent is read back
// from the simulator's log.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_operations.h"
#include "tests/support/dialog_script.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/sim_session.h"
#include "resources/string_ids.h"
#include "dialogs/device_dialogs.h"
#include "ui/ui.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(0);
const DWORD kBoundMs = 60000;            // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;        // no SLOW entry runs within a test
const UINT kIdsWakeup = 21019;

typedef std::vector<BYTE> Payload;

// The simulator heard the payload exactly once; its log may trail the
// answer the module already has, so the first sight is waited for.
bool HeardOnce(const SimSession& sim, const Payload& payload)
{
    const DWORD kLogBoundMs = 10000;   // a bound against a lost line, not a timing check
    PumpMessagesUntil([&] { return CountPayload(NBusTesterPayloads(sim), payload) >= 1; }, kLogBoundMs);
    return CountPayload(NBusTesterPayloads(sim), payload) == 1;
}

std::string Model(BYTE bVersion, const std::string& knobs = "")
{
    char sz[32];
    snprintf(sz, sizeof(sz), "nbus version=0x%02X", bVersion);
    return knobs.empty() ? std::string(sz) : std::string(sz) + " " + knobs;
}

class NBusOperationsTest : public ::testing::Test {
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
    // Starts the module against sim and waits for the end of the initial pass.
    static ::testing::AssertionResult StartAndInit(SimSession& sim)
    {
        if (!sim.Ready()) return ::testing::AssertionFailure() << sim.Error();
        StartNBus();
        if (!PumpMessagesUntil(InitDone, kBoundMs))
            return ::testing::AssertionFailure() << "no end of the initial pass: " << sim.LogText();
        return ::testing::AssertionSuccess();
    }
    // Calls the slot and waits until the simulator has heard payload once
    // more than before (and, when given, noted note).
    static ::testing::AssertionResult SlotSends(SimSession& sim, const std::function<void()>& slot,
                                                const Payload& payload, const char* pszNote)
    {
        const size_t cBefore = CountPayload(NBusTesterPayloads(sim), payload);
        slot();
        if (!PumpMessagesUntil([&] { return CountPayload(NBusTesterPayloads(sim), payload) > cBefore; }, kBoundMs)) {
            return ::testing::AssertionFailure() << "never heard " << HexBytes(payload) << "; heard "
                                                 << HexTelegrams(NBusTesterPayloads(sim)) << "\n" << sim.LogText();
        }
        if (pszNote && !sim.WaitForLog("note", pszNote, kBoundMs))
            return ::testing::AssertionFailure() << "no note '" << pszNote << "'";
        return ::testing::AssertionSuccess();
    }
    size_t CountLines(UINT idText) const { return protocol_.Count(FirstLineOfText(idText)); }
    std::vector<UINT> Boxes() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : boxes_.Log()) ids.push_back(e.idText);
        return ids;
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusProtocolLines protocol_;
    std::unique_ptr<ScopedNBusModule> module_;
};

struct SlotStep {
    const char* pszName;
    std::function<void()> slot;
    Payload sent;
    const char* pszNote;   // what the heater notes it did; null: nothing to note
};

struct SlotSession {
    BYTE bVersion;
    std::vector<SlotStep> steps;
};

const DeviceEntry& NBusEntry()
{
    return DeviceTable[0];
}

// The slots of DeviceTable[0] to the telegrams they make, one session of
// the simulator per version, the steps in order.
TEST_F(NBusOperationsTest, SlotsBecomeTheirTelegrams)
{
    const DeviceEntry& d = NBusEntry();
    const std::vector<SlotSession> sessions = {
        {0x35,
         {
             {"on", [&] { d.pfnSetOperatingMode(OPMODE_ON); }, {0x20, 0x3B}, "mode 20 3B"},
             {"parking EOL without run time", [&] { d.pfnSetOperatingMode(OPMODE_PARKING_EOL); }, {0x21, 0x00},
              "mode 21 00"},
             {"ventilation", [&] { d.pfnSetOperatingMode(OPMODE_VENTILATION); }, {0x22, 0x3B}, "mode 22 3B"},
             {"supplemental", [&] { d.pfnSetOperatingMode(OPMODE_SUPPLEMENTAL); }, {0x23, 0x3B}, "mode 23 3B"},
             {"circulating pump", [&] { d.pfnSetOperatingMode(OPMODE_CIRCULATING_PUMP); }, {0x24, 0x3B},
              "mode 24 3B"},
             {"boost", [&] { d.pfnSetOperatingMode(OPMODE_BOOST); }, {0x25}, "mode 25"},
             {"heater interlock", [&] { d.pfnSetOperatingMode(OPMODE_INTERLOCK); }, {0x56, 0x06}, "interlock"},
             {"off", [&] { d.pfnSetOperatingMode(OPMODE_OFF); }, {0x10}, "mode 10"},
             {"fuel prime 61 s in half-seconds", [&] { d.pfnFuelPrime(61); }, {0x42, 0x03, 0x00, 0x1E},
              "adjust 03 30"},
             {"supply voltage in mV", [&] { d.pfnSetSupplyVoltage(12000); }, {0x42, 0x01, 0x00, 0x2E, 0xE0},
              "adjust 01 12000"},
             {"glow plug in milliohm", [&] { d.pfnSetGlowPlugResistance(1500); }, {0x42, 0x02, 0x00, 0x05, 0xDC},
              "adjust 02 1500"},
             {"component test", [&] { d.pfnStartComponentTest(1, 0x0102, 30, 3); }, {0x45, 0x01, 0x1E, 0x01, 0x02},
              "test 01"},
             {"component test stop", [&] { d.pfnStopComponentTest(); }, {0x45, 0x00, 0x00, 0x00, 0x00}, "test 00"},
         }},
        {0x28,
         {
             {"component 4 as its bit", [&] { d.pfnStartComponentTest(4, 50, 30, 0); }, {0x60, 0x08}, "test 04"},
             {"component test stop", [&] { d.pfnStopComponentTest(); }, {0x60, 0x00}, "test 00"},
             // 12000 mV in the raw steps of 68.26 mV, one byte.
             {"supply voltage as one raw byte", [&] { d.pfnSetSupplyVoltage(12000); }, {0x42, 0x01, 0x00, 0xB0},
              "adjust 01 176"},
             {"on", [&] { d.pfnSetOperatingMode(OPMODE_ON); }, {0x20, 0x3B}, "mode 20 3B"},
         }},
        {0x41,
         {
             {"component test with its unit byte", [&] { d.pfnStartComponentTest(1, 0x0102, 30, 3); },
              {0x45, 0x01, 0x1E, 0x01, 0x02, 0x03}, "test 01"},
             {"EMC measuring mode", [&] { d.pfnSetOperatingMode(OPMODE_EMC); }, {0x29, 0x00}, "mode 29 00"},
         }},
    };
    for (const SlotSession& session : sessions) {
        SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << static_cast<int>(session.bVersion));
        SimSession sim(kSimPort, SimModel{Model(session.bVersion)});
        ASSERT_TRUE(StartAndInit(sim));
        for (const SlotStep& step : session.steps) {
            SCOPED_TRACE(step.pszName);
            EXPECT_TRUE(SlotSends(sim, step.slot, step.sent, step.pszNote));
        }
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(0, frame_.StopRequests());
        StopNBus();
    }
}

// The on-command is kept alive with the heater's verdict; the mode the
// slot set is what the module reports until the command ends.
TEST_F(NBusOperationsTest, OperatingModeIsReportedUntilTheCommandEnds)
{
    SimSession sim(kSimPort, SimModel{Model(0x33, "nak=0x21:0x22")});
    ASSERT_TRUE(StartAndInit(sim));
    ASSERT_TRUE(SlotSends(sim, [] { SetOperatingModeNBus(OPMODE_ON); }, {0x20, 0x3B}, "mode 20 3B"));
    EXPECT_EQ(OPMODE_ON, GetOperatingModeNBus());
    // 7F 21 22: the refusal is shown and the command ends (no keep-alive).
    ASSERT_TRUE(SlotSends(sim, [] { SetOperatingModeNBus(OPMODE_PARKING); }, {0x21, 0x3B}, "nak 21 22"));
    ASSERT_TRUE(PumpMessagesUntil([this] { return !Boxes().empty(); }, kBoundMs));
    EXPECT_EQ(std::vector<UINT>{IDS_NAK_CONDITIONS}, Boxes());
    EXPECT_EQ(OPMODE_OFF, GetOperatingModeNBus());
    EXPECT_EQ(0, NBus.run.bLastModeCmd);
}

// The CO2 slots as the CO2 worker drives them, with the unit's own begin,
// query and end (from 3.6 in the simulator) and without them (3.5).
TEST_F(NBusOperationsTest, CO2AdjustmentWithTheHeaterRunningAndCold)
{
    const DeviceEntry& d = NBusEntry();
    {
        SimSession sim(kSimPort, SimModel{Model(0x36)});
        ASSERT_TRUE(StartAndInit(sim));
        EXPECT_TRUE(d.pfnCO2Begin());
        EXPECT_TRUE(HeardOnce(sim, {0x57, 0x04}));
        EXPECT_EQ(1, d.pfnCO2Query());
        EXPECT_TRUE(d.pfnCO2SetValue(90));
        EXPECT_TRUE(HeardOnce(sim, {0x57, 0x03, 90}));
        BYTE bMin = 0, bMax = 0, bValue = 0;
        d.pfnCO2GetValues(&bMin, &bMax, &bValue);
        EXPECT_EQ(80, bMin);
        EXPECT_EQ(120, bMax);
        EXPECT_EQ(90, bValue);
        EXPECT_TRUE(SlotSends(sim, [&] { d.pfnCO2End(); }, {0x57, 0x06}, "co2 end"));

        EXPECT_TRUE(d.pfnCO2BeginCold());
        EXPECT_TRUE(d.pfnCO2SetValue(95));
        EXPECT_TRUE(HeardOnce(sim, {0x57, 0x02, 95}));
        EXPECT_TRUE(SlotSends(sim, [&] { d.pfnCO2End(); }, {0x57, 0x02, 0x00}, "co2 0"));
        EXPECT_TRUE(Boxes().empty());
        StopNBus();
    }
    SimSession sim(kSimPort, SimModel{Model(0x35)});
    ASSERT_TRUE(StartAndInit(sim));
    EXPECT_TRUE(d.pfnCO2Begin());
    EXPECT_EQ(1, d.pfnCO2Query()) << "without the unit's query: at once";
    EXPECT_TRUE(d.pfnCO2SetValue(85));
    EXPECT_EQ(0u, CountPayload(NBusTesterPayloads(sim), {0x57, 0x04}));
    EXPECT_EQ(0u, CountPayload(NBusTesterPayloads(sim), {0x57, 0x05}));
    EXPECT_TRUE(HeardOnce(sim, {0x57, 0x03, 85}));
}

// The start query's three answers: 0 may start, FF never, anything else
// not yet.
TEST_F(NBusOperationsTest, CO2QueryAnswers)
{
    const struct {
        const char* pszKnob;
        int iResult;
    } cases[] = {{"co2-query=0x00", 1}, {"co2-query=0xFF", -1}, {"co2-query=0x01", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszKnob);
        SimSession sim(kSimPort, SimModel{Model(0x36, c.pszKnob)});
        ASSERT_TRUE(StartAndInit(sim));
        ASSERT_TRUE(CO2BeginNBus());
        EXPECT_EQ(c.iResult, CO2QueryNBus());
        if (c.iResult < 0) {
            EXPECT_EQ(-1, CO2QueryNBus()) << "a refused start stays refused";
        }
        StopNBus();
    }
}

// Below 3.0 the value goes out with 53 05 (cold) and comes back with page
// 50 04; a refused 53 fails the step without ending the connection.
TEST_F(NBusOperationsTest, CO2BelowVersion30)
{
    {
        SimSession sim(kSimPort, SimModel{Model(0x28)});
        ASSERT_TRUE(StartAndInit(sim));
        EXPECT_TRUE(CO2BeginColdNBus());
        EXPECT_TRUE(CO2SetValueNBus(90));
        EXPECT_TRUE(HeardOnce(sim, {0x53, 0x05, 90}));
        BYTE b = 0;
        EXPECT_TRUE(PumpMessagesUntil(
            [&] {
                GetParValue(NROW_CO2_VALUE, PVK_BYTE, 1, &b);
                return b == 90;
            },
            kBoundMs));
        EXPECT_TRUE(CO2BeginNBus());
        EXPECT_TRUE(CO2SetValueNBus(91));
        EXPECT_TRUE(HeardOnce(sim, {0x53, 0x04, 91}));
        StopNBus();
    }
    SimSession sim(kSimPort, SimModel{Model(0x28, "nak=0x53:0x22")});
    ASSERT_TRUE(StartAndInit(sim));
    EXPECT_TRUE(CO2BeginColdNBus());
    EXPECT_FALSE(CO2SetValueNBus(90));
    EXPECT_EQ(-1, CO2QueryNBus());
    EXPECT_TRUE(IsRunningNBus());
    EXPECT_EQ(0, frame_.StopRequests());
}

// A stop while a CO2 step waits for its answer fails the step: the slot
// returns instead of waiting for an answer no run will bring.
TEST_F(NBusOperationsTest, StopFailsAWaitingCO2Step)
{
    SimSession sim(kSimPort, SimModel{Model(0x28, "late-cmd=0x53 late-ms=5000")});
    ASSERT_TRUE(StartAndInit(sim));
    ASSERT_TRUE(CO2BeginColdNBus());
    std::atomic<int> iResult{-1};
    std::thread worker([&] { iResult = CO2SetValueNBus(90) ? 1 : 0; });
    const bool fHeard = sim.WaitForLog("note", "request 53 05", kBoundMs);
    StopNBus();
    const DWORD kJoinBoundMs = 20000;   // a bound against a hang, not a timing check
    const bool fReturned = PumpMessagesUntil([&] { return iResult >= 0; }, kJoinBoundMs);
    if (!fReturned) ExitNBus();          // ends the wait, so the thread can be joined
    worker.join();
    if (!fReturned) InitNBus();
    EXPECT_TRUE(fHeard);
    EXPECT_TRUE(fReturned) << "the slot still waited after the stop";
    EXPECT_EQ(0, iResult.load());
}

// A free telegram goes out at the next cycle to its own address pair; its
// answer comes back to that pair and is only logged, between the begin and
// end messages of the protocol view.
TEST_F(NBusOperationsTest, FreeTelegramToAnotherAddress)
{
    SimSession sim(kSimPort, SimModel{Model(0x33)});
    ASSERT_TRUE(StartAndInit(sim));
    BYTE abAddresses[2] = {};
    ASSERT_TRUE(GetTelegramAddressesNBus(abAddresses));
    EXPECT_EQ(4, abAddresses[0]);
    EXPECT_EQ(0x0F, abAddresses[1]);
    FreeTelegram tele = {};
    tele.bTarget = 4;
    tele.bSource = 0x0E;
    tele.cbData = 2;
    tele.abData[0] = 0x51;
    tele.abData[1] = 0x0A;
    tele.fViewAnswer = TRUE;
    ASSERT_TRUE(SendFreeTelegramNBus(&tele));
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.FreeTeleEnds() > 0; }, kBoundMs));
    EXPECT_EQ(1, frame_.FreeTeleBegins());
    EXPECT_EQ(1, frame_.FreeTeleEnds());
    bool fSent = false;
    for (const Payload& t : NBusTesterTelegrams(sim).telegrams)
        fSent = fSent || (t[0] == 0xE4 && t[2] == 0x51 && t[3] == 0x0A);
    EXPECT_TRUE(fSent);
    const std::vector<uint8_t> device = sim.Bytes("device");
    bool fAnswered = false;
    for (size_t i = 0; i + 2 < device.size(); i++) fAnswered = fAnswered || (device[i] == 0x4E && device[i + 2] == 0xD1);
    EXPECT_TRUE(fAnswered);
    EXPECT_EQ(0x33, bNBusVersion) << "only logged: no handler took it";
    EXPECT_TRUE(IsRunningNBus());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(SendFreeTelegramNBus(nullptr));
}

// The sender's begin message waits for the user-interface thread; a stop or
// an exit of the module meanwhile serves it and ends the run without
// leaving a thread inside its step or terminating one.
TEST_F(NBusOperationsTest, StopOrExitWhileTheFreeTelegramsBeginMessageWaits)
{
    for (bool fExit : {false, true}) {
        SCOPED_TRACE(fExit ? "exit" : "stop");
        SimSession sim(kSimPort, SimModel{Model(0x33)});
        ASSERT_TRUE(StartAndInit(sim));
        FreeTelegram tele = {};
        tele.bTarget = 4;
        tele.bSource = 0x0F;
        tele.cbData = 2;
        tele.abData[0] = 0x51;
        tele.abData[1] = 0x0A;
        tele.fViewAnswer = TRUE;
        const int cBeginsBefore = frame_.FreeTeleBegins();
        SendFreeTelegramNBus(&tele);
        // Not pumping: the schedule thread's send stays pending.
        const DWORD kPollMs = 5;
        DWORD dwWaited = 0;
        while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) && dwWaited < kBoundMs) {
            Sleep(kPollMs);
            dwWaited += kPollMs;
        }
        ASSERT_TRUE(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) << "no begin message pending";
        if (fExit) {
            ExitNBus();
            EXPECT_TRUE(NBus.fScheduleDone) << "the schedule thread was terminated";
            InitNBus();
        } else {
            StopNBus();
            EXPECT_FALSE(NBus.fStopPending) << "a thread was left inside its step";
            EXPECT_FALSE(IsRunningNBus());
        }
        EXPECT_EQ(cBeginsBefore + 1, frame_.FreeTeleBegins());
    }
}

// The automatic search recognises a 4.x unit by its version (it has no
// 51 0B), and the unit counts as identified.
// The dialogs the user types into, on the running module: the value typed
// into the supply-voltage dialog and the bytes typed into the free-telegram
// dialog reach the heater as the telegrams they stand for.
TEST_F(NBusOperationsTest, DialogInputReachesTheHeater)
{
    SimSession sim(kSimPort, SimModel{Model(0x33)});
    ASSERT_TRUE(StartAndInit(sim));

    DialogScript script;
    script.Then("13,8 V typed", [](HWND hDlg) {
        SetDlgItemTextW(hDlg, IDC_ADJUST_VOLTAGE, L"13,8");
        PostCommand(hDlg, IDOK);
    });
    // 13800 mV as the unit's two-byte value.
    EXPECT_TRUE(SlotSends(sim, [&] { EXPECT_EQ(1, VoltageAdjustDialog(script.Owner())); },
                          Payload{0x42, 0x01, 0x00, 0x35, 0xE8}, nullptr));
    script.ExpectFinished();

    OpenFreeTelegramDialog();
    const wchar_t kFreeTelegramCaption[] = L"Free choice of telegram input";
    HWND hDlg = FindWindowW(WC_DIALOG, kFreeTelegramCaption);
    ASSERT_NE(nullptr, hDlg);
    SetDlgItemTextW(hDlg, IDC_TELE_TARGET, L"4");
    SetDlgItemTextW(hDlg, IDC_TELE_SOURCE, L"F");
    SetDlgItemTextW(hDlg, IDC_TELE_DATA, L"51 0b");
    EXPECT_TRUE(SlotSends(sim, [&] { SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); },
                          Payload{0x51, 0x0B}, nullptr));
    CloseFreeTelegramDialog();
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(NBusOperationsTest, ProbeRecognisesA4xUnit)
{
    SimSession sim(kSimPort, SimModel{Model(0x41)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    EXPECT_TRUE(ProbeNBus());
    EXPECT_TRUE(NBus.run.fNoReconnect);
    EXPECT_TRUE(Boxes().empty());
}

// 51 0A answered three times in a row by something that is not its answer:
// 22019 and a new connection, after which the unit answers; while probing
// the unit is silently no match.
TEST_F(NBusOperationsTest, VersionRequestAnsweredByAnotherPage)
{
    {
        SimSession sim(kSimPort, SimModel{Model(0x33, "version-nonanswers=3")});
        ASSERT_TRUE(StartAndInit(sim));
        EXPECT_EQ(std::vector<UINT>{IDS_INVALID_RESPONSE}, Boxes());
        EXPECT_EQ(2u, CountLines(kIdsWakeup)) << "one reconnect";
        EXPECT_EQ(4u, CountPayload(NBusTesterPayloads(sim), {0x51, 0x0A}));
        StopNBus();
    }
    MsgBoxScriptClearLog();
    SimSession sim(kSimPort, SimModel{Model(0x33, "version-nonanswers=255")});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    EXPECT_FALSE(ProbeNBus());
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
