// KDS.exe with a PWM unit: the program starts the chosen unit by itself, its
// dialog is driven through its window as a user would, against the
// simulator's PWM unit on a COM port (the Pexor) or on the adapter
// stand-in's neutral UART (the Pemrik).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
const int kMessageBoxTextId = 0xFFFF;    // the static text of the system's message box
const int kClassChars = 64;
const DWORD kPollMs = 100;
// Bounds against a hung run: the connect and first report take about a
// second, a measurement 7.6 s of progress dialog and a reconnect.
const DWORD kBoundMs = 60000;
const int kIdPexorProgram = 1207;
const int kIdDutyList = 1212;
const int kIdFrequencyList = 1213;
const int kIdVoltageList = 1214;
const int kIdSideList = 1215;
const int kIdDuty = 1216;
const int kIdPemrikMeasure = 1226;
const int kSideLowItem = 2;

struct FindDialog {
    DWORD dwProcessId;
    const wchar_t* pszCaption;    // the dialog's caption, or null: a message box
    const wchar_t* pszBoxText;    // a message box whose text begins so
    HWND hwnd;
};

BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM lParam)
{
    auto* p = reinterpret_cast<FindDialog*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hwnd, &dwPid);
    wchar_t szClass[kClassChars] = L"";
    if (dwPid != p->dwProcessId || !IsWindowVisible(hwnd) || !GetClassNameW(hwnd, szClass, kClassChars) ||
        wcscmp(szClass, L"#32770") != 0)
        return TRUE;
    const bool fMatch = p->pszCaption ? WindowText(hwnd) == p->pszCaption
                                      : MessageBoxText(hwnd).compare(0, wcslen(p->pszBoxText), p->pszBoxText) == 0;
    if (!fMatch) return TRUE;
    p->hwnd = hwnd;
    return FALSE;
}

DWORD ProcessOf(HWND hwndFrame)
{
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hwndFrame, &dwPid);
    return dwPid;
}

HWND WaitForDialog(HWND hwndFrame, const wchar_t* pszCaption, const wchar_t* pszBoxText)
{
    for (DWORD t = 0; t < kBoundMs; t += kPollMs) {
        FindDialog find = {ProcessOf(hwndFrame), pszCaption, pszBoxText, nullptr};
        EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&find));
        if (find.hwnd) return find.hwnd;
        Sleep(kPollMs);
    }
    return nullptr;
}

bool WaitForField(HWND hDlg, int id, const std::wstring& text)
{
    for (DWORD t = 0; t < kBoundMs; t += kPollMs) {
        if (WindowText(GetDlgItem(hDlg, id)) == text) return true;
        Sleep(kPollMs);
    }
    return false;
}

void Click(HWND hDlg, int id) { PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class KdsPwmEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

// The Pexor on a COM port: its values shown, a programming confirmed, the
// diagnosis stopped with the dialog.
TEST_F(KdsPwmEndToEnd, PexorOnAComPortIsProgrammed)
{
    const HeaterRunSetup setup = {"pwm unit=pexor values=50,10,120,1", false, kSimPort, L"20", L"", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const HWND hwndFrame = heater.hwndFrame;
    SimSession& sim = *heater.sim;
    HWND hDlg = WaitForDialog(hwndFrame, L"Pexor Dialog Box", nullptr);
    ASSERT_NE(nullptr, hDlg) << run.Log();
    ASSERT_TRUE(WaitForField(hDlg, kIdDuty, L"50")) << run.Log();
    SendMessageW(GetDlgItem(hDlg, kIdDutyList), CB_SETCURSEL, 56, 0);
    SendMessageW(GetDlgItem(hDlg, kIdFrequencyList), CB_SETCURSEL, 4, 0);
    SendMessageW(GetDlgItem(hDlg, kIdVoltageList), CB_SETCURSEL, 81, 0);
    SendMessageW(GetDlgItem(hDlg, kIdSideList), CB_SETCURSEL, kSideLowItem, 0);
    Click(hDlg, kIdPexorProgram);
    HWND hwndBox = WaitForDialog(hwndFrame, nullptr, L"The Pexor is successfully programmed.");
    ASSERT_NE(nullptr, hwndBox) << run.Log();
    Click(hwndBox, IDOK);
    EXPECT_TRUE(WaitForField(hDlg, kIdDuty, L"65"));
    Click(hDlg, IDCANCEL);
    EXPECT_EQ(0u, run.Close(hwndFrame)) << run.Log();
    sim.Stop();
    const std::vector<std::string> notes = sim.Notes();
    EXPECT_EQ(1, std::count(notes.begin(), notes.end(), std::string("request 0B 41 04 5A 00")));
}

// The Pemrik through the stand-in's neutral UART: "Start measurement", the
// progress dialog, and the success box.
TEST_F(KdsPwmEndToEnd, PemrikThroughTheAdapterMeasures)
{
    const HeaterRunSetup setup = {"pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=2000", true, 0, L"21",
                                L"", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const HWND hwndFrame = heater.hwndFrame;
    HWND hDlg = WaitForDialog(hwndFrame, L"Pemrik Dialog Box", nullptr);
    ASSERT_NE(nullptr, hDlg) << run.Log();
    ASSERT_TRUE(WaitForField(hDlg, kIdDuty, L"46")) << run.Log();
    Click(hDlg, kIdPemrikMeasure);
    HWND hwndBox = WaitForDialog(hwndFrame, nullptr, L"PWM VALUES SUCCESSFULLY MEASURED!");
    ASSERT_NE(nullptr, hwndBox) << run.Log();
    Click(hwndBox, IDOK);
    EXPECT_TRUE(WaitForField(hDlg, kIdDuty, L"65"));
    Click(hDlg, IDCANCEL);
    EXPECT_EQ(0u, run.Close(hwndFrame)) << run.Log();
}

}  // namespace
