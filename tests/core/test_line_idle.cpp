// The line's idle time between a receiver and a transmit thread
// (LineIdleGate): the transmit thread's wait ends on its own clock once the
// line has been quiet for the idle time since the receiver's word, not a
// reading before; a stop ends the wait whatever the clock; a claim takes the
// line only when it is quiet long enough and the try still wants to send.
// On a clock only the test moves: the waiting thread sleeps for real in
// short steps and reads that clock at each.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/clock.h"
#include "core/line_idle.h"
#include "tests/support/frozen_clock.h"

namespace {

const DWORD kIdleMs = 40;
// Bounds against a hung run; the results are checked, never the time.
const DWORD kLongBoundMs = 10000;
// How long a thread that must go on waiting is watched: the clock stands,
// so no wait can end by its time within this or any other span.
const DWORD kStillWaitingMs = 100;
// The test clock's step past the idle time's margin.
const DWORD kPastMarginMs = 1;

// The gate with its two events, as an owner holds them.
class IdleGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hevFree_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        hevQuiet_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        gate_.Attach(hevFree_, hevQuiet_);
        gate_.Reset();
    }
    void TearDown() override
    {
        CloseHandle(hevFree_);
        CloseHandle(hevQuiet_);
    }

    // The transmit thread's wait, on a thread of its own.
    struct Waiter {
        LineIdleGate* pGate;
        volatile LONG lEnded;   // the run ended (the stop's flag)
        volatile LONG lResult;  // -1 while waiting, then Await's result
        HANDLE hThread;
    };
    static BOOL Ended(const void* pv) { return static_cast<const Waiter*>(pv)->lEnded ? TRUE : FALSE; }
    static DWORD WINAPI WaitThread(LPVOID pv)
    {
        Waiter* w = static_cast<Waiter*>(pv);
        InterlockedExchange(&w->lResult, w->pGate->Await(kIdleMs, Ended, w) ? 1 : 0);
        return 0;
    }
    void StartWaiter(Waiter* w)
    {
        w->pGate = &gate_;
        w->lEnded = 0;
        w->lResult = -1;
        w->hThread = CreateThread(nullptr, 0, WaitThread, w, 0, nullptr);
        ASSERT_NE(nullptr, w->hThread);
    }
    // TRUE when the waiter ended within the long bound; closes its thread.
    static bool Joined(Waiter* w)
    {
        const bool fEnded = WaitForSingleObject(w->hThread, kLongBoundMs) == WAIT_OBJECT_0;
        CloseHandle(w->hThread);
        w->hThread = nullptr;
        return fEnded;
    }
    // A stop as the module's: the run ends, then the gate is released.
    // The waiter's result once it has ended; -2 when it did not end.
    LONG Stopped(Waiter* w)
    {
        InterlockedExchange(&w->lEnded, 1);
        gate_.Release();
        return Joined(w) ? w->lResult : -2;
    }
    static bool StillWaiting(const Waiter* w)
    {
        return WaitForSingleObject(w->hThread, kStillWaitingMs) == WAIT_TIMEOUT && w->lResult == -1;
    }

    LineIdleGate gate_;
    HANDLE hevFree_ = nullptr;
    HANDLE hevQuiet_ = nullptr;
};

// The answer's last byte came at 1000 ms: at 1040 ms (the idle time
// without its margin for the clock) the request still waits, a ms later it
// goes. A receiver that wakes late does not move this: the time counts from
// the byte's arrival it tells.
TEST_F(IdleGateTest, TheWaitEndsOnceTheIdleTimeHasPassedSinceTheLastByte)
{
    ScopedFrozenClock clock;
    AdvanceTestClockMs(1000);
    gate_.Busy();
    const DWORD dwLastByteUs = GetUsClock();
    AdvanceTestClockMs(20);   // the receiver tells the end late
    gate_.QuietFrom(dwLastByteUs);
    Waiter w;
    StartWaiter(&w);
    AdvanceTestClockMs(kIdleMs - 20);
    EXPECT_TRUE(StillWaiting(&w)) << "the request would follow the last byte by less than the idle time";
    AdvanceTestClockMs(kPastMarginMs);
    ASSERT_TRUE(Joined(&w));
    EXPECT_EQ(1, w.lResult);
    EXPECT_EQ(LTC_WRITE, gate_.Claim(kIdleMs, nullptr, nullptr));
    EXPECT_EQ(LS_WRITING, gate_.State());
}

// A stop ends the transmit thread's idle wait at once, though the clock
// says the idle time has not passed (and never will: it stands).
TEST_F(IdleGateTest, AStopEndsTheTransmitThreadsIdleWait)
{
    ScopedFrozenClock clock;
    gate_.Busy();
    gate_.QuietFrom(GetUsClock());
    Waiter w;
    StartWaiter(&w);
    ASSERT_TRUE(StillWaiting(&w));
    EXPECT_EQ(0, Stopped(&w)) << "the wait ended as if the line had been idle, or not at all";
}

