// The Taskel module end to end over a COM port: the real module on the
// K-Line frame, the real serial layer (a pty) and the simulated Taskel
// unit. The initial pass and the poll with the operating state, the probe,
// the EEPROM write that waits for the reported diagnostic state, a refused
// download mode, a heater that never reaches the diagnostic state, and the
// component test that waits for it and is refused while the heater runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/taskel.h"
#include "resources/string_ids.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/test_ports.h"

namespace {

using Bytes = std::vector<uint8_t>;

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 40000;
const Bytes kState = {0x22, 0x20, 0x52, 0x02, 0xFF, 0xFF, 0xFF};
const Bytes kDiagOn = {0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kDownload = {0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kDiagOff = {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kCellWrite = {0x2E, 0x21, 0x30, 0x5A, 0xFF, 0xFF, 0xFF};

class TaskelModuleTest : public KLineModuleTestBase {
protected:
    void StartOn(SimSession& sim)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Taskel, TaskelValues, FALSE, kSimPort);
        StartTaskel();
        ASSERT_TRUE(IsRunningTaskel());
        ASSERT_TRUE(WaitRunning(kBoundMs)) << recorder_.All();
    }
    static bool WaitHeard(const SimSession& sim, const Bytes& data, int n = 1)
    {
        return PumpMessagesUntil([&] { return CountOf(Heard(sim), data) >= n; }, kBoundMs);
    }
    static int IndexOf(const std::vector<Bytes>& heard, const Bytes& data, size_t from = 0)
    {
        for (size_t i = from; i < heard.size(); i++)
            if (heard[i] == data) return static_cast<int>(i);
        return -1;
    }
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[kKLineSummaryChars] = {};
        GetParValue(dwRow, PVK_TEXT, kKLineSummaryChars, sz);
        return sz;
    }
    // The cell write on a worker while this thread serves the frame. A
    // write still waiting after the bound is ended by the stop (it fails):
    // a write that never ends fails its case instead of holding the run.
    static BOOL WriteCell(WORD wAddress, BYTE bValue, DWORD dwBoundMs)
    {
        struct Call {
            WORD wAddress;
            BYTE bValue;
            BOOL fResult;
            volatile LONG lDone;
        } call{wAddress, bValue, FALSE, 0};
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID pv) -> DWORD {
                Call* c = static_cast<Call*>(pv);
                c->fResult = EepromWriteCellTaskel(c->wAddress, c->bValue);
                InterlockedExchange(&c->lDone, 1);
                return 0;
            },
            &call, 0, nullptr);
        if (!h) return FALSE;
        const bool fEnded = PumpMessagesUntil([&] { return call.lDone != 0; }, dwBoundMs);
        if (!fEnded) StopTaskel();
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
        EXPECT_TRUE(fEnded) << "the write still waited after the bound";
        return call.fResult;
    }
    static bool NoWriteHeard(const SimSession& sim)
    {
        for (const Bytes& t : Heard(sim))
            if (t[0] == 0x2E) return false;
        return true;
    }
};

