// Status answers of the N-Bus module: the fixed pages 50 xx, 60 xx and the
// bus-status cell 32 03 07, decoded by version and capability bytes into
// the rows of aNBusParDef.
//
// Every byte a decoder reads is inside the answer it was given: pages that
// take an answer "without a length check" still check the length each byte
// needs, because the receive buffer holds the bytes of an earlier, longer
// answer behind a short one, and those would otherwise be shown as current.
#include "devices/nbus/nbus_answers.h"

#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"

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
const BYTE kStartingStates[] = {0x04, 0x07, 0x0F, 0x11, 0x25, 0x2D, 0x2E, 0x2F};

const BYTE kHeatingLimitMaxSteps = 25;       // 50 04: below this x 10 min
const DWORD kHeatingLimitUnlimited = 255;
const BYTE kHeatingEnergyInvalidFrom = 254;  // 254 and 255: not measured
const BYTE kNotAvailableByte = 0xFF;
const WORD kNotAvailableWord = 0xFFFF;
const int kTemperatureOffsetC = 50;

const DWORD kFaultCountRow = 80;
const DWORD kDeviceStateRow = 156;
const UINT kIdsFaults = 10513;
const UINT kIdsNoFault = 10512;

struct StateFlagText {
    DWORD dwRow;
    UINT idText;
};
// Order of the device-state text.
const StateFlagText kStateFlagTexts[] = {{58, 10514}, {57, 10515}, {60, 10516}, {59, 10517}};

const DWORD kDeviceStateChars = 160;

BOOL fIsStartingState(BYTE bCode)
{
    for (BYTE b : kStartingStates)
        if (b == bCode) return TRUE;
    return FALSE;
}

void SetStateFlags(BYTE bCode, BYTE bNumber)
{
    if (bCode == kStateOff) fNBusStateOff = TRUE;
    if (bCode == kStateInterlock) fNBusStateInterlock = TRUE;
    if (fIsStartingState(bCode)) fNBusStateStarting = TRUE;
    if (bCode == kStateStab && bNumber == kStateStab1Number) fNBusStateStab1 = TRUE;
}

void LogStateChange(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber)
{
    if (!NBus.fDebugAttached) {
        if (NBus.run.bLastState == kNBusNoState || NBus.run.bLastStateNumber == kNBusNoState)
            ResetStateTimer();
        else
            LogStateTransition(pTable, NBus.run.bLastState, NBus.run.bLastStateNumber, bCode, bNumber);
    }
    NBus.run.bLastState = bCode;
    NBus.run.bLastStateNumber = bNumber;
}

void SetStateText(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber)
{
    wchar_t szText[kStateTextChars];
    FormatStateText(pTable, szText, bCode, bNumber, kStateTextChars);
    NBusSetText(56, szText);
}

// Stores a byte into a row that is shown only while available; 0xFF marks
// a value the unit does not have.
void SetAvailByteOrHide(DWORD dwRow, BYTE bValue)
{
    if (!GetParAvail(dwRow)) return;
    if (bValue == kNotAvailableByte)
        NBusHide(dwRow);
    else
        NBusSetDword(dwRow, bValue);
}

void SetHeatingEnergyPercent(BYTE bValue)
{
    if (bValue >= kHeatingEnergyInvalidFrom)
        NBusHide(36);
    else
        NBusSetDword(36, bValue / 2u);
}

// Logs what a short 50 03 answer of the old versions looked like, with its
// data length written where the unit should have put its last byte.
void LogShortActuatorAnswer(const BYTE* pbAnswer, DWORD cbAnswer, BOOL fV2)
{
    BYTE abLine[kExtraLineBytesV2] = {};
    DWORD cbLine = fV2 ? kExtraLineBytesV2 : kExtraLineBytesV1;
    abLine[0] = kNBusAnswerAddress;
    abLine[1] = static_cast<BYTE>(NBusAnswerL(cbAnswer));
    for (DWORD i = kTelegramHeadBytes; i < cbLine && i - kTelegramHeadBytes < cbAnswer; i++)
        abLine[i] = pbAnswer[i - kTelegramHeadBytes];
    abLine[fV2 ? kExtraLinePosV2 : kExtraLinePosV1] = static_cast<BYTE>(NBusAnswerL(cbAnswer) - 2);
    LogTelegram(abLine, static_cast<int>(cbLine), 1);
}

