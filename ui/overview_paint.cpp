// Painting of the overview's items.
#include "ui/overview_paint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/app.h"
#include "core/parbase.h"
#include "core/textutil.h"
#include "ui/label_fit.h"

namespace {

// Turns layout items into pixels: an item's place in ten-thousandths of the client area becomes a
// rectangle, a text item's rectangle is trimmed against its text neighbours, and
// PaintOverviewItemAt reads what the kind needs from the parameter base and hands it to the text,
// bar, scale or lamp painter. Each painter takes its rectangle by value, lets the frame or ring
// step narrow it, and draws inside what is left. Nothing is kept between calls except the state of
// the device context. Created GDI objects therefore follow one order: a GdiHolder is declared
// before the DcRestore, so that destruction deselects the object first and deletes it afterwards.
const wchar_t kOverviewFace[] = L"Arial Unicode MS";
const int kFontWeightBold = 700;
const int kFontWeightNormal = 400;
// With the divisor below, the shorter side gives 0 px up to 2, 1 px from 3 to 22 and 2 px from 23,
// so even a very small item keeps a visible frame.
const int kFrameWidthRoundPx = 17;
const int kFrameWidthDivisor = 20;
const int kChannelMax = 255;
const int kMiddleLabelBoxDivisor = 6;   // the middle label's box is w/3 wide
const int kEndLabelBoxDivisor = 3;      // the minimum and maximum labels take a third each
// A text too wide for its item is drawn smaller, down to this cell height,
// and then cut with an ellipsis.
const int kOverviewMinFontPx = 9;
const int kShortTickDivisor = 6;        // short ticks h/6 long
const int kLongTickDivisor = 3;         // long ticks h/3 long
const int kLampSpotDivisor = 4;         // the spot starts a quarter in
const int kLampSpotSizeDivisor = 7;     // and is a seventh of the lamp wide, plus
const int kLampSpotExtraPx = 2;

// Tick steps by range: the first row whose limit exceeds the range.
struct TickRow {
    // Exclusive limit: a range of exactly 100 is past the {100, 10, 1} row and takes the steps 10
    // and 5.
    long long llBelow;
    long long llLong;
    // A 0 here gives no short ticks, because GetOverviewTickCount returns 0 for such a step.
    long long llShort;
};
// The rows must stay in ascending order of their limit, since the search stops at the first match.
const TickRow kTickRows[] = {
    {10, 1, 0},
    {100, 10, 1},
    {500, 10, 5},
    {1000, 100, 10},
    {5000, 100, 50},
    {10000, 1000, 100},
    {50000, 1000, 500},
    {100000, 10000, 1000},
    {500000, 10000, 5000},
};
// Used from a range of 500000 up. On very wide ranges the tick count outgrows the item's width and
// GetOverviewTickCount then drops the ticks.
const OverviewTickSteps kTopTickSteps = {100000, 10000};

// Applies one rule to the three channels separately. The rule is a plain function pointer, so the
// lambdas passed in must not capture anything.
COLORREF MapChannels(COLORREF clr, int (*pfn)(int))
{
    return RGB(pfn(GetRValue(clr)), pfn(GetGValue(clr)), pfn(GetBValue(clr)));
}

// Needs no lower limit: the inputs are sums or multiples of byte channels and cannot be negative.
int Limit255(int c) { return c > kChannelMax ? kChannelMax : c; }

// Keeps the stock objects selected after a painter, whatever it created.
class DcRestore {
public:
    explicit DcRestore(HDC hdc) : hdc_(hdc) {}
    // Selecting stock objects pushes out whatever brush, pen or font is current, which makes the
    // painter's own objects deletable. The text colour and background mode are not put back.
    ~DcRestore()
    {
        SelectObject(hdc_, GetStockObject(BLACK_BRUSH));
        SelectObject(hdc_, GetStockObject(BLACK_PEN));
        SelectObject(hdc_, GetStockObject(SYSTEM_FONT));
    }
    DcRestore(const DcRestore&) = delete;
    DcRestore& operator=(const DcRestore&) = delete;

private:
    HDC hdc_;
};

// A GDI object deleted when it goes; it must be deselected first (the
// painters select stock objects through DcRestore before this runs).
class GdiHolder {
public:
    explicit GdiHolder(HGDIOBJ h) : h_(h) {}
    ~GdiHolder()
    {
        // A failed creation leaves a null handle, which is skipped.
        if (h_) DeleteObject(h_);
    }
    HGDIOBJ Get() const { return h_; }
    // A copy would delete the same handle a second time.
    GdiHolder(const GdiHolder&) = delete;
    GdiHolder& operator=(const GdiHolder&) = delete;

private:
    HGDIOBJ h_;
};

// A positive height asks CreateFontW for a cell height, so a font made with an item's inner height
// fits that item from top to bottom.
HFONT CreateOverviewFont(int iHeight, DWORD dwStyle)
{
    return CreateFontW(iHeight, 0, 0, 0, (dwStyle & OVS_BOLD) ? kFontWeightBold : kFontWeightNormal,
                       (dwStyle & OVS_ITALIC) ? TRUE : FALSE, (dwStyle & OVS_UNDERLINE) ? TRUE : FALSE,
                       (dwStyle & OVS_STRIKEOUT) ? TRUE : FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, DEFAULT_PITCH, kOverviewFace);
}

void FillSolid(HDC hdc, const RECT& rc, COLORREF clr)
{
    // Empty rectangles are normal here: a bar at its minimum has a filled part of zero width, and
    // one at its maximum has no rest.
    if (rc.right <= rc.left || rc.bottom <= rc.top) return;
    HBRUSH hbr = CreateSolidBrush(clr);
    FillRect(hdc, &rc, hbr);
    DeleteObject(hbr);
}

// An ellipse filled in clr, without outline.
void FillEllipse(HDC hdc, int x0, int y0, int x1, int y1, COLORREF clr)
{
    GdiHolder brush(CreateSolidBrush(clr));
    // The null pen stays selected on return. Callers hold a DcRestore, which brings the black pen
    // back.
    SelectObject(hdc, GetStockObject(NULL_PEN));
    HGDIOBJ hOld = SelectObject(hdc, brush.Get());
    // A null pen leaves the right and bottom pixel row out; the figure is
    // given one larger so the ellipse fills what the rectangle names.
    Ellipse(hdc, x0, y0, x1 + 1, y1 + 1);
    // The brush has to leave the device context before its holder deletes it at the end of this
    // function.
    SelectObject(hdc, hOld);
}

// Each axis is independent: with only OVS_MARGIN_X an item loses n px at the left and right and
// keeps its full height.
void ApplyMargins(RECT* prc, int n, DWORD dwStyle)
{
    if (dwStyle & OVS_MARGIN_X) {
        prc->left += n;
        prc->right -= n;
    }
    if (dwStyle & OVS_MARGIN_Y) {
        prc->top += n;
        prc->bottom -= n;
    }
}

// Starts from the current position, so the caller must have moved there. LineTo leaves the end
// pixel undrawn, and the next line begins on it.
void LineWithPen(HDC hdc, HPEN hpen, int x, int y)
{
    SelectObject(hdc, hpen);
    LineTo(hdc, x, y);
}

// OVS_LEFT wins when both bits are set, and with neither the text is centred.
UINT TextAlignment(DWORD dwStyle)
{
    if (dwStyle & OVS_LEFT) return DT_LEFT;
    if (dwStyle & OVS_RIGHT) return DT_RIGHT;
    return DT_CENTER;
}

// Returns the text actually shown and the rectangle it took, which DrawScaleLabels needs to keep
// the middle label clear.
DrawnLabel DrawScaleLabel(HDC hdc, double dValue, double dResolution, RECT rc, UINT uFormat)
{
    char szText[kFormatValueChars];
    FormatValue(szText, dValue, dResolution);
    return DrawLabelFittedA(hdc, szText, rc, uFormat, kOverviewMinFontPx);
}

void DrawScaleLabels(HDC hdc, const RECT& rcInner, const OverviewItem* pItem, double dMin, double dMax,
                     double dResolution, COLORREF clrText)
{
    const int h = rcInner.bottom - rcInner.top;
    const int w = rcInner.right - rcInner.left;
    // Labels take the upper part of the scale and ticks rise from the bottom. With h = 20 the font
    // is 12 px high and the label box below is 20 - 7 = 13 px.
    GdiHolder font(CreateOverviewFont((h + 1) / 2 + 2, pItem->dwStyle));
    DcRestore restore(hdc);
    SelectObject(hdc, font.Get());
    SetTextColor(hdc, clrText);
    SetBkMode(hdc, TRANSPARENT);
    RECT rcLabel = rcInner;
    rcLabel.bottom -= (h + 1) / 3;
    // Each label has a box of its own, so that on a narrow scale the three
    // never run into one another ("5000" and "6000" read as one number).
    RECT rcMin = rcLabel;
    rcMin.right = rcLabel.left + w / kEndLabelBoxDivisor;
    RECT rcMax = rcLabel;
    rcMax.left = rcLabel.right - w / kEndLabelBoxDivisor;
    // The two end labels are drawn first because the room for the middle one depends on where
    // their texts really end.
    const DrawnLabel min = DrawScaleLabel(hdc, dMin, dResolution, rcMin, DT_LEFT | DT_VCENTER);
    const DrawnLabel max = DrawScaleLabel(hdc, dMax, dResolution, rcMax, DT_RIGHT | DT_BOTTOM);
    double dMiddle = 0;
    const int x = GetOverviewMiddleLabel(rcInner.left, w, dMin, dMax, &dMiddle);
    // Centred at its value's place, and narrowed to stay clear of the others.
    int cxHalf = w / kMiddleLabelBoxDivisor;
    // The same half width applies to both sides, so the label stays centred on its value. With x =
    // 45, a half width of 15 and a minimum text ending at 35, it shrinks to 10 and the box is
    // 35..55.
    if (!min.shown.empty() && x - cxHalf < min.rcText.right) cxHalf = x - min.rcText.right;
    if (!max.shown.empty() && x + cxHalf > max.rcText.left) cxHalf = max.rcText.left - x;
    // When 0 lies close to an end there is no room left and the middle label is dropped. For
    // -5..95 over 90 px its place is x = 4, normally under the minimum's text.
    if (cxHalf <= 0) return;
    RECT rcMiddle = {x - cxHalf, rcLabel.top, x + cxHalf, rcLabel.bottom};
    DrawScaleLabel(hdc, dMiddle, dResolution, rcMiddle, DT_CENTER | DT_BOTTOM);
}

void DrawTicks(HDC hdc, const RECT& rcInner, long long llRange, long long llStep, int cyTick)
{
    const int w = rcInner.right - rcInner.left;
    const long long cTicks = GetOverviewTickCount(llRange, llStep, w);
    for (long long i = 0; i < cTicks; i++) {
        const int x = GetOverviewTickX(rcInner.left, w, i, llStep, llRange);
        // The tick count is rounded, so the last tick can fall past the maximum: a range of 95
        // with step 10 gives 11 ticks, and the one at 100 is left out here. A tick exactly on the
        // right edge is still drawn.
        if (x > rcInner.right) break;
        MoveToEx(hdc, x, rcInner.bottom - 1, nullptr);
        // The end pixel is not drawn, so a tick is exactly cyTick px long, counted from the last
        // row inside the rectangle.
        LineTo(hdc, x, rcInner.bottom - 1 - cyTick);
    }
}

}  // namespace

