// The parameter base: life cycle and its notifications, registrations and
// their masks, valid, available and group words, sub-tables, the getters'
// empty results, names and units, and the waits of the user-interface thread
// against a worker that destroys the base while the interface reads it.
//
// The test thread plays the user-interface thread: it owns message-only
// windows that record the notifications and pumps them; a "module" thread
// writes. Every wait is bounded, so a deadlock fails a test instead of
// hanging the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/uiwait.h"
#include "resources/string_ids.h"
#include "tests/support/program_state.h"

namespace {

// Bound of every wait for a helper thread; far above what the work needs.
const DWORD kTestWaitMs = 10000;
// Bound of the whole threaded test before the watchdog ends the process.
const DWORD kWatchdogMs = 120000;
const DWORD kNoWaitMs = 0;
const DWORD kShortBoundMs = 50;
const DWORD kPollMs = 1;

const DWORD kMaskAll = 0xFFFFFFFF;
const DWORD kOtherFlag = 0x1;
const UINT kIdsMissing = 1;            // no such string
const UINT kSentByWorker = WM_APP + 1;
const UINT kPostedByWorker = WM_APP + 2;

enum Row : DWORD {
    kRowTemp,     // PF_INT32, work data
    kRowCount,    // PF_UINT32, measure
    kRowVoltage,  // PF_DOUBLE, work data and trend
    kRowText,     // PF_STRING, other flag
    kRowPlain,    // PF_INT32, flags 0
    kRowSelect,   // PF_INT32, selectable identifier
    kRowsTotal
};

const ParDefinition aDefs[kRowsTotal] = {
    {PF_INT32, 4, "-40", "120", "0", IDS_PAR_SUPPLY_VOLTAGE, IDS_UNIT_DEGREES_C, PARF_WORKDATA},
    {PF_UINT32, 4, "0", "1000", "0", IDS_PAR_MIN_VOLTAGE_THRESHOLD, 0, PARF_MEASURE},
    {PF_DOUBLE, 8, "0", "30", "0.1", kIdsMissing, kIdsMissing, PARF_WORKDATA | PARF_TREND},
    {PF_STRING, 32, "", "", "", IDS_PAR_SUPPLY_VOLTAGE, IDS_UNIT_DEGREES_C, kOtherFlag},
    {PF_INT32, 4, "0", "10", "0", IDS_PAR_SUPPLY_VOLTAGE, 0, 0},
    {PF_INT32, 4, "0", "10", "0", IDS_PAR_SUPPLY_VOLTAGE, 0, PARF_SELECTED},
};

const ParDefinition aSubDefs[] = {
    {PF_INT32, 4, "0", "100", "0", IDS_PAR_SUPPLY_VOLTAGE, IDS_UNIT_DEGREES_C, kOtherFlag},
    {PF_STRING, 16, "", "", "", IDS_PAR_MIN_VOLTAGE_THRESHOLD, 0, kOtherFlag},
    {PF_INT32, 4, "0", "100", "0", IDS_PAR_SUPPLY_VOLTAGE, 0, 0},  // flags 0: never written
    {0, 4, "", "", "", IDS_PAR_SUPPLY_VOLTAGE, 0, kOtherFlag},      // format 0: never written
};
const DWORD kSubCount = sizeof(aSubDefs) / sizeof(aSubDefs[0]);

struct PbMessage {
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
};

// A message-only window of the test thread that records the base's messages.
class RecordingWindow {
public:
    RecordingWindow()
    {
        static ATOM atom = RegisterRecordingClass();
        hwnd = CreateWindowExW(0, MAKEINTATOM(atom), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~RecordingWindow()
    {
        UnregisterParNotifyWnd(hwnd);
        DestroyWindow(hwnd);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    std::vector<UINT> Kinds() const
    {
        std::vector<UINT> kinds;
        for (const PbMessage& m : log) kinds.push_back(m.uMsg);
        return kinds;
    }
    size_t Count(UINT uMsg) const
    {
        size_t n = 0;
        for (const PbMessage& m : log) n += m.uMsg == uMsg;
        return n;
    }

    HWND hwnd = nullptr;
    std::vector<PbMessage> log;
    std::function<void(UINT)> onMessage;

private:
    static ATOM RegisterRecordingClass()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KdsParBaseTestWindow";
        return ::RegisterClassW(&wc);
    }
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        BOOL fRecorded = (uMsg >= WM_PB_CHANGE_NOTIFY && uMsg <= WM_PB_SUBPAR_NOTIFY) || uMsg >= WM_APP;
        if (self && fRecorded) {
            self->log.push_back(PbMessage{uMsg, wParam, lParam});
            if (self->onMessage) self->onMessage(uMsg);
            return 0;
        }
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
};

void PumpPosted()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

DWORD WINAPI ThreadTrampoline(LPVOID pv)
{
    auto* pfn = static_cast<std::function<void()>*>(pv);
    (*pfn)();
    delete pfn;
    return 0;
}

HANDLE StartThread(std::function<void()> fn)
{
    return CreateThread(nullptr, 0, ThreadTrampoline, new std::function<void()>(std::move(fn)), 0, nullptr);
}

// Runs fn on a thread of its own while the test thread waits as the
// user-interface thread must; TRUE when it ended within the bound.
BOOL RunOnThread(std::function<void()> fn)
{
    HANDLE hThread = StartThread(std::move(fn));
    DWORD dwResult = UiWaitForHandle(hThread, kTestWaitMs);
    if (dwResult != WAIT_OBJECT_0) TerminateThread(hThread, 1);
    CloseHandle(hThread);
    return dwResult == WAIT_OBJECT_0;
}

// Whether another thread gets through fn (which takes the base's locks)
// within the bound, asked from inside a notification.
BOOL OtherThreadGetsThrough(std::function<void()> fn)
{
    HANDLE hThread = StartThread(std::move(fn));
    DWORD dwResult = WaitForSingleObject(hThread, kTestWaitMs);
    CloseHandle(hThread);
    return dwResult == WAIT_OBJECT_0;
}

struct CallbackEvent {
    UINT uKind;
    DWORD dwIndex;
    DWORD dwValue;
    BOOL fReadyAtCall;
};

std::mutex mxCallbackLog;
std::vector<CallbackEvent> aCallbackLog;

template <int N>
void RecordCallback(UINT uKind, DWORD dwIndex, DWORD dwValue)
{
    std::lock_guard<std::mutex> guard(mxCallbackLog);
    aCallbackLog.push_back(CallbackEvent{uKind, dwIndex, dwValue, fParBaseReady()});
}

std::vector<CallbackEvent> CallbackLog()
{
    std::lock_guard<std::mutex> guard(mxCallbackLog);
    return aCallbackLog;
}

std::vector<UINT> CallbackKinds()
{
    std::vector<UINT> kinds;
    for (const CallbackEvent& e : CallbackLog()) kinds.push_back(e.uKind);
    return kinds;
}

void ClearCallbackLog()
{
    std::lock_guard<std::mutex> guard(mxCallbackLog);
    aCallbackLog.clear();
}

class ParBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        InitParBase();
        ClearCallbackLog();
    }
    void TearDown() override
    {
        DestroyParBase();
        ExitParBase();
        SetParBaseAllocFailAt(0);
        PumpPosted();
    }
    static void Build() { ASSERT_TRUE(fCreateParBase(aDefs, kRowsTotal)); }
};

// --- Life cycle --------------------------------------------------------------

TEST_F(ParBaseTest, LifeCycleNotifiesCreateReadyDestroyInOrder)
{
    RecordingWindow window;
    const DWORD kValue = 77;
    ASSERT_TRUE(RegisterParNotifyWnd(window.hwnd, 0, kValue));
    ASSERT_TRUE(RegisterParNotifyFunc(RecordCallback<0>, 0, kValue));

    BOOL fBuilt = FALSE;
    ASSERT_TRUE(RunOnThread([&fBuilt] { fBuilt = fCreateParBase(aDefs, kRowsTotal); }));
    EXPECT_TRUE(fBuilt);
    PumpPosted();
    EXPECT_FALSE(fParBaseReady());
    ASSERT_TRUE(RunOnThread([] { ParBaseInitOk(); }));
    PumpPosted();
    EXPECT_TRUE(fParBaseReady());
    // The destroy is sent: it has been handled when the writer is done.
    ASSERT_TRUE(RunOnThread([] { DestroyParBase(); }));
    EXPECT_FALSE(fParBaseReady());
    EXPECT_EQ(0u, GetParBaseCount());

    const std::vector<UINT> kExpected = {WM_PB_CREATE_NOTIFY, WM_PB_INIT_OK_NOTIFY, WM_PB_DESTROY_NOTIFY};
    EXPECT_EQ(kExpected, window.Kinds());
    EXPECT_EQ(kExpected, CallbackKinds());
    ASSERT_EQ(3u, window.log.size());
    EXPECT_EQ(static_cast<WPARAM>(kRowsTotal), window.log[0].wParam);
    EXPECT_EQ(static_cast<LPARAM>(kValue), window.log[0].lParam);
    EXPECT_EQ(0, window.log[1].lParam);
    EXPECT_EQ(0, window.log[2].lParam);
    std::vector<CallbackEvent> calls = CallbackLog();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(kValue, calls[0].dwValue);
    EXPECT_EQ(0u, calls[1].dwValue);
    // Ready before the notification goes out, so a reader reacting to it
    // finds the base ready.
    EXPECT_TRUE(calls[1].fReadyAtCall);
}

TEST_F(ParBaseTest, SecondBuildFailsKeepsRecordsAndClearsReady)
{
    Build();
    const int kValue = 55;
    SetParValue(kRowTemp, PVK_SDWORD, 0, &kValue);
    ParBaseInitOk();
    const ParDefinition other[] = {{PF_STRING, 2, "", "", "", 0, 0, 0}};
    EXPECT_FALSE(fCreateParBase(other, 1));
    EXPECT_FALSE(fParBaseReady());
    EXPECT_EQ(static_cast<DWORD>(kRowsTotal), GetParBaseCount());
    int iRead = 0;
    GetParValue(kRowTemp, PVK_SDWORD, 0, &iRead);
    EXPECT_EQ(kValue, iRead);
}

TEST_F(ParBaseTest, BuildRefusesNoDefinitionsOrNoCount)
{
    EXPECT_FALSE(fCreateParBase(nullptr, kRowsTotal));
    EXPECT_FALSE(fCreateParBase(aDefs, 0));
    EXPECT_EQ(0u, GetParBaseCount());
}

TEST_F(ParBaseTest, RecordTakesEffectiveSizeAndParsedRange)
{
    const ParDefinition defs[] = {
        {PF_DOUBLE, 2, " -2.5e1", "1e2", "0.01", 0, 0, kOtherFlag},
        {PF_INT32, 0, "  +12xyz", "", "7", 0, 0, kOtherFlag},
        {PF_UINT32, 4, "-1", "", "", 0, 0, kOtherFlag},
    };
    ASSERT_TRUE(fCreateParBase(defs, 3));
    ParDefinition def;
    EXPECT_EQ(8u, GetParDefinition(&def, 0)->cbSize);
    EXPECT_EQ(4u, GetParDefinition(&def, 1)->cbSize);
    double d = 0;
    GetParValue(0, PVK_MIN | PVK_DOUBLE, 0, &d);
    EXPECT_EQ(-25.0, d);
    GetParValue(0, PVK_MAX | PVK_DOUBLE, 0, &d);
    EXPECT_EQ(100.0, d);
    int i = 0;
    GetParValue(1, PVK_MIN | PVK_SDWORD, 0, &i);
    EXPECT_EQ(12, i);
    GetParValue(1, PVK_MAX | PVK_SDWORD, 0, &i);
    EXPECT_EQ(0, i);
    DWORD dw = 0;
    GetParValue(2, PVK_MIN | PVK_DWORD, 0, &dw);
    EXPECT_EQ(0xFFFFFFFFu, dw);
}

TEST_F(ParBaseTest, OutOfMemoryLeavesNoBaseAndTellsTheUser)
{
    ScopedMsgBoxScript script;
    // Allocations: the table, then one value block per record.
    const DWORD kFailAtThirdRecord = 4;
    SetParBaseAllocFailAt(kFailAtThirdRecord);
    EXPECT_FALSE(fCreateParBase(aDefs, kRowsTotal));
    EXPECT_EQ(0u, GetParBaseCount());
    std::vector<MsgBoxLogEntry> boxes = script.Log();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(IDS_OUT_OF_MEMORY, boxes[0].idText);

    Build();
    SetParBaseAllocFailAt(2);
    EXPECT_FALSE(fCreateSubParBase(aSubDefs, kRowText, kSubCount));
    EXPECT_EQ(0u, GetSubParBaseCount(kRowText));
    EXPECT_EQ(1u, script.Log().size());
}

// --- Registrations -----------------------------------------------------------

TEST_F(ParBaseTest, RegisteringWhileReadyIsToldAtOnceEvenTwice)
{
    Build();
    ParBaseInitOk();
    RecordingWindow window;
    ASSERT_TRUE(RegisterParNotifyWnd(window.hwnd, kMaskAll, 0));
    ASSERT_TRUE(RegisterParNotifyWnd(window.hwnd, kMaskAll, 0));
    PumpPosted();
    EXPECT_EQ(2u, window.Count(WM_PB_INIT_OK_NOTIFY));
    // Still one entry: a change is told once.
    window.log.clear();
    SetParValid(kRowTemp, 1);
    PumpPosted();
    EXPECT_EQ(1u, window.Count(WM_PB_VALID_NOTIFY));
}

TEST_F(ParBaseTest, CallbackRegisteredWhileReadyIsCalledWithNoLockHeld)
{
    Build();
    ParBaseInitOk();
    static BOOL fOtherThreadGotThrough;
    fOtherThreadGotThrough = FALSE;
    // The ready call used to run inside the inner lock: a callback that
    // takes the outer one there inverts the lock order. Another thread
    // taking both must get through while the callback runs.
    ParNotifyProc pfnProbe = [](UINT uKind, DWORD, DWORD) {
        if (uKind == WM_PB_INIT_OK_NOTIFY)
            fOtherThreadGotThrough = OtherThreadGetsThrough([] { SetParValid(kRowTemp, 1); });
    };
    ASSERT_TRUE(RegisterParNotifyFunc(pfnProbe, 0, 0));
    EXPECT_TRUE(fOtherThreadGotThrough);
    UnregisterParNotifyFunc(pfnProbe);
}

TEST_F(ParBaseTest, TenWindowsAndTenCallbacksAtMost)
{
    Build();
    ParBaseInitOk();
    std::vector<std::unique_ptr<RecordingWindow>> windows;
    for (int i = 0; i <= kParNotifyWndCount; ++i) windows.push_back(std::make_unique<RecordingWindow>());
    for (int i = 0; i < kParNotifyWndCount; ++i) EXPECT_TRUE(RegisterParNotifyWnd(windows[i]->hwnd, 0, 0));
    RecordingWindow& extra = *windows[kParNotifyWndCount];
    EXPECT_FALSE(RegisterParNotifyWnd(extra.hwnd, 0, 0));
    PumpPosted();
    EXPECT_TRUE(extra.log.empty());
    UnregisterParNotifyWnd(windows[0]->hwnd);
    EXPECT_TRUE(RegisterParNotifyWnd(extra.hwnd, 0, 0));

    const ParNotifyProc apfn[] = {RecordCallback<0>, RecordCallback<1>, RecordCallback<2>, RecordCallback<3>,
                                  RecordCallback<4>, RecordCallback<5>, RecordCallback<6>, RecordCallback<7>,
                                  RecordCallback<8>, RecordCallback<9>, RecordCallback<10>};
    static_assert(sizeof(apfn) / sizeof(apfn[0]) == kParNotifyFuncCount + 1, "one callback too many");
    for (int i = 0; i < kParNotifyFuncCount; ++i) EXPECT_TRUE(RegisterParNotifyFunc(apfn[i], 0, 0));
    ClearCallbackLog();
    EXPECT_FALSE(RegisterParNotifyFunc(apfn[kParNotifyFuncCount], 0, 0));
    EXPECT_TRUE(CallbackLog().empty());
    for (ParNotifyProc pfn : apfn) UnregisterParNotifyFunc(pfn);
}

TEST_F(ParBaseTest, MaskSelectsChangesByFlagsButNotTheLifeCycle)
{
    RecordingWindow workData;
    RecordingWindow lifeOnly;
    const DWORD kValue = 5;
    ASSERT_TRUE(RegisterParNotifyWnd(workData.hwnd, PARF_WORKDATA, kValue));
    ASSERT_TRUE(RegisterParNotifyWnd(lifeOnly.hwnd, 0, kValue));
    ASSERT_TRUE(RunOnThread([] {
        fCreateParBase(aDefs, kRowsTotal);
        const int kOne = 1;
        for (DWORD row = 0; row < kRowsTotal; ++row) {
            SetParValue(row, PVK_SDWORD, 0, &kOne);
            SetParValid(row, 1);
            SetParAvail(row, 1);
        }
        fCreateSubParBase(aSubDefs, kRowTemp, kSubCount);
        fCreateSubParBase(aSubDefs, kRowCount, kSubCount);
        ParBaseInitOk();
        DestroyParBase();
    }));
    PumpPosted();

    // Work data: rows 0 (temperature) and 2 (voltage) only.
    const std::vector<WPARAM> kWorkRows = {kRowTemp, kRowVoltage};
    for (UINT uKind : {WM_PB_CHANGE_NOTIFY, WM_PB_VALID_NOTIFY, WM_PB_AVAIL_NOTIFY}) {
        std::vector<WPARAM> rows;
        for (const PbMessage& m : workData.log) {
            if (m.uMsg != uKind) continue;
            rows.push_back(m.wParam);
            EXPECT_EQ(static_cast<LPARAM>(kValue), m.lParam);
        }
        EXPECT_EQ(kWorkRows, rows) << "message " << uKind - WM_USER;
    }
    EXPECT_EQ(1u, workData.Count(WM_PB_SUBPAR_NOTIFY));
    const std::vector<UINT> kLife = {WM_PB_DESTROY_NOTIFY, WM_PB_CREATE_NOTIFY, WM_PB_INIT_OK_NOTIFY};
    // The destroy was sent and overtook the posted ones.
    EXPECT_EQ(kLife, lifeOnly.Kinds());
    for (UINT uKind : kLife) EXPECT_EQ(1u, workData.Count(uKind));
}

// --- Valid, available and group words ----------------------------------------

TEST_F(ParBaseTest, SettersReturnTheOldWordAndNotifyOnlyOnAChange)
{
    Build();
    RegisterParNotifyFunc(RecordCallback<0>, kMaskAll, 0);
    struct Setter {
        const char* pszName;
        UINT uKind;
        std::function<int(int)> set;
        std::function<int()> get;
    };
    const Setter aSetters[] = {
        {"valid", WM_PB_VALID_NOTIFY, [](int v) { return SetParValid(kRowTemp, v); },
         [] { return GetParValid(kRowTemp); }},
        {"avail", WM_PB_AVAIL_NOTIFY, [](int v) { return SetParAvail(kRowTemp, v); },
         [] { return GetParAvail(kRowTemp); }},
        {"group", WM_PB_VALID_NOTIFY, [](int v) { return static_cast<int>(SetParGroup(kRowTemp, v)); },
         [] { return static_cast<int>(GetParGroup(kRowTemp)); }},
    };
    for (const Setter& s : aSetters) {
        ClearCallbackLog();
        EXPECT_EQ(0, s.set(1)) << s.pszName;
        EXPECT_EQ(1, s.set(1)) << s.pszName;
        EXPECT_EQ(1, s.set(2)) << s.pszName;
        EXPECT_EQ(2, s.get()) << s.pszName;
        EXPECT_EQ(std::vector<UINT>(2, s.uKind), CallbackKinds()) << s.pszName;
    }
    // Only the low 8 bits make the group.
    EXPECT_EQ(2u, SetParGroup(kRowTemp, 0x103));
    EXPECT_EQ(3u, GetParGroup(kRowTemp));
    EXPECT_TRUE(fParHasGroup(kRowTemp));
    UnregisterParNotifyFunc(RecordCallback<0>);
}

TEST_F(ParBaseTest, GroupValidFansOutOverTheGroup)
{
    Build();
    const DWORD kGroup = 3;
    for (DWORD row : {kRowText, kRowPlain, kRowSelect}) SetParGroup(row, kGroup);
    SetParValid(kRowSelect, 1);
    RegisterParNotifyFunc(RecordCallback<0>, kMaskAll, 0);

    EXPECT_EQ(0, SetGroupValid(kRowText, FALSE, 1));
    for (DWORD row : {kRowText, kRowPlain, kRowSelect}) EXPECT_EQ(1, GetParValid(row)) << row;
    EXPECT_EQ(0, GetParValid(kRowTemp));
    // Row 5 was valid already; row 4 has flags 0 and so no mask meets it.
    std::vector<CallbackEvent> calls = CallbackLog();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(static_cast<DWORD>(kRowText), calls[0].dwIndex);

    // Only flagged parameters: row 4 (flags 0) keeps its word, and asking
    // through it gives 0 because it was skipped.
    EXPECT_EQ(0, SetGroupValid(kRowPlain, TRUE, 0));
    EXPECT_EQ(1, GetParValid(kRowPlain));
    EXPECT_EQ(0, GetParValid(kRowText));
    EXPECT_EQ(0, GetParValid(kRowSelect));
    // No group: the parameter alone.
    EXPECT_EQ(0, SetGroupValid(kRowTemp, TRUE, 1));
    EXPECT_EQ(1, GetParValid(kRowTemp));
    EXPECT_EQ(0, GetParValid(kRowCount));
    UnregisterParNotifyFunc(RecordCallback<0>);
}

TEST_F(ParBaseTest, CopyValidAndCopyAvailCopyTheirOwnWords)
{
    Build();
    struct CopyCase {
        int iSourceValid;
        int iSourceAvail;
    };
    for (const CopyCase& c : {CopyCase{1, 0}, CopyCase{0, 1}, CopyCase{1, 1}}) {
        SetParValid(kRowTemp, c.iSourceValid);
        SetParAvail(kRowTemp, c.iSourceAvail);
        EXPECT_EQ(0, CopyParValid(kRowCount, kRowTemp));
        EXPECT_EQ(0, CopyParAvail(kRowVoltage, kRowTemp));
        EXPECT_EQ(c.iSourceValid, GetParValid(kRowCount));
        // Availability follows availability, not validity.
        EXPECT_EQ(c.iSourceAvail, GetParAvail(kRowVoltage));
    }
}

// --- Sub-tables ---------------------------------------------------------------

TEST_F(ParBaseTest, SubTableIsKeptForTheSameCountAndRebuiltForAnother)
{
    Build();
    RegisterParNotifyFunc(RecordCallback<0>, kMaskAll, 0);
    ASSERT_TRUE(fCreateSubParBase(aSubDefs, kRowTemp, kSubCount));
    EXPECT_EQ(kSubCount, GetSubParBaseCount(kRowTemp));
    const int kValue = 42;
    ASSERT_TRUE(SetSubParValue(kRowTemp, 0, PVK_SDWORD, 0, &kValue));
    EXPECT_EQ(1, GetSubParValid(kRowTemp, 0));
    EXPECT_EQ(kOtherFlag | PARF_SUBPAR_WRITTEN, GetSubParFlags(kRowTemp, 0));
    // Sub-table built, sub-record made valid, value changed: all for row 0.
    const std::vector<UINT> kBuildAndStore = {WM_PB_SUBPAR_NOTIFY, WM_PB_VALID_NOTIFY, WM_PB_CHANGE_NOTIFY};
    EXPECT_EQ(kBuildAndStore, CallbackKinds());
    for (const CallbackEvent& e : CallbackLog()) EXPECT_EQ(static_cast<DWORD>(kRowTemp), e.dwIndex);

    ClearCallbackLog();
    EXPECT_TRUE(fCreateSubParBase(aSubDefs, kRowTemp, kSubCount));
    int iRead = 0;
    EXPECT_TRUE(GetSubParValue(kRowTemp, 0, PVK_SDWORD, 0, &iRead));
    EXPECT_EQ(kValue, iRead);
    EXPECT_TRUE(CallbackLog().empty());

    EXPECT_TRUE(fCreateSubParBase(aSubDefs, kRowTemp, kSubCount - 1));
    EXPECT_EQ(kSubCount - 1, GetSubParBaseCount(kRowTemp));
    EXPECT_TRUE(GetSubParValue(kRowTemp, 0, PVK_SDWORD, 0, &iRead));
    EXPECT_EQ(0, iRead);
    EXPECT_EQ(0, GetSubParValid(kRowTemp, 0));
    EXPECT_EQ(std::vector<UINT>{WM_PB_SUBPAR_NOTIFY}, CallbackKinds());
    UnregisterParNotifyFunc(RecordCallback<0>);
}

TEST_F(ParBaseTest, SubRecordsWithoutFormatOrFlagsAreNeverWritten)
{
    Build();
    ASSERT_TRUE(fCreateSubParBase(aSubDefs, kRowTemp, kSubCount));
    const int kValue = 3;
    EXPECT_FALSE(SetSubParValue(kRowTemp, 2, PVK_SDWORD, 0, &kValue));
    EXPECT_FALSE(SetSubParValue(kRowTemp, 3, PVK_SDWORD, 0, &kValue));
    EXPECT_FALSE(SetSubParValue(kRowTemp, kSubCount, PVK_SDWORD, 0, &kValue));
    EXPECT_EQ(0, GetSubParValid(kRowTemp, 2));
    EXPECT_EQ(0u, GetSubParFlags(kRowTemp, 2));
    EXPECT_FALSE(fCreateSubParBase(aSubDefs, kRowTemp, 0));
    EXPECT_FALSE(fCreateSubParBase(nullptr, kRowTemp, 1));
    EXPECT_EQ(kSubCount, GetSubParBaseCount(kRowTemp));
}

TEST_F(ParBaseTest, DestroyingASubTableNotifiesAfterwards)
{
    Build();
    EXPECT_TRUE(DestroySubParBase(kRowTemp));  // none: nothing to do
    ASSERT_TRUE(fCreateSubParBase(aSubDefs, kRowTemp, kSubCount));
    RegisterParNotifyFunc(RecordCallback<0>, kMaskAll, 0);
    EXPECT_TRUE(DestroySubParBase(kRowTemp));
    EXPECT_EQ(0u, GetSubParBaseCount(kRowTemp));
    EXPECT_EQ(std::vector<UINT>{WM_PB_SUBPAR_NOTIFY}, CallbackKinds());
    EXPECT_FALSE(DestroySubParBase(kRowsTotal));
    UnregisterParNotifyFunc(RecordCallback<0>);
}

// --- Empty results ------------------------------------------------------------

struct GetterCase {
    const char* pszName;
    std::function<long long(DWORD dwIndex)> get;
};

std::vector<GetterCase> Getters()
{
    static wchar_t szBuffer[kParNameChars];
    return {
        {"GetParValid", [](DWORD i) { return GetParValid(i); }},
        {"GetParAvail", [](DWORD i) { return GetParAvail(i); }},
        {"GetParGroup", [](DWORD i) { return GetParGroup(i); }},
        {"fParHasGroup", [](DWORD i) { return fParHasGroup(i); }},
        {"GetParFlags", [](DWORD i) { return GetParFlags(i); }},
        {"fParHasFlags", [](DWORD i) { return fParHasFlags(i, kMaskAll); }},
        {"GetParUnitId", [](DWORD i) { return GetParUnitId(i); }},
        {"GetSubParBaseCount", [](DWORD i) { return GetSubParBaseCount(i); }},
        {"GetSubParValid", [](DWORD i) { return GetSubParValid(i, 0); }},
        {"GetSubParFlags", [](DWORD i) { return GetSubParFlags(i, 0); }},
        {"GetParName", [](DWORD i) { return GetParName(i, szBuffer, kParNameChars, FALSE); }},
        {"GetSubParName", [](DWORD i) { return GetSubParName(i, 0, szBuffer, kParNameChars, FALSE); }},
        {"GetParUnit", [](DWORD i) { return GetParUnit(i, szBuffer, kParNameChars); }},
        {"GetSubParUnit", [](DWORD i) { return GetSubParUnit(i, 0, szBuffer, kParNameChars); }},
        {"GetParValue", [](DWORD i) { int v = 0; return GetParValue(i, PVK_SDWORD, 0, &v) + v; }},
        {"GetSubParValue", [](DWORD i) { int v = 0; return GetSubParValue(i, 0, PVK_SDWORD, 0, &v) + v; }},
        {"GetParDefinition",
         [](DWORD i) {
             ParDefinition def;
             memset(&def, 0xFF, sizeof(def));
             GetParDefinition(&def, i);
             return static_cast<long long>(def.usFormat) + def.dwFlags;
         }},
        {"SetParValue", [](DWORD i) { const int v = 9; return SetParValue(i, PVK_SDWORD, 0, &v); }},
        {"SetParValid", [](DWORD i) { SetParValid(i, 1); return SetParValid(i, 1); }},
        {"SetSubParValue", [](DWORD i) { const int v = 9; return SetSubParValue(i, 0, PVK_SDWORD, 0, &v); }},
        {"CopyParValue", [](DWORD i) { return CopyParValue(kRowTemp, i) + CopyParValue(i, kRowTemp); }},
    };
}

TEST_F(ParBaseTest, EveryGetterGivesNothingOutOfRangeAndAfterDestroy)
{
    Build();
    ASSERT_TRUE(fCreateSubParBase(aSubDefs, kRowTemp, kSubCount));
    const int kValue = 7;
    SetParValue(kRowTemp, PVK_SDWORD, 0, &kValue);
    SetSubParValue(kRowTemp, 0, PVK_SDWORD, 0, &kValue);
    SetParValid(kRowTemp, 1);
    SetParAvail(kRowTemp, 1);
    SetParGroup(kRowTemp, 1);
    for (const GetterCase& g : Getters()) {
        // In range the same calls give something, so the checks below
        // cannot pass by accident.
        EXPECT_NE(0, g.get(kRowTemp)) << g.pszName << " in range";
        EXPECT_EQ(0, g.get(kRowsTotal)) << g.pszName << " at the count";
        EXPECT_EQ(0, g.get(0xFFFFFFFF)) << g.pszName << " far out";
    }
    EXPECT_EQ(0, GetSubParValid(kRowTemp, kSubCount));
    EXPECT_EQ(0u, GetSubParFlags(kRowTemp, kSubCount));
    DestroyParBase();
    EXPECT_EQ(0u, GetParBaseCount());
    for (const GetterCase& g : Getters()) EXPECT_EQ(0, g.get(kRowTemp)) << g.pszName << " after destroy";
}

// --- Names and units ------------------------------------------------------------

TEST_F(ParBaseTest, NamesSplitAtTheLineBreakAndUnitsLoad)
{
    Build();
    struct NameCase {
        DWORD dwRow;
        BOOL fSecond;
        DWORD cchCapacity;
        BOOL fExpected;
        const wchar_t* pszExpected;
    };
    const NameCase aCases[] = {
        {kRowTemp, FALSE, kParNameChars, TRUE, L"Supply voltage"},
        {kRowTemp, TRUE, kParNameChars, TRUE, L"SV"},
        {kRowCount, FALSE, kParNameChars, TRUE, L"Minimum voltage threshold"},
        {kRowCount, TRUE, kParNameChars, TRUE, L"Minimum voltage threshold"},
        {kRowTemp, FALSE, 7, TRUE, L"Supply"},
        {kRowVoltage, FALSE, kParNameChars, FALSE, L"untouched"},
    };
    for (const NameCase& c : aCases) {
        wchar_t sz[kParNameChars] = L"untouched";
        EXPECT_EQ(c.fExpected, GetParName(c.dwRow, sz, c.cchCapacity, c.fSecond)) << c.pszExpected;
        EXPECT_STREQ(c.pszExpected, sz);
    }
    wchar_t szUnit[kParNameChars] = L"untouched";
    EXPECT_EQ(4u, GetParUnit(kRowTemp, szUnit, kParNameChars));
    EXPECT_STREQ(L"[\u00B0C]", szUnit);
    EXPECT_EQ(2u, GetParUnit(kRowTemp, szUnit, 3));
    EXPECT_STREQ(L"[\u00B0", szUnit);
    wcscpy(szUnit, L"untouched");
    EXPECT_EQ(0u, GetParUnit(kRowCount, szUnit, kParNameChars));
    EXPECT_EQ(0u, GetParUnit(kRowVoltage, szUnit, kParNameChars));
    EXPECT_STREQ(L"untouched", szUnit);
    EXPECT_EQ(static_cast<DWORD>(IDS_UNIT_DEGREES_C), GetParUnitId(kRowTemp));

    ASSERT_TRUE(fCreateSubParBase(aSubDefs, kRowTemp, kSubCount));
    wchar_t sz[kParNameChars];
    EXPECT_TRUE(GetSubParName(kRowTemp, 1, sz, kParNameChars, TRUE));
    EXPECT_STREQ(L"Minimum voltage threshold", sz);
    EXPECT_EQ(4u, GetSubParUnit(kRowTemp, 0, sz, kParNameChars));
}

// --- Waits of the user-interface thread and the destroy from a worker ----------

// Ends the process when a test hangs, so the run reports a failure.
class Watchdog {
public:
    explicit Watchdog(const char* pszWhat) : pszName(pszWhat)
    {
        hevDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        hThread = StartThread([this] {
            if (WaitForSingleObject(hevDone, kWatchdogMs) == WAIT_OBJECT_0) return;
            fprintf(stderr, "Watchdog: %s hangs\n", pszName);
            fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        });
    }
    ~Watchdog()
    {
        SetEvent(hevDone);
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
        CloseHandle(hevDone);
    }

private:
    const char* pszName;
    HANDLE hevDone;
    HANDLE hThread;
};

TEST_F(ParBaseTest, DestroyIsSentWithNoLockOfTheBaseHeld)
{
    Build();
    RecordingWindow window;
    ASSERT_TRUE(RegisterParNotifyWnd(window.hwnd, 0, 0));
    BOOL fOtherThreadGotThrough = FALSE;
    // Inside the handler of the sent destroy (user-interface thread), a third
    // thread must get both locks: the sender holding them is the deadlock
    // with a user-interface thread that waits for one of them.
    window.onMessage = [&](UINT uMsg) {
        if (uMsg == WM_PB_DESTROY_NOTIFY)
            fOtherThreadGotThrough = OtherThreadGetsThrough([] {
                if (LockParBase()) UnlockParBase();
                GetParValid(kRowTemp);
            });
    };
    ASSERT_TRUE(RunOnThread([] { DestroyParBase(); }));
    EXPECT_EQ(1u, window.Count(WM_PB_DESTROY_NOTIFY));
    EXPECT_TRUE(fOtherThreadGotThrough);
}

TEST_F(ParBaseTest, SearchThreadDestroysWhileTheInterfaceReads)
{
    Watchdog watchdog("SearchThreadDestroysWhileTheInterfaceReads");
    RecordingWindow window;
    ASSERT_TRUE(RegisterParNotifyWnd(window.hwnd, kMaskAll, 0));
    const int kCycles = 100;
    const int kPattern = 1234;
    volatile BOOL fStop = FALSE;

    // A module thread keeps storing while the search thread builds, readies
    // and destroys the base again and again.
    HANDLE hModule = StartThread([&fStop, kPattern] {
        const DWORD kMeasure = 7;
        while (!fStop) {
            SetParValue(kRowTemp, PVK_SDWORD, 0, &kPattern);
            SetParValue(kRowCount, PVK_DWORD, 0, &kMeasure);
            SetParValid(kRowTemp, 1);
        }
    });
    HANDLE hSearch = StartThread([kCycles] {
        for (int i = 0; i < kCycles; ++i) {
            fCreateParBase(aDefs, kRowsTotal);
            ParBaseInitOk();
            DestroyParBase();
        }
    });

    // The user-interface thread: reads as its views would, with a lock for a
    // consistent set now and then, and goes back to its messages in between.
    BOOL fReadsSane = TRUE;
    int nReads = 0;
    while (UiWaitForHandle(hSearch, kNoWaitMs) == WAIT_TIMEOUT) {
        BOOL fLocked = (nReads % 8 == 0) && LockParBase();
        int iValue = -1;
        if (GetParValue(kRowTemp, PVK_SDWORD, 0, &iValue) && iValue != 0 && iValue != kPattern) fReadsSane = FALSE;
        wchar_t sz[64];
        GetParValue(kRowVoltage, PVK_TEXT, 64, sz);
        GetParValid(kRowTemp);
        if (fLocked) UnlockParBase();
        PumpPosted();
        ++nReads;
    }
    fStop = TRUE;
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), UiWaitForHandle(hModule, kTestWaitMs));
    CloseHandle(hSearch);
    CloseHandle(hModule);
    PumpPosted();
    EXPECT_TRUE(fReadsSane);
    EXPECT_EQ(static_cast<size_t>(kCycles), window.Count(WM_PB_DESTROY_NOTIFY));
    EXPECT_EQ(static_cast<size_t>(kCycles), window.Count(WM_PB_CREATE_NOTIFY));
    EXPECT_EQ(0u, GetParBaseCount());
}

