// The device-selection dialog (142/151) on the display, and the selection
// command around it. The modal dialog is driven by a thread timer that
// fires inside the dialog's own message loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "resources/dialogs/device_select.h"
#include "resources/dialogs/progress.h"
#include "resources/string_ids.h"
#include "ui/ui.h"
#include "ui/workers.h"
#include "tests/support/program_state.h"

namespace {
const UINT kDriveTickMs = 20;
// Counts ticks that found no dialog: 500 ticks of 20 ms are about 10 s.
const int kDriveMaxTicks = 500;      // gives up looking for a dialog that never came
const LRESULT kHelpIdSelectDialog = 0x20000 + 142;

// ---- driving the modal dialog ------------------------------------------------------

struct DialogDriver {
    // Runs inside the dialog's message loop and has to end the dialog, since the modal call
    // returns to the test only then.
    std::function<void(HWND)> act;
    int cTicks = 0;
    bool fActed = false;
};
// A timer callback gets no context pointer, so the driver in use is reached through this global.
// It points at a local of WithDialog and is set only while that function runs, so calls cannot be
// nested.
DialogDriver* pDriver = nullptr;

// Recognises the dialog by its device list rather than by title or template, so one search serves
// both dialog variants. Returning TRUE goes on to the next window; FALSE ends the enumeration with
// the handle stored through lParam.
BOOL CALLBACK FindSelectDialog(HWND hwnd, LPARAM lParam)
{
    if (!GetDlgItem(hwnd, IDC_DEVICE_LIST)) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hwnd;
    return FALSE;
}

void CALLBACK DriveDialog(HWND, UINT, UINT_PTR idTimer, DWORD)
{
    HWND hDlg = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindSelectDialog, reinterpret_cast<LPARAM>(&hDlg));
    if (!hDlg) {
        // The 501st miss stops the timer; fActed then stays false, which WithDialog reports.
        if (++pDriver->cTicks > kDriveMaxTicks) KillTimer(nullptr, idTimer);
        return;
    }
    // Stopped before act runs: if act led to another message loop, a further tick would run it a
    // second time.
    KillTimer(nullptr, idTimer);
    pDriver->fActed = true;
    pDriver->act(hDlg);
}

// Runs the dialog as the program does and lets act do what the user would.
template <typename Run>
auto WithDialog(std::function<void(HWND)> act, Run run) -> decltype(run())
{
    DialogDriver driver;
    driver.act = std::move(act);
    pDriver = &driver;
    // Without a window the id passed in is ignored and SetTimer returns a new one, which KillTimer
    // needs. The ticks reach this thread's queue and are handled once run() pumps messages, so the
    // timer can be set before the dialog exists.
    UINT_PTR idTimer = SetTimer(nullptr, 0, kDriveTickMs, DriveDialog);
    auto result = run();
    // Needed when run() returned without a dialog showing; after a normal run DriveDialog has
    // already stopped the timer.
    KillTimer(nullptr, idTimer);
    pDriver = nullptr;
    EXPECT_TRUE(driver.fActed) << "the dialog never showed";
    return result;
}

// One line of the list box with its item data, which holds the record number and can differ from
// the line's place.
struct ListItem {
    std::wstring text;
    DWORD iDevice;
};

// Must be called while the dialog is open, so the tests copy the list inside act and compare
// afterwards. An empty list gives an empty vector.
std::vector<ListItem> ReadList(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_DEVICE_LIST);
    std::vector<ListItem> items;
    LRESULT c = SendMessageW(hwndList, LB_GETCOUNT, 0, 0);
    for (LRESULT k = 0; k < c; k++) {
        wchar_t szText[kDeviceNameChars * 2] = L"";
        SendMessageW(hwndList, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(szText));
        items.push_back({szText, static_cast<DWORD>(SendMessageW(hwndList, LB_GETITEMDATA, static_cast<WPARAM>(k), 0))});
    }
    return items;
}

// Sends the notification a real button would send to its parent. SendMessage returns after the
// dialog procedure has handled it, so no mouse input or focus is needed.
void Click(HWND hDlg, int idButton)
{
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(idButton, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, idButton)));
}

