// The list views as real MDI children of a test frame under Xvfb: the
// operating data, device information and parameter list views, the fault
// list and the identifier selection view, fed by the real parameter base
// built from small definition tables and changed from the test thread.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "tests/support/list_view_probe.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/scoped_module.h"
#include "tests/support/test_text.h"
#include "ui/ListViewSort.h"
#include "ui/fault_view.h"
#include "ui/list_view.h"
#include "ui/list_views.h"
#include "ui/ui.h"
#include "ui/workers.h"

namespace {

// The four letters from index 3 on differ for the first three names (W, I, P), which the listing
// test uses to label its failures. The names must match the classes that SetUp registers, because
// views and lists are looked up by them.
const wchar_t kWorkClass[] = L"KDSWorkViewClass";
const wchar_t kInfoClass[] = L"KDSInfoViewClass";
const wchar_t kParClass[] = L"KDSParListClass";
const wchar_t kErrorClass[] = L"KDSErrorViewClass";
const wchar_t kIdentClass[] = L"KDSIdentifierViewClass";
const UINT kIdsNameFirst = 12001;   // distinct texts without line break serve as names
const UINT kIdsUnitMv = 10001;      // "[mV]"
const UINT kIdsNoData = 23008;
const UINT kIdsNoFault = 10512;
const UINT kIdsAttention = 21002;
const DWORD kFlagParOnly = 0x01;
// The info view also takes 0x10, and the parameter list also takes 0x02; the listing table has a
// case for each.
const DWORD kFlagInfo = 0x40;
const DWORD kNBusRecord = 0;   // the N-Bus record of the device table

// The value goes in by address and PVK_SDWORD must fit the int behind it. Storing does not make
// the parameter valid, so a test that expects to read the value in a list calls SetParValid as
// well.
void StoreInt(DWORD i, int v) { SetParValue(i, PVK_SDWORD, 0, &v); }

// Every test: a test frame, the five classes, the base's registrations and
// the views' settings as they were.
class ListViewTest : public ::testing::Test {
protected:
    // Each global is saved before the first ASSERT. A failed ASSERT here skips the test body but
    // still runs TearDown, which writes all the saved values back.
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        saved_ = Settings;
        savedClient_ = Program.hwndMDIClient;
        savedReady_ = fNBusStatusIdsReady;
        // The identifier view asks the selected device whether the unit has
        // reported its status identifiers: the N-Bus record answers from
        // fNBusStatusIdsReady.
        savedDevice_ = Program.iCurDevice;
        Program.iCurDevice = kNBusRecord;
        frame_ = new MdiTestFrame();
        ASSERT_TRUE(frame_->Ok());
        const HINSTANCE hInst = GetModuleHandleW(nullptr);
        ASSERT_TRUE(RegisterWorkViewClass(hInst));
        ASSERT_TRUE(RegisterInfoViewClass(hInst));
        ASSERT_TRUE(RegisterParListClass(hInst));
        ASSERT_TRUE(RegisterErrorViewClass(hInst));
        ASSERT_TRUE(RegisterIdentifierViewClass(hInst));
        // Zeroed placements and fixed column fractions give each test the same start, whatever the
        // settings held before. The divider test relies on it: 0.5 and 0.3 differ from the 0.25
        // and 0.5 it expects to be stored.
        ViewSection* aSections[] = {&Settings.WorkView, &Settings.InfoView, &Settings.ParView, &Settings.ErrorView,
                                    &Settings.IdentifierView};
        for (ViewSection* p : aSections) {
            memset(p->abPos, 0, sizeof p->abPos);
            p->dClm1 = 0.5;
            p->dClm2 = 0.3;
        }
        InitParBase();
    }
    void TearDown() override
    {
        // The order matters. The views go first, while their base and their MDI parent still
        // exist, then the base, then the frame.
        CloseAll();
        DestroyParBase();
        PumpTestMessages();
        ExitParBase();
        delete frame_;
        // This has to follow CloseAll, because closing a view writes its placement into Settings
        // and would otherwise change the restored block.
        Settings = saved_;
        Program.hwndMDIClient = savedClient_;
        fNBusStatusIdsReady = savedReady_;
        Program.iCurDevice = savedDevice_;
    }
    // Callable with any mix of open and closed views, since a test may have opened one, several or
    // none. The pump lets messages left over from closing run before the caller goes on to destroy
    // the base.
    static void CloseAll()
    {
        CloseWorkView();
        CloseInfoView();
        CloseParList();
        CloseErrorView();
        CloseIdentifierView();
        PumpTestMessages();
    }
    static void OpenAll()
    {
        OpenWorkView();
        OpenInfoView();
        OpenParList();
        OpenErrorView();
        OpenIdentifierView();
        PumpTestMessages();
    }
    // Builds the base, makes rows available (and valid) as asked and marks it ready.
    static void Build(const std::vector<ParDefinition>& defs, bool fReady = true)
    {
        // A failed ASSERT here leaves Build only; the calling test runs on. Availability and
        // validity stay with the caller: with fReady false it can set both first and then call
        // ParBaseInitOk, so that the views fill once from the finished state.
        ASSERT_TRUE(fCreateParBase(defs.data(), static_cast<DWORD>(defs.size())));
        if (fReady) ParBaseInitOk();
        PumpTestMessages();
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so its lifetime
    // encloses that of frame_.
    const ScopedProgramFields fields_;   // the frame
    MdiTestFrame* frame_ = nullptr;
    // A copy of the whole block, so tests may change other settings too, such as the saved
    // identifier selection.
    SettingsBlock saved_;                // the views' sections besides
    HWND savedClient_;
    BOOL savedReady_;
    DWORD savedDevice_ = NO_DEVICE;
};

// ---------------------------------------------------------------- listing

// flags x available x valid -> listed in which views, and the value cell.
struct ListingCase {
    const char* pszName;
    DWORD dwFlags;
    bool fAvail;
    bool fValid;
    bool fInWork;
    bool fInInfo;
    bool fInPar;
};

// Availability decides whether a row exists, validity only whether its value cell is filled:
// WorkDataNotValid is listed with an empty value, while WorkDataUnavailable is missing although
// valid. One parameter can be in two views, as ParListAndWork shows.
const ListingCase kListingCases[] = {
    {"WorkDataValid", PARF_WORKDATA, true, true, true, false, false},
    {"WorkDataNotValid", PARF_WORKDATA, true, false, true, false, false},
    {"WorkDataUnavailable", PARF_WORKDATA, false, true, false, false, false},
    {"InfoFlag", kFlagInfo, true, true, false, true, false},
    {"InfoFlag0x10", 0x10, true, true, false, true, false},
    {"ParListOnly", kFlagParOnly, true, true, false, false, true},
    {"ParListAndWork", PARF_WORKDATA | 0x02, true, true, true, false, true},
    {"ParListUnavailable", 0x04, false, true, false, false, false},
    {"NoViewFlags", PARF_TREND, true, true, false, false, false},
};

TEST_F(ListViewTest, ListingFollowsFlagsAvailabilityAndValidity)
{
    for (const ListingCase& c : kListingCases) {
        SCOPED_TRACE(c.pszName);
        // The case's parameter at index 1 between two parameter-list rows.
        std::vector<ParDefinition> defs = {TestParDef(kFlagParOnly, kIdsNameFirst),
                                           TestParDef(c.dwFlags, kIdsNameFirst + 1, kIdsUnitMv),
                                           TestParDef(kFlagParOnly, kIdsNameFirst + 2)};
        Build(defs, false);
        // The neighbours are available in each case, so the parameter list holds two or three rows
        // and a missing middle row cannot be mistaken for an empty list.
        for (DWORD i = 0; i < 3; i++) SetParAvail(i, i == 1 ? c.fAvail : 1);
        SetParValid(1, c.fValid);
        // Stored even for the case that is not valid, so an empty cell there comes from the
        // validity and not from a missing value.
        StoreInt(1, 42);
        // Ready comes before OpenAll, so this test covers the fill on opening; other tests open
        // the views first and let the notification fill them.
        ParBaseInitOk();
        OpenAll();
        struct {
            const wchar_t* pszClass;
            bool fIn;
        } views[] = {{kWorkClass, c.fInWork}, {kInfoClass, c.fInInfo}, {kParClass, c.fInPar}};
        for (auto& v : views) {
            HWND hwndList = FindTestList(v.pszClass);
            ASSERT_TRUE(hwndList);
            std::vector<std::wstring> names = ListColumn(hwndList, 0);
            int iRow = -1;
            // The row is searched by name because its number differs per view: parameter 1 is row
            // 1 in the parameter list but row 0 in the operating data. A "no data" row has another
            // text and leaves iRow at -1.
            for (size_t r = 0; r < names.size(); r++)
                if (names[r] == ResourceText(kIdsNameFirst + 1)) iRow = static_cast<int>(r);
            // The view is printed as the character code of its letter: 87 for W, 73 for I, 80 for
            // P.
            EXPECT_EQ(v.fIn, iRow >= 0) << "view " << static_cast<int>(v.pszClass[3]);
            if (iRow < 0) continue;
            EXPECT_EQ(c.fValid ? L"42" : L"", ListCell(hwndList, iRow, 1));
            EXPECT_EQ(ResourceText(kIdsUnitMv), ListCell(hwndList, iRow, 2));
        }
        // Build creates a new base for the next case, so the views and the old base have to be
        // gone by then.
        CloseAll();
        DestroyParBase();
        PumpTestMessages();
    }
}

TEST_F(ListViewTest, NoDataRowOnlyWhenReadyAndNothingListed)
{
    // Opened before there is a base, so everything the lists show later arrives through
    // notifications.
    OpenAll();
    EXPECT_EQ(0, ListItemCount(FindTestList(kWorkClass))) << "no base: empty, no row";
    Build({TestParDef(kFlagParOnly, kIdsNameFirst)}, false);
    // Even an available parameter of the parameter list must not start a fill, or bring up the "no
    // data" row elsewhere, until the base is ready.
    SetParAvail(0, 1);
    PumpTestMessages();
    EXPECT_EQ(0, ListItemCount(FindTestList(kWorkClass))) << "not ready yet";
    ParBaseInitOk();
    PumpTestMessages();
    for (const wchar_t* psz : {kWorkClass, kInfoClass}) {
        HWND hwndList = FindTestList(psz);
        ASSERT_EQ(1, ListItemCount(hwndList));
        EXPECT_EQ(ResourceText(kIdsNoData), ListCell(hwndList, 0, 0));
    }
    EXPECT_EQ(1, ListItemCount(FindTestList(kParClass)));
    EXPECT_EQ(ResourceText(kIdsNameFirst), ListCell(FindTestList(kParClass), 0, 0)) << "the parameter list has no such row";
}

// A ready base's "no data available" row stays when a parameter of the view
// becomes available later; the view fills at the next ready notification.
TEST_F(ListViewTest, NoDataRowIsNotReplacedByAnAvailabilityNotification)
{
    // The base becomes ready while its only parameter is still unavailable; this is what brings up
    // the "no data" row on opening.
    Build({TestParDef(PARF_WORKDATA, kIdsNameFirst)});
    OpenWorkView();
    PumpTestMessages();
    SetParAvail(0, 1);
    PumpTestMessages();
    HWND hwndList = FindTestList(kWorkClass);
    ASSERT_EQ(1, ListItemCount(hwndList));
    EXPECT_EQ(ResourceText(kIdsNoData), ListCell(hwndList, 0, 0));
    // The list has one row before and after this refill, so the cell text, not the count, tells
    // the two states apart.
    ParBaseInitOk();
    PumpTestMessages();
    EXPECT_EQ(ResourceText(kIdsNameFirst), ListCell(hwndList, 0, 0));
}

TEST_F(ListViewTest, ParameterListStopsAtOneThousandRows)
{
    // The name id is 0 because only the row count matters here. 1200 available parameters are 200
    // more than the list takes.
    std::vector<ParDefinition> defs(1200, TestParDef(kFlagParOnly, 0));
    Build(defs, false);
    for (DWORD i = 0; i < defs.size(); i++) SetParAvail(i, 1);
    ParBaseInitOk();
    OpenParList();
    PumpTestMessages();
    EXPECT_EQ(1000, ListItemCount(FindTestList(kParClass)));
}

// ---------------------------------------------------------------- notifications

TEST_F(ListViewTest, NotificationsKeepTheListsCurrent)
{
    std::vector<ParDefinition> defs = {TestParDef(PARF_WORKDATA | kFlagParOnly, kIdsNameFirst),
                                       TestParDef(kFlagInfo | kFlagParOnly, kIdsNameFirst + 1),
                                       TestParDef(PARF_WORKDATA | kFlagParOnly, kIdsNameFirst + 2)};
    Build(defs, false);
    for (DWORD i = 0; i < 3; i++) {
        SetParAvail(i, 1);
        SetParValid(i, 1);
    }
    ParBaseInitOk();
    PumpTestMessages();
    OpenAll();  // opened while the base is ready: filled at once
    HWND hwndWork = FindTestList(kWorkClass);
    HWND hwndInfo = FindTestList(kInfoClass);
    HWND hwndPar = FindTestList(kParClass);
    ASSERT_EQ(2, ListItemCount(hwndWork));
    ASSERT_EQ(1, ListItemCount(hwndInfo));
    ASSERT_EQ(3, ListItemCount(hwndPar));

    // Parameter 2 sits in different rows: row 1 of the operating data, which skips parameter 1,
    // and row 2 of the parameter list, which shows all three.
    StoreInt(2, 7);
    PumpTestMessages();
    EXPECT_EQ(L"7", ListCell(hwndWork, 1, 1));
    EXPECT_EQ(L"7", ListCell(hwndPar, 2, 1));
    SetParValid(2, 0);
    PumpTestMessages();
    EXPECT_EQ(L"", ListCell(hwndWork, 1, 1));
    EXPECT_EQ(ResourceText(kIdsNameFirst + 2), ListCell(hwndWork, 1, 0)) << "name stays";

    SetParAvail(0, 0);
    PumpTestMessages();
    EXPECT_EQ(1, ListItemCount(hwndWork)) << "operating data: at once";
    EXPECT_EQ(3, ListItemCount(hwndPar)) << "parameter list: not before its tick";
    // The timer message is sent straight to the view instead of waiting for the tick. SendMessageW
    // returns after the refill, so the count can be read without pumping.
    SendMessageW(FindTestView(kParClass), WM_TIMER, kListRefillTimerId, 0);
    EXPECT_EQ(2, ListItemCount(hwndPar));

    // The destroy notification is sent: the lists are empty before the
    // base is freed, so no row refers to a freed parameter.
    DestroyParBase();
    EXPECT_EQ(0, ListItemCount(hwndWork));
    EXPECT_EQ(0, ListItemCount(hwndInfo));
    EXPECT_EQ(0, ListItemCount(hwndPar));
    EXPECT_EQ(0, ListItemCount(FindTestList(kErrorClass)));
    EXPECT_EQ(0, ListItemCount(FindTestList(kIdentClass)));
    PumpTestMessages();
}

TEST_F(ListViewTest, CloseAndIsOpenAreSafeInAnyState)
{
    // Closing views that were never opened must do nothing.
    CloseWorkView();
    CloseErrorView();
    EXPECT_EQ(0, IsWorkViewOpen());
    OpenErrorView();
    // The second call must reuse the open view; the child count below would be 2 if it created
    // another.
    OpenErrorView();
    PumpTestMessages();
    EXPECT_EQ(1, IsErrorViewOpen());
    EXPECT_EQ(1, MdiTestFrame::CountChildren(kErrorClass));
    CloseErrorView();
    PumpTestMessages();
    EXPECT_EQ(0, IsErrorViewOpen());
    EXPECT_EQ(0, MdiTestFrame::CountChildren(kErrorClass));
}

// ---------------------------------------------------------------- sorting

TEST_F(ListViewTest, SortStateCyclesPerColumn)
{
    // The state holds column and direction in one number: 0 is unsorted, column + 1 is ascending
    // and the negative of that descending. The + 1 keeps column 0 apart from unsorted. Clicking
    // column 1 repeatedly gives 2, -2, 0, while from -3 (column 2 descending) a click on column 0
    // starts afresh with 1.
    struct {
        int iState;
        int iColumn;
        int iNext;
    } cases[] = {{0, 0, 1}, {1, 0, -1}, {-1, 0, 0}, {1, 1, 2}, {-1, 2, 3}, {2, 1, -2}, {-2, 1, 0}, {-3, 0, 1}};
    for (auto& c : cases) EXPECT_EQ(c.iNext, NextSortState(c.iState, c.iColumn)) << c.iState << " " << c.iColumn;
}

TEST_F(ListViewTest, ThreeClicksSortAscendingDescendingThenParameterOrder)
{
    // Names in parameter order: "Defective control unit", "No start", "Flame failure".
    std::vector<ParDefinition> defs = {TestParDef(kFlagParOnly, kIdsNameFirst), TestParDef(kFlagParOnly, kIdsNameFirst + 1),
                                       TestParDef(kFlagParOnly, kIdsNameFirst + 2)};
    Build(defs, false);
    for (DWORD i = 0; i < 3; i++) SetParAvail(i, 1);
    ParBaseInitOk();
    OpenParList();
    PumpTestMessages();
    HWND hwndList = FindTestList(kParClass);
    // The order straight after the fill is parameter order, which the third click has to bring
    // back.
    const std::vector<std::wstring> fill = ListColumn(hwndList, 0);
    std::vector<std::wstring> ascending = fill;
    std::sort(ascending.begin(), ascending.end());
    std::vector<std::wstring> descending(ascending.rbegin(), ascending.rend());
    // If the names were already in alphabetical order, the first click would change nothing and
    // the checks below would prove little.
    ASSERT_NE(fill, ascending);

    // The item is -1 because a header click belongs to no row; the last argument is the column.
    // Header image 0 goes with ascending, 1 with descending and -1 means no arrow.
    SendListNotify(hwndList, LVN_COLUMNCLICK, -1, 0);
    EXPECT_EQ(ascending, ListColumn(hwndList, 0));
    EXPECT_EQ(0, HeaderImage(hwndList, 0));
    SendListNotify(hwndList, LVN_COLUMNCLICK, -1, 0);
    EXPECT_EQ(descending, ListColumn(hwndList, 0));
    EXPECT_EQ(1, HeaderImage(hwndList, 0));
    SendListNotify(hwndList, LVN_COLUMNCLICK, -1, 0);
    EXPECT_EQ(fill, ListColumn(hwndList, 0));
    EXPECT_EQ(-1, HeaderImage(hwndList, 0));

    // Sorted, then a value changes: the row is found by its own item value.
    SendListNotify(hwndList, LVN_COLUMNCLICK, -1, 0);
    // Ascending order puts parameter 1, "No start", in row 2. An update that took the parameter
    // index for the row would write the 5 into the wrong line. Validity is set first so that the
    // stored value is shown.
    SetParValid(1, 1);
    StoreInt(1, 5);
    PumpTestMessages();
    // Parameters 0 and 2 were never made valid, so their cells have to stay empty.
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(ListCell(hwndList, r, 0) == ResourceText(kIdsNameFirst + 1) ? L"5" : L"", ListCell(hwndList, r, 1));
    // Another column starts ascending and the first loses its arrow.
    SendListNotify(hwndList, LVN_COLUMNCLICK, -1, 2);
    EXPECT_EQ(-1, HeaderImage(hwndList, 0));
    EXPECT_EQ(0, HeaderImage(hwndList, 2));
    // A refill leaves the list unsorted, without arrow.
    ParBaseInitOk();
    // The refill is notified through messages, so the lists are current only after this pump.
    PumpTestMessages();
    EXPECT_EQ(fill, ListColumn(hwndList, 0));
    EXPECT_EQ(-1, HeaderImage(hwndList, 2));
}

// ---------------------------------------------------------------- widths and placement

TEST_F(ListViewTest, DividerDragStoresFractionsUnlessNarrow)
{
    OpenWorkView();
    PumpTestMessages();
    HWND hwndView = FindTestView(kWorkClass);
    HWND hwndList = FindTestList(kWorkClass);
    RECT rc;
    GetClientRect(hwndList, &rc);
    // The division by 4 or 2 loses less than one pixel, which at 100 px or more is less than the
    // tolerance of 0.01. It is also the width from which fractions are stored.
    ASSERT_GE(rc.right, 100);
    // Setting the widths by message stands for the drag; the notification that follows is what
    // makes the view compute and store the fractions, for example 100 of 400 px as 0.25.
    SendMessageW(hwndList, LVM_SETCOLUMNWIDTH, 0, rc.right / 4);
    SendMessageW(hwndList, LVM_SETCOLUMNWIDTH, 1, rc.right / 2);
    SendListNotify(hwndList, HDN_ENDTRACKW);
    EXPECT_NEAR(0.25, Settings.WorkView.dClm1, 0.01);
    EXPECT_NEAR(0.5, Settings.WorkView.dClm2, 0.01);

    // Narrower than 100 px: the fractions stay.
    SetWindowPos(hwndView, nullptr, 0, 0, 90, 200, SWP_NOZORDER | SWP_NOMOVE);
    GetClientRect(hwndList, &rc);
    ASSERT_LT(rc.right, 100);
    // In a client 80 px wide this would give 10 / 80 = 0.125, so a fraction still at 0.25 shows
    // that nothing was stored.
    SendMessageW(hwndList, LVM_SETCOLUMNWIDTH, 0, 10);
    SendListNotify(hwndList, HDN_ENDTRACKW);
    EXPECT_NEAR(0.25, Settings.WorkView.dClm1, 0.01);
}

TEST_F(ListViewTest, PlacementIsKeptAndRestored)
{
    OpenInfoView();
    PumpTestMessages();
    HWND hwndView = FindTestView(kInfoClass);
    // The coordinates of a child window are relative to its parent, here the MDI client.
    MoveWindow(hwndView, 33, 44, 300, 222, TRUE);
    CloseInfoView();
    PumpTestMessages();
    WINDOWPLACEMENT wp;
    // abPos is a plain byte array, so the structure is copied out rather than read through a cast
    // pointer. SetUp zeroed it, so a correct length shows that closing wrote it.
    memcpy(&wp, Settings.InfoView.abPos, sizeof wp);
    EXPECT_EQ(sizeof wp, wp.length);
    OpenInfoView();
    PumpTestMessages();
    RECT rc;
    // Reopening creates a new window, and the handle from before the close is no longer valid.
    hwndView = FindTestView(kInfoClass);
    GetWindowRect(hwndView, &rc);
    // GetWindowRect gives screen coordinates. They are mapped back to the MDI client, two points
    // at once, to compare with the values given to MoveWindow.
    MapWindowPoints(nullptr, Program.hwndMDIClient, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(33, rc.left);
    EXPECT_EQ(44, rc.top);
    EXPECT_EQ(300, rc.right - rc.left);
}

// ---------------------------------------------------------------- fault list

// 0 code, 1 state, 2 detail, 3 expandable, 4 code, 5 state, 6 expandable, 7 detail.
std::vector<ParDefinition> FaultDefs()
{
    // Two faults headed by parameters 0 and 4. The names rise with the index so that rows can be
    // told apart, and PF_UINT32 matches the PVK_DWORD values that StoreU writes for codes and
    // states.
    return {TestParDef(PARF_FAULT_CODE, kIdsNameFirst, 0, PF_UINT32),
            TestParDef(PARF_FAULT_STATE, kIdsNameFirst + 1, 0, PF_UINT32),
            TestParDef(PARF_FAULT_DETAIL, kIdsNameFirst + 2, kIdsUnitMv),
            TestParDef(PARF_FAULT_ENV, kIdsNameFirst + 3),
            TestParDef(PARF_FAULT_CODE, kIdsNameFirst + 4, 0, PF_UINT32),
            TestParDef(PARF_FAULT_STATE, kIdsNameFirst + 5, 0, PF_UINT32),
            TestParDef(PARF_FAULT_ENV | PARF_FAULT_EXPAND, kIdsNameFirst + 6),
            TestParDef(PARF_FAULT_DETAIL, kIdsNameFirst + 7)};
}

const ParDefinition kEnvDefs[] = {TestParDef(0x01, kIdsNameFirst + 20), TestParDef(0x01, kIdsNameFirst + 21)};

// The unsigned counterpart of StoreInt, for fault codes and states. It leaves validity alone in
// the same way.
void StoreU(DWORD i, DWORD v) { SetParValue(i, PVK_DWORD, 0, &v); }

class FaultViewTest : public ListViewTest {
protected:
    // The list handle stays usable while the rows are rebuilt, so tests fetch it once per opening.
    HWND OpenFaults()
    {
        OpenErrorView();
        PumpTestMessages();
        return FindTestList(kErrorClass);
    }
    // Row r's parameter as the row table has it; -1 for an environment row.
    static std::vector<int> RowParameters()
    {
        std::vector<int> v;
        // The table pointer may be null; the loop then yields an empty vector instead of reading
        // through it.
        const ErrorViewRow* p = GetErrorViewRows();
        for (int r = 0; p && r < GetErrorViewRowCount(); r++) v.push_back(p[r].fEnvironment ? -1 : static_cast<int>(p[r].dwParameter));
        return v;
    }
};

// The head value 8 is the number of parameters in FaultDefs, one past the last index, so it cannot
// be confused with a real head. Adding a definition there changes this value.
struct FaultRowsCase {
    const char* pszName;
    std::vector<int> avail;     // available parameters
    std::vector<int> valid;     // valid parameters
    bool fEnvTable;             // parameter 3 has its environment sub-table
    std::vector<int> rows;      // row table: parameters, -1 environment rows
    std::vector<int> heads;     // head parameter per row (8 = none yet)
};

// Environment rows appear when an expandable row is both valid and has a sub-table: parameter 3
// then adds two rows, eight become ten, and they keep head 0. Validity without a sub-table adds
// nothing, nor does validity on detail parameter 2. With parameter 0 unavailable, rows 1 and 2
// come before any head.
const FaultRowsCase kFaultRowsCases[] = {
    {"AllClosed", {0, 1, 2, 3, 4, 5, 6, 7}, {}, true, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 4, 4, 4, 4}},
    {"OpenedWithEnvironment", {0, 1, 2, 3, 4, 5, 6, 7}, {3}, true, {0, 1, 2, 3, -1, -1, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 4, 4, 4, 4}},
    {"OpenedWithoutSubTable", {0, 1, 2, 3, 4}, {3}, false, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 4}},
    {"RowsBeforeTheFirstHead", {1, 2, 4, 5}, {}, true, {1, 2, 4, 5}, {8, 8, 4, 4}},
    {"EnvironmentOnlyAfterAValidExpandableRow", {2, 3}, {2}, true, {2, 3}, {8, 8}},
};

