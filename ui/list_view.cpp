// The list-view template shared by the parameter, fault and identifier views.
#include "ui/list_view.h"

#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/parbase.h"
#include "ui/ListViewSort.h"
#include "ui/view_placement.h"

namespace {

// Runs the common part of a three-column list view, with the differences passed in as traits and
// the open view's data as state. CreateViewList fills the state, and a set hwndView then marks the
// view as open until DestroyViewList clears it. Column widths go both ways: SetColumnWidths turns
// the stored fractions into pixels, and StoreColumnFractions turns pixels back into fractions.
// fUpdating separates the two, so that widths set by the program are not stored as if the user had
// dragged them.
const wchar_t kJapaneseLanguage[] = L"Japanese";
const wchar_t kJapaneseFace[] = L"Arial Unicode MS";
const int kJapaneseFontPoints = 12;
const int kPointsPerInch = 72;

void SetColumnWidths(const ListViewTraits& traits, ListViewState& state)
{
    RECT rc;
    GetClientRect(state.hwndList, &rc);
    const int cx = rc.right - rc.left;
    const int cx0 = static_cast<int>(cx * traits.pSettings->dClm1);
    // Both products are cut to whole pixels and the third column takes the rest, so the widths add
    // up to cx: 401 px with fractions 0.5 and 0.25 gives 200, 100 and 101.
    const int cx1 = static_cast<int>(cx * traits.pSettings->dClm2);
    // Saved and restored rather than cleared, because CreateViewList calls this with the flag
    // already set and still needs it afterwards.
    const BOOL fWasUpdating = state.fUpdating;
    state.fUpdating = TRUE;
    ListView_SetColumnWidth(state.hwndList, 0, cx0);
    ListView_SetColumnWidth(state.hwndList, 1, cx1);
    ListView_SetColumnWidth(state.hwndList, 2, cx - cx0 - cx1);
    state.fUpdating = fWasUpdating;
}

void PlaceList(ListViewState& state)
{
    RECT rc;
    GetClientRect(state.hwndView, &rc);
    // In a client area 300 px wide the list starts at 6 and is 287 wide, so it ends at 293 and
    // leaves 7 px on the right.
    MoveWindow(state.hwndList, rc.left + kListMarginPx, rc.top + kListMarginPx,
               rc.right - rc.left - kListShrinkPx, rc.bottom - rc.top - kListShrinkPx, TRUE);
}

void AddColumns(const ListViewTraits& traits, ListViewState& state)
{
    const UINT aidTitles[kListViewColumns] = {IDS_COLUMN_PARAMETER, IDS_COLUMN_VALUE, IDS_COLUMN_UNIT};
    const int afmt[kListViewColumns] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_LEFT};
    for (int c = 0; c < kListViewColumns; c++) {
        wchar_t szTitle[kListTitleChars];
        LoadListString(aidTitles[c], szTitle, kListTitleChars);
        LVCOLUMNW col = {};
        col.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.fmt = afmt[c];
        col.pszText = szTitle;
        col.iSubItem = c;
        ListView_InsertColumn(state.hwndList, c, &col);
    }
    // Widths can be set only once the columns exist; until here they have width 0.
    SetColumnWidths(traits, state);
}

}  // namespace

BOOL RegisterListViewClass(const ListViewTraits& traits, HINSTANCE hInstance)
{
    return RegisterMdiViewClass(hInstance, traits.pfnWndProc, traits.idIcon, traits.pszClass);
}

void OpenListView(const ListViewTraits& traits, ListViewState& state)
{
    // hwndView is the open mark, so a second call creates no second view.
    if (state.hwndView || !Program.hwndMDIClient) return;
    wchar_t szTitle[kListTitleChars];
    LoadListString(traits.idsTitle, szTitle, kListTitleChars);
    CreateMdiViewAtPlacement(traits.pszClass, szTitle, GetModuleHandleW(nullptr), traits.pSettings->abPos);
}

void CloseListView(const ListViewTraits& traits, ListViewState& state)
{
    CloseMdiView(state.hwndView, traits.pSettings->abPos, state.fPlacementStored);
}

BOOL CreateViewList(const ListViewTraits& traits, ListViewState& state, HWND hwndView, DWORD dwStyleExtra,
                    DWORD dwExStyle)
{
    state.hwndView = hwndView;
    state.fPlacementStored = false;
    state.iSort = 0;
    state.cRows = 0;
    state.fRefillPending = FALSE;
    // Created with no size; PlaceList must run before AddColumns, since the widths are computed
    // from the list's client area. On failure hwndView stays set, and DestroyViewList is what
    // clears it.
    state.hwndList = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | LVS_REPORT | dwStyleExtra,
                                     0, 0, 0, 0, hwndView, reinterpret_cast<HMENU>(static_cast<INT_PTR>(traits.idList)),
                                     GetModuleHandleW(nullptr), nullptr);
    if (!state.hwndList) return FALSE;
    PlaceList(state);
    state.fUpdating = TRUE;
    AddColumns(traits, state);
    ListView_SetExtendedListViewStyle(state.hwndList, dwExStyle | LVS_EX_FULLROWSELECT);
    state.fUpdating = FALSE;
    return TRUE;
}

void SizeViewList(const ListViewTraits& traits, ListViewState& state)
{
    // WM_SIZE can arrive before the list exists. A minimised view has no useful client area to
    // divide.
    if (!state.hwndList || IsIconic(state.hwndView)) return;
    PlaceList(state);
    SetColumnWidths(traits, state);
}

