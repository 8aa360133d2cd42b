// The value store of the parameter base: conversion of a module's input to
// the parameter's format, widening of the display range, change detection,
// and conversion back to the shape a reader asks for. No allocation happens
// here: every conversion goes through fixed local buffers.
#include "core/parvalues.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/parbase.h"
#include "core/textutil.h"

using namespace parbase_detail;

namespace {

// Local buffers: decimal text of a number (and a text read as a number),
// hexadecimal digits of a PVK_HEX store.
const DWORD kNumberTextChars = 256;
const DWORD kHexDigitsMax = 255;

const DWORD kByteBytes = 1;
const DWORD kWordBytes = 2;
const DWORD kDwordBytes = 4;
const DWORD kDoubleBytes = 8;
const int kDecimalBase = 10;

// Beyond these a double no longer fits a 64-bit integer.
const double kInt64Ceiling = 9223372036854775807.0;
const double kInt64Floor = -9223372036854775808.0;
const double kInt32Max = 2147483647.0;
const double kInt32Min = -2147483648.0;
const double kUint32Max = 4294967295.0;

// A double stored into a text parameter (no caller does so) gets the finest
// resolution FormatValue knows: three decimals.
const double kTextDoubleResolution = 0.0;

enum InputClass { IC_UNSIGNED, IC_SIGNED, IC_DOUBLE, IC_TEXT, IC_HEX };

// A stored value after it has been taken from the caller's data.
struct ParInput {
    InputClass cls;
    LONGLONG llNumber;       // IC_UNSIGNED, IC_SIGNED
    double dNumber;          // IC_DOUBLE
    const wchar_t* pszText;  // IC_TEXT, cchText characters, not terminated
    DWORD cchText;
    const BYTE* pbHex;       // IC_HEX, cDigits hexadecimal digits
    DWORD cDigits;
};

// A double read as an integer kind: truncated toward zero, then the low 32
// bits (a double beyond 64 bits held at the 64-bit limit first, a NaN read
// as 0), so that no conversion is undefined whatever a control unit sent.
// Storing clamps instead (ClampToInt32, ClampToUint32).
UINT32 TruncLow32(double d)
{
    if (std::isnan(d)) return 0;
    double t = std::trunc(d);
    LONGLONG ll;
    if (t >= kInt64Ceiling)
        ll = LLONG_MAX;
    else if (t <= kInt64Floor)
        ll = LLONG_MIN;
    else
        ll = static_cast<LONGLONG>(t);
    return static_cast<UINT32>(static_cast<ULONGLONG>(ll));
}

// A double held at the limits of an integer format and truncated toward
// zero inside them; a NaN is 0. Used for stored values and for rounded range
// bounds: the low 32 bits of 5e9 would store 705032704, a value the control
// unit never sent.
INT32 ClampToInt32(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= kInt32Max) return INT_MAX;
    if (d <= kInt32Min) return INT_MIN;
    return static_cast<INT32>(d);
}

UINT32 ClampToUint32(double d)
{
    if (d >= kUint32Max) return UINT_MAX;
    if (!(d > 0)) return 0;
    return static_cast<UINT32>(d);
}

void Widen(wchar_t* pszDest, const char* pszSource)
{
    while ((*pszDest++ = static_cast<unsigned char>(*pszSource++)) != L'\0') {
    }
}

