// The N-Bus family's line: one NBusLink object per module instance, holding
// everything between the module and the wire. Telegram framing (address,
// length, XOR checksum), the line chosen at start (a COM port served by the
// link's own transmit and receive threads, or the USB adapter running the
// N-Bus firmware, polled by the exchange itself), the receiver's park
// handshake, and the two exchanges a module makes: a telegram and its answer,
// a block telegram and its answer.
//
// DeviceNBus, the Quillon and Fernlink modules and the bus monitor each own
// one link, made with their constants record (NBusLineConstants: addresses,
// line settings, idle time, tries, length limits) and their version byte.
// What differs between them is a constant of that record, never a branch on
// the module. Nothing outside the link touches its fields; two links in one
// process share nothing but the serial layer's port table and the adapter
// library.
//
// Telegram on the wire: [address][length][command][data...][XOR]. The length
// byte counts the bytes after it, checksum included (payload + 1); the XOR
// over a whole good telegram is 0. The payload is command plus data.
//
// Threads. The thread that selects the device calls Init and Exit; the
// module's start and stop (user-interface or device search thread) call
// OpenCom/UseAdapter, Start, Stop, WaitQuiet and CloseLine; the module's
// schedule thread, the only sender, calls everything that prepares the line
// and exchanges. The link's transmit and receive threads serve the COM line
// and idle while the line is the adapter or the run is stopped. The threads,
// the run, the events, the receiver's read-ahead and the adapter's poll
// loop are the families' line skeleton (LineLink, core/line_link.h); this
// link gives it the N-Bus framing, receive states, answer and echo rules
// and constants.
//
// The receiver waits on the port together with its wake event (serial
// layer's ComRxWait, ComReadGap): it costs nothing on a quiet line, wakes
// for the line-idle time, for bytes, and for a stop, an exit or a state
// asked for (Park, Listen, ListenForBlocks), which it takes over itself at
// its next pass, so that no state it writes can overwrite one asked for.
//
// Stop. A stop clears the run and releases every wait of the link; each
// thread then leaves its step within one read or wait. The port or adapter
// may be closed only once no thread is inside a step (WaitQuiet, Quiet);
// CloseLine refuses before that, so a stuck thread keeps what it uses.
#pragma once
#include <windows.h>

#include "core/line_link.h"
#include "core/line_thread.h"
#include "core/serial.h"
#include "nusblib/NUSBLib.h"
#include "resources/string_ids.h"

const DWORD kNBusBufferBytes = kLineBufferBytes;   // abTxBuf, abRxAsm, abRxAnswer
const DWORD kNBusFrameOverheadBytes = 3;     // address, length, checksum
const DWORD kNBusCommandOffset = 2;          // the command byte follows address and length
// The length byte holds payload + 1 and the frame must fit abTxBuf, so a
// longer payload would wrap the length byte and overrun the buffer.
const DWORD kNBusMaxPayloadBytes = kNBusBufferBytes - kNBusFrameOverheadBytes;

// Block telegrams: tries and the answer time of one try.
const DWORD kNBusBlockTries = 10;
const DWORD kNBusBlockAnswerMs = 100;
// Largest block without its checksum: the checksum must still fit abTxBuf.
const DWORD kNBusMaxBlockBytes = kNBusBufferBytes - 1;

// How long Exit (and a module's exit, for its own threads) waits for a
// thread to end before it terminates it. Each thread looks at the exit flag
// at least every 100 ms and a read takes at most 5.4 s; a thread terminated
// inside the runtime's heap or a trace lock would leave that lock taken for
// good and hang the program at exit, so it is given time to end by itself.
const DWORD kNBusThreadEndWaitMs = 10000;
// The family's thread ending: the flag polled every 10 ms, sent messages
// served meanwhile on whichever thread waits.
extern const LineThreadEnd kNBusThreadEnd;

// How long Park waits for the receiver to take the park (every member's
// dwParkBoundMs). The receiver wakes for it at once from any wait of the
// port; only a thread stuck outside the link's waits meets the bound, and
// the connect then fails as a link error instead of waiting for ever.
const DWORD kNBusParkBoundMs = 2000;

