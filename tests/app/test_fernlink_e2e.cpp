// KDS.exe with the Fernlink receiver: the program starts the chosen record
// by itself, asks for the variant and keeps the device dialog open; both are
// driven through their windows as a user would, against the simulator's
// N-Bus unit with the Fernlink personality on a COM port and on the adapter
// stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(2);
const int kIdVariant3 = 7;
const int kIdLevel2 = 1230;

const char kFernlinkModel[] = "nbus family=fernlink version=0x31 cell=0xA1";

// Variant, level 2 and its box, Cancel, and the program closes cleanly.
void ProgramLevel2(const HeaterRun& heater)
{
    const RunWindows ui(*heater.run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    HWND hSelect = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Captioned(L"Selection Fernlink type"), &hSelect));
    EXPECT_FALSE(IsWindowEnabled(hwndFrame)) << "the frame is disabled while the dialogs are open";
    ui.Click(hSelect, kIdVariant3);
    HWND hDlg = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Captioned(L"Dialog Box Fernlink 3"), &hDlg));
    ASSERT_TRUE(ui.WaitForEnabled(hDlg, kIdLevel2));
    ui.Click(hDlg, kIdLevel2);
    HWND hwndBox = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::BoxStartingWith(L"SYSTEM LEVEL 2 SUCCESSFULY PROGRAMMED!"), &hwndBox));
    ui.Click(hwndBox, IDOK);
    ui.Click(hDlg, IDCANCEL);
    ASSERT_TRUE(ui.WaitUntilGone(hDlg, "Fernlink's dialog"));
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
}

class KdsFernlinkEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsFernlinkEndToEnd, LevelIsProgrammedOverAComPort)
{
    const HeaterRunSetup setup = {kFernlinkModel, false, kSimPort, L"22", L"", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    ProgramLevel2(heater);
    heater.sim->Stop();
    const std::vector<std::string> notes = heater.sim->Notes();
    EXPECT_EQ(1, std::count(notes.begin(), notes.end(), std::string("fernlink cell A2"))) << heater.sim->LogText();
}

TEST_F(KdsFernlinkEndToEnd, LevelIsProgrammedThroughTheAdapter)
{
    const HeaterRunSetup setup = {kFernlinkModel, true, 0, L"22", L"", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    ProgramLevel2(heater);
}

}  // namespace
