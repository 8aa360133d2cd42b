#include "adapter/standin_clock.h"

namespace nusb_standin {

StandinClock::StandinClock() : origin_(std::chrono::steady_clock::now()) {}

sim::SimTimeUs StandinClock::RealUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_)
               .count() +
           realOffsetUs_;
}

sim::SimTimeUs StandinClock::NowUs() const { return manual_ ? manualUs_ : RealUs(); }

void StandinClock::SetManual(bool manual)
{
    if (manual == manual_) return;
    if (manual) {
        manualUs_ = RealUs();
    } else {
        realOffsetUs_ = 0;
        realOffsetUs_ = manualUs_ - RealUs();
    }
    manual_ = manual;
}

void StandinClock::AdvanceUs(sim::SimTimeUs deltaUs)
{
    if (manual_) manualUs_ += deltaUs;
}

}  // namespace nusb_standin
