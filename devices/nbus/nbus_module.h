// DeviceNBus's module record (its line, threads and events, and the state
// of the current diagnosis), the answer-handler results, and the module's
// constant tables: parameter rows, identifier configuration, overview
// layout and state texts.
#pragma once
#include <windows.h>
#include "core/parbase.h"
#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/timing.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_rows.h"
#include "core/nbus_shared.h"
#include "nusblib/NUSBLib.h"

// Answer-handler results, returned to fExecMsgTableEntry.
const int NRX_OK = 0;
const int NRX_OK_NOTED = 2;  // a walk that stopped early; treated like NRX_OK
const int NRX_FAILED = 1;
const int NRX_LINK_ERROR = 3;
const int NRX_BLOCK_WRITE = 4;
const int NRX_BLOCK_READ = 5;
const int NRX_48_WRITE = 6;
const int NRX_48_READ = 7;

// Answer handler: pbAnswer points at the answer's command byte (answer byte 0)
// and cbAnswer counts the bytes from the command byte up to the last data
// byte, checksum excluded, i.e. the telegram's length byte L minus 1.
// Runs in the module's schedule thread.
typedef MsgOnRxFunc NBusOnRxFunc;

const DWORD kNBusCapabilityBytes = 8;
const DWORD kNBusIdentCopyBytes = 256;
const DWORD kNBusParCount = NROW_COUNT;
const DWORD kNBusOverviewCount = 93;
const BYTE kNBusNoState = 0xFF;  // last state / number before the first 50 07

// The device operations' part of a run: what the slots leave for the
// request builders and what the command answers hand back to a waiting
// slot. A pending value is written before its request bit is set. Beside
// each field the thread that writes it.
struct NBusOpsState {
    // Component test (pfnStartComponentTest / pfnStopComponentTest; user-
    // interface thread): component number (0 stops), 16-bit test value, run
    // time in s, and from 4.0 the unit-kind byte.
    volatile DWORD dwTestComponent = 0;
    volatile WORD wTestValue = 0;
    volatile BYTE bTestRunTime = 0;
    volatile BYTE bTestExtra = 0;
    // Fuel prime in half-seconds; supply voltage in mV; glow-plug
    // resistance in milliohm (user-interface thread).
    volatile BYTE bFuelPrimeHalfSeconds = 0;
    volatile DWORD dwSupplyMillivolts = 0;
    volatile DWORD dwGlowPlugMilliohms = 0;
    // Run-time byte of the heating commands: 59, or 0 for the EOL and EMC
    // modes (user-interface thread).
    volatile BYTE bModeRunTime = 0;
    // An off command or a component-test stop asked for and not yet
    // answered: a link error requests it again, so it is never lost
    // (slots set, the answers clear).
    volatile BOOL fOffUndelivered = FALSE;
    volatile BOOL fTestStopUndelivered = FALSE;
    // CO2 adjustment: the value to send (CO2 worker), the adjustment runs
    // with the heater burning (CO2 worker), the last query's verdict
    // (schedule thread).
    volatile BYTE bCO2Value = 0;
    volatile BOOL fCO2Running = FALSE;
    volatile BOOL fCO2Accepted = FALSE;
    // Security access as the EMC mode meets it: granted (its answers,
    // schedule thread), wanted before 29 00 (schedule thread), and the
    // 29 00 refusals with 0x33 since the last one that was not (schedule
    // thread): the second is reported, not repeated.
    volatile BOOL fSecurityGranted = FALSE;
    volatile BOOL fSecurityForEmc = FALSE;
    volatile BYTE bEmcAccessRefusals = 0;
    // The free telegram waiting for SS_RUN1: the record is written by the
    // slot before fFreeReq is set; the schedule thread clears the flag.
    FreeTelegram FreeTele = {};
    volatile BOOL fFreeReq = FALSE;
    // Command and first data byte of the request the walk sent last, for
    // the handlers that judge an answer by its request (schedule thread).
    BYTE bRequestCmd = 0;
    BYTE bRequestSub = 0;
    // The request bit of the CO2 step a slot waits for (0: none). Only that
    // step's answer ends the wait: the values read again after a step, and
    // page 50 04 below 3.0, come in between (CO2 worker; the schedule
    // thread reads it).
    volatile DWORD dwCO2StepBit = 0;
};

