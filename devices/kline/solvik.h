// DeviceSolvik, the Solvik water heaters on the K-Line frame: one module
// serving the two device records "Solvik B" (unit at 0x9A) and "Solvik A"
// (0x9C). Its parameter rows, request bits, constant tables, run variables
// and the pure decoders its handlers and slots use (exposed for their
// tests). The unit speaks ISO telegrams of variable length inside
// diagnostic sessions: the default session 10 81 for the component test,
// fuel prime and CO2 value, the EEPROM-access session 10 FA with the access
// routine 31 FD for the data set.
#pragma once
#include <windows.h>

#include <array>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/kline_frame.h"

// Parameter rows.
enum SolvikRow : DWORD {
    SVROW_SUPPLY_VOLTAGE = 0,
    SVROW_HEATING_ENERGY = 1,
    SVROW_SET_TEMPERATURE = 2,
    SVROW_CURRENT_TEMPERATURE = 3,
    SVROW_FLAME_DETECTOR = 4,
    SVROW_MAIN_SWITCH = 5,
    SVROW_PTO = 6,
    SVROW_GENERATOR = 7,
    SVROW_FLAME_DETECTED = 8,
    SVROW_ADR = 9,
    SVROW_FAN = 10,
    SVROW_FUEL_PUMP = 11,
    SVROW_GLOW_PLUG = 12,
    SVROW_CIRCULATING_PUMP = 13,
    SVROW_VEHICLE_FAN = 14,
    SVROW_OPERATION_INDICATOR = 15,
    SVROW_OPERATING_STATE = 16,
    SVROW_DEVICE_STATE = 17,
    SVROW_FAULT_COUNT = 18,
    SVROW_FAULT_FIRST = 19,        // five records of three rows: fault, code, state
    SVROW_TESTER_CODE = 34,
    SVROW_MAN_NUMBER = 35,
    SVROW_NORVANE_NUMBER = 36,
    SVROW_ECU_SW_NUMBER = 37,
    SVROW_DATE = 38,
    SVROW_ADAPTER_SERIAL = 39,
    kSolvikParCount = 40,
};
const DWORD kSolvikFaultRecords = 5;
const DWORD kSolvikFaultRecordRows = 3;
// Parts of a fault record, in row order.
enum SolvikFaultPart : DWORD {
    SVFP_FAULT = 0,
    SVFP_CODE = 1,
    SVFP_STATE = 2,
};

// Request bits.
const DWORD SVQ_FAULT_LIST = 0x1;        // 18 02 FF FF
const DWORD SVQ_CLEAR_FAULTS = 0x2;      // 14 FF FF
const DWORD SVQ_EEPROM_READ = 0x4;       // 22 21 aa
const DWORD SVQ_EEPROM_WRITE = 0x8;      // 2E 21 aa dd
const DWORD SVQ_COMPONENT = 0x10;        // 30 01 06
const DWORD SVQ_DEFAULT_SESSION = 0x40;  // 10 81
const DWORD SVQ_END_SESSION = 0x80;      // 20 00
const DWORD SVQ_EEPROM_ACCESS = 0x100;   // 31 FD
const DWORD SVQ_FAULT_STATUS = 0x200;    // 17 hi lo
const DWORD SVQ_CO2_VALUE = 0x400;       // 31 FB vv
const DWORD SVQ_FUEL_PRIME = 0x800;      // 31 FA tt 14
const DWORD SVQ_EEPROM_SESSION = 0x1000; // 10 FA

// Sessions the unit confirms (A[4] of 50 xx).
const BYTE kSolvikNoSession = 0x00;
const BYTE kSolvikDefaultSession = 0x81;
const BYTE kSolvikEepromSession = 0xFA;

// The two device records and their control-unit addresses.
enum SolvikRecord : BYTE {
    SVR_B = 1,   // "Solvik B", record 14
    SVR_A = 2,   // "Solvik A", record 15
};
const BYTE kSolvikAddressB = 0x9A;
const BYTE kSolvikAddressA = 0x9C;
const BYTE kSolvikTester = 0xF1;

