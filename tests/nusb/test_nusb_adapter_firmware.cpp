// The firmware behaviour the device modules rely on, as the stand-in plays
// it through the library: the report sequence of a telegram exchange, other
// bus members, stop and start, the neutral UART. The stand-in runs on its
// manual clock; time moves in steps between the polls.
#include <cstdio>
#include <string>

#include "tests/nusb/nusb_fixture.h"
#include "tests/support/test_text.h"

using namespace nusb_test;

namespace {
// Each case hands one of these to Plug to choose the firmware the adapter comes up with; 0 in that
// place leaves it in the loader.
const std::uint8_t kFwNBus = 1;
const std::uint8_t kFwKLine = 2;
const std::uint8_t kFwNeutral = 3;
// With replies 30 ms late, an answer needs at least six of these steps, so the polls in between
// see the adapter still waiting.
const uint32_t kPollStepMs = 5;
const int kPollLimit = 600;          // 3 s of stand-in time
const uint32_t kReplyDelayMs = 30;

// One report, its data copied out of the receive structure so that it outlives the next poll.
struct Seen {
    DWORD dwStatus;
    std::vector<std::uint8_t> data;
};

class ExchangeTest : public NusbTest {
protected:
    void SetUp() override
    {
        NusbTest::SetUp();
        // From here time stands still unless a case advances it, so a status read straight after a
        // call shows the state before any byte has moved.
        NusbStandin_UseManualClock(1);
    }

    // Reads one report without moving the clock. A failed read is recorded but does not end the
    // case; the caller then gets the zeroed structure.
    NusbRxData Poll()
    {
        NusbRxData rx = {};
        // The structure's size goes in before the call.
        rx.cb = sizeof rx;
        EXPECT_EQ(1u, _NUSB_RxData(hUsb, &rx));
        return rx;
    }

    // Hands the telegram over and polls, moving time on, until the adapter
    // reports idle after something else came; the reports other than idle
    // and busy, in order.
    std::vector<Seen> Exchange(const std::vector<std::uint8_t>& telegram)
    {
        NusbTxData tx = {};
        tx.cb = sizeof tx;
        tx.cbData = static_cast<DWORD>(telegram.size());
        // The telegram must fit abData; its length is not checked here.
        std::copy(telegram.begin(), telegram.end(), tx.abData);
        EXPECT_EQ(1u, _NUSB_TxData(hUsb, &tx));
        // No time has passed since the hand-over, so the telegram must still be on its way out.
        EXPECT_EQ(USBRS_TXBUSY, Poll().dwStatus);
        return PollUntilQuiet();
    }

    // Steps the clock before each poll and returns at the first final report, without waiting for
    // idle; cases that care poll for idle themselves. If nothing final comes within the limit it
    // returns what it has, possibly nothing, so callers check the size before they index.
    std::vector<Seen> PollUntilQuiet()
    {
        std::vector<Seen> seen;
        for (int i = 0; i < kPollLimit; i++) {
            NusbStandin_AdvanceMs(kPollStepMs);
            NusbRxData rx = Poll();
            if (rx.dwStatus == USBRS_IDLE || rx.dwStatus == USBRS_TXBUSY) continue;
            seen.push_back(Seen{rx.dwStatus, std::vector<std::uint8_t>(rx.abData, rx.abData + rx.cbData)});
            if (IsFinal(rx.dwStatus)) break;
        }
        return seen;
    }

