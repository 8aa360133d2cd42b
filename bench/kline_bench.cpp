// Throughput of the K-Line family's frame and line on a COM port: the real
// module (Orvik, Taskel, Dravik S, Miralet, Rulmax, Miralbe, Solvik, Miralfi, Miralpe or Miralro: its slot functions,
// schedule thread and the link's transmit and receive threads) polls the simulator's unit for a
// fixed time after its initial pass, and the simulator's log, which is
// independent of the product, tells how many request/answer pairs went over
// the wire and when. Compared with what the line allows for the same
// telegrams (idle time, character times at 10400 Bd, the unit's reply
// delay), the ratio shows how much of the line the module leaves unused.
// The Miralet runs its heater-on pass (parking heating), then reads its 255
// cells in raw block mode, timed against the raw telegrams' own line time.
// The Miralbe's line is its own: 9600 Bd 8E1 (11 bits a character) and its
// own frame. The Miralzet (new generation) is timed on its initial block
// reads (jobs C, B and A in one block mode) the same way, then polls.
// Nothing here asserts speed; it prints figures.
//
//   kds_kline_bench.exe [SECONDS] [--model orvik|taskel|draviks|miralet|rulmax|miralbe|solvik|miralfi|miralpe|miralro|miralzet] [--reply-delay-ms N] [--trace FILE]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_kds.h"
#include "bench/bench_support.h"
#include "core/app.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/timing.h"
#include "devices/kline/draviks.h"
#include "devices/kline/miralbe.h"
#include "devices/kline/miralet.h"
#include "devices/kline/miralfi.h"
#include "devices/kline/miralpe.h"
#include "devices/kline/miralro.h"
#include "devices/kline/miralzet.h"
#include "devices/kline/orvik.h"
#include "devices/kline/rulmax.h"
#include "devices/kline/solvik.h"
#include "devices/kline/taskel.h"
#include "tests/support/sim_session.h"
#include "ui/dataset.h"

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
// The Miralbe's line: 9600 Bd 8E1, the same idle time.
const double kMiralbeBaud = 9600.0;
const double kMiralbeBitsPerByte = 11.0;  // start, 8 data, parity, stop
const LineRule kMiralbeLineRule = {kLineIdleMs, kMiralbeBitsPerByte * kMsPerSecond / kMiralbeBaud};
const double kMiralfiIdleMs = 55.0;       // the Miralfi's quiet line
const double kByteByByteGapMs = 10.0;     // the Miralfi's and Miralpe's pause after each request byte
const double kMiralroIdleMs = 30.0;       // the Miralro's quiet line
const BYTE kOrvikTester = 0x9A;           // an answer is addressed to the tester (also the Taskel's and Dravik S's)
const BYTE kMiraletTester = 0xF1;
const BYTE kFormatFlag = 0x80;
const BYTE kFormatLengthMask = 0x7F;
const size_t kIsoOverheadBytes = 4;       // format, target, source, sum
const size_t kTargetOffset = 1;

// A raw block telegram of the Miralet's block mode: three bytes out (their
// echo is the same characters on the one wire) and the one-byte answer.
const double kBlockBytesOut = 3.0;
const double kBlockBytesBack = 1.0;
const DWORD kBlockCellFirst = 1;
const DWORD kBlockCellEnd = 256;
const DWORD kBlockBoundMs = 120000;       // a bound against a hung job, not a timing figure

struct ModelPlan;

