// The Quillon's answer handlers: identity (version, name, capability), the
// status pages, identification, fault memory, CO2 and the extended pages.
// Each checks the command (and page) it asked for and the length before it
// reads a byte; d0, d1, ... are the bytes after the page byte.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_module.h"
#include "core/nbus_shared.h"
#include "devices/nbus/zunder_answers.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"

namespace {

const BYTE kPositiveBit = 0x80;
const BYTE kNegative = 0x7F;
const DWORD kPageData = 2;          // d0 of a paged answer
const DWORD kTextChars = 160;
const double kMilli = 0.001;
const double kCenti = 0.01;
const double kDeci = 0.1;
const int kOffset50 = 50;
const WORD kNoHours = 0xFFFF;
const BYTE kNoMinutes = 0xFF;
const WORD kNoCounter = 0xFFFF;
const BYTE kNoValue = 0xFF;

const BYTE kV20 = 0x20;
const BYTE kV30 = 0x30;
const BYTE kV31 = 0x31;
const BYTE kV32 = 0x32;
const BYTE kVersionMin = 0x10;
const BYTE kVersionMax = 0x35;

using NBusAnswer::Hide;
using NBusAnswer::HideList;
using NBusAnswer::HideRange;
using NBusAnswer::IsAnswer;
using NBusAnswer::IsPage;
using NBusAnswer::LengthByte;
using NBusAnswer::SetT;
using NBusAnswer::SetU;

BYTE Version()
{
    return bNBusVersion;
}

bool Cap(int iByte, int iBit)
{
    return ((Zunder.run.abCapability[iByte] >> iBit) & 1) != 0;
}

void SetI(DWORD dwRow, int iValue)
{
    SetParValue(dwRow, PVK_SDWORD, sizeof(iValue), &iValue);
}

void SetD(DWORD dwRow, double d)
{
    SetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
}

void SetBit(DWORD dwRow, BYTE b, int iBit)
{
    SetU(dwRow, (b >> iBit) & 1);
}

WORD W(const BYTE* pb, DWORD i)
{
    return static_cast<WORD>((pb[i] << 8) | pb[i + 1]);
}

short SW(const BYTE* pb, DWORD i)
{
    return static_cast<short>(W(pb, i));
}

void SetHoursMinutes(DWORD dwRow, WORD wHours, BYTE bMinutes)
{
    if (!GetParAvail(dwRow)) return;
    if (wHours == kNoHours && bMinutes == kNoMinutes) {
        Hide(dwRow);
        return;
    }
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%d:%02d", static_cast<int>(wHours), static_cast<int>(bMinutes));
    SetT(dwRow, sz);
}

void SetCounter(DWORD dwRow, WORD w)
{
    if (!GetParAvail(dwRow)) return;
    if (w == kNoCounter)
        Hide(dwRow);
    else
        SetU(dwRow, w);
}

// Hex digits of cb bytes, upper case, no separators, into psz.
void HexText(const BYTE* pb, DWORD cb, wchar_t* psz, DWORD cch)
{
    DWORD n = 0;
    psz[0] = L'\0';
    for (DWORD i = 0; i < cb && n + 3 <= cch; i++)
        n += static_cast<DWORD>(swprintf(psz + n, cch - n, L"%02X", static_cast<unsigned>(pb[i])));
}

int ShowAndFail(UINT idText)
{
    fShowError(hwndFrame, idText);
    return ZRX_FAILED;
}

struct NakText {
    BYTE bCode;
    UINT idText;
};

const NakText kNakTexts[] = {
    {0x10, IDS_NAK_GENERAL_REJECT}, {0x11, IDS_NAK_NOT_SUPPORTED},  {0x12, IDS_NAK_PARAMETER},
    {0x21, IDS_NAK_BUSY},           {0x22, IDS_NAK_CONDITIONS},     {0x31, IDS_NAK_INVALID_RANGE},
    {0x33, IDS_NAK_ACCESS_DENIED},  {0x42, IDS_NAK_PROGRAMMING_FAILED}, {0x52, IDS_NAK_READING_FAILED},
    {0x77, IDS_NAK_BLOCK_CHECKSUM},
};

bool ShowNegative(const BYTE* pb, DWORD cb)
{
    return NBusFamilyShowNegative(pb, cb) != FALSE;
}

}  // namespace

BOOL NBusFamilyShowNegative(const BYTE* pb, DWORD cb)
{
    if (cb < 1 || pb[0] != kNegative) return FALSE;
    const BYTE bCode = cb >= 3 ? pb[2] : 0;
    for (const NakText& t : kNakTexts) {
        if (t.bCode != bCode) continue;
        fShowError(hwndFrame, t.idText);
        return TRUE;
    }
    wchar_t szCode[8];
    swprintf(szCode, 8, L"0x%02X", static_cast<unsigned>(bCode));
    fShowError(hwndFrame, IDS_NAK_UNKNOWN_CODE, szCode);
    return TRUE;
}

namespace {

void ForgetHeatingCommand()
{
    Zunder.run.bHeatingCommand = 0;
    Zunder.run.dwOperatingMode = 0;
}

// Rows 80..85 (and the rest) of fault slot k.
DWORD SlotRow(DWORD k, DWORD dwOffset)
{
    return ZROW_FAULT_SLOTS_FIRST + kZunderFaultSlotRows * k + dwOffset;
}

void HideSlots(DWORD dwFirstSlot)
{
    for (DWORD k = dwFirstSlot; k < kZunderFaultSlots; k++)
        for (DWORD r = 0; r < kZunderFaultSlotRows; r++) Hide(SlotRow(k, r));
}

void StateText(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber, DWORD dwRow)
{
    wchar_t sz[kStateTextChars];
    FormatStateText(pTable, sz, bCode, bNumber, kStateTextChars);
    SetT(dwRow, sz);
}

const StateTextEntry* StateTable()
{
    return Version() < kV30 ? aNBusStatesOld : aZunderStates;
}

// The mode text of a 60 9D / 60 9E byte.
void ModeText(BYTE bMode, DWORD dwRow)
{
    wchar_t sz[kStateTextChars];
    FormatStateText(aZunderModeTexts, sz, bMode, 0, kStateTextChars);
    SetT(dwRow, sz);
}

}  // namespace

