// The bus monitor's fault pulses on a COM line: the real monitor (its slots
// and fault-pulse thread, the real serial layer on a pseudo-terminal whose
// far end the simulator holds) fires bursts of breaks for a few noise
// settings, and the serial layer's line observer tells when each break
// began and ended. From those time stamps the bench prints each pulse's
// width and each period (break to next break in a burst) against what the
// limited settings let the monitor draw: mean, the range seen, and the
// worst distance of a single pulse outside the drawable range. Nothing
// here asserts speed; it prints figures.
//
// The layer stamps its notes on the millisecond clock, too coarse for
// widths of 10 to 500 us, so the observer also reads the microsecond clock
// as each note arrives (the note is made right after the Win32 call, in
// the pulse thread, so both stamps follow the call by the same few us).
//
//   kds_pulse_bench.exe [BURSTS] [--trace FILE]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/serial.h"
#include "core/settings.h"
#include "core/timing.h"
#include "devices/nbus/nbus_monitor.h"
#include "tests/support/sim_session.h"
#include "ui/settings_dialogs.h"

namespace {

using namespace bench;

const int kBenchPort = 1;   // the bench runs on its own, so it may take the first port
const DWORD kDefaultBursts = 5;
const DWORD kMaxBursts = 1000;
const char kDefaultTraceFile[] = "pulse_bench_trace.txt";
const double kUsPerMs = 1000.0;
// Bounds against a hung burst, not timing figures: 20 pulses of 100 ms.
const DWORD kBurstBoundMs = 30000;
const DWORD kSimLifetimeS = 3600;
// After a burst's last break, before the next burst is asked for: the
// pulse thread finishes the last period (at most 100 ms) and waits again.
const DWORD kBetweenBurstsMs = 200;

struct BenchOptions {
    DWORD dwBursts = kDefaultBursts;
    std::string traceFile = kDefaultTraceFile;
};

// Settings as stored (Period1, Period2 in ms, Pulse1, Pulse2 in us, Count),
// some beyond the limits the monitor applies.
struct PulseCase {
    const char* pszName;
    BugGenSection settings;
};
const PulseCase kCases[] = {
    {"shortest: 1 ms, 10 us", {1, 1, 10, 10, 20}},
    {"20 ms, 100 us", {20, 20, 100, 100, 20}},
    {"5 ms, widest 500 us", {5, 5, 500, 500, 20}},
    {"longest: 100 ms, 500 us", {100, 100, 500, 500, 10}},
    {"full ranges 1..100 ms, 10..500 us", {1, 100, 10, 500, 20}},
    {"reversed, beyond limits", {30, 5, 900, 100, 65535}},
};

// One break edge as the observer saw it.
struct Edge {
    ComLineEvent event;
    DWORD dwUs;        // the microsecond clock as the note arrived
};

// The break edges of every port while it lives.
class EdgeLog {
public:
    EdgeLog() : observer_{Note, this} { ComSetLineObserver(&observer_); }
    ~EdgeLog() { ComSetLineObserver(nullptr); }
    EdgeLog(const EdgeLog&) = delete;
    EdgeLog& operator=(const EdgeLog&) = delete;
    std::vector<Edge> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Edge> edges;
        edges.swap(edges_);
        return edges;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return edges_.size();
    }

private:
    // The pulse thread, right after each break call.
    static void Note(const ComLineNote* pNote, void* pv)
    {
        const DWORD dwUs = GetUsClock();
        if (pNote->event != CLE_BREAK_ON && pNote->event != CLE_BREAK_OFF) return;
        EdgeLog* pLog = static_cast<EdgeLog*>(pv);
        std::lock_guard<std::mutex> lock(pLog->mutex_);
        pLog->edges_.push_back(Edge{pNote->event, dwUs});
    }
    ComLineObserver observer_;
    std::mutex mutex_;
    std::vector<Edge> edges_;
};

// What the monitor may draw: lo + (random % (hi - lo)), so hi itself only
// when lo equals it; and the mean of that draw.
struct Drawable {
    double dLo, dHi, dMean;
};
Drawable DrawableOf(DWORD dwLo, DWORD dwHi, double dUnit)
{
    const double dTop = dwHi > dwLo ? dwHi - 1.0 : dwLo;
    return Drawable{dwLo * dUnit, dTop * dUnit, (dwLo + dTop) / 2 * dUnit};
}

// Measured values of one kind against what could be drawn.
struct Measure {
    std::vector<double> values;
    double dWorst = 0;   // the distance of a value outside [lo, hi] with the largest size, signed
    void Add(double d, const Drawable& drawable)
    {
        values.push_back(d);
        double dOut = 0;
        if (d < drawable.dLo) dOut = d - drawable.dLo;
        if (d > drawable.dHi) dOut = d - drawable.dHi;
        if (std::fabs(dOut) > std::fabs(dWorst)) dWorst = dOut;
    }
};

// Reads one burst's edges into the widths and periods (us); false when the
// edges do not alternate on, off from a break on.
bool TakeBurst(const std::vector<Edge>& edges, const Drawable& width, const Drawable& period, Measure* pWidths,
               Measure* pPeriods)
{
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        if (edges[i].event != CLE_BREAK_ON || edges[i + 1].event != CLE_BREAK_OFF) return false;
        pWidths->Add(static_cast<double>(edges[i + 1].dwUs - edges[i].dwUs), width);
        if (i >= 2) pPeriods->Add(static_cast<double>(edges[i].dwUs - edges[i - 2].dwUs), period);
    }
    return edges.size() % 2 == 0;
}

