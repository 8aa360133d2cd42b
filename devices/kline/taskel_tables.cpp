// The Taskel module's constant tables: its message table, parameter
// definitions, decoders, fault list, operating-state texts, checksum areas
// and overview layout. Handlers and the views name parameter rows by index
// (TROW_*): never move a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant, unused.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
#include "core/parflags.h"
#include "devices/kline/taskel.h"
#include "devices/kline/taskel_handlers.h"

namespace {

const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                  // 0x2040
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;               // 0x5001
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                     // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                   // 0x5008
const DWORD kOperatingState = PARF_MEASURE | PARF_LIST_STATUS;                        // 0x4008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                  // 0x6008
const DWORD kWork = PARF_SUMMARY | PARF_WORKDATA;                                     // 0x2020
const DWORD kRecord2 = ParfFaultSlot(2);                                              // 0x1000000
const DWORD kRecord3 = ParfFaultSlot(3);
const DWORD kRecord4 = ParfFaultSlot(4);
const DWORD kRecord5 = ParfFaultSlot(5);

using H = TaskelHandlers;

const BYTE kLastSwitchedComponent = 5;   // 31 02 switches the glow plug up to the operation indicator

}  // namespace

constexpr MsgTableEntry aTaskelMsgTable[kTaskelMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, H::OnRx_81, 0, 0},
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
    {{0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, H::OnRx_22_1E_04, 0, 0},
    {{0x22, 0x20, 0x52, 0x02, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, taskel::OnRx_22_20_52_02, 0, 0},
    {{0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, 0, nullptr, H::OnRx_22_22, 0, 0},
    {{0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_DIAG_ON, nullptr, H::OnRx_10_81, 0, 0},
    {{0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_DIAG_OFF, nullptr, H::OnRx_20, 0, 0},
    {{0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_DOWNLOAD, nullptr, H::OnRx_34_01, 0, 0},
    {{0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_EEPROM_READ, H::OnTx_22_21, H::OnRx_22_21, 0, 0},
    {{0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_EEPROM_WRITE, taskel::OnTx_2E_21, H::OnRx_2E_21, 0, 0},
    {{0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, KUQ_TEST_RUN, taskel::OnTx_31_01, H::OnRx_31_01, 0, 0},
    {{0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 0, KUQ_TEST_ACTUATOR, H::OnTx_31_02, H::OnRx_31_02, 0, 0},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aTaskelMsgTable[kTaskelMsgCount - 1].dwReqBit == KUQ_TEST_ACTUATOR, "24 entries, the last 31 02");
static_assert(aTaskelMsgTable[15].abMsg[1] == 0x20, "the operating state behind the outputs");

constexpr ParDefinition aTaskelParDef[kTaskelParCount] = {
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
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 21
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 22
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 23
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 24
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 25
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE},  // 26
    {PF_STRING, 20, "", "", "", 11038, 10015, PARF_FAULT_DETAIL},  // 27
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | kRecord2},  // 28
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord2},  // 29
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord2},  // 30
    {PF_STRING, 40, "", "", "", 11038, 10015, PARF_FAULT_DETAIL | kRecord2},  // 31
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | kRecord3},  // 32
    {PF_STRING, 40, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord3},  // 33
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord3},  // 34
    {PF_STRING, 40, "", "", "", 11038, 10015, PARF_FAULT_DETAIL | kRecord3},  // 35
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD | kRecord4},  // 36
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord4},  // 37
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord4},  // 38
    {PF_STRING, 40, "", "", "", 11038, 10015, PARF_FAULT_DETAIL | kRecord4},  // 39
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD | kRecord5},  // 40
    {PF_STRING, 40, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kRecord5},  // 41
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | kRecord5},  // 42
    {PF_STRING, 40, "", "", "", 11038, 10015, PARF_FAULT_DETAIL | kRecord5},  // 43
    {PF_UINT32, 4, "", "", "", 11101, 10015, kWork},  // 44
    {PF_UINT32, 4, "", "", "", 11102, 10015, kWork},  // 45
    {PF_UINT32, 4, "", "", "", 11103, 10015, kWork},  // 46
    {PF_UINT32, 4, "", "", "", 11104, 10015, kWork},  // 47
    {PF_UINT32, 4, "", "", "", 11105, 0, kWork},  // 48
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 49
};

