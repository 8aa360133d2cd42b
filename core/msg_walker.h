// Message-table walker: the one implementation of what every request/answer
// device module does with its constant message tables. The schedule thread of
// a module hands the walker its world once (the tables by walk, the request
// words, the schedule-state word, the version or variant byte, an exchange
// function that returns the answer, and the map from answer-handler results
// to schedule states) and calls one walk step per pass of its own state
// machine: the initial pass, the SLOW, FAST and EVENT parts of the cycle, and
// the execution of a single entry (the modules' fExecMsgTableEntry).
//
// It lives in core/ beside the serial layer and the wake-up patterns because
// modules of three families build on it: DeviceNBus (four tables, two request
// words), the Quillon and Fernlink modules of the N-Bus family and the K-Line
// frame (one MsgTableEntry table walked by four indices, one request word).
// What differs between them is a rule of MsgWalkRules or a field of the world,
// never a branch on the module; a module's own work around the walks (the
// keep-alive, the end of the initial pass, the probe verdict, the link-error
// state) stays in the module.
//
// Threads: every function that runs an entry or moves a walk runs on the
// module's schedule thread, which owns the MsgWalk and the state word. The
// request words are changed by every thread, only through MsgSetRequestBits
// and MsgClearRequestBits (one interlocked read-modify-write each, so a bit
// set by a slot while the walk clears another entry's bits is never lost).
#pragma once
#include <windows.h>

#include "core/timing.h"

// Schedule classes of an entry (dwSchedule); 0: only on request.
const DWORD MSG_INIT = 1;
const DWORD MSG_FAST = 2;
const DWORD MSG_SLOW = 4;
const DWORD MSG_ALL_CLASSES = MSG_INIT | MSG_FAST | MSG_SLOW;
// A FAST entry sent only while the module says the heater is on (the
// world's fast classes include it then); never in the initial pass.
const DWORD MSG_HEATER_ON = 8;

const DWORD kMsgPayloadBytes = 32;     // abMsg of every record type
// The working copy a builder may overwrite and extend: the largest of the
// modules' transmit buffers (260 for the K-Line modules, 256 for the N-Bus).
const DWORD kMsgWorkBytes = 260;
// Request words of a module: DeviceNBus has two (one 64-bit set), the
// MsgTableEntry modules one.
const DWORD kMsgMaxRequestWords = 2;

// Request builder: pbMsg is a working copy of the entry's payload in a
// kMsgWorkBytes buffer, cbMsg the entry's length; it may overwrite and extend
// the copy and returns the payload length to send, 0 to skip the entry
// (counted as done, nothing is sent). Schedule thread.
typedef DWORD (*MsgOnTxFunc)(BYTE* pbMsg, DWORD cbMsg);

// Answer handler: the answer as the module's exchange function hands it over
// (DeviceNBus: from the command byte up to the last data byte). Returns a
// result the world's result map knows. Schedule thread.
typedef int (*MsgOnRxFunc)(const BYTE* pbAnswer, DWORD cbAnswer);

// The record of the Quillon, Fernlink and K-Line tables: one request bit.
// bVerMin/bVerMax: an inclusive version window (MWIN_VERSION), or bVerMin a
// variant selector and bVerMax unused (MWIN_VARIANT).
struct MsgTableEntry {
    BYTE abMsg[kMsgPayloadBytes];  // request bytes, command first; placeholders 00
    DWORD cbMsg;
    DWORD dwSchedule;              // MSG_* bits or 0
    DWORD dwReqBit;                // bit of the request word; 0: never requested
    MsgOnTxFunc OnTxFunc;          // none: abMsg goes out as it stands
    MsgOnRxFunc OnRxFunc;          // none: the entry is done once exchanged
    BYTE bVerMin;
    BYTE bVerMax;
};

