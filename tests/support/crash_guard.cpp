// The crash guard of the Windows test programs (crash_guard.h). It installs
// itself from a static initializer, before main; a test that sets a filter
// of its own replaces it.
#include "tests/support/crash_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const size_t kTestNameChars = 512;
const size_t kCrashLineChars = 1024;
const wchar_t kXmlPrefix[] = L"xml:";
const wchar_t kXmlSuffix[] = L".xml";
const int kAddressDigits = 2 * sizeof(void*);

// Written by the test thread at each test's start and end; read by the
// filter on whichever thread crashed. The last element stays 0, so a read
// during a write still ends within the array.
char szCurrentTest[kTestNameChars] = "(before the first test)";
// Written once at program start by the test thread; empty without XML output.
wchar_t szCrashFile[MAX_PATH] = L"";
// The case watchdog's: the tick at which the running case meets its bound,
// 0 between cases. Written by the test thread, read by the watchdog.
volatile LONG64 llCaseDeadline = 0;
DWORD dwCaseBoundMs = kCaseBoundS * 1000;   // set at program start
const DWORD kWatchdogPollMs = 1000;
const DWORD kMsPerSecond = 1000;
std::wstring failuresFile;      // the test thread's only

// The first parameter of an access violation.
const char* AccessKind(ULONG_PTR uKind)
{
    switch (uKind) {
    case EXCEPTION_READ_FAULT: return "reading";
    case EXCEPTION_WRITE_FAULT: return "writing";
    case EXCEPTION_EXECUTE_FAULT: return "executing";
    default: return "touching";
    }
}

unsigned long long AddressOf(const void* pv)
{
    return static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(pv));
}

void WriteAll(HANDLE hFile, const char* pszText, int cch)
{
    DWORD cbWritten = 0;
    if (hFile && hFile != INVALID_HANDLE_VALUE) WriteFile(hFile, pszText, static_cast<DWORD>(cch), &cbWritten, nullptr);
}

// Writes line to stderr and, when there is one, the crash file, and ends the
// process with dwExitCode. Safe on any thread: no gtest, no allocation.
void EndWithLine(char* szLine, int cch, int cchMax, UINT dwExitCode)
{
    if (cch < 0) cch = 0;
    if (cch > cchMax - 2) cch = cchMax - 2;
    szLine[cch++] = '\n';
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), szLine, cch);
    if (szCrashFile[0]) {
        HANDLE hFile = CreateFileW(szCrashFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        WriteAll(hFile, szLine, cch);
        if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
    }
    // Not ExitProcess: its DLL detach and exit handlers may wait for a lock
    // the crashed or hung thread holds.
    TerminateProcess(GetCurrentProcess(), dwExitCode);
}

