// The PWM units' exchange over the adapter's neutral UART, against the
// stand-in with the simulator's PWM unit on its line: one table over the
// receive states the adapter may report, the adapter without transmit room,
// and the programming command's longer wait for its answer. The stand-in's
// clock is manual and the exchange's pauses move it, so every case plays
// the same way whatever the machine's load.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/special/pwm_unit.h"
#include "nusb_fixture.h"

namespace {
using nusb_test::NusbTest;

const std::uint8_t kFwNeutral = 3;
const BYTE abStatusRequest[] = {0x0D};
const BYTE abProgramming[] = {0x0B, 0x41, 0x04, 0x5A, 0x00};
const int kRealTxRoom = -1;

void AdvanceStandin(DWORD dwMs) { NusbStandin_AdvanceMs(dwMs); }
int NoBox(UINT, const wchar_t*, UINT) { return IDOK; }

class PwmUsbTest : public NusbTest {
protected:
    void SetUp() override
    {
        NusbTest::SetUp();
        NusbStandin_UseManualClock(1);
        Plug(0, 1, kFwNeutral);
        OpenStarted(0);
        ASSERT_EQ(1u, _NUSB_Neutral_SetBaud(hUsb, 2400, 0));
        unit.pConst = &PexorConstants;
        unit.pfnSleep = AdvanceStandin;
        unit.pfnBox = NoBox;
        unit.line.TakeAdapter(hUsb);
    }
    void Attach(const char* pszModel)
    {
        ASSERT_EQ(1, NusbStandin_AttachModel(0, pszModel));
        NusbStandin_ClearCalls();
    }
    // How many times a request went to the adapter's transmitter since the
    // last count.
    int Sends()
    {
        const std::uint8_t kReqNeutralTx = 0x51;
        return static_cast<int>(nusb_test::VendorRequests(nusb_test::TakeCalls(), kReqNeutralTx).size());
    }
    PwmUnit unit = {};
};

struct StateCase {
    const char* pszName;
    BYTE bState;       // reported by the first status read that finds the answer
    int iTxRoom;       // kRealTxRoom, or the room every status read reports
    BOOL fAnswered;
    int cSends;
};

class PwmUsbStateTest : public PwmUsbTest, public ::testing::WithParamInterface<StateCase> {};

// State 0 hands the answer over; the states that report a line fault read
// and report the bytes, then poll on and ask again in the next try; 101 and
// 255 restart the firmware; an unknown state asks to send again.
TEST_P(PwmUsbStateTest, TheAnswerOrAnotherTry)
{
    const StateCase& c = GetParam();
    Attach("pwm unit=pexor values=50,10,120,1");
    NusbStandin_SetNeutralStatus(0, c.bState, c.bState ? 1 : 0, c.iTxRoom);
    EXPECT_EQ(c.fAnswered, PwmTxMsgAndWaitForAnswer(&unit, abStatusRequest, sizeof abStatusRequest));
    EXPECT_EQ(c.cSends, Sends());
    if (c.fAnswered) {
        ASSERT_EQ(kPwmAnswerBytes, unit.cbRxBuf);
        EXPECT_EQ((std::vector<BYTE>{0xD0, 50, 10, 120, 1}), std::vector<BYTE>(unit.abRxBuf, unit.abRxBuf + 5));
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, PwmUsbStateTest,
    ::testing::Values(StateCase{"Idle", 0, kRealTxRoom, TRUE, 1}, StateCase{"WrongEcho", 1, kRealTxRoom, TRUE, 2},
                      StateCase{"NoEcho", 2, kRealTxRoom, TRUE, 2}, StateCase{"TxData", 3, kRealTxRoom, TRUE, 2},
                      StateCase{"Overflow", 4, kRealTxRoom, TRUE, 2}, StateCase{"Internal", 101, kRealTxRoom, TRUE, 2},
                      StateCase{"Stopped", 255, kRealTxRoom, TRUE, 2}, StateCase{"Unknown", 7, kRealTxRoom, TRUE, 2},
                      // No transmit room: nothing goes out in any try.
                      StateCase{"NoTxRoom", 0, 0, FALSE, 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The unit needs longer to answer a programming command: the first poll
// waits 100 ms more for it, and the command goes out once. A status
// request to the same slow unit takes a second try.
TEST_F(PwmUsbTest, AProgrammingCommandIsWaitedForLonger)
{
    Attach("pwm unit=pexor reply-delay-ms=120");
    EXPECT_TRUE(PwmTxMsgAndWaitForAnswer(&unit, abProgramming, sizeof abProgramming));
    EXPECT_EQ(1, Sends());
    EXPECT_TRUE(PwmTxMsgAndWaitForAnswer(&unit, abStatusRequest, sizeof abStatusRequest));
    EXPECT_EQ(2, Sends());
}

// A status request whose answer comes late (after the first poll): the
// second try takes the first try's answer, and the unit's answer to the
// second try comes after the exchange has ended. The next request, the
// cyclic one with its one-byte answer, must take its own answer, not the
// status answer left in the adapter, whether the schedule sends it at once
// (the answer still owed) or later (the answer waiting in the adapter).
TEST_F(PwmUsbTest, AnAnswerLeftFromTheExchangeBeforeIsNotTheNextOnes)
{
    struct Case {
        const char* pszName;
        DWORD dwScheduleGapMs;   // between the two exchanges
    };
    const Case aCases[] = {{"at once", 0}, {"later", 500}};
    ASSERT_TRUE(unit.line.CreateRun());
    unit.line.SetRun();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Attach("pwm unit=pexor values=50,10,120,1 late-cmd=0x0D late-ms=300");
        ASSERT_TRUE(PwmTxMsgAndWaitForAnswer(&unit, abStatusRequest, sizeof abStatusRequest));
        EXPECT_EQ(2, Sends());
        EXPECT_EQ((std::vector<BYTE>{0xD0, 50, 10, 120, 1}), std::vector<BYTE>(unit.abRxBuf, unit.abRxBuf + 5));
        AdvanceStandin(c.dwScheduleGapMs);
        ASSERT_TRUE(PwmTxMsgAndWaitForAnswer(&unit, PexorConstants.abFastRequest, PexorConstants.cbFastRequest));
        EXPECT_EQ(1, Sends());
        ASSERT_EQ(1u, unit.cbRxBuf);
        EXPECT_EQ(kPwmAnswerShort, unit.abRxBuf[0]);
    }
    unit.line.CloseRun();
}

}  // namespace
