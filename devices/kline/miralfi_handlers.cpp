// The Miralfi module's answer handlers and request builders. Byte numbers
// count from the format byte: byte 3 is the answer's service identifier,
// the request's with 0x40 set; n (the format byte's low seven bits) counts
// the bytes from the service on. The requests carry only their own bytes.
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralfi.h"
#include "devices/kline/miralfi_handlers.h"
#include "resources/string_ids.h"

namespace {

const BYTE kStartAnswer = 0xC1;
const DWORD kStartDataBytes = 3;
const WORD kMiralfiKeyword = 0xE98F;      // key bytes E9 8F, high byte first
const DWORD kIdentDataBytes = 63;
const BYTE kGroupService = 0x2A;
const BYTE kGroupAnswer = 0x6A;
const BYTE kBusyRepeat = 0x21;            // 7F sid 21: busy, ask again
const BYTE kPending = 0x78;               // 7F sid 78: received, the answer follows
const BYTE kNotReady = 0x23;              // 7F 14 23: still clearing
const DWORD kValuesShortData = 7;
const DWORD kValuesLongData = 8;
const DWORD kOutputsData = 8;
const DWORD kCO2Data = 4;
const DWORD kGroup2Data = 4;
const DWORD kGroup2Value = 6;             // the byte a 21 3x answer carries its value in
const BYTE kFaultAnswer = 0x58;
const DWORD kFaultHeadData = 2;           // 58 count
const DWORD kFaultRecordData = 3;         // code high, code low, status
const BYTE kClearService = 0x14;
const BYTE kCO2Answer = 0x7B;
const BYTE kCO2Identifier = 0x36;
const double kVoltsPerMillivolt = 0.001;
const double kKiloOhmPerOhm = 0.001;
const double kPumpHertzDividend = 100.0;

// 30 mm cc ss: switch on (mm for FF) or give the outputs back (3F, all off).
const BYTE kReturnControlMask = 0x3F;
const BYTE kSwitchOn = 0x07;
const BYTE kSwitchOnTime = 0xFF;

// Bits of the outputs byte (byte 9 of 2A 01 02) and of the inputs (byte 10).
const BYTE kBitFan = 0x01, kBitGlowPlug = 0x02, kBitCirculatingPump = 0x04, kBitFuelPump = 0x08,
           kBitVehicleFan = 0x10;
const BYTE kBitSummer = 0x01, kBitMainSwitch = 0x04, kBitHeaterRequest = 0x08, kBitFlame = 0x20,
           kBitOverheat = 0x40;

// Only group 1 delivers these: unavailable once the group is 2.
const DWORD aGroup1Rows[] = {
    MFROW_FLAME_DETECTOR, MFROW_OPERATING_STATE, MFROW_GLOW_PLUG_POWER, MFROW_FUEL_PUMP_FREQUENCY,
    MFROW_CIRCULATING_PUMP, MFROW_VEHICLE_FAN, MFROW_SUMMER, MFROW_MAIN_SWITCH, MFROW_HEATER_REQUEST,
    MFROW_OVERHEAT,
};

KLineModule& M()
{
    return Miralfi;
}

MiralfiRunState& Run()
{
    return MiralfiRun;
}

DWORD FaultRow(DWORD iRecord, DWORD iPart)
{
    return MFROW_FAULT_FIRST + iRecord * kMiralfiFaultRecordRows + iPart;
}

void SetRecordAvail(DWORD iRecord, int iAvail)
{
    for (DWORD k = 0; k < kMiralfiFaultRecordRows; k++) SetParAvailChanged(FaultRow(iRecord, k), iAvail);
}

void SetTemperature(DWORD dwRow, BYTE bRaw)
{
    const LONG l = ConvRawToTemperature(bRaw);
    SetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
}

void SetDouble(DWORD dwRow, double d)
{
    SetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
}

void SetBit(DWORD dwRow, BYTE b, BYTE bMask)
{
    KLineSetByte(dwRow, (b & bMask) ? 1 : 0);
}

// Up to cch 8-bit characters from pb (ending early at a 0 byte), widened,
// then the suffix.
void SetChars(DWORD dwRow, const BYTE* pb, DWORD cch, const wchar_t* pszSuffix = L"")
{
    wchar_t sz[kKLineTextChars] = {};
    DWORD i = 0;
    for (; i < cch && pb[i]; i++) sz[i] = static_cast<wchar_t>(pb[i]);
    swprintf(sz + i, kKLineTextChars - i, L"%ls", pszSuffix);
    SetParText(dwRow, sz);
}

// A negative answer that only says "not yet": 78 waits for the answer that
// follows, 21 sends the request again. 0 for any other answer.
int BusyResult(const BYTE* pb, DWORD cb, BYTE bService)
{
    if (KLineIsNegativeAnswer(pb, cb, bService, kPending)) return MRX_WAIT;
    if (KLineIsNegativeAnswer(pb, cb, bService, kBusyRepeat)) return MRX_AGAIN;
    return 0;
}

void EnterGroup2()
{
    M().bVariant = kMiralfiGroup2;
    for (DWORD dwRow : aGroup1Rows) SetParAvailChanged(dwRow, 0);
}

// 21 3x: byte 4 repeats the identifier, n is 4, the value is byte 6.
bool AcceptGroup2(const BYTE* pb, DWORD cb, BYTE bIdentifier)
{
    return KLineAccept(&M(), pb, cb, {bIdentifier}, kGroup2Data) != FALSE;
}

int OnRxGroup2Flag(const BYTE* pb, DWORD cb, BYTE bIdentifier, DWORD dwRow)
{
    if (!AcceptGroup2(pb, cb, bIdentifier)) return MRX_ABORT;
    KLineSetByte(dwRow, pb[kGroup2Value]);
    return MRX_OK;
}

void StoreFaultRecord(DWORD k, const BYTE* pbRecord)
{
    if (!GetParAvail(FaultRow(k, MFFP_FAULT))) SetRecordAvail(k, 1);
    const WORD wCode = KLineWordHighFirst(pbRecord, 0);
    const BYTE bStatus = pbRecord[2];
    KLineSetByte(FaultRow(k, MFFP_FAULT), MapFaultCodeMiralfi(wCode, bStatus));
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%04X/%02X", wCode, bStatus);
    SetParText(FaultRow(k, MFFP_CODE), sz);
}

void UpdateFaultSummaryMiralfi(BYTE bCount)
{
    BYTE bOverheat = 0;
    GetParValue(MFROW_OVERHEAT, PVK_BYTE, sizeof(bOverheat), &bOverheat);
    KLineFaultSummary(MFROW_DEVICE_STATE, bCount, bOverheat ? IDS_FLAG_OVERHEAT : 0);
}

}  // namespace

