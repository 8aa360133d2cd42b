// The overview: item geometry and colour rules as plain arithmetic, the
// painters' pixels in a 32-bit DIB, and the view in a real MDI frame on the
// Xvfb display with a test parameter base and a layout served through a
// fake device record.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <commctrl.h>
#include <limits>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/scoped_module.h"
#include "ui/overview.h"
#include "ui/overview_paint.h"
#include "ui/ui.h"

namespace {

// Inputs that defeat ordinary comparison and division. The geometry functions must still give a
// finite pixel count or range for them.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds a layout item at given edges in ten-thousandths of the client area. The edges come as
// left, right, top, bottom, not in RECT order. The three colours differ from one another, so a
// painter test can tell by counting pixels which one was used.
OverviewItem Item(WORD wKind, WORD wLeft, WORD wRight, WORD wTop, WORD wBottom, DWORD dwPar, DWORD dwStyle = 0)
{
    return OverviewItem{wKind, wLeft, wRight, wTop, wBottom, dwPar, RGB(0xC0, 0xC0, 0xC0), RGB(0xFF, 0x80, 0x80),
                        RGB(0x80, 0x80, 0x80), dwStyle};
}

// ---- Geometry and colours ------------------------------------------------------

struct RectCase {
    const char* name;
    RECT rcClient;
    WORD wLeft, wRight, wTop, wBottom;
    RECT expected;
};

// Edges scale by client size / 10000, and width and height are rounded on their own before they
// are added. In a 500 high client the top 450 gives 22.5, rounded to 23, and the height 900 - 450
// also gives 23, so the bottom is 46. Scaling 900 directly would give 45.
TEST(OverviewGeometry, ItemRectanglesRoundHalfUpAndAddExtents)
{
    const RectCase cases[] = {
        {"the 1000 x 500 example", {0, 0, 1000, 500}, 200, 3900, 450, 900, {20, 23, 390, 46}},
        {"zero client", {0, 0, 0, 0}, 200, 3900, 450, 900, {0, 0, 0, 0}},
        {"full size", {0, 0, 1000, 500}, 0, 10000, 0, 10000, {0, 0, 1000, 500}},
        {"a client wider than 32-bit products allow", {0, 0, 300000, 10}, 5000, 10000, 0, 10000,
         {150000, 0, 300000, 10}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const OverviewItem item = Item(OVI_BAR, c.wLeft, c.wRight, c.wTop, c.wBottom, 0);
        const RECT rc = GetOverviewItemRect(&c.rcClient, &item);
        EXPECT_EQ(c.expected.left, rc.left);
        EXPECT_EQ(c.expected.top, rc.top);
        EXPECT_EQ(c.expected.right, rc.right);
        EXPECT_EQ(c.expected.bottom, rc.bottom);
    }
}

// One call of a single-colour rule. The pointer lets rules of the same signature share one table;
// the two-colour sum is checked apart from it.
struct ColorCase {
    const char* name;
    COLORREF (*pfn)(COLORREF);
    COLORREF in;
    COLORREF expected;
};

// Each channel is worked on alone, so no carry may reach its neighbour. Doubling 0xC0 gives 0x180
// and is held at 0xFF. Division truncates: half of 0x41 is 0x20, a third of 0x20 is 0x0A. For the
// quadruple, 0x3F gives 0xFC, the last result below the limit, while 0x40 already saturates.
TEST(OverviewGeometry, ColourRulesWorkPerChannelAndSaturate)
{
    const ColorCase cases[] = {
        {"double", OverviewColorDouble, RGB(0xC0, 0x40, 0x01), RGB(0xFF, 0x80, 0x02)},
        {"double drops the top byte", OverviewColorDouble, 0xFF000010, RGB(0x20, 0, 0)},
        {"half", OverviewColorHalf, RGB(0xC0, 0x41, 0x01), RGB(0x60, 0x20, 0x00)},
        {"third", OverviewColorThird, RGB(0x20, 0xFF, 0xFF), RGB(0x0A, 0x55, 0x55)},
        {"quadruple", OverviewColorQuadruple, RGB(0x20, 0x40, 0x3F), RGB(0x80, 0xFF, 0xFC)},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.pfn(c.in));
    }
    // The sum saturates per channel as well: 0xC0 + 0x40 is 0x100 and becomes 0xFF, while 0x10 +
    // 0x20 stays 0x30.
    EXPECT_EQ(RGB(0xFF, 0xFF, 0x30), OverviewColorSum(RGB(0xC0, 0xC0, 0x10), RGB(0x40, 0x80, 0x20)));
}

TEST(OverviewGeometry, FrameWidthAndLampSquare)
{
    // The short side decides, whichever argument it is: 40 pixels give a frame of 2, 3 pixels give
    // 1, and 2 or none leave no frame at all.
    EXPECT_EQ(2, GetOverviewFrameWidth(200, 40));
    EXPECT_EQ(0, GetOverviewFrameWidth(200, 2));
    EXPECT_EQ(1, GetOverviewFrameWidth(3, 200));
    EXPECT_EQ(0, GetOverviewFrameWidth(0, 200));
    // The truncated margin (61 - 30) / 2 = 15 comes off both ends, which leaves 15..46. With an
    // odd difference the result is therefore one pixel wider than high.
    const RECT rcWide = SquareOverviewLamp(RECT{0, 0, 61, 30});
    // The parentheses keep the macro from taking the commas inside the braces as separators of its
    // own arguments. Only the left edge, 15, is compared.
    EXPECT_EQ((RECT{15, 0, 46, 30}.left), rcWide.left);
    EXPECT_EQ(46, rcWide.right);
    // The same rule on the other axis: 20 wide and 40 high, so 10 rows go at the top and 10 at the
    // bottom.
    const RECT rcTall = SquareOverviewLamp(RECT{10, 10, 30, 50});
    EXPECT_EQ(20, rcTall.top);
    EXPECT_EQ(40, rcTall.bottom);
}

struct BarCase {
    const char* name;
    double dValue, dMin, dMax;
    int expected;
};

// The fill is width * (value - min) / (max - min), limited to 0..width: 12.5 of 20 over 200 pixels
// is 125. Equal limits must not lead to a division by zero, and NaN counts as empty. For
// -1e308..1e308 the plain difference overflows to infinity and would give 0, although the value 1
// lies at the middle, 100.
TEST(OverviewGeometry, BarFillIsProportionalAndLimited)
{
    const BarCase cases[] = {
        {"12.5 of 0..20", 12.5, 0, 20, 125},
        {"below the minimum", -3, 0, 20, 0},
        {"above the maximum", 25, 0, 20, 200},
        {"minimum equals maximum", 5, 5, 5, 0},
        {"NaN", kNaN, 0, 20, 0},
        {"plus infinity", kInf, 0, 20, 200},
        {"minus infinity", -kInf, 0, 20, 0},
        {"a range that overflows", 1, -1e308, 1e308, 100},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, GetOverviewBarFill(200, c.dValue, c.dMin, c.dMax));
    }
}

