// The fault list ("Fault list"): each stored fault with its code and short
// text on a bold head row, its state and details indented below it and, on
// rows that a click opens, its environment values from the parameter's
// sub-table. The list-view template with a row table of its own, custom
// drawing and no sorting.
#include "ui/fault_view.h"

#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "ui/ListViewSort.h"
#include "ui/list_view.h"
#include "ui/list_views.h"
#include "ui/ui.h"
#include "resources/resource.h"
#include "resources/string_ids.h"

namespace {

const UINT kIdiView = IDI_ERRORVIEW;
const int kIdList = 1025;
const DWORD kHelpId = 0x5F006;
const int kExpandableIndent = 2;
const int kDetailIndent = 1;
const int kEnvironmentIndent = 3;
const wchar_t kExpandablePrefix[] = L"          ";  // 10 blanks
const wchar_t kDetailPrefix[] = L"    ";           // 4 blanks
const wchar_t kEnvironmentPrefix[] = L"        ";   // 8 blanks
const int kFaultValueChars = 256;
const int kLongTextChars = 1024;
const int kBoldWeight = FW_BOLD;

const ListViewTraits kTraits = {L"KDSErrorViewClass", IDS_FAULTVIEW_TITLE, kIdiView, &Settings.ErrorView, kIdList,
                            ErrorViewWndProc};

// User-interface thread.
ListViewState State;
// Entry n describes list item n. Drawing, clicks and updates index the table by item number, so a
// change to the fill must keep rows and entries in step.
ErrorViewRow aRows[kErrorViewRows];
// Created when the first head row is drawn and deleted in OnDestroy.
HFONT hBoldFont;

// Column 1 of a fault row for parameter i with flags f: the short fault
// text (code), the state text (state) or the value text.
void FaultValueText(DWORD dwIndex, DWORD dwFlags, wchar_t* psz)
{
    psz[0] = 0;
    if (dwFlags & (PARF_FAULT_CODE | PARF_FAULT_STATE)) {
        DWORD dwValue = 0;
        // The text was emptied first, so a value that cannot be read shows as a blank cell.
        if (!GetParValue(dwIndex, PVK_DWORD, 0, &dwValue)) return;
        // A parameter that has both flags is treated as a fault code.
        if (dwFlags & PARF_FAULT_CODE)
            GetFaultShortText(dwValue, psz, kFaultValueChars);
        else
            GetFaultStateText(dwValue, psz, kFaultValueChars);
        return;
    }
    if (!GetParValue(dwIndex, PVK_TEXT, kFaultValueChars, psz)) psz[0] = 0;
}

// Inserts the list row only; the caller fills the matching entry of aRows and advances
// State.cRows.
void AddFaultRow(HWND hwndList, int iItem, DWORD dwIndex)
{
    const DWORD dwFlags = GetParFlags(dwIndex);
    wchar_t szName[kListNameChars] = {};
    if (!GetParName(dwIndex, szName, kListNameChars, FALSE)) szName[0] = 0;
    // The 16 extra characters hold the longest prefix, 10 blanks, in front of a name of full
    // length.
    wchar_t szText[kListNameChars + 16] = {};
    int iIndent = 0;
    // Fault code rows start at the left edge without a prefix. The longer prefix of an expandable
    // row moves its name away from the icon that OnCustomDraw paints over the row.
    if (!(dwFlags & PARF_FAULT_CODE)) {
        const bool fExpandable = (dwFlags & PARF_FAULT_ENV) != 0;
        wcscpy(szText, fExpandable ? kExpandablePrefix : kDetailPrefix);
        iIndent = fExpandable ? kExpandableIndent : kDetailIndent;
    }
    wcscat(szText, szName);
    iItem = InsertListRow(hwndList, iItem, szText, dwIndex, iIndent);
    // An environment parameter has no value or unit on its own row; these appear on the rows of
    // its sub-table.
    if (iItem < 0 || (dwFlags & PARF_FAULT_ENV)) return;
    if (GetParAvail(dwIndex)) {
        wchar_t szValue[kFaultValueChars];
        FaultValueText(dwIndex, dwFlags, szValue);
        SetListCell(hwndList, iItem, 1, szValue);
    }
    wchar_t szUnit[kListValueChars];
    if (GetParUnit(dwIndex, szUnit, kListValueChars)) SetListCell(hwndList, iItem, 2, szUnit);
}

// The validity of p doubles as the row's open state, so a closed parameter shows no environment
// values even when its sub-parameter k is valid.
bool EnvironmentShown(DWORD p, DWORD k)
{
    return GetParAvail(p) && GetParValid(p) && GetSubParValid(p, k);
}

void EnvironmentValueText(DWORD p, DWORD k, wchar_t* psz)
{
    psz[0] = 0;
    if (EnvironmentShown(p, k) && !GetSubParValue(p, k, PVK_TEXT, kFaultValueChars, psz)) psz[0] = 0;
}

// Appends p's environment rows behind row r while the table has room.
void AddEnvironmentRows(HWND hwndList, DWORD p, DWORD dwHead)
{
    // The sub-table is walked without a count: the first entry whose flags are 0 ends it.
    for (DWORD k = 0; GetSubParFlags(p, k) != 0 && State.cRows < kErrorViewRows; k++) {
        wchar_t szName[kListNameChars] = {};
        if (!GetSubParName(p, k, szName, kListNameChars, FALSE)) szName[0] = 0;
        wchar_t szText[kListNameChars + 16] = {};
        if (!(GetSubParFlags(p, k) & PARF_FAULT_CODE)) wcscpy(szText, kEnvironmentPrefix);
        wcscat(szText, szName);
        // Environment rows carry the count as item value: no parameter has it.
        const int iItem = InsertListRow(hwndList, State.cRows, szText, GetParBaseCount(), kEnvironmentIndent);
        // dwParameter is 0 here, which is also the index of a real parameter. FindParameterRow
        // therefore tests fEnvironment first, and dwEnvOwner names the parameter the row belongs
        // to.
        aRows[State.cRows] = ErrorViewRow{dwHead, 0, 0, 0, 1, p};
        State.cRows++;
        if (iItem < 0) continue;
        wchar_t szValue[kFaultValueChars];
        EnvironmentValueText(p, k, szValue);
        SetListCell(hwndList, iItem, 1, szValue);
        wchar_t szUnit[kListValueChars];
        if (GetSubParUnit(p, k, szUnit, kListValueChars)) SetListCell(hwndList, iItem, 2, szUnit);
    }
}

// Restores the scroll position after a refill. A list that has become shorter is scrolled towards
// its last row instead.
void ScrollBackTo(HWND hwndList, int iTop)
{
    const int cItems = ListView_GetItemCount(hwndList);
    if (iTop > cItems - 1) iTop = cItems - 1;
    if (iTop <= 0) return;
    RECT rc = {};
    // LVM_GETITEMRECT reads the wanted part of the item from rc.left before it overwrites the
    // rectangle.
    rc.left = LVIR_BOUNDS;
    if (!SendMessageW(hwndList, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc))) return;
    // In report view the vertical distance is in pixels, so the row index is multiplied by the row
    // height: 17 pixels and top row 12 give 204.
    ListView_Scroll(hwndList, 0, (rc.bottom - rc.top) * iTop);
}

