/*
 * Runs KDS.exe as a child process and watches it from outside, through its process handle, its
 * windows, its registry settings and the log.txt it writes. A KdsRun clears the old log and starts
 * the child under a briefly changed environment; WaitForFrame then polls window and log together,
 * and Close or WaitForExit turns the process handle into an exit code. The settings belong to the
 * user account, not to a run, so a test has to store them before it starts the program.
 */
#include "tests/app/app_process.h"

#include <gtest/gtest.h>
#include <commctrl.h>

#include <cwchar>

#include "tests/support/kds_frame.h"
#include "tests/support/test_text.h"

const wchar_t kKdsSettingsKey[] = L"Software\\Norvane\\Norvane Quorvilt";

namespace {

const int kClassNameChars = 64;
const int kWindowTextChars = 256;
const DWORD kFileChunkBytes = 4096;
const int kMessageBoxTextId = 0xFFFF;   // the static text of the system's message box
// WaitForFrame searches log.txt for exactly this text; if the program's trace line changes, that
// wait can no longer succeed.
const char kMessageLoopTrace[] = "WinMain() -61-";

// EnumChildWindows callback: lParam is the address of an HWND, which the caller sets to null first
// so that "no status bar" can be told.
BOOL CALLBACK FindStatusProc(HWND hwnd, LPARAM lParam)
{
    wchar_t szClass[kClassNameChars];
    if (GetClassNameW(hwnd, szClass, kClassNameChars) && wcscmp(szClass, STATUSCLASSNAMEW) == 0) {
        *reinterpret_cast<HWND*>(lParam) = hwnd;
        // FALSE ends the enumeration, so the first status bar found is the one reported.
        return FALSE;
    }
    return TRUE;
}

// Sets the variables for the child to inherit and puts the old values back
// when it goes.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::wstring, std::wstring>>& vars)
    {
        for (const auto& var : vars) {
            Saved saved{var.first, std::wstring(), false};
            // Without a buffer the call returns the size needed with the terminating null, and 0
            // for a missing variable: "abc" gives 4, while a variable set to empty text gives 1
            // and still counts as present.
            const DWORD cch = GetEnvironmentVariableW(var.first.c_str(), nullptr, 0);
            if (cch > 0) {
                std::vector<wchar_t> buf(cch);
                GetEnvironmentVariableW(var.first.c_str(), buf.data(), cch);
                saved.value = buf.data();
                saved.fPresent = true;
            }
            saved_.push_back(saved);
            SetEnvironmentVariableW(var.first.c_str(), var.second.c_str());
        }
    }
    ~ScopedEnvironment()
    {
        // A null value deletes the variable, so one that was missing before does not stay behind
        // as an empty one.
        for (const Saved& saved : saved_)
            SetEnvironmentVariableW(saved.name.c_str(), saved.fPresent ? saved.value.c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        std::wstring name;
        std::wstring value;
        bool fPresent;
    };
    std::vector<Saved> saved_;
};

}  // namespace

std::wstring ProgramFolder()
{
    wchar_t szPath[MAX_PATH];
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring s(szPath);
    return s.substr(0, s.find_last_of(L'\\'));
}

