// The Solvik module's own logic, without a line: the pure decoders (fault
// codes, pump period, component bytes), the tables, the answer decoders as
// one table, the identification texts read only as far as the answer
// holds them, the session mirror and the fault list with its status chain,
// its refusals and its restart.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/kline/solvik.h"
#include "devices/kline/solvik_handlers.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/nbus_line_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
typedef int (*Handler)(const BYTE*, DWORD);

const UINT kIdsInvalidResponse = 22019;
const UINT kIdsInvalidLength = 22003;

TEST(SolvikDecoders, FaultCodeOfTheUnitsOwnCodesOnly)
{
    struct Case {
        BYTE bHigh;
        BYTE bLow;
        BYTE bCode;
    };
    const Case aCases[] = {
        {0x0C, 0x00, 132}, {0x0C, 0x01, 1},   {0x0C, 0x03, 3},   {0x0C, 0x04, 132}, {0x0C, 0x05, 4},
        {0x0C, 0x07, 139}, {0x0C, 0x09, 148}, {0x0C, 0x10, 10},  {0x0C, 0x11, 6},   {0x0C, 0x12, 6},
        {0x0C, 0x13, 22},  {0x0C, 0x14, 19},  {0x0C, 0x15, 255}, {0x0C, 0xFF, 255}, {0x0B, 0x03, 0},
        {0x00, 0x00, 0},
    };
    for (const Case& c : aCases) EXPECT_EQ(SolvikFaultCode(c.bHigh, c.bLow), c.bCode) << int(c.bHigh) << "/" << int(c.bLow);
}

// 100000 / mHz in 10 ms steps; below 0.391 Hz the period stays at 255
// (kept to 8 bits, 300 mHz gave 333 - 256 = 77, a fast pump).
TEST(SolvikDecoders, PumpPeriodStopsAt255)
{
    EXPECT_EQ(SolvikPumpPeriod(0), 0);
    EXPECT_EQ(SolvikPumpPeriod(1000), 100);
    EXPECT_EQ(SolvikPumpPeriod(2000), 50);
    EXPECT_EQ(SolvikPumpPeriod(392), 255);
    EXPECT_EQ(SolvikPumpPeriod(300), 255);
    EXPECT_EQ(SolvikPumpPeriod(1), 255);
}

// The dialog refuses what the telegram cannot carry: the module names the
// fan byte's range and the pump frequencies whose period fits one byte.
TEST(SolvikDecoders, ComponentRangesAreWhatTheTelegramCarries)
{
    ComponentTestInfo info;
    GetComponentTestInfoSolvik(&info);
    EXPECT_EQ(info.dwValueMax[kSolvikComponentFan], 254u);
    EXPECT_EQ(info.dwValueMin[kSolvikComponentFuelPump], 391u);
    EXPECT_EQ(info.dwValueMax[kSolvikComponentFuelPump], 100000u);
    EXPECT_EQ(SolvikPumpPeriod(info.dwValueMin[kSolvikComponentFuelPump]), 255);
    EXPECT_EQ(SolvikPumpPeriod(info.dwValueMax[kSolvikComponentFuelPump]), 1);
}

