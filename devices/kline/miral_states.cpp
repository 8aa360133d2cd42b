// The operating-state texts the Miralbe and the Miralro share: the units
// report the same codes with the same meanings.
#include "devices/kline/miral_layer.h"

// Code, number, text id; the last row ends the table. Every code once.
constexpr StateTextEntry aMiralStates[kMiralStateCount + 1] = {
    {0x00, 0, 10604},  // AUS / Off state
    {0x01, 1, 10615},  // FLA / Flame detector interrogation
    {0x02, 1, 10646},  // VGL / Glowing
    {0x03, 11, 10646},  // VGL / Glowing
    {0x04, 1, 10645},  // VFOE / Prestart fuel supply
    {0x05, 11, 10607},  // BFOE / Fuel supply
    {0x06, 12, 10607},  // BFOE / Fuel supply
    {0x07, 13, 10607},  // BFOE / Fuel supply
    {0x08, 15, 10607},  // BFOE / Fuel supply
    {0x09, 0, 10642},  // STZ / Stabilization time
    {0x0A, 14, 10607},  // BFOE / Fuel supply
    {0x0B, 1, 10617},  // FLM / Flame detector measuring phase
    {0x0C, 1, 10620},  // GSR / Glow plug ramp
    {0x10, 2, 10615},  // FLA / Flame detector interrogation
    {0x11, 2, 10620},  // GSR / Glow plug ramp
    {0x12, 3, 10620},  // GSR / Glow plug ramp
    {0x15, 0, 10606},  // BBVL / Combustion process full load
    {0x16, 1, 10629},  // LVT / Load change FL-PL
    {0x17, 2, 10629},  // LVT / Load change FL-PL
    {0x18, 0, 10605},  // BBTL / Combustion process part load
    {0x19, 1, 10627},  // LTV / Load change PL-FL
    {0x1A, 2, 10627},  // LTV / Load change PL-FL
    {0x1B, 31, 10600},  // ABR / Burn out
    {0x1C, 32, 10600},  // ABR / Burn out
    {0x1D, 21, 10646},  // VGL / Glowing
    {0x1E, 25, 10607},  // BFOE / Fuel supply
    {0x20, 22, 10600},  // ABR / Burn out
    {0x21, 23, 10600},  // ABR / Burn out
    {0x22, 24, 10600},  // ABR / Burn out
    {0x23, 1, 10632},  // RP / Control idle period
    {0x24, 2, 10632},  // RP / Control idle period
    {0x25, 4, 10646},  // VGL / Glowing
    {0x26, 5, 10646},  // VGL / Glowing
    {0x27, 6, 10646},  // VGL / Glowing
    {0x28, 2, 10645},  // VFOE / Prestart fuel supply
    {0x29, 42, 10607},  // BFOE / Fuel supply
    {0x2A, 33, 10607},  // BFOE / Fuel supply
    {0x2B, 2, 10617},  // FLM / Flame detector measuring phase
    {0x2C, 34, 10607},  // BFOE / Fuel supply
    {0x2D, 3, 10617},  // FLM / Flame detector measuring phase
    {0x30, 0, 10628},  // LUE / Ventilating
    {0x31, 0, 10685},  // GBU / Fan idle
    {0x32, 2, 10626},  // KUEG / Cooling
    {0x33, 0, 10640},  // STV / Interlock
    {0x34, 0, 10621},  // HGV / Heater interlock
    {0x35, 11, 10600},  // ABR / Burn out
    {0x36, 12, 10600},  // ABR / Burn out
    {0x37, 13, 10600},  // ABR / Burn out
    {0x38, 14, 10600},  // ABR / Burn out
    {0x39, 41, 10600},  // ABR / Burn out
    {0x3A, 42, 10600},  // ABR / Burn out
    {0x3B, 51, 10600},  // ABR / Burn out
    {0x3C, 61, 10600},  // ABR / Burn out
    {0x3D, 71, 10600},  // ABR / Burn out
    {0x3F, 1, 10626},  // KUEG / Cooling
    {0x40, 0, 10601},  // ABSCH / Deactivation
    {0x41, 0, 10656},  // HGE / Heater interlock deactivation
    {0x42, 0, 10655},  // HGA / Interlock save to memory
    {0x43, 3, 10615},  // FLA / Flame detector interrogation
    {0x44, 3, 10626},  // KUEG / Cooling
    {0x45, 4, 10626},  // KUEG / Cooling
    {0x46, 10, 10646},  // VGL / Glowing
    {0x47, 0, 10686},  // RUA / Idle time save to memory
    {0x48, 25, 10600},  // ABR / Burn out
    {0x49, 15, 10600},  // ABR / Burn out
    {0x4A, 16, 10600},  // ABR / Burn out
    {0x4B, 4, 10615},  // FLA / Flame detector interrogation
    {0x4C, 4, 10645},  // VFOE / Prestart fuel supply
    {0x4D, 5, 10645},  // VFOE / Prestart fuel supply
    {0x4E, 3, 10645},  // VFOE / Prestart fuel supply
    {0x50, 0, 10604},  // AUS / Off state
    {0x51, 1, 10615},  // FLA / Flame detector interrogation
    {0x52, 1, 10646},  // VGL / Glowing
    {0x53, 1, 10645},  // VFOE / Prestart fuel supply
    {0x54, 11, 10607},  // BFOE / Fuel supply
    {0x55, 1, 10617},  // FLM / Flame detector measuring phase
    {0x56, 2, 10646},  // VGL / Glowing
    {0x57, 3, 10646},  // VGL / Glowing
    {0x58, 21, 10607},  // BFOE / Fuel supply
    {0x59, 10, 10646},  // VGL / Glowing
    {0x5A, 11, 10646},  // VGL / Glowing
    {0x5B, 2, 10615},  // FLA / Flame detector interrogation
    {0x5C, 1, 10620},  // GSR / Glow plug ramp
    {0x5D, 2, 10620},  // GSR / Glow plug ramp
    {0x60, 2, 10617},  // FLM / Flame detector measuring phase
    {0x61, 0, 10606},  // BBVL / Combustion process full load
    {0x62, 1, 10629},  // LVT / Load change FL-PL
    {0x63, 2, 10629},  // LVT / Load change FL-PL
    {0x64, 0, 10605},  // BBTL / Combustion process part load
    {0x65, 1, 10627},  // LTV / Load change PL-FL
    {0x66, 2, 10627},  // LTV / Load change PL-FL
    {0x67, 32, 10600},  // ABR / Burn out
    {0x68, 22, 10600},  // ABR / Burn out
    {0x69, 23, 10600},  // ABR / Burn out
    {0x70, 24, 10600},  // ABR / Burn out
    {0x71, 3, 10626},  // KUEG / Cooling
    {0x72, 2, 10632},  // RP / Control idle period
    {0x73, 4, 10626},  // KUEG / Cooling
    {0x74, 4, 10646},  // VGL / Glowing
    {0x75, 33, 10607},  // BFOE / Fuel supply
    {0x76, 3, 10617},  // FLM / Flame detector measuring phase
    {0x77, 0, 10628},  // LUE / Ventilating
    {0x78, 2, 10626},  // KUEG / Cooling
    {0x79, 0, 10640},  // STV / Interlock
    {0x7A, 3, 10620},  // GSR / Glow plug ramp
    {0x7B, 4, 10620},  // GSR / Glow plug ramp
    {0x80, 0, 10621},  // HGV / Heater interlock
    {0x81, 11, 10600},  // ABR / Burn out
    {0x82, 12, 10600},  // ABR / Burn out
    {0x83, 13, 10600},  // ABR / Burn out
    {0x84, 1, 10626},  // KUEG / Cooling
    {0x85, 0, 10601},  // ABSCH / Deactivation
    {0x86, 0, 10656},  // HGE / Heater interlock deactivation
    {0x87, 0, 10687},  // HVA / Interlock save to memory
    {0x88, 0, 10686},  // RUA / Idle time save to memory
    {0x89, 25, 10600},  // ABR / Burn out
    {0x8A, 15, 10600},  // ABR / Burn out
    {0x8B, 3, 10615},  // FLA / Flame detector interrogation
    {0x8C, 4, 10615},  // FLA / Flame detector interrogation
    {0x8D, 5, 10646},  // VGL / Glowing
    {0x8E, 42, 10607},  // BFOE / Fuel supply
    {0x8F, 4, 10617},  // FLM / Flame detector measuring phase
    {0, 0, 0},
};

// One row less would end the table early at a zero-filled row.
static_assert(aMiralStates[kMiralStateCount - 1].bCode == 0x8F, "122 states, the last 8F");
static_assert(aMiralStates[kMiralStateCount].idText == 0, "the end row");
