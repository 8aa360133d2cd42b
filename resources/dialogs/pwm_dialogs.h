// The PWM units' device dialogs: the Pexor programming dialog and the
// Pemrik measuring dialog. Included by pwm_dialogs.rc and by the code that
// runs them. The value fields and their ids are the same in both.
#pragma once

#define IDD_PEXOR 184
#define IDD_PEMRIK 188
#define IDB_PEXOR 173
#define IDB_PEMRIK 190

#define IDC_PEXOR_PROGRAM 1207
#define IDC_PWM_DUTY_LIST 1212
#define IDC_PWM_FREQUENCY_LIST 1213
#define IDC_PWM_VOLTAGE_LIST 1214
#define IDC_PWM_SIDE_LIST 1215
#define IDC_PWM_DUTY 1216
#define IDC_PWM_FREQUENCY 1217
#define IDC_PWM_VOLTAGE 1218
#define IDC_PWM_SIDE 1219
#define IDC_PWM_PRESET_LIST 1220
#define IDC_PWM_PRESET_SET 1221
#define IDC_PEXOR_STATUS 1223
#define IDC_PEMRIK_MEASURE 1226
#define IDC_PEMRIK_STATUS 1227
#define IDC_PWM_TAKE_OVER 1237
