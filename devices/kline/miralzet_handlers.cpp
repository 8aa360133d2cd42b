// The Miralzet module's answer handlers and request builders. Byte numbers
// count from the format byte: byte 3 is the answer's service identifier, the
// request's with 0x40 set. The requests carry only their own bytes.
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralzet.h"
#include "devices/kline/miralzet_handlers.h"
#include "resources/string_ids.h"

namespace {

// Turns the unit's answers into parameter rows and fills in the one variable byte of the command
// requests. Session state lives in the two globals behind M() and Run(), and much of the decoding
// depends on it: the identification answer settles the generation and the job, and the later 2A
// answers are converted accordingly. The fault telegrams are walked by a shared routine that calls
// back into the helpers here. Commands travel both ways, as a builder reads its value from the run
// state and the matching handler records the outcome or sets the next request bit.
const BYTE kStartAnswer = 0xC1;
const DWORD kStartDataBytes = 3;
const WORD kMiralzetKeyword = 0xC246;     // key bytes C2 46, high byte first
const DWORD kIdentGenerationByte = 14;
const BYTE kProfileByteShift = 5;         // byte 16 from 0x60 to 0x7F: no main switch ...
const BYTE kProfileNoMainSwitch = 3;
const DWORD kOperatingShortData = 7;
const DWORD kOperatingLongData = 8;
const DWORD kOutputsData = 8;
const DWORD kCo2Data = 4;
const BYTE kClearService = 0x14;
const BYTE kNotReady = 0x23;              // 7F 14 23: the unit is still clearing
const BYTE kRoutineAnswer = 0x73;         // 31 22 xx answered 73 ...
const BYTE kStopAnswer = 0xC2;
const BYTE kVariant2 = 2;
const int kTemperatureOffset = 40;        // variant 1: the raw byte less 40 °C
const double kNewFlameDivisor = 179.31;   // new generation: raw / 179.31 Ohm
const double kMilliToUnit = 0.001;
const double kPumpHertzDividend = 100.0;
const DWORD kFanPercent = 100;
const DWORD kFanFullScale = 254;

// Bits of 2A 01 02: byte 9 the outputs, byte 10 the inputs.
struct BitRow {
    DWORD dwByte;
    BYTE bMask;
    DWORD dwRow;
};
const BitRow aBitRows[] = {
    {9, 0x01, MZROW_FAN},       {9, 0x02, MZROW_GLOW_PLUG},          {9, 0x04, MZROW_CIRCULATING_PUMP},
    {9, 0x08, MZROW_PUMP},      {9, 0x10, MZROW_VEHICLE_FAN},        {10, 0x01, MZROW_SUMMER},
    {10, 0x04, MZROW_MAIN_SWITCH}, {10, 0x08, MZROW_SUPPLEMENTAL_REQUEST}, {10, 0x20, MZROW_FLAME},
    {10, 0x40, MZROW_OVERHEAT},
};

// The CO2 answers that confirm the value (bytes 3 to 5).
const BYTE kCo2ColdConfirm[] = {0x73, 0x04, 0x00};
const BYTE kCo2ColdConfirmNegative[] = {0x7F, 0x31, 0x00};
const BYTE kCo2Confirm[] = {0x73, 0x06, 0x00};

KLineModule& M()
{
    return Miralzet;
}

MiralzetRunState& Run()
{
    return MiralzetRun;
}

// The record index must stay below kMiralzetFaultRecords. The records start at row 24 with five
// rows each, so record 2 starts at row 34, while index 3 would already give row 39, the CO2 value.
DWORD FaultRow(DWORD iRecord, DWORD iPart)
{
    return MZROW_FAULT_FIRST + iRecord * kMiralzetFaultRecordRows + iPart;
}

// The record's rows in the order the unit's lists make them available.
const MiralzetFaultPart aRecordOrder[] = {MZFP_FAULT, MZFP_CODE, MZFP_COUNTER, MZFP_STATE, MZFP_TEMPERATURE};

void SetRecordAvail(DWORD iRecord, int iAvail)
{
    for (MiralzetFaultPart part : aRecordOrder) SetParAvailChanged(FaultRow(iRecord, part), iAvail);
}

void SetDouble(DWORD dwRow, double d)
{
    SetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
}

void SetLong(DWORD dwRow, LONG l)
{
    SetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
}

// Any variant other than 2 uses the plain offset: raw 100 gives 60 °C and raw 0 gives -40 °C.
LONG Temperature(BYTE bRaw)
{
    if (M().bVariant == kVariant2) return ConvRawToTemperature(bRaw);
    return static_cast<LONG>(bRaw) - kTemperatureOffset;
}

// The length is tested first, so the comparison cannot read past a short answer. Only the first
// three data bytes count; a longer answer with the same start still matches.
bool AnswerIs(const BYTE* pb, DWORD cb, const BYTE (&abExpected)[3])
{
    return cb >= kKLineDataOffset + 3 && memcmp(pb + kKLineDataOffset, abExpected, 3) == 0;
}

// "%d fault(s)" or "no fault", and ", UEHFL" while the overheat flag is set.
void SetDeviceState(BYTE bCount)
{
    // The summary has to be written first, because the overheat text is appended to what is read
    // back from the same row. The overheat row itself comes from OnRx_2A_01_02.
    KLineFaultSummary(MZROW_DEVICE_STATE, bCount);
    BYTE bOverheat = 0;
    GetParValue(MZROW_OVERHEAT, PVK_BYTE, sizeof(bOverheat), &bOverheat);
    if (!bOverheat) return;
    wchar_t sz[kKLineSummaryChars] = {};
    wchar_t szFlag[kKLineTextChars] = {};
    GetParValue(MZROW_DEVICE_STATE, PVK_TEXT, kKLineSummaryChars, sz);
    LoadStringW(hResInstance, IDS_FLAG_OVERHEAT, szFlag, kKLineTextChars);
    // wcsncat writes its terminator in addition to the count, hence the 1 taken off the remaining
    // space.
    wcsncat(sz, L", ", kKLineSummaryChars - wcslen(sz) - 1);
    wcsncat(sz, szFlag, kKLineSummaryChars - wcslen(sz) - 1);
    SetParText(MZROW_DEVICE_STATE, sz);
}

// The flame-guard warning once until the faults are cleared or the run
// stops; the handler does not wait for the answer.
void RequestFlameGuardWarning()
{
    // Static because the request is handed over by address and must outlive this call.
    static MsgBoxRequest request;
    if (Run().fWarningShown) return;
    request = MsgBoxRequest();
    request.hwndOwner = hwndFrame;
    request.idCaption = IDS_ATTENTION;
    request.idText = IDS_FLAME_GUARD_WARNING;
    request.uType = MB_ICONWARNING;
    fRequestMessageBox(&request);
    Run().fWarningShown = TRUE;
}

// The end of the list: the device state, the slots left empty hidden.
void EndOfFaults(BYTE bCount)
{
    SetDeviceState(bCount);
    // With one fault this hides records 1 and 2; with three or more the loop does not run.
    for (DWORD r = bCount; r < kMiralzetFaultRecords; r++) SetRecordAvail(r, 0);
}

void FlameGuardCheck(WORD wCode)
{
    if (MiralzetFlameGuardFault(wCode)) RequestFlameGuardWarning();
}

// Reads up to byte 10, so the telegram must be a full record. Byte 7 is the flag, 8 the counter, 9
// the state and 10 the temperature. Code 9822 with flag 1 is shown as "9822/01".
void StoreFaultRecord(DWORD r, const BYTE* pb, WORD wCode)
{
    if (!GetParAvail(FaultRow(r, MZFP_FAULT))) SetRecordAvail(r, 1);
    KLineSetByte(FaultRow(r, MZFP_FAULT), MiralzetFaultCode(wCode, pb[7]));
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%04X/%02X", wCode, pb[7]);
    SetParText(FaultRow(r, MZFP_CODE), sz);
    KLineSetByte(FaultRow(r, MZFP_COUNTER), pb[8]);
    KLineSetStateText(FaultRow(r, MZFP_STATE), aMiralzetStates, pb[9]);
    SetLong(FaultRow(r, MZFP_TEMPERATURE), Temperature(pb[10]));
}

// A refusal is passed on through fCo2Refused and the ended command, not through the return value,
// which is MRX_OK in both cases.
int Co2Answer(bool fConfirmed)
{
    Run().fCo2Refused = fConfirmed ? FALSE : TRUE;
    KLineEndCommand(&M(), fConfirmed ? FALSE : TRUE);
    return MRX_OK;
}

// Overwrites the third request byte, which the message table holds as 00, and leaves the length
// alone: with value 0x10, 31 04 00 goes out as 31 04 10.
DWORD PutByte(BYTE* pbMsg, DWORD cbMsg, BYTE b)
{
    pbMsg[2] = b;
    return cbMsg;
}

}  // namespace