TEST(SolvikDecoders, ComponentBytesPerComponent)
{
    struct Case {
        DWORD iComponent;
        DWORD dwValue;
        BOOL fOk;
        Bytes bytes;
    };
    const Case aCases[] = {
        {1, 120, TRUE, {0x00, 120, 0x00, 0x00}},   {1, 300, TRUE, {0x00, 254, 0x00, 0x00}},
        {2, 2000, TRUE, {0x00, 0x00, 0x1E, 0x32}}, {2, 0, TRUE, {0x00, 0x00, 0x1E, 0x00}},
        {3, 5, TRUE, {0x04, 0x00, 0x00, 0x00}},    {4, 0, TRUE, {0x02, 0x00, 0x00, 0x00}},
        {5, 0, TRUE, {0x01, 0x00, 0x00, 0x00}},    {6, 0, TRUE, {0x08, 0x00, 0x00, 0x00}},
        {0, 0, FALSE, {0xAA, 0xAA, 0xAA, 0xAA}},   {7, 0, FALSE, {0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const Case& c : aCases) {
        BYTE ab[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(SolvikComponentBytes(c.iComponent, c.dwValue, ab), c.fOk) << c.iComponent;
        EXPECT_EQ(Bytes(ab, ab + 4), c.bytes) << c.iComponent << " " << c.dwValue;
    }
}

TEST(SolvikTables, OverviewRowsAndRecords)
{
    EXPECT_EQ(aSolvikOverview.size(), 44u);
    // The four bars from the top: voltage, energy, current temperature, flame detector.
    const DWORD aBars[] = {SVROW_SUPPLY_VOLTAGE, SVROW_HEATING_ENERGY, SVROW_CURRENT_TEMPERATURE, SVROW_FLAME_DETECTOR};
    for (DWORD r = 0; r < 4; r++) {
        const OverviewItem& name = aSolvikOverview[5 * r];
        EXPECT_EQ(name.dwPar, aBars[r]);
        EXPECT_EQ(name.wTop, 450 + 850 * r);
        EXPECT_EQ(aSolvikOverview[5 * r + 3].wTop, 100 + 850 * r);   // the gauge
    }
    const OverviewItem& lastLamp = aSolvikOverview[20 + 2 * 9 + 1];
    EXPECT_EQ(lastLamp.dwPar, SVROW_FLAME_DETECTED);
    EXPECT_EQ(lastLamp.wLeft, 300 + 933 * 9);
    EXPECT_EQ(lastLamp.clrOn, RGB(0xFF, 0x20, 0x20));
    EXPECT_EQ(aSolvikOverview[43].dwPar, SVROW_DEVICE_STATE);
    EXPECT_EQ(aSolvikOverview[43].wTop, 8250);
    EXPECT_EQ(SolvikAddressOf(SVR_A), 0x9C);
    EXPECT_EQ(SolvikAddressOf(SVR_B), 0x9A);
}

// The parameter base of the Solvik rows and the module initialised (its
// threads idle); the handlers are called directly after the request they
// answer is framed.
class SolvikHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aSolvikParDef, kSolvikParCount));
        for (DWORD i = 0; i < kSolvikParCount; i++) SetParAvail(i, 1);
        InitSolvik();
        SolvikRun = SolvikRunState();
        Solvik.dwReqFlags = 0;
    }
    void TearDown() override
    {
        ExitSolvik();
        DestroyParBase();
        ExitParBase();
    }
    // The answer lies in a buffer that holds more behind it (what an earlier
    // telegram left): the handler must not read it.
    static int Answer(const Bytes& request, Handler handler, const Bytes& answerData)
    {
        EXPECT_TRUE(Solvik.link.Frame(request.data(), static_cast<DWORD>(request.size())));
        Bytes buffer = KLineTelegram(0xF1, 0x9A, answerData);
        const DWORD cb = static_cast<DWORD>(buffer.size());
        buffer.insert(buffer.end(), {'X', 'Y', 'Z', 'X', 'Y', 'Z', 'X', 'Y', 'Z', 'X', 'Y', 'Z'});
        return handler(buffer.data(), cb);
    }
    static double Number(DWORD dwRow)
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
    std::vector<UINT> Boxes() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : boxes_.Log()) ids.push_back(e.idText);
        return ids;
    }
    ScopedMsgBoxScript boxes_;
};

struct DecoderCase {
    const char* pszName;
    Bytes request;
    Handler handler;
    Bytes answer;
    DWORD dwRow;
    double dExpected;          // the row's value as a number, or
    const wchar_t* pszText;    // its text (not null: compared as text)
};

