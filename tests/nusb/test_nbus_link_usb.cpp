// The N-Bus line's exchange over the adapter, run through the real
// NUSBLib on the adapter stand-in: scripted receive reports (queued ahead of
// the firmware's own, on a silent line) for the reaction to each receive
// state; the tries and waits with the clocks pumped; a stop while the
// exchange waits; and one exchange with the simulator's N-Bus heater.
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_module.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/test_text.h"

using namespace nusb_test;

namespace {

const UINT kIdsInvalidResponse = 22019;
const UINT kIdsTimeout = 22021;
const UINT kIdsChecksum = 22024;
const UINT kIdsWrongEcho = 22025;
const UINT kIdsNoEcho = 22033;
const UINT kIdsUsbInternal = 22034;
const UINT kIdsUsbOverflow = 22035;

const std::uint8_t kReqReset = 0x42;
const std::uint8_t kReqStart = 0x43;
const std::uint32_t kSlot = 0;
const std::uint8_t kFullSpeed = 1;
const DWORD kUnknownStatus = 42;
// A bound on every wait for the exchange thread; far beyond what any case
// needs, so only a hung exchange meets it.
const DWORD kExchangeBoundMs = 30000;
// Exchange time per pump step: 13 s of tries in well under a second of
// real time, in steps far below the margins between the firmware's answer
// window (1000 ms) and the module's answer times (1300 ms, 100 ms).
const DWORD kPumpStepMs = 20;
const LONGLONG kTestCounterHz = 10000000;
const DWORD kReportCountBeyondRecord = 300;  // the adapter's count field may exceed abData
const BYTE kPayload[] = {0x51, 0x0A};

std::vector<BYTE> WithXor(std::vector<BYTE> bytes)
{
    BYTE x = 0;
    for (BYTE b : bytes) x ^= b;
    bytes.push_back(x);
    return bytes;
}

std::vector<BYTE> Spoiled(std::vector<BYTE> bytes)
{
    bytes.back() ^= 0x01;
    return bytes;
}

std::vector<BYTE> Inverted(std::vector<BYTE> bytes)
{
    for (BYTE& b : bytes) b = static_cast<BYTE>(~b);
    return bytes;
}

// An answer longer than the answer buffer, as a report can carry it.
std::vector<BYTE> Oversized()
{
    std::vector<BYTE> bytes(NUSB_MAX_DATA);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<BYTE>(0xA0 + i);
    bytes[0] = 0x4F;
    return bytes;
}

std::vector<BYTE> Head(const std::vector<BYTE>& bytes, size_t n)
{
    return std::vector<BYTE>(bytes.begin(), bytes.begin() + n);
}

const std::vector<BYTE> kRequest = WithXor({0xF4, 0x03, 0x51, 0x0A});
const std::vector<BYTE> kAnswer = WithXor({0x4F, 0x04, 0xD1, 0x0A, 0x33});
const std::vector<BYTE> kAnswer2 = WithXor({0x4F, 0x03, 0xD1, 0x0B});
const std::vector<BYTE> kForeign = WithXor({0x34, 0x03, 0x11, 0x22});
const std::vector<BYTE> kBlockAnswer = WithXor({0x03, 0x12, 0x34});
const std::vector<BYTE> kLong = Oversized();

std::vector<std::wstring> Texts(const std::vector<UINT>& ids)
{
    std::vector<std::wstring> texts;
    for (UINT id : ids) texts.push_back(FirstLineOfText(id));
    return texts;
}

std::wstring RxLine(const std::vector<BYTE>& bytes)
{
    const std::string hex = HexBytes(bytes);
    return L"Rx: " + std::wstring(hex.begin(), hex.end());
}

std::vector<UINT> Repeat(const std::vector<UINT>& ids, int n)
{
    std::vector<UINT> all;
    for (int i = 0; i < n; i++) all.insert(all.end(), ids.begin(), ids.end());
    return all;
}

// A receive report as the adapter sends it; iCount -1: the count field is
// the number of data bytes.
struct Rep {
    DWORD dwStatus;
    std::vector<BYTE> data;
    int iCount = -1;
};

// Moves the test clock (and with fStandin the stand-in's clock, in step)
// on by kPumpStepMs while it lives, one step per round in which the
// exchange polled the adapter: time passes no faster than the exchange
// looks at it, however the threads are scheduled.
class ClockPump {
public:
    explicit ClockPump(bool fStandin)
        : thread_([this, fStandin] {
              std::uint32_t cSeen = NusbStandin_CallCount();
              while (!stop_) {
                  const std::uint32_t cNow = NusbStandin_CallCount();
                  if (cNow != cSeen) {
                      cSeen = cNow;
                      if (fStandin) NusbStandin_AdvanceMs(kPumpStepMs);
                      AdvanceTestClockMs(kPumpStepMs);
                  }
                  Sleep(1);
              }
          })
    {
    }
    ~ClockPump()
    {
        stop_ = true;
        thread_.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The line's adapter exchange (fHandleUSBMessages) on a thread of its own,
// as the schedule thread runs it. One that has not ended within
// kExchangeBoundMs loses its adapter, so a wrong case fails instead of
// hanging the test program.
class ExchangeOnThread {
public:
    ExchangeOnThread(NBusLink* pLink, BOOL fBlockMode) : pLink_(pLink), fBlockMode_(fBlockMode)
    {
        hThread_ = CreateThread(nullptr, 0, &ExchangeOnThread::Run, this, 0, nullptr);
    }
    ~ExchangeOnThread()
    {
        Finish();
        if (hThread_) CloseHandle(hThread_);
    }
    ExchangeOnThread(const ExchangeOnThread&) = delete;
    ExchangeOnThread& operator=(const ExchangeOnThread&) = delete;

    // Whether the exchange ended by itself within the bound.
    bool Finish()
    {
        if (!hThread_ || fWaited_) return fEnded_;
        fWaited_ = true;
        fEnded_ = WaitForSingleObject(hThread_, kExchangeBoundMs) == WAIT_OBJECT_0;
        if (!fEnded_) {
            // Every adapter call fails from now on, which ends any exchange.
            NusbStandin_Unplug(kSlot);
            WaitForSingleObject(hThread_, INFINITE);
        }
        return fEnded_;
    }
    BOOL Result() const { return fResult_; }

private:
    static DWORD WINAPI Run(LPVOID pv)
    {
        ExchangeOnThread* self = static_cast<ExchangeOnThread*>(pv);
        self->fResult_ = self->pLink_->ExchangeOverAdapter(self->fBlockMode_);
        return 0;
    }
    NBusLink* pLink_;
    BOOL fBlockMode_;
    HANDLE hThread_ = nullptr;
    volatile BOOL fResult_ = FALSE;
    bool fWaited_ = false;
    bool fEnded_ = false;
};

// A line of the heater's constants started on the adapter (its COM threads
// idle) with the framed 51 0A; an N-Bus adapter on a silent line, open and
// started, handed to the line (hUsbLine_ keeps a copy for the test's own
// calls). Both clocks stand still unless a case moves them.
class NBusUsbTest : public NusbTest {
protected:
    void SetUp() override
    {
        NusbTest::SetUp();
        clock_ = TestClock{0, kTestCounterHz, 0};
        SetTestClock(&clock_);

        ASSERT_TRUE(link_.Init(&NBusLineConstantsHeater, &bNBusVersion));
        Plug(kSlot, kFullSpeed, static_cast<std::uint8_t>(NUSB_FW_NBUS));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, "silent"));
        NusbStandin_UseManualClock(1);
        OpenStarted(kSlot);
        hUsbLine_ = hUsb;
        hUsb = nullptr;   // the line closes it
        link_.UseAdapter(hUsbLine_);
        link_.Start();
        ASSERT_TRUE(link_.Frame(kPayload, sizeof kPayload));
        recorder_.Clear();
    }
    void TearDown() override
    {
        // The idling COM threads end by themselves; the line resets and
        // closes the adapter.
        link_.Exit();
        SetTestClock(nullptr);
        NusbTest::TearDown();
    }