// ---- identity ---------------------------------------------------------------------

namespace {

// A probe shows nothing: the identity is refused silently.
int RefuseIdentity(UINT idText)
{
    if (!Zunder.fProbe) return ShowAndFail(idText);
    Zunder.run.fProbeMismatch = TRUE;
    return ZRX_FAILED;
}

}  // namespace

int OnRxZ_Version(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x51, 0x0A)) return ZRX_NOT_DONE;
    if (LengthByte(cb) != 4) {
        if (Zunder.fProbe) {
            Zunder.run.fProbeMismatch = TRUE;
            return ZRX_FAILED;
        }
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE v = pb[kPageData];
    bNBusVersion = v;
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%d.%d", v >> 4, v & 0x0F);
    SetT(ZROW_VERSION, sz);
    Zunder.link.SetAdapterBlock(v, 0);
    if (v < kVersionMin || v > kVersionMax) {
        if (Zunder.fProbe) {
            Zunder.run.fProbeMismatch = TRUE;
        } else {
            Zunder.run.fNoReconnect = TRUE;
            fShowError(hwndFrame, IDS_VERSION_NOT_IMPLEMENTED);
        }
        return ZRX_FAILED;
    }
    if (v < kV30) {
        memset(Zunder.run.abCapability, 0, sizeof(Zunder.run.abCapability));
        HideSlots(0);
        HideList({9, 11, 12, 13, 14, 16, 6, 2, 21, 207, 25, 34, 35, 54, 76, 77, 78, 65});
        HideRange(41, 48);
        SetU(ZROW_CO2_MIN, 1);
        SetU(ZROW_CO2_MAX, 254);
        if (v < kV20) HideList({23, 49, 50, 51, 52, 73});
    }
    if (v < kV32) HideList({148, 149, 68});
    if (v <= kV32) {
        HideList({36, 37, 53});
        HideRange(162, 167);
    }
    const BOOL fPages = v > kV30;
    Zunder.run.fGlowPlugPage = fPages;
    Zunder.run.fTemperaturePage = fPages;
    Zunder.run.fEmfPage = fPages;
    if (!fPages) HideList({150, 151, 153, 152, 154, 171, 172, 173, 156, 157, 159, 158, 155, 161, 160, 168, 169});
    // Mended: the version alone claimed every N-Bus unit of 1.0 to 3.5 for
    // this module; the probe's match waits for the Quillon name (51 0B).
    Zunder.run.fNoReconnect = TRUE;
    return ZRX_OK;
}

int OnRxZ_Name(const BYTE* pb, DWORD cb)
{
    const DWORD kNameBytes = 8;
    const DWORD kNameChars = 7;
    if (!IsPage(pb, cb, 0x51, 0x0B)) return ZRX_NOT_DONE;
    if (LengthByte(cb) != 11) return RefuseIdentity(IDS_INVALID_LENGTH);
    char szName[kNameBytes + 1] = {};
    memcpy(szName, pb + kPageData, kNameBytes);
    for (int i = static_cast<int>(kNameBytes) - 1; i >= 0 && szName[i] == ' '; i--) szName[i] = '\0';
    wchar_t wsz[kNameChars + 1] = {};
    for (DWORD i = 0; i < kNameChars && szName[i]; i++) wsz[i] = static_cast<unsigned char>(szName[i]);
    SetT(ZROW_NAME, wsz);
    if (strncmp(szName, "LOAD", 4) == 0) return RefuseIdentity(IDS_FLASH_LOADER);
    if (strncmp(reinterpret_cast<const char*>(pb + kPageData), kZunderDeviceName, kNameChars) == 0) {
        Zunder.run.fQuillon = TRUE;
        Zunder.run.fProbeMatch = TRUE;
        return ZRX_OK;
    }
    Zunder.run.fQuillon = FALSE;
    // A probe leaves another unit to the N-Bus module's probe: no message.
    if (Zunder.fProbe) {
        Zunder.run.fProbeMismatch = TRUE;
        return ZRX_FAILED;
    }
    return ShowAndFail(IDS_SELECT_NBUS);
}

namespace {

void CapabilityRows()
{
    if (!Cap(1, 3)) {
        HideList({33, 3, 18});
        if (!Cap(2, 1)) Hide(19);
    } else if (Cap(2, 1)) {
        HideList({33, 3, 18});
    } else {
        Hide(19);
    }
    if (!Cap(1, 4)) Hide(4);
    if (!Cap(2, 2)) Hide(21);
    if (!Cap(1, 6)) Hide(23);
    if (Cap(1, 2))
        Hide(Cap(2, 5) ? 5 : 6);
    else
        HideList({5, 6, 17});
    if (!Cap(1, 5)) HideList({7, 22});
    if (!Cap(0, 4)) Hide(8);
    if (!Cap(0, 5)) Hide(9);
    if (!Cap(0, 6)) HideList({53, 10});
    if (!Cap(1, 1)) Hide(11);
    if (!Cap(1, 0)) Hide(12);
    if (!Cap(2, 4)) Hide(13);
    if (!Cap(2, 3)) Hide(14);
    if (!Cap(0, 7)) Hide(16);
    if (!Cap(3, 5)) Hide(27);
    Hide(Cap(4, 4) ? 35 : 34);
    if (!Cap(4, 3)) HideRange(41, 48);
    if (!Cap(3, 1)) HideList({144, 145, 146});
    if (!Cap(4, 7)) Hide(25);
    if (!Cap(4, 6)) Hide(24);
    if (!Cap(5, 5)) Hide(15);
    if (!Cap(5, 6)) HideList({148, 149});
    if (!Cap(5, 7)) HideList({36, 37});
    if (!Cap(6, 3)) Hide(177);
    if (!Cap(6, 4)) Hide(174);
    if (!Cap(6, 5)) Hide(207);
    if (!Cap(6, 6)) Hide(208);
    if (Cap(6, 1))
        Hide(Cap(2, 5) ? 163 : 164);
    else
        HideRange(162, 167);
}

}  // namespace

