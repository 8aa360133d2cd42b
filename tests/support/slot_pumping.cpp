#include "tests/support/slot_pumping.h"

#include <gtest/gtest.h>

namespace {

const DWORD kPumpStepMs = 5;

// What the slot's thread shares with the caller; lives on the caller's
// stack until the thread has ended (or was terminated).
struct SlotCall {
    const std::function<BOOL()>* pSlot;
    BOOL fResult;
    volatile LONG lDone;
};

DWORD WINAPI SlotThread(LPVOID pv)
{
    SlotCall* pCall = static_cast<SlotCall*>(pv);
    pCall->fResult = (*pCall->pSlot)();
    InterlockedExchange(&pCall->lDone, 1);
    return 0;
}

void DispatchWaiting()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Handles the calling thread's messages until the slot has returned or
// dwBoundMs has passed (wall time, however long the handlers take).
bool PumpUntilReturned(const SlotCall& call, DWORD dwBoundMs)
{
    const DWORD dwStart = GetTickCount();
    for (;;) {
        DispatchWaiting();
        if (call.lDone) return true;
        if (GetTickCount() - dwStart > dwBoundMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPumpStepMs, QS_ALLINPUT);
    }
}

std::string Described(const SlotPumping& how)
{
    return how.describe ? "\n" + how.describe() : std::string();
}

}  // namespace

BOOL CallSlotPumping(const SlotPumping& how, const std::function<BOOL()>& slot)
{
    SlotCall call = {&slot, FALSE, 0};
    HANDLE hThread = CreateThread(nullptr, 0, SlotThread, &call, 0, nullptr);
    if (!hThread) {
        ADD_FAILURE() << "no thread for " << how.pszWaitedFor;
        return FALSE;
    }
    if (!PumpUntilReturned(call, how.dwBoundMs)) {
        ADD_FAILURE() << "waited " << how.dwBoundMs << " ms for " << how.pszWaitedFor
                      << " to return; the module is stopped to release it" << Described(how);
        how.pfnStop();
        if (!PumpUntilReturned(call, how.dwBoundMs)) {
            // Its thread would use this stack after the return.
            ADD_FAILURE() << how.pszWaitedFor << " did not return after the module's stop either: its thread is "
                          << "terminated, and the program may not be sound any more";
            TerminateThread(hThread, 1);
            WaitForSingleObject(hThread, how.dwBoundMs);
            CloseHandle(hThread);
            return FALSE;
        }
    }
    // It has returned: only the thread's end is left.
    WaitForSingleObject(hThread, how.dwBoundMs);
    CloseHandle(hThread);
    // What the slot posted before it returned may still wait in the queue
    // when the pump saw it done.
    DispatchWaiting();
    return call.fResult;
}

std::string ProtocolText(const ProtocolLineRecorder& protocol)
{
    std::string text = "protocol:\n";
    for (const ProtocolLineRecorder::Line& line : protocol.Lines()) {
        for (wchar_t c : line.text) text += c < 0x80 ? static_cast<char>(c) : '?';
        text += '\n';
    }
    return text;
}
