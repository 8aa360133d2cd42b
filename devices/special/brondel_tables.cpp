// The Brondel module's constant tables: its message table, parameter
// definitions, operating-state texts, fault-code map and overview layout.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant, unused.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
// Overview fields: kind, left, right, top, bottom, row, back, on, off, style.
#include "devices/special/brondel.h"
#include "devices/special/brondel_handlers.h"
#include "core/parflags.h"

namespace {

const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                  // 0x2040
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;               // 0x5001
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                     // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                   // 0x5008
const DWORD kOpState = PARF_MEASURE | PARF_LIST_STATUS;                               // 0x4008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                  // 0x6008
// The nine records count their slot in the top byte, the ninth beyond the
// three bits ParfFaultSlot keeps: the unit's list is longer than the other
// modules'.
const DWORD kSlotStep = 0x1000000;

constexpr DWORD Slot(DWORD i)
{
    return i * kSlotStep;
}

}  // namespace

const MsgTableEntry aBrondelMsgTable[kBrondelMsgCount] = {
    {{0}, 0, MSG_INIT, 0, nullptr, OnRx_8F, 0, 0},   // sends nothing: the unit's own identification
    {{0x23, 0x03}, 2, MSG_FAST, 0, nullptr, OnRx_23_03, 0, 0},
    {{0x18, 0x00}, 2, 0, BRQ_CLEAR_FAULTS, nullptr, OnRx_18_00, 0, 0},
    {{0x10, 0x00}, 2, MSG_SLOW, BRQ_FAULT_RECORD, nullptr, OnRx_10_00, 0, 0},
    {{0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 0, BRQ_NEVER, nullptr, nullptr, 0, 0},
};

const ParDefinition aBrondelParDef[kBrondelParCount] = {
    {PF_STRING, 80, "", "", "", 11017, 0, kInfo},
    {PF_STRING, 80, "", "", "", 11020, 10014, kInfo},
    {PF_STRING, 80, "", "", "", 11021, 10014, kInfo},
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kMeasured},
    {PF_DOUBLE, 8, "0", "50", "0.1", 11007, 10003, kInput},
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},
    {PF_STRING, 40, "", "", "", 11010, 0, kInfo},
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},
    {PF_UINT32, 4, "0", "2", "1", 11006, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, kStatus},
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, kStatus},
    {PF_STRING, 160, "", "", "", 11002, 0, kOpState},
    {PF_STRING, 160, "", "", "", 11046, 0, kState},
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD + Slot(0)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(0)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(0)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(0)},
    {PF_UINT32, 4, "", "", "", 11025, 0, PARF_FAULT_HEAD + Slot(1)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(1)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(1)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(1)},
    {PF_UINT32, 4, "", "", "", 11026, 0, PARF_FAULT_HEAD + Slot(2)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(2)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(2)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(2)},
    {PF_UINT32, 4, "", "", "", 11027, 0, PARF_FAULT_HEAD + Slot(3)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(3)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(3)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(3)},
    {PF_UINT32, 4, "", "", "", 11028, 0, PARF_FAULT_HEAD + Slot(4)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(4)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(4)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(4)},
    {PF_UINT32, 4, "", "", "", 11029, 0, PARF_FAULT_HEAD + Slot(5)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(5)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(5)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(5)},
    {PF_UINT32, 4, "", "", "", 11030, 0, PARF_FAULT_HEAD + Slot(6)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(6)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(6)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(6)},
    {PF_UINT32, 4, "", "", "", 11031, 0, PARF_FAULT_HEAD + Slot(7)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(7)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(7)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(7)},
    {PF_UINT32, 4, "", "", "", 11032, 0, PARF_FAULT_HEAD + Slot(8)},
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL + Slot(8)},
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL + Slot(8)},
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL + Slot(8)},
};

// Code, number, text id; the last row ends the table.
const StateTextEntry aBrondelStates[kBrondelStateCount + 1] = {
    {0x00, 0, 10729},
    {0x01, 0, 10730},
    {0x02, 0, 10730},
    {0x03, 0, 10731},
    {0x04, 0, 10646},
    {0x05, 0, 10732},
    {0x06, 0, 10635},
    {0x07, 0, 10733},
    {0x08, 0, 10637},
    {0x09, 0, 10734},
    {0x0A, 0, 10661},
    {0x0B, 0, 10736},
    {0x0C, 0, 10737},
    {0x0D, 0, 10738},
    {0x0E, 0, 10739},
    {0x0F, 0, 10740},
    {0x10, 0, 10741},
    {0x11, 0, 10632},
    {0x12, 0, 10604},
    {0x13, 0, 10742},
    {0x14, 0, 10743},
    {0x15, 0, 10744},
    {0x16, 0, 10745},
    {0x17, 0, 10746},
    {0x18, 0, 10722},
    {0x19, 0, 10660},
    {0x1A, 0, 10747},
    {0, 0, 0},
};

