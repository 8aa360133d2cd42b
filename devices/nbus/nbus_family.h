// What the modules of the N-Bus family share around their schedules: the
// step after a link failure (what it clears, how often it connects again), a
// run's hold on its line and parameter base (a stop frees them only once no
// thread of the module is inside a step), and for the MsgTableEntry members
// (the Quillon, the Fernlink) the texts of a negative answer and the
// free-telegram sender. Each module describes itself in a constant record;
// what differs between them is a field of it, never a branch on the module.
#pragma once
#include <windows.h>

#include <initializer_list>

#include "core/device_types.h"

class NBusLink;
struct NBusEepromFamily;
struct NBusLineConstants;
struct MsgWalk;
struct NusbVersion;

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

// The schedule of a module of the family, as its link-failure step needs it.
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
    volatile BOOL* pfOffUndelivered;     // null: the module sends no heater-off
    volatile BOOL* pfTestStopUndelivered;// null: no component test
    DWORD dwOffBit;
    DWORD dwTestStopBit;
    const NBusEepromFamily* pEeprom;     // its job fails, its line comes back; null: no data set
    void (*pfnJobFailed)();              // the module's own job waiters fail; null: none
    volatile BOOL* pfCO2Failed;          // a waiting CO2 step fails; null: no CO2 step
    HANDLE* phevCO2Job;
    // Connects before the diagnosis gives up; the pause before each is the
    // line's (NBusLineConstants::dwReconnectPauseMs of the link's constants).
    BYTE bLinkErrorLimit;
    const char* pszTraceSource;
};

// The step of state SS_LINK_ERROR. Schedule thread.
//
// Every module of the family numbers its connect, initial-pass, link-error
// and idle states as SS_* does, so one step serves them all.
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

// The one rule of the family for a free telegram's length: 1 data byte at
// least, and no more than the frame carries and, where an answer is
// awaited, than the module's receiver takes back (its answer's length
// limit less the checksum: 31 on the Quillon's and the Fernlink's lines),
// since the echo and the answer of a longer one could never be taken.
// pAnswerLine null: no answer is awaited (the bus monitor). A telegram
// that breaks it is refused with the line 22003 "Invalid message length!";
// FALSE then, and nothing is to be sent. Any thread.
BOOL NBusFamilyFreeTelegramFits(const FreeTelegram* pTele, const NBusLineConstants* pAnswerLine);

// The connect of a module of the family, as its connect step needs it.
struct NBusFamilyConnect {
    NBusLink* pLink;
    // The line's report hook (the Fernlink's dialog status line) hears the
    // wake-up note and its failure as the protocol does.
    const NBusLineConstants* pConst;
    volatile DWORD* piSchedState;
    MsgWalk* pWalk;                      // every walk from its first entry
    NusbVersion* pUsbVersions;           // the adapter's versions, read at the connect
    DWORD dwAdapterSerialRow;            // its serial number's parameter row
    DWORD dwAdapterSettleMs;             // after the adapter's start, before the first telegram; 0 none
    DWORD dwProgressRange;               // the initial pass's progress range
    // The progress opens before the line is prepared (the adapter's firmware
    // download takes seconds), else once the line is there.
    BOOL fProgressBeforeLine;
    void (*pfnNewConnection)();          // the module's own part of a new connection; null: none
};

// The step of state SS_CONNECT: over the adapter firmware, version check,
// start and serial number (a reconnect keeps the open adapter; a failure is
// shown and stops the diagnosis, state SS_IDLE); over COM the receiver
// parked and the fast wake-up pattern (a failure is a link error). Then
// version 0, the walks reset and state SS_INIT. Blocks for the line's
// preparation; schedule thread.
void NBusFamilyConnectStep(const NBusFamilyConnect* pConnect);

// The idle wait of a module of the family (its walker world's pfnIdleWait
// calls it with the walker's bound): waits on the module's wake event at
// most the module's wait (pfnWaitMs shortens the bound by the module's own
// timers, 0 when something wants the line now), and not at all once the run
// has ended. Schedule thread.
struct NBusFamilyIdle {
    NBusLink* pLink;
    HANDLE* phevWake;                    // set by whoever wants the line
    DWORD (*pfnWaitMs)(DWORD dwBoundMs);
};
void NBusFamilyIdleWait(const NBusFamilyIdle* pIdle, DWORD dwBoundMs);
// The walker's pfnNothingDue of a module of the family: the run is on and
// the module's pfnWaitMs would wait (no free telegram, no keep-alive or
// other request of its own is due). Schedule thread.
BOOL NBusFamilyNothingDue(const NBusFamilyIdle* pIdle);
// Ends the module's idle wait (or its next one at once). Any thread.
void NBusFamilyWake(const NBusFamilyIdle* pIdle);

// The walker's exchange of a module of the family (its world's pfnExchange
// calls it): sends pbPayload over pLink and hands the handler the answer
// from its command byte up to its last data byte; pfnOnAnswer (null: none)
// sees every good answer's whole telegram first. An answer without even a
// command byte is a failed exchange. Blocks; schedule thread.
BOOL NBusFamilyExchange(NBusLink* pLink, void (*pfnOnAnswer)(const BYTE* pbTelegram, DWORD cbTelegram),
                        const BYTE* pbPayload, DWORD cbPayload, const BYTE** ppbAnswer, DWORD* pcbAnswer);
// The walker's progress (MsgWalkWorld::pfnProgress): the initial pass's
// position in the progress dialog. Schedule thread.
void NBusFamilyWalkerProgress(void* pvContext, LONG lPosition);

// Component-test record entry i: a parameter row's name and unit with the
// value's decimals and divisor, or a string's text up to its line break.
void NBusFamilyComponentFromRow(ComponentTestInfo* pInfo, DWORD i, DWORD dwRow, DWORD nDecimals, DWORD nDivisor);
void NBusFamilyComponentFromString(ComponentTestInfo* pInfo, DWORD i, UINT idText);
// The ranges of a filled record: 45 carries the set value in 16 bits and
// the run time in one byte.
void NBusFamilyComponentLimits(ComponentTestInfo* pInfo);

// What the answer handlers of the MsgTableEntry members read and write
// alike: pb is the answer from its command byte, cb its length (L - 1).
namespace NBusAnswer {
inline DWORD LengthByte(DWORD cb)
{
    return cb + 1;
}
// The positive answer to bCmd (and its page).
bool IsAnswer(const BYTE* pb, DWORD cb, BYTE bCmd);
bool IsPage(const BYTE* pb, DWORD cb, BYTE bCmd, BYTE bPage);
void SetU(DWORD dwRow, DWORD dwValue);
void SetT(DWORD dwRow, const wchar_t* psz);
void Hide(DWORD dwRow);
void HideRange(DWORD dwFirst, DWORD dwLast);
void HideList(std::initializer_list<DWORD> rows);
}  // namespace NBusAnswer
