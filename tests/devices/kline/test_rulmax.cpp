// The Rulmax module's own logic, without a line: the answer decoders as one
// table, the fault-code map, the fault chain, the EEPROM read chain, the
// routine's switch bytes, the variant choice and the bounded waits for
// KOMP on a clock the test moves.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/kline/rulmax.h"
#include "devices/kline/rulmax_handlers.h"
#include "tests/support/frozen_clock.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/test_text.h"
#include "ui/dataset.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Common shape of the answer decoders: the complete telegram with its length, and a KRX_ result.
// It lets one table run them all through Answer().
typedef int (*Handler)(const BYTE*, DWORD);

// String id of the message the write test expects once in the recorded protocol lines.
const UINT kIdsTimeout = 22021;

// Wraps bare data bytes in a full telegram, since the handlers take the telegram with its header.
// Three header bytes come first, so data byte 5 is telegram byte 8, which is how the case names
// below count.
Bytes RulmaxAnswer(const Bytes& data)
{
    return KLineTelegram(0xF1, 0x9D, data);
}

// The parameter base built from the Rulmax rows and the module initialised
// (its threads idle); the handlers are called directly after the request
// they answer is framed.
class RulmaxHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parameter base has to exist before its rows are created and marked available, and
        // the decoders store into those rows.
        InitParBase();
        // A failure here leaves SetUp at once. The test body is then skipped, but TearDown still
        // runs.
        ASSERT_TRUE(fCreateParBase(aRulmaxParDef, kRulmaxParCount));
        // As the module's start leaves them.
        for (DWORD i = 0; i < kRulmaxParCount; i++) SetParAvail(i, 1);
        InitRulmax();
        // The run state and the request flags are globals that outlive a test. Both are reset so
        // that a fault index, a running wait or a flag from the previous test cannot leak into the
        // next one.
        RulmaxRun = RulmaxRunState();
        Rulmax.dwReqFlags = 0;
    }
    void TearDown() override
    {
        // Taken down in reverse order: the module goes first, while the rows it stores into still
        // exist.
        ExitRulmax();
        DestroyParBase();
        ExitParBase();
    }
    // Plays one exchange without a line. The request is framed first because a decoder judges the
    // answer against the request last framed; without that step the service and sub-byte checks
    // would compare with an older request. The checks are EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    static int Answer(const Bytes& request, Handler handler, const Bytes& answerData)
    {
        EXPECT_TRUE(Rulmax.link.Frame(request.data(), static_cast<DWORD>(request.size())));
        const Bytes answer = RulmaxAnswer(answerData);
        return handler(answer.data(), static_cast<DWORD>(answer.size()));
    }
    static double Number(DWORD dwRow)
    {
        // Preset to 0, so a read that stores nothing returns 0 and not a random number.
        double d = 0;
        GetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
        return d;
    }
    static std::wstring Text(DWORD dwRow)
    {
        // The size passed on is 200 characters, not bytes, unlike sizeof(d) in Number(). The zero
        // fill keeps the text terminated even if nothing is stored.
        wchar_t sz[200] = {};
        GetParValue(dwRow, PVK_TEXT, 200, sz);
        return sz;
    }
    // The routine 31 02 as the builder makes it now.
    static Bytes Routine()
    {
        // The builder changes the message in place and returns the length to send. The five zero
        // bytes after 31 02 are the switch bytes it fills from the component chosen before, so a
        // test calls StartComponentTestRulmax or StopComponentTestRulmax first.
        BYTE abMsg[kMsgWorkBytes] = {0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(rulmax::OnTx_31_02(abMsg, 7), 7u);
        return Bytes(abMsg, abMsg + 7);
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it also covers
    // the module's start and end.
    ScopedMsgBoxScript boxes_;
};

// One decoder check: the request framed, the answer given to the handler, and the one row looked
// at afterwards. An answer that fills several rows appears once per row.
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

Bytes Req(BYTE a, BYTE b, BYTE c)
{
    // Requests are seven bytes long. Unused places hold FF, also the third byte of the two-byte 21
    // requests.
    return {a, b, c, 0xFF, 0xFF, 0xFF, 0xFF};
}

// The byte order differs by answer. Measured values come low byte first: 83 00 is 131, shown as
// 13.1 V, and 80 00 is 128 counts, 128 * 5 / 256 = 2.5 V. Hours and start counts come high byte
// first: 04 D2 is 1234 hours and 38 is 56 minutes, giving "1234:56".
TEST_F(RulmaxHandlerTest, DecodersStoreTheirRows)
{
    using namespace rulmax;
    // Switch states are two-bit fields: 21 is 0010 0001, so bits 0-1 give 1 and bits 4-5 give 2.
    // In C1 the top field is 3, which hides the row. The date is read digit by digit from the hex
    // bytes (27 19 is "27/19"), but the versions are converted to decimal first: 25 hex is 37,
    // shown as "3.7", and 12 hex is 18, shown as "1.8". The device name ends at the first FF.
    const DecoderCase aCases[] = {
        {"SupplyVoltageTenthsFromBytes8And9", Req(0x22, 0x1D, 0x02), OnRx_22_1D_02,
         {0x62, 0x1D, 0x02, 0x80, 0x00, 0x83, 0x00}, RROW_SUPPLY_VOLTAGE, 13.1, nullptr, 1},
        {"SensorVoltage5VIn256Counts", Req(0x22, 0x1D, 0x02), OnRx_22_1D_02,
         {0x62, 0x1D, 0x02, 0x80, 0x00, 0x83, 0x00}, RROW_SENSOR_VOLTAGE, 2.5, nullptr, 1},
        {"SensorVoltageHighByte", Req(0x22, 0x1D, 0x02), OnRx_22_1D_02,
         {0x62, 0x1D, 0x02, 0x00, 0x01, 0x83, 0x00}, RROW_SENSOR_VOLTAGE, 5.0, nullptr, 1},
        {"FlameSensorVoltageTenths", Req(0x22, 0x1D, 0x04), OnRx_22_1D_04,
         {0x62, 0x1D, 0x04, 0x4D, 0x00, 0x0F, 0x00}, RROW_FLAME_SENSOR_VOLTAGE, 1.5, nullptr, 1},
        {"FanVoltageScale", Req(0x22, 0x1D, 0x04), OnRx_22_1D_04,
         {0x62, 0x1D, 0x04, 0x4D, 0x00, 0x0F, 0x00}, RROW_FAN_VOLTAGE, 77 * 0.1566655585106383, nullptr, 1},
        {"TemperatureWord", Req(0x22, 0x1D, 0x06), OnRx_22_1D_06,
         {0x62, 0x1D, 0x06, 0x00, 0x00, 0x2D, 0x00}, RROW_CURRENT_TEMPERATURE, 45, nullptr, 1},
        // The unit's temperature word is unsigned, not the Orvik's sign and
        // magnitude: bit 15 is a value bit.
        {"TemperatureHasNoSignBit", Req(0x22, 0x1D, 0x06), OnRx_22_1D_06,
         {0x62, 0x1D, 0x06, 0x00, 0x00, 0x05, 0x80}, RROW_CURRENT_TEMPERATURE, 32773, nullptr, 1},
        {"UpperThreshold", Req(0x22, 0x1D, 0x08), OnRx_22_1D_08,
         {0x62, 0x1D, 0x08, 0x46, 0x00, 0x50, 0x00}, RROW_UPPER_THRESHOLD, 80, nullptr, 1},
        {"LowerThreshold", Req(0x22, 0x1D, 0x08), OnRx_22_1D_08,
         {0x62, 0x1D, 0x08, 0x46, 0x00, 0x50, 0x00}, RROW_LOWER_THRESHOLD, 70, nullptr, 1},
        {"FlameSensorState", Req(0x22, 0x1D, 0x09), OnRx_22_1D_09,
         {0x62, 0x1D, 0x09, 0x02, 0x00, 0xFF, 0xFF}, RROW_FLAME_DETECTOR, 0, L"light (hysteresis)", 1},
        {"FlameSensorBeyondItsStates", Req(0x22, 0x1D, 0x09), OnRx_22_1D_09,
         {0x62, 0x1D, 0x09, 0x06, 0x00, 0xFF, 0xFF}, RROW_FLAME_DETECTOR, 0, L"???", 1},
        {"MainSwitchBits01", Req(0x22, 0x1E, 0x01), OnRx_22_1E_01,
         {0x62, 0x1E, 0x01, 0x21, 0xFF, 0xFF, 0xFF}, RROW_MAIN_SWITCH, 1, nullptr, 1},
        {"SupplementalRequestBits45", Req(0x22, 0x1E, 0x01), OnRx_22_1E_01,
         {0x62, 0x1E, 0x01, 0x21, 0xFF, 0xFF, 0xFF}, RROW_SUPPLEMENTAL_REQUEST, 2, nullptr, 1},
        {"FanBits01", Req(0x22, 0x1E, 0x02), OnRx_22_1E_02,
         {0x62, 0x1E, 0x02, 0xC1, 0xFF, 0xFF, 0xFF}, RROW_FAN, 1, nullptr, 1},
        {"FieldOfThreeHidesItsRow", Req(0x22, 0x1E, 0x02), OnRx_22_1E_02,
         {0x62, 0x1E, 0x02, 0xC1, 0xFF, 0xFF, 0xFF}, RROW_SOLENOID_VALVE, 0, nullptr, 0},
        {"FlameIndicatorBits23", Req(0x22, 0x1E, 0x03), OnRx_22_1E_03,
         {0x62, 0x1E, 0x03, 0x08, 0xFF, 0xFF, 0xFF}, RROW_FLAME_INDICATOR, 2, nullptr, 1},
        {"ThermalFuseBits67", Req(0x22, 0x1E, 0x05), OnRx_22_1E_05,
         {0x62, 0x1E, 0x05, 0x40, 0xFF, 0xFF, 0xFF}, RROW_THERMAL_FUSE, 1, nullptr, 1},
        {"OperatingHours", Req(0x22, 0x22, 0x00), OnRx_22_22_00,
         {0x62, 0x22, 0x00, 0x04, 0xD2, 0x38, 0xFF}, RROW_OPERATING_HOURS, 0, L"1234:56", 1},
        {"MinutesTwoDigits", Req(0x22, 0x22, 0x02), OnRx_22_22_02,
         {0x62, 0x22, 0x02, 0x00, 0x01, 0x05, 0xFF}, RROW_WORKING_HOURS, 0, L"1:05", 1},
        {"StartCountIn24Bits", Req(0x22, 0x22, 0x03), OnRx_22_22_03,
         {0x62, 0x22, 0x03, 0x01, 0x23, 0x45, 0xFF}, RROW_START_COUNT, 0x012345, nullptr, 1},
        {"IdentFromCells2To0", Req(0x22, 0x21, 0x00), OnRx_22_21_00,
         {0x62, 0x21, 0x00, 0x56, 0x34, 0x12, 0x18}, RROW_IDENT, 0, L"123456", 1},
        {"CustomerId", Req(0x21, 0x02, 0xFF), OnRx_21_02,
         {0x61, 0x02, 0x12, 0x34, 0x56, 0x78, 0x9A}, RROW_CUSTOMER_ID, 0, L"123456789A", 1},
        {"DateOfManufacture", Req(0x21, 0x03, 0xFF), OnRx_21_03,
         {0x61, 0x03, 0x05, 0x27, 0x19, 0x25, 0x12}, RROW_DATE, 0, L"27/19", 1},
        {"HwVersionTensAndUnits", Req(0x21, 0x03, 0xFF), OnRx_21_03,
         {0x61, 0x03, 0x05, 0x27, 0x19, 0x25, 0x12}, RROW_HW_VERSION, 0, L"3.7", 1},
        {"SwVersion", Req(0x21, 0x03, 0xFF), OnRx_21_03,
         {0x61, 0x03, 0x05, 0x27, 0x19, 0x25, 0x12}, RROW_SW_VERSION, 0, L"1.8", 1},
        {"TestProgram", Req(0x21, 0x03, 0xFF), OnRx_21_03,
         {0x61, 0x03, 0x05, 0x27, 0x19, 0x25, 0x12}, RROW_TEST_PROGRAM, 0, L"5", 1},
        {"DeviceName", Req(0x21, 0x04, 0xFF), OnRx_21_04,
         {0x61, 0x04, 'R', 'M', 'X', 0xFF, 0xFF}, RROW_DEVICE_NAME, 0, L"RMX", 1},
    };
    for (const DecoderCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Set before each case so that a row hidden earlier does not carry over, and so that an
        // expected 0 proves this handler hid the row.
        SetParAvail(c.dwRow, 1);
        // An answer whose field hides its row is still a good answer: the result stays KRX_OK.
        EXPECT_EQ(Answer(c.request, c.handler, c.answer), KRX_OK);
        EXPECT_EQ(GetParAvail(c.dwRow), c.iAvail);
        // A hidden row has no value worth comparing.
        if (!c.iAvail) continue;
        if (c.pszText) {
            EXPECT_EQ(Text(c.dwRow), std::wstring(c.pszText));
        } else {
            // Compared with a tolerance because tenths and the fan factor have no exact binary
            // form.
            EXPECT_NEAR(Number(c.dwRow), c.dExpected, 1e-9);
        }
    }
}

TEST_F(RulmaxHandlerTest, AnswersAreJudgedByServiceThenSubBytesThenLength)
{
    struct Case {
        const char* pszName;
        Bytes answer;
        int iResult;
    };
    // A positive answer carries the request's service plus 40 hex, here 62 for 22, then repeats
    // both sub-bytes and brings seven data bytes in all. Each case breaks one of these rules, and
    // the last is a negative answer (7F).
    const Case aCases[] = {
        {"Accepted", {0x62, 0x1D, 0x08, 0x46, 0x00, 0x50, 0x00}, KRX_OK},
        {"WrongService", {0x63, 0x1D, 0x08, 0x46, 0x00, 0x50, 0x00}, KRX_ABORT},
        {"WrongSubByte", {0x62, 0x1D, 0x09, 0x46, 0x00, 0x50, 0x00}, KRX_ABORT},
        {"SixDataBytes", {0x62, 0x1D, 0x08, 0x46, 0x00, 0x50}, KRX_ABORT},
        {"Negative", {0x7F, 0x22, 0x12}, KRX_ABORT},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Answer(Req(0x22, 0x1D, 0x08), rulmax::OnRx_22_1D_08, c.answer), c.iResult);
    }
    // The same kind of negative answer that aborts the read above is accepted here.
    EXPECT_EQ(Answer(Req(0x3E, 0xFF, 0xFF), rulmax::OnRx_3E, {0x7F, 0x3E, 0x11}), KRX_OK) << "3E takes any answer";
}