int OnRxZ_Capability(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x51, 0x0C)) return ZRX_NOT_DONE;
    const DWORD dwL = LengthByte(cb);
    if (dwL < 3 || dwL > 10) return ShowAndFail(IDS_INVALID_LENGTH);
    memset(Zunder.run.abCapability, 0, sizeof(Zunder.run.abCapability));
    const DWORD cbData = dwL - 3;
    memcpy(Zunder.run.abCapability, pb + kPageData, cbData);
    SetParValue(ZROW_CAPABILITY, PVK_HEX, cbData * 2, pb + kPageData);
    CapabilityRows();
    return ZRX_OK;
}

// ---- commands -----------------------------------------------------------------------

int OnRxZ_Ack(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) return ZRX_OK;
    if (cb >= 1 && pb[0] >= kPositiveBit && pb[0] != kNegative) return ZRX_OK;
    return ShowAndFail(IDS_INVALID_RESPONSE);
}

int OnRxZ_Off(const BYTE* pb, DWORD cb)
{
    const int iResult = OnRxZ_Ack(pb, cb);
    if (iResult == ZRX_OK) Zunder.run.fOffUndelivered = FALSE;
    return iResult;
}

int OnRxZ_TestAck(const BYTE* pb, DWORD cb)
{
    const int iResult = OnRxZ_Ack(pb, cb);
    if (iResult == ZRX_OK && Zunder.ops.bTestComponent == 0) Zunder.run.fTestStopUndelivered = FALSE;
    return iResult;
}

int OnRxZ_Mode(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) {
        ForgetHeatingCommand();
        return ZRX_OK;
    }
    if (cb >= 1 && pb[0] >= kPositiveBit + 0x20 && pb[0] <= kPositiveBit + 0x27) return ZRX_OK;
    ForgetHeatingCommand();
    return ShowAndFail(IDS_INVALID_RESPONSE);
}

int OnRxZ_KeepAlive(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) {
        ForgetHeatingCommand();
        return ZRX_OK;
    }
    if (!IsAnswer(pb, cb, 0x44)) {
        ForgetHeatingCommand();
        return ShowAndFail(IDS_INVALID_RESPONSE);
    }
    if (LengthByte(cb) != 3) {
        ForgetHeatingCommand();
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    if (pb[1] != 0) ForgetHeatingCommand();
    return ZRX_OK;
}

int OnRxZ_43(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) return ZRX_OK;
    if (IsAnswer(pb, cb, 0x43) && LengthByte(cb) == 3) return ZRX_OK;
    return ShowAndFail(IDS_INVALID_LENGTH);
}

int OnRxZ_30(const BYTE* pb, DWORD cb)
{
    if (!IsAnswer(pb, cb, 0x30)) return ShowAndFail(IDS_INVALID_RESPONSE);
    return LengthByte(cb) == 5 ? ZRX_OK : ShowAndFail(IDS_INVALID_LENGTH);
}

int OnRxZ_Any(const BYTE*, DWORD)
{
    return ZRX_OK;
}

// ---- status pages ------------------------------------------------------------------------

int OnRxZ_50_01(const BYTE* pb, DWORD cb)
{
    const DWORD kHeadRows = 6;
    const DWORD kOldSlots = 3;
    if (!IsPage(pb, cb, 0x50, 0x01) || LengthByte(cb) <= 7) {
        Zunder.run.bOldFaultSlot = 0;
        return ShowAndFail(IsPage(pb, cb, 0x50, 0x01) ? IDS_INVALID_LENGTH : IDS_INVALID_RESPONSE);
    }
    const DWORD k = Zunder.run.bOldFaultSlot > 0 ? Zunder.run.bOldFaultSlot - 1u : 0u;
    const BYTE* d = pb + kPageData;
    if (d[0] != 0 && d[0] != kNoValue) {
        if (!GetParAvail(SlotRow(k, 0)))
            for (DWORD r = 0; r < kHeadRows; r++) SetParAvail(SlotRow(k, r), 1);
        SetU(SlotRow(k, 0), d[0]);
        SetU(SlotRow(k, 1), (d[1] >> 5) & 3);
        wchar_t sz[kTextChars];
        swprintf(sz, kTextChars, L"%02X", static_cast<unsigned>(d[0]));
        SetT(SlotRow(k, 2), sz);
        SetU(SlotRow(k, 3), d[2]);
        StateText(StateTable(), d[3], 0, SlotRow(k, 5));
        SetI(SlotRow(k, 4), ConvRawToTemperature(d[4]));
    } else {
        for (DWORD r = 0; r < kHeadRows; r++) Hide(SlotRow(k, r));
    }
    DWORD n = 0;
    for (DWORD s = 0; s < kOldSlots; s++) n += GetParAvail(SlotRow(s, 0)) ? 1 : 0;
    if (n != Zunder.run.bFaultCount) {
        Zunder.run.bFaultCount = static_cast<BYTE>(n);
        SetU(ZROW_FAULT_COUNT, n);
    }
    if (k + 1 < kOldSlots) ZunderSetRequest(ZREQ_FAULT_LIST);
    return ZRX_OK;
}

int OnRxZ_50_02(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x02)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 4) return ShowAndFail(IDS_INVALID_LENGTH);
        SetBit(8, d[0], 0);
        SetBit(10, d[0], 1);
        return ZRX_OK;
    }
    if (dwL != (Version() < kV32 ? 7u : 8u)) return ShowAndFail(IDS_INVALID_LENGTH);
    if (Cap(0, 4)) SetBit(8, d[0], 0);
    if (Cap(0, 5)) SetBit(9, d[0], 4);
    if (Cap(0, 6)) SetBit(10, d[1], 0);
    if (Cap(1, 1)) SetBit(11, d[1], 4);
    if (Cap(1, 0)) SetBit(12, d[2], 0);
    if (Cap(2, 4)) SetBit(13, d[2], 4);
    if (Cap(2, 3)) SetBit(14, d[3], 0);
    if (Cap(0, 7)) SetBit(16, d[3], 4);
    if (Cap(5, 5)) SetBit(15, d[4], 0);
    return ZRX_OK;
}

