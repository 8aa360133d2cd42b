// The PWM units: the Pexor (a PWM control unit that is programmed with duty
// cycle, frequency, voltage and active side) and the Pemrik (a PWM master
// unit that measures those values on a vehicle). One implementation serves
// both: three threads (schedule, COM transmit, COM receive), the COM receive
// assembler, the exchange over the adapter's neutral UART, the schedule of a
// two-row table and the slots. Each unit is one PwmUnit record made with its
// constants (PwmUnitConstants); what the Pemrik does beyond the Pexor (its
// fast request, the 0x7F answers, the 0xB0 progress and wait, its texts and
// receive-state numbers) are values of that record, never a branch on the
// unit's identity.
//
// The line: raw byte requests at 2400 Bd 8N1, no address, length or
// checksum. Answers on COM are told by their first byte (0x0F alone; 0xD0,
// 0xB0 and, for the Pemrik, 0x7F with four bytes behind).
//
// Threads. The user-interface thread runs the slots, the start (which runs
// the unit's modal dialog) and the stop; the schedule thread runs the table
// rows, the answer handlers and, over the adapter, the whole exchange; the
// transmit and receive threads serve the COM line only.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/devices.h"
#include "core/line_idle.h"
#include "core/line_thread.h"
#include "core/parbase.h"
#include "core/serial.h"
#include "core/timing.h"
#include "nusblib/NUSBLib.h"

const DWORD kPwmParCount = 170;
const DWORD kPwmOverviewCount = 86;
const DWORD kPwmValueBytes = 4;          // duty, frequency, voltage, side
const DWORD kPwmCommandBytes = 5;        // 0x0B and the four values
const DWORD kPwmAnswerBytes = 5;         // first byte and the four values
const DWORD kPwmRequestMaxBytes = 8;
const DWORD kPwmRxBufferBytes = 64;      // the neutral UART hands over at most 64
const BYTE kPwmCommandByte = 0x0B;
const BYTE kPwmStatusRequest = 0x0D;
const BYTE kPwmAnswerShort = 0x0F;       // a one-byte answer
const BYTE kPwmAnswerReady = 0xD0;
const BYTE kPwmAnswerMeasuring = 0xB0;
const BYTE kPwmAnswerRefused = 0x7F;
const BYTE kPwmMeasureOutOfRange = 0x22;  // second byte of 0x7F
const BYTE kPwmMeasureTimedOut = 0x33;

// Parameter rows the units touch.
const DWORD kPwmRowFaultCount = 79;
const DWORD kPwmRowCO2Value = 144;
const DWORD kPwmRowCO2Min = 145;
const DWORD kPwmRowCO2Max = 146;
const DWORD kPwmRowAdapterSerial = 169;
const BYTE kPwmFaultCountStart = 255;    // row 79's low byte from the start

extern const ParDefinition aPexorParDef[kPwmParCount];
extern const ParDefinition aPemrikParDef[kPwmParCount];
extern const OverviewItem aPwmOverview[kPwmOverviewCount];

// ---- COM receive assembler ------------------------------------------------

// Receive states; the pause state's number is the unit's (5 or 6).
enum PwmRxState : DWORD {
    PRS_IDLE = 0,
    PRS_FIRST = 1,     // wait for a first byte
    PRS_SECOND = 2,
    PRS_REST = 3,      // the last three bytes
    PRS_HANDOVER = 4,
    PRS_REFUSED = 5,   // the four bytes behind 0x7F (units that take 0x7F)
};

// What a byte or a gap did.
enum PwmRxOutcome {
    PRX_NOTHING,     // taken (or dropped) with nothing to report
    PRX_ANSWER,      // an answer is complete in abAnswer / cbAnswer
    PRX_BROKEN,      // the answer broke off: log abAnswer, "Timeout!"
    PRX_REFUSAL,     // 0x7F 0x22 / 0x33: log four bytes, idText's box, stop
};

struct PwmRxResult {
    PwmRxOutcome outcome;
    UINT idText;                       // PRX_REFUSAL: the text of the box
    BYTE abAnswer[kPwmAnswerBytes];
    DWORD cbAnswer;
};

// The assembler of one receive thread. The echo the transmit thread
// expects is dropped before a first byte is judged: on a line that echoes,
// a programming byte of 15 would otherwise read as the one-byte answer.
struct PwmRxAssembler {
    DWORD iState;                      // PwmRxState
    BYTE abRaw[kPwmAnswerBytes];
    DWORD cbRaw;
    BYTE abEcho[kPwmRequestMaxBytes];  // the request just written
    DWORD cbEcho;
    DWORD iEcho;                       // echo bytes already dropped
};

// The unit's rules of the assembler.
struct PwmRxRules {
    BOOL fTakesRefusals;               // 0x7F answers (the Pemrik)
};

