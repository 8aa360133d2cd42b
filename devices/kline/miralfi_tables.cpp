// The Miralfi module's constant tables: its message table, parameter
// definitions, operating-state texts, overview layout and fault-number map.
// Handlers and the views name parameter rows by index (MFROW_*): never move
// a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, group (bVerMin: 0 both groups), 0.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
#include "devices/kline/miralfi.h"

#include "core/parflags.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/miralfi_handlers.h"
#include "devices/kline/miralpe_shared.h"

namespace {

const DWORD kActuator = PARF_MEASURE | PARF_TREND | PARF_LIST_ACTUATOR;              // 0x5004
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                    // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                  // 0x5008
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;              // 0x5001
const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                 // 0x2040
const DWORD kOperatingState = PARF_MEASURE | PARF_LIST_STATUS;                       // 0x4008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                 // 0x6008
const DWORD kFaultRecord2 = ParfFaultSlot(2);                                         // 0x1000000
const DWORD kFaultRecord3 = ParfFaultSlot(3);                                         // 0x2000000

const BYTE G1 = kMiralfiGroup1;
const BYTE G2 = kMiralfiGroup2;

}  // namespace

constexpr MsgTableEntry aMiralfiMsgTable[kMiralfiMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, miralfi::OnRx_81, 0, 0},
    {{0x1A, 0x80}, 2, MSG_INIT, 0, nullptr, miralfi::OnRx_1A_80, 0, 0},
    {{0x2A, 0x01, 0x01}, 3, MSG_INIT, 0, nullptr, miralfi::OnRx_2A_01_01, 0, 0},
    {{0x21, 0x36}, 2, MSG_INIT, 0, nullptr, miralfi::OnRx_21_36, G2, 0},
    {{0x18, 0x00, 0xFF, 0x00}, 4, MSG_SLOW, MFQ_FAULT_RECORDS, nullptr, miralfi::OnRx_18_00, 0, 0},
    {{0x14, 0xFF, 0x00}, 3, 0, MFQ_CLEAR_FAULTS, nullptr, miralfi::OnRx_14_FF, 0, 0},
    {{0x31, 0x02}, 2, 0, MFQ_CLEAR_FAULTS_END, nullptr, nullptr, G1, 0},
    {{0x31, 0x01, 0x00}, 3, 0, MFQ_FUEL_PRIME, miralfi::OnTx_31_01, nullptr, 0, 0},
    {{0x3B, 0x36, 0x00, 0x00}, 4, 0, MFQ_CO2, miralfi::OnTx_3B_36, miralfi::OnRx_3B_36, 0, 0},
    {{0x30, 0x00, 0x00, 0x00}, 4, 0, MFQ_ACTUATORS, miralfi::OnTx_30_00, nullptr, 0, 0},
    {{0x21, 0x30}, 2, MSG_FAST, 0, nullptr, miralfi::OnRx_21_30, G2, 0},
    {{0x21, 0x31}, 2, MSG_FAST, 0, nullptr, miralfi::OnRx_21_31, G2, 0},
    {{0x21, 0x32}, 2, MSG_FAST, 0, nullptr, miralfi::OnRx_21_32, G2, 0},
    {{0x21, 0x33}, 2, MSG_FAST, 0, nullptr, miralfi::OnRx_21_33, G2, 0},
    {{0x21, 0x34}, 2, MSG_FAST, 0, nullptr, miralfi::OnRx_21_34, G2, 0},
    {{0x21, 0x35}, 2, MSG_FAST, 0, nullptr, miralfi::OnRx_21_35, G2, 0},
    {{0x2A, 0x01, 0x01}, 3, MSG_FAST, 0, nullptr, miralfi::OnRx_2A_01_01, G1, 0},
    {{0x2A, 0x01, 0x02}, 3, MSG_FAST, 0, nullptr, miralfi::OnRx_2A_01_02, G1, 0},
    {{0x2A, 0x01, 0x05}, 3, MSG_FAST, 0, nullptr, miralfi::OnRx_2A_01_05, G1, 0},
    {{0x82}, 1, 0, MFQ_STOP_COMMUNICATION, nullptr, MiralStopAnswer, 0, 0},
    {{0x31, 0x03}, 2, 0, MFQ_BLOCK_READ, nullptr, MiralBlockEntries<Miralfi>::OnRxRead, 0, 0},
    {{0x31, 0x03}, 2, 0, MFQ_BLOCK_WRITE, nullptr, MiralBlockEntries<Miralfi>::OnRxWrite, 0, 0},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aMiralfiMsgTable[kMiralfiMsgCount - 1].dwReqBit == MFQ_BLOCK_WRITE, "22 entries, the last block write");
// The group decision stands before every entry of a group.
static_assert(aMiralfiMsgTable[2].abMsg[0] == 0x2A && aMiralfiMsgTable[3].bVerMin == G2, "2A 01 01 decides first");

