// The Solvik module's answer handlers and request builders. Byte numbers
// count from the format byte: A[3] is the answer's service identifier (the
// request's with 0x40 set), A[4] on the bytes behind it; n is the data
// count of the format byte. The answers have the length their content
// needs: a handler reads only the bytes the answer holds.
#include <cwchar>

#include "core/app.h"
#include "core/parbase.h"
#include "core/parvalues.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/solvik.h"
#include "devices/kline/solvik_handlers.h"
#include "resources/string_ids.h"

namespace {

const BYTE kStartAnswer = 0xC1;
const DWORD kStartDataBytes = 3;
const WORD kSolvikKeyword = 0xE98F;      // C1 E9 8F, high byte first
const BYTE kSessionAnswer = 0x50;
const DWORD kSessionData = 2;
const DWORD kValuesData = 8;             // 61 02 and six values
const DWORD kSwitchesData = 4;           // 61 03 and two bit bytes
const DWORD kStatusData = 5;             // 57, count, code, status
const DWORD kClearedData = 3;
const DWORD kCodeListHeader = 2;         // 58, count, then three bytes per code
const DWORD kBytesPerCode = 3;
const DWORD kFirstCodeByte = 5;
const DWORD kStatusShift = 5;            // the status is the top three bits
const DWORD kTextFirstByte = 5;          // 1A: the record's text from A[5] on
const DWORD kTextMaxChars = 12;
const DWORD kAnyLength = 0xFF;
const BYTE kPrimeSpeed = 0x14;           // 31 FA tt 14
const double kFlameOhmPerCount = 0.1;
const BYTE kFaultCodeGroup = 0x0C;       // the first byte of the unit's own codes
const BYTE kNoFaultCode = 0;
const BYTE kUnknownFaultCode = 255;

// Data counts of the identification answers: the bytes their decoding reads.
const DWORD kManNumberData = 8;          // 5A 91, A[5] to A[10]
const DWORD kNorvaneData = 6;            // 5A 92, A[5] to A[8]
const DWORD kDateData = 5;               // 5A 99, A[5] to A[7]

// Bits of the two bytes of 61 03: A[5] the inputs, A[6] the outputs.
struct Bit {
    DWORD iByte;
    BYTE bMask;
    DWORD dwRow;
};
const Bit aSwitchBits[] = {
    {5, 0x01, SVROW_MAIN_SWITCH},   {5, 0x02, SVROW_PTO},        {5, 0x04, SVROW_GENERATOR},
    {5, 0x08, SVROW_FLAME_DETECTED}, {5, 0x10, SVROW_ADR},        {6, 0x01, SVROW_FUEL_PUMP},
    {6, 0x02, SVROW_GLOW_PLUG},     {6, 0x04, SVROW_FAN},        {6, 0x08, SVROW_CIRCULATING_PUMP},
    {6, 0x10, SVROW_OPERATION_INDICATOR}, {6, 0x20, SVROW_VEHICLE_FAN},
};

// The second code byte's fault code (texts 12000 + code); beyond the
// table: unknown.
const BYTE aFaultCodes[] = {
    132, 1, 2, 3, 132, 4, 5, 139, 11, 148, 20, 136, 8, 137, 9, 138, 10, 6, 6, 22, 19,
};

KLineModule& M()
{
    return Solvik;
}

SolvikRunState& Run()
{
    return SolvikRun;
}

// The answer's service and at least nMinData data bytes; the first check
// that fails is shown.
bool Accept(const BYTE* pb, DWORD cb, std::initializer_list<BYTE> subBytes, DWORD nMinData, DWORD nMaxData)
{
    return KLineAccept(&M(), pb, cb, subBytes, nMinData, nMaxData) != FALSE;
}

bool AcceptAtLeast(const BYTE* pb, DWORD cb, DWORD nMinData)
{
    return Accept(pb, cb, {}, nMinData, kAnyLength);
}

// The unit's session is gone: so is its EEPROM access.
void SetSession(BYTE bSession)
{
    Run().bSession = bSession;
    if (bSession != kSolvikEepromSession) Run().fEepromAccess = FALSE;
}

// The characters of a record text from A[5] on: at most 12, up to a zero
// byte, and only those the answer holds (its checksum and what lies beyond
// it in the buffer are not text).
void SetRecordText(DWORD dwRow, const BYTE* pb, DWORD cb)
{
    const int n = KLineDataCount(pb, cb);
    const DWORD iEnd = n < 0 ? kTextFirstByte : kKLineDataOffset + static_cast<DWORD>(n);
    wchar_t sz[kTextMaxChars + 1] = {};
    DWORD k = 0;
    for (DWORD i = kTextFirstByte; i < iEnd && k < kTextMaxChars && pb[i] != 0; i++) sz[k++] = pb[i];
    SetParText(dwRow, sz);
}

void SetSignedByte(DWORD dwRow, BYTE b)
{
    const LONG l = static_cast<signed char>(b);
    SetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
}

// The count of faults is known: its row, the device state, the records
// from it on hidden.
void EndOfList(BYTE bCount)
{
    KLineStoreFaultCount(SVROW_FAULT_COUNT, bCount);
    KLineFaultSummary(SVROW_DEVICE_STATE, bCount);
    KLineHideFaultRecords(SolvikFaults, bCount);
}

void StoreStatus(DWORD k, const BYTE* pb)
{
    for (DWORD part = 0; part < kSolvikFaultRecordRows; part++)
        SetParAvailChanged(KLineFaultRow(SolvikFaults, k, part), 1);
    KLineSetByte(KLineFaultRow(SolvikFaults, k, SVFP_FAULT), SolvikFaultCode(pb[5], pb[6]));
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X/%02X ", pb[5], pb[6]);
    SetParText(KLineFaultRow(SolvikFaults, k, SVFP_CODE), sz);
    KLineSetByte(KLineFaultRow(SolvikFaults, k, SVFP_STATE), static_cast<BYTE>(pb[7] >> kStatusShift));
}

}  // namespace