// The texts of 1A 89 and 1A 94 end where the answer ends: up to 12
// characters were taken from A[5] on whatever the answer held, so a short
// text came with the checksum and bytes of earlier telegrams.
TEST_F(SolvikHandlerTest, DecodersStoreTheirRows)
{
    using namespace solvik;
    const DecoderCase aCases[] = {
        {"TesterCodeShort", {0x1A, 0x89}, OnRx_1A_89, {0x5A, 0x89, 'A', 'B', 'C'}, SVROW_TESTER_CODE, 0, L"ABC"},
        {"TesterCodeEndsAtZero", {0x1A, 0x89}, OnRx_1A_89, {0x5A, 0x89, 'A', 0, 'C'}, SVROW_TESTER_CODE, 0, L"A"},
        {"TesterCodeAtMost12", {0x1A, 0x89}, OnRx_1A_89,
         {0x5A, 0x89, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd'}, SVROW_TESTER_CODE, 0,
         L"0123456789ab"},
        {"EcuSoftwareShort", {0x1A, 0x94}, OnRx_1A_94, {0x5A, 0x94, 'S', 'W'}, SVROW_ECU_SW_NUMBER, 0, L"SW"},
        {"EcuSoftwareEmpty", {0x1A, 0x94}, OnRx_1A_94, {0x5A, 0x94}, SVROW_ECU_SW_NUMBER, 0, L""},
        {"ManNumber", {0x1A, 0x91}, OnRx_1A_91, {0x5A, 0x91, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, SVROW_MAN_NUMBER, 0,
         L"12.34567-9ABC"},
        {"Norvane", {0x1A, 0x92}, OnRx_1A_92, {0x5A, 0x92, 0xAB, 0xCD, 0xEF, 'K'}, SVROW_NORVANE_NUMBER, 0,
         L"ABCDEFK"},
        {"Date", {0x1A, 0x99}, OnRx_1A_99, {0x5A, 0x99, 0x17, 0x06, 0x24}, SVROW_DATE, 0, L"24:06:17"},
        {"SupplyPlainByte", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 45, 60, 8, 0x0B}, SVROW_SUPPLY_VOLTAGE, 13,
         nullptr},
        {"Energy", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 45, 60, 8, 0x0B}, SVROW_HEATING_ENERGY, 50, nullptr},
        {"CurrentTemperatureA7", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 45, 60, 8, 0x0B},
         SVROW_CURRENT_TEMPERATURE, 45, nullptr},
        {"SetTemperatureA8", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 45, 60, 8, 0x0B}, SVROW_SET_TEMPERATURE, 60,
         nullptr},
        {"TemperatureBelowZeroIsNegative", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 0xFB, 0xF6, 8, 0x0B},
         SVROW_CURRENT_TEMPERATURE, -5, nullptr},
        {"SetTemperatureBelowZero", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 0xFB, 0xF6, 8, 0x0B},
         SVROW_SET_TEMPERATURE, -10, nullptr},
        {"FlameDetectorTenths", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 45, 60, 8, 0x0B}, SVROW_FLAME_DETECTOR,
         0.8, nullptr},
        {"MainSwitchBit0", {0x21, 0x03}, OnRx_21_03, {0x61, 0x03, 0x01, 0x00}, SVROW_MAIN_SWITCH, 1, nullptr},
        {"AdrBit4", {0x21, 0x03}, OnRx_21_03, {0x61, 0x03, 0x10, 0x00}, SVROW_ADR, 1, nullptr},
        {"FanIsBit2OfTheOutputs", {0x21, 0x03}, OnRx_21_03, {0x61, 0x03, 0x00, 0x04}, SVROW_FAN, 1, nullptr},
        {"VehicleFanBit5", {0x21, 0x03}, OnRx_21_03, {0x61, 0x03, 0x00, 0x20}, SVROW_VEHICLE_FAN, 1, nullptr},
        {"PumpOff", {0x21, 0x03}, OnRx_21_03, {0x61, 0x03, 0xFF, 0xFE}, SVROW_FUEL_PUMP, 0, nullptr},
    };
    for (const DecoderCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(Answer(c.request, c.handler, c.answer), KRX_OK);
        if (c.pszText)
            EXPECT_EQ(Text(c.dwRow), c.pszText);
        else
            EXPECT_DOUBLE_EQ(Number(c.dwRow), c.dExpected);
    }
    EXPECT_TRUE(Boxes().empty());
}

