// The N-Bus family's one receiver under each module's constants, over the
// real serial path against the simulator: what differs between DeviceNBus
// and the Quillon (length limits, tries) is a constant of the link, and the
// rest (foreign telegrams, a wrong echo) behaves the same for both.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "devices/nbus/nbus_link.h"
#include "resources/string_ids.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_line_times.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(1);

// An answer to 51 0A with length byte bLength: command D1, then bytes up to
// the checksum (a length byte of 1 has only its checksum).
std::vector<BYTE> AnswerOfLength(BYTE bLength)
{
    std::vector<BYTE> t = {0x4F, bLength};
    if (bLength >= 2) t.push_back(0xD1);
    for (BYTE i = 2; i < bLength; i++) t.push_back(i);
    BYTE bXor = 0;
    for (BYTE b : t) bXor ^= b;
    t.push_back(bXor);
    return t;
}

struct FamilyMember {
    const char* name;
    const NBusLineConstants* pConst;
};

const FamilyMember kMembers[] = {
    {"N-Bus", &NBusLineConstantsHeater},
    {"Quillon", &NBusLineConstantsQuillon},
};

class NBusFamilyLineTest : public ::testing::Test {
protected:
    void TearDown() override { link_.Exit(); }
    // The member's constants with one try: a refused answer costs one wait.
    bool Connect(const NBusLineConstants& constants)
    {
        constants_ = constants;
        return NBusStartOnCom(&link_, &bVersion_, kSimPort, &constants_);
    }
    std::vector<BYTE> Answer() const
    {
        DWORD cb = 0;
        const BYTE* pb = link_.Answer(&cb);
        return std::vector<BYTE>(pb, pb + cb);
    }

    NBusLineGlobals globals_{FALSE};
    NBusProtocolLines recorder_;
    NBusLink link_;
    NBusLineConstants constants_ = {};
    volatile BYTE bVersion_ = 0x33;
};

const BYTE kVersionRequest[] = {0x51, 0x0A};

// Length bytes at and beyond each member's limits: taken whole, or refused
// with "Invalid message length!".
TEST_F(NBusFamilyLineTest, LengthLimitsAreTheMembersConstants)
{
    const BYTE abLengths[] = {1, 2, 32, 33, 180, 181};
    for (const FamilyMember& m : kMembers) {
        for (BYTE bLength : abLengths) {
            SCOPED_TRACE(testing::Message() << m.name << " L " << int(bLength));
            recorder_.Clear();
            const bool fTaken = bLength >= m.pConst->bMinLength && bLength <= m.pConst->bMaxLength;
            const std::vector<BYTE> answer = AnswerOfLength(bLength);
            SimSession sim(kSimPort, "line baud=2400 format=8E1\nF4 03 51 0A AC -> " + HexBytes(answer) + "always\n");
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            // A refused answer ends its try only at the answer time-out: a
            // short one there (the refusal is logged as its length byte
            // comes), the member's own for an answer taken (up to 182 bytes).
            NBusLineConstants oneTry = fTaken ? *m.pConst : NBusShortTimes(*m.pConst, kNBusAnsweredTimeoutMs);
            oneTry.dwTries = 1;
            ASSERT_TRUE(Connect(oneTry));
            EXPECT_EQ(fTaken, link_.Exchange(kVersionRequest, sizeof(kVersionRequest)) != FALSE) << recorder_.All();
            if (fTaken) {
                EXPECT_EQ(answer, Answer());
            } else {
                EXPECT_TRUE(recorder_.Has(FirstLineOfText(IDS_INVALID_LENGTH), PLC_ERROR)) << recorder_.All();
            }
            link_.Exit();
        }
    }
}

// A telegram of another member is only logged, and a wrong echo ends the
// try, the next one being answered: the same for both members.
TEST_F(NBusFamilyLineTest, ForeignTelegramsAndWrongEchoesAreShared)
{
    for (const FamilyMember& m : kMembers) {
        SCOPED_TRACE(m.name);
        recorder_.Clear();
        SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                                 "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 badecho=2 ; the command byte echoes inverted\n"
                                 "F4 03 51 0A AC -> 4E 03 D1 0A 96 4F 04 D1 0A 33 A3 ; a foreign telegram first\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ASSERT_TRUE(Connect(*m.pConst));
        ASSERT_TRUE(link_.Exchange(kVersionRequest, sizeof(kVersionRequest))) << recorder_.All();
        EXPECT_EQ(std::vector<BYTE>({0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA3}), Answer());
        EXPECT_TRUE(recorder_.Has(FirstLineOfText(IDS_WRONG_ECHO), PLC_ERROR)) << recorder_.All();
        EXPECT_TRUE(recorder_.Has(L"Rx: 4E 03 D1 0A 96", PLC_RX)) << recorder_.All();
        link_.Exit();
        sim.Stop();
        EXPECT_EQ(2, CountVersionRequests(sim.Bytes("tester")));
    }
}

