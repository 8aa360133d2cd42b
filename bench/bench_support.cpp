// What the line benchmarks share; see bench_support.h.
#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/timing.h"
#include "core/trace.h"

namespace bench {

namespace {

// A FILETIME counts in steps of 100 ns, so 10000 of them make a millisecond.
const double k100nsPerMs = 10000.0;
const double kNsPerMs = 1000000.0;
// The wineserver is a Linux process: its processor time is read from
// /proc/<id> through Wine's Z: drive (LinuxTasksCpuMs; its stat, in clock
// ticks of USER_HZ, where that fails).
const char kServerPidVariable[] = "KDS_BENCH_SERVER_PID";
const double kLinuxTicksPerSecond = 100.0;
// The size of one read, not a limit on the file: ReadSmallFile goes on until the end.
const size_t kProcStatBytes = 1024;

// Counted by BenchFrameProc and not set back to 0, so after one stop request WaitForInit gives up
// while the module is not ready and MeasureWindow returns false, for the rest of the process.
int g_cStopRequests = 0;
FILE* g_pTrace = nullptr;   // BenchProgram's trace file
const char kSyscrField[] = "syscr:";
const wchar_t kWindowStartMark[] = L"kds-bench-window-start";
const wchar_t kWindowEndMark[] = L"kds-bench-window-end";
// Has to spell the same text as kSpinArgument: the copies are started with this one, while
// SpinIfAsked and ProcessCpuMs compare with the other.
const wchar_t kSpinArgumentW[] = L"--spin";
const DWORD kSpinnerEndBoundMs = 5000;

// Stands in for the program's frame window. It notes a request to stop the diagnosis, which the
// waiting loops look at, and leaves the rest to the default handling.
LRESULT CALLBACK BenchFrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_STOP_DIAGNOSIS) g_cStopRequests++;
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// Joins the two 32-bit halves of each time before adding, since the low half alone wraps after
// about 429 s. Kernel and user time of 10000000 and 5000000 steps give 1500 ms.
double FileTimesMs(const FILETIME& ftKernel, const FILETIME& ftUser)
{
    const ULONGLONG ullKernel = (static_cast<ULONGLONG>(ftKernel.dwHighDateTime) << 32) | ftKernel.dwLowDateTime;
    const ULONGLONG ullUser = (static_cast<ULONGLONG>(ftUser.dwHighDateTime) << 32) | ftUser.dwLowDateTime;
    return static_cast<double>(ullKernel + ullUser) / k100nsPerMs;
}

// Assembles one stream's telegrams of a shape.
struct TelegramAssembler {
    // Keeps the pointer, so the shape has to outlive the assembler.
    explicit TelegramAssembler(const TelegramShape* pShapeOf) : pShape(pShapeOf) {}
    const TelegramShape* pShape;
    std::vector<uint8_t> bytes;
    // Entry and time of the telegram's first byte, set by Add when bytes is empty; they hold until
    // the next telegram begins.
    size_t iFirstEntry = 0;
    double dFirstMs = 0;