// LB_SETCURSEL moves the selection without an LBN_SELCHANGE notification, so the dialog learns of
// the choice only when it reads the list.
void SelectItem(HWND hDlg, int iItem) { SendDlgItemMessageW(hDlg, IDC_DEVICE_LIST, LB_SETCURSEL, static_cast<WPARAM>(iItem), 0); }

void DoubleClickItem(HWND hDlg, int iItem)
{
    // A real double click selects the item first; the notification itself carries no item number.
    SelectItem(hDlg, iItem);
    HWND hwndList = GetDlgItem(hDlg, IDC_DEVICE_LIST);
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_DEVICE_LIST, LBN_DBLCLK), reinterpret_cast<LPARAM>(hwndList));
}

// Answers of the adapter re-probe, one per call; the last one repeats.
std::vector<BOOL> aAdapterAnswers;
size_t iAdapterCall = 0;
BOOL ScriptedAdapterPresent(DWORD)
{
    // The empty case is tested first because size() - 1 would wrap around. With {TRUE, FALSE} call
    // 0 gives TRUE, and call 1 and later ones give FALSE.
    BOOL f = aAdapterAnswers.empty() ? FALSE : aAdapterAnswers[std::min(iAdapterCall, aAdapterAnswers.size() - 1)];
    iAdapterCall++;
    return f;
}

class SelectDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        DeviceEnv = DefaultDeviceEnvironment();
        DeviceEnv.pfnAdapterPresent = ScriptedAdapterPresent;
        aAdapterAnswers.clear();
        iAdapterCall = 0;
        Program.iUsbAdapter = 0;
    }
    void TearDown() override
    {
        // The environment is global; left as it was, later tests would still get the scripted
        // adapter answers.
        DeviceEnv = DefaultDeviceEnvironment();
        ResetTestProgramState();
    }
    int Run(std::function<void(HWND)> act)
    {
        return WithDialog(std::move(act), [] { return SelectDeviceDialog(nullptr, 0); });
    }
};

// aiRecords holds the record numbers expected in the list, from top to bottom.
struct ListCase {
    const char* pszName;
    BOOL fAdapter;
    std::vector<DWORD> aiRecords;
};

// Gives the table's record numbers in ascending order without those named. Leaving out 10 and 19
// yields 0 to 9, 11 to 18 and 20 to 23, which is 22 records.
std::vector<DWORD> RecordsWithout(std::vector<DWORD> aiLeftOut)
{
    std::vector<DWORD> v;
    for (DWORD i = 0; i < kDeviceCount; i++) {
        if (std::find(aiLeftOut.begin(), aiLeftOut.end(), i) == aiLeftOut.end()) v.push_back(i);
    }
    return v;
}

class SelectDialogListTest : public SelectDialogTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SelectDialogListTest, ListsTheNamesInTableOrder)
{
    const ListCase& c = GetParam();
    aAdapterAnswers = {c.fAdapter};
    std::vector<ListItem> items;
    LRESULT iSelected = LB_ERR;
    int iResult = Run([&](HWND hDlg) {
        items = ReadList(hDlg);
        iSelected = SendDlgItemMessageW(hDlg, IDC_DEVICE_LIST, LB_GETCURSEL, 0, 0);
        Click(hDlg, IDCANCEL);
    });
    // An ASSERT, because the loop below indexes aiRecords by the list's length.
    ASSERT_EQ(c.aiRecords.size(), items.size());
    for (size_t k = 0; k < items.size(); k++) {
        wchar_t szName[kDeviceNameChars];
        EXPECT_EQ(c.aiRecords[k], items[k].iDevice);
        EXPECT_EQ(std::wstring(GetDeviceName(c.aiRecords[k], szName, kDeviceNameChars)), items[k].text);
    }
    EXPECT_EQ(0, iSelected);
    EXPECT_EQ(static_cast<int>(NO_DEVICE), iResult);
}

