// Two N-Bus links side by side in one process, as two modules of the family
// would run them: each on its own COM port against its own simulated heater
// (of different versions), polled at the same time from threads of their
// own. Each link hears only its own unit, each simulator only its own link,
// and one link ending leaves the other polling.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "devices/nbus/nbus_link.h"
#include "tests/support/nbus_link_poller.h"
#include "tests/support/sim_session.h"

namespace {

const DWORD kPortA = 2;   // kds_core_tests keeps to COM1..COM4
const DWORD kPortB = 3;
const BYTE kVersionA = 0x33;
const BYTE kVersionB = 0x25;
const int kExchanges = 8;

// The version requests (F4 03 51 0A AC) the simulator heard.
int VersionRequests(const SimSession& sim)
{
    const std::vector<BYTE> request = {0xF4, 0x03, 0x51, 0x0A, 0xAC};
    const std::vector<BYTE> tester = sim.Bytes("tester");
    int n = 0;
    for (size_t i = 0; i + request.size() <= tester.size(); i++)
        n += std::equal(request.begin(), request.end(), tester.begin() + i);
    return n;
}

class NBusLinkPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedInstance_ = hResInstance;
        savedFrame_ = hwndFrame;
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = nullptr;
    }
    void TearDown() override
    {
        linkA_.Exit();
        linkB_.Exit();
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
    }
    static bool StartOnCom(NBusLink* pLink, volatile BYTE* pbVersion, DWORD dwPort)
    {
        if (!pLink->Init(&NBusLineConstantsHeater, pbVersion)) return false;
        ComSettings settings;
        NBusFillComSettings(&NBusLineConstantsHeater, dwPort, &settings);
        if (!pLink->OpenCom(&settings)) return false;
        pLink->Start();
        pLink->Listen();
        return true;
    }

    NBusLink linkA_;
    NBusLink linkB_;
    volatile BYTE bVersionA_ = 0;   // each link its own version byte
    volatile BYTE bVersionB_ = 0;
    HINSTANCE savedInstance_ = nullptr;
    HWND savedFrame_ = nullptr;
};

TEST_F(NBusLinkPairTest, TwoComLinksEachPollTheirOwnUnit)
{
    char szModelA[32];
    char szModelB[32];
    snprintf(szModelA, sizeof szModelA, "nbus version=0x%02X", kVersionA);
    snprintf(szModelB, sizeof szModelB, "nbus version=0x%02X", kVersionB);
    SimSession simA(kPortA, SimModel{szModelA});
    SimSession simB(kPortB, SimModel{szModelB});
    ASSERT_TRUE(simA.Ready()) << simA.Error();
    ASSERT_TRUE(simB.Ready()) << simB.Error();
    ASSERT_TRUE(StartOnCom(&linkA_, &bVersionA_, kPortA));
    ASSERT_TRUE(StartOnCom(&linkB_, &bVersionB_, kPortB));
    {
        NBusLinkPoller pollA(&linkA_, kExchanges);
        NBusLinkPoller pollB(&linkB_, kExchanges);
        pollA.Join();
        pollB.Join();
        EXPECT_EQ(0, pollA.Failed());
        EXPECT_EQ(0, pollB.Failed());
        EXPECT_EQ(std::vector<BYTE>(kExchanges, kVersionA), pollA.Versions());
        EXPECT_EQ(std::vector<BYTE>(kExchanges, kVersionB), pollB.Versions());
    }

    // Link A ends: its threads, port and events go; B polls on.
    linkA_.Exit();
    EXPECT_FALSE(linkA_.HoldsLine());
    EXPECT_TRUE(linkB_.Running());
    EXPECT_TRUE(linkB_.HoldsLine());
    {
        NBusLinkPoller pollB(&linkB_, kExchanges);
        pollB.Join();
        EXPECT_EQ(0, pollB.Failed());
        EXPECT_EQ(std::vector<BYTE>(kExchanges, kVersionB), pollB.Versions());
    }
    linkB_.Exit();
    simA.Stop();
    simB.Stop();
    EXPECT_EQ(kExchanges, VersionRequests(simA));
    EXPECT_EQ(2 * kExchanges, VersionRequests(simB));
}

}  // namespace