// Bits of byte 2 of 50 03 from version 3.0, by capability.
void DecodeActuatorsV3(BYTE b)
{
    const BYTE v = bNBusVersion;
    if (NBusCap(1, 2)) NBusSetBit(17, b, 0);
    if (NBusCap(2, 1))
        NBusSetBit(19, b, 1);
    else if (NBusCap(1, 3))
        NBusSetBit(18, b, 1);
    if (NBusCap(1, 4))
        NBusSetBit(20, b, 2);
    else if (NBusCap(2, 2) && v < 0x40)
        NBusSetBit(21, b, 2);
    if (NBusCap(1, 5)) NBusSetBit(23, b, 3);
    if (NBusCap(1, 6)) NBusSetBit(24, b, 4);
    if (NBusCap(4, 7)) NBusSetBit(26, b, 5);
    if (NBusCap(4, 6)) NBusSetBit(25, b, 6);
    if (v < 0x40)
        NBusSetBit(21, b, 7);
    else if (NBusCap(2, 2))
        NBusSetBit(22, b, 7);
}

void Decode50_04Old(const BYTE* pb)
{
    NBusSetDouble(76, ConvRawToMillivolts(pb[2]) * 0.001);
    NBusSetDword(153, pb[3]);
    NBus.run.fCO2Error = FALSE;
    if (NBus.hevCO2Job) SetEvent(NBus.hevCO2Job);
    NBusSetDword(29, pb[4] < kHeatingLimitMaxSteps ? pb[4] * 10u : kHeatingLimitUnlimited);
    NBusSetText(30, NBusShorteningFactorText(pb[5]));
    NBusSetDword(3, pb[6]);
    NBusSetDouble(4, pb[7] ? 1.0 / (pb[7] * 0.01) : 0.0);
    NBusSetDword(5, pb[8]);
    NBusSetTextId(27, NBusFuelTypeTextId(pb[9]));
    NBusSetBit(28, pb[9], 4);
}

void Decode50_05Old(const BYTE* pb)
{
    NBusSetSWord(31, ConvRawToTemperature(pb[2]));
    NBusSetDouble(32, ConvRawToMillivolts(pb[3]) * 0.001);
    NBusSetDouble(34, ConvRawToResistance(pb[4]) * 0.001);
}

void Decode50_05V3(const BYTE* pb, BOOL fShort)
{
    NBusSetSWord(31, pb[2] - kTemperatureOffsetC);
    NBusSetDouble(32, NBusWord(pb, 3) * 0.001);
    NBusSetBit(33, pb[5], 0);
    if (!fShort) {
        if (NBusCap(4, 4)) {
            WORD w = NBusWord(pb, 6);
            if (w == kNotAvailableWord)
                NBusHide(35);
            else
                NBusSetDword(35, w);
        } else {
            SetHeatingEnergyPercent(pb[6]);
        }
        if (NBusCap(1, 3)) NBusSetDouble(34, NBusWord(pb, 8) * 0.001);
    } else {
        if (!NBusCap(4, 4)) SetHeatingEnergyPercent(pb[6]);
        if (NBusCap(1, 3)) NBusSetDouble(34, NBusWord(pb, 7) * 0.001);
    }
}

// Hides rows [dwFirst, dwLast] of a page that was not answered (or answered
// short); such pages never end the exchange.
int HidePage(DWORD dwFirst, DWORD dwLast)
{
    NBusHideRange(dwFirst, dwLast);
    return NRX_OK;
}

int ShortPage(DWORD dwFirst, DWORD dwLast)
{
    fShowError(hwndFrame, kIdsInvalidLength);
    return HidePage(dwFirst, dwLast);
}

const DWORD k60_99Rows[] = {159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 170, 179, 180};

void Hide60_99()
{
    for (DWORD r : k60_99Rows) NBusHide(r);
    NBus.run.fPage6099 = FALSE;
}

}  // namespace

// ---- Decoder helpers ------------------------------------------------------------

int NBusNotAnAnswer()
{
    fShowError(hwndFrame, kIdsInvalidResponse);
    return NRX_LINK_ERROR;
}

int NBusWrongLength()
{
    fShowError(hwndFrame, kIdsInvalidLength);
    return NRX_LINK_ERROR;
}

int NBusStandardChecks(const BYTE* pbAnswer, DWORD cbAnswer, BYTE bRequest, BOOL fLengthOk)
{
    if (!NBusIsAnswer(pbAnswer, cbAnswer, bRequest)) return NBusNotAnAnswer();
    if (!fLengthOk) return NBusWrongLength();
    return NRX_OK;
}