// DeviceNBus's EEPROM data set and its security access in one run (the
// job's transfer, the layout the unit reported, what the unit asked for).
// Beside each field the thread that writes it; the slots write the job's
// fields before they set its request bit, so a builder never sees the bit
// without them.
const DWORD kNBusSeedBytes = 4;
const DWORD kNBusKeyBytes = 8;
struct NBusEepromState {
    // The running job (null: none, or a single cell), its failure, and the
    // 0x33 refusals it has met (one retry with security access each job).
    // The slot (data-set or user-interface thread) sets them; the schedule
    // thread fails the job.
    EepromJob* volatile pEepromJob = nullptr;
    volatile BOOL fJobError = FALSE;
    volatile BYTE bAccessRetries = 0;
    // The single cell (slot without a job; the builders with one).
    volatile WORD wCellAddress = 0;
    volatile BYTE bCellValue = 0;
    // Cursor of the transfer states and the page selected in block mode.
    // Schedule thread.
    WORD usv = 0;
    BYTE bBlockPage = 0;
    // The line runs at dwLineBaud in block or 0x48 mode (schedule thread).
    BOOL fLineSwitched = FALSE;
    DWORD dwLineBaud = 0;
    // The layout of 38 (an EepromJob without cells and its one area).
    // Schedule thread; EepromGetInfoNBus copies it.
    EepromJob Layout = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    ChecksumArea LayoutArea = {};
    // Later reads (block or 0x48) and single-cell writes first get the
    // security access: the unit refused them with 0x33. Schedule thread.
    volatile BOOL fSecurityForBlock = FALSE;
    volatile BOOL fSecurityForCellWrite = FALSE;
    // Seed and key of the current access (schedule thread).
    BYTE abSeed[kNBusSeedBytes] = {};
    BYTE abKey[kNBusKeyBytes] = {};
};

// DeviceNBus's state of one diagnosis: StartNBus resets it as a whole, so
// nothing of an earlier run (a request, a heating command, a probe verdict)
// reaches the unit connected now. Beside each field the thread that writes it.
struct NBusRunState {
    // The schedule: its state (also fExecMsgTableEntry from a handler's
    // result; StartNBus sets SS_CONNECT), where the walks stand and the
    // keep-alive period. Schedule thread.
    volatile DWORD iSchedState = 0;
    MsgWalk walk = {};
    MsTimeout tmrRefresh = {};
    // The request words, one 64-bit request set (dwReqFlags1 the low half).
    // Any thread, only through NBusSetRequest and NBusClearRequest (one
    // interlocked read-modify-write each); the walks clear what they run.
    volatile DWORD dwReqFlags1 = 0;
    volatile DWORD dwReqFlags2 = 0;
    // Link errors since the start, and whether the next one ends the run
    // (51 0B answered, or the unit refused). Schedule thread.
    volatile BYTE bReconnects = 0;
    volatile BOOL fNoReconnect = FALSE;
    // The probe's verdict. Schedule thread (answers, the last link error).
    volatile BOOL fProbeMatch = FALSE;
    volatile BOOL fProbeMismatch = FALSE;
    // Identification requests of the initial pass answered in a row by
    // something that is not their answer (a refusal, another page); the
    // third ends the connection. Schedule thread.
    BYTE bInitNonAnswers = 0;
    // Capability bytes of 51 0C (cleared by 51 0A below version 3.0).
    // Schedule thread; the request builders and the slots read them.
    BYTE abNBusCapability[kNBusCapabilityBytes] = {};
    // Pages 60 98, 60 99, 60 A0 asked for: set by 51 0A from version 3.1,
    // cleared by their answers. Schedule thread; the builders read them.
    volatile BOOL fPage6098 = FALSE;
    volatile BOOL fPage6099 = FALSE;
    volatile BOOL fPage60A0 = FALSE;
    // EEPROM access through 0x48: 1 at start; the negative-answer decoder
    // clears it when the unit refuses 0x48. Schedule thread.
    volatile BOOL fNBus48Supported = TRUE;
    // The KV3916/KV3928 CO2 variant at 3.1 (51 0B). Schedule thread.
    volatile BOOL fCO2Variant = FALSE;
    // 51 31: the answer bytes from the command byte on, and their count;
    // the 51 30 builder takes its identifiers from here. Schedule thread.
    BYTE abIdentIds[kNBusIdentCopyBytes] = {};
    DWORD cbIdentIds = 0;
    // Last state code and number of 50 07, kNBusNoState before the first.
    // Schedule thread.
    BYTE bLastState = kNBusNoState;
    BYTE bLastStateNumber = kNBusNoState;
    // Fault memory: the code of each listed fault (0 for an empty slot),
    // the slot whose details go out next (below 3.0 the slot 1 to 3 of the
    // next 50 01), and the faults still to be detailed (0xFF: not read since
    // the initial pass). Schedule thread.
    BYTE abFaultCodes[kNBusFaultSlots] = {};
    volatile BYTE bFaultIndex = 0;
    volatile BYTE bFaultCount = 0xFF;
    // Status identifiers: the 50 31 answer bytes from the command byte on,
    // and their count; the 50 30 builder takes its identifiers from here.
    // Schedule thread.
    BYTE abNBusStatusIds[kNBusIdentCopyBytes] = {};
    DWORD cbNBusStatusIds = 0;
    // Where the list-driven builders stand (50 30, 51 30: 1-based position
    // in the saved list, 0 = next request starts over; 50 20: index into
    // the history table). Schedule thread.
    DWORD dwStatusIdPos = 0;
    DWORD dwIdentIdPos = 0;
    DWORD dwHistoryPos = 0;
    // Command byte of the last heating command sent (20 to 24, 29); 0 stops
    // the keep-alive. Schedule thread (builders set, the command answers
    // clear).
    volatile BYTE bLastModeCmd = 0;
    // The mode last set through pfnSetOperatingMode. User-interface thread;
    // the schedule thread clears it after INIT and on a link error.
    volatile DWORD dwOperatingMode = 0;
    // The last CO2 step failed. Schedule thread; the CO2 worker reads it.
    volatile BOOL fCO2Error = FALSE;
    // The adapter's versions, read at the connect. Schedule thread.
    NusbVersion USBVers = {};
    // Line settings of the normal and the block mode. StartNBus.
    ComSettings ComSettingsNormal = {};
    ComSettings ComSettingsBlock = {};
    NBusOpsState ops;
    NBusEepromState eeprom;
};

