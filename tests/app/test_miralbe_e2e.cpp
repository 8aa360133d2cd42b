// KDS.exe diagnosing a simulated Miralbe heater, seen from outside: with
// "AutoStart" on it starts device record 9 by itself, over a COM port at
// 9600 Bd 8E1 (the simulator host on a pseudo-terminal) or the USB
// adapter's K-Line firmware 4 (KDS.exe in bin/standin/, where the adapter
// stand-in runs the simulator's Miralbe on its line), reads identification,
// fuel type and the fault list and polls the operating data; closed by the
// user, it stops cleanly and leaves the telegrams in the protocol file in
// order, in the unit's own frame.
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
const char kHeaterModel[] = "miralbe faults=0";
const wchar_t kProtocolFileName[] = L"miralbe-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
const size_t kFastWalkTurns = 2;
// 0B, the operating data, is entry 5 and the table's only fast entry.
const char kOperatingDataTrace[] = "SS_RUN3 exec iFast: 5\r\n";

// The telegrams as the protocol writes them: every byte "%02X ".
const char kTxIdent[] = "Tx: 3F 03 6B 00 57 ";
const char kRxIdent[] = "Rx: 6B 10 3F A0 12 34 56 78 ";
const char kTxFuel[] = "Tx: 3F 03 6B 08 5F ";
const char kRxFuel[] = "Rx: 6B 06 3F A0 00 0D 00 ";
const char kTxFirstFault[] = "Tx: 3F 04 6B 04 01 55 ";
const char kRxEndOfFaults[] = "Rx: 6B 04 3F A0 00 ";
const char kTxOperating[] = "Tx: 3F 03 6B 0B 5C ";
const char kRxOperating[] = "Rx: 6B 0C 3F A0 14 ";

struct HeaterLink {
    const char* name;
    bool fAdapter;
};
const HeaterLink kLinks[] = {{"ComPort", false}, {"UsbAdapter", true}};

void PrintTo(const HeaterLink& link, std::ostream* pOut)
{
    *pOut << link.name;
}

class KdsMiralbeEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsMiralbeEndToEnd, AutoStartReachesTheCyclicPollAndFilesTheTelegramsInOrder)
{
    const HeaterLink& link = GetParam();
    const HeaterRunSetup setup = {kHeaterModel, link.fAdapter, kSimPort, L"9", kProtocolFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const RunWindows ui(run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's second turn",
        [](const std::string& log) { return CountOf(log, kOperatingDataTrace) >= kFastWalkTurns; }, kPollBoundMs));
    const std::wstring title = WindowText(hwndFrame);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    if (heater.sim) heater.sim->Stop();

    const std::string log = run.Log();
    EXPECT_NE(std::wstring::npos, title.find(L"[Miralbe]")) << std::string(title.begin(), title.end());
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitMiralbe() -1-", "ExitMiralbe() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    std::vector<std::string> expected = {"Diagnosis started"};
    if (!link.fAdapter) expected.push_back("Wakeup...");
    const std::vector<std::string> telegrams = {kTxIdent,       kRxIdent,     kTxFuel,      kRxFuel,
                                                kTxFirstFault,  kRxEndOfFaults, kTxOperating, kRxOperating,
                                                kTxOperating,   kRxOperating, "Diagnosis finished"};
    expected.insert(expected.end(), telegrams.begin(), telegrams.end());
    ExpectLinesInOrder(Lines(protocol), expected, protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
    EXPECT_EQ(0u, CountOf(protocol, "Wrong echo")) << protocol;
}

INSTANTIATE_TEST_SUITE_P(Links, KdsMiralbeEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

}  // namespace