TEST_F(FaultViewTest, RowsFollowHeadsExpandableRowsAndEnvironment)
{
    for (const FaultRowsCase& c : kFaultRowsCases) {
        SCOPED_TRACE(c.pszName);
        Build(FaultDefs(), false);
        if (c.fEnvTable) {
            // The sub-table hangs on parameter 3 and takes both definitions of kEnvDefs.
            ASSERT_TRUE(fCreateSubParBase(kEnvDefs, 3, 2));
        }
        for (int i : c.avail) SetParAvail(i, 1);
        for (int i : c.valid) SetParValid(i, 1);
        // The view is open before the base is ready, so these rows come from the ready
        // notification and not from the fill on opening.
        HWND hwndList = OpenFaults();
        ParBaseInitOk();
        PumpTestMessages();
        EXPECT_EQ(c.rows, RowParameters());
        std::vector<int> heads;
        for (int r = 0; r < GetErrorViewRowCount(); r++) heads.push_back(static_cast<int>(GetErrorViewRows()[r].dwHead));
        EXPECT_EQ(c.heads, heads);
        ASSERT_EQ(static_cast<int>(c.rows.size()), ListItemCount(hwndList));
        for (size_t r = 0; r < c.rows.size(); r++) {
            const std::wstring cell = ListCell(hwndList, static_cast<int>(r), 0);
            const int p = c.rows[r];
            // Indentation shows the kind of row: none for a code, 4 spaces for state and detail, 8
            // for environment, 10 for an expandable row.
            std::wstring prefix = p < 0 ? L"        " : (p == 0 || p == 4) ? L"" : (p == 3 || p == 6) ? L"          " : L"    ";
            EXPECT_EQ(0u, cell.find(prefix)) << "row " << r;
            // The prefix check alone would accept too much indentation, since 8 spaces also begin
            // with 4. The next character must therefore not be a space. The L'x' keeps the index
            // inside the string when the cell ends with its prefix.
            EXPECT_NE(L' ', cell.size() > prefix.size() ? cell[prefix.size()] : L'x') << "row " << r;
        }
        CloseAll();
        DestroyParBase();
        PumpTestMessages();
    }
}

