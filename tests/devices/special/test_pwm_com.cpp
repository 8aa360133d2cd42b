// The PWM units end to end over a COM port: the real module and the real
// serial layer against the simulator's PWM unit on a pseudo-terminal (with
// its echo, or without), their dialogs driven by a script on the test
// display.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devices/special/pwm_dialog_logic.h"
#include "devices/special/pwm_unit.h"
#include "resources/dialogs/pwm_dialogs.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/frame_stub.h"
#include "tests/support/line_idle_log.h"
#include "tests/support/pwm_unit_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/slow_rx_take.h"
#include "tests/support/test_ports.h"

namespace {
const int kPwmComPort = TestComPort(0);
const DWORD kRecordPexor = 20;
const DWORD kRecordPemrik = 21;
// Bounds against a hung run: the connect and first report take about a
// second; a measurement about 7.6 s of progress dialog (2 s of its
// stand-in) and a reconnect.
const DWORD kValuesBoundMs = 15000;
const DWORD kSuccessBoundMs = 40000;
// A receiver held this long once it has taken another sender's byte: past
// what is left of the idle time after that byte.
const DWORD kHoldPastIdleMs = 45;

int Selection(HWND hDlg, int id) { return static_cast<int>(SendDlgItemMessageW(hDlg, id, CB_GETCURSEL, 0, 0)); }
void Select(HWND hDlg, int id, int iItem) { SendDlgItemMessageW(hDlg, id, CB_SETCURSEL, static_cast<WPARAM>(iItem), 0); }

std::vector<int> Selections(HWND hDlg)
{
    std::vector<int> v;
    for (int k = 0; k < kPwmListCount; k++) v.push_back(Selection(hDlg, IDC_PWM_DUTY_LIST + k));
    return v;
}

// The requests of the simulator's log that begin with the command byte.
int CommandsHeard(const SimSession& sim, const std::string& command)
{
    const std::vector<std::string> notes = sim.Notes();
    return static_cast<int>(std::count(notes.begin(), notes.end(), "request " + command));
}

// The side is the last field the unit's thread writes.
bool ShowsValues(HWND hDlg, const wchar_t* pszDuty)
{
    return FieldText(hDlg, IDC_PWM_DUTY) == pszDuty && FieldText(hDlg, IDC_PWM_SIDE) != L" ";
}

// The Pexor's dialog shows what the unit reports; a programming by hand,
// whose frequency byte 0x0F comes back as the echo, reaches the unit once
// and is confirmed when the unit reports the new values.
TEST(PwmCom, PexorShowsItsValuesAndIsProgrammedByHand)
{
    SimSession sim(kPwmComPort, SimModel{"pwm unit=pexor values=50,10,120,1"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    DialogScript script;
    ScopedPwmUnit unit({kRecordPexor, frame.Window(), script.Owner(), FALSE, static_cast<DWORD>(kPwmComPort)});
    script.Then("the reported values, then 65 %, 1500 Hz, 9.0 V, low", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return ShowsValues(hDlg, L"50"); }, kValuesBoundMs));
        EXPECT_EQ(L"1000", FieldText(hDlg, IDC_PWM_FREQUENCY));
        EXPECT_EQ(L"12.0", FieldText(hDlg, IDC_PWM_VOLTAGE));
        EXPECT_EQ(L"High", FieldText(hDlg, IDC_PWM_SIDE));
        Select(hDlg, IDC_PWM_DUTY_LIST, 56);
        Select(hDlg, IDC_PWM_FREQUENCY_LIST, 15);
        Select(hDlg, IDC_PWM_VOLTAGE_LIST, 81);
        Select(hDlg, IDC_PWM_SIDE_LIST, kPwmSideLowItem);
        PostCommand(hDlg, IDC_PEXOR_PROGRAM);
    });
    script.Then("confirmed, then Close", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return !PwmTestBoxes().Ids().empty(); }, kSuccessBoundMs));
        EXPECT_TRUE(PwmWaitInStep([&] { return ShowsValues(hDlg, L"65"); }, kValuesBoundMs));
        PostCommand(hDlg, IDCANCEL);
    });
    unit.Start();
    script.ExpectFinished();
    EXPECT_EQ(std::vector<UINT>{IDS_PEXOR_PROGRAMMED}, PwmTestBoxes().Ids());
    EXPECT_EQ(1, CommandsHeard(sim, "0B 41 0F 5A 00"));
    EXPECT_FALSE(IsRunningPexor());
}

