// The Miralzet module end to end over a COM port: the real module on the
// K-Line frame and the Miral layer, the real serial layer (a pty) and the
// simulated Miralzet unit. Both generations through their block jobs to the
// cyclic poll, the keep-alive, the stop sequences, the fast walk, the
// burner-motor analysis against scripted boxes and the unit's answers, and
// the slots that wait for it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralzet.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 60000;
const UINT kIdsFlameGuard = 32927;
const UINT kIdsStart = 21074;
const UINT kIdsMotorDefect = 21076;
const UINT kIdsNotDetected = 21077;
const UINT kIdsBattery = 21078;
const UINT kIdsGround = 21079;
const UINT kIdsFinished = 21080;
const UINT kIdsAskFound = 21081;
const UINT kIdsHeaterDefect = 21082;

using Bytes = std::vector<uint8_t>;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

class MiralzetModuleTest : public KLineModuleTestBase {
protected:
    // The unit on the pty with words, the module on the frame, started and
    // through its initial pass.
    void StartOn(SimSession& sim)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralzet, MiralzetValues, FALSE, kSimPort);
        StartMiralzet();
        ASSERT_TRUE(IsRunningMiralzet());
        ASSERT_TRUE(WaitRunning(kBoundMs)) << recorder_.All() << sim.LogText();
    }
    // The requests the unit took, from its notes: raw block telegrams
    // between the ISO ones would make a cut of the tester's bytes by
    // format byte slip.
    static std::vector<Bytes> Heard(const SimSession& sim)
    {
        std::vector<Bytes> requests;
        const std::string kMark = "miralzet request ";
        for (const SimLogEntry& e : sim.Entries()) {
            if (e.text.compare(0, kMark.size(), kMark) != 0) continue;
            Bytes t;
            std::istringstream in(e.text.substr(kMark.size()));
            std::string token;
            while (in >> token) t.push_back(static_cast<uint8_t>(strtoul(token.c_str(), nullptr, 16)));
            requests.push_back(t);
        }
        return requests;
    }
    static bool WaitAnalysisDone() { return PumpMessagesUntil([] { return MiralzetAnalysisDone() != FALSE; }, kBoundMs); }
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[kKLineSummaryChars] = {};
        GetParValue(dwRow, PVK_TEXT, kKLineSummaryChars, sz);
        return sz;
    }
    static bool WaitHeard(const SimSession& sim, const Bytes& data, int n = 1)
    {
        return PumpMessagesUntil([&] { return CountOf(Heard(sim), data) >= n; }, kBoundMs);
    }
    static bool WaitNote(const SimSession& sim, const std::string& note)
    {
        return PumpMessagesUntil([&] { return sim.LogText().find(note) != std::string::npos; }, kBoundMs);
    }
    static size_t NoteAt(const SimSession& sim, const std::string& note)
    {
        return sim.LogText().find(note);
    }
    // The index of the first telegram equal to data at or after iFrom; -1 none.
    static int IndexOf(const std::vector<Bytes>& heard, const Bytes& data, int iFrom = 0)
    {
        for (int i = iFrom; i < static_cast<int>(heard.size()); i++)
            if (heard[i] == data) return i;
        return -1;
    }
};

// ---- both generations -----------------------------------------------------------------

struct GenerationCase {
    const char* pszName;
    const char* pszModel;
    std::vector<std::string> jobOrder;   // notes in this order
    const wchar_t* pszDeviceId;
    const wchar_t* pszWorking;
};

