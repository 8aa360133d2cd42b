// The Dravik S module's constant tables: its message table, parameter
// definitions, decoders, fault list and overview layout. Handlers and the
// views name parameter rows by index (DSROW_*): never move a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant, unused.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
#include "core/parflags.h"
#include "devices/kline/draviks.h"
#include "devices/kline/draviks_handlers.h"

namespace {

// kInfo and kWork share the summary bit 0x2000 and differ in the group bit, 0x40 against 0x20.
const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                  // 0x2040
// kMeasured, kInput and kStatus share measure 0x4000 and trend 0x1000; the last digit alone, 1, 2
// or 8, picks the list a row appears in.
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;               // 0x5001
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                     // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                   // 0x5008
// Unlike kStatus this has the summary bit in place of the trend bit; its one user, the device
// state, is a string row.
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                  // 0x6008
const DWORD kWork = PARF_SUMMARY | PARF_WORKDATA;                                     // 0x2020
// The record number less one counts in steps of 0x1000000: record 2 gives 0x1000000, record 6
// gives 0x5000000. By that count record 1 adds nothing, which is why rows 23 to 25 carry no slot
// constant.
const DWORD kRecord2 = ParfFaultSlot(2);                                              // 0x1000000
const DWORD kRecord3 = ParfFaultSlot(3);
const DWORD kRecord4 = ParfFaultSlot(4);
const DWORD kRecord5 = ParfFaultSlot(5);
const DWORD kRecord6 = ParfFaultSlot(6);                                              // 0x5000000

using H = DravikSHandlers;

// The same number as kComponentIndicator in draviks_device.cpp. The fuel pump is component 6, just
// above this limit, so renumbering the components there means changing this value too.
const BYTE kLastSwitchedComponent = 5;   // 31 02 switches the glow plug up to the operation indicator

}  // namespace

