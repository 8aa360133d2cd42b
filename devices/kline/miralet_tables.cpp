// The Miralet module's constant tables: its message table, parameter
// definitions, operating-state texts, overview layout and fault-code map.
// Handlers and the views name parameter rows by index (MLROW_*): never move
// a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "devices/kline/miralet.h"

#include "core/protocol.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/kline_rows.h"
#include "devices/kline/miralet_handlers.h"
#include "core/parflags.h"

using namespace kline_rows;

constexpr ShortMsgTableEntry aMiraletMsgTable[kMiraletMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, miralet::OnRx_81},
    {{0x3C, 0x00}, 2, MSG_INIT, 0, nullptr, miralet::OnRx_3C_00},
    {{0xA1}, 1, MSG_SLOW, MLQ_FAULT_MEMORY, nullptr, miralet::OnRx_A1},
    {{0x14}, 1, 0, MLQ_CLEAR_FAULTS, nullptr, miralet::OnRx_14},
    {{0x31, 0x02}, 2, 0, MLQ_CLEAR_FAULTS_END, nullptr, miralet::OnRx_31_02},
    {{0x31, 0x01, 0x00}, 3, 0, MLQ_FUEL_PRIME, miralet::OnTx_31_01_00, miralet::OnRx_31_01_00},
    {{0x31, 0x23, 0x00}, 3, 0, MLQ_COMPONENT_TEST, miralet::OnTx_31_23_00, miralet::OnRx_31_23_00},
    {{0x2A, 0x01, 0x01}, 3, MSG_HEATER_ON, 0, nullptr, miralet::OnRx_2A_01_01},
    {{0x2A, 0x01, 0x02}, 3, MSG_HEATER_ON, 0, nullptr, miralet::OnRx_2A_01_02},
    {{0x25}, 1, 0, MLQ_HEATER_OFF, nullptr, miralet::OnRx_25},
    {{0x82}, 1, 0, MLQ_STOP_COMMUNICATION, nullptr, miralet::OnRx_82},
    {{0x31, 0x03}, 2, 0, MLQ_BLOCK_READ, nullptr, miralet::OnRx_31_03_R},
    {{0x31, 0x03}, 2, 0, MLQ_BLOCK_WRITE, nullptr, miralet::OnRx_31_03_W},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aMiraletMsgTable[kMiraletMsgCount - 1].dwReqBit == MLQ_BLOCK_WRITE, "13 entries, the last block write");
static_assert(aMiraletMsgTable[kMiraletMsgCount - 2].dwReqBit == MLQ_BLOCK_READ, "block read before block write");

constexpr ParDefinition aMiraletParDef[kMiraletParCount] = {
    {PF_UINT32, 4, "0", "100", "1", 11004, 10007, kActuator},  // 0
    {PF_DOUBLE, 8, "0", "5", "0.001", 11056, 10005, kActuator},  // 1
    {PF_UINT32, 4, "0", "1", "1", 11012, 0, kInput},  // 2
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, kStatus},  // 3
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, PARF_LIST_STATUS},  // 4
    {PF_UINT32, 4, "0", "1", "1", 11056, 0, PARF_LIST_STATUS},  // 5
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 6
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 7
    {PF_STRING, 80, "", "", "", 11010, 0, kInfo},  // 8
    {PF_STRING, 80, "", "", "", 11016, 0, kInfo},  // 9
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kMeasured},  // 10
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 11
    {PF_DOUBLE, 8, "0", "10", "0.1", 11007, 10003, kInput},  // 12
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 13
    {PF_STRING, 40, "", "", "", 11020, 0, kInfo},  // 14
    {PF_STRING, 40, "", "", "", 11021, 0, kInfo},  // 15
    {PF_STRING, 200, "", "", "", 11083, 0, kInfo},  // 16
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 17
    MIRAL_FAULT_RECORD_ROWS(11024, 0),  // 18-22
    MIRAL_FAULT_RECORD_ROWS(11025, kFaultRecord2),  // 23-27
    MIRAL_FAULT_RECORD_ROWS(11026, kFaultRecord3),  // 28-32
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 33
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 34
};