// Old: job A alone (03 aa 00); new: C (13 00 aa), B (11 aa 00) and A in one
// block mode. Then the cyclic poll, the analysis done at once (no
// matching part number), the command slots free.
TEST_F(MiralzetModuleTest, EachGenerationReadsItsJobsAndReachesTheCyclicPoll)
{
    const GenerationCase aCases[] = {
        {"Old", "miralzet generation=old cell=D1:07 cell=D3:01 cell=D4:00",
         {"block enter", "block read 17", "block read FE", "block exit"}, nullptr, L"256:07"},
        {"New", "miralzet generation=new work=00:09 work=19:02 work=1C:00 ident=04:4B",
         {"block enter", "miralzet work read 00", "miralzet work read 1C", "miralzet ident read 00",
          "miralzet ident read 05", "block read 17", "block read FE", "block exit"},
         nullptr, L"2:09"},
    };
    for (const GenerationCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        ASSERT_TRUE(WaitAnalysisDone());
        ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x02}, 2)) << recorder_.All();
        size_t at = 0;
        for (const std::string& note : c.jobOrder) {
            const size_t next = sim.LogText().find(note, at);
            ASSERT_NE(next, std::string::npos) << note << "\n" << sim.LogText();
            at = next;
        }
        EXPECT_EQ(NoteAt(sim, "miralzet ident read 06"), std::string::npos) << "job B ends before cell 6";
        EXPECT_EQ(NoteAt(sim, "miralzet work read 1D"), std::string::npos) << "job C ends before cell 29";
        EXPECT_EQ(Text(MZROW_WORKING_HOURS), c.pszWorking);
        EXPECT_EQ(GetCapabilityMiralzet(CAP_DELETE_WORKDATA), std::string(c.pszName) == "New" ? 1 : 0);
        EXPECT_TRUE(FuelPrimeMiralzet(60));
        EXPECT_TRUE(WaitHeard(sim, {0x31, 0x01, 0x1E}));
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
}

// ---- the fast walk ----------------------------------------------------------------------

// One fast index per cycle: 2A 01 01, 02 and (variant 2 only) 05 follow one
// another; in the initial pass the variant is still 3 and 05 is skipped.
TEST_F(MiralzetModuleTest, FastEntriesInTurnAndTheCO2ValueOnlyForVariant2)
{
    struct Row {
        const char* pszModel;
        bool fCo2;
    };
    const Row aRows[] = {{"miralzet cell=17:00", true}, {"miralzet cell=17:01", false}};
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.pszModel);
        SimSession sim(kSimPort, SimModel{r.pszModel});
        StartOn(sim);
        ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x01}, 6));
        const std::vector<Bytes> heard = Heard(sim);
        std::vector<Bytes> fast;
        for (const Bytes& t : heard)
            if (t.size() == 3 && t[0] == 0x2A) fast.push_back(t);
        // 01, 01, 02 are the initial pass's (its own entry and the two fast
        // ones); then the cycle's order.
        ASSERT_GE(fast.size(), 6u);
        const std::vector<Bytes> kTurn = r.fCo2 ? std::vector<Bytes>{{0x2A, 1, 1}, {0x2A, 1, 2}, {0x2A, 1, 5}}
                                                : std::vector<Bytes>{{0x2A, 1, 1}, {0x2A, 1, 2}};
        for (size_t i = 3; i < fast.size(); i++) EXPECT_EQ(fast[i], kTurn[(i - 3) % kTurn.size()]) << i;
        EXPECT_EQ(Miralzet.bVariant, r.fCo2 ? 2 : 1);
        Release();
    }
}

// ---- the keep-alive ------------------------------------------------------------------

struct KeepAliveCase {
    const char* pszName;
    const char* pszModel;
    bool fOffSent;       // 31 22 00 after the keep-alive's answer
    bool fStaysOn;
};