void NBusSetBit(DWORD dwRow, BYTE bValue, DWORD iBit)
{
    BYTE b = static_cast<BYTE>((bValue >> iBit) & 1);
    SetParValue(dwRow, PVK_BYTE, 0, &b);
}

void NBusSetDword(DWORD dwRow, DWORD dwValue)
{
    SetParValue(dwRow, PVK_DWORD, 0, &dwValue);
}

void NBusSetSWord(DWORD dwRow, int iValue)
{
    SHORT s = static_cast<SHORT>(iValue);
    SetParValue(dwRow, PVK_SWORD, 0, &s);
}

void NBusSetDouble(DWORD dwRow, double dValue)
{
    SetParValue(dwRow, PVK_DOUBLE, 0, &dValue);
}

void NBusSetText(DWORD dwRow, const wchar_t* pszText)
{
    SetParValue(dwRow, PVK_TEXT, static_cast<DWORD>(wcslen(pszText)), pszText);
}

void NBusSetTextId(DWORD dwRow, UINT idText)
{
    const int kTextChars = 256;
    wchar_t szText[kTextChars] = L"";
    LoadStringW(hResInstance, idText, szText, kTextChars);
    NBusSetText(dwRow, szText);
}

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
    for (DWORD r = dwFirst; r <= dwLast; r++) SetParAvail(r, 0);
}

// ---- Shared decoders ----------------------------------------------------------

void SetParHoursMinutes(DWORD dwRow, WORD wHours, BYTE bMinutes)
{
    if (!GetParAvail(dwRow)) return;
    if (wHours == kNotAvailableWord && bMinutes == kNotAvailableByte) {
        NBusHide(dwRow);
        return;
    }
    wchar_t szText[kNBusShortTextChars];
    swprintf(szText, kNBusShortTextChars, L"%d:%02d", wHours, bMinutes);
    NBusSetText(dwRow, szText);
}

void SetParWord(DWORD dwRow, WORD wValue)
{
    if (!GetParAvail(dwRow)) return;
    if (wValue == kNotAvailableWord)
        NBusHide(dwRow);
    else
        NBusSetDword(dwRow, wValue);
}

void UpdateDeviceStateText()
{
    wchar_t szText[kDeviceStateChars] = L"";
    wchar_t szPart[kDeviceStateChars];
    DWORD dwFaults = 0;
    GetParValue(kFaultCountRow, PVK_DWORD, 0, &dwFaults);
    if (dwFaults > 0) {
        if (LoadStringW(hResInstance, kIdsFaults, szPart, kDeviceStateChars))
            FormatErrorText(szPart, ErrorArg(dwFaults), szText, kDeviceStateChars);
    } else {
        LoadStringW(hResInstance, kIdsNoFault, szText, kDeviceStateChars);
    }
    for (const StateFlagText& f : kStateFlagTexts) {
        DWORD dwFlag = 0;
        if (!GetParValid(f.dwRow) || !GetParValue(f.dwRow, PVK_DWORD, 0, &dwFlag) || !dwFlag)
            continue;
        if (!LoadStringW(hResInstance, f.idText, szPart, kDeviceStateChars)) continue;
        wcsncat(szText, L", ", kDeviceStateChars - wcslen(szText) - 1);
        wcsncat(szText, szPart, kDeviceStateChars - wcslen(szText) - 1);
    }
    NBusSetText(kDeviceStateRow, szText);
}

UINT NBusFuelTypeTextId(BYTE bFuelType)
{
    switch (bFuelType & 0x0F) {
    case 0: return 10503;
    case 10: return 10502;
    case 11: return 10501;
    case 13: return 10500;
    case 15: return 10504;
    default: return kIdsInvalidValue;
    }
}

UINT NBusBusStatusTextId(BYTE bStatus)
{
    switch (bStatus) {
    case 0: return 32929;
    case 1: return 32930;
    case 2: return 32931;
    case 4: return 32932;
    default: return kIdsInvalidValue;
    }
}

const wchar_t* NBusShorteningFactorText(BYTE bFactor)
{
    switch (bFactor) {
    case 1: return L"3/4";
    case 2: return L"1/2";
    case 3: return L"1/4";
    default: return L"1/1";
    }
}

// ---- Pages ----------------------------------------------------------------------

