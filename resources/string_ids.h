/*
 * Names of the string-table texts the code loads by id.
 *
 * The one place their numbers are written: the string scripts under
 * strings/ use these names for the same entries, and the code uses them
 * instead of numbers. Texts the code reaches only through a table (device
 * names, parameter names, units, state and fault texts) or by arithmetic
 * on a base keep their numbers in the scripts. Grouped as the scripts are;
 * nothing but #define lines, since windres reads this file too. A test
 * loads every IDS_ name of this file from the program's string table, so a
 * name added here must have its text.
 *
 * The language modules carry the same texts under the same ids, which is
 * why none of these numbers may ever change.
 */
#ifndef KDS_RESOURCES_STRING_IDS_H
#define KDS_RESOURCES_STRING_IDS_H

/* strings_program.rc: program-level texts */
#define IDS_VERSION_BLOCK               9900    /* sub-block path of the version strings */
#define IDS_RESTART_FOR_LANGUAGE        9901

/* strings_units.rc: unit texts */
#define IDS_UNIT_DEGREES_C              10006   /* degrees Celsius */

/* strings_values.rc: value texts, protocol lines, colour samples, weekdays */
#define IDS_NO_FAULT                    10512   /* "no fault" */
#define IDS_FAULT_COUNT                 10513   /* "%d fault(s)" */
#define IDS_VALUE_INVALID               10518   /* "invalid" */
#define IDS_COLUMN_DATE                 10519   /* "Date": measurement protocol header */
#define IDS_COLUMN_TIME                 10520   /* "Time" */
#define IDS_PROTOCOL_STARTED            10541
#define IDS_PROTOCOL_STOPPED            10542
#define IDS_SAMPLE_RX                   10543   /* colour samples of the protocol colour dialog */
#define IDS_SAMPLE_TX                   10544
#define IDS_SAMPLE_NOTE                 10545
#define IDS_SAMPLE_ERROR                10546
#define IDS_SAMPLE_STATE                10547
#define IDS_MONDAY                      10590   /* the weekdays follow in order */
#define IDS_SUNDAY                      10596

/* strings_states.rc: operating-state texts */
#define IDS_STATE_BURN_OUT              10600
#define IDS_STATE_OFF                   10604
#define IDS_STATE_GLOW_RAMP             10620
#define IDS_STATE_UNKNOWN               10689   /* "???\nUnknown state" */

/* strings_params.rc: parameter names */
#define IDS_PAR_SUPPLY_VOLTAGE          11000   /* long and short name */
#define IDS_PAR_MIN_VOLTAGE_THRESHOLD   11008   /* long name only */
#define IDS_PAR_YELLOW_LED              11089   /* component-test names without a parameter row */
#define IDS_PAR_GREEN_LED               11090
#define IDS_PAR_OPERATION_INDICATOR     11091   /* long and short name */
#define IDS_PAR_FUEL_PREWARMING         11139

/* strings_faults_short.rc, strings_faults_long.rc, strings_fault_states.rc:
   fault texts, reached as base + fault code or state */
#define IDS_FAULT_SHORT_FIRST           12000   /* short text of code 0 */
#define IDS_FAULT_LONG_FIRST            13000   /* long text of code 0: "No error" */
#define IDS_EOL_NOT_PROGRAMMED          13053   /* "EOL programming has not been carried out" */
#define IDS_FAULT_STATE_FIRST           18000   /* text of fault state 0 */

