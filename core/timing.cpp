#include "core/timing.h"

#include "core/clock.h"

namespace {

const LONGLONG kMsPerSecond = 1000;
const LONGLONG kHzPerKHz = 1000;
const LONGLONG kHalfKHz = kHzPerKHz / 2;

// The microsecond clock divides by the frequency in whole kHz; a counter
// slower than 500 Hz would round that to 0 and divide by zero.
const LONGLONG kMinCounterKHz = 1;

const LONGLONG kHundredNsPerUs = 10;

// How fast SleepToUs's lead follows a later wake-up (a quarter of the
// excess) and an earlier one (a sixteenth of what it left).
const DWORD kWakeLeadRiseDiv = 4;
const DWORD kWakeLeadFallDiv = 16;

// NtDelayExecution(alertable, interval in 100 ns): what Sleep calls, with
// whole ms; null where ntdll lacks it.
typedef LONG(NTAPI* DelayExecutionProc)(BOOLEAN fAlertable, const LARGE_INTEGER* pInterval);

DelayExecutionProc FindDelayExecution()
{
    const HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    if (!hNtdll) return nullptr;
    return reinterpret_cast<DelayExecutionProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(hNtdll, "NtDelayExecution")));
}

BOOL ExpiredSince(DWORD dwNow, const MsTimeout* pTimeout)
{
    LONG lElapsed = static_cast<LONG>(dwNow - pTimeout->dwStart);
    return lElapsed >= static_cast<LONG>(pTimeout->dwDuration) ? TRUE : FALSE;
}

// What is left of pTimeout at the reading dwNow of its clock, 0 once it has
// expired by the rules of ExpiredSince. In 64 bits: a start far in the past
// (a negative difference) must not overflow.
DWORD RemainingSince(DWORD dwNow, const MsTimeout* pTimeout)
{
    const LONGLONG llLeft = static_cast<LONGLONG>(static_cast<LONG>(pTimeout->dwDuration)) -
                            static_cast<LONG>(dwNow - pTimeout->dwStart);
    return llLeft > 0 ? static_cast<DWORD>(llLeft) : 0;
}

}  // namespace

void DelayMs(DWORD dwMs)
{
    if (dwMs == 0) return;
    if (GetTestClock()) {
        AdvanceTestClockMs(dwMs);
        return;
    }
    LONGLONG llFrequency = QueryCounterFrequency();
    if (llFrequency <= 0) {
        Sleep(dwMs);
        return;
    }
    // Spinning rather than sleeping: the K-Line wake-up patterns need
    // millisecond accuracy, and a system sleep overshoots by up to a tick.
    LONGLONG llTicks = static_cast<LONGLONG>(dwMs) * llFrequency / kMsPerSecond;
    LONGLONG llEnd = QueryCounter() + llTicks;
    while (QueryCounter() < llEnd) YieldProcessor();
}

DWORD GetMsClock()
{
    LONGLONG llFrequency = QueryCounterFrequency();
    if (llFrequency <= 0) return GetSystemTickMs();
    return static_cast<DWORD>(QueryCounter() * kMsPerSecond / llFrequency);
}

void TimeoutStart(MsTimeout* pTimeout, DWORD dwDurationMs)
{
    pTimeout->dwStart = GetMsClock();
    pTimeout->dwDuration = dwDurationMs;
}

BOOL TimeoutExpired(const MsTimeout* pTimeout)
{
    return ExpiredSince(GetMsClock(), pTimeout);
}

DWORD TimeoutRemainingMs(const MsTimeout* pTimeout)
{
    return RemainingSince(GetMsClock(), pTimeout);
}

MsTimeout* TimeoutExtend(MsTimeout* pTimeout, DWORD dwMs)
{
    pTimeout->dwStart += dwMs;
    return pTimeout;
}

void TimeoutWait(const MsTimeout* pTimeout)
{
    DWORD dwLeftMs;
    if (GetTestClock()) {
        // A counter frequency that is no whole number of kHz moves the ms
        // clock a count short of the deadline; the next round makes it up.
        while ((dwLeftMs = TimeoutRemainingMs(pTimeout)) > 0) DelayMs(dwLeftMs);
        return;
    }
    while ((dwLeftMs = TimeoutRemainingMs(pTimeout)) > kTimeoutSpinMarginMs) Sleep(dwLeftMs - kTimeoutSpinMarginMs);
    while (!TimeoutExpired(pTimeout)) YieldProcessor();
}