int OnRxZ_50_03(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x03)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    const BYTE v = Version();
    if (v < kV30) {
        if (dwL != (v < kV20 ? 4u : 5u)) return ShowAndFail(IDS_INVALID_LENGTH);
        SetBit(22, d[0], 3);
        SetBit(17, d[0], 4);
        SetBit(18, d[0], 5);
        SetBit(20, d[0], 6);
        SetBit(32, d[0], 7);
        if (v >= kV20) SetBit(23, d[1], 0);
        return ZRX_OK;
    }
    if (dwL != 4) return ShowAndFail(IDS_INVALID_LENGTH);
    if (Cap(1, 2)) SetBit(17, d[0], 0);
    if (Cap(2, 1))
        SetBit(19, d[0], 1);
    else if (Cap(1, 3))
        SetBit(18, d[0], 1);
    if (Cap(1, 4))
        SetBit(20, d[0], 2);
    else if (Cap(2, 2))
        SetBit(21, d[0], 2);
    if (Cap(1, 5)) SetBit(22, d[0], 3);
    if (Cap(1, 6)) SetBit(23, d[0], 4);
    if (Cap(4, 7)) SetBit(25, d[0], 5);
    if (Cap(4, 6)) SetBit(24, d[0], 6);
    return ZRX_OK;
}

namespace {

UINT FuelTypeText(BYTE bLowNibble)
{
    switch (bLowNibble) {
    case 0: return 10503;
    case 10: return 10502;
    case 11: return 10501;
    case 13: return 10500;
    case 15: return 10504;
    default: return IDS_VALUE_INVALID;
    }
}

void SetStringRow(DWORD dwRow, UINT idText)
{
    wchar_t sz[kTextChars] = {};
    LoadStringW(hResInstance, idText, sz, kTextChars);
    SetT(dwRow, sz);
}

void SetHeatingPart(DWORD dwRow, BYTE b)
{
    const wchar_t* apsz[] = {L"1/1", L"3/4", L"1/2", L"1/4"};
    SetT(dwRow, b >= 1 && b <= 3 ? apsz[b] : apsz[0]);
}

void SetMinutesByte(DWORD dwRow, BYTE b)
{
    const BYTE kMaxTens = 25;
    const DWORD kMinutesPerUnit = 10;
    SetU(dwRow, b < kMaxTens ? b * kMinutesPerUnit : kNoValue);
}

}  // namespace

int OnRxZ_50_04(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x04)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 11) return ShowAndFail(IDS_INVALID_LENGTH);
        SetD(75, ConvRawToMillivolts(d[0]) * kMilli);
        SetU(ZROW_CO2_VALUE, d[1]);
        Zunder.run.fCO2Failed = FALSE;
        SetEvent(Zunder.hevCO2Job);
        SetMinutesByte(28, d[2]);
        SetHeatingPart(29, d[3]);
        SetU(3, d[4]);
        SetD(4, d[5] ? 1.0 / (d[5] * kCenti) : 0.0);
        SetU(5, d[6]);
        SetStringRow(26, FuelTypeText(d[7] & 0x0F));
        SetBit(27, d[7], 4);
        return ZRX_OK;
    }
    if (dwL != 6) return ShowAndFail(IDS_INVALID_LENGTH);
    SetStringRow(26, FuelTypeText(d[0] & 0x0F));
    if (Cap(3, 5)) SetBit(27, d[0], 4);
    SetMinutesByte(28, d[1]);
    SetHeatingPart(29, d[2]);
    return ZRX_OK;
}

namespace {

void HeatingPercent(BYTE b)
{
    const BYTE kNoPercent = 254;
    if (b >= kNoPercent)
        Hide(35);
    else
        SetU(35, b / 2);
}

}  // namespace

int OnRxZ_50_05(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x05)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 6) return ShowAndFail(IDS_INVALID_LENGTH);
        SetI(30, ConvRawToTemperature(d[0]));
        SetD(31, ConvRawToMillivolts(d[1]) * kMilli);
        SetD(33, ConvRawToResistance(d[2]) * kMilli);
        return ZRX_OK;
    }
    const bool fShort = Version() == kV30 && dwL == 10;
    if (dwL != 11 && !fShort) return ShowAndFail(IDS_INVALID_LENGTH);
    Hide(30);
    SetD(31, W(d, 1) * kMilli);
    SetBit(32, d[3], 0);
    if (!fShort) {
        if (Cap(4, 4)) {
            if (W(d, 4) == kNoCounter)
                Hide(34);
            else
                SetU(34, W(d, 4));
        } else {
            HeatingPercent(d[4]);
        }
        if (Cap(1, 3)) SetD(33, W(d, 6) * kMilli);
    } else {
        if (!Cap(4, 4)) HeatingPercent(d[4]);
        if (Cap(1, 3)) SetD(33, W(d, 5) * kMilli);
    }
    return ZRX_OK;
}

int OnRxZ_50_06(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x06)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 11) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetHoursMinutes(38, W(d, 0), d[2]);
    SetHoursMinutes(39, W(d, 3), d[5]);
    SetCounter(40, W(d, 6));
    return ZRX_OK;
}

