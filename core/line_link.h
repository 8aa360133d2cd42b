// The line of a request/response family (the N-Bus and the K-Line link),
// as far as it is the same for every family: the run and its events, the
// link's transmit and receive threads, the receiver's read-ahead and the
// handshake by which the schedule thread asks it for a state, the hand-over
// of a telegram to the transmit thread, and the adapter's poll loop.
//
// A family's link derives from LineLink and gives only what differs, as
// virtual hooks: how its telegram goes on the wire (WriteTelegram), its
// receive states (RxPass) and the requests they take (RxTakeRequest), its
// part of a start (ResetForRun), its times, and its step-end test seam.
// Framing, the answer and echo rules and the tries of an exchange stay the
// family's. Each link keeps its own instance; nothing here is shared state.
//
// Events, each link its own: hevRun (manual: a run is on), hevLineIdle
// (manual: the line is free for a telegram at once: the receiver listens
// after a wake-up or in block mode; or released by a stop), hevLineQuiet
// (auto: the receiver saw a telegram end while the transmit thread waited
// to hear of it), hevTxRequest (auto: abTxBuf holds a telegram to send),
// hevAnswer (auto: an answer came, or the try failed: fRxError), hevRxWake
// (auto: the receiver leaves its wait: a stop, the exit, a request), and
// for a family that asks for it hevSuspend (manual: both threads idle while
// it is set). The K-Line family's words for them: hevBusReady for
// hevLineIdle, hevResponse for hevAnswer, fWaitEcho for fEchoPending,
// fTxError for fRxError, abRxBuf for abRxAnswer.
//
// The line's idle time. The receiver tells when a telegram began and when
// it ended (its last byte's arrival); the transmit thread times the idle
// time from that end itself and writes when it has passed with no byte
// waiting in the port. A request thus follows the line's last byte after
// one wake-up of one thread, timed by a system sleep: under Wine a wait with
// a time-out is timed by the wineserver, which a loaded machine wakes late
// (with 16 busy processes on 8 cores a 41 ms wait ended a median 6.4 ms
// late, a Sleep 0.1 ms); the receiver's timed idle wait, which set
// hevLineIdle for the transmit thread, ended a median 3 ms late there. The
// line's state is a LineIdleGate (core/line_idle.h), shared by the two
// threads. The transmit thread waits for the line inside its step.
//
// The receiver's reads. After an answer the receiver watches for the
// transmit thread's next write (and for bytes in the driver) with short
// sleeps instead of a read of the port, and then takes the own echo and the
// answer's header by one counted read (ComReadCounted: the driver's count,
// no read pending), the answer's rest by one more, which also gives its
// last byte's arrival. A read kept pending would cost about seven server
// requests under Wine and a wake-up per arriving byte.
//
// Threads. The thread that selects the device calls InitLink (through the
// family's Init) and Exit; the module's start and stop call Start, Stop,
// WaitQuiet and CloseLine; the module's schedule thread, the only sender,
// asks the receiver for states (Park, AskRx, PostRx) and hands telegrams
// over (TryTelegram). The transmit thread writes (WriteTelegram); the
// receive thread alone writes the receive state (RxTakeRequest, RxPass).
// Both idle while the line is the adapter or the run is stopped.
//
// Stop. Stop clears the run flag and then the run event, sets hevLineIdle,
// hevLineQuiet, hevTxRequest and hevRxWake in that order and fails a
// waiting exchange (fRxError, hevAnswer): each thread leaves its step
// within one read or wait (the transmit thread's sleep towards the end of
// the idle time looks every 20 ms), and CloseLine waits for that
// (LineThreadBase).
#pragma once
#include <windows.h>

#include <atomic>

#include "core/line_idle.h"
#include "core/line_thread.h"
#include "core/timing.h"
#include "nusblib/NUSBLib.h"

// abTxBuf, the read-ahead and the answer buffer of every family.
const DWORD kLineBufferBytes = 256;
const DWORD kLineReplyUnknown = MAXDWORD;