// The extern declaration in draviks.h gives this constexpr array external linkage, and constexpr
// lets the checks below read it. 22 1E 04 stands twice with one handler: in the initial pass for
// the probe's verdict, and in the fast class for its values. The position of 31 01 before 31 02
// does not settle which is sent first. With fCtStartFirst FALSE and both requested, OnTx_31_01
// sets its own request again and returns 0 until KUQ_TEST_ACTUATOR is no longer pending.
constexpr MsgTableEntry aDravikSMsgTable[kDravikSMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, H::OnRx_81, 0, 0},
    {{0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, draviks::OnRx_22_1E_04, 0, 0},
    {{0x21, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, H::OnRx_21_02, 0, 0},
    {{0x21, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, H::OnRx_21_03, 0, 0},
    {{0x21, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, H::OnRx_21_04, 0, 0},
    {{0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, KUQ_FAULT_RECORD, H::OnTx_A1_00, H::OnRx_A1_00, 0, 0},
    {{0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_CLEAR_FAULTS, nullptr, H::OnRx_14, 0, 0},
    {{0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1D_01, 0, 0},
    {{0x22, 0x1D, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1D_02, 0, 0},
    {{0x22, 0x1D, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1D_03, 0, 0},
    {{0x22, 0x1D, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1D_04, 0, 0},
    {{0x22, 0x1D, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1D_05, 0, 0},
    {{0x22, 0x1E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1E_01, 0, 0},
    {{0x22, 0x1E, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1E_02, 0, 0},
    {{0x22, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1E_03, 0, 0},
    {{0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, draviks::OnRx_22_1E_04, 0, 0},
    {{0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, 0, nullptr, H::OnRx_22_22, 0, 0},
    {{0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_DIAG_ON, nullptr, H::OnRx_10_81, 0, 0},
    {{0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_DIAG_OFF, nullptr, H::OnRx_20, 0, 0},
    {{0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_DOWNLOAD, nullptr, H::OnRx_34_01, 0, 0},
    {{0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_EEPROM_READ, H::OnTx_22_21, H::OnRx_22_21, 0, 0},
    {{0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_EEPROM_WRITE, H::OnTx_2E_21, H::OnRx_2E_21, 0, 0},
    {{0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_TEST_RUN, draviks::OnTx_31_01, H::OnRx_31_01, 0, 0},
    {{0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 0, KUQ_TEST_ACTUATOR, draviks::OnTx_31_02, H::OnRx_31_02, 0, 0},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aDravikSMsgTable[kDravikSMsgCount - 1].dwReqBit == KUQ_TEST_ACTUATOR, "24 entries, the last 31 02");
// Index 1 is checked, not just the presence of the handler, because entry 15 names the same one.
// The position matters as this answer decides whether the probe has found a Dravik S.
static_assert(aDravikSMsgTable[1].OnRxFunc == draviks::OnRx_22_1E_04,
              "the identification check right after the key bytes");

// A row's position is its DSROW_* value; the trailing numbers are only a reading aid. Fault record
// r, counted from 1, starts at row 23 + 3 * (r - 1), so record 4 takes rows 32 to 34. The code and
// state rows repeat the name ids 11125 and 11033 in every record, and only the slot flag tells
// them apart. Row 20 is in the status list without the measure and trend bits its neighbours have.
constexpr ParDefinition aDravikSParDef[kDravikSParCount] = {
    {PF_STRING, 80, "", "", "", 11017, 0, kInfo},  // 0
    {PF_STRING, 80, "", "", "", 11097, 10014, kInfo},  // 1
    {PF_STRING, 40, "", "", "", 11048, 0, kInfo},  // 2
    {PF_STRING, 40, "", "", "", 11010, 0, kInfo},  // 3
    {PF_STRING, 40, "", "", "", 11098, 0, kInfo},  // 4
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 5
    {PF_UINT32, 4, "0", "100", "1", 11059, 10007, kMeasured},  // 6
    {PF_INT32, 4, "-40", "120", "1", 11099, 10006, kMeasured},  // 7
    {PF_INT32, 4, "-40", "120", "1", 11100, 10006, kMeasured},  // 8
    {PF_DOUBLE, 8, "0", "6", "0.001", 11007, 10003, kInput},  // 9
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, kStatus},  // 10
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, kStatus},  // 11
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, kStatus},  // 12
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 13
    {PF_UINT32, 4, "0", "1", "1", 11091, 0, kStatus},  // 14
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 15
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 16
    {PF_UINT32, 4, "0", "1", "1", 11053, 0, kInput},  // 17
    {PF_UINT32, 4, "0", "1", "1", 11052, 0, kInput},  // 18
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},  // 19
    {PF_UINT32, 4, "0", "1", "1", 11106, 0, PARF_LIST_STATUS},  // 20
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 21
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 22
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 23
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 24
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE},  // 25
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | kRecord2},  // 26
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord2},  // 27
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord2},  // 28
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | kRecord3},  // 29
    {PF_STRING, 40, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord3},  // 30
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord3},  // 31
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD | kRecord4},  // 32
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord4},  // 33
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord4},  // 34
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD | kRecord5},  // 35
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord5},  // 36
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord5},  // 37
    {PF_UINT32, 4, "", "", "", 11029, 0, PARF_FAULT_HEAD | kRecord6},  // 38
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord6},  // 39
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord6},  // 40
    {PF_UINT32, 4, "", "", "", 11101, 10015, kWork},  // 41
    {PF_UINT32, 4, "", "", "", 11102, 10015, kWork},  // 42
    {PF_UINT32, 4, "", "", "", 11103, 10015, kWork},  // 43
    {PF_UINT32, 4, "", "", "", 11104, 10015, kWork},  // 44
    {PF_UINT32, 4, "", "", "", 11105, 0, kWork},  // 45
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 46
};

// One row more would not compile, one less leaves the last row zero-filled.
// The names meet their rows where each group begins.
static_assert(aDravikSParDef[kDravikSParCount - 1].idName == 11934, "47 rows, the last the adapter serial");
// A row inserted or dropped further up shifts these ids and stops the build. The order inside a
// group has to be kept in step with the enum by hand.
static_assert(aDravikSParDef[DSROW_VEHICLE_FAN].idName == 11015, "vehicle fan relay");
static_assert(aDravikSParDef[DSROW_DEVICE_STATE].idName == 11046, "device state");
static_assert(aDravikSParDef[DSROW_FAULT_COUNT].idName == 11022, "count of faults");
// The record index counts from 0 here: 23 + 5 * 3 = 38, the head row of record 6.
static_assert(aDravikSParDef[DSROW_FAULT_FIRST + 5 * kDravikSFaultRecordRows].idName == 11029, "fault 6");
// 23 + 6 * 3 = 41. With a seventh record or a fourth row per record, the fault rows would run into
// the operating times unless the enum moves as well.
static_assert(DSROW_FAULT_FIRST + kDravikSFaultRecords * kDravikSFaultRecordRows == DSROW_TIME_LOW,
              "the operating times follow the six records");

// Beyond the rows every unit fills (kline_decode.h).
constexpr KLineDecodeRow aDravikSDecoders[kDravikSDecoderCount] = {
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 0, DSROW_MAIN_SWITCH, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 2, DSROW_PTO, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 4, DSROW_GENERATOR, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 6, DSROW_FLAME_DETECTED, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 0, DSROW_FUEL_PUMP, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 2, DSROW_GLOW_PLUG, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 4, DSROW_FAN, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 6, DSROW_CIRCULATING_PUMP, 0, 0},
    {{0x1E, 0x03}, 2, KDK_STATE_FIELD, 6, 0, DSROW_ADR, 0, 0},
    {{0x1E, 0x04}, 2, KDK_STATE_FIELD, 6, 0, DSROW_OPERATION_INDICATOR, 0, 0},
    {{0x1E, 0x04}, 2, KDK_STATE_FIELD, 6, 2, DSROW_VEHICLE_FAN, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 5, 0, DSROW_TIME_BOOST, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 6, 0, DSROW_TIME_HIGH, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 7, 0, DSROW_TIME_MIDDLE, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 8, 0, DSROW_TIME_LOW, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 9, 0, DSROW_GLOW_PLUG_CYCLES, 0, 0},
};
// The counters run against the row order: positions 5 to 8 fill rows 44 down to 41, boost first
// and low last, and only the cycles at 9 go to row 45. Sorting the targets would swap the power
// ranges.
static_assert(aDravikSDecoders[kDravikSDecoderCount - 1].dwRow == DSROW_GLOW_PLUG_CYCLES,
              "16 rows, the last the cycles");

// This object is the template argument of DravikSHandlers, so the H:: entries of the message table
// are bound to it. It holds addresses, which is why it can name DravikSFaults before its
// definition below. The first flag goes together with draviks::OnRx_22_1E_04, which sets fProbeOk
// itself. The second matters to draviks::OnTx_31_01: while fDiagMode is not set, that builder
// keeps asking for 10 81 and sends no 31 01.
const KLineUnitWorld DravikSWorld = {
    &DravikS, &DravikSRun, aDravikSDecoders, kDravikSDecoderCount, &DravikSFaults,
    FALSE,    // the answer to 22 1E 04 is the probe's verdict, not the key bytes
    TRUE,     // 10 81 and 20 set the diagnostic mode
    kLastSwitchedComponent,
};

// Requests count from 0, so the six records are A1 00 to A1 05. A1 06 would be a seventh, for
// which there are no rows: its head would fall on row 41, the low-power operating time.
const KLineFaultList DravikSFaults = {
    DSROW_FAULT_FIRST, kDravikSFaultRecordRows, kDravikSFaultRecords, DSROW_FAULT_COUNT, DSROW_DEVICE_STATE,
    0,        // A1 00 asks for the first record
    TRUE,     // the answer to A1 06 ends the list whatever it carries
    KLineFaultCode,
    nullptr,
};

namespace {

using kline_overview::kLampGreen;
using kline_overview::kLampRed;
using kline_overview::kLampYellow;

// Ten lamps: the six outputs, the three inputs, the flame.
constexpr KLineUnitLamp aLamps[] = {
    {0, DSROW_FAN, kLampYellow},
    {1, DSROW_FUEL_PUMP, kLampYellow},
    {2, DSROW_GLOW_PLUG, kLampYellow},
    {3, DSROW_CIRCULATING_PUMP, kLampYellow},
    {4, DSROW_OPERATION_INDICATOR, kLampYellow},
    {5, DSROW_VEHICLE_FAN, kLampYellow},
    {6, DSROW_MAIN_SWITCH, kLampGreen},
    {7, DSROW_PTO, kLampGreen},
    {8, DSROW_GENERATOR, kLampGreen},
    {9, DSROW_FLAME_DETECTED, kLampRed},
};
constexpr KLineUnitLampBands kLampBands = {6300, 6650, 6750, 7250};
// The device state is the only text shown here; it is the string row 21.
constexpr KLineUnitTextRow aTexts[] = {{DSROW_DEVICE_STATE, 8300, 8750, 8250, 8800}};

}  // namespace

// The item count is part of the array's type, so a builder result of another length does not
// compile; when a change to the lamps or texts alters it, kDravikSOverviewCount has to follow.
// That 47 is a constant of its own, separate from the 47 parameter rows. Being constexpr, the
// array is complete before MakeDravikSValues takes its data() during start-up, whichever file is
// initialised first.
constexpr std::array<OverviewItem, kDravikSOverviewCount> aDravikSOverview =
    KLineUnitOverview(aLamps, kLampBands, aTexts);
