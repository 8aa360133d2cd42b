// DeviceNBus's status identifiers from 4.0: the list the unit supports
// (50 31), the values of the selected ones (50 30) with their dependent rows
// of the older pages, the environment values of a fault (56 20), the
// heating-start history (50 20), and the list-driven request builders of
// 50 30, 51 30 and 50 20.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/trace.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_builders.h"
#include "devices/nbus/nbus_msgtable.h"
#include "core/parflags.h"
#include "resources/string_ids.h"
#include "ui/history_file.h"

volatile BOOL fNBusStatusIdsReady = FALSE;

namespace {

const char kTraceSource[] = "NBusStatusIds";

const BYTE kCmdStatus = 0x50;
const BYTE kCmdIdent = 0x51;
const BYTE kPageIdList = 0x31;
const DWORD kFirstItemByte = 2;        // 50 30, 51 30, 50 31, 51 31: after command and page
// One identifier in the trace line of a 50 30 answer: " %02X".
const size_t kIdTraceChars = 3;
// Room for the identifiers of the longest answer (255 bytes, a byte each).
const size_t kStatusIdTraceChars = 256 * kIdTraceChars + 1;
const DWORD kHistoryIdByte = 2;
const DWORD kHistoryFirstValue = 3;
const DWORD kHistoryFixedL = 4;         // L of a history answer without records

// Request bits (word 2) of the list-driven entries.
const DWORD kReqStatusIds = 0x40;
const DWORD kReqHistory = 0x80;
const DWORD kReqIdentIds = 0x100;

// Answer budget of one identifier-list request: the answer's identifiers
// and values. The receiver refuses answers above the line's longest L, and
// an answer adds command, page and checksum to its items.
const DWORD kAnswerFrameBytes = 3;
const DWORD kHighSpeedBudgetBytes = 50;
const DWORD kHighSpeedAdapterRevision = 0x20000;
// 50 30 carries at most this many bytes (command, page and 38 identifiers).
const DWORD kStatusRequestMaxBytes = 40;

const int kTemperatureOffsetC = 50;
const int kSignedOffset = 127;
const int kHistoryOffsetC = 50;
const double kMilli = 0.001;
const double kTenth = 0.1;
const double kTwentieth = 0.05;
const double kHalf = 0.5;
const double kOldExhaustOffset = 40.0;
const WORD kNoValueWord = 0xFFFF;
const BYTE kNoFlameAbortCount = 0xFF;
const BYTE kSubStateFrom = 0xA0;       // 0x29: numbers from here are sub-states (4.1)
const BYTE kHighNibble = 0xF0;
// Value bytes of one hours-and-minutes value and of one 16-bit value, for
// identifiers that carry several of them.
const DWORD kHoursMinutesBytes = 3;
const DWORD kWordBytes = 2;
const DWORD kBitsPerByte = 8;

// Switch-on signals 0x01 to 0x09: the capability bit that offers each, and
// the texts of the values the unit reports.
struct CapBit {
    BYTE bByte;
    BYTE bBit;
};
const CapBit kSwitchOnCaps[] = {{0, 4}, {0, 5}, {0, 6}, {1, 1}, {1, 0}, {2, 4}, {2, 3}, {0, 7}, {5, 5}};
const BYTE kFirstSwitchOn = 0x01;
const BYTE kLastSwitchOn = 0x09;
const wchar_t kSwitchOff[] = L"Aus";
const wchar_t kSwitchOnWired[] = L"Ein: Leitungsgesteuert";
const wchar_t kSwitchOnNBus[] = L"Ein: N-Bus-gesteuert";
const wchar_t kSwitchOnCan[] = L"Ein: CAN-Bus-gesteuert";
const BYTE kSwitchValueOff = 0;
const BYTE kSwitchValueWired = 1;
const BYTE kSwitchValueNBus = 3;
const BYTE kSwitchValueCan = 5;

// Outputs of 0x0A by bit: the row, the capability that offers it, and the
// row taken instead when that capability is missing.
const BYTE kIdOutputs = 0x0A;
struct OutputBit {
    DWORD dwRow;
    CapBit cap;
    DWORD dwOtherRow;
    CapBit otherCap;
};
const DWORD kNoOutput = 0;
const OutputBit kOutputs[] = {
    {NROW_STATUS_IDS_FIRST + 9, {1, 2}, kNoOutput, {0, 0}},
    {NROW_STATUS_IDS_FIRST + 10, {2, 1}, NROW_STATUS_IDS_FIRST + 11, {1, 3}},
    {NROW_STATUS_IDS_FIRST + 12, {1, 4}, NROW_STATUS_IDS_FIRST + 13, {2, 2}},
    {NROW_STATUS_IDS_FIRST + 14, {1, 5}, kNoOutput, {0, 0}},
    {NROW_STATUS_IDS_FIRST + 15, {1, 6}, kNoOutput, {0, 0}},
    {NROW_STATUS_IDS_FIRST + 16, {4, 7}, kNoOutput, {0, 0}},
    {NROW_STATUS_IDS_FIRST + 17, {4, 6}, kNoOutput, {0, 0}},
};
// 50 30 reads bit 7 for the row of CAP2 bit 2 (the environment of 56 20
// stores that output at bit 2 with the others in order).
const DWORD kOutputBit7Row = NROW_STATUS_IDS_FIRST + 13;
const CapBit kOutputBit7Cap = {2, 2};
const DWORD kOutputBit7 = 7;
// 50 30 marks the outputs up to this row as queried.
const DWORD kOutputsValidLast = NROW_STATUS_IDS_FIRST + 14;

struct IdValue {
    DWORD dwKind;
    BYTE b;
    SHORT s;
    DWORD dw;
    double d;
    wchar_t sz[kStateTextChars];
};

bool Cap(const CapBit& c)
{
    return NBusCap(c.bByte, c.bBit) != 0;
}

bool InRange(BYTE bId, BYTE bFirst, BYTE bLast)
{
    return bId >= bFirst && bId <= bLast;
}

void Byte(IdValue* p, BYTE b)
{
    p->dwKind = PVK_BYTE;
    p->b = b;
}
void SWord(IdValue* p, int i)
{
    p->dwKind = PVK_SWORD;
    p->s = static_cast<SHORT>(i);
}
void Dword(IdValue* p, DWORD dw)
{
    p->dwKind = PVK_DWORD;
    p->dw = dw;
}
void Double(IdValue* p, double d)
{
    p->dwKind = PVK_DOUBLE;
    p->d = d;
}
void HoursMinutes(IdValue* p, const BYTE* pv)
{
    p->dwKind = PVK_TEXT;
    swprintf(p->sz, kStateTextChars, L"%d:%02d", NBusWord(pv, 0), pv[2]);
}

void StateText(IdValue* p, BYTE bCode, BYTE bNumber)
{
    p->dwKind = PVK_TEXT;
    if ((bNumber & kHighNibble) >= kSubStateFrom && bNBusVersion >= kNBusV41)
        FormatStateAndSubStateText(aNBusStates, aNBusMainStates, p->sz, bCode, bNumber, kStateTextChars);
    else
        FormatStateText(aNBusStates, p->sz, bCode, bNumber, kStateTextChars);
}

// The value of row iSub of identifier bId from its value bytes pv, as both
// 50 30 and the environment of 56 20 decode it (fEnvironment: the rules of
// the environment). False for the identifiers only 50 30 decodes itself.
bool PlainValue(BYTE bId, DWORD iSub, const BYTE* pv, BOOL fEnvironment, IdValue* p)
{
    const WORD w = NBusWord(pv, 0);
    if (InRange(bId, kFirstSwitchOn, kLastSwitchOn) || bId == 0x0B || bId == 0x10 || InRange(bId, 0x2A, 0x2E)) {
        Byte(p, pv[0] & 1);
    } else if (bId == 0x0C || bId == 0x0D || bId == 0x26 || bId == 0x27 || bId == 0x74) {
        SWord(p, pv[0] - kTemperatureOffsetC);
    } else if (bId == 0x0E || bId == 0x13 || bId == 0x17 || bId == 0x19 || bId == 0x1B || bId == 0x20 ||
               bId == 0x22 || bId == 0x25 || bId == 0x34 || bId == 0x73) {
        Double(p, w * kMilli);
    } else if (bId == 0x0F) {
        if (fEnvironment || bNBusVersion < kNBusV41)
            Double(p, w * kTenth - kOldExhaustOffset);
        else
            Double(p, static_cast<SHORT>(w) * kTenth);
    } else if (bId == 0x12 || bId == 0x1C || bId == 0x21) {
        Byte(p, static_cast<BYTE>(pv[0] / 2));
    } else if (bId == 0x15 || bId == 0x16) {
        SWord(p, pv[0] - kSignedOffset);
    } else if (bId == 0x1F || bId == 0x33) {
        Double(p, pv[0] * kTwentieth);
    } else if (bId == 0x23 || bId == 0x24) {
        Double(p, pv[0] * kHalf);
    } else if (InRange(bId, 0x2F, 0x32) || InRange(bId, 0x3E, 0x44) || InRange(bId, 0x6C, 0x71)) {
        Dword(p, pv[0]);
    } else if (InRange(bId, 0x36, 0x39) || bId == 0x3D) {
        Double(p, static_cast<SHORT>(w) * kTenth);
    } else if (bId == 0x45) {
        SWord(p, static_cast<SHORT>(w));
    } else if (bId == 0x50 || bId == 0x51 || InRange(bId, 0x56, 0x5E)) {
        HoursMinutes(p, pv);
    } else if (bId == 0x52 || bId == 0x53) {
        HoursMinutes(p, pv + kHoursMinutesBytes * iSub);
    } else if (bId == 0x69 || bId == 0x6A) {
        Dword(p, NBusWord(pv, kWordBytes * iSub));
    } else if (bId == 0x6B) {
        Dword(p, (static_cast<DWORD>(pv[0]) << (2 * kBitsPerByte)) | (static_cast<DWORD>(pv[1]) << kBitsPerByte) | pv[2]);
    } else if (bId == 0x28) {
        StateText(p, pv[0], 0);
    } else if (bId == 0x29) {
        StateText(p, pv[0], pv[1]);
    } else if (bId == kIdOutputs) {
        return false;
    } else {
        // Every other identifier of the table is a plain 16-bit value.
        Dword(p, w);
    }
    return true;
}

void Store(DWORD dwRow, const IdValue& v)
{
    switch (v.dwKind) {
    case PVK_BYTE: SetParValue(dwRow, PVK_BYTE, 0, &v.b); break;
    case PVK_SWORD: SetParValue(dwRow, PVK_SWORD, 0, &v.s); break;
    case PVK_DWORD: SetParValue(dwRow, PVK_DWORD, 0, &v.dw); break;
    case PVK_DOUBLE: SetParValue(dwRow, PVK_DOUBLE, 0, &v.d); break;
    default: NBusSetText(dwRow, v.sz); break;
    }
}

// The fault list shows an environment value only while it is valid: a
// stored one is the unit's current report.
void StoreSub(DWORD dwRow, DWORD iColumn, const IdValue& v)
{
    switch (v.dwKind) {
    case PVK_BYTE: SetSubParValue(dwRow, iColumn, PVK_BYTE, 0, &v.b); break;
    case PVK_SWORD: SetSubParValue(dwRow, iColumn, PVK_SWORD, 0, &v.s); break;
    case PVK_DWORD: SetSubParValue(dwRow, iColumn, PVK_DWORD, 0, &v.dw); break;
    case PVK_DOUBLE: SetSubParValue(dwRow, iColumn, PVK_DOUBLE, 0, &v.d); break;
    default: SetSubParValue(dwRow, iColumn, PVK_TEXT, static_cast<DWORD>(wcslen(v.sz)), v.sz); break;
    }
    SetSubParValid(dwRow, iColumn, 1);
}

void CopyStatusId(DWORD dwRow)
{
    CopyIdToDependants(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, dwRow);
}

void SetSwitchOn(BYTE bId, DWORD dwRow, BYTE bValue)
{
    if (!Cap(kSwitchOnCaps[bId - kFirstSwitchOn])) return;
    const DWORD dwDependant = aNBusSWD_IdentifierCfg[bId - kFirstSwitchOn].awDependants[0];
    switch (bValue) {
    case kSwitchValueOff:
        NBusSetText(dwRow, kSwitchOff);
        NBusSetDword(dwDependant, 0);
        break;
    case kSwitchValueWired:
        NBusSetText(dwRow, kSwitchOnWired);
        NBusSetDword(dwDependant, 1);
        break;
    case kSwitchValueNBus: NBusSetText(dwRow, kSwitchOnNBus); break;
    case kSwitchValueCan: NBusSetText(dwRow, kSwitchOnCan); break;
    default: break;
    }
}

void SetOutput(DWORD dwRow, BYTE b, DWORD iBit)
{
    NBusSetBit(dwRow, b, iBit);
    CopyStatusId(dwRow);
    if (dwRow <= kOutputsValidLast) SetParValid(dwRow, 1);
}

void SetOutputs(BYTE b)
{
    for (DWORD iBit = 0; iBit < sizeof(kOutputs) / sizeof(kOutputs[0]); iBit++) {
        const OutputBit& o = kOutputs[iBit];
        if (Cap(o.cap))
            SetOutput(o.dwRow, b, iBit);
        else if (o.dwOtherRow != kNoOutput && o.dwOtherRow != kOutputBit7Row && Cap(o.otherCap))
            SetOutput(o.dwOtherRow, b, iBit);
    }
    if (Cap(kOutputBit7Cap)) SetOutput(kOutputBit7Row, b, kOutputBit7);
}

void SetState28(DWORD dwRow, BYTE bCode)
{
    IdValue v = {};
    StateText(&v, bCode, 0);
    Store(dwRow, v);
    CopyStatusId(dwRow);
    NBusSetText(NROW_OPERATING_STATE, v.sz);
    NBusSetStateFlags(bCode, 0);
    NBusLogStateChange(aNBusStates, bCode, 0);
}

void SetState29(DWORD dwRow, const BYTE* pv)
{
    NBusSetDword(dwRow, NBusWord(pv, 0));
    CopyStatusId(dwRow);
    NBusSetStateFlags(pv[0], pv[1]);
    IdValue v = {};
    StateText(&v, pv[0], pv[1]);
    NBusSetText(NROW_OPERATING_STATE, v.sz);
    Store(dwRow, v);
    NBusLogStateChange(aNBusStates, pv[0], pv[1]);
}

// Whether a decoded row passes its value on to its dependent rows.
bool CopiesToDependants(BYTE bId, const BYTE* pv)
{
    if (bId == 0x11) return NBusWord(pv, 0) != kNoValueWord;
    if (bId == 0x1E) return NBusCap(1, 2) && NBusCap(2, 5);
    if (bId == 0x1F) return NBusCap(1, 4) != 0;
    if (bId == 0x23) return NBusCap(1, 5) != 0;
    if (bId == 0x24) return NBusCap(1, 3) != 0;
    if (bId == 0x32) return pv[0] != kNoFlameAbortCount;
    return !(bId == 0x35 || InRange(bId, 0x36, 0x4C) || InRange(bId, 0x58, 0x61) || bId == 0x69 || bId == 0x6A);
}

// What some identifiers also do to the rows of the older pages.
void AfterDecode(BYTE bId, const BYTE* pv)
{
    const WORD w = NBusWord(pv, 0);
    if (InRange(bId, 0x2A, 0x2E)) UpdateDeviceStateText();
    if (bId == 0x32 && pv[0] == kNoFlameAbortCount) NBusHide(NROW_FLAME_ABORT_COUNTER);
    if (bId == 0x54) SetParWord(NROW_TRS_COUNTER, w);
    if (bId == 0x58) SetParHoursMinutes(NROW_WORKING_PH, w, pv[2]);
    if (bId == 0x59) SetParHoursMinutes(NROW_WORKING_SH, w, pv[2]);
    if (bId == 0x5A) SetParHoursMinutes(NROW_WORKING_HOURS, w, pv[2]);
    if (bId == 0x5F) SetParWord(NROW_START_COUNT, w);
    if (bId == 0x60) SetParWord(NROW_STARTS_PH, w);
    if (bId == 0x61) SetParWord(NROW_STARTS_SH, w);
}

void Decode50_30Item(BYTE bId, DWORD dwRow, const BYTE* pv)
{
    if (InRange(bId, kFirstSwitchOn, kLastSwitchOn)) return SetSwitchOn(bId, dwRow, pv[0]);
    if (bId == kIdOutputs) return SetOutputs(pv[0]);
    if (bId == 0x28) return SetState28(dwRow, pv[0]);
    if (bId == 0x29) return SetState29(dwRow, pv);
    const int iCfg = FindIdCfgByPar(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, dwRow);
    for (DWORD k = 0; iCfg >= 0 && iCfg + k < kNBusStatusIdCfgCount && aNBusSWD_IdentifierCfg[iCfg + k].bId == bId;
         k++) {
        const DWORD dwSubRow = aNBusSWD_IdentifierCfg[iCfg + k].wRow;
        IdValue v = {};
        if (!PlainValue(bId, k, pv, FALSE, &v)) return;
        Store(dwSubRow, v);
        if (CopiesToDependants(bId, pv)) CopyStatusId(dwSubRow);
    }
    AfterDecode(bId, pv);
}

// The selection test of 50 30's builder; 51 30 asks for every identifier.
BOOL SelectedStatusRow(int iRow)
{
    return GetParValid(static_cast<DWORD>(iRow)) != 0;
}
BOOL AnyRow(int)
{
    return TRUE;
}

// One list-driven request (50 30, 51 30): the identifiers of the saved list
// from the position on, as many as the answer budget takes.
struct IdListRequest {
    const BYTE* pbList;           // saved list answer from its command byte
    DWORD cbList;
    const IdentifierCfg* pTable;
    DWORD nTable;
    DWORD* pdwPos;                // 1-based position in the list; 0 = from the start
    DWORD dwRequestBit;           // word 2
    BOOL (*pfnWanted)(int iRow);
    DWORD cbPayloadMax;
};

std::atomic<DWORD> cbBudgetForTest{0};

DWORD AnswerBudgetBytes()
{
    const DWORD cbTest = cbBudgetForTest.load();
    if (cbTest) return cbTest;
    if (fUsbAdapter && dwAdapterHwRevision >= kHighSpeedAdapterRevision) return kHighSpeedBudgetBytes;
    return NBusLineConstantsHeater.bMaxLength - kAnswerFrameBytes;
}

DWORD BuildIdListRequest(const IdListRequest& r, BYTE* pbMsg)
{
    const DWORD nIds = r.cbList > kFirstItemByte ? r.cbList - kFirstItemByte : 0;
    const DWORD dwBudgetMax = AnswerBudgetBytes();
    DWORD dwPos = *r.pdwPos;
    DWORD dwBudget = 0;
    DWORD cbMsg = kFirstItemByte;
    while (cbMsg < r.cbPayloadMax) {
        if (dwPos + 1 > nIds) break;
        const BYTE bId = r.pbList[kFirstItemByte + dwPos];
        const int iRow = GetIdPar(r.pTable, r.nTable, bId);
        // An identifier the table lacks has no row to ask for.
        if (iRow < 0 || !r.pfnWanted(iRow)) {
            dwPos++;
            continue;
        }
        const DWORD cbItem = GetIdValueSize(r.pTable, r.nTable, bId) + 1;
        if (cbItem > dwBudgetMax) {
            // Alone it would overflow the answer: asked for again and again
            // it would never be answered within the budget.
            TRACE_FORMAT(kTraceSource, "identifier 0x%02X (%lu bytes) exceeds the answer budget of %lu bytes: skipped",
                         bId, static_cast<unsigned long>(cbItem), static_cast<unsigned long>(dwBudgetMax));
            dwPos++;
            continue;
        }
        if (dwBudget + cbItem > dwBudgetMax) break;
        dwBudget += cbItem;
        pbMsg[cbMsg++] = bId;
        dwPos++;
    }
    if (cbMsg == kFirstItemByte) {
        *r.pdwPos = 0;
        return 0;
    }
    if (dwPos < nIds) {
        *r.pdwPos = dwPos;
        NBusSetRequest(2, r.dwRequestBit);
    } else {
        *r.pdwPos = 0;
    }
    return cbMsg;
}

// Keeps a copy of a list answer (from the command byte) for its builder;
// anything but the positive answer to the list request leaves the last one.
BOOL fIsListAnswer(const BYTE* pb, DWORD cb, BYTE bCommand)
{
    return NBusIsAnswer(pb, cb, bCommand) && NBusHasByte(cb, 1) && pb[1] == kPageIdList;
}

void CopyList(const BYTE* pb, DWORD cb, BYTE* pbCopy, DWORD* pcbCopy)
{
    const DWORD cbKept = cb < kNBusIdentCopyBytes ? cb : kNBusIdentCopyBytes;
    memset(pbCopy, 0, kNBusIdentCopyBytes);
    memcpy(pbCopy, pb, cbKept);
    *pcbCopy = cbKept;
}

// One history record into its row, as the history file takes it.
void DecodeHistoryValue(BYTE bId, DWORD dwRow, const BYTE* pv)
{
    IdValue v = {};
    const WORD w = NBusWord(pv, 0);
    switch (bId) {
    case 0x02:
    case 0x10: SWord(&v, pv[0] - kHistoryOffsetC); break;
    case 0x03:
    case 0x04:
    case 0x0B: Double(&v, w * kMilli); break;
    case 0x05:
    case 0x06:
        v.dwKind = PVK_TEXT;
        swprintf(v.sz, kStateTextChars, L"%d | %d", pv[0], pv[1]);
        break;
    case 0x0D: SWord(&v, pv[0] - kSignedOffset); break;
    case 0x0F: Double(&v, pv[0] * kTwentieth); break;
    case 0x13: Double(&v, w * kTenth - kHistoryOffsetC); break;
    case 0x17:
        v.dwKind = PVK_TEXT;
        swprintf(v.sz, kStateTextChars, L"%02d | %02d | %02d", pv[0], pv[1], pv[2]);
        break;
    case 0x01:
    case 0x0C:
    case 0x0E:
    case 0x18: Dword(&v, w); break;
    default: Dword(&v, pv[0]); break;
    }
    Store(dwRow, v);
}

}  // namespace

