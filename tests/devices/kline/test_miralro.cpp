// The Miralro module's own logic, without a line: the decoders and the
// fault-number table, the values of 21 82, the fault list and its detail
// reads, the key routine, and the output requests (component switching, the
// 2 s refresh, the fuel priming and its end) on a clock the test moves.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/kline/miralro.h"
#include "devices/kline/miralro_handlers.h"
#include "tests/support/frozen_clock.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/par_readers.h"

namespace {

using Bytes = std::vector<uint8_t>;
typedef int (*Handler)(const BYTE*, DWORD);

Bytes MiralroAnswer(const Bytes& data)
{
    return KLineTelegram(0xF1, 0x51, data);
}

struct PercentCase {
    BYTE bRaw;
    DWORD dwPercent;
};

struct HertzCase {
    BYTE bRaw;
    double dHertz;
};

// 255 is 100 %, 128 is 50 % (integer division); a divisor of 50 is 2 Hz and
// 0 no frequency at all.
TEST(MiralroDecoders, FanPercentAndPumpHertz)
{
    const PercentCase aPercent[] = {{255, 100}, {128, 50}, {0, 0}, {1, 0}, {254, 99}};
    for (const PercentCase& c : aPercent) EXPECT_EQ(MiralroFanPercent(c.bRaw), c.dwPercent) << int(c.bRaw);
    const HertzCase aHertz[] = {{50, 2.0}, {0, 0.0}, {100, 1.0}, {1, 100.0}};
    for (const HertzCase& c : aHertz) EXPECT_DOUBLE_EQ(MiralroPumpHertz(c.bRaw), c.dHertz) << int(c.bRaw);
    const BYTE abOutputs[] = {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0};
    for (DWORD n = 0; n <= 6; n++) EXPECT_EQ(MiralroComponentOutput(n), abOutputs[n]) << n;
}

struct FaultCase {
    WORD wCode;
    BYTE bStatus;
    BYTE bNumber;
};

// The code and the status's low nibble give the fault number; a code the
// table lacks is 0xFF.
TEST(MiralroDecoders, FaultNumbersByCodeAndStatus)
{
    const FaultCase aCases[] = {
        {0x1000, 0x07, 0x01}, {0x1800, 0x00, 0x02}, {0x1801, 0x24, 0x83}, {0x1801, 0x21, 0x03},
        {0x1801, 0x04, 0x83}, {0x1802, 0x02, 0x84}, {0x1802, 0x12, 0x84}, {0x1802, 0x01, 0x04},
        {0x1803, 0x00, 0x05}, {0x1811, 0x01, 0x06}, {0x1813, 0x01, 0x07}, {0x1820, 0x01, 0x88},
        {0x1820, 0x02, 0x08}, {0x1821, 0x01, 0x89}, {0x1821, 0x00, 0x09}, {0x1822, 0x01, 0x8A},
        {0x1822, 0x02, 0x0A}, {0x1823, 0x11, 0x8B}, {0x1823, 0x03, 0x0B}, {0x1824, 0x01, 0x13},
        {0x1825, 0x01, 0xFF}, {0x9000, 0x00, 0xFF},
    };
    for (const FaultCase& c : aCases)
        EXPECT_EQ(MiralroFaultNumber(c.wCode, c.bStatus), c.bNumber) << std::hex << c.wCode << "/" << int(c.bStatus);
}

WORD KeyOfTheBuild(WORD wSeed)
{
    return static_cast<WORD>(wSeed ^ 0xFFFF);
}

// The parameter base built from the Miralro rows and the module initialised
// (its threads idle); the handlers are called directly after the request
// they answer is framed, the builders as the walker calls them.
class MiralroHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aMiralroParDef, kMiralroParCount));
        for (DWORD i = 0; i < kMiralroParCount; i++) SetParAvail(i, 1);
        InitMiralro();
        MiralroRun = MiralroRunState();
        Miralro.dwReqFlags = 0;
    }
    void TearDown() override
    {
        MiralroSetKeyRoutine(nullptr);
        ExitMiralro();
        DestroyParBase();
        ExitParBase();
    }
    static int Answer(const Bytes& request, Handler handler, const Bytes& answerData)
    {
        EXPECT_TRUE(Miralro.link.Frame(request.data(), static_cast<DWORD>(request.size())));
        const Bytes answer = MiralroAnswer(answerData);
        return handler(answer.data(), static_cast<DWORD>(answer.size()));
    }
    // The output requests the walker sends now: each pass takes the bit
    // and runs the builder, which may ask for a further pass.
    static std::vector<Bytes> OutputRequests()
    {
        std::vector<Bytes> sent;
        while (Miralro.dwReqFlags & MRRQ_OUTPUT) {
            Miralro.dwReqFlags &= ~MRRQ_OUTPUT;
            BYTE abMsg[kMsgWorkBytes] = {0x30, 0x00, 0x07, 0x00};
            const DWORD cb = miralro::OnTx_30_00_07(abMsg, 4);
            sent.push_back(Bytes(abMsg, abMsg + cb));
        }
        return sent;
    }
    // SS_RUN1's step of the module.
    static void Run1()
    {
        MiralroValues.pfnRun1(&Miralro);
    }
    static Bytes Out(BYTE bId, BYTE bOn)
    {
        return {0x30, bId, 0x07, bOn};
    }
    std::vector<UINT> BoxTexts() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : boxes_.Log()) ids.push_back(e.idText);
        return ids;
    }

    ScopedMsgBoxScript boxes_;
};

