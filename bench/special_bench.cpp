// Throughput of the special-protocol modules on a COM port: the real module
// (a broadcast listener, a PWM unit, the Brondel or the Miraldo: its slot
// functions, its threads, the real serial layer on a pseudo-terminal) runs
// against the simulator's device for a fixed time after its start, and the
// simulator's log, which is independent of the product, tells what went
// over the wire and when.
//
// - Broadcast listeners (Hestor, Kobran, Dravik): the heater sends its
//   status block by itself; every block it sends should be decoded, so the
//   ratio is the blocks decoded (the module's "Rx: 55 ..." protocol lines)
//   over the blocks in the simulator's log in the same window.
// - PWM unit (Pexor, Pemrik), Brondel, Miraldo: request/answer pairs from
//   the log against the line's limit for the same telegrams (each family's
//   rule in bench/README.md).
//
// The PWM units run their device dialog inside their start; the bench
// measures from a timer inside that dialog's message loop and closes the
// dialog after the window. Nothing here asserts speed; it prints figures.
//
//   kds_special_bench.exe [SECONDS] [--model hestor|kobran|dravik|pwm|pemrik|brondel|miraldo]
//                         [--reply-delay-ms N] [--trace FILE] [--load N]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/bench_kds.h"
#include "bench/bench_support.h"
#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/special/pwm_unit.h"
#include "tests/support/sim_session.h"