BOOL TakeInput(DWORD dwKind, DWORD cLength, const void* pData, ParInput* pInput)
{
    memset(pInput, 0, sizeof(*pInput));
    DWORD dwBase = dwKind & PVK_KIND_MASK;
    BOOL fSwap = (dwKind & PVK_SWAP) != 0;
    if (dwBase == PVK_TEXT) {
        pInput->cls = IC_TEXT;
        pInput->pszText = L"";
        if (pData && cLength) {
            pInput->pszText = static_cast<const wchar_t*>(pData);
            pInput->cchText = static_cast<DWORD>(wcsnlen(pInput->pszText, cLength));
        }
        return TRUE;
    }
    if (dwBase == PVK_HEX) {
        pInput->cls = IC_HEX;
        pInput->pbHex = static_cast<const BYTE*>(pData);
        pInput->cDigits = pData ? cLength : 0;
        return TRUE;
    }
    if (!pData) return FALSE;
    switch (dwBase) {
    case PVK_BYTE:
    case PVK_SBYTE:
        pInput->cls = IC_UNSIGNED;
        pInput->llNumber = *static_cast<const BYTE*>(pData);
        return TRUE;
    case PVK_WORD:
    case PVK_SWORD: {
        WORD w;
        memcpy(&w, pData, kWordBytes);
        if (fSwap) SwapBytes16(&w);
        pInput->cls = dwBase == PVK_SWORD ? IC_SIGNED : IC_UNSIGNED;
        pInput->llNumber = dwBase == PVK_SWORD ? static_cast<LONGLONG>(static_cast<SHORT>(w)) : w;
        return TRUE;
    }
    case PVK_DWORD:
    case PVK_SDWORD: {
        DWORD dw;
        memcpy(&dw, pData, kDwordBytes);
        if (fSwap) SwapBytes32(&dw);
        pInput->cls = dwBase == PVK_SDWORD ? IC_SIGNED : IC_UNSIGNED;
        pInput->llNumber = dwBase == PVK_SDWORD ? static_cast<LONGLONG>(static_cast<INT32>(dw)) : dw;
        return TRUE;
    }
    case PVK_DOUBLE:
        pInput->cls = IC_DOUBLE;
        memcpy(&pInput->dNumber, pData, kDoubleBytes);
        return TRUE;
    default: return FALSE;
    }
}

// The input text, cut to the number buffer and terminated, for parsing.
void TerminatedInputText(const ParInput& input, wchar_t* pszDest)
{
    DWORD cch = input.cchText < kNumberTextChars - 1 ? input.cchText : kNumberTextChars - 1;
    memcpy(pszDest, input.pszText, cch * sizeof(wchar_t));
    pszDest[cch] = L'\0';
}

INT32 InputToInt32(const ParInput& input)
{
    if (input.cls == IC_DOUBLE) return ClampToInt32(input.dNumber);
    if (input.cls == IC_TEXT) {
        wchar_t sz[kNumberTextChars];
        TerminatedInputText(input, sz);
        return static_cast<INT32>(wcstol(sz, nullptr, kDecimalBase));
    }
    return static_cast<INT32>(static_cast<UINT32>(input.llNumber));
}

UINT32 InputToUint32(const ParInput& input)
{
    if (input.cls == IC_DOUBLE) return ClampToUint32(input.dNumber);
    if (input.cls == IC_TEXT) {
        wchar_t sz[kNumberTextChars];
        TerminatedInputText(input, sz);
        return static_cast<UINT32>(wcstoul(sz, nullptr, kDecimalBase));
    }
    return static_cast<UINT32>(input.llNumber);
}

double InputToDouble(const ParInput& input)
{
    if (input.cls == IC_DOUBLE) return input.dNumber;
    if (input.cls == IC_TEXT) {
        wchar_t sz[kNumberTextChars];
        TerminatedInputText(input, sz);
        return wcstod(sz, nullptr);
    }
    return static_cast<double>(input.llNumber);
}

// Replaces a PF_STRING value by cch characters of pszText, cut to the
// parameter's capacity less the terminator; the rest of the buffer is zeroed
// so that the change test sees only the text.
void WriteRecordText(ParRecord* pRecord, const wchar_t* pszText, DWORD cch)
{
    DWORD cchCapacity = pRecord->def.cbSize / sizeof(wchar_t);
    memset(pRecord->pValue, 0, pRecord->def.cbSize);
    if (cchCapacity == 0) return;
    if (cch > cchCapacity - 1) cch = cchCapacity - 1;
    memcpy(pRecord->pValue, pszText, cch * sizeof(wchar_t));
}

