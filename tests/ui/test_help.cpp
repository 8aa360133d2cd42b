// Help: the context rules as tables, the viewer calls of the commands, the
// help messages and the F1 hook through the viewer seam, the help file of
// the language, the answers of every view and command-toggled dialog, and
// the context-help mode driven on the test display.
#include <gtest/gtest.h>
#include <windows.h>
#include <htmlhelp.h>

#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "ui/protview.h"
#include "core/settings.h"
#include "dialogs/device_dialogs.h"
#include "dialogs/settings.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/scoped_module.h"
#include "ui/dialog_util.h"
#include "ui/help.h"
#include "ui/trend_view.h"
#include "ui/ui.h"
#include "ui/views.h"

namespace {

// A recorder stands in for the HTML Help viewer, so the tests check which file, command and data
// the help code would pass to it. A command, message or key goes to a frame window that offers it
// to fHandleHelpMessage first. A resulting viewer call lands in aCalls, and a WM_COMMAND the help
// declines lands in aFrameCommands. Both vectors are shared by the whole file, so the HelpTest
// fixture empties them before each of its tests, and a test that counts calls after a preliminary
// command empties aCalls again. HelpModeTest adds a visible dialog to that fixture for clicks. The
// rule tables and the view queries do without the recorder.
struct ViewerCall {
    std::wstring file;
    UINT uCommand;
    DWORD_PTR dwData;
    int cbQuery;   // cbStruct of a search's query record; -1 for none
};
std::vector<ViewerCall> aCalls;

// Stores the call and reports no viewer window. A null file name is kept as an empty string,
// because a std::wstring must not be built from a null pointer.
HWND RecordViewer(HWND, const wchar_t* pszFile, UINT uCommand, DWORD_PTR dwData)
{
    int cb = -1;
    // The query record is read here, during the call, so the later checks need not follow a
    // pointer whose record may be gone. Only a search may be read this way: for HH_HELP_CONTEXT
    // dwData is a plain number such as 0x5F001, and following it would crash.
    if (uCommand == HH_DISPLAY_SEARCH && dwData) cb = reinterpret_cast<const HH_FTS_QUERY*>(dwData)->cbStruct;
    aCalls.push_back({pszFile ? pszFile : L"", uCommand, dwData, cb});
    return nullptr;
}

std::vector<UINT> aFrameCommands;   // commands the help left to the frame

LRESULT CALLBACK HelpFrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The help comes first: what it handles reaches neither aFrameCommands nor the default
    // procedure. An empty aFrameCommands therefore proves that no WM_COMMAND got past the help.
    if (fHandleHelpMessage(hwnd, uMsg, wParam, lParam)) return 1;
    if (uMsg == WM_COMMAND) aFrameCommands.push_back(LOWORD(wParam));
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

void CreateEmptyFile(const std::wstring& path)
{
    // CREATE_ALWAYS also accepts a file left by an aborted run. Opened without sharing, the file
    // could not be deleted while the handle is open, hence the immediate close.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// A dialog that answers no help message.
INT_PTR CALLBACK SilentDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
// The same, closed by OK and Cancel.
INT_PTR CALLBACK ClosingDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    // A modal dialog returns to its caller only after EndDialog; with SilentDlgProc the loop of
    // DialogBoxParamW would never end.
    if (uMsg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// A program folder in the temporary folder with the English and German help
// files; a frame of the tests whose first handler is the help; the viewer
// recorded.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the program folder is overwritten below; TearDown copies it back.
        lstrcpynW(savedDir_, Program.szProgramDir, kProgramDirChars);
        wchar_t szTemp[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, szTemp);
        dir_ = std::wstring(szTemp) + L"kds_help_test";
        // Fails without harm when the folder is left over from an earlier run. The name is fixed,
        // so two runs at the same time would share the folder and delete each other's files.
        CreateDirectoryW(dir_.c_str(), nullptr);
        CreateDirectoryW((dir_ + L"\\help").c_str(), nullptr);
        CreateEmptyFile(dir_ + L"\\help\\help_English.chm");
        CreateEmptyFile(dir_ + L"\\help\\help_German.chm");
        lstrcpynW(Program.szProgramDir, dir_.c_str(), kProgramDirChars);
        lstrcpynW(Settings.Setting.szLanguage, L"English", kSettingPathChars);
        aCalls.clear();
        aFrameCommands.clear();
        SetHelpViewerFunction(RecordViewer);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HelpFrameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KdsHelpTestFrame";
        // Runs for each test of the fixture. From the second on it fails because the class exists
        // already, and the first registration goes on serving, so the result is not checked.
        RegisterClassW(&wc);
        hwndFrame_ = CreateWindowExW(0, L"KdsHelpTestFrame", L"help frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, hwndFrame_);
        // A menu item remembered from an earlier test would turn the expected HELP_ID_DIALOG into
        // that command's context.
        Forget();
    }
    void TearDown() override
    {
        // The help is ended while the frame's handle is still valid, and the recorder is taken out
        // only after the window is gone, so that nothing in between can open the real viewer.
        ExitHelp(hwndFrame_);
        DestroyWindow(hwndFrame_);
        SetHelpViewerFunction(nullptr);
        DeleteFileW((dir_ + L"\\help\\help_English.chm").c_str());
        DeleteFileW((dir_ + L"\\help\\help_German.chm").c_str());
        // RemoveDirectoryW removes only empty folders: the files go first, then the inner folder,
        // then the outer one.
        RemoveDirectoryW((dir_ + L"\\help").c_str());
        RemoveDirectoryW(dir_.c_str());
        lstrcpynW(Program.szProgramDir, savedDir_, kProgramDirChars);
    }
    // No menu item remembered.
    void Forget() { SendMessageW(hwndFrame_, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0); }
    // Sent, not posted: the help has dealt with the command when this returns, so the tests can
    // look at aCalls at once.
    void Command(UINT id, LPARAM lParam = 0) { SendMessageW(hwndFrame_, WM_COMMAND, MAKEWPARAM(id, 0), lParam); }
    std::wstring English() const { return dir_ + L"\\help\\help_English.chm"; }

    // As a member it is built before SetUp changes the language and destroyed after TearDown.
    const ScopedProgramFields fields_;   // the language setting
    wchar_t savedDir_[kProgramDirChars] = L"";
    std::wstring dir_;
    HWND hwndFrame_ = nullptr;
};

// ---- The rules --------------------------------------------------------------------

TEST(HelpRules, MenuSelectionToTheRememberedNumber)
{
    // System commands are packed sixteen to one: SC_CLOSE is 0xF060, so 0x60 / 16 = 6 gives
    // 0xEF06, and 0xF1EF gives 0x1EF / 16 = 0x1E, thus 0xEF1E. Numbers above that range all end at
    // 0xEF1F. Zero means that nothing is remembered, which holds for a pop-up because its wItem is
    // a position in the menu and not a command.
    const struct {
        const char* name;
        WORD wItem, wFlags;
        DWORD dwNumber;
    } cases[] = {
        {"a command", IDM_PRINT_REPORT, MF_HILITE, IDM_PRINT_REPORT},
        {"menu closed", IDM_PRINT_REPORT, 0xFFFF, 0},
        {"no item", 0, MF_HILITE, 0},
        {"pop-up", 3, MF_POPUP | MF_HILITE, 0},
        {"separator", 12, MF_SEPARATOR, 0},
        {"system close", SC_CLOSE, MF_SYSMENU, 0xEF00 + (SC_CLOSE - 0xF000) / 16},
        {"system size", SC_SIZE, MF_SYSMENU, 0xEF00},
        {"last of the system range", 0xF1EF, MF_SYSMENU, 0xEF1E},
        {"above the system range", 0xFF00, 0, 0xEF1F},
        {"top of the word", 0xFFF0, 0, 0xEF1F},
    };
    for (const auto& c : cases) EXPECT_EQ(c.dwNumber, MenuSelectHelpNumber(c.wItem, c.wFlags)) << c.name;
}

TEST(HelpRules, SystemCommandsAndHitTestCodesToContexts)
{
    // The context is 0x10000 above the number remembered for the same system command. Windows uses
    // the low four bits of a WM_SYSCOMMAND itself, so they must not count: SC_MOVE | 2 gives the
    // same 0x1EF01 as SC_MOVE. Commands without a topic give 0.
    const struct {
        WPARAM wCommand;
        DWORD dwContext;
    } commands[] = {
        {SC_SIZE, 0x1EF00},     {SC_MOVE, 0x1EF01},        {SC_MINIMIZE, 0x1EF02},   {SC_MAXIMIZE, 0x1EF03},
        {SC_NEXTWINDOW, 0x1EF04}, {SC_PREVWINDOW, 0x1EF05}, {SC_CLOSE, 0x1EF06},     {SC_RESTORE, 0x1EF12},
        {SC_TASKLIST, 0x1EF13}, {SC_MOVE | 2, 0x1EF01},    {SC_KEYMENU, 0},         {SC_SCREENSAVE, 0},
    };
    for (const auto& c : commands) EXPECT_EQ(c.dwContext, SysCommandHelpContext(c.wCommand)) << std::hex << c.wCommand;
    // The context is 0x40000 plus the hit-test code: HTHELP is 21, so 0x40015. The codes end
    // there; 22 and the negative codes give -1, since 0x40000 itself is a valid answer, for
    // HTNOWHERE.
    const struct {
        LRESULT lHit;
        LONG lContext;
    } hits[] = {{HTNOWHERE, 0x40000}, {HTCAPTION, 0x40002}, {HTMENU, 0x40005}, {HTHELP, 0x40015},
                {22, -1},             {HTERROR, -1},        {HTTRANSPARENT, -1}};
    for (const auto& h : hits) EXPECT_EQ(h.lContext, HitTestHelpContext(h.lHit)) << h.lHit;
}

LRESULT CALLBACK AnsweringProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_QUERY_HELP_ID) return 0x12345;
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

TEST(HelpRules, ClientAreaQueryWalksUpTheParents)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = AnsweringProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KdsHelpAnswering";
    RegisterClassW(&wc);
    HWND hwndTop = CreateWindowExW(0, L"KdsHelpAnswering", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    // The static controls give no answer of their own, so a query at the inner one has to climb
    // past the middle one to reach AnsweringProc.
    HWND hwndMiddle = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 100, 100, hwndTop, nullptr, nullptr, nullptr);
    HWND hwndInner = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 50, 50, hwndMiddle, nullptr, nullptr, nullptr);
    // With WS_POPUP the window argument names an owner, not a parent. GetParent returns the owner
    // for such a window too, so a walk built on it alone would wrongly find the answer of hwndTop.
    HWND hwndLone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, hwndTop, nullptr, nullptr, nullptr);
    const POINT pt = {5, 5};
    EXPECT_EQ(0x12345, ClientAreaHelpContext(hwndInner, pt)) << "two parents up";
    EXPECT_EQ(0x12345, ClientAreaHelpContext(hwndTop, pt));
    EXPECT_EQ(-1, ClientAreaHelpContext(hwndLone, pt)) << "an owned pop-up does not ask its owner";
    // Destroying hwndTop also destroys its children and the windows it owns, so the pop-up goes
    // first, while its handle is valid.
    DestroyWindow(hwndLone);
    DestroyWindow(hwndTop);
}