RECT GetOverviewItemRect(const RECT* prcClient, const OverviewItem* pItem)
{
    // 64-bit products: a client wider than 214748 px would overflow 32 bits.
    const long long W = prcClient->right - prcClient->left;
    const long long H = prcClient->bottom - prcClient->top;
    const long long kHalf = kOverviewUnits / 2;
    RECT rc;
    // Adding half a unit before the division rounds to the nearest pixel: W = 1000 and wLeft = 335
    // give 340000 / 10000 = 34.
    rc.left = static_cast<LONG>((W * pItem->wLeft + kHalf) / kOverviewUnits);
    rc.top = static_cast<LONG>((H * pItem->wTop + kHalf) / kOverviewUnits);
    // The width is rounded on its own and then added, so items of equal width in the layout are
    // equally wide on screen wherever they stand. The right edge can therefore differ by a pixel
    // from wRight rounded directly.
    rc.right = static_cast<LONG>((W * (static_cast<int>(pItem->wRight) - pItem->wLeft) + kHalf) / kOverviewUnits) +
               rc.left;
    rc.bottom = static_cast<LONG>((H * (static_cast<int>(pItem->wBottom) - pItem->wTop) + kHalf) / kOverviewUnits) +
                rc.top;
    return rc;
}

COLORREF OverviewColorDouble(COLORREF clr)
{
    return MapChannels(clr, [](int c) { return Limit255(2 * c); });
}
COLORREF OverviewColorHalf(COLORREF clr)
{
    return MapChannels(clr, [](int c) { return c / 2; });
}
COLORREF OverviewColorThird(COLORREF clr)
{
    return MapChannels(clr, [](int c) { return c / 3; });
}
COLORREF OverviewColorQuadruple(COLORREF clr)
{
    return MapChannels(clr, [](int c) { return Limit255(4 * c); });
}
COLORREF OverviewColorSum(COLORREF clrA, COLORREF clrB)
{
    return RGB(Limit255(GetRValue(clrA) + GetRValue(clrB)), Limit255(GetGValue(clrA) + GetGValue(clrB)),
               Limit255(GetBValue(clrA) + GetBValue(clrB)));
}

