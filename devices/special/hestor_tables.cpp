// The Hestor module's constant tables: parameter rows, temperature curve,
// fault map and overview. Rows are named by index in hestor.cpp: never move
// a row. Fields of a row: format, size (texts: LsChars of their characters), minimum, maximum, default, name id,
// unit id, flags.
#include "devices/special/special_listener_rows.h"
#include "devices/special/special_modules.h"

const ParDefinition aHestorParDef[kHestorParCount] = {
    {PF_STRING, LsChars(16), "", "", "", 11116, 0, kLsfIdent},                  // 0 part number
    {PF_STRING, LsChars(10), "", "", "", 11107, 0, kLsfIdentSummary},           // 1 test program number
    {PF_STRING, LsChars(20), "", "", "", 11048, 0, kLsfIdentSummary},           // 2 device name
    {PF_INT32, 4, "-20", "120", "1", 11001, 10006, kLsfMeasured},      // 3 temperature
    {PF_DOUBLE, 8, "0", "5", "0.01", 11109, 10025, kLsfMeasured},      // 4 flame sensor voltage
    {PF_STRING, LsChars(40), "", "", "", 11007, 0, kLsfInput},                  // 5 flame detector
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kLsfMeasured},     // 6 supply voltage
    LISTENER_FAULT_ROWS(LsChars(10)),                                           // 7 .. 23
    {PF_STRING, LsChars(80), "", "", "", 11046, 0, kLsfDeviceState},            // 24 device state
    LISTENER_SERIAL_ROW,                                               // 25
};

// Degrees Celsius by the raw temperature byte.
const SHORT aHestorTemperature[256] = {
    133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133,  // raw 0
    133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133, 133,  // raw 16
    132, 130, 129, 128, 127, 126, 124, 123, 122, 121, 120, 118, 117, 116, 115, 114,  // raw 32
    113, 112, 111, 110, 109, 108, 108, 107, 106, 105, 104, 104, 103, 102, 101, 100,  // raw 48
    100, 99, 98, 97, 96, 96, 95, 95, 94, 93, 93, 92, 91, 91, 90, 89,  // raw 64
    89, 88, 87, 87, 86, 86, 85, 85, 84, 83, 83, 82, 82, 81, 81, 80,  // raw 80
    80, 79, 79, 78, 78, 77, 77, 76, 76, 75, 75, 74, 74, 73, 73, 72,  // raw 96
    72, 71, 71, 70, 70, 69, 69, 68, 68, 68, 67, 67, 66, 66, 65, 65,  // raw 112
    65, 64, 64, 63, 63, 62, 62, 61, 61, 60, 60, 59, 59, 58, 58, 57,  // raw 128
    57, 56, 56, 55, 55, 54, 54, 53, 53, 53, 52, 52, 51, 51, 50, 50,  // raw 144
    50, 49, 49, 48, 48, 47, 47, 46, 46, 45, 45, 44, 44, 43, 43, 42,  // raw 160
    42, 41, 40, 40, 39, 39, 38, 38, 37, 36, 36, 35, 35, 34, 34, 33,  // raw 176
    33, 32, 31, 30, 30, 29, 28, 28, 27, 26, 26, 25, 24, 24, 23, 22,  // raw 192
    22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7,  // raw 208
    7, 5, 3, 1, 0, -1, -3, -4, -6, -8, -9, -11, -13, -14, -16, -18,  // raw 224
    -20, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21,  // raw 240
};

namespace {
struct FaultMapRow {
    BYTE bRaw;
    BYTE bCode;
};
const FaultMapRow aHestorFaults[] = {
    {1, 2}, {2, 3}, {4, 5}, {19, 4}, {21, 26}, {22, 20}, {23, 16},
    {26, 54}, {35, 132}, {37, 154}, {38, 148}, {39, 144}, {42, 182},
};
}  // namespace

BYTE MapHestorFault(BYTE bRaw)
{
    for (const FaultMapRow& r : aHestorFaults) {
        if (r.bRaw == bRaw) return r.bCode;
    }
    return kListenerUnknownFault;
}

const OverviewItem aHestorOverview[kHestorOverviewCount] = {
    LISTENER_VALUE_GROUP(6, 450, 900, 100),
    LISTENER_VALUE_GROUP(3, 1300, 1750, 950),
    LISTENER_VALUE_GROUP(4, 2150, 2600, 1800),
    LISTENER_TEXT_LINE(5, 7600, 8050, 7550, 8100),
    LISTENER_TEXT_LINE(24, 8300, 8750, 8250, 8800),
};
