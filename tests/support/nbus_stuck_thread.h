// Holds the first step of one thread of an N-Bus family line past its end
// (inside the step) until released: the thread waits on an event, which no
// message pump lets go, as a thread stuck in a driver would. The line is
// pLink's, or any running line without one. One at a time. Header only.
#pragma once
#include <windows.h>

#include <atomic>

#include "devices/nbus/nbus_link.h"

class StuckThread {
public:
    explicit StuckThread(NBusThreadKind kind, const NBusLink* pLink = nullptr)
    {
        kind_ = kind;
        pLink_ = pLink;
        fStuck_ = false;
        hevRelease_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        hevStuck_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        NBusSetStepEndHook(Hook);
    }
    ~StuckThread()
    {
        Release();
        NBusSetStepEndHook(nullptr);
        // The hook may still be returning on the released thread.
        const DWORD kSettleBoundMs = 10000;
        for (DWORD i = 0; i < kSettleBoundMs && cInHook_ > 0; i++) Sleep(1);
        CloseHandle(hevRelease_);
        CloseHandle(hevStuck_);
    }
    StuckThread(const StuckThread&) = delete;
    StuckThread& operator=(const StuckThread&) = delete;

    bool WaitUntilStuck(DWORD dwBoundMs) { return WaitForSingleObject(hevStuck_, dwBoundMs) == WAIT_OBJECT_0; }
    void Release() { SetEvent(hevRelease_); }

private:
    static void Hook(const NBusLink* pLink, NBusThreadKind kind)
    {
        cInHook_++;
        bool fFirst = false;
        if (kind == kind_ && (!pLink_ || pLink == pLink_) && pLink->Running() &&
            fStuck_.compare_exchange_strong(fFirst, true)) {
            SetEvent(hevStuck_);
            WaitForSingleObject(hevRelease_, INFINITE);
        }
        cInHook_--;
    }
    static inline NBusThreadKind kind_ = NTK_TRANSMIT;
    static inline const NBusLink* pLink_ = nullptr;
    static inline std::atomic<bool> fStuck_{false};
    static inline std::atomic<int> cInHook_{0};
    static inline HANDLE hevRelease_ = nullptr;
    static inline HANDLE hevStuck_ = nullptr;
};