int GetOverviewFrameWidth(int cx, int cy)
{
    const int iMin = cx < cy ? cx : cy;
    // Covers rectangles already narrowed to nothing; a width of 0 makes the bevel loop and the
    // narrowing do nothing.
    if (iMin <= 0) return 0;
    return (iMin + kFrameWidthRoundPx) / kFrameWidthDivisor;
}

void FrameColors(COLORREF clrBack, DWORD dwStyle, COLORREF* pclrA, COLORREF* pclrB)
{
    // The bright colour goes to the left and top, which looks raised; the swap makes it look
    // sunken. A back colour of C0C0C0 gives FFFFFF and 606060.
    COLORREF a = OverviewColorDouble(clrBack), b = OverviewColorHalf(clrBack);
    if (dwStyle & OVS_SUNKEN) std::swap(a, b);
    *pclrA = a;
    *pclrB = b;
}

void LedRingColors(COLORREF clrBack, COLORREF clrOn, BOOL fOn, DWORD dwStyle, COLORREF* pclrA, COLORREF* pclrB)
{
    // A lit lamp tints its ring: grey (192, 192, 192) plus red (255, 0, 0) gives (255, 192, 192).
    COLORREF a = fOn ? OverviewColorSum(clrBack, clrOn) : OverviewColorDouble(clrBack);
    COLORREF b = OverviewColorHalf(clrBack);
    if (dwStyle & OVS_SUNKEN) std::swap(a, b);
    *pclrA = a;
    *pclrB = b;
}