    // USBRS_TXDATA only confirms the telegram's echo, and an answer or a timeout still follows.
    // Idle and busy never get here, as the caller skips them.
    static bool IsFinal(DWORD dwStatus)
    {
        return dwStatus != USBRS_TXDATA;
    }
};

// Appends the N-Bus checksum, the XOR of all bytes before it: F4 03 50 0A gives F4^03=F7, ^50=A7,
// ^0A=AD.
std::vector<std::uint8_t> WithXor(std::vector<std::uint8_t> bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    bytes.push_back(x);
    return bytes;
}

// Appends the K-line checksum, the byte sum modulo 256: 81+9D+9A+81 is 0x239, so 39 is added.
std::vector<std::uint8_t> WithSum(std::vector<std::uint8_t> bytes)
{
    std::uint8_t s = 0;
    for (std::uint8_t b : bytes) s = static_cast<std::uint8_t>(s + b);
    bytes.push_back(s);
    return bytes;
}

// The second N-Bus byte counts what follows it, checksum included: 03 covers 50 0A AD. Telegrams
// changed here must keep that count right. The case table copies these vectors, so they have to be
// defined above it.
const std::vector<std::uint8_t> kNBusRequest = WithXor({0xF4, 0x03, 0x50, 0x0A});
const std::vector<std::uint8_t> kNBusAnswer = WithXor({0x4F, 0x04, 0xD0, 0x0A, 0x33});
const std::vector<std::uint8_t> kKLineRequest = WithSum({0x81, 0x9D, 0x9A, 0x81});
const std::vector<std::uint8_t> kKLineAnswer = WithSum({0x83, 0x9A, 0x9D, 0xC1, 0xEF, 0x8F});

// Flips one bit of the last byte, so the length stays right and only the checksum fails: the N-Bus
// answer ends in A3 instead of A2. The vector must not be empty.
std::vector<std::uint8_t> Spoiled(std::vector<std::uint8_t> bytes)
{
    bytes.back() ^= 0x01;
    return bytes;
}

// The echo that NUSB_SIM_ECHO_ALTERED puts on the line is the complement of each byte sent, F4
// coming back as 0B.
std::vector<std::uint8_t> Inverted(std::vector<std::uint8_t> bytes)
{
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(~b);
    return bytes;
}

// One exchange and the reports it must produce. Without fScripted, reply and iEcho are not used.
// adwStatuses must hold at least one entry, because the test reads the first and last report.
struct ExchangeCase {
    const char* pszName;
    std::uint8_t bFirmware;
    std::vector<std::uint8_t> request;
    bool fScripted;                       // else the unscripted echo model answers
    std::vector<std::uint8_t> reply;      // scripted answer (empty: none)
    int iEcho;
    std::vector<DWORD> adwStatuses;       // reports other than idle and busy
    std::vector<std::uint8_t> lastData;   // data of the last of them
};

// A good echo gives USBRS_TXDATA and then one closing report. A missing or wrong echo ends the
// exchange with a single report, which carries the request if nothing was heard and otherwise the
// bytes heard. A bad checksum still delivers the spoiled bytes, while a timeout delivers none.
const ExchangeCase aExchangeCases[] = {
    {"NBusAnswer", kFwNBus, kNBusRequest, true, kNBusAnswer, NUSB_SIM_ECHO_NORMAL,
     {USBRS_TXDATA, USBRS_RXDATA}, kNBusAnswer},
    {"NBusBadChecksum", kFwNBus, kNBusRequest, true, Spoiled(kNBusAnswer), NUSB_SIM_ECHO_NORMAL,
     {USBRS_TXDATA, USBRS_CHKSUM}, Spoiled(kNBusAnswer)},
    {"NBusNoAnswer", kFwNBus, kNBusRequest, true, {}, NUSB_SIM_ECHO_NORMAL,
     {USBRS_TXDATA, USBRS_RXTIMEOUT}, {}},
    {"NBusNoEcho", kFwNBus, kNBusRequest, true, {}, NUSB_SIM_ECHO_NONE, {USBRS_NO_ECHO}, kNBusRequest},
    {"NBusWrongEcho", kFwNBus, kNBusRequest, true, {}, NUSB_SIM_ECHO_ALTERED,
     {USBRS_WRONG_ECHO}, Inverted(kNBusRequest)},
    {"NBusEchoModel", kFwNBus, kNBusRequest, false, {}, 0, {USBRS_TXDATA, USBRS_RXDATA}, kNBusRequest},
    {"KLineAnswer", kFwKLine, kKLineRequest, true, kKLineAnswer, NUSB_SIM_ECHO_NORMAL,
     {USBRS_TXDATA, USBRS_RXDATA}, kKLineAnswer},
    {"KLineBadChecksum", kFwKLine, kKLineRequest, true, Spoiled(kKLineAnswer), NUSB_SIM_ECHO_NORMAL,
     {USBRS_TXDATA, USBRS_CHKSUM}, Spoiled(kKLineAnswer)},
    {"KLineRawOneByteAnswer", kFwKLine, {0x03, 0x10, 0x00}, true, {0x5A}, NUSB_SIM_ECHO_NORMAL,
     {USBRS_TXDATA, USBRS_RXDATA}, {0x5A}},
    {"KLineNoAnswer", kFwKLine, kKLineRequest, true, {}, NUSB_SIM_ECHO_NORMAL,
     {USBRS_TXDATA, USBRS_RXTIMEOUT}, {}},
};

class ExchangeSequenceTest : public ExchangeTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeSequenceTest, ReportsFollowTheLine)
{
    const ExchangeCase& c = GetParam();
    Plug(0, 1, c.bFirmware);
    OpenStarted(0);
    EXPECT_EQ(USBRS_IDLE, Poll().dwStatus);
    if (c.fScripted)
        NusbStandin_ScriptReply(0, c.reply.data(), static_cast<uint32_t>(c.reply.size()), kReplyDelayMs, c.iEcho);
    std::vector<Seen> seen = Exchange(c.request);
    // Stops the case on a wrong count, since the lines below index both lists and take the front
    // and back of seen.
    ASSERT_EQ(c.adwStatuses.size(), seen.size());
    for (size_t i = 0; i < seen.size(); i++) EXPECT_EQ(c.adwStatuses[i], seen[i].dwStatus) << i;
    // The echo report carries the request itself. In the echo failures the first report is also
    // the last, and lastData covers it.
    if (seen.front().dwStatus == USBRS_TXDATA) {
        EXPECT_EQ(c.request, seen.front().data);
    }
    EXPECT_EQ(c.lastData, seen.back().data);
    // The closing report is given out once; the next poll finds the adapter idle with no time
    // passed.
    EXPECT_EQ(USBRS_IDLE, Poll().dwStatus);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Firmware, ExchangeSequenceTest, ::testing::ValuesIn(aExchangeCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The simulator's scenarios, which COM-port tests hand to the simulator
// host, play on the adapter's line just the same.
TEST_F(ExchangeTest, SimulatorScenarioAnswersOnTheLine)
{
    Plug(0, 1, kFwKLine);
    OpenStarted(0);
    // Built from the same vectors the checks use, so script and expectation cannot drift apart.
    const std::string scenario = "line delay=20 ; answers 20 ms after the request\n" + HexBytes(kKLineRequest) + "-> " +
                                 HexBytes(kKLineAnswer) + " ; start communication\n";
    char szError[128] = "";
    ASSERT_EQ(1, NusbStandin_AttachScenario(0, scenario.c_str(), szError, sizeof szError)) << szError;
    std::vector<Seen> seen = Exchange(kKLineRequest);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(USBRS_TXDATA, seen[0].dwStatus);
    EXPECT_EQ(USBRS_RXDATA, seen[1].dwStatus);
    EXPECT_EQ(kKLineAnswer, seen[1].data);
    // zz is not a hex byte: the scenario is refused with 0 and a text saying why.
    EXPECT_EQ(0, NusbStandin_AttachScenario(0, "12 -> zz\n", szError, sizeof szError));
    EXPECT_NE('\0', szError[0]);
}

TEST_F(ExchangeTest, OtherBusMembersAreReportedWhileIdle)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    const std::vector<std::uint8_t> other = WithXor({0x34, 0x03, 0x11, 0x22});
    // Nothing was sent by the tester, so no echo report comes first and the single report is the
    // other member's telegram, checksum 04 included.
    NusbStandin_LineSend(0, other.data(), static_cast<uint32_t>(other.size()), kReplyDelayMs);
    std::vector<Seen> seen = PollUntilQuiet();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(USBRS_RXDATA, seen[0].dwStatus);
    EXPECT_EQ(other, seen[0].data);
}

TEST_F(ExchangeTest, ResetStopsTheFirmwareUntilStarted)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    ASSERT_EQ(1u, _NUSB_Reset(hUsb));
    // The handle stays open over the reset; only the firmware stops, and it says so in its status
    // until it is started again.
    EXPECT_EQ(USBRS_STOP, Poll().dwStatus);
    ASSERT_EQ(1u, _NUSB_Start(hUsb));
    EXPECT_EQ(USBRS_IDLE, Poll().dwStatus);
}

