// DeviceFernlink, the remote-control receiver at bus address 2: one more
// member of the N-Bus family on a link of its own (NBusLineConstantsFernlink:
// the Quillon's line with the address bytes F2/2F) and the shared
// message-table walker over its 8-entry table. Its diagnosis runs inside its
// modal device dialog, where the user reads and programs the receiver's
// system level (the low nibble of EEPROM cell 0x0008).
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/devices.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/timing.h"
#include "devices/nbus/fernlink_rows.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_msgtable.h"
#include "nusblib/NUSBLib.h"

const DWORD kFernlinkMsgEntries = 8;
const DWORD kFernlinkParCount = FROW_COUNT;
const DWORD kFernlinkOverviewCount = 86;
const BYTE kFernlinkNoState = 0xFF;
const DWORD kFernlinkNoFaults = 0xFF;        // row 79 before (and without) any fault answer
// Connects before the diagnosis gives up: the first and two reconnects.
const BYTE kFernlinkLinkErrorLimit = 3;
// 51 0A answered by something else this many times in a row: a link failure
// (the N-Bus module's bound), so a unit that never answers it cannot hold
// the initial pass for ever.
const BYTE kFernlinkVersionNonAnswerLimit = 3;

// The receiver's system-level cell and what its byte holds.
const WORD kFernlinkSysLevelCell = 0x0008;
const BYTE kFernlinkLevelMask = 0x0F;
const BYTE kFernlinkBaseMask = 0xF0;
const BYTE kFernlinkLevelCount = 4;          // levels 0..3 are valid
const BYTE kFernlinkCellRead = 0x32;
const BYTE kFernlinkCellWrite = 0x33;

// Answer-handler results (the walker's result map).
const int FRX_OK = 0;
const int FRX_NOT_DONE = 1;
const int FRX_FAILED = 2;

// Schedule states (Fernlink.run.iSchedState): the family's numbers (SS_*),
// which its connect and link-failure steps set; no block-mode states.
enum FernlinkScheduleState : DWORD {
    FSS_IDLE = SS_IDLE,
    FSS_CONNECT = SS_CONNECT,
    FSS_INIT = SS_INIT,
    FSS_RUN1 = SS_RUN1,
    FSS_RUN2 = SS_RUN2,
    FSS_RUN3 = SS_RUN3,
    FSS_RUN4 = SS_RUN4,
    FSS_LINK_ERROR = SS_LINK_ERROR,
};

// Request bits of dwReqFlags. Only FREQ_CELL_WRITE has an entry; the others
// are the Quillon's bits the shared slots set and nothing sends.
const DWORD FREQ_OPERATING_MODES = 0x7F;     // 10, 20..25
const DWORD FREQ_SUPPLY_VOLTAGE = 0x400;
const DWORD FREQ_GLOW_PLUG = 0x800;
const DWORD FREQ_FUEL_PRIME = 0x1000;
const DWORD FREQ_COMPONENT_TEST = 0x4000;
const DWORD FREQ_CLEAR_FAULTS = 0x10000;
const DWORD FREQ_CELL_WRITE = 0x1000000;     // entry 7

// The system-level request the device dialog hands the schedule, packed in
// one word so that a press replaces whatever was pending in one interlocked
// exchange and the schedule takes it whole: the old split into a command
// buffer and two flags let a level press after "Read system level" go out
// as a write without its value.
const LONG kSysLevelPending = 0x10000;
const LONG kSysLevelCommandShift = 8;
const LONG kSysLevelByteMask = 0xFF;

// The system level as one diagnosis knows it. Schedule thread (the dialog
// reads fBaseKnown to enable its level buttons).
struct FernlinkSysLevelState {
    volatile LONG lRequest = 0;            // dialog sets, schedule takes (InterlockedExchange)
    volatile BOOL fBaseKnown = FALSE;      // the first cell answer of this diagnosis came
    BYTE bBase = 0;                        // its high nibble, in place
};

// One diagnosis; StartFernlink resets it. Schedule thread unless said.
struct FernlinkRunState {
    volatile DWORD iSchedState = FSS_IDLE;     // also StartFernlink
    MsgWalk walk = {};
    volatile DWORD dwReqFlags = 0;             // any thread, only interlocked
    BYTE bReconnects = 0;
    BYTE bVersionNonAnswers = 0;
    volatile BOOL fNoReconnect = FALSE;
    volatile BOOL fProbeMatch = FALSE;
    volatile BOOL fProbeMismatch = FALSE;
    volatile DWORD dwOperatingMode = 0;        // also the operating-mode slot
    BYTE bLastState = kFernlinkNoState;
    // The single cell of EepromWriteCell: slot writes before it asks; the
    // handler writes the verdict before hevEepromJob.
    volatile WORD wCellAddress = 0;
    volatile BYTE bCellValue = 0;
    volatile BOOL fJobError = FALSE;
    // Slot sets, schedule takes at its next step (InterlockedExchange) and
    // turns into the request bit and a new initial pass.
    volatile LONG lCellWriteAsked = 0;
    FernlinkSysLevelState sys;
    NusbVersion USBVers = {};
};

struct FernlinkModuleState {
    NBusLink link;
    HANDLE hevEepromJob = nullptr;
    HANDLE hevCO2Job = nullptr;
    HANDLE hevScheduleWake = nullptr;      // ends the schedule's idle wait (auto-reset)
    HANDLE hScheduleThread = nullptr;
    volatile BOOL fScheduleDone = FALSE;   // schedule thread, its last act
    volatile BOOL fProbe = FALSE;          // ProbeFernlink
    BOOL fStopPending = FALSE;             // stop: line and base stay for a stuck thread
    // The device dialog while it is open; null otherwise (its procedure
    // sets and clears it), so status writes and the stop's EndDialog never
    // reach a window that has gone.
    HWND volatile hDlgFernlink3 = nullptr;
    FernlinkRunState run;
    FreeTelegram FreeTele = {};            // SendFreeTelegramFernlink's copy (slot thread)
    volatile BOOL fFreeReq = FALSE;        // slot sets, schedule thread clears
};

