// KDS.exe as a process: start-up and shut-down order, the settings it keeps,
// its command line and its language module, seen from outside.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace {
const wchar_t kSettingsKey[] = L"Software\\Norvane\\Norvane Quorvilt";
const DWORD kStartTimeoutMs = 60000;
const DWORD kExitTimeoutMs = 60000;
const DWORD kPollMs = 100;

std::wstring ProgramFolder()
{
    wchar_t szPath[MAX_PATH];
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring s(szPath);
    return s.substr(0, s.find_last_of(L'\\'));
}

void SetSetting(const wchar_t* pszSection, const wchar_t* pszKey, const wchar_t* pszValue)
{
    std::wstring path = std::wstring(kSettingsKey) + L"\\" + pszSection;
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &hKey, nullptr));
    RegSetValueExW(hKey, pszKey, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue),
                   static_cast<DWORD>((wcslen(pszValue) + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
}

// The stored text, or "<missing>".
std::wstring GetSetting(const wchar_t* pszSection, const wchar_t* pszKey)
{
    std::wstring path = std::wstring(kSettingsKey) + L"\\" + pszSection;
    wchar_t szValue[1024];
    DWORD cb = sizeof szValue;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), pszKey, RRF_RT_REG_SZ, nullptr, szValue, &cb) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return szValue;
}

void DeleteSettings() { RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey); }

struct FindFrame {
    DWORD dwProcessId;
    HWND hwnd;
};

