// The Rulmax module's answer handlers and request builders. Every decoded
// answer carries seven data bytes: the request's service identifier plus
// 0x40 and six bytes; byte numbers count from the format byte, so A[3] is
// the service identifier and A[4] to A[9] follow it.
#include <cwchar>
#include <initializer_list>

#include "core/app.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/worker_requests.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/rulmax.h"
#include "devices/kline/rulmax_handlers.h"
#include "resources/string_ids.h"

namespace {

const BYTE kStateKomp = 0x30;           // the component-test state ...
const BYTE kStateKompEnd = 0x31;        // ... in its two codes
const BYTE kNoState = 0xFF;
const DWORD kRoutineSwitchFirst = 2;    // 31 02, then the five switch bytes
const DWORD kRoutineSwitches = 5;
const WORD kFlameSensorStates = 6;
const BYTE kVersionDigitBase = 10;      // 0x25 = 37: version "3.7"

// Scale factors of the voltage words.
const double kTenthVolt = 0.1;                       // supply and flame sensor
const double kSensorVoltsPerCount = 0.01953125;      // temperature sensor: 5 V in 256 counts
const double kFanVoltsPerCount = 0.1566655585106383;

KLineModule& M()
{
    return Rulmax;
}

RulmaxRunState& Run()
{
    return RulmaxRun;
}

bool Accept(const BYTE* pb, DWORD cb, std::initializer_list<BYTE> subBytes = {})
{
    return KLineAccept(&M(), pb, cb, subBytes, kKLineUnitAnswerData) != FALSE;
}

void SetVolts(DWORD dwRow, WORD wCounts, double dScale)
{
    const double d = wCounts * dScale;
    SetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
}

void SetWord(DWORD dwRow, WORD w)
{
    SetParValue(dwRow, PVK_WORD, sizeof(w), &w);
}

// "%d.%d" of a version byte: its tens and its units.
void SetVersion(DWORD dwRow, BYTE b)
{
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%d.%d", b / kVersionDigitBase, b % kVersionDigitBase);
    SetParText(dwRow, sz);
}

int StoreHours(const BYTE* pb, DWORD cb, DWORD dwRow)
{
    if (!Accept(pb, cb, {0x22})) return KRX_ABORT;
    wchar_t sz[kKLineTextChars];
    RulmaxFormatHours(sz, kKLineTextChars, KLineWordHighFirst(pb, 6), pb[8]);
    SetParText(dwRow, sz);
    return KRX_OK;
}

void StoreOperatingState(BYTE bState)
{
    KLineSetStateText(RROW_OPERATING_STATE, aRulmaxStates, bState);
    BYTE& bLast = Run().bLastState;
    if (bLast == kNoState)
        ResetStateTimer();
    else
        LogStateTransition(aRulmaxStates, bLast, 0, bState, 0);
    bLast = bState;
    Run().fDiagMode = bState == kStateKomp || bState == kStateKompEnd;
}

// A record's rows: the fault code of type (byte 5) and qualifier (byte 6),
// both bytes as "%02X/%02X" and the counter byte 8 as it is. Rows already
// shown stay as they are; only hidden ones are made available.
void StoreFaultRecord(const KLineFaultList& list, DWORD iRecord, const BYTE* pb)
{
    const BYTE bType = pb[5];
    const BYTE bQualifier = pb[6];
    if (!GetParAvail(KLineFaultRow(list, iRecord, RFP_FAULT)))
        for (DWORD k = 0; k < list.nRowsPerRecord; k++) SetParAvail(KLineFaultRow(list, iRecord, k), 1);
    KLineSetByte(KLineFaultRow(list, iRecord, RFP_FAULT), list.pfnCode(bType, bQualifier));
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X/%02X", bType, bQualifier);
    SetParText(KLineFaultRow(list, iRecord, RFP_CODE), sz);
    KLineSetByte(KLineFaultRow(list, iRecord, RFP_COUNTER), pb[8]);
}

const KLineFaultList RulmaxFaults = {
    RROW_FAULT_FIRST, kRulmaxFaultRecordRows, kRulmaxFaultRecords, RROW_FAULT_COUNT, RROW_DEVICE_STATE,
    1,        // A1 01 asks for the first record
    FALSE,    // an eighth record is counted, not stored
    RulmaxFaultCode,
    StoreFaultRecord,
};

// Whether the write job has waited for KOMP and download mode longer than
// the bound; the wait starts with the job's first deferred cell.
bool WriteWaitExpired(const EepromJob* pJob)
{
    RulmaxRunState& run = Run();
    if (run.pWriteWaitJob != pJob) {
        run.pWriteWaitJob = pJob;
        TimeoutStart(&run.tmrWriteWait, kRulmaxKompWaitMs);
        return false;
    }
    return TimeoutExpired(&run.tmrWriteWait) != FALSE;
}

// Whether the routine the answer belongs to switched everything off.
bool SentAllOff()
{
    DWORD cb = 0;
    const BYTE* pb = KLineSentTelegram(&M(), &cb);
    const DWORD iFirst = kKLineDataOffset + kRoutineSwitchFirst;
    if (cb < iFirst + kRoutineSwitches) return false;
    for (DWORD i = 0; i < kRoutineSwitches; i++)
        if (pb[iFirst + i] != 0) return false;
    return true;
}

}  // namespace

