// The Miralfi module end to end over a COM port: the real module on the
// K-Line frame and the Miral layer, the real serial layer (a pty) and the
// simulated Miralfi unit. The group decision (and a busy answer that
// decides nothing), the fault records, the actuator switching, fuel prime,
// clearing, the CO2 command (warm, cold, refused, lost), the block mode
// with its new wake-up, byte-by-byte sending and the long answers the
// Miralfi's receiver takes.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_link.h"
#include "devices/kline/miralfi.h"
#include "tests/support/kline_byte_gaps.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/miralet_block_cases.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 30000;
const BYTE kFaultCountUnread = 255;
const DWORD kGapMs = 10;   // the pause after each request byte

using Bytes = std::vector<uint8_t>;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

class MiralfiModuleTest : public KLineModuleTestBase {
protected:
    void StartOn(SimSession& sim)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralfi, MiralfiValues, FALSE, kSimPort);
        StartMiralfi();
        ASSERT_TRUE(IsRunningMiralfi());
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
    static size_t CountNotes(const SimSession& sim, const std::string& note)
    {
        const std::string log = sim.LogText();
        size_t n = 0;
        for (size_t i = log.find(note); i != std::string::npos; i = log.find(note, i + 1)) n++;
        return n;
    }
    // Where data was first heard after the index from; -1 if not.
    static int IndexOf(const std::vector<Bytes>& heard, const Bytes& data, size_t from = 0)
    {
        for (size_t i = from; i < heard.size(); i++)
            if (heard[i] == data) return static_cast<int>(i);
        return -1;
    }
};

const DWORD aGroup1Rows[] = {
    MFROW_FLAME_DETECTOR, MFROW_OPERATING_STATE, MFROW_GLOW_PLUG_POWER, MFROW_FUEL_PUMP_FREQUENCY,
    MFROW_CIRCULATING_PUMP, MFROW_VEHICLE_FAN, MFROW_SUMMER, MFROW_MAIN_SWITCH, MFROW_HEATER_REQUEST,
    MFROW_OVERHEAT,
};

struct GroupCase {
    const char* pszName;
    const char* pszModel;
    BYTE bGroup;
    int nDecisionRequests;   // 2A 01 01 heard at least this often before the group's first own entry
};

// The answer to 2A 01 01 decides the group; a busy answer decides nothing
// (before, 7F 2A 21 or 7F 2A 78 put a group-1 unit into group 2 for the
// whole connection). Group 2 is served with 21 30 to 21 36 only, its ten
// group-1 rows stay unavailable.
TEST_F(MiralfiModuleTest, TheAnswerTo2A0101DecidesTheGroup)
{
    const GroupCase aCases[] = {
        {"Positive", "miralfi group=1", 1, 1},
        {"Negative", "miralfi group=2", 2, 1},
        {"BusyAskedAgainThenPositive", "miralfi group=1 busy=2 busy-code=0x21", 1, 3},
        {"PendingWaitedForThenPositive", "miralfi group=1 busy=1 busy-code=0x78", 1, 1},
        {"BusyThenNegative", "miralfi group=2 busy=1 busy-code=0x21", 2, 2},
    };
    for (const GroupCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        const Bytes firstOwn = c.bGroup == 1 ? Bytes{0x2A, 0x01, 0x02} : Bytes{0x21, 0x36};
        ASSERT_TRUE(WaitHeard(sim, firstOwn));
        ASSERT_TRUE(WaitHeard(sim, c.bGroup == 1 ? Bytes{0x2A, 0x01, 0x05} : Bytes{0x21, 0x35}, 2));
        const std::vector<Bytes> heard = Heard(sim);
        const int iFirstOwn = IndexOf(heard, firstOwn);
        int nDecisions = 0;
        for (int i = 0; i < iFirstOwn; i++) nDecisions += heard[i] == Bytes{0x2A, 0x01, 0x01};
        EXPECT_GE(nDecisions, c.nDecisionRequests);
        EXPECT_EQ(Miralfi.bVariant, c.bGroup);
        for (const Bytes& t : heard) {
            if (c.bGroup == 1) {
                EXPECT_NE(t[0], 0x21) << "a group-2 entry to a group-1 unit";
            } else {
                EXPECT_FALSE(t == (Bytes{0x2A, 0x01, 0x02}) || t == (Bytes{0x2A, 0x01, 0x05}));
            }
        }
        for (DWORD dwRow : aGroup1Rows) EXPECT_EQ(GetParAvail(dwRow) != 0, c.bGroup == 1) << dwRow;
        // Both groups carry the temperature (raw 187: 20 degrees).
        ASSERT_TRUE(PumpMessagesUntil([] { return Byte(MFROW_TEMPERATURE) == 20; }, kBoundMs));
        EXPECT_EQ(frame_.StopRequests(), 0);
        EXPECT_TRUE(boxes_.Log().empty());
        Release();
    }
}