void StoreAsText(ParRecord* pRecord, const ParInput& input)
{
    char szNarrow[kNumberTextChars];
    wchar_t szWide[kNumberTextChars];
    switch (input.cls) {
    case IC_TEXT: WriteRecordText(pRecord, input.pszText, input.cchText); return;
    case IC_UNSIGNED:
        snprintf(szNarrow, sizeof szNarrow, "%u", static_cast<unsigned>(input.llNumber));
        break;
    case IC_SIGNED: snprintf(szNarrow, sizeof szNarrow, "%d", static_cast<int>(input.llNumber)); break;
    case IC_DOUBLE: FormatValue(szNarrow, input.dNumber, kTextDoubleResolution); break;
    case IC_HEX: {
        DWORD cDigits = input.cDigits;
        DWORD cchCapacity = pRecord->def.cbSize / sizeof(wchar_t);
        if (cchCapacity && cDigits > cchCapacity - 1) cDigits = cchCapacity - 1;
        if (cDigits > kHexDigitsMax) cDigits = kHexDigitsMax;
        BytesToHex(szNarrow, input.pbHex, static_cast<int>(cDigits));
        break;
    }
    }
    Widen(szWide, szNarrow);
    WriteRecordText(pRecord, szWide, static_cast<DWORD>(wcslen(szWide)));
}

// The display range follows a value that leaves it, rounded outward to its
// leading decade (a 0 moves the bound to 0 itself).
void WidenRange(ParRecord* pRecord)
{
    switch (pRecord->def.usFormat) {
    case PF_INT32: {
        INT32 v;
        memcpy(&v, pRecord->pValue, kDwordBytes);
        if (v < pRecord->min.i) pRecord->min.i = ClampToInt32(FloorToDecade(v));
        if (v > pRecord->max.i) pRecord->max.i = ClampToInt32(CeilToDecade(v));
        break;
    }
    case PF_UINT32: {
        UINT32 v;
        memcpy(&v, pRecord->pValue, kDwordBytes);
        if (v < pRecord->min.u) pRecord->min.u = ClampToUint32(FloorToDecade(v));
        if (v > pRecord->max.u) pRecord->max.u = ClampToUint32(CeilToDecade(v));
        break;
    }
    case PF_DOUBLE: {
        double v;
        memcpy(&v, pRecord->pValue, kDoubleBytes);
        if (v < pRecord->min.d) pRecord->min.d = FloorToDecade(v);
        if (v > pRecord->max.d) pRecord->max.d = CeilToDecade(v);
        break;
    }
    default: break;
    }
}

BOOL TakeChange(ParRecord* pRecord)
{
    DWORD cb = pRecord->def.cbSize;
    if (!pRecord->fForceChange && memcmp(pRecord->pValue, pRecord->pLastValue, cb) == 0) return FALSE;
    memcpy(pRecord->pLastValue, pRecord->pValue, cb);
    pRecord->fForceChange = FALSE;
    return TRUE;
}

// The store step of SetParValue and SetSubParValue; both locks held.
BOOL StoreParRecord(ParRecord* pRecord, DWORD dwKind, DWORD cLength, const void* pData, BOOL* pfChanged)
{
    *pfChanged = FALSE;
    ParInput input;
    // A kind above PVK_HEX used to store nothing and still report success.
    if ((dwKind & PVK_KIND_MASK) > PVK_HEX) return FALSE;
    if (!TakeInput(dwKind, cLength, pData, &input)) return FALSE;
    USHORT usFormat = pRecord->def.usFormat;
    // Raw bytes never become a number, not even "no bytes": an empty hex
    // store used to clear only the low half of a number and count as done.
    if (input.cls == IC_HEX && usFormat != PF_STRING) return FALSE;
    switch (usFormat) {
    case PF_INT32: {
        INT32 v = InputToInt32(input);
        memcpy(pRecord->pValue, &v, kDwordBytes);
        break;
    }
    case PF_UINT32: {
        UINT32 v = InputToUint32(input);
        memcpy(pRecord->pValue, &v, kDwordBytes);
        break;
    }
    case PF_DOUBLE: {
        double v = InputToDouble(input);
        memcpy(pRecord->pValue, &v, kDoubleBytes);
        break;
    }
    case PF_STRING: StoreAsText(pRecord, input); break;
    default: return FALSE;
    }
    WidenRange(pRecord);
    *pfChanged = TakeChange(pRecord);
    return TRUE;
}

