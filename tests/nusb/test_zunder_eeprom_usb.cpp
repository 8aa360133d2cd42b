// The Quillon's EEPROM data set over the USB adapter, end to end: its slots,
// its schedule thread with the family's transfer states, NUSBLib's test
// build on the adapter stand-in at both speeds, and the simulator's unit with
// the Quillon personality and its image in a file. The adapter switches rate
// and framing on _NUSB_NBUS_SetBlock.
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
#include "core/settings.h"
#include "devices/nbus/zunder_module.h"
#include "tests/nusb/eeprom_usb_cases.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_eeprom_transfer.h"
#include "tests/support/slot_pumping.h"
#include "tests/support/test_text.h"
#include "tests/support/zunder_module_fixture.h"

namespace {

using namespace nbus_eeprom_test;

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00E3E3E3;
const uint32_t kComebackMs = 100;
const DWORD kBoundMs = 120000;   // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;

class ZunderEepromUsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        image_ = TempPath(L"kds_zunder_eeprom_usb_" + std::to_wstring(GetCurrentProcessId()) + L".bin");
        DeleteFileW(image_.c_str());
    }
    void TearDown() override
    {
        module_.reset();
        NusbStandin_Reset();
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
        module_.reset(new ScopedZunderModule({frame_.Window(), TRUE, kSlot, kLongCycleMs}));
        Settings.Setting.iNBusBlock = iBlock;
        Settings.Setting.iNBusBlockBaud = 9600;
        StartZunder();
        if (!PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs))
            return ::testing::AssertionFailure() << "no end of the initial pass\n" << ProtocolText(protocol_);
        return ::testing::AssertionSuccess();
    }
    // A job of the record run as the data-set thread runs it, on a thread
    // of its own while this one serves the frame stub's messages; a job
    // still waiting at the bound fails the case (with the protocol) and the
    // module's stop releases it.
    SlotPumping Pumping(const char* pszWaitedFor) const
    {
        return {pszWaitedFor, StopZunder, kBoundMs, [this] { return ProtocolText(protocol_); }};
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    ProtocolLineRecorder protocol_;
    std::unique_ptr<ScopedZunderModule> module_;
    std::wstring image_;
};

class ZunderEepromUsbTransferTest : public ZunderEepromUsbTest, public ::testing::WithParamInterface<UsbTransferCase> {};

// The transfer table over the adapter at both speeds; after each case the
// adapter is back in normal telegram mode, and neither 47 nor 48 went out.
// One test a case and speed.
TEST_P(ZunderEepromUsbTransferTest, TransferOverTheAdapter)
{
    const TransferCase& c = GetParam().c;
    ASSERT_TRUE(Start(GetParam().bGeneration, ModelText(c, Narrow(image_)), c.iBlock));
    EXPECT_TRUE(RunTransferPumping(Pumping("the transfer"), c, image_, protocol_,
                                   ScopedZunderModule::kZunderDeviceRecord));
    NusbStandinModes modes = {};
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(modes.wBlockBaud, 0);
    EXPECT_EQ(0u, CountTx(protocol_, L"Tx: F4 03 47 ") + CountTx(protocol_, L"Tx: F4 04 48 "));
}

INSTANTIATE_TEST_SUITE_P(Table, ZunderEepromUsbTransferTest,
                         ::testing::ValuesIn(AtBothSpeeds(QuillonTransferCases())), UsbCaseName);

}  // namespace
