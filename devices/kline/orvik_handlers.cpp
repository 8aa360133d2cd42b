// The Orvik module's answer handlers and request builders. Every accepted
// answer carries seven data bytes: the request's service identifier plus
// 0x40 and six bytes; byte numbers count from the format byte, so byte 3 is
// the service identifier and bytes 4 to 9 follow it.
#include <cwchar>
#include <initializer_list>

#include "core/app.h"
#include "core/errors.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/orvik.h"
#include "devices/kline/orvik_handlers.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const DWORD kAnswerDataBytes = 7;
const DWORD kFirstSubByte = 4;
const BYTE kStartCommunicationAnswer = 0xC1;
const WORD kOrvikKeyword = 0x04CD;      // key bytes CD 04, low byte first
const BYTE kFieldHidden = 3;            // a two-bit field that shows nothing
const BYTE kFieldMask = 3;
const BYTE kEndOfFaults = 0xFF;
const BYTE kFaultActualBits = 0x40;     // top two bits of byte 7: 01 = actual
const BYTE kFaultTopMask = 0xC0;
const DWORD kFaultStateActual = 2;      // texts 18002 "actual" ...
const DWORD kFaultStateNotActual = 4;   // ... and 18004 "not actual"
const DWORD kEepromCellsPerRead = 4;
const BYTE kComponentGlowPlug = 1;
const BYTE kComponentFan = 2;
const double kFlameDetectorScale = 0.1;
const WORD kSignBit = 0x8000;
const WORD kMagnitudeMask = 0x7FFF;

const DWORD kTextChars = 80;

KLineModule& M()
{
    return Orvik;
}

// Every accepted answer carries seven data bytes.
bool Accept(const BYTE* pb, DWORD cb, std::initializer_list<BYTE> subBytes = {})
{
    return KLineAccept(&M(), pb, cb, subBytes, kAnswerDataBytes) != FALSE;
}

// The state rule: 0, 1 or 2 shown as a number, 3 hides the parameter.
void StateRule(DWORD dwRow, BYTE bField)
{
    if (bField == kFieldHidden) {
        SetParAvailChanged(dwRow, 0);
        return;
    }
    SetParAvailChanged(dwRow, 1);
    KLineSetByte(dwRow, bField);
}

// The text rule: 0 the first text, 1 or 2 the second, 3 hides it.
void TextRule(DWORD dwRow, BYTE bField, UINT idFirst, UINT idSecond)
{
    if (bField == kFieldHidden) {
        SetParAvailChanged(dwRow, 0);
        return;
    }
    SetParAvailChanged(dwRow, 1);
    SetParTextById(dwRow, bField == 0 ? idFirst : idSecond);
}

BYTE Field(BYTE b, int iShift)
{
    return static_cast<BYTE>((b >> iShift) & kFieldMask);
}

DWORD FaultRow(DWORD iRecord, DWORD iPart)
{
    return OROW_FAULT_FIRST + iRecord * kOrvikFaultRecordRows + iPart;
}

int StoreTemperature(const BYTE* pb, DWORD cb, BYTE bSub, DWORD dwRow)
{
    if (!Accept(pb, cb, {0x1D, bSub})) return KRX_ABORT;
    const LONG l = OrvikSignMagnitude(KLineWordLowFirst(pb, 6));
    SetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
    return KRX_OK;
}

int StoreWord(const BYTE* pb, DWORD cb, BYTE bSub, DWORD dwRow)
{
    if (!Accept(pb, cb, {0x1D, bSub})) return KRX_ABORT;
    const DWORD dw = KLineWordLowFirst(pb, 6);
    SetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
    return KRX_OK;
}

EepromJob* Job()
{
    return M().pJob;
}

// The first cell from wFirst below wEnd carrying bFlag; -1 when none.
int NextFlaggedCell(const EepromJob* pJob, BYTE bFlag)
{
    for (DWORD a = pJob->wFirst; a < pJob->wEnd; a++)
        if (pJob->pCells[a].bFlags & bFlag) return static_cast<int>(a);
    return -1;
}