void WriteTextOut(void* pDestination, DWORD cchCapacity, const wchar_t* pszText, DWORD cch)
{
    if (cchCapacity == 0) return;
    wchar_t* pszDest = static_cast<wchar_t*>(pDestination);
    if (cch > cchCapacity - 1) cch = cchCapacity - 1;
    memcpy(pszDest, pszText, cch * sizeof(wchar_t));
    pszDest[cch] = L'\0';
}

void WriteNarrowTextOut(void* pDestination, DWORD cchCapacity, const char* pszText)
{
    wchar_t szWide[kNumberTextChars];
    Widen(szWide, pszText);
    WriteTextOut(pDestination, cchCapacity, szWide, static_cast<DWORD>(wcslen(szWide)));
}

// Kinds 0 to 5: the low bits of v, high byte first with PVK_SWAP.
void WriteIntegerOut(void* pDestination, DWORD dwKind, UINT32 v)
{
    DWORD dwBase = dwKind & PVK_KIND_MASK;
    BOOL fSwap = (dwKind & PVK_SWAP) != 0;
    if (dwBase == PVK_BYTE || dwBase == PVK_SBYTE) {
        BYTE b = static_cast<BYTE>(v);
        memcpy(pDestination, &b, kByteBytes);
    } else if (dwBase == PVK_WORD || dwBase == PVK_SWORD) {
        WORD w = static_cast<WORD>(v);
        if (fSwap) SwapBytes16(&w);
        memcpy(pDestination, &w, kWordBytes);
    } else {
        if (fSwap) SwapBytes32(&v);
        memcpy(pDestination, &v, kDwordBytes);
    }
}

BOOL IsSignedKind(DWORD dwBase)
{
    return dwBase == PVK_SBYTE || dwBase == PVK_SWORD || dwBase == PVK_SDWORD;
}

// Reading with PVK_MIN, PVK_MAX or PVK_DEFAULT (the first set bit wins).
BOOL ReadRangeField(const ParRecord* pRecord, DWORD dwKind, void* pDestination)
{
    const ParNumber& field = (dwKind & PVK_MIN) ? pRecord->min : (dwKind & PVK_MAX) ? pRecord->max : pRecord->dflt;
    BOOL fDouble = pRecord->def.usFormat == PF_DOUBLE;
    DWORD dwBase = dwKind & PVK_KIND_MASK;
    if (dwBase == PVK_DWORD || dwBase == PVK_SDWORD) {
        UINT32 v = fDouble ? TruncLow32(field.d) : field.u;
        memcpy(pDestination, &v, kDwordBytes);
    } else if (dwBase == PVK_DOUBLE) {
        double d = fDouble ? field.d : static_cast<double>(field.i);
        memcpy(pDestination, &d, kDoubleBytes);
    }
    return TRUE;
}

BOOL ReadFromInteger(const ParRecord* pRecord, DWORD dwKind, DWORD cchCapacity, void* pDestination)
{
    UINT32 v;
    memcpy(&v, pRecord->pValue, kDwordBytes);
    BOOL fSigned = pRecord->def.usFormat == PF_INT32;
    DWORD dwBase = dwKind & PVK_KIND_MASK;
    if (dwBase == PVK_DOUBLE) {
        double d = fSigned ? static_cast<double>(static_cast<INT32>(v)) : static_cast<double>(v);
        memcpy(pDestination, &d, kDoubleBytes);
    } else if (dwBase == PVK_TEXT) {
        char sz[kNumberTextChars];
        if (fSigned)
            snprintf(sz, sizeof sz, "%d", static_cast<int>(static_cast<INT32>(v)));
        else
            snprintf(sz, sizeof sz, "%u", static_cast<unsigned>(v));
        WriteNarrowTextOut(pDestination, cchCapacity, sz);
    } else {
        WriteIntegerOut(pDestination, dwKind, v);
    }
    return TRUE;
}

