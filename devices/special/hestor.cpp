// The Hestor module (records E1 and E2): a broadcast listener at 600 Bd on
// COM whose component test lets the link thread hold the line while the
// user confirms each actuator. The two records differ only in the texts of
// that test.
#include "core/app.h"
#include "core/errors.h"
#include "devices/special/special_listener_slots.h"
#include "devices/special/special_modules.h"
#include "resources/string_ids.h"

namespace {

// Parameter rows (hestor_tables.cpp).
const DWORD kParTemperature = 3;
const DWORD kParFlameVoltage = 4;
const DWORD kParFlameText = 5;
const DWORD kParSupplyVoltage = 6;
const DWORD kParFaultCount = 7;

const DWORD kComBaud = 600;
// The raw byte spans 0 to 255, so the highest reading is 255 * 5 / 256, about 4.98 V.
const double kFlameVoltsPerBit = 5.0 / 256;
// Works together with the offset below: raw 70 gives 70 * 0.15644 + 1.0, about 11.95 V, and raw 0
// reads as 1.0 V.
const double kSupplyVoltsPerBit = 0.15644148284313728;
const double kSupplyOffsetVolts = 1.0;
// Both limits are raw bytes and inclusive: 77 is about 1.50 V and 179 about 3.50 V. Raw 78 to 178
// lies between them and counts as hysteresis.
const BYTE kFlameLightUpTo = 77;
const BYTE kFlameDarkFrom = 179;
const int kFlameTextChars = 40;

// The test.
const DWORD kStartWaitMs = 1000;            // for the diagnosis the test started
const DWORD kSwitchOffRepeatMs = 3000;      // 21046 again while the heater still broadcasts
const DWORD kReleaseMs = 700;               // a block must have come this long after a release
const DWORD kStepLimitMs = 55000;
const DWORD kStepPauseMs = 100;
const DWORD kStartPollMs = 10;

// The values from HTS_MAIN_SWITCH to HTS_LAST_ACTUATOR must stay consecutive: StepActuator
// advances by adding 1, and StepBox turns the state into an index of the eight-entry box tables.
enum HestorTestState : DWORD {
    HTS_IDLE = 0,
    HTS_START = 1,
    HTS_WAIT_OFF = 2,
    HTS_MAIN_SWITCH = 3,
    HTS_FIRST_ACTUATOR = 4,
    HTS_LAST_ACTUATOR = 10,
    HTS_TIME_UP = 11,
};
// Boxes of states 3 .. 10 by variant.
const DWORD aBoxE1[] = {21047, 21049, 21050, 21052, 21054, 21055, 21057, 21059};
const DWORD aBoxE2[] = {21048, 21049, 21051, 21053, 21054, 21056, 21058, 21060};

}  // namespace

// k is the offset of the first value byte in the block. Bytes k, k+2 and k+4 are used; a block too
// short for k+4 is dropped whole, so no row is set from it. With k = 3, cb must be at least 8.
void DecodeHestorValues(ListenerModule&, const BYTE* pb, DWORD cb, DWORD k)
{
    const DWORD kLastByteUsed = 4;
    if (k + kLastByteUsed >= cb) return;
    const SHORT sTemperature = aHestorTemperature[pb[k]];
    const double dFlame = pb[k + 2] * kFlameVoltsPerBit;
    const double dSupply = pb[k + 4] * kSupplyVoltsPerBit + kSupplyOffsetVolts;
    // Hysteresis is the default; the two tests below cannot both hold, so their order does not
    // matter.
    DWORD idFlame = IDS_FLAME_HYSTERESIS;
    if (pb[k + 2] <= kFlameLightUpTo) idFlame = IDS_FLAME_LIGHT;
    if (pb[k + 2] >= kFlameDarkFrom) idFlame = IDS_FLAME_DARK;
    wchar_t szFlame[kFlameTextChars] = L"";
    LoadStringW(hResInstance, idFlame, szFlame, kFlameTextChars);
    SetParValue(kParTemperature, PVK_SWORD, 1, &sTemperature);
    SetParValue(kParFlameVoltage, PVK_DOUBLE, 1, &dFlame);
    SetParText(kParFlameText, szFlame);
    SetParValue(kParSupplyVoltage, PVK_DOUBLE, 1, &dSupply);
}

