// Identification answers of the N-Bus module: version, device name and
// capability bytes, which decide every later layout and row, the
// identification pages of the versions below 4.0 and the identifier lists
// 51 31 / 51 30 from 4.0.
#include "devices/nbus/nbus_answers.h"

#include <cstring>
#include <initializer_list>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/trace.h"

static const char kTraceSource[] = "NBusIdent";


#define NO kIdNoRow
// Identifier, size, row, group, default, dependent rows.
const IdentifierCfg aNBusIdent_IdentifierCfg[kNBusIdentCfgCount] = {
    {0x01, 21, 339, 0, 0, {64, NO, NO, NO}},
    {0x02, 2, 340, 0, 0, {67, NO, NO, NO}},
    {0x03, 3, 341, 0, 0, {68, NO, NO, NO}},
    {0x04, 2, 342, 0, 0, {NO, NO, NO, NO}},
    {0x05, 3, 343, 0, 0, {68, NO, NO, NO}},
    {0x06, 21, 344, 0, 0, {65, NO, NO, NO}},
    {0x07, 3, 345, 0, 0, {70, NO, NO, NO}},
    {0x08, 3, 346, 0, 0, {71, NO, NO, NO}},
    {0x09, 21, 347, 0, 0, {72, NO, NO, NO}},
    {0x0A, 1, 348, 0, 0, {NO, NO, NO, NO}},
    {0x0B, 5, 349, 0, 0, {73, NO, NO, NO}},
    {0x0C, 2, 350, 0, 0, {74, NO, NO, NO}},
    {0x0D, 1, 351, 0, 0, {0, NO, NO, NO}},
    {0x0E, 8, 352, 0, 0, {1, NO, NO, NO}},
    {0x0F, 21, 353, 0, 0, {66, NO, NO, NO}},
    {0x10, 1, 354, 0, 0, {27, NO, NO, NO}},
    {0x11, 1, 355, 0, 0, {28, NO, NO, NO}},
    {0x12, 1, 356, 0, 0, {29, NO, NO, NO}},
    {0x13, 1, 357, 0, 0, {30, NO, NO, NO}},
    {0x14, 1, 358, 0, 0, {NO, NO, NO, NO}},
    {0x15, 1, 359, 0, 0, {157, NO, NO, NO}},
    {0x15, 1, 360, 0, 0, {158, NO, NO, NO}},
    {0x16, 1, 361, 0, 0, {NO, NO, NO, NO}},
    {0x17, 21, 362, 0, 0, {NO, NO, NO, NO}},
    {0x18, 2, 363, 0, 0, {NO, NO, NO, NO}},
    {0x19, 2, 364, 0, 0, {NO, NO, NO, NO}},
};
#undef NO

