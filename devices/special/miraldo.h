// DeviceMiraldo, the Miraldo water heaters: woken by their address 0x98 at
// 5 Bd, then blocks at 9600 Bd in turn, every byte but a block's end byte
// acknowledged by the receiver with its complement. One time-critical
// thread does every byte exchange itself; the request selector, the block
// builder, the block decoder, the values of the measured triples and the
// fault-display map are pure functions here, for their tests.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/serial.h"
#include "core/timing.h"

// Parameter rows.
enum MiraldoRow : DWORD {
    MROW_SUPPLY_VOLTAGE = 0,
    MROW_TEMPERATURE = 1,
    MROW_GLOW_PLUG = 2,
    MROW_FUEL_PUMP = 3,
    MROW_FAN = 4,
    MROW_FAN_ON = 5,
    MROW_GLOW_PLUG_ON = 6,
    MROW_FUEL_PUMP_ON = 7,
    MROW_CIRCULATING_PUMP = 8,
    MROW_VEHICLE_FAN = 9,
    MROW_IDENT = 10,
    MROW_OPERATING_STATE = 11,
    MROW_FAULT_COUNT = 12,
    MROW_FAULT_FIRST = 13,   // four records of two rows: fault, code
    MROW_DEVICE_STATE = 21,
    kMiraldoParCount = 22,
};
const DWORD kMiraldoFaultSlots = 4;
const DWORD kMiraldoFaultSlotRows = 2;

const DWORD kMiraldoOverviewCount = 39;
const DWORD kMiraldoEntryCount = 6;
const BYTE kMiraldoAddress = 0x98;

// Request bits.
const DWORD MRQ_FAULTS = 0x1;
const DWORD MRQ_CLEAR_FAULTS = 0x2;

// Block layout.
const BYTE kMiraldoEndByte = 0x03;
const DWORD kMiraldoMinLength = 3;     // L: the bytes after the length byte
const DWORD kMiraldoMaxLength = 16;    // of a block from the control unit
const DWORD kMiraldoBlockBytes = 256;  // the transmit buffer
// A payload (title and data) fits the buffer with length, counter and end
// byte: the length byte holds payload + 2.
const DWORD kMiraldoMaxPayload = kMiraldoBlockBytes - 3;
const DWORD kMiraldoTitleOffset = 2;

// Block titles.
const BYTE kMiraldoTitleClear = 0x05;
const BYTE kMiraldoTitleFaults = 0x07;
const BYTE kMiraldoTitleAck = 0x09;
const BYTE kMiraldoTitleRefused = 0x0A;
const BYTE kMiraldoTitleGroup = 0x29;
const BYTE kMiraldoTitleValues = 0xE7;
const BYTE kMiraldoTitleText = 0xF6;
const BYTE kMiraldoTitleFaultList = 0xFC;

struct MiraldoBlockEntry {
    BYTE abMsg[16];          // block title and data
    DWORD cbMsg;
    DWORD dwSchedule;        // MSG_FAST, MSG_SLOW or 0
    DWORD dwReqBit;
    BYTE bGroup;             // the group index an 0xE7 answer belongs to (29 0n); else 0
    BOOL fGroup;             // the entry reads a group (its builder sets the group index)
};
extern const MiraldoBlockEntry aMiraldoBlocks[kMiraldoEntryCount];
extern const ParDefinition aMiraldoParDef[kMiraldoParCount];
extern const OverviewItem aMiraldoOverview[kMiraldoOverviewCount];

// ---- pure functions ---------------------------------------------------------------

// [len(P) + 2, bCounter, P, 03] in pbOut (kMiraldoBlockBytes); its length,
// or 0 for an empty payload or one above kMiraldoMaxPayload.
DWORD MiraldoBuildBlock(BYTE bCounter, const BYTE* pbPayload, DWORD cbPayload, BYTE* pbOut);
// The tester's acknowledge: 03 counter 09 03.
DWORD MiraldoAckBlock(BYTE bCounter, BYTE* pbOut);

// The request selector's states. The block table goes through the shared
// walker: the initial pass, then cycles of the free telegram, the SLOW, the
// FAST and the request (EVENT) walk.
enum MiraldoSelectorState : DWORD {
    MSEL_RESET = 0,      // the start's: every walk from its beginning
    MSEL_INIT = 1,       // the initial pass over the table
    MSEL_FREE = 2,       // a pending free telegram; the cycle's start
    MSEL_SLOW = 3,       // the fault memory, once the slow period has run out
    MSEL_FAST = 4,       // the four groups, one per call
    MSEL_REQUESTS = 5,   // the requested entries; a walk without one: none
};
// The fault memory is read at most this often.
const DWORD kMiraldoSlowPeriodMs = 1000;

