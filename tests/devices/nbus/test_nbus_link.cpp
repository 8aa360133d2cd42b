// The N-Bus line and message tables: framing, the receive cases over the
// real serial path against the simulator, the handler-result mapping of
// fExecMsgTableEntry, the request words and the tables' data.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_msgtable.h"
#include "tests/support/nbus_line_audit.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_line_times.h"
#include "tests/support/sim_session.h"
#include "tests/support/slow_rx_take.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(1);
const DWORD kThreadEndBoundMs = 30000;

const UINT kIdsInvalidLength = 22003;
const UINT kIdsTimeout = 22021;
const UINT kIdsChecksum = 22024;
const UINT kIdsWrongEcho = 22025;
const UINT kIdsNoAdapter = 22031;

std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> v;
    for (int x : values) v.push_back(static_cast<BYTE>(x));
    return v;
}

// What the test handler saw.
struct HandlerLog {
    int iCalls = 0;
    int iResult = NRX_OK;
    std::vector<BYTE> answer;
};
HandlerLog g_handler;

int OnRx_Test(const BYTE* pbAnswer, DWORD cbAnswer)
{
    g_handler.iCalls++;
    g_handler.answer.assign(pbAnswer, pbAnswer + cbAnswer);
    return g_handler.iResult;
}

DWORD OnTx_Skip(BYTE*, DWORD)
{
    return 0;
}

// Turns 51 0A into 51 0B 01: a builder may change and extend the payload.
DWORD OnTx_Extend(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[1] = 0x0B;
    pbMsg[cbMsg] = 0x01;
    return cbMsg + 1;
}

const NBusMsgTableEntry aTestTable[] = {
    {{0x51, 0x0A}, 2, MSG_INIT, 0, 0, nullptr, OnRx_Test, 0x00, 0x99, {}},
    {{0x51, 0x0A}, 2, MSG_INIT, 0, 0, OnTx_Skip, OnRx_Test, 0x00, 0x99, {}},
    {{0x51, 0x0A}, 2, MSG_INIT, 0, 0, OnTx_Extend, OnRx_Test, 0x00, 0x99, {}},
};
const DWORD kPlainEntry = 0;
const DWORD kSkippedEntry = 1;
const DWORD kExtendedEntry = 2;

// The line of DeviceNBus on the simulator's port, its threads running (the
// module's own thread is not), the protocol recorded; the line probes, so a
// failed request gives up after two tries.
class NBusLineTest : public ::testing::Test {
protected:
    void SetUp() override { g_handler = HandlerLog(); }
    void TearDown() override { Disconnect(); }
    // Starts the threads, opens the port the simulator serves and lets the
    // receiver listen (for telegrams, or for block telegrams at dwBaud).
    bool Connect(DWORD dwBaud = 0, bool fBlocks = false, const NBusLineConstants* pConst = &NBusLineConstantsHeater)
    {
        if (!NBusStartOnCom(&NBus.link, &bNBusVersion, kSimPort, pConst, dwBaud, fBlocks)) return false;
        NBus.link.SetProbing(TRUE);
        return true;
    }
    // Safe when nothing was started: the line ends its threads (each waited
    // for, not killed, within its bound) and closes the port.
    void Disconnect() { NBus.link.Exit(); }
    static std::vector<BYTE> Answer()
    {
        DWORD cb = 0;
        const BYTE* pb = NBus.link.Answer(&cb);
        return std::vector<BYTE>(pb, pb + cb);
    }
    // The scenario's 51 0A and then its 50 02, each answered.
    void ExchangeVersionThenInputs() const
    {
        const BYTE abVersion[] = {0x51, 0x0A};
        ASSERT_TRUE(NBus.link.Exchange(abVersion, sizeof(abVersion))) << AllLines();
        const BYTE abInputs[] = {0x50, 0x02};
        ASSERT_TRUE(NBus.link.Exchange(abInputs, sizeof(abInputs))) << AllLines();
    }
    bool HasLine(const std::wstring& text, int iColor) const { return recorder_.Has(text, iColor); }
    std::wstring AllLines() const { return recorder_.All(); }

    NBusLineGlobals globals_{FALSE};
    NBusProtocolLines recorder_;
};

std::vector<BYTE> Framed(const NBusLink& link)
{
    DWORD cb = 0;
    const BYTE* pb = link.Telegram(&cb);
    return std::vector<BYTE>(pb, pb + cb);
}

TEST(NBusTelegram, FramesPayloadWithAddressLengthAndXor)
{
    NBusLink t;
    t.SetAddresses(0xF4, 0x4F);
    const BYTE abPayload[] = {0x51, 0x0A};
    ASSERT_TRUE(t.Frame(abPayload, sizeof(abPayload)));
    EXPECT_EQ(Framed(t), Bytes({0xF4, 0x03, 0x51, 0x0A, 0xAC}));
}

