// The message-table walker on tables of its own: no module, no line. The
// exchange is a recording stand-in that answers every payload at once, the
// slow period runs on a test clock, and each walk step runs on the test's
// thread. Each entry's command byte is its index in its table, so what was
// sent reads as entry numbers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/msg_walker.h"
#include "core/trace.h"

namespace {

const DWORD SS_RUN1 = 3;
const DWORD SS_RUN2 = 4;
const DWORD SS_RUN3 = 5;
const DWORD SS_RUN4 = 6;
const DWORD SS_LINK_ERROR = 7;
const DWORD SS_BLOCK_WRITE = 10;
const DWORD kUntouched = 0xABCD;
const BYTE kAnswerBit = 0x80;
const DWORD kSlowPeriodMs = 1000;
const LONGLONG kTestCounterHz = 10000000;

// What the stand-in exchange saw and how it answers.
struct Line {
    std::vector<std::vector<BYTE>> sent;   // payloads, in order; an empty one waits for a further answer
    bool fFails = false;
    BYTE abAnswer[2] = {};
};
Line g_line;
// Results of each entry's handler by command byte, one per call, the last
// one for every call after it; 0 when not listed.
std::map<BYTE, std::vector<int>> g_results;
std::vector<BYTE> g_handled;   // command bytes whose handler ran

BOOL StandInExchange(void*, const BYTE* pb, DWORD cb, const BYTE** ppbAnswer, DWORD* pcbAnswer)
{
    g_line.sent.emplace_back(pb, pb + cb);
    if (g_line.fFails) return FALSE;
    if (cb > 0) g_line.abAnswer[0] = static_cast<BYTE>(pb[0] | kAnswerBit);
    *ppbAnswer = g_line.abAnswer;
    *pcbAnswer = sizeof(g_line.abAnswer);
    return TRUE;
}

int OnRx_Scripted(const BYTE* pbAnswer, DWORD)
{
    const BYTE bCommand = static_cast<BYTE>(pbAnswer[0] & ~kAnswerBit);
    g_handled.push_back(bCommand);
    const auto it = g_results.find(bCommand);
    if (it == g_results.end() || it->second.empty()) return 0;
    const int iResult = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return iResult;
}

DWORD OnTx_Skip(BYTE*, DWORD)
{
    return 0;
}

// Turns the entry's payload into [command][0x55].
DWORD OnTx_Extend(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[cbMsg] = 0x55;
    return cbMsg + 1;
}

MsgTableEntry Entry(BYTE bCommand, DWORD dwSchedule, DWORD dwReqBit, BYTE bVerMin, BYTE bVerMax,
                    MsgOnTxFunc pfnTx = nullptr)
{
    MsgTableEntry e = {};
    e.abMsg[0] = bCommand;
    e.cbMsg = 1;
    e.dwSchedule = dwSchedule;
    e.dwReqBit = dwReqBit;
    e.OnTxFunc = pfnTx;
    e.OnRxFunc = OnRx_Scripted;
    e.bVerMin = bVerMin;
    e.bVerMax = bVerMax;
    return e;
}

// A record with two request words, read by a reader of its own, as a module
// with its own record type supplies one.
struct TwoWordEntry {
    MsgTableEntry e;
    DWORD dwReqBit2;
};

void ReadTwoWordEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView)
{
    const TwoWordEntry& t = static_cast<const TwoWordEntry*>(pvEntries)[iEntry];
    MsgReadTableEntry(&t.e, 0, pView);
    pView->adwReqBits[1] = t.dwReqBit2;
}

// The rules of a module that runs FAST entries back to back (DeviceNBus)
// and of one that walks one table by four indices (the Quillon, the K-Line
// frame).
const MsgWalkRules kRunOnRules = {MWIN_VERSION, MSG_INIT, MFR_RUN_ON, MSS_ON_TO_FAST, MSR_STAY, TRUE, 0};
const MsgWalkRules kOneTableRules = {MWIN_VERSION, MSG_ALL_CLASSES, MFR_ONE_PER_CYCLE, MSS_NEXT_AT_ONCE,
                                     MSR_ON_TO_FAST, FALSE, 0};

const MsgResultRule kResults[] = {
    {0, MRA_DONE, 0},
    {2, MRA_DONE, 0},
    {1, MRA_AGAIN, 0},
    {3, MRA_STATE, SS_LINK_ERROR},
    {4, MRA_STATE, SS_BLOCK_WRITE},
    {9, MRA_WAIT, 0},
};

