// The broadcast-listener frame: the shared design of the modules whose
// heater never answers a request and repeats its status block by itself
// (Hestor E1/E2, Kobran, Dravik). The tester listens on the COM port or the
// adapter's neutral UART, synchronises on the block's start byte, checks
// keyword and lengths, decodes the block into parameters and ends the
// diagnosis when the blocks stop coming. It acts on the heater only by
// driving the line to the break level: timed pulses clear the fault memory,
// held levels lead the heater through its component test.
//
// One ListenerModule record per module (each module file owns one and its
// constant ListenerValues); the records share code, never state. What
// differs between the modules is a field of ListenerValues, never a branch
// on the module.
//
// Threads. The thread that selects the device calls ListenerInit and
// ListenerExit; the user-interface thread (or the search thread, for the
// probe) calls the slots; each record runs a link thread (receives and
// decodes, pulses) and a test thread (the component test), both created by
// ListenerInit. The link thread and the test thread are the only ones that
// touch the line between start and stop; Stop waits until both have left
// it before it closes the port or the adapter.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/devices.h"
#include "core/line_thread.h"
#include "core/parbase.h"
#include "core/parvalues.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/timing.h"
#include "nusblib/NUSBLib.h"

// ---- the block --------------------------------------------------------------------

const BYTE kListenerStartByte = 0x55;
const DWORD kListenerKeywordOffset = 1;
const DWORD kListenerIdentOffset = 3;      // six identification bytes
const DWORD kListenerIdentBytes = 6;
const DWORD kListenerTestProgramOffset = 6;
const DWORD kListenerNameOffset = 7;       // three characters
const DWORD kListenerNameChars = 3;
const DWORD kListenerFaultOffset = 10;     // current fault
const DWORD kListenerCountOffset = 11;     // n, the stored faults
const DWORD kListenerStoredOffset = 12;
const DWORD kListenerHeadBytes = 12;       // start byte to n
const BYTE kListenerMaxStored = 7;
const BYTE kListenerNFourMark = 0xFF;      // Kobran: n 0xFF is read as 4
const BYTE kListenerNFourValue = 4;
const DWORD kListenerTrailingBytes = 3;
const BYTE kListenerNoState = 0xFF;      // bLastState before the first block
const BYTE kListenerNoFault = 0x00;
const BYTE kListenerNoFaultToo = 0xFF;
// The longest block: n 7, m 4 and the three further bytes.
const DWORD kListenerMaxBlockBytes = 13 + kListenerMaxStored + 2 * 4 + kListenerTrailingBytes;
const DWORD kListenerBufferBytes = 256;
const DWORD kListenerMaxKeywords = 5;

// When the block has its three further bytes after the value pairs.
enum ListenerTrailing {
    LTR_NEVER,      // Hestor
    LTR_ALWAYS,     // Dravik
    LTR_SHORT_ONLY, // Kobran: only the m = 3 block
};

// A module's block rules.
struct ListenerBlockRules {
    WORD awKeywords[kListenerMaxKeywords];   // byte 1 x 256 + byte 2
    DWORD cKeywords;
    BOOL fNFFAsFour;
    ListenerTrailing trailing;
};

enum ListenerBlockResult {
    LBR_NEED_MORE,     // *pcbNeeded bytes in all are needed before the next check
    LBR_COMPLETE,      // *pcbNeeded is the block's length
    LBR_NOT_START,     // the first byte is not the start byte
    LBR_BAD_KEYWORD,   // 22027
    LBR_BAD_LENGTH,    // n above 7 or m not 3 or 4: 22003
};

// Checks the cb bytes received so far of one block (pb[0] the start byte)
// against the rules; pure. A Kobran n of 0xFF is written back as 4 into
// pbBlock. The caller reads exactly *pcbNeeded bytes in all before it asks
// again, so each check sees a whole field.
ListenerBlockResult ListenerCheckBlock(const ListenerBlockRules& rules, BYTE* pbBlock, DWORD cb, DWORD* pcbNeeded);

// ---- the module -------------------------------------------------------------------

struct ListenerModule;

