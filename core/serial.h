// Serial-port layer: the only code that calls the Win32 communications API.
//
// One process-wide table of nine port slots (COM1 to COM9); the handle a
// module gets from ComOpen is a pointer to its slot and belongs to that
// module until it calls ComClose. The table is not locked: each slot is
// touched only by the module that owns it, and EnumComPorts runs in the
// user-interface thread. A module's transmit thread may write while its
// receive thread reads the same port: reads and writes have overlapped
// blocks and events of their own.
//
// The layer reports failure only by its results: no messages, no trace.
#pragma once
#include <windows.h>

const DWORD kComPortCount = 9;          // COM1 .. COM9
const DWORD kComFirstPort = 1;
const DWORD kComMaxBaud = 115200;
const int kComPortFlagCount = 10;       // EnumComPorts: index 0 unused, 1..9 the ports
const WORD kComNoPortErrors = 0xFFFF;   // ComClearErrors without a port

// Handshake modes of ComSettings::bFlowMode; any value above 3 acts as 0.
enum ComFlowMode : BYTE {
    CFM_NONE = 0,       // RTS held on, DTR off
    CFM_XONXOFF = 1,    // software handshake both ways
    CFM_RTS_HANDSHAKE = 2,
    CFM_RTS_TOGGLE = 3, // RTS on only while transmitting
};

// Line settings, filled by the caller and copied into the slot at open.
// The encodings of byte size, parity and stop bits are those of the Win32
// device-control block.
struct ComSettings {
    DWORD dwPort;           // 1 to 9
    DWORD dwBaud;           // at most kComMaxBaud
    BYTE bByteSize;         // data bits, e.g. 8
    BYTE bParity;           // 0 none, 1 odd, 2 even, 3 mark, 4 space
    BYTE bStopBits;         // 0 one, 1 one and a half, 2 two
    BYTE bFlowMode;         // ComFlowMode
    DWORD dwReadTimeout;    // ms; the read time-outs and ComReadTimed's limit
    DWORD dwWriteTimeout;   // ms, total write time-out
};

// One slot of the port table; in use exactly while hFile is set. Owned by
// the module that opened it; the fields are the layer's, callers only hand
// the pointer back.
struct ComPort {
    HANDLE hFile;
    ComSettings settings;   // as given to ComOpen (ComConfigure leaves it)
    OVERLAPPED ovRead;      // ComRead and the receive waits' reads, with its own auto-reset event
    OVERLAPPED ovWrite;     // every write, with its own auto-reset event
    OVERLAPPED ovHeld;      // the reads of bytes the driver holds, no event
    // The receive waits (ComRxWait, ComReadGap) run the port without read
    // time-outs, the reads of what the driver holds with time-outs that
    // return at once; the other reads put the line's time-outs back first.
    // Written by the thread that reads, and by ComConfigure.
    COMMTIMEOUTS ctLine;    // the time-outs ComConfigure last applied
    BYTE bRxTimeouts;       // ComRxTimeouts: which the port runs now
    // A byte that arrived while a wait was being given up for an event;
    // the next read of the port returns it first. The reading thread's.
    BOOL fRxHeld;
    BYTE bRxHeld;
    // A one-byte read that a receive wait left running when it ended for an
    // event or its time: the next wait takes it up instead of starting and
    // cancelling a read of its own (under Wine each costs several server
    // requests). Its byte lands in bRxKept, in the slot, so the read may
    // outlive the caller's buffer. lRxKept is set while it is outstanding;
    // the reading thread starts and takes it, any other read of the port
    // ends it first (its byte then becomes the held one), ComClose cancels
    // it. ComPurgeRx, from any thread, marks one that had already ended
    // (lRxKeptStale: its byte came before the purge) and counts the purge
    // (lRxPurges: a purge aborts a pending read on Windows, which is then no
    // line error); lKeptPurges is the count when the read started.
    volatile LONG lRxKept;
    volatile LONG lRxKeptStale;
    volatile LONG lRxPurges;
    LONG lKeptPurges;
    BYTE bRxKept;
    // Line time of one byte (start, data, parity and stop bits) at the rate
    // and framing ComConfigure last applied, in us; 0 = unknown. A module
    // that switches the rate of an open port changes this, not settings.
    DWORD dwByteUs;
};

// Marks every slot of the port table free (start-up, before any module runs).
void ComResetPortTable();