// A scale range in whole units with the distances expected between long and between short ticks. A
// short distance of 0 means that there are no short ticks.
struct TickStepCase {
    long long llRange, llLong, llShort;
};

// The pairs 499/500, 4999/5000, 49999/50000 and 499999/500000 hold both sides of each change of
// the long step. Within a decade the short step goes from a tenth of the long one to half of it:
// 10 at range 500, 50 at 4999. Beyond 500000 the steps grow no further.
TEST(OverviewGeometry, TickStepsByRange)
{
    const TickStepCase cases[] = {
        {-5, 1, 0},          {6, 1, 0},           {9, 1, 0},           {10, 10, 1},       {99, 10, 1},
        {160, 10, 5},        {499, 10, 5},        {500, 100, 10},      {4999, 100, 50},   {5000, 1000, 100},
        {49999, 1000, 500},  {50000, 10000, 1000}, {499999, 10000, 5000}, {500000, 100000, 10000},
        {kOverviewMaxScaleRange, 100000, 10000},
    };
    for (const TickStepCase& c : cases) {
        SCOPED_TRACE(c.llRange);
        const OverviewTickSteps steps = GetOverviewTickSteps(c.llRange);
        EXPECT_EQ(c.llLong, steps.llLong);
        EXPECT_EQ(c.llShort, steps.llShort);
    }
}