// A world on one table (all four walks) or on four, with two request words.
class MsgWalkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = TestClock{0, kTestCounterHz, 0};
        SetTestClock(&clock_);
        g_line = Line();
        g_results.clear();
        g_handled.clear();
        dwReq1_ = dwReq2_ = 0;
        dwState_ = kUntouched;
        bVersion_ = 0x33;
        MsgWalkReset(&walk_);
    }
    void TearDown() override { SetTestClock(nullptr); }

    // One table for all four walks.
    void Use(const MsgWalkRules* pRules, const std::vector<MsgTableEntry>& table)
    {
        table_ = table;
        world_ = World(pRules);
        for (MsgTable& t : world_.aTables) t = Table(table_);
    }
    // A SLOW and a FAST table; the initial pass and the EVENT part see the FAST one.
    void UseTwo(const MsgWalkRules* pRules, const std::vector<MsgTableEntry>& slow,
                const std::vector<MsgTableEntry>& fast)
    {
        slow_ = slow;
        table_ = fast;
        world_ = World(pRules);
        for (MsgTable& t : world_.aTables) t = Table(table_);
        world_.aTables[MWK_SLOW] = Table(slow_);
    }
    static MsgTable Table(const std::vector<MsgTableEntry>& entries)
    {
        return {entries.data(), static_cast<DWORD>(entries.size()), MsgReadTableEntry};
    }
    MsgWalkWorld World(const MsgWalkRules* pRules)
    {
        MsgWalkWorld w = {};
        w.pRules = pRules;
        w.apdwRequestWords[0] = &dwReq1_;
        w.apdwRequestWords[1] = &dwReq2_;
        w.pdwState = &dwState_;
        w.pbVersion = &bVersion_;
        w.pdwSlowPeriodMs = &dwSlowPeriodMs_;
        w.states = {SS_RUN1, SS_RUN2, SS_RUN3, SS_RUN4, SS_LINK_ERROR};
        w.pResults = kResults;
        w.nResults = sizeof(kResults) / sizeof(kResults[0]);
        w.pfnExchange = StandInExchange;
        w.pfFastCycleDone = &fFastCycleDone_;
        w.pszTraceSource = "WALKTEST";
        w.pszThreadName = "WalkTestThread";
        return w;
    }

    // The command bytes sent since the last call.
    static std::vector<int> Sent()
    {
        std::vector<int> sent;
        for (const std::vector<BYTE>& p : g_line.sent) sent.push_back(p.empty() ? -1 : p[0]);
        g_line.sent.clear();
        return sent;
    }

    // One pass of a module's cycle: RUN1 only hands on; the other states are
    // the walker's.
    void Pass()
    {
        switch (dwState_) {
        case SS_RUN1: dwState_ = SS_RUN2; break;
        case SS_RUN2: MsgWalkSlow(&world_, &walk_); break;
        case SS_RUN3: MsgWalkFast(&world_, &walk_); break;
        case SS_RUN4: MsgWalkEvent(&world_, &walk_); break;
        default: ADD_FAILURE() << "state " << dwState_; break;
        }
    }
    // Passes from SS_RUN1 until the cycle is back there (bounded: a cycle
    // that never ends shows up as the bound's worth of traffic).
    void Cycle()
    {
        const int kPassBound = 200;
        dwState_ = SS_RUN1;
        Pass();
        for (int i = 0; i < kPassBound && dwState_ != SS_RUN1; i++) Pass();
        EXPECT_EQ(SS_RUN1, dwState_) << "the cycle never ended";
    }
    // One FAST part: passes from SS_RUN3 until the walk leaves it.
    std::vector<int> FastPart()
    {
        const DWORD kPassBound = 4 * static_cast<DWORD>(table_.size());
        dwState_ = SS_RUN3;
        for (DWORD i = 0; i < kPassBound && dwState_ == SS_RUN3; i++) MsgWalkFast(&world_, &walk_);
        EXPECT_EQ(SS_RUN4, dwState_) << "the FAST part never ended";
        return Sent();
    }

    TestClock clock_;
    std::vector<MsgTableEntry> table_;
    std::vector<MsgTableEntry> slow_;
    MsgWalkWorld world_ = {};
    MsgWalk walk_ = {};
    volatile DWORD dwReq1_ = 0;
    volatile DWORD dwReq2_ = 0;
    volatile DWORD dwState_ = 0;
    volatile BYTE bVersion_ = 0;
    volatile DWORD dwSlowPeriodMs_ = kSlowPeriodMs;
    volatile BOOL fFastCycleDone_ = FALSE;
};

// ---- eligibility ----------------------------------------------------------

struct EligibilityCase {
    const char* pszName;
    const MsgWalkRules* pRules;
    MsgWalkKind kind;
    MsgTableEntry entry;
    DWORD dwReqBit2;      // the entry's bit of the second request word
    BYTE bVersion;
    DWORD dwReq1;         // request words at the time
    DWORD dwReq2;
    bool fEligible;
};