    // True when b completes a telegram; the caller takes it and calls Clear.
    bool Add(uint8_t b, size_t iEntry, double dTimeMs)
    {
        // Between telegrams, bytes that cannot begin one are dropped, which is how the assembler
        // finds its place again after noise or a purge.
        if (bytes.empty()) {
            if (!pShape->pfnMayBegin(b)) return false;
            iFirstEntry = iEntry;
            dFirstMs = dTimeMs;
        }
        bytes.push_back(b);
        // Asked again after each byte, because the length may depend on bytes that have just come
        // in; 0 means it is not known yet.
        const size_t cbWhole = pShape->pfnWholeBytes(bytes);
        return cbWhole != 0 && bytes.size() == cbWhole;
    }
    void Clear() { bytes.clear(); }
};

// The simulator's raw block mode: from its entry on, the tester's bytes are
// raw telegrams of three (03 aa 00, 13 00 aa, ...), whose cell bytes of 0x80
// and more would begin a telegram of the family's shape that swallows the
// requests after the exit, and the unit's one-byte answers would do the
// same to its answers. The unit's answer to the request that entered block
// mode is still a telegram, logged after the entry; a wake-up or the exit
// telegram 09 09 09 ends the mode.
const char kRawBlockEnterNote[] = "block enter";
const char kRawBlockExitNote[] = "block exit";
const char kRawBlockDroppedNote[] = "block mode left by a wakeup";

// The texts are compared whole, so other notes of the simulator pass without touching the
// assemblers or the block mode.
bool IsRawBlockEdge(const SimLogEntry& e)
{
    return e.kind == "note" &&
           (e.text == kRawBlockEnterNote || e.text == kRawBlockExitNote || e.text == kRawBlockDroppedNote);
}

// The time an exchange takes on the line alone: bytes, gaps between request bytes, the unit's
// reply delay and the acknowledgements. The last byte of a telegram is not acknowledged. A request
// of 5 bytes and an answer of 8 have 4 + 7 = 11 acknowledged bytes; with 1 ms per byte, no gaps, a
// delay of 10 ms and 1 ms per acknowledgement that is 13 + 10 + 11 = 34 ms.
double IdealExchangeMs(const Exchange& x, double dReplyDelayMs, const LineRule& rule)
{
    const double dAckedBytes = (x.cbRequest ? x.cbRequest - 1.0 : 0) + (x.cbAnswer ? x.cbAnswer - 1.0 : 0);
    return (x.cbRequest + x.cbAnswer) * rule.dByteMs + x.cbRequest * rule.dRequestByteGapMs + dReplyDelayMs +
           dAckedBytes * rule.dAckedByteMs;
}

}  // namespace

// Accepts a decimal number from 1 to dwMax and nothing after it: "0", "" and "12x" are refused.
// *pdwValue is written on success only, so a default in it survives a refusal.
bool ParseCount(const char* psz, DWORD dwMax, DWORD* pdwValue)
{
    char* pEnd = nullptr;
    const unsigned long ul = strtoul(psz, &pEnd, 10);
    if (!*psz || *pEnd || ul == 0 || ul > dwMax) return false;
    *pdwValue = static_cast<DWORD>(ul);
    return true;
}

// Takes the argument at *pi and, where the option has one, its value; on success *pi stands on the
// last argument taken. An option whose value is missing falls through to the last line, where it
// is refused because it is no number of seconds.
bool ParseCommonOption(int argc, char** argv, int* pi, CommonOptions* pOptions)
{
    const std::string arg = argv[*pi];
    if (arg == "--reply-delay-ms" && *pi + 1 < argc)
        return ParseCount(argv[++*pi], kLineBenchMaxReplyDelayMs, &pOptions->dwReplyDelayMs);
    if (arg == "--trace" && *pi + 1 < argc) {
        pOptions->traceFile = argv[++*pi];
        return true;
    }
    if (ParseLoadOption(argc, argv, pi, &pOptions->dwLoad)) return true;
    if (arg == "--module-only") {
        pOptions->fModuleOnly = true;
        return true;
    }
    return ParseCount(argv[*pi], kLineBenchMaxSeconds, &pOptions->dwDurationS);
}

void PrintLineBenchUsage(const char* pszProgram, const char* pszOwnOptions)
{
    fprintf(stderr, "usage: %s [SECONDS (1..%lu, default %lu)] %s [--reply-delay-ms N] [--trace FILE] [--module-only] [--load N]\n",
            pszProgram, static_cast<unsigned long>(kLineBenchMaxSeconds),
            static_cast<unsigned long>(kLineBenchDefaultSeconds), pszOwnOptions);
}

