#include "devices/nbus/nbus_transport.h"

#include <atomic>
#include <cstring>

#include "core/app.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "core/uiwait.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_usb.h"

namespace {

const char kTraceSource[] = "NBUSLINE";

const UINT kIdsInvalidLength = 22003;     // "Invalid message length!"
const UINT kIdsTimeout = 22021;           // "Timeout!"
const UINT kIdsTxFailure = 22023;         // "Transmission failure!"
const UINT kIdsChecksum = 22024;          // "Checksum faulure!"
const UINT kIdsWrongEcho = 22025;         // "Wrong echo received!"
const UINT kIdsNoAdapter = 22031;         // "Diagnosis adapter is not connected!"

const int kLogTx = 0;
const int kLogRx = 1;

const DWORD kRunPollMs = 100;             // every wait on hevRun, so fExit is seen
const DWORD kSuspendPollMs = 10;
const DWORD kAdapterIdleMs = 100;         // the adapter path does not use the COM threads
const DWORD kRxPassSleepMs = 10;
const DWORD kRxIdleSleepMs = 20;
const DWORD kRxIdlePollMs = 2;            // looks for the first byte of a telegram
// x kThreadEndPollMs: about 10 s. Each thread looks at fExit at least every
// 100 ms and a read takes at most 5.4 s; a thread terminated inside the
// runtime's heap or a trace lock would leave that lock taken for good and
// hang the program at exit, so it is given time to end by itself.
const DWORD kThreadEndPolls = 1000;
const DWORD kThreadEndPollMs = 10;
const DWORD kTimeoutLogBytes = 3;         // what is shown of the last answer on a time-out
const DWORD kBlockTimeoutLogBytes = 7;    // the same in the block receiver
const DWORD kBlockSenderLogBytes = 4;     // and in the block sender

std::atomic<NBusStepEndHook> pfnStepEndHook{nullptr};

// Waits for hevRun in kRunPollMs steps, idling while hevSuspend is set;
// false when the thread must end.
bool WaitForRun(NBusTransport* pT)
{
    for (;;) {
        while (WaitForSingleObject(pT->hevSuspend, 0) == WAIT_OBJECT_0 && !pT->fExit) Sleep(kSuspendPollMs);
        if (pT->fExit) return false;
        DWORD dw = WaitForSingleObject(pT->hevRun, kRunPollMs);
        if (pT->fExit) return false;
        if (dw == WAIT_OBJECT_0) return true;
    }
}

bool IsRunning(const NBusTransport* pT)
{
    return NBusTransportRunning(pT) != FALSE;
}

// Enters a run step: the flag goes up before hevRun is looked at, so a stop
// that clears hevRun and then finds the flag down knows the thread stays out.
bool EnterStep(const NBusTransport* pT, volatile LONG* plInStep)
{
    InterlockedExchange(plInStep, 1);
    if (IsRunning(pT)) return true;
    InterlockedExchange(plInStep, 0);
    return false;
}

void LeaveStep(volatile LONG* plInStep)
{
    InterlockedExchange(plInStep, 0);
}

BYTE XorBytes(const BYTE* pb, DWORD cb)
{
    BYTE b = 0;
    for (DWORD i = 0; i < cb; i++) b ^= pb[i];
    return b;
}

void LogRxError(const BYTE* pb, DWORD cb, UINT idText)
{
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    AddProtocolLineById(idText, PLC_ERROR);
}

// ---- transmit thread ------------------------------------------------------

void WriteTelegram(NBusTransport* pT)
{
    BYTE abTxBufTemp[kNBusBufferBytes];
    const DWORD cbTx = pT->cbTx;
    memcpy(abTxBufTemp, pT->abTxBuf, cbTx);
    pT->fTxBusy = TRUE;
    TRACE_FORMAT(kTraceSource, "NBusTxThread() Send %d Bytes, msg-len := %d", static_cast<int>(cbTx),
                 static_cast<int>(abTxBufTemp[1]));
    const DWORD msgLengthBlock = pT->pConst->dwWritePieceBytes;
    for (DWORD dwDone = 0; dwDone < cbTx;) {
        const bool fFullPiece = cbTx - dwDone >= msgLengthBlock;
        DWORD dwPiece = fFullPiece ? msgLengthBlock : cbTx - dwDone;
        DWORD dwWritten = dwPiece;
        if (!ComWrite(pT->pComPort, abTxBufTemp + dwDone, &dwWritten)) {
            // The remaining pieces still go out: the receiver then sees a
            // wrong echo instead of a half telegram on the bus.
            TRACE_LINE(kTraceSource, fFullPiece ? "NBusTxThread() Send Error1" : "NBusTxThread() Send Error2");
            pT->fTxBusy = FALSE;
            AddProtocolLineById(kIdsTxFailure, PLC_ERROR);
            pT->fRxError = TRUE;
        }
        dwDone += dwPiece;
    }
    LogTelegram(abTxBufTemp, static_cast<int>(cbTx), kLogTx);
}

// ---- receive thread -------------------------------------------------------

struct RxContext {
    NBusTransport* pT;
    MsTimeout tmrTx;      // line-idle timer, restarted by every byte
};

bool ReadBytes(NBusTransport* pT, BYTE* pb, DWORD* pcb)
{
    return ComReadTimed(pT->pComPort, pb, pcb) && *pcb > 0;
}

// Each returns whether the next pass follows at once.
bool RxAddress(RxContext* pCtx)
{
    NBusTransport* pT = pCtx->pT;
    // While nothing has arrived the thread only looks at the driver's
    // buffer: a blocking one-byte read would take (1 + 1) x the read
    // time-out and notice the quiet line 20 ms after its 41 ms had passed,
    // which every exchange would pay before its request could go out.
    if (ComBytesWaiting(pT->pComPort) == 0) {
        if (TimeoutExpired(&pCtx->tmrTx)) {
            TimeoutStart(&pCtx->tmrTx, pT->pConst->dwLineIdleMs);
            SetEvent(pT->hevLineIdle);
            return false;
        }
        Sleep(kRxIdlePollMs);
        return true;
    }
    BYTE b = 0;
    DWORD cb = 1;
    if (ReadBytes(pT, &b, &cb)) {
        ResetEvent(pT->hevLineIdle);
        TimeoutStart(&pCtx->tmrTx, pT->pConst->dwLineIdleMs);
        pT->abRxAsm[0] = b;
        pT->cbRxAsm = 1;
        pT->iRxState = NRS_LENGTH;
        return true;
    }
    if (TimeoutExpired(&pCtx->tmrTx)) {
        TimeoutStart(&pCtx->tmrTx, pT->pConst->dwLineIdleMs);
        SetEvent(pT->hevLineIdle);
        return false;
    }
    return true;
}

void RxRestart(NBusTransport* pT)
{
    pT->cbRxAsm = 0;
    pT->iRxState = NRS_ADDRESS;
}

bool RxLength(RxContext* pCtx)
{
    NBusTransport* pT = pCtx->pT;
    BYTE b = 0;
    DWORD cb = 1;
    if (!ReadBytes(pT, &b, &cb)) {
        LogRxError(pT->abRxAsm, pT->cbRxAsm, kIdsTimeout);
        RxRestart(pT);
        return false;
    }
    TimeoutStart(&pCtx->tmrTx, pT->pConst->dwLineIdleMs);
    if (b < pT->pConst->bMinLength || b > pT->pConst->bMaxLength) {
        TRACE_FORMAT(kTraceSource, "NBusRxThread() b == %d", static_cast<int>(b));
        LogRxError(pT->abRxAsm, pT->cbRxAsm, kIdsInvalidLength);
        RxRestart(pT);
        return false;
    }
    // The rest may take its whole length at the line's pace before the line
    // counts as idle again.
    TimeoutStart(&pCtx->tmrTx, b * pT->pConst->dwReadTimeoutMs + pT->pConst->dwLineIdleMs);
    pT->abRxAsm[1] = b;
    pT->cbRxAsm = 2;
    pT->iRxState = NRS_REST;
    return true;
}

bool RxRest(RxContext* pCtx)
{
    NBusTransport* pT = pCtx->pT;
    const DWORD cbWanted = pT->abRxAsm[1];
    DWORD cb = cbWanted;
    ComReadTimed(pT->pComPort, pT->abRxAsm + kNBusCommandOffset, &cb);
    if (cb < cbWanted) {
        pT->cbRxAsm += cb;
        LogRxError(pT->abRxAsm, pT->cbRxAsm, kIdsTimeout);
        RxRestart(pT);
        return false;
    }
    TimeoutStart(&pCtx->tmrTx, pT->pConst->dwLineIdleMs);
    pT->cbRxAsm += cb;
    if (XorBytes(pT->abRxAsm, pT->cbRxAsm) != 0) {
        LogRxError(pT->abRxAsm, pT->cbRxAsm, kIdsChecksum);
        RxRestart(pT);
        return false;
    }
    memcpy(pT->abRxAnswer, pT->abRxAsm, pT->cbRxAsm);
    pT->cbRxAnswer = pT->cbRxAsm;
    pT->cbRxAsm = 0;
    pT->iRxState = NRS_COMPLETE;
    return true;
}

void RxComplete(NBusTransport* pT)
{
    pT->iRxState = NRS_ADDRESS;
    const BYTE* pb = pT->abRxAnswer;
    const DWORD cb = pT->cbRxAnswer;
    if (pT->fEchoPending && pT->fTxBusy) {
        pT->fTxBusy = FALSE;
        if (pb[0] == pT->bAddrTx && cb == pT->cbTx && memcmp(pb, pT->abTxBuf, cb) == 0) {
            pT->fEchoPending = FALSE;
            return;
        }
        LogRxError(pb, cb, kIdsWrongEcho);
        pT->fRxError = TRUE;
        SetEvent(pT->hevAnswer);
    } else if (pb[0] == pT->bAddrRx) {
        LogTelegram(pb, static_cast<int>(cb), kLogRx);
        pT->fRxError = FALSE;
        SetEvent(pT->hevAnswer);
    } else {
        LogTelegram(pb, static_cast<int>(cb), kLogRx);
    }
}

// ---- block mode -----------------------------------------------------------

bool RxBlockFirst(NBusTransport* pT)
{
    SetEvent(pT->hevLineIdle);
    BYTE b = 0;
    DWORD cb = 1;
    if (!ReadBytes(pT, &b, &cb)) return false;
    pT->abRxAsm[0] = b;
    pT->cbRxAsm = 1;
    pT->iRxState = NRS_BLOCK_REST;
    return true;
}

void RxBlockRestart(NBusTransport* pT)
{
    pT->cbRxAsm = 0;
    pT->iRxState = NRS_BLOCK_FIRST;
}

bool RxBlockRest(NBusTransport* pT)
{
    const DWORD cbWanted =
        NBusBlockBytesExpected(bNBusVersion, pT->abRxAsm[0], pT->fEchoPending, pT->abTxBuf[0]);
    if (cbWanted == 0) {
        RxBlockRestart(pT);
        return false;
    }
    DWORD cb = cbWanted;
    ComReadTimed(pT->pComPort, pT->abRxAsm + 1, &cb);
    if (cb < cbWanted) {
        pT->cbRxAsm += cb;
        LogTelegram(pT->abRxAsm, static_cast<int>(pT->cbRxAsm), kLogRx);
        LogRxError(pT->abRxAnswer, kBlockTimeoutLogBytes, kIdsTimeout);
        RxBlockRestart(pT);
        return false;
    }
    pT->cbRxAsm += cb;
    if (XorBytes(pT->abRxAsm, pT->cbRxAsm) != 0) {
        LogRxError(pT->abRxAsm, pT->cbRxAsm, kIdsChecksum);
        RxBlockRestart(pT);
        return false;
    }
    memcpy(pT->abRxAnswer, pT->abRxAsm, pT->cbRxAsm);
    pT->cbRxAnswer = pT->cbRxAsm;
    pT->cbRxAsm = 0;
    pT->iRxState = NRS_BLOCK_COMPLETE;
    return true;
}

void RxBlockComplete(NBusTransport* pT)
{
    pT->iRxState = NRS_BLOCK_FIRST;
    const BYTE* pb = pT->abRxAnswer;
    const DWORD cb = pT->cbRxAnswer;
    if (pT->fEchoPending) {
        if (cb == pT->cbTx && memcmp(pb, pT->abTxBuf, cb) == 0) {
            pT->fEchoPending = FALSE;
            return;
        }
        LogRxError(pb, cb, kIdsWrongEcho);
        pT->fRxError = TRUE;
        SetEvent(pT->hevAnswer);
        return;
    }
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    pT->fRxError = FALSE;
    SetEvent(pT->hevAnswer);
}

// One pass of the state machine; whether the next pass follows at once.
bool RxPass(RxContext* pCtx)
{
    NBusTransport* pT = pCtx->pT;
    switch (pT->iRxState) {
    case NRS_ADDRESS: return RxAddress(pCtx);
    case NRS_LENGTH: return RxLength(pCtx);
    case NRS_REST: return RxRest(pCtx);
    case NRS_COMPLETE: RxComplete(pT); return false;
    case NRS_PARK: pT->iRxState = NRS_IDLE; return false;
    case NRS_BLOCK_FIRST: return RxBlockFirst(pT);
    case NRS_BLOCK_REST: return RxBlockRest(pT);
    case NRS_BLOCK_COMPLETE: RxBlockComplete(pT); return false;
    default: Sleep(kRxIdleSleepMs); return false;
    }
}

void CloseHandleOnce(HANDLE* ph)
{
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
}

}  // namespace