namespace {

using namespace bench;

const int kBenchPort = kLineBenchPort;
const char kDefaultTraceFile[] = "special_bench_trace.txt";
const double kBitsPerByte = 10.0;          // 8N1 on every line here

// The device records the bench starts.
const DWORD kRecordDravik = 6;
const DWORD kRecordMiraldo = 10;
const DWORD kRecordKobran = 16;
const DWORD kRecordHestorE1 = 17;
const DWORD kRecordBrondel = 19;
const DWORD kRecordPexor = 20;
const DWORD kRecordPemrik = 21;

// The lines as the Parts define them, kept apart from the modules' own
// constants so that a wrong constant in a module shows in the ratio.
const double kListenerPauseMs = 100.0;     // the simulated heater's pause between blocks (its default)
const double kHestorBaud = 600.0;
const double kKobranDravikBaud = 1200.0;
const double kPwmBaud = 2400.0;
const double kPwmIdleMs = 40.0;            // quiet line before a request
const DWORD kPwmReplyDelayMs = 20;         // the simulated unit's default
const double kBrondelBaud = 533.0;
const double kBrondelIdleMs = 50.0;
const DWORD kBrondelReplyDelayMs = 20;
const double kMiraldoBaud = 9600.0;
// Miraldo: the tester's pause before each block it sends, and before each
// complement it sends or each next byte of its own block; the simulated
// unit's delays before a complement or its next byte, and before its
// answer block. Fixed in the simulator, so --reply-delay-ms does not apply.
const double kMiraldoBlockPauseMs = 25.0;
const double kMiraldoBytePauseMs = 10.0;
const double kMiraldoUnitByteDelayMs = 1.0;
const DWORD kMiraldoUnitAnswerDelayMs = 10;

// ---- telegram shapes ---------------------------------------------------------------

// The broadcast block: 55, keyword, six identification bytes, name, current
// fault, n, n stored faults, m, 2m value bytes and, per heater, three
// further bytes. The Kobran's n of 0xFF means four.
const DWORD kBlockCountOffset = 11;
const DWORD kBlockHeadBytes = 13;          // up to and with m when n is 0
const DWORD kBlockTrailingBytes = 3;
const BYTE kBlockStart = 0x55;
const BYTE kKobranFourMark = 0xFF;
const BYTE kKobranFour = 4;
const BYTE kShortBlockM = 3;

enum BlockTrailing { BT_NEVER, BT_ALWAYS, BT_SHORT_ONLY };

bool BlockMayBegin(uint8_t b) { return b == kBlockStart; }

size_t BlockWholeBytes(const std::vector<uint8_t>& bytes, BlockTrailing trailing)
{
    if (bytes.size() <= kBlockCountOffset) return 0;
    const size_t n = bytes[kBlockCountOffset] == kKobranFourMark ? kKobranFour : bytes[kBlockCountOffset];
    const size_t iM = kBlockCountOffset + 1 + n;
    if (bytes.size() <= iM) return 0;
    const size_t m = bytes[iM];
    const bool fTrailing = trailing == BT_ALWAYS || (trailing == BT_SHORT_ONLY && m == kShortBlockM);
    return kBlockHeadBytes + n + 2 * m + (fTrailing ? kBlockTrailingBytes : 0);
}
size_t HestorBlockBytes(const std::vector<uint8_t>& bytes) { return BlockWholeBytes(bytes, BT_NEVER); }
size_t DravikBlockBytes(const std::vector<uint8_t>& bytes) { return BlockWholeBytes(bytes, BT_ALWAYS); }
size_t KobranBlockBytes(const std::vector<uint8_t>& bytes) { return BlockWholeBytes(bytes, BT_SHORT_ONLY); }
bool AnyIsAnswer(const std::vector<uint8_t>&) { return true; }

// PWM units: raw requests 00/F0/0B (five bytes) and 0D (one); answers 0F
// (one byte) and D0/B0/7F (five). No request begins as an answer does.
const BYTE kPwmOneByteAnswer = 0x0F;
const BYTE kPwmValuesRequest = 0x0D;
const BYTE kPwmFiveByteAnswers[] = {0xD0, 0xB0, 0x7F};      // ready, measuring, refusal
const BYTE kPwmFiveByteFirsts[] = {0x00, 0xF0, 0x0B, 0xD0, 0xB0, 0x7F};
const size_t kPwmLongBytes = 5;

bool PwmMayBegin(uint8_t b)
{
    if (b == kPwmOneByteAnswer || b == kPwmValuesRequest) return true;
    for (BYTE f : kPwmFiveByteFirsts)
        if (b == f) return true;
    return false;
}
size_t PwmWholeBytes(const std::vector<uint8_t>& bytes)
{
    return bytes[0] == kPwmOneByteAnswer || bytes[0] == kPwmValuesRequest ? 1 : kPwmLongBytes;
}
bool PwmIsAnswer(const std::vector<uint8_t>& telegram)
{
    if (telegram[0] == kPwmOneByteAnswer) return true;
    for (BYTE f : kPwmFiveByteAnswers)
        if (telegram[0] == f) return true;
    return false;
}

// Brondel frames: 51, command, L (the whole frame), data, 16-bit sum; an
// answer's command has bit 7 set.
const BYTE kBrondelAddress = 0x51;
const size_t kBrondelCommandOffset = 1;
const size_t kBrondelLengthOffset = 2;
const BYTE kBrondelAnswerFlag = 0x80;
const size_t kBrondelShortestFrame = 5;

bool BrondelMayBegin(uint8_t b) { return b == kBrondelAddress; }
size_t BrondelWholeBytes(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() <= kBrondelLengthOffset) return 0;
    const size_t cb = bytes[kBrondelLengthOffset];
    return cb < kBrondelShortestFrame ? bytes.size() : cb;
}
bool BrondelIsAnswer(const std::vector<uint8_t>& telegram)
{
    return telegram.size() > kBrondelCommandOffset && (telegram[kBrondelCommandOffset] & kBrondelAnswerFlag);
}

// ---- the models -------------------------------------------------------------------------

enum BenchKind {
    BK_LISTENER,     // blocks decoded against blocks sent
    BK_EXCHANGES,    // request/answer pairs of one telegram shape
    BK_MIRALDO,      // blocks acknowledged byte by byte
};

struct ModelPlan {
    const char* pszName;
    const char* pszModelFormat;   // the simulator's settings; %lu: the reply delay where it has one
    DWORD iRecord;
    BenchKind kind;
    TelegramShape shape;
    LineRule rule;
    DWORD dwDefaultReplyDelayMs;
    BOOL fDialog;                 // the start runs the unit's modal dialog
};