// A preset fills the lists and sends nothing; ">>" takes the reported
// values over; Enter programs what the lists hold.
TEST(PwmCom, PexorPresetTakeOverAndEnter)
{
    SimSession sim(kPwmComPort, SimModel{"pwm unit=pexor values=50,10,120,1"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    DialogScript script;
    ScopedPwmUnit unit({kRecordPexor, frame.Window(), script.Owner(), FALSE, static_cast<DWORD>(kPwmComPort)});
    script.Then("preset BMW E90/E91", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return ShowsValues(hDlg, L"50"); }, kValuesBoundMs));
        Select(hDlg, IDC_PWM_PRESET_LIST, 1);
        PostCommand(hDlg, IDC_PWM_PRESET_SET);
    });
    script.Then("the lists hold the preset; take the reported values over", [&](HWND hDlg) {
        EXPECT_EQ((std::vector<int>{56, 4, 81, kPwmSideLowItem}), Selections(hDlg));
        PostCommand(hDlg, IDC_PWM_TAKE_OVER);
    });
    script.Then("the lists hold the reported values; Enter", [&](HWND hDlg) {
        EXPECT_EQ((std::vector<int>{41, 10, 111, kPwmSideHighItem}), Selections(hDlg));
        EXPECT_EQ(-1, Selection(hDlg, IDC_PWM_PRESET_LIST));
        EXPECT_EQ(0, CommandsHeard(sim, "0B 41 04 5A 00")) << "a preset alone is not sent";
        PostMessageW(hDlg, WM_KEYDOWN, VK_RETURN, 0);
        PostCommand(hDlg, 0);
    });
    script.Then("confirmed, then Close", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return !PwmTestBoxes().Ids().empty(); }, kSuccessBoundMs));
        PostCommand(hDlg, IDCANCEL);
    });
    unit.Start();
    script.ExpectFinished();
    EXPECT_EQ(1, CommandsHeard(sim, "0B 32 0A 78 01"));
    EXPECT_EQ(0, CommandsHeard(sim, "0B 41 04 5A 00"));
}

// Close stops the diagnosis and the port is free again.
TEST(PwmCom, CloseStopsTheDiagnosis)
{
    SimSession sim(kPwmComPort, SimModel{"pwm unit=pexor"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    DialogScript script;
    ScopedPwmUnit unit({kRecordPexor, frame.Window(), script.Owner(), FALSE, static_cast<DWORD>(kPwmComPort)});
    script.Then("running, then Close", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return ShowsValues(hDlg, L"50"); }, kValuesBoundMs));
        EXPECT_TRUE(IsRunningPexor());
        PostCommand(hDlg, IDCANCEL);
    });
    unit.Start();
    script.ExpectFinished();
    EXPECT_FALSE(IsRunningPexor());
    EXPECT_EQ(nullptr, unit.Unit().line.Port());
    EXPECT_EQ(nullptr, unit.Unit().hwndDlg) << "the dialog's handle goes with the dialog";
}

// The exchange of the stop test: held inside the schedule thread's step
// until the test lets it go.
struct HeldExchange {
    HANDLE hevEntered = nullptr;
    HANDLE hevRelease = nullptr;
};
HeldExchange g_held;

BOOL HoldExchange(PwmUnit*, const BYTE*, DWORD)
{
    const DWORD kHoldBoundMs = 30000;
    SetEvent(g_held.hevEntered);
    WaitForSingleObject(g_held.hevRelease, kHoldBoundMs);
    return FALSE;
}

DWORD WINAPI StopPexorThread(LPVOID)
{
    StopPexor();
    return 0;
}

