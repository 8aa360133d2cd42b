// The Miralro module's constant tables: its message table, parameter
// definitions, operating-state texts, overview layout and fault-number map.
// Handlers and the views name parameter rows by index (MRROW_*): never move
// a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "devices/kline/miralro.h"

#include "core/parflags.h"
#include "core/protocol.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/kline_rows.h"
#include "devices/kline/miralro_handlers.h"

namespace {

using namespace kline_rows;
// Marks rows 55 to 57, the two hour counts and the start count. None of this module's answer
// handlers writes them.
const DWORD kWorkData = kWork;

// The lamps' colours (COLORREF, 0xBBGGRR) by what they show.
const COLORREF kClrOutput = kline_overview::kLampYellow;  // 0x20FFFF
// Lights the lamps of the main switch, the heater request and the summer row, which OnRx_21_82
// fills from the inputs byte. The five lamps fed from the outputs byte use kClrOutput instead.
const COLORREF kClrInput = kline_overview::kLampGreen;    // 0x20FF20
// The flame bit also comes in the inputs byte, yet its lamp has a colour of its own. COLORREF
// keeps red in the lowest byte, so 0x2020FF is red and not blue.
const COLORREF kClrFlame = kline_overview::kLampRed;      // 0x2020FF

}  // namespace

// The extern declaration in miralro.h gives this constexpr array external linkage; without that
// include it would be private to the file. 27 05 has to stand before 27 06, because OnTx_27_06
// turns the stored seed into the key in place. Zero bytes in entries with a builder are slots it
// overwrites: bytes 2 and 3 of 27 06, 1 and 2 of 17, 1 and 3 of 30, 3 of 3B 36. The count must
// cover them. 18 FA has a class and a request bit, so OnRx_14 can ask for a new list after
// clearing.
constexpr ShortMsgTableEntry aMiralroMsgTable[kMiralroMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, miralro::OnRx_81},
    {{0x1A, 0x80}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_1A_80},
    {{0x1A, 0x92}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_1A_92},
    {{0x1A, 0x93}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_1A_93},
    {{0x1A, 0x94}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_1A_94},
    {{0x1A, 0x95}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_1A_95},
    {{0x10, 0x81}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_10_81},
    {{0x27, 0x05}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_27_05},
    {{0x27, 0x06, 0x00, 0x00}, 4, MSG_INIT, 0, miralro::OnTx_27_06, miralro::OnRx_27_06},
    {{0x21, 0x36}, 2, MSG_INIT, 0, nullptr, miralro::OnRx_21_36},
    {{0x18, 0xFA, 0x00, 0x00}, 4, MSG_SLOW, MRRQ_FAULT_LIST, nullptr, miralro::OnRx_18_FA},
    {{0x17, 0x00, 0x00}, 3, 0, MRRQ_FAULT_DETAILS, miralro::OnTx_17, miralro::OnRx_17},
    {{0x14, 0x00, 0x00}, 3, 0, MRRQ_CLEAR_FAULTS, nullptr, miralro::OnRx_14},
    {{0x21, 0x81}, 2, MSG_FAST, 0, nullptr, miralro::OnRx_21_81},
    {{0x21, 0x82}, 2, MSG_FAST, 0, nullptr, miralro::OnRx_21_82},
    {{0x30, 0x00, 0x07, 0x00}, 4, 0, MRRQ_OUTPUT, miralro::OnTx_30_00_07, miralro::OnRx_30_00_07},
    {{0x3B, 0x36, 0x00, 0x00}, 4, 0, MRRQ_CO2, miralro::OnTx_3B_36, miralro::OnRx_3B_36},
    {{0x31, 0x03}, 2, 0, MRRQ_BLOCK_READ, nullptr, miralro::OnRx_31_03_R},
    {{0x31, 0x03}, 2, 0, MRRQ_BLOCK_WRITE, nullptr, miralro::OnRx_31_03_W},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aMiralroMsgTable[kMiralroMsgCount - 1].dwReqBit == MRRQ_BLOCK_WRITE, "19 entries, the last block write");
// Both 31 03 entries send the same two bytes and differ in request bit and handler alone: the read
// handler passes TRUE to MiralEnterBlock, the write handler FALSE. The bit therefore tells which
// of them stands at index 17.
static_assert(aMiralroMsgTable[kMiralroMsgCount - 2].dwReqBit == MRRQ_BLOCK_READ, "block read before block write");