// A module thread stopped by TerminateThread may hold a lock of the base; the
// next thread that wants it takes it over instead of waiting for ever (the
// interface thread and a worker alike). The ended thread's handle stays open
// meanwhile, so its id cannot pass to a new thread.
TEST_F(ParBaseTest, LockOfAnEndedThreadIsTakenOver)
{
    Watchdog watchdog("LockOfAnEndedThreadIsTakenOver");
    Build();
    HANDLE hHolder = StartThread([] {
        ASSERT_TRUE(LockParBase());
        SetParValid(kRowTemp, 1);  // both locks taken and given back inside
        ASSERT_TRUE(LockParBase());
    });
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), UiWaitForHandle(hHolder, kTestWaitMs));

    EXPECT_EQ(1, SetParValid(kRowTemp, 2));  // interface thread: both locks
    ASSERT_TRUE(RunOnThread([] {
        ASSERT_TRUE(LockParBase());
        EXPECT_EQ(2, SetParValid(kRowTemp, 3));
        UnlockParBase();
    }));
    EXPECT_EQ(3, GetParValid(kRowTemp));
    CloseHandle(hHolder);
}

// Threads queue for a lock held by a live thread and each gets it once the
// holder lets go; the holder may take it again inside (recursion), and an
// unlock by a thread that does not hold it changes nothing.
TEST_F(ParBaseTest, WaitersGetTheLockWhenTheHolderLetsGo)
{
    Watchdog watchdog("WaitersGetTheLockWhenTheHolderLetsGo");
    Build();
    HANDLE hevHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hevGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hHolder = StartThread([hevHeld, hevGo] {
        ASSERT_TRUE(LockParBase());
        ASSERT_TRUE(LockParBase());
        SetEvent(hevHeld);
        WaitForSingleObject(hevGo, kTestWaitMs);
        const int iOne = 1;
        SetParValue(kRowTemp, PVK_SDWORD, 0, &iOne);
        UnlockParBase();
        UnlockParBase();
    });
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hevHeld, kTestWaitMs));
    UnlockParBase();  // not held here: must not free the holder's lock

    const int kWaiters = 4;
    HANDLE ahWaiter[kWaiters];
    for (int i = 0; i < kWaiters; ++i) {
        ahWaiter[i] = StartThread([] {
            if (!LockParBase()) return;
            int iValue = 0;
            GetParValue(kRowTemp, PVK_SDWORD, 0, &iValue);
            const int iNext = iValue + 1;
            SetParValue(kRowTemp, PVK_SDWORD, 0, &iNext);
            UnlockParBase();
        });
    }
    SetEvent(hevGo);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), UiWaitForHandle(hHolder, kTestWaitMs));
    for (HANDLE hWaiter : ahWaiter) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), UiWaitForHandle(hWaiter, kTestWaitMs));
        CloseHandle(hWaiter);
    }
    // The holder's store came first (the waiters could not get in before
    // it), then each waiter's increment on its own.
    int iValue = 0;
    EXPECT_TRUE(GetParValue(kRowTemp, PVK_SDWORD, 0, &iValue));
    EXPECT_EQ(1 + kWaiters, iValue);
    CloseHandle(hHolder);
    CloseHandle(hevGo);
    CloseHandle(hevHeld);
}

