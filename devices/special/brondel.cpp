// DeviceBrondel: its frame, its values on the K-Line frame, its answer
// handlers and the slots of its record. The line, the threads, the schedule
// and the free telegram are the frame's (devices/kline/kline_frame.h); what
// is the Brondel's own is its framer (one address byte, a total-length
// byte, a 16-bit sum), the 5-baud wake-up with the key bytes the link reads
// after it, and the tables.
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "core/textutil.h"
#include "devices/kline/kline_answers.h"
#include "devices/special/brondel.h"
#include "devices/special/special_slots.h"
#include "devices/special/brondel_handlers.h"
#include "resources/string_ids.h"

namespace {

// Frame offsets.
const DWORD kCommandOffset = 1;
const DWORD kLengthOffset = 2;
const DWORD kDataOffset = 3;
const DWORD kSumBytes = 2;
const BYTE kAnswerFlag = 0x80;              // an answer's command: the request's with bit 7

// The answers' lengths (L, the whole frame).
const DWORD kIdentLength = 18;
const DWORD kOperatingLength = 12;
const DWORD kClearedLength = 7;
const DWORD kRecordLength = 10;
const BYTE kIdentCommand = 0x8F;
const BYTE kOperatingCommand = 0x23;
const BYTE kClearCommand = 0x18;
const BYTE kRecordCommand = 0x10;

// Identification bytes.
const DWORD kIdentFirst = 3;
const DWORD kIdentBytes = 10;               // bytes 3..12, 20 hex digits
const DWORD kHwWeek = 13;
const DWORD kHwYear = 14;
const DWORD kSwWeek = 15;

// Operating data bytes.
const DWORD kSupplyByte = 4;
const DWORD kTemperatureByte = 5;
const DWORD kFlameDetectorByte = 6;
const DWORD kStatusByte = 7;
const DWORD kStateByte = 9;
const double kSupplyDivisor = 12.75;        // raw per volt
const double kFlameDetectorOhmPerRaw = 0.1953125;
const BYTE kBitGlowPlug = 0x01;
const BYTE kBitFanFull = 0x02;              // wins over the half-speed bit
const BYTE kBitFanHalf = 0x04;
const BYTE kBitFuelPump = 0x08;
const BYTE kBitGasoline = 0x20;
const BYTE kBitMainSwitch = 0x40;
const BYTE kFanFull = 2;
const BYTE kFanHalf = 1;

// Fault record bytes.
const DWORD kMarkByte = 3;
const DWORD kCodeByte = 4;
const DWORD kCounterByte = 5;
const DWORD kRecordStateByte = 6;
const BYTE kEndOfList = 0x28;               // '('

const DWORD kTextChars = 80;
const BYTE kNoState = 0xFF;

const DWORD kConnectAttempts = 3;
const DWORD kReconnectPauseMs = 500;        // between the wake-ups while the key bytes were not right
const DWORD kSlowPeriodMs = 1000;           // the fault list is read anew every second
const int kClearFaultsCapability = 9;

const BYTE abKeyBytes[] = {0x55, 0xC2, 0xCD};   // sync, then the two key bytes

WORD SumOf(const BYTE* pb, DWORD cb)
{
    WORD w = 0;
    for (DWORD i = 0; i < cb; i++) w = static_cast<WORD>(w + pb[i]);
    return w;
}

DWORD FramerFrame(BYTE bTarget, BYTE, const BYTE* pbData, DWORD cbData, BYTE* pbOut)
{
    return BrondelFrame(bTarget, pbData, cbData, pbOut);
}

// The length byte counts the whole frame; the family's data bounds do not
// apply to it.
DWORD FramerLengthOf(BYTE bLength, BYTE, BYTE)
{
    return bLength >= kBrondelMinFrame ? bLength : 0;
}

BOOL FramerCheckOk(const BYTE* pb, DWORD cb)
{
    return BrondelFrameFault(pb, cb) == 0;
}

const KLineFramer BrondelFramer = {FramerFrame, FramerLengthOf, FramerCheckOk, 0, kLengthOffset, TRUE};

KLineLineConstants MakeBrondelLine()
{
    KLineLineConstants c;
    c.bTarget = kBrondelAddress;
    c.bSource = kBrondelAddress;   // carried, never sent
    c.dwBaud = 533;
    c.dwReadTimeoutMs = 50;        // a byte takes 18.8 ms at 533 Bd
    c.dwLineIdleMs = 50;           // the unit's answer ends after 50 ms without a byte
    c.bMinData = 1;                // a request is at least its command
    c.bMaxData = static_cast<BYTE>(kBrondelMaxRequest);   // L = c + 4 must fit its byte
    c.dwAnswerTimeoutMs = 1000;
    c.dwMaxFurtherWaits = 1;       // only the identification is waited for unasked
    c.pFramer = &BrondelFramer;
    c.pbKeyBytes = abKeyBytes;
    c.cbKeyBytes = sizeof(abKeyBytes);
    // One wait for the identification: with nothing new in 1000 ms it is a
    // lost link (before, whatever stood in the buffer passed for it).
    c.dwFurtherWaitTries = 1;
    return c;
}

const KLineLineConstants BrondelLine = MakeBrondelLine();

BOOL WakeupBrondel(ComPort* pPort)
{
    return KLineWakeup5Baud(pPort, kBrondelAddress);
}

DWORD FaultRow(DWORD iRecord, DWORD iRow)
{
    return BROW_FAULT_FIRST + iRecord * kBrondelFaultRecordRows + iRow;
}

void SetRecordAvail(DWORD iRecord, int iAvail)
{
    for (DWORD k = 0; k < kBrondelFaultRecordRows; k++) SetParAvail(FaultRow(iRecord, k), iAvail);
}

void OnStartBrondel()
{
    BrondelRun = BrondelRunState();
}

// The fault records wait for the list; the flame-detected lamp is filled by
// no answer, and shown as measured it would stand for a value never read.
void AfterPrepareBrondel()
{
    for (DWORD r = 0; r < kBrondelFaultRecords; r++) SetRecordAvail(r, 0);
    SetParAvail(BROW_FLAME_DETECTED, 0);
}

}  // namespace