// The same record without the window bytes: the entry fits every unit.
struct ShortMsgTableEntry {
    BYTE abMsg[kMsgPayloadBytes];
    DWORD cbMsg;
    DWORD dwSchedule;
    DWORD dwReqBit;
    MsgOnTxFunc OnTxFunc;
    MsgOnRxFunc OnRxFunc;
};

// What the walker reads of an entry, whatever its table's record type.
struct MsgEntryView {
    const BYTE* pbMsg;
    DWORD cbMsg;
    DWORD dwSchedule;
    DWORD adwReqBits[kMsgMaxRequestWords];   // bits of each request word
    MsgOnTxFunc OnTxFunc;
    MsgOnRxFunc OnRxFunc;
    BYTE bVerMin;
    BYTE bVerMax;
};

// Fills *pView from entry iEntry of the table at pvEntries. One reader per
// record type; MsgReadTableEntry reads MsgTableEntry tables.
typedef void (*MsgEntryReader)(const void* pvEntries, DWORD iEntry, MsgEntryView* pView);
void MsgReadTableEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView);
void MsgReadShortTableEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView);

struct MsgTable {
    const void* pvEntries;
    DWORD nEntries;
    MsgEntryReader pfnRead;
};

// The four walks; each looks at the table the world gives it (the same table
// may serve all four).
enum MsgWalkKind {
    MWK_INIT,
    MWK_FAST,
    MWK_SLOW,
    MWK_EVENT,
    kMsgWalkKinds,
};

// How an entry's window bytes decide whether it fits the connected unit.
enum MsgWindowRule {
    MWIN_VERSION,   // bVerMin <= version byte <= bVerMax
    MWIN_VARIANT,   // bVerMin 0, variant byte 0, or the two equal
};

// The FAST part of a cycle.
enum MsgFastRule {
    // Eligible entries run back to back; the first entry outside its window
    // ends the part (so every table needs one outside each unit's window).
    MFR_RUN_ON,
    // One index per cycle, eligible or not; an entry not done comes again.
    MFR_ONE_PER_CYCLE,
};

// The SLOW part when the slow period has run out and the entry at the walk's
// position does not fit.
enum MsgSlowSkipRule {
    MSS_ON_TO_FAST,    // costs no period: the next entry is looked at next cycle
    MSS_NEXT_AT_ONCE,  // the next entry is looked at in the next pass
};

// The SLOW part after an entry ran (and the period was restarted).
enum MsgSlowRunRule {
    MSR_STAY,          // the next pass finds the period running and goes on
    MSR_ON_TO_FAST,    // on to the FAST part at once, unless the entry moved the state
};

// What ends the EVENT part besides fEventEndsWhenIdle.
enum MsgEventEndRule {
    MEE_LOOKED_AT,     // a table's worth of entries looked at, run or passed over
    MEE_PASSED_OVER,   // a table's worth passed over without a request; an entry that ran does not count
};

// What the walks of a module do differently from those of another; constant.
struct MsgWalkRules {
    MsgWindowRule window;
    DWORD dwInitClasses;          // MSG_* bits that put an entry into the initial pass
    MsgFastRule fast;
    MsgSlowSkipRule slowSkip;
    MsgSlowRunRule slowRun;
    BOOL fEventEndsWhenIdle;      // the EVENT part ends at once while no request bit is set
    DWORD dwHandOverPauseMs;      // sleep where a part hands the cycle on; 0 none
    DWORD dwFastWrapPauseMs = 0;  // sleep when the FAST walk starts the table again; 0 none
    MsgEventEndRule eventEnd = MEE_LOOKED_AT;
    // The walks write no trace lines: a module whose time-critical thread
    // walks between the bytes of its exchange traces its own steps.
    BOOL fQuiet = FALSE;
};

// What a handler result does to the entry and the schedule.
enum MsgResultAction {
    MRA_DONE,     // the entry is done
    MRA_AGAIN,    // not done, the state stays: the walk tries the entry again
    MRA_STATE,    // not done, the schedule goes to dwState
    MRA_WAIT,     // wait for a further answer without sending again
};