TEST_F(MsgWalkerTest, EligibilityByWindowAndClass)
{
    const MsgWalkRules kVariantRules = {MWIN_VARIANT, MSG_ALL_CLASSES, MFR_ONE_PER_CYCLE, MSS_NEXT_AT_ONCE,
                                        MSR_ON_TO_FAST, FALSE, 0};
    const EligibilityCase aCases[] = {
        {"WindowLowerEdge", &kRunOnRules, MWK_FAST, Entry(0, MSG_FAST, 0, 0x30, 0x35), 0, 0x30, 0, 0, true},
        {"WindowUpperEdge", &kRunOnRules, MWK_FAST, Entry(0, MSG_FAST, 0, 0x30, 0x35), 0, 0x35, 0, 0, true},
        {"BelowTheWindow", &kRunOnRules, MWK_FAST, Entry(0, MSG_FAST, 0, 0x30, 0x35), 0, 0x2F, 0, 0, false},
        {"AboveTheWindow", &kRunOnRules, MWK_FAST, Entry(0, MSG_FAST, 0, 0x30, 0x35), 0, 0x36, 0, 0, false},
        {"VersionZeroOnlyOpenWindows", &kRunOnRules, MWK_INIT, Entry(0, MSG_INIT, 0, 0x10, 0x99), 0, 0x00, 0, 0,
         false},
        {"FastNeedsItsClass", &kRunOnRules, MWK_FAST, Entry(0, MSG_SLOW, 0, 0x10, 0x99), 0, 0x33, 0, 0, false},
        {"SlowNeedsItsClass", &kRunOnRules, MWK_SLOW, Entry(0, MSG_FAST, 0, 0x10, 0x99), 0, 0x33, 0, 0, false},
        {"SlowWithItsClass", &kRunOnRules, MWK_SLOW, Entry(0, MSG_SLOW, 0, 0x10, 0x99), 0, 0x33, 0, 0, true},
        {"InitByClass", &kRunOnRules, MWK_INIT, Entry(0, MSG_INIT, 0, 0x10, 0x99), 0, 0x33, 0, 0, true},
        {"InitByRequest", &kRunOnRules, MWK_INIT, Entry(0, 0, 0x4, 0x10, 0x99), 0, 0x33, 0x4, 0, true},
        {"InitByRequestOfTheSecondWord", &kRunOnRules, MWK_INIT, Entry(0, 0, 0, 0x10, 0x99), 0x100, 0x33, 0, 0x100,
         true},
        {"InitPassesOverAFastEntry", &kRunOnRules, MWK_INIT, Entry(0, MSG_FAST, 0, 0x10, 0x99), 0, 0x33, 0, 0, false},
        {"OneTableInitTakesEveryClass", &kOneTableRules, MWK_INIT, Entry(0, MSG_FAST, 0, 0x10, 0x99), 0, 0x33, 0, 0,
         true},
        {"EventOnlyByRequest", &kRunOnRules, MWK_EVENT, Entry(0, MSG_SLOW, 0x4, 0x10, 0x99), 0, 0x33, 0, 0, false},
        {"EventRequested", &kRunOnRules, MWK_EVENT, Entry(0, 0, 0x4, 0x10, 0x99), 0, 0x33, 0x5, 0, true},
        {"EventOtherBitRequested", &kRunOnRules, MWK_EVENT, Entry(0, 0, 0x4, 0x10, 0x99), 0, 0x33, 0x3, 0, false},
        {"EventRequestedOutsideTheWindow", &kRunOnRules, MWK_EVENT, Entry(0, 0, 0x4, 0x40, 0x99), 0, 0x33, 0x4, 0,
         false},
        {"VariantForEveryVariant", &kVariantRules, MWK_FAST, Entry(0, MSG_FAST, 0, 0, 0), 0, 3, 0, 0, true},
        {"VariantByteZeroTakesAll", &kVariantRules, MWK_FAST, Entry(0, MSG_FAST, 0, 2, 0), 0, 0, 0, 0, true},
        {"VariantEqual", &kVariantRules, MWK_FAST, Entry(0, MSG_FAST, 0, 3, 0), 0, 3, 0, 0, true},
        {"VariantDiffers", &kVariantRules, MWK_FAST, Entry(0, MSG_FAST, 0, 2, 0), 0, 3, 0, 0, false},
    };
    for (const EligibilityCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const TwoWordEntry entry = {c.entry, c.dwReqBit2};
        MsgEntryView view = {};
        ReadTwoWordEntry(&entry, 0, &view);
        const MsgWalkWorld world = World(c.pRules);
        dwReq1_ = c.dwReq1;
        dwReq2_ = c.dwReq2;
        EXPECT_EQ(c.fEligible, MsgEntryEligible(&world, c.kind, &view, c.bVersion) != FALSE);
    }
}

// ---- request bits ---------------------------------------------------------

// The EVENT walk clears an entry's bits of both words just before it runs
// it, and only then: a bit whose entries all lie outside the unit's window
// stays set, and one bit requesting two entries with disjoint windows sends
// the one that fits. A handler's result does not give the bits back.
TEST_F(MsgWalkerTest, RequestBitsAreClearedOnlyWhenTheEntryRuns)
{
    const TwoWordEntry aTable[] = {
        {Entry(0, 0, 0x1, 0x10, 0x29), 0},       // the bit's old-unit telegram
        {Entry(1, 0, 0x1, 0x30, 0x99), 0},       // the same bit from 3.0
        {Entry(2, 0, 0x2, 0x40, 0x99), 0},       // only from 4.0: stays requested
        {Entry(3, 0, 0, 0x10, 0x99), 0x100},     // second word
        {Entry(4, 0, 0x8, 0x10, 0x99), 0},       // not done: its bit is gone all the same
        {Entry(5, 0, 0x10, 0x10, 0x99, OnTx_Skip), 0},  // its builder skips it: done, bit gone
    };
    world_ = World(&kRunOnRules);
    for (MsgTable& t : world_.aTables) t = {aTable, 6, ReadTwoWordEntry};
    g_results[4] = {1};
    MsgSetRequestBits(&dwReq1_, 0x1 | 0x2 | 0x8 | 0x10 | 0x20);
    MsgSetRequestBits(&dwReq2_, 0x100);
    dwState_ = SS_RUN4;
    const int kPassBound = 20;
    for (int i = 0; i < kPassBound && dwState_ == SS_RUN4; i++) MsgWalkEvent(&world_, &walk_);
    EXPECT_EQ(SS_RUN1, dwState_);
    EXPECT_EQ(std::vector<int>({1, 3, 4}), Sent());
    EXPECT_EQ(0x2u | 0x20u, dwReq1_) << "bits of entries that did not run stay; 0x20 has no entry";
    EXPECT_EQ(0u, dwReq2_);

    // Requested again, the entry comes at the next visit.
    MsgSetRequestBits(&dwReq1_, 0x8);
    g_results[4] = {0};
    dwState_ = SS_RUN4;
    for (int i = 0; i < kPassBound && dwState_ == SS_RUN4; i++) MsgWalkEvent(&world_, &walk_);
    EXPECT_EQ(std::vector<int>({4}), Sent());
    EXPECT_EQ(0x2u | 0x20u, dwReq1_);
}

