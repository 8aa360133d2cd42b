// The rows of DeviceNBus's parameter table (aNBusParDef, nbus_pardef.cpp)
// by name. Handlers, builders, the identifier configuration, the overview
// layout and the fault list address values by these indices, and a row
// never moves. Groups whose rows the code reaches by position (fault slots,
// identifier lists, history records) are named by their first and last
// row. nbus_pardef.cpp checks the table against the names at compile time.
#pragma once
#include <windows.h>

enum NBusRow : DWORD {
    // Identification of the control unit.
    NROW_VERSION = 0,
    NROW_DEVICE_NAME = 1,
    NROW_CODE = 2,                      // capability bytes of 51 0C in hex
    // Actuator values.
    NROW_GLOW_PLUG_PERCENT = 3,
    NROW_FUEL_PUMP_HZ = 4,
    NROW_FAN_PERCENT = 5,
    NROW_FAN_RPM = 6,
    NROW_CIRC_PUMP_PERCENT = 7,
    // Switch inputs.
    NROW_IN_MAIN_SWITCH = 8,
    NROW_IN_SUPPLEMENTAL_REQUEST = 9,
    NROW_IN_SUMMER = 10,
    NROW_IN_PUMP_EXTERNAL = 11,
    NROW_IN_ECONOMY = 12,
    NROW_IN_GENERATOR = 13,
    NROW_IN_PTO = 14,
    NROW_IN_IGNITION = 15,
    NROW_IN_BOOST = 16,
    // Actuator states.
    NROW_OUT_FAN = 17,
    NROW_OUT_GLOW_PLUG = 18,
    NROW_OUT_SPARK = 19,
    NROW_OUT_FUEL_PUMP = 20,
    NROW_OUT_SOLENOID_VALVE = 21,
    NROW_OUT_COOLANT_VALVE = 22,
    NROW_OUT_CIRC_PUMP = 23,
    NROW_OUT_VEHICLE_FAN = 24,
    NROW_OUT_FLAME_INDICATOR = 25,
    NROW_OUT_NOZZLE_HEATING = 26,
    // Configuration.
    NROW_FUEL_TYPE = 27,
    NROW_PUMP_IN_CONTROL_IDLE = 28,
    NROW_HEATING_LIMIT = 29,
    NROW_VENTILATION_FACTOR = 30,
    // Measured values.
    NROW_TEMPERATURE = 31,
    NROW_SUPPLY_VOLTAGE = 32,
    NROW_FLAME_DETECTED = 33,
    NROW_FLAME_DETECTOR_OHM = 34,
    NROW_HEATING_ENERGY_W = 35,
    NROW_HEATING_ENERGY_PERCENT = 36,
    NROW_PREWARMING_RESISTANCE = 37,
    NROW_PREWARMING_POWER = 38,
    // Operating data.
    NROW_WORKING_HOURS = 39,
    NROW_OPERATING_HOURS = 40,
    NROW_START_COUNT = 41,
    NROW_BURNING_FIRST = 42,            // eight burning durations: PH 1..33% .. SH >100%
    NROW_BURNING_LAST = 49,
    NROW_WORKING_PH = 50,
    NROW_WORKING_SH = 51,
    NROW_STARTS_PH = 52,
    NROW_STARTS_SH = 53,
    NROW_VENTILATION_DURATION = 54,
    NROW_TRS_COUNTER = 55,
    // State.
    NROW_OPERATING_STATE = 56,
    NROW_FAULT_FLAG = 57,
    NROW_OVERHEAT_FLAG = 58,
    NROW_LEAN_START_FLAG = 59,
    NROW_SLEEP_FLAG = 60,
    NROW_FAULT_COUNTER_PH = 61,
    NROW_FAULT_COUNTER_SH = 62,
    NROW_FLAME_ABORT_COUNTER = 63,
    // Identification pages and thresholds.
    NROW_DEVICE_ID_NUMBER = 64,
    NROW_DATASET_ID_NUMBER = 65,
    NROW_SOFTWARE_ID_NUMBER = 66,
    NROW_HW_VERSION = 67,
    NROW_SW_VERSION = 68,
    NROW_SW_VERSION_EEPROM = 69,
    NROW_DATE_CONTROL_UNIT = 70,
    NROW_DATE_HEATER = 71,
    NROW_CUSTOMER_ID = 72,
    NROW_SERIAL_NUMBER = 73,
    NROW_TEST_SIGNATURE = 74,
    NROW_FERNLINK_CODE = 75,
    NROW_VOLTAGE_MIN = 76,
    NROW_VOLTAGE_MAX = 77,
    NROW_VOLTAGE_MIN_DELAY = 78,
    NROW_VOLTAGE_MAX_DELAY = 79,
    // Fault memory: the count, then eight slots of nine rows.
    NROW_FAULT_COUNT = 80,
    NROW_FAULT_SLOTS_FIRST = 81,
    NROW_FAULT_SLOTS_LAST = 152,
    // CO2 and thresholds.
    NROW_CO2_VALUE = 153,
    NROW_CO2_MIN = 154,
    NROW_CO2_MAX = 155,
    NROW_DEVICE_STATE = 156,
    NROW_UPPER_THRESHOLD = 157,
    NROW_LOWER_THRESHOLD = 158,
    // Extended values (60 99, 60 98, 60 A0, 50 13, 50 14).
    NROW_OVERHEAT_TEMP = 159,
    NROW_OVERHEAT_GRADIENT = 160,
    NROW_OUTPUT_TEMP = 161,
    NROW_APPLICATION_GRADIENT = 162,
    NROW_PCB_TEMP = 163,
    NROW_PCB_GRADIENT = 164,
    NROW_TEMP_SENSOR_CONTROL = 165,
    NROW_SET_POTENTIOMETER = 166,
    NROW_FAN_PWM_SET = 167,
    NROW_FAN_PWM_ACTUAL = 168,
    NROW_GLOW_PLUG_OHM = 169,
    NROW_OUTPUT_TEMP_SET_POINT = 170,
    NROW_SET_FLAME_DETECTOR = 171,
    NROW_SET_FAN_PERCENT = 172,
    NROW_SET_FAN_RPM = 173,
    NROW_SET_OUTPUT_TEMP = 174,
    NROW_SET_CLOSED_LOOP = 175,
    NROW_SET_OVERHEAT_TEMP = 176,
    NROW_EMK_MIN = 177,
    NROW_EMK_ACTUAL = 178,
    NROW_AIR_PRESSURE = 179,
    NROW_HEATER_POWER = 180,
    NROW_ADAPTER_SERIAL = 181,
    NROW_HEATING_UNIT_STATUS = 182,
    // Pages 50 16 to 50 19 (version 3.0 and 3.1).
    NROW_GLOW_PLUG_RESISTOR = 183,
    NROW_AIR_PRESSURE_SENSOR = 184,
    NROW_EXHAUST_SENSOR = 185,
    NROW_RESERVE = 186,
    NROW_SET_TEMPERATURE = 187,
    NROW_CURRENT_TEMPERATURE = 188,
    NROW_ERROR_INTEGRAL = 189,
    NROW_I_CHANNEL = 190,
    NROW_D_CHANNEL = 191,
    NROW_OUTPUT = 192,
    NROW_FAN_SPEED_ENGINE = 193,
    NROW_AIR_PRESSURE_MOTOR = 194,
    NROW_CORRECTED_FAN_SPEED = 195,
    NROW_CORRECTED_PUMP_FREQUENCY = 196,
    NROW_FLAME_GRADIENT_1 = 197,
    NROW_FLAME_GRADIENT_2 = 198,
    NROW_COUNTER_OUTPUT = 199,
    NROW_TEMP_LOWER_LIMIT = 200,
    NROW_RESERVE_2 = 201,
    // Status identifiers 0x01 to 0x4C and 0x50 to 0x75 (50 30).
    NROW_STATUS_IDS_FIRST = 202,
    NROW_STATUS_IDS_LAST = 338,
    // Identification identifiers (51 30), one row each.
    NROW_ID_CONTROL_UNIT_ID = 339,
    NROW_ID_HW_VERSION = 340,
    NROW_ID_SW_REVISION = 341,
    NROW_ID_SW_VERSION_2 = 342,
    NROW_ID_SW_VERSION_3 = 343,
    NROW_ID_EOL_SET = 344,
    NROW_ID_DATE_CONTROL_UNIT = 345,
    NROW_ID_DATE_HEATER = 346,
    NROW_ID_CUSTOMER_ID = 347,
    NROW_ID_MANUFACTURER_ID = 348,
    NROW_ID_SERIAL_NUMBER = 349,
    NROW_ID_TEST_STATUS = 350,
    NROW_ID_NBUS_VERSION = 351,
    NROW_ID_HEATER_UNIT_ID = 352,
    NROW_ID_SOFTWARE_ID = 353,
    NROW_ID_FUEL_TYPE = 354,
    NROW_ID_PUMP_IN_CONTROL_BREAK = 355,
    NROW_ID_HEATING_LIMIT = 356,
    NROW_ID_VENTILATION_FACTOR = 357,
    NROW_ID_FUEL_SENSOR_CALIBRATION = 358,
    NROW_ID_UPPER_THRESHOLD = 359,
    NROW_ID_LOWER_THRESHOLD = 360,
    NROW_ID_HEATER_STATUS = 361,
    NROW_ID_HARDWARE_ID = 362,
    NROW_ID_MODEL_REVISION = 363,
    NROW_ID_DICTIONARY_REVISION = 364,
    // Heating-start history records (50 20).
    NROW_HISTORY_FIRST = 365,
    NROW_HISTORY_LAST = 388,
    NROW_COUNT = 389,
};

// The rows of a fault slot, counted from its head row. The Quillon's and the
// Fernlink's slots end before the expanded error information.
enum NBusFaultSlotRow : DWORD {
    NSLOT_CODE = 0,              // the head row: the fault code
    NSLOT_STATE = 1,
    NSLOT_CODE_TEXT = 2,
    NSLOT_COUNTER = 3,
    NSLOT_TEMPERATURE = 4,
    NSLOT_OPERATING_STATE = 5,
    NSLOT_VOLTAGE = 6,
    NSLOT_HOURS = 7,             // operating hour counter
    NSLOT_EXPANDED = 8,          // expanded error information (the slot's last row)
};

// The fault memory's eight slots of nine rows.
const DWORD kNBusFaultSlots = 8;
const DWORD kNBusFaultSlotRows = 9;
static_assert(NROW_FAULT_SLOTS_FIRST + kNBusFaultSlots * kNBusFaultSlotRows == NROW_FAULT_SLOTS_LAST + 1,
              "the fault slots fill their rows");
