// The Kobran module's constant tables: parameter rows, operating states,
// fault map and overview. Rows are named by index in kobran.cpp: never move
// a row. Fields of a row: format, size (texts: LsChars of their characters), minimum, maximum, default, name id,
// unit id, flags.
#include "devices/special/special_listener_rows.h"
#include "devices/special/special_modules.h"

const ParDefinition aKobranParDef[kKobranParCount] = {
    {PF_STRING, LsChars(16), "", "", "", 11116, 0, kLsfIdent},                  // 0 part number
    {PF_STRING, LsChars(10), "", "", "", 11107, 0, kLsfIdentSummary},           // 1 test program number
    {PF_STRING, LsChars(20), "", "", "", 11048, 0, kLsfIdentSummary},           // 2 device name
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kLsfMeasured},      // 3 temperature
    {PF_STRING, LsChars(40), "", "", "", 11007, 0, kLsfInput},                  // 4 flame detector text
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kLsfStatusTrend},          // 5 flame detected
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kLsfMeasured},     // 6 supply voltage
    {PF_STRING, LsChars(80), "", "", "", 11120, 0, kLsfStatus},                 // 7 actual operating state
    {PF_STRING, LsChars(80), "", "", "", 11121, 0, kLsfStatus},                 // 8 previous operating state
    LISTENER_FAULT_ROWS(LsChars(10)),                                           // 9 .. 25
    {PF_STRING, LsChars(80), "", "", "", 11046, 0, kLsfDeviceState},            // 26 device state
    LISTENER_SERIAL_ROW,                                               // 27
};

const StateTextEntry aKobranStates[kKobranStatesRows + 1] = {
    {0x00, 0, 10748},  // START / Program start
    {0x01, 0, 10749},  // UPFA / Circulating pump without heating function
    {0x02, 0, 10750},  // TEST / Test program
    {0x03, 0, 10646},  // VGL / Glowing
    {0x04, 0, 10660},  // FL / Stray light interrogation
    {0x05, 0, 10661},  // VL / Prestart
    {0x06, 2, 10739},  // NLT / After-run from part load
    {0x07, 0, 10733},  // RSZ / Remaining savety time
    {0x08, 0, 10751},  // AST / interrogation 1st/2nd start attempt
    {0x09, 0, 10635},  // SPUE / Purge
    {0x0A, 0, 10752},  // FLS / Flame stabilization
    {0x0B, 0, 10766},  // ATV / TL/VL interrogation
    {0x0C, 0, 10761},  // BM25 / Combustion air fan start 25%
    {0x0D, 0, 10762},  // BM50 / Combustion air fan start 50%
    {0x0E, 0, 10735},  // VL / Full load
    {0x0F, 1, 10737},  // VLTL / Full load -> part load
    {0x10, 2, 10737},  // VLTL / Full load -> part load
    {0x11, 0, 10738},  // TL / Part load
    {0x12, 2, 10706},  // NST / After-run due to fault
    {0x13, 0, 10632},  // RP / Control idle period
    {0x14, 0, 10756},  // BT / Cooling
    {0x15, 0, 10763},  // W75 / waiting for T < 75°C
    {0x16, 0, 10752},  // FLS / Flame stabilization
    {0x17, 1, 10623},  // KBUE / Fuel bubble compensation
    {0x18, 1, 10759},  // SZFA / Savety time flame interruption
    {0x19, 2, 10623},  // KBUE / Fuel bubble compensation
    {0x1A, 2, 10759},  // SZFA / Savety time flame interruption
    {0x1B, 1, 10706},  // NST / After-run due to fault
    {0x1C, 0, 10717},  // TRS / After-run ADR
    {0x1E, 1, 10740},  // NLV / After-run from full load
    {0x1F, 2, 10740},  // NLV / After-run from full load
    {0x20, 0, 10681},  // KOMP / Component test
    {0x21, 3, 10740},  // NLV / After-run from full load
    {0x22, 3, 10739},  // NLT / After-run from part load
    {0x23, 2, 10741},  // NL / After-run
    {0x24, 3, 10741},  // NL / After-run
    {0x25, 0, 10640},  // STV / Interlock
    {0x26, 1, 10739},  // NLT / After-run from part load
    {0x28, 0, 10758},  // NI / New initialization
    {0x29, 1, 10741},  // NL / After-run
    {0x2A, 3, 10706},  // NST / After-run due to fault
    {0x2B, 0, 10765},  // EEPR / Reading EEPROM
    {0x2C, 1, 10716},  // EEP / EEPROM programming
    {0x2D, 2, 10716},  // EEP / EEPROM programming
    {0x2E, 2, 10646},  // VGL / Glowing
    {0x2F, 0, 10767},  // ADV / Diesel/Gasoline interrogation
    {0x3B, 0, 10764},  // V / Interlock
    {0x3C, 0, 10755},  // KPP / KP-break > 5KW
    {0, 0, 0},
};

namespace {
struct FaultMapRow {
    BYTE bRaw;
    BYTE bCode;
};
const FaultMapRow aKobranFaults[] = {
    {1, 2}, {2, 3}, {3, 132}, {4, 5}, {19, 4}, {21, 26}, {22, 20}, {23, 8}, {24, 9}, {25, 25},
    {37, 154}, {38, 148}, {39, 136}, {40, 137}, {41, 153}, {56, 149}, {66, 3}, {72, 149}, {73, 25}, {136, 149},
};
}  // namespace

BYTE MapKobranFault(BYTE bRaw)
{
    for (const FaultMapRow& r : aKobranFaults) {
        if (r.bRaw == bRaw) return r.bCode;
    }
    return kListenerUnknownFault;
}

const OverviewItem aKobranOverview[kKobranOverviewCount] = {
    LISTENER_VALUE_GROUP(6, 450, 900, 100),
    LISTENER_VALUE_GROUP(3, 1300, 1750, 950),
    LISTENER_FLAME_LAMP(5),
    LISTENER_TEXT_LINE(7, 6600, 7050, 6550, 7100),
    LISTENER_TEXT_LINE(8, 7300, 7750, 7250, 7800),
    LISTENER_TEXT_LINE(26, 8700, 9150, 8650, 9200),
};
