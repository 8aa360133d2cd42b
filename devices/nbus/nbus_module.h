// Shared state of the N-Bus module: the connected unit's version and
// capability bytes, the operating-state flags read by the CO2 worker, the
// answer-handler results and the module's parameter table.
#pragma once
#include <windows.h>
#include "core/parbase.h"
#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_link.h"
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
const DWORD kNBusParCount = 389;
const DWORD kNBusOverviewCount = 93;
const BYTE kNBusNoState = 0xFF;  // last state / number before the first 50 07

// Written by the schedule thread (51 0A, identifier 0x0D of 51 30, and the
// Quillon and Fernlink modules for their units); read by the request
// builders and the message tables' version windows.
extern volatile BYTE bNBusVersion;
// Schedule thread (51 0C, cleared by 51 0A below version 3.0).
extern BYTE abNBusCapability[kNBusCapabilityBytes];

// Schedule thread writes; BigJobThread reads and clears during a CO2 adjustment.
extern volatile BOOL fNBusStateOff;
extern volatile BOOL fNBusStateInterlock;
extern volatile BOOL fNBusStateStarting;
extern volatile BOOL fNBusStateStab1;

// Schedule thread (50 07); StartNBus presets both to kNBusNoState.
extern BYTE bNBusLastState;
extern BYTE bNBusLastStateNumber;

// Schedule thread (51 0A); read by the request builders.
extern volatile BOOL fNBusPage6098;
extern volatile BOOL fNBusPage6099;
extern volatile BOOL fNBusPage60A0;

// 1 at start; cleared by the negative-answer decoder when 0x48 is refused.
extern volatile BOOL fNBus48Supported;
// Schedule thread (51 0B).
extern volatile BOOL fNBusCO2Variant;

// Probe flags (the device search sets fNBusProbe; the schedule thread the rest).
extern volatile BOOL fNBusProbe;
extern volatile BOOL fNBusProbeMatch;
extern volatile BOOL fNBusProbeMismatch;
extern volatile BOOL fNBusNoReconnect;

// Schedule thread (51 31): the answer bytes from the command byte on, and
// their count; the 51 30 request builder takes its identifiers from here.
extern BYTE abNBusIdentIds[kNBusIdentCopyBytes];
extern DWORD cbNBusIdentIds;

// The unit has reported which status identifiers it supports (the 50 31
// answer sets it; never cleared). The identifier view shows check marks
// only once it is set. Schedule thread; read by the user-interface thread.
extern volatile BOOL fNBusStatusIdsReady;

// Set while the debug dialog is attached: state changes are not logged then.
extern volatile BOOL fNBusDebugAttached;

// DeviceNBus's line.
extern NBusLink NBusLine;

// DeviceNBus's entries to its line, as the rest of the module calls them
// (schedule thread only; see NBusLink): a telegram and its answer, a block
// telegram and its answer, and the adapter exchange of the telegram framed
// last.
BOOL fTxMsgAndWaitForAnswer(const BYTE* pbPayload, DWORD cbPayload);
BOOL fTxBlockAndWaitForAnswer(const BYTE* pbBlock, DWORD cbBlock);
BOOL fHandleUSBMessages(BOOL fBlockMode);

// CO2 job of the command answers: 50 04 below version 3.0 also carries the
// CO2 value, so it clears the error and signals the waiting worker.
extern volatile BOOL fCO2Error;
extern HANDLE hevCO2Job;
// Auto-reset events of the EEPROM job and the security access, made by
// InitNBus; the schedule thread sets the job event when a job ends or fails.
extern HANDLE hevEepromJob;
extern HANDLE hevSecurity;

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