TEST_F(FaultViewTest, NoFaultRowAndItsReplacement)
{
    Build(FaultDefs(), false);
    HWND hwndList = OpenFaults();
    EXPECT_EQ(0, ListItemCount(hwndList)) << "not ready: no \"no fault\" row";
    ParBaseInitOk();
    PumpTestMessages();
    ASSERT_EQ(1, ListItemCount(hwndList));
    EXPECT_EQ(ResourceText(kIdsNoFault), ListCell(hwndList, 0, 0));
    ScopedMsgBoxScript boxes;
    // The "no fault" row has no parameter behind it, yet activating it still answers with a box of
    // its own.
    SendListNotify(hwndList, LVN_ITEMACTIVATE, 0);
    ASSERT_EQ(1u, boxes.Log().size());
    EXPECT_EQ(L"No error", boxes.Log()[0].text);
    EXPECT_EQ(20110u, boxes.Log()[0].idCaption);
    // Here an availability change after ready is enough to replace the row. The operating data
    // view differs: its "no data" row waits for the next ready notification.
    SetParAvail(0, 1);
    SetParAvail(1, 1);
    PumpTestMessages();
    EXPECT_EQ((std::vector<int>{0, 1}), RowParameters());
    ASSERT_EQ(2, ListItemCount(hwndList)) << "no \"no fault\" row below the faults";
}

