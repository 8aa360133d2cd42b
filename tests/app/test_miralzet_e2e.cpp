// KDS.exe diagnosing a simulated Miralzet heater, seen from outside: with
// "AutoStart" on it starts device record 1, which 3 s after its wake-up
// identifies the unit, reads its work data through its block jobs (job A
// for the old generation; C, B and A for the new one), polls it and ends
// its burner-motor analysis at once (the unit's part number does not
// match); over a COM port (the simulator host on a pseudo-terminal) for each
// generation, and once over the USB adapter's K-Line firmware (KDS.exe in
// bin/standin/, where the adapter stand-in runs the simulator's Miralzet).
// Through the Dataset menu the user then reads the unit's cells 1..255
// into the editor in raw block mode, and the editor's own save shows them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "resources/dialogs/dataset.h"
#include "resources/resource.h"
#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/eol_dataset_files.h"
#include "tests/app/heater_run.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const int kSimPort = TestComPort(1);
const wchar_t kProtocolFileName[] = L"miralzet-e2e.log";
const DWORD kBoundMs = 120000;                   // a bound against a hung run, not a timing check
const DWORD kRepostMs = 1000;                    // a menu command again while the last job still ends

// The fault memory (A1) is entry 3 of the message table, one of its two
// slow entries (the keep-alive is skipped with the heater off): the entry
// coming round twice shows the poll goes on.
const char kFaultMemoryTrace[] = "SS_RUN2 exec iSlow: 3\r\n";
const size_t kPollTurns = 2;
const char kAnalysisEnded[] = "BurnerMotorAnalysisStep() 0 -> 29";
const char kFaultMemoryTx[] = "Tx: 81 51 F1 A1 64 ";

// The unit's cells 1..255: the simulator's image holds (13 i + 7) mod 256
// in cell i, so a cell read from the wrong address shows.
const size_t kFirstCell = 1;
const size_t kCellEnd = 256;
std::vector<BYTE> Image()
{
    std::vector<BYTE> cells;
    for (size_t i = kFirstCell; i < kCellEnd; i++) cells.push_back(static_cast<BYTE>((13 * i + 7) % 256));
    return cells;
}

const wchar_t kEditorTitle[] = L"EOL data set";

struct MiralzetLink {
    const char* name;
    bool fAdapter;
    const char* pszModel;
    std::vector<std::string> jobNotes;   // the block jobs of the start, in order (COM only)
};
const MiralzetLink kLinks[] = {
    {"ComPortOldGeneration", false, "miralzet generation=old", {"block read 17", "block read FE", "block exit"}},
    {"ComPortNewGeneration", false, "miralzet generation=new",
     {"miralzet work read 00", "miralzet ident read 00", "block read 17", "block exit"}},
    {"UsbAdapter", true, "miralzet generation=old", {}},
};

class KdsMiralzetEndToEnd : public ::testing::TestWithParam<MiralzetLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsMiralzetEndToEnd, ReachesThePollEndsTheAnalysisAndReadsTheDataSetIntoTheEditor)
{
    const MiralzetLink& link = GetParam();
    const std::wstring readFile = KdsRun::RunFolder() + L"\\miralzet-read.eol";
    DeleteFileW(readFile.c_str());
    const HeaterRunSetup setup = {link.pszModel, link.fAdapter, kSimPort, L"1", kProtocolFileName,
                                  {{L"Setting", L"EOLBackup", L"0"}}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const SimSession* pSim = heater.sim.get();
    const RunWindows ui(run, pSim);
    const HWND hwndFrame = heater.hwndFrame;

    ASSERT_TRUE(ui.WaitForLog(
        "the fault memory polled twice and the analysis ended",
        [](const std::string& log) {
            return CountOf(log, kFaultMemoryTrace) >= kPollTurns && log.find(kAnalysisEnded) != std::string::npos;
        },
        kBoundMs));
    // The schedule thread names the states it enters, in the order of the
    // start: the wake-up, the initial pass, the work data's block mode.
    const std::string log = run.Log();
    size_t atLine = 0;
    for (const char* pszState : {"SS_WAKEUP", "SS_INIT", "SS_BLOCK_READ", "SS_BLOCK_READ2", "SS_BLOCK_EXIT"}) {
        atLine = log.find(std::string("MiralzetScheduleThread()  State = ") + pszState + "\r\n", atLine);
        EXPECT_NE(atLine, std::string::npos) << pszState << "\n" << ui.Evidence();
        if (atLine == std::string::npos) break;
    }
    if (pSim) {
        const std::vector<std::string> notes = pSim->Notes();
        size_t at = 0;
        for (const std::string& want : link.jobNotes) {
            while (at < notes.size() && notes[at].compare(0, want.size(), want) != 0) at++;
            EXPECT_LT(at, notes.size()) << want << "\n" << ui.Evidence();
        }
    }

    ASSERT_TRUE(StartRangeReadJob(ui, hwndFrame, IDM_DATASET_DEVICE_TO_EDITOR, kMiralUnitRange, kBoundMs, kRepostMs));
    HWND hEditor = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(Taking(kEditorTitle), &hEditor, kBoundMs));
    PostMessageW(hEditor, WM_COMMAND, MAKEWPARAM(IDC_SAVE_TO_FILE, BN_CLICKED), 0);
    ASSERT_TRUE(AcceptFileDialog(ui, readFile, kBoundMs));
    EXPECT_TRUE(EolFileHolds(ui, readFile, Image(), kFirstCell, kBoundMs));
    ASSERT_TRUE(ui.WaitForDialog(Taking(kEditorTitle), &hEditor, kBoundMs));
    PostMessageW(hEditor, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(ui.WaitUntilGone(hEditor, "editor", kBoundMs));

    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame)) << DialogsUp(run.ProcessId());
    if (heater.sim) heater.sim->Stop();

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    EXPECT_GE(CountOf(protocol, kFaultMemoryTx), kPollTurns) << protocol;
}

// Named so that the cases sit with the module's own under the filter "Miralzet*".
INSTANTIATE_TEST_SUITE_P(Miralzet, KdsMiralzetEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<MiralzetLink>& info) { return std::string(info.param.name); });

}  // namespace
