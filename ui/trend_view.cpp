// The actual-values graph view and its menu commands.
#include "ui/trend_view.h"

#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "ui/ui.h"
#include "ui/view_placement.h"
#include "resources/string_ids.h"

namespace {

const wchar_t kTrendViewClassName[] = L"KDSTrendViewClass";
const wchar_t kTrendGraphClassName[] = L"KDSTrendClass";
const int kTitleChars = 128;
// The control starts 6 px from the left and top, and its size is the client size less 13, so 7 px
// stay free at the right and bottom: in a client width of 400 it covers 6 to 393.
const int kGraphMarginPx = 6;            // the view's background shows around the control
const int kGraphShrinkPx = 13;
const int kCurveMenuNameChars = kParNameChars;

HINSTANCE hTrendViewInstance;
// All written on the user-interface thread only.
HWND hTrendView;                         // null while closed
HWND hTrendGraph;                        // the control of the open view
// The position in this array is also the control's curve number and the curve's bit in
// Settings.TrendView.iActive. Only the first nTrendCurves entries are valid; later ones may be
// left over from an earlier choice.
DWORD adwTrendPar[kTrendMaxCurves];      // the curves' parameter indices
int nTrendCurves;                        // 0: no curves (closed, or no ready base)
bool fPlacementStored;

// 16-bit text to 8-bit (the control's legend and units are 8-bit).
void ToNarrow(char* pszDest, int cbDest, const wchar_t* pszSrc)
{
    // A text that does not fit together with its terminator makes the conversion fail, so the
    // result is then an empty string and not a shortened one.
    if (!WideCharToMultiByte(CP_ACP, 0, pszSrc, -1, pszDest, cbDest, nullptr, nullptr)) pszDest[0] = 0;
    pszDest[cbDest - 1] = 0;
}

// Runs when the view is created and again at each WM_PB_INIT_OK_NOTIFY. The count goes to 0 first,
// so that an early return leaves nothing to sample, and old samples are cleared before parameters
// are chosen anew. The record can live on the stack because SendMessageW returns only after the
// control has handled it.
void ChooseCurves()
{
    nTrendCurves = 0;
    if (!hTrendGraph) return;
    SendMessageW(hTrendGraph, WM_TREND_HOLD, 0, 0);
    SendMessageW(hTrendGraph, WM_TREND_CLEAR, 0, 0);
    const int n = ChooseTrendCurves(adwTrendPar, kTrendMaxCurves);
    if (n == 0) return;
    TrendInfo info;
    FillTrendInfo(&info, hTrendView, adwTrendPar, n);
    nTrendCurves = n;
    SendMessageW(hTrendGraph, WM_TREND_CONFIG, reinterpret_cast<WPARAM>(&info), 0);
}

// Adds one sample to each curve per timer tick, so the rings advance in step and equal positions
// mean equal times. With nTrendCurves at 0 a tick does nothing, which is how sampling pauses while
// the timer keeps running.
void SampleCurves()
{
    for (int k = 0; k < nTrendCurves && hTrendGraph; k++) {
        double dValue = 0;
        GetParValue(adwTrendPar[k], PVK_DOUBLE, 0, &dValue);
        SendMessageW(hTrendGraph, WM_TREND_ADDVALUES, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&dValue));
    }
}

void PlaceGraph(HWND hwnd)
{
    if (!hTrendGraph) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    MoveWindow(hTrendGraph, rc.left + kGraphMarginPx, rc.top + kGraphMarginPx, rc.right - rc.left - kGraphShrinkPx,
               rc.bottom - rc.top - kGraphShrinkPx, TRUE);
}

// The control is created hidden and without size; colours, position and curves are set before it
// is shown. hTrendView must be set before ChooseCurves, which passes it on as the owner window. If
// the control cannot be created the view still opens, and for that reason the other functions test
// hTrendGraph.
LRESULT OnTrendViewCreate(HWND hwnd)
{
    hTrendView = hwnd;
    fPlacementStored = false;
    nTrendCurves = 0;
    hTrendGraph = CreateWindowExW(WS_EX_CLIENTEDGE, kTrendGraphClassName, L"",
                                  WS_CHILD | WS_BORDER | WS_HSCROLL | WS_CLIPSIBLINGS, 0, 0, 0, 0, hwnd, nullptr,
                                  hTrendViewInstance, nullptr);
    if (hTrendGraph) {
        ApplyTrendSettings(hTrendGraph);
        PlaceGraph(hwnd);
        ChooseCurves();
        ShowWindow(hTrendGraph, SW_SHOW);
    }
    RegisterParNotifyWnd(hwnd, 0, 0);
    SetTimer(hwnd, kTrendSampleTimerId, kTrendSamplePeriodMs, nullptr);
    return 0;
}

