// The CO2 adjustment worker against the fake device and a recording frame,
// and the adjustment dialog. The worker's procedures run on the test thread
// (RunCO2Request) with a pause that pumps the frame's messages and plays
// the heater and the dialog; one test runs the real thread to its exit.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "core/nbus_shared.h"
#include "dialogs/device_dialogs.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/fake_device.h"
#include "tests/support/frame_stub.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/program_state.h"
#include "ui/co2_worker.h"
#include "ui/dialog_util.h"
#include "ui/ui.h"
#include "ui/workers.h"

namespace {

const DWORD kPumpBoundMs = 20000;
// PlayedPause tells the worker's loops apart by these two lengths alone, so they must equal the
// pauses the worker asks for; otherwise waits would count as polls and the played dialog would not
// move on.
const DWORD kPollMs = 50;
const DWORD kWaitMs = 500;
// A pass count no procedure reaches unless it loops for ever; the test's
// heater then ends the loop so that the failure shows instead of a hang.
const int kRunawayPauses = 400;

// ---- The recording frame and the played heater and dialog --------------------------

struct Recording {
    int cPleaseWait = 0;
    std::vector<BOOL> dialogs;        // fNormal of each WM_CO2_DIALOG
    int cPolls = 0;                   // 50 ms pauses
    int cWaits = 0;                   // 500 ms pauses
    int cDialogPasses = 0;            // polls while a dialog is open
    // Played by the test: the user closes the dialog after this many
    // passes (0: never); the dialog closes itself on fStop unless
    // fDialogFrozen (the user-interface thread is shutting down).
    int iUserClosesAfter = 2;
    BOOL fDialogFrozen = FALSE;
    std::function<void(Recording&)> onPause;
};
// The window procedure and the pause are plain functions without a context argument, so they reach
// the running test's recording through this pointer. It is valid from SetUp to TearDown.
Recording* pRec = nullptr;

LRESULT CALLBACK RecordingFrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_PLEASE_WAIT: pRec->cPleaseWait++; return 0;
    // Only the kind of dialog is noted and no window opens. Nothing but the played pause then sets
    // CO2Data.fClosed, which the worker's dialog loop waits for.
    case WM_CO2_DIALOG: pRec->dialogs.push_back(reinterpret_cast<CO2AdjustData*>(wParam)->fNormal); return 0;
    case WM_MSGBOX_REQUEST: HandleMsgBoxRequest(hwnd, wParam); return 0;
    default: return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
}

// A dialog counts as open from its recorded request until fClosed is set. Since the recording
// keeps the request, a stale FALSE in fClosed would make it look open again.
BOOL DialogOpen() { return !pRec->dialogs.empty() && !CO2Data.fClosed; }

void PlayedPause(DWORD dwMs)
{
    // Messages come first, so that a dialog request already in the queue counts as open in this
    // same pause.
    PumpTestMessages();
    Recording& r = *pRec;
    if (dwMs == kWaitMs) r.cWaits++;
    else r.cPolls++;
    if (DialogOpen() && dwMs == kPollMs) {
        r.cDialogPasses++;
        if (CO2Data.fStop && !r.fDialogFrozen) CO2Data.fClosed = TRUE;
        // With the default of 2, the first poll with an open dialog only counts and the second
        // closes it.
        if (r.iUserClosesAfter && r.cDialogPasses >= r.iUserClosesAfter) CO2Data.fClosed = TRUE;
    }
    // Runs after the played dialog, so a test's hook sees the pass count with this pause included,
    // and what it changes meets the worker as soon as the pause returns.
    if (r.onPause) r.onPause(r);
    // Pause 401 is the first to get here. The tests expect fewer than 400, so a loop that had to
    // be ended this way still fails them.
    if (r.cPolls + r.cWaits > kRunawayPauses) {
        // Ends any loop: the device refuses, the dialog is gone.
        FakeDevice::Current()->co2Queries = {-1};
        fNBusStateStab1 = TRUE;
        CO2Data.fClosed = TRUE;
    }
}

BOOL AutoStartVariant = FALSE;
BOOL IsAutoStart() { return AutoStartVariant; }

std::vector<UINT> BoxTexts(const ScopedMsgBoxScript& boxes)
{
    std::vector<UINT> ids;
    for (const MsgBoxLogEntry& e : boxes.Log()) ids.push_back(e.idText);
    return ids;
}