namespace rulmax {

int OnRx_81(const BYTE* pb, DWORD cb)
{
    return KLineUnitStart(&M(), RulmaxFaults, &Run(), TRUE, pb, cb);
}

int OnRx_21_02(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x02})) return KRX_ABORT;
    const DWORD kIdentDigits = 10;
    SetParValue(RROW_CUSTOMER_ID, PVK_HEX, kIdentDigits, pb + 5);
    return KRX_OK;
}

int OnRx_21_03(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x03})) return KRX_ABORT;
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X/%02X", pb[6], pb[7]);
    SetParText(RROW_DATE, sz);
    SetVersion(RROW_HW_VERSION, pb[8]);
    SetVersion(RROW_SW_VERSION, pb[9]);
    KLineSetByte(RROW_TEST_PROGRAM, pb[5]);
    M().bVariant = RulmaxVariantOf(pb[5]);
    return KRX_OK;
}

int OnRx_21_04(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x04})) return KRX_ABORT;
    const wchar_t sz[] = {static_cast<wchar_t>(pb[5]), static_cast<wchar_t>(pb[6]), static_cast<wchar_t>(pb[7]), 0};
    SetParText(RROW_DEVICE_NAME, sz);
    return KRX_OK;
}

int OnRx_22_21_00(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb)) return KRX_ABORT;
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X%02X%02X", pb[8], pb[7], pb[6]);
    SetParText(RROW_IDENT, sz);
    return KRX_OK;
}

DWORD OnTx_A1_00(BYTE* pbMsg, DWORD cbMsg)
{
    return KLineFaultRequest(RulmaxFaults, Run().iFault, pbMsg, cbMsg);
}

int OnRx_A1_00(const BYTE* pb, DWORD cb)
{
    return KLineFaultAnswer(&M(), RulmaxFaults, &Run(), pb, cb);
}

int OnRx_14(const BYTE* pb, DWORD cb)
{
    return KLineUnitFaultsCleared(&M(), pb, cb);
}

int OnRx_22_1D_02(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1D, 0x02})) return KRX_ABORT;
    SetVolts(RROW_SUPPLY_VOLTAGE, KLineWordLowFirst(pb, 8), kTenthVolt);
    SetVolts(RROW_SENSOR_VOLTAGE, KLineWordLowFirst(pb, 6), kSensorVoltsPerCount);
    return KRX_OK;
}

int OnRx_22_1D_04(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1D, 0x04})) return KRX_ABORT;
    SetVolts(RROW_FLAME_SENSOR_VOLTAGE, KLineWordLowFirst(pb, 8), kTenthVolt);
    SetVolts(RROW_FAN_VOLTAGE, KLineWordLowFirst(pb, 6), kFanVoltsPerCount);
    return KRX_OK;
}

int OnRx_22_1D_06(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1D, 0x06})) return KRX_ABORT;
    SetWord(RROW_CURRENT_TEMPERATURE, KLineWordLowFirst(pb, 8));
    StoreOperatingState(pb[6]);
    return KRX_OK;
}

