/*
 * Turns the units' seven-byte answers into parameter rows and paces their fault, EEPROM and
 * component-test telegrams. In a chain, the answer handler checks and stores what came and sets a
 * request bit; the matching builder then picks the next record or cell, so the chain advances one
 * answer at a time. KLineUnitRun carries the state between the two sides: the modes, the fault
 * index and the test bytes. KLineUnitStart resets the modes and the index, and both modes must be
 * confirmed before a cell is written.
 */
#include "devices/kline/kline_decode.h"

#include <cwchar>

#include "core/parbase.h"
#include "core/worker_requests.h"
#include "devices/kline/kline_answers.h"
#include "resources/string_ids.h"

namespace {

const BYTE kFieldHidden = 3;              // a two-bit field that shows nothing
const BYTE kFieldMask = 3;
const BYTE kCounterExponentMask = 3;
const int kCounterMantissaShift = 2;
const BYTE kCounterMantissaMask = 0x3F;
const WORD kCounterTimes10 = 1;
const WORD kCounterTimes100 = 2;
const WORD kSignBit = 0x8000;
const WORD kMagnitudeMask = 0x7FFF;
const double kTenths = 0.1;
const double kVoltsPerMillivolt = 0.001;
const DWORD kIdentDigits = 10;
const DWORD kCharsShown = 3;
const BYTE kEndOfFaults = 0xFF;
const DWORD kFaultStateByte = 7;
const DWORD kFaultHoursByte = 8;
const BYTE kFaultActualBits = 0x40;       // top two bits of byte 7: 01 = actual
const BYTE kFaultTopMask = 0xC0;
const DWORD kFaultStateActual = 2;        // texts 18002 "actual" ...
const DWORD kFaultStateNotActual = 4;     // ... and 18004 "not actual"
const BYTE kFaultCountMax = 0xFF;
const BYTE kStartCommunicationAnswer = 0xC1;
const WORD kUnitKeyword = 0x04CD;         // key bytes CD 04, low byte first
const DWORD kEepromCellsPerRead = 4;
const DWORD kFirstValueByte = 6;          // the first cell's value in 22 21, the value word of 22 1D
const DWORD kRequestAddressByte = 2;      // 22 21 a, 2E 21 a v, 31 01 t v
const DWORD kRequestValueByte = 3;
const DWORD kComponentFan = 2;
const BYTE kPumpTestSeconds = 30;
const BYTE kPrimePumpValue = 32;
const BYTE kSwitchOn = 1;
const DWORD kByteMax = 255;

void TextRule(DWORD dwRow, BYTE bField, UINT idFirst, UINT idSecond)
{
    if (bField == kFieldHidden) {
        SetParAvailChanged(dwRow, 0);
        return;
    }
    // Set on this path too, so that a row hidden by one answer comes back with the next usable
    // field.
    SetParAvailChanged(dwRow, 1);
    SetParTextById(dwRow, bField == 0 ? idFirst : idSecond);
}

// The last byte a row reads: a row that would read the check byte or beyond
// stores nothing.
DWORD LastByte(const KLineDecodeRow& row)
{
    switch (row.kind) {
    case KDK_WORD:
    case KDK_SIGN_MAGNITUDE:
    case KDK_TENTHS:
    case KDK_MILLIVOLTS:
    case KDK_BCD_PAIR: return row.iByte + 1u;
    // Ten digits take five bytes: from byte 5 the last one read is 5 + 5 - 1 = 9.
    case KDK_HEX: return row.iByte + kIdentDigits / 2 - 1;
    case KDK_CHARS: return row.iByte + kCharsShown - 1;
    default: return row.iByte;
    }
}

void StoreRow(const KLineDecodeRow& row, const BYTE* pb)
{
    const BYTE b = pb[row.iByte];
    switch (row.kind) {
    case KDK_WORD: KLineSetDword(row.dwRow, KLineWordLowFirst(pb, row.iByte)); break;
    case KDK_SIGN_MAGNITUDE: {
        const LONG l = KLineSignMagnitude(KLineWordLowFirst(pb, row.iByte));
        SetParValue(row.dwRow, PVK_SDWORD, sizeof(l), &l);
        break;
    }
    case KDK_TENTHS: KLineSetDouble(row.dwRow, KLineWordLowFirst(pb, row.iByte) * kTenths); break;
    case KDK_MILLIVOLTS: KLineSetDouble(row.dwRow, KLineMillivoltsToVolts(KLineWordLowFirst(pb, row.iByte))); break;
    case KDK_STATE_FIELD: KLineSetStateField(row.dwRow, b, row.iShift); break;
    case KDK_TEXT_FIELD:
        TextRule(row.dwRow, static_cast<BYTE>((b >> row.iShift) & kFieldMask), row.idFirst, row.idSecond);
        break;
    case KDK_COUNTER: KLineSetDword(row.dwRow, KLineCounterValue(b)); break;
    case KDK_HEX: SetParValue(row.dwRow, PVK_HEX, kIdentDigits, pb + row.iByte); break;
    case KDK_BCD_PAIR: KLineSetHexPair(row.dwRow, b, pb[row.iByte + 1]); break;
    case KDK_CHARS: {
        const wchar_t sz[kCharsShown + 1] = {static_cast<wchar_t>(b), static_cast<wchar_t>(pb[row.iByte + 1]),
                                             static_cast<wchar_t>(pb[row.iByte + 2]), 0};
        SetParText(row.dwRow, sz);
        break;
    }
    }
}

bool KeyIs(const KLineDecodeRow& row, std::initializer_list<BYTE> key)
{
    // Comparing the lengths first keeps a one-byte key from matching a two-byte row that starts
    // the same, and keeps i within the row's key.
    if (key.size() != row.cbKey) return false;
    DWORD i = 0;
    for (BYTE b : key)
        if (row.abKey[i++] != b) return false;
    return true;
}

void StoreRows(const KLineDecodeRow* pRows, DWORD nRows, std::initializer_list<BYTE> key, const BYTE* pb, DWORD cb)
{
    // The + 1 keeps the check byte out. Seven data bytes from byte 3 end at byte 9, the check byte
    // is byte 10 and cb is 11, so a row ending at byte 9 still passes.
    for (DWORD i = 0; i < nRows; i++)
        if (KeyIs(pRows[i], key) && LastByte(pRows[i]) + 1 < cb) StoreRow(pRows[i], pb);
}

void StoreFaultRecord(const KLineFaultList& list, DWORD iRecord, const BYTE* pb)
{
    for (DWORD k = 0; k < list.nRowsPerRecord; k++) SetParAvailChanged(KLineFaultRow(list, iRecord, k), 1);
    const BYTE a = pb[5];
    const BYTE b = pb[6];
    KLineSetByte(KLineFaultRow(list, iRecord, KFP_FAULT), list.pfnCode(a, b));
    KLineSetHexPair(KLineFaultRow(list, iRecord, KFP_CODE), a, b);
    // The lower six bits play no part: 0x5A gives 0x40, actual, while 0xC5 gives 0xC0, not actual.
    const bool fActual = (pb[kFaultStateByte] & kFaultTopMask) == kFaultActualBits;
    KLineSetDword(KLineFaultRow(list, iRecord, KFP_STATE), fActual ? kFaultStateActual : kFaultStateNotActual);
    // With three rows per record, part 3 would be the first row of the next record.
    if (list.nRowsPerRecord > KFP_HOURS) {
        wchar_t sz[kKLineTextChars];
        swprintf(sz, kKLineTextChars, L"%u", static_cast<unsigned>(KLineCounterValue(pb[kFaultHoursByte])));
        SetParText(KLineFaultRow(list, iRecord, KFP_HOURS), sz);
    }
}

int JobRefused(KLineModule* pModule)
{
    KLineEndJob(pModule, TRUE);
    return KRX_ABORT;
}

bool Accept(KLineModule* pModule, const BYTE* pb, DWORD cb)
{
    // With no identifier bytes to compare, this checks the service and the length. Success means
    // bytes 3 to 9 can be read, which the callers rely on when they index pb.
    return KLineAccept(pModule, pb, cb, {}, kKLineUnitAnswerData) != FALSE;
}

}  // namespace