// Waits up to kNBusThreadEndWaitMs for *pfDone (serving sent messages on the
// user-interface thread), then terminates the thread, and closes its handle
// (*phThread becomes null). For the exit of a module's own threads.
void NBusEndThread(HANDLE* phThread, volatile BOOL* pfDone);

// What differs between the modules of the family; constant per module.
struct NBusLineConstants {
    BYTE bAddrTx;                 // address byte of requests (sender high nibble)
    BYTE bAddrRx;                 // address byte expected on answers
    BYTE bMinLength;              // received length byte accepted from ...
    BYTE bMaxLength;              // ... to this, inclusive
    DWORD dwBaud;                 // normal telegram mode
    BYTE bByteSize;
    BYTE bParity;                 // Win32 encoding: 2 even
    BYTE bStopBits;               // Win32 encoding: 0 one
    DWORD dwReadTimeoutMs;        // per byte; ComReadTimed waits (n + 1) x this
    DWORD dwWriteTimeoutMs;
    DWORD dwLineIdleMs;           // quiet time after which a request may go out
    DWORD dwAnswerTimeoutMs;      // one try of an exchange
    DWORD dwTries;                // tries of one request while connected
    DWORD dwProbeTries;           // tries while the module probes
    // After a link failure, before the next connect (the module's schedule
    // waits it); 0 for a line that never connects again.
    DWORD dwReconnectPauseMs;
    DWORD dwParkBoundMs;          // Park's wait for the receiver
    DWORD dwWritePieceBytes;      // largest single ComWrite of a telegram
    UINT idUsbOverflowText;       // protocol line of the adapter's FIFO overflow
    // Called with the string id of every fault text the link writes as an
    // error line of the protocol (a module that also shows its line's
    // progress elsewhere, as the Fernlink's dialog status line). Null: none.
    // Whichever of the link's threads meets the fault calls it.
    void (*pfnReportHook)(UINT idText);
};

// The N-Bus heater module's line: tester F, control unit 4, 2400 Bd 8E1.
extern const NBusLineConstants NBusLineConstantsHeater;

// The Quillon's line with the address bytes and the report hook of a
// module on it: 2400 Bd 8E1 as the N-Bus heater's, with the Quillon's
// receiver (idle 40 ms, L 2..32), five tries and the telegram written in
// one piece.
constexpr NBusLineConstants NBusQuillonLine(BYTE bAddrTx, BYTE bAddrRx, void (*pfnReportHook)(UINT idText))
{
    return {
        bAddrTx,
        bAddrRx,
        2,        // bMinLength
        32,       // bMaxLength: the Quillon's answers are short
        2400,     // dwBaud
        8,        // bByteSize
        2,        // bParity: even
        0,        // bStopBits: one
        30,       // dwReadTimeoutMs
        100,      // dwWriteTimeoutMs
        40,       // dwLineIdleMs
        1300,     // dwAnswerTimeoutMs
        5,        // dwTries
        2,        // dwProbeTries
        500,      // dwReconnectPauseMs
        kNBusParkBoundMs,
        kNBusBufferBytes,   // dwWritePieceBytes: the telegram in one write
        IDS_USB_INTERNAL,
        pfnReportHook,
    };
}

// The Quillon module's line: tester F, control unit 4.
extern const NBusLineConstants NBusLineConstantsQuillon;

// The bus monitor's line: tester F to control unit 4 for its free
// telegrams; it takes every telegram the bus carries (L 2..180) and reads
// with 9 ms per byte.
extern const NBusLineConstants NBusLineConstantsMonitor;

// Fills *pSettings with the line settings of pConst on COM<dwPort>.
void NBusFillComSettings(const NBusLineConstants* pConst, DWORD dwPort, ComSettings* pSettings);

// Receive-thread states.
enum NBusRxState : DWORD {
    NRS_IDLE = 0,
    NRS_ADDRESS = 1,      // wait for an address byte; keeps the line-idle timer
    NRS_LENGTH = 2,
    NRS_REST = 3,
    NRS_COMPLETE = 4,
    NRS_PARK = 5,         // the thread answers a park with 0 (asked for by Park)
    NRS_BLOCK_FIRST = 6,  // EEPROM block mode: [command][data][XOR], no address or length
    NRS_BLOCK_REST = 7,
    NRS_BLOCK_COMPLETE = 8,
};