// A free telegram carries up to 256 data bytes, but the frame must fit the
// 256-byte transmit buffer with its length byte; longer payloads wrapped the
// length byte and ran past the buffer.
TEST(NBusTelegram, RefusesPayloadsTheBufferCannotHold)
{
    NBusLink t;
    t.SetAddresses(0xF4, 0x4F);
    std::vector<BYTE> payload(kNBusBufferBytes, 0x5A);

    ASSERT_TRUE(t.Frame(payload.data(), kNBusMaxPayloadBytes));
    EXPECT_EQ(kNBusMaxPayloadBytes, 253u);
    const std::vector<BYTE> framed = Framed(t);
    EXPECT_EQ(framed.size(), kNBusBufferBytes);
    EXPECT_EQ(framed[1], 0xFE);
    BYTE bXor = 0;
    for (BYTE b : framed) bXor ^= b;
    EXPECT_EQ(bXor, 0);

    NBusLink fresh;
    for (DWORD cb : {kNBusMaxPayloadBytes + 1, kNBusBufferBytes, static_cast<DWORD>(0)}) {
        SCOPED_TRACE(cb);
        EXPECT_FALSE(fresh.Frame(payload.data(), cb));
        EXPECT_EQ(Framed(fresh).size(), 0u) << "nothing framed";
        EXPECT_FALSE(fresh.Exchange(payload.data(), cb)) << "refused before any line activity";
    }
}

struct ReceiveCase {
    const char* pszName;
    const char* pszScenario;     // after the line statement
    BOOL fResult;
    int iHandlerCalls;
    std::vector<BYTE> answer;    // what the handler saw, from the command byte
    UINT idError;                // expected error line, 0: no error line at all
    const wchar_t* pszRxLine;    // an Rx line that must be logged, or null
};

// Every case asks 51 0A (F4 03 51 0A AC) through fExecMsgTableEntry. A
// refused answer ends its try at the answer time-out, not the subject here:
// a short one.
TEST_F(NBusLineTest, ReceiveCasesOverTheSerialLine)
{
    const NBusLineConstants shortTimes = NBusShortTimes(NBusLineConstantsHeater, kNBusAnsweredTimeoutMs);
    const ReceiveCase aCases[] = {
        {"GoodAnswer", "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; version 3.3\n", TRUE, 1, Bytes({0xD1, 0x0A, 0x33}), 0,
         L"Rx: 4F 04 D1 0A 33 A3"},
        {"LengthOne", "F4 03 51 0A AC -> 4F 01 4E always ; length below the minimum\n", FALSE, 0, {},
         kIdsInvalidLength, nullptr},
        {"Length181", "F4 03 51 0A AC -> 4F B5 always ; length above the maximum\n", FALSE, 0, {}, kIdsInvalidLength,
         nullptr},
        {"BadChecksum", "F4 03 51 0A AC -> 4F 04 D1 0A 33 00 always ; XOR over all not 0\n", FALSE, 0, {},
         kIdsChecksum, L"Rx: 4F 04 D1 0A 33 00"},
        {"EchoWrongInOneByte", "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 badecho=2 always ; the command byte echoes inverted\n",
         FALSE, 0, {}, kIdsWrongEcho, nullptr},
        {"EchoWrongInLength", "F4 03 51 0A AC -> F4 02 51 A7 noecho always ; a shorter telegram where the echo belongs\n",
         FALSE, 0, {}, kIdsWrongEcho, L"Rx: F4 02 51 A7"},
        {"NoEcho", "F4 03 51 0A AC -> noecho silent always ; no line interface: nothing comes back\n", FALSE, 0, {},
         kIdsNoAdapter, nullptr},
        {"ForeignAddressOnlyLogged",
         "F4 03 51 0A AC -> 4E 03 D1 0A 96 4F 04 D1 0A 33 A3 ; another member's telegram, then the answer\n", TRUE, 1,
         Bytes({0xD1, 0x0A, 0x33}), 0, L"Rx: 4E 03 D1 0A 96"},
        {"AnswerSplitOverReads",
         "F4 03 51 0A AC -> 4F 04 D1 ; the answer begins\n"
         "-> 0A 33 A3 delay=40 ; and ends after a pause longer than a read's inter-byte time-out\n",
         TRUE, 1, Bytes({0xD1, 0x0A, 0x33}), 0, L"Rx: 4F 04 D1 0A 33 A3"},
        // The echo is read together with the answer's address and length
        // byte; an answer later than the line-idle time after the echo is
        // read on its own, and an answer that stops after its address byte
        // is a telegram cut short.
        {"AnswerLaterThanTheIdleTime", "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 delay=90 ; twice the idle time\n", TRUE,
         1, Bytes({0xD1, 0x0A, 0x33}), 0, L"Rx: 4F 04 D1 0A 33 A3"},
        {"AddressByteThenSilence", "F4 03 51 0A AC -> 4F always ; no length byte follows\n", FALSE, 0, {},
         kIdsTimeout, L"Rx: 4F"},
    };
    for (const ReceiveCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        g_handler = HandlerLog();
        recorder_.Clear();
        {
            SimSession sim(kSimPort, std::string("line baud=2400 format=8E1\n") + c.pszScenario);
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            ASSERT_TRUE(Connect(0, false, &shortTimes)) << "error " << GetLastError() << "\n" << sim.LogText();
            EXPECT_EQ(fExecMsgTableEntry(aTestTable, kPlainEntry), c.fResult) << AllLines();
            Disconnect();
            const std::vector<BYTE> tester = sim.Bytes("tester");
            ASSERT_GE(tester.size(), 5u);
            EXPECT_EQ(std::vector<BYTE>(tester.begin(), tester.begin() + 5), Bytes({0xF4, 0x03, 0x51, 0x0A, 0xAC}));
        }
        EXPECT_EQ(g_handler.iCalls, c.iHandlerCalls);
        EXPECT_EQ(g_handler.answer, c.answer);
        if (c.idError) {
            EXPECT_TRUE(HasLine(FirstLineOfText(c.idError), PLC_ERROR)) << AllLines();
        } else {
            EXPECT_FALSE(HasLine(L"", PLC_ERROR)) << AllLines();
        }
        if (c.pszRxLine) {
            EXPECT_TRUE(HasLine(c.pszRxLine, PLC_RX)) << AllLines();
        }
        EXPECT_FALSE(c.fResult && HasLine(FirstLineOfText(kIdsTimeout), PLC_ERROR));
    }
}

