// DeviceNBus over the USB adapter, end to end: the module's start, its
// schedule thread and the adapter exchange, through NUSBLib's test build on
// the adapter stand-in, whose line runs the simulator's N-Bus heater.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <memory>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_schedule.h"
#include "devices/nbus/nbus_operations.h"
#include "core/protocol.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_times.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/nbus_stop_witness.h"

namespace {

using nusb_test::Call;
using nusb_test::OfCode;
using nusb_test::TakeCalls;

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;       // the adapter back quickly after the download
const DWORD kBoundMs = 60000;           // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;
const DWORD kParSerialUsbAdapter = 181;
const uint8_t kReqReset = 0x42;
const UINT kIdsUsbNotReady = 22032;
const UINT kIdsUsbInternal = 22034;
const UINT kIdsUsbWrongVersion = 22036;
const UINT kIdsNoCommunication = 21021;

NusbStandinDevice Adapter()
{
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerial);
    device.dwComebackMs = kComebackMs;
    return device;
}

class NBusUsbModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        module_.reset(new ScopedNBusModule({frame_.Window(), TRUE, kSlot, 0, kLongCycleMs}));
    }
    void TearDown() override
    {
        module_.reset();
        NusbStandin_Reset();
    }
    void Plug(const NusbStandinDevice& device, const char* pszModel)
    {
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
    }
    static size_t Downloads(const std::vector<Call>& calls) { return OfCode(calls, NUSB_IOCTL_DOWNLOAD).size(); }
    // The module's line runs with copy in place of its record until the
    // case has ended (after TearDown's stop).
    void UseLineConstants(const NBusLineConstants& copy)
    {
        lineConstants_.reset(new ScopedLineConstants(&NBus.link, copy));
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    std::unique_ptr<ScopedNBusModule> module_;
    std::unique_ptr<ScopedLineConstants> lineConstants_;
};

// The connect selects the N-Bus firmware, checks the versions, resets and
// starts the adapter and shows its serial number; then the unit is
// identified and polled through the adapter.
TEST_F(NBusUsbModuleTest, ConnectsThroughTheAdapterAndPolls)
{
    Plug(Adapter(), "nbus version=0x33");
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    EXPECT_EQ(0x33, bNBusVersion);
    EXPECT_TRUE(NBus.run.fNoReconnect);   // 51 0B answered: the unit identified itself
    DWORD dwSerial = 0;
    ASSERT_TRUE(GetParValue(kParSerialUsbAdapter, PVK_DWORD, sizeof(dwSerial), &dwSerial));
    EXPECT_EQ(kSerial, dwSerial);
    EXPECT_NE(0, GetParAvail(kParSerialUsbAdapter));
    EXPECT_EQ(NBus.run.USBVers.dwHwRevision, dwAdapterHwRevision);
    EXPECT_LE(0x10001u, dwAdapterHwRevision);
    NusbStandinModes modes;
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(NUSB_FW_NBUS, modes.dwRunning);
    EXPECT_TRUE(modes.fStarted);
    EXPECT_EQ(0x33, modes.bNBusVersion);   // the identification told the adapter
    EXPECT_EQ(1u, Downloads(TakeCalls()));
    // The poll goes on after the initialisation.
    ASSERT_TRUE(PumpMessagesUntil([] { return fFastCycleDone != FALSE; }, kBoundMs));
    StopNBus();
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(0, frame_.StopRequests());
}

// Link errors reconnect over the open adapter: the firmware is not loaded
// again, and after the fifth the diagnosis stops with 21021. The pauses
// between the connects are short: they are not the subject.
TEST_F(NBusUsbModuleTest, ReconnectKeepsTheFirmware)
{
    UseLineConstants(NBusShortTimes(NBusLineConstantsHeater, kNBusAnsweredTimeoutMs));
    Plug(Adapter(), "nbus version=0x33 fault=bad-length");
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
    EXPECT_EQ(1u, Downloads(TakeCalls()));
    std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(kIdsNoCommunication, log.back().idText);
    EXPECT_EQ(static_cast<BYTE>(kNBusLinkErrorLimit), NBus.run.bReconnects);
}

