// DeviceNBus's fault memory: the fault list (50 01 slots below 3.0, 56 01
// from 3.0), the details of one fault (56 02 00 for 3.x, 56 20 00 with its
// environment of status identifiers from 4.0), the clearing (52, 56 03),
// their request builders and the slots that read and clear the memory.
//
// A unit may report more faults than the eight slots hold: only the first
// eight are stored and detailed, the length is still checked against the
// count it reported.
#include <atomic>
#include <cwchar>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/protocol.h"
#include "core/trace.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_operations.h"
#include "devices/nbus/nbus_builders.h"
#include "devices/nbus/nbus_msgtable.h"
#include "resources/string_ids.h"
#include "ui/ui.h"

namespace {

const char kTraceSource[] = "NBusFaults";

const BYTE kCmdStatus = 0x50;
const BYTE kCmdClearOld = 0x52;
const BYTE kCmdFaults = 0x56;
const BYTE kNegativeAnswer = 0x7F;

// Request bits of the fault memory (word 1).
const DWORD kReqFaultList = 0x20000;     // 50 01 / 56 01
const DWORD kReqFaultDetails = 0x8000;   // 56 02 00 / 56 20 00
const DWORD kReqClearFaults = 0x10000;   // 52 / 56 03

// 56 01: entry bytes per fault (code, state; the counter from 4.0), the
// first entry's byte and L = entries + kListFixedL.
const DWORD kEntryBytesV3 = 2;
const DWORD kEntryBytesV4 = 3;
const DWORD kFirstEntryByte = 3;
const DWORD kListFixedL = 4;
// 56 02 00: the answer's length byte.
const DWORD kDetailsL = 14;
// 56 20 00: code, state and counter are there from L 6; the environment
// items start at byte 5.
const DWORD kEnvHeadMinL = 6;
const DWORD kEnvFirstItem = 5;
// 50 01: slots 1 to 3, and the shortest answer.
const BYTE kOldSlots = 3;
const DWORD kOldMinL = 8;
const BYTE kOldEmptyCode = 0;
const BYTE kOldNoCode = 0xFF;
// Below 3.0 the code 0x13 is kept as 0x23 in the head row (the text row
// keeps 0x13).
const BYTE kOldCodeAsKept = 0x13;
const BYTE kOldCodeKeptAs = 0x23;
const BYTE kNotReadCount = 0xFF;
const int kTemperatureOffsetC = 50;
const DWORD kOldStateShift = 5;
const BYTE kOldStateMask = 3;

std::atomic<BOOL (*)()> pfnErrorViewProbe{nullptr};

DWORD SlotRow(DWORD n, DWORD dwOffset)
{
    return NROW_FAULT_SLOTS_FIRST + kNBusFaultSlotRows * n + dwOffset;
}

void SetAvailRange(DWORD n, DWORD dwFirst, DWORD dwLast, int iAvail)
{
    for (DWORD o = dwFirst; o <= dwLast; o++) SetParAvail(SlotRow(n, o), iAvail);
}

void SetCodeText(DWORD n, BYTE bCode)
{
    wchar_t sz[kNBusShortTextChars];
    swprintf(sz, kNBusShortTextChars, L"%02Xh", bCode);
    NBusSetText(SlotRow(n, NSLOT_CODE_TEXT), sz);
}

BYTE KeptCode(BYTE bCode)
{
    return (bNBusVersion < kNBusV30 && bCode == kOldCodeAsKept) ? kOldCodeKeptAs : bCode;
}

DWORD FaultCountRow()
{
    DWORD dw = 0;
    GetParValue(NROW_FAULT_COUNT, PVK_DWORD, 0, &dw);
    return dw;
}

// One fault of the list: code, state and (from 4.0) counter.
void StoreListEntry(DWORD n, const BYTE* pbEntry, BOOL fV4, BOOL fChanged)
{
    NBus.run.abFaultCodes[n] = pbEntry[0];
    NBusSetDword(SlotRow(n, NSLOT_CODE), KeptCode(pbEntry[0]));
    SetCodeText(n, pbEntry[0]);
    NBusSetDword(SlotRow(n, NSLOT_STATE), pbEntry[1]);
    if (fV4) {
        NBusSetDword(SlotRow(n, NSLOT_COUNTER), pbEntry[2]);
        if (fSummaryRunning) SetParValid(SlotRow(n, NSLOT_EXPANDED), 1);
    }
    if (!fChanged) return;
    SetAvailRange(n, NSLOT_CODE, NSLOT_COUNTER, 1);
    SetAvailRange(n, NSLOT_TEMPERATURE, NSLOT_HOURS, fV4 ? 0 : 1);
    SetParAvail(SlotRow(n, NSLOT_EXPANDED), fV4 ? 1 : 0);
}

// Ends one detail answer while the view is open: the next fault's details
// follow at once while faults remain (NRX_FAILED keeps the walk on the entry).
int NextDetail()
{
    if (!NBusErrorViewOpen()) return NRX_OK;
    const BYTE bCount = NBus.run.bFaultCount;
    if (bCount == 0 || bCount == kNotReadCount) return NRX_OK;
    NBus.run.bFaultCount = static_cast<BYTE>(bCount - 1);
    if (bCount == 1) return NRX_OK;
    const BYTE bNext = static_cast<BYTE>(NBus.run.bFaultIndex + 1);
    if (bNext >= kNBusFaultSlots) return NRX_OK;
    NBus.run.bFaultIndex = bNext;
    NBusSetRequest(1, kReqFaultDetails);
    return NRX_FAILED;
}

// The walk over the environment items of a 56 20 answer; without a sub-table
// row it only counts the rows, else it stores their values column by column.
DWORD WalkEnvironment(const BYTE* pb, DWORD cb, DWORD dwExpandedRow, ParDefinition* pDefs, DWORD nMaxDefs)
{
    DWORD nDefs = 0;
    DWORD i = kEnvFirstItem;
    while (i < cb) {
        const BYTE bId = pb[i];
        const DWORD cbValue = GetIdValueSize(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, bId);
        if (GetIdPar(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, bId) < 0) {
            if (pDefs) {
                TRACE_FORMAT(kTraceSource, "56 20: unknown identifier 0x%02X at byte %lu ends the environment", bId,
                             static_cast<unsigned long>(i));
                AddProtocolLineById(IDS_INVALID_RESPONSE, PLC_ERROR);
            }
            break;
        }
        // An item cut short would show bytes of an earlier answer.
        if (i + cbValue >= cb) {
            if (pDefs) TRACE_FORMAT(kTraceSource, "56 20: item 0x%02X cut short at byte %lu", bId, static_cast<unsigned long>(i));
            break;
        }
        if (pDefs) {
            DWORD adwRows[kNBusEnvRowsMax];
            const DWORD nRows = NBusEnvRows(bId, adwRows, kNBusEnvRowsMax);
            for (DWORD r = 0; r < nRows && nDefs < nMaxDefs; r++) GetParDefinition(&pDefs[nDefs++], adwRows[r]);
        } else {
            nDefs = NBusStoreEnvValues(bId, pb + i + 1, dwExpandedRow, nDefs);
        }
        i += 1 + cbValue;
    }
    return nDefs;
}

}  // namespace

