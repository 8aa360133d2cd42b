// The Taskel module over the USB adapter, end to end: the real module on
// the K-Line frame and NUSBLib's test build on the adapter stand-in, whose
// K-Line firmware runs the simulated Taskel unit. The connect that leaves
// the frame title's adapter revision alone, the write that waits for the
// reported diagnostic state, and a refused download mode that writes
// nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/app.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/taskel.h"
#include "resources/string_ids.h"
#include "tests/nusb/kline_usb_module_fixture.h"

namespace {

const DWORD kRevisionBefore = 0x00070007;

class TaskelUsbModuleTest : public KLineUsbModuleTestBase {
protected:
    void StartOn(const char* pszModel)
    {
        PlugAndHold(pszModel, Taskel, TaskelValues);
        StartTaskel();
        ASSERT_TRUE(IsRunningTaskel());
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
};

// Over the adapter the unit is connected without a wake-up pattern and
// polled; the adapter's serial number is shown, its revision and the
// frame title are left as they are.
TEST_F(TaskelUsbModuleTest, ConnectsAndPollsAndLeavesTheAdapterRevisionAlone)
{
    dwAdapterHwRevision = kRevisionBefore;
    StartOn("taskel faults=0");
    ASSERT_TRUE(PumpMessagesUntil([] { return TaskelRun.bLastState == kTaskelStateOff; }, kBoundMs));
    DWORD dwSerial = 0;
    GetParValue(TROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    EXPECT_EQ(dwSerial, kSerial);
    EXPECT_EQ(dwAdapterHwRevision, kRevisionBefore);
    EXPECT_EQ(CountLines(IDS_WAKEUP, PLC_NOTE), 0);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST_F(TaskelUsbModuleTest, WriteWaitsForTheDiagnosticStateThroughTheAdapter)
{
    StartOn("taskel faults=0");
    std::string notes = TakeNotes();
    EXPECT_TRUE(CallOnWorkerPumping([] { return EepromWriteCellTaskel(0x47, 0xA5); }, kBoundMs));
    EXPECT_TRUE(WaitNote("taskel diagnostic mode off", &notes)) << notes;
    EXPECT_NE(notes.find("taskel cell 47 = A5"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("write refused"), std::string::npos) << notes;
    EXPECT_TRUE(boxes_.Log().empty());
}

TEST_F(TaskelUsbModuleTest, RefusedDownloadModeWritesNothing)
{
    StartOn("taskel faults=0 nak=0x34");
    std::string notes = TakeNotes();
    EXPECT_FALSE(CallOnWorkerPumping([] { return EepromWriteCellTaskel(0x47, 0xA5); }, kBoundMs));
    notes += TakeNotes();
    EXPECT_EQ(notes.find("taskel cell"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("write refused"), std::string::npos) << "no write was sent: " << notes;
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{IDS_INVALID_RESPONSE});
}

}  // namespace