// Rows with the same key are filled from one answer. For 1E 03, a byte 6 of 0x24 gives (0x24 >> 2)
// & 3 = 1, the diesel text, and (0x24 >> 4) & 3 = 2, the 24 V text.
constexpr KLineDecodeRow aKLineUnitCommonDecoders[kKLineUnitCommonDecoders] = {
    {{0x02}, 1, KDK_HEX, 5, 0, KUROW_IDENT, 0, 0},
    {{0x03}, 1, KDK_BCD_PAIR, 6, 0, KUROW_DATE, 0, 0},
    {{0x04}, 1, KDK_CHARS, 5, 0, KUROW_DEVICE_NAME, 0, 0},
    {{0x1D, 0x01}, 2, KDK_MILLIVOLTS, 6, 0, KUROW_SUPPLY_VOLTAGE, 0, 0},
    {{0x1D, 0x02}, 2, KDK_WORD, 6, 0, KUROW_HEATING_ENERGY, 0, 0},
    {{0x1D, 0x03}, 2, KDK_SIGN_MAGNITUDE, 6, 0, KUROW_CURRENT_TEMPERATURE, 0, 0},
    {{0x1D, 0x04}, 2, KDK_SIGN_MAGNITUDE, 6, 0, KUROW_SET_TEMPERATURE, 0, 0},
    {{0x1D, 0x05}, 2, KDK_TENTHS, 6, 0, KUROW_FLAME_DETECTOR, 0, 0},
    {{0x1E, 0x03}, 2, KDK_TEXT_FIELD, 6, 2, KUROW_FUEL_TYPE, IDS_FUEL_GASOLINE, IDS_FUEL_DIESEL},
    {{0x1E, 0x03}, 2, KDK_TEXT_FIELD, 6, 4, KUROW_VOLTAGE_CLASS, IDS_SUPPLY_12V, IDS_SUPPLY_24V},
};

