// The view table and the modeless-dialog registry: a view or dialog that
// only this test knows (one row added to the program's rows, one record of
// its own) is registered at start-up, opened and closed by its menu
// command, remembered across a restart of the frame and reached by the
// message loop, while frame, commands and start-up stay as they are. Real
// frame and MDI client windows on the Xvfb display.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "core/app.h"
#include "app/commands.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "app/startup.h"
#include "core/trace.h"
#include "resources/dialogs/progress.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/program_state.h"
#include "ui/modeless.h"
#include "ui/views.h"
#include "ui/workers.h"
#include "resources/resource.h"

namespace {

// Commands no resource uses.
const UINT kIdmDummyView = 40001;
const UINT kIdmDummyDialog = 40002;
const wchar_t kDummyViewClass[] = L"KdsTestDummyView";
const wchar_t kFrameClass[] = L"KDSMdiFrame";
const DWORD kFirstMdiChildId = 0xFF00;
const LPARAM kDummyDialogParam = 0x5A5A;

// --- The dummy view: an MDI child in the frame's client ------------------

HWND hDummyView = nullptr;
int iDummyViewOpen = 0;                     // its "Open" setting
BYTE abDummyViewPos[kSettingPosBytes] = {}; // its "Pos" setting
int cDummyViewCloses = 0;

LRESULT CALLBACK DummyViewProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_DESTROY && hwnd == hDummyView) hDummyView = nullptr;
    return DefMDIChildProcW(hwnd, uMsg, wParam, lParam);
}

BOOL RegisterDummyViewClass(HINSTANCE hInstance)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DummyViewProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kDummyViewClass;
    return RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void OpenDummyView()
{
    if (hDummyView || !Program.hwndMDIClient) return;
    MDICREATESTRUCTW mcs = {kDummyViewClass, L"dummy view", GetModuleHandleW(nullptr), CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
    hDummyView = reinterpret_cast<HWND>(
        SendMessageW(Program.hwndMDIClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
}

void CloseDummyView()
{
    cDummyViewCloses++;
    if (hDummyView) SendMessageW(Program.hwndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(hDummyView), 0);
}

BOOL IsDummyViewOpen()
{
    return hDummyView != nullptr;
}

BOOL IsDummyViewClassRegistered()
{
    WNDCLASSW wc;
    return GetClassInfoW(GetModuleHandleW(nullptr), kDummyViewClass, &wc);
}

// --- Dummy modeless dialogs on program templates -------------------------

struct DummyDialogSeen {
    int cCancels = 0;
    BOOL fRegisteredAtInit = FALSE;
    LPARAM lParamAtInit = 0;
};
DummyDialogSeen aSeen[2];

template <int I>
INT_PTR CALLBACK DummyDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        aSeen[I].fRegisteredAtInit = IsRegisteredModelessDialog(hDlg);
        aSeen[I].lParamAtInit = lParam;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            aSeen[I].cCancels++;
            DestroyWindow(hDlg);
        }
        return TRUE;
    default: return FALSE;
    }
}

ModelessDialog DummyDlg = {IDD_AUTOSEARCH, DummyDlgProc<0>, nullptr, nullptr, FALSE};
ModelessDialog OtherDummyDlg = {IDD_PLEASE_WAIT, DummyDlgProc<1>, nullptr, nullptr, FALSE};

void OpenDummyDialog() { OpenModelessDialog(&DummyDlg, Program.hwndFrame, kDummyDialogParam); }
void CloseDummyDialog() { CloseModelessDialog(&DummyDlg); }
BOOL IsDummyDialogOpen() { return ModelessDialogExists(&DummyDlg); }

MSG KeyMessage(HWND hwnd, WPARAM wKey)
{
    MSG msg = {};
    msg.hwnd = hwnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = wKey;
    return msg;
}

