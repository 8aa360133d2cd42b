// The Miralbe module's constant tables: its message table, parameter
// definitions, operating-state texts, overview layout and fault-number map.
// Handlers and the views name parameter rows by index (MBROW_*): never move
// a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant bytes.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "devices/kline/miralbe.h"

#include "core/parflags.h"
#include "core/protocol.h"
#include "devices/kline/kline_rows.h"
#include "devices/kline/miralbe_handlers.h"

using namespace kline_rows;

// Nine of the twelve rows carry a request bit, and 00, 08 and 0B have bit 0 and only a class; 04
// 00 has both, MSG_SLOW and MBQ_FAULT_RECORD. The count is kept by hand and must equal the bytes
// listed, such as 5 for 06 03 01 00 00: the unlisted rest of a row's bytes is zero-filled, so the
// compiler does not notice a wrong count. Being constexpr lets the static_assert below read the
// rows while compiling.
constexpr MsgTableEntry aMiralbeMsgTable[kMiralbeMsgCount] = {
    {{0x00}, 1, MSG_INIT, 0, nullptr, miralbe::OnRx_00, 0, 0},
    {{0x08}, 1, MSG_INIT, 0, nullptr, miralbe::OnRx_08, 0, 0},
    {{0x04, 0x00}, 2, MSG_SLOW, MBQ_FAULT_RECORD, miralbe::OnTx_04_00, miralbe::OnRx_04_00, 0, 0},
    {{0x05}, 1, 0, MBQ_CLEAR_FAULTS, nullptr, miralbe::OnRx_05, 0, 0},
    {{0x94, 0x02}, 2, 0, MBQ_CLEAR_FAULTS_END, nullptr, miralbe::OnRx_94_02, 0, 0},
    {{0x0B}, 1, MSG_FAST, 0, nullptr, miralbe::OnRx_0B, 0, 0},
    {{0x92, 0x04, 0x00}, 3, 0, MBQ_CO2, miralbe::OnTx_92_04, miralbe::OnRx_92_04, 0, 0},
    {{0x06, 0x03, 0x01, 0x00, 0x00}, 5, 0, MBQ_EEPROM_READ, miralbe::OnTx_06_03, miralbe::OnRx_06_03, 0, 0},
    {{0x07, 0x03, 0x01, 0x00, 0x00}, 5, 0, MBQ_EEPROM_WRITE, miralbe::OnTx_07_03, miralbe::OnRx_07_03, 0, 0},
    {{0x9E}, 1, 0, MBQ_TEST_MODE_ON, nullptr, miralbe::OnRx_9E, 0, 0},
    {{0x9F}, 1, 0, MBQ_TEST_MODE_OFF, nullptr, miralbe::OnRx_9F, 0, 0},
    {{0x0C, 0x00}, 2, 0, MBQ_COMPONENT, miralbe::OnTx_0C_00, miralbe::OnRx_0C_00, 0, 0},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aMiralbeMsgTable[kMiralbeMsgCount - 1].dwReqBit == MBQ_COMPONENT, "12 entries, the last 0C 00");

// The trailing numbers are the row indexes the MBROW_* constants must match. A name id does not
// identify a row: 11006 names both the percentage in row 7 and the 0/1 flag in row 10, and 11004
// and 11005 are shared in the same way by rows 8 and 11, 9 and 12. The fault records are five rows
// each, from rows 22, 27 and 32. Their detail rows repeat the same ids, so only the head's name
// and the kFaultRecord2 or kFaultRecord3 flag tell the records apart; the first record has no such
// flag.
constexpr ParDefinition aMiralbeParDef[kMiralbeParCount] = {
    {PF_STRING, 200, "", "", "", 11083, 0, kInfo},  // 0
    {PF_STRING, 40, "", "", "", 11010, 0, kInfo},  // 1
    {PF_STRING, 40, "", "", "", 11097, 10014, kInfo},  // 2
    {PF_STRING, 40, "", "", "", 11021, 0, kInfo},  // 3
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 4
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kMeasured},  // 5
    {PF_DOUBLE, 8, "0", "2", "0.001", 11007, 10003, kInput},  // 6
    {PF_UINT32, 4, "0", "100", "1", 11006, 10007, kActuator},  // 7
    {PF_UINT32, 4, "0", "100", "1", 11004, 10007, kActuator},  // 8
    {PF_DOUBLE, 8, "0", "5", "0.001", 11005, 10005, kActuator},  // 9
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, PARF_LIST_STATUS},  // 10
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, PARF_LIST_STATUS},  // 11
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, PARF_LIST_STATUS},  // 12
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 13
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 14
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 15
    {PF_UINT32, 4, "0", "1", "1", 11013, 0, kInput},  // 16
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},  // 17
    {PF_UINT32, 4, "0", "1", "1", 11045, 0, PARF_LIST_STATUS},  // 18
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 19
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 20
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 21
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 22
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 23
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL},  // 24
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL},  // 25
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL},  // 26
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | kFaultRecord2},  // 27
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 28
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 29
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | kFaultRecord2},  // 30
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 31
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | kFaultRecord3},  // 32
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 33
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 34
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | kFaultRecord3},  // 35
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 36
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 37
};

