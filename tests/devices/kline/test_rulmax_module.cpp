// The Rulmax module end to end over a COM port: the real module on the
// K-Line frame, the real serial layer (a pty) and the simulated Rulmax unit.
// The variant choice and what each variant sends, the probe, the EEPROM
// write gate with its bounded wait, the read, the component test's stop,
// and the guided pump-pressure test as a table of box answers against the
// routine telegrams the unit heard, with every way out of it after the fan
// and the solenoid valve were switched on.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/rulmax.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 30000;
const DWORD kPollMs = 10;
const UINT kIdsTimeout = 22021;
// For a unit that never answers, nothing is lost by waiting less for it.
const DWORD kSilentAnswerTimeoutMs = 50;
const DWORD kSilentReconnectPauseMs = 50;
const double kSensorOpenVolts = 4.85;
const BYTE kSensorUnpluggedLow = 0xFA;   // 250 counts: 4.88 V

using Bytes = std::vector<uint8_t>;

const Bytes kFirstFast = {0x22, 0x1D, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kTesterPresent = {0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kSessionStart = {0x10, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kSessionEnd = {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kDownload = {0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kPumpTestOn = {0x31, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00};
const Bytes kAllOff = {0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kFanOn = {0x31, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00};

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

// Polls done() every kPollMs on a thread that needs no messages handled.
bool WaitOnWorker(const std::function<bool()>& done)
{
    for (DWORD dwWaited = 0; !done(); dwWaited += kPollMs) {
        if (dwWaited >= kBoundMs) return false;
        Sleep(kPollMs);
    }
    return true;
}

int IndexOf(const std::vector<Bytes>& heard, const Bytes& data, size_t from = 0)
{
    for (size_t i = from; i < heard.size(); i++)
        if (heard[i] == data) return static_cast<int>(i);
    return -1;
}

class RulmaxModuleTest : public KLineModuleTestBase {
protected:
    // The unit on the pty, the module on the frame, started and through its
    // initial pass.
    void StartOn(SimSession& sim, const KLineModuleValues& values = RulmaxValues)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Rulmax, values, FALSE, kSimPort);
        StartRulmax();
        ASSERT_TRUE(IsRunningRulmax());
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

private:
    KLineTestValues silent_{RulmaxValues};
};

struct VariantCase {
    const char* pszName;
    const char* pszModel;
    BYTE bVariant;
};

// The test-program number of 21 03 chooses the variant: a unit of variant 2
// hears 3E in every turn of the fast entries and 10 01 and 20 on their
// request bits; one of variant 1 never hears any of the three, however
// often they are asked for. Its component test ends with the all-off
// routine; the other's with the routine and then 20.
TEST_F(RulmaxModuleTest, VariantChoosesTheSessionTelegrams)
{
    const VariantCase aCases[] = {
        {"TestProgram5IsVariant1", "rulmax program=5 state=0x30", 1},
        {"TestProgram12IsVariant2", "rulmax program=12", 2},
        {"TestProgram0IsVariant2", "rulmax program=0", 2},
    };
    for (const VariantCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        EXPECT_EQ(Rulmax.bVariant, c.bVariant);
        ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestRulmax() == 1; }, kBoundMs));
        ASSERT_TRUE(StartComponentTestRulmax(2, 0, 0, 0));
        ASSERT_TRUE(WaitHeard(sim, kFanOn));
        StopComponentTestRulmax();
        ASSERT_TRUE(WaitHeard(sim, kAllOff));
        if (c.bVariant == 2) {
            ASSERT_TRUE(WaitHeard(sim, kSessionEnd));
        }
        const int nFirst = CountOf(Heard(sim), kFirstFast);
        ASSERT_TRUE(WaitHeard(sim, kFirstFast, nFirst + 2));
        StopRulmax();
        const std::vector<Bytes> heard = Heard(sim);
        if (c.bVariant == 1) {
            EXPECT_EQ(CountOf(heard, kTesterPresent) + CountOf(heard, kSessionStart) + CountOf(heard, kSessionEnd), 0);
        } else {
            // One 3E between two turns of the fast entries, from the first
            // fast entry of the cycle on.
            const int iFirst = IndexOf(heard, kFirstFast, IndexOf(heard, kFirstFast) + 1);
            const int iNext = IndexOf(heard, kFirstFast, static_cast<size_t>(iFirst) + 1);
            ASSERT_GT(iNext, iFirst);
            const std::vector<Bytes> turn(heard.begin() + iFirst, heard.begin() + iNext);
            EXPECT_EQ(CountOf(turn, kTesterPresent), 1);
            EXPECT_GE(CountOf(heard, kSessionStart), 1);
            EXPECT_LT(IndexOf(heard, kAllOff), IndexOf(heard, kSessionEnd)) << "20 only behind the all-off routine";
        }
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
}

TEST_F(RulmaxModuleTest, ProbeFindsTheUnitAndShowsNoBoxWhenItIsNotThere)
{
    struct Case {
        const char* pszModel;
        BOOL fFound;
        bool fSilent;
    };
    const Case aCases[] = {
        {"rulmax", TRUE, false}, {"rulmax fault=wrongkey", FALSE, false}, {"rulmax fault=silence", FALSE, true}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszModel);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Rulmax, c.fSilent ? Silent() : RulmaxValues, FALSE, kSimPort);
        EXPECT_EQ(ProbeRulmax(), c.fFound);
        EXPECT_TRUE(boxes_.Log().empty());
        EXPECT_FALSE(IsRunningRulmax());
        Release();
    }
}

// A write goes out only in KOMP with download mode confirmed: to a unit of
// variant 2 the session request first, the download request, the cell once
// the operating state reads KOMP, then 20.
TEST_F(RulmaxModuleTest, WriteOfVariant2GoesOutInKompBehindSessionAndDownload)
{
    SimSession sim(kSimPort, SimModel{"rulmax faults=2"});
    StartOn(sim);
    ASSERT_TRUE(OnWorker([] { return EepromWriteCellRulmax(0x0A, 0x5A); }));
    ASSERT_TRUE(WaitNote(sim, "rulmax cell 0A = 5A"));
    ASSERT_TRUE(WaitHeard(sim, kSessionEnd));
    StopRulmax();
    const std::vector<Bytes> heard = Heard(sim);
    const int iSession = IndexOf(heard, kSessionStart);
    const int iDownload = IndexOf(heard, kDownload);
    const int iWrite = IndexOf(heard, {0x2E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF});
    ASSERT_GE(iSession, 0);
    EXPECT_LT(iSession, iWrite);
    EXPECT_LT(iDownload, iWrite);
    EXPECT_LT(iWrite, IndexOf(heard, kSessionEnd, static_cast<size_t>(iWrite)));
    EXPECT_EQ(sim.LogText().find("write refused"), std::string::npos);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

struct PlainWriteCase {
    const char* pszName;
    const char* pszModel;
    BOOL fWritten;
};

// A unit of variant 1 is never asked into KOMP: in KOMP by itself it takes
// the cell; otherwise the write gives up after its bound with "Timeout!"
// and nothing is written (before, it waited for ever).
TEST_F(RulmaxModuleTest, WriteOfVariant1NeedsTheUnitInKompAndGivesUp)
{
    const PlainWriteCase aCases[] = {
        {"InKompByItself", "rulmax program=5 state=0x31", TRUE},
        {"NeverInKomp", "rulmax program=5 state=0x00", FALSE},
    };
    for (const PlainWriteCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        recorder_.Clear();
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        EXPECT_EQ(OnWorker([] { return EepromWriteCellRulmax(0x0A, 0x5A); }), c.fWritten);
        StopRulmax();
        const std::vector<Bytes> heard = Heard(sim);
        EXPECT_EQ(IndexOf(heard, {0x2E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF}) >= 0, c.fWritten != FALSE);
        EXPECT_EQ(CountOf(heard, kSessionStart) + CountOf(heard, kSessionEnd), 0);
        EXPECT_EQ(CountLines(kIdsTimeout, PLC_ERROR), c.fWritten ? 0 : 1);
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
    }
}

// A read of the identification and checksum cells: the values of the unit,
// every cell valid.
TEST_F(RulmaxModuleTest, ReadGivesTheCellsValid)
{
    SimSession sim(kSimPort, SimModel{"rulmax"});
    StartOn(sim);
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoRulmax(&job));
    const WORD wLast = 0x2C;
    for (WORD a = 0; a <= wLast; a++) job.pCells[a].bFlags = CELL_READ;
    ASSERT_TRUE(OnWorker([&] { return EepromReadRulmax(&job); }));
    StopRulmax();
    EXPECT_EQ(job.pCells[0].bValue, 0x56);
    EXPECT_EQ(job.pCells[2].bValue, 0x12);
    WORD wSum = 0;
    for (WORD a = 0; a <= 0x2A; a++) wSum = static_cast<WORD>(wSum + job.pCells[a].bValue);
    EXPECT_EQ(job.pCells[0x2B].bValue | (job.pCells[0x2C].bValue << 8), wSum);
    for (WORD a = 0; a <= wLast; a++) EXPECT_EQ(job.pCells[a].bFlags, CELL_VALID) << a;
    FreeDataset(&job);
}

// ---- the pump-pressure test -----------------------------------------------------

// How the "Test running" dialog ends, once the unit has heard the fan and
// the valve switched on.
enum DialogEnd {
    DE_NOT_REACHED,  // the test ends before it
    DE_RAN_OUT,      // the 20 s ran out: 1
    DE_CANCELLED,    // the user's Cancel: 2
    DE_NOT_SHOWN,    // it could not be made: 0
    DE_STOPPED,      // the diagnosis is stopped while it is up
    DE_LINK_LOST,    // the unit falls silent; the frame stops the diagnosis
    DE_EXIT,         // the module exits while it is up
};

struct PumpCase {
    const char* pszName;
    const char* pszModel;
    std::vector<int> answers;        // queued at the start; the rest take the first button
    bool fUnplugWhenAsked;           // the sensor is unplugged at "Disconnect temperature sensor!"
    DialogEnd end;
    std::vector<int> answersAfter;   // queued as the dialog ends (the boxes after it)
    std::vector<UINT> boxes;         // texts shown; a box repeated in a row counts once
    std::vector<Bytes> routines;     // the 31 02 routines the unit heard; repeats count once
    BOOL fResult;
};

// The dialog stand-in of the case being run.
std::function<int()> g_dialog;
int StandInDialog(HWND)
{
    return g_dialog();
}

const std::vector<UINT> kQuestions = {21025, 21026, 21027, 21028, 21029, 21030, 21031};
const std::vector<UINT> kUpToRun = {21025, 21026, 21027, 21028, 21029, 21030, 21031,
                                    21033, 21034, 21036, 21038, 21039, 21040};
const std::vector<int> kAnswersToRun = {IDOK, IDYES, IDYES, IDYES, IDYES, IDYES, IDNO};

std::vector<UINT> Plus(std::vector<UINT> boxes, std::initializer_list<UINT> more)
{
    boxes.insert(boxes.end(), more);
    return boxes;
}

class RulmaxPumpTest : public RulmaxModuleTest {
protected:
    void SetUp() override { pfnKept_ = pfnRulmaxTestRunningDialog; }
    void TearDown() override
    {
        Release();
        pfnRulmaxTestRunningDialog = pfnKept_;
        g_dialog = nullptr;
    }
    // The dialog as the case ends it, on the test's thread (the slot's).
    int EndDialog(const PumpCase& c, const SimSession& sim)
    {
        if (!WaitOnWorker([&] { return CountOf(Heard(sim), kPumpTestOn) > 0; })) return 0;
        for (int i : c.answersAfter) boxes_.QueueAnswer(i);
        switch (c.end) {
        case DE_RAN_OUT: return 1;
        case DE_CANCELLED: return 2;
        case DE_STOPPED: StopRulmax(); return 2;
        case DE_LINK_LOST:
            // As the frame does on the module's stop request.
            if (WaitOnWorker([this] { return frame_.StopRequests() > 0; })) StopRulmax();
            return 2;
        case DE_EXIT: ExitRulmax(); return 0;
        default: return 0;
        }
    }
    // Runs the test on a worker while this thread serves the frame's
    // messages and unplugs the sensor when the user is asked to.
    BOOL RunPumpTest(const PumpCase& c)
    {
        struct Call {
            BOOL fResult = FALSE;
            volatile LONG lDone = 0;
        } call;
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID pv) -> DWORD {
                Call* p = static_cast<Call*>(pv);
                p->fResult = StartComponentTestRulmax(kRulmaxComponentPumpTest, 0, 0, 0);
                InterlockedExchange(&p->lDone, 1);
                return 0;
            },
            &call, 0, nullptr);
        if (!h) return FALSE;
        bool fUnplugged = false;
        PumpMessagesUntil([&] {
            if (c.fUnplugWhenAsked && !fUnplugged && Shown(21040)) fUnplugged = Unplug();
            return call.lDone != 0;
        }, 4 * kBoundMs);
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
        return call.fResult;
    }
    bool Shown(UINT idText) const
    {
        const std::vector<UINT> shown = BoxTexts();
        return std::find(shown.begin(), shown.end(), idText) != shown.end();
    }
    // 3B 1D 02 sets the unit's sensor word to an open input's.
    static bool Unplug()
    {
        FreeTelegram t = {};
        t.bTarget = 0x9D;
        t.bSource = 0xF1;
        const Bytes data = {0x3B, 0x1D, 0x02, kSensorUnpluggedLow, 0x00, 0xFF, 0xFF};
        t.cbData = static_cast<WORD>(data.size());
        std::copy(data.begin(), data.end(), t.abData);
        return SendFreeTelegramRulmax(&t) != FALSE;
    }
    static std::vector<Bytes> Routines(const SimSession& sim)
    {
        std::vector<Bytes> routines;
        for (const Bytes& t : Heard(sim))
            if (t.size() == 7 && t[0] == 0x31 && t[1] == 0x02 && (routines.empty() || routines.back() != t))
                routines.push_back(t);
        return routines;
    }
    std::vector<UINT> ShownOnce() const
    {
        std::vector<UINT> shown = BoxTexts();
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        return shown;
    }

