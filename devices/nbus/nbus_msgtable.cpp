/*
 * Describes the N-Bus schedule as data for the shared message walker: four request tables, the
 * walking rules and a map from handler results to actions, all tied together in NBusWalkWorld. The
 * walker reads entries through NBusReadMsgEntry and sends them through ExchangeForWalker, and a
 * handler's result then finishes the entry, repeats it or changes the schedule state. Callers ask
 * for an entry by setting its bit in one of two request words in NBus.run, which the walker shares
 * by pointer. The small functions for single entries wrap the walker's own functions, so both
 * judge an entry by the same code.
 */
#include "devices/nbus/nbus_msgtable.h"

#include <cstring>

#include "core/app.h"
#include "core/protocol.h"
#include "core/trace.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_builders.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_operations.h"
#include "devices/nbus/nbus_schedule.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSSCHED";
const DWORD kHandOverPauseMs = 1;   // where a part of the cycle hands on

// Words are numbered from 1 here, but from 0 in the walker's arrays: word 1 is adwReqBits[0] and
// word 2 is adwReqBits[1]. Any number other than 2 selects the first word. The result points at
// the live word, not at a copy, so changes made through it reach the walker.
volatile DWORD* RequestWord(int iWord)
{
    return iWord == 2 ? &NBus.run.dwReqFlags2 : &NBus.run.dwReqFlags1;
}

// Treats a single entry as an array of one and reads its element 0, so the field mapping stays in
// NBusReadMsgEntry alone. The view points into the entry's payload and must not outlive the entry.
MsgEntryView View(const NBusMsgTableEntry* pEntry)
{
    // Starts from zeros, so a member that NBusReadMsgEntry does not fill has a defined value.
    MsgEntryView view = {};
    NBusReadMsgEntry(pEntry, 0, &view);
    return view;
}

// The exchange of the walker: the handlers see the answer from its command
// byte up to the last data byte. An answer without even a command byte (the
// adapter reports what it received, whatever its length) is no answer.
BOOL ExchangeForWalker(void*, const BYTE* pbPayload, DWORD cbPayload, const BYTE** ppbAnswer, DWORD* pcbAnswer)
{
    // Both bytes are noted before sending, because one handler can serve several commands:
    // OnRx_ModeCommand stands behind 0x20 to 0x24 and 0x27. A payload without a second byte stores
    // 0, so nothing remains from the request before: {0x10} gives 0x10 and 0, {0x51, 0x0A} gives
    // 0x51 and 0x0A.
    NBus.run.ops.bRequestCmd = cbPayload ? pbPayload[0] : 0;
    NBus.run.ops.bRequestSub = cbPayload > 1 ? pbPayload[1] : 0;
    // On failure the two outputs stay untouched, so the caller may use them only after TRUE.
    if (!fTxMsgAndWaitForAnswer(pbPayload, cbPayload)) return FALSE;
    DWORD cbTelegram = 0;
    const BYTE* pbTelegram = NBus.link.Answer(&cbTelegram);
    // The lower bound also protects the subtraction below, which is unsigned: a telegram shorter
    // than the frame overhead would wrap to a length of about four billion. One byte more than the
    // overhead is the shortest accepted telegram and yields an answer of length 1, the command
    // byte alone.
    if (cbTelegram < kNBusFrameOverheadBytes + 1 || cbTelegram > kNBusBufferBytes) {
        AddProtocolLineById(IDS_INVALID_LENGTH, PLC_ERROR);
        return FALSE;
    }
    *ppbAnswer = pbTelegram + kNBusCommandOffset;
    *pcbAnswer = cbTelegram - kNBusFrameOverheadBytes;
    // The answer is handed on as a pointer into the telegram, without a copy. Its start skips only
    // the bytes before the command, while its length drops the whole overhead, so whatever frames
    // the end of the telegram is left out too.
    return TRUE;
}

// Fits SetInitProgressPos to the walker's callback type; the context pointer is not needed, since
// the state here is global.
void ProgressForWalker(void*, LONG lPosition)
{
    SetInitProgressPos(lPosition);
}