// ---- Identifier tables -----------------------------------------------------------

DWORD GetIdValueSize(const IdentifierCfg* pTable, DWORD nCount, BYTE bId)
{
    DWORD i = 0;
    while (i < nCount && pTable[i].bId != 0 && pTable[i].bId != bId) i++;
    DWORD cb = 0;
    for (; i < nCount && pTable[i].bId == bId && bId != 0; i++) cb += pTable[i].bSize;
    return cb;
}

int GetIdPar(const IdentifierCfg* pTable, DWORD nCount, BYTE bId)
{
    for (DWORD i = 0; i < nCount && pTable[i].bId != 0; i++)
        if (pTable[i].bId == bId) return pTable[i].wRow;
    return -1;
}

BOOL CopyIdToDependants(const IdentifierCfg* pTable, DWORD nCount, DWORD dwRow)
{
    const int iCfg = FindIdCfgByPar(pTable, nCount, dwRow);
    if (iCfg < 0) return FALSE;
    const BOOL fHide = fParHasFlags(dwRow, PARF_DEVICE_INFO);
    for (DWORD d = 0; d < kIdMaxDependants && pTable[iCfg].awDependants[d] != kIdNoRow; d++) {
        const DWORD dwDependant = pTable[iCfg].awDependants[d];
        if (fHide) {
            SetParAvail(dwDependant, 0);
        } else {
            CopyParAvail(dwDependant, dwRow);
            CopyParValue(dwDependant, dwRow);
        }
    }
    return TRUE;
}