// One row more would not compile, one less leaves the last row zero-filled,
// without its name. The names meet their rows where each group begins.
static_assert(aMiraletParDef[kMiraletParCount - 1].idName == 11934, "35 rows, the last the adapter serial");
static_assert(aMiraletParDef[MLROW_VEHICLE_FAN].idName == 11015, "vehicle fan relay");
static_assert(aMiraletParDef[MLROW_OPERATING_STATE].idName == 11002, "operating state");
static_assert(aMiraletParDef[MLROW_FAULT_COUNT].idName == 11022, "count of faults");
static_assert(aMiraletParDef[MLROW_FAULT_FIRST + MLFP_FAULT].idName == 11024, "fault 1");
static_assert(aMiraletParDef[MLROW_FAULT_FIRST + kMiraletFaultRecordRows + MLFP_FAULT].idName == 11025, "fault 2");
static_assert(aMiraletParDef[MLROW_FAULT_FIRST + 2 * kMiraletFaultRecordRows + MLFP_FAULT].idName == 11026,
              "fault 3");
static_assert(aMiraletParDef[MLROW_FAULT_FIRST + 2 * kMiraletFaultRecordRows + MLFP_STATE].idName ==
                  11036,
              "the state closes the last record");
static_assert(MLROW_FAULT_FIRST + kMiraletFaultRecords * kMiraletFaultRecordRows == MLROW_DEVICE_STATE,
              "the device state follows the three records");
static_assert(aMiraletParDef[MLROW_DEVICE_STATE].idName == 11046, "device state");

// Code, number, text id; the last row ends the table.
constexpr StateTextEntry aMiraletStates[kMiraletStateCount + 1] = {
    {0x01, 0, 10604},  // AUS / Off state
    {0x02, 0, 10690},  // ABVER / Switch off delay
    {0x03, 0, 10601},  // ABSCH / Deactivation
    {0x04, 0, 10628},  // LUE / Ventilating
    {0x05, 0, 10615},  // FLA / Flame detector interrogation
    {0x06, 1, 10691},  // VG / Pre-glowing
    {0x07, 1, 10692},  // SZ / Savety time
    {0x08, 0, 10693},  // NLSW / After-run, start-up repetition
    {0x09, 2, 10691},  // VG / Pre-glowing
    {0x0A, 2, 10692},  // SZ / Savety time
    {0x0B, 0, 10642},  // STZ / Stabilization time
    {0x0C, 2, 10694},  // ZST / Intermediate state
    {0x0D, 0, 10606},  // BBVL / Combustion process full load
    {0x0E, 2, 10694},  // ZST / Intermediate state
    {0x0F, 0, 10605},  // BBTL / Combustion process part load
    {0x10, 0, 10632},  // RP / Control idle period
    {0x11, 0, 10695},  // NA / OFF after-run
    {0x12, 0, 10696},  // NAD / Diesel OFF after-run
    {0x13, 0, 10697},  // NAB / Gasoline OFF after-run
    {0x14, 0, 10698},  // NADRV / Diesel OFF full load after-run
    {0x15, 0, 10699},  // NADSL / Diesel OFF start load after-run
    {0x16, 1, 10699},  // NADSL / Diesel OFF start load after-run
    {0x17, 0, 10700},  // NADA / Diesel OFF after-run
    {0x18, 0, 10701},  // NADV / Diesel OFF after-run full load
    {0x19, 0, 10702},  // NABV / Gasoline OFF after-run full load
    {0x1A, 0, 10703},  // NAE / OFF after-run end
    {0x1B, 1, 10704},  // NRP / After-run prior to control idle period
    {0x1C, 2, 10704},  // NRP / After-run prior to control idle period
    {0x1D, 1, 10705},  // NTLRP / After-run prior to control idle period of CPPL
    {0x1E, 2, 10705},  // NTLRP / After-run prior to control idle period of CPPL
    {0x1F, 1, 10706},  // NST / After-run due to fault
    {0x20, 2, 10706},  // NST / After-run due to fault
    {0x21, 0, 10640},  // STV / Interlock
    {0x22, 0, 10707},  // UEHV / Overheat lock-out
    {0x23, 0, 10708},  // UEHE / Overheating lock-out deactivation
    {0x24, 0, 10709},  // UEHA / Overheat save to memory
    {0, 0, 0},
};

// One row less would end the table early at a zero-filled row.
static_assert(aMiraletStates[kMiraletStateCount - 1].bCode == 0x24, "36 states, the last overheat save to memory");
static_assert(aMiraletStates[kMiraletStateCount].idText == 0, "the end row");

