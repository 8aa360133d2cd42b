// The Orvik module's constant tables: its message table, parameter
// definitions and overview layout.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant, unused.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "devices/kline/orvik.h"
#include "devices/kline/orvik_handlers.h"
#include "core/parflags.h"

namespace {

// String ids of the names and units (text in the string scripts).
const DWORD kIdsIdent = 11017;
const DWORD kIdsDate = 11097;
const DWORD kIdsDeviceName = 11048;
const DWORD kIdsFuelType = 11010;
const DWORD kIdsVoltageClass = 11098;
const DWORD kIdsSupplyVoltage = 11000;
const DWORD kIdsHeatingEnergy = 11059;
const DWORD kIdsSetTemperature = 11099;
const DWORD kIdsCurrentTemperature = 11100;
const DWORD kIdsFlameDetector = 11007;
const DWORD kIdsFan = 11006;
const DWORD kIdsGlowPlug = 11004;
const DWORD kIdsFuelPump = 11005;
const DWORD kIdsMainSwitch = 11011;
const DWORD kIdsPto = 11053;
const DWORD kIdsGenerator = 11052;
const DWORD kIdsFlameDetected = 11014;
const DWORD kIdsAdr = 11106;
const DWORD kIdsDeviceState = 11046;
const DWORD kIdsFaultCount = 11022;
const DWORD kIdsFault1 = 11024;
const DWORD kIdsFault2 = 11025;
const DWORD kIdsFault3 = 11026;
const DWORD kIdsFault4 = 11027;
const DWORD kIdsFault5 = 11028;
const DWORD kIdsCode = 11125;
const DWORD kIdsFaultState = 11033;
const DWORD kIdsWorkingHours = 11039;
const DWORD kIdsGlowPlugCycles = 11105;
const DWORD kIdsAdapterSerial = 11934;
const DWORD kIdsUnitWeekYear = 10014;
const DWORD kIdsUnitVolt = 10025;
const DWORD kIdsUnitPercent = 10007;
const DWORD kIdsUnitDegrees = 10006;
const DWORD kIdsUnitOhm = 10003;
const DWORD kIdsUnitHours = 10015;

const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                  // 0x2040
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;               // 0x5001
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                     // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                   // 0x5008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                  // 0x6008
const DWORD kWork = PARF_SUMMARY | PARF_WORKDATA;                                     // 0x2020

}  // namespace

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