// The receive state and the receive requests every family has; a family
// numbers its own requests on from kLineRxFirstFamilyRequest.
const DWORD kLineRxIdle = 0;        // reads nothing: the schedule thread holds the line
const LONG kLineRxNone = 0;         // nothing asked
const LONG kLineRxPark = 1;         // go to kLineRxIdle, dropping what is being received
const LONG kLineRxFirstFamilyRequest = 2;

// Constant per family.
struct LineLinkSetup {
    const char* pszTraceSource;    // the link's trace lines
    const LineThreadEnd* pEnd;     // Exit's ending of the link's threads
    BOOL fSuspendable;             // hevSuspend is made: both threads idle while it is set
    // After the first byte of the own echo, when a wait on the port took it,
    // the rest and the answer's header are read in one call once the driver
    // holds them (RxFirstByte): the echo's length is known and its end
    // times nothing, since the line stays busy for the answer.
    BOOL fGatherEcho;
};

// How a request to the receiver ended (AskRx).
enum LineRxAsk {
    LRA_TAKEN,   // the receiver took it and stands in the state asked for
    LRA_ENDED,   // the run ended or the exit was asked for first
    LRA_LATE,    // not within the bound: a thread stuck outside the link's waits
};

// What a read of the receiver brought.
enum LineRxRead {
    LRR_DONE,    // every byte asked for
    LRR_SHORT,   // the line fell silent for a gap first: a telegram cut short
    LRR_LEFT,    // a stop, the exit or a request came first (the next pass takes it)
};

// The receive thread's own: lives on its stack.
struct LineRxContext {
    MsTimeout tmrTx;   // line-idle timer (GetUsClock): started at the last byte seen (the telegram's end at the next wait)
};

class LineLink : public LineThreadBase {
public:
    // TRUE between a successful InitLink and Exit.
    BOOL Initialised() const;
    // Sets the exit flag every thread of the module polls, clears the run,
    // pulses the run event and fails a waiting exchange. Any thread.
    void RequestExit();
    BOOL ExitRequested() const;
    // RequestExit, then ends both threads as the family's pEnd says (the
    // transmit thread freed from its waits by hevLineIdle and hevTxRequest),
    // closes a line still held and the events. After the module's own
    // threads that use the link have ended. Safe on a link whose Init
    // failed or that was never initialised.
    void Exit();

    // Clears hevSuspend (nothing else touches it); nothing without it.
    void Resume();
    // Receive state kLineRxIdle, no request, no telegram wanted, the
    // read-ahead empty, the family's ResetForRun; then hevLineIdle,
    // hevTxRequest, hevAnswer, hevSuspend and hevRxWake cleared, and only
    // then the run flag and the run event set. The receiver waits for a
    // request. The module's start, while the link's threads are out of
    // their steps.
    void Start();
    // Clears the run and releases every wait of the link (see the top of
    // this file). Never blocks.
    void Stop();
    // TRUE while a run is on (a link without events counts as stopped).
    // The flag, not the event: every pass of the threads asks, and a flag
    // costs no call into the system (a server request each under Wine).
    // Any thread.
    BOOL Running() const;
    // Waits up to dwMs for the run event: TRUE when set, FALSE after the
    // time or when the exit flag is set. While the run flag is set it
    // answers TRUE at once without waiting on the event. The module's own
    // threads.
    BOOL WaitForRun(DWORD dwMs) const;
    // Test seam: the waits on the run event so far (WaitForRun's and the
    // link threads'); a test compares two readings. Any thread.
    DWORD RunEventWaits() const;
    // Whether a thread of kind (kLineKind*) is inside a step now. Any thread.
    BOOL InStep(DWORD kind) const;

    // The park handshake: asks the receive thread to idle and waits until
    // it has taken the request and stands in kLineRxIdle, so that the
    // caller has the port to itself; a telegram being received is dropped.
    // FALSE when the run ended, the exit flag was set, or after the
    // family's ParkBoundMs (traced; the caller treats it as a link error).
    // Schedule thread; sleeps in 10 ms steps.
    BOOL Park();

