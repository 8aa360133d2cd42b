// The hex editor control of the data-set editor: an outer control
// (KDSHexEditClass) with the column header and a status line, and an inner
// data window (KDSHexEditDataClass) with sixteen rows of sixteen cells, the
// caret and the keyboard. Edits go straight into the EepromJob cells of
// the HexEditData it is given; after each change every checksum of the
// data set is recomputed. User-interface thread only.
#pragma once
#include <windows.h>

const UINT WM_HEX_SETDATA = WM_USER + 1;   // wParam = HexEditData*, sent once to the outer control

extern const wchar_t kHexEditClass[];
extern const wchar_t kHexEditDataClass[];

// Registers both classes (global ones); TRUE also when they exist already.
BOOL RegisterHexEditClasses(HINSTANCE hInstance);

// For tests: the data window of an outer control, its caret address and
// low-nibble flag, and its status line as painted last.
HWND HexEditDataWindow(HWND hwndHexEdit);
WORD HexEditCaretAddress(HWND hwndHexEdit);
BOOL HexEditOnLowNibble(HWND hwndHexEdit);
WORD HexEditTopRow(HWND hwndHexEdit);
// The status-line text for the caret's cell (what the outer control paints).
void HexEditStatusText(HWND hwndHexEdit, wchar_t* pszText, int cchText);
// Character width and row height in pixels (both 0 before the first size).
void HexEditCellSize(HWND hwndHexEdit, int* pcxChar, int* pcyRow);