namespace {

void DeviceStateRow()
{
    wchar_t sz[kTextChars] = {};
    wchar_t szPart[kTextChars] = {};
    if (Zunder.run.bFaultCount != 0 && Zunder.run.bFaultCount != kZunderNoFaultCount) {
        LoadStringW(hResInstance, IDS_FAULT_COUNT, szPart, kTextChars);
        swprintf(sz, kTextChars, szPart, static_cast<int>(Zunder.run.bFaultCount));
    } else {
        LoadStringW(hResInstance, IDS_NO_FAULT, sz, kTextChars);
    }
    const struct {
        DWORD dwRow;
        UINT idText;
    } flags[] = {{57, 10514}, {56, 10515}, {59, 10516}, {58, 10517}};
    for (const auto& f : flags) {
        int iSet = 0;
        GetParValue(f.dwRow, PVK_SDWORD, sizeof(iSet), &iSet);
        if (!iSet) continue;
        LoadStringW(hResInstance, f.idText, szPart, kTextChars);
        wcsncat(sz, L", ", kTextChars - wcslen(sz) - 1);
        wcsncat(sz, szPart, kTextChars - wcslen(sz) - 1);
    }
    SetT(ZROW_DEVICE_STATE, sz);
}

void SetByteOrHide(DWORD dwRow, BYTE b)
{
    if (!GetParAvail(dwRow)) return;
    if (b == kNoValue)
        Hide(dwRow);
    else
        SetU(dwRow, b);
}

void StateChanged(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber)
{
    if (Zunder.ops.pDebugSession == nullptr) {
        if (Zunder.run.bLastState == kZunderNoState)
            ResetStateTimer();
        else
            LogStateTransition(pTable, Zunder.run.bLastState, Zunder.run.bLastNumber, bCode, bNumber);
    }
    Zunder.run.bLastState = bCode;
    Zunder.run.bLastNumber = bNumber;
}

}  // namespace

int OnRxZ_50_07(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x07)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 7) return ShowAndFail(IDS_INVALID_LENGTH);
        StateText(StateTable(), d[0], 0, ZROW_OPERATING_STATE);
        for (int i = 0; i < 4; i++) SetBit(ZROW_FAULT_FLAG_FIRST + i, d[1], i);
        if (GetParAvail(60)) SetU(60, d[2] >> 4);
        if (GetParAvail(61)) SetU(61, d[2] & 0x0F);
        if (GetParAvail(62)) SetU(62, d[3]);
        StateChanged(StateTable(), d[0], 0);
    } else {
        const bool fShort = Version() == kV30 && dwL == 8;
        if (dwL != 9 && !fShort) return ShowAndFail(IDS_INVALID_LENGTH);
        NBusSetStateFlags(d[0], d[1]);
        StateText(aZunderStates, d[0], d[1], ZROW_OPERATING_STATE);
        for (int i = 0; i < 4; i++) SetBit(ZROW_FAULT_FLAG_FIRST + i, d[2], i);
        SetByteOrHide(60, d[3]);
        if (fShort) {
            Hide(61);
            SetByteOrHide(62, d[4]);
        } else {
            SetByteOrHide(61, d[4]);
            SetByteOrHide(62, d[5]);
        }
        StateChanged(aZunderStates, d[0], d[1]);
    }
    DeviceStateRow();
    return ZRX_OK;
}

int OnRxZ_50_0A(const BYTE* pb, DWORD cb)
{
    const DWORD kBurningRows = 8;
    if (!IsPage(pb, cb, 0x50, 0x0A)) {
        HideRange(41, 48);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 27) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    if (Cap(4, 3))
        for (DWORD i = 0; i < kBurningRows; i++) SetHoursMinutes(41 + i, W(d, 3 * i), d[3 * i + 2]);
    return ZRX_OK;
}

int OnRxZ_50_0B(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x0B)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 9) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetHoursMinutes(49, W(d, 0), d[2]);
    SetHoursMinutes(50, W(d, 3), d[5]);
    return ZRX_OK;
}

int OnRxZ_50_0C(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x0C)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != (Version() < kV30 ? 7u : 9u)) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetCounter(51, W(d, 0));
    SetCounter(52, W(d, 2));
    if (Version() >= kV30) SetCounter(54, W(d, 4));
    return ZRX_OK;
}

int OnRxZ_50_0F(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x0F)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const bool fShort = Version() == kV30 && dwL == 6;
    if (dwL != (Version() == kV30 ? 7u : 8u) && !fShort) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    if (Cap(1, 3)) SetU(3, d[0] / 2);
    if (Cap(1, 4)) SetD(4, d[1] * 0.05);
    if (Cap(1, 2)) {
        if (!Cap(2, 5))
            SetU(5, d[2] / 2);
        else if (!fShort)
            SetU(6, W(d, 2));
    }
    if (Cap(1, 5) && Version() > kV30 && !fShort) SetU(7, d[4] / 2);
    return ZRX_OK;
}

// Mended: the thresholds were read without a length test.
int OnRxZ_50_11(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x11)) {
        HideList({148, 149});
        return ZRX_OK;
    }
    if (cb < kPageData + 2) return ShowAndFail(IDS_INVALID_LENGTH);
    if (Cap(5, 6)) {
        SetI(148, pb[kPageData] - kOffset50);
        SetI(149, pb[kPageData + 1] - kOffset50);
    }
    return ZRX_OK;
}

int OnRxZ_50_12(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x12)) {
        Hide(53);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 6) return ShowAndFail(IDS_INVALID_LENGTH);
    SetHoursMinutes(53, W(pb, kPageData), pb[kPageData + 2]);
    return ZRX_OK;
}

int OnRxZ_50_13(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x13)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 7) return ShowAndFail(IDS_INVALID_LENGTH);
    SetD(36, W(pb, kPageData) * kMilli);
    SetU(37, W(pb, kPageData + 2));
    return ZRX_OK;
}

int OnRxZ_50_14(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x14)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 10) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetD(162, W(d, 0) * kMilli);
    if (Cap(2, 5))
        SetU(164, W(d, 2));
    else
        SetU(163, d[2] / 2);
    SetD(165, d[4] - kOffset50);
    SetD(166, d[5] - kOffset50);
    SetD(167, d[6] - kOffset50);
    return ZRX_OK;
}

