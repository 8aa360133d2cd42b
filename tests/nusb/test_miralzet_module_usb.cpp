// The Miralzet module over the USB adapter, end to end: the real module on
// the K-Line frame and the Miral layer, NUSBLib's test build on the adapter
// stand-in, whose K-Line firmware runs the simulated Miralzet unit. The
// new generation's three jobs in one block mode with the adapter's block
// rate around it, and the burner-motor analysis's block read and write.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "devices/kline/miralzet.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_module_fixture.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;       // the adapter back quickly after the download
const uint32_t kNotesChars = 65536;
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 60000;
const char kSetBlockNote[] = "set-block 10400";

class MiralzetUsbModuleTest : public KLineModuleTestBase {
protected:
    MiralzetUsbModuleTest() : KLineModuleTestBase(TRUE) {}
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        Release();
        NusbStandin_Reset();
    }

    // The adapter with the unit on its line, the module on it, started; the
    // notes of the whole run are kept.
    void StartOn(const char* pszModel)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
        Hold(Miralzet, MiralzetValues, TRUE, kSlot);
        StartMiralzet();
        ASSERT_TRUE(IsRunningMiralzet());
        ASSERT_TRUE(PumpMessagesUntil(
            [&] {
                notes_ += TakeNotes();
                return fParBaseReady() != FALSE;
            },
            kBoundMs));
    }
    static std::string TakeNotes()
    {
        std::string notes(kNotesChars, '\0');
        const uint32_t n = NusbStandin_TakeNotes(kSlot, &notes[0], kNotesChars);
        notes.resize(n < kNotesChars ? n : kNotesChars - 1);
        return notes;
    }
    bool WaitNote(const std::string& note, size_t iFrom = 0)
    {
        return PumpMessagesUntil(
            [&] {
                notes_ += TakeNotes();
                return notes_.find(note, iFrom) != std::string::npos;
            },
            kBoundMs);
    }
    // The notes in this order, each after the one before.
    void ExpectInOrder(const std::vector<std::string>& order) const
    {
        size_t at = 0;
        for (const std::string& note : order) {
            const size_t next = notes_.find(note, at);
            ASSERT_NE(next, std::string::npos) << note << "\n" << notes_;
            at = next;
        }
    }

    std::string notes_;
};

// A new-generation unit: C, B and A one after the other in one block mode,
// the adapter told its block rate at the entry and again at the exit, then
// the cyclic poll; the analysis finds no matching part number.
TEST_F(MiralzetUsbModuleTest, NewGenerationJobsInOneBlockModeThenThePoll)
{
    StartOn("miralzet generation=new work=00:09 work=19:02 work=1C:00");
    ASSERT_TRUE(PumpMessagesUntil([] { return MiralzetAnalysisDone() != FALSE; }, kBoundMs));
    ASSERT_TRUE(WaitNote("miralzet request 2A 01 02", notes_.find("block exit")));
    ExpectInOrder({"block enter", kSetBlockNote, "miralzet work read 00", "miralzet work read 1C",
                   "miralzet ident read 00", "miralzet ident read 05", "block read 17", "block read FE",
                   "block exit", kSetBlockNote, "miralzet request 2A 01 02"});
    EXPECT_EQ(notes_.find("block enter", notes_.find("block enter") + 1), std::string::npos)
        << "one block mode for the three jobs";
    wchar_t sz[40] = {};
    GetParValue(MZROW_WORKING_HOURS, PVK_TEXT, 40, sz);
    EXPECT_STREQ(sz, L"2:09");
    DWORD dwSerial = 0;
    GetParValue(MZROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    EXPECT_EQ(dwSerial, kSerial);
    EXPECT_EQ(GetCapabilityMiralzet(CAP_DELETE_WORKDATA), 1);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// Delete operating data: 0C aa 00 on the cells 33 to 47, without 1B FF FF,
// through the adapter; the slot returns at once.
TEST_F(MiralzetUsbModuleTest, DeleteOperatingData)
{
    StartOn("miralzet generation=new");
    ASSERT_TRUE(PumpMessagesUntil([] { return MiralzetAnalysisDone() != FALSE; }, kBoundMs));
    const size_t iFrom = notes_.size();
    ASSERT_TRUE(PumpMessagesUntil([] { return Miralzet.dwReqFlags == 0; }, kBoundMs));
    EXPECT_TRUE(MiralzetClearWorkData());
    ASSERT_TRUE(WaitNote("miralzet delete 2F 00", iFrom));
    ASSERT_TRUE(WaitNote("block exit", iFrom));
    const std::string run = notes_.substr(iFrom);
    EXPECT_NE(run.find("miralzet delete 21 00"), std::string::npos) << run;
    EXPECT_EQ(run.find("miralzet delete 20"), std::string::npos);
    EXPECT_EQ(run.find("miralzet delete 30"), std::string::npos);
    EXPECT_EQ(run.find("block begin write"), std::string::npos);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// The analysis through the adapter: the fault-history read and the write
// of the mark and the history, each in block mode of its own.
TEST_F(MiralzetUsbModuleTest, AnalysisReadsAndWritesTheHistory)
{
    for (int iAnswer : {IDOK, IDOK, IDOK, IDOK, IDYES}) boxes_.QueueAnswer(iAnswer);
    StartOn("miralzet analysis-unit=1 cell=D9:01 cell=E0:0D faults=9821:01:05");
    ASSERT_TRUE(PumpMessagesUntil([] { return MiralzetAnalysisDone() != FALSE; }, kBoundMs));
    ASSERT_TRUE(WaitNote("block write EE 00"));
    ExpectInOrder({"miralzet component 02", "miralzet component 00", "block read E0", "block read EE",
                   "block begin write", "block write D9 00", "block write E0", "block write EE 00"});
    EXPECT_EQ(BoxTexts(), (std::vector<UINT>{21074, 21077, 21078, 21079, 21081, 21080}));
    EXPECT_EQ(frame_.StopRequests(), 0);
}

}  // namespace
