// The Fernlink receiver module: the system level as a table over answers
// and request presses, its rows and slots, and the module end to end over a
// COM port with its dialogs driven by a script (StartFernlink on the test
// thread, boxes through the message-box script), against the simulator's
// N-Bus unit with the Fernlink personality (family=fernlink).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_link.h"
#include "core/nbus_shared.h"
#include "resources/dialogs/fernlink_dialogs.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/fernlink_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_line_times.h"
#include "tests/support/nbus_stuck_thread.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(0);
const DWORD kBoundMs = 60000;       // bounds against a hung run, not timing checks

// ---- the system level ---------------------------------------------------------------

std::vector<BYTE> CellAnswer(BYTE bCommand, BYTE bValue, BYTE bCellLow = 0x08)
{
    std::vector<BYTE> t = {0x2F, 0x05, bCommand, 0x00, bCellLow, bValue};
    BYTE bXor = 0;
    for (BYTE b : t) bXor ^= b;
    t.push_back(bXor);
    return t;
}

struct AnswerCase {
    const char* name;
    bool fBaseKnown;         // before the answer
    std::vector<BYTE> telegram;
    SysLevelVerdict verdict;
    UINT idText;             // 0: no box
};

// One table over the answers ShowSystemLevelResult judges: the first cell
// answer of a diagnosis learns the base without a box (even at level 5),
// later reads and writes name their level, level 5 is an error from the
// second answer on; a refusal or another cell or page says nothing.
TEST(FernlinkSysLevel, VerdictOfEachAnswer)
{
    const AnswerCase cases[] = {
        {"first read learns", false, CellAnswer(0xB2, 0xA1), SLV_LEARNED, 0},
        {"first read at level 5 learns", false, CellAnswer(0xB2, 0x05), SLV_LEARNED, 0},
        {"read level 0", true, CellAnswer(0xB2, 0xA0), SLV_READ, IDS_SYSLEVEL_READ_0},
        {"read level 3", true, CellAnswer(0xB2, 0xA3), SLV_READ, IDS_SYSLEVEL_READ_0 + 3},
        {"read level 5", true, CellAnswer(0xB2, 0x05), SLV_ERROR, IDS_SYSLEVEL_ERROR},
        {"write level 2", true, CellAnswer(0xB3, 0xA2), SLV_WRITTEN, IDS_SYSLEVEL_WRITTEN_0 + 2},
        {"write level 1 before the base", false, CellAnswer(0xB3, 0x01), SLV_WRITTEN, IDS_SYSLEVEL_WRITTEN_0 + 1},
        {"write level 7", true, CellAnswer(0xB3, 0x07), SLV_ERROR, IDS_SYSLEVEL_ERROR},
        {"another cell", true, CellAnswer(0xB2, 0x01, 0x09), SLV_NONE, 0},
        {"refusal", true, {0x2F, 0x04, 0x7F, 0x32, 0x08, 0x66}, SLV_NONE, 0},
        {"a page", true, {0x2F, 0x04, 0xD1, 0x0A, 0x08, 0x31}, SLV_NONE, 0},
        {"short", true, {0x2F, 0x03, 0xB2, 0x00, 0x08}, SLV_NONE, 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FernlinkSysLevelState state;
        state.fBaseKnown = c.fBaseKnown;
        state.bBase = 0x50;
        const SysLevelOutcome o = FernlinkJudgeAnswer(c.telegram.data(), static_cast<DWORD>(c.telegram.size()), &state);
        EXPECT_EQ(c.verdict, o.verdict);
        EXPECT_EQ(c.idText, o.idText);
        if (c.verdict == SLV_LEARNED) {
            EXPECT_TRUE(state.fBaseKnown);
            EXPECT_EQ(c.telegram[5] & 0xF0, state.bBase);
        } else {
            EXPECT_EQ(0x50, state.bBase) << "only the first cell answer learns the base";
        }
    }
}

std::vector<BYTE> PayloadOf(LONG lRequest)
{
    BYTE ab[4] = {};
    const DWORD cb = FernlinkSysLevelPayload(lRequest, ab);
    return std::vector<BYTE>(ab, ab + cb);
}

// What the schedule sends after a sequence of the dialog's presses (base
// A0 learned): the last press wins whole. A level press after "Read system
// level" sent 33 00 08 without its value; it is now the full write.
TEST(FernlinkSysLevel, TheLastPressIsSentWhole)
{
    enum Press { READ = -1 };
    struct Case {
        const char* name;
        std::vector<int> presses;   // levels, or READ
        std::vector<BYTE> payload;
    };
    const Case cases[] = {
        {"nothing pending", {}, {}},
        {"read", {READ}, {0x32, 0x00, 0x08}},
        {"level 2", {2}, {0x33, 0x00, 0x08, 0xA2}},
        {"two levels: the last", {0, 3}, {0x33, 0x00, 0x08, 0xA3}},
        {"read, then level 1", {READ, 1}, {0x33, 0x00, 0x08, 0xA1}},
        {"level 1, then read", {1, READ}, {0x32, 0x00, 0x08}},
    };
    const FernlinkSysLevelState saved = Fernlink.run.sys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fernlink.run.sys = FernlinkSysLevelState();
        Fernlink.run.sys.fBaseKnown = TRUE;
        Fernlink.run.sys.bBase = 0xA0;
        for (int iPress : c.presses) {
            if (iPress == READ)
                FernlinkPressRead();
            else
                FernlinkPressLevel(static_cast<BYTE>(iPress));
        }
        EXPECT_EQ(c.payload, PayloadOf(InterlockedExchange(&Fernlink.run.sys.lRequest, 0)));
    }
    Fernlink.run.sys = FernlinkSysLevelState();
    FernlinkPressLevel(2);
    EXPECT_EQ(0, Fernlink.run.sys.lRequest) << "no write before the base is known";
    Fernlink.run.sys = saved;
}

