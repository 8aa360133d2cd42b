// The Miralpe module end to end over a COM port: the real module on the
// K-Line frame and the Miral layer, the real serial layer (a pty) and the
// simulated Miralpe unit. The identification's lengths, busy answers, the
// fault memory and its numbers, the operating state, the component
// sequence, fuel prime, the CO2 command, the block mode (entered by 71 A3
// 00), byte-by-byte sending and the lengths each Miral receiver takes.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_link.h"
#include "devices/kline/miralfi.h"
#include "devices/kline/miralpe.h"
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
const DWORD kGapMs = 10;
const UINT kIdsInvalidLength = 22003;
const UINT kIdsInvalidResponse = 22019;
const UINT kIdsInvalidKeyword = 22027;

using Bytes = std::vector<uint8_t>;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

class MiralpeModuleTest : public KLineModuleTestBase {
protected:
    void StartOn(SimSession& sim)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralpe, MiralpeValues, FALSE, kSimPort);
        StartMiralpe();
        ASSERT_TRUE(IsRunningMiralpe());
    }
    void StartRunning(SimSession& sim)
    {
        StartOn(sim);
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
    bool WaitStopped() { return PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs); }
};

struct IdentCase {
    const char* pszName;
    const char* pszModel;
    const wchar_t* pszNorvane;   // null: refused
};

// n 24 gives a Norvane number of seven characters, n 26 of eleven; n 25
// is refused with 22003 and ends the diagnosis.
TEST_F(MiralpeModuleTest, IdentificationLengths)
{
    const IdentCase aCases[] = {
        {"Short", "miralpe ident-bytes=24", L"252401A"},
        {"Long", "miralpe ident-bytes=26", L"25240199B07"},
        {"OddRefused", "miralpe ident-bytes=25", nullptr},
    };
    for (const IdentCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptClearLog();
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        if (c.pszNorvane) {
            StartRunning(sim);
            EXPECT_EQ(Text(MPROW_NORVANE_NUMBER), c.pszNorvane);
            EXPECT_EQ(Text(MPROW_DRAWING_NUMBER), L"1234567890/0000000123");
            EXPECT_EQ(Text(MPROW_SW_VERSION), L"0210/0307");
            EXPECT_TRUE(boxes_.Log().empty());
        } else {
            StartOn(sim);
            ASSERT_TRUE(WaitStopped());
            EXPECT_EQ(BoxTexts(), std::vector<UINT>{kIdsInvalidLength});
            EXPECT_EQ(CountOf(Heard(sim), {0x81}), 1) << "connected: no further attempt";
        }
        Release();
    }
}

// A busy answer to a value leaves it as it was and the round goes on; the
// same to the identification is a wrong answer.
TEST_F(MiralpeModuleTest, BusyAnswers)
{
    {
        SimSession sim(kSimPort, SimModel{"miralpe busy=3 busy-lid=0xC0 temp-raw=187"});
        StartRunning(sim);
        ASSERT_TRUE(WaitNote(sim, "miralpe busy"));
        ASSERT_TRUE(WaitHeard(sim, {0x21, 0xC0}, 5));
        EXPECT_TRUE(PumpMessagesUntil([] { return Byte(MPROW_TEMPERATURE) == 20; }, kBoundMs));
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
    SimSession sim(kSimPort, SimModel{"miralpe busy=1 busy-lid=0x80"});
    StartOn(sim);
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{kIdsInvalidResponse});
}

struct FaultCase {
    const char* pszName;
    const char* pszModel;
    BYTE bShown;
    const wchar_t* pszSummary;
    std::vector<BYTE> numbers;
};