TEST_F(ExchangeTest, TelegramWhileTheLastIsOnTheWireOverflows)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    NusbTxData tx = {};
    tx.cb = sizeof tx;
    tx.cbData = static_cast<DWORD>(kNBusRequest.size());
    std::copy(kNBusRequest.begin(), kNBusRequest.end(), tx.abData);
    ASSERT_EQ(1u, _NUSB_TxData(hUsb, &tx));
    // The clock has not moved, so the first telegram is still going out. This call succeeds all
    // the same; the overflow shows only in the next report.
    ASSERT_EQ(1u, _NUSB_TxData(hUsb, &tx));
    EXPECT_EQ(USBRS_FIFO_OV, Poll().dwStatus);
}

TEST_F(ExchangeTest, NBusModesAreTaken)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    ASSERT_EQ(1u, _NUSB_NBUS_SetBlock(hUsb, 0x33, 9600));
    ASSERT_EQ(1u, _NUSB_NBUS_SimulateNoise(hUsb, 10, 20, 30, 40, 50));
    NusbStandinModes m;
    NusbStandin_GetModes(0, &m);
    EXPECT_EQ(0x33, m.bNBusVersion);
    EXPECT_EQ(9600, m.wBlockBaud);
    EXPECT_EQ(50, m.awNoise[4]);
    // Block telegrams carry no length: the answer ends with the quiet line.
    const std::vector<std::uint8_t> block = WithXor({0x48, 0x00, 0x10});
    // The second byte is data here: read as a length, 12 would demand 18 more bytes where only 34
    // and the checksum EE follow.
    const std::vector<std::uint8_t> answer = WithXor({0xC8, 0x12, 0x34});
    NusbStandin_ScriptReply(0, answer.data(), static_cast<uint32_t>(answer.size()), 5, NUSB_SIM_ECHO_NORMAL);
    std::vector<Seen> seen = Exchange(block);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(USBRS_RXDATA, seen[1].dwStatus);
    EXPECT_EQ(answer, seen[1].data);
}