void PwmRxReset(PwmRxAssembler* pAsm);
// The bytes of a request being written; the next received bytes that
// repeat them in order are dropped. A byte that differs ends the echo.
void PwmRxExpectEcho(PwmRxAssembler* pAsm, const BYTE* pbRequest, DWORD cbRequest);
PwmRxResult PwmRxFeed(PwmRxAssembler* pAsm, const PwmRxRules* pRules, BYTE b);
// The read of the current state ended without the bytes it waits for.
PwmRxResult PwmRxGap(PwmRxAssembler* pAsm);
// How long the current state waits for its first byte (ms); 0 for the
// first byte of an answer, which is waited for without a bound.
DWORD PwmRxStateWaitMs(const PwmRxAssembler* pAsm);
// The bytes the current state and those after it wait for, to the answer's
// end; 0 outside an answer (waiting for a first byte, idle, paused).
DWORD PwmRxStateBytes(const PwmRxAssembler* pAsm);

// ---- the transmit-and-wait counter ------------------------------------

enum PwmWaitVerdict {
    PWV_RESEND,           // send the request again
    PWV_RESEND_REPORTED,  // report the time-out, then send again
    PWV_GIVE_UP,          // no answer: return 0
    PWV_GIVE_UP_REPORTED, // report the time-out, then return 0
};

// One time-out of fTxMsgAndWaitForAnswer: *pcCount is the tries counter
// (0 at the start), fTxError whether the try's transmission failed.
// A plain time-out counts twice and is reported from the counter's second
// growth on; a transmit failure counts once; a count of at least 3 (2 while
// probing) gives up. So a silent unit gets two sends and one report, a
// probe one send and none, a failing transmitter three sends.
PwmWaitVerdict PwmCountTimeout(DWORD* pcCount, BOOL fTxError, BOOL fProbe);

// ---- the unit --------------------------------------------------------

enum PwmScheduleState : DWORD {
    SS_IDLE = 0,
    SS_WAKEUP = 1,
    SS_INIT = 2,
    SS_RUN1 = 3,
    SS_RUN2 = 4,
    SS_RUN3 = 5,
    SS_RUN4 = 6,
    SS_EXIT = 7,
    // An answered command: the reconnect of SS_EXIT without counting it as
    // a link failure (counted, the sixth programming ended the diagnosis).
    SS_RECONNECT = 8,
};

// The claim of the exchange on an answer over COM. The exchange opens it
// before its first try and closes it on every way out, the transmit thread
// marks it written as it writes a try, and the receiver hands an answer over
// only by taking a written claim. So an answer to a try of an exchange that
// has ended (a try sent again and both answered, an exchange given up) is
// logged but never taken as the answer to the next request.
enum PwmAnswerClaim : LONG {
    PCL_CLOSED = 0,    // no exchange waits
    PCL_OPEN = 1,      // an exchange waits; none of its tries is written yet
    PCL_WRITTEN = 2,   // a try of the waiting exchange is written
};

struct PwmUnit;

// What differs between the units; constant per unit.
struct PwmUnitConstants {
    const char* pszSource;             // trace source, "DevicePexor"
    const char* pszWord;               // "Pexor": the exit's trace lines read "ExitPexor() -1-" ...
    BYTE abFastRequest[kPwmRequestMaxBytes];
    DWORD cbFastRequest;
    const ParDefinition* pParDef;      // kPwmParCount rows
    DWORD dwPauseRxState;              // the receive state that acknowledges a pause
    PwmRxRules rxRules;
    BOOL fMeasures;                    // 0xB0: progress dialog and the measuring wait
    UINT idReady;                      // 22080 / 22084
    UINT idSuccessStatus;              // 21092 / 21108
    UINT idSuccessBox;                 // 21092 / 21106
    // The box when the report after an answered command holds other values
    // than commanded, with the reported values as its argument; 0: none
    // (the Pemrik's report after a measurement is its result).
    UINT idOtherValuesBox;
    BOOL fSuccessAfterMeasurement;     // success at the first report after a measurement
    UINT idDialog;                     // 184 / 188
    DLGPROC pfnDlgProc;
    BOOL (*pfnSetDlgStatus)(HWND hDlg, UINT idText);
    // Over the adapter, an answer with receive state 0 before it is handed
    // over (the Pemrik's 0xB0 and 0x7F); FALSE ends the exchange with 0.
    // Null: every such answer is handed over.
    BOOL (*pfnUsbAnswer)(PwmUnit* pUnit);
    BYTE* pabSharedValues;             // abPexorValues / abPemrikResult
    volatile BOOL* pfSharedValid;
};

// Waits and sleeps of the unit's exchange over the adapter; a test moves
// the stand-in's clock in their place.
typedef void (*PwmSleepProc)(DWORD dwMs);