// A failing adapter step shows its message, leaves no handle open and asks
// the frame to stop.
TEST_F(NBusUsbModuleTest, AdapterFailuresStopWithTheirMessage)
{
    struct Case {
        const char* pszName;
        bool fPlugged;
        uint16_t wDriverMajor;
        uint16_t wDriverMinor;
        uint8_t bFirmwareRevision;
        bool fResetFails;
        UINT idText;
    };
    const Case cases[] = {
        {"NoAdapter", false, 1, 1, 1, false, kIdsUsbNotReady},
        {"OldDriver", true, 0, 9, 1, false, kIdsUsbWrongVersion},
        {"OldHardwareRevision", true, 1, 1, 0, false, kIdsUsbWrongVersion},
        {"ResetFails", true, 1, 1, 1, true, kIdsUsbInternal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        NusbStandin_Reset();
        MsgBoxScriptClearLog();
        frame_.ClearStopRequests();
        if (c.fPlugged) {
            NusbStandinDevice device = Adapter();
            device.wDriverMajor = c.wDriverMajor;
            device.wDriverMinor = c.wDriverMinor;
            device.bFirmwareRevision = c.bFirmwareRevision;
            Plug(device, "nbus version=0x33");
            if (c.fResetFails) NusbStandin_FailRequest(kSlot, kReqReset, 1);
        }
        StartNBus();
        ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
        EXPECT_EQ(static_cast<DWORD>(SS_IDLE), NBus.run.iSchedState);
        std::vector<MsgBoxLogEntry> log = boxes_.Log();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(c.idText, log[0].idText);
        EXPECT_FALSE(NBus.link.AdapterOpen());
        EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
        StopNBus();
    }
}

// A stop during the firmware selection of the connect frees the parameter
// base and closes the adapter only after the schedule thread has left its
// step. The stand-in holds the selection's first driver call; a helper
// thread asks the test's thread to let it go, which the test's thread does
// only while the stop waits for the module's threads (or after it returned).
TEST_F(NBusUsbModuleTest, StopDuringTheFirmwareSelectionWaitsForTheScheduleThread)
{
    Plug(Adapter(), "nbus version=0x33");
    NBusStopWitness witness;
    NusbStandin_HoldNextCall(kSlot);
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([] { return NusbStandin_CallHeld() != 0; }, kBoundMs));
    witness.ReleaseWhenHandled(NTK_SCHEDULE, [] { NusbStandin_ReleaseHold(); });
    StopNBus();
    ASSERT_TRUE(PumpMessagesUntil([&] { return witness.Settled(); }, kBoundMs));
    EXPECT_EQ(std::vector<NBusThreadKind>({NTK_SCHEDULE, NTK_SCHEDULE}), witness.Held())
        << "let go in the driver call, then at the end of the connect step";
    const NBusStopWitness::FreeingSeen freeing = witness.Freeing();
    EXPECT_EQ(1, freeing.cTimes);
    EXPECT_TRUE(freeing.fQuiet) << "the schedule thread was still in its step";
    EXPECT_EQ(0, freeing.cHeld);
    EXPECT_FALSE(NBus.link.AdapterOpen());
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot)) << "the adapter the step opened is closed again";
    EXPECT_TRUE(boxes_.Log().empty());
}

// A schedule thread held inside an adapter call past the stop's bound keeps
// the adapter and the parameter base: the stop closes neither (it used to
// close both under the thread); once the call returns, the next stop does.
// Should a stop begin to free while the call is held, the freeing seam
// notes it and lets the call go, so that the close does not wait for it.
std::atomic<int> g_freeingWhileHeld{0};

