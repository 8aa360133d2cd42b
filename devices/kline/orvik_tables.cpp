// The Orvik module's constant tables: its message table, parameter
// definitions, decoders, fault list and overview layout.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant, unused.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "devices/kline/orvik.h"
#include "devices/kline/orvik_handlers.h"
#include "core/parflags.h"

namespace {

// Holds the constant data that makes the shared seven-byte code work for the Orvik. The message
// table ties each telegram to its request bit, builder and answer handler; the handlers reach the
// module, its run variables, the decoder rows and the fault list through OrvikWorld. Decoded
// values land in parameter rows, which are addressed by their position in aOrvikParDef. The
// overview refers to the same row numbers, so a change to OrvikRow must be followed in all of
// these tables.
const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                  // 0x2040
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;               // 0x5001
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                     // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                   // 0x5008
// Like kStatus but with the summary flag in place of the trend flag; the device state, a text row,
// uses it.
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                  // 0x6008
const DWORD kWork = PARF_SUMMARY | PARF_WORKDATA;                                     // 0x2020
// The numbers are those of the component test: glow plug 1 and fan 2 are within this limit, the
// fuel pump with 4 is above it.
const BYTE kLastSwitchedComponent = 2;   // 31 02 switches the glow plug and the fan

}  // namespace