extern FernlinkModuleState Fernlink;

// The receiver's line: the Quillon's constants with the address bytes F2/2F
// and the status-line hook (FernlinkReportStatus).
extern const NBusLineConstants NBusLineConstantsFernlink;

extern const MsgTableEntry aFernlinkMsgTable[kFernlinkMsgEntries];
extern const MsgWalkWorld FernlinkWalkWorld;
extern const ParDefinition aFernlinkParDef[kFernlinkParCount];
extern const OverviewItem aFernlinkLayout[kFernlinkOverviewCount];

// The request word, only through these (interlocked). Any thread.
void FernlinkSetRequest(DWORD dwMask);
void FernlinkClearRequest(DWORD dwMask);

// Runs entry iIndex of aFernlinkMsgTable. Schedule thread.
BOOL fExecMsgTableEntryFernlink(DWORD iIndex);

// The schedule thread (InitFernlink creates it).
DWORD WINAPI FernlinkScheduleThread(LPVOID lpParameter);

// The walker's idle wait (the family's, nbus_family.h): at most dwBoundMs,
// not at all while a free telegram or a system-level press waits or after
// the run. Schedule thread.
void FernlinkScheduleIdleWait(void* pvContext, DWORD dwBoundMs);
// The walker's pfnNothingDue (NBusFamilyNothingDue). Schedule thread.
BOOL FernlinkScheduleNothingDue(void* pvContext);
// Ends the idle wait (a request, a press, a free telegram, the stop). Any thread.
void FernlinkWakeSchedule();

// The Fernlink's schedule as the family's link-failure step takes it.
struct NBusFamilySchedule;
extern const NBusFamilySchedule FernlinkSchedule;

// How long a stop waits for the module's threads to leave their steps
// (the longest step is the adapter's firmware selection, about 22 s). Past
// it the line and the parameter base stay until a later stop, start or
// exit finds the threads out.
const DWORD kFernlinkStopQuietBoundMs = 30000;
// Test seam: another bound for the next stops; 0 restores the one above.
// Set it while the module is stopped.
void FernlinkSetStopQuietBound(DWORD dwBoundMs);

// ---- the system level (fernlink_syslevel.cpp) ---------------------------------

// The request word of a level button (0..3) with the learned base, and of
// "Read system level".
LONG FernlinkLevelRequest(BYTE bBase, BYTE bLevel);
LONG FernlinkReadRequest();
// The device dialog's buttons: a level (0..3, ignored until the base is
// known) or "Read system level" replaces whatever request is pending.
// User-interface thread.
void FernlinkPressLevel(BYTE bLevel);
void FernlinkPressRead();
// The payload of a taken request word: 32 00 08 or 33 00 08 value; its
// length, 0 for a word without the pending bit.
DWORD FernlinkSysLevelPayload(LONG lRequest, BYTE* pbPayload);

// What a good answer says about the system level, as ShowSystemLevelResult
// acts on it.
enum SysLevelVerdict {
    SLV_NONE,        // not about the cell (or a refusal): only "Ready..."
    SLV_LEARNED,     // the diagnosis's first cell answer: the base is learned, no box
    SLV_READ,        // read text of the level
    SLV_WRITTEN,     // write text of the level
    SLV_ERROR,       // 21101: a level above 3
};
struct SysLevelOutcome {
    SysLevelVerdict verdict;
    BYTE bLevel;
    UINT idText;     // the box text; 0 without a box
};
// Decides on the answer (whole telegram: address, length, command, cell
// address, value); updates *pState (the base and whether it is known).
// Pure: no window, no box. Any thread.
SysLevelOutcome FernlinkJudgeAnswer(const BYTE* pbTelegram, DWORD cbTelegram, FernlinkSysLevelState* pState);

// After every good answer, in the exchange's thread: "Ready..." in the
// device dialog's status line, then the outcome's box (frame as owner). A
// learned base tells the dialog to enable its level buttons.
void ShowSystemLevelResult(const BYTE* pbTelegram, DWORD cbTelegram);

// Writes idText into the device dialog's status line (nothing while it is
// closed): at once on the dialog's thread, posted (WM_FERNLINK_STATUS) from
// any other, which never waits for the dialog. Any thread.
void FernlinkReportStatus(UINT idText);
// A newly opened device dialog's status line holds none of the texts: the
// next report is written whatever the last one was. Its thread.
void FernlinkStatusLineOpened();

// ---- the dialogs (fernlink_dialogs.cpp) ---------------------------------------

// The variant dialog: 0 Cancel, 7 Fernlink 3, 1228/1229 Fernlink 1/2; -1 when
// it could not open. User-interface thread, modal.
INT_PTR FernlinkRunSelectDialog();
// The not-implemented dialog of Fernlink 1 (1228) or 2 (1229). Modal.
void FernlinkRunVariantDialog(INT_PTR iVariant);
// The device dialog; returns when Cancel or StopFernlink ends it. Modal.
void FernlinkRunDeviceDialog();
// Posted to the device dialog when the base of the system level is known.
const UINT WM_FERNLINK_BASE_KNOWN = WM_APP + 0x22;
// Posted to the device dialog with a status line's string id in wParam.
const UINT WM_FERNLINK_STATUS = WM_APP + 0x23;

// Variant dialog results.
const INT_PTR kFernlinkVariant3 = 7;
const INT_PTR kFernlinkVariant1 = 1228;
const INT_PTR kFernlinkVariant2 = 1229;
