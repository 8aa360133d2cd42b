// A blocking slot of a device record called as the program's workers call
// it: on a thread of its own, while the calling (test) thread handles its
// messages as the user-interface thread does, so that the slot's boxes and
// requests to the frame are answered meanwhile.
//
//   BOOL fOk = CallSlotPumping({"the EEPROM write job", StopNBus, kBoundMs,
//                               [&] { return ProtocolText(protocol_) + sim.LogText(); }},
//                              [&] { return EepromWriteNBus(&job); });
//
// A slot still waiting at the bound (a job nothing ends) fails the case
// with what it waited for, and the module's stop releases it, so that the
// case ends instead of hanging the program.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "core/protocol.h"

struct SlotPumping {
    const char* pszWaitedFor;    // what the case waits for, as its failure names it
    void (*pfnStop)();           // the module's stop: ends the run, which releases a waiting slot
    DWORD dwBoundMs;             // a bound against a hung slot, not a timing check
    // The module's protocol and the simulator's log for a failure message;
    // empty: none. Called on the calling thread, only on a failure.
    std::function<std::string()> describe;
};

// Runs slot on a thread of its own and handles the calling thread's
// messages until it returns. Past how.dwBoundMs the case fails (a
// non-fatal failure) with how.pszWaitedFor and how.describe(), how.pfnStop
// is called and the slot waited for once more as long; one that still has
// not returned then is terminated (the program is not sound after that,
// and a second failure says so) and counts as FALSE. Once the slot has
// returned, what it posted before (its error box first of all) is
// dispatched here. Returns the slot's result. Call it on the thread that
// stands for the user-interface thread.
BOOL CallSlotPumping(const SlotPumping& how, const std::function<BOOL()>& slot);

// The recorded protocol lines, one per line, for a failure message.
std::string ProtocolText(const ProtocolLineRecorder& protocol);
