#include "devices/kline/kline_frame.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/uiwait.h"
#include "core/winutil.h"
#include "ui/dataset.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const DWORD kRunPollMs = 100;
const DWORD kIdleSleepMs = 10;
const DWORD kPausePollMs = 10;
const DWORD kStartSettleMs = 100;
const DWORD kProbeStepMs = 100;
const DWORD kProbeSteps = 149;     // about 15 s
const DWORD kJobPollMs = 100;
const DWORD kCommandPollMs = 100;

bool OverAdapter(const KLineModule* p)
{
    return fUsbAdapter && !p->pValues->fComOnly;
}

bool Running(const KLineModule* p)
{
    return p->link.Running() != FALSE;
}

void SetState(KLineModule* p, DWORD dwState)
{
    p->SchedState = dwState;
}

void Wake(KLineModule* p)
{
    if (p->hevWake) SetEvent(p->hevWake);
}

// A request from a slot may end an idle wait; one the schedule thread sets
// itself (a handler chaining the next entry) needs no wake, and a set event
// is a server call per exchange.
void WakeFromOutside(KLineModule* p)
{
    if (GetCurrentThreadId() != p->dwScheduleThreadId) Wake(p);
}

// Waits dwMs on the timing utilities' clock, polled every kPausePollMs and
// ended early when the run ends or the module exits. pszWhat names the pause
// in the trace, written once its timer runs.
void PauseWhileRunning(const KLineModule* p, DWORD dwMs, const char* pszWhat)
{
    if (dwMs == 0) return;
    MsTimeout tmrWait;
    TimeoutStart(&tmrWait, dwMs);
    TRACE_FORMAT(p->pValues->pszTraceSource, "%s: pause of %u ms", pszWhat, static_cast<unsigned>(dwMs));
    while (!TimeoutExpired(&tmrWait) && Running(p) && !p->link.ExitRequested()) Sleep(kPausePollMs);
}

// The walker's exchange. A handler that keeps asking for a further answer
// is bounded: after dwMaxFurtherWaits waits in a row the entry fails as a
// lost link instead of holding the schedule thread for ever.
struct ExchangeContext {
    KLineModule* pModule;
    DWORD cWaits;
};

BOOL Exchange(void* pvContext, const BYTE* pbPayload, DWORD cbPayload, const BYTE** ppbAnswer, DWORD* pcbAnswer)
{
    ExchangeContext* pCtx = static_cast<ExchangeContext*>(pvContext);
    KLineModule* p = pCtx->pModule;
    if (cbPayload > 0) {
        pCtx->cWaits = 0;
    } else if (++pCtx->cWaits > p->pValues->pLine->dwMaxFurtherWaits) {
        TRACE_LINE(p->pValues->pszTraceSource, "fExecMsgTableEntry() too many further answers");
        return FALSE;
    }
    if (!p->link.Exchange(pbPayload, cbPayload)) return FALSE;
    *ppbAnswer = p->link.Answer(pcbAnswer);
    return TRUE;
}

void Progress(void*, LONG lPosition)
{
    SetInitProgressPos(lPosition);
}

// A cycle with nothing to send until the slow period ends (the heater off,
// no request): the wait ends at a request, a free telegram, a stop or exit,
// or when the module's SS_RUN1 hook next needs the line. Without it the
// schedule would hand the cycle on at once, round after round.
void IdleWait(void* pvContext, DWORD dwBoundMs)
{
    KLineModule* p = static_cast<ExchangeContext*>(pvContext)->pModule;
    if (p->dwRun1DueMs < dwBoundMs) dwBoundMs = p->dwRun1DueMs;
    if (dwBoundMs == 0 || p->lFreeReq || p->lRestartInit) return;
    WaitForSingleObject(p->hevWake, dwBoundMs);
}

// Empty cycles may be passed over while nothing of the module's own is
// due: no free telegram, no new initial pass, and no SS_RUN1 hook that
// asked for the line at a time (a skipped cycle would run it late).
BOOL NothingDue(void* pvContext)
{
    const KLineModule* p = static_cast<ExchangeContext*>(pvContext)->pModule;
    return p->dwRun1DueMs == INFINITE && !p->lFreeReq && !p->lRestartInit && p->link.Running();
}

// ---- SS_WAKEUP ----------------------------------------------------------------

void AdapterFailed(KLineModule* p, UINT idText)
{
    SetInitProgressDone();
    fShowError(hwndFrame, idText);
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    SetState(p, SS_IDLE);
}