// The values are matched to the members of MsgWalkRules by position, so their order must follow
// that type. MWIN_VERSION goes with the two version bounds in each entry and with the pointer to
// bNBusVersion in NBusWalkWorld.
const MsgWalkRules kNBusWalkRules = {
    MWIN_VERSION,
    MSG_INIT,           // the initial pass sends INIT entries (and requested ones)
    MFR_RUN_ON,         // FAST entries back to back up to the first outside the window
    MSS_ON_TO_FAST,     // a SLOW entry outside the window costs no cycle time
    MSR_STAY,           // the next pass finds the slow period running and goes on
    TRUE,               // the EVENT part ends while no request bit is set
    kHandOverPauseMs,
};

// Translates what a handler returns into what the walk does next. The last column carries a state
// only beside MRA_STATE and is 0 otherwise: NRX_BLOCK_READ, for example, moves the schedule to
// SS_BLOCK_READ_START. The number of rows is computed where the table is used, so a new result
// needs only a new row.
const MsgResultRule kNBusResults[] = {
    {NRX_OK, MRA_DONE, 0},
    {NRX_OK_NOTED, MRA_DONE, 0},
    {NRX_FAILED, MRA_AGAIN, 0},   // the walk tries the entry again at its next turn
    {NRX_LINK_ERROR, MRA_STATE, SS_LINK_ERROR},
    {NRX_BLOCK_WRITE, MRA_STATE, SS_BLOCK_WRITE_START},
    {NRX_BLOCK_READ, MRA_STATE, SS_BLOCK_READ_START},
    {NRX_48_WRITE, MRA_STATE, SS_MAB_WRITE_START},
    {NRX_48_READ, MRA_STATE, SS_MAB_READ_START},
};

}  // namespace

// Filled by position, like the rules. The tables must stand in the order init, fast, slow, event,
// each with its own entry count. Request words, schedule state, version and cycle time are given
// as addresses, so the walker works on the current values and not on those at start-up.
const MsgWalkWorld NBusWalkWorld = {
    &kNBusWalkRules,
    {{aNBusMsgInit, kNBusInitEntries, NBusReadMsgEntry},
     {aNBusMsgFast, kNBusFastEntries, NBusReadMsgEntry},
     {aNBusMsgSlow, kNBusSlowEntries, NBusReadMsgEntry},
     {aNBusMsgEvent, kNBusEventEntries, NBusReadMsgEntry}},
    {&NBus.run.dwReqFlags1, &NBus.run.dwReqFlags2},
    &NBus.run.iSchedState,
    &bNBusVersion,
    &dwCycleTime,
    {SS_RUN1, SS_RUN2, SS_RUN3, SS_RUN4, SS_LINK_ERROR},
    kNBusResults,
    sizeof(kNBusResults) / sizeof(kNBusResults[0]),
    ExchangeForWalker,
    ProgressForWalker,
    &fFastCycleDone,
    nullptr,
    kTraceSource,
    "NBusScheduleThread",
    NBusScheduleIdleWait,
    nullptr,
    NBusScheduleNothingDue,
};

// The only place that knows the layout of an N-Bus entry; the walker sees nothing but the view,
// which is why the table arrives as an untyped pointer. The payload is not copied: pbMsg points
// into the table itself.
void NBusReadMsgEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView)
{
    // The index is not checked here, so the caller must keep it below the table's entry count.
    const NBusMsgTableEntry& e = static_cast<const NBusMsgTableEntry*>(pvEntries)[iEntry];
    pView->pbMsg = e.abMsg;
    pView->cbMsg = e.cbMsg;
    pView->dwSchedule = e.dwSchedule;
    pView->adwReqBits[0] = e.dwReqBits1;
    pView->adwReqBits[1] = e.dwReqBits2;
    pView->OnTxFunc = e.OnTxFunc;
    pView->OnRxFunc = e.OnRxFunc;
    pView->bVerMin = e.bVerMin;
    pView->bVerMax = e.bVerMax;
}

// The bits are set before the schedule is woken. The other way round, the thread could wake, find
// no request and go back to waiting with the bit set just afterwards. iWord is 1 or 2, and dwMask
// may hold several bits.
void NBusSetRequest(int iWord, DWORD dwMask)
{
    MsgSetRequestBits(RequestWord(iWord), dwMask);
    NBusWakeSchedule();
}

// Needs no wake-up, unlike setting: a withdrawn request gives the schedule nothing to do.
void NBusClearRequest(int iWord, DWORD dwMask)
{
    MsgClearRequestBits(RequestWord(iWord), dwMask);
}