// Waits until a message arrives or dwMs is over, then dispatches what is queued. It may return
// well before dwMs, so a caller that needs a full period has to loop on the clock.
void PumpFor(DWORD dwMs)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, dwMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Looks through the process folders of Linux for a command line that holds pszName, and not pszNot
// when given, and that runs in the benchmark's own Wine prefix. Returns 0 when there is none or
// WINEPREFIX is not set; of several matches the last one listed wins.
unsigned long FindLinuxPid(const char* pszName, const char* pszNot)
{
    const char* pszPrefix = getenv("WINEPREFIX");
    if (!pszPrefix) return 0;
    // Entries in environ end with a null byte. With it in the search text, the prefix /home/a/w
    // does not match a process that runs in /home/a/w2.
    const std::string prefixEntry = std::string("WINEPREFIX=") + pszPrefix + '\0';
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA("Z:\\proc\\*", &fd);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    unsigned long ulFound = 0;
    do {
        char* pEnd = nullptr;
        const unsigned long ulPid = strtoul(fd.cFileName, &pEnd, 10);
        // Leaves out names that are not plain numbers, such as "self". In this loop continue goes
        // to the FindNextFileA condition, so it moves on to the next name.
        if (!ulPid || *pEnd) continue;
        const std::string dir = std::string("Z:\\proc\\") + fd.cFileName + "\\";
        const std::string cmdline = ReadSmallFile(dir + "cmdline");
        if (cmdline.find(pszName) == std::string::npos) continue;
        if (pszNot && cmdline.find(pszNot) != std::string::npos) continue;
        if (ReadSmallFile(dir + "environ").find(prefixEntry) != std::string::npos) ulFound = ulPid;
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    return ulFound;
}

// The current process is recognised by its pseudo handle; a real handle to it takes the
// GetProcessTimes path, as other processes do. That path is also the fallback when Linux gives no
// figure. Returns 0 on failure, not -1.
double ProcessCpuMs(HANDLE hProcess)
{
    if (hProcess == GetCurrentProcess()) {
        // Wine opens files in the wineserver, so /proc/self would be its: the
        // benchmark's own process is found by its name, not a busy copy.
        static const unsigned long ulOwnPid = [] {
            char szExe[MAX_PATH] = {};
            const DWORD cch = GetModuleFileNameA(nullptr, szExe, MAX_PATH);
            const std::string exe(szExe, cch);
            // The busy copies run the same program file, so the name alone would match them too;
            // their --spin argument tells them apart. The result is kept for the life of the
            // process, even when it is 0.
            return FindLinuxPid(exe.substr(exe.find_last_of("\\/") + 1).c_str(), kSpinArgument);
        }();
        const double dMs = ulOwnPid ? LinuxProcessCpuMs(ulOwnPid) : -1;
        if (dMs >= 0) return dMs;
    }
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetProcessTimes(hProcess, &ftCreate, &ftExit, &ftKernel, &ftUser)) return 0;
    return FileTimesMs(ftKernel, ftUser);
}

double ThreadCpuMs(HANDLE hThread)
{
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetThreadTimes(hThread, &ftCreate, &ftExit, &ftKernel, &ftUser)) return 0;
    return FileTimesMs(ftKernel, ftUser);
}

// Reads in pieces until nothing more comes, because files under /proc do not tell their size
// beforehand. An unreadable file gives an empty string, which the callers treat as no match or no
// figure.
std::string ReadSmallFile(const std::string& path)
{
    FILE* pFile = fopen(path.c_str(), "rb");
    if (!pFile) return std::string();
    std::string text;
    char buf[kProcStatBytes];
    size_t cb;
    while ((cb = fread(buf, 1, sizeof(buf), pFile)) > 0) text.append(buf, cb);
    fclose(pFile);
    return text;
}

// Processor time from a stat file, or -1 when it cannot be read. The last closing parenthesis is
// searched because the name may hold one itself. 150 user and 50 system ticks at 100 per second
// give 2000 ms.
double LinuxCpuMs(const std::string& statPath)
{
    const std::string stat = ReadSmallFile(statPath);
    // The name in parentheses may hold spaces; the fields after it are
    // state, then ten numbers, then utime and stime.
    const size_t iAfterName = stat.rfind(')');
    unsigned long long ullUser = 0, ullSystem = 0;
    if (iAfterName == std::string::npos ||
        sscanf(stat.c_str() + iAfterName + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ullUser,
               &ullSystem) != 2)
        return -1;
    return static_cast<double>(ullUser + ullSystem) * kMsPerSecond / kLinuxTicksPerSecond;
}