// 21 82: the fan's power from byte 6, the glow plug's from byte 7, the pump
// frequency from byte 9, outputs and inputs from bytes 10 and 11.
TEST_F(MiralroHandlerTest, ValuesOf21_82)
{
    EXPECT_EQ(Answer({0x21, 0x82}, miralro::OnRx_21_82, {0x61, 0x82, 0, 255, 40, 0, 50, 0x15, 0x4F}), MRX_OK);
    EXPECT_EQ(ParDword(MRROW_FAN_POWER), 100u);
    EXPECT_EQ(ParDword(MRROW_GLOW_PLUG_POWER), 40u);
    EXPECT_DOUBLE_EQ(ParDouble(MRROW_PUMP_FREQUENCY), 2.0);
    const struct {
        DWORD dwRow;
        BYTE bValue;
    } aBits[] = {
        {MRROW_FAN, 1}, {MRROW_GLOW_PLUG, 0}, {MRROW_CIRCULATING_PUMP, 1}, {MRROW_FUEL_PUMP, 0},
        {MRROW_VEHICLE_FAN, 1}, {MRROW_SUMMER, 1}, {MRROW_MAIN_SWITCH, 1}, {MRROW_HEATER_REQUEST, 1},
        {MRROW_FLAME, 0}, {MRROW_OVERHEAT, 1},
    };
    for (const auto& b : aBits) EXPECT_EQ(ParByte(b.dwRow), b.bValue) << b.dwRow;
    EXPECT_EQ(ParText(MRROW_FUEL_TYPE), L"Gasoline");
    EXPECT_EQ(Answer({0x21, 0x82}, miralro::OnRx_21_82, {0x61, 0x82, 0, 128, 0, 0, 0, 0, 0}), MRX_OK);
    EXPECT_EQ(ParDword(MRROW_FAN_POWER), 50u);
    EXPECT_DOUBLE_EQ(ParDouble(MRROW_PUMP_FREQUENCY), 0.0);
    EXPECT_EQ(ParText(MRROW_FUEL_TYPE), L"Diesel");
    EXPECT_EQ(Answer({0x21, 0x82}, miralro::OnRx_21_82, {0x61, 0x82, 0, 128, 0, 0, 0, 0}), MRX_ABORT)
        << "one data byte short";
    EXPECT_EQ(Answer({0x21, 0x82}, miralro::OnRx_21_82, {0x7F, 0x21, 0x21}), MRX_ABORT) << "busy";
    EXPECT_EQ(BoxTexts(), (std::vector<UINT>{22003, 22019}));
    EXPECT_EQ(ParDword(MRROW_FAN_POWER), 50u) << "nothing changed by a refused answer";
}

struct FaultListCase {
    const char* pszName;
    Bytes list;                 // the answer to 18 FA 00 00
    int nDetails;               // 17 requests
    BYTE bCount;
    const wchar_t* pszState;
};