namespace {

KLineModuleValues MakeBrondelValues()
{
    KLineModuleValues v;
    v.pszWord = "Brondel";
    v.pszTraceSource = "DeviceBrondel";
    v.pLine = &BrondelLine;
    v.pvTable = aBrondelMsgTable;
    v.nEntries = kBrondelMsgCount;
    v.pParDefs = aBrondelParDef;
    v.nParDefs = kBrondelParCount;
    v.iAdapterSerialRow = kBrondelParCount;   // none: the adapter cannot reach the unit
    v.iFaultCountRow = BROW_FAULT_COUNT;
    v.dwClearFaultsBits = BRQ_CLEAR_FAULTS;
    v.pfnWakeupPattern = WakeupBrondel;
    v.dwConnectAttempts = kConnectAttempts;
    v.dwReconnectPauseMs = kReconnectPauseMs;
    v.dwSlowPeriodMs = kSlowPeriodMs;
    v.pOverview = aBrondelOverview;
    v.nOverview = kBrondelOverviewCount;
    v.pfnOnStart = OnStartBrondel;
    v.pfnAfterPrepare = AfterPrepareBrondel;
    v.fComOnly = TRUE;                        // the adapter cannot reach the unit
    return v;
}

}  // namespace

const KLineModuleValues BrondelValues = MakeBrondelValues();

KLineModule Brondel;
BrondelRunState BrondelRun;

// ---- frame and answers (pure) ---------------------------------------------------

DWORD BrondelFrame(BYTE bAddress, const BYTE* pbData, DWORD cbData, BYTE* pbOut)
{
    if (cbData == 0 || cbData > kBrondelMaxRequest) return 0;
    const DWORD cb = cbData + kBrondelOverheadBytes;
    pbOut[0] = bAddress;
    pbOut[kCommandOffset] = pbData[0];
    pbOut[kLengthOffset] = static_cast<BYTE>(cb);
    memcpy(pbOut + kDataOffset, pbData + 1, cbData - 1);
    const WORD wSum = SumOf(pbOut, cb - kSumBytes);
    pbOut[cb - 2] = LOBYTE(wSum);
    pbOut[cb - 1] = HIBYTE(wSum);
    return cb;
}

