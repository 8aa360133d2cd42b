// Clearing the fault memory of a broadcast heater (Kobran): the heater's
// clearing rule and the break pulses the listener must send for it, one per
// block after the request. Shared by the COM run (lengths from the serial
// layer's line observer) and the adapter run (lengths from the heater
// model's notes on the stand-in's line).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct BroadcastClearCase {
    const char* pszName;
    const char* pszModel;          // the heater: its faults and what a pulse drops
    std::vector<DWORD> adwPulses;  // ms, in order
};

// The heater pauses 300 ms after each pulse: longer than one read, so the
// link meets an empty read right after the pulse.
inline const std::vector<BroadcastClearCase>& BroadcastClearCases()
{
    static const std::vector<BroadcastClearCase> aCases = {
        {"NoFaults", "kobran pause-ms=300", {1900}},
        {"AllGoAtOnce", "kobran pause-ms=300 faults=01,02 clear=none", {1900}},
        {"OneGoesPerPulse", "kobran pause-ms=300 faults=01,02 clear=one", {1900, 1890}},
        {"FaultsStay", "kobran pause-ms=300 faults=01,02 clear=never", {1900, 1890, 1910, 1880, 1920}},
    };
    return aCases;
}

inline std::string BroadcastClearCaseName(const BroadcastClearCase& c)
{
    return c.pszName;
}