// ---- tables and slots without a line ------------------------------------------------

TEST(FernlinkTables, StructureOfRowsAndLayout)
{
    for (DWORD i = 0; i < kFernlinkParCount; i++) {
        SCOPED_TRACE(i);
        const ParDefinition& d = aFernlinkParDef[i];
        EXPECT_NE(0u, d.idName);
        EXPECT_GT(d.cbSize, 0u);
        if (d.usFormat != PF_STRING) {
            EXPECT_TRUE(d.cbSize == 4 || d.cbSize == 8);
        }
    }
    EXPECT_EQ(11001u, aFernlinkParDef[156].idName);
    EXPECT_EQ(PF_INT32, aFernlinkParDef[156].usFormat);
    EXPECT_STREQ("120", aFernlinkParDef[30].szMax);
    EXPECT_EQ(200u, aFernlinkParDef[FROW_CUSTOMER_ID].cbSize);
    for (DWORD i = 0; i < kFernlinkOverviewCount; i++) {
        SCOPED_TRACE(i);
        const OverviewItem& it = aFernlinkLayout[i];
        EXPECT_LT(it.dwPar, kFernlinkParCount);
        EXPECT_LT(it.wLeft, it.wRight);
        EXPECT_LT(it.wTop, it.wBottom);
    }
    const OverviewItem* pItems = nullptr;
    EXPECT_EQ(static_cast<int>(kFernlinkOverviewCount), GetOverviewLayoutFernlink(&pItems));
    EXPECT_EQ(aFernlinkLayout, pItems);
}

// Row 79 holds 255 from the start (the receiver has no fault memory): that
// is no fault, where it used to count as one.
TEST(FernlinkSlots, NoFaultsWhileTheCountIsUnread)
{
    InitParBase();
    ASSERT_TRUE(fCreateParBase(aFernlinkParDef, kFernlinkParCount));
    struct Case {
        DWORD dwCount;
        BOOL fFaults;
    };
    const Case cases[] = {{kFernlinkNoFaults, FALSE}, {0, FALSE}, {2, TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwCount);
        SetParValue(FROW_FAULT_COUNT, PVK_DWORD, sizeof(c.dwCount), &c.dwCount);
        EXPECT_EQ(c.fFaults, HasFaultsFernlink());
    }
    DestroyParBase();
    ExitParBase();
}

// One rule for the family's free telegrams: the Fernlink's receiver takes
// at most 31 data bytes back, as the Quillon's; a longer one was sent
// without a word. Refused ones are never queued.
TEST(FernlinkSlots, FreeTelegramLengthFollowsTheFamilyRule)
{
    const struct {
        WORD cbData;
        BOOL fTaken;
    } cases[] = {{0, FALSE}, {1, TRUE}, {31, TRUE}, {32, FALSE}, {253, FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cbData);
        FreeTelegram tele = {};
        tele.bTarget = 0x2F;
        tele.bSource = 0xF2;
        tele.cbData = c.cbData;
        Fernlink.fFreeReq = FALSE;
        EXPECT_EQ(c.fTaken, SendFreeTelegramFernlink(&tele));
        EXPECT_EQ(c.fTaken, Fernlink.fFreeReq);
        EXPECT_EQ(c.fTaken, NBusFamilyFreeTelegramFits(&tele, &NBusLineConstantsQuillon));
    }
    Fernlink.fFreeReq = FALSE;
    // The heater's and the monitor's lines under the same rule: the heater's
    // receiver takes 179 data bytes back, the monitor awaits no answer.
    FreeTelegram tele = {};
    tele.cbData = 179;
    EXPECT_TRUE(NBusFamilyFreeTelegramFits(&tele, &NBusLineConstantsHeater));
    tele.cbData = 180;
    EXPECT_FALSE(NBusFamilyFreeTelegramFits(&tele, &NBusLineConstantsHeater));
    tele.cbData = static_cast<WORD>(kNBusMaxPayloadBytes);
    EXPECT_TRUE(NBusFamilyFreeTelegramFits(&tele, nullptr));
}

