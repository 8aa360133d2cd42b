// Start-up pieces: command-line tokens, the frame rectangle, the Windows
// classification, the language module and the version strings.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "app/startup.h"
#include "resources/string_ids.h"
#include "ui/ui.h"
#include "tests/support/program_state.h"
#include "tests/support/test_language.h"

namespace {
// Any text other than the L"*.TXT" that the reset case looks for will do. While this name is still
// in szLastReport, no token has reset the settings.
const wchar_t kMarkerReport[] = L"kept.txt";

// The tests write straight into the global Program and Settings records, so both are reset before
// and after each test and no result depends on the order of the tests.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        ResetSettings();
        // The path has to be stored first, because GetProgramDirectory cuts szProgramDir out of
        // szModulePath at the last backslash.
        GetModuleFileNameW(nullptr, Program.szModulePath, kModulePathChars);
        GetProgramDirectory();
    }
    void TearDown() override
    {
        ResetSettings();
        ResetTestProgramState();
    }
};

// One command line and the state expected after it. The name becomes the last part of the gtest
// name, so it has to be unique and made of letters, digits or underscores.
struct CommandLineCase {
    const char* pszName;
    const char* pszLine;
    DWORD dwCycleTime;
    int iComPort;
    // Stays TRUE after "com3 reset" although the port itself goes back to 0: a reset restores the
    // settings but does not take this flag back.
    BOOL fComFromCmdLine;
    BOOL fUsbAdapterAfter;
    bool fReset;
};

// Before each case: COM port 7, adapter found, cycle time 1000 ms and a
// report name that only a reset changes.
const CommandLineCase aCommandLineCases[] = {
    {"Empty", "", 1000, 7, FALSE, TRUE, false},
    {"ResetThenCom3", "reset com3", 1000, 3, TRUE, FALSE, true},
    {"Com3ThenReset", "com3 reset", 1000, 0, TRUE, FALSE, true},
    {"ZeroAlone", "0", 0, 7, FALSE, TRUE, false},
    {"ZeroThenDigits", "05000", 5000, 7, FALSE, TRUE, false},
    {"AboveLimitIsCut", "040000", 30000, 7, FALSE, TRUE, false},
    {"ZeroThenLetters", "0abc", 0, 7, FALSE, TRUE, false},
    {"ZeroThenReset", "0reset", 0, 0, FALSE, TRUE, true},
    {"UpperCaseComIgnored", "COM3", 1000, 7, FALSE, TRUE, false},
    {"ComOutOfRange", "com0 com10 com", 1000, 7, FALSE, TRUE, false},
    {"AllSeparators", "com4;0250,\tcom9", 250, 9, TRUE, FALSE, false},
    {"WrappedNumberIsNegativeSoZero", "04294967295", 0, 7, FALSE, TRUE, false},
    {"TokenNotStartingWithZero", "5000", 1000, 7, FALSE, TRUE, false},
};

class CommandLineTest : public StartupTest, public ::testing::WithParamInterface<CommandLineCase> {};

// Tokens take effect from left to right and a later one wins. In "com4;0250,\tcom9" the semicolon,
// comma and tab all separate: com4 sets port 4, 0250 sets 250 ms, and com9 replaces the port with
// 9. A number counts only with a leading 0, so "5000" changes nothing while "05000" gives 5000.
// 04294967295 is 2^32 - 1, which is -1 as a signed 32-bit value and ends as 0, not at the upper
// limit of 30000.
TEST_P(CommandLineTest, AppliesTokensInOrder)
{
    const CommandLineCase& c = GetParam();
    // No case expects 7 as the result of a token, so a 7 afterwards means that neither a com token
    // nor a reset touched the port.
    Settings.Setting.iComPort = 7;
    wcscpy(Settings.Setting.szLastReport, kMarkerReport);
    // Starts as TRUE so that an accepted com token shows by clearing it. "0reset" leaves it TRUE,
    // so the reset alone does not clear it.
    Program.fUsbAdapter = TRUE;
    Program.dwCycleTime = 1000;
    ApplyCommandLine(c.pszLine);
    EXPECT_EQ(c.dwCycleTime, Program.dwCycleTime);
    EXPECT_EQ(c.iComPort, Settings.Setting.iComPort);
    EXPECT_EQ(c.fComFromCmdLine, Program.fComFromCmdLine);
    EXPECT_EQ(c.fUsbAdapterAfter, Program.fUsbAdapter);
    EXPECT_EQ(c.fReset, wcscmp(Settings.Setting.szLastReport, L"*.TXT") == 0);
}

