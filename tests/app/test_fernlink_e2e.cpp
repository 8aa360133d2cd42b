// KDS.exe with the Fernlink receiver: the program starts the chosen record
// by itself, asks for the variant and keeps the device dialog open; both are
// driven through their windows as a user would, against the simulator's
// N-Bus unit with the Fernlink personality on a COM port and on the adapter
// stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(2);
const int kClassChars = 64;
const DWORD kPollMs = 100;
const DWORD kBoundMs = 60000;            // bounds against a hung run, not timing checks
const int kIdVariant3 = 7;
const int kIdLevel2 = 1230;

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

bool WaitForEnabled(HWND hDlg, int id)
{
    for (DWORD t = 0; t < kBoundMs; t += kPollMs) {
        if (IsWindowEnabled(GetDlgItem(hDlg, id))) return true;
        Sleep(kPollMs);
    }
    return false;
}

void Click(HWND hDlg, int id) { PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Variant, level 2 and its box, Cancel, and the program closes cleanly.
void ProgramLevel2(KdsRun* pRun)
{
    HWND hwndFrame = pRun->WaitForFrame();
    ASSERT_NE(nullptr, hwndFrame) << pRun->Log();
    HWND hSelect = WaitForDialog(hwndFrame, L"Selection Fernlink type", nullptr);
    ASSERT_NE(nullptr, hSelect) << pRun->Log();
    EXPECT_FALSE(IsWindowEnabled(hwndFrame)) << "the frame is disabled while the dialogs are open";
    Click(hSelect, kIdVariant3);
    HWND hDlg = WaitForDialog(hwndFrame, L"Dialog Box Fernlink 3", nullptr);
    ASSERT_NE(nullptr, hDlg) << pRun->Log();
    ASSERT_TRUE(WaitForEnabled(hDlg, kIdLevel2)) << pRun->Log();
    Click(hDlg, kIdLevel2);
    HWND hwndBox = WaitForDialog(hwndFrame, nullptr, L"SYSTEM LEVEL 2 SUCCESSFULY PROGRAMMED!");
    ASSERT_NE(nullptr, hwndBox) << pRun->Log();
    Click(hwndBox, IDOK);
    Click(hDlg, IDCANCEL);
    EXPECT_EQ(0u, pRun->Close(hwndFrame)) << pRun->Log();
}

class KdsFernlinkEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsFernlinkEndToEnd, LevelIsProgrammedOverAComPort)
{
    SimSession sim(kSimPort, SimModel{"nbus family=fernlink version=0x31 cell=0xA1"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    DeleteSettings();
    SetSetting(L"Setting", L"COM Port", std::to_wstring(kSimPort).c_str());
    SetSetting(L"Setting", L"LastDevice", L"22");
    SetSetting(L"Setting", L"AutoStart", L"1");
    KdsRun run(L"");
    ASSERT_TRUE(run.Started());
    ProgramLevel2(&run);
    sim.Stop();
    const std::vector<std::string> notes = sim.Notes();
    EXPECT_EQ(1, std::count(notes.begin(), notes.end(), std::string("fernlink cell A2")));
}

TEST_F(KdsFernlinkEndToEnd, LevelIsProgrammedThroughTheAdapter)
{
    DeleteSettings();
    SetSetting(L"Setting", L"COM Port", L"0");
    SetSetting(L"Setting", L"LastDevice", L"22");
    SetSetting(L"Setting", L"AutoStart", L"1");
    KdsRunOptions options;
    options.programSubfolder = L"standin";
    options.environment.push_back({L"NUSB_SIM_MODEL", Widen("nbus family=fernlink version=0x31 cell=0xA1")});
    KdsRun run(options);
    ASSERT_TRUE(run.Started());
    ProgramLevel2(&run);
}

}  // namespace