// An unlit lamp keeps its hue but darker: a green channel of 60 gives a body of 20 with a
// highlight of 240, against 60 and 120 when lit.
void LedColors(COLORREF clrOn, BOOL fOn, COLORREF* pclrBody, COLORREF* pclrHighlight)
{
    *pclrBody = fOn ? clrOn : OverviewColorThird(clrOn);
    *pclrHighlight = fOn ? OverviewColorDouble(clrOn) : OverviewColorQuadruple(clrOn);
}

int GetOverviewBarFill(int cxInner, double dValue, double dMin, double dMax)
{
    // Equal ends would divide by zero. Ends in reverse order are accepted: 25 on a scale from 100
    // to 0 over 200 px fills 150.
    if (cxInner <= 0 || dMax == dMin) return 0;
    // A non-finite fill converted to int is undefined: NaN fills nothing,
    // the infinities are limited like any value beyond the ends.
    double dFill = static_cast<double>(cxInner) * (dValue - dMin) / (dMax - dMin);
    // Ends whose difference exceeds the double range: the same ratio of halves.
    if (std::isinf(dMax - dMin) && std::isfinite(dMin) && std::isfinite(dMax))
        dFill = static_cast<double>(cxInner) * ((dValue / 2 - dMin / 2) / (dMax / 2 - dMin / 2));
    // Both limits are tested before the cast, so the conversion to int only sees values between 0
    // and cxInner. For 25 on 0..100 over 200 px the result is 50.
    if (std::isnan(dFill) || dFill <= 0) return 0;
    if (dFill >= cxInner) return cxInner;
    return static_cast<int>(dFill);
}

OverviewTickSteps GetOverviewTickSteps(long long llRange)
{
    for (const TickRow& row : kTickRows) {
        // A negative range matches the first row, which does no harm because the tick count for it
        // is 0.
        if (llRange < row.llBelow) return OverviewTickSteps{row.llLong, row.llShort};
    }
    return kTopTickSteps;
}

long long GetOverviewScaleRange(double dMin, double dMax)
{
    // Truncating a wide range to 32 bits wrapped it; 64 bits with a limit
    // keep every finite range meaningful.
    const double dRange = dMax - dMin;
    // The 0 tells PaintOverviewScale to stop after the frame. A range smaller than 1 truncates to
    // 0 and ends the same way.
    if (!std::isfinite(dRange)) return 0;
    const double dLimit = static_cast<double>(kOverviewMaxScaleRange);
    if (dRange >= dLimit) return kOverviewMaxScaleRange;
    if (dRange <= -dLimit) return -kOverviewMaxScaleRange;
    return static_cast<long long>(dRange);
}