// DeviceNBus: its line, threads and events (InitNBus to ExitNBus) and the
// state of the current diagnosis. One instance, NBus, in nbus_device.cpp.
struct NBusModuleState {
    NBusLink link;                          // InitNBus, ExitNBus
    HANDLE hScheduleThread = nullptr;       // InitNBus, ExitNBus
    DWORD dwScheduleThreadId = 0;
    volatile BOOL fScheduleDone = FALSE;    // schedule thread, its last act
    // Auto-reset events of the CO2 job, the EEPROM job and the security
    // access (InitNBus). The schedule thread sets the job events when a
    // job ends or fails (a link error fails both).
    HANDLE hevCO2Job = nullptr;
    HANDLE hevEepromJob = nullptr;
    HANDLE hevSecurity = nullptr;
    // Auto-reset event that ends the schedule's idle wait (InitNBus): set by
    // every request, a free telegram, a stop and the exit.
    HANDLE hevScheduleWake = nullptr;
    // The automatic search probes the module (device search thread):
    // fewer tries, and the initial pass ends at the verdict.
    volatile BOOL fProbe = FALSE;
    // A debug session is attached (its dialog's thread): state changes are
    // not logged then.
    volatile BOOL fDebugAttached = FALSE;
    // The attached session itself (pfnDebugStart sets it on the dialog's
    // thread; the debug answer detaches it on the schedule thread). It
    // outlives runs: the dialog holds it until pfnDebugIsActive says so.
    DebugSession* volatile pDebugSession = nullptr;
    // A stop found a thread still inside its step and left the line and the
    // parameter base to it (StopNBus; a later stop, start or exit frees them).
    BOOL fStopPending = FALSE;
    NBusRunState run;                       // StartNBus
};
extern NBusModuleState NBus;

// The unit has reported which status identifiers it supports (the 50 31
// answer sets it; never cleared). The identifier view shows check marks
// only once it is set. Schedule thread; read by the user-interface thread.
extern volatile BOOL fNBusStatusIdsReady;

// DeviceNBus's entries to its line, as the rest of the module calls them
// (schedule thread only; see NBusLink): a telegram and its answer, a block
// telegram and its answer, and the adapter exchange of the telegram framed
// last.
BOOL fTxMsgAndWaitForAnswer(const BYTE* pbPayload, DWORD cbPayload);
BOOL fTxBlockAndWaitForAnswer(const BYTE* pbBlock, DWORD cbBlock);
BOOL fHandleUSBMessages(BOOL fBlockMode);