    static void Queue(const Rep& r)
    {
        const std::uint16_t wCount = static_cast<std::uint16_t>(r.iCount < 0 ? r.data.size() : r.iCount);
        NusbStandin_QueueReport(kSlot, static_cast<std::uint8_t>(r.dwStatus), 0, wCount, r.data.data(),
                                static_cast<std::uint32_t>(r.data.size()));
    }

    std::vector<std::wstring> Lines(int iColor) const { return recorder_.OfColor(iColor); }
    std::vector<std::wstring> RxLines() const { return recorder_.Rx(); }
    std::vector<BYTE> Answer() const
    {
        DWORD cb = 0;
        const BYTE* pb = link_.Answer(&cb);
        return std::vector<BYTE>(pb, pb + cb);
    }

    // The telegrams handed to the adapter since the log was last taken
    // (all fit the first packet of the full-speed adapter).
    static std::vector<std::vector<BYTE>> HandOvers(const std::vector<Call>& calls)
    {
        std::vector<std::vector<BYTE>> telegrams;
        for (const Call& c : OfCode(calls, NUSB_IOCTL_WRITE_PIPE)) {
            if (c.Pipe() != 0 || c.out.size() < 2) continue;
            const size_t cb = c.out[0] | c.out[1] << 8;
            telegrams.push_back(std::vector<BYTE>(c.out.begin() + 2, c.out.begin() + 2 + cb));
        }
        return telegrams;
    }

