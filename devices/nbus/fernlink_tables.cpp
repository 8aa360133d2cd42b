// The Fernlink module's constant tables: its 170 parameter rows (the
// Quillon's rows 0 to 155 with the receiver's text sizes, then its own
// temperature row and the Quillon's set-value and adapter rows; the
// handlers name rows by index, fernlink_rows.h: never move one) and its
// 86-item overview. Fields of a row: format, value size, minimum, maximum,
// default, name id, unit id, flags.
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/fernlink_rows.h"
#include "devices/nbus/zunder_layout_items.h"
#include "devices/nbus/zunder_par_rows.h"
#include "core/parflags.h"

// A row's index is only its position: the trailing numbers are plain comments, and each
// ZUNDER_PAR_ROWS macro must expand to exactly the count its range gives (0..25 is 26 rows). A row
// added to or dropped from a macro moves every row behind it while the FROW_ numbers stay, so
// handlers would read other values. Fault slot n starts at row 80 + 8 * (n - 1): slot 5 at 112,
// its head named 11023 + 5 = 11028. The first two rows of slot 1 come from the macro that ends at
// 81. The table is constexpr so that the asserts below can read its name ids.
constexpr ParDefinition aFernlinkParDef[kFernlinkParCount] = {
    ZUNDER_PAR_ROWS_IDENTIFICATION_AND_COMPONENTS,  // 0..25
    {PF_STRING, 40, "", "", "", 11010, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 26
    {PF_STRING, 40, "", "", "", 11016, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 27
    {PF_UINT32, 4, "0", "60", "1", 11057, 10012, PARF_DEVICE_INFO},  // 28
    {PF_STRING, 40, "", "", "", 11058, 0, PARF_DEVICE_INFO},  // 29
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 30
    ZUNDER_PAR_ROWS_SUPPLY_TO_PREWARMING,  // 31..37
    {PF_STRING, 40, "", "", "", 11039, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 38
    {PF_STRING, 40, "", "", "", 11040, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 39
    {PF_UINT32, 4, "", "", "", 11041, 0, PARF_WORKDATA | PARF_SUMMARY},  // 40
    {PF_STRING, 40, "", "", "", 11060, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 41
    {PF_STRING, 40, "", "", "", 11061, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 42
    {PF_STRING, 40, "", "", "", 11062, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 43
    {PF_STRING, 40, "", "", "", 11063, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 44
    {PF_STRING, 40, "", "", "", 11064, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 45
    {PF_STRING, 40, "", "", "", 11065, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 46
    {PF_STRING, 40, "", "", "", 11066, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 47
    {PF_STRING, 40, "", "", "", 11067, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 48
    {PF_STRING, 40, "", "", "", 11068, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 49
    {PF_STRING, 40, "", "", "", 11069, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 50
    {PF_UINT32, 4, "", "", "", 11070, 0, PARF_WORKDATA | PARF_SUMMARY},  // 51
    {PF_UINT32, 4, "", "", "", 11071, 0, PARF_WORKDATA | PARF_SUMMARY},  // 52
    {PF_STRING, 40, "", "", "", 11143, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 53
    ZUNDER_PAR_ROWS_OPERATING_STATE_AND_FLAGS,  // 54..62
    {PF_STRING, 40, "", "", "", 11079, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 63
    {PF_STRING, 40, "", "", "", 11080, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 64
    {PF_STRING, 40, "", "", "", 11142, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 65
    {PF_STRING, 40, "", "", "", 11020, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 66
    {PF_STRING, 40, "", "", "", 11021, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 67
    {PF_STRING, 40, "", "", "", 11119, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 68
    {PF_STRING, 40, "", "", "", 11081, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 69
    {PF_STRING, 40, "", "", "", 11082, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 70
    {PF_STRING, 200, "", "", "", 11083, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 71
    {PF_STRING, 40, "", "", "", 11084, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 72
    {PF_STRING, 40, "", "", "", 11085, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 73
    {PF_STRING, 80, "", "", "", 11086, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 74
    ZUNDER_PAR_ROWS_THRESHOLDS_AND_FIRST_FAULT,  // 75..81
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 82
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 83
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 84
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 85
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 86
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 87
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | ParfFaultSlot(2)},  // 88
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(2)},  // 89
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 90
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 91
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 92
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 93
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 94
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 95
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | ParfFaultSlot(3)},  // 96
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(3)},  // 97
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 98
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 99
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 100
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 101
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 102
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 103
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD | ParfFaultSlot(4)},  // 104
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(4)},  // 105
    {PF_STRING, 40, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 106
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 107
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 108
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 109
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 110
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 111
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD | ParfFaultSlot(5)},  // 112
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(5)},  // 113
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 114
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 115
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 116
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 117
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 118
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 119
    {PF_UINT32, 4, "", "", "", 11029, 0, PARF_FAULT_HEAD | ParfFaultSlot(6)},  // 120
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(6)},  // 121
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 122
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 123
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 124
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 125
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 126
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 127
    {PF_UINT32, 4, "", "", "", 11030, 0, PARF_FAULT_HEAD | ParfFaultSlot(7)},  // 128
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(7)},  // 129
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 130
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 131
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 132
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 133
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 134
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 135
    {PF_UINT32, 4, "", "", "", 11031, 0, PARF_FAULT_HEAD | ParfFaultSlot(8)},  // 136
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(8)},  // 137
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 138
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 139
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 140
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 141
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 142
    {PF_STRING, 40, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 143
    ZUNDER_PAR_ROWS_CO2_TO_GRADIENTS,  // 144..155
    {PF_INT32, 4, "-40", "120", "0.1", 11001, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 156
    ZUNDER_PAR_ROWS_SET_POINT_TO_GLOW_PLUG,  // 157..160
    ZUNDER_PAR_ROWS_SET_VALUES_AND_ADAPTER,  // 161..169
};

// The row count: one row more would not compile, one row less leaves the
// last row zero-filled, without its name.
static_assert(aFernlinkParDef[FROW_COUNT - 1].idName == 11934, "170 rows, the last one the adapter's serial number");
// The names meet their rows where each group begins and ends.
static_assert(aFernlinkParDef[FROW_VERSION].idName == 11047, "N-Bus version");
// The id 11003 stands in no row written out above, so it must come from a shared macro. Overview
// items 45..49 are bound to this row.
static_assert(aFernlinkParDef[FROW_CIRC_PUMP_PERCENT].idName == 11003, "circulating pump");
// Overview items 64 and 65, a lamp and its label, are bound to this row. The other lamp rows have
// no assert of their own, so reordering them in the shared macro needs a check by hand.
static_assert(aFernlinkParDef[FROW_OUT_NOZZLE_HEATING].idName == 11118, "nozzle stock heating");
// Two rows carry 11001, 30 and 156, so the id alone does not tell them apart. The check still
// catches a shift: with one row more in the macro for 0..25, index 30 would hold 11058, the name
// of row 29.
static_assert(aFernlinkParDef[FROW_TEMPERATURE].idName == 11001, "temperature");
static_assert(aFernlinkParDef[FROW_PREWARMING_POWER].idName == 11141, "fuel prewarming power");
// Row 41 opens a run of eight rows whose ids rise with the index: id = 11060 + (row - 41), so row
// 44 has 11063.
static_assert(aFernlinkParDef[FROW_BURNING_FIRST].idName == 11060, "burning duration PH 1..33%");
// Row 48 closes the run: 11060 + (48 - 41) = 11067. The ids go on without a gap into rows 49 and
// 50 (11068, 11069), so they do not show where the burning durations stop; only this name does.
static_assert(aFernlinkParDef[FROW_BURNING_LAST].idName == 11067, "burning duration SH >100%");
// Ids do not follow the row order here: rows 51 and 52 have 11070 and 11071, but row 53 has 11143,
// and 11072 comes from a shared macro. Never work out a row from its name id.
static_assert(aFernlinkParDef[FROW_TRS_COUNTER].idName == 11072, "TRS counter");
// Row 66 stands behind the nine macro rows 54..62 and three written-out ones. If that macro gave
// eight rows, index 66 would hold 11021, the name of row 67, and the build would stop here.
static_assert(aFernlinkParDef[FROW_HARDWARE_VERSION].idName == 11020, "HW version");
// Row 71 has the largest value size written out in this table, 200 bytes. Its neighbours 70 and 72
// have 40, so a shift by one would pair the customer number with a much smaller field.
static_assert(aFernlinkParDef[FROW_CUSTOMER_ID].idName == 11083, "customer identification number");
// The last row written out before the macro for 75..81 is 74 with 11086; 11088 is supplied by a
// macro, so a change to the Quillon's shared rows can break this line.
static_assert(aFernlinkParDef[FROW_VOLTAGE_MAX_DELAY].idName == 11088, "delay of the maximum voltage");
// HasFaultsFernlink reads this row as a DWORD and takes 0 and kFernlinkNoFaults as no faults. On a
// shifted table an unrelated value would decide that answer.
static_assert(aFernlinkParDef[FROW_FAULT_COUNT].idName == 11022, "count of faults");
// The slot heads count up from this id: 11024 for slot 1, 11025 at row 88 for slot 2, up to 11031
// at row 136 for slot 8.
static_assert(aFernlinkParDef[FROW_FAULT_SLOTS_FIRST].idName == 11024, "fault 1");
// Eight slots of eight rows from 80 end at 80 + 64 - 1 = 143. Each slot's last row has the id
// 11038 (87, 95 and so on), so this proves the end of a slot, not which slot it is.
static_assert(aFernlinkParDef[FROW_FAULT_SLOTS_LAST].idName == 11038, "operating hour counter of slot 8");
// The upper threshold has no assert of its own, but exchanging the two rows would still fail here,
// as this index would then hold the other name.
static_assert(aFernlinkParDef[FROW_LOWER_THRESHOLD].idName == 11112, "lower threshold");
// The index is the literal 156, not a ZROW_ name, because the Quillon has a different row there.
// It shares its name id with row 30 but has "0.1" where that row has "1".
static_assert(aFernlinkParDef[FROW_SENSOR_TEMPERATURE].idName == 11001, "temperature");
// Names up to row 160 may be taken over from ZROW_ unchanged. Behind it the Quillon's numbers are
// one higher, so a ZROW_ value used there would reach the next row.
static_assert(aFernlinkParDef[FROW_GLOW_PLUG_OHM].idName == 11004, "glow plug");
// The Quillon's row 162 is row 161 here, hence the literal number in the enum.
static_assert(aFernlinkParDef[FROW_SET_VALUES_FIRST].idName == 11144, "set value flame detector resistance");
// Rows 161..166 are six, yet their first and last ids are only four apart, so counting ids up from
// 11144 would give 11149 for row 166, not 11148.
static_assert(aFernlinkParDef[FROW_SET_VALUES_LAST].idName == 11148, "set value overheat temperature");
// Together with the checks of row 166 and of the last row, 169, this leaves only row 167,
// FROW_EMK_MIN, without an assert at the table's end.
static_assert(aFernlinkParDef[FROW_EMK_ACTUAL].idName == 11150, "actual value EMK");

// The Quillon's layout with ten value groups and sixteen lamps with their
// labels, then the operating state and the device state
// (zunder_layout_items.h).
const OverviewItem aFernlinkLayout[kFernlinkOverviewCount] = {
    ZUNDER_VALUE_GROUP(450, FROW_SUPPLY_VOLTAGE),  // 0..4
    ZUNDER_VALUE_GROUP(1300, FROW_TEMPERATURE),  // 5..9
    ZUNDER_ENERGY_AND_FAN_GROUPS,  // 10..29
    ZUNDER_VALUE_GROUP(3850, FROW_FUEL_PUMP_HZ),  // 30..34
    ZUNDER_VALUE_GROUP(4700, FROW_GLOW_PLUG_PERCENT),  // 35..39
    ZUNDER_VALUE_GROUP(5550, FROW_FLAME_DETECTOR_OHM),  // 40..44
    ZUNDER_VALUE_GROUP(6400, FROW_CIRC_PUMP_PERCENT),  // 45..49
    ZUNDER_LAMP_PAIR(0, FROW_OUT_FAN, kZunderLampYellow),  // 50, 51
    ZUNDER_LAMP_PAIR(1, FROW_OUT_FUEL_PUMP, kZunderLampYellow),  // 52, 53
    ZUNDER_LAMP_PAIR(1, FROW_OUT_SOLENOID_VALVE, kZunderLampYellow),  // 54, 55
    ZUNDER_LAMP_PAIR(2, FROW_OUT_GLOW_PLUG, kZunderLampYellow),  // 56, 57
    ZUNDER_LAMP_PAIR(2, FROW_OUT_SPARK, kZunderLampYellow),  // 58, 59
    ZUNDER_LAMP_PAIR(3, FROW_OUT_CIRC_PUMP, kZunderLampYellow),  // 60, 61
    ZUNDER_LAMP_PAIR(4, FROW_OUT_VEHICLE_FAN, kZunderLampYellow),  // 62, 63
    ZUNDER_LAMP_PAIR(5, FROW_OUT_NOZZLE_HEATING, kZunderLampYellow),  // 64, 65
    ZUNDER_INPUT_LAMPS_AND_STATE_LINES,  // 66..85
};