std::wstring RowText(DWORD dwRow)
{
    wchar_t sz[64] = {};
    GetParValue(dwRow, PVK_TEXT, 64, sz);
    return sz;
}

// The 51 02 answer by length at version 3.1 (10 is right): a good one fills
// rows 66 and 67, length 9 hides them with 22003; a wrong command only hides
// them. Rows start available, as StartFernlink leaves them.
TEST(FernlinkAnswers, VersionsPageAt31)
{
    struct Case {
        const char* name;
        std::vector<BYTE> answer;   // from the command byte
        bool fFilled;
        size_t nLengthBoxes;
    };
    const Case cases[] = {
        {"length 10", {0xD1, 0x02, 0x12, 0x34, 0x06, 0x24, 0x01, 0x02, 0x03}, true, 0},
        {"length 9", {0xD1, 0x02, 0x12, 0x34, 0x06, 0x24, 0x01, 0x02}, false, 1},
        {"wrong command", {0xD0, 0x02, 0x12, 0x34, 0x06, 0x24, 0x01, 0x02, 0x03}, false, 0},
    };
    ScopedMsgBoxScript boxes;
    InitParBase();
    const BYTE bSavedVersion = bNBusVersion;
    bNBusVersion = 0x31;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fCreateParBase(aFernlinkParDef, kFernlinkParCount));
        for (DWORD r = 0; r < kFernlinkParCount; r++) SetParAvail(r, 1);
        MsgBoxScriptClearLog();
        EXPECT_EQ(FRX_OK, aFernlinkMsgTable[1].OnRxFunc(c.answer.data(), static_cast<DWORD>(c.answer.size())));
        EXPECT_EQ(c.fFilled, GetParAvail(FROW_HARDWARE_VERSION) != FALSE);
        EXPECT_EQ(c.fFilled, GetParAvail(FROW_SOFTWARE_VERSION) != FALSE);
        if (c.fFilled) {
            EXPECT_EQ(L"12/34", RowText(FROW_HARDWARE_VERSION));
            EXPECT_EQ(L"06/24 1.02", RowText(FROW_SOFTWARE_VERSION));
        }
        EXPECT_EQ(c.nLengthBoxes, boxes.Log().size());
        DestroyParBase();
    }
    bNBusVersion = bSavedVersion;
    ExitParBase();
}

// The capabilities by version with capability bytes that are all 0.
TEST(FernlinkSlots, CapabilitiesByVersion)
{
    struct Case {
        CapabilityCode code;
        int iAt35;
        int iBelow30;
    };
    const Case cases[] = {
        {CAP_COMPONENT_TEST, 1, 1}, {CAP_HEATER_ON, 0, 1},    {CAP_PARKING_HEATING, 0, 1},
        {CAP_VENTILATION, 0, 1},    {CAP_CO2_ADJUST, 0, 1},   {CAP_CLEAR_FAULTS, 8, 3},
        {CAP_DEBUG_MODE, 1, 0},     {CAP_BOOST, 0, 0},        {CAP_FREE_TELEGRAM, 1, 1},
    };
    InitParBase();
    ASSERT_TRUE(fCreateParBase(aFernlinkParDef, kFernlinkParCount));
    EXPECT_EQ(0, GetCapabilityFernlink(CAP_COMPONENT_TEST)) << "nothing before the base is ready";
    ParBaseInitOk();
    const BYTE bSavedVersion = bNBusVersion;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        bNBusVersion = 0x35;
        EXPECT_EQ(c.iAt35, GetCapabilityFernlink(c.code));
        bNBusVersion = 0x21;
        EXPECT_EQ(c.iBelow30, GetCapabilityFernlink(c.code));
    }
    bNBusVersion = bSavedVersion;
    DestroyParBase();
    ExitParBase();
}

// ---- the module over a COM port -------------------------------------------------------

std::string Model(const char* pszMore = "")
{
    return std::string("nbus family=fernlink version=0x31") + pszMore;
}

size_t CountHeard(const SimSession& sim, const std::vector<BYTE>& payload)
{
    return CountPayload(NBusTesterPayloads(sim), payload);
}