// Runs the worker against a fake device, a message-only frame window and a scripted message box.
// The worker keeps its state in globals, so SetUp and TearDown both reset them, and no test
// inherits a request or an exit flag from the one before.
class CO2Worker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecordingFrameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KdsCO2TestFrame";
        // The class stays registered after the first test. Later calls fail, which is not checked,
        // and the window is created from the class that is already there.
        RegisterClassW(&wc);
        Program.hwndFrame = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          wc.hInstance, nullptr);
        // Taken before the fake and its table go in, so that TearDown can put the environment
        // back. aTable is a member of the fixture, and DeviceEnv must not point to it once the
        // fixture is gone.
        savedEnv = DeviceEnv;
        fake.Install(aTable, 0);
        DeviceEnv.pTable = aTable;
        Program.iCurDevice = 0;
        pRec = &rec;
        CO2WorkerEnv = {PlayedPause, IsAutoStart};
        AutoStartVariant = FALSE;
        fNBusStateOff = fNBusStateInterlock = fNBusStateStarting = fNBusStateStab1 = FALSE;
        fBigJobExit = FALSE;
        fBigJobDone = FALSE;
        iCO2Request = 0;
    }
    void TearDown() override
    {
        CO2WorkerEnv = DefaultCO2WorkerEnvironment();
        DeviceEnv = savedEnv;
        fBigJobExit = FALSE;
        fBigJobDone = FALSE;
        iCO2Request = 0;
        fNBusStateOff = fNBusStateInterlock = fNBusStateStarting = fNBusStateStab1 = FALSE;
        // Messages still queued for the frame are handled while pRec is valid; the pointer is
        // cleared only after the window has been destroyed.
        PumpTestMessages();
        DestroyWindow(Program.hwndFrame);
        ResetTestProgramState();
        pRec = nullptr;
    }

    FakeDevice fake;
    DeviceEntry aTable[kDeviceCount] = {};
    DeviceEnvironment savedEnv{};
    ScopedMsgBoxScript boxes;
    Recording rec;
};

// ---- The procedures as a table ----------------------------------------------------------

struct CO2Case {
    const char* name;
    int iRequest;
    BOOL fAutoStart;
    BOOL fBeginOk;
    // The unit's answers in turn. In the rows below, 0 brings one please-wait notice, 1 lets the
    // procedure go on and -1 aborts it: {0, 0, 1} gives two notices and then the dialog.
    std::vector<int> queries;
    std::vector<BYTE> values;          // minimum, maximum, value
    BOOL fStateOff, fStateInterlock, fStarting;
    int iStabAtWait;                   // automatic start: stabilisation reached at this wait (0 never,
                                       // -1: the heater leaves its start phases at the first wait)
    OperatingMode heaterMode;          // what the heater reports while starting
    // A refused value still counts as sent: SendRefusedClosesThenBox expects 0x28 in sent and a
    // box after the dialog.
    BOOL fSetValueOk;
    std::vector<int> boxAnswers;
    // expected
    std::vector<UINT> boxes;
    std::vector<BOOL> dialogs;
    int cPleaseWait;
    std::vector<OperatingMode> modes;
    std::vector<BYTE> sent;
};

