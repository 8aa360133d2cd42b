// The menu commands: their enabling and checking rules over a fake selected
// device, their actions with scripted boxes, and the menu refresh and
// context-menu popup lookup on the program's own menus.
#include <gtest/gtest.h>
#include <windows.h>

#include <utility>
#include <vector>

#include "core/app.h"
#include "app/command_table.h"
#include "app/commands.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/ui.h"
#include "ui/views.h"
#include "tests/support/program_state.h"

namespace {

// Index of the one filled row in the fixture's device table. SetUp puts the fakes there and leaves
// the other rows blank, so a test selects either this device or NO_DEVICE.
const DWORD kFakeDevice = 0;
// The view-table rows with fake windows that only remember whether they are open.
const int kMaxFakeViews = 16;

// The one selected device and the world around it, as a test arranges it.
struct World {
    // The defaults describe a selected but stopped device with no capabilities, no open window and
    // no setting on, so a case names just what differs from that. Each setter returns the object
    // itself, which lets a whole situation be written as one chained expression inside the tables
    // below.
    DWORD iDevice = kFakeDevice;
    BOOL fRunning = FALSE;
    DWORD dwCaps = 0;                 // bit n: capability n answers nonzero
    OperatingMode mode = OPMODE_OFF;
    BOOL fParBaseReady = FALSE;
    BOOL fSearching = FALSE;
    BOOL fMiralzet = FALSE;
    BOOL fPerfCounter = TRUE;
    UINT idOpenWindow = 0;            // command of the view-table row open at the start
    int iSetting = -1;                // CommandSetting set at the start
    int iCO2 = 0;
    BOOL fMeasureOn = FALSE;
    BOOL fClearWorkDataResult = TRUE;

    World& NoDevice() { iDevice = NO_DEVICE; return *this; }
    World& Active() { fRunning = TRUE; return *this; }
    // Differs from Active() in that the parameter base is ready as well. Many menu rules ask for
    // both while some actions ask just for a running device, so choosing between the two setters
    // decides what a case proves.
    World& Ready() { fRunning = TRUE; fParBaseReady = TRUE; return *this; }
    // Bits accumulate over chained calls, so a device can have several capabilities. A code is
    // used as a shift count on a 32-bit value and therefore has to be below 32.
    World& Cap(CapabilityCode code) { dwCaps |= 1u << code; return *this; }
    World& Mode(OperatingMode m) { mode = m; return *this; }
    World& Searching() { fSearching = TRUE; return *this; }
    World& Miralzet() { fMiralzet = TRUE; return *this; }
    World& NoPerfCounter() { fPerfCounter = FALSE; return *this; }
    // Holds a single command, so a second Open() in one chain replaces the first; Setting()
    // behaves the same way.
    World& Open(UINT idCommand) { idOpenWindow = idCommand; return *this; }
    World& Setting(CommandSetting i) { iSetting = i; return *this; }
    World& CO2(int i) { iCO2 = i; return *this; }
    World& MeasureOn() { fMeasureOn = TRUE; return *this; }
    World& WorkDataFails() { fClearWorkDataResult = FALSE; return *this; }
};

// What the fakes saw.
struct Record {
    // The arranged inputs and the observed calls sit in one object, so a single assignment in
    // Arrange clears all traces of the previous case.
    World world;
    std::vector<OperatingMode> modesSet;
    int cClearFaults = 0;
    int cClearWorkData = 0;
    int cCancelSearch = 0;
    int cFuelPumpDialog = 0;
    int cBeginComponentTest = 0;
    BOOL afOpen[kMaxFakeViews] = {};
};
// The fakes are installed as plain function pointers without a context argument, so they can reach
// the test's data just through this global.
Record g;

BOOL FakeIsRunning() { return g.world.fRunning; }
// Gives back 0 or 1 by moving the asked bit to position 0. With code 3 set, for instance, dwCaps
// is 8; 8 >> 3 is 1 and the answer is 1, while code 2 gives 8 >> 2 = 2, whose lowest bit is 0.
int FakeGetCapability(CapabilityCode code) { return (g.world.dwCaps >> code) & 1; }
// Logs the request without changing what FakeGetMode reports, so the arranged mode holds for the
// whole case and the log shows every request in order.
void FakeSetMode(OperatingMode mode) { g.modesSet.push_back(mode); }
OperatingMode FakeGetMode() { return g.world.mode; }
void FakeClearFaults() { g.cClearFaults++; }
BOOL FakeClearWorkData() { g.cClearWorkData++; return g.world.fClearWorkDataResult; }
int FakeBeginComponentTest() { g.cBeginComponentTest++; return 1; }

BOOL FakeParBaseReady() { return g.world.fParBaseReady; }
BOOL FakeSearching() { return g.world.fSearching; }
void FakeCancelSearch() { g.cCancelSearch++; }
BOOL FakeMiralzet() { return g.world.fMiralzet; }
BOOL FakePerfCounter() { return g.world.fPerfCounter; }
void FakeFuelPumpDialog(HWND) { g.cFuelPumpDialog++; }

// The row index is a template argument because the row's function pointers take no parameter that
// could tell them which window is meant. Each index thus gets its own three functions, all working
// on the matching slot of g.afOpen.
template <int I> BOOL FakeIsOpen() { return g.afOpen[I]; }
template <int I> void FakeOpen() { g.afOpen[I] = TRUE; }
template <int I> void FakeClose() { g.afOpen[I] = FALSE; }
template <int I> void SetFakeWindow(std::vector<ViewRow>& rows)
{
    // The functions are instantiated for all kMaxFakeViews slots at compile time, but the number
    // of rows is known at run time. Slots beyond the table's end are skipped here.
    if (I >= static_cast<int>(rows.size())) return;
    rows[I].pfnIsOpen = FakeIsOpen<I>;
    rows[I].pfnOpen = FakeOpen<I>;
    rows[I].pfnClose = FakeClose<I>;
}
// The fold over the comma operator calls SetFakeWindow once for each index, 0 to kMaxFakeViews -
// 1.
template <int... I> void SetFakeWindows(std::vector<ViewRow>& rows, std::integer_sequence<int, I...>)
{
    (SetFakeWindow<I>(rows), ...);
}

// The fake open state of the view-table row of a command.
BOOL& FakeOpenOf(UINT idCommand)
{
    // The row's distance from ViewTable.pRows is its index, and the fakes use the same index into
    // g.afOpen. A row found at pRows + 3 belongs to afOpen[3]. This holds because SetUp makes
    // ViewTable point to the fixture's copy before anything calls this function.
    const ViewRow* pRow = FindViewRow(idCommand);
    EXPECT_NE(nullptr, pRow) << idCommand;
    // EXPECT_NE reports a missing row but lets the function go on, and a reference has to refer to
    // something. This dummy takes the access instead of an out-of-range slot.
    static BOOL fNoRow = FALSE;
    return pRow ? g.afOpen[pRow - ViewTable.pRows] : fNoRow;
}

// Replaces the device table, the command hooks and the view table, all global, with fakes for the
// duration of one test. SetUp installs them and saves the settings, the CO2 request and the
// measuring flag; TearDown puts them back. In between, each case calls Arrange before it issues a
// command, because the fakes answer from the state stored there.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        savedSettings = Settings;
        savedCO2 = iCO2Request;
        savedMeasure = fMeasureProtocolOn;
        Settings.Setting.iAutoStart = 0;

