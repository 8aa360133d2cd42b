// What the Miralfi shares with the Miralpe: the operating-state rows and the
// overview layout.
//
// The state rows: code, number and text id, grouped by text (short / long
// form in the comment). The first row of a code is the one found
// (FormatStateText, LogStateTransition), so a module whose unit names a few
// codes otherwise puts its own rows before these (MiralStateTable). Every
// code stands once.
#pragma once
#include <windows.h>

#include <array>
#include <cstddef>

#include "core/protocol.h"
#include "devices/kline/kline_decode.h"

const std::size_t kMiralpeStateRowCount = 123;

constexpr StateTextEntry kMiralpeStateRows[kMiralpeStateRowCount] = {
    {0x35, 11, 10600},  // ABR / Burn out
    {0x36, 12, 10600},  // ABR / Burn out
    {0x37, 13, 10600},  // ABR / Burn out
    {0x38, 14, 10600},  // ABR / Burn out
    {0x49, 15, 10600},  // ABR / Burn out
    {0x4A, 16, 10600},  // ABR / Burn out
    {0x20, 22, 10600},  // ABR / Burn out
    {0x21, 23, 10600},  // ABR / Burn out
    {0x22, 24, 10600},  // ABR / Burn out
    {0x48, 25, 10600},  // ABR / Burn out
    {0x1B, 31, 10600},  // ABR / Burn out
    {0x1C, 32, 10600},  // ABR / Burn out
    {0x39, 41, 10600},  // ABR / Burn out
    {0x3A, 42, 10600},  // ABR / Burn out
    {0x3B, 51, 10600},  // ABR / Burn out
    {0x3C, 61, 10600},  // ABR / Burn out
    {0x3D, 71, 10600},  // ABR / Burn out
    {0x41, 81, 10600},  // ABR / Burn out
    {0x81, 11, 10600},  // ABR / Burn out
    {0x82, 12, 10600},  // ABR / Burn out
    {0x83, 13, 10600},  // ABR / Burn out
    {0x8A, 15, 10600},  // ABR / Burn out
    {0x68, 22, 10600},  // ABR / Burn out
    {0x69, 23, 10600},  // ABR / Burn out
    {0x70, 24, 10600},  // ABR / Burn out
    {0x89, 25, 10600},  // ABR / Burn out
    {0x67, 32, 10600},  // ABR / Burn out
    {0x40, 0, 10601},  // ABSCH / Deactivation
    {0x85, 0, 10601},  // ABSCH / Deactivation
    {0x00, 0, 10604},  // AUS / Off state
    {0x50, 0, 10604},  // AUS / Off state
    {0x15, 0, 10606},  // BBVL / Combustion process full load
    {0x61, 0, 10606},  // BBVL / Combustion process full load
    {0x18, 0, 10605},  // BBTL / Combustion process part load
    {0x64, 0, 10605},  // BBTL / Combustion process part load
    {0x05, 11, 10607},  // BFOE / Fuel supply
    {0x06, 12, 10607},  // BFOE / Fuel supply
    {0x07, 13, 10607},  // BFOE / Fuel supply
    {0x0A, 14, 10607},  // BFOE / Fuel supply
    {0x08, 15, 10607},  // BFOE / Fuel supply
    {0x1E, 25, 10607},  // BFOE / Fuel supply
    {0x2A, 33, 10607},  // BFOE / Fuel supply
    {0x2C, 34, 10607},  // BFOE / Fuel supply
    {0x29, 42, 10607},  // BFOE / Fuel supply
    {0x54, 11, 10607},  // BFOE / Fuel supply
    {0x58, 21, 10607},  // BFOE / Fuel supply
    {0x75, 33, 10607},  // BFOE / Fuel supply
    {0x8E, 42, 10607},  // BFOE / Fuel supply
    {0x34, 0, 10621},  // HGV / Heater interlock
    {0x80, 0, 10621},  // HGV / Heater interlock
    {0x01, 1, 10615},  // FLA / Flame detector interrogation
    {0x10, 2, 10615},  // FLA / Flame detector interrogation
    {0x43, 3, 10615},  // FLA / Flame detector interrogation
    {0x4B, 4, 10615},  // FLA / Flame detector interrogation
    {0x51, 1, 10615},  // FLA / Flame detector interrogation
    {0x5B, 2, 10615},  // FLA / Flame detector interrogation
    {0x8B, 3, 10615},  // FLA / Flame detector interrogation
    {0x8C, 4, 10615},  // FLA / Flame detector interrogation
    {0x0B, 1, 10617},  // FLM / Flame detector measuring phase
    {0x2B, 2, 10617},  // FLM / Flame detector measuring phase
    {0x2D, 3, 10617},  // FLM / Flame detector measuring phase
    {0x55, 1, 10617},  // FLM / Flame detector measuring phase
    {0x60, 2, 10617},  // FLM / Flame detector measuring phase
    {0x76, 3, 10617},  // FLM / Flame detector measuring phase
    {0x8F, 4, 10617},  // FLM / Flame detector measuring phase
    {0x31, 0, 10685},  // GBU / Fan idle
    {0x0C, 1, 10620},  // GSR / Glow plug ramp
    {0x11, 2, 10620},  // GSR / Glow plug ramp
    {0x12, 3, 10620},  // GSR / Glow plug ramp
    {0x5C, 1, 10620},  // GSR / Glow plug ramp
    {0x5D, 2, 10620},  // GSR / Glow plug ramp
    {0x7A, 3, 10620},  // GSR / Glow plug ramp
    {0x7B, 4, 10620},  // GSR / Glow plug ramp
    {0x3F, 1, 10626},  // KUEG / Cooling
    {0x32, 2, 10626},  // KUEG / Cooling
    {0x44, 3, 10626},  // KUEG / Cooling
    {0x45, 4, 10626},  // KUEG / Cooling
    {0x42, 5, 10626},  // KUEG / Cooling
    {0x84, 1, 10626},  // KUEG / Cooling
    {0x78, 2, 10626},  // KUEG / Cooling
    {0x71, 3, 10626},  // KUEG / Cooling
    {0x73, 4, 10626},  // KUEG / Cooling
    {0x30, 0, 10628},  // LUE / Ventilating
    {0x77, 0, 10628},  // LUE / Ventilating
    {0x16, 1, 10629},  // LVT / Load change FL-PL
    {0x17, 2, 10629},  // LVT / Load change FL-PL
    {0x62, 1, 10629},  // LVT / Load change FL-PL
    {0x63, 2, 10629},  // LVT / Load change FL-PL
    {0x19, 1, 10627},  // LTV / Load change PL-FL
    {0x1A, 2, 10627},  // LTV / Load change PL-FL
    {0x65, 1, 10627},  // LTV / Load change PL-FL
    {0x66, 2, 10627},  // LTV / Load change PL-FL
    {0x23, 1, 10632},  // RP / Control idle period
    {0x24, 2, 10632},  // RP / Control idle period
    {0x72, 2, 10632},  // RP / Control idle period
    {0x47, 0, 10686},  // RUA / Idle time save to memory
    {0x88, 0, 10686},  // RUA / Idle time save to memory
    {0x09, 0, 10642},  // STZ / Stabilization time
    {0x33, 0, 10640},  // STV / Interlock
    {0x79, 0, 10640},  // STV / Interlock
    {0x3E, 0, 10644},  // USA / Decision state
    {0x04, 1, 10645},  // VFOE / Prestart fuel supply
    {0x28, 2, 10645},  // VFOE / Prestart fuel supply
    {0x4E, 3, 10645},  // VFOE / Prestart fuel supply
    {0x4C, 4, 10645},  // VFOE / Prestart fuel supply
    {0x4D, 5, 10645},  // VFOE / Prestart fuel supply
    {0x53, 1, 10645},  // VFOE / Prestart fuel supply
    {0x02, 1, 10646},  // VGL / Glowing
    {0x46, 10, 10646},  // VGL / Glowing
    {0x03, 11, 10646},  // VGL / Glowing
    {0x1D, 21, 10646},  // VGL / Glowing
    {0x25, 4, 10646},  // VGL / Glowing
    {0x26, 5, 10646},  // VGL / Glowing
    {0x27, 6, 10646},  // VGL / Glowing
    {0x52, 1, 10646},  // VGL / Glowing
    {0x59, 10, 10646},  // VGL / Glowing
    {0x5A, 11, 10646},  // VGL / Glowing
    {0x56, 2, 10646},  // VGL / Glowing
    {0x57, 3, 10646},  // VGL / Glowing
    {0x74, 4, 10646},  // VGL / Glowing
    {0x8D, 5, 10646},  // VGL / Glowing
    {0x86, 0, 10656},  // HGE / Heater interlock deactivation
    {0x87, 0, 10687},  // HVA / Interlock save to memory
};