    // Fewer tries while the module probes. Schedule thread.
    void SetProbing(BOOL fProbing);

    // The last answer, whole, and its length. Valid until the next exchange.
    const BYTE* Answer(DWORD* pcbAnswer) const;
    // The telegram framed last and its length (0 before any).
    const BYTE* Telegram(DWORD* pcbTx) const;
    // The receive state (the family's numbering). Any thread.
    DWORD RxState() const;

protected:
    // Clears the skeleton (the family has cleared itself), takes pSetup
    // (kept by pointer), creates the events (all clear) and starts the
    // receive and the transmit thread (above normal priority), which idle
    // until Start; their ids where the pointers are set. FALSE when an
    // event or a thread cannot be made: Exit has run then and nothing is
    // left behind. The thread that selects the device.
    BOOL InitLink(const LineLinkSetup* pSetup, DWORD* pdwRxThreadId, DWORD* pdwTxThreadId);

    // ---- the family's part -------------------------------------------------

    // Writes cbTx bytes of abTxBuf to the port and logs them; sets fTxBusy
    // before the first byte and, on a failed write, reports it and sets
    // fRxError. Transmit thread, inside its step; the line counts as busy.
    virtual void WriteTelegram() = 0;
    // Takes the receive request lRequest (the family's numbering, with
    // kLineRxPark): the state it asks for. Receive thread, at the start of
    // a pass, inside its step.
    virtual void RxTakeRequest(LONG lRequest, LineRxContext* pCtx) = 0;
    // One pass of the family's receive states. No pass sleeps: every wait
    // is inside the states, on the port and hevRxWake. Receive thread,
    // inside its step.
    virtual void RxPass(LineRxContext* pCtx) = 0;
    // The family's part of Start: its receive fields and its addresses.
    virtual void ResetForRun() = 0;
    // The line's idle time, the per-byte read time-out (a telegram counts
    // as cut short after twice this) and Park's bound, in ms, as the
    // family's constants in use say. Any thread.
    virtual DWORD LineIdleMs() const = 0;
    virtual DWORD ReadTimeoutMs() const = 0;
    virtual DWORD ParkBoundMs() const = 0;
    // The family's step-end test seam for a thread of kind (kLineKind*),
    // called at every step's end while the thread still counts as inside.
    virtual void StepEnd(DWORD kind) const = 0;
    // Bytes of a telegram up to and including the one that gives its
    // length: read with the own echo, so that the answer's states need one
    // read more. 0: none. Any thread.
    virtual DWORD RxHeaderBytes() const { return 0; }
    // Whether the transmit thread writes a telegram a byte at a time with
    // pauses between (its echo then takes longer than its line time). Any
    // thread.
    virtual bool RxEchoPaced() const { return false; }

    // ---- for the schedule thread ---------------------------------------------

    // One try: the echo is expected before anything counts as the answer,
    // and only an answer handed over after this counts (WaitTryAnswer), so
    // that neither an answer left over from an earlier request nor one that
    // comes before this telegram is written can pass for this one's; then
    // the transmit thread is asked to send abTxBuf. Never blocks.
    void TryTelegram();
    // Waits up to dwTimeoutMs for an answer handed over since the try began:
    // true with it; false when the time is up, the try failed (fRxError)
    // or the run ended. The answer event is not cleared at a try (a server
    // request an exchange under Wine): a signal left from before it (an
    // answer that came after its waiter had given up) is told by the count
    // and waited past, once at most, since the event keeps one signal.
    bool WaitTryAnswer(DWORD dwTimeoutMs);
    // A try not yet taken by the transmit thread is not sent any more.
    void GiveUpTelegram();
    // A sender waiting for its answer gives up now rather than after its
    // time-out; the error flag keeps it from taking the last answer as new.
    void FailWaitingExchange();
    // Asks the receiver for lRequest without waiting. Never blocks.
    void PostRx(LONG lRequest);
    // Asks the receiver for lRequest and waits, in 10 ms steps up to
    // dwBoundMs, until it has taken it and stands in dwState: the receiver
    // alone writes its state, so that no state it writes when a read ends
    // can overwrite the one asked for.
    LineRxAsk AskRx(LONG lRequest, DWORD dwState, DWORD dwBoundMs);
    // Whether the run ended or the exit was asked for.
    bool RunEnded() const;

