// The Quillon module over the USB adapter, end to end: its start, the shared
// walker and the link's adapter exchange (the Quillon's constants) through
// NUSBLib's test build on the adapter stand-in, whose line runs the
// simulator's heater with the Quillon personality.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/nbus/zunder_module.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/frame_stub.h"
#include "tests/support/zunder_module_fixture.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;
const DWORD kBoundMs = 60000;           // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;

class ZunderUsbModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        module_.reset(new ScopedZunderModule({frame_.Window(), TRUE, kSlot, kLongCycleMs}));
    }
    void TearDown() override
    {
        module_.reset();
        NusbStandin_Reset();
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    std::unique_ptr<ScopedZunderModule> module_;
};

// The connect opens the adapter with the N-Bus firmware and shows its serial
// number; the unit is identified as a Quillon (the adapter told its version)
// and polled; the stop closes the adapter.
TEST_F(ZunderUsbModuleTest, ConnectsThroughTheAdapterAndPolls)
{
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerial);
    device.dwComebackMs = kComebackMs;
    ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
    ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, "nbus version=0x33 family=quillon"));
    StartZunder();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs));
    EXPECT_EQ(0x33, bNBusVersion);
    EXPECT_TRUE(Zunder.run.fQuillon);
    DWORD dwSerial = 0;
    ASSERT_TRUE(GetParValue(ZROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial));
    EXPECT_EQ(kSerial, dwSerial);
    NusbStandinModes modes;
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(NUSB_FW_NBUS, modes.dwRunning);
    EXPECT_EQ(0x33, modes.bNBusVersion);
    fFastCycleDone = FALSE;
    ASSERT_TRUE(PumpMessagesUntil([] { return fFastCycleDone != FALSE; }, kBoundMs));
    StopZunder();
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(0, frame_.StopRequests());
}

}  // namespace