// The stop waits until the threads have left their steps on the line: the
// schedule thread is held inside an exchange, and the port stays open (the
// stop still waiting) until it comes out. Before, the port was closed 200 ms
// after the run event was cleared, under a thread still in its exchange.
TEST(PwmCom, StopWaitsForTheThreadsToLeaveTheLine)
{
    const DWORD kStillWaitingMs = 1000;   // far past the fixed pause the stop once had
    SimSession sim(kPwmComPort, SimModel{"pwm unit=pexor"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    g_held.hevEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_held.hevRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        ScopedPwmUnit unit({kRecordPexor, frame.Window(), nullptr, FALSE, static_cast<DWORD>(kPwmComPort)});
        // Whatever fails below, the unit's own stop and no later test meet
        // the held exchange.
        struct Unhold {
            ~Unhold()
            {
                SetEvent(g_held.hevRelease);
                Pexor.pfnExchange = nullptr;
            }
        } unhold;
        unit.Unit().pfnExchange = HoldExchange;
        unit.Unit().fProbe = TRUE;   // the start opens no dialog
        unit.Start();
        unit.Unit().fProbe = FALSE;
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_held.hevEntered, kValuesBoundMs));
        HANDLE hStop = CreateThread(nullptr, 0, StopPexorThread, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, hStop);
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hStop, kStillWaitingMs)) << "the stop did not wait";
        EXPECT_NE(nullptr, unit.Unit().line.Port()) << "the port was closed under the exchange";
        SetEvent(g_held.hevRelease);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hStop, kValuesBoundMs));
        CloseHandle(hStop);
        EXPECT_EQ(nullptr, unit.Unit().line.Port());
        EXPECT_FALSE(IsRunningPexor());
    }
    CloseHandle(g_held.hevEntered);
    CloseHandle(g_held.hevRelease);
}

struct IdleCase {
    const char* pszName;
    DWORD iRecord;
    const char* pszModel;
    DWORD dwHoldMs;   // every receive wait that has taken bytes held this long; 0: none
};

class PwmComIdle : public ::testing::TestWithParam<IdleCase> {};

// No request goes out less than 40 ms after the last byte of the unit's
// answer, whichever the answer (0x0F alone to the fast request, 0xD0 and
// its four values to 0D), on a line that echoes and on one that does not:
// the transmit thread times the idle time itself from the answer's last
// byte, as the receiver computed its arrival. With another sender's byte
// 8 ms after every answer (PexorWithAnotherSendersByte), none less than 40
// ms after that byte, though the receiver is held for longer than the idle
// time once it has taken it, as a loaded machine may hold it: the line is
// busy from before the byte leaves the driver. Told busy only by the feed,
// after the read, the line stayed quiet from the answer with no byte left
// in the driver for the transmit thread's look. That row is judged without
// the allowance for a simulator late with its answer, which would take the
// other sender's byte for a late answer's end.
TEST_P(PwmComIdle, NoRequestLessThan40msAfterTheAnswersLastByte)
{
    const IdleCase& c = GetParam();
    const double kIdleMs = 40;
    const SimLineTimes kLine = {10.0 * 1000 / 2400, 20};   // 2400 Bd 8N1, the simulator's reply delay
    const size_t kRequestsJudged = 24;   // some 2 s of exchanges, 0D among them
    SimSession sim(kPwmComPort, SimModel{c.pszModel});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    {
        std::unique_ptr<ScopedSlowRxTake> slow;
        if (c.dwHoldMs) slow = std::make_unique<ScopedSlowRxTake>(c.dwHoldMs);
        ScopedPwmUnit unit({c.iRecord, frame.Window(), nullptr, FALSE, static_cast<DWORD>(kPwmComPort)});
        unit.Unit().fProbe = TRUE;   // the start opens no dialog
        unit.Start();
        unit.Unit().fProbe = FALSE;
        EXPECT_TRUE(PwmWaitInStep([&] { return RequestsAfterAnswers(sim.Entries()) >= kRequestsJudged; },
                                  kValuesBoundMs));
    }
    const std::vector<SimLogEntry> entries = sim.Entries();
    EXPECT_GE(RequestsAfterAnswers(entries), kRequestsJudged);
    EXPECT_EQ("", EarlyRequests(entries, kIdleMs, c.dwHoldMs ? nullptr : &kLine)) << sim.LogText();
    EXPECT_GT(CommandsHeard(sim, "0D"), 0) << "no five-byte answer was judged";
}