// Sums the first number of schedstat, the nanoseconds spent on a processor, over the threads
// present at the moment of the read. This is far finer than the 10 ms ticks of stat. Returns -1
// when no thread gave a number, so that the caller can fall back.
double LinuxTasksCpuMs(const std::string& procDir)
{
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((procDir + "task\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE) return -1;
    unsigned long long ullNs = 0;
    bool fAny = false;
    do {
        // Skips "." and ".."; the folders of threads have numbers as names.
        if (fd.cFileName[0] < '0' || fd.cFileName[0] > '9') continue;
        const std::string stat = ReadSmallFile(procDir + "task\\" + fd.cFileName + "\\schedstat");
        unsigned long long ullTaskNs = 0;
        if (sscanf(stat.c_str(), "%llu", &ullTaskNs) != 1) continue;
        ullNs += ullTaskNs;
        fAny = true;
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    return fAny ? static_cast<double>(ullNs) / kNsPerMs : -1;
}

double LinuxProcessCpuMs(unsigned long ulPid)
{
    const std::string dir = "Z:\\proc\\" + std::to_string(ulPid) + "\\";
    const double dMs = LinuxTasksCpuMs(dir);
    return dMs >= 0 ? dMs : LinuxCpuMs(dir + "stat");
}

// The total since the wineserver started, so only the difference of two readings means something.
// -1 stands for no figure; callers check both readings before they subtract.
double ServerCpuMs()
{
    const char* pszPid = getenv(kServerPidVariable);
    if (!pszPid || !*pszPid) return -1;
    return LinuxProcessCpuMs(strtoul(pszPid, nullptr, 10));
}

// The count of read system calls that Linux keeps for the wineserver, taken from the "syscr:" line
// of its io file. It is a running total like ServerCpuMs, with the same -1 when there is no
// figure.
double ServerRequests()
{
    const char* pszPid = getenv(kServerPidVariable);
    if (!pszPid || !*pszPid) return -1;
    const std::string io = ReadSmallFile(std::string("Z:\\proc\\") + pszPid + "\\io");
    const size_t iField = io.find(kSyscrField);
    unsigned long long ullReads = 0;
    if (iField == std::string::npos || sscanf(io.c_str() + iField + strlen(kSyscrField), "%llu", &ullReads) != 1)
        return -1;
    return static_cast<double>(ullReads);
}

// Nothing waits for the event: creating an object with this name is the whole mark. It is closed
// at once, so the name is free again for the next window.
void MarkWindow(bool fStart)
{
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, fStart ? kWindowStartMark : kWindowEndMark);
    if (h) CloseHandle(h);
}

// Flushes first, so that the bytes still in the stream's buffer are in the file too and belong to
// the side of the window in which they were written.
double TraceBytes()
{
    if (!g_pTrace) return -1;
    fflush(g_pTrace);
    return static_cast<double>(ftell(g_pTrace));
}

// Asks for the attributes and does not open the file for reading, since KDS.exe is writing it at
// that time. -1 when the file is not there.
double FileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<double>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// Belongs at the start of main, before other arguments are read: RunQuietThenLoaded starts this
// same program with --spin as its only argument. It then does not return, and the parent ends it
// with TerminateProcess. The volatile counter keeps the compiler from dropping the loop.
void SpinIfAsked(int argc, char** argv)
{
    if (argc != 2 || strcmp(argv[1], kSpinArgument) != 0) return;
    volatile unsigned long ulSpins = 0;
    for (;;) ulSpins = ulSpins + 1;
}

// Moves *pi only when the count is good, so after false the caller still sees the argument it
// passed in.
bool ParseLoadOption(int argc, char** argv, int* pi, DWORD* pdwLoad)
{
    if (strcmp(argv[*pi], "--load") != 0 || *pi + 1 >= argc) return false;
    if (!ParseCount(argv[*pi + 1], kMaxLoad, pdwLoad)) return false;
    *pi += 1;
    return true;
}

namespace {
const double kQuietTargetRatio = 0.97;
const double kLoadedTargetRatio = 0.95;
bool fLoadedRun = false;  // RunQuietThenLoaded, around its loaded run
}  // namespace

// The lower target holds just while RunQuietThenLoaded is inside its second call of pfnRun, so a
// run has to ask for it there and not keep it from before.
double TargetRatio() { return fLoadedRun ? kLoadedTargetRatio : kQuietTargetRatio; }

// Runs pfnRun once, and with a load a second time beside that many busy copies of this program.
// The result is the first one that is not 0: quiet 0 and loaded 2 give 2, quiet 1 and loaded 2
// give 1.
int RunQuietThenLoaded(DWORD dwLoad, int (*pfnRun)(const void* pvContext), const void* pvContext)
{
    if (dwLoad) printf("==== quiet: no load of the bench's own ====\n\n");
    int iResult = pfnRun(pvContext);
    if (!dwLoad) return iResult;
    wchar_t szExe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring cmd = std::wstring(L"\"") + szExe + L"\" " + kSpinArgumentW;
    std::vector<HANDLE> spinners;
    for (DWORD i = 0; i < dwLoad; i++) {
        std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
        cmdBuf.push_back(0);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, cmdBuf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &si, &pi))
            continue;
        CloseHandle(pi.hThread);
        // The process handle is kept because the copies do not end by themselves. One that did not
        // start is left out, and the heading below prints the number that did.
        spinners.push_back(pi.hProcess);
    }
    printf("\n==== with --load %lu: %zu busy processes beside the run ====\n\n", static_cast<unsigned long>(dwLoad),
           spinners.size());
    fflush(stdout);
    fLoadedRun = true;
    const int iLoaded = pfnRun(pvContext);
    fLoadedRun = false;
    for (HANDLE h : spinners) {
        TerminateProcess(h, 0);
        WaitForSingleObject(h, kSpinnerEndBoundMs);
        CloseHandle(h);
    }
    return iResult ? iResult : iLoaded;
}

