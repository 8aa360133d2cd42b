// KDS.exe diagnosing a simulated Brondel heater, seen from outside: with
// "AutoStart" on it starts the diagnosis of device record 19 by itself,
// wakes the unit by its address at 5 Bd over a COM port (the simulator host
// on a pseudo-terminal), checks its key bytes, takes its identification and
// polls it; closed by the user, it stops cleanly and leaves the telegrams in
// the protocol file in order.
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

const int kSimPort = TestComPort(2);
const wchar_t kProtocolFileName[] = L"brondel-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
const size_t kFastWalkTurns = 2;
const char kFastEntryTrace[] = "SS_RUN3 exec iFast: 1\r\n";

// The telegrams as the protocol writes them: every byte "%02X ".
const char kRxKeyBytes[] = "Rx: 55 C2 CD ";
const char kRxIdent[] = "Rx: 51 8F 12 12 34 56 78 90 AB CD EF 01 23 21 07 33 ";
const char kTxOperating[] = "Tx: 51 23 06 03 7D 00 ";
const char kRxOperating[] = "Rx: 51 A3 0C 00 99 59 64 26 00 0D 89 02 ";
const char kTxRecord[] = "Tx: 51 10 06 00 67 00 ";
const char kRxRecord[] = "Rx: 51 90 0A 01 03 05 0D 00 01 01 ";

class KdsBrondelEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsBrondelEndToEnd, AutoStartWakesAndPollsTheHeaterAndFilesTheTelegramsInOrder)
{
    const HeaterRunSetup setup = {"brondel faults=1", false, kSimPort, L"19", kProtocolFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const RunWindows ui(run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's second turn",
        [](const std::string& log) { return CountOf(log, kFastEntryTrace) >= kFastWalkTurns; }, kPollBoundMs));
    const std::wstring title = WindowText(hwndFrame);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    heater.sim->Stop();

    const std::string log = run.Log();
    EXPECT_NE(std::wstring::npos, title.find(L"[Brondel]")) << std::string(title.begin(), title.end());
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitBrondel() -1-", "ExitBrondel() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    ExpectLinesInOrder(Lines(protocol),
                       {"Diagnosis started", "Wakeup...", kRxKeyBytes, kRxIdent, kTxOperating, kRxOperating,
                        kTxRecord, kRxRecord, kTxOperating, kRxOperating, "Diagnosis finished"},
                       protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
}

}  // namespace
