// Throughput of the K-Line family's frame and line on a COM port: the real
// Orvik module (its slot functions, schedule thread and the link's transmit
// and receive threads) polls the simulator's Orvik unit for a fixed time
// after its initial pass, and the simulator's log, which is independent of
// the product, tells how many request/answer pairs went over the wire and
// when. Compared with what the line allows for the same telegrams (idle
// time, character times at 10400 Bd, the unit's reply delay), the ratio
// shows how much of the line the module leaves unused. Nothing here asserts
// speed; it prints figures.
//
//   kds_kline_bench.exe [SECONDS] [--reply-delay-ms N] [--trace FILE]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/kline/orvik.h"
#include "tests/support/sim_session.h"

namespace {

const int kBenchPort = 1;   // the bench runs on its own, so it may take the first port
const DWORD kDefaultDurationS = 20;
const DWORD kMaxDurationS = 3600;
const DWORD kDefaultReplyDelayMs = 25;
const DWORD kMaxReplyDelayMs = 1000;
const char kDefaultTraceFile[] = "kline_bench_trace.txt";

// The line as the family defines it, kept apart from the module's own
// constants so that a wrong constant in the module shows in the ratio.
const double kLineIdleMs = 50.0;          // quiet line before a request may go out
const double kLineBaud = 10400.0;
const double kLineBitsPerByte = 10.0;     // 8N1: start, 8 data, stop
const double kMsPerSecond = 1000.0;
const double kLineByteMs = kLineBitsPerByte * kMsPerSecond / kLineBaud;
const BYTE kTesterAddress = 0x9A;         // an answer is addressed to the tester
const BYTE kFormatFlag = 0x80;
const BYTE kFormatLengthMask = 0x7F;
const size_t kIsoOverheadBytes = 4;       // format, target, source, sum
const size_t kTargetOffset = 1;

// Bounds against a hung run, not timing figures: the unit needs 5 s of
// quiet before its wake-up, then the initial pass.
const DWORD kInitBoundMs = 60000;
const DWORD kSimLifetimeMarginS = 300;
const DWORD kPumpStepMs = 100;
// After the window the module keeps polling this long, so that the request
// following the last counted exchange is in the log and closes the span.
const DWORD kTailMs = 1000;
const double k100nsPerMs = 10000.0;
const double kPercent = 100.0;
// The wineserver is a Linux process: its processor time is read from
// /proc/<id>/stat through Wine's Z: drive, in clock ticks of USER_HZ.
const char kServerPidVariable[] = "KDS_BENCH_SERVER_PID";
const double kLinuxTicksPerSecond = 100.0;
const size_t kProcStatBytes = 1024;

struct BenchOptions {
    DWORD dwDurationS = kDefaultDurationS;
    DWORD dwReplyDelayMs = kDefaultReplyDelayMs;
    std::string traceFile = kDefaultTraceFile;
};

// One request of the tester and the unit's answer to it, from the log.
struct Exchange {
    size_t iRequestEntry;   // log entry holding the request's first byte
    double dRequestMs;      // host clock: the request's first byte reached the host
    size_t cbRequest;
    bool fAnswered;
    size_t iAnswerEntry;    // log entry holding the answer's last byte
    double dAnswerEndMs;    // the answer's last byte left the simulated wire
    size_t cbAnswer;
};

// Assembles ISO telegrams (0x80 + n, target, source, n data bytes, sum)
// from a byte stream; a byte that cannot begin one is passed over.
struct TelegramAssembler {
    std::vector<uint8_t> bytes;
    size_t iFirstEntry = 0;
    double dFirstMs = 0;

    // True when b completes a telegram; the caller takes it and calls Clear.
    bool Add(uint8_t b, size_t iEntry, double dTimeMs)
    {
        if (bytes.empty()) {
            if (!(b & kFormatFlag) || (b & kFormatLengthMask) == 0) return false;
            iFirstEntry = iEntry;
            dFirstMs = dTimeMs;
        }
        bytes.push_back(b);
        return bytes.size() == (bytes[0] & kFormatLengthMask) + kIsoOverheadBytes;
    }
    void Clear() { bytes.clear(); }
};

int g_cStopRequests = 0;

LRESULT CALLBACK BenchFrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_STOP_DIAGNOSIS) g_cStopRequests++;
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

bool ParseCount(const char* psz, DWORD dwMax, DWORD* pdwValue)
{
    char* pEnd = nullptr;
    const unsigned long ul = strtoul(psz, &pEnd, 10);
    if (!*psz || *pEnd || ul == 0 || ul > dwMax) return false;
    *pdwValue = static_cast<DWORD>(ul);
    return true;
}

bool ParseOptions(int argc, char** argv, BenchOptions* pOptions)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--reply-delay-ms" && i + 1 < argc) {
            if (!ParseCount(argv[++i], kMaxReplyDelayMs, &pOptions->dwReplyDelayMs)) return false;
        } else if (arg == "--trace" && i + 1 < argc) {
            pOptions->traceFile = argv[++i];
        } else if (!ParseCount(argv[i], kMaxDurationS, &pOptions->dwDurationS)) {
            return false;
        }
    }
    return true;
}

