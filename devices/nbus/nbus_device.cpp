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
#include "devices/nbus/nbus_schedule.h"
#include "devices/nbus/nbus_transport.h"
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
// A stop waits for the threads to leave their steps: the longest single
// step is the adapter's firmware selection (about 22 s).
const DWORD kStopQuietTimeoutMs = 30000;
const DWORD kStopQuietPollMs = 5;
const DWORD kSelectedIdTokenChars = 40;   // longer tokens are ignored

std::atomic<void (*)()> pfnStopFreeingHook{nullptr};

HANDLE hScheduleThread = nullptr;
DWORD dwScheduleThreadId = 0;
ComPort* pNBusPort = nullptr;
ComSettings ComSettingsNormal;
ComSettings ComSettingsBlock;

bool Running()
{
    return NBusTransportRunning(&NBusLine) != FALSE;
}

BOOL ThreadsQuiet(void*)
{
    return NBusScheduleQuiet() && NBusTransportQuiet(&NBusLine);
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

}  // namespace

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

BOOL IsRunningNBus()
{
    return Running() ? TRUE : FALSE;
}

void InitNBus()
{
    fNBusScheduleDone = FALSE;
    if (!NBusTransportInit(&NBusLine, &NBusLineConstantsHeater)) {
        TRACE_LINE(kTraceSource, "InitNBus - transport not ready");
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
    hNBusAdapter = nullptr;
    RegisterParNotifyFunc(NBusOnParChangeNotify, 0xFFFF, 0);
}

void ExitNBus()
{
    UnregisterParNotifyFunc(NBusOnParChangeNotify);
    TRACE_LINE(kTraceSource, "ExitNBus() -1-");
    NBusLine.fExit = TRUE;
    if (NBusLine.hevRun) {
        SetEvent(NBusLine.hevRun);
        ResetEvent(NBusLine.hevRun);
    }
    if (hevEepromJob) SetEvent(hevEepromJob);
    if (hevCO2Job) SetEvent(hevCO2Job);
    if (NBusLine.hevAnswer) SetEvent(NBusLine.hevAnswer);
    TRACE_LINE(kTraceSource, "ExitNBus() -2-");
    NBusEndThread(&hScheduleThread, &fNBusScheduleDone);
    TRACE_LINE(kTraceSource, "ExitNBus() -3-");
    NBusTransportExit(&NBusLine);
    TRACE_LINE(kTraceSource, "ExitNBus() -4-");
    CloseEvent(&hevEepromJob);
    CloseEvent(&hevCO2Job);
    CloseEvent(&hevSecurity);
    TRACE_LINE(kTraceSource, "ExitNBus() -5-");
}

void StartNBus()
{
    if (!NBusLine.hevRun) return;
    ResetEvent(NBusLine.hevSuspend);
    if (Running()) return;
    NBusFillComSettings(&NBusLineConstantsHeater, static_cast<DWORD>(Settings.Setting.iComPort), &ComSettingsNormal);
    ComSettingsBlock = ComSettingsNormal;
    ComSettingsBlock.dwBaud = static_cast<DWORD>(Settings.Setting.iNBusBlockBaud);
    pNBusPort = nullptr;
    if (!fUsbAdapter) {
        if (Settings.Setting.iComPort == 0) {
            StartRefused(kIdsComPortNotSelected);
            return;
        }
        if (!ComOpen(&pNBusPort, &ComSettingsNormal)) {
            pNBusPort = nullptr;
            StartRefused(kIdsComPortUnusable);
            return;
        }
    }
    if (!fCreateParBase(aNBusParDef, kNBusParCount)) {
        if (pNBusPort) ComClose(pNBusPort);
        pNBusPort = nullptr;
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
    NBusTransportStart(&NBusLine, pNBusPort);
}

void StopNBus()
{
    if (!Running()) {
        if (fUsbAdapter && hNBusAdapter) _NUSB_Reset(hNBusAdapter);
        return;
    }
    NBusTransportStop(&NBusLine);
    // The threads may be inside an exchange, a wake-up or the adapter's
    // start: the parameter base, the port and the adapter stay until all
    // three have left their steps (each looks at hevRun between its reads).
    if (!UiWaitUntil(ThreadsQuiet, nullptr, kStopQuietTimeoutMs, kStopQuietPollMs))
        TRACE_LINE(kTraceSource, "StopNBus() threads still busy");
    void (*pfnFreeing)() = pfnStopFreeingHook.load(std::memory_order_acquire);
    if (pfnFreeing) pfnFreeing();
    if (fUsbAdapter && hNBusAdapter) {
        NusbHandle* hUsb = hNBusAdapter;
        hNBusAdapter = nullptr;
        _NUSB_Reset(hUsb);
        _NUSB_Close(&hUsb);
    }
    DestroyParBase();
    if (pNBusPort) {
        NBusLine.pComPort = nullptr;
        ComClose(pNBusPort);
        pNBusPort = nullptr;
    }
    SetInitProgressDone();
}

BOOL ProbeNBus()
{
    fNBusProbe = TRUE;
    NBusLine.fProbing = TRUE;
    fNBusProbeMismatch = FALSE;
    fNBusProbeMatch = FALSE;
    StartNBus();
    for (DWORD i = 0; i < kProbeSteps && !fNBusProbeMatch && !fNBusProbeMismatch && !NBusLine.fExit && Running(); i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    StopNBus();
    fNBusProbe = FALSE;
    NBusLine.fProbing = FALSE;
    return fNBusProbeMatch;
}

int GetOverviewLayoutNBus(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aNBusOverview;
    return static_cast<int>(kNBusOverviewCount);
}
