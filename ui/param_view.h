// The three parameter list views (operating data, device information,
// parameter list) on the list-view template: one window procedure and one
// fill, configured by each view's ParamViewTraits. Each view's own file holds
// its traits and the named functions the program calls. User-interface thread.
#pragma once
#include <windows.h>

#include <vector>

#include "ui/list_view.h"
#include "resources/string_ids.h"

// The string of the row shown when a ready base lists nothing for a view.

struct ParamViewTraits {
    ListViewTraits list;
    DWORD dwNotifyMask;    // registration mask with the parameter base
    DWORD dwListMask;      // a parameter is listed when available and its flags meet this
    BOOL fRowTable;        // item values are row positions of a table of at most kListMaxRows rows
    BOOL fNoDataRow;       // "no data available" when a ready base lists nothing
    BOOL fAvailOnTimer;    // availability changes refill at the next timer tick, not at once
    BOOL fStatusBarFont;   // the language font goes to the frame's status bar as well
    DWORD dwHelpId;
    PFNLVCOMPARE pfnCompare;
};

struct ParamViewState {
    ListViewState list;
    std::vector<DWORD> rows;  // parameter index per row position (fRowTable only)
};

LRESULT ParamViewProc(const ParamViewTraits& traits, ParamViewState& state, HWND hwnd, UINT uMsg, WPARAM wParam,
                      LPARAM lParam);
void FillParamView(const ParamViewTraits& traits, ParamViewState& state);
void UpdateParamViewItem(const ParamViewTraits& traits, ParamViewState& state, DWORD dwIndex);
void ClearParamView(ParamViewState& state);