const OverviewItem aBrondelOverview[kBrondelOverviewCount] = {
    {OVI_NAME, 200, 3900, 450, 900, BROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // BROW_SUPPLY_VOLTAGE
    {OVI_UNIT, 8700, 9700, 450, 900, BROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 450, 900, BROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 100, 450, BROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 450, 900, BROW_SUPPLY_VOLTAGE, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 1300, 1750, BROW_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // BROW_TEMPERATURE
    {OVI_UNIT, 8700, 9700, 1300, 1750, BROW_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 1300, 1750, BROW_TEMPERATURE, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 950, 1300, BROW_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 1300, 1750, BROW_TEMPERATURE, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 200, 3900, 2150, 2600, BROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // BROW_FLAME_DETECTOR
    {OVI_UNIT, 8700, 9700, 2150, 2600, BROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},
    {OVI_BAR, 4000, 8600, 2150, 2600, BROW_FLAME_DETECTOR, 0xC0C0C0, 0xFF8080, 0x808080, 0x00010000},
    {OVI_SCALE, 4000, 8600, 1800, 2150, BROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x00100000},
    {OVI_VALUE, 4000, 8600, 2150, 2600, BROW_FLAME_DETECTOR, 0xC0C0C0, 0x000000, 0x808080, 0x01300000},
    {OVI_NAME, 160, 940, 5450, 5800, BROW_FAN, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // BROW_FAN
    {OVI_LED, 300, 800, 5900, 6400, BROW_FAN, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 1560, 2340, 5450, 5800, BROW_FUEL_PUMP, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // BROW_FUEL_PUMP
    {OVI_LED, 1700, 2200, 5900, 6400, BROW_FUEL_PUMP, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 2960, 3740, 5450, 5800, BROW_GLOW_PLUG, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // BROW_GLOW_PLUG
    {OVI_LED, 3100, 3600, 5900, 6400, BROW_GLOW_PLUG, 0xC0C0C0, 0x20FFFF, 0x808080, 0x00010000},
    {OVI_NAME, 7160, 7940, 5450, 5800, BROW_MAIN_SWITCH, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // BROW_MAIN_SWITCH
    {OVI_LED, 7300, 7800, 5900, 6400, BROW_MAIN_SWITCH, 0xC0C0C0, 0x20FF20, 0x808080, 0x00010000},
    {OVI_NAME, 8560, 9340, 5450, 5800, BROW_FLAME_DETECTED, 0xC0C0C0, 0x000000, 0x808080, 0x08000000},  // BROW_FLAME_DETECTED
    {OVI_LED, 8700, 9200, 5900, 6400, BROW_FLAME_DETECTED, 0xC0C0C0, 0x2020FF, 0x808080, 0x00010000},
    {OVI_NAME, 200, 6500, 7450, 7900, BROW_OPERATING_STATE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // BROW_OPERATING_STATE
    {OVI_VALUE, 3500, 9700, 7400, 7950, BROW_OPERATING_STATE, 0xC0C0C0, 0x000000, 0x808080, 0x00010000},
    {OVI_NAME, 200, 6500, 8150, 8600, BROW_DEVICE_STATE, 0xC0C0C0, 0x000000, 0x808080, 0x04000000},  // BROW_DEVICE_STATE
    {OVI_VALUE, 3500, 9700, 8100, 8650, BROW_DEVICE_STATE, 0xC0C0C0, 0x000000, 0x808080, 0x00010000},
};

namespace {

struct FaultMapRow {
    BYTE bUnitCode;
    BYTE bDisplayCode;   // texts 12000 + code
};

const FaultMapRow aFaultMap[] = {
    {2, 2},      // "No start"
    {3, 3},      // "Flame failure"
    {4, 4},      // "Supply voltage too high"
    {5, 5},      // "Flame was detected prior to combustion"
    {6, 26},     // "Flame sensor short circuit"
    {7, 20},     // "Temperature sensor short circuit"
    {8, 136},    // "Metering pump interruption"
    {9, 9},      // "Combustion air fan short circuit"
    {10, 10},    // "Glow plug / flame monitor short circuit"
    {36, 132},   // "Operating voltage too low"
    {38, 154},   // "Flame sensor interruption"
    {39, 148},   // "Temperature sensor interruption"
    {40, 6},     // "Heating unit overheated"
    {41, 137},   // "Combustion air fan interruption"
    {42, 138},   // "Glow plug / flame monitor interruption"
    {104, 8},    // "Metering pump short circuit"
};

const BYTE kUnknownFault = 255;

}  // namespace

BYTE MapBrondelFault(BYTE bUnitCode)
{
    for (const FaultMapRow& row : aFaultMap)
        if (row.bUnitCode == bUnitCode) return row.bDisplayCode;
    return kUnknownFault;
}