// Waits, serving the frame, until n edges have come; false after the bound.
bool WaitForEdges(EdgeLog* pLog, size_t n)
{
    const DWORD dwStart = GetMsClock();
    while (pLog->Count() < n) {
        if (GetMsClock() - dwStart > kBurstBoundMs) return false;
        PumpFor(1);
    }
    return true;
}

void PrintMeasure(const char* pszName, const Measure& m, const Drawable& drawable, double dUnit, const char* pszUnit)
{
    const Spread s = SpreadOf(m.values);
    printf("    %-7s set %7.1f..%-7.1f mean %8.1f (set %7.1f)  min %8.1f  max %8.1f  worst outside %+8.1f %s\n",
           pszName, drawable.dLo / dUnit, drawable.dHi / dUnit, s.dMean / dUnit, drawable.dMean / dUnit,
           s.dMin / dUnit, s.dMax / dUnit, m.dWorst / dUnit, pszUnit);
}

// The bursts of one case; false when a burst did not come whole.
bool RunCase(const BenchOptions& options, const PulseCase& c)
{
    Settings.BugGen = c.settings;
    const NoiseGenValues v = LimitNoiseGenValues(NoiseGenValues{
        static_cast<DWORD>(c.settings.iPeriod1), static_cast<DWORD>(c.settings.iPeriod2),
        static_cast<DWORD>(c.settings.iPulse1), static_cast<DWORD>(c.settings.iPulse2),
        static_cast<DWORD>(c.settings.iCount)});
    const Drawable width = DrawableOf(v.dwPulse1Us, v.dwPulse2Us, 1);
    const Drawable period = DrawableOf(v.dwPeriod1Ms, v.dwPeriod2Ms, kUsPerMs);
    Measure widths, periods;
    EdgeLog log;
    for (DWORD n = 0; n < options.dwBursts; n++) {
        SetOperatingModeNBusMonitor(OPMODE_NOISE_GENERATOR);
        if (!WaitForEdges(&log, 2 * v.dwCount)) {
            fprintf(stderr, "%s: burst %lu incomplete (%zu edges)\n", c.pszName, static_cast<unsigned long>(n),
                    log.Count());
            return false;
        }
        PumpFor(kBetweenBurstsMs);
        const std::vector<Edge> edges = log.Take();
        if (edges.size() != 2 * v.dwCount || !TakeBurst(edges, width, period, &widths, &periods)) {
            fprintf(stderr, "%s: burst %lu gave %zu edges, not %lu alternating\n", c.pszName,
                    static_cast<unsigned long>(n), edges.size(), static_cast<unsigned long>(2 * v.dwCount));
            return false;
        }
    }
    printf("  %s: %lu bursts of %lu (stored %d..%d ms, %d..%d us, count %d)\n", c.pszName,
           static_cast<unsigned long>(options.dwBursts), static_cast<unsigned long>(v.dwCount), c.settings.iPeriod1,
           c.settings.iPeriod2, c.settings.iPulse1, c.settings.iPulse2, c.settings.iCount);
    PrintMeasure("width", widths, width, 1, "us");
    if (!periods.values.empty()) PrintMeasure("period", periods, period, kUsPerMs, "ms");
    fflush(stdout);
    return true;
}

bool RunMonitor(const BenchOptions& options)
{
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = kSimLifetimeS;
    SimSession sim(kBenchPort, "line baud=2400 format=8E1\n", simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    StartNBusMonitor();
    if (!IsRunningNBusMonitor()) {
        fprintf(stderr, "the monitor did not start on COM%d\n", kBenchPort);
        return false;
    }
    printf("Fault pulses of the bus monitor on COM%d, from the line observer's stamps\n"
           "(set: what the limited settings let the monitor draw)\n\n",
           kBenchPort);
    bool fAll = true;
    for (const PulseCase& c : kCases) fAll = RunCase(options, c) && fAll;
    StopNBusMonitor();
    sim.Stop();
    return fAll;
}

bool ParseOptions(int argc, char** argv, BenchOptions* pOptions)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--trace" && i + 1 < argc) {
            pOptions->traceFile = argv[++i];
        } else if (!ParseCount(argv[i], kMaxBursts, &pOptions->dwBursts)) {
            return false;
        }
    }
    return true;
}

int RunBench(const BenchOptions& options)
{
    if (!HasPerfCounter()) {
        fprintf(stderr, "no high-resolution counter: the monitor fires no pulses on COM\n");
        return 1;
    }
    BenchProgram program(options.traceFile, L"PulseBenchFrame", kBenchPort);
    InitParBase();
    InitNBusMonitor();
    const bool fOk = RunMonitor(options);
    ExitNBusMonitor();
    ExitParBase();
    return fOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: kds_pulse_bench.exe [BURSTS per setting (1..%lu, default %lu)] [--trace FILE]\n",
                static_cast<unsigned long>(kMaxBursts), static_cast<unsigned long>(kDefaultBursts));
        return 2;
    }
    return RunBench(options);
}
