#include "core/line_signal.h"

void LineSignal::Set()
{
    AcquireSRWLockExclusive(&srw_);
    fSet_ = true;
    // Inside the lock: a waiter that wakes finds the flag set.
    WakeAllConditionVariable(&cv_);
    ReleaseSRWLockExclusive(&srw_);
}

void LineSignal::Reset()
{
    AcquireSRWLockExclusive(&srw_);
    fSet_ = false;
    ReleaseSRWLockExclusive(&srw_);
}

bool LineSignal::Wait(DWORD dwMs)
{
    // The system's tick, as a wait on an event times itself: a test's clock
    // does not move it.
    const ULONGLONG ullStartMs = GetTickCount64();
    AcquireSRWLockExclusive(&srw_);
    while (!fSet_) {
        DWORD dwLeftMs = INFINITE;
        if (dwMs != INFINITE) {
            const ULONGLONG ullSpentMs = GetTickCount64() - ullStartMs;
            if (ullSpentMs >= dwMs) break;
            dwLeftMs = dwMs - static_cast<DWORD>(ullSpentMs);
        }
        // A wake without the flag set (the condition variable allows them)
        // waits again for what is left.
        if (!SleepConditionVariableSRW(&cv_, &srw_, dwLeftMs, 0) && GetLastError() == ERROR_TIMEOUT) break;
    }
    const bool fTaken = fSet_;
    fSet_ = false;
    ReleaseSRWLockExclusive(&srw_);
    return fTaken;
}