// One row more would not compile, one less leaves the last row zero-filled.
// The names meet their rows where each group begins.
static_assert(aTaskelParDef[kTaskelParCount - 1].idName == 11934, "50 rows, the last the adapter serial");
static_assert(aTaskelParDef[TROW_VEHICLE_FAN].idName == 11015, "vehicle fan relay");
static_assert(aTaskelParDef[TROW_OPERATING_STATE].idName == 11002, "operating state");
static_assert(aTaskelParDef[TROW_FAULT_COUNT].idName == 11022, "count of faults");
static_assert(aTaskelParDef[TROW_FAULT_FIRST + 4 * kTaskelFaultRecordRows].idName == 11028, "fault 5");
static_assert(aTaskelParDef[TROW_FAULT_FIRST + 5 * kTaskelFaultRecordRows - 1].idName == 11038,
              "the hour counter closes the last record");
static_assert(TROW_FAULT_FIRST + kTaskelFaultRecords * kTaskelFaultRecordRows == TROW_TIME_LOW,
              "the operating times follow the five records");

// Beyond the rows every unit fills (kline_decode.h).
constexpr KLineDecodeRow aTaskelDecoders[kTaskelDecoderCount] = {
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 0, TROW_MAIN_SWITCH, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 2, TROW_PTO, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 4, TROW_GENERATOR, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 6, TROW_FLAME_DETECTED, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 0, TROW_FUEL_PUMP, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 2, TROW_GLOW_PLUG, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 4, TROW_FAN, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 6, TROW_CIRCULATING_PUMP, 0, 0},
    {{0x1E, 0x03}, 2, KDK_STATE_FIELD, 6, 0, TROW_ADR, 0, 0},
    {{0x1E, 0x04}, 2, KDK_STATE_FIELD, 6, 0, TROW_OPERATION_INDICATOR, 0, 0},
    {{0x1E, 0x04}, 2, KDK_STATE_FIELD, 6, 2, TROW_VEHICLE_FAN, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 5, 0, TROW_TIME_BOOST, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 6, 0, TROW_TIME_HIGH, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 7, 0, TROW_TIME_MIDDLE, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 8, 0, TROW_TIME_LOW, 0, 0},
    {{0x22}, 1, KDK_COUNTER, 9, 0, TROW_GLOW_PLUG_CYCLES, 0, 0},
};
static_assert(aTaskelDecoders[kTaskelDecoderCount - 1].dwRow == TROW_GLOW_PLUG_CYCLES, "16 rows, the last the cycles");

const KLineUnitWorld TaskelWorld = {
    &Taskel, &TaskelRun, aTaskelDecoders, kTaskelDecoderCount, &TaskelFaults,
    TRUE,     // the right key bytes are the probe's verdict
    FALSE,    // the diagnostic mode is the reported state's
    kLastSwitchedComponent,
};

const KLineFaultList TaskelFaults = {
    TROW_FAULT_FIRST, kTaskelFaultRecordRows, kTaskelFaultRecords, TROW_FAULT_COUNT, TROW_DEVICE_STATE,
    1,        // A1 01 asks for the first record
    FALSE,    // a sixth record is counted, not stored
    TaskelFaultCode,
    nullptr,
};

