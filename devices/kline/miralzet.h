// DeviceMiralzet, the Miralzet water heaters on the K-Line frame and the
// Miral layer: its parameter rows, request bits, job kinds, constant
// tables, run variables, the work data it derives from the unit's EEPROM
// cells and the burner-motor analysis (exposed for their tests).
#pragma once
#include <windows.h>

#include <array>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/worker_requests.h"
#include "devices/kline/miral_layer.h"

// Parameter rows.
enum MiralzetRow : DWORD {
    MZROW_FAN_POWER = 0,
    MZROW_GLOW_PLUG_POWER = 1,
    MZROW_PUMP_FREQUENCY = 2,
    MZROW_MAIN_SWITCH = 3,
    MZROW_SUPPLEMENTAL_REQUEST = 4,
    MZROW_SUMMER = 5,
    MZROW_FAN = 6,
    MZROW_GLOW_PLUG = 7,
    MZROW_PUMP = 8,
    MZROW_CIRCULATING_PUMP = 9,
    MZROW_VEHICLE_FAN = 10,
    MZROW_FUEL_TYPE = 11,
    MZROW_PUMP_IN_IDLE = 12,
    MZROW_TEMPERATURE = 13,
    MZROW_SUPPLY_VOLTAGE = 14,
    MZROW_FLAME = 15,
    MZROW_FLAME_DETECTOR = 16,
    MZROW_OPERATING_STATE = 17,
    MZROW_HW_VERSION = 18,
    MZROW_SW_VERSION = 19,
    MZROW_CUSTOMER_ID = 20,
    MZROW_DEVICE_ID = 21,
    MZROW_DATASET_ID = 22,
    MZROW_FAULT_COUNT = 23,
    MZROW_FAULT_FIRST = 24,        // three records of five rows: fault, code, counter, temperature, state
    MZROW_CO2_VALUE = 39,
    MZROW_DEVICE_STATE = 40,
    MZROW_OVERHEAT = 41,
    MZROW_MIN_VOLTAGE = 42,
    MZROW_WORKING_HOURS = 43,
    MZROW_OPERATING_HOURS = 44,
    MZROW_START_COUNT = 45,
    MZROW_NOTE_CHECKED = 46,       // "The battery and the supply cable ... has been checked."
    MZROW_NOTE_PHANTOM = 47,       // "The phantom fault has occurred again."
    MZROW_ADAPTER_SERIAL = 48,
    kMiralzetParCount = 49,
};
const DWORD kMiralzetFaultRecords = 3;
const DWORD kMiralzetFaultRecordRows = 5;
enum MiralzetFaultPart : DWORD {
    MZFP_FAULT = 0,
    MZFP_CODE = 1,
    MZFP_COUNTER = 2,
    MZFP_TEMPERATURE = 3,
    MZFP_STATE = 4,
};

// Request bits.
const DWORD MZQ_FUEL_PRIME = 0x1;
const DWORD MZQ_COMPONENT_TEST = 0x2;
const DWORD MZQ_FAULT_MEMORY = 0x4;
const DWORD MZQ_CO2_COLD = 0x8;
const DWORD MZQ_CO2 = 0x10;
const DWORD MZQ_BLOCK_WRITE = 0x20;
const DWORD MZQ_BLOCK_READ = 0x40;
const DWORD MZQ_CLEAR_FAULTS = 0x80;
const DWORD MZQ_CLEAR_FAULTS_END = 0x100;
const DWORD MZQ_STOP_COMMUNICATION = 0x200;   // nothing sets it
const DWORD MZQ_HEATER_ON = 0x400;
const DWORD MZQ_HEATER_OFF = 0x800;
const DWORD MZQ_STOP_ROUTINE = 0x1000;

// Job kinds: which of the module's jobs runs and so which block telegrams.
const BYTE MZJ_A = 0x1;     // 03 aa 00 / 04 aa dd, the cells 23 to 254
const BYTE MZJ_B = 0x2;     // 11 aa 00, identification cells
const BYTE MZJ_C = 0x4;     // 13 00 aa, hours and start count
const BYTE MZJ_D = 0x8;     // 0C aa dd, delete operating data
const BYTE MZJ_E = 0x10;    // cc aa dd, the three-byte command
enum MiralzetJobId { MZJOB_A, MZJOB_B, MZJOB_C, MZJOB_D, MZJOB_E, kMiralzetJobs };

