// Status answers of the N-Bus module: the fixed pages 50 xx, 60 xx and the
// bus-status cell 32 03 07, decoded by version and capability bytes into
// the rows of aNBusParDef.
//
// Every byte a decoder reads is inside the answer it was given: pages that
// take an answer "without a length check" still check the length each byte
// needs, because the receive buffer holds the bytes of an earlier, longer
// answer behind a short one, and those would otherwise be shown as current.
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_operations.h"

#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "resources/string_ids.h"

namespace {

const BYTE kCmdStatus = 0x50;
const BYTE kCmdExtended = 0x60;
const BYTE kCmdEepromRead = 0x32;

// Telegram address of the heater's answers, for the extra line of 50 03.
const BYTE kNBusAnswerAddress = 0x4F;
// 50 03 below 3.0: bytes of the extra receive line and the buffer position
// (from the address byte) that receives L - 2, per answer form.
const DWORD kExtraLineBytesV1 = 7;
const DWORD kExtraLineBytesV2 = 8;
const DWORD kExtraLinePosV1 = 4;
const DWORD kExtraLinePosV2 = 5;
const DWORD kTelegramHeadBytes = 2;  // address and length before the command

const BYTE kStateOff = 0x04;
const BYTE kStateInterlock = 0x15;
const BYTE kStateStab = 0x25;
const BYTE kStateStab1Number = 1;
// Both 0x04 and 0x25 also have a flag of their own, so one answer can raise two flags: code 0x04
// sets off and starting, code 0x25 with number 1 sets starting and stab 1.
const BYTE kStartingStates[] = {0x04, 0x07, 0x0F, 0x11, 0x25, 0x2D, 0x2E, 0x2F};

const BYTE kHeatingLimitMaxSteps = 25;       // 50 04: below this x 10 min
const DWORD kHeatingLimitStepMinutes = 10;
const DWORD kHeatingLimitUnlimited = 255;
const BYTE kHeatingEnergyInvalidFrom = 254;  // 254 and 255: not measured
const BYTE kNotAvailableByte = 0xFF;
const WORD kNotAvailableWord = 0xFFFF;
// Temperature bytes carry degrees Celsius plus 50, so raw 0 means -50 and raw 130 means 80.
const int kTemperatureOffsetC = 50;


// Pairs a flag row with the text that UpdateDeviceStateText appends when the row's value is
// nonzero.
struct StateFlagText {
    DWORD dwRow;
    UINT idText;
};
// Order of the device-state text.
const StateFlagText kStateFlagTexts[] = {{NROW_OVERHEAT_FLAG, IDS_FLAG_OVERHEAT},
                                         {NROW_FAULT_FLAG, IDS_FLAG_FAULT},
                                         {NROW_SLEEP_FLAG, IDS_FLAG_SLEEP},
                                         {NROW_LEAN_START_FLAG, IDS_FLAG_LEAN_START}};

// Capacity in characters, terminator included, of both the assembled device-state text and each
// part loaded for it.
const DWORD kDeviceStateChars = 160;

BOOL fIsStartingState(BYTE bCode)
{
    for (BYTE b : kStartingStates)
        if (b == bCode) return TRUE;
    return FALSE;
}

// Only raises flags and never lowers one, because the thread that waits on them clears them
// itself. A state that passes between two of its looks is therefore still seen.
void SetStateFlags(BYTE bCode, BYTE bNumber)
{
    if (bCode == kStateOff) fNBusStateOff = TRUE;
    if (bCode == kStateInterlock) fNBusStateInterlock = TRUE;
    if (fIsStartingState(bCode)) fNBusStateStarting = TRUE;
    if (bCode == kStateStab && bNumber == kStateStab1Number) fNBusStateStab1 = TRUE;
}

// Hands the previous and the new state to the transition log. While either half of the previous
// pair is still kNBusNoState there is nothing to compare with, so the state timer is restarted
// instead.
void LogStateChange(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber)
{
    if (!NBus.fDebugAttached) {
        if (NBus.run.bLastState == kNBusNoState || NBus.run.bLastStateNumber == kNBusNoState)
            ResetStateTimer();
        else
            LogStateTransition(pTable, NBus.run.bLastState, NBus.run.bLastStateNumber, bCode, bNumber);
    }
    // Stored after the logging, which needs the old pair, and stored even with fDebugAttached set,
    // so that a later transition starts from the state last received.
    NBus.run.bLastState = bCode;
    NBus.run.bLastStateNumber = bNumber;
}

void SetStateText(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber)
{
    wchar_t szText[kStateTextChars];
    FormatStateText(pTable, szText, bCode, bNumber, kStateTextChars);
    NBusSetText(NROW_OPERATING_STATE, szText);
}

// Logs what a short 50 03 answer of the old versions looked like, with its
// data length written where the unit should have put its last byte.
void LogShortActuatorAnswer(const BYTE* pbAnswer, DWORD cbAnswer, BOOL fV2)
{
    // Zero-filled, so positions that a short answer does not reach are logged as 0 and not as
    // stack bytes.
    BYTE abLine[kExtraLineBytesV2] = {};
    DWORD cbLine = fV2 ? kExtraLineBytesV2 : kExtraLineBytesV1;
    abLine[0] = kNBusAnswerAddress;
    abLine[1] = static_cast<BYTE>(NBusAnswerL(cbAnswer));
    // Two limits apply: the line's size and the bytes really received. Answer byte 0, the command,
    // lands at line position 2, behind address and length.
    for (DWORD i = kTelegramHeadBytes; i < cbLine && i - kTelegramHeadBytes < cbAnswer; i++)
        abLine[i] = pbAnswer[i - kTelegramHeadBytes];
    abLine[fV2 ? kExtraLinePosV2 : kExtraLinePosV1] = static_cast<BYTE>(NBusAnswerL(cbAnswer) - 2);
    LogTelegram(abLine, static_cast<int>(cbLine), 1);
}

// Bits of byte 2 of 50 03 from version 3.0, by capability.
void DecodeActuatorsV3(BYTE b)
{
    // Capabilities decide what a bit means: bit 1 is the spark output with NBusCap(2, 1) and
    // otherwise the glow plug with NBusCap(1, 3). The branch order matters, as a unit reporting
    // both gets the spark row alone.
    const BYTE v = bNBusVersion;
    if (NBusCap(1, 2)) NBusSetBit(NROW_OUT_FAN, b, 0);
    if (NBusCap(2, 1))
        NBusSetBit(NROW_OUT_SPARK, b, 1);
    else if (NBusCap(1, 3))
        NBusSetBit(NROW_OUT_GLOW_PLUG, b, 1);
    if (NBusCap(1, 4))
        NBusSetBit(NROW_OUT_FUEL_PUMP, b, 2);
    else if (NBusCap(2, 2) && v < kNBusV40)
        NBusSetBit(NROW_OUT_SOLENOID_VALVE, b, 2);
    if (NBusCap(1, 5)) NBusSetBit(NROW_OUT_CIRC_PUMP, b, 3);
    if (NBusCap(1, 6)) NBusSetBit(NROW_OUT_VEHICLE_FAN, b, 4);
    if (NBusCap(4, 7)) NBusSetBit(NROW_OUT_NOZZLE_HEATING, b, 5);
    if (NBusCap(4, 6)) NBusSetBit(NROW_OUT_FLAME_INDICATOR, b, 6);
    // Bit 7 is the solenoid valve only where bit 2 is the fuel pump; where
    // bit 2 is the valve it would overwrite its value.
    if (v < kNBusV40) {
        // Below 4.0 bit 7 goes to the solenoid valve row; from 4.0 on the same bit feeds the
        // coolant valve row, and the solenoid valve row is not written here at all.
        if (NBusCap(1, 4)) NBusSetBit(NROW_OUT_SOLENOID_VALVE, b, 7);
    }
    else if (NBusCap(2, 2))
        NBusSetBit(NROW_OUT_COOLANT_VALVE, b, 7);
}

// Layout of 50 04 below 3.0, eight data bytes from 2 to 9. The caller has checked L == 11, which
// covers byte 9.
void Decode50_04Old(const BYTE* pb)
{
    NBusSetDouble(NROW_VOLTAGE_MIN, ConvRawToMillivolts(pb[2]) * 0.001);
    // Must be stored before the step is reported as answered: that report wakes the waiting CO2
    // slot, which would otherwise find the previous value.
    NBusSetDword(NROW_CO2_VALUE, pb[3]);
    // Below 3.0 this page is how a CO2 slot asking for the values gets them.
    NBusCO2StepAnswered(kReq1CO2Values, FALSE);
    SetParHeatingLimit(NROW_HEATING_LIMIT, pb[4]);
    NBusSetText(NROW_VENTILATION_FACTOR, NBusShorteningFactorText(pb[5]));
    NBusSetDword(NROW_GLOW_PLUG_PERCENT, pb[6]);
    // The byte is a period in units of 0.01 s, turned into a frequency: 50 gives 0.5 s and so 2
    // Hz. Zero is shown as 0 Hz and must not reach the division.
    NBusSetDouble(NROW_FUEL_PUMP_HZ, pb[7] ? 1.0 / (pb[7] * 0.01) : 0.0);
    NBusSetDword(NROW_FAN_PERCENT, pb[8]);
    NBusSetTextId(NROW_FUEL_TYPE, NBusFuelTypeTextId(pb[9]));
    // Byte 9 is shared: the low nibble is the fuel type, bit 4 the pump setting. 0x1D means fuel
    // type 13 with the pump bit set.
    NBusSetBit(NROW_PUMP_IN_CONTROL_IDLE, pb[9], 4);
}

void Decode50_05Old(const BYTE* pb)
{
    NBusSetSWord(NROW_TEMPERATURE, ConvRawToTemperature(pb[2]));
    NBusSetDouble(NROW_SUPPLY_VOLTAGE, ConvRawToMillivolts(pb[3]) * 0.001);
    NBusSetDouble(NROW_FLAME_DETECTOR_OHM, ConvRawToResistance(pb[4]) * 0.001);
}

// Layout of 50 05 from 3.0 on. The short form has one byte less between the flame bit and the
// resistance, so the resistance word moves from bytes 8 and 9 to bytes 7 and 8. Reading it at the
// long position would run past the short answer.
void Decode50_05V3(const BYTE* pb, BOOL fShort)
{
    NBusSetSWord(NROW_TEMPERATURE, pb[2] - kTemperatureOffsetC);
    NBusSetDouble(NROW_SUPPLY_VOLTAGE, NBusWord(pb, 3) * 0.001);
    NBusSetBit(NROW_FLAME_DETECTED, pb[5], 0);
    if (!fShort) {
        // NBusCap(4, 4) chooses the unit of the heating energy: a word in watts at bytes 6 and 7,
        // or a half-percent value in byte 6 alone. FF FF as the word hides the row.
        if (NBusCap(4, 4)) {
            WORD w = NBusWord(pb, 6);
            if (w == kNotAvailableWord)
                NBusHide(NROW_HEATING_ENERGY_W);
            else
                NBusSetDword(NROW_HEATING_ENERGY_W, w);
        } else {
            SetParHeatingPercent(NROW_HEATING_ENERGY_PERCENT, pb[6]);
        }
        if (NBusCap(1, 3)) NBusSetDouble(NROW_FLAME_DETECTOR_OHM, NBusWord(pb, 8) * 0.001);
    } else {
        // The short form has no room for the watt word, so a unit with NBusCap(4, 4) gets no new
        // heating energy from it and the rows stay as they were.
        if (!NBusCap(4, 4)) SetParHeatingPercent(NROW_HEATING_ENERGY_PERCENT, pb[6]);
        if (NBusCap(1, 3)) NBusSetDouble(NROW_FLAME_DETECTOR_OHM, NBusWord(pb, 7) * 0.001);
    }
}

// Hides rows [dwFirst, dwLast] of a page that was not answered (or answered
// short); such pages never end the exchange.
int HidePage(DWORD dwFirst, DWORD dwLast)
{
    // Returning NRX_OK is what separates these optional pages from those that fail with
    // NRX_LINK_ERROR: the rows go unavailable and the exchange carries on.
    NBusHideRange(dwFirst, dwLast);
    return NRX_OK;
}

int ShortPage(DWORD dwFirst, DWORD dwLast)
{
    // Reports the bad length through fShowError but still returns NRX_OK, so the optional page
    // costs its rows and not the connection.
    fShowError(hwndFrame, IDS_INVALID_LENGTH);
    return HidePage(dwFirst, dwLast);
}

// A short FAST page (50 16 to 50 19, polled every cycle): a protocol line
// and the rows unavailable. A box here would come up at every cycle and
// hold the poll while it is open.
int ShortFastPage(DWORD dwFirst, DWORD dwLast)
{
    AddProtocolLineById(IDS_INVALID_LENGTH, PLC_ERROR);
    return HidePage(dwFirst, dwLast);
}

// A list and not a range, because the rows are not contiguous: NROW_GLOW_PLUG_OHM (169) lies
// between two of them but belongs to page 60 98 and must survive a refusal of 60 99.
const DWORD k60_99Rows[] = {NROW_OVERHEAT_TEMP,     NROW_OVERHEAT_GRADIENT,  NROW_OUTPUT_TEMP,
                             NROW_APPLICATION_GRADIENT, NROW_PCB_TEMP,      NROW_PCB_GRADIENT,
                             NROW_TEMP_SENSOR_CONTROL, NROW_SET_POTENTIOMETER, NROW_FAN_PWM_SET,
                             NROW_FAN_PWM_ACTUAL,    NROW_OUTPUT_TEMP_SET_POINT, NROW_AIR_PRESSURE,
                             NROW_HEATER_POWER};

void Hide60_99()
{
    for (DWORD r : k60_99Rows) NBusHide(r);
    // Cleared together with the rows, so the flag and the rows agree that the page is unavailable.
    // Nothing among these decoders sets it again.
    NBus.run.fPage6099 = FALSE;
}

}  // namespace