int OnRx_50_02(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    DWORD dwExpected = v < 0x30 ? 4 : (v < 0x32 ? 7 : 8);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, dwL == dwExpected);
    if (iCheck != NRX_OK) return iCheck;
    if (v < 0x30) {
        NBusSetBit(8, pb[2], 0);
        NBusSetBit(10, pb[2], 1);
        return NRX_OK;
    }
    if (NBusCap(0, 4)) NBusSetBit(8, pb[2], 0);
    if (NBusCap(0, 5)) NBusSetBit(9, pb[2], 4);
    if (NBusCap(0, 6)) NBusSetBit(10, pb[3], 0);
    if (NBusCap(1, 1)) NBusSetBit(11, pb[3], 4);
    if (NBusCap(1, 0)) NBusSetBit(12, pb[4], 0);
    if (NBusCap(2, 4)) NBusSetBit(13, pb[4], 4);
    if (NBusCap(2, 3)) NBusSetBit(14, pb[5], 0);
    if (NBusCap(0, 7)) NBusSetBit(16, pb[5], 4);
    // The short form below 3.2 has no byte 6: a capability bit for row 15
    // must not read it from an earlier answer.
    if (NBusCap(5, 5) && NBusHasByte(cb, 6)) NBusSetBit(15, pb[6], 0);
    return NRX_OK;
}

int OnRx_50_03(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return NBusNotAnAnswer();
    if (v >= 0x30) {
        if (dwL != 4) return NBusWrongLength();
        DecodeActuatorsV3(pb[2]);
        return NRX_OK;
    }
    BOOL fV2 = v >= 0x20;
    if (dwL != (fV2 ? 5u : 4u)) {
        LogShortActuatorAnswer(pb, cb, fV2);
        return NBusWrongLength();
    }
    NBusSetBit(23, pb[2], 3);
    NBusSetBit(17, pb[2], 4);
    NBusSetBit(18, pb[2], 5);
    NBusSetBit(20, pb[2], 6);
    NBusSetBit(33, pb[2], 7);
    if (fV2) NBusSetBit(24, pb[3], 0);
    return NRX_OK;
}

int OnRx_50_04(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    if (!NBusIsAnswer(pb, cb, kCmdStatus) && v >= 0x40) return NRX_OK;
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == (v < 0x30 ? 11u : 6u));
    if (iCheck != NRX_OK) return iCheck;
    if (v < 0x30) {
        Decode50_04Old(pb);
        return NRX_OK;
    }
    NBusSetTextId(27, NBusFuelTypeTextId(pb[2]));
    if (NBusCap(3, 5)) NBusSetBit(28, pb[2], 4);
    NBusSetDword(29, pb[3] < kHeatingLimitMaxSteps ? pb[3] * 10u : kHeatingLimitUnlimited);
    NBusSetText(30, NBusShorteningFactorText(pb[4]));
    return NRX_OK;
}

int OnRx_50_05(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    BOOL fShort = v == 0x30 && dwL == 10;
    BOOL fLengthOk = v < 0x30 ? dwL == 6 : (dwL == 11 || fShort);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, fLengthOk);
    if (iCheck != NRX_OK) return iCheck;
    if (v < 0x30)
        Decode50_05Old(pb);
    else
        Decode50_05V3(pb, fShort);
    return NRX_OK;
}

int OnRx_50_06(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 11);
    if (iCheck != NRX_OK) return iCheck;
    SetParHoursMinutes(39, NBusWord(pb, 2), pb[4]);
    SetParHoursMinutes(40, NBusWord(pb, 5), pb[7]);
    SetParWord(41, NBusWord(pb, 8));
    return NRX_OK;
}

int OnRx_50_07(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    BOOL fShort = v == 0x30 && dwL == 8;
    BOOL fLengthOk = v < 0x30 ? dwL == 7 : (dwL == 9 || fShort);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, fLengthOk);
    if (iCheck != NRX_OK) return iCheck;
    if (v < 0x30) {
        SetStateText(aNBusStatesOld, pb[2], 0);
        LogStateChange(aNBusStatesOld, pb[2], 0);
        for (DWORD i = 0; i < 4; i++) NBusSetBit(57 + i, pb[3], i);
        if (GetParAvail(61)) NBusSetDword(61, pb[4] >> 4);
        if (GetParAvail(62)) NBusSetDword(62, pb[4] & 0x0F);
        if (GetParAvail(63)) NBusSetDword(63, pb[5]);
    } else {
        SetStateFlags(pb[2], pb[3]);
        SetStateText(aNBusStates, pb[2], pb[3]);
        LogStateChange(aNBusStates, pb[2], pb[3]);
        for (DWORD i = 0; i < 4; i++) NBusSetBit(57 + i, pb[4], i);
        if (fShort) {
            SetAvailByteOrHide(61, pb[5]);
            SetAvailByteOrHide(63, pb[6]);
            NBusHide(62);
        } else {
            SetAvailByteOrHide(61, pb[5]);
            SetAvailByteOrHide(62, pb[6]);
            SetAvailByteOrHide(63, pb[7]);
        }
    }
    UpdateDeviceStateText();
    return NRX_OK;
}

