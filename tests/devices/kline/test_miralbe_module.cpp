// The Miralbe module end to end over a COM port: the real module on the
// K-Line frame with its own framer, the real serial layer (a pty at 9600 Bd
// 8E1) and the simulated Miralbe unit. Identification, operating data and
// fault records, clearing, the component test in the unit's test mode with
// its keep-alive, the CO2 value, the EEPROM chunks and refusals, the
// receiver's faults, the probe, and a lost link that ends the diagnosis.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralbe.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/miralbe_telegrams.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 30000;
const UINT kIdsInvalidResponse = 22019;
const UINT kIdsInvalidLength = 22003;
const UINT kIdsTimeout = 22021;
const UINT kIdsChecksum = 22024;
const UINT kIdsNoCommunication = 21021;

using Bytes = std::vector<uint8_t>;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

class MiralbeModuleTest : public KLineModuleTestBase {
protected:
    // The unit on the pty, the module on the frame, started and through
    // its initial pass.
    void StartOn(SimSession& sim)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralbe, MiralbeValues, FALSE, kSimPort);
        StartMiralbe();
        ASSERT_TRUE(IsRunningMiralbe());
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
    static std::vector<Bytes> Requests(const SimSession& sim) { return MiralbeRequests(sim.Bytes("tester")); }
    static bool WaitHeard(const SimSession& sim, const Bytes& data, int n = 1)
    {
        return PumpMessagesUntil([&] { return MiralbeCountOf(Requests(sim), data) >= n; }, kBoundMs);
    }
    static bool WaitNote(const SimSession& sim, const std::string& note)
    {
        return PumpMessagesUntil([&] { return sim.LogText().find(note) != std::string::npos; }, kBoundMs);
    }
    static double Double(DWORD dwRow)
    {
        double d = 0;
        GetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
        return d;
    }
    bool WaitStopped() { return PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs); }
};

// Identification, fuel type and the first operating data, from the
// requests the unit must see byte for byte.
TEST_F(MiralbeModuleTest, ReachesTheCyclicPollWithItsValues)
{
    SimSession sim(kSimPort, SimModel{"miralbe faults=0 state=0x15 inputs=0x24 outputs=0x05"});
    StartOn(sim);
    ASSERT_TRUE(WaitHeard(sim, {0x0B}, 2));
    const Bytes tester = sim.Bytes("tester");
    const Bytes identification = {0x3F, 0x03, 0x6B, 0x00, 0x57};
    ASSERT_GE(tester.size(), identification.size());
    EXPECT_EQ(Bytes(tester.begin(), tester.begin() + 5), identification) << "the first telegram on the wire";
    const Bytes operating = {0x3F, 0x03, 0x6B, 0x0B, 0x5C};
    EXPECT_NE(std::search(tester.begin(), tester.end(), operating.begin(), operating.end()), tester.end());
    ASSERT_TRUE(PumpMessagesUntil([] { return !ParText(MBROW_OPERATING_STATE).empty(); }, kBoundMs));
    EXPECT_EQ(ParText(MBROW_CUSTOMER_ID), L"12345678");
    EXPECT_EQ(ParText(MBROW_DATE), L"21/19");
    EXPECT_EQ(ParText(MBROW_SW_VERSION), L"42");
    EXPECT_EQ(ParText(MBROW_FUEL_TYPE), L"Diesel");
    EXPECT_NE(ParText(MBROW_OPERATING_STATE).find(L"Combustion process full load"), std::wstring::npos);
    LONG lTemperature = 0;
    GetParValue(MBROW_TEMPERATURE, PVK_SDWORD, sizeof(lTemperature), &lTemperature);
    EXPECT_EQ(lTemperature, 20);
    EXPECT_NEAR(Double(MBROW_SUPPLY_VOLTAGE), 12.2868, 0.001);
    EXPECT_DOUBLE_EQ(Double(MBROW_PUMP_FREQUENCY), 2.0);
    EXPECT_EQ(ParByte(MBROW_FAN_POWER), 50);
    EXPECT_EQ(ParByte(MBROW_GLOW_PLUG_POWER), 40);
    EXPECT_EQ(ParByte(MBROW_FAN), 1);
    EXPECT_EQ(ParByte(MBROW_GLOW_PLUG), 0);
    EXPECT_EQ(ParByte(MBROW_CIRCULATING_PUMP), 1);
    EXPECT_EQ(ParByte(MBROW_MAIN_SWITCH), 1);
    EXPECT_EQ(ParByte(MBROW_FLAME), 1);
    EXPECT_EQ(ParByte(MBROW_OVERHEAT), 0);
    EXPECT_EQ(GetCapabilityMiralbe(CAP_CO2_ADJUST), 1);
    EXPECT_EQ(GetCapabilityMiralbe(CAP_CLEAR_FAULTS), 3);
    EXPECT_EQ(GetCapabilityMiralbe(CAP_FUEL_PRIME), 0);
    EXPECT_EQ(frame_.StopRequests(), 0);
    EXPECT_TRUE(BoxTexts().empty());
}