namespace {

const BYTE kCmdIdent = 0x51;
const BYTE kCmdThresholds = 0x53;

const UINT kIdsVersionNotImplemented = 22004;
const UINT kIdsFlashLoader = 22002;
const UINT kIdsSelectQuillon = 22082;

const BYTE kVersionMin = 0x10;
const BYTE kVersionMax = 0x99;
const BYTE kAdapterFallbackVersion = 0x32;  // last version the adapter knows without 0x48
const DWORD kWeekdayChars = 32;
const DWORD kLongTextChars = 600;            // hex of up to 250 data bytes and more
const DWORD kNameBytes = 8;
const DWORD kIdentTextField = 21;
const int kProtColorError = 3;
const int kTempOffsetC = 50;

// Rows whose identifier tables come with the status identifiers: below 4.0
// the unit has no identifier lists, so all of them are withdrawn.
const DWORD kStatusIdFirstRow = 202;
const DWORD kStatusIdLastRow = 338;

// Makes the page's rows unavailable; true when the first was still available.
BOOL HideRows(const DWORD* pRows, DWORD nRows)
{
    BOOL fWasAvailable = GetParAvail(pRows[0]) != 0;
    for (DWORD i = 0; i < nRows; i++) NBusHide(pRows[i]);
    return fWasAvailable;
}

// The rule of the old identification pages for a wrong length.
void WrongLengthPage(const DWORD* pRows, DWORD nRows)
{
    if (HideRows(pRows, nRows)) fShowError(hwndFrame, kIdsInvalidLength);
}

// Appends upper-case hex of bytes [iFirst, iLast] (inclusive) to psz.
void AppendHex(wchar_t* psz, DWORD cch, const BYTE* pb, DWORD iFirst, DWORD iLast)
{
    const wchar_t kHexDigits[] = L"0123456789ABCDEF";
    size_t n = wcslen(psz);
    for (DWORD i = iFirst; i <= iLast && n + 2 < cch; i++) {
        psz[n++] = kHexDigits[pb[i] >> 4];
        psz[n++] = kHexDigits[pb[i] & 0x0F];
    }
    psz[n] = 0;
}

void AppendChar(wchar_t* psz, DWORD cch, BYTE b)
{
    size_t n = wcslen(psz);
    if (n + 1 < cch) {
        psz[n] = static_cast<wchar_t>(b);
        psz[n + 1] = 0;
    }
}

// Bytes [iFirst, iFirst + cMax) as characters up to the first zero byte.
void BytesToText(wchar_t* psz, DWORD cch, const BYTE* pb, DWORD iFirst, DWORD cMax)
{
    psz[0] = 0;
    for (DWORD i = 0; i < cMax && pb[iFirst + i] != 0; i++) AppendChar(psz, cch, pb[iFirst + i]);
}

void SetVersionText(DWORD dwRow, BYTE bVersion)
{
    wchar_t sz[kNBusShortTextChars];
    swprintf(sz, kNBusShortTextChars, L"%d.%d", bVersion >> 4, bVersion & 0x0F);
    NBusSetText(dwRow, sz);
}

void ReportVersionMismatch(BOOL fLength)
{
    if (NBus.fProbe) {
        NBus.run.fProbeMismatch = TRUE;
        return;
    }
    if (!fLength) NBus.run.fNoReconnect = TRUE;
    fShowError(hwndFrame, fLength ? kIdsInvalidLength : kIdsVersionNotImplemented);
}

void PresetBelow30(BYTE v)
{
    const DWORD kRows[] = {9, 11, 12, 13, 14, 16, 6, 2, 21, 19, 26, 35, 36, 55, 77, 78, 79, 66};
    const DWORD kFaultSlotFirst = 81, kFaultSlotLast = 152;
    const DWORD kCO2MinRow = 154, kCO2MaxRow = 155;
    const DWORD kOldCO2Min = 1, kOldCO2Max = 254;
    memset(NBus.run.abNBusCapability, 0, sizeof(NBus.run.abNBusCapability));
    NBusHideRange(kFaultSlotFirst, kFaultSlotLast);
    for (DWORD r : kRows) NBusHide(r);
    NBusHideRange(42, 49);
    NBusSetDword(kCO2MinRow, kOldCO2Min);
    NBusSetDword(kCO2MaxRow, kOldCO2Max);
    if (v < 0x20) {
        const DWORD kRowsV1[] = {24, 50, 51, 52, 53, 74};
        for (DWORD r : kRowsV1) NBusHide(r);
    }
}

void PresetByVersion(BYTE v)
{
    if (v < 0x30) PresetBelow30(v);
    if (v < 0x32) {
        const DWORD kRows[] = {157, 158, 69};
        for (DWORD r : kRows) NBusHide(r);
    }
    if (v < 0x33) {
        const DWORD kRows[] = {37, 38, 54};
        for (DWORD r : kRows) NBusHide(r);
        NBusHideRange(171, 176);
    }
    if (v < 0x40) {
        NBusHideRange(kStatusIdFirstRow, kStatusIdLastRow);
        for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg) NBusHide(c.wRow);
        NBusHide(22);
    } else {
        const DWORD kRows[] = {182, 55, 40, 67, 68, 72, 69, 27, 28, 29, 30};
        for (DWORD r : kRows) NBusHide(r);
    }
    if (v >= 0x32) NBusHideRange(183, 201);
    BOOL fPages = v >= 0x31;
    NBus.run.fPage6098 = fPages;
    NBus.run.fPage6099 = fPages;
    NBus.run.fPage60A0 = fPages;
    if (!fPages) {
        NBusHideRange(159, 170);
        NBusHideRange(177, 180);
    }
}

