// DeviceNBus's EEPROM data set over the USB adapter, end to end: the slots,
// the schedule thread, NUSBLib's test build on the adapter stand-in at both
// speeds, and the simulator's unit with its image in a file. The adapter
// switches rate and framing on _NUSB_NBUS_SetBlock.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_module.h"
#include "resources/string_ids.h"
#include "tests/nusb/eeprom_usb_cases.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_eeprom_transfer.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/slot_pumping.h"
#include "tests/support/test_text.h"

namespace {

using namespace nbus_eeprom_test;

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00E2E2E2;
const uint32_t kComebackMs = 100;
const DWORD kBoundMs = 120000;   // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;
// The adapter request that sets the block baud (0: normal telegram mode).
const uint8_t kReqBlockBaud = 0x50;

class NBusEepromUsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        savedProtView_ = Settings.ProtView;
        savedEeprom_ = Settings.EEPROM;
        Settings.ProtView.iRxTx = 1;
        // The key routine's constants as the settings table gives them.
        const BYTE abDefault[kSettingAccessKeyBytes] = {0xA5, 0x3C, 0x96, 0x0F, 0x5A, 0xC3, 0x69, 0xF0};
        memcpy(Settings.EEPROM.abAccessKey, abDefault, sizeof(abDefault));
        image_ = TempPath(L"kds_eeprom_usb_" + std::to_wstring(GetCurrentProcessId()) + L".bin");
        DeleteFileW(image_.c_str());
    }
    void TearDown() override
    {
        module_.reset();
        NusbStandin_Reset();
        Settings.ProtView = savedProtView_;
        Settings.EEPROM = savedEeprom_;
        DeleteFileW(image_.c_str());
    }
    ::testing::AssertionResult Start(uint8_t bGeneration, const std::string& model, int iBlock)
    {
        module_.reset();
        DeleteFileW(image_.c_str());
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, bGeneration, kSerial);
        device.dwComebackMs = kComebackMs;
        if (NusbStandin_Plug(kSlot, &device) != 1) return ::testing::AssertionFailure() << "no plug";
        if (NusbStandin_AttachModel(kSlot, model.c_str()) != 1)
            return ::testing::AssertionFailure() << "model refused: " << model;
        module_.reset(new ScopedNBusModule({frame_.Window(), TRUE, kSlot, 0, kLongCycleMs}));
        Settings.Setting.iNBusBlock = iBlock;
        Settings.Setting.iNBusBlockBaud = 9600;
        StartNBus();
        if (!PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs))
            return ::testing::AssertionFailure() << "no end of the initial pass\n" << ProtocolText(protocol_);
        return ::testing::AssertionSuccess();
    }
    // The count bytes of the 48 03 / 48 04 requests sent, in order.
    std::vector<unsigned> RunCounts(unsigned uSub) const
    {
        std::vector<unsigned> counts;
        for (const ProtocolLineRecorder::Line& line : protocol_.Lines()) {
            unsigned a[8] = {};
            if (swscanf(line.text.c_str(), L"Tx: %x %x %x %x %x %x %x", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5],
                        &a[6]) == 7 &&
                a[0] == 0xF4 && a[2] == 0x48 && a[3] == uSub)
                counts.push_back(a[6]);
        }
        return counts;
    }

    // A slot of the record called as the data-set thread calls it, on a
    // thread of its own while this one serves the frame stub's messages; a
    // slot still waiting at the bound fails the case (with the protocol)
    // and the module's stop releases it.
    SlotPumping Pumping(const char* pszWaitedFor) const
    {
        return {pszWaitedFor, StopNBus, kBoundMs, [this] { return ProtocolText(protocol_); }};
    }
    BOOL CallSlot(const char* pszWaitedFor, const std::function<BOOL()>& slot) const
    {
        return CallSlotPumping(Pumping(pszWaitedFor), slot);
    }

    size_t Boxes(UINT idText) const
    {
        size_t n = 0;
        for (const MsgBoxLogEntry& e : boxes_.Log()) n += e.idText == idText;
        return n;
    }
    std::vector<std::wstring> TxLines(const std::wstring& prefix) const
    {
        std::vector<std::wstring> lines;
        for (const ProtocolLineRecorder::Line& line : protocol_.Lines())
            if (line.text.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.text);
        return lines;
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    ProtocolLineRecorder protocol_;
    std::unique_ptr<ScopedNBusModule> module_;
    ProtViewSection savedProtView_;
    EepromSection savedEeprom_;
    std::wstring image_;
};

class NBusEepromUsbTransferTest : public NBusEepromUsbTest, public ::testing::WithParamInterface<UsbTransferCase> {};

