// Counts the passes of one link's schedule thread (the ends of its steps,
// through its family's step-end seam) while it lives: the family's link and
// thread-kind types, its seam's setter and its schedule kind. One counter
// at a time per family; it takes the seam for itself. Header only.
#pragma once
#include <windows.h>

#include <atomic>

template <typename Link, typename Kind, void (*SetHook)(void (*)(const Link*, Kind)), Kind kSchedule>
class SchedulePasses {
public:
    explicit SchedulePasses(const Link* pLink)
    {
        pLink_ = pLink;
        cPasses_ = 0;
        SetHook(Hook);
    }
    ~SchedulePasses() { SetHook(nullptr); }
    SchedulePasses(const SchedulePasses&) = delete;
    SchedulePasses& operator=(const SchedulePasses&) = delete;
    static DWORD Count() { return cPasses_.load(); }

private:
    static void Hook(const Link* pLink, Kind kind)
    {
        if (kind == kSchedule && pLink == pLink_) cPasses_++;
    }
    static inline const Link* pLink_ = nullptr;
    static inline std::atomic<DWORD> cPasses_{0};
};
