// The PWM units' module: start, stop, the three threads, the schedule and
// the COM exchange. The adapter's exchange is in pwm_usb.cpp, the slots of
// the two records in pwm_slots.cpp.
#include "devices/special/pwm_unit.h"

#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/kline_wakeup.h"
#include "core/line_idle.h"
#include "core/line_thread.h"
#include "core/protocol.h"
#include "ui/protview.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/winutil.h"
#include "devices/special/pwm_dialog_logic.h"
#include "resources/string_ids.h"
#include "ui/workers.h"

namespace {

enum PwmMsgClass { MSG_FAST, MSG_SLOW };
const DWORD kPwmRowCount = 2;
const DWORD kPwmRowFast = 0;
const DWORD kPwmRowSlow = 1;
const PwmMsgClass aPwmRowClass[kPwmRowCount] = {MSG_FAST, MSG_SLOW};
const BYTE abPwmStatusRequest[] = {kPwmStatusRequest};

const DWORD kPwmRunPollMs = 100;        // every thread looks at the exit flag this often
const DWORD kPwmIdleStepMs = 10;
const DWORD kPwmSlowPeriodMs = 1000;    // 0D at most once per second
const DWORD kPwmAnswerWaitMs = 1300;    // one try of a COM request
// Answers a unit owes to the tries of an exchange that has ended are due as
// late after their tries as the first answer came after the first try; a
// unit's delay may vary this much between two tries. A delay longer than
// that many answer waits (a unit that measured meanwhile) is not waited for.
const DWORD kPwmOwedSpreadMs = 200;
const DWORD kPwmOwedMaxWaits = 3;
// No request less than this after the line's last byte; the transmit
// thread times it itself from the byte's arrival.
const DWORD kPwmLineIdleMs = 40;
const DWORD kPwmReconnectPauseMs = 500;
const BYTE kPwmMaxLinkErrors = 6;
const DWORD kPwmStartSettleMs = 100;    // before and after the parameters are made valid
// The Pemrik measures for about 7.6 s: while it answered 0xB0 the wait
// pauses this long between its tries, and gives up (a link failure) once
// this bound is passed, well after any measurement has ended.
const DWORD kPwmMeasuringPauseMs = 5000;
const DWORD kPwmMeasuringBoundMs = 30000;
// How long the receive thread may take to acknowledge a pause before the
// wake-up goes on without it (it wakes for it at once from any wait).
const DWORD kPwmPauseBoundMs = 2000;
// The stop waits this long for the threads to leave a step that uses the
// line: a receive thread in the progress dialog needs its 7.6 s.
const DWORD kPwmStopQuietBoundMs = 15000;
const DWORD kPwmStopPollMs = 10;
const DWORD kPwmThreadEndTries = 100;
const DWORD kPwmThreadEndStepMs = 10;
// Sent messages are served while the user-interface thread waits; another
// thread sleeps in steps.
const LineThreadEnd kPwmThreadEnd = {kPwmThreadEndTries * kPwmThreadEndStepMs, kPwmThreadEndStepMs, LEP_UI_THREAD};
const DWORD kPwmComBaud = 2400;
const BYTE kPwmComByteSize = 8;
const DWORD kPwmComReadTimeoutMs = 30;
// A telegram counts as cut short after this long without a byte: two read
// time-outs, what a timed read of one more byte allows.
const DWORD kPwmRxGapMs = 2 * kPwmComReadTimeoutMs;
// The echo with the answer's first byte ends at a gap, or where no answer
// byte has come for the line-idle time after it: the idle time must not
// wait for a gap longer than itself.
const DWORD kPwmEchoGapMs = kPwmLineIdleMs < kPwmRxGapMs ? kPwmLineIdleMs : kPwmRxGapMs;
const DWORD kPwmComWriteTimeoutMs = 100;
const DWORD kPwmDlgFieldSendMs = 1000;

// Dialog fields of the reported values, in the order of the value bytes
// (the same ids in both dialogs).
const int aiPwmValueFields[kPwmValueBytes] = {1216, 1217, 1218, 1219};

// Waits dwMs unless the run ends or the program exits first.
void PwmPause(PwmUnit* u, DWORD dwMs)
{
    for (DWORD dwDone = 0; dwDone < dwMs && !u->line.ExitRequested() && u->line.RunSet(); dwDone += kPwmRunPollMs)
        u->pfnSleep(dwMs - dwDone < kPwmRunPollMs ? dwMs - dwDone : kPwmRunPollMs);
}

// Sleep itself is a WINAPI function: on i686 its calling convention is not
// that of the unit's sleep hook.
void PwmRealSleep(DWORD dwMs) { Sleep(dwMs); }

int PwmBox(UINT idText, const wchar_t* pszArg, UINT uIcon)
{
    if (pszArg) return MessageBoxByIdWithArg(hwndFrame, IDS_ATTENTION, idText, pszArg, uIcon | MB_OK);
    return MessageBoxById(hResInstance, hwndFrame, IDS_ATTENTION, idText, uIcon | MB_OK);
}

// ---- schedule ------------------------------------------------------------

BOOL ExecRow(PwmUnit* u, DWORD iRow)
{
    const PwmUnitConstants* c = u->pConst;
    const BOOL fAnswer = iRow == kPwmRowFast
                             ? PwmTxMsgAndWaitForAnswer(u, c->abFastRequest, c->cbFastRequest)
                             : PwmTxMsgAndWaitForAnswer(u, abPwmStatusRequest, sizeof abPwmStatusRequest);
    if (!fAnswer) {
        u->iScheduleState = SS_EXIT;
        return FALSE;
    }
    // A short answer (0x0F, or a broken one over the adapter) carries no
    // values: passing bytes 1 to 4 would show what an older answer left.
    if (iRow == kPwmRowSlow && u->cbRxBuf >= kPwmAnswerBytes) PwmShowValues(u, u->abRxBuf[0], u->abRxBuf + 1);
    return TRUE;
}

BOOL ConnectUsb(PwmUnit* u)
{
    const DWORD kMinDll = 0x10005, kMinDriver = 0x10001, kMinHw = 0x10000;
    if (!u->line.Adapter()) {
        if (!_NUSB_SelectFirmware(iUsbAdapter, NUSB_FW_NEUTRAL) ||
            !_NUSB_Open(u->line.AdapterSlot(), iUsbAdapter)) {
            fShowError(hwndFrame, IDS_USB_NOT_READY);
            return FALSE;
        }
        std::memset(&u->USBVers, 0, sizeof u->USBVers);
        u->USBVers.cb = sizeof u->USBVers;
        UINT idFault = 0;
        if (!_NUSB_GetVersion(u->line.Adapter(), &u->USBVers)) {
            idFault = IDS_USB_INTERNAL;
        } else if (u->USBVers.dwDllVersion < kMinDll || u->USBVers.dwDriverVersion < kMinDriver ||
                   u->USBVers.dwHwRevision < kMinHw) {
            idFault = IDS_USB_WRONG_VERSION;
        } else {
            dwAdapterHwRevision = u->USBVers.dwHwRevision;
            UpdateFrameTitle();
            DWORD dwSerial = 0;
            NusbHandle* hUsb = u->line.Adapter();
            if (!_NUSB_Neutral_SetBaud(hUsb, kPwmComBaud, 0) || !_NUSB_Reset(hUsb) || !_NUSB_Start(hUsb) ||
                !_NUSB_GetDeviceInfo(hUsb, nullptr, &dwSerial, nullptr, nullptr)) {
                idFault = IDS_USB_INTERNAL;
            } else {
                Program.dwAdapterSerial = dwSerial;
                SetParValue(kPwmRowAdapterSerial, PVK_DWORD, sizeof dwSerial, &dwSerial);
                SetParAvail(kPwmRowAdapterSerial, 1);
            }
        }
        if (idFault) {
            _NUSB_Close(u->line.AdapterSlot());
            fShowError(hwndFrame, idFault);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL WakeupCom(PwmUnit* u)
{
    SetParAvail(kPwmRowAdapterSerial, 0);
    EnterCriticalSection(&u->csRx);
    u->dwRxPauseAsk = 1;
    u->rx.iState = u->pConst->dwPauseRxState;
    LeaveCriticalSection(&u->csRx);
    SetEvent(u->hevRxWake);
    for (DWORD dwWaited = 0; dwWaited < kPwmPauseBoundMs && u->line.Runs(); dwWaited += kPwmIdleStepMs) {
        EnterCriticalSection(&u->csRx);
        const bool fParked = u->rx.iState == PRS_IDLE;
        LeaveCriticalSection(&u->csRx);
        if (fParked) break;
        Sleep(kPwmIdleStepMs);
    }
    PwmReport(u, IDS_WAKEUP, PLC_NOTE);
    if (!KLineWakeupFast(u->line.Port())) {
        PwmReport(u, IDS_WAKEUP_FAULT, PLC_ERROR);
        return FALSE;
    }
    EnterCriticalSection(&u->csRx);
    PwmRxReset(&u->rx);
    u->dwRxPauseAsk = 0;
    u->rx.iState = PRS_FIRST;
    LeaveCriticalSection(&u->csRx);
    // The line is free after the pattern: the first request goes at once.
    u->lineIdle.SetFree(true);
    return TRUE;
}

void StepWakeup(PwmUnit* u)
{
    if (u->line.OverAdapter()) {
        if (!ConnectUsb(u)) {
            PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
            u->iScheduleState = SS_IDLE;
            return;
        }
    } else if (!WakeupCom(u)) {
        u->iScheduleState = SS_EXIT;
        return;
    }
    u->iInitRow = 0;
    u->iEvent = u->iFast = u->iSlow = u->cEvent = 0;
    u->iScheduleState = SS_INIT;
}

void StepInit(PwmUnit* u)
{
    if (u->iInitRow < kPwmRowCount) {
        if (ExecRow(u, u->iInitRow)) u->iInitRow++;
    } else {
        u->dwOperatingMode = OPMODE_OFF;
        ParBaseInitOk();
        TimeoutStart(&u->tmrSlow, kPwmSlowPeriodMs);
        u->iScheduleState = SS_RUN1;
    }
    if (u->fProbe && (u->fProbeOk || u->fProbeFail)) u->iScheduleState = SS_IDLE;
}

void StepRun1(PwmUnit* u)
{
    if (u->fFreeReq) {
        u->fFreeReq = FALSE;
        BYTE abCommand[kPwmCommandBytes];
        std::memcpy(abCommand, u->abCommand, sizeof abCommand);
        if (PwmTxMsgAndWaitForAnswer(u, abCommand, sizeof abCommand)) {
            std::memcpy(u->abCommanded, abCommand + 1, kPwmValueBytes);
            u->fCommandAnswered = TRUE;
            u->iScheduleState = SS_RECONNECT;
            return;
        }
    }
    u->iScheduleState = SS_RUN2;
}

void StepRun2(PwmUnit* u)
{
    if (!TimeoutExpired(&u->tmrSlow)) {
        u->iScheduleState = SS_RUN3;
        return;
    }
    if (u->iSlow >= kPwmRowCount) u->iSlow = 0;
    if (aPwmRowClass[u->iSlow] != MSG_SLOW) {
        u->iSlow++;
        return;
    }
    if (ExecRow(u, u->iSlow)) u->iSlow++;
    TimeoutStart(&u->tmrSlow, kPwmSlowPeriodMs);
    if (u->iScheduleState == SS_RUN2) u->iScheduleState = SS_RUN3;
}

void StepRun3(PwmUnit* u)
{
    if (u->iFast >= kPwmRowCount) u->iFast = 0;
    // A row that is not FAST would leave an empty cycle: while nothing else
    // is due (no command, the slow period running) the next row is taken
    // in this pass instead, as that cycle would have.
    if (aPwmRowClass[u->iFast] != MSG_FAST && !u->fFreeReq && !TimeoutExpired(&u->tmrSlow))
        u->iFast = (u->iFast + 1) % kPwmRowCount;
    if (aPwmRowClass[u->iFast] == MSG_FAST && !ExecRow(u, u->iFast)) return;
    u->iFast++;
    u->iScheduleState = SS_RUN4;
    u->cEvent = 0;
}

void StepRun4(PwmUnit* u)
{
    // Neither row has a request bit: the event steps only pace the cycle.
    if (u->cEvent > 1) {
        u->iScheduleState = SS_RUN1;
        u->cEvent = 0;
        return;
    }
    u->iEvent = u->iEvent + 1 > 1 ? 0 : u->iEvent + 1;
    u->cEvent++;
}

void StepExit(PwmUnit* u, BOOL fCounted)
{
    u->dwOperatingMode = OPMODE_OFF;
    SetEvent(u->hevJobDone);
    SetEvent(u->hevCO2Done);
    if (fCounted) u->bLinkErrors++;
    if (u->bLinkErrors < kPwmMaxLinkErrors) {
        PwmPause(u, kPwmReconnectPauseMs);
        u->iScheduleState = SS_WAKEUP;
        return;
    }
    if (u->fProbe) {
        u->fProbeFail = TRUE;
    } else {
        fShowError(hwndFrame, IDS_NO_COMMUNICATION);
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    }
    u->iScheduleState = SS_IDLE;
}

}  // namespace

void PwmScheduleStep(PwmUnit* u)
{
    switch (u->iScheduleState) {
    case SS_WAKEUP: StepWakeup(u); break;
    case SS_INIT: StepInit(u); break;
    case SS_RUN1: StepRun1(u); break;
    case SS_RUN2: StepRun2(u); break;
    case SS_RUN3: StepRun3(u); break;
    case SS_RUN4: StepRun4(u); break;
    case SS_EXIT: StepExit(u, TRUE); break;
    case SS_RECONNECT: StepExit(u, FALSE); break;
    default: Sleep(kPwmIdleStepMs); break;
    }
}

namespace {

BOOL UnitRunning(const void* pv)
{
    const PwmUnit* u = static_cast<const PwmUnit*>(pv);
    return u->line.Runs();
}

DWORD WINAPI PwmScheduleThread(LPVOID pv)
{
    PwmUnit* u = static_cast<PwmUnit*>(pv);
    while (!u->line.ExitRequested()) {
        if (!u->line.WaitForRun(kPwmRunPollMs)) continue;
        if (!u->line.EnterStepOf(kLineKindSchedule)) continue;
        PwmScheduleStep(u);
        u->line.LeaveStepOf(kLineKindSchedule);
    }
    u->fSchedDone = TRUE;
    return 0;
}

// ---- COM transmit ---------------------------------------------------------

// One answer fewer owed (never below none). Transmit and receive thread.
void TriesOutDown(PwmUnit* u)
{
    LONG l = u->lTriesOut;
    while (l > 0) {
        const LONG lWas = InterlockedCompareExchange(&u->lTriesOut, l - 1, l);
        if (lWas == l) return;
        l = lWas;
    }
}

// The exchange's claim marked written before its try goes out, so that an
// answer coming back at once is handed over; false when the exchange has
// ended since the try was taken: its request goes out for nobody.
bool MarkTryWritten(PwmUnit* u)
{
    const LONG lWas = InterlockedCompareExchange(&u->lAnswerClaim, PCL_WRITTEN, PCL_OPEN);
    if (lWas == PCL_CLOSED) return false;
    const DWORD dwNowUs = GetUsClock();
    if (lWas == PCL_OPEN) {
        u->dwFirstTryUs = dwNowUs;
        InterlockedExchange(&u->lAnswerDelayMs, -1);
    }
    u->dwLastTryUs = dwNowUs;
    InterlockedIncrement(&u->lTriesOut);
    return true;
}

// The receiver learns the echo to drop before the first byte is written, and
// that a write is under way (fTxBusy), so that it reads the echo with the
// answer's first byte once the driver holds them.
void TxWrite(PwmUnit* u)
{
    BYTE ab[kPwmRequestMaxBytes];
    const DWORD cb = u->cbTxBuf;
    std::memcpy(ab, u->abTxBuf, cb);
    EnterCriticalSection(&u->csRx);
    PwmRxExpectEcho(&u->rx, ab, cb);
    LeaveCriticalSection(&u->csRx);
    u->fTxBusy = TRUE;
    DWORD cbWritten = cb;
    if (!ComWrite(u->line.Port(), ab, &cbWritten)) {
        PwmReport(u, IDS_TX_FAILURE, PLC_ERROR);
        u->fTxError = TRUE;
        TriesOutDown(u);
    }
    LogTelegram(ab, static_cast<int>(cbWritten), PLC_TX);
}

BOOL TxEnded(const void* pv)
{
    return static_cast<const PwmUnit*>(pv)->line.Runs() ? FALSE : TRUE;
}

// One request: the wait for the line's 40 ms of quiet since its last byte,
// timed by this thread from the receiver's word, and the write, both inside
// the step, so that a stop ends the wait and the port is not closed under
// the write; a try given up meanwhile (its answer came, its exchange ended)
// sends nothing.
void TxStep(PwmUnit* u)
{
    if (u->lineIdle.Take(kPwmLineIdleMs, TxEnded, u, u->line.Port(), &u->lTxWanted)) {
        if (MarkTryWritten(u)) TxWrite(u);
        u->lineIdle.Written(GetUsClock());
    }
}

DWORD WINAPI PwmTxThread(LPVOID pv)
{
    PwmUnit* u = static_cast<PwmUnit*>(pv);
    while (!u->line.ExitRequested()) {
        if (!u->line.WaitForRun(kPwmRunPollMs)) continue;
        if (u->line.OverAdapter()) {
            Sleep(kPwmRunPollMs);
            continue;
        }
        WaitForSingleObject(u->hevTxRequest, INFINITE);
        if (u->line.ExitRequested()) break;
        if (!u->line.EnterStepOf(kLineKindTransmit)) continue;
        TxStep(u);
        u->line.LeaveStepOf(kLineKindTransmit);
    }
    u->line.TxDone();
    return 0;
}

// ---- COM receive ------------------------------------------------------------

// An answer is complete (RxFeed has marked it held): the 0xB0 answer of a
// measuring unit shows the progress dialog here, holding the answer back
// until it ends. The hold ends only after the answer event is set, so the
// schedule thread's wait sees the one or the other.
void RxHandOver(PwmUnit* u, const PwmRxResult& r)
{
    std::memcpy(u->abRxBuf, r.abAnswer, r.cbAnswer);
    u->cbRxBuf = r.cbAnswer;
    LogTelegram(r.abAnswer, static_cast<int>(r.cbAnswer), PLC_RX);
    if (r.abAnswer[0] == kPwmAnswerReady) PwmReport(u, u->pConst->idReady, PLC_NOTE);
    if (r.abAnswer[0] == kPwmAnswerMeasuring && u->pConst->fMeasures) {
        PwmReport(u, IDS_PWM_MEASURING, PLC_NOTE);
        PwmMeasureProgress(u);
    }
    u->cbRxRaw = 0;
    u->fAwaitReply = FALSE;
    u->fTxError = FALSE;
    SetEvent(u->hevResponse);
    u->fRxHolding = FALSE;
}

// Whether the receiver holds a complete answer it has not handed over yet;
// read under the receive lock, so an answer whose last byte is being fed is
// seen as held or not yet complete, never as neither.
BOOL RxHolding(PwmUnit* u)
{
    EnterCriticalSection(&u->csRx);
    const BOOL fHolding = u->fRxHolding;
    LeaveCriticalSection(&u->csRx);
    return fHolding;
}

// An answer no exchange has claimed: to a try of an exchange that has ended
// (a request sent again, both tries answered; an exchange given up), or with
// no try out at all. The protocol shows it as it came; handed over it would
// be taken as the answer to the next request.
void RxLogUnclaimed(PwmUnit* u, const PwmRxResult& r)
{
    LogTelegram(r.abAnswer, static_cast<int>(r.cbAnswer), PLC_RX);
    TraceLine(u->pConst->pszSource, __LINE__, "an answer no request waits for: not handed over");
}

// FALSE when the diagnosis was stopped from here. fClaimed: the answer is
// the waiting exchange's (RxFeed took its claim).
BOOL RxOutcome(PwmUnit* u, const PwmRxResult& r, bool fClaimed)
{
    switch (r.outcome) {
    case PRX_ANSWER:
        if (fClaimed)
            RxHandOver(u, r);
        else
            RxLogUnclaimed(u, r);
        return TRUE;
    case PRX_BROKEN:
        LogTelegram(r.abAnswer, static_cast<int>(r.cbAnswer), PLC_RX);
        PwmReport(u, IDS_TIMEOUT, PLC_ERROR);
        return TRUE;
    case PRX_REFUSAL:
        LogTelegram(r.abAnswer, static_cast<int>(r.cbAnswer), PLC_RX);
        PwmReport(u, r.idText, PLC_NOTE);
        u->pfnBox(r.idText, nullptr, MB_ICONEXCLAMATION);
        StopDiagnosis();
        return FALSE;
    default: return TRUE;
    }
}

// The receive thread's own, on its stack.
struct PwmRxLine {
    DWORD dwLastByteUs;     // when the line's last byte came (GetUsClock)
    bool fTelegramEnded;    // a telegram (or an echo) ended and no byte came since
};

// Whether the receiver must leave a read or a watch: a stop, the exit, or
// the schedule thread's pause.
BOOL RxMustLeave(const void* pv)
{
    const PwmUnit* u = static_cast<const PwmUnit*>(pv);
    return !u->line.Runs() || u->dwRxPauseAsk ? TRUE : FALSE;
}

// The transmit thread is writing the request or has written it and no read
// has taken its echo; a wait that left a read running would take its first
// byte.
BOOL RxEchoDue(const void* pv)
{
    const PwmUnit* u = static_cast<const PwmUnit*>(pv);
    return u->fTxBusy && !ComRxWaitLeftRead(u->line.Port()) ? TRUE : FALSE;
}

// The echo bytes still to come and the answer's first byte.
DWORD RxEchoAndFirstBytes(PwmUnit* u)
{
    EnterCriticalSection(&u->csRx);
    const DWORD cb = u->rx.cbEcho - u->rx.iEcho + 1;
    LeaveCriticalSection(&u->csRx);
    return cb;
}

// Feeds received bytes, the last of which came at dwLastUs; FALSE when the
// diagnosis was stopped from here. The line is busy from the first byte and
// quiet again from the last byte of a telegram (an answer, an echo, a byte
// dropped), told before the answer is handed on, so that the next request's
// idle time counts from that byte and not from this thread's wake-up.
BOOL RxFeed(PwmUnit* u, PwmRxLine* ctx, const BYTE* pb, DWORD cb, DWORD dwLastUs)
{
    u->lineIdle.Busy();
    ctx->dwLastByteUs = dwLastUs;
    ctx->fTelegramEnded = false;
    for (DWORD i = 0; i < cb; i++) {
        EnterCriticalSection(&u->csRx);
        PwmRxResult r = PwmRxFeed(&u->rx, &u->pConst->rxRules, pb[i]);
        // Claimed and held from the moment it is complete: its protocol line
        // and status text (a send to the dialog that may wait for a busy
        // user-interface thread) must not let the schedule thread's wait end
        // unanswered and send the request again.
        bool fClaimed = false;
        if (r.outcome == PRX_ANSWER) {
            fClaimed = InterlockedCompareExchange(&u->lAnswerClaim, PCL_CLOSED, PCL_WRITTEN) == PCL_WRITTEN;
            if (fClaimed) u->fRxHolding = TRUE;
        }
        if ((r.outcome == PRX_ANSWER || r.outcome == PRX_REFUSAL) && u->lTriesOut > 0) {
            InterlockedCompareExchange(&u->lAnswerDelayMs,
                                       static_cast<LONG>((dwLastUs - u->dwFirstTryUs) / kUsPerMs), -1);
            TriesOutDown(u);
        }
        if (u->rx.cbRaw) std::memcpy(u->abRxRaw, u->rx.abRaw, u->rx.cbRaw);
        u->cbRxRaw = u->rx.cbRaw;
        const bool fEnded = u->rx.iState == PRS_FIRST && i + 1 == cb;
        LeaveCriticalSection(&u->csRx);
        if (r.outcome == PRX_ANSWER) std::memcpy(u->abRxRaw, r.abAnswer, r.cbAnswer);
        if (fEnded) {
            u->lineIdle.QuietFrom(dwLastUs);
            ctx->fTelegramEnded = true;
        }
        if (!RxOutcome(u, r, fClaimed)) return FALSE;
    }
    return TRUE;
}

// The bytes a state waits for did not all come within its time: the answer
// is broken off as the state says, and the line has been quiet since its
// last byte. FALSE when the diagnosis was stopped from here.
BOOL RxBreakOff(PwmUnit* u, PwmRxLine* ctx)
{
    EnterCriticalSection(&u->csRx);
    PwmRxResult r = PwmRxGap(&u->rx);
    u->cbRxRaw = u->rx.cbRaw;
    LeaveCriticalSection(&u->csRx);
    u->lineIdle.QuietFrom(ctx->dwLastByteUs);
    return RxOutcome(u, r, false);
}

// The rest of an answer whose first byte is in, by one read once the driver
// holds all of it (ComReadCounted: no read pending, and when its last byte
// came), waiting for the state's first byte as long as the state does and
// ending at a gap of two read time-outs. Missing bytes break the answer off.
void RxRest(PwmUnit* u, PwmRxLine* ctx)
{
    for (;;) {
        EnterCriticalSection(&u->csRx);
        DWORD cb = PwmRxStateBytes(&u->rx);
        const DWORD dwFirstMs = PwmRxStateWaitMs(&u->rx);
        LeaveCriticalSection(&u->csRx);
        if (cb == 0) return;
        BYTE ab[kPwmAnswerBytes];
        DWORD dwLastUs = ctx->dwLastByteUs;
        const ComRxResult result =
            ComReadCounted(u->line.Port(), ab, &cb, dwFirstMs, kPwmRxGapMs, RxMustLeave, u, &dwLastUs);
        // A line error read nothing: the answer's bytes are still in the
        // driver, and the next pass reads them in the same state.
        if (result == CRX_EVENT || result == CRX_ERROR) return;
        if (cb > 0 && !RxFeed(u, ctx, ab, cb, dwLastUs)) return;
        if (result != CRX_DATA && !RxBreakOff(u, ctx)) return;
    }
}

// When the last byte of a read of the echo with the answer's first byte
// came. The driver's counts date a byte that follows others back to back
// (ComReadCounted); the answer's first byte follows the echo after the
// unit's pause, and where a poll came late on a loaded machine that date
// would lie before the byte's arrival and the next request would follow it
// by less than the idle time. Such a byte is dated by the poll that found
// it, the read's return. A read that ended at a gap holds no answer byte on
// a line that echoes (the computed date of the echo's end stands); on one
// that does not, its bytes are dated by the return too, a gap late.
DWORD EchoReadLastByteUs(PwmUnit* u, ComRxResult result, const BYTE* pb, DWORD cb, DWORD dwComputedUs)
{
    if (result == CRX_DATA) return GetUsClock();
    EnterCriticalSection(&u->csRx);
    const bool fEchoOnly = cb <= u->rx.cbEcho && std::memcmp(pb, u->rx.abEcho, cb) == 0;
    LeaveCriticalSection(&u->csRx);
    return fEchoOnly ? dwComputedUs : GetUsClock();
}

// The first bytes of the next telegram. After a telegram's end the receiver
// watches for the transmit thread's write and for bytes in the driver with
// sleeps (LineWatchAfterTelegram) rather than a read of the port; the own
// echo comes with the answer's first byte in one counted read (a unit that
// answers later than a gap after it leaves that byte to the wait);
// otherwise a wait on the port, the line told quiet from its last byte
// first. false: nothing, the pass ends.
bool RxFirstBytes(PwmUnit* u, PwmRxLine* ctx, BYTE* pb, DWORD* pcb, DWORD* pdwLastUs)
{
    ComPort* pPort = u->line.Port();
    if (ctx->fTelegramEnded && !ComRxWaitLeftRead(pPort)) {
        MsTimeout tmrIdle;
        TimeoutStartAtRounded(&tmrIdle, ctx->dwLastByteUs, kPwmLineIdleMs * kUsPerMs);
        if (LineWatchAfterTelegram(pPort, tmrIdle, kPwmRxGapMs, RxMustLeave, RxEchoDue, u) == LRW_LEAVE) return false;
        ctx->fTelegramEnded = false;
    }
    if (RxEchoDue(u)) {
        DWORD cb = RxEchoAndFirstBytes(u);
        DWORD dwComputedUs = 0;
        const ComRxResult result =
            ComReadCounted(pPort, pb, &cb, kPwmEchoGapMs, kPwmEchoGapMs, RxMustLeave, u, &dwComputedUs);
        if (result == CRX_EVENT) return false;
        // No byte within a gap (no echo, a write late) leaves the echo to
        // the wait below.
        u->fTxBusy = FALSE;
        if (cb > 0) {
            *pcb = cb;
            *pdwLastUs = EchoReadLastByteUs(u, result, pb, cb, dwComputedUs);
            return true;
        }
        if (result != CRX_TIMEOUT) return false;
    }
    // Bytes already in the driver (a telegram the watch saw) make the line
    // busy before they are read: quiet from the telegram before, the
    // transmit thread could take the line between this read and the feed's
    // word.
    if (!u->lineIdle.BusyIfWaiting(pPort)) u->lineIdle.QuietFrom(ctx->dwLastByteUs);
    DWORD cb = *pcb;
    // The line is busy from the first byte's take, not only from the feed.
    if (ComRxWait(pPort, pb, &cb, &u->hevRxWake, 1, INFINITE, nullptr, LineIdleGate::BusyOnTake, &u->lineIdle) !=
        CRX_DATA)
        return false;
    *pdwLastUs = GetUsClock();
    if (u->fTxBusy && !ComRxWaitLeftRead(pPort)) {
        // The echo's first byte woke the wait: its rest and the answer's
        // first byte in one read, as above.
        u->fTxBusy = FALSE;
        const DWORD cbWanted = RxEchoAndFirstBytes(u);
        DWORD cbMore = cbWanted > cb ? cbWanted - cb : 0;
        if (cb + cbMore > *pcb) cbMore = *pcb - cb;
        if (cbMore > 0) {
            DWORD dwComputedUs = 0;
            const ComRxResult result =
                ComReadCounted(pPort, pb + cb, &cbMore, kPwmEchoGapMs, kPwmEchoGapMs, RxMustLeave, u, &dwComputedUs);
            if (cbMore > 0) *pdwLastUs = EchoReadLastByteUs(u, result, pb, cb + cbMore, dwComputedUs);
        }
        cb += cbMore;
    }
    *pcb = cb;
    return true;
}

// The pause asked for by the wake-up: the schedule thread has the line, of
// which nobody has word until the wake-up frees it.
void RxPause(PwmUnit* u, PwmRxLine* ctx)
{
    u->rx.iState = PRS_IDLE;
    u->dwRxPauseAsk = 0;
    u->fTxBusy = FALSE;
    *ctx = PwmRxLine{};
    u->lineIdle.SetFree(false);
}

void RxStep(PwmUnit* u, PwmRxLine* ctx)
{
    EnterCriticalSection(&u->csRx);
    const DWORD iState = u->rx.iState;
    const bool fPause = iState == u->pConst->dwPauseRxState;
    if (fPause) RxPause(u, ctx);
    const bool fInAnswer = PwmRxStateBytes(&u->rx) > 0;
    LeaveCriticalSection(&u->csRx);
    if (fPause) return;
    if (iState == PRS_IDLE) {
        WaitForSingleObject(u->hevRxWake, kPwmIdleStepMs);
        return;
    }
    if (!fInAnswer) {
        BYTE ab[kPwmRxBufferBytes];
        DWORD cb = sizeof ab;
        DWORD dwLastUs = 0;
        if (!RxFirstBytes(u, ctx, ab, &cb, &dwLastUs) || !RxFeed(u, ctx, ab, cb, dwLastUs)) return;
    }
    RxRest(u, ctx);
}

DWORD WINAPI PwmRxThread(LPVOID pv)
{
    PwmUnit* u = static_cast<PwmUnit*>(pv);
    PwmRxLine ctx = {};
    while (!u->line.ExitRequested()) {
        if (!u->line.WaitForRun(kPwmRunPollMs)) continue;
        if (u->line.OverAdapter()) {
            Sleep(kPwmRunPollMs);
            continue;
        }
        if (!u->line.EnterStepOf(kLineKindReceive)) continue;
        RxStep(u, &ctx);
        u->line.LeaveStepOf(kLineKindReceive);
    }
    u->line.RxDone();
    return 0;
}

// ---- stop and exit -----------------------------------------------------

void SetupComSettings(ComSettings* p)
{
    std::memset(p, 0, sizeof *p);
    p->dwPort = static_cast<DWORD>(Settings.Setting.iComPort);
    p->dwBaud = kPwmComBaud;
    p->bByteSize = kPwmComByteSize;
    p->dwReadTimeout = kPwmComReadTimeoutMs;
    p->dwWriteTimeout = kPwmComWriteTimeoutMs;
}

// The start on COM: FALSE (with the diagnosis stopped) when there is no port.
BOOL OpenCom(PwmUnit* u)
{
    UINT idFault = 0;
    if (u->comSettings.dwPort == 0)
        idFault = IDS_COM_PORT_NOT_SELECTED;
    else if (!u->line.OpenCom(&u->comSettings))
        idFault = IDS_COM_PORT_UNUSABLE;
    if (!idFault) return TRUE;
    PwmReport(u, idFault, PLC_ERROR);
    u->pfnBox(idFault, nullptr, MB_ICONINFORMATION);
    StopDiagnosis();
    return FALSE;
}

void ResetRun(PwmUnit* u)
{
    u->fFreeReq = FALSE;
    u->fAwaitReply = FALSE;
    u->fTxError = FALSE;
    u->fRxHolding = FALSE;
    u->fReportValid = FALSE;
    u->fCommandAnswered = FALSE;
    u->cbRxRaw = 0;
    u->cbRxBuf = 0;
    u->bLinkErrors = 0;
    u->dwRxPauseAsk = 0;
    u->fTxBusy = FALSE;
    u->lTxWanted = 0;
    u->lAnswerClaim = PCL_CLOSED;
    u->lTriesOut = 0;
    u->lAnswerDelayMs = -1;
    EnterCriticalSection(&u->csRx);
    PwmRxReset(&u->rx);
    LeaveCriticalSection(&u->csRx);
}

}  // namespace

// ---- shared services ------------------------------------------------------

void PwmStatus(PwmUnit* u, UINT idText)
{
    // The dialog's handle is cleared as it ends: a text for a dialog not
    // open yet or gone would go to a window that is not there.
    HWND hDlg = u->hwndDlg;
    if (hDlg) u->pConst->pfnSetDlgStatus(hDlg, idText);
}

void PwmMeasureProgress(PwmUnit* u)
{
    if (u->pfnMeasureProgress) {
        u->pfnMeasureProgress(u->hwndDlg);
    } else {
        MeasureProgressDialog(u->hwndDlg);
    }
}

void PwmReport(PwmUnit* u, UINT idText, int iColor)
{
    AddProtocolLineById(idText, iColor);
    PwmStatus(u, idText);
}

namespace {

// The first report after an answered command that holds other values than
// commanded: a unit that took 50 % for a commanded 75 % says so, where it
// would otherwise look as if nothing had happened. Said once per command.
void ShowOtherValues(PwmUnit* u, const BYTE* pbValues)
{
    u->fCommandAnswered = FALSE;
    wchar_t szValues[kPwmReportTextChars];
    PwmFormatReport(pbValues, szValues, kPwmReportTextChars);
    u->pfnBox(u->pConst->idOtherValuesBox, szValues, MB_ICONEXCLAMATION);
}

}  // namespace

void PwmShowValues(PwmUnit* u, BYTE bFirst, const BYTE* pbValues)
{
    const PwmUnitConstants* c = u->pConst;
    wchar_t aszFields[kPwmValueBytes][kPwmFieldChars];
    PwmFormatValues(pbValues, aszFields);
    HWND hDlg = u->hwndDlg;
    for (DWORD k = 0; hDlg && k < kPwmValueBytes; k++) {
        HWND hwndField = GetDlgItem(hDlg, aiPwmValueFields[k]);
        DWORD_PTR dwResult = 0;
        if (hwndField)
            SendMessageTimeoutW(hwndField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(aszFields[k]), SMTO_NORMAL,
                                kPwmDlgFieldSendMs, &dwResult);
    }
    std::memcpy(c->pabSharedValues, pbValues, kPwmValueBytes);
    if (pbValues[0]) *c->pfSharedValid = TRUE;
    std::memcpy(u->abReport, pbValues, kPwmValueBytes);
    u->fReportValid = TRUE;
    const BOOL fSuccess =
        PwmReportIsSuccess(u->fCommandAnswered, c->fSuccessAfterMeasurement, bFirst, pbValues, u->abCommanded);
    std::memcpy(u->abLastValues, pbValues, kPwmValueBytes);
    if (!fSuccess) {
        u->nAnswers++;
        if (u->fCommandAnswered && c->idOtherValuesBox) ShowOtherValues(u, pbValues);
        return;
    }
    u->fCommandAnswered = FALSE;
    PwmStatus(u, c->idSuccessStatus);
    u->pfnBox(c->idSuccessBox, nullptr, MB_ICONEXCLAMATION);
    u->nAnswers = 0;
    StopDiagnosis();
}

namespace {

// What is left of the claim when the exchange would give up.
enum PwmClaimEnd {
    PCE_CLOSED,     // closed here: no answer is handed over any more
    PCE_HANDING,    // the receiver has taken it and is handing its answer over: wait for the event
    PCE_ANSWERED,   // it has handed it over since the wait looked: the event was taken here
};

// Closes the exchange's claim on an answer before it gives up. An answer
// the receiver has taken the claim for is the exchange's: given up, its
// event would stay set for the next request. The receiver takes the claim
// and marks the answer held in one step under the receive lock.
PwmClaimEnd CloseClaim(PwmUnit* u)
{
    if (InterlockedExchange(&u->lAnswerClaim, PCL_CLOSED) != PCL_CLOSED) return PCE_CLOSED;
    if (RxHolding(u)) return PCE_HANDING;
    if (WaitForSingleObject(u->hevResponse, 0) == WAIT_OBJECT_0) return PCE_ANSWERED;
    return PCE_CLOSED;
}

// Whether answers to the tries of the exchange before may still come: some
// are owed, and the first answer after its first try has shown how late
// they are due after theirs. Without that answer (an exchange given up
// before anything came) nobody can date them.
bool OwedAnswersDue(const PwmUnit* u, DWORD dwAnswerWaitMs)
{
    const LONG lDelayMs = u->lAnswerDelayMs;
    if (u->lTriesOut <= 0 || lDelayMs < 0) return false;
    DWORD dwDelayMs = static_cast<DWORD>(lDelayMs);
    if (dwDelayMs > kPwmOwedMaxWaits * dwAnswerWaitMs) dwDelayMs = kPwmOwedMaxWaits * dwAnswerWaitMs;
    return UsSince(u->dwLastTryUs) < (dwDelayMs + kPwmOwedSpreadMs) * kUsPerMs;
}

// Before an exchange's first try: the answers the tries of the one before
// still owe (a request sent again and its first try answered late, which the
// unit answers both; an exchange given up whose answers come after it) have
// come or are past due, and what is left is taken to be owed no more (a
// try the unit never heard). Written before they came, this request's
// answer would be taken to be the older one.
void AwaitOwedAnswers(PwmUnit* u, DWORD dwAnswerWaitMs)
{
    while (OwedAnswersDue(u, dwAnswerWaitMs) && u->line.Runs()) Sleep(kPwmIdleStepMs);
    InterlockedExchange(&u->lTriesOut, 0);
}

// The wait for the answer of the request PwmComExchange has asked for, with
// its resends (*pfResent once one was asked for).
BOOL PwmAwaitAnswer(PwmUnit* u, DWORD dwAnswerWaitMs, bool* pfResent)
{
    DWORD cCount = 0;
    MsTimeout tmrMeasuring = {};
    bool fMeasuring = false;
    auto answered = [u](DWORD dwWaitMs) {
        return WaitForSingleObject(u->hevResponse, dwWaitMs) == WAIT_OBJECT_0 && !u->fTxError;
    };
    for (;;) {
        if (!u->line.Runs()) return FALSE;
        bool fAnswered = answered(dwAnswerWaitMs);
        // The receiver holds a complete answer back while it hands it over
        // (the progress dialog included): counting this wait would send the
        // request again. A hand-over that ended since the wait set the event.
        if (!fAnswered && RxHolding(u)) continue;
        if (!fAnswered) fAnswered = answered(0);
        // The stop sets the answer event to end this wait: no answer then.
        if (!u->line.Runs()) return FALSE;
        if (fAnswered) return TRUE;
        const bool fNothing = u->fAwaitReply && u->cbRxRaw == 0;
        if (u->pConst->fMeasures && !u->fTxError && cCount >= 1 && !fNothing &&
            u->abRxRaw[0] == kPwmAnswerMeasuring) {
            if (!fMeasuring) TimeoutStart(&tmrMeasuring, kPwmMeasuringBoundMs);
            fMeasuring = true;
            if (!TimeoutExpired(&tmrMeasuring)) {
                PwmPause(u, kPwmMeasuringPauseMs);
                continue;
            }
            const PwmClaimEnd e = CloseClaim(u);
            if (e == PCE_HANDING) continue;
            if (e == PCE_ANSWERED) return TRUE;
            PwmReport(u, IDS_TIMEOUT, PLC_ERROR);
            return FALSE;
        }
        const PwmWaitVerdict v = PwmCountTimeout(&cCount, u->fTxError, u->fProbe);
        const bool fGiveUp = v == PWV_GIVE_UP || v == PWV_GIVE_UP_REPORTED;
        // An answer taken since the wait above is the exchange's: no report.
        const PwmClaimEnd e = fGiveUp ? CloseClaim(u) : PCE_CLOSED;
        if (e == PCE_HANDING) continue;
        if (e == PCE_ANSWERED) return TRUE;
        if (v == PWV_RESEND_REPORTED || v == PWV_GIVE_UP_REPORTED)
            PwmReport(u, fNothing ? IDS_NO_ADAPTER : IDS_TIMEOUT, PLC_ERROR);
        if (fGiveUp) return FALSE;
        u->fAwaitReply = TRUE;
        u->fTxError = FALSE;
        InterlockedExchange(&u->lTxWanted, 1);
        SetEvent(u->hevTxRequest);
        *pfResent = true;
    }
}

}  // namespace

BOOL PwmComExchange(PwmUnit* u)
{
    const DWORD dwAnswerWaitMs = u->dwAnswerWaitMs ? u->dwAnswerWaitMs : kPwmAnswerWaitMs;
    AwaitOwedAnswers(u, dwAnswerWaitMs);
    u->fAwaitReply = TRUE;
    u->fTxError = FALSE;
    // The answer event is set only for a claim, which the wait takes or waits
    // for on every way out within a run (the start clears it).
    InterlockedExchange(&u->lAnswerClaim, PCL_OPEN);
    InterlockedExchange(&u->lTxWanted, 1);
    SetEvent(u->hevTxRequest);
    bool fResent = false;
    const BOOL fAnswered = PwmAwaitAnswer(u, dwAnswerWaitMs, &fResent);
    // However the wait ended, a try the transmit thread has not written yet
    // must not go out: after a give-up it would go out later, over the next
    // request's buffer. The event of one it has not taken would cost it a
    // round.
    InterlockedExchange(&u->lTxWanted, 0);
    InterlockedExchange(&u->lAnswerClaim, PCL_CLOSED);
    if (fAnswered && fResent) ResetEvent(u->hevTxRequest);
    return fAnswered;
}

BOOL PwmTxMsgAndWaitForAnswer(PwmUnit* u, const BYTE* pbRequest, DWORD cbRequest)
{
    if (cbRequest > kPwmRequestMaxBytes) return FALSE;
    std::memcpy(u->abTxBuf, pbRequest, cbRequest);
    u->cbTxBuf = cbRequest;
    if (u->pfnExchange) return u->pfnExchange(u, pbRequest, cbRequest);
    if (u->line.OverAdapter()) return PwmHandleUsbMessages(u);
    return PwmComExchange(u);
}

// ---- slots ---------------------------------------------------------------

BOOL PwmIsRunning(const PwmUnit* u) { return u->line.RunSet(); }

void PwmInit(PwmUnit* u)
{
    u->fSchedDone = FALSE;
    u->line.Init(UnitRunning, u, u->pConst->pszSource);
    if (!u->pfnSleep) u->pfnSleep = PwmRealSleep;
    if (!u->pfnBox) u->pfnBox = PwmBox;
    InitializeCriticalSection(&u->csRx);
    PwmRxReset(&u->rx);
    u->line.CreateRun();
    u->hevBusReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    u->hevLineQuiet = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u->lineIdle.Attach(u->hevBusReady, u->hevLineQuiet);
    u->hevTxRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u->hevResponse = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u->hevJobDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u->hevCO2Done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u->hevRxWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // A stop asked for from inside a step does not wait for that step: each
    // thread is named to the steps.
    DWORD dwRxId = 0, dwTxId = 0, dwSchedId = 0;
    u->line.StartRxTx(PwmRxThread, PwmTxThread, u, &dwRxId, &dwTxId);
    u->line.NameStepThread(kLineKindReceive, dwRxId);
    u->line.NameStepThread(kLineKindTransmit, dwTxId);
    u->hSchedThread = CreateThread(nullptr, 0, PwmScheduleThread, u, 0, &dwSchedId);
    if (!u->hSchedThread) return;
    u->line.NameStepThread(kLineKindSchedule, dwSchedId);
    SetThreadPriority(u->hSchedThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void PwmExit(PwmUnit* u)
{
    if (!u->line.RunMade()) return;
    TraceFormat(u->pConst->pszSource, __LINE__, "Exit%s() -1-", u->pConst->pszWord);
    // No pulse of the run event: a thread it woke would run one more step
    // of a stopped diagnosis (the parameter base marked ready without one).
    // Every thread sees the exit flag within its 100 ms wait for the run.
    u->line.RequestExit();
    SetEvent(u->hevJobDone);
    SetEvent(u->hevCO2Done);
    TraceFormat(u->pConst->pszSource, __LINE__, "Exit%s() -2-", u->pConst->pszWord);
    SetEvent(u->hevResponse);
    LineEndThread(&u->hSchedThread, &u->fSchedDone, kPwmThreadEnd);
    TraceFormat(u->pConst->pszSource, __LINE__, "Exit%s() -3-", u->pConst->pszWord);
    SetEvent(u->hevRxWake);
    u->line.EndRx(kPwmThreadEnd);
    TraceFormat(u->pConst->pszSource, __LINE__, "Exit%s() -4-", u->pConst->pszWord);
    u->lineIdle.Release();
    SetEvent(u->hevTxRequest);
    u->line.EndTx(kPwmThreadEnd);
    TraceFormat(u->pConst->pszSource, __LINE__, "Exit%s() -5-", u->pConst->pszWord);
    u->line.CloseRun();
    for (HANDLE* ph : {&u->hevBusReady, &u->hevLineQuiet, &u->hevTxRequest, &u->hevResponse, &u->hevJobDone, &u->hevCO2Done,
                       &u->hevRxWake})
        CloseHandleOnce(ph);
    u->line.ReleaseAdapter();
    DeleteCriticalSection(&u->csRx);
}

void PwmStart(PwmUnit* u)
{
    if (!u->line.RunMade() || u->line.RunSet()) return;
    Settings.Setting.iAutoStart = 0;
    SetupComSettings(&u->comSettings);
    u->line.SetAdapterLine(fUsbAdapter);
    if (!u->line.OverAdapter() && !OpenCom(u)) return;
    if (!fCreateParBase(u->pConst->pParDef, kPwmParCount)) {
        if (!u->line.OverAdapter()) u->line.CloseAsIs();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    const BYTE bFaults = kPwmFaultCountStart;
    SetParValue(kPwmRowFaultCount, PVK_BYTE, 1, &bFaults);
    ResetRun(u);
    Sleep(kPwmStartSettleMs);
    for (DWORD i = 0; i < kPwmParCount; i++) {
        if (!GetParAvail(i)) SetParAvail(i, 1);
        if (!GetParValid(i)) SetParValid(i, 1);
    }
    Sleep(kPwmStartSettleMs);
    u->iScheduleState = SS_WAKEUP;
    u->lineIdle.Reset();
    ResetEvent(u->hevTxRequest);
    ResetEvent(u->hevResponse);
    u->line.SetRun();
    if (u->fProbe) return;
    DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(u->pConst->idDialog), Program.hwndToolbar,
                    u->pConst->pfnDlgProc, reinterpret_cast<LPARAM>(u));
}

void PwmStop(PwmUnit* u)
{
    if (u->line.OverAdapter() && u->line.Adapter()) _NUSB_Reset(u->line.Adapter());
    if (!u->line.RunSet()) return;
    u->line.ClearRun();
    InterlockedExchange(&u->lTxWanted, 0);
    u->lineIdle.Release();
    SetEvent(u->hevTxRequest);
    SetEvent(u->hevRxWake);
    SetEvent(u->hevResponse);
    // Closing the line under a thread still in an exchange would pull the
    // port or the adapter from under its read.
    const BOOL fQuiet = u->line.WaitQuietEvery(kPwmStopQuietBoundMs, kPwmStopPollMs);
    DestroyParBase();
    if (!fQuiet) {
        TraceLine(u->pConst->pszSource, __LINE__, "Stop: a thread stayed in its step; the line stays open");
        return;
    }
    u->line.CloseAsIs();
}

BOOL PwmProbe(PwmUnit* u)
{
    const DWORD kProbeTries = 150, kProbeStepMs = 100;
    u->fProbe = TRUE;
    u->fProbeOk = u->fProbeFail = FALSE;
    PwmStart(u);
    for (DWORD i = 0; i < kProbeTries && !u->fProbeOk && !u->fProbeFail && !u->line.ExitRequested() &&
                      u->line.RunSet();
         i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    PwmStop(u);
    u->fProbe = FALSE;
    return u->fProbeOk;
}

int PwmGetCapability(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_HEATER_ON:
    case CAP_HEATER_OFF:
    case CAP_PARKING_HEATING:
    case CAP_VENTILATION:
    case CAP_CO2_ADJUST:
    case CAP_CO2_ADJUST_COLD:
    case CAP_VOLTAGE_ADJUST:
    case CAP_GLOWPLUG_ADJUST:
    case CAP_DATASET_MENU:
    case CAP_NBUS_BLOCKMODE:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return 3;
    default: return 0;
    }
}

void PwmGetComponentTestInfo(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    std::memset(pInfo, 0, sizeof *pInfo);
    struct Entry {
        int iEntry;
        DWORD dwRow;
        DWORD nDecimals;
        DWORD nDivisor;
    };
    const Entry aEntries[] = {{1, 6, 0, 0}, {2, 4, 2, 5}, {3, 3, 1, 5}, {4, 7, 1, 5}, {5, 23, 0, 0}, {13, 25, 0, 0}, {14, 24, 0, 0}};
    for (const Entry& e : aEntries) {
        if (!GetParAvail(e.dwRow)) continue;
        wchar_t szName[kComponentNameChars * 2] = {};
        GetParName(e.dwRow, szName, kComponentNameChars * 2, FALSE);
        wchar_t* pBreak = wcschr(szName, L'\n');
        if (pBreak) *pBreak = 0;
        wcsncpy(pInfo->szName[e.iEntry], szName, kComponentNameChars - 1);
        GetParUnit(e.dwRow, pInfo->szUnit[e.iEntry], kComponentUnitChars);
        pInfo->nDecimals[e.iEntry] = e.nDecimals;
        pInfo->nDivisor[e.iEntry] = e.nDivisor;
    }
    const struct {
        int iEntry;
        UINT idText;
    } aTexts[] = {{6, IDS_PAR_YELLOW_LED}, {7, IDS_PAR_GREEN_LED}};
    for (const auto& t : aTexts) {
        LoadStringW(hResInstance, t.idText, pInfo->szName[t.iEntry], kComponentNameChars);
        wchar_t* pBreak = wcschr(pInfo->szName[t.iEntry], L'\n');
        if (pBreak) *pBreak = 0;
    }
}