namespace miralzet {

int OnRx_81(const BYTE* pb, DWORD cb)
{
    if (!KLineCheckStartAnswer(&M(), pb, cb, kStartAnswer, kStartDataBytes, kMiralzetKeyword, KKO_HIGH_FIRST, FALSE))
        return MRX_ABORT;
    // A new session begins with an empty fault list: all slots and both notes are hidden, and the
    // record position returns to the first slot.
    for (DWORD r = 0; r < kMiralzetFaultRecords; r++) SetRecordAvail(r, 0);
    Run().iFault = 0;
    SetParAvailChanged(MZROW_NOTE_CHECKED, 0);
    SetParAvailChanged(MZROW_NOTE_PHANTOM, 0);
    return MRX_OK;
}

int OnRx_3C_00(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kMiralIdentDataBytes)) {
        if (KLineProbing(&M())) M().fProbeBad = TRUE;
        return MRX_ABORT;
    }
    MiralStoreIdentification(pb, {MZROW_PUMP_IN_IDLE, MZROW_FUEL_TYPE, MZROW_HW_VERSION, MZROW_SW_VERSION,
                                  MZROW_CUSTOMER_ID});
    // This choice must precede the operating data, since OnRx_2A_01_01 picks the flame detector
    // formula by fNewGeneration.
    const BOOL fNew = MiralzetIsNewGeneration(pb[kIdentGenerationByte]);
    Run().fNewGeneration = fNew;
    Run().bKinds = fNew ? MZJ_C : MZJ_A;
    M().pJob = MiralzetJob(fNew ? MZJOB_C : MZJOB_A);
    KLineSetRequest(&M(), MZQ_BLOCK_READ);
    if ((pb[16] >> kProfileByteShift) == kProfileNoMainSwitch) {
        SetParAvailChanged(MZROW_MAIN_SWITCH, 0);
        SetParAvailChanged(MZROW_CIRCULATING_PUMP, 0);
        SetParAvailChanged(MZROW_PUMP_IN_IDLE, 0);
    }
    M().fProbeOk = TRUE;
    M().fConnected = TRUE;
    return MRX_OK;
}