// Handles the frame's messages for up to dwMs without spinning.
void PumpFor(DWORD dwMs)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, dwMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// User + kernel time of this process.
double ProcessCpuMs()
{
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreate, &ftExit, &ftKernel, &ftUser)) return 0;
    const ULONGLONG ullKernel = (static_cast<ULONGLONG>(ftKernel.dwHighDateTime) << 32) | ftKernel.dwLowDateTime;
    const ULONGLONG ullUser = (static_cast<ULONGLONG>(ftUser.dwHighDateTime) << 32) | ftUser.dwLowDateTime;
    return static_cast<double>(ullKernel + ullUser) / k100nsPerMs;
}

// User + system time of the Linux process whose id KDS_BENCH_SERVER_PID
// holds (the run script sets it to the prefix's wineserver), from its /proc
// stat file; -1 when it cannot be read.
double ServerCpuMs()
{
    const char* pszPid = getenv(kServerPidVariable);
    if (!pszPid || !*pszPid) return -1;
    FILE* pFile = fopen((std::string("Z:\\proc\\") + pszPid + "\\stat").c_str(), "rb");
    if (!pFile) return -1;
    char buf[kProcStatBytes + 1] = {};
    const size_t cb = fread(buf, 1, kProcStatBytes, pFile);
    fclose(pFile);
    const std::string stat(buf, cb);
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

// The tester's telegrams and, from the unit's bytes, the answers addressed
// to the tester (the echo of each request, addressed to the unit, is not an
// answer). A wake-up's receive purge starts both streams afresh.
std::vector<Exchange> ParseExchanges(const std::vector<SimLogEntry>& entries)
{
    std::vector<Exchange> exchanges;
    TelegramAssembler tester, unit;
    for (size_t i = 0; i < entries.size(); i++) {
        const SimLogEntry& e = entries[i];
        if (e.kind == "purge-rx") {
            tester.Clear();
            unit.Clear();
        } else if (e.kind == "tester") {
            for (uint8_t b : e.bytes) {
                if (!tester.Add(b, i, e.dTimeMs)) continue;
                exchanges.push_back(Exchange{tester.iFirstEntry, tester.dFirstMs, tester.bytes.size(), false, 0, 0, 0});
                tester.Clear();
            }
        } else if (e.kind == "device") {
            for (uint8_t b : e.bytes) {
                if (!unit.Add(b, i, e.dTimeMs)) continue;
                const bool fAnswer = unit.bytes[kTargetOffset] == kTesterAddress;
                if (fAnswer && !exchanges.empty() && !exchanges.back().fAnswered) {
                    Exchange& x = exchanges.back();
                    x.fAnswered = true;
                    x.iAnswerEntry = i;
                    x.dAnswerEndMs = e.dTimeMs;
                    x.cbAnswer = unit.bytes.size();
                }
                unit.Clear();
            }
        }
    }
    return exchanges;
}

struct Spread {
    double dMean = 0, dMin = 0, dMedian = 0, dMax = 0;
};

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

// What one run measured: the log, where the window starts and ends in it,
// and the processor time over the window.
struct RunRecord {
    std::vector<SimLogEntry> entries;
    size_t iWindowFirstEntry = 0;
    size_t iWindowEndEntry = 0;
    double dWallMs = 0;
    double dCpuMs = 0;
    double dServerCpuMs = -1;   // -1 when it could not be read
    DWORD dwInitMs = 0;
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

double IdealExchangeMs(const Exchange& x, double dReplyDelayMs)
{
    return (x.cbRequest + x.cbAnswer) * kLineByteMs + dReplyDelayMs;
}

// Counts the exchanges that lie wholly inside the window and are followed
// by a next request that closes the span.
bool ComputeFigures(const RunRecord& run, double dReplyDelayMs, Figures* pFig)
{
    const std::vector<Exchange> all = ParseExchanges(run.entries);
    size_t iFirst = all.size(), iEnd = all.size();
    for (size_t i = 0; i < all.size(); i++) {
        if (iFirst == all.size() && all[i].iRequestEntry >= run.iWindowFirstEntry) iFirst = i;
        if (all[i].iRequestEntry >= run.iWindowEndEntry) {
            iEnd = i;
            break;
        }
    }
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
        pFig->dLineMs += kLineIdleMs + IdealExchangeMs(x, dReplyDelayMs);
        pFig->dRequestBytes += x.cbRequest;
        pFig->dAnswerBytes += x.cbAnswer;
        gaps.push_back(all[i + 1].dRequestMs - x.dAnswerEndMs);
        lateness.push_back(x.dAnswerEndMs - x.dRequestMs - IdealExchangeMs(x, dReplyDelayMs));
    }
    pFig->dSpanMs = all[iEnd].dRequestMs - all[iFirst].dRequestMs;
    pFig->gapAfterAnswer = SpreadOf(gaps);
    pFig->simLateness = SpreadOf(lateness);
    return pFig->cExchanges > 0 && pFig->dSpanMs > 0;
}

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

void PrintFigures(const BenchOptions& options, const RunRecord& run, const Figures& fig)
{
    const double n = static_cast<double>(fig.cExchanges);
    const double dAchieved = n * kMsPerSecond / fig.dSpanMs;
    const double dLimit = n * kMsPerSecond / fig.dLineMs;
    printf("Orvik module against the simulated unit (reply delay %lu ms) on COM%d,\n"
           "%lu s measured after a connect and initial pass of %.1f s\n\n",
           static_cast<unsigned long>(options.dwReplyDelayMs), kBenchPort,
           static_cast<unsigned long>(options.dwDurationS), run.dwInitMs / kMsPerSecond);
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
    printf("\nWhere the overhead lies (simulator clock):\n");
    char szGap[64];
    snprintf(szGap, sizeof(szGap), "answer end -> next request (%.0f)", kLineIdleMs);
    PrintSpread(szGap, fig.gapAfterAnswer);
    PrintSpread("simulator answer behind ideal", fig.simLateness);
}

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

// Runs the module against the simulator and records the window; false with
// a message on stderr when the run could not be measured.
bool RunModule(const BenchOptions& options, RunRecord* pRun)
{
    char szModel[96];
    snprintf(szModel, sizeof(szModel), "orvik reply-delay-ms=%lu", static_cast<unsigned long>(options.dwReplyDelayMs));
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = options.dwDurationS + kSimLifetimeMarginS;
    SimSession sim(kBenchPort, SimModel{szModel}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    StartOrvik();
    bool fOk = WaitForInit(&pRun->dwInitMs);
    if (fOk) {
        pRun->iWindowFirstEntry = sim.Entries().size();
        const DWORD dwStart = GetMsClock();
        const double dCpuStart = ProcessCpuMs();
        const double dServerStart = ServerCpuMs();
        while (GetMsClock() - dwStart < options.dwDurationS * kMsPerSecond && !g_cStopRequests)
            PumpFor(kPumpStepMs);
        pRun->dCpuMs = ProcessCpuMs() - dCpuStart;
        const double dServerEnd = ServerCpuMs();
        if (dServerStart >= 0 && dServerEnd >= 0) pRun->dServerCpuMs = dServerEnd - dServerStart;
        pRun->dWallMs = GetMsClock() - dwStart;
        pRun->iWindowEndEntry = sim.Entries().size();
        for (DWORD dwTail = 0; dwTail < kTailMs; dwTail += kPumpStepMs) PumpFor(kPumpStepMs);
        fOk = g_cStopRequests == 0;
    }
    StopOrvik();
    sim.Stop();
    pRun->entries = sim.Entries();
    if (!fOk) fprintf(stderr, "the module did not initialise or stopped (%d stop requests)\n", g_cStopRequests);
    return fOk;
}

void ReportBoxes()
{
    for (const MsgBoxLogEntry& e : MsgBoxScriptLog())
        fprintf(stderr, "message box %u: %ls\n", e.idText, e.text.c_str());
}

int RunBench(const BenchOptions& options)
{
    FILE* pTrace = fopen(options.traceFile.c_str(), "wb");
    TraceSetStream(pTrace ? pTrace : stderr);
    MsgBoxScriptInstall();
    ResetProgramState();
    Program.hResInstance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = BenchFrameProc;
    wc.hInstance = Program.hResInstance;
    wc.lpszClassName = L"KLineBenchFrame";
    RegisterClassW(&wc);
    Program.hwndFrame = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      Program.hResInstance, nullptr);
    // The program's defaults, so that the module logs its telegrams as it does out of the box.
    ResetSettings();
    Settings.Setting.iComPort = kBenchPort;
    InitParBase();
    InitOrvik();
    RunRecord run;
    const bool fRan = RunModule(options, &run);
    ExitOrvik();
    ExitParBase();
    DestroyWindow(Program.hwndFrame);
    ReportBoxes();
    MsgBoxScriptRemove();
    TraceSetStream(nullptr);
    if (pTrace) fclose(pTrace);
    if (!fRan) return 1;
    Figures fig;
    if (!ComputeFigures(run, options.dwReplyDelayMs, &fig)) {
        fprintf(stderr, "no complete exchange in the window\n");
        return 1;
    }
    PrintFigures(options, run, fig);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: kds_kline_bench.exe [SECONDS (1..%lu, default %lu)] [--reply-delay-ms N] [--trace FILE]\n",
                static_cast<unsigned long>(kMaxDurationS), static_cast<unsigned long>(kDefaultDurationS));
        return 2;
    }
    return RunBench(options);
}
