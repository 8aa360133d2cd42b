// Device table and diagnosis control: the constant table of device records
// through which the program reaches every device module, the selected
// device, the running diagnosis, the device selection and the automatic
// device search.
#pragma once
#include <windows.h>

#include "core/device_types.h"

const DWORD kDeviceCount = 24;
const DWORD NO_DEVICE = 24;
const int kDeviceNameChars = 80;

// The argument of pfnGetCapability: is this function of the device
// available now? Callers test only zero or nonzero.
enum CapabilityCode : DWORD {
    CAP_COMPONENT_TEST = 0,        // through the component-test dialog
    CAP_FUEL_PRIME = 1,
    CAP_CLEAR_FAULTS = 2,
    CAP_HEATER_ON = 3,
    CAP_HEATER_OFF = 4,
    CAP_PARKING_HEATING = 5,       // also the EOL variant
    CAP_SUPPLEMENTAL_HEATING = 6,  // also the EOL variant
    CAP_VENTILATION = 7,
    CAP_BOOST = 8,
    CAP_CIRCULATING_PUMP = 9,
    CAP_CO2_ADJUST = 10,
    CAP_CO2_ADJUST_COLD = 11,
    CAP_VOLTAGE_ADJUST = 12,
    CAP_GLOWPLUG_ADJUST = 13,
    CAP_DATASET_MENU = 14,
    CAP_NBUS_BLOCKMODE = 15,
    CAP_FREE_TELEGRAM = 16,
    CAP_DEBUG_MODE = 17,
    CAP_OWN_COMPONENT_TEST = 18,   // the device's own test, started by pfnBeginComponentTest
    CAP_BUSMON_FILTER = 19,
    CAP_NOISE_GENERATOR = 20,
    CAP_EMC_MODE = 21,
    CAP_DELETE_WORKDATA = 22,
    CAP_THREE_BYTE_COMMAND = 23,
    CAP_UNUSED_24 = 24,            // no caller
    CAP_INTERLOCK_HISTORY = 25,    // heater interlock and history data
    // Not functions but what views and workers must know of the unit, asked
    // here so that no view reads a module's state:
    CAP_CO2_AUTOSTART = 26,        // the CO2 adjustment needs the procedure with automatic heater start
    CAP_STATUS_ID_MARKS = 27,      // the unit reported its status identifiers: the identifier view's check marks follow them
};
const DWORD kCapabilityCount = 28;

// The argument of pfnSetOperatingMode and the result of pfnGetOperatingMode.
enum OperatingMode : DWORD {
    OPMODE_OFF = 0,
    OPMODE_ON = 1,
    OPMODE_PARKING = 2,
    OPMODE_SUPPLEMENTAL = 3,
    OPMODE_VENTILATION = 4,
    OPMODE_BOOST = 5,
    OPMODE_CIRCULATING_PUMP = 6,
    OPMODE_NOISE_GENERATOR = 7,    // bus monitor only
    OPMODE_CO2_ADJUST = 8,
    OPMODE_PARKING_EOL = 9,
    OPMODE_SUPPLEMENTAL_EOL = 10,
    OPMODE_EMC = 11,
    OPMODE_INTERLOCK = 12,
};

// One device type: its name, its place in the automatic search, whether the
// USB adapter reaches it, and the 39 operations of the module that serves
// it, in slot order. A null slot is an operation the device lacks. Every
// operation is a plain call in the caller's thread.
struct DeviceEntry {
    DWORD idName;   // string id of the device name
    DWORD dwCode;   // search order by the low 16 bits; 1000 and above: never probed
    DWORD fUsb;     // 1: reachable through the USB adapter

