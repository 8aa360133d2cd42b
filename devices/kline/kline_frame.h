// The K-Line module frame: what every request/response K-Line module does
// around its own tables. One implementation, parameterised by a module's
// values record (KLineModuleValues) and run on the module's own state record
// (KLineModule): the schedule thread that connects (a wake-up pattern on the
// COM line, or the adapter's firmware, versions, reset and start) and then
// walks the message table with the shared walker (core/msg_walker.h), the
// execution of one entry, the life cycle (init, exit, start, stop, probe),
// the EEPROM job mechanics, the free telegram and the slots that do not
// depend on the heater.
//
// A module is one set of tables, handlers and builders plus its values
// record; nothing of the transport or the frame is copied per module. What
// later modules vary has its field: another framer or byte-by-byte sending
// (the line constants), times, tries, reconnects, raw USB mode, further
// schedule states with their step function, further results in the result
// map, a sixth event.
//
// Threads. Init and Exit run on the thread that selects the device; Start,
// Stop and Probe on the user-interface or the search thread; the EEPROM
// slots on the data-set thread; the other slots on the user-interface
// thread. They reach the schedule thread only through the request word,
// the pending flags and records and the events. Each field of KLineModule
// names its writer.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/devices.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "devices/kline/kline_link.h"

// Answer-handler results of the K-Line modules (the walker's result map).
const int KRX_OK = 0;
const int KRX_ABORT = 2;   // give up: link failure
const int KRX_WAIT = 3;    // wait for a further answer without sending again

// Schedule states of the frame; a module may number further ones from
// SS_MODULE_FIRST and give their step function in its values.
// No state: the state lines' last turn before the first.
const DWORD kKLineNoSchedState = 0xFFFFFFFF;

enum KLineSchedState : DWORD {
    SS_IDLE = 0,
    SS_WAKEUP = 1,
    SS_INIT = 2,
    SS_RUN1 = 3,
    SS_RUN2 = 4,
    SS_RUN3 = 5,
    SS_RUN4 = 6,
    SS_EXIT = 7,
    SS_MODULE_FIRST = 8,
};

// How long a stop waits for the module's threads to leave their steps before
// it leaves the line and the parameter base to them (as the N-Bus module).
const DWORD kKLineStopQuietBoundMs = 30000;
// How long a stop or an exit waits for the module's switch-off telegrams:
// an exchange under way and the switch-off's own tries (5 x 500 ms each).
const DWORD kKLineSwitchOffBoundMs = 6000;

struct KLineModule;

// The family's walk rules: every scheduled entry once in the initial pass,
// one fast index per cycle, the slow entries looked at one after the other.
extern const MsgWalkRules KLineWalkRules;
// The family's result map (KRX_*).
extern const MsgResultRule aKLineResults[];
extern const DWORD kKLineResultCount;

