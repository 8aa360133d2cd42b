// DeviceZunder, the Quillon heater module: a member of the N-Bus family on a
// link of its own (NBusLineConstantsQuillon) and the shared message-table
// walker over its one 74-entry table (aZunderMsgTable, four indices, one
// request word). Its record, rows, tables and the functions its files share.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/devices.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/zunder_rows.h"
#include "nusblib/NUSBLib.h"

const DWORD kZunderMsgEntries = 74;
const DWORD kZunderParCount = ZROW_COUNT;
const DWORD kZunderOverviewCount = 89;
const DWORD kZunderCapabilityBytes = 7;
const BYTE kZunderNoState = 0xFF;
const BYTE kZunderNoFaultCount = 0xFF;
const BYTE kZunderLinkErrorLimit = 3;     // connects before the diagnosis gives up

// Answer-handler results (fExecMsgTableEntry maps them).
const int ZRX_OK = 0;
const int ZRX_NOT_DONE = 1;
const int ZRX_FAILED = 2;
const int ZRX_BLOCK_WRITE = 3;
const int ZRX_BLOCK_READ = 4;

// Schedule states (Zunder.run.iSchedState): the family's numbers (SS_*),
// which its connect, link-failure and transfer steps set.
enum ZunderScheduleState : DWORD {
    ZSS_IDLE = SS_IDLE,
    ZSS_CONNECT = SS_CONNECT,
    ZSS_INIT = SS_INIT,
    ZSS_RUN1 = SS_RUN1,
    ZSS_RUN2 = SS_RUN2,
    ZSS_RUN3 = SS_RUN3,
    ZSS_RUN4 = SS_RUN4,
    ZSS_LINK_ERROR = SS_LINK_ERROR,
    ZSS_BLOCK_READ_START = SS_BLOCK_READ_START,
    ZSS_BLOCK_WRITE_START = SS_BLOCK_WRITE_START,
    ZSS_BLOCK_EXIT = SS_BLOCK_EXIT,
};

// Request bits of dwReqFlags (the entries they select in the table).
const DWORD ZREQ_OFF = 0x1;                // 10
const DWORD ZREQ_HEAT_ON = 0x2;            // 20 00
const DWORD ZREQ_PARKING = 0x4;            // 21 00
const DWORD ZREQ_VENTILATION = 0x8;        // 22 00
const DWORD ZREQ_SUPPLEMENTAL = 0x10;      // 23 00
const DWORD ZREQ_PUMP = 0x20;              // 24 00
const DWORD ZREQ_BOOST = 0x40;             // 25
const DWORD ZREQ_KEEP_ALIVE = 0x200;       // 44 00 00
const DWORD ZREQ_SUPPLY_VOLTAGE = 0x400;   // 42 01
const DWORD ZREQ_GLOW_PLUG = 0x800;        // 42 02
const DWORD ZREQ_FUEL_PRIME = 0x1000;      // 42 03
const DWORD ZREQ_COMPONENT_TEST = 0x4000;  // 45 / 60 00
const DWORD ZREQ_FAULT_DETAIL = 0x8000;    // 56 02 00
const DWORD ZREQ_CLEAR_FAULTS = 0x10000;   // 52 / 56 03
const DWORD ZREQ_FAULT_LIST = 0x20000;     // 50 01 00 / 56 01
const DWORD ZREQ_CO2_VALUES = 0x40000;     // 57 01
const DWORD ZREQ_CO2_COLD = 0x80000;       // 57 02 00 / 53 05 00
const DWORD ZREQ_CO2_WARM = 0x100000;      // 57 03 00 / 53 04 00
const DWORD ZREQ_CELL_READ = 0x800000;     // 32
const DWORD ZREQ_CELL_WRITE = 0x1000000;   // 33
const DWORD ZREQ_BLOCK_WRITE = 0x4000000;  // 34 write
const DWORD ZREQ_BLOCK_READ = 0x8000000;   // 34 read
const DWORD ZREQ_CO2_BEGIN = 0x10000000;   // 57 04
const DWORD ZREQ_CO2_QUERY = 0x20000000;   // 57 05
const DWORD ZREQ_CO2_END = 0x40000000;     // 57 06

// What the slots leave for the builders; kept across diagnoses. Beside
// each field the thread that writes it (slots: the callers' threads).
struct ZunderOpsState {
    volatile BYTE bRunTime = 0;            // slots: run-time byte of the heating commands
    volatile BYTE bTestComponent = 0;      // slots: component test
    volatile WORD wTestValue = 0;
    volatile BYTE bTestRunTime = 0;
    volatile BYTE bFuelPrimeHalfSeconds = 0;
    volatile DWORD dwSupplyMillivolts = 0;
    volatile DWORD dwGlowPlugMilliohms = 0;
    volatile BYTE bCO2Value = 0;           // CO2 slots
    volatile BOOL fCO2Warm = FALSE;
    FreeTelegram FreeTele = {};            // slot, before fFreeReq
    volatile BOOL fFreeReq = FALSE;        // slot sets, schedule thread clears
    DebugSession* volatile pDebugSession = nullptr;   // slots attach, the handler detaches
};