// --- The wait itself ------------------------------------------------------------

struct WaitCase {
    const char* pszName;
    BOOL fFlag;  // wait for a flag instead of the thread's handle
};

class UiWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(UiWaitTest, HandlesSentMessagesAndLeavesPostedOnes)
{
    RecordingWindow window;
    volatile BOOL fDone = FALSE;
    HWND hwndTarget = window.hwnd;
    // A worker that posts, then sends and waits for the answer, then ends:
    // a plain wait for it would never return.
    HANDLE hWorker = StartThread([hwndTarget, &fDone] {
        PostMessageW(hwndTarget, kPostedByWorker, 0, 0);
        SendMessageW(hwndTarget, kSentByWorker, 0, 0);
        fDone = TRUE;
    });
    if (GetParam().fFlag)
        EXPECT_TRUE(UiWaitForFlag(&fDone, kTestWaitMs, kPollMs));
    else
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), UiWaitForHandle(hWorker, kTestWaitMs));
    EXPECT_EQ(1u, window.Count(kSentByWorker));
    EXPECT_EQ(0u, window.Count(kPostedByWorker));
    PumpPosted();
    EXPECT_EQ(1u, window.Count(kPostedByWorker));
    UiWaitForHandle(hWorker, kTestWaitMs);
    CloseHandle(hWorker);
}