// 57 00 gives "no fault"; five faults show three and count three; the
// codes 0x1004 and 0x0004 are unknown (0xFF), 0xFC04 is 4.
TEST_F(MiralpeModuleTest, FaultMemory)
{
    const FaultCase aCases[] = {
        {"None", "miralpe faults=0", 0, L"no fault", {}},
        {"FiveShowThree", "miralpe faults=5", 3, L"3 fault(s)", {2, 3, 4}},
        {"UnknownCodes", "miralpe faults=3 fault-codes=1004,0004,FC04", 3, L"3 fault(s)", {0xFF, 0xFF, 4}},
    };
    for (const FaultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartRunning(sim);
        ASSERT_TRUE(PumpMessagesUntil([] { return Byte(MPROW_FAULT_COUNT) != kFaultCountUnread; }, kBoundMs));
        EXPECT_EQ(Byte(MPROW_FAULT_COUNT), c.bShown);
        EXPECT_EQ(Text(MPROW_DEVICE_STATE), c.pszSummary);
        for (DWORD r = 0; r < kMiralpeFaultRecords; r++) {
            const DWORD dwRow = MPROW_FAULT_FIRST + r * kMiralpeFaultRecordRows;
            EXPECT_EQ(GetParAvail(dwRow) != 0, r < c.bShown) << r;
            if (r < c.numbers.size()) {
                EXPECT_EQ(Byte(dwRow + MPFP_FAULT), c.numbers[r]) << r;
            }
        }
        if (c.bShown) {
            // The record's outputs 0x05: the fan and the circulating pump.
            EXPECT_EQ(Text(MPROW_FAULT_FIRST + MPFP_STATE), L"CAF/CP");
            EXPECT_EQ(Byte(MPROW_FAULT_FIRST + MPFP_TEMPERATURE), 40);
        }
        EXPECT_EQ(HasFaultsMiralpe() != FALSE, c.bShown != 0);
        Release();
    }
}

TEST(MiralpeDecoders, FaultNumbersAndComponentCodes)
{
    const struct {
        WORD wCode;
        BYTE bNumber;
    } aCodes[] = {
        {0x1004, 0xFF}, {0x0004, 0xFF}, {0x0005, 0xFF}, {0xFC04, 4},   {0x0001, 1},    {0xF001, 1},
        {0x060C, 0x13}, {0x0013, 0x83}, {0x0A05, 0x84}, {0x081B, 0x8B}, {0x0608, 8},   {0x0C07, 6},
    };
    for (const auto& c : aCodes) EXPECT_EQ(MiralpeFaultNumber(c.wCode), c.bNumber) << std::hex << c.wCode;
    const BYTE abCodes[] = {0, 0x81, 0x82, 0x84, 0x88, 0xA0, 0};
    for (DWORD i = 0; i < sizeof(abCodes); i++) EXPECT_EQ(MiralpeComponentCode(i), abCodes[i]) << i;
}

// A state the table lacks shows the unknown text with its code.
TEST_F(MiralpeModuleTest, UnknownOperatingState)
{
    SimSession sim(kSimPort, SimModel{"miralpe state=0x4F"});
    StartRunning(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return !Text(MPROW_OPERATING_STATE).empty(); }, kBoundMs));
    EXPECT_EQ(Text(MPROW_OPERATING_STATE), L"Unknown state 79");
    EXPECT_EQ(BeginComponentTestMiralpe(), 0) << "not an off state";
}

// Component 1 then 2: 30 81 00, 30 81 11, 30 82 00; the stop 30 82 11. A
// prime of 59 s is 31 A1 00 1D; 600 s stays at the longest (kept to 8
// bits it became 44 s).
TEST_F(MiralpeModuleTest, ComponentSequenceAndPrime)
{
    SimSession sim(kSimPort, SimModel{"miralpe state=0x00"});
    StartRunning(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestMiralpe() == 1; }, kBoundMs));
    StartComponentTestMiralpe(1, 0, 0, 0);
    ASSERT_TRUE(WaitHeard(sim, {0x30, 0x81, 0x00}));
    StartComponentTestMiralpe(2, 0, 0, 0);
    ASSERT_TRUE(WaitHeard(sim, {0x30, 0x82, 0x00}));
    StopComponentTestMiralpe();
    ASSERT_TRUE(WaitHeard(sim, {0x30, 0x82, 0x11}));
    const std::vector<Bytes> heard = Heard(sim);
    std::vector<Bytes> switching;
    for (const Bytes& t : heard)
        if (t[0] == 0x30) switching.push_back(t);
    EXPECT_EQ(switching, (std::vector<Bytes>{{0x30, 0x81, 0x00}, {0x30, 0x81, 0x11}, {0x30, 0x82, 0x00}, {0x30, 0x82, 0x11}}));
    FuelPrimeMiralpe(59);
    EXPECT_TRUE(WaitHeard(sim, {0x31, 0xA1, 0x00, 0x1D}));
    FuelPrimeMiralpe(600);
    EXPECT_TRUE(WaitHeard(sim, {0x31, 0xA1, 0x00, 0xFF}));
    ComponentTestInfo info;
    GetComponentTestInfoMiralpe(&info);
    EXPECT_STREQ(info.szName[1], L"Circulating pump");
    EXPECT_STREQ(info.szName[2], L"Combustion air fan");
    EXPECT_STREQ(info.szName[0], L"");
    EXPECT_EQ(GetCapabilityMiralpe(CAP_CO2_ADJUST), 1);
    EXPECT_EQ(GetCapabilityMiralpe(CAP_CO2_ADJUST_COLD), 0);
    EXPECT_EQ(GetCapabilityMiralpe(static_cast<CapabilityCode>(23)), 0);
    EXPECT_TRUE(boxes_.Log().empty());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// Clearing waits through 7F 14 78 and reads the memory again.