int OnRx_50_0A(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(42, 49);
    if (NBusAnswerL(cb) != 27) return NBusWrongLength();
    if (!NBusCap(4, 3)) return NRX_OK;
    for (DWORD i = 0; i < 8; i++)
        SetParHoursMinutes(42 + i, NBusWord(pb, 2 + 3 * i), pb[4 + 3 * i]);
    return NRX_OK;
}

int OnRx_50_0B(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 9);
    if (iCheck != NRX_OK) return iCheck;
    SetParHoursMinutes(50, NBusWord(pb, 2), pb[4]);
    SetParHoursMinutes(51, NBusWord(pb, 5), pb[7]);
    return NRX_OK;
}

int OnRx_50_0C(const BYTE* pb, DWORD cb)
{
    BOOL fV3 = bNBusVersion >= 0x30;
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == (fV3 ? 9u : 7u));
    if (iCheck != NRX_OK) return iCheck;
    SetParWord(52, NBusWord(pb, 2));
    SetParWord(53, NBusWord(pb, 4));
    if (fV3) SetParWord(55, NBusWord(pb, 6));
    return NRX_OK;
}

int OnRx_50_0F(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    DWORD dwL = NBusAnswerL(cb);
    BOOL fShort = v == 0x30 && dwL == 6;
    BOOL fLengthOk = fShort || dwL == (v == 0x30 ? 7u : 8u);
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, fLengthOk);
    if (iCheck != NRX_OK) return iCheck;
    if (NBusCap(1, 3)) NBusSetDouble(3, pb[2] * 0.5);
    if (NBusCap(1, 4)) NBusSetDouble(4, pb[3] * 0.05);
    if (NBusCap(1, 2)) {
        if (!NBusCap(2, 5))
            NBusSetDword(5, pb[4] / 2u);
        else if (!fShort)
            NBusSetDword(6, NBusWord(pb, 4));
    }
    if (NBusCap(1, 5) && v > 0x30) NBusSetDouble(7, pb[6] * 0.5);
    return NRX_OK;
}

int OnRx_50_11(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(157, 158);
    if (!NBusHasByte(cb, 3)) return ShortPage(157, 158);
    if (NBusCap(5, 6)) {
        NBusSetSWord(157, pb[2] - kTemperatureOffsetC);
        NBusSetSWord(158, pb[3] - kTemperatureOffsetC);
    }
    return NRX_OK;
}

int OnRx_50_12(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(54, 54);
    if (NBusAnswerL(cb) != 6) return NBusWrongLength();
    SetParHoursMinutes(54, NBusWord(pb, 2), pb[4]);
    return NRX_OK;
}

int OnRx_50_13(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 7);
    if (iCheck != NRX_OK) return iCheck;
    NBusSetDouble(37, NBusWord(pb, 2) * 0.001);
    NBusSetDword(38, NBusWord(pb, 4));
    return NRX_OK;
}

int OnRx_50_14(const BYTE* pb, DWORD cb)
{
    int iCheck = NBusStandardChecks(pb, cb, kCmdStatus, NBusAnswerL(cb) == 10);
    if (iCheck != NRX_OK) return iCheck;
    NBusSetDouble(171, NBusWord(pb, 2) * 0.001);
    if (NBusCap(2, 5))
        NBusSetDword(173, NBusWord(pb, 4));
    else
        NBusSetDword(172, pb[4] / 2u);
    for (DWORD i = 0; i < 3; i++) NBusSetSWord(174 + i, pb[6 + i] - kTemperatureOffsetC);
    return NRX_OK;
}

int OnRx_50_16(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(183, 186);
    if (!NBusHasByte(cb, 9)) return ShortPage(183, 186);
    NBusSetDouble(183, NBusWord(pb, 2) * 0.001);
    NBusSetDword(184, NBusWord(pb, 4));
    NBusSetDouble(185, NBusWord(pb, 6) * 0.1);
    NBusSetNumberText(186, NBusWord(pb, 8));
    return NRX_OK;
}