// ---- Viewer calls ---------------------------------------------------------------

TEST_F(HelpTest, CommandsAndMessagesCallTheViewerAsTheRulesSay)
{
    Command(IDM_HELP_FINDER);
    Command(IDM_HELP_TOPIC);
    SendMessageW(hwndFrame_, WM_SHOW_HELP_ID, 0, 0x5F001);
    // Makes no viewer call itself. It sets the item that the next WM_SHOW_HELP_ID falls back on,
    // as its lParam is 0; after Forget the same message falls back further, to HELP_ID_DIALOG.
    SendMessageW(hwndFrame_, WM_MENUSELECT, MAKEWPARAM(IDM_PRINT_REPORT, MF_HILITE), 0);
    SendMessageW(hwndFrame_, WM_SHOW_HELP_ID, 0, 0);
    Forget();
    SendMessageW(hwndFrame_, WM_SHOW_HELP_ID, 0, 0);
    const struct {
        UINT uCommand;
        DWORD_PTR dwData;
    } expected[] = {
        {HH_DISPLAY_TOPIC, 0},
        {HH_DISPLAY_TOPIC, 0},
        {HH_HELP_CONTEXT, 0x5F001},
        {HH_HELP_CONTEXT, HELP_ID_COMMAND + IDM_PRINT_REPORT},
        {HH_HELP_CONTEXT, HELP_ID_DIALOG},
    };
    // Seven messages were sent, but the menu selection and Forget make no call, which leaves five.
    // The check must stop the test on a mismatch, because the loop indexes expected by the size of
    // aCalls.
    ASSERT_EQ(sizeof expected / sizeof expected[0], aCalls.size());
    for (size_t i = 0; i < aCalls.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(English(), aCalls[i].file);
        EXPECT_EQ(expected[i].uCommand, aCalls[i].uCommand);
        EXPECT_EQ(expected[i].dwData, aCalls[i].dwData);
    }
    EXPECT_TRUE(aFrameCommands.empty()) << "the help commands are the help's";
}