void NBusSetAnswerBudgetForTest(DWORD cbBudget)
{
    cbBudgetForTest.store(cbBudget);
}

void NBusApplyDefaultIdentifiers()
{
    for (const IdentifierCfg& c : aNBusSWD_IdentifierCfg) SetParValid(c.wRow, c.fDefault ? 1 : 0);
}

// ---- Answers ---------------------------------------------------------------------

int OnRx_50_31(const BYTE* pb, DWORD cb)
{
    if (!fIsListAnswer(pb, cb, kCmdStatus)) {
        TRACE_LINE(kTraceSource, "50 31: not the list answer; the last list stays");
        return NRX_OK;
    }
    for (const IdentifierCfg& c : aNBusSWD_IdentifierCfg) {
        if (!fIdInAnswerList(pb, cb, c.bId)) NBusHide(c.wRow);
        if (c.bGroup) SetParGroup(c.wRow, c.bGroup);
    }
    CopyList(pb, cb, NBus.run.abNBusStatusIds, &NBus.run.cbNBusStatusIds);
    fNBusStatusIdsReady = TRUE;
    return NRX_OK;
}

namespace {

// The identifiers of a 50 30 answer, walked as OnRx_50_30 walks them, as
// one trace line: at 4.1 an answer a second names some 25 of them, and a
// line for each put 1.2 KB a second into the log of a diagnosis that may
// run for hours.
void TraceStatusIdentifiers(const BYTE* pb, DWORD cb)
{
    char szIds[kStatusIdTraceChars] = "";
    size_t cch = 0;
    for (DWORD i = kFirstItemByte; i < cb && cch + kIdTraceChars < sizeof(szIds);) {
        const BYTE bId = pb[i];
        cch += static_cast<size_t>(snprintf(szIds + cch, sizeof(szIds) - cch, " %02X", bId));
        if (GetIdPar(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, bId) < 0) break;
        i += 1 + GetIdValueSize(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, bId);
    }
    TRACE_FORMAT(kTraceSource, "50 30: identifiers%s", szIds);
}

}  // namespace

