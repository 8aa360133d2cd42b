// The colour dialog of the actual-values graph (dialog 171). Included by
// trend_colors.rc and by the code that runs the dialog.
#pragma once

#define IDD_TREND_COLORS 171

#define IDC_TREND_DEFAULTS1 1154
#define IDC_TREND_DEFAULTS2 1155
#define IDC_TREND_COLOR_FIRST 1156      /* "Color..." of slot 1; 1156..1177 for slots 1..22 */
#define IDC_TREND_BACKGROUND 1178
#define IDC_TREND_SAMPLE_FIRST 1179     /* colour sample of slot 1; 1179..1200 for slots 1..22 */
#define IDC_TREND_THICK 1201
#define IDC_TREND_ACCEPT 6
