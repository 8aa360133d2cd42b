#include "core/msg_walker.h"

#include <cstring>

#include "core/trace.h"

namespace {

volatile LONG* AsLong(volatile DWORD* pdw)
{
    return reinterpret_cast<volatile LONG*>(pdw);
}

MsgEntryView ReadEntry(const MsgTable* pTable, DWORD iEntry)
{
    MsgEntryView view = {};
    pTable->pfnRead(pTable->pvEntries, iEntry, &view);
    return view;
}

const MsgTable* TableOf(const MsgWalkWorld* pWorld, MsgWalkKind kind)
{
    return &pWorld->aTables[kind];
}

BYTE VersionNow(const MsgWalkWorld* pWorld)
{
    return *pWorld->pbVersion;
}

BOOL InWindow(MsgWindowRule rule, const MsgEntryView* pEntry, BYTE bVersion)
{
    if (rule == MWIN_VARIANT) return pEntry->bVerMin == 0 || bVersion == 0 || pEntry->bVerMin == bVersion;
    return bVersion >= pEntry->bVerMin && bVersion <= pEntry->bVerMax;
}

void SetState(const MsgWalkWorld* pWorld, DWORD dwState)
{
    *pWorld->pdwState = dwState;
}

BOOL StateIs(const MsgWalkWorld* pWorld, DWORD dwState)
{
    return *pWorld->pdwState == dwState;
}

void Progress(const MsgWalkWorld* pWorld, LONG lPosition)
{
    if (pWorld->pfnProgress) pWorld->pfnProgress(pWorld->pvContext, lPosition);
}

void StepProgress(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    Progress(pWorld, ++pWalk->lProgress);
}

void HandOverPause(const MsgWalkWorld* pWorld)
{
    if (pWorld->pRules->dwHandOverPauseMs) Sleep(pWorld->pRules->dwHandOverPauseMs);
}

BOOL Traces(const MsgWalkWorld* pWorld)
{
    return !pWorld->pRules->fQuiet;
}

void HandOver(const MsgWalkWorld* pWorld, DWORD dwState, const char* pszState)
{
    if (Traces(pWorld)) TRACE_FORMAT(pWorld->pszTraceSource, "%s() -> %s", pWorld->pszThreadName, pszState);
    SetState(pWorld, dwState);
}

MsgResultAction ActionOf(const MsgWalkWorld* pWorld, int iResult, DWORD* pdwState)
{
    for (DWORD k = 0; k < pWorld->nResults; k++) {
        if (pWorld->pResults[k].iResult != iResult) continue;
        *pdwState = pWorld->pResults[k].dwState;
        return pWorld->pResults[k].action;
    }
    return MRA_AGAIN;
}

// Takes the entry's request bits and runs it; traces a failure the way every
// walk does.
BOOL RunEntry(const MsgWalkWorld* pWorld, MsgWalkKind kind, const MsgEntryView* pEntry, DWORD iEntry)
{
    MsgTakeRequest(pWorld, pEntry);
    if (MsgExecEntry(pWorld, TableOf(pWorld, kind), iEntry)) return TRUE;
    if (Traces(pWorld))
        TRACE_FORMAT(pWorld->pszTraceSource, "fExecMsgTableEntry(%d) == FALSE", static_cast<int>(iEntry));
    return FALSE;
}

BOOL AnyRequest(const MsgWalkWorld* pWorld)
{
    for (volatile DWORD* pdwWord : pWorld->apdwRequestWords)
        if (pdwWord && *pdwWord != 0) return TRUE;
    return FALSE;
}

BOOL AnyEntryEligible(const MsgWalkWorld* pWorld, MsgWalkKind kind)
{
    const MsgTable* pTable = TableOf(pWorld, kind);
    const BYTE bVersion = VersionNow(pWorld);
    for (DWORD i = 0; i < pTable->nEntries; i++) {
        const MsgEntryView entry = ReadEntry(pTable, i);
        if (MsgEntryEligible(pWorld, kind, &entry, bVersion)) return TRUE;
    }
    return FALSE;
}

// The end of a cycle. A unit none of whose FAST entries fits (N-Bus 4.x)
// leaves only the SLOW entry of each period and the requests: the next
// cycles would find nothing until either comes, so the module's idle wait
// takes their time instead of a spin of hand-overs at one per pause. A cycle
// that merely sent nothing (two FAST entries outside the window in a row)
// hands on as before, so units with FAST entries keep their pace. A request
// whose entries all lie outside the unit's window stays set and sends
// nothing, so it does not keep the cycle spinning either.
void EndCycle(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    SetState(pWorld, pWorld->states.dwRun1);
    pWalk->cEvent = 0;
    if (pWorld->pfnIdleWait && !AnyEntryEligible(pWorld, MWK_EVENT) && !AnyEntryEligible(pWorld, MWK_FAST)) {
        const DWORD dwRestMs = TimeoutRemainingMs(&pWalk->tmrSlow);
        if (dwRestMs > 0) {
            pWorld->pfnIdleWait(pWorld->pvContext, dwRestMs);
            return;
        }
    }
    HandOverPause(pWorld);
}

void FastOnePerCycle(const MsgWalkWorld* pWorld, MsgWalk* pWalk, const MsgEntryView* pEntry, BOOL fEligible)
{
    if (fEligible) {
        if (Traces(pWorld))
            TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN3 exec iFast: %d", static_cast<int>(pWalk->iFast));
        // Not done: the same entry comes again at the next pass (or the
        // state the handler chose takes over).
        if (!RunEntry(pWorld, MWK_FAST, pEntry, pWalk->iFast)) return;
    }
    pWalk->iFast++;
    StepProgress(pWorld, pWalk);
    if (!StateIs(pWorld, pWorld->states.dwRun3)) return;
    HandOver(pWorld, pWorld->states.dwRun4, "SS_RUN4");
    pWalk->cEvent = 0;
    HandOverPause(pWorld);
}

void FastRunOn(const MsgWalkWorld* pWorld, MsgWalk* pWalk, const MsgEntryView* pEntry, BOOL fEligible)
{
    if (fEligible) {
        if (Traces(pWorld))
            TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN3 exec iFast: %d", static_cast<int>(pWalk->iFast));
        if (RunEntry(pWorld, MWK_FAST, pEntry, pWalk->iFast)) {
            pWalk->iFast++;
            StepProgress(pWorld, pWalk);
        }
        return;
    }
    // The first entry outside the window ends the FAST part of this cycle:
    // the entries behind it wait for the next cycle, after the requested
    // EVENT entries, instead of following at once.
    pWalk->iFast++;
    StepProgress(pWorld, pWalk);
    HandOver(pWorld, pWorld->states.dwRun4, "SS_RUN4");
    pWalk->cEvent = 0;
    HandOverPause(pWorld);
}

}  // namespace

void MsgReadTableEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView)
{
    const MsgTableEntry& e = static_cast<const MsgTableEntry*>(pvEntries)[iEntry];
    pView->pbMsg = e.abMsg;
    pView->cbMsg = e.cbMsg;
    pView->dwSchedule = e.dwSchedule;
    pView->adwReqBits[0] = e.dwReqBit;
    for (DWORD k = 1; k < kMsgMaxRequestWords; k++) pView->adwReqBits[k] = 0;
    pView->OnTxFunc = e.OnTxFunc;
    pView->OnRxFunc = e.OnRxFunc;
    pView->bVerMin = e.bVerMin;
    pView->bVerMax = e.bVerMax;
}

void MsgReadShortTableEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView)
{
    const ShortMsgTableEntry& e = static_cast<const ShortMsgTableEntry*>(pvEntries)[iEntry];
    *pView = MsgEntryView();
    pView->pbMsg = e.abMsg;
    pView->cbMsg = e.cbMsg;
    pView->dwSchedule = e.dwSchedule;
    pView->adwReqBits[0] = e.dwReqBit;
    pView->OnTxFunc = e.OnTxFunc;
    pView->OnRxFunc = e.OnRxFunc;
}

void MsgWalkReset(MsgWalk* pWalk)
{
    *pWalk = MsgWalk();
}

void MsgSetRequestBits(volatile DWORD* pdwWord, DWORD dwMask)
{
    InterlockedOr(AsLong(pdwWord), static_cast<LONG>(dwMask));
}

void MsgClearRequestBits(volatile DWORD* pdwWord, DWORD dwMask)
{
    InterlockedAnd(AsLong(pdwWord), static_cast<LONG>(~dwMask));
}

