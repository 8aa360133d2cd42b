// The Miralet module over the USB adapter, end to end: the real module on
// the K-Line frame and the Miral layer, NUSBLib's test build on the adapter
// stand-in, whose K-Line firmware runs the simulated Miralet unit. What the
// COM cases cannot show: the adapter's block rate asked at block entry and
// again at block exit, and the raw telegrams as the firmware reports them.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "devices/kline/miralet.h"
#include "tests/nusb/kline_usb_module_fixture.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/miralet_block_cases.h"
#include "ui/dataset.h"

namespace {

const UINT kIdsWriteFailed = 22020;
const char kSetBlockNote[] = "set-block 10400";

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * KLineUsbModuleTestBase::kBoundMs);
}

size_t CountNote(const std::string& notes, const std::string& note)
{
    size_t n = 0;
    for (size_t i = notes.find(note); i != std::string::npos; i = notes.find(note, i + 1)) n++;
    return n;
}

class MiraletUsbModuleTest : public KLineUsbModuleTestBase {
protected:
    // The adapter with the unit on its line, the module on it, started (the
    // reminder answered OK by the script) and through its initial pass; the
    // notes of the start are taken.
    void StartOn(const char* pszModel)
    {
        PlugAndHold(pszModel, Miralet, MiraletValues);
        StartMiralet();
        ASSERT_TRUE(IsRunningMiralet());
        ASSERT_TRUE(WaitRunning(kBoundMs));
        TakeNotes();
    }

    // Serves the frame until the rate has been asked after the unit left
    // block mode (the job's result comes before the exit).
    static bool WaitRateAfterExit(std::string* pAll)
    {
        return PumpMessagesUntil(
            [&] {
                *pAll += TakeNotes();
                const size_t iExit = pAll->find("block exit");
                return iExit != std::string::npos && pAll->find(kSetBlockNote, iExit) != std::string::npos;
            },
            kBoundMs);
    }
    static EepromJob NewJob()
    {
        EepromJob job = {};
        job.cb = kEepromJobCb;
        EXPECT_TRUE(EepromGetInfoMiralet(&job));
        return job;
    }
    // The rate is asked once after the unit entered block mode (before the
    // first raw telegram) and once after it left; nothing else asks it.
    static void ExpectBlockRateAtEntryAndExit(const std::string& notes, const char* pszFirstCell)
    {
        const size_t iEnter = notes.find("block enter");
        const size_t iFirst = notes.find(pszFirstCell);
        const size_t iExit = notes.find("block exit");
        ASSERT_NE(iEnter, std::string::npos) << notes;
        ASSERT_NE(iFirst, std::string::npos) << notes;
        ASSERT_NE(iExit, std::string::npos) << notes;
        const size_t iEntryRate = notes.find(kSetBlockNote, iEnter);
        EXPECT_LT(iEntryRate, iFirst) << "the rate after entering, before the first cell";
        EXPECT_NE(notes.find(kSetBlockNote, iExit), std::string::npos) << "the rate again after leaving";
        EXPECT_EQ(CountNote(notes, kSetBlockNote), 2u);
        EXPECT_EQ(notes.find("reset"), std::string::npos) << "the adapter stays open after the job";
    }
    // Back at telegrams in the pass the module runs in: heater off is heard
    // and answered by the unit.
    static void ExpectBackAtTelegrams()
    {
        std::string notes;
        SetOperatingModeMiralet(OPMODE_OFF);
        EXPECT_TRUE(WaitNote("miralet heater off", &notes)) << notes;
        EXPECT_NE(notes.find("miralet request 25"), std::string::npos) << notes;
    }
};

