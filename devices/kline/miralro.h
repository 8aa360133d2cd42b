// DeviceMiralro, the Miralro water heaters on the K-Line frame and the Miral
// layer: its parameter rows, request bits, constant tables, run variables,
// the replaceable key routine of its security access and the pure decoders
// its answer handlers use (exposed for their tests).
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "devices/kline/miral_layer.h"

// Parameter rows.
enum MiralroRow : DWORD {
    MRROW_FAN_POWER = 0,
    MRROW_GLOW_PLUG_POWER = 1,
    MRROW_PUMP_FREQUENCY = 2,
    MRROW_MAIN_SWITCH = 3,
    MRROW_HEATER_REQUEST = 4,
    MRROW_SUMMER = 5,
    MRROW_FAN = 6,
    MRROW_GLOW_PLUG = 7,
    MRROW_FUEL_PUMP = 8,
    MRROW_CIRCULATING_PUMP = 9,
    MRROW_VEHICLE_FAN = 10,
    MRROW_FUEL_TYPE = 11,
    MRROW_PUMP_IN_IDLE = 12,          // no answer fills it
    MRROW_TEMPERATURE = 13,
    MRROW_SUPPLY_VOLTAGE = 14,
    MRROW_FLAME = 15,
    MRROW_FLAME_DETECTOR = 16,
    MRROW_OPERATING_STATE = 17,
    MRROW_DEVICE_ID = 18,
    MRROW_DATASET_ID = 19,
    MRROW_HW_VERSION = 20,
    MRROW_SW_VERSION = 21,
    MRROW_CUSTOMER_ID = 22,
    MRROW_FAULT_COUNT = 23,
    MRROW_FAULT_FIRST = 24,           // three records of nine rows (MiralroFaultPart)
    MRROW_CO2 = 51,
    MRROW_DEVICE_STATE = 52,
    MRROW_OVERHEAT = 53,
    MRROW_MIN_VOLTAGE = 54,
    MRROW_WORKING_HOURS = 55,         // no answer fills it
    MRROW_OPERATING_HOURS = 56,       // no answer fills it
    MRROW_START_COUNT = 57,           // no answer fills it
    MRROW_ADAPTER_SERIAL = 58,
    kMiralroParCount = 59,
};
const DWORD kMiralroFaultRecords = 3;
const DWORD kMiralroFaultRecordRows = 9;
// Parts of a fault record, in row order.
enum MiralroFaultPart : DWORD {
    MRFP_FAULT = 0,
    MRFP_CODE = 1,
    MRFP_COUNTER = 2,
    MRFP_TEMPERATURE = 3,
    MRFP_FLAME = 4,
    MRFP_VOLTAGE = 5,
    MRFP_FUEL_PUMP = 6,
    MRFP_FAN = 7,
    MRFP_GLOW_PLUG = 8,
};

// Request bits.
const DWORD MRRQ_OUTPUT = 0x2;          // 30 cc 07 ss
const DWORD MRRQ_FAULT_LIST = 0x4;      // 18 FA 00 00
const DWORD MRRQ_CO2 = 0x10;            // 3B 36 00 vv
const DWORD MRRQ_BLOCK_WRITE = 0x20;
const DWORD MRRQ_BLOCK_READ = 0x40;
const DWORD MRRQ_CLEAR_FAULTS = 0x80;   // 14 00 00
const DWORD MRRQ_FAULT_DETAILS = 0x100; // 17 ch cl

// Outputs of the 30 request (byte 1).
const BYTE kMiralroAllOutputs = 0x1F;
const BYTE kMiralroPrimeOutput = 0x28;
const DWORD kMiralroComponents = 5;
const DWORD kMiralroRefreshMs = 2000;   // a switched-on output is sent again this often

const DWORD kMiralroMsgCount = 19;
const DWORD kMiralroOverviewCount = 52;

extern const ShortMsgTableEntry aMiralroMsgTable[kMiralroMsgCount];
extern const ParDefinition aMiralroParDef[kMiralroParCount];
extern const OverviewItem aMiralroOverview[kMiralroOverviewCount];

// The module's variables beyond the frame's; reset at start.
struct MiralroRunState {
    BYTE bLastState = 0xFF;            // schedule thread: state of the last 21 81, 0xFF none yet
    WORD wSeedKey = 0;                 // schedule thread: the seed of 27 05, then the key
    BYTE nFaults = 0;                  // schedule thread: count of the last fault list
    BYTE iFault = 0;                   // schedule thread: the record the next 17 asks for
    // Schedule thread: the records the last fault list carries codes for (at
    // most three and at most nFaults); the details are read for these.
    BYTE nDetails = 0;
    WORD awFaultCode[kMiralroFaultRecords] = {};   // schedule thread
    volatile BOOL fCompOn = FALSE;     // slots (user-interface thread); the schedule thread at the priming's end
    volatile BYTE bCompId = 0;         // slots
    volatile BYTE bCompActive = 0;     // schedule thread: the output last switched on, 0 none
    // Schedule thread: the priming output still to switch off after a stop
    // of all components (their mask leaves the priming output out).
    BOOL fPrimeOffDue = FALSE;
    MsTimeout tmrPrime = {};           // fuel-prime slot, before the request bit
    MsTimeout tmrRefresh = {};         // schedule thread
    volatile BYTE bCO2Value = 0;       // CO2 slot, before the request bit
    volatile BOOL fCO2Failed = FALSE;  // schedule thread (the CO2 slots clear it)
};

extern KLineModule Miralro;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues MiralroValues;
extern MiralroRunState MiralroRun;

// ---- the security access's key routine -------------------------------------

// Turns the 16-bit seed of 27 05 into the 16-bit key of 27 06. The routine a
// real control unit expects is its maker's; the default is a placeholder
// that only the simulated unit answers. Any thread.
typedef WORD (*MiralroKeyRoutine)(WORD wSeed);
// The placeholder: the seed's bytes swapped, XOR 0x5A3C, plus 0x1B07.
WORD MiralroPlaceholderKey(WORD wSeed);
// Puts another routine in its place (a build or a setting); null restores
// the placeholder. Call while the module does not run.
void MiralroSetKeyRoutine(MiralroKeyRoutine pfnKey);
// The routine in force. Schedule thread (the 27 06 builder).
MiralroKeyRoutine MiralroKeyRoutineInForce();

// ---- decoders (pure) ---------------------------------------------------------

// The fault number of a code and the status byte's low nibble (texts
// 12000 + number, 13000 + number); 0xFF for a code the table lacks.
BYTE MiralroFaultNumber(WORD wCode, BYTE bStatus);
// The fan's power in %: byte x 100 / 255, integer division.
DWORD MiralroFanPercent(BYTE b);
// The fuel pump's frequency in Hz: 100 / byte, 0 for 0.
double MiralroPumpHertz(BYTE b);
// The output of component n (1 to 5: 0x01 ... 0x10); 0 beyond.
BYTE MiralroComponentOutput(DWORD n);