INSTANTIATE_TEST_SUITE_P(
    Units, PwmComIdle,
    ::testing::Values(IdleCase{"PexorWithEcho", kRecordPexor, "pwm unit=pexor", 0},
                      IdleCase{"PemrikWithEcho", kRecordPemrik, "pwm unit=pemrik", 0},
                      IdleCase{"PexorWithoutEcho", kRecordPexor, "pwm unit=pexor fault=no-echo", 0},
                      IdleCase{"PexorWithAnotherSendersByte", kRecordPexor, "pwm unit=pexor stray-ms=8", kHoldPastIdleMs}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.pszName); });

// What the module took as the answer of each request it made: its exchanges
// over the line, recorded on the schedule thread.
struct TakenAnswer {
    std::vector<BYTE> request;
    BOOL fAnswered;
    std::vector<BYTE> answer;
    LONG lTriesOwed;   // the tries whose answers had not come when the exchange ended
};
PwmRecordList<TakenAnswer> g_taken;

BOOL RecordTakenAnswer(PwmUnit* u, const BYTE* pbRequest, DWORD cbRequest)
{
    const BOOL fAnswered = PwmComExchange(u);
    TakenAnswer t = {std::vector<BYTE>(pbRequest, pbRequest + cbRequest), fAnswered, {}, u->lTriesOut};
    if (fAnswered) t.answer.assign(u->abRxBuf, u->abRxBuf + u->cbRxBuf);
    g_taken.Add(t);
    return fAnswered;
}

std::string Hex(const std::vector<BYTE>& bytes)
{
    std::string s;
    char sz[4];
    for (BYTE b : bytes) {
        std::snprintf(sz, sizeof sz, "%02X ", b);
        s += sz;
    }
    return s;
}

struct StaleCase {
    const char* pszName;
    const char* pszModel;
    size_t cExchanges;   // judged once the module has made this many
    bool fGivesUp;       // the late answers come after their request has been given up
};

class PwmComStale : public ::testing::TestWithParam<StaleCase> {};

// Answers later than their request's wait, and the unit answers every try:
// a request sent again whose first try is answered late is answered a
// second time after its exchange has ended (Late...: every answer late by
// one and a half waits), and the answers of a request given up come in the
// reconnect's pause and after it (StatusGivenUp: the answers to 0D alone,
// late by more than two waits). Every answer the module takes is its own
// request's: 0x0F to the fast request, 0xD0 with the unit's values to 0D.
// Before, such an answer was taken by the exchange that waited when it came
// or, with none waiting, by the next one at once: a fast request took the
// values, 0D the 0x0F. The answer wait is cut to 500 ms.
TEST_P(PwmComStale, EveryRequestTakesItsOwnAnswer)
{
    const StaleCase& c = GetParam();
    const DWORD kShortAnswerWaitMs = 500;
    const DWORD kExchangesBoundMs = 40000;
    const std::vector<BYTE> abFast(PexorConstants.abFastRequest, PexorConstants.abFastRequest + PexorConstants.cbFastRequest);
    const std::vector<BYTE> abStatus = {kPwmStatusRequest};
    const std::vector<BYTE> abFastAnswer = {kPwmAnswerShort};
    const std::vector<BYTE> abStatusAnswer = {kPwmAnswerReady, 50, 10, 120, 1};
    SimSession sim(kPwmComPort, SimModel{c.pszModel});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    g_taken.Clear();
    {
        ScopedPwmUnit unit({kRecordPexor, frame.Window(), nullptr, FALSE, static_cast<DWORD>(kPwmComPort)});
        struct Unhook {
            ~Unhook() { Pexor.pfnExchange = nullptr; }
        } unhook;
        unit.Unit().dwAnswerWaitMs = kShortAnswerWaitMs;
        unit.Unit().pfnExchange = RecordTakenAnswer;
        unit.Unit().fProbe = TRUE;   // the start opens no dialog
        unit.Start();
        unit.Unit().fProbe = FALSE;
        EXPECT_TRUE(PwmWaitInStep([&] { return g_taken.All().size() >= c.cExchanges; }, kExchangesBoundMs));
        DeviceTable[kRecordPexor].pfnStop();
    }
    const std::vector<TakenAnswer> taken = g_taken.All();
    std::string log = "the module's exchanges:\n";
    for (const TakenAnswer& t : taken) log += Hex(t.request) + "-> " + (t.fAnswered ? Hex(t.answer) : "none") + "\n";
    SCOPED_TRACE(log);
    size_t cAnswered = 0, cGivenUp = 0, cOwing = 0;
    for (const TakenAnswer& t : taken) {
        cAnswered += t.fAnswered ? 1 : 0;
        cGivenUp += t.fAnswered ? 0 : 1;
        cOwing += t.lTriesOwed > 0 ? 1 : 0;
        if (!t.fAnswered) continue;
        if (t.request == abFast) {
            EXPECT_EQ(Hex(abFastAnswer), Hex(t.answer)) << "the fast request";
        } else if (t.request == abStatus) {
            EXPECT_EQ(Hex(abStatusAnswer), Hex(t.answer)) << "0D";
        }
    }
    EXPECT_GE(taken.size(), c.cExchanges);
    EXPECT_GT(cOwing, 0u) << "no exchange ended with an answer still to come: the case shows nothing";
    EXPECT_GT(cAnswered, 0u);
    if (c.fGivesUp) {
        EXPECT_GT(cGivenUp, 0u) << "no request was given up: the case shows nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Units, PwmComStale,
    ::testing::Values(StaleCase{"LateWithEcho", "pwm unit=pexor values=50,10,120,1 fault=late late-ms=750", 8, false},
                      StaleCase{"LateWithoutEcho", "pwm unit=pexor values=50,10,120,1 fault=late late-ms=750 fault=no-echo",
                                8, false},
                      StaleCase{"StatusGivenUp", "pwm unit=pexor values=50,10,120,1 late-cmd=0x0D late-ms=1200", 5, true}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.pszName); });