BOOL MsgEntryRequested(const MsgWalkWorld* pWorld, const MsgEntryView* pEntry)
{
    for (DWORD k = 0; k < kMsgMaxRequestWords; k++) {
        volatile DWORD* pdwWord = pWorld->apdwRequestWords[k];
        if (pdwWord && (*pdwWord & pEntry->adwReqBits[k]) != 0) return TRUE;
    }
    return FALSE;
}

BOOL MsgEntryEligible(const MsgWalkWorld* pWorld, MsgWalkKind kind, const MsgEntryView* pEntry, BYTE bVersion)
{
    if (!InWindow(pWorld->pRules->window, pEntry, bVersion)) return FALSE;
    switch (kind) {
    case MWK_INIT: return (pEntry->dwSchedule & pWorld->pRules->dwInitClasses) != 0 || MsgEntryRequested(pWorld, pEntry);
    case MWK_FAST: return (pEntry->dwSchedule & (pWorld->pdwFastClasses ? *pWorld->pdwFastClasses : MSG_FAST)) != 0;
    case MWK_SLOW: return (pEntry->dwSchedule & MSG_SLOW) != 0;
    case MWK_EVENT: return MsgEntryRequested(pWorld, pEntry);
    default: return FALSE;
    }
}

void MsgTakeRequest(const MsgWalkWorld* pWorld, const MsgEntryView* pEntry)
{
    for (DWORD k = 0; k < kMsgMaxRequestWords; k++) {
        volatile DWORD* pdwWord = pWorld->apdwRequestWords[k];
        if (pdwWord && pEntry->adwReqBits[k] != 0) MsgClearRequestBits(pdwWord, pEntry->adwReqBits[k]);
    }
}

BOOL MsgExecEntry(const MsgWalkWorld* pWorld, const MsgTable* pTable, DWORD iEntry)
{
    const char* pszSource = pWorld->pszTraceSource;
    const BOOL fTrace = Traces(pWorld);
    const MsgEntryView entry = ReadEntry(pTable, iEntry);
    if (fTrace) TRACE_FORMAT(pszSource, "fExecMsgTableEntry(%d) [ENTER]", static_cast<int>(iEntry));
    BYTE ab[kMsgWorkBytes] = {};
    const DWORD cbMsg = entry.cbMsg < kMsgPayloadBytes ? entry.cbMsg : kMsgPayloadBytes;
    memcpy(ab, entry.pbMsg, cbMsg);
    DWORD cbSend = cbMsg;
    if (entry.OnTxFunc) {
        cbSend = entry.OnTxFunc(ab, cbMsg);
        if (cbSend == 0) return TRUE;
    }
    if (fTrace) TRACE_FORMAT(pszSource, "fExecMsgTableEntry() send message (%d)", static_cast<int>(iEntry));
    for (;;) {
        const BYTE* pbAnswer = nullptr;
        DWORD cbAnswer = 0;
        if (!pWorld->pfnExchange(pWorld->pvContext, ab, cbSend, &pbAnswer, &cbAnswer)) {
            SetState(pWorld, pWorld->states.dwLinkError);
            if (fTrace) TRACE_LINE(pszSource, "fExecMsgTableEntry() [LEAVE]  FALSE");
            return FALSE;
        }
        if (!entry.OnRxFunc) return TRUE;
        if (fTrace) TRACE_FORMAT(pszSource, "fExecMsgTableEntry() call OnRxFunc(%d)", static_cast<int>(iEntry));
        const int iResult = entry.OnRxFunc(pbAnswer, cbAnswer);
        if (fTrace)
            TRACE_FORMAT(pszSource, "fExecMsgTableEntry() OnRxFunc(%d)  return %lu", static_cast<int>(iEntry),
                         static_cast<unsigned long>(iResult));
        DWORD dwState = 0;
        switch (ActionOf(pWorld, iResult, &dwState)) {
        case MRA_DONE: return TRUE;
        case MRA_STATE: SetState(pWorld, dwState); return FALSE;
        case MRA_WAIT: cbSend = 0; break;
        default: return FALSE;
        }
    }
}

BOOL MsgWalkInit(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    const MsgTable* pTable = TableOf(pWorld, MWK_INIT);
    if (pWalk->i >= pTable->nEntries) {
        pWalk->i = 0;
        return TRUE;
    }
    pWalk->lProgress = static_cast<LONG>(pWalk->i);
    Progress(pWorld, pWalk->lProgress);
    const MsgEntryView entry = ReadEntry(pTable, pWalk->i);
    if (MsgEntryEligible(pWorld, MWK_INIT, &entry, VersionNow(pWorld)) &&
        !RunEntry(pWorld, MWK_INIT, &entry, pWalk->i))
        return FALSE;
    pWalk->i++;
    StepProgress(pWorld, pWalk);
    return FALSE;
}