// The identification's 63 data bytes (more than the family's 32) and the
// group-1 values.
TEST_F(MiralfiModuleTest, IdentificationAndGroupOneValues)
{
    SimSession sim(kSimPort, SimModel{"miralfi group=1 state=0x15 inputs=0x4D"});
    StartOn(sim);
    EXPECT_EQ(Text(MFROW_DRAWING_NUMBER), L"DN12345678");
    EXPECT_EQ(Text(MFROW_HW_VERSION), L"HW-MIRALFI/3");
    EXPECT_EQ(Text(MFROW_SW_VERSION), L"SW-MIRALFI/0105");
    EXPECT_EQ(Text(MFROW_HOMOLOGATION_NUMBER), L"E1234");
    EXPECT_EQ(Text(MFROW_VEHICLE_CODE), L"123456789A");
    EXPECT_EQ(Text(MFROW_TESTER_CODE), L"TC-0000042");
    EXPECT_EQ(Text(MFROW_MANUFACTURE_DATE), L"15.03.2024");
    ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x02}, 2));
    EXPECT_NE(Text(MFROW_OPERATING_STATE).find(L"Combustion process full load"), std::wstring::npos);
    double dHertz = 0;
    GetParValue(MFROW_FUEL_PUMP_FREQUENCY, PVK_DOUBLE, sizeof(dHertz), &dHertz);
    EXPECT_DOUBLE_EQ(dHertz, 2.0);   // divisor 50
    EXPECT_EQ(Byte(MFROW_GLOW_PLUG_POWER), 40);
    EXPECT_EQ(Byte(MFROW_OVERHEAT), 1);
    EXPECT_EQ(Byte(MFROW_CO2), 120);
    EXPECT_EQ(BeginComponentTestMiralfi(), 0) << "a group-1 heater that burns";
}

struct FaultCase {
    const char* pszName;
    const char* pszModel;
    BYTE bCount;
    DWORD nShown;
    const wchar_t* pszSummary;
};

