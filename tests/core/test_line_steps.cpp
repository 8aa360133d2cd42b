// The shared bookkeeping of the threads inside a step that uses a module's
// line: a step begins only while the owner runs, the line counts as quiet
// only once every thread is out, and a stop asked for from inside a named
// thread's own step does not wait for that step.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "core/line_steps.h"

namespace {

const DWORD kKindA = 0;
const DWORD kKindB = 1;
// Bounds of the waits that must run out: the result is checked, never the time.
const DWORD kShortBoundMs = 20;
const DWORD kPollMs = 1;

struct Owner {
    volatile BOOL fRunning;
};

BOOL OwnerRunning(const void* pv)
{
    return static_cast<const Owner*>(pv)->fRunning;
}

class LineStepsTest : public ::testing::Test {
protected:
    void SetUp() override { steps_.Init(OwnerRunning, &owner_); }

    Owner owner_ = {TRUE};
    LineSteps steps_;
};

TEST_F(LineStepsTest, AStepBeginsOnlyWhileTheOwnerRuns)
{
    owner_.fRunning = FALSE;
    EXPECT_FALSE(steps_.Enter(kKindA));
    EXPECT_TRUE(steps_.Quiet()) << "a refused step is not counted";
    owner_.fRunning = TRUE;
    ASSERT_TRUE(steps_.Enter(kKindA));
    EXPECT_TRUE(steps_.InStep(kKindA));
    EXPECT_FALSE(steps_.InStep(kKindB));
    EXPECT_FALSE(steps_.Quiet());
    steps_.Leave(kKindA);
    EXPECT_TRUE(steps_.Quiet());
    EXPECT_FALSE(steps_.Enter(kLineStepKinds)) << "a kind out of range is refused";
}

TEST_F(LineStepsTest, TheLineIsQuietOnlyOnceEveryThreadOfAKindHasLeft)
{
    ASSERT_TRUE(steps_.Enter(kKindB));
    ASSERT_TRUE(steps_.Enter(kKindB));
    steps_.Leave(kKindB);
    EXPECT_FALSE(steps_.Quiet());
    EXPECT_FALSE(steps_.WaitQuiet(kShortBoundMs, kPollMs));
    steps_.Leave(kKindB);
    EXPECT_TRUE(steps_.WaitQuiet(kShortBoundMs, kPollMs));
}

TEST_F(LineStepsTest, AWaitFromInsideANamedThreadsStepDoesNotWaitForThatStep)
{
    BOOL fQuietForSelf = FALSE;
    BOOL fQuietWithOther = TRUE;
    std::thread worker([&] {
        steps_.SetThread(kKindA, GetCurrentThreadId());
        if (!steps_.Enter(kKindA)) return;
        fQuietForSelf = steps_.WaitQuiet(kShortBoundMs, kPollMs);
        if (!steps_.Enter(kKindB)) return;   // the same thread, as an outside step: waited for
        fQuietWithOther = steps_.QuietButCaller();
        steps_.Leave(kKindB);
    });
    worker.join();
    EXPECT_TRUE(fQuietForSelf);
    EXPECT_FALSE(fQuietWithOther);
    // The worker's step is still counted: every other thread waits for it.
    EXPECT_FALSE(steps_.QuietButCaller());
    EXPECT_FALSE(steps_.WaitQuiet(kShortBoundMs, kPollMs));
    steps_.Reset();
    EXPECT_TRUE(steps_.Quiet()) << "the exit forgets a step no thread is left to leave";
}

}  // namespace