int OnRx_22_1D_08(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1D, 0x08})) return KRX_ABORT;
    SetWord(RROW_UPPER_THRESHOLD, KLineWordLowFirst(pb, 8));
    SetWord(RROW_LOWER_THRESHOLD, KLineWordLowFirst(pb, 6));
    return KRX_OK;
}

int OnRx_22_1D_09(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1D, 0x09})) return KRX_ABORT;
    const WORD v = KLineWordLowFirst(pb, 6);
    SetParTextById(RROW_FLAME_DETECTOR, v < kFlameSensorStates ? IDS_FLAME_SENSOR_FIRST + v : IDS_VALUE_UNKNOWN_CODE);
    return KRX_OK;
}

int OnRx_22_1E_01(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1E, 0x01})) return KRX_ABORT;
    KLineSetStateField(RROW_MAIN_SWITCH, pb[6], 0);
    KLineSetStateField(RROW_PUMP_EXTERNAL, pb[6], 2);
    KLineSetStateField(RROW_SUPPLEMENTAL_REQUEST, pb[6], 4);
    KLineSetStateField(RROW_ECONOMIC_MODE, pb[6], 6);
    return KRX_OK;
}

int OnRx_22_1E_02(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1E, 0x02})) return KRX_ABORT;
    KLineSetStateField(RROW_FAN, pb[6], 0);
    KLineSetStateField(RROW_CIRCULATING_PUMP, pb[6], 2);
    KLineSetStateField(RROW_SPARK_TRANSMITTER, pb[6], 4);
    KLineSetStateField(RROW_SOLENOID_VALVE, pb[6], 6);
    return KRX_OK;
}

int OnRx_22_1E_03(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1E, 0x03})) return KRX_ABORT;
    KLineSetStateField(RROW_OPERATION_INDICATOR, pb[6], 0);
    KLineSetStateField(RROW_FLAME_INDICATOR, pb[6], 2);
    return KRX_OK;
}

int OnRx_22_1E_05(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x1E, 0x05})) return KRX_ABORT;
    KLineSetStateField(RROW_THERMAL_FUSE, pb[6], 6);
    return KRX_OK;
}

int OnRx_22_22_00(const BYTE* pb, DWORD cb)
{
    return StoreHours(pb, cb, RROW_OPERATING_HOURS);
}

int OnRx_22_22_01(const BYTE* pb, DWORD cb)
{
    return StoreHours(pb, cb, RROW_PUMP_HOURS);
}

int OnRx_22_22_02(const BYTE* pb, DWORD cb)
{
    return StoreHours(pb, cb, RROW_WORKING_HOURS);
}

int OnRx_22_22_03(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, {0x22})) return KRX_ABORT;
    const DWORD dwStarts = (static_cast<DWORD>(pb[6]) << 16) | (static_cast<DWORD>(pb[7]) << 8) | pb[8];
    SetParValue(RROW_START_COUNT, PVK_DWORD, sizeof(dwStarts), &dwStarts);
    return KRX_OK;
}

int OnRx_3E(const BYTE*, DWORD)
{
    return KRX_OK;
}

int OnRx_10_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitDiagOn(&M(), &Run(), FALSE, pb, cb);
}

int OnRx_20(const BYTE* pb, DWORD cb)
{
    return KLineUnitServiceOnly(&M(), pb, cb);
}

int OnRx_34_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitDownload(&M(), &Run(), pb, cb);
}

DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg)
{
    return KLineUnitCellRead(&M(), pbMsg, cbMsg);
}

int OnRx_22_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellsRead(&M(), pb, cb);
}

DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg)
{
    // The cells go out only in KOMP with download mode confirmed. The wait
    // is bounded: a unit that never enters KOMP (a variant-1 unit is never
    // asked) held the data-set thread for ever. A download mode lost to a
    // start of communication in between is asked for again.
    if (!Run().fDiagMode || !Run().fDownload) {
        if (WriteWaitExpired(M().pJob)) {
            AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
            Run().pWriteWaitJob = nullptr;
            KLineEndJob(&M(), TRUE);
            return 0;
        }
        KLineSetRequest(&M(), Run().fDownload ? RLQ_EEPROM_WRITE : RLQ_EEPROM_WRITE | RLQ_DOWNLOAD);
        return 0;
    }
    Run().pWriteWaitJob = nullptr;
    return KLineUnitCellWrite(&M(), pbMsg, cbMsg);
}