// One row more would not compile, one less leaves the last row zero-filled,
// without its name. The names meet their rows where each group begins.
static_assert(aMiralbeParDef[kMiralbeParCount - 1].idName == 11934, "38 rows, the last the adapter serial");
// This id and those in the checks down to fault 3 each occur once in the table, so a match proves
// the exact row, here 18. A row added or removed further up shifts the id away and stops the
// build. Two rows swapped within rows 0 to 17 still pass, so compare those with their MBROW_*
// values by hand.
static_assert(aMiralbeParDef[MBROW_OVERHEAT].idName == 11045, "overheat flag");
// Row 19, the first of two 160-byte text rows. Its neighbour, row 20, has the same format and
// size, so only the name id shows a mix-up of the two.
static_assert(aMiralbeParDef[MBROW_OPERATING_STATE].idName == 11002, "operating state");
static_assert(aMiralbeParDef[MBROW_DEVICE_STATE].idName == 11046, "device state");
// Row 21, directly before the first record. It is a single row for all three records and not part
// of the five-row step.
static_assert(aMiralbeParDef[MBROW_FAULT_COUNT].idName == 11022, "count of faults");
// Row 22 is the base from which the record rows are reckoned: base + record *
// kMiralbeFaultRecordRows + part.
static_assert(aMiralbeParDef[MBROW_FAULT_FIRST + MBFP_FAULT].idName == 11024, "fault 1");
// Checks the step as well as the head: 11025 stands only in row 27, so from row 22 the step must
// be 5. A detail row added to one record alone breaks this check or the next.
static_assert(aMiralbeParDef[MBROW_FAULT_FIRST + kMiralbeFaultRecordRows + MBFP_FAULT].idName == 11025, "fault 2");
// Two steps from row 22 reach row 32, so the second record is also held to five rows.
static_assert(aMiralbeParDef[MBROW_FAULT_FIRST + 2 * kMiralbeFaultRecordRows + MBFP_FAULT].idName == 11026,
              "fault 3");
// Compares the constants alone and does not read the table: 22 + 3 * 5 = 37, the last row. A
// fourth record would need five new rows before the serial number, and MBROW_ADAPTER_SERIAL and
// kMiralbeParCount raised by 5 with them.
static_assert(MBROW_FAULT_FIRST + kMiralbeFaultRecords * kMiralbeFaultRecordRows == MBROW_ADAPTER_SERIAL,
              "the adapter's serial number follows the three records");

// The 50 items are six bar groups of five (30), eight lamps of two (16) and two text lines of two
// (4). Bar groups lie 850 apart from top to top, each scale fills the 350 above its bar, and the
// value has exactly the bar's rectangle, so bar and value must be moved together. Lamps lie 1200
// apart, each LED centred under its name: 160 to 940 and 300 to 800 both have their middle at 550.
// Yellow marks the five outputs, green the two switch inputs, red the flame.
constexpr OverviewItem aMiralbeOverview[kMiralbeOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, MBROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 450, 900, MBROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 450, 900, MBROW_SUPPLY_VOLTAGE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 100, 450, MBROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 450, 900, MBROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 1300, 1750, MBROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 1300, 1750, MBROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 1300, 1750, MBROW_TEMPERATURE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 950, 1300, MBROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 1300, 1750, MBROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 2150, 2600, MBROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 2150, 2600, MBROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 2150, 2600, MBROW_FAN_POWER, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 1800, 2150, MBROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 2150, 2600, MBROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3000, 3450, MBROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3000, 3450, MBROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3000, 3450, MBROW_PUMP_FREQUENCY, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 2650, 3000, MBROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3000, 3450, MBROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3850, 4300, MBROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3850, 4300, MBROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3850, 4300, MBROW_GLOW_PLUG_POWER, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 3500, 3850, MBROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3850, 4300, MBROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 4700, 5150, MBROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 4700, 5150, MBROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 4700, 5150, MBROW_FLAME_DETECTOR, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 4350, 4700, MBROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 4700, 5150, MBROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 160, 940, 7150, 7500, MBROW_FAN, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 300, 800, 7600, 8100, MBROW_FAN, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 1360, 2140, 7150, 7500, MBROW_PUMP, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 1500, 2000, 7600, 8100, MBROW_PUMP, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 2560, 3340, 7150, 7500, MBROW_GLOW_PLUG, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 2700, 3200, 7600, 8100, MBROW_GLOW_PLUG, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 3760, 4540, 7150, 7500, MBROW_CIRCULATING_PUMP, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 3900, 4400, 7600, 8100, MBROW_CIRCULATING_PUMP, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 4960, 5740, 7150, 7500, MBROW_VEHICLE_FAN, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 5100, 5600, 7600, 8100, MBROW_VEHICLE_FAN, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 6160, 6940, 7150, 7500, MBROW_MAIN_SWITCH, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 6300, 6800, 7600, 8100, MBROW_MAIN_SWITCH, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 7360, 8140, 7150, 7500, MBROW_SUPPLEMENTAL, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 7500, 8000, 7600, 8100, MBROW_SUPPLEMENTAL, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 8560, 9340, 7150, 7500, MBROW_FLAME, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 8700, 9200, 7600, 8100, MBROW_FLAME, kClrBack, kClrRed, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 8450, 8900, MBROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 8400, 8950, MBROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 9150, 9600, MBROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 9100, 9650, MBROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
};