void NBusSetStateFlags(BYTE bCode, BYTE bNumber)
{
    SetStateFlags(bCode, bNumber);
}

void NBusLogStateChange(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber)
{
    LogStateChange(pTable, bCode, bNumber);
}

// ---- Decoder helpers ------------------------------------------------------------

int NBusNotAnAnswer()
{
    // The error is shown before NRX_LINK_ERROR is returned, so callers pass the result straight on
    // and must not report it a second time.
    fShowError(hwndFrame, IDS_INVALID_RESPONSE);
    return NRX_LINK_ERROR;
}

int NBusWrongLength()
{
    fShowError(hwndFrame, IDS_INVALID_LENGTH);
    return NRX_LINK_ERROR;
}

// Common gate of the mandatory pages. The identity test comes first, so a refusal is reported as
// an invalid response and not as a wrong length. Callers compute fLengthOk from the byte count
// alone and read data bytes only after NRX_OK. In the fixed layouts the last data byte has index L
// - 2: L == 11 allows bytes up to 9.
int NBusStandardChecks(const BYTE* pbAnswer, DWORD cbAnswer, BYTE bRequest, BOOL fLengthOk)
{
    if (!NBusIsAnswer(pbAnswer, cbAnswer, bRequest)) return NBusNotAnAnswer();
    if (!fLengthOk) return NBusWrongLength();
    return NRX_OK;
}

