#include "devices/nbus/nbus_family.h"

#include <atomic>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/trace.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_msgtable.h"
#include "core/nbus_shared.h"
#include "resources/string_ids.h"
#include "core/worker_requests.h"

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
    if (p->pfOffUndelivered && *p->pfOffUndelivered) p->pfnSetRequest(1, p->dwOffBit);
    if (p->pfTestStopUndelivered && *p->pfTestStopUndelivered) p->pfnSetRequest(1, p->dwTestStopBit);
}

void NBusFamilyLinkFailure(const NBusFamilySchedule* p)
{
    *p->pdwOperatingMode = 0;
    NBusFamilyRequestsAfterFailure(p);
    // A job fails and its wait ends; a line left at the block rate goes back
    // to normal telegram mode for the reconnect.
    if (p->pEeprom) NBusEepromFamilyLinkError(p->pEeprom);
    if (p->pfnJobFailed) p->pfnJobFailed();
    // Slot calls waiting for a CO2 step return at once with a failure.
    if (p->pfCO2Failed) *p->pfCO2Failed = TRUE;
    if (*p->phevCO2Job) SetEvent(*p->phevCO2Job);
    if (!*p->pfNoReconnect) {
        *p->pbReconnects = static_cast<BYTE>(*p->pbReconnects + 1);
        TRACE_FORMAT(p->pszTraceSource, "link error %d", static_cast<int>(*p->pbReconnects));
        if (*p->pbReconnects < p->bLinkErrorLimit) {
            PauseWhileRunning(p->pLink, p->pLink->Constants()->dwReconnectPauseMs);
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

namespace {

void SetConnectState(const NBusFamilyConnect* p, DWORD dwState)
{
    *p->piSchedState = dwState;
}

// A note or an error line of the protocol that the line's report hook hears too.
void ReportConnect(const NBusFamilyConnect* p, UINT idText, int iColour)
{
    AddProtocolLineById(idText, iColour);
    if (p->pConst && p->pConst->pfnReportHook) p->pConst->pfnReportHook(idText);
}

UINT AdapterFailureText(NBusAdapterResult result)
{
    switch (result) {
    case NAR_NOT_READY: return IDS_USB_NOT_READY;
    case NAR_WRONG_VERSION: return IDS_USB_WRONG_VERSION;
    default: return IDS_USB_INTERNAL;
    }
}

// An adapter step failed (the link holds no handle then): the diagnosis
// stops with its text.
void AdapterFailed(const NBusFamilyConnect* p, NBusAdapterResult result)
{
    SetInitProgressDone();
    fShowError(hwndFrame, AdapterFailureText(result));
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    SetConnectState(p, SS_IDLE);
}

// Firmware, open, version check, reset, start and serial number. False when
// it failed (the state is SS_IDLE then).
bool ConnectAdapter(const NBusFamilyConnect* p)
{
    NBusAdapterResult result = p->pLink->OpenAdapter(iUsbAdapter, p->pUsbVersions);
    if (result != NAR_OK) {
        AdapterFailed(p, result);
        return false;
    }
    dwAdapterHwRevision = p->pUsbVersions->dwHwRevision;
    UpdateFrameTitle();
    DWORD dwSerial = 0;
    result = p->pLink->ResetAndStartAdapter(&dwSerial);
    if (result != NAR_OK) {
        AdapterFailed(p, result);
        return false;
    }
    SetParValue(p->dwAdapterSerialRow, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    SetParAvail(p->dwAdapterSerialRow, 1);
    PauseWhileRunning(p->pLink, p->dwAdapterSettleMs);
    return true;
}

// Park, wake-up pattern, listen. False when the state moved (or a park cut
// short by the end of the run leaves it for the next start).
bool WakeUpOverCom(const NBusFamilyConnect* p)
{
    SetParAvail(p->dwAdapterSerialRow, 0);
    // The wake-up pattern needs the port to itself. A park the receiver
    // never takes is a link error, not a wait for ever.
    if (!p->pLink->Park()) {
        if (p->pLink->Running() && !p->pLink->ExitRequested()) SetConnectState(p, SS_LINK_ERROR);
        return false;
    }
    ReportConnect(p, IDS_WAKEUP, PLC_NOTE);
    if (!p->pLink->WakeUpFast()) {
        ReportConnect(p, IDS_WAKEUP_FAULT, PLC_ERROR);
        SetConnectState(p, SS_LINK_ERROR);
        return false;
    }
    p->pLink->Listen();
    return true;
}

}  // namespace

void NBusFamilyConnectStep(const NBusFamilyConnect* p)
{
    if (p->fProgressBeforeLine) SetInitProgressRange(p->dwProgressRange);
    if (fUsbAdapter) {
        // A reconnect keeps the open adapter: no second firmware download.
        if (!p->pLink->AdapterOpen() && !ConnectAdapter(p)) return;
    } else if (!WakeUpOverCom(p)) {
        return;
    }
    // Only entries open from version 0 are eligible until 51 0A is answered.
    bNBusVersion = 0;
    MsgWalkReset(p->pWalk);
    if (p->pfnNewConnection) p->pfnNewConnection();
    if (!p->fProgressBeforeLine) SetInitProgressRange(p->dwProgressRange);
    SetConnectState(p, SS_INIT);
}

void NBusFamilyIdleWait(const NBusFamilyIdle* p, DWORD dwBoundMs)
{
    if (!p->pLink->Running() || p->pLink->ExitRequested()) return;
    const DWORD dwWaitMs = p->pfnWaitMs ? p->pfnWaitMs(dwBoundMs) : dwBoundMs;
    if (dwWaitMs == 0 || !*p->phevWake) return;
    WaitForSingleObject(*p->phevWake, dwWaitMs);
}

BOOL NBusFamilyNothingDue(const NBusFamilyIdle* p)
{
    // A bound of 1 ms: the module's wait answers 0 for whatever is due now.
    const DWORD kProbeBoundMs = 1;
    if (!p->pLink->Running() || p->pLink->ExitRequested()) return FALSE;
    return !p->pfnWaitMs || p->pfnWaitMs(kProbeBoundMs) != 0;
}

void NBusFamilyWake(const NBusFamilyIdle* p)
{
    if (*p->phevWake) SetEvent(*p->phevWake);
}

BOOL NBusFamilyExchange(NBusLink* pLink, void (*pfnOnAnswer)(const BYTE* pbTelegram, DWORD cbTelegram),
                        const BYTE* pbPayload, DWORD cbPayload, const BYTE** ppbAnswer, DWORD* pcbAnswer)
{
    if (!pLink->Exchange(pbPayload, cbPayload)) return FALSE;
    DWORD cbTelegram = 0;
    const BYTE* pbTelegram = pLink->Answer(&cbTelegram);
    if (cbTelegram < kNBusFrameOverheadBytes + 1 || cbTelegram > kNBusBufferBytes) {
        AddProtocolLineById(IDS_INVALID_LENGTH, PLC_ERROR);
        return FALSE;
    }
    if (pfnOnAnswer) pfnOnAnswer(pbTelegram, cbTelegram);
    *ppbAnswer = pbTelegram + kNBusCommandOffset;
    *pcbAnswer = cbTelegram - kNBusFrameOverheadBytes;
    return TRUE;
}

void NBusFamilyWalkerProgress(void*, LONG lPosition)
{
    SetInitProgressPos(lPosition);
}

void NBusFamilyComponentFromRow(ComponentTestInfo* pInfo, DWORD i, DWORD dwRow, DWORD nDecimals, DWORD nDivisor)
{
    GetParName(dwRow, pInfo->szName[i], kComponentNameChars, FALSE);
    GetParUnit(dwRow, pInfo->szUnit[i], kComponentUnitChars);
    pInfo->nDecimals[i] = nDecimals;
    pInfo->nDivisor[i] = nDivisor;
}

void NBusFamilyComponentLimits(ComponentTestInfo* pInfo)
{
    const DWORD kValueMax = 0xFFFF;
    const DWORD kRunTimeMaxS = 0xFF;
    for (DWORD& dwMax : pInfo->dwValueMax) dwMax = kValueMax;
    pInfo->dwRunTimeMaxS = kRunTimeMaxS;
}

void NBusFamilyComponentFromString(ComponentTestInfo* pInfo, DWORD i, UINT idText)
{
    const DWORD kTextChars = 40;
    wchar_t sz[kTextChars] = {};
    LoadStringW(hResInstance, idText, sz, kTextChars);
    wchar_t* pBreak = wcschr(sz, L'\n');
    if (pBreak) *pBreak = L'\0';
    wcsncpy(pInfo->szName[i], sz, kComponentNameChars - 1);
}

namespace NBusAnswer {

const BYTE kPositiveBit = 0x80;

bool IsAnswer(const BYTE* pb, DWORD cb, BYTE bCmd)
{
    return cb >= 1 && pb[0] == (bCmd | kPositiveBit);
}

bool IsPage(const BYTE* pb, DWORD cb, BYTE bCmd, BYTE bPage)
{
    return cb >= 2 && pb[0] == (bCmd | kPositiveBit) && pb[1] == bPage;
}

void SetU(DWORD dwRow, DWORD dwValue)
{
    SetParValue(dwRow, PVK_DWORD, sizeof(dwValue), &dwValue);
}

void SetT(DWORD dwRow, const wchar_t* psz)
{
    SetParValue(dwRow, PVK_TEXT, static_cast<DWORD>(wcslen(psz)), psz);
}

void Hide(DWORD dwRow)
{
    SetParAvail(dwRow, 0);
}

void HideRange(DWORD dwFirst, DWORD dwLast)
{
    for (DWORD r = dwFirst; r <= dwLast; r++) Hide(r);
}

void HideList(std::initializer_list<DWORD> rows)
{
    for (DWORD r : rows) Hide(r);
}

}  // namespace NBusAnswer

BOOL NBusFamilyFreeTelegramFits(const FreeTelegram* pTele, const NBusLineConstants* pAnswerLine)
{
    DWORD cbMax = kNBusMaxPayloadBytes;
    if (pAnswerLine && pAnswerLine->bMaxLength - 1u < cbMax) cbMax = pAnswerLine->bMaxLength - 1u;
    if (pTele->cbData != 0 && pTele->cbData <= cbMax) return TRUE;
    AddProtocolLineById(IDS_INVALID_LENGTH, PLC_ERROR);
    return FALSE;
}