// Applies the user's identifier selection, saved by the identifier view as
// ",%lX" per selected row (setting LastInput SelectedIDsNBus): each row
// below the table's end that the view may select (PARF_SELECTED) gets
// valid word 1; tokens of 40 characters or more and other rows are ignored.
// StartNBus, after the default selection.
void LoadSelectedIdentifiers();

// Test seam: StopNBus calls pfnHook on its own thread just before it frees
// what the module's threads use (the adapter, the parameter base, the
// port), after it has waited for them. Null in the program. Set it while
// the module is stopped.
void NBusSetStopFreeingHook(void (*pfnHook)());

// How long a stop waits for the module's threads to leave their steps: the
// longest single step is the adapter's firmware selection (about 22 s).
// Past it the stop frees nothing the threads use (the line and the
// parameter base stay until a later stop, start or exit finds them quiet).
const DWORD kNBusStopQuietBoundMs = 30000;
// Test seam: another bound for the next stops; 0 restores the one above.
// Set it while the module is stopped.
void NBusSetStopQuietBound(DWORD dwBoundMs);

// One record of an identifier configuration table: identifier, value size
// in bytes, parameter row, group, default flag, up to four dependent rows
// (kIdNoRow where there are fewer).
const WORD kIdNoRow = 0xFFFF;
const DWORD kIdMaxDependants = 4;
struct IdentifierCfg {
    BYTE bId;
    BYTE bSize;
    WORD wRow;
    BYTE bGroup;
    BYTE fDefault;
    WORD awDependants[kIdMaxDependants];
};

// Identifier-table helpers (linear searches over nCount records, ended
// early by a record with identifier 0). Any thread that may use the
// parameter base.
// Index of the record whose row is dwRow; -1 when none.
int FindIdCfgByPar(const IdentifierCfg* pTable, DWORD nCount, DWORD dwRow);
// Copies row dwRow's valid word to the dependent rows of its record, up to
// the first kIdNoRow; FALSE (nothing copied) when the row has no record.
BOOL CopyIdValidToDependants(const IdentifierCfg* pTable, DWORD nCount, DWORD dwRow);

// Identification identifiers of 51 30 / 51 31.
const DWORD kNBusIdentCfgCount = 26;
extern const IdentifierCfg aNBusIdent_IdentifierCfg[kNBusIdentCfgCount];
// Status identifiers of 50 30 / 50 31 (and the fault environment of 56 20),
// rows NROW_STATUS_IDS_FIRST on; history identifiers 0x01 to 0x18 of 50 20,
// rows NROW_HISTORY_FIRST on. nbus_idcfg.cpp.
const DWORD kNBusStatusIdCfgCount = 137;
const DWORD kNBusHistoryIdCfgCount = 24;
extern const IdentifierCfg aNBusSWD_IdentifierCfg[kNBusStatusIdCfgCount];
extern const IdentifierCfg aNBusHist_IdentifierCfg[kNBusHistoryIdCfgCount];

// Sum of the value sizes of the identifier's consecutive records (the
// first group found); 0 when the table does not hold it.
DWORD GetIdValueSize(const IdentifierCfg* pTable, DWORD nCount, BYTE bId);
// Row of the identifier's first record; -1 when the table does not hold it.
int GetIdPar(const IdentifierCfg* pTable, DWORD nCount, BYTE bId);
// Copies row dwRow's availability and value to its record's dependent rows
// (a row with PARF_DEVICE_INFO makes them unavailable instead); FALSE when
// the row has no record.
BOOL CopyIdToDependants(const IdentifierCfg* pTable, DWORD nCount, DWORD dwRow);

// The module's parameter rows; row indices are fixed.
extern const ParDefinition aNBusParDef[kNBusParCount];
// The overview layout handed out through pfnGetOverviewLayout.
extern const OverviewItem aNBusOverview[kNBusOverviewCount];

// State text tables, each ended by a row with text id 0: codes from
// version 3.0, main states from version 4.1, and codes with their numbers
// below version 3.0.
const DWORD kNBusStatesRows = 147;
const DWORD kNBusMainStatesRows = 6;
const DWORD kNBusStatesOldRows = 77;
extern const StateTextEntry aNBusStates[kNBusStatesRows + 1];
extern const StateTextEntry aNBusMainStates[kNBusMainStatesRows + 1];
extern const StateTextEntry aNBusStatesOld[kNBusStatesOldRows + 1];
