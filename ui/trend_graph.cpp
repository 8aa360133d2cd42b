// The trend graph control.
#include "ui/trend_graph.h"
#include "ui/label_fit.h"
#include "ui/views.h"

#include <windowsx.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/settings.h"
#include "core/textutil.h"
#include "resources/resource.h"

namespace {

// Keeps a ring of samples for a number of curves and draws them in a scrollable window with
// legend, scale labels, a crosshair and two markers. A sender first passes a TrendInfo with
// WM_TREND_CONFIG, then single values with WM_TREND_ADDVALUES. The handlers change the
// TrendControl kept in the window's user data and set fUpdate, which the timer turns into a scroll
// bar update and a repaint. Painting goes to an off-screen bitmap and is then copied to the
// window. That bitmap, the colours and the pen width are shared by the whole class, while samples,
// scroll position and markers belong to one window. The plain functions at the end do the ring,
// scroll, time and layout arithmetic for the drawing code and the getters, so both get the same
// numbers.
const wchar_t kTrendClassName[] = L"KDSTrendClass";
const wchar_t kTrendFace[] = L"Arial";
const int kTrendFontPx = 14;
// A legend name or scale label too wide for its cell is drawn smaller, down
// to this cell height, and then cut with an ellipsis.
const int kTrendMinFontPx = 9;
const UINT_PTR kTrendTimerId = 13;
const UINT kTrendTimerMs = 100;           // at most ten refreshes a second
const int kAutoScrollEdgePx = 20;         // dragging a marker this near an edge scrolls
const int kAutoScrollStep = 100;          // samples per timer tick while auto-scrolling
const int kReadoutPx = 30;
const int kReadoutGapPx = 4;
const int kTenthsPerSecond = 10;
const int kMsPerTenth = 100;

// Set 1 of the view's default colours (the settings' defaults).
const COLORREF kDefaultTrendColors[kTrendColorSlots] = {
    RGB(192, 192, 0),   RGB(0, 192, 192), RGB(192, 0, 192), RGB(0, 255, 0),     RGB(255, 0, 0),
    RGB(0, 0, 255),     RGB(64, 64, 64),  RGB(255, 140, 0), RGB(128, 128, 0),   RGB(0, 128, 128),
    RGB(128, 0, 128),   RGB(0, 128, 0),   RGB(128, 0, 0),   RGB(0, 0, 128),     RGB(64, 0, 128),
    RGB(128, 128, 255), RGB(128, 64, 0),  RGB(255, 128, 255), RGB(255, 0, 128), RGB(128, 0, 255),
    RGB(192, 192, 192), RGB(0, 0, 0),     RGB(255, 255, 255),
};

// Module-level drawing state, shared by all controls of the class (one at a
// time); user-interface thread. csTrendPaint serialises painting with the
// re-creation of the off-screen bitmap.
CRITICAL_SECTION csTrendPaint;
bool fTrendPaintLock = false;
HDC hdcTrendOff;
HBITMAP hbmTrendOff;
HGDIOBJ hbmTrendOffOld;
COLORREF aclrTrend[kTrendColorSlots];
// Guards the one-time copy of the defaults, so that a later EnsureColors does not undo a colour
// set by WM_TREND_SETCOLOR.
bool fTrendColorsSet = false;
BOOL fTrendThick;

// Per-control state, kept with the window; user-interface thread.
struct TrendControl {
    TrendRing ring;
    BOOL fHold = FALSE;
    BOOL fCrosshair = FALSE;
    BOOL fMarkers = FALSE;
    BOOL fDragging = FALSE;
    BOOL fAutoScrollLeft = FALSE;
    BOOL fAutoScrollRight = FALSE;
    // Set by whatever changes the picture or the scroll position and cleared by OnTimer, so many
    // changes between two ticks cost one scroll bar update.
    BOOL fUpdate = FALSE;
    // In client coordinates, unlike the markers, so the crosshair stays under the mouse when the
    // samples scroll.
    POINT ptCross = {};
    // Position, counted from the oldest sample kept, of the sample in the leftmost pixel column.
    // One sample takes one pixel, so the range is 0 to the first curve's count less the plot
    // width.
    int nScroll = 0;
    int nPlotWidth = 0;
    int nPlotHeight = 0;
    // Markers are positions from the oldest sample kept, that is mouse x plus nScroll, so they
    // move with the curves when the view scrolls. With nScroll 400 a press at x 50 gives 450.
    int nMarker1 = 0;
    int nMarker2 = 0;
    // Scratch buffer for DrawCurve, kept here so that a repaint need not allocate; OnSize reserves
    // one point per plot column.
    std::vector<POINT> aPoints;
};

// Holds csTrendPaint for the lifetime of the object, so an early return in PaintTo also releases
// it. The first object creates the critical section; the flag is tested outside the lock, so that
// first use belongs on the user-interface thread.
class PaintLock {
public:
    PaintLock()
    {
        if (!fTrendPaintLock) {
            InitializeCriticalSection(&csTrendPaint);
            fTrendPaintLock = true;
        }
        EnterCriticalSection(&csTrendPaint);
    }
    ~PaintLock() { LeaveCriticalSection(&csTrendPaint); }
    PaintLock(const PaintLock&) = delete;
    PaintLock& operator=(const PaintLock&) = delete;
};

void EnsureColors()
{
    if (fTrendColorsSet) return;
    for (int i = 0; i < kTrendColorSlots; i++) aclrTrend[i] = kDefaultTrendColors[i];
    fTrendColorsSet = true;
}

// Null before OnCreate has stored the state and again after OnDestroy has cleared it; callers that
// can run at those times must test for it.
TrendControl* ControlOf(HWND hwnd)
{
    return reinterpret_cast<TrendControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Zero belongs to no decade, so it is passed through as the new limit instead of being rounded.
double WidenDown(double dSample) { return dSample == 0 ? 0 : FloorToDecade(dSample); }
double WidenUp(double dSample) { return dSample == 0 ? 0 : CeilToDecade(dSample); }

// Brings a wanted position into 0 to count less width, or to 0 when everything fits. It takes a
// long long so that callers can add a page or a line first without overflow. With 1000 samples and
// 600 pixels, 950 becomes 400 and -20 becomes 0.
int LimitScroll(long long llScroll, int nCount0, int cxPlot)
{
    const long long llMax = nCount0 > cxPlot ? static_cast<long long>(nCount0) - cxPlot : 0;
    if (llScroll < 0) return 0;
    if (llScroll > llMax) return static_cast<int>(llMax);
    return static_cast<int>(llScroll);
}

// ---- Off-screen bitmap -------------------------------------------------------

void FreeOffscreen()
{
    if (hdcTrendOff) {
        // A bitmap cannot be deleted while it is selected into a device context, so the original
        // one goes back in before both are deleted.
        SelectObject(hdcTrendOff, hbmTrendOffOld);
        DeleteDC(hdcTrendOff);
    }
    if (hbmTrendOff) DeleteObject(hbmTrendOff);
    hdcTrendOff = nullptr;
    hbmTrendOff = nullptr;
    hbmTrendOffOld = nullptr;
}

// Replaces the shared bitmap by one of this window's client size. The callers hold PaintLock,
// since a paint must not be using the old bitmap. On an empty client area or a failed creation no
// bitmap is left, and PaintTo then draws nothing.
void MakeOffscreen(HWND hwnd)
{
    FreeOffscreen();
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (rc.right <= 0 || rc.bottom <= 0) return;
    HDC hdc = GetDC(hwnd);
    hdcTrendOff = CreateCompatibleDC(hdc);
    // Made compatible with the window's context, not the memory context: a new memory context
    // holds a monochrome bitmap, and the result would be monochrome too.
    hbmTrendOff = CreateCompatibleBitmap(hdc, rc.right, rc.bottom);
    ReleaseDC(hwnd, hdc);
    if (hdcTrendOff && hbmTrendOff) {
        hbmTrendOffOld = SelectObject(hdcTrendOff, hbmTrendOff);
        return;
    }
    FreeOffscreen();
}

// ---- Layout --------------------------------------------------------------------

int PlotWidth(const RECT& rcClient)
{
    const RECT rcPlot = GetTrendPlotRect(&rcClient);
    return rcPlot.right > rcPlot.left ? rcPlot.right - rcPlot.left : 0;
}

int CurrentPlotWidth(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    return PlotWidth(rc);
}

void UpdateScrollBar(HWND hwnd, const TrendControl* pCtl)
{
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // Range and page are in samples of the first curve, whose count governs scrolling for all
    // curves. Windows lets the thumb reach nMax - nPage + 1, for 1000 samples and 600 pixels 401;
    // TrendScroll limits that to 400.
    si.nMax = pCtl->ring.anCount[0];
    si.nPage = static_cast<UINT>(pCtl->nPlotWidth);
    si.nPos = pCtl->nScroll;
    SetScrollInfo(hwnd, SB_HORZ, &si, TRUE);
}

// ---- Painting --------------------------------------------------------------------

struct PaintContext {
    HDC hdc;
    RECT rcClient;
    const TrendControl* pCtl;
    BOOL fSplit;
    // Number of curves shown, not configured; bands and legend cells are divided by it.
    int nActive;
};

void DrawLine(HDC hdc, int x0, int y0, int x1, int y1)
{
    MoveToEx(hdc, x0, y0, nullptr);
    LineTo(hdc, x1, y1);
}

void DrawPenLine(HDC hdc, int iStyle, COLORREF clr, int x0, int y0, int x1, int y1)
{
    // Width 1 is required here, because GDI draws dotted and dash-dotted pens of this kind as
    // solid lines when they are wider.
    HPEN hpen = CreatePen(iStyle, 1, clr);
    HGDIOBJ hOld = SelectObject(hdc, hpen);
    DrawLine(hdc, x0, y0, x1, y1);
    SelectObject(hdc, hOld);
    DeleteObject(hpen);
}

void DrawCursorLines(const PaintContext& pc)
{
    const TrendControl* pCtl = pc.pCtl;
    const RECT& c = pc.rcClient;
    const int yLegend = c.bottom - kTrendLegendPx;
    const int xLabels = c.right - kTrendLabelColumnPx - 1;
    if (pCtl->fCrosshair) {
        DrawPenLine(pc.hdc, PS_DOT, aclrTrend[TREND_CLR_CURSOR], pCtl->ptCross.x, c.top, pCtl->ptCross.x, yLegend);
        DrawPenLine(pc.hdc, PS_DOT, aclrTrend[TREND_CLR_CURSOR], c.left, pCtl->ptCross.y, xLabels, pCtl->ptCross.y);
    }
    if (!pCtl->fMarkers) return;
    const int anMarkers[] = {pCtl->nMarker1, pCtl->nMarker2};
    for (int nMarker : anMarkers) {
        // Turns the sample position back into a pixel column. A marker scrolled out on the left
        // gives a negative x and is skipped: marker 450 at scroll 500 gives -50.
        const int x = nMarker - pCtl->nScroll;
        if (x >= 0) DrawPenLine(pc.hdc, PS_DASHDOT, aclrTrend[TREND_CLR_CURSOR], c.left + x, c.top, c.left + x, yLegend);
    }
}

void DrawText8(HDC hdc, const char* psz, RECT rc, UINT uFormat)
{
    DrawLabelFittedA(hdc, psz, rc, uFormat, kTrendMinFontPx);
}

// Writes maximum and minimum of curve i. Split, they sit at the top and bottom of its own band;
// unsplit, all curves share one plot, so the j-th shown curve takes the j-th row from the top and
// the j-th row from the bottom.
void DrawScaleLabels(const PaintContext& pc, int i, int j, const RECT& rcBand)
{
    const TrendInfo& info = pc.pCtl->ring.info;
    const RECT& c = pc.rcClient;
    // In a window narrower than the label column the labels start at the left edge, not outside
    // it.
    const int xLabel = c.right - kTrendLabelColumnPx < c.left ? c.left : c.right - kTrendLabelColumnPx;
    RECT rcMax, rcMin;
    // Labels that would lie on one another are left out: in a band lower
    // than two labels only its maximum is shown, unsplit only the curves
    // whose maximum label stays above every curve's minimum label.
    int cLabels = 2;
    if (pc.fSplit) {
        rcMax = {xLabel, rcBand.top, c.right, rcBand.top + kTrendLabelPx};
        rcMin = {xLabel, rcBand.bottom - kTrendLabelPx, c.right, rcBand.bottom};
        if (rcMin.top < rcMax.bottom) cLabels = rcBand.bottom - rcBand.top >= kTrendLabelPx ? 1 : 0;
    } else {
        const int yLegendTop = c.bottom - kTrendLegendPx;
        rcMax = {xLabel, c.top + kTrendLabelPx * j, c.right, c.top + kTrendLabelPx * (j + 1)};
        const int yMinEnd = yLegendTop - 1 - kTrendLabelPx * j;
        rcMin = {xLabel, yMinEnd - kTrendLabelPx, c.right, yMinEnd};
        if (rcMin.top < rcMax.bottom) cLabels = 0;
    }
    const double adValues[] = {info.adMax[i], info.adMin[i]};
    const RECT arc[] = {rcMax, rcMin};
    // The maximum comes first in both arrays, so a count of 1 draws the maximum alone.
    for (int k = 0; k < cLabels; k++) {
        char szValue[kFormatValueChars];
        FormatValue(szValue, adValues[k], info.adResolution[i]);
        char szLabel[kFormatValueChars + kTrendTextBytes + 4];
        snprintf(szLabel, sizeof szLabel, " %s %s", szValue, info.aszUnit[i]);
        DrawText8(pc.hdc, szLabel, arc[k], DT_LEFT | DT_VCENTER);
    }
}

// Places the read-out just above the bottom of the curve's area. Split bands already lie under one
// another, so all use the first legend column; unsplit, the curves share one area and are set side
// by side, each above its own legend cell.
RECT ReadoutRect(const PaintContext& pc, int j, const RECT& rcBand)
{
    const RECT& c = pc.rcClient;
    RECT rc = GetTrendLegendCell(&c, pc.fSplit ? 0 : j, pc.nActive);
    const int yEnd = pc.fSplit ? rcBand.bottom - kReadoutGapPx : c.bottom - kTrendLegendPx - kReadoutGapPx;
    rc.bottom = yEnd;
    rc.top = yEnd - kReadoutPx;
    return rc;
}

RECT TimeLabelRect(const RECT& c)
{
    const int xLabel = c.right - kTrendLabelColumnPx < c.left ? c.left : c.right - kTrendLabelColumnPx;
    return RECT{xLabel, c.bottom - kTrendLegendPx, c.right, c.bottom};
}

// The read-outs of curve i, the j-th shown, in band rcBand: while the
// crosshair is held, the sample under it, the scale value at its height and
// (first curve only) its time; else, while the markers are shown, their
// interval (first curve only).
void BuildReadout(const TrendControl* pCtl, const RECT& rcClient, const RECT& rcBand, int i, int j,
                  TrendReadout* pReadout)
{
    // An empty string means that there is nothing to show; DrawReadouts tests the first character
    // of each text.
    memset(pReadout, 0, sizeof *pReadout);
    const TrendRing& ring = pCtl->ring;
    if (pCtl->fCrosshair) {
        const int x = pCtl->ptCross.x - rcClient.left, y = pCtl->ptCross.y;
        // The first curve's count sets how many columns hold samples; the test below also looks at
        // curve i itself, as the curves are filled one by one and may have different counts.
        const int cVisible = ring.anCount[0] < pCtl->nPlotWidth ? ring.anCount[0] : pCtl->nPlotWidth;
        if (x >= 0 && x < cVisible && x < ring.anCount[i])
            FormatValue(pReadout->szSample, TrendSampleAt(&ring, i, pCtl->nScroll, x), ring.info.adResolution[i]);
        // The same rows that DrawCurve can reach: its highest point lies at top + 1 and its lowest
        // at bottom. TrendBandValue gives the maximum and the minimum for exactly these two.
        if (y > rcBand.top && y <= rcBand.bottom)
            FormatValue(pReadout->szScale, TrendBandValue(y, rcBand, ring.info.adMin[i], ring.info.adMax[i]),
                        ring.info.adResolution[i]);
        if (j == 0 && x + pCtl->nScroll != 0)
            FormatTrendTime(pReadout->szTime, kTrendReadoutChars,
                            TrendCrosshairTenths(x, pCtl->nScroll, ring.anCount[0], ring.info.dwPeriodMs));
    } else if (pCtl->fMarkers && j == 0) {
        FormatTrendTime(pReadout->szTime, kTrendReadoutChars,
                        TrendIntervalTenths(pCtl->nMarker1, pCtl->nMarker2, ring.info.dwPeriodMs));
    }
}

void DrawReadouts(const PaintContext& pc, int i, int j, const RECT& rcBand)
{
    TrendReadout readout;
    BuildReadout(pc.pCtl, pc.rcClient, rcBand, i, j, &readout);
    const RECT rcReadout = ReadoutRect(pc, j, rcBand);
    // Drawn before the colour change below, so the sample appears in the curve's colour set by
    // DrawOneCurve, while scale value and time take the cursor's colour.
    if (readout.szSample[0]) DrawText8(pc.hdc, readout.szSample, rcReadout, DT_CENTER | DT_TOP);
    SetTextColor(pc.hdc, aclrTrend[TREND_CLR_CURSOR]);
    if (readout.szScale[0]) DrawText8(pc.hdc, readout.szScale, rcReadout, DT_CENTER | DT_VCENTER);
    if (readout.szTime[0]) DrawText8(pc.hdc, readout.szTime, TimeLabelRect(pc.rcClient), DT_LEFT | DT_VCENTER);
}

// The curve as polylines; a non-finite sample breaks it.
void DrawCurve(const PaintContext& pc, int i, const RECT& rcBand, std::vector<POINT>& aPoints)
{
    if (rcBand.bottom - rcBand.top + 1 < kTrendMinBandPx) return;
    const TrendControl* pCtl = pc.pCtl;
    const TrendRing& ring = pCtl->ring;
    const int cPoints = ring.anCount[i] < pCtl->nPlotWidth ? ring.anCount[i] : pCtl->nPlotWidth;
    aPoints.clear();
    for (int k = 0; k < cPoints; k++) {
        const int p = TrendSampleHeight(TrendSampleAt(&ring, i, pCtl->nScroll, k), ring.info.adMin[i],
                                        ring.info.adMax[i], rcBand.bottom - rcBand.top);
        if (p < 0) {
            if (aPoints.size() > 1) Polyline(pc.hdc, aPoints.data(), static_cast<int>(aPoints.size()));
            aPoints.clear();
            continue;
        }
        aPoints.push_back(POINT{pc.rcClient.left + k, rcBand.bottom - p});
    }
    // A polyline needs two points, so a single last point gets a neighbour one pixel to the right;
    // otherwise the first sample after configuring would not be seen.
    if (aPoints.size() == 1) aPoints.push_back(POINT{aPoints[0].x + 1, aPoints[0].y});
    if (aPoints.size() > 1) Polyline(pc.hdc, aPoints.data(), static_cast<int>(aPoints.size()));
}

// Draws curve i as the j-th shown one: i selects samples, name and colour, j the place on screen.
// With curves 0 and 2 active, curve 2 has j 1.
void DrawOneCurve(const PaintContext& pc, int i, int j, std::vector<POINT>& aPoints)
{
    const TrendControl* pCtl = pc.pCtl;
    const RECT& c = pc.rcClient;
    const RECT rcBand = GetTrendBand(&c, j, pc.nActive, pc.fSplit);
    DrawPenLine(pc.hdc, PS_SOLID, aclrTrend[TREND_CLR_LINES], c.left, rcBand.bottom + 1, c.right, rcBand.bottom + 1);
    // The column line and the cursor lines span the whole plot, so they are drawn once, with the
    // first shown curve and before any curve is drawn over them.
    if (j == 0) {
        const int x = c.right - kTrendLabelColumnPx - 1;
        DrawPenLine(pc.hdc, PS_SOLID, aclrTrend[TREND_CLR_LINES], x, c.top, x, c.bottom);
        DrawCursorLines(pc);
    }
    const COLORREF clr = aclrTrend[i];
    HPEN hpen = CreatePen(PS_SOLID, fTrendThick ? 2 : 1, clr);
    HGDIOBJ hOldPen = SelectObject(pc.hdc, hpen);
    SetTextColor(pc.hdc, clr);
    DrawText8(pc.hdc, pCtl->ring.info.aszName[i], GetTrendLegendCell(&c, j, pc.nActive), DT_CENTER | DT_VCENTER);
    // Must come before DrawReadouts, which leaves the text colour on the cursor's colour; the
    // scale labels rely on the curve's colour set above.
    DrawScaleLabels(pc, i, j, rcBand);
    if (pCtl->fCrosshair || pCtl->fMarkers) DrawReadouts(pc, i, j, rcBand);
    DrawCurve(pc, i, rcBand, aPoints);
    SelectObject(pc.hdc, hOldPen);
    DeleteObject(hpen);
}

// Drops setting bits for curves that are not configured: with 3 curves the mask is 7, and a
// setting of 26 leaves 2, only curve 1. TrendConfigure bounds the number of curves, which keeps
// the shift within an int.
int ActiveMask(const TrendRing& ring)
{
    const int nCurves = static_cast<int>(ring.info.nCurves);
    return Settings.TrendView.iActive & ((1 << nCurves) - 1);
}

int CountBits(int iMask)
{
    int n = 0;
    // Each pass clears the lowest set bit, so 13 goes to 12, 8 and 0 and counts 3.
    for (; iMask; iMask &= iMask - 1) n++;
    return n;
}

// Returns FALSE when the picture is to be left as it is (no active curve).
BOOL PaintCurves(HDC hdc, const RECT& rcClient, TrendControl* pCtl)
{
    HBRUSH hbr = CreateSolidBrush(aclrTrend[TREND_CLR_BACK]);
    FillRect(hdc, &rcClient, hbr);
    DeleteObject(hbr);
    const TrendRing& ring = pCtl->ring;
    // Before a configuration there are no samples to index; the empty background counts as a
    // finished picture and is copied to the window.
    if (!ring.info.nSamples || !ring.info.nCurves) return TRUE;
    const int iActive = ActiveMask(ring);
    if (!iActive) return FALSE;
    HFONT hFont = CreateFontW(kTrendFontPx, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, kTrendFace);
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    SetBkColor(hdc, aclrTrend[TREND_CLR_BACK]);
    // Text fills its background, so labels and read-outs stay legible where lines cross them.
    SetBkMode(hdc, OPAQUE);
    const PaintContext pc = {hdc, rcClient, pCtl, Settings.TrendView.iTiled ? TRUE : FALSE, CountBits(iActive)};
    int j = 0;
    for (int i = 0; i < static_cast<int>(ring.info.nCurves); i++) {
        if (iActive & (1 << i)) DrawOneCurve(pc, i, j++, pCtl->aPoints);
    }
    SelectObject(hdc, hOldFont);
    DeleteObject(hFont);
    return TRUE;
}

// Common path of WM_PAINT and WM_PRINTCLIENT. The lock spans creation, drawing and copying, so the
// shared bitmap cannot be replaced in between. A missing bitmap is created here, as OnDestroy of
// another control may have freed it.
void PaintTo(HWND hwnd, HDC hdcTarget)
{
    TrendControl* pCtl = ControlOf(hwnd);
    if (!pCtl) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    PaintLock lock;
    if (!hdcTrendOff) MakeOffscreen(hwnd);
    if (!hdcTrendOff) return;
    if (PaintCurves(hdcTrendOff, rc, pCtl)) BitBlt(hdcTarget, 0, 0, rc.right, rc.bottom, hdcTrendOff, 0, 0, SRCCOPY);
}

// ---- Messages --------------------------------------------------------------------

void Refresh(HWND hwnd, TrendControl* pCtl)
{
    pCtl->fUpdate = TRUE;
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT OnConfig(HWND hwnd, TrendControl* pCtl, const TrendInfo* pInfo)
{
    // A refused record leaves the ring and the view as they were, and the sender gets 0 instead of
    // 1.
    if (!TrendConfigure(&pCtl->ring, pInfo)) return 0;
    // Scroll position and markers count samples of the old ring and mean nothing in the new one.
    pCtl->nScroll = 0;
    pCtl->nMarker1 = pCtl->nMarker2 = 0;
    pCtl->fMarkers = FALSE;
    Refresh(hwnd, pCtl);
    return 1;
}

LRESULT OnAddValues(HWND hwnd, TrendControl* pCtl, WPARAM wParamCurve, const double* pdValue)
{
    // While on hold, samples are dropped, not queued; the curve continues with the first value
    // sent after the hold ends.
    if (pCtl->fHold) return 0;
    // wParam is unsigned, so a negative index arrives as a huge number and is refused by the same
    // test.
    if (wParamCurve >= pCtl->ring.info.nCurves) return -1;
    if (!pdValue) return 0;
    TrendAddSample(&pCtl->ring, static_cast<int>(wParamCurve), *pdValue);
    pCtl->nPlotWidth = CurrentPlotWidth(hwnd);
    // Has to follow TrendAddSample, since TrendFollowNewest expects a count that already includes
    // the new sample.
    pCtl->nScroll = TrendFollowNewest(pCtl->nScroll, pCtl->ring.anCount[0], pCtl->nPlotWidth);
    Refresh(hwnd, pCtl);
    return 0;
}

LRESULT OnSetColor(HWND hwnd, TrendControl* pCtl, WPARAM wParamSlot, COLORREF clr)
{
    if (wParamSlot >= static_cast<WPARAM>(kTrendColorSlots)) return -1;
    EnsureColors();
    // The table serves all controls of the class, so the others show the new colour at their next
    // paint.
    aclrTrend[wParamSlot] = clr;
    Refresh(hwnd, pCtl);
    return 0;
}

// Shared by scroll bar, keys and wheel. It only sets fUpdate and leaves the repaint to the next
// tick, so a fast thumb drag is drawn at the timer's pace.
void ScrollBy(HWND hwnd, TrendControl* pCtl, TrendScrollInput input, int iThumb)
{
    pCtl->nPlotWidth = CurrentPlotWidth(hwnd);
    pCtl->nScroll = TrendScroll(input, pCtl->nScroll, pCtl->ring.anCount[0], pCtl->nPlotWidth, iThumb);
    pCtl->fUpdate = TRUE;
}

void OnHScroll(HWND hwnd, TrendControl* pCtl, int iCode)
{
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    // The position packed into the message has only 16 bits; nTrackPos has 32 and so also reaches
    // positions above 65535.
    si.fMask = SIF_TRACKPOS | SIF_POS;
    GetScrollInfo(hwnd, SB_HORZ, &si);
    switch (iCode) {
    case SB_LINELEFT: ScrollBy(hwnd, pCtl, TSI_LINE_LEFT, 0); break;
    case SB_LINERIGHT: ScrollBy(hwnd, pCtl, TSI_LINE_RIGHT, 0); break;
    case SB_PAGELEFT: ScrollBy(hwnd, pCtl, TSI_PAGE_LEFT, 0); break;
    case SB_PAGERIGHT: ScrollBy(hwnd, pCtl, TSI_PAGE_RIGHT, 0); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollBy(hwnd, pCtl, TSI_THUMB, si.nTrackPos); break;
    case SB_LEFT: ScrollBy(hwnd, pCtl, TSI_TOP, 0); break;
    case SB_RIGHT: ScrollBy(hwnd, pCtl, TSI_BOTTOM, 0); break;
    default: break;
    }
}

void OnKeyDown(HWND hwnd, TrendControl* pCtl, WPARAM wKey)
{
    switch (wKey) {
    case VK_HOME: ScrollBy(hwnd, pCtl, TSI_KEY_HOME, 0); break;
    case VK_END: ScrollBy(hwnd, pCtl, TSI_KEY_END, 0); break;
    case VK_PRIOR: ScrollBy(hwnd, pCtl, TSI_KEY_PAGE_UP, 0); break;
    case VK_NEXT: ScrollBy(hwnd, pCtl, TSI_KEY_PAGE_DOWN, 0); break;
    case VK_LEFT:
    case VK_UP: ScrollBy(hwnd, pCtl, TSI_KEY_BACK, 0); break;
    case VK_RIGHT:
    case VK_DOWN: ScrollBy(hwnd, pCtl, TSI_KEY_FORWARD, 0); break;
    default: break;
    }
}

void OnWheel(HWND hwnd, TrendControl* pCtl, int iDelta)
{
    ScrollBy(hwnd, pCtl, iDelta > 0 ? TSI_WHEEL_FORWARD : TSI_WHEEL_BACKWARD, 0);
}

// Pressing sets both markers to the same place and starts a drag; releasing fixes the second one.
// If both are still equal, it was a plain click and the markers are hidden, so a click without
// moving clears an old interval.
void OnMiddleButton(HWND hwnd, TrendControl* pCtl, UINT uMsg, int x)
{
    const int nPos = x + pCtl->nScroll;
    if (uMsg == WM_MBUTTONDOWN) {
        pCtl->fMarkers = pCtl->fDragging = TRUE;
        pCtl->nMarker1 = pCtl->nMarker2 = nPos;
        // With the mouse captured, the drag goes on and the release arrives even outside the
        // window.
        SetCapture(hwnd);
    } else {
        pCtl->fDragging = pCtl->fAutoScrollLeft = pCtl->fAutoScrollRight = FALSE;
        pCtl->nMarker2 = nPos;
        if (pCtl->nMarker1 == pCtl->nMarker2) pCtl->fMarkers = FALSE;
        ReleaseCapture();
    }
    Refresh(hwnd, pCtl);
}

void OnMouseMove(HWND hwnd, TrendControl* pCtl, int x, int y)
{
    if (pCtl->fCrosshair) {
        pCtl->ptCross = POINT{x, y};
        Refresh(hwnd, pCtl);
    }
    if (!pCtl->fDragging) return;
    pCtl->nMarker2 = x + pCtl->nScroll;
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Only notes the direction; OnTimer does the scrolling, so it continues while the mouse rests
    // near the edge. The left edge wins in a window so narrow that both tests hold.
    pCtl->fAutoScrollLeft = x < rc.left + kAutoScrollEdgePx;
    pCtl->fAutoScrollRight = !pCtl->fAutoScrollLeft && x > rc.right - kAutoScrollEdgePx;
    Refresh(hwnd, pCtl);
}

void OnLeftButton(HWND hwnd, TrendControl* pCtl, UINT uMsg, int x, int y)
{
    pCtl->fCrosshair = uMsg == WM_LBUTTONDOWN;
    pCtl->ptCross = POINT{x, y};
    if (pCtl->fCrosshair) SetCapture(hwnd);
    else ReleaseCapture();
    Refresh(hwnd, pCtl);
}

void OnTimer(HWND hwnd, TrendControl* pCtl)
{
    const int W = pCtl->nPlotWidth;
    // Scrolls by whole steps only, so a last part shorter than one step is not scrolled.
    if (pCtl->fAutoScrollLeft && pCtl->nScroll >= kAutoScrollStep) {
        pCtl->nScroll -= kAutoScrollStep;
        // Moves with the scroll position, so the second marker stays under the resting mouse and
        // the interval grows by one step.
        pCtl->nMarker2 -= kAutoScrollStep;
        pCtl->fUpdate = TRUE;
    } else if (pCtl->fAutoScrollRight && pCtl->nScroll <= pCtl->ring.anCount[0] - W - kAutoScrollStep) {
        pCtl->nScroll += kAutoScrollStep;
        pCtl->nMarker2 += kAutoScrollStep;
        pCtl->fUpdate = TRUE;
    }
    if (!pCtl->fUpdate) return;
    pCtl->fUpdate = FALSE;
    UpdateScrollBar(hwnd, pCtl);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void OnSize(HWND hwnd, TrendControl* pCtl)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const RECT rcPlot = GetTrendPlotRect(&rc);
    pCtl->nPlotWidth = PlotWidth(rc);
    pCtl->nPlotHeight = rcPlot.bottom > rcPlot.top ? rcPlot.bottom - rcPlot.top : 0;
    pCtl->aPoints.reserve(static_cast<size_t>(pCtl->nPlotWidth));
    if (pCtl->ring.anCount[0] <= pCtl->nPlotWidth) pCtl->nScroll = 0;
    // A wider plot lowers the largest position: with 1000 samples and a width grown from 600 to
    // 700, a scroll position of 400 falls to 300.
    pCtl->nScroll = LimitScroll(pCtl->nScroll, pCtl->ring.anCount[0], pCtl->nPlotWidth);
    UpdateScrollBar(hwnd, pCtl);
    PaintLock lock;
    MakeOffscreen(hwnd);
}

LRESULT OnCreate(HWND hwnd)
{
    TrendControl* pCtl = new (std::nothrow) TrendControl;
    // Returning -1 from WM_CREATE makes the window creation fail, so no window runs without its
    // state.
    if (!pCtl) return -1;
    EnsureColors();
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCtl));
    SetTimer(hwnd, kTrendTimerId, kTrendTimerMs, nullptr);
    return 0;
}

void OnDestroy(HWND hwnd)
{
    KillTimer(hwnd, kTrendTimerId);
    delete ControlOf(hwnd);
    // Messages such as WM_NCDESTROY still follow; with the pointer cleared the window procedure
    // hands them to DefWindowProcW and does not touch the deleted state.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    PaintLock lock;
    FreeOffscreen();
}

void OnPaint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    PaintTo(hwnd, hdc);
    EndPaint(hwnd, &ps);
}