        // Callbacks not assigned below stay null because of the empty initializer, so a command
        // that needs a further device function also needs a further fake here.
        DeviceEntry fake = {};
        fake.pfnIsRunning = FakeIsRunning;
        fake.pfnGetCapability = FakeGetCapability;
        fake.pfnSetOperatingMode = FakeSetMode;
        fake.pfnGetOperatingMode = FakeGetMode;
        fake.pfnClearFaults = FakeClearFaults;
        fake.pfnClearWorkData = FakeClearWorkData;
        fake.pfnBeginComponentTest = FakeBeginComponentTest;
        for (DeviceEntry& e : aTable) e = DeviceEntry{};
        aTable[kFakeDevice] = fake;
        DeviceEnv = DefaultDeviceEnvironment();
        DeviceEnv.pTable = aTable;

        // Starts from the default hooks and overrides some of them, so a hook not listed here
        // keeps its default behaviour during the tests.
        CommandEnv = DefaultCommandEnvironment();
        CommandEnv.pfnParBaseReady = FakeParBaseReady;
        CommandEnv.pfnIsSearchRunning = FakeSearching;
        CommandEnv.pfnCancelSearch = FakeCancelSearch;
        CommandEnv.pfnIsRunningMiralzet = FakeMiralzet;
        CommandEnv.pfnHasPerfCounter = FakePerfCounter;
        CommandEnv.pfnFuelPumpTestDialog = FakeFuelPumpDialog;
        // The fakes go into a copy, which leaves the program's own rows untouched and lets
        // TearDown return to them by resetting ViewTable.
        views.assign(aViewRows, aViewRows + cViewRows);
        // With more rows than fake slots, the surplus rows would keep their real open and close
        // functions. A fatal failure in SetUp keeps the test body from running, so the limit has
        // to grow together with the table.
        ASSERT_LE(views.size(), static_cast<size_t>(kMaxFakeViews));
        SetFakeWindows(views, std::make_integer_sequence<int, kMaxFakeViews>());
        // Takes the address of the vector's storage, so views must not be resized or reassigned
        // once this has run.
        ViewTable = ViewTableRef{views.data(), views.size()};
    }

    // DeviceEnv and ViewTable point into members of this fixture, which is destroyed after the
    // test. They have to be turned back to the defaults here, or later code would follow dangling
    // pointers.
    void TearDown() override
    {
        CommandEnv = DefaultCommandEnvironment();
        ViewTable = DefaultViewTable();
        DeviceEnv = DefaultDeviceEnvironment();
        ResetTestProgramState();
        iCO2Request = savedCO2;
        fMeasureProtocolOn = savedMeasure;
        Settings = savedSettings;
    }

    static void Arrange(const World& world)
    {
        // The record is cleared first, since the open flag set further down lives in it; clearing
        // it later would close the arranged window again. The fakes read g.world, so it too must
        // be in place before a command runs.
        g = Record();
        g.world = world;
        Program.iCurDevice = world.iDevice;
        Program.iRunDevice = NO_DEVICE;
        if (world.idOpenWindow) FakeOpenOf(world.idOpenWindow) = TRUE;
        // All settings go to 0 before the chosen one goes to 1, so nothing carries over from the
        // case before. This writes to the program's real variables, one reason why SetUp keeps a
        // copy of Settings.
        for (DWORD i = 0; i < CS_COUNT; i++) *CommandSettingVariable(i) = 0;
        if (world.iSetting >= 0) *CommandSettingVariable(world.iSetting) = 1;
        iCO2Request = world.iCO2;
        fMeasureProtocolOn = world.fMeasureOn;
    }

    DeviceEntry aTable[kDeviceCount] = {};
    std::vector<ViewRow> views;
    SettingsBlock savedSettings;
    int savedCO2 = 0;
    BOOL savedMeasure = FALSE;
};