struct MeasureCase {
    const char* pszName;
    const char* pszModel;
    BOOL fRealProgress;   // the program's progress dialog; else the 2 s stand-in
};

class PwmComMeasure : public ::testing::TestWithParam<MeasureCase> {};

// "Start measurement" sends its command once, although the progress
// dialog on the receive thread holds the answer past the 1300 ms wait; the
// measured values then preselect the Pexor's lists. One case shows the
// program's progress dialog, the others its shorter stand-in.
TEST_P(PwmComMeasure, MeasuresOnceAndThePexorDialogTakesTheResult)
{
    FrameStub frame;
    {
        SimSession sim(kPwmComPort, SimModel{GetParam().pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        DialogScript script;
        ScopedPwmUnit unit({kRecordPemrik, frame.Window(), script.Owner(), FALSE, static_cast<DWORD>(kPwmComPort)});
        if (!GetParam().fRealProgress) unit.Unit().pfnMeasureProgress = PwmQuickMeasureProgress;
        script.Then("ready, then Start measurement", [&](HWND hDlg) {
            EXPECT_TRUE(PwmWaitInStep([&] { return ShowsValues(hDlg, L"46"); }, kValuesBoundMs));
            PostCommand(hDlg, IDC_PEMRIK_MEASURE);
        });
        script.Then("measured, then Close", [&](HWND hDlg) {
            EXPECT_TRUE(PwmWaitInStep([&] { return !PwmTestBoxes().Ids().empty(); }, kSuccessBoundMs));
            PostCommand(hDlg, IDCANCEL);
        });
        unit.Start();
        script.ExpectFinished();
        EXPECT_EQ(std::vector<UINT>{IDS_PWM_MEASURED_BOX}, PwmTestBoxes().Ids());
        EXPECT_EQ(1, CommandsHeard(sim, "0B 00 00 00 01"));
        EXPECT_EQ((std::vector<BYTE>{65, 4, 90, 0}), std::vector<BYTE>(abPemrikResult, abPemrikResult + 4));
    }
    SimSession sim(kPwmComPort, SimModel{"pwm unit=pexor"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    DialogScript script;
    ScopedPwmUnit unit({kRecordPexor, frame.Window(), script.Owner(), FALSE, static_cast<DWORD>(kPwmComPort)});
    script.Then("the lists hold the measurement", [&](HWND hDlg) {
        EXPECT_EQ((std::vector<int>{56, 4, 81, kPwmSideLowItem}), Selections(hDlg));
        PostCommand(hDlg, IDCANCEL);
    });
    unit.Start();
    script.ExpectFinished();
}

// SilentAfterB0: the unit measures past the progress dialog (3.5 s past
// its stand-in) and answers nothing meanwhile; the tester's requests after
// the dialog go unanswered (link failures, reconnects) until the
// measurement ends and the values come.
INSTANTIATE_TEST_SUITE_P(
    Echo, PwmComMeasure,
    ::testing::Values(
        MeasureCase{"WithEcho", "pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=3000", TRUE},
        MeasureCase{"WithoutEcho", "pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=1000 fault=no-echo",
                    FALSE},
        MeasureCase{"SilentAfterB0",
                    "pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=5500 fault=silent-measuring",
                    FALSE}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The unit's 0xB0 answer comes 600 ms after "Start measurement"; the
// receive thread's status text for it then waits up to its 1 s bound for
// the dialog's thread, busy here as a loaded user interface would be. The
// answer came within the 1300 ms wait all the same: the command goes out
// once. Before, the answer counted as held only once its status text was
// shown, the wait ended unanswered and the command went out again.
TEST(PwmCom, AnAnswerWhoseStatusWaitsForABusyDialogIsNotRequestedAgain)
{
    const DWORD kBusyDialogMs = 2000;   // past the status send's 1 s bound and the answer wait
    SimSession sim(kPwmComPort,
                   SimModel{"pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=1000 reply-delay-ms=600"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    DialogScript script;
    ScopedPwmUnit unit({kRecordPemrik, frame.Window(), script.Owner(), FALSE, static_cast<DWORD>(kPwmComPort)});
    unit.Unit().pfnMeasureProgress = PwmQuickMeasureProgress;
    script.Then("ready, then Start measurement", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return ShowsValues(hDlg, L"46"); }, kValuesBoundMs)) << sim.LogText();
        PostCommand(hDlg, IDC_PEMRIK_MEASURE);
    });
    script.Then("the command heard, the dialog's thread busy, measured, then Close", [&](HWND hDlg) {
        EXPECT_TRUE(sim.WaitForLog("note", "request 0B 00 00 00 01", kValuesBoundMs)) << sim.LogText();
        Sleep(kBusyDialogMs);
        EXPECT_TRUE(PwmWaitInStep([&] { return !PwmTestBoxes().Ids().empty(); }, kSuccessBoundMs)) << sim.LogText();
        PostCommand(hDlg, IDCANCEL);
    });
    unit.Start();
    script.ExpectFinished();
    EXPECT_EQ(std::vector<UINT>{IDS_PWM_MEASURED_BOX}, PwmTestBoxes().Ids());
    EXPECT_EQ(1, CommandsHeard(sim, "0B 00 00 00 01")) << sim.LogText();
}

// A failed measurement is reported in its box and ends the diagnosis.
TEST(PwmCom, PemrikOutOfRangeEndsTheDiagnosis)
{
    SimSession sim(kPwmComPort, SimModel{"pwm unit=pemrik result=range measure-ms=1000"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    FrameStub frame;
    DialogScript script;
    ScopedPwmUnit unit({kRecordPemrik, frame.Window(), script.Owner(), FALSE, static_cast<DWORD>(kPwmComPort)});
    unit.Unit().pfnMeasureProgress = PwmQuickMeasureProgress;
    script.Then("ready, then Start measurement", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return ShowsValues(hDlg, L"50"); }, kValuesBoundMs));
        PostCommand(hDlg, IDC_PEMRIK_MEASURE);
    });
    script.Then("refused, stopped, then Close", [&](HWND hDlg) {
        EXPECT_TRUE(PwmWaitInStep([&] { return !PwmTestBoxes().Ids().empty() && !IsRunningPemrik(); }, kSuccessBoundMs));
        PostCommand(hDlg, IDCANCEL);
    });
    unit.Start();
    script.ExpectFinished();
    EXPECT_EQ(std::vector<UINT>{IDS_PWM_OUT_OF_RANGE}, PwmTestBoxes().Ids());
}

}  // namespace