// Sets up what a module needs of the program without its user interface. The order matters: the
// trace stream comes first, to catch what the later steps log, and the two resets come before the
// values set here, so that they cannot undo them. The frame belongs to the constructing thread, so
// PumpFor has to run on that thread.
BenchProgram::BenchProgram(const std::string& traceFile, const wchar_t* pszFrameClass, int iComPort)
{
    pTrace_ = fopen(traceFile.c_str(), "wb");
    g_pTrace = pTrace_;
    TraceSetStream(pTrace_ ? pTrace_ : stderr);
    MsgBoxScriptInstall();
    ResetProgramState();
    Program.hResInstance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = BenchFrameProc;
    wc.hInstance = Program.hResInstance;
    wc.lpszClassName = pszFrameClass;
    RegisterClassW(&wc);
    // A message-only window: it is not shown, yet posted messages reach BenchFrameProc through
    // PumpFor.
    Program.hwndFrame = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      Program.hResInstance, nullptr);
    // The program's defaults, so that the module logs its telegrams as it does out of the box.
    ResetSettings();
    Settings.Setting.iComPort = iComPort;
}

BenchProgram::~BenchProgram()
{
    // The log of message boxes is printed before the script is removed, and the trace stream is
    // detached before the file is closed, so that a late trace line cannot go to a closed file.
    DestroyWindow(Program.hwndFrame);
    for (const MsgBoxLogEntry& e : MsgBoxScriptLog())
        fprintf(stderr, "message box %u: %ls\n", e.idText, e.text.c_str());
    MsgBoxScriptRemove();
    TraceSetStream(nullptr);
    g_pTrace = nullptr;
    if (pTrace_) fclose(pTrace_);
}

int StopRequests()
{
    return g_cStopRequests;
}

// Pumps while it waits, because the stop request arrives as a window message. False after a stop
// request or after kInitBoundMs; *pdwInitMs is then left as it was.
bool WaitForInit(DWORD* pdwInitMs)
{
    const DWORD dwStart = GetMsClock();
    while (!fParBaseReady()) {
        if (g_cStopRequests || GetMsClock() - dwStart > kInitBoundMs) return false;
        PumpFor(kPumpStepMs);
    }
    *pdwInitMs = GetMsClock() - dwStart;
    return true;
}