BOOL NBusErrorViewOpen()
{
    BOOL (*pfnProbe)() = pfnErrorViewProbe.load(std::memory_order_acquire);
    return pfnProbe ? pfnProbe() : IsErrorViewOpen();
}

void NBusSetErrorViewProbe(BOOL (*pfnProbe)())
{
    pfnErrorViewProbe.store(pfnProbe, std::memory_order_release);
}

// ---- Answers ---------------------------------------------------------------------

int OnRx_56_01(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdFaults)) return NBusNotAnAnswer();
    if (!NBusHasByte(cb, 2)) return NBusWrongLength();
    const BOOL fV4 = bNBusVersion >= kNBusV40;
    const DWORD dwEntryBytes = fV4 ? kEntryBytesV4 : kEntryBytesV3;
    const BYTE bReported = pb[2];
    const BOOL fChanged = FaultCountRow() != bReported;
    if (NBusAnswerL(cb) != dwEntryBytes * bReported + kListFixedL) return NBusWrongLength();
    // The unit may report up to 88 (58 from 4.0) faults; the slots hold eight.
    const BYTE bStored = bReported < kNBusFaultSlots ? bReported : static_cast<BYTE>(kNBusFaultSlots);
    NBus.run.bFaultCount = bStored;
    for (DWORD n = 0; n < bStored; n++) StoreListEntry(n, pb + kFirstEntryByte + dwEntryBytes * n, fV4, fChanged);
    if (fChanged || bReported == 0) NBusSetDword(NROW_FAULT_COUNT, bReported);
    if (fChanged) {
        for (DWORD n = bStored; n < kNBusFaultSlots; n++) {
            NBus.run.abFaultCodes[n] = 0;
            SetAvailRange(n, NSLOT_CODE, NSLOT_EXPANDED, 0);
        }
    }
    UpdateDeviceStateText();
    NBus.run.bFaultIndex = 0;
    if (bStored != 0 && NBusErrorViewOpen()) NBusSetRequest(1, kReqFaultDetails);
    return NRX_OK;
}

