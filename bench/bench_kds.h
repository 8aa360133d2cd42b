// KDS.exe itself in a line benchmark: started from the benchmark's folder
// as a user would run it (automatic start of one device record on a COM
// port whose far end is the simulator), measured over a window once its
// cyclic poll runs, and closed as a user would close it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace bench {

struct KdsBenchRun {
    int iPort;
    DWORD dwRecord;               // the device record KDS.exe starts
    std::string simModel;         // the simulator's settings text
    const TelegramShape* pShape;  // how the simulator's log is cut into exchanges
    // A family whose exchanges no telegram shape describes (bytes of both
    // sides interleaved) cuts the log itself; pShape is then unused.
    std::vector<Exchange> (*pfnParse)(const std::vector<SimLogEntry>& entries);
    size_t cWarmupExchanges;      // heard before the window opens: the initial pass is over
    DWORD dwDurationS;
    bool fViewOpen;               // the protocol view open through the run
};

// Runs KDS.exe against the simulator and records the window; false with a
// message on stderr when the run could not be measured.
bool RunKds(const KdsBenchRun& setup, RunRecord* pRun);

// The figures of a KDS.exe run: the line's, KDS.exe's and the wineserver's
// processor time per exchange, its user-interface thread's, the counts.
void PrintKdsFigures(const char* pszWhat, const KdsBenchRun& setup, const RunRecord& run, const Figures& fig);

// Both KDS.exe runs, the protocol view closed and open, measured against
// rule; false when one could not be measured.
bool RunKdsBothViews(const char* pszWhat, KdsBenchRun setup, double dReplyDelayMs, const LineRule& rule);

}  // namespace bench