// ---- pure decoders ----------------------------------------------------------------------

LONG KLineSignMagnitude(WORD w)
{
    // The word is not two's complement: 0x8005 means -5, where a plain signed cast would give
    // -32763.
    const LONG lMagnitude = w & kMagnitudeMask;
    return (w & kSignBit) ? -lMagnitude : lMagnitude;
}

WORD KLineCounterValue(BYTE b)
{
    // 0x29 holds mantissa 10 and exponent bits 01, so it counts 100. The largest result is 63 *
    // 100 = 6300, well inside a WORD.
    const WORD wMantissa = (b >> kCounterMantissaShift) & kCounterMantissaMask;
    switch (b & kCounterExponentMask) {
    case kCounterTimes10: return static_cast<WORD>(wMantissa * 10);
    case kCounterTimes100: return static_cast<WORD>(wMantissa * 100);
    default: return wMantissa;
    }
}

double KLineMillivoltsToVolts(WORD wMillivolts)
{
    return wMillivolts * kVoltsPerMillivolt;
}

BYTE KLineFaultCode(BYTE a, BYTE b)
{
    // One row per a: the code for b = 2, for b = 3, for any other b.
    static const BYTE aMap[][3] = {
        {1, 1, 1},       {2, 2, 2},      {3, 3, 3},    {132, 4, 4},    {5, 5, 5},
        {154, 26, 26},   {148, 20, 20},  {136, 8, 8},  {137, 21, 9},   {138, 10, 10},
        {6, 6, 6},       {139, 11, 11},  {155, 155, 155},
    };
    const BYTE kUnknownFault = 255;
    if (a >= sizeof(aMap) / sizeof(aMap[0])) return kUnknownFault;
    // For a = 8 all three columns differ: b = 2 gives 137, b = 3 gives 21 and any other b gives 9.
    const int iColumn = b == 2 ? 0 : (b == 3 ? 1 : 2);
    return aMap[a][iColumn];
}

