// The trend graph control and the actual-values graph: the ring, scale,
// scrolling and read-out arithmetic as plain functions; the control's
// message results and pixels; the view's curve choice and menu texts from a
// test parameter base; the colour dialog 171.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <limits>
#include <string>

#include "core/app.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/terminal.h"
#include "dialogs/trend_colors.h"
#include "resources/resource.h"
#include "tests/support/mdi_test_frame.h"
#include "ui/trend_graph.h"
#include "ui/trend_view.h"
#include "ui/ui.h"

namespace {

// Used wherever a sample must count as no value. Every ordered comparison with it is false, so
// code that merely compares it with a minimum and a maximum finds it neither below nor above.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fills all kTrendMaxCurves slots whatever nCurves says, so a record that claims 21 curves can be
// built without writing past the arrays. The period of 500 ms is what makes one sample half a
// second in the read-out tests.
TrendInfo MakeInfo(DWORD nCurves, DWORD nSamples, double dMin = 0, double dMax = 100)
{
    TrendInfo info = {};
    // TrendConfigure refuses a record whose cb differs from the structure's size, so tests of a
    // wrong size overwrite this field afterwards.
    info.cb = sizeof info;
    info.nCurves = nCurves;
    info.nSamples = nSamples;
    info.dwPeriodMs = 500;
    for (int i = 0; i < kTrendMaxCurves; i++) {
        info.adMin[i] = dMin;
        info.adMax[i] = dMax;
        info.adResolution[i] = 1;
        snprintf(info.aszName[i], kTrendTextBytes, "C%d", i + 1);
    }
    return info;
}

// ---- The ring ------------------------------------------------------------------

TEST(TrendRingTest, InsertFillsThenWrapsOverTheOldest)
{
    // Three slots per curve. Samples 4 and 5 overwrite 1 and 2, so the oldest value left, 3, lies
    // in slot 2 and anStart becomes 2. Sample 6 overwrites that slot and the start returns to 0.
    // Reading goes from the oldest sample onwards, not from slot 0.
    TrendRing ring;
    const TrendInfo info = MakeInfo(2, 3);
    ASSERT_TRUE(TrendConfigure(&ring, &info));
    for (double d : {1.0, 2.0, 3.0}) TrendAddSample(&ring, 1, d);
    EXPECT_EQ(3, ring.anCount[1]);
    EXPECT_EQ(0, ring.anStart[1]);
    // Each curve has its own count and start: filling curve 1 leaves curve 0 empty.
    EXPECT_EQ(0, ring.anCount[0]);
    TrendAddSample(&ring, 1, 4.0);
    TrendAddSample(&ring, 1, 5.0);
    EXPECT_EQ(3, ring.anCount[1]);
    EXPECT_EQ(2, ring.anStart[1]);
    EXPECT_EQ(3.0, TrendSampleAt(&ring, 1, 0, 0));
    EXPECT_EQ(4.0, TrendSampleAt(&ring, 1, 0, 1));
    EXPECT_EQ(5.0, TrendSampleAt(&ring, 1, 0, 2));
    TrendAddSample(&ring, 1, 6.0);
    EXPECT_EQ(0, ring.anStart[1]) << "wraps from nSamples - 1 to 0";
    TrendClear(&ring);
    EXPECT_EQ(0, ring.anCount[1]);
    EXPECT_EQ(0, ring.anStart[1]);
}

// The limits before, one sample, and the limits expected after it. A sample inside the limits, or
// one that is not finite, must leave both as they were.
struct WidenCase {
    const char* name;
    double dMin, dMax, dSample;
    double dNewMin, dNewMax;
};

// A limit moves outward to one leading digit: 150 gives 200 and not 150, -0.37 gives -0.4. Only
// the side that was passed moves, so the other limit is checked in each case as well.
TEST(TrendRingTest, ScaleWidensToTheNextDecadeStep)
{
    const WidenCase cases[] = {
        {"150 over a maximum of 100", 0, 100, 150, 0, 200},
        {"-0.37 under a minimum of 0", 0, 100, -0.37, -0.4, 100},
        {"0 under a minimum of 10", 10, 100, 0, 0, 100},
        {"0 over a maximum of -5", -50, -5, 0, -50, 0},
        {"inside: unchanged", 0, 100, 50, 0, 100},
        {"NaN widens nothing", 0, 100, kNaN, 0, 100},
        {"infinity widens nothing", 0, 100, std::numeric_limits<double>::infinity(), 0, 100},
    };
    for (const WidenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ring for each case, because widening changes the limits kept in the ring and would
        // carry over into the next row. The caller's record is const and stays as it was.
        TrendRing ring;
        const TrendInfo info = MakeInfo(1, 10, c.dMin, c.dMax);
        ASSERT_TRUE(TrendConfigure(&ring, &info));
        TrendAddSample(&ring, 0, c.dSample);
        EXPECT_DOUBLE_EQ(c.dNewMin, ring.info.adMin[0]);
        EXPECT_DOUBLE_EQ(c.dNewMax, ring.info.adMax[0]);
    }
}

// fTaken is compared with the return value of TrendConfigure and also selects which state of the
// ring is expected afterwards.
struct ConfigCase {
    const char* name;
    DWORD cb, nCurves, nSamples;
    BOOL fTaken;
};

// Each case starts from a working ring of 3 curves and 50 samples that holds one value. That lets
// the test tell a new configuration, which empties the ring, from a refused one, which must leave
// counts, limits and samples alone.
TEST(TrendRingTest, ConfigurationRefusesCountsTheArraysCannotHold)
{
    const ConfigCase cases[] = {
        {"the view's record", sizeof(TrendInfo), 20, 7200, TRUE},
        {"one curve, one sample", sizeof(TrendInfo), 1, 1, TRUE},
        {"wrong cb", sizeof(TrendInfo) + 8, 5, 100, FALSE},
        {"no curves", sizeof(TrendInfo), 0, 100, FALSE},
        {"21 curves overrun the twenty slots", sizeof(TrendInfo), 21, 100, FALSE},
        {"0 samples divide by zero", sizeof(TrendInfo), 5, 0, FALSE},
        {"a block beyond any size", sizeof(TrendInfo), 20, 0xFFFFFFFF, FALSE},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrendRing ring;
        TrendInfo old = MakeInfo(3, 50);
        ASSERT_TRUE(TrendConfigure(&ring, &old));
        TrendAddSample(&ring, 0, 7);
        TrendInfo info = MakeInfo(c.nCurves, c.nSamples);
        // Set after MakeInfo, which has already written the right size. Only the row "wrong cb"
        // really changes it here.
        info.cb = c.cb;
        EXPECT_EQ(c.fTaken, TrendConfigure(&ring, &info));
        if (c.fTaken) {
            EXPECT_EQ(c.nCurves, ring.info.nCurves);
            EXPECT_EQ(0, ring.anCount[0]);
            // One block holds every curve: 20 curves of 7200 samples give 144000 entries. The cast
            // comes before the multiplication so that the product is formed in size_t and not in
            // DWORD.
            EXPECT_EQ(static_cast<size_t>(c.nCurves) * c.nSamples, ring.adSamples.size());
        } else {
            EXPECT_EQ(3u, ring.info.nCurves) << "the old configuration stays";
            EXPECT_EQ(50u, ring.info.nSamples);
            EXPECT_EQ(1, ring.anCount[0]);
        }
    }
    TrendRing ring;
    EXPECT_FALSE(TrendConfigure(&ring, nullptr));
}

// ---- Scrolling -----------------------------------------------------------------------

TEST(TrendScrollTest, FollowNewest)
{
    // The arguments are the scroll position, the count after the insertion and the plot width. At
    // 100 with 401 samples the view was at the end before the insertion, since 400 - 300 = 100, so
    // it moves on to 101. At 50 it was not, so it stays.
    EXPECT_EQ(0, TrendFollowNewest(0, 100, 300)) << "fewer samples than pixels";
    EXPECT_EQ(0, TrendFollowNewest(0, 300, 300));
    EXPECT_EQ(1, TrendFollowNewest(0, 301, 300)) << "at the end: the newest stays at the right";
    EXPECT_EQ(101, TrendFollowNewest(100, 401, 300));
    EXPECT_EQ(50, TrendFollowNewest(50, 401, 300)) << "scrolled back: stays";
}

// W is the plot width in pixels, one sample to a column. iThumb matters for TSI_THUMB only; the
// other rows pass 0.
struct ScrollCase {
    const char* name;
    TrendScrollInput input;
    int nScroll, nCount, W, iThumb;
    int expected;
};

// The last position is nCount - W, here 1000 - 300 = 700, or 0 when the samples do not fill the
// plot. A line is 10 samples and a page is W. From 695 a line right would give 705 and is cut to
// 700; with 100 samples the end would be -200 and is raised to 0.
TEST(TrendScrollTest, EveryInputStaysWithinTheHistory)
{
    const ScrollCase cases[] = {
        {"line left", TSI_LINE_LEFT, 25, 1000, 300, 0, 15},
        {"line left at 5", TSI_LINE_LEFT, 5, 1000, 300, 0, 0},
        {"line right", TSI_LINE_RIGHT, 25, 1000, 300, 0, 35},
        {"line right near the end", TSI_LINE_RIGHT, 695, 1000, 300, 0, 700},
        {"line right, fewer samples than pixels", TSI_LINE_RIGHT, 0, 100, 300, 0, 0},
        {"page left", TSI_PAGE_LEFT, 400, 1000, 300, 0, 100},
        {"page left at 100", TSI_PAGE_LEFT, 100, 1000, 300, 0, 0},
        {"page right", TSI_PAGE_RIGHT, 100, 1000, 300, 0, 400},
        {"page right at the end", TSI_PAGE_RIGHT, 600, 1000, 300, 0, 700},
        {"page right, fewer samples than pixels", TSI_PAGE_RIGHT, 0, 100, 300, 0, 0},
        {"thumb", TSI_THUMB, 0, 1000, 300, 250, 250},
        {"thumb beyond the end", TSI_THUMB, 0, 1000, 300, 900, 700},
        {"thumb below 0", TSI_THUMB, 10, 1000, 300, -5, 0},
        {"thumb, fewer samples than pixels", TSI_THUMB, 0, 100, 300, 50, 0},
        {"top", TSI_TOP, 400, 1000, 300, 0, 0},
        {"bottom", TSI_BOTTOM, 0, 1000, 300, 0, 700},
        {"bottom, fewer samples than pixels", TSI_BOTTOM, 0, 100, 300, 0, 0},
        {"Home", TSI_KEY_HOME, 400, 1000, 300, 0, 0},
        {"End", TSI_KEY_END, 0, 1000, 300, 0, 700},
        {"Page Up", TSI_KEY_PAGE_UP, 400, 1000, 300, 0, 100},
        {"Page Up at 100", TSI_KEY_PAGE_UP, 100, 1000, 300, 0, 0},
        {"Page Down", TSI_KEY_PAGE_DOWN, 100, 1000, 300, 0, 400},
        {"Page Down at the end", TSI_KEY_PAGE_DOWN, 600, 1000, 300, 0, 700},
        {"Page Down, fewer samples than pixels", TSI_KEY_PAGE_DOWN, 0, 100, 300, 0, 0},
        {"Left", TSI_KEY_BACK, 25, 1000, 300, 0, 15},
        {"Left at 0", TSI_KEY_BACK, 0, 1000, 300, 0, 0},
        {"Right", TSI_KEY_FORWARD, 25, 1000, 300, 0, 35},
        {"Right, fewer samples than pixels", TSI_KEY_FORWARD, 0, 100, 300, 0, 0},
        {"wheel forward", TSI_WHEEL_FORWARD, 25, 1000, 300, 0, 15},
        {"wheel forward, fewer samples than pixels", TSI_WHEEL_FORWARD, 0, 100, 300, 0, 0},
        {"wheel backward", TSI_WHEEL_BACKWARD, 25, 1000, 300, 0, 35},
        {"wheel backward at the end", TSI_WHEEL_BACKWARD, 700, 1000, 300, 0, 700},
        {"wheel backward, fewer samples than pixels", TSI_WHEEL_BACKWARD, 0, 100, 300, 0, 0},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One function serves scroll bar, keys and wheel, so the same limits have to hold for each
        // kind of input.
        EXPECT_EQ(c.expected, TrendScroll(c.input, c.nScroll, c.nCount, c.W, c.iThumb));
    }
}

// ---- Read-outs and layout --------------------------------------------------------------

TEST(TrendReadoutTest, CrosshairAndMarkerTimes)
{
    char sz[kTrendTimeChars];
    // 100 samples, scrolled to 0, at 500 ms: the newest sample is column 99.
    FormatTrendTime(sz, sizeof sz, TrendCrosshairTenths(99, 0, 100, 500));
    EXPECT_STREQ("0.0s", sz);
    FormatTrendTime(sz, sizeof sz, TrendCrosshairTenths(98, 0, 100, 500));
    EXPECT_STREQ("-0.5s", sz);
    // Column 49 scrolled by 50 is sample 99, and the newest of 1000 is sample 999. The distance of
    // -900 samples at 500 ms is -450 seconds.
    FormatTrendTime(sz, sizeof sz, TrendCrosshairTenths(49, 50, 1000, 500));
    EXPECT_STREQ("-450.0s", sz);
    FormatTrendTime(sz, sizeof sz, TrendIntervalTenths(40, 37, 500));
    EXPECT_STREQ("-1.5s", sz) << "three samples dragged to the left";
    FormatTrendTime(sz, sizeof sz, TrendIntervalTenths(37, 40, 500));
    EXPECT_STREQ("1.5s", sz);
    // The distance is -1999999 samples of 4294967295 ms each. In 32 bits the product would wrap
    // and could come out positive, so only the sign is checked.
    FormatTrendTime(sz, sizeof sz, TrendCrosshairTenths(0, 0, 2000000, 0xFFFFFFFF));
    EXPECT_EQ('-', sz[0]) << "a product beyond 32 bits keeps its sign";
}

TEST(TrendReadoutTest, BandsLegendAndHeights)
{
    // The plot gives up 51 columns at the right and 16 rows at the bottom. The control tests use
    // the same client size, so their rows and columns can be worked out from the numbers here.
    const RECT rc = {0, 0, 451, 216};   // plot 400 x 200
    const RECT rcPlot = GetTrendPlotRect(&rc);
    EXPECT_EQ(400, rcPlot.right);
    EXPECT_EQ(200, rcPlot.bottom);
    // Three bands share 200 rows, 200 / 3 = 66 each. Band 1 starts at 66 and ends at 131, which
    // leaves a row free before band 2 at 132. The last band also takes the rows left over by the
    // division.
    RECT rcBand = GetTrendBand(&rc, 1, 3, TRUE);
    EXPECT_EQ(66, rcBand.top);
    EXPECT_EQ(131, rcBand.bottom);
    rcBand = GetTrendBand(&rc, 2, 3, TRUE);
    EXPECT_EQ(132, rcBand.top);
    EXPECT_EQ(200, rcBand.bottom) << "the last band reaches the plot's bottom";
    // Without tiling the curve's index no longer matters: the band is the whole plot.
    rcBand = GetTrendBand(&rc, 2, 3, FALSE);
    EXPECT_EQ(0, rcBand.top);
    EXPECT_EQ(200, rcBand.bottom);
    // The plot's width is divided by the number of cells, 400 / 4 = 100, so cell 2 covers 200 to
    // 300. The legend starts one row below the plot.
    const RECT rcCell = GetTrendLegendCell(&rc, 2, 4);
    EXPECT_EQ(200, rcCell.left);
    EXPECT_EQ(300, rcCell.right);
    EXPECT_EQ(201, rcCell.top);

    // The height counts rows up from the bottom of a band of 101 rows, so 0 to 100 falls on
    // heights 0 to 100. Values outside the limits are held at the edge instead of being drawn in a
    // neighbouring band.
    EXPECT_EQ(50, TrendSampleHeight(50, 0, 100, 101));
    EXPECT_EQ(100, TrendSampleHeight(150, 0, 100, 101));
    EXPECT_EQ(0, TrendSampleHeight(-5, 0, 100, 101));
    EXPECT_EQ(0, TrendSampleHeight(5, 7, 7, 101)) << "minimum equals maximum: flat at the bottom";
    EXPECT_EQ(-1, TrendSampleHeight(kNaN, 0, 100, 101)) << "not drawn";
    // A band of one row leaves no height to scale over, so every drawable value lies at 0.
    EXPECT_EQ(0, TrendSampleHeight(50, 0, 100, 1));
    const RECT rcValue = {0, 0, 400, 101};
    // The reverse of the height: a row gives a value. In a band of 101 rows, row 1 stands for the
    // maximum.
    EXPECT_DOUBLE_EQ(100, TrendBandValue(1, rcValue, 0, 100));
    EXPECT_DOUBLE_EQ(0, TrendBandValue(5, RECT{0, 5, 400, 6}, 0, 100)) << "no height: the minimum";
}

// ---- The control --------------------------------------------------------------------

class TrendControlTest : public ::testing::Test {
protected:
    // Runs before each test, so registering the class must also succeed when it has been done
    // before. Settings is global and the control draws by it, which is why a copy is kept and each
    // test starts from the defaults.
    void SetUp() override
    {
        savedSettings_ = Settings;
        ResetSettings();
        ASSERT_TRUE(RegisterTrendGraphClass(GetModuleHandleW(nullptr)));
        hwnd_ = CreateWindowExW(0, L"KDSTrendClass", L"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, hwnd_);
        // The pixel tests look for colours from akTrendColorSet1, so every slot is set to that
        // table first. MessageResults changes the background slot, and that must not reach a later
        // test.
        for (int i = 0; i < kTrendColorSlots; i++)
            SendMessageW(hwnd_, WM_TREND_SETCOLOR, i, static_cast<LPARAM>(akTrendColorSet1[i]));
    }
    void TearDown() override
    {
        // The window goes while the test's settings are still in place, and only then is the saved
        // block put back.
        DestroyWindow(hwnd_);
        Settings = savedSettings_;
    }
    // The record is a local variable. That works because SendMessageW returns only after the
    // control has handled it. The ASSERT leaves this helper only; the calling test runs on.
    void Configure(DWORD nCurves, DWORD nSamples = 1000)
    {
        TrendInfo info = MakeInfo(nCurves, nSamples);
        ASSERT_EQ(1, SendMessageW(hwnd_, WM_TREND_CONFIG, reinterpret_cast<WPARAM>(&info), 0));
    }
    // The sample travels by address, since a double need not fit into an LPARAM. The result is -1
    // for a curve index at or above nCurves, otherwise 0.
    LRESULT Add(WPARAM iCurve, double d) { return SendMessageW(hwnd_, WM_TREND_ADDVALUES, iCurve, reinterpret_cast<LPARAM>(&d)); }
    // Pixels of colour clr in rows y0..y1 (exclusive) of the plot.
    static int CountIn(const ClientCapture& c, int y0, int y1, COLORREF clr)
    {
        // Counts in the plot's columns only, 0 to 399 at this width, so nothing in the label
        // column can add to the result.
        int n = 0;
        for (int y = y0; y < y1; y++) n += c.CountInRow(y, 0, kWidth - kTrendLabelColumnPx - 1, clr);
        return n;
    }

    static constexpr int kWidth = 451;
    static constexpr int kHeight = 216;   // plot 400 x 200
    HWND hwnd_ = nullptr;
    SettingsBlock savedSettings_;
};

TEST_F(TrendControlTest, MessageResults)
{
    // Five curves of twenty possible: index 5 has a slot in the arrays but is still refused,
    // because the limit is the configured count.
    Configure(5);
    EXPECT_EQ(-1, Add(5, 1.0));
    EXPECT_EQ(-1, Add(20, 1.0)) << "an index at or above nCurves";
    EXPECT_EQ(0, Add(4, 1.0));
    EXPECT_EQ(1, GetTrendRing(hwnd_)->anCount[4]);
    EXPECT_EQ(0, GetTrendRing(hwnd_)->anCount[0]);
    // There are 23 colour slots, 0 to 22, and the last one is the background.
    EXPECT_EQ(-1, SendMessageW(hwnd_, WM_TREND_SETCOLOR, 23, RGB(1, 2, 3)));
    EXPECT_EQ(0, SendMessageW(hwnd_, WM_TREND_SETCOLOR, 22, RGB(1, 2, 3)));
    EXPECT_EQ(RGB(1, 2, 3), GetTrendColor(TREND_CLR_BACK));
    SendMessageW(hwnd_, WM_TREND_HOLD, 1, 0);
    // A held graph answers 0 just as it does for a sample it stores, so the sender cannot tell the
    // two apart. Only the unchanged count shows that the sample was dropped.
    EXPECT_EQ(0, Add(4, 2.0));
    EXPECT_EQ(1, GetTrendRing(hwnd_)->anCount[4]) << "held: refused";
    SendMessageW(hwnd_, WM_TREND_HOLD, 0, 0);
    // Three records are refused in turn: too many curves, a wrong size and a null pointer. Each
    // must leave the configuration of five curves in force, which is checked once after all three.
    TrendInfo bad = MakeInfo(21, 100);
    EXPECT_EQ(0, SendMessageW(hwnd_, WM_TREND_CONFIG, reinterpret_cast<WPARAM>(&bad), 0));
    bad = MakeInfo(3, 100);
    bad.cb = sizeof(TrendInfo) + 8;
    EXPECT_EQ(0, SendMessageW(hwnd_, WM_TREND_CONFIG, reinterpret_cast<WPARAM>(&bad), 0));
    EXPECT_EQ(0, SendMessageW(hwnd_, WM_TREND_CONFIG, 0, 0));
    EXPECT_EQ(5u, GetTrendRing(hwnd_)->info.nCurves) << "refused records keep the configuration";
    SendMessageW(hwnd_, WM_TREND_CLEAR, 0, 0);
    EXPECT_EQ(0, GetTrendRing(hwnd_)->anCount[4]);
}

TEST_F(TrendControlTest, ScrollInputsNeverIndexBelowTheRing)
{
    // With 40 samples in a plot 400 wide, count minus width is -360. Each of the three inputs has
    // to end at 0 instead, or drawing would read before the oldest sample.
    Configure(1, 50);
    for (int k = 0; k < 40; k++) Add(0, k);
    // Fewer samples than pixels: line and page right went to count - W < 0.
    SendMessageW(hwnd_, WM_HSCROLL, SB_LINERIGHT, 0);
    SendMessageW(hwnd_, WM_HSCROLL, SB_PAGERIGHT, 0);
    SendMessageW(hwnd_, WM_KEYDOWN, VK_END, 0);
    ClientCapture capture(hwnd_);
    ASSERT_TRUE(capture.Ok());
    // The curve starts at the oldest sample (0) in column 0.
    EXPECT_EQ(0.0, TrendSampleAt(GetTrendRing(hwnd_), 0, 0, 0));
    EXPECT_GT(CountIn(capture, 0, 200, akTrendColorSet1[0]), 0);
}

TEST_F(TrendControlTest, CurveColoursAppearInTheirOwnBands)
{
    // Two active curves split the 200 rows into an upper and a lower half of 100 each. The mask
    // has one bit per curve, so 0x3 selects curves 0 and 1.
    Settings.TrendView.iTiled = 1;
    Settings.TrendView.iActive = 0x3;
    Configure(2);
    for (int k = 0; k < 100; k++) {
        Add(0, 50);
        Add(1, 50);
    }
    ClientCapture capture(hwnd_);
    ASSERT_TRUE(capture.Ok());
    // 100 equal samples give a level line through 100 columns. Asking for more than 50 pixels
    // leaves room for columns that something else is drawn over.
    EXPECT_GT(CountIn(capture, 0, 100, akTrendColorSet1[0]), 50);
    EXPECT_EQ(0, CountIn(capture, 100, 200, akTrendColorSet1[0]));
    EXPECT_GT(CountIn(capture, 100, 200, akTrendColorSet1[1]), 50);
    EXPECT_EQ(0, CountIn(capture, 0, 100, akTrendColorSet1[1]));
}

TEST_F(TrendControlTest, ActiveNoneShowsTheBackgroundAndBitThreeFillsThePlot)
{
    Settings.TrendView.iTiled = 1;
    Configure(5);
    for (int k = 0; k < 100; k++)
        for (int i = 0; i < 5; i++) Add(i, 90);
    // The setting is changed directly, without a message to the control, so the next capture has
    // to show it by itself.
    Settings.TrendView.iActive = 0;
    {
        ClientCapture capture(hwnd_);
        ASSERT_TRUE(capture.Ok());
        const COLORREF clrBack = static_cast<COLORREF>(Settings.TrendView.iBackClr);
        int cOther = 0;
        // Counts everything that is not background over the whole client area, so labels, legend
        // and grid must be gone too and not just the curves.
        for (int y = 0; y < kHeight; y++) cOther += kWidth - capture.CountInRow(y, 0, kWidth, clrBack);
        EXPECT_EQ(0, cOther);
    }
    // Bands are shared out among the active curves, not the configured ones. With only curve 3
    // active, its band is the entire plot although five curves are configured.
    Settings.TrendView.iActive = 1 << 3;
    {
        ClientCapture capture(hwnd_);
        // 90 of 0..100 over the whole plot (H = 199): the curve at row
        // 200 - 179 = 21, which a band of a fifth could not reach.
        EXPECT_GT(capture.CountInRow(21, 0, 100, akTrendColorSet1[3]), 90);
        EXPECT_EQ(0, CountIn(capture, 0, 200, akTrendColorSet1[0]));
    }
}

TEST_F(TrendControlTest, TwentySplitCurvesInASmallWindowAndFlatOrBrokenCurves)
{
    // Puts the cases that could divide by zero together. With the same 16 rows below the plot as
    // at full height, 24 rows are left for 20 bands, one row each. Every curve also has equal
    // limits, and every seventh sample is NaN. The test asks only that drawing completes.
    Settings.TrendView.iTiled = 1;
    Settings.TrendView.iActive = kTrendAllCurvesMask;
    SetWindowPos(hwnd_, nullptr, 0, 0, kWidth, 40, SWP_NOZORDER | SWP_NOACTIVATE);
    TrendInfo info = MakeInfo(20, 100, 5, 5);   // every curve: minimum equals maximum
    ASSERT_EQ(1, SendMessageW(hwnd_, WM_TREND_CONFIG, reinterpret_cast<WPARAM>(&info), 0));
    for (int k = 0; k < 50; k++)
        for (int i = 0; i < 20; i++) Add(i, (k % 7) ? 5.0 : kNaN);
    ClientCapture capture(hwnd_);
    EXPECT_TRUE(capture.Ok());
}

// ---- Mouse, keys and scroll bar, by messages ------------------------------------------------

// The control with its horizontal scroll bar, sized so that its client area
// is still 451 x 216 (plot 400 x 200); samples of value k at k.
class TrendMouseTest : public TrendControlTest {
protected:
    // Builds on the base class for settings, class registration and colours, then replaces its
    // window by one with a scroll bar. The colours were sent to the first window; the pixel checks
    // expect the new one to show them as well.
    void SetUp() override
    {
        TrendControlTest::SetUp();
        DestroyWindow(hwnd_);
        hwnd_ = CreateWindowExW(0, L"KDSTrendClass", L"", WS_POPUP | WS_HSCROLL, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, hwnd_);
        RECT rcWindow, rcClient;
        GetWindowRect(hwnd_, &rcWindow);
        GetClientRect(hwnd_, &rcClient);
        // The scroll bar takes its rows from the client area. The difference between window and
        // client size is added to the wanted size: with a bar 17 pixels high the client starts at
        // 199 rows, and a window of 233 rows brings it back to 216.
        SetWindowPos(hwnd_, nullptr, 0, 0, kWidth + (rcWindow.right - rcWindow.left) - rcClient.right,
                     kHeight + (rcWindow.bottom - rcWindow.top) - rcClient.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(hwnd_, &rcClient);
        ASSERT_EQ(kWidth, rcClient.right);
        ASSERT_EQ(kHeight, rcClient.bottom);
        // One active curve, so its band is the whole plot and the rows in the scale read-outs
        // follow from a height of 200.
        Settings.TrendView.iTiled = 1;
        Settings.TrendView.iActive = 0x1;
    }
    // Sample k has the value k, so a sample read-out also tells which index was read. This holds
    // while cAdd does not exceed nSamples. Up to 101 samples the scale stays 0 to 100; more of
    // them widen it.
    void Fill(DWORD nSamples, int cAdd)
    {
        Configure(1, nSamples);
        for (int k = 0; k < cAdd; k++) Add(0, k);
    }
    // No button flags are passed in wParam, so a drag has to be followed from the button-down and
    // button-up messages.
    void Mouse(UINT uMsg, int x, int y) { SendMessageW(hwnd_, uMsg, 0, MAKELPARAM(x, y)); }
    // Sends the timer message directly, so a test decides when a tick happens and need not wait
    // for one.
    void Tick() { SendMessageW(hwnd_, WM_TIMER, kTrendTimerIdForTests, 0); }
    // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. If
    // the call fails, the caller gets a zeroed structure.
    TrendCursor Cursor()
    {
        TrendCursor cursor = {};
        EXPECT_TRUE(GetTrendCursor(hwnd_, &cursor));
        return cursor;
    }
    TrendReadout Readout()
    {
        TrendReadout readout = {};
        EXPECT_TRUE(GetTrendReadout(hwnd_, 0, &readout));
        return readout;
    }
    // Cursor-coloured pixels in column x, in rows above every text and the
    // crosshair's horizontal line (the tests hold it lower).
    int CursorPixelsInColumn(int x)
    {
        // Each call captures anew, so the result reflects the messages sent just before it.
        ClientCapture capture(hwnd_);
        EXPECT_TRUE(capture.Ok());
        int n = 0;
        for (int y = 0; y < kCheckedRows; y++) n += capture.Pixel(x, y) == akTrendColorSet1[TREND_CLR_CURSOR];
        return n;
    }

    // Has to be the id under which the control runs its own timer, or Tick would have no effect on
    // scrolling and the scroll bar.
    static constexpr UINT_PTR kTrendTimerIdForTests = 13;
    static constexpr int kCheckedRows = 60;
    // A third of the 60 rows is enough, because the line styles leave gaps.
    static constexpr int kDrawnAtLeast = 20;      // a dotted or dash-dot line over those rows
};

TEST_F(TrendMouseTest, CrosshairReadsTheSampleTheScaleAndTheTime)
{
    // 100 samples in 400 columns leave the graph unscrolled, so the column is the sample's index
    // and its value too.
    Fill(1000, 100);   // newest sample in column 99
    Mouse(WM_LBUTTONDOWN, 99, 100);
    TrendCursor cursor = Cursor();
    EXPECT_TRUE(cursor.fCrosshair);
    EXPECT_EQ(99, cursor.ptCross.x);
    TrendReadout readout = Readout();
    EXPECT_STREQ("99", readout.szSample);
    EXPECT_STREQ("50", readout.szScale) << "(199 - 99) x 100 / 199 at row 100 of a 0..200 band";
    EXPECT_STREQ("0.0s", readout.szTime) << "the newest sample";
    EXPECT_GE(CursorPixelsInColumn(99), kDrawnAtLeast);

    // Row 150 gives (199 - 149) x 100 / 199 = 25.1, shown as 25. The old line must be gone from
    // column 99, so a move has to erase as well as draw.
    Mouse(WM_MOUSEMOVE, 98, 150);
    readout = Readout();
    EXPECT_STREQ("98", readout.szSample);
    EXPECT_STREQ("25", readout.szScale);
    EXPECT_STREQ("-0.5s", readout.szTime) << "one sample before the newest";
    EXPECT_EQ(0, CursorPixelsInColumn(99)) << "the line moved";
    EXPECT_GE(CursorPixelsInColumn(98), kDrawnAtLeast);

    // Column 150 lies 51 samples after the newest in column 99, which gives 25.5 s. There is no
    // sample to read there, and row 250 is outside the band, so the other two texts are empty
    // while the time remains.
    Mouse(WM_MOUSEMOVE, 150, 250);   // past the newest sample, below the band
    readout = Readout();
    EXPECT_STREQ("", readout.szSample);
    EXPECT_STREQ("", readout.szScale);
    EXPECT_STREQ("25.5s", readout.szTime);
    Mouse(WM_MOUSEMOVE, 0, 100);
    EXPECT_STREQ("", Readout().szTime) << "no time at the oldest sample of an unscrolled graph";

    // Releasing the button ends the crosshair and empties all three texts, the time included.
    Mouse(WM_LBUTTONUP, 0, 100);
    EXPECT_FALSE(Cursor().fCrosshair);
    readout = Readout();
    EXPECT_STREQ("", readout.szSample);
    EXPECT_STREQ("", readout.szScale);
    EXPECT_STREQ("", readout.szTime);
    EXPECT_EQ(0, CursorPixelsInColumn(98));
    Mouse(WM_MOUSEMOVE, 50, 100);
    EXPECT_EQ(0, CursorPixelsInColumn(50)) << "moving without the button shows no crosshair";
}

TEST_F(TrendMouseTest, MarkersMeasureAnIntervalAndVanishWhenDroppedOnThemselves)
{
    Fill(1000, 100);
    // Pressing the middle button puts both markers on the same column; moving then carries only
    // the second one. After the release they stay visible and the time shows the distance from the
    // first to the second.
    Mouse(WM_MBUTTONDOWN, 60, 80);
    TrendCursor cursor = Cursor();
    EXPECT_TRUE(cursor.fMarkers);
    EXPECT_TRUE(cursor.fDragging);
    EXPECT_EQ(60, cursor.nMarker1);
    EXPECT_EQ(60, cursor.nMarker2);
    Mouse(WM_MOUSEMOVE, 57, 80);
    EXPECT_EQ(57, Cursor().nMarker2);
    Mouse(WM_MBUTTONUP, 57, 80);
    cursor = Cursor();
    EXPECT_FALSE(cursor.fDragging);
    EXPECT_TRUE(cursor.fMarkers);
    EXPECT_STREQ("-1.5s", Readout().szTime) << "three samples to the left";
    EXPECT_STREQ("", Readout().szSample) << "no crosshair";
    EXPECT_GE(CursorPixelsInColumn(60), kDrawnAtLeast);
    EXPECT_GE(CursorPixelsInColumn(57), kDrawnAtLeast);

    // A new press replaces the pair at 60 and 57. Released on the same column it measures nothing,
    // so both markers are removed, and column 60 is checked to see that the old pair is gone as
    // well.
    Mouse(WM_MBUTTONDOWN, 80, 80);
    Mouse(WM_MBUTTONUP, 80, 80);
    EXPECT_FALSE(Cursor().fMarkers);
    EXPECT_STREQ("", Readout().szTime);
    EXPECT_EQ(0, CursorPixelsInColumn(80));
    EXPECT_EQ(0, CursorPixelsInColumn(60));
}

TEST_F(TrendMouseTest, DraggingAMarkerNearAnEdgeScrollsAtEachTick)
{
    Fill(2000, 1000);   // W 400: the newest at the right edge, nScroll 600
    ASSERT_EQ(600, Cursor().nScroll);
    Mouse(WM_MBUTTONDOWN, 200, 80);
    // Markers are kept as sample positions and not as columns: column 200 plus a scroll of 600 is
    // 800. That way the first marker stays on its sample while the graph scrolls under it.
    EXPECT_EQ(800, Cursor().nMarker1);
    Mouse(WM_MOUSEMOVE, 10, 80);   // within 20 px of the left edge
    EXPECT_TRUE(Cursor().fAutoScrollLeft);
    struct Step {
        int x;                     // the mouse moves here first
        int nScroll, nMarker2;     // after the tick
    };
    // A tick scrolls by 100 and the second marker follows the mouse: at column 10 the scroll goes
    // from 600 to 500 and the marker to 510. Column 446 lies right of the plot but still counts as
    // near its edge, and 446 + 600 = 1046 shows that the marker may pass the last sample, 999.
    const Step steps[] = {
        {10, 500, 510},  {10, 400, 410},
        {kWidth - 5, 500, 946}, {kWidth - 5, 600, 1046},
        {kWidth - 5, 600, 1046},   // 600 > 1000 - 400 - 100: the end is reached
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.x);
        Mouse(WM_MOUSEMOVE, step.x, 80);
        Tick();
        EXPECT_EQ(step.nScroll, Cursor().nScroll);
        EXPECT_EQ(step.nMarker2, Cursor().nMarker2);
    }
    Mouse(WM_MOUSEMOVE, 200, 80);
    TrendCursor cursor = Cursor();
    EXPECT_FALSE(cursor.fAutoScrollLeft);
    EXPECT_FALSE(cursor.fAutoScrollRight);
    Tick();
    EXPECT_EQ(600, Cursor().nScroll) << "away from the edges nothing scrolls";
    // The release also sets the second marker: 150 + 600 = 750, fifty samples before the first at
    // 800.
    Mouse(WM_MBUTTONUP, 150, 80);
    cursor = Cursor();
    EXPECT_FALSE(cursor.fDragging);
    EXPECT_EQ(750, cursor.nMarker2);
    EXPECT_STREQ("-25.0s", Readout().szTime) << "fifty samples to the left";
}

// iStart has to be a multiple of the line step, because the test gets there by pressing Right.
// iThumb is used by the two thumb messages only.
struct ScrollMessageCase {
    const char* name;
    UINT uMsg;
    WPARAM wParam;
    int iStart;      // nScroll before (a multiple of 10)
    int iThumb;      // the scroll bar's position for a thumb message
    int expected;
};

// 1000 samples in a plot 400 wide: nScroll runs from 0 to 600.
TEST_F(TrendMouseTest, ScrollBarKeysAndWheelMoveThroughTheHistory)
{
    Fill(2000, 1000);
    // Without a range the thumb cases would fail: SetScrollPos cuts a position to the bar's range,
    // which is 0 to 100 by default, so 250 could not be set.
    Tick();   // the scroll bar gets its range
    const WPARAM kWheelForward = MAKEWPARAM(0, WHEEL_DELTA);
    // The turn is a signed value in the upper word of wParam. The cast to WORD keeps the bits of
    // the negative number without spilling into the rest.
    const WPARAM kWheelBackward = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA));
    const ScrollMessageCase cases[] = {
        {"bar line left", WM_HSCROLL, SB_LINELEFT, 300, 0, 290},
        {"bar line left at 0", WM_HSCROLL, SB_LINELEFT, 0, 0, 0},
        {"bar line right", WM_HSCROLL, SB_LINERIGHT, 300, 0, 310},
        {"bar line right near the end", WM_HSCROLL, SB_LINERIGHT, 600, 0, 600},
        {"bar page left", WM_HSCROLL, SB_PAGELEFT, 500, 0, 100},
        {"bar page left near the start", WM_HSCROLL, SB_PAGELEFT, 300, 0, 0},
        {"bar page right", WM_HSCROLL, SB_PAGERIGHT, 100, 0, 500},
        {"bar page right near the end", WM_HSCROLL, SB_PAGERIGHT, 300, 0, 600},
        {"bar thumb", WM_HSCROLL, SB_THUMBPOSITION, 0, 250, 250},
        {"bar thumb tracking", WM_HSCROLL, SB_THUMBTRACK, 0, 420, 420},
        {"bar left end", WM_HSCROLL, SB_LEFT, 300, 0, 0},
        {"bar right end", WM_HSCROLL, SB_RIGHT, 300, 0, 600},
        {"Home", WM_KEYDOWN, VK_HOME, 300, 0, 0},
        {"End", WM_KEYDOWN, VK_END, 300, 0, 600},
        {"Page Up", WM_KEYDOWN, VK_PRIOR, 500, 0, 100},
        {"Page Down", WM_KEYDOWN, VK_NEXT, 100, 0, 500},
        {"Left", WM_KEYDOWN, VK_LEFT, 300, 0, 290},
        {"Up", WM_KEYDOWN, VK_UP, 300, 0, 290},
        {"Right", WM_KEYDOWN, VK_RIGHT, 300, 0, 310},
        {"Down", WM_KEYDOWN, VK_DOWN, 300, 0, 310},
        {"other key", WM_KEYDOWN, 'A', 300, 0, 300},
        {"wheel forward", WM_MOUSEWHEEL, kWheelForward, 300, 0, 290},
        {"wheel backward", WM_MOUSEWHEEL, kWheelBackward, 300, 0, 310},
        {"wheel backward at the end", WM_MOUSEWHEEL, kWheelBackward, 600, 0, 600},
    };
    for (const ScrollMessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Home and then repeated Right bring each case to its start, 30 presses for 300. The
        // ASSERT after the loop stops the test if these keys themselves do not work.
        SendMessageW(hwnd_, WM_KEYDOWN, VK_HOME, 0);
        for (int i = 0; i < c.iStart / kTrendScrollLine; i++) SendMessageW(hwnd_, WM_KEYDOWN, VK_RIGHT, 0);
        ASSERT_EQ(c.iStart, Cursor().nScroll);
        // The thumb messages are sent with 0 in the upper word of wParam, so the control can learn
        // the position only from the scroll bar. It is therefore set there first.
        if (c.uMsg == WM_HSCROLL && (c.wParam == SB_THUMBPOSITION || c.wParam == SB_THUMBTRACK))
            SetScrollPos(hwnd_, SB_HORZ, c.iThumb, FALSE);
        SendMessageW(hwnd_, c.uMsg, c.wParam, 0);
        EXPECT_EQ(c.expected, Cursor().nScroll);
        // The next tick shows it on the scroll bar.
        Tick();
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(hwnd_, SB_HORZ, &si));
        EXPECT_EQ(c.expected, si.nPos);
        // The bar's range is the number of samples and its page the plot's width, so the thumb's
        // size shows how much of the history is visible.
        EXPECT_EQ(1000, si.nMax);
        EXPECT_EQ(400u, si.nPage);
    }
    // Scrolled back, new samples leave the view where it is; at the end it
    // follows them.
    SendMessageW(hwnd_, WM_KEYDOWN, VK_HOME, 0);
    // The ring holds 2000, so it is not full and the count grows to 1001. The end therefore moves
    // to 1001 - 400 = 601, and one more sample carries a view at the end to 602.
    Add(0, 1000);
    EXPECT_EQ(0, Cursor().nScroll);
    SendMessageW(hwnd_, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(601, Cursor().nScroll);
    Add(0, 1001);
    EXPECT_EQ(602, Cursor().nScroll);
}