// A row's position is its MRROW_* value, and the number at the line's end repeats it. The format
// has to suit what the handlers store: SetDouble goes to PF_DOUBLE rows, SetTemperature to
// PF_INT32 rows, SetParText to PF_STRING rows. Rows 24 to 50 are one block of nine, three times
// over, in MiralroFaultPart order: the voltage of the third record is 24 + 2 x 9 + 5 = 47. A
// change to one block belongs in all three. Name ids may repeat, as 11006 does for the fan's power
// (0) and its on/off state (6).
constexpr ParDefinition aMiralroParDef[kMiralroParCount] = {
    {PF_UINT32, 4, "0", "100", "1", 11006, 10007, kActuator},  // 0
    {PF_UINT32, 4, "0", "100", "1", 11004, 10007, kActuator},  // 1
    {PF_DOUBLE, 8, "0", "5", "0.001", 11005, 10005, kActuator},  // 2
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 3
    {PF_UINT32, 4, "0", "1", "1", 11013, 0, kInput},  // 4
    {PF_UINT32, 4, "0", "1", "1", 11012, 0, kInput},  // 5
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, PARF_LIST_STATUS},  // 6
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, PARF_LIST_STATUS},  // 7
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, PARF_LIST_STATUS},  // 8
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 9
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 10
    {PF_STRING, 40, "", "", "", 11010, 0, kInfo},  // 11
    {PF_STRING, 40, "", "", "", 11016, 0, kInfo},  // 12
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kMeasured},  // 13
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 14
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},  // 15
    {PF_DOUBLE, 8, "0", "2", "0.001", 11007, 10003, kInput},  // 16
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 17
    {PF_STRING, 40, "", "", "", 11079, 0, kInfo},  // 18
    {PF_STRING, 40, "", "", "", 11080, 0, kInfo},  // 19
    {PF_STRING, 40, "", "", "", 11020, 0, kInfo},  // 20
    {PF_STRING, 40, "", "", "", 11021, 0, kInfo},  // 21
    {PF_STRING, 280, "", "", "", 11083, 0, kInfo},  // 22
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 23
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},  // 24
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL},  // 25
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL},  // 26
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL},  // 27
    {PF_UINT32, 4, "0", "1", "1", 11126, 0, PARF_FAULT_DETAIL},  // 28
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL},  // 29
    {PF_UINT32, 4, "0", "1", "1", 11128, 0, PARF_FAULT_DETAIL},  // 30
    {PF_UINT32, 4, "0", "1", "1", 11127, 0, PARF_FAULT_DETAIL},  // 31
    {PF_UINT32, 4, "0", "1", "1", 11129, 0, PARF_FAULT_DETAIL},  // 32
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | kFaultRecord2},  // 33
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 34
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 35
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | kFaultRecord2},  // 36
    {PF_UINT32, 4, "0", "1", "1", 11126, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 37
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | kFaultRecord2},  // 38
    {PF_UINT32, 4, "0", "1", "1", 11128, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 39
    {PF_UINT32, 4, "0", "1", "1", 11127, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 40
    {PF_UINT32, 4, "0", "1", "1", 11129, 0, PARF_FAULT_DETAIL | kFaultRecord2},  // 41
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | kFaultRecord3},  // 42
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 43
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 44
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | kFaultRecord3},  // 45
    {PF_UINT32, 4, "0", "1", "1", 11126, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 46
    {PF_DOUBLE, 8, "0", "20", "0.01", 11037, 10025, PARF_FAULT_DETAIL | kFaultRecord3},  // 47
    {PF_UINT32, 4, "0", "1", "1", 11128, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 48
    {PF_UINT32, 4, "0", "1", "1", 11127, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 49
    {PF_UINT32, 4, "0", "1", "1", 11129, 0, PARF_FAULT_DETAIL | kFaultRecord3},  // 50
    {PF_UINT32, 4, "0", "255", "1", 11042, 0, PARF_LIST_MEASURED},  // 51
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 52
    {PF_UINT32, 4, "0", "1", "1", 11045, 0, PARF_LIST_STATUS},  // 53
    {PF_DOUBLE, 8, "0", "20", "0.01", 11008, 10025, kInfo},  // 54
    {PF_STRING, 40, "", "", "", 11039, 10011, kWorkData},  // 55
    {PF_STRING, 40, "", "", "", 11040, 10011, kWorkData},  // 56
    {PF_UINT32, 4, "", "", "", 11041, 0, kWorkData},  // 57
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 58
};

// One row more would not compile, one less leaves the last row zero-filled,
// without its name. The names meet their rows where each group begins.
static_assert(aMiralroParDef[kMiralroParCount - 1].idName == 11934, "59 rows, the last the adapter serial");
// Proves that 17 rows stand before this one. Two rows exchanged within a group still pass, so go
// by the numbers at the line ends when editing there.
static_assert(aMiralroParDef[MRROW_OPERATING_STATE].idName == 11002, "operating state");
// Row 22 closes the identification texts. OnRx_1A_80 writes 41 characters into it, nine of text
// and then 8 slashes and 24 hex digits, more than the size of 40 its neighbours have.
static_assert(aMiralroParDef[MRROW_CUSTOMER_ID].idName == 11083, "customer identification number");
// Row 23 is named in MakeMiralroValues and in kFaultRecords, and RebuildDeviceState reads it back.
// It holds 255 from AfterPrepareMiralro until a fault list has been read to its end.
static_assert(aMiralroParDef[MRROW_FAULT_COUNT].idName == 11022, "count of faults");
// The head of the first record, row 24. StoreDetails reaches the other eight parts by their offset
// from the head, so a shifted head would put each value under a wrong name.
static_assert(aMiralroParDef[MRROW_FAULT_FIRST + MRFP_FAULT].idName == 11024, "fault 1");
// Row 24 + 9 = 33. It holds only if the first record has exactly nine rows in the table.
static_assert(aMiralroParDef[MRROW_FAULT_FIRST + kMiralroFaultRecordRows + MRFP_FAULT].idName == 11025, "fault 2");
// Row 24 + 2 x 9 = 42, which confirms the length of the second record in the same way.
static_assert(aMiralroParDef[MRROW_FAULT_FIRST + 2 * kMiralroFaultRecordRows + MRFP_FAULT].idName == 11026,
              "fault 3");
// Compares the enum with the record constants: 24 + 3 x 9 = 51. Another record or another part per
// record moves MRROW_CO2 and the rows after it, and this stops the build until the enum follows.
static_assert(MRROW_FAULT_FIRST + kMiralroFaultRecords * kMiralroFaultRecordRows == MRROW_CO2,
              "the CO2 value follows the three records");
// Ties the table to the same row 51, so the third record has nine rows there too.
static_assert(aMiralroParDef[MRROW_CO2].idName == 11042, "CO2 value");
// No telegram carries this text. RebuildDeviceState composes it from the fault count and the
// overheat flag when a fault list ends.
static_assert(aMiralroParDef[MRROW_DEVICE_STATE].idName == 11046, "device state");
// Row 57, the last before the adapter serial; together with the check of row 52 it fixes the
// number of rows between them.
static_assert(aMiralroParDef[MRROW_START_COUNT].idName == 11041, "start count");

// Six measured values take five items each (name, unit, bar, scale, value), nine lamps two each
// and two text lines two each: 30 + 18 + 4 = 52. Bar groups lie 850 apart from top to bottom, with
// the scale in the 350 above its bar and the value on the bar's own rectangle. Lamps lie 1050
// apart from left to right, each name centred over its lamp: 160 to 940 and 300 to 800 share the
// middle 550. Moving a group means shifting all its items by the same amount. Overheating has no
// lamp; it appears in the device state's text.
constexpr OverviewItem aMiralroOverview[kMiralroOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, MRROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 450, 900, MRROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 450, 900, MRROW_SUPPLY_VOLTAGE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 100, 450, MRROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 450, 900, MRROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 1300, 1750, MRROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 1300, 1750, MRROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 1300, 1750, MRROW_TEMPERATURE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 950, 1300, MRROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 1300, 1750, MRROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 2150, 2600, MRROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 2150, 2600, MRROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 2150, 2600, MRROW_FAN_POWER, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 1800, 2150, MRROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 2150, 2600, MRROW_FAN_POWER, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3000, 3450, MRROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3000, 3450, MRROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3000, 3450, MRROW_PUMP_FREQUENCY, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 2650, 3000, MRROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3000, 3450, MRROW_PUMP_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3850, 4300, MRROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3850, 4300, MRROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3850, 4300, MRROW_GLOW_PLUG_POWER, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 3500, 3850, MRROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3850, 4300, MRROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 4700, 5150, MRROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 4700, 5150, MRROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 4700, 5150, MRROW_FLAME_DETECTOR, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 4350, 4700, MRROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 4700, 5150, MRROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 160, 940, 7150, 7500, MRROW_FAN, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 300, 800, 7600, 8100, MRROW_FAN, kClrBack, kClrOutput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 1210, 1990, 7150, 7500, MRROW_FUEL_PUMP, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 1350, 1850, 7600, 8100, MRROW_FUEL_PUMP, kClrBack, kClrOutput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 2260, 3040, 7150, 7500, MRROW_GLOW_PLUG, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 2400, 2900, 7600, 8100, MRROW_GLOW_PLUG, kClrBack, kClrOutput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 3310, 4090, 7150, 7500, MRROW_CIRCULATING_PUMP, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 3450, 3950, 7600, 8100, MRROW_CIRCULATING_PUMP, kClrBack, kClrOutput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 4360, 5140, 7150, 7500, MRROW_VEHICLE_FAN, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 4500, 5000, 7600, 8100, MRROW_VEHICLE_FAN, kClrBack, kClrOutput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 5410, 6190, 7150, 7500, MRROW_MAIN_SWITCH, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 5550, 6050, 7600, 8100, MRROW_MAIN_SWITCH, kClrBack, kClrInput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 6460, 7240, 7150, 7500, MRROW_HEATER_REQUEST, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 6600, 7100, 7600, 8100, MRROW_HEATER_REQUEST, kClrBack, kClrInput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 7510, 8290, 7150, 7500, MRROW_SUMMER, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 7650, 8150, 7600, 8100, MRROW_SUMMER, kClrBack, kClrInput, kClrInvalid, kStyleSunken},
    {OVI_NAME, 8560, 9340, 7150, 7500, MRROW_FLAME, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 8700, 9200, 7600, 8100, MRROW_FLAME, kClrBack, kClrFlame, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 8450, 8900, MRROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 8400, 8950, MRROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 9150, 9600, MRROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 9100, 9650, MRROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
};

// One item less would leave a zero-filled name item of row 0 at the end.
static_assert(aMiralroOverview[kMiralroOverviewCount - 1].dwPar == MRROW_DEVICE_STATE &&
                  aMiralroOverview[kMiralroOverviewCount - 1].wKind == OVI_VALUE,
              "52 items, the last the device state's value");

namespace {

// Several codes stand for two faults that the status byte's low nibble
// tells apart; each side has a number and texts of its own.
const BYTE kFaultUnknown = 0xFF;   // "Unnkown error code"
// The high nibble plays no part in the choice: status 0x24 counts as 4. StoreDetails still shows
// the whole byte beside the code.
const BYTE kStatusNibble = 0x0F;
// A masked status lies between 0 and 15, so -1 can't match it and such a row yields bOther every
// time.
const int kAnyStatus = -1;

// One fault code and the number or numbers it can stand for.
struct FaultMapRow {
    // The code as KLineWordHighFirst puts it together, first byte high: bytes 18 20 give 0x1820.
    WORD wCode;
    // An int and not a BYTE, so that -1 stays apart from every nibble. A value above 15 would
    // never match.
    int iStatus;      // the nibble of the first number; kAnyStatus: one number
    // In the rows with two numbers this is bOther with the top bit set, such as 0x83 beside 0x03.
    BYTE bForStatus;
    // Taken for every other nibble, and for any status in a kAnyStatus row; those rows repeat the
    // number in both fields.
    BYTE bOther;
};

// The search stops at the first row with the code, so a code may stand here once only; the order
// is otherwise free. Where a comment names two faults, the first belongs to the listed nibble:
// 0x1820 with nibble 1 gives 0x88, the interruption, with texts 12136 and 13136, and with any
// other nibble 0x08, the short circuit, with texts 12008 and 13008. A new number needs both of its
// texts and must not be 0xFF.
const FaultMapRow aMiralroFaultMap[] = {
    {0x1000, kAnyStatus, 0x01, 0x01},   // defective control unit
    {0x1800, kAnyStatus, 0x02, 0x02},   // no start
    {0x1801, 4, 0x83, 0x03},            // flame failure
    {0x1802, 2, 0x84, 0x04},            // operating voltage too low / supply voltage too high
    {0x1803, kAnyStatus, 0x05, 0x05},   // flame detected prior to combustion
    {0x1811, kAnyStatus, 0x06, 0x06},   // heating unit overheated
    {0x1813, kAnyStatus, 0x07, 0x07},   // heating unit interlocked
    {0x1820, 1, 0x88, 0x08},            // metering pump interruption / short circuit
    {0x1821, 1, 0x89, 0x09},            // combustion air fan interruption / short circuit
    {0x1822, 1, 0x8A, 0x0A},            // glow plug / flame monitor interruption / short circuit
    {0x1823, 1, 0x8B, 0x0B},            // circulating pump interruption / short circuit
    {0x1824, kAnyStatus, 0x13, 0x13},   // vehicle fan power circuit short circuit
};

}  // namespace

// StoreDetails calls this with the code from bytes 5 and 6 and the status from byte 7 of the
// answer to 17, and stores the result in the record's head row. It reads constants only, so it
// needs no connection and no run state.
BYTE MiralroFaultNumber(WORD wCode, BYTE bStatus)
{
    // A plain walk over the twelve rows is enough: it runs once per fault record read.
    for (const FaultMapRow& row : aMiralroFaultMap) {
        // The code alone decides the row. A status that doesn't match never moves the search on to
        // a later one.
        if (row.wCode != wCode) continue;
        // The masked status is compared as an int. Code 0x1801 with status 0x24 has nibble 4 and
        // gives 0x83; with status 0x21 it gives 0x03. Code 0x1803 gives 0x05 whatever the status.
        return row.iStatus == (bStatus & kStatusNibble) ? row.bForStatus : row.bOther;
    }
    // Reached for any code without a row, 0 included. The record is still filled, and its code row
    // shows the raw code and status in hex, so an unknown fault can be identified from there.
    return kFaultUnknown;
}
