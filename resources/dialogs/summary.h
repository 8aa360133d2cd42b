// The summary viewer ("Text view"). Included by summary.rc and by the code
// that runs the dialog.
#pragma once

#define IDD_TEXT_VIEW 162

#define IDC_TEXT_VIEW_EDIT 1085
#define IDC_TEXT_VIEW_PRINT 1090
