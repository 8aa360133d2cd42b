// DeviceZunder's life cycle (init, exit, start, stop, probe) and its
// schedule thread: connect, the initial pass and the cycle over the one
// table, all through the shared walker; link failures reconnect twice.
#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/winutil.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_msgtable.h"
#include "core/nbus_shared.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"
#include "core/worker_requests.h"

namespace {

const char kTraceSource[] = "ZUNDER";
// Bounds each wait for a run, so the schedule thread looks at the exit request about every 100 ms
// even when no diagnosis is started.
const DWORD kRunPollMs = 100;
const DWORD kIdleSleepMs = 10;
const DWORD kStartSettleMs = 100;
const DWORD kRefreshMs = 10000;      // keep-alive period while a heating command is active
const DWORD kProbeStepMs = 100;
// With 149 steps of 100 ms and the one extra sleep after the loop, a probe without a verdict waits
// about 15 seconds before it stops.
const DWORD kProbeSteps = 149;
const DWORD kStopQuietBoundMs = 30000;

void SetState(DWORD dwState)
{
    // kConnect and ZunderSchedule hold the address of this same field, so the shared helpers can
    // change the state as well as this function.
    Zunder.run.iSchedState = dwState;
}

// ---- schedule ---------------------------------------------------------------------

// A heating command active at the connect gets its keep-alive one period later.
void NewConnection()
{
    TimeoutStart(&Zunder.run.tmrRefresh, kRefreshMs);
}

// The progress opens once the line is there.
const NBusFamilyConnect kConnect = {
    &Zunder.link,
    &NBusLineConstantsQuillon,
    &Zunder.run.iSchedState,
    &Zunder.run.walk,
    &Zunder.run.USBVers,
    ZROW_ADAPTER_SERIAL,
    0,
    kZunderMsgEntries,
    FALSE,
    NewConnection,
};

// Runs again on every step until MsgWalkInit reports the initial pass complete; until then the
// state stays at ZSS_INIT unless a probe verdict ends it.
void StepInit()
{
    if (MsgWalkInit(&ZunderWalkWorld, &Zunder.run.walk)) {
        Zunder.run.bFaultCount = kZunderNoFaultCount;
        Zunder.run.dwOperatingMode = 0;
        ParBaseInitOk();
        // The slow period and the reset values above are set before the state changes, so the
        // first cycle step already finds them in place.
        MsgWalkStartSlowPeriod(&ZunderWalkWorld, &Zunder.run.walk);
        SetInitProgressDone();
        SetState(ZSS_RUN1);
        return;
    }
    // The probe's verdict comes from the name (or a refused version): the
    // schedule ends there, before a refusal could stop the diagnosis.
    if (Zunder.fProbe && (Zunder.run.fProbeMatch || Zunder.run.fProbeMismatch)) SetState(ZSS_IDLE);
}

void StepRun1()
{
    // Free telegrams go out first in each cycle. If that fails, the step leaves before touching
    // the keep-alive timer or moving on to the walks.
    if (!TxFreeTelegramZunder()) {
        SetState(ZSS_LINK_ERROR);
        return;
    }
    // Restarting the timer on every pass without a heating command means that a command which
    // becomes active gets a full ten seconds before its first keep-alive, not one left over from
    // an old deadline.
    if (Zunder.run.bHeatingCommand == 0) {
        TimeoutStart(&Zunder.run.tmrRefresh, kRefreshMs);
    } else if (TimeoutExpired(&Zunder.run.tmrRefresh)) {
        // This only marks the request; the telegram itself is not sent in this step.
        ZunderSetRequest(ZREQ_KEEP_ALIVE);
        TimeoutExtend(&Zunder.run.tmrRefresh, kRefreshMs);
    }
    SetState(ZSS_RUN2);
}

// Does one piece of work per call and returns, so the thread loop can notice a stop or exit
// between steps. Only ZSS_INIT and ZSS_RUN1 choose their next state in this file; the other
// working states leave that to the helpers they call.
void RunStep()
{
    switch (Zunder.run.iSchedState) {
    case ZSS_CONNECT: NBusFamilyConnectStep(&kConnect); break;
    case ZSS_INIT: StepInit(); break;
    case ZSS_RUN1: StepRun1(); break;
    case ZSS_RUN2: MsgWalkSlow(&ZunderWalkWorld, &Zunder.run.walk); break;
    case ZSS_RUN3: MsgWalkFast(&ZunderWalkWorld, &Zunder.run.walk); break;
    case ZSS_RUN4: MsgWalkEvent(&ZunderWalkWorld, &Zunder.run.walk); break;
    case ZSS_LINK_ERROR: NBusFamilyLinkFailure(&ZunderSchedule); break;
    // Nothing in this step leaves the idle state, so the short sleep keeps the loop from spinning
    // until the run is stopped.
    case ZSS_IDLE: Sleep(kIdleSleepMs); break;
    // Every state without a case of its own goes to the EEPROM job, so a newly added ZSS_ value
    // needs its own case here.
    default: NBusEepromFamilyStep(&ZunderEeprom); break;
    }
}

// ---- start and stop ----------------------------------------------------------------

DWORD StopQuietBoundMs()
{
    return kStopQuietBoundMs;
}

// Finishing a pending stop, a normal stop and the exit all use this one description, so they work
// on the same link and the same pending flag.
const NBusRunHold kRunHold = {&Zunder.link, &Zunder.fStopPending, StopQuietBoundMs, nullptr, kTraceSource,
                              "StopZunder()"};

// FALSE means an earlier stop has still not been completed, and StartZunder then refuses to begin
// a new run.
BOOL FinishPendingStop()
{
    return NBusFinishPendingStop(&kRunHold);
}

}  // namespace

