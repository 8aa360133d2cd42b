// KDS.exe as a process, for the tests of kds_app_tests: the program's
// settings key, a run of the program in a folder of its own, its frame and
// status bar, and the files it writes there.
//
// One thread (the test's) uses these. The waits are bounds against a hung
// run, never timing checks.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// The program's settings key under HKEY_CURRENT_USER.
extern const wchar_t kKdsSettingsKey[];

// The test program's folder (bin/), without a trailing backslash.
std::wstring ProgramFolder();

// Writes one setting as the program stores it (REG_SZ text); a failure to
// open the key fails the test.
void SetSetting(const wchar_t* pszSection, const wchar_t* pszKey, const wchar_t* pszValue);
// The stored text, or "<missing>".
std::wstring GetSetting(const wchar_t* pszSection, const wchar_t* pszKey);
// Removes the whole settings key: the next run starts as on a fresh account.
void DeleteSettings();

// The whole file, also while another process writes it; empty when it
// cannot be opened.
std::string ReadSharedFile(const std::wstring& path);

// How KDS.exe is started.
struct KdsRunOptions {
    std::wstring args;                 // the command line after the program name
    std::wstring programSubfolder;     // below ProgramFolder(): "" for bin/, L"standin" for the stand-in copy
    // Variables the program finds in its environment besides the test's own.
    std::vector<std::pair<std::wstring, std::wstring>> environment;
};

// One run of KDS.exe with its working folder RunFolder(): started, looked
// at, closed. The destructor ends a program still running and waits (up to
// kExitTimeoutMs) until it has ended, so that the next run meets neither
// its port nor its settings in use.
class KdsRun {
public:
    explicit KdsRun(const std::wstring& args);
    explicit KdsRun(const KdsRunOptions& options);
    ~KdsRun();
    KdsRun(const KdsRun&) = delete;
    KdsRun& operator=(const KdsRun&) = delete;

    // The working folder of every run of this test process (made when
    // missing), in the Wine prefix's temporary folder; the program writes
    // log.txt and relative file names there.
    static std::wstring RunFolder();

    bool Started() const { return started_; }
    // Started and not ended yet.
    bool Running() const { return !Ended(); }
    DWORD ProcessId() const { return pi_.dwProcessId; }

    // The frame window once the message loop runs (WinMain's last trace
    // line); null when the program ended first or after kStartTimeoutMs.
    HWND WaitForFrame();

    // Closes the frame as the user would and waits for the exit code;
    // STILL_ACTIVE when the program has not ended after kExitTimeoutMs.
    DWORD Close(HWND hwndFrame);

    // Waits for the program to end by itself: its exit code, STILL_ACTIVE
    // when it has not ended after kExitTimeoutMs.
    DWORD WaitForExit();

    // The trace log (log.txt) as written so far.
    std::string Log() const;

    // Waits, polling the trace log, until done(log) holds; false when the
    // program ended first or after dwBoundMs.
    template <typename Done>
    bool WaitForLog(Done done, DWORD dwBoundMs)
    {
        for (DWORD t = 0;; t += kPollMs) {
            if (done(Log())) return true;
            if (t >= dwBoundMs || Ended()) return false;
            Sleep(kPollMs);
        }
    }

    static const DWORD kStartTimeoutMs = 60000;
    static const DWORD kExitTimeoutMs = 60000;
    static const DWORD kPollMs = 100;

private:
    bool Ended() const;

    std::wstring folder_;
    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
};

// The text of a message box (its static text control).
std::wstring MessageBoxText(HWND hwndBox);

// The text of the frame's status bar, or "<no status bar>".
std::wstring StatusText(HWND hwndFrame);
// The frame's caption.
std::wstring WindowText(HWND hwnd);

// Each expected text must follow the one before it in text; a missing one
// fails the test with the whole text.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& expected);
