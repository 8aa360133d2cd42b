// The broadcast listeners over the adapter stand-in's neutral UART against
// the simulated broadcast heater: the connect, decoding, the clearing
// pulses as the heater sees the line level, the guided test's hold on an
// adapter that the link thread opens, and the Hestor test that the link
// thread holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/timing.h"
#include "devices/special/special_modules.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/bcast_clear_cases.h"
#include "tests/support/frame_stub.h"
#include "tests/support/scoped_module.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00B0CA57;
const uint32_t kComebackMs = 100;
const uint32_t kForcedPolls = 30;
const DWORD kBoundMs = 30000;          // bounds against a hung run, not timing checks
const DWORD kKobranRecord = 16;
const DWORD kHestorE1Record = 17;
const DWORD kHestorE2Record = 18;

class ListenerUsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        ApplyModuleLine(ModuleLine::Usb(frame_.Window(), kSlot));
        InitParBase();
    }
    void TearDown() override
    {
        NusbStandin_UseExternalClock(nullptr, nullptr);
        if (pEntry_) {
            pEntry_->pfnStop();
            pEntry_->pfnExit();
        }
        SetTestClock(nullptr);
        ExitParBase();
        NusbStandin_Reset();
    }
    void Plug(const char* pszModel)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
    }
    void Use(DWORD iRecord)
    {
        pEntry_ = &DeviceTable[iRecord];
        pEntry_->pfnInit();
    }
    // The model's notes so far (the stand-in hands each out once).
    const std::vector<std::string>& Notes()
    {
        char sz[4096];
        NusbStandin_TakeNotes(kSlot, sz, sizeof sz);
        std::string all = sz;
        size_t i = 0;
        while (i < all.size()) {
            size_t j = all.find('\n', i);
            if (j == std::string::npos) j = all.size();
            notes_.push_back(all.substr(i, j - i));
            i = j + 1;
        }
        return notes_;
    }
    int CountNotes(const std::string& prefix)
    {
        int c = 0;
        for (const std::string& n : Notes()) c += n.compare(0, prefix.size(), prefix) == 0;
        return c;
    }
    std::vector<UINT> Boxes()
    {
        std::vector<UINT> v;
        for (const MsgBoxLogEntry& e : boxes_.Log()) v.push_back(e.idText);
        return v;
    }

    const ScopedProgramFields fields_;   // put back after the module has ended (TearDown)
    // The test clock a case installs: it outlives the module's threads,
    // which read it until TearDown (a clock of the case's own was gone by
    // then, and a thread of the stand-in divided by its frequency's garbage).
    TestClock clock_ = {1000000, 10000000, 5000};
    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    const DeviceEntry* pEntry_ = nullptr;
    std::vector<std::string> notes_;
};

// The product's clock (a test clock here) read by the stand-in as its own.
std::uint64_t TesterClockUs(void*)
{
    const std::uint64_t kUsPerSecond = 1000000;
    return static_cast<std::uint64_t>(QueryCounter()) * kUsPerSecond / static_cast<std::uint64_t>(QueryCounterFrequency());
}

// Waits as PumpMessagesUntil does while moving the test clock by the pump's
// step, so that the heater's blocks (on the stand-in, which reads the same
// clock) keep coming. The step is taken under csLineTiming, which a pulse
// holds from its hold to its release: the clock moves within a pulse only by
// the pulse's own DelayMs.
bool PumpOnTestClock(const std::function<bool()>& done, DWORD dwBoundMs)
{
    const DWORD kStepMs = 5;
    return PumpMessagesUntil([&] {
        EnterCriticalSection(&csLineTiming);
        AdvanceTestClockMs(kStepMs);
        LeaveCriticalSection(&csLineTiming);
        return done();
    }, dwBoundMs);
}

