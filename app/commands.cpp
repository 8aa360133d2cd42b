// Menu commands: the rules of app/command_table.cpp put to work, the
// actions behind them, and the menu refresh and context menus.
#include "app/commands.h"

#include "core/app.h"
#include "app/command_table.h"
#include "core/devices.h"
#include "core/errors.h"
#include "app/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "ui/protview.h"
#include "core/settings.h"
#include "core/timing.h"
#include "core/trace.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/filter_dialogs.h"
#include "ui/settings_dialogs.h"
#include "ui/ui.h"
#include "ui/views.h"
#include "ui/workers.h"

// Turns a command id into a rule row and applies it: the row comes from the command table or, for
// a view without one, is made up on the spot. fMenuCommand runs the row's action and then
// refreshes the toolbar, while the menu refresh puts the same enabling and checking rules to each
// item. Nothing is cached; the rules ask the selected device, the views and CommandEnv afresh at
// each call. fMenuCommand does not test the enabling rule before it acts, so actions that depend
// on a device state test it themselves.
static const char kTraceSource[] = "commands";

namespace {

// The fuel pump test's four warnings, asked in this order.
const UINT aidsFuelPumpWarnings[] = {IDS_FUEL_PUMP_WARNING_1, IDS_FUEL_PUMP_WARNING_2, IDS_FUEL_PUMP_WARNING_3,
                                      IDS_FUEL_PUMP_WARNING_4};

const int kCurveMenuTextChars = 129;     // 128 characters and the terminator
const int kMenuLevelsBelowBar = 2;       // the popups and the popups nested in them
const int kCaptionChars = 80;

// A CHK_CO2_REQUEST row carries one of these numbers in dwArg and is compared with iCO2Request, so
// the command table depends on the values.
const int CO2_REQUEST_NONE = 0;
const int CO2_REQUEST_ADJUST = 1;
const int CO2_REQUEST_COLD = 2;

// An index at or beyond kDeviceCount means no selection and gives null, so callers test the entry
// before using it.
const DeviceEntry* SelectedDevice()
{
    return Program.iCurDevice < kDeviceCount ? GetDeviceEntry(Program.iCurDevice) : nullptr;
}

BOOL IsValidDevice() { return SelectedDevice() != nullptr; }

// TRUE implies that SelectedDevice is not null, which IsInMode relies on when it uses the entry
// without a test of its own.
BOOL IsActive()
{
    const DeviceEntry* pEntry = SelectedDevice();
    return pEntry && pEntry->pfnIsRunning && pEntry->pfnIsRunning();
}

// The parameter base is asked only when the diagnosis runs.
BOOL IsReady() { return IsActive() && CommandEnv.pfnParBaseReady(); }

// A device without a capability callback counts as having no capability.
BOOL HasCap(CapabilityCode code)
{
    const DeviceEntry* pEntry = SelectedDevice();
    return pEntry && pEntry->pfnGetCapability && pEntry->pfnGetCapability(code) != 0;
}

// Compares with the mode the device reports now, not with the one last passed to SetMode.
BOOL IsInMode(DWORD dwMode)
{
    const DeviceEntry* pEntry = SelectedDevice();
    return IsActive() && pEntry->pfnGetOperatingMode &&
           static_cast<DWORD>(pEntry->pfnGetOperatingMode()) == dwMode;
}

// Does not look at whether the diagnosis runs; CmdSetMode and CmdCO2 check that before they call
// it.
void SetMode(OperatingMode mode)
{
    const DeviceEntry* pEntry = SelectedDevice();
    if (pEntry && pEntry->pfnSetOperatingMode) pEntry->pfnSetOperatingMode(mode);
}

BOOL IsViewOpen(UINT idCommand)
{
    const ViewRow* pView = FindViewRow(idCommand);
    return pView && pView->pfnIsOpen();
}

// The switch has no default, so a rule value it does not list ends at the last line and leaves the
// command usable. A new EnableRule needs its own case here.
BOOL EvalEnable(const CommandRow& row)
{
    switch (row.enable) {
    case EN_ALWAYS: return TRUE;
    case EN_DEVICE_IDLE: return !CommandEnv.pfnIsSearchRunning() && IsValidDevice() && !IsActive();
    case EN_SEARCH_OR_ACTIVE: return CommandEnv.pfnIsSearchRunning() || IsActive();
    case EN_ACTIVE: return IsActive();
    case EN_READY: return IsReady();
    case EN_READY_CAP: return IsReady() && HasCap(row.cap);
    case EN_CAP: return HasCap(row.cap);
    case EN_CAP_PERF_COUNTER: return HasCap(row.cap) && CommandEnv.pfnHasPerfCounter();
    case EN_COMPONENT_TEST:
        // A device with its own test needs only to be selected, since CmdComponentTest then hands
        // over to the device. The dialog used for the others needs a running diagnosis and a ready
        // parameter base.
        return (IsValidDevice() && HasCap(CAP_OWN_COMPONENT_TEST)) || (IsReady() && HasCap(row.cap));
    case EN_READY_MIRALZET: return IsReady() && CommandEnv.pfnIsRunningMiralzet();
    case EN_DATASET: return IsValidDevice() && fDatasetMenuEnabled(row.idCommand);
    case EN_MEASURE_OFF: return !fMeasureProtocolOn;
    case EN_MEASURE_ON: return fMeasureProtocolOn;
    case EN_TREND_CURVE: return IsTrendCurveEnabled(row.idCommand);
    }
    return TRUE;
}

// The counterpart of EvalEnable; a rule without a case leaves the item unchecked.
BOOL EvalCheck(const CommandRow& row)
{
    switch (row.check) {
    case CHK_NEVER: return FALSE;
    case CHK_ACTIVE: return IsActive();
    case CHK_IDLE: return !CommandEnv.pfnIsSearchRunning() && !IsActive();
    case CHK_WINDOW_OPEN: return IsViewOpen(row.idCommand);
    // CommandSettingVariable gives a usable pointer even for an index out of range, so the result
    // needs no null test.
    case CHK_SETTING: return *CommandSettingVariable(row.dwArg) != 0;
    case CHK_MODE: return IsInMode(row.dwArg);
    case CHK_CO2_REQUEST: return iCO2Request == static_cast<int>(row.dwArg);
    case CHK_DATASET: return fDatasetMenuChecked(row.idCommand);
    case CHK_PROTOCOL_STOPPED: return IsProtocolStopped();
    case CHK_TREND_CURVE: return IsTrendCurveActive(row.idCommand);
    }
    return FALSE;
}

void ToggleView(UINT idCommand)
{
    const ViewRow* pView = FindViewRow(idCommand);
    if (!pView) return;
    if (pView->pfnIsOpen()) {
        pView->pfnClose();
    } else {
        pView->pfnOpen();
    }
}

// The command's rule: its row of the command table; for a view's command
// without one, the rule every view shares (always usable, checked while
// the view is open, toggles it), filled into *pViewRule; null for an
// unknown id.
const CommandRow* FindCommandRule(UINT idCommand, CommandRow* pViewRule)
{
    const CommandRow* pRow = FindCommandRow(idCommand);
    // Returns either the table row, which wins over the shared view rule, or the null of an id
    // that is in neither table.
    if (pRow || !FindViewRow(idCommand)) return pRow;
    *pViewRule = CommandRow{idCommand, EN_ALWAYS, kNoCap, CHK_WINDOW_OPEN, 0, CmdToggleWindow, FALSE};
    // The result points into the caller's own CommandRow here, so it is good only as long as that
    // variable lives.
    return pViewRule;
}

BOOL ToggleSetting(DWORD iSetting)
{
    // Logical negation turns any nonzero value into 0 and 0 into 1, so a stored 5 becomes 0 and
    // then 1. The new state is returned for callers that must act on it.
    int* piValue = CommandSettingVariable(iSetting);
    *piValue = !*piValue;
    return *piValue;
}

// The summary of print and save: the fault list must be open, since the
// N-Bus fault answers fill the summary's fault part while it is built.
BOOL RunSummary(HWND hwndFrame, HANDLE hFile, const wchar_t* pszFileName)
{
    // Set before the fault list opens and cleared only after BuildSummary returns, so the flag
    // covers the description dialog as well. An opened fault list stays open afterwards.
    fSummaryRunning = TRUE;
    const ViewRow* pErrors = FindViewRow(IDM_ERROR_VIEW);
    if (pErrors && !pErrors->pfnIsOpen()) pErrors->pfnOpen();
    wchar_t szDescription[kPrintDescriptionChars] = L"";
    PrintDescriptionDialog(hwndFrame, szDescription);
    const BOOL fDone = BuildSummary(szDescription, hFile, pszFileName);
    fSummaryRunning = FALSE;
    return fDone;
}

// nLevelsBelow limits the descent. Called with 2 for the menu bar, it passes 1 to the popups and 0
// to the popups nested in them; anything deeper is left untouched.
void UpdateMenuItems(HMENU hMenu, int nLevelsBelow)
{
    const int cItems = GetMenuItemCount(hMenu);
    for (int i = 0; i < cItems; i++) {
        HMENU hSub = GetSubMenu(hMenu, i);
        if (hSub) {
            if (nLevelsBelow > 0) UpdateMenuItems(hSub, nLevelsBelow - 1);
            continue;
        }
        const UINT idCommand = GetMenuItemID(hMenu, i);
        // Separators report id 0, and GetMenuItemID answers -1 when there is no id to give;
        // neither has a rule to apply.
        if (idCommand == 0 || idCommand == static_cast<UINT>(-1)) continue;
        // The range test needs the twenty curve ids to be consecutive numbers.
        if (idCommand >= IDM_TREND_CURVE1 && idCommand <= IDM_TREND_CURVE20) {
            wchar_t szText[kCurveMenuTextChars] = L"";
            GetTrendCurveMenuText(idCommand, szText, kCurveMenuTextChars);
            MENUITEMINFOW mii = {};
            mii.cbSize = sizeof mii;
            mii.fMask = MIIM_STRING;
            mii.dwTypeData = szText;
            // TRUE makes the index a position. Only the string is in the mask, so id and state
            // stay as they are until the two calls below set the state.
            SetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &mii);
        }
        EnableMenuItem(hMenu, static_cast<UINT>(i),
                       MF_BYPOSITION | (IsCommandEnabled(idCommand) ? MF_ENABLED : MF_GRAYED));
        CheckMenuItem(hMenu, static_cast<UINT>(i),
                      MF_BYPOSITION | (IsCommandChecked(idCommand) ? MF_CHECKED : MF_UNCHECKED));
    }
}

