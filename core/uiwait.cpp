#include "core/uiwait.h"

namespace {

// Written once by SetUiThread (start-up, user-interface thread); 0 = none.
volatile DWORD dwUiThreadId = 0;

// A flood of sent messages must not keep the pump from returning to the wait.
const int kMaxSentMessagesPerPump = 1000;

const DWORD kMinPollMs = 1;

// The bounds run on the system's tick count, not on the timing utilities'
// clocks: a test may freeze those, and a guard against a hang has to end in
// real time whatever a test does with the clocks.
class WaitBound {
public:
    explicit WaitBound(DWORD dwTimeoutMs) : ullStart(GetTickCount64()), dwTimeout(dwTimeoutMs) {}
    DWORD RemainingMs() const
    {
        if (dwTimeout == INFINITE) return INFINITE;
        ULONGLONG ullElapsed = GetTickCount64() - ullStart;
        return ullElapsed >= dwTimeout ? 0 : static_cast<DWORD>(dwTimeout - ullElapsed);
    }

private:
    ULONGLONG ullStart;
    DWORD dwTimeout;
};

BOOL HasSentMessage()
{
    return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) ? TRUE : FALSE;
}

BOOL IsFlagSet(void* pvContext)
{
    return *static_cast<const volatile BOOL*>(static_cast<BOOL*>(pvContext)) ? TRUE : FALSE;
}

}  // namespace

void SetUiThread() { dwUiThreadId = GetCurrentThreadId(); }

BOOL IsUiThread() { return dwUiThreadId != 0 && dwUiThreadId == GetCurrentThreadId(); }

void PumpSentMessages()
{
    MSG msg;
    // PeekMessage handles the pending sent messages itself; PM_QS_SENDMESSAGE
    // and PM_NOREMOVE keep it from taking any posted message out of the queue.
    for (int i = 0; i < kMaxSentMessagesPerPump && HasSentMessage(); ++i)
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

DWORD UiWaitForAnyHandle(DWORD nCount, const HANDLE* phObjects, DWORD dwTimeoutMs)
{
    if (nCount == 0 || nCount > kUiWaitMaxHandles || !phObjects) return WAIT_FAILED;
    WaitBound bound(dwTimeoutMs);
    for (;;) {
        PumpSentMessages();
        DWORD dwRemaining = bound.RemainingMs();
        // MWMO_INPUTAVAILABLE: a message sent between the pump and the wait
        // wakes the wait at once instead of waiting for the next one.
        DWORD dwResult = MsgWaitForMultipleObjectsEx(nCount, phObjects, dwRemaining, QS_SENDMESSAGE,
                                                     MWMO_INPUTAVAILABLE);
        if (dwResult < WAIT_OBJECT_0 + nCount) return dwResult;
        if (dwResult >= WAIT_ABANDONED_0 && dwResult < WAIT_ABANDONED_0 + nCount) return dwResult;
        if (dwResult == WAIT_OBJECT_0 + nCount) {
            if (bound.RemainingMs() == 0) {
                // One last look, so that a handle signalled together with the
                // message is not reported as a time-out.
                PumpSentMessages();
                return WaitForMultipleObjects(nCount, phObjects, FALSE, 0);
            }
            continue;
        }
        if (dwResult == WAIT_TIMEOUT) return WAIT_TIMEOUT;
        return WAIT_FAILED;
    }
}

DWORD UiWaitForHandle(HANDLE hObject, DWORD dwTimeoutMs)
{
    if (!hObject) return WAIT_FAILED;
    return UiWaitForAnyHandle(1, &hObject, dwTimeoutMs);
}

BOOL UiWaitUntil(BOOL (*pfnDone)(void* pvContext), void* pvContext, DWORD dwTimeoutMs, DWORD dwPollMs)
{
    if (!pfnDone) return FALSE;
    if (dwPollMs < kMinPollMs) dwPollMs = kMinPollMs;
    WaitBound bound(dwTimeoutMs);
    for (;;) {
        PumpSentMessages();
        if (pfnDone(pvContext)) return TRUE;
        DWORD dwRemaining = bound.RemainingMs();
        if (dwRemaining == 0) return FALSE;
        DWORD dwSlice = dwRemaining < dwPollMs ? dwRemaining : dwPollMs;
        MsgWaitForMultipleObjectsEx(0, nullptr, dwSlice, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    }
}

BOOL UiWaitForFlag(const volatile BOOL* pfFlag, DWORD dwTimeoutMs, DWORD dwPollMs)
{
    if (!pfFlag) return FALSE;
    return UiWaitUntil(IsFlagSet, const_cast<BOOL*>(pfFlag), dwTimeoutMs, dwPollMs);
}

DWORD WaitAnyThread(HANDLE hObject, DWORD dwUiTimeoutMs)
{
    if (!hObject) return WAIT_FAILED;
    if (IsUiThread()) return UiWaitForHandle(hObject, dwUiTimeoutMs);
    return WaitForSingleObject(hObject, INFINITE);
}
