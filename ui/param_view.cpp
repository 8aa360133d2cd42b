// The parameter list views: fill, update and the notifications of the
// parameter base, shared by the three views.
#include "ui/param_view.h"

#include "core/app.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "ui/ListViewSort.h"

namespace {


// Column 1 of parameter i: its value text, empty unless available and valid.
void ValueText(DWORD dwIndex, wchar_t* psz)
{
    // Emptied first, so both early returns and a failed read hand back an empty string.
    psz[0] = 0;
    if (!GetParAvail(dwIndex) || !GetParValid(dwIndex)) return;
    if (!GetParValue(dwIndex, PVK_TEXT, kListValueChars, psz)) psz[0] = 0;
}

// Appends one row at the end of the list. lParam becomes the item's value, the key by which
// UpdateParamViewItem finds the row again.
void AddRow(HWND hwndList, DWORD dwIndex, LPARAM lParam)
{
    wchar_t szName[kListNameChars] = {};
    if (!GetParName(dwIndex, szName, kListNameChars, FALSE)) szName[0] = 0;
    const int iItem = InsertListRow(hwndList, ListView_GetItemCount(hwndList), szName, lParam);
    if (iItem < 0) return;
    wchar_t szValue[kListValueChars];
    ValueText(dwIndex, szValue);
    SetListCell(hwndList, iItem, 1, szValue);
    wchar_t szUnit[kListValueChars];
    if (GetParUnit(dwIndex, szUnit, kListValueChars)) SetListCell(hwndList, iItem, 2, szUnit);
}

void OnCreate(const ParamViewTraits& traits, ParamViewState& state, HWND hwnd)
{
    // Without a list there is nothing to fill, so neither the registration nor the refill timer is
    // set up.
    if (!CreateViewList(traits.list, state.list, hwnd, 0, 0)) return;
    InitListViewHeaderImageLists(state.list.hwndList, hResInstance);
    // The parameter list registers before it fills, the others after.
    if (traits.fRowTable) RegisterParNotifyWnd(hwnd, traits.dwNotifyMask, 0);
    FillParamView(traits, state);
    if (!traits.fRowTable) RegisterParNotifyWnd(hwnd, traits.dwNotifyMask, 0);
    if (traits.fAvailOnTimer) SetTimer(hwnd, kListRefillTimerId, kListRefillPeriodMs, nullptr);
    HFONT hFont = ApplyLanguageFont(state.list);
    if (hFont && traits.fStatusBarFont && Program.hwndStatus)
        SendMessageW(Program.hwndStatus, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), TRUE);
}

// A timer view only notes the change here, so many changes between two ticks cost one refill. The
// others rebuild the whole list at once, but not while it has no parameter rows;
// WM_PB_INIT_OK_NOTIFY fills it regardless.
void OnAvail(const ParamViewTraits& traits, ParamViewState& state, DWORD dwIndex)
{
    if (traits.fAvailOnTimer) {
        state.list.fRefillPending = TRUE;
        return;
    }
    if (fParHasFlags(dwIndex, traits.dwNotifyMask) && state.list.cRows != 0) FillParamView(traits, state);
}

void OnTimer(const ParamViewTraits& traits, ParamViewState& state)
{
    // With no parameter rows listed, a pending refill is left pending rather than dropped.
    if (!state.list.fRefillPending || state.list.cRows == 0) return;
    state.list.fRefillPending = FALSE;
    FillParamView(traits, state);
}

LRESULT OnNotify(const ParamViewTraits& traits, ParamViewState& state, LPARAM lParam)
{
    const NMHDR* pnm = ListNotification(traits.list, state.list, lParam);
    if (!pnm) return 0;
    switch (pnm->code) {
    case LVN_COLUMNCLICK: {
        const NMLISTVIEW* pnmv = reinterpret_cast<const NMLISTVIEW*>(pnm);
        // SortListView needs both the old and the new state, so iSort is overwritten only after
        // the sort.
        const int iNew = NextSortState(state.list.iSort, pnmv->iSubItem);
        SortListView(state.list.hwndList, state.list.iSort, iNew, traits.pfnCompare);
        state.list.iSort = iNew;
        break;
    }
    case HDN_ENDTRACKA:
    case HDN_ENDTRACKW: StoreColumnFractions(traits.list, state.list); break;
    default: break;
    }
    return 0;
}

void OnDestroy(const ParamViewTraits& traits, ParamViewState& state)
{
    if (!state.list.hwndView) return;
    if (traits.fAvailOnTimer) KillTimer(state.list.hwndView, kListRefillTimerId);
    // Done before DestroyViewList, while state.list still holds the font: the null font puts the
    // status bar back on the system font.
    if (traits.fStatusBarFont && state.list.hFont && Program.hwndStatus)
        SendMessageW(Program.hwndStatus, WM_SETFONT, 0, TRUE);
    DestroyViewList(traits.list, state.list);
    state.rows.clear();
}

}  // namespace

