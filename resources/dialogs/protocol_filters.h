// Dialog templates and control ids of the protocol colour dialog and the
// bus-monitor filter dialog.
#pragma once

// The control ids form one unbroken block, 1092 to 1148, divided into runs that count upwards. The
// ids on either side, 1091 and 1149, belong to other dialogs, so a run cannot be lengthened in
// place without shifting or colliding with its neighbour.
#define IDD_BUSMON_COLORS               167
#define IDD_BUSMON_FILTER               168

// Bus Monitor Colors: "B..." (background) and "F..." (text colour) of user
// colours 1 to 8, their samples and filter fields, and the samples of the
// predefined colours (shown only).
#define IDC_BMC_BACK1                   1092
// The number at the end of a name ties the four controls of one user colour together: colour 3 has
// background 1094, sample 1102, filter 1115 and text colour 1123.
#define IDC_BMC_BACK2                   1093
#define IDC_BMC_BACK3                   1094
#define IDC_BMC_BACK4                   1095
#define IDC_BMC_BACK5                   1096
#define IDC_BMC_BACK6                   1097
#define IDC_BMC_BACK7                   1098
#define IDC_BMC_BACK8                   1099
// Sample n is 1099 + n, eight above the background id of the same colour.
#define IDC_BMC_SAMPLE1                 1100
#define IDC_BMC_SAMPLE2                 1101
#define IDC_BMC_SAMPLE3                 1102
#define IDC_BMC_SAMPLE4                 1103
#define IDC_BMC_SAMPLE5                 1104
#define IDC_BMC_SAMPLE6                 1105
#define IDC_BMC_SAMPLE7                 1106
#define IDC_BMC_SAMPLE8                 1107
// These five break the pattern of eight: they have no background, text or filter ids to match.
#define IDC_BMC_SAMPLE_RX               1108
#define IDC_BMC_SAMPLE_TX               1109
#define IDC_BMC_SAMPLE_NOTE             1110
#define IDC_BMC_SAMPLE_ERROR            1111
#define IDC_BMC_SAMPLE_STATE            1112
// Filter n is 1112 + n.
#define IDC_BMC_FILTER1                 1113
#define IDC_BMC_FILTER2                 1114
#define IDC_BMC_FILTER3                 1115
#define IDC_BMC_FILTER4                 1116
#define IDC_BMC_FILTER5                 1117
#define IDC_BMC_FILTER6                 1118
#define IDC_BMC_FILTER7                 1119
#define IDC_BMC_FILTER8                 1120
// Text colour n is 1120 + n, so it lies 29 above its background id.
#define IDC_BMC_TEXT1                   1121
#define IDC_BMC_TEXT2                   1122
#define IDC_BMC_TEXT3                   1123
#define IDC_BMC_TEXT4                   1124
#define IDC_BMC_TEXT5                   1125
#define IDC_BMC_TEXT6                   1126
#define IDC_BMC_TEXT7                   1127
#define IDC_BMC_TEXT8                   1128

// Bus Monitor Filter: the twenty filter fields.
#define IDC_BMF_FILTER1                 1129
// Field n is 1128 + n, up to 1148 for field 20. These fields are separate from the eight
// IDC_BMC_FILTER ids of the colour dialog.
#define IDC_BMF_FILTER2                 1130
#define IDC_BMF_FILTER3                 1131
#define IDC_BMF_FILTER4                 1132
#define IDC_BMF_FILTER5                 1133
#define IDC_BMF_FILTER6                 1134
#define IDC_BMF_FILTER7                 1135
#define IDC_BMF_FILTER8                 1136
#define IDC_BMF_FILTER9                 1137
#define IDC_BMF_FILTER10                1138
#define IDC_BMF_FILTER11                1139
#define IDC_BMF_FILTER12                1140
#define IDC_BMF_FILTER13                1141
#define IDC_BMF_FILTER14                1142
#define IDC_BMF_FILTER15                1143
#define IDC_BMF_FILTER16                1144
#define IDC_BMF_FILTER17                1145
#define IDC_BMF_FILTER18                1146
#define IDC_BMF_FILTER19                1147
#define IDC_BMF_FILTER20                1148

#ifndef IDC_STATIC
// Guarded because Windows resource headers may define the same name already.
#define IDC_STATIC                      (-1)
#endif
