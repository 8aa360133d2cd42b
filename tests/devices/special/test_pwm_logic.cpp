// The PWM units' logic without a line: their tables by structure, the COM
// receive assembler as one table of byte feeds, the tries counter of the
// exchange, the dialogs' decisions, and the schedule driven step by step
// with a scripted exchange.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/parflags.h"
#include "devices/special/pwm_dialog_logic.h"
#include "devices/special/pwm_unit.h"
#include "resources/string_ids.h"
#include "tests/support/test_text.h"

namespace {

// ---- tables -------------------------------------------------------------

TEST(PwmTables, ParameterRowsAreWellFormedAndDifferInExactlyThreeSizes)
{
    std::vector<DWORD> aiDiffering;
    for (DWORD i = 0; i < kPwmParCount; i++) {
        const ParDefinition& a = aPexorParDef[i];
        const ParDefinition& b = aPemrikParDef[i];
        EXPECT_GE(a.usFormat, PF_INT32) << i;
        EXPECT_LE(a.usFormat, PF_STRING) << i;
        EXPECT_NE(0u, a.idName) << i;
        EXPECT_GT(a.cbSize, 0u) << i;
        if (a.cbSize != b.cbSize) aiDiffering.push_back(i);
        EXPECT_EQ(a.usFormat, b.usFormat) << i;
        EXPECT_EQ(a.dwFlags, b.dwFlags) << i;
        EXPECT_EQ(a.idName, b.idName) << i;
    }
    EXPECT_EQ((std::vector<DWORD>{74, 106, 122}), aiDiffering);
}

TEST(PwmTables, FaultRecordRowsCarryTheirRecordInTheTopByte)
{
    const DWORD kFirstFaultRow = 80, kRowsPerRecord = 8, kRecords = 8;
    for (DWORD n = 1; n <= kRecords; n++) {
        for (DWORD k = 0; k < kRowsPerRecord; k++) {
            const DWORD i = kFirstFaultRow + (n - 1) * kRowsPerRecord + k;
            EXPECT_EQ(n - 1, aPexorParDef[i].dwFlags >> 24) << "row " << i;
            EXPECT_NE(0u, aPexorParDef[i].dwFlags & (PARF_FAULT_HEAD | PARF_FAULT_STATE | PARF_FAULT_DETAIL)) << i;
        }
    }
}

TEST(PwmTables, OverviewItemsNameRowsAndStayInsideTheView)
{
    const std::set<WORD> kinds = {OVI_NAME, OVI_VALUE, OVI_UNIT, OVI_BAR, OVI_SCALE, OVI_LED, OVI_TEXT};
    const WORD kViewUnits = 10000;
    for (DWORD i = 0; i < kPwmOverviewCount; i++) {
        const OverviewItem& it = aPwmOverview[i];
        EXPECT_TRUE(kinds.count(it.wKind)) << i;
        EXPECT_LT(it.dwPar, kPwmParCount) << i;
        EXPECT_LT(it.wLeft, it.wRight) << i;
        EXPECT_LT(it.wTop, it.wBottom) << i;
        EXPECT_LE(it.wRight, kViewUnits) << i;
        EXPECT_LE(it.wBottom, kViewUnits) << i;
    }
}

// ---- COM receive assembler ---------------------------------------------

const int GAP = -1;   // the state's read ended without its bytes

struct RxCase {
    const char* pszName;
    BOOL fTakesRefusals;
    std::vector<BYTE> echo;          // the request just written, or none
    std::vector<int> feed;           // bytes, or GAP
    std::vector<std::vector<BYTE>> answers;
    int cBroken;                     // "Timeout!" reports
    UINT idRefusal;                  // the box of a refusal, 0 for none
};

class PwmRxTest : public ::testing::TestWithParam<RxCase> {};

TEST_P(PwmRxTest, FeedsGiveTheirOutcomes)
{
    const RxCase& c = GetParam();
    PwmRxAssembler rx;
    PwmRxReset(&rx);
    rx.iState = PRS_FIRST;
    const PwmRxRules rules = {c.fTakesRefusals};
    if (!c.echo.empty()) PwmRxExpectEcho(&rx, c.echo.data(), static_cast<DWORD>(c.echo.size()));
    std::vector<std::vector<BYTE>> answers;
    int cBroken = 0;
    UINT idRefusal = 0;
    for (int v : c.feed) {
        PwmRxResult r = v == GAP ? PwmRxGap(&rx) : PwmRxFeed(&rx, &rules, static_cast<BYTE>(v));
        if (r.outcome == PRX_ANSWER) answers.emplace_back(r.abAnswer, r.abAnswer + r.cbAnswer);
        if (r.outcome == PRX_BROKEN) cBroken++;
        if (r.outcome == PRX_REFUSAL) idRefusal = r.idText;
    }
    EXPECT_EQ(c.answers, answers);
    EXPECT_EQ(c.cBroken, cBroken);
    EXPECT_EQ(c.idRefusal, idRefusal);
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, PwmRxTest,
    ::testing::Values(
        RxCase{"ShortAnswerAlone", FALSE, {}, {0x0F}, {{0x0F}}, 0, 0},
        RxCase{"ReadyAndFour", FALSE, {}, {0xD0, 50, 10, 120, 1}, {{0xD0, 50, 10, 120, 1}}, 0, 0},
        RxCase{"MeasuringAndFour", FALSE, {}, {0xB0, 1, 2, 3, 4}, {{0xB0, 1, 2, 3, 4}}, 0, 0},
        RxCase{"UnknownFirstByteDropped", FALSE, {}, {0x55, 0x0F}, {{0x0F}}, 0, 0},
        RxCase{"GapAfterFirstByte", FALSE, {}, {0xD0, GAP, 0x0F}, {{0x0F}}, 1, 0},
        // The next byte after the gap is taken as the answer's second byte.
        RxCase{"GapAfterSecondByte", FALSE, {}, {0xD0, 7, GAP, 9, 1, 2, 3}, {{0xD0, 9, 1, 2, 3}}, 1, 0},
        RxCase{"PexorDropsARefusal", FALSE, {}, {0x7F, 0x0F}, {{0x0F}}, 0, 0},
        RxCase{"PemrikOutOfRange", TRUE, {}, {0x7F, 0x22, 0, 0, 0}, {}, 0, IDS_PWM_OUT_OF_RANGE},
        RxCase{"PemrikTimedOut", TRUE, {}, {0x7F, 0x33, 0, 0, 0}, {}, 0, IDS_PWM_MEASURE_TIMEOUT},
        RxCase{"PemrikOtherRefusalHandedOver", TRUE, {}, {0x7F, 0x11, 4, 90, 0}, {{0x7F, 0x11, 4, 90, 0}}, 0, 0},
        // A frequency of 1500 Hz is a byte 0x0F in the command: its echo is
        // not the one-byte answer that follows.
        RxCase{"EchoOfACommandIsDropped", FALSE, {0x0B, 0x41, 0x0F, 0x5A, 0x00},
               {0x0B, 0x41, 0x0F, 0x5A, 0x00, 0x0F}, {{0x0F}}, 0, 0},
        RxCase{"MissingEchoEndsTheExpectation", FALSE, {0x0D}, {0xD0, 1, 2, 3, 4}, {{0xD0, 1, 2, 3, 4}}, 0, 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

// ---- tries counter --------------------------------------------------------

struct CountCase {
    const char* pszName;
    BOOL fTxError;
    BOOL fProbe;
    int cSends;
    int cReports;
};

class PwmCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(PwmCountTest, SendsAndReports)
{
    const CountCase& c = GetParam();
    DWORD cCount = 0;
    int cSends = 1, cReports = 0;
    for (int guard = 0; guard < 10; guard++) {
        PwmWaitVerdict v = PwmCountTimeout(&cCount, c.fTxError, c.fProbe);
        if (v == PWV_RESEND_REPORTED || v == PWV_GIVE_UP_REPORTED) cReports++;
        if (v == PWV_GIVE_UP || v == PWV_GIVE_UP_REPORTED) break;
        cSends++;
    }
    EXPECT_EQ(c.cSends, cSends);
    EXPECT_EQ(c.cReports, cReports);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, PwmCountTest,
                         ::testing::Values(CountCase{"PlainTimeouts", FALSE, FALSE, 2, 1},
                                           CountCase{"Probing", FALSE, TRUE, 1, 0},
                                           CountCase{"TransmitFailures", TRUE, FALSE, 3, 0}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---- dialog decisions --------------------------------------------------

int Items(std::initializer_list<int> l, int* a)
{
    int k = 0;
    for (int v : l) a[k++] = v;
    return k;
}

TEST(PwmDialogLogic, NoSelectionSendsTheReportedValues)
{
    const int aiNone[kPwmListCount] = {kPwmNoItem, kPwmNoItem, kPwmNoItem, kPwmNoItem};
    const BYTE abReport[kPwmValueBytes] = {50, 10, 120, 1};
    BYTE ab[kPwmCommandBytes] = {};
    ASSERT_TRUE(PwmBuildCommand(aiNone, abReport, ab));
    EXPECT_EQ((std::vector<BYTE>{0x0B, 50, 10, 120, 1}), std::vector<BYTE>(ab, ab + 5));
}

// Bytes to keep come from the last report, never from whatever was
// received last; without a report nothing is built.
TEST(PwmDialogLogic, KeptBytesWithoutAReportBuildNothing)
{
    int ai[kPwmListCount];
    Items({kPwmKeepItem, 4, 81, kPwmSideLowItem}, ai);
    BYTE ab[kPwmCommandBytes] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(PwmBuildCommand(ai, nullptr, ab));
    EXPECT_EQ(0xEE, ab[0]);
}

TEST(PwmDialogLogic, PresetsGiveTheirCommands)
{
    const struct {
        int iPreset;
        std::vector<BYTE> command;
    } cases[] = {{1, {0x0B, 0x41, 0x04, 0x5A, 0x00}}, {2, {0x0B, 0x64, 0x8C, 0x28, 0x01}}};
    for (const auto& c : cases) {
        int ai[kPwmListCount];
        PwmPresetItems(c.iPreset, ai);
        BYTE ab[kPwmCommandBytes] = {};
        ASSERT_TRUE(PwmBuildCommand(ai, nullptr, ab)) << c.iPreset;
        EXPECT_EQ(c.command, std::vector<BYTE>(ab, ab + 5)) << c.iPreset;
    }
}

TEST(PwmDialogLogic, EveryVoltageItemGivesItsByteAndText)
{
    ASSERT_EQ(137, PwmListItemCount(PWL_VOLTAGE));
    for (int i = 1; i < PwmListItemCount(PWL_VOLTAGE); i++) {
        EXPECT_EQ(i + 9, PwmListItemByte(PWL_VOLTAGE, i));
        EXPECT_EQ(i, PwmPreselectItem(PWL_VOLTAGE, static_cast<BYTE>(i + 9)));
    }
    wchar_t sz[kPwmItemTextChars];
    PwmListItemText(PWL_VOLTAGE, 1, sz, kPwmItemTextChars);
    EXPECT_STREQ(L"1.0 V", sz);
    PwmListItemText(PWL_VOLTAGE, 136, sz, kPwmItemTextChars);
    EXPECT_STREQ(L"14.5 V", sz);
    EXPECT_EQ(145, PwmListItemByte(PWL_VOLTAGE, 136));
}

TEST(PwmDialogLogic, PreselectionOfReportedBytes)
{
    const struct {
        int iList;
        BYTE b;
        int iItem;
    } cases[] = {{PWL_DUTY, 9, 0},          {PWL_DUTY, 5, kPwmNoItem},   {PWL_DUTY, 100, 91},
                 {PWL_FREQUENCY, 0, 0},     {PWL_FREQUENCY, 151, kPwmNoItem}, {PWL_VOLTAGE, 146, kPwmNoItem},
                 // A low side is "Low side active", never "Keine Änderung";
                 // any other value is high.
                 {PWL_SIDE, 0, kPwmSideLowItem}, {PWL_SIDE, 1, kPwmSideHighItem}, {PWL_SIDE, 2, kPwmSideHighItem}};
    for (const auto& c : cases) EXPECT_EQ(c.iItem, PwmPreselectItem(c.iList, c.b)) << c.iList << " " << int(c.b);
}

TEST(PwmDialogLogic, ValueFieldsShowAWholeVoltageWithItsDecimal)
{
    const BYTE ab[kPwmValueBytes] = {46, 1, 100, 0};
    wchar_t asz[kPwmListCount][kPwmFieldChars];
    PwmFormatValues(ab, asz);
    EXPECT_STREQ(L"46", asz[0]);
    EXPECT_STREQ(L"100", asz[1]);
    EXPECT_STREQ(L"10.0", asz[2]);
    EXPECT_STREQ(L"Low", asz[3]);
}

TEST(PwmDialogLogic, SuccessNeedsACommandAnsweredInThisStart)
{
    const BYTE abCommanded[kPwmValueBytes] = {65, 4, 90, 0};
    const BYTE abOther[kPwmValueBytes] = {66, 4, 90, 0};
    EXPECT_FALSE(PwmReportIsSuccess(FALSE, FALSE, 0xD0, abCommanded, abCommanded)) << "no command this start";
    EXPECT_FALSE(PwmReportIsSuccess(TRUE, FALSE, 0xD0, abOther, abCommanded)) << "a change to other values";
    EXPECT_TRUE(PwmReportIsSuccess(TRUE, FALSE, 0xD0, abCommanded, abCommanded));
    EXPECT_FALSE(PwmReportIsSuccess(TRUE, TRUE, 0xB0, abOther, abCommanded)) << "still measuring";
    EXPECT_TRUE(PwmReportIsSuccess(TRUE, TRUE, 0xD0, abOther, abCommanded));
}

// ---- the schedule with a scripted exchange ---------------------------------

// What the scripted unit answers and what it was sent.
struct ScriptedUnit {
    BYTE abValues[kPwmValueBytes] = {50, 10, 120, 1};
    bool fShortStatusAnswers = false;   // 0D answered by 0x0F alone
    bool fApplyCommands = false;
    BYTE bDutyCeiling = 255;            // a unit that takes no more duty than this
    int cCommands = 0;
    int cBoxes = 0;
    std::vector<UINT> boxIds;
    std::wstring lastBoxArg;
};
ScriptedUnit Scripted;

BOOL ScriptedExchange(PwmUnit* u, const BYTE* pb, DWORD cb)
{
    if (pb[0] == kPwmStatusRequest && !Scripted.fShortStatusAnswers) {
        u->abRxBuf[0] = kPwmAnswerReady;
        std::memcpy(u->abRxBuf + 1, Scripted.abValues, kPwmValueBytes);
        u->cbRxBuf = kPwmAnswerBytes;
        return TRUE;
    }
    if (pb[0] == kPwmCommandByte && cb == kPwmCommandBytes) {
        Scripted.cCommands++;
        if (Scripted.fApplyCommands) std::memcpy(Scripted.abValues, pb + 1, kPwmValueBytes);
        if (Scripted.abValues[0] > Scripted.bDutyCeiling) Scripted.abValues[0] = Scripted.bDutyCeiling;
    }
    u->abRxBuf[0] = kPwmAnswerShort;
    u->cbRxBuf = 1;
    return TRUE;
}

void NoSleep(DWORD) {}
int CountBox(UINT idText, const wchar_t* pszArg, UINT)
{
    Scripted.cBoxes++;
    Scripted.boxIds.push_back(idText);
    Scripted.lastBoxArg = pszArg ? pszArg : L"";
    return IDOK;
}

// A unit with its events but without its threads: the test thread runs the
// schedule. The adapter's handle is a token the scripted exchange never uses.
class PwmScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Scripted = ScriptedUnit();
        unit.pConst = &PexorConstants;
        unit.pfnSleep = NoSleep;
        unit.pfnBox = CountBox;
        unit.pfnExchange = ScriptedExchange;
        InitializeCriticalSection(&unit.csRx);
        unit.line.CreateRun();
        unit.line.SetRun();
        unit.hevJobDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        unit.hevCO2Done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        unit.line.TakeAdapter(reinterpret_cast<NusbHandle*>(&unit));
        unit.iScheduleState = SS_WAKEUP;
        savedQuiet = Program.fErrorBoxQuiet;
        Program.fErrorBoxQuiet = TRUE;
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aPexorParDef, kPwmParCount));
    }
    void TearDown() override
    {
        DestroyParBase();
        ExitParBase();
        Program.fErrorBoxQuiet = savedQuiet;
        unit.line.CloseRun();
        for (HANDLE h : {unit.hevJobDone, unit.hevCO2Done}) CloseHandle(h);
        DeleteCriticalSection(&unit.csRx);
    }
    // Runs steps until n commands went out (asking for each as the last is
    // taken) or the schedule went idle.
    void ProgramTimes(int n)
    {
        for (int guard = 0; guard < 1000 && Scripted.cCommands < n && unit.iScheduleState != SS_IDLE; guard++) {
            if (!unit.fFreeReq && unit.iScheduleState == SS_RUN1) {
                const BYTE abCommand[kPwmCommandBytes] = {kPwmCommandByte, 65, 4, 90, 0};
                std::memcpy(unit.abCommand, abCommand, sizeof abCommand);
                unit.fFreeReq = TRUE;
            }
            PwmScheduleStep(&unit);
        }
        for (int i = 0; i < 20 && unit.iScheduleState != SS_RUN1; i++) PwmScheduleStep(&unit);
    }
    PwmUnit unit = {};
    BOOL savedQuiet = FALSE;
};

// Each answered command reconnects; none of them is a link failure, so the
// sixth does not end the diagnosis.
TEST_F(PwmScheduleTest, AnsweredCommandsReconnectWithoutCountingAsLinkFailures)
{
    ProgramTimes(7);
    EXPECT_EQ(7, Scripted.cCommands);
    EXPECT_EQ(0, unit.bLinkErrors);
    EXPECT_EQ(SS_RUN1, unit.iScheduleState);
}

// The success box comes when the report equals the command (not when the
// values merely change); a unit that took other values than commanded
// (50 % for 65 %) gets a box that names what it reports.
TEST_F(PwmScheduleTest, SuccessWhenTheNextReportCarriesTheCommandedValues)
{
    const struct {
        const char* pszCase;
        BYTE bDutyCeiling;
        UINT idBox;
        const wchar_t* pszArg;
    } cases[] = {
        {"the commanded values", 255, IDS_PEXOR_PROGRAMMED, L""},
        {"50 % for 65 %", 50, IDS_PEXOR_OTHER_VALUES, L"50 %, 400 Hz, 9.0 V, Low side active"},
    };
    for (const auto& c : cases) {
        Scripted = ScriptedUnit();
        Scripted.fApplyCommands = true;
        Scripted.bDutyCeiling = c.bDutyCeiling;
        unit.iScheduleState = SS_WAKEUP;
        unit.line.SetRun();
        ProgramTimes(1);
        EXPECT_EQ(std::vector<UINT>{c.idBox}, Scripted.boxIds) << c.pszCase;
        EXPECT_EQ(std::wstring(c.pszArg), Scripted.lastBoxArg) << c.pszCase;
    }
}

// The unit's values change between two starts without a command of the
// second: no success.
TEST_F(PwmScheduleTest, AChangeWithoutACommandIsNoSuccess)
{
    ProgramTimes(0);
    Scripted.abValues[0] = 77;
    // The status request goes out once a second.
    const DWORD kBoundMs = 5000, kStepPauseMs = 5;
    for (DWORD t = 0; t < kBoundMs && unit.abReport[0] != 77; t += kStepPauseMs) {
        PwmScheduleStep(&unit);
        Sleep(kStepPauseMs);
    }
    EXPECT_EQ(0, Scripted.cBoxes);
    EXPECT_EQ(77, unit.abReport[0]);
}

// A short answer to 0D carries no values: bytes 1 to 4 would be what an
// older answer left in the buffer.
TEST_F(PwmScheduleTest, AShortAnswerShowsNoValues)
{
    Scripted.fShortStatusAnswers = true;
    std::memset(unit.abRxBuf, 0x77, sizeof unit.abRxBuf);
    ProgramTimes(0);
    EXPECT_EQ(SS_RUN1, unit.iScheduleState);
    EXPECT_FALSE(unit.fReportValid);
}

// ---- slots that must not block or send ----------------------------------

// Each slot's result, TRUE until it returned FALSE (the values read: zero).
struct SlotResults {
    BOOL fCO2Set = TRUE;
    BOOL fReadCell = TRUE;
    BOOL fWriteCell = TRUE;
    BYTE abCO2[3] = {0xA5, 0xA5, 0xA5};
};

DWORD WINAPI CallCO2AndCellSlots(LPVOID pv)
{
    SlotResults* p = static_cast<SlotResults*>(pv);
    BYTE b = 0;
    CO2GetValuesPexor(&p->abCO2[0], &p->abCO2[1], &p->abCO2[2]);
    p->fCO2Set = CO2SetValuePexor(120);
    p->fReadCell = EepromReadCellPexor(0, &b);
    p->fWriteCell = EepromWriteCellPemrik(0, 1);
    return 0;
}

// No row serves them: they fail at once instead of waiting for a link
// failure, which on a healthy line never comes. All run on a thread of
// their own, so a slot that waits fails the bound here instead of hanging
// the test program.
TEST(PwmSlots, CO2AndCellSlotsFailAtOnce)
{
    const DWORD kBoundMs = 5000;
    InitPexor();
    InitPemrik();
    SlotResults results;
    HANDLE hThread = CreateThread(nullptr, 0, CallCO2AndCellSlots, &results, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    const DWORD dwWait = WaitForSingleObject(hThread, kBoundMs);
    ExitPexor();
    ExitPemrik();
    EXPECT_EQ(WAIT_OBJECT_0, dwWait) << "a slot waited";
    if (WaitForSingleObject(hThread, kBoundMs) == WAIT_OBJECT_0) CloseHandle(hThread);
    if (dwWait != WAIT_OBJECT_0) return;
    EXPECT_FALSE(results.fCO2Set);
    EXPECT_FALSE(results.fReadCell);
    EXPECT_FALSE(results.fWriteCell);
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0}), std::vector<BYTE>(results.abCO2, results.abCO2 + 3));
}

