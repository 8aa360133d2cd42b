// The Miralet module's answer handlers and request builders. Byte numbers
// count from the format byte: byte 3 is the answer's service identifier, the
// request's with 0x40 set. The requests carry only their own bytes.
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralet.h"
#include "devices/kline/miralet_handlers.h"
#include "resources/string_ids.h"

namespace {

// Turns the unit's answers into parameter rows and fills the variable byte of two requests. The
// start answer hides the fault records and resets the fault index, but only an accepted
// identification marks the module connected. Cleared faults lead to a new request for the fault
// list, which arrives as a stream of telegrams. The two cyclic answers write measured values and
// outputs only while the run state says the heater is on. Progress between telegrams lives in the
// module object and its run state, and each handler's MRX code reports the outcome.
const BYTE kStartAnswer = 0xC1;
const DWORD kStartDataBytes = 3;
const WORD kMiraletKeyword = 0xC246;      // key bytes C2 46, high byte first
const BYTE kNotReady = 0x23;              // 7F xx 23: the unit needs more time
const BYTE kClearService = 0x14;
const BYTE kPrimeService = 0x31;
const BYTE kPrimeAcknowledge = 0x00;      // 7F 31 00: the unit took the prime
const BYTE kOffAnswer = 0x65;
const BYTE kStopAnswer = 0xC2;
// Both counts include the service identifier: 7 data bytes are bytes 3 to 9, 8 are bytes 3 to 10.
const DWORD kOperatingShortData = 7;
const DWORD kOperatingLongData = 8;
const DWORD kOutputsData = 8;
const double kFlameDetectorOhmPerRaw = 0.1659208131;
const double kVoltsPerMillivolt = 0.001;
const double kValveHertzDividend = 100.0;
// Lies outside the codes of aMiraletStates (01 to 24), so it cannot be mistaken for one of them.
const BYTE kNoState = 0xFF;

// Bits of the outputs byte (byte 9 of 2A 01 02).
const BYTE kBitFan = 0x01;
const BYTE kBitGlowPlug = 0x02;
const BYTE kBitPump = 0x04;
const BYTE kBitValve = 0x08;
const BYTE kBitVehicleFan = 0x10;
const BYTE kBitSummer = 0x01;             // byte 10

KLineModule& M()
{
    return Miralet;
}

MiraletRunState& Run()
{
    return MiraletRun;
}

// Records lie one after another, five rows each from row 18: record 1, part 0 is row 23. The index
// is zero-based and not checked; record 3 would already land on MLROW_DEVICE_STATE.
DWORD FaultRow(DWORD iRecord, DWORD iPart)
{
    return MLROW_FAULT_FIRST + iRecord * kMiraletFaultRecordRows + iPart;
}

// Switches all rows of a record together; StoreFaultRecord relies on this when it tests the fault
// row alone.
void SetRecordAvail(DWORD iRecord, DWORD dwAvail)
{
    for (DWORD k = 0; k < kMiraletFaultRecordRows; k++)
        SetParAvailChanged(FaultRow(iRecord, k), static_cast<int>(dwAvail));
}

void SetValidByte(DWORD dwRow, BYTE b)
{
    KLineSetByte(dwRow, b);
    SetParValid(dwRow, 1);
}

void SetValidDouble(DWORD dwRow, double d)
{
    KLineSetDouble(dwRow, d);
    SetParValid(dwRow, 1);
}

// The value is stored as a signed 32-bit number because the row reaches below zero, down to -40.
void SetValidTemperature(DWORD dwRow, BYTE bRaw)
{
    const LONG l = ConvRawToTemperature(bRaw);
    SetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
    SetParValid(dwRow, 1);
}

// The end of the streamed list: the summary, the slots left empty hidden.
void EndOfFaults(BYTE bCount)
{
    KLineFaultSummary(MLROW_DEVICE_STATE, bCount);
    // With one fault this hides records 1 and 2, with none all three; a count of three or more
    // hides nothing.
    for (DWORD r = bCount; r < kMiraletFaultRecords; r++) SetRecordAvail(r, 0);
}

// Reads up to byte 10 without a length check of its own, so pb must hold at least 11 bytes.
void StoreFaultRecord(DWORD r, const BYTE* pb, WORD wCode)
{
    if (!GetParAvail(FaultRow(r, MLFP_FAULT))) SetRecordAvail(r, 1);
    // The high nibble of byte 6 is the fault kind: 0x13 gives kind 1. It chooses between the two
    // numbers of a map row, 131 or 3 for code 9801.
    KLineSetByte(FaultRow(r, MLFP_FAULT), MiraletFaultCode(wCode, static_cast<BYTE>(pb[6] >> 4)));
    wchar_t sz[kKLineTextChars];
    // Code 0x9801 with 0x0A in byte 7 reads "9801/0A".
    swprintf(sz, kKLineTextChars, L"%04X/%02X", wCode, pb[7]);
    SetParText(FaultRow(r, MLFP_CODE), sz);
    KLineSetByte(FaultRow(r, MLFP_COUNTER), pb[8]);
    KLineSetStateText(FaultRow(r, MLFP_STATE), aMiraletStates, pb[9]);
    const LONG l = ConvRawToTemperature(pb[10]);
    SetParValue(FaultRow(r, MLFP_TEMPERATURE), PVK_SDWORD, sizeof(l), &l);
}

}  // namespace