// One unit's state. Reset by the start (but for what lives across starts,
// marked so). Beside each field the thread that writes it.
struct PwmUnit {
    const PwmUnitConstants* pConst;    // constant
    PwmSleepProc pfnSleep;             // tests, before the start
    // The unit's message boxes (caption "Attention!"): owned by the frame,
    // shown on the calling thread; the text formatted with pszArg when it is
    // not null; returns the button. Tests, before the start.
    int (*pfnBox)(UINT idText, const wchar_t* pszArg, UINT uIcon);
    // The exchange of one request in place of the line's (tests of the
    // schedule; null: COM or the adapter). 1 with the answer in abRxBuf.
    BOOL (*pfnExchange)(PwmUnit* pUnit, const BYTE* pbRequest, DWORD cbRequest);
    // The progress dialog while the unit measures (the receive thread over
    // COM, the schedule thread over the adapter; it returns when it ends):
    // the program's unless a test puts a shorter stand-in in, where the
    // dialog's 7.6 s are not its subject. Tests, before the start; null:
    // the program's.
    void (*pfnMeasureProgress)(HWND hwndOwner);
    // One try's wait for an answer on COM: 1300 ms unless a test shortens
    // it, where the wait is not its subject. Tests, before the start; 0:
    // 1300 ms.
    DWORD dwAnswerWaitMs;

    // The COM port (start and stop) or the adapter handle (schedule thread,
    // and the stop), the line of this start, the receive and transmit
    // threads (Init) with their done flags, the steps of the three threads
    // on the line (schedule, transmit, receive: each its own count; the
    // stop closes the line only once all three are out), the run event
    // (manual: the diagnosis runs) and the exit flag (Exit).
    OwnThreadsLine line;

    // Events (Init; Exit closes them).
    // manual: the COM line is free at once (after the wake-up); a stop and
    // the exit set it to free the transmit thread.
    HANDLE hevBusReady;
    HANDLE hevLineQuiet;    // auto: a telegram ended while the transmit thread waited for word
    HANDLE hevTxRequest;    // auto: a request for the transmit thread
    HANDLE hevResponse;     // auto: an answer is complete
    HANDLE hevJobDone;      // auto: an EEPROM job ended
    HANDLE hevCO2Done;      // auto: a CO2 job ended
    HANDLE hevRxWake;       // auto: the receive thread leaves its wait (stop, pause, exit)

    HANDLE hSchedThread;               // Init
    volatile BOOL fSchedDone;          // the schedule thread at its end

    volatile DWORD iScheduleState;     // schedule thread; the start sets SS_WAKEUP
    volatile DWORD dwRxPauseAsk;       // schedule thread asks, receive thread clears (both under csRx)
    // The line's state and its 40 ms idle time: the receiver tells a
    // telegram's first byte and its last byte's arrival, the transmit
    // thread times the idle time from there and takes the line for its
    // write (start, stop, the wake-up and the exit reset or free it).
    LineIdleGate lineIdle;
    // 1 while the exchange's current try wants its request written: the
    // transmit thread takes it, so an answered try sends nothing more.
    volatile LONG lTxWanted;           // schedule thread sets and clears, transmit thread takes
    volatile LONG lAnswerClaim;        // PwmAnswerClaim: schedule thread opens and closes, transmit thread marks, receive thread takes
    // Tries written whose answer has not come: the transmit thread counts
    // them up, the receiver down at each complete answer, the next exchange
    // clears what is left once it has waited for them as long as they may
    // take (lAnswerDelayMs).
    volatile LONG lTriesOut;
    volatile DWORD dwFirstTryUs;       // transmit thread: the exchange's first try written (GetUsClock)
    volatile DWORD dwLastTryUs;        // transmit thread: its last try written
    // How long after the exchange's first try the first answer came, claimed
    // or not (ms); -1 while none has. The transmit thread clears it at the
    // first try, the receiver sets it.
    volatile LONG lAnswerDelayMs;
    // Over the adapter: the exchange before took the answer of a try sent
    // before its last, whose own answer may still come. Schedule thread.
    BOOL fUsbAnswerOwed;
    // The transmit thread is writing or has written a request whose echo
    // no read has taken yet. Transmit thread sets, receive thread clears.
    volatile BOOL fTxBusy;
    CRITICAL_SECTION csRx;             // the assembler: receive thread, echo from the transmit thread
    PwmRxAssembler rx;

    ComSettings comSettings;           // start