// Bytes still expected of a block telegram whose first byte is bFirst, from
// a unit of N-Bus version bVersion: the block command decides, and while
// the own echo is pending the echo's shorter form; below version 3.0 the
// last block command sent decides. 0: not a block telegram, discard it.
DWORD NBusBlockBytesExpected(BYTE bVersion, BYTE bFirst, BOOL fEchoPending, BYTE bLastBlockCommand);

// Idle wait of one round of the adapter exchange: how long the adapter may
// stay busy before it reports idle and takes the telegram.
const DWORD kNBusUsbIdleWaitMs = 5000;
// Answer time of one try of a block telegram over the adapter.
const DWORD kNBusUsbBlockAnswerMs = 100;
// Idle waits that may run out in one exchange before it gives up: an
// adapter that never reports idle would otherwise hold the schedule
// thread for ever, since those waits count no try.
const DWORD kNBusUsbIdleWaitRounds = 3;

// Outcome of opening the adapter; the module shows the matching message.
enum NBusAdapterResult {
    NAR_OK,
    NAR_NOT_READY,       // firmware selection or open failed
    NAR_INTERNAL,        // version read, reset, start or device information failed
    NAR_WRONG_VERSION,   // library, driver or hardware below the family's minimum
};

// The threads of a module of the family, as a step-end hook names them.
// NTK_SCHEDULE is the thread that brackets its steps with EnterStep.
enum NBusThreadKind : DWORD {
    NTK_SCHEDULE = kLineKindSchedule,
    NTK_TRANSMIT = kLineKindTransmit,
    NTK_RECEIVE = kLineKindReceive,
};

class NBusLink;

// Where the COM receiver hands every good telegram it logged as received
// (never the own echo): its bytes from the address to the checksum. Called
// on the link's receive thread; must not block for long.
typedef void (*NBusTelegramSink)(void* pvContext, const BYTE* pbTelegram, DWORD cbTelegram);

// Test seam: when set, each thread of every link calls pfnHook at the end of
// every run step, while it still counts as inside the step (a stop that
// waits for the threads waits for the call to return); pLink names the link.
// Null in the program: a step then pays one pointer test. Any thread; set it
// while no link runs.
typedef void (*NBusStepEndHook)(const NBusLink* pLink, NBusThreadKind kind);
void NBusSetStepEndHook(NBusStepEndHook pfnHook);
// Calls the hook when one is set. A link's threads, at a step's end.
void NBusStepEnd(const NBusLink* pLink, NBusThreadKind kind);

class NBusLink : public LineLink {
public:
    // ---- life (the thread that selects the device) ------------------------

    // Takes the constants and the version byte the block receiver reads
    // (kept by pointer), clears the link, creates its six events (all
    // clear, hevSuspend among them) and starts the receive and the transmit
    // thread (above normal priority), which idle until Start. FALSE when an
    // event or a thread cannot be made; then nothing is left behind.
    BOOL Init(const NBusLineConstants* pConst, const volatile BYTE* pbVersion);
    // Test seam: the link runs with *pCopy, a copy of the record Init took
    // with other times (a short answer time-out, reconnect pause or park
    // bound, for the tests whose subject they are not), in place of that
    // record; null puts the record back, and so does the next Init. The
    // copy is kept by pointer. Set it while the link does not run (no
    // diagnosis); the module's thread that selects the device or the
    // test's own.
    void UseConstantsCopy(const NBusLineConstants* pCopy);
    // The constants the link runs with: Init's record or the copy in use.
    // Any thread.
    const NBusLineConstants* Constants() const;
    // Initialised, RequestExit, ExitRequested and Exit: LineLink; Exit's
    // thread ending is kNBusThreadEnd. The module's own threads see the
    // exit through ExitRequested and WaitForRun.

    // ---- a run (the module's start and stop) -------------------------------

    // Opens the COM port with pSettings for the next run. FALSE when it
    // cannot be opened (nothing is held then).
    BOOL OpenCom(const ComSettings* pSettings);
    // The next run goes through the adapter: hUsb (open and started), taken
    // over, or none yet (OpenAdapter at the connect).
    void UseAdapter(NusbHandle* hUsb);
    // Resume (clears the suspension; nothing else sets it), Start (receive
    // state 0; the receiver waits for Listen), Stop, Running, WaitForRun
    // and InStep (for the report of a stop that found a thread stuck):
    // LineLink. Quiet, WaitQuiet, CloseLine, HoldsLine, EnterStep and
    // LeaveStep: LineThreadBase.