INSTANTIATE_TEST_SUITE_P(Adapter, SelectDialogListTest,
                         ::testing::Values(ListCase{"WithoutAdapterAll24", FALSE, RecordsWithout({})},
                                           ListCase{"WithAdapter22", TRUE, RecordsWithout({10, 19})}),
                         [](const auto& info) { return std::string(info.param.pszName); });

enum UserAction { UA_OK, UA_DOUBLE_CLICK, UA_CANCEL, UA_SEARCH };

struct ChoiceCase {
    const char* pszName;
    BOOL fAdapter;
    UserAction action;
    int iItem;      // -1: leave the first item selected
    int iResult;
};

class SelectDialogChoiceTest : public SelectDialogTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SelectDialogChoiceTest, EndsWithTheChosenRecord)
{
    const ChoiceCase& c = GetParam();
    aAdapterAnswers = {c.fAdapter};
    int iResult = Run([&c](HWND hDlg) {
        // With -1 the selection stays as the dialog set it, so OkOnFirstItem also proves that a
        // fresh dialog can be confirmed without a choice. A double click needs a real item number.
        if (c.iItem >= 0) SelectItem(hDlg, c.iItem);
        switch (c.action) {
        case UA_OK: Click(hDlg, IDOK); break;
        case UA_DOUBLE_CLICK: DoubleClickItem(hDlg, c.iItem); break;
        case UA_CANCEL: Click(hDlg, IDCANCEL); break;
        case UA_SEARCH: Click(hDlg, IDC_DEVICE_SEARCH); break;
        }
    });
    EXPECT_EQ(c.iResult, iResult);
}