int OnRx_50_30(const BYTE* pb, DWORD cb)
{
    if (!pb) return NRX_OK;
    TraceStatusIdentifiers(pb, cb);
    DWORD i = kFirstItemByte;
    while (i < cb) {
        const BYTE bId = pb[i];
        const int iRow = GetIdPar(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, bId);
        if (iRow < 0) {
            TRACE_FORMAT(kTraceSource, "50 30: unknown identifier 0x%02X at byte %lu ends the walk", bId,
                         static_cast<unsigned long>(i));
            AddProtocolLineById(IDS_INVALID_RESPONSE, PLC_ERROR);
            return NRX_OK_NOTED;
        }
        const DWORD cbValue = GetIdValueSize(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, bId);
        // An item cut short would take its value from an earlier answer.
        if (i + cbValue >= cb) {
            TRACE_FORMAT(kTraceSource, "50 30: identifier 0x%02X cut short at byte %lu", bId,
                         static_cast<unsigned long>(i));
            AddProtocolLineById(IDS_INVALID_LENGTH, PLC_ERROR);
            return NRX_OK_NOTED;
        }
        Decode50_30Item(bId, static_cast<DWORD>(iRow), pb + i + 1);
        i += 1 + cbValue;
    }
    return NRX_OK;
}

int OnRx_50_20(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return NRX_OK;
    // L 2 or 3: not even the identifier; no record.
    if (!NBusHasByte(cb, kHistoryIdByte)) {
        TRACE_FORMAT(kTraceSource, "50 20: answer of L %lu without a record", static_cast<unsigned long>(NBusAnswerL(cb)));
        return NRX_OK;
    }
    const BYTE bId = pb[kHistoryIdByte];
    const int iRow = GetIdPar(aNBusHist_IdentifierCfg, kNBusHistoryIdCfgCount, bId);
    if (iRow < 0) {
        TRACE_FORMAT(kTraceSource, "50 20: unknown history identifier 0x%02X", bId);
        AddProtocolLineById(IDS_INVALID_RESPONSE, PLC_ERROR);
        return NRX_OK_NOTED;
    }
    const DWORD cbRecord = GetIdValueSize(aNBusHist_IdentifierCfg, kNBusHistoryIdCfgCount, bId);
    const DWORD dwL = NBusAnswerL(cb);
    const DWORD nRecords = dwL >= kHistoryFixedL ? (dwL - kHistoryFixedL) / cbRecord : 0;
    HistoryWriteName(static_cast<DWORD>(iRow));
    for (DWORD r = 0; r < nRecords; r++) {
        DecodeHistoryValue(bId, static_cast<DWORD>(iRow), pb + kHistoryFirstValue + r * cbRecord);
        HistoryWriteValue(static_cast<DWORD>(iRow));
    }
    return NRX_OK;
}