// The expected results are separate because being checked does not depend on being enabled: Start
// is greyed and checked while the device runs, and an open three-byte window stays checked
// although its command is disabled.
struct RuleCase {
    const char* pszName;
    UINT idCommand;
    World world;
    BOOL fEnabled;
    BOOL fChecked;
};

// Cases that differ in one condition stand together, so a failure points at the rule concerned.
// For "Off", a running device in the default OPMODE_OFF gives a check mark without enabling the
// command, as the base is not ready; with the device stopped the same mode gives no check mark. An
// unknown command id counts as enabled and unchecked.
const RuleCase aRuleCases[] = {
    {"DeviceSelectionIdle", IDM_DIAG_DEVICE, World(), TRUE, FALSE},
    {"DeviceSelectionWhileActive", IDM_DIAG_DEVICE, World().Active(), FALSE, FALSE},
    {"DeviceSelectionWhileSearching", IDM_DIAG_DEVICE, World().Searching(), FALSE, FALSE},
    {"DeviceSelectionNoDevice", IDM_DIAG_DEVICE, World().NoDevice(), FALSE, FALSE},
    {"StartIdle", IDM_DIAG_START, World(), TRUE, FALSE},
    {"StartGreyedWhileSearching", IDM_DIAG_START, World().Searching(), FALSE, FALSE},
    {"StartCheckedWhileActive", IDM_DIAG_START, World().Active(), FALSE, TRUE},
    {"StopIdleIsChecked", IDM_DIAG_STOP, World(), FALSE, TRUE},
    {"StopEnabledWhileSearching", IDM_DIAG_STOP, World().Searching(), TRUE, FALSE},
    {"StopEnabledWhileActive", IDM_DIAG_STOP, World().Active(), TRUE, FALSE},
    {"ClearFaultsReadyWithCap", IDM_ERROR_CLEAR, World().Ready().Cap(CAP_CLEAR_FAULTS), TRUE, FALSE},
    {"ClearFaultsBaseNotReady", IDM_ERROR_CLEAR, World().Active().Cap(CAP_CLEAR_FAULTS), FALSE, FALSE},
    {"ClearFaultsWithoutCap", IDM_ERROR_CLEAR, World().Ready(), FALSE, FALSE},
    {"OnCheckedInModeOn", IDM_CTRL_ON, World().Ready().Cap(CAP_HEATER_ON).Mode(OPMODE_ON), TRUE, TRUE},
    {"OnUncheckedInOtherMode", IDM_CTRL_ON, World().Ready().Cap(CAP_HEATER_ON).Mode(OPMODE_PARKING), TRUE, FALSE},
    {"OffCheckedActiveWithoutBase", IDM_CTRL_OFF, World().Active().Cap(CAP_HEATER_OFF), FALSE, TRUE},
    {"OffUncheckedWhenStopped", IDM_CTRL_OFF, World().Cap(CAP_HEATER_OFF), FALSE, FALSE},
    {"InterlockNeverChecked", IDM_CTRL_INTERLOCK,
     World().Ready().Cap(CAP_INTERLOCK_HISTORY).Mode(OPMODE_INTERLOCK), TRUE, FALSE},
    {"ParkingEolUsesParkingCap", IDM_CTRL_PARKING_EOL,
     World().Ready().Cap(CAP_PARKING_HEATING).Mode(OPMODE_PARKING_EOL), TRUE, TRUE},
    {"EmcMode", IDM_CTRL_EMC, World().Ready().Cap(CAP_EMC_MODE).Mode(OPMODE_EMC), TRUE, TRUE},
    {"OwnComponentTestWithoutRun", IDM_DIAG_COMPO, World().Cap(CAP_OWN_COMPONENT_TEST), TRUE, FALSE},
    {"ComponentDialogNeedsBase", IDM_DIAG_COMPO, World().Active().Cap(CAP_COMPONENT_TEST), FALSE, FALSE},
    {"ComponentDialogReady", IDM_DIAG_COMPO, World().Ready().Cap(CAP_COMPONENT_TEST), TRUE, FALSE},
    {"BusMonFilterWithoutRun", IDM_OPTION_BUSMON_FILTER, World().Cap(CAP_BUSMON_FILTER), TRUE, FALSE},
    {"BusMonFilterNoDevice", IDM_OPTION_BUSMON_FILTER, World().NoDevice().Cap(CAP_BUSMON_FILTER), FALSE, FALSE},
    {"NoiseGenerator", IDM_OPTION_NOISEGEN, World().Cap(CAP_NOISE_GENERATOR), TRUE, FALSE},
    {"NoiseGeneratorNoPerfCounter", IDM_OPTION_NOISEGEN,
     World().Cap(CAP_NOISE_GENERATOR).NoPerfCounter(), FALSE, FALSE},
    {"FuelPumpMiralzetReady", IDM_DIAG_FUELPUMP, World().Ready().Miralzet(), TRUE, FALSE},
    {"FuelPumpOtherDevice", IDM_DIAG_FUELPUMP, World().Ready(), FALSE, FALSE},
    {"FuelPumpBaseNotReady", IDM_DIAG_FUELPUMP, World().Active().Miralzet(), FALSE, FALSE},
    {"CO2Requested", IDM_CALI_CO2, World().Ready().Cap(CAP_CO2_ADJUST).CO2(1), TRUE, TRUE},
    {"CO2ColdNotByNormalRequest", IDM_CALI_CO2_COLD, World().Ready().Cap(CAP_CO2_ADJUST_COLD).CO2(1), TRUE, FALSE},
    {"CO2ColdRequested", IDM_CALI_CO2_COLD, World().Ready().Cap(CAP_CO2_ADJUST_COLD).CO2(2), TRUE, TRUE},
    {"FreeTelegramOpen", IDM_OPTION_FREE_TELEGRAM,
     World().Ready().Cap(CAP_FREE_TELEGRAM).Open(IDM_OPTION_FREE_TELEGRAM), TRUE, TRUE},
    {"ThreeByteOpen", IDM_OPTION_FREE_3BYTE, World().Open(IDM_OPTION_FREE_3BYTE), FALSE, TRUE},
    {"DebugOpen", IDM_OPTION_DEBUG, World().Ready().Cap(CAP_DEBUG_MODE).Open(IDM_OPTION_DEBUG), TRUE, TRUE},
    {"OverviewOpen", IDM_VIEW_OVERVIEW, World().Open(IDM_VIEW_OVERVIEW), TRUE, TRUE},
    {"OverviewClosed", IDM_VIEW_OVERVIEW, World().Open(IDM_VIEW_PARLIST), TRUE, FALSE},
    {"IdentifierOpen", IDM_VIEW_IDENTIFIER, World().Open(IDM_VIEW_IDENTIFIER), TRUE, TRUE},
    {"AutoStartSet", IDM_OPTION_AUTOSTART, World().NoDevice().Setting(CS_AUTOSTART), TRUE, TRUE},
    {"BlockModeSetButNotReady", IDM_OPTION_BLOCKMODE, World().Setting(CS_NBUS_BLOCK), FALSE, TRUE},
    {"TotalTimeSet", IDM_PROT_TOTALTIME, World().Setting(CS_PROT_TIMEABS), TRUE, TRUE},
    {"TimeDiffNotByTotalTime", IDM_PROT_TIMEDIFF, World().Setting(CS_PROT_TIMEABS), TRUE, FALSE},
    {"MeasureStartWhileOn", IDM_DIAG_PROTOSTART, World().MeasureOn(), FALSE, FALSE},
    {"MeasureStopWhileOn", IDM_DIAG_PROTOSTOP, World().MeasureOn(), TRUE, FALSE},
    {"MeasureStopWhileOff", IDM_DIAG_PROTOSTOP, World(), FALSE, FALSE},
    {"PrintNeedsBase", IDM_PRINT_REPORT, World().Active(), FALSE, FALSE},
    {"SaveSummaryReady", IDM_DIAG_SAVE_REPORT, World().Ready(), TRUE, FALSE},
    {"OpenSummaryActive", IDM_DIAG_OPEN_REPORT, World().Active(), TRUE, FALSE},
    {"DatasetNoDevice", IDM_DATASET_CELL, World().NoDevice(), FALSE, FALSE},
    {"HistoryReady", IDM_OPTION_HISTORY, World().Ready().Cap(CAP_INTERLOCK_HISTORY), TRUE, FALSE},
    {"UnknownId", 12345, World().NoDevice(), TRUE, FALSE},
};