// What differs between the K-Line modules; constant per module. The defaults
// are the frame's common behaviour; a module sets its own fields by name in
// one function, so a new field touches one place and a slip of type or
// position cannot compile into another field.
struct KLineModuleValues {
    const char* pszWord = "";              // "Orvik": ExitOrvik() -1- ...
    const char* pszTraceSource = "";       // "DeviceOrvik"
    const KLineLineConstants* pLine = nullptr;
    // The message table and the reader of its record type.
    const void* pvTable = nullptr;
    DWORD nEntries = 0;
    MsgEntryReader pfnReadEntry = MsgReadTableEntry;
    const MsgWalkRules* pRules = &KLineWalkRules;
    const MsgResultRule* pResults = aKLineResults;   // KRX_* and any of the module's own
    DWORD nResults = kKLineResultCount;
    const ParDefinition* pParDefs = nullptr;
    DWORD nParDefs = 0;
    DWORD iAdapterSerialRow = 0;           // "Serial number USB adapter"
    DWORD iFaultCountRow = 0;              // pfnHasFaults
    DWORD dwClearFaultsBits = 0;
    DWORD dwEepromReadBits = 0;            // request bits of a read job
    DWORD dwEepromWriteBits = 0;           // of a write job
    DWORD dwEepromWriteDoneBits = 0;       // after a successful write; 0: none
    DWORD dwWakeupPauseMs = 0;             // before the wake-up pattern
    BOOL (*pfnWakeupPattern)(ComPort* pPort) = nullptr;
    // After a successful connect, before the initial pass: the unit's own
    // wake time on the COM line and over the adapter.
    DWORD dwAfterWakeupMs = 0;
    DWORD dwAfterAdapterConnectMs = 0;
    BOOL fRevisionInTitle = FALSE;         // the adapter's revision goes into the frame title
    BYTE bConnectVariant = 0;              // bVariant at every connect
    DWORD dwConnectAttempts = 3;           // connection attempts before giving up
    DWORD dwReconnectPauseMs = 500;
    DWORD dwSlowPeriodMs = 1000;           // does not follow the cycle-time setting
    BOOL (*pfnEepromGetInfo)(EepromJob* pJob) = nullptr;
    WORD wCellEnd = 0;                     // cells from this address on are refused
    const OverviewItem* pOverview = nullptr;
    DWORD nOverview = 0;
    // Asked before every start outside the probe (a reminder box): FALSE
    // starts nothing. Null: none. User-interface thread.
    BOOL (*pfnMayStart)() = nullptr;
    void (*pfnOnStart)() = nullptr;        // the module's own run variables, at every start
    // At start, after every row was made available and valid: the rows the
    // module keeps unavailable or not valid until an answer fills them.
    void (*pfnAfterPrepare)() = nullptr;
    // Further schedule states (from SS_MODULE_FIRST). Null: none.
    void (*pfnModuleStep)(KLineModule* pModule, DWORD dwState) = nullptr;
    // The trace line of a state, written at the top of a turn whose state
    // differs from the last turn's; null for a state without one. Null: no
    // state lines. Schedule thread.
    const char* (*pfnStateTraceText)(DWORD dwState) = nullptr;
    // At every SS_RUN1, before the free telegram: periodic refreshes and
    // keep-alives. Returns the ms until it next needs the line (the idle
    // wait of a cycle with nothing to send ends then), INFINITE for never.
    // Null: none. Schedule thread.
    DWORD (*pfnRun1)(KLineModule* pModule) = nullptr;
    // An output the unit would keep running when the run ends (a fuel
    // priming): before a stop or an exit stops the line, and at SS_EXIT (a
    // lost link), pfnSwitchOff runs on the schedule thread and sends what
    // switches it off (the link's Exchange), while pfnOutputsOn (any thread)
    // says such an output is on. A stop or exit waits for it at most
    // kKLineSwitchOffBoundMs. Null: none.
    BOOL (*pfnOutputsOn)() = nullptr;
    void (*pfnSwitchOff)(KLineModule* pModule) = nullptr;
    // Where the requested pass hands each cycle on: SS_RUN1, or a module
    // state of its own that runs once per cycle and then goes to SS_RUN1.
    DWORD dwCycleEndState = SS_RUN1;
    // At SS_EXIT, before the frame's work: what the module ends with the
    // link. Null: nothing. Schedule thread.
    void (*pfnOnLinkLost)(KLineModule* pModule) = nullptr;
    BOOL fSixthEvent = FALSE;              // hevCmdDone for command answers
    // The unit is reached over the COM port only, also with an adapter present.
    BOOL fComOnly = FALSE;
    // Layer values of the modules that share a layer on the frame (the
    // Miral layer's MiralLayerValues). Null: none.
    const void* pvLayer = nullptr;
};

// One K-Line module's state: its line, threads, events and the run.
struct KLineModule {
    const KLineModuleValues* pValues = nullptr;   // Init
    KLineLink link;

    HANDLE hevJobDone = nullptr;       // auto: an EEPROM job ended (Init)
    HANDLE hevCmdDone = nullptr;       // auto: a command answer (Init, fSixthEvent)
    HANDLE hevWake = nullptr;          // auto: a request or a stop for an idle cycle (Init)
    HANDLE hScheduleThread = nullptr;  // Init
    DWORD dwScheduleThreadId = 0;      // Init
    volatile BOOL fSchedDone = FALSE;  // schedule thread, its last act
    volatile BOOL fStopPending = FALSE; // stop left the line and base to a stuck thread