struct FaultListCase {
    const char* pszName;
    const char* pszModel;
    BYTE bCount;
    DWORD nStored;
    const wchar_t* pszSummary;
    BYTE abNumbers[3];
};

// One record per request (04 nn) until the end answer; a fourth record is
// counted and not stored. The overheat flag joins the summary.
TEST_F(MiralbeModuleTest, FaultRecordsOneAtATime)
{
    const FaultListCase aCases[] = {
        {"None", "miralbe faults=0", 0, 0, L"no fault", {}},
        {"TwoWithOverheat", "miralbe faults=2 inputs=0x44", 2, 2, L"2 fault(s), UEHFL", {10, 148}},
        {"FourThreeStored", "miralbe faults=4", 4, 3, L"4 fault(s)", {10, 148, 9}},
    };
    for (const FaultListCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        ASSERT_TRUE(WaitHeard(sim, {0x04, static_cast<uint8_t>(c.bCount + 1)}, 2));
        ASSERT_TRUE(PumpMessagesUntil([&] { return ParText(MBROW_DEVICE_STATE) == c.pszSummary; }, kBoundMs))
            << ParText(MBROW_DEVICE_STATE).c_str();
        EXPECT_EQ(ParByte(MBROW_FAULT_COUNT), c.bCount);
        EXPECT_EQ(HasFaultsMiralbe() != FALSE, c.bCount != 0);
        for (DWORD r = 0; r < kMiralbeFaultRecords; r++) {
            const DWORD dwRow = MBROW_FAULT_FIRST + r * kMiralbeFaultRecordRows;
            EXPECT_EQ(GetParAvail(dwRow) != 0, r < c.nStored) << r;
            if (r < c.nStored) {
                EXPECT_EQ(ParByte(dwRow + MBFP_FAULT), c.abNumbers[r]) << r;
            }
        }
        if (c.nStored) {
            EXPECT_EQ(ParText(MBROW_FAULT_FIRST + MBFP_CODE), L"00/02");
            EXPECT_EQ(ParByte(MBROW_FAULT_FIRST + MBFP_COUNTER), 1);
        }
        EXPECT_EQ(GetParAvail(MBROW_ADAPTER_SERIAL), 0) << "the row behind the third record stays the adapter's";
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
}

TEST_F(MiralbeModuleTest, ClearingSends05Then9402AndReadsTheListAgain)
{
    SimSession sim(kSimPort, SimModel{"miralbe faults=2"});
    StartOn(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return ParByte(MBROW_FAULT_COUNT) == 2; }, kBoundMs));
    ClearFaultsMiralbe();
    ASSERT_TRUE(WaitHeard(sim, {0x94, 0x02}));
    ASSERT_TRUE(PumpMessagesUntil([] { return ParByte(MBROW_FAULT_COUNT) == 0; }, kBoundMs));
    const std::vector<Bytes> heard = Requests(sim);
    const auto clear = std::find(heard.begin(), heard.end(), Bytes{0x05});
    ASSERT_NE(clear, heard.end());
    EXPECT_EQ(std::find(heard.begin(), clear, Bytes{0x94, 0x02}), clear) << "94 02 after 05";
    EXPECT_EQ(ParText(MBROW_DEVICE_STATE), L"no fault");
}

