// The Solvik module end to end over a COM port: the real module on the
// K-Line frame, the real serial layer (a pty) and the simulated Solvik
// unit. Each record at its own address (every connect and reconnect, the
// free telegram and the probe included), the sessions with refusals, the
// component telegrams and the stop before the session's end, the fuel
// prime, the fault list with its status chain, the EEPROM access asked for
// on every connection, and the CO2 value on a positive answer, a refusal,
// a lost link and a stop.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/solvik.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 30000;
const UINT kIdsInvalidResponse = 22019;
const UINT kIdsInvalidLength = 22003;
// For a unit that never answers, nothing is lost by waiting less for it.
const DWORD kSilentAnswerTimeoutMs = 50;
const DWORD kSilentReconnectPauseMs = 50;

using Bytes = std::vector<uint8_t>;

const BYTE kOtherTester = 0xF2;

const Bytes kDefaultSession = {0x10, 0x81};
const Bytes kEepromSession = {0x10, 0xFA};
const Bytes kEndSession = {0x20, 0x00};
const Bytes kAccess = {0x31, 0xFD};
const Bytes kComponentsOff = {0x30, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00};
const Bytes kValues = {0x21, 0x02};

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

int IndexOf(const std::vector<Bytes>& heard, const Bytes& data, size_t from = 0)
{
    for (size_t i = from; i < heard.size(); i++)
        if (heard[i] == data) return static_cast<int>(i);
    return -1;
}

// The first request of the given service from index from on; -1 when none.
int IndexOfService(const std::vector<Bytes>& heard, BYTE bService, size_t from = 0)
{
    for (size_t i = from; i < heard.size(); i++)
        if (!heard[i].empty() && heard[i][0] == bService) return static_cast<int>(i);
    return -1;
}

// The targets of every telegram the tester sent.
std::vector<uint8_t> Targets(const SimSession& sim)
{
    std::vector<uint8_t> targets;
    for (const Bytes& t : SplitKLineTelegrams(sim.Bytes("tester"))) targets.push_back(t[1]);
    return targets;
}

// The sources of every telegram the tester sent.
std::vector<uint8_t> Sources(const SimSession& sim)
{
    std::vector<uint8_t> sources;
    for (const Bytes& t : SplitKLineTelegrams(sim.Bytes("tester"))) sources.push_back(t[2]);
    return sources;
}

int CountByte(const std::vector<uint8_t>& bytes, uint8_t b)
{
    return static_cast<int>(std::count(bytes.begin(), bytes.end(), b));
}

class SolvikModuleTest : public KLineModuleTestBase {
protected:
    // The unit on the pty, the module on the frame, the record started and
    // through its initial pass.
    void StartOn(SimSession& sim, void (*pfnStart)() = StartSolvikB, const KLineModuleValues& values = SolvikValues)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Solvik, values, FALSE, kSimPort);
        pfnStart();
        ASSERT_TRUE(IsRunningSolvik());
        ASSERT_TRUE(WaitRunning(kBoundMs)) << recorder_.All();
    }
    static bool WaitHeard(const SimSession& sim, const Bytes& data, int n = 1)
    {
        return PumpMessagesUntil([&] { return CountOf(Heard(sim), data) >= n; }, kBoundMs);
    }
    static bool WaitNote(const SimSession& sim, const std::string& note)
    {
        return PumpMessagesUntil([&] { return sim.LogText().find(note) != std::string::npos; }, kBoundMs);
    }
    // The values for a unit that never answers.
    const KLineModuleValues& Silent()
    {
        silent_.AnswerTimeout(kSilentAnswerTimeoutMs).ReconnectPause(kSilentReconnectPauseMs);
        return silent_.Values();
    }
    static std::vector<uint8_t> Addresses()
    {
        BYTE ab[2] = {};
        EXPECT_TRUE(GetTelegramAddressesSolvik(ab));
        return {ab[0], ab[1]};
    }
    bool WaitSession(BYTE bSession)
    {
        return PumpMessagesUntil([&] { return SolvikRun.bSession == bSession; }, kBoundMs);
    }
    // Reads cells first to last; FALSE when the job failed.
    BOOL ReadCells(WORD wFirst, WORD wLast, std::vector<BYTE>* pValues)
    {
        EepromJob job = {};
        job.cb = kEepromJobCb;
        EXPECT_TRUE(EepromGetInfoSolvik(&job));
        for (WORD a = wFirst; a <= wLast; a++) job.pCells[a].bFlags = CELL_READ;
        const BOOL fOk = OnWorker([&] { return EepromReadSolvik(&job); });
        pValues->clear();
        for (WORD a = wFirst; a <= wLast; a++) pValues->push_back(job.pCells[a].bValue);
        FreeDataset(&job);
        return fOk;
    }

