#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/timing.h"

namespace {

const LONGLONG kCounterHz = 10000000;   // the usual 10 MHz counter
const LONGLONG kCountsPerMs = kCounterHz / 1000;
const LONGLONG kMsClockWrap = 0x100000000LL;   // 2^32 ms
const DWORD kStartTickMs = 5000;
const DWORD kPeriodMs = 100;

// Every test runs on a hand-driven clock; none waits for real time.
class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = TestClock{0, kCounterHz, kStartTickMs};
        SetTestClock(&clock_);
    }
    void TearDown() override { SetTestClock(nullptr); }
    void SetMsClock(LONGLONG llMs) { clock_.llCounter = llMs * kCountsPerMs; }

    TestClock clock_;
};

TEST_F(TimingTest, DelayZeroLeavesTheClockAlone)
{
    clock_.llCounter = 12345;
    DelayMs(0);
    EXPECT_EQ(clock_.llCounter, 12345);
    EXPECT_EQ(clock_.dwTickMs, kStartTickMs);
}

TEST_F(TimingTest, DelayPassesItsTimeOnTheTestClock)
{
    MsTimeout to;
    TimeoutStart(&to, 250);
    DelayMs(249);
    EXPECT_FALSE(TimeoutExpired(&to));
    DelayMs(1);
    EXPECT_TRUE(TimeoutExpired(&to));
}

TEST_F(TimingTest, ZeroDurationIsExpiredAtOnce)
{
    MsTimeout to;
    TimeoutStart(&to, 0);
    EXPECT_TRUE(TimeoutExpired(&to));
}

TEST_F(TimingTest, TimeoutsAcrossTheMsClockWrap)
{
    struct Case {
        const char* pszName;
        LONGLONG llStartMs;     // where the 64-bit ms count stands at the start
        DWORD dwDurationMs;
        DWORD dwElapsedMs;
        BOOL fExpired;
    };
    const Case aCases[] = {
        {"short, wraps before expiry", kMsClockWrap - 100, 500, 499, FALSE},
        {"short, expires after wrap", kMsClockWrap - 100, 500, 500, TRUE},
        {"starts on the wrap", kMsClockWrap, 10, 10, TRUE},
        {"longest duration, not yet", kMsClockWrap - 1, 0x7FFFFFFF, 0x7FFFFFFE, FALSE},
        {"longest duration, due", kMsClockWrap - 1, 0x7FFFFFFF, 0x7FFFFFFF, TRUE},
        {"second wrap", 2 * kMsClockWrap - 3, 1000, 1000, TRUE},
        {"2^31 ms reads as negative: due at once", kMsClockWrap - 1, 0x80000000, 0, TRUE},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SetMsClock(c.llStartMs);
        EXPECT_EQ(GetMsClock(), static_cast<DWORD>(c.llStartMs));
        MsTimeout to;
        TimeoutStart(&to, c.dwDurationMs);
        SetMsClock(c.llStartMs + c.dwElapsedMs);
        EXPECT_EQ(TimeoutExpired(&to), c.fExpired);
    }
}

// A receiver waits exactly what is left of its idle time, across the wrap.
TEST_F(TimingTest, RemainingTimeCountsDownToZeroAcrossTheWrap)
{
    SetMsClock(kMsClockWrap - 10);
    MsTimeout to;
    TimeoutStart(&to, 41);
    EXPECT_EQ(TimeoutRemainingMs(&to), 41u);
    AdvanceTestClockMs(30);
    EXPECT_EQ(TimeoutRemainingMs(&to), 11u);
    AdvanceTestClockMs(11);
    EXPECT_EQ(TimeoutRemainingMs(&to), 0u);
    EXPECT_TRUE(TimeoutExpired(&to));
    AdvanceTestClockMs(1000);
    EXPECT_EQ(TimeoutRemainingMs(&to), 0u) << "long expired";
}

TEST_F(TimingTest, ExtendStepsFromTheDeadlineNotFromTheLatePoll)
{
    SetMsClock(kMsClockWrap - 150);
    MsTimeout to;
    TimeoutStart(&to, kPeriodMs);
    AdvanceTestClockMs(kPeriodMs + 40);   // the poll that sees the expiry is late
    ASSERT_TRUE(TimeoutExpired(&to));

    EXPECT_EQ(TimeoutExtend(&to, kPeriodMs), &to);
    AdvanceTestClockMs(kPeriodMs - 41);   // one ms before the second deadline
    EXPECT_FALSE(TimeoutExpired(&to));
    AdvanceTestClockMs(1);
    EXPECT_TRUE(TimeoutExpired(&to));
}

TEST_F(TimingTest, ExtendBeforeExpiryMovesTheStartAheadOfTheClock)
{
    SetMsClock(kMsClockWrap - 50);
    MsTimeout to;
    TimeoutStart(&to, 0);
    TimeoutExtend(&to, kPeriodMs);
    EXPECT_FALSE(TimeoutExpired(&to));
    AdvanceTestClockMs(kPeriodMs - 1);
    EXPECT_FALSE(TimeoutExpired(&to));
    AdvanceTestClockMs(1);
    EXPECT_TRUE(TimeoutExpired(&to));
}