    // ---- for the family's receive states (receive thread) ----------------------

    // Waits for the first byte of a telegram, in the read-ahead or from the
    // port; before a wait on the port the line is told quiet from the idle
    // timer's start (the telegram before has ended: the transmit thread
    // counts the idle time from there). Only bytes, a stop or a request end
    // the wait. With a byte the line is busy (hevLineIdle cleared, the idle
    // timer restarted) and *pb is the byte: TRUE. FALSE: no byte, the pass
    // ends. When the own echo is due, it and the answer's header are read
    // together once the driver holds them (RxHeaderBytes); after an answer
    // handed over (RxAnswerGiven) the receiver watches for the transmit
    // thread's write and for bytes in the driver instead of a read of the
    // port (for the idle time and a gap at most).
    bool RxFirstByte(LineRxContext* pCtx, BYTE* pb);
    // The first byte of a block telegram: the line counts as idle (the
    // transmit thread never waits for a quiet line in block mode, each
    // telegram follows the last answer at once), then the wait for a byte
    // as RxFirstByte's without a time. FALSE: no byte.
    bool RxBlockFirstByte(LineRxContext* pCtx, BYTE* pb);
    // Reads cbWanted bytes of a telegram into pb: first what a wait read
    // ahead, then from the port, ending at a gap of twice the read time-out
    // (kept by the receiver itself: a wrong length costs one gap, not a read
    // of that length); fWholeRun for bytes whose end times nothing
    // (ComReadRun). LRR_LEFT when a stop, the exit or a request came first;
    // a write of the transmit thread does not end the read.
    LineRxRead RxReadBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun = false);
    // RxReadBytes of the last bytes of a telegram, the last one included,
    // in one read once the driver holds them all (ComReadCounted) instead of
    // a read that waits for them (such a read costs about seven server
    // requests under Wine, and a pending one more for every arrival).
    // *pdwLastByteUs is when the last byte came on the line (computed from
    // the driver's counts and the bytes' line time, no later than the poll
    // that found it), or when the last byte read ahead came, for bytes read
    // ahead: a late wake-up of a loaded machine then does not delay the
    // line-idle time that counts from it.
    LineRxRead RxReadLastBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, DWORD* pdwLastByteUs);
    // The telegram has ended at dwFromUs (a GetUsClock reading: its last
    // byte's arrival): the line-idle time counts from there, and the line is
    // told quiet at once, before the answer is handed on.
    void RxIdleFrom(LineRxContext* pCtx, DWORD dwFromUs);
    // The line-idle timer started now (a byte seen, or a gap already
    // waited), nothing told to the transmit thread.
    void RxIdleTimerNow(LineRxContext* pCtx) const;
    // The receiver listens with the line free (a listen request, block
    // mode): hevLineIdle set, a telegram goes at once.
    void RxListenIdle(LineRxContext* pCtx);
    // Whatever was read ahead belongs to the line before a park.
    void RxDropReadAhead();
    // Sets hevAnswer for a telegram handed over as the answer; the receiver
    // then waits for the next write without a read of the port.
    void RxAnswerGiven();
    // Counts an answer handed over and sets hevAnswer (a block's answer).
    void RxAnswerReady();
    // Waits for hevRxWake: a state that reads nothing.
    void RxIdle();
    // Whether pb (cb bytes) is the telegram in abTxBuf: its echo.
    bool RxIsOwnTelegram(const BYTE* pb, DWORD cb) const;

    // Beside each field the thread that writes it.
    BYTE abTxBuf_[kLineBufferBytes] = {};    // schedule thread, before hevTxRequest
    volatile DWORD cbTx_ = 0;                // schedule thread
    // What one wait read past the byte a state needed; the next states take
    // from here first. Receive thread (Start empties it while it is out).
    BYTE abRxIn_[kLineBufferBytes] = {};
    DWORD cbRxIn_ = 0;
    DWORD iRxIn_ = 0;
    // The line fell silent for a gap after the last byte read ahead: a state
    // that needs more than is there has a telegram cut short. Receive thread.
    bool fRxGapSeen_ = false;
    // When the last byte read ahead came (GetUsClock). Receive thread.
    DWORD dwRxInLastUs_ = 0;
    // An answer was handed over and no byte has come since. Receive thread.
    bool fRxAnswered_ = false;
    // How much later than their line time the own echo and the answer's
    // header are in, as the reads of them have seen it (the unit's reply
    // pause, mostly); kLineReplyUnknown until a read has. Receive thread
    // (Start resets it while it is out).
    DWORD dwReplyPauseUs_ = kLineReplyUnknown;
    // A count of the driver found no echo within a gap after the write: the
    // echo is left to the waits until a byte comes. Receive thread.
    bool fEchoUncounted_ = false;
    // The answer buffer comes right before its length and the receive state,
    // so that a copy running past it is seen at once.
    // Receive thread, before hevAnswer (adapter, and the K-Line's answers
    // from its ring: the schedule thread).
    BYTE abRxAnswer_[kLineBufferBytes] = {};
    volatile DWORD cbRxAnswer_ = 0;
    volatile DWORD iRxState_ = kLineRxIdle;   // receive thread only (Start while it is out)
    volatile LONG lRxRequest_ = kLineRxNone;  // schedule thread asks, receive thread takes

    volatile BOOL fEchoPending_ = FALSE;   // schedule thread sets, receive thread clears
    volatile BOOL fTxBusy_ = FALSE;        // transmit thread sets, receive thread clears
    volatile BOOL fRxError_ = FALSE;       // all three: the try failed
    volatile BOOL fProbing_ = FALSE;       // schedule thread: the module's probe
    volatile BOOL fExit_ = FALSE;          // RequestExit
    volatile LONG lRun_ = 0;               // Start/Stop: the run, read by every pass
    mutable volatile LONG lRunWaits_ = 0;  // every thread that waits on hevRun: RunEventWaits
    // 1 while the exchange's current try wants its telegram sent; the
    // transmit thread takes it, so a try sends at most one telegram and a
    // given-up exchange none.
    volatile LONG lTxWanted_ = 0;          // schedule thread sets and clears, transmit thread takes
    // Answers handed over (receive thread), and their count when the try
    // began (schedule thread).
    volatile LONG lRxAnswers_ = 0;
    LONG lTryAnswers_ = 0;

    HANDLE hevRun_ = nullptr;        // the events: see the top of this file
    HANDLE hevLineIdle_ = nullptr;
    HANDLE hevLineQuiet_ = nullptr;
    HANDLE hevTxRequest_ = nullptr;
    HANDLE hevAnswer_ = nullptr;
    HANDLE hevSuspend_ = nullptr;    // fSuspendable only
    HANDLE hevRxWake_ = nullptr;