private:
    KLineTestValues silent_{SolvikValues};
};

struct RecordCase {
    const char* pszName;
    const char* pszModel;
    void (*pfnStart)();
    BYTE bAddress;
};

// Each record addresses its unit from the first telegram on and answers the
// free-telegram dialog with its pair; a free telegram with other addresses
// is followed by the record's again (the line constants' pair, 0x9A, was
// restored there: a Solvik A lost its unit after every free telegram).
TEST_F(SolvikModuleTest, EachRecordAddressesItsOwnUnit)
{
    const RecordCase aCases[] = {
        {"SolvikB", "solvik", StartSolvikB, 0x9A},
        {"SolvikA", "solvik address=0x9C", StartSolvikA, 0x9C},
    };
    for (const RecordCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim, c.pfnStart);
        EXPECT_EQ(Addresses(), std::vector<uint8_t>({c.bAddress, 0xF1}));
        FreeTelegram t = {};
        t.bTarget = c.bAddress;
        t.bSource = kOtherTester;
        t.cbData = 1;
        t.abData[0] = 0x3E;
        ASSERT_TRUE(SendFreeTelegramSolvik(&t));
        ASSERT_TRUE(WaitHeard(sim, {0x3E}));
        const int nValues = CountOf(Heard(sim), kValues);
        ASSERT_TRUE(WaitHeard(sim, kValues, nValues + 2));
        StopSolvik();
        EXPECT_EQ(Addresses(), std::vector<uint8_t>({c.bAddress, 0xF1}));
        for (uint8_t b : Targets(sim)) EXPECT_EQ(b, c.bAddress);
        EXPECT_EQ(CountByte(Sources(sim), kOtherTester), 1);
        EXPECT_EQ(frame_.StopRequests(), 0);
        EXPECT_EQ(CountLines(kIdsInvalidResponse, PLC_ERROR), 0);
        Release();
    }
}

