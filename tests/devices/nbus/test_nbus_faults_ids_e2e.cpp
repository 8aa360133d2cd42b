// The fault memory and the status identifiers end to end: the real N-Bus
// module over the real serial layer against the simulator's heater, with
// the fault list and the identifier view open in a test MDI frame. The
// simulator's log shows what the module asked for.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "tests/support/frame_stub.h"
#include "tests/support/history_file_probe.h"
#include "tests/support/list_view_probe.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/scoped_module.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"
#include "ui/ui.h"

namespace {

const int kSimPort = TestComPort(0);
const DWORD kBoundMs = 60000;            // bounds against a hung run, not timing checks
const DWORD kShortCycleMs = 300;         // the fault list (SLOW) comes round quickly
const DWORD kExpandedOffset = 8;         // a fault slot's expanded error information
const DWORD kTemperatureRowId = 221;     // status identifier 0x0C
const DWORD kIdRowBurnerTemp = 222;      // status identifier 0x0D, not queried by default
const UINT kIdsFaultShortFirst = 12000;
const DWORD kNBusRecord = 0;

DWORD Slot(DWORD n, DWORD dwOffset)
{
    return NROW_FAULT_SLOTS_FIRST + kNBusFaultSlotRows * n + dwOffset;
}

DWORD RowValue(DWORD dwRow)
{
    DWORD dw = 0;
    GetParValue(dwRow, PVK_DWORD, 0, &dw);
    return dw;
}

// How many of the simulator's notes begin with text.
int CountNotes(const SimSession& sim, const std::string& text)
{
    int c = 0;
    for (const std::string& n : sim.Notes()) c += n.compare(0, text.size(), text) == 0;
    return c;
}

// The list item whose item value is the parameter row; -1 when none.
int FindItemOfRow(HWND hwndList, DWORD dwRow)
{
    for (int i = 0; i < ListItemCount(hwndList); i++) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (ListView_GetItem(hwndList, &item) && static_cast<DWORD>(item.lParam) == dwRow) return i;
    }
    return -1;
}

// The identifier view's item that shows the parameter row (by its name).
int FindItemByName(HWND hwndList, DWORD dwRow)
{
    wchar_t szName[256] = L"";
    if (!GetParName(dwRow, szName, 256, FALSE)) return -1;
    for (int i = 0; i < ListItemCount(hwndList); i++)
        if (ListCell(hwndList, i, 0) == szName) return i;
    return -1;
}

bool ListHas(HWND hwndList, int iColumn, const std::wstring& text)
{
    for (const std::wstring& cell : ListColumn(hwndList, iColumn))
        if (cell == text) return true;
    return false;
}

class FaultsIdsE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        saved_ = Settings;
        savedClient_ = Program.hwndMDIClient;
        ASSERT_TRUE(frame_.Ok());
        const HINSTANCE hInst = GetModuleHandleW(nullptr);
        RegisterErrorViewClass(hInst);
        RegisterIdentifierViewClass(hInst);
        Settings.LastInput.szSelectedIDsNBus[0] = 0;
        ModuleLine line = ModuleLine::Com(hwndFrame, kSimPort);
        line.dwCycleMs = kShortCycleMs;
        line.iDevice = kNBusRecord;
        module_.reset(new ScopedModule({InitNBus, StopAndCloseViews, ExitNBus}, line));
    }
    void TearDown() override
    {
        module_.reset();
        Settings = saved_;
        Program.hwndMDIClient = savedClient_;
    }
    // The module's stop as the case ends: the views closed after the stop,
    // before the module's exit.
    static void StopAndCloseViews()
    {
        StopNBus();
        CloseErrorView();
        CloseIdentifierView();
        PumpTestMessages();
    }
    static bool StartedAgainst(SimSession& sim)
    {
        if (!sim.Ready()) return false;
        StartNBus();
        return PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs);
    }

    MdiTestFrame frame_;
    ScopedMsgBoxScript boxes_;
    SettingsBlock saved_;
    HWND savedClient_ = nullptr;
    std::unique_ptr<ScopedModule> module_;
};