void NBusSetBit(DWORD dwRow, BYTE bValue, DWORD iBit)
{
    // Shifts the wanted bit down and masks it, so the row holds 0 or 1: value 0x10 with bit 4
    // gives 1.
    BYTE b = static_cast<BYTE>((bValue >> iBit) & 1);
    SetParValue(dwRow, PVK_BYTE, 0, &b);
}

void NBusSetDword(DWORD dwRow, DWORD dwValue)
{
    SetParValue(dwRow, PVK_DWORD, 0, &dwValue);
}

void NBusSetSWord(DWORD dwRow, int iValue)
{
    // Narrowed to 16 bits. The byte-based callers stay far inside that range, since a byte less 50
    // runs from -50 to 205.
    SHORT s = static_cast<SHORT>(iValue);
    SetParValue(dwRow, PVK_SWORD, 0, &s);
}

void NBusSetDouble(DWORD dwRow, double dValue)
{
    SetParValue(dwRow, PVK_DOUBLE, 0, &dValue);
}

void NBusSetText(DWORD dwRow, const wchar_t* pszText)
{
    // The length passed is in characters and leaves out the terminator.
    SetParValue(dwRow, PVK_TEXT, static_cast<DWORD>(wcslen(pszText)), pszText);
}

void NBusSetTextId(DWORD dwRow, UINT idText)
{
    const int kTextChars = 256;
    // Starts empty, so an id that cannot be loaded gives the row an empty text and not undefined
    // characters.
    wchar_t szText[kTextChars] = L"";
    LoadStringW(hResInstance, idText, szText, kTextChars);
    NBusSetText(dwRow, szText);
}