// Without word of the line (a start, a telegram on it) the transmit thread
// waits for the receiver: a stop wakes it, and so does the end of a
// telegram, after which it times the idle time from that end.
TEST_F(IdleGateTest, WithoutWordTheWaitEndsByTheReceiversWordOrAStop)
{
    ScopedFrozenClock clock;
    {
        Waiter w;
        StartWaiter(&w);
        ASSERT_TRUE(StillWaiting(&w));
        EXPECT_EQ(0, Stopped(&w));
    }
    gate_.Reset();
    gate_.Busy();
    Waiter w;
    StartWaiter(&w);
    ASSERT_TRUE(StillWaiting(&w));
    AdvanceTestClockMs(5);
    gate_.QuietFrom(GetUsClock());
    EXPECT_TRUE(StillWaiting(&w)) << "the word of the telegram's end is not the end of the idle time";
    AdvanceTestClockMs(kIdleMs + kPastMarginMs);
    ASSERT_TRUE(Joined(&w));
    EXPECT_EQ(1, w.lResult);
}

// The claim and the receiver's word, case by case: what the line was, what
// the transmit thread finds when it comes to write, and what the line is
// after.
TEST_F(IdleGateTest, ClaimTakesTheLineOnlyWhenQuietLongEnoughAndWanted)
{
    enum Before { kFree, kQuietShort, kQuietLong, kBusy, kUnknown };
    struct Case {
        const char* pszName;
        Before before;
        LONG lWanted;
        LineTxClaim expected;
        LONG lStateAfter;
    };
    const Case aCases[] = {
        {"free by decree goes at once", kFree, 1, LTC_WRITE, LS_WRITING},
        {"quiet for the idle time goes", kQuietLong, 1, LTC_WRITE, LS_WRITING},
        {"quiet for the idle time without its margin waits", kQuietShort, 1, LTC_BUSY, LS_QUIET},
        {"a telegram on the line waits", kBusy, 1, LTC_BUSY, LS_BUSY},
        {"no word waits", kUnknown, 1, LTC_BUSY, LS_UNKNOWN},
        {"a try given up writes nothing", kQuietLong, 0, LTC_NOTHING, LS_QUIET},
    };
    ScopedFrozenClock clock;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        gate_.Reset();
        AdvanceTestClockMs(100);
        switch (c.before) {
        case kFree: gate_.SetFree(true); break;
        case kQuietShort:
        case kQuietLong:
            gate_.Busy();
            gate_.QuietFrom(GetUsClock());
            AdvanceTestClockMs(c.before == kQuietLong ? kIdleMs + kPastMarginMs : kIdleMs);
            break;
        case kBusy: gate_.Busy(); break;
        case kUnknown: break;
        }
        volatile LONG lWanted = c.lWanted;
        EXPECT_EQ(c.expected, gate_.Claim(kIdleMs, nullptr, &lWanted));
        EXPECT_EQ(c.lStateAfter, gate_.State());
        if (c.expected == LTC_WRITE) {
            EXPECT_EQ(0, lWanted) << "a second claim of the same try would write it again";
            EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hevFree_, 0)) << "the line is no longer free by decree";
        }
    }
}

// Only a busy line turns quiet by the receiver's word: a line the transmit
// thread has taken stays its until its write has ended, which then counts
// as the line's last byte; a free line stays free.
TEST_F(IdleGateTest, TheReceiversWordDoesNotTakeTheLineFromTheWriter)
{
    ScopedFrozenClock clock;
    gate_.SetFree(true);
    gate_.QuietFrom(GetUsClock());
    EXPECT_EQ(LS_FREE, gate_.State());
    EXPECT_EQ(LTC_WRITE, gate_.Claim(kIdleMs, nullptr, nullptr));
    gate_.QuietFrom(GetUsClock());
    EXPECT_EQ(LS_WRITING, gate_.State());
    AdvanceTestClockMs(30);
    gate_.Written(GetUsClock());
    EXPECT_EQ(LS_QUIET, gate_.State());
    AdvanceTestClockMs(kIdleMs);
    EXPECT_EQ(LTC_BUSY, gate_.Claim(kIdleMs, nullptr, nullptr)) << "the idle time counts from the write's end";
    AdvanceTestClockMs(kPastMarginMs);
    EXPECT_EQ(LTC_WRITE, gate_.Claim(kIdleMs, nullptr, nullptr));
}

// The line's times are microsecond readings, which wrap after 71.6 minutes:
// a line quiet for longer than half of that (a run waiting on its user)
// is still quiet, and the request goes at once rather than when the clock
// comes round.
TEST_F(IdleGateTest, ALineQuietForLongerThanHalfTheClocksWrapIsStillQuiet)
{
    const DWORD kQuietLongMs = 40 * 60 * 1000;
    ScopedFrozenClock clock;
    gate_.Busy();
    gate_.QuietFrom(GetUsClock());
    AdvanceTestClockMs(kQuietLongMs);
    Waiter w;
    StartWaiter(&w);
    ASSERT_TRUE(Joined(&w));
    EXPECT_EQ(1, w.lResult);
    EXPECT_EQ(LTC_WRITE, gate_.Claim(kIdleMs, nullptr, nullptr));
}

}  // namespace
