// The idle rule of a request/response line judged on the simulator's log:
// no request of the tester less than the line's idle time after the last
// byte of the unit's answer. Header only, so every test program can use it.
#pragma once
#include <string>
#include <vector>

#include "tests/support/sim_session.h"

// The line's own times, where the simulator's lateness is allowed for: a
// loaded simulator hands the unit's bytes out later than the line model had
// them end (its log stamps the hand-over), while the tester times the idle
// time from when they came on the line.
struct SimLineTimes {
    double dByteMs;         // one byte's line time
    double dReplyDelayMs;   // the unit's pause between the request's end and its answer
};

// The requests that followed an answer of the unit less than dIdleMs after
// its last byte, from the simulator's log (one line each). With pLine, an
// answer the simulator handed out later than the line model's end (the
// request's first byte, the request's and the answer's bytes at line speed
// and the reply delay) counts from that end.
inline std::string EarlyRequests(const std::vector<SimLogEntry>& entries, double dIdleMs,
                                 const SimLineTimes* pLine = nullptr)
{
    std::string early;
    std::string lastKind;
    double dLastDeviceMs = 0;
    double dRequestMs = 0;
    size_t cbRequest = 0, cbAnswer = 0;
    for (const SimLogEntry& e : entries) {
        if (e.kind != "tester" && e.kind != "echo" && e.kind != "device") continue;
        if (e.kind == "tester" && lastKind == "device") {
            double dLateMs = 0;
            if (pLine) {
                const double dLineEndMs =
                    dRequestMs + static_cast<double>(cbRequest + cbAnswer) * pLine->dByteMs + pLine->dReplyDelayMs;
                if (dLastDeviceMs > dLineEndMs) dLateMs = dLastDeviceMs - dLineEndMs;
            }
            if (e.dTimeMs - dLastDeviceMs + dLateMs < dIdleMs)
                early += "request at " + std::to_string(e.dTimeMs) + " ms, " +
                         std::to_string(e.dTimeMs - dLastDeviceMs) + " ms after the answer (handed out " +
                         std::to_string(dLateMs) + " ms late)\n";
        }
        if (e.kind == "tester" && lastKind != "tester" && lastKind != "echo") {
            dRequestMs = e.dTimeMs;
            cbRequest = 0;
            cbAnswer = 0;
        }
        if (e.kind == "tester") cbRequest += e.bytes.size();
        if (e.kind == "device") {
            dLastDeviceMs = e.dTimeMs;
            cbAnswer += e.bytes.size();
        }
        lastKind = e.kind;
    }
    return early;
}

// How many requests followed an answer of the unit in the log: what
// EarlyRequests judged.
inline size_t RequestsAfterAnswers(const std::vector<SimLogEntry>& entries)
{
    size_t n = 0;
    std::string lastKind;
    for (const SimLogEntry& e : entries) {
        if (e.kind != "tester" && e.kind != "echo" && e.kind != "device") continue;
        if (e.kind == "tester" && lastKind == "device") n++;
        lastKind = e.kind;
    }
    return n;
}