// Timer and notifications stop before the handles go. hTrendGraph is emptied before DestroyWindow,
// so a message that arrives during the destruction finds no control to forward to.
void OnTrendViewDestroy(HWND hwnd)
{
    StoreMdiViewPlacement(hwnd, Settings.TrendView.abPos, fPlacementStored);
    KillTimer(hwnd, kTrendSampleTimerId);
    UnregisterParNotifyWnd(hwnd);
    HWND hwndGraph = hTrendGraph;
    hTrendGraph = nullptr;
    nTrendCurves = 0;
    if (hwndGraph) DestroyWindow(hwndGraph);
    hTrendView = nullptr;
}

// hwndActivated is the child that gains activation. If it is this view, its own menu is set; when
// the view loses activation, or has no menu of its own, the frame's menu is set. WM_MDISETMENU
// does not redraw the bar, hence DrawMenuBar.
void OnTrendViewMdiActivate(HWND hwnd, HWND hwndActivated)
{
    if (!Program.hwndMDIClient) return;
    const bool fOwn = hwndActivated == hwnd && Program.hMenuTrend;
    HMENU hMenu = fOwn ? Program.hMenuTrend : Program.hMenuFrame;
    HMENU hWindow = fOwn ? Program.hMenuTrendWindow : Program.hMenuFrameWindow;
    if (!hMenu) return;
    SendMessageW(Program.hwndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(hMenu), reinterpret_cast<LPARAM>(hWindow));
    if (hwndFrame) DrawMenuBar(hwndFrame);
}

// The stored parameter indices mean nothing once the base is gone, so the count drops to 0 until
// ChooseCurves runs again. No clear is sent here; the samples already drawn stay until then.
void OnParDestroy()
{
    if (hTrendGraph) SendMessageW(hTrendGraph, WM_TREND_HOLD, 0, 0);
    nTrendCurves = 0;
}

void InvalidateGraph()
{
    if (hTrendView && hTrendGraph) InvalidateRect(hTrendGraph, nullptr, TRUE);
}

// The result is negative for an identifier below IDM_TREND_CURVE1 and has no upper limit, so
// callers check the range before they index or shift with it.
int CurveIndex(UINT idCommand)
{
    return static_cast<int>(idCommand) - static_cast<int>(IDM_TREND_CURVE1);
}

LRESULT CALLBACK TrendViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE: return OnTrendViewCreate(hwnd);
    // Breaks instead of returning, because DefMDIChildProcW must also see WM_SIZE to keep the
    // state of a maximized child right.
    case WM_SIZE: PlaceGraph(hwnd); break;
    case WM_CLOSE: StoreMdiViewPlacement(hwnd, Settings.TrendView.abPos, fPlacementStored); break;
    case WM_DESTROY: OnTrendViewDestroy(hwnd); break;
    case WM_TIMER:
        if (wParam == kTrendSampleTimerId) SampleCurves();
        return 0;
    // Keys and wheel reach the view when it has the focus; the control does the scrolling, so they
    // are passed on unchanged.
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEWHEEL: return hTrendGraph ? SendMessageW(hTrendGraph, uMsg, wParam, lParam) : 0;
    case WM_MDIACTIVATE: OnTrendViewMdiActivate(hwnd, reinterpret_cast<HWND>(lParam)); break;
    case WM_QUERY_HELP_ID: return kTrendViewHelpId;
    case WM_PB_DESTROY_NOTIFY: OnParDestroy(); return 0;
    case WM_PB_INIT_OK_NOTIFY: ChooseCurves(); return 0;
    case WM_PB_CHANGE_NOTIFY:
    case WM_PB_VALID_NOTIFY:
    case WM_PB_CREATE_NOTIFY: return 0;
    default: break;
    }
    return DefMDIChildProcW(hwnd, uMsg, wParam, lParam);
}

// CC_RGBINIT makes the dialog start with the colour in rgbResult. On Cancel *pclr keeps its value.
BOOL CommonColorChooser(HWND hwndOwner, COLORREF* pclr, COLORREF* aclrCustom16)
{
    CHOOSECOLORW cc = {};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = hwndOwner;
    cc.rgbResult = *pclr;
    cc.lpCustColors = aclrCustom16;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&cc)) return FALSE;
    *pclr = cc.rgbResult;
    return TRUE;
}

}  // namespace