BOOL NBusTransportRunning(const NBusTransport* pT)
{
    return pT->hevRun && WaitForSingleObject(pT->hevRun, 0) == WAIT_OBJECT_0;
}

void NBusEndThread(HANDLE* phThread, volatile BOOL* pfDone)
{
    if (!*phThread) return;
    // The user-interface thread serves sent messages meanwhile: a thread
    // ending may still be inside a send to it.
    UiWaitForFlag(pfDone, kThreadEndPolls * kThreadEndPollMs, kThreadEndPollMs);
    if (!*pfDone) TerminateThread(*phThread, 0);
    CloseHandleOnce(phThread);
}

const NBusLineConstants NBusLineConstantsHeater = {
    0xF4,     // bAddrTx: tester F to control unit 4
    0x4F,     // bAddrRx
    2,        // bMinLength: command and checksum
    180,      // bMaxLength
    2400,     // dwBaud
    8,        // bByteSize
    2,        // bParity: even
    0,        // bStopBits: one
    30,       // dwReadTimeoutMs: a byte takes 4.6 ms at 2400 Bd 8E1
    100,      // dwWriteTimeoutMs
    41,       // dwLineIdleMs: the bus's minimum pause before a new telegram
    1300,     // dwAnswerTimeoutMs
    10,       // dwTries
    2,        // dwProbeTries: a probe of an absent unit ends after 2.6 s
    21,       // dwWritePieceBytes
};