TEST_F(FaultsIdsE2eTest, FaultListShowsTheStoredFaultsAndDetailsThemWhileOpen)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 stored-faults=0x21,0x42:3,0x17"});
    OpenErrorView();
    ASSERT_TRUE(StartedAgainst(sim)) << sim.Error();
    HWND hwndError = FindTestList(L"KDSErrorViewClass");
    ASSERT_TRUE(PumpMessagesUntil([] { return RowValue(NROW_FAULT_COUNT) == 3; }, kBoundMs));
    // One detail request per fault, chained while the view is open.
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "request 56 02 17") >= 1; }, kBoundMs));
    EXPECT_GE(CountNotes(sim, "request 56 02 21"), 1);
    EXPECT_GE(CountNotes(sim, "request 56 02 42"), 1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return ListHas(hwndError, 1, L"123:45"); }, kBoundMs));
    for (BYTE bCode : {0x21, 0x42, 0x17})
        EXPECT_TRUE(ListHas(hwndError, 1, ResourceText(kIdsFaultShortFirst + bCode))) << bCode;

    // Closed, the list is still read but no fault is detailed any more. A
    // detail request already pending at the close may still go out within
    // the next cycle; two lists later it has.
    CloseErrorView();
    PumpTestMessages();
    const int nListsAtClose = CountNotes(sim, "request 56 01");
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "request 56 01") >= nListsAtClose + 2; }, kBoundMs));
    const int nDetails = CountNotes(sim, "request 56 02");
    const int nLists = CountNotes(sim, "request 56 01");
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "request 56 01") >= nLists + 2; }, kBoundMs));
    EXPECT_EQ(nDetails, CountNotes(sim, "request 56 02"));
    EXPECT_TRUE(boxes_.Log().empty());
    StopNBus();
    sim.Stop();
}

TEST_F(FaultsIdsE2eTest, OpeningAFaultAt4xFetchesItsEnvironmentAndIdentifiersArePolled)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x41 stored-faults=0x21,0x42"});
    OpenErrorView();
    ASSERT_TRUE(StartedAgainst(sim)) << sim.Error();
    HWND hwndError = FindTestList(L"KDSErrorViewClass");
    ASSERT_TRUE(PumpMessagesUntil([] { return RowValue(NROW_FAULT_COUNT) == 2; }, kBoundMs));
    // The status identifiers of the default selection are polled.
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "request 50 30") >= 1; }, kBoundMs));
    ASSERT_TRUE(PumpMessagesUntil([] { return GetParAvail(NROW_TEMPERATURE) && RowValue(kTemperatureRowId) > 0; },
                                  kBoundMs));
    EXPECT_TRUE(fNBusStatusIdsReady);
    EXPECT_EQ(RowValue(kTemperatureRowId), RowValue(NROW_TEMPERATURE)) << "the older page's row follows";

    const DWORD dwExpanded = Slot(0, kExpandedOffset);
    EXPECT_EQ(0, CountNotes(sim, "request 56 20")) << "nothing opened yet";
    ASSERT_TRUE(PumpMessagesUntil([&] { return FindItemOfRow(hwndError, dwExpanded) >= 0; }, kBoundMs));
    SendListNotify(hwndError, NM_CLICK, FindItemOfRow(hwndError, dwExpanded));
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "request 56 20 21") >= 1; }, kBoundMs));
    ASSERT_TRUE(PumpMessagesUntil([&] { return GetSubParBaseCount(dwExpanded) == 3; }, kBoundMs));
    double dVolts = 0;
    ASSERT_TRUE(GetSubParValue(dwExpanded, 1, PVK_DOUBLE, 0, &dVolts));
    EXPECT_DOUBLE_EQ(12.5, dVolts);
    // The view shows the environment under the opened fault, as the base gives its text.
    wchar_t szVolts[64] = L"";
    ASSERT_TRUE(GetSubParValue(dwExpanded, 1, PVK_TEXT, 64, szVolts));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ListHas(hwndError, 1, szVolts); }, kBoundMs));
    EXPECT_EQ(0, CountNotes(sim, "request 56 20 42")) << "the second fault is not opened";
    StopNBus();
    sim.Stop();
}

