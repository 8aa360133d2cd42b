// The rules of the menu commands as data: one row per command id, walked by
// app/commands.cpp. Private to the commands and their tests.
#pragma once
#include <windows.h>

#include "app/commands.h"
#include "core/devices.h"

// When a command's item and button are usable. "Valid" is a selected record
// below 24, "active" a valid one whose diagnosis runs, "ready" an active one
// with the parameter base ready; "cap" asks the selected device for the
// row's capability.
enum EnableRule {
    EN_ALWAYS,
    EN_DEVICE_IDLE,        // not searching, valid, not active
    EN_SEARCH_OR_ACTIVE,
    EN_ACTIVE,
    EN_READY,
    EN_READY_CAP,
    EN_CAP,                // cap only: the bus monitor works without a parameter base
    EN_CAP_PERF_COUNTER,   // cap and a high-resolution performance counter
    EN_COMPONENT_TEST,     // (valid and own test) or (ready and cap)
    EN_READY_MIRALZET,
    EN_DATASET,            // valid and the data set allows the id
    EN_MEASURE_OFF,
    EN_MEASURE_ON,
    EN_TREND_CURVE,
};

// When a command's item is checked and its button pressed; the row's
// argument names the window, setting, mode or CO2 request.
enum CheckRule {
    CHK_NEVER,
    CHK_ACTIVE,
    CHK_IDLE,              // neither searching nor active
    CHK_WINDOW_OPEN,       // the view-table row of the command is open
    CHK_SETTING,
    CHK_MODE,              // active and the device answers the row's mode
    CHK_CO2_REQUEST,
    CHK_DATASET,
    CHK_PROTOCOL_STOPPED,
    CHK_TREND_CURVE,
};

// The on/off settings the commands toggle.
enum CommandSetting {
    CS_AUTOSTART,
    CS_NBUS_BLOCK,
    CS_PROT_SEQUENCE,
    CS_PROT_TIME,
    CS_PROT_TIMEABS,
    CS_PROT_RXTX,
    CS_PROT_LOG,
    CS_TREND_TILED,
    CS_COUNT
};

// The capability of a row whose rules ask none.
const CapabilityCode kNoCap = CAP_COMPONENT_TEST;

struct CommandRow;
typedef void (*CommandAction)(HWND hwndFrame, const CommandRow& row);

struct CommandRow {
    UINT idCommand;
    EnableRule enable;
    CapabilityCode cap;      // for the rules that ask one
    CheckRule check;
    DWORD dwArg;             // setting, operating mode or CO2 request
    CommandAction pfnAction;
    BOOL fFrameDefault;      // the frame's default processing sees it too; toolbar untouched
};

extern const CommandRow aCommandTable[];
extern const size_t cCommandTable;

// The row of a command id, or null.
const CommandRow* FindCommandRow(UINT idCommand);
// The setting variable a CommandSetting names.
int* CommandSettingVariable(DWORD iSetting);

// The actions, one per kind of command.
void CmdAbout(HWND hwndFrame, const CommandRow& row);
void CmdToggleWindow(HWND hwndFrame, const CommandRow& row);
void CmdToggleWindowIfEnabled(HWND hwndFrame, const CommandRow& row);
void CmdToggleSetting(HWND hwndFrame, const CommandRow& row);
void CmdParList(HWND hwndFrame, const CommandRow& row);
void CmdDeviceSelection(HWND hwndFrame, const CommandRow& row);
void CmdStart(HWND hwndFrame, const CommandRow& row);
void CmdStop(HWND hwndFrame, const CommandRow& row);
void CmdDataset(HWND hwndFrame, const CommandRow& row);
void CmdClearFaults(HWND hwndFrame, const CommandRow& row);
void CmdComPort(HWND hwndFrame, const CommandRow& row);
void CmdComponentTest(HWND hwndFrame, const CommandRow& row);
void CmdSetMode(HWND hwndFrame, const CommandRow& row);
void CmdVoltageAdjust(HWND hwndFrame, const CommandRow& row);
void CmdGlowPlugAdjust(HWND hwndFrame, const CommandRow& row);
void CmdCO2(HWND hwndFrame, const CommandRow& row);
void CmdCO2Cold(HWND hwndFrame, const CommandRow& row);
void CmdDebugHeader(HWND hwndFrame, const CommandRow& row);
void CmdMeasureStart(HWND hwndFrame, const CommandRow& row);
void CmdMeasureStop(HWND hwndFrame, const CommandRow& row);
void CmdFuelPrime(HWND hwndFrame, const CommandRow& row);
void CmdFuelPumpTest(HWND hwndFrame, const CommandRow& row);
void CmdPrintSummary(HWND hwndFrame, const CommandRow& row);
void CmdSaveSummary(HWND hwndFrame, const CommandRow& row);
void CmdOpenSummary(HWND hwndFrame, const CommandRow& row);
void CmdProtStop(HWND hwndFrame, const CommandRow& row);
void CmdProtClear(HWND hwndFrame, const CommandRow& row);
void CmdProtToFile(HWND hwndFrame, const CommandRow& row);
void CmdProtFile(HWND hwndFrame, const CommandRow& row);
void CmdProtColors(HWND hwndFrame, const CommandRow& row);
void CmdTrendSplit(HWND hwndFrame, const CommandRow& row);
void CmdTrendColors(HWND hwndFrame, const CommandRow& row);
void CmdTrendAll(HWND hwndFrame, const CommandRow& row);
void CmdTrendNone(HWND hwndFrame, const CommandRow& row);
void CmdTrendCurve(HWND hwndFrame, const CommandRow& row);
void CmdCascade(HWND hwndFrame, const CommandRow& row);
void CmdTile(HWND hwndFrame, const CommandRow& row);
void CmdArrange(HWND hwndFrame, const CommandRow& row);
void CmdCloseAll(HWND hwndFrame, const CommandRow& row);
void CmdExit(HWND hwndFrame, const CommandRow& row);
void CmdNothing(HWND hwndFrame, const CommandRow& row);
void CmdBlockBaud(HWND hwndFrame, const CommandRow& row);
void CmdBusMonFilter(HWND hwndFrame, const CommandRow& row);
void CmdNoiseGenerator(HWND hwndFrame, const CommandRow& row);
void CmdHistory(HWND hwndFrame, const CommandRow& row);
void CmdDeleteWorkData(HWND hwndFrame, const CommandRow& row);
void CmdCycleInterval(HWND hwndFrame, const CommandRow& row);
void CmdLanguage(HWND hwndFrame, const CommandRow& row);
