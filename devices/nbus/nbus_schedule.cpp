#include "devices/nbus/nbus_schedule.h"

#include <atomic>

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
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSSCHED";


const DWORD kRunPollMs = 100;
const DWORD kIdleSleepMs = 10;
const DWORD kProgressRange = 50;
const DWORD kAdapterSettleMs = 500;       // after the adapter's start, before the first telegram
const DWORD kKeepAliveBit = 0x200;        // word 1: 44 00 00

// NBusSetKeepAlivePeriod's period; read by the schedule thread.
std::atomic<DWORD> dwKeepAlivePeriodMs{kNBusKeepAlivePeriodMs};

DWORD KeepAlivePeriodMs()
{
    return dwKeepAlivePeriodMs.load(std::memory_order_relaxed);
}

void SetState(DWORD dwState)
{
    NBus.run.iSchedState = dwState;
}

// A heating command active at the connect gets its keep-alive one period
// later; a timer never started reads as expired and would send it at the
// first cycle, right after the initial pass.
void NewConnection()
{
    TimeoutStart(&NBus.run.tmrRefresh, KeepAlivePeriodMs());
}

// ---- SS_CONNECT -------------------------------------------------------------

// The progress opens at once: the adapter's firmware download takes seconds.
const NBusFamilyConnect kConnect = {
    &NBus.link,
    &NBusLineConstantsHeater,
    &NBus.run.iSchedState,
    &NBus.run.walk,
    &NBus.run.USBVers,
    NROW_ADAPTER_SERIAL,
    kAdapterSettleMs,
    kProgressRange,
    TRUE,
    NewConnection,
};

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
        TimeoutStart(&NBus.run.tmrRefresh, KeepAlivePeriodMs());
    } else if (TimeoutExpired(&NBus.run.tmrRefresh)) {
        NBusSetRequest(1, kKeepAliveBit);
        TimeoutExtend(&NBus.run.tmrRefresh, KeepAlivePeriodMs());
    }
    SetState(SS_RUN2);
    TRACE_LINE(kTraceSource, "NBusScheduleThread() -> SS_RUN2");
}

void RunStep()
{
    switch (NBus.run.iSchedState) {
    case SS_CONNECT: NBusFamilyConnectStep(&kConnect); break;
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
    NBusSetRequest,
    NBusClearRequest,
    FALSE,
    &NBus.run.ops.fOffUndelivered,
    &NBus.run.ops.fTestStopUndelivered,
    kReq1Off,
    kReq1ComponentTest,
    &NBusEepromHeater,
    nullptr,
    &NBus.run.fCO2Error,
    &NBus.hevCO2Job,
    kNBusLinkErrorLimit,
    kTraceSource,
};

namespace {

// The keep-alive's rest while a heating command is active; nothing while a
// free telegram waits.
DWORD IdleWaitMs(DWORD dwBoundMs)
{
    DWORD dwWaitMs = dwBoundMs;
    if (NBus.run.bLastModeCmd != 0) {
        const DWORD dwKeepAliveMs = TimeoutRemainingMs(&NBus.run.tmrRefresh);
        if (dwKeepAliveMs < dwWaitMs) dwWaitMs = dwKeepAliveMs;
    }
    return NBus.run.ops.fFreeReq ? 0 : dwWaitMs;
}

const NBusFamilyIdle kIdle = {&NBus.link, &NBus.hevScheduleWake, IdleWaitMs};

}  // namespace

void NBusSetKeepAlivePeriod(DWORD dwPeriodMs)
{
    dwKeepAlivePeriodMs.store(dwPeriodMs ? dwPeriodMs : kNBusKeepAlivePeriodMs, std::memory_order_relaxed);
}

void NBusScheduleIdleWait(void*, DWORD dwBoundMs)
{
    NBusFamilyIdleWait(&kIdle, dwBoundMs);
}

BOOL NBusScheduleNothingDue(void*)
{
    return NBusFamilyNothingDue(&kIdle);
}

void NBusWakeSchedule()
{
    NBusFamilyWake(&kIdle);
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
