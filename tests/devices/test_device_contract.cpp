// The slot contract the program relies on in the K-Line heater modules and
// the special-protocol device modules, as tables: one row per module with
// what its records must answer while the module is initialised and no
// diagnosis runs (overview item count, EEPROM layout and cell bound, CO2
// range, refusals of null pointers and of what needs a running line, a
// pfnIsRunning that never waits).
//
// The suite runs against a fake module configured from each row, which
// proves the rows and checks hang together, and against deliberately
// faulty fakes, which proves the checks catch what they are for. A module
// that exists is added as another instantiation at the end of this file:
//   INSTANTIATE_TEST_SUITE_P(Modules, DeviceContractTest,
//                            ::testing::Values(RealModule("Orvik")), SubjectName);
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/devices.h"
#include "core/parbase.h"

namespace {
// Bound of a call the contract says returns at once; a call still running
// after it has blocked (it is then left behind and reported).
const DWORD kReturnGuardMs = 5000;
// pfnExit may wait up to 100 x 10 ms for each module thread.
const DWORD kExitGuardMs = 10000;
// Out-parameters are filled with this first, so a slot that writes nothing is caught. As 165 it
// equals none of the expected bytes in the rows, which are 0 or lie between 95 and 150.
const BYTE kGarbage = 0xA5;
// With a value inside the range, a refusal by pfnCO2SetValue comes from the module's state and not
// from the number. The tightest bounds in the rows are 105 and 136.
const BYTE kCO2TestValue = 120;   // inside every module's range

// The kind picks the branch in CheckEepromInfo and in FakeEepromGetInfo. EEP_AFTER_START and
// EEP_RANGE_ASKED are checked alike, because no diagnosis was started: the call succeeds with 0
// and 0. EEP_NONE also adds the idle cell and job calls to CheckEepromRefusals.
enum EepromKind {
    EEP_NONE,         // every EEPROM slot is an empty operation answering 0
    EEP_LAYOUT,       // pfnEepromGetInfo gives the layout of the row in every state
    EEP_AFTER_START,  // 0 and 0 until the first start (then the row's layout)
    EEP_RANGE_ASKED,  // always 0 and 0: the address dialog asks for the range
};

// CO2_AS_NBUS makes CheckCO2 succeed before it calls a slot, so the three CO2 bytes of such a row
// are never compared.
enum CO2Kind {
    CO2_NONE,      // no CO2 adjustment: values 0, every CO2 question 0
    CO2_RANGE,     // minimum, maximum and the value while the CO2 parameter is unavailable
    CO2_AS_NBUS,   // the N-Bus module's CO2 slots; not part of this table
};

// CTI_CLEARED compares the whole record with a zeroed one, CTI_NO_UNIT_CHOICE only the unit-choice
// fields. With CTI_AS_NBUS the slot is still called, but its result is not judged.
enum ComponentIdle {
    CTI_CLEARED,          // the record is cleared and nothing filled
    CTI_NO_UNIT_CHOICE,   // cleared and filled by available parameters; never the unit list
    CTI_AS_NBUS,          // as the N-Bus module; not part of this table
};

// The check judges the return value only; the two address bytes are not compared with the row.
enum AddressKind {
    ADDR_OWN,          // 1 with the module's own target and source
    ADDR_REFUSED,      // 0
    ADDR_EITHER,       // no promise either way
};

// One row per module. The rows below are filled by position, so a member added or moved here
// shifts the meaning of each row. A module with two records, such as Solvik with 14 and 15, has
// one row, and both records must meet it.
struct ModuleContract {
    const char* pszModule;
    // Indexes into DeviceTable. The first one also supplies the name, the code and the USB flag of
    // the fake, and its pfnInit and pfnExit serve the whole module.
    std::vector<DWORD> aiRecords;
    int cOverviewItems;
    EepromKind eeprom;
    WORD wFirst;
    // One past the last cell. Solvik's 1 and 246 mean cells 1 to 245, yet the cell array starts at
    // address 0 and has 246 entries.
    WORD wEnd;
    std::vector<ChecksumArea> areas;
    // For EEP_LAYOUT it must equal wEnd, as CheckEepromInfo compares the two. Miralzet shows why
    // it is a field of its own: while idle it describes 0 cells, but its single-cell addresses
    // still end below 256.
    WORD wCellBound;         // single-cell addresses lie below it; 0 = none
    CO2Kind co2;
    BYTE bCO2Min;
    BYTE bCO2Max;
    BYTE bCO2Idle;           // the value while the CO2 parameter is unavailable
    ComponentIdle component;
    AddressKind addresses;
    // Adds the idle EEPROM and CO2 calls to the checks of a module that does have a data set or a
    // CO2 range. Without the flag such a module's row promises nothing about them, and they are
    // not made.
    bool fRunStateOnly;      // answers 0 at once outside its normal run state
};

// The K-Line heater modules.
const ModuleContract aKLineContracts[] = {
    {"Miralzet", {1}, 52, EEP_AFTER_START, 1, 256, {}, 256, CO2_RANGE, 100, 150, 128, CTI_NO_UNIT_CHOICE, ADDR_OWN, true},
    {"Miralet", {3}, 41, EEP_LAYOUT, 1, 256, {}, 256, CO2_NONE, 0, 0, 0, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Taskel", {4}, 49, EEP_LAYOUT, 0, 256, {{41, 68, 69, CHK_SUM16_HL}, {71, 238, 239, CHK_SUM16_HL}}, 256, CO2_NONE, 0, 0, 0, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Orvik", {5}, 41, EEP_LAYOUT, 0, 256, {{0, 234, 235, CHK_XOR8_INV}}, 256, CO2_NONE, 0, 0, 0, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"DravikS", {7}, 47, EEP_LAYOUT, 0, 256, {{48, 165, 166, CHK_SUM16_HL}}, 256, CO2_NONE, 0, 0, 0, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Rulmax", {8}, 63, EEP_LAYOUT, 0, 256, {{0, 42, 43, CHK_SUM16_LH}}, 256, CO2_NONE, 0, 0, 0, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Miralbe", {9}, 50, EEP_LAYOUT, 1, 256, {}, 256, CO2_RANGE, 105, 136, 120, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Miralfi", {11}, 47, EEP_LAYOUT, 1, 256, {}, 256, CO2_RANGE, 100, 150, 128, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Miralpe", {12}, 47, EEP_LAYOUT, 1, 256, {}, 256, CO2_RANGE, 95, 136, 120, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Miralro", {13}, 52, EEP_LAYOUT, 1, 256, {}, 256, CO2_RANGE, 105, 136, 128, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
    {"Solvik", {14, 15}, 44, EEP_LAYOUT, 1, 246, {}, 246, CO2_RANGE, 104, 137, 120, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
};

// The special-protocol device modules.
const ModuleContract aSpecialContracts[] = {
    {"Dravik", {6}, 18, EEP_NONE, 0, 0, {}, 0, CO2_NONE, 0, 0, 0, CTI_CLEARED, ADDR_REFUSED, false},
    {"Miraldo", {10}, 39, EEP_NONE, 0, 0, {}, 0, CO2_NONE, 0, 0, 0, CTI_CLEARED, ADDR_EITHER, false},
    {"Kobran", {16}, 18, EEP_NONE, 0, 0, {}, 0, CO2_NONE, 0, 0, 0, CTI_CLEARED, ADDR_REFUSED, false},
    {"Hestor", {17, 18}, 19, EEP_NONE, 0, 0, {}, 0, CO2_NONE, 0, 0, 0, CTI_CLEARED, ADDR_REFUSED, false},
    {"Brondel", {19}, 29, EEP_NONE, 0, 0, {}, 0, CO2_NONE, 0, 0, 0, CTI_CLEARED, ADDR_OWN, false},
    {"Pexor", {20}, 86, EEP_RANGE_ASKED, 0, 0, {}, 0, CO2_AS_NBUS, 0, 0, 0, CTI_AS_NBUS, ADDR_OWN, false},
    {"Pemrik", {21}, 86, EEP_RANGE_ASKED, 0, 0, {}, 0, CO2_AS_NBUS, 0, 0, 0, CTI_AS_NBUS, ADDR_OWN, false},
};

// The N-Bus family's modules that keep to the same contract.
const ModuleContract aNBusContracts[] = {
    {"Fernlink", {22}, 86, EEP_RANGE_ASKED, 0, 0, {}, 0, CO2_AS_NBUS, 0, 0, 0, CTI_NO_UNIT_CHOICE, ADDR_OWN, false},
};

// The result points into the constant tables and stays valid for the whole run. An unknown name
// gives nullptr, which the fixtures turn into a failed test. The comparison is exact, including
// case.
const ModuleContract* FindContract(const char* pszModule)
{
    for (const ModuleContract& c : aNBusContracts) {
        if (std::strcmp(c.pszModule, pszModule) == 0) return &c;
    }
    for (const ModuleContract& c : aKLineContracts) {
        if (std::strcmp(c.pszModule, pszModule) == 0) return &c;
    }
    for (const ModuleContract& c : aSpecialContracts) {
        if (std::strcmp(c.pszModule, pszModule) == 0) return &c;
    }
    return nullptr;
}

// ---- calls that must return ----------------------------------------------------

struct GuardedCall {
    // Whatever the function uses must be captured by value, because the thread may still run it
    // after the caller's frame has gone.
    std::function<LONG_PTR()> fn;
    // Written by the thread and read only after the wait has seen that thread end, so it needs no
    // lock.
    LONG_PTR lResult = 0;
};

// The thread never frees its context. CallReturns deletes it after the thread has ended, or leaves
// it to a thread that is still running.
DWORD WINAPI GuardedCallThread(LPVOID pv)
{
    GuardedCall* p = static_cast<GuardedCall*>(pv);
    p->lResult = p->fn();
    return 0;
}

// Runs fn (which captures by value only) on a thread of its own. True with
// the result in *plResult when it returned within dwGuardMs; a call that
// has not is left running with its own context, so it cannot write into
// a frame that is gone.
bool CallReturns(std::function<LONG_PTR()> fn, LONG_PTR* plResult, DWORD dwGuardMs = kReturnGuardMs)
{
    GuardedCall* p = new GuardedCall{std::move(fn)};
    HANDLE hThread = CreateThread(nullptr, 0, GuardedCallThread, p, 0, nullptr);
    // No thread took the context, so it is deleted here. The caller can't tell this from a call
    // that blocked: both give false and leave *plResult alone.
    if (!hThread) {
        delete p;
        return false;
    }
    bool fReturned = WaitForSingleObject(hThread, dwGuardMs) == WAIT_OBJECT_0;
    // Closing the handle does not stop the thread; a call that is still blocked goes on without
    // it.
    CloseHandle(hThread);
    // The context is leaked on purpose here: the late call may still store its result in it.
    if (!fReturned) return false;
    *plResult = p->lResult;
    delete p;
    return true;
}

// A call the contract answers at once with a known result.
::testing::AssertionResult AnswersAtOnce(const char* pszWhat, std::function<LONG_PTR()> fn, LONG_PTR lExpected)
{
    LONG_PTR lResult = 0;
    // The default bound of 5000 ms applies. A blocked call is reported apart from a wrong answer,
    // since lResult means nothing when the call has not returned.
    if (!CallReturns(std::move(fn), &lResult)) return ::testing::AssertionFailure() << pszWhat << " blocked";
    if (lResult != lExpected) {
        return ::testing::AssertionFailure() << pszWhat << " answered " << lResult << ", expected " << lExpected;
    }
    return ::testing::AssertionSuccess();
}

// ---- the checks --------------------------------------------------------------------

EepromJob EmptyJob()
{
    // The rest of the job is zero: no cells, no areas, range 0 to 0. With the right size set, a
    // refusal in the checks comes from what the caller changed afterwards and not from the size.
    EepromJob job = {};
    job.cb = kEepromJobCb;
    return job;
}

::testing::AssertionResult CheckOverviewLayout(const DeviceEntry& e, const ModuleContract& c)
{
    // Both pointers start as null, so a slot that returns a count but stores no array is noticed.
    const OverviewItem* pFirst = nullptr;
    const OverviewItem* pSecond = nullptr;
    int cFirst = e.pfnGetOverviewLayout(&pFirst);
    int cSecond = e.pfnGetOverviewLayout(&pSecond);
    if (cFirst != c.cOverviewItems) {
        return ::testing::AssertionFailure() << cFirst << " overview items, expected " << c.cOverviewItems;
    }
    if (!pFirst) return ::testing::AssertionFailure() << "no overview layout";
    // Two calls in a row must give the same array and the same count; a layout rebuilt for each
    // call fails here.
    if (pSecond != pFirst || cSecond != cFirst) return ::testing::AssertionFailure() << "the layout is not constant";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckLayoutJob(const EepromJob& job, WORD wFirst, WORD wEnd,
                                          const std::vector<ChecksumArea>& areas)
{
    if (job.wFirst != wFirst || job.wEnd != wEnd) {
        return ::testing::AssertionFailure() << "cells " << job.wFirst << ".." << job.wEnd << ", expected " << wFirst
                                             << ".." << wEnd;
    }
    // Holds in both directions: an end of 256 needs an array, an end of 0 must come without one.
    // It also keeps the loop below from reading through a null pointer.
    if ((wEnd != 0) != (job.pCells != nullptr)) return ::testing::AssertionFailure() << "cells not allocated as wEnd says";
    // Starts at 0 and not at wFirst, because the cells below the first valid address belong to the
    // array too and must be cleared as well.
    for (WORD a = 0; a < wEnd; a++) {
        const EepromCell& cell = job.pCells[a];
        if (cell.bValue || cell.bFlags || cell.bSaved) return ::testing::AssertionFailure() << "cell " << a << " not cleared";
    }
    // The count is compared before the loop indexes pAreas. With no areas expected the loop does
    // not run, and pAreas may be null.
    if (job.nAreas != areas.size()) return ::testing::AssertionFailure() << job.nAreas << " checksum areas";
    for (size_t k = 0; k < areas.size(); k++) {
        const ChecksumArea& a = job.pAreas[k];
        const ChecksumArea& x = areas[k];
        if (a.wFrom != x.wFrom || a.wTo != x.wTo || a.wChecksumAddress != x.wChecksumAddress || a.wKind != x.wKind) {
            return ::testing::AssertionFailure() << "checksum area " << k << " is " << a.wFrom << ".." << a.wTo << " at "
                                                 << a.wChecksumAddress << " kind " << a.wKind;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckEepromInfo(const DeviceEntry& e, const ModuleContract& c)
{
    if (e.pfnEepromGetInfo(nullptr)) return ::testing::AssertionFailure() << "null job accepted";
    EepromJob job = EmptyJob();
    // One byte short is enough: the size has to match exactly, and a module that ignores it would
    // fill a structure laid out differently from its own.
    job.cb = kEepromJobCb - 1;
    if (e.pfnEepromGetInfo(&job)) {
        // A module that wrongly accepted the job may have allocated arrays in it, so they are
        // released before the failure is returned.
        ReleaseEepromArrays(&job);
        return ::testing::AssertionFailure() << "job of the wrong size accepted";
    }
    // Starts afresh, so nothing left from the refused call can pass for the layout.
    job = EmptyJob();
    BOOL fInfo = e.pfnEepromGetInfo(&job);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    switch (c.eeprom) {
    case EEP_NONE:
        if (fInfo) result = ::testing::AssertionFailure() << "a module without data set described one";
        break;
    case EEP_LAYOUT:
        result = fInfo ? CheckLayoutJob(job, c.wFirst, c.wEnd, c.areas)
                       : ::testing::AssertionFailure() << "layout refused";
        // Runs only while the result is still good, so an earlier failure keeps its message.
        if (result && job.wEnd != c.wCellBound) result = ::testing::AssertionFailure() << "cells end below the cell bound";
        break;
    // An end of 0 and an empty area list make CheckLayoutJob demand a null cell pointer and no
    // areas, not just the two zeros.
    case EEP_AFTER_START:
    case EEP_RANGE_ASKED:
        result = fInfo ? CheckLayoutJob(job, 0, 0, {}) : ::testing::AssertionFailure() << "layout refused";
        break;
    }
    // Reached from each branch of the switch. The failure message is already text by then, so it
    // does not depend on the arrays freed here.
    ReleaseEepromArrays(&job);
    return result;
}

::testing::AssertionResult CheckEepromRefusals(const DeviceEntry& e, const ModuleContract& c)
{
    // A copy for the lambdas to capture: a call that blocks outlives this function and must not
    // refer to its parameters.
    DeviceEntry x = e;
    // The last valid address, 255 for a bound of 256, leaves the null pointer as the only reason
    // to refuse the cell read. Without a bound address 0 is used.
    WORD wLast = c.wCellBound ? static_cast<WORD>(c.wCellBound - 1) : 0;
    struct Refusal {
        const char* pszWhat;
        std::function<LONG_PTR()> fn;
    };
    // The two jobs without cells claim two cells through wEnd but keep pCells null, so a module
    // that trusts the range alone would read through null. Each job lives inside its lambda, on
    // the stack of the thread that makes the call.
    std::vector<Refusal> refusals = {
        {"read of no job", [x] { return LONG_PTR(x.pfnEepromRead(nullptr)); }},
        {"write of no job", [x] { return LONG_PTR(x.pfnEepromWrite(nullptr)); }},
        {"read of a job without cells", [x] { EepromJob j = EmptyJob(); j.wEnd = 2; return LONG_PTR(x.pfnEepromRead(&j)); }},
        {"write of a job without cells", [x] { EepromJob j = EmptyJob(); j.wEnd = 2; return LONG_PTR(x.pfnEepromWrite(&j)); }},
        {"cell read into nothing", [x, wLast] { return LONG_PTR(x.pfnEepromReadCell(wLast, nullptr)); }},
    };
    // Only these rows promise an answer at once while idle. For Miralet, with a data set and no
    // run-state limit, the list ends with the five calls above.
    if (c.eeprom == EEP_NONE || c.fRunStateOnly) {
        WORD wCell = c.wFirst;
        refusals.push_back({"cell read while idle", [x, wCell] {
                                BYTE b = 0;
                                return LONG_PTR(x.pfnEepromReadCell(wCell, &b));
                            }});
        refusals.push_back({"cell write while idle", [x, wCell] { return LONG_PTR(x.pfnEepromWriteCell(wCell, 0)); }});
        refusals.push_back({"job read while idle", [x] {
                                // Both cells are marked for reading and the job is otherwise
                                // complete, so only the idle state can refuse it. The array
                                // belongs to this lambda's stack and must not go to
                                // ReleaseEepromArrays.
                                EepromCell aCells[2] = {{0, CELL_READ, 0}, {0, CELL_READ, 0}};
                                EepromJob j = EmptyJob();
                                j.wEnd = 2;
                                j.pCells = aCells;
                                return LONG_PTR(x.pfnEepromRead(&j));
                            }});
    }
    // Stops at the first wrong answer, whose text names the call. The reference is not const
    // because the function is moved out of the entry.
    for (Refusal& r : refusals) {
        ::testing::AssertionResult result = AnswersAtOnce(r.pszWhat, std::move(r.fn), 0);
        if (!result) return result;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckCO2(const DeviceEntry& e, const ModuleContract& c)
{
    if (c.co2 == CO2_AS_NBUS) return ::testing::AssertionSuccess();
    BYTE bMin = kGarbage, bMax = kGarbage, bValue = kGarbage;
    e.pfnCO2GetValues(&bMin, &bMax, &bValue);
    if (bMin != c.bCO2Min || bMax != c.bCO2Max || bValue != c.bCO2Idle) {
        return ::testing::AssertionFailure() << "CO2 values " << int(bMin) << "/" << int(bMax) << "/" << int(bValue)
                                             << ", expected " << int(c.bCO2Min) << "/" << int(c.bCO2Max) << "/"
                                             << int(c.bCO2Idle);
    }
    // A module with a range and no run-state limit, such as Miralbe, is done once its three values
    // match. Miralzet goes on, as its row promises refusals while idle.
    if (c.co2 != CO2_NONE && !c.fRunStateOnly) return ::testing::AssertionSuccess();
    DeviceEntry x = e;
    ::testing::AssertionResult result = AnswersAtOnce("CO2 begin", [x] { return LONG_PTR(x.pfnCO2Begin()); }, 0);
    // Each further call is made only while the result is good, so the first failure is the one
    // reported.
    if (result) result = AnswersAtOnce("CO2 begin cold", [x] { return LONG_PTR(x.pfnCO2BeginCold()); }, 0);
    if (result) result = AnswersAtOnce("CO2 value", [x] { return LONG_PTR(x.pfnCO2SetValue(kCO2TestValue)); }, 0);
    // Asked only of modules without CO2 adjustment. Miralzet gets this far too, but its row gives
    // no answer for the query.
    if (result && c.co2 == CO2_NONE) result = AnswersAtOnce("CO2 query", [x] { return LONG_PTR(x.pfnCO2Query()); }, 0);
    return result;
}

::testing::AssertionResult CheckNullArguments(const DeviceEntry& e, const ModuleContract&)
{
    // The component slot returns nothing, so its lambda answers 0 itself; that check proves only
    // that a null pointer neither blocks nor crashes the call.
    DeviceEntry x = e;
    ::testing::AssertionResult result =
        AnswersAtOnce("component info into nothing", [x] { x.pfnGetComponentTestInfo(nullptr); return LONG_PTR(0); }, 0);
    if (result) result = AnswersAtOnce("free telegram of nothing", [x] { return LONG_PTR(x.pfnSendFreeTelegram(nullptr)); }, 0);
    if (result) {
        result = AnswersAtOnce("telegram addresses into nothing",
                               [x] { return LONG_PTR(x.pfnGetTelegramAddresses(nullptr)); }, 0);
    }
    // This slot may be null in a device record, so it is tested only where it exists.
    if (result && x.pfnSendThreeByteCommand) {
        result = AnswersAtOnce("three-byte command of nothing",
                               [x] { return LONG_PTR(x.pfnSendThreeByteCommand(nullptr)); }, 0);
    }
    return result;
}

::testing::AssertionResult CheckIdleAnswers(const DeviceEntry& e, const ModuleContract& c)
{
    // Depends on the parameter base not being ready, which SetUp of DeviceContractTest asserts
    // before a module is initialised.
    if (e.pfnGetCapability(CAP_DATASET_MENU)) return ::testing::AssertionFailure() << "data-set menu offered before the base is ready";
    if (e.pfnGetOperatingMode() != OPMODE_OFF) return ::testing::AssertionFailure() << "a mode is on before any was set";
    DebugSession session = {};
    if (e.pfnDebugIsActive(&session)) return ::testing::AssertionFailure() << "debug active before it was started";

    ComponentTestInfo info;
    // Without this fill a slot that leaves the record untouched could pass, as the memory might
    // happen to be zero.
    std::memset(&info, kGarbage, sizeof info);
    e.pfnGetComponentTestInfo(&info);
    if (c.component == CTI_CLEARED) {
        ComponentTestInfo cleared = {};
        if (std::memcmp(&info, &cleared, sizeof info) != 0) return ::testing::AssertionFailure() << "component info not cleared";
    } else if (c.component == CTI_NO_UNIT_CHOICE) {
        // Other fields may have been filled from available parameters and are not judged. The
        // first name must be empty and the first kind 0, so neither the fill bytes nor a unit list
        // remains.
        if (info.fUnitChoice || info.szName[0][0] || info.nUnitKind[0]) {
            return ::testing::AssertionFailure() << "component info not cleared before it was filled";
        }
    }

    BYTE abAddresses[2] = {kGarbage, kGarbage};
    BOOL fAddresses = e.pfnGetTelegramAddresses(abAddresses);
    // ADDR_EITHER matches neither this condition nor the next, so both answers pass.
    if (c.addresses == ADDR_REFUSED && fAddresses) return ::testing::AssertionFailure() << "telegram addresses given";
    if (c.addresses == ADDR_OWN && !fAddresses) return ::testing::AssertionFailure() << "telegram addresses refused";
    return ::testing::AssertionSuccess();
}

// Slot 0 may be asked from any thread in any state and answers 0 while no
// diagnosis runs; the module is initialised when this is called and is
// again afterwards.
::testing::AssertionResult CheckIsRunning(const DeviceEntry& e, DWORD dwGuardMs)
{
    DeviceEntry x = e;
    auto isRunning = [x] { return LONG_PTR(x.pfnIsRunning()); };
    LONG_PTR lRunning = 0;
    // A failure here returns with the module still initialised, so the caller's pfnExit finds the
    // state it expects.
    if (!CallReturns(isRunning, &lRunning, dwGuardMs)) return ::testing::AssertionFailure() << "pfnIsRunning waited";
    if (lRunning) return ::testing::AssertionFailure() << "running without a start";
    LONG_PTR lUnused = 0;
    // Uses the longer bound, since pfnExit may have to wait for module threads. If it does not
    // return, pfnInit is not called, because the exit is still running on the other thread.
    if (!CallReturns([x] { x.pfnExit(); return LONG_PTR(0); }, &lUnused, kExitGuardMs)) {
        return ::testing::AssertionFailure() << "pfnExit did not return";
    }
    // The answer is kept and judged only after pfnInit. Returning before that would leave the
    // module shut down for the next record and for TearDown.
    bool fReturned = CallReturns(isRunning, &lRunning, dwGuardMs);
    x.pfnInit();
    if (!fReturned) return ::testing::AssertionFailure() << "pfnIsRunning waited after pfnExit";
    if (lRunning) return ::testing::AssertionFailure() << "running after pfnExit";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckIsRunningNeverWaits(const DeviceEntry& e, const ModuleContract&)
{
    // Gives the check the signature that ForEachRecord and FaultCase take, with the normal bound.
    return CheckIsRunning(e, kReturnGuardMs);
}

// ---- a fake module configured from a row ----------------------------------------------

// What a faulty fake gets wrong; all false is a faithful fake.
struct FakeFaults {
    int iOverviewDelta = 0;
    bool fInfoIgnoresSize = false;
    bool fWrongArea = false;
    bool fCellReadTakesNothing = false;
    // Added to the idle value: with 8, Miralpe's 120 becomes 128, which lies inside its range of
    // 95 to 136, so only the comparison with the row can find it.
    int iCO2IdleDelta = 0;
    bool fComponentInfoKept = false;
    bool fAddressesAlways = false;
    bool fIsRunningWaits = false;
};

// The slots are plain function pointers without a context argument, so they find their row and
// faults in one global object. Only one fake can be configured at a time.
struct FakeModule {
    const ModuleContract* pContract = nullptr;
    FakeFaults faults;
    BOOL fInitialised = FALSE;
    HANDLE hevRelease = nullptr;   // ends the wait of a waiting pfnIsRunning
};
FakeModule Fake;

// More than the largest count in the rows, 86, even with the fault's extra item. The items stay
// zero, because the checks compare only the count and the address.
const int kFakeLayoutItems = 128;
OverviewItem aFakeLayout[kFakeLayoutItems];

BOOL FakeIsRunning()
{
    // Blocks the guarded thread until TearDown of ContractFaultTest sets the event. That thread
    // outlives the check that started it.
    if (Fake.faults.fIsRunningWaits) WaitForSingleObject(Fake.hevRelease, INFINITE);
    return FALSE;
}
void FakeNothing() {}
BOOL FakeNo() { return FALSE; }
int FakeGetOverviewLayout(const OverviewItem** ppItems)
{
    if (ppItems) *ppItems = aFakeLayout;
    return Fake.pContract->cOverviewItems + Fake.faults.iOverviewDelta;
}
int FakeGetCapability(CapabilityCode) { return 0; }
void FakeGetComponentTestInfo(ComponentTestInfo* pInfo)
{
    // With the fault set the fill bytes of CheckIdleAnswers stay in the record, and its comparison
    // with a cleared one fails.
    if (pInfo && !Fake.faults.fComponentInfoKept) *pInfo = ComponentTestInfo();
}
int FakeBeginComponentTest() { return 0; }
BOOL FakeStartComponentTest(DWORD, DWORD, DWORD, DWORD) { return FALSE; }
BOOL FakeFuelPrime(DWORD) { return FALSE; }
void FakeSetOperatingMode(OperatingMode) {}
OperatingMode FakeGetOperatingMode() { return OPMODE_OFF; }
void FakeSetValue(DWORD) {}
void FakeCO2GetValues(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    const ModuleContract& c = *Fake.pContract;
    bool fRange = c.co2 == CO2_RANGE;
    if (pbMin) *pbMin = fRange ? c.bCO2Min : 0;
    if (pbMax) *pbMax = fRange ? c.bCO2Max : 0;
    if (pbValue) *pbValue = static_cast<BYTE>((fRange ? c.bCO2Idle : 0) + Fake.faults.iCO2IdleDelta);
}
int FakeCO2Query() { return 0; }
BOOL FakeCO2SetValue(BYTE) { return FALSE; }
BOOL FakeEepromGetInfo(EepromJob* pJob)
{
    const ModuleContract& c = *Fake.pContract;
    // The size is checked before anything in the job is touched, because with another size the
    // fields may not be where they are expected.
    if (!pJob || (pJob->cb != kEepromJobCb && !Fake.faults.fInfoIgnoresSize)) return FALSE;
    if (c.eeprom == EEP_NONE) return FALSE;
    // The caller's job may still hold arrays from an earlier call; they are released before new
    // ones are stored over them.
    ReleaseEepromArrays(pJob);
    // The other two kinds succeed and leave the range as it came in, which is 0 and 0 for a job
    // from EmptyJob.
    if (c.eeprom != EEP_LAYOUT) return TRUE;
    pJob->wFirst = c.wFirst;
    pJob->wEnd = c.wEnd;
    pJob->pCells = AllocEepromCells(c.wEnd);
    pJob->nAreas = static_cast<WORD>(c.areas.size());
    pJob->pAreas = AllocChecksumAreas(c.areas.size());
    for (size_t k = 0; k < c.areas.size(); k++) pJob->pAreas[k] = c.areas[k];
    // Shows only in a row that has areas, so the fault case uses Taskel: its first checksum
    // address 69 becomes 70.
    if (Fake.faults.fWrongArea && pJob->nAreas) pJob->pAreas[0].wChecksumAddress++;
    return TRUE;
}
// The fake has no line: a job it would have to move fails at once.
BOOL FakeEepromJob(EepromJob*) { return FALSE; }
// TRUE only for a null pointer with the fault set; a read into a real byte is refused either way,
// as the fake has no line.
BOOL FakeEepromReadCell(WORD, BYTE* pbValue) { return !pbValue && Fake.faults.fCellReadTakesNothing; }
BOOL FakeEepromWriteCell(WORD, BYTE) { return FALSE; }
BOOL FakeGetTelegramAddresses(BYTE* pab)
{
    if (!pab) return FALSE;
    if (Fake.pContract->addresses == ADDR_REFUSED && !Fake.faults.fAddressesAlways) return FALSE;
    // Any two bytes will do, since the checks look only at the return value.
    pab[0] = 0x01;
    pab[1] = 0x02;
    return TRUE;
}
BOOL FakeSendFreeTelegram(const FreeTelegram* p) { return p != nullptr; }
BOOL FakeDebug(DebugSession*) { return FALSE; }
void FakeDebugNothing(DebugSession*) {}
void FakeInit() { Fake.fInitialised = TRUE; }
void FakeExit() { Fake.fInitialised = FALSE; }
BOOL FakeSendThreeByteCommand(const ThreeByteCommand* p) { return p != nullptr; }

// The result holds only slots and the real record's identity, no row data. Fake.pContract must
// therefore be set to the same row before a slot is called.
DeviceEntry FakeEntry(const ModuleContract& c)
{
    const DeviceEntry& real = DeviceTable[c.aiRecords[0]];
    // Filled by position, so a slot added to DeviceEntry needs its fake at the same place here.
    // The three-byte slot stays null where the real record has none, which lets CheckNullArguments
    // skip it as it would for the real module.
    DeviceEntry e = {real.idName, real.dwCode, real.fUsb,
                     FakeIsRunning, FakeNothing, FakeNothing, FakeNo, FakeNo, FakeNothing,
                     FakeGetOverviewLayout, FakeGetCapability, FakeGetComponentTestInfo,
                     FakeBeginComponentTest, FakeStartComponentTest, FakeNothing, FakeFuelPrime,
                     FakeSetOperatingMode, FakeGetOperatingMode, FakeSetValue, FakeSetValue,
                     FakeCO2GetValues, FakeNo, FakeNo, FakeNothing, FakeCO2Query, FakeCO2SetValue,
                     FakeEepromGetInfo, FakeEepromJob, FakeEepromJob, FakeEepromReadCell,
                     FakeEepromWriteCell, FakeGetTelegramAddresses, FakeSendFreeTelegram, FakeDebug,
                     FakeDebug, FakeDebugNothing, FakeDebugNothing, nullptr, FakeInit, FakeExit,
                     nullptr, real.pfnSendThreeByteCommand ? FakeSendThreeByteCommand : nullptr};
    return e;
}

// ---- the suite ----------------------------------------------------------------------

struct ContractSubject {
    const char* pszName;
    const ModuleContract* pContract;
    bool fFake;
};

// A name without a row is not rejected here; the null contract makes SetUp fail with that name.
[[maybe_unused]] ContractSubject RealModule(const char* pszModule) { return {pszModule, FindContract(pszModule), false}; }

// The pointers refer to elements of the constant tables and stay valid after the loops. Fernlink's
// table is not used, so that row is run only against its real module.
std::vector<ContractSubject> FakeSubjects()
{
    std::vector<ContractSubject> v;
    for (const ModuleContract& c : aKLineContracts) v.push_back({c.pszModule, &c, true});
    for (const ModuleContract& c : aSpecialContracts) v.push_back({c.pszModule, &c, true});
    return v;
}

// Becomes the last part of the test name, so it must be unique within one instantiation and hold
// only letters, digits and underscores.
std::string SubjectName(const ::testing::TestParamInfo<ContractSubject>& info) { return info.param.pszName; }

// SetUp chooses the records and initialises the module once, each test passes one check to
// ForEachRecord, and TearDown shuts the module down. A fake has one record; a real module has as
// many as its row lists.
class DeviceContractTest : public ::testing::TestWithParam<ContractSubject> {
protected:
    void SetUp() override
    {
        const ContractSubject& s = GetParam();
        ASSERT_NE(nullptr, s.pContract) << s.pszName << " has no row";
        contract = s.pContract;
        // The idle answers below are those of a module whose base is not ready.
        ASSERT_FALSE(fParBaseReady());
        if (s.fFake) {
            Fake.pContract = contract;
            // ContractFaultTest uses the same global fake, so the faults are set back to none
            // before the faithful one is tested.
            Fake.faults = FakeFaults();
            fakeEntry = FakeEntry(*contract);
            entries.push_back(&fakeEntry);
        } else {
            for (DWORD i : contract->aiRecords) entries.push_back(&DeviceTable[i]);
        }
        // Once per module, through its first record: Solvik's records 14 and 15 are both checked
        // after this single call.
        entries[0]->pfnInit();
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp failed. The list is then empty, and there
        // is no module to shut down.
        if (!entries.empty()) entries[0]->pfnExit();
    }
    void ForEachRecord(::testing::AssertionResult (*pfnCheck)(const DeviceEntry&, const ModuleContract&))
    {
        for (const DeviceEntry* e : entries) {
            // A failed expectation does not stop the loop, so the other records of the module are
            // still checked.
            EXPECT_TRUE(pfnCheck(*e, *contract)) << "record with name " << e->idName;
        }
    }
    const ModuleContract* contract = nullptr;
    DeviceEntry fakeEntry = {};
    std::vector<const DeviceEntry*> entries;
};

TEST_P(DeviceContractTest, OverviewLayoutHasItsItemCount) { ForEachRecord(CheckOverviewLayout); }
TEST_P(DeviceContractTest, EepromInfoGivesTheLayoutAndCellBound) { ForEachRecord(CheckEepromInfo); }
TEST_P(DeviceContractTest, EepromSlotsRefuseWhatTheyCannotDo) { ForEachRecord(CheckEepromRefusals); }
TEST_P(DeviceContractTest, CO2ValuesAndRange) { ForEachRecord(CheckCO2); }
TEST_P(DeviceContractTest, NullPointersAreRefused) { ForEachRecord(CheckNullArguments); }
TEST_P(DeviceContractTest, IdleModuleAnswers) { ForEachRecord(CheckIdleAnswers); }
TEST_P(DeviceContractTest, IsRunningNeverWaits) { ForEachRecord(CheckIsRunningNeverWaits); }

INSTANTIATE_TEST_SUITE_P(FakeModules, DeviceContractTest, ::testing::ValuesIn(FakeSubjects()), SubjectName);
INSTANTIATE_TEST_SUITE_P(Modules, DeviceContractTest,
                         ::testing::Values(RealModule("Orvik"), RealModule("Miralet"), RealModule("Taskel"),
                                           RealModule("DravikS"),
                                           RealModule("Miralbe"),
                                           RealModule("Miralfi"), RealModule("Miralpe"), RealModule("Miralzet")),
                         SubjectName);

TEST(DeviceContractRows, CoverEveryRecordOfBothGroupsOnce)
{
    std::vector<DWORD> aiCovered;
    for (const ModuleContract& c : aKLineContracts) aiCovered.insert(aiCovered.end(), c.aiRecords.begin(), c.aiRecords.end());
    for (const ModuleContract& c : aSpecialContracts) aiCovered.insert(aiCovered.end(), c.aiRecords.begin(), c.aiRecords.end());
    std::sort(aiCovered.begin(), aiCovered.end());
    // Records 0, 2, 22 and 23 are the N-Bus family, whose modules have contracts of their own.
    std::vector<DWORD> aiExpected = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    // Comparing sorted lists finds a record that is missing as well as one listed twice, since a
    // duplicate makes the list longer.
    EXPECT_EQ(aiExpected, aiCovered);
}

// ---- the checks catch what they are for ---------------------------------------------------

using Check = ::testing::AssertionResult (*)(const DeviceEntry&, const ModuleContract&);

// A waiting pfnIsRunning is caught well before the normal bound.
const DWORD kShortGuardMs = 200;
::testing::AssertionResult CheckIsRunningBriefly(const DeviceEntry& e, const ModuleContract&)
{
    return CheckIsRunning(e, kShortGuardMs);
}

struct FaultCase {
    const char* pszName;
    // The row must let the fault show. Kobran expects a cleared component record and Hestor
    // expects refused addresses; a row with a looser promise would pass the same fault.
    const char* pszModule;
    FakeFaults faults;
    Check check;
};

// Sets chosen fields on an otherwise faithful fake, so that each case can be written as one
// expression and its failure traced to one cause.
FakeFaults Faults(std::function<void(FakeFaults&)> set)
{
    FakeFaults f;
    set(f);
    return f;
}

class ContractFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        // Never closed: a fake left waiting by a check may still hold it.
        if (!Fake.hevRelease) Fake.hevRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The event is manual-reset and still set from the previous test's TearDown; without this
        // the waiting fake would return at once and its fault would go unseen.
        ResetEvent(Fake.hevRelease);
    }
    void TearDown() override
    {
        // Lets go of a thread that CallReturns left behind in FakeIsRunning, so it can end.
        SetEvent(Fake.hevRelease);
        Fake.faults = FakeFaults();
    }
};

TEST_P(ContractFaultTest, IsCaught)
{
    const FaultCase& c = GetParam();
    const ModuleContract* pContract = FindContract(c.pszModule);
    ASSERT_NE(nullptr, pContract);
    // Set before pfnInit and the check, because the fake's slots read their row and faults from
    // here at each call.
    Fake.pContract = pContract;
    Fake.faults = c.faults;
    DeviceEntry e = FakeEntry(*pContract);
    e.pfnInit();
    // Passes when the check reports any failure; the message itself is not compared.
    EXPECT_FALSE(c.check(e, *pContract));
    e.pfnExit();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ContractFaultTest,
    ::testing::Values(
        FaultCase{"OverviewCountOffByOne", "Orvik", Faults([](FakeFaults& f) { f.iOverviewDelta = 1; }), CheckOverviewLayout},
        FaultCase{"JobSizeNotChecked", "Orvik", Faults([](FakeFaults& f) { f.fInfoIgnoresSize = true; }), CheckEepromInfo},
        FaultCase{"ChecksumAddressWrong", "Taskel", Faults([](FakeFaults& f) { f.fWrongArea = true; }), CheckEepromInfo},
        FaultCase{"CellReadIntoNothing", "Miralet", Faults([](FakeFaults& f) { f.fCellReadTakesNothing = true; }), CheckEepromRefusals},
        FaultCase{"CO2DefaultWrong", "Miralpe", Faults([](FakeFaults& f) { f.iCO2IdleDelta = 8; }), CheckCO2},
        FaultCase{"ComponentInfoNotCleared", "Kobran", Faults([](FakeFaults& f) { f.fComponentInfoKept = true; }), CheckIdleAnswers},
        FaultCase{"BroadcasterGivesAddresses", "Hestor", Faults([](FakeFaults& f) { f.fAddressesAlways = true; }), CheckIdleAnswers},
        FaultCase{"IsRunningWaits", "Orvik", Faults([](FakeFaults& f) { f.fIsRunningWaits = true; }), CheckIsRunningBriefly}),
    [](const auto& info) { return std::string(info.param.pszName); });
INSTANTIATE_TEST_SUITE_P(PwmUnits, DeviceContractTest, ::testing::Values(RealModule("Pexor"), RealModule("Pemrik")),
                         SubjectName);
}  // namespace

// Each of these runs the whole suite against one real module. The first argument is the prefix of
// the test names and has to differ between the instantiations of this suite.
INSTANTIATE_TEST_SUITE_P(Hestor, DeviceContractTest, ::testing::Values(RealModule("Hestor")), SubjectName);
INSTANTIATE_TEST_SUITE_P(Kobran, DeviceContractTest, ::testing::Values(RealModule("Kobran")), SubjectName);
INSTANTIATE_TEST_SUITE_P(Dravik, DeviceContractTest, ::testing::Values(RealModule("Dravik")), SubjectName);
INSTANTIATE_TEST_SUITE_P(Brondel, DeviceContractTest, ::testing::Values(RealModule("Brondel")), SubjectName);
INSTANTIATE_TEST_SUITE_P(Miraldo, DeviceContractTest, ::testing::Values(RealModule("Miraldo")), SubjectName);
INSTANTIATE_TEST_SUITE_P(Miralro, DeviceContractTest, ::testing::Values(RealModule("Miralro")), SubjectName);
// The row comes from aNBusContracts, so its CO2 check succeeds without a call, while the component
// record must still show no unit choice.
INSTANTIATE_TEST_SUITE_P(Fernlink, DeviceContractTest, ::testing::Values(RealModule("Fernlink")), SubjectName);
INSTANTIATE_TEST_SUITE_P(Rulmax, DeviceContractTest, ::testing::Values(RealModule("Rulmax")), SubjectName);
// The one K-Line row with two records, so each check runs twice here, and CheckIsRunning shuts the
// module down and initialises it again for both.
INSTANTIATE_TEST_SUITE_P(Solvik, DeviceContractTest, ::testing::Values(RealModule("Solvik")), SubjectName);