// The test mode is entered with 9E only while the heater is off, kept alive
// with a 9E every 5 s and left with 9F; component 3 is the mask 04.
TEST_F(MiralbeModuleTest, ComponentTestInTestModeKeptAlive)
{
    SimSession sim(kSimPort, SimModel{"miralbe faults=0 state=0x00"});
    StartOn(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return !ParText(MBROW_OPERATING_STATE).empty(); }, kBoundMs));
    ComponentTestInfo info;
    GetComponentTestInfoMiralbe(&info);
    EXPECT_STREQ(info.szName[1], L"Circulating pump");
    EXPECT_STREQ(info.szName[3], L"Glow plug");
    EXPECT_STREQ(info.szName[5], L"Vehicle fan relais");
    EXPECT_STREQ(info.szName[6], L"");
    EXPECT_EQ(BeginComponentTestMiralbe(), -1);
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestMiralbe() == 1; }, kBoundMs));
    EXPECT_TRUE(StartComponentTestMiralbe(3, 0, 0, 0));
    ASSERT_TRUE(WaitNote(sim, "miralbe component 04"));
    const Bytes tester = sim.Bytes("tester");
    const Bytes mask = {0x3F, 0x04, 0x6B, 0x0C, 0x04, 0x58};
    EXPECT_NE(std::search(tester.begin(), tester.end(), mask.begin(), mask.end()), tester.end());
    ASSERT_TRUE(WaitNote(sim, "miralbe keep-alive")) << "9E again while the test mode is on";
    StopComponentTestMiralbe();
    ASSERT_TRUE(WaitNote(sim, "miralbe test mode off"));
    ASSERT_TRUE(PumpMessagesUntil([] { return !MiralbeRun.fTestMode; }, kBoundMs));
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST_F(MiralbeModuleTest, NoComponentTestWhileBurning)
{
    SimSession sim(kSimPort, SimModel{"miralbe faults=0 state=0x15"});
    StartOn(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return !ParText(MBROW_OPERATING_STATE).empty(); }, kBoundMs));
    EXPECT_EQ(BeginComponentTestMiralbe(), 0);
    ASSERT_TRUE(WaitHeard(sim, {0x0B}, 3));
    EXPECT_EQ(MiralbeCountOf(Requests(sim), {0x9E}), 0);
}

// The CO2 value is confirmed by 93 with byte 5 not FF; a refusal and a lost
// link both fail the call. Before, a lost link woke the waiting worker with
// success.
TEST_F(MiralbeModuleTest, CO2ValueConfirmedRefusedOrLost)
{
    struct Co2Case {
        const char* pszName;
        const char* pszModel;
        BOOL fResult;
        int iQuery;
        bool fStops;
    };
    const Co2Case aCases[] = {
        {"Confirmed", "miralbe faults=0", TRUE, 1, false},
        {"Refused", "miralbe faults=0 co2-refuse=1", FALSE, -1, false},
        {"LinkLost", "miralbe faults=0 fault=silence fault-service=0x92", FALSE, -1, true},
    };
    for (const Co2Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        BYTE bMin = 0, bMax = 0, bValue = 0;
        CO2GetValuesMiralbe(&bMin, &bMax, &bValue);
        EXPECT_EQ(bMin, 105);
        EXPECT_EQ(bMax, 136);
        EXPECT_EQ(bValue, 120);
        EXPECT_TRUE(CO2BeginMiralbe());
        EXPECT_EQ(OnWorker([] { return CO2SetValueMiralbe(0x78); }), c.fResult);
        EXPECT_EQ(CO2QueryMiralbe(), c.iQuery);
        EXPECT_GE(MiralbeCountOf(Requests(sim), {0x92, 0x04, 0x78}), 1);
        if (c.fStops) {
            ASSERT_TRUE(WaitStopped());
            EXPECT_EQ(MiralbeCountOf(Requests(sim), {0x00}), 1) << "no reconnect";
            EXPECT_TRUE(BoxTexts().empty()) << "the transport logged the loss; no box after a connection";
        } else {
            EXPECT_EQ(frame_.StopRequests(), 0);
        }
        Release();
    }
}

