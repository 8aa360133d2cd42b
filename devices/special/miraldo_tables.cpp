// The Miraldo module's constant tables: its block table, parameter
// definitions and overview layout.
// Block table fields: title and data, count, class, request bit, group
// index, reads a group.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "core/msg_walker.h"
#include "core/parflags.h"
#include "devices/special/miraldo.h"

namespace {

// String ids of the names and units (text in the string scripts).
const DWORD kIdsSupplyVoltage = 11000;
const DWORD kIdsTemperature = 11001;
const DWORD kIdsGlowPlug = 11004;
const DWORD kIdsFuelPump = 11005;
const DWORD kIdsFan = 11006;
// The ids in this group follow no numeric order, and only kIdsFault1 is ever added to, so the
// others can be moved on their own.
const DWORD kIdsCirculatingPump = 11003;
const DWORD kIdsVehicleFan = 11015;
const DWORD kIdsCustomerIdent = 11083;
const DWORD kIdsOperatingState = 11002;
const DWORD kIdsFaultCount = 11022;
const DWORD kIdsFault1 = 11024;          // "Fault 1" .. "Fault 4" follow in order
// One text serves the detail row of all four faults; the slot number in the row's flags tells them
// apart, not the name.
const DWORD kIdsCode = 11125;
const DWORD kIdsDeviceState = 11046;
const DWORD kIdsUnitVolt = 10025;
const DWORD kIdsUnitDegrees = 10006;
// A definition without a unit has 0 in the unit field instead of one of these ids.
const DWORD kIdsUnitPercent = 10007;

const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                  // 0x2040
// kMeasured, kActuator and kStatus differ only in their list flag; all three carry the measure and
// trend flags.
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;               // 0x5001
const DWORD kActuator = PARF_MEASURE | PARF_TREND | PARF_LIST_ACTUATOR;               // 0x5004
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                   // 0x5008
// Like kStatus but without the trend flag: it marks the operating state, which is a string and not
// a number.
const DWORD kOpState = PARF_MEASURE | PARF_LIST_STATUS;                               // 0x4008
// kOpState plus the summary flag.
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                  // 0x6008

}  // namespace

// MiraldoSelect returns an index into this table, so row order is the order of the walks. The four
// group rows must stay adjacent, because the fast walk runs on until an entry that is not fast.
// The clear row has class 0: it enters the initial pass only while its request bit is pending, and
// otherwise waits for the request walk. The count is the payload length without counter and end
// byte: a group row's 2 bytes become a block with length byte 4 and 5 bytes in all. The group
// index is the second payload byte minus 1.
const MiraldoBlockEntry aMiraldoBlocks[kMiraldoEntryCount] = {
    {{kMiraldoTitleFaults}, 1, MSG_SLOW, MRQ_FAULTS, 0, FALSE},
    {{kMiraldoTitleClear}, 1, 0, MRQ_CLEAR_FAULTS, 0, FALSE},
    {{kMiraldoTitleGroup, 0x01}, 2, MSG_FAST, 0, 0, TRUE},
    {{kMiraldoTitleGroup, 0x02}, 2, MSG_FAST, 0, 1, TRUE},
    {{kMiraldoTitleGroup, 0x03}, 2, MSG_FAST, 0, 2, TRUE},
    {{kMiraldoTitleGroup, 0x04}, 2, MSG_FAST, 0, 3, TRUE},
};