// Every connection attempt of Solvik A goes to 0x9C: the link's start
// takes the line constants' pair, and each connect puts the record's on it.
TEST_F(SolvikModuleTest, ReconnectsKeepTheRecordsAddress)
{
    SimSession sim(kSimPort, SimModel{"solvik address=0x9C fault=silence"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Hold(Solvik, Silent(), FALSE, kSimPort);
    StartSolvikA();
    ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
    StopSolvik();
    const std::vector<uint8_t> targets = Targets(sim);
    EXPECT_EQ(CountOf(Heard(sim), {0x81}), 3 * 5) << "three connects of five tries";
    for (uint8_t b : targets) EXPECT_EQ(b, 0x9C);
}

// The automatic search probes each record at its own address and finds
// only the unit that answers there; the probe leaves the record selected
// as it was.
TEST_F(SolvikModuleTest, ProbeOfEachRecordFindsOnlyItsUnit)
{
    struct Case {
        const char* pszModel;
        BOOL fB;
        BOOL fA;
    };
    const Case aCases[] = {{"solvik", TRUE, FALSE}, {"solvik address=0x9C", FALSE, TRUE}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Solvik, Silent(), FALSE, kSimPort);
        StartSolvikA();
        StopSolvik();
        EXPECT_EQ(ProbeSolvikB(), c.fB);
        EXPECT_EQ(ProbeSolvikA(), c.fA);
        EXPECT_EQ(Addresses(), std::vector<uint8_t>({0x9C, 0xF1}));
        EXPECT_TRUE(boxes_.Log().empty());
        Release();
    }
}

// A refused session is asked for again until the unit opens it; the dialog
// polls -1 meanwhile. Each component's slot call sends its bytes; the stop
// sends the all-off telegram before 20 00.
TEST_F(SolvikModuleTest, ComponentTestInsideTheSession)
{
    SimSession sim(kSimPort, SimModel{"solvik session-naks=2"});
    StartOn(sim);
    EXPECT_FALSE(StartComponentTestSolvik(1, 100, 0, 0)) << "no session open yet";
    EXPECT_EQ(BeginComponentTestSolvik(), -1);
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestSolvik() == 1; }, kBoundMs));
    EXPECT_EQ(CountOf(Heard(sim), kDefaultSession), 3);
    struct Step {
        DWORD iComponent;
        DWORD dwValue;
        Bytes telegram;
    };
    const Step aSteps[] = {
        {1, 120, {0x30, 0x01, 0x06, 0x00, 0x78, 0x00, 0x00}}, {2, 2000, {0x30, 0x01, 0x06, 0x00, 0x00, 0x1E, 0x32}},
        {3, 0, {0x30, 0x01, 0x06, 0x04, 0x00, 0x00, 0x00}},   {4, 0, {0x30, 0x01, 0x06, 0x02, 0x00, 0x00, 0x00}},
        {5, 0, {0x30, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00}},   {6, 0, {0x30, 0x01, 0x06, 0x08, 0x00, 0x00, 0x00}},
    };
    for (const Step& s : aSteps) {
        SCOPED_TRACE(s.iComponent);
        ASSERT_TRUE(StartComponentTestSolvik(s.iComponent, s.dwValue, 0, 0));
        ASSERT_TRUE(WaitHeard(sim, s.telegram));
    }
    EXPECT_FALSE(StartComponentTestSolvik(7, 0, 0, 0));
    StopComponentTestSolvik();
    ASSERT_TRUE(WaitHeard(sim, kEndSession));
    ASSERT_TRUE(WaitSession(kSolvikNoSession));
    StopSolvik();
    const std::vector<Bytes> heard = Heard(sim);
    const int iOff = IndexOf(heard, kComponentsOff);
    ASSERT_GE(iOff, 0);
    EXPECT_LT(iOff, IndexOf(heard, kEndSession));
    EXPECT_EQ(sim.LogText().find("solvik outside session"), std::string::npos);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// The fuel prime asks for the session and sends its telegram behind it.