INSTANTIATE_TEST_SUITE_P(Tokens, CommandLineTest, ::testing::ValuesIn(aCommandLineCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(StartupTest, OverlongCommandLineIsCutNotOverrun)
{
    // The blanks are separators and put com5 at offset 1000. If the whole line were read, the port
    // would change from 7 to 5.
    std::string line(1000, ' ');
    line += "com5";  // beyond the 256 bytes that are read
    Settings.Setting.iComPort = 7;
    ApplyCommandLine(line.c_str());
    EXPECT_EQ(7, Settings.Setting.iComPort);
    // A null line has to be accepted as well. The flag checked next covers both calls, since com5
    // would have set it in the first.
    ApplyCommandLine(nullptr);
    EXPECT_FALSE(Program.fComFromCmdLine);
}

// The input is given as edges, the expected result as origin and size. For example, left 1200 and
// right 1900 are 700 wide, and on a screen of 1280 the frame moves to x = 1280 - 700 = 580.
struct RectCase {
    const char* pszName;
    int iLeft, iTop, iRight, iBottom;
    int cxScreen, cyScreen;
    FrameBounds expected;
};

// The size is settled before the position: 200 x 100 grows to 300 x 200, and 2010 x 1510 is cut to
// the screen's 1280 x 1024. A frame that fits is moved without losing size, so -50 to 650 stays
// 700 wide at x = 0. Where the screen is smaller than the minimum, the screen wins, as with 250 x
// 150.
const RectCase aRectCases[] = {
    {"Defaults", 0, 0, 698, 644, 1280, 1024, {0, 0, 698, 644}},
    {"TooSmallGrows", 10, 10, 210, 110, 1280, 1024, {10, 10, 300, 200}},
    {"OffRightPulledBack", 1200, 10, 1900, 510, 1280, 1024, {580, 10, 700, 500}},
    {"OffBottomPulledBack", 10, 900, 710, 1500, 1280, 1024, {10, 424, 700, 600}},
    {"NegativeOriginToZero", -50, -20, 650, 580, 1280, 1024, {0, 0, 700, 600}},
    {"LargerThanScreen", -10, -10, 2000, 1500, 1280, 1024, {0, 0, 1280, 1024}},
    {"ScreenWidthExactly", 100, 0, 1380, 600, 1280, 1024, {0, 0, 1280, 600}},
    {"ScreenBelowMinimum", 0, 0, 100, 100, 250, 150, {0, 0, 250, 150}},
};

class RectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectTest, KeepsFrameOnScreen)
{
    const RectCase& c = GetParam();
    FrameBounds r = ClampFrameRect(c.iLeft, c.iTop, c.iRight, c.iBottom, c.cxScreen, c.cyScreen);
    EXPECT_EQ(c.expected.x, r.x);
    EXPECT_EQ(c.expected.y, r.y);
    EXPECT_EQ(c.expected.cx, r.cx);
    EXPECT_EQ(c.expected.cy, r.cy);
}

INSTANTIATE_TEST_SUITE_P(Rects, RectTest, ::testing::ValuesIn(aRectCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Platform 1 is the Windows 95 line, 2 is NT and 0 is Win32s. The minor number has to match
// exactly on platform 1, so 4.20 is not taken for 98. On NT, 3.51 and 4.0 share one kind, and
// everything tried from 5.2 upwards is OTHER.
TEST(WinVersion, ClassifiesPlatforms)
{
    struct Case {
        DWORD dwPlatform, dwMajor, dwMinor, dwExpected;
    };
    const Case aCases[] = {
        {1, 4, 0, WINKIND_95},    {1, 4, 10, WINKIND_98},  {1, 4, 90, WINKIND_ME},
        {1, 4, 20, WINKIND_OTHER}, {1, 3, 0, WINKIND_OTHER}, {2, 3, 51, WINKIND_NT4},
        {2, 4, 0, WINKIND_NT4},   {2, 5, 0, WINKIND_2000}, {2, 5, 1, WINKIND_XP},
        {2, 5, 2, WINKIND_OTHER}, {2, 6, 1, WINKIND_OTHER}, {2, 10, 0, WINKIND_OTHER},
        {0, 4, 0, WINKIND_OTHER},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.dwExpected, ClassifyWinVersion(c.dwPlatform, c.dwMajor, c.dwMinor))
            << c.dwPlatform << " " << c.dwMajor << "." << c.dwMinor;
    }
    // Wine reports NT 6.1: none of the old kinds.
    EXPECT_EQ(static_cast<DWORD>(WINKIND_OTHER), GetWinVersion());
}

TEST_F(StartupTest, LanguageModuleReplacesStrings)
{
    // LoadLanguageModule finds the module through the program directory and the language name, so
    // both are set before the call.
    wcscpy(Program.szProgramDir, TestLanguageProgramDir().c_str());
    wcscpy(Settings.Setting.szLanguage, kTestLanguageName);
    HMODULE hModule = LoadLanguageModule();
    ASSERT_NE(nullptr, hModule) << "the test language module at " << testing::PrintToString(TestLanguageModulePath());
    wchar_t szText[64] = L"";
    ASSERT_GT(LoadStringW(hModule, IDS_READY, szText, 64), 0);
    EXPECT_STREQ(L"Bereit (Testsprache)", szText);
    // The same id read through the program's own handle still gives the English text. The
    // translation is reached only through the module handle, which the caller has to free.
    ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), IDS_READY, szText, 64), 0);
    EXPECT_STREQ(L"Ready...", szText);
    FreeLibrary(hModule);
}

