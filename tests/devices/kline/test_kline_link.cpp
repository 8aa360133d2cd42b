// The K-Line line: framing, the receive cases over the real serial path
// against the simulator, and the wait for a further answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/msg_walker.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "devices/kline/kline_frame.h"
#include "devices/kline/kline_link.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// The Orvik line's wait for an answer: the real one here, the family's
// cases that run it (the module tests shorten it where the unit never
// answers).
const DWORD kAnswerTimeoutMs = KLineConstantsOrvik.dwAnswerTimeoutMs;

const UINT kIdsTimeout = 22021;
const UINT kIdsChecksum = 22024;
const UINT kIdsWrongEcho = 22025;
const UINT kIdsNoAdapter = 22031;

using Bytes = std::vector<uint8_t>;

std::vector<BYTE> Framed(const KLineLink& link)
{
    DWORD cb = 0;
    const BYTE* pb = link.Telegram(&cb);
    return std::vector<BYTE>(pb, pb + cb);
}

TEST(KLineTelegram, FramesFormatAddressesDataAndSum)
{
    KLineLink link;
    ASSERT_TRUE(link.Init(&KLineConstantsOrvik));
    const BYTE ab81[] = {0x81};
    ASSERT_TRUE(link.Frame(ab81, sizeof(ab81)));
    EXPECT_EQ(Framed(link), (std::vector<BYTE>{0x81, 0x9D, 0x9A, 0x81, 0x39}));
    const BYTE abVolt[] = {0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(link.Frame(abVolt, sizeof(abVolt)));
    EXPECT_EQ(Framed(link), (std::vector<BYTE>{0x87, 0x9D, 0x9A, 0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA}));
    link.Exit();
}

// A free telegram carries up to 256 data bytes; the format byte holds seven
// bits of length and the receiver takes at most 32. Longer (or empty)
// requests are refused before anything is framed or sent.
TEST(KLineTelegram, RefusesEmptyAndOverlongRequests)
{
    KLineLink link;
    ASSERT_TRUE(link.Init(&KLineConstantsOrvik));
    std::vector<BYTE> data(kKLineBufferBytes, 0x5A);
    ASSERT_TRUE(link.Frame(data.data(), 32));
    EXPECT_EQ(Framed(link).size(), 36u);
    for (DWORD cb : {0ul, 33ul, 128ul, 256ul}) {
        SCOPED_TRACE(cb);
        KLineLink fresh;
        ASSERT_TRUE(fresh.Init(&KLineConstantsOrvik));
        EXPECT_FALSE(fresh.Frame(data.data(), cb));
        EXPECT_TRUE(Framed(fresh).empty());
        fresh.Exit();
    }
    link.Exit();
}

// What the test handler saw.
struct HandlerLog {
    int iCalls = 0;
    int iResult = KRX_OK;
    std::vector<Bytes> answers;
};
HandlerLog g_handler;

int OnRx_Test(const BYTE* pb, DWORD cb)
{
    g_handler.iCalls++;
    g_handler.answers.emplace_back(pb, pb + cb);
    return g_handler.iResult;
}

const MsgTableEntry aTestTable[] = {
    {{0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_Test, 0, 0},
};

const MsgResultRule aResults[] = {
    {KRX_OK, MRA_DONE, 0},
    {KRX_ABORT, MRA_STATE, SS_EXIT},
    {KRX_WAIT, MRA_WAIT, 0},
};

// The Orvik line on the simulator's port, its threads running, one entry
// run through the walker's fExecMsgTableEntry with the link's exchange.
class KLineLineTest : public ::testing::Test {
protected:
    void SetUp() override { g_handler = HandlerLog(); }
    void TearDown() override { link.Exit(); }
    bool Connect(BOOL fProbing)
    {
        if (!link.Init(&KLineConstantsOrvik)) return false;
        ComSettings settings;
        KLineFillComSettings(&KLineConstantsOrvik, kSimPort, &settings);
        if (!link.OpenCom(&settings)) return false;
        link.SetProbing(fProbing);
        link.Start();
        link.Listen();
        return true;
    }
    static BOOL Exchange(void* pv, const BYTE* pb, DWORD cb, const BYTE** ppbAnswer, DWORD* pcbAnswer)
    {
        KLineLink* pLink = static_cast<KLineLink*>(pv);
        // A bound of the test's own: a wait that kept handing out the old
        // answer would otherwise loop here for ever.
        const int kMaxWaits = 5;
        static int cWaits = 0;
        cWaits = cb ? 0 : cWaits + 1;
        if (cWaits > kMaxWaits) return FALSE;
        if (!pLink->Exchange(pb, cb)) return FALSE;
        *ppbAnswer = pLink->Answer(pcbAnswer);
        return TRUE;
    }
    BOOL RunEntry()
    {
        MsgWalkRules rules = {MWIN_VARIANT, MSG_ALL_CLASSES, MFR_ONE_PER_CYCLE, MSS_NEXT_AT_ONCE, MSR_ON_TO_FAST, FALSE, 0};
        MsgWalkWorld world = {};
        world.pRules = &rules;
        for (MsgTable& t : world.aTables) t = {aTestTable, 1, MsgReadTableEntry};
        world.apdwRequestWords[0] = &dwReq;
        world.pdwState = &dwState;
        world.pbVersion = &bVariant;
        world.pdwSlowPeriodMs = &dwSlow;
        world.states = {SS_RUN1, SS_RUN2, SS_RUN3, SS_RUN4, SS_EXIT};
        world.pResults = aResults;
        world.nResults = 3;
        world.pfnExchange = Exchange;
        world.pvContext = &link;
        world.pszTraceSource = "TEST";
        world.pszThreadName = "Test";
        return MsgExecEntry(&world, &world.aTables[MWK_FAST], 0);
    }
    int Count(UINT id) const
    {
        int n = 0;
        for (const std::wstring& line : recorder_.OfColor(PLC_ERROR)) n += line.find(FirstLineOfText(id)) != std::wstring::npos;
        return n;
    }
    std::string AllLines() const
    {
        const std::wstring all = recorder_.All();
        return std::string(all.begin(), all.end());
    }
    bool HasRx(const std::string& hex) const
    {
        const std::wstring w(hex.begin(), hex.end());
        return recorder_.Has(L"Rx: " + w, PLC_RX);
    }

    KLineLink link;
    volatile DWORD dwReq = 0;
    volatile DWORD dwState = SS_RUN3;
    volatile BYTE bVariant = 0;
    volatile DWORD dwSlow = 1000;
    NBusLineGlobals globals_{FALSE};
    NBusProtocolLines recorder_;
};

const Bytes kRequest = OrvikRequest({0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
const Bytes kAnswer = OrvikAnswer({0x62, 0x1D, 0x01, 0x05, 0x00, 0xFF, 0xFF});

struct ReceiveCase {
    const char* pszName;
    std::string scenario;        // after the line statement
    BOOL fProbing;
    BOOL fResult;
    int iHandlerCalls;
    UINT idError;                // an error line that must be there; 0: none at all
    int cErrors;                 // how many of them; 0: any number
    std::string rxLine;          // an Rx line that must be logged, or empty
    int cRequests;               // the request on the wire this often; 0: not checked
    DWORD dwAtLeastMs;           // the entry took at least this long (its answer waits); 0: not checked
};

std::string Hex(const Bytes& b)
{
    return HexText(b);
}

TEST_F(KLineLineTest, ReceiveCasesOverTheSerialLine)
{
    Bytes badSum = kAnswer;
    badSum.back() = static_cast<uint8_t>(badSum.back() + 1);
    const Bytes foreign = KLineTelegram(0x9B, 0x9D, {0x62, 0x1D, 0x01, 0x07, 0x00, 0xFF, 0xFF});
    const std::string req = Hex(kRequest);
    const ReceiveCase aCases[] = {
        {"GoodAnswer", req + " -> " + Hex(kAnswer) + " ; supply voltage\n", TRUE, TRUE, 1, 0, 0, Hex(kAnswer), 1, 0},
        {"NoiseAndEmptyAndOverlongFormatSkipped",
         req + " -> " + Hex(kAnswer) + " garbage=5580A1 ; bit 7 clear, n 0, n 33, then the answer\n", TRUE, TRUE, 1, 0,
         0, Hex(kAnswer), 1, 0},
        {"CutShortThenResent",
         req + " -> 87 9A 9D 62 ; the answer stops after its service byte\n" + req + " -> " + Hex(kAnswer) +
             " ; the request again after the answer wait, answered\n",
         TRUE, TRUE, 1, kIdsTimeout, 0, "87 9A 9D 62", 2, 0},
        {"BadChecksumNoHandler", req + " -> " + Hex(badSum) + " always ; sum off by one\n", TRUE, FALSE, 0,
         kIdsChecksum, 0, Hex(badSum), 2, 0},
        {"WrongEchoCountsAsTry", req + " -> " + Hex(kAnswer) + " badecho=3 always ; the service byte echoes inverted\n",
         TRUE, FALSE, 0, kIdsWrongEcho, 2, "", 2, 0},
        {"SilenceFiveTries", req + " -> noecho silent always ; nothing on the line\n", FALSE, FALSE, 0, kIdsNoAdapter,
         5, "", 5, 5 * kAnswerTimeoutMs},
        {"SilenceTwoTriesWhileProbing", req + " -> noecho silent always ; nothing on the line\n", TRUE, FALSE, 0,
         kIdsNoAdapter, 2, "", 2, 2 * kAnswerTimeoutMs},
        {"ForeignAddressLoggedIgnored",
         req + " -> " + Hex(foreign) + " " + Hex(kAnswer) + " ; another tester's telegram, then the answer\n", TRUE,
         TRUE, 1, 0, 0, Hex(foreign), 1, 0},
        {"AnswerInPieces",
         req + " -> 87 9A 9D 62 1D ; the answer begins\n-> 01 05 00 FF FF " + Hex({kAnswer.back()}) +
             " delay=15 ; and ends after a pause within the byte gap\n",
         TRUE, TRUE, 1, 0, 0, Hex(kAnswer), 1, 0},
    };
    for (const ReceiveCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        g_handler = HandlerLog();
        recorder_.Clear();
        std::vector<uint8_t> heard;
        {
            SimSession sim(kSimPort, "line baud=10400 format=8N1 delay=25\n" + c.scenario);
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            ASSERT_TRUE(Connect(c.fProbing));
            const DWORD dwStart = GetMsClock();
            EXPECT_EQ(RunEntry(), c.fResult) << AllLines();
            EXPECT_GE(GetMsClock() - dwStart, c.dwAtLeastMs) << "a try that did not wait its answer time";
            link.Exit();
            heard = sim.Bytes("tester");
        }
        EXPECT_EQ(g_handler.iCalls, c.iHandlerCalls);
        if (c.iHandlerCalls) {
            EXPECT_EQ(g_handler.answers.back(), kAnswer);
        }
        if (c.idError) {
            EXPECT_GE(Count(c.idError), 1);
            if (c.cErrors) {
                EXPECT_EQ(Count(c.idError), c.cErrors);
            }
        } else {
            EXPECT_TRUE(recorder_.OfColor(PLC_ERROR).empty());
        }
        if (!c.rxLine.empty()) {
            EXPECT_TRUE(HasRx(c.rxLine));
        }
        if (c.cRequests) {
            EXPECT_EQ(CountTelegram(heard, kRequest), c.cRequests);
        }
        EXPECT_FALSE(HasRx(Hex(kRequest))) << "the own echo gets no Rx line";
    }
}

// A handler that waits for a further answer gets only an answer that came
// after its last one. Before, the serial path handed it the old answer again
// after 500 ms, for ever.
TEST_F(KLineLineTest, FurtherAnswerWaitNeverHandsTheSameAnswerTwice)
{
    const Bytes second = OrvikAnswer({0x62, 0x1D, 0x01, 0x06, 0x00, 0xFF, 0xFF});
    {
        SimSession sim(kSimPort, "line baud=10400 format=8N1\n" + Hex(kRequest) + " -> " + Hex(kAnswer) +
                                     " ; one answer only\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ASSERT_TRUE(Connect(TRUE));
        g_handler.iResult = KRX_WAIT;
        EXPECT_FALSE(RunEntry()) << "nothing new came: the wait fails after its tries";
        link.Exit();
    }
    EXPECT_EQ(g_handler.iCalls, 1);
    {
        g_handler = HandlerLog();
        SimSession sim(kSimPort, "line baud=10400 format=8N1\n" + Hex(kRequest) + " -> " + Hex(kAnswer) +
                                     " ; the first answer\n-> " + Hex(second) + " delay=100 ; a further one\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ASSERT_TRUE(Connect(TRUE));
        g_handler.iResult = KRX_WAIT;
        EXPECT_FALSE(RunEntry());
        link.Exit();
    }
    ASSERT_EQ(g_handler.iCalls, 2);
    EXPECT_EQ(g_handler.answers[0], kAnswer);
    EXPECT_EQ(g_handler.answers[1], second);
}

}  // namespace