    BOOL (*pfnIsRunning)();                                      //  0 never waits; any thread
    void (*pfnStart)();                                          //  1 StartDiagnosis only
    void (*pfnStop)();                                           //  2 StopDiagnosis only
    BOOL (*pfnProbe)();                                          //  3 search thread only
    BOOL (*pfnHasFaults)();                                      //  4
    void (*pfnClearFaults)();                                    //  5
    int (*pfnGetOverviewLayout)(const OverviewItem** ppItems);   //  6 item count
    int (*pfnGetCapability)(CapabilityCode code);                //  7
    void (*pfnGetComponentTestInfo)(ComponentTestInfo* pInfo);   //  8
    int (*pfnBeginComponentTest)();                              //  9 1 ready, -1 ask again, 0 no
    BOOL (*pfnStartComponentTest)(DWORD iComponent, DWORD dwValue, DWORD dwRunTimeS,
                                  DWORD dwUnitKind);             // 10
    void (*pfnStopComponentTest)();                              // 11
    BOOL (*pfnFuelPrime)(DWORD dwSeconds);                       // 12
    void (*pfnSetOperatingMode)(OperatingMode mode);             // 13
    OperatingMode (*pfnGetOperatingMode)();                      // 14
    void (*pfnSetSupplyVoltage)(DWORD dwMillivolts);             // 15
    void (*pfnSetGlowPlugResistance)(DWORD dwMilliohms);         // 16
    void (*pfnCO2GetValues)(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue);  // 17
    BOOL (*pfnCO2Begin)();                                       // 18
    BOOL (*pfnCO2BeginCold)();                                   // 19
    void (*pfnCO2End)();                                         // 20
    int (*pfnCO2Query)();                                        // 21 1 accepted, 0 not yet, -1 failed
    BOOL (*pfnCO2SetValue)(BYTE bValue);                         // 22
    BOOL (*pfnEepromGetInfo)(EepromJob* pJob);                   // 23
    BOOL (*pfnEepromRead)(EepromJob* pJob);                      // 24 blocks until done
    BOOL (*pfnEepromWrite)(EepromJob* pJob);                     // 25 blocks until done
    BOOL (*pfnEepromReadCell)(WORD wAddress, BYTE* pbValue);     // 26
    BOOL (*pfnEepromWriteCell)(WORD wAddress, BYTE bValue);      // 27
    BOOL (*pfnGetTelegramAddresses)(BYTE* pabTargetSource);      // 28 two bytes
    BOOL (*pfnSendFreeTelegram)(const FreeTelegram* pTelegram);  // 29
    BOOL (*pfnDebugStart)(DebugSession* pSession);               // 30
    BOOL (*pfnDebugIsActive)(DebugSession* pSession);            // 31
    void (*pfnDebugStop)(DebugSession* pSession);                // 32
    void (*pfnDebugUpdate)(DebugSession* pSession);              // 33
    void (*pfnRequestHistory)();                                 // 34
    void (*pfnInit)();                                           // 35 creates events and threads
    void (*pfnExit)();                                           // 36 ends threads, closes handles
    BOOL (*pfnClearWorkData)();                                  // 37
    BOOL (*pfnSendThreeByteCommand)(const ThreeByteCommand* pCommand);  // 38
};

// The 24 device records, indexed by device number.
extern const DeviceEntry DeviceTable[kDeviceCount];

// What the device functions lean on besides the modules: the table of
// records, the adapter probes, the automatic-search dialog, the pause
// between probes and the release of the data-set backup. The program runs
// with DefaultDeviceEnvironment (wired by the shell, app/device_wiring.cpp) (DeviceTable, ProbeUsbAdapter,
// _NUSB_Present, dialog 163 through the frame, Sleep); tests point the
// members at fakes (a table of recording fake records, a scripted adapter)
// before they call the functions below, and put the defaults back after.
struct DeviceEnvironment {
    const DeviceEntry* pTable;                   // kDeviceCount records
    void (*pfnProbeAdapters)();                  // the probe loop over adapter indices 0..9
    BOOL (*pfnAdapterPresent)(DWORD iIndex);     // one index; nonzero = present
    void (*pfnOpenSearchDialog)();               // search thread; returns once the dialog exists
    void (*pfnUpdateSearchDialog)(const wchar_t* pszName, WORD wCurrent, WORD wLast);
    void (*pfnCloseSearchDialog)();
    BOOL (*pfnIsSearchDialogOpen)();
    void (*pfnSearchPause)(DWORD dwMs);          // search thread, between two probes
    void (*pfnReleaseDatasetBackup)();           // before a device change; null = nothing kept
};
extern DeviceEnvironment DeviceEnv;
DeviceEnvironment DefaultDeviceEnvironment();

