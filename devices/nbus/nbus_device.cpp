// DeviceNBus's lifecycle: its threads and events (init and exit), the start
// and stop of a diagnosis, the probe of the automatic device search, and the
// parameter-base callback that keeps identifier rows and their dependants in
// step.
#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/uiwait.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_schedule.h"
#include "ui/workers.h"

namespace {

const char kTraceSource[] = "NBUS";

const UINT kIdsAttention = 21002;         // "Attention!"
const UINT kIdsComPortNotSelected = 32884;
const UINT kIdsComPortUnusable = 22000;   // "The selected COM port cannot be used!"

const DWORD kParCountOfFaults = 80;
const DWORD kFaultGroups = 8;
const DWORD kFaultGroupFirstRow = 81;
const DWORD kFaultGroupRows = 9;          // the last row of a group is its expanded information
const DWORD kStartSettleMs = 100;
const DWORD kProbeStepMs = 100;
const DWORD kProbeSteps = 149;
const DWORD kSelectedIdTokenChars = 40;   // longer tokens are ignored

std::atomic<void (*)()> pfnStopFreeingHook{nullptr};
std::atomic<DWORD> dwStopQuietBoundMs{kNBusStopQuietBoundMs};

HANDLE hScheduleThread = nullptr;
DWORD dwScheduleThreadId = 0;
ComSettings ComSettingsNormal;
ComSettings ComSettingsBlock;
// A stop found a thread still in its step and left the line and the
// parameter base to it (StopNBus; the next stop, start or exit frees them).
BOOL fStopPending = FALSE;

bool Running()
{
    return NBusLine.Running() != FALSE;
}

void CloseEvent(HANDLE* ph)
{
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
}

// A start that cannot open the line: protocol line, box, and the diagnosis
// is stopped again.
void StartRefused(UINT idText)
{
    AddProtocolLineById(idText, PLC_ERROR);
    MessageBoxById(hResInstance, hwndFrame, kIdsAttention, idText, MB_OK | MB_ICONINFORMATION);
    StopDiagnosis();
}

void NBusOnParChangeNotify(UINT uKind, DWORD dwIndex, DWORD dwValue)
{
    const DeviceEntry& device = DeviceTable[iCurDevice];
    if (uKind != WM_PB_VALID_NOTIFY || !device.pfnIsRunning || !device.pfnIsRunning()) return;
    TRACE_FORMAT(kTraceSource, "NBusOnParChangeNotify() chgType: %d, par: %d, lParam: %d", static_cast<int>(uKind),
                 static_cast<int>(dwIndex), static_cast<int>(dwValue));
    // STANDIN: the status-identifier table is looked at first once the
    // status identifiers arrive; until then only identification rows have
    // dependants.
    CopyIdValidToDependants(aNBusIdent_IdentifierCfg, kNBusIdentCfgCount, dwIndex);
}

// The user's identifier selection, saved as ",%lX" per selected row.
void LoadSelectedIdentifiers()
{
    const wchar_t* pszList = Settings.LastInput.szSelectedIDsNBus;
    if (!pszList[0]) return;
    const wchar_t szDelimiter[] = L",";
    const wchar_t szHexValPrefix[] = L"0x";
    // Split by hand: empty tokens are skipped, and the setting is read in
    // place (it may be full to its last character).
    const wchar_t* pszToken = pszList;
    while (*pszToken) {
        const size_t cchToken = wcscspn(pszToken, szDelimiter);
        if (cchToken > 0 && cchToken < kSelectedIdTokenChars) {
            wchar_t szTempValue[kSelectedIdTokenChars + 2];
            swprintf(szTempValue, kSelectedIdTokenChars + 2, L"%ls%.*ls", szHexValPrefix, static_cast<int>(cchToken),
                     pszToken);
            wchar_t* pszEndPtr = nullptr;
            const unsigned long ulRow = wcstoul(szTempValue, &pszEndPtr, 16);
            if (ulRow > 0 && ulRow < kNBusParCount && fParHasFlags(ulRow, PARF_SELECTED)) SetParValid(ulRow, 1);
        }
        pszToken += cchToken;
        if (*pszToken) pszToken++;
    }
}

// Every row available and valid, the fault groups empty, the user's
// identifier selection applied.
void PrepareParameters()
{
    const BYTE bNoFaults = 0;
    SetParValue(kParCountOfFaults, PVK_BYTE, sizeof(bNoFaults), &bNoFaults);
    Sleep(kStartSettleMs);
    for (DWORD i = 0; i < kNBusParCount; i++) {
        if (!GetParAvail(i)) SetParAvail(i, 1);
        if (!GetParValid(i)) SetParValid(i, 1);
    }
    for (DWORD g = 0; g < kFaultGroups; g++) {
        const DWORD dwFirst = kFaultGroupFirstRow + kFaultGroupRows * g;
        SetParValid(dwFirst + kFaultGroupRows - 1, 0);
        for (DWORD r = dwFirst; r < dwFirst + kFaultGroupRows; r++) SetParAvail(r, 0);
    }
    // STANDIN: the status identifiers' default selection is applied here
    // once their table arrives.
    LoadSelectedIdentifiers();
}

// What a run holds for the threads: the line and the parameter base, freed
// only once no thread is inside a step.
void FreeRun()
{
    void (*pfnFreeing)() = pfnStopFreeingHook.load(std::memory_order_acquire);
    if (pfnFreeing) pfnFreeing();
    NBusLine.CloseLine();
    DestroyParBase();
    fStopPending = FALSE;
}

// Frees what a stop had to leave, once the stuck thread is out of its step.
// TRUE when nothing is left pending.
BOOL FinishPendingStop()
{
    if (!fStopPending) return TRUE;
    if (!NBusLine.Quiet()) {
        TRACE_LINE(kTraceSource, "StopNBus() a thread is still inside its step: the line and the base stay");
        return FALSE;
    }
    FreeRun();
    return TRUE;
}

}  // namespace