BOOL PopupHoldsCommand(HMENU hPopup, UINT idCommand)
{
    const int cItems = GetMenuItemCount(hPopup);
    for (int i = 0; i < cItems; i++) {
        // Items that open a nested popup are passed over, so only commands lying directly in this
        // popup count.
        if (!GetSubMenu(hPopup, i) && GetMenuItemID(hPopup, i) == idCommand) return TRUE;
    }
    return FALSE;
}

}  // namespace

CommandEnvironment DefaultCommandEnvironment()
{
    // Starts zeroed, and the callers do not test the members for null: a member added to the
    // structure needs its default here.
    CommandEnvironment env = {};
    env.pfnParBaseReady = fParBaseReady;
    env.pfnIsSearchRunning = IsDeviceSearchRunning;
    env.pfnCancelSearch = CancelDeviceSearch;
    env.pfnIsRunningMiralzet = IsRunningMiralzet;
    env.pfnHasPerfCounter = HasPerfCounter;
    env.pfnFuelPumpTestDialog = FuelPumpTestDialog;
    return env;
}

CommandEnvironment CommandEnv = DefaultCommandEnvironment();

// A linear search in which the first row wins, so a second row with the same id would never be
// reached.
const CommandRow* FindCommandRow(UINT idCommand)
{
    for (size_t i = 0; i < cCommandTable; i++) {
        if (aCommandTable[i].idCommand == idCommand) return &aCommandTable[i];
    }
    return nullptr;
}