bool HasNote(const SimSession& sim, const std::string& note)
{
    const std::vector<std::string> notes = sim.Notes();
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

size_t CountBoxes(const ScopedMsgBoxScript& boxes, UINT idText)
{
    size_t n = 0;
    for (const MsgBoxLogEntry& e : boxes.Log()) n += e.idText == idText;
    return n;
}

bool IsSelectDialog(HWND hDlg)
{
    return GetDlgItem(hDlg, IDC_FERNLINK_VARIANT_3) != nullptr;
}

bool IsDeviceDialog(HWND hDlg)
{
    return GetDlgItem(hDlg, IDC_FERNLINK_STATUS) != nullptr;
}

bool IsVariantDialog(HWND hDlg)
{
    return !IsSelectDialog(hDlg) && !IsDeviceDialog(hDlg);
}

bool LevelButtonsEnabled(HWND hDlg)
{
    return IsWindowEnabled(GetDlgItem(hDlg, IDC_FERNLINK_LEVEL_2)) != FALSE;
}

// Every text the device dialog's status line was given, in order.
class StatusTexts {
public:
    explicit StatusTexts(DialogScript* pScript)
    {
        pScript->Watch(L"Static", [this](HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam) {
            if (uMsg != WM_SETTEXT || GetDlgCtrlID(hwnd) != IDC_FERNLINK_STATUS || !lParam) return;
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(reinterpret_cast<const wchar_t*>(lParam));
        });
    }
    bool Saw(const std::wstring& text) const { return Count(text) > 0; }
    size_t Count(const std::wstring& text) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(std::count(texts_.begin(), texts_.end(), text));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> texts_;
};

class FernlinkModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_.reset(new ScopedFernlinkModule({frame_.Window(), script_.Owner(), FALSE, static_cast<DWORD>(kSimPort)}));
    }
    void TearDown() override { module_.reset(); }
    // The module's line runs with copy in place of its record until the
    // case has ended (after TearDown's stop).
    void UseLineConstants(const NBusLineConstants& copy)
    {
        lineConstants_.reset(new ScopedLineConstants(&Fernlink.link, copy));
    }

    void ChooseFernlink3()
    {
        script_.Then("variant: Fernlink 3", IsSelectDialog, [](HWND hDlg) { PostCommand(hDlg, IDC_FERNLINK_VARIANT_3); });
    }

    StoppingFrame frame_;
    DialogScript script_{true};
    ScopedMsgBoxScript boxes_;
    std::unique_ptr<ScopedFernlinkModule> module_;
    std::unique_ptr<ScopedLineConstants> lineConstants_;
};

// Cancel in the variant dialog starts nothing and leaves no diagnosis.
TEST_F(FernlinkModuleTest, CancelInTheVariantDialogStartsNothing)
{
    script_.Then("variant: Cancel", IsSelectDialog, [](HWND hDlg) { PostCommand(hDlg, IDCANCEL); });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_FALSE(IsRunningFernlink());
    EXPECT_FALSE(fParBaseReady());
    EXPECT_EQ(static_cast<DWORD>(NO_DEVICE), Program.iRunDevice);
}

// Fernlink 1 and 2 stop at once and say they are not implemented.
TEST_F(FernlinkModuleTest, Fernlink1And2AreNotImplemented)
{
    SimSession sim(kSimPort, SimModel{Model()});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const int aiVariants[] = {IDC_FERNLINK_VARIANT_1, IDC_FERNLINK_VARIANT_2};
    const wchar_t* apszCaptions[] = {L"Dialog Box Fernlink 1", L"Dialog Box Fernlink 2"};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(aiVariants[k]);
        script_.Then("variant", IsSelectDialog, [&](HWND hDlg) { PostCommand(hDlg, aiVariants[k]); });
        script_.Then("not implemented, OK", IsVariantDialog, [&](HWND hDlg) {
            wchar_t sz[64] = {};
            GetWindowTextW(hDlg, sz, 64);
            EXPECT_STREQ(apszCaptions[k], sz);
            EXPECT_FALSE(IsRunningFernlink()) << "stopped before the dialog";
            PostCommand(hDlg, IDCANCEL);
        });
        module_->Start();
        script_.ExpectFinished();
        EXPECT_FALSE(IsRunningFernlink());
    }
}

