// The rows of the Fernlink's parameter table (aFernlinkParDef,
// fernlink_tables.cpp) that its code addresses, by name. Rows 0 to 160 are
// the Quillon's rows of the same numbers (zunder_rows.h) but row 156, the
// receiver's temperature; rows 161 to 169 are the Quillon's 162 to 170. The
// version answer hides what an old receiver lacks, the identity answers
// write their rows, the component test names its rows, and a row never
// moves. fernlink_tables.cpp checks the
// table against the names at compile time.
#pragma once
#include <windows.h>

enum FernlinkRow : DWORD {
    FROW_VERSION = 0,
    FROW_CAPABILITY = 2,
    // Actuator values and states, as the component test offers them.
    FROW_GLOW_PLUG_PERCENT = 3,
    FROW_FUEL_PUMP_HZ = 4,
    FROW_FAN_PERCENT = 5,
    FROW_FAN_RPM = 6,
    FROW_CIRC_PUMP_PERCENT = 7,
    FROW_IN_SUPPLEMENTAL_REQUEST = 9,
    FROW_IN_PUMP_EXTERNAL = 11,
    FROW_IN_ECONOMY = 12,
    FROW_IN_GENERATOR = 13,
    FROW_IN_PTO = 14,
    FROW_IN_BOOST = 16,
    FROW_OUT_SPARK = 19,
    FROW_OUT_SOLENOID_VALVE = 21,
    FROW_OUT_VEHICLE_FAN = 23,
    FROW_OUT_FLAME_INDICATOR = 24,
    FROW_OUT_NOZZLE_HEATING = 25,
    FROW_TEMPERATURE = 30,
    FROW_HEATING_ENERGY_W = 34,
    FROW_HEATING_ENERGY_PERCENT = 35,
    FROW_PREWARMING_RESISTANCE = 36,
    FROW_PREWARMING_POWER = 37,
    // Operating data.
    FROW_BURNING_FIRST = 41,
    FROW_BURNING_LAST = 48,
    FROW_WORKING_PH = 49,
    FROW_WORKING_SH = 50,
    FROW_STARTS_PH = 51,
    FROW_STARTS_SH = 52,
    FROW_VENTILATION_DURATION = 53,
    FROW_TRS_COUNTER = 54,
    // Identification pages and thresholds.
    FROW_SOFTWARE_ID_NUMBER = 65,
    FROW_HARDWARE_VERSION = 66,
    FROW_SOFTWARE_VERSION = 67,
    FROW_SOFTWARE_VERSION_EEPROM = 68,
    FROW_MANUFACTURE_DATE = 69,
    FROW_CUSTOMER_ID = 71,
    FROW_TEST_SIGNATURE = 73,
    FROW_VOLTAGE_MAX = 76,
    FROW_VOLTAGE_MIN_DELAY = 77,
    FROW_VOLTAGE_MAX_DELAY = 78,
    // Fault memory: the count, then eight slots of eight rows.
    FROW_FAULT_COUNT = 79,
    FROW_FAULT_SLOTS_FIRST = 80,
    FROW_FAULT_SLOTS_LAST = 143,
    // CO2 and thresholds.
    FROW_CO2_MIN = 145,
    FROW_CO2_MAX = 146,
    FROW_UPPER_THRESHOLD = 148,
    FROW_LOWER_THRESHOLD = 149,
    // Extended values.
    FROW_OVERHEAT_TEMP = 150,
    FROW_OVERHEAT_GRADIENT = 151,
    FROW_OUTPUT_TEMP = 152,
    FROW_APPLICATION_GRADIENT = 153,
    FROW_PCB_TEMP = 154,
    FROW_PCB_GRADIENT = 155,
    FROW_SENSOR_TEMPERATURE = 156,      // in the place of the Quillon's temperature sensor control
    FROW_SET_POTENTIOMETER = 157,
    FROW_FAN_PWM_SET = 158,
    FROW_FAN_PWM_ACTUAL = 159,
    FROW_GLOW_PLUG_OHM = 160,
    FROW_SET_VALUES_FIRST = 161,        // FW-SET, BG-SET in % and in 1/min, AT-SET, RT-SET, UEHT-SET
    FROW_SET_VALUES_LAST = 166,
    FROW_EMK_MIN = 167,
    FROW_EMK_ACTUAL = 168,
    FROW_ADAPTER_SERIAL = 169,
    FROW_COUNT = 170,
};
