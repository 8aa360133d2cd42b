// The adapter stand-in on a busy machine: the thread that polls it may lose
// the processor between any two readings of the clock. Here every reading
// finds the clock later by more than the quiet line that ends a telegram, so
// the firmware must judge the line at a moment its line model has reached:
// an answer whose bytes are all on the line comes as one report, never cut
// into pieces whose checksums fail (as block-mode writes of data sets were
// seen to fail on a loaded machine).
#include "tests/nusb/nusb_fixture.h"

using namespace nusb_test;

namespace {

const std::uint8_t kFwNBus = 1;
// Longer than the quiet line of three byte times at 2400 Bd (13.75 ms).
const std::uint64_t kReadingStepUs = 20000;
const int kPollLimit = 400;
const std::uint32_t kReplyDelayMs = 30;
const std::uint8_t kAnswerFill = 0x11;
const std::size_t kAnswerFillBytes = 16;   // an answer of 21 bytes: 96 ms on the line

std::uint64_t nowUs = 0;                    // the test thread's only

std::uint64_t LateEveryReading(void*) { return nowUs += kReadingStepUs; }

std::vector<std::uint8_t> WithXor(std::vector<std::uint8_t> bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    bytes.push_back(x);
    return bytes;
}

class StandinBusyMachineTest : public NusbTest {
protected:
    void SetUp() override
    {
        NusbTest::SetUp();
        nowUs = 0;
        NusbStandin_UseExternalClock(LateEveryReading, nullptr);
    }
    void TearDown() override
    {
        NusbStandin_UseExternalClock(nullptr, nullptr);
        NusbTest::TearDown();
    }
};

TEST_F(StandinBusyMachineTest, AnAnswerOnTheLineComesWholeHoweverLateTheClockIsRead)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    const std::vector<std::uint8_t> request = WithXor({0xF4, 0x03, 0x50, 0x0A});
    std::vector<std::uint8_t> answer = {0x4F, static_cast<std::uint8_t>(2 + kAnswerFillBytes + 1), 0xD0, 0x0A};
    answer.insert(answer.end(), kAnswerFillBytes, kAnswerFill);
    answer = WithXor(answer);
    NusbStandin_ScriptReply(0, answer.data(), static_cast<uint32_t>(answer.size()), kReplyDelayMs,
                            NUSB_SIM_ECHO_NORMAL);
    NusbTxData tx = {};
    tx.cb = sizeof tx;
    tx.cbData = static_cast<DWORD>(request.size());
    std::copy(request.begin(), request.end(), tx.abData);
    ASSERT_EQ(1u, _NUSB_TxData(hUsb, &tx));
    std::vector<DWORD> statuses;
    std::vector<std::uint8_t> last;
    for (int i = 0; i < kPollLimit; i++) {
        NusbRxData rx = {};
        rx.cb = sizeof rx;
        ASSERT_EQ(1u, _NUSB_RxData(hUsb, &rx));
        if (rx.dwStatus == USBRS_IDLE || rx.dwStatus == USBRS_TXBUSY) continue;
        statuses.push_back(rx.dwStatus);
        last.assign(rx.abData, rx.abData + rx.cbData);
        if (rx.dwStatus != USBRS_TXDATA) break;
    }
    EXPECT_EQ(std::vector<DWORD>({USBRS_TXDATA, USBRS_RXDATA}), statuses);
    EXPECT_EQ(answer, last);
}

}  // namespace