UINT BrondelFrameFault(const BYTE* pb, DWORD cb)
{
    if (cb < kBrondelMinFrame || pb[kLengthOffset] < kBrondelMinFrame || pb[kLengthOffset] != cb)
        return IDS_INVALID_LENGTH;
    const WORD wSum = SumOf(pb, cb - kSumBytes);
    if (pb[cb - 2] != LOBYTE(wSum) || pb[cb - 1] != HIBYTE(wSum)) return IDS_CHECKSUM;
    return 0;
}

namespace {

UINT CheckAnswer(const BYTE* pb, DWORD cb, BYTE bCommand, DWORD dwLength)
{
    if (cb <= kLengthOffset || pb[kCommandOffset] != static_cast<BYTE>(bCommand | kAnswerFlag))
        return IDS_INVALID_RESPONSE;
    if (cb != dwLength || pb[kLengthOffset] != dwLength) return IDS_INVALID_LENGTH;
    return 0;
}

}  // namespace

UINT BrondelDecodeOperatingData(const BYTE* pb, DWORD cb, BrondelOperatingData* pData)
{
    const UINT idFault = CheckAnswer(pb, cb, kOperatingCommand, kOperatingLength);
    if (idFault) return idFault;
    const BYTE bStatus = pb[kStatusByte];
    pData->dSupplyVolts = pb[kSupplyByte] / kSupplyDivisor;
    pData->iTemperature = ConvRawToTemperature2(pb[kTemperatureByte]);
    pData->dFlameDetectorOhm = pb[kFlameDetectorByte] * kFlameDetectorOhmPerRaw;
    pData->fGasoline = (bStatus & kBitGasoline) != 0;
    pData->bMainSwitch = (bStatus & kBitMainSwitch) ? 1 : 0;
    pData->bGlowPlug = (bStatus & kBitGlowPlug) ? 1 : 0;
    pData->bFan = (bStatus & kBitFanFull) ? kFanFull : (bStatus & kBitFanHalf) ? kFanHalf : 0;
    pData->bFuelPump = (bStatus & kBitFuelPump) ? 1 : 0;
    pData->bState = pb[kStateByte];
    return 0;
}

UINT BrondelDecodeFaultRecord(const BYTE* pb, DWORD cb, BrondelFaultRecord* pRecord)
{
    const UINT idFault = CheckAnswer(pb, cb, kRecordCommand, kRecordLength);
    if (idFault) return idFault;
    *pRecord = BrondelFaultRecord();
    pRecord->fEnd = pb[kMarkByte] == kEndOfList;
    if (pRecord->fEnd) return 0;
    pRecord->bCode = pb[kCodeByte];
    pRecord->bDisplayCode = MapBrondelFault(pRecord->bCode);
    pRecord->bCounter = pb[kCounterByte];
    pRecord->bState = pb[kRecordStateByte];
    return 0;
}

// ---- answer handlers ------------------------------------------------------------

namespace {

// A refused answer ends the link; the box would wait for nobody during the
// automatic search.
int Refuse(UINT idText)
{
    KLineRefuse(&Brondel, idText);
    return KRX_ABORT;
}

}  // namespace

int OnRx_8F(const BYTE* pb, DWORD cb)
{
    if (cb <= kLengthOffset || pb[kCommandOffset] != kIdentCommand) {
        if (KLineProbing(&Brondel)) {
            Brondel.fProbeBad = TRUE;
            return KRX_ABORT;
        }
        return Refuse(IDS_INVALID_RESPONSE);
    }
    if (cb != kIdentLength || pb[kLengthOffset] != kIdentLength) return Refuse(IDS_INVALID_LENGTH);
    char szHex[2 * kIdentBytes + 1] = {};
    BytesToHex(szHex, pb + kIdentFirst, static_cast<int>(2 * kIdentBytes));
    wchar_t sz[kTextChars] = {};
    for (DWORD i = 0; szHex[i]; i++) sz[i] = static_cast<wchar_t>(szHex[i]);
    SetParText(BROW_IDENT, sz);
    swprintf(sz, kTextChars, L"%02X/%02X", pb[kHwWeek], pb[kHwYear]);
    SetParText(BROW_HW_VERSION, sz);
    // The block has no year byte for the software: byte 16 is the sum's.
    swprintf(sz, kTextChars, L"%02X", pb[kSwWeek]);
    SetParText(BROW_SW_VERSION, sz);
    return KRX_OK;
}

