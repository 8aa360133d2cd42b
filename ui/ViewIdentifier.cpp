// The identifier selection view ("Identifier Settings"): every available
// selectable status identifier with a check box. A check mark is the
// parameter's valid word; the N-Bus module queries exactly the valid
// identifiers, at most 50 (a group counts once), and the selection is kept
// in "SelectedIDsNBus" for the next start. The list-view template with check
// boxes, rows striped by identifier, keys for the whole selection and no
// sorting.
#include <cstring>
#include <cwchar>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/trace.h"
#include "ui/ListViewSort.h"
#include "ui/list_view.h"
#include "ui/list_views.h"
#include "ui/ui.h"
#include "resources/resource.h"
#include "ui/workers.h"
#include "ui/views.h"
#include "resources/string_ids.h"

namespace {

// The check marks follow the valid words only once the unit has reported
// which status identifiers it supports.
BOOL StatusIdsReported()
{
    // FALSE without a current device or when its entry has no capability query; check marks are
    // then not set from the valid words.
    const DeviceEntry* p = GetDeviceEntry(Program.iCurDevice);
    return p && p->pfnGetCapability && p->pfnGetCapability(CAP_STATUS_ID_MARKS);
}

const char kTraceSource[] = "ViewIdentifier";
const UINT kIdiView = IDI_IDENTVIEW;
const int kIdList = 0;
const DWORD kNotifyMask = 0xFFFF;
const UINT kIdmContextCommand = 32887;    // no menu holds it: no menu is shown
const int kMaxSelectedIds = 50;
const int kWarningPartChars = 512;
// Room for the title plus a space, two brackets and a number of at most 11 characters, 14 in all.
const int kTitleWithCountChars = kListTitleChars + 16;
const int kCheckedImage = 2;              // state image of a checked box (1 = unchecked)
// The state image index sits in bits 12 to 15 of the item state: 0x2000 gives 2, checked.
const int kStateImageShift = 12;

const ListViewTraits kTraits = {L"KDSIdentifierViewClass", IDS_IDENTVIEW_TITLE, kIdiView, &Settings.IdentifierView, kIdList,
                            IdentifierViewWndProc};

// User-interface thread.
ListViewState State;
// Runs parallel to Stripes and to the list's items: entry r belongs to item r, which holds because
// this list is not sorted.
std::vector<DWORD> Rows;     // parameter index per row
std::vector<BYTE> Stripes;   // 1 = drawn darker
int cSelected;               // selected identifiers, a group counting once
WNDPROC pfnListProc;
MsgBoxRequest WarningRequest;

bool HasNoGroup(DWORD dwIndex) { return GetParGroup(dwIndex) == 0; }

// Counts towards the limit: no group, or the first of its group.
bool CountsAsIdentifier(DWORD dwIndex)
{
    const DWORD g = GetParGroup(dwIndex);
    // Relies on the members of a group having neighbouring indexes. Groups 0, 3, 3, 0 in a row
    // count as three: both ungrouped ones and the first 3.
    return g == 0 || dwIndex == 0 || GetParGroup(dwIndex - 1) != g;
}

void ValueText(DWORD dwIndex, wchar_t* psz)
{
    psz[0] = 0;
    if (GetParAvail(dwIndex) && GetParValid(dwIndex) && !GetParValue(dwIndex, PVK_TEXT, kListValueChars, psz))
        psz[0] = 0;
}

void AddRow(int r, DWORD dwIndex)
{
    wchar_t szName[kListNameChars] = {};
    if (!GetParName(dwIndex, szName, kListNameChars, FALSE)) szName[0] = 0;
    const int iItem = InsertListRow(State.hwndList, r, szName, r);
    if (iItem < 0) return;
    // The box is first set unchecked (image 1), so that checking it is a change from 1 to 2, which
    // OnItemChanged counts; a change from 0 is not counted.
    ListView_SetCheckState(State.hwndList, iItem, FALSE);
    if (GetParValid(dwIndex) && StatusIdsReported()) ListView_SetCheckState(State.hwndList, iItem, TRUE);
    wchar_t szValue[kListValueChars];
    ValueText(dwIndex, szValue);
    SetListCell(State.hwndList, iItem, 1, szValue);
    wchar_t szUnit[kListValueChars];
    if (GetParUnit(dwIndex, szUnit, kListValueChars)) SetListCell(State.hwndList, iItem, 2, szUnit);
}

void UpdateRow(int r)
{
    const DWORD dwIndex = Rows[r];
    const BOOL fWasUpdating = State.fUpdating;
    State.fUpdating = TRUE;
    wchar_t szValue[kListValueChars];
    ValueText(dwIndex, szValue);
    SetListCell(State.hwndList, r, 1, szValue);
    // Restored before the check mark is set: new cell text alone does not save the selection,
    // while a changed mark goes through OnItemChanged and does.
    State.fUpdating = fWasUpdating;
    if (StatusIdsReported()) ListView_SetCheckState(State.hwndList, r, GetParValid(dwIndex) ? TRUE : FALSE);
}

void OnParNotify(UINT uMsg, DWORD dwIndex)
{
    if (uMsg == WM_PB_VALID_NOTIFY)
        TRACE_FORMAT(kTraceSource, "IdentifierViewWndProc - WM_PB_VALID_NOTIFY wParam: %u", static_cast<unsigned>(dwIndex));
    if (!State.hwndList) return;
    for (size_t r = 0; r < Rows.size(); r++) {
        if (Rows[r] != dwIndex) continue;
        TRACE_FORMAT(kTraceSource, "IdentifierViewWndProc - WM_PB_CHANGE_NOTIFY ID: %lu",
                     static_cast<unsigned long>(r));
        UpdateRow(static_cast<int>(r));
        return;
    }
}

void ShowLimitWarning()
{
    memset(&WarningRequest, 0, sizeof WarningRequest);
    WarningRequest.hwndOwner = hwndFrame;
    WarningRequest.idCaption = IDS_ATTENTION;
    wchar_t szFirst[kWarningPartChars];
    wchar_t szSecond[kWarningPartChars];
    LoadListString(IDS_NO_MORE_THAN, szFirst, kWarningPartChars);
    LoadListString(IDS_IDENTIFIERS_AT_ONCE, szSecond, kWarningPartChars);
    swprintf(WarningRequest.szText, kMsgBoxTextBufChars, L"%ls %d %ls", szFirst, kMaxSelectedIds, szSecond);
    WarningRequest.uType = MB_ICONEXCLAMATION | MB_OK;
    fRequestMessageBox(&WarningRequest);
}

void SetTitleWithCount()
{
    wchar_t szTitle[kListTitleChars];
    LoadListString(IDS_IDENTVIEW_TITLE, szTitle, kListTitleChars);
    wchar_t szText[kTitleWithCountChars];
    swprintf(szText, kTitleWithCountChars, L"%ls [%d]", szTitle, cSelected);
    SetWindowTextW(State.hwndView, szText);
}

void OnItemChanged(const NMLISTVIEW* pnmv)
{
    TRACE_FORMAT(kTraceSource, "IdentifierViewWndProc - WM_NOTIFY -> LVN_ITEMCHANGED, ID: %u",
                 static_cast<unsigned>(pnmv->iItem));
    const int r = pnmv->iItem;
    if ((pnmv->uChanged & LVIF_STATE) && r >= 0 && static_cast<size_t>(r) < Rows.size()) {
        const UINT uOld = (pnmv->uOldState & LVIS_STATEIMAGEMASK) >> kStateImageShift;
        const UINT uNew = (pnmv->uNewState & LVIS_STATEIMAGEMASK) >> kStateImageShift;
        const DWORD p = Rows[r];
        // Both images must be set, which leaves out the change from 0 when a box first appears.
        // Focus and selection changes keep the image bits equal and match neither branch.
        if (uOld && uNew && uOld != kCheckedImage && uNew == kCheckedImage) {
            TRACE_FORMAT(kTraceSource, "IdentifierViewWndProc() item %ld was checked", static_cast<long>(r));
            // Counted before the limit is tested. The 51st identifier makes the count 51, the
            // warning is requested and the box is cleared; that change comes back here as an
            // uncheck and brings the count to 50. A further member of a counted group adds nothing
            // and passes.
            if (CountsAsIdentifier(p)) cSelected++;
            if (cSelected <= kMaxSelectedIds) {
                // The valid word is set for the whole group, so checking or unchecking one member
                // applies to all of them.
                SetGroupValid(p, PARF_SELECTED, 1);
            } else {
                ShowLimitWarning();
                ListView_SetCheckState(State.hwndList, r, FALSE);
            }
        } else if (uOld == kCheckedImage && uNew && uNew != kCheckedImage) {
            TRACE_FORMAT(kTraceSource, "IdentifierViewWndProc() item %ld was unchecked", static_cast<long>(r));
            if (CountsAsIdentifier(p)) cSelected--;
            SetGroupValid(p, PARF_SELECTED, 0);
        }
    }
    SetTitleWithCount();
    // While a fill runs, the setting is left alone instead of being rewritten for each row added.
    if (!State.fUpdating) SaveIdentifierSelection();
}

// Keeps existing marks and adds more from the top. Only ungrouped rows count in k: in a list
// without groups and with 48 rows checked, two more are checked, the third makes k 51 and ends the
// loop, and the rows below stay as they were.
void CheckAllowed()
{
    HWND hwndList = State.hwndList;
    const int cItems = ListView_GetItemCount(hwndList);
    int k = 0;
    for (int r = 0; r < cItems; r++) k += ListView_GetCheckState(hwndList, r) && HasNoGroup(Rows[r]);
    for (int r = 0; r < cItems; r++) {
        if (ListView_GetCheckState(hwndList, r)) continue;
        if (HasNoGroup(Rows[r]) && ++k > kMaxSelectedIds) break;
        ListView_SetCheckState(hwndList, r, TRUE);
    }
}

// Each box that is cleared sends its own LVN_ITEMCHANGED, so count, valid words and setting are
// updated row by row.
void UncheckAll()
{
    const int cItems = ListView_GetItemCount(State.hwndList);
    for (int r = 0; r < cItems; r++) ListView_SetCheckState(State.hwndList, r, FALSE);
}

void InvertSelection()
{
    HWND hwndList = State.hwndList;
    const int cItems = ListView_GetItemCount(hwndList);
    std::vector<BYTE> wasChecked(cItems > 0 ? cItems : 0);
    // Marks are recorded first because UncheckAll wipes them. Clearing before checking keeps old
    // and new marks from adding up to more than the limit: with 60 ungrouped rows, 10 of them
    // checked, the other 50 can all be set. With 70 rows, only the first 50 of the other 60 are.
    for (int r = 0; r < cItems; r++) wasChecked[r] = ListView_GetCheckState(hwndList, r) ? 1 : 0;
    UncheckAll();
    int cChecked = 0;
    for (int r = 0; r < cItems; r++) {
        if (wasChecked[r]) continue;
        if (HasNoGroup(Rows[r])) {
            if (cChecked >= kMaxSelectedIds) break;
            cChecked++;
        }
        ListView_SetCheckState(hwndList, r, TRUE);
    }
}

// Returns TRUE when the character is consumed.
BOOL OnListChar(wchar_t ch)
{
    TRACE_FORMAT(kTraceSource, "IdentWndProc() WM_CHAR, char: %d", static_cast<int>(ch));
    switch (ch) {
    case L'+': CheckAllowed(); return TRUE;
    case L'-': UncheckAll(); return TRUE;
    case L'*': InvertSelection(); return TRUE;
    // Consumed without effect. Characters answered with FALSE go on to the list control, which
    // uses them to search by typing.
    case L'%': return TRUE;
    default: return FALSE;
    }
}

void OnListRightButton(HWND hwndList, LPARAM lParam)
{
    // The cast to short keeps negative coordinates: 0xFFFF becomes -1, not 65535.
    POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ShowViewContextMenu(hwndList, kIdmContextCommand, pt);
    InvalidateRect(hwndList, nullptr, TRUE);
    UpdateWindow(hwndList);
}

LRESULT CALLBACK IdentWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CHAR:
        if (OnListChar(static_cast<wchar_t>(wParam))) return 0;
        break;
    case WM_RBUTTONDOWN: OnListRightButton(hwnd, lParam); return 0;
    default: break;
    }
    return CallWindowProcW(pfnListProc, hwnd, uMsg, wParam, lParam);
}