// Bytes the block receiver still reads after the first byte.
TEST(NBusBlock, BytesExpectedByVersionCommandAndEcho)
{
    struct Case {
        BYTE bVersion;
        BYTE bFirst;
        BOOL fEchoPending;
        BYTE bLastSent;
        DWORD dwExpected;
    };
    const Case aCases[] = {
        {0x25, 0x04, TRUE, 0x04, 3},   // below 3.0 the last command sent decides
        {0x25, 0x09, TRUE, 0x09, 1},
        {0x25, 0x04, FALSE, 0x04, 2},
        {0x25, 0x77, TRUE, 0x03, 2},
        {0x33, 0x03, TRUE, 0x03, 2},   // read cell: the echo is shorter than the answer
        {0x33, 0x03, FALSE, 0x03, 3},
        {0x33, 0x04, FALSE, 0x04, 3},
        {0x33, 0x05, TRUE, 0x05, 2},
        {0x33, 0x09, TRUE, 0x09, 1},
        {0x31, 0x09, TRUE, 0x09, 2},   // leave: one byte shorter only from 3.2
        {0x33, 0x09, FALSE, 0x09, 2},
        {0x33, 0x4F, FALSE, 0x03, 0},  // not a block command: discarded
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bVersion) << " " << int(c.bFirst) << " echo "
                                        << c.fEchoPending);
        EXPECT_EQ(c.dwExpected, NBusBlockBytesExpected(c.bVersion, c.bFirst, c.fEchoPending, c.bLastSent));
    }
}

struct BlockCase {
    const char* pszName;
    BYTE bVersion;
    std::vector<BYTE> block;       // without its checksum
    const char* pszScenario;       // after the line statement
    BOOL fResult;
    std::vector<BYTE> answer;
    UINT idError;                  // 0: no error line
};

// Block telegrams ([command][data][XOR]) at the block rate, echo first.
TEST_F(NBusLineTest, BlockTelegramsOverTheSerialLine)
{
    const DWORD kBlockBaud = 9600;
    const BYTE bSavedVersion = bNBusVersion;
    const BlockCase aCases[] = {
        {"ReadCell", 0x33, Bytes({0x03, 0x10}), "03 10 13 -> 03 10 AB B8 ; the cell's value AB\n", TRUE,
         Bytes({0x03, 0x10, 0xAB, 0xB8}), 0},
        {"WriteCellBelowVersion3", 0x25, Bytes({0x04, 0x10, 0x55}), "04 10 55 41 -> 04 55 51 ; written\n", TRUE,
         Bytes({0x04, 0x55, 0x51}), 0},
        {"BadChecksum", 0x33, Bytes({0x03, 0x10}), "03 10 13 -> 03 10 AB 00 always\n", FALSE, {}, kIdsChecksum},
        {"Silence", 0x33, Bytes({0x03, 0x10}), "03 10 13 -> silent always\n", FALSE, {}, kIdsTimeout},
    };
    for (const BlockCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        recorder_.Clear();
        bNBusVersion = c.bVersion;
        SimSession sim(kSimPort, std::string("line baud=9600 format=8E1\n") + c.pszScenario);
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ASSERT_TRUE(Connect(kBlockBaud, true)) << sim.LogText();
        EXPECT_EQ(c.fResult, NBus.link.ExchangeBlock(c.block.data(), static_cast<DWORD>(c.block.size())))
            << AllLines();
        if (c.fResult) {
            EXPECT_EQ(c.answer, Answer());
        }
        Disconnect();
        if (c.idError) {
            EXPECT_TRUE(HasLine(FirstLineOfText(c.idError), PLC_ERROR)) << AllLines();
        } else {
            EXPECT_FALSE(HasLine(L"", PLC_ERROR)) << AllLines();
        }
    }
    bNBusVersion = bSavedVersion;
    NBusLink t;
    const std::vector<BYTE> tooLong(kNBusBufferBytes, 0x03);
    EXPECT_FALSE(t.ExchangeBlock(tooLong.data(), kNBusMaxBlockBytes + 1));
    EXPECT_EQ(0u, Framed(t).size());
}

// Waits (a bound against a hung run, not a timing check) until done() holds.
template <typename Done>
bool WaitUntil(Done done, DWORD dwBoundMs)
{
    const DWORD kStepMs = 5;
    for (DWORD dwWaited = 0; !done(); dwWaited += kStepMs) {
        if (dwWaited >= dwBoundMs) return false;
        Sleep(kStepMs);
    }
    return true;
}

