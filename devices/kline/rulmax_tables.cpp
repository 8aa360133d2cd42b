// The Rulmax module's constant tables: its message table, parameter
// definitions, operating-state texts and overview layout. Handlers and the
// views name parameter rows by index (RROW_*): never move a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant, unused.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
// State fields: code, number, text id.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "devices/kline/rulmax.h"

#include "core/parflags.h"
#include "devices/kline/kline_rows.h"
#include "devices/kline/rulmax_handlers.h"

namespace {

using namespace kline_rows;

// The fault code "%02X/%02X" in wide characters with its terminator: the
// 10 bytes of the unit's own table held four characters and cut the code.
const DWORD kCodeBytes = 20;

// Entries 20 to 22 (3E, 10 01, 20) go to the units with a session only.
const BYTE kSession = kRulmaxVariantSession;

}  // namespace

// The entries are grouped by use: 0 to 4 are MSG_INIT, 7 to 15 MSG_FAST and 16 to 19 MSG_SLOW,
// none of them with a request bit. An entry without any of these marks carries a request bit
// instead; entry 5 (A1 00) has both. Every telegram but the first counts 7 bytes, short requests
// being filled up with 0xFF, so the fill belongs to what is sent. 22 21 00 stands twice on
// purpose: entry 4 is fixed and answers to OnRx_22_21_00, while entry 24 has a builder, a request
// bit and a handler of its own.
constexpr MsgTableEntry aRulmaxMsgTable[kRulmaxMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, rulmax::OnRx_81, 0, 0},
    {{0x21, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, rulmax::OnRx_21_02, 0, 0},
    {{0x21, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, rulmax::OnRx_21_03, 0, 0},
    {{0x21, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, rulmax::OnRx_21_04, 0, 0},
    {{0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, rulmax::OnRx_22_21_00, 0, 0},
    {{0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, RLQ_FAULT_RECORD, rulmax::OnTx_A1_00, rulmax::OnRx_A1_00, 0, 0},
    {{0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, RLQ_CLEAR_FAULTS, nullptr, rulmax::OnRx_14, 0, 0},
    {{0x22, 0x1D, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1D_02, 0, 0},
    {{0x22, 0x1D, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1D_04, 0, 0},
    {{0x22, 0x1D, 0x06, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1D_06, 0, 0},
    {{0x22, 0x1D, 0x08, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1D_08, 0, 0},
    {{0x22, 0x1D, 0x09, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1D_09, 0, 0},
    {{0x22, 0x1E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1E_01, 0, 0},
    {{0x22, 0x1E, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1E_02, 0, 0},
    {{0x22, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1E_03, 0, 0},
    {{0x22, 0x1E, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_22_1E_05, 0, 0},
    {{0x22, 0x22, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, 0, nullptr, rulmax::OnRx_22_22_00, 0, 0},
    {{0x22, 0x22, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, 0, nullptr, rulmax::OnRx_22_22_01, 0, 0},
    {{0x22, 0x22, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, 0, nullptr, rulmax::OnRx_22_22_02, 0, 0},
    {{0x22, 0x22, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, 0, nullptr, rulmax::OnRx_22_22_03, 0, 0},
    {{0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, rulmax::OnRx_3E, kSession, 0},
    {{0x10, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, RLQ_SESSION_START, nullptr, rulmax::OnRx_10_01, kSession, 0},
    {{0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, RLQ_SESSION_END, nullptr, rulmax::OnRx_20, kSession, 0},
    {{0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, RLQ_DOWNLOAD, nullptr, rulmax::OnRx_34_01, 0, 0},
    {{0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, RLQ_EEPROM_READ, rulmax::OnTx_22_21, rulmax::OnRx_22_21, 0, 0},
    {{0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, RLQ_EEPROM_WRITE, rulmax::OnTx_2E_21, rulmax::OnRx_2E_21, 0, 0},
    {{0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 0, RLQ_ROUTINE, rulmax::OnTx_31_02, rulmax::OnRx_31_02, 0, 0},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aRulmaxMsgTable[kRulmaxRoutineEntry].dwReqBit == RLQ_ROUTINE, "27 entries, the last the routine");
// The check above sees only the length and the last entry, so a row moved within the table would
// pass it. Were 22 22 03 moved from entry 19 to behind 20, for example, the count would stay 27,
// but 3E would land on entry 19 and entry 20 would begin with 0x10, which fails here. The entry
// between the two, 10 01, is held only by its neighbours, and the variant kSession in the three
// rows is not compared.
static_assert(aRulmaxMsgTable[20].abMsg[0] == 0x3E && aRulmaxMsgTable[22].abMsg[0] == 0x20, "the session entries");

// Sizes are in bytes, and text is wide: 10 bytes hold four characters and the terminator, and the
// five characters of a fault code need 12, which kCodeBytes covers. Minimum and maximum are
// written as text whatever the format. Fault records take three rows each from row 29 on, so
// record n begins at 29 + (n - 1) * 3, record 4 at row 38. Records 2 to 7 carry their number in
// ParfFaultSlot, while record 1 goes without it. The second and third rows of all records share
// the name ids 11125 and 11034, so a name id alone does not identify a row.
constexpr ParDefinition aRulmaxParDef[kRulmaxParCount] = {
    {PF_STRING, 100, "", "", "", 11017, 0, kInfo},  // 0
    {PF_STRING, 40, "", "", "", 11083, 0, kInfo},  // 1
    {PF_STRING, 40, "", "", "", 11097, 10014, kInfo},  // 2
    {PF_STRING, 10, "", "", "", 11020, 0, kInfo},  // 3
    {PF_STRING, 10, "", "", "", 11021, 0, kInfo},  // 4
    {PF_STRING, 10, "", "", "", 11107, 0, kInfo},  // 5
    {PF_STRING, 20, "", "", "", 11048, 0, kInfo},  // 6
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 7
    {PF_DOUBLE, 8, "0", "5", "0.01", 11108, 10025, kMeasured},  // 8
    {PF_DOUBLE, 8, "0", "5", "0.01", 11109, 10025, kMeasured},  // 9
    {PF_DOUBLE, 8, "0", "20", "0.01", 11110, 10025, kMeasured},  // 10
    {PF_INT32, 4, "0", "120", "1", 11100, 10006, kMeasured},  // 11
    {PF_INT32, 4, "0", "120", "1", 11111, 10006, PARF_LIST_MEASURED},  // 12
    {PF_INT32, 4, "0", "120", "1", 11112, 10006, PARF_LIST_MEASURED},  // 13
    {PF_STRING, 40, "", "", "", 11007, 0, PARF_LIST_INPUT},  // 14
    {PF_UINT32, 4, "0", "1", "1", 11051, 0, kInput},  // 15
    {PF_UINT32, 4, "0", "1", "1", 11013, 0, kInput},  // 16
    {PF_UINT32, 4, "0", "1", "1", 11050, 0, kInput},  // 17
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 18
    {PF_UINT32, 4, "0", "1", "1", 11056, 0, kStatus},  // 19
    {PF_UINT32, 4, "0", "1", "1", 11055, 0, kStatus},  // 20
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 21
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, kStatus},  // 22
    {PF_UINT32, 4, "0", "1", "1", 11114, 0, kStatus},  // 23
    {PF_UINT32, 4, "0", "1", "1", 11091, 0, kStatus},  // 24
    {PF_UINT32, 4, "0", "1", "1", 11115, 0, kStatus},  // 25
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 26
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 27
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 28
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 29
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 30
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL},  // 31
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | ParfFaultSlot(2)},  // 32
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 33
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},  // 34
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | ParfFaultSlot(3)},  // 35
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 36
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},  // 37
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD | ParfFaultSlot(4)},  // 38
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 39
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},  // 40
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD | ParfFaultSlot(5)},  // 41
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 42
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},  // 43
    {PF_UINT32, 4, "", "", "", 11029, 0, PARF_FAULT_HEAD | ParfFaultSlot(6)},  // 44
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 45
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(6)},  // 46
    {PF_UINT32, 4, "", "", "", 11030, 0, PARF_FAULT_HEAD | ParfFaultSlot(7)},  // 47
    {PF_STRING, kCodeBytes, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 48
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | ParfFaultSlot(7)},  // 49
    {PF_STRING, 20, "", "", "", 11040, 10011, kWork},  // 50
    {PF_STRING, 20, "", "", "", 11113, 10011, kWork},  // 51
    {PF_STRING, 20, "", "", "", 11039, 10011, kWork},  // 52
    {PF_UINT32, 4, "", "", "", 11041, 0, kWork},  // 53
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 54
};

// One row more would not compile, one less leaves the last row zero-filled,
// without its name. The names meet their rows where each group begins.
static_assert(aRulmaxParDef[kRulmaxParCount - 1].idName == 11934, "55 rows, the last the adapter serial");
// Name id 11108 occurs in row 8 only, so this ties the index name to that row and catches a row
// slipped in or lost above it. The neighbour before it, row 7, has the same format and unit but a
// range to 20 instead of 5. An index off by one would therefore still show a plausible voltage,
// and nothing but a check like this would tell.
static_assert(aRulmaxParDef[RROW_SENSOR_VOLTAGE].idName == 11108, "temperature sensor voltage");
// This is row 25, the last of the kStatus rows. Together with the check on row 8 it brackets the
// measured values, inputs and lamps between them: a row added or dropped in that stretch shifts
// this one and stops the build. Two rows exchanged inside the stretch pass unnoticed, so their
// order has to be compared with the RROW names by hand. The overview's lamps refer to these rows
// by the same names.
static_assert(aRulmaxParDef[RROW_THERMAL_FUSE].idName == 11115, "thermal fuse");
// Row 28 follows the two state texts and stands directly before the first fault record. It is a
// single row outside the three-row pattern, so it must not be counted when the place of a record
// is worked out.
static_assert(aRulmaxParDef[RROW_FAULT_COUNT].idName == 11022, "count of faults");
// The check uses the head row because each head has a name id of its own, 11024 to 11030. The code
// and detail rows repeat their ids in all seven records and could not show which record an index
// has reached. It also fixes RFP_FAULT as the part that leads a record.
static_assert(aRulmaxParDef[RROW_FAULT_FIRST + RFP_FAULT].idName == 11024, "fault 1");
// With the first record at row 29, the seventh begins at 29 + 6 * 3 = 47, where id 11030 stands.
// This tests the record length over the whole block: a fourth row per record in the constant alone
// would give 29 + 6 * 4 = 53, a counter row, and the check would fail.
static_assert(aRulmaxParDef[RROW_FAULT_FIRST + (kRulmaxFaultRecords - 1) * kRulmaxFaultRecordRows].idName == 11030,
              "fault 7");
// This compares index constants only and reads nothing from the table. The records end where the
// counters start: 29 + 7 * 3 = 50. Raising kRulmaxFaultRecords to 8 by itself would give 53 and
// stop the build, before code that steps through the records could run into the counter rows. More
// records therefore mean new rows here and new index values for everything behind them.
static_assert(RROW_FAULT_FIRST + kRulmaxFaultRecords * kRulmaxFaultRecordRows == RROW_OPERATING_HOURS,
              "the counters follow the seven records");
// Row 53 closes the counters, so with the check before it both ends of the group are fixed. It is
// also the one counter kept as a 4-byte number, the three before it being 20-byte texts; an index
// off by one here would treat a number as text or the other way round.
static_assert(aRulmaxParDef[RROW_START_COUNT].idName == 11041, "start count");

// The codes run from 0x00 to 0x31 without a gap, so a row's position equals its code. Several
// codes may share one text, and the number then tells some of them apart: SN has 0 for code 0x17,
// 1 for 0x19 and 0x1A, and 2 for 0x1B and 0x1C. Others, such as 0x01 to 0x03, agree in both and
// look the same to the reader. The table has one row more than there are states, for the end row.
// Code 0x00 is a real state, so the end is recognised by text id 0 and never by the code.
constexpr StateTextEntry aRulmaxStates[kRulmaxStateCount + 1] = {
    {0x00, 0, 10604},  // AUS
    {0x01, 0, 10659},  // UP_I
    {0x02, 0, 10659},  // UP_I
    {0x03, 0, 10659},  // UP_I
    {0x04, 0, 10661},  // VL
    {0x05, 0, 10661},  // VL
    {0x06, 0, 10661},  // VL
    {0x07, 0, 10719},  // VLV
    {0x08, 0, 10719},  // VLV
    {0x09, 0, 10660},  // FL
    {0x0A, 0, 10660},  // FL
    {0x0B, 0, 10662},  // VZ
    {0x0C, 0, 10662},  // VZ
    {0x0D, 0, 10720},  // SV
    {0x0E, 0, 10720},  // SV
    {0x0F, 0, 10665},  // BBS
    {0x10, 0, 10666},  // BBZ
    {0x11, 0, 10665},  // BBS
    {0x12, 0, 10668},  // BSZ
    {0x13, 0, 10668},  // BSZ
    {0x14, 0, 10667},  // BSS
    {0x15, 0, 10667},  // BSS
    {0x16, 0, 10678},  // WSUE
    {0x17, 0, 10671},  // SN
    {0x18, 0, 10679},  // FSA
    {0x19, 1, 10671},  // SN
    {0x1A, 1, 10671},  // SN
    {0x1B, 2, 10671},  // SN
    {0x1C, 2, 10671},  // SN
    {0x1D, 0, 10640},  // STV
    {0x1E, 0, 10640},  // STV
    {0x1F, 0, 10677},  // UP
    {0x20, 0, 10680},  // WS
    {0x21, 0, 10674},  // RPS
    {0x22, 0, 10675},  // RPZ
    {0x23, 0, 10676},  // RPZU
    {0x24, 1, 10673},  // STVU
    {0x25, 2, 10673},  // STVU
    {0x26, 0, 10669},  // AN
    {0x27, 1, 10669},  // AN
    {0x28, 2, 10669},  // AN
    {0x29, 2, 10679},  // FSA
    {0x2A, 0, 10670},  // RPN
    {0x2B, 1, 10670},  // RPN
    {0x2C, 1, 10670},  // RPN
    {0x2D, 2, 10670},  // RPN
    {0x2E, 0, 10721},  // VLU
    {0x2F, 0, 10721},  // VLU
    {0x30, 0, 10681},  // KOMP
    {0x31, 0, 10681},  // KOMP
    {0, 0, 0},
};

// Because the codes have no gaps, the last one must be the count less one: 0x31 is 49, and there
// are 50 states. If a state row were lost, the end row would move up to position 49 and its code 0
// would fail here. Rows exchanged further up are not noticed.
static_assert(aRulmaxStates[kRulmaxStateCount - 1].bCode == 0x31, "50 states, the last KOMP");
// This guards against a new state written over the end row. With a row for 0x32 in its place and
// the count left at 50, the table would still compile and the check above would still find 0x31 at
// position 49, but a search for an unknown code would have no row to stop at. Leaving the end row
// out altogether does no harm, as the language fills the missing row with zeros.
static_assert(aRulmaxStates[kRulmaxStateCount].idText == 0, "the end row");

// Mind the field order: left and right come before top and bottom. Seven values take five items
// each and repeat every 850 units downwards, the scale lying directly above the bar and the value
// sharing the bar's rectangle. Eleven lamps follow as pairs of name and LED, 840 apart: lamp n,
// counted from 0, has its name at 160 + 840 * n and its LED 140 further right, which centres it
// below the name. Six lamps are yellow, then five green. Three text lines, 700 apart, close the
// layout. An eighth bar would reach from 6400 to 6850 and run into the lamps.
constexpr OverviewItem aRulmaxOverview[kRulmaxOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, RROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 450, 900, RROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 450, 900, RROW_SUPPLY_VOLTAGE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 100, 450, RROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 450, 900, RROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 1300, 1750, RROW_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 1300, 1750, RROW_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 1300, 1750, RROW_SENSOR_VOLTAGE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 950, 1300, RROW_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 1300, 1750, RROW_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 2150, 2600, RROW_FLAME_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 2150, 2600, RROW_FLAME_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 2150, 2600, RROW_FLAME_SENSOR_VOLTAGE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 1800, 2150, RROW_FLAME_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 2150, 2600, RROW_FLAME_SENSOR_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3000, 3450, RROW_FAN_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3000, 3450, RROW_FAN_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3000, 3450, RROW_FAN_VOLTAGE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 2650, 3000, RROW_FAN_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3000, 3450, RROW_FAN_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3850, 4300, RROW_CURRENT_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3850, 4300, RROW_CURRENT_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3850, 4300, RROW_CURRENT_TEMPERATURE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 3500, 3850, RROW_CURRENT_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3850, 4300, RROW_CURRENT_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 4700, 5150, RROW_UPPER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 4700, 5150, RROW_UPPER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 4700, 5150, RROW_UPPER_THRESHOLD, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 4350, 4700, RROW_UPPER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 4700, 5150, RROW_UPPER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 5550, 6000, RROW_LOWER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 5550, 6000, RROW_LOWER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 5550, 6000, RROW_LOWER_THRESHOLD, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 5200, 5550, RROW_LOWER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 5550, 6000, RROW_LOWER_THRESHOLD, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 160, 940, 6300, 6650, RROW_FAN, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 300, 800, 6750, 7250, RROW_FAN, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 1000, 1780, 6300, 6650, RROW_SOLENOID_VALVE, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 1140, 1640, 6750, 7250, RROW_SOLENOID_VALVE, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 1840, 2620, 6300, 6650, RROW_SPARK_TRANSMITTER, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 1980, 2480, 6750, 7250, RROW_SPARK_TRANSMITTER, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 2680, 3460, 6300, 6650, RROW_CIRCULATING_PUMP, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 2820, 3320, 6750, 7250, RROW_CIRCULATING_PUMP, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 3520, 4300, 6300, 6650, RROW_FLAME_INDICATOR, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 3660, 4160, 6750, 7250, RROW_FLAME_INDICATOR, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 4360, 5140, 6300, 6650, RROW_OPERATION_INDICATOR, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 4500, 5000, 6750, 7250, RROW_OPERATION_INDICATOR, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 5200, 5980, 6300, 6650, RROW_MAIN_SWITCH, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 5340, 5840, 6750, 7250, RROW_MAIN_SWITCH, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 6040, 6820, 6300, 6650, RROW_SUPPLEMENTAL_REQUEST, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 6180, 6680, 6750, 7250, RROW_SUPPLEMENTAL_REQUEST, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 6880, 7660, 6300, 6650, RROW_PUMP_EXTERNAL, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 7020, 7520, 6750, 7250, RROW_PUMP_EXTERNAL, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 7720, 8500, 6300, 6650, RROW_ECONOMIC_MODE, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 7860, 8360, 6750, 7250, RROW_ECONOMIC_MODE, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 8560, 9340, 6300, 6650, RROW_THERMAL_FUSE, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 8700, 9200, 6750, 7250, RROW_THERMAL_FUSE, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 7600, 8050, RROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 7550, 8100, RROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 8300, 8750, RROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 8250, 8800, RROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 9000, 9450, RROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 8950, 9500, RROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
};

// The count is made up of 7 * 5 bar items, 11 * 2 lamp items and 3 * 2 text items, 63 in all. A
// lost item would leave the last one zero-filled, and its row 0 is itself an existing parameter,
// so the row number alone would not look wrong at run time. When a group is added,
// kRulmaxOverviewCount has to grow by that group's full number of items.
static_assert(aRulmaxOverview[kRulmaxOverviewCount - 1].dwPar == RROW_DEVICE_STATE, "63 items, the last the device state");