// All cases share one test, so Arrange has to set everything a rule depends on. The non-fatal
// checks let the remaining rows run after a mismatch, and the case name in the message tells which
// row failed.
TEST_F(CommandsTest, EnableAndCheckRules)
{
    for (const RuleCase& c : aRuleCases) {
        Arrange(c.world);
        EXPECT_EQ(c.fEnabled, IsCommandEnabled(c.idCommand)) << c.pszName;
        EXPECT_EQ(c.fChecked, IsCommandChecked(c.idCommand)) << c.pszName;
    }
}

// The CO2 request takes the values 0, 1 and 2 in these cases, and 0 is a result worth checking, so
// "not looked at" needs a value outside that range.
const int kNoCheck = -1;
const UINT kNoWindow = 0;

// The rows are initialized by position, so a new field in the middle shifts the meaning of the
// numbers in every row. Empty lists are expectations as well: they demand that no box appeared or
// that no mode was requested.
struct ActionCase {
    const char* pszName;
    UINT idCommand;
    World world;
    std::vector<int> answers;            // the boxes' answers, in order
    std::vector<UINT> boxTexts;          // text ids of the boxes shown
    std::vector<OperatingMode> modes;    // modes the device was asked for
    int cClearFaults;
    int cClearWorkData;
    int cFuelPumpDialog;
    int iCO2After;                       // kNoCheck: not looked at
    UINT idWindow;                       // command of the window whose state is checked, kNoWindow: none
    BOOL fWindowOpenAfter;
};