// Count 0 gives "no fault"; more than three records show three, with the
// count as the unit gives it; 0x9802 with status kind 1 is fault 4 (the
// other way round than its neighbours), 0x9801 with kind 2 fault 3.
TEST_F(MiralfiModuleTest, FaultRecords)
{
    const FaultCase aCases[] = {
        {"None", "miralfi faults=0", 0, 0, L"no fault"},
        {"FourThreeShown", "miralfi faults=4", 4, 3, L"4 fault(s)"},
        {"OverheatFlagInTheSummary", "miralfi faults=1 inputs=0x4D", 1, 1, L"1 fault(s), UEHFL"},
    };
    for (const FaultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        // The overheat flag comes with 2A 01 02, after the first fault answer.
        ASSERT_TRUE(PumpMessagesUntil([&] { return Text(MFROW_DEVICE_STATE) == c.pszSummary; }, kBoundMs));
        EXPECT_EQ(Byte(MFROW_FAULT_COUNT), c.bCount);
        EXPECT_EQ(Text(MFROW_DEVICE_STATE), c.pszSummary);
        EXPECT_EQ(HasFaultsMiralfi() != FALSE, c.bCount != 0);
        for (DWORD r = 0; r < kMiralfiFaultRecords; r++) {
            const DWORD dwRow = MFROW_FAULT_FIRST + r * kMiralfiFaultRecordRows;
            EXPECT_EQ(GetParAvail(dwRow) != 0, r < c.nShown) << r;
        }
        if (c.nShown == 3) {
            EXPECT_EQ(Text(MFROW_FAULT_FIRST + MFFP_CODE), L"9800/21");
            EXPECT_EQ(Byte(MFROW_FAULT_FIRST + MFFP_FAULT), 2);
            EXPECT_EQ(Byte(MFROW_FAULT_FIRST + kMiralfiFaultRecordRows + MFFP_FAULT), 3);    // 0x9801, kind 2
            EXPECT_EQ(Byte(MFROW_FAULT_FIRST + 2 * kMiralfiFaultRecordRows + MFFP_FAULT), 4);  // 0x9802, kind 1
        }
        Release();
    }
}