const DWORD kSolvikMsgCount = 20;
const DWORD kSolvikStateCount = 73;
const DWORD kSolvikOverviewCount = 44;
const WORD kSolvikCellFirst = 1;
const WORD kSolvikCellEnd = 246;       // cells 1 to 245
const DWORD kSolvikMaxCodes = 5;       // trouble codes an 18 answer may list

// CO2 adjustment range and value, always the same.
const BYTE kSolvikCO2Min = 104;
const BYTE kSolvikCO2Max = 137;
const BYTE kSolvikCO2Value = 120;

// Components of the test dialog.
const DWORD kSolvikComponentFan = 1;
const DWORD kSolvikComponentFuelPump = 2;
const DWORD kSolvikComponentLast = 6;

extern const MsgTableEntry aSolvikMsgTable[kSolvikMsgCount];
extern const ParDefinition aSolvikParDef[kSolvikParCount];
// The operating-state texts, closed by an end row (text id 0).
extern const StateTextEntry aSolvikStates[kSolvikStateCount + 1];
extern const std::array<OverviewItem, kSolvikOverviewCount> aSolvikOverview;
extern const KLineFaultList SolvikFaults;

// The module's variables beyond the frame's; reset as a whole at every start
// (the record selection apart). The session only mirrors what the unit's
// last 10 or 20 answer said.
struct SolvikRunState {
    volatile BYTE bSession = kSolvikNoSession;   // schedule thread (10, 20 00 and 81 answers)
    // The unit granted EEPROM access (31 FD) in its present session on this
    // connection: cleared at every start, by the start of communication and
    // when the session leaves 0xFA. Schedule thread.
    volatile BOOL fEepromAccess = FALSE;
    BYTE cDtc = 0;                               // schedule thread: codes of the last 18 answer
    BYTE iDtc = 0;                               // schedule thread: the code whose status is read next
    BYTE abDtcHi[kSolvikMaxCodes] = {};          // schedule thread
    BYTE abDtcLo[kSolvikMaxCodes] = {};          // schedule thread
    BYTE bLastState = kKLineNoState;             // schedule thread
    // What the builders put into their telegrams: the component test and
    // fuel prime from the user-interface thread, the CO2 value from the CO2
    // worker, each written before its request bit.
    volatile BYTE bPrimeTime = 0;
    volatile BYTE bCtMask = 0;
    volatile BYTE abCtValue[3] = {};
    volatile BYTE bCO2Value = 0;
};

extern KLineModule Solvik;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues SolvikValues;
extern SolvikRunState SolvikRun;
// The record the module serves: set by the records' start slots while no
// diagnosis runs (user-interface or search thread).
extern volatile BYTE SolvikRecordSel;

// The common start of both records: the diagnosis of the selected record.
void StartSolvik();
// The probe of one record (the automatic search probes each at its own
// address); the selected record stays as it was. Search thread.
BOOL ProbeSolvikB();
BOOL ProbeSolvikA();

// ---- decoders (pure) ---------------------------------------------------------

// The control-unit address of a record.
BYTE SolvikAddressOf(BYTE bRecord);
// The fault code of a trouble code's two bytes (texts 12000 + code and
// 13000 + code): 0 unless the first byte is 0x0C.
BYTE SolvikFaultCode(BYTE bHigh, BYTE bLow);
// The fuel pump's period byte for a set value in mHz: 100000 / value in
// 10 ms steps, 0 for 0, at most 255.
BYTE SolvikPumpPeriod(DWORD dwMilliHertz);
// The component test's telegram bytes (30 01 06, then these four: the
// output mask, the fan, 1E and the pump period) of component 1 to 6 and
// its set value. FALSE for any other component (nothing written).
BOOL SolvikComponentBytes(DWORD iComponent, DWORD dwValue, BYTE* pabBytes);