// The order is that of the boxes on screen. Cancelling box n must leave exactly the first n texts
// in the log, and the dialog opens after the fourth OK. The list stands before aActionCases
// because that table copies it during initialization.
const std::vector<UINT> kFuelPumpWarnings = {IDS_FUEL_PUMP_WARNING_1, IDS_FUEL_PUMP_WARNING_2,
                                             IDS_FUEL_PUMP_WARNING_3, IDS_FUEL_PUMP_WARNING_4};

// Many rows show what a command does when its menu item would be greyed, since a shortcut key can
// still send it. The mode commands need just a running device, not a ready base. CO2 works as a
// switch: from 1 the command requests OPMODE_OFF and leaves 0, from 0 or 2 it requests
// OPMODE_CO2_ADJUST and leaves 1. The cold variant changes the request between 2 and 0 without
// asking the device for a mode.
const ActionCase aActionCases[] = {
    {"ClearFaultsYes", IDM_ERROR_CLEAR, World().Ready().Cap(CAP_CLEAR_FAULTS), {IDYES}, {IDS_ASK_CLEAR_FAULTS}, {},
     1, 0, 0, kNoCheck, kNoWindow, FALSE},
    {"ClearFaultsNo", IDM_ERROR_CLEAR, World().Ready().Cap(CAP_CLEAR_FAULTS), {IDNO}, {IDS_ASK_CLEAR_FAULTS}, {},
     0, 0, 0, kNoCheck, kNoWindow, FALSE},
    {"ClearFaultsByF5WithoutCap", IDM_ERROR_CLEAR, World().Ready(), {}, {}, {}, 0, 0, 0, kNoCheck, kNoWindow,
     FALSE},
    {"FuelPumpAllOk", IDM_DIAG_FUELPUMP, World().Ready().Miralzet(), {IDOK, IDOK, IDOK, IDOK}, kFuelPumpWarnings,
     {}, 0, 0, 1, kNoCheck, kNoWindow, FALSE},
    {"FuelPumpCancelFirst", IDM_DIAG_FUELPUMP, World().Ready().Miralzet(), {IDCANCEL}, {IDS_FUEL_PUMP_WARNING_1},
     {}, 0, 0, 0, kNoCheck, kNoWindow, FALSE},
    {"FuelPumpCancelThird", IDM_DIAG_FUELPUMP, World().Ready().Miralzet(), {IDOK, IDOK, IDCANCEL},
     {IDS_FUEL_PUMP_WARNING_1, IDS_FUEL_PUMP_WARNING_2, IDS_FUEL_PUMP_WARNING_3}, {}, 0, 0, 0, kNoCheck, kNoWindow,
     FALSE},
    {"FuelPumpCancelLast", IDM_DIAG_FUELPUMP, World().Ready().Miralzet(), {IDOK, IDOK, IDOK, IDCANCEL},
     kFuelPumpWarnings, {}, 0, 0, 0, kNoCheck, kNoWindow, FALSE},
    {"FuelPumpOtherDevice", IDM_DIAG_FUELPUMP, World().Ready(), {}, {}, {}, 0, 0, 0, kNoCheck, kNoWindow, FALSE},
    {"CO2FirstRequests", IDM_CALI_CO2, World().Ready().Cap(CAP_CO2_ADJUST), {}, {}, {OPMODE_CO2_ADJUST}, 0, 0, 0,
     1, kNoWindow, FALSE},
    {"CO2SecondSwitchesOff", IDM_CALI_CO2, World().Ready().Cap(CAP_CO2_ADJUST).CO2(1), {}, {}, {OPMODE_OFF}, 0,
     0, 0, 0, kNoWindow, FALSE},
    {"CO2AfterColdRequests", IDM_CALI_CO2, World().Ready().Cap(CAP_CO2_ADJUST).CO2(2), {}, {},
     {OPMODE_CO2_ADJUST}, 0, 0, 0, 1, kNoWindow, FALSE},
    {"CO2NotActive", IDM_CALI_CO2, World().Cap(CAP_CO2_ADJUST), {}, {}, {}, 0, 0, 0, 0, kNoWindow, FALSE},
    {"CO2ColdRequests", IDM_CALI_CO2_COLD, World().Ready(), {}, {}, {}, 0, 0, 0, 2, kNoWindow, FALSE},
    {"CO2ColdWithdraws", IDM_CALI_CO2_COLD, World().Ready().CO2(2), {}, {}, {}, 0, 0, 0, 0, kNoWindow, FALSE},
    {"ModeWhileActiveWithoutBase", IDM_CTRL_ON, World().Active(), {}, {}, {OPMODE_ON}, 0, 0, 0, kNoCheck,
     kNoWindow, FALSE},
    {"ModeWhileStopped", IDM_CTRL_OFF, World().Cap(CAP_HEATER_OFF), {}, {}, {}, 0, 0, 0, kNoCheck, kNoWindow,
     FALSE},
    {"InterlockMode", IDM_CTRL_INTERLOCK, World().Active(), {}, {}, {OPMODE_INTERLOCK}, 0, 0, 0, kNoCheck,
     kNoWindow, FALSE},
    {"SupplementalEolMode", IDM_CTRL_SUPPLEMENTAL_EOL, World().Active(), {}, {}, {OPMODE_SUPPLEMENTAL_EOL}, 0, 0,
     0, kNoCheck, kNoWindow, FALSE},
    {"DeleteWorkDataFails", IDM_OPTION_DELETE_WORKDATA, World().Ready().Cap(CAP_DELETE_WORKDATA).WorkDataFails(),
     {IDYES}, {IDS_ASK_DELETE_WORKDATA, IDS_DELETE_WORKDATA_FAILED}, {}, 0, 1, 0, kNoCheck, kNoWindow, FALSE},
    {"DeleteWorkDataDone", IDM_OPTION_DELETE_WORKDATA, World().Ready().Cap(CAP_DELETE_WORKDATA), {IDYES},
     {IDS_ASK_DELETE_WORKDATA}, {}, 0, 1, 0, kNoCheck, kNoWindow, FALSE},
    {"DeleteWorkDataNo", IDM_OPTION_DELETE_WORKDATA, World().Ready().Cap(CAP_DELETE_WORKDATA).WorkDataFails(),
     {IDNO}, {IDS_ASK_DELETE_WORKDATA}, {}, 0, 0, 0, kNoCheck, kNoWindow, FALSE},
    {"DeleteWorkDataDisabled", IDM_OPTION_DELETE_WORKDATA, World().Ready(), {}, {}, {}, 0, 0, 0, kNoCheck,
     kNoWindow, FALSE},
    {"FreeTelegramByF8WhenDisabled", IDM_OPTION_FREE_TELEGRAM, World().Active().Cap(CAP_FREE_TELEGRAM), {}, {},
     {}, 0, 0, 0, kNoCheck, IDM_OPTION_FREE_TELEGRAM, FALSE},
    {"FreeTelegramOpens", IDM_OPTION_FREE_TELEGRAM, World().Ready().Cap(CAP_FREE_TELEGRAM), {}, {}, {}, 0, 0, 0,
     kNoCheck, IDM_OPTION_FREE_TELEGRAM, TRUE},
    {"ThreeByteCloses", IDM_OPTION_FREE_3BYTE,
     World().Ready().Cap(CAP_THREE_BYTE_COMMAND).Open(IDM_OPTION_FREE_3BYTE), {}, {}, {}, 0, 0, 0, kNoCheck,
     IDM_OPTION_FREE_3BYTE, FALSE},
    {"ThreeByteWhenDisabledStaysOpen", IDM_OPTION_FREE_3BYTE, World().Open(IDM_OPTION_FREE_3BYTE), {}, {}, {}, 0,
     0, 0, kNoCheck, IDM_OPTION_FREE_3BYTE, TRUE},
    {"DebugOpens", IDM_OPTION_DEBUG, World(), {}, {}, {}, 0, 0, 0, kNoCheck, IDM_OPTION_DEBUG, TRUE},
    {"OverviewOpens", IDM_VIEW_OVERVIEW, World(), {}, {}, {}, 0, 0, 0, kNoCheck, IDM_VIEW_OVERVIEW, TRUE},
    {"ProtocolViewCloses", IDM_VIEW_PROTOCOL, World().Open(IDM_VIEW_PROTOCOL), {}, {}, {}, 0, 0, 0, kNoCheck,
     IDM_VIEW_PROTOCOL, FALSE},
};