long long GetOverviewTickCount(long long llRange, long long llStep, int cxInner)
{
    if (llStep <= 0 || llRange <= 0) return 0;
    // Rounds to the nearest number of steps and adds the tick at the minimum: range 100 with step
    // 10 gives 105 / 10 + 1 = 11.
    const long long cTicks = (llStep / 2 + llRange) / llStep + 1;
    // Those 11 ticks need at least 22 px; on 20 px the whole row is left out rather than thinned.
    if (cTicks > cxInner / 2) return 0;
    return cTicks;
}

int GetOverviewTickX(int xLeft, int cxInner, long long i, long long llStep, long long llRange)
{
    // Avoids a division by zero. Otherwise tick 3 of step 10 in a range of 100 over 200 px lies 60
    // px from the left.
    if (llRange <= 0) return xLeft;
    const long long llValue = i * llStep;
    // w x i x s overflowed 32 bits for wide ranges; in 64 bits it is exact
    // while it fits, and double beyond that.
    if (cxInner <= 0 || llValue <= LLONG_MAX / cxInner)
        return xLeft + static_cast<int>(static_cast<long long>(cxInner) * llValue / llRange);
    return xLeft + static_cast<int>(static_cast<double>(cxInner) * static_cast<double>(llValue) /
                                    static_cast<double>(llRange));
}

int GetOverviewMiddleLabel(int xLeft, int cxInner, double dMin, double dMax, double* pdValue)
{
    // Only where 0 lies on the scale: with the maximum below 0 too, the
    // place of 0 would be beyond the right edge of the item.
    if (dMin < 0 && dMax >= 0 && dMax > dMin) {
        *pdValue = 0;
        // For -20..80 over 200 px the 0 is placed 40 px from the left. The condition dMax > dMin
        // above keeps the divisor positive.
        return xLeft + static_cast<int>(static_cast<double>(cxInner) * std::fabs(dMin) / (dMax - dMin));
    }
    *pdValue = dMin + (dMax - dMin) / 2;
    // Also reached when the ends are equal or reversed; the value is then still halfway between
    // them, as 20 is for 10..30.
    return xLeft + cxInner / 2;
}

// Halves are truncated, so an odd difference leaves the longer side one pixel longer: 30 x 20
// becomes 20 x 20, but 31 x 20 becomes 21 x 20.
RECT SquareOverviewLamp(const RECT& rc)
{
    RECT r = rc;
    const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    if (cx > cy) {
        r.left += (cx - cy) / 2;
        r.right -= (cx - cy) / 2;
    } else {
        r.top += (cy - cx) / 2;
        r.bottom -= (cy - cx) / 2;
    }
    return r;
}

void DrawItemFrame(HDC hdc, RECT* prc, COLORREF clrBack, DWORD dwStyle)
{
    if (!(dwStyle & OVS_FRAME)) return;
    const int n = GetOverviewFrameWidth(prc->right - prc->left, prc->bottom - prc->top);
    // A margin bit replaces the bevel: the frame's width is kept free on the chosen axes and
    // nothing is drawn.
    if (dwStyle & (OVS_MARGIN_X | OVS_MARGIN_Y)) {
        ApplyMargins(prc, n, dwStyle);
        return;
    }
    COLORREF clrA, clrB;
    FrameColors(clrBack, dwStyle, &clrA, &clrB);
    GdiHolder penA(CreatePen(PS_SOLID, 1, clrA));
    GdiHolder penB(CreatePen(PS_SOLID, 1, clrB));
    {
        DcRestore restore(hdc);
        RECT r = *prc;
        // The lines run on pixels inside the rectangle, while the right and bottom of a RECT lie
        // just outside it.
        r.right--;
        r.bottom--;
        // Draws n nested outlines one pixel wide, each one pixel further in.
        for (int k = 0; k < n; k++) {
            MoveToEx(hdc, r.left, r.bottom, nullptr);
            LineWithPen(hdc, static_cast<HPEN>(penA.Get()), r.left, r.top);
            LineTo(hdc, r.right, r.top);
            // The pen changes at the top right corner, and the line goes on from where the last
            // one stopped. Since end pixels are left out, each corner is drawn by the line that
            // starts there.
            LineWithPen(hdc, static_cast<HPEN>(penB.Get()), r.right, r.bottom);
            LineTo(hdc, r.left, r.bottom);
            r.left++;
            r.top++;
            r.right--;
            r.bottom--;
        }
    }
    // Narrowing the caller's rectangle is how the painters learn where their content may go.
    prc->left += n;
    prc->top += n;
    prc->right -= n;
    prc->bottom -= n;
}