// One item less would leave a zero-filled name item of row 0 at the end.
static_assert(aMiralbeOverview[kMiralbeOverviewCount - 1].dwPar == MBROW_DEVICE_STATE &&
                  aMiralbeOverview[kMiralbeOverviewCount - 1].wKind == OVI_VALUE,
              "50 items, the last the device state's value");

namespace {

// Kind 2 of the unit's codes 0 to 4 is the one side of the fault, any
// other kind the other (its number 128 higher, as the fault texts have
// them); kind 8 of code 0 is a fault of its own.
const BYTE kKindMain = 2;
// Looked at only together with code 0. With codes 1 to 4 it counts as any other kind, so code 1
// with kind 8 gives 148.
const BYTE kKindCodeZeroOwn = 8;
// This number stands in no row of the map, so it can come only from code 0 with kind 8.
const BYTE kCodeZeroOwnNumber = 5;
// The answer for codes beyond the map. No row holds 255, so a caller can tell it from a mapped
// fault.
const BYTE kFaultUnknown = 255;

// Both numbers must fit a byte. The highest main number that has a second side is 20, and 20 + 128
// = 148 does.
struct FaultMapRow {
    BYTE bMain;    // for kind 2
    BYTE bOther;   // for any other kind
};

// The position in the array is the unit's code, so rows must not be sorted or left out; a new code
// goes at the end. Codes 0 to 4 have two numbers 128 apart, such as 10 and 138. From code 5 on
// both columns are equal and the kind makes no difference: there the two sides of a fault, where
// both exist, are codes of their own, such as code 9 for 1 and code 10 for 129.
const FaultMapRow aMiralbeFaultMap[] = {
    {10, 138},   // 0
    {20, 148},   // 1
    {9, 137},    // 2
    {11, 139},   // 3
    {8, 136},    // 4
    {19, 19},    // 5
    {6, 6},      // 6
    {132, 132},  // 7
    {4, 4},      // 8
    {1, 1},      // 9
    {129, 129},  // 10
    {2, 2},      // 11
    {131, 131},  // 12
    {3, 3},      // 13
    {24, 24},    // 14
};

}  // namespace

// Turns the unit's fault code c and kind k into the number of the fault text. Every pair of bytes
// gets an answer: code 2 gives 9 with kind 2 and 137 with kind 5, code 0 with kind 8 gives 5, code
// 7 gives 132 with any kind, code 15 gives 255. It reads only constants and keeps no state.
BYTE MapFaultCodeMiralbe(BYTE c, BYTE k)
{
    // Must stay ahead of the lookup, since c is used as the index unchecked. The limit is taken
    // from the array, now 15 rows, so an added row is accepted without a change here; c is
    // unsigned and needs no lower limit.
    if (c >= sizeof(aMiralbeFaultMap) / sizeof(aMiralbeFaultMap[0])) return kFaultUnknown;
    // Has to come before the lookup, which would take kind 8 as any other kind and return 138 for
    // code 0.
    if (c == 0 && k == kKindCodeZeroOwn) return kCodeZeroOwnNumber;
    // An unlisted kind, 0 included, is not refused but takes the second column.
    return k == kKindMain ? aMiralbeFaultMap[c].bMain : aMiralbeFaultMap[c].bOther;
}
