// The Dravik S module's own logic, without a line: its decoders as one
// table, the probe's verdict by 22 1E 04, six fault records counted from 0
// and the end of the list, the order of 31 01 and 31 02, the data set's
// layout and the cells a write may reach.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/kline/draviks.h"
#include "devices/kline/draviks_handlers.h"
#include "tests/support/kline_fixture.h"
#include "ui/dataset.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Fits static members of H and free functions of draviks alike, so one table column can hold both.
typedef int (*Handler)(const BYTE*, DWORD);
using H = DravikSHandlers;

const Bytes k1E04 = {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};

// The module, its run state and the parameter base are globals that outlive a test, so SetUp
// builds them anew and TearDown takes them down in reverse order.
class DravikSHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aDravikSParDef, kDravikSParCount));
        // Every row starts as available, so a row found hidden later was hidden by a handler and
        // not by its start value.
        for (DWORD i = 0; i < kDravikSParCount; i++) SetParAvail(i, 1);
        InitDravikS();
        DravikSRun = DravikSRunState();
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test in the middle of a probe; clearing the flag here keeps
        // that from reaching the next test.
        DravikS.fProbe = FALSE;
        ExitDravikS();
        DestroyParBase();
        ExitParBase();
    }
    // Frames the request first, so the link holds the telegram that the answer belongs to, then
    // hands the wrapped answer straight to the handler. Nothing goes over a port.
    static int Answer(const Bytes& request, Handler handler, const Bytes& answerData)
    {
        EXPECT_TRUE(DravikS.link.Frame(request.data(), static_cast<DWORD>(request.size())));
        const Bytes answer = OrvikAnswer(answerData);
        return handler(answer.data(), static_cast<DWORD>(answer.size()));
    }
    static BYTE Byte(DWORD dwRow)
    {
        BYTE b = 0;
        GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
        return b;
    }
    static double Double(DWORD dwRow)
    {
        double d = 0;
        GetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
        return d;
    }
    static std::wstring Text(DWORD dwRow)
    {
        // The size passed for a text is its length in characters, 200, not the bytes of the array;
        // the numeric readers above pass sizeof.
        wchar_t sz[200] = {};
        GetParValue(dwRow, PVK_TEXT, 200, sz);
        return sz;
    }
    // The fault chain from the first request: each record's bytes a, b,
    // state; the last answer's too.
    static void RunFaultChain(const std::vector<Bytes>& records, std::vector<BYTE>* pNumbers)
    {
        // The ASSERT macros return from the function they stand in and need it to be void, hence
        // the out parameter for the numbers. The chain's position is kept in DravikSRun between
        // turns, so the caller resets that before a new chain.
        for (const Bytes& r : records) {
            // The template is rebuilt with record number 0 on each turn, so a number above 0 can
            // only come from the builder. The answer then repeats that number.
            BYTE abMsg[kMsgWorkBytes] = {0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            ASSERT_EQ(H::OnTx_A1_00(abMsg, 7), 7u);
            pNumbers->push_back(abMsg[1]);
            ASSERT_TRUE(DravikS.link.Frame(abMsg, 7));
            const Bytes answer = OrvikAnswer({0xE1, abMsg[1], r[0], r[1], r[2], 0xFF, 0xFF});
            ASSERT_EQ(H::OnRx_A1_00(answer.data(), static_cast<DWORD>(answer.size())), KRX_OK);
        }
    }
    std::vector<UINT> BoxTexts() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : boxes_.Log()) ids.push_back(e.idText);
        return ids;
    }

    ScopedMsgBoxScript boxes_;
};

// With iAvail 0 the row must be hidden, and dExpected is not looked at.
struct DecoderCase {
    const char* pszName;
    Bytes request;
    Handler handler;
    Bytes answer;
    DWORD dwRow;
    double dExpected;
    int iAvail;
};

