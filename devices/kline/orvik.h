// DeviceOrvik, the Orvik air heaters on the K-Line frame: its parameter
// rows, request bits, constant tables, run variables and the pure decoders
// its answer handlers use (exposed for their tests).
#pragma once
#include <windows.h>

#include <array>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/kline_frame.h"

// Parameter rows; the first ten are every seven-byte unit's.
enum OrvikRow : DWORD {
    OROW_IDENT = KUROW_IDENT,
    OROW_DATE = KUROW_DATE,
    OROW_DEVICE_NAME = KUROW_DEVICE_NAME,
    OROW_FUEL_TYPE = KUROW_FUEL_TYPE,
    OROW_VOLTAGE_CLASS = KUROW_VOLTAGE_CLASS,
    OROW_SUPPLY_VOLTAGE = KUROW_SUPPLY_VOLTAGE,
    OROW_HEATING_ENERGY = KUROW_HEATING_ENERGY,
    OROW_SET_TEMPERATURE = KUROW_SET_TEMPERATURE,
    OROW_CURRENT_TEMPERATURE = KUROW_CURRENT_TEMPERATURE,
    OROW_FLAME_DETECTOR = KUROW_FLAME_DETECTOR,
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

// Request bits: the seven-byte units'.
const DWORD ORQ_FAULT_RECORD = KUQ_FAULT_RECORD;
const DWORD ORQ_CLEAR_FAULTS = KUQ_CLEAR_FAULTS;
const DWORD ORQ_EEPROM_READ = KUQ_EEPROM_READ;
const DWORD ORQ_EEPROM_WRITE = KUQ_EEPROM_WRITE;
const DWORD ORQ_TEST_ACTUATOR = KUQ_TEST_ACTUATOR;
const DWORD ORQ_TEST_RUN = KUQ_TEST_RUN;
const DWORD ORQ_DIAG_ON = KUQ_DIAG_ON;
const DWORD ORQ_DIAG_OFF = KUQ_DIAG_OFF;
const DWORD ORQ_DOWNLOAD = KUQ_DOWNLOAD;

const DWORD kOrvikMsgCount = 22;
const DWORD kOrvikDecoderCount = 10;
const DWORD kOrvikOverviewCount = 41;
const WORD kOrvikCellEnd = 256;

extern const MsgTableEntry aOrvikMsgTable[kOrvikMsgCount];
extern const ParDefinition aOrvikParDef[kOrvikParCount];
// What the answers carry into the Orvik's own rows.
extern const KLineDecodeRow aOrvikDecoders[kOrvikDecoderCount];
extern const KLineFaultList OrvikFaults;
extern const std::array<OverviewItem, kOrvikOverviewCount> aOrvikOverview;

// The module's variables beyond the frame's; reset at start.
using OrvikRunState = KLineUnitRun;

extern KLineModule Orvik;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues OrvikValues;
extern OrvikRunState OrvikRun;
// The module as the units' shared handlers see it.
extern const KLineUnitWorld OrvikWorld;

// ---- decoders (pure): the seven-byte units' -------------------------------------

inline LONG OrvikSignMagnitude(WORD w)
{
    return KLineSignMagnitude(w);
}
inline BYTE OrvikFaultCode(BYTE a, BYTE b)
{
    return KLineFaultCode(a, b);
}
inline BYTE OrvikPumpByte(DWORD dwValue)
{
    return KLinePumpByte(dwValue);
}
inline BYTE OrvikPrimeSeconds(DWORD dwSeconds)
{
    return KLinePrimeSeconds(dwSeconds);
}