// The row of parameter p (not an environment row), or -1.
int FindParameterRow(DWORD p)
{
    for (int r = 0; r < State.cRows; r++) {
        if (!aRows[r].fEnvironment && aRows[r].dwParameter == p) return r;
    }
    return -1;
}

// Relies on the environment rows standing directly behind row r in sub-table order: for r = 4,
// sub-parameter 0 is row 5 and sub-parameter 1 is row 6.
void UpdateEnvironmentRows(DWORD p, int r)
{
    DWORD k = 0;
    for (; GetSubParFlags(p, k) != 0; k++) {
        const int iRow = r + static_cast<int>(k) + 1;
        // Rows that are not p's own belong to the next fault when p was
        // closed at the last fill; writing them would overwrite its texts.
        if (iRow >= State.cRows || !aRows[iRow].fEnvironment || aRows[iRow].dwEnvOwner != p) break;
        wchar_t szValue[kFaultValueChars];
        // The text stays empty while p is closed, so closing blanks the values; the rows
        // themselves remain until the next FillErrorViewList.
        szValue[0] = 0;
        if (GetParAvail(p) && GetParValid(p) && !GetSubParValue(p, k, PVK_TEXT, kFaultValueChars, szValue))
            szValue[0] = 0;
        SetListCell(State.hwndList, iRow, 1, szValue);
    }
    // p has become valid with environment values but shows none: the
    // rebuild brings them in.
    if (GetSubParFlags(p, 0) != 0 && GetParAvail(p) && GetParValid(p) && State.cRows < kErrorViewRows) {
        // The rebuild is tried only while the table has room. With a full table it could not add
        // the rows, and each further notification would start another one.
        const int iFirst = r + 1;
        if (iFirst >= State.cRows || !aRows[iFirst].fEnvironment || aRows[iFirst].dwEnvOwner != p)
            FillErrorViewList();
    }
}