TEST_F(ExchangeTest, ModeRequestsOfAnotherFirmwareAreRefused)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    // The N-Bus firmware is running, so a request of the neutral firmware returns 0.
    EXPECT_EQ(0u, _NUSB_Neutral_SetBaud(hUsb, 2400, 0));
    Plug(0, 1, 0);
    // Opened without a start, unlike the other cases, because only the loader is there.
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    EXPECT_EQ(0u, _NUSB_KLINE_SetBlock(hUsb, 10400));
    NusbTxData tx = {};
    tx.cb = sizeof tx;
    EXPECT_EQ(0u, _NUSB_TxData(hUsb, &tx)) << "the loader has no pipes";
}

// The neutral firmware drops the echo of its own bytes: the tester reads
// only the answer.
TEST_F(ExchangeTest, NeutralUartSendsAndHearsTheAnswerWithoutItsEcho)
{
    Plug(0, 1, kFwNeutral);
    OpenStarted(0);
    ASSERT_EQ(1u, _NUSB_Neutral_SetBaud(hUsb, 2400, 0));
    const BYTE abSend[3] = {0x10, 0x20, 0x30};
    const BYTE abAnswer[2] = {0xA5, 0x5A};
    NusbStandin_ScriptReply(0, abAnswer, sizeof abAnswer, kReplyDelayMs, NUSB_SIM_ECHO_NORMAL);
    ASSERT_EQ(1u, _NUSB_Neutral_Tx(hUsb, abSend, sizeof abSend));
    // The presets differ from the expected values, so an output the call leaves untouched cannot
    // pass.
    BYTE bState = 0xEE, bNrTx = 0, bNrRx = 0xEE;
    ASSERT_EQ(1u, _NUSB_Neutral_Status(hUsb, &bState, &bNrTx, &bNrRx));
    EXPECT_EQ(USBRS_IDLE, bState);
    // The transmit buffer has room for 64 bytes, and the three just handed over still occupy it.
    EXPECT_EQ(61, bNrTx);
    EXPECT_EQ(0, bNrRx);
    // At 2400 baud a byte takes roughly 4 to 5 ms, so three bytes out, the 30 ms delay and two
    // bytes back are well over by then.
    NusbStandin_AdvanceMs(200);
    ASSERT_EQ(1u, _NUSB_Neutral_Status(hUsb, &bState, &bNrTx, &bNrRx));
    EXPECT_EQ(64, bNrTx);
    // Two and not five: the echo of the three sent bytes is not counted.
    EXPECT_EQ(2, bNrRx);
    BYTE abGot[64] = {};
    // cb is the number of bytes wanted on entry and the number delivered on return. Asking for one
    // leaves the second byte in the buffer for the next read.
    BYTE cb = 1;
    ASSERT_EQ(1u, _NUSB_Neutral_Rx(hUsb, abGot, &cb));
    EXPECT_EQ(1, cb);
    EXPECT_EQ(0xA5, abGot[0]);
    // More than is left may be asked for; the call succeeds and returns the one byte remaining.
    cb = 64;
    ASSERT_EQ(1u, _NUSB_Neutral_Rx(hUsb, abGot, &cb));
    EXPECT_EQ(1, cb);
    EXPECT_EQ(0x5A, abGot[0]);
}