// ---- Fault environment -----------------------------------------------------------

DWORD NBusEnvRows(BYTE bId, DWORD* pdwRows, DWORD nMax)
{
    DWORD n = 0;
    if (bId == kIdOutputs) {
        for (const OutputBit& o : kOutputs) {
            if (n >= nMax) break;
            if (Cap(o.cap))
                pdwRows[n++] = o.dwRow;
            else if (o.dwOtherRow != kNoOutput && Cap(o.otherCap))
                pdwRows[n++] = o.dwOtherRow;
        }
        return n;
    }
    const int iRow = GetIdPar(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, bId);
    if (iRow < 0) return 0;
    const int iCfg = FindIdCfgByPar(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, static_cast<DWORD>(iRow));
    for (DWORD k = 0; iCfg + k < kNBusStatusIdCfgCount && aNBusSWD_IdentifierCfg[iCfg + k].bId == bId && n < nMax; k++)
        pdwRows[n++] = aNBusSWD_IdentifierCfg[iCfg + k].wRow;
    return n;
}

DWORD NBusStoreEnvValues(BYTE bId, const BYTE* pbValue, DWORD dwRow, DWORD iColumn)
{
    if (bId == kIdOutputs) {
        for (DWORD iBit = 0; iBit < sizeof(kOutputs) / sizeof(kOutputs[0]); iBit++) {
            const OutputBit& o = kOutputs[iBit];
            if (!Cap(o.cap) && !(o.dwOtherRow != kNoOutput && Cap(o.otherCap))) continue;
            IdValue v = {};
            Byte(&v, static_cast<BYTE>((pbValue[0] >> iBit) & 1));
            StoreSub(dwRow, iColumn++, v);
        }
        return iColumn;
    }
    DWORD adwRows[kNBusEnvRowsMax];
    const DWORD nRows = NBusEnvRows(bId, adwRows, kNBusEnvRowsMax);
    for (DWORD k = 0; k < nRows; k++) {
        IdValue v = {};
        if (PlainValue(bId, k, pbValue, TRUE, &v)) StoreSub(dwRow, iColumn, v);
        iColumn++;
    }
    return iColumn;
}

