// KDS.exe switching a simulated N-Bus heater on and off through its menu
// commands, over a COM port: the commands reach the heater, which changes
// its operating state, and the program files the telegrams and the state
// changes in its protocol file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
const char kHeaterModel[] = "nbus version=0x33";
const wchar_t kProtocolFileName[] = L"nbus-ops-e2e.log";
const DWORD kBoundMs = 60000;                    // a bound against a hung run, not a timing check
// The poll has come round once the FAST walk's second entry ran twice.
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 1\r\n";
const size_t kFastWalkTurns = 2;
// The on-command with its run time and the off-command, as filed.
const char kTxOn[] = "Tx: F4 03 20 3B ";
const char kTxOff[] = "Tx: F4 02 10 ";
const char kHeaterWithFaults[] = "nbus version=0x33 stored-faults=0x21,0x42";
const char kFaultsCleared[] = "faults cleared";

bool HasNote(const SimSession& sim, const std::string& prefix)
{
    for (const std::string& note : sim.Notes())
        if (note.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

class KdsNBusOperations : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsNBusOperations, HeaterOnAndOffMenuCommandsReachTheHeater)
{
    const HeaterRunSetup setup = {kHeaterModel, false, kSimPort, L"0", kProtocolFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const HWND hwndFrame = heater.hwndFrame;
    SimSession& sim = *heater.sim;
    const RunWindows ui(*heater.run, &sim);
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's second turn",
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns; }, kBoundMs));

    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_ON, 0);
    ASSERT_TRUE(ui.WaitForSimLog("note", "mode 20 3B", kBoundMs));
    // The heater glows: the state the program polls has left "off".
    ASSERT_TRUE(ui.WaitForSimLog("note", "state 2E 01", kBoundMs));
    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_OFF, 0);
    ASSERT_TRUE(ui.WaitForSimLog("note", "mode 10", kBoundMs));
    ASSERT_TRUE(ui.WaitForLog(
        "two more turns of the poll",
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns + 2; }, kBoundMs));
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    sim.Stop();
    EXPECT_TRUE(HasNote(sim, "state 00 01")) << "burning out after the off-command\n" << sim.LogText();

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    ExpectInOrder(protocol, {kTxOn, kTxOff});
    EXPECT_EQ(1u, CountOf(protocol, kTxOn)) << protocol;
    // The state changes the heater went through, as "old -> new (s)" lines.
    const size_t posOn = protocol.find(kTxOn);
    ASSERT_NE(std::string::npos, posOn);
    EXPECT_NE(std::string::npos, protocol.find(" -> ", posOn)) << protocol;
}

// The same commands over the USB adapter (KDS.exe beside the adapter
// stand-in, which plays the heater): what went out and the heater's state
// changes are read from the protocol file.
TEST_F(KdsNBusOperations, HeaterOnAndOffMenuCommandsReachTheHeaterOverTheAdapter)
{
    const HeaterRunSetup setup = {kHeaterModel, true, 0, L"0", kProtocolFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const HWND hwndFrame = heater.hwndFrame;
    KdsRun& run = *heater.run;
    const RunWindows ui(run);
    auto turns = [&run, &ui](size_t nMore) {
        const size_t n = CountOf(run.Log(), kFastSecondEntryTrace) + nMore;
        return ui.WaitForLog(
            "further turns of the poll",
            [n](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= n; }, kBoundMs);
    };
    ASSERT_TRUE(turns(kFastWalkTurns));
    // A command goes out in the cycle after the click; the polls after it
    // see the heater's state move.
    const size_t kTurnsAfterCommand = 4;
    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_ON, 0);
    ASSERT_TRUE(turns(kTurnsAfterCommand));
    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_OFF, 0);
    ASSERT_TRUE(turns(kTurnsAfterCommand));
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    ExpectInOrder(protocol, {kTxOn, " -> ", kTxOff});
    EXPECT_EQ(1u, CountOf(protocol, kTxOn)) << protocol;
}

// The fault memory is cleared only once the user has confirmed the question:
// No leaves the heater's memory as it is, Yes empties it.
TEST_F(KdsNBusOperations, ClearFaultsEmptiesTheHeatersMemoryOnlyWhenConfirmed)
{
    const HeaterRunSetup setup = {kHeaterWithFaults, false, kSimPort, L"0", L"", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const HWND hwndFrame = heater.hwndFrame;
    KdsRun& run = *heater.run;
    SimSession& sim = *heater.sim;
    const RunWindows ui(run, &sim);
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's second turn",
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns; }, kBoundMs));

    for (const int idAnswer : {IDNO, IDYES}) {
        SCOPED_TRACE(idAnswer == IDYES ? "Yes" : "No");
        PostMessageW(hwndFrame, WM_COMMAND, IDM_ERROR_CLEAR, 0);
        HWND hwndBox = nullptr;
        ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Any(), &hwndBox));
        HWND hwndButton = GetDlgItem(hwndBox, idAnswer);
        ASSERT_NE(nullptr, hwndButton);
        PostMessageW(hwndButton, BM_CLICK, 0, 0);
        ASSERT_TRUE(ui.WaitUntilGone(hwndBox, "question"));
        if (idAnswer == IDYES) {
            EXPECT_TRUE(ui.WaitForSimLog("note", kFaultsCleared, kBoundMs));
            continue;
        }
        // Two more turns of the poll: a clearing request would have gone
        // out by then.
        const size_t nTurns = CountOf(run.Log(), kFastSecondEntryTrace);
        ASSERT_TRUE(ui.WaitForLog(
            "two more turns of the poll",
            [nTurns](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= nTurns + 2; }, kBoundMs));
        EXPECT_FALSE(HasNote(sim, kFaultsCleared)) << sim.LogText();
    }
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
}

}  // namespace