// ---- identification -------------------------------------------------------------------

namespace {

// Rows of one identification page, and how a wrong length is reported.
void IdentWrong(DWORD dwFirstRow, std::initializer_list<DWORD> rows, bool fShowAlways)
{
    const bool fWasAvail = GetParAvail(dwFirstRow) != 0;
    for (DWORD r : rows) Hide(r);
    if (fWasAvail || fShowAlways) fShowError(hwndFrame, IDS_INVALID_LENGTH);
}

void HexAndChar(DWORD dwRow, const BYTE* d, DWORD cbHex, BYTE bChar, const wchar_t* pszTail)
{
    wchar_t sz[kTextChars];
    HexText(d, cbHex, sz, kTextChars);
    const size_t n = wcslen(sz);
    swprintf(sz + n, kTextChars - n, L"%c%ls", static_cast<wchar_t>(bChar), pszTail ? pszTail : L"");
    SetT(dwRow, sz);
}

void DateVersion(DWORD dwRow, const BYTE* d, bool fWithVersion)
{
    wchar_t sz[kTextChars];
    if (fWithVersion)
        swprintf(sz, kTextChars, L"%02X/%02X %X.%02X", d[0], d[1], d[2], d[3]);
    else
        swprintf(sz, kTextChars, L"%02X/%02X", d[0], d[1]);
    SetT(dwRow, sz);
}

void WeekdayDateVersion(DWORD dwRow, const BYTE* d)
{
    wchar_t szDay[kTextChars] = {};
    GetWeekdayText(d[0], szDay, kTextChars);
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%ls/%02X/%02X %X.%02X", szDay, d[1], d[2], d[3], d[4]);
    SetT(dwRow, sz);
}

int Ident51_01(const BYTE* d, DWORD dwL)
{
    if (Version() >= kV30 || dwL == 8) {
        if (dwL != 8) {
            IdentWrong(63, {63}, false);
            return ZRX_FAILED;
        }
        HexAndChar(63, d, 4, d[4], nullptr);
    } else {
        if (dwL != 7) {
            IdentWrong(63, {63}, false);
            return ZRX_FAILED;
        }
        HexAndChar(63, d, 3, d[3], nullptr);
    }
    return ZRX_OK;
}

int Ident51_02(const BYTE* d, DWORD dwL)
{
    const BYTE v = Version();
    if (v < kV30 && dwL == 7) {
        DateVersion(66, d, false);
        DateVersion(67, d + 2, false);
    } else if ((v == kV30 || v == kV31) && dwL == 9) {
        DateVersion(66, d, false);
        DateVersion(67, d + 2, true);
    } else if (v == kV32 && dwL == 13) {
        DateVersion(66, d, false);
        DateVersion(67, d + 2, true);
        DateVersion(68, d + 6, true);
    } else if (v > kV32 && dwL == 15) {
        DateVersion(66, d, false);
        WeekdayDateVersion(67, d + 2);
        WeekdayDateVersion(68, d + 7);
    } else if (v < kV32) {
        IdentWrong(66, {66, 67}, false);
    } else {
        IdentWrong(66, {66, 67, 68}, false);
    }
    return ZRX_OK;
}

int Ident51_03(const BYTE* d, DWORD dwL)
{
    if (dwL == 9) {
        wchar_t szTail[4];
        swprintf(szTail, 4, L"%02X", d[5]);
        HexAndChar(64, d, 4, d[4], szTail);
    } else if (Version() < kV30 && dwL == 7) {
        HexAndChar(64, d, 3, d[3], nullptr);
    } else if (Version() < kV30 && dwL == 8) {
        wchar_t szTail[2] = {static_cast<wchar_t>(L'0' + d[4]), L'\0'};
        HexAndChar(64, d, 3, d[3], szTail);
    } else {
        IdentWrong(64, {64}, false);
    }
    return ZRX_OK;
}

int IdentDate(DWORD dwRow, const BYTE* d, DWORD dwL)
{
    if (dwL != 6) {
        IdentWrong(dwRow, {dwRow}, false);
        return ZRX_OK;
    }
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%02X.%02X.%02X", d[0], d[1], d[2]);
    SetT(dwRow, sz);
    return ZRX_OK;
}

int IdentAllHex(DWORD dwRow, const BYTE* d, DWORD dwL, bool fShowAlways)
{
    if (dwL <= 3) {
        IdentWrong(dwRow, {dwRow}, fShowAlways);
        return ZRX_OK;
    }
    wchar_t sz[kTextChars];
    HexText(d, dwL - 3, sz, kTextChars);
    SetT(dwRow, sz);
    return ZRX_OK;
}

int Ident51_09(const BYTE* d, DWORD dwL)
{
    wchar_t sz[kTextChars];
    if (Version() < kV20) {
        if (dwL != 7) {
            IdentWrong(72, {72, 73}, false);
            return ZRX_OK;
        }
        HexText(d, 4, sz, kTextChars);
        SetT(72, sz);
        return ZRX_OK;
    }
    if (dwL <= 5) {
        IdentWrong(72, {72, 73}, false);
        return ZRX_OK;
    }
    const DWORD cbData = dwL - 3;
    HexText(d, cbData - 2, sz, kTextChars);
    SetT(72, sz);
    const wchar_t szSig[3] = {static_cast<wchar_t>(d[cbData - 2]), static_cast<wchar_t>(d[cbData - 1]), L'\0'};
    SetT(73, szSig);
    return ZRX_OK;
}

}  // namespace

int OnRxZ_Ident(const BYTE* pb, DWORD cb)
{
    if (cb < 2 || pb[0] != (0x51 | kPositiveBit)) return ZRX_OK;
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    // Every branch reads only the data bytes its length allows.
    switch (pb[1]) {
    case 0x01: return Ident51_01(d, dwL);
    case 0x02: return Ident51_02(d, dwL);
    case 0x03: return Ident51_03(d, dwL);
    case 0x04: return IdentDate(69, d, dwL);
    case 0x05: return IdentDate(70, d, dwL);
    case 0x06: return IdentAllHex(74, d, dwL, false);
    case 0x07: return IdentAllHex(71, d, dwL, true);
    case 0x09: return Ident51_09(d, dwL);
    default: return ZRX_OK;
    }
}

