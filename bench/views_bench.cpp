// Cost of the live views on the user-interface thread: the real N-Bus module
// polls the simulator's heater (version 0x33, heating from the first
// telegram, so temperature and supply voltage move) on a COM line at
// 2400 Bd, while the overview, the 20-curve actual-values graph, both,
// neither, or the protocol view (its Tx and Rx lines) are open in a shown
// MDI frame on the test display. For a fixed time after the initialisation
// it counts, on the thread that runs the views:
//
//   - CPU time of that thread per second (GetThreadTimes);
//   - value changes per second (the base's change notifications);
//   - overview and graph repaints per second (their WM_PAINT);
//   - the delay from a value's store to the repaint that shows it: for the
//     overview the first paint whose update region meets an item of the
//     parameter, for the graph the first paint after the sample that
//     carries the stored value;
//   - for the protocol view (row "protocol": opened with the run; row
//     "protfull": its ring of 2000 lines filled first, as after some minutes
//     of polling, when a view that follows the newest line no longer moves
//     its scroll bar): lines shown, the wake-ups that hand them over,
//     the terminal's flushes (which draw the new rows themselves) and
//     paints per second, the ends of the scroll bar's period and the bar's
//     redraws, and the time spent in each of those handlers (wall time, so
//     a busy machine adds to it; a handler that waits for the display shows
//     more wall time than the thread's CPU).
//
// Nothing here asserts speed; it prints figures.
//
//   kds_views_bench.exe [SECONDS] [--trace FILE] [--only VIEWS]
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
#include "core/protocol.h"
#include "ui/protview.h"
#include "core/settings.h"
#include "core/terminal.h"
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
// The protocol view takes the whole client, as a user watching the line would.
const int kProtViewWidth = 880;

// Parameter indices the base can have (the N-Bus module has 389 rows).
const DWORD kMaxPars = 1024;

struct BenchOptions {
    DWORD dwDurationS = kDefaultDurationS;
    std::string traceFile = kDefaultTraceFile;
    std::string only;      // run only the row of this name; empty: all
};

struct Mode {
    const char* pszName;
    bool fOverview;
    bool fGraph;
    bool fProtocol;
    bool fFullRing;    // the protocol view's ring filled first, as after minutes of polling
};

const Mode kModes[] = {
    {"none", false, false, false, false},
    {"overview", true, false, false, false},
    {"graph", false, true, false, false},
    {"both", true, true, false, false},
    {"protocol", false, false, true, false},
    {"protfull", false, false, true, true},
};

// Time the user-interface thread spends in one kind of handler.
struct HandlerTime {
    long cCalls = 0;
    double dMs = 0;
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
    // Protocol view, user-interface thread.
    HandlerTime wakes;          // WM_PROTVIEW_LINES: the queued lines handed to the terminal
    HandlerTime flushes;        // the terminal's flush timer
    HandlerTime barPeriods;     // the end of a scroll-bar period (draws the bar if it moved)
    HandlerTime termPaints;     // the terminal's WM_PAINT
    HandlerTime termOther;      // anything else the terminal handles
};

Counters* g_pCounters = nullptr;
WNDPROC g_pfnOverviewProc = nullptr;
WNDPROC g_pfnGraphProc = nullptr;
WNDPROC g_pfnProtViewProc = nullptr;
WNDPROC g_pfnTerminalProc = nullptr;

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

LRESULT CallTimed(HandlerTime* pTime, WNDPROC pfnProc, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const DWORD dwStart = GetUsClock();
    const LRESULT lResult = CallWindowProcW(pfnProc, hwnd, uMsg, wParam, lParam);
    pTime->cCalls++;
    pTime->dMs += DelayMs(dwStart, GetUsClock());
    return lResult;
}

LRESULT CALLBACK CountingProtViewProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    Counters* c = g_pCounters;
    if (uMsg == WM_PROTVIEW_LINES && c && c->fCounting.load())
        return CallTimed(&c->wakes, g_pfnProtViewProc, hwnd, uMsg, wParam, lParam);
    return CallWindowProcW(g_pfnProtViewProc, hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CountingTerminalProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    Counters* c = g_pCounters;
    if (!c || !c->fCounting.load()) return CallWindowProcW(g_pfnTerminalProc, hwnd, uMsg, wParam, lParam);
    HandlerTime* pTime = &c->termOther;
    if (uMsg == WM_TIMER && wParam == kTermFlushTimerId) pTime = &c->flushes;
    else if (uMsg == WM_TIMER && wParam == kTermBarTimerId) pTime = &c->barPeriods;
    else if (uMsg == WM_PAINT) pTime = &c->termPaints;
    return CallTimed(pTime, g_pfnTerminalProc, hwnd, uMsg, wParam, lParam);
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
    DWORD cProtLines = 0;
    DWORD cBarRedraws = 0;
    HandlerTime wakes, flushes, barPeriods, termPaints, termOther;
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
    if (mode.fProtocol) {
        OpenProtView();
        MoveWindow(GetProtViewWindow(), kOverviewLeft, kViewTop, kProtViewWidth, kViewHeight, TRUE);
        g_pfnProtViewProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            GetProtViewWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProtViewProc)));
        g_pfnTerminalProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            GetProtTerminalWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingTerminalProc)));
        if (mode.fFullRing)
            for (int i = 0; i < kProtViewLines; i++)
                AddProtocolLine((L"filled before the run " + std::to_wstring(i)).c_str(), PLC_NOTE);
    }
}