void OnCreate(HWND hwnd)
{
    if (!CreateViewList(kTraits, State, hwnd, 0, LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT)) return;
    // This call replaces the whole extended style, so the two styles given at creation are
    // repeated beside the new one.
    ListView_SetExtendedListViewStyle(State.hwndList,
                                      LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT | LVS_EX_TWOCLICKACTIVATE);
    // The first fill is made directly; later changes arrive as the WM_PB_ messages that
    // ErrorViewWndProc handles.
    FillErrorViewList();
    RegisterParNotifyWnd(hwnd, kFaultListMask, 0);
    ApplyLanguageFont(State);
}

LRESULT OnCustomDraw(NMLVCUSTOMDRAW* pcd)
{
    switch (pcd->nmcd.dwDrawStage) {
    // Without this answer the control would not ask again for the single items.
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const int n = static_cast<int>(pcd->nmcd.dwItemSpec);
        const COLORREF clrWindow = GetSysColor(COLOR_WINDOW);
        // The bounds test matters for the line that reports no fault: it is a list item without an
        // entry in aRows.
        const bool fHead = n >= 0 && n < State.cRows && aRows[n].fHead;
        if (fHead) {
            pcd->clrTextBk = GetSysColor(COLOR_INFOBK);
            // The bold font copies the list's own font and changes only the weight, then is kept
            // for all later head rows.
            if (!hBoldFont) {
                LOGFONTW lf = {};
                HFONT hListFont = reinterpret_cast<HFONT>(SendMessageW(State.hwndList, WM_GETFONT, 0, 0));
                if (!hListFont) hListFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
                GetObjectW(hListFont, sizeof lf, &lf);
                lf.lfWeight = kBoldWeight;
                hBoldFont = CreateFontIndirectW(&lf);
            }
            if (hBoldFont) SelectObject(pcd->nmcd.hdc, hBoldFont);
        } else {
            // Even rows keep the window colour and odd rows get the scaled one, counted by
            // position in the list, head rows included.
            pcd->clrTextBk = (n % 2) ? ScaleColor(clrWindow, kStripePercent) : clrWindow;
        }
        // CDRF_NEWFONT makes the control use the font selected above, and CDRF_NOTIFYPOSTPAINT
        // requests the stage in which the icon is drawn.
        return CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT;
    }
    case CDDS_ITEMPOSTPAINT: {
        const int n = static_cast<int>(pcd->nmcd.dwItemSpec);
        if (n < 0 || n >= State.cRows || !aRows[n].fExpandable) return CDRF_DODEFAULT;
        RECT rc = {};
        rc.left = LVIR_BOUNDS;
        SendMessageW(State.hwndList, LVM_GETITEMRECT, n, reinterpret_cast<LPARAM>(&rc));
        int s = rc.bottom - rc.top;
        // A size of 0 would make LoadImageW use the resource's own size, so a failed rectangle
        // query ends in a one-pixel icon.
        if (s < 1) s = 1;
        const UINT idIcon = GetParValid(aRows[n].dwParameter) ? kIdiFaultOpened : kIdiFaultClosed;
        HICON hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(idIcon),
                                                    IMAGE_ICON, s, s, 0));
        if (hIcon) {
            // The icon is a square of the row's height, placed one icon width in from the left:
            // with a height of 16 it covers 16 to 31 from the row's edge.
            DrawIconEx(pcd->nmcd.hdc, rc.left + s, rc.top, hIcon, s, s, 0, nullptr, DI_NORMAL);
            // The icon is loaded without LR_SHARED on each paint, so it must be released here or
            // every redraw would leak one.
            DestroyIcon(hIcon);
        }
        return CDRF_DODEFAULT;
    }
    default: return CDRF_DODEFAULT;
    }
}

// Toggles the parameter's valid flag, the only record of whether the row is open. The redraw
// changes the icon; values and environment rows follow through UpdateErrorViewItem when the
// parameter base reports the change.
void OnClick(const NMITEMACTIVATE* pnia)
{
    const int n = pnia->iItem;
    if (n < 0 || n >= State.cRows || !aRows[n].fExpandable) return;
    const DWORD p = aRows[n].dwParameter;
    SetParValid(p, !GetParValid(p));
    ListView_RedrawItems(State.hwndList, n, n);
}

