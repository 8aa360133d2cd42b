#include "devices/nbus/nbus_schedule.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_operations.h"
#include "ui/workers.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSSCHED";


const DWORD kRunPollMs = 100;
const DWORD kIdleSleepMs = 10;
const DWORD kProgressRange = 50;
const DWORD kAdapterSettleMs = 500;       // after the adapter's start, before the first telegram
const DWORD kReconnectPauseMs = 500;
const DWORD kRefreshMs = 10000;           // keep-alive period while a heating command is active
const DWORD kKeepAliveBit = 0x200;        // word 1: 44 00 00

bool Running()
{
    return NBus.link.Running() != FALSE;
}

// Sleeps up to dwMs, ending early when the run ends or the module exits.
void PauseWhileRunning(DWORD dwMs)
{
    const DWORD dwStepMs = 10;
    for (DWORD dwSlept = 0; dwSlept < dwMs && Running() && !NBus.link.ExitRequested(); dwSlept += dwStepMs)
        Sleep(dwStepMs);
}

void SetState(DWORD dwState)
{
    NBus.run.iSchedState = dwState;
}

// Every connect starts from version 0 (only entries open from version 0
// are eligible until 51 0A is answered) and all walks from their first entry.
void NewConnection()
{
    bNBusVersion = 0;
    MsgWalkReset(&NBus.run.walk);
    // A heating command active at the connect gets its keep-alive one
    // period later; a timer never started reads as expired and would send
    // it at the first cycle, right after the initial pass.
    TimeoutStart(&NBus.run.tmrRefresh, kRefreshMs);
}

// ---- SS_CONNECT -------------------------------------------------------------

// An adapter step failed (the link holds no handle then): the diagnosis
// stops with idText.
void AdapterFailed(UINT idText)
{
    SetInitProgressDone();
    fShowError(hwndFrame, idText);
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    SetState(SS_IDLE);
}

UINT AdapterFailureText(NBusAdapterResult result)
{
    switch (result) {
    case NAR_NOT_READY: return IDS_USB_NOT_READY;
    case NAR_WRONG_VERSION: return IDS_USB_WRONG_VERSION;
    default: return IDS_USB_INTERNAL;
    }
}

// Firmware, open, version check, reset, start and serial number. False when
// it failed (the state is SS_IDLE then).
bool ConnectAdapter()
{
    NBusAdapterResult result = NBus.link.OpenAdapter(iUsbAdapter, &NBus.run.USBVers);
    if (result != NAR_OK) {
        AdapterFailed(AdapterFailureText(result));
        return false;
    }
    dwAdapterHwRevision = NBus.run.USBVers.dwHwRevision;
    UpdateFrameTitle();
    DWORD dwSerial = 0;
    result = NBus.link.ResetAndStartAdapter(&dwSerial);
    if (result != NAR_OK) {
        AdapterFailed(AdapterFailureText(result));
        return false;
    }
    SetParValue(NROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    SetParAvail(NROW_ADAPTER_SERIAL, 1);
    PauseWhileRunning(kAdapterSettleMs);
    return true;
}

void StepConnect()
{
    SetInitProgressRange(kProgressRange);
    if (fUsbAdapter) {
        // A reconnect keeps the open adapter: no second firmware download.
        if (!NBus.link.AdapterOpen() && !ConnectAdapter()) return;
    } else {
        SetParAvail(NROW_ADAPTER_SERIAL, 0);
        // The wake-up pattern needs the port to itself. A park cut short by
        // the end of the run leaves the state as it is for the next start;
        // one the receiver never takes is a link error, not a wait for ever.
        if (!NBus.link.Park()) {
            if (Running() && !NBus.link.ExitRequested()) SetState(SS_LINK_ERROR);
            return;
        }
        AddProtocolLineById(IDS_WAKEUP, PLC_NOTE);
        if (!NBus.link.WakeUpFast()) {
            AddProtocolLineById(IDS_WAKEUP_FAULT, PLC_ERROR);
            SetState(SS_LINK_ERROR);
            return;
        }
        NBus.link.Listen();
    }
    NewConnection();
    SetState(SS_INIT);
}

// ---- the walks --------------------------------------------------------------

void StepInit()
{
    if (MsgWalkInit(&NBusWalkWorld, &NBus.run.walk)) {
        NBus.run.bFaultCount = 0xFF;
        NBus.run.dwOperatingMode = 0;
        ParBaseInitOk();
        TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN1");
        SetState(SS_RUN1);
        MsgWalkStartSlowPeriod(&NBusWalkWorld, &NBus.run.walk);
        return;
    }
    if (NBus.fProbe && (NBus.run.fProbeMatch || NBus.run.fProbeMismatch)) SetState(SS_IDLE);
}

void StepRun1()
{
    SetInitProgressDone();
    if (!NBusSendPendingFreeTelegram()) {
        SetState(SS_LINK_ERROR);
        return;
    }
    if (NBus.run.bLastModeCmd == 0) {
        TimeoutStart(&NBus.run.tmrRefresh, kRefreshMs);
    } else if (TimeoutExpired(&NBus.run.tmrRefresh)) {
        NBusSetRequest(1, kKeepAliveBit);
        TimeoutExtend(&NBus.run.tmrRefresh, kRefreshMs);
    }
    SetState(SS_RUN2);
    TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN2");
}

void RunStep()
{
    switch (NBus.run.iSchedState) {
    case SS_CONNECT: StepConnect(); break;
    case SS_INIT: StepInit(); break;
    case SS_RUN1: StepRun1(); break;
    case SS_RUN2: MsgWalkSlow(&NBusWalkWorld, &NBus.run.walk); break;
    case SS_RUN3: MsgWalkFast(&NBusWalkWorld, &NBus.run.walk); break;
    case SS_RUN4: MsgWalkEvent(&NBusWalkWorld, &NBus.run.walk); break;
    case SS_LINK_ERROR: NBusFamilyLinkFailure(&NBusScheduleHeater); break;
    case SS_IDLE: Sleep(kIdleSleepMs); break;
    default: NBusEepromStep(); break;
    }
}

}  // namespace

