// The CO2 adjustment worker: the cold procedure, the normal one and the
// normal one with automatic heater start, each ending in the dialog loop
// that sends the user's values.
#include "ui/co2_worker.h"

#include <cstring>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/nbus_shared.h"
#include "string_ids.h"
#include "ui/ui.h"
#include "ui/workers.h"

namespace {

// The request poll and the dialog loop's pass: a value set on the slider
// reaches the device within one pass.
const DWORD kCO2PollMs = 50;
// The wait for the unit to accept adjustment mode or reach its start phase;
// each pass renews the please-wait notice.
const DWORD kCO2WaitMs = 500;
const int kPleaseWaitChars = 256;

void DefaultPause(DWORD dwMs) { Sleep(dwMs); }

// Worker thread only.
wchar_t szPleaseWait[kPleaseWaitChars];
MsgBoxRequest BoxRequest;

const DeviceEntry* Device() { return GetDeviceEntry(Program.iCurDevice); }

BOOL DefaultIsAutoStartVariant()
{
    const DeviceEntry* p = Device();
    return p && p->pfnGetCapability && p->pfnGetCapability(CAP_CO2_AUTOSTART);
}

BOOL IsActive()
{
    const DeviceEntry* p = Device();
    return p && p->pfnIsRunning && p->pfnIsRunning();
}

void CO2End()
{
    const DeviceEntry* p = Device();
    if (p && p->pfnCO2End) p->pfnCO2End();
}

void HeaterOff()
{
    const DeviceEntry* p = Device();
    if (p && p->pfnSetOperatingMode) p->pfnSetOperatingMode(OPMODE_OFF);
}

BOOL SendValue(BYTE bValue)
{
    const DeviceEntry* p = Device();
    return p && p->pfnCO2SetValue ? p->pfnCO2SetValue(bValue) : FALSE;
}

// The values the dialog starts from. All three 0 is how a module says it
// could not read them; sending that 0 would set the unit's trim to its end.
BOOL ReadValues()
{
    const DeviceEntry* p = Device();
    if (p && p->pfnCO2GetValues) p->pfnCO2GetValues(&CO2Data.bMin, &CO2Data.bMax, &CO2Data.bValue);
    return CO2Data.bMin != 0 || CO2Data.bMax != 0 || CO2Data.bValue != 0;
}

// The worker asks the frame for its boxes and waits for the answer in
// polls, so that it still sees the exit flag: at exit no box is opened and
// an open one is not waited for (IDCANCEL).
int AskBox(UINT idText, UINT uButtons)
{
    if (fBigJobExit) return IDCANCEL;
    std::memset(&BoxRequest, 0, sizeof BoxRequest);
    BoxRequest.hwndOwner = Program.hwndFrame;
    BoxRequest.idCaption = IDS_ATTENTION;
    BoxRequest.idText = idText;
    BoxRequest.uType = uButtons | MB_ICONEXCLAMATION;
    if (!fRequestMessageBox(&BoxRequest)) return IDCANCEL;
    while (BoxRequest.nResult == 0) {
        if (fBigJobExit) return IDCANCEL;
        CO2WorkerEnv.pfnPause(kCO2PollMs);
    }
    return BoxRequest.nResult;
}

void ShowPleaseWait()
{
    if (Program.hwndFrame)
        SendMessageW(Program.hwndFrame, WM_PLEASE_WAIT, 0, reinterpret_cast<LPARAM>(szPleaseWait));
}

void LoadPleaseWaitText()
{
    szPleaseWait[0] = L'\0';
    LoadStringW(Program.hResInstance, IDS_HEATER_STARTING, szPleaseWait, kPleaseWaitChars);
}

void OpenDialog()
{
    if (Program.hwndFrame) PostMessageW(Program.hwndFrame, WM_CO2_DIALOG, reinterpret_cast<WPARAM>(&CO2Data), 0);
}

void ClearHeaterStates()
{
    fNBusStateStab1 = FALSE;
    fNBusStateInterlock = FALSE;
    fNBusStateStarting = FALSE;
    fNBusStateOff = FALSE;
}

// Sends each changed value until the dialog has closed. At exit the loop
// does not wait for the dialog: the user-interface thread no longer runs
// its timer then, and the worker must end by itself.
void DialogLoop(int iRequest, BOOL fHeaterCheck)
{
    BOOL fSendFailed = FALSE;
    while (!CO2Data.fClosed) {
        CO2WorkerEnv.pfnPause(kCO2PollMs);
        if (fHeaterCheck && !fNBusStateStarting && !CO2Data.fStop) {
            CO2Data.fStop = TRUE;
            AskBox(IDS_CO2_ABORTED_REASONS, MB_OK);
        }
        if (iCO2Request != iRequest) CO2Data.fStop = TRUE;
        if (!IsActive() || fBigJobExit) {
            CO2Data.fStop = TRUE;
            if (fBigJobExit) break;
        } else if (CO2Data.fChanged && !CO2Data.fStop) {
            CO2Data.fChanged = FALSE;
            if (!SendValue(CO2Data.bValue)) {
                CO2Data.fStop = TRUE;
                fSendFailed = TRUE;
            }
        }
    }
    if (fSendFailed) AskBox(IDS_CO2_NOT_POSSIBLE, MB_OK);
}

void Refuse(UINT idText)
{
    CO2End();
    iCO2Request = kCO2RequestNone;
    AskBox(idText, MB_OK);
}

void ColdProcedure()
{
    const DeviceEntry* p = Device();
    if (!p || !p->pfnCO2BeginCold || !p->pfnCO2BeginCold()) return Refuse(IDS_CO2_NOT_POSSIBLE);
    if (!ReadValues()) return Refuse(IDS_CO2_NOT_POSSIBLE);
    OpenDialog();
    CO2Data.fChanged = TRUE;
    DialogLoop(kCO2RequestCold, FALSE);
    CO2End();
    iCO2Request = kCO2RequestNone;
}

// The unit's answer to adjustment mode, renewing the notice meanwhile: TRUE
// when it accepted.
BOOL WaitForAcceptance()
{
    LoadPleaseWaitText();
    for (;;) {
        CO2WorkerEnv.pfnPause(kCO2WaitMs);
        // Without this the wait would outlast the program's exit and the
        // worker would be terminated, maybe inside a send.
        if (fBigJobExit) {
            CO2End();
            iCO2Request = kCO2RequestNone;
            return FALSE;
        }
        const DeviceEntry* p = Device();
        const int r = p && p->pfnCO2Query ? p->pfnCO2Query() : -1;
        if (r > 0) return TRUE;
        if (r < 0) {
            Refuse(IDS_CO2_ABORTED_REASONS);
            return FALSE;
        }
        ShowPleaseWait();
    }
}

void NormalProcedure()
{
    const DeviceEntry* p = Device();
    if (!p || !p->pfnCO2Begin || !p->pfnCO2Begin()) return Refuse(IDS_CO2_NOT_POSSIBLE);
    const BOOL fAccepted = WaitForAcceptance();
    ClosePleaseWaitDialog();
    if (!fAccepted || iCO2Request != kCO2RequestAdjust) return;
    CO2Data.fNormal = TRUE;
    if (!ReadValues()) return Refuse(IDS_CO2_NOT_POSSIBLE);
    OpenDialog();
    CO2Data.fChanged = TRUE;
    DialogLoop(kCO2RequestAdjust, FALSE);
    CO2End();
    iCO2Request = kCO2RequestNone;
}

void RefuseAndSwitchOff(UINT idText)
{
    CO2End();
    iCO2Request = kCO2RequestNone;
    HeaterOff();
    if (idText) AskBox(idText, MB_OK);
}

enum StartOutcome { START_STABLE, START_SWITCHED_OFF, START_LEFT, START_EXIT };

// The heater starts by itself; the adjustment begins in its stabilisation.
StartOutcome WaitForHeaterStart()
{
    for (;;) {
        CO2WorkerEnv.pfnPause(kCO2WaitMs);
        if (fBigJobExit) return START_EXIT;
        const DeviceEntry* p = Device();
        if (fNBusStateStab1) {
            if (p && p->pfnCO2Query) p->pfnCO2Query();
            return START_STABLE;
        }
        if (p && p->pfnGetOperatingMode && p->pfnGetOperatingMode() == OPMODE_OFF) return START_SWITCHED_OFF;
        if (!fNBusStateStarting) return START_LEFT;
        ShowPleaseWait();
    }
}

void AutoStartProcedure()
{
    if (AskBox(IDS_CO2_HEATER_WILL_START, MB_OKCANCEL) != IDOK) return RefuseAndSwitchOff(0);
    const DeviceEntry* p = Device();
    if (!p || !p->pfnCO2Begin || !p->pfnCO2Begin()) return RefuseAndSwitchOff(IDS_CO2_NOT_POSSIBLE);
    if (!fNBusStateOff) {
        const BOOL fInterlock = fNBusStateInterlock;
        RefuseAndSwitchOff(fInterlock ? IDS_CO2_NOT_POSSIBLE : IDS_CO2_SWITCH_OFF_FIRST);
        fNBusStateOff = FALSE;
        if (fInterlock) fNBusStateInterlock = FALSE;
        return;
    }
    LoadPleaseWaitText();
    CO2Data.fNormal = TRUE;
    if (!ReadValues()) {
        ClearHeaterStates();
        return RefuseAndSwitchOff(IDS_CO2_NOT_POSSIBLE);
    }
    CO2Data.fChanged = TRUE;
    SendValue(CO2Data.bValue);
    switch (WaitForHeaterStart()) {
    case START_EXIT:
        ClosePleaseWaitDialog();
        RefuseAndSwitchOff(0);
        ClearHeaterStates();
        return;
    case START_SWITCHED_OFF:
        CO2End();
        iCO2Request = kCO2RequestNone;
        CO2Data.fNormal = FALSE;
        CO2Data.fChanged = FALSE;
        ClosePleaseWaitDialog();
        AskBox(IDS_CO2_ABORTED, MB_OK);
        break;
    case START_LEFT:
        CO2Data.fNormal = FALSE;
        CO2Data.fChanged = FALSE;
        ClosePleaseWaitDialog();
        break;
    case START_STABLE: break;
    }
    if (iCO2Request != kCO2RequestAdjust) return;
    ClosePleaseWaitDialog();
    OpenDialog();
    DialogLoop(kCO2RequestAdjust, TRUE);
    CO2End();
    HeaterOff();
    ClearHeaterStates();
    iCO2Request = kCO2RequestNone;
}

}  // namespace

CO2WorkerEnvironment DefaultCO2WorkerEnvironment() { return {DefaultPause, DefaultIsAutoStartVariant}; }
CO2WorkerEnvironment CO2WorkerEnv = DefaultCO2WorkerEnvironment();

volatile int iCO2Request = kCO2RequestNone;
volatile BOOL fBigJobExit = FALSE;
volatile BOOL fBigJobDone = FALSE;
CO2AdjustData CO2Data = {};

void RunCO2Request()
{
    if (iCO2Request == kCO2RequestCold) {
        std::memset(&CO2Data, 0, sizeof CO2Data);
        ColdProcedure();
    }
    if (iCO2Request == kCO2RequestAdjust) {
        std::memset(&CO2Data, 0, sizeof CO2Data);
        if (CO2WorkerEnv.pfnIsAutoStartVariant()) AutoStartProcedure();
        else NormalProcedure();
    }
}

DWORD WINAPI BigJobThread(LPVOID)
{
    while (!fBigJobExit) {
        CO2WorkerEnv.pfnPause(kCO2PollMs);
        if (!fBigJobExit) RunCO2Request();
    }
    fBigJobDone = TRUE;
    return 0;
}
