// N-Bus telegram transport over a COM line: framing (address, length, XOR
// checksum), the transmit thread that writes a framed request once the line
// is idle, the receive thread that assembles telegrams, consumes the own
// echo and hands a good answer to the waiting sender.
//
// One transport serves the whole N-Bus family. A module on top gives its
// constants record (NBusLineConstants) and owns its own NBusTransport
// instance; DeviceNBus's instance is NBusLine.
//
// Telegram on the wire: [address][length][command][data...][XOR]. The length
// byte counts the bytes after it, checksum included (payload + 1); the XOR
// over a whole good telegram is 0. The payload is command plus data.
#pragma once
#include <windows.h>

#include "core/serial.h"

const DWORD kNBusBufferBytes = 256;          // abTxBuf, abRxAsm, abRxAnswer
const DWORD kNBusFrameOverheadBytes = 3;     // address, length, checksum
const DWORD kNBusCommandOffset = 2;          // the command byte follows address and length
// The length byte holds payload + 1 and the frame must fit abTxBuf, so a
// longer payload would wrap the length byte and overrun the buffer.
const DWORD kNBusMaxPayloadBytes = kNBusBufferBytes - kNBusFrameOverheadBytes;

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
    DWORD dwAnswerTimeoutMs;      // one try of fTxMsgAndWaitForAnswer
    DWORD dwTries;                // tries of one request while connected
    DWORD dwProbeTries;           // tries while the module probes
    DWORD dwWritePieceBytes;      // largest single ComWrite of a telegram
};

// The N-Bus heater module's line: tester F, control unit 4, 2400 Bd 8E1.
extern const NBusLineConstants NBusLineConstantsHeater;

// Receive-thread states (iRxState).
enum NBusRxState : DWORD {
    NRS_IDLE = 0,
    NRS_ADDRESS = 1,      // wait for an address byte; keeps the line-idle timer
    NRS_LENGTH = 2,
    NRS_REST = 3,
    NRS_COMPLETE = 4,
    NRS_PARK = 5,         // written by the schedule side; the thread answers with 0
    NRS_BLOCK_FIRST = 6,  // EEPROM block mode: [command][data][XOR], no address or length
    NRS_BLOCK_REST = 7,
    NRS_BLOCK_COMPLETE = 8,
};

// Block telegrams: tries and the answer time of one try.
const DWORD kNBusBlockTries = 10;
const DWORD kNBusBlockAnswerMs = 100;
// Largest block without its checksum: the checksum must still fit abTxBuf.
const DWORD kNBusMaxBlockBytes = kNBusBufferBytes - 1;

// Bytes still expected of a block telegram whose first byte is bFirst, from
// a unit of N-Bus version bVersion: the block command decides, and while
// the own echo is pending the echo's shorter form; below version 3.0 the
// last block command sent decides. 0: not a block telegram, discard it.
DWORD NBusBlockBytesExpected(BYTE bVersion, BYTE bFirst, BOOL fEchoPending, BYTE bLastBlockCommand);

// One module's transport. Beside each field the thread that writes it.
struct NBusTransport {
    const NBusLineConstants* pConst;   // set by NBusTransportInit
    ComPort* pComPort;                 // module's start/stop (schedule side)

    BYTE abTxBuf[kNBusBufferBytes];    // schedule thread, before hevTxRequest
    DWORD cbTx;                        // schedule thread
    BYTE bAddrTx;                      // schedule thread (free telegram swaps them)
    BYTE bAddrRx;

    BYTE abRxAsm[kNBusBufferBytes];    // receive thread
    volatile DWORD cbRxAsm;            // receive thread
    BYTE abRxAnswer[kNBusBufferBytes]; // receive thread, before hevAnswer
    volatile DWORD cbRxAnswer;         // receive thread
    volatile DWORD iRxState;           // receive thread; schedule side for the park handshake

    volatile BOOL fEchoPending;        // schedule thread sets, receive thread clears
    volatile BOOL fTxBusy;             // transmit thread sets, receive thread clears
    volatile BOOL fRxError;            // all three: the exchange failed
    volatile BOOL fProbing;            // schedule thread: fewer tries while probing
    volatile BOOL fExit;               // NBusTransportExit
    volatile BOOL fTxDone;             // transmit thread, its last act
    volatile BOOL fRxDone;             // receive thread, its last act
    // 1 while the thread works on the port in a run step. Set before it
    // looks at hevRun, so once hevRun is clear and both are 0, neither
    // thread touches the port again until the next start.
    volatile LONG lTxInStep;
    volatile LONG lRxInStep;

    HANDLE hevRun;        // manual: the diagnosis runs
    HANDLE hevLineIdle;   // manual: the line has been quiet for dwLineIdleMs
    HANDLE hevTxRequest;  // auto: abTxBuf holds a telegram to send
    HANDLE hevAnswer;     // auto: an answer came, or the exchange failed (fRxError)
    HANDLE hevSuspend;    // manual: both threads idle while set

