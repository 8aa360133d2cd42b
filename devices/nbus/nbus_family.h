// What the modules of the N-Bus family share around their schedules: the
// step after a link failure (what it clears, how often it connects again), a
// run's hold on its line and parameter base (a stop frees them only once no
// thread of the module is inside a step), and for the MsgTableEntry members
// (the Quillon, the Fernlink) the texts of a negative answer and the
// free-telegram sender. Each module describes itself in a constant record;
// what differs between them is a field of it, never a branch on the module.
#pragma once
#include <windows.h>

#include "core/device_types.h"

class NBusLink;
struct NBusEepromFamily;

// A run's hold: the line and the parameter base, kept while a thread of the
// module may still use them.
struct NBusRunHold {
    NBusLink* pLink;
    BOOL* pfStopPending;                 // a stop left line and base to a stuck thread
    DWORD (*pfnStopQuietBoundMs)();      // how long a stop waits for the threads
    void (*pfnBeforeFree)();             // called just before the freeing; null: none
    const char* pszTraceSource;
    const char* pszStopName;             // the stop, as its trace names it
};

// Test seam: every module's stop calls pfnHook (with the module's link) on
// its own thread just before it frees what the module's threads use, after
// it has waited for them. Null in the program. Set it while no module runs.
typedef void (*NBusRunFreeingHook)(const NBusLink* pLink);
void NBusSetRunFreeingHook(NBusRunFreeingHook pfnHook);

// Frees line and base now (the caller knows the module's threads are out).
void NBusFreeRun(const NBusRunHold* pHold);
// Frees what a stop had to leave, once the stuck thread is out of its step.
// TRUE when nothing is left pending.
BOOL NBusFinishPendingStop(const NBusRunHold* pHold);
// After the link's Stop: waits for the threads to leave their steps, then
// frees; past the bound frees nothing and leaves the stop pending.
void NBusStopAndFree(const NBusRunHold* pHold);
// The module's exit, its threads ended: a base a stop left is freed.
void NBusExitFreePending(const NBusRunHold* pHold);

// The schedule of a heater module of the family, as its link-failure step
// needs it.
struct NBusFamilySchedule {
    NBusLink* pLink;
    volatile DWORD* piSchedState;        // SS_CONNECT, SS_IDLE are the family's
    volatile BYTE* pbReconnects;
    volatile BOOL* pfNoReconnect;
    volatile BOOL* pfProbe;
    volatile BOOL* pfProbeMismatch;
    volatile DWORD* pdwOperatingMode;
    // The module's request words (word 1 holds the heater-off and the
    // component-test bits).
    void (*pfnSetRequest)(int iWord, DWORD dwMask);
    void (*pfnClearRequest)(int iWord, DWORD dwMask);
    // A failure clears every request, but a pending heater-off or
    // component-test stop, which it asks for again; else the requests stay
    // and only those two are asked for again.
    BOOL fFailureClearsRequests;
    volatile BOOL* pfOffUndelivered;
    volatile BOOL* pfTestStopUndelivered;
    DWORD dwOffBit;
    DWORD dwTestStopBit;
    const NBusEepromFamily* pEeprom;     // its job fails, its line comes back
    volatile BOOL* pfCO2Failed;          // a waiting CO2 step fails
    HANDLE* phevCO2Job;
    BYTE bLinkErrorLimit;                // connects before the diagnosis gives up
    DWORD dwReconnectPauseMs;
    const char* pszTraceSource;
};

// The step of state SS_LINK_ERROR. Schedule thread.
void NBusFamilyLinkFailure(const NBusFamilySchedule* pSchedule);
// Its part on the request words: what a failure clears and what it asks for
// again. Schedule thread.
void NBusFamilyRequestsAfterFailure(const NBusFamilySchedule* pSchedule);

// A negative answer [7F][command][code] is shown with its text (no quiet
// flag in these modules). TRUE for a negative answer. Schedule thread.
BOOL NBusFamilyShowNegative(const BYTE* pb, DWORD cb);

// Sends *pTele over pLink with its own address pair (the frame told before
// and after when its answer is to be shown) and waits for the answer.
// FALSE after a failed exchange. Blocks; schedule thread.
BOOL NBusFamilyTxFreeTelegram(NBusLink* pLink, const FreeTelegram* pTele);