int OnRxZ_51_0D(const BYTE* pb, DWORD cb)
{
    if (IsPage(pb, cb, 0x51, 0x0D) && LengthByte(cb) == 8) {
        HexAndChar(65, pb + kPageData, 4, pb[kPageData + 4], nullptr);
        return ZRX_OK;
    }
    Hide(65);
    if (Version() > kV32) fShowError(hwndFrame, IDS_INVALID_RESPONSE);
    return ZRX_OK;
}

int OnRxZ_53_02(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x53, 0x02)) {
        HideRange(75, 78);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 17) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetD(75, W(d, 0) * kMilli);
    SetU(77, d[6]);
    SetD(76, W(d, 7) * kMilli);
    SetU(78, d[13]);
    return ZRX_OK;
}

// ---- fault memory --------------------------------------------------------------------------

int OnRxZ_FaultsCleared(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) return ZRX_OK;
    if (cb >= 1 && (pb[0] == (0x52 | kPositiveBit) || pb[0] == (0x56 | kPositiveBit))) ZunderSetRequest(ZREQ_FAULT_LIST);
    return ZRX_OK;
}

// Mended: a count above eight (the field holds up to 14 at its length) was
// stored and detailed into rows and codes past the eight slots.
int OnRxZ_56_01(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x56, 0x01)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (cb < kPageData + 1) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE n = pb[kPageData];
    if (LengthByte(cb) != 2u * n + 4u) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE nKept = n < kZunderFaultSlots ? n : static_cast<BYTE>(kZunderFaultSlots);
    const bool fChanged = nKept != Zunder.run.bFaultCount;
    Zunder.run.bFaultCount = nKept;
    for (DWORD k = 0; k < nKept; k++) {
        Zunder.run.abFaultCodes[k] = pb[kPageData + 1 + 2 * k];
        if (fChanged)
            for (DWORD r = 0; r < kZunderFaultSlotRows; r++) SetParAvail(SlotRow(k, r), 1);
    }
    for (DWORD k = nKept; k < kZunderFaultSlots; k++) Zunder.run.abFaultCodes[k] = 0;
    if (fChanged) {
        HideSlots(nKept);
        SetU(ZROW_FAULT_COUNT, nKept);
    }
    Zunder.run.iFaultDetail = 0;
    if (nKept > 0) ZunderSetRequest(ZREQ_FAULT_DETAIL);
    return ZRX_OK;
}

int OnRxZ_56_02(const BYTE* pb, DWORD cb)
{
    const BYTE kOldCode = 19;
    const BYTE kOldCodeShown = 35;
    if (!IsPage(pb, cb, 0x56, 0x02)) {
        ZunderSetRequest(ZREQ_FAULT_LIST);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 14) return ShowAndFail(IDS_INVALID_LENGTH);
    const DWORD k = Zunder.run.iFaultDetail;
    if (k >= kZunderFaultSlots) return ZRX_OK;
    const BYTE* d = pb + kPageData;
    SetU(SlotRow(k, 0), Version() < kV30 && d[0] == kOldCode ? kOldCodeShown : d[0]);
    SetU(SlotRow(k, 1), d[1]);
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%02X", static_cast<unsigned>(d[0]));
    SetT(SlotRow(k, 2), sz);
    SetU(SlotRow(k, 3), d[2]);
    StateText(aZunderStates, d[3], d[4], SlotRow(k, 5));
    SetI(SlotRow(k, 4), d[5] - kOffset50);
    SetD(SlotRow(k, 6), W(d, 6) * kMilli);
    swprintf(sz, kTextChars, L"%d:%02d", static_cast<int>(W(d, 8)), static_cast<int>(d[10]));
    SetT(SlotRow(k, 7), sz);
    Zunder.run.iFaultDetail++;
    if (Zunder.run.iFaultDetail >= Zunder.run.bFaultCount || Zunder.run.iFaultDetail >= kZunderFaultSlots)
        return ZRX_OK;
    ZunderSetRequest(ZREQ_FAULT_DETAIL);
    return ZRX_NOT_DONE;
}

// ---- CO2 -------------------------------------------------------------------------------------

namespace {

int CO2Result(bool fFailed, int iResult)
{
    Zunder.run.fCO2Failed = fFailed;
    SetEvent(Zunder.hevCO2Job);
    return iResult;
}

}  // namespace

int OnRxZ_57_01(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x57, 0x01)) {
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        return CO2Result(true, ZRX_FAILED);
    }
    if (LengthByte(cb) != 6) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    SetU(ZROW_CO2_VALUE, pb[kPageData]);
    SetU(ZROW_CO2_MIN, pb[kPageData + 1]);
    SetU(ZROW_CO2_MAX, pb[kPageData + 2]);
    return CO2Result(false, ZRX_OK);
}

int OnRxZ_CO2Step(const BYTE* pb, DWORD cb)
{
    if (cb < 1 || pb[0] != (0x57 | kPositiveBit)) return CO2Result(true, ZRX_OK);
    if (LengthByte(cb) != 3) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    ZunderSetRequest(ZREQ_CO2_VALUES);
    return CO2Result(false, ZRX_OK);
}

int OnRxZ_57_05(const BYTE* pb, DWORD cb)
{
    const BYTE kQueryDone = 0;
    const BYTE kQueryFailed = 0xFF;
    if (!IsPage(pb, cb, 0x57, 0x05)) return CO2Result(true, ZRX_OK);
    if (LengthByte(cb) != 4) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    const BYTE b = pb[kPageData];
    Zunder.run.fCO2Done = b == kQueryDone;
    ZunderSetRequest(ZREQ_CO2_VALUES);
    return CO2Result(b == kQueryFailed, ZRX_OK);
}