struct BenchOptions {
    const ModelPlan* pPlan = nullptr;
    DWORD dwDurationS = kDefaultDurationS;
    DWORD dwReplyDelayMs = kDefaultReplyDelayMs;
    std::string traceFile = kDefaultTraceFile;
    DWORD dwLoad = 0;     // --load: busy processes beside a second run
    bool fModuleOnly = false;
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
bool IsoIsAnswerToOrvikTester(const std::vector<uint8_t>& telegram)
{
    return telegram[kTargetOffset] == kOrvikTester;
}
bool IsoIsAnswerToMiraletTester(const std::vector<uint8_t>& telegram)
{
    return telegram[kTargetOffset] == kMiraletTester;
}

// Miralbe telegrams: source, L, destination, data, XOR; L + 2 bytes. Any
// byte may begin one; an answer names the tester at its destination byte.
bool MiralbeMayBegin(uint8_t)
{
    return true;
}
size_t MiralbeWholeBytes(const std::vector<uint8_t>& bytes)
{
    return bytes.size() > kMiralbeLengthOffset ? bytes[kMiralbeLengthOffset] + size_t{2} : 0;
}
bool MiralbeIsAnswer(const std::vector<uint8_t>& telegram)
{
    return telegram.size() > kMiralbeAddressOffset && telegram[kMiralbeAddressOffset] == kMiralbeTester;
}

// What differs between the modules the bench runs: the slot functions, the
// simulator's model, the tester's address in the answers, and what the
// module is made to do before the window and after it.
struct ModelPlan {
    const char* pszName;
    const char* pszModelFormat;   // the simulator's settings text; %lu: the reply delay
    const wchar_t* pszFrameClass;
    TelegramShape shape;
    void (*pfnInit)();
    void (*pfnExit)();
    void (*pfnStart)();
    void (*pfnStop)();
    // After the initial pass, before the window: false when the module did
    // not get where the window should find it.
    bool (*pfnBeforeWindow)();
    // After the window, the unit still on the line: false when it failed.
    bool (*pfnAfterWindow)(const BenchOptions& options, const SimSession& sim);
    // The line the figures are measured against (a unit's own idle time,
    // or a pause after each request byte).
    LineRule rule = kLineRule;
};

bool NothingToDo()
{
    return true;
}
bool NothingAfter(const BenchOptions&, const SimSession&)
{
    return true;
}

// Parking heating makes the Miralet's pass the fast one of its two
// operating-data requests; the window starts once their first answer shows.
bool MiraletToParkingHeating()
{
    SetOperatingModeMiralet(OPMODE_PARKING);
    const DWORD dwStart = GetMsClock();
    while (!GetParValid(MLROW_OPERATING_STATE)) {
        if (GetMsClock() - dwStart > kInitBoundMs || StopRequests()) return false;
        PumpFor(kPumpStepMs);
    }
    return true;
}

bool MiraletBlockRead(const BenchOptions& options, const SimSession& sim);
bool MiralzetInitialBlocks(const BenchOptions& options, const SimSession& sim);

// The window begins once the Miralzet's analysis has ended (its command
// slots free, the cycle as it stays).
bool MiralzetAnalysisEnded()
{
    const DWORD dwStart = GetMsClock();
    while (!MiralzetAnalysisDone()) {
        if (GetMsClock() - dwStart > kInitBoundMs || StopRequests()) return false;
        PumpFor(kPumpStepMs);
    }
    return true;
}

const ModelPlan kPlans[] = {
    {"orvik", "orvik reply-delay-ms=%lu", L"KLineBenchFrame", {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToOrvikTester},
     InitOrvik, ExitOrvik, StartOrvik, StopOrvik, NothingToDo, NothingAfter},
    {"taskel", "taskel reply-delay-ms=%lu", L"KLineBenchFrame", {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToOrvikTester},
     InitTaskel, ExitTaskel, StartTaskel, StopTaskel, NothingToDo, NothingAfter},
    {"draviks", "draviks reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToOrvikTester}, InitDravikS, ExitDravikS, StartDravikS, StopDravikS,
     NothingToDo, NothingAfter},
    // No fault stored and no not-ready answer: every request has one answer
    // telegram, so that an exchange is one request and one answer.
    {"miralet", "miralet faults=0 not-ready=0 reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToMiraletTester}, InitMiralet, ExitMiralet, StartMiralet, StopMiralet,
     MiraletToParkingHeating, MiraletBlockRead},
    // A new-generation unit: three block jobs at the start; no fault, so
    // that an exchange is one request and one answer.
    {"miralzet", "miralzet generation=new reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToMiraletTester}, InitMiralzet, ExitMiralzet, StartMiralzet, StopMiralzet,
     MiralzetAnalysisEnded, MiralzetInitialBlocks},
    // A unit with a session (test program 12): 3E in every turn of the
    // fast entries. The Rulmax's tester is F1 as the Miralet's.
    {"rulmax", "rulmax faults=0 program=12 reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToMiraletTester}, InitRulmax, ExitRulmax, StartRulmax, StopRulmax,
     NothingToDo, NothingAfter},
    {"miralbe", "miralbe faults=0 reply-delay-ms=%lu", L"KLineBenchFrame",
     {MiralbeMayBegin, MiralbeWholeBytes, MiralbeIsAnswer}, InitMiralbe, ExitMiralbe, StartMiralbe, StopMiralbe,
     NothingToDo, NothingAfter, kMiralbeLineRule},
    // Solvik B (0x9A) with its two stored codes: the list and their status
    // once a second beside the two fast value requests. Tester F1.
    {"solvik", "solvik reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToMiraletTester}, InitSolvik, ExitSolvik, StartSolvikB, StopSolvik,
     NothingToDo, NothingAfter},
    // Group 1 (2A 01 01, 2A 01 02, 2A 01 05 in turn), one answer per
    // request; the unit takes each request byte with a 10 ms pause after it
    // and wants 55 ms of quiet line.
    {"miralfi", "miralfi faults=0 clear-waits=0 reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToMiraletTester}, InitMiralfi, ExitMiralfi, StartMiralfi, StopMiralfi,
     NothingToDo, NothingAfter, {kMiralfiIdleMs, kLineRule.dByteMs, kByteByByteGapMs}},
    {"miralpe", "miralpe faults=0 reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToMiraletTester}, InitMiralpe, ExitMiralpe, StartMiralpe, StopMiralpe,
     NothingToDo, NothingAfter, {kLineIdleMs, kLineRule.dByteMs, kByteByByteGapMs}},
    // The security access passed in the initial pass; the window sees 21 81
    // and 21 82 in turn and the fault list once a second. Its tester is F1.
    {"miralro", "miralro faults=0 reply-delay-ms=%lu", L"KLineBenchFrame",
     {IsoMayBegin, IsoWholeBytes, IsoIsAnswerToMiraletTester}, InitMiralro, ExitMiralro, StartMiralro, StopMiralro,
     NothingToDo, NothingAfter, {kMiralroIdleMs, kLineRule.dByteMs}},
};

// The device record KDS.exe starts for a model. The Miralet's and the
// Miralzet's windows need what only the bench's own module run does before
// them (the operating mode set, the analysis awaited): they are measured as
// modules only.
struct KdsRecord {
    const char* pszModel;
    DWORD dwRecord;
};
const KdsRecord kKdsRecords[] = {
    {"orvik", 5}, {"taskel", 4}, {"draviks", 7}, {"rulmax", 8}, {"miralbe", 9},
    {"miralfi", 11}, {"miralpe", 12}, {"miralro", 13}, {"solvik", 14},
};
// Exchanges the simulator must have heard before KDS.exe's window opens:
// the wake-up and the initial pass are over and the cyclic poll runs.
const size_t kKdsWarmupExchanges = 40;

const KdsRecord* KdsRecordOf(const ModelPlan* pPlan)
{
    for (const KdsRecord& r : kKdsRecords)
        if (strcmp(r.pszModel, pPlan->pszName) == 0) return &r;
    return nullptr;
}

const ModelPlan* PlanOf(const std::string& name)
{
    for (const ModelPlan& plan : kPlans)
        if (name == plan.pszName) return &plan;
    return nullptr;
}

bool ParseOptions(int argc, char** argv, BenchOptions* pOptions)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--model" && i + 1 < argc) {
            pOptions->pPlan = PlanOf(argv[++i]);
            if (!pOptions->pPlan) return false;
        } else if (arg == "--reply-delay-ms" && i + 1 < argc) {
            if (!ParseCount(argv[++i], kMaxReplyDelayMs, &pOptions->dwReplyDelayMs)) return false;
        } else if (arg == "--trace" && i + 1 < argc) {
            pOptions->traceFile = argv[++i];
        } else if (arg == "--module-only") {
            pOptions->fModuleOnly = true;
        } else if (ParseLoadOption(argc, argv, &i, &pOptions->dwLoad)) {
            continue;
        } else if (!ParseCount(argv[i], kMaxDurationS, &pOptions->dwDurationS)) {
            return false;
        }
    }
    return true;
}

