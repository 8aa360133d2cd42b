// KDS.exe diagnosing a simulated Orvik heater, seen from outside: with
// "AutoStart" on it starts the diagnosis of device record 5 by itself,
// wakes the unit over a COM port (the simulator host on a pseudo-terminal)
// or uses the USB adapter's K-Line firmware (KDS.exe in bin/standin/, where
// the adapter stand-in runs the simulator's Orvik on its line), checks its
// key bytes, reads its identification and polls it; closed by the user, it
// stops cleanly and leaves the telegrams in the protocol file in order.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
const char kHeaterModel[] = "orvik faults=1";
const wchar_t kProtocolFileName[] = L"orvik-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
const size_t kFastWalkTurns = 2;
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 7\r\n";

// The telegrams as the protocol writes them: every byte "%02X ", so a line
// ends with a blank.
const char kTxStart[] = "Tx: 81 9D 9A 81 39 ";
const char kRxKeyBytes[] = "Rx: 87 9A 9D C1 CD 04 ";
const char kTxIdent[] = "Tx: 87 9D 9A 21 02 FF FF FF FF FF ";
const char kRxIdent[] = "Rx: 87 9A 9D 61 02 ";
const char kTxSupply[] = "Tx: 87 9D 9A 22 1D 01 FF FF FF FF FA ";
const char kRxSupply[] = "Rx: 87 9A 9D 62 1D 01 ";

struct HeaterLink {
    const char* name;
    bool fAdapter;
};
const HeaterLink kLinks[] = {{"ComPort", false}, {"UsbAdapter", true}};

class KdsOrvikEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsOrvikEndToEnd, AutoStartConnectsAndPollsTheHeaterAndFilesTheTelegramsInOrder)
{
    const HeaterLink& link = GetParam();
    const HeaterRunSetup setup = {kHeaterModel, link.fAdapter, kSimPort, L"5", kProtocolFileName, {}};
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
    EXPECT_NE(std::wstring::npos, title.find(L"[Orvik]")) << std::string(title.begin(), title.end());
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitOrvik() -1-", "ExitOrvik() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    std::vector<std::string> expected = {"Diagnosis started"};
    if (!link.fAdapter) expected.push_back("Wakeup...");
    const std::vector<std::string> telegrams = {kTxStart, kRxKeyBytes, kTxIdent,  kRxIdent,
                                                kTxSupply, kRxSupply,  kTxSupply, kRxSupply,
                                                "Diagnosis finished"};
    expected.insert(expected.end(), telegrams.begin(), telegrams.end());
    ExpectLinesInOrder(lines, expected, protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
}

INSTANTIATE_TEST_SUITE_P(Links, KdsOrvikEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

}  // namespace
