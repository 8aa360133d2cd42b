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

// MsgExecEntry; *pfSent tells whether a telegram went out (a builder that
// returned 0 sends nothing).
BOOL ExecEntry(const MsgWalkWorld* pWorld, const MsgTable* pTable, DWORD iEntry, BOOL* pfSent)
{
    *pfSent = FALSE;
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
    *pfSent = TRUE;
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

// Takes the entry's request bits and runs it; traces a failure the way every
// walk does. A FAST entry's run counts towards pWalk->cFastSilent while its
// builder sends nothing.
BOOL RunEntry(const MsgWalkWorld* pWorld, MsgWalkKind kind, const MsgEntryView* pEntry, DWORD iEntry,
              MsgWalk* pWalk = nullptr)
{
    MsgTakeRequest(pWorld, pEntry);
    BOOL fSent = FALSE;
    const BOOL fDone = ExecEntry(pWorld, TableOf(pWorld, kind), iEntry, &fSent);
    if (pWalk) pWalk->cFastSilent = fSent ? 0 : pWalk->cFastSilent + 1;
    if (fDone) return TRUE;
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

DWORD CountEligible(const MsgWalkWorld* pWorld, MsgWalkKind kind)
{
    const MsgTable* pTable = TableOf(pWorld, kind);
    const BYTE bVersion = VersionNow(pWorld);
    DWORD n = 0;
    for (DWORD i = 0; i < pTable->nEntries; i++) {
        const MsgEntryView entry = ReadEntry(pTable, i);
        if (MsgEntryEligible(pWorld, kind, &entry, bVersion)) n++;
    }
    return n;
}

BOOL AnyEntryEligible(const MsgWalkWorld* pWorld, MsgWalkKind kind)
{
    return CountEligible(pWorld, kind) != 0;
}

// Whether the FAST walk may send anything: an entry fits the unit, and not
// every one that fits has just been run without its builder sending (the
// N-Bus heater's debug entry sends only while a debug session is open).
BOOL FastMaySend(const MsgWalkWorld* pWorld, const MsgWalk* pWalk)
{
    const DWORD nFits = CountEligible(pWorld, MWK_FAST);
    return nFits != 0 && pWalk->cFastSilent < nFits;
}

// The end of a cycle. A unit none of whose FAST entries fits (N-Bus 4.1),
// or whose fitting FAST entries send nothing (4.0's debug entry without a
// debug session), leaves only the SLOW entry of each period and the requests: the next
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
    if (pWorld->pfnIdleWait && !AnyEntryEligible(pWorld, MWK_EVENT) && !FastMaySend(pWorld, pWalk)) {
        const DWORD dwRestMs = TimeoutRemainingMs(&pWalk->tmrSlow);
        if (dwRestMs > 0) {
            pWorld->pfnIdleWait(pWorld->pvContext, dwRestMs);
            // Woken before the period's end: what changed may let a FAST
            // entry's builder send again (a debug session opened).
            if (TimeoutRemainingMs(&pWalk->tmrSlow) > 0) pWalk->cFastSilent = 0;
            return;
        }
    }
    HandOverPause(pWorld);
}

// Whether the cycles after this one would send nothing until the FAST walk
// reaches an entry that fits: no requested EVENT entry fits, the slow
// period runs, the module has nothing due, and some FAST entry fits.
BOOL EmptyCyclesMaySkip(const MsgWalkWorld* pWorld, const MsgWalk* pWalk)
{
    if (!pWorld->pfnNothingDue || TimeoutExpired(&pWalk->tmrSlow)) return FALSE;
    if (AnyEntryEligible(pWorld, MWK_EVENT) || !FastMaySend(pWorld, pWalk)) return FALSE;
    return pWorld->pfnNothingDue(pWorld->pvContext);
}

// The FAST walk's wrap at the table's end.
void WrapFast(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    if (pWalk->iFast < TableOf(pWorld, MWK_FAST)->nEntries) return;
    pWalk->iFast = 0;
    if (pWorld->pfFastCycleDone) *pWorld->pfFastCycleDone = TRUE;
    if (pWorld->pRules->dwFastWrapPauseMs) Sleep(pWorld->pRules->dwFastWrapPauseMs);
}

// Moves the FAST walk on from the entry that does not fit to the next that
// does, as the empty cycles between would have (the progress and the wrap
// included); *pEntry is then that entry. FALSE, nothing moved, when the
// empty cycles must run (EmptyCyclesMaySkip).
BOOL SkipEmptyCycles(const MsgWalkWorld* pWorld, MsgWalk* pWalk, MsgEntryView* pEntry)
{
    if (!EmptyCyclesMaySkip(pWorld, pWalk)) return FALSE;
    const MsgTable* pTable = TableOf(pWorld, MWK_FAST);
    const BYTE bVersion = VersionNow(pWorld);
    for (DWORD n = 0; n < pTable->nEntries; n++) {
        pWalk->iFast++;
        StepProgress(pWorld, pWalk);
        WrapFast(pWorld, pWalk);
        *pEntry = ReadEntry(pTable, pWalk->iFast);
        if (MsgEntryEligible(pWorld, MWK_FAST, pEntry, bVersion)) return TRUE;
    }
    return FALSE;
}

void RunSlowEntry(const MsgWalkWorld* pWorld, MsgWalk* pWalk, const MsgEntryView* pEntry)
{
    pWalk->cSlowSkips = 0;
    if (Traces(pWorld)) TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN2 exec iSlow: %d", static_cast<int>(pWalk->iSlow));
    if (RunEntry(pWorld, MWK_SLOW, pEntry, pWalk->iSlow)) {
        pWalk->iSlow++;
        StepProgress(pWorld, pWalk);
    }
    MsgWalkStartSlowPeriod(pWorld, pWalk);
    if (pWorld->pRules->slowRun == MSR_ON_TO_FAST && StateIs(pWorld, pWorld->states.dwRun2))
        SetState(pWorld, pWorld->states.dwRun3);
}

// Whether a SLOW entry passed over (MSS_ON_TO_FAST) may be followed by the
// next one in the same pass: the cycles between would send nothing, since
// no FAST entry fits, no requested EVENT entry does, and the module has
// nothing due.
BOOL SlowSkipsJoin(const MsgWalkWorld* pWorld, const MsgWalk* pWalk)
{
    if (!pWorld->pfnNothingDue) return FALSE;
    if (AnyEntryEligible(pWorld, MWK_EVENT) || FastMaySend(pWorld, pWalk)) return FALSE;
    return pWorld->pfnNothingDue(pWorld->pvContext);
}

void FastOnePerCycle(const MsgWalkWorld* pWorld, MsgWalk* pWalk, const MsgEntryView* pLooked, BOOL fEligible)
{
    MsgEntryView skipped = {};
    const MsgEntryView* pEntry = pLooked;
    if (!fEligible && SkipEmptyCycles(pWorld, pWalk, &skipped)) {
        pEntry = &skipped;
        fEligible = TRUE;
    }
    if (fEligible) {
        if (Traces(pWorld))
            TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN3 exec iFast: %d", static_cast<int>(pWalk->iFast));
        // Not done: the same entry comes again at the next pass (or the
        // state the handler chose takes over).
        if (!RunEntry(pWorld, MWK_FAST, pEntry, pWalk->iFast, pWalk)) return;
    }
    pWalk->iFast++;
    StepProgress(pWorld, pWalk);
    if (!StateIs(pWorld, pWorld->states.dwRun3)) return;
    HandOver(pWorld, pWorld->states.dwRun4, "SS_RUN4");
    pWalk->cEvent = 0;
    HandOverPause(pWorld);
}

void FastRunOn(const MsgWalkWorld* pWorld, MsgWalk* pWalk, const MsgEntryView* pLooked, BOOL fEligible)
{
    MsgEntryView skipped = {};
    const MsgEntryView* pEntry = pLooked;
    // A FAST part that would end at its first entry sends nothing: the
    // cycle is an empty one.
    if (!fEligible && pWalk->cFastRun == 0 && SkipEmptyCycles(pWorld, pWalk, &skipped)) {
        pEntry = &skipped;
        fEligible = TRUE;
    }
    if (fEligible) {
        if (Traces(pWorld))
            TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN3 exec iFast: %d", static_cast<int>(pWalk->iFast));
        if (RunEntry(pWorld, MWK_FAST, pEntry, pWalk->iFast, pWalk)) {
            pWalk->iFast++;
            pWalk->cFastRun++;
            StepProgress(pWorld, pWalk);
        }
        return;
    }
    // The first entry outside the window ends the FAST part of this cycle:
    // the entries behind it wait for the next cycle, after the requested
    // EVENT entries, instead of following at once.
    pWalk->iFast++;
    pWalk->cFastRun = 0;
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
    BOOL fSent = FALSE;
    return ExecEntry(pWorld, pTable, iEntry, &fSent);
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
        // The FAST and EVENT parts of this cycle would send nothing: their
        // passes would only hand on to the idle wait, a trace line each.
        if (pWorld->pfnIdleWait && SlowSkipsJoin(pWorld, pWalk)) {
            EndCycle(pWorld, pWalk);
            return;
        }
        HandOver(pWorld, pWorld->states.dwRun3, "SS_RUN3");
        HandOverPause(pWorld);
        return;
    }
    // Entries passed over cost no pass of their own: with MSS_NEXT_AT_ONCE
    // the next pass would look at the next one at once, and with
    // MSS_ON_TO_FAST the cycles between send nothing while no FAST entry
    // fits (SlowSkipsJoin).
    for (;;) {
        if (pWalk->iSlow >= pTable->nEntries) pWalk->iSlow = 0;
        const MsgEntryView entry = ReadEntry(pTable, pWalk->iSlow);
        if (MsgEntryEligible(pWorld, MWK_SLOW, &entry, VersionNow(pWorld))) {
            RunSlowEntry(pWorld, pWalk, &entry);
            return;
        }
        pWalk->iSlow++;
        StepProgress(pWorld, pWalk);
        // Looking at the next entry at once must still end: a table with no
        // SLOW entry for this unit would otherwise keep the cycle here for good.
        const BOOL fOnAtOnce = pRules->slowSkip == MSS_NEXT_AT_ONCE || SlowSkipsJoin(pWorld, pWalk);
        if (fOnAtOnce && ++pWalk->cSlowSkips < pTable->nEntries) continue;
        pWalk->cSlowSkips = 0;
        SetState(pWorld, pWorld->states.dwRun3);
        return;
    }
}