BYTE SolvikFaultCode(BYTE bHigh, BYTE bLow)
{
    if (bHigh != kFaultCodeGroup) return kNoFaultCode;
    return bLow < sizeof(aFaultCodes) ? aFaultCodes[bLow] : kUnknownFaultCode;
}

namespace solvik {

static_assert(SVQ_EEPROM_READ == KUQ_EEPROM_READ && SVQ_EEPROM_WRITE == KUQ_EEPROM_WRITE,
              "the units' EEPROM chains ask for the next cell by these bits");

int OnRx_81(const BYTE* pb, DWORD cb)
{
    if (!KLineCheckStartAnswer(&M(), pb, cb, kStartAnswer, kStartDataBytes, kSolvikKeyword, KKO_HIGH_FIRST))
        return KRX_ABORT;
    M().fConnected = TRUE;
    // A new connection: no session, no EEPROM access until asked anew.
    SetSession(kSolvikNoSession);
    return KRX_OK;
}

// 10 81 and 10 FA. A refusal is no error: the default session is asked
// for again.
int OnRx_10(const BYTE* pb, DWORD cb)
{
    if (cb <= kKLineDataOffset || pb[kKLineDataOffset] != kSessionAnswer) {
        SetSession(kSolvikNoSession);
        KLineSetRequest(&M(), SVQ_DEFAULT_SESSION);
        return KRX_OK;
    }
    if (KLineDataCount(pb, cb) != static_cast<int>(kSessionData)) {
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        return KRX_ABORT;
    }
    SetSession(pb[kKLineDataOffset + 1]);
    return KRX_OK;
}

// The session ends only behind a component telegram still to go (the
// outputs' stop).
DWORD OnTx_20_00(BYTE*, DWORD cbMsg)
{
    if (M().dwReqFlags & SVQ_COMPONENT) {
        KLineSetRequest(&M(), SVQ_END_SESSION);
        return 0;
    }
    return cbMsg;
}

int OnRx_20_00(const BYTE*, DWORD)
{
    SetSession(kSolvikNoSession);
    return KRX_OK;
}

int OnRx_1A_89(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) return KRX_ABORT;
    SetRecordText(SVROW_TESTER_CODE, pb, cb);
    return KRX_OK;
}

// XX.XXXXX-XXXX: A[5], A[6], A[7] and the high half of A[8], A[9], A[10].
int OnRx_1A_91(const BYTE* pb, DWORD cb)
{
    if (!AcceptAtLeast(pb, cb, kManNumberData)) return KRX_ABORT;
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X.%02X%02X%X-%02X%02X", pb[5], pb[6], pb[7], pb[8] >> 4, pb[9], pb[10]);
    SetParText(SVROW_MAN_NUMBER, sz);
    return KRX_OK;
}

