// The Fernlink module's constant tables: its 170 parameter rows (the
// Quillon's rows 0 to 155 with the receiver's text sizes, then its own
// temperature row and the Quillon's set-value and adapter rows; the
// handlers name rows by index, fernlink_rows.h: never move one) and its
// 86-item overview. Fields of a row: format, value size, minimum, maximum,
// default, name id, unit id, flags.
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/fernlink_rows.h"
#include "devices/nbus/zunder_par_rows.h"
#include "devices/parflags.h"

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
static_assert(aFernlinkParDef[FROW_CIRC_PUMP_PERCENT].idName == 11003, "circulating pump");
static_assert(aFernlinkParDef[FROW_OUT_NOZZLE_HEATING].idName == 11118, "nozzle stock heating");
static_assert(aFernlinkParDef[FROW_TEMPERATURE].idName == 11001, "temperature");
static_assert(aFernlinkParDef[FROW_PREWARMING_POWER].idName == 11141, "fuel prewarming power");
static_assert(aFernlinkParDef[FROW_BURNING_FIRST].idName == 11060, "burning duration PH 1..33%");
static_assert(aFernlinkParDef[FROW_BURNING_LAST].idName == 11067, "burning duration SH >100%");
static_assert(aFernlinkParDef[FROW_TRS_COUNTER].idName == 11072, "TRS counter");
static_assert(aFernlinkParDef[FROW_HARDWARE_VERSION].idName == 11020, "HW version");
static_assert(aFernlinkParDef[FROW_CUSTOMER_ID].idName == 11083, "customer identification number");
static_assert(aFernlinkParDef[FROW_VOLTAGE_MAX_DELAY].idName == 11088, "delay of the maximum voltage");
static_assert(aFernlinkParDef[FROW_FAULT_COUNT].idName == 11022, "count of faults");
static_assert(aFernlinkParDef[FROW_FAULT_SLOTS_FIRST].idName == 11024, "fault 1");
static_assert(aFernlinkParDef[FROW_FAULT_SLOTS_LAST].idName == 11038, "operating hour counter of slot 8");
static_assert(aFernlinkParDef[FROW_LOWER_THRESHOLD].idName == 11112, "lower threshold");
static_assert(aFernlinkParDef[FROW_SENSOR_TEMPERATURE].idName == 11001, "temperature");
static_assert(aFernlinkParDef[FROW_GLOW_PLUG_OHM].idName == 11004, "glow plug");
static_assert(aFernlinkParDef[FROW_SET_VALUES_FIRST].idName == 11144, "set value flame detector resistance");
static_assert(aFernlinkParDef[FROW_SET_VALUES_LAST].idName == 11148, "set value overheat temperature");
static_assert(aFernlinkParDef[FROW_EMK_ACTUAL].idName == 11150, "actual value EMK");