TEST_F(SolvikModuleTest, FuelPrimeBehindTheSession)
{
    SimSession sim(kSimPort, SimModel{"solvik session-naks=1"});
    StartOn(sim);
    EXPECT_TRUE(FuelPrimeSolvik(10));
    ASSERT_TRUE(WaitNote(sim, "solvik prime 0A"));
    StopSolvik();
    const std::vector<Bytes> heard = Heard(sim);
    EXPECT_LT(IndexOf(heard, kDefaultSession), IndexOf(heard, {0x31, 0xFA, 0x0A, 0x14}));
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// The list and status requests in the order the unit heard them.
std::vector<Bytes> FaultRequests(const SimSession& sim)
{
    std::vector<Bytes> requests;
    for (const Bytes& t : KLineServices(SplitKLineTelegrams(sim.Bytes("tester"))))
        if (!t.empty() && (t[0] == 0x18 || t[0] == 0x17)) requests.push_back(t);
    return requests;
}

const Bytes kList = {0x18, 0x02, 0xFF, 0xFF};
const Bytes kStatus1 = {0x17, 0x0C, 0x03};
const Bytes kStatus2 = {0x17, 0x0C, 0x07};
const Bytes kStatus3 = {0x17, 0x0B, 0x01};

// Three codes: three status requests, records 4 and 5 hidden; a refused
// status restarts the list without a message; too many codes or a length
// that is not the count's end the diagnosis with "Invalid message length!".
TEST_F(SolvikModuleTest, FaultListOverTheLine)
{
    struct Case {
        const char* pszName;
        const char* pszModel;
        bool fRefused;
        std::vector<Bytes> first;    // the first requests of list and status
    };
    const Case aCases[] = {
        {"ThreeCodes", "solvik codes=0C03:20,0C07:E0,0B01:40", false, {kList, kStatus1, kStatus2, kStatus3}},
        {"StatusRefusedOnce", "solvik codes=0C03:20,0C07:E0,0B01:40 status-naks=1", false,
         {kList, kStatus1, kList, kStatus1, kStatus2, kStatus3}},
        {"SixCodes", "solvik codes=0C01:20,0C02:20,0C03:20,0C04:20,0C05:20,0C06:20", true, {kList}},
        {"LengthNotTheCount", "solvik fault=wronglength fault-service=0x18", true, {kList}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptInstall();
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        if (c.fRefused) {
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            Hold(Solvik, SolvikValues, FALSE, kSimPort);
            StartSolvikB();
            ASSERT_TRUE(PumpMessagesUntil([this] { return frame_.StopRequests() > 0; }, kBoundMs));
            EXPECT_EQ(BoxTexts(), std::vector<UINT>({kIdsInvalidLength}));
            EXPECT_EQ(FaultRequests(sim), c.first);
            Release();
            continue;
        }
        StartOn(sim);
        const size_t n = c.first.size();
        ASSERT_TRUE(PumpMessagesUntil([&] { return FaultRequests(sim).size() >= n && GetParAvail(KLineFaultRow(SolvikFaults, 2, SVFP_FAULT)) == 1; },
                                      kBoundMs));
        const std::vector<Bytes> requests = FaultRequests(sim);
        EXPECT_EQ(std::vector<Bytes>(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(n)), c.first);
        BYTE bCount = 0;
        GetParValue(SVROW_FAULT_COUNT, PVK_BYTE, 1, &bCount);
        EXPECT_EQ(bCount, 3);
        EXPECT_EQ(GetParAvail(KLineFaultRow(SolvikFaults, 3, SVFP_FAULT)), 0);
        EXPECT_EQ(GetParAvail(KLineFaultRow(SolvikFaults, 4, SVFP_CODE)), 0);
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
}

// The first read sends 10 FA, 31 FD, then the cells. The access lasts only
// as long as the unit's session on this connection: after a write (which
// ends the session) and in the next diagnosis, each job asks for it anew
// before its first cell (the flag survived: the next diagnosis sent 22 21
// first, the unit refused it and the diagnosis ended).
TEST_F(SolvikModuleTest, EepromAccessIsAskedForOnEveryConnection)
{
    SimSession sim(kSimPort, SimModel{"solvik cell=05:3C"});
    StartOn(sim);
    std::vector<BYTE> values;
    ASSERT_TRUE(ReadCells(5, 9, &values));
    EXPECT_EQ(values, std::vector<BYTE>({0x3C, 7 * 6 + 1, 7 * 7 + 1, 7 * 8 + 1, 7 * 9 + 1}));
    std::vector<Bytes> heard = Heard(sim);
    const int iSession = IndexOf(heard, kEepromSession);
    ASSERT_GE(iSession, 0);
    EXPECT_LT(iSession, IndexOf(heard, kAccess));
    EXPECT_LT(IndexOf(heard, kAccess), IndexOfService(heard, 0x22));
    EXPECT_EQ(IndexOf(heard, {0x22, 0x21, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}), IndexOfService(heard, 0x22));
    EXPECT_EQ(CountOf(heard, {0x22, 0x21, 0x09, 0xFF, 0xFF, 0xFF, 0xFF}), 1);

    ASSERT_TRUE(OnWorker([] { return EepromWriteCellSolvik(0x07, 0x99); }));
    ASSERT_TRUE(WaitNote(sim, "solvik cell 07 = 99"));
    ASSERT_TRUE(WaitHeard(sim, kEndSession));
    ASSERT_TRUE(WaitSession(kSolvikNoSession));
    size_t iFrom = Heard(sim).size();
    ASSERT_TRUE(ReadCells(7, 7, &values));
    EXPECT_EQ(values, std::vector<BYTE>({0x99}));
    heard = Heard(sim);
    EXPECT_LT(IndexOf(heard, kAccess, iFrom), IndexOfService(heard, 0x22, iFrom));
    StopSolvik();

    StartSolvikB();
    ASSERT_TRUE(WaitRunning(kBoundMs));
    iFrom = Heard(sim).size();
    ASSERT_TRUE(ReadCells(5, 5, &values));
    heard = Heard(sim);
    EXPECT_LT(IndexOf(heard, kEepromSession, iFrom), IndexOf(heard, kAccess, iFrom));
    EXPECT_LT(IndexOf(heard, kAccess, iFrom), IndexOfService(heard, 0x22, iFrom));
    EXPECT_EQ(sim.LogText().find("solvik read refused"), std::string::npos);
    EXPECT_EQ(sim.LogText().find("solvik write refused"), std::string::npos);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

enum CO2End {
    CE_ANSWER,     // the unit answers the value
    CE_REFUSED,    // it refuses it
    CE_LINK_LOST,  // it answers nothing more
    CE_STOPPED,    // the diagnosis is stopped while the value waits
};

struct CO2Case {
    const char* pszName;
    const char* pszModel;
    CO2End end;
    BOOL fResult;
    int iQuery;
    std::vector<UINT> boxes;
    int nStopRequests;
};

// The CO2 value's result: 1 on the positive answer; 0 on a refusal (shown),
// a lost link and a stop, after which the query answers -1. A stop ended
// the wait only at the module's exit before.
TEST_F(SolvikModuleTest, CO2ValueResult)
{
    const CO2Case aCases[] = {
        {"Answered", "solvik", CE_ANSWER, TRUE, 1, {}, 0},
        {"Refused", "solvik co2-nak=1", CE_REFUSED, FALSE, -1, {kIdsInvalidResponse}, 1},
        {"LinkLost", "solvik fault=silence fault-service=0x31", CE_LINK_LOST, FALSE, -1, {}, 1},
        {"Stopped", "solvik fault=silence fault-service=0x31", CE_STOPPED, FALSE, -1, {}, 0},
    };
    for (const CO2Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptInstall();
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        BYTE bMin = 0, bMax = 0, bValue = 0;
        CO2GetValuesSolvik(&bMin, &bMax, &bValue);
        EXPECT_EQ(std::vector<BYTE>({bMin, bMax, bValue}), std::vector<BYTE>({104, 137, 120}));
        ASSERT_TRUE(CO2BeginSolvik());
        EXPECT_EQ(CO2QuerySolvik(), 1);
        BOOL fResult = TRUE;
        if (c.end == CE_STOPPED) {
            struct Wait {
                BOOL fResult = TRUE;
                volatile LONG lDone = 0;
            } wait;
            HANDLE h = CreateThread(
                nullptr, 0,
                [](LPVOID pv) -> DWORD {
                    Wait* p = static_cast<Wait*>(pv);
                    p->fResult = CO2SetValueSolvik(0x78);
                    InterlockedExchange(&p->lDone, 1);
                    return 0;
                },
                &wait, 0, nullptr);
            ASSERT_NE(h, nullptr);
            ASSERT_TRUE(WaitHeard(sim, {0x31, 0xFB, 0x78}));
            StopSolvik();
            const bool fReturned = PumpMessagesUntil([&] { return wait.lDone != 0; }, kBoundMs);
            EXPECT_TRUE(fReturned) << "the value still waits after the stop";
            // Only the module's exit ends a wait the stop did not end.
            if (!fReturned) Release();
            WaitForSingleObject(h, INFINITE);
            CloseHandle(h);
            fResult = wait.fResult;
        } else {
            fResult = OnWorker([] { return CO2SetValueSolvik(0x78); });
        }
        EXPECT_EQ(fResult, c.fResult);
        EXPECT_EQ(CO2QuerySolvik(), c.iQuery);
        EXPECT_EQ(BoxTexts(), c.boxes);
        const std::vector<Bytes> heard = Heard(sim);
        EXPECT_LT(IndexOf(heard, kDefaultSession), IndexOf(heard, {0x31, 0xFB, 0x78}));
        if (c.end == CE_ANSWER) {
            EXPECT_NE(sim.LogText().find("solvik co2 78"), std::string::npos);
        }
        // The ended link's stop request reaches the frame after the value's
        // result: waited for, and drained before the next case counts.
        if (c.nStopRequests > 0) {
            EXPECT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() >= c.nStopRequests; }, kBoundMs));
        }
        EXPECT_EQ(frame_.StopRequests(), c.nStopRequests);
        Release();
        PumpMessagesUntil([] { return true; }, 0);
    }
}

}  // namespace