int OnRx_1A_92(const BYTE* pb, DWORD cb)
{
    if (!AcceptAtLeast(pb, cb, kNorvaneData)) return KRX_ABORT;
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X%02X%02X%c", pb[5], pb[6], pb[7], static_cast<wchar_t>(pb[8]));
    SetParText(SVROW_NORVANE_NUMBER, sz);
    return KRX_OK;
}

int OnRx_1A_94(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) return KRX_ABORT;
    SetRecordText(SVROW_ECU_SW_NUMBER, pb, cb);
    return KRX_OK;
}

int OnRx_1A_99(const BYTE* pb, DWORD cb)
{
    if (!AcceptAtLeast(pb, cb, kDateData)) return KRX_ABORT;
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X:%02X:%02X", pb[7], pb[6], pb[5]);
    SetParText(SVROW_DATE, sz);
    return KRX_OK;
}

// Supply voltage and heating energy as the plain bytes; the temperatures
// signed, so that a unit below 0 degrees shows a negative temperature.
int OnRx_21_02(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x02}, kValuesData, kValuesData)) return KRX_ABORT;
    KLineSetByte(SVROW_SUPPLY_VOLTAGE, pb[5]);
    KLineSetByte(SVROW_HEATING_ENERGY, pb[6]);
    SetSignedByte(SVROW_CURRENT_TEMPERATURE, pb[7]);
    SetSignedByte(SVROW_SET_TEMPERATURE, pb[8]);
    const double dOhm = pb[9] * kFlameOhmPerCount;
    SetParValue(SVROW_FLAME_DETECTOR, PVK_DOUBLE, sizeof(dOhm), &dOhm);
    BYTE bLast = Run().bLastState;
    KLineReportState(SVROW_OPERATING_STATE, aSolvikStates, &bLast, pb[10]);
    Run().bLastState = bLast;
    return KRX_OK;
}

int OnRx_21_03(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x03}, kSwitchesData, kSwitchesData)) return KRX_ABORT;
    for (const Bit& b : aSwitchBits) KLineSetByte(b.dwRow, (pb[b.iByte] & b.bMask) ? 1 : 0);
    return KRX_OK;
}

int OnRx_18_02(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) return KRX_ABORT;
    const int n = KLineDataCount(pb, cb);
    const DWORD cCodes = n >= static_cast<int>(kCodeListHeader) ? pb[kKLineDataOffset + 1] : 0;
    if (n < static_cast<int>(kCodeListHeader) || cCodes > kSolvikMaxCodes ||
        static_cast<DWORD>(n) != kCodeListHeader + kBytesPerCode * cCodes) {
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        return KRX_ABORT;
    }
    SolvikRunState& run = Run();
    run.cDtc = static_cast<BYTE>(cCodes);
    run.iDtc = 0;
    if (cCodes == 0) {
        EndOfList(0);
        return KRX_OK;
    }
    for (DWORD i = 0; i < cCodes; i++) {
        run.abDtcHi[i] = pb[kFirstCodeByte + kBytesPerCode * i];
        run.abDtcLo[i] = pb[kFirstCodeByte + kBytesPerCode * i + 1];
    }
    KLineSetRequest(&M(), SVQ_FAULT_STATUS);
    return KRX_OK;
}

DWORD OnTx_17(BYTE* pbMsg, DWORD cbMsg)
{
    const SolvikRunState& run = Run();
    if (run.iDtc >= run.cDtc) return 0;
    pbMsg[1] = run.abDtcHi[run.iDtc];
    pbMsg[2] = run.abDtcLo[run.iDtc];
    return cbMsg;
}

