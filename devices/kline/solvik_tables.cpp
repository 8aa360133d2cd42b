// The Solvik module's constant tables: its message table, parameter
// definitions, operating-state texts, fault list and overview layout.
// Handlers and the views name parameter rows by index (SVROW_*): never move
// a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant, unused.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
// State fields: code, number, text id.
#include "devices/kline/solvik.h"

#include "core/parflags.h"
#include "devices/kline/solvik_handlers.h"

namespace {

const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                  // 0x2040
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;               // 0x5001
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                     // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                   // 0x5008
const DWORD kOperatingState = PARF_MEASURE | PARF_LIST_STATUS;                        // 0x4008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                  // 0x6008

// The fault code "%02X/%02X " in wide characters with its terminator; the
// last record's row is twice as wide.
const DWORD kCodeBytes = 20;
const DWORD kLastCodeBytes = 40;

}  // namespace

using namespace solvik;

constexpr MsgTableEntry aSolvikMsgTable[kSolvikMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, OnRx_81, 0, 0},
    {{0x10, 0x81}, 2, 0, SVQ_DEFAULT_SESSION, nullptr, OnRx_10, 0, 0},
    {{0x10, 0xFA}, 2, 0, SVQ_EEPROM_SESSION, nullptr, OnRx_10, 0, 0},
    {{0x20, 0x00}, 2, 0, SVQ_END_SESSION, OnTx_20_00, OnRx_20_00, 0, 0},
    {{0x1A, 0x89}, 2, MSG_INIT, 0, nullptr, OnRx_1A_89, 0, 0},
    {{0x1A, 0x91}, 2, MSG_INIT, 0, nullptr, OnRx_1A_91, 0, 0},
    {{0x1A, 0x92}, 2, MSG_INIT, 0, nullptr, OnRx_1A_92, 0, 0},
    {{0x1A, 0x94}, 2, MSG_INIT, 0, nullptr, OnRx_1A_94, 0, 0},
    {{0x1A, 0x99}, 2, MSG_INIT, 0, nullptr, OnRx_1A_99, 0, 0},
    {{0x21, 0x02}, 2, MSG_FAST, 0, nullptr, OnRx_21_02, 0, 0},
    {{0x21, 0x03}, 2, MSG_FAST, 0, nullptr, OnRx_21_03, 0, 0},
    {{0x31, 0xFA, 0x00, 0x00}, 4, 0, SVQ_FUEL_PRIME, OnTx_31_FA, OnRx_31_FA, 0, 0},
    {{0x30, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00}, 7, 0, SVQ_COMPONENT, OnTx_30_01_06, OnRx_30_01_06, 0, 0},
    {{0x31, 0xFB, 0x00}, 3, 0, SVQ_CO2_VALUE, OnTx_31_FB, OnRx_31_FB, 0, 0},
    {{0x18, 0x02, 0xFF, 0xFF}, 4, MSG_SLOW, SVQ_FAULT_LIST, nullptr, OnRx_18_02, 0, 0},
    {{0x17, 0x00, 0x00}, 3, 0, SVQ_FAULT_STATUS, OnTx_17, OnRx_17, 0, 0},
    {{0x14, 0xFF, 0xFF}, 3, 0, SVQ_CLEAR_FAULTS, nullptr, OnRx_14, 0, 0},
    {{0x31, 0xFD}, 2, 0, SVQ_EEPROM_ACCESS, OnTx_31_FD, OnRx_31_FD, 0, 0},
    {{0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, SVQ_EEPROM_READ, OnTx_22_21, OnRx_22_21, 0, 0},
    {{0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, SVQ_EEPROM_WRITE, OnTx_2E_21, OnRx_2E_21, 0, 0},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aSolvikMsgTable[kSolvikMsgCount - 1].dwReqBit == SVQ_EEPROM_WRITE, "20 entries, the last the write");
static_assert(aSolvikMsgTable[3].dwReqBit == SVQ_END_SESSION && aSolvikMsgTable[12].dwReqBit == SVQ_COMPONENT,
              "the session's end stands before the component telegram");

constexpr ParDefinition aSolvikParDef[kSolvikParCount] = {
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 0
    {PF_DOUBLE, 8, "0", " 100", "0.5", 11059, 10007, kMeasured},  // 1
    {PF_INT32, 4, "-40", "120", "1", 11099, 10006, kMeasured},  // 2
    {PF_INT32, 4, "-40", "120", "1", 11100, 10006, kMeasured},  // 3
    {PF_DOUBLE, 8, "0", "2", "0.01", 11007, 10003, kInput},  // 4
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 5
    {PF_UINT32, 4, "0", "1", "1", 11053, 0, kInput},  // 6
    {PF_UINT32, 4, "0", "1", "1", 11052, 0, kInput},  // 7
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},  // 8
    {PF_UINT32, 4, "0", "1", "1", 11106, 0, PARF_LIST_STATUS},  // 9
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, kStatus},  // 10
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, kStatus},  // 11
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, kStatus},  // 12
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 13
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 14
    {PF_UINT32, 4, "0", "1", "1", 11091, 0, kStatus},  // 15
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 16
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 17
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 18
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 19
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 20
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE},  // 21
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | ParfFaultSlot(2)},  // 22
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 23
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(2)},  // 24
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | ParfFaultSlot(3)},  // 25
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 26
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(3)},  // 27
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD | ParfFaultSlot(4)},  // 28
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 29
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(4)},  // 30
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD | ParfFaultSlot(5)},  // 31
    {PF_STRING, kLastCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 32
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(5)},  // 33
    {PF_STRING, 40, "", "", "", 11122, 0, kInfo},  // 34
    {PF_STRING, 40, "", "", "", 11123, 0, kInfo},  // 35
    {PF_STRING, 40, "", "", "", 11093, 0, kInfo},  // 36
    {PF_STRING, 40, "", "", "", 11124, 0, kInfo},  // 37
    {PF_STRING, 40, "", "", "", 11097, 0, kInfo},  // 38
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 39
};