int OnRx_23_03(const BYTE* pb, DWORD cb)
{
    BrondelOperatingData data;
    const UINT idFault = BrondelDecodeOperatingData(pb, cb, &data);
    if (idFault) return Refuse(idFault);
    SetParValue(BROW_SUPPLY_VOLTAGE, PVK_DOUBLE, sizeof(data.dSupplyVolts), &data.dSupplyVolts);
    const LONG lTemperature = data.iTemperature;
    SetParValue(BROW_TEMPERATURE, PVK_SDWORD, sizeof(lTemperature), &lTemperature);
    SetParValue(BROW_FLAME_DETECTOR, PVK_DOUBLE, sizeof(data.dFlameDetectorOhm), &data.dFlameDetectorOhm);
    SetParTextById(BROW_FUEL_TYPE, data.fGasoline ? IDS_FUEL_GASOLINE : IDS_FUEL_DIESEL);
    KLineSetByte(BROW_MAIN_SWITCH, data.bMainSwitch);
    KLineSetByte(BROW_GLOW_PLUG, data.bGlowPlug);
    KLineSetByte(BROW_FAN, data.bFan);
    KLineSetByte(BROW_FUEL_PUMP, data.bFuelPump);
    KLineSetStateText(BROW_OPERATING_STATE, aBrondelStates, data.bState);
    BYTE& bLast = BrondelRun.bLastState;
    if (bLast != kNoState)
        LogStateTransition(aBrondelStates, bLast, 0, data.bState, 0);
    else
        ResetStateTimer();
    bLast = data.bState;
    return KRX_OK;
}

int OnRx_18_00(const BYTE* pb, DWORD cb)
{
    const UINT idFault = CheckAnswer(pb, cb, kClearCommand, kClearedLength);
    if (idFault) return Refuse(idFault);
    KLineSetRequest(&Brondel, BRQ_FAULT_RECORD);
    return KRX_OK;
}

int OnRx_10_00(const BYTE* pb, DWORD cb)
{
    BrondelFaultRecord record;
    const UINT idFault = BrondelDecodeFaultRecord(pb, cb, &record);
    if (idFault) return Refuse(idFault);
    BYTE& iRecord = BrondelRun.bFaultIndex;
    if (record.fEnd) {
        KLineStoreFaultCount(BROW_FAULT_COUNT, iRecord);
        KLineFaultSummary(BROW_DEVICE_STATE, iRecord);
        for (DWORD r = iRecord; r < kBrondelFaultRecords; r++) SetRecordAvail(r, 0);
        iRecord = 0;
        return KRX_OK;
    }
    if (iRecord < kBrondelFaultRecords) {
        if (!GetParAvail(FaultRow(iRecord, 0))) SetRecordAvail(iRecord, 1);
        KLineSetByte(FaultRow(iRecord, 0), record.bDisplayCode);
        wchar_t sz[kTextChars] = {};
        swprintf(sz, kTextChars, L"%02X", record.bCode);
        SetParText(FaultRow(iRecord, kBrondelFaultCodeRow), sz);
        KLineSetByte(FaultRow(iRecord, kBrondelFaultCounterRow), record.bCounter);
        KLineSetStateText(FaultRow(iRecord, kBrondelFaultStateRow), aBrondelStates, record.bState);
    }
    // Records beyond the ninth are counted, not stored; the count stops at
    // the byte's end rather than wrapping to 0.
    if (iRecord < 0xFF) iRecord++;
    KLineSetRequest(&Brondel, BRQ_FAULT_RECORD);
    return KRX_OK;
}

// ---- the slots --------------------------------------------------------------------

// The free telegram refuses (nothing sent) 0 data bytes, which would wait
// instead of sending, and more than kBrondelMaxRequest, whose length byte
// would wrap (the line's bMaxData).
DEFINE_KLINE_FRAME_SLOTS(Brondel, Brondel)
DEFINE_ABSENT_EEPROM_SLOTS(Brondel)

int GetCapabilityBrondel(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    return ClearFaultsAndTelegramCapability(code, kClearFaultsCapability);
}

DEFINE_NO_COMPONENT_TEST_SLOTS(Brondel)
DEFINE_KLINE_EMPTY_SLOTS(Brondel)