void MsgWalkFast(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    const MsgTable* pTable = TableOf(pWorld, MWK_FAST);
    WrapFast(pWorld, pWalk);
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
    // Entries passed over cost no pass of their own: one pass runs one
    // entry or ends the part.
    for (;;) {
        if (pWalk->cEvent >= pTable->nEntries || (pWorld->pRules->fEventEndsWhenIdle && !AnyRequest(pWorld))) {
            EndCycle(pWorld, pWalk);
            return;
        }
        if (pWalk->iEvent >= pTable->nEntries) pWalk->iEvent = 0;
        const MsgEntryView entry = ReadEntry(pTable, pWalk->iEvent);
        if (MsgEntryEligible(pWorld, MWK_EVENT, &entry, VersionNow(pWorld))) break;
        pWalk->iEvent++;
        pWalk->cEvent++;
    }
    const MsgEntryView entry = ReadEntry(pTable, pWalk->iEvent);
    if (Traces(pWorld))
        TRACE_FORMAT(pWorld->pszTraceSource, "SS_RUN4 exec iEvent: %d", static_cast<int>(pWalk->iEvent));
    // Not done: both stay. Its bits are clear already, so the entry is
    // passed over next time unless somebody requests it again.
    MsgTakeRequest(pWorld, &entry);
    if (!MsgExecEntry(pWorld, pTable, pWalk->iEvent)) return;
    pWalk->iEvent++;
    if (pWorld->pRules->eventEnd == MEE_LOOKED_AT) pWalk->cEvent++;
}

void MsgWalkStartSlowPeriod(const MsgWalkWorld* pWorld, MsgWalk* pWalk)
{
    TimeoutStart(&pWalk->tmrSlow, *pWorld->pdwSlowPeriodMs);
}