// How the component test of a module runs.
enum ListenerTestKind {
    LTK_GUIDED,     // Kobran, Dravik: the test thread drives the line itself
    LTK_LINK_HELD,  // Hestor: the link thread holds the line while fTestRunning
};

// A module's constants. Parameter rows follow one pattern in all three
// tables from the count of faults on: current fault and code, seven stored
// fault and code pairs, device state, adapter serial.
struct ListenerValues {
    const char* pszTraceName;             // thread names in traces
    DWORD dwComBaud;                      // COM line; the adapter's neutral UART always runs 1200 Bd
    ListenerBlockRules rules;
    const ParDefinition* pParDef;
    DWORD cPars;
    DWORD iParFaultCount;
    BYTE (*pfnMapFault)(BYTE bRaw);       // fault byte to fault code; 255 unlisted
    // Decodes the values from byte k = 13 + n of a checked block of cb
    // bytes; link thread.
    void (*pfnDecodeValues)(ListenerModule& mod, const BYTE* pbBlock, DWORD cb, DWORD k);
    ListenerTestKind testKind;
    DWORD (WINAPI* pfnTestThread)(LPVOID pvModule);   // LTK_LINK_HELD: the module's own
    const OverviewItem* pOverview;
    int cOverviewItems;
};

// Rows relative to the count of faults.
inline DWORD ListenerParCurrentFault(const ListenerValues& v) { return v.iParFaultCount + 1; }
inline DWORD ListenerParStoredFault(const ListenerValues& v, DWORD i) { return v.iParFaultCount + 3 + 2 * i; }
inline DWORD ListenerParDeviceState(const ListenerValues& v) { return v.iParFaultCount + 17; }
inline DWORD ListenerParAdapterSerial(const ListenerValues& v) { return v.iParFaultCount + 18; }

// Link-thread states. The Hestor hold states exist in every module but are
// reached only with LTK_LINK_HELD.
enum ListenerLinkState : DWORD {
    LLS_IDLE = 0,
    LLS_CONNECT = 1,
    LLS_SYNC = 2,
    LLS_BODY = 3,       // the keyword and the rest of the block, field by field
    LLS_BLOCK = 5,
    LLS_CLEAR = 6,
    LLS_HOLD = 7,       // LTK_LINK_HELD
    LLS_HOLDING = 8,
    LLS_FAILURE = 9,
};

// The threads that use the line, as the step bookkeeping counts them.
enum ListenerStepKind : DWORD {
    LSK_LINK,
    LSK_TEST,
};

// A module's state; written as the comments say. Reset as a whole (but for
// the handles of Init) at every start.
struct ListenerModule {
    const ListenerValues* pValues;       // constant
    // The line the module listens on, a COM port (user-interface thread at
    // start) or the adapter's neutral UART (link thread at connect), both
    // closed by stop; the steps that use it (ListenerStepKind, each thread
    // its own); the run event (manual reset, Init/Exit; set while the
    // diagnosis runs: start, stop) and the exit flag (Exit).
    OwnThreadsLine line;
    // Init/Exit (selecting thread).
    HANDLE hevTest;                      // manual reset; the test thread has work
    HANDLE hevStop;                      // manual reset; set by stop and exit, ends the line's waits
    // Manual reset; set by exit: ends the test thread's wait for work, which
    // has no bound, so that a test thread with nothing to do makes no
    // server request (under Wine every wait is one) until there is work.
    HANDLE hevExit;
    volatile LONG cTestWaits;            // test thread: its waits for work (a test seam)
    // Auto reset; set by ListenerWakeLink and ListenerEndHold: another
    // thread moved the link out of its idle or holding state, whose waits
    // have no bound.
    HANDLE hevLinkWake;
    // Link thread: its passes that wait for another thread (idle, or
    // holding the line for the Hestor's test); a test seam.
    volatile LONG cWaitPasses;
    HANDLE hLinkThread;
    HANDLE hTestThread;
    volatile BOOL fLinkDone;             // link thread, its last act
    volatile BOOL fTestDone;             // test thread, its last act
    // The run.
    ComSettings ComCfg;                  // start
    volatile DWORD LinkState;            // link thread; start, the test threads set 0 or 2
    volatile DWORD TestState;            // test thread; begin and stop of the test
    BYTE abBlock[kListenerBufferBytes];  // link thread
    DWORD cb;                            // link thread
    DWORD cbNeeded;                      // link thread: bytes the block must reach next
    MsTimeout tmrRx;                     // link thread: 1000 ms supervision of the stream
    volatile BOOL fProbe, fProbeHit, fProbeFail;  // probe; hit and fail by the link thread
    volatile BOOL fBlockSeen;            // link thread; cleared by start and hold
    volatile BOOL fClearFaults;          // slot sets, link thread clears
    BYTE bClearStep;                     // link thread
    // Module-specific (decoder on the link thread; start resets).
    BYTE bLastState;                     // Kobran, Dravik: 0xFF none yet
    WORD wBlockKeyword;                  // Kobran
    BOOL fShortBlock;                    // Kobran
    volatile BOOL fVariantE1;            // Hestor: start and begin of the test
    volatile BOOL fTestRunning;          // Hestor: test thread; the link thread holds the line
    MsTimeout tmrTest, tmrTestOff;       // test thread
};