TEST_F(FaultViewTest, TextsClickAndDoubleClick)
{
    Build(FaultDefs(), false);
    ASSERT_TRUE(fCreateSubParBase(kEnvDefs, 3, 2));
    for (int i = 0; i < 8; i++) SetParAvail(i, 1);
    // Text ids are a base plus the value: code 3 gives 12003 and state 2 gives 18002. Codes end at
    // 255 and states at 4, so 256 and 5 below are the first values that give a question mark.
    StoreU(0, 3);     // "Flame failure"
    StoreU(1, 2);     // "actual"
    StoreU(4, 256);   // beyond the table
    StoreU(5, 5);
    ParBaseInitOk();
    HWND hwndList = OpenFaults();
    EXPECT_EQ(ResourceText(12003), ListCell(hwndList, 0, 1));
    EXPECT_EQ(ResourceText(18002), ListCell(hwndList, 1, 1));
    EXPECT_EQ(L"?", ListCell(hwndList, 4, 1));
    EXPECT_EQ(L"?", ListCell(hwndList, 5, 1));
    // Shown while not valid at the fill; a change notification blanks it.
    StoreU(0, 4);
    PumpTestMessages();
    EXPECT_EQ(L"", ListCell(hwndList, 0, 1));

    // Double click on a detail row: the long text of its fault's code.
    ScopedMsgBoxScript boxes;
    // The box needs only the stored code: its cell is blank at this point and no message is
    // pumped. Row 2 belongs to head 0, so code 3 leads to the long text 13003.
    StoreU(0, 3);
    SendListNotify(hwndList, LVN_ITEMACTIVATE, 2);
    ASSERT_EQ(1u, boxes.Log().size());
    EXPECT_EQ(ResourceText(13003), boxes.Log()[0].text);
    SendListNotify(hwndList, LVN_ITEMACTIVATE, 3);
    EXPECT_EQ(1u, boxes.Log().size()) << "an expandable row shows nothing";

    // A click on the expandable row toggles its valid word; the environment
    // rows come with the rebuild.
    SendListNotify(hwndList, NM_CLICK, 3);
    // The click sets the valid word and the rows follow by notification, so the row table is read
    // only after the pump.
    PumpTestMessages();
    EXPECT_EQ(1, GetParValid(3));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, -1, -1, 4, 5, 6, 7}), RowParameters());
    // The environment rows are inserted below the row that owns them, so the same row number
    // closes it again.
    SendListNotify(hwndList, NM_CLICK, 3);
    PumpTestMessages();
    EXPECT_EQ(0, GetParValid(3));
    // Column clicks do nothing.
    const std::vector<std::wstring> before = ListColumn(hwndList, 0);
    SendListNotify(hwndList, LVN_COLUMNCLICK, -1, 0);
    EXPECT_EQ(before, ListColumn(hwndList, 0));
}

