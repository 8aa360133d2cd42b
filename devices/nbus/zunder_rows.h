// The rows of the Quillon's parameter table (aZunderParDef, zunder_tables.cpp)
// by name. The answer handlers, the slots and the identity checks address
// values by these indices, and a row never moves. The first part follows
// the N-Bus table (the same quantities under other numbers, nbus_rows.h);
// groups the code reaches by position (burning durations, fault slots, the
// control temperatures and state bits of 60 9E and 60 9F) are named by
// their first and last row. zunder_tables.cpp checks the table against the
// names at compile time.
#pragma once
#include <windows.h>

enum ZunderRow : DWORD {
    // Identification of the control unit.
    ZROW_VERSION = 0,
    ZROW_NAME = 1,
    ZROW_CAPABILITY = 2,                // capability bytes of 51 0C in hex
    // Actuator values.
    ZROW_GLOW_PLUG_PERCENT = 3,
    ZROW_FUEL_PUMP_HZ = 4,
    ZROW_FAN_PERCENT = 5,
    ZROW_FAN_RPM = 6,
    ZROW_CIRC_PUMP_PERCENT = 7,
    // Switch inputs.
    ZROW_IN_MAIN_SWITCH = 8,
    ZROW_IN_SUPPLEMENTAL_REQUEST = 9,
    ZROW_IN_SUMMER = 10,
    ZROW_IN_PUMP_EXTERNAL = 11,
    ZROW_IN_ECONOMY = 12,
    ZROW_IN_GENERATOR = 13,
    ZROW_IN_PTO = 14,
    ZROW_IN_IGNITION = 15,
    ZROW_IN_BOOST = 16,
    // Actuator states.
    ZROW_OUT_FAN = 17,
    ZROW_OUT_GLOW_PLUG = 18,
    ZROW_OUT_SPARK = 19,
    ZROW_OUT_FUEL_PUMP = 20,
    ZROW_OUT_SOLENOID_VALVE = 21,
    ZROW_OUT_CIRC_PUMP = 22,
    ZROW_OUT_VEHICLE_FAN = 23,
    ZROW_OUT_FLAME_INDICATOR = 24,
    ZROW_OUT_NOZZLE_HEATING = 25,
    // Configuration.
    ZROW_FUEL_TYPE = 26,
    ZROW_PUMP_IN_CONTROL_IDLE = 27,
    ZROW_HEATING_LIMIT = 28,
    ZROW_VENTILATION_FACTOR = 29,
    // Measured values.
    ZROW_TEMPERATURE = 30,
    ZROW_SUPPLY_VOLTAGE = 31,
    ZROW_FLAME_DETECTED = 32,
    ZROW_FLAME_DETECTOR_OHM = 33,
    ZROW_HEATING_ENERGY_W = 34,
    ZROW_HEATING_ENERGY_PERCENT = 35,
    ZROW_PREWARMING_RESISTANCE = 36,
    ZROW_PREWARMING_POWER = 37,
    // Operating data.
    ZROW_WORKING_HOURS = 38,
    ZROW_OPERATING_HOURS = 39,
    ZROW_START_COUNT = 40,
    ZROW_BURNING_FIRST = 41,            // eight burning durations: PH 1..33% .. SH >100%
    ZROW_BURNING_LAST = 48,
    ZROW_WORKING_PH = 49,
    ZROW_WORKING_SH = 50,
    ZROW_STARTS_PH = 51,
    ZROW_STARTS_SH = 52,
    ZROW_VENTILATION_DURATION = 53,
    ZROW_TRS_COUNTER = 54,
    // State; the four flags in the bit order of 50 07.
    ZROW_OPERATING_STATE = 55,
    ZROW_FAULT_FLAG_FIRST = 56,
    ZROW_FAULT_FLAG = 56,
    ZROW_OVERHEAT_FLAG = 57,
    ZROW_LEAN_START_FLAG = 58,
    ZROW_SLEEP_FLAG = 59,
    ZROW_FAULT_COUNTER_PH = 60,
    ZROW_FAULT_COUNTER_SH = 61,
    ZROW_FLAME_ABORT_COUNTER = 62,
    // Identification pages and thresholds.
    ZROW_DEVICE_ID_NUMBER = 63,
    ZROW_DATASET_ID_NUMBER = 64,
    ZROW_SOFTWARE_ID_NUMBER = 65,
    ZROW_HW_VERSION = 66,
    ZROW_SW_VERSION = 67,
    ZROW_SW_VERSION_EEPROM = 68,
    ZROW_DATE_CONTROL_UNIT = 69,
    ZROW_DATE_HEATER = 70,
    ZROW_CUSTOMER_ID = 71,
    ZROW_SERIAL_NUMBER = 72,
    ZROW_TEST_SIGNATURE = 73,
    ZROW_FERNLINK_CODE = 74,
    ZROW_VOLTAGE_MIN = 75,
    ZROW_VOLTAGE_MAX = 76,
    ZROW_VOLTAGE_MIN_DELAY = 77,
    ZROW_VOLTAGE_MAX_DELAY = 78,
    // Fault memory: the count, then eight slots of eight rows.
    ZROW_FAULT_COUNT = 79,
    ZROW_FAULT_SLOTS_FIRST = 80,
    ZROW_FAULT_SLOTS_LAST = 143,
    // CO2 and thresholds.
    ZROW_CO2_VALUE = 144,
    ZROW_CO2_MIN = 145,
    ZROW_CO2_MAX = 146,
    ZROW_DEVICE_STATE = 147,
    ZROW_UPPER_THRESHOLD = 148,
    ZROW_LOWER_THRESHOLD = 149,
    // Extended values (60 99, 60 98, 50 14, 60 A0).
    ZROW_OVERHEAT_TEMP = 150,
    ZROW_OVERHEAT_GRADIENT = 151,
    ZROW_OUTPUT_TEMP = 152,
    ZROW_APPLICATION_GRADIENT = 153,
    ZROW_PCB_TEMP = 154,
    ZROW_PCB_GRADIENT = 155,
    ZROW_TEMP_SENSOR_CONTROL = 156,
    ZROW_SET_POTENTIOMETER = 157,
    ZROW_FAN_PWM_SET = 158,
    ZROW_FAN_PWM_ACTUAL = 159,
    ZROW_GLOW_PLUG_OHM = 160,
    ZROW_OUTPUT_TEMP_SET_POINT = 161,
    ZROW_SET_FLAME_DETECTOR = 162,
    ZROW_SET_FAN_PERCENT = 163,
    ZROW_SET_FAN_RPM = 164,
    ZROW_SET_OUTPUT_TEMP = 165,
    ZROW_SET_CLOSED_LOOP = 166,
    ZROW_SET_OVERHEAT_TEMP = 167,
    ZROW_EMK_MIN = 168,
    ZROW_EMK_ACTUAL = 169,
    ZROW_ADAPTER_SERIAL = 170,
    // The Quillon's own values (60 99, 60 9D, 60 9E, 60 9F).
    ZROW_CABIN_TEMP = 171,
    ZROW_HEAT_TEMP = 172,
    ZROW_HEAT_TEMP_GRADIENT = 173,
    ZROW_WATER_TEMP_GRADIENT = 174,
    ZROW_FLAME_SENSOR_GRADIENT = 175,
    ZROW_HEATER_FAN_PWM = 176,
    ZROW_ACTUAL_MODE = 177,
    ZROW_REQUIRED_MODE = 178,
    ZROW_REQUIRED_MODE_TEXT = 179,
    ZROW_REQUESTED_MODE = 180,
    ZROW_REQUESTED_MODE_TEXT = 181,
    ZROW_ACTUAL_TEMP_CONTROL = 182,     // the mode text of the temperature control
    ZROW_CONTROL_TEMPS_FIRST = 183,     // ten temperatures of 60 9E
    ZROW_CONTROL_TEMPS_LAST = 192,
    ZROW_STATE_BITS_LOW_FIRST = 193,    // bits 0..7 of the first byte of 60 9F
    ZROW_STATE_BITS_HIGH_FIRST = 201,   // bits 0..7 of its second byte
    ZROW_ELECTRIC_LEVEL_1 = 207,
    ZROW_ELECTRIC_LEVEL_2 = 208,
    ZROW_STATE_BITS_LAST = 208,
    ZROW_DISPLAY_STATUS = 209,
    ZROW_COUNT = 210,
};

// The fault memory's eight slots of eight rows. Below 3.0 the unit reports
// only the first three slots (50 01 00) and their rows up to the operating state.
const DWORD kZunderFaultSlots = 8;
const DWORD kZunderFaultSlotRows = 8;
const DWORD kZunderOldFaultSlots = 3;
static_assert(ZROW_FAULT_SLOTS_FIRST + kZunderFaultSlots * kZunderFaultSlotRows == ZROW_FAULT_SLOTS_LAST + 1,
              "the fault slots fill their rows");