TEST_F(DravikSHandlerTest, DecodersStoreTheirRows)
{
    const Bytes k1D04 = {0x22, 0x1D, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k1D05 = {0x22, 0x1D, 0x05, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k1E01 = {0x22, 0x1E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes k22 = {0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // One answer fills five rows: its bytes 2A, 29, 2B, 03 and 41 must come out as 1000, 100, 10,
    // 0 and 160, so five cases share it.
    const Bytes kCounters = {0x62, 0x22, 0x2A, 0x29, 0x2B, 0x03, 0x41};
    // Worked values: 16 80 is 22 made negative by the second byte, and 0F is 15 tenths, 1.5. 4C is
    // 01 00 11 00 in bit pairs: bits 6 and 7 give 1 for the flame, bits 2 and 3 give the 3 that
    // hides the PTO row. 08 has 2 in bits 2 and 3.
    const DecoderCase aCases[] = {
        {"SetTemperaturePositive", k1D04, H::OnRx_22_1D_04, {0x62, 0x1D, 0x04, 0x05, 0x00, 0xFF, 0xFF},
         KUROW_SET_TEMPERATURE, 5, 1},
        {"SetTemperatureNegative", k1D04, H::OnRx_22_1D_04, {0x62, 0x1D, 0x04, 0x16, 0x80, 0xFF, 0xFF},
         KUROW_SET_TEMPERATURE, -22, 1},
        {"FlameDetectorTenths", k1D05, H::OnRx_22_1D_05, {0x62, 0x1D, 0x05, 0x0F, 0x00, 0xFF, 0xFF},
         KUROW_FLAME_DETECTOR, 1.5, 1},
        {"Counter2AIs1000", k22, H::OnRx_22_22, kCounters, DSROW_TIME_BOOST, 1000, 1},
        {"Counter29Is100", k22, H::OnRx_22_22, kCounters, DSROW_TIME_HIGH, 100, 1},
        {"Counter2BIs10", k22, H::OnRx_22_22, kCounters, DSROW_TIME_MIDDLE, 10, 1},
        {"Counter03IsZero", k22, H::OnRx_22_22, kCounters, DSROW_TIME_LOW, 0, 1},
        {"Counter41Is160", k22, H::OnRx_22_22, kCounters, DSROW_GLOW_PLUG_CYCLES, 160, 1},
        {"FlameDetectedBits67", k1E01, H::OnRx_22_1E_01, {0x62, 0x1E, 0x01, 0x4C, 0xFF, 0xFF, 0xFF},
         DSROW_FLAME_DETECTED, 1, 1},
        {"PtoFieldOf3HidesItsRow", k1E01, H::OnRx_22_1E_01, {0x62, 0x1E, 0x01, 0x4C, 0xFF, 0xFF, 0xFF}, DSROW_PTO, 0,
         0},
        {"RelayBits23", k1E04, draviks::OnRx_22_1E_04, {0x62, 0x1E, 0x04, 0x08, 0xFF, 0xFF, 0xFF}, DSROW_VEHICLE_FAN,
         2, 1},
    };
    for (const DecoderCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Answer(c.request, c.handler, c.answer), KRX_OK);
        EXPECT_EQ(GetParAvail(c.dwRow), c.iAvail);
        if (c.iAvail) {
            EXPECT_DOUBLE_EQ(Double(c.dwRow), c.dExpected);
        }
    }
}

// The right key bytes are no verdict; the answer to 22 1E 04 is. A wrong
// or short answer to it is not this unit, and the probe shows no box.
TEST_F(DravikSHandlerTest, ProbeKnowsTheUnitByItsAnswerTo1E04)
{
    struct Case {
        const char* pszName;
        Bytes answer;
        int iResult;
        BOOL fOk;
        BOOL fBad;
    };
    const Case aCases[] = {
        {"Answered", {0x62, 0x1E, 0x04, 0x00, 0xFF, 0xFF, 0xFF}, KRX_OK, TRUE, FALSE},
        {"Refused", {0x7F, 0x22, 0x11}, KRX_ABORT, FALSE, TRUE},
        {"OtherSubBytes", {0x62, 0x1E, 0x03, 0x00, 0xFF, 0xFF, 0xFF}, KRX_ABORT, FALSE, TRUE},
        {"Short", {0x62, 0x1E, 0x04, 0x00, 0xFF, 0xFF}, KRX_ABORT, FALSE, TRUE},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // All three flags are set again for each case, so a verdict left by the case before cannot
        // pass for this one.
        DravikS.fProbe = TRUE;
        DravikS.fProbeOk = FALSE;
        DravikS.fProbeBad = FALSE;
        ASSERT_EQ(Answer({0x81}, H::OnRx_81, {0xC1, 0xCD, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}), KRX_OK);
        EXPECT_FALSE(DravikS.fProbeOk) << "the key bytes alone";
        EXPECT_EQ(Answer(k1E04, draviks::OnRx_22_1E_04, c.answer), c.iResult);
        EXPECT_EQ(DravikS.fProbeOk, c.fOk);
        EXPECT_EQ(DravikS.fProbeBad, c.fBad);
    }
    // Must come before the refusal below, which adds a box to the same log; here the log covers
    // all four probe cases.
    EXPECT_TRUE(boxes_.Log().empty());
    // The same refusal aborts with the probe off too; the difference is the message box.
    DravikS.fProbe = FALSE;
    EXPECT_EQ(Answer(k1E04, draviks::OnRx_22_1E_04, {0x7F, 0x22, 0x11}), KRX_ABORT);
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{22019}) << "outside the probe the refusal is shown";
}

// The answer that ends the list is counted in answers, so bCount is one less than their number: 7
// answers give 6 records, 1 gives none.
struct FaultListCase {
    const char* pszName;
    std::vector<Bytes> answers;     // a, b, state of each answer, the last one included
    BYTE bCount;
    const wchar_t* pszSummary;
    DWORD nAvailable;               // records shown
};

// Records are asked for from A1 00. Six stored records end the list at the
// answer to A1 06, whatever it carries; the end marker ends it earlier.
TEST_F(DravikSHandlerTest, SixRecordsCountedFromZeroAndTheEndOfTheList)
{
    const Bytes kEnd = {0xFF, 0xFF, 0xFF};
    const Bytes kRecord = {0x07, 0x02, 0x40};
    const FaultListCase aCases[] = {
        {"SixRecordsThenAnyAnswer", {kRecord, kRecord, kRecord, kRecord, kRecord, kRecord, kRecord}, 6,
         L"6 fault(s)", 6},
        {"TwoRecordsThenTheEnd", {kRecord, {0x05, 0x03, 0x80}, kEnd}, 2, L"2 fault(s)", 2},
        {"None", {kEnd}, 0, L"no fault", 0},
    };
    for (const FaultListCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Puts the chain back to A1 00. The parameter base is not reset, so the case with two
        // records also proves that rows shown for six are hidden again.
        DravikSRun = DravikSRunState();
        std::vector<BYTE> numbers;
        RunFaultChain(c.answers, &numbers);
        for (size_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], i) << "A1 " << i;
        EXPECT_EQ(Byte(DSROW_FAULT_COUNT), c.bCount);
        EXPECT_EQ(Text(DSROW_DEVICE_STATE), c.pszSummary);
        // The counter is back at 0 after the end of the list, so the next pass asks from A1 00
        // again.
        EXPECT_EQ(DravikSRun.iFault, 0);
        for (DWORD r = 0; r < kDravikSFaultRecords; r++)
            EXPECT_EQ(GetParAvail(DSROW_FAULT_FIRST + r * kDravikSFaultRecordRows), r < c.nAvailable ? 1 : 0) << r;
    }
    // Written by the case with two records. The last case stores none and hides the row, but the
    // value stays readable.
    EXPECT_EQ(Byte(DSROW_FAULT_FIRST + kDravikSFaultRecordRows), 26) << "5/03 of the second record";
}

struct OrderCase {
    const char* pszName;
    std::vector<DWORD> tests;   // components started in turn; 0: a fuel prime
    bool fRunFirst;             // 31 01 goes out before 31 02
};

// The two test telegrams as the schedule sends them: both asked for, the
// entries looked at in table order from either of the two, each bit taken
// before its builder runs; returns the services in the order they went.
std::vector<BYTE> SendBoth(bool fActuatorLookedAtFirst)
{
    // A builder that returns 0 holds its telegram back, and its bit must be set again for a later
    // turn. Starting from 31 02 when 31 01 has to go first: 31 02 is held back, 31 01 goes, 31 02
    // goes, three turns. The limit of 8 ends the loop if the two hold each other back for ever.
    std::vector<BYTE> sent;
    DravikS.dwReqFlags = KUQ_TEST_RUN | KUQ_TEST_ACTUATOR;
    bool fActuatorTurn = fActuatorLookedAtFirst;
    for (int step = 0; step < 8 && DravikS.dwReqFlags; step++, fActuatorTurn = !fActuatorTurn) {
        const DWORD dwBit = fActuatorTurn ? KUQ_TEST_ACTUATOR : KUQ_TEST_RUN;
        if (!(DravikS.dwReqFlags & dwBit)) continue;
        KLineClearRequest(&DravikS, dwBit);
        BYTE abMsg[kMsgWorkBytes] = {0x31, static_cast<BYTE>(fActuatorTurn ? 0x02 : 0x01), 0, 0, 0, 0, 0};
        const DWORD cb = fActuatorTurn ? draviks::OnTx_31_02(abMsg, 7) : draviks::OnTx_31_01(abMsg, 7);
        if (cb) sent.push_back(abMsg[1]);
    }
    return sent;
}

TEST_F(DravikSHandlerTest, TestTelegramOrderFollowsTheLastComponentTest)
{
    // A fuel prime keeps the order of the component test before it: after 5 the run telegram goes
    // first, after 6 the actuator telegram does. With no test before it, the actuator telegram
    // leads.
    const OrderCase aCases[] = {
        {"FuelPrimeBeforeAnyTest", {0}, false},
        {"GlowPlug", {1}, true},
        {"FanRunsFirstToo", {2}, true},
        {"FuelPump", {6}, false},
        {"FuelPrimeAfterIndicator", {5, 0}, true},
        {"FuelPrimeAfterFuelPump", {6, 0}, false},
    };
    DravikSRun.fDiagMode = TRUE;
    for (const OrderCase& c : aCases) {
        // The order must not depend on which entry the schedule happens to reach first, so each
        // case runs from both.
        for (bool fActuatorFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.pszName << (fActuatorFirst ? " from 31 02" : " from 31 01"));
            // The order is remembered here between tests; without the reset a case would inherit
            // it from the one before.
            DravikSRun.fCtStartFirst = FALSE;
            for (DWORD iComponent : c.tests) {
                if (iComponent) StartComponentTestDravikS(iComponent, 1000, 0, 0);
                else FuelPrimeDravikS(10);
            }
            const std::vector<BYTE> expected =
                c.fRunFirst ? std::vector<BYTE>{0x01, 0x02} : std::vector<BYTE>{0x02, 0x01};
            EXPECT_EQ(SendBoth(fActuatorFirst), expected);
        }
    }
}

TEST(DravikSTables, EepromLayoutAndTheCellsAWriteReaches)
{
    EepromJob job = {};
    // The structure's size is filled in before the call that completes the rest.
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoDravikS(&job));
    EXPECT_EQ(job.wFirst, 0);
    EXPECT_EQ(job.wEnd, 256);
    // Fatal on a mismatch, because the lines below read the first area.
    ASSERT_EQ(job.nAreas, 1);
    // The area runs from cell 48 to 165 and its checksum takes cells 166 and 167, which gives the
    // write range of 48 to 167 checked below.
    EXPECT_EQ(job.pAreas[0].wFrom, 0x30);
    EXPECT_EQ(job.pAreas[0].wTo, 0xA5);
    EXPECT_EQ(job.pAreas[0].wChecksumAddress, 0xA6);
    EXPECT_EQ(job.pAreas[0].wKind, CHK_SUM16_HL);
    EXPECT_EQ(kDravikSWriteFirst, 48);
    EXPECT_EQ(kDravikSWriteLast, 167) << "the checksum's two cells included";
    FreeDataset(&job);
}

}  // namespace
