// What the K-Line modules' constant tables compose their rows and overview
// items of: the parameter flags of the usual row kinds, the overview's
// colours and the item styles, by name. A module's tables file pulls them in
// with `using namespace kline_rows;` inside its own unnamed namespace.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/parbase.h"
#include "core/parflags.h"

namespace kline_rows {

// Parameter flags.
const DWORD kActuator = PARF_MEASURE | PARF_TREND | PARF_LIST_ACTUATOR;              // 0x5004
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                    // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                  // 0x5008
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;              // 0x5001
const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                 // 0x2040
const DWORD kOperatingState = PARF_MEASURE | PARF_LIST_STATUS;                       // 0x4008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                 // 0x6008
const DWORD kWork = PARF_SUMMARY | PARF_WORKDATA;                                    // 0x2020
const DWORD kFaultRecord2 = ParfFaultSlot(2);                                        // 0x1000000
const DWORD kFaultRecord3 = ParfFaultSlot(3);                                        // 0x2000000

// Overview colours as COLORREF (0xBBGGRR).
const COLORREF kClrBack = RGB(0xC0, 0xC0, 0xC0);     // 0xC0C0C0
const COLORREF kClrText = RGB(0x00, 0x00, 0x00);     // 0x000000
const COLORREF kClrInvalid = RGB(0x80, 0x80, 0x80);  // 0x808080
const COLORREF kClrBar = RGB(0x80, 0x80, 0xFF);      // 0xFF8080
const COLORREF kClrYellow = RGB(0xFF, 0xFF, 0x20);   // 0x20FFFF
const COLORREF kClrGreen = RGB(0x20, 0xFF, 0x20);    // 0x20FF20
const COLORREF kClrRed = RGB(0xFF, 0x20, 0x20);      // 0x2020FF

// Overview styles.
const DWORD kStyleName = OVS_LEFT;                                           // 0x4000000
const DWORD kStyleLampName = OVS_SHORTNAME;                                  // 0x8000000
const DWORD kStyleSunken = OVS_SUNKEN;                                       // 0x10000
const DWORD kStyleScale = OVS_MARGIN_X;                                      // 0x100000
const DWORD kStyleBarValue = OVS_TRANSPARENT | OVS_MARGIN_Y | OVS_MARGIN_X;  // 0x1300000

}  // namespace kline_rows