void DrainQuitMessage()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// The program's rows with the dummy view and the dummy dialog added; a
// real frame (the program's class and procedure) with an MDI client.
class ViewTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        savedSettings = Settings;
        ResetSettings();
        iDummyViewOpen = 0;
        cDummyViewCloses = 0;
        for (DummyDialogSeen& seen : aSeen) seen = DummyDialogSeen{};
        rows.assign(aViewRows, aViewRows + cViewRows);
        rows.push_back({kIdmDummyView, RegisterDummyViewClass, &iDummyViewOpen, abDummyViewPos, OpenDummyView,
                        CloseDummyView, IsDummyViewOpen, FALSE});
        rows.push_back({kIdmDummyDialog, nullptr, nullptr, nullptr, OpenDummyDialog, CloseDummyDialog,
                        IsDummyDialogOpen, FALSE});
        ViewTable = ViewTableRef{rows.data(), rows.size()};
        char szDir[MAX_PATH] = "";
        GetTempPathA(MAX_PATH, szDir);
        GetTempFileNameA(szDir, "kvw", 0, szTracePath);
        pTrace = fopen(szTracePath, "wb");
        ASSERT_NE(nullptr, pTrace);
        TraceSetStream(pTrace);
    }
    void TearDown() override
    {
        TraceSetStream(nullptr);
        if (pTrace) fclose(pTrace);
        DeleteFileA(szTracePath);
        CloseModelessDialog(&DummyDlg);
        CloseModelessDialog(&OtherDummyDlg);
        if (hwndTestFrame) DestroyWindow(hwndTestFrame);
        DrainQuitMessage();
        hwndTestFrame = nullptr;
        ResetTestProgramState();
        ViewTable = DefaultViewTable();
        UnregisterClassW(kDummyViewClass, GetModuleHandleW(nullptr));
        Settings = savedSettings;
    }
    // The frame as start-up makes it, up to WM_INIT_OK.
    void StartFrame()
    {
        ASSERT_TRUE(RegisterClasses(GetModuleHandleW(nullptr)));
        hwndTestFrame = CreateWindowExW(0, kFrameClass, L"KDS", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, hwndTestFrame);
        CLIENTCREATESTRUCT ccs = {nullptr, kFirstMdiChildId};
        Program.hwndMDIClient = CreateWindowExW(0, L"MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE,
                                                0, 0, 640, 400, hwndTestFrame, nullptr, GetModuleHandleW(nullptr),
                                                &ccs);
        ASSERT_NE(nullptr, Program.hwndMDIClient);
        SendMessageW(hwndTestFrame, WM_INIT_OK, 0, 0);
    }
    // Closing the program's frame (Alt+F4): WM_CLOSE, which destroys it.
    void CloseFrame()
    {
        SendMessageW(hwndTestFrame, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(hwndTestFrame));
        hwndTestFrame = nullptr;
        Program.hwndMDIClient = nullptr;
        DrainQuitMessage();
    }
    void Command(UINT idCommand)
    {
        SendMessageW(hwndTestFrame, WM_COMMAND, MAKEWPARAM(idCommand, 0), 0);
    }
    std::string TraceText()
    {
        fflush(pTrace);
        std::string text;
        FILE* pRead = fopen(szTracePath, "rb");
        if (!pRead) return text;
        char buffer[4096];
        size_t cb;
        while ((cb = fread(buffer, 1, sizeof buffer, pRead)) > 0) text.append(buffer, cb);
        fclose(pRead);
        return text;
    }

    std::vector<ViewRow> rows;
    SettingsBlock savedSettings;
    HWND hwndTestFrame = nullptr;
    char szTracePath[MAX_PATH] = "";
    FILE* pTrace = nullptr;
};

