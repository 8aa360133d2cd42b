// DeviceDravikS, the Dravik S water heaters on the K-Line frame: a
// seven-byte unit as the Orvik (kline_decode.h) that the automatic search
// knows by its answer to 22 1E 04, with four actuators and two outputs, six
// fault records counted from 0, operating times by power range, a component
// test whose two telegrams go in the order of the last test, and an EEPROM
// data set written only in cells 48 to 167. Its parameter rows, constant
// tables and run variables (exposed for the tests).
#pragma once
#include <windows.h>

#include <array>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/kline_frame.h"

// Parameter rows; the first ten are every seven-byte unit's.
enum DravikSRow : DWORD {
    DSROW_FAN = 10,
    DSROW_GLOW_PLUG = 11,
    DSROW_FUEL_PUMP = 12,
    DSROW_CIRCULATING_PUMP = 13,
    DSROW_OPERATION_INDICATOR = 14,
    DSROW_VEHICLE_FAN = 15,
    DSROW_MAIN_SWITCH = 16,
    DSROW_PTO = 17,
    DSROW_GENERATOR = 18,
    DSROW_FLAME_DETECTED = 19,
    DSROW_ADR = 20,
    DSROW_DEVICE_STATE = 21,
    DSROW_FAULT_COUNT = 22,
    DSROW_FAULT_FIRST = 23,         // six records of three rows: fault, code, state
    DSROW_TIME_LOW = 41,
    DSROW_TIME_MIDDLE = 42,
    DSROW_TIME_HIGH = 43,
    DSROW_TIME_BOOST = 44,
    DSROW_GLOW_PLUG_CYCLES = 45,
    DSROW_ADAPTER_SERIAL = 46,
    kDravikSParCount = 47,
};
const DWORD kDravikSFaultRecords = 6;
const DWORD kDravikSFaultRecordRows = 3;

// The only cells a write reaches (the checksum area 48 to 165 and its sum).
const WORD kDravikSWriteFirst = 48;
const WORD kDravikSWriteLast = 167;

const DWORD kDravikSMsgCount = 24;
const DWORD kDravikSDecoderCount = 16;
const DWORD kDravikSOverviewCount = 47;

extern const MsgTableEntry aDravikSMsgTable[kDravikSMsgCount];
extern const ParDefinition aDravikSParDef[kDravikSParCount];
// What the answers carry into the Dravik S's own rows.
extern const KLineDecodeRow aDravikSDecoders[kDravikSDecoderCount];
extern const KLineFaultList DravikSFaults;
extern const std::array<OverviewItem, kDravikSOverviewCount> aDravikSOverview;

// The module's variables beyond the frame's and the units'; the start
// resets them all but the test order.
struct DravikSRunState : KLineUnitRun {
    // User-interface thread: 31 01 goes before 31 02 (a component 1 to 5),
    // else after it (the fuel pump). Kept from the last test, also across
    // starts; FALSE until the first.
    volatile BOOL fCtStartFirst = FALSE;
};

extern KLineModule DravikS;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues DravikSValues;
extern DravikSRunState DravikSRun;
// The module as the units' shared handlers see it, and those handlers.
extern const KLineUnitWorld DravikSWorld;
using DravikSHandlers = KLineUnitHandlers<DravikSWorld>;