// One diagnosis; StartZunder resets it. Schedule thread unless said.
struct ZunderRunState {
    volatile DWORD iSchedState = ZSS_IDLE;     // also StartZunder, EepromWriteCell
    MsgWalk walk = {};
    MsTimeout tmrRefresh = {};
    volatile DWORD dwReqFlags = 0;             // any thread, only interlocked
    BYTE bReconnects = 0;
    volatile BOOL fNoReconnect = FALSE;
    volatile BOOL fProbeMatch = FALSE;
    volatile BOOL fProbeMismatch = FALSE;
    BYTE abCapability[kZunderCapabilityBytes] = {};
    BOOL fQuillon = FALSE;                     // the name is the Quillon's (60 9D..9F)
    BOOL fGlowPlugPage = FALSE;                // 60 98
    BOOL fTemperaturePage = FALSE;             // 60 99
    BOOL fEmfPage = FALSE;                     // 60 A0
    BYTE bHeatingCommand = 0;                  // the last 20..24 sent; 0 none
    volatile DWORD dwOperatingMode = 0;        // also the operating-mode slot
    BYTE bLastState = kZunderNoState;
    BYTE bLastNumber = kZunderNoState;
    BYTE bFaultCount = kZunderNoFaultCount;
    BYTE abFaultCodes[kZunderFaultSlots] = {};
    BYTE iFaultDetail = 0;
    BYTE bOldFaultSlot = 0;                    // 50 01 00 below 3.0: 1..3
    volatile BOOL fCO2Failed = FALSE;
    volatile BOOL fCO2Done = FALSE;
    // A heater-off or a component-test stop asked for and not yet answered:
    // a link failure asks again, so neither is lost (slots set, answers clear).
    volatile BOOL fOffUndelivered = FALSE;
    volatile BOOL fTestStopUndelivered = FALSE;
    NusbVersion USBVers = {};
    // The EEPROM data set: the family's transfer state (the 38 layout, the
    // job, the block cursor) and the line settings of the normal and the
    // block mode (StartZunder).
    NBusEepromState eeprom;
    ComSettings ComSettingsNormal = {};
    ComSettings ComSettingsBlock = {};
};

struct ZunderModuleState {
    NBusLink link;
    HANDLE hevEepromJob = nullptr;
    HANDLE hevCO2Job = nullptr;
    HANDLE hevScheduleWake = nullptr;      // ends the schedule's idle wait (auto-reset)
    HANDLE hScheduleThread = nullptr;
    volatile BOOL fScheduleDone = FALSE;   // schedule thread, its last act
    volatile BOOL fProbe = FALSE;          // ProbeZunder
    BOOL fStopPending = FALSE;             // stop: line and base stay for a stuck thread
    ZunderRunState run;
    ZunderOpsState ops;
};

extern ZunderModuleState Zunder;

extern const MsgTableEntry aZunderMsgTable[kZunderMsgEntries];
extern const MsgWalkWorld ZunderWalkWorld;
extern const ParDefinition aZunderParDef[kZunderParCount];
extern const OverviewItem aZunderLayout[kZunderOverviewCount];
const DWORD kZunderStatesRows = 101;
extern const StateTextEntry aZunderStates[kZunderStatesRows + 1];
const DWORD kZunderModeTextRows = 25;
extern const StateTextEntry aZunderModeTexts[kZunderModeTextRows + 1];

// The request word, only through these (interlocked). Any thread.
void ZunderSetRequest(DWORD dwMask);
void ZunderClearRequest(DWORD dwMask);
// The same as the family's transfer and link-failure step ask for it: the
// family's word-1 bits are the Quillon's own, word 2 has no bits here.
void ZunderSetRequestWord(int iWord, DWORD dwMask);
void ZunderClearRequestWord(int iWord, DWORD dwMask);

// Runs entry iIndex of aZunderMsgTable (the walker's MsgExecEntry in the
// Quillon's world). Schedule thread.
BOOL fExecMsgTableEntryZunder(DWORD iIndex);

// The schedule thread (InitZunder creates it).
DWORD WINAPI ZunderScheduleThread(LPVOID lpParameter);

// The walker's idle wait (the family's, nbus_family.h): at most dwBoundMs,
// no longer than the keep-alive's rest while a heating command is active,
// not at all while a free telegram waits or after the run. Schedule thread.
void ZunderScheduleIdleWait(void* pvContext, DWORD dwBoundMs);
// The walker's pfnNothingDue (NBusFamilyNothingDue). Schedule thread.
BOOL ZunderScheduleNothingDue(void* pvContext);
// Ends the idle wait (a request, a free telegram, the stop). Any thread.
void ZunderWakeSchedule();

// Sends the pending free telegram (schedule state 3); FALSE after a failed
// exchange. Schedule thread.
BOOL TxFreeTelegramZunder();

// A link failure: what the operations keep (a pending heater-off or
// component-test stop is asked for again). Schedule thread.
void ZunderOpsOnLinkError();

// The Quillon's schedule as the family's link-failure step takes it
// (nbus_family.h; zunder_device.cpp).
struct NBusFamilySchedule;
extern const NBusFamilySchedule ZunderSchedule;

// The Quillon's part in the family's EEPROM transfer (zunder_eeprom.cpp):
// 32/33 and block mode 34, without the 0x48 access or the security access.
extern const NBusEepromFamily ZunderEeprom;

// The Quillon's rules of the capability slot and of the component test on
// the capability bytes abCapability (kZunderCapabilityBytes): the Fernlink,
// whose rows 0 to 155 are the Quillon's, applies them to bytes that are all
// 0, and without the actual operating mode (index 16, fActualMode FALSE).
// Any thread.
int ZunderCapabilityRules(CapabilityCode code, const BYTE* abCapability);
void ZunderComponentTestRules(ComponentTestInfo* pInfo, const BYTE* abCapability, BOOL fActualMode);
// What the version answer of a unit below 3.0 (bVersion) hides in a
// Quillon-shaped table and the CO2 bounds it sets. dwSparkRow: the spark
// transmitter's row, where the Quillon hides its electric heating level 1
// instead. Schedule thread.
void ZunderHideBelowV30(BYTE bVersion, DWORD dwSparkRow);

// The Quillon name in 51 0B (its first seven bytes).
extern const char kZunderDeviceName[];
