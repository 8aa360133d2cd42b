// The trend graph control (class KDSTrendClass): up to twenty sampled curves
// against time, each in a ring of its own, drawn in one shared plot or in one
// band per curve, with a legend, scale labels, a crosshair that reads values
// and times, two markers that measure an interval, and horizontal scrolling
// through the history. Painting goes through one off-screen bitmap and one
// set of colours kept by the module, so there is one control at a time.
//
// The control lives on the user-interface thread; every message reaches it
// there. The arithmetic of rings, scrolling, layout and time read-outs is
// given as plain functions below, which keep no state.
#pragma once
#include <windows.h>

#include <vector>

const int kTrendMaxCurves = 20;
const int kTrendTextBytes = 40;
const int kTrendColorSlots = 23;
const int TREND_CLR_LINES = 20;
const int TREND_CLR_CURSOR = 21;
const int TREND_CLR_BACK = 22;

// Private messages of the control (the terminal control uses the same
// numbers in its own class).
const UINT WM_TREND_CONFIG = WM_USER + 1;     // wParam TrendInfo*: 1 taken, 0 refused
const UINT WM_TREND_ADDVALUES = WM_USER + 2;  // wParam curve, lParam double*: 0; -1 for no such curve
const UINT WM_TREND_CLEAR = WM_USER + 3;      // 0
const UINT WM_TREND_HOLD = WM_USER + 4;       // wParam flag: 0
const UINT WM_TREND_SETCOLOR = WM_USER + 5;   // wParam slot 0..22, lParam COLORREF: 0; -1 for another slot
const UINT WM_TREND_THICK = WM_USER + 6;      // wParam flag: 0

// The configuration the owner hands over; the control copies it whole.
struct TrendInfo {
    DWORD cb;                                   // sizeof(TrendInfo); another value is refused
    HINSTANCE hInst;                            // carried, not used
    HWND hwndOwner;
    DWORD nCurves;                              // 1..kTrendMaxCurves
    DWORD nSamples;                             // ring length per curve
    DWORD dwPeriodMs;                           // time between two samples
    double adMin[kTrendMaxCurves];
    double adMax[kTrendMaxCurves];
    double adResolution[kTrendMaxCurves];       // FormatValue's resolution
    char aszName[kTrendMaxCurves][kTrendTextBytes];
    char aszUnit[kTrendMaxCurves][kTrendTextBytes];
};
#if !defined(_WIN64)
static_assert(sizeof(TrendInfo) == 2104, "trend configuration record (32-bit layout)");
#endif

// The largest sample block a configuration may ask for (bytes); the view
// asks for 7200 x 20 doubles, about 1.1 MB.
const unsigned long long kTrendMaxRingBytes = 256ull * 1024 * 1024;

// The curves' samples and scales: the part of the control's state that the
// plain functions below work on.
struct TrendRing {
    TrendInfo info = {};                        // info.nCurves 0: not configured
    std::vector<double> adSamples;              // nCurves x nSamples, curve by curve
    int anCount[kTrendMaxCurves] = {};          // samples held per curve
    int anStart[kTrendMaxCurves] = {};          // ring index of the oldest sample
};

// Takes a configuration: refused (FALSE, the ring as it was) for a null
// record, a cb other than sizeof(TrendInfo), 0 or more than twenty curves,
// 0 samples or a block above kTrendMaxRingBytes, or when the block cannot be
// allocated. Else the record is copied, all counts are 0 and the block is
// zero-filled.
BOOL TrendConfigure(TrendRing* pRing, const TrendInfo* pInfo);
// All counts and starts 0; the configuration stays.
void TrendClear(TrendRing* pRing);
// Adds a sample to curve i (below nCurves): to slot anCount while the ring
// fills, else over the oldest; widens the curve's scale to FloorToDecade /
// CeilToDecade of a sample outside it (to 0 for a sample of 0). A non-finite
// sample is kept but widens nothing.
void TrendAddSample(TrendRing* pRing, int iCurve, double dSample);
// Sample k of curve i counted from position nScroll: ring slot (anStart +
// nScroll + k) mod nSamples.
double TrendSampleAt(const TrendRing* pRing, int iCurve, int nScroll, int k);

// nScroll after a new sample: 0 while count <= W; the newest kept at the
// right edge when nScroll >= count - W - 1; else unchanged.
int TrendFollowNewest(int nScroll, int nCount0, int cxPlot);

