// DeviceOrvik, the Orvik air heaters on the K-Line frame: its parameter
// rows, request bits, constant tables, run variables and the pure decoders
// its answer handlers use (exposed for their tests).
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "devices/kline/kline_frame.h"

// Parameter rows.
enum OrvikRow : DWORD {
    OROW_IDENT = 0,
    OROW_DATE = 1,
    OROW_DEVICE_NAME = 2,
    OROW_FUEL_TYPE = 3,
    OROW_VOLTAGE_CLASS = 4,
    OROW_SUPPLY_VOLTAGE = 5,
    OROW_HEATING_ENERGY = 6,
    OROW_SET_TEMPERATURE = 7,
    OROW_CURRENT_TEMPERATURE = 8,
    OROW_FLAME_DETECTOR = 9,
    OROW_FAN = 10,
    OROW_GLOW_PLUG = 11,
    OROW_FUEL_PUMP = 12,
    OROW_MAIN_SWITCH = 13,
    OROW_PTO = 14,
    OROW_GENERATOR = 15,
    OROW_FLAME_DETECTED = 16,
    OROW_ADR = 17,
    OROW_DEVICE_STATE = 18,
    OROW_FAULT_COUNT = 19,
    OROW_FAULT_FIRST = 20,          // five records of three rows: fault, code, state
    OROW_WORKING_HOURS = 35,
    OROW_GLOW_PLUG_CYCLES = 36,
    OROW_ADAPTER_SERIAL = 37,
    kOrvikParCount = 38,
};
const DWORD kOrvikFaultRecords = 5;
const DWORD kOrvikFaultRecordRows = 3;

// Request bits.
const DWORD ORQ_FAULT_RECORD = 0x1;
const DWORD ORQ_CLEAR_FAULTS = 0x2;
const DWORD ORQ_EEPROM_READ = 0x4;
const DWORD ORQ_EEPROM_WRITE = 0x8;
const DWORD ORQ_TEST_ACTUATOR = 0x10;
const DWORD ORQ_TEST_RUN = 0x20;
const DWORD ORQ_DIAG_ON = 0x40;
const DWORD ORQ_DIAG_OFF = 0x80;
const DWORD ORQ_DOWNLOAD = 0x100;

const DWORD kOrvikMsgCount = 22;
const DWORD kOrvikOverviewCount = 41;
const WORD kOrvikCellEnd = 256;

extern const MsgTableEntry aOrvikMsgTable[kOrvikMsgCount];
extern const ParDefinition aOrvikParDef[kOrvikParCount];
extern const OverviewItem aOrvikOverview[kOrvikOverviewCount];

// The module's variables beyond the frame's; reset at start. Schedule thread
// unless named.
struct OrvikRunState {
    volatile BOOL fDiagMode = FALSE;   // 10 81 confirmed, 20 not yet
    volatile BOOL fDownload = FALSE;   // 34 01 confirmed
    BYTE iFault = 0;                   // the next fault record
    // Component test (user-interface thread).
    volatile BYTE bCtComponent = 0;
    volatile BYTE bCtValue = 0;
    volatile BYTE bCtTime = 0;
};

extern KLineModule Orvik;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues OrvikValues;
extern OrvikRunState OrvikRun;

// ---- decoders (pure) ---------------------------------------------------------

// A temperature word: bit 15 the sign, the lower 15 bits the magnitude.
LONG OrvikSignMagnitude(WORD w);
// The fault code of fault bytes a and b (texts 12000 + code, 13000 + code).
BYTE OrvikFaultCode(BYTE a, BYTE b);
// The pump byte of the fuel pump test for a set value in mHz (the dialog's
// Hz with three decimals): 128000 / value, 0 for 0, at most 255.
BYTE OrvikPumpByte(DWORD dwValue);
// The fuel prime time byte: seconds, at most 255.
BYTE OrvikPrimeSeconds(DWORD dwSeconds);