TEST_F(MiralzetModuleTest, KeepAliveRules)
{
    const KeepAliveCase aCases[] = {
        {"Confirmed", "miralzet", false, true},
        {"RefusedSwitchesOff", "miralzet keepalive-nak=1", true, false},
        {"ReportedOffOnlyClearsTheFlag", "miralzet keepalive-off=1", false, false},
    };
    for (const KeepAliveCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        ASSERT_TRUE(WaitAnalysisDone());
        EXPECT_EQ(CountOf(Heard(sim), {0x31, 0x22, 0x01}), 0) << "no keep-alive with the heater off";
        SetOperatingModeMiralzet(OPMODE_ON);
        EXPECT_EQ(GetOperatingModeMiralzet(), OPMODE_ON);
        ASSERT_TRUE(WaitHeard(sim, {0x31, 0x22, 0xFF}));
        ASSERT_TRUE(WaitHeard(sim, {0x31, 0x22, 0x01}, c.fStaysOn ? 2 : 1));
        if (c.fOffSent) {
            ASSERT_TRUE(WaitHeard(sim, {0x31, 0x22, 0x00}));
        }
        if (!c.fStaysOn) {
            ASSERT_TRUE(PumpMessagesUntil([] { return GetOperatingModeMiralzet() == OPMODE_OFF; }, kBoundMs));
            ASSERT_TRUE(WaitHeard(sim, {0xA1}, CountOf(Heard(sim), {0xA1}) + 2));
            EXPECT_EQ(CountOf(Heard(sim), {0x31, 0x22, 0x01}), 1) << "the keep-alive stops with the flag";
        }
        EXPECT_EQ(CountOf(Heard(sim), {0x31, 0x22, 0x00}), c.fOffSent ? 1 : 0);
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
}

// ---- the end sequences -------------------------------------------------------------------

TEST_F(MiralzetModuleTest, StopAndColdCO2EndSequences)
{
    SimSession sim(kSimPort, SimModel{"miralzet"});
    StartOn(sim);
    ASSERT_TRUE(WaitAnalysisDone());
    StopComponentTestMiralzet();
    ASSERT_TRUE(WaitHeard(sim, {0x32, 0x23, 0x01}));
    std::vector<Bytes> heard = Heard(sim);
    const int iStop = IndexOf(heard, {0x31, 0x23, 0x00});
    ASSERT_GE(iStop, 0);
    EXPECT_EQ(IndexOf(heard, {0x32, 0x23, 0x01}), iStop + 1);

    ASSERT_TRUE(CO2BeginColdMiralzet());
    ASSERT_TRUE(OnWorker([] { return CO2SetValueMiralzet(0x88); }));
    EXPECT_TRUE(WaitHeard(sim, {0x31, 0x04, 0x88}));
    CO2EndMiralzet();
    ASSERT_TRUE(WaitHeard(sim, {0x32, 0x23, 0x01}, 2));
    heard = Heard(sim);
    const int iEnd = IndexOf(heard, {0x31, 0x23, 0x02});
    ASSERT_GE(iEnd, 0);
    EXPECT_EQ(IndexOf(heard, {0x32, 0x23, 0x01}, iStop + 2), iEnd + 1);

    // Warm: the end sends nothing.
    ASSERT_TRUE(CO2BeginMiralzet());
    ASSERT_TRUE(OnWorker([] { return CO2SetValueMiralzet(0x90); }));
    EXPECT_TRUE(WaitHeard(sim, {0x31, 0x06, 0x90}));
    CO2EndMiralzet();
    ASSERT_TRUE(WaitHeard(sim, {0xA1}, CountOf(Heard(sim), {0xA1}) + 2));
    EXPECT_EQ(CountOf(Heard(sim), {0x31, 0x23, 0x02}), 1);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// ---- the analysis ------------------------------------------------------------------------

struct AnalysisCase {
    const char* pszName;
    std::string model;
    std::vector<int> answers;          // queued box answers (the rest: the first button)
    std::vector<UINT> boxes;           // the texts shown, in order
    bool fFanRun;
    std::vector<std::string> writes;   // block-write notes, in order; empty: no block write at all
};

// The analysis as the unit and the user answer it: what the boxes ask and
// what reaches the unit (the fan run, the cell writes).
TEST_F(MiralzetModuleTest, BurnerMotorAnalysis)
{
    const std::string kFault = " faults=9821:01:05";
    const std::string kHistory = " cell=E0:0D cell=E5:07 cell=EA:0D";   // records 1 and 3 with code 13
    const AnalysisCase aCases[] = {
        {"OtherPartNumberEndsAtOnce", "miralzet", {}, {}, false, {}},
        {"NoFanFaultEndsAtOnce", "miralzet analysis-unit=1 faults=9820:01:05", {}, {}, false, {}},
        {"CounterGrownMotorDefect", "miralzet analysis-unit=1 fan-raises=1" + kFault, {},
         {kIdsStart, kIdsMotorDefect}, true, {}},
        {"YesClearsTheMarkAndRewritesTheHistory",
         "miralzet analysis-unit=1 cell=D9:01" + kFault + kHistory, {IDOK, IDOK, IDOK, IDOK, IDYES},
         {kIdsStart, kIdsNotDetected, kIdsBattery, kIdsGround, kIdsAskFound, kIdsFinished}, true,
         {"block write D9 00", "block write E0 07", "block write E5 0D", "block write EA 00"}},
        {"FirstNoMarks", "miralzet analysis-unit=1 cell=D9:00" + kFault, {IDOK, IDOK, IDOK, IDOK, IDNO},
         {kIdsStart, kIdsNotDetected, kIdsBattery, kIdsGround, kIdsAskFound, kIdsFinished}, true,
         {"block write D9 01"}},
        {"SecondNoHeaterDefect", "miralzet analysis-unit=1 cell=D9:01" + kFault + kHistory,
         {IDOK, IDOK, IDOK, IDOK, IDNO},
         {kIdsStart, kIdsNotDetected, kIdsBattery, kIdsGround, kIdsAskFound, kIdsHeaterDefect}, true, {}},
    };
    for (const AnalysisCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptClearLog();
        for (int iAnswer : c.answers) boxes_.QueueAnswer(iAnswer);
        SimSession sim(kSimPort, SimModel{c.model});
        StartOn(sim);
        ASSERT_TRUE(WaitAnalysisDone()) << recorder_.All();
        // The fault memory read after the analysis comes through.
        ASSERT_TRUE(WaitHeard(sim, {0xA1}, CountOf(Heard(sim), {0xA1}) + 1));
        EXPECT_EQ(BoxTexts(), c.boxes);
        for (const MsgBoxLogEntry& e : boxes_.Log()) EXPECT_TRUE(e.uStyle & MB_ICONWARNING) << e.idText;
        const std::vector<Bytes> heard = Heard(sim);
        const int iFan = IndexOf(heard, {0x31, 0x23, 0x02});
        EXPECT_EQ(iFan >= 0, c.fFanRun);
        if (c.fFanRun) {
            EXPECT_GT(IndexOf(heard, {0x31, 0x23, 0x00}, iFan), iFan);
        }
        if (c.writes.empty()) {
            EXPECT_EQ(NoteAt(sim, "block write"), std::string::npos) << sim.LogText();
        } else {
            size_t at = 0;
            for (const std::string& note : c.writes) {
                const size_t next = sim.LogText().find(note, at);
                ASSERT_NE(next, std::string::npos) << note << "\n" << sim.LogText();
                at = next;
            }
        }
        if (std::string(c.pszName) == "FirstNoMarks") {
            EXPECT_EQ(NoteAt(sim, "block write E0"), std::string::npos) << "no history record has code 13";
        }
        EXPECT_EQ(GetParAvail(MZROW_NOTE_CHECKED) != 0, c.boxes.size() > 4);
        EXPECT_EQ(GetParAvail(MZROW_NOTE_PHANTOM) != 0, std::string(c.pszName) == "SecondNoHeaterDefect");
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
}

// A fault 9800 asks the flame-guard warning once, without waiting for it.
TEST_F(MiralzetModuleTest, FlameGuardWarningOnce)
{
    SimSession sim(kSimPort, SimModel{"miralzet faults=9800:02:01,9822:01:02"});
    StartOn(sim);
    ASSERT_TRUE(WaitAnalysisDone());
    ASSERT_TRUE(WaitHeard(sim, {0xA1}, 3));
    EXPECT_EQ(BoxTexts(), std::vector<UINT>{kIdsFlameGuard});
}

// ---- the slots before the analysis has finished ------------------------------------------

// While the analysis waits for the heater to be switched off (the unit
// keeps reporting a running state) every command slot refuses and nothing
// of them reaches the unit.
TEST_F(MiralzetModuleTest, CommandSlotsRefusedUntilTheAnalysisEnds)
{
    const UINT kIdsSwitchOff = 21075;
    SimSession sim(kSimPort, SimModel{"miralzet analysis-unit=1 faults=9821:01:05 state=0x0D"});
    StartOn(sim);
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            const std::vector<UINT> texts = BoxTexts();
            return std::count(texts.begin(), texts.end(), kIdsSwitchOff) >= 2;
        },
        kBoundMs));
    EXPECT_FALSE(MiralzetAnalysisDone());
    EXPECT_EQ(BeginComponentTestMiralzet(), 0);
    EXPECT_FALSE(StartComponentTestMiralzet(1, 0, 0, 0));
    StopComponentTestMiralzet();
    EXPECT_FALSE(FuelPrimeMiralzet(10));
    SetOperatingModeMiralzet(OPMODE_ON);
    EXPECT_EQ(GetOperatingModeMiralzet(), OPMODE_OFF);
    EXPECT_FALSE(CO2BeginMiralzet());
    EXPECT_FALSE(CO2BeginColdMiralzet());
    CO2EndMiralzet();
    EXPECT_FALSE(CO2SetValueMiralzet(0x80));
    ClearFaultsMiralzet();
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoMiralzet(&job));
    job.pCells[30].bFlags = CELL_READ;
    EXPECT_FALSE(EepromReadMiralzet(&job));
    EXPECT_FALSE(EepromWriteMiralzet(&job));
    FreeDataset(&job);
    BYTE b = 0;
    EXPECT_FALSE(EepromReadCellMiralzet(30, &b));
    EXPECT_FALSE(EepromWriteCellMiralzet(30, 1));
    BYTE ab[2] = {};
    EXPECT_FALSE(GetTelegramAddressesMiralzet(ab));
    FreeTelegram tele = {};
    tele.bTarget = 0x51;
    tele.bSource = 0xF1;
    tele.cbData = 1;
    tele.abData[0] = 0x82;
    EXPECT_FALSE(SendFreeTelegramMiralzet(&tele));
    ThreeByteCommand cmd = {};
    cmd.cbData = 3;
    cmd.abData[0] = 0x05;
    EXPECT_FALSE(SendThreeByteCommandMiralzet(&cmd));
    // A few cycles more: nothing of the refused commands goes out.
    ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x02}, 3));
    for (const Bytes& t : Heard(sim)) {
        EXPECT_FALSE(t[0] == 0x31 && t.size() > 1 && t[1] != 0x03) << HexText(t);
        EXPECT_NE(t[0], 0x14);
        EXPECT_NE(t[0], 0x82);
    }
    EXPECT_FALSE(MiralzetAnalysisDone());
    EXPECT_EQ(BoxTexts()[0], kIdsStart);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// ---- the mended faults -------------------------------------------------------------------