// For rows that hold text although the unit sends a number. The callers in these pages pass bytes
// or 16-bit words, so the cast to int cannot turn a value negative.
void NBusSetNumberText(DWORD dwRow, DWORD dwValue)
{
    wchar_t szText[kNBusShortTextChars];
    swprintf(szText, kNBusShortTextChars, L"%d", static_cast<int>(dwValue));
    NBusSetText(dwRow, szText);
}

void NBusHide(DWORD dwRow)
{
    SetParAvail(dwRow, 0);
}

void NBusHideRange(DWORD dwFirst, DWORD dwLast)
{
    // Both ends are included, so a single row is hidden by passing it twice. A first row above the
    // last hides nothing.
    for (DWORD r = dwFirst; r <= dwLast; r++) SetParAvail(r, 0);
}

// ---- Shared decoders ----------------------------------------------------------

void SetParHoursMinutes(DWORD dwRow, WORD wHours, BYTE bMinutes)
{
    // An unavailable row is left alone. As the "not available" pattern below also makes the row
    // unavailable, later answers do not fill it through this function until its availability is
    // set again elsewhere.
    if (!GetParAvail(dwRow)) return;
    // Both parts must be all ones. Hours FF FF with minutes 0 is still taken as a value and shown
    // as 65535:00.
    if (wHours == kNotAvailableWord && bMinutes == kNotAvailableByte) {
        NBusHide(dwRow);
        return;
    }
    wchar_t szText[kNBusShortTextChars];
    // Minutes are padded to two digits: 12 hours and 5 minutes become 12:05.
    swprintf(szText, kNBusShortTextChars, L"%d:%02d", wHours, bMinutes);
    NBusSetText(dwRow, szText);
}

// Same rule as for the hours: an unavailable row is not touched, and FF FF hides the row instead
// of showing 65535.
void SetParWord(DWORD dwRow, WORD wValue)
{
    if (!GetParAvail(dwRow)) return;
    if (wValue == kNotAvailableWord)
        NBusHide(dwRow);
    else
        NBusSetDword(dwRow, wValue);
}

// Byte form of SetParWord, with 0xFF as the mark for "not available"; the highest value it can
// show is therefore 254.
void SetParByte(DWORD dwRow, BYTE bValue)
{
    if (!GetParAvail(dwRow)) return;
    if (bValue == kNotAvailableByte)
        NBusHide(dwRow);
    else
        NBusSetDword(dwRow, bValue);
}

void SetParHeatingPercent(DWORD dwRow, BYTE bValue)
{
    // Unlike SetParByte this does not look at the row's availability first. Values below 254 are
    // half percents and lose the half: 200 and 201 both give 100.
    if (bValue >= kHeatingEnergyInvalidFrom)
        NBusHide(dwRow);
    else
        NBusSetDword(dwRow, bValue / 2u);
}

void SetParHeatingLimit(DWORD dwRow, BYTE bSteps)
{
    // 24 steps give 240 minutes, the highest real limit. From 25 steps on the row gets 255, which
    // is not a multiple of ten and so cannot be confused with a limit.
    NBusSetDword(dwRow, bSteps < kHeatingLimitMaxSteps ? bSteps * kHeatingLimitStepMinutes : kHeatingLimitUnlimited);
}

// Builds one line from the fault count followed by the flags that are set, separated by commas. It
// reads the rows and not the answer, so the flag rows must be written before it is called.
void UpdateDeviceStateText()
{
    wchar_t szText[kDeviceStateChars] = L"";
    wchar_t szPart[kDeviceStateChars];
    // Stays 0 when the fault-count row gives no value, which then reads as "no fault".
    DWORD dwFaults = 0;
    GetParValue(NROW_FAULT_COUNT, PVK_DWORD, 0, &dwFaults);
    if (dwFaults > 0) {
        if (LoadStringW(hResInstance, IDS_FAULT_COUNT, szPart, kDeviceStateChars))
            FormatErrorText(szPart, ErrorArg(dwFaults), szText, kDeviceStateChars);
    } else {
        LoadStringW(hResInstance, IDS_NO_FAULT, szText, kDeviceStateChars);
    }
    for (const StateFlagText& f : kStateFlagTexts) {
        DWORD dwFlag = 0;
        // A flag row that has not received a value yet is skipped, just like one whose value is 0.
        if (!GetParValid(f.dwRow) || !GetParValue(f.dwRow, PVK_DWORD, 0, &dwFlag) || !dwFlag)
            continue;
        if (!LoadStringW(hResInstance, f.idText, szPart, kDeviceStateChars)) continue;
        // wcsncat takes the number of characters it may append, without the terminator, so the
        // space left is worked out anew for each call. A text that grows too long is cut off and
        // not written past the buffer.
        wcsncat(szText, L", ", kDeviceStateChars - wcslen(szText) - 1);
        wcsncat(szText, szPart, kDeviceStateChars - wcslen(szText) - 1);
    }
    NBusSetText(NROW_DEVICE_STATE, szText);
}

UINT NBusFuelTypeTextId(BYTE bFuelType)
{
    // The upper nibble is masked off because bit 4 of the same byte carries the pump setting: 0x1D
    // still selects diesel.
    switch (bFuelType & 0x0F) {
    case 0: return IDS_FUEL_NEUTRAL;
    case 10: return IDS_FUEL_PME;
    case 11: return IDS_FUEL_GASOLINE;
    case 13: return IDS_FUEL_DIESEL;
    case 15: return IDS_FUEL_LOCKED;
    default: return IDS_VALUE_INVALID;
    }
}

