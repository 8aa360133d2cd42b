// KDS.exe as a process: start-up and shut-down order, the settings it keeps,
// its command line and its language module, seen from outside.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/support/test_language.h"

TEST(KdsProcess, StartsAndShutsDownInOrderAndKeepsItsSettings)
{
    DeleteSettings();
    // The test language module lies in the "language" folder beside the
    // tests' copy of KDS.exe, which runs here without an adapter.
    SetSetting(L"Setting", L"Language", kTestLanguageName);
    KdsRun run(KdsRunOptions{L"", kTestLanguageProgramSubfolder, {{L"NUSB_SIM", L"none"}}});
    ASSERT_TRUE(run.Started());
    const RunWindows ui(run);
    HWND hwndFrame = nullptr;
    ASSERT_TRUE(ui.WaitForFrame(&hwndFrame));
    EXPECT_EQ(L"Bereit (Testsprache)", StatusText(hwndFrame));
    const std::wstring title = WindowText(hwndFrame);
    EXPECT_EQ(L"KDS V", title.substr(0, 5));
    EXPECT_NE(std::wstring::npos, title.find(L"[N-Bus]")) << std::string(title.begin(), title.end());
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));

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
    const RunWindows ui(run);
    HWND hwndFrame = nullptr;
    ASSERT_TRUE(ui.WaitForFrame(&hwndFrame));
    EXPECT_EQ(L"Ready...", StatusText(hwndFrame));
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    EXPECT_EQ(L"3", GetSetting(L"Setting", L"COM Port"));
    EXPECT_EQ(L"*.TXT", GetSetting(L"Setting", L"LastReport"));
    EXPECT_EQ(L"English", GetSetting(L"Setting", L"Language"));
}

// A trace log that cannot be created still ends the run with -1, but a box
// first says which file and why.
TEST(KdsProcess, TraceLogThatCannotBeCreatedIsExplainedBeforeTheEnd)
{
    const std::wstring logPath = KdsRun::RunFolder() + L"\\log.txt";
    // A folder of that name, in place of the log of the runs before: the
    // program cannot create the file.
    DeleteFileW(logPath.c_str());
    ASSERT_TRUE(CreateDirectoryW(logPath.c_str(), nullptr));
    struct FolderRemover {
        const std::wstring& path;
        ~FolderRemover() { RemoveDirectoryW(path.c_str()); }
    } remover{logPath};
    KdsRun run(L"");
    ASSERT_TRUE(run.Started());
    const RunWindows ui(run);
    HWND hwndBox = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Any(), &hwndBox)) << "the program ended without a word";
    const std::wstring text = MessageBoxText(hwndBox);
    EXPECT_EQ(L"Error", WindowText(hwndBox));
    EXPECT_NE(std::wstring::npos, text.find(logPath)) << std::string(text.begin(), text.end());
    wchar_t* pszReason = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<wchar_t*>(&pszReason), 0, nullptr);
    ASSERT_NE(nullptr, pszReason);
    std::wstring reason(pszReason);
    LocalFree(pszReason);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) reason.pop_back();
    EXPECT_NE(std::wstring::npos, text.find(reason)) << std::string(text.begin(), text.end());
    PostMessageW(hwndBox, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(ui.EndsWith(static_cast<DWORD>(-1)));
}
