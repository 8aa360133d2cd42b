// DeviceFernlink's life cycle (init, exit, start, stop, probe) and its
// schedule thread: connect, the initial pass and the cycle over the one
// table through the shared walker, the system-level request in place of the
// free telegram, and two reconnects after a link failure that keep the
// pending requests. StartFernlink runs the variant dialog and then the
// device dialog, inside which the whole diagnosis runs.
#include <atomic>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/winutil.h"
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_msgtable.h"
#include "core/nbus_shared.h"
#include "resources/string_ids.h"
#include "core/worker_requests.h"

namespace {

const char kTraceSource[] = "DeviceFernlink";
const DWORD kRunPollMs = 100;
const DWORD kIdleSleepMs = 10;
const DWORD kStartSettleMs = 100;
const DWORD kProbeStepMs = 100;
const DWORD kProbeSteps = 149;
const DWORD kSysLevelPayloadBytes = 4;

void SetState(DWORD dwState)
{
    Fernlink.run.iSchedState = dwState;
}

// ---- schedule ---------------------------------------------------------------------

// A new connection asks 51 0A afresh, with its bound on non-answers.
void NewConnection()
{
    Fernlink.run.bVersionNonAnswers = 0;
}

// The progress opens once the line is there; "Wakeup..." and its failure
// reach the dialog's status line through the line's report hook.
const NBusFamilyConnect kConnect = {
    &Fernlink.link,
    &NBusLineConstantsFernlink,
    &Fernlink.run.iSchedState,
    &Fernlink.run.walk,
    &Fernlink.run.USBVers,
    FROW_ADAPTER_SERIAL,
    0,
    kFernlinkMsgEntries,
    FALSE,
    NewConnection,
};

void StepInit()
{
    if (MsgWalkInit(&FernlinkWalkWorld, &Fernlink.run.walk)) {
        Fernlink.run.dwOperatingMode = 0;
        ParBaseInitOk();
        MsgWalkStartSlowPeriod(&FernlinkWalkWorld, &Fernlink.run.walk);
        SetInitProgressDone();
        SetState(FSS_RUN1);
        return;
    }
    if (Fernlink.fProbe && (Fernlink.run.fProbeMatch || Fernlink.run.fProbeMismatch)) SetState(FSS_IDLE);
}

// The pending system-level request, through the walker's exchange (so a
// good answer reaches ShowSystemLevelResult). TRUE when one was answered.
bool SendSysLevelRequest()
{
    const LONG lRequest = InterlockedExchange(&Fernlink.run.sys.lRequest, 0);
    BYTE abPayload[kSysLevelPayloadBytes];
    const DWORD cbPayload = FernlinkSysLevelPayload(lRequest, abPayload);
    if (cbPayload == 0) return false;
    const BYTE* pbAnswer = nullptr;
    DWORD cbAnswer = 0;
    return FernlinkWalkWorld.pfnExchange(nullptr, abPayload, cbPayload, &pbAnswer, &cbAnswer) != FALSE;
}

// A failed system-level exchange is only reported (by the link, in the
// status line too); the cycle goes on. The free telegram follows a pending
// request, so it never goes out in its place.
void StepRun1()
{
    if (SendSysLevelRequest()) return;
    if (Fernlink.fFreeReq) {
        Fernlink.fFreeReq = FALSE;
        const FreeTelegram tele = Fernlink.FreeTele;
        NBusFamilyTxFreeTelegram(&Fernlink.link, &tele);
    }
    SetState(FSS_RUN2);
}

// A cell write the slot asked for: its bit, and a new initial pass from the
// first entry, so that everything is read again around the 33. A connect
// (or the reconnect of a link failure) has a pass of its own ahead, which
// sends the bit; an idle schedule sends nothing, and the slot's wait ends
// with the stop.
void TakeCellWrite()
{
    if (!InterlockedExchange(&Fernlink.run.lCellWriteAsked, 0)) return;
    MsgSetRequestBits(&Fernlink.run.dwReqFlags, FREQ_CELL_WRITE);
    switch (Fernlink.run.iSchedState) {
    case FSS_INIT:
    case FSS_RUN1:
    case FSS_RUN2:
    case FSS_RUN3:
    case FSS_RUN4:
        Fernlink.run.walk.i = 0;
        SetState(FSS_INIT);
        break;
    default: break;
    }
}

void RunStep()
{
    TakeCellWrite();
    switch (Fernlink.run.iSchedState) {
    case FSS_CONNECT: NBusFamilyConnectStep(&kConnect); break;
    case FSS_INIT: StepInit(); break;
    case FSS_RUN1: StepRun1(); break;
    case FSS_RUN2: MsgWalkSlow(&FernlinkWalkWorld, &Fernlink.run.walk); break;
    case FSS_RUN3: MsgWalkFast(&FernlinkWalkWorld, &Fernlink.run.walk); break;
    case FSS_RUN4: MsgWalkEvent(&FernlinkWalkWorld, &Fernlink.run.walk); break;
    case FSS_LINK_ERROR: NBusFamilyLinkFailure(&FernlinkSchedule); break;
    default: Sleep(kIdleSleepMs); break;
    }
}

// ---- start and stop ----------------------------------------------------------------

std::atomic<DWORD> dwStopQuietBoundMs{kFernlinkStopQuietBoundMs};

DWORD StopQuietBoundMs()
{
    return dwStopQuietBoundMs.load();
}

// What a run holds for the threads: the line and the parameter base, freed
// only once no thread is inside a step.
const NBusRunHold kRunHold = {&Fernlink.link, &Fernlink.fStopPending, StopQuietBoundMs, nullptr, kTraceSource,
                              "StopFernlink()"};

BOOL FinishPendingStop()
{
    return NBusFinishPendingStop(&kRunHold);
}

// The line, the parameter base and the schedule; false when the start was
// refused (reported, the diagnosis stopped).
bool StartLine()
{
    Fernlink.run = FernlinkRunState();
    ComSettings settings;
    NBusFillComSettings(&NBusLineConstantsFernlink, static_cast<DWORD>(Settings.Setting.iComPort), &settings);
    if (fUsbAdapter) {
        Fernlink.link.UseAdapter(nullptr);
    } else {
        if (Settings.Setting.iComPort == 0) {
            ModuleStartRefused(IDS_COM_PORT_NOT_SELECTED);
            return false;
        }
        if (!Fernlink.link.OpenCom(&settings)) {
            ModuleStartRefused(IDS_COM_PORT_UNUSABLE);
            return false;
        }
    }
    if (!fCreateParBase(aFernlinkParDef, kFernlinkParCount)) {
        Fernlink.link.CloseLine();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return false;
    }
    const DWORD dwNoFaults = kFernlinkNoFaults;
    SetParValue(FROW_FAULT_COUNT, PVK_DWORD, sizeof(dwNoFaults), &dwNoFaults);
    Sleep(kStartSettleMs);
    for (DWORD i = 0; i < kFernlinkParCount; i++) {
        SetParAvail(i, 1);
        SetParValid(i, 1);
    }
    SetInitProgressDone();
    Sleep(kStartSettleMs);
    Fernlink.run.iSchedState = FSS_CONNECT;
    Fernlink.link.Start();
    return true;
}

// The diagnosis ends with the dialog: StopDiagnosis stops the run this
// module's record started; without one (a caller that did not go through
// StartDiagnosis) the module stops itself.
void EndDiagnosis()
{
    StopDiagnosis();
    StopFernlink();
}

void SetRequestWord(int iWord, DWORD dwMask)
{
    if (iWord == 1) FernlinkSetRequest(dwMask);
}

void ClearRequestWord(int iWord, DWORD dwMask)
{
    if (iWord == 1) FernlinkClearRequest(dwMask);
}

// The cell write's waiter fails at once.
void JobFailed()
{
    Fernlink.run.fJobError = TRUE;
    if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
}

// Nothing but the system level and the cell write wants the line: no free
// telegram, no system-level press and no cell write pending.
DWORD IdleWaitMs(DWORD dwBoundMs)
{
    return Fernlink.fFreeReq || Fernlink.run.sys.lRequest != 0 || Fernlink.run.lCellWriteAsked != 0 ? 0 : dwBoundMs;
}

const NBusFamilyIdle kIdle = {&Fernlink.link, &Fernlink.hevScheduleWake, IdleWaitMs};

}  // namespace