void OnPrintClient(HWND hwnd, HDC hdc, LPARAM lParamFlags)
{
    if (lParamFlags & PRF_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(hdc, &rc, reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND)));
    }
    PaintTo(hwnd, hdc);
}

LRESULT DispatchMouse(HWND hwnd, TrendControl* pCtl, UINT uMsg, LPARAM lParam)
{
    // Signed extraction matters because captured moves can lie left of or above the window: x -5
    // would otherwise read as 65531.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: OnLeftButton(hwnd, pCtl, uMsg, x, y); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: OnMiddleButton(hwnd, pCtl, uMsg, x); break;
    case WM_MOUSEMOVE: OnMouseMove(hwnd, pCtl, x, y); break;
    case WM_RBUTTONDOWN: ShowViewContextMenu(hwnd, IDM_TREND_SPLIT, POINT{x, y}); break;
    default: break;
    }
    return 0;
}

LRESULT CALLBACK TrendGraphWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Handled before the state is looked up, because this message creates it.
    if (uMsg == WM_CREATE) return OnCreate(hwnd);
    TrendControl* pCtl = ControlOf(hwnd);
    if (!pCtl) return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    switch (uMsg) {
    case WM_DESTROY: OnDestroy(hwnd); return 0;
    case WM_SIZE: OnSize(hwnd, pCtl); return 0;
    case WM_PAINT: OnPaint(hwnd); return 0;
    // Claims the background as erased: PaintCurves fills it off-screen, which avoids flicker, and
    // the old picture has to survive when no curve is active.
    case WM_ERASEBKGND: return 1;
    case WM_PRINTCLIENT: OnPrintClient(hwnd, reinterpret_cast<HDC>(wParam), lParam); return 0;
    case WM_TIMER: OnTimer(hwnd, pCtl); return 0;
    case WM_HSCROLL: OnHScroll(hwnd, pCtl, LOWORD(wParam)); return 0;
    case WM_KEYDOWN: OnKeyDown(hwnd, pCtl, wParam); return 0;
    case WM_MOUSEWHEEL: OnWheel(hwnd, pCtl, GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_RBUTTONDOWN: return DispatchMouse(hwnd, pCtl, uMsg, lParam);
    case WM_TREND_CONFIG: return OnConfig(hwnd, pCtl, reinterpret_cast<const TrendInfo*>(wParam));
    case WM_TREND_ADDVALUES: return OnAddValues(hwnd, pCtl, wParam, reinterpret_cast<const double*>(lParam));
    // The repaint waits for the next tick. TrendClear resets only counts and starts, so the scale
    // limits stay as widened by the earlier samples.
    case WM_TREND_CLEAR: TrendClear(&pCtl->ring); pCtl->nScroll = 0; pCtl->fUpdate = TRUE; return 0;
    case WM_TREND_HOLD: pCtl->fHold = wParam != 0; return 0;
    case WM_TREND_SETCOLOR: return OnSetColor(hwnd, pCtl, wParam, static_cast<COLORREF>(lParam));
    case WM_TREND_THICK: fTrendThick = wParam != 0; Refresh(hwnd, pCtl); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

}  // namespace

// ---- Plain functions ---------------------------------------------------------------

BOOL TrendConfigure(TrendRing* pRing, const TrendInfo* pInfo)
{
    // Checking cb alone let a record through whose counts overran the
    // twenty-slot arrays, divided by zero in the ring index or overflowed
    // the size of the sample block.
    if (!pInfo || pInfo->cb != sizeof(TrendInfo)) return FALSE;
    if (pInfo->nCurves < 1 || pInfo->nCurves > static_cast<DWORD>(kTrendMaxCurves) || pInfo->nSamples < 1) return FALSE;
    // Computed in 64 bits, because the product of the two 32-bit counts and the sample size can
    // exceed 32 bits and would wrap to a small number.
    const unsigned long long ullBytes =
        static_cast<unsigned long long>(pInfo->nCurves) * pInfo->nSamples * sizeof(double);
    if (ullBytes > kTrendMaxRingBytes) return FALSE;
    // Allocated aside and swapped in only on success, so a failed allocation leaves the old ring
    // whole.
    std::vector<double> adSamples;
    try {
        adSamples.assign(static_cast<size_t>(pInfo->nCurves) * pInfo->nSamples, 0.0);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    pRing->info = *pInfo;
    pRing->adSamples.swap(adSamples);
    for (int i = 0; i < kTrendMaxCurves; i++) pRing->anCount[i] = pRing->anStart[i] = 0;
    return TRUE;
}

void TrendClear(TrendRing* pRing)
{
    for (int i = 0; i < kTrendMaxCurves; i++) pRing->anCount[i] = pRing->anStart[i] = 0;
}

// Appends until the curve's part of the block is full, then overwrites the oldest sample and moves
// the start on. With room for 3, the fourth sample goes into slot 0 and the start becomes 1, now
// the oldest. The scale limits only ever widen here; an unknown curve is ignored.
void TrendAddSample(TrendRing* pRing, int iCurve, double dSample)
{
    TrendInfo& info = pRing->info;
    if (iCurve < 0 || iCurve >= static_cast<int>(info.nCurves) || !info.nSamples) return;
    const int nSamples = static_cast<int>(info.nSamples);
    // All curves share one block, curve after curve: with 1000 samples each, curve 2 begins at
    // element 2000.
    double* pCurve = pRing->adSamples.data() + static_cast<size_t>(iCurve) * info.nSamples;
    if (pRing->anCount[iCurve] < nSamples) {
        pCurve[pRing->anCount[iCurve]++] = dSample;
    } else {
        pCurve[pRing->anStart[iCurve]] = dSample;
        pRing->anStart[iCurve] = (pRing->anStart[iCurve] + 1) % nSamples;
    }
    // A non-finite sample is kept, as it makes the gap in the curve, but it must not reach the
    // scale limits.
    if (!std::isfinite(dSample)) return;
    if (dSample < info.adMin[iCurve]) info.adMin[iCurve] = WidenDown(dSample);
    if (dSample > info.adMax[iCurve]) info.adMax[iCurve] = WidenUp(dSample);
}

// Reads the sample k columns right of the scroll position, counted from the oldest. With 5 slots,
// start 2, scroll 1 and k 3, the sum 6 wraps to slot 1. It does not compare with the curve's
// count, so callers limit k.
double TrendSampleAt(const TrendRing* pRing, int iCurve, int nScroll, int k)
{
    const long long nSamples = pRing->info.nSamples;
    if (iCurve < 0 || iCurve >= static_cast<int>(pRing->info.nCurves) || nSamples <= 0) return 0;
    long long slot = (static_cast<long long>(pRing->anStart[iCurve]) + nScroll + k) % nSamples;
    // The remainder of a negative number is negative in C++, so it is brought back into the ring.
    if (slot < 0) slot += nSamples;
    return pRing->adSamples[static_cast<size_t>(iCurve) * static_cast<size_t>(nSamples) + static_cast<size_t>(slot)];
}

// Keeps the view at the newest sample if it was there before the count grew by one, and otherwise
// leaves it where the user put it. With 1001 samples and 600 columns, 400 was the old end and
// becomes 401, while 399 stays.
int TrendFollowNewest(int nScroll, int nCount0, int cxPlot)
{
    if (nCount0 <= cxPlot) return 0;
    if (nScroll >= nCount0 - cxPlot - 1) return nCount0 - cxPlot;
    return nScroll;
}

// Computes the new position for one input without touching a window. Steps are added in 64 bits
// and limited once at the end, so the cases need no bounds of their own.
int TrendScroll(TrendScrollInput input, int nScroll, int nCount0, int cxPlot, int iThumb)
{
    const bool fMore = nCount0 > cxPlot;
    long long ll = nScroll;
    switch (input) {
    case TSI_LINE_LEFT: ll -= kTrendScrollLine; break;
    case TSI_LINE_RIGHT: ll += kTrendScrollLine; break;
    case TSI_PAGE_LEFT:
    case TSI_KEY_PAGE_UP: ll -= cxPlot; break;
    case TSI_PAGE_RIGHT: ll += cxPlot; break;
    case TSI_THUMB: ll = iThumb; break;
    case TSI_TOP:
    case TSI_KEY_HOME: ll = 0; break;
    case TSI_BOTTOM:
    case TSI_KEY_END: ll = fMore ? nCount0 - cxPlot : 0; break;
    case TSI_KEY_PAGE_DOWN:
        if (fMore) ll += cxPlot;
        break;
    case TSI_KEY_BACK: ll -= kTrendScrollLine; break;
    case TSI_KEY_FORWARD:
        if (fMore) ll += kTrendScrollLine;
        break;
    case TSI_WHEEL_FORWARD:
        if (fMore) ll -= kTrendScrollLine;
        break;
    case TSI_WHEEL_BACKWARD:
        if (fMore) ll += kTrendScrollLine;
        break;
    }
    // The clamp to count - W alone went negative while fewer samples than
    // pixels existed, and the thumb was taken as it came.
    return LimitScroll(ll, nCount0, cxPlot);
}

// Time relative to the first curve's newest sample, which gives 0; older ones are negative. With
// 600 samples 100 ms apart and no scrolling, x 99 gives 99 - 600 + 1 = -500 tenths, shown as
// -50.0s.
long long TrendCrosshairTenths(int x, int nScroll, int nCount0, DWORD dwPeriodMs)
{
    return (static_cast<long long>(x) + nScroll - nCount0 + 1) * static_cast<long long>(dwPeriodMs) / kMsPerTenth;
}

// Negative when the second marker lies left of the first. Markers 100 and 350 at 20 ms give 250 *
// 20 / 100 = 50 tenths; fractions of a tenth are cut off.
long long TrendIntervalTenths(int nMarker1, int nMarker2, DWORD dwPeriodMs)
{
    return (static_cast<long long>(nMarker2) - nMarker1) * static_cast<long long>(dwPeriodMs) / kMsPerTenth;
}

void FormatTrendTime(char* pszText, int cchText, long long llTenths)
{
    if (!pszText || cchText <= 0) return;
    const long long llAbs = llTenths < 0 ? -llTenths : llTenths;
    // The sign is written separately, because the whole seconds of a short negative time are 0 and
    // would lose it: -5 tenths must read -0.5s.
    snprintf(pszText, static_cast<size_t>(cchText), llTenths < 0 ? "-%lld.%llds" : "%lld.%llds",
             llAbs / kTenthsPerSecond, llAbs % kTenthsPerSecond);
}

RECT GetTrendPlotRect(const RECT* prcClient)
{
    RECT rc = *prcClient;
    rc.right = prcClient->right - kTrendLabelColumnPx - 1;
    if (rc.right < prcClient->left) rc.right = prcClient->left;
    rc.bottom = prcClient->bottom - kTrendLegendPx;
    if (rc.bottom < prcClient->top) rc.bottom = prcClient->top;
    return rc;
}

// Gives the area of the j-th shown curve: the whole plot when unsplit, else an equal share of its
// height. The last band also takes the rows left by the division, so 100 rows for 3 curves give 0
// to 32, 33 to 65 and 66 to 100.
RECT GetTrendBand(const RECT* prcClient, int j, int nActive, BOOL fSplit)
{
    const RECT rcPlot = GetTrendPlotRect(prcClient);
    RECT rc = rcPlot;
    if (!fSplit || nActive <= 1) return rc;
    const int h = (rcPlot.bottom - rcPlot.top) / nActive;
    rc.top = prcClient->top + j * h;
    rc.bottom = j == nActive - 1 ? rcPlot.bottom : rc.top + h - 1;
    return rc;
}

RECT GetTrendLegendCell(const RECT* prcClient, int j, int nActive)
{
    // With no curve shown the cells are zero wide, which also avoids a division by zero.
    const int cx = nActive > 0 ? (prcClient->right - prcClient->left - kTrendLabelColumnPx - 1) / nActive : 0;
    RECT rc;
    rc.left = prcClient->left + j * cx;
    rc.right = rc.left + cx;
    rc.top = prcClient->bottom - kTrendLegendTextPx;
    rc.bottom = prcClient->bottom;
    return rc;
}

// Gives the height above the band's bottom, from 0 to cyBand - 1, with samples outside the limits
// held at the edges. For cyBand 101 and limits 0 to 10, a sample of 2.5 gives 25. Only a
// non-finite sample returns -1, which DrawCurve takes as a gap.
int TrendSampleHeight(double dSample, double dMin, double dMax, int cyBand)
{
    if (!std::isfinite(dSample)) return -1;
    const int H = cyBand - 1;
    // Without a usable height or range the curve is drawn flat along the bottom, avoiding a
    // division by zero or by infinity.
    if (H <= 0 || dMax == dMin || !std::isfinite(dMax - dMin)) return 0;
    const double p = (dSample - dMin) * H / (dMax - dMin);
    if (std::isnan(p) || p <= 0) return 0;
    if (p >= H) return H;
    return static_cast<int>(p);
}

// The reverse of TrendSampleHeight for a screen row. In a band from 0 to 101 with limits 0 to 10,
// row 76 gives (100 - 75) * 10 / 100 = 2.5, the value drawn at that row.
double TrendBandValue(int y, const RECT& rcBand, double dMin, double dMax)
{
    const int H = rcBand.bottom - rcBand.top - 1;
    if (H <= 0) return dMin;
    return (H - (y - rcBand.top - 1)) * (dMax - dMin) / H + dMin;
}

BOOL RegisterTrendGraphClass(HINSTANCE hInstance)
{
    EnsureColors();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TrendGraphWndProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = CreateSolidBrush(static_cast<COLORREF>(Settings.TrendView.iBackClr));
    wc.lpszClassName = kTrendClassName;
    if (RegisterClassExW(&wc)) return TRUE;
    // A registered class owns its background brush; after a failed registration it is still ours
    // to delete.
    DeleteObject(wc.hbrBackground);
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

namespace {

// The state of a trend control; null for a window of another class, whose
// user data means something else.
const TrendControl* CheckedControlOf(HWND hwnd)
{
    wchar_t szClass[32];
    if (!hwnd || !GetClassNameW(hwnd, szClass, 32) || lstrcmpW(szClass, kTrendClassName) != 0) return nullptr;
    return ControlOf(hwnd);
}

}  // namespace

// The pointer refers to the control's own ring and is valid only until the window is destroyed,
// when OnDestroy deletes the state.
const TrendRing* GetTrendRing(HWND hwndGraph)
{
    const TrendControl* pCtl = CheckedControlOf(hwndGraph);
    return pCtl ? &pCtl->ring : nullptr;
}

COLORREF GetTrendColor(int iSlot)
{
    EnsureColors();
    return iSlot >= 0 && iSlot < kTrendColorSlots ? aclrTrend[iSlot] : CLR_INVALID;
}

BOOL GetTrendCursor(HWND hwndGraph, TrendCursor* pCursor)
{
    const TrendControl* pCtl = CheckedControlOf(hwndGraph);
    if (!pCtl || !pCursor) return FALSE;
    pCursor->fCrosshair = pCtl->fCrosshair;
    pCursor->ptCross = pCtl->ptCross;
    pCursor->fMarkers = pCtl->fMarkers;
    pCursor->fDragging = pCtl->fDragging;
    pCursor->fAutoScrollLeft = pCtl->fAutoScrollLeft;
    pCursor->fAutoScrollRight = pCtl->fAutoScrollRight;
    pCursor->nScroll = pCtl->nScroll;
    pCursor->nPlotWidth = pCtl->nPlotWidth;
    pCursor->nMarker1 = pCtl->nMarker1;
    pCursor->nMarker2 = pCtl->nMarker2;
    return TRUE;
}

// Gives the same texts that DrawReadouts paints, through the same BuildReadout. The result is
// cleared first, so a refused call leaves empty strings; a curve that is not shown is refused.
BOOL GetTrendReadout(HWND hwndGraph, int iCurve, TrendReadout* pReadout)
{
    if (!pReadout) return FALSE;
    memset(pReadout, 0, sizeof *pReadout);
    const TrendControl* pCtl = CheckedControlOf(hwndGraph);
    if (!pCtl || !pCtl->ring.info.nSamples || iCurve < 0 || iCurve >= static_cast<int>(pCtl->ring.info.nCurves))
        return FALSE;
    const int iActive = ActiveMask(pCtl->ring);
    if (!(iActive & (1 << iCurve))) return FALSE;
    RECT rcClient;
    GetClientRect(hwndGraph, &rcClient);
    // The place among the shown curves is the number of active ones below it, matching the j
    // counted in PaintCurves. With mask 13 and curve 3, 13 & 7 = 5 has two bits, so j is 2.
    const int j = CountBits(iActive & ((1 << iCurve) - 1));
    const RECT rcBand = GetTrendBand(&rcClient, j, CountBits(iActive), Settings.TrendView.iTiled ? TRUE : FALSE);
    BuildReadout(pCtl, rcClient, rcBand, iCurve, j, pReadout);
    return TRUE;
}
