/*
 * Runs a simulated serial device in a separate host process and deals with it through the command
 * line and the files of one session folder. Start goes through folder, scenario, lifeline, launch
 * and ready wait in that order; the first step that fails leaves its reason in error_ and skips
 * the rest. After that the host's log is the one source of truth: each wait or query reads and
 * parses it again from the beginning. Paths exist in two forms, Unix for the host's arguments and
 * DOS for this process, and must not be mixed.
 */
#include "tests/support/sim_session.h"

#include <sstream>

namespace {

// Also the step by which the waits count elapsed time: they add up sleeps and read no clock, so a
// wait can last longer than its bound by the time spent reading the log.
const DWORD kPollMs = 10;
const DWORD kStopTimeoutMs = 10000;
const int kFirstComPort = 1;
const int kLastComPort = 9;
const size_t kEnvValueChars = 32768;   // the largest environment value Windows allows
const DWORD kMsPerSecond = 1000;
const DWORD kFileChunkBytes = 4096;

const wchar_t kHostName[] = L"kds-sim-host";
const wchar_t kSessionsFolder[] = L"sim-sessions";
const wchar_t kScenarioFile[] = L"scenario.txt";
const wchar_t kLogFile[] = L"log.txt";
const wchar_t kStopFile[] = L"stop";
const wchar_t kLifelineFile[] = L"lifeline";

// Wine's own export for Unix path -> DOS path; the result lives on the process heap.
typedef WCHAR*(CDECL* WineGetDosFileNameFn)(LPCSTR);

std::string ToUtf8(const std::wstring& text)
{
    // WideCharToMultiByte fails on a length of 0, so empty text is answered here.
    if (text.empty()) return std::string();
    // With an explicit length the count leaves out the terminating null, so out gets exactly the
    // encoded bytes: one "é" gives cb = 2.
    const int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
    std::string out(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], cb, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty()) return std::wstring();
    // The same two calls as in ToUtf8, measuring first and then filling; the two bytes of "é" give
    // cch = 1.
    const int cch = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], cch);
    return out;
}

// A Unix path as this (Wine) process names it. A fresh prefix maps Z: to
// the Unix root, which serves when Wine's converter is missing.
std::wstring DosPathOf(const std::wstring& unixPath)
{
    // Looked up at run time because it is Wine's own export: linking to it would tie the program
    // to Wine's kernel32.
    auto pfn = reinterpret_cast<WineGetDosFileNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (pfn) {
        if (WCHAR* pszDos = pfn(ToUtf8(unixPath).c_str())) {
            std::wstring dos(pszDos);
            // Freed only after dos has taken its copy.
            HeapFree(GetProcessHeap(), 0, pszDos);
            return dos;
        }
    }
    // Also reached when the converter exists but returns null. "/env/ports" becomes
    // "Z:\env\ports".
    std::wstring dos = L"Z:" + unixPath;
    for (wchar_t& c : dos)
        if (c == L'/') c = L'\\';
    return dos;
}

std::wstring ProgramFolder()
{
    wchar_t szPath[MAX_PATH];
    const DWORD cch = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath, cch);
    // The result has no trailing backslash; callers add their own.
    return path.substr(0, path.find_last_of(L'\\'));
}

bool FileExists(const std::wstring& path)
{
    // A folder does not count as a file, so WriteScenario takes a one-line text that happens to
    // name a folder as scenario text.
    const DWORD dwAttr = GetFileAttributesW(path.c_str());
    return dwAttr != INVALID_FILE_ATTRIBUTES && !(dwAttr & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::wstring& path, std::string& text)
{
    // The host may be writing it: share everything.
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    // Cleared only once the file is open, so a failed open leaves the caller's text as it was. An
    // empty file is a success with empty text.
    text.clear();
    char buf[kFileChunkBytes];
    DWORD cbRead = 0;
    while (ReadFile(hFile, buf, sizeof buf, &cbRead, nullptr) && cbRead) text.append(buf, cbRead);
    CloseHandle(hFile);
    return true;
}

bool WriteWholeFile(const std::wstring& path, const std::string& text)
{
    // CREATE_ALWAYS empties an existing file. Empty text leaves a file of zero bytes, which is
    // what Stop uses as its signal.
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    DWORD cbWritten = 0;
    const BOOL fOk = WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &cbWritten, nullptr);
    CloseHandle(hFile);
    // A short write counts as a failure too.
    return fOk && cbWritten == text.size();
}