LRESULT OnCustomDraw(NMLVCUSTOMDRAW* pcd)
{
    TRACE_FORMAT(kTraceSource, "ProcessCustomDraw() dwDrawStage: 0x%8x", static_cast<unsigned>(pcd->nmcd.dwDrawStage));
    switch (pcd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        TRACE_FORMAT(kTraceSource, "ProcessCustomDraw() CDDS_PREPAINT  item: %d",
                     static_cast<int>(pcd->nmcd.dwItemSpec));
        // Without this answer the control sends no CDDS_ITEMPREPAINT, and the stripes would not be
        // drawn.
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const size_t n = pcd->nmcd.dwItemSpec;
        const COLORREF clrWindow = GetSysColor(COLOR_WINDOW);
        // The size test covers drawing while Stripes has fewer entries than the list has items;
        // such a row gets the plain window colour.
        pcd->clrTextBk = (n < Stripes.size() && Stripes[n]) ? ScaleColor(clrWindow, kStripePercent) : clrWindow;
        return CDRF_NEWFONT;
    }
    default: return CDRF_DODEFAULT;
    }
}

LRESULT OnNotify(LPARAM lParam)
{
    const NMHDR* pnm = ListNotification(kTraits, State, lParam);
    if (!pnm) return 0;
    TRACE_FORMAT(kTraceSource, "lParam: %ud, code: %ud", static_cast<unsigned>(lParam), static_cast<unsigned>(pnm->code));
    switch (pnm->code) {
    case LVN_ITEMCHANGED: OnItemChanged(reinterpret_cast<const NMLISTVIEW*>(pnm)); break;
    // The draw code must get back to the control, unlike the other notifications, which return 0.
    case NM_CUSTOMDRAW: return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    case HDN_ENDTRACKA:
    case HDN_ENDTRACKW: StoreColumnFractions(kTraits, State); break;
    default: break;
    }
    return 0;
}