// Counts the step ends of the link's threads, by kind, while it lives (the
// line's step-end hook): a pass that has ended has done all it does (the
// receiver's answer event set, the transmitter's telegram written or not).
class StepCounter {
public:
    StepCounter()
    {
        for (std::atomic<long>& c : cSteps_) c = 0;
        NBusSetStepEndHook(Hook);
    }
    ~StepCounter() { NBusSetStepEndHook(nullptr); }
    static long Count(NBusThreadKind kind) { return cSteps_[kind]; }

private:
    static const DWORD kKinds = NTK_RECEIVE + 1;
    static void Hook(const NBusLink*, NBusThreadKind kind)
    {
        if (kind < kKinds) cSteps_[kind]++;
    }
    static std::atomic<long> cSteps_[kKinds];
};
std::atomic<long> StepCounter::cSteps_[StepCounter::kKinds];

// The sender resets the answer event before each send: an answer that comes
// after its request was given up must not pass for the answer to the next
// request. With one try per request, the unit answers 51 0A only long after
// the tester stopped waiting (its short answer time-out), and 50 02 at once.
TEST_F(NBusLineTest, LateAnswerToOneRequestDoesNotCompleteTheNext)
{
    const DWORD kLateMs = 2000;   // far behind the short answer wait
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 late-cmd=0x51 late-ms=" + std::to_string(kLateMs)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    NBusLineConstants oneTry = NBusShortTimes(NBusLineConstantsHeater, kNBusAnsweredTimeoutMs);
    oneTry.dwTries = 1;
    oneTry.dwProbeTries = 1;
    ASSERT_TRUE(Connect(0, false, &oneTry)) << sim.LogText();

    const BYTE abVersion[] = {0x51, 0x0A};
    ASSERT_FALSE(NBus.link.Exchange(abVersion, sizeof(abVersion)))
        << "the one try must end before the late answer\n" << AllLines();
    // The late answer arrives while nobody waits: the receive thread hands it
    // over (logs it, sets the answer event) within one pass. The receiver
    // then waits for the next telegram in a pass that only a byte or a
    // request ends: once it has taken a park, the pass that handed the
    // answer over has ended and the event is set. It listens again.
    const std::wstring lateAnswer = L"Rx: 4F 04 D1 0A 33 A3";
    ASSERT_TRUE(WaitUntil([&] { return HasLine(lateAnswer, PLC_RX); }, kLateMs + kThreadEndBoundMs)) << AllLines();
    ASSERT_TRUE(NBus.link.Park());
    NBus.link.Listen();

    const BYTE abInputs[] = {0x50, 0x02};
    ASSERT_TRUE(NBus.link.Exchange(abInputs, sizeof(abInputs))) << AllLines();
    const std::vector<BYTE> answer = Answer();
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(Bytes({0x4F, 0x08, 0xD0, 0x02}), std::vector<BYTE>(answer.begin(), answer.begin() + 4))
        << "the answer to 50 02, not the late one to 51 0A";
    Disconnect();
    const std::vector<BYTE> tester = sim.Bytes("tester");
    EXPECT_EQ(Bytes({0xF4, 0x03, 0x51, 0x0A, 0xAC, 0xF4, 0x03, 0x50, 0x02, 0xA5}), tester);
}

// Runs fn on a thread of its own; whether it returned within dwBoundMs. One
// that has not is released by pfnRelease (and then waited for), so that a
// wrong case fails instead of hanging the program.
template <typename Fn>
bool ReturnsWithin(Fn fn, DWORD dwBoundMs, void (*pfnRelease)())
{
    HANDLE hevDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread t([&] {
        fn();
        SetEvent(hevDone);
    });
    const bool fReturned = WaitForSingleObject(hevDone, dwBoundMs) == WAIT_OBJECT_0;
    if (!fReturned) pfnRelease();
    t.join();
    CloseHandle(hevDone);
    return fReturned;
}

void StopTheLine()
{
    NBus.link.Stop();
}

// A reconnect parks the receiver while a telegram is arriving (slowly, byte
// by byte): the park is taken at once and the telegram dropped, and after
// the receiver listens again the next exchange is answered. The receiver
// used to write its own next state when its read ended, over the park
// asked for meanwhile, and the connect then waited for ever.
TEST_F(NBusLineTest, ParkTakesAReceiverMidTelegramAndTheLineConnectsAgain)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                             "F4 03 51 0A AC -> 4F 10 D1 0A 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 85"
                             " delay=1000 gap=40 ; a long answer, slowly, after the one try has given up\n"
                             "wakeup -> ; the reconnect\n"
                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; the request after the reconnect\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    NBusLineConstants oneTry = NBusLineConstantsHeater;
    oneTry.dwProbeTries = 1;
    ASSERT_TRUE(Connect(0, false, &oneTry)) << sim.LogText();
    const BYTE abVersion[] = {0x51, 0x0A};
    ASSERT_FALSE(NBus.link.Exchange(abVersion, sizeof(abVersion))) << AllLines();
    ASSERT_TRUE(WaitUntil([] { return NBus.link.RxState() == NRS_REST; }, kThreadEndBoundMs)) << AllLines();

    BOOL fParked = FALSE;
    ASSERT_TRUE(ReturnsWithin([&] { fParked = NBus.link.Park(); }, kThreadEndBoundMs, StopTheLine))
        << "the park was lost";
    ASSERT_TRUE(fParked);
    EXPECT_EQ(NRS_IDLE, NBus.link.RxState());
    // The reconnect's wake-up, once the unit has finished talking: its
    // receive purge takes what is left of the telegram.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<uint8_t> device = sim.Bytes("device");
            return !device.empty() && device.back() == 0x85;
        },
        kThreadEndBoundMs));
    ASSERT_TRUE(NBus.link.WakeUpFast());
    NBus.link.Listen();
    ASSERT_TRUE(NBus.link.Exchange(abVersion, sizeof(abVersion))) << AllLines();
    EXPECT_EQ(Bytes({0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA3}), Answer());
    Disconnect();
    EXPECT_FALSE(HasLine(L"Rx: 4F 10 D1 0A 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 85", PLC_RX))
        << "the telegram cut by the park was taken whole\n" << AllLines();
}