int OnRx_56_02(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdFaults)) {
        NBusSetRequest(1, kReqFaultList);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) != kDetailsL) return NBusWrongLength();
    const DWORD n = NBus.run.bFaultIndex;
    if (n >= kNBusFaultSlots) return NRX_OK;
    NBusSetDword(SlotRow(n, NSLOT_CODE), KeptCode(pb[2]));
    NBusSetDword(SlotRow(n, NSLOT_STATE), pb[3]);
    SetCodeText(n, pb[2]);
    NBusSetDword(SlotRow(n, NSLOT_COUNTER), pb[4]);
    wchar_t szState[kStateTextChars];
    FormatStateText(aNBusStates, szState, pb[5], pb[6], kStateTextChars);
    NBusSetText(SlotRow(n, NSLOT_OPERATING_STATE), szState);
    NBusSetSWord(SlotRow(n, NSLOT_TEMPERATURE), pb[7] - kTemperatureOffsetC);
    NBusSetDouble(SlotRow(n, NSLOT_VOLTAGE), NBusWord(pb, 8) * 0.001);
    wchar_t szHours[kNBusShortTextChars];
    swprintf(szHours, kNBusShortTextChars, L"%d:%02d", NBusWord(pb, 10), pb[12]);
    NBusSetText(SlotRow(n, NSLOT_HOURS), szHours);
    SetParAvail(SlotRow(n, NSLOT_COUNTER), 1);
    return NextDetail();
}

int OnRx_56_20(const BYTE* pb, DWORD cb)
{
    TRACE_FORMAT(kTraceSource, "OnRx_56_20() fault count %u", static_cast<unsigned>(NBus.run.bFaultCount));
    if (!NBusIsAnswer(pb, cb, kCmdFaults)) {
        NBusSetRequest(1, kReqFaultList);
        return NRX_OK;
    }
    const DWORD n = NBus.run.bFaultIndex;
    if (n >= kNBusFaultSlots) return NRX_OK;
    if (NBusAnswerL(cb) >= kEnvHeadMinL) {
        SetCodeText(n, pb[2]);
        NBusSetDword(SlotRow(n, NSLOT_CODE), pb[2]);
        NBusSetDword(SlotRow(n, NSLOT_STATE), pb[3]);
        NBusSetDword(SlotRow(n, NSLOT_COUNTER), pb[4]);
        TRACE_FORMAT(kTraceSource, "56 20: code 0x%02X state %u", pb[2], static_cast<unsigned>(pb[3]));
    }
    const DWORD dwExpanded = SlotRow(n, NSLOT_EXPANDED);
    // Every row of every item at most once: the list cannot outgrow the
    // status rows, whatever the answer holds.
    const DWORD kMaxDefs = kNBusStatusIdCfgCount;
    static ParDefinition aDefs[kMaxDefs];   // schedule thread only
    const DWORD nDefs = WalkEnvironment(pb, cb, dwExpanded, aDefs, kMaxDefs);
    if (GetParValid(dwExpanded)) NBusSetSWord(dwExpanded, static_cast<int>(nDefs));
    if (nDefs > 0 && fCreateSubParBase(aDefs, dwExpanded, nDefs)) WalkEnvironment(pb, cb, dwExpanded, nullptr, 0);
    return NextDetail();
}

