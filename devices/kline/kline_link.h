// The K-Line family's line: one KLineLink object per module instance,
// holding everything between a K-Line module and the wire. Telegram framing
// (format byte 0x80 + n, target, source, data, 8-bit sum, or the module's
// own framer), the line chosen at start (a COM port served by the link's own
// transmit and receive threads, or the USB adapter running the module's
// K-Line firmware, polled by the exchange itself) and the exchange a module
// makes: a telegram and its answer, or a wait for a further answer.
//
// Each K-Line module owns one link made with its constants record
// (KLineLineConstants: addresses, line settings, idle time, length limits,
// tries, firmware and USB timings, framer). What differs between the modules
// is a field of that record, never a branch on the module. Two links in one
// process share nothing but the serial layer's port table and the adapter
// library.
//
// Threads. The thread that selects the device calls Init and Exit; the
// module's start and stop (user-interface or device search thread) call
// OpenCom/UseAdapter, Start, Stop, WaitQuiet and CloseLine; the module's
// schedule thread, the only sender, calls everything that prepares the line
// and exchanges. The link's transmit and receive threads serve the COM line
// and idle while the line is the adapter or the run is stopped. The threads,
// the run, the events, the receiver's read-ahead and the adapter's poll
// loop are the families' line skeleton (LineLink, core/line_link.h; there
// hevBusReady is hevLineIdle, hevResponse hevAnswer, fWaitEcho
// fEchoPending, fTxError fRxError and abRxBuf abRxAnswer); this link gives
// it the K-Line framing, receive states, answer and echo rules and
// constants.
//
// The receiver waits on the port together with its wake event (ComRxWait,
// ComReadGap): a quiet line costs nothing, the idle time is noticed when it
// runs out (not at the next empty read), and a stop, an exit or a park ends
// any wait at once.
//
// Stop. A stop clears the run and releases every wait of the link; each
// thread then leaves its step within one read or wait. The port or adapter
// may be closed only once no thread is inside a step (Quiet, WaitQuiet);
// CloseLine refuses before that, so a stuck thread keeps what it uses.
#pragma once
#include <windows.h>

#include "core/line_link.h"
#include "core/line_thread.h"
#include "core/serial.h"
#include "core/timing.h"
#include "devices/adapter_connect.h"
#include "nusblib/NUSBLib.h"

const DWORD kKLineBufferBytes = kLineBufferBytes;   // abTxBuf, abRxRaw, abRxBuf
const DWORD kKLineIsoHeaderBytes = 3;       // format, target, source
const DWORD kKLineIsoOverheadBytes = 4;     // header and checksum
const BYTE kKLineFormatFlag = 0x80;         // bit 7 of the format byte
const BYTE kKLineFormatLengthMask = 0x7F;
const DWORD kKLineTargetOffset = 1;         // byte 1: the telegram's target
const DWORD kKLineSourceOffset = 2;
const DWORD kKLineDataOffset = 3;           // the service identifier

// How long Exit waits for a thread to end before it terminates it: as long
// as the N-Bus module's. Each thread looks at the exit flag within one wait;
// a thread terminated inside the runtime's heap or a trace lock would leave
// that lock taken for good and hang the program at exit.
const DWORD kKLineThreadEndWaitMs = 10000;
// The family's thread ending: the flag polled every 10 ms, sent messages
// served meanwhile on whichever thread waits.
extern const LineThreadEnd kKLineThreadEnd;

// How long Park waits for the receiver to take the park; only a thread stuck
// outside the link's waits meets it, and the connect then fails as a link
// error instead of waiting for ever.
const DWORD kKLineParkBoundMs = 2000;

// Idle waits for the adapter's first idle report that may run out in one
// exchange before it gives up: those waits count no try, so an adapter that
// never reports idle would otherwise hold the schedule thread for ever.
const DWORD kKLineUsbIdleWaitRounds = 3;