bool ConnectAdapter(KLineModule* p)
{
    const KLineModuleValues* v = p->pValues;
    DWORD dwSerial = 0;
    const UsbConnectResult result = p->link.ConnectAdapter(iUsbAdapter, &p->USBVers, &dwSerial);
    if (result != UCR_OK) {
        AdapterFailed(p, UsbConnectFailureText(result));
        return false;
    }
    if (v->fRevisionInTitle) {
        dwAdapterHwRevision = p->USBVers.dwHwRevision;
        UpdateFrameTitle();
    }
    Program.dwAdapterSerial = dwSerial;
    SetParValue(v->iAdapterSerialRow, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    SetParAvail(v->iAdapterSerialRow, 1);
    return true;
}

// The serial path: the port to the schedule thread alone, the pause the unit
// needs after its last exchange, the pattern, the port back to the receiver.
bool WakeUpLine(KLineModule* p)
{
    const KLineModuleValues* v = p->pValues;
    SetParAvail(v->iAdapterSerialRow, 0);
    if (!p->link.Park()) {
        if (Running(p) && !p->link.ExitRequested()) SetState(p, SS_EXIT);
        return false;
    }
    PauseWhileRunning(p, v->dwWakeupPauseMs, "wake-up");
    if (!Running(p) || p->link.ExitRequested()) return false;
    AddProtocolLineById(IDS_WAKEUP, PLC_NOTE);
    if (!p->link.WakeUp(v->pfnWakeupPattern)) {
        AddProtocolLineById(IDS_WAKEUP_FAULT, PLC_ERROR);
        SetState(p, SS_EXIT);
        return false;
    }
    // Wrong or missing key bytes leave the link unconnected: the exchange
    // that follows fails and the schedule wakes the unit again.
    if (v->pLine->cbKeyBytes && p->link.ReadKeyBytes() == KKR_OK) {
        p->fConnected = TRUE;
        if (p->fProbe) p->fProbeOk = TRUE;
    }
    p->link.Listen();
    return true;
}

// The waits in a row count from each connection attempt: counted on, the
// wait for what a unit sends unasked after its wake-up (the Brondel's
// identification) failed at once on every attempt after the first.
void ResetFurtherWaits(KLineModule* p)
{
    ExchangeContext* pCtx = static_cast<ExchangeContext*>(p->world.pvContext);
    if (pCtx) pCtx->cWaits = 0;
}

// The link's start took the line constants' pair; each connect addresses
// the unit of the record served.
void UseRecordAddresses(KLineModule* p)
{
    p->link.SetAddresses(p->bRecordTarget, p->bRecordSource);
}

void StepWakeup(KLineModule* p)
{
    UseRecordAddresses(p);
    if (!KLineConnect(p)) return;
    PauseWhileRunning(p, OverAdapter(p) ? p->pValues->dwAfterAdapterConnectMs : p->pValues->dwAfterWakeupMs,
                      "after connect");
    if (!Running(p) || p->link.ExitRequested()) return;
    ResetFurtherWaits(p);
    SetState(p, SS_INIT);
    p->bVariant = p->pValues->bConnectVariant;
    MsgWalkReset(&p->walk);
    SetInitProgressRange(p->pValues->nEntries);
}

// ---- the walks ------------------------------------------------------------------

void StepInit(KLineModule* p)
{
    if (MsgWalkInit(&p->world, &p->walk)) {
        p->wKeyword = 0;
        ParBaseInitOk();
        SetState(p, SS_RUN1);
        MsgWalkStartSlowPeriod(&p->world, &p->walk);
        SetInitProgressDone();
        return;
    }
    if (p->fProbe && (p->fProbeOk || p->fProbeBad)) SetState(p, SS_IDLE);
}

// fSendFreeTelegram: the user's telegram with its own addresses; its answer
// goes to no handler (it stands in the protocol).
BOOL SendFreeTelegram(KLineModule* p)
{
    const FreeTelegram tele = p->FreeTele;
    if (tele.fViewAnswer && hwndFrame) SendMessageW(hwndFrame, WM_FREE_TELE_BEGIN, 0, 0);
    p->link.SetAddresses(tele.bTarget, tele.bSource);
    const BOOL fOk = p->link.Exchange(tele.abData, tele.cbData);
    UseRecordAddresses(p);
    if (tele.fViewAnswer && hwndFrame) PostMessageW(hwndFrame, WM_FREE_TELE_END, 0, 0);
    return fOk;
}

void StepRun1(KLineModule* p)
{
    if (p->pValues->pfnRun1) {
        p->dwRun1DueMs = p->pValues->pfnRun1(p);
        if (p->SchedState != SS_RUN1) return;
    }
    if (InterlockedExchange(&p->lFreeReq, 0) && !SendFreeTelegram(p)) {
        SetState(p, SS_EXIT);
        return;
    }
    if (p->SchedState == SS_RUN1) SetState(p, SS_RUN2);
}

// ---- SS_EXIT --------------------------------------------------------------------

bool OutputsOn(const KLineModule* p)
{
    const KLineModuleValues* v = p->pValues;
    return v->pfnSwitchOff && v->pfnOutputsOn && v->pfnOutputsOn();
}

void StepExit(KLineModule* p)
{
    const KLineModuleValues* v = p->pValues;
    if (v->pfnOnLinkLost) v->pfnOnLinkLost(p);
    // The link may only have been lost for a while: a switched-on output is
    // switched off while the unit may still hear it.
    if (OutputsOn(p)) v->pfnSwitchOff(p);
    KLineEndJob(p, TRUE);
    KLineEndCommand(p, TRUE);
    if (p->fConnected) {
        SetInitProgressDone();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        SetState(p, SS_IDLE);
        return;
    }
    p->cConnect++;
    TRACE_FORMAT(v->pszTraceSource, "connection attempt %d failed", static_cast<int>(p->cConnect));
    if (p->cConnect < v->dwConnectAttempts) {
        SetInitProgressDone();
        PauseWhileRunning(p, v->dwReconnectPauseMs, "reconnect");
        SetState(p, SS_WAKEUP);
        return;
    }
    if (p->fProbe) {
        p->fProbeBad = TRUE;
        SetState(p, SS_IDLE);
        return;
    }
    SetInitProgressDone();
    fShowError(hwndFrame, IDS_NO_COMMUNICATION);
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    SetState(p, SS_IDLE);
}

// A stop or an exit asked for the module's switch-off: sent while the line
// carries telegrams, and answered in any case so that the asker goes on.
void TakeSwitchOff(KLineModule* p)
{
    if (!InterlockedExchange(&p->lSwitchOffReq, 0)) return;
    if (p->SchedState >= SS_INIT && p->SchedState <= SS_RUN4 && OutputsOn(p)) p->pValues->pfnSwitchOff(p);
    p->fSwitchOffDone = TRUE;
}

void RunStep(KLineModule* p)
{
    TakeSwitchOff(p);
    // A single-cell write runs the whole initial pass again (with the start
    // of communication); the slot asks by this flag, never by writing the
    // state under the schedule thread.
    if (InterlockedExchange(&p->lRestartInit, 0) && p->SchedState >= SS_INIT && p->SchedState <= SS_RUN4) {
        p->walk.i = 0;
        SetState(p, SS_INIT);
    }
    switch (p->SchedState) {
    case SS_IDLE: Sleep(kIdleSleepMs); break;
    case SS_WAKEUP: StepWakeup(p); break;
    case SS_INIT: StepInit(p); break;
    case SS_RUN1: StepRun1(p); break;
    case SS_RUN2: MsgWalkSlow(&p->world, &p->walk); break;
    case SS_RUN3: MsgWalkFast(&p->world, &p->walk); break;
    case SS_RUN4: MsgWalkEvent(&p->world, &p->walk); break;
    case SS_EXIT: StepExit(p); break;
    default:
        if (p->pValues->pfnModuleStep) p->pValues->pfnModuleStep(p, p->SchedState);
        else SetState(p, SS_IDLE);
        break;
    }
}

// A module's state line when the state changed since the last turn.
void TraceStateChange(KLineModule* p)
{
    const DWORD dwState = p->SchedState;
    if (!p->pValues->pfnStateTraceText || dwState == p->dwTracedState) return;
    p->dwTracedState = dwState;
    const char* pszText = p->pValues->pfnStateTraceText(dwState);
    if (pszText) TRACE_LINE(p->pValues->pszTraceSource, pszText);
}

DWORD WINAPI ScheduleThread(LPVOID lpParameter)
{
    KLineModule* p = static_cast<KLineModule*>(lpParameter);
    while (!p->link.ExitRequested()) {
        TraceStateChange(p);
        if (!p->link.WaitForRun(kRunPollMs)) continue;
        if (!p->link.EnterStep()) continue;
        // Again after the wait: a start sets the state while the thread waits.
        TraceStateChange(p);
        RunStep(p);
        KLineStepEnd(&p->link, KTK_SCHEDULE);
        p->link.LeaveStep();
    }
    p->fSchedDone = TRUE;
    return 0;
}

// ---- start and stop -------------------------------------------------------------

// Before a stop or an exit ends the run: the schedule thread sends the
// module's switch-off and the caller waits for it, bounded (serving sent
// messages on the user-interface thread).
void SwitchOffBeforeEnd(KLineModule* p)
{
    if (!OutputsOn(p) || !Running(p) || p->link.ExitRequested()) return;
    if (GetCurrentThreadId() == p->dwScheduleThreadId) return;
    p->fSwitchOffDone = FALSE;
    InterlockedExchange(&p->lSwitchOffReq, 1);
    Wake(p);
    if (!UiWaitForFlag(&p->fSwitchOffDone, kKLineSwitchOffBoundMs, kPausePollMs))
        TRACE_LINE(p->pValues->pszTraceSource, "the switch-off before the end did not go out");
}

void FreeRun(KLineModule* p)
{
    p->link.CloseLine();
    DestroyParBase();
    p->fStopPending = FALSE;
}

BOOL FinishPendingStop(KLineModule* p)
{
    if (!p->fStopPending) return TRUE;
    if (!p->link.Quiet()) return FALSE;
    FreeRun(p);
    return TRUE;
}

void PrepareParameters(const KLineModuleValues* v)
{
    for (DWORD i = 0; i < v->nParDefs; i++) {
        if (!GetParAvail(i)) SetParAvail(i, 1);
        if (!GetParValid(i)) SetParValid(i, 1);
    }
}

// A job's wait: until the job ends, the run stops (the stop fails it) or the
// module exits. FALSE when the module exits.
bool WaitForJob(KLineModule* p)
{
    for (;;) {
        if (WaitForSingleObject(p->hevJobDone, kJobPollMs) == WAIT_OBJECT_0) return !p->link.ExitRequested();
        if (p->link.ExitRequested()) return false;
        if (!Running(p)) {
            p->fJobFailed = TRUE;
            return true;
        }
    }
}

// Runs a job with dwBits requested. Refused while no diagnosis runs: no
// schedule thread would take it and the caller would wait for ever.
BOOL RunJob(KLineModule* p, EepromJob* pJob, DWORD dwBits)
{
    if (!pJob || !pJob->pCells || pJob->wEnd <= pJob->wFirst) return FALSE;
    // A job beyond the module's cells would be addressed with a cut address
    // (the block telegrams carry one byte) and land on other cells.
    if (p->pValues->wCellEnd && pJob->wEnd > p->pValues->wCellEnd) return FALSE;
    if (!Running(p) || p->link.ExitRequested()) return FALSE;
    p->pJob = pJob;
    p->fJobFailed = FALSE;
    ResetEvent(p->hevJobDone);
    KLineSetRequest(p, dwBits);
    if (!WaitForJob(p)) {
        Sleep(kJobPollMs);
        p->pJob = nullptr;
        return FALSE;
    }
    p->pJob = nullptr;
    return p->fJobFailed ? FALSE : TRUE;
}

}  // namespace

