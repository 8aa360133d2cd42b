// The broadcast listeners (Hestor, Kobran, Dravik): the block checks as a
// pure function over the three modules' rules, the decoding into the
// parameter base, and the modules end to end over a COM port against the
// simulated broadcast heater.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/settings.h"
#include "core/timing.h"
#include "devices/special/special_modules.h"
#include "resources/string_ids.h"
#include "tests/support/bcast_clear_cases.h"
#include "tests/support/frame_stub.h"
#include "tests/support/scoped_module.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/frozen_clock.h"

namespace {

std::vector<BYTE> Hex(const char* psz)
{
    std::vector<BYTE> v;
    unsigned b = 0;
    int n = 0;
    while (std::sscanf(psz, "%2x%n", &b, &n) == 1) {
        v.push_back(static_cast<BYTE>(b));
        psz += n;
        while (*psz == ' ') psz++;
    }
    return v;
}

// ---- block checks ------------------------------------------------------------------

struct BlockCase {
    const char* pszName;
    const ListenerValues* pValues;
    const char* pszBlock;
    ListenerBlockResult result;
    DWORD cbBlock;          // the whole block's length when complete
};

const BlockCase aBlockCases[] = {
    {"HestorExample", &HestorValues, "55 4A 04 01 02 03 2A 48 45 53 00 00 03 E4 00 4E 00 46 00", LBR_COMPLETE, 19},
    {"HestorWrongKeyword", &HestorValues, "55 4A 05", LBR_BAD_KEYWORD, 0},
    {"HestorNOverSeven", &HestorValues, "55 4A 04 01 02 03 2A 48 45 53 00 08", LBR_BAD_LENGTH, 0},
    {"HestorMFive", &HestorValues, "55 4A 04 01 02 03 2A 48 45 53 00 00 05", LBR_BAD_LENGTH, 0},
    {"KobranShortHasTrailing", &KobranValues, "55 A7 02 01 02 03 2A 48 45 53 00 00 03 00 00 00 00 00 00 01 02 03", LBR_COMPLETE, 22},
    {"KobranLongHasNone", &KobranValues, "55 29 02 01 02 03 2A 48 45 53 00 00 04 00 00 00 00 00 00 00 00", LBR_COMPLETE, 21},
    {"KobranTakesHestorKeyword", &KobranValues, "55 4A 04 01 02 03 2A 48 45 53 00 00 04 00 00 00 00 00 00 00 00", LBR_COMPLETE, 21},
    {"KobranNFFIsFour", &KobranValues,
     "55 A8 02 01 02 03 2A 48 45 53 00 FF 01 02 03 04 04 00 00 00 00 00 00 00 00", LBR_COMPLETE, 25},
    {"DravikMFourPlusThree", &DravikValues,
     "55 4A 04 01 02 03 2A 44 52 56 00 00 04 00 00 00 00 00 00 00 00 0A 0B 0C", LBR_COMPLETE, 24},
    {"DravikRefusesKobranKeyword", &DravikValues, "55 A7 02", LBR_BAD_KEYWORD, 0},
    {"DravikNFFTooLong", &DravikValues, "55 4A 04 01 02 03 2A 44 52 56 00 FF", LBR_BAD_LENGTH, 0},
    {"LongestBlock", &DravikValues,
     "55 4A 04 01 02 03 2A 44 52 56 00 07 01 02 03 04 05 06 07 04 00 00 00 00 00 00 00 00 0A 0B 0C", LBR_COMPLETE, 31},
};

class ListenerBlockTest : public ::testing::TestWithParam<BlockCase> {};

// The bytes are handed over as the link thread reads them: up to the length
// the check asked for, and the check again.
TEST_P(ListenerBlockTest, ChecksFieldByField)
{
    const BlockCase& c = GetParam();
    std::vector<BYTE> block = Hex(c.pszBlock);
    DWORD cb = 1, cbNeeded = 0;
    ListenerBlockResult r = LBR_NEED_MORE;
    for (;;) {
        r = ListenerCheckBlock(c.pValues->rules, block.data(), cb, &cbNeeded);
        if (r != LBR_NEED_MORE) break;
        ASSERT_GT(cbNeeded, cb);
        ASSERT_LE(cbNeeded, block.size()) << "asks for more than the block";
        cb = cbNeeded;
    }
    EXPECT_EQ(c.result, r);
    if (c.result == LBR_COMPLETE) {
        EXPECT_EQ(c.cbBlock, cbNeeded);
        EXPECT_EQ(block.size(), cbNeeded);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ListenerBlockTest, ::testing::ValuesIn(aBlockCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(ListenerBlock, LongestBlockFitsTheRule)
{
    EXPECT_EQ(31u, kListenerMaxBlockBytes);
}

// ---- decoding ----------------------------------------------------------------------

// A module record and the parameter base of its table, without threads.
class DecodeFixture {
public:
    explicit DecodeFixture(const ListenerValues& v)
    {
        InitParBase();
        mod_ = ListenerModule();
        mod_.pValues = &v;
        mod_.bLastState = kListenerNoState;
        created_ = fCreateParBase(v.pParDef, v.cPars);
    }
    ~DecodeFixture() { ExitParBase(); }
    bool Created() const { return created_ != FALSE; }
    void Decode(const char* pszBlock)
    {
        std::vector<BYTE> b = Hex(pszBlock);
        DWORD cbNeeded = 0;
        ASSERT_EQ(LBR_COMPLETE, ListenerCheckBlock(mod_.pValues->rules, b.data(), static_cast<DWORD>(b.size()), &cbNeeded));
        ListenerDecodeBlock(mod_, b.data(), static_cast<DWORD>(b.size()));
    }
    std::wstring Text(DWORD i) const
    {
        wchar_t sz[256] = L"";
        GetParValue(i, PVK_TEXT, 256, sz);
        return sz;
    }
    LONG Int(DWORD i) const
    {
        LONG l = 0;
        GetParValue(i, PVK_SDWORD, 1, &l);
        return l;
    }
    double Double(DWORD i) const
    {
        double d = 0;
        GetParValue(i, PVK_DOUBLE, 1, &d);
        return d;
    }
    ListenerModule& Module() { return mod_; }

private:
    ListenerModule mod_;
    BOOL created_ = FALSE;
};

TEST(ListenerDecode, HestorExampleBlock)
{
    DecodeFixture f(HestorValues);
    ASSERT_TRUE(f.Created());
    f.Decode("55 4A 04 01 02 03 2A 48 45 53 00 00 03 E4 00 4E 00 46 00");
    EXPECT_EQ(L"0102032A4845", f.Text(0));
    EXPECT_EQ(L"42", f.Text(1));
    EXPECT_EQ(L"HES", f.Text(2));
    EXPECT_EQ(0, f.Int(3));
    EXPECT_NEAR(1.52, f.Double(4), 0.005);
    EXPECT_EQ(L"hysteresis", f.Text(5));
    EXPECT_NEAR(11.95, f.Double(6), 0.005);
    EXPECT_EQ(0, f.Int(7));
    EXPECT_EQ(L"no fault", f.Text(24));
    EXPECT_EQ(0, GetParAvail(8)) << "current fault 00 is none";
    for (DWORD i = 10; i <= 23; i++) EXPECT_EQ(0, GetParAvail(i)) << "stored pair row " << i;
    EXPECT_TRUE(fParBaseReady());
}

TEST(ListenerDecode, StoredFaultsEmptyEntriesAndUnlistedCodes)
{
    DecodeFixture f(DravikValues);
    ASSERT_TRUE(f.Created());
    // Current fault 42 (unlisted), three entries: 01, 00 (empty), 42.
    f.Decode("55 4A 04 01 02 03 2A 44 52 56 42 03 01 00 42 03 1E 80 01 00 18 00 05 07 00 00 00");
    EXPECT_EQ(255, f.Int(9));
    EXPECT_EQ(L"42", f.Text(10));
    EXPECT_EQ(3, f.Int(8));
    EXPECT_EQ(L"3 fault(s)", f.Text(25));
    EXPECT_EQ(2, f.Int(11));
    EXPECT_EQ(1, GetParAvail(11));
    EXPECT_EQ(0, GetParAvail(13)) << "an entry of 00 is empty";
    EXPECT_EQ(255, f.Int(15));
    EXPECT_EQ(0, GetParAvail(17));
    EXPECT_EQ(-30, f.Int(3));
    EXPECT_EQ(24, f.Int(5));
}

TEST(ListenerDecode, HestorTemperatureTableFallsMonotonically)
{
    struct Point {
        BYTE bRaw;
        int iCelsius;
    };
    for (Point p : {Point{0, 133}, Point{31, 133}, Point{32, 132}, Point{228, 0}, Point{240, -20}, Point{255, -21}})
        EXPECT_EQ(p.iCelsius, aHestorTemperature[p.bRaw]) << "raw " << int(p.bRaw);
    for (int i = 1; i < 256; i++) EXPECT_LE(aHestorTemperature[i], aHestorTemperature[i - 1]) << "raw " << i;
}

struct HestorValueCase {
    const char* pszName;
    BYTE bFlame;
    BYTE bSupply;
    const wchar_t* pszFlame;
    double dFlameVolts;
    double dSupplyVolts;
};
const HestorValueCase aHestorValues[] = {
    {"Light77", 77, 0, L"light", 1.50, 1.0},
    {"Hysteresis78", 78, 70, L"hysteresis", 1.52, 11.95},
    {"Hysteresis178", 178, 70, L"hysteresis", 3.48, 11.95},
    {"Dark179", 179, 70, L"dark", 3.50, 11.95},
    {"Top255", 255, 70, L"dark", 4.98, 11.95},
};

TEST(ListenerDecode, HestorFlameAndSupply)
{
    for (const HestorValueCase& c : aHestorValues) {
        DecodeFixture f(HestorValues);
        ASSERT_TRUE(f.Created());
        char sz[128];
        std::snprintf(sz, sizeof sz, "55 4A 04 01 02 03 2A 48 45 53 00 00 03 E4 00 %02X 00 %02X 00", c.bFlame, c.bSupply);
        f.Decode(sz);
        EXPECT_EQ(c.pszFlame, f.Text(5)) << c.pszName;
        EXPECT_NEAR(c.dFlameVolts, f.Double(4), 0.005) << c.pszName;
        EXPECT_NEAR(c.dSupplyVolts, f.Double(6), 0.005) << c.pszName;
    }
}

struct KobranFlameCase {
    BYTE bFlame;
    const wchar_t* pszText;
    LONG lDetected;
};

TEST(ListenerDecode, KobranLongBlockFlameThresholds)
{
    const KobranFlameCase aCases[] = {{40, L"short circuit", 0}, {41, L"dark", 0},   {128, L"dark", 0},
                                      {129, L"hysteresis", 0},   {143, L"hysteresis", 0}, {144, L"light", 1},
                                      {253, L"light", 1},        {254, L"interruption", 1}};
    for (const KobranFlameCase& c : aCases) {
        DecodeFixture f(KobranValues);
        ASSERT_TRUE(f.Created());
        char sz[128];
        std::snprintf(sz, sizeof sz, "55 4A 04 01 02 03 2A 4B 4F 42 00 00 04 09 00 %02X 00 C8 00 11 11", c.bFlame);
        f.Decode(sz);
        EXPECT_EQ(c.pszText, f.Text(4)) << int(c.bFlame);
        EXPECT_EQ(c.lDetected, f.Int(5)) << int(c.bFlame);
    }
}

TEST(ListenerDecode, KobranSupplyScaleFollowsTheKeyword)
{
    struct Case {
        const char* pszKeyword;
        double dVolts;
    };
    for (Case c : {Case{"A7 02", 12.0}, Case{"29 02", 12.0}, Case{"A8 02", 24.0}, Case{"4A 04", 24.0}}) {
        DecodeFixture f(KobranValues);
        ASSERT_TRUE(f.Created());
        std::string block = "55 " + std::string(c.pszKeyword) + " 01 02 03 2A 4B 4F 42 00 00 04 09 00 90 00 C8 00 11 11";
        f.Decode(block.c_str());
        EXPECT_NEAR(c.dVolts, f.Double(6), 0.001) << c.pszKeyword;
        EXPECT_EQ(20, f.Int(3)) << "ConvRawToTemperature3 of 9";
    }
}

TEST(ListenerDecode, KobranShortBlockRawValuesAndTheFlameTextHidden)
{
    DecodeFixture f(KobranValues);
    ASSERT_TRUE(f.Created());
    f.Decode("55 A7 02 01 02 03 2A 4B 4F 42 00 00 04 09 00 90 00 C8 00 11 11");
    EXPECT_EQ(1, GetParAvail(4));
    f.Decode("55 A7 02 01 02 03 2A 4B 4F 42 00 00 03 19 80 01 00 0C 00 1D 00 13 01 02 03");
    EXPECT_EQ(0, GetParAvail(4)) << "a short block after a long one hides the flame text";
    EXPECT_EQ(-25, f.Int(3));
    EXPECT_EQ(1, f.Int(5));
    EXPECT_NEAR(12.0, f.Double(6), 0.001);
    EXPECT_EQ(L"Unknown state 29", f.Text(7));
    EXPECT_EQ(L"Control idle period", f.Text(8));
}

TEST(ListenerDecode, KobranNFFReadsAsFourFaults)
{
    DecodeFixture f(KobranValues);
    ASSERT_TRUE(f.Created());
    f.Decode("55 A8 02 01 02 03 2A 4B 4F 42 00 FF 01 02 03 04 04 00 00 00 00 00 00 00 00");
    EXPECT_EQ(4, f.Int(9));
    EXPECT_EQ(2, f.Int(12));
    EXPECT_EQ(5, f.Int(18));
    EXPECT_EQ(0, GetParAvail(20));
}

TEST(ListenerDecode, StateTransitionsFirstBlockNoneThenOnePerChange)
{
    ProtocolLineRecorder lines;
    DecodeFixture f(DravikValues);
    ASSERT_TRUE(f.Created());
    const char* aBlocks[] = {
        "55 4A 04 01 02 03 2A 44 52 56 00 00 03 14 00 00 00 0C 00 0F 00 00 00 00",
        "55 4A 04 01 02 03 2A 44 52 56 00 00 03 14 00 00 00 0C 00 0F 00 00 00 00",
        "55 4A 04 01 02 03 2A 44 52 56 00 00 03 14 00 00 00 0C 00 10 0F 00 00 00",
    };
    int cStateLines = 0;
    for (size_t i = 0; i < 3; i++) {
        f.Decode(aBlocks[i]);
        cStateLines = 0;
        for (const auto& l : lines.Lines()) cStateLines += l.iColor == PLC_STATE;
        EXPECT_EQ(i < 2 ? 0 : 1, cStateLines) << "after block " << i + 1;
    }
}

// ---- end to end over a COM port ------------------------------------------------------

// A broadcast module on the program's first port against the simulated heater.
// The line levels the link sets (its breaks), in order.
struct LevelLog {
    std::vector<int> aiLevels;   // 1 held, 0 released, in order
    CRITICAL_SECTION cs;
    LevelLog() { InitializeCriticalSection(&cs); }
    ~LevelLog() { DeleteCriticalSection(&cs); }
    static void Note(const ComLineNote* p, void* pv)
    {
        LevelLog* self = static_cast<LevelLog*>(pv);
        if (p->event != CLE_BREAK_ON && p->event != CLE_BREAK_OFF) return;
        EnterCriticalSection(&self->cs);
        self->aiLevels.push_back(p->event == CLE_BREAK_ON ? 1 : 0);
        LeaveCriticalSection(&self->cs);
    }
    std::vector<int> Levels()
    {
        EnterCriticalSection(&cs);
        std::vector<int> v = aiLevels;
        LeaveCriticalSection(&cs);
        return v;
    }
};

class ListenerComTest : public ::testing::Test {
protected:
    const int kPort = TestComPort(0);
    void SetUp() override
    {
        ModuleLine line = ModuleLine::Com(frame_.Window(), static_cast<DWORD>(kPort));
        line.iAutoStart = 1;   // error boxes only in the protocol
        ApplyModuleLine(line);
        Settings.ProtView.iRxTx = 1;
        InitParBase();
    }
    void TearDown() override
    {
        if (pEntry_) {
            pEntry_->pfnStop();
            pEntry_->pfnExit();
        }
        ComSetLineObserver(nullptr);
        SetTestClock(nullptr);
        ExitParBase();
        Settings.ProtView = savedProtView_;
    }
    void Use(DWORD iRecord)
    {
        pEntry_ = &DeviceTable[iRecord];
        pEntry_->pfnInit();
    }
    // Pumps the frame's messages until pred holds; false after dwMs.
    template <typename P>
    bool WaitFor(P pred, DWORD dwMs = 15000)
    {
        const DWORD dwStart = GetTickCount();
        while (!pred()) {
            if (GetTickCount() - dwStart > dwMs) return false;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
        return true;
    }
    int CountLines(const std::wstring& text)
    {
        int c = 0;
        for (const auto& l : lines_.Lines()) c += l.text.find(text) != std::wstring::npos;
        return c;
    }
    std::wstring Text(DWORD i)
    {
        wchar_t sz[256] = L"";
        GetParValue(i, PVK_TEXT, 256, sz);
        return sz;
    }

    const ScopedProgramFields fields_;   // put back after the module has ended (TearDown)
    const ProtViewSection savedProtView_ = Settings.ProtView;
    // The test clock a case installs: it outlives the module's threads,
    // which read it until TearDown.
    TestClock clock_ = {1000000, 10000000, 5000};
    // The line's levels from ObserveLevels on. Members, not a case's locals:
    // TearDown's stop of the module may still release the line, and the
    // observer is taken away only after it.
    LevelLog& ObserveLevels()
    {
        ComSetLineObserver(&levelObserver_);
        return levels_;
    }
    LevelLog levels_;
    const ComLineObserver levelObserver_ = {LevelLog::Note, &levels_};
    FrameStub frame_;
    ProtocolLineRecorder lines_;
    const DeviceEntry* pEntry_ = nullptr;
};

const DWORD kKobranRecord = 16;
const DWORD kDravikRecord = 6;
const DWORD kHestorE1Record = 17;

TEST_F(ListenerComTest, KobranDecodesItsBlocksAndNoiseBytesStandAlone)
{
    SimSession sim(kPort, SimModel{"kobran noise=1234 faults=01,02 m=4 values=0900900C8000110F states=11,11,12"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kKobranRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(pEntry_->pfnIsRunning());
    ASSERT_TRUE(WaitFor([&] { return fParBaseReady() && CountLines(L"Rx: 55") >= 4; }));
    EXPECT_EQ(1, CountLines(L"Rx: 12 ")) << "each noise byte its own line";
    EXPECT_EQ(1, CountLines(L"Rx: 34"));
    EXPECT_EQ(L"KOB", Text(2));
    EXPECT_TRUE(pEntry_->pfnHasFaults());
    int cStates = 0;
    for (const auto& l : lines_.Lines()) cStates += l.iColor == PLC_STATE;
    EXPECT_EQ(1, cStates) << "one transition, 11 to 12";
    EXPECT_EQ(0, frame_.StopRequests());
}

TEST_F(ListenerComTest, GapAfterABlockEndsWithoutABox)
{
    SimSession sim(kPort, SimModel{"dravik gap-after=1 gap-ms=3000"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kDravikRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(WaitFor([&] { return frame_.StopRequests() == 1; }));
    EXPECT_EQ(1, CountLines(L"Rx: 55"));
    EXPECT_EQ(0, CountLines(L"Communication to device")) << "no 21021 after a block";
}

TEST_F(ListenerComTest, SilenceBeforeTheFirstBlockShows21021)
{
    SimSession sim(kPort, SimModel{"dravik cut=5"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kDravikRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(WaitFor([&] { return frame_.StopRequests() == 1; }));
    EXPECT_EQ(1, CountLines(L"Communication to device"));
}

TEST_F(ListenerComTest, BaseThatCannotBeBuiltAsksTheFrameToStop)
{
    // A base already there makes fCreateParBase fail.
    ASSERT_TRUE(fCreateParBase(aDravikParDef, kDravikParCount));
    SimSession sim(kPort, SimModel{"dravik"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kDravikRecord);
    pEntry_->pfnStart();
    EXPECT_FALSE(pEntry_->pfnIsRunning());
    ASSERT_TRUE(WaitFor([&] { return frame_.StopRequests() == 1; }, 2000));
    DestroyParBase();
}

TEST_F(ListenerComTest, EachProbeAnswersAndShowsTheSearchNote)
{
    ScopedMsgBoxScript boxes;
    Settings.Setting.iAutoStart = 0;
    struct Case {
        DWORD iRecord;
        const char* pszModel;
    };
    // The Kobran probe also takes a heater of the Hestor keyword.
    for (Case c : {Case{kKobranRecord, "hestor"}, Case{kDravikRecord, "dravik"}, Case{kHestorE1Record, "hestor"}}) {
        SimSession sim(kPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Use(c.iRecord);
        MsgBoxScriptClearLog();
        EXPECT_TRUE(pEntry_->pfnProbe()) << c.iRecord;
        ASSERT_EQ(1u, boxes.Log().size()) << c.iRecord;
        EXPECT_EQ(21069u, boxes.Log()[0].idText);
        EXPECT_FALSE(pEntry_->pfnIsRunning());
        pEntry_->pfnExit();
        pEntry_ = nullptr;
    }
}

// A test thread with no test to run waits for one: no pass of its own (each
// a server request under Wine) while the link decodes blocks, and the exit
// still ends it by itself.
TEST_F(ListenerComTest, IdleTestThreadWaitsForWorkAndEndsAtExit)
{
    struct Case {
        DWORD iRecord;
        const char* pszModel;
        ListenerModule* pModule;
    };
    for (Case c : {Case{kKobranRecord, "kobran", &KobranModule}, Case{kHestorE1Record, "hestor", &HestorModule}}) {
        SimSession sim(kPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Use(c.iRecord);
        const LONG cWaitsBefore = c.pModule->cTestWaits;
        pEntry_->pfnStart();
        const int cBlocksBefore = CountLines(L"Rx: 55");
        ASSERT_TRUE(WaitFor([&] { return CountLines(L"Rx: 55") >= cBlocksBefore + 4; })) << c.pszModel;
        EXPECT_LE(c.pModule->cTestWaits - cWaitsBefore, 1) << c.pszModel << ": one wait, still pending";
        pEntry_->pfnStop();
        pEntry_->pfnExit();
        pEntry_ = nullptr;
        EXPECT_TRUE(c.pModule->fTestDone) << c.pszModel << ": ended by itself, not terminated";
    }
}

// A guided component test begun while the diagnosis runs sends the link
// idle; the idle link waits for the stop instead of looking every 10 ms
// (a server request each) while the user reads the box.
TEST_F(ListenerComTest, IdleLinkWaitsWhileTheGuidedTestShowsItsBox)
{
    ScopedMsgBoxScript boxes;
    boxes.QueueAnswer(IDCANCEL);
    boxes.Hold(true);
    SimSession sim(kPort, SimModel{"kobran"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kKobranRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(WaitFor([&] { return CountLines(L"Rx: 55") >= 1; }));
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(WaitFor([&] { return !boxes.Log().empty() && KobranModule.LinkState == LLS_IDLE; }));
    const LONG cPassesBefore = KobranModule.cWaitPasses;
    WaitFor([] { return false; }, 300);   // the user reads the box
    EXPECT_LE(KobranModule.cWaitPasses - cPassesBefore, 1);
    boxes.Hold(false);
    EXPECT_TRUE(WaitFor([&] { return !pEntry_->pfnIsRunning(); })) << "Cancel stops the diagnosis";
    EXPECT_EQ(21046u, boxes.Log()[0].idText);
}

TEST_F(ListenerComTest, ProbeTakesAWrongKeywordQuietly)
{
    ScopedMsgBoxScript boxes;
    Settings.Setting.iAutoStart = 0;
    SimSession sim(kPort, SimModel{"kobran keyword=0x4A05"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kKobranRecord);
    EXPECT_FALSE(pEntry_->pfnProbe());
    WaitFor([] { return false; }, 300);   // a box asked of the frame would be shown now
    EXPECT_TRUE(boxes.Log().empty()) << "the keyword error in probe mode is a protocol line only";
    EXPECT_EQ(1, CountLines(L"Invalid keyword"));
}

// Breaks seen through the serial layer: pulse lengths from the observer.
struct PulseLog {
    std::vector<DWORD> adwMs;
    DWORD dwOn = 0;
    CRITICAL_SECTION cs;
    PulseLog() { InitializeCriticalSection(&cs); }
    ~PulseLog() { DeleteCriticalSection(&cs); }
    static void Note(const ComLineNote* p, void* pv)
    {
        PulseLog* self = static_cast<PulseLog*>(pv);
        EnterCriticalSection(&self->cs);
        if (p->event == CLE_BREAK_ON) self->dwOn = p->dwMsClock;
        if (p->event == CLE_BREAK_OFF) self->adwMs.push_back(p->dwMsClock - self->dwOn);
        LeaveCriticalSection(&self->cs);
    }
    std::vector<DWORD> Pulses()
    {
        EnterCriticalSection(&cs);
        std::vector<DWORD> v = adwMs;
        LeaveCriticalSection(&cs);
        return v;
    }
};

class ListenerClearTest : public ListenerComTest, public ::testing::WithParamInterface<BroadcastClearCase> {};

TEST_P(ListenerClearTest, PulsesPerBlockAndTheLinkSurvives)
{
    const BroadcastClearCase& c = GetParam();
    // DelayMs moves a test clock by exactly the pulse, so the observer's
    // clock readings give the lengths exactly; the stream's supervision
    // runs on it too and expires only by the pulses.
    SetTestClock(&clock_);
    PulseLog pulses;
    const ComLineObserver observer = {PulseLog::Note, &pulses};
    ComSetLineObserver(&observer);
    SimSession sim(kPort, SimModel{c.pszModel});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kKobranRecord);
    pEntry_->pfnStart();
    ASSERT_TRUE(WaitFor([&] { return fParBaseReady(); }));
    pEntry_->pfnClearFaults();
    ASSERT_TRUE(WaitFor([&] { return !KobranModule.fClearFaults; }, 30000));
    const int cBlocks = CountLines(L"Rx: 55");
    ASSERT_TRUE(WaitFor([&] { return CountLines(L"Rx: 55") >= cBlocks + 2; }));
    EXPECT_EQ(0, frame_.StopRequests()) << "the link survives every pulse";
    std::vector<DWORD> got = pulses.Pulses();
    ASSERT_EQ(c.adwPulses.size(), got.size());
    EXPECT_EQ(c.adwPulses, got);
    pEntry_->pfnStop();
    SetTestClock(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kobran, ListenerClearTest, ::testing::ValuesIn(BroadcastClearCases()),
                         [](const auto& info) { return BroadcastClearCaseName(info.param); });

}  // namespace

namespace {

// ---- the guided component test (Kobran, Dravik) ---------------------------------------


struct GuidedCase {
    const char* pszName;
    int iCancelAt;        // index of the box answered Cancel; -1 none
    DWORD dwStallState;   // the actuator state whose release is followed by 20 s; 0 none
    std::vector<UINT> aidBoxes;
    std::vector<int> aiLevels;
};

const GuidedCase aGuidedCases[] = {
    {"OkThroughEveryStep", -1, 0, {21046, 21063, 21064, 21065, 21066, 21067, 21057, 21068, 21062},
     {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
    {"CancelAtSwitchOff", 0, 0, {21046}, {1, 0}},
    {"CancelAtMainSwitch", 1, 0, {21046, 21063}, {1, 0}},
    {"CancelAtFirstActuator", 2, 0, {21046, 21063, 21064}, {1, 0, 1, 0}},
    {"CancelAtLastActuator", 7, 0, {21046, 21063, 21064, 21065, 21066, 21067, 21057, 21068},
     {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
    {"TimeIsUp", -1, 5, {21046, 21063, 21064, 21061}, {1, 0, 1, 0, 0}},
};

class ListenerGuidedTest : public ListenerComTest, public ::testing::WithParamInterface<GuidedCase> {};

TEST_P(ListenerGuidedTest, HoldReleaseOrderBoxesAndTheStop)
{
    const GuidedCase& c = GetParam();
    ScopedMsgBoxScript boxes;
    for (int i = 0; i < c.iCancelAt; i++) boxes.QueueAnswer(IDOK);
    if (c.iCancelAt >= 0) boxes.QueueAnswer(IDCANCEL);
    SetTestClock(&clock_);
    LevelLog& levels = ObserveLevels();
    SimSession sim(kPort, SimModel{"kobran"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kKobranRecord);
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    // Each actuator step waits 700 ms of the test clock after the release;
    // the clock moves once the state (set after the release) is there.
    DWORD dwLast = 0;
    const bool fEnded = WaitFor([&] {
        const DWORD s = KobranModule.TestState;
        if (s >= 4 && s <= 9 && s != dwLast) {
            dwLast = s;
            AdvanceTestClockMs(s == c.dwStallState ? 20000 : 700);
        }
        return s == 0;
    }, 30000);
    SetTestClock(nullptr);
    ASSERT_TRUE(fEnded);
    std::vector<UINT> aid;
    for (const MsgBoxLogEntry& e : boxes.Log()) aid.push_back(e.idText);
    EXPECT_EQ(c.aidBoxes, aid);
    EXPECT_EQ(c.aiLevels, levels.Levels());
    EXPECT_FALSE(pEntry_->pfnIsRunning()) << "the guided test ends with the diagnosis stopped";
}

INSTANTIATE_TEST_SUITE_P(Kobran, ListenerGuidedTest, ::testing::ValuesIn(aGuidedCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---- the Hestor link-held test over a COM port ----------------------------------

// The listener's cases start the test clock away from zero.
const TestClock kListenerClockStart = {1000000, ScopedFrozenClock::kCounterHz, 5000};

// Hestor's test states (hestor.cpp) the tests wait for.
const DWORD kHestorWaitOff = 2;
const DWORD kHestorMainSwitch = 3;
const DWORD kHestorFirstActuator = 4;
const UINT kIdsSwitchOff = 21046;
const UINT kIdsStartE1 = 21047;
const DWORD kSupervisionMs = 1000;       // the link's stream supervision
const DWORD kSupervisionMarginMs = 100;
const DWORD kTestReleaseMs = 700;        // a block must have come this long after a release
const DWORD kSwitchOffRepeatMs = 3000;
const DWORD kChanceMs = 300;             // lets the test thread (100 ms steps) and the reads (200 ms) look again
const DWORD kLongHoldMs = 5000;

class HestorComTest : public ListenerComTest {
protected:
    // Moves the test clock on to dwTarget (a GetMsClock reading), never so
    // far that the link's stream supervision runs out: each block's start
    // byte restarts it, so the clock runs only as fast as the blocks come.
    // This keeps the test's timers apart from the link's.
    bool PumpClockTo(DWORD dwTarget)
    {
        return WaitFor([&] {
            const DWORD dwNow = GetMsClock();
            const LONG lLeft = static_cast<LONG>(dwTarget - dwNow);
            if (lLeft <= 0) return true;
            const LONG lRoom =
                static_cast<LONG>(HestorModule.tmrRx.dwStart + kSupervisionMs - kSupervisionMarginMs - dwNow);
            if (lRoom > 0) AdvanceTestClockMs(static_cast<DWORD>(std::min(lLeft, lRoom)));
            return false;
        }, 30000);
    }
    // Until the link has given up on a heater that went quiet.
    bool RunOutSupervision()
    {
        return WaitFor([] {
            AdvanceTestClockMs(kSupervisionMs + kSupervisionMarginMs);
            return HestorModule.LinkState == LLS_IDLE;
        });
    }
    std::vector<UINT> Boxes(const ScopedMsgBoxScript& boxes) const
    {
        std::vector<UINT> v;
        for (const MsgBoxLogEntry& e : boxes.Log()) v.push_back(e.idText);
        return v;
    }
    int NoCommunicationLines() { return CountLines(L"Communication to device"); }
};

// While the heater still broadcasts, "switch off the heating unit" comes 3000
// ms after the test began and again 3000 ms after each OK; Cancel ends the
// test and leaves the diagnosis running with the line never held.
TEST_F(HestorComTest, SwitchOffRequestRepeatsEvery3000MsWhileTheHeaterBroadcasts)
{
    ScopedMsgBoxScript boxes;
    boxes.QueueAnswer(IDOK);
    boxes.QueueAnswer(IDCANCEL);
    ScopedFrozenClock clock(kListenerClockStart);
    LevelLog& levels = ObserveLevels();
    SimSession sim(kPort, SimModel{"hestor"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kHestorE1Record);
    pEntry_->pfnStart();
    ASSERT_TRUE(WaitFor([&] { return fParBaseReady() != FALSE; }));
    const DWORD dwBegin = GetMsClock();
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(WaitFor([] { return HestorModule.TestState == kHestorWaitOff; }));
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // The repeat timer restarts when the box is answered; it is held
        // until then, with the clock standing, so the restart is known.
        boxes.Hold(true);
        const DWORD dwDue = HestorModule.tmrTest.dwStart + kSwitchOffRepeatMs;
        if (i == 0) {
            EXPECT_EQ(dwBegin, HestorModule.tmrTest.dwStart);
        }
        ASSERT_TRUE(PumpClockTo(dwDue - kSupervisionMarginMs));
        WaitFor([] { return false; }, kChanceMs);
        EXPECT_EQ(i, boxes.Log().size()) << "asked again before 3000 ms";
        ASSERT_TRUE(PumpClockTo(dwDue));
        ASSERT_TRUE(WaitFor([&] { return boxes.Log().size() == i + 1; }));
        boxes.Hold(false);
        if (i == 0) {
            ASSERT_TRUE(WaitFor([&] { return HestorModule.tmrTest.dwStart == dwDue; }));
        }
    }
    ASSERT_TRUE(WaitFor([] { return HestorModule.TestState == 0; }));
    EXPECT_EQ((std::vector<UINT>{kIdsSwitchOff, kIdsSwitchOff}), Boxes(boxes));
    EXPECT_TRUE(pEntry_->pfnIsRunning());
    EXPECT_TRUE(levels.Levels().empty()) << "the line was never held";
    EXPECT_EQ(0, frame_.StopRequests());
}

// The heater is off and the link has given up; the test holds the line for
// longer than the supervision (the user took his time at the main switch).
// The release restarts the supervision: the empty reads after it do not end
// the link. No block within 700 ms of the release gives 21021 and ends the
// test; the link, listening on, reports the loss 1000 ms after the release.
TEST_F(HestorComTest, ReleaseRestartsTheSupervisionAndNoBlockWithin700MsGives21021)
{
    ScopedMsgBoxScript boxes;
    ScopedFrozenClock clock(kListenerClockStart);
    LevelLog& levels = ObserveLevels();
    SimSession sim(kPort, SimModel{"hestor off-after=3"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kHestorE1Record);
    pEntry_->pfnStart();
    ASSERT_TRUE(sim.WaitForLog("note", "off", 15000));
    ASSERT_TRUE(RunOutSupervision());
    ASSERT_TRUE(WaitFor([&] { return frame_.StopRequests() == 1; })) << "the link gave up after blocks: no box";
    const int cStops = frame_.StopRequests();
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(WaitFor([&] {
        return HestorModule.TestState == kHestorMainSwitch && HestorModule.LinkState == LLS_HOLDING;
    }));
    EXPECT_EQ(std::vector<int>{1}, levels.Levels());
    AdvanceTestClockMs(kLongHoldMs);
    ASSERT_TRUE(WaitFor([&] { return HestorModule.TestState == kHestorFirstActuator && levels.Levels().size() == 2; }));
    EXPECT_EQ(std::vector<UINT>{kIdsStartE1}, Boxes(boxes));
    WaitFor([] { return false; }, 3 * kChanceMs);
    EXPECT_NE(LLS_IDLE, HestorModule.LinkState) << "an empty read after the release ended the link";
    EXPECT_EQ(cStops, frame_.StopRequests());
    AdvanceTestClockMs(kTestReleaseMs - kSupervisionMarginMs);
    WaitFor([] { return false; }, kChanceMs);
    EXPECT_EQ(0, NoCommunicationLines()) << "21021 before 700 ms";
    AdvanceTestClockMs(kSupervisionMarginMs);
    ASSERT_TRUE(WaitFor([&] { return NoCommunicationLines() == 1 && HestorModule.TestState == 0; }));
    EXPECT_EQ(cStops, frame_.StopRequests()) << "the test's 21021 leaves the stop to the link";
    AdvanceTestClockMs(kSupervisionMs - kTestReleaseMs);
    ASSERT_TRUE(WaitFor([&] { return frame_.StopRequests() == cStops + 1; }));
    EXPECT_EQ(2, NoCommunicationLines());
    EXPECT_EQ((std::vector<int>{1, 0}), levels.Levels());
}

// While the user reads the main-switch box the link holds the line and
// waits for its release instead of looking every 10 ms (a server request
// each); Cancel releases it at once.
TEST_F(HestorComTest, HoldingLinkWaitsForTheReleaseOfTheLine)
{
    ScopedMsgBoxScript boxes;
    ScopedFrozenClock clock(kListenerClockStart);
    LevelLog& levels = ObserveLevels();
    SimSession sim(kPort, SimModel{"hestor off-after=3"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kHestorE1Record);
    pEntry_->pfnStart();
    ASSERT_TRUE(sim.WaitForLog("note", "off", 15000));
    ASSERT_TRUE(RunOutSupervision());
    boxes.Hold(true);
    boxes.QueueAnswer(IDCANCEL);
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(WaitFor([&] {
        return HestorModule.TestState == kHestorMainSwitch && HestorModule.LinkState == LLS_HOLDING;
    }));
    AdvanceTestClockMs(kTestReleaseMs);
    ASSERT_TRUE(WaitFor([&] { return boxes.Log().size() == 1; }));
    const LONG cPassesBefore = HestorModule.cWaitPasses;
    WaitFor([] { return false; }, kChanceMs);   // the user reads the box
    EXPECT_LE(HestorModule.cWaitPasses - cPassesBefore, 1);
    boxes.Hold(false);
    ASSERT_TRUE(WaitFor([&] { return levels.Levels().size() == 2; })) << "Cancel releases the line";
    EXPECT_EQ((std::vector<int>{1, 0}), levels.Levels());
    EXPECT_EQ(std::vector<UINT>{kIdsStartE1}, Boxes(boxes));
}

// The link gives up while the user still looks at "switch off the heating
// unit" (the heater went off meanwhile, after its twelfth block: the box
// comes at about the third; during the test that failure is silent).
// Cancel puts the link back to listening, so the loss is reported and the
// frame asked to stop; before, the link idled for good in a diagnosis that
// still "ran".
TEST_F(HestorComTest, CancelAfterTheLinkGaveUpListensAgainAndReportsTheLoss)
{
    ScopedMsgBoxScript boxes;
    ScopedFrozenClock clock(kListenerClockStart);
    SimSession sim(kPort, SimModel{"hestor off-after=12"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Use(kHestorE1Record);
    pEntry_->pfnStart();
    ASSERT_TRUE(WaitFor([&] { return fParBaseReady() != FALSE; }));
    ASSERT_EQ(1, pEntry_->pfnBeginComponentTest());
    ASSERT_TRUE(WaitFor([] { return HestorModule.TestState == kHestorWaitOff; }));
    boxes.Hold(true);
    boxes.QueueAnswer(IDCANCEL);
    ASSERT_TRUE(PumpClockTo(HestorModule.tmrTest.dwStart + kSwitchOffRepeatMs));
    ASSERT_TRUE(WaitFor([&] { return boxes.Log().size() == 1; }));
    const std::vector<std::string> notes = sim.Notes();
    ASSERT_EQ(std::count(notes.begin(), notes.end(), "off"), 0) << "the heater went off before the box\n" << sim.LogText();
    ASSERT_TRUE(sim.WaitForLog("note", "off", 30000));
    ASSERT_TRUE(RunOutSupervision());
    EXPECT_EQ(0, frame_.StopRequests()) << "silent while the test runs";
    EXPECT_EQ(0, NoCommunicationLines());
    boxes.Hold(false);
    ASSERT_TRUE(WaitFor([] { return HestorModule.TestState == 0 && HestorModule.LinkState != LLS_IDLE; }))
        << "the link did not listen again";
    EXPECT_EQ(0, frame_.StopRequests());
    // An idle step still running when the state changed restarts the
    // supervision once more: the clock moves until the loss is reported.
    ASSERT_TRUE(WaitFor([&] {
        AdvanceTestClockMs(kSupervisionMs);
        return frame_.StopRequests() == 1;
    }));
    EXPECT_EQ(1, NoCommunicationLines());
    EXPECT_EQ(0u, HestorModule.TestState);
    EXPECT_EQ(std::vector<UINT>{kIdsSwitchOff}, Boxes(boxes));
}

// ---- the adapter's neutral receive -------------------------------------------------

TEST(ListenerNeutralReceive, ReactionToEachReceiveState)
{
    struct Case {
        BYTE bState;
        ListenerNeutralAction action;
    };
    const Case aCases[] = {{0, LNA_DELIVER}, {1, LNA_DROP},  {2, LNA_DROP},         {3, LNA_RESET},
                           {4, LNA_RESET},   {255, LNA_START}, {5, LNA_RESET_START}, {9, LNA_RESET_START},
                           {100, LNA_RESET_START}, {101, LNA_RESET_START}};
    for (Case c : aCases) EXPECT_EQ(c.action, ListenerNeutralReaction(c.bState)) << int(c.bState);
}

}  // namespace
