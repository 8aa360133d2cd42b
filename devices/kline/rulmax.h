// DeviceRulmax, the K-Line control unit of the large water heaters ("Hestor
// (Rulmax K-Line)") on the K-Line frame: its parameter rows, request bits,
// constant tables, run variables, the guided pump-pressure test's seam and
// the pure decoders its answer handlers use (exposed for their tests).
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/kline_frame.h"

// Parameter rows.
enum RulmaxRow : DWORD {
    RROW_IDENT = 0,
    RROW_CUSTOMER_ID = 1,
    RROW_DATE = 2,
    RROW_HW_VERSION = 3,
    RROW_SW_VERSION = 4,
    RROW_TEST_PROGRAM = 5,
    RROW_DEVICE_NAME = 6,
    RROW_SUPPLY_VOLTAGE = 7,
    RROW_SENSOR_VOLTAGE = 8,        // temperature sensor; 4.85 V and above: not connected
    RROW_FLAME_SENSOR_VOLTAGE = 9,
    RROW_FAN_VOLTAGE = 10,
    RROW_CURRENT_TEMPERATURE = 11,
    RROW_UPPER_THRESHOLD = 12,
    RROW_LOWER_THRESHOLD = 13,
    RROW_FLAME_DETECTOR = 14,
    RROW_ECONOMIC_MODE = 15,
    RROW_SUPPLEMENTAL_REQUEST = 16,
    RROW_PUMP_EXTERNAL = 17,
    RROW_MAIN_SWITCH = 18,
    RROW_SOLENOID_VALVE = 19,
    RROW_SPARK_TRANSMITTER = 20,
    RROW_CIRCULATING_PUMP = 21,
    RROW_FAN = 22,
    RROW_FLAME_INDICATOR = 23,
    RROW_OPERATION_INDICATOR = 24,
    RROW_THERMAL_FUSE = 25,
    RROW_OPERATING_STATE = 26,
    RROW_DEVICE_STATE = 27,
    RROW_FAULT_COUNT = 28,
    RROW_FAULT_FIRST = 29,          // seven records of three rows: fault, code, counter
    RROW_OPERATING_HOURS = 50,
    RROW_PUMP_HOURS = 51,
    RROW_WORKING_HOURS = 52,
    RROW_START_COUNT = 53,
    RROW_ADAPTER_SERIAL = 54,
    kRulmaxParCount = 55,
};
const DWORD kRulmaxFaultRecords = 7;
const DWORD kRulmaxFaultRecordRows = 3;
// Parts of a fault record, in row order.
enum RulmaxFaultPart : DWORD {
    RFP_FAULT = 0,
    RFP_CODE = 1,
    RFP_COUNTER = 2,
};

// Request bits.
const DWORD RLQ_FAULT_RECORD = 0x1;
const DWORD RLQ_CLEAR_FAULTS = 0x2;
const DWORD RLQ_EEPROM_READ = 0x4;
const DWORD RLQ_EEPROM_WRITE = 0x8;
const DWORD RLQ_ROUTINE = 0x10;        // 31 02: the component outputs
const DWORD RLQ_SESSION_START = 0x40;  // 10 01, variant 2 only
const DWORD RLQ_SESSION_END = 0x80;    // 20, variant 2 only
const DWORD RLQ_DOWNLOAD = 0x100;

// Control-unit variants, chosen by the test-program number of 21 03.
const BYTE kRulmaxVariantPlain = 1;     // test program 1 to 10: no session telegrams
const BYTE kRulmaxVariantSession = 2;   // any other: 3E, 10 01 and 20
const BYTE kRulmaxConnectVariant = 3;   // from the connect until 21 03 answers

const DWORD kRulmaxMsgCount = 27;
const DWORD kRulmaxRoutineEntry = 26;
const DWORD kRulmaxStateCount = 50;
const DWORD kRulmaxOverviewCount = 63;
const WORD kRulmaxCellEnd = 256;

