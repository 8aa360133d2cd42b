// Timing utilities: a busy-wait delay, a millisecond and a microsecond clock
// on the high-resolution performance counter, and time-out objects on those
// clocks. They are meant for the short, exact line timings of the device
// modules; every wait built on them keeps its thread's processor busy.
//
// All clock readings go through core/clock.h, so a test that installs a
// TestClock drives every function here by hand. None of the functions keeps
// state of its own: any thread may call any of them.
#pragma once
#include <windows.h>

// A time-out object; callers keep it on the stack or in module state and
// must not share one object between threads without their own lock.
struct MsTimeout {
    DWORD dwDuration;   // length in ms (in us for the ...Rounded variants)
    DWORD dwStart;      // clock reading at the start
};

// Blocks the calling thread (any thread) for dwMs milliseconds and returns
// nothing. 0 returns at once without reading the counter. With a
// high-resolution counter it spins on the counter without sleeping, so the
// processor stays busy for the whole delay; without one it sleeps (system
// sleep granularity). With a test clock installed it does not wait at all:
// it advances the test clock by dwMs (counter and tick count), so a test
// sees the time pass without spinning forever on a clock nobody moves.
void DelayMs(DWORD dwMs);

// Milliseconds from the performance counter (counter x 1000 / frequency,
// low 32 bits); without a counter the system tick count. Wraps after about
// 49.7 days, so compare readings only as differences. Any thread.
DWORD GetMsClock();

// Starts pTimeout now on GetMsClock with a length of dwDurationMs. Any
// thread; never blocks.
void TimeoutStart(MsTimeout* pTimeout, DWORD dwDurationMs);

// 1 when the time since the start, as a signed 32-bit difference of
// GetMsClock readings, is at least the duration taken as signed; else 0.
// A duration of 0 (or one of 2^31 ms and more, which reads as negative) is
// expired at once. Correct across the clock's wrap for durations below
// 2^31 ms. Never blocks; the caller polls.
BOOL TimeoutExpired(const MsTimeout* pTimeout);

// The milliseconds left of pTimeout, 0 once it has expired (by the rules
// of TimeoutExpired): the time-out to give a wait that must end with it.
// Never blocks; any thread.
DWORD TimeoutRemainingMs(const MsTimeout* pTimeout);

// Moves the start of pTimeout on by dwMs and returns pTimeout. Stepping by
// the duration after each expiry lets a periodic loop keep its deadlines
// one period apart, whatever the lateness of the poll that saw the expiry.
MsTimeout* TimeoutExtend(MsTimeout* pTimeout, DWORD dwMs);

// Microseconds from the performance counter: counter x 1000 / (frequency
// rounded to whole kHz), low 32 bits; wraps after about 71.6 minutes.
// Without a counter it is always 0. Any thread.
DWORD GetUsClock();

// TimeoutStart and TimeoutExpired on GetUsClock, durations in us. Without a
// high-resolution counter the clock stays 0 and a positive duration never
// expires: call them only where HasPerfCounter is true.
void TimeoutStartRounded(MsTimeout* pTimeout, DWORD dwDurationUs);
BOOL TimeoutExpiredRounded(const MsTimeout* pTimeout);

// 1 when the system has a high-resolution performance counter. Any thread.
BOOL HasPerfCounter();