    HANDLE hTxThread;
    HANDLE hRxThread;
    DWORD dwTxThreadId;
    DWORD dwRxThreadId;
};

// DeviceNBus's transport.
extern NBusTransport NBusLine;

// Frames pbPayload (cbPayload bytes, command first) into pT->abTxBuf with
// pT->bAddrTx and sets cbTx. 0 without touching the buffer for an empty
// payload or one above kNBusMaxPayloadBytes. Schedule thread.
BOOL NBusFrameTelegram(NBusTransport* pT, const BYTE* pbPayload, DWORD cbPayload);

// Fills *pSettings with the line settings of pConst on COM<dwPort>.
void NBusFillComSettings(const NBusLineConstants* pConst, DWORD dwPort, ComSettings* pSettings);

// Clears the flags, sets the addresses from pConst, creates the five events
// (all clear) and starts the receive and the transmit thread (above normal
// priority), which idle until hevRun is set. 0 when an event or a thread
// cannot be made; then nothing is left behind. Module's pfnInit.
BOOL NBusTransportInit(NBusTransport* pT, const NBusLineConstants* pConst);

// Ends both threads (each waited for about 1 s, then terminated) and closes
// their handles and the events. Safe on a transport whose init failed.
void NBusTransportExit(NBusTransport* pT);

// Receive state 0, line idle and transmit request clear, then hevRun set;
// the caller has opened pComPort. The caller moves the receive thread to
// NRS_ADDRESS once the line is woken up.
void NBusTransportStart(NBusTransport* pT, ComPort* pPort);
// Clears hevRun and releases the transmit thread's waits: the threads go
// back to idling; a waiting sender gives up.
void NBusTransportStop(NBusTransport* pT);
// TRUE while hevRun is set (a null event counts as clear). Any thread.
BOOL NBusTransportRunning(const NBusTransport* pT);

// Waits up to about 10 s for *pfDone, then terminates the thread, and closes
// its handle (*phThread becomes null). For the module threads' exit.
void NBusEndThread(HANDLE* phThread, volatile BOOL* pfDone);

// TRUE once neither the transmit nor the receive thread is inside a run
// step; after NBusTransportStop the port may then be closed.
BOOL NBusTransportQuiet(const NBusTransport* pT);

// The threads of a module of the family, as a step-end hook names them.
enum NBusThreadKind {
    NTK_SCHEDULE,
    NTK_TRANSMIT,
    NTK_RECEIVE,
};

// Test seam: when set, each of a module's threads calls pfnHook at the end
// of every run step, while it still counts as inside the step (a stop that
// waits for the threads waits for the call to return); pT is the module's
// transport. Null in the program: a step then pays one pointer test. Any
// thread; set it while no module runs.
typedef void (*NBusStepEndHook)(const NBusTransport* pT, NBusThreadKind kind);
void NBusSetStepEndHook(NBusStepEndHook pfnHook);
// Calls the hook when one is set. The module's threads, at a step's end.
void NBusStepEnd(const NBusTransport* pT, NBusThreadKind kind);

// Frames the payload, sends it and waits for the answer; with the USB
// adapter present (fUsbAdapter) the adapter exchange on hNBusAdapter does it
// (pT->dwTries tries,
// dwProbeTries while fProbing, each up to dwAnswerTimeoutMs). TRUE with the
// answer, checksum-good and from bAddrRx, in abRxAnswer/cbRxAnswer. FALSE on
// a refused payload, after the last try, or when the run ends; the faults
// are in the protocol log already. Blocks; schedule thread only.
BOOL NBusTxMsgAndWaitForAnswer(NBusTransport* pT, const BYTE* pbPayload, DWORD cbPayload);

// NBusTxMsgAndWaitForAnswer on NBusLine.
BOOL fTxMsgAndWaitForAnswer(const BYTE* pbPayload, DWORD cbPayload);

// Sends a block telegram (cbBlock bytes, the checksum is appended) and waits
// for its answer: kNBusBlockTries tries of kNBusBlockAnswerMs each, over the
// adapter in its block mode when it is present. The receive thread must be
// in NRS_BLOCK_FIRST and the port at the block rate. TRUE with the answer in
// abRxAnswer/cbRxAnswer. Schedule thread only.
BOOL NBusTxBlockAndWaitForAnswer(NBusTransport* pT, const BYTE* pbBlock, DWORD cbBlock);
BOOL fTxBlockAndWaitForAnswer(const BYTE* pbBlock, DWORD cbBlock);

// Thread procedures; lpParameter is the NBusTransport.
DWORD WINAPI NBusTxThread(LPVOID lpParameter);
DWORD WINAPI NBusRxThread(LPVOID lpParameter);