// A three-byte command given while a request is pending: refused (the
// dialog says the unit is busy), the connection stays. Before, the slot
// took it and the schedule ended the connection. Once nothing is pending
// the command goes out as the user typed it, once.
TEST_F(MiralzetModuleTest, ThreeByteCommandWhileBusyIsRefusedAndTheLinkStays)
{
    const DWORD kNeverSent = 0x2000;   // no entry has it: it stays pending
    SimSession sim(kSimPort, SimModel{"miralzet cell=40:5A"});
    StartOn(sim);
    ASSERT_TRUE(WaitAnalysisDone());
    ThreeByteCommand cmd = {};
    cmd.cbData = 3;
    cmd.abData[0] = 0x05;
    cmd.abData[1] = 0x40;
    cmd.abData[2] = 0x11;
    KLineSetRequest(&Miralzet, kNeverSent);
    EXPECT_FALSE(SendThreeByteCommandMiralzet(&cmd));
    ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x02}, CountOf(Heard(sim), {0x2A, 0x01, 0x02}) + 2));
    EXPECT_TRUE(IsRunningMiralzet());
    EXPECT_EQ(frame_.StopRequests(), 0);
    EXPECT_EQ(NoteAt(sim, "miralzet command"), std::string::npos);
    KLineClearRequest(&Miralzet, kNeverSent);
    ASSERT_TRUE(PumpMessagesUntil([] { return Miralzet.dwReqFlags == 0; }, kBoundMs));
    ASSERT_TRUE(SendThreeByteCommandMiralzet(&cmd));
    ASSERT_TRUE(WaitNote(sim, "miralzet command 05 40 11"));
    ASSERT_TRUE(WaitNote(sim, "block exit"));
    ThreeByteCommand shortCmd = cmd;
    shortCmd.cbData = 2;
    EXPECT_FALSE(SendThreeByteCommandMiralzet(&shortCmd));
    EXPECT_FALSE(SendThreeByteCommandMiralzet(nullptr));
    ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x02}, CountOf(Heard(sim), {0x2A, 0x01, 0x02}) + 2));
    EXPECT_EQ(frame_.StopRequests(), 0);
    EXPECT_EQ(MiralzetJob(MZJOB_E)->pCells[0x40].bValue, 0x5A) << "the answer byte lands in the cell";
}

