// The Orvik module's own logic, without a line: the answer decoders as one
// table, the fault-code map, the fault chain, the EEPROM read chain, the
// component-test bytes and the module values that keep bytes from wrapping.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/kline/orvik.h"
#include "devices/kline/orvik_handlers.h"
#include "tests/support/kline_fixture.h"
#include "ui/dataset.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Common signature of the OnRx_ handlers, taking the framed answer and its byte count and
// returning a KRX_ code, so the tables below can hold a handler as data.
typedef int (*Handler)(const BYTE*, DWORD);

// The parameter base built from the Orvik rows and the module initialised
// (its threads idle); the handlers are called directly after the request
// they answer is framed.
class OrvikHandlerTest : public ::testing::Test {
protected:
    // The parameter base has to exist before the module starts on it, so the rows are created and
    // made available first and InitOrvik comes last.
    void SetUp() override
    {
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aOrvikParDef, kOrvikParCount));
        // As the module's start leaves them.
        for (DWORD i = 0; i < kOrvikParCount; i++) SetParAvail(i, 1);
        InitOrvik();
        // OrvikRun is a global that outlives a test; without this reset a fault index or a
        // diagnostic mode left by one case would carry into the next.
        OrvikRun = OrvikRunState();
    }
    // Takes things down in the reverse order of SetUp: the module goes before the rows it writes
    // to.
    void TearDown() override
    {
        ExitOrvik();
        DestroyParBase();
        ExitParBase();
    }
    // Frames the request in the module's link, wraps the answer data with OrvikAnswer and returns
    // the handler's verdict. It uses EXPECT, not ASSERT, because a fatal assertion cannot be used
    // in a function that returns a value.
    static int Answer(const Bytes& request, Handler handler, const Bytes& answerData)
    {
        EXPECT_TRUE(Orvik.link.Frame(request.data(), static_cast<DWORD>(request.size())));
        const Bytes answer = OrvikAnswer(answerData);
        return handler(answer.data(), static_cast<DWORD>(answer.size()));
    }
    static LONG Number(DWORD dwRow)
    {
        LONG l = 0;
        GetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
        return l;
    }
    // Reads numeric rows as double even where the value is whole, so one expected column serves
    // 12.5 volts and 321 hours alike.
    static double Double(DWORD dwRow)
    {
        double d = 0;
        GetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
        return d;
    }
    // Here the size is given in characters, matching the 200 elements of sz; the two numeric
    // readers pass a size in bytes.
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[200] = {};
        GetParValue(dwRow, PVK_TEXT, 200, sz);
        return sz;
    }
    ScopedMsgBoxScript boxes_;
};

// One decoder check: frame the request, give the answer to the handler, then look at one row.
// Several cases may share an answer and differ only in the row they inspect.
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

