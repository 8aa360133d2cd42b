#include "core/line_idle.h"

namespace {

// The receiver's watch sleeps until 1 to 2 ms after the idle time is over
// (a stop, a request to the receiver or a unit's further telegram is seen
// then, within kRxWatchStepMs), then looks every ms. The transmit thread
// writes as the idle time ends, so most watches wake once, after the write.
// A further telegram seen late still keeps the request back: its bytes wait
// in the driver, and the transmit thread looks there before it writes; the
// read that takes it dates its end, later than it was at worst, so the
// request may go later, never early. Each look wakes the thread (under Wine
// a yield and a select, some 50 us of processor time: looks every 10 ms
// cost the N-Bus receiver 0.15 ms an exchange more).
const DWORD kRxWatchStepMs = 50;
const DWORD kRxWatchLastStepsMs = 1;

// Holds the gate's lock for a scope.
class IdleLock {
public:
    explicit IdleLock(SRWLOCK* pLock) : pLock_(pLock) { AcquireSRWLockExclusive(pLock_); }
    ~IdleLock() { ReleaseSRWLockExclusive(pLock_); }
    IdleLock(const IdleLock&) = delete;
    IdleLock& operator=(const IdleLock&) = delete;

private:
    SRWLOCK* const pLock_;
};

// The microseconds the line has yet to stay quiet since dwFromUs (a past
// reading) for the idle time and the clock's margin; 0 once it has. A line
// quiet for longer than the clock's wrap waits an idle time more, never
// less (UsSince); a line quiet for over 35.8 minutes is quiet.
DWORD IdleLeftUs(DWORD dwFromUs, DWORD dwIdleMs)
{
    const DWORD dwNeedUs = dwIdleMs * kUsPerMs + kLineIdleMarginUs;
    const DWORD dwSinceUs = UsSince(dwFromUs);
    return dwSinceUs >= dwNeedUs ? 0 : dwNeedUs - dwSinceUs;
}

}  // namespace

void LineIdleGate::Attach(HANDLE hevFree, HANDLE hevQuiet)
{
    hevFree_ = hevFree;
    hevQuiet_ = hevQuiet;
}

void LineIdleGate::Reset()
{
    {
        IdleLock lock(&srw_);
        lState_ = LS_UNKNOWN;
        fFreeSet_ = false;
        fTxAwaitsWord_ = false;
        if (hevFree_) ResetEvent(hevFree_);
    }
    if (hevQuiet_) ResetEvent(hevQuiet_);
}

void LineIdleGate::Release()
{
    {
        IdleLock lock(&srw_);
        fFreeSet_ = true;
        if (hevFree_) SetEvent(hevFree_);
    }
    if (hevQuiet_) SetEvent(hevQuiet_);
}

LONG LineIdleGate::State() const
{
    IdleLock lock(const_cast<SRWLOCK*>(&srw_));
    return lState_;
}

void LineIdleGate::SetFree(bool fFree)
{
    IdleLock lock(&srw_);
    lState_ = fFree ? LS_FREE : LS_UNKNOWN;
    if (fFreeSet_ == fFree) return;
    fFreeSet_ = fFree;
    if (fFree) SetEvent(hevFree_);
    else ResetEvent(hevFree_);
}

void LineIdleGate::BusyLocked()
{
    lState_ = LS_BUSY;
    if (fFreeSet_) {
        fFreeSet_ = false;
        ResetEvent(hevFree_);
    }
}

void LineIdleGate::Busy()
{
    IdleLock lock(&srw_);
    BusyLocked();
}

void LineIdleGate::BusyOnTake(void* pvGate)
{
    static_cast<LineIdleGate*>(pvGate)->Busy();
}

bool LineIdleGate::BusyIfWaiting(ComPort* pPort)
{
    IdleLock lock(&srw_);
    if (ComBytesWaiting(pPort) == 0) return false;
    BusyLocked();
    return true;
}

void LineIdleGate::QuietFrom(DWORD dwFromUs)
{
    bool fWord = false;
    {
        IdleLock lock(&srw_);
        if (lState_ != LS_BUSY) return;
        lState_ = LS_QUIET;
        dwQuietFromUs_ = dwFromUs;
        fWord = fTxAwaitsWord_;
    }
    if (fWord) SetEvent(hevQuiet_);
}

