// The list-view template of the MDI views that show parameters in a list
// "Parameter" / "Value" / "Unit": the operating data, device information and
// parameter list views, the fault list and the identifier selection view.
// Each view describes its differences in one ListViewTraits and keeps its own
// ListViewState; the template does what they share: the window class,
// open, close and is-open, the list control with its columns, placing and
// sizing, the column fractions and the window placement in the settings.
// User-interface thread only.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "core/settings.h"
#include "resources/string_ids.h"

// The list covers the view's client area less this margin on the left and
// top (and one pixel more on the right and bottom), where the class
// background shows.
const int kListMarginPx = 6;
const int kListShrinkPx = 13;
// Below this client width a divider drag does not change the fractions.
const int kListMinTrackWidthPx = 100;
// Value and unit texts of a row (terminator included).
const int kListValueChars = 64;
const int kListNameChars = 256;
// Title of a view (79 characters).
const int kListTitleChars = 80;
// Row limit of the parameter list and the identifier view.
const int kListMaxRows = 1000;
// The refill timer of the views that refill on availability changes.
const UINT_PTR kListRefillTimerId = 8;
const UINT kListRefillPeriodMs = 250;
// Stripe of the striped lists: the window colour at this percentage.
const float kStripePercent = 95.0f;

// Column titles.

// What one view has of its own (constant).
struct ListViewTraits {
    const wchar_t* pszClass;   // window class
    UINT idsTitle;             // title string
    UINT idIcon;               // class icon
    ViewSection* pSettings;    // its section: Pos, Clm1, Clm2 (Open is the frame's)
    int idList;                // list control id
    WNDPROC pfnWndProc;
};

// What one view holds while open (user-interface thread).
struct ListViewState {
    HWND hwndView;        // null while closed
    HWND hwndList;
    BOOL fUpdating;       // the view itself changes the list: header notifications are ignored
    int iSort;            // 0 unsorted, +k ascending, -k descending by column k-1
    int cRows;            // parameter rows listed
    BOOL fRefillPending;  // an availability change waits for the timer
    bool fPlacementStored;  // the placement is taken for the close under way
    HFONT hFont;          // the "Arial Unicode MS" font, or null
};

BOOL RegisterListViewClass(const ListViewTraits& traits, HINSTANCE hInstance);
// Creates the view in the MDI client unless it is open, at its stored
// placement when one is stored.
void OpenListView(const ListViewTraits& traits, ListViewState& state);
// Destroys the view through the MDI client when it is open; does nothing
// (and touches no window) when it is closed, so it may be called freely.
void CloseListView(const ListViewTraits& traits, ListViewState& state);

// WM_CREATE of a view: records the view, creates the list control (report
// view with the client edge, id traits.idList, dwStyleExtra added to its
// style), places it and creates the three columns from the fractions with
// dwExStyle (full-row selection is always on). FALSE when the list could
// not be made.
BOOL CreateViewList(const ListViewTraits& traits, ListViewState& state, HWND hwndView, DWORD dwStyleExtra,
                    DWORD dwExStyle);
// Places the list and, unless the view is minimised, sets the column widths
// from the fractions (WM_SIZE).
void SizeViewList(const ListViewTraits& traits, ListViewState& state);
// What a view does with every message it does not answer itself: WM_SIZE
// sizes the list, WM_CLOSE stores the placement, WM_PAINT only validates
// (the list covers the view) and returns 0; everything but WM_PAINT then
// goes on to DefMDIChildProcW, whose result it returns.
LRESULT ListViewDefProc(const ListViewTraits& traits, ListViewState& state, HWND hwnd, UINT uMsg, WPARAM wParam,
                        LPARAM lParam);
// HDN_ENDTRACK: stores the fractions unless updating, minimised or narrow.
void StoreColumnFractions(const ListViewTraits& traits, ListViewState& state);
// Stores the view's placement in the settings (once per close: the MDI
// client restores a maximised child before destroying it).
void StoreViewPlacement(const ListViewTraits& traits, ListViewState& state);
// WM_DESTROY: stores the placement, unregisters the view from the
// parameter base, destroys the list and the font, forgets the view.
void DestroyViewList(const ListViewTraits& traits, ListViewState& state);
// The 12-point "Arial Unicode MS" font for the list when the language
// setting is "Japanese"; returns the font (owned by the state) or null.
HFONT ApplyLanguageFont(ListViewState& state);

// Row helpers.
int FindListItemByValue(HWND hwndList, LPARAM lParam);
int InsertListRow(HWND hwndList, int iItem, const wchar_t* pszText, LPARAM lParam, int iIndent = 0,
                  int iImage = -1);
void SetListCell(HWND hwndList, int iItem, int iColumn, const wchar_t* pszText);
// A string of the resource instance, empty when it does not exist.
void LoadListString(UINT id, wchar_t* pszBuffer, int cchBuffer);
// Empties the list and removes any sort arrow (state.iSort := 0).
void EmptyViewList(ListViewState& state);
// The notification header of a WM_NOTIFY when it comes from the view's list
// (or its header), else null.
const NMHDR* ListNotification(const ListViewTraits& traits, const ListViewState& state, LPARAM lParam);