/* strings_captions.rc: titles, box captions, the status-bar idle text */
#define IDS_COLUMN_PARAMETER            20000   /* list-view column heads */
#define IDS_COLUMN_VALUE                20001
#define IDS_COLUMN_UNIT                 20002
#define IDS_READY                       20100   /* "Ready..." */
#define IDS_OVERVIEW_TITLE              20101   /* "Overview" */
#define IDS_PARLIST_TITLE               20102
#define IDS_INFOVIEW_TITLE              20103
#define IDS_WORKVIEW_TITLE              20104
#define IDS_FAULTVIEW_TITLE             20105   /* "Fault list" */
#define IDS_TRENDVIEW_TITLE             20106   /* "Actual values graph" */
#define IDS_PROTVIEW_TITLE              20107   /* "Protocol" */
#define IDS_READ_EOL_CAPTION            20108   /* "Read EOL file" */
#define IDS_WRITE_EOL_CAPTION           20109   /* "Write EOL file" */
#define IDS_FAULT_DESCRIPTION_CAPTION   20110
#define IDS_CAPTION_SAVE_SUMMARY        20111
#define IDS_CAPTION_VIEW_SUMMARY        20112
#define IDS_EOL_FILE_TITLE              20113   /* "EOL dataset" */
#define IDS_REPORT_FILE_TITLE           20114   /* "Report file" */
#define IDS_HEADER_FILE_TITLE           20115   /* "Header file" */
#define IDS_CAPTION_CLEAR_ERRORS        20118
#define IDS_IDENTVIEW_TITLE             20119   /* "Identifier Settings" */
#define IDS_CAPTION_DELETE_WORKDATA     20120

/* strings_messages.rc: notices, questions and instructions */
#define IDS_WRONG_INPUT                 21000   /* "Wrong input!" */
#define IDS_ERROR_CAPTION               21001   /* "Error!", the caption of every error box */
#define IDS_ATTENTION                   21002   /* "Attention!" */
#define IDS_VOLTAGE_RANGE               21003   /* "Invalid input!\nValid range 10,0...30,0 volt" */
#define IDS_GLOWPLUG_RANGE              21004   /* "Invalid input!\nValid range 0,2...5 ohm" */
#define IDS_COMPONENT_TEST_IMPOSSIBLE   21005   /* "Component test presently not possible! ..." */
#define IDS_CO2_NOT_POSSIBLE            21006   /* "CO2 adjustment not possible! ..." */
#define IDS_PLEASE_WAIT                 21007   /* "Please wait..." */
#define IDS_FUEL_PRIME_STARTED          21012
#define IDS_FUEL_PRIME_FAILED           21013   /* "Fuel prime couldn't be activated" */
#define IDS_DIAGNOSIS_STARTED           21014
#define IDS_DIAGNOSIS_FINISHED          21015
#define IDS_DATASET_INCOMPLETE          21016   /* "Dataset not complete within checksum area. ..." */
#define IDS_DATASET_AREA_IMPLAUSIBLE    21017
#define IDS_CHECKSUM_AREA_IMPLAUSIBLE   21018
#define IDS_WAKEUP                      21019   /* "Wakeup..." */
#define IDS_INPUT_IMPLAUSIBLE           21020   /* "Invalid input!\nThe entered values are not plausible!" */
#define IDS_NO_COMMUNICATION            21021   /* "Communication to device couldn't be established! ..." */
#define IDS_ASK_DEVICE_SEARCH           21023
#define IDS_TEST_RUNNING                21041   /* "...%d seconds left" */
#define IDS_ASK_CLEAR_FAULTS            21070
#define IDS_INVALID_BAUD                21071
#define IDS_ENTER_SET_VALUE             21072   /* "Please enter a set value (Unit)" */
#define IDS_ENTER_RUN_TIME              21073   /* "Please enter the run time" */
#define IDS_CO2_ABORTED_REASONS         21083   /* "CO2 adjustment aborted!\nPossible reasons: ..." */
#define IDS_HEATER_STARTING             21084   /* "Heater is starting..." */
#define IDS_PROGRAMMING_RUNNING         21085   /* "Programming is running..." */
#define IDS_PROTOCOL_FILE_FULL          21086   /* "The protocol file %s has reached its size limit!" */
#define IDS_MEASURE_FILE_FULL           21087
#define IDS_FAULT_PULSE_FORMAT          21088   /* "Fault pulse: Period %d..%d ms, width %d..%d µs, number %d" */
#define IDS_ADAPTER_NOT_USABLE          21089
#define IDS_ASK_DEVICE_SEARCH_USB       21090
#define IDS_PEXOR_PROGRAMMED            21092
#define IDS_SYSLEVEL_WRITTEN_0          21093   /* "SYSTEM LEVEL 0 SUCCESSFULY PROGRAMMED! ..." */
#define IDS_SYSLEVEL_WRITTEN_1          21094
#define IDS_SYSLEVEL_WRITTEN_2          21095
#define IDS_SYSLEVEL_WRITTEN_3          21096
#define IDS_SYSLEVEL_READ_0             21097   /* "SYSTEM LEVEL 0 ACTUALLY PROGRAMMED!" */
#define IDS_SYSLEVEL_READ_1             21098
#define IDS_SYSLEVEL_READ_2             21099
#define IDS_SYSLEVEL_READ_3             21100
#define IDS_SYSLEVEL_ERROR              21101   /* "SYSTEM LEVEL ERROR.\nPlease programm the system level again." */
#define IDS_SYSLEVEL_INFO               21102
#define IDS_INFO                        21103   /* "Info" */
#define IDS_CO2_HEATER_WILL_START       21104   /* "Warning!\nThe heater will be start up! ..." */
#define IDS_CO2_ABORTED                 21105   /* "CO2 adjustment aborted" */
#define IDS_PWM_MEASURED_BOX            21106
#define IDS_RUSSIAN_NEEDS_NT5           21107
#define IDS_PWM_MEASURED                21108
#define IDS_PRIME_TIME_RANGE            21241   /* "Invalid input!\nValid range 1...60 sec" */
#define IDS_SET_VALUE_RANGE_NAMED       21242   /* "Please enter a set value in a valid range.\nValid range %s" */
#define IDS_RUN_TIME_RANGE              21243   /* "Please enter the run time in a valid range.\nValid range %s" */
#define IDS_FILE_NOT_WRITABLE           21244   /* "This file cannot be written:\n%s" */
#define IDS_DATASET_READ                21245   /* "Dataset read." */
#define IDS_DATASET_WRITTEN             21246   /* "Dataset programmed." */
#define IDS_DATASET_READ_FAILED         21247   /* "Read from EEPROM failed!" */
#define IDS_PEXOR_OTHER_VALUES          21240   /* "The Pexor did not take the programmed values.\nIt reports: %s" */
#define IDS_RUSSIAN_CAPTION             21109   /* empty in the program's own table */
#define IDS_SET_VALUE_RANGE             21110   /* "Please enter a set value in a valid range." */
#define IDS_ASK_DELETE_WORKDATA         21111
#define IDS_ASK_WRITE_INCOMPLETE        21112   /* 21016 and the question whether to program all the same */

