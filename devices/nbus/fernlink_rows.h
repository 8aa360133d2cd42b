// The rows of the Fernlink's parameter table (aFernlinkParDef,
// fernlink_tables.cpp) that its code addresses, by name. Rows 0 to 160 are
// the Quillon's rows of the same numbers, under the Quillon's names
// (zunder_rows.h), but row 156, the receiver's temperature; rows 161 to 169
// are the Quillon's 162 to 170. So the Quillon's rules that the receiver
// shares (the capability and component-test slots, the version answer)
// reach the same rows in both tables. A row never moves;
// fernlink_tables.cpp checks the table against the names at compile time.
#pragma once
#include <windows.h>

#include "devices/nbus/zunder_rows.h"

enum FernlinkRow : DWORD {
    FROW_VERSION = ZROW_VERSION,
    // Values and actuator states the overview shows.
    FROW_GLOW_PLUG_PERCENT = ZROW_GLOW_PLUG_PERCENT,
    FROW_FUEL_PUMP_HZ = ZROW_FUEL_PUMP_HZ,
    FROW_CIRC_PUMP_PERCENT = ZROW_CIRC_PUMP_PERCENT,
    FROW_OUT_FAN = ZROW_OUT_FAN,
    FROW_OUT_GLOW_PLUG = ZROW_OUT_GLOW_PLUG,
    FROW_OUT_SPARK = ZROW_OUT_SPARK,
    FROW_OUT_FUEL_PUMP = ZROW_OUT_FUEL_PUMP,
    FROW_OUT_SOLENOID_VALVE = ZROW_OUT_SOLENOID_VALVE,
    FROW_OUT_CIRC_PUMP = ZROW_OUT_CIRC_PUMP,
    FROW_OUT_VEHICLE_FAN = ZROW_OUT_VEHICLE_FAN,
    FROW_OUT_NOZZLE_HEATING = ZROW_OUT_NOZZLE_HEATING,
    FROW_TEMPERATURE = ZROW_TEMPERATURE,
    FROW_SUPPLY_VOLTAGE = ZROW_SUPPLY_VOLTAGE,
    FROW_FLAME_DETECTOR_OHM = ZROW_FLAME_DETECTOR_OHM,
    FROW_PREWARMING_RESISTANCE = ZROW_PREWARMING_RESISTANCE,
    FROW_PREWARMING_POWER = ZROW_PREWARMING_POWER,
    // Operating data.
    FROW_BURNING_FIRST = ZROW_BURNING_FIRST,
    FROW_BURNING_LAST = ZROW_BURNING_LAST,
    FROW_VENTILATION_DURATION = ZROW_VENTILATION_DURATION,
    FROW_TRS_COUNTER = ZROW_TRS_COUNTER,
    // Identification pages and thresholds.
    FROW_HARDWARE_VERSION = ZROW_HW_VERSION,
    FROW_SOFTWARE_VERSION = ZROW_SW_VERSION,
    FROW_SOFTWARE_VERSION_EEPROM = ZROW_SW_VERSION_EEPROM,
    FROW_MANUFACTURE_DATE = ZROW_DATE_CONTROL_UNIT,
    FROW_CUSTOMER_ID = ZROW_CUSTOMER_ID,
    FROW_VOLTAGE_MAX_DELAY = ZROW_VOLTAGE_MAX_DELAY,
    // Fault memory: the count, then eight slots of eight rows.
    FROW_FAULT_COUNT = ZROW_FAULT_COUNT,
    FROW_FAULT_SLOTS_FIRST = ZROW_FAULT_SLOTS_FIRST,
    FROW_FAULT_SLOTS_LAST = ZROW_FAULT_SLOTS_LAST,
    // Thresholds.
    FROW_UPPER_THRESHOLD = ZROW_UPPER_THRESHOLD,
    FROW_LOWER_THRESHOLD = ZROW_LOWER_THRESHOLD,
    // Extended values.
    FROW_OVERHEAT_TEMP = ZROW_OVERHEAT_TEMP,
    FROW_OVERHEAT_GRADIENT = ZROW_OVERHEAT_GRADIENT,
    FROW_OUTPUT_TEMP = ZROW_OUTPUT_TEMP,
    FROW_APPLICATION_GRADIENT = ZROW_APPLICATION_GRADIENT,
    FROW_PCB_TEMP = ZROW_PCB_TEMP,
    FROW_PCB_GRADIENT = ZROW_PCB_GRADIENT,
    FROW_SENSOR_TEMPERATURE = 156,      // in the place of the Quillon's temperature sensor control
    FROW_SET_POTENTIOMETER = ZROW_SET_POTENTIOMETER,
    FROW_FAN_PWM_SET = ZROW_FAN_PWM_SET,
    FROW_FAN_PWM_ACTUAL = ZROW_FAN_PWM_ACTUAL,
    FROW_GLOW_PLUG_OHM = ZROW_GLOW_PLUG_OHM,
    FROW_SET_VALUES_FIRST = 161,        // FW-SET, BG-SET in % and in 1/min, AT-SET, RT-SET, UEHT-SET
    FROW_SET_VALUES_LAST = 166,
    FROW_EMK_MIN = 167,
    FROW_EMK_ACTUAL = 168,
    FROW_ADAPTER_SERIAL = 169,
    FROW_COUNT = 170,
};
