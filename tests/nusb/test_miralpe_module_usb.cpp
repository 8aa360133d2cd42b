// The Miralpe module over the USB adapter, end to end: the real module on
// the K-Line frame and the Miral layer, NUSBLib's test build on the adapter
// stand-in, whose K-Line firmware runs the simulated Miralpe unit. The
// serial number's row, the component sequence and prime through the
// adapter, and a block write that asks the rate at entry and exit and
// keeps the adapter open.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "devices/kline/miralpe.h"
#include "tests/nusb/miral_usb_fixture.h"
#include "tests/support/miralet_block_cases.h"
#include "ui/dataset.h"

namespace {

const char kSetBlockNote[] = "set-block 10400";

class MiralpeUsbModuleTest : public MiralUsbModuleTest {
protected:
    void StartOn(const char* pszModel) { MiralUsbModuleTest::StartOn(pszModel, Miralpe, MiralpeValues, StartMiralpe); }
};

TEST_F(MiralpeUsbModuleTest, ComponentsAndPrimeOverTheAdapter)
{
    StartOn("miralpe state=0x50");
    EXPECT_EQ(Serial(MPROW_ADAPTER_SERIAL), kSerial);
    std::string notes;
    ASSERT_TRUE(WaitNote("miralpe request 21 A0", &notes)) << notes;
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestMiralpe() == 1; }, kBoundMs));
    StartComponentTestMiralpe(1, 0, 0, 0);
    ASSERT_TRUE(WaitNote("miralpe component 81 on", &notes)) << notes;
    StartComponentTestMiralpe(2, 0, 0, 0);
    ASSERT_TRUE(WaitNote("miralpe component 82 on", &notes)) << notes;
    StopComponentTestMiralpe();
    ASSERT_TRUE(WaitNote("miralpe component 82 off", &notes)) << notes;
    EXPECT_LT(notes.find("miralpe component 81 off"), notes.find("miralpe component 82 on")) << notes;
    FuelPrimeMiralpe(59);
    EXPECT_TRUE(WaitNote("miralpe prime 1D", &notes)) << notes;
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST_F(MiralpeUsbModuleTest, BlockWriteKeepsTheAdapterOpen)
{
    StartOn("miralpe faults=0");
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoMiralpe(&job));
    FlagForWriting(&job, 5, 0x3C);
    ASSERT_TRUE(CallOnWorkerPumping([&] { return EepromWriteMiralpe(&job); }, 4 * kBoundMs));
    std::string notes;
    ASSERT_TRUE(WaitNote("block exit", &notes)) << notes;
    const size_t iExit = notes.find("block exit");
    ASSERT_TRUE(WaitNote("miralpe request 21", &notes, iExit)) << notes;
    EXPECT_NE(notes.find("block begin write"), std::string::npos) << notes;
    EXPECT_NE(notes.find("block write 05 3C"), std::string::npos) << notes;
    EXPECT_EQ(CountNote(notes, kSetBlockNote), 2u) << notes;
    EXPECT_EQ(notes.find("reset"), std::string::npos) << "the adapter stays open: " << notes;
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

}  // namespace
