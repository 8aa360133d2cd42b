// Cost of the live views on the user-interface thread: the real N-Bus module
// polls the simulator's heater (version 0x33, heating from the first
// telegram, so temperature and supply voltage move) on a COM line at
// 2400 Bd, while the overview, the 20-curve actual-values graph, both or
// neither are open in a shown MDI frame on the test display. For a fixed
// time after the initialisation it counts, on the thread that runs the
// views:
//
//   - CPU time of that thread per second (GetThreadTimes);
//   - value changes per second (the base's change notifications);
//   - overview and graph repaints per second (their WM_PAINT);
//   - the delay from a value's store to the repaint that shows it: for the
//     overview the first paint whose update region meets an item of the
//     parameter, for the graph the first paint after the sample that
//     carries the stored value.
//
// Nothing here asserts speed; it prints figures.
//
//   kds_views_bench.exe [SECONDS] [--trace FILE]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/nbus/nbus_module.h"
#include "tests/support/frame_stub.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/sim_session.h"
#include "ui/overview.h"
#include "ui/overview_paint.h"
#include "ui/trend_graph.h"
#include "ui/trend_view.h"
#include "ui/ui.h"

namespace {

// The N-Bus benchmark takes COM1; this one keeps to COM2 so that both can
// wait for each other's port instead of sharing one.
const int kBenchPort = 2;
const DWORD kDefaultDurationS = 20;
const DWORD kMaxDurationS = 3600;
const char kSimModel[] = "nbus version=0x33 start=heating";
const char kDefaultTraceFile[] = "views_bench_trace.txt";

// Bounds against a hung run, not timing figures.
const DWORD kInitBoundMs = 60000;
const DWORD kSimLifetimeMarginS = 300;
const DWORD kPumpStepMs = 100;
// After the ready mark the module reads its first slow entries and the
// graph takes its first samples; the window starts after this.
const DWORD kSettleMs = 2000;

const double kMsPerSecond = 1000.0;
const double kUsPerMs = 1000.0;
const double k100nsPerMs = 10000.0;
const double kPercent = 100.0;

// Where the views stand in the frame's client (880 x 600): side by side,
// each the same size whichever is open.
const int kViewTop = 0;
const int kViewWidth = 440;
const int kViewHeight = 600;
const int kOverviewLeft = 0;
const int kGraphLeft = 440;

// Parameter indices the base can have (the N-Bus module has 389 rows).
const DWORD kMaxPars = 1024;

struct BenchOptions {
    DWORD dwDurationS = kDefaultDurationS;
    std::string traceFile = kDefaultTraceFile;
};

struct Mode {
    const char* pszName;
    bool fOverview;
    bool fGraph;
};

const Mode kModes[] = {
    {"none", false, false},
    {"overview", true, false},
    {"graph", false, true},
    {"both", true, true},
};

// What a run measures; the counters are written by the module's threads
// (changes, stores) and by the user-interface thread (paints, samples).
struct Counters {
    std::atomic<bool> fCounting{false};
    std::atomic<long> cChanges{0};
    // Microsecond clock of the first store of each parameter that no
    // repaint has shown yet; 0 when none is waiting.
    std::atomic<DWORD> adwOverviewPending[kMaxPars];
    std::atomic<DWORD> adwGraphPending[kMaxPars];
    // Graph: the store time of a value that a sample has taken (per curve),
    // waiting for the next paint; user-interface thread.
    DWORD adwSampled[kTrendMaxCurves] = {};
    DWORD adwCurvePar[kTrendMaxCurves] = {};
    int nCurves = 0;
    long cOverviewPaints = 0;
    long cGraphPaints = 0;
    std::vector<double> overviewDelaysMs;
    std::vector<double> graphDelaysMs;
};

Counters* g_pCounters = nullptr;
WNDPROC g_pfnOverviewProc = nullptr;
WNDPROC g_pfnGraphProc = nullptr;

// A nonzero stamp for "now" (0 means nothing waits).
DWORD StampNow()
{
    const DWORD dw = GetUsClock();
    return dw ? dw : 1;
}

double DelayMs(DWORD dwFromUs, DWORD dwToUs)
{
    return static_cast<double>(dwToUs - dwFromUs) / kUsPerMs;
}

// Parameter-base callback, in the module's thread.
void OnParNotify(UINT uKind, DWORD dwIndex, DWORD)
{
    Counters* c = g_pCounters;
    if (!c || uKind != WM_PB_CHANGE_NOTIFY || dwIndex >= kMaxPars || !c->fCounting.load()) return;
    c->cChanges++;
    DWORD dwNone = 0;
    const DWORD dwNow = StampNow();
    c->adwOverviewPending[dwIndex].compare_exchange_strong(dwNone, dwNow);
    dwNone = 0;
    c->adwGraphPending[dwIndex].compare_exchange_strong(dwNone, dwNow);
}

void TakeOverviewDelays(HWND hwnd)
{
    Counters* c = g_pCounters;
    RECT rcUpdate;
    if (!GetUpdateRect(hwnd, &rcUpdate, FALSE)) return;
    const DWORD dwNow = GetUsClock();
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    const OverviewItem* pItems = nullptr;
    const int n = GetDeviceEntry(Program.iCurDevice)->pfnGetOverviewLayout(&pItems);
    for (int i = 0; i < n; i++) {
        const DWORD dwPar = pItems[i].dwPar;
        if (pItems[i].wKind == OVI_TEXT || dwPar >= kMaxPars) continue;
        const RECT rcItem = GetOverviewItemRect(&rcClient, &pItems[i]);
        RECT rcMeet;
        if (!IntersectRect(&rcMeet, &rcItem, &rcUpdate)) continue;
        const DWORD dwStore = c->adwOverviewPending[dwPar].exchange(0);
        if (dwStore) c->overviewDelaysMs.push_back(DelayMs(dwStore, dwNow));
    }
}

LRESULT CALLBACK CountingOverviewProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    Counters* c = g_pCounters;
    if (uMsg == WM_PAINT && c && c->fCounting.load()) {
        c->cOverviewPaints++;
        TakeOverviewDelays(hwnd);
    }
    return CallWindowProcW(g_pfnOverviewProc, hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CountingGraphProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    Counters* c = g_pCounters;
    if (c && c->fCounting.load()) {
        if (uMsg == WM_TREND_ADDVALUES && wParam < static_cast<WPARAM>(c->nCurves)) {
            // This sample carries every store of its parameter made so far.
            const DWORD dwStore = c->adwGraphPending[c->adwCurvePar[wParam]].exchange(0);
            if (dwStore && !c->adwSampled[wParam]) c->adwSampled[wParam] = dwStore;
        } else if (uMsg == WM_PAINT) {
            c->cGraphPaints++;
            const DWORD dwNow = GetUsClock();
            for (int k = 0; k < c->nCurves; k++) {
                if (!c->adwSampled[k]) continue;
                c->graphDelaysMs.push_back(DelayMs(c->adwSampled[k], dwNow));
                c->adwSampled[k] = 0;
            }
        }
    }
    return CallWindowProcW(g_pfnGraphProc, hwnd, uMsg, wParam, lParam);
}

// Handles the thread's messages for up to dwMs without spinning.
void PumpFor(DWORD dwMs)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, dwMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void PumpForMs(DWORD dwMs)
{
    const DWORD dwStart = GetMsClock();
    while (GetMsClock() - dwStart < dwMs) PumpFor(kPumpStepMs);
}

double ThreadCpuMs()
{
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetThreadTimes(GetCurrentThread(), &ftCreate, &ftExit, &ftKernel, &ftUser)) return 0;
    const ULONGLONG ullKernel = (static_cast<ULONGLONG>(ftKernel.dwHighDateTime) << 32) | ftKernel.dwLowDateTime;
    const ULONGLONG ullUser = (static_cast<ULONGLONG>(ftUser.dwHighDateTime) << 32) | ftUser.dwLowDateTime;
    return static_cast<double>(ullKernel + ullUser) / k100nsPerMs;
}

