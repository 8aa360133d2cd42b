// Clock sources of the timing utilities: the high-resolution performance
// counter and the system tick count. Only the timing utilities read these;
// a test may put a clock of its own in their place so that timing logic can
// be checked without waiting for real time to pass.
#pragma once
#include <windows.h>

// A clock a test drives by hand. Fields are read on every clock call; the
// test thread owns them. llFrequency 0 means "no high-resolution counter".
struct TestClock {
    LONGLONG llCounter;     // performance-counter reading
    LONGLONG llFrequency;   // counts per second
    DWORD dwTickMs;         // system tick count in ms
};

// Installs a test clock (any thread; take effect at the next clock call).
// nullptr restores the real clocks.
void SetTestClock(TestClock* pClock);
TestClock* GetTestClock();

// System tick count in ms (GetTickCount, or the test clock's tick).
DWORD GetSystemTickMs();

// Performance-counter frequency in counts per second; 0 when the system has
// no high-resolution counter.
LONGLONG QueryCounterFrequency();

// Current performance-counter reading; 0 without a counter.
LONGLONG QueryCounter();

// Moves a test clock forward: counter, and tick count by the same time.
// Does nothing when no test clock is installed.
void AdvanceTestClockMs(DWORD dwMs);
