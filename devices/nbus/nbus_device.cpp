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
#include "core/winutil.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_operations.h"
#include "devices/nbus/nbus_schedule.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUS";


const DWORD kStartSettleMs = 100;
const DWORD kProbeStepMs = 100;
const DWORD kProbeSteps = 149;
const DWORD kSelectedIdTokenChars = 40;   // longer tokens are ignored

std::atomic<void (*)()> pfnStopFreeingHook{nullptr};
std::atomic<DWORD> dwStopQuietBoundMs{kNBusStopQuietBoundMs};

void NBusOnParChangeNotify(UINT uKind, DWORD dwIndex, DWORD dwValue)
{
    // With no device selected (NO_DEVICE) there is no record: indexing the
    // table with it would read past its end.
    const DeviceEntry* pDevice = GetDeviceEntry(iCurDevice);
    if (uKind != WM_PB_VALID_NOTIFY || !pDevice || !pDevice->pfnIsRunning || !pDevice->pfnIsRunning()) return;
    TRACE_FORMAT(kTraceSource, "NBusOnParChangeNotify() chgType: %d, par: %d, lParam: %d", static_cast<int>(uKind),
                 static_cast<int>(dwIndex), static_cast<int>(dwValue));
    if (CopyIdValidToDependants(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, dwIndex)) return;
    CopyIdValidToDependants(aNBusIdent_IdentifierCfg, kNBusIdentCfgCount, dwIndex);
}

}  // namespace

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

namespace {

// Every row available and valid, the fault groups empty, the user's
// identifier selection applied.
void PrepareParameters()
{
    const BYTE bNoFaults = 0;
    SetParValue(NROW_FAULT_COUNT, PVK_BYTE, sizeof(bNoFaults), &bNoFaults);
    Sleep(kStartSettleMs);
    for (DWORD i = 0; i < kNBusParCount; i++) {
        if (!GetParAvail(i)) SetParAvail(i, 1);
        if (!GetParValid(i)) SetParValid(i, 1);
    }
    for (DWORD g = 0; g < kNBusFaultSlots; g++) {
        const DWORD dwFirst = NROW_FAULT_SLOTS_FIRST + kNBusFaultSlotRows * g;
        // The slot's last row is its expanded error information.
        SetParValid(dwFirst + kNBusFaultSlotRows - 1, 0);
        for (DWORD r = dwFirst; r < dwFirst + kNBusFaultSlotRows; r++) SetParAvail(r, 0);
    }
    NBusApplyDefaultIdentifiers();
    LoadSelectedIdentifiers();
}

void BeforeFree()
{
    void (*pfnFreeing)() = pfnStopFreeingHook.load(std::memory_order_acquire);
    if (pfnFreeing) pfnFreeing();
}

DWORD StopQuietBoundMs()
{
    return dwStopQuietBoundMs.load();
}

// What a run holds for the threads: the line and the parameter base, freed
// only once no thread is inside a step.
const NBusRunHold kRunHold = {&NBus.link, &NBus.fStopPending, StopQuietBoundMs, BeforeFree, kTraceSource, "StopNBus()"};

BOOL FinishPendingStop()
{
    return NBusFinishPendingStop(&kRunHold);
}

bool ProbeDecided()
{
    return NBus.run.fProbeMatch || NBus.run.fProbeMismatch;
}

}  // namespace

NBusModuleState NBus;

BOOL fTxMsgAndWaitForAnswer(const BYTE* pbPayload, DWORD cbPayload)
{
    return NBus.link.Exchange(pbPayload, cbPayload);
}

BOOL fTxBlockAndWaitForAnswer(const BYTE* pbBlock, DWORD cbBlock)
{
    return NBus.link.ExchangeBlock(pbBlock, cbBlock);
}

BOOL fHandleUSBMessages(BOOL fBlockMode)
{
    return NBus.link.ExchangeOverAdapter(fBlockMode);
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
    return NBus.link.Running();
}

void InitNBus()
{
    NBus.fScheduleDone = FALSE;
    NBus.fStopPending = FALSE;
    if (!NBus.link.Init(&NBusLineConstantsHeater, &bNBusVersion)) {
        TRACE_LINE(kTraceSource, "InitNBus - line not ready");
        return;
    }
    NBus.hevEepromJob = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    NBus.hevCO2Job = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    NBus.hevSecurity = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    NBus.hevScheduleWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    NBus.hScheduleThread = CreateThread(nullptr, 0, NBusScheduleThread, nullptr, 0, &NBus.dwScheduleThreadId);
    if (NBus.hScheduleThread) {
        TRACE_FORMAT(kTraceSource, "InitNBus - Schedule Thread ID: %u", static_cast<unsigned>(NBus.dwScheduleThreadId));
        SetThreadPriority(NBus.hScheduleThread, THREAD_PRIORITY_ABOVE_NORMAL);
    }
    RegisterParNotifyFunc(NBusOnParChangeNotify, 0xFFFF, 0);
}