TEST_F(CommandsTest, ActionsWithScriptedBoxes)
{
    for (const ActionCase& c : aActionCases) {
        Arrange(c.world);
        // Created anew for each case, so the log compared below holds the boxes of this case
        // alone.
        ScopedMsgBoxScript script;
        for (int iAnswer : c.answers) script.QueueAnswer(iAnswer);

        // TRUE means the command was recognized, not that it did something: the rows with a
        // refused or disabled command expect it as well.
        EXPECT_TRUE(fMenuCommand(nullptr, c.idCommand)) << c.pszName;

        std::vector<UINT> boxTexts;
        for (const MsgBoxLogEntry& e : script.Log()) boxTexts.push_back(e.idText);
        EXPECT_EQ(c.boxTexts, boxTexts) << c.pszName;
        EXPECT_EQ(c.modes, g.modesSet) << c.pszName;
        EXPECT_EQ(c.cClearFaults, g.cClearFaults) << c.pszName;
        EXPECT_EQ(c.cClearWorkData, g.cClearWorkData) << c.pszName;
        EXPECT_EQ(c.cFuelPumpDialog, g.cFuelPumpDialog) << c.pszName;
        if (c.iCO2After != kNoCheck) {
            EXPECT_EQ(c.iCO2After, iCO2Request) << c.pszName;
        }
        if (c.idWindow) {
            EXPECT_EQ(c.fWindowOpenAfter, FakeOpenOf(c.idWindow)) << c.pszName;
        }
    }
}