void SetSetting(const wchar_t* pszSection, const wchar_t* pszKey, const wchar_t* pszValue)
{
    std::wstring path = std::wstring(kKdsSettingsKey) + L"\\" + pszSection;
    HKEY hKey;
    // ASSERT_EQ leaves only this function; the calling test runs on, marked as failed.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &hKey, nullptr));
    // The registry counts bytes and wants the terminator included: L"1" is stored as (1 + 1) * 2 =
    // 4 bytes.
    RegSetValueExW(hKey, pszKey, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue),
                   static_cast<DWORD>((wcslen(pszValue) + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
}

std::wstring GetSetting(const wchar_t* pszSection, const wchar_t* pszKey)
{
    std::wstring path = std::wstring(kKdsSettingsKey) + L"\\" + pszSection;
    wchar_t szValue[1024];
    DWORD cb = sizeof szValue;
    // RRF_RT_REG_SZ rejects values of other types, so "<missing>" also stands for a wrong type or
    // a text too long for the buffer.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), pszKey, RRF_RT_REG_SZ, nullptr, szValue, &cb) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return szValue;
}

void DeleteSettings() { RegDeleteTreeW(HKEY_CURRENT_USER, kKdsSettingsKey); }

std::string ReadSharedFile(const std::wstring& path)
{
    // The program may still be writing it: share everything.
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buf[kFileChunkBytes];
    // At the end of the file ReadFile succeeds with zero bytes, hence both loop conditions. The
    // bytes are taken as they are, with no line end conversion.
    DWORD cbRead = 0;
    while (ReadFile(hFile, buf, sizeof buf, &cbRead, nullptr) && cbRead) text.append(buf, cbRead);
    CloseHandle(hFile);
    return text;
}

KdsRun::KdsRun(const std::wstring& args) : KdsRun(KdsRunOptions{args, std::wstring(), {}}) {}

KdsRun::KdsRun(const KdsRunOptions& options)
{
    folder_ = RunFolder();
    // All runs of this test process share the folder; a log left by an earlier run would already
    // hold the trace line WaitForFrame looks for.
    DeleteFileW((folder_ + L"\\log.txt").c_str());
    std::wstring programFolder = ProgramFolder();
    if (!options.programSubfolder.empty()) programFolder += L"\\" + options.programSubfolder;
    std::wstring cmd = L"\"" + programFolder + L"\\KDS.exe\" " + options.args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // CreateProcessW may write into its command line, so it gets a mutable, null-terminated copy.
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    // Must live across CreateProcessW, which passes on the current environment; the destructor
    // restores it when the constructor returns.
    ScopedEnvironment environment(options.environment);
    started_ = CreateProcessW(nullptr, cmdBuf.data(), nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(), &si,
                              &pi_) != 0;
}

KdsRun::~KdsRun()
{
    // Without a started process there are no handles to wait on or close.
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(pi_.hProcess, 1);
        // TerminateProcess returns before the process is really gone.
        WaitForSingleObject(pi_.hProcess, kExitTimeoutMs);
    }
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
}

std::wstring KdsRun::RunFolder()
{
    // In the prefix's own temporary folder: the shards of this program run
    // the same bin/ at once, each in a prefix of its own, whose process ids
    // are their own too. Two shards started alike got the same id, and a
    // folder beside the program named by it had both shards' runs write one
    // log.txt.
    std::wstring folder = TempPath(L"kds-run-" + std::to_wstring(GetCurrentProcessId()));
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

HWND KdsRun::WaitForFrame()
{
    // Only the poll steps are counted, 600 of 100 ms; the time spent reading the log comes on top.
    for (DWORD t = 0; t < kStartTimeoutMs; t += kPollMs) {
        const HWND hwndFrame = FindKdsFrame(pi_.dwProcessId);
        if (hwndFrame && Log().find(kMessageLoopTrace) != std::string::npos) return hwndFrame;
        // Serves as the pause between polls and ends at once when the program exits.
        if (WaitForSingleObject(pi_.hProcess, kPollMs) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

// WM_CLOSE is posted, not sent, so a box the program opens while closing cannot block the caller.
// STILL_ACTIVE is 259, which a program really exiting with 259 would return too.
DWORD KdsRun::Close(HWND hwndFrame)
{
    PostMessageW(hwndFrame, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi_.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD dwCode = 0;
    GetExitCodeProcess(pi_.hProcess, &dwCode);
    return dwCode;
}

DWORD KdsRun::WaitForExit()
{
    if (WaitForSingleObject(pi_.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD dwCode = 0;
    GetExitCodeProcess(pi_.hProcess, &dwCode);
    return dwCode;
}

// A window without that control gives an empty text, which DialogsUp relies on to leave out the
// "saying" part.
std::wstring MessageBoxText(HWND hwndBox) { return WindowText(GetDlgItem(hwndBox, kMessageBoxTextId)); }

std::string KdsRun::Log() const { return ReadSharedFile(folder_ + L"\\log.txt"); }

// A run that never started counts as ended, so WaitForLog gives up instead of waiting out its
// bound.
bool KdsRun::Ended() const { return !started_ || WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }

std::wstring StatusText(HWND hwndFrame)
{
    HWND hwndStatus = nullptr;
    EnumChildWindows(hwndFrame, FindStatusProc, reinterpret_cast<LPARAM>(&hwndStatus));
    if (!hwndStatus) return L"<no status bar>";
    return WindowText(hwndStatus);
}

// Text beyond 255 characters is cut. For a window of another process GetWindowTextW sends no
// message, so a hung program cannot block it.
std::wstring WindowText(HWND hwnd)
{
    wchar_t szText[kWindowTextChars] = L"";
    GetWindowTextW(hwnd, szText, kWindowTextChars);
    return szText;
}

void ExpectInOrder(const std::string& text, const std::vector<std::string>& expected)
{
    size_t pos = 0;
    for (const std::string& s : expected) {
        size_t found = text.find(s, pos);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << s << "\nin:\n" << text;
        // The next search starts behind this match, so a text listed twice must occur twice: "a",
        // "a" fits "a b a" but not "a b". Other text may lie between.
        pos = found + s.size();
    }
}