struct Result {
    bool fOk = false;
    double dWallMs = 0;
    double dUiCpuMs = 0;
    long cChanges = 0;
    long cOverviewPaints = 0;
    long cGraphPaints = 0;
    int nCurves = 0;
    std::vector<double> overviewDelaysMs;
    std::vector<double> graphDelaysMs;
};

bool WaitForReady(const FrameStub& stub)
{
    const DWORD dwStart = GetMsClock();
    while (!fParBaseReady()) {
        if (stub.StopRequests() || GetMsClock() - dwStart > kInitBoundMs) return false;
        PumpFor(kPumpStepMs);
    }
    return true;
}

void OpenViews(const Mode& mode)
{
    if (mode.fOverview) {
        OpenOverview();
        MoveWindow(GetOverviewWindow(), kOverviewLeft, kViewTop, kViewWidth, kViewHeight, TRUE);
        g_pfnOverviewProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            GetOverviewWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingOverviewProc)));
    }
    if (mode.fGraph) {
        OpenTrendView();
        MoveWindow(GetTrendViewWindow(), kGraphLeft, kViewTop, kViewWidth, kViewHeight, TRUE);
        g_pfnGraphProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            GetTrendGraphWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingGraphProc)));
    }
}

// The subclass procedures are taken off before the views close, so that
// nothing counts into a finished run.
void CloseViews()
{
    if (GetOverviewWindow() && g_pfnOverviewProc)
        SetWindowLongPtrW(GetOverviewWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnOverviewProc));
    if (GetTrendGraphWindow() && g_pfnGraphProc)
        SetWindowLongPtrW(GetTrendGraphWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnGraphProc));
    g_pfnOverviewProc = g_pfnGraphProc = nullptr;
    CloseOverview();
    CloseTrendView();
    PumpFor(0);
}