// Thirteen pending cells in a row go as one request for twelve and one for
// one; the values land in the job's cells.
TEST_F(MiralbeModuleTest, EepromReadInChunksOfTwelve)
{
    SimSession sim(kSimPort, SimModel{"miralbe faults=0"});
    StartOn(sim);
    EepromJob job = MiralbeNewJob();
    for (WORD a = 0x10; a < 0x1D; a++) job.pCells[a].bFlags = CELL_READ;
    job.pCells[0x30].bFlags = CELL_READ;
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralbe(&job); }));
    const std::vector<Bytes> heard = Requests(sim);
    EXPECT_EQ(MiralbeCountOf(heard, {0x06, 0x03, 0x01, 0x10, 0x0C}), 1);
    EXPECT_EQ(MiralbeCountOf(heard, {0x06, 0x03, 0x01, 0x1C, 0x01}), 1);
    EXPECT_EQ(MiralbeCountOf(heard, {0x06, 0x03, 0x01, 0x30, 0x01}), 1);
    for (WORD a : {0x10, 0x15, 0x1B, 0x1C, 0x30}) {
        EXPECT_EQ(job.pCells[a].bValue, static_cast<BYTE>(a ^ kMiralbeSimCellPattern)) << a;
        EXPECT_EQ(job.pCells[a].bFlags, CELL_VALID) << a;
    }
    EXPECT_EQ(job.pCells[0x1D].bFlags, 0);
    FreeDataset(&job);
    BYTE b = 0;
    ASSERT_TRUE(OnWorker([&] { return EepromReadCellMiralbe(0x42, &b); }));
    EXPECT_EQ(b, 0x42 ^ kMiralbeSimCellPattern);
}

struct WriteCase {
    const char* pszName;
    const char* pszModel;
    BOOL fResult;
    int cFirstCellRequests;   // 07 03 01 10 01 AB on the wire
    int cSecondCellRequests;
    bool fBox;                // 22019
};

// A refusal (A2) of a write is taken once per cell; the second one fails
// the job with 22019 and the cells behind it stay pending.
TEST_F(MiralbeModuleTest, EepromWriteRetriesARefusalOnce)
{
    const WriteCase aCases[] = {
        {"Accepted", "miralbe faults=0", TRUE, 1, 1, false},
        {"RefusedOnceEachCell", "miralbe faults=0 write-refusals=1", TRUE, 2, 2, false},
        {"RefusedTwice", "miralbe faults=0 write-refusals=2", FALSE, 2, 0, true},
    };
    for (const WriteCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        MsgBoxScriptClearLog();
        EepromJob job = MiralbeNewJob();
        job.pCells[0x10] = {0xAB, CELL_WRITE | CELL_CHANGED, 0};
        job.pCells[0x11] = {0x01, CELL_WRITE | CELL_CHANGED, 0};
        EXPECT_EQ(OnWorker([&] { return EepromWriteMiralbe(&job); }), c.fResult);
        const std::vector<Bytes> heard = Requests(sim);
        EXPECT_EQ(MiralbeCountOf(heard, {0x07, 0x03, 0x01, 0x10, 0x01, 0xAB}), c.cFirstCellRequests);
        EXPECT_EQ(MiralbeCountOf(heard, {0x07, 0x03, 0x01, 0x11, 0x01, 0x01}), c.cSecondCellRequests);
        EXPECT_EQ(BoxTexts() == std::vector<UINT>{kIdsInvalidResponse}, c.fBox);
        if (!c.fResult) {
            EXPECT_TRUE(job.pCells[0x11].bFlags & CELL_WRITE) << "the cell behind the refused one stays pending";
        }
        FreeDataset(&job);
        Release();
    }
}

TEST_F(MiralbeModuleTest, SingleCellWriteRunsTheInitialPassAgain)
{
    SimSession sim(kSimPort, SimModel{"miralbe faults=0"});
    StartOn(sim);
    ASSERT_TRUE(OnWorker([] { return EepromWriteCellMiralbe(0x20, 0x33); }));
    const std::vector<Bytes> heard = Requests(sim);
    EXPECT_EQ(MiralbeCountOf(heard, {0x07, 0x03, 0x01, 0x20, 0x01, 0x33}), 1);
    EXPECT_EQ(MiralbeCountOf(heard, {0x00}), 2);
    EXPECT_TRUE(WaitNote(sim, "miralbe write 20 33"));
}

struct LineFaultCase {
    const char* pszName;
    const char* pszModel;
    UINT idLine;          // error line that must be there
    const char* pszRx;    // an Rx line that must be there, or null
    bool fStops;          // the link is lost (connected: no box)
};