struct MsgResultRule {
    int iResult;
    MsgResultAction action;
    DWORD dwState;   // MRA_STATE only
};

// The exchange of one entry: sends cbPayload bytes of pbPayload (0 bytes:
// sends nothing and waits for a further answer) and waits for the answer.
// TRUE with *ppbAnswer/*pcbAnswer what the handler is to see, valid until the
// next exchange; FALSE when the exchange failed (the module's line has
// reported why). Blocks; schedule thread.
typedef BOOL (*MsgExchangeFunc)(void* pvContext, const BYTE* pbPayload, DWORD cbPayload, const BYTE** ppbAnswer,
                                DWORD* pcbAnswer);

// Schedule states the walks move between.
struct MsgWalkStates {
    DWORD dwRun1;        // the cycle's start (free telegram, keep-alive: the module's)
    DWORD dwRun2;        // SLOW
    DWORD dwRun3;        // FAST
    DWORD dwRun4;        // EVENT
    DWORD dwLinkError;   // a failed exchange
};

// A module's world, handed to every walk call; constant (its pointers lead
// to the module's record).
struct MsgWalkWorld {
    const MsgWalkRules* pRules;
    MsgTable aTables[kMsgWalkKinds];
    // The request words; unused ones null. An entry's adwReqBits[k] belong
    // to word k.
    volatile DWORD* apdwRequestWords[kMsgMaxRequestWords];
    volatile DWORD* pdwState;              // the schedule-state word
    const volatile BYTE* pbVersion;        // version byte, or the variant byte
    const volatile DWORD* pdwSlowPeriodMs; // read at every restart of the period
    MsgWalkStates states;
    const MsgResultRule* pResults;         // results not listed: MRA_AGAIN
    DWORD nResults;
    MsgExchangeFunc pfnExchange;
    // Initialisation progress: called with the position (the INIT index
    // before each initial-pass entry, then one step on per index a walk
    // passes). Null: none.
    void (*pfnProgress)(void* pvContext, LONG lPosition);
    volatile BOOL* pfFastCycleDone;        // set when the FAST walk wraps; null: none
    void* pvContext;                       // handed to the exchange and progress
    const char* pszTraceSource;
    const char* pszThreadName;             // in the trace of the state hand-overs
    // Idle wait: called at the end of a cycle when nothing can be sent before
    // the slow period runs out (no FAST entry fits the unit, or every one
    // that fits was run in a row without its builder sending, and no EVENT
    // entry that fits is requested), with that period's rest in ms (> 0). It returns at the latest
    // then, and earlier on whatever the module knows may need the line (a
    // request, a free telegram, its keep-alive, a stop or exit). Without it
    // such a cycle hands on at once and the schedule spins until the period
    // ends. Null: none. Schedule thread.
    void (*pfnIdleWait)(void* pvContext, DWORD dwBoundMs);
    // The classes that make an entry due in the FAST walk (MSG_FAST, and a
    // class of the module's own while its condition holds); null: MSG_FAST.
    const volatile DWORD* pdwFastClasses = nullptr;
    // Whether the module's own part of a cycle (its free telegram, its
    // keep-alive, its cycle hook) has nothing to do now. With it, a FAST
    // part that would send nothing does not hand the schedule on to a
    // cycle that sends nothing either: while no requested EVENT entry fits,
    // the slow period runs and this says so, the walk goes straight on to
    // the next FAST entry that fits, as the empty cycles between would have
    // (the line carries the same; the passes and their trace lines of the
    // empty cycles are saved); and while no FAST entry fits, a SLOW entry
    // outside its window (MSS_ON_TO_FAST) is followed by the next in the
    // same pass. Null: every cycle runs. Schedule thread.
    BOOL (*pfnNothingDue)(void* pvContext) = nullptr;
};

