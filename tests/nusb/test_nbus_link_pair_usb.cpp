// Two N-Bus links side by side in one process: one on a COM port against a
// simulated heater, one on the adapter stand-in whose line runs a heater of
// another version, polled at the same time from threads of their own. Each
// hears only its own unit; one ending leaves the other polling, and each
// closes only its own port or adapter.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "devices/nbus/nbus_link.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_link_poller.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

using namespace nusb_test;

namespace {

const DWORD kComPort = TestComPort(0);
const std::uint32_t kSlot = 0;
const std::uint32_t kComebackMs = 100;   // the adapter back quickly after the download
const BYTE kComVersion = 0x33;
const BYTE kAdapterVersion = 0x41;
const int kExchanges = 8;

class NBusLinkPairUsbTest : public NusbTest {
protected:
    void TearDown() override
    {
        linkCom_.Exit();
        linkUsb_.Exit();
        NusbTest::TearDown();
    }

    NBusLineGlobals globals_{FALSE};
    NBusLink linkCom_;
    NBusLink linkUsb_;
    volatile BYTE bVersionCom_ = 0;
    volatile BYTE bVersionUsb_ = 0;
};

TEST_F(NBusLinkPairUsbTest, ComLinkAndAdapterLinkEachPollTheirOwnUnit)
{
    char szModel[32];
    snprintf(szModel, sizeof szModel, "nbus version=0x%02X", kComVersion);
    SimSession sim(kComPort, SimModel{szModel});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerialA);
    device.dwComebackMs = kComebackMs;
    ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
    snprintf(szModel, sizeof szModel, "nbus version=0x%02X", kAdapterVersion);
    ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, szModel));

    ASSERT_TRUE(NBusStartOnCom(&linkCom_, &bVersionCom_, kComPort));

    ASSERT_TRUE(linkUsb_.Init(&NBusLineConstantsHeater, &bVersionUsb_));
    linkUsb_.UseAdapter(nullptr);
    linkUsb_.Start();
    NusbVersion versions;
    ASSERT_EQ(NAR_OK, linkUsb_.OpenAdapter(kSlot, &versions));
    DWORD dwSerial = 0;
    ASSERT_EQ(NAR_OK, linkUsb_.ResetAndStartAdapter(&dwSerial));
    EXPECT_EQ(kSerialA, dwSerial);
    {
        NBusLinkPoller pollCom(&linkCom_, kExchanges);
        NBusLinkPoller pollUsb(&linkUsb_, kExchanges);
        pollCom.Join();
        pollUsb.Join();
        EXPECT_EQ(0, pollCom.Failed());
        EXPECT_EQ(0, pollUsb.Failed());
        EXPECT_EQ(std::vector<BYTE>(kExchanges, kComVersion), pollCom.Versions());
        EXPECT_EQ(std::vector<BYTE>(kExchanges, kAdapterVersion), pollUsb.Versions());
    }

    // The COM link ends; the adapter link polls on, its adapter still open.
    linkCom_.Exit();
    EXPECT_FALSE(linkCom_.HoldsLine());
    EXPECT_EQ(1u, NusbStandin_OpenCount(kSlot));
    {
        NBusLinkPoller pollUsb(&linkUsb_, kExchanges);
        pollUsb.Join();
        EXPECT_EQ(0, pollUsb.Failed());
        EXPECT_EQ(std::vector<BYTE>(kExchanges, kAdapterVersion), pollUsb.Versions());
    }
    linkUsb_.Stop();
    ASSERT_TRUE(linkUsb_.WaitQuiet(SimSession::kDefaultWaitMs));
    EXPECT_TRUE(linkUsb_.CloseLine());
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
    sim.Stop();
    EXPECT_EQ(kExchanges, CountVersionRequests(sim.Bytes("tester")));
}

}  // namespace