void DrawLedRing(HDC hdc, BOOL fOn, RECT* prc, COLORREF clrBack, COLORREF clrOn, DWORD dwStyle)
{
    if (!(dwStyle & OVS_FRAME)) return;
    // Counts one pixel more per side than the frame does: a 22 x 22 lamp gets (23 + 17) / 20 = 2
    // px, where a frame would get 1.
    const int n = GetOverviewFrameWidth(prc->right - prc->left + 1, prc->bottom - prc->top + 1);
    if (dwStyle & (OVS_MARGIN_X | OVS_MARGIN_Y)) {
        ApplyMargins(prc, n, dwStyle);
        return;
    }
    COLORREF clrA, clrB;
    LedRingColors(clrBack, clrOn, fOn, dwStyle, &clrA, &clrB);
    {
        DcRestore restore(hdc);
        // The bevel comes from three discs in this order: one towards the top left, one over it
        // towards the bottom right, and the inner one in the back colour, which leaves a crescent
        // of each ring colour showing.
        FillEllipse(hdc, prc->left, prc->top, prc->right - n, prc->bottom - n, clrA);
        FillEllipse(hdc, prc->left + n, prc->top + n, prc->right, prc->bottom, clrB);
        prc->left += n;
        prc->top += n;
        prc->right -= n;
        prc->bottom -= n;
        FillEllipse(hdc, prc->left, prc->top, prc->right, prc->bottom, clrBack);
    }
}

void PaintOverviewText(HDC hdc, RECT rc, const OverviewItem* pItem, const wchar_t* pszText, int iValid)
{
    DrawItemFrame(hdc, &rc, pItem->clrBack, pItem->dwStyle);
    const int h = rc.bottom - rc.top;
    GdiHolder font(CreateOverviewFont(h, pItem->dwStyle));
    DcRestore restore(hdc);
    // Must follow DrawItemFrame, which puts the system font back after drawing a bevel.
    SelectObject(hdc, font.Get());
    SetTextColor(hdc, iValid ? pItem->clrOn : pItem->clrOff);
    SetBkColor(hdc, pItem->clrBack);
    if (pItem->dwStyle & OVS_TRANSPARENT) {
        SetBkMode(hdc, TRANSPARENT);
    } else {
        SetBkMode(hdc, OPAQUE);
        // Fills the whole box, not just the area behind the letters, so an old longer text
        // disappears; this is also why overlapping text items have to be trimmed.
        FillSolid(hdc, rc, pItem->clrBack);
    }
    // A narrow item (a lamp's abbreviation, a tiled view) would otherwise
    // cut its text or let it run into the next item's.
    DrawLabelFitted(hdc, pszText, rc, TextAlignment(pItem->dwStyle) | DT_VCENTER, kOverviewMinFontPx);
}

void PaintOverviewBar(HDC hdc, RECT rc, const OverviewItem* pItem, double dValue, double dMin, double dMax,
                      int iValid)
{
    DrawItemFrame(hdc, &rc, pItem->clrBack, pItem->dwStyle);
    // Both parts share this edge, so they meet without a gap and no pixel is painted twice.
    const int x = rc.left + GetOverviewBarFill(rc.right - rc.left, dValue, dMin, dMax);
    RECT rcOn = {rc.left, rc.top, x, rc.bottom};
    RECT rcBack = {x, rc.top, rc.right, rc.bottom};
    // An invalid parameter still fills up to its value, only in clrOff.
    FillSolid(hdc, rcOn, iValid ? pItem->clrOn : pItem->clrOff);
    FillSolid(hdc, rcBack, pItem->clrBack);
    // Nothing created here was selected, as FillRect takes its brush directly. This only leaves
    // the stock objects selected, as after the other painters.
    DcRestore restore(hdc);
}