private:
    static DWORD WINAPI TxThread(LPVOID lpParameter);
    static DWORD WINAPI RxThread(LPVOID lpParameter);
    static BOOL StepsMayRun(const void* pvLink);
    bool WaitForRunOrExit();
    void CountRunWait() const;
    static BOOL TxEnded(const void* pvLink);
    void TxStep();
    void RxTakeRequests(LineRxContext* pCtx);
    bool RxMustLeave() const;
    static BOOL RxLeave(const void* pvLink);
    static BOOL RxWritten(const void* pvLink);
    bool RxEchoDue() const;
    bool RxFillReadAhead(LineRxContext* pCtx);
    bool RxWaitForBytes(DWORD dwWaitMs, bool fGather);
    DWORD RxEchoGapMs() const;
    ComRxResult RxReadEchoAndHeader(BYTE* pb, DWORD* pcb);
    void RxLearnReplyPause(DWORD dwSeenUs, DWORD cbFirstOver);
    LineRxRead RxReadTelegramBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun, DWORD* pdwLastByteUs);
    LineRxRead RxReadPort(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun, DWORD* pdwLastByteUs);
    void RxGatherEcho();
    void CloseEvents();

    const LineLinkSetup* pSetup_ = nullptr;   // InitLink

    // The line's state (the receiver's word of a telegram's begin and end,
    // the transmit thread's of its write; a request taken, Start and Stop
    // the rest), with hevLineIdle and hevLineQuiet.
    LineIdleGate lineIdle_;
};

