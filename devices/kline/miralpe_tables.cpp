// The Miralpe module's constant tables: its message table, parameter
// definitions, operating-state texts, overview layout and fault-number map.
// Handlers and the views name parameter rows by index (MPROW_*): never move
// a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
#include "devices/kline/miralpe.h"

#include "core/parflags.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/miralpe_handlers.h"
#include "devices/kline/miralpe_shared.h"

namespace {

// Fixes at compile time what the module asks the unit, which handler takes the answer, and how the
// resulting rows are defined and laid out. The message table links request bytes to the handlers,
// whose values land in the parameter rows, and those rows are in turn named by the overview. Two
// lookups translate between the unit's codes and the program's numbers, for faults and for
// components. The tables depend on each other by index, and the static assertions catch some
// shifts when the program is built.
const DWORD kActuator = PARF_MEASURE | PARF_TREND | PARF_LIST_ACTUATOR;              // 0x5004
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                    // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                  // 0x5008
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;              // 0x5001
const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                 // 0x2040
const DWORD kCounter = PARF_SUMMARY | PARF_WORKDATA;                                 // 0x2020
// Without PARF_TREND, unlike kStatus, since the row holds a text and not a number.
const DWORD kOperatingState = PARF_MEASURE | PARF_LIST_STATUS;                       // 0x4008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                 // 0x6008
// Marks the rows of the second and third fault record. The rows of the first carry no slot flag.
const DWORD kFaultRecord2 = ParfFaultSlot(2);                                         // 0x1000000
const DWORD kFaultRecord3 = ParfFaultSlot(3);                                         // 0x2000000

}  // namespace

// The byte count must match the bytes listed, and the zero bytes a builder fills in count as well.
// Entries of class 0 carry a request bit. The fault memory has both a class and a bit, so the
// handlers can ask for it out of turn. The two 31 A3 entries send the same bytes, and only the
// request bit and the handler tell reading from writing.
constexpr ShortMsgTableEntry aMiralpeMsgTable[kMiralpeMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, miralpe::OnRx_81},
    {{0x21, 0x80}, 2, MSG_INIT, 0, nullptr, miralpe::OnRx_21_80},
    {{0x21, 0xC0}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C0},
    {{0x21, 0xC1}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C1},
    {{0x21, 0xC2}, 2, MSG_INIT, 0, nullptr, miralpe::OnRx_21_C2},
    {{0x21, 0xC3}, 2, MSG_SLOW, 0, nullptr, miralpe::OnRx_21_C3},
    {{0x21, 0xC4}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C4},
    {{0x21, 0xC5}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C5},
    {{0x21, 0xC6}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C6},
    {{0x21, 0xC7}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C7},
    {{0x21, 0xC8}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C8},
    {{0x21, 0xC9}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_C9},
    {{0x21, 0xCC}, 2, MSG_SLOW, 0, nullptr, miralpe::OnRx_21_CC},
    {{0x21, 0xCD}, 2, MSG_SLOW, 0, nullptr, miralpe::OnRx_21_CD},
    {{0x21, 0xCE}, 2, MSG_SLOW, 0, nullptr, miralpe::OnRx_21_CE},
    {{0x21, 0xA0}, 2, MSG_FAST, 0, nullptr, miralpe::OnRx_21_A0},
    {{0x14, 0xFF, 0x00}, 3, 0, MPQ_CLEAR_FAULTS, nullptr, miralpe::OnRx_14_FF},
    {{0x17, 0xFF, 0x00}, 3, MSG_SLOW, MPQ_FAULT_MEMORY, nullptr, miralpe::OnRx_17_FF},
    {{0x3B, 0xC3, 0x00, 0x00}, 4, 0, MPQ_CO2, miralpe::OnTx_3B_C3, miralpe::OnRx_3B_C3},
    {{0x30, 0x00, 0x11}, 3, 0, MPQ_COMPONENT_OFF, miralpe::OnTx_30_00_11, miralpe::OnRx_30_00_11},
    {{0x30, 0x00, 0x00}, 3, 0, MPQ_COMPONENT_ON, miralpe::OnTx_30_00_00, miralpe::OnRx_30_00_00},
    {{0x31, 0xA3, 0x00}, 3, 0, MPQ_BLOCK_READ, nullptr, MiralBlockEntries<Miralpe>::OnRxRead},
    {{0x31, 0xA3, 0x00}, 3, 0, MPQ_BLOCK_WRITE, nullptr, MiralBlockEntries<Miralpe>::OnRxWrite},
    {{0x31, 0xA1, 0x00, 0x00}, 4, 0, MPQ_FUEL_PRIME, miralpe::OnTx_31_A1, miralpe::OnRx_31_A1},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aMiralpeMsgTable[kMiralpeMsgCount - 1].dwReqBit == MPQ_FUEL_PRIME, "24 entries, the last fuel prime");

