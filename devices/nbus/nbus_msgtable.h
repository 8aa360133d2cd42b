// N-Bus message tables: every request DeviceNBus sends in telegram mode is
// one constant entry of the INIT, FAST, SLOW or EVENT table. The schedule
// thread walks them with the shared message-table walker (core/msg_walker.h)
// in DeviceNBus's world (NBusWalkWorld); operations request EVENT entries by
// setting bits in the two request words. The tables sit at the end of
// nbus_msgtable.cpp, one entry per line.
#pragma once
#include <windows.h>

#include "core/msg_walker.h"
#include "devices/nbus/nbus_module.h"

const DWORD kNBusMsgBytes = kMsgPayloadBytes;

// Request builder (MsgOnTxFunc); the working copy has room for at least
// kNBusBufferBytes. Schedule thread.
typedef MsgOnTxFunc NBusOnTxFunc;

struct NBusMsgTableEntry {
    BYTE abMsg[kNBusMsgBytes];   // payload; placeholders a builder overwrites are 00
    DWORD cbMsg;
    DWORD dwSchedule;            // MSG_INIT, MSG_FAST, MSG_SLOW or 0
    DWORD dwReqBits1;            // bits of dwReqFlags1 that request the entry
    DWORD dwReqBits2;            // bits of dwReqFlags2
    NBusOnTxFunc OnTxFunc;       // none: abMsg goes out as it stands
    NBusOnRxFunc OnRxFunc;
    BYTE bVerMin;                // version window, inclusive; 0x99 open end
    BYTE bVerMax;
    BYTE abReserved[6];          // keeps the record at 64 bytes on 32-bit builds
};

#if !defined(_WIN64)
static_assert(sizeof(NBusMsgTableEntry) == 64, "N-Bus message table record is 64 bytes");
#endif

// Reads an NBusMsgTableEntry table for the walker: its two request masks
// are the masks of request words 1 and 2.
void NBusReadMsgEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView);

const DWORD kNBusInitEntries = 25;
const DWORD kNBusFastEntries = 17;
const DWORD kNBusSlowEntries = 8;
const DWORD kNBusEventEntries = 51;

extern const NBusMsgTableEntry aNBusMsgInit[kNBusInitEntries];
extern const NBusMsgTableEntry aNBusMsgFast[kNBusFastEntries];
extern const NBusMsgTableEntry aNBusMsgSlow[kNBusSlowEntries];
extern const NBusMsgTableEntry aNBusMsgEvent[kNBusEventEntries];

// The request words are NBus.run.dwReqFlags1 and dwReqFlags2, written only
// through these (atomic read-modify-write). Sets / clears bits of request
// word 1 or 2 (iWord). Any thread.
void NBusSetRequest(int iWord, DWORD dwMask);
void NBusClearRequest(int iWord, DWORD dwMask);
// Whether the request set shares a bit with the entry's mask.
BOOL NBusEntryRequested(const NBusMsgTableEntry* pEntry);
// Whether the walk of table kind may run the entry now with control-unit
// version bVersion (the walker's rule in DeviceNBus's world).
BOOL NBusEntryEligible(MsgWalkKind kind, const NBusMsgTableEntry* pEntry, BYTE bVersion);
// Clears the entry's bits from both words; the walk calls it just before
// it runs an eligible entry.
void NBusTakeRequest(const NBusMsgTableEntry* pEntry);

// States of the schedule thread (NBus.run.iSchedState). The thread owns the
// word; fExecMsgTableEntry sets it from a handler's result, StartNBus sets
// SS_CONNECT, and a handler may send the walk back to SS_INIT.
enum NBusScheduleState : DWORD {
    SS_IDLE = 0,
    SS_CONNECT = 1,
    SS_INIT = 2,
    SS_RUN1 = 3,               // free telegram, keep-alive
    SS_RUN2 = 4,               // one SLOW entry per cycle time
    SS_RUN3 = 5,               // FAST entries
    SS_RUN4 = 6,               // requested EVENT entries
    SS_LINK_ERROR = 7,
    SS_BLOCK_READ_START = 8,   // EEPROM in block mode
    SS_BLOCK_READ = 9,
    SS_BLOCK_WRITE_START = 10,
    SS_BLOCK_WRITE = 11,
    SS_BLOCK_EXIT = 12,
    SS_MAB_READ_START = 13,    // EEPROM through command 0x48
    SS_MAB_READ = 14,
    SS_MAB_WRITE_START = 15,
    SS_MAB_WRITE = 16,
    SS_MAB_EXIT = 17,
};
// DeviceNBus's world of the walker: the four tables, both request words,
// NBus.run.iSchedState, bNBusVersion, the slow period dwCycleTime, the
// exchange over the module's line (an answer without even a command byte is
// refused with "Invalid message length!"), and the handler results: 0 and 2
// done, 1 again, 3 SS_LINK_ERROR, 4 SS_BLOCK_WRITE_START, 5
// SS_BLOCK_READ_START, 6 SS_MAB_WRITE_START, 7 SS_MAB_READ_START.
extern const MsgWalkWorld NBusWalkWorld;

// Runs entry iIndex of pTable in DeviceNBus's world (MsgExecEntry): builds
// the payload, exchanges it over the module's line and calls the handler
// with the answer from its command byte. TRUE when the entry is done
// (handler result 0 or 2, or a builder skipped it); FALSE after a failed
// exchange (state SS_LINK_ERROR) or another result (the state it names; 1
// leaves the state as it was). Blocks for the exchange; schedule thread only.
BOOL fExecMsgTableEntry(const NBusMsgTableEntry* pTable, DWORD iIndex);