// Opening a closed row whose environment values the module has stored must
// not write them into the next fault's rows.
TEST_F(FaultViewTest, OpeningARowWritesOnlyItsOwnEnvironmentRows)
{
    Build(FaultDefs(), false);
    ASSERT_TRUE(fCreateSubParBase(kEnvDefs, 3, 2));
    for (int i = 0; i < 8; i++) SetParAvail(i, 1);
    // Codes and states are valid, so a later change notification keeps their texts. Parameter 3 is
    // left out, which keeps its row closed at the first fill.
    for (int i : {0, 1, 4, 5}) SetParValid(i, 1);
    StoreU(0, 3);
    StoreU(4, 1);
    StoreU(5, 2);
    int v = 11;
    // Stored while row 3 is closed. These values have no rows of their own yet, and rows 4 and 5
    // still belong to the second fault.
    SetSubParValue(3, 0, PVK_SDWORD, 0, &v);
    SetSubParValue(3, 1, PVK_SDWORD, 0, &v);
    ParBaseInitOk();
    HWND hwndList = OpenFaults();
    ASSERT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), RowParameters());
    SendListNotify(hwndList, NM_CLICK, 3);
    PumpTestMessages();
    ASSERT_EQ((std::vector<int>{0, 1, 2, 3, -1, -1, 4, 5, 6, 7}), RowParameters());
    // Opening moves the second fault down by two: its code goes from row 4 to 6 and its state from
    // 5 to 7. The value 11 must land in the new row 4, while the moved rows keep the texts for
    // code 1 and state 2.
    EXPECT_EQ(L"11", ListCell(hwndList, 4, 1));
    EXPECT_EQ(ResourceText(12001), ListCell(hwndList, 6, 1)) << "the next fault's code row";
    EXPECT_EQ(ResourceText(18002), ListCell(hwndList, 7, 1)) << "the next fault's state row";
    v = 12;
    // Entry 1 of parameter 3 is row 3 + 1 + 1 = 5, the last one before the next fault's code row.
    SetSubParValue(3, 1, PVK_SDWORD, 0, &v);
    PumpTestMessages();
    EXPECT_EQ(L"12", ListCell(hwndList, 5, 1));
    EXPECT_EQ(ResourceText(12001), ListCell(hwndList, 6, 1));
}

