// Byte-by-byte sending seen in the simulator's log: when the tester's
// telegram ended, and when the unit's last bytes before it went out. The
// tester cannot begin a request before the answer ahead of it is out, so
// a telegram of k bytes sent with a gap after each byte ends at least
// (k - 1) gaps after those bytes, however late the host reads. Header only.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/sim_session.h"

// Finds the first time the tester's bytes hold telegram: *pdDeviceMs the
// host time of the last device line before its first byte, *pdEndMs that
// of the line with its last byte. False when it is not in the log.
inline bool FindTelegramTimes(const std::vector<SimLogEntry>& entries, const std::vector<uint8_t>& telegram,
                              double* pdDeviceMs, double* pdEndMs)
{
    struct TesterByte {
        uint8_t b;
        double dMs;
        double dDeviceBeforeMs;
    };
    std::vector<TesterByte> tester;
    double dLastDeviceMs = 0;
    for (const SimLogEntry& e : entries) {
        if (e.kind == "device") dLastDeviceMs = e.dTimeMs;
        if (e.kind != "tester") continue;
        for (uint8_t b : e.bytes) tester.push_back({b, e.dTimeMs, dLastDeviceMs});
    }
    for (size_t s = 0; s + telegram.size() <= tester.size(); s++) {
        size_t i = 0;
        while (i < telegram.size() && tester[s + i].b == telegram[i]) i++;
        if (i < telegram.size()) continue;
        *pdDeviceMs = tester[s].dDeviceBeforeMs;
        *pdEndMs = tester[s + telegram.size() - 1].dMs;
        return true;
    }
    return false;
}
