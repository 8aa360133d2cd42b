// The overview items the Quillon's and the Fernlink's layouts are built of,
// in 1/10000 of the client area: a value group of five items (name, unit,
// bar, scale above the bar, value) at its top; an indicator pair (label
// above, lamp below) at place k of the lamp row, in the lamp's colour; a
// state line (name and value). Groups and pairs at one place show whichever
// row is available.
#pragma once
#include "core/device_types.h"
#include "devices/nbus/zunder_rows.h"

const COLORREF kZunderLampYellow = 0x20FFFF;
const COLORREF kZunderLampGreen = 0x20FF20;
const COLORREF kZunderLampRed = 0x2020FF;

// clang-format off
#define ZUNDER_VALUE_GROUP(top, row) \
    {OVI_NAME, 200, 3900, (top), (top) + 450, (row), 0xC0C0C0, 0x000000, 0x808080, OVS_LEFT}, \
    {OVI_UNIT, 8700, 9700, (top), (top) + 450, (row), 0xC0C0C0, 0x000000, 0x808080, OVS_LEFT}, \
    {OVI_BAR, 4000, 8600, (top), (top) + 450, (row), 0xC0C0C0, 0xFF8080, 0x808080, OVS_SUNKEN}, \
    {OVI_SCALE, 4000, 8600, (top) - 350, (top), (row), 0xC0C0C0, 0x000000, 0x808080, OVS_MARGIN_X}, \
    {OVI_VALUE, 4000, 8600, (top), (top) + 450, (row), 0xC0C0C0, 0x000000, 0x808080, OVS_TRANSPARENT | OVS_MARGIN_Y | OVS_MARGIN_X}

#define ZUNDER_LAMP_PAIR(k, row, lamp) \
    {OVI_NAME, 160 + 646 * (k), 940 + 646 * (k), 7150, 7500, (row), 0xC0C0C0, 0x000000, 0x808080, OVS_SHORTNAME}, \
    {OVI_LED, 300 + 646 * (k), 800 + 646 * (k), 7600, 8100, (row), 0xC0C0C0, (lamp), 0x808080, OVS_SUNKEN}

#define ZUNDER_STATE_LINE(top, row) \
    {OVI_NAME, 200, 6500, (top), (top) + 450, (row), 0xC0C0C0, 0x000000, 0x808080, OVS_LEFT}, \
    {OVI_VALUE, 3500, 9700, (top) - 50, (top) + 500, (row), 0xC0C0C0, 0x000000, 0x808080, OVS_SUNKEN}

// What both layouts hold alike (the Fernlink's rows there are the Quillon's):
// the heating energy and the fan, each in two units at one place.
#define ZUNDER_ENERGY_AND_FAN_GROUPS \
    ZUNDER_VALUE_GROUP(2150, ZROW_HEATING_ENERGY_W), \
    ZUNDER_VALUE_GROUP(2150, ZROW_HEATING_ENERGY_PERCENT), \
    ZUNDER_VALUE_GROUP(3000, ZROW_FAN_PERCENT), \
    ZUNDER_VALUE_GROUP(3000, ZROW_FAN_RPM)

// The input lamps (places 6 to 12), the flame (place 13), then the
// operating state and the device state.
#define ZUNDER_INPUT_LAMPS_AND_STATE_LINES \
    ZUNDER_LAMP_PAIR(6, ZROW_IN_MAIN_SWITCH, kZunderLampGreen), \
    ZUNDER_LAMP_PAIR(7, ZROW_IN_SUPPLEMENTAL_REQUEST, kZunderLampGreen), \
    ZUNDER_LAMP_PAIR(8, ZROW_IN_SUMMER, kZunderLampGreen), \
    ZUNDER_LAMP_PAIR(9, ZROW_IN_GENERATOR, kZunderLampGreen), \
    ZUNDER_LAMP_PAIR(10, ZROW_IN_PTO, kZunderLampGreen), \
    ZUNDER_LAMP_PAIR(11, ZROW_IN_IGNITION, kZunderLampGreen), \
    ZUNDER_LAMP_PAIR(12, ZROW_IN_BOOST, kZunderLampGreen), \
    ZUNDER_LAMP_PAIR(13, ZROW_FLAME_DETECTED, kZunderLampRed), \
    ZUNDER_STATE_LINE(8450, ZROW_OPERATING_STATE), \
    ZUNDER_STATE_LINE(9150, ZROW_DEVICE_STATE)
// clang-format on