void StoreCell(EepromCell* pCell, BYTE bValue)
{
    pCell->bValue = bValue;
    pCell->bSaved = bValue;
    pCell->bFlags = static_cast<BYTE>((pCell->bFlags | CELL_VALID) & ~(CELL_CHANGED | CELL_READ));
}

int EepromRejected()
{
    KLineEndJob(&M(), TRUE);
    return KRX_ABORT;
}

}  // namespace

// ---- decoders -----------------------------------------------------------------

LONG OrvikSignMagnitude(WORD w)
{
    const LONG lMagnitude = w & kMagnitudeMask;
    return (w & kSignBit) ? -lMagnitude : lMagnitude;
}

BYTE OrvikFaultCode(BYTE a, BYTE b)
{
    // One row per a: the code for b = 2, for b = 3, for any other b.
    static const BYTE aMap[][3] = {
        {1, 1, 1},       {2, 2, 2},      {3, 3, 3},    {132, 4, 4},    {5, 5, 5},
        {154, 26, 26},   {148, 20, 20},  {136, 8, 8},  {137, 21, 9},   {138, 10, 10},
        {6, 6, 6},       {139, 11, 11},  {155, 155, 155},
    };
    const BYTE kUnknownFault = 255;
    if (a >= sizeof(aMap) / sizeof(aMap[0])) return kUnknownFault;
    const int iColumn = b == 2 ? 0 : (b == 3 ? 1 : 2);
    return aMap[a][iColumn];
}

BYTE OrvikPumpByte(DWORD dwValue)
{
    const DWORD kPumpDividend = 128000;
    const DWORD kByteMax = 255;
    if (dwValue == 0) return 0;
    // Below 0.502 Hz the quotient passes 255; kept to 8 bits it wrapped to a
    // fast pump.
    const DWORD dw = kPumpDividend / dwValue;
    return static_cast<BYTE>(dw > kByteMax ? kByteMax : dw);
}

BYTE OrvikPrimeSeconds(DWORD dwSeconds)
{
    const DWORD kByteMax = 255;
    // Kept to 8 bits a prime of 256 s became 0 s.
    return static_cast<BYTE>(dwSeconds > kByteMax ? kByteMax : dwSeconds);
}

// ---- handlers -----------------------------------------------------------------

int OnRx_81(const BYTE* pb, DWORD cb)
{
    KLineModule& m = M();
    if (!KLineCheckStartAnswer(&m, pb, cb, kStartCommunicationAnswer, kAnswerDataBytes, kOrvikKeyword, KKO_LOW_FIRST))
        return KRX_ABORT;
    m.fConnected = TRUE;
    for (DWORD r = OROW_FAULT_FIRST; r < OROW_FAULT_FIRST + kOrvikFaultRecords * kOrvikFaultRecordRows; r++)
        SetParAvailChanged(r, 0);
    OrvikRun.fDiagMode = FALSE;
    OrvikRun.fDownload = FALSE;
    OrvikRun.iFault = 0;
    return KRX_OK;
}

int OnRx_21_02(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x02})) return KRX_ABORT;
    const DWORD kIdentDigits = 10;
    SetParValue(OROW_IDENT, PVK_HEX, kIdentDigits, pb + 5);
    return KRX_OK;
}

int OnRx_21_03(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x03})) return KRX_ABORT;
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%02X/%02X", pb[6], pb[7]);
    SetParText(OROW_DATE, sz);
    return KRX_OK;
}

int OnRx_21_04(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x04})) return KRX_ABORT;
    const wchar_t sz[] = {static_cast<wchar_t>(pb[5]), static_cast<wchar_t>(pb[6]), static_cast<wchar_t>(pb[7]), 0};
    SetParText(OROW_DEVICE_NAME, sz);
    return KRX_OK;
}

DWORD OnTx_A1_00(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[1] = static_cast<BYTE>(OrvikRun.iFault + 1);
    return cbMsg;
}