const MsgWalkRules KLineWalkRules = {
    MWIN_VARIANT,
    MSG_ALL_CLASSES,      // every scheduled entry goes once into the initial pass
    MFR_ONE_PER_CYCLE,
    MSS_NEXT_AT_ONCE,
    MSR_ON_TO_FAST,
    FALSE,
    0,
};

const MsgResultRule aKLineResults[] = {
    {KRX_OK, MRA_DONE, 0},
    {KRX_ABORT, MRA_STATE, SS_EXIT},
    {KRX_WAIT, MRA_WAIT, 0},
};
const DWORD kKLineResultCount = sizeof(aKLineResults) / sizeof(aKLineResults[0]);

const BYTE* KLineAnswer(const KLineModule* pModule, DWORD* pcbAnswer)
{
    return pModule->link.Answer(pcbAnswer);
}

const BYTE* KLineSentTelegram(const KLineModule* pModule, DWORD* pcbRequest)
{
    return pModule->link.Telegram(pcbRequest);
}

void KLineSetRequest(KLineModule* pModule, DWORD dwBits)
{
    MsgSetRequestBits(&pModule->dwReqFlags, dwBits);
    WakeFromOutside(pModule);
}

void KLineClearRequest(KLineModule* pModule, DWORD dwBits)
{
    MsgClearRequestBits(&pModule->dwReqFlags, dwBits);
}

