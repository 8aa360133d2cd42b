// The line's idle time between a receive thread and a transmit thread on
// one wire: the rule that a telegram goes out only once the line has been
// quiet for the idle time since its last byte, kept by the transmit thread
// itself. Used by the request/response links (LineLink) and by the PWM
// units, each with an instance of its own.
//
// The receiver tells when a telegram began (Busy) and when it ended, by its
// last byte's arrival (QuietFrom); the transmit thread times the idle time
// from that end with a system sleep (Await), and takes the line (Claim)
// only when no byte is waiting in the port, then says when its write ended
// (Written). So a request follows the line's last byte after one wake-up of
// one thread: under Wine a wait with a time-out is timed by the wineserver,
// which a loaded machine wakes late (16 busy processes on 8 cores: a 41 ms
// wait ended a median 6.4 ms late, a Sleep 0.1 ms), and a receiver that
// timed the idle time by such a wait and then woke the transmit thread cost
// two late wake-ups per exchange.
//
// The state is kept under a lock shared by the two threads, so that neither
// declares the line free after the other has taken it. Two events of the
// owner's (not owned here): hevFree (manual: the line is free by decree, a
// telegram goes at once; also set by a stop) and hevQuiet (auto: a telegram
// ended while the transmit thread waited for word).
#pragma once
#include <windows.h>

#include "core/serial.h"
#include "core/timing.h"

// The line's times are readings of the microsecond clock (GetUsClock): a
// millisecond reading, cut down, stands for any moment of its millisecond,
// and an idle time timed on it had to wait a whole reading more (a request
// went about 1.5 ms after the idle time on average; 2 % of an N-Bus
// exchange). The idle time is counted with this margin for the clock's
// rounding of the counter's frequency to whole kHz (at most 0.05 %, 25 us
// of a 50 ms idle time). Without a performance counter (no Windows since
// XP lacks one) the clock goes by the tick count, and the idle time is as
// exact as a tick.
const DWORD kLineIdleMarginUs = 50;

// The line as the receiver and the transmit thread tell each other of it.
enum LineState : LONG {
    LS_UNKNOWN,   // nobody has said (a start, a park): the transmit thread waits for word
    LS_FREE,      // free by decree (a listen request, block mode, a wake-up): a telegram goes at once
    LS_BUSY,      // the receiver is inside a telegram
    LS_QUIET,     // quiet since a telegram's end or the own write's: the idle time counts from there
    LS_WRITING,   // the transmit thread has taken the line for its telegram
};

// What the transmit thread found when it came to write (Claim).
enum LineTxClaim {
    LTC_WRITE,     // the line is taken and the try still wants its telegram
    LTC_NOTHING,   // the line was free but the try was given up: nothing to write
    LTC_BUSY,      // a byte came meanwhile: wait for the line again
};

// How a receiver's watch for the next telegram ended (LineWatchAfterTelegram).
enum LineRxWatch {
    LRW_SEEN,    // the own write, or a byte in the driver
    LRW_OVER,    // nothing for the idle time and a gap
    LRW_LEAVE,   // a stop, the exit or a request
};

// Asked by the waits below between their sleeps (flags only, no call into
// the system): TRUE ends the wait.
typedef BOOL (*LineAskProc)(const void* pvContext);

class LineIdleGate {
public:
    // Takes the owner's two events (see the top of this file). The thread
    // that sets the owner up, before its threads use the gate.
    void Attach(HANDLE hevFree, HANDLE hevQuiet);
    // A start: nobody has said what the line is (LS_UNKNOWN), both events
    // cleared. While the owner's threads are out of their steps.
    void Reset();
    // A stop or the exit: free by decree with hevFree set, and hevQuiet set
    // (nobody clears it), so a transmit thread waiting for word wakes, also
    // when a byte clears hevFree again before it waits. Never blocks.
    void Release();
    // The state now (tests, traces). Any thread.
    LONG State() const;

    // ---- the receiver ----------------------------------------------------------
    // LS_FREE with hevFree set (a waiting transmit thread goes at once), or
    // LS_UNKNOWN with it clear; the event is touched only when it changes
    // (a server request each under Wine).
    void SetFree(bool fFree);
    // A telegram's first byte: the line is busy until its end is told.
    void Busy();
    // Busy when pPort holds a byte (ComBytesWaiting), told before the
    // receiver reads it: once read, the byte is no longer seen by Claim, and
    // a line quiet from the telegram before would let the transmit thread
    // write into this one until the receiver's word. Whether it did.
    bool BusyIfWaiting(ComPort* pPort);
    // Busy, as ComRxWait's take notice (pvGate: the gate): a receive wait
    // that takes a telegram's first byte says the line is busy while the
    // byte still counts as waiting for Claim.
    static void BusyOnTake(void* pvGate);
    // The telegram has ended at dwFromUs (a GetUsClock reading: its last
    // byte's arrival). Only a busy line turns quiet: a free one stays free,
    // and one the transmit thread has taken (or made quiet from its write,
    // later than any earlier byte) is its.
    void QuietFrom(DWORD dwFromUs);