NBusLink NBusLine;

BOOL fTxMsgAndWaitForAnswer(const BYTE* pbPayload, DWORD cbPayload)
{
    return NBusLine.Exchange(pbPayload, cbPayload);
}

BOOL fTxBlockAndWaitForAnswer(const BYTE* pbBlock, DWORD cbBlock)
{
    return NBusLine.ExchangeBlock(pbBlock, cbBlock);
}

BOOL fHandleUSBMessages(BOOL fBlockMode)
{
    return NBusLine.ExchangeOverAdapter(fBlockMode);
}

int FindIdCfgByPar(const IdentifierCfg* pTable, DWORD nCount, DWORD dwRow)
{
    for (DWORD i = 0; i < nCount && pTable[i].bId != 0; i++)
        if (pTable[i].wRow == dwRow) return static_cast<int>(i);
    return -1;
}

BOOL CopyIdValidToDependants(const IdentifierCfg* pTable, DWORD nCount, DWORD dwRow)
{
    const int iCfg = FindIdCfgByPar(pTable, nCount, dwRow);
    // A row without a record has no dependants: record -1 would be read
    // from before the table and copy the valid word to whatever rows lie there.
    if (iCfg < 0) return FALSE;
    for (DWORD d = 0; d < kIdMaxDependants && pTable[iCfg].awDependants[d] != kIdNoRow; d++)
        CopyParValid(pTable[iCfg].awDependants[d], dwRow);
    return TRUE;
}

void NBusSetStopFreeingHook(void (*pfnHook)())
{
    pfnStopFreeingHook.store(pfnHook, std::memory_order_release);
}

void NBusSetStopQuietBound(DWORD dwBoundMs)
{
    dwStopQuietBoundMs.store(dwBoundMs ? dwBoundMs : kNBusStopQuietBoundMs);
}

BOOL IsRunningNBus()
{
    return Running() ? TRUE : FALSE;
}

void InitNBus()
{
    fNBusScheduleDone = FALSE;
    fStopPending = FALSE;
    if (!NBusLine.Init(&NBusLineConstantsHeater, &bNBusVersion)) {
        TRACE_LINE(kTraceSource, "InitNBus - line not ready");
        return;
    }
    hevEepromJob = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevCO2Job = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevSecurity = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hScheduleThread = CreateThread(nullptr, 0, NBusScheduleThread, nullptr, 0, &dwScheduleThreadId);
    if (hScheduleThread) {
        TRACE_FORMAT(kTraceSource, "InitNBus - Schedule Thread ID: %u", static_cast<unsigned>(dwScheduleThreadId));
        SetThreadPriority(hScheduleThread, THREAD_PRIORITY_ABOVE_NORMAL);
    }
    RegisterParNotifyFunc(NBusOnParChangeNotify, 0xFFFF, 0);
}