// A complete tester telegram opens an exchange, and the next answer of the unit closes the latest
// one. With request A, request B, answer, A stays unanswered and B gets the answer. Requests are
// dated by their first byte and answers by their last. The two sides have an assembler each, since
// a telegram may be spread over several entries.
std::vector<Exchange> ParseExchanges(const std::vector<SimLogEntry>& entries, const TelegramShape& shape)
{
    std::vector<Exchange> exchanges;
    TelegramAssembler tester(&shape), device(&shape);
    bool fRawBlock = false;
    for (size_t i = 0; i < entries.size(); i++) {
        const SimLogEntry& e = entries[i];
        // Half a telegram from before a purge or a mode change would swallow the bytes that
        // follow, so both sides start afresh. A purge leaves fRawBlock alone; only the notes
        // change it.
        if (e.kind == "purge-rx" || IsRawBlockEdge(e)) {
            tester.Clear();
            device.Clear();
            if (e.kind == "note") fRawBlock = e.text == kRawBlockEnterNote;
        } else if (e.kind == "tester" && fRawBlock) {
            continue;
        } else if (e.kind == "tester") {
            for (uint8_t b : e.bytes) {
                if (!tester.Add(b, i, e.dTimeMs)) continue;
                exchanges.push_back(Exchange{tester.iFirstEntry, tester.dFirstMs, tester.bytes.size(), false, 0, 0, 0});
                tester.Clear();
            }
        } else if (e.kind == "device") {
            for (uint8_t b : e.bytes) {
                if (!device.Add(b, i, e.dTimeMs)) continue;
                // A telegram nobody asked for is not an exchange.
                if (shape.pfnIsAnswer(device.bytes) && !exchanges.empty() && !exchanges.back().fAnswered) {
                    Exchange& x = exchanges.back();
                    x.fAnswered = true;
                    x.iAnswerEntry = i;
                    x.dAnswerEndMs = e.dTimeMs;
                    x.cbAnswer = device.bytes.size();
                }
                device.Clear();
            }
        }
    }
    return exchanges;
}

// The telegrams of one side, without pairing them to exchanges. Unlike the request of an exchange,
// a telegram here carries the entry and time of its last byte.
std::vector<Telegram> ParseTelegrams(const std::vector<SimLogEntry>& entries, const char* pszKind,
                                     const TelegramShape& shape)
{
    std::vector<Telegram> telegrams;
    TelegramAssembler assembler(&shape);
    for (size_t i = 0; i < entries.size(); i++) {
        const SimLogEntry& e = entries[i];
        if (e.kind == "purge-rx") assembler.Clear();
        if (e.kind != pszKind) continue;
        for (uint8_t b : e.bytes) {
            if (!assembler.Add(b, i, e.dTimeMs)) continue;
            telegrams.push_back(Telegram{i, e.dTimeMs, assembler.bytes.size()});
            assembler.Clear();
        }
    }
    return telegrams;
}

// Takes a copy because it sorts. With an even count the median is the upper of the two middle
// values: 1, 2, 3, 10 give 3, and a mean of 4. Without values the Spread keeps its initial state.
Spread SpreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    double dSum = 0;
    for (double d : values) dSum += d;
    s.dMean = dSum / values.size();
    s.dMin = values.front();
    s.dMedian = values[values.size() / 2];
    s.dMax = values.back();
    return s;
}