bool LineIdleGate::Await(DWORD dwIdleMs, LineAskProc pfnEnded, const void* pvContext)
{
    for (;;) {
        if (pfnEnded(pvContext)) return false;
        LONG lState;
        DWORD dwFromUs;
        {
            IdleLock lock(&srw_);
            lState = lState_;
            dwFromUs = dwQuietFromUs_;
            fTxAwaitsWord_ = lState != LS_FREE && lState != LS_QUIET;
        }
        if (lState == LS_FREE) return true;
        if (lState != LS_QUIET) {
            const HANDLE ahWord[] = {hevFree_, hevQuiet_};
            WaitForMultipleObjects(2, ahWord, FALSE, INFINITE);
            continue;
        }
        const DWORD dwLeftUs = IdleLeftUs(dwFromUs, dwIdleMs);
        if (dwLeftUs == 0) return true;
        // The last step ends on the idle time's microsecond, also where the
        // machine wakes the thread late (SleepToUs), but for a spin of
        // kLineIdleLeadMaxUs at most.
        if (dwLeftUs <= kLineTxIdleStepMs * kUsPerMs) SleepToUs(dwLeftUs, kLineIdleLeadMaxUs);
        else SleepUs(kLineTxIdleStepMs * kUsPerMs);
    }
}

LineTxClaim LineIdleGate::Claim(DWORD dwIdleMs, ComPort* pPort, volatile LONG* plWanted)
{
    IdleLock lock(&srw_);
    if (lState_ == LS_QUIET) {
        if (IdleLeftUs(dwQuietFromUs_, dwIdleMs) != 0) return LTC_BUSY;
        if (ComBytesWaiting(pPort) != 0) {
            lState_ = LS_BUSY;
            return LTC_BUSY;
        }
    } else if (lState_ != LS_FREE) {
        return LTC_BUSY;
    }
    // One try, one telegram.
    if (plWanted && !InterlockedExchange(plWanted, 0)) return LTC_NOTHING;
    lState_ = LS_WRITING;
    if (fFreeSet_) {
        fFreeSet_ = false;
        ResetEvent(hevFree_);
    }
    return LTC_WRITE;
}

bool LineIdleGate::Take(DWORD dwIdleMs, LineAskProc pfnEnded, const void* pvContext, ComPort* pPort,
                        volatile LONG* plWanted)
{
    while (Await(dwIdleMs, pfnEnded, pvContext)) {
        const LineTxClaim claim = Claim(dwIdleMs, pPort, plWanted);
        if (claim != LTC_BUSY) return claim == LTC_WRITE;
    }
    return false;
}

void LineIdleGate::Written(DWORD dwEndUs)
{
    IdleLock lock(&srw_);
    if (lState_ != LS_WRITING) return;
    lState_ = LS_QUIET;
    dwQuietFromUs_ = dwEndUs;
}

LineRxWatch LineWatchAfterTelegram(ComPort* pPort, const MsTimeout& tmrIdle, DWORD dwGapMs, LineAskProc pfnLeave,
                                   LineAskProc pfnWritten, const void* pvContext)
{
    const DWORD dwWatchUs = tmrIdle.dwDuration + kLineIdleMarginUs + dwGapMs * kUsPerMs;
    for (;;) {
        if (pfnLeave(pvContext)) return LRW_LEAVE;
        if (pfnWritten(pvContext) || ComBytesWaiting(pPort) != 0) return LRW_SEEN;
        const DWORD dwSinceUs = UsSince(tmrIdle.dwStart);
        if (dwSinceUs >= dwWatchUs) return LRW_OVER;
        const DWORD dwIdleLeftMs =
            dwSinceUs < tmrIdle.dwDuration ? (tmrIdle.dwDuration - dwSinceUs + kUsPerMs - 1) / kUsPerMs : 0;
        const DWORD dwStepMs = dwIdleLeftMs + kRxWatchLastStepsMs;
        Sleep(dwStepMs < kRxWatchStepMs ? dwStepMs : kRxWatchStepMs);
    }
}