// Request 2 is the cold adjustment and request 1 the normal one, which with fAutoStart first asks
// whether the heater may start. AutoStabilisesAndClosingSwitchesOff, for example, reaches
// stabilisation at the third wait, so it expects two notices, a normal dialog, 0x28 sent twice and
// one switch to OPMODE_OFF.
const CO2Case kCO2Cases[] = {
    {"ColdBeginRefused", 2, FALSE, FALSE, {1}, {0x10, 0x40, 0x28}, 0, 0, 0, 0, OPMODE_ON, TRUE, {},
     {IDS_CO2_NOT_POSSIBLE}, {}, 0, {}, {}},
    {"NormalBeginRefused", 1, FALSE, FALSE, {1}, {0x10, 0x40, 0x28}, 0, 0, 0, 0, OPMODE_ON, TRUE, {},
     {IDS_CO2_NOT_POSSIBLE}, {}, 0, {}, {}},
    {"ColdAdjustsAndClosingLeavesTheHeater", 2, FALSE, TRUE, {1}, {0x10, 0x40, 0x28}, 0, 0, 0, 0, OPMODE_ON, TRUE,
     {}, {}, {FALSE}, 0, {}, {0x28}},
    {"NormalTwoNoticesThenTheDialog", 1, FALSE, TRUE, {0, 0, 1}, {0x10, 0x40, 0x28}, 0, 0, 0, 0, OPMODE_ON, TRUE,
     {}, {}, {TRUE}, 2, {}, {0x28}},
    {"NormalQueryFails", 1, FALSE, TRUE, {0, -1}, {0x10, 0x40, 0x28}, 0, 0, 0, 0, OPMODE_ON, TRUE, {},
     {IDS_CO2_ABORTED_REASONS}, {}, 1, {}, {}},
    // 0, 0, 0 is a failed read: nothing is sent and no dialog opens.
    {"ColdValuesUnread", 2, FALSE, TRUE, {1}, {0, 0, 0}, 0, 0, 0, 0, OPMODE_ON, TRUE, {}, {IDS_CO2_NOT_POSSIBLE},
     {}, 0, {}, {}},
    {"NormalValuesUnread", 1, FALSE, TRUE, {1}, {0, 0, 0}, 0, 0, 0, 0, OPMODE_ON, TRUE, {}, {IDS_CO2_NOT_POSSIBLE},
     {}, 0, {}, {}},
    {"AutoValuesUnread", 1, TRUE, TRUE, {1}, {0, 0, 0}, 1, 0, 1, 1, OPMODE_ON, TRUE, {},
     {IDS_CO2_HEATER_WILL_START, IDS_CO2_NOT_POSSIBLE}, {}, 0, {OPMODE_OFF}, {}},
    {"SendRefusedClosesThenBox", 2, FALSE, TRUE, {1}, {0x10, 0x40, 0x28}, 0, 0, 0, 0, OPMODE_ON, FALSE, {},
     {IDS_CO2_NOT_POSSIBLE}, {FALSE}, 0, {}, {0x28}},
    {"AutoCancelled", 1, TRUE, TRUE, {1}, {0x10, 0x40, 0x28}, 1, 0, 1, 1, OPMODE_ON, TRUE, {IDCANCEL},
     {IDS_CO2_HEATER_WILL_START}, {}, 0, {OPMODE_OFF}, {}},
    {"AutoBeginRefused", 1, TRUE, FALSE, {1}, {0x10, 0x40, 0x28}, 1, 0, 1, 1, OPMODE_ON, TRUE, {},
     {IDS_CO2_HEATER_WILL_START, IDS_CO2_NOT_POSSIBLE}, {}, 0, {OPMODE_OFF}, {}},
    {"AutoInInterlock", 1, TRUE, TRUE, {1}, {0x10, 0x40, 0x28}, 0, 1, 0, 0, OPMODE_ON, TRUE, {},
     {IDS_CO2_HEATER_WILL_START, IDS_CO2_NOT_POSSIBLE}, {}, 0, {OPMODE_OFF}, {}},
    {"AutoHeaterRunning", 1, TRUE, TRUE, {1}, {0x10, 0x40, 0x28}, 0, 0, 0, 0, OPMODE_ON, TRUE, {},
     {IDS_CO2_HEATER_WILL_START, IDS_CO2_SWITCH_OFF_FIRST}, {}, 0, {OPMODE_OFF}, {}},
    {"AutoSwitchedOffWhileStarting", 1, TRUE, TRUE, {1}, {0x10, 0x40, 0x28}, 1, 0, 1, 0, OPMODE_OFF, TRUE, {},
     {IDS_CO2_HEATER_WILL_START, IDS_CO2_ABORTED}, {}, 0, {}, {0x28}},
    {"AutoStabilisesAndClosingSwitchesOff", 1, TRUE, TRUE, {1}, {0x10, 0x40, 0x28}, 1, 0, 1, 3, OPMODE_ON, TRUE, {},
     {IDS_CO2_HEATER_WILL_START}, {TRUE}, 2, {OPMODE_OFF}, {0x28, 0x28}},
    {"AutoLeavesTheStartPhases", 1, TRUE, TRUE, {1}, {0x10, 0x40, 0x28}, 1, 0, 1, -1, OPMODE_ON, TRUE, {},
     {IDS_CO2_HEATER_WILL_START, IDS_CO2_ABORTED_REASONS}, {FALSE}, 0, {OPMODE_OFF}, {0x28}},
};