// The receive-state knob: the status reads that find bytes report the
// state asked for, as many times as asked; the transmit room likewise.
TEST_F(ExchangeTest, NeutralStatusKnobReportsTheStateAskedFor)
{
    Plug(0, 1, kFwNeutral);
    OpenStarted(0);
    ASSERT_EQ(1u, _NUSB_Neutral_SetBaud(hUsb, 2400, 0));
    const BYTE abAnswer[1] = {0x0F};
    NusbStandin_ScriptReply(0, abAnswer, sizeof abAnswer, kReplyDelayMs, NUSB_SIM_ECHO_NORMAL);
    // State 101 for one status read that finds bytes, and a transmit room of 3.
    NusbStandin_SetNeutralStatus(0, 101, 1, 3);
    const BYTE abSend[1] = {0x0D};
    BYTE bState = 0, bNrTx = 0, bNrRx = 0;
    // This read finds no bytes, so it does not use up the one report of state 101, but the
    // transmit room already shows.
    ASSERT_EQ(1u, _NUSB_Neutral_Status(hUsb, &bState, &bNrTx, &bNrRx));
    EXPECT_EQ(USBRS_IDLE, bState) << "nothing received yet";
    EXPECT_EQ(3, bNrTx);
    ASSERT_EQ(1u, _NUSB_Neutral_Tx(hUsb, abSend, sizeof abSend));
    NusbStandin_AdvanceMs(200);
    ASSERT_EQ(1u, _NUSB_Neutral_Status(hUsb, &bState, &bNrTx, &bNrRx));
    EXPECT_EQ(101, bState);
    EXPECT_EQ(1, bNrRx);
    // The received byte has not been fetched in between, so the return to idle comes from the
    // used-up count alone.
    ASSERT_EQ(1u, _NUSB_Neutral_Status(hUsb, &bState, &bNrTx, &bNrRx));
    EXPECT_EQ(USBRS_IDLE, bState) << "the knob was for one read";
}

TEST_F(ExchangeTest, NeutralLineLevelFollowsTheState)
{
    Plug(0, 1, kFwNeutral);
    OpenStarted(0);
    NusbStandinModes m;
    // Both levels are set in turn, so a level stuck at either value fails one of the checks.
    ASSERT_EQ(1u, _NUSB_Neutral_SetTxState(hUsb, 1));
    NusbStandin_GetModes(0, &m);
    EXPECT_EQ(1, m.bLineLevel);
    ASSERT_EQ(1u, _NUSB_Neutral_SetTxState(hUsb, 0));
    NusbStandin_GetModes(0, &m);
    EXPECT_EQ(0, m.bLineLevel);
}
}  // namespace
