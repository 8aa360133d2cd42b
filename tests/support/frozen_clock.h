// The timing utilities on a clock only the test moves, while it lives.
#pragma once
#include <windows.h>

#include "core/clock.h"

class ScopedFrozenClock {
public:
    ScopedFrozenClock() { SetTestClock(&clock_); }
    ~ScopedFrozenClock() { SetTestClock(nullptr); }
    ScopedFrozenClock(const ScopedFrozenClock&) = delete;
    ScopedFrozenClock& operator=(const ScopedFrozenClock&) = delete;

private:
    static const LONGLONG kCounterHz = 10000000;
    TestClock clock_ = {0, kCounterHz, 0};
};