TEST_F(MiralpeModuleTest, ClearingWaitsForThePendingAnswer)
{
    SimSession sim(kSimPort, SimModel{"miralpe faults=2 clear-waits=2"});
    StartRunning(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return Byte(MPROW_FAULT_COUNT) == 2; }, kBoundMs));
    ClearFaultsMiralpe();
    EXPECT_TRUE(WaitNote(sim, "miralpe faults cleared"));
    EXPECT_TRUE(PumpMessagesUntil([] { return Byte(MPROW_FAULT_COUNT) == 0; }, kBoundMs));
    EXPECT_EQ(CountOf(Heard(sim), {0x14, 0xFF, 0x00}), 1);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

struct CO2Case {
    const char* pszName;
    const char* pszModel;
    BOOL fResult;
    int iQuery;
};

// The CO2 value's outcome through the frame's failed flag: a refusal (a
// wrong answer, which ends the diagnosis) and a lost link fail (before,
// the exit's event alone released the slot and it reported success).
TEST_F(MiralpeModuleTest, CO2Command)
{
    const CO2Case aCases[] = {
        {"Confirmed", "miralpe", TRUE, 1},
        {"Refused", "miralpe co2-nak=0x22", FALSE, -1},
        {"LinkLost", "miralpe fault=silence fault-service=0x3B", FALSE, -1},
    };
    for (const CO2Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartRunning(sim);
        BYTE bMin = 0, bMax = 0, bValue = 0;
        CO2GetValuesMiralpe(&bMin, &bMax, &bValue);
        EXPECT_EQ(bMin, 95);
        EXPECT_EQ(bMax, 136);
        ASSERT_TRUE(CO2BeginMiralpe());
        EXPECT_FALSE(CO2BeginColdMiralpe());
        EXPECT_EQ(OnWorker([] { return CO2SetValueMiralpe(0x77); }), c.fResult);
        EXPECT_EQ(CO2QueryMiralpe(), c.iQuery);
        EXPECT_GE(CountOf(Heard(sim), {0x3B, 0xC3, 0x00, 0x77}), 1);
        Release();
    }
}

// The block request 31 A3 00 is confirmed by 71 A3 00; a write begins with
// 1B FF FF; afterwards the requested pass goes on without a new wake-up.
TEST_F(MiralpeModuleTest, BlockJobs)
{
    SimSession sim(kSimPort, SimModel{"miralpe faults=0"});
    StartRunning(sim);
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoMiralpe(&job));
    FlagAllForReading(&job);
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralpe(&job); }));
    ExpectTheUnitsImage(job);
    FlagForWriting(&job, 17, 0xC3);
    ASSERT_TRUE(OnWorker([&] { return EepromWriteMiralpe(&job); }));
    EXPECT_TRUE(WaitNote(sim, "block begin write"));
    EXPECT_TRUE(WaitNote(sim, "block write 11 C3"));
    const int nBefore = CountOf(Heard(sim), {0x21, 0xA0});
    EXPECT_TRUE(WaitHeard(sim, {0x21, 0xA0}, nBefore + 1));
    EXPECT_EQ(CountOf(Heard(sim), {0x81}), 1) << "no new connect after block mode";
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