BOOL ReadFromDouble(const ParRecord* pRecord, DWORD dwKind, DWORD cchCapacity, void* pDestination)
{
    double d;
    memcpy(&d, pRecord->pValue, kDoubleBytes);
    DWORD dwBase = dwKind & PVK_KIND_MASK;
    if (dwBase == PVK_DOUBLE) {
        memcpy(pDestination, &d, kDoubleBytes);
    } else if (dwBase == PVK_TEXT) {
        char sz[kFormatValueChars];
        FormatValue(sz, d, pRecord->dflt.d);
        WriteNarrowTextOut(pDestination, cchCapacity, sz);
    } else {
        WriteIntegerOut(pDestination, dwKind, TruncLow32(d));
    }
    return TRUE;
}

BOOL ReadFromText(const ParRecord* pRecord, DWORD dwKind, DWORD cchCapacity, void* pDestination)
{
    // Every store keeps the last character of the buffer a terminator.
    const wchar_t* pszText = static_cast<const wchar_t*>(pRecord->pValue);
    DWORD dwBase = dwKind & PVK_KIND_MASK;
    if (dwBase == PVK_TEXT) {
        DWORD cchStored = static_cast<DWORD>(wcsnlen(pszText, pRecord->def.cbSize / sizeof(wchar_t)));
        WriteTextOut(pDestination, cchCapacity, pszText, cchStored);
    } else if (dwBase == PVK_DOUBLE) {
        double d = wcstod(pszText, nullptr);
        memcpy(pDestination, &d, kDoubleBytes);
    } else if (IsSignedKind(dwBase)) {
        WriteIntegerOut(pDestination, dwKind, static_cast<UINT32>(wcstol(pszText, nullptr, kDecimalBase)));
    } else {
        WriteIntegerOut(pDestination, dwKind, static_cast<UINT32>(wcstoul(pszText, nullptr, kDecimalBase)));
    }
    return TRUE;
}

// Inner lock held.
BOOL ReadParRecord(const ParRecord* pRecord, DWORD dwKind, DWORD cchCapacity, void* pDestination)
{
    if (!pDestination) return FALSE;
    if (dwKind & (PVK_MIN | PVK_MAX | PVK_DEFAULT)) return ReadRangeField(pRecord, dwKind, pDestination);
    if ((dwKind & PVK_KIND_MASK) > PVK_TEXT) return FALSE;
    switch (pRecord->def.usFormat) {
    case PF_INT32:
    case PF_UINT32: return ReadFromInteger(pRecord, dwKind, cchCapacity, pDestination);
    case PF_DOUBLE: return ReadFromDouble(pRecord, dwKind, cchCapacity, pDestination);
    case PF_STRING: return ReadFromText(pRecord, dwKind, cchCapacity, pDestination);
    default: return FALSE;
    }
}

}  // namespace

BOOL SetParValue(DWORD dwIndex, DWORD dwKind, DWORD cLength, const void* pData)
{
    BOOL fStored = FALSE;
    BOOL fChanged = FALSE;
    DWORD dwParFlags = 0;
    {
        ParLock lock(TRUE);
        ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
        if (!pRecord) return FALSE;
        fStored = StoreParRecord(pRecord, dwKind, cLength, pData, &fChanged);
        dwParFlags = pRecord->def.dwFlags;
    }
    if (fChanged) NotifyPar(WM_PB_CHANGE_NOTIFY, dwIndex, dwParFlags);
    return fStored;
}

