// The Quillon's one message table and its world of the shared walker: one
// table walked by all four indices, one request word, the initial pass over
// every entry with a schedule class, the slow period fixed at 1000 ms, one
// FAST index per cycle and all 74 entries looked at in each EVENT visit.
// Fields of an entry: request bytes, their count, schedule class, request
// bit, builder, handler, version window.
#include <cstring>

#include "core/protocol.h"
#include "core/app.h"
#include "devices/nbus/nbus_link.h"
#include "core/nbus_shared.h"
#include "devices/nbus/zunder_answers.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"
#include "core/worker_requests.h"

namespace {

// The family's transfer entries with the Quillon's record (zunder_eeprom.cpp).
constexpr MsgOnTxFunc OnTxZ_32 = NBusEepromOnTx32<&ZunderEeprom>;
constexpr MsgOnTxFunc OnTxZ_33 = NBusEepromOnTx33<&ZunderEeprom>;
// The last template argument picks the direction, FALSE for reading and TRUE for writing. The
// request bytes of the two directions are the same in the table (entries 16 and 17, 18 and 19), so
// the request bit and the builder and handler pair behind it are what tell a read from a write.
// Swapping a pair here would turn one into the other without any change in the first bytes sent.
constexpr MsgOnTxFunc OnTxZ_34R = NBusEepromOnTx34<&ZunderEeprom, FALSE>;
constexpr MsgOnTxFunc OnTxZ_34W = NBusEepromOnTx34<&ZunderEeprom, TRUE>;
constexpr MsgOnRxFunc OnRxZ_32 = NBusEepromOnRx32<&ZunderEeprom>;
constexpr MsgOnRxFunc OnRxZ_33 = NBusEepromOnRx33<&ZunderEeprom>;
constexpr MsgOnRxFunc OnRxZ_34R = NBusEepromOnRx34<&ZunderEeprom, FALSE>;
constexpr MsgOnRxFunc OnRxZ_34W = NBusEepromOnRx34<&ZunderEeprom, TRUE>;

}  // namespace