namespace miralfi {

int OnRx_81(const BYTE* pb, DWORD cb)
{
    if (!KLineCheckStartAnswer(&M(), pb, cb, kStartAnswer, kStartDataBytes, kMiralfiKeyword, KKO_HIGH_FIRST))
        return MRX_ABORT;
    M().fConnected = TRUE;
    for (DWORD r = 0; r < kMiralfiFaultRecords; r++) SetRecordAvail(r, 0);
    return MRX_OK;
}

int OnRx_1A_80(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kIdentDataBytes)) return MRX_ABORT;
    const DWORD kNumberChars = 10, kCodeChars = 5, kHexDigits = 10;
    wchar_t szSuffix[kKLineTextChars];
    SetChars(MFROW_DRAWING_NUMBER, pb + 5, kNumberChars);
    swprintf(szSuffix, kKLineTextChars, L"/%d", pb[27]);
    SetChars(MFROW_HW_VERSION, pb + 16, kNumberChars, szSuffix);
    swprintf(szSuffix, kKLineTextChars, L"/%04X", KLineWordHighFirst(pb, 39));
    SetChars(MFROW_SW_VERSION, pb + 28, kNumberChars, szSuffix);
    SetChars(MFROW_HOMOLOGATION_NUMBER, pb + 41, kCodeChars);
    SetParValue(MFROW_VEHICLE_CODE, PVK_HEX, kHexDigits, pb + 47);
    SetChars(MFROW_TESTER_CODE, pb + 52, kNumberChars);
    wchar_t szDate[kKLineTextChars];
    swprintf(szDate, kKLineTextChars, L"%02X.%02X.%02X%02X", pb[65], pb[64], pb[62], pb[63]);
    SetParText(MFROW_MANUFACTURE_DATE, szDate);
    return MRX_OK;
}