// With the adapter the list has no Miraldo (10) and no Brondel (19), so
// from item 10 on an item's place is not its record number.
INSTANTIATE_TEST_SUITE_P(
    Choices, SelectDialogChoiceTest,
    ::testing::Values(ChoiceCase{"OkOnFirstItem", FALSE, UA_OK, -1, 0},
                      ChoiceCase{"OkOnItem7", FALSE, UA_OK, 7, 7},
                      ChoiceCase{"OkOnItem10WithAdapterIsMiralfi", TRUE, UA_OK, 10, 11},
                      ChoiceCase{"DoubleClickItem18WithAdapterIsPexor", TRUE, UA_DOUBLE_CLICK, 18, 20},
                      ChoiceCase{"DoubleClickLastItem", FALSE, UA_DOUBLE_CLICK, 23, 23},
                      ChoiceCase{"CancelIsNoDevice", FALSE, UA_CANCEL, 5, static_cast<int>(NO_DEVICE)},
                      ChoiceCase{"SearchButton", TRUE, UA_SEARCH, 5, kSelectDeviceSearch}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The first answer builds the list with the adapter present, hence 22 items; the second is asked
// for on closing and says it is gone. The flag must follow the later answer.
TEST_F(SelectDialogTest, ClosingProbesTheAdapterAgain)
{
    aAdapterAnswers = {TRUE, FALSE};
    size_t cItems = 0;
    Run([&](HWND hDlg) {
        cItems = ReadList(hDlg).size();
        Click(hDlg, IDOK);
    });
    EXPECT_EQ(22u, cItems);
    EXPECT_EQ(2u, iAdapterCall);
    EXPECT_FALSE(Program.fUsbAdapter);
}

TEST_F(SelectDialogTest, BothDialogsAnswerTheHelpQuery)
{
    for (BOOL fAdapter : {FALSE, TRUE}) {
        aAdapterAnswers = {fAdapter};
        // Each pass starts its script afresh, and the adapter answer decides which of the two
        // dialogs opens. Both are expected to give the same help id, built on 142.
        iAdapterCall = 0;
        LRESULT lHelpId = 0;
        Run([&](HWND hDlg) {
            lHelpId = SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0);
            Click(hDlg, IDCANCEL);
        });
        EXPECT_EQ(kHelpIdSelectDialog, lHelpId) << "adapter " << fAdapter;
    }
}

// ---- the selection command ---------------------------------------------------------

std::vector<std::string>* pCommandLog = nullptr;
std::array<BOOL, kDeviceCount> afCommandRunning{};

void Note(const std::string& s) { pCommandLog->push_back(s); }

// The table's callbacks take no arguments and so cannot tell which record they belong to. Making N
// a template parameter gives each record a function of its own with its number built in.
template <size_t N>
BOOL CmdIsRunning()
{
    return afCommandRunning[N];
}
template <size_t N>
void CmdStart()
{
    Note("start " + std::to_string(N));
    afCommandRunning[N] = TRUE;
}
template <size_t N>
void CmdStop()
{
    Note("stop " + std::to_string(N));
    afCommandRunning[N] = FALSE;
}
// Optional hook that lets a test look on while a record is probed. The search calls it on its own
// thread, so it may be changed only when no search is running.
std::function<void(DWORD)> onCommandProbe;
template <size_t N>
BOOL CmdProbe()
{
    // The probe then reports no device, so a search is not cut short by a find.
    if (onCommandProbe) onCommandProbe(N);
    return FALSE;
}
template <size_t N>
void CmdInit()
{
    Note("init " + std::to_string(N));
}
template <size_t N>
void CmdExit()
{
    Note("exit " + std::to_string(N));
}

template <size_t N>
DeviceEntry CmdEntry()
{
    DeviceEntry e = {};
    e.idName = DeviceTable[N].idName;
    e.dwCode = DeviceTable[N].dwCode;
    e.fUsb = DeviceTable[N].fUsb;
    e.pfnIsRunning = CmdIsRunning<N>;
    e.pfnStart = CmdStart<N>;
    e.pfnStop = CmdStop<N>;
    e.pfnProbe = CmdProbe<N>;
    e.pfnInit = CmdInit<N>;
    e.pfnExit = CmdExit<N>;
    return e;
}

// Expands the index pack into one entry per record, CmdEntry<0>() first, so an entry's place
// matches its record number.
template <size_t... I>
std::array<DeviceEntry, kDeviceCount> MakeCommandTable(std::index_sequence<I...>)
{
    return {{CmdEntry<I>()...}};
}

std::array<DeviceEntry, kDeviceCount> aCommandTable = MakeCommandTable(std::make_index_sequence<kDeviceCount>());

void NoteRelease() { Note("release-backup"); }
void NoAdapters() { Program.fUsbAdapter = FALSE; }

// log is the exact sequence of calls the command may cause, and an empty one means it must touch
// nothing. iItem is selected before the action, also for cancel and search.
struct CommandCase {
    const char* pszName;
    bool fRunning;
    UserAction action;
    int iItem;
    std::vector<std::string> log;
    DWORD iCurAfter;
    DWORD iRunAfter;
};

class SelectionCommandTest : public SelectDialogTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    void SetUp() override
    {
        // The base comes first because it puts the default environment back, which would overwrite
        // the table and hooks set below.
        SelectDialogTest::SetUp();
        pCommandLog = &log;
        afCommandRunning = {};
        DeviceEnv.pTable = aCommandTable.data();
        DeviceEnv.pfnReleaseDatasetBackup = NoteRelease;
        DeviceEnv.pfnProbeAdapters = NoAdapters;
        ResetSettings();
        Program.iCurDevice = 5;
    }
    void TearDown() override
    {
        // A search still running could call Note, which writes through pCommandLog, so the wait
        // comes before the pointer is cleared.
        EXPECT_TRUE(WaitForDeviceSearchEnd(INFINITE));
        pCommandLog = nullptr;
        ResetSettings();
        SelectDialogTest::TearDown();
    }
    std::vector<std::string> log;
    ScopedMsgBoxScript script;
};