/* strings_errors.rc: errors of the line, the adapter, the answers and files */
#define IDS_COM_PORT_UNUSABLE           22000
#define IDS_OUT_OF_MEMORY               22001   /* "Insufficient free memory!" */
#define IDS_FLASH_LOADER                22002
#define IDS_INVALID_LENGTH              22003   /* "Invalid message length!" */
#define IDS_VERSION_NOT_IMPLEMENTED     22004
#define IDS_NAK_GENERAL_REJECT          22005   /* the negative-answer texts by code, 0x10 to 0x77 */
#define IDS_NAK_NOT_SUPPORTED           22006
#define IDS_NAK_PARAMETER               22007
#define IDS_NAK_OPERATION_FAILED        22008
#define IDS_NAK_PACKAGE_NUMBER          22009
#define IDS_NAK_BUSY                    22010
#define IDS_NAK_CONDITIONS              22011
#define IDS_NAK_PACKAGE_TOO_LONG        22012
#define IDS_NAK_INVALID_RANGE           22013
#define IDS_NAK_ACCESS_DENIED           22014
#define IDS_NAK_PROGRAMMING_FAILED      22015
#define IDS_NAK_READING_FAILED          22016
#define IDS_NAK_BLOCK_CHECKSUM          22017
#define IDS_NAK_UNKNOWN_CODE            22018   /* "NAK: unknown acknowlede code %s!" */
#define IDS_INVALID_RESPONSE            22019   /* "Invalid response from control unit!" */
#define IDS_EEPROM_WRITE_FAILED         22020   /* "Write to EEPROM failed!" */
#define IDS_TIMEOUT                     22021
#define IDS_WAKEUP_FAULT                22022
#define IDS_TX_FAILURE                  22023
#define IDS_CHECKSUM                    22024
#define IDS_WRONG_ECHO                  22025
#define IDS_DEBUG_NOT_STARTED           22026   /* "Debug mode cannot be started!" */
#define IDS_INVALID_KEYWORD             22027   /* "Invalid keyword (wrong device selected)!" */
#define IDS_CANNOT_OPEN_FILE            22028   /* "Cannot open file %s!" */
#define IDS_CANNOT_CREATE_FILE          22029   /* "Cannot create file %s!" */
#define IDS_EOL_SYNTAX_ERROR            22030   /* "Syntax error in line %d!" */
#define IDS_NO_ADAPTER                  22031   /* "Diagnosis adapter is not connected!" */
#define IDS_USB_NOT_READY               22032
#define IDS_NO_ECHO                     22033
#define IDS_USB_INTERNAL                22034
#define IDS_USB_OVERFLOW                22035
#define IDS_USB_WRONG_VERSION           22036
#define IDS_NAK_INCORRECT_TRANSMITTER   22037   /* "NAK: Incorrect transmitter!" */
#define IDS_DELETE_WORKDATA_FAILED      22038
#define IDS_PEXOR_READY                 22080
#define IDS_CO2_SWITCH_OFF_FIRST        22081   /* "Before the start of the CO2 adjustment, please switch off the heater ..." */
#define IDS_SELECT_QUILLON              22082
#define IDS_SECURITY_ACCESS_FAILED      22083   /* "Security Access Mode failed!" */
#define IDS_PEMRIK_READY                22084
#define IDS_PWM_MEASURING               22085
#define IDS_SELECT_NBUS                 22086   /* "Please select the N-Bus from the device list!" */
#define IDS_PWM_OUT_OF_RANGE            22087
#define IDS_PWM_MEASURE_TIMEOUT         22088
#define IDS_FUEL_PUMP_WARNING_1         22089   /* the fuel pump test's four warnings, in order */
#define IDS_FUEL_PUMP_WARNING_2         22090
#define IDS_FUEL_PUMP_WARNING_3         22091
#define IDS_FUEL_PUMP_WARNING_4         22092
#define IDS_PWM_NO_VALUES_YET           22093   /* a programming command before the unit reported */