void StoreColumnFractions(const ListViewTraits& traits, ListViewState& state)
{
    if (!state.hwndList || state.fUpdating || IsIconic(state.hwndView)) return;
    RECT rc;
    GetClientRect(state.hwndList, &rc);
    const int cx = rc.right - rc.left;
    // Also keeps the divisions below from a zero width. Only two fractions are stored, as the
    // third column is the remainder: 200 px of 400 stores 0.5.
    if (cx < kListMinTrackWidthPx) return;
    traits.pSettings->dClm1 = static_cast<double>(ListView_GetColumnWidth(state.hwndList, 0)) / cx;
    traits.pSettings->dClm2 = static_cast<double>(ListView_GetColumnWidth(state.hwndList, 1)) / cx;
}

void StoreViewPlacement(const ListViewTraits& traits, ListViewState& state)
{
    StoreMdiViewPlacement(state.hwndView, traits.pSettings->abPos, state.fPlacementStored);
}

void DestroyViewList(const ListViewTraits& traits, ListViewState& state)
{
    if (!state.hwndView) return;
    // Must come first, while hwndView is still set. The early return above makes a repeated call
    // harmless.
    StoreViewPlacement(traits, state);
    UnregisterParNotifyWnd(state.hwndView);
    HWND hwndList = state.hwndList;
    // Cleared before the window is destroyed, so that notifications sent during the destruction
    // find no list and are ignored by ListNotification and StoreColumnFractions.
    state.hwndList = nullptr;
    if (hwndList) DestroyWindow(hwndList);
    // The list used this font, so it is deleted only after the list is gone.
    if (state.hFont) DeleteObject(state.hFont);
    state.hFont = nullptr;
    state.hwndView = nullptr;
    state.cRows = 0;
    state.iSort = 0;
}

HFONT ApplyLanguageFont(ListViewState& state)
{
    if (wcscmp(Settings.Setting.szLanguage, kJapaneseLanguage) != 0 || !state.hwndList) return nullptr;
    HDC hdc = GetDC(nullptr);
    // A negative height asks CreateFontW for character height instead of cell height: at 96 dpi,
    // 12 * 96 / 72 gives -16.
    const int iHeight = -MulDiv(kJapaneseFontPoints, GetDeviceCaps(hdc, LOGPIXELSY), kPointsPerInch);
    ReleaseDC(nullptr, hdc);
    state.hFont = CreateFontW(iHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, kJapaneseFace);
    if (state.hFont) SendMessageW(state.hwndList, WM_SETFONT, reinterpret_cast<WPARAM>(state.hFont), TRUE);
    return state.hFont;
}

int FindListItemByValue(HWND hwndList, LPARAM lParam)
{
    LVFINDINFOW fi = {};
    fi.flags = LVFI_PARAM;
    fi.lParam = lParam;
    // Starting at -1 searches from the first row; the result is the first match, or -1 when no row
    // carries lParam.
    return ListView_FindItem(hwndList, -1, &fi);
}

int InsertListRow(HWND hwndList, int iItem, const wchar_t* pszText, LPARAM lParam, int iIndent, int iImage)
{
    LVITEMW lvi = {};
    // The image field is marked valid only for an index of 0 or more; the default -1 leaves the
    // row without an image setting.
    lvi.mask = LVIF_TEXT | LVIF_PARAM | LVIF_INDENT | (iImage >= 0 ? LVIF_IMAGE : 0);
    lvi.iItem = iItem;
    lvi.pszText = const_cast<wchar_t*>(pszText);
    lvi.lParam = lParam;
    lvi.iIndent = iIndent;
    lvi.iImage = iImage;
    // Use the returned index for SetListCell: a sorting list may place the row elsewhere than
    // iItem. It is -1 on failure.
    return ListView_InsertItem(hwndList, &lvi);
}

void SetListCell(HWND hwndList, int iItem, int iColumn, const wchar_t* pszText)
{
    ListView_SetItemText(hwndList, iItem, iColumn, const_cast<wchar_t*>(pszText));
}

void LoadListString(UINT id, wchar_t* pszBuffer, int cchBuffer)
{
    if (!LoadStringW(hResInstance, id, pszBuffer, cchBuffer)) pszBuffer[0] = 0;
}

void EmptyViewList(ListViewState& state)
{
    if (!state.hwndList) return;
    ListView_DeleteAllItems(state.hwndList);
    // Needs the old iSort, so the reset follows it; the rows are already gone, which leaves no
    // items to reorder.
    if (state.iSort) SortListView(state.hwndList, state.iSort, 0, CompareListViewTexts);
    state.iSort = 0;
    state.cRows = 0;
}

const NMHDR* ListNotification(const ListViewTraits& traits, const ListViewState& state, LPARAM lParam)
{
    const NMHDR* pnm = reinterpret_cast<const NMHDR*>(lParam);
    if (!pnm || !state.hwndList) return nullptr;
    if (pnm->hwndFrom != state.hwndList && pnm->hwndFrom != ListView_GetHeader(state.hwndList)) return nullptr;
    // An idList of 0 skips the id test, and the window handle alone decides.
    if (traits.idList && pnm->idFrom != static_cast<UINT_PTR>(traits.idList)) return nullptr;
    return pnm;
}

LRESULT ListViewDefProc(const ListViewTraits& traits, ListViewState& state, HWND hwnd, UINT uMsg, WPARAM wParam,
                        LPARAM lParam)
{
    switch (uMsg) {
    // The break matters: the MDI default procedure must also see WM_SIZE to keep its own handling
    // of maximised children right.
    case WM_SIZE: SizeViewList(traits, state); break;
    case WM_CLOSE: StoreViewPlacement(traits, state); break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The BeginPaint and EndPaint pair validates the update region; without it Windows would
        // keep sending WM_PAINT.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: break;
    }
    return DefMDIChildProcW(hwnd, uMsg, wParam, lParam);
}
