// A signal between the threads of one process that behaves as an
// auto-reset event: Set leaves it set until a wait takes it, Reset clears
// it, Wait takes it or runs out of time.
//
// Why not an event: under Wine every set and every wait of an event is a
// request to the wineserver (a wait two wake-ups of the thread, the reply
// and the wake), while a slim lock with a condition variable stays in the
// process (a futex call). A telegram's hand-over to the transmit thread and
// its answer's back to the schedule thread took four server requests an
// exchange as events; a ping-pong between two threads measured 78 us a
// round as events and 33 us as this, on the same machine.
//
// Any thread may set or reset; the links have one waiter per signal. No
// handle: nothing to create, to close, or to fail. A copy is a clear signal
// of its own (a link is reset by assignment before its threads start; no
// thread may be inside the signal then).
#pragma once
#include <windows.h>

class LineSignal {
public:
    LineSignal() = default;
    LineSignal(const LineSignal&) {}
    LineSignal& operator=(const LineSignal&)
    {
        // Afresh, the lock and the condition variable too: a thread ended
        // by force inside a wait may have left its mark in them.
        InitializeSRWLock(&srw_);
        InitializeConditionVariable(&cv_);
        fSet_ = false;
        return *this;
    }

    void Set();
    void Reset();
    // Takes the signal, waiting up to dwMs for it (INFINITE: without
    // bound); false when the time ran out first.
    bool Wait(DWORD dwMs);

private:
    SRWLOCK srw_ = SRWLOCK_INIT;
    CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
    bool fSet_ = false;
};