// The transfer table over the adapter at both speeds; after each case the
// adapter is back in normal telegram mode. One test a case and speed.
TEST_P(NBusEepromUsbTransferTest, TransferOverTheAdapter)
{
    const TransferCase& c = GetParam().c;
    ASSERT_TRUE(Start(GetParam().bGeneration, ModelText(c, Narrow(image_)), c.iBlock));
    EXPECT_TRUE(RunTransferPumping(Pumping("the transfer"), c, image_, protocol_));
    NusbStandinModes modes = {};
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(modes.wBlockBaud, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, NBusEepromUsbTransferTest, ::testing::ValuesIn(AtBothSpeeds(TransferCases())),
                         UsbCaseName);

// 400 cells read from a 4.0 unit: three 48 03 of 150, 150 and 100 cells
// over a full-speed adapter, 50 each over a high-speed one; 200 cells
// written in runs of 150 and 50, or 50 each.
TEST_F(NBusEepromUsbTest, RunsOf48ByAdapterSpeed)
{
    struct Case {
        uint8_t bGeneration;
        std::vector<unsigned> reads;
        std::vector<unsigned> writes;
    } const cases[] = {
        {kFullSpeed, {150, 150, 100}, {150, 50}},
        {kHighSpeed, {50, 50, 50, 50, 50, 50, 50, 50}, {50, 50, 50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bGeneration);
        protocol_.Clear();
        ASSERT_TRUE(Start(c.bGeneration, "nbus version=0x40 eeprom-file=" + Narrow(image_), 1));
        EepromJob read = NewJob();
        for (DWORD a = 0; a < 400; a++) read.pCells[a].bFlags = CELL_READ;
        EXPECT_TRUE(CallSlot("the read job", [&] { return EepromReadNBus(&read); }));
        EXPECT_EQ(read.pCells[399].bValue, Pattern(399));
        ReleaseEepromArrays(&read);
        EXPECT_EQ(RunCounts(0x03), c.reads);
        EepromJob write = NewJob();
        for (DWORD a = 100; a < 300; a++) {
            write.pCells[a].bValue = Written(a);
            write.pCells[a].bFlags = CELL_WRITE | CELL_CHANGED;
        }
        EXPECT_TRUE(CallSlot("the write job", [&] { return EepromWriteNBus(&write); }));
        ReleaseEepromArrays(&write);
        EXPECT_EQ(RunCounts(0x04), c.writes);
        const std::vector<BYTE> image = ReadImage(image_);
        ASSERT_EQ(image.size(), kCells);
        EXPECT_EQ(image[99], Pattern(99));
        EXPECT_EQ(image[100], Written(100));
        EXPECT_EQ(image[299], Written(299));
        EXPECT_EQ(image[300], Pattern(300));
    }
}

// The adapter reports the telegrams it sent; the key of 47 03 shows masked
// there as on COM.
TEST_F(NBusEepromUsbTest, TheKeyIsMaskedInTheAdaptersSentTelegramLine)
{
    for (uint8_t bGeneration : {kFullSpeed, kHighSpeed}) {
        SCOPED_TRACE(bGeneration == kFullSpeed ? "full speed" : "high speed");
        protocol_.Clear();
        ASSERT_TRUE(Start(bGeneration, "nbus version=0x33", 0));
        EXPECT_TRUE(CallSlot("the cell write", [] { return EepromWriteCellNBus(0x20, 0x55); }));
        const std::vector<std::wstring> keyLines = TxLines(L"Tx: F4 0B 47 03 ");
        ASSERT_EQ(keyLines.size(), 1u);
        EXPECT_EQ(keyLines[0].substr(0, 40), L"Tx: F4 0B 47 03 ** ** ** ** ** ** ** ** ");
        EXPECT_EQ(TxLines(L"Tx: F4 05 33 00 20 55 ").size(), 1u) << "the write went out after the access";
    }
}

// The unit agreed to block mode, but the adapter refuses
// _NUSB_NBUS_SetBlock: the job fails with a message instead of waiting at
// a rate the adapter does not run, the adapter is told normal telegram mode
// again once it takes the request, and the diagnosis asks to stop.
TEST_F(NBusEepromUsbTest, AnAdapterThatRefusesBlockModeFailsTheJob)
{
    ASSERT_TRUE(Start(kFullSpeed, "nbus version=0x33 eeprom-file=" + Narrow(image_), 1));
    frame_.ClearStopRequests();
    NusbStandin_FailRequest(kSlot, kReqBlockBaud, 1);
    EepromJob job = NewJob();
    for (DWORD a = 0x10; a < 0x14; a++) job.pCells[a].bFlags = CELL_READ;
    EXPECT_FALSE(CallSlot("the read job", [&] { return EepromReadNBus(&job); }));
    EXPECT_EQ(Boxes(IDS_INVALID_RESPONSE), 1u);
    EXPECT_FALSE(job.pCells[0x10].bFlags & CELL_VALID);
    ReleaseEepromArrays(&job);
    EXPECT_EQ(TxLines(L"Tx: F4 04 34 20 ").size(), 1u);
    NusbStandin_FailRequest(kSlot, kReqBlockBaud, 0);
    EXPECT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs));
}

}  // namespace