// Ten value groups (name, unit, bar, scale, value), sixteen lamps with their
// labels, then the operating state and the device state. In 1/10000 of the
// client area.
const OverviewItem aFernlinkLayout[kFernlinkOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, 31, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 0
    {OVI_UNIT, 8700, 9700, 450, 900, 31, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 1
    {OVI_BAR, 4000, 8600, 450, 900, 31, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 2
    {OVI_SCALE, 4000, 8600, 100, 450, 31, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 3
    {OVI_VALUE, 4000, 8600, 450, 900, 31, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 4
    {OVI_NAME, 200, 3900, 1300, 1750, 30, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 5
    {OVI_UNIT, 8700, 9700, 1300, 1750, 30, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 6
    {OVI_BAR, 4000, 8600, 1300, 1750, 30, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 7
    {OVI_SCALE, 4000, 8600, 950, 1300, 30, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 8
    {OVI_VALUE, 4000, 8600, 1300, 1750, 30, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 9
    {OVI_NAME, 200, 3900, 2150, 2600, 34, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 10
    {OVI_UNIT, 8700, 9700, 2150, 2600, 34, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 11
    {OVI_BAR, 4000, 8600, 2150, 2600, 34, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 12
    {OVI_SCALE, 4000, 8600, 1800, 2150, 34, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 13
    {OVI_VALUE, 4000, 8600, 2150, 2600, 34, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 14
    {OVI_NAME, 200, 3900, 2150, 2600, 35, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 15
    {OVI_UNIT, 8700, 9700, 2150, 2600, 35, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 16
    {OVI_BAR, 4000, 8600, 2150, 2600, 35, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 17
    {OVI_SCALE, 4000, 8600, 1800, 2150, 35, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 18
    {OVI_VALUE, 4000, 8600, 2150, 2600, 35, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 19
    {OVI_NAME, 200, 3900, 3000, 3450, 5, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 20
    {OVI_UNIT, 8700, 9700, 3000, 3450, 5, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 21
    {OVI_BAR, 4000, 8600, 3000, 3450, 5, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 22
    {OVI_SCALE, 4000, 8600, 2650, 3000, 5, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 23
    {OVI_VALUE, 4000, 8600, 3000, 3450, 5, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 24
    {OVI_NAME, 200, 3900, 3000, 3450, 6, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 25
    {OVI_UNIT, 8700, 9700, 3000, 3450, 6, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 26
    {OVI_BAR, 4000, 8600, 3000, 3450, 6, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 27
    {OVI_SCALE, 4000, 8600, 2650, 3000, 6, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 28
    {OVI_VALUE, 4000, 8600, 3000, 3450, 6, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 29
    {OVI_NAME, 200, 3900, 3850, 4300, 4, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 30
    {OVI_UNIT, 8700, 9700, 3850, 4300, 4, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 31
    {OVI_BAR, 4000, 8600, 3850, 4300, 4, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 32
    {OVI_SCALE, 4000, 8600, 3500, 3850, 4, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 33
    {OVI_VALUE, 4000, 8600, 3850, 4300, 4, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 34
    {OVI_NAME, 200, 3900, 4700, 5150, 3, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 35
    {OVI_UNIT, 8700, 9700, 4700, 5150, 3, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 36
    {OVI_BAR, 4000, 8600, 4700, 5150, 3, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 37
    {OVI_SCALE, 4000, 8600, 4350, 4700, 3, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 38
    {OVI_VALUE, 4000, 8600, 4700, 5150, 3, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 39
    {OVI_NAME, 200, 3900, 5550, 6000, 33, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 40
    {OVI_UNIT, 8700, 9700, 5550, 6000, 33, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 41
    {OVI_BAR, 4000, 8600, 5550, 6000, 33, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 42
    {OVI_SCALE, 4000, 8600, 5200, 5550, 33, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 43
    {OVI_VALUE, 4000, 8600, 5550, 6000, 33, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 44
    {OVI_NAME, 200, 3900, 6400, 6850, 7, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 45
    {OVI_UNIT, 8700, 9700, 6400, 6850, 7, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 46
    {OVI_BAR, 4000, 8600, 6400, 6850, 7, 0xC0C0C0, 0xFF8080, 0x808080, 0x10000},  // 47
    {OVI_SCALE, 4000, 8600, 6050, 6400, 7, 0xC0C0C0, 0x000000, 0x808080, 0x100000},  // 48
    {OVI_VALUE, 4000, 8600, 6400, 6850, 7, 0xC0C0C0, 0x000000, 0x808080, 0x1300000},  // 49
    {OVI_NAME, 160, 940, 7150, 7500, 17, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 50
    {OVI_LED, 300, 800, 7600, 8100, 17, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 51
    {OVI_NAME, 806, 1586, 7150, 7500, 20, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 52
    {OVI_LED, 946, 1446, 7600, 8100, 20, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 53
    {OVI_NAME, 806, 1586, 7150, 7500, 21, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 54
    {OVI_LED, 946, 1446, 7600, 8100, 21, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 55
    {OVI_NAME, 1452, 2232, 7150, 7500, 18, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 56
    {OVI_LED, 1592, 2092, 7600, 8100, 18, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 57
    {OVI_NAME, 1452, 2232, 7150, 7500, 19, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 58
    {OVI_LED, 1592, 2092, 7600, 8100, 19, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 59
    {OVI_NAME, 2098, 2878, 7150, 7500, 22, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 60
    {OVI_LED, 2238, 2738, 7600, 8100, 22, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 61
    {OVI_NAME, 2744, 3524, 7150, 7500, 23, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 62
    {OVI_LED, 2884, 3384, 7600, 8100, 23, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 63
    {OVI_NAME, 3390, 4170, 7150, 7500, 25, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 64
    {OVI_LED, 3530, 4030, 7600, 8100, 25, 0xC0C0C0, 0x20FFFF, 0x808080, 0x10000},  // 65
    {OVI_NAME, 4036, 4816, 7150, 7500, 8, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 66
    {OVI_LED, 4176, 4676, 7600, 8100, 8, 0xC0C0C0, 0x20FF20, 0x808080, 0x10000},  // 67
    {OVI_NAME, 4682, 5462, 7150, 7500, 9, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 68
    {OVI_LED, 4822, 5322, 7600, 8100, 9, 0xC0C0C0, 0x20FF20, 0x808080, 0x10000},  // 69
    {OVI_NAME, 5328, 6108, 7150, 7500, 10, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 70
    {OVI_LED, 5468, 5968, 7600, 8100, 10, 0xC0C0C0, 0x20FF20, 0x808080, 0x10000},  // 71
    {OVI_NAME, 5974, 6754, 7150, 7500, 13, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 72
    {OVI_LED, 6114, 6614, 7600, 8100, 13, 0xC0C0C0, 0x20FF20, 0x808080, 0x10000},  // 73
    {OVI_NAME, 6620, 7400, 7150, 7500, 14, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 74
    {OVI_LED, 6760, 7260, 7600, 8100, 14, 0xC0C0C0, 0x20FF20, 0x808080, 0x10000},  // 75
    {OVI_NAME, 7266, 8046, 7150, 7500, 15, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 76
    {OVI_LED, 7406, 7906, 7600, 8100, 15, 0xC0C0C0, 0x20FF20, 0x808080, 0x10000},  // 77
    {OVI_NAME, 7912, 8692, 7150, 7500, 16, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 78
    {OVI_LED, 8052, 8552, 7600, 8100, 16, 0xC0C0C0, 0x20FF20, 0x808080, 0x10000},  // 79
    {OVI_NAME, 8558, 9338, 7150, 7500, 32, 0xC0C0C0, 0x000000, 0x808080, 0x8000000},  // 80
    {OVI_LED, 8698, 9198, 7600, 8100, 32, 0xC0C0C0, 0x2020FF, 0x808080, 0x10000},  // 81
    {OVI_NAME, 200, 6500, 8450, 8900, 55, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 82
    {OVI_VALUE, 3500, 9700, 8400, 8950, 55, 0xC0C0C0, 0x000000, 0x808080, 0x10000},  // 83
    {OVI_NAME, 200, 6500, 9150, 9600, 147, 0xC0C0C0, 0x000000, 0x808080, 0x4000000},  // 84
    {OVI_VALUE, 3500, 9700, 9100, 9650, 147, 0xC0C0C0, 0x000000, 0x808080, 0x10000},  // 85
};
