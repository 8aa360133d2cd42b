// Overview items: their place in the view's client area and how each kind is
// painted (names, values and units as text, bars, scales with ticks and
// labels, lamps, each optionally in a bevelled frame or ring). The geometry
// and colour rules are plain functions, so they can be checked without a
// window; the painters draw into any device context and leave it with the
// stock black brush and pen and the system font selected.
// User-interface thread (the painters read the parameter base, any thread
// could; the arithmetic keeps no state).
#pragma once
#include <windows.h>

#include "core/device_types.h"

// Fractions of an item's edges: 1/kOverviewUnits of the client extent.
const int kOverviewUnits = 10000;
// Characters of a text an item shows (terminator included).
const int kOverviewTextChars = 256;
// Labels of a scale are drawn only from this inner height up (px).
const int kOverviewScaleLabelMinPx = 8;

// The item's rectangle in a client rectangle whose origin is 0, 0: edges
// rounded half up, right and bottom as extents added to left and top.
RECT GetOverviewItemRect(const RECT* prcClient, const OverviewItem* pItem);

// Channel rules on the red, green and blue bytes of a COLORREF; the top byte
// of each result is 0.
COLORREF OverviewColorDouble(COLORREF clr);              // 2c, at most 255
COLORREF OverviewColorHalf(COLORREF clr);                // c / 2
COLORREF OverviewColorThird(COLORREF clr);               // c / 3
COLORREF OverviewColorQuadruple(COLORREF clr);           // 4c, at most 255
COLORREF OverviewColorSum(COLORREF clrA, COLORREF clrB); // a + b, at most 255

// Frame width n = (min(cx, cy) + 17) / 20 px; 0 for an empty side.
int GetOverviewFrameWidth(int cx, int cy);

// The bevel's two colours: A (up the left and along the top, or the first
// ring ellipse) and B. A frame: double and half of clrBack, swapped with
// OVS_SUNKEN. A lamp ring: bright = clrBack + clrOn when on, double clrBack
// when off; dark = half clrBack; swapped with OVS_SUNKEN.
void FrameColors(COLORREF clrBack, DWORD dwStyle, COLORREF* pclrA, COLORREF* pclrB);
void LedRingColors(COLORREF clrBack, COLORREF clrOn, BOOL fOn, DWORD dwStyle, COLORREF* pclrA, COLORREF* pclrB);
// A valid lamp's body and highlight: on: clrOn and its double; off: its
// third and its quadruple.
void LedColors(COLORREF clrOn, BOOL fOn, COLORREF* pclrBody, COLORREF* pclrHighlight);

// Pixels of the bar's fill over an inner width of cxInner: w x (value - min)
// / (max - min) truncated, limited to 0..cxInner; 0 when max equals min. A
// NaN (value or range) fills nothing, an infinite value empty or full.
int GetOverviewBarFill(int cxInner, double dValue, double dMin, double dMax);

// Tick steps of a scale whose range (max - min) is llRange value units; 0 =
// no ticks of that kind.
struct OverviewTickSteps {
    long long llLong;
    long long llShort;
};
OverviewTickSteps GetOverviewTickSteps(long long llRange);
// The range max - min truncated toward zero, limited to
// +/-kOverviewMaxScaleRange; 0 when it is not finite.
const long long kOverviewMaxScaleRange = 1000000000000000LL;
long long GetOverviewScaleRange(double dMin, double dMax);
// Number of ticks of step llStep: (step / 2 + range) / step + 1; 0 for a step
// or range of 0 or less, and when the ticks would be closer than 2 px
// (count above cxInner / 2).
long long GetOverviewTickCount(long long llRange, long long llStep, int cxInner);
// x of tick i: left + w x (i x step) / range, without overflow for any range.
int GetOverviewTickX(int xLeft, int cxInner, long long i, long long llStep, long long llRange);
// The middle label: the text of 0 at its place when 0 lies in min..max and
// min is below 0, else the text of the middle at the middle. *pdValue gets
// the value; returns its x (centre of the label box).
int GetOverviewMiddleLabel(int xLeft, int cxInner, double dMin, double dMax, double* pdValue);

// A lamp's rectangle made square, centred: the longer side shortened by
// (longer - shorter) / 2 at both ends.
RECT SquareOverviewLamp(const RECT& rc);

// Draws the frame (or applies the margins) of an item with an OVS_FRAME bit
// and narrows *prc to the inner rectangle; nothing without such a bit.
void DrawItemFrame(HDC hdc, RECT* prc, COLORREF clrBack, DWORD dwStyle);
// The same for a lamp's ring; fOn selects the bright colour.
void DrawLedRing(HDC hdc, BOOL fOn, RECT* prc, COLORREF clrBack, COLORREF clrOn, DWORD dwStyle);

// The painters, on the item rectangle rc; iValid is the parameter's valid
// word (nonzero: clrOn, else clrOff).
void PaintOverviewText(HDC hdc, RECT rc, const OverviewItem* pItem, const wchar_t* pszText, int iValid);
void PaintOverviewBar(HDC hdc, RECT rc, const OverviewItem* pItem, double dValue, double dMin, double dMax,
                      int iValid);
void PaintOverviewScale(HDC hdc, RECT rc, const OverviewItem* pItem, double dMin, double dMax, double dResolution,
                        int iValid);
void PaintOverviewLed(HDC hdc, RECT rc, const OverviewItem* pItem, int iValue, int iValid);

// Reads what the item's kind needs from the parameter base and paints it;
// draws nothing when the parameter is not available or its data cannot be
// read (OVI_TEXT: when its string does not exist).
void PaintOverviewItem(HDC hdc, const RECT* prcClient, const OverviewItem* pItem);

// The box the text of item k of a layout may use: its rectangle, less what
// it shares with another text item's rectangle that is not the same place
// (items at the same place are alternatives, of which only one parameter is
// available): the two meet halfway across their overlap, cut along the
// axis on which they overlap less. Layouts place lamp labels wider than
// their step; each filled its whole rectangle and so erased the start of
// its neighbour's text ("T15" and "BOOST" read "T153OOS").
RECT GetOverviewTextBox(const RECT* prcClient, const OverviewItem* pItems, int nItems, int k);
// Paints item k of a layout as PaintOverviewItem does, a text item in its
// text box. The overview's paint.
void PaintOverviewLayoutItem(HDC hdc, const RECT* prcClient, const OverviewItem* pItems, int nItems, int k);