// A family framer: how a telegram is built and read on the wire. The ISO
// framer (KLineIsoFramer) is the family's; a module with a frame of its own
// brings its own.
struct KLineFramer {
    // Writes the telegram of cbData bytes of pbData to pbOut (at least
    // kKLineBufferBytes) and returns its length; 0 when it does not fit.
    DWORD (*pfnFrame)(BYTE bTarget, BYTE bSource, const BYTE* pbData, DWORD cbData, BYTE* pbOut);
    // The first byte of a telegram: the whole telegram's length, or 0 when
    // the byte cannot begin one (it is dropped). bMin/bMaxData the accepted
    // data counts.
    DWORD (*pfnLengthOf)(BYTE bFirst, BYTE bMinData, BYTE bMaxData);
    // Whether the complete telegram's check byte is right.
    BOOL (*pfnCheckOk)(const BYTE* pb, DWORD cb);
    DWORD dwTargetOffset;   // where a telegram names its receiver
    // 0: the first byte gives the length (pfnLengthOf). Else the byte at
    // this offset gives the length (pfnLengthOf of that byte); a length
    // refused there is logged as an invalid length, and the receiver waits
    // for a new first byte.
    DWORD dwLengthOffset;
    // Answers name the link's current target at dwTargetOffset (the frame
    // has one address byte), not its source.
    BOOL fAnswerNamesTarget;
    // With dwLengthOffset: whether bFirst may begin a telegram. The echo and
    // the answer of a frame with a source byte in front begin with
    // different bytes, so only the framer knows. Null: only the answer
    // address (bAnswerAddress) begins one; any other byte is dropped.
    BOOL (*pfnBeginsTelegram)(BYTE bFirst, BYTE bAnswerAddress) = nullptr;
};
extern const KLineFramer KLineIsoFramer;

// What differs between the modules of the family; constant per module. The
// defaults are the family's common line (ISO frame, 10400 Bd 8N1, the
// K-Line firmware); a module sets its own fields by name in one function.
struct KLineLineConstants {
    BYTE bTarget = 0;                   // the control unit, byte 1 of every request
    BYTE bSource = 0;                   // the tester, byte 2; byte 1 of an answer
    DWORD dwBaud = 10400;
    BYTE bByteSize = 8;
    BYTE bParity = NOPARITY;            // Win32 encoding
    BYTE bStopBits = ONESTOPBIT;        // Win32 encoding
    BYTE bFlowMode = CFM_NONE;          // ComFlowMode
    DWORD dwReadTimeoutMs = 20;         // per byte; a byte takes 0.96 ms at 10400 Bd
    DWORD dwWriteTimeoutMs = 100;
    DWORD dwLineIdleMs = 50;            // quiet time after which a request may go out
    BYTE bMinData = 1;                  // data bytes a received format byte may announce ...
    BYTE bMaxData = 32;                 // ... up to this, inclusive
    DWORD dwAnswerTimeoutMs = 500;      // one try on the serial path
    DWORD dwTries = 5;                  // tries of one request
    DWORD dwProbeTries = 2;             // tries while the module probes
    BYTE bFirmware = static_cast<BYTE>(NUSB_FW_KLINE);
    UsbAdapterMinimum usbMinimum = {0x10003, 0x10001, 0x10000};   // library, driver, hardware type 1
    DWORD dwUsbIdleWaitMs = 5000;       // the adapter's first idle report
    DWORD dwUsbTryMs = 1000;            // one try over the adapter
    DWORD dwUsbTries = 5;
    DWORD dwUsbProbeTries = 2;
    DWORD dwUsbRawTries = 5;
    DWORD dwUsbRawTryMs = 1000;         // one try of a raw block telegram over the adapter
    BOOL fUsbRaw = FALSE;               // every adapter exchange runs in raw mode
    DWORD dwByteGapMs = 0;              // 0: a telegram goes out in one write; else byte by byte, this pause after each
    DWORD dwMaxFurtherWaits = 8;        // waits for a further answer one entry may make
    const KLineFramer* pFramer = &KLineIsoFramer;
    // Sync and key bytes the unit sends after its wake-up (ReadKeyBytes);
    // 0 bytes: none (they come in the start-communication answer).
    const BYTE* pbKeyBytes = nullptr;
    DWORD cbKeyBytes = 0;
    // Tries of a wait for an answer without sending; 0: dwTries.
    DWORD dwFurtherWaitTries = 0;
    // Raw block telegrams on the COM line: the wait for echo and answer of
    // one try, and the tries.
    DWORD dwRawAnswerTimeoutMs = 100;
    DWORD dwRawTries = 5;
};