/* strings_reports.rc: summary and file-dialog texts */
#define IDS_MAKER_NAME                  23000   /* "Norvane": printout head and summary file */
#define IDS_MAKER_LINE                  23001   /* "Vehicle heating systems" */
#define IDS_PAGE_OF                     23002   /* "page %d of %d" */
#define IDS_SUMMARY_TITLE               23003   /* "Diagnosis report" */
#define IDS_SUMMARY_CONFIGURATION       23004   /* "Configuration:" */
#define IDS_SUMMARY_WORKDATA            23005   /* "Operating data:" */
#define IDS_SUMMARY_ERRORS              23006   /* "Error:" */
#define IDS_PROTOCOL_FILE_TITLE         23007
#define IDS_NO_DATA_AVAILABLE           23008   /* "no data available" */
#define IDS_SUPPORT_LINE                23009
#define IDS_SUMMARY_NOTES               23012   /* "Notes:" */
#define IDS_HISTORY_FILE_TITLE          23013
#define IDS_PRINT_FAILED                23020   /* a page failed: the printout was aborted */
#define IDS_CANNOT_WRITE_FILE           23021   /* "Cannot write file %s!" */
#define IDS_HISTORY_FILE_FULL           23022   /* "The history file %s has reached its size limit!" */

/* strings_nbus_messages.rc: notices in the command id range */
#define IDS_COM_PORT_NOT_SELECTED       32884
#define IDS_NO_MORE_THAN                32999   /* "Attention! No more than" */
#define IDS_IDENTIFIERS_AT_ONCE         33000   /* "identifiers can be queried at the same time. ..." */