UINT NBusBusStatusTextId(BYTE bStatus)
{
    switch (bStatus) {
    case 0: return IDS_BUS_STATUS_NONE;
    case 1: return IDS_BUS_STATUS_CAN;
    case 2: return IDS_BUS_STATUS_NBUS_AND_CAN;
    case 4: return IDS_BUS_STATUS_NBUS;
    default: return IDS_VALUE_INVALID;
    }
}

const wchar_t* NBusShorteningFactorText(BYTE bFactor)
{
    switch (bFactor) {
    case 1: return L"3/4";
    case 2: return L"1/2";
    case 3: return L"1/4";
    // Zero and unknown factors mean no shortening.
    default: return L"1/1";
    }
}

// ---- Pages ----------------------------------------------------------------------

int OnRx_50_02(const BYTE* pb, DWORD cb)
{
    // The version is copied once, so the length check and the choice of layout agree. It is 0
    // until the unit has reported it, which selects the oldest layout.
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    // 4 below 3.0, 7 for 3.0 and 3.1, 8 from 3.2 on, where the ignition byte was added at index 6.
    DWORD dwExpected = v < kNBusV30 ? 4 : (v < kNBusV32 ? 7 : 8);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, dwL == dwExpected);
    if (iCheck != NRX_OK) return iCheck;
    if (v < kNBusV30) {
        NBusSetBit(NROW_IN_MAIN_SWITCH, pb[2], 0);
        NBusSetBit(NROW_IN_SUMMER, pb[2], 1);
        return NRX_OK;
    }
    // From 3.0 on each byte carries two inputs, one at bit 0 and one at bit 4. An input whose
    // capability is missing keeps its row untouched.
    if (NBusCap(0, 4)) NBusSetBit(NROW_IN_MAIN_SWITCH, pb[2], 0);
    if (NBusCap(0, 5)) NBusSetBit(NROW_IN_SUPPLEMENTAL_REQUEST, pb[2], 4);
    if (NBusCap(0, 6)) NBusSetBit(NROW_IN_SUMMER, pb[3], 0);
    if (NBusCap(1, 1)) NBusSetBit(NROW_IN_PUMP_EXTERNAL, pb[3], 4);
    if (NBusCap(1, 0)) NBusSetBit(NROW_IN_ECONOMY, pb[4], 0);
    if (NBusCap(2, 4)) NBusSetBit(NROW_IN_GENERATOR, pb[4], 4);
    if (NBusCap(2, 3)) NBusSetBit(NROW_IN_PTO, pb[5], 0);
    if (NBusCap(0, 7)) NBusSetBit(NROW_IN_BOOST, pb[5], 4);
    // The short form below 3.2 has no byte 6: a capability bit for row 15
    // must not read it from an earlier answer.
    if (NBusCap(5, 5) && NBusHasByte(cb, 6)) NBusSetBit(NROW_IN_IGNITION, pb[6], 0);
    return NRX_OK;
}

int OnRx_50_03(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    // The answer is identified before its length is judged, so a refusal is not written to the log
    // as a short actuator answer.
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return NBusNotAnAnswer();
    if (v >= kNBusV30) {
        if (dwL != 4) return NBusWrongLength();
        DecodeActuatorsV3(pb[2]);
        return NRX_OK;
    }
    // Version 2.0 added one byte, the vehicle fan in bit 0 of byte 3, hence L 5 instead of 4.
    BOOL fV2 = v >= kNBusV20;
    if (dwL != (fV2 ? 5u : 4u)) {
        LogShortActuatorAnswer(pb, cb, fV2);
        return NBusWrongLength();
    }
    NBusSetBit(NROW_OUT_CIRC_PUMP, pb[2], 3);
    NBusSetBit(NROW_OUT_FAN, pb[2], 4);
    NBusSetBit(NROW_OUT_GLOW_PLUG, pb[2], 5);
    NBusSetBit(NROW_OUT_FUEL_PUMP, pb[2], 6);
    NBusSetBit(NROW_FLAME_DETECTED, pb[2], 7);
    if (fV2) NBusSetBit(NROW_OUT_VEHICLE_FAN, pb[3], 0);
    return NRX_OK;
}

int OnRx_50_04(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    // From 4.0 on a unit may refuse this page: the rows keep what they had and the exchange goes
    // on. Below 4.0 the same refusal falls through to the standard checks and is a link error.
    if (!NBusIsAnswer(pb, cb, kCmdStatus) && v >= kNBusV40) return NRX_OK;
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == (v < kNBusV30 ? 11u : 6u));
    if (iCheck != NRX_OK) return iCheck;
    if (v < kNBusV30) {
        Decode50_04Old(pb);
        return NRX_OK;
    }
    NBusSetTextId(NROW_FUEL_TYPE, NBusFuelTypeTextId(pb[2]));
    if (NBusCap(3, 5)) NBusSetBit(NROW_PUMP_IN_CONTROL_IDLE, pb[2], 4);
    SetParHeatingLimit(NROW_HEATING_LIMIT, pb[3]);
    NBusSetText(NROW_VENTILATION_FACTOR, NBusShorteningFactorText(pb[4]));
    return NRX_OK;
}

int OnRx_50_05(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    // Only version 3.0 exactly may send the short form. From any later version L 10 is a wrong
    // length.
    BOOL fShort = v == kNBusV30 && dwL == 10;
    BOOL fLengthOk = v < kNBusV30 ? dwL == 6 : (dwL == 11 || fShort);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, fLengthOk);
    if (iCheck != NRX_OK) return iCheck;
    if (v < kNBusV30)
        Decode50_05Old(pb);
    else
        Decode50_05V3(pb, fShort);
    return NRX_OK;
}