// Five faults: the details of three are read, three records shown, the
// count is the unit's 5. One fault leaves records 2 and 3 hidden; none
// shows "no fault" at once; a count beyond the groups the answer carries
// asks only for those it gave.
TEST_F(MiralroHandlerTest, FaultListAndDetailReads)
{
    const FaultListCase aCases[] = {
        {"FiveFaultsThreeRead",
         {0x58, 5, 0x18, 0x01, 0x24, 0x18, 0x22, 0x01, 0x18, 0x02, 0x21, 0x10, 0x00, 0x00, 0x18, 0x24, 0x01},
         3, 5, L"5 fault(s)"},
        {"OneFault", {0x58, 1, 0x18, 0x22, 0x02}, 1, 1, L"1 fault(s)"},
        {"NoFault", {0x58, 0}, 0, 0, L"no fault"},
        {"CountBeyondTheGroups", {0x58, 4, 0x18, 0x01, 0x24}, 1, 4, L"4 fault(s)"},
    };
    for (const FaultListCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Miralro.dwReqFlags = 0;
        EXPECT_EQ(Answer({0x18, 0xFA, 0x00, 0x00}, miralro::OnRx_18_FA, c.list), MRX_OK);
        int nDetails = 0;
        while (Miralro.dwReqFlags & MRRQ_FAULT_DETAILS) {
            Miralro.dwReqFlags &= ~MRRQ_FAULT_DETAILS;
            BYTE abMsg[kMsgWorkBytes] = {0x17, 0x00, 0x00};
            ASSERT_EQ(miralro::OnTx_17(abMsg, 3), 3u);
            const size_t iGroup = 2 + 3 * static_cast<size_t>(nDetails);
            EXPECT_EQ(abMsg[1], c.list[iGroup]);
            EXPECT_EQ(abMsg[2], c.list[iGroup + 1]);
            const Bytes details = {0x57, 0x00, abMsg[1], abMsg[2], c.list[iGroup + 2], BYTE(nDetails + 1), 177, 1, 180,
                                   1, 0, 1};
            EXPECT_EQ(Answer({0x17, abMsg[1], abMsg[2]}, miralro::OnRx_17, details), MRX_OK);
            ASSERT_LE(++nDetails, 3);
        }
        EXPECT_EQ(nDetails, c.nDetails);
        EXPECT_EQ(ParByte(MRROW_FAULT_COUNT), c.bCount);
        EXPECT_EQ(ParText(MRROW_DEVICE_STATE), c.pszState);
        for (DWORD r = 0; r < kMiralroFaultRecords; r++) {
            const DWORD dwFirst = MRROW_FAULT_FIRST + r * kMiralroFaultRecordRows;
            for (DWORD k = 0; k < kMiralroFaultRecordRows; k++)
                EXPECT_EQ(GetParAvail(dwFirst + k) != 0, static_cast<int>(r) < c.nDetails) << r << "/" << k;
        }
    }
    // The first record of the five: 0x1801 with status 0x24 is 0x83.
    Answer({0x18, 0xFA, 0x00, 0x00}, miralro::OnRx_18_FA, aCases[0].list);
    Answer({0x17, 0x18, 0x01}, miralro::OnRx_17, {0x57, 0x00, 0x18, 0x01, 0x24, 7, 177, 1, 180, 1, 0, 1});
    EXPECT_EQ(ParByte(MRROW_FAULT_FIRST + MRFP_FAULT), 0x83);
    EXPECT_EQ(ParText(MRROW_FAULT_FIRST + MRFP_CODE), L"1801/24");
    EXPECT_EQ(ParByte(MRROW_FAULT_FIRST + MRFP_COUNTER), 7);
}

// With the overheat flag set and no fault, the device state reads "no
// fault, UEHFL" after the next fault list.
TEST_F(MiralroHandlerTest, OverheatFlagJoinsTheDeviceState)
{
    Answer({0x21, 0x82}, miralro::OnRx_21_82, {0x61, 0x82, 0, 0, 0, 0, 0, 0, 0x40});
    Answer({0x18, 0xFA, 0x00, 0x00}, miralro::OnRx_18_FA, {0x58, 0});
    EXPECT_EQ(ParText(MRROW_DEVICE_STATE), L"no fault, UEHFL");
}