void OnCreate(HWND hwnd)
{
    TRACE_LINE(kTraceSource, "IdentifierViewWndProc - WM_CREATE");
    cSelected = 0;
    if (!CreateViewList(kTraits, State, hwnd, 0, LVS_EX_CHECKBOXES)) return;
    RegisterParNotifyWnd(hwnd, kNotifyMask, 0);
    FillIdentifierViewList();
    SetTimer(hwnd, kListRefillTimerId, kListRefillPeriodMs, nullptr);
    // The list's own procedure is kept: IdentWndProc passes on what it does not handle, and
    // OnDestroy puts it back before DestroyViewList runs.
    pfnListProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(State.hwndList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(IdentWndProc)));
}

void OnTimer()
{
    // WM_PB_AVAIL_NOTIFY only sets the flag, so a burst of them costs one refill per timer period.
    // With no rows the flag stays set and nothing is filled.
    if (!State.fRefillPending || Rows.empty()) return;
    TRACE_LINE(kTraceSource, "IdentifierViewWndProc - WM_TIMER");
    // Cleared before the fill, so a notice arriving during it leads to another refill.
    State.fRefillPending = FALSE;
    FillIdentifierViewList();
}

void OnDestroy()
{
    TRACE_LINE(kTraceSource, "IdentifierViewWndProc - WM_DESTROY");
    if (!State.hwndView) return;
    KillTimer(State.hwndView, kListRefillTimerId);
    if (State.hwndList && pfnListProc)
        SetWindowLongPtrW(State.hwndList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnListProc));
    DestroyViewList(kTraits, State);
    Rows.clear();
    Stripes.clear();
    cSelected = 0;
}

}  // namespace