constexpr ParDefinition aMiralfiParDef[kMiralfiParCount] = {
    {PF_UINT32, 4, "0", "100", "1", 11004, 10007, kActuator},  // 0
    {PF_DOUBLE, 8, "0", "5", "0.001", 11005, 10005, kActuator},  // 1
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 2
    {PF_UINT32, 4, "0", "1", "1", 11013, 0, kInput},  // 3
    {PF_UINT32, 4, "0", "1", "1", 11012, 0, kInput},  // 4
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, kStatus},  // 5
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, PARF_LIST_STATUS},  // 6
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, PARF_LIST_STATUS},  // 7
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 8
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 9
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kMeasured},  // 10
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 11
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},  // 12
    {PF_DOUBLE, 8, "0", "2", "0.001", 11007, 10003, kInput},  // 13
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 14
    {PF_STRING, 40, "", "", "", 11020, 0, kInfo},  // 15
    {PF_STRING, 40, "", "", "", 11021, 0, kInfo},  // 16
    {PF_STRING, 80, "", "", "", 11094, 0, kInfo},  // 17
    {PF_STRING, 80, "", "", "", 11095, 0, kInfo},  // 18
    {PF_STRING, 80, "", "", "", 11096, 0, kInfo},  // 19
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 20
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 21
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 22
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | kFaultRecord2},  // 23
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 24
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | kFaultRecord3},  // 25
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 26
    {PF_UINT32, 4, "0", "255", "1", 11042, 0, PARF_LIST_MEASURED},  // 27
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 28
    {PF_UINT32, 4, "0", "1", "1", 11045, 0, PARF_LIST_STATUS},  // 29
    {PF_STRING, 40, "", "", "", 11122, 0, kInfo},  // 30
    {PF_STRING, 40, "", "", "", 11097, 0, kInfo},  // 31
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 32
};

static_assert(aMiralfiParDef[kMiralfiParCount - 1].idName == 11934, "33 rows, the last the adapter serial");
static_assert(aMiralfiParDef[MFROW_OPERATING_STATE].idName == 11002, "operating state");
static_assert(aMiralfiParDef[MFROW_FAULT_COUNT].idName == 11022, "count of faults");
static_assert(aMiralfiParDef[MFROW_FAULT_FIRST + 2 * kMiralfiFaultRecordRows].idName == 11026, "fault 3");
static_assert(aMiralfiParDef[MFROW_CO2].idName == 11042, "CO2 value");
static_assert(aMiralfiParDef[MFROW_OVERHEAT].idName == 11045, "overheat flag");

namespace {

// The Miralfi names three codes otherwise than the Miralpe: the interlock
// saved to memory (0x42, before the cooling row of that code), a fourth
// glow-plug ramp code and the fault decision (0x3E).
constexpr std::array<StateTextEntry, 3> aMiralfiOwnStates = {{
    {0x42, 0, 10655},  // HGA / Interlock save to memory
    {0x6D, 2, 10620},  // GSR / Glow plug ramp
    {0x3E, 0, 10797},  // STO / Fault decision
}};

constexpr auto aMiralfiStates = MiralStateTable(aMiralfiOwnStates);
static_assert(aMiralfiStates.size() == kMiralfiStateCount + 1, "126 rows and the end row");

}  // namespace

constexpr std::array<OverviewItem, kMiralfiOverviewCount> aMiralfiOverview = MiralOverview({
    {MFROW_SUPPLY_VOLTAGE, MFROW_TEMPERATURE, MFROW_FUEL_PUMP_FREQUENCY, MFROW_GLOW_PLUG_POWER, MFROW_FLAME_DETECTOR},
    {MFROW_FAN, MFROW_FUEL_PUMP, MFROW_GLOW_PLUG, MFROW_CIRCULATING_PUMP, MFROW_VEHICLE_FAN},
    {MFROW_MAIN_SWITCH, MFROW_HEATER_REQUEST, MFROW_SUMMER},
    MFROW_FLAME,
    MFROW_OPERATING_STATE,
    MFROW_DEVICE_STATE,
});

const StateTextEntry* const pMiralfiStates = aMiralfiStates.data();

namespace {

// The status's low four bits tell two faults of one code apart; 1 is mostly
// the interruption or undervoltage side.
const BYTE kStatusKindMask = 0x0F;
const BYTE kStatusKindOne = 1;
const BYTE kFaultUnknown = 255;   // unknown error code

struct FaultMapRow {
    WORD wCode;
    BYTE bKindOne;    // for status kind 1
    BYTE bOther;      // for any other kind
};

// 0x9802 is the other way round than its neighbours (4 for kind 1); the
// units report it so, and the fault texts follow the number.
const FaultMapRow aMiralfiFaultMap[] = {
    {0x9000, 1, 1},     {0x9800, 2, 2},     {0x9801, 131, 3},   {0x9802, 4, 132},
    {0x9803, 5, 5},     {0x9811, 6, 6},     {0x9813, 7, 7},     {0x9820, 136, 8},
    {0x9821, 137, 9},   {0x9822, 138, 10},  {0x9823, 139, 11},  {0x9824, 19, 19},
};

}  // namespace

BYTE MapFaultCodeMiralfi(WORD wCode, BYTE bStatus)
{
    for (const FaultMapRow& row : aMiralfiFaultMap) {
        if (row.wCode == wCode) return (bStatus & kStatusKindMask) == kStatusKindOne ? row.bKindOne : row.bOther;
    }
    return kFaultUnknown;
}