/* N-Bus family modules */
#define IDS_FUEL_DIESEL                 10500   /* fuel-type texts of 50 04, by the type's low nibble */
#define IDS_FUEL_GASOLINE               10501
#define IDS_FUEL_PME                    10502
#define IDS_FUEL_NEUTRAL                10503
#define IDS_FUEL_LOCKED                 10504
#define IDS_FLAG_OVERHEAT               10514   /* "UEHFL": the set flags in the device state */
#define IDS_FLAG_FAULT                  10515   /* "STFL" */
#define IDS_FLAG_SLEEP                  10516   /* "RZFL" */
#define IDS_FLAG_LEAN_START             10517   /* "SAFL" */
#define IDS_BUS_STATUS_NONE             32929   /* "No bus present": the bus-status cell 32 03 07 */
#define IDS_BUS_STATUS_CAN              32930   /* "Supplemental heater (CAN present)" */
#define IDS_BUS_STATUS_NBUS_AND_CAN     32931   /* "Parking heater (Nbus and CAN present)" */
#define IDS_BUS_STATUS_NBUS             32932   /* "NBus present" */

/* strings_filters.rc: filter lists of the file dialogs (a description, then its pattern) */
#define IDS_FILTER_EOL                  25000   /* "EOL dataset (*.eol)" */
#define IDS_FILTER_EOL_PATTERN          25001
#define IDS_FILTER_PRN                  25002   /* "Formatted text (*.prn)" */
#define IDS_FILTER_PRN_PATTERN          25003
#define IDS_FILTER_TXT                  25004   /* "Text file (*.txt)" */
#define IDS_FILTER_TXT_PATTERN          25005
#define IDS_FILTER_ALL                  25006   /* "All files (*.*)" */
#define IDS_FILTER_ALL_PATTERN          25007
#define IDS_FILTER_HEADER               25008   /* "Header file (*.h)" */
#define IDS_FILTER_HEADER_PATTERN       25009

/* K-Line and special modules: texts their code names (their tables keep
   the numbers of parameter names and units) */
#define IDS_UNIT_HERTZ                  10005   /* "[Hz]" */
#define IDS_UNIT_FAN_RANGE              10016   /* "[0..254]" */
#define IDS_VALUE_UNKNOWN_CODE          10538   /* "???": a state code without a text */
#define IDS_SUPPLY_12V                  10539   /* "12V" */
#define IDS_SUPPLY_24V                  10540   /* "24V" */
#define IDS_FLAME_LIGHT                 18101   /* "light": the Hestor flame sensor */
#define IDS_FLAME_DARK                  18104   /* "dark" */
#define IDS_FLAME_HYSTERESIS            18107   /* "hysteresis" */
#define IDS_COMPONENT_TEST_CAPTION      20116   /* "Component test" */
#define IDS_AUTOMATIC_SEARCH_CAPTION    20117   /* "Automatic device search" */
#define IDS_PARKING_HEATING_REMINDER    21022   /* "If you want to read some data please start ..." */
#define IDS_CLEAR_ERRORS_RUNNING        21045   /* "Clear errors..." */
#define IDS_SWITCH_OFF_HEATER           21046   /* "Please switch off the heating unit and wait ..." */
#define IDS_TEST_TIME_UP                21061   /* "Time is up, test cancelled" */
#define IDS_TEST_FINISHED               21062   /* "Test finished" */
#define IDS_START_WITH_MAIN_SWITCH      21063   /* "Start heater with main switch ..." */
#define IDS_SEARCH_CANNOT_TELL_HESTOR   21069   /* "The automatic search is not able to distinguish ..." */