// The selected record is 5 (Orvik); no adapter, so item n is record n.
TEST_P(SelectionCommandTest, ActsOnTheChoice)
{
    const CommandCase& c = GetParam();
    if (c.fRunning) {
        StartDiagnosis(TRUE);
        // Drops what starting the diagnosis logged, so the comparison covers the selection command
        // alone.
        log.clear();
    }
    // Declines the question whether to search, so no search starts. In the other cases no box may
    // come up, and the empty script log checks that.
    script.QueueAnswer(IDCANCEL);
    WithDialog(
        [&c](HWND hDlg) {
            SelectItem(hDlg, c.iItem);
            switch (c.action) {
            case UA_OK: Click(hDlg, IDOK); break;
            case UA_DOUBLE_CLICK: DoubleClickItem(hDlg, c.iItem); break;
            case UA_CANCEL: Click(hDlg, IDCANCEL); break;
            case UA_SEARCH: Click(hDlg, IDC_DEVICE_SEARCH); break;
            }
        },
        [] {
            DeviceSelectionCommand(nullptr);
            // WithDialog stores the result of run(), which therefore cannot be void.
            return 0;
        });
    EXPECT_EQ(c.log, log);
    EXPECT_EQ(c.iCurAfter, Program.iCurDevice);
    EXPECT_EQ(c.iRunAfter, Program.iRunDevice);
    EXPECT_FALSE(IsDeviceSearchRunning());
    if (c.action == UA_SEARCH) {
        ASSERT_EQ(1u, script.Log().size());
        EXPECT_EQ(IDS_ASK_DEVICE_SEARCH, script.Log()[0].idText);
    } else {
        EXPECT_TRUE(script.Log().empty());
    }
}

// Cancelling stops a running diagnosis, but choosing its own device again leaves it alone.
// Changing from 5 to 7 has a fixed order: the backup is released, 5 is stopped and exited, and
// only then is 7 initialised and started. A declined search leaves 5 selected but stopped.
INSTANTIATE_TEST_SUITE_P(
    Choices, SelectionCommandTest,
    ::testing::Values(
        CommandCase{"CancelStopsTheRunningDiagnosis", true, UA_CANCEL, 7, {"release-backup", "stop 5"}, 5, NO_DEVICE},
        CommandCase{"SelectedAgainWhileRunningDoesNothing", true, UA_OK, 5, {}, 5, 5},
        CommandCase{"SelectedAgainWhileIdleOnlyReleasesTheBackup", false, UA_OK, 5, {"release-backup"}, 5, NO_DEVICE},
        CommandCase{"OtherDeviceIsInitialisedAndStarted", true, UA_DOUBLE_CLICK, 7,
                    {"release-backup", "stop 5", "exit 5", "init 7", "start 7"}, 7, 7},
        CommandCase{"SearchAsksBeforeItStarts", true, UA_SEARCH, 7, {"release-backup", "stop 5"}, 5, NO_DEVICE}),
    [](const auto& info) { return std::string(info.param.pszName); });

// ---- the search with its real dialog ------------------------------------------------------

const DWORD kSearchGuardMs = 20000;
const int kFieldChars = 128;
const wchar_t kSearchFrameClass[] = L"KDSSearchFrameStandIn";
const int kSearchFrameCx = 600;
const int kSearchFrameCy = 400;

