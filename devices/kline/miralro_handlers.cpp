// The Miralro module's answer handlers and request builders. Byte numbers
// count from the format byte: byte 3 is the answer's service identifier, the
// request's with 0x40 set; n (the format byte's low seven bits) counts the
// bytes from the service byte on. The requests carry only their own bytes.
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/miralro.h"
#include "devices/kline/miralro_handlers.h"
#include "resources/string_ids.h"

namespace {

const BYTE kStartAnswer = 0xC1;
const DWORD kStartDataBytes = 3;
const WORD kMiralroKeyword = 0xE98F;      // key bytes E9 8F, high byte first
const DWORD kCustomerData = 23;
const DWORD kCustomerChars = 9;           // bytes 5 to 13, one character each
const DWORD kCustomerCodeFirst = 14;      // bytes 14 to 25 in the number's format
const DWORD kIdTextData = 13;
const DWORD kIdTextChars = 11;            // bytes 5 to 15
const DWORD kHwVersionData = 3;
const DWORD kSwVersionData = 4;
const DWORD kDiagModeData = 2;
const DWORD kSeedData = 4;
const DWORD kKeyData = 2;
const DWORD kCO2Data = 3;
const DWORD kFaultListMinData = 2;
const DWORD kAnyDataMax = 0x7F;
const DWORD kFaultGroupBytes = 3;         // code high, code low, status
const DWORD kFaultGroupsFrom = 5;
const DWORD kFaultDetailData = 12;
const DWORD kValuesData = 8;
const DWORD kOutputsData = 9;
const DWORD kFirstData = kKLineDataOffset + 1;   // byte 4
const DWORD kKeyAt = 2;                   // 27 06 kh kl: the key from request byte 2
const DWORD kKeyBytes = 2;
const DWORD kCheckBytes = 1;
const DWORD kOutputAt = 1;                // 30 cc 07 ss
const DWORD kSwitchAt = 3;
const DWORD kCO2At = 3;                   // 3B 36 00 vv
const DWORD kFaultCodeAt = 1;             // 17 ch cl
const BYTE kClearService = 0x14;
const BYTE kNotReady = 0x23;              // 7F 14 23: the unit needs more time
const BYTE kCO2Accepted = 0x7B;
const double kVoltsPerMillivolt = 0.001;
const double kOhmsPerMilliohm = 0.001;
const BYTE kBitsPerByte = 8;

// Bits of the outputs byte (byte 10 of 21 82) and their rows.
struct BitRow {
    BYTE bMask;
    DWORD dwRow;
};
const BitRow aOutputBits[] = {
    {0x01, MRROW_FAN}, {0x02, MRROW_GLOW_PLUG}, {0x04, MRROW_CIRCULATING_PUMP}, {0x08, MRROW_FUEL_PUMP},
    {0x10, MRROW_VEHICLE_FAN},
};
// Bits of the inputs byte (byte 11); bit 1 is the fuel type, bits 4 and 7
// are not used.
const BitRow aInputBits[] = {
    {0x01, MRROW_SUMMER}, {0x04, MRROW_MAIN_SWITCH}, {0x08, MRROW_HEATER_REQUEST}, {0x20, MRROW_FLAME},
    {0x40, MRROW_OVERHEAT},
};
const BYTE kGasolineBit = 0x02;

KLineModule& M()
{
    return Miralro;
}

MiralroRunState& Run()
{
    return MiralroRun;
}

// Where the three fault records lie in the rows (the list's walk is the
// module's own: 18 FA, then 17 per fault).
const KLineFaultList kFaultRecords = {MRROW_FAULT_FIRST, kMiralroFaultRecordRows, kMiralroFaultRecords,
                                      MRROW_FAULT_COUNT, MRROW_DEVICE_STATE, 0, FALSE, nullptr, nullptr};

DWORD FaultRow(DWORD iRecord, DWORD iPart)
{
    return KLineFaultRow(kFaultRecords, iRecord, iPart);
}

void HideRecordsFrom(DWORD iFrom)
{
    KLineHideFaultRecords(kFaultRecords, iFrom);
}

void SetDouble(DWORD dwRow, double d)
{
    SetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
}

void SetTemperature(DWORD dwRow, BYTE bRaw)
{
    const LONG l = ConvRawToTemperature(bRaw);
    SetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
}

void SetVolts(DWORD dwRow, BYTE bRaw)
{
    SetDouble(dwRow, ConvRawToMillivolts(bRaw) * kVoltsPerMillivolt);
}

BYTE RowByte(DWORD dwRow)
{
    BYTE b = 0;
    GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
    return b;
}

// The device state: the fault count's text, and the overheat flag's name
// when it is set.
void RebuildDeviceState()
{
    wchar_t szFormat[kKLineSummaryChars] = {};
    wchar_t sz[kKLineSummaryChars] = {};
    const BYTE bCount = RowByte(MRROW_FAULT_COUNT);
    if (bCount == 0) {
        LoadStringW(hResInstance, IDS_NO_FAULT, sz, kKLineSummaryChars);
    } else {
        LoadStringW(hResInstance, IDS_FAULT_COUNT, szFormat, kKLineSummaryChars);
        swprintf(sz, kKLineSummaryChars, szFormat, static_cast<int>(bCount));
    }
    if (RowByte(MRROW_OVERHEAT)) {
        wchar_t szFlag[kKLineSummaryChars] = {};
        LoadStringW(hResInstance, IDS_FLAG_OVERHEAT, szFlag, kKLineSummaryChars);
        const size_t cch = wcslen(sz);
        swprintf(sz + cch, kKLineSummaryChars - cch, L", %ls", szFlag);
    }
    SetParText(MRROW_DEVICE_STATE, sz);
}

// Text of bytes from iFirst, at most cch characters, ending at a zero byte.
void SetByteText(DWORD dwRow, const BYTE* pb, DWORD iFirst, DWORD cch)
{
    wchar_t sz[kKLineTextChars] = {};
    for (DWORD i = 0; i < cch && pb[iFirst + i]; i++) sz[i] = static_cast<wchar_t>(pb[iFirst + i]);
    SetParText(dwRow, sz);
}

// The records the answer's groups can fill: a count beyond the groups the
// answer carries would ask for the details of codes it never gave.
BYTE FaultsToRead(const BYTE* pb, DWORD cb)
{
    const int n = KLineDataCount(pb, cb);
    const DWORD nGroupBytes = n > static_cast<int>(kFaultListMinData) ? static_cast<DWORD>(n) - kFaultListMinData : 0;
    DWORD nRead = nGroupBytes / kFaultGroupBytes;
    if (nRead > Run().nFaults) nRead = Run().nFaults;
    if (nRead > kMiralroFaultRecords) nRead = kMiralroFaultRecords;
    return static_cast<BYTE>(nRead);
}

// The fault list ends: records from iFault on hidden, the count the unit
// reported, the device state.
void EndOfFaults()
{
    HideRecordsFrom(Run().iFault);
    KLineSetByte(MRROW_FAULT_COUNT, Run().nFaults);
    RebuildDeviceState();
}

void StoreDetails(DWORD r, const BYTE* pb)
{
    if (!GetParAvail(FaultRow(r, MRFP_FAULT)))
        for (DWORD k = 0; k < kMiralroFaultRecordRows; k++) SetParAvailChanged(FaultRow(r, k), 1);
    const WORD wCode = KLineWordHighFirst(pb, kFirstData + 1);
    const BYTE bStatus = pb[7];
    KLineSetByte(FaultRow(r, MRFP_FAULT), MiralroFaultNumber(wCode, bStatus));
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%04X/%02X", wCode, bStatus);
    SetParText(FaultRow(r, MRFP_CODE), sz);
    KLineSetByte(FaultRow(r, MRFP_COUNTER), pb[8]);
    SetTemperature(FaultRow(r, MRFP_TEMPERATURE), pb[9]);
    KLineSetByte(FaultRow(r, MRFP_FLAME), pb[10]);
    SetVolts(FaultRow(r, MRFP_VOLTAGE), pb[11]);
    KLineSetByte(FaultRow(r, MRFP_FUEL_PUMP), pb[12]);
    KLineSetByte(FaultRow(r, MRFP_FAN), pb[13]);
    KLineSetByte(FaultRow(r, MRFP_GLOW_PLUG), pb[14]);
}

}  // namespace