BOOL RegisterIdentifierViewClass(HINSTANCE hInstance) { return RegisterListViewClass(kTraits, hInstance); }
void OpenIdentifierView() { OpenListView(kTraits, State); }
void CloseIdentifierView() { CloseListView(kTraits, State); }
BOOL IsIdentifierViewOpen() { return State.hwndView ? 1 : 0; }

void FillIdentifierViewList()
{
    TRACE_LINE(kTraceSource, "FillIdentifierViewList()");
    if (!State.hwndList) return;
    ListView_DeleteAllItems(State.hwndList);
    Rows.clear();
    Stripes.clear();
    State.fUpdating = TRUE;
    cSelected = 0;
    BYTE bStripe = 0;
    DWORD dwPrevGroup = 0;
    const DWORD nCount = GetParBaseCount();
    for (DWORD i = 0; i < nCount && Rows.size() < static_cast<size_t>(kListMaxRows); i++) {
        if (!fParHasFlags(i, PARF_SELECTED) || !GetParAvail(i)) continue;
        const DWORD g = GetParGroup(i);
        // The stripe flips at each ungrouped parameter and at the start of each group, so a group
        // keeps one shade: groups 0, 3, 3, 0 give stripes 1, 0, 0, 1.
        if (g == 0 || g != dwPrevGroup) bStripe ^= 1;
        dwPrevGroup = g;
        // Entered before AddRow, because setting its check mark calls OnItemChanged at once, which
        // looks up Rows[r].
        Rows.push_back(i);
        Stripes.push_back(bStripe);
        AddRow(static_cast<int>(Rows.size() - 1), i);
    }
    State.cRows = static_cast<int>(Rows.size());
    State.fUpdating = FALSE;
}