int OnRx_50_06(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 11);
    if (iCheck != NRX_OK) return iCheck;
    // Two groups of three bytes, hours as a word and then minutes, followed by the start counter
    // at bytes 8 and 9.
    SetParHoursMinutes(NROW_WORKING_HOURS, NBusWord(pb, 2), pb[4]);
    SetParHoursMinutes(NROW_OPERATING_HOURS, NBusWord(pb, 5), pb[7]);
    SetParWord(NROW_START_COUNT, NBusWord(pb, 8));
    return NRX_OK;
}

int OnRx_50_07(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    BOOL fShort = v == kNBusV30 && dwL == 8;
    BOOL fLengthOk = v < kNBusV30 ? dwL == 7 : (dwL == 9 || fShort);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, fLengthOk);
    if (iCheck != NRX_OK) return iCheck;
    // The old form has a state code without a number, so 0 stands in for it. It also leaves the
    // operating-state flags alone; they are raised only from 3.0 on.
    if (v < kNBusV30) {
        SetStateText(aNBusStatesOld, pb[2], 0);
        LogStateChange(aNBusStatesOld, pb[2], 0);
        // Bits 0 to 3 go to four consecutive rows: fault, overheat, lean start, sleep. 0x05
        // therefore sets fault and lean start. Moving one of these rows would break the mapping
        // here and in the newer form below.
        for (DWORD i = 0; i < 4; i++) NBusSetBit(NROW_FAULT_FLAG + i, pb[3], i);
        // Two counters share byte 4, PH in the high nibble and SH in the low one: 0x21 means 2 and
        // 1.
        if (GetParAvail(NROW_FAULT_COUNTER_PH)) NBusSetDword(NROW_FAULT_COUNTER_PH, pb[4] >> 4);
        if (GetParAvail(NROW_FAULT_COUNTER_SH)) NBusSetDword(NROW_FAULT_COUNTER_SH, pb[4] & 0x0F);
        if (GetParAvail(NROW_FLAME_ABORT_COUNTER)) NBusSetDword(NROW_FLAME_ABORT_COUNTER, pb[5]);
    } else {
        SetStateFlags(pb[2], pb[3]);
        SetStateText(aNBusStates, pb[2], pb[3]);
        LogStateChange(aNBusStates, pb[2], pb[3]);
        for (DWORD i = 0; i < 4; i++) NBusSetBit(NROW_FAULT_FLAG + i, pb[4], i);
        if (fShort) {
            SetParByte(NROW_FAULT_COUNTER_PH, pb[5]);
            SetParByte(NROW_FLAME_ABORT_COUNTER, pb[6]);
            // The short form of 3.0 has no SH counter; its byte 6 is already the flame-abort
            // counter, so the SH row is hidden rather than filled with a neighbour's value.
            NBusHide(NROW_FAULT_COUNTER_SH);
        } else {
            SetParByte(NROW_FAULT_COUNTER_PH, pb[5]);
            SetParByte(NROW_FAULT_COUNTER_SH, pb[6]);
            SetParByte(NROW_FLAME_ABORT_COUNTER, pb[7]);
        }
    }
    // Comes last because it reads the flag rows written above.
    UpdateDeviceStateText();
    return NRX_OK;
}

int OnRx_50_0A(const BYTE* pb, DWORD cb)
{
    // A refusal only hides the rows, but a real answer of the wrong length is a link error.
    // Without NBusCap(4, 3) a well-formed answer is accepted and ignored.
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(NROW_BURNING_FIRST, NROW_BURNING_LAST);
    if (NBusAnswerL(cb) != 27) return NBusWrongLength();
    if (!NBusCap(4, 3)) return NRX_OK;
    for (DWORD i = 0; i < 8; i++)
        SetParHoursMinutes(NROW_BURNING_FIRST + i, NBusWord(pb, 2 + 3 * i), pb[4 + 3 * i]);
    return NRX_OK;
}

int OnRx_50_0B(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 9);
    if (iCheck != NRX_OK) return iCheck;
    SetParHoursMinutes(NROW_WORKING_PH, NBusWord(pb, 2), pb[4]);
    SetParHoursMinutes(NROW_WORKING_SH, NBusWord(pb, 5), pb[7]);
    return NRX_OK;
}

int OnRx_50_0C(const BYTE* pb, DWORD cb)
{
    BOOL fV3 = bNBusVersion >= kNBusV30;
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == (fV3 ? 9u : 7u));
    if (iCheck != NRX_OK) return iCheck;
    SetParWord(NROW_STARTS_PH, NBusWord(pb, 2));
    SetParWord(NROW_STARTS_SH, NBusWord(pb, 4));
    // The third counter exists from 3.0 on and accounts for the two extra bytes in the expected
    // length.
    if (fV3) SetParWord(NROW_TRS_COUNTER, NBusWord(pb, 6));
    return NRX_OK;
}

int OnRx_50_0F(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    BOOL fShort = v == kNBusV30 && dwL == 6;
    // 3.0 sends L 7 or the short 6, other versions 8. The last data byte is thus 5, 4 or 6, which
    // decides what may be read below.
    BOOL fLengthOk = fShort || dwL == (v == kNBusV30 ? 7u : 8u);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, fLengthOk);
    if (iCheck != NRX_OK) return iCheck;
    // Percentages come in half steps and the pump in 0.05 Hz steps: raw 200 is 100 %, raw 50 is
    // 2.5 Hz.
    if (NBusCap(1, 3)) NBusSetDouble(NROW_GLOW_PLUG_PERCENT, pb[2] * 0.5);
    if (NBusCap(1, 4)) NBusSetDouble(NROW_FUEL_PUMP_HZ, pb[3] * 0.05);
    if (NBusCap(1, 2)) {
        // NBusCap(2, 5) means the fan reports its speed as a word, which needs byte 5. The short
        // form ends at byte 4, so the speed row is then left unchanged.
        if (!NBusCap(2, 5))
            NBusSetDword(NROW_FAN_PERCENT, pb[4] / 2u);
        else if (!fShort)
            NBusSetDword(NROW_FAN_RPM, NBusWord(pb, 4));
    }
    // Byte 6 is missing from both forms of 3.0, hence the strict comparison.
    if (NBusCap(1, 5) && v > kNBusV30) NBusSetDouble(NROW_CIRC_PUMP_PERCENT, pb[6] * 0.5);
    return NRX_OK;
}