TEST_F(StartupTest, LanguageModuleMissingOrUnsafeFallsBackToOwnResources)
{
    wcscpy(Program.szProgramDir, TestLanguageProgramDir().c_str());
    // A null handle is the expected answer for each entry, whether the name is plain but has no
    // module, is empty, or contains a path.
    const wchar_t* const apszNoModule[] = {
        L"English",
        L"Missing",
        L"",
        L"..\\language\\Testish",   // the module exists there, but a path is never followed
        L"language/Testish",
        L"C:Testish",
        L"\\\\server\\share\\Testish",
        L"..",
    };
    for (const wchar_t* pszLanguage : apszNoModule) {
        wcscpy(Settings.Setting.szLanguage, pszLanguage);
        HMODULE hModule = LoadLanguageModule();
        EXPECT_EQ(nullptr, hModule) << "language \"" << testing::PrintToString(std::wstring(pszLanguage)) << "\"";
        // The check above does not end the test, so a module loaded against expectation is
        // released before the next name is tried.
        if (hModule) FreeLibrary(hModule);
    }
    // Blanks and parentheses belong to valid names, so the rule must not be narrowed to letters.
    EXPECT_TRUE(IsPlainLanguageName(L"Deutsch"));
    EXPECT_TRUE(IsPlainLanguageName(L"Chinese (Simplified)"));

    // The name alone decides, whether or not a module lies at the end of
    // the path: each of these would reach a file outside language\.
    struct Refused {
        const wchar_t* pszName;
        const char* why;
    };
    const Refused refused[] = {
        {L"..\\x", "parent step"},
        {L"a\\b", "backslash"},
        {L"a/b", "slash"},
        {L"\\x", "root of the drive"},
        {L"/x", "root of the drive, slash"},
        {L"C:x", "drive"},
        {L"x\tb", "control character"},
        {L"..", "parent"},
    };
    for (const Refused& r : refused)
        EXPECT_FALSE(IsPlainLanguageName(r.pszName)) << r.why;
}

TEST_F(StartupTest, JapaneseSetsBothPrintFonts)
{
    // The first call runs with the language left by the fixture's reset, so the change of both
    // fonts after the second call comes from the name Japanese alone.
    ApplyLanguageFonts();
    EXPECT_STREQ(L"Arial", Settings.Print.szFontProp);
    EXPECT_STREQ(L"Courier New", Settings.Print.szFontMono);
    wcscpy(Settings.Setting.szLanguage, L"Japanese");
    ApplyLanguageFonts();
    EXPECT_STREQ(L"Arial Unicode MS", Settings.Print.szFontProp);
    EXPECT_STREQ(L"Arial Unicode MS", Settings.Print.szFontMono);
}

TEST_F(StartupTest, VersionStringsComeFromTheVersionBlock)
{
    ReadVersionInfo();
    EXPECT_STREQ(L"KDS", Program.szProductName);
    // Only the presence of these texts is checked, so a new version number does not break the
    // test.
    EXPECT_NE(L'\0', Program.szProductVersion[0]);
    EXPECT_NE(L'\0', Program.szCompanyName[0]);
    EXPECT_NE(L'\0', Program.szLegalCopyright[0]);
    // With no file to read, the strings of the first call have to be emptied and not left
    // standing.
    wcscpy(Program.szModulePath, L"C:\\no\\such\\program.exe");
    ReadVersionInfo();
    EXPECT_STREQ(L"", Program.szProductName);
    EXPECT_STREQ(L"", Program.szProductVersion);
}