// The request selector's state; persists between calls, reset at start.
struct MiraldoSelector {
    DWORD dwState = MSEL_RESET;   // MiraldoSelectorState
    MsgWalk walk = {};            // the positions of the walks
};
enum MiraldoPickKind {
    MPK_NONE,       // nothing to send: the tester acknowledges
    MPK_ENTRY,      // iEntry of the block table
    MPK_FREE,       // the pending free telegram
};
struct MiraldoPick {
    MiraldoPickKind kind;
    DWORD iEntry;
    BOOL fInitStarted;     // the initial pass began (progress range 0..6)
    BOOL fInitDone;        // the initial pass ended: the base is ready
    BOOL fSlowRestart;     // the slow timer restarts
    LONG lProgress;        // -1: unchanged
};
// What the selector sends next. pdwReq is the request word (bits of an
// entry taken are cleared atomically); fFreePending whether a free
// telegram waits (it is taken: the caller clears its flag); fSlowDue
// whether the slow timer has run out. Schedule thread.
MiraldoPick MiraldoSelect(MiraldoSelector* pSel, volatile DWORD* pdwReq, BOOL fFreePending, BOOL fSlowDue);

// The value of a triple [type, a, b].
enum MiraldoValueKind {
    MVK_INT,
    MVK_DOUBLE,
    MVK_TEXT,       // idText
    MVK_NONE,       // nothing stored: the parameter becomes unavailable
};
struct MiraldoValue {
    MiraldoValueKind kind;
    LONG lValue;
    double dValue;
    UINT idText;
};
MiraldoValue MiraldoTripleValue(BYTE bType, BYTE a, BYTE b);

// The fault display code (texts 12000 + code) of a code and status.
BYTE MiraldoFaultDisplay(WORD wCode, BYTE bStatus);

// A fault-memory block (0xFC): the count and up to four records.
struct MiraldoFaultList {
    DWORD cRecords;               // records beyond the fourth counted too
    WORD awCode[kMiraldoFaultSlots];
    BYTE abStatus[kMiraldoFaultSlots];
};
MiraldoFaultList MiraldoDecodeFaults(const BYTE* pbBlock, DWORD cbBlock);

// ---- the module -------------------------------------------------------------------

// Thread states.
enum MiraldoState : DWORD {
    MST_IDLE = 0,
    MST_WAKEUP = 1,
    MST_RETRY_LINK = 2,
    MST_LINK = 3,
    MST_BLOCK_PAUSE = 4,
    MST_SEND_BYTE = 5,
    MST_TX_ECHO = 6,
    MST_TX_COMPLEMENT = 7,
    MST_SEND_NEXT = 8,
    MST_TX_RETRY = 9,
    MST_RX_START = 10,
    MST_RX_LENGTH = 11,
    MST_RX_ACK_LENGTH = 12,
    MST_RX_ACK_LENGTH_ECHO = 13,
    MST_RX_BYTE = 14,
    MST_RX_ACK = 15,
    MST_RX_ACK_ECHO = 16,
    MST_RX_DONE = 17,
    MST_RX_RETRY = 18,
    MST_END = 19,
};

// The line operations the thread uses for the 5-baud wake-up and for each
// byte it writes: the serial layer's unless a test puts its own in, to make
// one of them fail at a moment it chooses (a pty never refuses either).
// Called with no diagnosis running; nullptr puts the serial layer's back.
// The functions are called on the module's thread and keep the contracts
// of KLineWakeup5Baud and ComWrite.
struct MiraldoLineOps {
    BOOL (*pfnWakeup5Baud)(ComPort* pPort, BYTE bAddress);
    BOOL (*pfnWrite)(ComPort* pPort, const BYTE* pbData, DWORD* pdwLength);
};
void MiraldoSetLineOps(const MiraldoLineOps* pOps);

// The pause before a new wake-up after a failed link (1000 ms): the module's
// own unless a test puts a shorter one in where the pause is not its
// subject. Called with no diagnosis running; nullptr puts the module's back.
struct MiraldoPauses {
    DWORD dwRelinkMs;
};
void MiraldoSetPauses(const MiraldoPauses* pPauses);

// Called on the module's thread each time it has found no run, right before
// it puts its state to idle: a test holds the thread there to start a run
// at that moment. Set with no diagnosis running; nullptr removes it.
void MiraldoSetIdleHook(void (*pfnHook)());