TEST_F(CO2Worker, Procedures)
{
    for (const CO2Case& c : kCO2Cases) {
        SCOPED_TRACE(c.name);
        // Each row compares the whole box log, so the script is installed afresh before the row's
        // answers are queued.
        MsgBoxScriptInstall();
        for (int iAnswer : c.boxAnswers) boxes.QueueAnswer(iAnswer);
        // Assigned in place, so pRec stays valid. It also drops the last row's onPause and must
        // therefore come before the new one is set.
        rec = Recording();
        fake.co2Values.clear();
        fake.modes.clear();
        fake.cCO2Queries = 0;
        fake.cCO2Ends = 0;
        fake.fCO2BeginOk = fake.fCO2BeginColdOk = c.fBeginOk;
        fake.co2Queries = c.queries;
        for (int i = 0; i < 3; i++) fake.abCO2Values[i] = c.values[static_cast<size_t>(i)];
        fake.fCO2SetValueOk = c.fSetValueOk;
        fake.operatingMode = c.heaterMode;
        AutoStartVariant = c.fAutoStart;
        fNBusStateOff = c.fStateOff;
        fNBusStateInterlock = c.fStateInterlock;
        fNBusStateStarting = c.fStarting;
        // An earlier row may have left this TRUE through its onPause, which would end the next
        // automatic start's wait too early.
        fNBusStateStab1 = FALSE;
        const int iStabAt = c.iStabAtWait;
        // Once the stabilisation is reached the heater stays in its start phases.
        rec.onPause = [iStabAt](Recording& r) {
            if (iStabAt > 0 && r.cWaits >= iStabAt) fNBusStateStab1 = TRUE;
            // For -1 the bound is 1, so the start phases end at the first 500 ms pause.
            if (iStabAt < 0 && r.cWaits >= -iStabAt) fNBusStateStarting = FALSE;
        };
        iCO2Request = c.iRequest;

        RunCO2Request();
        PumpTestMessages();

        // The worker clears the request itself, also when the procedure was refused or aborted.
        EXPECT_EQ(0, iCO2Request);
        EXPECT_EQ(c.boxes, BoxTexts(boxes));
        EXPECT_EQ(c.dialogs, rec.dialogs);
        EXPECT_EQ(c.cPleaseWait, rec.cPleaseWait);
        EXPECT_EQ(c.modes, fake.modes);
        EXPECT_EQ(c.sent, fake.co2Values);
        // Each way out must end the adjustment at the device exactly once, including the rows
        // where its begin was refused.
        EXPECT_EQ(1, fake.cCO2Ends);
        EXPECT_LT(rec.cPolls + rec.cWaits, kRunawayPauses);
    }
}