NBusTransport NBusLine;

BOOL NBusFrameTelegram(NBusTransport* pT, const BYTE* pbPayload, DWORD cbPayload)
{
    if (cbPayload == 0 || cbPayload > kNBusMaxPayloadBytes) return FALSE;
    pT->abTxBuf[0] = pT->bAddrTx;
    pT->abTxBuf[1] = static_cast<BYTE>(cbPayload + 1);
    memcpy(pT->abTxBuf + kNBusCommandOffset, pbPayload, cbPayload);
    pT->abTxBuf[kNBusCommandOffset + cbPayload] = XorBytes(pT->abTxBuf, kNBusCommandOffset + cbPayload);
    pT->cbTx = cbPayload + kNBusFrameOverheadBytes;
    return TRUE;
}

void NBusFillComSettings(const NBusLineConstants* pConst, DWORD dwPort, ComSettings* pSettings)
{
    pSettings->dwPort = dwPort;
    pSettings->dwBaud = pConst->dwBaud;
    pSettings->bByteSize = pConst->bByteSize;
    pSettings->bParity = pConst->bParity;
    pSettings->bStopBits = pConst->bStopBits;
    pSettings->bFlowMode = CFM_NONE;
    pSettings->dwReadTimeout = pConst->dwReadTimeoutMs;
    pSettings->dwWriteTimeout = pConst->dwWriteTimeoutMs;
}