// All cases run on one parameter base without a reset between them, so a row keeps what an earlier
// case stored. The two temperature cases expect different values, which shows that the second one
// really writes.
TEST_F(OrvikHandlerTest, DecodersStoreTheirRows)
{
    const Bytes kFF = {0xFF, 0xFF, 0xFF, 0xFF};
    // Two-byte values arrive low byte first: 05 80 is 0x8005, sign bit plus 5, so -5; D4 30 is
    // 0x30D4 = 12500 mV, so 12.5; D7 11 is 0x11D7 = 4567. Packed bytes hold two-bit fields: 0x16
    // has 2 in bits 0-1 and 1 in bits 4-5, while 0xC0 has 3 in its top field, which hides the row.
    // Date and ident bytes are printed as their hex digits, and the name ends at the first FF.
    const DecoderCase aCases[] = {
        {"TemperatureNegative", {0x22, 0x1D, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1D_03,
         {0x62, 0x1D, 0x03, 0x05, 0x80, 0xFF, 0xFF}, OROW_CURRENT_TEMPERATURE, -5, nullptr, 1},
        {"TemperaturePositive", {0x22, 0x1D, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1D_03,
         {0x62, 0x1D, 0x03, 0x05, 0x00, 0xFF, 0xFF}, OROW_CURRENT_TEMPERATURE, 5, nullptr, 1},
        {"SetTemperature", {0x22, 0x1D, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1D_04,
         {0x62, 0x1D, 0x04, 0x16, 0x80, 0xFF, 0xFF}, OROW_SET_TEMPERATURE, -22, nullptr, 1},
        {"SupplyVoltageMillivoltsInVolts", {0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1D_01,
         {0x62, 0x1D, 0x01, 0xD4, 0x30, 0xFF, 0xFF}, OROW_SUPPLY_VOLTAGE, 12.5, nullptr, 1},
        {"FlameDetectorTenths", {0x22, 0x1D, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1D_05,
         {0x62, 0x1D, 0x05, 0x0F, 0x00, 0xFF, 0xFF}, OROW_FLAME_DETECTOR, 1.5, nullptr, 1},
        {"ActuatorFuelPumpBits01", {0x22, 0x1E, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1E_02,
         {0x62, 0x1E, 0x02, 0x16, 0xFF, 0xFF, 0xFF}, OROW_FUEL_PUMP, 2, nullptr, 1},
        {"ActuatorFanBits45", {0x22, 0x1E, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1E_02,
         {0x62, 0x1E, 0x02, 0x16, 0xFF, 0xFF, 0xFF}, OROW_FAN, 1, nullptr, 1},
        {"FieldOfThreeHidesItsRow", {0x22, 0x1E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1E_01,
         {0x62, 0x1E, 0x01, 0xC0, 0xFF, 0xFF, 0xFF}, OROW_FLAME_DETECTED, 0, nullptr, 0},
        {"FuelTypeTextRule", {0x22, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1E_03,
         {0x62, 0x1E, 0x03, 0x14, 0xFF, 0xFF, 0xFF}, OROW_FUEL_TYPE, 0, L"Diesel", 1},
        {"VoltageClassTextRule", {0x22, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_1E_03,
         {0x62, 0x1E, 0x03, 0x04, 0xFF, 0xFF, 0xFF}, OROW_VOLTAGE_CLASS, 0, L"12V", 1},
        {"WorkingHours", {0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_22,
         {0x62, 0x22, 0x41, 0x01, 0xD7, 0x11, 0xFF}, OROW_WORKING_HOURS, 321, nullptr, 1},
        {"GlowPlugCycles", {0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_22_22,
         {0x62, 0x22, 0x41, 0x01, 0xD7, 0x11, 0xFF}, OROW_GLOW_PLUG_CYCLES, 4567, nullptr, 1},
        {"DateOfManufacture", {0x21, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_21_03,
         {0x61, 0x03, 0x00, 0x27, 0x19, 0xFF, 0xFF}, OROW_DATE, 0, L"27/19", 1},
        {"DeviceName", {0x21, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_21_04,
         {0x61, 0x04, 'O', 'R', 'V', 0xFF, 0xFF}, OROW_DEVICE_NAME, 0, L"ORV", 1},
        {"IdentNumber", {0x21, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, OnRx_21_02,
         {0x61, 0x02, 0x12, 0x34, 0x56, 0x78, 0x9A}, OROW_IDENT, 0, L"123456789A", 1},
    };
    (void)kFF;
    for (const DecoderCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Answer(c.request, c.handler, c.answer), KRX_OK);
        EXPECT_EQ(GetParAvail(c.dwRow), c.iAvail);
        // A hidden row has no value worth comparing; its dExpected is only a filler.
        if (!c.iAvail) continue;
        if (c.pszText) {
            EXPECT_EQ(Text(c.dwRow), std::wstring(c.pszText));
        } else {
            EXPECT_DOUBLE_EQ(Double(c.dwRow), c.dExpected);
        }
    }
}

// The first three answers each depart in one point from 62 1D 03 05 00 FF FF, which the decoder
// table accepts for this request; the fourth is a negative response naming service 22.
TEST_F(OrvikHandlerTest, AnswersAreJudgedByServiceThenSubBytesThenLength)
{
    const Bytes request = {0x22, 0x1D, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char* pszName;
        Bytes answer;
        int iResult;
    };
    const Case aCases[] = {
        {"WrongService", {0x63, 0x1D, 0x03, 0x05, 0x00, 0xFF, 0xFF}, KRX_ABORT},
        {"WrongSubByte", {0x62, 0x1D, 0x04, 0x05, 0x00, 0xFF, 0xFF}, KRX_ABORT},
        {"SixDataBytes", {0x62, 0x1D, 0x03, 0x05, 0x00, 0xFF}, KRX_ABORT},
        {"Negative", {0x7F, 0x22, 0x11}, KRX_ABORT},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Answer(request, OnRx_22_1D_03, c.answer), c.iResult);
    }
}

TEST(OrvikFaultCodes, MapFaultBytesToCodes)
{
    struct Case {
        BYTE a, b, code;
    };
    // For several first bytes a second byte of 2 selects a code of its own: 3/2 gives 132 but 3/3
    // gives 4, and 8 has three outcomes. For 12 both second bytes tried give 155. First bytes
    // outside the map, here 13 and 200, give 255.
    const Case aCases[] = {
        {0, 2, 1},     {1, 7, 2},     {2, 3, 3},     {3, 2, 132},   {3, 3, 4},    {4, 0, 5},
        {5, 2, 154},   {5, 3, 26},    {6, 2, 148},   {6, 9, 20},    {7, 2, 136},  {7, 1, 8},
        {8, 2, 137},   {8, 3, 21},    {8, 4, 9},     {9, 2, 138},   {9, 3, 10},   {10, 2, 6},
        {11, 2, 139},  {11, 5, 11},   {12, 2, 155},  {12, 0, 155},  {13, 2, 255}, {200, 3, 255},
    };
    for (const Case& c : aCases) {
        // The casts make the trace print numbers; a BYTE would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(c.a) << "/" << int(c.b));
        EXPECT_EQ(OrvikFaultCode(c.a, c.b), c.code);
    }
}

// Bit 15 is the sign and the low 15 bits the magnitude, not two's complement: 0xFFFF is -32767
// rather than -1, and 0x8000, a negative zero, is plain 0.
TEST(OrvikDecoders, SignAndMagnitude)
{
    EXPECT_EQ(OrvikSignMagnitude(0x8005), -5);
    EXPECT_EQ(OrvikSignMagnitude(0x0005), 5);
    EXPECT_EQ(OrvikSignMagnitude(0x8000), 0);
    EXPECT_EQ(OrvikSignMagnitude(0xFFFF), -32767);
}

// The pump byte of the fuel pump test is 128000 / value; below 0.502 Hz the
// quotient passed 255 and, kept to 8 bits, wrapped to a fast pump. A prime
// above 255 s wrapped to a short one.
TEST(OrvikDecoders, PumpByteAndPrimeTimeStopAt255)
{
    struct Case {
        DWORD dwValue;
        BYTE bPump;
    };
    // The quotient is truncated: 128000 / 502 is 254.98, giving 254, and 501 gives 255. From 500
    // down it is 256 or more and is held at 255. Zero has no quotient and gives 0.
    const Case aCases[] = {{0, 0}, {1000, 128}, {502, 254}, {501, 255}, {500, 255}, {250, 255}, {1, 255}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwValue);
        EXPECT_EQ(OrvikPumpByte(c.dwValue), c.bPump);
    }
    EXPECT_EQ(OrvikPrimeSeconds(30), 30);
    EXPECT_EQ(OrvikPrimeSeconds(255), 255);
    // 256 is the first value held; cut to 8 bits it would be 0, and 300 would be 44.
    EXPECT_EQ(OrvikPrimeSeconds(256), 255);
    EXPECT_EQ(OrvikPrimeSeconds(300), 255);
}

// Runs the fault chain: the request for the next record and its answer,
// until the end marker.
void RunFaultChain(const std::vector<Bytes>& records)
{
    for (const Bytes& r : records) {
        // Each round starts from the table's template with record byte 00; OnTx_A1_00 puts in the
        // number of the record to ask for, using state the previous answer left behind.
        BYTE abMsg[kMsgWorkBytes] = {0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(OnTx_A1_00(abMsg, 7), 7u);
        ASSERT_TRUE(Orvik.link.Frame(abMsg, 7));
        // The answer repeats the record number just requested, followed by the three record bytes.
        const Bytes answer = OrvikAnswer({0xE1, abMsg[1], r[0], r[1], r[2], 0xFF, 0xFF});
        ASSERT_EQ(OnRx_A1_00(answer.data(), static_cast<DWORD>(answer.size())), KRX_OK);
    }
}

TEST_F(OrvikHandlerTest, EmptyFaultMemoryGivesCountZeroAndNoFault)
{
    Bytes end = {0xFF, 0xFF, 0xFF};
    RunFaultChain({end});
    EXPECT_EQ(Number(OROW_FAULT_COUNT), 0);
    EXPECT_EQ(Text(OROW_DEVICE_STATE), L"no fault");
    // The 15 rows are five records of three rows each. SetUp made them available, so a 0 here
    // shows that the chain hid them.
    for (DWORD r = OROW_FAULT_FIRST; r < OROW_FAULT_FIRST + 15; r++) EXPECT_EQ(GetParAvail(r), 0) << r;
    // The index is back at 0 after the end marker, ready for a new chain.
    EXPECT_EQ(OrvikRun.iFault, 0);
}

TEST_F(OrvikHandlerTest, SixFaultRecordsAreCountedAndFiveStored)
{
    std::vector<Bytes> records;
    // Gives records 3/02 to 8/02. The cast is needed because i + 3 is an int, which a braced list
    // of bytes refuses to narrow.
    for (BYTE i = 0; i < 6; i++) records.push_back({static_cast<uint8_t>(i + 3), 2, 0x40});
    records.push_back({0xFF, 0xFF, 0xFF});
    RunFaultChain(records);
    EXPECT_EQ(Number(OROW_FAULT_COUNT), 6);
    EXPECT_EQ(Text(OROW_DEVICE_STATE), L"6 fault(s)");
    EXPECT_EQ(Number(OROW_FAULT_FIRST), 132) << "3/02";
    EXPECT_EQ(Text(OROW_FAULT_FIRST + 1), L"03/02");
    EXPECT_EQ(Number(OROW_FAULT_FIRST + 2), 2) << "top bits 01: actual";
    // Offset 12 is the first row of the fifth record (4 * 3). The sixth record, 8/02, would be
    // code 137; it is counted but has no rows.
    EXPECT_EQ(Number(OROW_FAULT_FIRST + 12), 136) << "the fifth record, 7/02";
    for (DWORD r = OROW_FAULT_FIRST; r < OROW_FAULT_FIRST + 15; r++) EXPECT_EQ(GetParAvail(r), 1) << r;
}

TEST_F(OrvikHandlerTest, ReadOfCells10_11_13SendsOneRequestAndFillsThemFromBytes6_7_9)
{
    EepromJob job = {};
    // The size is filled in before EepromGetInfoOrvik sees the job; the cells that call provides
    // are released by FreeDataset at the end.
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoOrvik(&job));
    for (WORD a : {10, 11, 13}) job.pCells[a].bFlags = CELL_READ;
    // The job is attached by hand instead of through EepromReadOrvik, which waits for the job to
    // end; here the test itself plays the schedule's part.
    Orvik.pJob = &job;
    BYTE abMsg[kMsgWorkBytes] = {0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(OnTx_22_21(abMsg, 7), 7u);
    // The builder put the first flagged cell, 10 = 0x0A, into the third byte.
    EXPECT_EQ(Bytes(abMsg, abMsg + 7), (Bytes{0x22, 0x21, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(Orvik.link.Frame(abMsg, 7));
    // One answer carries four consecutive cells from the requested one on, so A0 to A3 belong to
    // cells 10 to 13 and a single request covers all three flagged cells.
    const Bytes answer = OrvikAnswer({0x62, 0x21, 0x0A, 0xA0, 0xA1, 0xA2, 0xA3});
    EXPECT_EQ(OnRx_22_21(answer.data(), static_cast<DWORD>(answer.size())), KRX_OK);
    EXPECT_EQ(job.pCells[10].bValue, 0xA0);
    EXPECT_EQ(job.pCells[11].bValue, 0xA1);
    EXPECT_EQ(job.pCells[12].bValue, 0x00) << "byte 8 belongs to a cell not asked for";
    EXPECT_EQ(job.pCells[12].bFlags, 0);
    EXPECT_EQ(job.pCells[13].bValue, 0xA3);
    EXPECT_EQ(job.pCells[13].bFlags, CELL_VALID);
    EXPECT_TRUE(Orvik.dwReqFlags & ORQ_EEPROM_READ) << "the next request follows";
    // Cleared first, so that the signalled event found below can only come from the next builder
    // call.
    ResetEvent(Orvik.hevJobDone);
    EXPECT_EQ(OnTx_22_21(abMsg, 7), 0u) << "no flagged cell left: nothing is sent";
    EXPECT_EQ(WaitForSingleObject(Orvik.hevJobDone, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(Orvik.fJobFailed);
    // The job lives on this stack frame, so the module must let go of it before it is freed and
    // before TearDown runs ExitOrvik.
    Orvik.pJob = nullptr;
    FreeDataset(&job);
}

TEST_F(OrvikHandlerTest, ComponentTestBytes)
{
    struct Case {
        DWORD iComponent;
        DWORD dwValue;
        Bytes run;       // 31 01 ... after the builder
        Bytes actuator;  // 31 02 ...
    };
    // Component 4 turns 1000 into pump byte 128000 / 1000 = 128, with 30 as its first byte.
    // Component 2 passes its value through in both telegrams. Component 1 ignores the 0 given and
    // sends a 1 in each.
    const Case aCases[] = {
        {4, 1000, {0x31, 0x01, 30, 128, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 0, 0, 0, 0, 0}},
        {2, 100, {0x31, 0x01, 0, 100, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 0, 100, 0, 0, 0}},
        {1, 0, {0x31, 0x01, 0, 1, 0xFF, 0xFF, 0xFF}, {0x31, 0x02, 1, 0, 0, 0, 0}},
    };
    // Without the diagnostic mode the run builder sends nothing, as the end of this test shows.
    OrvikRun.fDiagMode = TRUE;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.iComponent);
        ASSERT_TRUE(StartComponentTestOrvik(c.iComponent, c.dwValue, 0, 0));
        BYTE abRun[kMsgWorkBytes] = {0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
        BYTE abAct[kMsgWorkBytes] = {0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(OnTx_31_01(abRun, 7), 7u);
        EXPECT_EQ(OnTx_31_02(abAct, 7), 7u);
        EXPECT_EQ(Bytes(abRun, abRun + 7), c.run);
        EXPECT_EQ(Bytes(abAct, abAct + 7), c.actuator);
    }
    // The ranges the dialog holds a typed value to: the fan's byte, and the
    // pump frequencies whose byte is 255 down to 1, never one cut to 8 bits.
    ComponentTestInfo info;
    // The range arrays are indexed by component number: 2 is the fan, 4 the fuel pump.
    GetComponentTestInfoOrvik(&info);
    EXPECT_EQ(0u, info.dwValueMin[2]);
    EXPECT_EQ(254u, info.dwValueMax[2]);
    EXPECT_EQ(255, OrvikPumpByte(info.dwValueMin[4]));
    EXPECT_EQ(255, OrvikPumpByte(info.dwValueMin[4] - 1)) << "the one below is held at 255: refused by the range";
    // The upper limit is exactly 128000, the last value whose truncated quotient is still 1;
    // 128001 gives 0.
    EXPECT_EQ(1, OrvikPumpByte(info.dwValueMax[4]));
    EXPECT_EQ(0, OrvikPumpByte(info.dwValueMax[4] + 1)) << "the one above is the pump byte 0";
    OrvikRun.fDiagMode = FALSE;
    // Cleared so that the comparison below sees only the flags this one call sets.
    Orvik.dwReqFlags = 0;
    BYTE abRun[kMsgWorkBytes] = {0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(OnTx_31_01(abRun, 7), 0u) << "the diagnostic mode first";
    // The refused test is not lost: its own request stays set beside the one for the diagnostic
    // mode, so it can be sent once the mode is on.
    EXPECT_EQ(Orvik.dwReqFlags, ORQ_DIAG_ON | ORQ_TEST_RUN);
}

}  // namespace