int OnRx_2E_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellWritten(&M(), pb, cb);
}

DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg)
{
    BYTE abSwitches[kRoutineSwitches];
    RulmaxRoutineBytes(Run().bCtComponent, abSwitches);
    bool fAnyOn = false;
    for (DWORD i = 0; i < kRoutineSwitches; i++) {
        pbMsg[kRoutineSwitchFirst + i] = abSwitches[i];
        fAnyOn = fAnyOn || abSwitches[i] != 0;
    }
    if (fAnyOn)
        Run().fOutputsOn = TRUE;
    else
        InterlockedIncrement(&Run().lOffSent);
    return cbMsg;
}

int OnRx_31_02(const BYTE* pb, DWORD cb)
{
    const bool fAllOff = SentAllOff();
    const BOOL fOk = KLineAcceptService(&M(), pb, cb);
    if (fAllOff) {
        if (fOk) Run().fOutputsOn = FALSE;
        // The session is left only once the outputs are off.
        if (InterlockedExchange(&Run().lSessionEndAfterOff, 0) && fOk) KLineSetRequest(&M(), RLQ_SESSION_END);
        InterlockedIncrement(&Run().lOffEnded);
    }
    return fOk ? KRX_OK : KRX_ABORT;
}

}  // namespace rulmax

// ---- decoders -----------------------------------------------------------------

BYTE RulmaxVariantOf(BYTE bTestProgram)
{
    const BYTE kPlainFirst = 1;
    const BYTE kPlainLast = 10;
    return bTestProgram >= kPlainFirst && bTestProgram <= kPlainLast ? kRulmaxVariantPlain : kRulmaxVariantSession;
}

BYTE RulmaxFaultCode(BYTE bType, BYTE bQualifier)
{
    // Type, the qualifier that selects the second code, the code for any
    // other qualifier and the second code.
    struct FaultRow {
        BYTE bType;
        BYTE bQualifier;
        BYTE bCode;
        BYTE bCodeOfQualifier;
    };
    static const FaultRow aRows[] = {
        {1, 1, 1, 7},     {2, 0, 129, 129}, {3, 0, 2, 2},     {4, 0, 3, 3},     {5, 0, 4, 132},
        {6, 1, 26, 154},  {7, 0, 6, 6},     {8, 1, 20, 148},  {9, 0, 5, 5},     {10, 1, 16, 144},
        {11, 1, 9, 137},  {12, 1, 25, 153}, {13, 1, 11, 139},
    };
    const BYTE kUnknownFault = 255;
    for (const FaultRow& r : aRows)
        if (r.bType == bType) return bQualifier == r.bQualifier ? r.bCodeOfQualifier : r.bCode;
    return kUnknownFault;
}

void RulmaxRoutineBytes(BYTE bComponent, BYTE* pabSwitches)
{
    // Per component: spark transmitter, fan, circulating pump, solenoid
    // valve (1 at 0.5 Hz, 2 at 1 Hz, 3 on), indicators (1 flame, 2 operation).
    static const BYTE aSwitches[kRulmaxComponents][kRoutineSwitches] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 2},
        {0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}, {0, 0, 0, 2, 0}, {0, 0, 0, 3, 0}, {0, 1, 0, 3, 0},
    };
    const BYTE* pRow = bComponent < kRulmaxComponents ? aSwitches[bComponent] : aSwitches[kRulmaxComponentAllOff];
    for (DWORD i = 0; i < kRoutineSwitches; i++) pabSwitches[i] = pRow[i];
}

BYTE RulmaxComponentByte(DWORD iComponent)
{
    return KLineByteAtMost255(iComponent);
}

void RulmaxFormatHours(wchar_t* psz, DWORD cch, WORD wHours, BYTE bMinutes)
{
    swprintf(psz, cch, L"%d:%02d", static_cast<int>(wHours), static_cast<int>(bMinutes));
}
