// What the line benchmarks share (kds_nbus_bench, kds_kline_bench,
// kds_pulse_bench): the program's frame stand-in and trace around a run,
// the measured window of a module polling a simulator, the exchanges read
// from the simulator's log and the figures made of them, and the processor
// time of this process, of another Wine process and of the prefix's
// wineserver. Nothing here asserts speed; it measures and prints.
//
// Everything runs on the bench's main thread (the frame's thread) unless
// said otherwise.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/sim_session.h"

namespace bench {

const double kMsPerSecond = 1000.0;
const double kPercent = 100.0;
// Step of every wait that serves the frame's messages meanwhile.
const DWORD kPumpStepMs = 100;
const DWORD kWindowPumpStepMs = 1000;   // the measured window's pump, between messages
// Bounds against a hung run, not timing figures.
const DWORD kInitBoundMs = 60000;
const DWORD kSimLifetimeMarginS = 300;
// After the window the module keeps polling this long, so that the request
// following the last counted exchange is in the log and closes the span.
const DWORD kTailMs = 1000;

// A decimal count 1..dwMax; false for anything else.
bool ParseCount(const char* psz, DWORD dwMax, DWORD* pdwValue);

// A line bench runs on its own, so it may take the first port.
const int kLineBenchPort = 1;
const DWORD kLineBenchDefaultSeconds = 20;
const DWORD kLineBenchMaxSeconds = 3600;
const DWORD kLineBenchMaxReplyDelayMs = 1000;
const int kLineBenchUsageExit = 2;

// The options every line bench takes besides its own: [SECONDS]
// [--reply-delay-ms N] [--trace FILE] [--load N]. The bench sets its trace
// file and reply delay before parsing.
struct CommonOptions {
    DWORD dwDurationS = kLineBenchDefaultSeconds;
    DWORD dwReplyDelayMs = 0;
    std::string traceFile;
    DWORD dwLoad = 0;        // --load: busy processes beside a second run
    bool fModuleOnly = false;  // --module-only: no run of KDS.exe after the module's
};
// Takes argv[*pi] (with its value) when it is one of the common options:
// true with *pi on its last word. False for anything else or a bad value.
bool ParseCommonOption(int argc, char** argv, int* pi, CommonOptions* pOptions);
// The usage line on stderr: the program, the common options and its own.
void PrintLineBenchUsage(const char* pszProgram, const char* pszOwnOptions);

// Handles the frame's messages for up to dwMs without spinning.
void PumpFor(DWORD dwMs);

// ---- processor time ------------------------------------------------------------

// User + kernel time of a process (this one by default), of a thread; 0
// when it cannot be read. This process's own comes from its Linux threads'
// schedstat (LinuxTasksCpuMs), to the ns: GetProcessTimes counts clock ticks
// of 10 ms, about 0.09 ms of an N-Bus exchange in a 15 s window.
double ProcessCpuMs(HANDLE hProcess = GetCurrentProcess());
double ThreadCpuMs(HANDLE hThread);
// A whole small file (the /proc files report no size); empty when unreadable.
std::string ReadSmallFile(const std::string& path);
// User + system time from a Linux /proc stat file, read through Wine's Z:
// drive; -1 when it cannot be read.
double LinuxCpuMs(const std::string& statPath);
// The time on the processor of every thread of a Linux process, from
// procDir (e.g. "Z:\\proc\\1234\\") task\\<id>\\schedstat, in ns; -1 when it
// cannot be read. A thread that ended takes its time with it.
double LinuxTasksCpuMs(const std::string& procDir);
// LinuxTasksCpuMs of the Linux process ulPid, its stat (clock ticks) where
// that fails; -1 when neither can be read.
double LinuxProcessCpuMs(unsigned long ulPid);
// The Linux process of this Wine prefix whose command line holds pszName
// and not pszNot (may be null); 0 when none is found.
unsigned long FindLinuxPid(const char* pszName, const char* pszNot);
// The Linux process whose id KDS_BENCH_SERVER_PID holds (the run scripts
// set it to the prefix's wineserver); -1 without one.
double ServerCpuMs();
// The wineserver's read calls so far (/proc/<id>/io, syscr): one or more
// per request of a client (those with data take two), a count that does
// not depend on the machine's load. -1 without KDS_BENCH_SERVER_PID or
// when unreadable.
double ServerRequests();
// Marks the start or the end of a measured window in the log of a
// wineserver started with -d1 (a named event opened and closed: its name
// shows in the request's line), so that the run script can count the
// requests of every process between the marks (--count-requests).
void MarkWindow(bool fStart);

// ---- the trace ----------------------------------------------------------------------

// Bytes the trace of this process has written so far (its file); -1 when it
// goes to stderr.
double TraceBytes();
// The size of a file (KDS.exe's log.txt); -1 when it cannot be read.
double FileBytes(const std::wstring& path);

// ---- the load beside a run ------------------------------------------------------------

// A bench started with this as its only argument spins until it is ended:
// one busy process of --load (SpinIfAsked at the start of each main).
const char kSpinArgument[] = "--spin";
void SpinIfAsked(int argc, char** argv);
// "--load N" at argv[*pi] (N busy processes, 1..kMaxLoad): takes it and
// moves *pi past it. False for anything else, or a bad count.
const DWORD kMaxLoad = 256;
bool ParseLoadOption(int argc, char** argv, int* pi, DWORD* pdwLoad);
// Runs pfnRun once on a quiet machine and, with dwLoad > 0, once more
// with dwLoad copies of this program spinning beside it (ended after the
// run), each under a heading; the worst exit code.
int RunQuietThenLoaded(DWORD dwLoad, int (*pfnRun)(const void* pvContext), const void* pvContext);
// The line ratio a run should reach, printed and never asserted: 0.97 on a
// quiet machine, 0.95 in the loaded run of RunQuietThenLoaded.
double TargetRatio();

// ---- the program around a run -----------------------------------------------------

// While it lives: the trace goes to traceFile (stderr when it cannot be
// made), message boxes are scripted, the program's state and settings are
// the defaults with COM<iComPort>, and a message-only frame of the given
// class counts the modules' requests to stop the diagnosis. At its end the
// frame goes, the boxes that were asked for are listed on stderr and the
// trace is closed. One at a time.
class BenchProgram {
public:
    BenchProgram(const std::string& traceFile, const wchar_t* pszFrameClass, int iComPort);
    ~BenchProgram();
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

private:
    FILE* pTrace_ = nullptr;
};

// WM_STOP_DIAGNOSIS posts the frame has handled.
int StopRequests();

// Waits, serving the frame, until the parameter base is ready: true with
// the time it took, false on a stop request or after kInitBoundMs.
bool WaitForInit(DWORD* pdwInitMs);

// ---- exchanges in the simulator's log -------------------------------------------------

// What a family's telegram looks like in a byte stream.
struct TelegramShape {
    // Whether b may begin a telegram (a byte that cannot is passed over).
    bool (*pfnMayBegin)(uint8_t b);
    // The whole telegram's length once the bytes so far tell it, else 0.
    size_t (*pfnWholeBytes)(const std::vector<uint8_t>& bytes);
    // Whether a telegram of the device answers the tester (an echo of the
    // request, or another member's telegram, does not).
    bool (*pfnIsAnswer)(const std::vector<uint8_t>& telegram);
};

// One request of the tester and the device's answer to it, from the log.
struct Exchange {
    size_t iRequestEntry;   // log entry holding the request's first byte
    double dRequestMs;      // host clock: the request's first byte reached the host
    size_t cbRequest;       // the whole telegram
    bool fAnswered;
    size_t iAnswerEntry;    // log entry holding the answer's last byte
    double dAnswerEndMs;    // the answer's last byte left the simulated wire
    size_t cbAnswer;
};

// The tester's telegrams and the device's answers to them; a receive purge
// (a wake-up) starts both streams afresh, and so do the simulator's notes
// of a raw block mode's entry and end, between which the tester's bytes
// are raw telegrams, not of the shape.
std::vector<Exchange> ParseExchanges(const std::vector<SimLogEntry>& entries, const TelegramShape& shape);

struct Spread {
    double dMean = 0, dMin = 0, dMedian = 0, dMax = 0;
};
Spread SpreadOf(std::vector<double> values);

// What one run measured: the log, where the window starts and ends in it,
// and the process's own clock and processor time over the window.
struct RunRecord {
    std::vector<SimLogEntry> entries;
    size_t iWindowFirstEntry = 0;   // entries before it were logged before the window
    size_t iWindowEndEntry = 0;     // entries from it on were logged after the window
    double dWallMs = 0;
    double dCpuMs = 0;
    double dServerCpuMs = -1;       // the wineserver's share; -1 when it could not be read
    double dUiThreadCpuMs = -1;     // KDS.exe runs: its user-interface thread
    double dServerRequests = -1;    // the wineserver's requests (ServerRequests); -1 when not counted
    double dTraceBytes = -1;        // the trace written over the window; -1 when not counted
    double dOwnCountStart = 0;      // the bench's own count (MeasureWindow's pfnCount) at the window's start
    double dOwnCount = -1;          // and its growth over the window
    DWORD dwInitMs = 0;
};

// The line as the family defines it, kept apart from the module's own
// constants so that a wrong constant in the module shows in the ratio.
struct LineRule {
    double dIdleMs;   // quiet line before a request may go out
    double dByteMs;   // one character on the wire
    double dRequestByteGapMs = 0;   // a unit that takes requests byte by byte: the pause after each
    // Blocks acknowledged byte by byte: per byte of a telegram but its first,
    // the receiver's complement before it and the pauses the two sides keep.
    double dAckedByteMs = 0;
};

struct Figures {
    size_t cExchanges = 0;
    size_t cUnanswered = 0;
    double dSpanMs = 0;        // first counted request to the request after the last
    double dLineMs = 0;        // the line's own time for the counted exchanges
    Spread gapAfterAnswer;     // last answer byte to the next request
    Spread simLateness;        // the simulator's answer behind its ideal time
    double dRequestBytes = 0;
    double dAnswerBytes = 0;
};

// The telegrams of one kind of the log ("device", "tester") in the shape,
// each by the entry that holds its last byte; a receive purge starts afresh.
// For a device that sends unasked (a broadcast heater).
struct Telegram {
    size_t iEndEntry;       // log entry holding the telegram's last byte
    double dEndMs;          // host clock: its last byte
    size_t cb;
};
std::vector<Telegram> ParseTelegrams(const std::vector<SimLogEntry>& entries, const char* pszKind,
                                     const TelegramShape& shape);

// Counts the exchanges of all that lie wholly inside the run's window:
// requested after its start, answered before its end, and followed by a
// next request that closes the span. False when none is complete.
bool ComputeFigures(const std::vector<Exchange>& all, const RunRecord& run, double dReplyDelayMs,
                    const LineRule& rule, Figures* pFig);

// The measured window: dwDurationS of polling while the frame is served,
// the log positions, processor times and wall time, then a tail. False when
// the module asked to stop meanwhile. pfnCount, when given, is read right
// after each log position, and its growth goes to dOwnCount.
bool MeasureWindow(DWORD dwDurationS, const SimSession& sim, RunRecord* pRun, double (*pfnCount)() = nullptr);

// ---- printing --------------------------------------------------------------------

void PrintRow(const char* pszName, const char* pszFormat, double dValue, const char* pszUnit);
void PrintSpread(const char* pszName, const Spread& s);
// The figures of a module's run below its heading: throughput against the
// line, overhead, processor time, and where the overhead lies.
void PrintLineFigures(const RunRecord& run, const Figures& fig, const LineRule& rule);
// The counted figures of a run per exchange: the wineserver's requests and
// the trace's bytes ("not counted" where unknown).
void PrintCounts(const RunRecord& run, double dExchanges);

}  // namespace bench