void MsgWalkSlow(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    const MsgWalkRules* pRules = pWorld->pRules;
    const MsgTable* pTable = TableOf(pWorld, MWK_SLOW);
    if (!TimeoutExpired(&pWalk->tmrSlow)) {
        HandOver(pWorld, pWorld->states.dwRun3, "SS_RUN3");
        HandOverPause(pWorld);
        return;
    }
    if (pWalk->iSlow >= pTable->nEntries) pWalk->iSlow = 0;
    const MsgEntryView entry = ReadEntry(pTable, pWalk->iSlow);
    if (MsgEntryEligible(pWorld, MWK_SLOW, &entry, VersionNow(pWorld))) {
        pWalk->cSlowSkips = 0;
        if (Traces(pWorld))
            TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN2 exec iSlow: %d", static_cast<int>(pWalk->iSlow));
        if (RunEntry(pWorld, MWK_SLOW, &entry, pWalk->iSlow)) {
            pWalk->iSlow++;
            StepProgress(pWorld, pWalk);
        }
        MsgWalkStartSlowPeriod(pWorld, pWalk);
        if (pRules->slowRun == MSR_ON_TO_FAST && StateIs(pWorld, pWorld->states.dwRun2))
            SetState(pWorld, pWorld->states.dwRun3);
        return;
    }
    pWalk->iSlow++;
    StepProgress(pWorld, pWalk);
    // Looking at the next entry at once must still end: a table with no
    // SLOW entry for this unit would otherwise keep the cycle here for good.
    if (pRules->slowSkip == MSS_NEXT_AT_ONCE && ++pWalk->cSlowSkips < pTable->nEntries) return;
    pWalk->cSlowSkips = 0;
    SetState(pWorld, pWorld->states.dwRun3);
}

void MsgWalkFast(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    const MsgTable* pTable = TableOf(pWorld, MWK_FAST);
    if (pWalk->iFast >= pTable->nEntries) {
        pWalk->iFast = 0;
        if (pWorld->pfFastCycleDone) *pWorld->pfFastCycleDone = TRUE;
        if (pWorld->pRules->dwFastWrapPauseMs) Sleep(pWorld->pRules->dwFastWrapPauseMs);
    }
    const MsgEntryView entry = ReadEntry(pTable, pWalk->iFast);
    const BOOL fEligible = MsgEntryEligible(pWorld, MWK_FAST, &entry, VersionNow(pWorld));
    if (pWorld->pRules->fast == MFR_ONE_PER_CYCLE)
        FastOnePerCycle(pWorld, pWalk, &entry, fEligible);
    else
        FastRunOn(pWorld, pWalk, &entry, fEligible);
}

void MsgWalkEvent(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    const MsgTable* pTable = TableOf(pWorld, MWK_EVENT);
    if (pWalk->cEvent >= pTable->nEntries || (pWorld->pRules->fEventEndsWhenIdle && !AnyRequest(pWorld))) {
        EndCycle(pWorld, pWalk);
        return;
    }
    if (pWalk->iEvent >= pTable->nEntries) pWalk->iEvent = 0;
    const MsgEntryView entry = ReadEntry(pTable, pWalk->iEvent);
    if (MsgEntryEligible(pWorld, MWK_EVENT, &entry, VersionNow(pWorld))) {
        if (Traces(pWorld))
            TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN4 exec iEvent: %d", static_cast<int>(pWalk->iEvent));
        // Not done: both stay. Its bits are clear already, so the entry is
        // passed over next time unless somebody requests it again.
        MsgTakeRequest(pWorld, &entry);
        if (!MsgExecEntry(pWorld, TableOf(pWorld, MWK_EVENT), pWalk->iEvent)) return;
        if (pWorld->pRules->eventEnd == MEE_PASSED_OVER) {
            pWalk->iEvent++;
            return;
        }
    }
    pWalk->iEvent++;
    pWalk->cEvent++;
}

void MsgWalkStartSlowPeriod(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    TimeoutStart(&pWalk->tmrSlow, *pWorld->pdwSlowPeriodMs);
}
