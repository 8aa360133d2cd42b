// The debug dialog against the fake device: the header file's grammar, the
// state-change line, the buttons by mode, attaching and detaching.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "dialogs/device_dialogs.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/fake_device.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/program_state.h"
#include "ui/debug_dialog.h"
#include "ui/dialog_util.h"
#include "ui/ui.h"

namespace {

// Writes in binary mode, so that "\r\n" and "\n" reach the parser as given. The name is the same
// on each call: a later header replaces the earlier one, and the caller deletes the file.
std::string TempHeader(const std::string& text)
{
    char szDir[MAX_PATH];
    GetTempPathA(MAX_PATH, szDir);
    const std::string path = std::string(szDir) + "kds_debug_header_test.h";
    FILE* p = fopen(path.c_str(), "wb");
    if (p) {
        fwrite(text.data(), 1, text.size(), p);
        fclose(p);
    }
    return path;
}

struct HeaderCase {
    const char* name;
    std::string text;
    // The highest number read plus one, not the number of names: a single jump numbered 3 gives 4.
    // Numbers without a name in between read as "<2>" and so on.
    int nStates, nJumps;
    std::vector<std::pair<int, std::string>> states;   // number, expected name
    std::vector<std::pair<int, std::string>> jumps;
};

TEST(DebugHeader, Grammar)
{
    // Makes a line of more than 300 characters. What is left of it after the part that was read
    // must not count as a line of its own, or it would end the section before "C 2".
    const std::string kLong(300, 'x');
    // A marker opens a section of #define lines, in which empty lines are allowed. A state section
    // ends at another kind of line or at a number out of range, and that line is used up, even if
    // it holds the jump marker. A jump out of range is only skipped. A comment after a jump's
    // number takes the place of its name.
    const HeaderCase cases[] = {
        {"Example",
         "// names $$STATE$$\r\n#define ST_IDLE 0\r\n#define ST_PREHEAT 1\r\n#endif\r\n// $$FUNC$$\r\n"
         "#define J_START 3 // start request\r\n",
         2, 4, {{0, "ST_IDLE"}, {1, "ST_PREHEAT"}, {2, "<2>"}}, {{3, "start request"}, {0, "<0>"}}},
        {"StateOf300EndsTheSection", "// $$STATE$$\n#define A 0\n#define B 300\n#define C 2\n", 1, 0,
         {{0, "A"}, {2, "<2>"}}, {}},
        {"JumpOf300IsSkipped", "// $$FUNC$$\n#define A 1\n#define B 300\n#define C 2\n", 0, 3, {},
         {{1, "A"}, {2, "C"}}},
        {"CommentNamesTheJump", "// $$FUNC$$\n#define X 7 // Wait for flame\n#define Y 8\n", 0, 9, {},
         {{7, "Wait for flame"}, {8, "Y"}}},
        {"NoMarker", "#define A 0\n#define B 1\n", 0, 0, {{0, "<0>"}}, {{1, "<1>"}}},
        {"NegativeStateEndsTheSection", "// $$STATE$$\n#define A -1\n#define B 1\n", 0, 0, {{1, "<1>"}}, {}},
        {"NegativeJumpIsSkipped", "// $$FUNC$$\n#define A -1\n#define B 1\n", 0, 2, {}, {{1, "B"}}},
        {"TheRestOfALongLineIsNoLine", "// $$STATE$$\n#define A 0\n#define B 1 // " + kLong + "\n#define C 2\n", 3,
         0, {{1, "B"}, {2, "C"}}, {}},
        {"StateSectionsEndingLineIsNoJumpMarker", "// $$STATE$$\n#define A 0\n// $$FUNC$$\n#define J 1\n", 1, 0,
         {{0, "A"}}, {{1, "<1>"}}},
        {"TrailingBlanksAndEmptyLines", "// $$STATE$$ \t\n\n#define A 4\t \n\n#define B 5\n", 6, 0,
         {{4, "A"}, {5, "B"}}, {}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempHeader(c.text);
        // Each load replaces the names of the case before, so nothing left over can satisfy a
        // later case.
        LoadDebugHeader(path.c_str());
        // Deleted before the names are asked for, so they must have been kept in memory.
        DeleteFileA(path.c_str());
        EXPECT_EQ(c.nStates, DebugStateNameCount());
        EXPECT_EQ(c.nJumps, DebugJumpNameCount());
        for (const auto& s : c.states) EXPECT_EQ(s.second, std::string(DebugStateName(s.first))) << s.first;
        for (const auto& j : c.jumps) EXPECT_EQ(j.second, std::string(DebugJumpName(j.first))) << j.first;
        EXPECT_EQ(std::string("<255>"), std::string(DebugStateName(255)));
    }
    // A file that cannot be opened also empties the lists, which still held the last case's
    // states.
    LoadDebugHeader("Z:\\no\\such\\file.h");
    EXPECT_EQ(0, DebugStateNameCount());
    EXPECT_EQ(std::string("<7>"), std::string(DebugStateName(7)));
}

TEST(DebugHeader, StateChangeLinePadsToSixteenAndRounds)
{
    wchar_t sz[128];
    // Names are set to the right in 16 characters and longer ones are cut. Milliseconds are
    // rounded to the nearest second: 4600 gives 5, and 1499 below gives 1.
    FormatStateChangeLine("ST_IDLE", "A_VERY_LONG_STATE_NAME", 4600, sz, 128);
    EXPECT_EQ(std::wstring(L"         ST_IDLE -> A_VERY_LONG_STAT (5s)"), sz);
    FormatStateChangeLine("-", "B", 1499, sz, 128);
    EXPECT_EQ(std::wstring(L"               - ->                B (1s)"), sz);
}

TEST(DebugHeader, ButtonsByMode)
{
    // Set is available in each of the modes 1 to 4, whatever the other buttons do. Modes 0 and 7
    // stand for values outside that range and disable all five.
    struct Row {
        WORD wMode;
        DebugButtons b;   // Run, Stop, Step, Step Now, Set
    };
    const Row rows[] = {
        {1, {TRUE, FALSE, TRUE, TRUE, TRUE}},    {2, {FALSE, TRUE, FALSE, FALSE, TRUE}},
        {3, {TRUE, TRUE, FALSE, TRUE, TRUE}},    {4, {FALSE, FALSE, FALSE, FALSE, TRUE}},
        {0, {FALSE, FALSE, FALSE, FALSE, FALSE}}, {7, {FALSE, FALSE, FALSE, FALSE, FALSE}},
    };
    for (const Row& r : rows) {
        const DebugButtons b = DebugButtonsForMode(r.wMode);
        EXPECT_EQ(r.b.fRun, b.fRun) << r.wMode;
        EXPECT_EQ(r.b.fStop, b.fStop) << r.wMode;
        EXPECT_EQ(r.b.fStep, b.fStep) << r.wMode;
        EXPECT_EQ(r.b.fStepNow, b.fStepNow) << r.wMode;
        EXPECT_EQ(r.b.fSet, b.fSet) << r.wMode;
    }
}

// Must be the id the dialog gives its own timer, as the tests send the timer message themselves.
const UINT_PTR kDebugTimerId = 11;

class DebugDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        ResetSettings();
        // Saved before the fake device is installed and the table replaced, so that TearDown
        // brings back the environment as it was.
        savedEnv = DeviceEnv;
        fake.Install(aTable, 0);
        DeviceEnv.pTable = aTable;
        Program.iCurDevice = 0;
        clock = {0, 1000, 100000};
        // From here time moves only through AdvanceTestClockMs, which makes the seconds in the
        // logged lines exact.
        SetTestClock(&clock);
        // The numbers have gaps on purpose: states 1, 2 and 4 have no name but still take a place
        // in the list of new states.
        header = TempHeader("// $$STATE$$\n#define ST_IDLE 0\n#define ST_GLOW 3\n#define ST_FLAME 5\n#endif\n"
                            "// $$FUNC$$\n#define J_GO 9 // go on\n");
        MultiByteToWideChar(CP_ACP, 0, header.c_str(), -1, Settings.Debug.szHeader, kSettingPathChars);
        session = {};
    }
    void TearDown() override
    {
        // The dialog holds the session and talks to the fake device, so it is closed while both
        // still exist.
        CloseDebugDialog();
        // The clock is a member of the fixture and must not stay in use after it.
        SetTestClock(nullptr);
        DeleteFileA(header.c_str());
        DeviceEnv = savedEnv;
        ResetSettings();
        ResetTestProgramState();
    }
    HWND Open()
    {
        OpenDebugDialog(&session);
        return session.hwndNotify;
    }
    // Sent, not posted, so the tick's effects are visible when the call returns and no test waits
    // for real time.
    static void Tick(HWND hDlg) { SendMessageW(hDlg, WM_TIMER, kDebugTimerId, 0); }
    static bool Enabled(HWND hDlg, int id) { return IsWindowEnabled(GetDlgItem(hDlg, id)) != 0; }