// Never null: SetTrendColorChooser replaces a null argument with the common dialog.
TrendColorChooser pfnTrendColorChooser = CommonColorChooser;

void SetTrendColorChooser(TrendColorChooser pfnChoose)
{
    pfnTrendColorChooser = pfnChoose ? pfnChoose : CommonColorChooser;
}

// The last three entries are lines, cursor and background: here grey, black and white, in the
// second set grey, white and black.
const COLORREF akTrendColorSet1[kTrendColorSlots] = {
    RGB(192, 192, 0), RGB(0, 192, 192),   RGB(192, 0, 192), RGB(0, 255, 0),     RGB(255, 0, 0),   RGB(0, 0, 255),
    RGB(64, 64, 64),  RGB(255, 140, 0),   RGB(128, 128, 0), RGB(0, 128, 128),   RGB(128, 0, 128), RGB(0, 128, 0),
    RGB(128, 0, 0),   RGB(0, 0, 128),     RGB(64, 0, 128),  RGB(128, 128, 255), RGB(128, 64, 0),  RGB(255, 128, 255),
    RGB(255, 0, 128), RGB(128, 0, 255),   RGB(192, 192, 192), RGB(0, 0, 0),     RGB(255, 255, 255),
};
const COLORREF akTrendColorSet2[kTrendColorSlots] = {
    RGB(255, 255, 0),   RGB(0, 192, 192),   RGB(255, 0, 255),   RGB(0, 255, 0),     RGB(255, 0, 0),
    RGB(96, 96, 255),   RGB(255, 128, 0),   RGB(255, 255, 128), RGB(128, 255, 255), RGB(255, 128, 255),
    RGB(128, 255, 128), RGB(255, 128, 128), RGB(64, 128, 255),  RGB(255, 192, 128), RGB(255, 255, 192),
    RGB(192, 255, 255), RGB(255, 192, 255), RGB(192, 255, 192), RGB(255, 192, 192), RGB(192, 192, 255),
    RGB(128, 128, 128), RGB(255, 255, 255), RGB(0, 0, 0),
};

// Curves follow ascending parameter index: if parameters 3, 8 and 12 qualify, curve 0 is 3, curve
// 1 is 8 and curve 2 is 12. Once nMax are found, later ones are left out.
int ChooseTrendCurves(DWORD* adwPar, int nMax)
{
    int n = 0;
    const DWORD nCount = GetParBaseCount();
    for (DWORD i = 0; i < nCount && n < nMax; i++) {
        if ((GetParFlags(i) & PARF_TREND) && GetParAvail(i)) adwPar[n++] = i;
    }
    return n;
}

// nCurves must not exceed kTrendMaxCurves, the length of the record's arrays. Entries beyond
// nCurves stay zero from the memset.
void FillTrendInfo(TrendInfo* pInfo, HWND hwndOwner, const DWORD* adwPar, int nCurves)
{
    memset(pInfo, 0, sizeof *pInfo);
    pInfo->cb = sizeof(TrendInfo);
    pInfo->hInst = hResInstance;
    pInfo->hwndOwner = hwndOwner;
    pInfo->nCurves = static_cast<DWORD>(nCurves);
    pInfo->nSamples = kTrendSamplesPerCurve;
    pInfo->dwPeriodMs = kTrendSamplePeriodMs;
    for (int k = 0; k < nCurves; k++) {
        GetParValue(adwPar[k], PVK_DOUBLE | PVK_MIN, 0, &pInfo->adMin[k]);
        GetParValue(adwPar[k], PVK_DOUBLE | PVK_MAX, 0, &pInfo->adMax[k]);
        GetParValue(adwPar[k], PVK_DOUBLE | PVK_DEFAULT, 0, &pInfo->adResolution[k]);
        wchar_t szName[kTrendShortNameChars + 1] = L"";
        GetParName(adwPar[k], szName, kTrendShortNameChars + 1, TRUE);
        ToNarrow(pInfo->aszName[k], kTrendTextBytes, szName);
        wchar_t szUnit[kTrendUnitChars + 1] = L"";
        GetParUnit(adwPar[k], szUnit, kTrendUnitChars + 1);
        ToNarrow(pInfo->aszUnit[k], kTrendTextBytes, szUnit);
    }
}