// Fault memories that need more rows than the row table holds: per fault a
// code row, an expandable row and its environment rows. Four rows a fault
// fill the table with whole faults, so the walk of the faults is what
// stops; five rows a fault leave the table's end inside the last fault's
// environment, so the walk of its environment rows must stop there.
struct RowTableEndCase {
    const char* pszName;
    // How many definitions of kThreeEnvDefs each fault's sub-table takes, 2 or 3.
    DWORD nEnvRows;       // environment rows per fault
    int iLastFaultRow;    // the row of the last fault's code row that fits
};
const ParDefinition kThreeEnvDefs[] = {TestParDef(0x01, kIdsNameFirst + 20), TestParDef(0x01, kIdsNameFirst + 21),
                                       TestParDef(0x01, kIdsNameFirst + 22)};
// Both cases use the same row, which holds only if kErrorViewRows is divisible by 4 and leaves 4
// when divided by 5. With 24 rows, for instance, the last fault starts at row 20 either way: 5
// faults of 4 rows come before it, or 4 faults of 5. Check this when the table size changes.
const RowTableEndCase kRowTableEndCases[] = {
    {"WholeFaultsFillTheTable", 2, kErrorViewRows - 4},
    {"TheTableEndsInAFaultsEnvironment", 3, kErrorViewRows - 4},
};

// The fill stops at the table's end, drawing and activating the last rows
// read nothing beyond it.
TEST_F(FaultViewTest, FillStopsAtTheEndOfTheRowTable)
{
    // 300 faults make 1200 or 1500 rows, which has to stay above kErrorViewRows or the fill would
    // never reach the end of the table.
    const int kFaults = 300;
    for (const RowTableEndCase& c : kRowTableEndCases) {
        SCOPED_TRACE(c.pszName);
        std::vector<ParDefinition> defs;
        for (int f = 0; f < kFaults; f++) {
            defs.push_back(TestParDef(PARF_FAULT_CODE, kIdsNameFirst, 0, PF_UINT32));
            defs.push_back(TestParDef(PARF_FAULT_ENV, kIdsNameFirst + 1));
        }
        Build(defs, false);
        for (DWORD i = 0; i < defs.size(); i++) {
            SetParAvail(i, 1);
            // Even indices are codes, odd ones expandable rows. Each odd one gets its own
            // sub-table and is made valid, which opens it.
            if (i % 2) {
                ASSERT_TRUE(fCreateSubParBase(kThreeEnvDefs, i, c.nEnvRows));
                SetParValid(i, 1);
            }
        }
        ParBaseInitOk();
        HWND hwndList = OpenFaults();
        ASSERT_EQ(kErrorViewRows, GetErrorViewRowCount());
        EXPECT_EQ(kErrorViewRows, ListItemCount(hwndList));
        const ErrorViewRow* pRows = GetErrorViewRows();
        ASSERT_NE(nullptr, pRows);
        EXPECT_EQ(1u, pRows[c.iLastFaultRow].fHead);
        // After the code row and the expandable row, two rows remain in both cases. They must be
        // environment rows owned by that expandable parameter; in the second case the third one no
        // longer fits.
        for (int r = c.iLastFaultRow + 2; r < kErrorViewRows; r++) {
            EXPECT_EQ(1u, pRows[r].fEnvironment) << "row " << r;
            EXPECT_EQ(pRows[c.iLastFaultRow + 1].dwParameter, pRows[r].dwEnvOwner) << "row " << r;
        }
        // Brings the last rows into view so that the capture that follows has them drawn.
        SendMessageW(hwndList, LVM_ENSUREVISIBLE, kErrorViewRows - 1, FALSE);
        ClientCapture capture(hwndList);
        EXPECT_TRUE(capture.Ok());
        ScopedMsgBoxScript boxes;
        // A row number past the table must be ignored; a lookup without a range check would read
        // beyond the end.
        SendListNotify(hwndList, LVN_ITEMACTIVATE, kErrorViewRows + 5);
        EXPECT_EQ(0u, boxes.Log().size());
        CloseAll();
        DestroyParBase();
        PumpTestMessages();
    }
}

TEST_F(FaultViewTest, RebuildKeepsTheTopRow)
{
    std::vector<ParDefinition> defs;
    for (int f = 0; f < 60; f++) {
        defs.push_back(TestParDef(PARF_FAULT_CODE, kIdsNameFirst, 0, PF_UINT32));
        defs.push_back(TestParDef(PARF_FAULT_DETAIL, kIdsNameFirst + 1));
    }
    Build(defs, false);
    for (DWORD i = 0; i < defs.size(); i++) SetParAvail(i, 1);
    ParBaseInitOk();
    HWND hwndList = OpenFaults();
    // Scrolls far down the 120 rows; the check that follows makes sure the top row is not 0, which
    // a rebuild that lost its position would also give.
    SendMessageW(hwndList, LVM_ENSUREVISIBLE, 100, FALSE);
    const int iTop = static_cast<int>(SendMessageW(hwndList, LVM_GETTOPINDEX, 0, 0));
    ASSERT_GT(iTop, 0);
    // Removes the very last row, 119, so no row above the top one shifts and the same top index is
    // still the right answer.
    SetParAvail(defs.size() - 1, 0);
    PumpTestMessages();
    EXPECT_EQ(static_cast<int>(defs.size()) - 1, ListItemCount(hwndList));
    EXPECT_EQ(iTop, static_cast<int>(SendMessageW(hwndList, LVM_GETTOPINDEX, 0, 0)));
}

TEST_F(FaultViewTest, HeadRowsOnInfoBackgroundAndStripedRows)
{
    Build(FaultDefs(), false);
    for (int i = 0; i < 8; i++) SetParAvail(i, 1);
    ParBaseInitOk();
    HWND hwndList = OpenFaults();
    ClientCapture capture(hwndList);
    ASSERT_TRUE(capture.Ok());
    const COLORREF clrWindow = GetSysColor(COLOR_WINDOW);
    // The stripe is derived from the current system window colour, so the test does not depend on
    // the colour scheme.
    const COLORREF clrStripe = ScaleColor(clrWindow, 95.0f);
    // Odd rows are striped and even rows plain, except that a head row takes the info background:
    // row 4 is even but is the second fault's code row.
    struct {
        int iRow;
        COLORREF clr;
    } rows[] = {{0, GetSysColor(COLOR_INFOBK)}, {1, clrStripe}, {2, clrWindow}, {4, GetSysColor(COLOR_INFOBK)},
                {5, clrStripe}};
    for (auto& r : rows) {
        RECT rc = {};
        // LVM_GETITEMRECT reads the wanted kind of rectangle from rc.left before it overwrites the
        // structure.
        rc.left = LVIR_BOUNDS;
        SendMessageW(hwndList, LVM_GETITEMRECT, r.iRow, reinterpret_cast<LPARAM>(&rc));
        const int y = (rc.top + rc.bottom) / 2;
        // The line runs through the middle of the row and crosses its text, so more than half of
        // the pixels is asked for, not all.
        EXPECT_GT(capture.CountInRow(y, rc.left, rc.right, r.clr), (rc.right - rc.left) / 2) << "row " << r.iRow;
    }
}