// A silent unit: each member makes its own number of tries (10 and 5) and
// then gives up. The tries are counted, not timed: each waits the short
// answer time-out of a silent line.
TEST_F(NBusFamilyLineTest, TriesAreTheMembersConstants)
{
    for (const FamilyMember& m : kMembers) {
        SCOPED_TRACE(m.name);
        SimSession sim(kSimPort, "line baud=2400 format=8E1\nF4 03 51 0A AC -> silent always ; never answered\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ASSERT_TRUE(Connect(NBusShortTimes(*m.pConst, kNBusSilentTimeoutMs)));
        EXPECT_FALSE(link_.Exchange(kVersionRequest, sizeof(kVersionRequest)));
        link_.Exit();
        sim.Stop();
        EXPECT_EQ(static_cast<int>(m.pConst->dwTries), CountVersionRequests(sim.Bytes("tester")));
    }
}

// Block mode: an answer with a bad checksum is dropped whole and the
// receiver waits for a first byte again, so the next try's echo and answer
// are taken as they come, never glued onto the spoilt bytes. The same for
// both members (the Quillon's receiver is the shared one).
TEST_F(NBusFamilyLineTest, ASpoiltBlockAnswerIsDroppedAndTheNextTryTaken)
{
    const DWORD kBlockBaud = 9600;
    const BYTE abReadCell[] = {0x03, 0x10};
    for (const FamilyMember& m : kMembers) {
        SCOPED_TRACE(m.name);
        recorder_.Clear();
        SimSession sim(kSimPort, "line baud=9600 format=8E1\n"
                                 "03 10 13 -> 03 10 AB 00 ; its checksum spoilt\n"
                                 "03 10 13 -> 03 10 AB B8 ; the cell's value AB\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        constants_ = *m.pConst;
        ASSERT_TRUE(NBusStartOnCom(&link_, &bVersion_, kSimPort, &constants_, kBlockBaud, true));
        EXPECT_TRUE(link_.ExchangeBlock(abReadCell, sizeof(abReadCell))) << recorder_.All();
        EXPECT_EQ(std::vector<BYTE>({0x03, 0x10, 0xAB, 0xB8}), Answer()) << recorder_.All();
        EXPECT_TRUE(recorder_.Has(FirstLineOfText(IDS_CHECKSUM), PLC_ERROR)) << recorder_.All();
        EXPECT_FALSE(recorder_.Has(FirstLineOfText(IDS_WRONG_ECHO), PLC_ERROR)) << "bytes glued on\n" << recorder_.All();
        link_.Exit();
        sim.Stop();
        EXPECT_EQ(std::vector<uint8_t>({0x03, 0x10, 0x13, 0x03, 0x10, 0x13}), sim.Bytes("tester"))
            << "the block sent twice, no further try";
    }
}

// Block mode: a block cut short (two bytes missing) is logged with
// "Timeout!" and dropped, and the receiver waits for a first byte again, so
// the next block is taken whole: a receiver that stayed with the rest of
// the cut block would glue the next block's bytes onto it and never take
// that one. The unit speaks unasked here, so that nothing but the line's
// own gap (two read time-outs) ends the cut block. The same for both
// members (the Quillon's receiver is the shared one).
TEST_F(NBusFamilyLineTest, ABlockCutShortIsDroppedAndTheNextBlockTaken)
{
    const DWORD kBlockBaud = 9600;
    const DWORD kBoundMs = 10000;   // against a hung run, not a timing check
    const DWORD kPollMs = 10;
    const BYTE abReadCell[] = {0x03, 0x10};
    const std::wstring kCut = L"Rx: 03 11 ";
    const std::wstring kWhole = L"Rx: 03 11 CD DF ";
    for (const FamilyMember& m : kMembers) {
        SCOPED_TRACE(m.name);
        recorder_.Clear();
        SimSession sim(kSimPort, "line baud=9600 format=8E1\n"
                                 "03 10 13 -> 03 10 AB B8 ; read cell 10: AB, the echo taken first\n"
                                 "-> 03 11 delay=100 ; a block cut two bytes short\n"
                                 "-> 03 11 CD DF delay=300 ; a whole block, long after the cut one\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        constants_ = *m.pConst;
        ASSERT_TRUE(NBusStartOnCom(&link_, &bVersion_, kSimPort, &constants_, kBlockBaud, true));
        ASSERT_TRUE(link_.ExchangeBlock(abReadCell, sizeof(abReadCell))) << recorder_.All();
        ASSERT_TRUE(sim.WaitForDone(kBoundMs));
        const auto taken = [&] {
            const std::vector<std::wstring> rx = recorder_.Rx();
            return std::find(rx.begin(), rx.end(), kWhole) != rx.end();
        };
        for (DWORD dwWaitedMs = 0; !taken() && dwWaitedMs < kBoundMs; dwWaitedMs += kPollMs) Sleep(kPollMs);
        EXPECT_TRUE(taken()) << "bytes glued on\n" << recorder_.All();
        const std::vector<std::wstring> rx = recorder_.Rx();
        EXPECT_NE(rx.end(), std::find(rx.begin(), rx.end(), kCut)) << recorder_.All();
        EXPECT_TRUE(recorder_.Has(FirstLineOfText(IDS_TIMEOUT), PLC_ERROR)) << recorder_.All();
        EXPECT_EQ(std::vector<BYTE>({0x03, 0x11, 0xCD, 0xDF}), Answer()) << recorder_.All();
        link_.Exit();
        sim.Stop();
    }
}

}  // namespace