const ListenerValues HestorValues = {
    "DeviceHestor",
    kComBaud,
    {{0x4A04}, 1, FALSE, LTR_NEVER},
    aHestorParDef,
    kHestorParCount,
    kParFaultCount,
    MapHestorFault,
    DecodeHestorValues,
    LTK_LINK_HELD,
    HestorTestThread,
    aHestorOverview,
    kHestorOverviewCount,
};

ListenerModule HestorModule;

namespace {

ListenerModule& mod = HestorModule;

BOOL RunSet()
{
    return ListenerIsRunning(mod);
}

int Box(DWORD idText, UINT uStyle)
{
    return MessageBoxById(hResInstance, hwndFrame, IDS_COMPONENT_TEST_CAPTION, idText, uStyle);
}

// Valid for states 3 to 10 only, as there is no range check: state 3 reads entry 0 and state 10
// reads entry 7.
DWORD StepBox(DWORD dwState)
{
    const DWORD* pBoxes = mod.fVariantE1 ? aBoxE1 : aBoxE2;
    return pBoxes[dwState - HTS_MAIN_SWITCH];
}

// A cancel ends the test but not the diagnosis: the line is released and
// the link listens again. A link that had given up while the heater was
// switched off would otherwise idle for good in a diagnosis that "runs".
void Cancel()
{
    ListenerEndHold(mod);
    ResetEvent(mod.hevTest);
    mod.TestState = HTS_IDLE;
    if (mod.LinkState == LLS_IDLE && RunSet()) ListenerWakeLink(mod, LLS_SYNC);
}

// Prepares the next step after an OK. The release wait and the step limit both start afresh, so
// the 55 seconds count per step and not for the whole test.
void AfterOk()
{
    TimeoutStart(&mod.tmrTest, kReleaseMs);
    TimeoutStart(&mod.tmrTestOff, kStepLimitMs);
    ListenerEndHold(mod);
}

// Starts the diagnosis if it is not yet running and polls for up to a second. If it does not come
// up, or exit is requested first, the test falls back to idle without a message.
void StepStart()
{
    if (!RunSet()) {
        ListenerStart(mod);
        MsTimeout tmr;
        TimeoutStart(&tmr, kStartWaitMs);
        while (!RunSet() && !TimeoutExpired(&tmr) && !mod.line.ExitRequested()) Sleep(kStartPollMs);
        if (!RunSet()) {
            mod.TestState = HTS_IDLE;
            return;
        }
    }
    TimeoutStart(&mod.tmrTest, kSwitchOffRepeatMs);
    mod.TestState = HTS_WAIT_OFF;
}

void StepWaitOff()
{
    // An idle link is taken as the sign that the heater has gone off. The link is then woken to
    // synchronise again, and the main switch box waits for kReleaseMs.
    if (mod.LinkState == LLS_IDLE) {
        mod.fTestRunning = TRUE;
        ListenerWakeLink(mod, LLS_SYNC);
        TimeoutStart(&mod.tmrTest, kReleaseMs);
        mod.TestState = HTS_MAIN_SWITCH;
        return;
    }
    // StepStart armed this timer, so the box first appears after three seconds of continued link
    // activity, then again three seconds after each OK.
    if (!TimeoutExpired(&mod.tmrTest)) return;
    if (Box(IDS_SWITCH_OFF_HEATER, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
        TimeoutStart(&mod.tmrTest, kSwitchOffRepeatMs);
    else
        Cancel();
}

void StepMainSwitch()
{
    if (!TimeoutExpired(&mod.tmrTest)) return;
    if (Box(StepBox(HTS_MAIN_SWITCH), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
        Cancel();
        return;
    }
    AfterOk();
    mod.TestState = HTS_FIRST_ACTUATOR;
}

void StepActuator()
{
    if (!TimeoutExpired(&mod.tmrTest)) return;
    const DWORD s = mod.TestState;
    if (TimeoutExpired(&mod.tmrTestOff)) {
        mod.TestState = HTS_TIME_UP;
        return;
    }
    // The release wait is over, so a block should have arrived by now; without one the test is
    // cancelled before the next actuator box.
    if (!mod.fBlockSeen) {
        fShowError(hwndFrame, IDS_NO_COMMUNICATION);
        Cancel();
        return;
    }
    mod.fTestRunning = TRUE;
    if (Box(StepBox(s), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
        Cancel();
        return;
    }
    // No step follows the last actuator, so the step limit is not restarted. The state goes idle
    // before the closing box blocks this thread, so a start requested meanwhile is not
    // overwritten.
    if (s == HTS_LAST_ACTUATOR) {
        TimeoutStart(&mod.tmrTest, kReleaseMs);
        ListenerEndHold(mod);
        mod.TestState = HTS_IDLE;
        Box(IDS_TEST_FINISHED, MB_ICONINFORMATION);
        return;
    }
    AfterOk();
    mod.TestState = s + 1;
}

// Runs one step of the state machine per pass of the test thread. A step whose timer is still
// running returns at once and is tried again on the next pass, while a message box holds up the
// thread until it is answered.
void TestStep()
{
    switch (mod.TestState) {
    case HTS_IDLE:
        ListenerEndHold(mod);
        ResetEvent(mod.hevTest);
        break;
    case HTS_START: StepStart(); break;
    case HTS_WAIT_OFF: StepWaitOff(); break;
    case HTS_MAIN_SWITCH: StepMainSwitch(); break;
    case HTS_TIME_UP:
        ListenerEndHold(mod);
        Box(IDS_TEST_TIME_UP, MB_ICONINFORMATION);
        mod.TestState = HTS_IDLE;
        break;
    default:
        if (mod.TestState >= HTS_FIRST_ACTUATOR && mod.TestState <= HTS_LAST_ACTUATOR)
            StepActuator();
        else
            mod.TestState = HTS_IDLE;
        break;
    }
}

}  // namespace

DWORD WINAPI HestorTestThread(LPVOID)
{
    while (ListenerWaitForTest(mod)) {
        TestStep();
        Sleep(kStepPauseMs);
    }
    mod.fTestDone = TRUE;
    return 0;
}

DEFINE_LISTENER_SLOTS(Hestor, HestorModule, HestorValues)

namespace {
void StartHestor(BOOL fVariantE1)
{
    HestorModule.fVariantE1 = fVariantE1;
    ListenerStart(HestorModule);
}
// Does not run the test itself but hands it to HestorTestThread. State and variant are stored
// before the event is set, so the thread finds both ready when it wakes.
int BeginComponentTestHestor(BOOL fVariantE1)
{
    ListenerEndHold(HestorModule);
    HestorModule.TestState = HTS_START;
    HestorModule.fVariantE1 = fVariantE1;
    SetEvent(HestorModule.hevTest);
    return 1;
}
}  // namespace

void StartHestorE1() { StartHestor(TRUE); }
void StartHestorE2() { StartHestor(FALSE); }
int BeginComponentTestHestorE1() { return BeginComponentTestHestor(TRUE); }
int BeginComponentTestHestorE2() { return BeginComponentTestHestor(FALSE); }
// TestState stays as it is; the next BeginComponentTestHestor overwrites it with HTS_START, so a
// stopped test begins again from the start.
void StopComponentTestHestor()
{
    ResetEvent(HestorModule.hevTest);
    ListenerEndHold(HestorModule);
}