    // Whether a telegram has been handed over since the log was last taken;
    // the log is left as it is.
    static bool HandedOver()
    {
        const std::uint32_t n = NusbStandin_CallCount();
        for (std::uint32_t i = 0; i < n; i++) {
            NusbStandinCall c;
            if (NusbStandin_GetCall(i, &c) && c.dwCode == NUSB_IOCTL_WRITE_PIPE) return true;
        }
        return false;
    }

    NBusLink link_;
    NusbHandle* hUsbLine_ = nullptr;
    TestClock clock_;
    NBusLineGlobals globals_{TRUE};
    NBusProtocolLines recorder_;
};

// ---- the reaction to each receive state -----------------------------------

struct ScriptCase {
    const char* pszName;
    BOOL fBlockMode;
    std::vector<Rep> reports;              // queued ahead of the firmware's own
    BOOL fResult;
    std::vector<BYTE> answer;              // abRxAnswer/cbRxAnswer after TRUE
    std::vector<UINT> errors;              // protocol error lines, in order
    std::vector<std::vector<BYTE>> rxLogged;  // Rx lines, in order
    size_t cResets;
    size_t cStarts;
};

const std::vector<Rep> kSent = {{USBRS_IDLE, {}}, {USBRS_TXDATA, kRequest}};

std::vector<Rep> Sent(std::vector<Rep> more)
{
    std::vector<Rep> all = kSent;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

const ScriptCase aScriptCases[] = {
    // idle -> (send) -> own telegram -> answer -> idle
    {"AnswerThenIdle", FALSE, Sent({{USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {}, {kAnswer}, 0, 0},
    // The second accepted report ends the exchange without waiting for idle;
    // the first answer stays.
    {"SecondAnswerEndsAtOnce", FALSE, Sent({{USBRS_RXDATA, kAnswer}, {USBRS_RXDATA, kAnswer2}}),
     TRUE, kAnswer, {}, {kAnswer, kAnswer2}, 0, 0},
    // Traffic of other bus members is logged only.
    {"ForeignAddressOnlyLogged", FALSE,
     Sent({{USBRS_RXDATA, kForeign}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {}, {kForeign, kAnswer}, 0, 0},
    // Block answers carry no address.
    {"BlockModeAcceptsAnyFirstByte", TRUE, Sent({{USBRS_RXDATA, kBlockAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kBlockAnswer, {}, {kBlockAnswer}, 0, 0},
    // An empty report is no answer, not even in block mode.
    {"EmptyReportIsNoAnswer", TRUE,
     Sent({{USBRS_RXDATA, {}}, {USBRS_RXDATA, kBlockAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kBlockAnswer, {}, {kBlockAnswer}, 0, 0},
    // Line faults are reported and the exchange waits on for its answer.
    {"ReceiveOverflow", FALSE, Sent({{USBRS_RX_OV, {0x4F, 0x05}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {kIdsInvalidResponse}, {{0x4F, 0x05}, kAnswer}, 0, 0},
    {"ReceiveError", FALSE, Sent({{USBRS_RXERROR, {0x4F}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {kIdsInvalidResponse}, {{0x4F}, kAnswer}, 0, 0},
    {"ReceiveTimeout", FALSE, Sent({{USBRS_RXTIMEOUT, {}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {kIdsInvalidResponse}, {kAnswer}, 0, 0},
    {"Checksum", FALSE, Sent({{USBRS_CHKSUM, Spoiled(kAnswer)}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {kIdsChecksum}, {Spoiled(kAnswer), kAnswer}, 0, 0},
    {"WrongEcho", FALSE,
     {{USBRS_IDLE, {}}, {USBRS_WRONG_ECHO, Inverted(kRequest)}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}},
     TRUE, kAnswer, {kIdsWrongEcho}, {Inverted(kRequest), kAnswer}, 0, 0},
    {"NoEcho", FALSE, {{USBRS_IDLE, {}}, {USBRS_NO_ECHO, {}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}},
     TRUE, kAnswer, {kIdsNoEcho}, {kAnswer}, 0, 0},
    // The overflow ends the exchange at once; the answer behind it is not read.
    {"FifoOverflow", FALSE, Sent({{USBRS_FIFO_OV, {}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     FALSE, {}, {kIdsUsbOverflow}, {}, 1, 1},
    {"InternalErrorRestartsTheAdapter", FALSE,
     Sent({{USBRS_INTERNALERROR, {}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {kIdsUsbInternal}, {kAnswer}, 1, 1},
    {"StoppedFirmwareIsStarted", FALSE, Sent({{USBRS_STOP, {}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {}, {kAnswer}, 0, 1},
    {"UnknownStatusIgnored", FALSE,
     Sent({{kUnknownStatus, {0x4F, 0x01}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {}, {kAnswer}, 0, 0},
    // 260 data bytes and a count field beyond them: the 256-byte answer
    // buffer takes what fits; copying the whole report ran past it.
    {"OversizedReportIsClamped", FALSE,
     Sent({{USBRS_RXDATA, kLong, static_cast<int>(kReportCountBeyondRecord)}, {USBRS_IDLE, {}}}),
     TRUE, Head(kLong, kNBusBufferBytes), {}, {kLong}, 0, 0},
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.pszName; }

class NBusUsbScriptTest : public NBusUsbTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(NBusUsbScriptTest, ReactsToTheReceiveStates)
{
    const ScriptCase& c = GetParam();
    for (const Rep& r : c.reports) Queue(r);
    const DWORD dwStateBehindAnswer = link_.RxState();

    ExchangeOnThread exchange(&link_, c.fBlockMode);
    ASSERT_TRUE(exchange.Finish()) << "the exchange did not end";

    EXPECT_EQ(c.fResult, exchange.Result());
    if (c.fResult) {
        EXPECT_EQ(c.answer, Answer());
    }
    EXPECT_EQ(dwStateBehindAnswer, link_.RxState()) << "nothing written behind the answer buffer";
    EXPECT_EQ(Texts(c.errors), Lines(PLC_ERROR));
    std::vector<std::wstring> rx;
    for (const std::vector<BYTE>& bytes : c.rxLogged) rx.push_back(RxLine(bytes));
    EXPECT_EQ(rx, RxLines());
    const std::vector<Call> calls = TakeCalls();
    EXPECT_EQ(std::vector<std::vector<BYTE>>{kRequest}, HandOvers(calls));
    EXPECT_EQ(c.cResets, VendorRequests(calls, kReqReset).size());
    EXPECT_EQ(c.cStarts, VendorRequests(calls, kReqStart).size());
}

INSTANTIATE_TEST_SUITE_P(NBusUsb, NBusUsbScriptTest, ::testing::ValuesIn(aScriptCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---- tries and waits ------------------------------------------------------

struct TimedCase {
    const char* pszName;
    BOOL fProbing;
    BOOL fBlockMode;
    bool fAdapterStaysBusy;   // busy with a telegram of its own before the exchange
    std::vector<UINT> errors;
    size_t cHandOvers;
};

const TimedCase aTimedCases[] = {
    // Each try: the firmware's answer window closes (1000 ms), then the
    // module's answer time (1300 ms) runs out at an idle report.
    {"ProbeGivesUpAfterTwoTries", TRUE, FALSE, false, Repeat({kIdsInvalidResponse, kIdsTimeout}, 2), 2},
    {"ConnectedGivesUpAfterTenTries", FALSE, FALSE, false, Repeat({kIdsInvalidResponse, kIdsTimeout}, 10), 10},
    // 100 ms per try, before the firmware's window closes; ten tries even
    // while probing.
    {"BlockModeTriesTenTimesBriefly", TRUE, TRUE, false, Repeat({kIdsTimeout}, 10), 10},
    // Busy reports before the hand-over count no try; the wait for idle
    // used to have no end.
    {"WaitForIdleIsBounded", FALSE, FALSE, true, Repeat({kIdsTimeout}, kNBusUsbIdleWaitRounds), 0},
};

void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.pszName; }

class NBusUsbTimedTest : public NBusUsbTest, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(NBusUsbTimedTest, GivesUpAndRestartsTheAdapter)
{
    const TimedCase& c = GetParam();
    link_.SetProbing(c.fProbing);
    if (c.fAdapterStaysBusy) {
        NusbTxData tx = {};
        tx.cb = sizeof tx;
        tx.cbData = static_cast<DWORD>(kRequest.size());
        std::copy(kRequest.begin(), kRequest.end(), tx.abData);
        ASSERT_EQ(1u, _NUSB_TxData(hUsbLine_, &tx));
        NusbStandin_ClearCalls();
    }
    {
        // The stand-in's clock stands still for the adapter that stays busy.
        ClockPump pump(!c.fAdapterStaysBusy);
        ExchangeOnThread exchange(&link_, c.fBlockMode);
        ASSERT_TRUE(exchange.Finish()) << "the exchange did not end";
        EXPECT_FALSE(exchange.Result());
    }
    EXPECT_EQ(Texts(c.errors), Lines(PLC_ERROR));
    const std::vector<Call> calls = TakeCalls();
    EXPECT_EQ(c.cHandOvers, HandOvers(calls).size());
    EXPECT_EQ(1u, VendorRequests(calls, kReqReset).size());
    EXPECT_EQ(1u, VendorRequests(calls, kReqStart).size());
}

INSTANTIATE_TEST_SUITE_P(NBusUsb, NBusUsbTimedTest, ::testing::ValuesIn(aTimedCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---- a stop while the exchange waits --------------------------------------

struct StopCase {
    const char* pszName;
    void (*pfnStop)(NBusLink* pLink);
};

const StopCase aStopCases[] = {
    {"ExitFlag", [](NBusLink* pLink) { pLink->RequestExit(); }},
    {"RunCleared", [](NBusLink* pLink) { pLink->Stop(); }},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.pszName; }

class NBusUsbStopTest : public NBusUsbTest, public ::testing::WithParamInterface<StopCase> {};

// Both clocks stand still, so the adapter stays busy with the telegram and
// no time-out could ever end the exchange: only the stop does.
TEST_P(NBusUsbStopTest, EndsTheWaitingExchange)
{
    ExchangeOnThread exchange(&link_, FALSE);
    for (DWORD i = 0; i < kExchangeBoundMs && !HandedOver(); i++) Sleep(1);
    ASSERT_TRUE(HandedOver());
    GetParam().pfnStop(&link_);
    ASSERT_TRUE(exchange.Finish()) << "the exchange did not see the stop";
    EXPECT_FALSE(exchange.Result());
    EXPECT_TRUE(Lines(PLC_ERROR).empty());
}

INSTANTIATE_TEST_SUITE_P(NBusUsb, NBusUsbStopTest, ::testing::ValuesIn(aStopCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---- the simulator's heater ----------------------------------------------

// 51 0A to a version 0x33 control unit on real time: own telegram, answer,
// idle, as a real adapter reports them.
TEST_F(NBusUsbTest, HeaterAnswersVersionRequest)
{
    SetTestClock(nullptr);
    NusbStandin_UseManualClock(0);
    ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, "nbus version=0x33"));

    ExchangeOnThread exchange(&link_, FALSE);
    ASSERT_TRUE(exchange.Finish()) << "the exchange did not end";
    ASSERT_TRUE(exchange.Result());

    const std::vector<BYTE> answer = Answer();
    ASSERT_GE(answer.size(), 5u);
    EXPECT_EQ(0x4F, answer[0]);
    EXPECT_EQ(answer.size(), answer[1] + 2u);
    EXPECT_EQ(0xD1, answer[2]);
    EXPECT_EQ(0x0A, answer[3]);
    BYTE bXor = 0;
    for (BYTE b : answer) bXor ^= b;
    EXPECT_EQ(0, bXor);
    EXPECT_TRUE(Lines(PLC_ERROR).empty());
    EXPECT_EQ(std::vector<std::vector<BYTE>>{kRequest}, HandOvers(TakeCalls()));
}

}  // namespace