// One row more would not compile, one less leaves the last row zero-filled,
// without its name. The names meet their rows where each group begins.
static_assert(aSolvikParDef[kSolvikParCount - 1].idName == 11934, "40 rows, the last the adapter serial");
static_assert(aSolvikParDef[SVROW_OPERATION_INDICATOR].idName == 11091, "operation indicator");
static_assert(aSolvikParDef[SVROW_FAULT_COUNT].idName == 11022, "count of faults");
static_assert(aSolvikParDef[SVROW_FAULT_FIRST + (kSolvikFaultRecords - 1) * kSolvikFaultRecordRows].idName == 11028,
              "fault 5");
static_assert(aSolvikParDef[SVROW_TESTER_CODE].idName == 11122, "tester information code");

constexpr StateTextEntry aSolvikStates[kSolvikStateCount + 1] = {
    {0x00, 0, 10604},  // AUS
    {0x01, 1, 10615},  // FLA
    {0x02, 1, 10646},  // VGL
    {0x03, 11, 10646},  // VGL
    {0x04, 1, 10645},  // VFOE
    {0x05, 11, 10607},  // BFOE
    {0x06, 12, 10607},  // BFOE
    {0x07, 13, 10607},  // BFOE
    {0x08, 15, 10607},  // BFOE
    {0x09, 0, 10642},  // STZ
    {0x0A, 14, 10607},  // BFOE
    {0x0B, 1, 10617},  // FLM
    {0x10, 2, 10615},  // FLA
    {0x15, 0, 10606},  // BBVL
    {0x16, 1, 10629},  // LVT
    {0x17, 2, 10629},  // LVT
    {0x18, 0, 10605},  // BBTL
    {0x19, 1, 10627},  // LTV
    {0x1A, 2, 10627},  // LTV
    {0x1B, 31, 10600},  // ABR
    {0x1C, 32, 10600},  // ABR
    {0x1D, 21, 10646},  // VGL
    {0x1E, 25, 10607},  // BFOE
    {0x21, 5, 10645},  // VFOE
    {0x23, 1, 10632},  // RP
    {0x24, 2, 10632},  // RP
    {0x25, 4, 10646},  // VGL
    {0x26, 5, 10646},  // VGL
    {0x27, 6, 10646},  // VGL
    {0x28, 2, 10645},  // VFOE
    {0x29, 42, 10607},  // BFOE
    {0x2A, 33, 10607},  // BFOE
    {0x2B, 2, 10617},  // FLM
    {0x2C, 34, 10607},  // BFOE
    {0x2D, 3, 10617},  // FLM
    {0x31, 0, 10685},  // GBU
    {0x32, 2, 10626},  // KUEG
    {0x33, 0, 10640},  // STV
    {0x34, 0, 10621},  // HGV
    {0x35, 11, 10600},  // ABR
    {0x36, 12, 10600},  // ABR
    {0x37, 13, 10600},  // ABR
    {0x38, 14, 10600},  // ABR
    {0x39, 41, 10600},  // ABR
    {0x3A, 42, 10600},  // ABR
    {0x3B, 51, 10600},  // ABR
    {0x3C, 61, 10600},  // ABR
    {0x3D, 71, 10600},  // ABR
    {0x3F, 1, 10626},  // KUEG
    {0x40, 0, 10601},  // ABSCH
    {0x41, 22, 10600},  // ABR
    {0x42, 23, 10600},  // ABR
    {0x43, 3, 10615},  // FLA
    {0x44, 3, 10626},  // KUEG
    {0x45, 4, 10626},  // KUEG
    {0x46, 10, 10646},  // VGL
    {0x47, 0, 10686},  // RUA
    {0x48, 25, 10600},  // ABR
    {0x49, 15, 10600},  // ABR
    {0x4A, 16, 10600},  // ABR
    {0x4B, 4, 10615},  // FLA
    {0x4C, 24, 10600},  // ABR
    {0x50, 1, 10620},  // GSR
    {0x51, 2, 10620},  // GSR
    {0x52, 3, 10620},  // GSR
    {0x53, 0, 10717},  // TRS
    {0x54, 3, 10645},  // VFOE
    {0x55, 4, 10645},  // VFOE
    {0x56, 0, 10610},  // DIAG
    {0x57, 0, 10644},  // USA
    {0x58, 81, 10600},  // ABR
    {0x59, 6, 10626},  // KUEG
    {0x5A, 5, 10626},  // KUEG
    {0, 0, 0},
};