void ExitNBus()
{
    UnregisterParNotifyFunc(NBusOnParChangeNotify);
    TRACE_LINE(kTraceSource, "ExitNBus() -1-");
    NBusLine.RequestExit();
    if (hevEepromJob) SetEvent(hevEepromJob);
    if (hevCO2Job) SetEvent(hevCO2Job);
    TRACE_LINE(kTraceSource, "ExitNBus() -2-");
    NBusEndThread(&hScheduleThread, &fNBusScheduleDone);
    TRACE_LINE(kTraceSource, "ExitNBus() -3-");
    NBusLine.Exit();
    // A stop that had to leave the parameter base to a stuck thread: no
    // thread of the module is left now.
    if (fStopPending) {
        DestroyParBase();
        fStopPending = FALSE;
    }
    TRACE_LINE(kTraceSource, "ExitNBus() -4-");
    CloseEvent(&hevEepromJob);
    CloseEvent(&hevCO2Job);
    CloseEvent(&hevSecurity);
    TRACE_LINE(kTraceSource, "ExitNBus() -5-");
}

void StartNBus()
{
    if (!NBusLine.Initialised()) return;
    NBusLine.Resume();
    if (Running()) return;
    // A thread still stuck in a step of the last run holds the line and
    // the base; a new run would open the port and build the base again
    // under it.
    if (!FinishPendingStop()) {
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    NBusFillComSettings(&NBusLineConstantsHeater, static_cast<DWORD>(Settings.Setting.iComPort), &ComSettingsNormal);
    ComSettingsBlock = ComSettingsNormal;
    ComSettingsBlock.dwBaud = static_cast<DWORD>(Settings.Setting.iNBusBlockBaud);
    if (fUsbAdapter) {
        NBusLine.UseAdapter(nullptr);
    } else {
        if (Settings.Setting.iComPort == 0) {
            StartRefused(kIdsComPortNotSelected);
            return;
        }
        if (!NBusLine.OpenCom(&ComSettingsNormal)) {
            StartRefused(kIdsComPortUnusable);
            return;
        }
    }
    if (!fCreateParBase(aNBusParDef, kNBusParCount)) {
        NBusLine.CloseLine();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    bReconnects = 0;
    fNBusNoReconnect = FALSE;
    // bLastModeCmd stays: a heating command still running in the unit keeps
    // its keep-alive after a restart, until the unit's answer ends it.
    bNBusLastState = kNBusNoState;
    bNBusLastStateNumber = kNBusNoState;
    // A request left from an earlier run (a heating command, say) must not
    // reach the unit that is connected now.
    NBusClearAllRequests();
    PrepareParameters();
    Sleep(kStartSettleMs);
    NBusScheduleReset();
    dwNBusScheduleState = SS_CONNECT;
    NBusLine.Start();
}

void StopNBus()
{
    if (!Running()) {
        FinishPendingStop();
        return;
    }
    NBusLine.Stop();
    // The threads may be inside an exchange, a wake-up or the adapter's
    // start: the parameter base and the line stay until all three have
    // left their steps (each looks at the run between its reads). One that
    // does not within the bound keeps them: freeing them under it would
    // let it write into freed memory or a closed port.
    if (NBusLine.WaitQuiet(dwStopQuietBoundMs.load())) {
        FreeRun();
    } else {
        fStopPending = TRUE;
        TRACE_FORMAT(kTraceSource,
                     "StopNBus() threads still inside a step (schedule %d, transmit %d, receive %d): "
                     "the line and the parameter base stay until they leave",
                     NBusLine.InStep(NTK_SCHEDULE), NBusLine.InStep(NTK_TRANSMIT), NBusLine.InStep(NTK_RECEIVE));
    }
    SetInitProgressDone();
}

BOOL ProbeNBus()
{
    fNBusProbe = TRUE;
    NBusLine.SetProbing(TRUE);
    fNBusProbeMismatch = FALSE;
    fNBusProbeMatch = FALSE;
    StartNBus();
    for (DWORD i = 0; i < kProbeSteps && !fNBusProbeMatch && !fNBusProbeMismatch && !NBusLine.ExitRequested() &&
                      Running();
         i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    StopNBus();
    fNBusProbe = FALSE;
    NBusLine.SetProbing(FALSE);
    return fNBusProbeMatch;
}

int GetOverviewLayoutNBus(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aNBusOverview;
    return static_cast<int>(kNBusOverviewCount);
}