// On the test clock a wait passes its time there and ends on the deadline
// to the millisecond; an hour-long one would hold the program to its time
// limit if it slept for real.
TEST_F(TimingTest, WaitMovesTheTestClockToTheDeadline)
{
    const DWORD kHourMs = 3600000;
    struct Case {
        const char* pszName;
        LONGLONG llFrequency;   // 0: no counter, the tick count serves
        LONGLONG llStartMs;
        DWORD dwDurationMs;
        DWORD dwExtendMs;       // TimeoutExtend before the wait
        DWORD dwElapsedMs;      // already passed when the wait begins
        DWORD dwEndsAtMs;       // clock reading at return, from the start
    };
    const Case aCases[] = {
        {"one bit cell across the wrap", kCounterHz, kMsClockWrap - 100, 200, 0, 0, 200},
        {"an hour", kCounterHz, 0, kHourMs, 0, 0, kHourMs},
        {"part of it passed", kCounterHz, 0, 200, 0, 150, 200},
        {"expired: the clock stays", kCounterHz, 0, 200, 0, 250, 250},
        {"extended past a late poll", kCounterHz, 0, 200, 200, 210, 400},
        {"3.579545 MHz: 201 ms fall short of a whole count", 3579545, 1000, 201, 0, 0, 201},
        {"no counter: the tick count", 0, kStartTickMs, 200, 0, 0, 200},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        clock_ = TestClock{0, c.llFrequency, kStartTickMs};
        if (c.llFrequency) clock_.llCounter = c.llStartMs * c.llFrequency / 1000;
        const DWORD dwStart = GetMsClock();
        MsTimeout to;
        TimeoutStart(&to, c.dwDurationMs);
        TimeoutExtend(&to, c.dwExtendMs);
        AdvanceTestClockMs(c.dwElapsedMs);
        TimeoutWait(&to);
        EXPECT_TRUE(TimeoutExpired(&to));
        EXPECT_EQ(GetMsClock() - dwStart, c.dwEndsAtMs);
    }
}

TEST_F(TimingTest, MicrosecondClockUsesTheFrequencyInWholeKHz)
{
    struct Case {
        const char* pszName;
        LONGLONG llFrequency;
        LONGLONG llCounter;
        DWORD dwExpectedUs;
    };
    const Case aCases[] = {
        {"10 MHz", kCounterHz, 25, 2},
        {"10 MHz, one second", kCounterHz, kCounterHz, 1000000},
        {"3.579545 MHz rounds up to 3580 kHz", 3579545, 3580000, 1000000},
        {"2.4994 MHz rounds down to 2499 kHz", 2499400, 2499000, 1000000},
        {"low 32 bits", 1000000, 0x100000005LL, 5},
        {"below 500 Hz divides by 1 kHz, not 0", 100, 7, 7000},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        clock_.llFrequency = c.llFrequency;
        clock_.llCounter = c.llCounter;
        EXPECT_EQ(GetUsClock(), c.dwExpectedUs);
    }
}

TEST_F(TimingTest, MicrosecondTimeout)
{
    MsTimeout to;
    TimeoutStartRounded(&to, 1500);
    clock_.llCounter += 1499 * kCounterHz / 1000000;
    EXPECT_FALSE(TimeoutExpiredRounded(&to));
    clock_.llCounter += kCounterHz / 1000000;
    EXPECT_TRUE(TimeoutExpiredRounded(&to));
}

// A pause counted from a moment already past (when a byte came): what is
// left counts from there, across the microsecond clock's wrap, and a pause
// that has run out sleeps no more.
TEST_F(TimingTest, MicrosecondTimeoutFromAnEarlierReadingAcrossTheWrap)
{
    const LONGLONG kCountsPerUs = kCounterHz / 1000000;
    const LONGLONG kUsClockWrap = 0x100000000LL;
    clock_.llCounter = (kUsClockWrap - 300) * kCountsPerUs;
    const DWORD dwArrivalUs = GetUsClock() - 200;
    MsTimeout to;
    TimeoutStartAtRounded(&to, dwArrivalUs, 10000);
    EXPECT_EQ(TimeoutRemainingRounded(&to), 9800u);
    EXPECT_FALSE(TimeoutSleepRounded(&to, 50)) << "the test clock stands still while it sleeps";
    clock_.llCounter += 9799 * kCountsPerUs;
    EXPECT_EQ(TimeoutRemainingRounded(&to), 1u);
    EXPECT_FALSE(TimeoutExpiredRounded(&to));
    clock_.llCounter += kCountsPerUs;
    EXPECT_EQ(TimeoutRemainingRounded(&to), 0u);
    EXPECT_TRUE(TimeoutExpiredRounded(&to));
    EXPECT_TRUE(TimeoutSleepRounded(&to, 1000));
    clock_.llCounter += 1000000 * kCountsPerUs;
    EXPECT_EQ(TimeoutRemainingRounded(&to), 0u) << "long expired";
}