// A row's format must suit what the handlers store: signed temperatures in PF_INT32, volts in
// PF_DOUBLE, times and codes as text in PF_STRING. Rows 24 to 38 are three fault records of five
// rows each, in the order fault, code, voltage, temperature, state. FaultRow computes its index
// from that layout, so a part added to one record must be added to all three, and the record size
// changed with it. Rows 0 to 2 and 6 to 8 share name ids, the first three having a unit and a
// range to 100, the others being 0 or 1.
constexpr ParDefinition aMiralpeParDef[kMiralpeParCount] = {
    {PF_UINT32, 4, "0", "100", "1", 11006, 10007, kActuator},  // 0
    {PF_UINT32, 4, "0", "100", "1", 11005, 10007, kActuator},  // 1
    {PF_UINT32, 4, "0", "100", "1", 11004, 10007, kActuator},  // 2
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 3
    {PF_UINT32, 4, "0", "1", "1", 11013, 0, kInput},  // 4
    {PF_UINT32, 4, "0", "1", "1", 11012, 0, kInput},  // 5
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, PARF_LIST_STATUS},  // 6
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, PARF_LIST_STATUS},  // 7
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, PARF_LIST_STATUS},  // 8
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 9
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 10
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kMeasured},  // 11
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 12
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},  // 13
    {PF_DOUBLE, 8, "0", "2", "0.001", 11007, 10003, kInput},  // 14
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 15
    {PF_STRING, 160, "", "", "", 11092, 0, kInfo},  // 16
    {PF_STRING, 160, "", "", "", 11093, 0, kInfo},  // 17
    {PF_STRING, 40, "", "", "", 11021, 0, kInfo},  // 18
    {PF_DOUBLE, 8, "0", "20", "0.01", 11008, 10025, kInfo},  // 19
    {PF_STRING, 40, "", "", "", 11039, 10011, kCounter},  // 20
    {PF_STRING, 40, "", "", "", 11040, 10011, kCounter},  // 21
    {PF_UINT32, 4, "", "", "", 11041, 0, kCounter},  // 22
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 23
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 24
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 25
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL},  // 26
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL},  // 27
    {PF_STRING, 160, "", "", "", 11033, 0, PARF_FAULT_DETAIL},  // 28
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | kFaultRecord2},  // 29
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 30
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | kFaultRecord2},  // 31
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | kFaultRecord2},  // 32
    {PF_STRING, 160, "", "", "", 11033, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 33
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | kFaultRecord3},  // 34
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 35
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | kFaultRecord3},  // 36
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | kFaultRecord3},  // 37
    {PF_STRING, 160, "", "", "", 11033, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 38
    {PF_UINT32, 4, "0", "255", "1", 11042, 0, PARF_LIST_MEASURED},  // 39
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 40
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 41
};

// These checks compare name ids at chosen rows, so a row inserted or removed before one of them
// stops the build. A swap of two rows that are not checked still compiles, so compare the MPROW_
// numbers by hand after any change.
static_assert(aMiralpeParDef[kMiralpeParCount - 1].idName == 11934, "42 rows, the last the adapter serial");
static_assert(aMiralpeParDef[MPROW_OPERATING_STATE].idName == 11002, "operating state");
static_assert(aMiralpeParDef[MPROW_FAULT_COUNT].idName == 11022, "count of faults");
static_assert(aMiralpeParDef[MPROW_FAULT_FIRST + kMiralpeFaultRecordRows].idName == 11025, "fault 2");
// Row 24 + 2 * 5 + 4 = 38, which checks the record size and the position of the state together.
static_assert(aMiralpeParDef[MPROW_FAULT_FIRST + 2 * kMiralpeFaultRecordRows + MPFP_STATE].idName == 11033,
              "the state closes the last record");