namespace miralro {

int OnRx_81(const BYTE* pb, DWORD cb)
{
    // The right key bytes do not connect yet: the identification does.
    if (!KLineCheckStartAnswer(&M(), pb, cb, kStartAnswer, kStartDataBytes, kMiralroKeyword, KKO_HIGH_FIRST, FALSE))
        return MRX_ABORT;
    HideRecordsFrom(0);
    Run().iFault = 0;
    return MRX_OK;
}

int OnRx_1A_80(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kCustomerData)) {
        if (KLineProbing(&M())) M().fProbeBad = TRUE;
        return MRX_ABORT;
    }
    wchar_t sz[kKLineTextChars] = {};
    const DWORD iText = kFirstData + 1;
    for (DWORD i = 0; i < kCustomerChars; i++) sz[i] = pb[iText + i] ? static_cast<wchar_t>(pb[iText + i]) : L' ';
    const BYTE* c = pb + kCustomerCodeFirst;
    swprintf(sz + kCustomerChars, kKLineTextChars - kCustomerChars,
             L"/%02X/%02X/%02X/%02X%02X/%02X%02X%02X%02X/%02X/%02X/%02X", c[0], c[1], c[2], c[3], c[4], c[5], c[6],
             c[7], c[8], c[9], c[10], c[11]);
    SetParText(MRROW_CUSTOMER_ID, sz);
    M().fProbeOk = TRUE;
    M().fConnected = TRUE;
    return MRX_OK;
}