BOOL CALLBACK FindFrameProc(HWND hwnd, LPARAM lParam)
{
    auto* pFind = reinterpret_cast<FindFrame*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hwnd, &dwPid);
    wchar_t szClass[64];
    if (dwPid == pFind->dwProcessId && GetClassNameW(hwnd, szClass, 64) &&
        wcscmp(szClass, L"KDSMdiFrame") == 0) {
        pFind->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindStatusProc(HWND hwnd, LPARAM lParam)
{
    wchar_t szClass[64];
    if (GetClassNameW(hwnd, szClass, 64) && wcscmp(szClass, STATUSCLASSNAMEW) == 0) {
        *reinterpret_cast<HWND*>(lParam) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// One run of KDS.exe in a folder of its own: started, looked at, closed.
class KdsRun {
public:
    explicit KdsRun(const std::wstring& args)
    {
        folder_ = ProgramFolder() + L"\\run-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        DeleteFileW((folder_ + L"\\log.txt").c_str());
        std::wstring cmd = L"\"" + ProgramFolder() + L"\\KDS.exe\" " + args;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
        cmdBuf.push_back(0);
        started_ = CreateProcessW(nullptr, cmdBuf.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder_.c_str(), &si, &pi_) != 0;
    }
    ~KdsRun()
    {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    bool Started() const { return started_; }

    // The frame window once the message loop runs (WinMain's last trace line).
    HWND WaitForFrame()
    {
        for (DWORD t = 0; t < kStartTimeoutMs; t += kPollMs) {
            FindFrame find = {pi_.dwProcessId, nullptr};
            EnumWindows(FindFrameProc, reinterpret_cast<LPARAM>(&find));
            if (find.hwnd && Log().find("WinMain() -61-") != std::string::npos) return find.hwnd;
            if (WaitForSingleObject(pi_.hProcess, kPollMs) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }

    // Closes the frame as the user would and waits for the exit code.
    DWORD Close(HWND hwndFrame)
    {
        PostMessageW(hwndFrame, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi_.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD dwCode = 0;
        GetExitCodeProcess(pi_.hProcess, &dwCode);
        return dwCode;
    }

    std::string Log() const
    {
        // The program may still be writing it: share everything.
        HANDLE hFile = CreateFileW((folder_ + L"\\log.txt").c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) return std::string();
        std::string text;
        char buf[4096];
        DWORD cbRead = 0;
        while (ReadFile(hFile, buf, sizeof buf, &cbRead, nullptr) && cbRead) text.append(buf, cbRead);
        CloseHandle(hFile);
        return text;
    }

private:
    std::wstring folder_;
    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
};

std::wstring StatusText(HWND hwndFrame)
{
    HWND hwndStatus = nullptr;
    EnumChildWindows(hwndFrame, FindStatusProc, reinterpret_cast<LPARAM>(&hwndStatus));
    if (!hwndStatus) return L"<no status bar>";
    wchar_t szText[256] = L"";
    GetWindowTextW(hwndStatus, szText, 256);
    return szText;
}

// Each expected text must follow the one before it in the log.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& expected)
{
    size_t pos = 0;
    for (const std::string& s : expected) {
        size_t found = log.find(s, pos);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << s << "\nlog:\n" << log;
        pos = found + s.size();
    }
}
}  // namespace

TEST(KdsProcess, StartsAndShutsDownInOrderAndKeepsItsSettings)
{
    DeleteSettings();
    // The test language module lies in the "language" folder beside KDS.exe.
    SetSetting(L"Setting", L"Language", L"Testish");
    KdsRun run(L"");
    ASSERT_TRUE(run.Started());
    HWND hwndFrame = run.WaitForFrame();
    ASSERT_NE(nullptr, hwndFrame) << run.Log();
    EXPECT_EQ(L"Bereit (Testsprache)", StatusText(hwndFrame));
    wchar_t szTitle[256];
    GetWindowTextW(hwndFrame, szTitle, 256);
    EXPECT_EQ(L"KDS V", std::wstring(szTitle).substr(0, 5));
    EXPECT_NE(std::wstring::npos, std::wstring(szTitle).find(L"[N-Bus]")) << szTitle;
    EXPECT_EQ(0u, run.Close(hwndFrame));

    std::string log = run.Log();
    ExpectInOrder(log, {"KDS2002(", "WinMain() -1-", "WinMain() -2-", "FrameWndProc() WM_CREATE",
                        "WinMain() -3-", "fInitKDS - BigJob Thread ID: ", "WinMain() -4-",
                        "WinMain() -5-", "FrameWndProc() WM_INIT_OK -1-",
                        "FrameWndProc() WM_INIT_OK -9-", "WinMain() -6-", "WinMain() -61-",
                        "FrameWndProc() WM_CLOSE -1-", "FrameWndProc() WM_CLOSE -2-",
                        "FrameWndProc() WM_DESTROY -1-", "FrameWndProc() WM_DESTROY -2-",
                        "WinMain() -7-", "WinMain() -8-"});
    EXPECT_EQ(std::string::npos, log.find("\r\r\n")) << "each line ends once";
    EXPECT_EQ(L"Testish", GetSetting(L"Setting", L"Language"));
    // The frame rectangle as the program opened it on a fresh account.
    EXPECT_EQ(L"698", GetSetting(L"Window", L"Right"));
    EXPECT_EQ(L"644", GetSetting(L"Window", L"Bottom"));
    EXPECT_EQ(L"0.500000", GetSetting(L"ParView", L"Clm1"));
}

TEST(KdsProcess, CommandLineResetThenComPortIsSavedAtExit)
{
    DeleteSettings();
    SetSetting(L"Setting", L"COM Port", L"5");
    SetSetting(L"Setting", L"AutoStart", L"0");
    SetSetting(L"Setting", L"LastReport", L"stored.txt");
    SetSetting(L"Setting", L"Language", L"..\\..\\elsewhere");
    KdsRun run(L"reset,com3");
    ASSERT_TRUE(run.Started());
    HWND hwndFrame = run.WaitForFrame();
    ASSERT_NE(nullptr, hwndFrame) << run.Log();
    EXPECT_EQ(L"Ready...", StatusText(hwndFrame));
    EXPECT_EQ(0u, run.Close(hwndFrame));
    EXPECT_EQ(L"3", GetSetting(L"Setting", L"COM Port"));
    EXPECT_EQ(L"*.TXT", GetSetting(L"Setting", L"LastReport"));
    EXPECT_EQ(L"English", GetSetting(L"Setting", L"Language"));
}