int OnRx_A1_00(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb)) {
        OrvikRun.iFault = 0;
        return KRX_ABORT;
    }
    const BYTE a = pb[5];
    const BYTE b = pb[6];
    BYTE& iFault = OrvikRun.iFault;
    if (a == kEndOfFaults && b == kEndOfFaults) {
        KLineStoreFaultCount(OROW_FAULT_COUNT, iFault);
        KLineFaultSummary(OROW_DEVICE_STATE, iFault);
        for (DWORD r = iFault; r < kOrvikFaultRecords; r++)
            for (DWORD k = 0; k < kOrvikFaultRecordRows; k++) SetParAvailChanged(FaultRow(r, k), 0);
        iFault = 0;
        return KRX_OK;
    }
    if (iFault < kOrvikFaultRecords) {
        for (DWORD k = 0; k < kOrvikFaultRecordRows; k++) SetParAvailChanged(FaultRow(iFault, k), 1);
        const BYTE bCode = OrvikFaultCode(a, b);
        KLineSetByte(FaultRow(iFault, 0), bCode);
        wchar_t sz[kTextChars];
        swprintf(sz, kTextChars, L"%02X/%02X", a, b);
        SetParText(FaultRow(iFault, 1), sz);
        const DWORD dwState = (pb[7] & kFaultTopMask) == kFaultActualBits ? kFaultStateActual : kFaultStateNotActual;
        SetParValue(FaultRow(iFault, 2), PVK_DWORD, sizeof(dwState), &dwState);
    }
    // A record beyond the fifth is counted, not stored; the count stops at
    // the byte's end rather than wrapping to 0.
    if (iFault < 0xFF) iFault++;
    KLineSetRequest(&M(), ORQ_FAULT_RECORD);
    return KRX_OK;
}

int OnRx_14(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb)) return KRX_ABORT;
    KLineSetRequest(&M(), ORQ_FAULT_RECORD);
    return KRX_OK;
}

int OnRx_22_1D_01(const BYTE* pb, DWORD cb)
{
    // Stored as the raw number the unit sends: what it means in volts is not
    // settled.
    return StoreWord(pb, cb, 0x01, OROW_SUPPLY_VOLTAGE);
}

int OnRx_22_1D_02(const BYTE* pb, DWORD cb)
{
    return StoreWord(pb, cb, 0x02, OROW_HEATING_ENERGY);
}

int OnRx_22_1D_03(const BYTE* pb, DWORD cb)
{
    return StoreTemperature(pb, cb, 0x03, OROW_CURRENT_TEMPERATURE);
}

int OnRx_22_1D_04(const BYTE* pb, DWORD cb)
{
    return StoreTemperature(pb, cb, 0x04, OROW_SET_TEMPERATURE);
}

int OnRx_22_1D_05(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1D, 0x05})) return KRX_ABORT;
    const double d = KLineWordLowFirst(pb, 6) * kFlameDetectorScale;
    SetParValue(OROW_FLAME_DETECTOR, PVK_DOUBLE, sizeof(d), &d);
    return KRX_OK;
}

int OnRx_22_1E_01(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1E, 0x01})) return KRX_ABORT;
    StateRule(OROW_MAIN_SWITCH, Field(pb[6], 0));
    StateRule(OROW_PTO, Field(pb[6], 2));
    StateRule(OROW_GENERATOR, Field(pb[6], 4));
    StateRule(OROW_FLAME_DETECTED, Field(pb[6], 6));
    return KRX_OK;
}

int OnRx_22_1E_02(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1E, 0x02})) return KRX_ABORT;
    StateRule(OROW_FUEL_PUMP, Field(pb[6], 0));
    StateRule(OROW_GLOW_PLUG, Field(pb[6], 2));
    StateRule(OROW_FAN, Field(pb[6], 4));
    return KRX_OK;
}

int OnRx_22_1E_03(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1E, 0x03})) return KRX_ABORT;
    StateRule(OROW_ADR, Field(pb[6], 0));
    TextRule(OROW_FUEL_TYPE, Field(pb[6], 2), IDS_FUEL_GASOLINE, IDS_FUEL_DIESEL);
    TextRule(OROW_VOLTAGE_CLASS, Field(pb[6], 4), IDS_SUPPLY_12V, IDS_SUPPLY_24V);
    return KRX_OK;
}

int OnRx_22_22(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x22})) return KRX_ABORT;
    const DWORD dwHours = KLineWordLowFirst(pb, 5);
    const DWORD dwCycles = KLineWordLowFirst(pb, 7);
    SetParValue(OROW_WORKING_HOURS, PVK_DWORD, sizeof(dwHours), &dwHours);
    SetParValue(OROW_GLOW_PLUG_CYCLES, PVK_DWORD, sizeof(dwCycles), &dwCycles);
    return KRX_OK;
}