// A negative answer restarts the list without a message.
int OnRx_17(const BYTE* pb, DWORD cb)
{
    SolvikRunState& run = Run();
    if (cb > kKLineDataOffset && pb[kKLineDataOffset] == kKLineNegativeService) {
        run.cDtc = 0;
        run.iDtc = 0;
        KLineClearRequest(&M(), SVQ_FAULT_STATUS);
        KLineSetRequest(&M(), SVQ_FAULT_LIST);
        return KRX_OK;
    }
    if (!Accept(pb, cb, {}, kStatusData, kStatusData)) return KRX_ABORT;
    if (run.iDtc >= run.cDtc) return KRX_OK;
    StoreStatus(run.iDtc, pb);
    KLineStoreFaultCount(SVROW_FAULT_COUNT, run.cDtc);
    run.iDtc++;
    if (run.iDtc < run.cDtc)
        KLineSetRequest(&M(), SVQ_FAULT_STATUS);
    else
        EndOfList(run.cDtc);
    return KRX_OK;
}

int OnRx_14(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {}, kClearedData, kClearedData)) return KRX_ABORT;
    KLineSetRequest(&M(), SVQ_FAULT_LIST);
    return KRX_OK;
}

// The access routine runs in the EEPROM-access session; it is opened first.
DWORD OnTx_31_FD(BYTE*, DWORD cbMsg)
{
    if (Run().bSession != kSolvikEepromSession) {
        KLineSetRequest(&M(), SVQ_EEPROM_SESSION | SVQ_EEPROM_ACCESS);
        return 0;
    }
    return cbMsg;
}

int OnRx_31_FD(const BYTE* pb, DWORD cb)
{
    if (!KLineServiceOk(&M(), pb, cb)) {
        Run().fEepromAccess = FALSE;
        KLineRefuse(&M(), IDS_INVALID_RESPONSE);
        KLineEndJob(&M(), TRUE);
        return KRX_ABORT;
    }
    Run().fEepromAccess = TRUE;
    return KRX_OK;
}

// A cell goes out only once the unit granted access on this connection.
DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg)
{
    if (!Run().fEepromAccess) {
        KLineSetRequest(&M(), SVQ_EEPROM_READ);
        return 0;
    }
    return KLineUnitCellRead(&M(), pbMsg, cbMsg);
}

int OnRx_22_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellsRead(&M(), pb, cb);
}

DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg)
{
    if (!Run().fEepromAccess) {
        KLineSetRequest(&M(), SVQ_EEPROM_WRITE);
        return 0;
    }
    return KLineUnitCellWrite(&M(), pbMsg, cbMsg);
}

int OnRx_2E_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellWritten(&M(), pb, cb);
}

// ---- component test, fuel prime and CO2 value -----------------------------------

DWORD OnTx_30_01_06(BYTE* pbMsg, DWORD cbMsg)
{
    const SolvikRunState& run = Run();
    pbMsg[3] = run.bCtMask;
    for (DWORD i = 0; i < sizeof(run.abCtValue); i++) pbMsg[4 + i] = run.abCtValue[i];
    return cbMsg;
}

int OnRx_30_01_06(const BYTE* pb, DWORD cb)
{
    return KLineAcceptService(&M(), pb, cb) ? KRX_OK : KRX_ABORT;
}

// Held back only while the session request itself is pending.
DWORD OnTx_31_FA(BYTE* pbMsg, DWORD cbMsg)
{
    if (M().dwReqFlags & SVQ_DEFAULT_SESSION) {
        KLineSetRequest(&M(), SVQ_FUEL_PRIME);
        return 0;
    }
    pbMsg[2] = Run().bPrimeTime;
    pbMsg[3] = kPrimeSpeed;
    return cbMsg;
}

int OnRx_31_FA(const BYTE* pb, DWORD cb)
{
    return KLineAcceptService(&M(), pb, cb) ? KRX_OK : KRX_ABORT;
}

// Held back as the fuel prime is: a value set at once after the CO2 begin
// would otherwise reach the unit ahead of the session it needs, be refused
// and end the diagnosis.
DWORD OnTx_31_FB(BYTE* pbMsg, DWORD cbMsg)
{
    if (M().dwReqFlags & SVQ_DEFAULT_SESSION) {
        KLineSetRequest(&M(), SVQ_CO2_VALUE);
        return 0;
    }
    pbMsg[2] = Run().bCO2Value;
    return cbMsg;
}

// The waiting CO2 slot learns the outcome either way.
int OnRx_31_FB(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) {
        KLineEndCommand(&M(), TRUE);
        return KRX_ABORT;
    }
    KLineEndCommand(&M(), FALSE);
    return KRX_OK;
}

}  // namespace solvik