    // ---- the transmit thread ----------------------------------------------------
    // Waits until a telegram may go out: the line free by decree, or quiet
    // for dwIdleMs since the receiver's last word, by this thread's own clock
    // (SleepUs in steps of kLineTxIdleStepMs at most, so pfnEnded ends it
    // within a step; the last a SleepToUs, which ends on the idle time's
    // microsecond where the thread wakes no later than kLineIdleLeadMaxUs
    // after it, and that much later where it does). Without a time to wait for (a
    // telegram on the line, no word since a start or a park) it waits for
    // hevFree or hevQuiet. false when pfnEnded(pvContext) said the run
    // ended.
    bool Await(DWORD dwIdleMs, LineAskProc pfnEnded, const void* pvContext);
    // Takes the line for the try's telegram, when it is still free or has
    // been quiet for dwIdleMs with no byte waiting in pPort: a byte the
    // receiver has not taken yet (it wakes late on a loaded machine) is seen
    // there (ComBytesWaiting, which also clears the port's error state; a
    // byte spoilt on the line then keeps the line busy). *plWanted is the
    // try's wish to send, taken here (null: always wanted): a try given up
    // while this thread waited sends nothing.
    LineTxClaim Claim(DWORD dwIdleMs, ComPort* pPort, volatile LONG* plWanted);
    // Await and Claim until the line is taken for the try's telegram (true:
    // write it, then Written) or there is nothing to write (false: the run
    // ended, or the try was given up). A byte that takes the line at the
    // last moment sends the thread back to its wait.
    bool Take(DWORD dwIdleMs, LineAskProc pfnEnded, const void* pvContext, ComPort* pPort, volatile LONG* plWanted);
    // The write ended at dwEndUs (a GetUsClock reading): the line counts as
    // quiet from there until the receiver hears a byte (the echo); on a line
    // without echo the next telegram follows the write by the idle time.
    void Written(DWORD dwEndUs);

private:
    // Busy and BusyIfWaiting, with srw_ held.
    void BusyLocked();

    SRWLOCK srw_ = SRWLOCK_INIT;    // guards everything below, and the events' changes
    LONG lState_ = LS_UNKNOWN;      // the receiver: BUSY, QUIET of a telegram, FREE; the transmit thread: WRITING, QUIET of its write
    DWORD dwQuietFromUs_ = 0;       // LS_QUIET: when the line fell quiet
    bool fFreeSet_ = false;         // hevFree is set
    bool fTxAwaitsWord_ = false;    // the transmit thread waits for hevFree or hevQuiet
    HANDLE hevFree_ = nullptr;      // the owner's (Attach)
    HANDLE hevQuiet_ = nullptr;
};

// The transmit thread's sleep towards the end of the idle time looks at the
// run, the try and the line at least this often.
const DWORD kLineTxIdleStepMs = 50;
// The most its last sleep spins out (SleepToUs): the idle time's last us
// are worth less than the processor time (a machine that woke the thread
// up to 1 ms late had it spin most of that at every request).
const DWORD kLineIdleLeadMaxUs = 250;

// A receiver's watch after a telegram it handed on, instead of a read that
// waits on the port (which under Wine costs about seven server requests,
// and a wake-up per arriving byte): the next telegram is most often the own
// request's echo, written once the line has been quiet for the idle time,
// or a further telegram of the unit's. It sleeps until 1 to 2 ms after
// tmrIdle (the idle time from the telegram's end, on the microsecond clock:
// TimeoutStartAtRounded) is over (50 ms at most at a time), then in steps of
// one ms, dwGapMs more at most, and asks pfnLeave (a stop, the exit, a
// request to the receiver), pfnWritten (the transmit thread is writing or
// has written) and the driver's count (ComBytesWaiting), none of which costs
// a server request. Receive thread.
LineRxWatch LineWatchAfterTelegram(ComPort* pPort, const MsTimeout& tmrIdle, DWORD dwGapMs, LineAskProc pfnLeave,
                                   LineAskProc pfnWritten, const void* pvContext);