int OnRx_10_81(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) return EepromRejected();
    OrvikRun.fDiagMode = TRUE;
    return KRX_OK;
}

int OnRx_20(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) return KRX_ABORT;
    OrvikRun.fDiagMode = FALSE;
    return KRX_OK;
}

int OnRx_34_01(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) return EepromRejected();
    OrvikRun.fDownload = TRUE;
    return KRX_OK;
}

DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg)
{
    EepromJob* pJob = Job();
    const int iCell = pJob ? NextFlaggedCell(pJob, CELL_READ) : -1;
    if (iCell < 0) {
        KLineEndJob(&M(), FALSE);
        return 0;
    }
    M().wCurCell = static_cast<WORD>(iCell);
    TransferProgress.dwCurrent = static_cast<DWORD>(iCell);
    pbMsg[2] = static_cast<BYTE>(iCell);
    return cbMsg;
}

int OnRx_22_21(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb)) return EepromRejected();
    EepromJob* pJob = Job();
    if (!pJob) return KRX_OK;
    const DWORD dwFirst = M().wCurCell;
    StoreCell(&pJob->pCells[dwFirst], pb[6]);
    for (DWORD k = 1; k < kEepromCellsPerRead; k++) {
        const DWORD a = dwFirst + k;
        if (a < pJob->wEnd && (pJob->pCells[a].bFlags & CELL_READ)) StoreCell(&pJob->pCells[a], pb[6 + k]);
    }
    KLineSetRequest(&M(), ORQ_EEPROM_READ);
    return KRX_OK;
}

DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg)
{
    // Diagnostic and download mode come first; the write is asked for again
    // behind them. Both are asked for as missing: the download mode alone
    // lacking would otherwise never be asked for, and the chain would spin.
    if (!OrvikRun.fDiagMode || !OrvikRun.fDownload) {
        DWORD dwBits = ORQ_EEPROM_WRITE;
        if (!OrvikRun.fDiagMode) dwBits |= ORQ_DIAG_ON;
        if (!OrvikRun.fDownload) dwBits |= ORQ_DOWNLOAD;
        KLineSetRequest(&M(), dwBits);
        return 0;
    }
    EepromJob* pJob = Job();
    const int iCell = pJob ? NextFlaggedCell(pJob, CELL_WRITE) : -1;
    if (iCell < 0) {
        KLineEndJob(&M(), FALSE);
        return 0;
    }
    pJob->pCells[iCell].bFlags = static_cast<BYTE>(pJob->pCells[iCell].bFlags & ~CELL_WRITE);
    M().wCurCell = static_cast<WORD>(iCell);
    TransferProgress.dwCurrent = static_cast<DWORD>(iCell);
    pbMsg[2] = static_cast<BYTE>(iCell);
    pbMsg[3] = pJob->pCells[iCell].bValue;
    return cbMsg;
}

int OnRx_2E_21(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb)) return EepromRejected();
    KLineSetRequest(&M(), ORQ_EEPROM_WRITE);
    return KRX_OK;
}

DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg)
{
    if (!OrvikRun.fDiagMode) {
        KLineSetRequest(&M(), ORQ_DIAG_ON | ORQ_TEST_RUN);
        return 0;
    }
    pbMsg[2] = OrvikRun.bCtTime;
    pbMsg[3] = OrvikRun.bCtValue;
    return cbMsg;
}

int OnRx_31_01(const BYTE* pb, DWORD cb)
{
    return KLineAcceptService(&M(), pb, cb) ? KRX_OK : KRX_ABORT;
}

DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg)
{
    const BYTE bComponent = OrvikRun.bCtComponent;
    if (bComponent == kComponentGlowPlug || bComponent == kComponentFan) pbMsg[bComponent + 1] = OrvikRun.bCtValue;
    return cbMsg;
}

int OnRx_31_02(const BYTE* pb, DWORD cb)
{
    return KLineAcceptService(&M(), pb, cb) ? KRX_OK : KRX_ABORT;
}