    FakeDevice fake;
    DeviceEntry aTable[kDeviceCount] = {};
    DeviceEnvironment savedEnv{};
    ScopedMsgBoxScript boxes;
    TestClock clock{};
    std::string header;
    DebugSession session{};
};

TEST_F(DebugDialogs, AttachesFollowsTheModuleAndDetaches)
{
    HWND hDlg = Open();
    ASSERT_NE(nullptr, hDlg);
    EXPECT_TRUE(IsDebugDialogOpen());
    EXPECT_EQ(HELP_ID_DIALOG + IDD_DEBUG, static_cast<DWORD>(SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0)));
    EXPECT_EQ(kDebugNoState, session.iCurState);
    EXPECT_EQ(L"-", FieldText(hDlg, IDC_DEBUG_CURRENT));
    // States 0 to 5, the unnamed ones included, so that an entry's position equals its state
    // number.
    EXPECT_EQ(6, SendDlgItemMessageW(hDlg, IDC_DEBUG_NEW_STATE, CB_GETCOUNT, 0, 0));
    EXPECT_FALSE(Enabled(hDlg, IDC_DEBUG_SET));

    // Opening the dialog does not attach it to the module; the first tick does, and it hands over
    // the session.
    Tick(hDlg);
    EXPECT_EQ(&session, fake.pDebugSession);
    EXPECT_EQ(1, session.wRequest);
    EXPECT_EQ(1, fake.cDebugUpdates);

    // Set up before the first update so that it catches the lines of both state changes.
    ProtocolLineRecorder lines;
    // The test plays the module: it fills in the record first and then sends the update, on which
    // the dialog reads all the fields.
    session.wMode = 2;
    session.iLastState = 0;
    session.iCurState = 3;
    session.wLastJump = 9;
    session.wRunTimeSet = 25;
    session.wRunTimeAct = 7;
    SendMessageW(hDlg, WM_DEBUG_UPDATE, 0, 0);
    EXPECT_EQ(L"ST_GLOW", FieldText(hDlg, IDC_DEBUG_CURRENT));
    EXPECT_EQ(L"ST_IDLE", FieldText(hDlg, IDC_DEBUG_LAST));
    EXPECT_EQ(L"go on", FieldText(hDlg, IDC_DEBUG_JUMP));
    EXPECT_EQ(L"25", FieldText(hDlg, IDC_DEBUG_TIME_SET));
    EXPECT_EQ(L"7", FieldText(hDlg, IDC_DEBUG_TIME_ACT));
    EXPECT_TRUE(Enabled(hDlg, IDC_DEBUG_STOP));
    EXPECT_FALSE(Enabled(hDlg, IDC_DEBUG_RUN));

    // The time spent in state 3, between the two updates; it appears in the second line rounded to
    // 5 seconds.
    AdvanceTestClockMs(4600);
    session.iLastState = 3;
    session.iCurState = 5;
    // Jump 255 shows a fixed text from the resources instead of a name from the header.
    session.wLastJump = 255;
    SendMessageW(hDlg, WM_DEBUG_UPDATE, 0, 0);
    EXPECT_EQ(DlgLoadText(IDS_DEBUG_JUMP_RESTART), FieldText(hDlg, IDC_DEBUG_JUMP));
    const std::vector<ProtocolLineRecorder::Line> logged = lines.Lines();
    ASSERT_EQ(2u, logged.size());
    EXPECT_NE(std::wstring::npos, logged[1].text.find(L"         ST_GLOW ->         ST_FLAME (5s)"));
    EXPECT_EQ(4, logged[1].iColor);

    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_STEP, BN_CLICKED), 0);
    EXPECT_EQ(3, session.wRequest);
    // Position 5 is state 5, which Set passes on as the new state.
    SendDlgItemMessageW(hDlg, IDC_DEBUG_NEW_STATE, CB_SETCURSEL, 5, 0);
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_SET, BN_CLICKED), 0);
    EXPECT_EQ(5, session.iNewState);

    // A stopped diagnosis resets the record but leaves the dialog open.
    fake.fRunning = FALSE;
    Tick(hDlg);
    EXPECT_EQ(0, session.wMode) << "the diagnosis stopped: the record is reset";
    EXPECT_EQ(0, session.wRequest);
    EXPECT_EQ(kDebugNoState, session.iCurState);
    EXPECT_TRUE(IsDebugDialogOpen());

    fake.fRunning = TRUE;
    CloseDebugDialog();
    EXPECT_FALSE(IsDebugDialogOpen());
    // Counted from the start of the test: the stopped diagnosis and the closing together led to a
    // single stop of the debug mode.
    EXPECT_EQ(1, fake.cDebugStops);
    EXPECT_EQ(nullptr, session.hwndNotify);
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(DebugDialogs, ModuleWithoutDebugModeClosesTheDialogWithItsBox)
{
    struct Row {
        const char* name;
        BOOL fStartOk, fActive;
    };
    const Row rows[] = {{"StartRefused", FALSE, TRUE}, {"NoLongerActive", TRUE, FALSE}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The log starts anew for each row, since exactly one box is expected each time.
        MsgBoxScriptInstall();
        fake.fDebugStartOk = r.fStartOk;
        fake.fDebugActive = r.fActive;
        HWND hDlg = Open();
        ASSERT_NE(nullptr, hDlg);
        Tick(hDlg);
        // The dialog may close on the first tick or only on the second. Once it is closed its
        // handle is no longer valid, so the second tick is sent only to an open dialog.
        if (IsDebugDialogOpen()) Tick(hDlg);
        EXPECT_FALSE(IsDebugDialogOpen());
        ASSERT_EQ(1u, boxes.Log().size());
        EXPECT_EQ(IDS_DEBUG_NOT_STARTED, boxes.Log()[0].idText);
    }
}

// Chooses a file that does not exist, so that loading it has a visible effect: the names of the
// header from SetUp disappear.
BOOL ChooseOtherHeader(HWND, wchar_t* pszFile, int cchFile)
{
    lstrcpynW(pszFile, L"Z:\\no\\such\\header.h", cchFile);
    return TRUE;
}

TEST_F(DebugDialogs, BrowsingLoadsTheChosenHeader)
{
    HWND hDlg = Open();
    ASSERT_NE(nullptr, hDlg);
    // Replaced only around the click. The click is sent, not posted, so the choice is over before
    // the function is taken away again.
    SetHeaderFileFunction(ChooseOtherHeader);
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_BROWSE, BN_CLICKED), 0);
    SetHeaderFileFunction(nullptr);
    EXPECT_EQ(L"Z:\\no\\such\\header.h", FieldText(hDlg, IDC_DEBUG_HEADER));
    // The list held six states when the dialog opened, so an empty one shows that the new header
    // was loaded at once.
    EXPECT_EQ(0, SendDlgItemMessageW(hDlg, IDC_DEBUG_NEW_STATE, CB_GETCOUNT, 0, 0));
}

}  // namespace