// The group decision. Before, a busy answer decided as well (for the rest
// of the connection the unit was served as group 2, whatever it was).
int OnRx_2A_01_01(const BYTE* pb, DWORD cb)
{
    if (const int iBusy = BusyResult(pb, cb, kGroupService)) return iBusy;
    if (cb <= kKLineDataOffset || pb[kKLineDataOffset] != kGroupAnswer) {
        EnterGroup2();
        return MRX_OK;
    }
    M().bVariant = kMiralfiGroup1;
    if (!KLineAccept(&M(), pb, cb, {}, kValuesShortData, kValuesLongData)) return MRX_ABORT;
    SetTemperature(MFROW_TEMPERATURE, pb[5]);
    SetDouble(MFROW_FLAME_DETECTOR, ConvRawToResistance(pb[6]) * kKiloOhmPerOhm);
    SetDouble(MFROW_SUPPLY_VOLTAGE, ConvRawToMillivolts(pb[7]) * kVoltsPerMillivolt);
    const BYTE bState = KLineDataCount(pb, cb) == static_cast<int>(kValuesLongData) ? pb[10] : pb[9];
    KLineReportState(MFROW_OPERATING_STATE, pMiralfiStates, &Run().bLastState, bState);
    return MRX_OK;
}

int OnRx_2A_01_02(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kOutputsData)) return MRX_ABORT;
    KLineSetByte(MFROW_GLOW_PLUG_POWER, pb[6]);
    SetDouble(MFROW_FUEL_PUMP_FREQUENCY, pb[8] ? kPumpHertzDividend / pb[8] : 0.0);
    const BYTE bOutputs = pb[9];
    SetBit(MFROW_FAN, bOutputs, kBitFan);
    SetBit(MFROW_GLOW_PLUG, bOutputs, kBitGlowPlug);
    SetBit(MFROW_CIRCULATING_PUMP, bOutputs, kBitCirculatingPump);
    SetBit(MFROW_FUEL_PUMP, bOutputs, kBitFuelPump);
    SetBit(MFROW_VEHICLE_FAN, bOutputs, kBitVehicleFan);
    const BYTE bInputs = pb[10];
    SetBit(MFROW_SUMMER, bInputs, kBitSummer);
    SetBit(MFROW_MAIN_SWITCH, bInputs, kBitMainSwitch);
    SetBit(MFROW_HEATER_REQUEST, bInputs, kBitHeaterRequest);
    SetBit(MFROW_FLAME, bInputs, kBitFlame);
    SetBit(MFROW_OVERHEAT, bInputs, kBitOverheat);
    return MRX_OK;
}

int OnRx_2A_01_05(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kCO2Data)) return MRX_ABORT;
    KLineSetByte(MFROW_CO2, pb[5]);
    return MRX_OK;
}

int OnRx_21_30(const BYTE* pb, DWORD cb)
{
    if (!AcceptGroup2(pb, cb, 0x30)) return MRX_ABORT;
    SetTemperature(MFROW_TEMPERATURE, pb[kGroup2Value]);
    return MRX_OK;
}

int OnRx_21_31(const BYTE* pb, DWORD cb)
{
    return OnRxGroup2Flag(pb, cb, 0x31, MFROW_FLAME);
}

