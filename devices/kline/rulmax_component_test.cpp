// The Rulmax component test: the four slots of the component-test dialog,
// the routine telegram that switches one component at a time, and the
// guided pump-pressure test, which runs the combustion air fan and the
// solenoid valve for 20 s while the user sets the fuel pump's pressure on a
// manometer screwed in where the nozzle was. Whatever ends that test once
// the fan and the valve were asked for, the all-off routine goes out first.
#include "core/app.h"
#include "core/errors.h"
#include "core/parbase.h"
#include "core/timing.h"
#include "core/trace.h"
#include "core/uiwait.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/rulmax.h"
#include "resources/string_ids.h"
#include "ui/workers.h"

int (*pfnRulmaxTestRunningDialog)(HWND hwndOwner) = TestRunningDialog;

namespace {

const char kTraceSource[] = "DeviceRulmax";
const DWORD kOffPollMs = 100;
const DWORD kSensorPauseMs = 100;       // between two "Disconnect temperature sensor!" boxes
// The temperature-sensor voltage from which its input counts as open.
const double kSensorOpenVolts = 4.85;
const int kTestRanOut = 1;

// The boxes of the pump-pressure test.
const UINT kBoxInfo = MB_OK | MB_ICONINFORMATION;                                      // 0x40
const UINT kBoxQuestion = MB_YESNO | MB_ICONQUESTION;                                  // 0x24
const UINT kBoxQuestionNoFirst = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;           // 0x124
const UINT kBoxWarning = MB_OKCANCEL | MB_ICONEXCLAMATION;                             // 0x31
const UINT kBoxStop = MB_OK | MB_ICONSTOP;                                             // 0x10
const UINT kBoxStopCancel = MB_OKCANCEL | MB_ICONSTOP;                                 // 0x11
const UINT kBoxWarningQuestion = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;        // 0x134
const UINT kBoxNotice = MB_OK | MB_ICONEXCLAMATION;                                    // 0x30

// The questions the user must answer Yes before anything is checked.
const UINT aidPreconditions[] = {IDS_PUMP_ASK_BLOCKING_VALVE, IDS_PUMP_ASK_FUEL_FILTER, IDS_PUMP_ASK_NOZZLE,
                                 IDS_PUMP_ASK_SIEVE, IDS_PUMP_ASK_NO_BLISTERS};

// Components named after their parameter rows, and the others by text.
struct RowComponent {
    DWORD iComponent;
    DWORD dwRow;
};
const RowComponent aRowComponents[] = {
    {1, RROW_SPARK_TRANSMITTER}, {2, RROW_FAN},   {3, RROW_CIRCULATING_PUMP},
    {4, RROW_OPERATION_INDICATOR}, {5, RROW_FLAME_INDICATOR}, {8, RROW_SOLENOID_VALVE},
};
struct TextComponent {
    DWORD iComponent;
    UINT idText;
};
const TextComponent aTextComponents[] = {
    {6, IDS_SOLENOID_VALVE_HALF_HZ}, {7, IDS_SOLENOID_VALVE_ONE_HZ}, {kRulmaxComponentPumpTest, IDS_PUMP_PRESSURE_TEST},
};

// ---- the all-off routine ---------------------------------------------------------

// Where the all-off routine stood when the wait began.
struct OffWait {
    LONG lEnded;
    LONG lSent;
};

// A schedule that has given the link up idles in SS_IDLE and takes no
// request bit: it is moved to the module's switch-off state instead. Only
// from SS_IDLE, in which the schedule thread writes no state.
bool TakeIdleSchedule()
{
    volatile LONG* plState = reinterpret_cast<volatile LONG*>(&Rulmax.SchedState);
    return InterlockedCompareExchange(plState, SS_RULMAX_SWITCH_OFF, SS_IDLE) == static_cast<LONG>(SS_IDLE);
}

BOOL OffEnded(void* pv)
{
    const OffWait* w = static_cast<const OffWait*>(pv);
    if (RulmaxRun.lOffEnded != w->lEnded) return TRUE;
    if (!KLineIsRunning(&Rulmax) || Rulmax.link.ExitRequested()) return TRUE;
    if (Rulmax.SchedState == SS_IDLE) {
        // Sent with the request bit and lost with the link: it was tried.
        if (RulmaxRun.lOffSent != w->lSent) return TRUE;
        TakeIdleSchedule();
    }
    return FALSE;
}

// ---- the pump-pressure test ------------------------------------------------------

bool Ended()
{
    return Rulmax.link.ExitRequested() || !KLineIsRunning(&Rulmax);
}

int Box(UINT idCaption, UINT idText, UINT uType)
{
    return MessageBoxById(hResInstance, hwndFrame, idCaption, idText, uType);
}

// A box after which the test goes on only with the answer iRequired and the
// diagnosis still running.
bool Require(UINT idCaption, UINT idText, UINT uType, int iRequired)
{
    return Box(idCaption, idText, uType) == iRequired && !Ended();
}

double SensorVolts()
{
    double d = 0;
    GetParValue(RROW_SENSOR_VOLTAGE, PVK_DOUBLE, sizeof(d), &d);
    return d;
}

BOOL Never(void*)
{
    return FALSE;
}

// What the questions leave: go on, or end with the result.
enum PumpTestStep { PTS_GO_ON, PTS_END };

// Steps 1 to 5: the fuel temperature, the five preconditions, the CO2
// question (Yes: nothing to do) and the warning.
PumpTestStep AskPreconditions()
{
    Box(IDS_ATTENTION, IDS_PUMP_CHECK_FUEL_TEMP, kBoxInfo);
    if (Ended()) return PTS_END;
    for (UINT idText : aidPreconditions)
        if (!Require(IDS_ATTENTION, idText, kBoxQuestion, IDYES)) return PTS_END;
    const int iCo2 = Box(IDS_ATTENTION, IDS_PUMP_ASK_CO2_CORRECT, kBoxQuestionNoFirst);
    if (Ended()) return PTS_END;
    if (iCo2 == IDYES) {
        Box(IDS_ATTENTION, IDS_PUMP_NOT_NECESSARY, kBoxInfo);
        return PTS_END;
    }
    if (iCo2 != IDNO) return PTS_END;
    if (!Require(IDS_ATTENTION, IDS_PUMP_ASK_CO2_NOT_SETTABLE, kBoxQuestion, IDYES)) return PTS_END;
    return Require(IDS_ATTENTION, IDS_PUMP_WARNING_LEAKY, kBoxWarning, IDOK) ? PTS_GO_ON : PTS_END;
}

// Steps 6 to 12: once per diagnosis, the sensor connected, the preparation,
// then the sensor disconnected.
PumpTestStep Prepare()
{
    if (RulmaxRun.fPumpTestDone) {
        Box(IDS_ERROR_CAPTION, IDS_PUMP_ONCE_PER_SESSION, kBoxStop);
        return PTS_END;
    }
    if (!Require(IDS_ATTENTION, IDS_PUMP_HINTS, kBoxWarning, IDOK)) return PTS_END;
    if (SensorVolts() >= kSensorOpenVolts) {
        Box(IDS_ERROR_CAPTION, IDS_PUMP_SENSOR_NOT_CONNECTED, kBoxStop);
        return PTS_END;
    }
    if (!Require(IDS_CAPTION_PREPARING, IDS_PUMP_PREPARE_STEPS, kBoxWarning, IDOK)) return PTS_END;
    if (!Require(IDS_CAPTION_EXECUTING, IDS_PUMP_ABOUT_TO_RUN, kBoxWarning, IDOK)) return PTS_END;
    RulmaxRun.fPumpTestDone = TRUE;
    for (;;) {
        if (Ended()) return PTS_END;
        if (SensorVolts() >= kSensorOpenVolts) return PTS_GO_ON;
        if (!Require(IDS_ERROR_CAPTION, IDS_PUMP_DISCONNECT_SENSOR, kBoxStopCancel, IDOK)) return PTS_END;
        UiWaitUntil(Never, nullptr, kSensorPauseMs, kSensorPauseMs);
    }
}

// Steps 13 to 17: fan and valve for the 20 s of the dialog, then off, and
// the questions after. TRUE only when the pump must be replaced (the
// component-test dialog stays open).
BOOL RunAndConclude()
{
    RulmaxRun.bCtComponent = static_cast<BYTE>(kRulmaxComponentPumpTest);
    KLineSetRequest(&Rulmax, RLQ_ROUTINE);
    const int iDialog = pfnRulmaxTestRunningDialog(hwndFrame);
    // Cancelled, failed to open, or ended by a stop or a lost link handled
    // inside it: left to the component-test dialog's stop, fan and valve ran
    // on (a variant-2 unit only heard 20), nozzle out and manometer in.
    RulmaxSwitchOff();
    if (iDialog != kTestRanOut || Ended()) return FALSE;
    if (!Require(IDS_ATTENTION, IDS_PUMP_AFTER_STEPS, kBoxWarning, IDOK)) return FALSE;
    const int iSet = Box(IDS_ATTENTION, IDS_PUMP_ASK_SET_CORRECTLY, kBoxWarningQuestion);
    if (Ended() || iSet != IDNO) return FALSE;
    Box(IDS_ATTENTION, IDS_PUMP_MUST_BE_REPLACED, kBoxNotice);
    return Ended() ? FALSE : TRUE;
}

// The pump-pressure test on the calling (user-interface) thread.
BOOL PumpPressureTest()
{
    if (AskPreconditions() != PTS_GO_ON) return FALSE;
    if (Prepare() != PTS_GO_ON) return FALSE;
    return RunAndConclude();
}

}  // namespace