void HideIf(BOOL fCondition, std::initializer_list<DWORD> rows)
{
    if (!fCondition) return;
    for (DWORD r : rows) NBusHide(r);
}

void PresetByCapability()
{
    BOOL c13 = NBusCap(1, 3), c21 = NBusCap(2, 1);
    HideIf(!c13, {34, 3, 18});
    HideIf(!c13 && !c21, {19});
    HideIf(c13 && c21, {34, 3, 18});
    HideIf(c13 && !c21, {19});
    HideIf(!NBusCap(1, 4), {4, 20});
    HideIf(!NBusCap(2, 2), {21, 22});
    HideIf(!NBusCap(1, 6), {24});
    HideIf(NBusCap(1, 2) && NBusCap(2, 5), {5});
    HideIf(NBusCap(1, 2) && !NBusCap(2, 5), {6});
    HideIf(!NBusCap(1, 2), {5, 6, 17});
    HideIf(!NBusCap(1, 5), {7, 23});
    HideIf(!NBusCap(0, 4), {8});
    HideIf(!NBusCap(0, 5), {9});
    HideIf(!NBusCap(0, 6), {54, 10});
    HideIf(!NBusCap(1, 1), {11});
    HideIf(!NBusCap(1, 0), {12});
    HideIf(!NBusCap(2, 4), {13});
    HideIf(!NBusCap(2, 3), {14});
    HideIf(!NBusCap(0, 7), {16});
    HideIf(!NBusCap(3, 5), {28});
    HideIf(NBusCap(4, 4), {36});
    HideIf(!NBusCap(4, 4), {35});
    if (!NBusCap(4, 3)) NBusHideRange(42, 49);
    HideIf(!NBusCap(3, 1), {153, 154, 155});
    HideIf(!NBusCap(4, 7), {26});
    HideIf(!NBusCap(4, 6), {25});
    HideIf(!NBusCap(5, 5), {15});
    HideIf(!NBusCap(5, 6), {157, 158});
    HideIf(!NBusCap(5, 7), {37, 38});
    HideIf(NBusCap(6, 1) && NBusCap(2, 5), {172});
    HideIf(NBusCap(6, 1) && !NBusCap(2, 5), {173});
    if (!NBusCap(6, 1)) NBusHideRange(171, 176);
}

BOOL fStartsWith(const char* pszName, const char* pszPrefix)
{
    return strncmp(pszName, pszPrefix, strlen(pszPrefix)) == 0;
}

// First record of bId, or nullptr: an identifier the table does not hold
// must never index a row.
const IdentifierCfg* FindIdentCfg(BYTE bId, DWORD* pcbValue)
{
    const IdentifierCfg* pFirst = nullptr;
    DWORD cb = 0;
    for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg) {
        if (c.bId != bId) continue;
        if (!pFirst) pFirst = &c;
        cb += c.bSize;
    }
    *pcbValue = cb;
    return pFirst;
}

// Identification rows carry flag 0x40: their old single-page rows give way.
void HideDependants(const IdentifierCfg& c)
{
    for (WORD w : c.awDependants)
        if (w != kIdNoRow) NBusHide(w);
}

void StoreIdentText(const IdentifierCfg& c, const wchar_t* psz, BOOL fDependants = TRUE)
{
    SetParAvail(c.wRow, 1);
    NBusSetText(c.wRow, psz);
    if (fDependants) HideDependants(c);
}