static_assert(kMiralpeStateRows[kMiralpeStateRowCount - 1].bCode == 0x87, "123 rows, the last HVA");

// A module's state table: its own rows first, then the shared ones, then
// the end row (text id 0).
template <std::size_t nOwn>
constexpr std::array<StateTextEntry, nOwn + kMiralpeStateRowCount + 1> MiralStateTable(
    const std::array<StateTextEntry, nOwn>& own)
{
    std::array<StateTextEntry, nOwn + kMiralpeStateRowCount + 1> rows{};
    std::size_t i = 0;
    for (const StateTextEntry& r : own) rows[i++] = r;
    for (const StateTextEntry& r : kMiralpeStateRows) rows[i++] = r;
    rows[i] = {0, 0, 0};
    return rows;
}

// The overview's rows: five bars top to bottom, then the lamps of the five
// outputs, the three inputs and the flame, then the operating state and
// the device state as text rows.
struct MiralOverviewRows {
    DWORD adwBars[kKLineUnitBarRows];
    DWORD adwOutputs[5];
    DWORD adwInputs[3];
    DWORD dwFlame;
    DWORD dwOperatingState;
    DWORD dwDeviceState;
};
const std::size_t kMiralOverviewItems = kKLineUnitBarItems + 2 * 9 + 2 * 2;

constexpr std::array<OverviewItem, kMiralOverviewItems> MiralOverview(const MiralOverviewRows& r)
{
    using namespace kline_overview;
    const WORD kNineLampStep = 1050;
    const KLineUnitLamp lamps[] = {
        {0, r.adwOutputs[0], kLampYellow}, {1, r.adwOutputs[1], kLampYellow}, {2, r.adwOutputs[2], kLampYellow},
        {3, r.adwOutputs[3], kLampYellow}, {4, r.adwOutputs[4], kLampYellow}, {5, r.adwInputs[0], kLampGreen},
        {6, r.adwInputs[1], kLampGreen},   {7, r.adwInputs[2], kLampGreen},   {8, r.dwFlame, kLampRed},
    };
    const KLineUnitLampBands bands = {7150, 7500, 7600, 8100};
    const KLineUnitTextRow texts[] = {
        {r.dwOperatingState, 8450, 8900, 8400, 8950},
        {r.dwDeviceState, 9150, 9600, 9100, 9650},
    };
    return KLineOverview(r.adwBars, kNineLampStep, lamps, bands, texts);
}
