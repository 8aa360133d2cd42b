// The Taskel module's own logic, without a line: its decoders as one table,
// the fault records with their hour counters and its fault-code map, the
// operating state with its transition log and the diagnostic mode it
// gives, the component test it refuses while the heater runs, download
// mode only on a positive answer, the write chain's bounded wait for the
// diagnostic state and the component-test bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/taskel.h"
#include "devices/kline/taskel_handlers.h"
#include "resources/string_ids.h"
#include "tests/support/kline_fixture.h"
#include "ui/dataset.h"

namespace {

using Bytes = std::vector<uint8_t>;
typedef int (*Handler)(const BYTE*, DWORD);
using H = TaskelHandlers;

const Bytes kStateRequest = {0x22, 0x20, 0x52, 0x02, 0xFF, 0xFF, 0xFF};
const Bytes kWriteRequest = {0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF};

// The parameter base built from the Taskel rows and the module initialised
// (its threads idle); the handlers are called directly after the request
// they answer is framed.
class TaskelHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aTaskelParDef, kTaskelParCount));
        for (DWORD i = 0; i < kTaskelParCount; i++) SetParAvail(i, 1);
        InitTaskel();
        TaskelRun = TaskelRunState();
        SetTestClock(&clock_);
    }
    void TearDown() override
    {
        SetTestClock(nullptr);
        Taskel.pJob = nullptr;
        ExitTaskel();
        DestroyParBase();
        ExitParBase();
    }
    static int Answer(const Bytes& request, Handler handler, const Bytes& answerData)
    {
        EXPECT_TRUE(Taskel.link.Frame(request.data(), static_cast<DWORD>(request.size())));
        const Bytes answer = OrvikAnswer(answerData);
        return handler(answer.data(), static_cast<DWORD>(answer.size()));
    }
    static int ReportState(BYTE bState)
    {
        return Answer(kStateRequest, taskel::OnRx_22_20_52_02, {0x62, 0x20, 0x52, 0x02, bState, 0xFF, 0xFF});
    }
    // The write builder as the schedule calls it: its bit taken first.
    static DWORD BuildWrite(Bytes* pRequest)
    {
        KLineClearRequest(&Taskel, KUQ_EEPROM_WRITE);
        BYTE abMsg[kMsgWorkBytes] = {};
        std::copy(kWriteRequest.begin(), kWriteRequest.end(), abMsg);
        const DWORD cb = taskel::OnTx_2E_21(abMsg, static_cast<DWORD>(kWriteRequest.size()));
        pRequest->assign(abMsg, abMsg + kWriteRequest.size());
        return cb;
    }
    static double Double(DWORD dwRow)
    {
        double d = 0;
        GetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
        return d;
    }
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[200] = {};
        GetParValue(dwRow, PVK_TEXT, 200, sz);
        return sz;
    }
    std::vector<UINT> BoxTexts() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : boxes_.Log()) ids.push_back(e.idText);
        return ids;
    }
    static bool JobEnded() { return WaitForSingleObject(Taskel.hevJobDone, 0) == WAIT_OBJECT_0; }

    ScopedMsgBoxScript boxes_;
    TestClock clock_ = {1000000, 10000000, 5000};
};

struct DecoderCase {
    const char* pszName;
    Bytes request;
    Handler handler;
    Bytes answer;
    DWORD dwRow;
    double dExpected;          // the row's value as a number, or
    const wchar_t* pszText;    // its text (not null: compared as text)
    int iAvail;                // the row's available word afterwards
};

