// Counts the passes of one N-Bus family link's schedule thread (the ends of
// its steps, through the family's step-end seam) while it lives. One at a
// time; it takes the seam for itself. Header only.
#pragma once
#include <windows.h>

#include <atomic>

#include "devices/nbus/nbus_link.h"

class NBusSchedulePasses {
public:
    explicit NBusSchedulePasses(const NBusLink* pLink)
    {
        pLink_ = pLink;
        cPasses_ = 0;
        NBusSetStepEndHook(Hook);
    }
    ~NBusSchedulePasses() { NBusSetStepEndHook(nullptr); }
    NBusSchedulePasses(const NBusSchedulePasses&) = delete;
    NBusSchedulePasses& operator=(const NBusSchedulePasses&) = delete;
    static DWORD Count() { return cPasses_.load(); }

private:
    static void Hook(const NBusLink* pLink, NBusThreadKind kind)
    {
        if (kind == NTK_SCHEDULE && pLink == pLink_) cPasses_++;
    }
    static inline const NBusLink* pLink_ = nullptr;
    static inline std::atomic<DWORD> cPasses_{0};
};