TEST_F(HelpTest, FocusHelpEndsAtTheFrame)
{
    HWND hDlg =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), hwndFrame_, SilentDlgProc, 0);
    ASSERT_NE(nullptr, hDlg);
    // The request starts at the window with the focus. Neither the button nor SilentDlgProc
    // answers it, so it ends at the frame with the general dialog context.
    SetFocus(GetDlgItem(hDlg, IDOK));
    Command(IDM_HELP_FOCUS);
    // Comes before the assertions, so that a failing one does not leave the dialog behind.
    DestroyWindow(hDlg);
    ASSERT_EQ(1u, aCalls.size());
    EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), aCalls[0].uCommand);
    EXPECT_EQ(static_cast<DWORD_PTR>(HELP_ID_DIALOG), aCalls[0].dwData) << "no menu item remembered";
}

TEST_F(HelpTest, TheLanguagesHelpFileAndAMissingOneNamed)
{
    ScopedMsgBoxScript boxes;
    // A language name with path parts must not lead out of the help folder, so it falls back to
    // English. A plain name without a file, such as French, does not fall back: the user is told
    // which file is missing, and the viewer is not called.
    const struct {
        const wchar_t* pszLanguage;
        std::wstring file;
        bool fThere;
    } cases[] = {
        {L"German", dir_ + L"\\help\\help_German.chm", true},
        {L"..\\..\\x", dir_ + L"\\help\\help_English.chm", true},
        {L"C:\\evil", dir_ + L"\\help\\help_English.chm", true},
        {L"French", dir_ + L"\\help\\help_French.chm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszLanguage, c.pszLanguage + wcslen(c.pszLanguage)));
        // Calls and boxes are counted per case, so both logs start empty each time.
        aCalls.clear();
        MsgBoxScriptClearLog();
        lstrcpynW(Settings.Setting.szLanguage, c.pszLanguage, kSettingPathChars);
        Command(IDM_HELP_TOPIC);
        EXPECT_EQ(c.file, GetHelpFile());
        EXPECT_EQ(c.fThere ? 1u : 0u, aCalls.size());
        const std::vector<MsgBoxLogEntry> log = boxes.Log();
        ASSERT_EQ(c.fThere ? 0u : 1u, log.size()) << "one box per command";
        if (!c.fThere) {
            EXPECT_EQ(static_cast<UINT>(IDS_CANNOT_OPEN_FILE), log[0].idText);
            EXPECT_NE(std::wstring::npos, log[0].text.find(c.file));
        }
    }
}

TEST_F(HelpTest, TheOperatingManualGoesToTheViewerWhenItIsThere)
{
    ScopedMsgBoxScript boxes;
    Command(IDM_HELP_MANUAL);
    // Needs the manual to be absent when the test starts; otherwise this first command would
    // already reach the viewer.
    EXPECT_TRUE(aCalls.empty());
    ASSERT_EQ(1u, boxes.Log().size());
    EXPECT_NE(std::wstring::npos, boxes.Log()[0].text.find(kManualFile));
    CreateEmptyFile(kManualFile);
    Command(IDM_HELP_MANUAL);
    // Deleted before the assertions, which could otherwise leave the file for the next run, where
    // the first half would fail.
    DeleteFileW(kManualFile);
    ASSERT_EQ(1u, aCalls.size());
    EXPECT_EQ(std::wstring(kManualFile), aCalls[0].file);
    EXPECT_EQ(3u, aCalls[0].uCommand);
}

TEST_F(HelpTest, F1InADialogOpensTheSearchOncePerKeyPress)
{
    Command(IDM_HELP_TOPIC);   // the hook is installed by the first command
    aCalls.clear();
    // The hook as a modal loop calls it (dialog boxes, message boxes and
    // menus alike): two presses and a held key's repeat.
    for (LPARAM lKeyData : {LPARAM(1), LPARAM(1), LPARAM(1 | (1 << 30))}) {
        // Bit 30 of a key message's lParam says that the key was down already. The first two
        // messages lack it and count as presses; the third has it and is ignored as a repeat, so
        // two calls are expected.
        MSG msg = {hwndFrame_, WM_KEYDOWN, VK_F1, lKeyData, 0, {0, 0}};
        HelpMsgFilterProc(MSGF_DIALOGBOX, 0, reinterpret_cast<LPARAM>(&msg));
    }
    EXPECT_EQ(2u, aCalls.size());
    // And through a real dialog's modal loop.
    DialogScript script;
    script.Then("F1 in a dialog", [](HWND hDlg) {
        // Both messages are posted in this order, so the modal loop fetches the key, and the hook
        // sees it, before OK ends the dialog.
        PostMessageW(hDlg, WM_KEYDOWN, VK_F1, 1);
        PostCommand(hDlg, IDOK);
    });
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), script.Owner(), ClosingDlgProc, 0);
    script.ExpectFinished();
    // The two calls made by hand plus one from the real dialog.
    ASSERT_EQ(3u, aCalls.size());
    for (const ViewerCall& c : aCalls) {
        EXPECT_EQ(static_cast<UINT>(HH_DISPLAY_SEARCH), c.uCommand);
        EXPECT_EQ(static_cast<int>(sizeof(HH_FTS_QUERY)), c.cbQuery) << "a query record, not 0";
    }
}

