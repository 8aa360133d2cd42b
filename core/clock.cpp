/*
 * Reads time from an installed test clock or, when none is set, from the Windows tick and
 * performance counters.
 */
#include "clock.h"

namespace {
// Written by the test thread before the code under test runs; read anywhere.
TestClock* volatile pTestClock = nullptr;
}

void SetTestClock(TestClock* pClock) { pTestClock = pClock; }

TestClock* GetTestClock() { return pTestClock; }

DWORD GetSystemTickMs()
{
    // One read of the pointer, so the test and the use see the same clock.
    TestClock* p = pTestClock;
    return p ? p->dwTickMs : GetTickCount();
}

LONGLONG QueryCounterFrequency()
{
    TestClock* p = pTestClock;
    if (p) return p->llFrequency;
    LARGE_INTEGER li;
    if (!QueryPerformanceFrequency(&li)) return 0;
    return li.QuadPart;
}

LONGLONG QueryCounter()
{
    TestClock* p = pTestClock;
    if (p) return p->llFrequency ? p->llCounter : 0;
    LARGE_INTEGER li;
    if (!QueryPerformanceCounter(&li)) return 0;
    return li.QuadPart;
}

void AdvanceTestClockMs(DWORD dwMs)
{
    TestClock* p = pTestClock;
    if (!p) return;
    // Multiplies before dividing; the fraction is dropped: 3 ms at 1500 counts/s adds 4.
    p->llCounter += static_cast<LONGLONG>(dwMs) * p->llFrequency / 1000;
    p->dwTickMs += dwMs;
}