// Entries that share a request bit have windows that don't overlap unless they are the two
// directions' own bits: ZREQ_CLEAR_FAULTS sends 52 at version 0x25 and 56 03 at 0x32, so a slot
// needs no version test. Entry 0 has a window from 0x00 because the version isn't known yet; the
// windows after it start at 0x10 or higher. Entries 0 to 2 fetch what later windows and builders
// test, so keep them in front. Versions 0x20 to 0x29 have no 34 entry, which makes HasBlockEntry
// return FALSE there. Zero bytes after the command are places for the builder to fill.
const MsgTableEntry aZunderMsgTable[kZunderMsgEntries] = {
    {{0x51, 0x0A}, 2, MSG_INIT, 0, nullptr, OnRxZ_Version, 0x00, 0x99},  // 0
    {{0x51, 0x0B}, 2, MSG_INIT, 0, nullptr, OnRxZ_Name, 0x10, 0x39},  // 1
    {{0x51, 0x0C}, 2, MSG_INIT, 0, nullptr, OnRxZ_Capability, 0x30, 0x99},  // 2
    {{0x10}, 1, 0, ZREQ_OFF, nullptr, OnRxZ_Off, 0x10, 0x39},  // 3
    {{0x20, 0x00}, 2, 0, ZREQ_HEAT_ON, OnTxZ_RunTime, OnRxZ_Mode, 0x10, 0x39},  // 4
    {{0x21, 0x00}, 2, 0, ZREQ_PARKING, OnTxZ_RunTime, OnRxZ_Mode, 0x10, 0x39},  // 5
    {{0x22, 0x00}, 2, 0, ZREQ_VENTILATION, OnTxZ_RunTime, OnRxZ_Mode, 0x10, 0x39},  // 6
    {{0x23, 0x00}, 2, 0, ZREQ_SUPPLEMENTAL, OnTxZ_RunTime, OnRxZ_Mode, 0x30, 0x39},  // 7
    {{0x24, 0x00}, 2, 0, ZREQ_PUMP, OnTxZ_RunTime, OnRxZ_Mode, 0x30, 0x39},  // 8
    {{0x25}, 1, 0, ZREQ_BOOST, nullptr, OnRxZ_Ack, 0x30, 0x39},  // 9
    {{0x26}, 1, 0, 0x80, nullptr, OnRxZ_Ack, 0x30, 0x39},  // 10
    {{0x27, 0x00, 0x00}, 3, 0, 0x100, OnTxZ_RunTime27, OnRxZ_Mode, 0x30, 0x39},  // 11
    {{0x30, 0x00, 0x00}, 3, 0, 0x200000, nullptr, OnRxZ_30, 0x10, 0x39},  // 12
    {{0x31, 0x00, 0x00, 0x00}, 4, 0, 0x400000, nullptr, OnRxZ_Any, 0x10, 0x39},  // 13
    {{0x32, 0x00, 0x00}, 3, 0, ZREQ_CELL_READ, OnTxZ_32, OnRxZ_32, 0x10, 0x39},  // 14
    {{0x33, 0x00, 0x00, 0x00}, 4, 0, ZREQ_CELL_WRITE, OnTxZ_33, OnRxZ_33, 0x10, 0x39},  // 15
    {{0x34, 0x40, 0x00}, 3, 0, ZREQ_BLOCK_READ, OnTxZ_34R, OnRxZ_34R, 0x30, 0x39},  // 16
    {{0x34, 0x40, 0x00}, 3, 0, ZREQ_BLOCK_WRITE, OnTxZ_34W, OnRxZ_34W, 0x30, 0x39},  // 17
    {{0x34, 0x96, 0x00}, 3, 0, ZREQ_BLOCK_READ, OnTxZ_34R, OnRxZ_34R, 0x10, 0x19},  // 18
    {{0x34, 0x96, 0x00}, 3, 0, ZREQ_BLOCK_WRITE, OnTxZ_34W, OnRxZ_34W, 0x10, 0x19},  // 19
    {{0x37, 0x00, 0x00}, 3, 0, 0x2000000, nullptr, OnRxZ_Any, 0x10, 0x39},  // 20
    {{0x38}, 1, MSG_INIT, 0, nullptr, OnRxZ_38, 0x30, 0x39},  // 21
    {{0x42, 0x01, 0x00, 0x00, 0x00}, 5, 0, ZREQ_SUPPLY_VOLTAGE, OnTxZ_SupplyVoltage, OnRxZ_Ack, 0x30, 0x39},  // 22
    {{0x42, 0x02, 0x00, 0x00, 0x00}, 5, 0, ZREQ_GLOW_PLUG, OnTxZ_GlowPlug, OnRxZ_Ack, 0x30, 0x39},  // 23
    {{0x42, 0x03, 0x00, 0x00}, 4, 0, ZREQ_FUEL_PRIME, OnTxZ_FuelPrime, OnRxZ_Ack, 0x10, 0x39},  // 24
    {{0x43, 0x00}, 2, 0, 0x2000, nullptr, OnRxZ_43, 0x10, 0x39},  // 25
    {{0x44, 0x00, 0x00}, 3, 0, ZREQ_KEEP_ALIVE, OnTxZ_KeepAlive, OnRxZ_KeepAlive, 0x10, 0x39},  // 26
    {{0x45, 0x00, 0x00, 0x00, 0x00}, 5, 0, ZREQ_COMPONENT_TEST, OnTxZ_ComponentTest, OnRxZ_TestAck, 0x30, 0x39},  // 27
    {{0x50, 0x01, 0x00}, 3, MSG_SLOW, ZREQ_FAULT_LIST, OnTxZ_OldFaultSlot, OnRxZ_50_01, 0x10, 0x29},  // 28
    {{0x50, 0x02}, 2, MSG_FAST, 0, nullptr, OnRxZ_50_02, 0x10, 0x39},  // 29
    {{0x50, 0x03}, 2, MSG_FAST, 0, nullptr, OnRxZ_50_03, 0x10, 0x39},  // 30
    {{0x50, 0x04}, 2, MSG_INIT, 0, nullptr, OnRxZ_50_04, 0x30, 0x39},  // 31
    {{0x50, 0x04}, 2, MSG_FAST, 0, nullptr, OnRxZ_50_04, 0x10, 0x29},  // 32
    {{0x50, 0x05}, 2, MSG_FAST, 0, nullptr, OnRxZ_50_05, 0x10, 0x39},  // 33
    {{0x50, 0x06}, 2, MSG_SLOW, 0, nullptr, OnRxZ_50_06, 0x10, 0x39},  // 34
    {{0x50, 0x07}, 2, MSG_FAST, 0, nullptr, OnRxZ_50_07, 0x10, 0x39},  // 35
    {{0x50, 0x0A}, 2, MSG_SLOW, 0, nullptr, OnRxZ_50_0A, 0x30, 0x39},  // 36
    {{0x50, 0x0B}, 2, MSG_SLOW, 0, nullptr, OnRxZ_50_0B, 0x20, 0x39},  // 37
    {{0x50, 0x0C}, 2, MSG_SLOW, 0, nullptr, OnRxZ_50_0C, 0x20, 0x39},  // 38
    {{0x50, 0x0F}, 2, MSG_FAST, 0, nullptr, OnRxZ_50_0F, 0x30, 0x39},  // 39
    {{0x50, 0x11}, 2, MSG_INIT, 0, nullptr, OnRxZ_50_11, 0x32, 0x39},  // 40
    {{0x50, 0x12}, 2, MSG_SLOW, 0, OnTxZ_IfVentilationRow, OnRxZ_50_12, 0x33, 0x39},  // 41
    {{0x50, 0x13}, 2, MSG_FAST, 0, OnTxZ_IfPrewarming, OnRxZ_50_13, 0x33, 0x39},  // 42
    {{0x50, 0x14}, 2, MSG_FAST, 0, OnTxZ_IfSetValues, OnRxZ_50_14, 0x33, 0x39},  // 43
    {{0x51, 0x01}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 44
    {{0x51, 0x02}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 45
    {{0x51, 0x03}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 46
    {{0x51, 0x04}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 47
    {{0x51, 0x05}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 48
    {{0x51, 0x06}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 49
    {{0x51, 0x07}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 50
    {{0x51, 0x09}, 2, MSG_INIT, 0, nullptr, OnRxZ_Ident, 0x10, 0x39},  // 51
    {{0x51, 0x0D}, 2, MSG_INIT, 0, OnTxZ_IfSoftwareIdRow, OnRxZ_51_0D, 0x30, 0x39},  // 52
    {{0x52}, 1, 0, ZREQ_CLEAR_FAULTS, nullptr, OnRxZ_FaultsCleared, 0x10, 0x29},  // 53
    {{0x53, 0x02}, 2, MSG_INIT, 0, nullptr, OnRxZ_53_02, 0x30, 0x39},  // 54
    {{0x53, 0x05, 0x00}, 3, 0, ZREQ_CO2_COLD, OnTxZ_CO2Value, OnRxZ_CO2Old, 0x10, 0x29},  // 55
    {{0x53, 0x04, 0x00}, 3, 0, ZREQ_CO2_WARM, OnTxZ_CO2Value, OnRxZ_CO2Old, 0x10, 0x29},  // 56
    {{0x56, 0x01}, 2, MSG_SLOW, ZREQ_FAULT_LIST, nullptr, OnRxZ_56_01, 0x30, 0x39},  // 57
    {{0x56, 0x02, 0x00}, 3, 0, ZREQ_FAULT_DETAIL, OnTxZ_FaultDetail, OnRxZ_56_02, 0x30, 0x39},  // 58
    {{0x56, 0x03}, 2, 0, ZREQ_CLEAR_FAULTS, nullptr, OnRxZ_FaultsCleared, 0x30, 0x39},  // 59
    {{0x57, 0x01}, 2, MSG_INIT, ZREQ_CO2_VALUES, OnTxZ_IfCO2, OnRxZ_57_01, 0x30, 0x39},  // 60
    {{0x57, 0x02, 0x00}, 3, 0, ZREQ_CO2_COLD, OnTxZ_CO2Value, OnRxZ_CO2Step, 0x30, 0x39},  // 61
    {{0x57, 0x03, 0x00}, 3, 0, ZREQ_CO2_WARM, OnTxZ_CO2Value, OnRxZ_CO2Step, 0x30, 0x39},  // 62
    {{0x57, 0x04}, 2, 0, ZREQ_CO2_BEGIN, nullptr, OnRxZ_CO2Step, 0x33, 0x39},  // 63
    {{0x57, 0x05}, 2, 0, ZREQ_CO2_QUERY, nullptr, OnRxZ_57_05, 0x33, 0x39},  // 64
    {{0x57, 0x06}, 2, 0, ZREQ_CO2_END, nullptr, OnRxZ_CO2Step, 0x33, 0x39},  // 65
    {{0x60, 0x00, 0x00}, 3, MSG_FAST, 0, OnTxZ_Debug, OnRxZ_Debug, 0x30, 0x39},  // 66
    {{0x60, 0x00}, 2, 0, ZREQ_COMPONENT_TEST, OnTxZ_OldComponent, OnRxZ_TestAck, 0x10, 0x29},  // 67
    {{0x60, 0x98}, 2, MSG_FAST, 0, OnTxZ_IfGlowPlugPage, OnRxZ_60_98, 0x31, 0x39},  // 68
    {{0x60, 0x99}, 2, MSG_FAST, 0, OnTxZ_IfTemperaturePage, OnRxZ_60_99, 0x31, 0x39},  // 69
    {{0x60, 0x9D}, 2, MSG_FAST, 0, OnTxZ_IfQuillon, OnRxZ_60_9D, 0x31, 0x39},  // 70
    {{0x60, 0x9E}, 2, MSG_FAST, 0, OnTxZ_IfQuillon, OnRxZ_60_9E, 0x31, 0x39},  // 71
    {{0x60, 0x9F}, 2, MSG_FAST, 0, OnTxZ_IfQuillon, OnRxZ_60_9F, 0x31, 0x39},  // 72
    {{0x60, 0xA0}, 2, MSG_FAST, 0, OnTxZ_IfEmfPage, OnRxZ_60_A0, 0x31, 0x39},  // 73
};

namespace {

// The world below holds a pointer to the period and not the number itself, so the value needs an
// object that lives as long as the program.
const volatile DWORD kZunderSlowPeriodMs = 1000;   // fixed: the cycle-time setting is the N-Bus module's

// Fits the family's exchange to the signature the walker calls. The context pointer is ignored
// because the Quillon's link is one global object; the answer pointer and its length go straight
// through to the walker.
BOOL ExchangeForWalker(void*, const BYTE* pbPayload, DWORD cbPayload, const BYTE** ppbAnswer, DWORD* pcbAnswer)
{
    return NBusFamilyExchange(&Zunder.link, nullptr, pbPayload, cbPayload, ppbAnswer, pcbAnswer);
}

// The members are set by position, so a new rule has to go where the struct declares it. With
// MSG_ALL_CLASSES the initial pass takes the FAST and SLOW entries along with the INIT ones: entry
// 34 (50 06), for example, is asked for in that pass as well as in its slow period. Entries with
// class 0 stay out of it and wait for their request bit.
const MsgWalkRules kZunderWalkRules = {
    MWIN_VERSION,
    MSG_ALL_CLASSES,     // the initial pass runs every entry with a class
    MFR_ONE_PER_CYCLE,   // one FAST index per cycle
    MSS_NEXT_AT_ONCE,    // a SLOW entry outside its window: the next one at the next pass
    MSR_ON_TO_FAST,      // after a SLOW entry on to the FAST part
    FALSE,               // the EVENT part looks at all 74 entries
    0,
};

// Each ZRX_ code of the header has one row here, and a new code needs its own. MRA_DONE finishes
// the entry, MRA_AGAIN leaves it to be run again, and MRA_STATE writes the third field into the
// schedule state. The two block results thus leave the states ZSS_RUN1 to ZSS_RUN4, and the block
// transfer goes on under a state of its own; a failed answer leads to ZSS_LINK_ERROR the same way.
const MsgResultRule kZunderResults[] = {
    {ZRX_OK, MRA_DONE, 0},
    {ZRX_NOT_DONE, MRA_AGAIN, 0},
    {ZRX_FAILED, MRA_STATE, ZSS_LINK_ERROR},
    {ZRX_BLOCK_WRITE, MRA_STATE, ZSS_BLOCK_WRITE_START},
    {ZRX_BLOCK_READ, MRA_STATE, ZSS_BLOCK_READ_START},
};

// One descriptor serves all four indices and also the single-entry call at the end, so the table's
// address and its length of 74 are written once.
constexpr MsgTable kTable = {aZunderMsgTable, kZunderMsgEntries, MsgReadTableEntry};

}  // namespace

// Positional as well: several neighbours are plain pointers or nullptr, so a misplaced line may
// still compile. The walker works on the live objects of Zunder.run through these pointers. A
// state set by a result rule is therefore the state the schedule thread itself reads, and a
// version stored in bNBusVersion during the initial pass already decides the windows of the
// entries that follow. The second request word is nullptr, which is why the request functions
// below take bits for word 1 alone.
const MsgWalkWorld ZunderWalkWorld = {
    &kZunderWalkRules,
    {kTable, kTable, kTable, kTable},
    {&Zunder.run.dwReqFlags, nullptr},
    &Zunder.run.iSchedState,
    &bNBusVersion,
    &kZunderSlowPeriodMs,
    {ZSS_RUN1, ZSS_RUN2, ZSS_RUN3, ZSS_RUN4, ZSS_LINK_ERROR},
    kZunderResults,
    sizeof(kZunderResults) / sizeof(kZunderResults[0]),
    ExchangeForWalker,
    NBusFamilyWalkerProgress,
    &fFastCycleDone,
    nullptr,
    "ZUNDERSCHED",
    "ZunderScheduleThread",
    ZunderScheduleIdleWait,
    nullptr,
    ZunderScheduleNothingDue,
};

// Adds the bits to those already waiting. A request that is set twice before its entry runs is
// still one bit and leads to one telegram.
void ZunderSetRequest(DWORD dwMask)
{
    MsgSetRequestBits(&Zunder.run.dwReqFlags, dwMask);
    // The bits have to be set before the wake. The other way round, the schedule thread could
    // wake, find nothing due and go back to its idle wait with the request still unseen.
    ZunderWakeSchedule();
}

// No wake here, since taking a request away gives the schedule thread nothing to send.
void ZunderClearRequest(DWORD dwMask)
{
    MsgClearRequestBits(&Zunder.run.dwReqFlags, dwMask);
}

// Words are counted from 1. A call for another word is dropped without a result, so the family's
// shared steps can ask for both words without knowing that the Quillon has one.
void ZunderSetRequestWord(int iWord, DWORD dwMask)
{
    if (iWord == 1) ZunderSetRequest(dwMask);
}

void ZunderClearRequestWord(int iWord, DWORD dwMask)
{
    if (iWord == 1) ZunderClearRequest(dwMask);
}

BOOL fExecMsgTableEntryZunder(DWORD iIndex)
{
    // Valid indices are 0 to 73. An index of 74 or more returns FALSE before the table is touched,
    // and nothing is sent.
    if (iIndex >= kZunderMsgEntries) return FALSE;
    return MsgExecEntry(&ZunderWalkWorld, &kTable, iIndex);
}