static_assert(aSolvikStates[kSolvikStateCount - 1].bCode == 0x5A, "73 states, the last KUEG 5");
static_assert(aSolvikStates[kSolvikStateCount].idText == 0, "the end row");

const KLineFaultList SolvikFaults = {
    SVROW_FAULT_FIRST, kSolvikFaultRecordRows, kSolvikFaultRecords, SVROW_FAULT_COUNT, SVROW_DEVICE_STATE,
    0,        // no record numbers: the codes come in one list (18 02)
    FALSE,
    SolvikFaultCode,
    nullptr,
};

namespace {

using kline_overview::kLampGreen;
using kline_overview::kLampRed;
using kline_overview::kLampYellow;

constexpr DWORD aBars[] = {SVROW_SUPPLY_VOLTAGE, SVROW_HEATING_ENERGY, SVROW_CURRENT_TEMPERATURE, SVROW_FLAME_DETECTOR};
// The outputs, the inputs and the flame, in one row of ten.
constexpr KLineUnitLamp aLamps[] = {
    {0, SVROW_FAN, kLampYellow},         {1, SVROW_FUEL_PUMP, kLampYellow},
    {2, SVROW_GLOW_PLUG, kLampYellow},   {3, SVROW_CIRCULATING_PUMP, kLampYellow},
    {4, SVROW_VEHICLE_FAN, kLampYellow}, {5, SVROW_OPERATION_INDICATOR, kLampYellow},
    {6, SVROW_MAIN_SWITCH, kLampGreen},  {7, SVROW_PTO, kLampGreen},
    {8, SVROW_GENERATOR, kLampGreen},    {9, SVROW_FLAME_DETECTED, kLampRed},
};
constexpr KLineUnitLampBands kLampBands = {6300, 6650, 6750, 7250};
constexpr KLineUnitTextRow aTexts[] = {
    {SVROW_OPERATING_STATE, 7600, 8050, 7550, 8100},
    {SVROW_DEVICE_STATE, 8300, 8750, 8250, 8800},
};

}  // namespace

constexpr std::array<OverviewItem, kSolvikOverviewCount> aSolvikOverview =
    KLineOverview(aBars, kline_overview::kLampStep, aLamps, kLampBands, aTexts);