TEST(OverviewGeometry, TickCountsAndPositions)
{
    // -40..120 over 160 px: short ticks every 5 units (33), long every 10 (17).
    EXPECT_EQ(33, GetOverviewTickCount(160, 5, 160));
    // Both ends carry a tick, so the count is range / step + 1: 160 / 10 + 1 = 17.
    EXPECT_EQ(17, GetOverviewTickCount(160, 10, 160));
    // Tick 8 at 5 units each stands 40 units from the left end, and 160 units over 160 pixels make
    // that x = 40.
    EXPECT_EQ(40, GetOverviewTickX(0, 160, 8, 5, 160));
    // Closer than two pixels: none of that step.
    EXPECT_EQ(0, GetOverviewTickCount(160, 1, 100));
    // A range of 0 has no ticks, which also keeps the range out of any division.
    EXPECT_EQ(0, GetOverviewTickCount(0, 1, 100));
    // A range of 10^12 units is kept whole, not wrapped in 32 bits, and
    // its ticks stay inside the item.
    EXPECT_EQ(1000000000000LL, GetOverviewScaleRange(0, 1e12));
    const OverviewTickSteps steps = GetOverviewTickSteps(GetOverviewScaleRange(0, 1e12));
    // Even at 100000, the largest long step in the table above, 200 pixels for 10^12 units would
    // put ticks 0.00002 pixels apart, far below the two-pixel limit.
    EXPECT_EQ(0, GetOverviewTickCount(1000000000000LL, steps.llLong, 200));
    EXPECT_EQ(200, GetOverviewTickX(0, 200, 10, 100000000000LL, 1000000000000LL));
    // Tick 5000000 at 100000 units is 5 * 10^11, half the range, so it falls on the middle pixel.
    // The product needs 64-bit arithmetic.
    EXPECT_EQ(100, GetOverviewTickX(0, 200, 5000000, 100000, 1000000000000LL));
    // Limits that are not finite give the range 0, for which the tick count is 0 too.
    EXPECT_EQ(0, GetOverviewScaleRange(0, kInf));
    EXPECT_EQ(0, GetOverviewScaleRange(kNaN, 1));
}

struct MiddleCase {
    const char* name;
    double dMin, dMax;
    int xExpected;
    double dExpected;
};

// Where 0 lies above the minimum and not beyond the maximum, the label is 0 at its true place: 40
// / 160 of 200 pixels is 50. Otherwise it is the mean of the limits at the centre. For -100..-20
// the place of 0 would be 10 + 250, past the right edge at 210, so the label is -60 at 110.
TEST(OverviewGeometry, MiddleLabelSitsAtZeroOrAtTheMiddleInsideTheItem)
{
    const MiddleCase cases[] = {
        {"-40..120: the text of 0 at a quarter", -40, 120, 10 + 50, 0},
        {"0..6: the text of 3 in the middle", 0, 6, 10 + 100, 3},
        {"-20..0: 0 at the right end", -20, 0, 10 + 200, 0},
        {"a maximum below 0: the middle, not beyond the item", -100, -20, 10 + 100, -60},
    };
    for (const MiddleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A start value that no case expects, so a call that leaves the output unwritten fails.
        double dValue = 99;
        EXPECT_EQ(c.xExpected, GetOverviewMiddleLabel(10, 200, c.dMin, c.dMax, &dValue));
        EXPECT_EQ(c.dExpected, dValue);
    }
}

// The first colour is the light one of a raised edge and the second the dark one; OVS_SUNKEN
// exchanges them. A lit lamp adds its own colour to the ring: 0x40 + 0x20 = 0x60 in red, with the
// other channels saturated. The lamp itself has a body and a spot colour, the plain colour and its
// double when lit, a third and the quadruple when not.
TEST(OverviewGeometry, BevelAndLampColours)
{
    COLORREF a, b;
    FrameColors(RGB(0xC0, 0xC0, 0xC0), 0, &a, &b);
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), a);
    EXPECT_EQ(RGB(0x60, 0x60, 0x60), b);
    FrameColors(RGB(0xC0, 0xC0, 0xC0), OVS_SUNKEN, &a, &b);
    EXPECT_EQ(RGB(0x60, 0x60, 0x60), a);
    LedRingColors(RGB(0x40, 0x40, 0x40), RGB(0x20, 0xFF, 0xFF), TRUE, 0, &a, &b);
    EXPECT_EQ(RGB(0x60, 0xFF, 0xFF), a);
    EXPECT_EQ(RGB(0x20, 0x20, 0x20), b);
    LedRingColors(RGB(0x40, 0x40, 0x40), RGB(0x20, 0xFF, 0xFF), FALSE, 0, &a, &b);
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), a);
    LedColors(RGB(0x20, 0xFF, 0xFF), TRUE, &a, &b);
    EXPECT_EQ(RGB(0x20, 0xFF, 0xFF), a);
    EXPECT_EQ(RGB(0x40, 0xFF, 0xFF), b);
    LedColors(RGB(0x20, 0xFF, 0xFF), FALSE, &a, &b);
    EXPECT_EQ(RGB(0x0A, 0x55, 0x55), a);
    EXPECT_EQ(RGB(0x80, 0xFF, 0xFF), b);
}

// ---- Painters into a 32-bit DIB ---------------------------------------------------