void RulmaxSwitchOff()
{
    if (!KLineIsRunning(&Rulmax) || Rulmax.link.ExitRequested()) return;
    OffWait w = {RulmaxRun.lOffEnded, RulmaxRun.lOffSent};
    RulmaxRun.bCtComponent = static_cast<BYTE>(kRulmaxComponentAllOff);
    if (!TakeIdleSchedule()) KLineSetRequest(&Rulmax, RLQ_ROUTINE);
    if (!UiWaitUntil(OffEnded, &w, kRulmaxSwitchOffBoundMs, kOffPollMs))
        TRACE_LINE(kTraceSource, "RulmaxSwitchOff() the all-off routine did not end in time");
}

void GetComponentTestInfoRulmax(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    for (const RowComponent& c : aRowComponents) KLineFillComponent(pInfo, c.iComponent, c.dwRow, 0, 0);
    for (const TextComponent& c : aTextComponents)
        LoadStringW(hResInstance, c.idText, pInfo->szName[c.iComponent], kComponentNameChars);
}

// 10 01 goes out on every call (to variant-2 units). The wait for KOMP is
// bounded: a unit that never gets there (a variant-1 unit is never asked)
// kept the dialog waiting for ever; 0 makes it say the test is not possible.
int BeginComponentTestRulmax()
{
    KLineSetRequest(&Rulmax, RLQ_SESSION_START);
    RulmaxRunState& run = RulmaxRun;
    if (run.fDiagMode) {
        run.fKompWaiting = FALSE;
        return 1;
    }
    if (!run.fKompWaiting) {
        run.fKompWaiting = TRUE;
        TimeoutStart(&run.tmrKompWait, kRulmaxKompWaitMs);
        return -1;
    }
    if (!TimeoutExpired(&run.tmrKompWait)) return -1;
    run.fKompWaiting = FALSE;
    return 0;
}

BOOL StartComponentTestRulmax(DWORD iComponent, DWORD, DWORD, DWORD)
{
    if (iComponent == kRulmaxComponentPumpTest) return PumpPressureTest();
    RulmaxRun.bCtComponent = RulmaxComponentByte(iComponent);
    KLineSetRequest(&Rulmax, RLQ_ROUTINE);
    return TRUE;
}

// Every stop switches everything off; a variant-2 unit then leaves its
// session (20), but only behind the all-off routine: 20 alone left fan and
// valve of a pump-pressure test running.
void StopComponentTestRulmax()
{
    RulmaxRun.fKompWaiting = FALSE;
    RulmaxRun.bCtComponent = static_cast<BYTE>(kRulmaxComponentAllOff);
    if (Rulmax.bVariant == kRulmaxVariantSession) InterlockedExchange(&RulmaxRun.lSessionEndAfterOff, 1);
    KLineSetRequest(&Rulmax, RLQ_ROUTINE);
}