FernlinkModuleState Fernlink;

// A link failure keeps the pending requests: a cell write asked for goes
// out after the reconnect. The receiver has no heater-off, component test,
// data set or CO2 step of its own. Three connects before the diagnosis
// stops.
const NBusFamilySchedule FernlinkSchedule = {
    &Fernlink.link,
    &Fernlink.run.iSchedState,
    &Fernlink.run.bReconnects,
    &Fernlink.run.fNoReconnect,
    &Fernlink.fProbe,
    &Fernlink.run.fProbeMismatch,
    &Fernlink.run.dwOperatingMode,
    SetRequestWord,
    ClearRequestWord,
    FALSE,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    JobFailed,
    nullptr,
    &Fernlink.hevCO2Job,
    kFernlinkLinkErrorLimit,
    kTraceSource,
};

void FernlinkScheduleIdleWait(void*, DWORD dwBoundMs)
{
    NBusFamilyIdleWait(&kIdle, dwBoundMs);
}

BOOL FernlinkScheduleNothingDue(void*)
{
    return NBusFamilyNothingDue(&kIdle);
}

void FernlinkWakeSchedule()
{
    NBusFamilyWake(&kIdle);
}

void FernlinkSetStopQuietBound(DWORD dwBoundMs)
{
    dwStopQuietBoundMs.store(dwBoundMs ? dwBoundMs : kFernlinkStopQuietBoundMs);
}

