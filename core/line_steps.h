// Which threads of a module are inside a step that uses its line.
//
// Every module with a line of its own (the N-Bus and K-Line links, the PWM
// units, the broadcast listeners) stops the same way: the stop clears the
// run, releases the waits and then closes the port or the adapter, but only
// once no thread is inside a step that uses it; pulling the line from under
// a read would leave the reader with a closed port. LineSteps is that
// bookkeeping, one instance per module (state is never shared): a count per
// thread kind, a step entered only while the owner runs, the quiet test and
// the bounded wait for it.
//
// A thread counts itself in before it looks at the run: a stop that cleared
// the run and then finds every count 0 knows that no thread touches the line
// again until the next start.
#pragma once
#include <windows.h>

// Thread kinds a module may tell apart (its own threads and outside ones).
const DWORD kLineStepKinds = 3;

// The owner's test whether a step may begin (its run is on); looked at after
// the count went up. Any thread; must not block.
typedef BOOL (*LineStepRunning)(const void* pvOwner);

class LineSteps {
public:
    // Takes the owner's run test; every count 0, no thread named. The
    // thread that sets the module up, before its threads start.
    void Init(LineStepRunning pfnRunning, const void* pvOwner);
    // Names the one thread of iKind: a wait on that thread does not wait for
    // its own step (a stop the thread asks for from inside one). Before the
    // thread can enter a step.
    void SetThread(DWORD iKind, DWORD dwThreadId);

    // The calling thread enters a step of iKind: TRUE when the owner runs,
    // and the step then counts until Leave; FALSE, not counted, otherwise.
    // Several threads of one kind may be inside at once. Never blocks.
    BOOL Enter(DWORD iKind);
    void Leave(DWORD iKind);

    // Whether a thread of iKind is inside a step now. Any thread.
    BOOL InStep(DWORD iKind) const;
    // No thread inside a step. Any thread.
    BOOL Quiet() const;
    // No thread inside a step but the caller, where it is the named thread of
    // its kind. Any thread.
    BOOL QuietButCaller() const;
    // Waits up to dwBoundMs (real time, whatever a test does with the timing
    // utilities' clocks), polling every dwPollMs, for QuietButCaller; TRUE
    // when quiet. Serves sent messages meanwhile (UiWaitUntil): on the
    // user-interface thread a thread in its step may be sending to it.
    BOOL WaitQuiet(DWORD dwBoundMs, DWORD dwPollMs) const;

    // Forgets every step: at exit, once the module's threads have ended (or
    // were ended), so that nothing left counted keeps the line held.
    void Reset();

private:
    volatile LONG alInStep_[kLineStepKinds] = {};   // each kind's threads
    DWORD adwThread_[kLineStepKinds] = {};          // Init/SetThread; 0 none named
    LineStepRunning pfnRunning_ = nullptr;          // Init
    const void* pvOwner_ = nullptr;
};