// ---- Every view and command-toggled dialog answers the query ------------------

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lParam)
{
    reinterpret_cast<std::set<HWND>*>(lParam)->insert(hwnd);
    // FALSE would stop the enumeration at the first window.
    return TRUE;
}

std::set<HWND> ThreadWindows()
{
    std::set<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
    // EnumThreadWindows leaves out child windows, and an MDI view is a child of the MDI client, so
    // the views are added by walking its children.
    for (HWND h = GetWindow(Program.hwndMDIClient, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) windows.insert(h);
    return windows;
}

TEST(HelpAnswers, EveryViewAndToggledDialogAnswersItsContext)
{
    MdiTestFrame frame;
    ASSERT_TRUE(frame.Ok());
    for (size_t i = 0; i < cViewRows; i++)
        if (aViewRows[i].pfnRegisterClass) aViewRows[i].pfnRegisterClass(GetModuleHandleW(nullptr));
    const struct {
        const char* name;
        UINT idCommand;   // the view-table row; 0: opened by pfnOpen below
        void (*pfnOpen)();
        void (*pfnClose)();
        LRESULT lAnswer;
    } cases[] = {
        {"overview", IDM_VIEW_OVERVIEW, nullptr, nullptr, 0x5F000},
        {"operating data", IDM_VIEW_WORKDATA, nullptr, nullptr, 0x5F001},
        {"device information", IDM_VIEW_INFO, nullptr, nullptr, 0x5F002},
        {"actual-values graph", IDM_VIEW_TREND, nullptr, nullptr, 0x5F003},
        {"parameter list", IDM_VIEW_PARLIST, nullptr, nullptr, 0x5F004},
        {"protocol", IDM_VIEW_PROTOCOL, nullptr, nullptr, 0x5F005},
        {"fault list", IDM_ERROR_VIEW, nullptr, nullptr, 0x5F006},
        {"identifier selection: passes on", IDM_VIEW_IDENTIFIER, nullptr, nullptr, 0},
        {"free telegram", IDM_OPTION_FREE_TELEGRAM, nullptr, nullptr, HELP_ID_DIALOG + IDD_FREE_TELEGRAM},
        {"3-byte command", IDM_OPTION_FREE_3BYTE, nullptr, nullptr, HELP_ID_DIALOG + IDD_THREE_BYTE_CMD},
        {"debug", IDM_OPTION_DEBUG, nullptr, nullptr, HELP_ID_DIALOG + IDD_DEBUG},
        {"graph colours: no answer", 0, [] { ShowTrendColorsDialog(Program.hwndFrame); }, CloseTrendColorsDialog, 0},
    };
    size_t nRowsSeen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with a nonzero idCommand must have a row in the view table: its own pfnOpen and
        // pfnClose are null and would be called if no row were found.
        const ViewRow* pRow = c.idCommand ? FindViewRow(c.idCommand) : nullptr;
        nRowsSeen += pRow != nullptr;
        // The window a case opens is found as the difference between two snapshots, so each case
        // has to close its window again before the next.
        const std::set<HWND> before = ThreadWindows();
        if (pRow)
            pRow->pfnOpen();
        else
            c.pfnOpen();
        PumpTestMessages();
        // A dialog with a drop-down combo box brings a top-level list window
        // of its own; the window asked is the view or the dialog itself.
        HWND hwndNew = nullptr;
        for (HWND h : ThreadWindows()) {
            if (before.count(h)) continue;
            wchar_t szClass[64] = {};
            GetClassNameW(h, szClass, 64);
            // "#32770" is the class Windows gives to dialog boxes; a view is recognised by its
            // parent, the MDI client.
            if (GetParent(h) == Program.hwndMDIClient || wcscmp(szClass, L"#32770") == 0) hwndNew = h;
        }
        ASSERT_NE(nullptr, hwndNew);
        EXPECT_EQ(c.lAnswer, SendMessageW(hwndNew, WM_QUERY_HELP_ID, 0, 0));
        if (pRow)
            pRow->pfnClose();
        else
            c.pfnClose();
        PumpTestMessages();
    }
    // A row added to the view table without a case here fails the test. This only counts, so a row
    // listed twice could hide a missing one.
    EXPECT_EQ(cViewRows, nRowsSeen) << "every row of the view table is in the table";
}