// The record of a device number through DeviceEnv.pTable; null for an index
// of kDeviceCount and above. Any thread.
const DeviceEntry* GetDeviceEntry(DWORD iDevice);
// Loads the record's name (at most cchBuffer - 1 characters; empty for an
// index out of range) and returns the buffer. Any thread.
wchar_t* GetDeviceName(DWORD iDevice, wchar_t* pszBuffer, int cchBuffer);
// The two records are served by one initialised module: the same record, or
// both carry the same pfnInit (Solvik B and A, Hestor E1 and E2).
BOOL SharesDeviceModule(DWORD iDeviceA, DWORD iDeviceB);

// The selected device's diagnosis runs (its pfnIsRunning answers nonzero).
// Any thread; never waits.
BOOL IsSelectedDeviceRunning();

// pfnInit of the record when the slot is filled (out of range: nothing).
void InitDevice(DWORD iDevice);
// pfnExit of the record when the index is below 24 and the slot is filled.
void ExitDevice(DWORD iDevice);

// Starts the diagnosis of iCurDevice. Unless fQuiet: probes the adapter
// (not when the command line chose a COM port) and, with the adapter
// present and a record it cannot reach, shows IDS_ADAPTER_NOT_USABLE and
// goes on. A diagnosis still recorded in iRunDevice is stopped first. Stores
// "LastDevice", sets iRunDevice, logs "Diagnosis started" with the device
// name and calls pfnStart. Returns 1 when pfnStart was called, 0 for no
// valid device or no start slot. User-interface thread, or the search
// thread after a hit; blocks while the warning is up and for pfnStart.
int StartDiagnosis(BOOL fQuiet);
// When iRunDevice is set: its pfnStop, note "Diagnosis finished",
// iRunDevice = NO_DEVICE, protocol flush. Harmless when nothing runs and
// when called twice or from two threads at once (one caller stops). Any
// thread; blocks for pfnStop.
void StopDiagnosis();
// Who sees the box of a refused start.
enum StartRefusalBox : DWORD {
    SRB_UNLESS_AUTOSTART,   // not in automatic mode: an unattended tester would wait at the box
    SRB_ALWAYS,
};
// A module's start that cannot open its line: the protocol line idText, the
// box as box says, and the diagnosis is stopped again. The module's start
// slot; blocks while the box is up.
void ModuleStartRefused(UINT idText, StartRefusalBox box = SRB_UNLESS_AUTOSTART);

// Index equal to iCurDevice: nothing, returns the index. Otherwise exits the
// old record, selects the new one, initialises it when fInit, updates the
// frame caption and returns StartDiagnosis (fQuiet).
int ChangeDevice(DWORD iDevice, BOOL fInit, BOOL fQuiet);
// Start-up: iCurDevice = "LastDevice" (outside 0..23: record 0), caption,
// InitDevice. User-interface thread.
void InitSelectedDevice();
// Program exit: ends a running search (waiting for it while handling sent
// messages, bounded), stops a diagnosis it may have started, then exits
// the selected device. User-interface thread.
void ExitCurrentDevice();

// Result of SelectDeviceDialog for the "automatic search" button.
const int kSelectDeviceSearch = -1;
// Re-probes the adapter at iUsbAdapter, updates the caption and runs dialog
// 151 (adapter present) or 142 modally. Returns the chosen record index,
// NO_DEVICE for Cancel (also when the dialog cannot be created), or
// kSelectDeviceSearch. User-interface thread; blocks until closed.
int SelectDeviceDialog(HWND hwndOwner, DWORD iCurrent);
INT_PTR CALLBACK SelectDeviceDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The device-selection command: the dialog, then nothing when the running
// selected device was chosen again; else release the data-set backup, stop
// a running diagnosis (Cancel too) and start the search or change to the
// chosen device (initialised, started with the adapter check).
// User-interface thread.
void DeviceSelectionCommand(HWND hwndOwner);

// A search runs (hDeviceSearchThread is set). Any thread.
BOOL IsDeviceSearchRunning();
// Unless a search runs: probes the adapter (not with a COM port from the
// command line), asks IDS_ASK_DEVICE_SEARCH_USB (adapter) or
// IDS_ASK_DEVICE_SEARCH whether to search and on OK starts
// DeviceSearchThread. User-interface thread; returns at once after
// the question.
void StartDeviceSearch();
// Ends a running search before its next code value (the probe in progress
// runs to its end). Any thread; never waits.
void CancelDeviceSearch();
// The automatic search: probes records 0..21 in search-code order until one
// answers, the codes run out, or it is cancelled or its dialog closed.
DWORD WINAPI DeviceSearchThread(LPVOID pvUnused);
// Waits until no search runs, handling sent messages meanwhile (the search
// thread sends to the user-interface thread). TRUE when none runs (at once
// when none was running), FALSE after dwTimeoutMs. Any thread but the
// search thread.
BOOL WaitForDeviceSearchEnd(DWORD dwTimeoutMs);

