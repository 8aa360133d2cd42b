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

struct KLineModule;

// What differs between the K-Line modules; constant per module.
struct KLineModuleValues {
    const char* pszWord;               // "Orvik": ExitOrvik() -1- ...
    const char* pszTraceSource;        // "DeviceOrvik"
    const KLineLineConstants* pLine;
    const MsgTableEntry* pTable;
    DWORD nEntries;
    const MsgResultRule* pResults;     // KRX_* and any of the module's own
    DWORD nResults;
    const ParDefinition* pParDefs;
    DWORD nParDefs;
    DWORD iAdapterSerialRow;           // "Serial number USB adapter"
    DWORD iFaultCountRow;              // pfnHasFaults
    DWORD dwClearFaultsBit;
    DWORD dwEepromReadBits;            // request bits of a read job
    DWORD dwEepromWriteBits;           // of a write job (diagnostic mode, download, write)
    DWORD dwEepromWriteDoneBits;       // after a successful write (diagnostic mode off)
    DWORD dwWakeupPauseMs;             // before the wake-up pattern
    BOOL (*pfnWakeupPattern)(ComPort* pPort);
    BOOL fRevisionInTitle;             // the adapter's revision goes into the frame title
    BYTE bConnectVariant;              // bVariant at every connect
    DWORD dwConnectAttempts;           // connection attempts before giving up
    DWORD dwReconnectPauseMs;
    DWORD dwSlowPeriodMs;
    BOOL (*pfnEepromGetInfo)(EepromJob* pJob);
    WORD wCellEnd;                     // single cells from this address on are refused
    const OverviewItem* pOverview;
    DWORD nOverview;
    void (*pfnOnStart)();              // the module's own run variables, at every start
    void (*pfnModuleStep)(DWORD dwState);   // further schedule states; null: none
    BOOL fSixthEvent;                  // hevCmdDone for command answers
    // At start, after every row was made available and valid: the rows the
    // module keeps unavailable until an answer fills them. Null: none.
    void (*pfnAfterPrepare)();
    // The unit is reached over the COM port only, also with an adapter present.
    BOOL fComOnly;
};

// One K-Line module's state: its line, threads, events and the run.
struct KLineModule {
    const KLineModuleValues* pValues = nullptr;   // Init
    KLineLink link;

    HANDLE hevJobDone = nullptr;       // auto: an EEPROM job ended (Init)
    HANDLE hevCmdDone = nullptr;       // auto: a command answer (Init, fSixthEvent)
    HANDLE hScheduleThread = nullptr;  // Init
    volatile BOOL fSchedDone = FALSE;  // schedule thread, its last act
    volatile BOOL fStopPending = FALSE; // stop left the line and base to a stuck thread

    volatile DWORD dwReqFlags = 0;     // every thread, interlocked bit operations
    volatile DWORD SchedState = SS_IDLE;   // schedule thread (start, while stopped)
    volatile LONG lRestartInit = 0;    // slots ask the schedule thread to run the initial pass again
    volatile BYTE bVariant = 0;        // schedule thread
    volatile BOOL fConnected = FALSE;  // start-communication handler (schedule thread)
    BYTE cConnect = 0;                 // schedule thread
    volatile BOOL fProbe = FALSE;      // probe slot
    volatile BOOL fProbeOk = FALSE;    // schedule thread
    volatile BOOL fProbeBad = FALSE;   // schedule thread
    EepromJob* volatile pJob = nullptr;    // EEPROM slots, before the request bits
    volatile BOOL fJobFailed = FALSE;  // schedule thread (slots clear it before a job)
    volatile WORD wCurCell = 0;        // schedule thread
    volatile WORD wKeyword = 0;        // schedule thread
    FreeTelegram FreeTele = {};        // free-telegram slot, before lFreeReq
    volatile LONG lFreeReq = 0;        // slot sets, schedule thread takes
    volatile DWORD dwSlowPeriodMs = 0; // start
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

// The slots the modules share.
void KLineInit(KLineModule* pModule, const KLineModuleValues* pValues);
void KLineExit(KLineModule* pModule);
void KLineStart(KLineModule* pModule);
void KLineStop(KLineModule* pModule);
BOOL KLineIsRunning(const KLineModule* pModule);
BOOL KLineProbe(KLineModule* pModule);
BOOL KLineHasFaults(const KLineModule* pModule);
void KLineClearFaults(KLineModule* pModule);
int KLineGetOverviewLayout(const KLineModule* pModule, const OverviewItem** ppItems);
// Blocks the calling (data-set) thread until the job ends, the run stops or
// the module exits; refused at once while no diagnosis runs.
BOOL KLineEepromRead(KLineModule* pModule, EepromJob* pJob);
BOOL KLineEepromWrite(KLineModule* pModule, EepromJob* pJob);
BOOL KLineEepromReadCell(KLineModule* pModule, WORD wAddress, BYTE* pbValue);
BOOL KLineEepromWriteCell(KLineModule* pModule, WORD wAddress, BYTE bValue);
BOOL KLineGetTelegramAddresses(const KLineModule* pModule, BYTE* pabTargetSource);
// Refuses (0, nothing sent) a null telegram, 0 data bytes and more than the
// line's bMaxData.
BOOL KLineSendFreeTelegram(KLineModule* pModule, const FreeTelegram* pTelegram);

// Whether a probe is running (handlers stay silent then).
inline BOOL KLineProbing(const KLineModule* pModule)
{
    return pModule->fProbe;
}

// The common "do nothing" slots of every K-Line module: operating modes,
// supply voltage, glow plug, CO2 and debug.
#define DEFINE_KLINE_EMPTY_SLOTS(M)                                                            \
    DEFINE_ABSENT_SETTING_SLOTS(M)                                                             \
    DEFINE_ABSENT_CO2_SLOTS(M)                                                                 \
    DEFINE_ABSENT_DEBUG_SLOTS(M)