// On the test clock, which the clearing pulses' DelayMs moves at once: the
// pulses' 1900 ms are not this case's subject (the clear cases below check
// their lengths).
TEST_F(ListenerUsbTest, KobranConnectsAt1200BdAndClearsUntilTheFaultsAreGone)
{
    SetTestClock(&clock_);
    NusbStandin_UseExternalClock(TesterClockUs, nullptr);
    Plug("kobran faults=01,02 clear=one pause-ms=300");
    Use(kKobranRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpOnTestClock([] { return fParBaseReady() != FALSE; }, kBoundMs));
    NusbStandinModes modes;
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(NUSB_FW_NEUTRAL, modes.dwRunning);
    EXPECT_EQ(1200u, modes.dwNeutralBaud);
    DWORD dwSerial = 0;
    GetParValue(27, PVK_DWORD, 1, &dwSerial);
    EXPECT_EQ(kSerial, dwSerial);
    EXPECT_TRUE(pEntry_->pfnHasFaults());
    pEntry_->pfnClearFaults();
    ASSERT_TRUE(PumpOnTestClock([] { return !KobranModule.fClearFaults; }, kBoundMs));
    ASSERT_TRUE(PumpOnTestClock([&] { return CountNotes("block") >= 8; }, kBoundMs));
    EXPECT_EQ(2, CountNotes("hold"));
    EXPECT_EQ(2, CountNotes("release"));
    EXPECT_FALSE(pEntry_->pfnHasFaults());
    EXPECT_EQ(0, frame_.StopRequests()) << "the link survives every pulse";
    EXPECT_TRUE(boxes_.Log().empty());
}

class ListenerUsbClearTest : public ListenerUsbTest, public ::testing::WithParamInterface<BroadcastClearCase> {
protected:
    // The hold lengths the heater noted ("release <ms>"), in order.
    std::vector<DWORD> Pulses()
    {
        const std::string kRelease = "release ";
        std::vector<DWORD> v;
        for (const std::string& n : Notes())
            if (n.compare(0, kRelease.size(), kRelease) == 0)
                v.push_back(static_cast<DWORD>(std::strtoul(n.c_str() + kRelease.size(), nullptr, 10)));
        return v;
    }
};

// As the COM run, with the lengths the heater saw on the adapter's line:
// the stand-in runs on the test clock, which only the pulse's DelayMs moves
// between its hold and its release, so each length is what the listener
// asked for, to the millisecond.
TEST_P(ListenerUsbClearTest, PulseLengthsOnTheLineAndTheLinkSurvives)
{
    const BroadcastClearCase& c = GetParam();
    SetTestClock(&clock_);
    NusbStandin_UseExternalClock(TesterClockUs, nullptr);
    Plug(c.pszModel);
    Use(kKobranRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpOnTestClock([] { return fParBaseReady() != FALSE; }, kBoundMs));
    pEntry_->pfnClearFaults();
    ASSERT_TRUE(PumpOnTestClock([] { return !KobranModule.fClearFaults; }, kBoundMs));
    const int cBlocks = CountNotes("block");
    ASSERT_TRUE(PumpOnTestClock([&] { return CountNotes("block") >= cBlocks + 2; }, kBoundMs));
    EXPECT_EQ(0, frame_.StopRequests()) << "the link survives every pulse";
    EXPECT_EQ(c.adwPulses, Pulses());
}

INSTANTIATE_TEST_SUITE_P(Kobran, ListenerUsbClearTest, ::testing::ValuesIn(BroadcastClearCases()),
                         [](const auto& info) { return BroadcastClearCaseName(info.param); });

// A stop during a clearing pulse waits for the link thread to leave the
// line: the pulse ends on the adapter (released) before it is closed, not
// on a handle already freed.
TEST_F(ListenerUsbTest, StopDuringAPulseClosesOnlyAfterTheRelease)
{
    Plug("kobran faults=01 clear=never pause-ms=300");
    Use(kKobranRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    pEntry_->pfnClearFaults();
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes("hold") == 1; }, kBoundMs));
    pEntry_->pfnStop();   // the pulse runs 1900 ms
    EXPECT_EQ(1, CountNotes("release"));
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
}

// Begun while no diagnosis runs, the test starts it; the adapter is opened
// by the link thread, and the hold must wait for it to reach the line.
TEST_F(ListenerUsbTest, GuidedTestHoldsOnceTheAdapterIsOpen)
{
    Plug("kobran");
    Use(kKobranRecord);
    boxes_.QueueAnswer(IDCANCEL);
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(PumpMessagesUntil([this] { return !boxes_.Log().empty() && KobranModule.TestState == 0; }, kBoundMs));
    EXPECT_EQ(std::vector<UINT>{21046}, Boxes());
    EXPECT_EQ(1, CountNotes("hold")) << "the hold reached the line";
    EXPECT_FALSE(pEntry_->pfnIsRunning());
}

// Each receive state the adapter reports brings its reaction: a reset, a
// start, both, or neither (the bytes are dropped).
struct NeutralStateCase {
    const char* pszName;
    BYTE bState;
    bool fReset;
    bool fStart;
};

