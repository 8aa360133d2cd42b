// The timing utilities on a clock only the test moves, while it lives.
#pragma once
#include <windows.h>

#include "core/clock.h"

class ScopedFrozenClock {
public:
    static const LONGLONG kCounterHz = 10000000;
    // The clock starts at counter 0 and tick 0 unless given other readings.
    explicit ScopedFrozenClock(TestClock start = {0, kCounterHz, 0}) : clock_(start) { SetTestClock(&clock_); }
    ~ScopedFrozenClock() { SetTestClock(nullptr); }
    ScopedFrozenClock(const ScopedFrozenClock&) = delete;
    ScopedFrozenClock& operator=(const ScopedFrozenClock&) = delete;

private:
    TestClock clock_;
};
