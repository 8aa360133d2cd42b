// The stand-in's clock: real time from its start, or a clock that moves
// only when told. Switching keeps it monotonic. The owner serialises calls.
#pragma once
#include <chrono>

#include "lib/sim_clock.h"

namespace nusb_standin {

class StandinClock : public sim::SimClock {
public:
    StandinClock();
    sim::SimTimeUs NowUs() const override;
    void SetManual(bool manual);
    bool Manual() const { return manual_; }
    void AdvanceUs(sim::SimTimeUs deltaUs);

private:
    sim::SimTimeUs RealUs() const;

    std::chrono::steady_clock::time_point origin_;
    bool manual_ = false;
    sim::SimTimeUs manualUs_ = 0;
    sim::SimTimeUs realOffsetUs_ = 0;  // added to real time, so time never goes back
};

}  // namespace nusb_standin