// The three commands run in one script, so the answers must be queued in the order of the calls.
// The cancel ends the fuel pump's chain at its first warning, which is why exactly three boxes are
// expected.
TEST_F(CommandsTest, QuestionBoxesUseTheirCaptionsAndStyles)
{
    Arrange(World().Ready().Cap(CAP_CLEAR_FAULTS).Cap(CAP_DELETE_WORKDATA).Miralzet());
    ScopedMsgBoxScript script;
    script.QueueAnswer(IDNO);
    script.QueueAnswer(IDNO);
    script.QueueAnswer(IDCANCEL);
    fMenuCommand(nullptr, IDM_ERROR_CLEAR);
    fMenuCommand(nullptr, IDM_OPTION_DELETE_WORKDATA);
    fMenuCommand(nullptr, IDM_DIAG_FUELPUMP);
    const std::vector<MsgBoxLogEntry> log = script.Log();
    // Fatal on purpose, because the lines below index the log up to entry 2.
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(20118u, log[0].idCaption);
    EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), log[0].uStyle);
    EXPECT_EQ(20120u, log[1].idCaption);
    EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), log[1].uStyle);
    EXPECT_EQ(21002u, log[2].idCaption);
    EXPECT_EQ(static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION), log[2].uStyle);
}

TEST_F(CommandsTest, StopEndsAutoStartAndCancelsSearch)
{
    Arrange(World().Searching().Setting(CS_AUTOSTART));
    EXPECT_TRUE(fMenuCommand(nullptr, IDM_DIAG_STOP));
    EXPECT_EQ(0, Settings.Setting.iAutoStart);
    EXPECT_EQ(1, g.cCancelSearch);

    // Arranging again resets the counter, so the 0 expected below refers to the second stop alone,
    // with a running device and no search.
    Arrange(World().Active().Setting(CS_AUTOSTART));
    fMenuCommand(nullptr, IDM_DIAG_STOP);
    EXPECT_EQ(0, Settings.Setting.iAutoStart);
    EXPECT_EQ(0, g.cCancelSearch) << "no search to cancel";
}

TEST_F(CommandsTest, SettingTogglesFlipTheirSettingOnly)
{
    struct Case {
        UINT idCommand;
        CommandSetting setting;
    };
    const Case aCases[] = {
        {IDM_OPTION_AUTOSTART, CS_AUTOSTART}, {IDM_OPTION_BLOCKMODE, CS_NBUS_BLOCK},
        {IDM_PROT_STATES, CS_PROT_SEQUENCE},  {IDM_PROT_TIMEDIFF, CS_PROT_TIME},
        {IDM_PROT_TOTALTIME, CS_PROT_TIMEABS}, {IDM_PROT_RXTX, CS_PROT_RXTX},
        {IDM_TREND_SPLIT, CS_TREND_TILED},
    };
    for (const Case& c : aCases) {
        Arrange(World().NoDevice());
        fMenuCommand(nullptr, c.idCommand);
        // Looks at every setting rather than just the expected one, so a command wired to a
        // neighbour's variable, or changing two at once, is noticed.
        for (DWORD i = 0; i < CS_COUNT; i++)
            EXPECT_EQ(i == static_cast<DWORD>(c.setting) ? 1 : 0, *CommandSettingVariable(i)) << c.idCommand;
        EXPECT_TRUE(IsCommandChecked(c.idCommand));
        // The second call has to bring the setting back to 0, which shows a real toggle and not a
        // command that just sets it.
        fMenuCommand(nullptr, c.idCommand);
        EXPECT_EQ(0, *CommandSettingVariable(c.setting)) << c.idCommand;
    }
}

TEST_F(CommandsTest, ComponentTestPrefersTheDevicesOwnTest)
{
    // Both capabilities are present, so the result shows which one wins: the device's function is
    // called once and no dialog opens. The second half takes the device's own test away and
    // expects the dialog.
    Arrange(World().Ready().Cap(CAP_OWN_COMPONENT_TEST).Cap(CAP_COMPONENT_TEST));
    fMenuCommand(nullptr, IDM_DIAG_COMPO);
    EXPECT_EQ(1, g.cBeginComponentTest);
    EXPECT_FALSE(IsComponentTestDialogOpen());
    Arrange(World().Ready().Cap(CAP_COMPONENT_TEST));
    fMenuCommand(nullptr, IDM_DIAG_COMPO);
    EXPECT_TRUE(IsComponentTestDialogOpen()) << "the dialog, not the device's own test";
    EXPECT_EQ(1, g.cBeginComponentTest) << "asked once, by the dialog's preparation step";
    // This dialog is not one of the faked view rows, so it has to be closed here or it would still
    // be open when the next test starts.
    CloseComponentTestDialog();
}

