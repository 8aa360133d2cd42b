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
    const std::wstring protocolFile = KdsRun::RunFolder() + L"\\" + kProtocolFileName;
    DeleteFileW(protocolFile.c_str());
    SimSession sim(kSimPort, SimModel{kHeaterModel});
    ASSERT_TRUE(sim.Ready()) << sim.Error();

    DeleteSettings();
    SetSetting(L"Setting", L"COM Port", std::to_wstring(kSimPort).c_str());
    SetSetting(L"Setting", L"LastDevice", L"0");
    SetSetting(L"Setting", L"AutoStart", L"1");
    SetSetting(L"ProtView", L"Log", L"1");
    SetSetting(L"ProtView", L"RxTx", L"1");
    SetSetting(L"ProtView", L"File", protocolFile.c_str());

    KdsRun run(KdsRunOptions{});
    ASSERT_TRUE(run.Started());
    HWND hwndFrame = run.WaitForFrame();
    ASSERT_NE(nullptr, hwndFrame) << run.Log();
    ASSERT_TRUE(run.WaitForLog(
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns; }, kBoundMs))
        << run.Log();

    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_ON, 0);
    ASSERT_TRUE(sim.WaitForLog("note", "mode 20 3B", kBoundMs)) << sim.LogText();
    // The heater glows: the state the program polls has left "off".
    ASSERT_TRUE(sim.WaitForLog("note", "state 2E 01", kBoundMs)) << sim.LogText();
    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_OFF, 0);
    ASSERT_TRUE(sim.WaitForLog("note", "mode 10", kBoundMs)) << sim.LogText();
    ASSERT_TRUE(run.WaitForLog(
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns + 2; }, kBoundMs));
    EXPECT_EQ(0u, run.Close(hwndFrame)) << run.Log();
    sim.Stop();
    EXPECT_TRUE(HasNote(sim, "state 00 01")) << "burning out after the off-command";

    const std::string protocol = ReadSharedFile(protocolFile);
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
    const std::wstring protocolFile = KdsRun::RunFolder() + L"\\" + kProtocolFileName;
    DeleteFileW(protocolFile.c_str());
    KdsRunOptions options;
    options.programSubfolder = L"standin";
    const std::string model(kHeaterModel);
    options.environment.push_back({L"NUSB_SIM_MODEL", std::wstring(model.begin(), model.end())});

    DeleteSettings();
    // No COM port: a start that fell back to a port would stop at once.
    SetSetting(L"Setting", L"COM Port", L"0");
    SetSetting(L"Setting", L"LastDevice", L"0");
    SetSetting(L"Setting", L"AutoStart", L"1");
    SetSetting(L"ProtView", L"Log", L"1");
    SetSetting(L"ProtView", L"RxTx", L"1");
    SetSetting(L"ProtView", L"File", protocolFile.c_str());

    KdsRun run(options);
    ASSERT_TRUE(run.Started());
    HWND hwndFrame = run.WaitForFrame();
    ASSERT_NE(nullptr, hwndFrame) << run.Log();
    auto fTurns = [&run](size_t nMore) {
        const size_t n = CountOf(run.Log(), kFastSecondEntryTrace) + nMore;
        return run.WaitForLog([n](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= n; },
                              kBoundMs);
    };
    ASSERT_TRUE(fTurns(kFastWalkTurns)) << run.Log();
    // A command goes out in the cycle after the click; the polls after it
    // see the heater's state move.
    const size_t kTurnsAfterCommand = 4;
    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_ON, 0);
    ASSERT_TRUE(fTurns(kTurnsAfterCommand)) << run.Log();
    PostMessageW(hwndFrame, WM_COMMAND, IDM_CTRL_OFF, 0);
    ASSERT_TRUE(fTurns(kTurnsAfterCommand)) << run.Log();
    EXPECT_EQ(0u, run.Close(hwndFrame)) << run.Log();

    const std::string protocol = ReadSharedFile(protocolFile);
    ExpectInOrder(protocol, {kTxOn, " -> ", kTxOff});
    EXPECT_EQ(1u, CountOf(protocol, kTxOn)) << protocol;
}

// The fault memory is cleared only once the user has confirmed the question:
// No leaves the heater's memory as it is, Yes empties it.
TEST_F(KdsNBusOperations, ClearFaultsEmptiesTheHeatersMemoryOnlyWhenConfirmed)
{
    SimSession sim(kSimPort, SimModel{kHeaterWithFaults});
    ASSERT_TRUE(sim.Ready()) << sim.Error();

    DeleteSettings();
    SetSetting(L"Setting", L"COM Port", std::to_wstring(kSimPort).c_str());
    SetSetting(L"Setting", L"LastDevice", L"0");
    SetSetting(L"Setting", L"AutoStart", L"1");

    KdsRun run(KdsRunOptions{});
    ASSERT_TRUE(run.Started());
    HWND hwndFrame = run.WaitForFrame();
    ASSERT_NE(nullptr, hwndFrame) << run.Log();
    ASSERT_TRUE(run.WaitForLog(
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns; }, kBoundMs))
        << run.Log();

    for (const int idAnswer : {IDNO, IDYES}) {
        SCOPED_TRACE(idAnswer == IDYES ? "Yes" : "No");
        PostMessageW(hwndFrame, WM_COMMAND, IDM_ERROR_CLEAR, 0);
        HWND hwndBox = run.WaitForMessageBox();
        ASSERT_NE(nullptr, hwndBox) << run.Log();
        HWND hwndButton = GetDlgItem(hwndBox, idAnswer);
        ASSERT_NE(nullptr, hwndButton);
        PostMessageW(hwndButton, BM_CLICK, 0, 0);
        for (DWORD t = 0; IsWindow(hwndBox) && t < kBoundMs; t += KdsRun::kPollMs) Sleep(KdsRun::kPollMs);
        ASSERT_FALSE(IsWindow(hwndBox));
        if (idAnswer == IDYES) {
            EXPECT_TRUE(sim.WaitForLog("note", kFaultsCleared, kBoundMs)) << sim.LogText();
            continue;
        }
        // Two more turns of the poll: a clearing request would have gone
        // out by then.
        const size_t nTurns = CountOf(run.Log(), kFastSecondEntryTrace);
        ASSERT_TRUE(run.WaitForLog(
            [nTurns](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= nTurns + 2; }, kBoundMs))
            << run.Log();
        EXPECT_FALSE(HasNote(sim, kFaultsCleared)) << sim.LogText();
    }
    EXPECT_EQ(0u, run.Close(hwndFrame)) << run.Log();
}

}  // namespace