TEST(RulmaxDecoders, FaultCodesByTypeAndQualifier)
{
    struct Case {
        BYTE bType, bQualifier, bCode;
    };
    // Types run from 1 to 13; 0, 14 and 200 have no entry and give 255. Several types have two
    // codes 128 apart, chosen by the qualifier: type 6 gives 26, or 26 + 128 = 154 with qualifier
    // 1. Type 5 is the other way round, with 4 for qualifier 1 and 132 for qualifier 0. Type 1 has
    // two separate codes, 1 and 7.
    const Case aCases[] = {
        {1, 0, 1},    {1, 1, 7},    {2, 1, 129},  {3, 9, 2},    {4, 0, 3},    {5, 1, 4},     {5, 0, 132},
        {6, 0, 26},   {6, 1, 154},  {7, 1, 6},    {8, 2, 20},   {8, 1, 148},  {9, 0, 5},     {10, 0, 16},
        {10, 1, 144}, {11, 3, 9},   {11, 1, 137}, {12, 0, 25},  {12, 1, 153}, {13, 0, 11},   {13, 1, 139},
        {0, 1, 255},  {14, 0, 255}, {200, 1, 255},
    };
    for (const Case& c : aCases) {
        // The casts make the trace show numbers; a BYTE would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.bType) << "/" << int(c.bQualifier));
        EXPECT_EQ(RulmaxFaultCode(c.bType, c.bQualifier), c.bCode);
    }
}