// Where the walks stand; the schedule thread's, reset at every connect.
struct MsgWalk {
    DWORD i;          // initial pass
    DWORD iFast;
    DWORD cFastRun;   // FAST entries run in this cycle's FAST part (MFR_RUN_ON)
    DWORD cFastSilent; // FAST entries run in a row whose builder sent nothing
    DWORD iSlow;
    DWORD iEvent;
    DWORD cEvent;     // EVENT entries looked at in this visit
    DWORD cSlowSkips; // SLOW entries passed over in a row (MSS_NEXT_AT_ONCE)
    LONG lProgress;
    MsTimeout tmrSlow;
};

// All positions 0, the slow period not started (it reads as run out).
void MsgWalkReset(MsgWalk* pWalk);

// Sets / clears dwMask in a request word: one interlocked read-modify-write.
// Any thread.
void MsgSetRequestBits(volatile DWORD* pdwWord, DWORD dwMask);
void MsgClearRequestBits(volatile DWORD* pdwWord, DWORD dwMask);

// Whether a request word of the world shares a bit with the entry's mask.
// Any thread.
BOOL MsgEntryRequested(const MsgWalkWorld* pWorld, const MsgEntryView* pEntry);

// Whether walk kind may run the entry now with version (or variant) byte
// bVersion: the window rule, and by walk: INIT a class of dwInitClasses or a
// pending request bit, FAST a class of the world's fast classes, SLOW MSG_SLOW, EVENT a pending request
// bit alone. Any thread.
BOOL MsgEntryEligible(const MsgWalkWorld* pWorld, MsgWalkKind kind, const MsgEntryView* pEntry, BYTE bVersion);

// Clears the entry's bits from the request words; a walk calls it just before
// it runs an eligible entry. Any thread.
void MsgTakeRequest(const MsgWalkWorld* pWorld, const MsgEntryView* pEntry);

// Runs entry iEntry of pTable (fExecMsgTableEntry): builds the payload,
// exchanges it and calls the handler with the answer. TRUE when the entry is
// done (a result mapped to MRA_DONE, a builder that returned 0, or an entry
// without a handler once exchanged); FALSE
// after a failed exchange (state dwLinkError) or any other result (the state
// it maps to, or unchanged). Blocks for the exchange; schedule thread.
BOOL MsgExecEntry(const MsgWalkWorld* pWorld, const MsgTable* pTable, DWORD iEntry);

// One pass of the initial pass: the entry at the walk's position runs when
// eligible (the position moves on once it is done), else is passed over.
// TRUE instead, with the position back at 0, once the table is through: the
// module then finishes the pass (and starts the slow period).
BOOL MsgWalkInit(const MsgWalkWorld* pWorld, MsgWalk* pWalk);

// One pass of the SLOW part (state dwRun2): while the slow period runs, on
// to dwRun3; else the entry at the walk's position runs when eligible and
// restarts the period (MsgSlowRunRule), or is passed over (MsgSlowSkipRule;
// the entries a pass looks at next at once are looked at in the same pass).
void MsgWalkSlow(const MsgWalkWorld* pWorld, MsgWalk* pWalk);

// One pass of the FAST part (state dwRun3) by MsgFastRule; at the table's
// end the walk wraps and sets *pfFastCycleDone. Hands on to dwRun4.
void MsgWalkFast(const MsgWalkWorld* pWorld, MsgWalk* pWalk);

// One pass of the EVENT part (state dwRun4): the entries at the walk's
// position that are not requested or not in their window are passed over in
// the same pass, up to the first that is, which runs; after a whole table's
// worth of entries (or, with fEventEndsWhenIdle, while no bit is set) back
// to dwRun1, first through the world's idle wait when the next cycle would
// find nothing to send (MsgEventEndRule says what counts towards the
// table's worth). An entry that ran without being done stays at the
// position.
void MsgWalkEvent(const MsgWalkWorld* pWorld, MsgWalk* pWalk);

// Starts the slow period (the end of the initial pass).
void MsgWalkStartSlowPeriod(const MsgWalkWorld* pWorld, MsgWalk* pWalk);
