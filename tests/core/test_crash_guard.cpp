// The test rig's crash handling seen from outside: a test program that
// crashes ends at once, names the test that crashed, the exception and its
// address, and exits nonzero; it never waits in Wine's debugger or in a box
// nobody clicks. The probe (tests/probe/crash_probe.cpp) crashes on purpose.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/crash_guard.h"

namespace {

// A bound against a probe that hangs (CTest would wait 900 s); no timing is
// checked.
const DWORD kProbeGuardMs = 60000;
const DWORD kFileChunkBytes = 4096;
const wchar_t kProbeName[] = L"kds_crash_probe.exe";
const char kAccessViolation[] = "exception 0xC0000005 at 0x";
const char kReadingAddressZero[] = "reading address 0x0000";

std::wstring OwnFolder()
{
    wchar_t szPath[MAX_PATH];
    const DWORD cch = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath, cch);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::string ReadFileText(const std::wstring& path)
{
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buf[kFileChunkBytes];
    DWORD cbRead = 0;
    while (ReadFile(hFile, buf, sizeof buf, &cbRead, nullptr) && cbRead) text.append(buf, cbRead);
    CloseHandle(hFile);
    return text;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HANDLE CreateInheritableFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
}

struct ProbeRun {
    bool fStarted = false;
    std::string startError;         // the call that failed and its error
    bool fEnded = false;            // within kProbeGuardMs
    DWORD dwExitCode = STILL_ACTIVE;
    std::string stdoutText;
    std::string stderrText;
    std::string crashFileText;
    std::string failuresFileText;
    bool fXmlWritten = false;
};

// A folder of the probe's own: its XML, its crash file, its stdout and stderr.
class CrashProbeTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t szTemp[MAX_PATH];
        GetTempPathW(MAX_PATH, szTemp);
        folder_ = std::wstring(szTemp) + L"kds-crash-probe-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        for (const std::wstring& path : Files()) DeleteFileW(path.c_str());
    }
    void TearDown() override
    {
        for (const std::wstring& path : Files()) DeleteFileW(path.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    std::wstring Xml() const { return folder_ + L"\\probe.xml"; }
    std::wstring CrashFile() const { return folder_ + L"\\probe" + kCrashFileSuffix; }
    std::wstring FailuresFile() const { return folder_ + L"\\probe" + kFailuresFileSuffix; }
    std::wstring StdoutFile() const { return folder_ + L"\\stdout.txt"; }
    std::wstring StderrFile() const { return folder_ + L"\\stderr.txt"; }
    std::vector<std::wstring> Files() const
    {
        return {Xml(), CrashFile(), FailuresFile(), StdoutFile(), StderrFile()};
    }

    // Runs the probe's cases that match filter (disabled ones too) with its stdout and stderr in files; only
    // those two handles are inherited. Detached, not CREATE_NO_WINDOW: with
    // that flag Wine kept both files open after the probe had ended (the
    // next run's CreateFile met a sharing violation).
    ProbeRun Run(const std::string& filter)
    {
        ProbeRun run;
        const std::wstring probe = OwnFolder() + L"\\" + kProbeName;
        std::wstring cmd = L"\"" + probe + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                           std::wstring(filter.begin(), filter.end()) + L" --gtest_output=xml:" + Xml();
        std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
        cmdBuf.push_back(L'\0');

        HANDLE ahStd[2] = {CreateInheritableFile(StdoutFile()), CreateInheritableFile(StderrFile())};
        SIZE_T cbAttributes = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &cbAttributes);
        std::vector<BYTE> attributes(cbAttributes);
        auto pAttributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        STARTUPINFOEXW si = {};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdOutput = ahStd[0];
        si.StartupInfo.hStdError = ahStd[1];
        PROCESS_INFORMATION pi = {};
        if (ahStd[0] == INVALID_HANDLE_VALUE || ahStd[1] == INVALID_HANDLE_VALUE)
            run.startError = "CreateFile " + std::to_string(GetLastError());
        else if (!InitializeProcThreadAttributeList(pAttributes, 1, 0, &cbAttributes))
            run.startError = "InitializeProcThreadAttributeList " + std::to_string(GetLastError());
        else {
            si.lpAttributeList = pAttributes;
            if (!UpdateProcThreadAttribute(pAttributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, ahStd, sizeof ahStd,
                                           nullptr, nullptr))
                run.startError = "UpdateProcThreadAttribute " + std::to_string(GetLastError());
            else if (!CreateProcessW(probe.c_str(), cmdBuf.data(), nullptr, nullptr, TRUE,
                                     EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS, nullptr, nullptr,
                                     &si.StartupInfo, &pi))
                run.startError = "CreateProcess " + std::to_string(GetLastError());
            else
                run.fStarted = true;
            DeleteProcThreadAttributeList(pAttributes);
        }
        for (HANDLE h : ahStd)
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!run.fStarted) return run;

        run.fEnded = WaitForSingleObject(pi.hProcess, kProbeGuardMs) == WAIT_OBJECT_0;
        if (!run.fEnded) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        GetExitCodeProcess(pi.hProcess, &run.dwExitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        run.stdoutText = ReadFileText(StdoutFile());
        run.stderrText = ReadFileText(StderrFile());
        run.crashFileText = ReadFileText(CrashFile());
        run.failuresFileText = ReadFileText(FailuresFile());
        run.fXmlWritten = FileExists(Xml());
        return run;
    }

    std::wstring folder_;
};