const COLORREF kSentinel = RGB(0xFF, 0x00, 0xFF);

// A DIB of cx x cy filled with the sentinel colour.
class Canvas {
public:
    // The sentinel fill lets a test see which pixels a painter left alone, since no test item uses
    // that colour.
    Canvas(int cx, int cy) : cx_(cx), cy_(cy)
    {
        hbm_ = CreateTestBitmap(cx, cy, &pBits_);
        hdc_ = CreateCompatibleDC(nullptr);
        // The bitmap selected before is kept, because the destructor has to put it back.
        hOld_ = SelectObject(hdc_, hbm_);
        RECT rc = {0, 0, cx, cy};
        HBRUSH hbr = CreateSolidBrush(kSentinel);
        FillRect(hdc_, &rc, hbr);
        DeleteObject(hbr);
    }
    // A bitmap cannot be deleted properly while it is selected into a DC, so the old object goes
    // back first.
    ~Canvas()
    {
        SelectObject(hdc_, hOld_);
        DeleteDC(hdc_);
        DeleteObject(hbm_);
    }
    HDC Dc() const { return hdc_; }
    // Reads the bitmap memory directly. GDI may hold drawing calls in a batch, so without the
    // flush the memory could still show the state before the last call. The caller must keep x and
    // y inside the bitmap.
    COLORREF Pixel(int x, int y) const
    {
        GdiFlush();
        // The index relies on 32-bit rows having no padding and on the top row coming first in
        // memory.
        const DWORD dw = pBits_[y * cx_ + x];
        // A DIB pixel holds red in bits 16 to 23 and blue in the lowest byte, the reverse of
        // COLORREF, so the channels are put together anew.
        return RGB((dw >> 16) & 0xFF, (dw >> 8) & 0xFF, dw & 0xFF);
    }
    // Counts from x0 up to but not including x1, so adjoining spans share no pixel.
    int CountInRow(int y, int x0, int x1, COLORREF clr) const
    {
        int c = 0;
        for (int x = x0; x < x1; x++) c += Pixel(x, y) == clr;
        return c;
    }

private:
    int cx_, cy_;
    // Refers to the pixels of hbm_ and may be read only while that bitmap exists.
    DWORD* pBits_ = nullptr;
    HBITMAP hbm_;
    HDC hdc_;
    HGDIOBJ hOld_;
};