// Test programs 1 to 10 are units without a session (variant 1), any other
// number one with it (variant 2).
TEST(RulmaxDecoders, VariantByTestProgram)
{
    struct Case {
        BYTE bProgram, bVariant;
    };
    // Both edges are tested from each side (0 and 1, 10 and 11), and 255 is the largest number a
    // byte can hold.
    const Case aCases[] = {{0, 2}, {1, 1}, {5, 1}, {10, 1}, {11, 2}, {12, 2}, {255, 2}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(int(c.bProgram));
        EXPECT_EQ(RulmaxVariantOf(c.bProgram), c.bVariant);
    }
}

// Runs the fault chain: the request for the next record and its answer.
void RunFaultChain(const std::vector<Bytes>& records)
{
    // Each record is {type, qualifier, counter}; three FF bytes stand for the end of the fault
    // memory. Callers must supply that end record, since the count and the hidden rows are checked
    // after it. A failed ASSERT in here leaves only this helper, and the calling test goes on.
    for (const Bytes& r : records) {
        BYTE abMsg[kMsgWorkBytes] = {0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(rulmax::OnTx_A1_00(abMsg, 7), 7u);
        ASSERT_TRUE(Rulmax.link.Frame(abMsg, 7));
        // Byte 1 repeats the record number the builder put in the request, so the answer matches
        // whichever record the chain is at.
        const Bytes answer = RulmaxAnswer({0xE1, abMsg[1], r[0], r[1], 0x00, r[2], 0xFF});
        ASSERT_EQ(rulmax::OnRx_A1_00(answer.data(), static_cast<DWORD>(answer.size())), KRX_OK);
    }
}

TEST_F(RulmaxHandlerTest, EightFaultRecordsAreCountedAndSevenStored)
{
    std::vector<Bytes> records;
    // Record i has type i + 5, counter i, and qualifier 1 for even i, 0 for odd. That makes the
    // expected codes below traceable: i = 0 is 5/1, i = 1 is 6/0, i = 6 is 11/1. The eighth, 12/0,
    // is counted but has no rows of its own.
    for (BYTE i = 0; i < 8; i++) records.push_back({static_cast<uint8_t>(i + 5), static_cast<uint8_t>(i % 2 ? 0 : 1), i});
    records.push_back({0xFF, 0xFF, 0xFF});
    RunFaultChain(records);
    EXPECT_EQ(Number(RROW_FAULT_COUNT), 8);
    EXPECT_EQ(Text(RROW_DEVICE_STATE), L"8 fault(s)");
    EXPECT_EQ(Number(RROW_FAULT_FIRST + RFP_FAULT), 4) << "type 5, qualifier 1: supply voltage too high";
    // Type and qualifier as read from the unit, two digits each, next to the mapped code in
    // RFP_FAULT.
    EXPECT_EQ(Text(RROW_FAULT_FIRST + RFP_CODE), L"05/01");
    // The records lie one after another, kRulmaxFaultRecordRows rows each, so record n starts at
    // RROW_FAULT_FIRST + n * kRulmaxFaultRecordRows.
    EXPECT_EQ(Number(RROW_FAULT_FIRST + kRulmaxFaultRecordRows + RFP_FAULT), 26) << "type 6, qualifier 0";
    EXPECT_EQ(Number(RROW_FAULT_FIRST + 6 * kRulmaxFaultRecordRows + RFP_FAULT), 137) << "the seventh: type 11, qualifier 1";
    EXPECT_EQ(Number(RROW_FAULT_FIRST + 6 * kRulmaxFaultRecordRows + RFP_COUNTER), 6);
    // The fault rows end where the operating hours begin. An eighth record stored here would
    // overwrite those later rows.
    for (DWORD r = RROW_FAULT_FIRST; r < RROW_OPERATING_HOURS; r++) EXPECT_EQ(GetParAvail(r), 1) << r;
    // The end record sets the index back, so the next read starts again at the first record.
    EXPECT_EQ(RulmaxRun.iFault, 0);
}

TEST_F(RulmaxHandlerTest, EmptyFaultMemoryHidesEveryRecord)
{
    // The end record comes at once, so the chain finishes without storing anything.
    RunFaultChain({{0xFF, 0xFF, 0xFF}});
    EXPECT_EQ(Number(RROW_FAULT_COUNT), 0);
    EXPECT_EQ(Text(RROW_DEVICE_STATE), L"no fault");
    // SetUp made these rows available, so a 0 here shows that the chain hid them.
    for (DWORD r = RROW_FAULT_FIRST; r < RROW_OPERATING_HOURS; r++) EXPECT_EQ(GetParAvail(r), 0) << r;
}

// The cells a read answer fills are valid, as in every other module; left
// without the flag they were taken for cells never read.
TEST_F(RulmaxHandlerTest, ReadCellsAreValidAndOnlyThoseAskedFor)
{
    EepromJob job = {};
    // The size is set before the job is handed to EepromGetInfoRulmax, which provides the cell
    // array; FreeDataset releases it at the end.
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoRulmax(&job));
    // Cell 12 is left out on purpose: one answer carries four cells, 10 to 13, so it lies in the
    // middle of what comes back.
    for (WORD a : {10, 11, 13}) job.pCells[a].bFlags = CELL_READ;
    Rulmax.pJob = &job;
    BYTE abMsg[kMsgWorkBytes] = {0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(rulmax::OnTx_22_21(abMsg, 7), 7u);
    // The builder replaces the address byte with the first marked cell, 10 (0A).
    EXPECT_EQ(Bytes(abMsg, abMsg + 7), Req(0x22, 0x21, 0x0A));
    ASSERT_TRUE(Rulmax.link.Frame(abMsg, 7));
    const Bytes answer = RulmaxAnswer({0x62, 0x21, 0x0A, 0xA0, 0xA1, 0xA2, 0xA3});
    EXPECT_EQ(rulmax::OnRx_22_21(answer.data(), static_cast<DWORD>(answer.size())), KRX_OK);
    for (WORD a : {10, 11, 13}) {
        SCOPED_TRACE(a);
        // The answer starts at the requested address, so cell 13 takes the fourth value: A0 + 13 -
        // 10 = A3.
        EXPECT_EQ(job.pCells[a].bValue, 0xA0 + a - 10);
        // The saved copy follows the value, so a cell just read does not count as changed.
        EXPECT_EQ(job.pCells[a].bSaved, job.pCells[a].bValue);
        // The read mark is replaced, not added to; a cell still marked CELL_READ would be asked
        // for again.
        EXPECT_EQ(job.pCells[a].bFlags, CELL_VALID);
    }
    EXPECT_EQ(job.pCells[12].bFlags, 0) << "byte 8 belongs to a cell not asked for";
    EXPECT_TRUE(Rulmax.dwReqFlags & RLQ_EEPROM_READ) << "the next request follows";
    // The job is a local variable, while the module keeps a pointer to it. The pointer is cleared
    // before the cells are freed and before TearDown runs the module's exit.
    Rulmax.pJob = nullptr;
    FreeDataset(&job);
}

// Each component switches its byte of the routine; numbers beyond the
// table switch nothing, also those that kept to 8 bits would land on a
// component (258 on the fan).
TEST_F(RulmaxHandlerTest, ComponentsSwitchTheirRoutineBytes)
{
    struct Case {
        DWORD iComponent;
        Bytes routine;
    };
    // Some components share a byte and differ by its value: 4 and 5 use the last byte with 2 and
    // 1, and 6 to 8 use the fourth switch byte with 1, 2 and 3. Cut to 8 bits, 258 would become 2
    // and 265 would become 9.
    const Case aCases[] = {
        {0, {0x31, 0x02, 0, 0, 0, 0, 0}}, {1, {0x31, 0x02, 1, 0, 0, 0, 0}}, {2, {0x31, 0x02, 0, 1, 0, 0, 0}},
        {3, {0x31, 0x02, 0, 0, 1, 0, 0}}, {4, {0x31, 0x02, 0, 0, 0, 0, 2}}, {5, {0x31, 0x02, 0, 0, 0, 0, 1}},
        {6, {0x31, 0x02, 0, 0, 0, 1, 0}}, {7, {0x31, 0x02, 0, 0, 0, 2, 0}}, {8, {0x31, 0x02, 0, 0, 0, 3, 0}},
        {10, {0x31, 0x02, 0, 0, 0, 0, 0}}, {258, {0x31, 0x02, 0, 0, 0, 0, 0}}, {265, {0x31, 0x02, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.iComponent);
        Rulmax.dwReqFlags = 0;
        // A number beyond the table is still accepted and requests a routine, which then has all
        // switch bytes at zero.
        ASSERT_TRUE(StartComponentTestRulmax(c.iComponent, 0, 0, 0));
        EXPECT_EQ(Rulmax.dwReqFlags, RLQ_ROUTINE);
        EXPECT_EQ(Routine(), c.routine);
    }
    // The pump test combines two entries of the table above: component 2 sets the second switch
    // byte to 1, component 8 the fourth to 3. The function fills just the five switch bytes,
    // without 31 02.
    BYTE abPumpTest[5] = {};
    RulmaxRoutineBytes(kRulmaxComponentPumpTest, abPumpTest);
    EXPECT_EQ(Bytes(abPumpTest, abPumpTest + 5), (Bytes{0, 1, 0, 3, 0})) << "the pump test: fan and solenoid valve";
}

struct StopCase {
    const char* pszName;
    BYTE bVariant;
    DWORD dwAfterOff;    // requested once the all-off routine was answered
};

// The stop always switches everything off first; a unit with a session
// leaves it (20) only once the all-off routine was answered.
TEST_F(RulmaxHandlerTest, StopSwitchesOffThenLeavesTheSession)
{
    const StopCase aCases[] = {{"Variant1", 1, 0}, {"Variant2", 2, RLQ_SESSION_END}};
    for (const StopCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Rulmax.bVariant = c.bVariant;
        ASSERT_TRUE(StartComponentTestRulmax(2, 0, 0, 0));
        // Called for its effect on the module, as if the switch-on routine had gone out; the bytes
        // are not needed here.
        Routine();
        EXPECT_TRUE(RulmaxRun.fOutputsOn);
        Rulmax.dwReqFlags = 0;
        StopComponentTestRulmax();
        // Compared for equality, so a session end requested together with the routine would fail.
        // Leaving the session too early could overtake the all-off message.
        EXPECT_EQ(Rulmax.dwReqFlags, RLQ_ROUTINE) << "20 waits for the all-off routine";
        const Bytes off = Routine();
        EXPECT_EQ(off, (Bytes{0x31, 0x02, 0, 0, 0, 0, 0}));
        Rulmax.dwReqFlags = 0;
        // The all-off routine becomes the request in progress, so the 71 02 answer is matched
        // against it.
        ASSERT_TRUE(Rulmax.link.Frame(off.data(), 7));
        const Bytes answer = RulmaxAnswer({0x71, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(rulmax::OnRx_31_02(answer.data(), static_cast<DWORD>(answer.size())), KRX_OK);
        // Only now do the variants differ: variant 1 has no session to leave and requests nothing
        // more.
        EXPECT_EQ(Rulmax.dwReqFlags, c.dwAfterOff);
        EXPECT_FALSE(RulmaxRun.fOutputsOn);
    }
}

// The component-test dialog polls while the slot answers -1; a unit that
// never enters KOMP (a variant-1 unit is never asked) kept it polling for
// ever. After the bound the slot answers 0 (the dialog says the test is not
// possible now); 10 01 is asked for at every call.
TEST_F(RulmaxHandlerTest, BeginWaitsForKompAtMostItsBound)
{
    // Time stands still except for AdvanceTestClockMs, so the bound can be checked to the
    // millisecond.
    ScopedFrozenClock clock;
    // The first call starts the wait; the later ones measure from it.
    EXPECT_EQ(BeginComponentTestRulmax(), -1);
    EXPECT_TRUE(Rulmax.dwReqFlags & RLQ_SESSION_START);
    AdvanceTestClockMs(kRulmaxKompWaitMs - 1);
    EXPECT_EQ(BeginComponentTestRulmax(), -1);
    AdvanceTestClockMs(1);
    // The bound itself already counts as expired: -1 at one millisecond less, 0 at exactly
    // kRulmaxKompWaitMs.
    EXPECT_EQ(BeginComponentTestRulmax(), 0);
    // Giving up clears the wait, so opening the dialog again gets the full time and not an
    // immediate 0.
    EXPECT_EQ(BeginComponentTestRulmax(), -1) << "a new wait";
    // Set by hand in place of the unit's answer. Once the session is there, the wait no longer
    // matters.
    RulmaxRun.fDiagMode = TRUE;
    EXPECT_EQ(BeginComponentTestRulmax(), 1);
}

// A write job sends its cells only in KOMP with download mode confirmed;
// before, the builder asked for itself (and for the download mode) again
// for ever. After the bound the job fails with "Timeout!" and no cell was
// written.
TEST_F(RulmaxHandlerTest, WriteWaitsForKompAtMostItsBoundAndWritesNothing)
{
    // In place before the builder is first called, so that an error line from any of the calls is
    // counted.
    NBusProtocolLines recorder;
    ScopedFrozenClock clock;
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoRulmax(&job));
    job.pCells[10].bValue = 0x5A;
    job.pCells[10].bFlags = CELL_WRITE;
    Rulmax.pJob = &job;
    Rulmax.fJobFailed = FALSE;
    // The event and the failure flag start cleared, so what is found at the end comes from this
    // job.
    ResetEvent(Rulmax.hevJobDone);
    BYTE abMsg[kMsgWorkBytes] = {0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    // A length of 0 means there is nothing to send. This first call also starts the wait.
    EXPECT_EQ(rulmax::OnTx_2E_21(abMsg, 7), 0u);
    EXPECT_EQ(Rulmax.dwReqFlags, RLQ_EEPROM_WRITE | RLQ_DOWNLOAD) << "again behind the download mode";
    // Download mode alone is not enough: fDiagMode is still false, so the builder goes on waiting
    // but no longer asks for the download mode.
    RulmaxRun.fDownload = TRUE;
    Rulmax.dwReqFlags = 0;
    AdvanceTestClockMs(kRulmaxKompWaitMs - 1);
    EXPECT_EQ(rulmax::OnTx_2E_21(abMsg, 7), 0u);
    EXPECT_EQ(Rulmax.dwReqFlags, RLQ_EEPROM_WRITE);
    // A zero timeout only looks at the event. One millisecond before the bound the job must still
    // be open.
    EXPECT_NE(WaitForSingleObject(Rulmax.hevJobDone, 0), WAIT_OBJECT_0);
    AdvanceTestClockMs(1);
    Rulmax.dwReqFlags = 0;
    EXPECT_EQ(rulmax::OnTx_2E_21(abMsg, 7), 0u);
    // No flag may be left, or the builder would be called again for a job that has already ended.
    EXPECT_EQ(Rulmax.dwReqFlags, 0u);
    // The event is signalled on failure too, so whoever waits for the job is released and has to
    // look at fJobFailed for the outcome.
    EXPECT_EQ(WaitForSingleObject(Rulmax.hevJobDone, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(Rulmax.fJobFailed);
    EXPECT_EQ(job.pCells[10].bFlags, CELL_WRITE) << "nothing written";
    // Exactly one error line, although the builder ran three times.
    EXPECT_EQ(recorder.Count(FirstLineOfText(kIdsTimeout), PLC_ERROR), 1u);
    Rulmax.pJob = nullptr;
    FreeDataset(&job);
}

}  // namespace