// A stop wakes a receiver that waits on a quiet line without a time limit.
TEST_F(NBusLineTest, StopWakesTheReceiverOnAQuietLine)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ASSERT_TRUE(Connect()) << sim.LogText();
    ASSERT_TRUE(WaitUntil([] { return NBus.link.RxState() == NRS_ADDRESS && NBus.link.InStep(NTK_RECEIVE); },
                          kThreadEndBoundMs));
    NBus.link.Stop();
    EXPECT_TRUE(NBus.link.WaitQuiet(kThreadEndBoundMs)) << "the receiver still waits";
}

// Tries of one exchange while another member keeps the line busy for longer
// than two answer times: the request events of the later tries must not
// send the telegram again once the line is free. It went out twice back to
// back, the second without an idle line; and each event left over sends
// nothing either once the line is idle again after the answer (41 ms on):
// the transmit thread's step that takes it is waited for, and a request
// after it shows that the unit heard everything sent before.
TEST_F(NBusLineTest, ATrySendsOneTelegramHoweverLongTheLineStaysBusy)
{
    const int kForeignTelegrams = 130;   // about 3 s at 2400 Bd 8E1: ends in the third try
    std::string burst;
    for (int i = 0; i < kForeignTelegrams; i++) burst += " 34 03 11 22 04";
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3" + burst +
                                 " ; the answer, then another member's telegrams back to back\n"
                             "F4 03 50 02 A5 -> 4F 03 D0 02 9E always ; answered whenever it comes\n"
                             "F4 03 50 03 A4 -> 4F 03 D0 03 9F always ; the request after the look\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    NBusLineConstants fiveTries = NBusLineConstantsHeater;
    fiveTries.dwProbeTries = 5;
    StepCounter steps;
    ASSERT_TRUE(Connect(0, false, &fiveTries)) << sim.LogText();
    const BYTE abVersion[] = {0x51, 0x0A};
    ASSERT_TRUE(NBus.link.Exchange(abVersion, sizeof(abVersion))) << AllLines();
    const BYTE abInputs[] = {0x50, 0x02};
    ASSERT_TRUE(NBus.link.Exchange(abInputs, sizeof(abInputs))) << AllLines();
    EXPECT_EQ(Bytes({0x4F, 0x03, 0xD0, 0x02, 0x9E}), Answer());
    // The transmit thread makes a step for each request event it takes: the
    // one that wrote 51 0A, the one that wrote 50 02, and the one of the
    // events left over.
    const long kTransmitSteps = 3;
    ASSERT_TRUE(WaitUntil([&] { return StepCounter::Count(NTK_TRANSMIT) >= kTransmitSteps; }, kThreadEndBoundMs))
        << "no transmit step took the later tries' request events after the answer\n"
        << AllLines() << sim.LogText();
    const BYTE abNext[] = {0x50, 0x03};
    ASSERT_TRUE(NBus.link.Exchange(abNext, sizeof(abNext))) << AllLines();
    Disconnect();
    sim.Stop();
    EXPECT_EQ(1, CountTelegram(sim.Bytes("tester"), Bytes({0xF4, 0x03, 0x50, 0x02, 0xA5}))) << sim.LogText();
}

// A second answer to one request comes while the next request still waits
// for the idle line: it is shown, but only an answer after the next
// request's own echo completes that exchange. It used to complete it with
// the first request's data.
TEST_F(NBusLineTest, NoAnswerIsTakenBeforeItsRequestIsSent)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; version 3.3\n"
                             "-> 4F 04 D1 0A 33 A3 delay=20 ; the same answer again, before the line is idle\n"
                             "F4 03 50 02 A5 -> 4F 03 D0 02 9E ; the answer to the next request\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ASSERT_TRUE(Connect()) << sim.LogText();
    ASSERT_NO_FATAL_FAILURE(ExchangeVersionThenInputs());
    EXPECT_EQ(Bytes({0x4F, 0x03, 0xD0, 0x02, 0x9E}), Answer()) << AllLines();
    Disconnect();
    EXPECT_FALSE(HasLine(L"", PLC_ERROR)) << AllLines();
}