void PaintOverviewScale(HDC hdc, RECT rc, const OverviewItem* pItem, double dMin, double dMax, double dResolution,
                        int iValid)
{
    // Keeps the lowest pixel row of the item free, before the frame is measured.
    rc.bottom--;
    DrawItemFrame(hdc, &rc, pItem->clrBack, pItem->dwStyle);
    const long long llRange = GetOverviewScaleRange(dMin, dMax);
    if (llRange == 0) return;
    const int h = rc.bottom - rc.top;
    const COLORREF clrFore = iValid ? pItem->clrOn : pItem->clrOff;
    if (!(pItem->dwStyle & OVS_TRANSPARENT)) FillSolid(hdc, rc, pItem->clrBack);
    // Runs after the background fill, which would cover the labels, and before the tick pen is
    // selected, because its DcRestore puts the black pen back.
    if (h >= kOverviewScaleLabelMinPx) DrawScaleLabels(hdc, rc, pItem, dMin, dMax, dResolution, clrFore);
    const OverviewTickSteps steps = GetOverviewTickSteps(llRange);
    GdiHolder pen(CreatePen(PS_SOLID, 1, clrFore));
    DcRestore restore(hdc);
    SelectObject(hdc, pen.Get());
    // Short and long ticks share a baseline, so where both fall on one x the long one simply
    // continues the short one. With h = 24 they are 4 and 8 px long.
    DrawTicks(hdc, rc, llRange, steps.llShort, h / kShortTickDivisor);
    DrawTicks(hdc, rc, llRange, steps.llLong, h / kLongTickDivisor);
}

void PaintOverviewLed(HDC hdc, RECT rc, const OverviewItem* pItem, int iValue, int iValid)
{
    // Squaring comes first so that the ring and the lamp share one centre and the ring's width
    // follows the shorter side.
    rc = SquareOverviewLamp(rc);
    DrawLedRing(hdc, iValue != 0, &rc, pItem->clrBack, pItem->clrOn, pItem->dwStyle);
    DcRestore restore(hdc);
    // An invalid lamp is a flat disc without a spot, which tells it from one that is valid but
    // off. Its ring still follows iValue.
    if (!iValid) {
        FillEllipse(hdc, rc.left, rc.top, rc.right, rc.bottom, pItem->clrOff);
        return;
    }
    COLORREF clrBody, clrSpot;
    LedColors(pItem->clrOn, iValue != 0, &clrBody, &clrSpot);
    FillEllipse(hdc, rc.left, rc.top, rc.right, rc.bottom, clrBody);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // For a lamp of 28 px the spot starts 7 px in and is 28 / 7 + 2 = 6 px wide. The extra pixels
    // keep a spot on lamps under 7 px, where the division gives 0.
    const int x = rc.left + w / kLampSpotDivisor, y = rc.top + h / kLampSpotDivisor;
    FillEllipse(hdc, x, y, x + w / kLampSpotSizeDivisor + kLampSpotExtraPx,
                y + h / kLampSpotSizeDivisor + kLampSpotExtraPx, clrSpot);
}

namespace {

bool IsTextKind(WORD wKind)
{
    return wKind == OVI_NAME || wKind == OVI_VALUE || wKind == OVI_UNIT || wKind == OVI_TEXT;
}

// *prc (item rectangle rcOwn, perhaps cut already) loses its side of the
// overlap of rcOwn with rcOther, which takes the other half. Decided on the
// two whole rectangles, so that both sides cut at the same line.
void CutHalfway(RECT* prc, const RECT& rcOwn, const RECT& rcOther)
{
    RECT rcMeet;
    // Rectangles that only touch have no overlap and are left alone, like those at the same place.
    if (EqualRect(&rcOwn, &rcOther) || !IntersectRect(&rcMeet, &rcOwn, &rcOther)) return;
    const int cx = rcMeet.right - rcMeet.left, cy = rcMeet.bottom - rcMeet.top;
    // Only ever narrower: a cut by one neighbour never undoes another's.
    if (cx <= cy) {
        // For 0..50 and 40..90 the overlap is 40..50 and the cut is at 45, where the left item
        // ends and the right one starts.
        const int x = rcMeet.left + cx / 2;
        // Only an item reaching beyond the other on this axis is cut. One lying wholly inside its
        // neighbour's span keeps its width, and the outer one gives way.
        if (rcOwn.left < rcOther.left) prc->right = std::min<LONG>(prc->right, x);
        else if (rcOwn.right > rcOther.right) prc->left = std::max<LONG>(prc->left, x);
    } else {
        const int y = rcMeet.top + cy / 2;
        if (rcOwn.top < rcOther.top) prc->bottom = std::min<LONG>(prc->bottom, y);
        else if (rcOwn.bottom > rcOther.bottom) prc->top = std::max<LONG>(prc->top, y);
    }
}

// Declared ahead because the two public functions below call it before its definition.
void PaintOverviewItemAt(HDC hdc, const RECT& rc, const OverviewItem* pItem);

}  // namespace