namespace {
const DWORD kPumpDividend = 128000;    // the pump byte is this over the frequency in mHz
const DWORD kFanValueMax = 254;         // the fan's unit text: "[0..254]"
}  // namespace

void KLineUnitTestLimits(ComponentTestInfo* pInfo, DWORD iPump)
{
    pInfo->dwValueMax[kComponentFan] = kFanValueMax;
    // The pump byte stays within 1..255 from 0,501 Hz (the first quotient
    // below 256) to 128 Hz; 0 is the pump byte 0.
    pInfo->dwValueMin[iPump] = kPumpDividend / (kByteMax + 1) + 1;
    // Above 128000 mHz the quotient would fall to 0, the same byte as for a set value of 0.
    pInfo->dwValueMax[iPump] = kPumpDividend;
}

BYTE KLinePumpByte(DWORD dwValue)
{
    // Also guards the division below. A value of 2000 mHz gives 128000 / 2000 = 64.
    if (dwValue == 0) return 0;
    // Below 0.502 Hz the quotient passes 255; kept to 8 bits it wrapped to a
    // fast pump.
    return KLineByteAtMost255(kPumpDividend / dwValue);
}

BYTE KLineByteAtMost255(DWORD dw)
{
    return static_cast<BYTE>(dw > kByteMax ? kByteMax : dw);
}

BYTE KLinePrimeSeconds(DWORD dwSeconds)
{
    // Kept to 8 bits a prime of 256 s became 0 s.
    return KLineByteAtMost255(dwSeconds);
}

void KLineSetStateField(DWORD dwRow, BYTE b, int iShift)
{
    const BYTE bField = static_cast<BYTE>((b >> iShift) & kFieldMask);
    if (bField == kFieldHidden) {
        SetParAvailChanged(dwRow, 0);
        return;
    }
    SetParAvailChanged(dwRow, 1);
    KLineSetByte(dwRow, bField);
}

// ---- decoder table --------------------------------------------------------------------------

int KLineUnitDecode(KLineModule* pModule, const KLineDecodeRow* pRows, DWORD nRows, std::initializer_list<BYTE> key,
                    const BYTE* pb, DWORD cb)
{
    // The key serves twice: as the identifier bytes the answer must show and as the selector of
    // the table rows. Nothing is stored from a refused answer.
    if (!KLineAccept(pModule, pb, cb, key, kKLineUnitAnswerData)) return KRX_ABORT;
    StoreRows(aKLineUnitCommonDecoders, kKLineUnitCommonDecoders, key, pb, cb);
    // The module's rows come second, so where both tables fill the same row the module's value
    // stays.
    StoreRows(pRows, nRows, key, pb, cb);
    return KRX_OK;
}

// ---- fault records -----------------------------------------------------------------------

DWORD KLineFaultRow(const KLineFaultList& list, DWORD iRecord, DWORD iPart)
{
    // With first row 20 and four rows per record, part 1 of record 2 is row 20 + 2 * 4 + 1 = 29.
    return list.iFirstRow + iRecord * list.nRowsPerRecord + iPart;
}

void KLineHideFaultRecords(const KLineFaultList& list, DWORD iFrom)
{
    // An iFrom at or past nRecords hides nothing, which happens when the unit lists at least as
    // many records as are stored.
    for (DWORD r = iFrom; r < list.nRecords; r++)
        for (DWORD k = 0; k < list.nRowsPerRecord; k++) SetParAvailChanged(KLineFaultRow(list, r, k), 0);
}

DWORD KLineFaultRequest(const KLineFaultList& list, BYTE iFault, BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[1] = static_cast<BYTE>(iFault + list.bFirstNumber);
    return cbMsg;
}

