// The Dravik S module end to end over a COM port: the real module on the
// K-Line frame, the real serial layer (a pty) and the simulated units. The
// initial pass with its identification check and six fault records, the
// probe's verdicts on the Dravik S and on the units that share its key
// bytes, and a write that asks for cells outside 48 to 167.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/draviks.h"
#include "resources/string_ids.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

using Bytes = std::vector<uint8_t>;

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 40000;
const Bytes kIdentCheck = {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};

class DravikSModuleTest : public KLineModuleTestBase {
protected:
    void StartOn(SimSession& sim)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(DravikS, DravikSValues, FALSE, kSimPort);
        StartDravikS();
        ASSERT_TRUE(IsRunningDravikS());
        ASSERT_TRUE(WaitRunning(kBoundMs)) << recorder_.All();
    }
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[kKLineSummaryChars] = {};
        GetParValue(dwRow, PVK_TEXT, kKLineSummaryChars, sz);
        return sz;
    }
    static std::vector<Bytes> Writes(const SimSession& sim)
    {
        std::vector<Bytes> writes;
        for (const Bytes& t : Heard(sim))
            if (t[0] == 0x2E) writes.push_back(t);
        return writes;
    }
};

// 81, then 22 1E 04, then the identification; the six records are asked for
// from A1 00, and the answer to A1 06 ends the list.
TEST_F(DravikSModuleTest, ConnectsChecksItsIdentificationAndReadsSixRecords)
{
    SimSession sim(kSimPort, SimModel{"draviks faults=7"});
    StartOn(sim);
    const std::vector<Bytes> heard = Heard(sim);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[0], Bytes{0x81});
    EXPECT_EQ(heard[1], kIdentCheck);
    EXPECT_EQ(heard[2], (Bytes{0x21, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(PumpMessagesUntil([] { return Text(DSROW_DEVICE_STATE) == L"6 fault(s)"; }, kBoundMs));
    for (BYTE n = 0; n <= kDravikSFaultRecords; n++)
        EXPECT_GE(CountOf(Heard(sim), {0xA1, n, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 1) << int(n);
    EXPECT_EQ(CountOf(Heard(sim), {0xA1, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0) << "A1 06 ended the list";
    EXPECT_TRUE(HasFaultsDravikS());
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// The probe knows a unit by its answer to 22 1E 04: the Taskel answers it
// too (the search probes the Dravik S first and stops there), the Orvik
// refuses it.
TEST_F(DravikSModuleTest, ProbeVerdicts)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
    };
    const Case aCases[] = {
        {"draviks", TRUE}, {"taskel", TRUE}, {"orvik", FALSE}, {"draviks fault=wrongkey", FALSE},
        {"draviks fault=wronglength fault-service=0x22", FALSE},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(DravikS, DravikSValues, FALSE, kSimPort);
        EXPECT_EQ(ProbeDravikS(), c.fFound);
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningDravikS());
        Release();
    }
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// A job that asks for cell 10 beside cell 50 writes cell 50 only and fails
// with its text; a single cell outside is refused before anything is sent.
TEST_F(DravikSModuleTest, WriteOutsideCells48To167FailsAndWritesNothingThere)
{
    SimSession sim(kSimPort, SimModel{"draviks faults=0"});
    StartOn(sim);
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoDravikS(&job));
    for (WORD a : {WORD(10), WORD(50)}) {
        job.pCells[a].bValue = 0x5A;
        job.pCells[a].bFlags = CELL_WRITE;
    }
    EXPECT_FALSE(CallOnWorkerPumping([&] { return EepromWriteDravikS(&job); }, kBoundMs));
    ASSERT_TRUE(sim.WaitForLog("note", "draviks cell 32 = 5A", kBoundMs));
    EXPECT_EQ(Writes(sim), (std::vector<Bytes>{{0x2E, 0x21, 0x32, 0x5A, 0xFF, 0xFF, 0xFF}}));
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{IDS_DATASET_AREA_IMPLAUSIBLE});

    const size_t nHeard = Heard(sim).size();
    // A cell written here would fail the link (the unit refuses it) and
    // leave the next job nothing to run on.
    ASSERT_FALSE(CallOnWorkerPumping([] { return EepromWriteCellDravikS(kDravikSWriteLast + 1, 0x11); }, kBoundMs));
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_TRUE(CallOnWorkerPumping([] { return EepromWriteCellDravikS(kDravikSWriteLast, 0x11); }, kBoundMs));
    ASSERT_TRUE(sim.WaitForLog("note", "draviks cell A7 = 11", kBoundMs));
    EXPECT_EQ(Writes(sim).size(), 2u) << "the refused cell sent nothing";
    EXPECT_GT(Heard(sim).size(), nHeard);
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

}  // namespace
