// The overview and the actual-values graph end to end: the real N-Bus module
// over the real serial layer against the simulator's heater, which starts
// heating at once and moves its values, with both views open in a test MDI
// frame. The overview's layout comes from the module's own record.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "tests/support/frame_stub.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/scoped_module.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "ui/overview.h"
#include "ui/overview_paint.h"
#include "ui/trend_view.h"
#include "ui/ui.h"

namespace {

const int kSimPort = TestComPort(0);
const DWORD kBoundMs = 60000;            // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;
const DWORD kSupplyVoltageRow = 32;      // the supply voltage, 0..20 V
const double kSimVoltageLow = 12.3;      // the simulator's ripple around 12.5 V
const double kSimVoltageHigh = 12.7;
const int kCurves = 20;

class ViewsNBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings_ = Settings;
        ResetSettings();
        ASSERT_TRUE(frame_.Ok());
        // The module posts its requests to the frame stub; the views live in
        // the MDI frame's client.
        hwndFrame = stub_.Window();
        fUsbAdapter = FALSE;
        Settings.Setting.iComPort = kSimPort;
        dwCycleTime = kLongCycleMs;
        iCurDevice = 0;
        RegisterOverviewClass(GetModuleHandleW(nullptr));
        RegisterTrendGraphClass(GetModuleHandleW(nullptr));
        RegisterTrendViewClass(GetModuleHandleW(nullptr));
        InitParBase();
        InitNBus();
    }
    void TearDown() override
    {
        StopNBus();
        CloseOverview();
        CloseTrendView();
        PumpTestMessages();
        ExitNBus();
        ExitParBase();
        Settings = savedSettings_;
    }
    // The supply-voltage bar of the module's layout and its inner width.
    static bool FindVoltageBar(const RECT& rcClient, RECT* prcInner, const OverviewItem** ppItem)
    {
        const OverviewItem* pItems = nullptr;
        const int n = GetDeviceEntry(iCurDevice)->pfnGetOverviewLayout(&pItems);
        for (int i = 0; i < n; i++) {
            if (pItems[i].wKind != OVI_BAR || pItems[i].dwPar != kSupplyVoltageRow) continue;
            RECT rc = GetOverviewItemRect(&rcClient, &pItems[i]);
            const int nFrame = GetOverviewFrameWidth(rc.right - rc.left, rc.bottom - rc.top);
            InflateRect(&rc, -nFrame, -nFrame);
            *prcInner = rc;
            *ppItem = &pItems[i];
            return true;
        }
        return false;
    }

    // First in, last out: the module's line, cycle, record and frame put
    // back after the frames have gone.
    const ScopedProgramFields fields_;
    MdiTestFrame frame_;
    FrameStub stub_;
    ScopedMsgBoxScript boxes_;
    SettingsBlock savedSettings_;        // every section, which the fixture resets
};

TEST_F(ViewsNBusTest, PanelAndGraphFollowTheHeaterAndKeepOrGreyAtStop)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 start=heating"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    OpenOverview();
    OpenTrendView();
    ASSERT_TRUE(IsOverviewOpen());
    ASSERT_TRUE(IsTrendViewOpen());
    StartNBus();
    ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() && GetOverviewItemCount() > 0; }, kBoundMs));
    ASSERT_TRUE(PumpMessagesUntil(
        [] {
            double d = 0;
            return GetParValid(kSupplyVoltageRow) && GetParValue(kSupplyVoltageRow, PVK_DOUBLE, 0, &d) && d > 0;
        },
        kBoundMs));

    // The bar shows the voltage the simulator sent, 0..20 V over its width.
    double dVolts = 0;
    GetParValue(kSupplyVoltageRow, PVK_DOUBLE, 0, &dVolts);
    EXPECT_GE(dVolts, kSimVoltageLow);
    EXPECT_LE(dVolts, kSimVoltageHigh);
    ClientCapture panel(GetOverviewWindow());
    ASSERT_TRUE(panel.Ok());
    RECT rcInner;
    const OverviewItem* pBar = nullptr;
    ASSERT_TRUE(FindVoltageBar(RECT{0, 0, panel.Width(), panel.Height()}, &rcInner, &pBar));
    const int cxInner = rcInner.right - rcInner.left;
    // The value's text is drawn over the bar: a row that it leaves free.
    int y = -1;
    for (int row = rcInner.top; row < rcInner.bottom && y < 0; row++) {
        if (panel.CountInRow(row, rcInner.left, rcInner.right, pBar->clrOn) +
                panel.CountInRow(row, rcInner.left, rcInner.right, pBar->clrBack) ==
            cxInner)
            y = row;
    }
    ASSERT_GE(y, 0) << "no row of the bar free of text";
    const int cFill = panel.CountInRow(y, rcInner.left, rcInner.right, pBar->clrOn);
    EXPECT_GE(cFill, GetOverviewBarFill(cxInner, kSimVoltageLow, 0, 20) - 1);
    EXPECT_LE(cFill, GetOverviewBarFill(cxInner, kSimVoltageHigh, 0, 20) + 1);
    EXPECT_EQ(pBar->clrOn, panel.Pixel(rcInner.left, y)) << "filled from the left";

    // Twenty curves whose samples grow every 500 ms.
    ASSERT_TRUE(PumpMessagesUntil([] { return GetTrendCurveCount() > 0; }, kBoundMs));
    EXPECT_EQ(kCurves, GetTrendCurveCount());
    const TrendRing* pRing = GetTrendRing(GetTrendGraphWindow());
    ASSERT_NE(nullptr, pRing);
    const int cFirst = pRing->anCount[0];
    ASSERT_TRUE(PumpMessagesUntil([&] { return pRing->anCount[0] >= cFirst + 3; }, kBoundMs));
    EXPECT_EQ(pRing->anCount[0], pRing->anCount[kCurves - 1]);

    // Stop: the panel greys, the graph keeps its picture.
    StopNBus();
    PumpTestMessages();
    const int cKept = pRing->anCount[0];
    EXPECT_EQ(0, GetOverviewItemCount());
    ClientCapture grey(GetOverviewWindow());
    EXPECT_EQ(grey.Width(), grey.CountInRow(y, 0, grey.Width(), kOverviewBackColor));
    ClientCapture graph(GetTrendGraphWindow());
    ASSERT_TRUE(graph.Ok());
    const COLORREF clrBack = static_cast<COLORREF>(Settings.TrendView.iBackClr);
    int cDrawn = 0;
    for (int row = 0; row < graph.Height(); row += 3) cDrawn += graph.Width() - graph.CountInRow(row, 0, graph.Width(), clrBack);
    EXPECT_GT(cDrawn, 0) << "the last picture stays";
    // The sampling timer goes on ticking, but nothing more is sampled.
    for (int i = 0; i < 2; i++) SendMessageW(GetTrendViewWindow(), WM_TIMER, kTrendSampleTimerId, 0);
    PumpTestMessages();
    EXPECT_EQ(cKept, pRing->anCount[0]);
    sim.Stop();
}

}  // namespace
