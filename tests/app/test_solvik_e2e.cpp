// KDS.exe with a simulated Solvik control unit, seen from outside: with
// "AutoStart" on it starts the diagnosis of device record 14 ("Solvik B",
// unit at 0x9A) or 15 ("Solvik A", 0x9C), wakes the unit over a COM port
// (the simulator host on a pseudo-terminal) or uses the USB adapter's
// K-Line firmware (KDS.exe in bin/standin/, where the adapter stand-in runs
// the simulator's Solvik), checks its key word, reads its identification
// and polls it; closed by the user, it stops cleanly and leaves the
// telegrams, every one to the record's address, in the protocol file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const int kSimPort = TestComPort(1);
const wchar_t kProtocolFileName[] = L"solvik-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
const size_t kFastWalkTurns = 2;
// The second fast entry of the table (21 03) coming round twice shows the
// poll goes on.
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 10\r\n";

struct SolvikRun {
    const char* pszName;
    const char* pszModel;
    bool fAdapter;
    const wchar_t* pszRecord;
    const wchar_t* pszTitle;
    // The telegrams as the protocol writes them: every byte "%02X ", so a
    // line ends with a blank. Tester F1.
    const char* pszTxStart;
    const char* pszRxKeyWord;
    const char* pszTxValues;
};

const SolvikRun kRuns[] = {
    {"SolvikBOnCom", "solvik codes=0C03:20", false, L"14", L"[Solvik B]", "Tx: 81 9A F1 81 8D ",
     "Rx: 83 F1 9A C1 E9 8F 47 ", "Tx: 82 9A F1 21 02 30 "},
    {"SolvikAOnCom", "solvik address=0x9C codes=0C03:20", false, L"15", L"[Solvik A]", "Tx: 81 9C F1 81 8F ",
     "Rx: 83 F1 9C C1 E9 8F 49 ", "Tx: 82 9C F1 21 02 32 "},
    {"SolvikAOnAdapter", "solvik address=0x9C codes=0C03:20", true, L"15", L"[Solvik A]", "Tx: 81 9C F1 81 8F ",
     "Rx: 83 F1 9C C1 E9 8F 49 ", "Tx: 82 9C F1 21 02 32 "},
};

class KdsSolvikEndToEnd : public ::testing::TestWithParam<SolvikRun> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsSolvikEndToEnd, AutoStartConnectsAndPollsTheRecordsUnit)
{
    const SolvikRun& c = GetParam();
    const HeaterRunSetup setup = {c.pszModel, c.fAdapter, kSimPort, c.pszRecord, kProtocolFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const RunWindows ui(run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's second turn",
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns; }, kPollBoundMs));
    const std::wstring title = WindowText(hwndFrame);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    if (heater.sim) heater.sim->Stop();

    EXPECT_NE(std::wstring::npos, title.find(c.pszTitle)) << Narrow(title);
    ExpectInOrder(run.Log(), {"FrameWndProc() WM_CLOSE -1-", "ExitSolvik() -1-", "ExitSolvik() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    std::vector<std::string> expected = {"Diagnosis started"};
    if (!c.fAdapter) expected.push_back("Wakeup...");
    const std::vector<std::string> telegrams = {c.pszTxStart, c.pszRxKeyWord, "Tx: 82", "Rx: ", c.pszTxValues,
                                                c.pszTxValues, "Diagnosis finished"};
    expected.insert(expected.end(), telegrams.begin(), telegrams.end());
    ExpectLinesInOrder(Lines(protocol), expected, protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
    EXPECT_EQ(0u, CountOf(protocol, "Invalid")) << protocol;
}

INSTANTIATE_TEST_SUITE_P(Records, KdsSolvikEndToEnd, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<SolvikRun>& info) { return std::string(info.param.pszName); });

}  // namespace