int OnRx_50_11(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(NROW_UPPER_THRESHOLD, NROW_LOWER_THRESHOLD);
    // The length is not fixed for this page; it is enough that byte 3, the last one read, has
    // arrived.
    if (!NBusHasByte(cb, 3)) return ShortPage(NROW_UPPER_THRESHOLD, NROW_LOWER_THRESHOLD);
    if (NBusCap(5, 6)) {
        NBusSetSWord(NROW_UPPER_THRESHOLD, pb[2] - kTemperatureOffsetC);
        NBusSetSWord(NROW_LOWER_THRESHOLD, pb[3] - kTemperatureOffsetC);
    }
    return NRX_OK;
}

int OnRx_50_12(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(NROW_VENTILATION_DURATION, NROW_VENTILATION_DURATION);
    if (NBusAnswerL(cb) != 6) return NBusWrongLength();
    SetParHoursMinutes(NROW_VENTILATION_DURATION, NBusWord(pb, 2), pb[4]);
    return NRX_OK;
}

int OnRx_50_13(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 7);
    if (iCheck != NRX_OK) return iCheck;
    NBusSetDouble(NROW_PREWARMING_RESISTANCE, NBusWord(pb, 2) * 0.001);
    NBusSetDword(NROW_PREWARMING_POWER, NBusWord(pb, 4));
    return NRX_OK;
}

int OnRx_50_14(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 10);
    if (iCheck != NRX_OK) return iCheck;
    NBusSetDouble(NROW_SET_FLAME_DETECTOR, NBusWord(pb, 2) * 0.001);
    // The set point follows the fan's kind: a speed word at bytes 4 and 5, or half percents in
    // byte 4. The temperatures start at byte 6 either way.
    if (NBusCap(2, 5))
        NBusSetDword(NROW_SET_FAN_RPM, NBusWord(pb, 4));
    else
        NBusSetDword(NROW_SET_FAN_PERCENT, pb[4] / 2u);
    // Bytes 6, 7 and 8 fill three consecutive rows: output temperature, closed loop and overheat
    // temperature.
    for (DWORD i = 0; i < 3; i++) NBusSetSWord(NROW_SET_OUTPUT_TEMP + i, pb[6 + i] - kTemperatureOffsetC);
    return NRX_OK;
}

int OnRx_50_16(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(NROW_GLOW_PLUG_RESISTOR, NROW_RESERVE);
    // The word at bytes 8 and 9 is the last one read, so byte 9 must be present. Longer answers
    // are accepted.
    if (!NBusHasByte(cb, 9)) return ShortFastPage(NROW_GLOW_PLUG_RESISTOR, NROW_RESERVE);
    NBusSetDouble(NROW_GLOW_PLUG_RESISTOR, NBusWord(pb, 2) * 0.001);
    NBusSetDword(NROW_AIR_PRESSURE_SENSOR, NBusWord(pb, 4));
    NBusSetDouble(NROW_EXHAUST_SENSOR, NBusWord(pb, 6) * 0.1);
    NBusSetNumberText(NROW_RESERVE, NBusWord(pb, 8));
    return NRX_OK;
}

int OnRx_50_17(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(NROW_SET_TEMPERATURE, NROW_OUTPUT);
    if (!NBusHasByte(cb, 13)) return ShortFastPage(NROW_SET_TEMPERATURE, NROW_OUTPUT);
    NBusSetDouble(NROW_SET_TEMPERATURE, NBusWord(pb, 2) * 0.1);
    NBusSetDouble(NROW_CURRENT_TEMPERATURE, NBusWord(pb, 4) * 0.1);
    // Four words at bytes 6, 8, 10 and 12 go to the consecutive rows from the error integral to
    // the output; the last ends at byte 13, the one checked above.
    for (DWORD i = 0; i < 4; i++) NBusSetNumberText(NROW_ERROR_INTEGRAL + i, NBusWord(pb, 6 + 2 * i));
    return NRX_OK;
}

int OnRx_50_18(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(NROW_FAN_SPEED_ENGINE, NROW_CORRECTED_PUMP_FREQUENCY);
    if (!NBusHasByte(cb, 9)) return ShortFastPage(NROW_FAN_SPEED_ENGINE, NROW_CORRECTED_PUMP_FREQUENCY);
    NBusSetDword(NROW_FAN_SPEED_ENGINE, NBusWord(pb, 2));
    NBusSetDword(NROW_AIR_PRESSURE_MOTOR, NBusWord(pb, 4));
    NBusSetDword(NROW_CORRECTED_FAN_SPEED, NBusWord(pb, 6));
    NBusSetDouble(NROW_CORRECTED_PUMP_FREQUENCY, NBusWord(pb, 8) * 0.001);
    return NRX_OK;
}