// The device dialog runs the diagnosis: the level buttons wait for the
// base, a level press writes base | level at the next cycle (the simulator's
// cell holds it), "Read system level" reads the cell, Info shows its text,
// every good answer leaves "Ready..." in the status line, and Cancel ends
// the diagnosis and StartFernlink.
TEST_F(FernlinkModuleTest, DeviceDialogReadsAndProgramsTheSystemLevel)
{
    SimSession sim(kSimPort, SimModel{Model(" cell=0xA1")});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StatusTexts status(&script_);
    ChooseFernlink3();
    script_.Then("base learned, then level 2", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(IsRunningFernlink());
        EXPECT_EQ(hDlg, Fernlink.hDlgFernlink3);
        ASSERT_TRUE(FernlinkWaitInStep([&] { return LevelButtonsEnabled(hDlg); }, kBoundMs));
        EXPECT_EQ(0xA0, Fernlink.run.sys.bBase);
        EXPECT_TRUE(boxes_.Log().empty()) << "the first read learns without a box";
        PostCommand(hDlg, IDC_FERNLINK_LEVEL_2);
    });
    script_.Then("written, then read", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([&] { return CountBoxes(boxes_, IDS_SYSLEVEL_WRITTEN_0 + 2) == 1; }, kBoundMs));
        EXPECT_TRUE(HasNote(sim, "fernlink cell A2"));
        EXPECT_EQ(1u, CountHeard(sim, {0x33, 0x00, 0x08, 0xA2}));
        PostCommand(hDlg, IDC_FERNLINK_READ);
    });
    script_.Then("read, then Info", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([&] { return CountBoxes(boxes_, IDS_SYSLEVEL_READ_0 + 2) == 1; }, kBoundMs));
        EXPECT_EQ(2u, CountHeard(sim, {0x32, 0x00, 0x08})) << "the initial pass's read and the button's";
        PostCommand(hDlg, IDC_FERNLINK_INFO);
    });
    script_.Then("Info shown, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_EQ(1u, CountBoxes(boxes_, IDS_SYSLEVEL_INFO));
        EXPECT_TRUE(status.Saw(L"Ready..."));
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_FALSE(IsRunningFernlink());
    EXPECT_EQ(nullptr, Fernlink.hDlgFernlink3) << "the dialog's window goes with the dialog";
    EXPECT_EQ(0, frame_.StopRequests());
}

// The line threads never wait for the user-interface thread: while it is
// busy in the device dialog and serves no message, the answers are handled
// and the cycle goes on, and no thread sends the dialog anything meanwhile.
// "Ready..." reaches the status line once the thread serves its queue, and
// once only: the good answers after it do not post it again (a server
// request each).
TEST_F(FernlinkModuleTest, TheCycleGoesOnWhileTheDialogIsBusy)
{
    const size_t kRequests = 4;
    const DWORD kPollMs = 2;
    SimSession sim(kSimPort, SimModel{Model()});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StatusTexts status(&script_);
    ChooseFernlink3();
    script_.Then("busy for some requests, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
        ASSERT_TRUE(FernlinkWaitInStep([&] { return LevelButtonsEnabled(hDlg); }, kBoundMs));
        const size_t cBefore = NBusTesterPayloads(sim).size();
        size_t cSendsWaiting = 0;
        const DWORD dwStart = GetTickCount();
        while (NBusTesterPayloads(sim).size() < cBefore + kRequests && GetTickCount() - dwStart < kBoundMs) {
            if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) cSendsWaiting++;
            Sleep(kPollMs);
        }
        EXPECT_GE(NBusTesterPayloads(sim).size(), cBefore + kRequests);
        EXPECT_EQ(0u, cSendsWaiting) << "a thread waited for the busy dialog";
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_EQ(1u, status.Count(L"Ready..."));
    EXPECT_EQ(0, frame_.StopRequests());
}

// The base is learned per diagnosis: a second receiver in the same program
// run gets its own high nibble written back, not the first one's.
TEST_F(FernlinkModuleTest, SecondDiagnosisLearnsItsOwnBase)
{
    const char* apszCells[] = {" cell=0xA1", " cell=0x30"};
    const BYTE abWritten[] = {0xA2, 0x32};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(apszCells[k]);
        SimSession sim(kSimPort, SimModel{Model(apszCells[k])});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ChooseFernlink3();
        script_.Then("level 2", IsDeviceDialog, [&](HWND hDlg) {
            ASSERT_TRUE(FernlinkWaitInStep([&] { return LevelButtonsEnabled(hDlg); }, kBoundMs));
            PostCommand(hDlg, IDC_FERNLINK_LEVEL_2);
        });
        script_.Then("written, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
            EXPECT_TRUE(FernlinkWaitInStep([&] { return CountHeard(sim, {0x33, 0x00, 0x08, abWritten[k]}) == 1; },
                                           kBoundMs));
            PostCommand(hDlg, IDCANCEL);
        });
        module_->Start();
        script_.ExpectFinished();
    }
}