// Names do not identify a row: fan, glow plug and fuel pump each occur twice, once as a 0 to 100
// percent value and once as a 0 or 1 state that carries only the status list flag. Temperature is
// the signed integer because its range starts at -40. Empty limits mark the strings and the fault
// rows. Each fault slot from 1 to 4 has a head row directly followed by its detail row, with name
// id and slot rising together: 11024 with slot 1, 11027 with slot 4. An initializer with fewer
// rows than kMiraldoParCount still compiles and leaves zeroed rows at the end.
const ParDefinition aMiraldoParDef[kMiraldoParCount] = {
    {PF_DOUBLE, 8, "0", "20", "0.01", kIdsSupplyVoltage, kIdsUnitVolt, kMeasured},
    {PF_INT32, 4, "-40", "120", "1", kIdsTemperature, kIdsUnitDegrees, kMeasured},
    {PF_UINT32, 4, "0", "100", "1", kIdsGlowPlug, kIdsUnitPercent, kActuator},
    {PF_UINT32, 4, "0", "100", "1", kIdsFuelPump, kIdsUnitPercent, kActuator},
    {PF_UINT32, 4, "0", "100", "1", kIdsFan, kIdsUnitPercent, kActuator},
    {PF_UINT32, 4, "0", "1", "1", kIdsFan, 0, PARF_LIST_STATUS},
    {PF_UINT32, 4, "0", "1", "1", kIdsGlowPlug, 0, PARF_LIST_STATUS},
    {PF_UINT32, 4, "0", "1", "1", kIdsFuelPump, 0, PARF_LIST_STATUS},
    {PF_UINT32, 4, "0", "1", "1", kIdsCirculatingPump, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", kIdsVehicleFan, 0, kStatus},
    {PF_STRING, 200, "", "", "", kIdsCustomerIdent, 0, kInfo},
    {PF_STRING, 160, "", "", "", kIdsOperatingState, 0, kOpState},
    {PF_UINT32, 4, "", "", "", kIdsFaultCount, 0, PARF_FAULT_COUNT},
    {PF_UINT32, 4, "", "", "", kIdsFault1 + 0, 0, PARF_FAULT_HEAD | ParfFaultSlot(1)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(1)},
    {PF_UINT32, 4, "", "", "", kIdsFault1 + 1, 0, PARF_FAULT_HEAD | ParfFaultSlot(2)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(2)},
    {PF_UINT32, 4, "", "", "", kIdsFault1 + 2, 0, PARF_FAULT_HEAD | ParfFaultSlot(3)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(3)},
    {PF_UINT32, 4, "", "", "", kIdsFault1 + 3, 0, PARF_FAULT_HEAD | ParfFaultSlot(4)},
    {PF_STRING, 20, "", "", "", kIdsCode, 0, PARF_FAULT_DETAIL | ParfFaultSlot(4)},
    {PF_STRING, 160, "", "", "", kIdsDeviceState, 0, kState},
};

// The five bar groups repeat every 850 units downwards (bar tops 450, 1300, 2150, 3000, 3850),
// with the scale in the 350 units above its bar. The value shares the bar's rectangle and comes
// after it. The five lamps repeat every 2100 units to the right, each centred under its name: 160
// to 940 and 300 to 800 both have their middle at 550. In the two text lines at the bottom the
// name's rectangle reaches into the value's, and the value again comes second. Only bars and lamps
// have an on colour; elsewhere it is 0.
const OverviewItem aMiraldoOverview[kMiraldoOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, MROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0, 0x808080, 0x04000000},  // MROW_SUPPLY_VOLTAGE
    {OVI_UNIT, 8700, 9700, 450, 900, MROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 450, 900, MROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 100, 450, MROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 450, 900, MROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 1300, 1750, MROW_TEMPERATURE, 0xC0C0C0, 0, 0x808080, 0x04000000},  // MROW_TEMPERATURE
    {OVI_UNIT, 8700, 9700, 1300, 1750, MROW_TEMPERATURE, 0xC0C0C0, 0, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 1300, 1750, MROW_TEMPERATURE, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 950, 1300, MROW_TEMPERATURE, 0xC0C0C0, 0, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 1300, 1750, MROW_TEMPERATURE, 0xC0C0C0, 0, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 2150, 2600, MROW_FUEL_PUMP, 0xC0C0C0, 0, 0x808080, 0x04000000},  // MROW_FUEL_PUMP
    {OVI_UNIT, 8700, 9700, 2150, 2600, MROW_FUEL_PUMP, 0xC0C0C0, 0, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 2150, 2600, MROW_FUEL_PUMP, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 1800, 2150, MROW_FUEL_PUMP, 0xC0C0C0, 0, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 2150, 2600, MROW_FUEL_PUMP, 0xC0C0C0, 0, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 3000, 3450, MROW_GLOW_PLUG, 0xC0C0C0, 0, 0x808080, 0x04000000},  // MROW_GLOW_PLUG
    {OVI_UNIT, 8700, 9700, 3000, 3450, MROW_GLOW_PLUG, 0xC0C0C0, 0, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 3000, 3450, MROW_GLOW_PLUG, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 2650, 3000, MROW_GLOW_PLUG, 0xC0C0C0, 0, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 3000, 3450, MROW_GLOW_PLUG, 0xC0C0C0, 0, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 3850, 4300, MROW_FAN, 0xC0C0C0, 0, 0x808080, 0x04000000},  // MROW_FAN
    {OVI_UNIT, 8700, 9700, 3850, 4300, MROW_FAN, 0xC0C0C0, 0, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 3850, 4300, MROW_FAN, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 3500, 3850, MROW_FAN, 0xC0C0C0, 0, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 3850, 4300, MROW_FAN, 0xC0C0C0, 0, 0x808080, 0x01300000},
    {OVI_NAME, 160, 940, 7150, 7500, MROW_FAN_ON, 0xC0C0C0, 0, 0x808080, 0x08000000},  // MROW_FAN_ON
    {OVI_LED, 300, 800, 7600, 8100, MROW_FAN_ON, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 2260, 3040, 7150, 7500, MROW_FUEL_PUMP_ON, 0xC0C0C0, 0, 0x808080, 0x08000000},  // MROW_FUEL_PUMP_ON
    {OVI_LED, 2400, 2900, 7600, 8100, MROW_FUEL_PUMP_ON, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 4360, 5140, 7150, 7500, MROW_GLOW_PLUG_ON, 0xC0C0C0, 0, 0x808080, 0x08000000},  // MROW_GLOW_PLUG_ON
    {OVI_LED, 4500, 5000, 7600, 8100, MROW_GLOW_PLUG_ON, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 6460, 7240, 7150, 7500, MROW_CIRCULATING_PUMP, 0xC0C0C0, 0, 0x808080, 0x08000000},  // MROW_CIRCULATING_PUMP
    {OVI_LED, 6600, 7100, 7600, 8100, MROW_CIRCULATING_PUMP, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 8560, 9340, 7150, 7500, MROW_VEHICLE_FAN, 0xC0C0C0, 0, 0x808080, 0x08000000},  // MROW_VEHICLE_FAN
    {OVI_LED, 8700, 9200, 7600, 8100, MROW_VEHICLE_FAN, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 200, 6500, 8450, 8900, MROW_OPERATING_STATE, 0xC0C0C0, 0, 0x808080, 0x04000000},  // MROW_OPERATING_STATE
    {OVI_VALUE, 3500, 9700, 8400, 8950, MROW_OPERATING_STATE, 0xC0C0C0, 0, 0x808080, 0x00010000},
    {OVI_NAME, 200, 6500, 9150, 9600, MROW_DEVICE_STATE, 0xC0C0C0, 0, 0x808080, 0x04000000},  // MROW_DEVICE_STATE
    {OVI_VALUE, 3500, 9700, 9100, 9650, MROW_DEVICE_STATE, 0xC0C0C0, 0, 0x808080, 0x00010000},
};