int OnRx_2A_01_01(const BYTE* pb, DWORD cb)
{
    if (!KLineServiceOk(&M(), pb, cb)) return MRX_AGAIN;
    if (!KLineAccept(&M(), pb, cb, {}, kOperatingShortData, kOperatingLongData)) return MRX_ABORT;
    SetLong(MZROW_TEMPERATURE, Temperature(pb[5]));
    // Both branches yield Ohm: the new generation turns raw 100 into about 0.56, the other
    // converts to milliohms first and then scales.
    const double dFlame = Run().fNewGeneration ? pb[6] / kNewFlameDivisor : ConvRawToResistance(pb[6]) * kMilliToUnit;
    SetDouble(MZROW_FLAME_DETECTOR, dFlame);
    SetDouble(MZROW_SUPPLY_VOLTAGE, ConvRawToMillivolts(pb[7]) * kMilliToUnit);
    // The offset applies to variant 2 only. The sum is cut to a byte, so the addition is modulo
    // 256 and an offset of 0xFF lowers the raw value by one.
    const BYTE bOffset = M().bVariant == kVariant2 ? Run().bVoltageOffset : 0;
    SetDouble(MZROW_MIN_VOLTAGE, ConvRawToMillivolts(static_cast<BYTE>(pb[8] + bOffset)) * kMilliToUnit);
    // The state is the last data byte in both lengths: byte 9 of the short answer, byte 10 of the
    // long one.
    const BYTE bState = KLineDataCount(pb, cb) == static_cast<int>(kOperatingLongData) ? pb[10] : pb[9];
    BYTE bLast = Run().bPrevState;
    KLineReportState(MZROW_OPERATING_STATE, aMiralzetStates, &bLast, bState);
    Run().bPrevState = bLast;
    return MRX_OK;
}

int OnRx_2A_01_02(const BYTE* pb, DWORD cb)
{
    if (!KLineServiceOk(&M(), pb, cb)) return MRX_AGAIN;
    if (!KLineAccept(&M(), pb, cb, {}, kOutputsData)) return MRX_ABORT;
    // Integer percent of 254: raw 127 gives 50, and both 254 and 255 give 100.
    KLineSetByte(MZROW_FAN_POWER, static_cast<BYTE>(pb[5] * kFanPercent / kFanFullScale));
    KLineSetByte(MZROW_GLOW_PLUG_POWER, pb[6]);
    // The raw byte is a divisor, so 50 means 2 Hz; zero is caught and shown as 0 Hz.
    SetDouble(MZROW_PUMP_FREQUENCY, pb[8] ? kPumpHertzDividend / pb[8] : 0.0);
    for (const BitRow& r : aBitRows) KLineSetByte(r.dwRow, (pb[r.dwByte] & r.bMask) ? 1 : 0);
    return MRX_OK;
}

int OnRx_2A_01_05(const BYTE* pb, DWORD cb)
{
    if (!KLineServiceOk(&M(), pb, cb)) return MRX_AGAIN;
    if (!KLineAccept(&M(), pb, cb, {}, kCo2Data)) return MRX_ABORT;
    KLineSetByte(MZROW_CO2_VALUE, pb[5]);
    return MRX_OK;
}