// ---- The context-help mode on the display ----------------------------------------

class HelpModeTest : public HelpTest {
protected:
    void SetUp() override
    {
        // The frame must exist first, as it owns the dialog.
        HelpTest::SetUp();
        hDlg_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), hwndFrame_, AboutLikeProc, 0);
        ASSERT_NE(nullptr, hDlg_);
        // The dialog is really shown, at a known place, because the clicks below use screen
        // positions. SWP_NOSIZE makes the two zero sizes ignored.
        SetWindowPos(hDlg_, HWND_TOP, 100, 100, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        SetActiveWindow(hDlg_);
        PumpTestMessages();
    }
    void TearDown() override
    {
        // Before the frame, whose destruction would take the owned dialog with it and leave hDlg_
        // a dead handle.
        DestroyWindow(hDlg_);
        HelpTest::TearDown();
    }
    static INT_PTR CALLBACK AboutLikeProc(HWND hDlg, UINT uMsg, WPARAM, LPARAM)
    {
        // Unlike SilentDlgProc this dialog answers the query, so a click into it has a context of
        // its own to show.
        if (uMsg == WM_QUERY_HELP_ID) return DlgAnswerHelpQuery(hDlg, IDD_ABOUT);
        return FALSE;
    }
    // Shift+F1, then the message that ends or continues the mode.
    void EnterModeThen(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        Command(IDM_CONTEXT_HELP);
        EXPECT_EQ(2, GetHelpMode()) << "entering: the mode starts with the posted command";
        // Posted, so that it queues up behind the command that starts the mode; if sent, it would
        // arrive before the mode runs. One pump then handles both, and the mode must be back at 0.
        PostMessageW(hwnd, uMsg, wParam, lParam);
        PumpTestMessages();
        EXPECT_EQ(0, GetHelpMode());
    }

    HWND hDlg_ = nullptr;
};