void StoreIdentNumber(const IdentifierCfg& c, DWORD dwValue)
{
    SetParAvail(c.wRow, 1);
    NBusSetDword(c.wRow, dwValue);
    HideDependants(c);
}

void LoadText(UINT id, wchar_t* psz, DWORD cch)
{
    psz[0] = 0;
    LoadStringW(hResInstance, id, psz, static_cast<int>(cch));
}

// One identifier item; pv points at its value (the caller checked its size).
void DecodeIdentItem(const IdentifierCfg& c, const BYTE* pv, DWORD cbValue)
{
    wchar_t sz[kLongTextChars] = L"";
    wchar_t szDay[kWeekdayChars];
    switch (c.bId) {
    case 0x01: case 0x06: case 0x09: case 0x0F:
        BytesToText(sz, kLongTextChars, pv, 0, kIdentTextField);
        return StoreIdentText(c, sz);
    case 0x02:
        swprintf(sz, kLongTextChars, L"%02X/%02X", pv[0], pv[1]);
        return StoreIdentText(c, sz);
    case 0x03:
        GetWeekdayText(pv[0], szDay, kWeekdayChars);
        swprintf(sz, kLongTextChars, L"%ls/%02X/%02X", szDay, pv[1], pv[2]);
        return StoreIdentText(c, sz);
    case 0x04: case 0x18: case 0x19:
        swprintf(sz, kLongTextChars, L"%02X.%02X", pv[0], pv[1]);
        return StoreIdentText(c, sz, FALSE);
    case 0x05:
        swprintf(sz, kLongTextChars, L"%02X.%02X.%02X", pv[0], pv[1], pv[2]);
        return StoreIdentText(c, sz);
    case 0x07: case 0x08:
        swprintf(sz, kLongTextChars, L"%02X/%02X/%02X", pv[0], pv[1], pv[2]);
        return StoreIdentText(c, sz);
    case 0x0A: case 0x0B:
        AppendHex(sz, kLongTextChars, pv, 0, cbValue - 1);
        StoreIdentText(c, sz);
        if (c.bId == 0x0B) NBusHideRange(181, 181);
        return;
    case 0x0C:
        AppendChar(sz, kLongTextChars, pv[0]);
        AppendChar(sz, kLongTextChars, pv[1]);
        return StoreIdentText(c, sz);
    case 0x0D:
        bNBusVersion = pv[0];
        SetParAvail(c.wRow, 1);
        SetVersionText(c.wRow, pv[0]);
        return HideDependants(c);
    case 0x0E:
        for (DWORD i = 0; i < cbValue; i++) AppendChar(sz, kLongTextChars, pv[i]);
        return StoreIdentText(c, sz);
    case 0x10:
        LoadText(NBusFuelTypeTextId(pv[0]), sz, kLongTextChars);
        return StoreIdentText(c, sz);
    case 0x11: return StoreIdentNumber(c, pv[0] & 1);
    case 0x12: case 0x14: return StoreIdentNumber(c, pv[0]);
    case 0x13: return StoreIdentText(c, NBusShorteningFactorText(pv[0]));
    case 0x15:
        NBusSetSWord(359, pv[0] - kTempOffsetC);
        NBusSetSWord(360, pv[1] - kTempOffsetC);
        return;
    case 0x16:
        LoadText(NBusBusStatusTextId(pv[0]), sz, kLongTextChars);
        return StoreIdentText(c, sz);
    case 0x17:
        BytesToText(sz, kLongTextChars, pv, 0, kIdentTextField);
        if (sz[0] == 0) return NBusHide(c.wRow);
        return StoreIdentText(c, sz, FALSE);
    default:
        return;
    }
}

}  // namespace

BYTE NBusAdapterVersionByte(BYTE bVersion, BOOL f48Supported)
{
    return (f48Supported || bVersion < 0x41) ? bVersion : kAdapterFallbackVersion;
}