int KLineFaultAnswer(KLineModule* pModule, const KLineFaultList& list, KLineUnitRun* pRun, const BYTE* pb, DWORD cb)
{
    // A reference, so that the index outlives this call and KLineFaultRequest uses it for the next
    // telegram.
    BYTE& iFault = pRun->iFault;
    if (!Accept(pModule, pb, cb)) {
        iFault = 0;
        return KRX_ABORT;
    }
    const bool fEndMarker = pb[5] == kEndOfFaults && pb[6] == kEndOfFaults;
    // With fEndAfterStored and nRecords 5, the sixth answer arrives with iFault 5 and closes the
    // list without being counted.
    if (fEndMarker || (list.fEndAfterStored && iFault >= list.nRecords)) {
        KLineStoreFaultCount(list.iCountRow, iFault);
        KLineFaultSummary(list.iSummaryRow, iFault);
        KLineHideFaultRecords(list, iFault);
        // Back to 0 so that the next reading of the fault memory starts with the first record.
        iFault = 0;
        return KRX_OK;
    }
    if (iFault < list.nRecords) {
        if (list.pfnStoreRecord)
            list.pfnStoreRecord(list, iFault, pb);
        else
            StoreFaultRecord(list, iFault, pb);
    }
    // A record beyond the stored ones is counted, not stored; the count
    // stops at the byte's end rather than wrapping to 0.
    if (iFault < kFaultCountMax) iFault++;
    KLineSetRequest(pModule, KUQ_FAULT_RECORD);
    return KRX_OK;
}

// ---- start and modes -------------------------------------------------------------------

int KLineUnitStart(KLineModule* pModule, const KLineFaultList& list, KLineUnitRun* pRun, BOOL fVerdict,
                   const BYTE* pb, DWORD cb)
{
    if (!KLineCheckStartAnswer(pModule, pb, cb, kStartCommunicationAnswer, kKLineUnitAnswerData, kUnitKeyword,
                               KKO_LOW_FIRST, fVerdict))
        return KRX_ABORT;
    pModule->fConnected = TRUE;
    KLineHideFaultRecords(list, 0);
    // Flags left from an earlier connection would let KLineUnitModesForWrite pass, and cells would
    // be sent without the modes having been asked for.
    pRun->fDiagMode = FALSE;
    pRun->fDownload = FALSE;
    pRun->iFault = 0;
    return KRX_OK;
}

int KLineUnitDiagOn(KLineModule* pModule, KLineUnitRun* pRun, BOOL fSetsDiagMode, const BYTE* pb, DWORD cb)
{
    // A cell write may be waiting for this mode, so a refusal ends the job as failed.
    if (!KLineAcceptService(pModule, pb, cb)) return JobRefused(pModule);
    if (fSetsDiagMode) pRun->fDiagMode = TRUE;
    return KRX_OK;
}

int KLineUnitDiagOff(KLineModule* pModule, KLineUnitRun* pRun, BOOL fSetsDiagMode, const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(pModule, pb, cb)) return KRX_ABORT;
    if (fSetsDiagMode) pRun->fDiagMode = FALSE;
    return KRX_OK;
}

int KLineUnitDownload(KLineModule* pModule, KLineUnitRun* pRun, const BYTE* pb, DWORD cb)
{
    // A refusal (7F 34 ..) taken as granted sent the cells to a unit that
    // takes none.
    if (!KLineAcceptService(pModule, pb, cb)) return JobRefused(pModule);
    pRun->fDownload = TRUE;
    return KRX_OK;
}

int KLineUnitFaultsCleared(KLineModule* pModule, const BYTE* pb, DWORD cb)
{
    if (!Accept(pModule, pb, cb)) return KRX_ABORT;
    // The rows are not touched here. If the memory is now empty, the end marker arrives with
    // iFault 0, which sets the count to 0 and hides all the records.
    KLineSetRequest(pModule, KUQ_FAULT_RECORD);
    return KRX_OK;
}

int KLineUnitServiceOnly(KLineModule* pModule, const BYTE* pb, DWORD cb)
{
    return KLineAcceptService(pModule, pb, cb) ? KRX_OK : KRX_ABORT;
}

// ---- EEPROM chains ---------------------------------------------------------------------

