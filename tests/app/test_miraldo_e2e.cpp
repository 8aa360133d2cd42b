// KDS.exe diagnosing a simulated Miraldo heater, seen from outside: with
// "AutoStart" on it starts the diagnosis of device record 10 by itself,
// wakes the unit by its address at 5 Bd over a COM port (the simulator host
// on a pseudo-terminal), links, takes its identification, runs the initial
// pass and keeps exchanging blocks; closed by the user, it stops cleanly and
// leaves the blocks in the protocol file in order.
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
const wchar_t kProtocolFileName[] = L"miraldo-e2e.log";
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check
const size_t kGroupReads = 8;                    // two cycles of the four groups
const char kGroupTrace[] = "block 29 sent\r\n";

// The blocks as the protocol writes them: every byte "%02X ". The counters
// run on by one per block from the unit's first.
const char kRxKeyBytes[] = "Rx: 55 01 8A ";
const char kTxKeyComplement[] = "Tx: 75 ";
const char kRxIdent1[] = "Rx: 0E 01 F6 4D 49 52 41 4C 44 4F ";
const char kTxAck1[] = "Tx: 03 02 09 03 ";
const char kRxIdent2[] = "Rx: 0D 03 F6 ";
const char kTxAck2[] = "Tx: 03 04 09 03 ";
const char kRxAck[] = "Rx: 03 05 09 03 ";
const char kTxFaults[] = "Tx: 03 06 07 03 ";
const char kRxFaults[] = "Rx: 06 07 FC FF FF 88 03 ";
const char kTxGroup1[] = "Tx: 04 08 29 01 03 ";
const char kRxGroup1[] = "Rx: 0F 09 E7 15 64 7D 1A 32 4B 25 01 13 25 00 87 03 ";

class KdsMiraldoEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsMiraldoEndToEnd, AutoStartLinksAndExchangesBlocksAndFilesThemInOrder)
{
    const HeaterRunSetup setup = {"miraldo", false, kSimPort, L"10", kProtocolFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const RunWindows ui(run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    ASSERT_TRUE(ui.WaitForLog(
        "two cycles of the group reads",
        [](const std::string& log) { return CountOf(log, kGroupTrace) >= kGroupReads; }, kPollBoundMs));
    const std::wstring title = WindowText(hwndFrame);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    heater.sim->Stop();

    const std::string log = run.Log();
    EXPECT_NE(std::wstring::npos, title.find(L"[Miraldo]")) << std::string(title.begin(), title.end());
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitMiraldo() -1-", "ExitMiraldo() -3-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    ExpectLinesInOrder(Lines(protocol),
                       {"Diagnosis started", "Wakeup...", kRxKeyBytes, kTxKeyComplement, kRxIdent1, kTxAck1, kRxIdent2,
                        kTxAck2, kRxAck, kTxFaults, kRxFaults, kTxGroup1, kRxGroup1, "Diagnosis finished"},
                       protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
    EXPECT_EQ(0u, CountOf(protocol, "Wrong echo")) << protocol;
}

}  // namespace