constexpr OverviewItem aMiraletOverview[kMiraletOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, MLROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 450, 900, MLROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 450, 900, MLROW_SUPPLY_VOLTAGE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 100, 450, MLROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 450, 900, MLROW_SUPPLY_VOLTAGE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 1300, 1750, MLROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 1300, 1750, MLROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 1300, 1750, MLROW_TEMPERATURE, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 950, 1300, MLROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 1300, 1750, MLROW_TEMPERATURE, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 2150, 2600, MLROW_VALVE_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 2150, 2600, MLROW_VALVE_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 2150, 2600, MLROW_VALVE_FREQUENCY, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 1800, 2150, MLROW_VALVE_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 2150, 2600, MLROW_VALVE_FREQUENCY, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3000, 3450, MLROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3000, 3450, MLROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3000, 3450, MLROW_GLOW_PLUG_POWER, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 2650, 3000, MLROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3000, 3450, MLROW_GLOW_PLUG_POWER, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 200, 3900, 3850, 4300, MLROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_UNIT, 8700, 9700, 3850, 4300, MLROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_BAR, 4000, 8600, 3850, 4300, MLROW_FLAME_DETECTOR, kClrBack, kClrBar, kClrInvalid, kStyleSunken},
    {OVI_SCALE, 4000, 8600, 3500, 3850, MLROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleScale},
    {OVI_VALUE, 4000, 8600, 3850, 4300, MLROW_FLAME_DETECTOR, kClrBack, kClrText, kClrInvalid, kStyleBarValue},
    {OVI_NAME, 160, 940, 7150, 7500, MLROW_FAN, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 300, 800, 7600, 8100, MLROW_FAN, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 1840, 2620, 7150, 7500, MLROW_VALVE, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 1980, 2480, 7600, 8100, MLROW_VALVE, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 3520, 4300, 7150, 7500, MLROW_GLOW_PLUG, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 3660, 4160, 7600, 8100, MLROW_GLOW_PLUG, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 5200, 5980, 7150, 7500, MLROW_PUMP, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 5340, 5840, 7600, 8100, MLROW_PUMP, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 6880, 7660, 7150, 7500, MLROW_VEHICLE_FAN, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 7020, 7520, 7600, 8100, MLROW_VEHICLE_FAN, kClrBack, kClrYellow, kClrInvalid, kStyleSunken},
    {OVI_NAME, 8560, 9340, 7150, 7500, MLROW_SUMMER, kClrBack, kClrText, kClrInvalid, kStyleLampName},
    {OVI_LED, 8700, 9200, 7600, 8100, MLROW_SUMMER, kClrBack, kClrGreen, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 8450, 8900, MLROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 8400, 8950, MLROW_OPERATING_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
    {OVI_NAME, 200, 6500, 9150, 9600, MLROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleName},
    {OVI_VALUE, 3500, 9700, 9100, 9650, MLROW_DEVICE_STATE, kClrBack, kClrText, kClrInvalid, kStyleSunken},
};

// One item less would leave a zero-filled name item of row 0 at the end.
static_assert(aMiraletOverview[kMiraletOverviewCount - 1].dwPar == MLROW_DEVICE_STATE &&
                  aMiraletOverview[kMiraletOverviewCount - 1].wKind == OVI_VALUE,
              "41 items, the last the device state's value");

namespace {

// Several unit codes stand for two faults that the record's kind nibble
// tells apart (kind 1 mostly the interruption or undervoltage side); each
// side has a code and texts of its own.
const BYTE kFaultKindOpen = 1;

const KLineFaultMapRow aMiraletFaultMap[] = {
    {0x9000, 1, 1},      // defective control unit
    {0x9003, 53, 53},    // EOL programming has not been carried out
    {0x9800, 2, 2},      // no start
    {0x9801, 131, 3},    // flame failure
    {0x9802, 132, 4},    // operating voltage too low / supply voltage too high
    {0x9810, 154, 26},   // flame sensor interruption / short circuit
    {0x9811, 6, 6},      // heating unit overheated
    {0x9820, 144, 16},   // coolant changeover valve open / short circuit
    {0x9821, 137, 9},    // combustion air fan interruption / short circuit
    {0x9822, 138, 10},   // glow plug / flame monitor interruption / short circuit
    {0x9823, 139, 11},   // circulating pump interruption / short circuit
    {0x9824, 19, 19},    // vehicle fan power circuit short circuit
};

}  // namespace

BYTE MiraletFaultCode(WORD wCode, BYTE bKind)
{
    return KLineMapFaultCode(aMiraletFaultMap, wCode, bKind == kFaultKindOpen);
}