const ParDefinition aOrvikParDef[kOrvikParCount] = {
    {PF_STRING, 80, "", "", "", kIdsIdent, 0, kInfo},
    {PF_STRING, 80, "", "", "", kIdsDate, kIdsUnitWeekYear, kInfo},
    {PF_STRING, 40, "", "", "", kIdsDeviceName, 0, kInfo},
    {PF_STRING, 40, "", "", "", kIdsFuelType, 0, kInfo},
    {PF_STRING, 40, "", "", "", kIdsVoltageClass, 0, kInfo},
    {PF_DOUBLE, 8, "0", "20", "0.01", kIdsSupplyVoltage, kIdsUnitVolt, kMeasured},
    {PF_UINT32, 4, "0", "100", "1", kIdsHeatingEnergy, kIdsUnitPercent, kMeasured},
    {PF_INT32, 4, "-40", "120", "1", kIdsSetTemperature, kIdsUnitDegrees, kMeasured},
    {PF_INT32, 4, "-40", "120", "1", kIdsCurrentTemperature, kIdsUnitDegrees, kMeasured},
    {PF_DOUBLE, 8, "0", "6", "0.001", kIdsFlameDetector, kIdsUnitOhm, kInput},
    {PF_UINT32, 4, "0", "1", "1", kIdsFan, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", kIdsGlowPlug, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", kIdsFuelPump, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", kIdsMainSwitch, 0, kInput},
    {PF_UINT32, 4, "0", "1", "1", kIdsPto, 0, kInput},
    {PF_UINT32, 4, "0", "1", "1", kIdsGenerator, 0, kInput},
    {PF_UINT32, 4, "0", "1", "1", kIdsFlameDetected, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", kIdsAdr, 0, PARF_LIST_STATUS},
    {PF_STRING, 160, "", "", "", kIdsDeviceState, 0, kState},
    {PF_UINT32, 4, "", "", "", kIdsFaultCount, 0, PARF_FAULT_COUNT},
    {PF_UINT32, 4, "", "", "", kIdsFault1, 0, PARF_FAULT_HEAD},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL},
    {PF_UINT32, 4, "", "", "", kIdsFaultState, 0, PARF_FAULT_STATE},
    {PF_UINT32, 4, "", "", "", kIdsFault2, 0, PARF_FAULT_HEAD | ParfFaultSlot(2)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},
    {PF_UINT32, 4, "", "", "", kIdsFaultState, 0, PARF_FAULT_STATE | ParfFaultSlot(2)},
    {PF_UINT32, 4, "", "", "", kIdsFault3, 0, PARF_FAULT_HEAD | ParfFaultSlot(3)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},
    {PF_UINT32, 4, "", "", "", kIdsFaultState, 0, PARF_FAULT_STATE | ParfFaultSlot(3)},
    {PF_UINT32, 4, "", "", "", kIdsFault4, 0, PARF_FAULT_HEAD | ParfFaultSlot(4)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},
    {PF_UINT32, 4, "", "", "", kIdsFaultState, 0, PARF_FAULT_STATE | ParfFaultSlot(4)},
    {PF_UINT32, 4, "", "", "", kIdsFault5, 0, PARF_FAULT_HEAD | ParfFaultSlot(5)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(5)},
    {PF_UINT32, 4, "", "", "", kIdsFaultState, 0, PARF_FAULT_STATE | ParfFaultSlot(5)},
    {PF_UINT32, 4, "", "", "", kIdsWorkingHours, kIdsUnitHours, kWork},
    {PF_UINT32, 4, "", "", "", kIdsGlowPlugCycles, 0, kWork},
    {PF_UINT32, 4, "0", "-1", "1", kIdsAdapterSerial, 0, kInfo},
};

const OverviewItem aOrvikOverview[kOrvikOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, OROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // OROW_SUPPLY_VOLTAGE
    {OVI_UNIT, 8700, 9700, 450, 900, OROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 450, 900, OROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 100, 450, OROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 450, 900, OROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 1300, 1750, OROW_SET_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // OROW_SET_TEMPERATURE
    {OVI_UNIT, 8700, 9700, 1300, 1750, OROW_SET_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 1300, 1750, OROW_SET_TEMPERATURE, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 950, 1300, OROW_SET_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 1300, 1750, OROW_SET_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 2150, 2600, OROW_CURRENT_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // OROW_CURRENT_TEMPERATURE
    {OVI_UNIT, 8700, 9700, 2150, 2600, OROW_CURRENT_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 2150, 2600, OROW_CURRENT_TEMPERATURE, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 1800, 2150, OROW_CURRENT_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 2150, 2600, OROW_CURRENT_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 3000, 3450, OROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // OROW_FLAME_DETECTOR
    {OVI_UNIT, 8700, 9700, 3000, 3450, OROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 3000, 3450, OROW_FLAME_DETECTOR, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 2650, 3000, OROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 3000, 3450, OROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 3850, 4300, OROW_HEATING_ENERGY, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // OROW_HEATING_ENERGY
    {OVI_UNIT, 8700, 9700, 3850, 4300, OROW_HEATING_ENERGY, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 3850, 4300, OROW_HEATING_ENERGY, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 3500, 3850, OROW_HEATING_ENERGY, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 3850, 4300, OROW_HEATING_ENERGY, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 160, 940, 6300, 6650, OROW_FAN, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // OROW_FAN
    {OVI_LED, 300, 800, 6750, 7250, OROW_FAN, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 1093, 1873, 6300, 6650, OROW_FUEL_PUMP, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // OROW_FUEL_PUMP
    {OVI_LED, 1233, 1733, 6750, 7250, OROW_FUEL_PUMP, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 2026, 2806, 6300, 6650, OROW_GLOW_PLUG, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // OROW_GLOW_PLUG
    {OVI_LED, 2166, 2666, 6750, 7250, OROW_GLOW_PLUG, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 4825, 5605, 6300, 6650, OROW_MAIN_SWITCH, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // OROW_MAIN_SWITCH
    {OVI_LED, 4965, 5465, 6750, 7250, OROW_MAIN_SWITCH, 0xC0C0C0, 0x20FF20, 0x808080, 0x00010000},
    {OVI_NAME, 5758, 6538, 6300, 6650, OROW_PTO, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // OROW_PTO
    {OVI_LED, 5898, 6398, 6750, 7250, OROW_PTO, 0xC0C0C0, 0x20FF20, 0x808080, 0x00010000},
    {OVI_NAME, 6691, 7471, 6300, 6650, OROW_GENERATOR, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // OROW_GENERATOR
    {OVI_LED, 6831, 7331, 6750, 7250, OROW_GENERATOR, 0xC0C0C0, 0x20FF20, 0x808080, 0x00010000},
    {OVI_NAME, 8557, 9337, 6300, 6650, OROW_FLAME_DETECTED, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // OROW_FLAME_DETECTED
    {OVI_LED, 8697, 9197, 6750, 7250, OROW_FLAME_DETECTED, 0xC0C0C0, 0x2020FF, 0x808080, 0x00010000},
    {OVI_NAME, 200, 6500, 8300, 8750, OROW_DEVICE_STATE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // OROW_DEVICE_STATE
    {OVI_VALUE, 3500, 9700, 8250, 8800, OROW_DEVICE_STATE, 0xC0C0C0, 0x000000, 0x808080, 0x00010000},
};