void ClearIdentifierViewList()
{
    TRACE_LINE(kTraceSource, "ClearIdentifierViewList()");
    if (State.hwndList) {
        State.fUpdating = TRUE;
        ListView_DeleteAllItems(State.hwndList);
        State.fUpdating = FALSE;
    }
    Rows.clear();
    Stripes.clear();
    State.cRows = 0;
}

void SaveIdentifierSelection()
{
    TRACE_LINE(kTraceSource, "SaveIdentifierSelection()");
    wchar_t* psz = Settings.LastInput.szSelectedIDsNBus;
    const size_t cchMax = kSettingSelectedIdsChars - 1;
    // Emptied first, so that having nothing selected is saved as an empty text.
    psz[0] = 0;
    size_t cch = 0;
    const DWORD nCount = GetParBaseCount();
    for (DWORD i = 0; i < nCount; i++) {
        if (!fParHasFlags(i, PARF_SELECTED) || !GetParAvail(i) || !GetParValid(i)) continue;
        // A comma, at most eight hex digits and the terminator take 10 of the 16 characters.
        // Indexes 26 and 300 are saved as 1A,12C.
        wchar_t szItem[16];
        const int cchItem = swprintf(szItem, 16, cch ? L",%lX" : L"%lX", static_cast<unsigned long>(i));
        // An index that does not fit whole is left out, and so is every
        // later one: writing on would run past the setting's end.
        if (cchItem < 0 || cch + static_cast<size_t>(cchItem) > cchMax) break;
        TRACE_FORMAT(kTraceSource, "SaveIdentifierSelection()  save dw: %d", static_cast<int>(i));
        wcscpy(psz + cch, szItem);
        cch += cchItem;
    }
}

LRESULT CALLBACK IdentifierViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE: OnCreate(hwnd); return 0;
    // Breaks instead of returning, so ListViewDefProc also gets the message after the cleanup.
    case WM_DESTROY: OnDestroy(); break;
    case WM_NOTIFY: return OnNotify(lParam);
    case WM_TIMER:
        if (wParam == kListRefillTimerId) OnTimer();
        break;
    case WM_PB_CHANGE_NOTIFY:
    case WM_PB_VALID_NOTIFY: OnParNotify(uMsg, static_cast<DWORD>(wParam)); return 0;
    case WM_PB_AVAIL_NOTIFY: State.fRefillPending = TRUE; break;
    case WM_PB_DESTROY_NOTIFY:
        TRACE_LINE(kTraceSource, "IdentifierViewWndProc - WM_PB_DESTROY_NOTIFY");
        // The rows hold parameter indexes, which mean nothing once the parameter base is gone;
        // WM_PB_INIT_OK_NOTIFY fills the list again.
        ClearIdentifierViewList();
        return 0;
    case WM_PB_CREATE_NOTIFY: return 0;
    case WM_PB_INIT_OK_NOTIFY:
        TRACE_LINE(kTraceSource, "IdentifierViewWndProc - WM_PB_INIT_OK_NOTIFY");
        FillIdentifierViewList();
        return 0;
    // 0 means no answer, so ClientAreaHelpContext goes on to the parent if the view is a child
    // window.
    case WM_QUERY_HELP_ID: return 0;
    default: break;
    }
    return ListViewDefProc(kTraits, State, hwnd, uMsg, wParam, lParam);
}