RECT GetOverviewTextBox(const RECT* prcClient, const OverviewItem* pItems, int nItems, int k)
{
    RECT rc = GetOverviewItemRect(prcClient, &pItems[k]);
    if (!IsTextKind(pItems[k].wKind)) return rc;
    // The uncut copy is what gets compared with each neighbour, so the result does not depend on
    // earlier cuts or on the order of the items.
    const RECT rcOwn = rc;
    for (int i = 0; i < nItems; i++) {
        if (i == k || !IsTextKind(pItems[i].wKind)) continue;
        // Availability is not asked here: a text item whose parameter is not available still takes
        // its half of the overlap.
        const RECT rcOther = GetOverviewItemRect(prcClient, &pItems[i]);
        CutHalfway(&rc, rcOwn, rcOther);
    }
    return rc;
}

void PaintOverviewLayoutItem(HDC hdc, const RECT* prcClient, const OverviewItem* pItems, int nItems, int k)
{
    PaintOverviewItemAt(hdc, GetOverviewTextBox(prcClient, pItems, nItems, k), &pItems[k]);
}

void PaintOverviewItem(HDC hdc, const RECT* prcClient, const OverviewItem* pItem)
{
    // Without the rest of the layout there are no neighbours to compare with, so a text item gets
    // its full rectangle.
    PaintOverviewItemAt(hdc, GetOverviewItemRect(prcClient, pItem), pItem);
}

namespace {

void PaintOverviewItemAt(HDC hdc, const RECT& rc, const OverviewItem* pItem)
{
    const DWORD dwPar = pItem->dwPar;
    wchar_t szText[kOverviewTextChars] = L"";
    // For this kind dwPar is a string resource id, not a parameter, so it must be handled before
    // the parameter base is asked about it. The text is painted as valid, in clrOn.
    if (pItem->wKind == OVI_TEXT) {
        if (LoadStringW(hResInstance, dwPar, szText, kOverviewTextChars) > 0)
            PaintOverviewText(hdc, rc, pItem, szText, 1);
        return;
    }
    if (!GetParAvail(dwPar)) return;
    // Being invalid does not stop the painting, unlike being unavailable; the painters only switch
    // colours.
    const int iValid = GetParValid(dwPar);
    double dValue = 0, dMin = 0, dMax = 0, dDefault = 0;
    INT32 iValue = 0;
    switch (pItem->wKind) {
    case OVI_NAME:
        if (GetParName(dwPar, szText, kOverviewTextChars, (pItem->dwStyle & OVS_SHORTNAME) ? TRUE : FALSE))
            PaintOverviewText(hdc, rc, pItem, szText, iValid);
        break;
    case OVI_VALUE:
        if (GetParValue(dwPar, PVK_TEXT, kOverviewTextChars, szText)) PaintOverviewText(hdc, rc, pItem, szText, iValid);
        break;
    case OVI_UNIT:
        if (GetParUnit(dwPar, szText, kOverviewTextChars) > 0) PaintOverviewText(hdc, rc, pItem, szText, iValid);
        break;
    case OVI_BAR:
        // The reads stop at the first failure, and then not even the frame is drawn.
        if (GetParValue(dwPar, PVK_DOUBLE, 0, &dValue) && GetParValue(dwPar, PVK_DOUBLE | PVK_MIN, 0, &dMin) &&
            GetParValue(dwPar, PVK_DOUBLE | PVK_MAX, 0, &dMax))
            PaintOverviewBar(hdc, rc, pItem, dValue, dMin, dMax, iValid);
        break;
    case OVI_SCALE:
        // The number read with PVK_DEFAULT is passed on as the resolution with which FormatValue
        // writes the labels. The current value is not needed.
        if (GetParValue(dwPar, PVK_DOUBLE | PVK_MIN, 0, &dMin) && GetParValue(dwPar, PVK_DOUBLE | PVK_MAX, 0, &dMax) &&
            GetParValue(dwPar, PVK_DOUBLE | PVK_DEFAULT, 0, &dDefault))
            PaintOverviewScale(hdc, rc, pItem, dMin, dMax, dDefault, iValid);
        break;
    case OVI_LED:
        if (GetParValue(dwPar, PVK_SDWORD, 0, &iValue)) PaintOverviewLed(hdc, rc, pItem, iValue, iValid);
        break;
    // An unknown kind draws nothing.
    default: break;
    }
}

}  // namespace