// The receiver's faults: refused length bytes (2 and 33) and their
// resynchronisation, a spoilt XOR, an answer cut short. A telegram the
// receiver refuses is a protocol line; a try without an answer is
// repeated, and the fifth ends the diagnosis without a reconnect.
TEST_F(MiralbeModuleTest, ReceiverFaults)
{
    const LineFaultCase aCases[] = {
        {"LengthTwoAndThirtyThreeResync", "miralbe faults=0 fault=noise fault-service=0x0B", kIdsInvalidLength,
         "6B 02", false},
        {"SpoiltXor", "miralbe faults=0 fault=badsum fault-service=0x0B", kIdsChecksum, nullptr, true},
        {"CutShort", "miralbe faults=0 fault=cut fault-service=0x0B", kIdsTimeout, "6B 0C", true},
    };
    for (const LineFaultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        frame_.ClearStopRequests();
        recorder_.Clear();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        if (c.fStops) {
            // 0B is in the initial pass: the link is lost there.
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            Hold(Miralbe, MiralbeValues, FALSE, kSimPort);
            StartMiralbe();
            ASSERT_TRUE(WaitStopped());
            EXPECT_EQ(MiralbeCountOf(Requests(sim), {0x0B}), 5) << "five tries, then the link is lost";
            EXPECT_EQ(MiralbeCountOf(Requests(sim), {0x00}), 1) << "no reconnect";
        } else {
            StartOn(sim);
            ASSERT_TRUE(WaitHeard(sim, {0x0B}, 3));
            ASSERT_TRUE(PumpMessagesUntil([] { return !ParText(MBROW_OPERATING_STATE).empty(); }, kBoundMs));
            EXPECT_GE(CountLines(c.idLine, PLC_ERROR), 2 * 2) << "6B 02 and 6B 21 before each answer";
            EXPECT_EQ(frame_.StopRequests(), 0) << "each answer found after the refused lengths";
        }
        EXPECT_GE(CountLines(c.idLine, PLC_ERROR), 1);
        if (c.pszRx) {
            const std::string rx(c.pszRx);
            EXPECT_TRUE(recorder_.Has(L"Rx: " + std::wstring(rx.begin(), rx.end()), PLC_RX));
        }
        EXPECT_TRUE(BoxTexts().empty());
        Release();
    }
}

// An answer handler that refuses a length stops the diagnosis (connected:
// no 21021); a unit that never answers is given up after one connection
// attempt with 21021.
TEST_F(MiralbeModuleTest, LostLinkEndsTheDiagnosisWithoutReconnect)
{
    {
        SimSession sim(kSimPort, SimModel{"miralbe faults=0 fault=wronglength fault-service=0x08"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralbe, MiralbeValues, FALSE, kSimPort);
        StartMiralbe();
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(BoxTexts(), std::vector<UINT>{kIdsInvalidLength});
        EXPECT_EQ(MiralbeCountOf(Requests(sim), {0x00}), 1);
        Release();
    }
    MsgBoxScriptClearLog();
    frame_.ClearStopRequests();
    {
        SimSession sim(kSimPort, SimModel{"miralbe faults=0 fault=silence"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralbe, MiralbeValues, FALSE, kSimPort);
        StartMiralbe();
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(BoxTexts(), std::vector<UINT>{kIdsNoCommunication});
        EXPECT_EQ(MiralbeCountOf(Requests(sim), {0x00}), 5) << "one connection attempt of five tries";
        EXPECT_EQ(frame_.StopRequests(), 1);
        Release();
    }
}

TEST_F(MiralbeModuleTest, ProbeFindsTheUnitAndNothingElse)
{
    {
        SimSession sim(kSimPort, SimModel{"miralbe faults=0"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralbe, MiralbeValues, FALSE, kSimPort);
        EXPECT_TRUE(OnWorker([] { return ProbeMiralbe(); }));
        Release();
    }
    {
        SimSession sim(kSimPort, SimModel{"miralbe faults=0 fault=silence"});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralbe, MiralbeValues, FALSE, kSimPort);
        EXPECT_FALSE(OnWorker([] { return ProbeMiralbe(); }));
        EXPECT_EQ(MiralbeCountOf(Requests(sim), {0x00}), 2) << "two tries while probing, one attempt";
        Release();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