TEST_F(TaskelHandlerTest, DecodersStoreTheirRows)
{
    const Bytes k1D01 = {0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k1D03 = {0x22, 0x1D, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k1E02 = {0x22, 0x1E, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k1E03 = {0x22, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k1E04 = {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k22 = {0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes kCounters = {0x62, 0x22, 0x29, 0x2A, 0x2B, 0x0F, 0x16};
    const DecoderCase aCases[] = {
        {"SupplyVoltageMillivoltsInVolts", k1D01, H::OnRx_22_1D_01, {0x62, 0x1D, 0x01, 0x38, 0x31, 0xFF, 0xFF},
         KUROW_SUPPLY_VOLTAGE, 12.6, nullptr, 1},
        {"TemperatureSignAndMagnitude", k1D03, H::OnRx_22_1D_03, {0x62, 0x1D, 0x03, 0x05, 0x80, 0xFF, 0xFF},
         KUROW_CURRENT_TEMPERATURE, -5, nullptr, 1},
        {"Counter29Is100", k22, H::OnRx_22_22, kCounters, TROW_TIME_BOOST, 100, nullptr, 1},
        {"Counter2AIs1000", k22, H::OnRx_22_22, kCounters, TROW_TIME_HIGH, 1000, nullptr, 1},
        {"Counter2BIs10", k22, H::OnRx_22_22, kCounters, TROW_TIME_MIDDLE, 10, nullptr, 1},
        {"CounterExponent3IsOnes", k22, H::OnRx_22_22, kCounters, TROW_TIME_LOW, 3, nullptr, 1},
        {"Counter16Is500", k22, H::OnRx_22_22, kCounters, TROW_GLOW_PLUG_CYCLES, 500, nullptr, 1},
        {"CirculatingPumpBits67", k1E02, H::OnRx_22_1E_02, {0x62, 0x1E, 0x02, 0x80, 0xFF, 0xFF, 0xFF},
         TROW_CIRCULATING_PUMP, 2, nullptr, 1},
        {"IndicatorBits01", k1E04, H::OnRx_22_1E_04, {0x62, 0x1E, 0x04, 0x0D, 0xFF, 0xFF, 0xFF},
         TROW_OPERATION_INDICATOR, 1, nullptr, 1},
        {"RelayFieldOf3HidesItsRow", k1E04, H::OnRx_22_1E_04, {0x62, 0x1E, 0x04, 0x0D, 0xFF, 0xFF, 0xFF},
         TROW_VEHICLE_FAN, 0, nullptr, 0},
        {"AdrBits01", k1E03, H::OnRx_22_1E_03, {0x62, 0x1E, 0x03, 0x01, 0xFF, 0xFF, 0xFF}, TROW_ADR, 1, nullptr, 1},
        {"FuelTypeText", k1E03, H::OnRx_22_1E_03, {0x62, 0x1E, 0x03, 0x00, 0xFF, 0xFF, 0xFF}, KUROW_FUEL_TYPE, 0,
         L"Gasoline", 1},
    };
    for (const DecoderCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Answer(c.request, c.handler, c.answer), KRX_OK);
        EXPECT_EQ(GetParAvail(c.dwRow), c.iAvail);
        if (!c.iAvail) continue;
        if (c.pszText) {
            EXPECT_EQ(Text(c.dwRow), std::wstring(c.pszText));
        } else {
            EXPECT_DOUBLE_EQ(Double(c.dwRow), c.dExpected);
        }
    }
}

TEST(TaskelFaultCodes, TheUnitsMapButForA11)
{
    struct Case {
        BYTE a, b, code;
    };
    const Case aCases[] = {{11, 2, 171}, {11, 3, 27}, {11, 0, 27}, {3, 2, 132}, {12, 2, 155}, {13, 2, 255}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << int(c.a) << "/" << int(c.b));
        EXPECT_EQ(TaskelFaultCode(c.a, c.b), c.code);
    }
}

TEST_F(TaskelHandlerTest, FaultRecordsCarryTheirHourCounter)
{
    const std::vector<Bytes> records = {{11, 2, 0x40, 0x29}, {11, 3, 0x80, 0x2A}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const Bytes& r : records) {
        BYTE abMsg[kMsgWorkBytes] = {0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(H::OnTx_A1_00(abMsg, 7), 7u);
        ASSERT_TRUE(Taskel.link.Frame(abMsg, 7));
        const Bytes answer = OrvikAnswer({0xE1, abMsg[1], r[0], r[1], r[2], r[3], 0xFF});
        ASSERT_EQ(H::OnRx_A1_00(answer.data(), static_cast<DWORD>(answer.size())), KRX_OK);
    }
    const DWORD kRecord2 = TROW_FAULT_FIRST + kTaskelFaultRecordRows;
    EXPECT_EQ(Double(TROW_FAULT_FIRST), 171) << "11/02";
    EXPECT_EQ(Text(TROW_FAULT_FIRST + KFP_CODE), L"0B/02");
    EXPECT_EQ(Text(TROW_FAULT_FIRST + KFP_HOURS), L"100");
    EXPECT_EQ(Text(kRecord2 + KFP_HOURS), L"1000");
    EXPECT_EQ(Text(TROW_DEVICE_STATE), L"2 fault(s)");
    for (DWORD r = kRecord2 + kTaskelFaultRecordRows; r < TROW_TIME_LOW; r++) EXPECT_EQ(GetParAvail(r), 0) << r;
    BYTE bCode = 0;
    GetParValue(kRecord2, PVK_BYTE, sizeof(bCode), &bCode);
    EXPECT_EQ(bCode, 27);
}

// The first report after the start logs nothing; a change logs one line
// with both states and the seconds since the last change; the same code
// again logs nothing. The diagnostic mode is the state 0x26.
TEST_F(TaskelHandlerTest, OperatingStateLogsItsTransitionsAndGivesTheDiagnosticMode)
{
    const DWORD kSecondsOff = 3;
    ProtocolLineRecorder protocol;
    ASSERT_EQ(ReportState(kTaskelStateOff), KRX_OK);
    EXPECT_TRUE(protocol.Lines().empty());
    EXPECT_FALSE(TaskelRun.fDiagMode);
    AdvanceTestClockMs(kSecondsOff * 1000);
    ASSERT_EQ(ReportState(kTaskelStateDiagnostic), KRX_OK);
    ASSERT_EQ(protocol.Lines().size(), 1u);
    EXPECT_EQ(protocol.Lines()[0].text, L"AUS -> DIAG (3s)");
    EXPECT_EQ(protocol.Lines()[0].iColor, PLC_STATE);
    EXPECT_TRUE(TaskelRun.fDiagMode);
    EXPECT_EQ(Text(TROW_OPERATING_STATE), L"Diagnostic state");
    ASSERT_EQ(ReportState(kTaskelStateDiagnostic), KRX_OK);
    EXPECT_EQ(protocol.Lines().size(), 1u);
    ASSERT_EQ(ReportState(0x08), KRX_OK);
    EXPECT_EQ(protocol.Lines().back().text, L"DIAG -> VGL11 (0s)") << "a row's number follows its text";
    EXPECT_FALSE(TaskelRun.fDiagMode);
}

// Only a heater that is off or in its diagnostic state is tested: a
// running one is refused at once and nothing is asked of it.
TEST_F(TaskelHandlerTest, ComponentTestIsRefusedWhileTheHeaterRuns)
{
    struct Case {
        const char* pszName;
        BYTE bState;       // kKLineNoState: nothing reported yet
        int iResult;
        DWORD dwRequested;
    };
    const Case aCases[] = {
        {"NoStateYet", kKLineNoState, 0, 0},
        {"Running", 0x12, 0, 0},
        {"AfterRun", 0x1D, 0, 0},
        {"OffAsksFor1081", kTaskelStateOff, -1, KUQ_DIAG_ON},
        {"DiagnosticStateIsReady", kTaskelStateDiagnostic, 1, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        TaskelRun = TaskelRunState();
        Taskel.dwReqFlags = 0;
        if (c.bState != kKLineNoState) {
            ASSERT_EQ(ReportState(c.bState), KRX_OK);
        }
        EXPECT_EQ(BeginComponentTestTaskel(), c.iResult);
        EXPECT_EQ(Taskel.dwReqFlags, c.dwRequested);
    }
}

// Only the positive answer to 34 01 grants download mode; a refusal is shown
// and fails the waiting job.
TEST_F(TaskelHandlerTest, RefusedDownloadModeFailsTheJob)
{
    const Bytes request = {0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Taskel.fJobFailed = FALSE;
    ResetEvent(Taskel.hevJobDone);
    EXPECT_EQ(Answer(request, H::OnRx_34_01, {0x7F, 0x34, 0x22}), KRX_ABORT);
    EXPECT_FALSE(TaskelRun.fDownload);
    EXPECT_TRUE(JobEnded());
    EXPECT_TRUE(Taskel.fJobFailed);
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{IDS_INVALID_RESPONSE});
    EXPECT_EQ(Answer(request, H::OnRx_34_01, {0x74, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), KRX_OK);
    EXPECT_TRUE(TaskelRun.fDownload);
}

// The write waits for the diagnostic state the unit reports; a unit that
// never reports it fails the job after the bound, with its text, and no
// cell goes out. The state coming in time lets the cell go.
TEST_F(TaskelHandlerTest, WriteWaitsABoundedNumberOfStateReportsForTheDiagnosticState)
{
    const int kReportsBound = 10;
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoTaskel(&job));
    job.pCells[0x30].bValue = 0x5A;
    job.pCells[0x30].bFlags = CELL_WRITE;
    Taskel.pJob = &job;
    TaskelRun.fDownload = TRUE;
    ResetEvent(Taskel.hevJobDone);
    Bytes sent;
    for (int i = 0; i < kReportsBound; i++) {
        ASSERT_EQ(BuildWrite(&sent), 0u) << i;
        ASSERT_TRUE(Taskel.dwReqFlags & KUQ_EEPROM_WRITE) << "the write asks for itself again";
        ASSERT_FALSE(JobEnded()) << i;
        ASSERT_EQ(ReportState(0x12), KRX_OK);
    }
    EXPECT_EQ(BuildWrite(&sent), 0u);
    EXPECT_TRUE(JobEnded());
    EXPECT_TRUE(Taskel.fJobFailed);
    EXPECT_FALSE(Taskel.dwReqFlags & KUQ_EEPROM_WRITE);
    EXPECT_EQ(job.pCells[0x30].bFlags, CELL_WRITE) << "nothing written";
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{IDS_TIMEOUT});

    // A job after it waits afresh, and the state in time lets the cell go.
    Taskel.fJobFailed = FALSE;
    ResetEvent(Taskel.hevJobDone);
    ASSERT_EQ(BuildWrite(&sent), 0u);
    ASSERT_EQ(ReportState(kTaskelStateDiagnostic), KRX_OK);
    EXPECT_EQ(BuildWrite(&sent), 7u);
    EXPECT_EQ(sent, (Bytes{0x2E, 0x21, 0x30, 0x5A, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(JobEnded());
    FreeDataset(&job);
}

TEST_F(TaskelHandlerTest, ComponentTestBytes)
{
    struct Case {
        DWORD iComponent;
        DWORD dwValue;
        Bytes run;       // 31 01 ... after the builder
        Bytes actuator;  // 31 02 ...
    };
    const Case aCases[] = {
        {6, 1000, {0x31, 0x01, 30, 128, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 0, 0, 0, 0, 0}},
        {6, 500, {0x31, 0x01, 30, 255, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 0, 0, 0, 0, 0}},
        {2, 100, {0x31, 0x01, 0, 100, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 0, 100, 0, 0, 0}},
        {3, 0, {0x31, 0x01, 0, 1, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 0, 0, 1, 0, 0}},
        {5, 0, {0x31, 0x01, 0, 1, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 0, 0, 0, 0, 1}},
    };
    TaskelRun.fDiagMode = TRUE;
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.iComponent << " " << c.dwValue);
        ASSERT_TRUE(StartComponentTestTaskel(c.iComponent, c.dwValue, 0, 0));
        BYTE abRun[kMsgWorkBytes] = {0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
        BYTE abAct[kMsgWorkBytes] = {0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(taskel::OnTx_31_01(abRun, 7), 7u);
        EXPECT_EQ(H::OnTx_31_02(abAct, 7), 7u);
        EXPECT_EQ(Bytes(abRun, abRun + 7), c.run);
        EXPECT_EQ(Bytes(abAct, abAct + 7), c.actuator);
    }
    TaskelRun.fDiagMode = FALSE;
    Taskel.dwReqFlags = 0;
    BYTE abRun[kMsgWorkBytes] = {0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(taskel::OnTx_31_01(abRun, 7), 0u) << "the diagnostic state first";
    EXPECT_EQ(Taskel.dwReqFlags, KUQ_TEST_RUN) << "only itself again: the state, not 10 81, decides";
}

TEST(TaskelTables, EepromHasTwoSixteenBitSums)
{
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoTaskel(&job));
    EXPECT_EQ(job.wFirst, 0);
    EXPECT_EQ(job.wEnd, 256);
    ASSERT_EQ(job.nAreas, 2);
    EXPECT_EQ(job.pAreas[0].wFrom, 41);
    EXPECT_EQ(job.pAreas[0].wTo, 68);
    EXPECT_EQ(job.pAreas[0].wChecksumAddress, 69);
    EXPECT_EQ(job.pAreas[1].wFrom, 71);
    EXPECT_EQ(job.pAreas[1].wChecksumAddress, 239);
    EXPECT_EQ(job.pAreas[1].wKind, CHK_SUM16_HL);
    FreeDataset(&job);
}

}  // namespace