TEST_F(ViewTableTest, AddedViewIsRegisteredToggledByItsCommandAndRememberedAcrossRestart)
{
    ASSERT_FALSE(IsDummyViewClassRegistered());
    StartFrame();
    EXPECT_TRUE(IsDummyViewClassRegistered()) << "registered with the start-up's classes";
    EXPECT_FALSE(IsDummyViewOpen());
    // Its reopen step follows the program's views in the start-up trace.
    int iStep = 2;
    for (size_t i = 0; i < cViewRows; i++) iStep += aViewRows[i].piOpen ? 1 : 0;
    const std::string stepLine = "FrameWndProc() WM_INIT_OK -" + std::to_string(iStep) + "-";
    EXPECT_NE(std::string::npos, TraceText().find(stepLine)) << stepLine;

    // Menu (or toolbar) command: a view's command is usable and checked while open.
    EXPECT_TRUE(IsCommandEnabled(kIdmDummyView));
    EXPECT_FALSE(IsCommandChecked(kIdmDummyView));
    Command(kIdmDummyView);
    ASSERT_TRUE(IsDummyViewOpen());
    EXPECT_EQ(Program.hwndMDIClient, GetParent(hDummyView));
    EXPECT_TRUE(IsCommandChecked(kIdmDummyView));

    // Closing the program with the view open: stored, then gone with the frame.
    CloseFrame();
    EXPECT_EQ(1, iDummyViewOpen);
    EXPECT_FALSE(IsDummyViewOpen());
    EXPECT_EQ(0, cDummyViewCloses) << "only views marked for it are closed by the frame";

    StartFrame();
    EXPECT_TRUE(IsDummyViewOpen()) << "reopened at WM_INIT_OK";
    Command(kIdmDummyView);
    EXPECT_FALSE(IsDummyViewOpen());
    EXPECT_FALSE(IsCommandChecked(kIdmDummyView));
    CloseFrame();
    EXPECT_EQ(0, iDummyViewOpen);

    StartFrame();
    EXPECT_FALSE(IsDummyViewOpen()) << "closed at the last exit: stays closed";
}

TEST_F(ViewTableTest, ViewClosedWithTheFrameStillReopensAtTheNextStart)
{
    rows[cViewRows].fCloseWithFrame = TRUE;
    StartFrame();
    Command(kIdmDummyView);
    ASSERT_TRUE(IsDummyViewOpen());
    CloseFrame();
    EXPECT_EQ(1, cDummyViewCloses);
    EXPECT_EQ(1, iDummyViewOpen) << "its open state is stored before it is closed";
    StartFrame();
    EXPECT_TRUE(IsDummyViewOpen());
}

TEST_F(ViewTableTest, AddedDialogJoinsTheRegistryAndTheMessageLoopReachesIt)
{
    StartFrame();
    EXPECT_FALSE(IsCommandChecked(kIdmDummyDialog));
    Command(kIdmDummyDialog);
    HWND hDlg = ModelessDialogWindow(&DummyDlg);
    ASSERT_NE(nullptr, hDlg);
    EXPECT_TRUE(aSeen[0].fRegisteredAtInit) << "registered before its own WM_INITDIALOG ran";
    EXPECT_EQ(kDummyDialogParam, aSeen[0].lParamAtInit);
    EXPECT_TRUE(IsRegisteredModelessDialog(hDlg));
    EXPECT_TRUE(IsCommandChecked(kIdmDummyDialog));
    OpenDummyDialog();
    EXPECT_EQ(hDlg, ModelessDialogWindow(&DummyDlg)) << "open does nothing while it exists";

    // Escape typed into the dialog is the dialog's (its Cancel), not the frame's.
    MSG msgOther = KeyMessage(hwndTestFrame, 'A');
    EXPECT_FALSE(PreTranslateDialogs(&msgOther));
    MSG msgEscape = KeyMessage(hDlg, VK_ESCAPE);
    EXPECT_TRUE(PreTranslateDialogs(&msgEscape));
    EXPECT_EQ(1, aSeen[0].cCancels);
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_FALSE(IsDummyDialogOpen());
    EXPECT_FALSE(IsRegisteredModelessDialog(hDlg)) << "left at WM_DESTROY";
    EXPECT_FALSE(IsCommandChecked(kIdmDummyDialog));

    // Open again by its command, closed by its command (its Cancel).
    Command(kIdmDummyDialog);
    ASSERT_TRUE(IsDummyDialogOpen());
    Command(kIdmDummyDialog);
    EXPECT_EQ(2, aSeen[0].cCancels);
    EXPECT_FALSE(IsDummyDialogOpen());
    CloseDummyDialog();
    EXPECT_EQ(2, aSeen[0].cCancels) << "close does nothing while it does not exist";
}