int* CommandSettingVariable(DWORD iSetting)
{
    // The order must follow the CommandSetting enumeration, because the value is used directly as
    // the index. The array size rejects surplus entries but not swapped ones.
    int* const apiSettings[CS_COUNT] = {
        &Settings.Setting.iAutoStart, &Settings.Setting.iNBusBlock, &Settings.ProtView.iSequence,
        &Settings.ProtView.iTime,     &Settings.ProtView.iTimeAbs,  &Settings.ProtView.iRxTx,
        &Settings.ProtView.iLog,      &Settings.TrendView.iTiled,
    };
    // An index out of range falls back to the first setting instead of reading past the array: 7
    // (CS_TREND_TILED) gives iTiled, 8 gives iAutoStart.
    return apiSettings[iSetting < CS_COUNT ? iSetting : static_cast<DWORD>(CS_AUTOSTART)];
}

BOOL IsCommandEnabled(UINT idCommand)
{
    CommandRow viewRule;
    const CommandRow* pRow = FindCommandRule(idCommand, &viewRule);
    // An id without any rule stays usable, so that items handled elsewhere are not greyed.
    return pRow ? EvalEnable(*pRow) : TRUE;
}

BOOL IsCommandChecked(UINT idCommand)
{
    CommandRow viewRule;
    const CommandRow* pRow = FindCommandRule(idCommand, &viewRule);
    return pRow ? EvalCheck(*pRow) : FALSE;
}