// Slot 0 of the Miralzet record, called by name by the fuel pump test
// command: 1 while its diagnosis runs; never waits.
BOOL IsRunningMiralzet();

// The slot operations of a device module, named by the slot and the module's
// word (IsRunningOrvik, StartOrvik, ... InitOrvik, ExitOrvik). Declared here
// once for every module so that the table and each module's definitions are
// checked against the same signatures. Records that differ in a slot
// (Solvik B and A, Hestor E1 and E2) and the slots only one record has are
// declared after the list.
#define DECLARE_DEVICE_SLOTS(M)                                                                  \
    BOOL IsRunning##M();                                                                         \
    void Start##M();                                                                             \
    void Stop##M();                                                                              \
    BOOL Probe##M();                                                                             \
    BOOL HasFaults##M();                                                                         \
    void ClearFaults##M();                                                                       \
    int GetOverviewLayout##M(const OverviewItem** ppItems);                                      \
    int GetCapability##M(CapabilityCode code);                                                   \
    void GetComponentTestInfo##M(ComponentTestInfo* pInfo);                                      \
    int BeginComponentTest##M();                                                                 \
    BOOL StartComponentTest##M(DWORD iComponent, DWORD dwValue, DWORD dwRunTimeS, DWORD dwUnitKind); \
    void StopComponentTest##M();                                                                 \
    BOOL FuelPrime##M(DWORD dwSeconds);                                                          \
    void SetOperatingMode##M(OperatingMode mode);                                                \
    OperatingMode GetOperatingMode##M();                                                         \
    void SetSupplyVoltage##M(DWORD dwMillivolts);                                                \
    void SetGlowPlugResistance##M(DWORD dwMilliohms);                                            \
    void CO2GetValues##M(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue);                               \
    BOOL CO2Begin##M();                                                                          \
    BOOL CO2BeginCold##M();                                                                      \
    void CO2End##M();                                                                            \
    int CO2Query##M();                                                                           \
    BOOL CO2SetValue##M(BYTE bValue);                                                            \
    BOOL EepromGetInfo##M(EepromJob* pJob);                                                      \
    BOOL EepromRead##M(EepromJob* pJob);                                                         \
    BOOL EepromWrite##M(EepromJob* pJob);                                                        \
    BOOL EepromReadCell##M(WORD wAddress, BYTE* pbValue);                                        \
    BOOL EepromWriteCell##M(WORD wAddress, BYTE bValue);                                         \
    BOOL GetTelegramAddresses##M(BYTE* pabTargetSource);                                         \
    BOOL SendFreeTelegram##M(const FreeTelegram* pTelegram);                                     \
    BOOL DebugStart##M(DebugSession* pSession);                                                  \
    BOOL DebugIsActive##M(DebugSession* pSession);                                               \
    void DebugStop##M(DebugSession* pSession);                                                   \
    void DebugUpdate##M(DebugSession* pSession);                                                 \
    void Init##M();                                                                              \
    void Exit##M()

DECLARE_DEVICE_SLOTS(NBus);
DECLARE_DEVICE_SLOTS(Zunder);
DECLARE_DEVICE_SLOTS(Fernlink);
DECLARE_DEVICE_SLOTS(NBusMonitor);
DECLARE_DEVICE_SLOTS(Miralzet);
DECLARE_DEVICE_SLOTS(Miralet);
DECLARE_DEVICE_SLOTS(Taskel);
DECLARE_DEVICE_SLOTS(Orvik);
DECLARE_DEVICE_SLOTS(DravikS);
DECLARE_DEVICE_SLOTS(Rulmax);
DECLARE_DEVICE_SLOTS(Miralbe);
DECLARE_DEVICE_SLOTS(Miralfi);
DECLARE_DEVICE_SLOTS(Miralpe);
DECLARE_DEVICE_SLOTS(Miralro);
DECLARE_DEVICE_SLOTS(Solvik);
DECLARE_DEVICE_SLOTS(Dravik);
DECLARE_DEVICE_SLOTS(Miraldo);
DECLARE_DEVICE_SLOTS(Kobran);
DECLARE_DEVICE_SLOTS(Hestor);
DECLARE_DEVICE_SLOTS(Brondel);
DECLARE_DEVICE_SLOTS(Pexor);
DECLARE_DEVICE_SLOTS(Pemrik);

