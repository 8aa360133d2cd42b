// The Miralro module over the USB adapter, end to end: the real module on
// the K-Line frame and the Miral layer, NUSBLib's test build on the adapter
// stand-in, whose K-Line firmware runs the simulated Miralro unit. What the
// COM cases cannot show: the key masked in the adapter's report of the sent
// telegram, and the adapter reset and closed after a block transfer, then
// opened anew for the full reconnect.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "devices/kline/miralro.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/miralet_block_cases.h"
#include "tests/support/par_readers.h"
#include "ui/dataset.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;       // the adapter back quickly after the download
const uint32_t kNotesChars = 65536;     // a read of every cell notes 255 lines
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 60000;
const BYTE kFaultCountUnread = 255;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

class MiralroUsbModuleTest : public KLineModuleTestBase {
protected:
    MiralroUsbModuleTest() : KLineModuleTestBase(TRUE) {}
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        Release();
        NusbStandin_Reset();
    }

    // The adapter with the unit on its line, the module on it, started and
    // through its initial pass; the notes of the start are kept in notes_.
    void StartOn(const char* pszModel)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
        Hold(Miralro, MiralroValues, TRUE, kSlot);
        StartMiralro();
        ASSERT_TRUE(IsRunningMiralro());
        ASSERT_TRUE(WaitRunning(kBoundMs));
        notes_ = TakeNotes();
    }
    static std::string TakeNotes()
    {
        std::string notes(kNotesChars, '\0');
        const uint32_t n = NusbStandin_TakeNotes(kSlot, &notes[0], kNotesChars);
        notes.resize(n < kNotesChars ? n : kNotesChars - 1);
        return notes;
    }
    // Serves the frame until the notes hold note n times from iFrom on.
    bool WaitNote(const std::string& note, size_t n = 1, size_t iFrom = 0)
    {
        return PumpMessagesUntil(
            [&] {
                notes_ += TakeNotes();
                size_t k = 0;
                for (size_t i = notes_.find(note, iFrom); i != std::string::npos; i = notes_.find(note, i + 1)) k++;
                return k >= n;
            },
            kBoundMs);
    }
    std::string notes_;
};

// The connection through the adapter: the security access, the values and
// the fault list; the key shows masked in the adapter's sent-telegram line.
TEST_F(MiralroUsbModuleTest, ConnectsAndMasksTheKeyInTheAdaptersReport)
{
    StartOn("miralro faults=2");
    ASSERT_TRUE(PumpMessagesUntil([] { return ParByte(MRROW_FAULT_COUNT) != kFaultCountUnread; }, kBoundMs));
    EXPECT_EQ(ParByte(MRROW_FAULT_COUNT), 2);
    EXPECT_TRUE(WaitNote("miralro access granted")) << notes_;
    EXPECT_EQ(notes_.find("miralro access missing"), std::string::npos) << notes_;
    EXPECT_TRUE(WaitNote("miralro request 21 82")) << notes_;
    EXPECT_EQ(recorder_.Count(L"Tx: 84 51 F1 27 06 ** ** ** "), 1u) << recorder_.All();
    EXPECT_EQ(recorder_.All().find(L"27 06 89 35"), std::wstring::npos) << "the key in the clear";
    DWORD dwSerial = 0;
    GetParValue(MRROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    EXPECT_EQ(dwSerial, kSerial);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// A block read ends with the adapter reset and closed, then opened anew;
// the unit hears the start of communication, the identification and the
// security access again before the values.
TEST_F(MiralroUsbModuleTest, BlockReadEndsWithTheAdapterClosedAndAFullReconnect)
{
    StartOn("miralro faults=0");
    ASSERT_TRUE(WaitNote("miralro access granted")) << notes_;
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoMiralro(&job));
    for (DWORD a : {1u, 2u, 200u}) job.pCells[a].bFlags = CELL_READ;
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralro(&job); }));
    for (DWORD a : {1u, 2u, 200u}) EXPECT_EQ(job.pCells[a].bValue, MiraletUnitCell(a)) << a;
    ASSERT_TRUE(WaitNote("miralro access granted", 2)) << notes_;
    ASSERT_TRUE(WaitNote("miralro request 21 81", 1, notes_.rfind("miralro access granted"))) << notes_;
    const size_t iExit = notes_.find("block exit");
    ASSERT_NE(iExit, std::string::npos) << notes_;
    const size_t iReset = notes_.find("reset", iExit);
    const size_t iClose = notes_.find("close", iExit);
    const size_t iStart = notes_.find("miralro request 81", iExit);
    EXPECT_LT(iReset, iClose) << notes_;
    EXPECT_LT(iClose, iStart) << notes_;
    EXPECT_LT(iStart, notes_.find("miralro request 1A 80", iExit));
    EXPECT_EQ(notes_.find("set-block 10400", iExit), std::string::npos) << "the adapter is closed instead";
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

// A stop of the diagnosis while priming switches the priming off first.
TEST_F(MiralroUsbModuleTest, StopWhilePrimingSwitchesThePrimingOff)
{
    StartOn("miralro faults=0");
    FuelPrimeMiralro(60);
    ASSERT_TRUE(WaitNote("miralro output 28 on")) << notes_;
    StopMiralro();
    EXPECT_TRUE(WaitNote("miralro output 28 off")) << notes_;
}

}  // namespace