BOOL KLineEepromLayout(EepromJob* pJob, WORD wFirst, WORD wEnd, const ChecksumArea* pAreas, WORD nAreas)
{
    if (!pJob || pJob->cb != kEepromJobCb) return FALSE;
    pJob->wFirst = wFirst;
    pJob->wEnd = wEnd;
    // Cells are indexed by their address, so wEnd of them are needed even when wFirst is above 0.
    pJob->pCells = AllocEepromCells(wEnd);
    pJob->pAreas = nAreas ? AllocChecksumAreas(nAreas) : nullptr;
    // With nAreas 0 a null pAreas is normal and must not count as a failed allocation. If either
    // array is missing, both are released, so the caller gets no half-built job.
    if (!pJob->pCells || (nAreas && !pJob->pAreas)) {
        ReleaseEepromArrays(pJob);
        return FALSE;
    }
    pJob->nAreas = nAreas;
    for (WORD i = 0; i < nAreas; i++) pJob->pAreas[i] = pAreas[i];
    return TRUE;
}

BOOL KLineUnitEepromInfo(EepromJob* pJob, const ChecksumArea* pAreas, WORD nAreas)
{
    return KLineEepromLayout(pJob, 0, kKLineUnitCellEnd, pAreas, nAreas);
}

DWORD KLineUnitCellRead(KLineModule* pModule, BYTE* pbMsg, DWORD cbMsg)
{
    // The cell keeps CELL_READ until its answer is stored. When none is left, KLineAddressNextCell
    // has already ended the job.
    return KLineAddressNextCell(pModule, CELL_READ, pbMsg + kRequestAddressByte) < 0 ? 0 : cbMsg;
}

int KLineUnitCellsRead(KLineModule* pModule, const BYTE* pb, DWORD cb)
{
    if (!Accept(pModule, pb, cb)) return JobRefused(pModule);
    EepromJob* pJob = pModule->pJob;
    // Without a job there is nowhere to put the values, and not asking again stops the chain.
    if (!pJob) return KRX_OK;
    const DWORD dwFirst = pModule->wCurCell;
    KLineStoreCell(&pJob->pCells[dwFirst], pb[kFirstValueByte]);
    for (DWORD k = 1; k < kEepromCellsPerRead; k++) {
        const DWORD a = dwFirst + k;
        // Starting at cell 254, bytes 6 and 7 fill cells 254 and 255, and address 256 fails the
        // wEnd test. A neighbour not flagged for reading keeps its value.
        if (a < pJob->wEnd && (pJob->pCells[a].bFlags & CELL_READ))
            KLineStoreCell(&pJob->pCells[a], pb[kFirstValueByte + k]);
    }
    // Asked for even after the last cell: the next KLineUnitCellRead then finds none and ends the
    // job.
    KLineSetRequest(pModule, KUQ_EEPROM_READ);
    return KRX_OK;
}

BOOL KLineUnitModesForWrite(KLineModule* pModule, const KLineUnitRun& run)
{
    if (run.fDiagMode && run.fDownload) return TRUE;
    // Both are asked for as missing: the download mode alone lacking would
    // otherwise never be asked for, and the chain would spin.
    DWORD dwBits = KUQ_EEPROM_WRITE;
    if (!run.fDiagMode) dwBits |= KUQ_DIAG_ON;
    if (!run.fDownload) dwBits |= KUQ_DOWNLOAD;
    KLineSetRequest(pModule, dwBits);
    return FALSE;
}

DWORD KLineUnitCellWrite(KLineModule* pModule, BYTE* pbMsg, DWORD cbMsg)
{
    const int iCell = KLineAddressNextCell(pModule, CELL_WRITE, pbMsg + kRequestAddressByte);
    if (iCell < 0) return 0;
    EepromCell& cell = pModule->pJob->pCells[iCell];
    // Cleared when the request is built, not on the answer as in the read chain, so the next
    // search moves on to another cell.
    cell.bFlags = static_cast<BYTE>(cell.bFlags & ~CELL_WRITE);
    pbMsg[kRequestValueByte] = cell.bValue;
    return cbMsg;
}