// The module's schedule state of its own.
const DWORD SS_ANALYSIS = SS_MIRAL_MODULE_FIRST;

// Steps of the burner-motor analysis; 29 is the end.
const DWORD kAnalysisFinished = 29;

const DWORD kMiralzetMsgCount = 21;
const DWORD kMiralzetOverviewCount = 52;

extern const MsgTableEntry aMiralzetMsgTable[kMiralzetMsgCount];
extern const ParDefinition aMiralzetParDef[kMiralzetParCount];
// The state texts, closed by an end row (text id 0) for the state-text walk.
extern const StateTextEntry* const aMiralzetStates;
extern const std::array<OverviewItem, kMiralzetOverviewCount> aMiralzetOverview;

// The module's variables beyond the frame's; reset at start.
struct MiralzetRunState {
    volatile BOOL fNewGeneration = FALSE;   // schedule thread (identification answer)
    BYTE bPrevState = 0xFF;                 // schedule thread: last operating state, 0xFF none yet
    BYTE iFault = 0;                        // schedule thread: the next streamed fault record
    volatile BYTE bKinds = 0;               // schedule thread; the delete and command slots before their bit
    BYTE bVoltageOffset = 0;                // schedule thread (work data)
    volatile DWORD dwAnalysisStep = kAnalysisFinished;   // schedule thread; start sets 0 (none before the first)
    volatile BYTE bCtMask = 0;              // slots (component test, CO2 end) and the analysis
    volatile BYTE bPrimeTime = 0;           // fuel-prime slot
    volatile BYTE bCo2Value = 0;            // CO2 worker
    volatile BYTE bStopRoutine = 0;         // schedule thread (31 23 builder)
    volatile BOOL fStopRoutinePending = FALSE;  // slots set, the 31 23 builder takes
    volatile BOOL fHeaterOn = FALSE;        // operating-mode slot, keep-alive handler
    volatile BOOL fCo2Mode = FALSE;         // CO2 worker
    volatile BOOL fCo2Refused = FALSE;      // schedule thread (CO2 handlers), CO2 worker
    volatile BOOL fWarningShown = FALSE;    // schedule thread (fault records, clear faults)
    ThreeByteCommand Command = {};          // command slot, before lCommandPending
    volatile LONG lCommandPending = 0;      // slot sets, schedule thread takes
    BYTE bSavedCounter = 0;                 // schedule thread: the analysis's fault counter
    MsTimeout tmrAnalysis = {};             // schedule thread
};

extern KLineModule Miralzet;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues MiralzetValues;
extern MiralzetRunState MiralzetRun;

// The module's five jobs (schedule thread between start and stop; cells in
// arrays of their own, so no job outlives its memory).
EepromJob* MiralzetJob(MiralzetJobId job);

// ---- decoders (pure) ---------------------------------------------------------

// Identification byte 14 from 7 to 79: the new generation.
BOOL MiralzetIsNewGeneration(BYTE bId14);
// The fault shown for a unit code and the record's flag byte (texts
// 12000 + code and 13000 + code).
BYTE MiralzetFaultCode(WORD wCode, BYTE bFlag);
// Whether the unit code asks for the flame-guard warning.
BOOL MiralzetFlameGuardFault(WORD wCode);
// The CO2 limits from job A's cells (the guard byte and the two limits of
// the generation).
void MiralzetCO2Limits(const EepromCell* pCellsA, BOOL fNewGeneration, BYTE* pbMin, BYTE* pbMax);
// Removes the first fault-history record (cells 224-238 of job A) whose
// code is 13 and flags the rewritten cells for writing. The record removed
// (1 to 3), 0 when none had the code.
DWORD MiralzetShiftFaultHistory(EepromCell* pCellsA);

// DecodeWorkData: the identification numbers, hours, start count, variant
// and voltage offset from the job's cells, by the job kinds of the run.
// Schedule thread, after every cell read.
void DecodeWorkData(const EepromJob* pJob);
// BurnerMotorAnalysisStep: one step per cycle. Schedule thread.
void BurnerMotorAnalysisStep();
// Whether the analysis has finished (the command slots work). Any thread.
BOOL MiralzetAnalysisDone();
// The analysis ends now (a lost link or a failed job). Schedule thread.
void MiralzetEndAnalysis();
