// The PWM units' exchange over the adapter's neutral UART: the request goes
// out as it is, the answer is whatever the adapter holds once its receive
// state is 0. Runs on the unit's schedule thread.
#include <cstring>

#include "devices/special/pwm_unit.h"
#include "core/protocol.h"
#include "resources/string_ids.h"

namespace {
const DWORD kPwmUsbTries = 3;
const DWORD kPwmUsbProbeTries = 2;
const BYTE kPwmUsbMinTxRoom = 5;         // transmit room that takes a whole request
const DWORD kPwmUsbFirstWaitMs = 5000;   // a try's timer before anything was sent
const DWORD kPwmUsbAnswerMs = 1300;      // a try's timer after the request went out
const DWORD kPwmUsbAfterTxMs = 65;       // five bytes at 2400 Bd and the adapter's hand-over
const DWORD kPwmUsbPollMs = 50;
// A programming command needs the unit longer before its answer.
const DWORD kPwmUsbCommandExtraMs = 100;
const DWORD kPwmUsbRetryPauseMs = 1200;
const DWORD kPwmUsbAfterRxMs = 50;

const BYTE kRsIdle = 0;
const BYTE kRsWrongEcho = 1;
const BYTE kRsNoEcho = 2;
const BYTE kRsTxData = 3;
const BYTE kRsOverflow = 4;
const BYTE kRsInternal = 101;
const BYTE kRsStopped = 255;

enum PollResult { POLL_ANSWER, POLL_ON, POLL_NEXT_TRY, POLL_FAIL };

// Reads of what the adapter holds before a request goes out, at most: each
// takes up to the receive buffer's size.
const DWORD kPwmUsbDropReads = 4;

// Reads the cbRx bytes the adapter reports, at most the receive buffer's
// size, into pb; *pcb gets how many came. False when the adapter cannot be
// read.
bool ReadAdapterBytes(PwmUnit* u, BYTE cbRx, BYTE* pb, BYTE* pcb)
{
    BYTE cb = cbRx < kPwmRxBufferBytes ? cbRx : static_cast<BYTE>(kPwmRxBufferBytes);
    if (!_NUSB_Neutral_Rx(u->line.Adapter(), pb, &cb)) return false;
    *pcb = cb < kPwmRxBufferBytes ? cb : static_cast<BYTE>(kPwmRxBufferBytes);
    return true;
}

// Waits, polling the adapter, for the answer the exchange before still owes
// (fUsbAnswerOwed) for as long as a try gives its answer, and until its
// bytes have stopped coming (a poll finds no more than the one before);
// false when the adapter cannot be read.
bool AwaitOwedAnswer(PwmUnit* u)
{
    BYTE cbBefore = 0;
    for (DWORD dwWaitedMs = 0; dwWaitedMs < kPwmUsbAnswerMs && u->line.Runs(); dwWaitedMs += kPwmUsbPollMs) {
        BYTE bState = 0, cbTx = 0, cbRx = 0;
        if (!_NUSB_Neutral_Status(u->line.Adapter(), &bState, &cbTx, &cbRx)) return false;
        if (cbRx > 0 && cbRx == cbBefore) break;
        cbBefore = cbRx;
        u->pfnSleep(kPwmUsbPollMs);
    }
    return true;
}

// Bytes the adapter holds before an exchange's request goes out answer an
// earlier request: a try of the exchange before answered late, after that
// exchange had taken another try's answer (a unit slower than the first
// poll answers both tries) or had given up. Taken with this request's
// answer they would be decoded as its values; they are shown as received
// and dropped, and an answer the exchange before still owes is waited for
// first (the schedule sends the next request at once). The tries of one
// exchange keep the late answers of the tries before: they answer the same
// request. False when the adapter cannot be read.
bool DropEarlierAnswers(PwmUnit* u)
{
    const BOOL fOwed = u->fUsbAnswerOwed;
    u->fUsbAnswerOwed = FALSE;
    if (fOwed && !AwaitOwedAnswer(u)) return false;
    for (DWORD i = 0; i < kPwmUsbDropReads; i++) {
        BYTE bState = 0, cbTx = 0, cbRx = 0;
        if (!_NUSB_Neutral_Status(u->line.Adapter(), &bState, &cbTx, &cbRx)) return false;
        if (cbRx == 0) return true;
        BYTE ab[kPwmRxBufferBytes] = {};
        BYTE cb = 0;
        if (!ReadAdapterBytes(u, cbRx, ab, &cb)) return false;
        if (cb == 0) return true;
        LogTelegram(ab, cb, PLC_RX);
    }
    return true;
}

// One poll of a try: PollResult says what follows.
PollResult UsbPoll(PwmUnit* u, DWORD iTry, bool* pfSend, const MsTimeout* pTmr)
{
    if (u->abTxBuf[0] == kPwmCommandByte) u->pfnSleep(kPwmUsbCommandExtraMs);
    u->pfnSleep(kPwmUsbPollMs);
    BYTE bState = 0, cbTx = 0, cbRx = 0;
    if (!_NUSB_Neutral_Status(u->line.Adapter(), &bState, &cbTx, &cbRx)) return POLL_FAIL;
    if (cbRx == 0) {
        if (iTry > 0) PwmReport(u, IDS_TIMEOUT, PLC_ERROR);
        u->pfnSleep(kPwmUsbRetryPauseMs);
        return POLL_NEXT_TRY;
    }
    BYTE ab[kPwmRxBufferBytes] = {};
    BYTE cb = 0;
    if (!ReadAdapterBytes(u, cbRx, ab, &cb)) return POLL_FAIL;
    std::memcpy(u->abRxRaw, ab, cb);
    std::memcpy(u->abRxBuf, ab, cb);
    u->cbRxRaw = u->cbRxBuf = cb;
    LogTelegram(ab, cb, PLC_RX);
    if (u->abTxBuf[0] == kPwmStatusRequest) PwmReport(u, u->pConst->idReady, PLC_NOTE);
    u->pfnSleep(kPwmUsbAfterRxMs);
    switch (bState) {
    case kRsIdle:
        if (TimeoutExpired(pTmr)) PwmReport(u, IDS_TIMEOUT, PLC_ERROR);
        // The unit's pause after its answer, before the next request.
        u->pfnSleep(kPwmUsbAfterRxMs);
        return u->pConst->pfnUsbAnswer ? u->pConst->pfnUsbAnswer(u) ? POLL_ANSWER : POLL_FAIL : POLL_ANSWER;
    case kRsWrongEcho:
        LogTelegram(ab, cb, PLC_RX);
        PwmReport(u, IDS_WRONG_ECHO, PLC_ERROR);
        return POLL_ON;
    case kRsNoEcho:
        LogTelegram(ab, cb, PLC_RX);
        PwmReport(u, IDS_NO_ECHO, PLC_ERROR);
        return POLL_ON;
    case kRsTxData:
    case kRsOverflow:
        LogTelegram(ab, cb, PLC_RX);
        PwmReport(u, IDS_INVALID_RESPONSE, PLC_ERROR);
        return POLL_ON;
    case kRsInternal:
        PwmReport(u, IDS_USB_INTERNAL, PLC_ERROR);
        _NUSB_Reset(u->line.Adapter());
        return _NUSB_Start(u->line.Adapter()) ? POLL_ON : POLL_FAIL;
    case kRsStopped: return _NUSB_Start(u->line.Adapter()) ? POLL_ON : POLL_FAIL;
    default:
        PwmReport(u, IDS_INVALID_RESPONSE, PLC_ERROR);
        *pfSend = true;
        return POLL_ON;
    }
}
}  // namespace