// Scroll inputs of the control.
enum TrendScrollInput {
    TSI_LINE_LEFT,
    TSI_LINE_RIGHT,
    TSI_PAGE_LEFT,
    TSI_PAGE_RIGHT,
    TSI_THUMB,          // iThumb is the position
    TSI_TOP,
    TSI_BOTTOM,
    TSI_KEY_HOME,
    TSI_KEY_END,
    TSI_KEY_PAGE_UP,
    TSI_KEY_PAGE_DOWN,
    TSI_KEY_BACK,       // Left, Up
    TSI_KEY_FORWARD,    // Right, Down
    TSI_WHEEL_FORWARD,
    TSI_WHEEL_BACKWARD,
};
const int kTrendScrollLine = 10;    // samples per line step, key and wheel notch
// The new nScroll, always within 0..max(0, count - W): a negative position
// would index the ring below its start.
int TrendScroll(TrendScrollInput input, int nScroll, int nCount0, int cxPlot, int iThumb);

// Time read-outs in tenths of a second: the crosshair at column x, and the
// interval between two markers; "%d.%ds", negatives as "-%d.%ds" of the
// absolute values (cchText at least kTrendTimeChars).
const int kTrendTimeChars = 32;
long long TrendCrosshairTenths(int x, int nScroll, int nCount0, DWORD dwPeriodMs);
long long TrendIntervalTenths(int nMarker1, int nMarker2, DWORD dwPeriodMs);
void FormatTrendTime(char* pszText, int cchText, long long llTenths);

// Layout of a client rectangle (px).
const int kTrendLabelColumnPx = 50;
const int kTrendLegendPx = 16;
const int kTrendLegendTextPx = 15;
const int kTrendLabelPx = 15;
RECT GetTrendPlotRect(const RECT* prcClient);
// Band of the j-th of nActive curves: split: equal integer heights, the last
// reaching the plot's bottom; else the whole plot. top..bottom inclusive.
RECT GetTrendBand(const RECT* prcClient, int j, int nActive, BOOL fSplit);
// Legend cell j of nActive.
RECT GetTrendLegendCell(const RECT* prcClient, int j, int nActive);
// Height of a sample over a band's bottom: (sample - min) x H / (max - min)
// truncated and limited to 0..H, with H = bottom - top - 1; 0 (flat at the
// bottom) when max equals min. -1 for a non-finite sample: not drawn.
int TrendSampleHeight(double dSample, double dMin, double dMax, int cyBand);
// Scale value at height y of a band (the crosshair's read-out); min when
// the band has no height or the scale no range.
double TrendBandValue(int y, const RECT& rcBand, double dMin, double dMax);
// Bands lower than this draw no curve (px).
const int kTrendMinBandPx = 2;

// Registers KDSTrendClass (background from "TrendView" "BackClr").
// User-interface thread, at start-up; nonzero also when registered already.
BOOL RegisterTrendGraphClass(HINSTANCE hInstance);

// For tests and the view: the ring of a trend control (null for another
// window). Valid until the control's next message.
const TrendRing* GetTrendRing(HWND hwndGraph);

// What the mouse and the scrolling have set in a control (client
// coordinates and sample positions counted like nScroll).
struct TrendCursor {
    BOOL fCrosshair;           // left button held
    POINT ptCross;
    BOOL fMarkers;             // the two time markers are shown
    BOOL fDragging;            // middle button held
    BOOL fAutoScrollLeft;
    BOOL fAutoScrollRight;
    int nScroll;               // first visible sample
    int nPlotWidth;
    int nMarker1;
    int nMarker2;
};
// A copy of a control's cursor state; FALSE for another window.
BOOL GetTrendCursor(HWND hwndGraph, TrendCursor* pCursor);

// The texts the control writes for curve i while the crosshair or the
// markers are shown, in the curve's colour (szSample) and the cursor's
// (szScale, szTime); a text it does not write is empty.
const int kTrendReadoutChars = 64;
struct TrendReadout {
    char szSample[kTrendReadoutChars];  // the sample under the crosshair
    char szScale[kTrendReadoutChars];   // the scale value at the crosshair's height
    char szTime[kTrendReadoutChars];    // the crosshair's time or the markers' interval (first active curve)
};
// FALSE (and all texts empty) for another window, an unconfigured control
// or a curve that is not shown.
BOOL GetTrendReadout(HWND hwndGraph, int iCurve, TrendReadout* pReadout);
// The colour of a slot of the module's table.
COLORREF GetTrendColor(int iSlot);