/* Rulmax: the flame sensor's states and the guided pump-pressure test */
#define IDS_FLAME_SENSOR_FIRST          18100   /* "short circuit": the sensor's six states follow in order */
#define IDS_CAPTION_PREPARING           21008   /* "Preparing" */
#define IDS_CAPTION_EXECUTING           21009   /* "Execuring" */
#define IDS_PUMP_PRESSURE_TEST          21024   /* "Pump pressure test": its component name */
#define IDS_PUMP_CHECK_FUEL_TEMP        21025   /* "...The fuel temperature must be between +15..+25°C." */
#define IDS_PUMP_ASK_BLOCKING_VALVE     21026   /* the five questions that must be answered Yes, in order */
#define IDS_PUMP_ASK_FUEL_FILTER        21027
#define IDS_PUMP_ASK_NOZZLE             21028
#define IDS_PUMP_ASK_SIEVE              21029
#define IDS_PUMP_ASK_NO_BLISTERS        21030
#define IDS_PUMP_ASK_CO2_CORRECT        21031   /* "Is CO2 value set correctly according to workshop manual?" */
#define IDS_PUMP_NOT_NECESSARY          21032
#define IDS_PUMP_ASK_CO2_NOT_SETTABLE   21033
#define IDS_PUMP_WARNING_LEAKY          21034   /* "WARNING: If setting is incorrect, the pump can become leaky ..." */
#define IDS_PUMP_ONCE_PER_SESSION       21035   /* "The pump pressure test can be startet only one time ..." */
#define IDS_PUMP_HINTS                  21036
#define IDS_PUMP_SENSOR_NOT_CONNECTED   21037   /* "Temperatur sensor is not connected!" */
#define IDS_PUMP_PREPARE_STEPS          21038   /* "- Heating unit off\n- Temperatur sensor disconnected ..." */
#define IDS_PUMP_ABOUT_TO_RUN           21039   /* "if you press OK the combustion air fan starts for 20 sec. ..." */
#define IDS_PUMP_DISCONNECT_SENSOR      21040   /* "Disconnect temperature sensor!" */
#define IDS_PUMP_AFTER_STEPS            21042   /* "- unscrew manometer ..." */
#define IDS_PUMP_ASK_SET_CORRECTLY      21043
#define IDS_PUMP_MUST_BE_REPLACED       21044
#define IDS_SOLENOID_VALVE_HALF_HZ      23010   /* "Solenoid valve 0,5 Hz": component names */
#define IDS_SOLENOID_VALVE_ONE_HZ       23011   /* "Solenoid valve 1 Hz" */

/* the Miralzet module: its flame-guard warning and the burner-motor analysis */
#define IDS_FLAME_GUARD_WARNING         32927   /* "Please check the resistance of the flame guard: ..." */
#define IDS_ANALYSIS_TEST_RUNNING       21010   /* "Test running" */
#define IDS_ANALYSIS_START              21074   /* "In this heater a burner motor malfunction is stored. ..." */
#define IDS_ANALYSIS_SWITCH_OFF         21075   /* "Please switch of the heater and wait until the post purge state." */
#define IDS_ANALYSIS_MOTOR_DEFECT       21076   /* "The burner motor is defect. ..." */
#define IDS_ANALYSIS_NOT_DETECTED       21077   /* "A burner interruption could not be detected. ..." */
#define IDS_ANALYSIS_CHECK_BATTERY      21078   /* "Please check the charge of battery." */
#define IDS_ANALYSIS_CHECK_GROUND       21079   /* "Please check the ground points for: ..." */
#define IDS_ANALYSIS_FINISHED           21080   /* "Test of burner motor failure is finished. ..." */
#define IDS_ANALYSIS_ASK_FAILURE_FOUND  21081   /* "Did you find a failure at the wiring or at the batterie?" */
#define IDS_ANALYSIS_HEATER_DEFECT      21082   /* "The fuel operated heater is defect and must be changed." */

/* strings_debug.rc: the special jumps of the debug dialog */
#define IDS_DEBUG_JUMP_RESTART          24000   /* "Restart" */
#define IDS_DEBUG_JUMP_T                24001
#define IDS_DEBUG_JUMP_DIAGNOSTIC       24002
#define IDS_DEBUG_JUMP_SPECIAL          24003

#endif /* KDS_RESOURCES_STRING_IDS_H */