int OnRx_50_01(const BYTE* pb, DWORD cb)
{
    const BYTE bIndex = NBus.run.bFaultIndex;
    if (bIndex < 1 || bIndex > kOldSlots) return NRX_OK;
    const DWORD n = bIndex - 1u;
    if (!NBusIsAnswer(pb, cb, kCmdStatus) || NBusAnswerL(cb) < kOldMinL) {
        NBus.run.bFaultIndex = 0;
        return NBusIsAnswer(pb, cb, kCmdStatus) ? NBusWrongLength() : NBusNotAnAnswer();
    }
    const BYTE bCode = pb[2];
    const DWORD dwHead = SlotRow(n, NSLOT_CODE);
    const DWORD kShownOffsets[] = {NSLOT_CODE, NSLOT_STATE, NSLOT_CODE_TEXT, NSLOT_COUNTER, NSLOT_OPERATING_STATE, NSLOT_TEMPERATURE};
    if (bCode != kOldEmptyCode && bCode != kOldNoCode) {
        if (!GetParAvail(dwHead))
            for (DWORD o : kShownOffsets) SetParAvail(SlotRow(n, o), 1);
        NBus.run.abFaultCodes[n] = bCode;
        NBusSetDword(dwHead, KeptCode(bCode));
        NBusSetDword(SlotRow(n, NSLOT_STATE), (pb[3] >> kOldStateShift) & kOldStateMask);
        SetCodeText(n, bCode);
        NBusSetDword(SlotRow(n, NSLOT_COUNTER), pb[4]);
        wchar_t szState[kStateTextChars];
        FormatStateText(aNBusStatesOld, szState, pb[5], 0, kStateTextChars);
        NBusSetText(SlotRow(n, NSLOT_OPERATING_STATE), szState);
        NBusSetSWord(SlotRow(n, NSLOT_TEMPERATURE), ConvRawToTemperature(pb[6]));
    } else {
        NBus.run.abFaultCodes[n] = 0;
        if (GetParAvail(dwHead))
            for (DWORD o : kShownOffsets) SetParAvail(SlotRow(n, o), 0);
    }
    DWORD dwShown = 0;
    for (DWORD s = 0; s < kOldSlots; s++)
        if (GetParAvail(SlotRow(s, NSLOT_CODE))) dwShown++;
    if (FaultCountRow() != dwShown) NBusSetDword(NROW_FAULT_COUNT, dwShown);
    if (bIndex != kOldSlots) NBusSetRequest(1, kReqFaultList);
    return NRX_OK;
}

int OnRx_56_03(const BYTE* pb, DWORD cb)
{
    if (fHandleNegativeAnswer(pb, cb, FALSE)) return NRX_OK;
    if (!NBusIsAnswer(pb, cb, kCmdFaults)) return NBusNotAnAnswer();
    NBusSetRequest(1, kReqFaultList);
    return NRX_OK;
}

int OnRx_52(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdClearOld)) return NBusNotAnAnswer();
    NBusSetRequest(1, kReqFaultList);
    return NRX_OK;
}

// ---- Builders --------------------------------------------------------------------

DWORD OnTx_50_01(BYTE* pbMsg, DWORD cbMsg)
{
    BYTE bIndex = static_cast<BYTE>(NBus.run.bFaultIndex + 1);
    if (bIndex < 1 || bIndex > kOldSlots) bIndex = 1;
    NBus.run.bFaultIndex = bIndex;
    pbMsg[2] = bIndex;
    return cbMsg;
}

DWORD OnTx_56_02(BYTE* pbMsg, DWORD cbMsg)
{
    const DWORD n = NBus.run.bFaultIndex;
    if (NBus.run.bFaultCount == 0 || n >= kNBusFaultSlots || NBus.run.abFaultCodes[n] == 0) return 0;
    pbMsg[2] = NBus.run.abFaultCodes[n];
    return cbMsg;
}

// Faults whose expanded information is not wanted lose their environment
// and are stepped over; the first wanted one is asked for.
DWORD OnTx_56_20(BYTE* pbMsg, DWORD cbMsg)
{
    if (NBus.run.bFaultCount == 0) return 0;
    for (DWORD n = NBus.run.bFaultIndex; n < kNBusFaultSlots; n++) {
        if (NBus.run.abFaultCodes[n] == 0) return 0;
        if (GetParValid(SlotRow(n, NSLOT_EXPANDED))) {
            NBus.run.bFaultIndex = static_cast<BYTE>(n);
            pbMsg[2] = NBus.run.abFaultCodes[n];
            return cbMsg;
        }
        DestroySubParBase(SlotRow(n, NSLOT_EXPANDED));
    }
    return 0;
}

// ---- Slots ----------------------------------------------------------------------

BOOL HasFaultsNBus()
{
    BYTE bCount = 0;
    return GetParValue(NROW_FAULT_COUNT, PVK_BYTE, 0, &bCount) && bCount != 0;
}

void ClearFaultsNBus()
{
    NBusSetRequest(1, kReqClearFaults);
}
