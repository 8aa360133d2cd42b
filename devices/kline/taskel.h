// DeviceTaskel, the Taskel air heaters on the K-Line frame: a seven-byte
// unit as the Orvik (kline_decode.h) with two more outputs (22 1E 04), the
// operating state with its transition log (22 20 52 02), operating times by
// power range, four rows per fault record and two checksum areas. Its
// parameter rows, constant tables, run variables and fault-code map
// (exposed for the tests).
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

// Parameter rows; the first ten are every seven-byte unit's.
enum TaskelRow : DWORD {
    TROW_FAN = 10,
    TROW_GLOW_PLUG = 11,
    TROW_FUEL_PUMP = 12,
    TROW_CIRCULATING_PUMP = 13,
    TROW_OPERATION_INDICATOR = 14,
    TROW_VEHICLE_FAN = 15,
    TROW_MAIN_SWITCH = 16,
    TROW_PTO = 17,
    TROW_GENERATOR = 18,
    TROW_FLAME_DETECTED = 19,
    TROW_ADR = 20,
    TROW_OPERATING_STATE = 21,
    TROW_DEVICE_STATE = 22,
    TROW_FAULT_COUNT = 23,
    TROW_FAULT_FIRST = 24,          // five records of four rows: fault, code, state, hour counter
    TROW_TIME_LOW = 44,
    TROW_TIME_MIDDLE = 45,
    TROW_TIME_HIGH = 46,
    TROW_TIME_BOOST = 47,
    TROW_GLOW_PLUG_CYCLES = 48,
    TROW_ADAPTER_SERIAL = 49,
    kTaskelParCount = 50,
};
const DWORD kTaskelFaultRecords = 5;
const DWORD kTaskelFaultRecordRows = 4;

// Operating states the module acts on.
const BYTE kTaskelStateOff = 0x01;          // "AUS\nOff state"
const BYTE kTaskelStateDiagnostic = 0x26;   // "DIAG\nDiagnostic state"

const DWORD kTaskelMsgCount = 24;
const DWORD kTaskelDecoderCount = 16;
const DWORD kTaskelStateCount = 45;
const DWORD kTaskelOverviewCount = 49;
const WORD kTaskelChecksumAreas = 2;

extern const MsgTableEntry aTaskelMsgTable[kTaskelMsgCount];
extern const ParDefinition aTaskelParDef[kTaskelParCount];
// What the answers carry into the Taskel's own rows.
extern const KLineDecodeRow aTaskelDecoders[kTaskelDecoderCount];
extern const KLineFaultList TaskelFaults;
// The operating-state texts, closed by an end row (text id 0).
extern const StateTextEntry aTaskelStates[kTaskelStateCount + 1];
extern const std::array<OverviewItem, kTaskelOverviewCount> aTaskelOverview;
extern const ChecksumArea aTaskelChecksumAreas[kTaskelChecksumAreas];

// The module's variables beyond the frame's and the units'; reset at start.
// The diagnostic mode is the reported state's. Schedule thread.
struct TaskelRunState : KLineUnitRun {
    volatile BYTE bLastState = kKLineNoState;   // the last operating state reported (read by the test slots)
    BOOL fWriteWaits = FALSE;                   // the write chain waits for the diagnostic state
    BYTE cStateReports = 0;                     // state reports since it waits
};

extern KLineModule Taskel;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues TaskelValues;
extern TaskelRunState TaskelRun;
// The module as the units' shared handlers see it, and those handlers.
extern const KLineUnitWorld TaskelWorld;
using TaskelHandlers = KLineUnitHandlers<TaskelWorld>;

// The fault code of fault bytes a and b: the units' map but for a = 11.
BYTE TaskelFaultCode(BYTE a, BYTE b);