private:
    int (*pfnKept_)(HWND) = nullptr;
};

// Box answers, the sensor and the dialog's end against the boxes shown, the
// routines the unit heard and the result. After the fan and the valve went
// on, every way out sends the all-off routine first, for both variants:
// before, a cancelled dialog left them running (the component-test
// dialog's stop sent only 20 to a variant-2 unit), and a stop, an exit or a
// lost link closed the line with them on.
TEST_F(RulmaxPumpTest, BoxAnswersSensorAndDialogEndAgainstTheRoutines)
{
    const std::vector<Bytes> kOnThenOff = {kPumpTestOn, kAllOff};
    const PumpCase aCases[] = {
        {"CO2CorrectNothingToDo", "rulmax", {IDOK, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES}, false, DE_NOT_REACHED, {},
         Plus(kQuestions, {21032}), {}, FALSE},
        {"SensorNotConnectedAtTheStart", "rulmax sensor-raw=250", kAnswersToRun, false, DE_NOT_REACHED, {},
         Plus(kQuestions, {21033, 21034, 21036, 21037}), {}, FALSE},
        {"CancelWhileAskedToUnplug", "rulmax",
         {IDOK, IDYES, IDYES, IDYES, IDYES, IDYES, IDNO, IDYES, IDOK, IDOK, IDOK, IDOK, IDCANCEL}, false,
         DE_NOT_REACHED, {}, kUpToRun, {}, FALSE},
        {"RanOutPumpWasRight", "rulmax", kAnswersToRun, true, DE_RAN_OUT, {}, Plus(kUpToRun, {21042, 21043}),
         kOnThenOff, FALSE},
        {"RanOutPumpMustBeReplaced", "rulmax program=5", kAnswersToRun, true, DE_RAN_OUT, {IDOK, IDNO},
         Plus(kUpToRun, {21042, 21043, 21044}), kOnThenOff, TRUE},
        {"CancelledVariant1", "rulmax program=5", kAnswersToRun, true, DE_CANCELLED, {}, kUpToRun, kOnThenOff, FALSE},
        {"CancelledVariant2", "rulmax", kAnswersToRun, true, DE_CANCELLED, {}, kUpToRun, kOnThenOff, FALSE},
        {"DialogNotShown", "rulmax", kAnswersToRun, true, DE_NOT_SHOWN, {}, kUpToRun, kOnThenOff, FALSE},
        {"StoppedVariant1", "rulmax program=5", kAnswersToRun, true, DE_STOPPED, {}, kUpToRun, kOnThenOff, FALSE},
        {"StoppedVariant2", "rulmax", kAnswersToRun, true, DE_STOPPED, {}, kUpToRun, kOnThenOff, FALSE},
        {"LinkLost", "rulmax mute-after-test=1", kAnswersToRun, true, DE_LINK_LOST, {}, kUpToRun, kOnThenOff, FALSE},
        {"ExitVariant1", "rulmax program=5", kAnswersToRun, true, DE_EXIT, {}, kUpToRun, kOnThenOff, FALSE},
        {"ExitVariant2", "rulmax", kAnswersToRun, true, DE_EXIT, {}, kUpToRun, kOnThenOff, FALSE},
    };
    pfnRulmaxTestRunningDialog = StandInDialog;
    for (const PumpCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        MsgBoxScriptInstall();
        for (int i : c.answers) boxes_.QueueAnswer(i);
        g_dialog = [&] { return EndDialog(c, sim); };
        EXPECT_EQ(RunPumpTest(c), c.fResult);
        EXPECT_EQ(ShownOnce(), c.boxes);
        EXPECT_EQ(Routines(sim), c.routines) << sim.LogText();
        Release();
    }
}

// The test runs once per diagnosis, also when the first one ended early
// after the user was asked to unplug the sensor.
TEST_F(RulmaxPumpTest, SecondTestInTheSameDiagnosisIsRefused)
{
    SimSession sim(kSimPort, SimModel{"rulmax"});
    StartOn(sim);
    PumpCase first = {"First", "rulmax", {IDOK, IDYES, IDYES, IDYES, IDYES, IDYES, IDNO, IDYES, IDOK, IDOK, IDOK, IDOK, IDCANCEL},
                      false, DE_NOT_REACHED, {}, {}, {}, FALSE};
    for (int i : first.answers) boxes_.QueueAnswer(i);
    EXPECT_FALSE(RunPumpTest(first));
    EXPECT_TRUE(RulmaxRun.fPumpTestDone);
    MsgBoxScriptInstall();
    for (int i : kAnswersToRun) boxes_.QueueAnswer(i);
    EXPECT_FALSE(RunPumpTest(first));
    EXPECT_EQ(ShownOnce(), Plus(kQuestions, {21033, 21034, 21035}));
    EXPECT_TRUE(Routines(sim).empty());
}

}  // namespace