// Adds the outer quotes and escapes nothing, so arg must hold no quote and must not end in a
// backslash.
std::wstring Quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

// The kinds whose text is a list of hex bytes; ParseLog leaves bytes empty for the others.
bool IsByteKind(const std::string& kind) { return kind == "tester" || kind == "echo" || kind == "device"; }

std::vector<uint8_t> ParseHexBytes(const std::string& text)
{
    // "83 F1 10" gives 0x83, 0xF1, 0x10. A token that is not hex adds a 0 byte, as strtoul returns
    // 0 for it.
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) bytes.push_back(static_cast<uint8_t>(strtoul(token.c_str(), nullptr, 16)));
    return bytes;
}

// The log without a last line still being written.
std::string CompleteLines(const std::string& text)
{
    // "ready" without its newline is held back until a later read; a byte line cut short would
    // otherwise be parsed as fewer bytes than were logged.
    const size_t lastNewline = text.find_last_of('\n');
    return lastNewline == std::string::npos ? std::string() : text.substr(0, lastNewline + 1);
}

std::vector<SimLogEntry> ParseLog(const std::string& text)
{
    std::vector<SimLogEntry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' make no entry.
        if (line.empty() || line[0] == '#') continue;
        SimLogEntry entry;
        // The line "12.5 device 83 F1" gives dTimeMs 12.5, kind "device", text "83 F1" and two
        // bytes.
        std::istringstream fields(line);
        std::string stamp;
        fields >> stamp >> entry.kind;
        entry.dTimeMs = strtod(stamp.c_str(), nullptr);
        std::getline(fields, entry.text);
        // The getline starts at the space that ended the kind. Just that one is removed; further
        // leading spaces belong to the text.
        if (!entry.text.empty() && entry.text[0] == ' ') entry.text.erase(0, 1);
        if (IsByteKind(entry.kind)) entry.bytes = ParseHexBytes(entry.text);
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

SimSession::SimSession(int iComPort, const std::string& scenario, const SimSessionOptions& options)
    : iComPort_(iComPort)
{
    // A failure is not thrown: the object exists with fReady_ false, and its destructor still
    // cleans up what was made.
    fReady_ = Start(scenario, options);
}

SimSession::SimSession(int iComPort, const SimModel& model, const SimSessionOptions& options)
    : iComPort_(iComPort), model_(model.text)
{
    // An empty model_ means "scenario" to Start and LaunchHost, so an empty model has to be
    // refused before they run.
    if (model_.empty()) {
        error_ = "no device model given";
        return;
    }
    fReady_ = Start(std::string(), options);
}

SimSession::~SimSession()
{
    // Stop returns early when the host was never launched, so EndLifeline is called here as well
    // for a session that failed between making the lifeline and the launch. After a full Stop it
    // finds nothing left to do.
    Stop();
    EndLifeline();
}

std::wstring SimSession::PortName() const { return L"COM" + std::to_wstring(iComPort_); }

std::wstring SimSession::DevicePath() const { return L"\\\\.\\" + PortName(); }

bool SimSession::Start(const std::string& scenario, const SimSessionOptions& options)
{
    if (iComPort_ < kFirstComPort || iComPort_ > kLastComPort) {
        error_ = "COM port " + std::to_string(iComPort_) + " is not one of COM1 to COM9";
        return false;
    }
    std::vector<wchar_t> portDir(kEnvValueChars);
    const DWORD cch = GetEnvironmentVariableW(L"KDS_PORT_DIR", portDir.data(), static_cast<DWORD>(portDir.size()));
    // 0 means unset or empty. When the buffer is too small the call returns the size it needs, so
    // a value of at least the buffer's size is no valid length.
    if (cch == 0 || cch >= portDir.size()) {
        error_ = "KDS_PORT_DIR is not set: the test rig exports the folder of the COM port links";
        return false;
    }
    // Trailing slashes are cut because MakeSessionFolder finds the parent at the last slash:
    // "/env/ports/" would otherwise give "/env/ports" instead of "/env".
    std::wstring portDirUnix(portDir.data(), cch);
    while (portDirUnix.size() > 1 && portDirUnix.back() == L'/') portDirUnix.pop_back();
    linkUnix_ = portDirUnix + L"/com" + std::to_wstring(iComPort_);
    // The order matters: the folder must exist before files go into it, and the scenario and the
    // lifeline must be there before the host is told their paths. A model travels on the command
    // line and needs no scenario file.
    return MakeSessionFolder(portDirUnix) && (!model_.empty() || WriteScenario(scenario)) && HoldLifeline() &&
           LaunchHost(options) && WaitUntilReady(options.dwReadyTimeoutMs);
}

// <test-env>/sim-sessions/<pid>-<start>-<n>-comN beside the ports folder,
// where <start> is the process's start time. Every session gets a folder and
// a lifeline file of its own: Wine's server drops its Unix locks on a file
// when it closes an older descriptor of the same file, so a lifeline reused
// from an earlier process (process ids come back) was seen as released and
// the host ended at once.
bool SimSession::MakeSessionFolder(const std::wstring& portDirUnix)
{
    // Shared by all sessions of the process; the first one gets number 1.
    static LONG lSessionCount = 0;
    FILETIME ftCreate = {}, ftExit = {}, ftKernel = {}, ftUser = {};
    GetProcessTimes(GetCurrentProcess(), &ftCreate, &ftExit, &ftKernel, &ftUser);
    wchar_t szStart[32];
    swprintf(szStart, 32, L"%08lx%08lx", static_cast<unsigned long>(ftCreate.dwHighDateTime),
             static_cast<unsigned long>(ftCreate.dwLowDateTime));
    // "/env/ports" gives "/env", so the sessions go to "/env/sim-sessions".
    const std::wstring envUnix = portDirUnix.substr(0, portDirUnix.find_last_of(L'/'));
    const std::wstring sessionsUnix = envUnix + L"/" + kSessionsFolder;
    folderUnix_ = sessionsUnix + L"/" + std::to_wstring(GetCurrentProcessId()) + L"-" + szStart + L"-" +
                  std::to_wstring(InterlockedIncrement(&lSessionCount)) + L"-com" + std::to_wstring(iComPort_);
    folderDos_ = DosPathOf(folderUnix_);
    // The result is ignored because the folder usually exists already; a real failure shows when
    // the session's own folder is made below it.
    CreateDirectoryW(DosPathOf(sessionsUnix).c_str(), nullptr);
    if (!CreateDirectoryW(folderDos_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error_ = "cannot make the session folder " + ToUtf8(folderDos_);
        return false;
    }
    // Matters when the folder already existed: WaitUntilReady would take a "ready" or "end" line
    // in an old log for this host's.
    DeleteFileW((folderDos_ + L"\\" + kStopFile).c_str());
    DeleteFileW((folderDos_ + L"\\" + kLogFile).c_str());
    return true;
}

bool SimSession::WriteScenario(const std::string& scenario)
{
    std::string text = scenario;
    // Text with a newline is never tried as a file name. A single line is, and if no such file
    // exists text keeps the line itself as the scenario.
    if (scenario.find('\n') == std::string::npos) {
        const std::wstring path = !scenario.empty() && scenario[0] == '/' ? DosPathOf(FromUtf8(scenario))
                                                                           : FromUtf8(scenario);
        if (FileExists(path) && !ReadWholeFile(path, text)) {
            error_ = "cannot read the scenario file " + scenario;
            return false;
        }
    }
    if (!WriteWholeFile(folderDos_ + L"\\" + kScenarioFile, text)) {
        error_ = "cannot write the scenario into " + ToUtf8(folderDos_);
        return false;
    }
    return true;
}

// The host ends when the lifeline file has not been written for a few
// seconds. A thread of this process writes it twice a second, so it goes
// stale within seconds once the process ends, however it ends. (A record lock
// held for the process proved unreliable: Wine's server drops its Unix locks
// on a file when it closes some other descriptor of the same inode.)
bool SimSession::HoldLifeline()
{
    hLifeline_ = CreateFileW((folderDos_ + L"\\" + kLifelineFile).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    // Manual reset: once set it stays set, so the thread sees it even if it was busy writing at
    // that moment.
    hLifelineStop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Whichever of the two was made stays in its member, for EndLifeline to close.
    if (hLifeline_ == INVALID_HANDLE_VALUE || !hLifelineStop_) {
        error_ = "cannot make the session's lifeline file (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD cb = 0;
    // The first beat is written here, as the thread writes its own only after 500 ms.
    WriteFile(hLifeline_, "1", 1, &cb, nullptr);
    // The thread works on this object through a plain pointer, so the object must not go away
    // before EndLifeline has waited for the thread.
    hLifelineThread_ = CreateThread(nullptr, 0, LifelineThread, this, 0, nullptr);
    if (!hLifelineThread_) {
        error_ = "cannot start the session's lifeline thread";
        return false;
    }
    return true;
}

DWORD WINAPI SimSession::LifelineThread(LPVOID pvSession)
{
    const DWORD kBeatMs = 500;
    SimSession* pSession = static_cast<SimSession*>(pvSession);
    // The wait is both the timer and the stop signal; any result but a timeout ends the loop.
    while (WaitForSingleObject(pSession->hLifelineStop_, kBeatMs) == WAIT_TIMEOUT) {
        DWORD cb = 0;
        // Back to the start each time, so the file stays one byte long.
        SetFilePointer(pSession->hLifeline_, 0, nullptr, FILE_BEGIN);
        WriteFile(pSession->hLifeline_, "1", 1, &cb, nullptr);
    }
    return 0;
}

void SimSession::EndLifeline()
{
    // Signal, wait, then close: the thread uses both other handles until it returns. Each handle
    // is reset after closing, which makes a second call harmless.
    if (hLifelineThread_) {
        SetEvent(hLifelineStop_);
        WaitForSingleObject(hLifelineThread_, INFINITE);
        CloseHandle(hLifelineThread_);
        hLifelineThread_ = nullptr;
    }
    if (hLifelineStop_) {
        CloseHandle(hLifelineStop_);
        hLifelineStop_ = nullptr;
    }
    if (hLifeline_ != INVALID_HANDLE_VALUE) {
        CloseHandle(hLifeline_);
        hLifeline_ = INVALID_HANDLE_VALUE;
    }
}

// The model as the host takes it: "nbus version=0x33 fault=late" becomes
// " --model nbus --version 0x33 --fault late".
std::wstring SimSession::SessionFile(const std::wstring& name) const
{
    return folderDos_ + L"\\" + name;
}

std::wstring SimSession::ModelArguments() const
{
    // Split at white space, so a setting's value cannot contain a space.
    std::istringstream words(model_);
    std::string word;
    words >> word;
    std::wstring args = L" --model " + Quoted(FromUtf8(word));
    while (words >> word) {
        // A word without '=' becomes a key with an empty value: "x" gives --x "".
        const std::size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
        std::wstring wvalue = FromUtf8(value);
        // Replaced only at the start of a value, and by the Unix folder since the host opens it:
        // "eeprom-file=$SESSION/image.bin" ends in "/image.bin" below folderUnix_.
        const std::wstring kSessionPrefix = L"$SESSION/";
        if (wvalue.compare(0, kSessionPrefix.size(), kSessionPrefix) == 0)
            wvalue = folderUnix_ + L"/" + wvalue.substr(kSessionPrefix.size());
        args += L" --" + FromUtf8(key) + L" " + Quoted(wvalue);
    }
    return args;
}

// Wine's CreateProcess runs a Unix program given by its Windows path. It
// starts the program detached and succeeds with process id 0, so the session
// talks to the host through files only. The handles it fills in are not the
// session's: one equal to this program's stdout handle was seen, and closing
// it silenced the test program's output for the rest of its run. The session
// closes none of them.
bool SimSession::LaunchHost(const SimSessionOptions& options)
{
    std::wstring hostPath = ProgramFolder() + L"\\" + kHostName;
    // The test program of the adapter stand-in runs one folder below the
    // others (bin/standin/), beside the stand-in's NUSBLib.dll.
    if (!FileExists(hostPath)) {
        const std::wstring folder = ProgramFolder();
        hostPath = folder.substr(0, folder.find_last_of(L'\\')) + L"\\" + kHostName;
    }
    if (!FileExists(hostPath)) {
        error_ = "the simulator host is missing: " + ToUtf8(hostPath);
        return false;
    }
    // Rounded up, so the host's limit is never shorter than the wait on this side: 1500 ms gives 2
    // s, 60000 ms gives 60 s.
    const DWORD dwReadyTimeoutS = (options.dwReadyTimeoutMs + kMsPerSecond - 1) / kMsPerSecond;
    const std::wstring device =
        model_.empty() ? L" --scenario " + Quoted(folderUnix_ + L"/" + kScenarioFile) : ModelArguments();
    std::wstring cmd = Quoted(hostPath) + L" --port-link " + Quoted(linkUnix_) + device + L" --log " +
                       Quoted(folderUnix_ + L"/" + kLogFile) +
                       L" --stop-file " + Quoted(folderUnix_ + L"/" + kStopFile) + L" --lifeline " +
                       Quoted(folderUnix_ + L"/" + kLifelineFile) + L" --lifetime-s " +
                       std::to_wstring(options.dwLifetimeS) + L" --ready-timeout-s " + std::to_wstring(dwReadyTimeoutS);
    // CreateProcessW may write into its command line, so it gets a writable copy with its own
    // terminating null.
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(hostPath.c_str(), cmdBuf.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
        error_ = "cannot start " + ToUtf8(hostPath) + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Set before the host is known to be ready, so that Stop also ends a host that never gets
    // there.
    fLaunched_ = true;
    return true;
}

bool SimSession::WaitUntilReady(DWORD dwTimeoutMs)
{
    // The log is read before the time is checked, so even a timeout of 0 looks once.
    for (DWORD dwWaitedMs = 0;; dwWaitedMs += kPollMs) {
        std::string errors;
        for (const SimLogEntry& entry : Entries()) {
            if (entry.kind == "ready") return true;
            // An error line alone does not end the wait; the texts are collected and reported if
            // an "end" line follows.
            if (entry.kind == "error") errors += (errors.empty() ? "" : "; ") + entry.text;
            if (entry.kind == "end") {
                error_ = "the simulator host ended (" + entry.text + ")" + (errors.empty() ? "" : ": " + errors);
                return false;
            }
        }
        if (dwWaitedMs >= dwTimeoutMs) break;
        Sleep(kPollMs);
    }
    error_ = "the simulator host was not ready within " + std::to_string(dwTimeoutMs) + " ms; log:\n" + LogText();
    return false;
}

bool SimSession::HostEnded() const
{
    // Known from the log alone: a host that dies without writing its "end" line does not count as
    // ended.
    for (const SimLogEntry& entry : Entries())
        if (entry.kind == "end") return true;
    return false;
}

bool SimSession::WaitForLog(const std::string& kind, const std::string& text, DWORD dwTimeoutMs)
{
    for (DWORD dwWaitedMs = 0;; dwWaitedMs += kPollMs) {
        bool fEnded = false;
        for (const SimLogEntry& entry : Entries()) {
            if (entry.kind == kind && entry.text.compare(0, text.size(), text) == 0) return true;
            fEnded = fEnded || entry.kind == "end";
        }
        // Checked after the full pass, so a match still counts when the host has already ended.
        if (fEnded || dwWaitedMs >= dwTimeoutMs) return false;
        Sleep(kPollMs);
    }
}

bool SimSession::WaitForDone(DWORD dwTimeoutMs) { return WaitForLog("note", "done", dwTimeoutMs); }

bool SimSession::Stop()
{
    if (!fLaunched_) return false;
    // Only the first call writes the stop file and waits.
    if (!fStopped_) {
        fStopped_ = true;
        fReady_ = false;
        WriteWholeFile(folderDos_ + L"\\" + kStopFile, std::string());
        for (DWORD dwWaitedMs = 0; dwWaitedMs < kStopTimeoutMs && !HostEnded(); dwWaitedMs += kPollMs)
            Sleep(kPollMs);
        // Ended only after the wait, so the lifeline stays fresh while the host finishes its log.
        EndLifeline();
    }
    // Read anew on each call: false after the 10 s bound can become true later if the "end" line
    // still arrives.
    return HostEnded();
}

std::string SimSession::LogText() const
{
    std::string text;
    // No folder yet or no log yet both read as an empty log, so the waits simply keep polling
    // until the host has written something.
    if (folderDos_.empty() || !ReadWholeFile(folderDos_ + L"\\" + kLogFile, text)) return std::string();
    return CompleteLines(text);
}

std::vector<SimLogEntry> SimSession::Entries() const { return ParseLog(LogText()); }

std::vector<uint8_t> SimSession::Bytes(const std::string& kind) const
{
    std::vector<uint8_t> bytes;
    // Joins the lines without marking where one ended: "83 F1" and then "10" give three bytes. A
    // kind that carries no bytes gives an empty result.
    for (const SimLogEntry& entry : Entries())
        if (entry.kind == kind) bytes.insert(bytes.end(), entry.bytes.begin(), entry.bytes.end());
    return bytes;
}

std::vector<std::string> SimSession::Notes() const
{
    std::vector<std::string> notes;
    for (const SimLogEntry& entry : Entries())
        if (entry.kind == "note") notes.push_back(entry.text);
    return notes;
}