// Key bytes E9 8F (the other Miral units') show 22027 and end the
// diagnosis without a further wake-up.
TEST_F(MiralpeModuleTest, WrongKeyBytesEndTheDiagnosis)
{
    SimSession sim(kSimPort, SimModel{"miralpe fault=wrongkey"});
    StartOn(sim);
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{kIdsInvalidKeyword});
    EXPECT_EQ(CountOf(Heard(sim), {0x81}), 1);
}

// Every request goes out a byte at a time with 10 ms after each byte, and
// the echo check holds.
TEST_F(MiralpeModuleTest, RequestsGoOutByteByByte)
{
    SimSession sim(kSimPort, SimModel{"miralpe"});
    StartRunning(sim);
    FreeTelegram tele = {};
    tele.bTarget = 0x01;
    tele.bSource = 0xF1;
    tele.cbData = 20;
    for (DWORD i = 0; i < tele.cbData; i++) tele.abData[i] = static_cast<BYTE>(0x3E + i);
    ASSERT_TRUE(SendFreeTelegramMiralpe(&tele));
    const Bytes request(tele.abData, tele.abData + tele.cbData);
    ASSERT_TRUE(WaitHeard(sim, request));
    const Bytes telegram = KLineTelegram(0x01, 0xF1, request);
    double dDeviceMs = 0, dEndMs = 0;
    ASSERT_TRUE(FindTelegramTimes(sim.Entries(), telegram, &dDeviceMs, &dEndMs));
    EXPECT_GE(dEndMs - dDeviceMs, static_cast<double>((telegram.size() - 1) * kGapMs));
    EXPECT_EQ(CountLines(22025, PLC_ERROR), 0) << "the echo check holds";
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// ---- the lengths each receiver takes -------------------------------------------------

struct LengthCase {
    const char* pszName;
    const KLineLineConstants* pLine;
    Bytes before;    // sent ahead of the answer
    bool fTaken;     // the telegram before is the answer; else it is skipped
};

// A format byte announcing 0 or more than 32 data bytes begins a telegram
// for the Miralfi's receiver, and none for the Miralpe's (and the
// family's), which skips it byte by byte and takes the answer behind it.
TEST(MiralReceivers, AcceptedLengths)
{
    Bytes longData(40, 0x11);
    const LengthCase aCases[] = {
        {"MiralfiEmpty", MiralfiValues.pLine, {0x80, 0xF1, 0x51, 0xC2}, true},
        {"MiralfiForty", MiralfiValues.pLine, KLineTelegram(0xF1, 0x51, longData), true},
        {"MiralpeEmptySkipped", MiralpeValues.pLine, {0x80, 0xF1, 0x01, 0x72}, false},
        {"MiralpeFortySkipped", MiralpeValues.pLine, KLineTelegram(0xF1, 0x01, longData), false},
    };
    for (const LengthCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        NBusLineGlobals globals(FALSE);
        NBusProtocolLines recorder;
        const BYTE bUnit = c.pLine->bTarget;
        const Bytes request = KLineTelegram(bUnit, 0xF1, {0x81});
        const Bytes answer = KLineTelegram(0xF1, bUnit, {0xC1, 0xD0, 0x8F});
        SimSession sim(kSimPort, "line baud=10400 format=8N1 delay=25\n" + HexText(request) + " -> " + HexText(c.before) +
                                     " ; the telegram under test\n-> " + HexText(answer) +
                                     " delay=150 ; then an answer after a quiet line\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        KLineLink link;
        ASSERT_TRUE(link.Init(c.pLine));
        ComSettings settings;
        KLineFillComSettings(c.pLine, kSimPort, &settings);
        ASSERT_TRUE(link.OpenCom(&settings));
        link.Start();
        link.Listen();
        const BYTE ab81[] = {0x81};
        ASSERT_TRUE(link.Exchange(ab81, sizeof(ab81)));
        DWORD cb = 0;
        const BYTE* pb = link.Answer(&cb);
        EXPECT_EQ(Bytes(pb, pb + cb), c.fTaken ? c.before : answer);
        link.Exit();
    }
}

}  // namespace
