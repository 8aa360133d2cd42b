// The device table, the automatic search and the diagnosis control. The
// search and the start/stop logic run against a table of recording fake
// records (DeviceEnv.pTable) that keeps the real table's names, codes, USB
// flags and module sharing, so the orders checked here are the real ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "app/frame.h"
#include "core/msgbox.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "resources/string_ids.h"
#include "tests/support/program_state.h"

namespace {
// Bound of every wait for a search thread in these tests; a correct search
// of fake records ends in milliseconds, a stuck one fails instead of hanging.
const DWORD kSearchGuardMs = 20000;
// Lies in the WM_APP range, so it can't be mistaken for a system message that the STATIC window
// class handles itself. It is sent only to a SentMessageTarget.
const UINT WM_FAKE_NOTIFY = WM_APP + 1;

// ---- the real table ----------------------------------------------------------

struct RecordRow {
    // Also becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* pszName;
    DWORD idName;
    DWORD dwCode;
    DWORD fUsb;
};

// A row's position is the record number used throughout these tests, so the rows must stay in the
// order of DeviceTable. Row 10, for example, is Miraldo with code 145 and no USB.
const RecordRow aRecordRows[kDeviceCount] = {
    {"NBus", 9800, 40, 1},        {"Miralzet", 9803, 50, 1},     {"Quillon", 9822, 30, 1},
    {"Miralet", 9806, 65, 1},     {"Taskel", 9807, 100, 1},      {"Orvik", 9811, 90, 1},
    {"Dravik", 9813, 20, 1},      {"DravikS", 9814, 80, 1},      {"RulmaxKLine", 9808, 120, 1},
    {"Miralbe", 9801, 150, 1},    {"Miraldo", 9802, 145, 0},     {"Miralfi", 9804, 60, 1},
    {"Miralpe", 9805, 70, 1},     {"Miralro", 9818, 155, 1},     {"SolvikB", 9817, 110, 1},
    {"SolvikA", 9816, 111, 1},    {"Kobran", 9815, 10, 1},       {"HestorE1", 9809, 130, 1},
    {"HestorE2", 9810, 1000, 1},  {"Brondel", 9812, 170, 0},     {"Pexor", 9820, 1002, 1},
    {"Pemrik", 9823, 1003, 1},    {"Fernlink", 9821, 1004, 1},   {"NBusMonitor", 9819, 1001, 1},
};

// These numbers are positions in the array that SlotAddresses builds, counted from 0 to 38. Adding
// or moving a slot there means adjusting them and the literal ranges in the record test.
const int kSlotCount = 39;
const int kSlotStart = 1;
const int kSlotProbe = 3;
const int kSlotBeginComponentTest = 9;
const int kSlotRequestHistory = 34;
const int kSlotClearWorkData = 37;
const int kSlotThreeByteCommand = 38;

// The slots have different function signatures. Casting them to one pointer type lets a single
// array hold them and lets tests compare them with each other and with null.
template <typename F>
const void* SlotAddress(F pfn)
{
    return reinterpret_cast<const void*>(pfn);
}

// The order here defines the slot numbers. Failure messages print only the number, so a maintainer
// counts from pfnIsRunning as 0 to find the slot meant.
std::array<const void*, kSlotCount> SlotAddresses(const DeviceEntry& e)
{
    return {{SlotAddress(e.pfnIsRunning), SlotAddress(e.pfnStart), SlotAddress(e.pfnStop),
             SlotAddress(e.pfnProbe), SlotAddress(e.pfnHasFaults), SlotAddress(e.pfnClearFaults),
             SlotAddress(e.pfnGetOverviewLayout), SlotAddress(e.pfnGetCapability),
             SlotAddress(e.pfnGetComponentTestInfo), SlotAddress(e.pfnBeginComponentTest),
             SlotAddress(e.pfnStartComponentTest), SlotAddress(e.pfnStopComponentTest),
             SlotAddress(e.pfnFuelPrime), SlotAddress(e.pfnSetOperatingMode),
             SlotAddress(e.pfnGetOperatingMode), SlotAddress(e.pfnSetSupplyVoltage),
             SlotAddress(e.pfnSetGlowPlugResistance), SlotAddress(e.pfnCO2GetValues),
             SlotAddress(e.pfnCO2Begin), SlotAddress(e.pfnCO2BeginCold), SlotAddress(e.pfnCO2End),
             SlotAddress(e.pfnCO2Query), SlotAddress(e.pfnCO2SetValue), SlotAddress(e.pfnEepromGetInfo),
             SlotAddress(e.pfnEepromRead), SlotAddress(e.pfnEepromWrite), SlotAddress(e.pfnEepromReadCell),
             SlotAddress(e.pfnEepromWriteCell), SlotAddress(e.pfnGetTelegramAddresses),
             SlotAddress(e.pfnSendFreeTelegram), SlotAddress(e.pfnDebugStart),
             SlotAddress(e.pfnDebugIsActive), SlotAddress(e.pfnDebugStop), SlotAddress(e.pfnDebugUpdate),
             SlotAddress(e.pfnRequestHistory), SlotAddress(e.pfnInit), SlotAddress(e.pfnExit),
             SlotAddress(e.pfnClearWorkData), SlotAddress(e.pfnSendThreeByteCommand)}};
}

class DeviceRecordTest : public ::testing::TestWithParam<DWORD> {};

TEST_P(DeviceRecordTest, HoldsItsNameCodeUsbFlagAndSlots)
{
    DWORD i = GetParam();
    const RecordRow& row = aRecordRows[i];
    const DeviceEntry& e = DeviceTable[i];
    EXPECT_EQ(row.idName, e.idName);
    EXPECT_EQ(row.dwCode, e.dwCode);
    EXPECT_EQ(row.fUsb, e.fUsb);
    std::array<const void*, kSlotCount> aSlots = SlotAddresses(e);
    for (int s = 0; s < kSlotCount; s++) {
        // Slots 0 to 33 plus init (35) and exit (36) must be filled in any record. The history
        // slot 34 belongs to record 0 alone, and slots 37 and 38 to record 1 alone. Elsewhere
        // these three must be null, so filling one by accident fails as well.
        bool fExpected = s <= 33 || s == 35 || s == 36 || (s == kSlotRequestHistory && i == 0) ||
                         ((s == kSlotClearWorkData || s == kSlotThreeByteCommand) && i == 1);
        EXPECT_EQ(fExpected, aSlots[s] != nullptr) << "slot " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, DeviceRecordTest, ::testing::Range<DWORD>(0, kDeviceCount),
                         [](const auto& info) { return std::string(aRecordRows[info.param].pszName); });

// Two records served by one module, with the slots where they are still expected to point to
// different functions.
struct SharedPair {
    const char* pszName;
    DWORD iFirst;
    DWORD iSecond;
    std::vector<int> aiDifferentSlots;
};

class SharedModuleTest : public ::testing::TestWithParam<SharedPair> {};

TEST_P(SharedModuleTest, RecordsDifferOnlyInTheirOwnSlots)
{
    const SharedPair& p = GetParam();
    std::array<const void*, kSlotCount> a = SlotAddresses(DeviceTable[p.iFirst]);
    std::array<const void*, kSlotCount> b = SlotAddresses(DeviceTable[p.iSecond]);
    for (int s = 0; s < kSlotCount; s++) {
        bool fDiffers = std::find(p.aiDifferentSlots.begin(), p.aiDifferentSlots.end(), s) != p.aiDifferentSlots.end();
        // The listed slots are checked for inequality too, so a pair whose start functions were
        // merged would fail until its list is shortened.
        if (fDiffers) {
            EXPECT_NE(a[s], b[s]) << "slot " << s;
        } else {
            EXPECT_EQ(a[s], b[s]) << "slot " << s;
        }
    }
    EXPECT_TRUE(SharesDeviceModule(p.iFirst, p.iSecond));
}

INSTANTIATE_TEST_SUITE_P(Pairs, SharedModuleTest,
                         ::testing::Values(SharedPair{"Solvik", 14, 15, {kSlotStart, kSlotProbe}},
                                           SharedPair{"Hestor", 17, 18, {kSlotStart, kSlotBeginComponentTest}}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(DeviceTable, EveryOtherRecordHasAModuleOfItsOwn)
{
    for (DWORD a = 0; a < kDeviceCount; a++) {
        // Starting at a + 1 visits each unordered pair once. Only 14 with 15 and 17 with 18 may
        // report a shared module.
        for (DWORD b = a + 1; b < kDeviceCount; b++) {
            bool fPair = (a == 14 && b == 15) || (a == 17 && b == 18);
            // Comparing with FALSE turns the BOOL into a bool, so a nonzero result other than 1
            // still counts as true.
            EXPECT_EQ(fPair, SharesDeviceModule(a, b) != FALSE) << a << " and " << b;
        }
    }
    // A record shares its module with itself, while NO_DEVICE shares with no real record. Callers
    // can therefore pass NO_DEVICE without testing for it first.
    EXPECT_TRUE(SharesDeviceModule(5, 5));
    EXPECT_FALSE(SharesDeviceModule(5, NO_DEVICE));
}

TEST(DeviceTable, MiralzetIsRunningByNameIsItsSlotZero)
{
    // The function can be called by name or through the table. Both ways must reach the same code,
    // or the two could give different answers about one device.
    EXPECT_EQ(SlotAddress(&IsRunningMiralzet), SlotAddress(DeviceTable[1].pfnIsRunning));
    EXPECT_FALSE(IsRunningMiralzet());
}

// What every module promises before anything has been started, whether it
// is a module or still a placeholder: not running, and a null pointer is
// refused at once.
TEST(DeviceTable, NoRecordRunsOrTakesANullPointer)
{
    for (DWORD i = 0; i < kDeviceCount; i++) {
        const DeviceEntry& e = DeviceTable[i];
        SCOPED_TRACE(aRecordRows[i].pszName);
        EXPECT_FALSE(e.pfnIsRunning());
        e.pfnGetComponentTestInfo(nullptr);
        EXPECT_FALSE(e.pfnEepromGetInfo(nullptr));
        EXPECT_FALSE(e.pfnEepromRead(nullptr));
        EXPECT_FALSE(e.pfnEepromWrite(nullptr));
        EXPECT_FALSE(e.pfnEepromReadCell(0, nullptr));
        EXPECT_FALSE(e.pfnGetTelegramAddresses(nullptr));
        EXPECT_FALSE(e.pfnSendFreeTelegram(nullptr));
        // The slot is null in the records that don't support it, so it has to be tested before the
        // call. The slots called above need no such test because the record test demands them.
        if (e.pfnSendThreeByteCommand) {
            EXPECT_FALSE(e.pfnSendThreeByteCommand(nullptr));
        }
    }
}

TEST(DeviceTable, NamesComeFromTheStringTable)
{
    wchar_t szName[kDeviceNameChars];
    // The name is written to the caller's buffer and the return value can be used directly as a
    // string. For NO_DEVICE that string is empty rather than a null pointer.
    EXPECT_STREQ(L"N-Bus Monitor", GetDeviceName(23, szName, kDeviceNameChars));
    EXPECT_STREQ(L"Hestor (Rulmax K-Line)", GetDeviceName(8, szName, kDeviceNameChars));
    EXPECT_STREQ(L"", GetDeviceName(NO_DEVICE, szName, kDeviceNameChars));
}

// ---- recording fake records --------------------------------------------------

struct SearchUpdate {
    std::wstring name;
    WORD wCurrent;
    WORD wLast;
};

// Everything the fakes record and answer. The search thread writes while
// a test waits for it; the mutex guards the containers.
struct FakeWorld {
    // Guards log and updates only. The plain fields are set before the search starts or read after
    // it has ended, and the values that may change in between are atomic.
    std::mutex mtx;
    std::vector<std::string> log;
    std::vector<SearchUpdate> updates;
    std::atomic<int> cAdapterProbes{0};
    BOOL fAdapter = FALSE;
    std::atomic<BOOL> fDialogOpen{FALSE};
    std::array<BOOL, kDeviceCount> afProbeAnswer{};
    std::array<std::atomic<BOOL>, kDeviceCount> afRunning{};
    std::array<std::atomic<BOOL>, kDeviceCount> afModuleInit{};   // by the module's first record
    // A snapshot taken inside the fake start. It shows whether the module was initialised at that
    // moment, which the state at the end of the test could not prove.
    std::array<BOOL, kDeviceCount> afInitAtStart{};
    // Maps a record to the first record of its module: 15 gives 14, 18 gives 17, and an unshared
    // record gives itself.
    std::array<DWORD, kDeviceCount> aiModule{};
    // Runs on the search thread in the middle of a probe, so a test can cancel, close the dialog
    // or send a message at an exact point of the search.
    std::function<void(DWORD)> onProbe;
    // Runs inside the fake stop after the running flag has been cleared, which allows a test to
    // call back into the stop logic.
    std::function<void(DWORD)> onStop;

    void Record(const char* pszWhat, DWORD i)
    {
        std::lock_guard<std::mutex> lock(mtx);
        log.push_back(std::string(pszWhat) + " " + std::to_string(i));
    }
    // Returns a copy made under the lock, so the caller can walk through it while the search
    // thread goes on recording.
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return log;
    }
};

// The table holds plain function pointers that carry no context, so the fakes reach the current
// test's world through this pointer. It is valid only between SetUp and TearDown.
FakeWorld* pWorld = nullptr;

// The record number is a template argument because the slot's signature has no room for one. Each
// record thus gets functions of its own that know which record they stand for.
template <size_t N>
BOOL FakeIsRunning()
{
    return pWorld->afRunning[N];
}
template <size_t N>
void FakeStart()
{
    pWorld->Record("start", N);
    // The flag is looked up by module, not by record: a start of record 15 checks the flag of
    // module 14.
    pWorld->afInitAtStart[N] = pWorld->afModuleInit[pWorld->aiModule[N]];
    pWorld->afRunning[N] = TRUE;
}
template <size_t N>
void FakeStop()
{
    pWorld->Record("stop", N);
    pWorld->afRunning[N] = FALSE;
    if (pWorld->onStop) pWorld->onStop(N);
}
template <size_t N>
BOOL FakeProbe()
{
    pWorld->Record("probe", N);
    // The probe is logged before the hook runs, so anything the hook causes appears after it in
    // the log. The answer is read afterwards, so a hook could still change it.
    if (pWorld->onProbe) pWorld->onProbe(N);
    return pWorld->afProbeAnswer[N];
}
// Init and exit record the module (its first record), as a shared module
// cannot tell through which record it was called.
template <size_t N>
void FakeInit()
{
    pWorld->Record("init", N);
    pWorld->afModuleInit[N] = TRUE;
}
template <size_t N>
void FakeExit()
{
    pWorld->Record("exit", N);
    pWorld->afModuleInit[N] = FALSE;
}

// Finds the lowest record with the same init function in the real table. The result is never above
// i, and sharing in the fakes follows the real table without a second list to maintain.
DWORD ModuleOf(DWORD i)
{
    for (DWORD j = 0; j < i; j++) {
        if (DeviceTable[j].pfnInit == DeviceTable[i].pfnInit) return j;
    }
    return i;
}

// Init and exit are passed in because they belong to the module, whereas the other four functions
// belong to record N itself.
template <size_t N>
DeviceEntry FakeEntry(void (*pfnInit)(), void (*pfnExit)())
{
    // Slots not assigned below stay null. Code under test that begins to use another slot needs a
    // fake for it here.
    DeviceEntry e = {};
    e.idName = DeviceTable[N].idName;
    e.dwCode = DeviceTable[N].dwCode;
    e.fUsb = DeviceTable[N].fUsb;
    e.pfnIsRunning = FakeIsRunning<N>;
    e.pfnStart = FakeStart<N>;
    e.pfnStop = FakeStop<N>;
    e.pfnProbe = FakeProbe<N>;
    e.pfnInit = pfnInit;
    e.pfnExit = pfnExit;
    return e;
}

template <size_t... I>
std::array<DeviceEntry, kDeviceCount> MakeFakeTable(std::index_sequence<I...>)
{
    // The module number is known only at run time and can't be a template argument. These arrays
    // hold the functions for all records so that ModuleOf can pick one by index.
    void (*apfnInit[])() = {FakeInit<I>...};
    void (*apfnExit[])() = {FakeExit<I>...};
    // Entry 15 receives FakeInit<14> and FakeExit<14>, the same pointers as entry 14. The two fake
    // records therefore share a module just as the real ones do.
    return {{FakeEntry<I>(apfnInit[ModuleOf(I)], apfnExit[ModuleOf(I)])...}};
}

// Built during static initialisation, before any test runs, so DeviceTable must already hold its
// values by then.
std::array<DeviceEntry, kDeviceCount> aFakeTable = MakeFakeTable(std::make_index_sequence<kDeviceCount>());

// Publishes the test's adapter state in Program.fUsbAdapter and counts the call, which lets tests
// tell a fresh adapter check from a remembered result.
void FakeProbeAdapters()
{
    pWorld->cAdapterProbes++;
    Program.fUsbAdapter = pWorld->fAdapter;
}
BOOL FakeAdapterPresent(DWORD) { return pWorld->fAdapter; }
void FakeOpenSearchDialog()
{
    pWorld->Record("dialog-open", 0);
    pWorld->fDialogOpen = TRUE;
}
// Kept apart from the log, so the expected log sequences don't have to include a progress entry
// for each probe.
void FakeUpdateSearchDialog(const wchar_t* pszName, WORD wCurrent, WORD wLast)
{
    std::lock_guard<std::mutex> lock(pWorld->mtx);
    pWorld->updates.push_back({pszName, wCurrent, wLast});
}
void FakeCloseSearchDialog()
{
    pWorld->Record("dialog-close", 0);
    pWorld->fDialogOpen = FALSE;
}
BOOL FakeIsSearchDialogOpen() { return pWorld->fDialogOpen; }
// Records the length instead of sleeping, which keeps the searches fast and lets the log prove
// where a pause was requested.
void FakePause(DWORD dwMs) { pWorld->Record("pause", dwMs); }

class DeviceControlTest : public ::testing::Test {
protected:
    // The complete default environment is loaded first and then overridden field by field, so
    // nothing set by an earlier test survives.
    void SetUp() override
    {
        pWorld = &world;
        for (DWORD i = 0; i < kDeviceCount; i++) world.aiModule[i] = ModuleOf(i);
        ResetTestProgramState();
        ResetSettings();
        DeviceEnv = DefaultDeviceEnvironment();
        DeviceEnv.pTable = aFakeTable.data();
        DeviceEnv.pfnProbeAdapters = FakeProbeAdapters;
        DeviceEnv.pfnAdapterPresent = FakeAdapterPresent;
        DeviceEnv.pfnOpenSearchDialog = FakeOpenSearchDialog;
        DeviceEnv.pfnUpdateSearchDialog = FakeUpdateSearchDialog;
        DeviceEnv.pfnCloseSearchDialog = FakeCloseSearchDialog;
        DeviceEnv.pfnIsSearchDialogOpen = FakeIsSearchDialogOpen;
        DeviceEnv.pfnSearchPause = FakePause;
        Program.iCurDevice = 0;
    }
    void TearDown() override
    {
        // Must come first: a search still running would call the fakes through pWorld and use the
        // fake table, both of which are withdrawn below.
        EXPECT_TRUE(WaitForDeviceSearchEnd(kSearchGuardMs));
        DeviceEnv = DefaultDeviceEnvironment();
        ResetTestProgramState();
        ResetSettings();
        pWorld = nullptr;
    }

    // Selects a record as start-up would, with its module initialised.
    void Select(DWORD iDevice)
    {
        Program.iCurDevice = iDevice;
        // Sets the flag directly instead of calling the fake init, so the log is still empty when
        // the tested action begins.
        world.afModuleInit[world.aiModule[iDevice]] = TRUE;
    }
    void RunSearch()
    {
        // The search asks before it starts, so the answer has to be queued before the call.
        script.QueueAnswer(IDOK);
        StartDeviceSearch();
        // A failed ASSERT leaves only this helper. The calling test still carries on with its own
        // checks after the failure has been reported.
        ASSERT_TRUE(WaitForDeviceSearchEnd(kSearchGuardMs));
        EXPECT_FALSE(IsDeviceSearchRunning());
    }
    std::vector<std::string> Probes()
    {
        std::vector<std::string> probes;
        for (const std::string& s : world.Log()) {
            // rfind with position 0 can match only at the start of the string, which makes it a
            // plain prefix test.
            if (s.rfind("probe ", 0) == 0) probes.push_back(s);
        }
        return probes;
    }

    FakeWorld world;
    ScopedMsgBoxScript script;
    ProtocolLineRecorder protocol;
};

// Builds expected log entries: "probe" with {16, 6, 2} gives "probe 16", "probe 6", "probe 2".
std::vector<std::string> Entries(const char* pszWhat, const std::vector<DWORD>& aiRecords)
{
    std::vector<std::string> v;
    for (DWORD i : aiRecords) v.push_back(std::string(pszWhat) + " " + std::to_string(i));
    return v;
}

bool Contains(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Counts the lines that contain the text. A line holding it twice still counts once.
size_t CountProtocolLines(const std::vector<ProtocolLineRecorder::Line>& lines, const wchar_t* pszText)
{
    size_t c = 0;
    for (const ProtocolLineRecorder::Line& l : lines) {
        if (l.text.find(pszText) != std::wstring::npos) c++;
    }
    return c;
}

// ---- automatic search ----------------------------------------------------------

const std::vector<DWORD> kProbeOrder = {16, 6, 2, 0, 1, 11, 3, 12, 7, 5, 4, 14, 15, 8, 17, 10, 9, 13, 19};
// Both lists follow rising code values: record 16 has code 10, record 6 has 20, and record 19
// comes last with 170. Records with codes from 1000 up are not searched. With an adapter, records
// 10 and 19 drop out because their USB flag is 0.
const std::vector<DWORD> kProbeOrderUsb = {16, 6, 2, 0, 1, 11, 3, 12, 7, 5, 4, 14, 15, 8, 17, 9, 13};

struct SearchOrderCase {
    const char* pszName;
    BOOL fAdapter;
    std::vector<DWORD> aiOrder;
    UINT idQuestion;
    // The expected end value of the progress display, two more than the number of probed records:
    // 19 records give 21, and 17 give 19.
    WORD wLast;
};

class SearchOrderTest : public DeviceControlTest, public ::testing::WithParamInterface<SearchOrderCase> {};

// Fernlink is selected: it is outside the searched records, so every probed
// record is initialised before and exited after its probe.
TEST_P(SearchOrderTest, ProbesInCodeOrderAndFeedsTheDialog)
{
    const SearchOrderCase& c = GetParam();
    world.fAdapter = c.fAdapter;
    Select(22);
    RunSearch();

    std::vector<std::string> expected = {"dialog-open 0"};
    // Each probed record contributes four entries. For record 15 these are "init 14", "probe 15",
    // "exit 14" and "pause 300", since init and exit are logged under the module.
    for (DWORD i : c.aiOrder) {
        DWORD m = world.aiModule[i];
        std::vector<std::string> step = {"init " + std::to_string(m), "probe " + std::to_string(i),
                                          "exit " + std::to_string(m), "pause 300"};
        expected.insert(expected.end(), step.begin(), step.end());
    }
    expected.push_back("dialog-close 0");
    // The entire log is compared, so an extra call, a missing one or a change of order all fail.
    EXPECT_EQ(expected, world.Log());

    ASSERT_EQ(1u, script.Log().size());
    EXPECT_EQ(IDS_ATTENTION, script.Log()[0].idCaption);
    EXPECT_EQ(c.idQuestion, script.Log()[0].idText);
    EXPECT_EQ(UINT(MB_OKCANCEL | MB_ICONEXCLAMATION), script.Log()[0].uStyle);

    // Checked with ASSERT because the loop below indexes updates by the same count.
    ASSERT_EQ(c.aiOrder.size(), world.updates.size());
    for (size_t k = 0; k < c.aiOrder.size(); k++) {
        wchar_t szName[kDeviceNameChars];
        EXPECT_EQ(std::wstring(GetDeviceName(c.aiOrder[k], szName, kDeviceNameChars)), world.updates[k].name);
        // The current value starts at 0 and rises by one per record, so it stays below wLast even
        // at the last probe.
        EXPECT_EQ(k, world.updates[k].wCurrent);
        EXPECT_EQ(c.wLast, world.updates[k].wLast);
    }
    // A search without a hit leaves the selection alone and starts nothing.
    EXPECT_EQ(22u, Program.iCurDevice);
    EXPECT_EQ(NO_DEVICE, Program.iRunDevice);
}

INSTANTIATE_TEST_SUITE_P(
    Adapter, SearchOrderTest,
    ::testing::Values(SearchOrderCase{"WithoutAdapter", FALSE, kProbeOrder, IDS_ASK_DEVICE_SEARCH, 21},
                      SearchOrderCase{"WithAdapter", TRUE, kProbeOrderUsb, IDS_ASK_DEVICE_SEARCH_USB, 19}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct BareProbeCase {
    const char* pszName;
    DWORD iSelected;
    std::vector<DWORD> aiBare;   // probed without init or exit around them
};

class SelectedModuleProbeTest : public DeviceControlTest, public ::testing::WithParamInterface<BareProbeCase> {};

TEST_P(SelectedModuleProbeTest, IsProbedWithoutInitOrExit)
{
    const BareProbeCase& c = GetParam();
    Select(c.iSelected);
    RunSearch();
    std::vector<std::string> log = world.Log();
    // The module number is what init and exit log. With record 15 selected this is 14, so both
    // records of the pair are covered by the two checks below.
    DWORD m = world.aiModule[c.iSelected];
    EXPECT_FALSE(Contains(log, "init " + std::to_string(m)));
    EXPECT_FALSE(Contains(log, "exit " + std::to_string(m)));
    for (DWORD i : c.aiBare) EXPECT_TRUE(Contains(log, "probe " + std::to_string(i)));
    EXPECT_EQ(Entries("probe", kProbeOrder), Probes());
    // The selected device is still in use after a search without a hit, so its module must remain
    // initialised.
    EXPECT_TRUE(world.afModuleInit[m]);
}

// HestorE2 (18) has code 1000 and is not probed itself, but it shares a module with 17, which is.
// Record 17 must therefore be probed without init and exit too.
INSTANTIATE_TEST_SUITE_P(Selected, SelectedModuleProbeTest,
                         ::testing::Values(BareProbeCase{"Orvik", 5, {5}},
                                           BareProbeCase{"SolvikB", 14, {14, 15}},
                                           BareProbeCase{"SolvikA", 15, {14, 15}},
                                           BareProbeCase{"HestorE2", 18, {17}}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DeviceControlTest, HitStartsQuietlyWithoutSecondInit)
{
    Select(0);
    world.afProbeAnswer[5] = TRUE;
    RunSearch();
    std::vector<std::string> log = world.Log();
    // The hit leaves out its own exit and pause. The module initialised for the probe is kept for
    // the start, and the previously selected record 0 is exited before the new one starts.
    std::vector<std::string> tail(log.end() - 5, log.end());
    EXPECT_EQ((std::vector<std::string>{"init 5", "probe 5", "exit 0", "start 5", "dialog-close 0"}), tail);
    EXPECT_TRUE(world.afInitAtStart[5]);
    EXPECT_EQ(5u, Program.iCurDevice);
    EXPECT_EQ(5u, Program.iRunDevice);
    EXPECT_EQ(5, Settings.Setting.iLastDevice);
    // Quiet: the question before the search was the only box and the search
    // probed the adapter once, before it asked.
    EXPECT_EQ(1u, script.Log().size());
    EXPECT_EQ(1, world.cAdapterProbes.load());
    EXPECT_EQ(1u, CountProtocolLines(protocol.Lines(), L"Diagnosis started"));
}

struct SharedHitCase {
    const char* pszName;
    DWORD iSelected;
    // Shares its module with iSelected, so changing from one to the other must not touch the
    // module.
    DWORD iHit;
};

class SharedModuleHitTest : public DeviceControlTest, public ::testing::WithParamInterface<SharedHitCase> {};

// Exiting the selected record here would end the module's threads and the
// hit would then start a module nobody initialised again.
TEST_P(SharedModuleHitTest, KeepsTheModuleInitialised)
{
    const SharedHitCase& c = GetParam();
    Select(c.iSelected);
    world.afProbeAnswer[c.iHit] = TRUE;
    RunSearch();
    DWORD m = world.aiModule[c.iHit];
    std::vector<std::string> log = world.Log();
    // Checks the whole log, not just the moment of the hit, because the probe of the other record
    // in the pair could also have exited the module.
    EXPECT_FALSE(Contains(log, "exit " + std::to_string(m)));
    EXPECT_FALSE(Contains(log, "init " + std::to_string(m)));
    EXPECT_TRUE(Contains(log, "start " + std::to_string(c.iHit)));
    EXPECT_TRUE(world.afInitAtStart[c.iHit]);
    EXPECT_TRUE(world.afModuleInit[m]);
    EXPECT_EQ(c.iHit, Program.iCurDevice);
    EXPECT_EQ(c.iHit, Program.iRunDevice);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SharedModuleHitTest,
                         ::testing::Values(SharedHitCase{"SolvikBSelectedAFound", 14, 15},
                                           SharedHitCase{"SolvikASelectedBFound", 15, 14},
                                           SharedHitCase{"HestorE2SelectedE1Found", 18, 17}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DeviceControlTest, HitOnTheSelectedRecordStartsNothing)
{
    Select(5);
    world.afProbeAnswer[5] = TRUE;
    RunSearch();
    std::vector<std::string> log = world.Log();
    // The search ends at the hit although eight records would follow in probe order. The selection
    // is already right, so no diagnosis is started.
    EXPECT_EQ("probe 5", Probes().back());
    EXPECT_FALSE(Contains(log, "start 5"));
    EXPECT_EQ(5u, Program.iCurDevice);
    EXPECT_EQ(NO_DEVICE, Program.iRunDevice);
    EXPECT_EQ("dialog-close 0", log.back());
}

struct StopCase {
    const char* pszName;
    bool fCloseDialog;   // the user closed the dialog instead of the stop command
};

class SearchStopTest : public DeviceControlTest, public ::testing::WithParamInterface<StopCase> {};

// The flag is polled before each code value: the probe in progress ends
// with its exit and pause, and nothing more is probed.
TEST_P(SearchStopTest, TakesEffectBeforeTheNextCode)
{
    const StopCase& c = GetParam();
    Select(22);
    // Record 2 is third in probe order, so a stop that takes effect at once leaves exactly the
    // probes 16, 6 and 2. The hook runs while that third probe is still in progress.
    world.onProbe = [&c](DWORD i) {
        if (i != 2) return;
        if (c.fCloseDialog) {
            pWorld->fDialogOpen = FALSE;
        } else {
            CancelDeviceSearch();
        }
    };
    RunSearch();
    std::vector<std::string> log = world.Log();
    std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ((std::vector<std::string>{"probe 2", "exit 2", "pause 300", "dialog-close 0"}), tail);
    EXPECT_EQ(Entries("probe", {16, 6, 2}), Probes());
    EXPECT_EQ(22u, Program.iCurDevice);
}

INSTANTIATE_TEST_SUITE_P(Ways, SearchStopTest,
                         ::testing::Values(StopCase{"StopCommand", false}, StopCase{"DialogClosed", true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DeviceControlTest, CancelWithoutSearchLeavesTheFlag)
{
    // A cancel with no search running must not leave the flag set, where it could be taken for a
    // request to stop a later search.
    Program.fCancelDeviceSearch = FALSE;
    CancelDeviceSearch();
    EXPECT_FALSE(Program.fCancelDeviceSearch);
}

struct HandleCase {
    const char* pszName;
    DWORD iHit;      // NO_DEVICE: none answers
    bool fCancel;
};

class SearchHandleTest : public DeviceControlTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(SearchHandleTest, ThreadHandleIsClosedWhenTheSearchEnds)
{
    const HandleCase& c = GetParam();
    Select(22);
    if (c.iHit != NO_DEVICE) world.afProbeAnswer[c.iHit] = TRUE;
    HANDLE hSeen = nullptr;
    world.onProbe = [&](DWORD) {
        // Taken from inside a probe, while the search is certainly running. Only the first value
        // that isn't null is kept.
        if (!hSeen) hSeen = Program.hDeviceSearchThread;
        if (c.fCancel) CancelDeviceSearch();
    };
    RunSearch();
    ASSERT_NE(nullptr, hSeen);
    EXPECT_EQ(nullptr, Program.hDeviceSearchThread);
    DWORD dwFlags = 0;
    // The call fails for a closed handle. Windows may reuse handle values, so nothing that opens a
    // handle should be put between the end of the search and this check.
    EXPECT_FALSE(GetHandleInformation(hSeen, &dwFlags));
}

INSTANTIATE_TEST_SUITE_P(Endings, SearchHandleTest,
                         ::testing::Values(HandleCase{"Hit", 2, false}, HandleCase{"RunOut", NO_DEVICE, false},
                                           HandleCase{"Cancelled", NO_DEVICE, true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A window of the waiting thread that the search thread sends to, as the
// parameter base's destroy notification does while a probe ends.
class SentMessageTarget {
public:
    SentMessageTarget()
    {
        // A message-only window belongs to the thread that creates it. A message sent from the
        // search thread is handled only when this thread processes sent messages.
        hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        // The object pointer must be stored before Proc is installed, as Proc uses it for any
        // message it receives.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        pfnOld = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
    }
    // Runs on the creating thread, as DestroyWindow requires. Messages sent during destruction
    // still reach Proc, and the members it uses are alive until this body has finished.
    ~SentMessageTarget() { DestroyWindow(hwnd); }
    HWND hwnd;
    std::atomic<int> cHandled{0};

private:
    static LRESULT CALLBACK Proc(HWND h, UINT u, WPARAM w, LPARAM l)
    {
        SentMessageTarget* self = reinterpret_cast<SentMessageTarget*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (u == WM_FAKE_NOTIFY) {
            self->cHandled++;
            return 0;
        }
        // Other messages go on to the original procedure. CallWindowProcW is needed because the
        // value returned for it may be a handle rather than a real function address.
        return CallWindowProcW(self->pfnOld, h, u, w, l);
    }
    WNDPROC pfnOld = nullptr;
};

TEST_F(DeviceControlTest, WaitForSearchHandlesWhatTheSearchSends)
{
    SentMessageTarget target;
    Select(22);
    // SendMessageW blocks the search thread until the test thread handles the message. A wait that
    // ignored sent messages would leave both threads waiting for each other until the guard time
    // ran out.
    world.onProbe = [&target](DWORD) { SendMessageW(target.hwnd, WM_FAKE_NOTIFY, 0, 0); };
    RunSearch();
    EXPECT_EQ(static_cast<int>(kProbeOrder.size()), target.cHandled.load());
}

TEST_F(DeviceControlTest, ExitDuringSearchEndsItBeforeExitingTheDevice)
{
    SentMessageTarget target;
    Select(5);
    world.onProbe = [&target](DWORD) { SendMessageW(target.hwnd, WM_FAKE_NOTIFY, 0, 0); };
    script.QueueAnswer(IDOK);
    StartDeviceSearch();
    // Called without waiting for the search, which may be blocked in its first probe by a message
    // to this very thread. The exit has to cancel the search, handle that message and wait for the
    // end.
    ExitCurrentDevice();
    EXPECT_FALSE(IsDeviceSearchRunning());
    std::vector<std::string> log = world.Log();
    EXPECT_EQ("exit 5", log.back());
    // The cancel may arrive before the first probe or during it, so zero and one are both correct.
    // A second probe would mean that the flag was not polled in between.
    EXPECT_LE(Probes().size(), 1u);
}

// ---- start and stop -------------------------------------------------------------

struct StartCase {
    const char* pszName;
    DWORD iDevice;
    BOOL fAdapter;
    BOOL fQuiet;
    BOOL fComFromCmdLine;
    // Expected only if the device has no USB support, an adapter is present, the start is not
    // quiet and no COM port came from the command line.
    bool fWarning;
    int cAdapterProbes;
};

class StartDiagnosisTest : public DeviceControlTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartDiagnosisTest, ChecksTheAdapterThenStarts)
{
    const StartCase& c = GetParam();
    world.fAdapter = c.fAdapter;
    // In the command line case an adapter is present but marked as switched off. Probing would
    // turn it on again and bring up the warning, so the probe has to be skipped.
    Program.fComFromCmdLine = c.fComFromCmdLine;
    // As the last probe left it; a COM port from the command line switches
    // the adapter off for the run.
    Program.fUsbAdapter = c.fComFromCmdLine ? FALSE : c.fAdapter;
    Select(c.iDevice);
    // The result is 1 in the warning cases too: the message box informs the user but doesn't
    // prevent the start.
    EXPECT_EQ(1, StartDiagnosis(c.fQuiet));

    std::vector<MsgBoxLogEntry> boxes = script.Log();
    if (c.fWarning) {
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(IDS_ATTENTION, boxes[0].idCaption);
        EXPECT_EQ(IDS_ADAPTER_NOT_USABLE, boxes[0].idText);
        EXPECT_EQ(UINT(MB_OK | MB_ICONEXCLAMATION), boxes[0].uStyle);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(c.cAdapterProbes, world.cAdapterProbes.load());
    // The log holds the start alone. Initialising the module is not part of starting a diagnosis.
    EXPECT_EQ(Entries("start", {c.iDevice}), world.Log());
    EXPECT_EQ(c.iDevice, Program.iRunDevice);
    EXPECT_EQ(static_cast<int>(c.iDevice), Settings.Setting.iLastDevice);

    std::vector<ProtocolLineRecorder::Line> lines = protocol.Lines();
    wchar_t szName[kDeviceNameChars];
    EXPECT_EQ(1u, CountProtocolLines(lines, L"Diagnosis started"));
    EXPECT_EQ(1u, CountProtocolLines(lines, GetDeviceName(c.iDevice, szName, kDeviceNameChars)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartDiagnosisTest,
    ::testing::Values(StartCase{"ComOnlyDeviceWithAdapter", 10, TRUE, FALSE, FALSE, true, 1},
                      StartCase{"BrondelWithAdapter", 19, TRUE, FALSE, FALSE, true, 1},
                      StartCase{"UsbDeviceWithAdapter", 5, TRUE, FALSE, FALSE, false, 1},
                      StartCase{"ComOnlyDeviceWithoutAdapter", 10, FALSE, FALSE, FALSE, false, 1},
                      StartCase{"QuietStartNeitherProbesNorWarns", 10, TRUE, TRUE, FALSE, false, 0},
                      StartCase{"ComPortFromCommandLineSkipsProbe", 10, TRUE, FALSE, TRUE, false, 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DeviceControlTest, StopTwiceStopsOnce)
{
    Select(5);
    StartDiagnosis(TRUE);
    StopDiagnosis();
    // The first call has set iRunDevice to NO_DEVICE, so this one finds nothing to stop and writes
    // no second protocol line.
    StopDiagnosis();
    EXPECT_EQ((std::vector<std::string>{"start 5", "stop 5"}), world.Log());
    EXPECT_EQ(NO_DEVICE, Program.iRunDevice);
    EXPECT_EQ(1u, CountProtocolLines(protocol.Lines(), L"Diagnosis finished"));
}

TEST_F(DeviceControlTest, StopWithNothingRunningDoesNothing)
{
    StopDiagnosis();
    EXPECT_TRUE(world.Log().empty());
    EXPECT_EQ(0u, CountProtocolLines(protocol.Lines(), L"Diagnosis finished"));
}

TEST_F(DeviceControlTest, StopReachedAgainFromTheModuleStopsOnce)
{
    Select(5);
    StartDiagnosis(TRUE);
    // The fake stop calls this on each stop, so the run must already be given up before the
    // record's stop function is called. Otherwise the two would call each other without end.
    world.onStop = [](DWORD) { StopDiagnosis(); };
    StopDiagnosis();
    EXPECT_EQ((std::vector<std::string>{"start 5", "stop 5"}), world.Log());
}

// A module that fails clears its run flag and posts WM_STOP_DIAGNOSIS; its
// record must still be stopped, or its parameter base stays behind and the
// next start finds no room for its own.
TEST_F(DeviceControlTest, StopsARecordWhoseModuleEndedItsOwnRun)
{
    Select(5);
    StartDiagnosis(TRUE);
    world.afRunning[5] = FALSE;
    // Confirms the situation under test: the module reports that it isn't running although its
    // record was never stopped. The running state alone therefore can't decide whether a stop is
    // due.
    ASSERT_FALSE(IsSelectedDeviceRunning());
    StopDiagnosis();
    EXPECT_EQ((std::vector<std::string>{"start 5", "stop 5"}), world.Log());
    EXPECT_EQ(NO_DEVICE, Program.iRunDevice);
}

TEST_F(DeviceControlTest, StartOverARunTheModuleEndedStopsItFirst)
{
    Select(5);
    StartDiagnosis(TRUE);
    world.afRunning[5] = FALSE;
    StartDiagnosis(TRUE);
    // The second start must release what the first run left behind, so the stop comes between the
    // two starts.
    EXPECT_EQ((std::vector<std::string>{"start 5", "stop 5", "start 5"}), world.Log());
    EXPECT_EQ(5u, Program.iRunDevice);
}

TEST_F(DeviceControlTest, FrameStopRequestStopsARecordWhoseModuleEndedItsOwnRun)
{
    Select(5);
    StartDiagnosis(TRUE);
    world.afRunning[5] = FALSE;
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Calling the window procedure directly handles the request before the next line, with no
    // message loop needed.
    FrameWndProc(hwnd, WM_STOP_DIAGNOSIS, 0, 0);
    DestroyWindow(hwnd);
    EXPECT_EQ(NO_DEVICE, Program.iRunDevice);
    EXPECT_TRUE(Contains(world.Log(), "stop 5"));
}

// ---- device change, start-up and exit ----------------------------------------------

TEST_F(DeviceControlTest, ChangeToTheSelectedRecordDoesNothing)
{
    Select(5);
    StartDiagnosis(TRUE);
    // Choosing the selected record again returns 5 here, whereas a real change returns 1. The
    // running diagnosis isn't interrupted and no init is done, although one was requested.
    EXPECT_EQ(5, ChangeDevice(5, TRUE, FALSE));
    EXPECT_EQ((std::vector<std::string>{"start 5"}), world.Log());
    EXPECT_EQ(5u, Program.iRunDevice);
    EXPECT_TRUE(script.Log().empty());
}

struct ChangeCase {
    const char* pszName;
    DWORD iFrom;
    DWORD iTo;
    // When FALSE, the new record is started without a call to its init, as the second case shows.
    BOOL fInit;
    std::vector<std::string> log;
};

class ChangeDeviceTest : public DeviceControlTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeDeviceTest, ExitsTheOldRecordAndStartsTheNewOne)
{
    const ChangeCase& c = GetParam();
    Select(c.iFrom);
    EXPECT_EQ(1, ChangeDevice(c.iTo, c.fInit, TRUE));
    EXPECT_EQ(c.log, world.Log());
    EXPECT_EQ(c.iTo, Program.iCurDevice);
    EXPECT_EQ(c.iTo, Program.iRunDevice);
}

// A device change exits and initialises a shared module again: going from 14 to 15 logs "exit 14"
// and "init 14". This differs from a search hit, which keeps such a module initialised.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeDeviceTest,
    ::testing::Values(ChangeCase{"WithInit", 5, 7, TRUE, {"exit 5", "init 7", "start 7"}},
                      ChangeCase{"WithoutInit", 5, 7, FALSE, {"exit 5", "start 7"}},
                      ChangeCase{"SharedModuleIsRestarted", 14, 15, TRUE, {"exit 14", "init 14", "start 15"}}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct LastDeviceCase {
    const char* pszName;
    int iStored;
    DWORD iSelected;
};

class InitSelectedDeviceTest : public DeviceControlTest, public ::testing::WithParamInterface<LastDeviceCase> {};

TEST_P(InitSelectedDeviceTest, SelectsAndInitialisesTheStoredDevice)
{
    const LastDeviceCase& c = GetParam();
    Settings.Setting.iLastDevice = c.iStored;
    InitSelectedDevice();
    EXPECT_EQ(c.iSelected, Program.iCurDevice);
    // Exactly one init is logged, under the module's number: a stored 15 selects record 15 but
    // logs "init 14". Nothing is started.
    EXPECT_EQ(Entries("init", {world.aiModule[c.iSelected]}), world.Log());
    EXPECT_EQ(NO_DEVICE, Program.iRunDevice);
}

// 23 is the last valid record. The values 24, 30 and -1 lie outside the table and fall back to
// record 0, so a damaged setting can't lead to an access beyond it.
INSTANTIATE_TEST_SUITE_P(Stored, InitSelectedDeviceTest,
                         ::testing::Values(LastDeviceCase{"BusMonitor", 23, 23}, LastDeviceCase{"Beyond", 30, 0},
                                           LastDeviceCase{"NoDevice", 24, 0}, LastDeviceCase{"Negative", -1, 0},
                                           LastDeviceCase{"SolvikA", 15, 15}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DeviceControlTest, ExitStopsALeftRunThenExitsTheSelectedDevice)
{
    Select(7);
    StartDiagnosis(TRUE);
    ExitCurrentDevice();
    // The stop has to come before the exit, since the record's stop function needs a module that
    // is still initialised.
    EXPECT_EQ((std::vector<std::string>{"start 7", "stop 7", "exit 7"}), world.Log());
}
}  // namespace