const ModelPlan kPlans[] = {
    {"kobran", "kobran", kRecordKobran, BK_LISTENER, {BlockMayBegin, KobranBlockBytes, AnyIsAnswer},
     {kListenerPauseMs, kBitsPerByte * kMsPerSecond / kKobranDravikBaud}, 0, FALSE},
    {"dravik", "dravik", kRecordDravik, BK_LISTENER, {BlockMayBegin, DravikBlockBytes, AnyIsAnswer},
     {kListenerPauseMs, kBitsPerByte * kMsPerSecond / kKobranDravikBaud}, 0, FALSE},
    {"hestor", "hestor", kRecordHestorE1, BK_LISTENER, {BlockMayBegin, HestorBlockBytes, AnyIsAnswer},
     {kListenerPauseMs, kBitsPerByte * kMsPerSecond / kHestorBaud}, 0, FALSE},
    {"pwm", "pwm unit=pexor reply-delay-ms=%lu", kRecordPexor, BK_EXCHANGES, {PwmMayBegin, PwmWholeBytes, PwmIsAnswer},
     {kPwmIdleMs, kBitsPerByte * kMsPerSecond / kPwmBaud}, kPwmReplyDelayMs, TRUE},
    {"pemrik", "pwm unit=pemrik reply-delay-ms=%lu", kRecordPemrik, BK_EXCHANGES,
     {PwmMayBegin, PwmWholeBytes, PwmIsAnswer}, {kPwmIdleMs, kBitsPerByte * kMsPerSecond / kPwmBaud},
     kPwmReplyDelayMs, TRUE},
    {"brondel", "brondel reply-delay-ms=%lu", kRecordBrondel, BK_EXCHANGES,
     {BrondelMayBegin, BrondelWholeBytes, BrondelIsAnswer}, {kBrondelIdleMs, kBitsPerByte * kMsPerSecond / kBrondelBaud},
     kBrondelReplyDelayMs, FALSE},
    {"miraldo", "miraldo", kRecordMiraldo, BK_MIRALDO, {nullptr, nullptr, nullptr},
     {kMiraldoBlockPauseMs, kBitsPerByte * kMsPerSecond / kMiraldoBaud, 0,
      kBitsPerByte * kMsPerSecond / kMiraldoBaud + kMiraldoBytePauseMs + kMiraldoUnitByteDelayMs},
     kMiraldoUnitAnswerDelayMs, FALSE},
};

struct BenchOptions {
    const ModelPlan* pPlan = &kPlans[0];
    CommonOptions common;         // a reply delay of 0: the plan's default
};

DWORD ReplyDelayMs(const BenchOptions& options)
{
    return options.common.dwReplyDelayMs ? options.common.dwReplyDelayMs : options.pPlan->dwDefaultReplyDelayMs;
}

// ---- blocks the listener decoded: its protocol's "Rx: 55 ..." lines ----------------

// The microsecond clock at each block line; the link thread writes (the
// protocol hook), the main thread reads after the run.
const LONG kMaxDecodes = 1 << 16;
DWORD g_adwDecodeUs[kMaxDecodes];
volatile LONG g_cBlocksDecoded = 0;
const wchar_t kRxBlockPrefix[] = L"Rx: 55 ";
// A block line holds at least the head of a block with n = 0 ("XX " per byte).
const size_t kHexCharsPerByte = 3;
const double kUsPerMs = 1000.0;
// Two decoded blocks further apart than this many of the heater's periods
// have a block between them that was not decoded.
const double kMissedBlockPeriods = 1.5;

void CountBlockLine(const wchar_t* pszLine, int, void*)
{
    const wchar_t* pszRx = wcsstr(pszLine, kRxBlockPrefix);
    if (!pszRx || wcslen(pszRx + wcslen(L"Rx: ")) + 1 < kBlockHeadBytes * kHexCharsPerByte) return;
    const LONG i = InterlockedIncrement(&g_cBlocksDecoded) - 1;
    if (i < kMaxDecodes) g_adwDecodeUs[i] = GetUsClock();
}
double BlocksDecoded() { return static_cast<double>(g_cBlocksDecoded); }

// ---- Miraldo: the blocks of both sides in one stream ----------------------------------

const BYTE kMiraldoShortestL = 3;
const BYTE kMiraldoLongestL = 16;
const char kMiraldoLinkedNote[] = "miraldo linked";