// Asks about the live request words, so the answer can be outdated as soon as another thread sets
// or clears a bit.
BOOL NBusEntryRequested(const NBusMsgTableEntry* pEntry)
{
    const MsgEntryView view = View(pEntry);
    return MsgEntryRequested(&NBusWalkWorld, &view);
}

// The version comes from the caller instead of bNBusVersion, so an entry can be tested against any
// version. Both bounds must count as inside: the entry 60 A1 has 0x31 for both and could otherwise
// never be sent.
BOOL NBusEntryEligible(MsgWalkKind kind, const NBusMsgTableEntry* pEntry, BYTE bVersion)
{
    const MsgEntryView view = View(pEntry);
    return MsgEntryEligible(&NBusWalkWorld, kind, &view, bVersion);
}

// The entry's masks refer to the request words of NBusWalkWorld. A mask need not belong to one
// entry alone: 0x8000 in word 1 stands at 56 02 and at 56 20, whose version ranges 0x30 to 0x39
// and 0x40 to 0x99 do not meet.
void NBusTakeRequest(const NBusMsgTableEntry* pEntry)
{
    const MsgEntryView view = View(pEntry);
    MsgTakeRequest(&NBusWalkWorld, &view);
}

// Runs one entry outside the walk's order. The caller passes no table length, so the smallest
// count that contains the entry is used: index 3 makes a table of 4 entries, 0 to 3. The index
// must lie within the real table.
BOOL fExecMsgTableEntry(const NBusMsgTableEntry* pTable, DWORD iIndex)
{
    const MsgTable table = {pTable, iIndex + 1, NBusReadMsgEntry};
    return MsgExecEntry(&NBusWalkWorld, &table, iIndex);
}

// ---- The tables, in sending order.

const NBusMsgTableEntry aNBusMsgInit[kNBusInitEntries] = {
    // payload, bytes, class, request bits 1, request bits 2, builder, handler, versions
    {{0x51, 0x0A}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_0A, 0x00, 0x99, {}},
    {{0x51, 0x31}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_31, 0x40, 0x99, {}},
    {{0x51, 0x30}, 2, MSG_INIT, 0, 0x100, OnTx_51_30, OnRx_51_30, 0x40, 0x99, {}},
    {{0x50, 0x31}, 2, MSG_INIT, 0, 0, nullptr, OnRx_50_31, 0x40, 0x99, {}},
    {{0x51, 0x0B}, 2, MSG_INIT, 0, 0, OnTx_51_0B, OnRx_51_0B, 0x10, 0x39, {}},
    {{0x51, 0x0C}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_0C, 0x30, 0x99, {}},
    {{0x32, 0x03, 0x07}, 3, MSG_INIT, 0, 0, nullptr, OnRx_32_03, 0x10, 0x35, {}},
    {{0x38}, 1, MSG_INIT, 0, 0, nullptr, OnRx_38, 0x30, 0x99, {}},
    {{0x50, 0x04}, 2, MSG_INIT, 0, 0, OnTx_50_04, OnRx_50_04, 0x30, 0x39, {}},
    {{0x50, 0x11}, 2, MSG_INIT, 0, 0, nullptr, OnRx_50_11, 0x32, 0x35, {}},
    {{0x51, 0x01}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_01, 0x10, 0x39, {}},
    {{0x51, 0x02}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_02, 0x10, 0x39, {}},
    {{0x51, 0x03}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_03, 0x10, 0x39, {}},
    {{0x51, 0x04}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_04, 0x10, 0x39, {}},
    {{0x51, 0x05}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_05, 0x10, 0x39, {}},
    {{0x51, 0x06}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_06, 0x10, 0x99, {}},
    {{0x51, 0x07}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_07, 0x10, 0x39, {}},
    {{0x51, 0x09}, 2, MSG_INIT, 0, 0, nullptr, OnRx_51_09, 0x10, 0x39, {}},
    {{0x51, 0x0D}, 2, MSG_INIT, 0, 0, OnTx_51_0D, OnRx_51_0D, 0x30, 0x39, {}},
    {{0x53, 0x02}, 2, MSG_INIT, 0, 0, nullptr, OnRx_53_02, 0x30, 0x99, {}},
    {{0x57, 0x01}, 2, MSG_INIT, 0x40000, 0, OnTx_57_01, OnRx_57_01, 0x30, 0x99, {}},
    {{0x60, 0x98}, 2, MSG_INIT, 0, 0, OnTx_60_98, OnRx_60_98, 0x31, 0x39, {}},
    {{0x60, 0x99}, 2, MSG_INIT, 0, 0, OnTx_60_99, OnRx_60_99, 0x31, 0x39, {}},
    {{0x60, 0xA0}, 2, MSG_INIT, 0, 0, OnTx_60_A0, OnRx_60_A0, 0x31, 0x39, {}},
    {{0x60, 0xA1}, 2, MSG_INIT, 0, 0, nullptr, OnRx_60_A1, 0x31, 0x31, {}},
};