// A single-cell write writes exactly its cell, TRUE only when it was
// written. Before, the initial pass it ran again made job A the current
// job, the write ran on that one and the slot said TRUE without the cell.
TEST_F(MiralzetModuleTest, SingleCellWriteWritesExactlyItsCell)
{
    SimSession sim(kSimPort, SimModel{"miralzet block-badwrite=41"});
    StartOn(sim);
    ASSERT_TRUE(WaitAnalysisDone());
    EXPECT_TRUE(OnWorker([] { return EepromWriteCellMiralzet(0x40, 0x5A); }));
    EXPECT_NE(NoteAt(sim, "block write 40 5A"), std::string::npos) << sim.LogText();
    EXPECT_FALSE(OnWorker([] { return EepromWriteCellMiralzet(0x41, 0x22); }));
    EXPECT_NE(NoteAt(sim, "block write 41 22 failed"), std::string::npos);
    BYTE b = 0;
    EXPECT_TRUE(OnWorker([&] { return EepromReadCellMiralzet(0x40, &b); }));
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// A CO2 value whose answer never comes: the link is lost, the slot says
// FALSE (before, the wait ended by the lost link read as confirmed).
TEST_F(MiralzetModuleTest, CO2SetValueAfterALostLinkIsFalse)
{
    SimSession sim(kSimPort, SimModel{"miralzet co2-silence=1"});
    StartOn(sim);
    ASSERT_TRUE(WaitAnalysisDone());
    ASSERT_TRUE(CO2BeginMiralzet());
    EXPECT_FALSE(OnWorker([] { return CO2SetValueMiralzet(0x90); }));
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs));
}

// The fault-history read of the analysis fails (the unit never answers
// cell 238): the analysis ends and the command slots come free. Before, it
// waited for the cell for ever.
TEST_F(MiralzetModuleTest, AnalysisEndsWhenItsBlockJobFails)
{
    boxes_.QueueAnswer(IDOK);
    boxes_.QueueAnswer(IDOK);
    boxes_.QueueAnswer(IDOK);
    boxes_.QueueAnswer(IDOK);
    boxes_.QueueAnswer(IDYES);
    SimSession sim(kSimPort, SimModel{"miralzet analysis-unit=1 faults=9821:01:05 block-silence=all block-cell=EE"});
    StartOn(sim);
    ASSERT_TRUE(WaitAnalysisDone()) << "step " << MiralzetRun.dwAnalysisStep;
    EXPECT_NE(NoteAt(sim, "block silent to 03 EE 00"), std::string::npos);
    EXPECT_EQ(NoteAt(sim, "block write"), std::string::npos);
    EXPECT_TRUE(FuelPrimeMiralzet(20));
    EXPECT_TRUE(WaitHeard(sim, {0x31, 0x01, 0x0A}));
    EXPECT_EQ(frame_.StopRequests(), 0);
}

}  // namespace