// Another member speaks late in the line's idle time after an answer. The
// transmit thread times the idle time itself: it must count it again from
// that telegram's last byte, whether the receiver tells it of the telegram
// while it sleeps or the first byte is still waiting in the port when its
// time is up. Without that the request went out inside the member's
// telegram, which the simulator's log shows as a request after a few ms of
// quiet.
TEST_F(NBusLineTest, AnotherMembersTelegramLateInTheIdleTimeDelaysTheRequest)
{
    struct Case {
        const char* pszName;
        int iDelayMs;   // the member's first byte after the answer's end (the idle time is 41 ms)
    };
    // The first byte is in (4.6 ms after it began) 6.4 ms before the idle
    // time ends "near its end": a simulator that hands it out a few ms late
    // on a loaded machine must not push it past the end, where the request
    // may go and meet it on the wire as on any shared line.
    const Case aCases[] = {{"in the middle of the idle time", 20}, {"near its end", 30}};
    const double kIdleMs = 41;
    const double kAnswerMs = 1300;
    const size_t kTelegrams = 2;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                                 "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; version 3.3\n"
                                 "-> 34 03 11 22 04 delay=" + std::to_string(c.iDelayMs) +
                                     " ; another member, after the answer\n"
                                 "F4 03 50 02 A5 -> 4F 03 D0 02 9E ; the next request, after the idle time\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ASSERT_TRUE(Connect()) << sim.LogText();
        ASSERT_NO_FATAL_FAILURE(ExchangeVersionThenInputs());
        Disconnect();
        sim.Stop();
        const NBusLineAudit audit = AuditNBusLine(sim.Entries(), kIdleMs, kAnswerMs, 0);
        EXPECT_EQ(kTelegrams, audit.cTelegrams) << sim.LogText();
        EXPECT_EQ(0u, audit.cEarly) << audit.details << sim.LogText();
    }
}

// Another member's byte early in the idle time after an answer makes the
// line busy from before the receiver takes it, whether the receiver's watch
// after the answer finds it in the driver, or a wait on the port takes it
// (after a telegram that was no answer: another member's). Told busy only
// once the bytes were read, the line stayed quiet from the telegram before
// with no byte left in the driver for the transmit thread's own look, and
// the request went out inside the member's idle time. Every receive wait
// that has taken bytes is held for longer than the idle time, as a loaded
// machine may hold the receiver.
TEST_F(NBusLineTest, AMembersByteTheReceiverIsTakingKeepsTheLineBusy)
{
    struct Case {
        const char* pszName;
        const char* pszMembers;   // the simulator's unasked telegrams after the answer
    };
    const Case aCases[] = {
        {"found by the watch", "-> 55 delay=8 ; another member's one byte, early in the idle time\n"},
        {"taken by a wait", "-> 34 03 11 22 04 delay=5 ; another member's telegram\n"
                            "-> 55 delay=10 ; and one byte after it, early in its idle time\n"},
    };
    const DWORD kHoldMs = 45;   // longer than the idle time that is left
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, std::string("line baud=2400 format=8E1\n"
                                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; version 3.3\n") +
                                     c.pszMembers +
                                     "F4 03 50 02 A5 -> 4F 03 D0 02 9E ; the next request, after the idle time\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        {
            ScopedSlowRxTake slow(kHoldMs);
            ASSERT_TRUE(Connect()) << sim.LogText();
            ASSERT_NO_FATAL_FAILURE(ExchangeVersionThenInputs());
            Disconnect();
        }
        sim.Stop();
        const NBusLineAudit audit = AuditNBusLine(sim.Entries(), 41, 1300, 0);
        EXPECT_EQ(0u, audit.cEarly) << audit.details << sim.LogText();
    }
}

// A request waits in the transmit thread for the line's idle time, here a
// minute: a stop ends that wait (the thread leaves its step, so that the
// stop's wait for a quiet line ends long before the minute), and the
// request is not sent.
TEST_F(NBusLineTest, AStopEndsTheTransmitThreadsWaitForTheIdleTime)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; version 3.3\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    NBusLineConstants longIdle = NBusLineConstantsHeater;
    longIdle.dwLineIdleMs = 60000;   // twice the bound of the quiet wait below
    ASSERT_TRUE(Connect(0, false, &longIdle)) << sim.LogText();
    // The line is free after the listen: the first request goes at once.
    const BYTE abVersion[] = {0x51, 0x0A};
    ASSERT_TRUE(NBus.link.Exchange(abVersion, sizeof(abVersion))) << AllLines();
    const BYTE abInputs[] = {0x50, 0x02};
    ASSERT_TRUE(NBus.link.Send(abInputs, sizeof(abInputs)));
    ASSERT_TRUE(WaitUntil([] { return NBus.link.InStep(NTK_TRANSMIT) != FALSE; }, kThreadEndBoundMs));
    NBus.link.Stop();
    EXPECT_TRUE(NBus.link.WaitQuiet(kThreadEndBoundMs)) << "the transmit thread still waits for the idle time";
    Disconnect();
    sim.Stop();
    EXPECT_EQ(0, CountTelegram(sim.Bytes("tester"), Bytes({0xF4, 0x03, 0x50, 0x02, 0xA5}))) << sim.LogText();
}

// A wrong length byte (163) followed by silence ends as "Timeout!" after a
// byte gap, so the next try goes out and is answered. The receiver used to
// wait for 163 bytes for seconds, beyond both tries.
TEST_F(NBusLineTest, AWrongLengthByteCostsOneByteGapNotTheWholeLength)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                             "F4 03 51 0A AC -> 4F A3 D1 ; a length byte far beyond the answer, then silence\n"
                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; the second try answered\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ASSERT_TRUE(Connect()) << sim.LogText();
    const BYTE abVersion[] = {0x51, 0x0A};
    EXPECT_TRUE(NBus.link.Exchange(abVersion, sizeof(abVersion))) << AllLines();
    Disconnect();
    EXPECT_TRUE(HasLine(L"Rx: 4F A3 D1", PLC_RX)) << AllLines();
    EXPECT_TRUE(HasLine(FirstLineOfText(kIdsTimeout), PLC_ERROR)) << AllLines();
}