// Validity changes the colour of the filled part, not its length: 12.5 of 20 gives 125 pixels in
// clrOn or in clrOff. The three counts add up to 200, so each pixel of the row is accounted for.
TEST(OverviewPainting, BarFillsInProportionWithTheValidColour)
{
    const OverviewItem item = Item(OVI_BAR, 0, 0, 0, 0, 0);
    struct Case {
        const char* name;
        double dValue;
        int iValid;
        int cOn, cOff, cBack;
    } cases[] = {
        {"12.5 of 0..20, valid", 12.5, 1, 125, 0, 75},
        {"12.5 of 0..20, not valid", 12.5, 0, 0, 125, 75},
        {"below the minimum", -1, 1, 0, 0, 200},
        {"above the maximum", 21, 1, 200, 0, 0},
        {"NaN", kNaN, 1, 0, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(220, 20);
        PaintOverviewBar(canvas.Dc(), RECT{0, 0, 200, 20}, &item, c.dValue, 0, 20, c.iValid);
        EXPECT_EQ(c.cOn, canvas.CountInRow(10, 0, 200, item.clrOn));
        EXPECT_EQ(c.cOff, canvas.CountInRow(10, 0, 200, item.clrOff));
        EXPECT_EQ(c.cBack, canvas.CountInRow(10, 0, 200, item.clrBack));
        // The canvas is 20 pixels wider than the bar, and this strip must stay untouched even when
        // the value is above the maximum.
        EXPECT_EQ(20, canvas.CountInRow(10, 200, 220, kSentinel));
    }
}

TEST(OverviewPainting, ScaleTicksLabelsAndEmptyRange)
{
    // Black ticks stand out from the item's background, so they can be counted along a row.
    OverviewItem item = Item(OVI_SCALE, 0, 0, 0, 0, 0);
    item.clrOn = RGB(0, 0, 0);
    // 160 px wide, 30 px inner height: short ticks 5 px, long ticks 10 px
    // up from the bottom row 29.
    {
        SCOPED_TRACE("-40..120");
        Canvas canvas(170, 31);
        PaintOverviewScale(canvas.Dc(), RECT{0, 0, 160, 31}, &item, -40, 120, 1, 1);
        // Row 27 crosses both short and long ticks. Of the 33 ticks counted for this range, the
        // last falls on x = 160, just outside the item, so 32 remain.
        EXPECT_EQ(32, canvas.CountInRow(27, 0, 160, item.clrOn)) << "a tick every 5 units";
        EXPECT_EQ(16, canvas.CountInRow(22, 0, 160, item.clrOn)) << "a long tick every 10 units";
        // One unit is one pixel here, so x = 50 is the value 10 with a long tick. At x = 45 the
        // value is 5, whose short tick does not reach up to row 22.
        EXPECT_EQ(item.clrOn, canvas.Pixel(50, 22));
        EXPECT_EQ(item.clrBack, canvas.Pixel(45, 22));
    }
    {
        SCOPED_TRACE("0..6");
        Canvas canvas(170, 31);
        PaintOverviewScale(canvas.Dc(), RECT{0, 0, 160, 31}, &item, 0, 6, 1, 1);
        // A range of 6 has only long ticks, one per unit. The seventh falls on x = 160 and is not
        // visible.
        EXPECT_EQ(6, canvas.CountInRow(27, 0, 160, item.clrOn));
        EXPECT_EQ(6, canvas.CountInRow(22, 0, 160, item.clrOn)) << "no short ticks";
    }
    {
        SCOPED_TRACE("lower than 8 px: no labels");
        Canvas canvas(170, 9);
        PaintOverviewScale(canvas.Dc(), RECT{0, 0, 160, 8}, &item, -40, 120, 1, 1);
        for (int y = 0; y < 5; y++) EXPECT_EQ(160, canvas.CountInRow(y, 0, 160, item.clrBack)) << "row " << y;
        EXPECT_GT(canvas.CountInRow(6, 0, 160, item.clrOn), 0) << "ticks all the same";
    }
    {
        SCOPED_TRACE("minimum equals maximum: only the frame");
        OverviewItem framed = item;
        framed.dwStyle = 0x00020000;   // a raised frame
        Canvas canvas(100, 31);
        PaintOverviewScale(canvas.Dc(), RECT{0, 0, 100, 31}, &framed, 5, 5, 1, 1);
        EXPECT_EQ(OverviewColorDouble(framed.clrBack), canvas.Pixel(0, 10));
        EXPECT_EQ(OverviewColorHalf(framed.clrBack), canvas.Pixel(99, 10));
        // Apart from the two-pixel frame nothing is drawn, not even the background: columns 2 to
        // 97 keep all 96 sentinel pixels.
        for (int y = 2; y < 28; y++) EXPECT_EQ(96, canvas.CountInRow(y, 2, 98, kSentinel)) << "row " << y;
    }
}

// The 61 x 30 rectangle gives a square from 15 to 46, so x = 5 and x = 55 lie outside the lamp.
// The point (25, 10), up and left of the centre, lies in the spot, and (30, 22) lies in the body
// below it.
TEST(OverviewPainting, LampsAreCentredDiscs)
{
    const OverviewItem item = Item(OVI_LED, 0, 0, 0, 0, 0);
    {
        SCOPED_TRACE("not valid: a plain disc in clrOff");
        Canvas canvas(61, 30);
        // The value 1 would light the lamp, but an invalid parameter overrides it.
        PaintOverviewLed(canvas.Dc(), RECT{0, 0, 61, 30}, &item, 1, 0);
        EXPECT_EQ(item.clrOff, canvas.Pixel(30, 15));
        EXPECT_EQ(item.clrOff, canvas.Pixel(25, 10)) << "no spot";
        EXPECT_EQ(kSentinel, canvas.Pixel(5, 15)) << "the square is centred";
        EXPECT_EQ(kSentinel, canvas.Pixel(55, 15));
    }
    {
        SCOPED_TRACE("valid and unlit: a third of its colour with a bright spot");
        Canvas canvas(61, 30);
        PaintOverviewLed(canvas.Dc(), RECT{0, 0, 61, 30}, &item, 0, 1);
        EXPECT_EQ(OverviewColorThird(item.clrOn), canvas.Pixel(30, 22));
        EXPECT_EQ(OverviewColorQuadruple(item.clrOn), canvas.Pixel(25, 10));
    }
    {
        SCOPED_TRACE("valid and lit");
        Canvas canvas(61, 30);
        // Any value other than 0 has to count as lit, so the test uses 7 and not 1.
        PaintOverviewLed(canvas.Dc(), RECT{0, 0, 61, 30}, &item, 7, 1);
        EXPECT_EQ(item.clrOn, canvas.Pixel(30, 22));
        EXPECT_EQ(OverviewColorDouble(item.clrOn), canvas.Pixel(25, 10));
    }
}

// ---- The view ----------------------------------------------------------------------

// A test base: a voltage 0..20 (trend), a lamp, a temperature -40..120 and
// a parameter that stays unavailable.
const ParDefinition kTestDefs[] = {
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, 0x1001},
    {PF_UINT32, 4, "0", "1", "1", 11006, 10010, 0x8},
    {PF_DOUBLE, 8, "-40", "120", "1", 11003, 10007, 0x1004},
    {PF_DOUBLE, 8, "0", "100", "1", 11004, 10007, 0x4},
};
// Parameter numbers are positions in kTestDefs, so these have to follow its order.
const DWORD kVoltage = 0, kLamp = 1, kTemperature = 2, kUnavailable = 3;