BOOL fMenuCommand(HWND hwndFrame, UINT idCommand)
{
    // Holds the made-up row of a view while the action runs. It is gone on return, so an action
    // must not keep the address of its row.
    CommandRow viewRule;
    const CommandRow* pRow = FindCommandRule(idCommand, &viewRule);
    if (!pRow) return FALSE;
    pRow->pfnAction(hwndFrame, *pRow);
    // FALSE here does not mean that nothing happened: the action has already run, and the frame's
    // default processing follows it.
    if (pRow->fFrameDefault) return FALSE;
    // Comes after the action so that the buttons show the state the action left behind.
    UpdateToolbarStates();
    return TRUE;
}

void UpdateMenuStates(HMENU hMenu)
{
    if (hMenu) UpdateMenuItems(hMenu, kMenuLevelsBelowBar);
}

HMENU FindCommandPopup(UINT idCommand)
{
    HMENU hMenu = Program.hwndFrame ? GetMenu(Program.hwndFrame) : nullptr;
    if (!hMenu) return nullptr;
    // Brings the whole bar up to date before the search, so the popup that is returned already
    // shows current states and curve texts.
    UpdateMenuStates(hMenu);
    const int cItems = GetMenuItemCount(hMenu);
    for (int i = 0; i < cItems; i++) {
        HMENU hPopup = GetSubMenu(hMenu, i);
        if (hPopup && PopupHoldsCommand(hPopup, idCommand)) return hPopup;
    }
    return nullptr;
}

void ShowContextMenu(HWND hwnd, UINT idCommand, POINT ptClient)
{
    HMENU hPopup = FindCommandPopup(idCommand);
    if (!hPopup) return;
    POINT pt = ptClient;
    // TrackPopupMenu expects screen coordinates; the caller's point is converted in a copy.
    ClientToScreen(hwnd, &pt);
    // The popup still belongs to the frame's menu bar, so it must not be destroyed after use. With
    // the frame as owner, the chosen command arrives there like one from the bar.
    TrackPopupMenu(hPopup, TPM_LEFTBUTTON, pt.x, pt.y, 0, Program.hwndFrame, nullptr);
}

// ---- Actions ------------------------------------------------------------------

void CmdAbout(HWND hwndFrame, const CommandRow&) { AboutDialog(hwndFrame); }

void CmdToggleWindow(HWND, const CommandRow& row) { ToggleView(row.idCommand); }

// Reached by accelerator too (F8), where no greyed item stops it.
void CmdToggleWindowIfEnabled(HWND, const CommandRow& row)
{
    if (EvalEnable(row)) ToggleView(row.idCommand);
}

void CmdToggleSetting(HWND, const CommandRow& row) { ToggleSetting(row.dwArg); }

