// The Miralfi module over the USB adapter, end to end: the real module on
// the K-Line frame and the Miral layer, NUSBLib's test build on the adapter
// stand-in, whose K-Line firmware runs the simulated Miralfi unit. What the
// COM cases cannot show: the adapter's serial number and revision, and
// after a block job the adapter reset, closed and opened anew for the new
// wake-up.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "devices/kline/miralfi.h"
#include "tests/nusb/miral_usb_fixture.h"
#include "tests/support/miralet_block_cases.h"
#include "ui/dataset.h"

namespace {

const char kSetBlockNote[] = "set-block 10400";

class MiralfiUsbModuleTest : public MiralUsbModuleTest {
protected:
    void StartOn(const char* pszModel) { MiralUsbModuleTest::StartOn(pszModel, Miralfi, MiralfiValues, StartMiralfi); }
};

// Group 2 over the adapter: its values come, the serial number is in its
// row and the adapter's revision in the title's field.
TEST_F(MiralfiUsbModuleTest, GroupTwoOverTheAdapter)
{
    StartOn("miralfi group=2");
    std::string notes;
    EXPECT_TRUE(WaitNote("miralfi request 21 35", &notes)) << notes;
    EXPECT_EQ(notes.find("miralfi request 2A 01 02"), std::string::npos);
    EXPECT_EQ(Serial(MFROW_ADAPTER_SERIAL), kSerial);
    EXPECT_EQ(GetParAvail(MFROW_ADAPTER_SERIAL), 1);
    EXPECT_NE(dwAdapterHwRevision, 0u);
    EXPECT_EQ(Miralfi.bVariant, kMiralfiGroup2);
    EXPECT_TRUE(boxes_.Log().empty());
}

// A block read through the adapter: the rate at entry, then at the exit the
// rate, a reset and close, and the connect anew; the poll goes on without
// the initial pass.
TEST_F(MiralfiUsbModuleTest, BlockJobThenTheAdapterAnew)
{
    StartOn("miralfi faults=0");
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoMiralfi(&job));
    for (DWORD a = 1; a < 9; a++) job.pCells[a].bFlags = CELL_READ;
    ASSERT_TRUE(CallOnWorkerPumping([&] { return EepromReadMiralfi(&job); }, 4 * kBoundMs));
    for (DWORD a = 1; a < 9; a++) EXPECT_EQ(job.pCells[a].bValue, MiraletUnitCell(a)) << a;
    std::string notes;
    ASSERT_TRUE(WaitNote("block exit", &notes)) << notes;
    const size_t iExit = notes.find("block exit");
    ASSERT_TRUE(WaitNote("miralfi request 18 00 FF 00", &notes, iExit)) << notes;
    EXPECT_EQ(CountNote(notes, kSetBlockNote), 2u) << notes;
    const size_t iReset = notes.find("reset", iExit);
    EXPECT_NE(iReset, std::string::npos) << "the adapter reset after the job: " << notes;
    EXPECT_LT(iReset, notes.find("miralfi request 18 00 FF 00", iExit)) << notes;
    EXPECT_EQ(notes.find("miralfi request 1A 80", iExit), std::string::npos) << "no initial pass again";
    EXPECT_EQ(Serial(MFROW_ADAPTER_SERIAL), kSerial);
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

}  // namespace
