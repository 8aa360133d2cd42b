// Every device's overview and graph legend as the views draw them, at the
// view's default size and tiled beside two other views: no two labels
// overlap or touch, and none is cut unless it ends in the ellipsis. Once the
// lamps' abbreviations ran together ("T15" and "OOS" read "T153OOS"), the
// graph's legend read "SetTempCurTemp" and its scale labels were cut
// ("5000 [1/"), and the tiled overview cut "Current tempera".
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/ui/device_rows.h"
#include "ui/label_fit.h"
#include "ui/overview_paint.h"
#include "ui/trend_graph.h"
#include "ui/trend_view.h"
#include "ui/ui.h"

namespace {

// Every device record that has a module with a layout.
std::vector<DeviceRows> AllDeviceRows()
{
    std::vector<DeviceRows> all;
    for (const auto& family : {NBusFamilyDeviceRows(), KLineDeviceRows(), SpecialDeviceRows(), PwmDeviceRows()})
        all.insert(all.end(), family.begin(), family.end());
    return all;
}

// Client sizes of the overview and the graph view in the frame of a fresh
// account (698 x 644): the size an MDI child opens at, and a third of the
// MDI client's width when the views are tiled three side by side.
struct ViewSize {
    const char* pszName;
    int cx, cy;
};
const ViewSize kViewSizes[] = {
    {"default size", 509, 378},
    {"tiled", 222, 512},
};

// A label and the layout item it belongs to (-1: the graph's).
struct ItemLabel {
    DrawnLabel label;
    int iItem;
};

std::vector<ItemLabel> drawnLabels;    // the observer's, in the test's thread
int iPaintedItem = -1;                 // the item being painted

void RecordLabel(const DrawnLabel& label) { drawnLabels.push_back({label, iPaintedItem}); }

class LabelRecorder {
public:
    LabelRecorder()
    {
        drawnLabels.clear();
        SetLabelObserver(RecordLabel);
    }
    ~LabelRecorder() { SetLabelObserver(nullptr); }
    LabelRecorder(const LabelRecorder&) = delete;
    LabelRecorder& operator=(const LabelRecorder&) = delete;
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Describe(const DrawnLabel& label)
{
    std::ostringstream s;
    s << "\"" << Narrow(label.shown) << "\" (of \"" << Narrow(label.text) << "\") at " << label.rcText.left << ","
      << label.rcText.top << "-" << label.rcText.right << "," << label.rcText.bottom << " in box "
      << label.rcBox.left << "," << label.rcBox.top << "-" << label.rcBox.right << "," << label.rcBox.bottom;
    return s.str();
}

bool EndsWithEllipsis(const std::wstring& text)
{
    const std::wstring ellipsis = kLabelEllipsis;
    return text.size() >= ellipsis.size() && text.compare(text.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0;
}

// Items of the same rectangle are one place of the layout, shared by
// parameters of which only one is available (the same quantity in two
// units, a value of another unit generation): their labels never show
// together.
bool SharePlace(const ItemLabel& a, const ItemLabel& b, const std::vector<RECT>& itemRects)
{
    if (a.iItem < 0 || b.iItem < 0 || a.iItem == b.iItem) return false;
    return EqualRect(&itemRects[a.iItem], &itemRects[b.iItem]) != FALSE;
}

// What is wrong with the labels of one picture, one line each.
std::vector<std::string> LabelProblems(const std::vector<ItemLabel>& items, const std::vector<RECT>& itemRects = {})
{
    std::vector<std::string> problems;
    for (const ItemLabel& item : items) {
        const DrawnLabel& label = item.label;
        if (label.text.empty()) continue;
        if (label.shown.empty()) {
            // Twenty legend cells in a tiled graph are narrower than "...".
            if (!label.fNoRoom) problems.push_back("not shown at all: " + Describe(label));
            continue;
        }
        if (label.shown != label.text) {
            const std::wstring head = label.shown.substr(0, label.shown.size() - wcslen(kLabelEllipsis));
            if (!EndsWithEllipsis(label.shown) || label.text.compare(0, head.size(), head) != 0)
                problems.push_back("changed without an ellipsis: " + Describe(label));
        }
        if (label.rcText.left < label.rcBox.left || label.rcText.right > label.rcBox.right)
            problems.push_back("cut at its box: " + Describe(label));
    }
    for (size_t a = 0; a < items.size(); a++) {
        for (size_t b = a + 1; b < items.size(); b++) {
            const DrawnLabel& la = items[a].label;
            const DrawnLabel& lb = items[b].label;
            const RECT& ra = la.rcText;
            const RECT& rb = lb.rcText;
            if (la.shown.empty() || lb.shown.empty() || SharePlace(items[a], items[b], itemRects)) continue;
            const bool fSameLines = ra.top < rb.bottom && rb.top < ra.bottom;
            // At least one pixel between them, so that they do not read as one.
            const bool fTouching = ra.left <= rb.right && rb.left <= ra.right;
            if (fSameLines && fTouching)
                problems.push_back("overlap: " + Describe(la) + " and " + Describe(lb));
            // A text item fills its box before its text: a later item's
            // box must not reach an earlier item's text.
            RECT rcMeet;
            if (items[a].iItem >= 0 && items[b].iItem != items[a].iItem && IntersectRect(&rcMeet, &ra, &lb.rcBox))
                problems.push_back("covered by a later box: " + Describe(la) + " under " + Describe(lb));
        }
    }
    return problems;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return all;
}

class DeviceLabelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings_ = Settings;
        ResetSettings();
        ASSERT_TRUE(RegisterTrendGraphClass(GetModuleHandleW(nullptr)));
        InitParBase();
    }
    void TearDown() override
    {
        DestroyParBase();
        ExitParBase();
        Settings = savedSettings_;
    }
    // The device's base with every parameter available and valid, each
    // number at its maximum (the widest text its scale allows).
    void StartBase(const DeviceRows& rows)
    {
        ASSERT_TRUE(fCreateParBase(rows.pDefs, rows.nDefs));
        for (DWORD i = 0; i < rows.nDefs; i++) {
            SetParAvail(i, 1);
            SetParValid(i, 1);
            if (rows.pDefs[i].usFormat == PF_STRING) continue;
            double dMax = 0;
            if (GetParValue(i, PVK_DOUBLE | PVK_MAX, 0, &dMax)) SetParValue(i, PVK_DOUBLE, 0, &dMax);
        }
        ParBaseInitOk();
    }
    // The overview's items painted as its paint does, in table order.
    static std::vector<ItemLabel> OverviewLabels(const OverviewItem* pItems, int nItems, const ViewSize& size,
                                                 std::vector<RECT>* pItemRects)
    {
        const RECT rcClient = {0, 0, size.cx, size.cy};
        HDC hdc = CreateCompatibleDC(nullptr);
        HBITMAP hbm = CreateTestBitmap(size.cx, size.cy);
        HGDIOBJ hOld = SelectObject(hdc, hbm);
        LabelRecorder recorder;
        pItemRects->clear();
        for (int k = 0; k < nItems; k++) {
            pItemRects->push_back(GetOverviewItemRect(&rcClient, &pItems[k]));
            iPaintedItem = k;
            PaintOverviewLayoutItem(hdc, &rcClient, pItems, nItems, k);
        }
        iPaintedItem = -1;
        SelectObject(hdc, hOld);
        DeleteObject(hbm);
        DeleteDC(hdc);
        return drawnLabels;
    }
    // The graph of the device's trend parameters, split or not.
    static std::vector<ItemLabel> GraphLabels(const ViewSize& size, BOOL fSplit)
    {
        Settings.TrendView.iTiled = fSplit;
        Settings.TrendView.iActive = 0xFFFFF;
        DWORD adwPar[kTrendMaxCurves];
        const int n = ChooseTrendCurves(adwPar, kTrendMaxCurves);
        if (n == 0) return {};
        HWND hwndGraph = CreateWindowExW(0, L"KDSTrendClass", L"", WS_POPUP, 0, 0, size.cx, size.cy, nullptr, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
        if (!hwndGraph) return {};
        RECT rc;
        GetClientRect(hwndGraph, &rc);
        MoveWindow(hwndGraph, 0, 0, 2 * size.cx - rc.right, 2 * size.cy - rc.bottom, FALSE);
        TrendInfo info;
        FillTrendInfo(&info, nullptr, adwPar, n);
        SendMessageW(hwndGraph, WM_TREND_CONFIG, reinterpret_cast<WPARAM>(&info), 0);
        std::vector<ItemLabel> labels;
        {
            LabelRecorder recorder;
            const ClientCapture capture(hwndGraph);
            labels = drawnLabels;
        }
        DestroyWindow(hwndGraph);
        return labels;
    }

    SettingsBlock savedSettings_;
};

TEST_F(DeviceLabelsTest, EveryDevicesOverviewAndGraphLabelsFitAndKeepApart)
{
    for (const DeviceRows& rows : AllDeviceRows()) {
        const DeviceEntry* pEntry = GetDeviceEntry(rows.iDevice);
        ASSERT_TRUE(pEntry);
        wchar_t szName[64] = L"";
        LoadStringW(hResInstance, pEntry->idName, szName, 64);
        SCOPED_TRACE(Narrow(szName));
        StartBase(rows);
        const OverviewItem* pItems = nullptr;
        const int nItems = pEntry->pfnGetOverviewLayout(&pItems);
        for (const ViewSize& size : kViewSizes) {
            SCOPED_TRACE(size.pszName);
            std::vector<RECT> itemRects;
            const std::vector<ItemLabel> overview = OverviewLabels(pItems, nItems, size, &itemRects);
            EXPECT_TRUE(nItems == 0 || !overview.empty()) << "the overview drew no text";
            const std::vector<std::string> problems = LabelProblems(overview, itemRects);
            EXPECT_TRUE(problems.empty()) << "overview:" << Joined(problems);
            for (BOOL fSplit : {FALSE, TRUE}) {
                const std::vector<std::string> graph = LabelProblems(GraphLabels(size, fSplit));
                EXPECT_TRUE(graph.empty()) << (fSplit ? "split graph:" : "graph:") << Joined(graph);
            }
        }
        DestroyParBase();
    }
}

// The fitting itself: a text that fits is drawn as it is, clear of the
// box's sides; a wider one smaller; one too wide even then, cut visibly.
TEST(LabelFit, FitsShrinksOrCutsVisibly)
{
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP hbm = CreateTestBitmap(400, 40);
    HGDIOBJ hOldBitmap = SelectObject(hdc, hbm);
    HFONT hFont = CreateFontW(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    SIZE size = {};
    GetTextExtentPoint32W(hdc, L"Temperature", 11, &size);
    struct Case {
        const char* pszName;
        int cxBox;
        UINT uFormat;
        bool fWhole;
        bool fSmaller;
    };
    const int cxFit = size.cx + 2 * kLabelSidePadPx;
    const Case cases[] = {
        {"room to spare, right-aligned", cxFit + 50, DT_RIGHT, true, false},
        {"exactly its room", cxFit, DT_CENTER, true, false},
        {"a little too narrow: smaller", cxFit * 3 / 4, DT_LEFT, true, true},
        {"far too narrow: cut", cxFit / 4, DT_LEFT, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const RECT rcBox = {10, 5, 10 + c.cxBox, 35};
        const DrawnLabel label = DrawLabelFitted(hdc, L"Temperature", rcBox, c.uFormat | DT_VCENTER, 9);
        EXPECT_EQ(c.fWhole, label.shown == L"Temperature") << Narrow(label.shown);
        if (!c.fWhole) EXPECT_TRUE(EndsWithEllipsis(label.shown)) << Narrow(label.shown);
        EXPECT_EQ(c.fSmaller, label.iFontPx < 20) << label.iFontPx;
        EXPECT_GE(label.rcText.left, rcBox.left + kLabelSidePadPx);
        EXPECT_LE(label.rcText.right, rcBox.right - kLabelSidePadPx);
        EXPECT_EQ(hFont, GetCurrentObject(hdc, OBJ_FONT)) << "the caller's font is selected again";
    }
    const RECT rcTiny = {0, 0, 2 * kLabelSidePadPx + 1, 20};
    EXPECT_TRUE(DrawLabelFitted(hdc, L"Temperature", rcTiny, DT_LEFT, 9).shown.empty()) << "no room even for the dots";
    SelectObject(hdc, hOldFont);
    DeleteObject(hFont);
    SelectObject(hdc, hOldBitmap);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

}  // namespace