BOOL fIdInAnswerList(const BYTE* pbAnswer, DWORD cbAnswer, BYTE bId)
{
    for (DWORD i = 2; i < cbAnswer; i++) {
        if (pbAnswer[i] == bId) return TRUE;
        if (pbAnswer[i] > bId) return FALSE;
    }
    return FALSE;
}

int OnRx_51_0A(const BYTE* pb, DWORD cb)
{
    const DWORD kVersionL = 4;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return NRX_FAILED;
    if (NBusAnswerL(cb) != kVersionL) {
        ReportVersionMismatch(TRUE);
        return NRX_LINK_ERROR;
    }
    BYTE v = pb[2];
    bNBusVersion = v;
    SetVersionText(0, v);
    NBus.link.SetAdapterBlock(NBusAdapterVersionByte(v, NBus.run.fNBus48Supported), 0);
    if (v < kVersionMin || v > kVersionMax) {
        ReportVersionMismatch(FALSE);
        return NRX_LINK_ERROR;
    }
    PresetByVersion(v);
    return NRX_OK;
}

int OnRx_51_0B(const BYTE* pb, DWORD cb)
{
    const DWORD kNameL = 11;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return NRX_FAILED;
    if (NBusAnswerL(cb) != kNameL) return NBusWrongLength();
    char szName[kNameBytes + 1] = {};
    memcpy(szName, pb + 2, kNameBytes);
    for (int i = kNameBytes - 1; i >= 0 && szName[i] == ' '; i--) szName[i] = 0;
    wchar_t szText[kNameBytes + 1] = L"";
    for (DWORD i = 0; i < kNameBytes && szName[i]; i++)
        AppendChar(szText, kNameBytes + 1, static_cast<BYTE>(szName[i]));
    NBusSetText(1, szText);
    if (fStartsWith(szName, "LOAD")) {
        fShowError(hwndFrame, kIdsFlashLoader);
        return NRX_LINK_ERROR;
    }
    if (fStartsWith(szName, "QLX-270")) {
        if (NBus.fProbe) return NRX_LINK_ERROR;
        NBus.run.fProbeMatch = TRUE;
        NBus.run.fNoReconnect = TRUE;
        fShowError(hwndFrame, kIdsSelectQuillon);
        return NRX_LINK_ERROR;
    }
    NBus.run.fProbeMatch = TRUE;
    NBus.run.fNoReconnect = TRUE;
    const BYTE kCO2VariantVersion = 0x31;
    NBus.run.fCO2Variant = (fStartsWith(szName, "KV3916") || fStartsWith(szName, "KV3928")) &&
                      bNBusVersion == kCO2VariantVersion;
    return NRX_OK;
}

int OnRx_51_0C(const BYTE* pb, DWORD cb)
{
    const DWORD kMinL = 3, kMaxL = kMinL + kNBusCapabilityBytes;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return NRX_FAILED;
    DWORD dwL = NBusAnswerL(cb);
    if (dwL < kMinL || dwL > kMaxL) return NBusWrongLength();
    DWORD cbCaps = dwL - kMinL;
    memset(NBus.run.abNBusCapability, 0, sizeof(NBus.run.abNBusCapability));
    memcpy(NBus.run.abNBusCapability, pb + 2, cbCaps);
    wchar_t sz[kNBusShortTextChars] = L"";
    if (cbCaps) AppendHex(sz, kNBusShortTextChars, pb, 2, 1 + cbCaps);
    NBusSetText(2, sz);
    PresetByCapability();
    return NRX_OK;
}

int OnRx_51_01(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {64};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    wchar_t sz[kNBusShortTextChars] = L"";
    if (dwL == 8) {
        AppendHex(sz, kNBusShortTextChars, pb, 2, 5);
        AppendChar(sz, kNBusShortTextChars, pb[6]);
    } else if (dwL == 7 && bNBusVersion < 0x30) {
        AppendHex(sz, kNBusShortTextChars, pb, 2, 4);
        AppendChar(sz, kNBusShortTextChars, pb[5]);
    } else {
        WrongLengthPage(kRows, 1);
        return NRX_LINK_ERROR;
    }
    NBusSetText(64, sz);
    return NRX_OK;
}