// Answers too short for what their decoding reads, or of another service,
// are refused with the text of the first check that fails.
TEST_F(SolvikHandlerTest, RefusedAnswers)
{
    using namespace solvik;
    struct Case {
        const char* pszName;
        Bytes request;
        Handler handler;
        Bytes answer;
        UINT idBox;
    };
    const Case aCases[] = {
        {"ManNumberShort", {0x1A, 0x91}, OnRx_1A_91, {0x5A, 0x91, 0x12, 0x34}, kIdsInvalidLength},
        {"NorvaneShort", {0x1A, 0x92}, OnRx_1A_92, {0x5A, 0x92, 0xAB}, kIdsInvalidLength},
        {"DateShort", {0x1A, 0x99}, OnRx_1A_99, {0x5A, 0x99, 0x17}, kIdsInvalidLength},
        {"TesterCodeOtherService", {0x1A, 0x89}, OnRx_1A_89, {0x7F, 0x1A, 0x12}, kIdsInvalidResponse},
        {"ValuesWrongIdentifier", {0x21, 0x02}, OnRx_21_02, {0x61, 0x03, 13, 50, 45, 60, 8, 0x0B}, kIdsInvalidResponse},
        {"ValuesShort", {0x21, 0x02}, OnRx_21_02, {0x61, 0x02, 13, 50, 45, 60, 8}, kIdsInvalidLength},
        {"SwitchesLong", {0x21, 0x03}, OnRx_21_03, {0x61, 0x03, 0x01, 0x00, 0x00}, kIdsInvalidLength},
        {"SessionOfWrongLength", {0x10, 0x81}, OnRx_10, {0x50, 0x81, 0x00}, kIdsInvalidLength},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptInstall();
        EXPECT_EQ(Answer(c.request, c.handler, c.answer), KRX_ABORT);
        EXPECT_EQ(Boxes(), std::vector<UINT>({c.idBox}));
    }
}

// The session mirrors the unit's answers; a refusal asks for the default
// session again without a message, and the session's end takes the EEPROM
// access with it.
TEST_F(SolvikHandlerTest, SessionStateMachine)
{
    using namespace solvik;
    EXPECT_EQ(Answer({0x10, 0x81}, OnRx_10, {0x7F, 0x10, 0x22}), KRX_OK);
    EXPECT_EQ(SolvikRun.bSession, kSolvikNoSession);
    EXPECT_TRUE(Solvik.dwReqFlags & SVQ_DEFAULT_SESSION);
    Solvik.dwReqFlags = 0;
    EXPECT_EQ(Answer({0x10, 0xFA}, OnRx_10, {0x50, 0xFA}), KRX_OK);
    EXPECT_EQ(SolvikRun.bSession, kSolvikEepromSession);
    EXPECT_EQ(Answer({0x31, 0xFD}, OnRx_31_FD, {0x71, 0xFD}), KRX_OK);
    EXPECT_TRUE(SolvikRun.fEepromAccess);
    // The EEPROM-access session is no session for the component test: it
    // asks for the default one.
    EXPECT_EQ(BeginComponentTestSolvik(), -1);
    EXPECT_FALSE(StartComponentTestSolvik(3, 0, 0, 0));
    EXPECT_EQ(Solvik.dwReqFlags, SVQ_DEFAULT_SESSION);
    Solvik.dwReqFlags = 0;
    EXPECT_EQ(Answer({0x10, 0x81}, OnRx_10, {0x50, 0x81}), KRX_OK);
    EXPECT_EQ(SolvikRun.bSession, kSolvikDefaultSession);
    EXPECT_FALSE(SolvikRun.fEepromAccess);
    EXPECT_EQ(Answer({0x20, 0x00}, OnRx_20_00, {0x60}), KRX_OK);
    EXPECT_EQ(SolvikRun.bSession, kSolvikNoSession);
    EXPECT_EQ(Solvik.dwReqFlags, 0u);
    EXPECT_TRUE(Boxes().empty());
    // The start of communication is a new connection: no session, no access.
    SolvikRun.bSession = kSolvikEepromSession;
    SolvikRun.fEepromAccess = TRUE;
    EXPECT_EQ(Answer({0x81}, OnRx_81, {0xC1, 0xE9, 0x8F}), KRX_OK);
    EXPECT_EQ(SolvikRun.bSession, kSolvikNoSession);
    EXPECT_FALSE(SolvikRun.fEepromAccess);
    EXPECT_TRUE(Solvik.fConnected);
}