// Tests refer to entries by index: 1 is the voltage bar, 3 the only item of the temperature, 4 the
// lamp. The value shares the rectangle of the bar and is therefore transparent. Moving an entry
// means changing those indexes.
const OverviewItem kTestLayout[] = {
    Item(OVI_NAME, 200, 3900, 450, 900, kVoltage, OVS_LEFT),
    Item(OVI_BAR, 4000, 8600, 450, 900, kVoltage, 0),
    Item(OVI_VALUE, 4000, 8600, 450, 900, kVoltage, OVS_TRANSPARENT | OVS_MARGIN_X | OVS_MARGIN_Y),
    Item(OVI_SCALE, 4000, 8600, 100, 450, kTemperature, OVS_MARGIN_X),
    Item(OVI_LED, 300, 800, 7600, 8100, kLamp, OVS_SUNKEN),
    Item(OVI_NAME, 200, 3900, 3000, 3450, kUnavailable, OVS_LEFT),
    Item(OVI_BAR, 4000, 8600, 3000, 3450, kUnavailable, 0),
};
const int kTestLayoutCount = sizeof kTestLayout / sizeof kTestLayout[0];
// The items of the voltage, the lamp and the temperature. The last two entries belong to
// kUnavailable and get no tooltip until it becomes available.
const int kAvailableItems = 5;

// Takes the place of a device's layout function. The array is static, so the caller does not own
// it.
int GetTestLayout(const OverviewItem** ppItems)
{
    *ppItems = kTestLayout;
    return kTestLayoutCount;
}

// Callback for EnumThreadWindows, with the address of the counter in lParam. Returning TRUE keeps
// the enumeration going to the last window.
BOOL CALLBACK CountTooltipWindow(HWND hwnd, LPARAM lParam)
{
    wchar_t szClass[64];
    GetClassNameW(hwnd, szClass, 64);
    if (lstrcmpiW(szClass, TOOLTIPS_CLASSW) == 0) ++*reinterpret_cast<int*>(lParam);
    return TRUE;
}

// Counts every tooltip control among the thread's top-level windows, whoever made it. Tests
// therefore compare with a count taken before the view opens.
int CountTooltipWindows()
{
    int c = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountTooltipWindow, reinterpret_cast<LPARAM>(&c));
    return c;
}

class OverviewViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings_ = Settings;
        ResetSettings();
        ASSERT_TRUE(RegisterOverviewClass(GetModuleHandleW(nullptr)));
        // The fixture works on its own copy of the device table, so replacing the layout function
        // of record 0 leaves the shared table as it was.
        for (DWORD i = 0; i < kDeviceCount; i++) table_[i] = DeviceTable[i];
        iCurDevice = 0;
        table_[0].pfnGetOverviewLayout = GetTestLayout;
        DeviceEnv.pTable = table_;
        InitParBase();
        ASSERT_TRUE(frame_.Ok());
        // Taken after the frame exists and before any view does, so a later difference comes from
        // the overview.
        cTooltipsBefore_ = CountTooltipWindows();
    }
    // The view closes first, and pumping lets pending messages arrive while the base still exists.
    // DeviceEnv has to leave table_ before the fixture object goes. DestroyParBase also runs here
    // after a test that has already called it.
    void TearDown() override
    {
        CloseOverview();
        PumpTestMessages();
        DestroyParBase();
        ExitParBase();
        DeviceEnv = DefaultDeviceEnvironment();
        Settings = savedSettings_;
    }
    // Values and flags are set before ParBaseInitOk reports the base ready, so the view's first
    // look finds them complete. kUnavailable is left alone on purpose. The final pump delivers
    // what was posted to the view.
    void StartBase()
    {
        ASSERT_TRUE(fCreateParBase(kTestDefs, sizeof kTestDefs / sizeof kTestDefs[0]));
        const double dVoltage = 12.5, dTemperature = 40;
        const DWORD dwLamp = 1;
        for (DWORD i : {kVoltage, kLamp, kTemperature}) {
            SetParAvail(i, 1);
            SetParValid(i, 1);
        }
        // The kind passed has to match the type behind the pointer: a double here, a DWORD for the
        // lamp.
        SetParValue(kVoltage, PVK_DOUBLE, 0, &dVoltage);
        SetParValue(kTemperature, PVK_DOUBLE, 0, &dTemperature);
        SetParValue(kLamp, PVK_DWORD, 0, &dwLamp);
        ParBaseInitOk();
        PumpTestMessages();
    }
    // Fill of the voltage bar in its middle row, in pixels of clrOn.
    int VoltageBarFill(const ClientCapture& capture) const
    {
        // The capture has the size of the client area, so the bar is found by the same rule the
        // view uses, whatever size the window got.
        RECT rcClient = {0, 0, capture.Width(), capture.Height()};
        const RECT rc = GetOverviewItemRect(&rcClient, &kTestLayout[1]);
        return capture.CountInRow((rc.top + rc.bottom) / 2, rc.left, rc.right, kTestLayout[1].clrOn);
    }

    const ScopedProgramFields fields_;   // the selected record
    MdiTestFrame frame_;
    // DeviceEnv points into this array for the length of a test.
    DeviceEntry table_[kDeviceCount];
    SettingsBlock savedSettings_;        // every section, which the fixture resets
    int cTooltipsBefore_ = 0;
};

