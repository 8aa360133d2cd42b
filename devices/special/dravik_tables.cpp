// The Dravik module's constant tables: parameter rows, operating states,
// fault map and overview. Rows are named by index in dravik.cpp: never move
// a row. Fields of a row: format, size (texts: LsChars of their characters), minimum, maximum, default, name id,
// unit id, flags.
#include "devices/special/special_listener_rows.h"
#include "devices/special/special_modules.h"

const ParDefinition aDravikParDef[kDravikParCount] = {
    {PF_STRING, LsChars(16), "", "", "", 11116, 0, kLsfIdent},                  // 0 part number
    {PF_STRING, LsChars(20), "", "", "", 11107, 0, kLsfIdentSummary},           // 1 test program number
    {PF_STRING, LsChars(20), "", "", "", 11048, 0, kLsfIdentSummary},           // 2 device name
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kLsfMeasured},      // 3 temperature
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kLsfStatusTrend},          // 4 flame detected
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kLsfMeasured},     // 5 supply voltage
    {PF_STRING, LsChars(160), "", "", "", 11120, 0, kLsfStatus},                // 6 actual operating state
    {PF_STRING, LsChars(160), "", "", "", 11121, 0, kLsfStatus},                // 7 previous operating state
    LISTENER_FAULT_ROWS(LsChars(20)),                                           // 8 .. 24
    {PF_STRING, LsChars(160), "", "", "", 11046, 0, kLsfDeviceState},           // 25 device state
    LISTENER_SERIAL_ROW,                                               // 26
};

const StateTextEntry aDravikStates[kDravikStatesRows + 1] = {
    {0x00, 0, 10748},  // START / Program start
    {0x01, 0, 10749},  // UPFA / Circulating pump without heating function
    {0x02, 0, 10681},  // KOMP / Component test
    {0x03, 0, 10750},  // TEST / Test program
    {0x04, 0, 10608},  // BMS / Combustion air fan start
    {0x05, 1, 10646},  // VGL / Glowing
    {0x06, 0, 10660},  // FL / Stray light interrogation
    {0x07, 0, 10661},  // VL / Prestart
    {0x08, 0, 10733},  // RSZ / Remaining savety time
    {0x09, 0, 10751},  // AST / interrogation 1st/2nd start attempt
    {0x0A, 2, 10646},  // VGL / Glowing
    {0x0B, 0, 10752},  // FLS / Flame stabilization
    {0x0C, 0, 10753},  // LRG / Power control
    {0x0D, 0, 10754},  // AKP / interrogation KP-break
    {0x0E, 0, 10755},  // KPP / KP-break > 5KW
    {0x0F, 0, 10632},  // RP / Control idle period
    {0x10, 0, 10756},  // BT / Cooling
    {0x11, 0, 10757},  // WTR / waiting for T < control temp. - 5K
    {0x12, 0, 10758},  // NI / New initialization
    {0x13, 0, 10623},  // KBUE / Fuel bubble compensation
    {0x14, 0, 10759},  // SZFA / Savety time flame interruption
    {0x15, 0, 10760},  // NLFH / After-run flame detected
    {0x16, 0, 10739},  // NLT / After-run from part load
    {0x17, 0, 10741},  // NL / After-run
    {0x18, 0, 10730},  // HSA / Main switch interrogation
    {0x19, 0, 10671},  // SN / After-run due to fault
    {0x1C, 1, 10716},  // EEP / EEPROM programming
    {0x1D, 2, 10716},  // EEP / EEPROM programming
    {0x1E, 0, 10640},  // STV / Interlock
    {0, 0, 0},
};

namespace {
struct FaultMapRow {
    BYTE bRaw;
    BYTE bCode;
};
const FaultMapRow aDravikFaults[] = {
    {1, 2}, {2, 3}, {3, 132}, {4, 5}, {19, 4}, {21, 26}, {22, 20}, {23, 8}, {24, 9},
    {25, 25}, {37, 154}, {38, 148}, {39, 136}, {40, 137}, {41, 153}, {56, 149}, {72, 149},
};
}  // namespace

BYTE MapDravikFault(BYTE bRaw)
{
    for (const FaultMapRow& r : aDravikFaults) {
        if (r.bRaw == bRaw) return r.bCode;
    }
    return kListenerUnknownFault;
}

const OverviewItem aDravikOverview[kDravikOverviewCount] = {
    LISTENER_VALUE_GROUP(5, 450, 900, 100),
    LISTENER_VALUE_GROUP(3, 1300, 1750, 950),
    LISTENER_FLAME_LAMP(4),
    LISTENER_TEXT_LINE(6, 6600, 7050, 6550, 7100),
    LISTENER_TEXT_LINE(7, 7300, 7750, 7250, 7800),
    LISTENER_TEXT_LINE(25, 8700, 9150, 8650, 9200),
};
