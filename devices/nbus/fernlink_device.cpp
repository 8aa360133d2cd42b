// DeviceFernlink's life cycle (init, exit, start, stop, probe) and its
// schedule thread: connect, the initial pass and the cycle over the one
// table through the shared walker, the system-level request in place of the
// free telegram, and two reconnects after a link failure that keep the
// pending requests. StartFernlink runs the variant dialog and then the
// device dialog, inside which the whole diagnosis runs.
#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/trace.h"
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_shared.h"
#include "resources/string_ids.h"
#include "ui/workers.h"

namespace {

const char kTraceSource[] = "DeviceFernlink";
const DWORD kRunPollMs = 100;
const DWORD kIdleSleepMs = 10;
const DWORD kStartSettleMs = 100;
const DWORD kReconnectPauseMs = 500;
const DWORD kProbeStepMs = 100;
const DWORD kProbeSteps = 149;
const DWORD kStopQuietBoundMs = 30000;
const DWORD kSysLevelPayloadBytes = 4;

bool Running()
{
    return Fernlink.link.Running() != FALSE;
}

void SetState(DWORD dwState)
{
    Fernlink.run.iSchedState = dwState;
}

void CloseEvent(HANDLE* ph)
{
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
}

void PauseWhileRunning(DWORD dwMs)
{
    const DWORD dwStepMs = 10;
    for (DWORD dwSlept = 0; dwSlept < dwMs && Running() && !Fernlink.link.ExitRequested(); dwSlept += dwStepMs)
        Sleep(dwStepMs);
}

// An error line of the protocol that the dialog's status line shows too.
void Report(UINT idText)
{
    AddProtocolLineById(idText, PLC_ERROR);
    FernlinkReportStatus(idText);
}

// ---- schedule ---------------------------------------------------------------------

UINT AdapterFailureText(NBusAdapterResult result)
{
    switch (result) {
    case NAR_NOT_READY: return IDS_USB_NOT_READY;
    case NAR_WRONG_VERSION: return IDS_USB_WRONG_VERSION;
    default: return IDS_USB_INTERNAL;
    }
}

bool ConnectAdapter()
{
    NBusAdapterResult result = Fernlink.link.OpenAdapter(iUsbAdapter, &Fernlink.run.USBVers);
    DWORD dwSerial = 0;
    if (result == NAR_OK) {
        dwAdapterHwRevision = Fernlink.run.USBVers.dwHwRevision;
        UpdateFrameTitle();
        result = Fernlink.link.ResetAndStartAdapter(&dwSerial);
    }
    if (result != NAR_OK) {
        SetInitProgressDone();
        fShowError(hwndFrame, AdapterFailureText(result));
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        SetState(FSS_IDLE);
        return false;
    }
    SetParValue(FROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    SetParAvail(FROW_ADAPTER_SERIAL, 1);
    return true;
}

void StepConnect()
{
    if (fUsbAdapter) {
        if (!Fernlink.link.AdapterOpen() && !ConnectAdapter()) return;
    } else {
        SetParAvail(FROW_ADAPTER_SERIAL, 0);
        if (!Fernlink.link.Park()) {
            if (Running() && !Fernlink.link.ExitRequested()) SetState(FSS_LINK_ERROR);
            return;
        }
        AddProtocolLineById(IDS_WAKEUP, PLC_NOTE);
        FernlinkReportStatus(IDS_WAKEUP);
        if (!Fernlink.link.WakeUpFast()) {
            Report(IDS_WAKEUP_FAULT);
            SetState(FSS_LINK_ERROR);
            return;
        }
        Fernlink.link.Listen();
    }
    bNBusVersion = 0;
    Fernlink.run.bVersionNonAnswers = 0;
    MsgWalkReset(&Fernlink.run.walk);
    SetInitProgressRange(kFernlinkMsgEntries);
    SetState(FSS_INIT);
}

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

// Mended as the issue asks of this module: pending request bits survive a
// reconnect (they are not cleared here).
void StepLinkError()
{
    Fernlink.run.dwOperatingMode = 0;
    Fernlink.run.fJobError = TRUE;
    if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
    if (Fernlink.hevCO2Job) SetEvent(Fernlink.hevCO2Job);
    if (!Fernlink.run.fNoReconnect) {
        Fernlink.run.bReconnects++;
        TRACE_FORMAT(kTraceSource, "link error %d", static_cast<int>(Fernlink.run.bReconnects));
        if (Fernlink.run.bReconnects < kFernlinkLinkErrorLimit) {
            PauseWhileRunning(kReconnectPauseMs);
            SetState(FSS_CONNECT);
            return;
        }
        if (Fernlink.fProbe) {
            Fernlink.run.fProbeMismatch = TRUE;
            SetState(FSS_IDLE);
            return;
        }
        fShowError(hwndFrame, IDS_NO_COMMUNICATION);
    }
    SetInitProgressDone();
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    SetState(FSS_IDLE);
}

void RunStep()
{
    switch (Fernlink.run.iSchedState) {
    case FSS_CONNECT: StepConnect(); break;
    case FSS_INIT: StepInit(); break;
    case FSS_RUN1: StepRun1(); break;
    case FSS_RUN2: MsgWalkSlow(&FernlinkWalkWorld, &Fernlink.run.walk); break;
    case FSS_RUN3: MsgWalkFast(&FernlinkWalkWorld, &Fernlink.run.walk); break;
    case FSS_RUN4: MsgWalkEvent(&FernlinkWalkWorld, &Fernlink.run.walk); break;
    case FSS_LINK_ERROR: StepLinkError(); break;
    default: Sleep(kIdleSleepMs); break;
    }
}

// ---- start and stop ----------------------------------------------------------------

void StartRefused(UINT idText)
{
    AddProtocolLineById(idText, PLC_ERROR);
    if (!Settings.Setting.iAutoStart)
        MessageBoxById(hResInstance, hwndFrame, IDS_ATTENTION, idText, MB_OK | MB_ICONINFORMATION);
    StopDiagnosis();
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
            StartRefused(IDS_COM_PORT_NOT_SELECTED);
            return false;
        }
        if (!Fernlink.link.OpenCom(&settings)) {
            StartRefused(IDS_COM_PORT_UNUSABLE);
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

}  // namespace

FernlinkModuleState Fernlink;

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
    return Running() ? TRUE : FALSE;
}

void InitFernlink()
{
    Fernlink.fScheduleDone = FALSE;
    if (!Fernlink.link.Init(&NBusLineConstantsFernlink, &bNBusVersion)) {
        TRACE_LINE(kTraceSource, "InitFernlink - line not ready");
        return;
    }
    Fernlink.hevEepromJob = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Fernlink.hevCO2Job = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Fernlink.hScheduleThread = CreateThread(nullptr, 0, FernlinkScheduleThread, nullptr, 0, nullptr);
    if (Fernlink.hScheduleThread) SetThreadPriority(Fernlink.hScheduleThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void ExitFernlink()
{
    TRACE_LINE(kTraceSource, "ExitFernlink() -1-");
    Fernlink.link.RequestExit();
    if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
    if (Fernlink.hevCO2Job) SetEvent(Fernlink.hevCO2Job);
    TRACE_LINE(kTraceSource, "ExitFernlink() -2-");
    NBusEndThread(&Fernlink.hScheduleThread, &Fernlink.fScheduleDone);
    TRACE_LINE(kTraceSource, "ExitFernlink() -3-");
    Fernlink.link.Exit();
    TRACE_LINE(kTraceSource, "ExitFernlink() -4-");
    CloseEvent(&Fernlink.hevEepromJob);
    CloseEvent(&Fernlink.hevCO2Job);
    TRACE_LINE(kTraceSource, "ExitFernlink() -5-");
}

void StartFernlink()
{
    if (!Fernlink.link.Initialised()) return;
    Fernlink.link.Resume();
    if (Running()) return;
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

void StopFernlink()
{
    if (Running()) {
        Fernlink.link.Stop();
        if (Fernlink.hevCO2Job) SetEvent(Fernlink.hevCO2Job);
        if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
        if (Fernlink.link.WaitQuiet(kStopQuietBoundMs)) {
            Fernlink.link.CloseLine();
            DestroyParBase();
        } else {
            TRACE_LINE(kTraceSource, "StopFernlink() a thread is still inside its step: the line and base stay");
        }
        SetInitProgressDone();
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
                      !Fernlink.link.ExitRequested() && Running();
         i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    StopFernlink();
    Fernlink.fProbe = FALSE;
    Fernlink.link.SetProbing(FALSE);
    return Fernlink.run.fProbeMatch && !Fernlink.run.fProbeMismatch;
}