    volatile DWORD dwReqFlags = 0;     // every thread, interlocked bit operations
    volatile DWORD SchedState = SS_IDLE;   // schedule thread (start, while stopped)
    DWORD dwTracedState = kKLineNoSchedState;  // the state of the last turn, for the state lines; schedule thread
    // The addresses of the device record this module serves now (a module
    // serving records at different addresses); the line constants' pair
    // unless the module set another while no diagnosis runs. Init and
    // KLineSetRecordAddresses; the schedule thread puts them on the link.
    volatile BYTE bRecordTarget = 0;
    volatile BYTE bRecordSource = 0;
    volatile LONG lRestartInit = 0;    // slots ask the schedule thread to run the initial pass again
    volatile BYTE bVariant = 0;        // schedule thread
    volatile DWORD dwFastClasses = MSG_FAST;   // the module's slots: classes the fast pass sends
    volatile BOOL fConnected = FALSE;  // start-communication handler (schedule thread)
    BYTE cConnect = 0;                 // schedule thread
    volatile BOOL fProbe = FALSE;      // probe slot
    volatile BOOL fProbeOk = FALSE;    // schedule thread
    volatile BOOL fProbeBad = FALSE;   // schedule thread
    EepromJob* volatile pJob = nullptr;    // EEPROM slots, before the request bits
    volatile BOOL fJobFailed = FALSE;  // schedule thread (slots clear it before a job)
    volatile BOOL fCmdFailed = FALSE;  // schedule thread, stop and exit (the command slot clears it)
    volatile WORD wCurCell = 0;        // schedule thread: the cell of the last EEPROM request
    volatile WORD wKeyword = 0;        // schedule thread
    FreeTelegram FreeTele = {};        // free-telegram slot, before lFreeReq
    volatile LONG lFreeReq = 0;        // slot sets, schedule thread takes
    volatile LONG lSwitchOffReq = 0;   // stop or exit sets, schedule thread takes
    volatile BOOL fSwitchOffDone = FALSE;  // schedule thread (stop or exit clears it before asking)
    volatile DWORD dwSlowPeriodMs = 0; // start
    DWORD dwRun1DueMs = INFINITE;      // schedule thread: what the module's SS_RUN1 hook asked
    MsgWalk walk = {};                 // schedule thread
    MsgWalkWorld world = {};           // Init
    NusbVersion USBVers = {};          // schedule thread
};

// Where a module's handler reads its answer: the telegram whole, format byte
// first, and its length. Schedule thread, inside a handler.
const BYTE* KLineAnswer(const KLineModule* pModule, DWORD* pcbAnswer);
// The request the answer belongs to (format byte first).
const BYTE* KLineSentTelegram(const KLineModule* pModule, DWORD* pcbRequest);

// Sets / clears bits of the request word (one interlocked operation). Any thread.
void KLineSetRequest(KLineModule* pModule, DWORD dwBits);
void KLineClearRequest(KLineModule* pModule, DWORD dwBits);

// An EEPROM handler failed or the chain ended: the waiting job ends (failed
// or not). Schedule thread.
void KLineEndJob(KLineModule* pModule, BOOL fFailed);

// A command slot's wait for its answer (hevCmdDone): sets dwBits and blocks
// the calling thread in 100 ms steps until the command's handler ends it
// (KLineEndCommand), the link is lost, the run stops or the module exits.
// TRUE only when the handler ended it without failure; FALSE at once while
// no diagnosis runs. One command at a time per module.
BOOL KLineRunCommand(KLineModule* pModule, DWORD dwBits);
// The command's handler: the waiting slot returns (failed or not).
// Schedule thread.
void KLineEndCommand(KLineModule* pModule, BOOL fFailed);

// The classes the fast pass sends (MSG_FAST, and MSG_HEATER_ON while the
// heater is on). Any thread.
void KLineSetFastClasses(KLineModule* pModule, DWORD dwClasses);

// The connect of SS_WAKEUP without what follows it: the adapter (when it is
// not open yet) or the wake-up pattern on the COM line. TRUE when connected;
// FALSE with the state moved on (SS_EXIT after a failed pattern, SS_IDLE
// after an adapter failure, which is reported) or the run ended. For a
// module's own state that wakes the unit again. Schedule thread.
BOOL KLineConnect(KLineModule* pModule);
// Waits dwMs on the clock, ended early when the run ends or the module
// exits. Schedule thread.
void KLinePause(KLineModule* pModule, DWORD dwMs, const char* pszWhat);
// Sets the schedule state (schedule thread, or a handler on it).
void KLineSetState(KLineModule* pModule, DWORD dwState);

// A module that serves several device records at different addresses sets
// the record's pair before the record's start or probe: every connect and
// reconnect addresses the unit so, a free telegram returns to it, and
// pfnGetTelegramAddresses answers it. Refused (FALSE, nothing changed) while
// a diagnosis runs: the target stays fixed for the whole diagnosis.
// User-interface or search thread.
BOOL KLineSetRecordAddresses(KLineModule* pModule, BYTE bTarget, BYTE bSource);