// ---- The view, its curves and commands ---------------------------------------------------

// 25 trend parameters (names with and without a short name), one without
// the trend flag and one unavailable.
std::vector<ParDefinition> TrendDefs()
{
    std::vector<ParDefinition> defs;
    const ParDefinition plain = {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, PARF_TREND};
    // Differs from the plain definition in its flag: without PARF_TREND, row 0 must not be chosen
    // although StartBase makes it available.
    const ParDefinition none = {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, PARF_WORKDATA};
    defs.push_back(none);
    // 26 rows, numbered 1 to 26. One of them stays unavailable, which leaves the 25 candidates.
    for (int i = 0; i < 26; i++) defs.push_back(plain);
    return defs;
}

class TrendViewTest : public ::testing::Test {
protected:
    // The three window classes are the graph, the view and the colour samples of the dialog. The
    // parameter base is initialised here but gets its rows only in StartBase, so a test can do
    // without them.
    void SetUp() override
    {
        savedSettings_ = Settings;
        ResetSettings();
        ASSERT_TRUE(RegisterTrendGraphClass(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(RegisterTrendViewClass(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(RegisterColorSampleClass(GetModuleHandleW(nullptr)));
        InitParBase();
        ASSERT_TRUE(frame_.Ok());
    }
    void TearDown() override
    {
        // The windows are closed and their messages handled before the parameter base goes,
        // because the view takes its curves and names from it. The closing calls run after every
        // test, also when nothing was opened. The chooser is reset so that it does not reach the
        // next test.
        CloseTrendColorsDialog();
        SetTrendColorChooser(nullptr);
        CloseTrendView();
        PumpTestMessages();
        DestroyParBase();
        ExitParBase();
        Settings = savedSettings_;
    }
    void StartBase(int cAvailable)
    {
        // Kept in a member, so the array handed to fCreateParBase lives as long as the test.
        defs_ = TrendDefs();
        ASSERT_TRUE(fCreateParBase(defs_.data(), static_cast<DWORD>(defs_.size())));
        SetParAvail(0, 1);
        // The added comparison skips row 4: 1, 2 and 3 stay as they are, 4 becomes 5, and 25
        // becomes 26. Availability is set before ParBaseInitOk reports the base as ready.
        for (int i = 1; i <= cAvailable; i++) SetParAvail(static_cast<DWORD>(i + (i > 3)), 1);  // row 4 stays off
        ParBaseInitOk();
        PumpTestMessages();
    }
    std::wstring MenuText(UINT idCommand)
    {
        // The buffer starts with a text that no menu entry is expected to have, so a call that
        // writes nothing can be seen in the result.
        wchar_t sz[128] = L"unchanged";
        GetTrendCurveMenuText(idCommand, sz, 128);
        return sz;
    }

    MdiTestFrame frame_;
    std::vector<ParDefinition> defs_;
    SettingsBlock savedSettings_;
};

TEST_F(TrendViewTest, TwentyFiveTrendParametersGiveTheFirstTwenty)
{
    StartBase(25);
    DWORD adw[kTrendMaxCurves];
    // The 25 candidates are cut to the size of the array. After the skipped row 4 the row is the
    // index plus 2, so index 3 is row 5 and index 19 is row 21.
    ASSERT_EQ(20, ChooseTrendCurves(adw, kTrendMaxCurves));
    EXPECT_EQ(1u, adw[0]) << "row 0 has no trend flag";
    EXPECT_EQ(3u, adw[2]);
    EXPECT_EQ(5u, adw[3]) << "row 4 is not available";
    EXPECT_EQ(21u, adw[19]);
    OpenTrendView();
    PumpTestMessages();
    ASSERT_TRUE(IsTrendViewOpen());
    EXPECT_EQ(20, GetTrendCurveCount());
    const TrendRing* pRing = GetTrendRing(GetTrendGraphWindow());
    ASSERT_NE(nullptr, pRing);
    EXPECT_EQ(20u, pRing->info.nCurves);
    EXPECT_EQ(kTrendSamplesPerCurve, pRing->info.nSamples);
    EXPECT_EQ(kTrendSamplePeriodMs, pRing->info.dwPeriodMs);
    // The limits and the resolution come from the texts of the parameter definition, "20" and
    // "0.01", and have to arrive in the graph as numbers.
    EXPECT_DOUBLE_EQ(20, pRing->info.adMax[0]);
    EXPECT_DOUBLE_EQ(0.01, pRing->info.adResolution[0]);
    EXPECT_TRUE(IsTrendCurveEnabled(IDM_TREND_CURVE20));
    wchar_t szLong[256], szShort[256];
    GetParName(1, szLong, 256, FALSE);
    GetParName(1, szShort, 256, TRUE);
    // The short name is added in brackets only when it differs from the long one. The expected
    // text is built from GetParName, so the test does not depend on the wording of the names.
    const std::wstring expected =
        wcscmp(szLong, szShort) ? std::wstring(szLong) + L" (" + szShort + L")" : std::wstring(szLong);
    EXPECT_EQ(expected, MenuText(IDM_TREND_CURVE1));
    EXPECT_EQ(std::string(pRing->info.aszName[0]).size() > 0, true);
    wchar_t szShortBuffer[4] = L"xxx";
    GetTrendCurveMenuText(IDM_TREND_CURVE1, szShortBuffer, 4);
    EXPECT_EQ(3u, wcslen(szShortBuffer)) << "cut to the buffer";
    wchar_t szOne[1] = {L'x'};
    GetTrendCurveMenuText(IDM_TREND_CURVE1, szOne, 1);
    EXPECT_EQ(L'x', szOne[0]) << "a buffer below 2 is left alone";
}

TEST_F(TrendViewTest, NoTrendParameterDisablesEveryCurveCommand)
{
    // Even with no trend row available, row 0 is, so this also shows that availability alone does
    // not make a curve.
    StartBase(0);
    OpenTrendView();
    PumpTestMessages();
    EXPECT_EQ(0, GetTrendCurveCount());
    for (UINT id = IDM_TREND_CURVE1; id <= IDM_TREND_CURVE20; id++) {
        EXPECT_FALSE(IsTrendCurveEnabled(id));
        // A command without a curve gets a single dot as its text, both while the view is open
        // with no curves and after it has been closed.
        EXPECT_EQ(L".", MenuText(id));
    }
    CloseTrendView();
    EXPECT_EQ(L".", MenuText(IDM_TREND_CURVE1)) << "closed";
}

// The view hands keys and wheel turns to its control.
TEST_F(TrendViewTest, KeysAndWheelReachTheGraph)
{
    StartBase(1);
    OpenTrendView();
    PumpTestMessages();
    HWND hwndGraph = GetTrendGraphWindow();
    ASSERT_NE(nullptr, hwndGraph);
    TrendCursor cursor = {};
    ASSERT_TRUE(GetTrendCursor(hwndGraph, &cursor));
    // The plot's width depends on the frame's size here, so the number of samples is derived from
    // it: 300 more than fit, which gives something to scroll through.
    const int cSamples = cursor.nPlotWidth + 300;
    for (int k = 0; k < cSamples; k++) {
        const double d = k;
        SendMessageW(hwndGraph, WM_TREND_ADDVALUES, 0, reinterpret_cast<LPARAM>(&d));
    }
    GetTrendCursor(hwndGraph, &cursor);
    const TrendRing* pRing = GetTrendRing(hwndGraph);
    ASSERT_NE(nullptr, pRing);
    // Guards the steps below: if the view were not scrolled by more than one line, Home and the
    // wheel could pass without doing anything.
    ASSERT_GT(cursor.nScroll, kTrendScrollLine);
    // The count is taken from the ring and not from cSamples, so the check also holds if the view
    // has added samples of its own.
    EXPECT_EQ(pRing->anCount[0] - cursor.nPlotWidth, cursor.nScroll) << "the newest at the right edge";
    SendMessageW(GetTrendViewWindow(), WM_KEYDOWN, VK_HOME, 0);
    GetTrendCursor(hwndGraph, &cursor);
    EXPECT_EQ(0, cursor.nScroll);
    // A turn backward from the start moves one line towards the newest sample. Both messages go to
    // the view, but the change is read from the graph.
    SendMessageW(GetTrendViewWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    GetTrendCursor(hwndGraph, &cursor);
    EXPECT_EQ(kTrendScrollLine, cursor.nScroll);
    EXPECT_FALSE(GetTrendCursor(GetTrendViewWindow(), &cursor)) << "the view is no trend control";
}

TEST_F(TrendViewTest, SelectAllToggleAndTheDefaultColourSets)
{
    // 65535 is sixteen set bits, so by default curves 1 to 16 are shown and 17 is not. All twenty
    // give 0xFFFFF, and toggling curve 20 clears bit 19, which leaves 0x7FFFF.
    EXPECT_EQ(65535, Settings.TrendView.iActive);
    EXPECT_FALSE(IsTrendCurveActive(IDM_TREND_CURVE17));
    SelectAllTrendCurves(TRUE);
    EXPECT_EQ(0xFFFFF, Settings.TrendView.iActive);
    EXPECT_TRUE(IsTrendCurveActive(IDM_TREND_CURVE20));
    ToggleTrendCurve(IDM_TREND_CURVE20);
    EXPECT_EQ(0x7FFFF, Settings.TrendView.iActive);
    SelectAllTrendCurves(FALSE);
    EXPECT_EQ(0, Settings.TrendView.iActive);

    // The sets of the table, as red, green, blue.
    struct Rgb {
        int r, g, b;
    };
    // Written as separate red, green and blue values, so the comparison also catches a table entry
    // with its bytes in the wrong order. The last of the 23 entries is the background.
    const Rgb set1[] = {{192, 192, 0},   {0, 192, 192}, {192, 0, 192}, {0, 255, 0},     {255, 0, 0},
                        {0, 0, 255},     {64, 64, 64},  {255, 140, 0}, {128, 128, 0},   {0, 128, 128},
                        {128, 0, 128},   {0, 128, 0},   {128, 0, 0},   {0, 0, 128},     {64, 0, 128},
                        {128, 128, 255}, {128, 64, 0},  {255, 128, 255}, {255, 0, 128}, {128, 0, 255},
                        {192, 192, 192}, {0, 0, 0},     {255, 255, 255}};
    const Rgb set2[] = {{255, 255, 0},   {0, 192, 192},   {255, 0, 255},   {0, 255, 0},     {255, 0, 0},
                        {96, 96, 255},   {255, 128, 0},   {255, 255, 128}, {128, 255, 255}, {255, 128, 255},
                        {128, 255, 128}, {255, 128, 128}, {64, 128, 255},  {255, 192, 128}, {255, 255, 192},
                        {192, 255, 255}, {255, 192, 255}, {192, 255, 192}, {255, 192, 192}, {192, 192, 255},
                        {128, 128, 128}, {255, 255, 255}, {0, 0, 0}};
    for (int i = 0; i < kTrendColorSlots; i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(RGB(set1[i].r, set1[i].g, set1[i].b), akTrendColorSet1[i]);
        EXPECT_EQ(RGB(set2[i].r, set2[i].g, set2[i].b), akTrendColorSet2[i]);
        // The settings keep the background apart from the other colours, so the slots from
        // kTrendUserColours on are compared with iBackClr.
        const COLORREF clrSetting = static_cast<COLORREF>(
            i < kTrendUserColours ? Settings.TrendView.aiUserClr[i] : Settings.TrendView.iBackClr);
        EXPECT_EQ(akTrendColorSet1[i], clrSetting) << "set 1 is the settings' default";
    }
}

// Takes the place of the colour selection so that no modal dialog waits for a user. This green is
// in neither of the two sets, so finding it later proves that it came through the chooser.
BOOL ChooseGreen(HWND, COLORREF* pclr, COLORREF*)
{
    *pclr = RGB(0, 200, 0);
    return TRUE;
}

TEST_F(TrendViewTest, ColourDialogAcceptAppliesAtOnceAndCloseChangesNothing)
{
    StartBase(3);
    OpenTrendView();
    PumpTestMessages();
    SetTrendColorChooser(ChooseGreen);
    const SettingsBlock before = Settings;
    ShowTrendColorsDialog(hwndFrame);
    HWND hDlg = GetTrendColorsDialog();
    ASSERT_NE(nullptr, hDlg);
    // Changes a colour, loads set 2 and changes the colour again, then cancels. The dialog has to
    // keep all this to itself: neither the settings nor the graph's colours may differ afterwards.
    SendMessageW(hDlg, WM_COMMAND, IDC_TREND_COLOR_FIRST + 2, 0);
    SendMessageW(hDlg, WM_COMMAND, IDC_TREND_DEFAULTS2, 0);
    SendMessageW(hDlg, WM_COMMAND, IDC_TREND_COLOR_FIRST + 2, 0);
    SendMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
    PumpTestMessages();
    EXPECT_EQ(nullptr, GetTrendColorsDialog());
    EXPECT_EQ(0, memcmp(&before.TrendView, &Settings.TrendView, sizeof before.TrendView));
    EXPECT_EQ(akTrendColorSet1[2], GetTrendColor(2)) << "the graph keeps its colours";

    ShowTrendColorsDialog(hwndFrame);
    hDlg = GetTrendColorsDialog();
    ASSERT_NE(nullptr, hDlg);
    // The order matters: the defaults replace every colour, so the single one is chosen after
    // them. Accepting then has to store set 2 with green in slot 2, in the settings and in the
    // graph at once.
    SendMessageW(hDlg, WM_COMMAND, IDC_TREND_DEFAULTS2, 0);
    SendMessageW(hDlg, WM_COMMAND, IDC_TREND_COLOR_FIRST + 2, 0);
    SendMessageW(hDlg, WM_COMMAND, IDC_TREND_ACCEPT, 0);
    EXPECT_NE(nullptr, GetTrendColorsDialog()) << "Accept stays open";
    EXPECT_EQ(static_cast<int>(RGB(0, 200, 0)), Settings.TrendView.aiUserClr[2]);
    EXPECT_EQ(static_cast<int>(akTrendColorSet2[0]), Settings.TrendView.aiUserClr[0]);
    EXPECT_EQ(static_cast<int>(akTrendColorSet2[kTrendSetBackground]), Settings.TrendView.iBackClr);
    EXPECT_EQ(RGB(0, 200, 0), GetTrendColor(2));
    EXPECT_EQ(akTrendColorSet2[kTrendSetBackground], GetTrendColor(TREND_CLR_BACK));
    SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
    PumpTestMessages();
    EXPECT_EQ(nullptr, GetTrendColorsDialog());
}

// Every text of dialog 171 fits its control, and OK is the default button.
TEST_F(TrendViewTest, ColourDialogTextsFitAndOkIsTheDefault)
{
    // Opened without a parameter base or a view, so the dialog must not depend on either.
    ShowTrendColorsDialog(hwndFrame);
    HWND hDlg = GetTrendColorsDialog();
    ASSERT_NE(nullptr, hDlg);
    // DM_GETDEFID returns the button's id in the low word and a marker in the high word, so the
    // whole result would not equal IDOK.
    EXPECT_EQ(IDOK, LOWORD(SendMessageW(hDlg, DM_GETDEFID, 0, 0)));
    HDC hdc = GetDC(hDlg);
    for (HWND h = GetWindow(hDlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        wchar_t szClass[64], szText[128];
        GetClassNameW(h, szClass, 64);
        // Push buttons, check boxes and group boxes all have this class; other controls are not
        // measured.
        if (lstrcmpiW(szClass, L"Button") != 0) continue;
        GetWindowTextW(h, szText, 128);
        // A device context from GetDC starts with the system font. Without the control's own font
        // the measured width would not be the one drawn.
        HGDIOBJ hOld = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
        RECT rcText = {0, 0, 0, 0};
        // DT_CALCRECT only measures: it sets the rectangle to the text's size and draws nothing.
        DrawTextW(hdc, szText, -1, &rcText, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(hdc, hOld);
        RECT rc;
        GetClientRect(h, &rc);
        const bool fCheck = (GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX;
        // A check box needs room for its box as well as the text, so the width of a check mark and
        // a gap are added. Other buttons get 4 pixels for their edges.
        const int cxBox = fCheck ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 4;
        EXPECT_LE(rcText.right + cxBox, rc.right) << std::string(szText, szText + wcslen(szText));
    }
    ReleaseDC(hDlg, hdc);
}

}  // namespace
