#include "core/kline_wakeup.h"

#include "core/app.h"
#include "core/timing.h"

namespace {

// One low phase and the high phase after it; 0 ms of high means the
// pattern returns as soon as the line is released.
struct LinePulse {
    DWORD dwLowMs;
    DWORD dwHighMs;
};

// ISO 14230 fast initialisation: 25 ms low, 25 ms high before the first
// telegram.
const LinePulse aFastPattern[] = {
    {25, 25},
};

// A long low phase for heaters that sleep too deeply for the fast pattern,
// then the fast pattern itself.
const LinePulse aLongPattern[] = {
    {300, 50},
    {25, 25},
};

const DWORD kFiveBaudBitMs = 200;       // one bit cell at 5 baud
const int kDataBitCount = 8;

class LineTimingLock {
public:
    LineTimingLock() { EnterCriticalSection(&csLineTiming); }
    ~LineTimingLock() { LeaveCriticalSection(&csLineTiming); }
    LineTimingLock(const LineTimingLock&) = delete;
    LineTimingLock& operator=(const LineTimingLock&) = delete;
};

void RunPulses(ComPort* pPort, const LinePulse* aPulses, int cPulses)
{
    {
        LineTimingLock lock;
        for (int i = 0; i < cPulses; i++) {
            ComSetBreak(pPort, TRUE);
            DelayMs(aPulses[i].dwLowMs);
            ComSetBreak(pPort, FALSE);
            DelayMs(aPulses[i].dwHighMs);
        }
    }
    ComPurgeRx(pPort);
}

// Each edge is placed on a grid one cell from the previous deadline rather
// than from the moment the wait ended, so a wait that returns late does not
// stretch the byte. The wait sleeps through the cell: the byte takes 2 s,
// for which a spin would hold a processor.
void NextCell(MsTimeout* pCell)
{
    TimeoutWait(pCell);
    TimeoutExtend(pCell, kFiveBaudBitMs);
}

}  // namespace

BOOL KLineWakeupFast(ComPort* pPort)
{
    if (!pPort) return FALSE;
    RunPulses(pPort, aFastPattern, ARRAYSIZE(aFastPattern));
    return TRUE;
}

BOOL KLineWakeupLong(ComPort* pPort)
{
    if (!pPort) return FALSE;
    RunPulses(pPort, aLongPattern, ARRAYSIZE(aLongPattern));
    return TRUE;
}

BOOL KLineBreak(ComPort* pPort, DWORD dwLowMs)
{
    if (!pPort) return FALSE;
    const LinePulse pulse = {dwLowMs, 0};
    RunPulses(pPort, &pulse, 1);
    return TRUE;
}

BOOL KLineWakeup5Baud(ComPort* pPort, BYTE bAddress)
{
    if (!pPort) return FALSE;
    {
        LineTimingLock lock;
        // The grid starts once the start bit is on the line: started before
        // it, the cells are short by the time the break takes to set (up to
        // a millisecond of the clock), which a wait ending on the deadline's
        // millisecond no longer hides.
        ComSetBreak(pPort, TRUE);
        MsTimeout cell;
        TimeoutStart(&cell, kFiveBaudBitMs);
        for (int iBit = 0; iBit < kDataBitCount; iBit++) {
            NextCell(&cell);
            ComSetBreak(pPort, (bAddress >> iBit) & 1 ? FALSE : TRUE);
        }
        NextCell(&cell);
        ComSetBreak(pPort, FALSE);
        TimeoutWait(&cell);
    }
    ComPurgeRx(pPort);
    return TRUE;
}