int OnRx_51_02(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    const DWORD kRows[] = {67, 68, 69};
    DWORD nRows = v >= 0x32 ? 3 : 2;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, nRows);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    DWORD dwExpected = v >= 0x33 ? 15 : v == 0x32 ? 13 : v >= 0x30 ? 9 : 7;
    if (dwL != dwExpected) {
        WrongLengthPage(kRows, nRows);
        return NRX_OK;
    }
    wchar_t sz[kNBusShortTextChars];
    wchar_t szDay[kWeekdayChars];
    if (v < 0x30) {
        swprintf(sz, kNBusShortTextChars, L"%X/%X", pb[2], pb[3]);
        NBusSetText(67, sz);
        swprintf(sz, kNBusShortTextChars, L"%02X/%02X", pb[4], pb[5]);
        NBusSetText(68, sz);
        return NRX_OK;
    }
    swprintf(sz, kNBusShortTextChars, L"%02X/%02X", pb[2], pb[3]);
    NBusSetText(67, sz);
    if (v >= 0x33) {
        for (DWORD i = 0; i < 2; i++) {
            DWORD k = 4 + 5 * i;
            GetWeekdayText(pb[k], szDay, kWeekdayChars);
            swprintf(sz, kNBusShortTextChars, L"%ls/%02X/%02X %X.%02X", szDay, pb[k + 1], pb[k + 2],
                     pb[k + 3], pb[k + 4]);
            NBusSetText(68 + i, sz);
        }
        return NRX_OK;
    }
    DWORD nDates = v == 0x32 ? 2 : 1;
    for (DWORD i = 0; i < nDates; i++) {
        DWORD k = 4 + 4 * i;
        swprintf(sz, kNBusShortTextChars, L"%02X/%02X %X.%02X", pb[k], pb[k + 1], pb[k + 2], pb[k + 3]);
        NBusSetText(68 + i, sz);
    }
    return NRX_OK;
}

int OnRx_51_03(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {65};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    BOOL fOld = bNBusVersion < 0x30;
    wchar_t sz[kNBusShortTextChars] = L"";
    if (dwL == 9) {
        AppendHex(sz, kNBusShortTextChars, pb, 2, 5);
        AppendChar(sz, kNBusShortTextChars, pb[6]);
        AppendHex(sz, kNBusShortTextChars, pb, 7, 7);
    } else if (fOld && (dwL == 7 || dwL == 8)) {
        const BYTE kDigitBase = 0x30;
        AppendHex(sz, kNBusShortTextChars, pb, 2, 4);
        AppendChar(sz, kNBusShortTextChars, pb[5]);
        if (dwL == 8) AppendChar(sz, kNBusShortTextChars, static_cast<BYTE>(pb[6] + kDigitBase));
    } else {
        WrongLengthPage(kRows, 1);
        return NRX_OK;
    }
    NBusSetText(65, sz);
    return NRX_OK;
}

static int DateCodePage(const BYTE* pb, DWORD cb, DWORD dwRow)
{
    const DWORD kRows[] = {dwRow};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) != 6) {
        WrongLengthPage(kRows, 1);
        return NRX_OK;
    }
    wchar_t sz[kNBusShortTextChars];
    swprintf(sz, kNBusShortTextChars, L"%02X.%02X.%02X", pb[2], pb[3], pb[4]);
    NBusSetText(dwRow, sz);
    return NRX_OK;
}

int OnRx_51_04(const BYTE* pb, DWORD cb)
{
    return DateCodePage(pb, cb, 70);
}

int OnRx_51_05(const BYTE* pb, DWORD cb)
{
    return DateCodePage(pb, cb, 71);
}

int OnRx_51_06(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {75};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) < 4) {
        WrongLengthPage(kRows, 1);
        return NRX_OK;
    }
    wchar_t sz[kLongTextChars] = L"";
    AppendHex(sz, kLongTextChars, pb, 2, cb - 1);
    NBusSetText(75, sz);
    return NRX_OK;
}