TEST_F(CO2Worker, ChoosingTheCommandAgainClosesTheDialogButNotTheWait)
{
    fake.co2Queries = {0, 0, 0, 1};
    // The played user never closes the dialog here, so only the withdrawn request can end it.
    rec.iUserClosesAfter = 0;
    rec.onPause = [](Recording& r) {
        // The request is withdrawn at the first wait, yet the three 0 answers still bring three
        // notices. The 1 that follows must open no dialog.
        if (r.cWaits == 1) iCO2Request = 0;   // chosen again during the wait
    };
    iCO2Request = 1;
    RunCO2Request();
    EXPECT_EQ(3, rec.cPleaseWait) << "the wait went on until the unit answered";
    EXPECT_TRUE(rec.dialogs.empty());
    EXPECT_EQ(0, fake.cCO2Ends) << "the command's switching off ends it";

    rec = Recording();
    rec.iUserClosesAfter = 0;
    fake.co2Queries = {1};
    rec.onPause = [](Recording& r) {
        if (r.cDialogPasses == 3) iCO2Request = 0;
    };
    iCO2Request = 1;
    RunCO2Request();
    EXPECT_EQ(std::vector<BOOL>{TRUE}, rec.dialogs);
    // The withdrawn request makes the worker set fStop, and the played dialog answers with fClosed
    // on a later poll. The worker has to keep looping between the two.
    EXPECT_TRUE(CO2Data.fStop);
    EXPECT_TRUE(CO2Data.fClosed);
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(CO2Worker, ValuesSetInTheDialogAreSentOncePerPass)
{
    // Six passes leave room for the changes at passes 2 and 4 to be picked up before the dialog
    // closes.
    rec.iUserClosesAfter = 6;
    rec.onPause = [](Recording& r) {
        if (r.cDialogPasses == 2) {
            CO2Data.bValue = 0x30;
            CO2Data.fChanged = TRUE;
        }
        if (r.cDialogPasses == 4) {
            CO2Data.bValue = 0x31;
            CO2Data.fChanged = TRUE;
            CO2Data.bValue = 0x32;   // dragged on before the pass: only the latest goes
        }
    };
    iCO2Request = 2;
    RunCO2Request();
    // 0x28 is the starting value, 0x30 comes from pass 2 and 0x32 from pass 4. 0x31 was
    // overwritten within the same pause, before the worker could look.
    EXPECT_EQ((std::vector<BYTE>{0x28, 0x30, 0x32}), fake.co2Values);
}

// At exit every wait ends by itself, no box opens, and the loop does not
// wait for a dialog the shutting-down user-interface thread no longer ticks.
struct ExitCase {
    const char* name;
    int iRequest;
    BOOL fAutoStart;
    std::vector<int> queries;
    BOOL fSetValueOk;
};

TEST_F(CO2Worker, ExitEndsEveryWaitWithoutABox)
{
    const ExitCase cases[] = {
        {"NormalWait", 1, FALSE, {0}, TRUE},
        {"AutoStartWait", 1, TRUE, {1}, TRUE},
        {"DialogLoop", 2, FALSE, {1}, TRUE},
        {"DialogLoopWithRefusedSend", 2, FALSE, {1}, FALSE},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBoxScriptInstall();
        rec = Recording();
        rec.iUserClosesAfter = 0;
        // A frozen dialog does not answer fStop, so the loop can only leave by looking at
        // fBigJobExit itself.
        rec.fDialogFrozen = TRUE;
        rec.onPause = [](Recording& r) {
            // The flag rises at the fourth pause, when each procedure is already inside the wait
            // its row is named for.
            if (r.cPolls + r.cWaits == 4) fBigJobExit = TRUE;
        };
        fake.cCO2Ends = 0;
        fake.co2Queries = c.queries;
        fake.cCO2Queries = 0;
        fake.fCO2SetValueOk = c.fSetValueOk;
        AutoStartVariant = c.fAutoStart;
        // The automatic start goes on to its wait only from the off state; the table's
        // AutoHeaterRunning row shows the refusal without it.
        fNBusStateOff = TRUE;
        fNBusStateStarting = TRUE;
        fBigJobExit = FALSE;
        boxes.QueueAnswer(IDOK);   // the automatic start's question comes before the exit
        iCO2Request = c.iRequest;
        RunCO2Request();
        PumpTestMessages();   // a box asked for at the end would show now
        EXPECT_LT(rec.cPolls + rec.cWaits, kRunawayPauses) << "left its loop";
        EXPECT_EQ(0, iCO2Request);
        EXPECT_EQ(1, fake.cCO2Ends);
        const std::vector<UINT> expected =
            c.fAutoStart ? std::vector<UINT>{IDS_CO2_HEATER_WILL_START} : std::vector<UINT>{};
        EXPECT_EQ(expected, BoxTexts(boxes));
    }
}

TEST_F(CO2Worker, TheThreadEndsByItselfWhileTheUnitKeepsItWaiting)
{
    // A plain sleep replaces PlayedPause, which would pump messages and change the recording from
    // the worker's thread.
    CO2WorkerEnv = {[](DWORD) { Sleep(1); }, IsAutoStart};
    fake.co2Queries = {0};
    iCO2Request = 1;
    HANDLE hThread = CreateThread(nullptr, 0, BigJobThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    // Two notices show that the worker is inside its wait before the exit is asked for. The frame
    // window belongs to this thread, so the notices are counted only while it pumps.
    EXPECT_TRUE(PumpMessagesUntil([&] { return rec.cPleaseWait >= 2; }, kPumpBoundMs));
    fBigJobExit = TRUE;
    const bool fEnded = PumpMessagesUntil([] { return fBigJobDone != 0; }, kPumpBoundMs);
    EXPECT_TRUE(fEnded);
    // A worker that missed the flag is let go, so that it never outlives the fake.
    if (!fEnded) fake.fCO2QueryFails = TRUE;
    PumpMessagesUntil([] { return fBigJobDone != 0; }, kPumpBoundMs);
    // fBigJobDone is set by the thread while it still runs, so its handle is waited for as well
    // before the fake's counters are read.
    WaitForSingleObject(hThread, kPumpBoundMs);
    CloseHandle(hThread);
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_EQ(1, fake.cCO2Ends);
}

// ---- The adjustment dialog ------------------------------------------------------------

class CO2Dialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        // The slider and up-down window classes must be registered before a dialog that holds such
        // controls can be created.
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        data = {};
        data.bMin = 0x10;
        data.bMax = 0x40;
        data.bValue = 0x28;
    }
    void TearDown() override
    {
        // The dialog was given the address of data, a member of the fixture, so it must close
        // before the fixture goes.
        CloseCO2Dialog();
        ResetTestProgramState();
    }
    HWND Open(BOOL fNormal)
    {
        // Set before the dialog opens, because the caption depends on it.
        data.fNormal = fNormal;
        CO2AdjustDialog(nullptr, reinterpret_cast<WPARAM>(&data));
        return GetCO2DialogWindow();
    }
    CO2AdjustData data{};
};

