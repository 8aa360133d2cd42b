// Waits of the user-interface thread.
//
// Worker threads reach the user-interface thread by sent messages that block
// them until it has handled the message: the parameter base's destroy
// notification (sent from the device search thread while a probe ends),
// WM_AUTOSEARCH_DIALOG, WM_PLEASE_WAIT, WM_FREE_TELE_BEGIN. A plain
// WaitForSingleObject on the user-interface thread handles no sent message,
// so if the awaited thread (or the holder of the awaited lock) is itself
// blocked in such a send, neither ever moves again.
//
// RULE for every part of the program: whenever the user-interface thread
// waits for a worker or module thread (its done flag, its handle, its event)
// or for a lock a worker may hold, it waits with one of the functions below,
// never with WaitForSingleObject, WaitForMultipleObjects, Sleep polling or a
// spin. They handle sent messages while waiting and leave posted messages in
// the queue (no window procedure sees a WM_TIMER, input or posted
// notification in the middle of the wait), and they take a bound: a wait that
// can no longer succeed ends as a time-out the caller handles instead of
// freezing the program.
//
// Code that runs on either thread (shared locks such as the parameter base's)
// uses WaitAnyThread, which waits like this on the user-interface thread and
// plainly elsewhere.
//
// A handler of a sent message runs inside the wait, on the waiting thread, so
// the waiter must not hold a plain (non-recursive) lock that such a handler
// may take.
#pragma once
#include <windows.h>

// Declares the calling thread to be the user-interface thread (the one that
// owns the frame and pumps its message loop). InitParBase does this during
// start-up (fInitKDS), before any module or worker thread exists.
void SetUiThread();

// TRUE when the calling thread is the thread SetUiThread recorded. FALSE for
// every thread before any SetUiThread call.
BOOL IsUiThread();

// Handles every message already sent to the calling thread's windows from
// other threads; posted messages stay in the queue untouched. Any thread;
// never blocks for longer than the handlers run.
void PumpSentMessages();

// Waits until hObject is signalled or dwTimeoutMs (ms, INFINITE for no
// bound) has passed, handling sent messages meanwhile. Returns WAIT_OBJECT_0,
// WAIT_ABANDONED (a mutex whose owner ended without releasing it: the caller
// now owns it), WAIT_TIMEOUT or WAIT_FAILED (a null or invalid handle).
// Meant for the user-interface thread; any thread may use it.
DWORD UiWaitForHandle(HANDLE hObject, DWORD dwTimeoutMs);

// As UiWaitForHandle for the first of nCount handles (1 to
// kUiWaitMaxHandles) to be signalled: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 +
// i, WAIT_TIMEOUT, or WAIT_FAILED (also for a count out of range).
const DWORD kUiWaitMaxHandles = MAXIMUM_WAIT_OBJECTS - 1;
DWORD UiWaitForAnyHandle(DWORD nCount, const HANDLE* phObjects, DWORD dwTimeoutMs);

// Polls pfnDone(pvContext) every dwPollMs ms (at least 1) until it answers
// nonzero, handling sent messages between the polls and at once when one
// arrives. Returns TRUE when done (it is polled once more at the bound),
// FALSE when dwTimeoutMs has passed first. For the "set the exit flag, wait
// for the done flag" stop of the worker threads.
BOOL UiWaitUntil(BOOL (*pfnDone)(void* pvContext), void* pvContext, DWORD dwTimeoutMs, DWORD dwPollMs);

// UiWaitUntil for a flag another thread sets (nonzero = done).
BOOL UiWaitForFlag(const volatile BOOL* pfFlag, DWORD dwTimeoutMs, DWORD dwPollMs);

// For code that runs on any thread: on the user-interface thread
// UiWaitForHandle (bounded by dwUiTimeoutMs), on every other thread a plain
// WaitForSingleObject without bound. Same results as UiWaitForHandle.
DWORD WaitAnyThread(HANDLE hObject, DWORD dwUiTimeoutMs);