BOOL NBusTransportInit(NBusTransport* pT, const NBusLineConstants* pConst)
{
    memset(pT, 0, sizeof(*pT));
    pT->pConst = pConst;
    pT->bAddrTx = pConst->bAddrTx;
    pT->bAddrRx = pConst->bAddrRx;
    pT->hevRun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pT->hevLineIdle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pT->hevTxRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pT->hevAnswer = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pT->hevSuspend = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pT->hevRun || !pT->hevLineIdle || !pT->hevTxRequest || !pT->hevAnswer || !pT->hevSuspend) {
        NBusTransportExit(pT);
        return FALSE;
    }
    pT->hRxThread = CreateThread(nullptr, 0, NBusRxThread, pT, 0, &pT->dwRxThreadId);
    pT->hTxThread = CreateThread(nullptr, 0, NBusTxThread, pT, 0, &pT->dwTxThreadId);
    if (!pT->hRxThread || !pT->hTxThread) {
        NBusTransportExit(pT);
        return FALSE;
    }
    TRACE_FORMAT(kTraceSource, "InitNBus - NBusRxThread ID: %u", static_cast<unsigned>(pT->dwRxThreadId));
    TRACE_FORMAT(kTraceSource, "InitNBus - NBusTxThread ID: %u", static_cast<unsigned>(pT->dwTxThreadId));
    SetThreadPriority(pT->hRxThread, THREAD_PRIORITY_ABOVE_NORMAL);
    SetThreadPriority(pT->hTxThread, THREAD_PRIORITY_ABOVE_NORMAL);
    return TRUE;
}

