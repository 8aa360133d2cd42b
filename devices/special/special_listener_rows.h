// Row patterns the three listener modules' constant tables share: the
// fault rows from the count of faults on, and the overview's value groups
// and lines. Only the module table files include this.
#pragma once
#include "core/device_types.h"
#include "core/parflags.h"

// Text rows are sized by their characters; the base keeps wide text.
constexpr DWORD LsChars(DWORD cch)
{
    return cch * sizeof(wchar_t);
}

// Flags of the listener tables' rows.
const DWORD kLsfIdent = PARF_DEVICE_INFO;
const DWORD kLsfIdentSummary = PARF_DEVICE_INFO | PARF_SUMMARY;
const DWORD kLsfMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;
const DWORD kLsfInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;
const DWORD kLsfStatusTrend = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;
const DWORD kLsfStatus = PARF_MEASURE | PARF_LIST_STATUS;
const DWORD kLsfDeviceState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;

// Count of faults, current fault and code, seven stored faults and codes;
// cbCode the size of the code texts.
#define LISTENER_FAULT_ROW(slot, cbCode)                                                          \
    {PF_UINT32, 4, "", "", "", 11022 + (slot), 0, PARF_FAULT_HEAD | ParfFaultSlot((slot))},          \
        {PF_STRING, cbCode, "", "", "", 11125, 0, PARF_FAULT_DETAIL | ParfFaultSlot((slot))}
#define LISTENER_FAULT_ROWS(cbCode)                                                                \
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},                                         \
        {PF_UINT32, 4, "", "", "", 11023, 0, PARF_FAULT_HEAD},                                      \
        {PF_STRING, cbCode, "", "", "", 11125, 0, PARF_FAULT_DETAIL},                               \
        LISTENER_FAULT_ROW(2, cbCode), LISTENER_FAULT_ROW(3, cbCode), LISTENER_FAULT_ROW(4, cbCode), \
        LISTENER_FAULT_ROW(5, cbCode), LISTENER_FAULT_ROW(6, cbCode), LISTENER_FAULT_ROW(7, cbCode), \
        LISTENER_FAULT_ROW(8, cbCode)
#define LISTENER_SERIAL_ROW {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kLsfIdentSummary}

const COLORREF kLsGrey = 0xC0C0C0;
const COLORREF kLsBlack = 0x000000;
const COLORREF kLsDark = 0x808080;
const COLORREF kLsBar = 0xFF8080;
const COLORREF kLsLamp = 0x2020FF;

// Name, unit, bar, scale and value of one row, the scale above the others.
#define LISTENER_VALUE_GROUP(row, top, bottom, scaleTop)                                            \
    {OVI_NAME, 200, 3900, top, bottom, row, kLsGrey, kLsBlack, kLsDark, 0x04000000},                \
        {OVI_UNIT, 8700, 9700, top, bottom, row, kLsGrey, kLsBlack, kLsDark, 0x04000000},           \
        {OVI_BAR, 4000, 8600, top, bottom, row, kLsGrey, kLsBar, kLsDark, 0x00010000},              \
        {OVI_SCALE, 4000, 8600, scaleTop, top, row, kLsGrey, kLsBlack, kLsDark, 0x00100000},        \
        {OVI_VALUE, 4000, 8600, top, bottom, row, kLsGrey, kLsBlack, kLsDark, 0x01300000}
// A name and its text value on one line.
#define LISTENER_TEXT_LINE(row, nameTop, nameBottom, valueTop, valueBottom)                          \
    {OVI_NAME, 200, 6500, nameTop, nameBottom, row, kLsGrey, kLsBlack, kLsDark, 0x04000000},        \
        {OVI_VALUE, 3500, 9700, valueTop, valueBottom, row, kLsGrey, kLsBlack, kLsDark, 0x00010000}
// The flame lamp with its short name.
#define LISTENER_FLAME_LAMP(row)                                                                    \
    {OVI_NAME, 4360, 5140, 4600, 4950, row, kLsGrey, kLsBlack, kLsDark, 0x08000000},                \
        {OVI_LED, 4500, 5000, 5050, 5550, row, kLsGrey, kLsLamp, kLsDark, 0x00010000}