// Sets abFlags[0] to 0 and abFlags[n] to 1 when COMn exists, else 0, for n
// = 1..9; returns the number of ports found. A port exists when its slot is
// in use in this process, or when it can be opened (read/write, no sharing),
// reports a line state, and is closed again at once. User-interface thread;
// blocks only for the opens.
int EnumComPorts(BYTE abFlags[kComPortFlagCount]);

// Opens COM<dwPort> for overlapped I/O and configures it. Returns 1 with
// *ppPort set to the port's slot, or 0 with *ppPort null: port not 1..9,
// baud rate above kComMaxBaud, port already open in this process (that
// open stays intact), port missing or busy, or the settings refused (the
// slot stays free). Any thread; the caller owns the slot until ComClose.
BOOL ComOpen(ComPort** ppPort, const ComSettings* pSettings);

// Applies line settings, handshake and time-outs to an open port (for a
// module that switches an open port to another baud rate or framing).
// 1 on success; 0 when the port's state cannot be read or written (a
// refused time-out setting is not reported). The copy kept in the slot is
// not changed: ComReadTimed keeps the read time-out given at open.
BOOL ComConfigure(ComPort* pPort, const ComSettings* pSettings);

// The device-control-block rules of ComConfigure, without the port: sets
// baud rate, byte size, parity, stop bits, the parity-check and the
// abort-on-error flags and the handshake flags of bFlowMode; every other
// field of *pDcb keeps its value.
void ComFillDcb(DCB* pDcb, const ComSettings* pSettings);

// The time-outs of ComConfigure: read interval, read multiplier and read
// constant all dwReadTimeout; write multiplier 0, write constant
// dwWriteTimeout. A read of k bytes thus ends when all k arrived, when the
// gap after a byte exceeds dwReadTimeout, or after (k + 1) x dwReadTimeout.
void ComFillTimeouts(COMMTIMEOUTS* pTimeouts, const ComSettings* pSettings);

// Writes *pdwLength bytes; blocks the calling thread until the write is done
// or its write time-out ends. 1 when all were written. On 0 *pdwLength holds
// the bytes written (0 after an error or a line error, whose error state is
// then cleared); without a port it is left as it was.
BOOL ComWrite(ComPort* pPort, const BYTE* pbData, DWORD* pdwLength);

// One read of up to *pdwLength bytes under the port's read time-outs;
// blocks at most (*pdwLength + 1) x the read time-out. 1 with *pdwLength
// the bytes read, which is 0 when the time-out passed in silence; 0 with
// *pdwLength 0 on an error (a line error aborts the read).
BOOL ComRead(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength);

// Reads until *pdwLength bytes have arrived or (*pdwLength + 1) x the read
// time-out given at open has passed on the timing clock (real time: with a
// test clock installed nobody moves, it would never end). 1 with the length
// unchanged when all arrived; 0 with *pdwLength the bytes that did arrive.
// Blocks the calling thread; sleeps 1 ms after each failed read.
BOOL ComReadTimed(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength);

// The number of received bytes waiting to be read (in the driver's buffer,
// and a byte a receive wait kept back), without reading them; 0 without a
// port or when the port cannot say. Clears the port's error state as a side
// effect. Never blocks.
DWORD ComBytesWaiting(ComPort* pPort);

// --- Receive waits ----------------------------------------------------------
// A receive thread waits on the port itself together with its own events
// (stop, park, exit) instead of polling: it sleeps until bytes arrive, an
// event is set or its time is up, and costs nothing while the line is quiet;
// each arrival of bytes costs one wake-up (at 2400 Bd about one per byte).
// Only the thread that reads the port calls these (they share ovRead with
// ComRead). ComRead and ComReadTimed may follow: they put the line's read
// time-outs back first, as the reads of bytes the driver holds
// (ComReadCounted, the gathers of ComReadGap and ComReadRun) put theirs, a
// driver call at each change of kind (a server request under Wine), so a
// receiver changes kinds seldom. A wait that ends for an event or its time
// leaves its one-byte read running for the next wait (ComPort::lRxKept): a
// receiver that waits out the line's idle time and is then woken for its
// own write starts one read, not three, and cancels none.
//
// Under Wine a purge (ComPurgeRx) from another thread does not end a wait
// that is pending (observed: the read stayed pending); a module that purges
// while its receiver may wait stops the receiver by an event first. A byte
// the kept read took before the purge is dropped.

const DWORD kComRxMaxEvents = MAXIMUM_WAIT_OBJECTS - 1;  // the port takes one wait slot
// A port that keeps failing (a line gone away fails each read at once) is
// given this pause, watched by the caller's events, before the failure is
// returned, so that a receive loop cannot spin the processor.
const DWORD kComRxErrorPauseMs = 10;