Result RunMode(const BenchOptions& options, const Mode& mode, const FrameStub& stub)
{
    Result r;
    Counters counters;
    for (DWORD i = 0; i < kMaxPars; i++) {
        counters.adwOverviewPending[i] = 0;
        counters.adwGraphPending[i] = 0;
    }
    g_pCounters = &counters;
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = options.dwDurationS + kSimLifetimeMarginS;
    SimSession sim(kBenchPort, SimModel{kSimModel}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        g_pCounters = nullptr;
        return r;
    }
    OpenViews(mode);
    StartNBus();
    bool fOk = WaitForReady(stub);
    if (fOk) {
        PumpForMs(kSettleMs);
        if (mode.fGraph) counters.nCurves = ChooseTrendCurves(counters.adwCurvePar, kTrendMaxCurves);
        r.nCurves = mode.fGraph ? GetTrendCurveCount() : 0;
        counters.fCounting = true;
        const DWORD dwStart = GetMsClock();
        const double dCpuStart = ThreadCpuMs();
        while (GetMsClock() - dwStart < options.dwDurationS * kMsPerSecond && !stub.StopRequests())
            PumpFor(kPumpStepMs);
        r.dUiCpuMs = ThreadCpuMs() - dCpuStart;
        r.dWallMs = GetMsClock() - dwStart;
        counters.fCounting = false;
        fOk = stub.StopRequests() == 0;
    }
    CloseViews();
    StopNBus();
    sim.Stop();
    g_pCounters = nullptr;
    if (!fOk) {
        fprintf(stderr, "%s: the module did not initialise or stopped\n", mode.pszName);
        return r;
    }
    r.fOk = true;
    r.cChanges = counters.cChanges.load();
    r.cOverviewPaints = counters.cOverviewPaints;
    r.cGraphPaints = counters.cGraphPaints;
    r.overviewDelaysMs = counters.overviewDelaysMs;
    r.graphDelaysMs = counters.graphDelaysMs;
    return r;
}

std::string DelayText(std::vector<double> delays)
{
    if (delays.empty()) return "-";
    std::sort(delays.begin(), delays.end());
    char sz[64];
    snprintf(sz, sizeof sz, "%.1f / %.1f", delays[delays.size() / 2], delays.back());
    return sz;
}