TEST_F(CrashProbeTest, ACrashEndsTheProgramAtOnceNamingTheTestTheExceptionAndItsAddress)
{
    struct Case {
        const char* testCase;   // of the probe
    };
    const Case cases[] = {
        {"DISABLED_ReadsAddressZero"},
        {"DISABLED_ReadsAddressZeroInAWorkerThread"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = Run(std::string("CrashProbe.") + c.testCase);
        ASSERT_TRUE(run.fStarted) << c.testCase << ": " << run.startError;
        ASSERT_TRUE(run.fEnded) << c.testCase << ": still running after " << kProbeGuardMs << " ms\n"
                                << run.stdoutText << run.stderrText;
        EXPECT_EQ(kCrashExitCode, run.dwExitCode) << c.testCase;

        const std::string line = std::string("CRASH in CrashProbe.") + c.testCase + ": ";
        EXPECT_NE(std::string::npos, run.stderrText.find(line)) << c.testCase << ": " << run.stderrText;
        EXPECT_NE(std::string::npos, run.stderrText.find(kAccessViolation)) << c.testCase << ": " << run.stderrText;
        EXPECT_NE(std::string::npos, run.stderrText.find(kReadingAddressZero)) << c.testCase << ": "
                                                                              << run.stderrText;
        // The file beside the XML holds the same line; the XML never came.
        EXPECT_EQ(0u, run.crashFileText.find(line)) << c.testCase << ": " << run.crashFileText;
        EXPECT_NE(std::string::npos, run.stderrText.find(run.crashFileText)) << c.testCase;
        EXPECT_FALSE(run.fXmlWritten) << c.testCase;
    }
}

// A case that never ends is named when it meets the case bound, and the
// program ends there, long before CTest's time-out of the whole program.
TEST_F(CrashProbeTest, AHungCaseEndsTheProgramAtItsBoundNamingTheCase)
{
    const wchar_t kBoundVariable[] = L"KDS_TEST_CASE_BOUND_S";
    const wchar_t kShortBoundS[] = L"2";
    SetEnvironmentVariableW(kBoundVariable, kShortBoundS);
    const ProbeRun run = Run("CrashProbe.DISABLED_FailsAnExpectation:CrashProbe.DISABLED_Hangs");
    SetEnvironmentVariableW(kBoundVariable, nullptr);
    ASSERT_TRUE(run.fStarted) << run.startError;
    ASSERT_TRUE(run.fEnded) << "still running after " << kProbeGuardMs << " ms\n" << run.stdoutText << run.stderrText;
    EXPECT_EQ(kHungExitCode, run.dwExitCode);
    const std::string line = "HUNG in CrashProbe.DISABLED_Hangs: still running after 2 s";
    EXPECT_NE(std::string::npos, run.stderrText.find(line)) << run.stderrText;
    EXPECT_EQ(0u, run.crashFileText.find(line)) << run.crashFileText;
    // The case that failed before it is named as after a crash.
    EXPECT_EQ(0u, run.failuresFileText.find("CrashProbe.DISABLED_FailsAnExpectation\n")) << run.failuresFileText;
    EXPECT_FALSE(run.fXmlWritten);
}

// A program without the guard (KDS.exe, NUSBInst.exe started by a test) is
// ended by the test prefix itself: no debugger, no box.
TEST_F(CrashProbeTest, WithoutTheGuardTheTestPrefixEndsACrashedProgram)
{
    const ProbeRun run = Run("CrashProbe.DISABLED_ReadsAddressZeroWithoutTheGuard");
    ASSERT_TRUE(run.fStarted) << run.startError;
    ASSERT_TRUE(run.fEnded) << "still running after " << kProbeGuardMs << " ms\n" << run.stdoutText << run.stderrText;
    EXPECT_NE(0u, run.dwExitCode);
    EXPECT_EQ(std::string::npos, run.stderrText.find("CRASH in")) << run.stderrText;
    EXPECT_FALSE(run.fXmlWritten);
}

// gtest writes its XML only at a normal end: a case that failed before the
// crash is named, with its message, in the failures file.
TEST_F(CrashProbeTest, ACaseThatFailedBeforeACrashIsNamedWithItsMessage)
{
    const ProbeRun run = Run("CrashProbe.DISABLED_FailsAnExpectation:CrashProbe.DISABLED_ReadsAddressZero");
    ASSERT_TRUE(run.fStarted) << run.startError;
    ASSERT_TRUE(run.fEnded) << run.stdoutText << run.stderrText;
    EXPECT_EQ(kCrashExitCode, run.dwExitCode);
    EXPECT_FALSE(run.fXmlWritten);
    EXPECT_EQ(0u, run.failuresFileText.find("CrashProbe.DISABLED_FailsAnExpectation\n")) << run.failuresFileText;
    EXPECT_NE(std::string::npos, run.failuresFileText.find("crash_probe.cpp:")) << run.failuresFileText;
    EXPECT_NE(std::string::npos, run.failuresFileText.find("the probe's planted failure")) << run.failuresFileText;
    EXPECT_EQ(std::string::npos, run.failuresFileText.find("DISABLED_ReadsAddressZero")) << run.failuresFileText;
}

// The guard's files of an earlier run are gone once the program starts, so
// a report never takes them for this run's.
TEST_F(CrashProbeTest, AProgramThatDoesNotCrashLeavesNoCrashOrFailuresFile)
{
    for (const std::wstring& path : {CrashFile(), FailuresFile()}) {
        HANDLE hStale = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hStale);
        CloseHandle(hStale);
    }
    const ProbeRun run = Run("CrashProbe.NoSuchCase");
    ASSERT_TRUE(run.fStarted) << run.startError;
    ASSERT_TRUE(run.fEnded);
    EXPECT_EQ(0u, run.dwExitCode) << run.stdoutText << run.stderrText;
    EXPECT_FALSE(FileExists(CrashFile()));
    EXPECT_FALSE(FileExists(FailuresFile()));
    EXPECT_TRUE(run.fXmlWritten);
}

}  // namespace