int OnRx_21_32(const BYTE* pb, DWORD cb)
{
    if (!AcceptGroup2(pb, cb, 0x32)) return MRX_ABORT;
    SetDouble(MFROW_SUPPLY_VOLTAGE, ConvRawToMillivolts(pb[kGroup2Value]) * kVoltsPerMillivolt);
    return MRX_OK;
}

int OnRx_21_33(const BYTE* pb, DWORD cb)
{
    return OnRxGroup2Flag(pb, cb, 0x33, MFROW_FUEL_PUMP);
}

int OnRx_21_34(const BYTE* pb, DWORD cb)
{
    return OnRxGroup2Flag(pb, cb, 0x34, MFROW_FAN);
}

int OnRx_21_35(const BYTE* pb, DWORD cb)
{
    return OnRxGroup2Flag(pb, cb, 0x35, MFROW_GLOW_PLUG);
}

int OnRx_21_36(const BYTE* pb, DWORD cb)
{
    return OnRxGroup2Flag(pb, cb, 0x36, MFROW_CO2);
}

// A refused or busy answer is asked for again, silently.
int OnRx_18_00(const BYTE* pb, DWORD cb)
{
    if (cb <= kKLineDataOffset || pb[kKLineDataOffset] != kFaultAnswer) {
        KLineSetRequest(&M(), MFQ_FAULT_RECORDS);
        return MRX_OK;
    }
    const int n = KLineDataCount(pb, cb);
    const BYTE bCount = cb > kKLineDataOffset + 1 ? pb[kKLineDataOffset + 1] : 0;
    if (n < static_cast<int>(kFaultHeadData) || n != static_cast<int>(kFaultRecordData * bCount + kFaultHeadData)) {
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        return MRX_ABORT;
    }
    const DWORD kFirstRecord = 5;
    for (DWORD k = 0; k < kMiralfiFaultRecords; k++) {
        if (k < bCount)
            StoreFaultRecord(k, pb + kFirstRecord + kFaultRecordData * k);
        else
            SetRecordAvail(k, 0);
    }
    KLineStoreFaultCount(MFROW_FAULT_COUNT, bCount);
    UpdateFaultSummaryMiralfi(bCount);
    return MRX_OK;
}

int OnRx_14_FF(const BYTE* pb, DWORD cb)
{
    if (KLineIsNegativeAnswer(pb, cb, kClearService, kNotReady) || KLineIsNegativeAnswer(pb, cb, kClearService, kPending))
        return MRX_WAIT;
    KLineSetRequest(&M(), MFQ_FAULT_RECORDS);
    return MRX_OK;
}

DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[2] = Run().bPrimeTime;
    return cbMsg;
}

DWORD OnTx_3B_36(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[3] = Run().bCO2Value;
    return cbMsg;
}

int OnRx_3B_36(const BYTE* pb, DWORD cb)
{
    const bool fConfirmed = cb > kKLineDataOffset + 1 && pb[kKLineDataOffset] == kCO2Answer &&
                            pb[kKLineDataOffset + 1] == kCO2Identifier;
    KLineEndCommand(&M(), fConfirmed ? FALSE : TRUE);
    return MRX_OK;
}

// A new component while one is on: the outputs go back first, and the next
// pass switches the new one on.
DWORD OnTx_30_00(BYTE* pbMsg, DWORD cbMsg)
{
    MiralfiRunState& run = Run();
    const BYTE bMask = run.bCompMask;
    if (bMask == 0 || run.fCompOn) {
        pbMsg[1] = kReturnControlMask;
        pbMsg[2] = 0;
        pbMsg[3] = 0;
        if (bMask != 0) KLineSetRequest(&M(), MFQ_ACTUATORS);
        run.fCompOn = FALSE;
        return cbMsg;
    }
    pbMsg[1] = bMask;
    pbMsg[2] = kSwitchOn;
    pbMsg[3] = kSwitchOnTime;
    run.fCompOn = TRUE;
    return cbMsg;
}

}  // namespace miralfi