// No entry here has a request bit, so these depend on class and version alone. The 60 98 to 60 A1
// group is repeated from the init table with the same functions. 50 04 differs: here it covers
// 0x10 to 0x29 without a builder, in the init table 0x30 to 0x39 with one. For versions above 0x40
// no entry of this table applies.
const NBusMsgTableEntry aNBusMsgFast[kNBusFastEntries] = {
    // payload, bytes, class, request bits 1, request bits 2, builder, handler, versions
    {{0x50, 0x02}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_02, 0x10, 0x35, {}},
    {{0x50, 0x03}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_03, 0x10, 0x35, {}},
    {{0x50, 0x04}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_04, 0x10, 0x29, {}},
    {{0x50, 0x05}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_05, 0x10, 0x35, {}},
    {{0x50, 0x07}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_07, 0x10, 0x35, {}},
    {{0x50, 0x0F}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_0F, 0x30, 0x35, {}},
    {{0x50, 0x13}, 2, MSG_FAST, 0, 0, OnTx_50_13, OnRx_50_13, 0x33, 0x35, {}},
    {{0x50, 0x14}, 2, MSG_FAST, 0, 0, OnTx_50_14, OnRx_50_14, 0x33, 0x35, {}},
    {{0x50, 0x16}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_16, 0x30, 0x31, {}},
    {{0x50, 0x17}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_17, 0x30, 0x31, {}},
    {{0x50, 0x18}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_18, 0x30, 0x31, {}},
    {{0x50, 0x19}, 2, MSG_FAST, 0, 0, nullptr, OnRx_50_19, 0x30, 0x31, {}},
    {{0x60, 0x00, 0x00}, 3, MSG_FAST, 0, 0, OnTx_60_00, OnRx_60_00, 0x30, 0x40, {}},
    {{0x60, 0x98}, 2, MSG_FAST, 0, 0, OnTx_60_98, OnRx_60_98, 0x31, 0x39, {}},
    {{0x60, 0x99}, 2, MSG_FAST, 0, 0, OnTx_60_99, OnRx_60_99, 0x31, 0x39, {}},
    {{0x60, 0xA0}, 2, MSG_FAST, 0, 0, OnTx_60_A0, OnRx_60_A0, 0x31, 0x39, {}},
    {{0x60, 0xA1}, 2, MSG_FAST, 0, 0, nullptr, OnRx_60_A1, 0x31, 0x31, {}},
};

// Three entries also carry a request bit and stand again, unchanged, in the event table, so a
// request for them is not tied to their slow turn. Change both copies together. 50 01 and 56 01
// share bit 0x20000 for versions up to 0x29 and from 0x30.
const NBusMsgTableEntry aNBusMsgSlow[kNBusSlowEntries] = {
    // payload, bytes, class, request bits 1, request bits 2, builder, handler, versions
    {{0x50, 0x01, 0x00}, 3, MSG_SLOW, 0x20000, 0, OnTx_50_01, OnRx_50_01, 0x10, 0x29, {}},
    {{0x50, 0x06}, 2, MSG_SLOW, 0, 0, nullptr, OnRx_50_06, 0x10, 0x35, {}},
    {{0x50, 0x0A}, 2, MSG_SLOW, 0, 0, nullptr, OnRx_50_0A, 0x30, 0x35, {}},
    {{0x50, 0x0B}, 2, MSG_SLOW, 0, 0, nullptr, OnRx_50_0B, 0x20, 0x35, {}},
    {{0x50, 0x0C}, 2, MSG_SLOW, 0, 0, nullptr, OnRx_50_0C, 0x20, 0x35, {}},
    {{0x50, 0x12}, 2, MSG_SLOW, 0, 0, OnTx_50_12, OnRx_50_12, 0x33, 0x35, {}},
    {{0x50, 0x30}, 2, MSG_SLOW, 0, 0x40, OnTx_50_30, OnRx_50_30, 0x40, 0x99, {}},
    {{0x56, 0x01}, 2, MSG_SLOW, 0x20000, 0, nullptr, OnRx_56_01, 0x30, 0x99, {}},
};