void KLineEndJob(KLineModule* pModule, BOOL fFailed)
{
    pModule->fJobFailed = fFailed;
    if (pModule->hevJobDone) SetEvent(pModule->hevJobDone);
}

// The failed flag is set before the event: a slot woken by the link
// failure, the stop or the exit must not read a success that an earlier
// command left (the event alone let a CO2 value or a command report done
// after the link was lost).
void KLineEndCommand(KLineModule* pModule, BOOL fFailed)
{
    pModule->fCmdFailed = fFailed;
    if (pModule->hevCmdDone) SetEvent(pModule->hevCmdDone);
}

BOOL KLineRunCommand(KLineModule* p, DWORD dwBits)
{
    if (!p->pValues || !p->hevCmdDone || !Running(p) || p->link.ExitRequested()) return FALSE;
    ResetEvent(p->hevCmdDone);
    p->fCmdFailed = FALSE;
    KLineSetRequest(p, dwBits);
    for (;;) {
        if (WaitForSingleObject(p->hevCmdDone, kCommandPollMs) == WAIT_OBJECT_0) break;
        if (p->link.ExitRequested() || !Running(p)) return FALSE;
    }
    return !p->fCmdFailed && !p->link.ExitRequested() && Running(p);
}

void KLineSetFastClasses(KLineModule* pModule, DWORD dwClasses)
{
    pModule->dwFastClasses = dwClasses;
    Wake(pModule);
}