namespace {

void HeaterSetRequest(int iWord, DWORD dwMask)
{
    NBusSetRequest(iWord, dwMask);
}

void HeaterClearRequest(int iWord, DWORD dwMask)
{
    NBusClearRequest(iWord, dwMask);
}

}  // namespace

// A link failure: the requests stay (a heater-off or a test stop not
// answered is asked for again), five connects before the diagnosis stops.
const NBusFamilySchedule NBusScheduleHeater = {
    &NBus.link,
    &NBus.run.iSchedState,
    &NBus.run.bReconnects,
    &NBus.run.fNoReconnect,
    &NBus.fProbe,
    &NBus.run.fProbeMismatch,
    &NBus.run.dwOperatingMode,
    HeaterSetRequest,
    HeaterClearRequest,
    FALSE,
    &NBus.run.ops.fOffUndelivered,
    &NBus.run.ops.fTestStopUndelivered,
    kReq1Off,
    kReq1ComponentTest,
    &NBusEepromHeater,
    &NBus.run.fCO2Error,
    &NBus.hevCO2Job,
    kNBusLinkErrorLimit,
    kReconnectPauseMs,
    kTraceSource,
};

void NBusScheduleIdleWait(void*, DWORD dwBoundMs)
{
    DWORD dwWaitMs = dwBoundMs;
    if (NBus.run.bLastModeCmd != 0) {
        const DWORD dwKeepAliveMs = TimeoutRemainingMs(&NBus.run.tmrRefresh);
        if (dwKeepAliveMs < dwWaitMs) dwWaitMs = dwKeepAliveMs;
    }
    if (dwWaitMs == 0 || NBus.run.ops.fFreeReq || !Running() || NBus.link.ExitRequested()) return;
    if (NBus.hevScheduleWake) WaitForSingleObject(NBus.hevScheduleWake, dwWaitMs);
}

void NBusWakeSchedule()
{
    if (NBus.hevScheduleWake) SetEvent(NBus.hevScheduleWake);
}

DWORD WINAPI NBusScheduleThread(LPVOID)
{
    while (!NBus.link.ExitRequested()) {
        if (!NBus.link.WaitForRun(kRunPollMs)) continue;
        // The link counts the step before it looks at the run again: a stop
        // that finds the link quiet knows this thread stays out.
        if (!NBus.link.EnterStep()) continue;
        TRACE_FORMAT(kTraceSource, "NBusScheduleThread() State: %d", static_cast<int>(NBus.run.iSchedState));
        RunStep();
        NBusStepEnd(&NBus.link, NTK_SCHEDULE);
        NBus.link.LeaveStep();
    }
    NBus.fScheduleDone = TRUE;
    return 0;
}