// A block [L, counter, title, data, 03] goes byte by byte, each byte but the
// last answered by the other side's complement, so the tester's and the
// unit's bytes interleave: a block is the bytes of the side that began it.
std::vector<Exchange> ParseMiraldoExchanges(const std::vector<SimLogEntry>& entries)
{
    std::vector<Exchange> exchanges;
    bool fLinked = false;
    std::string sender;
    size_t cbBlock = 0, cbWhole = 0, iFirstEntry = 0;
    double dFirstMs = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const SimLogEntry& e = entries[i];
        if (e.kind == "note" && e.text == kMiraldoLinkedNote) fLinked = true;
        if (e.kind == "purge-rx" || (e.kind == "note" && e.text.find("miraldo wakeup") == 0)) cbBlock = 0;
        if (!fLinked || (e.kind != "tester" && e.kind != "device")) continue;
        for (uint8_t b : e.bytes) {
            if (cbBlock == 0) {
                if (b < kMiraldoShortestL || b > kMiraldoLongestL) continue;
                sender = e.kind;
                cbWhole = b + size_t{1};
                iFirstEntry = i;
                dFirstMs = e.dTimeMs;
                cbBlock = 1;
                continue;
            }
            if (e.kind != sender) continue;   // the complement of a byte of the block
            if (++cbBlock < cbWhole) continue;
            cbBlock = 0;
            if (sender == "tester") {
                exchanges.push_back(Exchange{iFirstEntry, dFirstMs, cbWhole, false, 0, 0, 0});
            } else if (!exchanges.empty() && !exchanges.back().fAnswered) {
                Exchange& x = exchanges.back();
                x.fAnswered = true;
                x.iAnswerEntry = i;
                x.dAnswerEndMs = e.dTimeMs;
                x.cbAnswer = cbWhole;
            }
        }
    }
    return exchanges;
}

// ---- the run ------------------------------------------------------------------------------

struct RunContext {
    const BenchOptions* pOptions;
    const SimSession* pSim;
    RunRecord* pRun;
    bool fMeasured;
};

RunContext* g_pDialogRun = nullptr;   // the run a PWM unit's dialog measures (main thread)

void MeasureRun(RunContext* pCtx)
{
    pCtx->fMeasured = WaitForInit(&pCtx->pRun->dwInitMs) &&
                      MeasureWindow(pCtx->pOptions->common.dwDurationS, *pCtx->pSim, pCtx->pRun,
                                    pCtx->pOptions->pPlan->kind == BK_LISTENER ? BlocksDecoded : nullptr);
}

// Inside the PWM unit's dialog (its modal loop serves this thread's
// timers): the window, then Close, which stops the diagnosis and ends the
// dialog and with it the start.
void CALLBACK DialogRunTimer(HWND, UINT, UINT_PTR idEvent, DWORD)
{
    KillTimer(nullptr, idEvent);
    RunContext* pCtx = g_pDialogRun;
    if (!pCtx) return;
    g_pDialogRun = nullptr;
    MeasureRun(pCtx);
    const HWND hDlg = pCtx->pOptions->pPlan->iRecord == kRecordPexor ? Pexor.hwndDlg : Pemrik.hwndDlg;
    if (hDlg) PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
}

// The simulator's settings text of the run.
std::string ModelText(const BenchOptions& options)
{
    char szModel[96];
    snprintf(szModel, sizeof(szModel), options.pPlan->pszModelFormat,
             static_cast<unsigned long>(ReplyDelayMs(options)));
    return szModel;
}