// Counts the exchanges whose request lies in the window and adds them to *pFig, which has to be
// fresh. With requests at entries 10, 20, 30, 40, 50 and a window from 15 to 45, those at 20, 30
// and 40 count and the span runs from the request at 20 to the one at 50. False when no answered
// exchange or no time is left.
bool ComputeFigures(const std::vector<Exchange>& all, const RunRecord& run, double dReplyDelayMs,
                    const LineRule& rule, Figures* pFig)
{
    size_t iFirst = all.size(), iEnd = all.size();
    for (size_t i = 0; i < all.size(); i++) {
        if (iFirst == all.size() && all[i].iRequestEntry >= run.iWindowFirstEntry) iFirst = i;
        if (all[i].iRequestEntry >= run.iWindowEndEntry) {
            iEnd = i;
            break;
        }
    }
    // The span ends at the request that follows the last counted exchange,
    // so that one must be in the log, and an exchange still in flight when
    // the window closed is left out together with its time.
    if (iEnd == all.size() && iEnd > 0) iEnd--;
    while (iEnd > iFirst && all[iEnd - 1].fAnswered && all[iEnd - 1].iAnswerEntry >= run.iWindowEndEntry) iEnd--;
    if (iFirst >= iEnd) return false;
    std::vector<double> gaps, lateness;
    for (size_t i = iFirst; i < iEnd; i++) {
        const Exchange& x = all[i];
        // Its time stays in the span: a try that got no answer is time lost.
        if (!x.fAnswered) {
            pFig->cUnanswered++;
            continue;
        }
        pFig->cExchanges++;
        pFig->dLineMs += rule.dIdleMs + IdealExchangeMs(x, dReplyDelayMs, rule);
        pFig->dRequestBytes += x.cbRequest;
        pFig->dAnswerBytes += x.cbAnswer;
        // The index i + 1 exists because iEnd was kept below the size of the list above.
        gaps.push_back(all[i + 1].dRequestMs - x.dAnswerEndMs);
        // How much longer the exchange took than the line needs. The idle time is left out here,
        // as it lies between exchanges: 41 ms against an ideal of 34 ms gives 7 ms.
        lateness.push_back(x.dAnswerEndMs - x.dRequestMs - IdealExchangeMs(x, dReplyDelayMs, rule));
    }
    pFig->dSpanMs = all[iEnd].dRequestMs - all[iFirst].dRequestMs;
    pFig->gapAfterAnswer = SpreadOf(gaps);
    pFig->simLateness = SpreadOf(lateness);
    return pFig->cExchanges > 0 && pFig->dSpanMs > 0;
}

// Takes its readings right before and after the window and stores the differences; the window's
// edges are kept as sizes of the simulator's log. pfnCount is a counter of the caller's own and
// may be null. A stop request ends the window early and makes the result false, with the fields
// filled in all the same.
bool MeasureWindow(DWORD dwDurationS, const SimSession& sim, RunRecord* pRun, double (*pfnCount)())
{
    pRun->iWindowFirstEntry = sim.Entries().size();
    const double dCountStart = pfnCount ? pfnCount() : 0;
    pRun->dOwnCountStart = dCountStart;
    const DWORD dwStart = GetMsClock();
    const double dCpuStart = ProcessCpuMs();
    const double dServerStart = ServerCpuMs();
    const double dRequestsStart = ServerRequests();
    const double dTraceStart = TraceBytes();
    MarkWindow(true);
    // The pump wakes for the module's messages and otherwise once a second:
    // its own wake-ups every 100 ms cost some 0.1 ms of an N-Bus exchange's
    // processor time, which counted as the module's.
    const DWORD dwWindowMs = static_cast<DWORD>(dwDurationS * kMsPerSecond);
    // Loops on the clock because PumpFor returns at the first message; the last wait is cut to the
    // time that is left, so the window does not run over by a whole step.
    for (DWORD dwSince; (dwSince = GetMsClock() - dwStart) < dwWindowMs && !g_cStopRequests;)
        PumpFor(dwWindowMs - dwSince < kWindowPumpStepMs ? dwWindowMs - dwSince : kWindowPumpStepMs);
    MarkWindow(false);
    pRun->dCpuMs = ProcessCpuMs() - dCpuStart;
    const double dServerEnd = ServerCpuMs();
    const double dRequestsEnd = ServerRequests();
    const double dTraceEnd = TraceBytes();
    if (dServerStart >= 0 && dServerEnd >= 0) pRun->dServerCpuMs = dServerEnd - dServerStart;
    if (dRequestsStart >= 0 && dRequestsEnd >= 0) pRun->dServerRequests = dRequestsEnd - dRequestsStart;
    if (dTraceStart >= 0 && dTraceEnd >= 0) pRun->dTraceBytes = dTraceEnd - dTraceStart;
    pRun->dWallMs = GetMsClock() - dwStart;
    pRun->iWindowEndEntry = sim.Entries().size();
    if (pfnCount) pRun->dOwnCount = pfnCount() - dCountStart;
    // Goes on pumping after the readings, so that the module can send the request that ends the
    // span in ComputeFigures; its cost is no longer counted.
    for (DWORD dwTail = 0; dwTail < kTailMs; dwTail += kPumpStepMs) PumpFor(kPumpStepMs);
    return g_cStopRequests == 0;
}

