// Timing utilities: a busy-wait delay, a millisecond and a microsecond clock
// on the high-resolution performance counter, time-out objects on those
// clocks and a wait for a time-out's deadline. They are meant for the exact
// line timings of the device modules: DelayMs keeps its thread's processor
// busy for the whole delay, TimeoutWait only for the last moments before
// the deadline.
//
// All clock readings go through core/clock.h, so a test that installs a
// TestClock drives every function here by hand. None of the functions keeps
// state shared between threads (SleepToUs keeps its lead per thread): any
// thread may call any of them.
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

// Microseconds in a millisecond, for the clocks' two units.
const DWORD kUsPerMs = 1000;

// The end of a TimeoutWait that is spun rather than slept: more than a
// system sleep overshoots (under Wine Sleep(1) takes about 1.1 ms), so that
// the sleep never carries the wait past its deadline.
const DWORD kTimeoutSpinMarginMs = 2;

// Blocks the calling thread (any thread) until pTimeout has expired by the
// rules of TimeoutExpired and returns nothing; an expired time-out returns
// at once. It sleeps while more than kTimeoutSpinMarginMs remain and spins
// on the clock for the rest, so the processor is busy only for about the
// margin and the wait ends on the deadline's millisecond, as a spin would.
// Blocks for TimeoutRemainingMs, longer only when a sleep overshoots by more
// than the margin (a loaded machine). With a test clock installed it never
// sleeps: it advances the test clock (counter and tick count) to the
// deadline, as DelayMs does.
void TimeoutWait(const MsTimeout* pTimeout);

// Sleeps the calling thread (any thread) until pTimeout has expired by the
// rules of TimeoutExpired, but for at most dwMaxMs, and returns whether it
// has expired. A system sleep of whole milliseconds (rounded up: the wait
// ends within about a millisecond after the deadline, never before it),
// not a wait on an object: under Wine a non-alertable Sleep is timed in the
// program's own process, while a wait with a time-out is timed by the
// wineserver, which a loaded machine wakes late (16 busy processes on 8
// cores: a 41 ms wait ended a median 6.4 ms and at worst 11 ms late, Sleep
// a median 0.1 ms and at worst 7 ms). With a test clock installed it sleeps
// the time left by that clock, at most dwMaxMs, for real: the clock moves
// only when the test moves it.
BOOL TimeoutSleep(const MsTimeout* pTimeout, DWORD dwMaxMs);

// Microseconds from the performance counter: counter x 1000 / (frequency
// rounded to whole kHz), low 32 bits; wraps after about 71.6 minutes.
// Without a counter the system tick count in us (whole ms, low 32 bits), so
// that times on it still pass. Any thread.
DWORD GetUsClock();

// TimeoutStart and TimeoutExpired on GetUsClock, durations in us.
void TimeoutStartRounded(MsTimeout* pTimeout, DWORD dwDurationUs);
BOOL TimeoutExpiredRounded(const MsTimeout* pTimeout);

// Starts pTimeout on GetUsClock at the reading dwStartUs (a moment already
// past, such as when a byte arrived) with a length of dwDurationUs. Any
// thread; never blocks.
void TimeoutStartAtRounded(MsTimeout* pTimeout, DWORD dwStartUs, DWORD dwDurationUs);

// The microseconds left of a timeout on GetUsClock, 0 once it has expired
// (by the rules of TimeoutExpiredRounded). Never blocks; any thread.
DWORD TimeoutRemainingRounded(const MsTimeout* pTimeout);

// The microseconds since dwPastUs, a GetUsClock reading of a moment already
// past (a byte's arrival, a write), taken unsigned: a moment longer ago
// than the clock's wrap (71.6 minutes) reads as more recent, never as still
// to come, where the time-outs' signed differences would take one over
// 35.8 minutes ago for one ahead. Any thread; never blocks.
DWORD UsSince(DWORD dwPastUs);

// Sleeps the calling thread (any thread) for about dwUs microseconds: a
// system sleep in units of 100 ns (NtDelayExecution, which Sleep itself
// calls with whole ms), not a wait on an object. Under Wine a non-alertable
// sleep is a timed select in the program's own process: it ends a few tens
// of us after its time on a quiet machine (Sleep(1) takes about 1.1 ms), so
// a pause can end on its microsecond without spinning. Windows rounds it to
// its timer's resolution and may end it early: whoever needs a minimum
// looks at the clock again (TimeoutSleepRounded). Where the call is
// missing, Sleep of the whole ms rounded up. 0 only yields. With a test
// clock installed it sleeps for real, as TimeoutSleep does.
void SleepUs(DWORD dwUs);

// Sleeps the calling thread for dwUs microseconds and ends on its
// microsecond, for a sleep that ends at a deadline of the line (the idle time
// before a request, a pause before a byte). A system sleep ends late by the
// scheduler's wake-up: on a quiet machine about 0.1 ms, among 16 busy
// processes on 8 cores one in six or seven about 4 ms. The thread therefore
// sleeps to a lead before the end (SleepUs) and spins the rest, the lead
// learnt from how late its own sleeps ended (NextWakeLeadUs, per thread):
// a quiet machine costs a spin of some tens of us, a loaded one up to
// kWakeLeadMaxUs. dwLeadMaxUs caps the lead (and so the spin) below that,
// for a deadline whose microsecond is worth less than the processor time
// (the line's idle time before a request, where a spin of some hundreds of
// us an exchange outweighed the bytes' own work on a machine whose wake-ups
// vary by as much). With a test clock installed it sleeps for real, as
// SleepUs does, without the spin (that clock need not move while the thread
// spins).
void SleepToUs(DWORD dwUs, DWORD dwLeadMaxUs = MAXDWORD);

// The most a sleep ends early to be spun out: spinning longer gets the
// thread taken off the processor on a loaded machine, which made the ends
// later, not earlier (a 2 to 6 ms lead among 16 busy processes).
const DWORD kWakeLeadMaxUs = 1000;

// The next lead of SleepToUs after a sleep that ended dwLateUs after it was
// due, from the lead dwLeadUs: it rises by a quarter of a later wake-up's
// excess and falls by a sixteenth of what an earlier one left, so it follows
// the latest wake-ups but few (about the slowest fifth), and never beyond
// kWakeLeadMaxUs. Any thread; never blocks.
DWORD NextWakeLeadUs(DWORD dwLeadUs, DWORD dwLateUs);

// TimeoutSleep on the microsecond clock: sleeps (SleepUs) until pTimeout,
// started with TimeoutStartRounded or TimeoutStartAtRounded, has expired,
// but for at most dwMaxUs, and returns whether it has expired. Its last
// step (the deadline within dwMaxUs) is a SleepToUs: it ends on the deadline
// or, where the wake-up came later than the lead, that much after it; never
// before it.
BOOL TimeoutSleepRounded(const MsTimeout* pTimeout, DWORD dwMaxUs);

// 1 when the system has a high-resolution performance counter. Any thread.
BOOL HasPerfCounter();