// Plays the frame's part for the search: opens dialog 163 on
// WM_AUTOSEARCH_DIALOG.
LRESULT CALLBACK SearchFrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_AUTOSEARCH_DIALOG) {
        AutoSearchDialog(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// Takes the place of the search's pause, so the tests do not spend time waiting between steps.
void NoPause(DWORD) {}

struct ShownProbe {
    DWORD iDevice;
    std::wstring device;
    std::wstring remaining;
};

class SearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = SearchFrameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kSearchFrameClass;
        // Runs for each test of the fixture; from the second on the class already exists, the call
        // fails and the first registration goes on serving.
        RegisterClassW(&wc);
        pCommandLog = &log;
        afCommandRunning = {};
        DeviceEnv = DefaultDeviceEnvironment();
        DeviceEnv.pTable = aCommandTable.data();
        DeviceEnv.pfnProbeAdapters = NoAdapters;
        DeviceEnv.pfnSearchPause = NoPause;
        // A record outside the probe order the first test expects, so a selection changed by the
        // search would be noticed.
        Program.iCurDevice = 22;
    }
    void TearDown() override
    {
        // The search thread calls through onCommandProbe and the table and writes to this
        // fixture's members, so it has to be over before they are reset or destroyed.
        EXPECT_TRUE(WaitForDeviceSearchEnd(kSearchGuardMs));
        onCommandProbe = nullptr;
        DeviceEnv = DefaultDeviceEnvironment();
        ResetTestProgramState();
        pCommandLog = nullptr;
    }
    // What dialog 163 shows while record i is probed (read from the search
    // thread, answered by the waiting test thread).
    void NoteShown(DWORD i)
    {
        HWND hDlg = GetAutoSearchDialogWindow();
        wchar_t szDevice[kFieldChars] = L"";
        wchar_t szRemaining[kFieldChars] = L"";
        // Reading text from another thread's window sends a message and blocks until that thread
        // handles it. It works only because the test thread serves sent messages while it waits.
        GetDlgItemTextW(hDlg, IDC_AUTOSEARCH_DEVICE, szDevice, kFieldChars);
        GetDlgItemTextW(hDlg, IDC_AUTOSEARCH_REMAINING, szRemaining, kFieldChars);
        shown.push_back({i, szDevice, szRemaining});
    }
    // The test thread plays the user-interface thread: it owns the frame
    // stand-in and dialog 163 and serves the search's sent messages while
    // it waits.
    void Search()
    {
        // The frame has to exist before the search starts, since dialog 163 opens when this window
        // receives WM_AUTOSEARCH_DIALOG. Without WS_VISIBLE it stays hidden.
        Program.hwndFrame = CreateWindowExW(0, kSearchFrameClass, L"frame", WS_OVERLAPPEDWINDOW, 0, 0,
                                            kSearchFrameCx, kSearchFrameCy, nullptr, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
        script.QueueAnswer(IDOK);
        StartDeviceSearch();
        EXPECT_TRUE(WaitForDeviceSearchEnd(kSearchGuardMs));
        // Destroyed only after the wait, and on this thread, because a window can be destroyed
        // only by the thread that created it.
        DestroyWindow(Program.hwndFrame);
        Program.hwndFrame = nullptr;
    }
    std::vector<std::string> log;
    std::vector<ShownProbe> shown;
    ScopedMsgBoxScript script;
};

TEST_F(SearchDialogTest, ShowsEachProbedDeviceAndTheUnitsLeft)
{
    onCommandProbe = [this](DWORD i) { NoteShown(i); };
    Search();
    const DWORD aiOrder[] = {16, 6, 2, 0, 1, 11, 3, 12, 7, 5, 4, 14, 15, 8, 17, 10, 9, 13, 19};
    // 22 records take part without the adapter; the first probe leaves 21.
    const size_t kUnitsAtFirstProbe = 21;
    // The vector was filled on the search thread; it is read here only after Search() has waited
    // for the end. The size is asserted first because the loop indexes aiOrder by it.
    ASSERT_EQ(std::size(aiOrder), shown.size());
    for (size_t k = 0; k < shown.size(); k++) {
        wchar_t szName[kDeviceNameChars];
        EXPECT_EQ(aiOrder[k], shown[k].iDevice);
        EXPECT_EQ(std::wstring(GetDeviceName(aiOrder[k], szName, kDeviceNameChars)), shown[k].device);
        // Counts down by one per probe: 21 at record 16, 20 at record 6, and 3 at record 19, the
        // last of the 19 probes.
        EXPECT_EQ(std::to_wstring(kUnitsAtFirstProbe - k), shown[k].remaining);
    }
    EXPECT_FALSE(IsAutoSearchDialogOpen());
}

TEST_F(SearchDialogTest, ClosingTheDialogEndsTheSearch)
{
    onCommandProbe = [this](DWORD i) {
        NoteShown(i);
        // Sent, not posted, so the dialog has handled the cancel before this probe returns. Record
        // 2 is third in the order after 16 and 6, so three snapshots are expected and record 0
        // must not be probed.
        if (i == 2) SendMessageW(GetAutoSearchDialogWindow(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    Search();
    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ(2u, shown.back().iDevice);
    EXPECT_FALSE(IsAutoSearchDialogOpen());
    // A search broken off leaves the device selected before it in place.
    EXPECT_EQ(22u, Program.iCurDevice);
}
}  // namespace