BOOL KLineConnect(KLineModule* p)
{
    if (OverAdapter(p)) {
        // A reconnect keeps the open adapter: no second firmware download.
        return p->link.AdapterOpen() || ConnectAdapter(p);
    }
    return WakeUpLine(p);
}

void KLinePause(KLineModule* pModule, DWORD dwMs, const char* pszWhat)
{
    PauseWhileRunning(pModule, dwMs, pszWhat);
}

void KLineSetState(KLineModule* pModule, DWORD dwState)
{
    SetState(pModule, dwState);
}

void KLineInit(KLineModule* p, const KLineModuleValues* v)
{
    p->pValues = v;
    p->fSchedDone = FALSE;
    p->fStopPending = FALSE;
    p->SchedState = SS_IDLE;
    p->bRecordTarget = v->pLine->bTarget;
    p->bRecordSource = v->pLine->bSource;
    if (!p->link.Init(v->pLine)) {
        TRACE_LINE(v->pszTraceSource, "Init - line not ready");
        return;
    }
    static_assert(kMsgMaxRequestWords >= 1, "one request word");
    MsgWalkWorld& w = p->world;
    w = MsgWalkWorld();
    w.pRules = v->pRules;
    for (MsgTable& t : w.aTables) t = {v->pvTable, v->nEntries, v->pfnReadEntry};
    w.apdwRequestWords[0] = &p->dwReqFlags;
    w.pdwState = &p->SchedState;
    w.pbVersion = &p->bVariant;
    w.pdwSlowPeriodMs = &p->dwSlowPeriodMs;
    w.states = {v->dwCycleEndState, SS_RUN2, SS_RUN3, SS_RUN4, SS_EXIT};
    w.pResults = v->pResults;
    w.nResults = v->nResults;
    w.pfnExchange = Exchange;
    w.pfnProgress = Progress;
    w.pfnIdleWait = IdleWait;
    w.pfnNothingDue = NothingDue;
    w.pdwFastClasses = &p->dwFastClasses;
    w.pvContext = new ExchangeContext{p, 0};
    w.pszTraceSource = v->pszTraceSource;
    w.pszThreadName = v->pszWord;
    p->hevJobDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (v->fSixthEvent) p->hevCmdDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    p->hevWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD dwThreadId = 0;
    p->hScheduleThread = CreateThread(nullptr, 0, ScheduleThread, p, 0, &dwThreadId);
    p->dwScheduleThreadId = dwThreadId;
    if (p->hScheduleThread) SetThreadPriority(p->hScheduleThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void KLineExit(KLineModule* p)
{
    const KLineModuleValues* v = p->pValues;
    if (!v) return;
    const char* pszSource = v->pszTraceSource;
    TRACE_FORMAT(pszSource, "Exit%s() -1-", v->pszWord);
    SwitchOffBeforeEnd(p);
    p->link.RequestExit();
    KLineEndJob(p, TRUE);
    KLineEndCommand(p, TRUE);
    Wake(p);
    TRACE_FORMAT(pszSource, "Exit%s() -2-", v->pszWord);
    LineEndThread(&p->hScheduleThread, &p->fSchedDone, kKLineThreadEnd);
    TRACE_FORMAT(pszSource, "Exit%s() -3-", v->pszWord);
    p->link.Exit();
    if (p->fStopPending) {
        DestroyParBase();
        p->fStopPending = FALSE;
    }
    TRACE_FORMAT(pszSource, "Exit%s() -4-", v->pszWord);
    delete static_cast<ExchangeContext*>(p->world.pvContext);
    p->world.pvContext = nullptr;
    CloseHandleOnce(&p->hevJobDone);
    CloseHandleOnce(&p->hevCmdDone);
    CloseHandleOnce(&p->hevWake);
    TRACE_FORMAT(pszSource, "Exit%s() -5-", v->pszWord);
}

BOOL KLineIsRunning(const KLineModule* p)
{
    return Running(p) ? TRUE : FALSE;
}

void KLineStart(KLineModule* p)
{
    const KLineModuleValues* v = p->pValues;
    if (!v || !p->link.Initialised() || Running(p)) return;
    // The frame's automatic start does not come back in while this box is
    // open (its timer step guards itself).
    if (!p->fProbe && v->pfnMayStart && !v->pfnMayStart()) return;
    if (!FinishPendingStop(p)) {
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    // Nothing of an earlier run stays: a pending request would reach the
    // unit connected now.
    p->dwReqFlags = 0;
    p->lFreeReq = 0;
    p->lSwitchOffReq = 0;
    p->lRestartInit = 0;
    p->bVariant = 0;
    p->cConnect = 0;
    p->fConnected = FALSE;
    p->wKeyword = 0;
    p->fCmdFailed = FALSE;
    p->dwFastClasses = MSG_FAST;
    p->dwRun1DueMs = INFINITE;
    p->dwSlowPeriodMs = v->dwSlowPeriodMs;
    ResetFurtherWaits(p);
    if (v->pfnOnStart) v->pfnOnStart();
    if (OverAdapter(p)) {
        p->link.UseAdapter();
    } else {
        ComSettings settings;
        KLineFillComSettings(v->pLine, static_cast<DWORD>(Settings.Setting.iComPort), &settings);
        if (Settings.Setting.iComPort == 0) {
            ModuleStartRefused(IDS_COM_PORT_NOT_SELECTED);
            return;
        }
        if (!p->link.OpenCom(&settings)) {
            ModuleStartRefused(IDS_COM_PORT_UNUSABLE);
            return;
        }
    }
    if (!fCreateParBase(v->pParDefs, v->nParDefs)) {
        p->link.CloseLine();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    Sleep(kStartSettleMs);
    PrepareParameters(v);
    if (v->pfnAfterPrepare) v->pfnAfterPrepare();
    SetInitProgressDone();
    Sleep(kStartSettleMs);
    p->SchedState = SS_WAKEUP;
    p->link.SetProbing(p->fProbe);
    p->link.Start();
}

void KLineStop(KLineModule* p)
{
    if (!p->pValues) return;
    if (!Running(p)) {
        FinishPendingStop(p);
        return;
    }
    SwitchOffBeforeEnd(p);
    p->link.Stop();
    KLineEndJob(p, TRUE);
    KLineEndCommand(p, TRUE);
    Wake(p);
    // The threads may be inside an exchange or a wake-up: the parameter base
    // and the line stay until all three have left their steps (freeing them
    // after a fixed pause let a thread still in an exchange write into a
    // freed base and a closed port).
    if (p->link.WaitQuiet(kKLineStopQuietBoundMs)) {
        FreeRun(p);
    } else {
        p->fStopPending = TRUE;
        TRACE_LINE(p->pValues->pszTraceSource, "Stop() a thread is still inside its step: the line and the base stay");
    }
    SetInitProgressDone();
}

BOOL KLineProbe(KLineModule* p)
{
    p->fProbe = TRUE;
    p->fProbeOk = FALSE;
    p->fProbeBad = FALSE;
    KLineStart(p);
    for (DWORD i = 0; i < kProbeSteps && !p->fProbeOk && !p->fProbeBad && !p->link.ExitRequested() && Running(p); i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    KLineStop(p);
    p->fProbe = FALSE;
    p->link.SetProbing(FALSE);
    return p->fProbeOk;
}

BOOL KLineHasFaults(const KLineModule* p)
{
    if (!p->pValues) return FALSE;
    BYTE bCount = 0;
    GetParValue(p->pValues->iFaultCountRow, PVK_BYTE, sizeof(bCount), &bCount);
    return bCount != 0;
}

void KLineClearFaults(KLineModule* p)
{
    if (p->pValues) KLineSetRequest(p, p->pValues->dwClearFaultsBits);
}

BOOL KLineEepromRead(KLineModule* p, EepromJob* pJob)
{
    return p->pValues ? RunJob(p, pJob, p->pValues->dwEepromReadBits) : FALSE;
}

BOOL KLineEepromWrite(KLineModule* p, EepromJob* pJob)
{
    if (!p->pValues || !RunJob(p, pJob, p->pValues->dwEepromWriteBits)) return FALSE;
    if (p->pValues->dwEepromWriteDoneBits) KLineSetRequest(p, p->pValues->dwEepromWriteDoneBits);
    return TRUE;
}

namespace {

// A local job of one cell; FALSE when the module cannot describe it.
bool OneCellJob(KLineModule* p, WORD wAddress, EepromJob* pJob)
{
    *pJob = EepromJob();
    pJob->cb = kEepromJobCb;
    if (!p->pValues->pfnEepromGetInfo(pJob)) return false;
    if (wAddress < pJob->wFirst || wAddress >= pJob->wEnd) {
        FreeDataset(pJob);
        return false;
    }
    pJob->wFirst = wAddress;
    pJob->wEnd = static_cast<WORD>(wAddress + 1);
    return true;
}

}  // namespace

BOOL KLineEepromReadCell(KLineModule* p, WORD wAddress, BYTE* pbValue)
{
    // Addresses from the data set's end on would index past the cells.
    if (!p->pValues || !pbValue || wAddress >= p->pValues->wCellEnd) return FALSE;
    EepromJob job;
    if (!OneCellJob(p, wAddress, &job)) return FALSE;
    job.pCells[wAddress].bFlags = CELL_READ;
    const BOOL fOk = KLineEepromRead(p, &job);
    if (fOk) *pbValue = job.pCells[wAddress].bValue;
    FreeDataset(&job);
    return fOk;
}

BOOL KLineEepromWriteCell(KLineModule* p, WORD wAddress, BYTE bValue)
{
    if (!p->pValues || wAddress >= p->pValues->wCellEnd) return FALSE;
    if (!Running(p)) return FALSE;
    EepromJob job;
    if (!OneCellJob(p, wAddress, &job)) return FALSE;
    job.pCells[wAddress].bValue = bValue;
    job.pCells[wAddress].bFlags = CELL_WRITE;
    InterlockedExchange(&p->lRestartInit, 1);
    Wake(p);
    const BOOL fOk = KLineEepromWrite(p, &job);
    FreeDataset(&job);
    return fOk;
}

BOOL KLineSetRecordAddresses(KLineModule* p, BYTE bTarget, BYTE bSource)
{
    if (Running(p)) return FALSE;
    p->bRecordTarget = bTarget;
    p->bRecordSource = bSource;
    return TRUE;
}

BOOL KLineGetTelegramAddresses(const KLineModule* p, BYTE* pabTargetSource)
{
    if (!pabTargetSource || !p->pValues) return FALSE;
    pabTargetSource[0] = p->bRecordTarget;
    pabTargetSource[1] = p->bRecordSource;
    return TRUE;
}

BOOL KLineSendFreeTelegram(KLineModule* p, const FreeTelegram* pTelegram)
{
    // 0 data bytes would turn into a wait without sending, and more than the
    // receiver's limit could not be framed (7-bit length) or answered.
    if (!pTelegram || !p->pValues || pTelegram->cbData == 0 || pTelegram->cbData > p->pValues->pLine->bMaxData)
        return FALSE;
    p->FreeTele = *pTelegram;
    InterlockedExchange(&p->lFreeReq, 1);
    Wake(p);
    return TRUE;
}
