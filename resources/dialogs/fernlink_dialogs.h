// The remote-control receiver's dialogs: the variant choice, the two
// variants without a dialog of their own and the device dialog of
// Fernlink 3. Included by fernlink_dialogs.rc and by the code that runs them.
#pragma once

#define IDD_FERNLINK_SELECT 191
#define IDB_FERNLINK_SELECT 193
#define IDD_FERNLINK_2 195
#define IDD_FERNLINK_1 196
#define IDD_FERNLINK_3 197
#define IDB_FERNLINK 198

// The variant dialog's buttons beside Cancel (2): Fernlink 3 is 7; 1228
// and 1229 stand for Fernlink 1 and 2, which the template does not offer.
#define IDC_FERNLINK_VARIANT_3 7
#define IDC_FERNLINK_VARIANT_1 1228
#define IDC_FERNLINK_VARIANT_2 1229

// The device dialog
#define IDC_FERNLINK_LEVEL_2 1230
#define IDC_FERNLINK_LEVEL_0 1231
#define IDC_FERNLINK_LEVEL_1 1232
#define IDC_FERNLINK_LEVEL_3 1233
#define IDC_FERNLINK_INFO 1234
#define IDC_FERNLINK_READ 1235
#define IDC_FERNLINK_STATUS 1236
