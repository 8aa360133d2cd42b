// KDS.exe with a PWM unit: the program starts the chosen unit by itself, its
// dialog is driven through its window as a user would, against the
// simulator's PWM unit on a COM port (the Pexor) or on the adapter
// stand-in's neutral UART (the Pemrik).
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

const int kSimPort = TestComPort(1);
const int kIdPexorProgram = 1207;
const int kIdDutyList = 1212;
const int kIdFrequencyList = 1213;
const int kIdVoltageList = 1214;
const int kIdSideList = 1215;
const int kIdDuty = 1216;
const int kIdPemrikMeasure = 1226;
const int kSideLowItem = 2;

// The Pexor's four lists as the user picks them: 65 %, 400 Hz, 9.0 V, low
// side; the command 0B 41 04 5A 00.
struct ListPick {
    int id;
    int iItem;
    const char* pszWhat;
};
const ListPick kPexorPicks[] = {
    {kIdDutyList, 56, "the duty list's pick"},
    {kIdFrequencyList, 4, "the frequency list's pick"},
    {kIdVoltageList, 81, "the voltage list's pick"},
    {kIdSideList, kSideLowItem, "the side list's pick"},
};

class KdsPwmEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
    // OK on the success box and Cancel on the dialog go to two threads (the
    // box is the schedule thread's): either may be served first, as when a
    // user closes the dialog with the box still up. The dialog shows the
    // unit's new duty cycle before it goes; KDS then closes cleanly.
    static void CloseBoxAndDialog(const RunWindows& ui, HWND hwndBox, HWND hDlg, const wchar_t* pszNewDuty,
                                  const char* pszDialog, HWND hwndFrame)
    {
        ui.Click(hwndBox, IDOK);
        EXPECT_TRUE(ui.WaitForText(hDlg, kIdDuty, pszNewDuty));
        ui.Click(hDlg, IDCANCEL);
        ASSERT_TRUE(ui.WaitUntilGone(hwndBox, "success box"));
        ASSERT_TRUE(ui.WaitUntilGone(hDlg, pszDialog));
        EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    }
};

// The Pexor on a COM port: its values shown, a programming confirmed, the
// diagnosis stopped with the dialog.
TEST_F(KdsPwmEndToEnd, PexorOnAComPortIsProgrammed)
{
    const HeaterRunSetup setup = {"pwm unit=pexor values=50,10,120,1", false, kSimPort, L"20", L"", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const RunWindows ui(*heater.run, heater.sim.get());
    HWND hDlg = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Captioned(L"Pexor Dialog Box"), &hDlg));
    ASSERT_TRUE(ui.WaitForText(hDlg, kIdDuty, L"50"));
    for (const ListPick& pick : kPexorPicks) {
        LRESULT lItem = CB_ERR;
        ASSERT_TRUE(ui.Send(GetDlgItem(hDlg, pick.id), CB_SETCURSEL, pick.iItem, 0, pick.pszWhat, &lItem));
        ASSERT_EQ(pick.iItem, lItem) << pick.pszWhat;
    }
    ui.Click(hDlg, kIdPexorProgram);
    HWND hwndBox = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::BoxStartingWith(L"The Pexor is successfully programmed."), &hwndBox));
    ASSERT_NO_FATAL_FAILURE(CloseBoxAndDialog(ui, hwndBox, hDlg, L"65", "Pexor's dialog", heater.hwndFrame));
    heater.sim->Stop();
    const std::vector<std::string> notes = heater.sim->Notes();
    EXPECT_EQ(1, std::count(notes.begin(), notes.end(), std::string("request 0B 41 04 5A 00"))) << ui.Evidence();
    // The exit's trace lines name the module's exit as the other modules' do.
    ExpectInOrder(heater.run->Log(), {"FrameWndProc() WM_CLOSE -1-", "ExitPexor() -1-", "ExitPexor() -5-", "WinMain() -8-"});
}

// The Pemrik through the stand-in's neutral UART: "Start measurement", the
// progress dialog, and the success box.
TEST_F(KdsPwmEndToEnd, PemrikThroughTheAdapterMeasures)
{
    const HeaterRunSetup setup = {"pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=2000", true, 0, L"21",
                                  L"", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const RunWindows ui(*heater.run);
    HWND hDlg = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Captioned(L"Pemrik Dialog Box"), &hDlg));
    ASSERT_TRUE(ui.WaitForText(hDlg, kIdDuty, L"46"));
    ui.Click(hDlg, kIdPemrikMeasure);
    HWND hwndBox = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::BoxStartingWith(L"PWM VALUES SUCCESSFULLY MEASURED!"), &hwndBox));
    ASSERT_NO_FATAL_FAILURE(CloseBoxAndDialog(ui, hwndBox, hDlg, L"65", "Pemrik's dialog", heater.hwndFrame));
}

}  // namespace