const DWORD kKLineMaxKeyBytes = 8;

// What ReadKeyBytes found; each failure is in the protocol log already.
enum KLineKeyResult {
    KKR_OK,
    KKR_MISSING,     // not all bytes came ("Timeout!")
    KKR_NO_SYNC,     // the first byte was not the sync byte
    KKR_WRONG_KEY,   // the key bytes differ (wrong device)
};

// The Orvik and Taskel line: tester 9A, control unit 9D, 10400 Bd 8N1.
extern const KLineLineConstants KLineConstantsOrvik;

// Fills *pSettings with the line settings of pConst on COM<dwPort>.
void KLineFillComSettings(const KLineLineConstants* pConst, DWORD dwPort, ComSettings* pSettings);

// Receive states (RxState).
enum KLineRxState : DWORD {
    RX_IDLE = 0,     // reads nothing: the schedule thread holds the line
    RX_FORMAT = 1,   // waits for a format byte; keeps the line-idle timer
    RX_BODY = 4,     // reads the rest of the telegram
    RX_DONE = 5,     // hands the complete telegram over
    RX_HEADER = 6,   // reads the header up to the length byte (dwLengthOffset)
    // Raw block mode: three-byte telegrams without frame, echo, one-byte answer.
    RX_BLOCK_FIRST = 7,   // waits for the first byte; the line counts as idle
    RX_BLOCK_REST = 8,    // reads the rest of an echo
    RX_BLOCK_DONE = 9,    // checks echo or answer
};

// The K-Line rate the adapter is told for the raw block telegrams.
const WORD kKLineBlockBaud = 10400;

// The threads of a module of the family, as a step-end hook names them.
enum KLineThreadKind : DWORD {
    KTK_SCHEDULE = kLineKindSchedule,
    KTK_TRANSMIT = kLineKindTransmit,
    KTK_RECEIVE = kLineKindReceive,
};

class KLineLink;
// Test seam: when set, each thread of every link calls it at the end of
// every run step, while it still counts as inside the step. Null in the
// program. Set it while no link runs.
typedef void (*KLineStepEndHook)(const KLineLink* pLink, KLineThreadKind kind);
void KLineSetStepEndHook(KLineStepEndHook pfnHook);
void KLineStepEnd(const KLineLink* pLink, KLineThreadKind kind);

class KLineLink : public LineLink {
public:
    // ---- life (the thread that selects the device) ------------------------

    // Takes the constants (kept by pointer), clears the link, creates its
    // events (all clear) and starts the receive and the transmit thread
    // (above normal priority), which idle until Start. FALSE when an event
    // or a thread cannot be made; then nothing is left behind.
    BOOL Init(const KLineLineConstants* pConst);
    // Initialised, RequestExit, ExitRequested and Exit: LineLink; Exit's
    // thread ending is kKLineThreadEnd.

    // ---- a run (the module's start and stop) -------------------------------

    // Opens the COM port for the next run. FALSE when it cannot be opened.
    BOOL OpenCom(const ComSettings* pSettings);
    // The next run goes through the adapter: hUsb (open and started) taken
    // over, or none yet (ConnectAdapter at the connect).
    void UseAdapter(NusbHandle* hUsb = nullptr);
    // Start (receive state RX_IDLE), Stop, Running, WaitForRun and InStep:
    // LineLink. Quiet, WaitQuiet, CloseLine, HoldsLine, EnterStep and
    // LeaveStep: LineThreadBase.

    // ---- preparing the line (schedule thread) ------------------------------