TEST_F(OverviewViewTest, ReadyBaseShowsTheLayoutWithOneTooltipPerAvailableItem)
{
    // The view opens before there is a base, so the layout can only come from the notice that the
    // base is ready.
    OpenOverview();
    ASSERT_TRUE(IsOverviewOpen());
    StartBase();
    EXPECT_EQ(kTestLayoutCount, GetOverviewItemCount());
    HWND hwndTip = GetOverviewTooltipWindow();
    ASSERT_NE(nullptr, hwndTip);
    EXPECT_EQ(kAvailableItems, SendMessageW(hwndTip, TTM_GETTOOLCOUNT, 0, 0));
    // Sent messages are handled before the call returns, so this is 50 complete paints. A control
    // created on each paint would show in the count below.
    for (int i = 0; i < 50; i++) SendMessageW(GetOverviewWindow(), WM_PAINT, 0, 0);
    EXPECT_EQ(cTooltipsBefore_ + 1, CountTooltipWindows()) << "one control however often it paints";
    EXPECT_EQ(kAvailableItems, SendMessageW(GetOverviewTooltipWindow(), TTM_GETTOOLCOUNT, 0, 0));
    ClientCapture capture(GetOverviewWindow());
    ASSERT_TRUE(capture.Ok());
    const RECT rcClient = {0, 0, capture.Width(), capture.Height()};
    const RECT rcBar = GetOverviewItemRect(&rcClient, &kTestLayout[1]);
    EXPECT_NEAR(GetOverviewBarFill(rcBar.right - rcBar.left, 12.5, 0, 20), VoltageBarFill(capture), 1);

    // Losing the base must take away the items and the tooltip control, but leave the window open
    // with a plain background.
    DestroyParBase();
    PumpTestMessages();
    EXPECT_EQ(0, GetOverviewItemCount());
    EXPECT_EQ(nullptr, GetOverviewTooltipWindow());
    EXPECT_EQ(cTooltipsBefore_, CountTooltipWindows());
    ClientCapture grey(GetOverviewWindow());
    ASSERT_TRUE(grey.Ok());
    for (int y = 0; y < grey.Height(); y += 7)
        EXPECT_EQ(grey.Width(), grey.CountInRow(y, 0, grey.Width(), kOverviewBackColor)) << "row " << y;
}