void ApplyTrendSettings(HWND hwndGraph)
{
    // The loop index is the colour slot. The settings hold signed integers; the cast to COLORREF
    // first keeps a negative one from being sign-extended in a 64-bit LPARAM.
    for (int i = 0; i < kTrendUserColours; i++)
        SendMessageW(hwndGraph, WM_TREND_SETCOLOR, static_cast<WPARAM>(i),
                     static_cast<LPARAM>(static_cast<COLORREF>(Settings.TrendView.aiUserClr[i])));
    SendMessageW(hwndGraph, WM_TREND_SETCOLOR, TREND_CLR_BACK,
                 static_cast<LPARAM>(static_cast<COLORREF>(Settings.TrendView.iBackClr)));
    SendMessageW(hwndGraph, WM_TREND_THICK, Settings.TrendView.iThick ? 1 : 0, 0);
}

HWND GetTrendViewWindow() { return hTrendView; }
HWND GetTrendGraphWindow() { return hTrendGraph; }
int GetTrendCurveCount() { return hTrendView ? nTrendCurves : 0; }

BOOL RegisterTrendViewClass(HINSTANCE hInstance)
{
    hTrendViewInstance = hInstance;
    return RegisterMdiViewClass(hInstance, TrendViewWndProc, IDI_TREND, kTrendViewClassName);
}

// hTrendView is not set here but in WM_CREATE, while the window is being created. A title that
// cannot be loaded becomes empty.
void OpenTrendView()
{
    if (hTrendView || !Program.hwndMDIClient) return;
    wchar_t szTitle[kTitleChars];
    if (!LoadStringW(hResInstance, IDS_TRENDVIEW_TITLE, szTitle, kTitleChars)) szTitle[0] = 0;
    CreateMdiViewAtPlacement(kTrendViewClassName, szTitle, hTrendViewInstance, Settings.TrendView.abPos);
}

void CloseTrendView()
{
    CloseMdiView(hTrendView, Settings.TrendView.abPos, fPlacementStored);
}

BOOL IsTrendViewOpen() { return hTrendView != nullptr; }

void RedrawTrendView() { InvalidateGraph(); }

// Gives "." for an item without a curve and leaves the buffer alone if it has no room for that.
// Equal names appear once; otherwise "Temperature" and "T1" give "Temperature (T1)".
void GetTrendCurveMenuText(UINT idCommand, wchar_t* pszText, int cchText)
{
    if (!pszText || cchText < 2) return;
    const int k = CurveIndex(idCommand);
    if (!hTrendView || k < 0 || k >= nTrendCurves) {
        lstrcpynW(pszText, L".", cchText);
        return;
    }
    wchar_t szLong[kCurveMenuNameChars] = L"", szShort[kCurveMenuNameChars] = L"";
    GetParName(adwTrendPar[k], szLong, kCurveMenuNameChars, FALSE);
    GetParName(adwTrendPar[k], szShort, kCurveMenuNameChars, TRUE);
    if (wcscmp(szLong, szShort) == 0) {
        lstrcpynW(pszText, szLong, cchText);
        return;
    }
    // Two names of at most kCurveMenuNameChars - 1 characters, the space, both brackets and the
    // terminator need 2 * kCurveMenuNameChars + 2, so the text fits.
    wchar_t szBoth[2 * kCurveMenuNameChars + 4];
    swprintf(szBoth, sizeof szBoth / sizeof szBoth[0], L"%ls (%ls)", szLong, szShort);
    lstrcpynW(pszText, szBoth, cchText);
}

// Flips the curve's bit: k = 2 changes the mask by 4. The bit belongs to the curve's position, not
// its parameter, and changes even while the view is closed. The control is only told to repaint.
void ToggleTrendCurve(UINT idCommand)
{
    const int k = CurveIndex(idCommand);
    if (k < 0 || k >= kTrendMaxCurves) return;
    Settings.TrendView.iActive ^= 1 << k;
    InvalidateGraph();
}

BOOL IsTrendCurveEnabled(UINT idCommand)
{
    const int k = CurveIndex(idCommand);
    return hTrendView && k >= 0 && k < nTrendCurves;
}

// Reads the mask alone, so an item can be active while IsTrendCurveEnabled says there is no such
// curve.
BOOL IsTrendCurveActive(UINT idCommand)
{
    const int k = CurveIndex(idCommand);
    return k >= 0 && k < kTrendMaxCurves && (Settings.TrendView.iActive & (1 << k));
}

void SelectAllTrendCurves(BOOL fSelect)
{
    Settings.TrendView.iActive = fSelect ? kTrendAllCurvesMask : 0;
    InvalidateGraph();
}