// The initial pass is every classed entry in table order, the outputs and
// the operating state among them; the poll reports the state and the
// values in volts, and the transition log starts with the first state.
TEST_F(TaskelModuleTest, ConnectsReadsAndPollsTheOperatingState)
{
    SimSession sim(kSimPort, SimModel{"taskel faults=1"});
    StartOn(sim);
    std::vector<Bytes> expected;
    for (const MsgTableEntry& e : aTaskelMsgTable) {
        if (!e.dwSchedule) continue;
        Bytes data(e.abMsg, e.abMsg + e.cbMsg);
        if (data[0] == 0xA1) data[1] = 0x01;
        expected.push_back(data);
    }
    ASSERT_TRUE(WaitHeard(sim, kState, 2));
    std::vector<Bytes> heard = Heard(sim);
    heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
    ASSERT_GE(heard.size(), expected.size());
    const std::vector<Bytes> pass(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(pass, expected);
    EXPECT_EQ(Text(TROW_OPERATING_STATE), L"Off state");
    double dVolts = 0;
    GetParValue(KUROW_SUPPLY_VOLTAGE, PVK_DOUBLE, sizeof(dVolts), &dVolts);
    EXPECT_DOUBLE_EQ(dVolts, 12.6);
    EXPECT_EQ(Text(TROW_FAULT_FIRST + KFP_HOURS), L"100");
    EXPECT_EQ(recorder_.OfColor(PLC_STATE).size(), 0u) << "the first state logs no transition";
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// A write asks for 10 81 and 34 01; the cell goes out once the unit reports
// its diagnostic state; then 20 ends the mode.
TEST_F(TaskelModuleTest, WriteWaitsForTheReportedDiagnosticState)
{
    SimSession sim(kSimPort, SimModel{"taskel faults=0"});
    StartOn(sim);
    ASSERT_TRUE(WriteCell(0x30, 0x5A, kBoundMs));
    ASSERT_TRUE(sim.WaitForLog("note", "taskel cell 30 = 5A", kBoundMs));
    ASSERT_TRUE(WaitHeard(sim, kDiagOff));
    const std::vector<Bytes> heard = Heard(sim);
    const int iDiag = IndexOf(heard, kDiagOn);
    const int iDownload = IndexOf(heard, kDownload);
    const int iWrite = IndexOf(heard, kCellWrite);
    ASSERT_GE(iDiag, 0);
    ASSERT_GE(iDownload, 0);
    EXPECT_LT(iDiag, iWrite);
    EXPECT_LT(iDownload, iWrite);
    const int iStateAfter = IndexOf(heard, kState, static_cast<size_t>(iDiag));
    EXPECT_GE(iStateAfter, 0);
    EXPECT_LT(iStateAfter, iWrite) << "the state reported between 10 81 and the cell";
    EXPECT_LT(iWrite, IndexOf(heard, kDiagOff, static_cast<size_t>(iWrite)));
    EXPECT_NE(recorder_.All().find(L"AUS -> DIAG"), std::wstring::npos) << recorder_.All();
    EXPECT_TRUE(boxes_.Log().empty());
}

struct RefusedWriteCase {
    const char* pszName;
    const char* pszModel;
    UINT idBox;
    int nStops;      // the refusal ends the diagnosis; the bound leaves it running
};

// A unit that refuses download mode, and a running heater that confirms
// 10 81 but never reports its diagnostic state: the write fails with its
// text and no cell goes out.
TEST_F(TaskelModuleTest, WriteFailsWithItsTextAndWritesNothing)
{
    const RefusedWriteCase aCases[] = {
        {"DownloadModeRefused", "taskel faults=0 nak=0x34", IDS_INVALID_RESPONSE, 1},
        {"NeverInDiagnosticState", "taskel faults=0 state=0x12", IDS_TIMEOUT, 0},
    };
    for (const RefusedWriteCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const int nStopsBefore = frame_.StopRequests();
        const size_t nBoxesBefore = boxes_.Log().size();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        EXPECT_FALSE(WriteCell(0x30, 0x5A, 2 * kBoundMs));
        EXPECT_TRUE(NoWriteHeard(sim));
        ASSERT_EQ(boxes_.Log().size(), nBoxesBefore + 1) << recorder_.All();
        EXPECT_EQ(boxes_.Log().back().idText, c.idBox);
        PumpMessagesUntil([&] { return frame_.StopRequests() > nStopsBefore + c.nStops; }, 300);
        EXPECT_EQ(frame_.StopRequests() - nStopsBefore, c.nStops);
        Release();
    }
}

// A running heater is not tested; an idle one is once it reports its
// diagnostic state after 10 81, and the test's bytes go out.
TEST_F(TaskelModuleTest, ComponentTestWaitsForTheDiagnosticStateAndIsRefusedWhileRunning)
{
    {
        SimSession running(kSimPort, SimModel{"taskel state=0x12"});
        StartOn(running);
        ASSERT_TRUE(WaitHeard(running, kState));
        EXPECT_EQ(BeginComponentTestTaskel(), 0);
        EXPECT_EQ(CountOf(Heard(running), kDiagOn), 0);
        Release();
    }
    SimSession sim(kSimPort, SimModel{"taskel"});
    StartOn(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestTaskel() == 1; }, kBoundMs));
    EXPECT_TRUE(StartComponentTestTaskel(5, 0, 0, 0));
    EXPECT_TRUE(sim.WaitForLog("note", "taskel test 31 02 00 00 00 00 01", kBoundMs));
    StopComponentTestTaskel();
    EXPECT_TRUE(sim.WaitForLog("note", "taskel diagnostic mode off", kBoundMs));
    EXPECT_TRUE(PumpMessagesUntil([] { return !TaskelRun.fDiagMode; }, kBoundMs)) << "the state leaves 0x26";
    EXPECT_EQ(frame_.StopRequests(), 0);
}

TEST_F(TaskelModuleTest, ProbeFindsTheUnitAndShowsNoBoxWhenItIsNotThere)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
    };
    const Case aCases[] = {{"taskel", TRUE}, {"taskel fault=wrongkey", FALSE}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Taskel, TaskelValues, FALSE, kSimPort);
        EXPECT_EQ(ProbeTaskel(), c.fFound);
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningTaskel());
        Release();
    }
}

}  // namespace