// Runs the module against the simulator and records the window; false with
// a message on stderr when the run could not be measured.
bool RunModule(const BenchOptions& options, RunRecord* pRun)
{
    const ModelPlan& plan = *options.pPlan;
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = options.common.dwDurationS + kSimLifetimeMarginS;
    SimSession sim(kBenchPort, SimModel{ModelText(options)}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    const DeviceEntry& entry = DeviceTable[plan.iRecord];
    RunContext ctx = {&options, &sim, pRun, false};
    Program.iRunDevice = plan.iRecord;
    if (plan.fDialog) {
        g_pDialogRun = &ctx;
        SetTimer(nullptr, 0, kPumpStepMs, DialogRunTimer);
        entry.pfnStart();
        g_pDialogRun = nullptr;
    } else {
        entry.pfnStart();
        MeasureRun(&ctx);
    }
    entry.pfnStop();
    Program.iRunDevice = NO_DEVICE;
    sim.Stop();
    pRun->entries = sim.Entries();
    if (!ctx.fMeasured) fprintf(stderr, "the module did not initialise or stopped (%d stop requests)\n", StopRequests());
    return ctx.fMeasured;
}

void PrintHeading(const BenchOptions& options, const RunRecord& run)
{
    const std::string model = ModelText(options);
    printf("%s module against the simulated device (%s) on COM%d,\n"
           "%lu s measured after a start of %.1f s\n\n",
           options.pPlan->pszName, model.c_str(), kBenchPort,
           static_cast<unsigned long>(options.common.dwDurationS), run.dwInitMs / kMsPerSecond);
}

void PrintTarget(double dRatio)
{
    printf("\n");
    PrintRow("target ratio (not asserted)", "%.2f", TargetRatio(), "");
    printf("  %-34s %12s\n", "target met", dRatio >= TargetRatio() ? "yes" : "no");
}

// The blocks of the simulator's log whose last byte lies in the window, and
// the blocks the module decoded meanwhile. Their counts differ at the
// window's edges by a block in flight, so the ratio is taken from the
// decodes alone: decoded / (decoded + missed), a block missed wherever two
// decodes lie more than 1.5 of the heater's periods (from the log) apart.
int PrintListenerFigures(const BenchOptions& options, const RunRecord& run, LONG iFirstDecode)
{
    const std::vector<Telegram> blocks = ParseTelegrams(run.entries, "device", options.pPlan->shape);
    const LineRule& rule = options.pPlan->rule;
    std::vector<double> periods;
    size_t cSent = 0;
    double dBytes = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        const Telegram& t = blocks[i];
        if (t.iEndEntry < run.iWindowFirstEntry || t.iEndEntry >= run.iWindowEndEntry) continue;
        cSent++;
        dBytes += t.cb;
        if (i > 0) periods.push_back(t.dEndMs - blocks[i - 1].dEndMs);
    }
    const LONG iEndDecode = iFirstDecode + static_cast<LONG>(run.dOwnCount);
    if (cSent < 2 || run.dOwnCount < 2 || iEndDecode > kMaxDecodes) {
        fprintf(stderr, "too few blocks in the window (%zu sent, %.0f decoded)\n", cSent, run.dOwnCount);
        return 1;
    }
    const double dPeriodMs = SpreadOf(periods).dMedian;
    double dMissed = 0;
    std::vector<double> gaps;
    for (LONG i = iFirstDecode + 1; i < iEndDecode; i++) {
        const double dGapMs = (g_adwDecodeUs[i] - g_adwDecodeUs[i - 1]) / kUsPerMs;
        gaps.push_back(dGapMs);
        if (dGapMs > kMissedBlockPeriods * dPeriodMs) dMissed += static_cast<int>(dGapMs / dPeriodMs + 0.5) - 1;
    }
    const double n = static_cast<double>(cSent);
    const double dDecoded = run.dOwnCount;
    const double dLineMs = dBytes * rule.dByteMs + n * rule.dIdleMs;
    PrintHeading(options, run);
    PrintRow("blocks sent (simulator's log)", "%.0f", n, "");
    PrintRow("exchanges counted", "%.0f", dDecoded, "");
    printf("  %-34s\n", "  (an exchange here: a block decoded)");
    PrintRow("blocks missed (gaps between decodes)", "%.0f", dMissed, "");
    PrintRow("bytes per block", "%.1f", dBytes / n, "");
    PrintRow("blocks per second, decoded", "%.2f", dDecoded * kMsPerSecond / run.dWallMs, "/s");
    PrintRow("blocks per second, line limit", "%.2f", n * kMsPerSecond / dLineMs, "/s");
    PrintRow("ratio decoded / (decoded + missed)", "%.3f", dDecoded / (dDecoded + dMissed), "");
    PrintRow("CPU per block (user + kernel)", "%.2f", run.dCpuMs / dDecoded, "ms");
    PrintRow("CPU load of the process", "%.1f", run.dCpuMs * kPercent / run.dWallMs, "%");
    if (run.dServerCpuMs >= 0) PrintRow("wineserver CPU per block", "%.2f", run.dServerCpuMs / dDecoded, "ms");
    PrintCounts(run, dDecoded);
    printf("\n");
    PrintSpread("heater's period (simulator clock)", SpreadOf(periods));
    PrintSpread("between two decodes (bench clock)", SpreadOf(gaps));
    PrintTarget(dDecoded / (dDecoded + dMissed));
    return 0;
}

