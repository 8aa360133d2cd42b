// The K-Line line's exchange over the adapter (fHandleUSBMessages), run
// through the real NUSBLib on the adapter stand-in: receive reports scripted
// ahead of the firmware's own on a silent line, one table of sequences; and
// the tries running out with the clocks pumped.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/protocol.h"
#include "devices/kline/kline_link.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/test_text.h"

using namespace nusb_test;

namespace {

const UINT kIdsInvalidResponse = 22019;
const UINT kIdsTimeout = 22021;
const UINT kIdsUsbInternal = 22034;
const std::uint8_t kReqReset = 0x42;
const std::uint8_t kReqStart = 0x43;
const std::uint32_t kSlot = 0;
const std::uint8_t kFullSpeed = 1;
const DWORD kExchangeBoundMs = 30000;
const DWORD kPumpStepMs = 20;
const LONGLONG kTestCounterHz = 10000000;
const DWORD kReportCountBeyondRecord = 300;

using Bytes = std::vector<BYTE>;

const Bytes kData = {0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kRequest = OrvikRequest(kData);
const Bytes kStart = OrvikRequest({0x81});
const Bytes kAnswer = OrvikAnswer({0x62, 0x1D, 0x01, 0x05, 0x00, 0xFF, 0xFF});
const Bytes kAnswer2 = OrvikAnswer({0x62, 0x1D, 0x01, 0x06, 0x00, 0xFF, 0xFF});
const Bytes kForeign = KLineTelegram(0x9B, 0x9D, {0x62, 0x1D, 0x01, 0x07, 0x00, 0xFF, 0xFF});

Bytes Oversized()
{
    Bytes b(NUSB_MAX_DATA);
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<BYTE>(0xA0 + i);
    b[0] = 0x87;
    b[1] = 0x9A;
    return b;
}
const Bytes kLong = Oversized();

struct Rep {
    DWORD dwStatus;
    Bytes data;
    int iCount = -1;
};

// Moves the test clock and the stand-in's on by kPumpStepMs for every round
// in which the exchange polled the adapter.
class ClockPump {
public:
    ClockPump()
        : thread_([this] {
              std::uint32_t cSeen = NusbStandin_CallCount();
              while (!stop_) {
                  const std::uint32_t cNow = NusbStandin_CallCount();
                  if (cNow != cSeen) {
                      cSeen = cNow;
                      NusbStandin_AdvanceMs(kPumpStepMs);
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

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct ExchangeCall {
    KLineLink* pLink;
    BOOL fResult;
};

DWORD WINAPI ExchangeThread(LPVOID pv)
{
    ExchangeCall* p = static_cast<ExchangeCall*>(pv);
    p->fResult = p->pLink->ExchangeOverAdapter(FALSE, TRUE);
    return 0;
}

class KLineUsbTest : public NusbTest {
protected:
    void SetUp() override
    {
        NusbTest::SetUp();
        clock_ = TestClock{0, kTestCounterHz, 0};
        SetTestClock(&clock_);
        ASSERT_TRUE(link_.Init(&KLineConstantsOrvik));
        Plug(kSlot, kFullSpeed, static_cast<std::uint8_t>(NUSB_FW_KLINE));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, "silent"));
        NusbStandin_UseManualClock(1);
        OpenStarted(kSlot);
        hUsbLine_ = hUsb;
        link_.UseAdapter(hUsb);
        hUsb = nullptr;   // the line closes it
        link_.Start();
        recorder_.Clear();
    }
    void TearDown() override
    {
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
    // Runs the exchange of data on its own thread; false when it hung.
    bool Run(const Bytes& data, BOOL* pfResult)
    {
        EXPECT_TRUE(link_.Frame(data.data(), static_cast<DWORD>(data.size())));
        ExchangeCall call = {&link_, FALSE};
        HANDLE h = CreateThread(nullptr, 0, ExchangeThread, &call, 0, nullptr);
        const bool fEnded = WaitForSingleObject(h, kExchangeBoundMs) == WAIT_OBJECT_0;
        if (!fEnded) {
            NusbStandin_Unplug(kSlot);
            WaitForSingleObject(h, INFINITE);
        }
        CloseHandle(h);
        *pfResult = call.fResult;
        return fEnded;
    }
    Bytes Answer() const
    {
        DWORD cb = 0;
        const BYTE* pb = link_.Answer(&cb);
        return Bytes(pb, pb + cb);
    }
    std::vector<std::wstring> Errors() const { return recorder_.OfColor(PLC_ERROR); }

    KLineLink link_;
    NusbHandle* hUsbLine_ = nullptr;
    TestClock clock_;
    NBusLineGlobals globals_{TRUE};
    NBusProtocolLines recorder_;
};

struct ScriptCase {
    const char* pszName;
    Bytes data;                // the request's data
    std::vector<Rep> reports;  // queued ahead of the firmware's own
    BOOL fResult;
    Bytes answer;
    std::vector<UINT> errors;
    size_t cResets;
    size_t cStarts;
};

std::vector<Rep> Sent(const Bytes& request, std::vector<Rep> more)
{
    std::vector<Rep> all = {{USBRS_IDLE, {}}, {USBRS_TXDATA, request}};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

const std::vector<Rep> kFourSilentTimeouts = {{USBRS_RXTIMEOUT, {}}, {USBRS_RXTIMEOUT, {}}, {USBRS_RXTIMEOUT, {}},
                                              {USBRS_RXTIMEOUT, {}}};

std::vector<Rep> StartTimeouts(int n)
{
    std::vector<Rep> more;
    for (int i = 0; i < n; i++) more.push_back({USBRS_RXTIMEOUT, {}});
    more.push_back({USBRS_RXDATA, kAnswer});
    more.push_back({USBRS_IDLE, {}});
    return Sent(kStart, more);
}

const ScriptCase aScriptCases[] = {
    // The first idle report lets the request go; the answer ends the
    // exchange at the next idle report.
    {"FirstIdleThenAnswer", kData, Sent(kRequest, {{USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}), TRUE, kAnswer, {}, 0, 0},
    {"TwoAnswersKeepTheFirst", kData, Sent(kRequest, {{USBRS_RXDATA, kAnswer}, {USBRS_RXDATA, kAnswer2}}), TRUE,
     kAnswer, {}, 0, 0},
    {"TimeoutAfterAnswerClearsIt", kData,
     Sent(kRequest, {{USBRS_RXDATA, kAnswer}, {USBRS_RXTIMEOUT, {}}, {USBRS_RXDATA, kAnswer2}, {USBRS_IDLE, {}}}), TRUE,
     kAnswer2, {}, 0, 0},
    {"ForeignAddressPassedOver", kData, Sent(kRequest, {{USBRS_RXDATA, kForeign}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {}, 0, 0},
    // The unit may need a few wake-ups: four time-outs of 81 pass silently,
    // the fifth is shown.
    {"FourSilentTimeoutsAfter81", {0x81}, StartTimeouts(4), TRUE, kAnswer, {}, 0, 0},
    {"FifthTimeoutAfter81IsShown", {0x81}, StartTimeouts(5), TRUE, kAnswer, {kIdsInvalidResponse}, 0, 0},
    {"ReceiveOverflowShownAndWaitedOn", kData,
     Sent(kRequest, {{USBRS_RX_OV, {0x87}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}), TRUE, kAnswer,
     {kIdsInvalidResponse}, 0, 0},
    {"InternalErrorRestartsTheAdapter", kData,
     Sent(kRequest, {{USBRS_INTERNALERROR, {}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}), TRUE, kAnswer,
     {kIdsUsbInternal}, 1, 1},
    {"StoppedFirmwareIsStarted", kData, Sent(kRequest, {{USBRS_STOP, {}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}),
     TRUE, kAnswer, {}, 0, 1},
    // 260 bytes with a count beyond them: the 256-byte answer buffer takes
    // what fits; copying the whole report ran past it.
    {"OversizedReportIsClamped", kData,
     Sent(kRequest, {{USBRS_RXDATA, kLong, static_cast<int>(kReportCountBeyondRecord)}, {USBRS_IDLE, {}}}), TRUE,
     Bytes(kLong.begin(), kLong.begin() + kKLineBufferBytes), {}, 0, 0},
    // A report shorter than a header and its check byte is no answer.
    {"ShortReportIsNoAnswer", kData,
     Sent(kRequest, {{USBRS_RXDATA, {0x87, 0x9A}}, {USBRS_RXDATA, kAnswer}, {USBRS_IDLE, {}}}), TRUE, kAnswer, {}, 0, 0},
    {"FifoOverflowEndsTheExchange", kData, Sent(kRequest, {{USBRS_FIFO_OV, {}}, {USBRS_RXDATA, kAnswer}}), FALSE, {},
     {kIdsUsbInternal}, 1, 1},
};

TEST_F(KLineUsbTest, ReportSequences)
{
    for (const ScriptCase& c : aScriptCases) {
        SCOPED_TRACE(c.pszName);
        recorder_.Clear();
        TakeCalls();
        for (const Rep& r : c.reports) Queue(r);
        BOOL fResult = FALSE;
        {
            ClockPump pump;
            ASSERT_TRUE(Run(c.data, &fResult)) << "the exchange did not end";
        }
        EXPECT_EQ(fResult, c.fResult);
        if (c.fResult) {
            EXPECT_EQ(Answer(), c.answer);
        }
        std::vector<std::wstring> errors;
        for (UINT id : c.errors) errors.push_back(FirstLineOfText(id));
        EXPECT_EQ(Errors(), errors);
        const std::vector<Call> calls = TakeCalls();
        EXPECT_EQ(VendorRequests(calls, kReqReset).size(), c.cResets);
        EXPECT_EQ(VendorRequests(calls, kReqStart).size(), c.cStarts);
        // Whatever the firmware still had to say belongs to this case only.
        _NUSB_Reset(hUsbLine_);
        _NUSB_Start(hUsbLine_);
    }
}

// No answer at all: five tries of 1000 ms, then the adapter is reset and
// started again.
TEST_F(KLineUsbTest, TriesOutResetAndStartTheAdapter)
{
    TakeCalls();
    BOOL fResult = TRUE;
    {
        ClockPump pump;
        ASSERT_TRUE(Run(kData, &fResult));
    }
    EXPECT_FALSE(fResult);
    const std::vector<Call> calls = TakeCalls();
    EXPECT_EQ(VendorRequests(calls, kReqReset).size(), 1u);
    EXPECT_EQ(VendorRequests(calls, kReqStart).size(), 1u);
    int cTimeouts = 0;
    for (const std::wstring& line : Errors()) cTimeouts += line == FirstLineOfText(kIdsTimeout);
    EXPECT_EQ(cTimeouts, 5);
}

}  // namespace