// A spoilt echo of the security-access telegram 47 03 k1..k8 is logged with
// the key masked, whether a gap cuts it short or its checksum is wrong: it
// used to go through the plain telegram line with the key in clear.
TEST_F(NBusLineTest, ASpoiltEchoOfTheKeyTelegramKeepsTheKeyMasked)
{
    const struct {
        const char* pszName;
        const char* pszReply;
        UINT idError;
        const wchar_t* pszRxLine;
    } cases[] = {
        {"cut short by a gap", "F4 0B 47 03 11 22 33 noecho always", kIdsTimeout, L"Rx: F4 0B 47 03 ** ** **"},
        {"bad checksum", "F4 0B 47 03 11 22 33 44 55 66 77 88 00 noecho always", kIdsChecksum,
         L"Rx: F4 0B 47 03 ** ** ** ** ** ** ** ** 00"},
    };
    const NBusLineConstants shortTimes = NBusShortTimes(NBusLineConstantsHeater, kNBusAnsweredTimeoutMs);
    const BYTE abKeyTelegram[] = {0x47, 0x03, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const DWORD kKeyFrom = 2, kKeyBytes = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        recorder_.Clear();
        {
            SimSession sim(kSimPort, std::string("line baud=2400 format=8E1\nF4 0B 47 03 11 22 33 44 55 66 77 88 33 -> ") +
                                         c.pszReply + " ; the echo spoilt\n");
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            ASSERT_TRUE(Connect(0, false, &shortTimes)) << sim.LogText();
            NBus.link.MaskNextPayload(kKeyFrom, kKeyBytes);
            EXPECT_FALSE(NBus.link.Exchange(abKeyTelegram, sizeof abKeyTelegram)) << AllLines();
            Disconnect();
        }
        EXPECT_TRUE(HasLine(FirstLineOfText(c.idError), PLC_ERROR)) << AllLines();
        EXPECT_TRUE(HasLine(c.pszRxLine, PLC_RX)) << AllLines();
        EXPECT_EQ(std::wstring::npos, AllLines().find(L"11 22")) << AllLines();
    }
}

// A try that times out shows only what arrived in it: nothing here. The
// last answer of an earlier exchange used to be shown before each "Timeout!".
TEST_F(NBusLineTest, ATimeOutShowsNoBytesOfAnEarlierAnswer)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 ; version 3.3\n"
                             "F4 03 50 02 A5 -> silent always ; never answered\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ASSERT_TRUE(Connect()) << sim.LogText();
    const BYTE abVersion[] = {0x51, 0x0A};
    ASSERT_TRUE(NBus.link.Exchange(abVersion, sizeof(abVersion))) << AllLines();
    const BYTE abInputs[] = {0x50, 0x02};
    ASSERT_FALSE(NBus.link.Exchange(abInputs, sizeof(abInputs)));
    Disconnect();
    size_t cRx = 0;
    size_t cTimeouts = 0;
    for (const ProtocolLineRecorder::Line& line : recorder_.Lines()) {
        cRx += line.text.rfind(L"Rx: ", 0) == 0;
        cTimeouts += line.text.find(FirstLineOfText(kIdsTimeout)) != std::wstring::npos;
    }
    EXPECT_EQ(2u, cTimeouts) << AllLines();
    EXPECT_EQ(1u, cRx) << "only the answer itself\n" << AllLines();
}

struct ResultCase {
    const char* pszName;
    int iHandlerResult;
    BOOL fDone;
    DWORD dwState;   // schedule state afterwards
};

TEST_F(NBusLineTest, HandlerResultsDecideEntryAndScheduleState)
{
    const DWORD kUntouched = 0xABCD;
    const ResultCase aCases[] = {
        {"Ok", NRX_OK, TRUE, kUntouched},
        {"OkNoted", NRX_OK_NOTED, TRUE, kUntouched},
        {"FailedRetriesLater", NRX_FAILED, FALSE, kUntouched},
        {"LinkError", NRX_LINK_ERROR, FALSE, SS_LINK_ERROR},
        {"BlockWrite", NRX_BLOCK_WRITE, FALSE, SS_BLOCK_WRITE_START},
        {"BlockRead", NRX_BLOCK_READ, FALSE, SS_BLOCK_READ_START},
        {"Write48", NRX_48_WRITE, FALSE, SS_MAB_WRITE_START},
        {"Read48", NRX_48_READ, FALSE, SS_MAB_READ_START},
    };
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n"
                             "F4 03 51 0A AC -> 4F 04 D1 0A 33 A3 always ; every try answered\n"
                             "F4 04 51 0B 01 AB -> 4F 04 D1 0B 01 90 always ; the builder's version of it\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ASSERT_TRUE(Connect());
    for (const ResultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        g_handler = HandlerLog();
        g_handler.iResult = c.iHandlerResult;
        NBus.run.iSchedState = kUntouched;
        EXPECT_EQ(fExecMsgTableEntry(aTestTable, kPlainEntry), c.fDone);
        EXPECT_EQ(g_handler.iCalls, 1);
        EXPECT_EQ(NBus.run.iSchedState, c.dwState);
    }

    g_handler = HandlerLog();
    EXPECT_TRUE(fExecMsgTableEntry(aTestTable, kSkippedEntry));
    EXPECT_EQ(g_handler.iCalls, 0) << "a skipped entry is done without an exchange";

    EXPECT_TRUE(fExecMsgTableEntry(aTestTable, kExtendedEntry));
    EXPECT_EQ(g_handler.answer, Bytes({0xD1, 0x0B, 0x01}));
    Disconnect();

    const std::vector<BYTE> tester = sim.Bytes("tester");
    EXPECT_EQ(tester.size(), 5u * (sizeof(aCases) / sizeof(aCases[0])) + 6) << "the skipped entry sent nothing";
}