BOOL SetSubParValue(DWORD dwIndex, DWORD dwSubIndex, DWORD dwKind, DWORD cLength, const void* pData)
{
    BOOL fStored = FALSE;
    BOOL fChanged = FALSE;
    DWORD dwParFlags = 0;
    {
        ParLock lock(TRUE);
        ParRecord* pSub = lock.Held() ? FindSubParRecord(dwIndex, dwSubIndex) : nullptr;
        if (!pSub || pSub->def.usFormat == 0 || pSub->def.dwFlags == 0) return FALSE;
        fStored = StoreParRecord(pSub, dwKind, cLength, pData, &fChanged);
        if (fStored && pSub->iValid == 0) SetSubParValid(dwIndex, dwSubIndex, 1);
        // The valid notification above calls back into this thread, which
        // may have changed the sub-table meanwhile.
        pSub = FindSubParRecord(dwIndex, dwSubIndex);
        if (!pSub) return fStored;
        pSub->def.dwFlags |= PARF_SUBPAR_WRITTEN;
        dwParFlags = FindParRecord(dwIndex)->def.dwFlags;
    }
    if (fChanged) NotifyPar(WM_PB_CHANGE_NOTIFY, dwIndex, dwParFlags);
    return fStored;
}

BOOL GetParValue(DWORD dwIndex, DWORD dwKind, DWORD cchCapacity, void* pDestination)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    return pRecord ? ReadParRecord(pRecord, dwKind, cchCapacity, pDestination) : FALSE;
}

BOOL GetSubParValue(DWORD dwIndex, DWORD dwSubIndex, DWORD dwKind, DWORD cchCapacity, void* pDestination)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindSubParRecord(dwIndex, dwSubIndex) : nullptr;
    return pRecord ? ReadParRecord(pRecord, dwKind, cchCapacity, pDestination) : FALSE;
}

BOOL CopyParValue(DWORD dwDestination, DWORD dwSource)
{
    union {
        BYTE ab[kParCopyBufferBytes];
        double d;
        wchar_t sz[kParCopyBufferBytes / sizeof(wchar_t)];
    } buffer;
    BOOL fStored = FALSE;
    BOOL fChanged = FALSE;
    DWORD dwParFlags = 0;
    {
        ParLock lock(TRUE);
        ParRecord* pSource = lock.Held() ? FindParRecord(dwSource) : nullptr;
        ParRecord* pDestination = FindParRecord(dwDestination);
        if (!pSource || !pDestination) return FALSE;
        DWORD dwKind = PVK_TEXT;
        if (pSource->def.usFormat == PF_INT32 || pSource->def.usFormat == PF_UINT32)
            dwKind = PVK_SDWORD;
        else if (pSource->def.usFormat == PF_DOUBLE)
            dwKind = PVK_DOUBLE;
        // The capacity counts characters: the parameter's own text capacity,
        // held to the buffer. Its byte size taken as characters would let a
        // text of more than half the buffer run past its end.
        DWORD cchCapacity = pSource->def.cbSize / sizeof(wchar_t);
        if (cchCapacity > sizeof(buffer.sz) / sizeof(wchar_t)) cchCapacity = sizeof(buffer.sz) / sizeof(wchar_t);
        if (!ReadParRecord(pSource, dwKind, cchCapacity, &buffer)) return FALSE;
        DWORD cLength = dwKind == PVK_TEXT ? static_cast<DWORD>(wcsnlen(buffer.sz, cchCapacity)) : cchCapacity;
        fStored = StoreParRecord(pDestination, dwKind, cLength, &buffer, &fChanged);
        dwParFlags = pDestination->def.dwFlags;
    }
    if (fChanged) NotifyPar(WM_PB_CHANGE_NOTIFY, dwDestination, dwParFlags);
    return fStored;
}

// ---- row writers ------------------------------------------------------------------

void SetParText(DWORD dwIndex, const wchar_t* psz)
{
    SetParValue(dwIndex, PVK_TEXT, static_cast<DWORD>(wcslen(psz)), psz);
}

void SetParTextById(DWORD dwIndex, UINT idText)
{
    wchar_t sz[kParTextChars] = {};
    LoadStringW(Program.hResInstance, idText, sz, kParTextChars);
    SetParText(dwIndex, sz);
}

void SetParAvailChanged(DWORD dwIndex, int iAvail)
{
    if (GetParAvail(dwIndex) != iAvail) SetParAvail(dwIndex, iAvail);
}