namespace miralet {

int OnRx_81(const BYTE* pb, DWORD cb)
{
    if (!KLineCheckStartAnswer(&M(), pb, cb, kStartAnswer, kStartDataBytes, kMiraletKeyword, KKO_HIGH_FIRST))
        return MRX_ABORT;
    // The right key bytes do not connect yet: the identification does.
    for (DWORD r = 0; r < kMiraletFaultRecords; r++) SetRecordAvail(r, 0);
    Run().iFault = 0;
    return MRX_OK;
}

int OnRx_3C_00(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kMiralIdentDataBytes)) {
        // A refused identification is noted as a failed probe only while probing; the abort
        // follows in both cases.
        if (KLineProbing(&M())) M().fProbeBad = TRUE;
        return MRX_ABORT;
    }
    // The rows are matched by position, so their order here must not change.
    MiralStoreIdentification(pb, {MLROW_PUMP_IN_IDLE, MLROW_FUEL_TYPE, MLROW_HW_VERSION, MLROW_SW_VERSION,
                                  MLROW_CUSTOMER_ID});
    M().fProbeOk = TRUE;
    M().fConnected = TRUE;
    return MRX_OK;
}

// The unit answers the one request with a telegram per stored fault and an
// end marker; each is taken by a further wait.
int OnRx_A1(const BYTE* pb, DWORD cb)
{
    // The description holds no progress, which is kept in Run().iFault, so one constant copy
    // serves every telegram.
    static const MiralFaultStream stream = {MLROW_FAULT_COUNT, kMiraletFaultRecords, MLQ_FAULT_MEMORY, kNotReady,
                                            StoreFaultRecord, nullptr, EndOfFaults};
    return MiralFaultAnswer(&M(), stream, &Run().iFault, pb, cb);
}

int OnRx_14(const BYTE* pb, DWORD cb)
{
    // 7F 14 23 only prolongs the wait. Any other answer, a refusal included, has the fault list
    // read again, so the rows show what the unit really holds.
    if (KLineIsNegativeAnswer(pb, cb, kClearService, kNotReady)) return MRX_WAIT;
    KLineSetRequest(&M(), MLQ_FAULT_MEMORY);
    return MRX_OK;
}

int OnRx_31_02(const BYTE*, DWORD)
{
    return MRX_OK;
}

DWORD OnTx_31_01_00(BYTE* pbMsg, DWORD cbMsg)
{
    // Replaces the table's 00 placeholder: a prime time of 5 sends 31 01 05.
    pbMsg[2] = Run().bPrimeTime;
    return cbMsg;
}

int OnRx_31_01_00(const BYTE* pb, DWORD cb)
{
    // The unit acknowledges in the form of a negative answer, so 7F 31 00 must be kept from the
    // error display.
    if (!KLineIsNegativeAnswer(pb, cb, kPrimeService, kPrimeAcknowledge)) fShowNegativeResponse(&M());
    return MRX_OK;
}

DWORD OnTx_31_23_00(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[2] = Run().bCtMask;
    return cbMsg;
}