TEST(NBusRequestWords, SetAndClearFromSeveralThreadsLoseNoBit)
{
    const int kRounds = 20000;
    NBus.run = NBusRunState();
    auto worker = [](int iWord, DWORD dwMask) {
        for (int i = 0; i < kRounds; i++) {
            NBusSetRequest(iWord, dwMask);
            NBusClearRequest(iWord, dwMask);
        }
        NBusSetRequest(iWord, dwMask);
    };
    std::thread a(worker, 1, 0x80000000u);
    std::thread b(worker, 1, 0x1u);
    std::thread c(worker, 2, 0x100u);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(NBus.run.dwReqFlags1, 0x80000001u);
    EXPECT_EQ(NBus.run.dwReqFlags2, 0x100u);
    NBus.run = NBusRunState();
}

struct TableRef {
    const char* pszName;
    const NBusMsgTableEntry* pTable;
    DWORD nEntries;
    MsgWalkKind kind;
};

const TableRef aTables[] = {
    {"INIT", aNBusMsgInit, kNBusInitEntries, MWK_INIT},
    {"FAST", aNBusMsgFast, kNBusFastEntries, MWK_FAST},
    {"SLOW", aNBusMsgSlow, kNBusSlowEntries, MWK_SLOW},
    {"EVENT", aNBusMsgEvent, kNBusEventEntries, MWK_EVENT},
};

// Catches transcription faults: every entry can be sent by its own walk at
// some version, and every request bit reaches an EVENT entry.
TEST(NBusMsgTables, EveryEntryIsReachableAndEveryBitRequestsSomething)
{
    NBus.run = NBusRunState();
    for (const TableRef& t : aTables) {
        for (DWORD i = 0; i < t.nEntries; i++) {
            SCOPED_TRACE(std::string(t.pszName) + " " + std::to_string(i));
            const NBusMsgTableEntry& e = t.pTable[i];
            EXPECT_GT(e.cbMsg, 0u);
            EXPECT_LE(e.cbMsg, kNBusMsgBytes);
            EXPECT_LE(e.bVerMin, e.bVerMax);
            EXPECT_NE(e.OnRxFunc, nullptr);
            if (t.kind == MWK_EVENT) {
                EXPECT_FALSE(NBusEntryEligible(t.kind, &e, e.bVerMin)) << "nothing requested";
                EXPECT_NE(e.dwReqBits1 | e.dwReqBits2, 0u);
            } else {
                EXPECT_TRUE(NBusEntryEligible(t.kind, &e, e.bVerMin));
                EXPECT_TRUE(NBusEntryEligible(t.kind, &e, e.bVerMax));
            }
            if (e.bVerMin > 0) {
                EXPECT_FALSE(NBusEntryEligible(t.kind, &e, e.bVerMin - 1));
            }
        }
    }
    for (int iWord = 1; iWord <= 2; iWord++) {
        const DWORD dwLastBit = iWord == 1 ? 0x80000000u : 0x100u;
        for (DWORD dwBit = 1; dwBit != 0 && dwBit <= dwLastBit; dwBit <<= 1) {
            SCOPED_TRACE(std::to_string(iWord) + ":" + std::to_string(dwBit));
            bool fFound = false;
            for (const NBusMsgTableEntry& e : aNBusMsgEvent) {
                if ((iWord == 1 ? e.dwReqBits1 : e.dwReqBits2) & dwBit) fFound = true;
            }
            EXPECT_TRUE(fFound);
        }
    }
}

struct VersionCase {
    const char* pszName;
    BYTE bVersion;
    std::vector<BYTE> sent;   // payload of the only eligible EVENT entry
};

TEST(NBusMsgTables, ComponentTestRequestPicksTheTelegramByVersion)
{
    const VersionCase aCases[] = {
        {"Version2_9", 0x29, Bytes({0x60, 0x00})},
        {"Version3_0", 0x30, Bytes({0x45, 0x00, 0x00, 0x00, 0x00})},
        {"Version4_1", 0x41, Bytes({0x45, 0x00, 0x00, 0x00, 0x00})},
    };
    for (const VersionCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        NBus.run = NBusRunState();
        NBusSetRequest(1, 0x4000);
        std::vector<std::vector<BYTE>> eligible;
        for (const NBusMsgTableEntry& e : aNBusMsgEvent) {
            if (NBusEntryEligible(MWK_EVENT, &e, c.bVersion)) eligible.emplace_back(e.abMsg, e.abMsg + e.cbMsg);
        }
        ASSERT_EQ(eligible.size(), 1u);
        EXPECT_EQ(eligible[0], c.sent);
        NBusTakeRequest(&aNBusMsgEvent[29]);
        EXPECT_EQ(NBus.run.dwReqFlags1, 0u) << "taking one entry clears the bit the other shares";
    }
    NBus.run = NBusRunState();
}

}  // namespace