int OnRx_1A_92(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kIdTextData)) return MRX_ABORT;
    SetByteText(MRROW_DEVICE_ID, pb, kFirstData + 1, kIdTextChars);
    return MRX_OK;
}

int OnRx_1A_93(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kHwVersionData)) return MRX_ABORT;
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%d", pb[5]);
    SetParText(MRROW_HW_VERSION, sz);
    return MRX_OK;
}

int OnRx_1A_94(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kIdTextData)) return MRX_ABORT;
    SetByteText(MRROW_DATASET_ID, pb, kFirstData + 1, kIdTextChars);
    return MRX_OK;
}

int OnRx_1A_95(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kSwVersionData)) return MRX_ABORT;
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%d.%d", pb[5], pb[6]);
    SetParText(MRROW_SW_VERSION, sz);
    return MRX_OK;
}

int OnRx_10_81(const BYTE* pb, DWORD cb)
{
    return KLineAccept(&M(), pb, cb, {}, kDiagModeData) ? MRX_OK : MRX_ABORT;
}

int OnRx_27_05(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kSeedData)) return MRX_ABORT;
    Run().wSeedKey = KLineWordHighFirst(pb, kFirstData + 1);
    return MRX_OK;
}

// The key never reaches the protocol: its bytes are masked in every line
// that shows the request or its echo, and so is the check byte after them,
// which would give their sum away.
DWORD OnTx_27_06(BYTE* pbMsg, DWORD cbMsg)
{
    Run().wSeedKey = MiralroKeyRoutineInForce()(Run().wSeedKey);
    pbMsg[kKeyAt] = static_cast<BYTE>(Run().wSeedKey >> kBitsPerByte);
    pbMsg[kKeyAt + 1] = static_cast<BYTE>(Run().wSeedKey);
    M().link.MaskNextTelegram(kKLineDataOffset + kKeyAt, kKeyBytes + kCheckBytes);
    return cbMsg;
}

int OnRx_27_06(const BYTE* pb, DWORD cb)
{
    return KLineAccept(&M(), pb, cb, {}, kKeyData) ? MRX_OK : MRX_ABORT;
}

int OnRx_21_36(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kCO2Data)) return MRX_ABORT;
    KLineSetByte(MRROW_CO2, pb[5]);
    return MRX_OK;
}

int OnRx_18_FA(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kFaultListMinData, kAnyDataMax)) return MRX_ABORT;
    MiralroRunState& r = Run();
    r.nFaults = pb[kFirstData];
    r.iFault = 0;
    r.nDetails = FaultsToRead(pb, cb);
    for (DWORD g = 0; g < kMiralroFaultRecords; g++)
        r.awFaultCode[g] = g < r.nDetails ? KLineWordHighFirst(pb, kFaultGroupsFrom + g * kFaultGroupBytes) : 0;
    if (r.nDetails > 0) KLineSetRequest(&M(), MRRQ_FAULT_DETAILS);
    else EndOfFaults();
    return MRX_OK;
}

DWORD OnTx_17(BYTE* pbMsg, DWORD cbMsg)
{
    const BYTE iFault = Run().iFault;
    if (iFault >= kMiralroFaultRecords) return 0;
    const WORD wCode = Run().awFaultCode[iFault];
    pbMsg[kFaultCodeAt] = static_cast<BYTE>(wCode >> kBitsPerByte);
    pbMsg[kFaultCodeAt + 1] = static_cast<BYTE>(wCode);
    return cbMsg;
}

