// Dialogs of the device functions: adjustments, free telegrams, component
// test, fuel prime, CO2 adjustment and debug. Included by device_dialogs.rc
// and by the code that runs the dialogs.
#pragma once

#define IDD_VOLTAGE_ADJUST 145
#define IDD_GLOWPLUG_ADJUST 146
#define IDD_FREE_TELEGRAM 155
#define IDD_THREE_BYTE_CMD 180

// Supply-voltage and glow-plug adjustment
#define IDC_ADJUST_VOLTAGE 1008
#define IDC_ADJUST_GLOWPLUG 1009

// Free telegram and three-byte command (the two share their ids)
#define IDC_TELE_DEFAULT_ADDRESS 1032
#define IDC_TELE_DATA 1033
#define IDC_TELE_TARGET 1036
#define IDC_TELE_VIEW_ANSWER 1037
#define IDC_TELE_SOURCE 1038
#define IDC_TELE_3BYTE_DATA 1204
#define IDC_TELE_CYCLIC 32896
#define IDC_TELE_INTERVAL_SPIN 32899
#define IDC_TELE_INTERVAL 32900

#define IDD_FUEL_PRIME 165
#define IDD_FUEL_PUMP_TEST 174

// Fuel prime and fuel pump test (the two share their ids)
#define IDC_PRIME_TIME 1039
#define IDC_PRIME_STOP 1040

#define IDD_COMPONENT_TEST 139

// Component test: radio buttons IDC_COMP_ALL_OFF_RADIO and the sixteen after
// it, one per component
#define IDC_COMP_ALL_OFF_RADIO 1011
#define IDC_COMP_FIRST_RADIO 1012
#define IDC_COMP_LAST_RADIO 1027
#define IDC_COMP_SET_VALUE 1028
#define IDC_COMP_UNIT 1029
#define IDC_COMP_RUN_TIME 1030
#define IDC_COMP_ALL_OFF 1031
#define IDC_COMP_UNIT_LIST 1203

#define IDD_CO2_ADJUST_COLD 147
#define IDD_CO2_ADJUST 148

// CO2 adjustment (both dialogs)
#define IDC_CO2_SLIDER 1042
#define IDC_CO2_VALUE 1043
#define IDC_CO2_SPIN 1044

#define IDD_DEBUG 157

// Debug
#define IDC_DEBUG_LAST 1068
#define IDC_DEBUG_CURRENT 1069
#define IDC_DEBUG_NEW_STATE 1070
#define IDC_DEBUG_SET 1071
#define IDC_DEBUG_JUMP 1072
#define IDC_DEBUG_TIME_SET 1073
#define IDC_DEBUG_TIME_ACT 1074
#define IDC_DEBUG_STEP 1075
#define IDC_DEBUG_RUN 1076
#define IDC_DEBUG_STEP_NOW 1077
#define IDC_DEBUG_STOP 1078
#define IDC_DEBUG_BROWSE 1079
#define IDC_DEBUG_HEADER 1080