// ---- the wait while the Pemrik measures --------------------------------------

// The sleeps of the measuring wait move the test clock; a wait that paused
// on and on is ended by the exit flag, so the test fails instead of hanging.
struct MeasuringWait {
    DWORD dwSlept = 0;
    PwmUnit* pUnit = nullptr;
};
MeasuringWait g_measuring;
const DWORD kMeasuringRunawayMs = 120000;

void ClockSleep(DWORD dwMs)
{
    g_measuring.dwSlept += dwMs;
    AdvanceTestClockMs(dwMs);
    if (g_measuring.dwSlept > kMeasuringRunawayMs) g_measuring.pUnit->line.RequestExit();
}

// The unit answered the first byte of 0xB0 and went silent. On COM the wait
// pauses 5000 ms between its answer waits and neither counts nor resends;
// before, it did so for ever. Once 30 s of the clock have passed since it
// began to pause it reports "Timeout!" and gives up (a link failure). The
// pauses go by the test's clock; the answer waits are cut to 10 ms.
TEST(PwmMeasuringWait, SilenceAfterB0EndsWithTimeoutAfter30s)
{
    const DWORD kMeasuringBoundMs = 30000;
    const DWORD kShortAnswerWaitMs = 10;
    TestClock clock = {0, 10000000, 0};
    SetTestClock(&clock);
    ProtocolLineRecorder lines;
    PwmUnit unit = {};
    unit.pConst = &PemrikConstants;
    unit.pfnSleep = ClockSleep;
    unit.dwAnswerWaitMs = kShortAnswerWaitMs;
    // The wait reads the receiver's hold under the receive lock.
    InitializeCriticalSection(&unit.csRx);
    unit.line.CreateRun();
    unit.line.SetRun();
    unit.hevTxRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    unit.hevResponse = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    unit.abRxRaw[0] = kPwmAnswerMeasuring;
    unit.cbRxRaw = 1;
    g_measuring = MeasuringWait();
    g_measuring.pUnit = &unit;
    const BYTE abStatus[] = {kPwmStatusRequest};
    EXPECT_FALSE(PwmTxMsgAndWaitForAnswer(&unit, abStatus, sizeof abStatus));
    SetTestClock(nullptr);
    EXPECT_FALSE(unit.line.ExitRequested()) << "the wait had no end";
    EXPECT_EQ(kMeasuringBoundMs, g_measuring.dwSlept);
    const std::wstring timeout = ResourceText(IDS_TIMEOUT);
    int cTimeouts = 0;
    for (const ProtocolLineRecorder::Line& l : lines.Lines()) cTimeouts += l.text.find(timeout) != std::wstring::npos;
    EXPECT_EQ(1, cTimeouts);
    unit.line.CloseRun();
    for (HANDLE h : {unit.hevTxRequest, unit.hevResponse}) CloseHandle(h);
    DeleteCriticalSection(&unit.csRx);
}

// A free telegram cannot go out to a PWM unit; the last programming command
// must not go out in its place.
TEST(PwmSlots, AFreeTelegramSendsNothing)
{
    FreeTelegram tele = {};
    tele.cbData = 1;
    Pexor.fFreeReq = FALSE;
    EXPECT_FALSE(SendFreeTelegramPexor(&tele));
    EXPECT_FALSE(Pexor.fFreeReq);
}
}  // namespace