void PrintFigures(const BenchOptions& options, const RunRecord& run, const Figures& fig)
{
    printf("%s module against the simulated unit (reply delay %lu ms) on COM%d,\n"
           "%lu s measured after a connect and initial pass of %.1f s\n\n",
           options.pPlan->pszName, static_cast<unsigned long>(options.dwReplyDelayMs), kBenchPort,
           static_cast<unsigned long>(options.dwDurationS), run.dwInitMs / kMsPerSecond);
    PrintLineFigures(run, fig, options.pPlan->rule);
    const double dAchieved = fig.cExchanges * kMsPerSecond / fig.dSpanMs;
    const double dLimit = fig.cExchanges * kMsPerSecond / fig.dLineMs;
    printf("\n");
    PrintRow("target ratio (not asserted)", "%.2f", TargetRatio(), "");
    printf("  %-34s %12s\n", "target met", dAchieved / dLimit >= TargetRatio() ? "yes" : "no");
}

// Runs the module against the simulator and records the window; false with
// a message on stderr when the run could not be measured.
bool RunModule(const BenchOptions& options, RunRecord* pRun)
{
    char szModel[96];
    snprintf(szModel, sizeof(szModel), options.pPlan->pszModelFormat,
             static_cast<unsigned long>(options.dwReplyDelayMs));
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = options.dwDurationS + kSimLifetimeMarginS;
    SimSession sim(kBenchPort, SimModel{szModel}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    options.pPlan->pfnStart();
    bool fOk = WaitForInit(&pRun->dwInitMs);
    if (fOk) fOk = options.pPlan->pfnBeforeWindow();
    if (fOk) fOk = MeasureWindow(options.dwDurationS, sim, pRun);
    if (fOk && !options.pPlan->pfnAfterWindow(options, sim)) fprintf(stderr, "the part after the window failed\n");
    options.pPlan->pfnStop();
    sim.Stop();
    pRun->entries = sim.Entries();
    if (!fOk) fprintf(stderr, "the module did not initialise or stopped (%d stop requests)\n", StopRequests());
    return fOk;
}

// A block read job on a thread of its own (the slot blocks its caller while
// the frame's thread serves messages); the job's time is taken there, so
// that the frame's pump steps do not add to it.
struct BlockCall {
    EepromJob* pJob;
    BOOL fResult;
    DWORD dwMs;
    volatile LONG lDone;
};

DWORD WINAPI BlockReadThread(LPVOID pv)
{
    BlockCall* pCall = static_cast<BlockCall*>(pv);
    const DWORD dwStart = GetMsClock();
    pCall->fResult = EepromReadMiralet(pCall->pJob);
    pCall->dwMs = GetMsClock() - dwStart;
    InterlockedExchange(&pCall->lDone, 1);
    return 0;
}

// The simulator's clock at each "block read" note from entry iFirst on: one
// per raw read telegram the unit took.
std::vector<double> BlockReadTimes(const std::vector<SimLogEntry>& entries, size_t iFirst)
{
    std::vector<double> times;
    for (size_t i = iFirst; i < entries.size(); i++)
        if (entries[i].kind == "note" && entries[i].text.find("block read ") != std::string::npos)
            times.push_back(entries[i].dTimeMs);
    return times;
}

void PrintBlockFigures(const BenchOptions& options, const char* pszTitle, const BlockCall& call,
                       const std::vector<double>& times, double dCpuMs, double dServerCpuMs)
{
    const double dByteMs = kLineRule.dByteMs;
    const double dLineMs = (kBlockBytesOut + kBlockBytesBack) * dByteMs + options.dwReplyDelayMs;
    const double dEchoApartMs = (2 * kBlockBytesOut + kBlockBytesBack) * dByteMs + options.dwReplyDelayMs;
    const double n = static_cast<double>(times.size());
    printf("\n%s:\n", pszTitle);
    printf("  %-34s %12s\n", "job result", call.fResult ? "done" : "failed");
    PrintRow("read telegrams the unit took", "%.0f", n, "");
    PrintRow("job time (entry and exit included)", "%.0f", call.dwMs, "ms");
    if (times.size() < 2) return;
    const double dMeasuredMs = (times.back() - times.front()) / (n - 1);
    PrintRow("time per telegram, measured", "%.2f", dMeasuredMs, "ms");
    PrintRow("time per telegram, line", "%.2f", dLineMs, "ms");
    PrintRow("  (echo counted apart: 7 bytes)", "%.2f", dEchoApartMs, "ms");
    PrintRow("cells per second, achieved", "%.1f", kMsPerSecond / dMeasuredMs, "/s");
    PrintRow("cells per second, line limit", "%.1f", kMsPerSecond / dLineMs, "/s");
    PrintRow("ratio achieved / limit", "%.3f", dLineMs / dMeasuredMs, "");
    PrintRow("ratio, echo counted apart", "%.3f", dEchoApartMs / dMeasuredMs, "");
    PrintRow("job time against the line", "%.3f", n * dLineMs / call.dwMs, "");
    if (dCpuMs < 0) return;
    PrintRow("CPU per telegram (user + kernel)", "%.2f", dCpuMs / n, "ms");
    if (dServerCpuMs >= 0) PrintRow("wineserver CPU per telegram", "%.2f", dServerCpuMs / n, "ms");
}

bool MiraletBlockRead(const BenchOptions& options, const SimSession& sim)
{
    EepromJob job = {};
    job.cb = kEepromJobCb;
    if (!EepromGetInfoMiralet(&job)) return false;
    for (DWORD a = kBlockCellFirst; a < kBlockCellEnd && a < job.wEnd; a++) job.pCells[a].bFlags = CELL_READ;
    const size_t iFirstEntry = sim.Entries().size();
    BlockCall call = {&job, FALSE, 0, 0};
    const double dCpuStart = ProcessCpuMs();
    const double dServerStart = ServerCpuMs();
    HANDLE hThread = CreateThread(nullptr, 0, BlockReadThread, &call, 0, nullptr);
    if (!hThread) {
        FreeDataset(&job);
        return false;
    }
    const DWORD dwStart = GetMsClock();
    while (!call.lDone && GetMsClock() - dwStart < kBlockBoundMs) PumpFor(kPumpStepMs);
    const double dCpuMs = ProcessCpuMs() - dCpuStart;
    const double dServerEnd = ServerCpuMs();
    // A hung job is stopped with the module; the thread is waited for then.
    const bool fDone = call.lDone != 0;
    if (!fDone) options.pPlan->pfnStop();
    WaitForSingleObject(hThread, kBlockBoundMs);
    CloseHandle(hThread);
    for (DWORD dwTail = 0; dwTail < kTailMs; dwTail += kPumpStepMs) PumpFor(kPumpStepMs);
    PrintBlockFigures(options, "Block read of cells 1..255 in raw block mode (03 aa 00, one answer byte each)", call,
                      BlockReadTimes(sim.Entries(), iFirstEntry), dCpuMs,
                      dServerStart >= 0 && dServerEnd >= 0 ? dServerEnd - dServerStart : -1);
    FreeDataset(&job);
    return fDone && call.fResult;
}

// The Miralzet's initial block mode, from the simulator's log: the raw
// read telegrams of jobs C, B and A (13 00 aa, 11 aa 00, 03 aa 00) up to
// the first exit, against their line time. Its CPU is not told apart from
// the start's.
bool MiralzetInitialBlocks(const BenchOptions& options, const SimSession& sim)
{
    const std::vector<SimLogEntry> entries = sim.Entries();
    std::vector<double> times;
    double dEnterMs = -1, dExitMs = -1;
    for (const SimLogEntry& e : entries) {
        if (e.kind != "note") continue;
        if (e.text == "block enter" && dEnterMs < 0) dEnterMs = e.dTimeMs;
        if (e.text == "block exit") {
            dExitMs = e.dTimeMs;
            break;
        }
        if (e.text.find("block read ") == 0 || e.text.find("miralzet work read ") == 0 ||
            e.text.find("miralzet ident read ") == 0)
            times.push_back(e.dTimeMs);
    }
    if (dEnterMs < 0 || dExitMs < 0) return false;
    BlockCall call = {nullptr, TRUE, static_cast<DWORD>(dExitMs - dEnterMs), 1};
    PrintBlockFigures(options, "Initial block reads of jobs C, B and A (entry to exit, one answer byte each)", call,
                      times, -1, -1);
    return true;
}

int RunBench(const void* pvOptions)
{
    const BenchOptions& options = *static_cast<const BenchOptions*>(pvOptions);
    RunRecord run;
    bool fRan = false;
    {
        BenchProgram program(options.traceFile, options.pPlan->pszFrameClass, kBenchPort);
        InitParBase();
        options.pPlan->pfnInit();
        fRan = RunModule(options, &run);
        options.pPlan->pfnExit();
        ExitParBase();
    }
    if (!fRan) return 1;
    Figures fig;
    if (!ComputeFigures(ParseExchanges(run.entries, options.pPlan->shape), run, options.dwReplyDelayMs, options.pPlan->rule, &fig)) {
        fprintf(stderr, "no complete exchange in the window\n");
        return 1;
    }
    PrintFigures(options, run, fig);
    fflush(stdout);
    const KdsRecord* pRecord = KdsRecordOf(options.pPlan);
    if (options.fModuleOnly || !pRecord) return 0;
    char szModel[96];
    snprintf(szModel, sizeof(szModel), options.pPlan->pszModelFormat,
             static_cast<unsigned long>(options.dwReplyDelayMs));
    const KdsBenchRun setup = {kBenchPort, pRecord->dwRecord, szModel, &options.pPlan->shape,
                               nullptr, kKdsWarmupExchanges, options.dwDurationS, false};
    return RunKdsBothViews("the same unit", setup, options.dwReplyDelayMs, options.pPlan->rule) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    SpinIfAsked(argc, argv);
    BenchOptions options;
    options.pPlan = &kPlans[0];
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr,
                "usage: kds_kline_bench.exe [SECONDS (1..%lu, default %lu)] [--model orvik|taskel|draviks|miralet|rulmax|miralbe|solvik|miralfi|miralpe|miralro|miralzet]"
                " [--reply-delay-ms N]"
                " [--trace FILE] [--module-only] [--load N]\n",
                static_cast<unsigned long>(kMaxDurationS), static_cast<unsigned long>(kDefaultDurationS));
        return 2;
    }
    return RunQuietThenLoaded(options.dwLoad, RunBench, &options);
}