int OnRx_50_17(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(187, 192);
    if (!NBusHasByte(cb, 13)) return ShortPage(187, 192);
    NBusSetDouble(187, NBusWord(pb, 2) * 0.1);
    NBusSetDouble(188, NBusWord(pb, 4) * 0.1);
    for (DWORD i = 0; i < 4; i++) NBusSetNumberText(189 + i, NBusWord(pb, 6 + 2 * i));
    return NRX_OK;
}

int OnRx_50_18(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(193, 196);
    if (!NBusHasByte(cb, 9)) return ShortPage(193, 196);
    NBusSetDword(193, NBusWord(pb, 2));
    NBusSetDword(194, NBusWord(pb, 4));
    NBusSetDword(195, NBusWord(pb, 6));
    NBusSetDouble(196, NBusWord(pb, 8) * 0.001);
    return NRX_OK;
}

int OnRx_50_19(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdStatus)) return HidePage(197, 201);
    if (!NBusHasByte(cb, 9)) return ShortPage(197, 201);
    NBusSetDouble(197, NBusWord(pb, 2) * 0.001);
    NBusSetDouble(198, NBusWord(pb, 4) * 0.001);
    NBusSetNumberText(199, pb[6]);
    NBusSetDouble(200, NBusWord(pb, 7) * 0.1);
    NBusSetNumberText(201, pb[9]);
    return NRX_OK;
}

int OnRx_60_98(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdExtended) || NBusAnswerL(cb) != 5) {
        NBusHide(169);
        NBus.run.fPage6098 = FALSE;
        return NRX_OK;
    }
    NBusSetDouble(169, NBusWord(pb, 2) * 0.001);
    return NRX_OK;
}

int OnRx_60_99(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdExtended)) {
        Hide60_99();
        return NRX_OK;
    }
    if (!NBusHasByte(cb, 17)) {
        fShowError(hwndFrame, kIdsInvalidLength);
        Hide60_99();
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    NBusSetDouble(159, NBusSWord(pb, 2) * 0.1);
    NBusSetDouble(160, NBusSWord(pb, 4) * 0.1);
    NBusSetDouble(162, NBusSWord(pb, 6) * 0.1);
    NBusSetDouble(161, NBusSWord(pb, 8) * 0.1);
    NBusSetDouble(165, NBusSWord(pb, 10) * 0.1);
    NBusSetDouble(163, NBusSWord(pb, 12) * 0.1);
    NBusSetDouble(166, NBusSWord(pb, 14) * 0.1);
    NBusSetDword(168, pb[16]);
    NBusSetDword(167, pb[17]);
    if (dwL >= 23) NBusSetDouble(164, NBusSWord(pb, 18) * 0.1); else NBusHide(164);
    if (dwL >= 25) NBusSetDouble(170, NBusSWord(pb, 20) * 0.1); else NBusHide(170);
    if (dwL >= 27) NBusSetDword(179, NBusWord(pb, 22)); else NBusHide(179);
    if (dwL >= 29) NBusSetDword(180, NBusWord(pb, 24)); else NBusHide(180);
    return NRX_OK;
}

int OnRx_60_A0(const BYTE* pb, DWORD cb)
{
    BOOL fAnswer = NBusIsAnswer(pb, cb, kCmdExtended);
    if (fAnswer && !NBusHasByte(cb, 5)) fShowError(hwndFrame, kIdsInvalidLength);
    if (!fAnswer || !NBusHasByte(cb, 5)) {
        NBusHideRange(177, 178);
        NBus.run.fPage60A0 = FALSE;
        return NRX_OK;
    }
    NBusSetDouble(177, NBusSWord(pb, 2) * 0.01);
    NBusSetDouble(178, NBusSWord(pb, 4) * 0.01);
    return NRX_OK;
}

int OnRx_60_A1(const BYTE*, DWORD)
{
    return NRX_OK;
}

int OnRx_32_03(const BYTE* pb, DWORD cb)
{
    const DWORD kValueByte = 3;
    const BYTE kBusStatusMax = 4;
    const BYTE kBusStatusUnused = 3;
    if (!NBusIsAnswer(pb, cb, kCmdEepromRead)) return HidePage(182, 182);
    if (!NBusHasByte(cb, kValueByte)) return ShortPage(182, 182);
    BYTE b = pb[kValueByte];
    if (b > kBusStatusMax || b == kBusStatusUnused) return HidePage(182, 182);
    NBusSetTextId(182, NBusBusStatusTextId(b));
    return NRX_OK;
}