enum ComRxResult {
    CRX_DATA,       // bytes were read; the length says how many
    CRX_EVENT,      // one of the caller's events was signalled; *pdwEvent its index
    CRX_TIMEOUT,    // the time passed with nothing (more) to read
    CRX_ERROR,      // no port, a read failed, or a line error aborted it
};

// Waits until bytes can be read, one of the cEvents handles in phEvents is
// signalled (events only, at most kComRxMaxEvents, none allowed), or
// dwTimeoutMs has passed (INFINITE: no limit; 0: only what is waiting now),
// and reads in one call all bytes waiting, up to *pdwLength (at least 1).
// Bytes already waiting are returned at once without looking at the events,
// so a caller that must leave a line that never falls silent checks its own
// flag between calls. When an event and a byte come together, the event is
// reported and the byte kept for the next read of the port.
// Returns CRX_DATA with *pdwLength the bytes read (at least 1); CRX_EVENT
// with *pdwEvent (may be null) the event's index; CRX_TIMEOUT; CRX_ERROR,
// with the port's error state cleared, after a pause of at most
// kComRxErrorPauseMs and the time-out that an event ends at once. On all but
// CRX_DATA *pdwLength is 0. Blocks the port's reading thread at most
// dwTimeoutMs plus the reading of what is waiting.
// pfnTake (may be null) is called with pvTake in the reading thread as the
// first byte is taken, while ComBytesWaiting still counts it (a byte the
// driver handed over at once, as the read started, just after): a receiver
// that shares the line with a transmit thread says the line is busy there,
// so that the byte is never out of that thread's sight unannounced.
typedef void (*ComTakeProc)(void* pvTake);
ComRxResult ComRxWait(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, const HANDLE* phEvents,
                      DWORD cEvents, DWORD dwTimeoutMs, DWORD* pdwEvent, ComTakeProc pfnTake = nullptr,
                      void* pvTake = nullptr);

// Reads *pdwLength bytes, ending early when no byte arrives for dwGapMs,
// counted from the call for the first byte and from each arrival after that
// on the timing clock (a test clock that stands still makes each gap a full
// dwGapMs of real time).
// The bytes of a telegram follow each other at line speed, so first they
// are let gather for their line time at the port's present rate, less that
// of the last one or two (two where a byte takes less than 4 ms: a late
// wake-up of the gather must not pass the telegram's end), never longer
// than the gap left, and read in one
// call: under Wine a pending read wakes its thread through the server for
// every byte that arrives. The last bytes come through a wait on the port,
// which ends as they arrive.
// When that finds some but not all, the gap is counted from where the
// bytes found would have ended had they come back to back since the
// previous read; when it finds none, a wait on the port for the next byte
// follows, which sees the gap exactly. The rule is kept here, whatever the driver does
// with its interval time-out: no driver starts that before a first byte, so
// on a silent line ComReadTimed waits its whole (n + 1) x time-out (4.9 s
// for 163 bytes at 30 ms).
// Returns CRX_DATA with the length unchanged when all arrived; CRX_TIMEOUT
// when a gap ended the read, CRX_EVENT (*pdwEvent, may be null, the index)
// when an event did, CRX_ERROR on a failure, each with *pdwLength the bytes
// that did arrive. Events and blocking as ComRxWait; at most
// (*pdwLength + 1) x dwGapMs in all.
ComRxResult ComReadGap(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, DWORD dwGapMs, const HANDLE* phEvents,
                       DWORD cEvents, DWORD* pdwEvent);

// ComReadGap for a run of bytes read whole: the run is let gather for its
// line time and read in one call, instead of leaving its last bytes to the
// wait on the port. Results, events and bounds as ComReadGap. Where the end
// of a run times something (the line's idle time), ComReadCounted tells
// when its last byte came.
ComRxResult ComReadRun(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, DWORD dwGapMs, const HANDLE* phEvents,
                       DWORD cEvents, DWORD* pdwEvent);

// Asked between the polls of ComReadCounted (any thread's flags, no call
// into the system): TRUE ends the read at once.
typedef BOOL (*ComLeaveProc)(const void* pvContext);