void OnActivate(const NMITEMACTIVATE* pnia)
{
    const int n = pnia->iItem;
    // Without rows the list shows at most the line that reports no fault, and activating it
    // explains fault code 0.
    if (State.cRows == 0) {
        MessageBoxById(hResInstance, hwndFrame, IDS_FAULT_DESCRIPTION_CAPTION, IDS_FAULT_LONG_FIRST, MB_ICONINFORMATION);
        return;
    }
    // Expandable rows already react to the click in OnClick, so they open no description.
    if (n < 0 || n >= State.cRows || aRows[n].fExpandable) return;
    const DWORD dwHead = aRows[n].dwHead;
    // Rows listed before the first fault code carry the parameter count as head, which is no
    // index, so there is no fault to describe.
    if (dwHead >= GetParBaseCount()) return;
    DWORD dwCode = 0;
    // The code is read from the head parameter at this moment, so any detail or environment row of
    // a fault opens the description of that fault.
    if (!GetParValue(dwHead, PVK_DWORD, 0, &dwCode)) return;
    wchar_t szCaption[kListTitleChars];
    LoadListString(IDS_FAULT_DESCRIPTION_CAPTION, szCaption, kListTitleChars);
    wchar_t szText[kLongTextChars];
    GetFaultLongText(dwCode, szText, kLongTextChars);
    KdsMessageBox(hwndFrame, szText, szCaption, MB_ICONINFORMATION, IDS_FAULT_DESCRIPTION_CAPTION, IDS_FAULT_LONG_FIRST + dwCode);
}

LRESULT OnNotify(LPARAM lParam)
{
    const NMHDR* pnm = ListNotification(kTraits, State, lParam);
    if (!pnm) return 0;
    switch (pnm->code) {
    case NM_CUSTOMDRAW: return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    case NM_CLICK: OnClick(reinterpret_cast<const NMITEMACTIVATE*>(pnm)); break;
    case LVN_ITEMACTIVATE: OnActivate(reinterpret_cast<const NMITEMACTIVATE*>(pnm)); break;
    // The header control sends the A or the W code depending on its Unicode setting, so both are
    // accepted.
    case HDN_ENDTRACKA:
    case HDN_ENDTRACKW: StoreColumnFractions(kTraits, State); break;
    default: break;
    }
    return 0;
}

void OnDestroy()
{
    DestroyViewList(kTraits, State);
    if (hBoldFont) DeleteObject(hBoldFont);
    // A view opened later must find null here to build its bold font anew; the old handle is no
    // longer valid.
    hBoldFont = nullptr;
    memset(aRows, 0, sizeof aRows);
}

// wParam of the notifications is taken as a parameter index, not as a set of flags.
bool InFaultMask(WPARAM wParam)
{
    return fParHasFlags(static_cast<DWORD>(wParam), kFaultListMask) != FALSE;
}

}  // namespace

BOOL RegisterErrorViewClass(HINSTANCE hInstance) { return RegisterListViewClass(kTraits, hInstance); }
void OpenErrorView() { OpenListView(kTraits, State); }
void CloseErrorView() { CloseListView(kTraits, State); }
BOOL IsErrorViewOpen() { return State.hwndView ? 1 : 0; }
// The pointer refers to the static table itself, so its contents change with each refill.
const ErrorViewRow* GetErrorViewRows() { return State.hwndView ? aRows : nullptr; }
int GetErrorViewRowCount() { return State.cRows; }

