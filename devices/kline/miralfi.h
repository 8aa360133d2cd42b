// DeviceMiralfi, the Miralfi water heaters on the K-Line frame and the Miral
// layer: its parameter rows, request bits, control-unit groups, constant
// tables, run variables and the pure decoders its handlers use (exposed
// for their tests).
//
// Its control units come in two groups that answer different requests; the
// answer to 2A 01 01 tells which one is on the line, and from then on only
// that group's entries go out (the walker's variant window on bVariant).
#pragma once
#include <windows.h>

#include <array>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/miral_layer.h"

// Parameter rows.
enum MiralfiRow : DWORD {
    MFROW_GLOW_PLUG_POWER = 0,
    MFROW_FUEL_PUMP_FREQUENCY = 1,
    MFROW_MAIN_SWITCH = 2,
    MFROW_HEATER_REQUEST = 3,
    MFROW_SUMMER = 4,
    MFROW_FAN = 5,
    MFROW_GLOW_PLUG = 6,
    MFROW_FUEL_PUMP = 7,
    MFROW_CIRCULATING_PUMP = 8,
    MFROW_VEHICLE_FAN = 9,
    MFROW_TEMPERATURE = 10,
    MFROW_SUPPLY_VOLTAGE = 11,
    MFROW_FLAME = 12,
    MFROW_FLAME_DETECTOR = 13,
    MFROW_OPERATING_STATE = 14,
    MFROW_HW_VERSION = 15,
    MFROW_SW_VERSION = 16,
    MFROW_DRAWING_NUMBER = 17,
    MFROW_HOMOLOGATION_NUMBER = 18,
    MFROW_VEHICLE_CODE = 19,
    MFROW_FAULT_COUNT = 20,
    MFROW_FAULT_FIRST = 21,        // three records of two rows: fault, code
    MFROW_CO2 = 27,
    MFROW_DEVICE_STATE = 28,
    MFROW_OVERHEAT = 29,
    MFROW_TESTER_CODE = 30,
    MFROW_MANUFACTURE_DATE = 31,
    MFROW_ADAPTER_SERIAL = 32,
    kMiralfiParCount = 33,
};
const DWORD kMiralfiFaultRecords = 3;
const DWORD kMiralfiFaultRecordRows = 2;
enum MiralfiFaultPart : DWORD {
    MFFP_FAULT = 0,
    MFFP_CODE = 1,
};

// Request bits.
const DWORD MFQ_FUEL_PRIME = 0x1;
const DWORD MFQ_ACTUATORS = 0x2;
const DWORD MFQ_FAULT_RECORDS = 0x4;
const DWORD MFQ_CO2 = 0x10;
const DWORD MFQ_BLOCK_WRITE = 0x20;
const DWORD MFQ_BLOCK_READ = 0x40;
const DWORD MFQ_CLEAR_FAULTS = 0x80;
const DWORD MFQ_CLEAR_FAULTS_END = 0x100;   // group 1 only
const DWORD MFQ_STOP_COMMUNICATION = 0x200; // no operation sets it

// The control-unit groups (bVariant; the entries' bVerMin).
const BYTE kMiralfiGroupUnknown = 0;        // every entry may go out
const BYTE kMiralfiGroup1 = 1;              // answers 2A 01 01 positively
const BYTE kMiralfiGroup2 = 2;              // answers it otherwise: the 21 3x entries

const DWORD kMiralfiMsgCount = 22;
const DWORD kMiralfiStateCount = 126;
const DWORD kMiralfiOverviewCount = 47;

extern const MsgTableEntry aMiralfiMsgTable[kMiralfiMsgCount];
extern const ParDefinition aMiralfiParDef[kMiralfiParCount];
// The state texts, closed by an end row (text id 0).
extern const StateTextEntry* const pMiralfiStates;
extern const std::array<OverviewItem, kMiralfiOverviewCount> aMiralfiOverview;

// MapFaultCodeMiralfi: the fault number of a record's code and status byte
// (texts 12000 + number); 255 for a code it does not know.
BYTE MapFaultCodeMiralfi(WORD wCode, BYTE bStatus);

// The module's variables beyond the frame's; reset at every start.
struct MiralfiRunState {
    BYTE bLastState = 0xFF;            // schedule thread: last operating state, 0xFF none yet
    volatile BYTE bCompMask = 0;       // user-interface / CO2 thread: outputs for 30 mm 07 FF, 0 all off
    BYTE fCompOn = FALSE;              // schedule thread: a component is switched on
    volatile BYTE bPrimeTime = 0;      // user-interface thread: fuel prime in units of 2 s
    volatile BYTE bCO2Value = 0;       // CO2 thread: the value of 3B 36 00 vv
    volatile BOOL fCO2Warm = FALSE;    // CO2 thread: the adjustment runs with the heater on
};

extern KLineModule Miralfi;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues MiralfiValues;
extern MiralfiRunState MiralfiRun;