void PrintResults(const BenchOptions& options, const std::vector<std::pair<const Mode*, Result>>& results)
{
    printf("N-Bus module against the simulated heater (%s) on COM%d at 2400 Bd,\n"
           "cycle time %lu ms, views %d x %d px, %lu s measured per row after the initialisation\n\n",
           kSimModel, kBenchPort, static_cast<unsigned long>(Program.dwCycleTime), kViewWidth, kViewHeight,
           static_cast<unsigned long>(options.dwDurationS));
    printf("%-9s %8s %9s %9s %9s %9s %7s %17s %17s\n", "views", "UI CPU", "UI CPU", "changes", "overview", "graph",
           "curves", "overview delay", "graph delay");
    printf("%-9s %8s %9s %9s %9s %9s %7s %17s %17s\n", "", "ms/s", "%", "/s", "paints/s", "paints/s", "",
           "median/max ms", "median/max ms");
    for (const auto& row : results) {
        const Result& r = row.second;
        if (!r.fOk) {
            printf("%-9s (no figures)\n", row.first->pszName);
            continue;
        }
        const double dSeconds = r.dWallMs / kMsPerSecond;
        printf("%-9s %8.1f %9.2f %9.1f %9.1f %9.1f %7d %17s %17s\n", row.first->pszName, r.dUiCpuMs / dSeconds,
               r.dUiCpuMs * kPercent / r.dWallMs, r.cChanges / dSeconds, r.cOverviewPaints / dSeconds,
               r.cGraphPaints / dSeconds, r.nCurves, DelayText(r.overviewDelaysMs).c_str(),
               DelayText(r.graphDelaysMs).c_str());
    }
}

bool ParseOptions(int argc, char** argv, BenchOptions* pOptions)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--trace" && i + 1 < argc) {
            pOptions->traceFile = argv[++i];
            continue;
        }
        char* pEnd = nullptr;
        const unsigned long ul = strtoul(argv[i], &pEnd, 10);
        if (!*argv[i] || *pEnd || ul == 0 || ul > kMaxDurationS) return false;
        pOptions->dwDurationS = static_cast<DWORD>(ul);
    }
    return true;
}

int RunBench(const BenchOptions& options)
{
    FILE* pTrace = fopen(options.traceFile.c_str(), "wb");
    TraceSetStream(pTrace ? pTrace : stderr);
    MsgBoxScriptInstall();
    ResetProgramState();
    ResetSettings();
    Program.hResInstance = GetModuleHandleW(nullptr);
    const HINSTANCE hInst = GetModuleHandleW(nullptr);
    RegisterOverviewClass(hInst);
    RegisterTrendGraphClass(hInst);
    RegisterTrendViewClass(hInst);
    std::vector<std::pair<const Mode*, Result>> results;
    {
        MdiTestFrame frame;
        if (!frame.Ok()) {
            fprintf(stderr, "no MDI frame (is the display up?)\n");
            return 1;
        }
        // Shown, so that the views really paint; the module's requests go to
        // the stand-in frame.
        const HWND hwndMdiFrame = Program.hwndFrame;
        ShowWindow(hwndMdiFrame, SW_SHOWNOACTIVATE);
        UpdateWindow(hwndMdiFrame);
        FrameStub stub;
        Program.hwndFrame = stub.Window();
        Settings.Setting.iComPort = kBenchPort;
        Program.iCurDevice = 0;
        InitParBase();
        RegisterParNotifyFunc(OnParNotify, ~0u, 0);
        InitNBus();
        for (const Mode& mode : kModes) results.emplace_back(&mode, RunMode(options, mode, stub));
        ExitNBus();
        UnregisterParNotifyFunc(OnParNotify);
        ExitParBase();
        for (const MsgBoxLogEntry& e : MsgBoxScriptLog())
            fprintf(stderr, "message box %u: %ls\n", e.idText, e.text.c_str());
        Program.hwndFrame = hwndMdiFrame;   // the MDI frame destroys its own window
    }
    MsgBoxScriptRemove();
    TraceSetStream(nullptr);
    if (pTrace) fclose(pTrace);
    PrintResults(options, results);
    for (const auto& row : results)
        if (!row.second.fOk) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: kds_views_bench.exe [SECONDS (1..%lu, default %lu)] [--trace FILE]\n",
                static_cast<unsigned long>(kMaxDurationS), static_cast<unsigned long>(kDefaultDurationS));
        return 2;
    }
    return RunBench(options);
}