// Members under run belong to one diagnosis and are reset by StartZunder. The link, the event
// handles, fProbe and fStopPending sit outside it and survive that reset.
ZunderModuleState Zunder;

// A link failure clears every request but a heater-off or a test stop not
// answered yet; three connects before the diagnosis stops.
const NBusFamilySchedule ZunderSchedule = {
    &Zunder.link,
    &Zunder.run.iSchedState,
    &Zunder.run.bReconnects,
    &Zunder.run.fNoReconnect,
    &Zunder.fProbe,
    &Zunder.run.fProbeMismatch,
    &Zunder.run.dwOperatingMode,
    ZunderSetRequestWord,
    ZunderClearRequestWord,
    TRUE,
    &Zunder.run.fOffUndelivered,
    &Zunder.run.fTestStopUndelivered,
    ZREQ_OFF,
    ZREQ_COMPONENT_TEST,
    &ZunderEeprom,
    nullptr,
    &Zunder.run.fCO2Failed,
    &Zunder.hevCO2Job,
    kZunderLinkErrorLimit,
    kTraceSource,
};

namespace {

// The keep-alive's rest while a heating command is active; nothing while a
// free telegram waits.
DWORD IdleWaitMs(DWORD dwBoundMs)
{
    DWORD dwWaitMs = dwBoundMs;
    if (Zunder.run.bHeatingCommand != 0) {
        const DWORD dwKeepAliveMs = TimeoutRemainingMs(&Zunder.run.tmrRefresh);
        // Takes the shorter of the two waits, so the keep-alive is not late. With a bound of 500
        // ms and 200 ms left on the timer the result is 200; a waiting free telegram makes it 0.
        if (dwKeepAliveMs < dwWaitMs) dwWaitMs = dwKeepAliveMs;
    }
    return Zunder.ops.fFreeReq ? 0 : dwWaitMs;
}

const NBusFamilyIdle kIdle = {&Zunder.link, &Zunder.hevScheduleWake, IdleWaitMs};

}  // namespace

void ZunderScheduleIdleWait(void*, DWORD dwBoundMs)
{
    NBusFamilyIdleWait(&kIdle, dwBoundMs);
}

BOOL ZunderScheduleNothingDue(void*)
{
    return NBusFamilyNothingDue(&kIdle);
}

// StopZunder and ExitZunder call this so that an idle schedule thread does not sit out the rest of
// its wait.
void ZunderWakeSchedule()
{
    NBusFamilyWake(&kIdle);
}

DWORD WINAPI ZunderScheduleThread(LPVOID)
{
    while (!Zunder.link.ExitRequested()) {
        if (!Zunder.link.WaitForRun(kRunPollMs)) continue;
        // A refused step goes back to the top without LeaveStep, so enter and leave stay paired.
        // The stop relies on that pairing to know when the thread is out of the shared data.
        if (!Zunder.link.EnterStep()) continue;
        RunStep();
        NBusStepEnd(&Zunder.link, NTK_SCHEDULE);
        Zunder.link.LeaveStep();
    }
    // Set as the last access to Zunder, because ExitZunder passes this flag to NBusEndThread
    // before it goes on to free things.
    Zunder.fScheduleDone = TRUE;
    return 0;
}

BOOL IsRunningZunder()
{
    return Zunder.link.Running();
}