TEST_F(FaultsIdsE2eTest, ClearFaultsEmptiesTheSimulatorsMemoryAndReadsTheListAgain)
{
    const char* kModels[] = {"nbus version=0x33 stored-faults=0x21,0x42", "nbus version=0x41 stored-faults=0x21,0x42"};
    for (const char* pszModel : kModels) {
        SCOPED_TRACE(pszModel);
        SimSession sim(kSimPort, SimModel{pszModel});
        ASSERT_TRUE(StartedAgainst(sim)) << sim.Error();
        ASSERT_TRUE(PumpMessagesUntil([] { return RowValue(NROW_FAULT_COUNT) == 2; }, kBoundMs));
        EXPECT_TRUE(DeviceTable[0].pfnHasFaults());
        DeviceTable[0].pfnClearFaults();
        ASSERT_TRUE(sim.WaitForLog("note", "faults cleared", kBoundMs));
        ASSERT_TRUE(PumpMessagesUntil([] { return RowValue(NROW_FAULT_COUNT) == 0; }, kBoundMs));
        EXPECT_FALSE(DeviceTable[0].pfnHasFaults());
        EXPECT_EQ(0, GetParAvail(Slot(0, 0)));
        StopNBus();
        sim.Stop();
    }
}

TEST_F(FaultsIdsE2eTest, AfterARestartTheSelectionMadeInTheViewIsQueried)
{
    OpenIdentifierView();
    HWND hwndIdent = FindTestList(L"KDSIdentifierViewClass");
    {
        SimSession sim(kSimPort, SimModel{"nbus version=0x41"});
        ASSERT_TRUE(StartedAgainst(sim)) << sim.Error();
        ASSERT_TRUE(PumpMessagesUntil([&] { return fNBusStatusIdsReady && FindItemByName(hwndIdent, kIdRowBurnerTemp) >= 0; },
                                      kBoundMs));
        ASSERT_EQ(0, GetParValid(kIdRowBurnerTemp)) << "not a default identifier";
        SetListChecked(hwndIdent, FindItemByName(hwndIdent, kIdRowBurnerTemp), true);
        PumpTestMessages();
        ASSERT_EQ(1, GetParValid(kIdRowBurnerTemp));
        ASSERT_NE(nullptr, wcsstr(Settings.LastInput.szSelectedIDsNBus, L"DE"));
        StopNBus();
        sim.Stop();
    }
    SimSession sim(kSimPort, SimModel{"nbus version=0x41"});
    ASSERT_TRUE(StartedAgainst(sim)) << sim.Error();
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "request 50 30") >= 1; }, kBoundMs));
    bool fAsked = false;
    for (const std::string& n : sim.Notes())
        if (n.compare(0, 13, "request 50 30") == 0 && n.find(" 0D") != std::string::npos) fAsked = true;
    EXPECT_TRUE(fAsked) << "0x0D asked for after the restart";
    EXPECT_EQ(1, GetParValid(kIdRowBurnerTemp));
    StopNBus();
    sim.Stop();
}

TEST_F(FaultsIdsE2eTest, HistoryRequestReadsEveryRecordIntoTheHistoryFile)
{
    const int kHistoryIds = 24;
    const int kRecordsEach = 3;   // the simulator's history
    SimSession sim(kSimPort, SimModel{"nbus version=0x41"});
    ScopedHistoryFile history;
    ASSERT_TRUE(StartedAgainst(sim)) << sim.Error();
    DeviceTable[0].pfnRequestHistory();
    std::wstring written;
    // The schedule thread writes a name line, then the record values one by
    // one into the history file: the counts are complete once the last
    // value is in.
    auto Count = [&](wchar_t ch) {
        written = ScopedHistoryFile::ReadAnsiText(history.Path());
        return static_cast<int>(std::count(written.begin(), written.end(), ch));
    };
    ASSERT_TRUE(PumpMessagesUntil([&] { return Count(L'\t') >= kHistoryIds * kRecordsEach; }, kBoundMs));
    EXPECT_EQ(kHistoryIds, Count(L'\n'));
    EXPECT_EQ(kHistoryIds * kRecordsEach, Count(L'\t'));
    for (int id = 1; id <= kHistoryIds; id++) {
        char szNote[32];
        snprintf(szNote, sizeof szNote, "request 50 20 %02X", id);
        EXPECT_EQ(1, CountNotes(sim, szNote)) << szNote;
    }
    StopNBus();
    sim.Stop();
}

}  // namespace