int OnRx_50_19(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(NROW_FLAME_GRADIENT_1, NROW_RESERVE_2);
    if (!NBusHasByte(cb, 9)) return ShortFastPage(NROW_FLAME_GRADIENT_1, NROW_RESERVE_2);
    NBusSetDouble(NROW_FLAME_GRADIENT_1, NBusWord(pb, 2) * 0.001);
    NBusSetDouble(NROW_FLAME_GRADIENT_2, NBusWord(pb, 4) * 0.001);
    NBusSetNumberText(NROW_COUNTER_OUTPUT, pb[6]);
    // This word starts at the odd offset 7, behind the single counter byte, and is followed by the
    // single reserve byte 9.
    NBusSetDouble(NROW_TEMP_LOWER_LIMIT, NBusWord(pb, 7) * 0.1);
    NBusSetNumberText(NROW_RESERVE_2, pb[9]);
    return NRX_OK;
}

int OnRx_60_98(const BYTE* pb, DWORD cb)
{
    // A refusal and a wrong length are treated alike and without a message: the row is hidden and
    // the page flag cleared.
    if (!NBusIsAnswer(pb, cb, kCmdExtended) || NBusAnswerL(cb) != 5) {
        NBusHide(NROW_GLOW_PLUG_OHM);
        NBus.run.fPage6098 = FALSE;
        return NRX_OK;
    }
    NBusSetDouble(NROW_GLOW_PLUG_OHM, NBusWord(pb, 2) * 0.001);
    return NRX_OK;
}

int OnRx_60_99(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdExtended)) {
        Hide60_99();
        return NRX_OK;
    }
    // Bytes 2 to 17 are the part that must be there; the values behind them are optional and
    // tested one at a time further down.
    if (!NBusHasByte(cb, 17)) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        Hide60_99();
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    // Signed words in tenths: FF 9C is -100 and gives -10.0. The telegram's order differs from
    // that of the rows, as the application gradient comes before the output temperature.
    NBusSetDouble(NROW_OVERHEAT_TEMP, NBusSWord(pb, 2) * 0.1);
    NBusSetDouble(NROW_OVERHEAT_GRADIENT, NBusSWord(pb, 4) * 0.1);
    NBusSetDouble(NROW_APPLICATION_GRADIENT, NBusSWord(pb, 6) * 0.1);
    NBusSetDouble(NROW_OUTPUT_TEMP, NBusSWord(pb, 8) * 0.1);
    NBusSetDouble(NROW_TEMP_SENSOR_CONTROL, NBusSWord(pb, 10) * 0.1);
    NBusSetDouble(NROW_PCB_TEMP, NBusSWord(pb, 12) * 0.1);
    NBusSetDouble(NROW_SET_POTENTIOMETER, NBusSWord(pb, 14) * 0.1);
    NBusSetDword(NROW_FAN_PWM_ACTUAL, pb[16]);
    NBusSetDword(NROW_FAN_PWM_SET, pb[17]);
    // Each later value has its own length threshold, and a shorter answer hides the row so that no
    // stale bytes are shown. L 25, for example, fills the gradient and the set point but hides
    // pressure and power.
    if (dwL >= 23) NBusSetDouble(NROW_PCB_GRADIENT, NBusSWord(pb, 18) * 0.1); else NBusHide(NROW_PCB_GRADIENT);
    if (dwL >= 25) NBusSetDouble(NROW_OUTPUT_TEMP_SET_POINT, NBusSWord(pb, 20) * 0.1); else NBusHide(NROW_OUTPUT_TEMP_SET_POINT);
    if (dwL >= 27) NBusSetDword(NROW_AIR_PRESSURE, NBusWord(pb, 22)); else NBusHide(NROW_AIR_PRESSURE);
    if (dwL >= 29) NBusSetDword(NROW_HEATER_POWER, NBusWord(pb, 24)); else NBusHide(NROW_HEATER_POWER);
    return NRX_OK;
}

int OnRx_60_A0(const BYTE* pb, DWORD cb)
{
    BOOL fAnswer = NBusIsAnswer(pb, cb, kCmdExtended);
    // Only an answer that is too short gets a message; a refusal hides the rows quietly. Both
    // clear the page flag.
    if (fAnswer && !NBusHasByte(cb, 5)) fShowError(hwndFrame, IDS_INVALID_LENGTH);
    if (!fAnswer || !NBusHasByte(cb, 5)) {
        NBusHideRange(NROW_EMK_MIN, NROW_EMK_ACTUAL);
        NBus.run.fPage60A0 = FALSE;
        return NRX_OK;
    }
    NBusSetDouble(NROW_EMK_MIN, NBusSWord(pb, 2) * 0.01);
    NBusSetDouble(NROW_EMK_ACTUAL, NBusSWord(pb, 4) * 0.01);
    return NRX_OK;
}

int OnRx_60_A1(const BYTE*, DWORD)
{
    // Accepts whatever comes, a refusal included, so this page can neither fill a row nor end the
    // exchange.
    return NRX_OK;
}

int OnRx_32_03(const BYTE* pb, DWORD cb)
{
    const DWORD kValueByte = 3;
    const BYTE kBusStatusMax = 4;
    const BYTE kBusStatusUnused = 3;
    if (!NBusIsAnswer(pb, cb, kCmdEepromRead)) return HidePage(NROW_HEATING_UNIT_STATUS, NROW_HEATING_UNIT_STATUS);
    if (!NBusHasByte(cb, kValueByte)) return ShortPage(NROW_HEATING_UNIT_STATUS, NROW_HEATING_UNIT_STATUS);
    BYTE b = pb[kValueByte];
    // Values 3 and above 4 have no status text. Hiding the row here keeps the "invalid" text of
    // NBusBusStatusTextId from being shown for them.
    if (b > kBusStatusMax || b == kBusStatusUnused) return HidePage(NROW_HEATING_UNIT_STATUS, NROW_HEATING_UNIT_STATUS);
    NBusSetTextId(NROW_HEATING_UNIT_STATUS, NBusBusStatusTextId(b));
    return NRX_OK;
}