int OnRxZ_CO2Old(const BYTE* pb, DWORD cb)
{
    if (cb < 1 || pb[0] != (0x53 | kPositiveBit)) return CO2Result(true, ZRX_OK);
    if (LengthByte(cb) != 3) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    return CO2Result(false, ZRX_OK);
}

// ---- debug -----------------------------------------------------------------------------------

int OnRxZ_Debug(const BYTE* pb, DWORD cb)
{
    const DWORD kDebugLength = 11;
    DebugSession* p = Zunder.ops.pDebugSession;
    if (!p) return ZRX_OK;
    if (!IsAnswer(pb, cb, 0x60)) {
        Zunder.ops.pDebugSession = nullptr;
        return ShowAndFail(IDS_DEBUG_NOT_STARTED);
    }
    if (cb >= 2 && pb[1] == 1) {
        if (LengthByte(cb) != kDebugLength) {
            Zunder.ops.pDebugSession = nullptr;
            return ShowAndFail(IDS_INVALID_LENGTH);
        }
        const BYTE* d = pb + kPageData;
        p->iLastState = d[0];
        p->wRunTimeSet = W(d, 1);
        p->wRunTimeAct = W(d, 3);
        p->iCurState = d[5];
        p->wLastJump = d[6];
        if (d[7] == 0) {
            p->wMode = 0;
            p->wRequest = 1;
        }
    }
    if (p->hwndNotify) PostMessageW(p->hwndNotify, WM_DEBUG_UPDATE, 0, 0);
    if (p->wMode == 0 && p->wRequest == 0) Zunder.ops.pDebugSession = nullptr;
    return ZRX_OK;
}

// ---- extended pages (60 xx) ------------------------------------------------------------------
// Mended: these pages were decoded without length tests; each now checks
// the bytes its rows need, and a short answer is "Invalid message length!"
// instead of stale bytes of an earlier answer.

namespace {

bool ShortPage(DWORD cb, DWORD cbDataNeeded)
{
    return cb < kPageData + cbDataNeeded;
}

}  // namespace

int OnRxZ_60_98(const BYTE* pb, DWORD cb)
{
    if (IsPage(pb, cb, 0x60, 0x98) && LengthByte(cb) == 5) {
        SetD(160, SW(pb, kPageData) * kMilli);
        return ZRX_OK;
    }
    Hide(160);
    Zunder.run.fGlowPlugPage = FALSE;
    return ZRX_OK;
}

int OnRxZ_60_99(const BYTE* pb, DWORD cb)
{
    const DWORD kLongForm = 23;
    const DWORD kLongerForm = 25;
    if (!IsPage(pb, cb, 0x60, 0x99)) {
        HideRange(150, 159);
        HideList({161, 171, 172, 173});
        Zunder.run.fTemperaturePage = FALSE;
        return ZRX_OK;
    }
    if (ShortPage(cb, 16)) {
        HideRange(150, 159);
        HideList({161, 171, 172, 173});
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    HideList({150, 151, 152, 156});
    SetD(172, SW(d, 0) * kDeci);
    SetD(173, SW(d, 2) * kDeci);
    SetD(153, SW(d, 4) * kDeci);
    SetD(171, SW(d, 8) * kDeci);
    SetD(154, SW(d, 10) * kDeci);
    SetD(157, SW(d, 12) * kDeci);
    SetU(159, d[14]);
    SetU(158, d[15]);
    if (LengthByte(cb) >= kLongForm)
        SetD(155, SW(d, 16) * kDeci);
    else
        Hide(155);
    if (LengthByte(cb) >= kLongerForm)
        SetD(161, SW(d, 18) * kDeci);
    else
        Hide(161);
    return ZRX_OK;
}

int OnRxZ_60_9D(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x60, 0x9D)) {
        HideRange(174, 181);
        Zunder.run.fQuillon = FALSE;
        return ZRX_FAILED;
    }
    if (ShortPage(cb, 9)) {
        HideRange(174, 181);
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    SetD(174, SW(d, 0) * kDeci);
    SetD(175, SW(d, 2) * kDeci);
    SetD(176, SW(d, 4) * kMilli);
    SetU(177, d[6]);
    SetU(178, d[7]);
    ModeText(d[7], 179);
    SetU(180, d[8]);
    ModeText(d[8], 181);
    return ZRX_OK;
}

int OnRxZ_60_9E(const BYTE* pb, DWORD cb)
{
    const DWORD kPairs = 10;
    if (!IsPage(pb, cb, 0x60, 0x9E)) {
        HideRange(182, 192);
        Zunder.run.fQuillon = FALSE;
        return ZRX_FAILED;
    }
    if (ShortPage(cb, 1 + 2 * kPairs)) {
        HideRange(182, 192);
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    ModeText(d[0], 182);
    for (DWORD i = 0; i < kPairs; i++) SetD(183 + i, SW(d, 1 + 2 * i) * kDeci);
    return ZRX_OK;
}

int OnRxZ_60_9F(const BYTE* pb, DWORD cb)
{
    const int kBits = 8;
    if (!IsPage(pb, cb, 0x60, 0x9F)) {
        HideRange(193, 209);
        return ZRX_OK;
    }
    if (ShortPage(cb, 3)) {
        HideRange(193, 209);
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    for (int i = 0; i < kBits; i++) {
        SetBit(193 + i, d[0], i);
        SetBit(201 + i, d[1], i);
    }
    wchar_t sz[8];
    swprintf(sz, 8, L"%d", static_cast<int>(d[2]));
    SetT(209, sz);
    return ZRX_OK;
}

int OnRxZ_60_A0(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x60, 0xA0) || ShortPage(cb, 4)) {
        HideList({168, 169});
        Zunder.run.fEmfPage = FALSE;
        return ZRX_OK;
    }
    SetD(168, SW(pb, kPageData) * kCenti);
    SetD(169, SW(pb, kPageData + 2) * kCenti);
    return ZRX_OK;
}
