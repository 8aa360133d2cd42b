// Sorting of the list views by a column, with an arrow in the column header,
// and the stripe colour of the striped lists. User-interface thread.
#pragma once
#include <windows.h>
#include <commctrl.h>

// Icons of the header arrows (resources/art.rc).
const UINT kIdiSortAscending = 178;
const UINT kIdiSortDescending = 179;
// Columns of every list view: "Parameter", "Value", "Unit".
const int kListViewColumns = 3;
// Characters of a cell text the compare routine reads (terminator included).
const int kSortTextChars = 256;

// Gives the list's header an image list of the small-icon size holding the
// ascending (image 0, icon 178) and the descending arrow (image 1, icon
// 179) from hResInst. Writes a trace line with the icon size. Returns 1.
int InitListViewHeaderImageLists(HWND hwndList, HINSTANCE hResInst);

// The sort state after a click on column iColumn (0..2) in state iState:
// 0 unsorted, +k ascending by column k-1, -k descending by column k-1. A
// column cycles ascending, descending, unsorted; another column starts
// ascending.
int NextSortState(int iState, int iColumn);

// Moves the header arrow from the column of iOldState to that of iNewState
// (none for 0) and sorts the items: by their item values ascending for 0
// (the fill order), else by pfnCompare with iNewState as its sort
// parameter. pfnCompare receives item positions and reads their texts with
// ListViewSortText; the item values are kept. Returns TRUE when sorted.
BOOL SortListView(HWND hwndList, int iOldState, int iNewState, PFNLVCOMPARE pfnCompare);

// The text of column iColumn (0..2) of the item at position iItem as it was
// when the running SortListView began; empty outside a sort.
const wchar_t* ListViewSortText(LPARAM iItem, int iColumn);

// The compare routine of the list views: s 0 orders a before b (-1) unless
// b < a; otherwise compares the texts of column |s|-1 (limited to 0..2) by
// character code, b with a for a negative s. Numbers sort as text.
int CALLBACK CompareListViewTexts(LPARAM a, LPARAM b, LPARAM s);

// Each of red, green and blue times fPercent / 100, truncated; top byte 0.
COLORREF ScaleColor(COLORREF clr, float fPercent);
