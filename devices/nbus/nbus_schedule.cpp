#include "devices/nbus/nbus_schedule.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_transport.h"
#include "ui/workers.h"

namespace {

const char kTraceSource[] = "NBUSSCHED";

const UINT kIdsWakeup = 21019;            // "Wakeup..."
const UINT kIdsNoCommunication = 21021;   // "Communication to device couldn't be established! ..."
const UINT kIdsWakeupFault = 22022;       // "Fault during wakeup!"
const UINT kIdsUsbNotReady = 22032;       // "USB adapter not ready! ..."
const UINT kIdsUsbInternal = 22034;       // "USB: Internal fault!"
const UINT kIdsUsbWrongVersion = 22036;   // "USB: Wrong version of the USB-DLL or the USB device driver!"

const DWORD kParSerialUsbAdapter = 181;   // "Serial number USB adapter"

const DWORD kRunPollMs = 100;
const DWORD kIdleSleepMs = 10;
const DWORD kStepSleepMs = 1;
const DWORD kProgressRange = 50;
const DWORD kAdapterSettleMs = 500;       // after the adapter's start, before the first telegram
const DWORD kReconnectPauseMs = 500;
const DWORD kParkPollMs = 10;
const DWORD kRefreshMs = 10000;           // keep-alive period while a heating command is active
const DWORD kMinDllVersion = 0x10001;
const DWORD kMinDriverVersion = 0x10000;
const DWORD kMinHwRevision = 0x10001;
const DWORD kKeepAliveBit = 0x200;        // word 1: 44 00 00

// What the thread keeps between its steps; reset at every connect.
struct ScheduleWalk {
    DWORD i;          // INIT entry
    DWORD iFast;
    DWORD iSlow;
    DWORD iEvent;
    DWORD cEvent;     // EVENT entries examined in this RUN4 visit
    LONG lProgress;   // position of the initialisation progress
    MsTimeout tmrSlow;
    MsTimeout tmrRefresh;
};

ScheduleWalk Walk;
volatile LONG lScheduleInStep = 0;

bool Running()
{
    return NBusTransportRunning(&NBusLine) != FALSE;
}

// Sleeps up to dwMs, ending early when the run ends or the module exits.
void PauseWhileRunning(DWORD dwMs)
{
    const DWORD dwStepMs = 10;
    for (DWORD dwSlept = 0; dwSlept < dwMs && Running() && !NBusLine.fExit; dwSlept += dwStepMs)
        Sleep(dwStepMs);
}

void SetState(DWORD dwState)
{
    dwNBusScheduleState = dwState;
}

void StepProgress()
{
    SetInitProgressPos(++Walk.lProgress);
}

// Every connect starts from version 0 (only entries open from version 0
// are eligible until 51 0A is answered) and all walks from their first entry.
void NewConnection()
{
    bNBusVersion = 0;
    Walk = ScheduleWalk();
    // A heating command active at the connect gets its keep-alive one
    // period later; a timer never started reads as expired and would send
    // it at the first cycle, right after the initial pass.
    TimeoutStart(&Walk.tmrRefresh, kRefreshMs);
}

// ---- SS_CONNECT -------------------------------------------------------------

// An adapter step failed: the handle goes, the diagnosis stops with idText.
void AdapterFailed(NusbHandle** phUsb, UINT idText)
{
    if (*phUsb) _NUSB_Close(phUsb);
    hNBusAdapter = nullptr;
    SetInitProgressDone();
    fShowError(hwndFrame, idText);
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    SetState(SS_IDLE);
}

// Firmware, open, version check, reset, start and serial number. False when
// it failed (the state is SS_IDLE then).
bool ConnectAdapter()
{
    NusbHandle* hUsb = nullptr;
    if (!_NUSB_SelectFirmware(iUsbAdapter, NUSB_FW_NBUS) || !_NUSB_Open(&hUsb, iUsbAdapter)) {
        AdapterFailed(&hUsb, kIdsUsbNotReady);
        return false;
    }
    USBVers = NusbVersion();
    USBVers.cb = sizeof(USBVers);
    if (!_NUSB_GetVersion(hUsb, &USBVers)) {
        AdapterFailed(&hUsb, kIdsUsbInternal);
        return false;
    }
    TRACE_FORMAT(kTraceSource, "USB versions: DLL %08lX, driver %08lX, hardware %08lX",
                 static_cast<unsigned long>(USBVers.dwDllVersion), static_cast<unsigned long>(USBVers.dwDriverVersion),
                 static_cast<unsigned long>(USBVers.dwHwRevision));
    if (USBVers.dwDllVersion < kMinDllVersion || USBVers.dwDriverVersion < kMinDriverVersion ||
        USBVers.dwHwRevision < kMinHwRevision) {
        AdapterFailed(&hUsb, kIdsUsbWrongVersion);
        return false;
    }
    dwAdapterHwRevision = USBVers.dwHwRevision;
    UpdateFrameTitle();
    DWORD dwSerial = 0;
    if (!_NUSB_Reset(hUsb) || !_NUSB_Start(hUsb) || !_NUSB_GetDeviceInfo(hUsb, nullptr, &dwSerial, nullptr, nullptr)) {
        AdapterFailed(&hUsb, kIdsUsbInternal);
        return false;
    }
    hNBusAdapter = hUsb;
    SetParValue(kParSerialUsbAdapter, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    SetParAvail(kParSerialUsbAdapter, 1);
    PauseWhileRunning(kAdapterSettleMs);
    return true;
}

// Parks the receive thread (state 5 until it answers 0), so that the
// wake-up pattern has the port to itself.
void ParkReceiver()
{
    NBusLine.iRxState = NRS_PARK;
    while (NBusLine.iRxState != NRS_IDLE && Running() && !NBusLine.fExit) Sleep(kParkPollMs);
}

void StepConnect()
{
    SetInitProgressRange(kProgressRange);
    if (fUsbAdapter) {
        // A reconnect keeps the open adapter: no second firmware download.
        if (!hNBusAdapter && !ConnectAdapter()) return;
    } else {
        SetParAvail(kParSerialUsbAdapter, 0);
        ParkReceiver();
        AddProtocolLineById(kIdsWakeup, PLC_NOTE);
        if (!KLineWakeupFast(NBusLine.pComPort)) {
            AddProtocolLineById(kIdsWakeupFault, PLC_ERROR);
            SetState(SS_LINK_ERROR);
            return;
        }
        SetEvent(NBusLine.hevLineIdle);
        NBusLine.iRxState = NRS_ADDRESS;
    }
    NewConnection();
    SetState(SS_INIT);
}

// ---- the walks --------------------------------------------------------------

void StepInit()
{
    if (Walk.i >= kNBusInitEntries) {
        Walk.i = 0;
        bNBusFaultCount = 0xFF;
        dwNBusOperatingMode = 0;
        ParBaseInitOk();
        TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN1");
        SetState(SS_RUN1);
        TimeoutStart(&Walk.tmrSlow, dwCycleTime);
        return;
    }
    Walk.lProgress = static_cast<LONG>(Walk.i);
    SetInitProgressPos(Walk.lProgress);
    const NBusMsgTableEntry* pEntry = &aNBusMsgInit[Walk.i];
    if (NBusEntryEligible(NMT_INIT, pEntry, bNBusVersion)) {
        NBusTakeRequest(pEntry);
        if (fExecMsgTableEntry(aNBusMsgInit, Walk.i)) {
            Walk.i++;
            StepProgress();
        } else {
            TRACE_FORMAT(kTraceSource, "fExecMsgTableEntry(%d) == FALSE", static_cast<int>(Walk.i));
        }
    } else {
        Walk.i++;
        StepProgress();
    }
    if (fNBusProbe && (fNBusProbeMatch || fNBusProbeMismatch)) SetState(SS_IDLE);
}

void StepRun1()
{
    SetInitProgressDone();
    // STANDIN: the free telegram (SS_RUN1's first duty) arrives with the
    // device operations; until then none is ever pending.
    if (bLastModeCmd == 0) {
        TimeoutStart(&Walk.tmrRefresh, kRefreshMs);
    } else if (TimeoutExpired(&Walk.tmrRefresh)) {
        NBusSetRequest(1, kKeepAliveBit);
        TimeoutExtend(&Walk.tmrRefresh, kRefreshMs);
    }
    SetState(SS_RUN2);
    TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN2");
}

void StepRun2()
{
    if (!TimeoutExpired(&Walk.tmrSlow)) {
        SetState(SS_RUN3);
        TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN3");
        Sleep(kStepSleepMs);
        return;
    }
    if (Walk.iSlow >= kNBusSlowEntries) Walk.iSlow = 0;
    const NBusMsgTableEntry* pEntry = &aNBusMsgSlow[Walk.iSlow];
    if (NBusEntryEligible(NMT_SLOW, pEntry, bNBusVersion)) {
        TRACE_FORMAT(kTraceSource, "SS_RUN2 exec iSlow: %d", static_cast<int>(Walk.iSlow));
        NBusTakeRequest(pEntry);
        if (fExecMsgTableEntry(aNBusMsgSlow, Walk.iSlow)) {
            Walk.iSlow++;
            StepProgress();
        } else {
            TRACE_FORMAT(kTraceSource, "fExecMsgTableEntry(%d) == FALSE", static_cast<int>(Walk.iSlow));
        }
        TimeoutStart(&Walk.tmrSlow, dwCycleTime);
        return;
    }
    // An entry outside its window costs no cycle: the next one is tried at
    // the next pass.
    Walk.iSlow++;
    StepProgress();
    SetState(SS_RUN3);
}

void StepRun3()
{
    NBusStepFast(aNBusMsgFast, kNBusFastEntries);
}

void StepRun4()
{
    if (Walk.cEvent >= kNBusEventEntries || (dwReqFlags1 == 0 && dwReqFlags2 == 0)) {
        SetState(SS_RUN1);
        Walk.cEvent = 0;
        Sleep(kStepSleepMs);
        return;
    }
    if (Walk.iEvent >= kNBusEventEntries) Walk.iEvent = 0;
    const NBusMsgTableEntry* pEntry = &aNBusMsgEvent[Walk.iEvent];
    if (NBusEntryEligible(NMT_EVENT, pEntry, bNBusVersion)) {
        TRACE_FORMAT(kTraceSource, "SS_RUN4 exec iEvent: %d", static_cast<int>(Walk.iEvent));
        NBusTakeRequest(pEntry);
        // On failure both stay: its bits are clear already, so the entry is
        // skipped next time unless somebody requests it again.
        if (!fExecMsgTableEntry(aNBusMsgEvent, Walk.iEvent)) return;
    }
    Walk.iEvent++;
    Walk.cEvent++;
}

// ---- SS_LINK_ERROR ----------------------------------------------------------

void StepLinkError()
{
    dwNBusOperatingMode = 0;
    // Slot calls waiting for a job return at once with a failure.
    fCO2Error = TRUE;
    if (hevCO2Job) SetEvent(hevCO2Job);
    if (hevEepromJob) SetEvent(hevEepromJob);
    if (!fNBusNoReconnect) {
        bReconnects = static_cast<BYTE>(bReconnects + 1);
        TRACE_FORMAT(kTraceSource, "link error %d", static_cast<int>(bReconnects));
        if (bReconnects < kNBusLinkErrorLimit) {
            PauseWhileRunning(kReconnectPauseMs);
            SetState(SS_CONNECT);
            return;
        }
        if (fNBusProbe) {
            fNBusProbeMismatch = TRUE;
            SetState(SS_IDLE);
            return;
        }
        fShowError(hwndFrame, kIdsNoCommunication);
    }
    SetInitProgressDone();
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    SetState(SS_IDLE);
}

// STANDIN: the EEPROM transfer states arrive with the EEPROM transfer. No
// answer handler leads here yet; should one, the job fails and the cycle
// goes on.
void StepEepromStandIn()
{
    TRACE_FORMAT(kTraceSource, "EEPROM state %d not available", static_cast<int>(dwNBusScheduleState));
    if (hevEepromJob) SetEvent(hevEepromJob);
    SetState(fNBusProbe ? SS_IDLE : SS_RUN4);
}

void RunStep()
{
    switch (dwNBusScheduleState) {
    case SS_CONNECT: StepConnect(); break;
    case SS_INIT: StepInit(); break;
    case SS_RUN1: StepRun1(); break;
    case SS_RUN2: StepRun2(); break;
    case SS_RUN3: StepRun3(); break;
    case SS_RUN4: StepRun4(); break;
    case SS_LINK_ERROR: StepLinkError(); break;
    case SS_IDLE: Sleep(kIdleSleepMs); break;
    default: StepEepromStandIn(); break;
    }
}

}  // namespace

volatile BYTE bReconnects = 0;
volatile BYTE bLastModeCmd = 0;
volatile DWORD dwNBusOperatingMode = 0;
volatile BOOL fFastCycleDone = FALSE;
volatile BYTE bNBusFaultCount = 0xFF;
NusbVersion USBVers;
volatile BOOL fNBusScheduleDone = FALSE;
HANDLE hevEepromJob = nullptr;
HANDLE hevSecurity = nullptr;

BOOL NBusScheduleQuiet()
{
    return lScheduleInStep == 0;
}

void NBusScheduleReset()
{
    Walk = ScheduleWalk();
}

void NBusStepFast(const NBusMsgTableEntry* pTable, DWORD nEntries)
{
    if (Walk.iFast >= nEntries) {
        Walk.iFast = 0;
        fFastCycleDone = TRUE;
    }
    const NBusMsgTableEntry* pEntry = &pTable[Walk.iFast];
    if (NBusEntryEligible(NMT_FAST, pEntry, bNBusVersion)) {
        TRACE_FORMAT(kTraceSource, "SS_RUN3 exec iFast: %d", static_cast<int>(Walk.iFast));
        NBusTakeRequest(pEntry);
        if (fExecMsgTableEntry(pTable, Walk.iFast)) {
            Walk.iFast++;
            StepProgress();
        } else {
            TRACE_FORMAT(kTraceSource, "fExecMsgTableEntry(%d) == FALSE", static_cast<int>(Walk.iFast));
        }
        return;
    }
    // The first entry outside the version window ends the FAST part of this
    // cycle: the entries behind it wait for the next cycle, after the
    // requested EVENT entries, instead of following at once.
    Walk.iFast++;
    StepProgress();
    TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN4");
    SetState(SS_RUN4);
    Walk.cEvent = 0;
    Sleep(kStepSleepMs);
}

DWORD WINAPI NBusScheduleThread(LPVOID)
{
    while (!NBusLine.fExit) {
        const DWORD dwWait = WaitForSingleObject(NBusLine.hevRun, kRunPollMs);
        if (NBusLine.fExit) break;
        if (dwWait != WAIT_OBJECT_0) continue;
        // Up before hevRun is looked at again: a stop that finds it down
        // after clearing hevRun knows this thread stays out.
        InterlockedExchange(&lScheduleInStep, 1);
        if (Running()) {
            TRACE_FORMAT(kTraceSource, "NBusScheduleThread() State: %d", static_cast<int>(dwNBusScheduleState));
            RunStep();
            NBusStepEnd(&NBusLine, NTK_SCHEDULE);
        }
        InterlockedExchange(&lScheduleInStep, 0);
    }
    fNBusScheduleDone = TRUE;
    return 0;
}
