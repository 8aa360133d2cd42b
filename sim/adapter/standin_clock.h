// The stand-in's clock: real time from its start, a clock that moves only
// when told, or the test program's own clock read through a function it
// hands in (so that the adapter's line runs on the same time as the code
// under test). Switching keeps it monotonic. The owner serialises calls.
#pragma once
#include <chrono>
#include <cstdint>

#include "lib/sim_clock.h"

namespace nusb_standin {

// Reads the test program's clock in microseconds; must never go back and
// may be called from any thread.
typedef std::uint64_t (*ExternalClockUs)(void* pvContext);

class StandinClock : public sim::SimClock {
public:
    StandinClock();
    sim::SimTimeUs NowUs() const override;
    void SetManual(bool manual);
    bool Manual() const { return manual_; }
    void AdvanceUs(sim::SimTimeUs deltaUs);
    // nullptr goes back to real time.
    void SetExternal(ExternalClockUs pfnNowUs, void* pvContext);

private:
    sim::SimTimeUs RealUs() const;
    // Real or external time, whichever runs while the clock is not manual.
    sim::SimTimeUs FreeUs() const;
    // Shifts the running source so that FreeUs() reads nowUs from here on.
    void ContinueAt(sim::SimTimeUs nowUs);

    std::chrono::steady_clock::time_point origin_;
    bool manual_ = false;
    sim::SimTimeUs manualUs_ = 0;
    sim::SimTimeUs realOffsetUs_ = 0;  // added to real time, so time never goes back
    ExternalClockUs pfnExternal_ = nullptr;
    void* pvExternal_ = nullptr;
    sim::SimTimeUs externalOffsetUs_ = 0;   // added to the external reading, likewise
};

}  // namespace nusb_standin