// The builders hold back what must wait: 20 00 behind a component
// telegram, the prime and the CO2 value behind the session request, 31 FD
// until session FA, the cells until the access.
TEST_F(SolvikHandlerTest, BuildersHoldBackWhatMustWait)
{
    using namespace solvik;
    struct Case {
        const char* pszName;
        DWORD dwPending;
        DWORD (*builder)(BYTE*, DWORD);
        Bytes msg;
        DWORD dwAskedAgain;
    };
    const Case aCases[] = {
        {"EndBehindComponent", SVQ_COMPONENT, OnTx_20_00, {0x20, 0x00}, SVQ_END_SESSION},
        {"PrimeBehindSession", SVQ_DEFAULT_SESSION, OnTx_31_FA, {0x31, 0xFA, 0x00, 0x00}, SVQ_FUEL_PRIME},
        {"CO2BehindSession", SVQ_DEFAULT_SESSION, OnTx_31_FB, {0x31, 0xFB, 0x00}, SVQ_CO2_VALUE},
        {"AccessNeedsSessionFA", 0, OnTx_31_FD, {0x31, 0xFD}, SVQ_EEPROM_SESSION | SVQ_EEPROM_ACCESS},
        {"ReadNeedsAccess", 0, OnTx_22_21, {0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, SVQ_EEPROM_READ},
        {"WriteNeedsAccess", 0, OnTx_2E_21, {0x2E, 0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, SVQ_EEPROM_WRITE},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Solvik.dwReqFlags = c.dwPending;
        BYTE ab[kMsgWorkBytes] = {};
        std::copy(c.msg.begin(), c.msg.end(), ab);
        EXPECT_EQ(c.builder(ab, static_cast<DWORD>(c.msg.size())), 0u);
        EXPECT_EQ(Solvik.dwReqFlags, c.dwPending | c.dwAskedAgain);
    }
    Solvik.dwReqFlags = 0;
    SolvikRun.bPrimeTime = 10;
    BYTE ab[kMsgWorkBytes] = {0x31, 0xFA, 0x00, 0x00};
    EXPECT_EQ(OnTx_31_FA(ab, 4), 4u);
    EXPECT_EQ(Bytes(ab, ab + 4), Bytes({0x31, 0xFA, 0x0A, 0x14}));
}

struct ListCase {
    const char* pszName;
    Bytes list;                     // the 18 02 answer
    int iListResult;
    std::vector<Bytes> statuses;    // the 17 answers, in turn
    std::vector<Bytes> requests;    // the 17 requests the builder makes, in turn
    DWORD dwCount;                  // "Count of faults" afterwards
    std::vector<int> avail;         // the five records' fault rows available
    std::vector<UINT> boxes;
};

// Three codes give three 17 requests and leave records 4 and 5 hidden; more
// than five codes, or a length that does not match the count, are refused.
TEST_F(SolvikHandlerTest, FaultListAndStatusChain)
{
    using namespace solvik;
    const ListCase aCases[] = {
        {"ThreeCodes",
         {0x58, 0x03, 0x0C, 0x03, 0x20, 0x0C, 0x07, 0xE0, 0x0B, 0x01, 0x40},
         KRX_OK,
         {{0x57, 0x01, 0x0C, 0x03, 0x20}, {0x57, 0x01, 0x0C, 0x07, 0xE0}, {0x57, 0x01, 0x0B, 0x01, 0x40}},
         {{0x17, 0x0C, 0x03}, {0x17, 0x0C, 0x07}, {0x17, 0x0B, 0x01}},
         3,
         {1, 1, 1, 0, 0},
         {}},
        {"NoCode", {0x58, 0x00}, KRX_OK, {}, {}, 0, {0, 0, 0, 0, 0}, {}},
        {"SixCodes",
         {0x58, 0x06, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6},
         KRX_ABORT, {}, {}, 0, {0, 0, 0, 0, 0}, {kIdsInvalidLength}},
        {"LengthNotTheCount", {0x58, 0x02, 0x0C, 0x03, 0x20, 0x0C, 0x07}, KRX_ABORT, {}, {}, 0, {0, 0, 0, 0, 0},
         {kIdsInvalidLength}},
    };
    for (const ListCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptInstall();
        SolvikRun = SolvikRunState();
        Solvik.dwReqFlags = 0;
        KLineHideFaultRecords(SolvikFaults, 0);
        EXPECT_EQ(Answer({0x18, 0x02, 0xFF, 0xFF}, OnRx_18_02, c.list), c.iListResult);
        for (size_t k = 0; k < c.statuses.size(); k++) {
            ASSERT_TRUE(Solvik.dwReqFlags & SVQ_FAULT_STATUS);
            Solvik.dwReqFlags &= ~SVQ_FAULT_STATUS;
            BYTE ab[kMsgWorkBytes] = {0x17, 0x00, 0x00};
            ASSERT_EQ(OnTx_17(ab, 3), 3u);
            EXPECT_EQ(Bytes(ab, ab + 3), c.requests[k]);
            EXPECT_EQ(Answer(Bytes(ab, ab + 3), OnRx_17, c.statuses[k]), KRX_OK);
        }
        EXPECT_FALSE(Solvik.dwReqFlags & SVQ_FAULT_STATUS);
        if (c.iListResult == KRX_OK) {
            EXPECT_DOUBLE_EQ(Number(SVROW_FAULT_COUNT), c.dwCount);
        }
        for (DWORD r = 0; r < kSolvikFaultRecords; r++)
            EXPECT_EQ(GetParAvail(KLineFaultRow(SolvikFaults, r, SVFP_FAULT)), c.avail[r]) << "record " << r + 1;
        EXPECT_EQ(Boxes(), c.boxes);
    }
}

// A record: the code map (a first byte other than 0x0C is "No error"),
// both bytes as text with a blank, the status's top three bits.
TEST_F(SolvikHandlerTest, StatusRecordsAndNegativeStatusRestartsTheList)
{
    using namespace solvik;
    ASSERT_EQ(Answer({0x18, 0x02, 0xFF, 0xFF}, OnRx_18_02, {0x58, 0x02, 0x0C, 0x07, 0xE0, 0x0B, 0x01, 0x40}), KRX_OK);
    EXPECT_EQ(Answer({0x17, 0x0C, 0x07}, OnRx_17, {0x57, 0x01, 0x0C, 0x07, 0xE0}), KRX_OK);
    EXPECT_DOUBLE_EQ(Number(KLineFaultRow(SolvikFaults, 0, SVFP_FAULT)), 139);
    EXPECT_EQ(Text(KLineFaultRow(SolvikFaults, 0, SVFP_CODE)), L"0C/07 ");
    EXPECT_DOUBLE_EQ(Number(KLineFaultRow(SolvikFaults, 0, SVFP_STATE)), 7);
    EXPECT_EQ(Answer({0x17, 0x0B, 0x01}, OnRx_17, {0x57, 0x01, 0x0B, 0x01, 0x40}), KRX_OK);
    EXPECT_DOUBLE_EQ(Number(KLineFaultRow(SolvikFaults, 1, SVFP_FAULT)), 0);
    EXPECT_EQ(Text(KLineFaultRow(SolvikFaults, 1, SVFP_CODE)), L"0B/01 ");
    EXPECT_DOUBLE_EQ(Number(KLineFaultRow(SolvikFaults, 1, SVFP_STATE)), 2);
    EXPECT_EQ(Text(SVROW_DEVICE_STATE), L"2 fault(s)");
    EXPECT_TRUE(HasFaultsSolvik());
    // A 7F to 17 restarts the list: no further status, the list asked again.
    Solvik.dwReqFlags = 0;
    ASSERT_EQ(Answer({0x18, 0x02, 0xFF, 0xFF}, OnRx_18_02, {0x58, 0x02, 0x0C, 0x07, 0xE0, 0x0B, 0x01, 0x40}), KRX_OK);
    EXPECT_EQ(Answer({0x17, 0x0C, 0x07}, OnRx_17, {0x7F, 0x17, 0x22}), KRX_OK);
    EXPECT_EQ(Solvik.dwReqFlags, SVQ_FAULT_LIST);
    EXPECT_EQ(SolvikRun.cDtc, 0);
    EXPECT_EQ(SolvikRun.iDtc, 0);
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
