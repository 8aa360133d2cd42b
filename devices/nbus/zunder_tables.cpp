// The Quillon module's constant tables: its 210 parameter rows (the
// handlers name rows by index, zunder_rows.h: never move one), its 89-item
// overview, its state texts from version 3.0 and the texts of its mode
// bytes. Fields of a row: format, value size, minimum, maximum, default,
// name id, unit id, flags.
#include "devices/nbus/nbus_state_rows.h"
#include "devices/nbus/zunder_module.h"
#include "devices/nbus/zunder_layout_items.h"
#include "devices/nbus/zunder_par_rows.h"
#include "devices/nbus/zunder_rows.h"
#include "core/parflags.h"

// Being constexpr lets the checks below read a row's name id at compile time. The shared lists end
// without a comma, so the comma here joins each to the next row, and a row added or dropped inside
// one shifts all that follow. Limits and defaults are spelt as text, left empty where a row has
// none. Name ids repeat (11006 stands in rows 5, 6 and 17), so an id alone does not identify a
// row. Fault slot n starts at row 80 + 8 * (n - 1), and the number given to ParfFaultSlot has to
// agree: slot 3 covers rows 96 to 103.
constexpr ParDefinition aZunderParDef[kZunderParCount] = {
    ZUNDER_PAR_ROWS_IDENTIFICATION_AND_COMPONENTS,  // 0..25
    {PF_STRING, 60, "", "", "", 11010, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 26
    {PF_STRING, 60, "", "", "", 11016, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 27
    {PF_UINT32, 4, "0", "60", "1", 11057, 10012, PARF_DEVICE_INFO},  // 28
    {PF_STRING, 60, "", "", "", 11058, 0, PARF_DEVICE_INFO},  // 29
    {PF_INT32, 4, "-40", "135", "1", 11001, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 30
    ZUNDER_PAR_ROWS_SUPPLY_TO_PREWARMING,  // 31..37
    {PF_STRING, 60, "", "", "", 11039, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 38
    {PF_STRING, 60, "", "", "", 11040, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 39
    {PF_UINT32, 4, "", "", "", 11041, 0, PARF_WORKDATA | PARF_SUMMARY},  // 40
    {PF_STRING, 60, "", "", "", 11060, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 41
    {PF_STRING, 60, "", "", "", 11061, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 42
    {PF_STRING, 60, "", "", "", 11062, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 43
    {PF_STRING, 60, "", "", "", 11063, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 44
    {PF_STRING, 60, "", "", "", 11064, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 45
    {PF_STRING, 60, "", "", "", 11065, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 46
    {PF_STRING, 60, "", "", "", 11066, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 47
    {PF_STRING, 60, "", "", "", 11067, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 48
    {PF_STRING, 60, "", "", "", 11068, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 49
    {PF_STRING, 60, "", "", "", 11069, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 50
    {PF_UINT32, 4, "", "", "", 11070, 0, PARF_WORKDATA | PARF_SUMMARY},  // 51
    {PF_UINT32, 4, "", "", "", 11071, 0, PARF_WORKDATA | PARF_SUMMARY},  // 52
    {PF_STRING, 60, "", "", "", 11143, 10011, PARF_WORKDATA | PARF_SUMMARY},  // 53
    ZUNDER_PAR_ROWS_OPERATING_STATE_AND_FLAGS,  // 54..62
    {PF_STRING, 60, "", "", "", 11079, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 63
    {PF_STRING, 60, "", "", "", 11080, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 64
    {PF_STRING, 60, "", "", "", 11142, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 65
    {PF_STRING, 60, "", "", "", 11020, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 66
    {PF_STRING, 60, "", "", "", 11021, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 67
    {PF_STRING, 60, "", "", "", 11119, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 68
    {PF_STRING, 60, "", "", "", 11081, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 69
    {PF_STRING, 60, "", "", "", 11082, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 70
    {PF_STRING, 280, "", "", "", 11083, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 71
    {PF_STRING, 60, "", "", "", 11084, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 72
    {PF_STRING, 60, "", "", "", 11085, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 73
    {PF_STRING, 60, "", "", "", 11086, 0, PARF_DEVICE_INFO | PARF_SUMMARY},  // 74
    ZUNDER_PAR_ROWS_THRESHOLDS_AND_FIRST_FAULT,  // 75..81
    {PF_STRING, 60, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 82
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 83
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 84
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 85
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 86
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(1)},  // 87
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | ParfFaultSlot(2)},  // 88
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(2)},  // 89
    {PF_STRING, 60, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 90
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 91
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 92
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 93
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 94
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 95
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | ParfFaultSlot(3)},  // 96
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(3)},  // 97
    {PF_STRING, 60, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 98
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 99
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 100
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 101
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 102
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 103
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD | ParfFaultSlot(4)},  // 104
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(4)},  // 105
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 106
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 107
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 108
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 109
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 110
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 111
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD | ParfFaultSlot(5)},  // 112
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(5)},  // 113
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 114
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 115
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 116
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 117
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 118
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 119
    {PF_UINT32, 4, "", "", "", 11029, 0, PARF_FAULT_HEAD | ParfFaultSlot(6)},  // 120
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(6)},  // 121
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 122
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 123
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 124
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 125
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 126
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 127
    {PF_UINT32, 4, "", "", "", 11030, 0, PARF_FAULT_HEAD | ParfFaultSlot(7)},  // 128
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(7)},  // 129
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 130
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 131
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 132
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 133
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 134
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 135
    {PF_UINT32, 4, "", "", "", 11031, 0, PARF_FAULT_HEAD | ParfFaultSlot(8)},  // 136
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(8)},  // 137
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 138
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 139
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 140
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 141
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 142
    {PF_STRING, 60, "", "", "", 11038, 10011, PARF_FAULT_DETAIL | ParfFaultSlot(8)},  // 143
    ZUNDER_PAR_ROWS_CO2_TO_GRADIENTS,  // 144..155
    {PF_DOUBLE, 8, "-40", "120", "0.1", 10999, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 156
    ZUNDER_PAR_ROWS_SET_POINT_TO_GLOW_PLUG,  // 157..160
    {PF_DOUBLE, 8, "-50", "150", "0.1", 11935, 10006, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE},  // 161
    ZUNDER_PAR_ROWS_SET_VALUES_AND_ADAPTER,  // 162..170
    {PF_DOUBLE, 8, "-40", "120", "0.1", 10998, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 171
    {PF_DOUBLE, 8, "-50", "250", "0.1", 11944, 10006, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE},  // 172
    {PF_DOUBLE, 8, "-100", "100", "0.1", 11945, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 173
    {PF_DOUBLE, 8, "-40", "205", "0.1", 11938, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 174
    {PF_DOUBLE, 8, "-40", "205", "0.1", 11939, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 175
    {PF_DOUBLE, 8, "0", "5", "0.001", 11940, 10019, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 176
    {PF_UINT32, 4, "0", "100", "1", 11941, 10007, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE},  // 177
    {PF_UINT32, 4, "0", "255", "1", 11942, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 178
    {PF_STRING, 80, "", "", "1", 11942, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 179
    {PF_UINT32, 4, "0", "255", "1", 11943, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 180
    {PF_STRING, 80, "", "", "1", 11943, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 181
    {PF_STRING, 80, "", "", "1", 32903, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 182
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32904, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 183
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32905, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 184
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32906, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 185
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32907, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 186
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32908, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 187
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32909, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 188
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32910, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 189
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32911, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 190
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32912, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 191
    {PF_DOUBLE, 8, "-40", "200", "0.1", 32913, 10006, PARF_LIST_MEASURED | PARF_MEASURE},  // 192
    {PF_UINT32, 4, "0", "1", "1", 32914, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 193
    {PF_UINT32, 4, "0", "1", "1", 32915, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 194
    {PF_UINT32, 4, "0", "1", "1", 32916, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 195
    {PF_UINT32, 4, "0", "1", "1", 32917, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 196
    {PF_UINT32, 4, "0", "1", "1", 32918, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 197
    {PF_UINT32, 4, "0", "1", "1", 32919, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 198
    {PF_UINT32, 4, "0", "1", "1", 32920, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 199
    {PF_UINT32, 4, "0", "1", "1", 32921, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 200
    {PF_UINT32, 4, "0", "1", "1", 32922, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 201
    {PF_UINT32, 4, "0", "1", "1", 32923, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 202
    {PF_UINT32, 4, "0", "1", "1", 32924, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 203
    {PF_UINT32, 4, "0", "1", "1", 32925, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 204
    {PF_UINT32, 4, "0", "1", "1", 32926, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 205
    {PF_UINT32, 4, "0", "1", "1", 32985, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 206
    {PF_UINT32, 4, "0", "1", "1", 11156, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE},  // 207
    {PF_UINT32, 4, "0", "1", "1", 11157, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE},  // 208
    {PF_STRING, 80, "", "", "", 32934, 0, PARF_LIST_MEASURED | PARF_MEASURE},  // 209
};

// The row count: one row more would not compile, one row less leaves the
// last row zero-filled, without its name.
static_assert(aZunderParDef[ZROW_COUNT - 1].idName == 32934, "210 rows, the last one the display status");
// The names meet their rows where each group begins and ends.
static_assert(aZunderParDef[ZROW_VERSION].idName == 11047, "N-Bus version");
// Row 7 ends the actuator values. Row 22 carries 11003 too, but the neighbours here are 11006 and
// 11011, so a shift by one row still fails the check.
static_assert(aZunderParDef[ZROW_CIRC_PUMP_PERCENT].idName == 11003, "circulating pump");
// Row 16 closes the nine switch inputs that begin at row 8. The ids do not rise evenly here: 11117
// stands in row 15, between 11053 and 11054. Losing one input would bring 11006 from row 17 to
// this index.
static_assert(aZunderParDef[ZROW_IN_BOOST].idName == 11054, "boost mode");
// Row 25 is the last row of the first shared list, so this pins the list's length at 26. One row
// fewer would show 11010 here, one row more 11114.
static_assert(aZunderParDef[ZROW_OUT_NOZZLE_HEATING].idName == 11118, "nozzle stock heating");
// Row 29 ends the four configuration rows, which the table spells out itself. Like its neighbours,
// this check compares the name id alone: a changed format, size, limit or flag in the row would
// pass unnoticed.
static_assert(aZunderParDef[ZROW_VENTILATION_FACTOR].idName == 11058, "shortening of ventilation");
// Row 37 ends the shared list that starts at row 31. Rows 34 and 35 inside it share name id 11059
// and differ in unit and maximum, so swapping those two would pass every name check; their order
// has to be kept by hand.
static_assert(aZunderParDef[ZROW_PREWARMING_POWER].idName == 11141, "fuel prewarming power");
// Start of a group reached by position: the duration at offset n is row 41 + n, and its name id is
// 11060 + n. Offset 3, for example, is row 44 with 11063.
static_assert(aZunderParDef[ZROW_BURNING_FIRST].idName == 11060, "burning duration PH 1..33%");
// Together with the check before it this fixes the length of the group: 48 - 41 and 11067 - 11060
// both give 7, hence eight rows. The six rows between the ends are not compared.
static_assert(aZunderParDef[ZROW_BURNING_LAST].idName == 11067, "burning duration SH >100%");
// Row 54 opens a shared list, so this tests the sixteen rows written out before it. Row 53 is easy
// to overlook, as its id 11143 breaks the run 11070, 11071, 11072; without it, 11002 would stand
// here.
static_assert(aZunderParDef[ZROW_TRS_COUNTER].idName == 11072, "TRS counter");
// ZROW_FAULT_FLAG has the same value, 56, so this covers both names. The flags are laid out in bit
// order from this row, which makes a flag's place in the group part of its meaning.
static_assert(aZunderParDef[ZROW_FAULT_FLAG_FIRST].idName == 11073, "fault flag");
// 59 - 56 gives four flags. Their ids are 11073, 11045, 11074 and 11075, so an id cannot be worked
// out from the first one plus an offset: 11073 + 3 would be 11076, which belongs to row 60.
static_assert(aZunderParDef[ZROW_SLEEP_FLAG].idName == 11075, "sleep mode flag");
// Row 62 ends the nine rows of the shared list begun at row 54. The ids around it are consecutive,
// so a slip of one row shows up as 11077 or 11079.
static_assert(aZunderParDef[ZROW_FLAME_ABORT_COUNTER].idName == 11078, "flame interruption counter");
// Row 78 is the fourth row of a shared list that starts at 75, after twelve rows of the table's
// own. Both pairs run minimum first: thresholds in 75 and 76, delays in 77 and 78.
static_assert(aZunderParDef[ZROW_VOLTAGE_MAX_DELAY].idName == 11088, "delay of the maximum voltage");
// The count stands directly before the slots and is not part of slot 1. Were it counted in, every
// slot row would be addressed one too low.
static_assert(aZunderParDef[ZROW_FAULT_COUNT].idName == 11022, "count of faults");
// Base of the slot arithmetic: the head of slot n is row 80 + 8 * (n - 1) with name id 11023 + n.
// Slot 8 thus starts at row 136 with 11031.
static_assert(aZunderParDef[ZROW_FAULT_SLOTS_FIRST].idName == 11024, "fault 1");
// Every slot ends with 11038, so a table off by a whole slot could not be told apart by this id
// alone; the head check at row 80 and the size check in zunder_rows.h close that gap. A single
// missing row would show 11042 here.
static_assert(aZunderParDef[ZROW_FAULT_SLOTS_LAST].idName == 11038, "operating hour counter of slot 8");
// Row 149 lies in the middle of a shared list, six rows after its start at 144. It separates the
// integer thresholds from the PF_DOUBLE temperatures and gradients that follow.
static_assert(aZunderParDef[ZROW_LOWER_THRESHOLD].idName == 11112, "lower threshold");
// Row 156 stands alone between two shared lists. If the twelve rows before it grew by one, 11135
// would land here; if they shrank by one, 11136 would.
static_assert(aZunderParDef[ZROW_TEMP_SENSOR_CONTROL].idName == 10999, "temperature sensor control");
// Row 170 ends the last shared list. In the Fernlink's table the same row is 169, because here row
// 161 comes before the list; without that row, 10998 would appear at this index. Indices from 161
// on therefore cannot be carried from one table to the other.
static_assert(aZunderParDef[ZROW_ADAPTER_SERIAL].idName == 11934, "serial number of the adapter");
// From row 171 to the end, 39 rows belong to this table and no shared list supplies them, so an
// edit there cannot disturb the Fernlink's rows.
static_assert(aZunderParDef[ZROW_CABIN_TEMP].idName == 10998, "cabin temperature");
// Rows 178 and 179 share one name id, as do 180 and 181, a number followed by its text, so this
// check past them confirms their count but not their order. From here to row 205 the name id is
// the row plus 32721: 182 gives 32903.
static_assert(aZunderParDef[ZROW_ACTUAL_TEMP_CONTROL].idName == 32903, "actual-temperature control");
// 192 - 183 gives ten temperatures, since row 182 before them is checked as well. With one
// missing, the first state bit's 32914 would stand here.
static_assert(aZunderParDef[ZROW_CONTROL_TEMPS_LAST].idName == 32913, "the last control temperature");
// Bit n of the first byte is row 193 + n, and bit n of the second is row 201 + n: bit 3 of the
// second byte is row 204, with name id 32925. The two groups must stay adjacent and eight rows
// long.
static_assert(aZunderParDef[ZROW_STATE_BITS_LOW_FIRST].idName == 32914, "the first state bit");
// 201 + 7 is 208, so the two electric levels are bits 6 and 7 of the second byte, and this row is
// also ZROW_STATE_BITS_LAST. Their ids leave the 329xx run and their flags put them in the status
// list, yet they must stay here to keep their bit positions. The overview's lamps use both rows
// too.
static_assert(aZunderParDef[ZROW_ELECTRIC_LEVEL_2].idName == 11157, "electric heating level 2");

// Eleven value groups, fourteen places of lamps with their labels (yellow
// outputs, green inputs, the red flame), then the operating state and the
// device state (zunder_layout_items.h).
const OverviewItem aZunderLayout[kZunderOverviewCount] = {
    ZUNDER_VALUE_GROUP(450, ZROW_SUPPLY_VOLTAGE),  // 0..4
    ZUNDER_VALUE_GROUP(1300, ZROW_CABIN_TEMP),  // 5..9
    ZUNDER_ENERGY_AND_FAN_GROUPS,  // 10..29
    ZUNDER_VALUE_GROUP(3850, ZROW_WATER_TEMP_GRADIENT),  // 30..34
    ZUNDER_VALUE_GROUP(4700, ZROW_GLOW_PLUG_PERCENT),  // 35..39
    ZUNDER_VALUE_GROUP(5550, ZROW_FLAME_DETECTOR_OHM),  // 40..44
    ZUNDER_VALUE_GROUP(6400, ZROW_ACTUAL_MODE),  // 45..49
    ZUNDER_VALUE_GROUP(7250, ZROW_CIRC_PUMP_PERCENT),  // 50..54
    ZUNDER_LAMP_PAIR(0, ZROW_OUT_FAN, kZunderLampYellow),  // 55, 56
    ZUNDER_LAMP_PAIR(1, ZROW_OUT_FUEL_PUMP, kZunderLampYellow),  // 57, 58
    ZUNDER_LAMP_PAIR(1, ZROW_OUT_SOLENOID_VALVE, kZunderLampYellow),  // 59, 60
    ZUNDER_LAMP_PAIR(2, ZROW_OUT_GLOW_PLUG, kZunderLampYellow),  // 61, 62
    ZUNDER_LAMP_PAIR(3, ZROW_ELECTRIC_LEVEL_1, kZunderLampYellow),  // 63, 64
    ZUNDER_LAMP_PAIR(4, ZROW_ELECTRIC_LEVEL_2, kZunderLampYellow),  // 65, 66
    ZUNDER_LAMP_PAIR(5, ZROW_OUT_NOZZLE_HEATING, kZunderLampYellow),  // 67, 68
    ZUNDER_INPUT_LAMPS_AND_STATE_LINES,  // 69..88
};

// The family's states up to code 0x62, and the Quillon's own two (the
// lookup takes the first row of a code, so where they stand changes nothing).
const StateTextEntry aZunderStates[kZunderStatesRows + 1] = {
    NBUS_FAMILY_STATE_ROWS,
    {0x04, 1, 11153},
    {0x1A, 7, 11154},
    {0x00, 0, 0},
};

// Each row pairs a mode code with a text id; the middle field is 0 throughout. The closing row has
// code 0x00, as the first row does, so the code cannot mark the end: the two differ in their text
// id, 10791 against 0. New rows belong before the closing one, with kZunderModeTextRows raised to
// match, as it counts the 25 rows without it. Codes have gaps, such as 0x43 and 0x44, and ids do
// not follow code order: 0x42 has 10779, 0x45 has 10795 and 0x70 has 10780. A text id therefore
// has to be looked up, not calculated.
const StateTextEntry aZunderModeTexts[kZunderModeTextRows + 1] = {
    {0x00, 0, 10791},
    {0x01, 0, 32901},
    {0x02, 0, 32902},
    {0x28, 0, 10771},
    {0x29, 0, 10772},
    {0x2A, 0, 10773},
    {0x30, 0, 10774},
    {0x31, 0, 10775},
    {0x32, 0, 10776},
    {0x40, 0, 10777},
    {0x41, 0, 10778},
    {0x42, 0, 10779},
    {0x45, 0, 10795},
    {0x46, 0, 10796},
    {0x70, 0, 10780},
    {0x71, 0, 10781},
    {0x72, 0, 10782},
    {0x75, 0, 10783},
    {0x76, 0, 10784},
    {0x80, 0, 10785},
    {0x81, 0, 10786},
    {0x82, 0, 10787},
    {0xF0, 0, 10788},
    {0xF1, 0, 10789},
    {0xF2, 0, 10790},
    {0x00, 0, 0},
};
