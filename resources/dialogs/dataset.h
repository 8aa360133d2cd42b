// Dialogs of the EEPROM data set: the editor with its hex editor control,
// the address range and the single cell. Included by dataset.rc and by the
// code that runs the dialogs.
#pragma once

#define IDD_DATASET_EDITOR 138
#define IDD_DATASET_ADDRESS 149
#define IDD_DATASET_CELL 150

#define IDC_HEX_EDIT 1010
#define IDC_SAVE_TO_FILE 6

#define IDC_WITHOUT_CHECKSUM 1041
#define IDC_DATASET_START 1045
#define IDC_CHECKSUM_START 1046
#define IDC_CHECKSUM_END 1048
#define IDC_CHECKSUM_ADDRESS 1049
#define IDC_DATASET_SIZE 1050

#define IDC_CELL_WRITE 6
#define IDC_CELL_ADDRESS_HEX 1055
#define IDC_CELL_VALUE_HEX 1056
#define IDC_CELL_NEW_HEX 1057
#define IDC_CELL_ADDRESS_DEC 1058
#define IDC_CELL_VALUE_DEC 1059
#define IDC_CELL_NEW_DEC 1060
#define IDC_CELL_ADDRESS_BIN 1061
#define IDC_CELL_VALUE_BIN 1062
#define IDC_CELL_NEW_BIN 1063