// Counted by what is passed over (the Miraldo's request walk), an entry
// that ran does not bring the walk's end nearer: requested again while the
// walk goes on, it comes again within the same walk. Counted by what is
// looked at, the walk ends a table's worth after its start and the new
// request waits for the next visit.
volatile DWORD* g_pdwRequestAgain = nullptr;
int g_cRequestAgain = 0;

DWORD OnTx_RequestAgainOnce(BYTE*, DWORD cbMsg)
{
    if (g_cRequestAgain++ == 0) MsgSetRequestBits(g_pdwRequestAgain, 0x1);
    return cbMsg;
}

TEST_F(MsgWalkerTest, EventWalkCountedByEntriesPassedOver)
{
    const MsgWalkRules kPassedOverRules = {MWIN_VARIANT, MSG_FAST | MSG_SLOW, MFR_RUN_ON, MSS_NEXT_AT_ONCE,
                                           MSR_ON_TO_FAST, FALSE, 0, 0, MEE_PASSED_OVER};
    struct Case {
        const char* pszName;
        const MsgWalkRules* pRules;
        std::vector<int> sent;
        DWORD dwLeft;      // request bits after the walk
    };
    const Case aCases[] = {
        {"passed over", &kPassedOverRules, {0, 0}, 0},
        {"looked at", &kOneTableRules, {0}, 0x1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Use(c.pRules, {Entry(0, 0, 0x1, 0x00, 0x99, OnTx_RequestAgainOnce), Entry(1, 0, 0x2, 0x00, 0x99),
                       Entry(2, 0, 0x4, 0x00, 0x99)});
        MsgWalkReset(&walk_);
        g_pdwRequestAgain = &dwReq1_;
        g_cRequestAgain = 0;
        dwReq1_ = 0x1;
        bVersion_ = 0;
        dwState_ = SS_RUN4;
        const int kPassBound = 20;
        for (int i = 0; i < kPassBound && dwState_ == SS_RUN4; i++) MsgWalkEvent(&world_, &walk_);
        EXPECT_EQ(SS_RUN1, dwState_);
        EXPECT_EQ(c.sent, Sent());
        EXPECT_EQ(c.dwLeft, dwReq1_);
    }
}

// A quiet world (a time-critical thread between the bytes of its exchange)
// writes no trace line, and an entry without a handler is done once its
// exchange succeeded: the walk moves on instead of trying it again.
TEST_F(MsgWalkerTest, QuietWalksAndEntriesWithoutHandler)
{
    const MsgWalkRules kQuietRules = {MWIN_VERSION, MSG_ALL_CLASSES, MFR_RUN_ON, MSS_NEXT_AT_ONCE,
                                      MSR_ON_TO_FAST, FALSE, 0, 0, MEE_LOOKED_AT, TRUE};
    MsgTableEntry unhandled = Entry(0, MSG_FAST, 0, 0x10, 0x99);
    unhandled.OnRxFunc = nullptr;
    Use(&kQuietRules, {unhandled, Entry(1, MSG_FAST, 0, 0x10, 0x99), Entry(2, 0, 0, 0x40, 0x99)});
    g_results[1] = {1, 0};   // the handled entry is not done at first: it comes again
    wchar_t szDir[MAX_PATH] = L"";
    wchar_t szPath[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, szDir);
    GetTempFileNameW(szDir, L"wlk", 0, szPath);
    FILE* pTrace = _wfopen(szPath, L"wb");
    ASSERT_NE(nullptr, pTrace);
    TraceSetStream(pTrace);
    const std::vector<int> sent = FastPart();
    TraceSetStream(nullptr);
    const long cbTrace = ftell(pTrace);
    fclose(pTrace);
    DeleteFileW(szPath);
    EXPECT_EQ(0, cbTrace) << "a quiet walk traced";
    EXPECT_EQ(std::vector<BYTE>({1, 1}), g_handled) << "only the handled entry met a handler";
    EXPECT_EQ(std::vector<int>({0, 1, 1}), sent) << "the entry without a handler went out once";
}

// The initial pass takes an entry's request bit when it runs the entry; an
// entry outside the window keeps its bit for a later walk.
TEST_F(MsgWalkerTest, InitialPassTakesTheBitsOfWhatItRuns)
{
    Use(&kRunOnRules, {Entry(0, MSG_INIT, 0, 0x00, 0x99), Entry(1, 0, 0x4, 0x10, 0x99), Entry(2, 0, 0x8, 0x40, 0x99),
                       Entry(3, MSG_FAST, 0, 0x10, 0x99)});
    MsgSetRequestBits(&dwReq1_, 0x4 | 0x8);
    const int kPassBound = 10;
    int iPass = 0;
    while (iPass++ < kPassBound && !MsgWalkInit(&world_, &walk_)) {
    }
    EXPECT_LT(iPass, kPassBound);
    EXPECT_EQ(std::vector<int>({0, 1}), Sent());
    EXPECT_EQ(0x8u, dwReq1_);
    EXPECT_EQ(0u, walk_.i) << "back at the start for the next pass";
}

TEST(MsgRequestWords, SetAndClearFromSeveralThreadsLoseNoBit)
{
    const int kRounds = 20000;
    volatile DWORD dwWord = 0;
    struct Worker {
        volatile DWORD* pdw;
        DWORD dwMask;
        static DWORD WINAPI Run(LPVOID pv)
        {
            Worker* w = static_cast<Worker*>(pv);
            for (int i = 0; i < kRounds; i++) {
                MsgSetRequestBits(w->pdw, w->dwMask);
                MsgClearRequestBits(w->pdw, w->dwMask);
            }
            MsgSetRequestBits(w->pdw, w->dwMask);
            return 0;
        }
    };
    Worker aWorkers[] = {{&dwWord, 0x80000000u}, {&dwWord, 0x1u}, {&dwWord, 0x100u}};
    HANDLE ahThreads[3];
    for (int i = 0; i < 3; i++) ahThreads[i] = CreateThread(nullptr, 0, Worker::Run, &aWorkers[i], 0, nullptr);
    WaitForMultipleObjects(3, ahThreads, TRUE, INFINITE);
    for (HANDLE h : ahThreads) CloseHandle(h);
    EXPECT_EQ(0x80000101u, dwWord);
}

// ---- handler results ------------------------------------------------------

struct ResultCase {
    const char* pszName;
    int iResult;
    bool fLineFails;
    bool fDone;
    DWORD dwState;                 // afterwards
    std::vector<int> sent;         // command bytes; -1 a wait without sending
};

TEST_F(MsgWalkerTest, ResultsMapToDoneAndStates)
{
    const ResultCase aCases[] = {
        {"Ok", 0, false, true, kUntouched, {0}},
        {"OkNoted", 2, false, true, kUntouched, {0}},
        {"AgainKeepsTheState", 1, false, false, kUntouched, {0}},
        {"NotListedKeepsTheState", 42, false, false, kUntouched, {0}},
        {"LinkError", 3, false, false, SS_LINK_ERROR, {0}},
        {"OtherState", 4, false, false, SS_BLOCK_WRITE, {0}},
        {"FailedExchange", 0, true, false, SS_LINK_ERROR, {0}},
    };
    Use(&kRunOnRules, {Entry(0, MSG_INIT, 0, 0x00, 0x99)});
    for (const ResultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        g_results[0] = {c.iResult};
        g_line.fFails = c.fLineFails;
        g_handled.clear();
        dwState_ = kUntouched;
        EXPECT_EQ(c.fDone, MsgExecEntry(&world_, &world_.aTables[MWK_INIT], 0) != FALSE);
        EXPECT_EQ(c.dwState, dwState_);
        EXPECT_EQ(c.sent, Sent());
        EXPECT_EQ(c.fLineFails ? 0u : 1u, g_handled.size()) << "the handler sees only an answer";
    }
}

// A builder that skips its entry makes it done without traffic; one that
// extends it sends what it built; a handler asking to wait gets a further
// answer without a second request.
TEST_F(MsgWalkerTest, BuildersAndWaitingForAFurtherAnswer)
{
    Use(&kRunOnRules, {Entry(0, 0, 0, 0x00, 0x99, OnTx_Skip), Entry(1, 0, 0, 0x00, 0x99, OnTx_Extend),
                       Entry(2, 0, 0, 0x00, 0x99)});
    const MsgTable* pTable = &world_.aTables[MWK_EVENT];
    EXPECT_TRUE(MsgExecEntry(&world_, pTable, 0));
    EXPECT_TRUE(g_line.sent.empty());
    EXPECT_TRUE(g_handled.empty());

    EXPECT_TRUE(MsgExecEntry(&world_, pTable, 1));
    ASSERT_EQ(1u, g_line.sent.size());
    EXPECT_EQ(std::vector<BYTE>({1, 0x55}), g_line.sent[0]);
    g_line.sent.clear();

    // The first answer asks for another; the second is taken.
    struct Waiter {
        static int OnRx(const BYTE* pb, DWORD cb)
        {
            static int cCalls = 0;
            OnRx_Scripted(pb, cb);
            return ++cCalls == 1 ? 9 : 0;
        }
    };
    table_[2].OnRxFunc = Waiter::OnRx;
    EXPECT_TRUE(MsgExecEntry(&world_, pTable, 2));
    EXPECT_EQ(std::vector<int>({2, -1}), Sent());
    EXPECT_EQ(2, std::count(g_handled.begin(), g_handled.end(), 2));
}

// ---- the cycle ------------------------------------------------------------

// One SLOW entry per slow period, however many cycles run meanwhile, and
// the period runs from the last SLOW entry. An entry outside the unit's
// window costs no period; with the period at 0 the SLOW entries follow one
// another back to back up to the first entry outside its window.
TEST_F(MsgWalkerTest, OneSlowEntryPerPeriod)
{
    UseTwo(&kRunOnRules,
           {Entry(0, MSG_SLOW, 0, 0x10, 0x99), Entry(1, MSG_SLOW, 0, 0x10, 0x99), Entry(4, MSG_SLOW, 0, 0x40, 0x99)},
           {Entry(2, MSG_FAST, 0, 0x10, 0x99), Entry(3, MSG_FAST, 0, 0x40, 0x99)});
    MsgWalkStartSlowPeriod(&world_, &walk_);
    for (int i = 0; i < 5; i++) Cycle();
    EXPECT_EQ(std::vector<int>({2, 2, 2, 2, 2}), Sent()) << "no SLOW entry while the period runs";
    AdvanceTestClockMs(kSlowPeriodMs);
    for (int i = 0; i < 5; i++) Cycle();
    EXPECT_EQ(std::vector<int>({0, 2, 2, 2, 2, 2}), Sent());
    AdvanceTestClockMs(kSlowPeriodMs - 1);
    Cycle();
    EXPECT_EQ(std::vector<int>({2}), Sent());
    AdvanceTestClockMs(1);
    Cycle();
    EXPECT_EQ(std::vector<int>({1, 2}), Sent());
    dwSlowPeriodMs_ = 0;
    AdvanceTestClockMs(kSlowPeriodMs);
    Cycle();
    Cycle();
    EXPECT_EQ(std::vector<int>({2, 0, 1, 2}), Sent()) << "entry 4 passed over; then 0 and 1 back to back";
}

// Passed over, the next SLOW entry comes at the next cycle (MSS_ON_TO_FAST)
// or in the same visit (MSS_NEXT_AT_ONCE); a table with none for the unit
// still ends its visit.
TEST_F(MsgWalkerTest, SlowEntryOutsideTheWindowIsPassedOver)
{
    UseTwo(&kRunOnRules, {Entry(0, MSG_SLOW, 0, 0x40, 0x99), Entry(1, MSG_SLOW, 0, 0x10, 0x99)},
           {Entry(2, MSG_FAST, 0, 0x10, 0x29)});
    Cycle();
    EXPECT_EQ(std::vector<int>(), Sent()) << "entry 0 passed over, the FAST part ends at entry 2";
    Cycle();
    EXPECT_EQ(std::vector<int>({1}), Sent());

    Use(&kOneTableRules, {Entry(0, MSG_SLOW, 0, 0x40, 0x99), Entry(1, MSG_SLOW, 0, 0x10, 0x99),
                          Entry(2, MSG_FAST, 0, 0x10, 0x29)});
    MsgWalkReset(&walk_);
    Cycle();
    EXPECT_EQ(std::vector<int>({1}), Sent());

    bVersion_ = 0x05;
    MsgWalkReset(&walk_);
    Cycle();
    EXPECT_EQ(std::vector<int>(), Sent()) << "nothing fits, and the cycle goes on";
}

// FAST entries run back to back, and the first entry outside the unit's
// window ends the FAST part of the cycle; the next cycle goes on behind it,
// and only the wrap marks a whole FAST round done. At 3.1 entries 1, 3 and
// 4 lie outside their windows; 3 and 4 follow one another, and the table
// ends with an eligible entry, so the walk wraps in the middle of a cycle.
TEST_F(MsgWalkerTest, FastPartEndsAtTheFirstEntryOutsideTheWindow)
{
    Use(&kRunOnRules, {Entry(0, MSG_FAST, 0, 0x30, 0x35), Entry(1, MSG_FAST, 0, 0x10, 0x29),
                       Entry(2, MSG_FAST, 0, 0x30, 0x35), Entry(3, MSG_FAST, 0, 0x33, 0x35),
                       Entry(4, MSG_FAST, 0, 0x33, 0x35), Entry(5, MSG_FAST, 0, 0x30, 0x31)});
    bVersion_ = 0x31;
    EXPECT_EQ(std::vector<int>({0}), FastPart()) << "ends at entry 1, before entry 2 could follow";
    EXPECT_EQ(std::vector<int>({2}), FastPart()) << "behind entry 1; ends at entry 3";
    EXPECT_FALSE(fFastCycleDone_);
    EXPECT_EQ(std::vector<int>(), FastPart()) << "entry 4 ends the part at once";
    EXPECT_EQ(std::vector<int>({5, 0}), FastPart()) << "wraps after entry 5 and ends at entry 1 again";
    EXPECT_TRUE(fFastCycleDone_);
}

// One table walked by four indices: each cycle looks at one FAST index; an
// entry that is not done comes again; a failed one hands over to the link
// error.
TEST_F(MsgWalkerTest, OneFastIndexPerCycleOnOneTable)
{
    Use(&kOneTableRules, {Entry(0, MSG_FAST, 0, 0x10, 0x99), Entry(1, MSG_INIT, 0, 0x10, 0x99),
                          Entry(2, MSG_FAST, 0, 0x10, 0x99), Entry(3, MSG_FAST, 0, 0x40, 0x99)});
    MsgWalkStartSlowPeriod(&world_, &walk_);
    std::vector<int> perCycle;
    for (int i = 0; i < 5; i++) {
        Cycle();
        const std::vector<int> sent = Sent();
        perCycle.push_back(sent.empty() ? -1 : sent[0]);
        EXPECT_LE(sent.size(), 1u);
    }
    EXPECT_EQ(std::vector<int>({0, -1, 2, -1, 0}), perCycle);
    EXPECT_TRUE(fFastCycleDone_);

    g_results[2] = {1, 0};
    Cycle();
    Cycle();
    EXPECT_EQ(std::vector<int>({2, 2}), Sent()) << "not done: the same index again at the next pass";
    g_results[2] = {3};
    walk_.iFast = 2;
    dwState_ = SS_RUN3;
    MsgWalkFast(&world_, &walk_);
    EXPECT_EQ(SS_LINK_ERROR, dwState_);
}

// ---- the idle wait ----------------------------------------------------------

// A module's idle wait as the walker sees it: each call is recorded with
// its bound and the clock then; it runs out (the clock moves on by the
// bound) unless the script has a request bit set after some time instead.
struct IdleWaitStandIn {
    std::vector<DWORD> bounds;
    DWORD dwWakeAfterMs = 0;   // 0: runs out
    DWORD dwWakeBit = 0;
    volatile DWORD* pdwWord = nullptr;
    static void Wait(void* pv, DWORD dwBoundMs)
    {
        IdleWaitStandIn* p = static_cast<IdleWaitStandIn*>(pv);
        p->bounds.push_back(dwBoundMs);
        if (p->dwWakeAfterMs != 0 && p->dwWakeAfterMs < dwBoundMs) {
            AdvanceTestClockMs(p->dwWakeAfterMs);
            MsgSetRequestBits(p->pdwWord, p->dwWakeBit);
            p->dwWakeAfterMs = 0;
            return;
        }
        AdvanceTestClockMs(dwBoundMs);
    }
};

// A unit none of whose FAST entries fits (N-Bus 4.x). Each pass costs the
// clock a millisecond, as a hand-over pause does at the least: spinning,
// the schedule ran some 300 cycles per slow period; waiting, the cycle
// after a SLOW entry ends in one wait for the period's rest, so the next
// SLOW entry follows within a cycle of the period's end.
TEST_F(MsgWalkerTest, CyclesWithNothingToSendWaitForTheSlowPeriod)
{
    const DWORD kPassMs = 1;
    const int kPassBound = 5000;
    const int kSlowSends = 4;
    const int kPassesPerSlowEntry = 8;   // two cycles of four states
    UseTwo(&kRunOnRules, {Entry(0, MSG_SLOW, 0, 0x10, 0x99), Entry(1, MSG_SLOW, 0, 0x10, 0x99)},
           {Entry(2, MSG_FAST, 0, 0x10, 0x3F), Entry(3, MSG_FAST, 0, 0x10, 0x3F), Entry(5, 0, 0x4, 0x40, 0x99),
            Entry(6, 0, 0x8, 0x10, 0x3F)});
    bVersion_ = 0x41;
    IdleWaitStandIn idle;
    world_.pfnIdleWait = IdleWaitStandIn::Wait;
    world_.pvContext = &idle;
    dwState_ = SS_RUN1;
    std::vector<DWORD> slowSentAtMs;
    int cPasses = 0;
    while (cPasses < kPassBound && slowSentAtMs.size() < static_cast<size_t>(kSlowSends)) {
        Pass();
        cPasses++;
        AdvanceTestClockMs(kPassMs);
        if (!Sent().empty()) slowSentAtMs.push_back(clock_.dwTickMs);
    }
    ASSERT_EQ(static_cast<size_t>(kSlowSends), slowSentAtMs.size()) << "passes: " << cPasses;
    EXPECT_LE(cPasses, kSlowSends * kPassesPerSlowEntry) << "the schedule spun between its SLOW entries";
    for (size_t k = 1; k < slowSentAtMs.size(); k++) {
        const DWORD dwApartMs = slowSentAtMs[k] - slowSentAtMs[k - 1];
        EXPECT_GE(dwApartMs, kSlowPeriodMs);
        EXPECT_LE(dwApartMs, kSlowPeriodMs + kPassesPerSlowEntry * kPassMs) << "a wait outlasted the period";
    }
    for (DWORD dwBoundMs : idle.bounds) EXPECT_LE(dwBoundMs, kSlowPeriodMs);

    // A pending request whose entries all lie outside the unit's window
    // sends nothing and so waits the same.
    const size_t cWaits = idle.bounds.size();
    MsgSetRequestBits(&dwReq1_, 0x8);
    Cycle();
    EXPECT_EQ(std::vector<int>(), Sent());
    EXPECT_EQ(cWaits + 1, idle.bounds.size());
    EXPECT_EQ(0x8u, dwReq1_);
}

// The wait ends early for a request: the requested entry goes out in the
// cycle that follows, not at the period's end. With a FAST entry that fits
// no cycle waits at all.
TEST_F(MsgWalkerTest, TheIdleWaitHandsOnToARequestAndNeverDelaysTraffic)
{
    const DWORD kWakeAfterMs = 200;
    UseTwo(&kRunOnRules, {Entry(0, MSG_SLOW, 0, 0x10, 0x99)},
           {Entry(2, MSG_FAST, 0, 0x10, 0x3F), Entry(5, 0, 0x4, 0x40, 0x99)});
    bVersion_ = 0x41;
    IdleWaitStandIn idle;
    idle.dwWakeAfterMs = kWakeAfterMs;
    idle.dwWakeBit = 0x4;
    idle.pdwWord = &dwReq1_;
    world_.pfnIdleWait = IdleWaitStandIn::Wait;
    world_.pvContext = &idle;
    MsgWalkStartSlowPeriod(&world_, &walk_);
    Cycle();
    EXPECT_EQ(std::vector<int>(), Sent());
    ASSERT_EQ(1u, idle.bounds.size());
    EXPECT_EQ(kSlowPeriodMs, idle.bounds[0]);
    Cycle();
    EXPECT_EQ(std::vector<int>({5}), Sent());
    ASSERT_EQ(2u, idle.bounds.size());
    EXPECT_EQ(kSlowPeriodMs - kWakeAfterMs, idle.bounds[1])
        << "the request went out at the wake-up, and the cycle after it waits for the rest of the period";
    Cycle();
    EXPECT_EQ(std::vector<int>({0}), Sent());

    // At 3.1 the FAST part of a cycle may send nothing (two entries outside
    // the window in a row), but FAST entries fit: every cycle hands on.
    Use(&kRunOnRules, {Entry(0, MSG_FAST, 0, 0x30, 0x35), Entry(1, MSG_FAST, 0, 0x10, 0x29),
                       Entry(2, MSG_FAST, 0, 0x30, 0x35), Entry(3, MSG_FAST, 0, 0x33, 0x35),
                       Entry(4, MSG_FAST, 0, 0x33, 0x35), Entry(5, MSG_FAST, 0, 0x30, 0x31)});
    world_.pfnIdleWait = IdleWaitStandIn::Wait;
    world_.pvContext = &idle;
    idle.bounds.clear();
    MsgWalkReset(&walk_);
    MsgWalkStartSlowPeriod(&world_, &walk_);
    bVersion_ = 0x31;
    for (int i = 0; i < 4; i++) Cycle();
    EXPECT_EQ(std::vector<int>({0, 2, 5, 0}), Sent()) << "the third cycle sent nothing";
    EXPECT_TRUE(idle.bounds.empty());
}

// The receiver's and the Quillon's walk: one table, one FAST index per
// cycle, so most cycles send nothing and run straight on to the next. With
// the family's idle wait in their world that polling must stay as it is
// while a FAST entry fits the unit (the FAST entry's turn comes every few
// cycles, with no pause between); only a unit none of whose FAST entries
// fits waits out the slow period. Each pass costs the clock a millisecond.
std::vector<MsgTableEntry> ReceiverTable()
{
    return {Entry(0, MSG_INIT, 0, 0x00, 0x99), Entry(1, MSG_INIT, 0, 0x10, 0x39), Entry(2, MSG_INIT, 0, 0x10, 0x39),
            Entry(3, MSG_INIT, 0, 0x10, 0x39), Entry(4, MSG_INIT, 0, 0x10, 0x39), Entry(5, MSG_FAST, 0, 0x10, 0x39),
            Entry(6, MSG_SLOW, 0, 0x10, 0x99), Entry(7, 0, 0x1000000, 0x10, 0x39)};
}

TEST_F(MsgWalkerTest, OneIndexPerCyclePollsOnWhileAFastEntryFits)
{
    const DWORD kPassMs = 1;
    const int kCycles = 80;
    const std::vector<MsgTableEntry> table = ReceiverTable();
    const DWORD nEntries = static_cast<DWORD>(table.size());
    std::vector<int> aSent[2];
    IdleWaitStandIn idle;
    for (int iWithIdle = 0; iWithIdle < 2; iWithIdle++) {
        SCOPED_TRACE(iWithIdle ? "with the idle wait" : "without");
        SetUp();
        Use(&kOneTableRules, table);
        bVersion_ = 0x31;
        if (iWithIdle) {
            world_.pfnIdleWait = IdleWaitStandIn::Wait;
            world_.pvContext = &idle;
        }
        MsgWalkStartSlowPeriod(&world_, &walk_);
        for (int k = 0; k < kCycles; k++) {
            Cycle();
            AdvanceTestClockMs(kPassMs);
        }
        aSent[iWithIdle] = Sent();
        EXPECT_EQ(static_cast<std::ptrdiff_t>(kCycles / nEntries), std::count(aSent[iWithIdle].begin(), aSent[iWithIdle].end(), 5))
            << "the FAST entry's turn every table's worth of cycles";
    }
    EXPECT_EQ(aSent[0], aSent[1]) << "the idle wait changed what the line carries";
    EXPECT_TRUE(idle.bounds.empty()) << "a cycle waited while a FAST entry fits";
}

TEST_F(MsgWalkerTest, OneIndexPerCycleWaitsWhenNoFastEntryFits)
{
    const DWORD kPassMs = 1;
    const int kPassBound = 5000;
    const int kSlowSends = 4;
    const std::vector<MsgTableEntry> table = ReceiverTable();
    // A cycle is RUN1, RUN2, RUN3 and a pass per entry in RUN4 and its end;
    // after a SLOW entry two cycles at the most before the period's end.
    const int kPassesPerSlowEntry = 2 * (3 + static_cast<int>(table.size()) + 1);
    Use(&kOneTableRules, table);
    bVersion_ = 0x40;
    IdleWaitStandIn idle;
    world_.pfnIdleWait = IdleWaitStandIn::Wait;
    world_.pvContext = &idle;
    MsgWalkStartSlowPeriod(&world_, &walk_);
    dwState_ = SS_RUN1;
    std::vector<DWORD> slowSentAtMs;
    int cPasses = 0;
    while (cPasses < kPassBound && slowSentAtMs.size() < static_cast<size_t>(kSlowSends)) {
        Pass();
        cPasses++;
        AdvanceTestClockMs(kPassMs);
        if (!Sent().empty()) slowSentAtMs.push_back(clock_.dwTickMs);
    }
    ASSERT_EQ(static_cast<size_t>(kSlowSends), slowSentAtMs.size()) << "passes: " << cPasses;
    EXPECT_LE(cPasses, kSlowSends * kPassesPerSlowEntry) << "the schedule spun between its SLOW entries";
    for (size_t k = 1; k < slowSentAtMs.size(); k++) EXPECT_GE(slowSentAtMs[k] - slowSentAtMs[k - 1], kSlowPeriodMs);
    for (DWORD dwBoundMs : idle.bounds) EXPECT_LE(dwBoundMs, kSlowPeriodMs);
}

}  // namespace