// ---- Builders --------------------------------------------------------------------

DWORD OnTx_50_30(BYTE* pbMsg, DWORD)
{
    const IdListRequest r = {NBus.run.abNBusStatusIds, NBus.run.cbNBusStatusIds, aNBusSWD_IdentifierCfg,
                             kNBusStatusIdCfgCount, &NBus.run.dwStatusIdPos, kReqStatusIds, SelectedStatusRow,
                             kStatusRequestMaxBytes};
    return BuildIdListRequest(r, pbMsg);
}

DWORD OnTx_51_30(BYTE* pbMsg, DWORD)
{
    const IdListRequest r = {NBus.run.abIdentIds, NBus.run.cbIdentIds, aNBusIdent_IdentifierCfg, kNBusIdentCfgCount,
                             &NBus.run.dwIdentIdPos, kReqIdentIds, AnyRow, kNBusMaxPayloadBytes};
    return BuildIdListRequest(r, pbMsg);
}

DWORD OnTx_50_20(BYTE* pbMsg, DWORD cbMsg)
{
    if (NBus.run.dwHistoryPos >= kNBusHistoryIdCfgCount) {
        NBus.run.dwHistoryPos = 0;
        return 0;
    }
    pbMsg[cbMsg] = aNBusHist_IdentifierCfg[NBus.run.dwHistoryPos++].bId;
    NBusSetRequest(2, kReqHistory);
    return cbMsg + 1;
}

void RequestHistoryNBus()
{
    NBusSetRequest(2, kReqHistory);
}
