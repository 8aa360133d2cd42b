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
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_module_fixture.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;       // the adapter back quickly after the download
const uint32_t kNotesChars = 16384;
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 60000;
const DWORD kRevisionBefore = 0x00070007;

class TaskelUsbModuleTest : public KLineModuleTestBase {
protected:
    TaskelUsbModuleTest() : KLineModuleTestBase(TRUE) {}
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        Release();
        NusbStandin_Reset();
    }
    void StartOn(const char* pszModel)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
        Hold(Taskel, TaskelValues, TRUE, kSlot);
        StartTaskel();
        ASSERT_TRUE(IsRunningTaskel());
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
    // The notes of the line and the unit since the last take, in order.
    static std::string TakeNotes()
    {
        std::string notes(kNotesChars, '\0');
        const uint32_t n = NusbStandin_TakeNotes(kSlot, &notes[0], kNotesChars);
        notes.resize(n < kNotesChars ? n : kNotesChars - 1);
        return notes;
    }
    static bool WaitNote(const std::string& note, std::string* pAll)
    {
        return PumpMessagesUntil(
            [&] {
                *pAll += TakeNotes();
                return pAll->find(note) != std::string::npos;
            },
            kBoundMs);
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