TEST_F(CO2Dialog, SliderUpDownAndFieldInStep)
{
    HWND hDlg = Open(TRUE);
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(HELP_ID_DIALOG + IDD_CO2_ADJUST, static_cast<DWORD>(SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0)));
    HWND hwndSlider = GetDlgItem(hDlg, IDC_CO2_SLIDER);
    HWND hwndSpin = GetDlgItem(hDlg, IDC_CO2_SPIN);
    // The field shows the value in hexadecimal without a prefix, so 0x28 reads "28".
    EXPECT_EQ(L"28", FieldText(hDlg, IDC_CO2_VALUE));
    EXPECT_EQ(0x10, SendMessageW(hwndSlider, TBM_GETRANGEMIN, 0, 0));
    EXPECT_EQ(0x40, SendMessageW(hwndSlider, TBM_GETRANGEMAX, 0, 0));

    SendMessageW(hwndSlider, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(hwndSlider, WM_KEYUP, VK_RIGHT, 0);
    EXPECT_EQ(0x29, data.bValue) << "a keyboard step sends the new position";
    EXPECT_TRUE(data.fChanged);
    EXPECT_EQ(L"29", FieldText(hDlg, IDC_CO2_VALUE));
    EXPECT_EQ(0x29, SendMessageW(hwndSpin, UDM_GETPOS32, 0, 0));

    data.fChanged = FALSE;
    // Only the message is sent and the slider itself still stands at 0x29, so 0x3A has to come
    // from the message's high word.
    SendMessageW(hDlg, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0x3A), reinterpret_cast<LPARAM>(hwndSlider));
    EXPECT_EQ(0x3A, data.bValue);
    EXPECT_EQ(0x3A, SendMessageW(hwndSpin, UDM_GETPOS32, 0, 0));

    SendMessageW(hwndSpin, UDM_SETPOS32, 0, 0x12);
    // Slider and up-down control report through the same message; the window handle in lParam
    // tells the dialog which one moved and which one has to follow.
    SendMessageW(hDlg, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0x12), reinterpret_cast<LPARAM>(hwndSpin));
    EXPECT_EQ(0x12, data.bValue);
    EXPECT_EQ(0x12, SendMessageW(hwndSlider, TBM_GETPOS, 0, 0));
    EXPECT_EQ(L"12", FieldText(hDlg, IDC_CO2_VALUE));

    // A second request while the dialog is open must keep the same window.
    CO2AdjustDialog(nullptr, reinterpret_cast<WPARAM>(&data));
    EXPECT_EQ(hDlg, GetCO2DialogWindow()) << "one dialog at a time";
    SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(data.fClosed);
    EXPECT_FALSE(IsCO2DialogOpen());
}

TEST_F(CO2Dialog, StopClosesAtTheNextTick)
{
    HWND hDlg = Open(FALSE);
    ASSERT_NE(nullptr, hDlg);
    wchar_t szCaption[64];
    GetWindowTextW(hDlg, szCaption, 64);
    EXPECT_EQ(std::wstring(L"CO2 adjustment (cold)"), szCaption);
    SendMessageW(hDlg, WM_TIMER, 7, 0);
    // A tick without fStop leaves the dialog open. After the flag is set, the next tick closes it
    // and reports back through fClosed, so whoever sets the flag need not touch the window.
    EXPECT_TRUE(IsCO2DialogOpen());
    data.fStop = TRUE;
    SendMessageW(hDlg, WM_TIMER, 7, 0);
    EXPECT_FALSE(IsCO2DialogOpen());
    EXPECT_TRUE(data.fClosed);
}

}  // namespace