// Each entry has exactly one request bit, in one of the two words. Where entries share a bit,
// their version ranges are disjoint, so the requester need not know the version: 0x10000 means 52
// up to 0x29 and 56 03 from 0x30. The read and write forms of 34 and 48 have equal payloads and
// differ in bit, builder and handler. Entries with class MSG_INIT or MSG_SLOW are copies from
// those tables. The tables are const, so a builder cannot fill in its bytes here. The byte count
// must match the payload listed, since it alone gives the length.
const NBusMsgTableEntry aNBusMsgEvent[kNBusEventEntries] = {
    // payload, bytes, class, request bits 1, request bits 2, builder, handler, versions
    {{0x47, 0x01}, 2, 0, 0x80000000, 0, nullptr, OnRx_47_01, 0x30, 0x99, {}},
    {{0x47, 0x02}, 2, 0, 0, 0x1, nullptr, OnRx_47_02, 0x30, 0x99, {}},
    {{0x47, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, 0, 0, 0x2, OnTx_47_03, OnRx_47_03, 0x30, 0x99, {}},
    {{0x10}, 1, 0, 0x1, 0, nullptr, OnRx_Ack, 0x10, 0x99, {}},
    {{0x20, 0x00}, 2, 0, 0x2, 0, OnTx_ModeCommand, OnRx_ModeCommand, 0x10, 0x99, {}},
    {{0x21, 0x00}, 2, 0, 0x4, 0, OnTx_ModeCommand, OnRx_ModeCommand, 0x10, 0x99, {}},
    {{0x22, 0x00}, 2, 0, 0x8, 0, OnTx_ModeCommand, OnRx_ModeCommand, 0x10, 0x99, {}},
    {{0x23, 0x00}, 2, 0, 0x10, 0, OnTx_ModeCommand, OnRx_ModeCommand, 0x30, 0x99, {}},
    {{0x24, 0x00}, 2, 0, 0x20, 0, OnTx_ModeCommand, OnRx_ModeCommand, 0x30, 0x99, {}},
    {{0x25}, 1, 0, 0x40, 0, nullptr, OnRx_Ack, 0x30, 0x99, {}},
    {{0x26}, 1, 0, 0x80, 0, nullptr, OnRx_Ack, 0x30, 0x99, {}},
    {{0x27, 0x00, 0x00}, 3, 0, 0x100, 0, OnTx_27_00, OnRx_ModeCommand, 0x30, 0x99, {}},
    {{0x29, 0x00}, 2, 0, 0, 0x10, OnTx_29_00, OnRx_29_00, 0x35, 0x99, {}},
    {{0x30, 0x00, 0x00}, 3, 0, 0x200000, 0, OnTx_30, OnRx_30, 0x10, 0x99, {}},
    {{0x31, 0x00, 0x00, 0x00}, 4, 0, 0x400000, 0, OnTx_31, OnRx_31, 0x10, 0x99, {}},
    {{0x32, 0x00, 0x00}, 3, 0, 0x800000, 0, OnTx_32, OnRx_32, 0x10, 0x99, {}},
    {{0x33, 0x00, 0x00, 0x00}, 4, 0, 0x1000000, 0, OnTx_33, OnRx_33, 0x10, 0x99, {}},
    {{0x34, 0x40, 0x00}, 3, 0, 0x8000000, 0, OnTx_34R, OnRx_34R, 0x30, 0x39, {}},
    {{0x34, 0x40, 0x00}, 3, 0, 0x4000000, 0, OnTx_34W, OnRx_34W, 0x30, 0x39, {}},
    {{0x34, 0x40, 0x00}, 3, 0, 0x8000000, 0, OnTx_34R, OnRx_34R, 0x41, 0x99, {}},
    {{0x34, 0x40, 0x00}, 3, 0, 0x4000000, 0, OnTx_34W, OnRx_34W, 0x41, 0x99, {}},
    {{0x34, 0x96, 0x00}, 3, 0, 0x8000000, 0, OnTx_34R, OnRx_34R, 0x10, 0x19, {}},
    {{0x34, 0x96, 0x00}, 3, 0, 0x4000000, 0, OnTx_34W, OnRx_34W, 0x10, 0x19, {}},
    {{0x37, 0x00, 0x00}, 3, 0, 0x2000000, 0, OnTx_37, OnRx_37, 0x10, 0x99, {}},
    {{0x42, 0x01, 0x00, 0x00, 0x00}, 5, 0, 0x400, 0, OnTx_42_01, OnRx_Ack, 0x10, 0x99, {}},
    {{0x42, 0x02, 0x00, 0x00, 0x00}, 5, 0, 0x800, 0, OnTx_42_02, OnRx_Ack, 0x10, 0x99, {}},
    {{0x42, 0x03, 0x00, 0x00}, 4, 0, 0x1000, 0, OnTx_42_03, OnRx_Ack, 0x10, 0x99, {}},
    {{0x43, 0x00}, 2, 0, 0x2000, 0, OnTx_43_00, OnRx_43_00, 0x10, 0x99, {}},
    {{0x44, 0x00, 0x00}, 3, 0, 0x200, 0, OnTx_44_00, OnRx_44_00, 0x10, 0x99, {}},
    {{0x45, 0x00, 0x00, 0x00, 0x00}, 5, 0, 0x4000, 0, OnTx_45, OnRx_45, 0x30, 0x99, {}},
    {{0x48, 0x01, 0x07}, 3, 0, 0, 0x4, OnTx_48R, OnRx_48R, 0x35, 0x99, {}},
    {{0x48, 0x01, 0x07}, 3, 0, 0, 0x8, OnTx_48W, OnRx_48W, 0x31, 0x99, {}},
    {{0x50, 0x01, 0x00}, 3, MSG_SLOW, 0x20000, 0, OnTx_50_01, OnRx_50_01, 0x10, 0x29, {}},
    {{0x50, 0x20}, 2, 0, 0, 0x80, OnTx_50_20, OnRx_50_20, 0x40, 0x99, {}},
    {{0x50, 0x30}, 2, MSG_SLOW, 0, 0x40, OnTx_50_30, OnRx_50_30, 0x40, 0x99, {}},
    {{0x51, 0x30}, 2, MSG_INIT, 0, 0x100, OnTx_51_30, OnRx_51_30, 0x40, 0x99, {}},
    {{0x52}, 1, 0, 0x10000, 0, nullptr, OnRx_52, 0x10, 0x29, {}},
    {{0x53, 0x05, 0x00}, 3, 0, 0x80000, 0, OnTx_53_05, OnRx_53_04, 0x10, 0x29, {}},
    {{0x53, 0x04, 0x00}, 3, 0, 0x100000, 0, OnTx_53_05, OnRx_53_04, 0x10, 0x29, {}},
    {{0x56, 0x01}, 2, MSG_SLOW, 0x20000, 0, nullptr, OnRx_56_01, 0x30, 0x99, {}},
    {{0x56, 0x02, 0x00}, 3, 0, 0x8000, 0, OnTx_56_02, OnRx_56_02, 0x30, 0x39, {}},
    {{0x56, 0x03}, 2, 0, 0x10000, 0, nullptr, OnRx_56_03, 0x30, 0x99, {}},
    {{0x56, 0x06}, 2, 0, 0, 0x20, nullptr, OnRx_Ack, 0x35, 0x99, {}},
    {{0x56, 0x20, 0x00}, 3, 0, 0x8000, 0, OnTx_56_20, OnRx_56_20, 0x40, 0x99, {}},
    {{0x57, 0x01}, 2, MSG_INIT, 0x40000, 0, OnTx_57_01, OnRx_57_01, 0x30, 0x99, {}},
    {{0x57, 0x02, 0x00}, 3, 0, 0x80000, 0, OnTx_57_02, OnRx_57_02, 0x30, 0x99, {}},
    {{0x57, 0x03, 0x00}, 3, 0, 0x100000, 0, OnTx_57_02, OnRx_57_02, 0x30, 0x99, {}},
    {{0x57, 0x04}, 2, 0, 0x10000000, 0, nullptr, OnRx_57_02, 0x33, 0x99, {}},
    {{0x57, 0x05}, 2, 0, 0x20000000, 0, nullptr, OnRx_57_05, 0x33, 0x99, {}},
    {{0x57, 0x06}, 2, 0, 0x40000000, 0, nullptr, OnRx_57_02, 0x33, 0x99, {}},
    {{0x60, 0x00}, 2, 0, 0x4000, 0, OnTx_60_Test, OnRx_Ack, 0x10, 0x29, {}},
};