// A family's step-end test seam: one hook for every link of the family,
// called by each of their threads at the end of every run step while it
// still counts as inside the step (a stop that waits for the threads waits
// for the call to return). Null in the program: a step then pays one
// pointer test. Set it while no link of the family runs; call it from any
// thread.
template <class Link, class Kind>
class LineStepEndSeam {
public:
    typedef void (*Hook)(const Link* pLink, Kind kind);
    void Set(Hook pfnHook) { pfnHook_.store(pfnHook, std::memory_order_release); }
    void Call(const Link* pLink, Kind kind) const
    {
        const Hook pfnHook = pfnHook_.load(std::memory_order_acquire);
        if (pfnHook) pfnHook(pLink, kind);
    }

private:
    std::atomic<Hook> pfnHook_{nullptr};
};

// ---- the adapter's poll loop --------------------------------------------------------

// What one poll of the adapter leads to.
enum class LinePoll {
    kNew,        // something came; poll again at once
    kQuiet,      // nothing new; pause before the next poll
    kAnswered,   // the exchange returns TRUE
    kFailed,     // the exchange returns FALSE
};

// One exchange over the adapter; lives on the schedule thread's stack. A
// family's exchange record begins with it and adds its own fields; the
// family sets pLink, pszTraceSource, fTraceStop and hUsb, the rest starts
// zeroed.
struct LineUsbExchange {
    const LineLink* pLink;
    const char* pszTraceSource;
    bool fTraceStop;      // a stop is traced ("fHandleUSBMessages() stopped")
    NusbHandle* hUsb;
    NusbTxData Tx;
    NusbRxData Rx;
    MsTimeout tmr;        // the idle wait of a round, then the try's answer time
    bool fTxReady;        // idle seen: the telegram goes to the adapter at the next round
    bool fAnswer;         // an answer is stored
    bool fRestart;        // leave the poll loop for the next round
    DWORD dwTries;
    DWORD dwIdleWaits;    // idle waits run out so far
};

// The family's handling of the report in x->Rx (the family's record).
typedef LinePoll (*LineUsbDispatch)(LineUsbExchange* x);

// Whether the exchange must end for a stop or the exit (traced where
// fTraceStop): a stop of the module must not wait for the rest of the tries.
bool LineUsbStopped(const LineUsbExchange* x);
// Hands cb bytes of pb (at most kLineBufferBytes) to the adapter; false
// (traced) when the library refuses them.
bool LineUsbHandOver(LineUsbExchange* x, const BYTE* pb, DWORD cb);
// One round: polls the adapter's reports and hands each to pfnDispatch,
// pausing 1 ms after a quiet one (the library call alone would spin a
// processor for the whole answer time), until a report asks for the next
// round (kNew with fRestart) or the exchange ends (kAnswered, kFailed: a
// stop, a failed library call, or the family's verdict). Clears fAnswer
// and fRestart first. Schedule thread; blocks.
LinePoll LineUsbPollRound(LineUsbExchange* x, LineUsbDispatch pfnDispatch);
// The protocol line of a report's bytes as far as its record holds them;
// iKind as LogTelegram's.
void LineLogReport(const NusbRxData& Rx, int iKind);
