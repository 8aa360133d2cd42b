// The broadcast listeners over the adapter stand-in's neutral UART against
// the simulated broadcast heater: the connect, decoding, the clearing
// pulses as the heater sees the line level, the guided test's hold on an
// adapter that the link thread opens, and the Hestor test that the link
// thread holds.
#include <gtest/gtest.h>
#include <windows.h>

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
#include "tests/support/frame_stub.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00B0CA57;
const uint32_t kComebackMs = 100;
const DWORD kBoundMs = 30000;          // bounds against a hung run, not timing checks
const DWORD kKobranRecord = 16;
const DWORD kHestorE1Record = 17;
const DWORD kHestorE2Record = 18;

class ListenerUsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        savedSetting_ = Settings.Setting;
        savedInstance_ = hResInstance;
        savedFrame_ = hwndFrame;
        savedUsb_ = fUsbAdapter;
        savedIndex_ = iUsbAdapter;
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = frame_.Window();
        fUsbAdapter = TRUE;
        iUsbAdapter = kSlot;
        Settings.Setting.iAutoStart = 0;
        InitParBase();
    }
    void TearDown() override
    {
        if (pEntry_) {
            pEntry_->pfnStop();
            pEntry_->pfnExit();
        }
        SetTestClock(nullptr);
        ExitParBase();
        NusbStandin_Reset();
        Settings.Setting = savedSetting_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
        fUsbAdapter = savedUsb_;
        iUsbAdapter = savedIndex_;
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

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    const DeviceEntry* pEntry_ = nullptr;
    std::vector<std::string> notes_;
    SettingSection savedSetting_;
    HINSTANCE savedInstance_ = nullptr;
    HWND savedFrame_ = nullptr;
    BOOL savedUsb_ = FALSE;
    DWORD savedIndex_ = 0;
};

TEST_F(ListenerUsbTest, KobranConnectsAt1200BdAndClearsUntilTheFaultsAreGone)
{
    Plug("kobran faults=01,02 clear=one pause-ms=300");
    Use(kKobranRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    NusbStandinModes modes;
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(NUSB_FW_NEUTRAL, modes.dwRunning);
    EXPECT_EQ(1200u, modes.dwNeutralBaud);
    DWORD dwSerial = 0;
    GetParValue(27, PVK_DWORD, 1, &dwSerial);
    EXPECT_EQ(kSerial, dwSerial);
    EXPECT_TRUE(pEntry_->pfnHasFaults());
    pEntry_->pfnClearFaults();
    ASSERT_TRUE(PumpMessagesUntil([] { return !KobranModule.fClearFaults; }, kBoundMs));
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes("block") >= 8; }, kBoundMs));
    EXPECT_EQ(2, CountNotes("hold"));
    EXPECT_EQ(2, CountNotes("release"));
    EXPECT_FALSE(pEntry_->pfnHasFaults());
    EXPECT_EQ(0, frame_.StopRequests()) << "the link survives every pulse";
    EXPECT_TRUE(boxes_.Log().empty());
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

TEST_F(ListenerUsbTest, NeutralReceiveStatesAreRiddenOut)
{
    Plug("dravik pause-ms=100");
    Use(6);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    for (BYTE bState : {BYTE(1), BYTE(2), BYTE(3), BYTE(4), BYTE(255), BYTE(7)}) {
        NusbStandin_ForceNeutralState(kSlot, bState, 3);
        const int cBlocks = CountNotes("block");
        ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes("block") >= cBlocks + 3; }, kBoundMs)) << int(bState);
    }
    EXPECT_TRUE(pEntry_->pfnIsRunning());
    EXPECT_EQ(0, frame_.StopRequests());
}

struct HestorCase {
    const char* pszName;
    DWORD iRecord;
    std::vector<UINT> aidBoxes;
};

class HestorUsbTest : public ListenerUsbTest, public ::testing::WithParamInterface<HestorCase> {};

// The heater is switched off after two blocks (the link gives up and
// posts its stop, which the frame stub only counts); the test then holds
// the line, the heater starts in test mode, each OK releases it, and a
// block must come within 700 ms of each release. Cancel at step 5 leaves
// the diagnosis running and the line released.
TEST_P(HestorUsbTest, LinkHeldTestStepsAndCancel)
{
    const HestorCase& c = GetParam();
    TestClock clock = {1000000, 10000000, 5000};
    SetTestClock(&clock);
    Plug("hestor off-after=2 pause-ms=100");
    Use(c.iRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes("off") == 1; }, kBoundMs));
    AdvanceTestClockMs(1100);   // the stream's supervision runs out: the link idles
    ASSERT_TRUE(PumpMessagesUntil([] { return HestorModule.LinkState == LLS_IDLE; }, kBoundMs));
    for (int i = 0; i < 2; i++) boxes_.QueueAnswer(IDOK);
    boxes_.QueueAnswer(IDCANCEL);
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(PumpMessagesUntil([&] { return HestorModule.TestState == 3 && CountNotes("test on") == 1; }, kBoundMs));
    AdvanceTestClockMs(700);
    for (DWORD s = 4; s <= 5; s++) {
        ASSERT_TRUE(PumpMessagesUntil([&] { return HestorModule.TestState == s && HestorModule.fBlockSeen; }, kBoundMs));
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
