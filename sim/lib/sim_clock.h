// Time base of the simulator. The library never reads a clock of the
// operating system: whoever hosts a model hands it a clock, so the same
// models run on a pseudo-terminal host, inside an adapter stand-in or in a
// unit test that moves time by hand.
#pragma once
#include <cstdint>
#include <limits>

namespace sim {

// Microseconds on the host's clock. Only differences carry meaning.
using SimTimeUs = std::int64_t;

// "No such time": a timer that is not armed, a queue with nothing due.
constexpr SimTimeUs kNever = std::numeric_limits<SimTimeUs>::max();

constexpr SimTimeUs kUsPerMs = 1000;
constexpr SimTimeUs kUsPerSecond = 1000000;

class SimClock {
public:
    virtual ~SimClock() = default;
    // Current time; never goes backwards. Called by the thread that drives
    // the line model.
    virtual SimTimeUs NowUs() const = 0;
};

// A clock that moves only when told: unit tests and the replay of logs.
class ManualClock : public SimClock {
public:
    explicit ManualClock(SimTimeUs startUs = 0) : nowUs_(startUs) {}
    SimTimeUs NowUs() const override { return nowUs_; }
    void AdvanceUs(SimTimeUs deltaUs) { nowUs_ += deltaUs; }
    void SetUs(SimTimeUs nowUs) { nowUs_ = nowUs; }

private:
    SimTimeUs nowUs_;
};

}  // namespace sim