    BYTE abTxBuf[kPwmRequestMaxBytes]; // schedule thread, before hevTxRequest
    DWORD cbTxBuf;
    BYTE abRxRaw[kPwmRxBufferBytes];   // receive thread (COM) / schedule thread (adapter)
    DWORD cbRxRaw;
    BYTE abRxBuf[kPwmRxBufferBytes];   // the last complete answer; same writers
    DWORD cbRxBuf;
    volatile BOOL fAwaitReply;         // schedule thread sets, receive thread clears
    volatile BOOL fTxError;            // transmit thread
    // The receive thread holds a complete answer it has not handed over yet
    // (its protocol lines, its status text, the progress dialog): the
    // schedule thread's wait must neither count nor resend. Receive thread,
    // set under csRx.
    volatile BOOL fRxHolding;

    volatile BOOL fProbe, fProbeOk, fProbeFail;   // probe slot / schedule thread
    BYTE bLinkErrors;                  // schedule thread
    BYTE abCommand[kPwmCommandBytes];  // dialog, before fFreeReq (lives across starts)
    volatile BOOL fFreeReq;            // dialog sets, schedule thread clears
    volatile DWORD dwOperatingMode;    // slot / schedule thread

    DWORD iInitRow, iSlow, iFast, iEvent, cEvent;  // schedule thread
    MsTimeout tmrSlow;                 // schedule thread
    NusbVersion USBVers;               // schedule thread

    // The dialog and its values.
    volatile HWND hwndDlg;             // user-interface thread: set at init, cleared as it ends
    DWORD nAnswers;                    // schedule thread (lives across starts)
    BYTE abLastValues[kPwmValueBytes]; // schedule thread (lives across starts)
    // The last report of this start (schedule thread): the source of the
    // "no change" bytes of a programming command.
    BYTE abReport[kPwmValueBytes];
    volatile BOOL fReportValid;
    // A command of this start was answered, with these values (schedule
    // thread): only then can a report mean success.
    volatile BOOL fCommandAnswered;
    BYTE abCommanded[kPwmValueBytes];

    // What the recording slots keep (user-interface thread).
    DWORD dwRecorded[4];
    DebugSession* pDebug;
};

// Slot bodies shared by both units.
void PwmInit(PwmUnit* pUnit);
void PwmExit(PwmUnit* pUnit);
void PwmStart(PwmUnit* pUnit);
void PwmStop(PwmUnit* pUnit);
BOOL PwmIsRunning(const PwmUnit* pUnit);
BOOL PwmProbe(PwmUnit* pUnit);
int PwmGetCapability(CapabilityCode code);
void PwmGetComponentTestInfo(ComponentTestInfo* pInfo);

// One step of the schedule thread (tests drive it without the thread).
void PwmScheduleStep(PwmUnit* pUnit);

// The exchange of one request (COM or adapter);
// 1 when an answer came. Schedule thread.
BOOL PwmTxMsgAndWaitForAnswer(PwmUnit* pUnit, const BYTE* pbRequest, DWORD cbRequest);
// The exchange of the request in abTxBuf over the COM line: its tries and
// their waits, after the answers an earlier exchange's tries still owe have
// come or are past due. 1 when an answer to one of its tries came (abRxBuf,
// cbRxBuf); 0 after its tries (reported as the counter says), a stop or the
// exit. Schedule thread, with the port open and the run set; blocks for the
// tries' waits (1300 ms each), longer while a measuring unit answers 0xB0.
BOOL PwmComExchange(PwmUnit* pUnit);
// The exchange over the adapter's neutral UART; 1 when an answer came
// (abRxBuf, cbRxBuf). Schedule thread, with the adapter open.
BOOL PwmHandleUsbMessages(PwmUnit* pUnit);

// The progress dialog while the unit measures (or the test's stand-in);
// returns when it ends. The receive thread (COM) or the schedule thread
// (adapter).
void PwmMeasureProgress(PwmUnit* pUnit);

// Status text to the unit's dialog while it is open (nothing without one).
void PwmStatus(PwmUnit* pUnit, UINT idText);
// Protocol line and status text.
void PwmReport(PwmUnit* pUnit, UINT idText, int iColor);

// The four values of an answer to 0D (bFirst its first byte): the dialog's
// fields, the values kept for the other unit, and success. Schedule thread.
void PwmShowValues(PwmUnit* pUnit, BYTE bFirst, const BYTE* pbValues);

// The dialog procedures (pwm_dialogs.cpp); lParam of WM_INITDIALOG is the unit.
INT_PTR CALLBACK PexorDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PemrikDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The two units.
extern PwmUnit Pexor;
extern PwmUnit Pemrik;
extern const PwmUnitConstants PexorConstants;
extern const PwmUnitConstants PemrikConstants;

// Process-wide values shared by the two dialogs (live as long as the program).
extern BYTE abPexorValues[kPwmValueBytes];
extern volatile BOOL fPexorValuesValid;
extern BYTE abPemrikResult[kPwmValueBytes];
extern volatile BOOL fPemrikResultValid;
