// KDS.exe diagnosing a simulated Dravik S heater over a COM port (the
// simulator host on a pseudo-terminal), seen from outside: with "AutoStart"
// on it starts the diagnosis of device record 7 by itself, wakes the unit,
// checks its key bytes and its answer to 22 1E 04, reads its identification
// and polls it; closed by the user, it stops cleanly and leaves the
// telegrams in the protocol file in order.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
const char kHeaterModel[] = "draviks faults=2";
const wchar_t kProtocolFileName[] = L"draviks-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
const size_t kFastWalkTurns = 2;
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 8\r\n";

const char kTxStart[] = "Tx: 81 9D 9A 81 39 ";
const char kRxKeyBytes[] = "Rx: 87 9A 9D C1 CD 04 ";
const char kTxIdentCheck[] = "Tx: 87 9D 9A 22 1E 04 FF FF FF FF FE ";
const char kRxIdentCheck[] = "Rx: 87 9A 9D 62 1E 04 ";
const char kTxIdent[] = "Tx: 87 9D 9A 21 02 FF FF FF FF FF ";
const char kRxIdent[] = "Rx: 87 9A 9D 61 02 ";
const char kTxFirstRecord[] = "Tx: 87 9D 9A A1 00 FF FF FF FF FF 5A ";
const char kTxSupply[] = "Tx: 87 9D 9A 22 1D 01 FF FF FF FF FA ";
const char kRxSupply[] = "Rx: 87 9A 9D 62 1D 01 38 31 ";

class KdsDravikSEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsDravikSEndToEnd, AutoStartConnectsChecksAndPollsTheHeaterAndFilesTheTelegramsInOrder)
{
    const HeaterRunSetup setup = {kHeaterModel, false, kSimPort, L"7", kProtocolFileName, {}};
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
    heater.sim->Stop();

    const std::string log = run.Log();
    EXPECT_NE(std::wstring::npos, title.find(L"[Dravik S]")) << std::string(title.begin(), title.end());
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitDravikS() -1-", "ExitDravikS() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    ExpectLinesInOrder(Lines(protocol),
                       {"Diagnosis started", "Wakeup...", kTxStart, kRxKeyBytes, kTxIdentCheck, kRxIdentCheck, kTxIdent,
                        kRxIdent, kTxFirstRecord, kTxSupply, kRxSupply, kTxSupply, kRxSupply, "Diagnosis finished"},
                       protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
}

}  // namespace