void ExitNBus()
{
    UnregisterParNotifyFunc(NBusOnParChangeNotify);
    TRACE_LINE(kTraceSource, "ExitNBus() -1-");
    NBus.link.RequestExit();
    if (NBus.hevEepromJob) SetEvent(NBus.hevEepromJob);
    if (NBus.hevCO2Job) SetEvent(NBus.hevCO2Job);
    NBusWakeSchedule();
    TRACE_LINE(kTraceSource, "ExitNBus() -2-");
    NBusEndThread(&NBus.hScheduleThread, &NBus.fScheduleDone);
    TRACE_LINE(kTraceSource, "ExitNBus() -3-");
    NBus.link.Exit();
    // A stop that had to leave the parameter base to a stuck thread: no
    // thread of the module is left now.
    NBusExitFreePending(&kRunHold);
    TRACE_LINE(kTraceSource, "ExitNBus() -4-");
    CloseHandleOnce(&NBus.hevEepromJob);
    CloseHandleOnce(&NBus.hevCO2Job);
    CloseHandleOnce(&NBus.hevSecurity);
    CloseHandleOnce(&NBus.hevScheduleWake);
    TRACE_LINE(kTraceSource, "ExitNBus() -5-");
}

void StartNBus()
{
    if (!NBus.link.Initialised()) return;
    NBus.link.Resume();
    if (NBus.link.Running()) return;
    // A thread still stuck in a step of the last run holds the line and
    // the base; a new run would open the port and build the base again
    // under it.
    if (!FinishPendingStop()) {
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    // Nothing of an earlier run stays: a pending request or a heating
    // command would reach the unit connected now (its keep-alive too), a
    // probe verdict or the walks' positions would mislead the new run.
    NBus.run = NBusRunState();
    NBusFillComSettings(&NBusLineConstantsHeater, static_cast<DWORD>(Settings.Setting.iComPort),
                        &NBus.run.ComSettingsNormal);
    NBus.run.ComSettingsBlock = NBus.run.ComSettingsNormal;
    // A rate outside the block-baud dialog's rule (a hand-edited registry)
    // would reach the port and the unit as it stands; 9600 is used instead.
    NBus.run.ComSettingsBlock.dwBaud = NBusBlockBaudOf(Settings.Setting.iNBusBlockBaud);
    if (fUsbAdapter) {
        NBus.link.UseAdapter(nullptr);
    } else {
        if (Settings.Setting.iComPort == 0) {
            ModuleStartRefused(IDS_COM_PORT_NOT_SELECTED);
            return;
        }
        if (!NBus.link.OpenCom(&NBus.run.ComSettingsNormal)) {
            ModuleStartRefused(IDS_COM_PORT_UNUSABLE);
            return;
        }
    }
    if (!fCreateParBase(aNBusParDef, kNBusParCount)) {
        NBus.link.CloseLine();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    PrepareParameters();
    Sleep(kStartSettleMs);
    NBus.run.iSchedState = SS_CONNECT;
    NBus.link.Start();
}

void StopNBus()
{
    if (!NBus.link.Running()) {
        FinishPendingStop();
        return;
    }
    NBus.link.Stop();
    NBusWakeSchedule();
    // A CO2 step or an EEPROM job waiting for this run fails now.
    NBusOpsOnRunEnd();
    NBusStopAndFree(&kRunHold);
    SetInitProgressDone();
}

BOOL ProbeNBus()
{
    NBus.fProbe = TRUE;
    NBus.link.SetProbing(TRUE);
    NBus.run.fProbeMismatch = FALSE;
    NBus.run.fProbeMatch = FALSE;
    StartNBus();
    for (DWORD i = 0; i < kProbeSteps && !ProbeDecided() && !NBus.link.ExitRequested() && NBus.link.Running(); i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    StopNBus();
    NBus.fProbe = FALSE;
    NBus.link.SetProbing(FALSE);
    return NBus.run.fProbeMatch;
}

int GetOverviewLayoutNBus(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aNBusOverview;
    return static_cast<int>(kNBusOverviewCount);
}
