// Dialogs of the worker requests: the progress dialogs, the "Please wait"
// notice and the automatic-search dialog. Included by progress.rc and by the
// code that runs the dialogs.
#pragma once

#define IDD_TRANSFER_PROGRESS 153
#define IDD_INIT_PROGRESS 154
#define IDD_TEST_RUNNING 160
#define IDD_AUTOSEARCH 163
#define IDD_PLEASE_WAIT 166
#define IDD_MEASURE_RUNNING 189

// Dialogs 153 and 189 share the id of their one progress bar.
#define IDC_TRANSFER_BAR 1051
#define IDC_MEASURE_BAR 1051
#define IDC_INIT_BAR 1202
#define IDC_TEST_RUNNING_TEXT 1082
#define IDC_AUTOSEARCH_DEVICE 1087
#define IDC_AUTOSEARCH_REMAINING 1088
#define IDC_PLEASE_WAIT_TEXT 1091