void NBusTransportExit(NBusTransport* pT)
{
    pT->fExit = TRUE;
    if (pT->hevRun) {
        SetEvent(pT->hevRun);
        ResetEvent(pT->hevRun);
    }
    if (pT->hevAnswer) SetEvent(pT->hevAnswer);
    NBusEndThread(&pT->hRxThread, &pT->fRxDone);
    // The transmit thread may wait without limit for its request and the idle line.
    if (pT->hevLineIdle) SetEvent(pT->hevLineIdle);
    if (pT->hevTxRequest) SetEvent(pT->hevTxRequest);
    NBusEndThread(&pT->hTxThread, &pT->fTxDone);
    CloseHandleOnce(&pT->hevRun);
    CloseHandleOnce(&pT->hevLineIdle);
    CloseHandleOnce(&pT->hevTxRequest);
    CloseHandleOnce(&pT->hevAnswer);
    CloseHandleOnce(&pT->hevSuspend);
}

void NBusTransportStart(NBusTransport* pT, ComPort* pPort)
{
    pT->pComPort = pPort;
    pT->iRxState = NRS_IDLE;
    pT->cbRxAsm = 0;
    ResetEvent(pT->hevLineIdle);
    ResetEvent(pT->hevTxRequest);
    ResetEvent(pT->hevAnswer);
    ResetEvent(pT->hevSuspend);
    SetEvent(pT->hevRun);
}

