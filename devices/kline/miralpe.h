// DeviceMiralpe, the Miralpe water heaters on the K-Line frame and the Miral
// layer: its parameter rows, request bits, constant tables, run variables
// and the pure decoders its handlers use (exposed for their tests).
#pragma once
#include <windows.h>

#include <array>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/miral_layer.h"

// Parameter rows.
enum MiralpeRow : DWORD {
    MPROW_FAN_POWER = 0,
    MPROW_FUEL_PUMP_POWER = 1,
    MPROW_GLOW_PLUG_POWER = 2,
    MPROW_MAIN_SWITCH = 3,
    MPROW_HEATER_REQUEST = 4,
    MPROW_SUMMER = 5,
    MPROW_FAN = 6,
    MPROW_GLOW_PLUG = 7,
    MPROW_FUEL_PUMP = 8,
    MPROW_CIRCULATING_PUMP = 9,
    MPROW_VEHICLE_FAN = 10,
    MPROW_TEMPERATURE = 11,
    MPROW_SUPPLY_VOLTAGE = 12,
    MPROW_FLAME = 13,
    MPROW_FLAME_DETECTOR = 14,     // no answer fills it: the base's value stands
    MPROW_OPERATING_STATE = 15,
    MPROW_DRAWING_NUMBER = 16,
    MPROW_NORVANE_NUMBER = 17,
    MPROW_SW_VERSION = 18,
    MPROW_MIN_VOLTAGE = 19,
    MPROW_WORKING_HOURS = 20,
    MPROW_OPERATING_HOURS = 21,
    MPROW_START_COUNT = 22,
    MPROW_FAULT_COUNT = 23,
    MPROW_FAULT_FIRST = 24,        // three records of five rows: fault, code, voltage, temperature, state
    MPROW_CO2 = 39,
    MPROW_DEVICE_STATE = 40,
    MPROW_ADAPTER_SERIAL = 41,
    kMiralpeParCount = 42,
};
const DWORD kMiralpeFaultRecords = 3;
const DWORD kMiralpeFaultRecordRows = 5;
enum MiralpeFaultPart : DWORD {
    MPFP_FAULT = 0,
    MPFP_CODE = 1,
    MPFP_VOLTAGE = 2,
    MPFP_TEMPERATURE = 3,
    MPFP_STATE = 4,
};

// Request bits.
const DWORD MPQ_FUEL_PRIME = 0x1;
const DWORD MPQ_COMPONENT_ON = 0x2;
const DWORD MPQ_COMPONENT_OFF = 0x4;
const DWORD MPQ_FAULT_MEMORY = 0x8;
const DWORD MPQ_CO2 = 0x20;
const DWORD MPQ_BLOCK_WRITE = 0x40;
const DWORD MPQ_BLOCK_READ = 0x80;
const DWORD MPQ_CLEAR_FAULTS = 0x100;

const BYTE kMiralpeVariant = 3;    // no entry carries a version byte: every entry goes out

const DWORD kMiralpeMsgCount = 24;
const DWORD kMiralpeStateCount = 123;
const DWORD kMiralpeOverviewCount = 47;

extern const ShortMsgTableEntry aMiralpeMsgTable[kMiralpeMsgCount];
extern const ParDefinition aMiralpeParDef[kMiralpeParCount];
// The state texts, closed by an end row (text id 0).
extern const StateTextEntry* const pMiralpeStates;
extern const std::array<OverviewItem, kMiralpeOverviewCount> aMiralpeOverview;

// The fault number of a unit's fault code (its low 12 bits; texts 12000 +
// number); 0xFF for a code it does not know.
BYTE MiralpeFaultNumber(WORD wCode);
// The component code of test component 1 to 5 (0x81 circulating pump ...
// 0xA0 vehicle fan relay); 0 for any other number.
BYTE MiralpeComponentCode(DWORD iComponent);

// The module's variables beyond the frame's. bLastState is reset at every
// start; the component test, prime and CO2 values keep theirs.
struct MiralpeRunState {
    BYTE bLastState = 0xFF;            // schedule thread: last operating state, 0xFF none yet
    volatile BYTE bCompPending = 0;    // user-interface thread: the component asked for, 0 none
    volatile BYTE bCompRunning = 0;    // schedule thread (and the test's begin): the one switched on, 0 none
    volatile BYTE bPrimeTime = 0;      // user-interface thread: fuel prime in units of 2 s
    volatile BYTE bCO2Value = 0;       // CO2 thread: the value of 3B C3 00 vv
};

extern KLineModule Miralpe;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues MiralpeValues;
extern MiralpeRunState MiralpeRun;