void ReleaseHeldCallOnFreeing()
{
    if (NusbStandin_CallHeld()) {
        g_freeingWhileHeld++;
        NusbStandin_ReleaseHold();
    }
}

TEST_F(NBusUsbModuleTest, StopKeepsTheAdapterWhileTheScheduleThreadIsStuck)
{
    const DWORD kShortStopBoundMs = 300;   // the seam's bound; the call stays far longer
    g_freeingWhileHeld = 0;
    Plug(Adapter(), "nbus version=0x33");
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    NusbStandin_HoldNextCall(kSlot);
    ASSERT_TRUE(PumpMessagesUntil([] { return NusbStandin_CallHeld() != 0; }, kBoundMs));
    NBusSetStopFreeingHook(ReleaseHeldCallOnFreeing);
    NBusSetStopQuietBound(kShortStopBoundMs);
    StopNBus();
    NBusSetStopQuietBound(0);
    EXPECT_EQ(0, g_freeingWhileHeld.load()) << "the stop began to free under the held call";
    EXPECT_FALSE(IsRunningNBus());
    EXPECT_EQ(1u, NusbStandin_OpenCount(kSlot)) << "the adapter was closed under the schedule thread";
    EXPECT_TRUE(NBus.link.AdapterOpen());
    EXPECT_NE(0u, GetParBaseCount()) << "the parameter base was freed under the schedule thread";

    NusbStandin_ReleaseHold();
    ASSERT_TRUE(PumpMessagesUntil([] { return NBus.link.Quiet() != FALSE; }, kBoundMs));
    StopNBus();
    NBusSetStopFreeingHook(nullptr);
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
    EXPECT_FALSE(NBus.link.AdapterOpen());
    EXPECT_EQ(0u, GetParBaseCount());
}

// The operation slots over the adapter: each command goes out as the
// adapter reports it (a Tx line) and the heater's answer comes back (an Rx
// line); a free telegram goes to its own address pair and its answer to
// that pair.
TEST_F(NBusUsbModuleTest, OperationSlotsReachTheHeaterThroughTheAdapter)
{
    ProtocolLineRecorder protocol;
    const auto savedProtView = Settings.ProtView;
    Settings.ProtView.iRxTx = 1;   // the telegrams go to the protocol
    Plug(Adapter(), "nbus version=0x35");
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    auto hasLine = [&](const wchar_t* pszStart) {
        for (const ProtocolLineRecorder::Line& line : protocol.Lines())
            if (line.text.compare(0, wcslen(pszStart), pszStart) == 0) return true;
        return false;
    };
    FreeTelegram tele = {};
    tele.bTarget = 4;
    tele.bSource = 0x0E;
    tele.cbData = 2;
    tele.abData[0] = 0x51;
    tele.abData[1] = 0x0A;
    const struct {
        const char* pszName;
        std::function<void()> slot;
        const wchar_t* pszTx;
        const wchar_t* pszRx;
    } steps[] = {
        {"on", [] { SetOperatingModeNBus(OPMODE_ON); }, L"Tx: F4 03 20 3B ", L"Rx: 4F 03 A0 3B "},
        {"component test", [] { StartComponentTestNBus(1, 0x0102, 30, 3); }, L"Tx: F4 06 45 01 1E 01 02 ",
         L"Rx: 4F 03 C5 01 "},
        {"off", [] { SetOperatingModeNBus(OPMODE_OFF); }, L"Tx: F4 02 10 ", L"Rx: 4F 02 90 "},
        {"free telegram", [&] { SendFreeTelegramNBus(&tele); }, L"Tx: E4 03 51 0A ", L"Rx: 4E 04 D1 0A 35 "},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pszName);
        step.slot();
        EXPECT_TRUE(PumpMessagesUntil([&] { return hasLine(step.pszTx) && hasLine(step.pszRx); }, kBoundMs));
    }
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(0, frame_.StopRequests());
    Settings.ProtView = savedProtView;
}

}  // namespace
