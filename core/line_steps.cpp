/*
 * Keeps one interlocked count per thread kind, raised by Enter and lowered by Leave, from which
 * the quiet tests tell whether the line may be closed. Init comes first: without a run test, Enter
 * refuses every step. WaitQuiet polls QuietButCaller through a plain callback that gets the object
 * as its pointer.
 */
#include "core/line_steps.h"

#include "core/uiwait.h"

namespace {

BOOL StepsQuietButCaller(void* pvSteps)
{
    return static_cast<const LineSteps*>(pvSteps)->QuietButCaller();
}

}  // namespace

void LineSteps::Init(LineStepRunning pfnRunning, const void* pvOwner)
{
    *this = LineSteps();
    pfnRunning_ = pfnRunning;
    pvOwner_ = pvOwner;
}

void LineSteps::SetThread(DWORD iKind, DWORD dwThreadId)
{
    if (iKind < kLineStepKinds) adwThread_[iKind] = dwThreadId;
}

BOOL LineSteps::Enter(DWORD iKind)
{
    if (iKind >= kLineStepKinds) return FALSE;
    InterlockedIncrement(&alInStep_[iKind]);
    if (pfnRunning_ && pfnRunning_(pvOwner_)) return TRUE;
    InterlockedDecrement(&alInStep_[iKind]);
    return FALSE;
}

void LineSteps::Leave(DWORD iKind)
{
    // Pairs only with an Enter that returned TRUE; an extra call takes the count to -1, which
    // reads as a thread inside.
    if (iKind < kLineStepKinds) InterlockedDecrement(&alInStep_[iKind]);
}

BOOL LineSteps::InStep(DWORD iKind) const
{
    return iKind < kLineStepKinds && alInStep_[iKind] != 0;
}

BOOL LineSteps::Quiet() const
{
    for (DWORD i = 0; i < kLineStepKinds; i++) {
        if (alInStep_[i] != 0) return FALSE;
    }
    return TRUE;
}

BOOL LineSteps::QuietButCaller() const
{
    const DWORD dwSelf = GetCurrentThreadId();
    for (DWORD i = 0; i < kLineStepKinds; i++) {
        // The id excuses its whole kind, however high that count is.
        if (alInStep_[i] != 0 && adwThread_[i] != dwSelf) return FALSE;
    }
    return TRUE;
}

BOOL LineSteps::WaitQuiet(DWORD dwBoundMs, DWORD dwPollMs) const
{
    return UiWaitUntil(StepsQuietButCaller, const_cast<LineSteps*>(this), dwBoundMs, dwPollMs);
}

void LineSteps::Reset()
{
    for (DWORD i = 0; i < kLineStepKinds; i++) InterlockedExchange(&alInStep_[i], 0);
}