// The tool of item i: its rectangle, or an empty one when the control has
// no tool of that id.
RECT ToolRect(HWND hwndTip, HWND hwndOverview, int i)
{
    TTTOOLINFOW ti = {};
    // Older versions of the common controls refuse the full structure size with its last member,
    // so the smaller size is given.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = hwndOverview;
    // A tool is identified by its window and id together, and the id is the index of the item in
    // the layout.
    ti.uId = static_cast<UINT_PTR>(i);
    if (!SendMessageW(hwndTip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) return RECT{};
    return ti.rect;
}

// After each paint the tools are those of the items as they are then:
// availability changes add and remove tools, a new size moves them.
TEST_F(OverviewViewTest, TooltipsFollowAvailabilityAndSizeAtEachPaint)
{
    OpenOverview();
    StartBase();
    HWND hwnd = GetOverviewWindow();
    // Pumping first lets the posted availability changes reach the view; the paint sent after it
    // then brings the tools up to date.
    auto Paint = [&] {
        PumpTestMessages();
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    };
    SetParAvail(kLamp, 0);
    Paint();
    EXPECT_EQ(kAvailableItems - 1, SendMessageW(GetOverviewTooltipWindow(), TTM_GETTOOLCOUNT, 0, 0));
    const RECT rcLampTool = ToolRect(GetOverviewTooltipWindow(), hwnd, 4);
    EXPECT_TRUE(IsRectEmpty(&rcLampTool)) << "the lamp's tool went";
    // With both parameters available, all seven items have a tool, including the two that had none
    // at the start.
    SetParAvail(kUnavailable, 1);
    SetParAvail(kLamp, 1);
    Paint();
    EXPECT_EQ(kTestLayoutCount, SendMessageW(GetOverviewTooltipWindow(), TTM_GETTOOLCOUNT, 0, 0));

    MoveWindow(hwnd, 0, 0, 500, 300, TRUE);
    Paint();
    EXPECT_EQ(cTooltipsBefore_ + 1, CountTooltipWindows());
    RECT rcClient;
    // Read after the move, because the client area is smaller than the 500 x 300 window by its
    // borders and caption.
    GetClientRect(hwnd, &rcClient);
    for (int i = 0; i < kTestLayoutCount; i++) {
        SCOPED_TRACE(i);
        const RECT rcItem = GetOverviewItemRect(&rcClient, &kTestLayout[i]);
        const RECT rcTool = ToolRect(GetOverviewTooltipWindow(), hwnd, i);
        EXPECT_TRUE(EqualRect(&rcItem, &rcTool));
    }
}

// The base is ready before the view exists, so no notice will come and the view has to look at the
// state itself on opening. Closing must also remove its tooltip control, or the second opening
// would add another.
TEST_F(OverviewViewTest, ReopeningWhileTheBaseIsReadyShowsTheLayoutAtOnce)
{
    StartBase();
    OpenOverview();
    PumpTestMessages();
    EXPECT_EQ(kTestLayoutCount, GetOverviewItemCount());
    CloseOverview();
    PumpTestMessages();
    EXPECT_FALSE(IsOverviewOpen());
    EXPECT_EQ(cTooltipsBefore_, CountTooltipWindows());
    OpenOverview();
    PumpTestMessages();
    EXPECT_EQ(kTestLayoutCount, GetOverviewItemCount());
    ClientCapture capture(GetOverviewWindow());
    EXPECT_GT(VoltageBarFill(capture), 0);
}

TEST_F(OverviewViewTest, ChangeInvalidatesOnlyTheItemsOfItsParameter)
{
    // The update region is kept only for windows on the screen.
    ShowWindow(hwndFrame, SW_SHOWNOACTIVATE);
    OpenOverview();
    StartBase();
    HWND hwnd = GetOverviewWindow();
    // Paints whatever is pending, so that the region read later comes from the notification alone.
    // The assertion below confirms the clean start.
    UpdateWindow(hwnd);
    RECT rcUpdate;
    ASSERT_FALSE(GetUpdateRect(hwnd, &rcUpdate, FALSE));
    // Sent straight to the view, which is done with it on return; nothing is pumped that could
    // invalidate more.
    SendMessageW(hwnd, WM_PB_CHANGE_NOTIFY, kTemperature, 0);
    ASSERT_TRUE(GetUpdateRect(hwnd, &rcUpdate, FALSE));
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    // GetUpdateRect gives the bounding box of the region. The scale is the only item of the
    // temperature, so the box must match its rectangle exactly.
    const RECT rcScale = GetOverviewItemRect(&rcClient, &kTestLayout[3]);
    EXPECT_EQ(rcScale.left, rcUpdate.left);
    EXPECT_EQ(rcScale.top, rcUpdate.top);
    EXPECT_EQ(rcScale.right, rcUpdate.right);
    EXPECT_EQ(rcScale.bottom, rcUpdate.bottom);
    UpdateWindow(hwnd);
    // Parameter 13 is neither in the base nor in the layout, so nothing may be invalidated.
    SendMessageW(hwnd, WM_PB_VALID_NOTIFY, kUnavailable + 10, 0);
    EXPECT_FALSE(GetUpdateRect(hwnd, &rcUpdate, FALSE)) << "no item of that parameter";
    ShowWindow(hwndFrame, SW_HIDE);
}

}  // namespace