    // Park (LineLink) waits up to kKLineParkBoundMs for the receiver to
    // idle.
    // Runs a wake-up pattern (core/kline_wakeup.h) on the port; FALSE
    // without a port or when the pattern failed.
    BOOL WakeUp(BOOL (*pfnPattern)(ComPort* pPort));
    // Reads the constants' sync and key bytes after a wake-up, while
    // parked, logs them (Rx) and the failure found. Blocks at most
    // (cbKeyBytes + 1) x the read time-out. KKR_OK without key bytes.
    KLineKeyResult ReadKeyBytes();
    // The line counts as idle; the receiver waits for a format byte. After
    // Park and the wake-up. The first wait for an answer without sending
    // that follows takes any answer handed over from here on (a unit that
    // speaks first after its wake-up). Never blocks.
    void Listen();

    // Raw block mode (after the unit confirmed the block request). On the
    // COM line the receiver takes three-byte telegrams and one-byte answers
    // until ReceiveTelegrams; fReconfigure first parks it and applies the
    // port settings again. Over the adapter the firmware is told the block
    // rate. FALSE when the receiver could not be parked or switched, or the
    // adapter refused.
    BOOL EnterBlockMode(BOOL fReconfigure);
    // Back to telegrams on the COM line (the receiver parked, the port
    // settings applied again, the receiver waiting for a format byte).
    // Nothing over the adapter: AdapterSetBlock or ResetAndCloseAdapter
    // are the module's step there.
    BOOL LeaveBlockMode();
    BOOL AdapterSetBlock(WORD wBaud);
    // Resets and closes the adapter; the next connect opens it anew.
    void ResetAndCloseAdapter();

    // AdapterOpen: LineThreadBase.
    // Selects the module's firmware, opens the adapter, checks its versions,
    // resets and starts it and reads its serial number. On failure no handle
    // is held.
    UsbConnectResult ConnectAdapter(DWORD dwIndex, NusbVersion* pVersions, DWORD* pdwSerial);

    // ---- exchanges (schedule thread) ---------------------------------------

    // SetProbing: LineLink.
    // Addresses of the following exchanges (a free telegram's pair), and
    // back to the constants' pair.
    void SetAddresses(BYTE bTarget, BYTE bSource);
    void RestoreAddresses();

    // Frames cbData bytes with the current addresses into abTxBuf. FALSE,
    // nothing framed, for 0 bytes or more than the family's bMaxData: the
    // answer of a longer request could not be received, and the format
    // byte holds the count in seven bits only.
    BOOL Frame(const BYTE* pbData, DWORD cbData);
    // The next telegram framed carries cbMask secret bytes (a security key)
    // from its byte iFrom on (the format byte is byte 0): every protocol
    // line that shows it or its echo, on the COM line or the adapter, shows
    // them masked. Schedule thread (a request builder).
    void MaskNextTelegram(DWORD iFrom, DWORD cbMask);
    // fTxMsgAndWaitForAnswer. cbData > 0: frames, sends and waits for the
    // answer, dwTries tries (dwProbeTries while probing). cbData 0: sends
    // nothing and waits for a further answer, the same tries of one answer
    // time each: the one after the answer handed out last (one that came
    // while its handler ran is kept for it), never one handed out before.
    // TRUE with a new answer addressed to the tester in Answer; FALSE
    // after the last try or when the run ends; faults are in the protocol
    // log already. Blocks.
    BOOL Exchange(const BYTE* pbData, DWORD cbData);
    // fHandleUSBMessages: one exchange over the adapter (fSend: the framed
    // telegram goes out first; else only waits). TRUE with the answer.
    BOOL ExchangeOverAdapter(BOOL fRaw, BOOL fSend);
    // fTxRawAndWaitForAnswer: cb bytes (a block telegram) sent as they are,
    // and the one-byte answer waited for: on the COM line dwRawTries tries
    // of dwRawAnswerTimeoutMs (a telegram beginning 09, which leaves block
    // mode, counts as sent after the first wait), over the adapter the raw
    // exchange. TRUE with the answer byte at Answer()[0] (none for 09 09 09);
    // FALSE after the last try or when the run ends. Blocks.
    BOOL ExchangeRaw(const BYTE* pb, DWORD cb);
    // Answer (LineLink): the last answer, whole (format byte first).
    // Telegram (the request framed last) and RxState: LineLink.

private:
    enum RxRequest : LONG {
        RXQ_NONE = kLineRxNone,
        RXQ_PARK = kLineRxPark,
        RXQ_LISTEN = kLineRxFirstFamilyRequest,
        RXQ_BLOCK,
        RXQ_TELEGRAMS,
    };
    void WriteTelegram() override;
    void RxTakeRequest(LONG lRequest, LineRxContext* pCtx) override;
    void RxPass(LineRxContext* pCtx) override;
    void ResetForRun() override;
    DWORD LineIdleMs() const override;
    DWORD ReadTimeoutMs() const override;
    DWORD ParkBoundMs() const override;
    DWORD RxHeaderBytes() const override;
    bool RxEchoPaced() const override;
    void StepEnd(DWORD kind) const override;