// A heater at address 4 on the same wire: its 4F telegrams are only logged
// and the receiver's answers are taken; a write the receiver never answers
// is reported in the status line and the cycle goes on.
TEST_F(FernlinkModuleTest, ForeignAnswersPassAndAnUnansweredWriteIsOnlyReported)
{
    SimSession sim(kSimPort, SimModel{Model(" heater=on fault=silent-writes")});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StatusTexts status(&script_);
    ChooseFernlink3();
    script_.Then("connected, then level 3", IsDeviceDialog, [&](HWND hDlg) {
        ASSERT_TRUE(FernlinkWaitInStep([&] { return LevelButtonsEnabled(hDlg); }, kBoundMs));
        EXPECT_EQ(0x31, bNBusVersion);
        PostCommand(hDlg, IDC_FERNLINK_LEVEL_3);
    });
    script_.Then("timed out, the cycle goes on, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([&] { return CountHeard(sim, {0x33, 0x00, 0x08, 0xA3}) == 5; }, kBoundMs));
        EXPECT_TRUE(FernlinkWaitInStep([&] { return status.Saw(L"Timeout!"); }, kBoundMs));
        const size_t nDates = CountHeard(sim, {0x51, 0x04});
        EXPECT_TRUE(FernlinkWaitInStep([&] { return CountHeard(sim, {0x51, 0x04}) > nDates + 1; }, kBoundMs));
        EXPECT_TRUE(IsRunningFernlink());
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_EQ(0, frame_.StopRequests());
    EXPECT_EQ(0u, CountBoxes(boxes_, IDS_NO_COMMUNICATION));
}

// Nothing answers: three connects, then 21021, and the device dialog closes
// by itself (the frame's stop ends it) so StartFernlink returns. Tries and
// connects are counted, with the short times of a silent line.
TEST_F(FernlinkModuleTest, ThreeFailedConnectsCloseTheDialog)
{
    UseLineConstants(NBusShortTimes(NBusLineConstantsFernlink, kNBusSilentTimeoutMs));
    SimSession sim(kSimPort, "line baud=2400 format=8E1\nfault noecho\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ChooseFernlink3();
    script_.Then("the frame's stop ends the dialog", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([] { return !IsRunningFernlink(); }, kBoundMs));
        PostCommand(hDlg, 0);   // no button: only the stop may have ended the dialog
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_FALSE(IsRunningFernlink());
    EXPECT_EQ(nullptr, Fernlink.hDlgFernlink3);
    EXPECT_EQ(1, frame_.StopRequests());
    EXPECT_EQ(1u, CountBoxes(boxes_, IDS_NO_COMMUNICATION));
    sim.Stop();
    EXPECT_EQ(15u, CountHeard(sim, {0x51, 0x0A}));
}

// The Fernlink's own line times, as a silent receiver sees them: its tries
// one real answer time-out (1300 ms) apart, and the next connect's first
// try after the last one's time-out and the real reconnect pause (500 ms).
// Two tries a connect here, so that the second connect comes soon.
TEST_F(FernlinkModuleTest, ASilentUnitSeesTheRealAnswerTimeOutAndReconnectPause)
{
    const DWORD kTries = 2;
    NBusLineConstants twoTries = NBusLineConstantsFernlink;
    twoTries.dwTries = kTries;
    UseLineConstants(twoTries);
    SimSession sim(kSimPort, SimModel{Model(" fault=silence")});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ChooseFernlink3();
    script_.Then("the second connect's first try, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([&] { return CountHeard(sim, {0x51, 0x0A}) > kTries; }, kBoundMs))
            << sim.LogText();
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
    sim.Stop();
    EXPECT_TRUE(SilentUnitSawTheLineTimes(HeardTimes(sim, {0xF2, 0x03, 0x51, 0x0A, 0xAA}), NBusLineConstantsFernlink,
                                          kTries))
        << sim.LogText();
}

// Answers to 51 0A other than the version (here D0 0A 00, of length 4) are
// not the version: the entry is asked again, up to three times in a row;
// then the link has failed and the next connect asks again.
TEST_F(FernlinkModuleTest, OnlyThePositiveAnswerIsTheVersion)
{
    struct Case {
        const char* more;
        size_t nVersionRequests;
        size_t nInvalidBoxes;
    };
    const Case cases[] = {{" version-nonanswers=2", 3, 0}, {" version-nonanswers=3", 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more);
        MsgBoxScriptClearLog();
        SimSession sim(kSimPort, SimModel{Model(c.more)});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ChooseFernlink3();
        script_.Then("connected, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
            EXPECT_TRUE(FernlinkWaitInStep([&] { return fParBaseReady() != FALSE; }, kBoundMs));
            EXPECT_EQ(0x31, bNBusVersion);
            PostCommand(hDlg, IDCANCEL);
        });
        module_->Start();
        script_.ExpectFinished();
        EXPECT_EQ(c.nVersionRequests, CountHeard(sim, {0x51, 0x0A}));
        EXPECT_EQ(c.nInvalidBoxes, CountBoxes(boxes_, IDS_INVALID_RESPONSE));
        EXPECT_EQ(0u, CountBoxes(boxes_, IDS_VERSION_NOT_IMPLEMENTED));
    }
}

// Calls the slots that once waited for a request no entry serves; counts
// each failure result in *pv (std::atomic<int>).
DWORD WINAPI CallWaitingSlots(LPVOID pv)
{
    std::atomic<int>* pDone = static_cast<std::atomic<int>*>(pv);
    BYTE b = 0;
    if (!EepromReadCellFernlink(0x0008, &b)) (*pDone)++;
    EepromCell cells[1] = {};
    EepromJob job = {};
    job.cb = kEepromJobCb;
    job.wEnd = 1;
    job.pCells = cells;
    if (!EepromReadFernlink(&job)) (*pDone)++;
    BYTE bMin = 1, bMax = 1, bValue = 1;
    CO2GetValuesFernlink(&bMin, &bMax, &bValue);
    if (bMin == 0 && bMax == 0 && bValue == 0) (*pDone)++;
    return 0;
}

// The slots that would wait for a request no entry serves come back at
// once with their failure result while the diagnosis runs (they waited
// until the module's exit).
TEST_F(FernlinkModuleTest, SlotsWithoutAnEntryReturnAtOnce)
{
    SimSession sim(kSimPort, SimModel{Model()});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ChooseFernlink3();
    script_.Then("slots, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([&] { return fParBaseReady() != FALSE; }, kBoundMs));
        std::atomic<int> done{0};
        HANDLE hThread = CreateThread(nullptr, 0, CallWaitingSlots, &done, 0, nullptr);
        ASSERT_NE(nullptr, hThread);
        EXPECT_TRUE(FernlinkWaitInStep([&] { return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0; }, kBoundMs));
        EXPECT_EQ(3, done.load());
        CloseHandle(hThread);
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
}

// The single-cell write of the data-set menu: entry 7 goes out in a new
// initial pass, which reads everything again. A positive answer repeating
// address and value is success; a refusal fails the slot, shows its text
// and, the version being known, ends the diagnosis (no reconnect); without
// a diagnosis the slot fails at once.
struct CellWriteCase {
    const char* name;
    const char* more;            // simulator settings
    BOOL fExpected;
    const char* note;            // the simulator's note on its cell; null: none
    size_t nInvalidBoxes;        // boxes "invalid response"
    bool fStops;                 // the diagnosis ends
};

DWORD WINAPI CallCellWrite(LPVOID pv)
{
    static_cast<std::atomic<int>*>(pv)->store(EepromWriteCellFernlink(kFernlinkSysLevelCell, 0x33) ? 1 : 0);
    return 0;
}

TEST_F(FernlinkModuleTest, CellWriteOfTheDataSetMenu)
{
    EXPECT_FALSE(EepromWriteCellFernlink(kFernlinkSysLevelCell, 0x33)) << "no diagnosis: nothing to write to";
    const CellWriteCase cases[] = {
        {"answered", " cell=0x30", TRUE, "fernlink cell 33", 0, false},
        {"refused", " cell=0x30 nak=0x33:0x22", FALSE, nullptr, 1, true},
    };
    for (const CellWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBoxScriptClearLog();
        SimSession sim(kSimPort, SimModel{Model(c.more)});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ChooseFernlink3();
        script_.Then("write the cell", IsDeviceDialog, [&](HWND hDlg) {
            ASSERT_TRUE(FernlinkWaitInStep([&] { return fParBaseReady() != FALSE; }, kBoundMs));
            const size_t nVersionRequests = CountHeard(sim, {0x51, 0x0A});
            std::atomic<int> result{-1};
            HANDLE hThread = CreateThread(nullptr, 0, CallCellWrite, &result, 0, nullptr);
            ASSERT_NE(nullptr, hThread);
            EXPECT_TRUE(FernlinkWaitInStep([&] { return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0; }, kBoundMs));
            CloseHandle(hThread);
            EXPECT_EQ(c.fExpected, result.load());
            EXPECT_EQ(1u, CountHeard(sim, {0x33, 0x00, 0x08, 0x33}));
            EXPECT_EQ(c.note != nullptr, HasNote(sim, c.note ? c.note : "fernlink cell 33"));
            if (c.fStops) {
                EXPECT_TRUE(FernlinkWaitInStep([] { return !IsRunningFernlink(); }, kBoundMs));
                PostCommand(hDlg, 0);   // the stop has ended the dialog
                return;
            }
            EXPECT_TRUE(FernlinkWaitInStep([&] { return CountHeard(sim, {0x51, 0x0A}) > nVersionRequests; }, kBoundMs))
                << "the write opens a new initial pass";
            EXPECT_TRUE(IsRunningFernlink());
            PostCommand(hDlg, IDCANCEL);
        });
        module_->Start();
        script_.ExpectFinished();
        EXPECT_FALSE(IsRunningFernlink());
        EXPECT_EQ(c.nInvalidBoxes, CountBoxes(boxes_, IDS_INVALID_RESPONSE));
        EXPECT_EQ(0u, CountBoxes(boxes_, IDS_EEPROM_WRITE_FAILED));
        EXPECT_EQ(c.fStops ? 1 : 0, frame_.StopRequests());
    }
}

// Holds the lock of the connection progress while it lives: a schedule
// thread that ends an initial pass waits inside that step (in
// SetInitProgressDone), its state not yet moved on to the cycle. The cycle
// itself never takes the lock.
class PassEndHold {
public:
    PassEndHold() { EnterCriticalSection(&csInitProgress); }
    ~PassEndHold() { LeaveCriticalSection(&csInitProgress); }
    PassEndHold(const PassEndHold&) = delete;
    PassEndHold& operator=(const PassEndHold&) = delete;
};

// Mended: a write asked for while the schedule thread was inside a step that
// ends by setting its next state (here the end of the first write's pass)
// was written over by that state: its 33 went out in the cycle and no pass
// read the unit again. Each write now has an initial pass of its own.
TEST_F(FernlinkModuleTest, CellWriteAskedWhileAPassEnds)
{
    SimSession sim(kSimPort, SimModel{Model(" cell=0x30")});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ChooseFernlink3();
    script_.Then("two writes, the second one while the first one's pass ends", IsDeviceDialog, [&](HWND hDlg) {
        ASSERT_TRUE(FernlinkWaitInStep([] { return fParBaseReady() && Fernlink.run.iSchedState != FSS_INIT; },
                                       kBoundMs))
            << "the first pass never ended";
        std::unique_ptr<PassEndHold> hold(new PassEndHold);
        std::atomic<int> first{-1};
        HANDLE hFirst = CreateThread(nullptr, 0, CallCellWrite, &first, 0, nullptr);
        ASSERT_NE(nullptr, hFirst);
        EXPECT_TRUE(FernlinkWaitInStep([&] { return WaitForSingleObject(hFirst, 0) == WAIT_OBJECT_0; }, kBoundMs));
        CloseHandle(hFirst);
        const size_t nVersionRequests = CountHeard(sim, {0x51, 0x0A});
        std::atomic<int> second{-1};
        HANDLE hSecond = CreateThread(nullptr, 0, CallCellWrite, &second, 0, nullptr);
        ASSERT_NE(nullptr, hSecond);
        const auto secondDone = [&] { return WaitForSingleObject(hSecond, 0) == WAIT_OBJECT_0; };
        // Asked, or even answered when the schedule took it before the pass's
        // last step.
        EXPECT_TRUE(FernlinkWaitInStep([&] { return Fernlink.run.lCellWriteAsked != 0 || secondDone(); }, kBoundMs));
        hold.reset();
        EXPECT_TRUE(FernlinkWaitInStep(secondDone, kBoundMs));
        CloseHandle(hSecond);
        EXPECT_EQ(1, first.load());
        EXPECT_EQ(1, second.load());
        EXPECT_EQ(2u, CountHeard(sim, {0x33, 0x00, 0x08, 0x33}));
        EXPECT_GT(CountHeard(sim, {0x51, 0x0A}), nVersionRequests) << "the second write had no pass of its own";
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_EQ(0, frame_.StopRequests());
}

// A stop whose schedule thread stays inside its step past the stop's bound
// leaves the port and the parameter base to it; a start meanwhile is
// refused before its dialogs; once the thread is out the next start frees
// them and runs a whole diagnosis on the same port.
TEST_F(FernlinkModuleTest, StopLeavesTheLineToAStuckThreadAndTheNextStartWorks)
{
    const DWORD kShortStopBoundMs = 300;   // the seam's bound; the thread stays far longer
    SimSession sim(kSimPort, SimModel{Model()});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    {
        StuckThread stuck(NTK_SCHEDULE, &Fernlink.link);
        ChooseFernlink3();
        script_.Then("stuck, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
            ASSERT_TRUE(stuck.WaitUntilStuck(kBoundMs));
            FernlinkSetStopQuietBound(kShortStopBoundMs);
            PostCommand(hDlg, IDCANCEL);
        });
        module_->Start();
        script_.ExpectFinished();
        FernlinkSetStopQuietBound(0);
        EXPECT_FALSE(IsRunningFernlink());
        EXPECT_TRUE(Fernlink.link.HoldsLine()) << "the port was closed under the schedule thread";
        EXPECT_NE(0u, GetParBaseCount()) << "the parameter base was freed under the schedule thread";

        const int nStopsBefore = frame_.StopRequests();
        module_->Start();
        EXPECT_FALSE(IsRunningFernlink()) << "a new run under the stuck thread";
        EXPECT_TRUE(FernlinkWaitInStep([&] { return frame_.StopRequests() > nStopsBefore; }, kBoundMs));
        stuck.Release();
        ASSERT_TRUE(FernlinkWaitInStep([] { return Fernlink.link.Quiet() != FALSE; }, kBoundMs));
    }
    ChooseFernlink3();
    script_.Then("a whole diagnosis, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(IsRunningFernlink());
        EXPECT_TRUE(FernlinkWaitInStep([&] { return LevelButtonsEnabled(hDlg); }, kBoundMs));
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_FALSE(Fernlink.link.HoldsLine());
    EXPECT_EQ(0u, GetParBaseCount());
    EXPECT_EQ(0u, CountBoxes(boxes_, IDS_NO_COMMUNICATION));
}

}  // namespace