// The rows of class 0 each carry a request bit, while the fast rows carry none; the fault record
// A1 00 has both a class and a bit. Too many entries do not compile, but a missing one would leave
// a zeroed row at the end, so kOrvikMsgCount must be kept in step.
const MsgTableEntry aOrvikMsgTable[kOrvikMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, OnRx_81, 0, 0},
    {{0x21, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, OnRx_21_02, 0, 0},
    {{0x21, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, OnRx_21_03, 0, 0},
    {{0x21, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_INIT, 0, nullptr, OnRx_21_04, 0, 0},
    {{0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, ORQ_FAULT_RECORD, OnTx_A1_00, OnRx_A1_00, 0, 0},
    {{0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, ORQ_CLEAR_FAULTS, nullptr, OnRx_14, 0, 0},
    {{0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1D_01, 0, 0},
    {{0x22, 0x1D, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1D_02, 0, 0},
    {{0x22, 0x1D, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1D_03, 0, 0},
    {{0x22, 0x1D, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1D_04, 0, 0},
    {{0x22, 0x1D, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1D_05, 0, 0},
    {{0x22, 0x1E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1E_01, 0, 0},
    {{0x22, 0x1E, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1E_02, 0, 0},
    {{0x22, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_FAST, 0, nullptr, OnRx_22_1E_03, 0, 0},
    {{0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, MSG_SLOW, 0, nullptr, OnRx_22_22, 0, 0},
    {{0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, ORQ_DIAG_ON, nullptr, OnRx_10_81, 0, 0},
    {{0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, ORQ_DIAG_OFF, nullptr, OnRx_20, 0, 0},
    {{0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, ORQ_DOWNLOAD, nullptr, OnRx_34_01, 0, 0},
    {{0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 0, ORQ_EEPROM_READ, OnTx_22_21, OnRx_22_21, 0, 0},
    {{0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, ORQ_EEPROM_WRITE, OnTx_2E_21, OnRx_2E_21, 0, 0},
    {{0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 7, 0, ORQ_TEST_RUN, OnTx_31_01, OnRx_31_01, 0, 0},
    {{0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 0, ORQ_TEST_ACTUATOR, OnTx_31_02, OnRx_31_02, 0, 0},
};

// An entry belongs to the row whose number is its position, so the order must follow OrvikRow
// exactly; the compiler does not notice two swapped entries. The fault records take three entries
// each from row 20 on: the third record begins at 20 + 2 * 3 = 26, where the entry with
// ParfFaultSlot(3) stands. The first record's entries carry no slot.
const ParDefinition aOrvikParDef[kOrvikParCount] = {
    {PF_STRING, 80, "", "", "", 11017, 0, kInfo},
    {PF_STRING, 80, "", "", "", 11097, 10014, kInfo},
    {PF_STRING, 40, "", "", "", 11048, 0, kInfo},
    {PF_STRING, 40, "", "", "", 11010, 0, kInfo},
    {PF_STRING, 40, "", "", "", 11098, 0, kInfo},
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},
    {PF_UINT32, 4, "0", "100", "1", 11059, 10007, kMeasured},
    {PF_INT32, 4, "-40", "120", "1", 11099, 10006, kMeasured},
    {PF_INT32, 4, "-40", "120", "1", 11100, 10006, kMeasured},
    {PF_DOUBLE, 8, "0", "6", "0.001", 11007, 10003, kInput},
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},
    {PF_UINT32, 4, "0", "1", "1", 11053, 0, kInput},
    {PF_UINT32, 4, "0", "1", "1", 11052, 0, kInput},
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", 11106, 0, PARF_LIST_STATUS},
    {PF_STRING, 160, "", "", "", 11046, 0, kState},
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL},
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE},
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD | ParfFaultSlot(2)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(2)},
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD | ParfFaultSlot(3)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(3)},
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD | ParfFaultSlot(4)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(4)},
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD | ParfFaultSlot(5)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(5)},
    {PF_UINT32, 4, "", "", "", 11039, 10015, kWork},
    {PF_UINT32, 4, "", "", "", 11105, 0, kWork},
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},
};

// Beyond the rows every unit fills (kline_decode.h).
constexpr KLineDecodeRow aOrvikDecoders[kOrvikDecoderCount] = {
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 0, OROW_MAIN_SWITCH, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 2, OROW_PTO, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 4, OROW_GENERATOR, 0, 0},
    {{0x1E, 0x01}, 2, KDK_STATE_FIELD, 6, 6, OROW_FLAME_DETECTED, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 0, OROW_FUEL_PUMP, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 2, OROW_GLOW_PLUG, 0, 0},
    {{0x1E, 0x02}, 2, KDK_STATE_FIELD, 6, 4, OROW_FAN, 0, 0},
    {{0x1E, 0x03}, 2, KDK_STATE_FIELD, 6, 0, OROW_ADR, 0, 0},
    {{0x22}, 1, KDK_WORD, 5, 0, OROW_WORKING_HOURS, 0, 0},
    {{0x22}, 1, KDK_WORD, 7, 0, OROW_GLOW_PLUG_CYCLES, 0, 0},
};
// Stops the build when a decoder row is missing: the table would then end in a zeroed entry whose
// dwRow is 0, not OROW_GLOW_PLUG_CYCLES. A new row at the end needs this check changed too.
static_assert(aOrvikDecoders[kOrvikDecoderCount - 1].dwRow == OROW_GLOW_PLUG_CYCLES, "10 rows, the last the cycles");

// Serves as the template argument of KLineUnitHandlers, which needs an object with linkage. The
// extern declaration in orvik.h gives it external linkage; a const object would otherwise be
// private to its file.
const KLineUnitWorld OrvikWorld = {
    &Orvik, &OrvikRun, aOrvikDecoders, kOrvikDecoderCount, &OrvikFaults,
    TRUE,     // the right key bytes are the probe's verdict
    TRUE,     // 10 81 and 20 set the diagnostic mode
    kLastSwitchedComponent,
};

// Record i, counted from zero, begins at row 20 + 3 * i, so five records fill rows 20 to 34. A
// sixth would begin at 35, which is OROW_WORKING_HOURS; more records need new row numbers first.
const KLineFaultList OrvikFaults = {
    OROW_FAULT_FIRST, kOrvikFaultRecordRows, kOrvikFaultRecords, OROW_FAULT_COUNT, OROW_DEVICE_STATE,
    1,        // A1 01 asks for the first record
    FALSE,    // a sixth record is counted, not stored
    KLineFaultCode,
    nullptr,
};

namespace {

using kline_overview::kLampGreen;
using kline_overview::kLampRed;
using kline_overview::kLampYellow;

// Seven lamps on the places of ten: the actuators, the inputs, the flame.
constexpr KLineUnitLamp aLamps[] = {
    {0, OROW_FAN, kLampYellow},
    {1, OROW_FUEL_PUMP, kLampYellow},
    {2, OROW_GLOW_PLUG, kLampYellow},
    {5, OROW_MAIN_SWITCH, kLampGreen},
    {6, OROW_PTO, kLampGreen},
    {7, OROW_GENERATOR, kLampGreen},
    {9, OROW_FLAME_DETECTED, kLampRed},
};
// One set of bands is passed for all seven lamps. Their places are 0 to 2, 5 to 7 and 9, so 3, 4
// and 8 stay empty.
constexpr KLineUnitLampBands kLampBands = {6300, 6650, 6750, 7250};
// The device state is the only text row of this overview.
constexpr KLineUnitTextRow aTexts[] = {{OROW_DEVICE_STATE, 8300, 8750, 8250, 8800}};

}  // namespace

// Worked out at compile time. The declared count must equal the length the function returns for
// these lamps and texts, since arrays of different length do not convert; after a change to
// either, a wrong kOrvikOverviewCount shows up as a build error.
constexpr std::array<OverviewItem, kOrvikOverviewCount> aOrvikOverview = KLineUnitOverview(aLamps, kLampBands, aTexts);
