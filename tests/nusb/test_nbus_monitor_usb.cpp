// The bus monitor over the USB adapter, end to end: the real module through
// NUSBLib's test build on the adapter stand-in, whose line carries other
// members' telegrams (reported while the adapter is idle) and answers the
// monitor's free telegram when scripted.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_monitor.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_monitor_fixture.h"
#include "tests/support/test_text.h"
#include "resources/string_ids.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00BEEF01;
const uint32_t kComebackMs = 100;
const DWORD kBoundMs = 30000;           // bounds against a hung run, not timing checks
const uint32_t kReplyDelayMs = 20;
const UINT kIdsUsbNotReady = 22032;

const std::vector<BYTE> kGood = {0x24, 0x03, 0x10, 0x20, 0x17};
const std::vector<BYTE> kSpoilt = {0x2B, 0x03, 0x55, 0x01, 0x00};
const std::vector<BYTE> kFree = {0xF4, 0x02, 0x10, 0xE6};
const std::vector<BYTE> kAnswer = {0x4F, 0x02, 0x90, 0xDD};

NusbStandinDevice Adapter()
{
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerial);
    device.dwComebackMs = kComebackMs;
    return device;
}

class NBusMonitorUsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        monitor_.reset(new ScopedNBusMonitor({frame_.Window(), TRUE, kSlot, {L"24 03", L"2B", L"", L"4F 02"}}));
    }
    void TearDown() override
    {
        monitor_.reset();
        NusbStandin_Reset();
    }
    void Plug()
    {
        const NusbStandinDevice device = Adapter();
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, "silent"));
    }
    static bool AdapterReady() { return GetParAvail(kNBusMonRowAdapterSerial) != 0; }
    size_t CountLines(const std::wstring& text, int iColor = -1) const { return protocol_.Count(text, iColor); }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusProtocolLines protocol_;
    std::unique_ptr<ScopedNBusMonitor> monitor_;
};

// What the adapter reports while idle reaches the filters: another member's
// telegram, and the bytes of a report with a bad checksum (with its line).
TEST_F(NBusMonitorUsbTest, ReportsWhileIdleAreFiltered)
{
    Plug();
    StartNBusMonitor();
    ASSERT_TRUE(PumpMessagesUntil(AdapterReady, kBoundMs));
    DWORD dwSerial = 0;
    ASSERT_TRUE(GetParValue(kNBusMonRowAdapterSerial, PVK_DWORD, sizeof(dwSerial), &dwSerial));
    EXPECT_EQ(kSerial, dwSerial);
    NusbStandin_LineSend(kSlot, kGood.data(), static_cast<uint32_t>(kGood.size()), 0);
    const std::wstring good = NBusMonHexText(kGood);
    ASSERT_TRUE(PumpMessagesUntil([&] { return ScopedNBusMonitor::RowText(0) == good; }, kBoundMs));
    NusbStandin_QueueReport(kSlot, static_cast<uint8_t>(USBRS_CHKSUM), 0, static_cast<uint16_t>(kSpoilt.size()),
                            kSpoilt.data(), static_cast<uint32_t>(kSpoilt.size()));
    const std::wstring spoilt = NBusMonHexText(kSpoilt);
    ASSERT_TRUE(PumpMessagesUntil([&] { return ScopedNBusMonitor::RowText(1) == spoilt; }, kBoundMs));
    EXPECT_EQ(1u, CountLines(FirstLineOfText(IDS_CHECKSUM), PLC_ERROR));
    EXPECT_EQ(0, GetParValid(2)) << "the row of an empty filter";
    StopNBusMonitor();
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
}

// A free telegram is the adapter exchange: it goes on the line, its answer
// is logged (not filtered), and the monitor listens on afterwards.
TEST_F(NBusMonitorUsbTest, FreeTelegramIsExchangedThroughTheAdapter)
{
    Plug();
    StartNBusMonitor();
    ASSERT_TRUE(PumpMessagesUntil(AdapterReady, kBoundMs));
    std::vector<uint8_t> heard(64);
    NusbStandin_LineHeard(kSlot, heard.data(), static_cast<uint32_t>(heard.size()));
    NusbStandin_ScriptReply(kSlot, kAnswer.data(), static_cast<uint32_t>(kAnswer.size()), kReplyDelayMs,
                            NUSB_SIM_ECHO_NORMAL);
    FreeTelegram tele = {};
    tele.bTarget = 4;
    tele.bSource = 15;
    tele.cbData = 1;
    tele.abData[0] = 0x10;
    ASSERT_TRUE(SendFreeTelegramNBusMonitor(&tele));
    const std::wstring answer = L"Rx: " + NBusMonHexText(kAnswer);
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountLines(answer) > 0; }, kBoundMs));
    const uint32_t cbHeard = NusbStandin_LineHeard(kSlot, heard.data(), static_cast<uint32_t>(heard.size()));
    EXPECT_EQ(kFree, std::vector<BYTE>(heard.begin(), heard.begin() + cbHeard));
    EXPECT_EQ(L"", ScopedNBusMonitor::RowText(3)) << "an answer to the free telegram is only logged";
    NusbStandin_LineSend(kSlot, kGood.data(), static_cast<uint32_t>(kGood.size()), 0);
    const std::wstring good = NBusMonHexText(kGood);
    EXPECT_TRUE(PumpMessagesUntil([&] { return ScopedNBusMonitor::RowText(0) == good; }, kBoundMs));
}

// The fault pulses over the adapter are its own: the limited settings go out
// as the N-Bus noise request (ten bytes: both periods, both widths, count).
TEST_F(NBusMonitorUsbTest, NoiseGoesToTheAdapterLimited)
{
    Plug();
    Settings.BugGen = {50, 5, 20, 300, 65535};
    StartNBusMonitor();
    ASSERT_TRUE(PumpMessagesUntil(AdapterReady, kBoundMs));
    SetOperatingModeNBusMonitor(OPMODE_NOISE_GENERATOR);
    NusbStandinModes modes = {};
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            NusbStandin_GetModes(kSlot, &modes);
            return modes.awNoise[4] != 0;
        },
        kBoundMs));
    const uint16_t expected[5] = {5, 50, 20, 300, 20};
    for (int i = 0; i < 5; i++) EXPECT_EQ(expected[i], modes.awNoise[i]) << i;
}

// An adapter that cannot be started stops the diagnosis with its message;
// the monitor's thread stays, so the next start (adapter now there) works.
TEST_F(NBusMonitorUsbTest, FailedAdapterStartLeavesTheNextStartWorking)
{
    StartNBusMonitor();
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
    std::vector<MsgBoxLogEntry> log = boxes_.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(kIdsUsbNotReady, log.back().idText);
    StopNBusMonitor();
    Plug();
    StartNBusMonitor();
    ASSERT_TRUE(PumpMessagesUntil(AdapterReady, kBoundMs));
    NusbStandin_LineSend(kSlot, kGood.data(), static_cast<uint32_t>(kGood.size()), 0);
    const std::wstring good = NBusMonHexText(kGood);
    EXPECT_TRUE(PumpMessagesUntil([&] { return ScopedNBusMonitor::RowText(0) == good; }, kBoundMs));
}

}  // namespace