int OnRx_31_23_00(const BYTE*, DWORD)
{
    return MRX_OK;
}

int OnRx_2A_01_01(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kOperatingShortData, kOperatingLongData)) return MRX_ABORT;
    // An answer arriving after the heater was switched off is accepted but leaves the rows
    // untouched.
    if (!Run().fHeaterOn) return MRX_OK;
    SetValidTemperature(MLROW_TEMPERATURE, pb[5]);
    SetValidDouble(MLROW_FLAME_DETECTOR, pb[6] * kFlameDetectorOhmPerRaw);
    SetValidDouble(MLROW_SUPPLY_VOLTAGE, ConvRawToMillivolts(pb[7]) * kVoltsPerMillivolt);
    // The state is the last data byte in both lengths: byte 10 of the long answer, byte 9 of the
    // short one.
    const BYTE bState = KLineDataCount(pb, cb) == static_cast<int>(kOperatingLongData) ? pb[10] : pb[9];
    KLineSetStateText(MLROW_OPERATING_STATE, aMiraletStates, bState);
    SetParValid(MLROW_OPERATING_STATE, 1);
    BYTE& bPrev = Run().bPrevState;
    // The first state has no predecessor to log, so it only starts the timer. Later answers are
    // passed on even when the state repeats.
    if (bPrev != kNoState)
        LogStateTransition(aMiraletStates, bPrev, 0, bState, 0);
    else
        ResetStateTimer();
    bPrev = bState;
    return MRX_OK;
}

int OnRx_2A_01_02(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {}, kOutputsData)) return MRX_ABORT;
    if (!Run().fHeaterOn) return MRX_OK;
    // For example, 0x0B means fan, glow plug and valve on, pump and vehicle fan off.
    const BYTE bOutputs = pb[9];
    SetValidByte(MLROW_FAN, (bOutputs & kBitFan) ? 1 : 0);
    SetValidByte(MLROW_GLOW_PLUG, (bOutputs & kBitGlowPlug) ? 1 : 0);
    SetValidByte(MLROW_PUMP, (bOutputs & kBitPump) ? 1 : 0);
    SetValidByte(MLROW_VALVE, (bOutputs & kBitValve) ? 1 : 0);
    SetValidByte(MLROW_VEHICLE_FAN, (bOutputs & kBitVehicleFan) ? 1 : 0);
    SetValidByte(MLROW_GLOW_PLUG_POWER, (bOutputs & kBitGlowPlug) ? pb[6] : 0);
    // Byte 8 is a period in hundredths of a second: 20 gives 5 Hz. A zero period or a closed valve
    // gives 0 and avoids the division.
    const double dHertz = (bOutputs & kBitValve) && pb[8] ? kValveHertzDividend / pb[8] : 0.0;
    SetValidDouble(MLROW_VALVE_FREQUENCY, dHertz);
    SetValidByte(MLROW_SUMMER, (pb[10] & kBitSummer) ? 1 : 0);
    return MRX_OK;
}

int OnRx_25(const BYTE* pb, DWORD cb)
{
    // A refusal already shown to the user counts as handled, so it does not abort.
    if (fShowNegativeResponse(&M())) return MRX_OK;
    if (cb > kKLineDataOffset && pb[kKLineDataOffset] == kOffAnswer) return MRX_OK;
    fShowError(hwndFrame, IDS_INVALID_RESPONSE);
    return MRX_ABORT;
}

int OnRx_82(const BYTE* pb, DWORD cb)
{
    // Anything but C2, a too short answer included, returns MRX_AGAIN.
    return cb > kKLineDataOffset && pb[kKLineDataOffset] == kStopAnswer ? MRX_OK : MRX_AGAIN;
}

int OnRx_31_03_R(const BYTE* pb, DWORD cb)
{
    // Block read and block write send the same 31 03; the table entry's request bit selects the
    // handler, and this flag carries the direction on.
    return MiralEnterBlock(&M(), pb, cb, TRUE);
}

int OnRx_31_03_W(const BYTE* pb, DWORD cb)
{
    return MiralEnterBlock(&M(), pb, cb, FALSE);
}

}  // namespace miralet