TEST_F(CommandsTest, FrameDefaultSeesWindowCommandsAndUnknownIds)
{
    Arrange(World().NoDevice());
    // FALSE tells the caller that the command was not handled, which leaves it to the frame's
    // default processing. The unknown id belongs here although the enable rule calls it enabled.
    const UINT aidDefault[] = {IDM_WINDOW_CASCADE, IDM_WINDOW_TILE, IDM_WINDOW_ARRANGE, IDM_WINDOW_CLOSEALL, 12345};
    for (UINT id : aidDefault)
        EXPECT_FALSE(fMenuCommand(nullptr, id)) << id;
    EXPECT_TRUE(fMenuCommand(nullptr, IDM_VIEW_INFO));
}

// A top-level window carrying one of the program's menu bars as the frame.
class CommandMenuTest : public CommandsTest {
protected:
    // The frame is created after the base set-up and destroyed before the base tear-down, so both
    // resets of the program state happen while no test frame exists.
    void SetUp() override
    {
        CommandsTest::SetUp();
        // The system's STATIC class saves registering a window class. The window has to be
        // top-level, as a child window cannot carry a menu bar, and without WS_VISIBLE it stays
        // hidden.
        Program.hwndFrame = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                            nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, Program.hwndFrame);
    }
    void TearDown() override
    {
        DestroyWindow(Program.hwndFrame);
        CommandsTest::TearDown();
    }
    // SetMenu does not destroy the menu it replaces, so the old one is fetched first and destroyed
    // once it is detached. The new menu belongs to the window and goes with it in DestroyWindow;
    // callers must not destroy the returned handle.
    HMENU UseMenu(UINT idMenu)
    {
        // Loads from the running test executable, so the program's menu resources have to be
        // linked into it.
        HMENU hMenu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(idMenu));
        EXPECT_NE(nullptr, hMenu);
        HMENU hOld = GetMenu(Program.hwndFrame);
        SetMenu(Program.hwndFrame, hMenu);
        if (hOld) DestroyMenu(hOld);
        return hMenu;
    }
};

TEST_F(CommandMenuTest, ContextPopupIsTheOneHoldingTheCommand)
{
    Arrange(World().NoDevice());
    UseMenu(IDR_MENU_PROTOCOL);
    HMENU hPopup = FindCommandPopup(IDM_PROT_STOP);
    ASSERT_NE(nullptr, hPopup);
    EXPECT_EQ(static_cast<UINT>(IDM_PROT_STOP), GetMenuItemID(hPopup, 0));
    // GetMenuState returns -1 for an item it cannot find, so this proves that the popup also
    // contains the colours command.
    EXPECT_NE(static_cast<UINT>(-1), GetMenuState(hPopup, IDM_PROT_COLORS, MF_BYCOMMAND));

    // Nested data-set items are not directly in a top-level popup.
    EXPECT_EQ(nullptr, FindCommandPopup(IDM_DATASET_FILE_TO_DEVICE));
    // The same command is looked up again after changing the bar, which shows that the search
    // follows the menu currently attached to the frame.
    UseMenu(IDR_MENU_FRAME);
    EXPECT_EQ(nullptr, FindCommandPopup(IDM_PROT_STOP));
}

TEST_F(CommandMenuTest, MenuRefreshGreysChecksAndNamesCurves)
{
    Arrange(World().Active().Setting(CS_TREND_TILED));
    HMENU hMenu = UseMenu(IDR_MENU_TREND);
    // A wrong curve name and a wrong check mark are planted before the refresh. Without them the
    // checks below could pass on the menu's initial state, even if the refresh left these items
    // alone.
    ModifyMenuW(hMenu, IDM_TREND_CURVE3, MF_BYCOMMAND | MF_STRING, IDM_TREND_CURVE3, L"stale name");
    CheckMenuItem(hMenu, IDM_DIAG_DEVICE, MF_BYCOMMAND | MF_CHECKED);
    UpdateMenuStates(hMenu);

    EXPECT_TRUE(GetMenuState(hMenu, IDM_DIAG_START, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(hMenu, IDM_DIAG_START, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(hMenu, IDM_DIAG_STOP, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(hMenu, IDM_DIAG_DEVICE, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(hMenu, IDM_TREND_SPLIT, MF_BYCOMMAND) & MF_CHECKED);

    wchar_t szExpected[129] = L"";
    // The expected name comes from the function that supplies the curve texts, so the test shows
    // that the refresh applies it without fixing the wording. The buffers hold 128 characters and
    // the terminator.
    GetTrendCurveMenuText(IDM_TREND_CURVE3, szExpected, 129);
    wchar_t szText[129] = L"";
    GetMenuStringW(hMenu, IDM_TREND_CURVE3, szText, 129, MF_BYCOMMAND);
    EXPECT_STREQ(szExpected, szText);

    // One level of nesting is refreshed: the data-set items need a device.
    Program.iCurDevice = NO_DEVICE;
    // Enabled by hand first, so the greyed state found afterwards can come from the second refresh
    // alone. By command id, the menu functions also reach items in nested popups.
    EnableMenuItem(hMenu, IDM_DATASET_FILE_TO_DEVICE, MF_BYCOMMAND | MF_ENABLED);
    UpdateMenuStates(hMenu);
    EXPECT_TRUE(GetMenuState(hMenu, IDM_DATASET_FILE_TO_DEVICE, MF_BYCOMMAND) & MF_GRAYED);
}

}  // namespace
