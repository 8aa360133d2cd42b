// KDS.exe diagnosing a simulated Taskel heater, seen from outside: with
// "AutoStart" on it starts the diagnosis of device record 4 by itself,
// wakes the unit over a COM port (the simulator host on a pseudo-terminal)
// or uses the USB adapter's K-Line firmware (KDS.exe in bin/standin/, where
// the adapter stand-in runs the simulator's Taskel on its line), checks its
// key bytes, reads its identification and polls it, the operating state
// among its values; closed by the user, it stops cleanly and leaves the
// telegrams in the protocol file in order.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
const char kHeaterModel[] = "taskel faults=1";
const wchar_t kProtocolFileName[] = L"taskel-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
const size_t kFastWalkTurns = 2;
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 7\r\n";

// The telegrams as the protocol writes them: every byte "%02X ", so a line
// ends with a blank.
const char kTxStart[] = "Tx: 81 9D 9A 81 39 ";
const char kRxKeyBytes[] = "Rx: 87 9A 9D C1 CD 04 ";
const char kTxIdent[] = "Tx: 87 9D 9A 21 02 FF FF FF FF FF ";
const char kRxIdent[] = "Rx: 87 9A 9D 61 02 ";
const char kTxOutputs[] = "Tx: 87 9D 9A 22 1E 04 FF FF FF FF FE ";
const char kRxOutputs[] = "Rx: 87 9A 9D 62 1E 04 ";
const char kTxState[] = "Tx: 87 9D 9A 22 20 52 02 FF FF FF 51 ";
const char kRxStateOff[] = "Rx: 87 9A 9D 62 20 52 02 01 ";

struct HeaterLink {
    const char* name;
    bool fAdapter;
};
const HeaterLink kLinks[] = {{"ComPort", false}, {"UsbAdapter", true}};

void PrintTo(const HeaterLink& link, std::ostream* pOut)
{
    *pOut << link.name;
}

class KdsTaskelEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsTaskelEndToEnd, AutoStartConnectsAndPollsTheHeaterAndFilesTheTelegramsInOrder)
{
    const HeaterLink& link = GetParam();
    const HeaterRunSetup setup = {kHeaterModel, link.fAdapter, kSimPort, L"4", kProtocolFileName, {}};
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
    EXPECT_NE(std::wstring::npos, title.find(L"[Taskel]")) << std::string(title.begin(), title.end());
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitTaskel() -1-", "ExitTaskel() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    std::vector<std::string> expected = {"Diagnosis started"};
    if (!link.fAdapter) expected.push_back("Wakeup...");
    const std::vector<std::string> telegrams = {kTxStart,   kRxKeyBytes, kTxIdent,   kRxIdent,   kTxOutputs,
                                                kRxOutputs, kTxState,    kRxStateOff, kTxOutputs, kRxOutputs,
                                                kTxState,   kRxStateOff, "Diagnosis finished"};
    expected.insert(expected.end(), telegrams.begin(), telegrams.end());
    ExpectLinesInOrder(lines, expected, protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
}

INSTANTIATE_TEST_SUITE_P(Links, KdsTaskelEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

}  // namespace