// The start values a reset restores are those of a fresh process; the locks
// are not part of the record and stay usable.
TEST(ProgramState, ResetRestoresTheStartValuesAndLeavesTheLocks)
{
    // The values set here differ from the start values checked below, such as 3 against 10 for
    // iUsbAdapter, so a field the reset forgot makes the test fail.
    Program.hwndFrame = GetDesktopWindow();
    Program.fUsbAdapter = TRUE;
    Program.iUsbAdapter = 3;
    Program.dwCycleTime = 250;
    Program.iCurDevice = 2;
    Program.iRunDevice = 2;
    Program.fErrorBoxQuiet = TRUE;
    Program.nAutoStartTicks = 0;
    wcscpy(Program.szStatusText, L"Connecting");
    ResetTestProgramState();
    EXPECT_EQ(nullptr, Program.hwndFrame);
    EXPECT_FALSE(Program.fUsbAdapter);
    EXPECT_EQ(10u, Program.iUsbAdapter) << "no adapter found";
    EXPECT_EQ(1000u, Program.dwCycleTime);
    EXPECT_EQ(NO_DEVICE, Program.iCurDevice);
    EXPECT_EQ(NO_DEVICE, Program.iRunDevice);
    EXPECT_FALSE(Program.fErrorBoxQuiet);
    EXPECT_EQ(9u, Program.nAutoStartTicks) << "first automatic start on the second tick";
    EXPECT_STREQ(L"", Program.szStatusText);
    // TryEnterCriticalSection returns at once, so a lock held by another thread fails the test
    // instead of hanging it. The successful entry has to be paired with a leave.
    ASSERT_TRUE(TryEnterCriticalSection(&csLineTiming));
    LeaveCriticalSection(&csLineTiming);
    // The names the N-Bus module still uses are the record's fields.
    EXPECT_EQ(&hwndFrame, &Program.hwndFrame);
    // Addresses are compared because equal values would also pass for a separate copy, which would
    // stop following the record after the next write.
    EXPECT_EQ(&fUsbAdapter, &Program.fUsbAdapter);
    EXPECT_EQ(&dwCycleTime, &Program.dwCycleTime);
}

TEST(ProgramDirectory, IsThePathUpToTheLastBackslash)
{
    wcscpy(Program.szModulePath, L"C:\\Tools\\KDS\\KDS.exe");
    GetProgramDirectory();
    EXPECT_STREQ(L"C:\\Tools\\KDS", Program.szProgramDir);
    // Without a backslash the directory becomes empty and does not keep the result of the previous
    // call.
    wcscpy(Program.szModulePath, L"KDS.exe");
    GetProgramDirectory();
    EXPECT_STREQ(L"", Program.szProgramDir);
}

// The box before the end of a run whose trace log cannot be created: which
// file, by its full path, and the system's reason (or at least its code).
TEST(TraceLogFailure, BoxNamesTheFileAndTheReason)
{
    char szCwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, szCwd), 0u);
    const std::string cwd(szCwd);
    const std::string full = cwd + (cwd.back() == '\\' ? "" : "\\") + "log.txt";
    wchar_t* pszSystem = nullptr;
    // The expected text is asked of the system because it depends on the system's language. With
    // ALLOCATE_BUFFER the call stores a pointer to its own buffer, hence the cast, and LocalFree
    // has to release it.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<wchar_t*>(&pszSystem), 0, nullptr);
    ASSERT_NE(pszSystem, nullptr);
    std::wstring accessDenied(pszSystem);
    LocalFree(pszSystem);
    // System messages end with a line break, which the box text does not carry.
    while (!accessDenied.empty() && (accessDenied.back() == L'\n' || accessDenied.back() == L'\r'))
        accessDenied.pop_back();
    const DWORD kUnknownError = 0x2000ABCD;   // a code the system has no text for
    struct Case {
        const char* pszName;
        DWORD dwError;
        std::wstring reason;
    };
    const Case cases[] = {
        {"known reason", ERROR_ACCESS_DENIED, accessDenied},
        {"unknown code", kUnknownError, L"Error " + std::to_wstring(kUnknownError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A new script for each case keeps the log to the boxes of that case, so the count of 1
        // holds in the second round too.
        ScopedMsgBoxScript script;
        ShowTraceLogFailure("log.txt", c.dwError);
        const std::vector<MsgBoxLogEntry> boxes = script.Log();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Error");
        EXPECT_EQ(boxes[0].uStyle, static_cast<UINT>(MB_OK | MB_ICONERROR));
        EXPECT_EQ(boxes[0].hwndOwner, nullptr);
        const std::wstring expected =
            L"The trace log cannot be created:\n" + std::wstring(full.begin(), full.end()) + L"\n\n" + c.reason;
        EXPECT_TRUE(boxes[0].text == expected) << std::string(boxes[0].text.begin(), boxes[0].text.end());
    }
}

}  // namespace