TEST_F(ViewTableTest, EachKeyReachesItsOwnDialogAndOnlyRegisteredOnes)
{
    StartFrame();
    HWND hFirst = OpenModelessDialog(&DummyDlg, hwndTestFrame, 0);
    HWND hSecond = OpenModelessDialog(&OtherDummyDlg, hwndTestFrame, 0);
    ASSERT_NE(nullptr, hFirst);
    ASSERT_NE(nullptr, hSecond);

    MSG msgSecond = KeyMessage(hSecond, VK_ESCAPE);
    EXPECT_TRUE(PreTranslateDialogs(&msgSecond));
    EXPECT_EQ(0, aSeen[0].cCancels);
    EXPECT_EQ(1, aSeen[1].cCancels);
    EXPECT_TRUE(IsRegisteredModelessDialog(hFirst)) << "the other dialog stays registered";

    // A dialog made without its record is nobody's business in the loop.
    HWND hLoose = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PLEASE_WAIT), hwndTestFrame,
                                     DummyDlgProc<1>, 0);
    ASSERT_NE(nullptr, hLoose);
    MSG msgLoose = KeyMessage(hLoose, VK_ESCAPE);
    EXPECT_FALSE(PreTranslateDialogs(&msgLoose));
    EXPECT_EQ(1, aSeen[1].cCancels);
    DestroyWindow(hLoose);

    MSG msgFirst = KeyMessage(hFirst, VK_ESCAPE);
    EXPECT_TRUE(PreTranslateDialogs(&msgFirst));
    EXPECT_EQ(1, aSeen[0].cCancels);
    EXPECT_FALSE(IsRegisteredModelessDialog(hFirst));
}

// The frame's accelerators as a recording window sees them.
std::vector<WPARAM> aFrameCommands;
LRESULT CALLBACK CommandRecorderProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_COMMAND) aFrameCommands.push_back(LOWORD(wParam));
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// F3 typed while the initialisation progress is active is the frame's Stop:
// the progress dialog used to take every key, so Stop changed nothing until
// the connect had given up. Its own Escape still closes it; a dialog with
// input of its own keeps its keys.
TEST(ModelessKeys, AcceleratorsPassTheProgressDialogFirst)
{
    ResetTestProgramState();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CommandRecorderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KdsTestCommandRecorder";
    RegisterClassW(&wc);
    Program.hwndFrame = CreateWindowW(wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                      wc.hInstance, nullptr);
    ASSERT_NE(nullptr, Program.hwndFrame);
    ACCEL stop = {FVIRTKEY, VK_F3, IDM_DIAG_STOP};
    Program.hAccelTable = CreateAcceleratorTableW(&stop, 1);
    aFrameCommands.clear();

    InitProgressDialog(Program.hwndFrame);
    HWND hProgress = GetInitProgressDialogWindow();
    ASSERT_NE(nullptr, hProgress);
    HWND hBar = GetDlgItem(hProgress, IDC_INIT_BAR);
    MSG msgF3 = KeyMessage(hBar ? hBar : hProgress, VK_F3);
    EXPECT_TRUE(PreTranslateDialogs(&msgF3));
    EXPECT_EQ(std::vector<WPARAM>{IDM_DIAG_STOP}, aFrameCommands);

    HWND hOther = OpenModelessDialog(&DummyDlg, Program.hwndFrame, 0);
    ASSERT_NE(nullptr, hOther);
    MSG msgOtherF3 = KeyMessage(hOther, VK_F3);
    EXPECT_TRUE(PreTranslateDialogs(&msgOtherF3)) << "the dialog's own";
    EXPECT_EQ(1u, aFrameCommands.size());
    CloseModelessDialog(&DummyDlg);

    MSG msgEscape = KeyMessage(hProgress, VK_ESCAPE);
    EXPECT_TRUE(PreTranslateDialogs(&msgEscape));
    EXPECT_EQ(1u, aFrameCommands.size());
    DestroyWindow(hProgress);
    DestroyAcceleratorTable(Program.hAccelTable);
    DestroyWindow(Program.hwndFrame);
    ResetTestProgramState();
}