BOOL PwmHandleUsbMessages(PwmUnit* u)
{
    const DWORD cTries = u->fProbe ? kPwmUsbProbeTries : kPwmUsbTries;
    if (!DropEarlierAnswers(u)) return FALSE;
    bool fSend = false;
    DWORD cSent = 0;
    for (DWORD iTry = 0; iTry < cTries; iTry++) {
        BYTE bState = 0, cbTx = 0, cbRx = 0;
        if (!_NUSB_Neutral_Status(u->line.Adapter(), &bState, &cbTx, &cbRx)) return FALSE;
        if (cbTx > kPwmUsbMinTxRoom) fSend = true;
        MsTimeout tmr;
        TimeoutStart(&tmr, kPwmUsbFirstWaitMs);
        if (fSend) {
            if (!_NUSB_Neutral_Tx(u->line.Adapter(), u->abTxBuf, u->cbTxBuf)) return FALSE;
            cSent++;
            u->pfnSleep(kPwmUsbAfterTxMs);
            LogTelegram(u->abTxBuf, static_cast<int>(u->cbTxBuf), PLC_TX);
            TimeoutStart(&tmr, kPwmUsbAnswerMs);
        } else {
            PwmReport(u, IDS_USB_INTERNAL, PLC_ERROR);
            u->pfnSleep(kPwmUsbAfterTxMs);
        }
        for (;;) {
            const PollResult r = UsbPoll(u, iTry, &fSend, &tmr);
            if (r == POLL_ANSWER) {
                // Sent again, the request may have been answered twice.
                u->fUsbAnswerOwed = cSent > 1;
                return TRUE;
            }
            if (r == POLL_FAIL) return FALSE;
            if (r == POLL_NEXT_TRY) break;
        }
    }
    _NUSB_Reset(u->line.Adapter());
    _NUSB_Start(u->line.Adapter());
    return FALSE;
}