// Reads *pdwLength bytes in one call once the driver holds them all, instead
// of a read that waits for them: under Wine a read that waits costs about
// seven server requests (the time-outs ioctl and its wait, register_async,
// the completion's signal and waits) and a pending read wakes its thread
// through the server again for every byte that arrives, where a read of
// bytes the driver holds costs three (the time-outs ioctl, a select and the
// completion), and the driver's count (ClearCommError) and a plain Sleep
// none. Between the polls the read sleeps for the line time of the bytes
// still missing at the port's present rate; where pdwLastByteUs asks for
// the last byte's time and fFollowLast for a close one, for that of all but
// one, then 1 ms at a time, so that the poll that finds the last byte
// follows it closely. At most kComPollMaxMs, so that pfnLeave is asked at
// that pace. The read ends early, taking what is there, when the count has
// not grown for dwFirstMs before the first byte (counted from the call) or
// for dwGapMs after a byte; where bytes were found the gap is counted from
// where they would have ended had they come back to back since the poll
// before. A byte a receive wait kept back comes first (a read such a wait
// left running is ended first, which costs its cancel).
// *pdwLastByteUs (may be null), when a byte was read: when the last one read
// came, as GetUsClock reads: the poll that found it, or earlier, the poll
// before plus the line time of the bytes found since and one byte's more (a
// sender late by up to a byte); never later than the poll that found it.
// Returns CRX_DATA with the length unchanged when all came; CRX_TIMEOUT with
// *pdwLength the bytes that came when a gap ended it; CRX_EVENT when pfnLeave
// (may be null) asked, with nothing read (the bytes stay in the driver);
// CRX_ERROR on a line error (the error state cleared, nothing read) or
// without a port. *pcbFirstCount (may be null): the bytes the read's first
// count found, held and waiting, also beyond *pdwLength (0 where that count
// failed). Blocks the port's reading thread; only that thread calls it.
const DWORD kComPollMaxMs = 50;   // longest sleep between two polls
ComRxResult ComReadCounted(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, DWORD dwFirstMs, DWORD dwGapMs,
                           ComLeaveProc pfnLeave, const void* pvLeave, DWORD* pdwLastByteUs = nullptr,
                           BOOL fFollowLast = TRUE, DWORD* pcbFirstCount = nullptr);

// Whether a receive wait left something for the next read of the port (a
// byte held back, or its one-byte read still running). Never blocks.
BOOL ComRxWaitLeftRead(const ComPort* pPort);

// Discards the driver's receive buffer and aborts a pending read; returns
// the purge's result (0 on failure or without a port).
BOOL ComPurgeRx(ComPort* pPort);

// fOn nonzero drives the line low (break), zero releases it. A failed call
// is retried once after clearing the port's errors. Returns 1 for an open
// port whatever the outcome, 0 without a port.
BOOL ComSetBreak(ComPort* pPort, BOOL fOn);

// Clears the port's error state; returns the Win32 error mask (CE_*) in 16
// bits, kComNoPortErrors without a port.
WORD ComClearErrors(ComPort* pPort);

// Clears the error state, closes the file and frees the slot, then closes
// both events. A slot already closed closes nothing again. 0 for a null
// handle, else 1. Only the owning module, after its threads stopped using
// the port.
BOOL ComClose(ComPort* pPort);

// --- Line observer ---------------------------------------------------------
// What cannot be seen at the far end of every line (break levels, held line
// levels, purges, configuration) is told to an observer when one is
// installed. Normal runs install none; then each call pays one pointer test.

enum ComLineEvent {
    CLE_BREAK_ON,   // ComSetBreak with fOn nonzero: line low
    CLE_BREAK_OFF,  // ComSetBreak with fOn zero: line high
    CLE_PURGE_RX,   // ComPurgeRx
    CLE_CONFIGURE,  // ComConfigure; pSettings is what was applied
    CLE_RX_TAKEN,   // ComRxWait has taken bytes from the driver and is about to return them
};

struct ComLineNote {
    const ComPort* pPort;
    ComLineEvent event;
    DWORD dwMsClock;                // GetMsClock right after the Win32 call(s)
    BOOL fResult;                   // outcome of the Win32 call(s)
    const ComSettings* pSettings;   // CLE_CONFIGURE only, else null
};

// Called in the thread that made the call, possibly from several threads
// at once; must not call back into the layer.
typedef void (*ComLineObserverProc)(const ComLineNote* pNote, void* pvContext);

struct ComLineObserver {
    ComLineObserverProc pfnNote;
    void* pvContext;
};

// Installs pObserver (kept by pointer), nullptr removes it. The object must
// stay valid until every call that may have picked it up has returned.
void ComSetLineObserver(const ComLineObserver* pObserver);
