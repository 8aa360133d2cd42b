// The Dravik S module over the USB adapter, end to end: the real module on
// the K-Line frame and NUSBLib's test build on the adapter stand-in, whose
// K-Line firmware runs the simulated units. The probe's verdicts through
// the adapter and a write that asks for a cell outside 48 to 167.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "devices/kline/draviks.h"
#include "resources/string_ids.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_module_fixture.h"
#include "ui/dataset.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;       // the adapter back quickly after the download
const uint32_t kNotesChars = 16384;
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 60000;

class DravikSUsbModuleTest : public KLineModuleTestBase {
protected:
    DravikSUsbModuleTest() : KLineModuleTestBase(TRUE) {}
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        Release();
        NusbStandin_Reset();
    }
    static void Plug(const char* pszModel)
    {
        NusbStandin_Reset();
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
    }
    static std::string TakeNotes()
    {
        std::string notes(kNotesChars, '\0');
        const uint32_t n = NusbStandin_TakeNotes(kSlot, &notes[0], kNotesChars);
        notes.resize(n < kNotesChars ? n : kNotesChars - 1);
        return notes;
    }
};

TEST_F(DravikSUsbModuleTest, ProbeVerdictsThroughTheAdapter)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
    };
    const Case aCases[] = {{"draviks", TRUE}, {"taskel", TRUE}, {"orvik", FALSE}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        Plug(c.pszModel);
        Hold(DravikS, DravikSValues, TRUE, kSlot);
        EXPECT_EQ(ProbeDravikS(), c.fFound);
        EXPECT_FALSE(IsRunningDravikS());
        Release();
    }
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST_F(DravikSUsbModuleTest, WriteOfACellOutside48To167WritesOnlyTheOthers)
{
    Plug("draviks faults=0");
    Hold(DravikS, DravikSValues, TRUE, kSlot);
    StartDravikS();
    ASSERT_TRUE(WaitRunning(kBoundMs));
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoDravikS(&job));
    for (WORD a : {WORD(0xF0), WORD(0x40)}) {
        job.pCells[a].bValue = 0x3C;
        job.pCells[a].bFlags = CELL_WRITE;
    }
    std::string notes = TakeNotes();
    EXPECT_FALSE(CallOnWorkerPumping([&] { return EepromWriteDravikS(&job); }, kBoundMs));
    notes += TakeNotes();
    EXPECT_NE(notes.find("draviks cell 40 = 3C"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("draviks cell F0"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("write refused"), std::string::npos) << notes;
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{IDS_DATASET_AREA_IMPLAUSIBLE});
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

}  // namespace