// The slots the modules share.
void KLineInit(KLineModule* pModule, const KLineModuleValues* pValues);
void KLineExit(KLineModule* pModule);
void KLineStart(KLineModule* pModule);
void KLineStop(KLineModule* pModule);
BOOL KLineIsRunning(const KLineModule* pModule);
BOOL KLineProbe(KLineModule* pModule);
BOOL KLineHasFaults(const KLineModule* pModule);
void KLineClearFaults(KLineModule* pModule);
// Blocks the calling (data-set) thread until the job ends, the run stops or
// the module exits; refused at once while no diagnosis runs.
BOOL KLineEepromRead(KLineModule* pModule, EepromJob* pJob);
BOOL KLineEepromWrite(KLineModule* pModule, EepromJob* pJob);
BOOL KLineEepromReadCell(KLineModule* pModule, WORD wAddress, BYTE* pbValue);
BOOL KLineEepromWriteCell(KLineModule* pModule, WORD wAddress, BYTE bValue);
// The record's pair (KLineSetRecordAddresses), target first.
BOOL KLineGetTelegramAddresses(const KLineModule* pModule, BYTE* pabTargetSource);
// Refuses (0, nothing sent) a null telegram, 0 data bytes and more than the
// line's bMaxData.
BOOL KLineSendFreeTelegram(KLineModule* pModule, const FreeTelegram* pTelegram);

// Whether a probe is running (handlers stay silent then).
inline BOOL KLineProbing(const KLineModule* pModule)
{
    return pModule->fProbe;
}

// The slots every module on the frame has alike, defined for module M on
// its state record mod: life, run, probe, faults, overview and the free
// telegram. The module defines its capabilities, component test, fuel
// prime, operating modes and EEPROM slots itself or with the macros below.
// Only the module files include this.
#define DEFINE_KLINE_FRAME_SLOTS(M, mod)                                                       \
    void Init##M() { KLineInit(&(mod), &M##Values); }                                          \
    void Exit##M() { KLineExit(&(mod)); }                                                      \
    BOOL IsRunning##M() { return KLineIsRunning(&(mod)); }                                     \
    void Start##M() { KLineStart(&(mod)); }                                                    \
    void Stop##M() { KLineStop(&(mod)); }                                                      \
    BOOL Probe##M() { return KLineProbe(&(mod)); }                                             \
    BOOL HasFaults##M() { return KLineHasFaults(&(mod)); }                                     \
    void ClearFaults##M() { KLineClearFaults(&(mod)); }                                        \
    int GetOverviewLayout##M(const OverviewItem** ppItems)                                     \
    {                                                                                          \
        if (!ppItems) return 0;                                                                \
        *ppItems = M##Values.pOverview;                                                        \
        return static_cast<int>(M##Values.nOverview);                                          \
    }                                                                                          \
    BOOL GetTelegramAddresses##M(BYTE* pab) { return KLineGetTelegramAddresses(&(mod), pab); } \
    BOOL SendFreeTelegram##M(const FreeTelegram* pTelegram) { return KLineSendFreeTelegram(&(mod), pTelegram); }

// The EEPROM job slots of the frame (the module's own EepromGetInfo aside).
#define DEFINE_KLINE_EEPROM_SLOTS(M, mod)                                                      \
    BOOL EepromRead##M(EepromJob* pJob) { return KLineEepromRead(&(mod), pJob); }             \
    BOOL EepromWrite##M(EepromJob* pJob) { return KLineEepromWrite(&(mod), pJob); }           \
    BOOL EepromReadCell##M(WORD wAddress, BYTE* pbValue) { return KLineEepromReadCell(&(mod), wAddress, pbValue); } \
    BOOL EepromWriteCell##M(WORD wAddress, BYTE bValue) { return KLineEepromWriteCell(&(mod), wAddress, bValue); }

// The common "do nothing" slots of every K-Line module: operating modes,
// supply voltage, glow plug, CO2 and debug.
#define DEFINE_KLINE_EMPTY_SLOTS(M)                                                            \
    DEFINE_ABSENT_SETTING_SLOTS(M)                                                             \
    DEFINE_ABSENT_CO2_SLOTS(M)                                                                 \
    DEFINE_ABSENT_DEBUG_SLOTS(M)

// As DEFINE_KLINE_EMPTY_SLOTS for a module with operating modes of its own.
#define DEFINE_KLINE_EMPTY_SLOTS_BUT_MODES(M)                                                  \
    void SetSupplyVoltage##M(DWORD) {}                                                         \
    void SetGlowPlugResistance##M(DWORD) {}                                                    \
    DEFINE_ABSENT_CO2_SLOTS(M)                                                                 \
    DEFINE_ABSENT_DEBUG_SLOTS(M)