TEST_F(TimingTest, WithoutCounterTheTickCountServes)
{
    clock_.llFrequency = 0;
    clock_.llCounter = 123456789;
    EXPECT_FALSE(HasPerfCounter());
    EXPECT_EQ(GetMsClock(), kStartTickMs);

    MsTimeout to;
    TimeoutStart(&to, 300);
    DelayMs(299);   // no real sleep: the test clock's tick count moves instead
    EXPECT_EQ(GetMsClock(), kStartTickMs + 299);
    EXPECT_FALSE(TimeoutExpired(&to));
    DelayMs(1);
    EXPECT_TRUE(TimeoutExpired(&to));

    // The microsecond clock goes by the tick count too: the line's idle
    // time, timed on it, still ends.
    EXPECT_EQ(GetUsClock(), (kStartTickMs + 300) * kUsPerMs);
    MsTimeout toUs;
    TimeoutStartRounded(&toUs, 41000);
    DelayMs(40);
    EXPECT_FALSE(TimeoutExpiredRounded(&toUs));
    DelayMs(1);
    EXPECT_TRUE(TimeoutExpiredRounded(&toUs));
}

TEST_F(TimingTest, WithCounterTheTickCountIsIgnored)
{
    EXPECT_TRUE(HasPerfCounter());
    SetMsClock(42);
    clock_.dwTickMs = 999999;
    EXPECT_EQ(GetMsClock(), 42u);
}

// The sleep of the line pauses on the real clock: it never ends before its
// time, whatever the machine's load (which only makes it later), or a
// pause of 10 ms after a byte would let the next one out early. A lower
// bound only.
TEST(TimingSleep, MicrosecondSleepsNeverEndEarly)
{
    const LONGLONG kUsClockStepUs = 1;
    LARGE_INTEGER frequency = {};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    for (DWORD dwUs : {300u, 1500u, 4000u}) {
        SCOPED_TRACE(dwUs);
        LARGE_INTEGER before = {}, after = {};
        QueryPerformanceCounter(&before);
        MsTimeout to;
        TimeoutStartRounded(&to, dwUs);
        while (!TimeoutSleepRounded(&to, dwUs)) {
        }
        QueryPerformanceCounter(&after);
        EXPECT_TRUE(TimeoutExpiredRounded(&to));
        // The sleep's clock reads whole us (GetUsClock rounds each reading
        // down): its start and end readings may together lose up to 1 us
        // against the counter's own difference, which is not an early end.
        const LONGLONG llSleptUs = (after.QuadPart - before.QuadPart) * 1000000 / frequency.QuadPart;
        EXPECT_GE(llSleptUs + kUsClockStepUs, static_cast<LONGLONG>(dwUs));
    }
}

// The lead a line sleep ends early by follows the late wake-ups of a loaded
// machine (here one in six a 4 ms tick late) and holds no more than its
// most, and falls back once the wake-ups are on time again, so a quiet
// machine spins some tens of us, not a ms.
TEST(TimingSleep, WakeLeadFollowsTheLateWakeUpsAndFallsBack)
{
    const DWORD kTickLateUs = 4000;
    const DWORD kOnTimeUs = 60;
    DWORD dwLeadUs = 0;
    DWORD dwLowestUs = kWakeLeadMaxUs;
    for (int i = 0; i < 60; i++) {
        dwLeadUs = NextWakeLeadUs(dwLeadUs, i % 6 == 0 ? kTickLateUs : kOnTimeUs);
        EXPECT_LE(dwLeadUs, kWakeLeadMaxUs);
        if (i >= 12) dwLowestUs = dwLeadUs < dwLowestUs ? dwLeadUs : dwLowestUs;
    }
    EXPECT_GT(dwLowestUs, kWakeLeadMaxUs / 2);
    for (int i = 0; i < 80; i++) dwLeadUs = NextWakeLeadUs(dwLeadUs, kOnTimeUs);
    EXPECT_LT(dwLeadUs, kOnTimeUs + 50);
    EXPECT_GE(dwLeadUs, kOnTimeUs);
}

// A test clock need not move while a thread sleeps: the line sleep then
// sleeps for real and returns, never spinning on that clock.
TEST_F(TimingTest, LineSleepOnAStandingTestClockReturns)
{
    const LONGLONG llBefore = clock_.llCounter;
    SleepToUs(300);
    MsTimeout to;
    TimeoutStartRounded(&to, 300);
    EXPECT_FALSE(TimeoutSleepRounded(&to, 1000));
    EXPECT_EQ(clock_.llCounter, llBefore);
}

}  // namespace
