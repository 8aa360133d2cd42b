// Two N-Bus links side by side in one process, as two modules of the family
// would run them: each on its own COM port against its own simulated heater
// (of different versions), polled at the same time from threads of their
// own. Each link hears only its own unit, each simulator only its own link,
// and one link ending leaves the other polling.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "devices/nbus/nbus_link.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_link_poller.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

namespace {

const DWORD kPortA = TestComPort(1);
const DWORD kPortB = TestComPort(2);
const BYTE kVersionA = 0x33;
const BYTE kVersionB = 0x25;
const int kExchanges = 8;

class NBusLinkPairTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        linkA_.Exit();
        linkB_.Exit();
    }

    NBusLineGlobals globals_{FALSE};
    NBusLink linkA_;
    NBusLink linkB_;
    volatile BYTE bVersionA_ = 0;   // each link its own version byte
    volatile BYTE bVersionB_ = 0;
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
    ASSERT_TRUE(NBusStartOnCom(&linkA_, &bVersionA_, kPortA));
    ASSERT_TRUE(NBusStartOnCom(&linkB_, &bVersionB_, kPortB));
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
    EXPECT_EQ(kExchanges, CountVersionRequests(simA.Bytes("tester")));
    EXPECT_EQ(2 * kExchanges, CountVersionRequests(simB.Bytes("tester")));
}

}  // namespace
