// The overview view.
#include "ui/overview.h"

#include <commctrl.h>

#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "ui/overview_paint.h"
#include "ui/ui.h"
#include "ui/view_placement.h"
#include "resources/string_ids.h"

namespace {

const wchar_t kOverviewClassName[] = L"KDSOverviewClass";
const int kTitleChars = 128;

HINSTANCE hOverviewInstance;            // instance the class was registered for
// All of these are written on the user-interface thread only.
HWND hOverview;                         // the view, null while closed
const OverviewItem* pOverviewItems;     // the module's constant layout
int nOverviewItems;                     // 0 while there is no ready base
HWND hOverviewTooltip;                  // null when none
// One entry per layout item while the tooltip control exists: whether the
// control holds the item's tool and the rectangle that tool was given.
struct OverviewTool {
    bool fAdded;
    RECT rc;
};
std::vector<OverviewTool> aOverviewTools;
bool fPlacementStored;                  // the view's placement is kept for this close

void LoadLayout()
{
    pOverviewItems = nullptr;
    nOverviewItems = 0;
    const DeviceEntry* pEntry = GetDeviceEntry(iCurDevice);
    if (!pEntry || !pEntry->pfnGetOverviewLayout) return;
    const OverviewItem* pItems = nullptr;
    const int n = pEntry->pfnGetOverviewLayout(&pItems);
    if (n > 0 && pItems) {
        pOverviewItems = pItems;
        nOverviewItems = n;
    }
}

LRESULT OnOverviewCreate(HWND hwnd)
{
    hOverview = hwnd;
    fPlacementStored = false;
    pOverviewItems = nullptr;
    nOverviewItems = 0;
    RegisterParNotifyWnd(hwnd, kOverviewParMask, 0);
    return 0;
}

void OnOverviewDestroy(HWND hwnd)
{
    if (hOverview == hwnd) {
        StoreMdiViewPlacement(hwnd, Settings.Overview.abPos, fPlacementStored);
        UnregisterParNotifyWnd(hwnd);
        hOverview = nullptr;
        pOverviewItems = nullptr;
        nOverviewItems = 0;
    }
    DestroyOverviewTooltips();
}

void OnOverviewParChange(HWND hwnd, DWORD dwPar)
{
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    for (int i = 0; i < nOverviewItems; i++) {
        if (pOverviewItems[i].dwPar == dwPar) InvalidateOverviewItem(hwnd, &rcClient, &pOverviewItems[i]);
    }
}

void OnOverviewParDestroy(HWND hwnd)
{
    nOverviewItems = 0;
    pOverviewItems = nullptr;
    InvalidateRect(hwnd, nullptr, TRUE);
    DestroyOverviewTooltips();
}

void OnOverviewParReady(HWND hwnd)
{
    LoadLayout();
    BuildOverviewTooltips(hwnd);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void PaintItems(HWND hwnd, HDC hdc, const RECT& rcUpdate)
{
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    for (int i = 0; i < nOverviewItems; i++) {
        const RECT rcItem = GetOverviewItemRect(&rcClient, &pOverviewItems[i]);
        RECT rcMeet;
        if (IntersectRect(&rcMeet, &rcItem, &rcUpdate))
            PaintOverviewLayoutItem(hdc, &rcClient, pOverviewItems, nOverviewItems, i);
    }
}

void UpdateOverviewTooltips(HWND hwnd);

void OnOverviewPaint(HWND hwnd)
{
    RECT rcUpdate = {};
    GetUpdateRect(hwnd, &rcUpdate, FALSE);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    PaintItems(hwnd, hdc, rcUpdate);
    UpdateOverviewTooltips(hwnd);
    EndPaint(hwnd, &ps);
}

// The whole panel into a device context of the caller (WM_PRINTCLIENT).
void OnOverviewPrintClient(HWND hwnd, HDC hdc, LPARAM lParamFlags)
{
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    if (lParamFlags & PRF_ERASEBKGND) {
        HBRUSH hbr = CreateSolidBrush(kOverviewBackColor);
        FillRect(hdc, &rcClient, hbr);
        DeleteObject(hbr);
    }
    PaintItems(hwnd, hdc, rcClient);
}

void RelayToTooltip(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (!hOverviewTooltip) return;
    MSG msg = {hwnd, uMsg, wParam, lParam, 0, {}};
    SendMessageW(hOverviewTooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

// Brings item i's tool in line with the item: a tool while its parameter is
// available and named, at the item's current rectangle; none otherwise.
void SyncTooltip(HWND hwnd, const RECT& rcClient, int i)
{
    const OverviewItem& item = pOverviewItems[i];
    OverviewTool& tool = aOverviewTools[static_cast<size_t>(i)];
    TTTOOLINFOW ti = {};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = hwnd;
    ti.uId = static_cast<UINT_PTR>(i);
    if (!GetParAvail(item.dwPar)) {
        if (tool.fAdded) SendMessageW(hOverviewTooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        tool.fAdded = false;
        return;
    }
    const RECT rc = GetOverviewItemRect(&rcClient, &item);
    if (tool.fAdded) {
        if (EqualRect(&tool.rc, &rc)) return;
        ti.rect = rc;
        SendMessageW(hOverviewTooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
        tool.rc = rc;
        return;
    }
    wchar_t szName[kOverviewTextChars];
    if (!GetParName(item.dwPar, szName, kOverviewTextChars, FALSE)) return;
    ti.rect = rc;
    ti.hinst = hOverviewInstance;
    ti.lpszText = szName;
    tool.fAdded = SendMessageW(hOverviewTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    tool.rc = rc;
}

void SyncTooltips(HWND hwnd)
{
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    for (int i = 0; i < nOverviewItems; i++) SyncTooltip(hwnd, rcClient, i);
}

// After every paint the tooltips match the items as a rebuild would make
// them (one control, one tool per available item at its current
// rectangle); only the tools that differ are changed, because destroying
// and refilling the control on each paint cost the user-interface thread
// more than the painting itself.
void UpdateOverviewTooltips(HWND hwnd)
{
    if (!hOverviewTooltip || aOverviewTools.size() != static_cast<size_t>(nOverviewItems)) {
        BuildOverviewTooltips(hwnd);
        return;
    }
    SyncTooltips(hwnd);
}

}  // namespace

LRESULT CALLBACK OverviewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE: return OnOverviewCreate(hwnd);
    case WM_CLOSE: StoreMdiViewPlacement(hwnd, Settings.Overview.abPos, fPlacementStored); break;
    case WM_DESTROY: OnOverviewDestroy(hwnd); break;
    case WM_PAINT: OnOverviewPaint(hwnd); return 0;
    case WM_PRINTCLIENT: OnOverviewPrintClient(hwnd, reinterpret_cast<HDC>(wParam), lParam); return 0;
    case WM_MOUSEMOVE: RelayToTooltip(hwnd, uMsg, wParam, lParam); break;
    case WM_QUERY_HELP_ID: return kOverviewHelpId;
    case WM_PB_CHANGE_NOTIFY:
    case WM_PB_VALID_NOTIFY:
    case WM_PB_AVAIL_NOTIFY: OnOverviewParChange(hwnd, static_cast<DWORD>(wParam)); return 0;
    case WM_PB_DESTROY_NOTIFY: OnOverviewParDestroy(hwnd); return 0;
    case WM_PB_CREATE_NOTIFY: return 0;
    case WM_PB_INIT_OK_NOTIFY: OnOverviewParReady(hwnd); return 0;
    default: break;
    }
    return DefMDIChildProcW(hwnd, uMsg, wParam, lParam);
}

void InvalidateOverviewItem(HWND hwnd, const RECT* prcClient, const OverviewItem* pItem)
{
    const RECT rc = GetOverviewItemRect(prcClient, pItem);
    InvalidateRect(hwnd, &rc, FALSE);
}

void BuildOverviewTooltips(HWND hwnd)
{
    DestroyOverviewTooltips();
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    hOverviewTooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hOverviewInstance, nullptr);
    if (!hOverviewTooltip) return;
    aOverviewTools.assign(static_cast<size_t>(nOverviewItems), OverviewTool{false, RECT{}});
    SyncTooltips(hwnd);
}

void DestroyOverviewTooltips()
{
    HWND hwnd = hOverviewTooltip;
    hOverviewTooltip = nullptr;
    aOverviewTools.clear();
    if (hwnd) DestroyWindow(hwnd);
}

HWND GetOverviewWindow() { return hOverview; }
HWND GetOverviewTooltipWindow() { return hOverviewTooltip; }
int GetOverviewItemCount() { return nOverviewItems; }

BOOL RegisterOverviewClass(HINSTANCE hInstance)
{
    hOverviewInstance = hInstance;
    return RegisterMdiViewClass(hInstance, OverviewWndProc, IDI_OVERVIEW, kOverviewClassName,
                                CreateSolidBrush(kOverviewBackColor));
}

void OpenOverview()
{
    if (hOverview || !Program.hwndMDIClient) return;
    wchar_t szTitle[kTitleChars];
    if (!LoadStringW(hResInstance, IDS_OVERVIEW_TITLE, szTitle, kTitleChars)) szTitle[0] = 0;
    CreateMdiViewAtPlacement(kOverviewClassName, szTitle, hOverviewInstance, Settings.Overview.abPos);
}

void CloseOverview()
{
    CloseMdiView(hOverview, Settings.Overview.abPos, fPlacementStored);
}

BOOL IsOverviewOpen() { return hOverview != nullptr; }
