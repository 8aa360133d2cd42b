// Parameter rows the Quillon's table and the Fernlink's define alike, each
// run of them in one list. The Fernlink's table is the Quillon's with the
// receiver's text sizes and a temperature row of its own, so the rows
// between these lists differ in a text size or a bound. Each list is spelt
// out where each table is defined, at the rows its comment names: the
// handlers name rows by index, so a row never moves. Flags are composed
// from the names of core/parflags.h.
#pragma once
#include "core/parflags.h"

// clang-format off

// The N-Bus version, name and code, then the components and their switches.
// Rows 0 to 25.
#define ZUNDER_PAR_ROWS_IDENTIFICATION_AND_COMPONENTS \
    {PF_STRING, 16, "", "", "", 11047, 0, PARF_DEVICE_INFO}, \
    {PF_STRING, 20, "", "", "", 11048, 0, PARF_DEVICE_INFO | PARF_SUMMARY}, \
    {PF_STRING, 80, "", "", "", 11049, 0, PARF_DEVICE_INFO}, \
    {PF_UINT32, 4, "0", "100", "1", 11004, 10007, PARF_LIST_ACTUATOR | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "0", "5", "0.001", 11005, 10005, PARF_LIST_ACTUATOR | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "100", "1", 11006, 10007, PARF_LIST_ACTUATOR | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "5000", "1", 11006, 10002, PARF_LIST_ACTUATOR | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "100", "1", 11003, 10007, PARF_LIST_ACTUATOR | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11013, 0, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11012, 0, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11050, 0, PARF_LIST_INPUT}, \
    {PF_UINT32, 4, "0", "1", "1", 11051, 0, PARF_LIST_INPUT}, \
    {PF_UINT32, 4, "0", "1", "1", 11052, 0, PARF_LIST_INPUT}, \
    {PF_UINT32, 4, "0", "1", "1", 11053, 0, PARF_LIST_INPUT}, \
    {PF_UINT32, 4, "0", "1", "1", 11117, 0, PARF_LIST_INPUT}, \
    {PF_UINT32, 4, "0", "1", "1", 11054, 0, PARF_LIST_INPUT}, \
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "1", "1", 11055, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "1", "1", 11056, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11114, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11118, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE}

// Supply voltage, flame, flame detector, heating energy, fuel prewarming.
// Rows 31 to 37.
#define ZUNDER_PAR_ROWS_SUPPLY_TO_PREWARMING \
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, PARF_LIST_STATUS | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "0", "2", "0.001", 11007, 10003, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "2000", "1", 11059, 10008, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "100", "1", 11059, 10007, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "0", "4", "0.001", 11140, 10019, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "50", "1", 11141, 10008, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}

// The TRS counter, the operating state, the flags and the fault counters.
// Rows 54 to 62.
#define ZUNDER_PAR_ROWS_OPERATING_STATE_AND_FLAGS \
    {PF_UINT32, 4, "", "", "", 11072, 0, PARF_WORKDATA | PARF_SUMMARY}, \
    {PF_STRING, 160, "", "", "", 11002, 0, PARF_LIST_STATUS | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "1", "1", 11073, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "1", "1", 11045, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "1", "1", 11074, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "1", "1", 11075, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "255", "1", 11076, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "255", "1", 11077, 0, PARF_LIST_STATUS}, \
    {PF_UINT32, 4, "0", "255", "1", 11078, 0, PARF_LIST_STATUS}

// The supply-voltage thresholds and their delays, the fault count, the
// first fault and its state.
// Rows 75 to 81.
#define ZUNDER_PAR_ROWS_THRESHOLDS_AND_FIRST_FAULT \
    {PF_DOUBLE, 8, "0", "20", "0.01", 11008, 10025, PARF_DEVICE_INFO | PARF_SUMMARY}, \
    {PF_DOUBLE, 8, "0", "20", "0.01", 11009, 10025, PARF_DEVICE_INFO | PARF_SUMMARY}, \
    {PF_UINT32, 4, "0", "255", "1", 11087, 10013, PARF_DEVICE_INFO | PARF_SUMMARY}, \
    {PF_UINT32, 4, "0", "255", "1", 11088, 10013, PARF_DEVICE_INFO | PARF_SUMMARY}, \
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT}, \
    {PF_UINT32, 4, "", "", "", 11024, 0, PARF_FAULT_HEAD | ParfFaultSlot(1)}, \
    {PF_UINT32, 4, "", "", "", 11033, 0, PARF_FAULT_STATE | ParfFaultSlot(1)}

// The CO2 value and its bounds, the device state, the thresholds, the
// overheat temperatures and their gradients.
// Rows 144 to 155.
#define ZUNDER_PAR_ROWS_CO2_TO_GRADIENTS \
    {PF_UINT32, 4, "0", "255", "1", 11042, 0, PARF_LIST_MEASURED}, \
    {PF_UINT32, 4, "0", "255", "1", 11043, 0, PARF_LIST_MEASURED}, \
    {PF_UINT32, 4, "0", "255", "1", 11044, 0, PARF_LIST_MEASURED}, \
    {PF_STRING, 160, "", "", "", 11046, 0, PARF_LIST_STATUS | PARF_SUMMARY | PARF_MEASURE}, \
    {PF_INT32, 4, "-40", "120", "1", 11111, 10006, PARF_DEVICE_INFO}, \
    {PF_INT32, 4, "-40", "120", "1", 11112, 10006, PARF_DEVICE_INFO}, \
    {PF_DOUBLE, 8, "-50", "250", "0.1", 11130, 10006, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "-100", "100", "0.1", 11131, 10006, PARF_LIST_MEASURED | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "-50", "150", "0.1", 11133, 10006, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "-100", "100", "0.1", 11132, 10006, PARF_LIST_MEASURED | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "-50", "100", "0.1", 11134, 10006, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "-100", "100", "0.1", 11135, 10006, PARF_LIST_MEASURED | PARF_MEASURE}

// The potentiometer set point, the fan PWM values, the glow plug.
// Rows 157 to 160.
#define ZUNDER_PAR_ROWS_SET_POINT_TO_GLOW_PLUG \
    {PF_DOUBLE, 8, "5", "35", "0.1", 11136, 10006, PARF_LIST_INPUT | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "255", "1", 11137, 0, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "255", "1", 11138, 0, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "0", "6", "0.001", 11004, 10003, PARF_LIST_INPUT | PARF_TREND | PARF_MEASURE}

// The set values, the EMK values and the adapter's serial number.
// The Fernlink's rows 161 to 169, the Quillon's 162 to 170.
#define ZUNDER_PAR_ROWS_SET_VALUES_AND_ADAPTER \
    {PF_DOUBLE, 8, "0", "2", "0.001", 11144, 10003, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "100", "1", 11145, 10007, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "5000", "1", 11145, 10002, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "-50", "150", "1", 11146, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "5", "35", "1", 11147, 10006, PARF_LIST_MEASURED | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "-50", "250", "1", 11148, 10006, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "0", "20", "0.01", 11149, 10025, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_DOUBLE, 8, "0", "20", "0.01", 11150, 10025, PARF_LIST_MEASURED | PARF_TREND | PARF_MEASURE}, \
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, PARF_DEVICE_INFO | PARF_SUMMARY}
// clang-format on
