// What the simulator's log says of a tester on an N-Bus line: its telegrams
// (F4 L ... XOR, rebuilt from the "tester" entries), requests that began
// before the line had been quiet for the idle time, and telegrams sent again
// although nothing (no unit byte, no wrong echo, no wake-up, no answer
// time) gave a reason: a try that went out twice. Counted from the log, so
// it holds whatever the tester's threads did. Header only.
#pragma once
#include <string>
#include <vector>

#include "tests/support/sim_session.h"

struct NBusLineAudit {
    size_t cTelegrams = 0;
    size_t cEarly = 0;     // began less than the idle time after the line's last byte
    size_t cRepeats = 0;   // the same telegram again without a reason
    std::string details;   // one line per finding
};

// dIdleMs: the quiet time the tester keeps before each request; dAnswerMs:
// its answer wait (a repeat after half that long is taken for the next
// try); dSlackMs: the log's clock resolution.
inline NBusLineAudit AuditNBusLine(const std::vector<SimLogEntry>& entries, double dIdleMs, double dAnswerMs,
                                   double dSlackMs)
{
    const size_t kHeaderBytes = 2;   // address and length
    NBusLineAudit audit;
    std::vector<uint8_t> pending;          // the telegram being rebuilt
    std::vector<uint8_t> last;             // the tester's previous telegram
    double dLastLineByteMs = -1e9;         // the last byte on the line, either side
    double dPendingStartMs = 0;
    double dLastStartMs = -1e9;            // start of the previous telegram
    bool fReason = true;                   // since the previous telegram began: a reason to send it again
    for (const SimLogEntry& e : entries) {
        if (e.kind == "device" || e.kind == "purge-rx" || (e.kind == "note" && e.text == "chaos wrong-echo"))
            fReason = true;
        if (e.kind == "tester") {
            for (uint8_t b : e.bytes) {
                if (pending.empty()) {
                    dPendingStartMs = e.dTimeMs;
                    const double dQuietMs = e.dTimeMs - dLastLineByteMs;
                    if (dQuietMs + dSlackMs < dIdleMs) {
                        audit.cEarly++;
                        audit.details += "request at " + std::to_string(e.dTimeMs) + " ms after " +
                                         std::to_string(dQuietMs) + " ms of quiet\n";
                    }
                }
                pending.push_back(b);
                if (pending.size() < kHeaderBytes || pending.size() != size_t(pending[1]) + kHeaderBytes) continue;
                audit.cTelegrams++;
                // A try's answer time runs from its request event, and the
                // telegram before may have waited some hundred ms for the
                // line (a late answer still arriving): a repeat within half
                // the answer time belongs to no try of its own (one sent
                // twice followed its first copy by a few ms).
                const bool fAnswerTimePassed = dPendingStartMs - dLastStartMs + dSlackMs >= dAnswerMs / 2;
                if (pending == last && !fReason && !fAnswerTimePassed) {
                    audit.cRepeats++;
                    audit.details += "telegram sent again at " + std::to_string(dPendingStartMs) + " ms, " +
                                     std::to_string(dPendingStartMs - dLastStartMs) + " ms after the first\n";
                }
                last = pending;
                pending.clear();
                dLastStartMs = dPendingStartMs;
                fReason = false;
            }
        }
        if (e.kind == "tester" || e.kind == "echo" || e.kind == "device") dLastLineByteMs = e.dTimeMs;
    }
    return audit;
}