// One record per telegram, each taken by a further wait, then FFFF. A
// fourth record landed on the CO2 value and the rows behind it, a fifth on
// the hours and notes: only three slots are stored.
int OnRx_A1(const BYTE* pb, DWORD cb)
{
    static const MiralFaultStream stream = {MZROW_FAULT_COUNT, kMiralzetFaultRecords, MZQ_FAULT_MEMORY, 0,
                                            StoreFaultRecord, FlameGuardCheck, EndOfFaults};
    // Each telegram brings one record, so the position is kept in the run state between calls.
    return MiralFaultAnswer(&M(), stream, &Run().iFault, pb, cb);
}

int OnRx_14(const BYTE* pb, DWORD cb)
{
    // Only 7F 14 23 keeps the handler waiting. After any other answer, a refusal included, the
    // list is read again and the flame-guard warning may appear once more.
    if (KLineIsNegativeAnswer(pb, cb, kClearService, kNotReady)) return MRX_WAIT;
    KLineSetRequest(&M(), MZQ_FAULT_MEMORY);
    Run().fWarningShown = FALSE;
    return MRX_OK;
}

DWORD OnTx_31_01_00(BYTE* pbMsg, DWORD cbMsg)
{
    return PutByte(pbMsg, cbMsg, Run().bPrimeTime);
}

DWORD OnTx_31_04_00(BYTE* pbMsg, DWORD cbMsg)
{
    return PutByte(pbMsg, cbMsg, Run().bCo2Value);
}

int OnRx_31_04_00(const BYTE* pb, DWORD cb)
{
    // Here 7F 31 00 also counts as confirmation, although it has the form of a negative answer;
    // OnRx_31_06_00 accepts 73 06 00 alone.
    return Co2Answer(AnswerIs(pb, cb, kCo2ColdConfirm) || AnswerIs(pb, cb, kCo2ColdConfirmNegative));
}

DWORD OnTx_31_06_00(BYTE* pbMsg, DWORD cbMsg)
{
    return PutByte(pbMsg, cbMsg, Run().bCo2Value);
}

int OnRx_31_06_00(const BYTE* pb, DWORD cb)
{
    return Co2Answer(AnswerIs(pb, cb, kCo2Confirm));
}

DWORD OnTx_31_23_00(BYTE* pbMsg, DWORD cbMsg)
{
    // Testing and clearing in one atomic step keeps a stop set at the same moment from being lost
    // or taken twice. The current test telegram is still built; the stop follows as its own
    // request, 32 23 01.
    if (InterlockedExchange(reinterpret_cast<volatile LONG*>(&Run().fStopRoutinePending), FALSE)) {
        Run().bStopRoutine = 1;
        KLineSetRequest(&M(), MZQ_STOP_ROUTINE);
    }
    return PutByte(pbMsg, cbMsg, Run().bCtMask);
}

DWORD OnTx_32_23_00(BYTE* pbMsg, DWORD cbMsg)
{
    return PutByte(pbMsg, cbMsg, Run().bStopRoutine);
}

DWORD OnTx_31_22_01(BYTE*, DWORD cbMsg)
{
    // The keep-alive entry has no request bit, so this builder decides: length 0 while the heater
    // is off.
    return Run().fHeaterOn ? cbMsg : 0;
}

// Shared by heater on, heater off and the keep-alive.
int OnRx_31_22(const BYTE* pb, DWORD cb)
{
    const bool fPositive = cb > kKLineDataOffset && pb[kKLineDataOffset] == kRoutineAnswer;
    if (!fPositive) {
        KLineClearRequest(&M(), MZQ_HEATER_ON);
        // Off is requested only if the heater counted as on, and the flag is cleared first, so a
        // refused off command does not request itself again.
        if (Run().fHeaterOn) {
            Run().fHeaterOn = FALSE;
            KLineSetRequest(&M(), MZQ_HEATER_OFF);
        }
    } else if (cb > kKLineDataOffset + 2 && pb[kKLineDataOffset + 2] == 0) {
        // A positive answer whose third byte is 00, as in 73 22 00, marks the heater as off; other
        // values leave the flag unchanged.
        Run().fHeaterOn = FALSE;
    }
    return MRX_OK;
}

int OnRx_82(const BYTE* pb, DWORD cb)
{
    return cb > kKLineDataOffset && pb[kKLineDataOffset] == kStopAnswer ? MRX_OK : MRX_AGAIN;
}

int OnRx_31_03_R(const BYTE* pb, DWORD cb)
{
    return MiralEnterBlock(&M(), pb, cb, TRUE);
}

int OnRx_31_03_W(const BYTE* pb, DWORD cb)
{
    return MiralEnterBlock(&M(), pb, cb, FALSE);
}

int OnRx_Done(const BYTE*, DWORD)
{
    return MRX_OK;
}

}  // namespace miralzet