int OnRx_17(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kFaultDetailData)) return MRX_ABORT;
    MiralroRunState& r = Run();
    if (r.iFault >= kMiralroFaultRecords) return MRX_OK;
    StoreDetails(r.iFault, pb);
    r.iFault++;
    if (r.iFault < r.nDetails) KLineSetRequest(&M(), MRRQ_FAULT_DETAILS);
    else EndOfFaults();
    return MRX_OK;
}

int OnRx_14(const BYTE* pb, DWORD cb)
{
    if (KLineIsNegativeAnswer(pb, cb, kClearService, kNotReady)) return MRX_WAIT;
    if (!KLineAcceptService(&M(), pb, cb)) return MRX_ABORT;
    KLineSetRequest(&M(), MRRQ_FAULT_LIST);
    return MRX_OK;
}

int OnRx_21_81(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kValuesData)) return MRX_ABORT;
    SetTemperature(MRROW_TEMPERATURE, pb[6]);
    SetDouble(MRROW_FLAME_DETECTOR, ConvRawToResistance(pb[7]) * kOhmsPerMilliohm);
    SetVolts(MRROW_SUPPLY_VOLTAGE, pb[8]);
    SetVolts(MRROW_MIN_VOLTAGE, pb[9]);
    KLineReportState(MRROW_OPERATING_STATE, aMiralStates, &Run().bLastState, pb[10]);
    return MRX_OK;
}

int OnRx_21_82(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kOutputsData)) return MRX_ABORT;
    const DWORD dwFan = MiralroFanPercent(pb[6]);
    SetParValue(MRROW_FAN_POWER, PVK_DWORD, sizeof(dwFan), &dwFan);
    KLineSetByte(MRROW_GLOW_PLUG_POWER, pb[7]);
    SetDouble(MRROW_PUMP_FREQUENCY, MiralroPumpHertz(pb[9]));
    for (const BitRow& b : aOutputBits) KLineSetByte(b.dwRow, (pb[10] & b.bMask) ? 1 : 0);
    for (const BitRow& b : aInputBits) KLineSetByte(b.dwRow, (pb[11] & b.bMask) ? 1 : 0);
    SetParTextById(MRROW_FUEL_TYPE, (pb[11] & kGasolineBit) ? IDS_FUEL_GASOLINE : IDS_FUEL_DIESEL);
    return MRX_OK;
}

DWORD OnTx_30_00_07(BYTE* pbMsg, DWORD cbMsg)
{
    MiralroRunState& r = Run();
    if (r.fPrimeOffDue) {
        r.fPrimeOffDue = FALSE;
        pbMsg[kOutputAt] = kMiralroPrimeOutput;
        pbMsg[kSwitchAt] = 0;
        return cbMsg;
    }
    const BYTE bId = r.bCompId;
    if (!r.fCompOn) {
        // The mask of all components leaves the priming output out: without
        // its own 30 28 07 00 a stop while priming left the pump running.
        if (r.bCompActive == kMiralroPrimeOutput && bId != kMiralroPrimeOutput) {
            r.fPrimeOffDue = TRUE;
            KLineSetRequest(&M(), MRRQ_OUTPUT);
        }
        pbMsg[kOutputAt] = bId;
        pbMsg[kSwitchAt] = 0;
        r.bCompActive = 0;
    } else if (r.bCompActive != 0 && r.bCompActive != bId) {
        pbMsg[kOutputAt] = r.bCompActive;
        pbMsg[kSwitchAt] = 0;
        r.bCompActive = 0;
        KLineSetRequest(&M(), MRRQ_OUTPUT);
    } else {
        pbMsg[kOutputAt] = bId;
        pbMsg[kSwitchAt] = 1;
        r.bCompActive = bId;
    }
    return cbMsg;
}

int OnRx_30_00_07(const BYTE*, DWORD)
{
    return MRX_OK;
}

DWORD OnTx_3B_36(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[kCO2At] = Run().bCO2Value;
    return cbMsg;
}

int OnRx_3B_36(const BYTE* pb, DWORD cb)
{
    const BOOL fRefused = !(cb > kKLineDataOffset && pb[kKLineDataOffset] == kCO2Accepted);
    Run().fCO2Failed = fRefused;
    KLineEndCommand(&M(), fRefused);
    return MRX_OK;
}

int OnRx_31_03_R(const BYTE* pb, DWORD cb)
{
    return MiralEnterBlock(&M(), pb, cb, TRUE);
}

int OnRx_31_03_W(const BYTE* pb, DWORD cb)
{
    return MiralEnterBlock(&M(), pb, cb, FALSE);
}

}  // namespace miralro