// Rebuilds list and table in one pass in parameter order. That order sets the grouping: each row
// belongs to the last fault code before it. With 50 parameters and codes at 10 and 20, parameter
// 12 gets head 10, parameter 20 heads itself, and parameter 5 gets 50, meaning none.
void FillErrorViewList()
{
    HWND hwndList = State.hwndList;
    if (!hwndList) return;
    // While this is set, ErrorViewWndProc accepts change and validity messages without updating,
    // so they do not touch a half-built list.
    State.fUpdating = TRUE;
    // The position must be read before the items are deleted, since an empty list no longer has
    // it.
    const int iTop = ListView_GetTopIndex(hwndList);
    ListView_DeleteAllItems(hwndList);
    State.cRows = 0;
    // The loop sets fHead only on fault code rows, so marks from the previous fill have to be
    // wiped first.
    memset(aRows, 0, sizeof aRows);
    const DWORD nCount = GetParBaseCount();
    DWORD dwHead = nCount;
    // A fault memory with many environment rows may need more rows than
    // the table has: the fill stops at its end.
    for (DWORD i = 0; i < nCount && State.cRows < kErrorViewRows; i++) {
        if (!GetParAvail(i) || !fParHasFlags(i, kFaultListMask)) continue;
        const DWORD dwFlags = GetParFlags(i);
        // The reference stays on this row while State.cRows moves on, so it can still be read
        // after the count has been advanced.
        ErrorViewRow& row = aRows[State.cRows];
        if (dwFlags & PARF_FAULT_CODE) {
            dwHead = i;
            row.fHead = 1;
        }
        row.fExpandable = (dwFlags & kFaultExpandMask) ? 1 : 0;
        row.dwHead = dwHead;
        row.dwParameter = i;
        AddFaultRow(hwndList, State.cRows, i);
        // The count must advance before AddEnvironmentRows, which appends at State.cRows and would
        // otherwise overwrite this row's entry.
        State.cRows++;
        if (row.fExpandable && GetParValid(i)) AddEnvironmentRows(hwndList, i, dwHead);
    }
    // An empty list means "no fault" only once the parameter base is ready; before that it stays
    // blank. The line is not counted in State.cRows, which OnActivate and the drawing rely on.
    if (State.cRows == 0 && fParBaseReady()) {
        wchar_t szText[kListNameChars];
        LoadListString(IDS_NO_FAULT, szText, kListNameChars);
        InsertListRow(hwndList, 0, szText, 0);
    } else {
        ScrollBackTo(hwndList, iTop);
    }
    State.fUpdating = FALSE;
}

// Rewrites only the value cells, keeping name, unit and scroll position. A parameter without a row
// is ignored: bringing it in takes a refill.
void UpdateErrorViewItem(DWORD dwIndex)
{
    if (!State.hwndList) return;
    const int r = FindParameterRow(dwIndex);
    if (r < 0) return;
    const DWORD dwFlags = GetParFlags(dwIndex);
    wchar_t szValue[kFaultValueChars];
    szValue[0] = 0;
    if (GetParAvail(dwIndex) && GetParValid(dwIndex) && !(dwFlags & PARF_FAULT_ENV))
        FaultValueText(dwIndex, dwFlags, szValue);
    SetListCell(State.hwndList, r, 1, szValue);
    if (dwFlags & kFaultExpandMask) UpdateEnvironmentRows(dwIndex, r);
}

// Leaves the list blank, without the line that reports no fault, because after the parameter base
// is destroyed nothing is known about faults.
void ClearErrorViewList()
{
    if (State.hwndList) ListView_DeleteAllItems(State.hwndList);
    State.cRows = 0;
    memset(aRows, 0, sizeof aRows);
}

LRESULT CALLBACK ErrorViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE: OnCreate(hwnd); return 0;
    case WM_DESTROY: OnDestroy(); break;
    case WM_NOTIFY: return OnNotify(lParam);
    case WM_PB_CHANGE_NOTIFY:
    case WM_PB_VALID_NOTIFY:
        // Messages about parameters outside the fault list go on to ListViewDefProc; those that
        // belong to it end here, even when the update is skipped during a fill.
        if (!InFaultMask(wParam)) break;
        if (!State.fUpdating) UpdateErrorViewItem(static_cast<DWORD>(wParam));
        return 0;
    case WM_PB_AVAIL_NOTIFY:
        // Availability decides which rows exist, so a single cell update is not enough. The
        // message still goes on to ListViewDefProc afterwards.
        if (fParBaseReady() && InFaultMask(wParam)) FillErrorViewList();
        break;
    case WM_PB_DESTROY_NOTIFY: ClearErrorViewList(); return 0;
    case WM_PB_CREATE_NOTIFY: return 0;
    case WM_PB_INIT_OK_NOTIFY: FillErrorViewList(); return 0;
    case WM_PB_SUBPAR_NOTIFY:
        if (!InFaultMask(wParam)) break;
        // A changed sub-table can have more or fewer environment rows, which shifts all rows below
        // it, so the list is rebuilt.
        FillErrorViewList();
        return 0;
    // As a window procedure this returns the help id directly, where a dialog has to go through
    // DlgAnswerHelpQuery.
    case WM_QUERY_HELP_ID: return kHelpId;
    default: break;
    }
    return ListViewDefProc(kTraits, State, hwnd, uMsg, wParam, lParam);
}
