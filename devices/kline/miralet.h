// DeviceMiralet, the Miralet water heaters on the K-Line frame and the Miral
// layer: its parameter rows, request bits, constant tables, run variables
// and the pure decoders its answer handlers use (exposed for their tests).
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/miral_layer.h"

// Parameter rows.
enum MiraletRow : DWORD {
    MLROW_GLOW_PLUG_POWER = 0,
    MLROW_VALVE_FREQUENCY = 1,
    MLROW_SUMMER = 2,
    MLROW_FAN = 3,
    MLROW_GLOW_PLUG = 4,
    MLROW_VALVE = 5,
    MLROW_PUMP = 6,
    MLROW_VEHICLE_FAN = 7,
    MLROW_FUEL_TYPE = 8,
    MLROW_PUMP_IN_IDLE = 9,
    MLROW_TEMPERATURE = 10,
    MLROW_SUPPLY_VOLTAGE = 11,
    MLROW_FLAME_DETECTOR = 12,
    MLROW_OPERATING_STATE = 13,
    MLROW_HW_VERSION = 14,
    MLROW_SW_VERSION = 15,
    MLROW_CUSTOMER_ID = 16,
    MLROW_FAULT_COUNT = 17,
    MLROW_FAULT_FIRST = 18,        // three records of five rows: fault, code, counter, temperature, state
    MLROW_DEVICE_STATE = 33,
    MLROW_ADAPTER_SERIAL = 34,
    kMiraletParCount = 35,
};
const DWORD kMiraletFaultRecords = 3;
const DWORD kMiraletFaultRecordRows = 5;
// Parts of a fault record, in row order.
enum MiraletFaultPart : DWORD {
    MLFP_FAULT = 0,
    MLFP_CODE = 1,
    MLFP_COUNTER = 2,
    MLFP_TEMPERATURE = 3,
    MLFP_STATE = 4,
};

// Request bits.
const DWORD MLQ_FUEL_PRIME = 0x1;
const DWORD MLQ_COMPONENT_TEST = 0x2;
const DWORD MLQ_FAULT_MEMORY = 0x4;
const DWORD MLQ_BLOCK_WRITE = 0x20;
const DWORD MLQ_BLOCK_READ = 0x40;
const DWORD MLQ_CLEAR_FAULTS = 0x80;
const DWORD MLQ_CLEAR_FAULTS_END = 0x100;
const DWORD MLQ_STOP_COMMUNICATION = 0x200;   // no operation sets it
const DWORD MLQ_HEATER_OFF = 0x400;

const DWORD kMiraletMsgCount = 13;
const DWORD kMiraletStateCount = 36;
const DWORD kMiraletOverviewCount = 41;

extern const ShortMsgTableEntry aMiraletMsgTable[kMiraletMsgCount];
extern const ParDefinition aMiraletParDef[kMiraletParCount];
// The state texts, closed by an end row (text id 0) for the state-text walk.
extern const StateTextEntry aMiraletStates[kMiraletStateCount + 1];
extern const OverviewItem aMiraletOverview[kMiraletOverviewCount];

// The fault code shown for a unit code and the upper four bits of the
// record's third byte (texts 12000 + code and 13000 + code).
BYTE MiraletFaultCode(WORD wCode, BYTE bKind);

// The module's variables beyond the frame's; reset at start.
struct MiraletRunState {
    volatile BOOL fHeaterOn = FALSE;   // user-interface thread (operating mode), start
    BYTE bPrevState = 0xFF;            // schedule thread: last state shown, 0xFF none yet
    BYTE iFault = 0;                   // schedule thread: slot of the next streamed fault record
    volatile BYTE bCtMask = 0;         // user-interface thread: outputs of the component test
    volatile BYTE bPrimeTime = 0;      // user-interface thread: fuel prime in units of 2 s
};

extern KLineModule Miralet;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues MiraletValues;
extern MiraletRunState MiraletRun;

// ---- decoders (pure) ---------------------------------------------------------

// The fuel-prime byte: seconds in units of 2 s, at most 255.
BYTE MiraletPrimeUnits(DWORD dwSeconds);
// The component test's output mask: component 1 bit 0 ... component 8 bit 7;
// 0 for component 0 (all off) and beyond 8.
BYTE MiraletComponentMask(DWORD iComponent);
