#include "devices/nbus/nbus_family.h"

#include <atomic>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/trace.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_msgtable.h"
#include "resources/string_ids.h"
#include "ui/workers.h"

namespace {

const DWORD kPauseStepMs = 10;
const DWORD kAllRequests = 0xFFFFFFFF;

// Sleeps up to dwMs, ending early when the run ends or the module exits.
void PauseWhileRunning(const NBusLink* pLink, DWORD dwMs)
{
    for (DWORD dwSlept = 0; dwSlept < dwMs && pLink->Running() && !pLink->ExitRequested(); dwSlept += kPauseStepMs)
        Sleep(kPauseStepMs);
}

std::atomic<NBusRunFreeingHook> pfnRunFreeingHook{nullptr};

}  // namespace

void NBusSetRunFreeingHook(NBusRunFreeingHook pfnHook)
{
    pfnRunFreeingHook.store(pfnHook, std::memory_order_release);
}

void NBusFreeRun(const NBusRunHold* pHold)
{
    if (pHold->pfnBeforeFree) pHold->pfnBeforeFree();
    const NBusRunFreeingHook pfnHook = pfnRunFreeingHook.load(std::memory_order_acquire);
    if (pfnHook) pfnHook(pHold->pLink);
    pHold->pLink->CloseLine();
    DestroyParBase();
    *pHold->pfStopPending = FALSE;
}

BOOL NBusFinishPendingStop(const NBusRunHold* pHold)
{
    if (!*pHold->pfStopPending) return TRUE;
    if (!pHold->pLink->Quiet()) {
        TRACE_FORMAT(pHold->pszTraceSource, "%s a thread is still inside its step: the line and the base stay",
                     pHold->pszStopName);
        return FALSE;
    }
    NBusFreeRun(pHold);
    return TRUE;
}

void NBusStopAndFree(const NBusRunHold* pHold)
{
    // The threads may be inside an exchange, a wake-up or the adapter's
    // start: the parameter base and the line stay until all have left their
    // steps (each looks at the run between its reads). One that does not
    // within the bound keeps them: freeing them under it would let it write
    // into freed memory or a closed port.
    if (pHold->pLink->WaitQuiet(pHold->pfnStopQuietBoundMs())) {
        NBusFreeRun(pHold);
        return;
    }
    *pHold->pfStopPending = TRUE;
    TRACE_FORMAT(pHold->pszTraceSource,
                 "%s threads still inside a step (schedule %d, transmit %d, receive %d): "
                 "the line and the parameter base stay until they leave",
                 pHold->pszStopName, pHold->pLink->InStep(NTK_SCHEDULE), pHold->pLink->InStep(NTK_TRANSMIT),
                 pHold->pLink->InStep(NTK_RECEIVE));
}

void NBusExitFreePending(const NBusRunHold* pHold)
{
    if (!*pHold->pfStopPending) return;
    DestroyParBase();
    *pHold->pfStopPending = FALSE;
}

void NBusFamilyRequestsAfterFailure(const NBusFamilySchedule* p)
{
    if (p->fFailureClearsRequests) {
        p->pfnClearRequest(1, kAllRequests);
        p->pfnClearRequest(2, kAllRequests);
    }
    // The bit was taken when the entry ran; the exchange or its answer
    // failed, so the unit may still heat or test.
    if (*p->pfOffUndelivered) p->pfnSetRequest(1, p->dwOffBit);
    if (*p->pfTestStopUndelivered) p->pfnSetRequest(1, p->dwTestStopBit);
}

void NBusFamilyLinkFailure(const NBusFamilySchedule* p)
{
    *p->pdwOperatingMode = 0;
    NBusFamilyRequestsAfterFailure(p);
    // A job fails and its wait ends; a line left at the block rate goes back
    // to normal telegram mode for the reconnect.
    NBusEepromFamilyLinkError(p->pEeprom);
    // Slot calls waiting for a CO2 step return at once with a failure.
    *p->pfCO2Failed = TRUE;
    if (*p->phevCO2Job) SetEvent(*p->phevCO2Job);
    if (!*p->pfNoReconnect) {
        *p->pbReconnects = static_cast<BYTE>(*p->pbReconnects + 1);
        TRACE_FORMAT(p->pszTraceSource, "link error %d", static_cast<int>(*p->pbReconnects));
        if (*p->pbReconnects < p->bLinkErrorLimit) {
            PauseWhileRunning(p->pLink, p->dwReconnectPauseMs);
            *p->piSchedState = SS_CONNECT;
            return;
        }
        if (*p->pfProbe) {
            *p->pfProbeMismatch = TRUE;
            *p->piSchedState = SS_IDLE;
            return;
        }
        fShowError(hwndFrame, IDS_NO_COMMUNICATION);
    }
    SetInitProgressDone();
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    *p->piSchedState = SS_IDLE;
}