void NBusTransportStop(NBusTransport* pT)
{
    ResetEvent(pT->hevRun);
    SetEvent(pT->hevLineIdle);
    SetEvent(pT->hevTxRequest);
    // A sender waiting for its answer gives up now rather than after its
    // time-out; the error flag keeps it from taking the last answer as new.
    pT->fRxError = TRUE;
    SetEvent(pT->hevAnswer);
}

BOOL NBusTransportQuiet(const NBusTransport* pT)
{
    return pT->lTxInStep == 0 && pT->lRxInStep == 0;
}

void NBusSetStepEndHook(NBusStepEndHook pfnHook)
{
    pfnStepEndHook.store(pfnHook, std::memory_order_release);
}

void NBusStepEnd(const NBusTransport* pT, NBusThreadKind kind)
{
    const NBusStepEndHook pfnHook = pfnStepEndHook.load(std::memory_order_acquire);
    if (pfnHook) pfnHook(pT, kind);
}

BOOL NBusTxMsgAndWaitForAnswer(NBusTransport* pT, const BYTE* pbPayload, DWORD cbPayload)
{
    if (!NBusFrameTelegram(pT, pbPayload, cbPayload)) {
        TRACE_FORMAT(kTraceSource, "fTxMsgAndWaitForAnswer() payload of %u bytes refused",
                     static_cast<unsigned>(cbPayload));
        return FALSE;
    }
    // The exchange over the USB adapter does not use these threads.
    if (fUsbAdapter) return NBusHandleUsbMessages(pT, hNBusAdapter, FALSE);
    // An answer event left over (a late answer to an earlier request, or a
    // stop) must not pass for the answer to this one.
    ResetEvent(pT->hevAnswer);
    pT->fEchoPending = TRUE;
    pT->fRxError = FALSE;
    TRACE_LINE(kTraceSource, "fTxMsgAndWaitForAnswer() SetEvent(hevTxRequest)");
    SetEvent(pT->hevTxRequest);
    for (DWORD dwTry = 0;;) {
        if (pT->fExit || !IsRunning(pT)) return FALSE;
        if (WaitForSingleObject(pT->hevAnswer, pT->pConst->dwAnswerTimeoutMs) == WAIT_OBJECT_0 && !pT->fRxError)
            return TRUE;
        if (!IsRunning(pT)) return FALSE;
        if (!pT->fRxError) {
            if (pT->fEchoPending && pT->cbRxAsm == 0) {
                AddProtocolLineById(kIdsNoAdapter, PLC_ERROR);
            } else {
                LogTelegram(pT->abRxAnswer, kTimeoutLogBytes, kLogRx);
                AddProtocolLineById(kIdsTimeout, PLC_ERROR);
            }
        }
        dwTry++;
        if (dwTry >= (pT->fProbing ? pT->pConst->dwProbeTries : pT->pConst->dwTries)) {
            TRACE_LINE(kTraceSource, "fTxMsgAndWaitForAnswer() [LEAVE] FALSE 'zu viele Versuche'");
            return FALSE;
        }
        ResetEvent(pT->hevAnswer);
        pT->fEchoPending = TRUE;
        pT->fRxError = FALSE;
        SetEvent(pT->hevTxRequest);
    }
}

BOOL fTxMsgAndWaitForAnswer(const BYTE* pbPayload, DWORD cbPayload)
{
    return NBusTxMsgAndWaitForAnswer(&NBusLine, pbPayload, cbPayload);
}