// pszFormat has to take exactly one double. pszUnit is an empty string for a plain number, not
// null.
void PrintRow(const char* pszName, const char* pszFormat, double dValue, const char* pszUnit)
{
    char szValue[64];
    snprintf(szValue, sizeof(szValue), pszFormat, dValue);
    printf("  %-34s %12s%s%s\n", pszName, szValue, *pszUnit ? " " : "", pszUnit);
}

void PrintSpread(const char* pszName, const Spread& s)
{
    printf("  %-34s mean %6.1f  min %6.1f  median %6.1f  max %6.1f ms\n", pszName, s.dMean, s.dMin, s.dMedian,
           s.dMax);
}

void PrintCounts(const RunRecord& run, double dExchanges)
{
    if (run.dServerRequests >= 0)
        PrintRow("wineserver read calls per exchange", "%.1f", run.dServerRequests / dExchanges, "");
    else
        printf("  %-34s %12s\n", "wineserver read calls per exchange", "not counted");
    if (run.dTraceBytes >= 0)
        PrintRow("trace bytes per exchange", "%.0f", run.dTraceBytes / dExchanges, "");
    else
        printf("  %-34s %12s\n", "trace bytes per exchange", "not counted");
}

// Needs figures for which ComputeFigures returned true, since it divides by the count and both
// times. 100 exchanges with a span of 5000 ms and a line time of 4800 ms print 20.00/s achieved,
// 20.83/s as the limit, a ratio of 0.960 and 2.0 ms of overhead.
void PrintLineFigures(const RunRecord& run, const Figures& fig, const LineRule& rule)
{
    const double n = static_cast<double>(fig.cExchanges);
    const double dAchieved = n * kMsPerSecond / fig.dSpanMs;
    const double dLimit = n * kMsPerSecond / fig.dLineMs;
    PrintRow("exchanges counted", "%.0f", n, "");
    PrintRow("requests without answer", "%.0f", static_cast<double>(fig.cUnanswered), "");
    PrintRow("bytes per exchange (req + answer)", "%.1f", (fig.dRequestBytes + fig.dAnswerBytes) / n, "");
    PrintRow("exchanges per second, achieved", "%.2f", dAchieved, "/s");
    PrintRow("exchanges per second, line limit", "%.2f", dLimit, "/s");
    PrintRow("ratio achieved / limit", "%.3f", dAchieved / dLimit, "");
    PrintRow("time per exchange, measured", "%.1f", fig.dSpanMs / n, "ms");
    PrintRow("time per exchange, line", "%.1f", fig.dLineMs / n, "ms");
    PrintRow("overhead per exchange", "%.1f", (fig.dSpanMs - fig.dLineMs) / n, "ms");
    PrintRow("CPU per exchange (user + kernel)", "%.2f", run.dCpuMs / n, "ms");
    PrintRow("CPU load of the process", "%.1f", run.dCpuMs * kPercent / run.dWallMs, "%");
    if (run.dServerCpuMs >= 0) {
        PrintRow("wineserver CPU per exchange", "%.2f", run.dServerCpuMs / n, "ms");
        PrintRow("CPU per exchange, both", "%.2f", (run.dCpuMs + run.dServerCpuMs) / n, "ms");
    } else {
        printf("  %-34s %12s\n", "wineserver CPU per exchange", "not read (KDS_BENCH_SERVER_PID unset)");
    }
    PrintCounts(run, n);
    printf("\nWhere the overhead lies (simulator clock):\n");
    char szGap[64];
    // The idle time the rule grants goes into the label, so that the measured gaps can be compared
    // with it in the same row.
    snprintf(szGap, sizeof(szGap), "answer end -> next request (%.0f)", rule.dIdleMs);
    PrintSpread(szGap, fig.gapAfterAnswer);
    PrintSpread("simulator answer behind ideal", fig.simLateness);
}

}  // namespace bench