void InitZunder()
{
    Zunder.fScheduleDone = FALSE;
    Zunder.fStopPending = FALSE;
    if (!Zunder.link.Init(&NBusLineConstantsQuillon, &bNBusVersion)) {
        TRACE_LINE(kTraceSource, "InitZunder - line not ready");
        return;
    }
    // The three events are auto-reset and start unsignalled: one SetEvent releases one waiter, and
    // it stays set if nobody is waiting yet. They exist before the thread is created, since the
    // thread uses them.
    Zunder.hevEepromJob = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Zunder.hevCO2Job = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Zunder.hevScheduleWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Zunder.hScheduleThread = CreateThread(nullptr, 0, ZunderScheduleThread, nullptr, 0, nullptr);
    if (Zunder.hScheduleThread) SetThreadPriority(Zunder.hScheduleThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void ExitZunder()
{
    TRACE_LINE(kTraceSource, "ExitZunder() -1-");
    // The exit request comes before the wake-ups, so that a thread released by them finds it
    // already set when it checks.
    Zunder.link.RequestExit();
    NBusEepromFamilyRunEnd(&ZunderEeprom);
    if (Zunder.hevCO2Job) SetEvent(Zunder.hevCO2Job);
    ZunderWakeSchedule();
    TRACE_LINE(kTraceSource, "ExitZunder() -2-");
    NBusEndThread(&Zunder.hScheduleThread, &Zunder.fScheduleDone);
    TRACE_LINE(kTraceSource, "ExitZunder() -3-");
    Zunder.link.Exit();
    NBusExitFreePending(&kRunHold);
    TRACE_LINE(kTraceSource, "ExitZunder() -4-");
    // The handles are closed only after the thread has been ended and the link shut down, as the
    // schedule's idle wait uses hevScheduleWake.
    CloseHandleOnce(&Zunder.hevEepromJob);
    CloseHandleOnce(&Zunder.hevCO2Job);
    CloseHandleOnce(&Zunder.hevScheduleWake);
    TRACE_LINE(kTraceSource, "ExitZunder() -5-");
}

void StartZunder()
{
    if (!Zunder.link.Initialised()) return;
    Zunder.link.Resume();
    // A second start during a run has to return here, before the reset below would wipe the state
    // the schedule thread is working with.
    if (Zunder.link.Running()) return;
    if (!FinishPendingStop()) {
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    // Assigning a fresh value resets the whole run in place, so the addresses held in kConnect and
    // ZunderSchedule stay valid.
    Zunder.run = ZunderRunState();
    ComSettings& settings = Zunder.run.ComSettingsNormal;
    NBusFillComSettings(&NBusLineConstantsQuillon, static_cast<DWORD>(Settings.Setting.iComPort), &settings);
    // The block settings are a copy of the normal ones and differ only in the baud rate set on the
    // next line.
    Zunder.run.ComSettingsBlock = settings;
    Zunder.run.ComSettingsBlock.dwBaud = NBusBlockBaudOf(Settings.Setting.iNBusBlockBaud);
    if (fUsbAdapter) {
        Zunder.link.UseAdapter(nullptr);
    } else {
        if (Settings.Setting.iComPort == 0) {
            ModuleStartRefused(IDS_COM_PORT_NOT_SELECTED);
            return;
        }
        if (!Zunder.link.OpenCom(&settings)) {
            ModuleStartRefused(IDS_COM_PORT_UNUSABLE);
            return;
        }
    }
    if (!fCreateParBase(aZunderParDef, kZunderParCount)) {
        // The line is already open at this point, so a failed parameter base has to close it again
        // before giving up.
        Zunder.link.CloseLine();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    const DWORD dwNoFaults = kZunderNoFaultCount;
    SetParValue(ZROW_FAULT_COUNT, PVK_DWORD, sizeof(dwNoFaults), &dwNoFaults);
    Sleep(kStartSettleMs);
    for (DWORD i = 0; i < kZunderParCount; i++) {
        SetParAvail(i, 1);
        SetParValid(i, 1);
    }
    SetInitProgressDone();
    Sleep(kStartSettleMs);
    // The first state is set before the link starts, because the schedule thread may take its
    // first step as soon as it does.
    Zunder.run.iSchedState = ZSS_CONNECT;
    Zunder.link.Start();
}

// Mended: the stop freed the line and the base after a fixed sleep; it now
// waits for the schedule and link threads to leave their steps.
void StopZunder()
{
    // With nothing running there may still be an earlier stop to complete, so that is tried before
    // returning.
    if (!Zunder.link.Running()) {
        FinishPendingStop();
        return;
    }
    // Stopping the link comes first; then every possible waiter is released, and only after that
    // does NBusStopAndFree wait and free. Without the wake-ups that wait would last as long as the
    // sleeping threads do.
    Zunder.link.Stop();
    ZunderWakeSchedule();
    if (Zunder.hevCO2Job) SetEvent(Zunder.hevCO2Job);
    NBusEepromFamilyRunEnd(&ZunderEeprom);   // a waiting job fails, never reports success
    NBusStopAndFree(&kRunHold);
    SetInitProgressDone();
}

BOOL ProbeZunder()
{
    // Set before the start, since StepInit reads it to end the schedule on a verdict. It lies
    // outside run, so the reset in StartZunder does not clear it.
    Zunder.fProbe = TRUE;
    Zunder.link.SetProbing(TRUE);
    StartZunder();
    // Ends early on a verdict, an exit request or a run that is no longer going, so a refused
    // start does not cost the full wait.
    for (DWORD i = 0; i < kProbeSteps && !Zunder.run.fProbeMatch && !Zunder.run.fProbeMismatch &&
                      !Zunder.link.ExitRequested() && Zunder.link.Running();
         i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    StopZunder();
    Zunder.fProbe = FALSE;
    Zunder.link.SetProbing(FALSE);
    // Read after the stop, which works because run is reset only by the next start. A mismatch
    // outweighs a match, and no verdict at all counts as not found.
    return Zunder.run.fProbeMatch && !Zunder.run.fProbeMismatch;
}