BOOL TimeoutSleep(const MsTimeout* pTimeout, DWORD dwMaxMs)
{
    const DWORD dwLeftMs = TimeoutRemainingMs(pTimeout);
    if (dwLeftMs == 0) return TRUE;
    Sleep(dwLeftMs < dwMaxMs ? dwLeftMs : dwMaxMs);
    return TimeoutExpired(pTimeout);
}

DWORD GetUsClock()
{
    LONGLONG llFrequency = QueryCounterFrequency();
    if (llFrequency <= 0) return GetSystemTickMs() * kUsPerMs;
    LONGLONG llKHz = (llFrequency + kHalfKHz) / kHzPerKHz;
    if (llKHz < kMinCounterKHz) llKHz = kMinCounterKHz;
    return static_cast<DWORD>(QueryCounter() * kUsPerMs / llKHz);
}

void TimeoutStartRounded(MsTimeout* pTimeout, DWORD dwDurationUs)
{
    pTimeout->dwStart = GetUsClock();
    pTimeout->dwDuration = dwDurationUs;
}

BOOL TimeoutExpiredRounded(const MsTimeout* pTimeout)
{
    return ExpiredSince(GetUsClock(), pTimeout);
}

void TimeoutStartAtRounded(MsTimeout* pTimeout, DWORD dwStartUs, DWORD dwDurationUs)
{
    pTimeout->dwStart = dwStartUs;
    pTimeout->dwDuration = dwDurationUs;
}

DWORD TimeoutRemainingRounded(const MsTimeout* pTimeout)
{
    return RemainingSince(GetUsClock(), pTimeout);
}

void SleepUs(DWORD dwUs)
{
    static const DelayExecutionProc pfnDelay = FindDelayExecution();
    if (!pfnDelay) {
        Sleep(static_cast<DWORD>((static_cast<ULONGLONG>(dwUs) + kUsPerMs - 1) / kUsPerMs));
        return;
    }
    // Negative: an interval relative to now.
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(dwUs) * kHundredNsPerUs;
    pfnDelay(FALSE, &interval);
}

DWORD UsSince(DWORD dwPastUs)
{
    return GetUsClock() - dwPastUs;
}

DWORD NextWakeLeadUs(DWORD dwLeadUs, DWORD dwLateUs)
{
    const DWORD dwNextUs = dwLateUs > dwLeadUs ? dwLeadUs + (dwLateUs - dwLeadUs + kWakeLeadRiseDiv - 1) / kWakeLeadRiseDiv
                                               : dwLeadUs - (dwLeadUs - dwLateUs) / kWakeLeadFallDiv;
    return dwNextUs < kWakeLeadMaxUs ? dwNextUs : kWakeLeadMaxUs;
}

void SleepToUs(DWORD dwUs, DWORD dwLeadMaxUs)
{
    if (GetTestClock() || !HasPerfCounter()) {
        SleepUs(dwUs);
        return;
    }
    // Per thread: each thread's sleeps have their own lateness (a thread
    // that has just run is woken later than one that slept long).
    static thread_local DWORD tlWakeLeadUs = 0;
    const DWORD dwStartUs = GetUsClock();
    // A sleep that ended early (Windows rounds to its timer) sleeps again:
    // only the lead is spun.
    for (;;) {
        const DWORD dwSinceUs = UsSince(dwStartUs);
        const DWORD dwLeadUs = tlWakeLeadUs < dwLeadMaxUs ? tlWakeLeadUs : dwLeadMaxUs;
        if (dwSinceUs >= dwUs || dwUs - dwSinceUs <= dwLeadUs) break;
        const DWORD dwSleepUs = dwUs - dwSinceUs - dwLeadUs;
        SleepUs(dwSleepUs);
        const DWORD dwSleptUs = UsSince(dwStartUs) - dwSinceUs;
        tlWakeLeadUs = NextWakeLeadUs(tlWakeLeadUs, dwSleptUs > dwSleepUs ? dwSleptUs - dwSleepUs : 0);
    }
    while (UsSince(dwStartUs) < dwUs) YieldProcessor();
}

BOOL TimeoutSleepRounded(const MsTimeout* pTimeout, DWORD dwMaxUs)
{
    const DWORD dwLeftUs = TimeoutRemainingRounded(pTimeout);
    if (dwLeftUs == 0) return TRUE;
    if (dwLeftUs <= dwMaxUs) SleepToUs(dwLeftUs);
    else SleepUs(dwMaxUs);
    return TimeoutExpiredRounded(pTimeout);
}

BOOL HasPerfCounter()
{
    return QueryCounterFrequency() > 0 ? TRUE : FALSE;
}
