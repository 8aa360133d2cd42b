/*
 * Gives one time line over three sources: steady real time, a caller's function, and a manual
 * count. Each change of source picks up at the time last shown, using offsets. There is no locking
 * here.
 */
#include "adapter/standin_clock.h"

namespace nusb_standin {

StandinClock::StandinClock() : origin_(std::chrono::steady_clock::now()) {}

sim::SimTimeUs StandinClock::RealUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_)
               .count() +
           realOffsetUs_;
}

sim::SimTimeUs StandinClock::FreeUs() const
{
    if (pfnExternal_) return static_cast<sim::SimTimeUs>(pfnExternal_(pvExternal_)) + externalOffsetUs_;
    return RealUs();
}

sim::SimTimeUs StandinClock::NowUs() const { return manual_ ? manualUs_ : FreeUs(); }

void StandinClock::ContinueAt(sim::SimTimeUs nowUs)
{
    if (pfnExternal_) {
        // Cleared first so that FreeUs returns the raw reading: raw 5000 and wanted 2000 give an
        // offset of -3000.
        externalOffsetUs_ = 0;
        externalOffsetUs_ = nowUs - FreeUs();
    } else {
        realOffsetUs_ = 0;
        realOffsetUs_ = nowUs - RealUs();
    }
}

void StandinClock::SetManual(bool manual)
{
    if (manual == manual_) return;
    if (manual)
        manualUs_ = FreeUs();
    else
        ContinueAt(manualUs_);
    manual_ = manual;
}

void StandinClock::AdvanceUs(sim::SimTimeUs deltaUs)
{
    if (manual_) manualUs_ += deltaUs;
}

void StandinClock::SetExternal(ExternalClockUs pfnNowUs, void* pvContext)
{
    // Read from the old source before it is replaced; afterwards that time could no longer be
    // found.
    const sim::SimTimeUs nowUs = NowUs();
    pfnExternal_ = pfnNowUs;
    pvExternal_ = pvContext;
    if (manual_)
        manualUs_ = nowUs;
    else
        ContinueAt(nowUs);
}

}  // namespace nusb_standin