DWORD WINAPI FernlinkScheduleThread(LPVOID)
{
    while (!Fernlink.link.ExitRequested()) {
        if (!Fernlink.link.WaitForRun(kRunPollMs)) continue;
        if (!Fernlink.link.EnterStep()) continue;
        RunStep();
        NBusStepEnd(&Fernlink.link, NTK_SCHEDULE);
        Fernlink.link.LeaveStep();
    }
    Fernlink.fScheduleDone = TRUE;
    return 0;
}

BOOL IsRunningFernlink()
{
    return Fernlink.link.Running();
}

void InitFernlink()
{
    Fernlink.fScheduleDone = FALSE;
    Fernlink.fStopPending = FALSE;
    if (!Fernlink.link.Init(&NBusLineConstantsFernlink, &bNBusVersion)) {
        TRACE_LINE(kTraceSource, "InitFernlink - line not ready");
        return;
    }
    Fernlink.hevEepromJob = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Fernlink.hevCO2Job = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Fernlink.hevScheduleWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Fernlink.hScheduleThread = CreateThread(nullptr, 0, FernlinkScheduleThread, nullptr, 0, nullptr);
    if (Fernlink.hScheduleThread) SetThreadPriority(Fernlink.hScheduleThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void ExitFernlink()
{
    TRACE_LINE(kTraceSource, "ExitFernlink() -1-");
    Fernlink.link.RequestExit();
    if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
    if (Fernlink.hevCO2Job) SetEvent(Fernlink.hevCO2Job);
    FernlinkWakeSchedule();
    TRACE_LINE(kTraceSource, "ExitFernlink() -2-");
    NBusEndThread(&Fernlink.hScheduleThread, &Fernlink.fScheduleDone);
    TRACE_LINE(kTraceSource, "ExitFernlink() -3-");
    Fernlink.link.Exit();
    NBusExitFreePending(&kRunHold);
    TRACE_LINE(kTraceSource, "ExitFernlink() -4-");
    CloseHandleOnce(&Fernlink.hevEepromJob);
    CloseHandleOnce(&Fernlink.hevCO2Job);
    CloseHandleOnce(&Fernlink.hevScheduleWake);
    TRACE_LINE(kTraceSource, "ExitFernlink() -5-");
}

void StartFernlink()
{
    if (!Fernlink.link.Initialised()) return;
    Fernlink.link.Resume();
    if (Fernlink.link.Running()) return;
    // A thread a stop left inside its step still holds the line and base:
    // no new run under it.
    if (!FinishPendingStop()) {
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    // A probe has no user to ask: it starts the line alone.
    const INT_PTR iVariant = Fernlink.fProbe ? kFernlinkVariant3 : FernlinkRunSelectDialog();
    if (iVariant == 0) {
        EndDiagnosis();
        return;
    }
    if (!StartLine()) return;
    if (Fernlink.fProbe) return;
    if (iVariant == kFernlinkVariant3) {
        FernlinkRunDeviceDialog();
        EndDiagnosis();
    } else if (iVariant == kFernlinkVariant1 || iVariant == kFernlinkVariant2) {
        EndDiagnosis();
        FernlinkRunVariantDialog(iVariant);
    }
}

// Mended: a thread still inside its step past the bound kept the line and
// the base for good, and the next start opened the port and built the base
// over them; the family's hold frees them once the thread is out.
void StopFernlink()
{
    if (Fernlink.link.Running()) {
        Fernlink.link.Stop();
        FernlinkWakeSchedule();
        if (Fernlink.hevCO2Job) SetEvent(Fernlink.hevCO2Job);
        if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
        NBusStopAndFree(&kRunHold);
        SetInitProgressDone();
    } else {
        FinishPendingStop();
    }
    const HWND hDlg = Fernlink.hDlgFernlink3;
    if (hDlg) EndDialog(hDlg, 0);
}

BOOL ProbeFernlink()
{
    Fernlink.fProbe = TRUE;
    Fernlink.link.SetProbing(TRUE);
    StartFernlink();
    for (DWORD i = 0; i < kProbeSteps && !Fernlink.run.fProbeMatch && !Fernlink.run.fProbeMismatch &&
                      !Fernlink.link.ExitRequested() && Fernlink.link.Running();
         i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    StopFernlink();
    Fernlink.fProbe = FALSE;
    Fernlink.link.SetProbing(FALSE);
    return Fernlink.run.fProbeMatch && !Fernlink.run.fProbeMismatch;
}