DWORD NBusBlockBytesExpected(BYTE bVersion, BYTE bFirst, BOOL fEchoPending, BYTE bLastBlockCommand)
{
    const BYTE kVersion30 = 0x30;
    const BYTE kVersion32 = 0x32;
    const BYTE kReadCell = 3;
    const BYTE kWriteCell = 4;
    const BYTE kSelectPage = 5;
    const BYTE kLeave = 9;
    if (bVersion < kVersion30) {
        if (fEchoPending && bLastBlockCommand == kWriteCell) return 3;
        if (fEchoPending && bLastBlockCommand == kLeave) return 1;
        return 2;
    }
    switch (bFirst) {
    case kReadCell: return fEchoPending ? 2 : 3;
    case kWriteCell: return 3;
    case kSelectPage: return 2;
    case kLeave: return fEchoPending && bVersion >= kVersion32 ? 1 : 2;
    default: return 0;
    }
}

BOOL NBusTxBlockAndWaitForAnswer(NBusTransport* pT, const BYTE* pbBlock, DWORD cbBlock)
{
    if (cbBlock == 0 || cbBlock > kNBusMaxBlockBytes) return FALSE;
    memcpy(pT->abTxBuf, pbBlock, cbBlock);
    pT->abTxBuf[cbBlock] = XorBytes(pbBlock, cbBlock);
    pT->cbTx = cbBlock + 1;
    if (fUsbAdapter) return NBusHandleUsbMessages(pT, hNBusAdapter, TRUE);
    for (DWORD dwTry = 0; dwTry < kNBusBlockTries; dwTry++) {
        ResetEvent(pT->hevAnswer);
        pT->fEchoPending = TRUE;
        pT->fRxError = FALSE;
        SetEvent(pT->hevTxRequest);
        if (pT->fExit || !IsRunning(pT)) return FALSE;
        if (WaitForSingleObject(pT->hevAnswer, kNBusBlockAnswerMs) == WAIT_OBJECT_0 && !pT->fRxError) return TRUE;
        if (!IsRunning(pT)) return FALSE;
        if (!pT->fRxError) {
            LogTelegram(pT->abRxAnswer, kBlockSenderLogBytes, kLogRx);
            AddProtocolLineById(kIdsTimeout, PLC_ERROR);
        }
    }
    return FALSE;
}

BOOL fTxBlockAndWaitForAnswer(const BYTE* pbBlock, DWORD cbBlock)
{
    return NBusTxBlockAndWaitForAnswer(&NBusLine, pbBlock, cbBlock);
}

DWORD WINAPI NBusTxThread(LPVOID lpParameter)
{
    NBusTransport* pT = static_cast<NBusTransport*>(lpParameter);
    while (WaitForRun(pT)) {
        if (fUsbAdapter) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        WaitForSingleObject(pT->hevTxRequest, INFINITE);
        WaitForSingleObject(pT->hevLineIdle, INFINITE);
        if (pT->fExit) break;
        if (WaitForSingleObject(pT->hevRun, kRunPollMs) != WAIT_OBJECT_0) continue;
        if (!EnterStep(pT, &pT->lTxInStep)) continue;
        WriteTelegram(pT);
        NBusStepEnd(pT, NTK_TRANSMIT);
        LeaveStep(&pT->lTxInStep);
    }
    pT->fTxDone = TRUE;
    return 0;
}

DWORD WINAPI NBusRxThread(LPVOID lpParameter)
{
    RxContext ctx = {static_cast<NBusTransport*>(lpParameter), {}};
    NBusTransport* pT = ctx.pT;
    TimeoutStart(&ctx.tmrTx, pT->pConst->dwLineIdleMs);
    while (WaitForRun(pT)) {
        if (fUsbAdapter) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        if (!EnterStep(pT, &pT->lRxInStep)) continue;
        const bool fAtOnce = RxPass(&ctx);
        NBusStepEnd(pT, NTK_RECEIVE);
        LeaveStep(&pT->lRxInStep);
        if (!fAtOnce) Sleep(kRxPassSleepMs);
    }
    pT->fRxDone = TRUE;
    return 0;
}