int OnRx_51_07(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        NBusHide(72);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) < 4) {
        NBusHide(72);
        fShowError(hwndFrame, kIdsInvalidLength);
        return NRX_OK;
    }
    wchar_t sz[kLongTextChars] = L"";
    if (bNBusVersion < 0x30)
        AppendHex(sz, kLongTextChars, pb, 2, cb - 1);
    else
        for (DWORD i = 2; i < cb; i++) AppendChar(sz, kLongTextChars, pb[i]);
    NBusSetText(72, sz);
    return NRX_OK;
}

int OnRx_51_09(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {73, 74};
    BOOL fNew = bNBusVersion >= 0x20;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 2);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    if (fNew ? dwL < 6 : dwL != 7) {
        WrongLengthPage(kRows, 2);
        return NRX_OK;
    }
    wchar_t sz[kLongTextChars] = L"";
    if (!fNew) {
        AppendHex(sz, kLongTextChars, pb, 2, 5);
        NBusSetText(73, sz);
        return NRX_OK;
    }
    AppendHex(sz, kLongTextChars, pb, 2, dwL - 4);
    NBusSetText(73, sz);
    sz[0] = 0;
    AppendChar(sz, kLongTextChars, pb[dwL - 3]);
    AppendChar(sz, kLongTextChars, pb[dwL - 2]);
    NBusSetText(74, sz);
    return NRX_OK;
}

int OnRx_51_0D(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdIdent) || NBusAnswerL(cb) != 8) {
        NBusHide(66);
        if (bNBusVersion >= 0x33) fShowError(hwndFrame, kIdsInvalidResponse);
        return NRX_OK;
    }
    wchar_t sz[kNBusShortTextChars] = L"";
    AppendHex(sz, kNBusShortTextChars, pb, 2, 5);
    AppendChar(sz, kNBusShortTextChars, pb[6]);
    NBusSetText(66, sz);
    return NRX_OK;
}

int OnRx_53_02(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {76, 77, 78, 79};
    if (!NBusIsAnswer(pb, cb, kCmdThresholds)) {
        HideRows(kRows, 4);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) != 17) {
        WrongLengthPage(kRows, 4);
        return NRX_OK;
    }
    NBusSetDouble(76, NBusWord(pb, 2) * 0.001);
    NBusSetDword(78, pb[8]);
    NBusSetDouble(77, NBusWord(pb, 9) * 0.001);
    NBusSetDword(79, pb[15]);
    return NRX_OK;
}

int OnRx_51_31(const BYTE* pb, DWORD cb)
{
    for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg)
        if (!fIdInAnswerList(pb, cb, c.bId)) NBusHide(c.wRow);
    NBus.run.cbIdentIds = cb < kNBusIdentCopyBytes ? cb : kNBusIdentCopyBytes;
    memset(NBus.run.abIdentIds, 0, sizeof(NBus.run.abIdentIds));
    if (pb) memcpy(NBus.run.abIdentIds, pb, NBus.run.cbIdentIds);
    return NRX_OK;
}

int OnRx_51_30(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return NBusNotAnAnswer();
    DWORD i = 2;
    while (i < cb) {
        DWORD cbValue = 0;
        const IdentifierCfg* pCfg = FindIdentCfg(pb[i], &cbValue);
        if (!pCfg) {
            TRACE_FORMAT(kTraceSource, "51 30: unknown identifier 0x%02X at byte %lu", pb[i],
                         static_cast<unsigned long>(i));
            AddProtocolLineById(kIdsInvalidResponse, kProtColorError);
            return NRX_OK_NOTED;
        }
        // An item cut short would take its value from an earlier answer.
        if (i + cbValue >= cb) return NBusWrongLength();
        DecodeIdentItem(*pCfg, pb + i + 1, cbValue);
        i += 1 + cbValue;
    }
    return NRX_OK;
}