// Rebuilds the list from nothing, in ascending parameter index. The list and the row table are
// emptied together, because the item values of a fRowTable view are positions in that table.
void FillParamView(const ParamViewTraits& traits, ParamViewState& state)
{
    HWND hwndList = state.list.hwndList;
    if (!hwndList) return;
    state.list.fUpdating = TRUE;
    EmptyViewList(state.list);
    state.rows.clear();
    const DWORD nCount = GetParBaseCount();
    for (DWORD i = 0; i < nCount; i++) {
        if (!GetParAvail(i) || !fParHasFlags(i, traits.dwListMask)) continue;
        if (traits.fRowTable) {
            // A full table ends the scan; parameters with higher indexes are not listed.
            if (state.rows.size() >= static_cast<size_t>(kListMaxRows)) break;
            state.rows.push_back(i);
            // The index is pushed first, so size() - 1 is its own position: if parameters 4, 7 and
            // 9 are listed, their items carry 0, 1 and 2.
            AddRow(hwndList, i, static_cast<LPARAM>(state.rows.size() - 1));
        } else {
            AddRow(hwndList, i, i);
        }
        // Counts parameter rows only. The "no data available" row leaves cRows at 0, which
        // OnAvail, OnTimer and UpdateParamViewItem take as nothing listed.
        state.list.cRows++;
    }
    // A base that is not ready yet leaves the list blank instead of claiming that there is no
    // data.
    if (traits.fNoDataRow && state.list.cRows == 0 && fParBaseReady()) {
        wchar_t szText[kListNameChars];
        LoadListString(IDS_NO_DATA_AVAILABLE, szText, kListNameChars);
        InsertListRow(hwndList, 0, szText, 0);
    }
    state.list.fUpdating = FALSE;
}

// Rewrites the value cell of one parameter and leaves name, unit and row in place. A parameter
// that is not listed is ignored.
void UpdateParamViewItem(const ParamViewTraits& traits, ParamViewState& state, DWORD dwIndex)
{
    HWND hwndList = state.list.hwndList;
    if (!hwndList) return;
    LPARAM lParam = dwIndex;
    if (traits.fRowTable) {
        size_t r = 0;
        while (r < state.rows.size() && state.rows[r] != dwIndex) r++;
        // The notification may concern a parameter this view does not list. With rows 4, 7, 9,
        // index 7 gives r = 1, while index 5 runs to the end and returns.
        if (r == state.rows.size()) return;
        lParam = static_cast<LPARAM>(r);
    }
    // The "no data available" row carries 0 too; it never stands beside a
    // parameter row, and a view with that row lists no parameter 0.
    if (state.list.cRows == 0) return;
    // Searched by item value, since sorting moves rows away from the positions they were inserted
    // at.
    const int iItem = FindListItemByValue(hwndList, lParam);
    if (iItem < 0) return;
    wchar_t szValue[kListValueChars];
    ValueText(dwIndex, szValue);
    SetListCell(hwndList, iItem, 1, szValue);
}

void ClearParamView(ParamViewState& state)
{
    EmptyViewList(state.list);
    state.rows.clear();
}

// Shared by the views, which differ only in traits and state. For the change, validity and
// availability notifications wParam is the parameter index. Cases that break go on to
// ListViewDefProc; those that return end here.
LRESULT ParamViewProc(const ParamViewTraits& traits, ParamViewState& state, HWND hwnd, UINT uMsg, WPARAM wParam,
                      LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE: OnCreate(traits, state, hwnd); return 0;
    case WM_DESTROY: OnDestroy(traits, state); break;
    case WM_NOTIFY: return OnNotify(traits, state, lParam);
    case WM_TIMER:
        if (wParam == kListRefillTimerId) OnTimer(traits, state);
        break;
    case WM_PB_CHANGE_NOTIFY:
    // A validity change takes the same path as a new value, because ValueText blanks the cell of
    // an invalid parameter.
    case WM_PB_VALID_NOTIFY: UpdateParamViewItem(traits, state, static_cast<DWORD>(wParam)); return 0;
    case WM_PB_AVAIL_NOTIFY: OnAvail(traits, state, static_cast<DWORD>(wParam)); break;
    case WM_PB_DESTROY_NOTIFY: ClearParamView(state); return 0;
    case WM_PB_CREATE_NOTIFY: return 0;
    case WM_PB_INIT_OK_NOTIFY: FillParamView(traits, state); return 0;
    case WM_QUERY_HELP_ID: return traits.dwHelpId;
    default: break;
    }
    return ListViewDefProc(traits.list, state.list, hwnd, uMsg, wParam, lParam);
}