// Until the first fault answer the count reads 255 (faults assumed); a
// refused fault request is asked for again without a word.
TEST_F(MiralfiModuleTest, CountReads255UntilTheFirstFaultAnswer)
{
    SimSession sim(kSimPort, SimModel{"miralfi nak=0x18:0x22"});
    StartOn(sim);
    ASSERT_TRUE(WaitHeard(sim, {0x18, 0x00, 0xFF, 0x00}, 3));
    EXPECT_EQ(Byte(MFROW_FAULT_COUNT), kFaultCountUnread);
    EXPECT_TRUE(HasFaultsMiralfi());
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST(MiralfiDecoders, FaultNumbers)
{
    const struct {
        WORD wCode;
        BYTE bStatus;
        BYTE bNumber;
    } aCases[] = {
        {0x9802, 0x01, 4},   {0x9802, 0x02, 132}, {0x9802, 0x31, 4},  {0x9801, 0x01, 131}, {0x9801, 0x00, 3},
        {0x9000, 0x05, 1},   {0x9820, 0x01, 136}, {0x9820, 0x0F, 8},  {0x9824, 0x01, 19},  {0x9812, 0x01, 255},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(MapFaultCodeMiralfi(c.wCode, c.bStatus), c.bNumber) << std::hex << c.wCode << " " << int(c.bStatus);
}

// A new component while one is on gives the outputs back first (30 3F 00
// 00), then switches the new one (30 mm 07 FF); the stop gives them back.
// A prime of 61 s in group 1 is 31 01 1E; clearing sends 14 FF 00 and, in
// group 1, 31 02, and waits through 7F 14 78.
TEST_F(MiralfiModuleTest, ComponentsPrimeAndClearing)
{
    SimSession sim(kSimPort, SimModel{"miralfi group=1 faults=1 clear-waits=2 clear-code=0x78"});
    StartOn(sim);
    StartComponentTestMiralfi(1, 0, 0, 0);
    ASSERT_TRUE(WaitHeard(sim, {0x30, 0x01, 0x07, 0xFF}));
    StartComponentTestMiralfi(3, 0, 0, 0);
    ASSERT_TRUE(WaitHeard(sim, {0x30, 0x04, 0x07, 0xFF}));
    StopComponentTestMiralfi();
    ASSERT_TRUE(WaitHeard(sim, {0x30, 0x3F, 0x00, 0x00}, 2));
    std::vector<Bytes> heard = Heard(sim);
    const int iFirst = IndexOf(heard, {0x30, 0x01, 0x07, 0xFF});
    const int iBack = IndexOf(heard, {0x30, 0x3F, 0x00, 0x00}, iFirst);
    const int iSecond = IndexOf(heard, {0x30, 0x04, 0x07, 0xFF});
    EXPECT_TRUE(iFirst < iBack && iBack < iSecond) << iFirst << " " << iBack << " " << iSecond;

    FuelPrimeMiralfi(61);
    EXPECT_TRUE(WaitHeard(sim, {0x31, 0x01, 0x1E}));
    ClearFaultsMiralfi();
    EXPECT_TRUE(WaitHeard(sim, {0x31, 0x02}));
    EXPECT_TRUE(WaitNote(sim, "miralfi faults cleared"));
    ASSERT_TRUE(PumpMessagesUntil([] { return Byte(MFROW_FAULT_COUNT) == 0; }, kBoundMs));
    EXPECT_EQ(CountOf(Heard(sim), {0x14, 0xFF, 0x00}), 1) << "the waits send nothing";
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// In group 2 a prime switches the outputs 0x28 on instead.
TEST_F(MiralfiModuleTest, PrimeInGroupTwoSwitchesOutputs)
{
    SimSession sim(kSimPort, SimModel{"miralfi group=2"});
    StartOn(sim);
    ASSERT_TRUE(WaitHeard(sim, {0x21, 0x36}));
    EXPECT_EQ(BeginComponentTestMiralfi(), 1);
    FuelPrimeMiralfi(30);
    EXPECT_TRUE(WaitHeard(sim, {0x30, 0x28, 0x07, 0xFF}));
    EXPECT_EQ(CountOf(Heard(sim), {0x31, 0x01, 0x0F}), 0);
}

// The group-2 priming switches outputs on with no end of their own: a stop
// of the diagnosis gives them back to the unit (30 3F 00 00) before the run
// ends. Before, the pump kept priming after KDS had gone.
TEST_F(MiralfiModuleTest, StopWhileOutputsAreOnGivesThemBack)
{
    SimSession sim(kSimPort, SimModel{"miralfi group=2"});
    StartOn(sim);
    ASSERT_TRUE(WaitHeard(sim, {0x21, 0x36}));
    FuelPrimeMiralfi(30);
    ASSERT_TRUE(WaitHeard(sim, {0x30, 0x28, 0x07, 0xFF}));
    StopMiralfi();
    EXPECT_TRUE(WaitHeard(sim, {0x30, 0x3F, 0x00, 0x00}));
    EXPECT_EQ(CountOf(Heard(sim), {0x30, 0x28, 0x07, 0xFF}), 1);
}

struct CO2Case {
    const char* pszName;
    const char* pszModel;
    bool fCold;
    BOOL fResult;
    int iQuery;
    bool fSent;   // 3B 36 00 vv went out
};

// The warm CO2 command's outcome through the frame's failed flag: refused
// or lost fails (before, a lost link woke the slot and it reported success).
// The cold adjustment has no telegram for the value: it fails at once and
// sends nothing (before, it waited until the link was lost or the module
// ended).
TEST_F(MiralfiModuleTest, CO2Command)
{
    const CO2Case aCases[] = {
        {"WarmConfirmed", "miralfi", false, TRUE, 1, true},
        {"WarmRefused", "miralfi co2-nak=0x22", false, FALSE, -1, true},
        {"WarmLinkLost", "miralfi fault=silence fault-service=0x3B", false, FALSE, -1, true},
        {"ColdFailsAtOnce", "miralfi", true, FALSE, -1, false},
    };
    for (const CO2Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        ASSERT_TRUE(c.fCold ? CO2BeginColdMiralfi() : CO2BeginMiralfi());
        EXPECT_EQ(OnWorker([] { return CO2SetValueMiralfi(0x82); }), c.fResult);
        EXPECT_EQ(CO2QueryMiralfi(), c.iQuery);
        EXPECT_EQ(CountOf(Heard(sim), {0x3B, 0x36, 0x00, 0x82}) > 0, c.fSent);
        if (c.fResult) {
            EXPECT_NE(sim.LogText().find("miralfi co2 82"), std::string::npos);
        }
        Release();
    }
}

// Every request goes out a byte at a time with 10 ms after each byte (the
// simulator's log: the last byte of a long request comes at least the
// gaps after the answer before it), and the echo check holds.
TEST_F(MiralfiModuleTest, RequestsGoOutByteByByte)
{
    SimSession sim(kSimPort, SimModel{"miralfi"});
    StartOn(sim);
    FreeTelegram tele = {};
    tele.bTarget = 0x51;
    tele.bSource = 0xF1;
    tele.cbData = 20;
    for (DWORD i = 0; i < tele.cbData; i++) tele.abData[i] = static_cast<BYTE>(0x3E + i);
    ASSERT_TRUE(SendFreeTelegramMiralfi(&tele));
    Bytes request(tele.abData, tele.abData + tele.cbData);
    ASSERT_TRUE(WaitHeard(sim, request));
    ASSERT_TRUE(WaitNote(sim, "miralfi request 3E 3F"));
    // By the host's clock: the tester cannot begin before the answer ahead
    // of it is out, and its last byte follows the first by the gaps.
    const Bytes telegram = KLineTelegram(0x51, 0xF1, request);
    double dLastDeviceMs = 0, dLastTesterMs = 0;
    ASSERT_TRUE(FindTelegramTimes(sim.Entries(), telegram, &dLastDeviceMs, &dLastTesterMs));
    EXPECT_GE(dLastTesterMs - dLastDeviceMs, static_cast<double>((telegram.size() - 1) * kGapMs));
    EXPECT_EQ(CountLines(22025, PLC_ERROR), 0) << "the echo check holds";
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// A block job in raw block mode, then a new wake-up and on with the
// requested pass (not the initial one).
TEST_F(MiralfiModuleTest, BlockJobThenANewWakeUp)
{
    SimSession sim(kSimPort, SimModel{"miralfi faults=0"});
    StartOn(sim);
    ASSERT_TRUE(WaitHeard(sim, {0x18, 0x00, 0xFF, 0x00}));
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoMiralfi(&job));
    EXPECT_EQ(job.wFirst, 1);
    EXPECT_EQ(job.wEnd, 256);
    FlagAllForReading(&job);
    const size_t nWakeupsBefore = CountNotes(sim, "kline wakeup");
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralfi(&job); })) << sim.LogText();
    ExpectTheUnitsImage(job);
    FlagForWriting(&job, 9, 0x5A);
    ASSERT_TRUE(OnWorker([&] { return EepromWriteMiralfi(&job); })) << sim.LogText();
    EXPECT_TRUE(WaitNote(sim, "block begin write")) << "the Miralfi sends 1B FF FF";
    EXPECT_TRUE(WaitNote(sim, "block write 09 5A"));
    // A wake-up after each job, and the requested pass goes on without the
    // initial pass (one 1A 80 only).
    EXPECT_TRUE(PumpMessagesUntil([&] { return CountNotes(sim, "kline wakeup") >= nWakeupsBefore + 2; }, kBoundMs));
    const int n18 = CountOf(Heard(sim), {0x18, 0x00, 0xFF, 0x00});
    EXPECT_TRUE(WaitHeard(sim, {0x18, 0x00, 0xFF, 0x00}, n18 + 1));
    EXPECT_EQ(CountOf(Heard(sim), {0x1A, 0x80}), 1);
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

// The Miralfi's receiver takes format bytes announcing 0 to 127 data bytes;
// the Miralpe's, as the family's, 1 to 32 (others are skipped byte by byte).
TEST(MiralLengths, AcceptedFormatBytes)
{
    EXPECT_EQ(MiralfiValues.pLine->bMinData, 0);
    EXPECT_EQ(MiralfiValues.pLine->bMaxData, 127);
    EXPECT_EQ(MiralfiValues.pLine->dwByteGapMs, kGapMs);
    EXPECT_EQ(MiralfiValues.pLine->dwAnswerTimeoutMs, 1000u);
    EXPECT_EQ(MiralfiValues.pLine->dwLineIdleMs, 55u);
}

}  // namespace
