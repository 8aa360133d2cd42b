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
const DWORD kProgressRange = 50;
const DWORD kAdapterSettleMs = 500;       // after the adapter's start, before the first telegram
const DWORD kReconnectPauseMs = 500;
const DWORD kParkPollMs = 10;
const DWORD kRefreshMs = 10000;           // keep-alive period while a heating command is active
const DWORD kMinDllVersion = 0x10001;
const DWORD kMinDriverVersion = 0x10000;
const DWORD kMinHwRevision = 0x10001;
const DWORD kKeepAliveBit = 0x200;        // word 1: 44 00 00

// Where the walks stand; reset at every connect.
MsgWalk Walk;
MsTimeout tmrRefresh;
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

// Every connect starts from version 0 (only entries open from version 0
// are eligible until 51 0A is answered) and all walks from their first entry.
void NewConnection()
{
    bNBusVersion = 0;
    MsgWalkReset(&Walk);
    // A heating command active at the connect gets its keep-alive one
    // period later; a timer never started reads as expired and would send
    // it at the first cycle, right after the initial pass.
    TimeoutStart(&tmrRefresh, kRefreshMs);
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
    if (MsgWalkInit(&NBusWalkWorld, &Walk)) {
        bNBusFaultCount = 0xFF;
        dwNBusOperatingMode = 0;
        ParBaseInitOk();
        TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN1");
        SetState(SS_RUN1);
        MsgWalkStartSlowPeriod(&NBusWalkWorld, &Walk);
        return;
    }
    if (fNBusProbe && (fNBusProbeMatch || fNBusProbeMismatch)) SetState(SS_IDLE);
}

void StepRun1()
{
    SetInitProgressDone();
    // STANDIN: the free telegram (SS_RUN1's first duty) arrives with the
    // device operations; until then none is ever pending.
    if (bLastModeCmd == 0) {
        TimeoutStart(&tmrRefresh, kRefreshMs);
    } else if (TimeoutExpired(&tmrRefresh)) {
        NBusSetRequest(1, kKeepAliveBit);
        TimeoutExtend(&tmrRefresh, kRefreshMs);
    }
    SetState(SS_RUN2);
    TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN2");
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
    case SS_RUN2: MsgWalkSlow(&NBusWalkWorld, &Walk); break;
    case SS_RUN3: MsgWalkFast(&NBusWalkWorld, &Walk); break;
    case SS_RUN4: MsgWalkEvent(&NBusWalkWorld, &Walk); break;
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
    MsgWalkReset(&Walk);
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