static_assert(aMiralpeParDef[MPROW_CO2].idName == 11042, "CO2 value");

namespace {

// The empty array means that this unit renames no code. A row put into it would come before the
// shared ones and win, as the first row of a code is the one found.
constexpr auto aMiralpeStates = MiralStateTable(std::array<StateTextEntry, 0>{});
static_assert(aMiralpeStates.size() == kMiralpeStateCount + 1, "123 rows and the end row");

// The unit's code (low 12 bits) and the program's fault number.
struct FaultMapRow {
    WORD wCode;
    BYTE bNumber;
};
const WORD kFaultCodeMask = 0x0FFF;
const BYTE kFaultUnknown = 0xFF;   // "Unnkown error code"
const FaultMapRow aMiralpeFaultMap[] = {
    {0x001, 1},    {0x002, 2},    {0x003, 3},    {0xC04, 4},    {0x006, 5},    {0xC07, 6},
    {0x608, 8},    {0x609, 9},    {0x60A, 0x0A}, {0x60B, 0x0B}, {0x60C, 0x13}, {0x013, 0x83},
    {0xA05, 0x84}, {0x818, 0x88}, {0x819, 0x89}, {0x81A, 0x8A}, {0x81B, 0x8B},
};

// Components 1 to 5 of the test dialog: circulating pump, combustion air
// fan, glow plug, fuel pump, vehicle fan relay.
const BYTE aComponentCodes[] = {0x81, 0x82, 0x84, 0x88, 0xA0};

}  // namespace

// The place in each list decides the place on the screen: bars from top to bottom, then the lamps
// of outputs, inputs and flame from 0 to 8. The outputs stand in display order, with the fuel pump
// before the glow plug, which is not the bit order of the unit's flags.
constexpr std::array<OverviewItem, kMiralpeOverviewCount> aMiralpeOverview = MiralOverview({
    {MPROW_SUPPLY_VOLTAGE, MPROW_TEMPERATURE, MPROW_FAN_POWER, MPROW_FUEL_PUMP_POWER, MPROW_GLOW_PLUG_POWER},
    {MPROW_FAN, MPROW_FUEL_PUMP, MPROW_GLOW_PLUG, MPROW_CIRCULATING_PUMP, MPROW_VEHICLE_FAN},
    {MPROW_MAIN_SWITCH, MPROW_HEATER_REQUEST, MPROW_SUMMER},
    MPROW_FLAME,
    MPROW_OPERATING_STATE,
    MPROW_DEVICE_STATE,
});

// Gives other files access to the table, which is local to this one. A pointer carries no length,
// so readers must stop at the end row by its text id 0. The code cannot mark the end, because 0x00
// is a real state.
const StateTextEntry* const pMiralpeStates = aMiralpeStates.data();

// Compares the low 12 bits only, so 2C04 is looked up as C04 and gives 4. A code without a row,
// such as 0004, gives FF and never fails.
BYTE MiralpeFaultNumber(WORD wCode)
{
    for (const FaultMapRow& row : aMiralpeFaultMap)
        if (row.wCode == (wCode & kFaultCodeMask)) return row.bNumber;
    return kFaultUnknown;
}

BYTE MiralpeComponentCode(DWORD iComponent)
{
    // Components count from 1. Refusing 0 first matters because iComponent is unsigned and 0 - 1
    // would wrap to a huge index. Component 5 gives A0, while 0 and 6 give 0, which is no
    // component's code. The sizeof equals the number of entries only while they are single bytes.
    if (iComponent < 1 || iComponent > sizeof(aComponentCodes)) return 0;
    return aComponentCodes[iComponent - 1];
}