extern const MsgTableEntry aRulmaxMsgTable[kRulmaxMsgCount];
extern const ParDefinition aRulmaxParDef[kRulmaxParCount];
// The operating-state texts, closed by an end row (text id 0).
extern const StateTextEntry aRulmaxStates[kRulmaxStateCount + 1];
extern const OverviewItem aRulmaxOverview[kRulmaxOverviewCount];

// Components of the test dialog.
const DWORD kRulmaxComponentAllOff = 0;
const DWORD kRulmaxComponentPumpTest = 9;
const DWORD kRulmaxComponents = 10;

// A schedule state of the module's own: the all-off routine sent once more
// by a schedule that has given the link up (SS_IDLE), before the stop.
const DWORD SS_RULMAX_SWITCH_OFF = SS_MODULE_FIRST;

// The module's variables beyond the frame's; reset at start. Its
// diagnostic mode is the last operating state being KOMP (0x30, 0x31);
// bCtComponent is what 31 02 switches on.
struct RulmaxRunState : KLineUnitRun {
    volatile BOOL fPumpTestDone = FALSE;    // user-interface thread: the pump-pressure test ran once
    BYTE bLastState = 0xFF;                 // schedule thread: 0xFF none yet
    // An output may be on: set by the slots that switch one on, cleared by
    // the schedule thread once the all-off routine was answered.
    volatile BOOL fOutputsOn = FALSE;
    // The component test's stop leaves the session (20) only behind the
    // all-off routine. User-interface thread sets, schedule thread takes.
    volatile LONG lSessionEndAfterOff = 0;
    volatile LONG lOffSent = 0;             // schedule thread: all-off routines that went out
    volatile LONG lOffEnded = 0;            // schedule thread: all-off routines answered or given up
    // The wait of the component-test dialog for KOMP (user-interface thread).
    BOOL fKompWaiting = FALSE;
    MsTimeout tmrKompWait = {};
    // The wait of a write job for KOMP and download mode (schedule thread).
    const EepromJob* pWriteWaitJob = nullptr;
    MsTimeout tmrWriteWait = {};
};

extern KLineModule Rulmax;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues RulmaxValues;
extern RulmaxRunState RulmaxRun;

// How long the component-test dialog and a write job wait for the unit to
// enter KOMP (0x30, 0x31) before they give up. A variant-1 unit is never
// asked (no 10 01) and may never get there.
const DWORD kRulmaxKompWaitMs = 10000;
// How long a stop, an exit or the pump-pressure test wait for the all-off
// routine: the tries of one exchange over either line and a cycle.
const DWORD kRulmaxSwitchOffBoundMs = 15000;

// Test seam: the "Test running" dialog of the pump-pressure test
// (TestRunningDialog: 1 the 20 s ran out, 2 cancelled, 0 not shown). A test
// puts a stand-in of its own here while no test runs.
extern int (*pfnRulmaxTestRunningDialog)(HWND hwndOwner);

// Sends the all-off routine 31 02 00 00 00 00 00 and waits until it was
// answered or given up with the link (kRulmaxSwitchOffBoundMs at most);
// nothing while no diagnosis runs. Through the request bit while the
// schedule runs, through SS_RULMAX_SWITCH_OFF once it has given the link
// up. Any thread but the schedule thread; sent messages are served meanwhile.
void RulmaxSwitchOff();

// ---- decoders (pure) ---------------------------------------------------------

// The variant of a test-program number: 1 to 10 plain, any other with session.
BYTE RulmaxVariantOf(BYTE bTestProgram);
// The fault code of type and qualifier (texts 12000 + code, 13000 + code).
BYTE RulmaxFaultCode(BYTE bType, BYTE bQualifier);
// The routine's five switch bytes (31 02 then these) for component 0 to 9;
// all 0 for any other number.
void RulmaxRoutineBytes(BYTE bComponent, BYTE* pabSwitches);
// A component number as the routine byte keeps it: numbers beyond the
// byte stop at 255 (which switches nothing) instead of wrapping onto a
// component.
BYTE RulmaxComponentByte(DWORD iComponent);
// "%d:%02d" of hours and minutes into psz (cch characters).
void RulmaxFormatHours(wchar_t* psz, DWORD cch, WORD wHours, BYTE bMinutes);