// A read of every cell and a write of two, each one job in raw block mode
// through the adapter: the image comes back cell for cell, only the two
// cells are written, and the line returns to telegrams afterwards.
TEST_F(MiraletUsbModuleTest, BlockReadAndWriteThroughTheAdapter)
{
    StartOn("miralet faults=0");
    EepromJob job = NewJob();
    FlagAllForReading(&job);
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralet(&job); }));
    std::string notes;
    ASSERT_TRUE(WaitRateAfterExit(&notes)) << notes;
    {
        SCOPED_TRACE("read");
        ExpectBlockRateAtEntryAndExit(notes, "block read 01");
    }
    EXPECT_EQ(CountNote(notes, "block read "), static_cast<size_t>(job.wEnd - job.wFirst));
    ExpectTheUnitsImage(job);

    FlagForWriting(&job, 5, 0x3C);
    FlagForWriting(&job, 200, 0xA5);
    ASSERT_TRUE(OnWorker([&] { return EepromWriteMiralet(&job); }));
    notes.clear();
    ASSERT_TRUE(WaitRateAfterExit(&notes)) << notes;
    {
        SCOPED_TRACE("write");
        ExpectBlockRateAtEntryAndExit(notes, "block write 05 3C");
    }
    EXPECT_NE(notes.find("block write C8 A5"), std::string::npos) << notes;
    EXPECT_EQ(CountNote(notes, "block write "), 2u) << notes;
    EXPECT_EQ(CountNote(notes, "block read "), 0u) << "a write job reads nothing";
    for (DWORD a : {5u, 200u}) EXPECT_EQ(job.pCells[a].bFlags & (CELL_WRITE | CELL_CHANGED), 0) << a;

    ExpectBackAtTelegrams();
    EXPECT_EQ(BoxTexts().size(), 1u) << "only the reminder";
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

struct BlockFaultCase {
    const char* pszName;
    const char* pszModel;
    BOOL fResult;
    UINT idBox;             // the box after the reminder; 0: none
    const char* pszNote;    // the unit's note of the fault
};

// A written byte answered otherwise fails the job at its cell with 22020,
// and the cells after it keep their write flag; an echo cut once costs one
// try of the raw exchange and the job still succeeds. Either way the line
// leaves block mode with the rate asked again and returns to telegrams.
TEST_F(MiraletUsbModuleTest, BlockFaultsThroughTheAdapter)
{
    const BlockFaultCase aCases[] = {
        {"AnswerByteDiffers", "miralet faults=0 block-badwrite=05", FALSE, kIdsWriteFailed, "block write 05 C3 failed"},
        {"EchoCutOnce", "miralet faults=0 block-cutecho=1", TRUE, 0, "block echo cut: 04 03"},
    };
    for (const BlockFaultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptClearLog();
        StartOn(c.pszModel);
        EepromJob job = NewJob();
        for (DWORD a : {3u, 5u, 7u}) FlagForWriting(&job, a, static_cast<BYTE>(0x40 + a));
        job.pCells[5].bValue = 0xC3;
        EXPECT_EQ(OnWorker([&] { return EepromWriteMiralet(&job); }), c.fResult);
        std::string notes;
        ASSERT_TRUE(WaitRateAfterExit(&notes)) << notes;
        EXPECT_NE(notes.find(c.pszNote), std::string::npos) << notes;
        const std::vector<UINT> boxes = BoxTexts();
        if (c.idBox) {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1], c.idBox);
            EXPECT_EQ(job.pCells[3].bFlags & CELL_WRITE, 0) << "written before the fault";
            EXPECT_EQ(job.pCells[7].bFlags & CELL_WRITE, CELL_WRITE) << "still pending after it";
            EXPECT_EQ(notes.find("block write 07"), std::string::npos) << "nothing written after the fault";
        } else {
            EXPECT_EQ(boxes.size(), 1u) << "only the reminder";
            for (DWORD a : {3u, 5u, 7u}) EXPECT_EQ(job.pCells[a].bFlags & CELL_WRITE, 0) << a;
            EXPECT_EQ(CountNote(notes, "block write 03 43"), 1u) << "the cut telegram sent again, written once";
        }
        EXPECT_EQ(CountNote(notes, kSetBlockNote), 2u) << notes;
        ExpectBackAtTelegrams();
        EXPECT_EQ(frame_.StopRequests(), 0);
        FreeDataset(&job);
        Release();
        NusbStandin_Reset();
    }
}

}  // namespace
