// Dialogs of the settings and file names, and the About box. Included by
// settings.rc and by the code that runs the dialogs.
#pragma once

#define IDD_ABOUT 140
#define IDD_COM_PORT 141
#define IDD_MEASURE_FILE 156
#define IDD_PRINT_DESCRIPTION 158
#define IDD_PROTOCOL_FILE 161
#define IDD_BLOCK_BAUD 164
#define IDD_NOISE_GENERATOR 170
#define IDD_HISTORY_FILE 175
#define IDD_CYCLE_INTERVAL 181
#define IDD_LANGUAGE 182

// About box
#define IDC_ABOUT_VERSION 1000
#define IDC_ABOUT_PRODUCT 1001
#define IDC_ABOUT_COPYRIGHT 1002
#define IDC_ABOUT_SUPPORT 1086

// COM port selection
#define IDC_COM_LIST 1004

// Measurement-protocol file
#define IDC_MEASURE_FILE 1064
#define IDC_MEASURE_SEARCH 1065
#define IDC_MEASURE_INTERVAL 1066
#define IDC_MEASURE_INTERVAL_SPIN 1067

// Print description
#define IDC_PRINT_DESCRIPTION 1081

// Protocol file and history-data file share their ids.
#define IDC_FILE_SEARCH 1083
#define IDC_FILE_NAME 1084

// Block-mode baud rate
#define IDC_BLOCK_BAUD 1089

// Noise generator
#define IDC_NOISE_PERIOD1 1149
#define IDC_NOISE_PERIOD2 1150
#define IDC_NOISE_PULSE1 1151
#define IDC_NOISE_PULSE2 1152
#define IDC_NOISE_COUNT 1153

// Language
#define IDC_LANGUAGE_LIST 1205

// Cycle interval
#define IDC_CYCLE_SPIN 32899
#define IDC_CYCLE_INTERVAL 32900