    // ---- preparing the line (schedule thread) ------------------------------

    // Park (LineLink) waits up to dwParkBoundMs for the receiver to idle.
    // The fast wake-up pattern on the port (KLineWakeupFast); FALSE without
    // a port.
    BOOL WakeUpFast();
    // Asks the receiver to wait for telegrams again: the line counts as
    // idle, state NRS_ADDRESS. After Park and the wake-up. Never blocks.
    void Listen();
    // Asks the receiver to wait for block telegrams (state NRS_BLOCK_FIRST).
    // After Park and the switch to the block rate. Never blocks.
    void ListenForBlocks();

    // AdapterOpen: LineThreadBase.
    // Selects the N-Bus firmware of adapter dwIndex, opens it, reads its
    // versions into *pVersions and checks them against the family's minimum.
    // On failure no handle is held.
    NBusAdapterResult OpenAdapter(DWORD dwIndex, NusbVersion* pVersions);
    // Resets and starts the opened adapter and reads its serial number. On
    // failure the handle is closed.
    NBusAdapterResult ResetAndStartAdapter(DWORD* pdwSerial);
    // Tells the adapter the unit's version and the block baud (0: normal
    // telegram mode). Nothing without an adapter handle. TRUE when told.
    BOOL SetAdapterBlock(BYTE bVersion, DWORD dwBaud);
    // Applies pSettings to the open port (the EEPROM block rate and back);
    // the receiver must be parked. FALSE without a port or when refused.
    BOOL Reconfigure(const ComSettings* pSettings);

    // ---- exchanges (schedule thread) ---------------------------------------

    // SetProbing (fewer tries while the module probes): LineLink.
    // Addresses of the following exchanges (a free telegram's pair), and
    // back to the constants' pair.
    void SetAddresses(BYTE bAddrTx, BYTE bAddrRx);
    void RestoreAddresses();

    // The next telegram framed carries cbMask secret bytes (a security key)
    // from payload byte iFrom on: every protocol line of that telegram (as
    // sent, as the adapter reports it sent, as a wrong echo) shows them as
    // "**". Schedule thread, before the exchange.
    void MaskNextPayload(DWORD iFrom, DWORD cbMask);

    // Frames pbPayload (cbPayload bytes, command first) with the request
    // address. FALSE without touching the buffer for an empty payload or
    // one above kNBusMaxPayloadBytes.
    BOOL Frame(const BYTE* pbPayload, DWORD cbPayload);
    // Frames the payload, sends it and waits for the answer (the module's
    // fTxMsgAndWaitForAnswer): over COM dwTries tries (dwProbeTries while
    // probing) of dwAnswerTimeoutMs each; over the adapter ExchangeOverAdapter.
    // TRUE with the answer, checksum-good and from the answer address, in
    // Answer. FALSE on a refused payload, after the last try, or when the
    // run ends; the faults are in the protocol log already. Blocks.
    BOOL Exchange(const BYTE* pbPayload, DWORD cbPayload);
    // Sends a block telegram (cbBlock bytes, the checksum is appended) and
    // waits for its answer: kNBusBlockTries tries of kNBusBlockAnswerMs
    // each, over the adapter in its block mode when that is the line. The
    // receiver must listen for blocks and the port run at the block rate.
    // An exchange that took more than one try returns only once the line
    // has been quiet for one answer time. TRUE with the answer in Answer.
    // Blocks.
    BOOL ExchangeBlock(const BYTE* pbBlock, DWORD cbBlock);
    // The exchange over the adapter of the telegram framed last (the
    // module's fHandleUSBMessages): hands it over at the adapter's idle
    // report and polls the reports: dwTries tries (dwProbeTries while
    // probing, never in block mode), each waiting dwAnswerTimeoutMs
    // (kNBusUsbBlockAnswerMs in block mode). TRUE with the answer (first
    // byte the answer address, or any first byte in block mode) in Answer,
    // at most kNBusBufferBytes of it. FALSE when a library call fails, the
    // adapter overflows, the tries or the idle waits run out (the adapter
    // is then reset and started), or as soon as the run ends. Line faults
    // go to the protocol log here. Blocks.
    BOOL ExchangeOverAdapter(BOOL fBlockMode);
    // Frames the payload and hands it to the transmit thread without
    // waiting for an answer (COM only): it goes out once the line is idle
    // and its echo is recognised and not logged again. FALSE, with nothing
    // sent, for a payload Frame refuses or an adapter line. Never blocks.
    BOOL Send(const BYTE* pbPayload, DWORD cbPayload);
    // Hands every good received telegram to pfnSink as well (null: none).
    // Set it while the link does not run.
    void SetTelegramSink(NBusTelegramSink pfnSink, void* pvContext);
    // Break on (line low) or off on the COM port; FALSE without a port.
    // The caller holds csLineTiming around a timed pulse.
    BOOL SetBreak(BOOL fOn);