DWORD ProtLinesAdded()
{
    const TerminalState* st = GetTerminalState(GetProtTerminalWindow());
    return st ? st->dwLinesAdded : 0;
}

DWORD ProtBarRedraws()
{
    const TerminalState* st = GetTerminalState(GetProtTerminalWindow());
    return st ? st->cBarRedraws : 0;
}

// The subclass procedures are taken off before the views close, so that
// nothing counts into a finished run.
void CloseViews()
{
    if (GetOverviewWindow() && g_pfnOverviewProc)
        SetWindowLongPtrW(GetOverviewWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnOverviewProc));
    if (GetTrendGraphWindow() && g_pfnGraphProc)
        SetWindowLongPtrW(GetTrendGraphWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnGraphProc));
    if (GetProtTerminalWindow() && g_pfnTerminalProc)
        SetWindowLongPtrW(GetProtTerminalWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnTerminalProc));
    if (GetProtViewWindow() && g_pfnProtViewProc)
        SetWindowLongPtrW(GetProtViewWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnProtViewProc));
    g_pfnOverviewProc = g_pfnGraphProc = g_pfnProtViewProc = g_pfnTerminalProc = nullptr;
    CloseOverview();
    CloseTrendView();
    CloseProtView();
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
        const DWORD cLinesStart = ProtLinesAdded();
        const DWORD cBarStart = ProtBarRedraws();
        while (GetMsClock() - dwStart < options.dwDurationS * kMsPerSecond && !stub.StopRequests())
            PumpFor(kPumpStepMs);
        r.dUiCpuMs = ThreadCpuMs() - dCpuStart;
        r.dWallMs = GetMsClock() - dwStart;
        r.cProtLines = ProtLinesAdded() - cLinesStart;
        r.cBarRedraws = ProtBarRedraws() - cBarStart;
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
    r.wakes = counters.wakes;
    r.flushes = counters.flushes;
    r.barPeriods = counters.barPeriods;
    r.termPaints = counters.termPaints;
    r.termOther = counters.termOther;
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
    for (const auto& row : results) {
        const Result& r = row.second;
        if (!r.fOk || !row.first->fProtocol) continue;
        const double dSeconds = r.dWallMs / kMsPerSecond;
        printf("\nprotocol view: %.1f lines/s shown, scroll bar drawn %.2f times/s\n", r.cProtLines / dSeconds,
               r.cBarRedraws / dSeconds);
        printf("%-22s %9s %12s %12s\n", "handler", "calls/s", "ms/s", "us/call");
        const std::pair<const char*, const HandlerTime*> handlers[] = {
            {"lines handed over", &r.wakes},
            {"terminal flush timer", &r.flushes},
            {"scroll-bar period end", &r.barPeriods},
            {"terminal paint", &r.termPaints},
            {"terminal other", &r.termOther},   // the lines themselves (WM_TERM_ADDLINE) among them
        };
        for (const auto& h : handlers) {
            printf("%-22s %9.1f %12.2f %12.0f\n", h.first, h.second->cCalls / dSeconds, h.second->dMs / dSeconds,
                   h.second->cCalls ? h.second->dMs * kUsPerMs / h.second->cCalls : 0.0);
        }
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
        if (arg == "--only" && i + 1 < argc) {
            pOptions->only = argv[++i];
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
    RegisterTerminalClass(hInst);
    RegisterProtViewClass(hInst);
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
        for (const Mode& mode : kModes)
            if (options.only.empty() || options.only == mode.pszName)
                results.emplace_back(&mode, RunMode(options, mode, stub));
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
        fprintf(stderr,
                "usage: kds_views_bench.exe [SECONDS (1..%lu, default %lu)] [--trace FILE]\n"
                "       [--only none|overview|graph|both|protocol|protfull]\n",
                static_cast<unsigned long>(kMaxDurationS), static_cast<unsigned long>(kDefaultDurationS));
        return 2;
    }
    return RunBench(options);
}