// Each view's "Open" and "Pos" are the variables the settings table has
// under those keys of one section.
TEST(ViewRows, RememberedViewsUseTheirSectionsOpenAndPosSettings)
{
    auto findByVariable = [](const void* pVariable) -> const SettingEntry* {
        for (int i = 0; i < kSettingRows; i++) {
            if (aSettingTable[i].pValue == pVariable) return &aSettingTable[i];
        }
        return nullptr;
    };
    for (size_t i = 0; i < cViewRows; i++) {
        const ViewRow& view = aViewRows[i];
        for (size_t j = 0; j < i; j++) EXPECT_NE(aViewRows[j].idCommand, view.idCommand) << "row " << i;
        EXPECT_EQ(view.piOpen == nullptr, view.pfnRegisterClass == nullptr)
            << "row " << i << ": a view with a class is remembered, a dialog is not";
        if (!view.piOpen) continue;
        const SettingEntry* pOpen = findByVariable(view.piOpen);
        const SettingEntry* pPos = findByVariable(view.pabPos);
        ASSERT_NE(nullptr, pOpen) << "row " << i;
        ASSERT_NE(nullptr, pPos) << "row " << i;
        EXPECT_STREQ(L"Open", pOpen->wszKey) << "row " << i;
        EXPECT_STREQ(L"Pos", pPos->wszKey) << "row " << i;
        EXPECT_STREQ(pOpen->wszSection, pPos->wszSection) << "row " << i;
    }
}

// Every view of the table opens at the placement stored in its "Pos", and
// takes a record whose length field is 0 as none stored, whatever its other
// bytes hold: the system would reject such a record, and forcing its length
// would put the view at whatever rectangle and state the bytes give.
TEST(ViewRows, EveryViewOpensAtItsStoredPlacementAndIgnoresAnUnsavedOne)
{
    const SettingsBlock saved = Settings;
    ResetTestProgramState();
    ResetSettings();
    InitParBase();
    {
        MdiTestFrame frame;
        ASSERT_TRUE(frame.Ok());
        const RECT rcStored = {20, 30, 320, 230};
        struct Case {
            const char* name;
            UINT uLength;
            UINT uShowCmd;
            RECT rc;
        };
        const Case cases[] = {
            {"stored", sizeof(WINDOWPLACEMENT), SW_SHOWNORMAL, rcStored},
            {"length 0: none stored", 0, SW_SHOWMINIMIZED, RECT{10, 10, 11, 11}},
        };
        for (size_t i = 0; i < cViewRows; i++) {
            const ViewRow& view = aViewRows[i];
            if (!view.pfnRegisterClass) continue;
            SCOPED_TRACE(view.idCommand);
            ASSERT_TRUE(view.pfnRegisterClass(GetModuleHandleW(nullptr)));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                WINDOWPLACEMENT wp = {};
                wp.length = c.uLength;
                wp.showCmd = c.uShowCmd;
                wp.ptMinPosition = wp.ptMaxPosition = POINT{-1, -1};
                wp.rcNormalPosition = c.rc;
                memcpy(view.pabPos, &wp, sizeof wp);
                view.pfnOpen();
                PumpTestMessages();
                ASSERT_TRUE(view.pfnIsOpen());
                HWND hwnd = reinterpret_cast<HWND>(SendMessageW(Program.hwndMDIClient, WM_MDIGETACTIVE, 0, 0));
                ASSERT_NE(nullptr, hwnd);
                EXPECT_FALSE(IsIconic(hwnd));
                WINDOWPLACEMENT wpNow = {};
                wpNow.length = sizeof wpNow;
                GetWindowPlacement(hwnd, &wpNow);
                if (c.uLength) EXPECT_TRUE(EqualRect(&rcStored, &wpNow.rcNormalPosition));
                else EXPECT_GT(wpNow.rcNormalPosition.right - wpNow.rcNormalPosition.left, c.rc.right - c.rc.left);
                view.pfnClose();
                PumpTestMessages();
                EXPECT_FALSE(view.pfnIsOpen());
            }
        }
    }
    ExitParBase();
    ResetTestProgramState();
    Settings = saved;
}

}  // namespace