// Code, number, text id; the last row ends the table.
constexpr StateTextEntry aTaskelStates[kTaskelStateCount + 1] = {
    {0x00, 0, 10601},   // ABSCH / Deactivation
    {0x01, 0, 10604},   // AUS / Off state
    {0x02, 0, 10628},   // LUE / Ventilating
    {0x03, 0, 10710},   // FGQF / Vehicle fan fresh air control
    {0x04, 0, 10688},   // LOS / Break away
    {0x05, 1, 10615},   // FLA / Flame detector interrogation
    {0x06, 0, 10711},   // SAFL / Start SAFL
    {0x07, 1, 10646},   // VGL / Glowing
    {0x08, 11, 10646},
    {0x09, 1, 10645},   // VFOE / Prestart fuel supply
    {0x0A, 41, 10600},  // ABR / Burn out
    {0x0B, 44, 10607},  // BFOE / Fuel supply
    {0x0C, 1, 10617},   // FLM / Flame detector measuring phase
    {0x0D, 2, 10646},
    {0x0E, 3, 10646},
    {0x0F, 21, 10607},
    {0x10, 2, 10617},
    {0x11, 3, 10712},   // HL / Run-up
    {0x12, 0, 10631},   // RB / Controlled operation
    {0x13, 0, 10713},   // AWB / Heat output interrogation for fuel shut-off
    {0x14, 11, 10609},  // BU / Fuel supply interruption
    {0x15, 12, 10609},
    {0x16, 4, 10646},
    {0x17, 5, 10646},
    {0x18, 33, 10607},
    {0x19, 34, 10607},
    {0x1A, 4, 10617},
    {0x1B, 1, 10600},
    {0x1C, 15, 10600},
    {0x1D, 1, 10626},   // KUEG / Cooling
    {0x1E, 0, 10714},   // AHS / Interrogation main switch ON/OFF
    {0x1F, 0, 10632},   // RP / Control idle period
    {0x20, 1, 10706},   // NST / After-run due to fault
    {0x21, 2, 10706},
    {0x22, 2, 10712},
    {0x23, 3, 10706},
    {0x25, 0, 10640},   // STV / Interlock
    {0x26, 0, 10610},   // DIAG / Diagnostic state
    {0x27, 0, 10715},   // AA / All off
    {0x28, 0, 10716},   // EEP / EEPROM programming
    {0x29, 1, 10717},   // TRS / After-run ADR
    {0x2A, 2, 10717},
    {0x2B, 4, 10706},
    {0x2C, 4, 10706},
    {0x2D, 0, 10718},   // ENT / Interlock deactivation
    {0, 0, 0},
};
static_assert(aTaskelStates[kTaskelStateCount - 1].bCode == 0x2D, "45 states, the last interlock deactivation");
static_assert(aTaskelStates[kTaskelStateCount].idText == 0, "the end row");

// Both 16-bit sums, high byte first, in the two cells from their address.
constexpr ChecksumArea aTaskelChecksumAreas[kTaskelChecksumAreas] = {
    {41, 68, 69, CHK_SUM16_HL},
    {71, 238, 239, CHK_SUM16_HL},
};

namespace {

using kline_overview::kLampGreen;
using kline_overview::kLampRed;
using kline_overview::kLampYellow;

// Ten lamps: the six outputs, the three inputs, the flame.
constexpr KLineUnitLamp aLamps[] = {
    {0, TROW_FAN, kLampYellow},
    {1, TROW_FUEL_PUMP, kLampYellow},
    {2, TROW_GLOW_PLUG, kLampYellow},
    {3, TROW_CIRCULATING_PUMP, kLampYellow},
    {4, TROW_VEHICLE_FAN, kLampYellow},
    {5, TROW_OPERATION_INDICATOR, kLampYellow},
    {6, TROW_MAIN_SWITCH, kLampGreen},
    {7, TROW_PTO, kLampGreen},
    {8, TROW_GENERATOR, kLampGreen},
    {9, TROW_FLAME_DETECTED, kLampRed},
};
constexpr KLineUnitLampBands kLampBands = {7150, 7500, 7600, 8100};
constexpr KLineUnitTextRow aTexts[] = {
    {TROW_OPERATING_STATE, 8450, 8900, 8400, 8950},
    {TROW_DEVICE_STATE, 9150, 9600, 9100, 9650},
};

}  // namespace

constexpr std::array<OverviewItem, kTaskelOverviewCount> aTaskelOverview =
    KLineUnitOverview(aLamps, kLampBands, aTexts);
