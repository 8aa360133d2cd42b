// KDS.exe diagnosing a simulated Miralro heater, seen from outside: with
// "AutoStart" on it starts device record 13, passes the unit's security
// access and polls it over a COM port (the simulator host on a
// pseudo-terminal) or the USB adapter's K-Line firmware (KDS.exe in
// bin/standin/, where the adapter stand-in runs the simulator's Miralro on
// its line). Through the Dataset menu the user reads the unit's cells
// 1..255 into a file in raw block mode; the transfer ends with a complete
// new connection (identification and security access again), after which
// the poll goes on. The key never shows in the protocol file.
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
const char kHeaterModel[] = "miralro faults=1";
const wchar_t kProtocolFileName[] = L"miralro-e2e.log";
const DWORD kBoundMs = 120000;                   // a bound against a hung run, not a timing check
const DWORD kRepostMs = 1000;                    // a menu command again while the last job still ends

// The fault list (18 FA 00 00) is entry 10 of the message table and the
// only one of its slow part: the entry coming round twice shows the poll
// goes on.
const char kFaultListTrace[] = "SS_RUN2 exec iSlow: 10\r\n";
const size_t kPollTurns = 2;
const char kAccessNote[] = "miralro access granted";
const char kKeyTx[] = "Tx: 84 51 F1 27 06 ** ** ** ";
const char kSeedTx[] = "Tx: 82 51 F1 27 05 ";

// The unit's data set: cells 1..255; the simulator's image holds
// (13 i + 7) mod 256 in cell i, so a cell read from the wrong address shows.
const size_t kFirstCell = 1;
const size_t kCellEnd = 256;

std::wstring RunFile(const wchar_t* pszName) { return KdsRun::RunFolder() + L"\\" + pszName; }

std::vector<BYTE> Image()
{
    std::vector<BYTE> cells;
    for (size_t i = kFirstCell; i < kCellEnd; i++) cells.push_back(static_cast<BYTE>((13 * i + 7) % 256));
    return cells;
}

size_t LinesStartingWith(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines) n += line.compare(0, text.size(), text) == 0;
    return n;
}

struct HeaterLink {
    const char* name;
    bool fAdapter;
};
const HeaterLink kLinks[] = {{"ComPort", false}, {"UsbAdapter", true}};

class KdsMiralroEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsMiralroEndToEnd, PollsReadsTheDataSetAndConnectsAgainAfterIt)
{
    const HeaterLink& link = GetParam();
    const std::wstring readFile = RunFile(L"miralro-read.eol");
    DeleteFileW(readFile.c_str());
    const HeaterRunSetup setup = {kHeaterModel, link.fAdapter, kSimPort, L"13", kProtocolFileName,
                                  {{L"Setting", L"EOLBackup", L"0"}}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const SimSession* pSim = heater.sim.get();
    const RunWindows ui(run, pSim);
    const HWND hwndFrame = heater.hwndFrame;

    ASSERT_TRUE(ui.WaitForLog(
        "the fault list polled twice",
        [](const std::string& log) { return CountOf(log, kFaultListTrace) >= kPollTurns; }, kBoundMs));
    if (pSim) {
        EXPECT_TRUE(ui.WaitForSimLog("note", kAccessNote, kBoundMs));
    }

    ASSERT_TRUE(StartRangeReadJob(ui, hwndFrame, IDM_DATASET_DEVICE_TO_FILE, kMiralUnitRange, kBoundMs, kRepostMs));
    ASSERT_TRUE(AcceptFileDialog(ui, readFile, kBoundMs));
    EXPECT_TRUE(EolFileHolds(ui, readFile, Image(), kFirstCell, kBoundMs));
    // The new connection after the transfer, and the poll after it.
    const size_t nTurnsBefore = CountOf(run.Log(), kFaultListTrace);
    ASSERT_TRUE(ui.WaitForLog(
        "the fault list polled again after the transfer",
        [&](const std::string& log) { return CountOf(log, kFaultListTrace) >= nTurnsBefore + kPollTurns; },
        kBoundMs));

    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame)) << DialogsUp(run.ProcessId());
    if (heater.sim) heater.sim->Stop();

    // The protocol is whole once the program has ended: the security access
    // at each of the two connections, the key masked each time.
    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    EXPECT_EQ(LinesStartingWith(lines, kSeedTx), 2u) << protocol;
    EXPECT_EQ(LinesStartingWith(lines, kKeyTx), 2u) << protocol;
    EXPECT_EQ(LinesStartingWith(lines, "Tx: 04 "), 0u) << "a read writes nothing";
}

// Named so that the cases sit with the module's own under the filter "Miralro*".
INSTANTIATE_TEST_SUITE_P(Miralro, KdsMiralroEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

}  // namespace