// Exchanges the simulator must have heard before KDS.exe's window opens:
// the connect and the initial pass are over and the cyclic poll runs.
const size_t kKdsWarmupExchanges = 20;

// KDS.exe with the same unit, for the families whose start needs no
// operator (the PWM units' dialog does) and whose figures are exchanges.
bool RunKdsOfPlan(const BenchOptions& options)
{
    const ModelPlan& plan = *options.pPlan;
    const KdsBenchRun setup = {kBenchPort,
                               plan.iRecord,
                               ModelText(options),
                               &plan.shape,
                               plan.kind == BK_MIRALDO ? ParseMiraldoExchanges : nullptr,
                               kKdsWarmupExchanges,
                               options.common.dwDurationS,
                               false};
    return RunKdsBothViews("the same unit", setup, ReplyDelayMs(options), plan.rule);
}

int PrintExchangeFigures(const BenchOptions& options, const RunRecord& run)
{
    const ModelPlan& plan = *options.pPlan;
    const std::vector<Exchange> all =
        plan.kind == BK_MIRALDO ? ParseMiraldoExchanges(run.entries) : ParseExchanges(run.entries, plan.shape);
    Figures fig;
    if (!ComputeFigures(all, run, ReplyDelayMs(options), plan.rule, &fig)) {
        fprintf(stderr, "no complete exchange in the window\n");
        return 1;
    }
    PrintHeading(options, run);
    PrintLineFigures(run, fig, plan.rule);
    PrintTarget(fig.dLineMs / fig.dSpanMs);
    fflush(stdout);
    if (options.common.fModuleOnly || plan.fDialog) return 0;
    return RunKdsOfPlan(options) ? 0 : 1;
}

int RunBench(const void* pvOptions)
{
    const BenchOptions& options = *static_cast<const BenchOptions*>(pvOptions);
    RunRecord run;
    bool fRan = false;
    {
        BenchProgram program(options.common.traceFile, L"SpecialBenchFrame", kBenchPort);
        InitParBase();
        InterlockedExchange(&g_cBlocksDecoded, 0);
        SetProtocolLineHook(CountBlockLine, nullptr);
        const DeviceEntry& entry = DeviceTable[options.pPlan->iRecord];
        entry.pfnInit();
        fRan = RunModule(options, &run);
        entry.pfnExit();
        SetProtocolLineHook(nullptr, nullptr);
        ExitParBase();
    }
    if (!fRan) return 1;
    if (options.pPlan->kind != BK_LISTENER) return PrintExchangeFigures(options, run);
    return PrintListenerFigures(options, run, static_cast<LONG>(run.dOwnCountStart));
}

const ModelPlan* PlanOf(const std::string& name)
{
    for (const ModelPlan& plan : kPlans)
        if (name == plan.pszName) return &plan;
    return nullptr;
}

bool ParseOptions(int argc, char** argv, BenchOptions* pOptions)
{
    pOptions->common.traceFile = kDefaultTraceFile;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            pOptions->pPlan = PlanOf(argv[++i]);
            if (!pOptions->pPlan) return false;
        } else if (!ParseCommonOption(argc, argv, &i, &pOptions->common)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    SpinIfAsked(argc, argv);
    BenchOptions options;
    if (ParseOptions(argc, argv, &options)) return RunQuietThenLoaded(options.common.dwLoad, RunBench, &options);
    PrintLineBenchUsage("kds_special_bench.exe", "[--model kobran|dravik|hestor|pwm|pemrik|brondel|miraldo]");
    return kLineBenchUsageExit;
}