int KLineUnitCellWritten(KLineModule* pModule, const BYTE* pb, DWORD cb)
{
    if (!Accept(pModule, pb, cb)) return JobRefused(pModule);
    KLineSetRequest(pModule, KUQ_EEPROM_WRITE);
    return KRX_OK;
}

// ---- component test --------------------------------------------------------------------

int KLineUnitCapability(CapabilityCode code, int iClearFaults)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return iClearFaults;
    default: return 0;
    }
}

int KLineUnitBeginTest(KLineModule* pModule, const KLineUnitRun& run)
{
    if (run.fDiagMode) return 1;
    KLineSetRequest(pModule, KUQ_DIAG_ON);
    return -1;
}

void KLineUnitSetTest(KLineUnitRun* pRun, DWORD iComponent, DWORD dwValue, DWORD iPump)
{
    if (iComponent == iPump) {
        pRun->bCtTime = kPumpTestSeconds;
        pRun->bCtValue = KLinePumpByte(dwValue);
        // Component 0 keeps the pump out of the 31 02 telegram, where KLineUnitTestActuator writes
        // for components from 1 up. The pump is driven by the time and value of 31 01.
        pRun->bCtComponent = 0;
    } else if (iComponent == kComponentFan) {
        // The cast keeps the low 8 bits, so callers have to respect the maximum of 254 set in
        // KLineUnitTestLimits.
        pRun->bCtValue = static_cast<BYTE>(dwValue);
        pRun->bCtTime = 0;
        pRun->bCtComponent = static_cast<BYTE>(kComponentFan);
    } else {
        pRun->bCtValue = kSwitchOn;
        pRun->bCtTime = 0;
        pRun->bCtComponent = static_cast<BYTE>(iComponent);
    }
}

void KLineUnitSetPrime(KLineUnitRun* pRun, DWORD dwSeconds)
{
    pRun->bCtTime = KLinePrimeSeconds(dwSeconds);
    // Goes into the same request byte as KLinePumpByte's result, by whose rule 32 corresponds to
    // 128000 / 32 = 4000 mHz.
    pRun->bCtValue = kPrimePumpValue;
    pRun->bCtComponent = 0;
}

void KLineUnitStopTest(KLineModule* pModule, KLineUnitRun* pRun)
{
    pRun->bCtValue = 0;
    pRun->bCtComponent = 0;
    pRun->bCtTime = 0;
    // Set after the bytes are cleared, so that a test telegram built from now on carries zeros.
    KLineSetRequest(pModule, KUQ_DIAG_OFF);
}

DWORD KLineUnitTestRun(const KLineUnitRun& run, BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[kRequestAddressByte] = run.bCtTime;
    pbMsg[kRequestValueByte] = run.bCtValue;
    return cbMsg;
}

DWORD KLineUnitTestActuator(const KLineUnitRun& run, BYTE bLastSwitched, BYTE* pbMsg, DWORD cbMsg)
{
    // Read once, because the field is volatile and set from the user-interface thread: the tests
    // and the index below must use the same value.
    const BYTE bComponent = run.bCtComponent;
    // Component 1 goes into byte 2, right after 31 02, and component 3 into byte 4. The comparison
    // with cbMsg keeps the write inside the telegram.
    if (bComponent >= 1 && bComponent <= bLastSwitched && bComponent + 1u < cbMsg) pbMsg[bComponent + 1] = run.bCtValue;
    return cbMsg;
}

BYTE KLineMapFaultCode(const KLineFaultMapRow* pRows, DWORD nRows, WORD wCode, BOOL fOpen)
{
    const BYTE kUnknownCode = 255;
    // The first matching row wins if a code is listed twice, and an empty map falls through to
    // 255.
    for (DWORD i = 0; i < nRows; i++)
        if (pRows[i].wUnitCode == wCode) return fOpen ? pRows[i].bOpen : pRows[i].bOther;
    return kUnknownCode;
}
