// The broadcast-listener frame: start, stop, the link thread, clearing the
// fault memory, the probe and the guided component test.
#include <windows.h>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/line_thread.h"
#include "core/settings.h"
#include "core/winutil.h"
#include "devices/special/special_listener_internal.h"
#include "resources/string_ids.h"

namespace {

const DWORD kComReadTimeoutMs = 200;
const DWORD kComWriteTimeoutMs = 100;
const BYTE kComByteSize = 8;
const DWORD kRunWaitMs = 100;               // the threads' wait for their event
const DWORD kStartSettleMs = 100;           // before and after the parameters are made available
const DWORD kExitStepMs = 10;
const DWORD kExitSteps = 100;
const DWORD kLinkEndPauseMs = 100;
const DWORD kTestStepPauseMs = 100;
const DWORD kStreamSupervisionMs = 1000;    // a whole block, and the next start byte, within this
const DWORD kProbePollMs = 100;
const DWORD kProbePolls = 149;
const DWORD kProbeSettleMs = 100;
const DWORD kHoldingPollMs = 10;
const DWORD kLineLeavePollMs = 5;
// The guided test: at least this long released after each OK, and the
// test is given up when a step waits longer than this for the user.
const DWORD kGuidedReleaseMs = 700;
const DWORD kGuidedStepLimitMs = 20000;
// The guided test waits this long for the adapter's line to open.
const DWORD kLineOpenBoundMs = 5000;

// The five clearing pulses, one per received block while faults stay.
const DWORD aClearPulseMs[] = {1900, 1890, 1910, 1880, 1920};
const BYTE kClearSteps = sizeof aClearPulseMs / sizeof aClearPulseMs[0];

// Guided test states and their boxes.
enum GuidedState : DWORD {
    GTS_IDLE = 0,
    GTS_HOLD = 1,
    GTS_MAIN_SWITCH = 3,
    GTS_FIRST_ACTUATOR = 4,
    GTS_LAST_ACTUATOR = 9,
    GTS_TIME_UP = 10,
};
const DWORD aGuidedBox[] = {21064, 21065, 21066, 21067, 21057, 21068};   // states 4 .. 9

// Each thread is given kExitSteps sleeps of kExitStepMs to see the exit flag.
const LineThreadEnd kListenerThreadEnd = {kExitSteps * kExitStepMs, kExitStepMs, LEP_NEVER};

BOOL ModuleRunning(const void* pvMod)
{
    return static_cast<const ListenerModule*>(pvMod)->line.RunSet();
}

int ComponentBox(UINT idText, UINT uStyle)
{
    return MessageBoxById(hResInstance, hwndFrame, IDS_COMPONENT_TEST_CAPTION, idText, uStyle);
}

// ---- link states ----------------------------------------------------------------

void RestartSupervision(ListenerModule& mod)
{
    TimeoutStart(&mod.tmrRx, kStreamSupervisionMs);
}

// The idle link waits for what ends its idleness (the stop, the exit, or a
// component test that sends it listening again) instead of looking every
// 10 or 50 ms: each look was a server request under Wine, a hundred a
// second through a whole guided component test.
void StepIdle(ListenerModule& mod)
{
    InterlockedIncrement(&mod.cWaitPasses);
    const HANDLE ahWait[] = {mod.hevStop, mod.hevLinkWake};
    WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
    RestartSupervision(mod);
}

void StepSync(ListenerModule& mod)
{
    if (mod.pValues->testKind == LTK_GUIDED && mod.TestState != 0) {
        mod.LinkState = LLS_IDLE;
        return;
    }
    if (mod.pValues->testKind == LTK_LINK_HELD && mod.fTestRunning) {
        mod.LinkState = LLS_HOLD;
        return;
    }
    BYTE b = 0;
    if (ListenerRxBytes(mod, &b, 1) == 1) {
        if (b == kListenerStartByte) {
            mod.abBlock[0] = b;
            mod.cb = 1;
            mod.cbNeeded = 1;
            RestartSupervision(mod);
            mod.LinkState = LLS_BODY;
        } else {
            LogTelegram(&b, 1, PLC_RX);
        }
    } else if (TimeoutExpired(&mod.tmrRx)) {
        AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
        mod.LinkState = LLS_FAILURE;
    }
}

void StepBody(ListenerModule& mod)
{
    if (mod.cb < mod.cbNeeded) {
        const DWORD cbGot = ListenerRxBytes(mod, mod.abBlock + mod.cb, mod.cbNeeded - mod.cb);
        mod.cb += cbGot;
        if (cbGot == 0 && TimeoutExpired(&mod.tmrRx)) {
            LogTelegram(mod.abBlock, static_cast<int>(mod.cb), PLC_RX);
            AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
            mod.LinkState = LLS_FAILURE;
        }
        return;
    }
    switch (ListenerCheckBlock(mod.pValues->rules, mod.abBlock, mod.cb, &mod.cbNeeded)) {
    case LBR_NEED_MORE: return;
    case LBR_COMPLETE: mod.LinkState = LLS_BLOCK; return;
    case LBR_BAD_KEYWORD:
        LogTelegram(mod.abBlock, static_cast<int>(mod.cb), PLC_RX);
        // A box here would hold the automatic search until somebody answers.
        if (mod.fProbe)
            AddProtocolLineById(IDS_INVALID_KEYWORD, PLC_ERROR);
        else
            fShowError(hwndFrame, IDS_INVALID_KEYWORD);
        mod.LinkState = LLS_FAILURE;
        return;
    default:
        LogTelegram(mod.abBlock, static_cast<int>(mod.cb), PLC_RX);
        AddProtocolLineById(IDS_INVALID_LENGTH, PLC_ERROR);
        mod.LinkState = LLS_FAILURE;
        return;
    }
}

void StepBlock(ListenerModule& mod)
{
    LogTelegram(mod.abBlock, static_cast<int>(mod.cb), PLC_RX);
    mod.fBlockSeen = TRUE;
    if (mod.fProbe) {
        mod.fProbeHit = TRUE;
        mod.LinkState = LLS_IDLE;
        return;
    }
    ListenerDecodeBlock(mod, mod.abBlock, mod.cb);
    mod.LinkState = mod.fClearFaults ? LLS_CLEAR : LLS_SYNC;
}

void StepClear(ListenerModule& mod)
{
    BYTE bCount = 0;
    GetParValue(mod.pValues->iParFaultCount, PVK_BYTE, 1, &bCount);
    const BYTE i = mod.bClearStep++;
    mod.LinkState = LLS_SYNC;
    if (i >= kClearSteps) {
        mod.fClearFaults = FALSE;
        mod.bClearStep = 0;
        return;
    }
    if (i == 0 || bCount != 0) {
        AddProtocolLineById(IDS_CLEAR_ERRORS_RUNNING, PLC_NOTE);
        ListenerLinePulse(mod, aClearPulseMs[i]);
        // The pulse outlasts the supervision: counted from its start the
        // first empty read after it would end the link.
        RestartSupervision(mod);
    }
    if (bCount == 0) mod.fClearFaults = FALSE;
}

// While the test holds the line the link waits for its release (or the
// stop), not looking every 10 ms.
void StepHolding(ListenerModule& mod)
{
    if (mod.fTestRunning) {
        InterlockedIncrement(&mod.cWaitPasses);
        const HANDLE ahWait[] = {mod.hevStop, mod.hevLinkWake};
        WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
        return;
    }
    ListenerLineLevel(mod, FALSE);
    // The hold outlasts the supervision as a pulse does.
    RestartSupervision(mod);
    mod.LinkState = LLS_SYNC;
}

void StepFailure(ListenerModule& mod)
{
    if (WaitForSingleObject(mod.hevTest, 0) == WAIT_OBJECT_0) {
        mod.fBlockSeen = FALSE;
        mod.LinkState = LLS_IDLE;
        return;
    }
    if (!mod.fBlockSeen) {
        if (mod.fProbe) {
            mod.fProbeFail = TRUE;
            mod.LinkState = LLS_IDLE;
            return;
        }
        fShowError(hwndFrame, IDS_NO_COMMUNICATION);
    }
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    mod.fBlockSeen = FALSE;
    mod.LinkState = LLS_IDLE;
}

void LinkStep(ListenerModule& mod)
{
    switch (mod.LinkState) {
    case LLS_IDLE: StepIdle(mod); break;
    case LLS_CONNECT:
        if (mod.line.OverAdapter() && !mod.line.Adapter())
            ListenerConnectAdapter(mod);
        else
            mod.LinkState = LLS_SYNC;
        break;
    case LLS_SYNC: StepSync(mod); break;
    case LLS_BODY: StepBody(mod); break;
    case LLS_BLOCK: StepBlock(mod); break;
    case LLS_CLEAR: StepClear(mod); break;
    case LLS_HOLD:
        mod.fBlockSeen = FALSE;
        ListenerLineLevel(mod, TRUE);
        mod.LinkState = LLS_HOLDING;
        break;
    case LLS_HOLDING: StepHolding(mod); break;
    default: StepFailure(mod); break;
    }
}

DWORD WINAPI LinkThread(LPVOID pv)
{
    ListenerModule& mod = *static_cast<ListenerModule*>(pv);
    while (!mod.line.ExitRequested()) {
        if (!mod.line.WaitForRun(kRunWaitMs) || mod.line.ExitRequested()) continue;
        // Stop clears the run event and then waits for the step to end.
        if (!mod.line.EnterStepOf(LSK_LINK)) continue;
        LinkStep(mod);
        mod.line.LeaveStepOf(LSK_LINK);
    }
    Sleep(kLinkEndPauseMs);
    mod.fLinkDone = TRUE;
    return 0;
}

// ---- the guided component test --------------------------------------------------

BOOL TestLineLevel(ListenerModule& mod, BOOL fOn)
{
    if (!mod.line.EnterStepOf(LSK_TEST)) return FALSE;
    const BOOL fOk = ListenerLineLevel(mod, fOn);
    mod.line.LeaveStepOf(LSK_TEST);
    return fOk;
}

void GuidedAbort(ListenerModule& mod)
{
    TestLineLevel(mod, FALSE);
    ListenerStop(mod);
    mod.TestState = GTS_IDLE;
}

// Over the adapter the link thread opens the line after start; a hold
// before that would go nowhere.
BOOL WaitForLineOpen(ListenerModule& mod)
{
    MsTimeout tmr;
    TimeoutStart(&tmr, kLineOpenBoundMs);
    while (!ListenerLineOpen(mod)) {
        if (!mod.line.Runs() || TimeoutExpired(&tmr)) return FALSE;
        Sleep(kHoldingPollMs);
    }
    return TRUE;
}

void GuidedReleaseAfterOk(ListenerModule& mod)
{
    TimeoutStart(&mod.tmrTest, kGuidedReleaseMs);
    TimeoutStart(&mod.tmrTestOff, kGuidedStepLimitMs);
    TestLineLevel(mod, FALSE);
}

void GuidedStepHold(ListenerModule& mod)
{
    if (mod.line.RunSet())
        mod.LinkState = LLS_IDLE;
    else
        ListenerStart(mod);
    if (!WaitForLineOpen(mod) || !TestLineLevel(mod, TRUE)) {
        GuidedAbort(mod);
        return;
    }
    if (ComponentBox(IDS_SWITCH_OFF_HEATER, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
        mod.TestState = GTS_MAIN_SWITCH;
    else
        GuidedAbort(mod);
}

void GuidedStepActuator(ListenerModule& mod)
{
    if (!TimeoutExpired(&mod.tmrTest)) return;
    if (TimeoutExpired(&mod.tmrTestOff)) {
        mod.TestState = GTS_TIME_UP;
        return;
    }
    const DWORD s = mod.TestState;
    TestLineLevel(mod, TRUE);
    if (ComponentBox(aGuidedBox[s - GTS_FIRST_ACTUATOR], MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
        GuidedAbort(mod);
        return;
    }
    if (s == GTS_LAST_ACTUATOR) {
        TimeoutStart(&mod.tmrTest, kGuidedReleaseMs);
        TestLineLevel(mod, FALSE);
        ListenerStop(mod);
        mod.TestState = GTS_IDLE;
        ComponentBox(IDS_TEST_FINISHED, MB_ICONINFORMATION);
        return;
    }
    GuidedReleaseAfterOk(mod);
    mod.TestState = s + 1;
}

void GuidedStep(ListenerModule& mod)
{
    switch (mod.TestState) {
    case GTS_IDLE: ResetEvent(mod.hevTest); break;
    case GTS_HOLD: GuidedStepHold(mod); break;
    case GTS_MAIN_SWITCH:
        if (ComponentBox(IDS_START_WITH_MAIN_SWITCH, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) {
            GuidedReleaseAfterOk(mod);
            mod.TestState = GTS_FIRST_ACTUATOR;
        } else {
            GuidedAbort(mod);
        }
        break;
    case GTS_TIME_UP:
        TestLineLevel(mod, FALSE);
        ComponentBox(IDS_TEST_TIME_UP, MB_ICONINFORMATION);
        ListenerStop(mod);
        mod.TestState = GTS_IDLE;
        break;
    default:
        if (mod.TestState >= GTS_FIRST_ACTUATOR && mod.TestState <= GTS_LAST_ACTUATOR)
            GuidedStepActuator(mod);
        else
            mod.TestState = GTS_IDLE;
        break;
    }
}

DWORD WINAPI GuidedTestThread(LPVOID pv)
{
    ListenerModule& mod = *static_cast<ListenerModule*>(pv);
    while (ListenerWaitForTest(mod)) {
        GuidedStep(mod);
        Sleep(kTestStepPauseMs);
    }
    mod.fTestDone = TRUE;
    return 0;
}

void FillComSettings(ListenerModule& mod)
{
    ComSettings& c = mod.ComCfg;
    c = ComSettings();
    c.dwPort = static_cast<DWORD>(Settings.Setting.iComPort);
    c.dwBaud = mod.pValues->dwComBaud;
    c.bByteSize = kComByteSize;
    c.bParity = NOPARITY;
    c.bStopBits = ONESTOPBIT;
    c.bFlowMode = CFM_NONE;
    c.dwReadTimeout = kComReadTimeoutMs;
    c.dwWriteTimeout = kComWriteTimeoutMs;
}

}  // namespace

// ---- life ---------------------------------------------------------------------------

void ListenerWakeLink(ListenerModule& mod, DWORD dwState)
{
    mod.LinkState = dwState;
    SetEvent(mod.hevLinkWake);
}

void ListenerEndHold(ListenerModule& mod)
{
    mod.fTestRunning = FALSE;
    SetEvent(mod.hevLinkWake);
}

BOOL ListenerWaitForTest(ListenerModule& mod)
{
    const HANDLE ahWait[] = {mod.hevTest, mod.hevExit};
    InterlockedIncrement(&mod.cTestWaits);
    const DWORD dwWait = WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
    return dwWait == WAIT_OBJECT_0 && !mod.line.ExitRequested();
}

void ListenerInit(ListenerModule& mod, const ListenerValues* pValues)
{
    mod.pValues = pValues;
    mod.fLinkDone = mod.fTestDone = FALSE;
    mod.line.Init(ModuleRunning, &mod, pValues->pszTraceName);
    mod.line.CreateRun();
    mod.hevTest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    mod.hevStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    mod.hevExit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    mod.hevLinkWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    mod.cTestWaits = 0;
    mod.cWaitPasses = 0;
    mod.LinkState = LLS_IDLE;
    mod.TestState = 0;
    mod.fTestRunning = FALSE;
    LPTHREAD_START_ROUTINE pfnTest = pValues->testKind == LTK_LINK_HELD ? pValues->pfnTestThread : GuidedTestThread;
    DWORD dwLinkThreadId = 0, dwTestThreadId = 0;
    mod.hLinkThread = CreateThread(nullptr, 0, LinkThread, &mod, 0, &dwLinkThreadId);
    mod.hTestThread = CreateThread(nullptr, 0, pfnTest, &mod, 0, &dwTestThreadId);
    // The guided test stops the run from inside its own step's thread.
    mod.line.NameStepThread(LSK_LINK, dwLinkThreadId);
    mod.line.NameStepThread(LSK_TEST, dwTestThreadId);
}

void ListenerExit(ListenerModule& mod)
{
    if (!mod.line.RunMade()) return;
    mod.line.RequestExit();
    SetEvent(mod.hevStop);
    SetEvent(mod.hevExit);
    mod.line.SetRun();
    mod.line.ClearRun();
    ResetEvent(mod.hevTest);
    LineEndThread(&mod.hLinkThread, &mod.fLinkDone, kListenerThreadEnd);
    LineEndThread(&mod.hTestThread, &mod.fTestDone, kListenerThreadEnd);
    // A diagnosis still running when the device is left: its line.
    mod.line.CloseAsIs();
    mod.line.CloseRun();
    CloseHandleOnce(&mod.hevTest);
    CloseHandleOnce(&mod.hevStop);
    CloseHandleOnce(&mod.hevExit);
    CloseHandleOnce(&mod.hevLinkWake);
}

BOOL ListenerIsRunning(const ListenerModule& mod)
{
    return mod.line.RunSet();
}

void ListenerStart(ListenerModule& mod)
{
    if (!mod.line.RunMade() || mod.line.RunSet()) return;
    FillComSettings(mod);
    mod.line.SetAdapterLine(fUsbAdapter);
    if (!mod.line.OverAdapter()) {
        if (mod.ComCfg.dwPort == 0) {
            ModuleStartRefused(IDS_COM_PORT_NOT_SELECTED, SRB_ALWAYS);
            return;
        }
        if (!mod.line.OpenCom(&mod.ComCfg)) {
            ModuleStartRefused(IDS_COM_PORT_UNUSABLE, SRB_ALWAYS);
            return;
        }
    }
    if (!fCreateParBase(mod.pValues->pParDef, mod.pValues->cPars)) {
        mod.line.CloseAsIs();
        // Without it the frame would go on believing a diagnosis runs.
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    mod.fBlockSeen = FALSE;
    mod.fClearFaults = FALSE;
    mod.bClearStep = 0;
    mod.cb = 0;
    mod.bLastState = kListenerNoState;
    mod.wBlockKeyword = 0;
    mod.fShortBlock = FALSE;
    Sleep(kStartSettleMs);
    for (DWORD i = 0; i < mod.pValues->cPars; i++) {
        if (!GetParAvail(i)) SetParAvail(i, 1);
        if (!GetParValid(i)) SetParValid(i, 1);
    }
    Sleep(kStartSettleMs);
    RestartSupervision(mod);
    mod.LinkState = LLS_CONNECT;
    ResetEvent(mod.hevStop);
    mod.line.SetRun();
}

void ListenerStop(ListenerModule& mod)
{
    if (mod.line.OverAdapter() && mod.line.Adapter()) _NUSB_Reset(mod.line.Adapter());
    if (!mod.line.RunSet()) return;
    mod.line.ClearRun();
    SetEvent(mod.hevStop);
    // The port or adapter is closed only once the threads have left it: the
    // link thread may be inside a read or a pulse of up to two seconds.
    mod.line.WaitQuietEvery(kListenerLeaveLineBoundMs, kLineLeavePollMs);
    DestroyParBase();
    mod.line.CloseAsIs();
}

BOOL ListenerProbe(ListenerModule& mod)
{
    mod.fProbeHit = mod.fProbeFail = FALSE;
    mod.fProbe = TRUE;
    ListenerStart(mod);
    for (DWORD i = 0; i < kProbePolls; i++) {
        if (mod.fProbeFail || mod.fProbeHit || !mod.line.Runs()) break;
        Sleep(kProbePollMs);
    }
    Sleep(kProbeSettleMs);
    ListenerStop(mod);
    mod.fProbe = FALSE;
    if (!mod.fProbeHit) return FALSE;
    MessageBoxById(hResInstance, hwndFrame, IDS_AUTOMATIC_SEARCH_CAPTION, IDS_SEARCH_CANNOT_TELL_HESTOR,
                   MB_ICONINFORMATION);
    return TRUE;
}

BOOL ListenerHasFaults(const ListenerModule& mod)
{
    BYTE bCount = 0;
    GetParValue(mod.pValues->iParFaultCount, PVK_BYTE, 1, &bCount);
    return bCount != 0;
}

void ListenerClearFaults(ListenerModule& mod)
{
    mod.bClearStep = 0;
    mod.fClearFaults = TRUE;
}

int ListenerGetCapability(CapabilityCode code)
{
    const int kClearFaultsAnswer = 8;
    if (code == CAP_CLEAR_FAULTS) return kClearFaultsAnswer;
    if (code == CAP_OWN_COMPONENT_TEST) return 1;
    return 0;
}

void ListenerGetComponentTestInfo(ComponentTestInfo* pInfo)
{
    if (pInfo) *pInfo = ComponentTestInfo();
}

int ListenerBeginGuidedTest(ListenerModule& mod)
{
    mod.TestState = GTS_HOLD;
    SetEvent(mod.hevTest);
    return 1;
}

void ListenerStopGuidedTest(ListenerModule& mod)
{
    ResetEvent(mod.hevTest);
    if (mod.TestState != GTS_IDLE) {
        TestLineLevel(mod, FALSE);
        mod.TestState = GTS_IDLE;
        ListenerStop(mod);
    }
}