void RequestHistoryNBus();
void StartSolvikB();
void StartSolvikA();
BOOL ProbeSolvikB();
BOOL ProbeSolvikA();
void StartHestorE1();
void StartHestorE2();
int BeginComponentTestHestorE1();
int BeginComponentTestHestorE2();
BOOL MiralzetClearWorkData();
BOOL SendThreeByteCommandMiralzet(const ThreeByteCommand* pCommand);

// Slot operations a module does not have, by group, defined as safe no-ops:
// nothing runs, nothing blocks, every question is answered 0 and every
// pointer argument may be null. A module defines the groups it lacks with
// these and the rest itself.

// Component test by value and fuel priming.
#define DEFINE_ABSENT_OPERATION_SLOTS(M)                                                       \
    BOOL StartComponentTest##M(DWORD, DWORD, DWORD, DWORD) { return FALSE; }                   \
    BOOL FuelPrime##M(DWORD) { return FALSE; }

// Operating modes, supply voltage and glow plug.
#define DEFINE_ABSENT_SETTING_SLOTS(M)                                                         \
    void SetOperatingMode##M(OperatingMode) {}                                                 \
    OperatingMode GetOperatingMode##M() { return OPMODE_OFF; }                                 \
    void SetSupplyVoltage##M(DWORD) {}                                                         \
    void SetGlowPlugResistance##M(DWORD) {}

// The CO2 adjustment.
#define DEFINE_ABSENT_CO2_SLOTS(M)                                                             \
    void CO2GetValues##M(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)                              \
    {                                                                                          \
        if (pbMin) *pbMin = 0;                                                                 \
        if (pbMax) *pbMax = 0;                                                                 \
        if (pbValue) *pbValue = 0;                                                             \
    }                                                                                          \
    BOOL CO2Begin##M() { return FALSE; }                                                       \
    BOOL CO2BeginCold##M() { return FALSE; }                                                   \
    void CO2End##M() {}                                                                        \
    int CO2Query##M() { return 0; }                                                            \
    BOOL CO2SetValue##M(BYTE) { return FALSE; }

// The EEPROM.
#define DEFINE_ABSENT_EEPROM_SLOTS(M)                                                          \
    BOOL EepromGetInfo##M(EepromJob*) { return FALSE; }                                        \
    BOOL EepromRead##M(EepromJob*) { return FALSE; }                                           \
    BOOL EepromWrite##M(EepromJob*) { return FALSE; }                                          \
    BOOL EepromReadCell##M(WORD, BYTE*) { return FALSE; }                                      \
    BOOL EepromWriteCell##M(WORD, BYTE) { return FALSE; }

// Free telegrams.
#define DEFINE_ABSENT_TELEGRAM_SLOTS(M)                                                        \
    BOOL GetTelegramAddresses##M(BYTE*) { return FALSE; }                                      \
    BOOL SendFreeTelegram##M(const FreeTelegram*) { return FALSE; }

// The debug session.
#define DEFINE_ABSENT_DEBUG_SLOTS(M)                                                           \
    BOOL DebugStart##M(DebugSession*) { return FALSE; }                                        \
    BOOL DebugIsActive##M(DebugSession*) { return FALSE; }                                     \
    void DebugStop##M(DebugSession*) {}                                                        \
    void DebugUpdate##M(DebugSession*) {}

// Every group above: a module that has only its life, run, faults, overview,
// capabilities and guided component test.
#define DEFINE_ABSENT_DEVICE_SLOTS(M)                                                          \
    DEFINE_ABSENT_OPERATION_SLOTS(M)                                                           \
    DEFINE_ABSENT_SETTING_SLOTS(M)                                                             \
    DEFINE_ABSENT_CO2_SLOTS(M)                                                                 \
    DEFINE_ABSENT_EEPROM_SLOTS(M)                                                              \
    DEFINE_ABSENT_TELEGRAM_SLOTS(M)                                                            \
    DEFINE_ABSENT_DEBUG_SLOTS(M)