INSTANTIATE_TEST_SUITE_P(Waits, UiWaitTest,
                         ::testing::Values(WaitCase{"Handle", FALSE}, WaitCase{"Flag", TRUE}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(UiWait, EndsAtItsBoundAndRefusesNothingToWaitFor)
{
    HANDLE hevNever = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), UiWaitForHandle(hevNever, kShortBoundMs));
    static volatile BOOL fNever = FALSE;
    EXPECT_FALSE(UiWaitForFlag(&fNever, kShortBoundMs, kPollMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_FAILED), UiWaitForHandle(nullptr, kShortBoundMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_FAILED), UiWaitForAnyHandle(0, &hevNever, kShortBoundMs));
    HANDLE ahEvents[2] = {hevNever, CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0 + 1), UiWaitForAnyHandle(2, ahEvents, kShortBoundMs));
    CloseHandle(ahEvents[1]);
    CloseHandle(hevNever);
}

TEST(UiWait, KnowsTheInterfaceThread)
{
    SetUiThread();
    EXPECT_TRUE(IsUiThread());
    BOOL fOnWorker = TRUE;
    HANDLE hThread = StartThread([&fOnWorker] { fOnWorker = IsUiThread(); });
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), UiWaitForHandle(hThread, kTestWaitMs));
    CloseHandle(hThread);
    EXPECT_FALSE(fOnWorker);
}

}  // namespace