// Stop waits at most this long for the link and test threads to leave the
// line: the longest step that does not look at the run event is a clearing
// pulse of 1920 ms.
const DWORD kListenerLeaveLineBoundMs = 4000;

// ---- slots (module files forward theirs) ------------------------------------------

void ListenerInit(ListenerModule& mod, const ListenerValues* pValues);
void ListenerExit(ListenerModule& mod);
BOOL ListenerIsRunning(const ListenerModule& mod);
// Hestor passes its variant through fVariantE1 before the call.
void ListenerStart(ListenerModule& mod);
void ListenerStop(ListenerModule& mod);
BOOL ListenerProbe(ListenerModule& mod);
BOOL ListenerHasFaults(const ListenerModule& mod);
void ListenerClearFaults(ListenerModule& mod);
int ListenerGetCapability(CapabilityCode code);
void ListenerGetComponentTestInfo(ComponentTestInfo* pInfo);
int ListenerBeginGuidedTest(ListenerModule& mod);
void ListenerStopGuidedTest(ListenerModule& mod);

// ---- what the module parts use ----------------------------------------------------

// Another thread (a component test) sends the link from its idle state to
// dwState and wakes it.
void ListenerWakeLink(ListenerModule& mod, DWORD dwState);

// The Hestor's test lets the line go: the link holding it releases it.
void ListenerEndHold(ListenerModule& mod);

// The test thread's wait for work: blocks until hevTest is set (TRUE) or
// the exit asks the thread to end (FALSE). The test thread.
BOOL ListenerWaitForTest(ListenerModule& mod);

// The common decoding of a checked block (identification, faults, count,
// device state) followed by the module's values; marks the base ready. Link
// thread (and tests, with a parameter base of the module's table).
void ListenerDecodeBlock(ListenerModule& mod, const BYTE* pbBlock, DWORD cb);
// Holds (fOn) or releases the line; with the adapter through the neutral
// UART's transmit state. FALSE without a line or when the adapter refuses.
BOOL ListenerLineLevel(ListenerModule& mod, BOOL fOn);
// The state text of iCode through FormatStateText into iPar.
void ListenerSetStateText(DWORD iPar, const StateTextEntry* pTable, BYTE bCode);
// Kobran and Dravik: logs the transition from bLastState (or restarts the
// state clock on the first block) and keeps the new code.
void ListenerNoteState(ListenerModule& mod, const StateTextEntry* pTable, BYTE bCode);

// What the adapter's neutral receive does with the bytes of one status
// poll, by the receive state it reported.
enum ListenerNeutralAction {
    LNA_DELIVER,        // 0: the bytes are the block's
    LNA_DROP,           // 1, 2: drop them, ask again at once
    LNA_RESET,          // 3, 4: reset the adapter, ask again
    LNA_START,          // 255: start it again
    LNA_RESET_START,    // any other: reset and start
};
ListenerNeutralAction ListenerNeutralReaction(BYTE bState);
// The neutral receive gives up after this long without its bytes.
const DWORD kListenerNeutralRxMs = 1000;
const DWORD kListenerNeutralPollMs = 10;