TEST_F(HelpModeTest, AClickIntoADialogShowsTheDialogsHelp)
{
    RECT rc;
    GetClientRect(hDlg_, &rc);
    POINT pt = {rc.right / 2, rc.bottom - 3};
    ClientToScreen(hDlg_, &pt);
    // The cursor is put where the message says the click was, so both sources of the position
    // agree.
    SetCursorPos(pt.x, pt.y);
    EnterModeThen(hDlg_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right / 2, rc.bottom - 3));
    ASSERT_EQ(1u, aCalls.size());
    EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), aCalls[0].uCommand);
    EXPECT_EQ(static_cast<DWORD_PTR>(HELP_ID_DIALOG + IDD_ABOUT), aCalls[0].dwData);
}

TEST_F(HelpModeTest, AClickOnATitleBarShowsTheAreasHelp)
{
    RECT rcWindow, rcClient;
    GetWindowRect(hDlg_, &rcWindow);
    GetClientRect(hDlg_, &rcClient);
    POINT ptClient = {0, 0};
    ClientToScreen(hDlg_, &ptClient);
    // Halfway between the window's top edge and the top of its client area, in screen coordinates:
    // with tops at 100 and 130, y is 115, inside the title bar.
    const POINT pt = {(rcWindow.left + rcWindow.right) / 2, (rcWindow.top + ptClient.y) / 2};
    SetCursorPos(pt.x, pt.y);
    // A non-client click carries the hit-test code in wParam and screen coordinates in lParam,
    // whereas WM_LBUTTONDOWN above carries client coordinates.
    EnterModeThen(hDlg_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
    ASSERT_EQ(1u, aCalls.size());
    EXPECT_EQ(static_cast<DWORD_PTR>(HELP_ID_AREA + HTCAPTION), aCalls[0].dwData);
}

TEST_F(HelpModeTest, EscapeEndsTheModeWithoutHelp)
{
    // That the mode ends is checked in EnterModeThen; what remains here is that no viewer call was
    // made.
    EnterModeThen(hwndFrame_, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(aCalls.empty());
}

TEST_F(HelpModeTest, AMenuCommandShowsItsHelpAndDoesNotRun)
{
    // Outside the mode HelpFrameProc would record this command in aFrameCommands. In the mode the
    // help takes it and turns its number into a context.
    EnterModeThen(hwndFrame_, WM_COMMAND, MAKEWPARAM(IDM_PRINT_REPORT, 0), 0);
    ASSERT_EQ(1u, aCalls.size());
    EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), aCalls[0].uCommand);
    EXPECT_EQ(static_cast<DWORD_PTR>(HELP_ID_COMMAND + IDM_PRINT_REPORT), aCalls[0].dwData);
    EXPECT_TRUE(aFrameCommands.empty()) << "not carried out";
}

}  // namespace