void CmdParList(HWND, const CommandRow& row)
{
    TRACE_LINE(kTraceSource, "fMenuCommand() IDM_VIEW_PARLIST");
    ToggleView(row.idCommand);
}

void CmdDeviceSelection(HWND hwndFrame, const CommandRow&) { DeviceSelectionCommand(hwndFrame); }

void CmdStart(HWND, const CommandRow&)
{
    TRACE_LINE(kTraceSource, "IDM_DIAG_START() -1-");
    // A second start while the diagnosis runs does nothing.
    if (!IsActive()) StartDiagnosis(FALSE);
}

// Stopping by hand also ends the automatic start, or the frame timer would
// start the diagnosis again at once.
void CmdStop(HWND, const CommandRow&)
{
    Settings.Setting.iAutoStart = 0;
    // The search is cancelled before the diagnosis is stopped. StopDiagnosis is called in either
    // case, even when only a search was under way.
    if (CommandEnv.pfnIsSearchRunning()) CommandEnv.pfnCancelSearch();
    StopDiagnosis();
    SetInitProgressDone();
}

void CmdDataset(HWND, const CommandRow& row) { DatasetMenuCommand(row.idCommand); }

// F5 arrives even when the device offers no fault clearing: then not even
// the question is asked.
void CmdClearFaults(HWND hwndFrame, const CommandRow& row)
{
    if (!EvalEnable(row)) return;
    if (MessageBoxById(Program.hResInstance, hwndFrame, IDS_CAPTION_CLEAR_ERRORS, IDS_ASK_CLEAR_FAULTS,
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const DeviceEntry* pEntry = SelectedDevice();
    // Asked again after the question, because the message box runs its own message loop and the
    // diagnosis may have ended meanwhile.
    if (IsActive() && pEntry->pfnClearFaults) pEntry->pfnClearFaults();
}

void CmdComPort(HWND hwndFrame, const CommandRow&)
{
    int iPort = ComPortDialog(hwndFrame, Settings.Setting.iComPort);
    // A result of 0 from the dialog keeps the port as it was.
    if (iPort) Settings.Setting.iComPort = iPort;
}

void CmdComponentTest(HWND hwndFrame, const CommandRow&)
{
    const DeviceEntry* pEntry = SelectedDevice();
    // The capability alone decides the path: a device that claims its own test but has no callback
    // for it does not fall back to the dialog.
    if (pEntry && HasCap(CAP_OWN_COMPONENT_TEST)) {
        if (pEntry->pfnBeginComponentTest) pEntry->pfnBeginComponentTest();
    } else {
        ComponentTestDialog(hwndFrame);
    }
}

void CmdSetMode(HWND, const CommandRow& row)
{
    if (IsActive()) SetMode(static_cast<OperatingMode>(row.dwArg));
}

void CmdVoltageAdjust(HWND hwndFrame, const CommandRow&)
{
    if (IsActive()) VoltageAdjustDialog(hwndFrame);
}

void CmdGlowPlugAdjust(HWND hwndFrame, const CommandRow&)
{
    if (IsActive()) GlowPlugAdjustDialog(hwndFrame);
}

// The second choice ends the adjustment by switching the heater off; the
// CO2 worker reacts to the mode the heater reports.
void CmdCO2(HWND, const CommandRow&)
{
    if (!IsActive()) return;
    // From request 1 this goes to 0 and switches the heater off; from 0, and also from the cold
    // request 2, it goes to 1 and sets the adjustment mode.
    if (iCO2Request == CO2_REQUEST_ADJUST) {
        iCO2Request = CO2_REQUEST_NONE;
        SetMode(OPMODE_OFF);
    } else {
        iCO2Request = CO2_REQUEST_ADJUST;
        SetMode(OPMODE_CO2_ADJUST);
    }
}

void CmdCO2Cold(HWND, const CommandRow&)
{
    if (!IsActive()) return;
    // Changes only the request and sends no mode to the device: 2 becomes 0, while 0 and 1 both
    // become 2.
    iCO2Request = iCO2Request == CO2_REQUEST_COLD ? CO2_REQUEST_NONE : CO2_REQUEST_COLD;
}

void CmdDebugHeader(HWND hwndFrame, const CommandRow&)
{
    fGetHeaderFileName(hwndFrame, Settings.Debug.szHeader, kSettingPathChars);
}

void CmdMeasureStart(HWND hwndFrame, const CommandRow&)
{
    // A running recording ends before the dialog opens, so cancelling the dialog leaves it
    // stopped. An iProtoTime of 0 starts nothing either.
    StopMeasureProtocol();
    if (MeasureProtocolFileDialog(hwndFrame) && Settings.LastInput.iProtoTime != 0) StartMeasureProtocol();
}

void CmdMeasureStop(HWND, const CommandRow&) { StopMeasureProtocol(); }

void CmdFuelPrime(HWND hwndFrame, const CommandRow&)
{
    if (IsActive()) FuelPrimeDialog(hwndFrame);
}

void CmdFuelPumpTest(HWND hwndFrame, const CommandRow&)
{
    if (!CommandEnv.pfnIsRunningMiralzet()) return;
    for (UINT idText : aidsFuelPumpWarnings) {
        // Any answer but OK ends the command, so the test dialog opens only after all four
        // warnings have been accepted in turn.
        if (MessageBoxById(Program.hResInstance, hwndFrame, IDS_ATTENTION, idText, MB_OKCANCEL | MB_ICONEXCLAMATION) !=
            IDOK)
            return;
    }
    CommandEnv.pfnFuelPumpTestDialog(hwndFrame);
}

// Goes the same way as saving, but without a file handle or name.
void CmdPrintSummary(HWND hwndFrame, const CommandRow&) { RunSummary(hwndFrame, nullptr, nullptr); }

void CmdSaveSummary(HWND hwndFrame, const CommandRow&)
{
    // Points straight into the settings, so the file dialog writes its choice there;
    // CmdOpenSummary works on the same buffer.
    wchar_t* pszFile = Settings.Setting.szLastReport;
    if (!fGetTextFileName(hwndFrame, pszFile, kSettingPathChars, TRUE)) return;
    // CREATE_ALWAYS empties an existing file at once, before the summary is built, and the share
    // mode of 0 keeps other programs from opening it meanwhile.
    HANDLE hFile = CreateFileW(pszFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        MessageBoxByIdWithArg(hwndFrame, IDS_CAPTION_SAVE_SUMMARY, IDS_CANNOT_CREATE_FILE, pszFile,
                              MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Kept for the check at the close, which adds its message only if building the summary
    // reported success.
    const BOOL fWritten = RunSummary(hwndFrame, hFile, pszFile);
    // The last data reach the disk at the close; a failure there is the
    // only report of a full disk the write itself did not see.
    if (!CloseHandle(hFile) && fWritten)
        MessageBoxByIdWithArg(hwndFrame, IDS_CAPTION_SAVE_SUMMARY, IDS_CANNOT_WRITE_FILE, pszFile,
                              MB_OK | MB_ICONEXCLAMATION);
}

void CmdOpenSummary(HWND hwndFrame, const CommandRow&)
{
    wchar_t* pszFile = Settings.Setting.szLastReport;
    if (!fGetTextFileName(hwndFrame, pszFile, kSettingPathChars, FALSE)) return;
    // Others may read the file while it is shown, but not write to it.
    HANDLE hFile = CreateFileW(pszFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        MessageBoxByIdWithArg(hwndFrame, IDS_CAPTION_VIEW_SUMMARY, IDS_CANNOT_OPEN_FILE, pszFile,
                              MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    wchar_t szCaption[kCaptionChars] = L"";
    LoadStringW(Program.hResInstance, IDS_CAPTION_VIEW_SUMMARY, szCaption, kCaptionChars);
    ShowSummaryFile(hwndFrame, szCaption, hFile);
    // The handle is closed as soon as ShowSummaryFile returns, so that function must not go on
    // using it later.
    CloseHandle(hFile);
}

void CmdProtStop(HWND, const CommandRow&) { ToggleProtocol(); }

void CmdProtClear(HWND, const CommandRow&) { ClearProtocol(); }

void CmdProtToFile(HWND, const CommandRow& row)
{
    // Acts on the new state: switching the setting on flushes the protocol file, switching it off
    // closes it.
    if (ToggleSetting(row.dwArg)) {
        FlushProtocolFile();
    } else {
        CloseProtocolFile();
    }
}

void CmdProtFile(HWND hwndFrame, const CommandRow&)
{
    FlushProtocolFile();
    ProtocolFileDialog(hwndFrame);
}

void CmdProtColors(HWND hwndFrame, const CommandRow&) { BusMonColorsDialog(hwndFrame); }

void CmdTrendSplit(HWND, const CommandRow& row)
{
    // The setting changes first, so that the redraw already uses the new layout.
    ToggleSetting(row.dwArg);
    RedrawTrendView();
}

void CmdTrendColors(HWND hwndFrame, const CommandRow&) { ShowTrendColorsDialog(hwndFrame); }

void CmdTrendAll(HWND, const CommandRow&) { SelectAllTrendCurves(TRUE); }

void CmdTrendNone(HWND, const CommandRow&) { SelectAllTrendCurves(FALSE); }

void CmdTrendCurve(HWND, const CommandRow& row) { ToggleTrendCurve(row.idCommand); }

void CmdCascade(HWND, const CommandRow&)
{
    if (Program.hwndMDIClient) SendMessageW(Program.hwndMDIClient, WM_MDICASCADE, 0, 0);
}

void CmdTile(HWND, const CommandRow&)
{
    // MDITILE_VERTICAL places the windows side by side.
    if (Program.hwndMDIClient) SendMessageW(Program.hwndMDIClient, WM_MDITILE, MDITILE_VERTICAL, 0);
}

void CmdArrange(HWND, const CommandRow&)
{
    if (Program.hwndMDIClient) SendMessageW(Program.hwndMDIClient, WM_MDIICONARRANGE, 0, 0);
}

void CmdCloseAll(HWND, const CommandRow&)
{
    // EnumChildWindows also visits the children of the MDI windows, so CloseAllEnumProc is called
    // for nested controls too.
    if (Program.hwndMDIClient) EnumChildWindows(Program.hwndMDIClient, CloseAllEnumProc, 0);
}

// Sent to the frame as if its close box had been used; the call returns only after the frame has
// dealt with it.
void CmdExit(HWND hwndFrame, const CommandRow&) { SendMessageW(hwndFrame, WM_CLOSE, 0, 0); }

// Lets a row carry enabling and checking rules and count as a known command although choosing it
// does nothing.
void CmdNothing(HWND, const CommandRow&) {}

void CmdBlockBaud(HWND hwndFrame, const CommandRow&) { BlockBaudRateDialog(hwndFrame); }

void CmdBusMonFilter(HWND hwndFrame, const CommandRow&) { BusMonFilterDialog(hwndFrame); }

void CmdNoiseGenerator(HWND hwndFrame, const CommandRow&) { NoiseGeneratorDialog(hwndFrame); }

void CmdHistory(HWND hwndFrame, const CommandRow&) { HistoryFileDialog(hwndFrame); }

void CmdDeleteWorkData(HWND hwndFrame, const CommandRow& row)
{
    // The enabling rule comes from the table and need not ask for a running diagnosis, so that is
    // tested separately.
    if (!EvalEnable(row) || !IsActive()) return;
    if (MessageBoxById(Program.hResInstance, hwndFrame, IDS_CAPTION_DELETE_WORKDATA, IDS_ASK_DELETE_WORKDATA,
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const DeviceEntry* pEntry = SelectedDevice();
    // A device without the callback is passed over silently; only a callback that answers FALSE
    // brings up the error.
    if (pEntry->pfnClearWorkData && !pEntry->pfnClearWorkData()) fShowError(hwndFrame, IDS_DELETE_WORKDATA_FAILED);
}

void CmdCycleInterval(HWND hwndFrame, const CommandRow&) { CycleIntervalDialog(hwndFrame); }

void CmdLanguage(HWND hwndFrame, const CommandRow&) { LanguageDialog(hwndFrame); }