    // One receive report of the opened adapter (cb is filled in). FALSE
    // without a handle or when the library call fails.
    BOOL PollAdapter(NusbRxData* pRx);
    // _NUSB_Start, or _NUSB_Reset then _NUSB_Start: the adapter's result.
    BOOL AdapterStart();
    BOOL AdapterRestart();
    // The adapter's own fault pulses: periods in ms, widths in us, count.
    BOOL SimulateAdapterNoise(WORD wPeriodMinMs, WORD wPeriodMaxMs, WORD wWidthMinUs, WORD wWidthMaxUs, WORD wCount);

    // Answer (LineLink): the last answer, whole (from the address byte; a
    // block answer from its command).

    // ---- what tests and hooks may look at ----------------------------------

    // RxState and Telegram: LineLink.
    BYTE AnswerAddress() const;

private:
    enum RxRequest : LONG {
        RXQ_NONE = kLineRxNone,
        RXQ_PARK = kLineRxPark,
        RXQ_LISTEN = kLineRxFirstFamilyRequest,
        RXQ_LISTEN_BLOCKS,
    };
    void WriteTelegram() override;
    void RxTakeRequest(LONG lRequest, LineRxContext* pCtx) override;
    void RxPass(LineRxContext* pCtx) override;
    void ResetForRun() override;
    DWORD LineIdleMs() const override;
    DWORD ReadTimeoutMs() const override;
    DWORD ParkBoundMs() const override;
    DWORD RxHeaderBytes() const override;
    void StepEnd(DWORD kind) const override;

    void SettleBlockLine();
    bool RxAddress(LineRxContext* pCtx);
    bool RxLength(LineRxContext* pCtx);
    bool RxRest(LineRxContext* pCtx);
    void RxComplete();
    void RxRestart();
    void RxShort(LineRxContext* pCtx, LineRxRead read, UINT idText);
    bool RxBlockFirst(LineRxContext* pCtx);
    bool RxBlockRest();
    void RxBlockComplete();
    void RxBlockRestart();
    void ReportError(UINT idText) const;
    void LogRxError(const BYTE* pb, DWORD cb, UINT idText) const;
    void LogRxTelegram(const BYTE* pb, DWORD cb) const;
    void LogOwnTelegram(const BYTE* pb, DWORD cb, int iKind) const;

    const NBusLineConstants* pConst_ = nullptr;       // Init, UseConstantsCopy (while stopped)
    const NBusLineConstants* pConstRecord_ = nullptr; // Init: the module's own record
    const volatile BYTE* pbVersion_ = nullptr;
    // The port, the adapter handle (from UseAdapter/OpenAdapter), the steps
    // and the two threads: LineThreadBase. The telegram, the read-ahead,
    // the answer, the receive state, the run and the events: LineLink.

    // Beside each field the thread that writes it.
    BYTE bAddrTx_ = 0;                     // schedule thread
    // Telegram bytes never shown (MaskNextPayload): asked for, and those of
    // the telegram framed last. Schedule thread.
    DWORD iMaskPending_ = 0;
    DWORD cbMaskPending_ = 0;
    DWORD iMask_ = 0;
    DWORD cbMask_ = 0;
    BYTE bAddrRx_ = 0;

    BYTE abRxAsm_[kNBusBufferBytes] = {};     // receive thread
    volatile DWORD cbRxAsm_ = 0;              // receive thread

    NBusTelegramSink pfnSink_ = nullptr;   // SetTelegramSink, while stopped
    void* pvSink_ = nullptr;
};