TEST(FaultTexts, CodesAndStatesOutsideTheTablesGiveQuestionMark)
{
    // The cases sit on both sides of the table ends: code 255 is the last short text and 256 gives
    // a question mark, state 4 is the last and 5 is not.
    struct {
        void (*pfn)(DWORD, wchar_t*, int);
        DWORD dw;
        UINT idExpected;  // 0: "?"
    } cases[] = {{GetFaultShortText, 0, 12000}, {GetFaultShortText, 255, 12255}, {GetFaultShortText, 256, 0},
                 {GetFaultLongText, 3, 13003},  {GetFaultLongText, 1000, 0},     {GetFaultStateText, 4, 18004},
                 {GetFaultStateText, 5, 0}};
    for (auto& c : cases) {
        // Preset with another text, so a function that leaves the buffer untouched fails the
        // comparison.
        wchar_t sz[256] = L"x";
        c.pfn(c.dw, sz, 256);
        EXPECT_EQ(c.idExpected ? ResourceText(c.idExpected) : std::wstring(L"?"), sz) << c.dw;
    }
}

// ---------------------------------------------------------------- identifier view

// Records the message-box requests posted to it in place of the frame.
struct RequestRecorder {
    HWND hwnd = nullptr;
    // The window procedure is a static callback without an object pointer, so the records live in
    // a static vector shared by all recorders. The constructor empties it.
    static std::vector<MsgBoxRequest>& Seen()
    {
        static std::vector<MsgBoxRequest> v;
        return v;
    }
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        // The request is copied while it is being handled, so the checks do not depend on how long
        // the sender's structure lives. A null pointer is skipped.
        if (m == WM_MSGBOX_REQUEST && w) Seen().push_back(*reinterpret_cast<MsgBoxRequest*>(w));
        return DefWindowProcW(h, m, w, l);
    }
    RequestRecorder()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KdsTestRequestRecorder";
        // The result is not checked: if the class is already registered the call fails and
        // CreateWindowW uses the existing one.
        RegisterClassW(&wc);
        // A message-only window is never shown but still receives what is posted to it once the
        // test pumps.
        hwnd = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        Seen().clear();
    }
    ~RequestRecorder() { DestroyWindow(hwnd); }
};

class IdentViewTest : public ListViewTest {
protected:
    // n selectable parameters, all available; groups as given (index: group).
    HWND OpenIdents(DWORD n, const std::vector<std::pair<DWORD, DWORD>>& groups = {},
                    const std::vector<DWORD>& valid = {})
    {
        std::vector<ParDefinition> defs(n, TestParDef(PARF_SELECTED, kIdsNameFirst));
        Build(defs, false);
        // Availability, groups and validity are all set before the base is ready, so the view
        // opens on the finished selection and counts it once.
        for (DWORD i = 0; i < n; i++) SetParAvail(i, 1);
        for (auto& g : groups) SetParGroup(g.first, g.second);
        for (DWORD i : valid) SetParValid(i, 1);
        ParBaseInitOk();
        OpenIdentifierView();
        PumpTestMessages();
        return FindTestList(kIdentClass);
    }
    static std::vector<bool> Checks(HWND hwndList)
    {
        std::vector<bool> v;
        for (int r = 0; r < ListItemCount(hwndList); r++) v.push_back(ListChecked(hwndList, r));
        return v;
    }
    // The view's title carries the number of selected identifiers in brackets, which is how the
    // tests read the count.
    static std::wstring Title()
    {
        wchar_t sz[128] = {};
        GetWindowTextW(FindTestView(kIdentClass), sz, 128);
        return sz;
    }
};

TEST_F(IdentViewTest, TheFiftyFirstIdentifierIsRefused)
{
    fNBusStatusIdsReady = TRUE;
    std::vector<DWORD> valid;
    for (DWORD i = 0; i < 50; i++) valid.push_back(i);
    HWND hwndList = OpenIdents(55, {}, valid);
    ASSERT_EQ(55, ListItemCount(hwndList));
    EXPECT_NE(std::wstring::npos, Title().find(L"[50]"));
    RequestRecorder recorder;
    // Redirected only after the view is open, so that the refusal's request reaches the recorder
    // instead of the test frame.
    hwndFrame = recorder.hwnd;
    // Row 50 is the fifty-first, as rows count from 0. The mark is set first and taken back by the
    // view, so the checks below wait for the pump.
    SetListChecked(hwndList, 50, true);
    PumpTestMessages();
    EXPECT_FALSE(ListChecked(hwndList, 50));
    EXPECT_EQ(0, GetParValid(50));
    EXPECT_NE(std::wstring::npos, Title().find(L"[50]")) << std::string(Title().begin(), Title().end());
    ASSERT_EQ(1u, RequestRecorder::Seen().size());
    const MsgBoxRequest& r = RequestRecorder::Seen()[0];
    EXPECT_EQ(kIdsAttention, r.idCaption);
    EXPECT_EQ(ResourceText(kIdsAttention), r.szCaption);
    EXPECT_EQ(ResourceText(32999) + L" 50 " + ResourceText(33000), r.szText);
    EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK), r.uType);
}

TEST_F(IdentViewTest, AGroupCountsOnceAndItsMembersFollow)
{
    fNBusStatusIdsReady = TRUE;
    // Parameters 2, 3 and 4 form group 3; 0, 1 and 5 have no group and count singly.
    HWND hwndList = OpenIdents(6, {{2, 3}, {3, 3}, {4, 3}});
    // Checking any member brings in the rest: three rows become checked, but the title shows one
    // identifier.
    SetListChecked(hwndList, 3, true);
    PumpTestMessages();
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true, false}), Checks(hwndList));
    for (DWORD i : {2u, 3u, 4u}) EXPECT_EQ(1, GetParValid(i));
    EXPECT_NE(std::wstring::npos, Title().find(L"[1]"));
    SetListChecked(hwndList, 0, true);
    PumpTestMessages();
    EXPECT_NE(std::wstring::npos, Title().find(L"[2]"));
    // A different member from the one that was checked, to show that any of them clears the whole
    // group. Only row 0 is left.
    SetListChecked(hwndList, 2, false);
    PumpTestMessages();
    EXPECT_EQ((std::vector<bool>{true, false, false, false, false, false}), Checks(hwndList));
    EXPECT_NE(std::wstring::npos, Title().find(L"[1]"));
}

