// The Orvik module over the USB adapter, end to end: the real module and
// NUSBLib's test build on the adapter stand-in, whose K-Line firmware runs
// the simulated Orvik unit.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "core/msgbox.h"
#include "devices/kline/orvik.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/frame_stub.h"
#include "tests/support/kline_fixture.h"

namespace {

using nusb_test::OfCode;
using nusb_test::TakeCalls;

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;       // the adapter back quickly after the download
const DWORD kBoundMs = 60000;           // a bound against a hung run, not a timing check
const UINT kIdsInvalidLength = 22003;
const UINT kIdsNoCommunication = 21021;

class OrvikUsbModuleTest : public ::testing::Test {
protected:
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override { NusbStandin_Reset(); }
    static void Plug(const char* pszModel)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    KLineModuleValues values_ = OrvikValuesWithPause(0);
};

// A start of communication answered with the wrong length fails each of the
// three connection attempts (one box each, then 21021). The attempts after the first keep the open
// adapter: its firmware is loaded once, and the adapter stays open.
TEST_F(OrvikUsbModuleTest, ReconnectKeepsTheAdapterAndItsFirmware)
{
    Plug("orvik fault=wronglength fault-service=0x81");
    TakeCalls();
    {
        ScopedOrvikModule module({frame_.Window(), TRUE, kSlot, &values_});
        StartOrvik();
        ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
        EXPECT_EQ(1u, NusbStandin_OpenCount(kSlot));
        StopOrvik();
    }
    EXPECT_EQ(1u, OfCode(TakeCalls(), NUSB_IOCTL_DOWNLOAD).size());
    const std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(kIdsInvalidLength, log[i].idText) << i;
    EXPECT_EQ(kIdsNoCommunication, log.back().idText);
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
    EXPECT_EQ(1, frame_.StopRequests());
}

}  // namespace