    // How the tries of an exchange run.
    struct TryRules {
        DWORD dwTimeoutMs;             // one try's wait
        DWORD dwTries;
        BOOL fSilenceMeansNoAdapter;   // a try without a byte back logs "not connected"
        BOOL fFirstWaitEnough;         // the first wait ends the exchange as done (09 09 09)
    };
    BOOL RunTries(DWORD dwSeen, BOOL fSend, const TryRules& rules);
    bool WaitForAnswer(DWORD dwSeenAnswers, BOOL fSent, DWORD dwTimeoutMs);
    void TakeAnswer(DWORD dwAnswer);
    DWORD StartTry();
    BOOL RequestRx(RxRequest request, DWORD dwState);
    bool RxBlockFirst(LineRxContext* pCtx);
    bool RxBlockRest();
    void RxBlockDone();
    bool RxFormat(LineRxContext* pCtx);
    bool RxReadRest(LineRxContext* pCtx, bool fLast);
    bool RxHeader(LineRxContext* pCtx);
    bool RxBody(LineRxContext* pCtx);
    void RxRestart();
    BYTE AnswerAddress() const;
    void RxDone();
    void HandAnswer(const BYTE* pb, DWORD cb);
    // The own telegram or its echo (or what came in its place) into the
    // protocol, its secret bytes masked.
    void LogOwnTelegram(const BYTE* pb, DWORD cb, int iKind) const;
    void LogRxFault(const BYTE* pb, DWORD cb, UINT idText) const;

    const KLineLineConstants* pConst_ = nullptr;
    // The port, the adapter handle (from ConnectAdapter), the steps and the
    // two threads: LineThreadBase. The request, the read-ahead, the answer
    // (abRxBuf), the receive state, the run and the events: LineLink.

    // Beside each field the thread that writes it.
    volatile BYTE bTarget_ = 0;             // schedule thread; the receiver reads it
    volatile BYTE bSource_ = 0;

    BYTE abRxRaw_[kKLineBufferBytes] = {};  // receive thread
    volatile DWORD iRxPos_ = 0;             // receive thread
    DWORD cbRxExpected_ = 0;                // receive thread
    // A unit may stream several telegrams to one request (a fault memory: a
    // record each, then an end marker), faster than the handler takes them
    // on a loaded machine: the receiver keeps the last ones in a ring (slot
    // n % kKLineAnswerRing for answer n + 1, counted in lRxAnswers, which
    // the adapter's exchanges count too), and a wait for a further answer
    // takes the one after the last taken, never one taken before. abRxBuf
    // is the schedule thread's copy. The ring holds more than a module's
    // further waits in a row (dwMaxFurtherWaits, 32 at most).
    static const DWORD kKLineAnswerRing = 64;
    BYTE aabRxRing_[kKLineAnswerRing][kKLineBufferBytes] = {};  // receive thread
    DWORD acbRxRing_[kKLineAnswerRing] = {};                    // receive thread
    DWORD dwTaken_ = 0;                     // schedule thread: lRxAnswers of the last answer taken, or at a try or Listen
    // Secret bytes of the next telegram and of the one framed last
    // (MaskNextTelegram); schedule thread, the others read the latter.
    DWORD iMaskPending_ = 0;
    DWORD cbMaskPending_ = 0;
    volatile DWORD iMask_ = 0;
    volatile DWORD cbMask_ = 0;
};