// Runs on the crashed thread, whose stack or heap may be broken: no gtest,
// no allocation, no lock another thread may hold; the process ends here.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pInfo)
{
    const EXCEPTION_RECORD* pRecord = pInfo->ExceptionRecord;
    char szLine[kCrashLineChars];
    int cch = snprintf(szLine, sizeof szLine, "CRASH in %s: exception 0x%08lX at 0x%0*llX (program base 0x%0*llX)",
                       szCurrentTest, static_cast<unsigned long>(pRecord->ExceptionCode), kAddressDigits,
                       AddressOf(pRecord->ExceptionAddress), kAddressDigits, AddressOf(GetModuleHandleW(nullptr)));
    if (pRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && pRecord->NumberParameters >= 2 && cch > 0 &&
        cch < static_cast<int>(sizeof szLine)) {
        cch += snprintf(szLine + cch, sizeof szLine - cch, " %s address 0x%0*llX",
                        AccessKind(pRecord->ExceptionInformation[0]), kAddressDigits,
                        static_cast<unsigned long long>(pRecord->ExceptionInformation[1]));
    }
    EndWithLine(szLine, cch, static_cast<int>(sizeof szLine), kCrashExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The watchdog thread: ends the program when a case outlives its bound.
DWORD WINAPI CaseWatchdog(void*)
{
    for (;;) {
        Sleep(kWatchdogPollMs);
        const LONG64 llDeadline = llCaseDeadline;
        if (llDeadline == 0 || static_cast<LONG64>(GetTickCount64()) < llDeadline) continue;
        char szLine[kCrashLineChars];
        const int cch = snprintf(szLine, sizeof szLine, "HUNG in %s: still running after %lu s", szCurrentTest,
                                 static_cast<unsigned long>(dwCaseBoundMs / kMsPerSecond));
        EndWithLine(szLine, cch, static_cast<int>(sizeof szLine), kHungExitCode);
    }
}

// KDS_TEST_CASE_BOUND_S, or kCaseBoundS.
DWORD CaseBoundMs()
{
    const DWORD kValueChars = 16;
    wchar_t sz[kValueChars] = L"";
    const DWORD cch = GetEnvironmentVariableW(L"KDS_TEST_CASE_BOUND_S", sz, kValueChars);
    const long lSeconds = cch > 0 && cch < kValueChars ? wcstol(sz, nullptr, 10) : 0;
    return (lSeconds > 0 ? static_cast<DWORD>(lSeconds) : kCaseBoundS) * kMsPerSecond;
}

// "xml:Z:\build\test-results\kds_core_tests.xml" ->
// "Z:\build\test-results\kds_core_tests"; empty for any other output.
std::wstring ResultsStemOf(const std::string& output)
{
    const std::wstring prefix = kXmlPrefix;
    const std::wstring suffix = kXmlSuffix;
    // gtest opens the file by this name in the ANSI code page.
    const int cch = MultiByteToWideChar(CP_ACP, 0, output.c_str(), -1, nullptr, 0);
    if (cch <= 0) return std::wstring();
    std::wstring path(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, output.c_str(), -1, &path[0], cch);
    path.resize(static_cast<size_t>(cch) - 1);
    if (path.compare(0, prefix.size(), prefix) != 0) return std::wstring();
    path.erase(0, prefix.size());
    if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::wstring();
    path.resize(path.size() - suffix.size());
    return path;
}

// "Suite.Case" and each failure's place and message, indented, as gtest
// prints them.
std::string FailureText(const testing::TestInfo& info)
{
    std::string text = std::string(info.test_suite_name()) + "." + info.name() + "\n";
    const testing::TestResult* pResult = info.result();
    for (int i = 0; i < pResult->total_part_count(); ++i) {
        const testing::TestPartResult& part = pResult->GetTestPartResult(i);
        if (!part.failed()) continue;
        std::string message = std::string(part.file_name() ? part.file_name() : "(unknown file)") + ":" +
                              std::to_string(part.line_number()) + "\n" + part.message();
        size_t lineStart = 0;
        while (lineStart < message.size()) {
            const size_t lineEnd = message.find('\n', lineStart);
            const size_t next = lineEnd == std::string::npos ? message.size() : lineEnd + 1;
            text += "    " + message.substr(lineStart, next - lineStart);
            if (lineEnd == std::string::npos) text += "\n";
            lineStart = next;
        }
    }
    return text;
}

void AppendToFile(const std::wstring& path, const std::string& text)
{
    HANDLE hFile = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    WriteAll(hFile, text.data(), static_cast<int>(text.size()));
    CloseHandle(hFile);
}

class CrashGuardListener : public testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const testing::UnitTest&) override
    {
        const std::wstring stem = ResultsStemOf(GTEST_FLAG_GET(output));
        const std::wstring crashFile = stem + kCrashFileSuffix;
        if (stem.empty() || crashFile.size() >= MAX_PATH) return;
        wcscpy(szCrashFile, crashFile.c_str());
        failuresFile = stem + kFailuresFileSuffix;
        // Files of an earlier run would be read as this run's.
        DeleteFileW(szCrashFile);
        DeleteFileW(failuresFile.c_str());
        // gtest makes the XML's folder only at the end, which a crash never reaches.
        const size_t lastSeparator = stem.find_last_of(L"\\/");
        if (lastSeparator != std::wstring::npos) CreateDirectoryW(stem.substr(0, lastSeparator).c_str(), nullptr);
    }
    void OnTestStart(const testing::TestInfo& info) override
    {
        snprintf(szCurrentTest, sizeof szCurrentTest - 1, "%s.%s", info.test_suite_name(), info.name());
        llCaseDeadline = static_cast<LONG64>(GetTickCount64() + dwCaseBoundMs);
    }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        llCaseDeadline = 0;
        if (!failuresFile.empty() && info.result()->Failed()) AppendToFile(failuresFile, FailureText(info));
        snprintf(szCurrentTest, sizeof szCurrentTest - 1, "(after %s.%s)", info.test_suite_name(), info.name());
    }
};

struct CrashGuardInstaller {
    CrashGuardInstaller()
    {
        SetUnhandledExceptionFilter(OnUnhandledException);
        dwCaseBoundMs = CaseBoundMs();
        // For the program's whole life; it only sleeps between cases.
        HANDLE hWatchdog = CreateThread(nullptr, 0, CaseWatchdog, nullptr, 0, nullptr);
        if (hWatchdog) CloseHandle(hWatchdog);
        // gtest owns and frees its listeners.
        testing::UnitTest::GetInstance()->listeners().Append(new CrashGuardListener);
    }
} crashGuardInstaller;

}  // namespace