struct KeyCase {
    const char* pszName;
    DWORD nRows;
    std::vector<std::pair<DWORD, DWORD>> groups;
    std::vector<DWORD> checked;
    wchar_t ch;
    // Counts rows, not identifiers: with a group of two, "+" on five rows leaves 5 checked rows
    // although they are 4 identifiers.
    int cCheckedAfter;              // checked rows after the key
    std::vector<int> rowsChecked;   // some rows that must be checked
    std::vector<int> rowsUnchecked; // some rows that must not
};

// The limit of 50 includes rows already checked: with row 54 set, "+" adds 49 more, rows 0 to 48.
// "*" drops the old selection: rows 0 and 1 go and rows 2 to 51 come. A group inverts as a whole,
// so with only parameter 2 valid, row 3 ends up unchecked as well. Any other key changes nothing.
const KeyCase kKeyCases[] = {
    {"PlusChecksAll", 5, {{2, 5}, {3, 5}}, {}, L'+', 5, {0, 1, 2, 3, 4}, {}},
    {"PlusStopsAtFifty", 55, {}, {}, L'+', 50, {0, 49}, {50, 54}},
    {"PlusCountsCheckedRowsWithoutGroup", 55, {}, {54}, L'+', 50, {0, 48, 54}, {49}},
    {"MinusUnchecksAll", 5, {{2, 5}, {3, 5}}, {0, 2}, L'-', 0, {}, {0, 1, 2, 3, 4}},
    {"StarInverts", 5, {{2, 5}, {3, 5}}, {0, 2}, L'*', 2, {1, 4}, {0, 2, 3}},
    {"StarStopsAtFifty", 55, {}, {0, 1}, L'*', 50, {2, 51}, {0, 1, 52}},
    {"PercentDoesNothing", 5, {}, {1}, L'%', 1, {1}, {0}},
};

TEST_F(IdentViewTest, KeysChangeTheWholeSelection)
{
    fNBusStatusIdsReady = TRUE;
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.pszName);
        HWND hwndList = OpenIdents(c.nRows, c.groups, c.checked);
        // Sent directly to the list, so the test needs no keyboard focus.
        SendMessageW(hwndList, WM_CHAR, c.ch, 0);
        PumpTestMessages();
        const std::vector<bool> checks = Checks(hwndList);
        EXPECT_EQ(c.cCheckedAfter, static_cast<int>(std::count(checks.begin(), checks.end(), true)));
        for (int r : c.rowsChecked) EXPECT_TRUE(checks[r]) << "row " << r;
        for (int r : c.rowsUnchecked) EXPECT_FALSE(checks[r]) << "row " << r;
        // Mark and valid word must agree in every row, otherwise the view would show a selection
        // the base does not have.
        for (size_t r = 0; r < checks.size(); r++) EXPECT_EQ(checks[r], GetParValid(static_cast<DWORD>(r)) != 0) << r;
        CloseAll();
        DestroyParBase();
        PumpTestMessages();
    }
}

TEST_F(IdentViewTest, NoCheckMarksBeforeTheUnitReportedItsIdentifiers)
{
    fNBusStatusIdsReady = FALSE;
    // Parameters 0 and 2 are valid in the base but show no mark while the device reports its
    // identifiers as not ready.
    HWND hwndList = OpenIdents(4, {}, {0, 2});
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), Checks(hwndList));
    // A change notification must follow the same rule as the fill.
    SetParValid(1, 1);
    PumpTestMessages();
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), Checks(hwndList));
    EXPECT_EQ(4, ListItemCount(hwndList));
}

TEST_F(IdentViewTest, SelectionIsSavedAsHexIndices)
{
    fNBusStatusIdsReady = TRUE;
    std::vector<ParDefinition> defs(220, TestParDef(PARF_WORKDATA, kIdsNameFirst));
    // The gaps make row and parameter index differ. Rows 0, 1 and 2 are parameters 203, 211 and
    // 212, in hex CB, D3 and D4, so saving row numbers would give another string.
    for (DWORD i : {203u, 211u, 212u, 215u}) defs[i] = TestParDef(PARF_SELECTED, kIdsNameFirst);
    Build(defs, false);
    for (DWORD i : {203u, 211u, 212u, 215u}) SetParAvail(i, 1);
    ParBaseInitOk();
    OpenIdentifierView();
    PumpTestMessages();
    HWND hwndList = FindTestList(kIdentClass);
    ASSERT_EQ(4, ListItemCount(hwndList));
    for (int r : {0, 1, 2}) SetListChecked(hwndList, r, true);
    PumpTestMessages();
    EXPECT_STREQ(L"CB,D3,D4", Settings.LastInput.szSelectedIDsNBus);
    // Clearing the selection has to overwrite the setting with an empty string, not leave the old
    // list.
    SendMessageW(hwndList, WM_CHAR, L'-', 0);
    PumpTestMessages();
    EXPECT_STREQ(L"", Settings.LastInput.szSelectedIDsNBus);
}

// A selection longer than the setting holds is cut after the last index that
// fits whole; nothing is written past the setting's end.
TEST_F(IdentViewTest, SavingStopsAtTheEndOfTheSetting)
{
    const DWORD n = 800;  // 3 hex digits and a comma each: more than 2047 characters
    std::vector<ParDefinition> defs(n, TestParDef(PARF_SELECTED, kIdsNameFirst));
    Build(defs, false);
    for (DWORD i = 0; i < n; i++) {
        SetParAvail(i, 1);
        // No view is open and the base is never marked ready, so the save has to work from the
        // base alone. All 800 indices are valid, far more than the 50 the view allows.
        SetParValid(i, 1);
    }
    std::wstring expected;
    for (DWORD i = 0; i < n; i++) {
        wchar_t sz[16];
        // The comma belongs to the following index, so a cut before an index leaves no comma at
        // the end.
        swprintf(sz, 16, expected.empty() ? L"%lX" : L",%lX", static_cast<unsigned long>(i));
        // One place is kept for the terminator. With room for 2047 characters, 16 one-digit, 240
        // two-digit and 324 three-digit indices fit exactly: 31 + 720 + 1296. The last would then
        // be 243 hex. Stopping at the first misfit is enough, as later indices are never shorter.
        if (expected.size() + wcslen(sz) > static_cast<size_t>(kSettingSelectedIdsChars - 1)) break;
        expected += sz;
    }
    wchar_t* psz = Settings.LastInput.szSelectedIDsNBus;
    // Filled without a terminator, so that one found afterwards was written by the save.
    wmemset(psz, L'#', kSettingSelectedIdsChars);
    SaveIdentifierSelection();
    // The bounded length is checked first; building a string from an unterminated buffer would
    // read past the setting.
    ASSERT_LT(wcsnlen(psz, kSettingSelectedIdsChars), static_cast<size_t>(kSettingSelectedIdsChars));
    EXPECT_EQ(expected, std::wstring(psz));
}

}  // namespace
