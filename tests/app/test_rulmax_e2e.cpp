// KDS.exe with a simulated Rulmax control unit, seen from outside: with
// "AutoStart" on it starts the diagnosis of device record 8, wakes the unit
// over a COM port (the simulator host on a pseudo-terminal) or uses the USB
// adapter's K-Line firmware (KDS.exe in bin/standin/, where the adapter
// stand-in runs the simulator's Rulmax), checks its key bytes, reads its
// identification and polls it; closed by the user, it stops cleanly and
// leaves the telegrams in the protocol file in order. And the automatic
// search with the unit on the line: it stops at the first record whose
// probe the unit answers, which the device codes and key bytes decide.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "resources/dialogs/device_select.h"
#include "resources/resource.h"
#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const int kSimPort = TestComPort(1);
const char kHeaterModel[] = "rulmax faults=1";
const wchar_t kProtocolFileName[] = L"rulmax-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
// Every record probed before the hit, silent ones included (three
// connection attempts each): a bound against a hung search.
const DWORD kSearchBoundMs = 300000;
const size_t kFastWalkTurns = 2;
// The second fast entry of the table (22 1D 04) coming round twice shows
// the poll goes on.
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 8\r\n";

// The telegrams as the protocol writes them: every byte "%02X ", so a line
// ends with a blank. Tester F1, unit 9D.
const char kTxStart[] = "Tx: 81 9D F1 81 90 ";
const char kRxKeyBytes[] = "Rx: 87 F1 9D C1 CD 04 ";
const char kTxCustomerId[] = "Tx: 87 9D F1 21 02 FF FF FF FF FF 33 ";
const char kRxCustomerId[] = "Rx: 87 F1 9D 61 02 12 34 56 78 9A ";
const char kTxVoltages[] = "Tx: 87 9D F1 22 1D 02 FF FF FF FF 52 ";
const char kRxVoltages[] = "Rx: 87 F1 9D 62 1D 02 ";
const char kTxTesterPresent[] = "Tx: 87 9D F1 3E FF FF FF FF FF FF 4D ";

struct HeaterLink {
    const char* name;
    bool fAdapter;
};
const HeaterLink kLinks[] = {{"ComPort", false}, {"UsbAdapter", true}};

class KdsRulmaxEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsRulmaxEndToEnd, AutoStartConnectsAndPollsTheUnitAndFilesTheTelegramsInOrder)
{
    const HeaterLink& link = GetParam();
    const HeaterRunSetup setup = {kHeaterModel, link.fAdapter, kSimPort, L"8", kProtocolFileName, {}};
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

    const std::string log = run.Log();
    EXPECT_NE(std::wstring::npos, title.find(L"[Hestor (Rulmax K-Line)]")) << Narrow(title);
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitRulmax() -1-", "ExitRulmax() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    std::vector<std::string> expected = {"Diagnosis started"};
    if (!link.fAdapter) expected.push_back("Wakeup...");
    const std::vector<std::string> telegrams = {kTxStart,    kRxKeyBytes, kTxCustomerId, kRxCustomerId,
                                                kTxVoltages, kRxVoltages, kTxVoltages,   kRxVoltages,
                                                "Diagnosis finished"};
    expected.insert(expected.end(), telegrams.begin(), telegrams.end());
    ExpectLinesInOrder(lines, expected, protocol);
    EXPECT_NE(std::string::npos, protocol.find(kTxTesterPresent)) << "test program 12: a unit with a session";
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
}

INSTANTIATE_TEST_SUITE_P(Links, KdsRulmaxEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

class KdsRulmaxSearchEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

// The search probes the records in the order of their device codes. The
// Orvik (code 0x5A) comes before the Rulmax (0x78), speaks to the same
// address 9D and takes the same key bytes CD 04: the unit on the line
// answers its probe, so the search selects the Orvik, whose diagnosis then
// meets the Rulmax's answers and stops on the first it cannot read.
TEST_F(KdsRulmaxSearchEndToEnd, SearchStopsAtTheOrvikWhichProbesTheSameKeyBytesFirst)
{
    HeaterRunSetup setup = {kHeaterModel, false, kSimPort, L"8", L"", {}};
    setup.settings.push_back({L"Setting", L"AutoStart", L"0"});
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const RunWindows ui(run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    // Posted: the command runs the modal selection dialog before it returns.
    PostMessageW(hwndFrame, WM_COMMAND, MAKEWPARAM(IDM_DIAG_DEVICE, 0), 0);
    HWND hSelect = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Captioned(L"Device selection"), &hSelect));
    ui.Click(hSelect, IDC_DEVICE_SEARCH);
    HWND hAsk = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::BoxStartingWith(L"The automatic search tries"), &hAsk));
    ui.Click(hAsk, IDOK);
    HWND hError = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::BoxSaying(L"Invalid response from control unit!"), &hError,
                                 kSearchBoundMs));
    const std::wstring title = WindowText(hwndFrame);
    ui.Click(hError, IDOK);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    heater.sim->Stop();

    EXPECT_NE(std::wstring::npos, title.find(L"[Orvik]")) << Narrow(title);
    const std::string log = run.Log();
    EXPECT_NE(std::string::npos, log.find("ExitOrvik() -1-"));
    EXPECT_EQ(0u, CountOf(log, "SS_RUN3 exec")) << "the Orvik never got through its initial pass";
}

}  // namespace
