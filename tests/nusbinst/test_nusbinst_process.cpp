// NUSBInst.exe as a child process in a private folder: its boxes are found
// among the top-level windows, read and answered, and its exit code is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nusbinst/installer.h"
#include "tests/nusbinst/nusbinst_test_util.h"

using namespace nusbinst;
using nusbinst_test::BoxRecord;
using nusbinst_test::TempFolder;

namespace {

// Serves both as the wait for the child's end and as the pause between two searches for a box.
constexpr DWORD kPollMs = 50;
// Guard against a hung child only; no behaviour is timed.
constexpr DWORD kChildGuardMs = 60000;
// The id that a standard message box gives to its text control.
constexpr UINT kMessageBoxTextId = 0xFFFF;
constexpr int kTextChars = 1024;

// Carries the wanted process into the EnumWindows callback and the found window back out; hwnd
// stays null when nothing matches.
struct BoxSearch {
    DWORD dwProcessId;
    HWND hwnd;
};

// Picks the first visible dialog of the child. The process id keeps other programs' dialogs out,
// the visibility test skips hidden windows, and #32770 is the system's window class for dialogs,
// message boxes included. Returning FALSE ends the enumeration at the match.
BOOL CALLBACK FindBox(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hwnd, &dwPid);
    wchar_t szClass[64] = {};
    GetClassNameW(hwnd, szClass, 64);
    if (dwPid == search->dwProcessId && IsWindowVisible(hwnd) && std::wstring(szClass) == L"#32770") {
        search->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

std::wstring WindowText(HWND hwnd) {
    wchar_t szText[kTextChars] = {};
    GetWindowTextW(hwnd, szText, kTextChars);
    return szText;
}

// STILL_ACTIVE remains as the exit code when the child could not be created.
struct ChildRun {
    DWORD dwExitCode = STILL_ACTIVE;
    std::vector<BoxRecord> boxes;
};

// Wine takes WINEDLLOVERRIDES from the Unix environment only, not from the
// block a Wine process passes to CreateProcess, so a child's own override is
// set as Wine's per-program default of the child's file name instead.
class DisabledDllForProgram {
public:
    DisabledDllForProgram(const std::wstring& sProgram, const wchar_t* pszDll)
        : sKey_(L"Software\\Wine\\AppDefaults\\" + sProgram) {
        HKEY hKey = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, (sKey_ + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &hKey, nullptr) == ERROR_SUCCESS) {
            // An empty load order disables the library.
            RegSetValueExW(hKey, pszDll, 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
            RegCloseKey(hKey);
        }
    }
    // Removes the program's whole key with the DllOverrides below it, so the name given must
    // belong to the test alone; settings stored for a shared name would go too.
    ~DisabledDllForProgram() { RegDeleteTreeW(HKEY_CURRENT_USER, sKey_.c_str()); }
    DisabledDllForProgram(const DisabledDllForProgram&) = delete;
    DisabledDllForProgram& operator=(const DisabledDllForProgram&) = delete;

private:
    std::wstring sKey_;
};

// Starts the program and acts as its user until it ends: each box found is read, stored in order
// of appearance and answered with OK. The caller gets the boxes and the exit code together.
ChildRun RunChild(const std::string& sExe, const std::wstring& sArgs) {
    ChildRun run;
    std::wstring sExeW(sExe.begin(), sExe.end());
    // The quotes keep a path with spaces in one piece as the first argument. The string is not
    // const because CreateProcessW may write into the command line it is given.
    std::wstring sCmdLine = L"\"" + sExeW + L"\" " + sArgs;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(sExeW.c_str(), &sCmdLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return run;
    }
    DWORD dwWaitedMs = 0;
    while (WaitForSingleObject(pi.hProcess, kPollMs) == WAIT_TIMEOUT) {
        // Adds up poll intervals rather than reading a clock; with 50 ms each, the guard of 60000
        // ms is passed after 1200 timeouts.
        dwWaitedMs += kPollMs;
        BoxSearch search{pi.dwProcessId, nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.hwnd) {
            HWND hText = GetDlgItem(search.hwnd, static_cast<int>(kMessageBoxTextId));
            // The type is stored as 0, since the flags of a box are not read from its window;
            // tests here compare text and caption.
            run.boxes.push_back({hText ? WindowText(hText) : L"", WindowText(search.hwnd), 0});
            // Acts like a click on OK. Posting returns at once, whereas SendMessage would wait for
            // the child to handle it.
            PostMessageW(search.hwnd, WM_COMMAND, IDOK, 0);
            // Wait until the answered box is gone, so it is not read twice.
            while (IsWindow(search.hwnd) && WaitForSingleObject(pi.hProcess, kPollMs) == WAIT_TIMEOUT)
                dwWaitedMs += kPollMs;
        }
        if (dwWaitedMs > kChildGuardMs) {
            ADD_FAILURE() << "installer did not end";
            TerminateProcess(pi.hProcess, 1);
            // TerminateProcess only starts the end, so the exit code is read after the process is
            // really gone.
            WaitForSingleObject(pi.hProcess, INFINITE);
            break;
        }
    }
    GetExitCodeProcess(pi.hProcess, &run.dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

class InstallerProcess : public testing::Test {
protected:
    // The installer is copied next to an INF of the test's own, because it takes its files from
    // the folder it runs in. The expected language base comes from the system language, as the
    // child is given no language by the test.
    void SetUp() override {
        sExe_ = folder_.Sub("NUSBInst.exe");
        ASSERT_TRUE(CopyFileA((nusbinst_test::OwnFolder() + "\\NUSBInst.exe").c_str(), sExe_.c_str(), FALSE));
        nusbinst_test::WriteTextFile(folder_.Sub("NUSB.INF"), nusbinst_test::UniqueInfText(&sMarker_));
        iBase_ = LanguageBase(GetSystemDefaultLangID());
    }
    void TearDown() override { nusbinst_test::RemoveInstalledInf(sMarker_); }
    std::wstring Text(UINT uId) {
        return LoadInstallerText(GetModuleHandleW(nullptr), static_cast<UINT>(iBase_) + uId);
    }

    TempFolder folder_;
    std::string sExe_;
    std::string sMarker_;
    int iBase_ = 0;
};

// The second round meets the INF installed by the first and must still report success, so
// replacing works in the real program too. The third run repeats that with -i and shows nothing.
TEST_F(InstallerProcess, InstallsFromOwnFolderTwiceWithSuccessBoxes) {
    for (int iRun = 1; iRun <= 2; ++iRun) {
        SCOPED_TRACE(iRun);
        ChildRun run = RunChild(sExe_, L"");
        EXPECT_EQ(run.dwExitCode, static_cast<DWORD>(kExitSucceeded));
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].sText, Text(kIdsSucceededFormat));
        EXPECT_EQ(run.boxes[0].sCaption, Text(kIdsResultCaption));
    }
    ChildRun quiet = RunChild(sExe_, L"-i");
    EXPECT_EQ(quiet.dwExitCode, static_cast<DWORD>(kExitSucceeded));
    EXPECT_TRUE(quiet.boxes.empty());
}

TEST_F(InstallerProcess, DisabledSetupLibraryShowsLibraryBoxAndExitsNonzero) {
    // A copy of its own name, so that the override reaches no other program.
    const std::string sNoSetupExe = folder_.Sub("NUSBInstNoSetup.exe");
    ASSERT_TRUE(CopyFileA(sExe_.c_str(), sNoSetupExe.c_str(), FALSE));
    // Has to live until RunChild returns, as the child's loader reads the setting at run time;
    // leaving the test removes it again.
    DisabledDllForProgram disabled(L"NUSBInstNoSetup.exe", L"setupapi");
    ChildRun run = RunChild(sNoSetupExe, L"-i -s");
    EXPECT_EQ(run.dwExitCode, static_cast<DWORD>(kExitSetupLibraryMissing));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].sText, Text(kIdsLibraryText));
    EXPECT_EQ(run.boxes[0].sCaption, Text(kIdsLibraryCaption));
}

// The child itself must notice the missing INF; -i silences success and leaves the failure box.
TEST_F(InstallerProcess, MissingInfShowsFailureBoxAndExitsNonzero) {
    DeleteFileA(folder_.Sub("NUSB.INF").c_str());
    ChildRun run = RunChild(sExe_, L"-i");
    EXPECT_EQ(run.dwExitCode, static_cast<DWORD>(kExitFailed));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].sText, Text(kIdsFailedFormat));
    EXPECT_EQ(run.boxes[0].sCaption, Text(kIdsResultCaption));
}

}  // namespace