// The key of the seed goes into 27 06 kh kl, from the routine in force: the
// placeholder, or one a build puts in its place.
TEST_F(MiralroHandlerTest, KeyRoutineFillsTheKeyRequest)
{
    const struct {
        const char* pszName;
        MiralroKeyRoutine pfnKey;
        WORD wSeed;
        BYTE abKey[2];
    } aCases[] = {
        {"Placeholder", nullptr, 0x1234, {0x89, 0x35}},
        {"PlaceholderOfZero", nullptr, 0x0000, {0x75, 0x43}},
        {"TheBuildsOwn", KeyOfTheBuild, 0x1234, {0xED, 0xCB}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MiralroSetKeyRoutine(c.pfnKey);
        EXPECT_EQ(Answer({0x27, 0x05}, miralro::OnRx_27_05, {0x67, 0x05, BYTE(c.wSeed >> 8), BYTE(c.wSeed)}), MRX_OK);
        BYTE abMsg[kMsgWorkBytes] = {0x27, 0x06, 0x00, 0x00};
        ASSERT_EQ(miralro::OnTx_27_06(abMsg, 4), 4u);
        EXPECT_EQ(abMsg[2], c.abKey[0]);
        EXPECT_EQ(abMsg[3], c.abKey[1]);
        EXPECT_EQ(Answer({0x27, 0x06, abMsg[2], abMsg[3]}, miralro::OnRx_27_06, {0x67, 0x06}), MRX_OK);
        EXPECT_EQ(Answer({0x27, 0x06, abMsg[2], abMsg[3]}, miralro::OnRx_27_06, {0x7F, 0x27, 0x35}), MRX_ABORT);
    }
    EXPECT_EQ(BoxTexts(), (std::vector<UINT>{22019, 22019, 22019})) << "each refused key";
}

// Component 1, then 2: 1 switched off before 2 goes on; 2 is switched on
// again every 2 s; a stop switches all five off.
TEST_F(MiralroHandlerTest, ComponentsOneThenTwoRefreshedEveryTwoSeconds)
{
    ScopedFrozenClock clock;
    Run1();
    EXPECT_TRUE(StartComponentTestMiralro(1, 0, 0, 0));
    EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x01, 1)}));
    EXPECT_TRUE(StartComponentTestMiralro(2, 0, 0, 0));
    EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x01, 0), Out(0x02, 1)}));
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        AdvanceTestClockMs(kMiralroRefreshMs - 1);
        Run1();
        EXPECT_TRUE(OutputRequests().empty());
        AdvanceTestClockMs(1);
        Run1();
        EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x02, 1)}));
    }
    StopComponentTestMiralro();
    EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x1F, 0)}));
    AdvanceTestClockMs(10 * kMiralroRefreshMs);
    Run1();
    EXPECT_TRUE(OutputRequests().empty()) << "nothing is on any more";
}

// A prime of 10 s: on, refreshed at 2, 4, 6 and 8 s, off once the 10 s have
// passed, and nothing after.
TEST_F(MiralroHandlerTest, TenSecondPrimeRefreshedThenEnded)
{
    ScopedFrozenClock clock;
    Run1();
    EXPECT_TRUE(FuelPrimeMiralro(10));
    EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x28, 1)}));
    std::vector<Bytes> sent;
    for (int ms = 0; ms < 14000; ms += 500) {
        AdvanceTestClockMs(500);
        Run1();
        for (const Bytes& b : OutputRequests()) sent.push_back(b);
    }
    EXPECT_EQ(sent, (std::vector<Bytes>{Out(0x28, 1), Out(0x28, 1), Out(0x28, 1), Out(0x28, 1), Out(0x28, 0)}));
}

// A stop while priming: the stop's 30 1F 07 00 leaves the priming output
// out, so 30 28 07 00 follows (before, the pump went on priming).
TEST_F(MiralroHandlerTest, StopWhilePrimingAlsoSwitchesThePrimingOff)
{
    ScopedFrozenClock clock;
    Run1();
    FuelPrimeMiralro(60);
    EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x28, 1)}));
    StopComponentTestMiralro();
    EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x1F, 0), Out(0x28, 0)}));
    AdvanceTestClockMs(60000);
    Run1();
    EXPECT_TRUE(OutputRequests().empty());
    // Priming switched off by the prime slot itself needs nothing more.
    FuelPrimeMiralro(60);
    OutputRequests();
    FuelPrimeMiralro(0);
    EXPECT_EQ(OutputRequests(), (std::vector<Bytes>{Out(0x28, 0)}));
}

// A refused CO2 value (or any answer but 7B) fails the write.
TEST_F(MiralroHandlerTest, CO2WriteAnswer)
{
    BYTE abMsg[kMsgWorkBytes] = {0x3B, 0x36, 0x00, 0x00};
    MiralroRun.bCO2Value = 0x77;
    ASSERT_EQ(miralro::OnTx_3B_36(abMsg, 4), 4u);
    EXPECT_EQ(abMsg[3], 0x77);
    EXPECT_EQ(Answer({0x3B, 0x36, 0x00, 0x77}, miralro::OnRx_3B_36, {0x7B, 0x36}), MRX_OK);
    EXPECT_FALSE(MiralroRun.fCO2Failed);
    EXPECT_EQ(CO2QueryMiralro(), 1);
    EXPECT_EQ(Answer({0x3B, 0x36, 0x00, 0x77}, miralro::OnRx_3B_36, {0x7F, 0x3B, 0x22}), MRX_OK);
    EXPECT_TRUE(MiralroRun.fCO2Failed);
    EXPECT_EQ(CO2QueryMiralro(), -1);
}

}  // namespace