class ListenerNeutralStateTest : public ListenerUsbTest, public ::testing::WithParamInterface<NeutralStateCase> {};

TEST_P(ListenerNeutralStateTest, AdapterRequestsFollowTheReportedState)
{
    const NeutralStateCase& c = GetParam();
    const std::uint8_t kReqReset = 0x42, kReqStart = 0x43;
    Plug("dravik pause-ms=100");
    Use(6);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    nusb_test::TakeCalls();
    // A poll with fewer bytes waiting than wanted is not acted on: the state
    // is reported for a while.
    NusbStandin_ForceNeutralState(kSlot, c.bState, kForcedPolls);
    const int cBlocks = CountNotes("block");
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes("block") >= cBlocks + 2; }, kBoundMs));
    const std::vector<nusb_test::Call> calls = nusb_test::TakeCalls();
    EXPECT_EQ(c.fReset, !nusb_test::VendorRequests(calls, kReqReset).empty());
    EXPECT_EQ(c.fStart, !nusb_test::VendorRequests(calls, kReqStart).empty());
}

const NeutralStateCase aNeutralStates[] = {
    {"TxBusyDrops", 1, false, false},     {"RxDataDrops", 2, false, false}, {"TxDataResets", 3, true, false},
    {"OverflowResets", 4, true, false},   {"StopStarts", 255, false, true}, {"OtherResetsAndStarts", 7, true, true},
};
INSTANTIATE_TEST_SUITE_P(States, ListenerNeutralStateTest, ::testing::ValuesIn(aNeutralStates),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct HestorCase {
    const char* pszName;
    DWORD iRecord;
    std::vector<UINT> aidBoxes;
};

class HestorUsbTest : public ListenerUsbTest, public ::testing::WithParamInterface<HestorCase> {};

// The heater is switched off after twelve blocks (the link gives up and
// posts its stop, which the frame stub only counts); the test then holds
// the line, the heater starts in test mode, each OK releases it, and a
// block must come within 700 ms of each release. Cancel at step 5 leaves
// the diagnosis running and the line released.
TEST_P(HestorUsbTest, LinkHeldTestStepsAndCancel)
{
    const HestorCase& c = GetParam();
    SetTestClock(&clock_);
    Plug("hestor off-after=12 pause-ms=100");
    Use(c.iRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes("off") == 1; }, kBoundMs));
    // The stream's supervision runs out on the test clock: the link gives up
    // and idles. The clock moves until it has, since the link may still be
    // reading the last block when the heater notes its switch-off.
    ASSERT_TRUE(PumpMessagesUntil([] {
        AdvanceTestClockMs(1100);
        return HestorModule.LinkState == LLS_IDLE;
    }, kBoundMs));
    for (int i = 0; i < 2; i++) boxes_.QueueAnswer(IDOK);
    boxes_.QueueAnswer(IDCANCEL);
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(PumpMessagesUntil([&] { return HestorModule.TestState == 3 && CountNotes("test on") == 1; }, kBoundMs));
    AdvanceTestClockMs(700);
    // Each step looks 700 ms (test clock) after its release for a block; the
    // clock moves once two blocks have started since the step began, so the
    // link has read one and its supervision runs from a start byte.
    for (DWORD s = 4; s <= 5; s++) {
        ASSERT_TRUE(PumpMessagesUntil([&] { return HestorModule.TestState == s; }, kBoundMs));
        const int cBlocks = CountNotes("block");
        ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes("block") >= cBlocks + 2; }, kBoundMs));
        AdvanceTestClockMs(700);
    }
    ASSERT_TRUE(PumpMessagesUntil([] { return HestorModule.TestState == 0; }, kBoundMs));
    EXPECT_EQ(c.aidBoxes, Boxes());
    EXPECT_TRUE(pEntry_->pfnIsRunning()) << "a cancel leaves the diagnosis running";
    ASSERT_TRUE(PumpMessagesUntil([] { return HestorModule.LinkState == LLS_SYNC || HestorModule.LinkState == LLS_BODY; }, kBoundMs));
    NusbStandinModes modes;
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(0, modes.bLineLevel) << "released";
}

const HestorCase aHestorCases[] = {
    {"E1", kHestorE1Record, {21047, 21049, 21050}},
    {"E2", kHestorE2Record, {21048, 21049, 21051}},
};
INSTANTIATE_TEST_SUITE_P(Variants, HestorUsbTest, ::testing::ValuesIn(aHestorCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
