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

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/app.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/kline/orvik.h"
#include "tests/support/sim_session.h"

namespace {

using namespace bench;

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
const LineRule kLineRule = {kLineIdleMs, kLineBitsPerByte * kMsPerSecond / kLineBaud};
const BYTE kTesterAddress = 0x9A;         // an answer is addressed to the tester
const BYTE kFormatFlag = 0x80;
const BYTE kFormatLengthMask = 0x7F;
const size_t kIsoOverheadBytes = 4;       // format, target, source, sum
const size_t kTargetOffset = 1;

struct BenchOptions {
    DWORD dwDurationS = kDefaultDurationS;
    DWORD dwReplyDelayMs = kDefaultReplyDelayMs;
    std::string traceFile = kDefaultTraceFile;
};

// ISO telegrams: 0x80 + n, target, source, n data bytes, sum. The echo of
// each request, addressed to the unit, is not an answer.
bool IsoMayBegin(uint8_t b)
{
    return (b & kFormatFlag) && (b & kFormatLengthMask) != 0;
}
size_t IsoWholeBytes(const std::vector<uint8_t>& bytes)
{
    return (bytes[0] & kFormatLengthMask) + kIsoOverheadBytes;
}
bool IsoIsAnswer(const std::vector<uint8_t>& telegram)
{
    return telegram[kTargetOffset] == kTesterAddress;
}
const TelegramShape kIsoShape = {IsoMayBegin, IsoWholeBytes, IsoIsAnswer};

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

void PrintFigures(const BenchOptions& options, const RunRecord& run, const Figures& fig)
{
    printf("Orvik module against the simulated unit (reply delay %lu ms) on COM%d,\n"
           "%lu s measured after a connect and initial pass of %.1f s\n\n",
           static_cast<unsigned long>(options.dwReplyDelayMs), kBenchPort,
           static_cast<unsigned long>(options.dwDurationS), run.dwInitMs / kMsPerSecond);
    PrintLineFigures(run, fig, kLineRule);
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
    if (fOk) fOk = MeasureWindow(options.dwDurationS, sim, pRun);
    StopOrvik();
    sim.Stop();
    pRun->entries = sim.Entries();
    if (!fOk) fprintf(stderr, "the module did not initialise or stopped (%d stop requests)\n", StopRequests());
    return fOk;
}

int RunBench(const BenchOptions& options)
{
    RunRecord run;
    bool fRan = false;
    {
        BenchProgram program(options.traceFile, L"KLineBenchFrame", kBenchPort);
        InitParBase();
        InitOrvik();
        fRan = RunModule(options, &run);
        ExitOrvik();
        ExitParBase();
    }
    if (!fRan) return 1;
    Figures fig;
    if (!ComputeFigures(ParseExchanges(run.entries, kIsoShape), run, options.dwReplyDelayMs, kLineRule, &fig)) {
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
