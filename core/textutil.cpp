/*
 * Converts between text, raw bytes and numbers in buffers the caller supplies. A measured value
 * passes through FormatValue in stages: the resolution picks a power-of-ten scale, the scaled
 * value is rounded and clamped to an int, and the text is built from integer digits. The parsers
 * take their cursor by address, so successive calls walk along one string; ParseFixedPoint lets
 * ParseDecimal read the integer part and carries on where it stopped. Both directions of axis
 * rounding share RoundToDecade.
 */
#include "core/textutil.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Also the value of the valid text "4294967295", so callers must test the return value, not the
// result.
const DWORD kParseFailed = 0xFFFFFFFF;
const DWORD kDecimalBase = 10;
const int kHexDigitsPerByte = 2;
const int kNibbleBits = 4;
const BYTE kLowNibbleMask = 0x0F;
const int kDigitValueA = 10;
const int kBitsPerDword = 32;

// Resolution limits below which FormatValue writes 3, 2 and 1 decimals.
const double kResolutionThreeDecimals = 0.01;
const double kResolutionTwoDecimals = 0.1;
const double kResolutionOneDecimal = 1.0;
const double kRoundingHalf = 0.5;
const double kInt32End = 2147483648.0;      // first value above INT_MAX
const double kInt32BeforeMin = -2147483649.0;  // first value below INT_MIN
// Room for the widest unclamped layout, so the formatting itself never cuts.
const int kFormatScratchChars = 32;

const char kHexDigitChars[] = "0123456789ABCDEF";

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The null counts as an end, which is what stops CopyToken at the end of its source.
bool IsTokenEnd(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// 'B' gives 1 + 10 = 11; lower-case letters fall through to 0 like any other non-digit.
BYTE HexNibble(char c)
{
    if (IsDecimalDigit(c)) return static_cast<BYTE>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<BYTE>(c - 'A' + kDigitValueA);
    return 0;
}

template <typename Char>
Char* CopyN(Char* pszDest, const Char* pszSrc, int cch)
{
    if (cch <= 0) return pszDest;
    int i = 0;
    for (; i < cch && pszSrc[i]; ++i) pszDest[i] = pszSrc[i];
    for (; i < cch; ++i) pszDest[i] = 0;
    // Needed when the source fills the buffer: "abcdef" with cch 4 first copies "abcd", then this
    // cuts it to "abc".
    pszDest[cch - 1] = 0;
    return pszDest;
}

// Truncating a double outside the int range is undefined behaviour and gave
// garbage text for large values and NaN; the scaled value is clamped.
int TruncateToInt32(double d)
{
    // Must come first: a NaN fails both comparisons below and would reach the cast.
    if (std::isnan(d)) return 0;
    if (d >= kInt32End) return INT_MAX;
    if (d <= kInt32BeforeMin) return INT_MIN;
    return static_cast<int>(d);
}

// The limits themselves belong to the coarser step: a resolution of exactly 0.1 gets one decimal,
// not two.
void ChooseScale(double dResolution, int* piScale, int* pcDecimals)
{
    if (dResolution < kResolutionThreeDecimals) {
        *piScale = 1000;
        *pcDecimals = 3;
    } else if (dResolution < kResolutionTwoDecimals) {
        *piScale = 100;
        *pcDecimals = 2;
    } else if (dResolution < kResolutionOneDecimal) {
        *piScale = 10;
        *pcDecimals = 1;
    } else {
        *piScale = 1;
        *pcDecimals = 0;
    }
}

// Expects a non-empty number with a '.', which stops the loop: "2.500" becomes "2.5" and "3.00"
// becomes "3". Without the point, "100" would shrink to "1".
void TrimTrailingZeros(char* psz)
{
    size_t cch = strlen(psz);
    while (cch > 1 && psz[cch - 1] == '0') --cch;
    if (psz[cch - 1] == '.') --cch;
    psz[cch] = '\0';
}

double PowerOfTen(int iExponent)
{
    double d = 1.0;
    for (int i = 0; i < iExponent; ++i) d *= kDecimalBase;
    return d;
}

double RoundToDecade(double dValue, bool fUp)
{
    // The logarithm of 0 is minus infinity, which has no int value; infinities and NaN likewise
    // have no decade.
    if (dValue == 0.0 || !std::isfinite(dValue)) return dValue;
    // floor, not truncation: 0.034 has a logarithm of about -1.47 and needs exponent -2.
    int iExponent = static_cast<int>(std::floor(std::log10(std::fabs(dValue))));
    // For a leading digit below 1 the step is multiplied in as a whole power
    // of ten: dividing by an inexact 0.1 turns 0.3 into 2.999... and floors
    // it a whole step too low.
    if (iExponent >= 0) {
        double dStep = PowerOfTen(iExponent);
        double dSteps = dValue / dStep;
        return dStep * (fUp ? std::ceil(dSteps) : std::floor(dSteps));
    }
    // For 0.034 this is 100, giving 3.4 steps and so 0.03 downwards or 0.04 upwards.
    double dPerUnit = PowerOfTen(-iExponent);
    double dSteps = dValue * dPerUnit;
    return (fUp ? std::ceil(dSteps) : std::floor(dSteps)) / dPerUnit;
}

}  // namespace

void* SwapBytes16(void* pv)
{
    BYTE* pb = static_cast<BYTE*>(pv);
    std::swap(pb[0], pb[1]);
    return pv;
}

void* SwapBytes32(void* pv)
{
    BYTE* pb = static_cast<BYTE*>(pv);
    std::swap(pb[0], pb[3]);
    std::swap(pb[1], pb[2]);
    return pv;
}

const char* SkipBlanks(const char* psz)
{
    while (*psz == ' ' || *psz == '\t') ++psz;
    return psz;
}

const char* CopyToken(char* pszDest, const char* pszSrc, int cchMax)
{
    int i = 0;
    while (i < cchMax && !IsTokenEnd(*pszSrc)) pszDest[i++] = *pszSrc++;
    pszDest[i] = '\0';
    return pszSrc;
}

char* StrCopyN(char* pszDest, const char* pszSrc, int cch)
{
    return CopyN(pszDest, pszSrc, cch);
}

wchar_t* WcsCopyN(wchar_t* pszDest, const wchar_t* pszSrc, int cch)
{
    return CopyN(pszDest, pszSrc, cch);
}

wchar_t* WcsCopyToNewline(wchar_t* pszDest, const wchar_t* pszSrc)
{
    wchar_t* p = pszDest;
    while (*pszSrc && *pszSrc != L'\n') *p++ = *pszSrc++;
    *p = L'\0';
    return pszDest;
}

void CutAtNewline(char* psz)
{
    char* p = strchr(psz, '\n');
    if (p) *p = '\0';
}

void BytesToHex(char* pszDest, const BYTE* pbSrc, int cDigits)
{
    int i = 0;
    for (; i < cDigits; ++i) {
        BYTE b = pbSrc[i / kHexDigitsPerByte];
        BYTE bNibble = (i % kHexDigitsPerByte == 0) ? static_cast<BYTE>(b >> kNibbleBits)
                                                    : static_cast<BYTE>(b & kLowNibbleMask);
        pszDest[i] = kHexDigitChars[bNibble];
    }
    pszDest[i] = '\0';
}

void HexToBytes(BYTE* pbDest, const char* pszSrc, int cDigits)
{
    for (int i = 0; i < cDigits; ++i) {
        BYTE bNibble = 0;
        // The cursor stays on the terminator once it gets there, so later rounds keep storing 0.
        if (*pszSrc) bNibble = HexNibble(*pszSrc++);
        BYTE* pb = &pbDest[i / kHexDigitsPerByte];
        // The high nibble is assigned, clearing the byte, so pbDest needs no initialising before
        // the low nibble is merged in: "1A" gives 0x10, then 0x1A.
        if (i % kHexDigitsPerByte == 0)
            *pb = static_cast<BYTE>(bNibble << kNibbleBits);
        else
            *pb = static_cast<BYTE>(*pb | bNibble);
    }
}

BOOL ParseDecimal(const char** ppszCursor, DWORD* pdwResult, int cDigits)
{
    if (!ppszCursor || !*ppszCursor) {
        *pdwResult = kParseFailed;
        return FALSE;
    }
    const char* p = *ppszCursor;
    DWORD dwValue = 0;
    int cRead = 0;
    // A digit limit leaves the rest for the next call: "1234" with cDigits 2 gives 12 and the
    // cursor on '3'.
    while (IsDecimalDigit(*p) && (cDigits <= 0 || cRead < cDigits)) {
        dwValue = dwValue * kDecimalBase + static_cast<DWORD>(*p - '0');
        ++p;
        ++cRead;
    }
    *ppszCursor = p;
    // The first test covers cDigits 0, where the second cannot fail.
    if (cRead == 0 || cRead < cDigits) {
        *pdwResult = kParseFailed;
        return FALSE;
    }
    *pdwResult = dwValue;
    return TRUE;
}

BOOL ParseFixedPoint(const char** ppszCursor, DWORD* pdwResult, int cDecimals)
{
    if (!ParseDecimal(ppszCursor, pdwResult, 0)) return FALSE;
    const char* p = *ppszCursor;
    // The sign is consumed even when no digit follows it.
    if (*p == ',' || *p == '.') ++p;
    // Without a decimal sign p stands on a non-digit, so every step below
    // only scales: the integer comes out multiplied by 10^cDecimals.
    DWORD dwValue = *pdwResult;
    // "12,5" with 2 decimals goes 12, 125, 1250; the last step finds no digit and just scales.
    for (int i = 0; i < cDecimals; ++i) {
        dwValue *= kDecimalBase;
        if (IsDecimalDigit(*p)) dwValue += static_cast<DWORD>(*p++ - '0');
    }
    *ppszCursor = p;
    *pdwResult = dwValue;
    return TRUE;
}

void FormatValue(char* pszDest, double dValue, double dResolution)
{
    int iScale;
    int cDecimals;
    ChooseScale(dResolution, &iScale, &cDecimals);
    double dScaled = dValue * iScale;
    // The cast truncates towards zero, so the half is added away from it: 2.46 at scale 10 gives
    // 24.6, then 25.1, then 25. A zero takes the minus branch and still truncates to 0.
    dScaled = dScaled > 0 ? dScaled + kRoundingHalf : dScaled - kRoundingHalf;
    int iValue = TruncateToInt32(dScaled);

    char szText[kFormatScratchChars];
    if (cDecimals == 0) {
        snprintf(szText, sizeof szText, "%d", iValue);
    } else {
        // Widened first because negating INT_MIN overflows an int. The minus is written separately
        // since -4 at scale 100 has the integer part 0, which would lose it.
        LONGLONG llMagnitude = iValue < 0 ? -static_cast<LONGLONG>(iValue) : iValue;
        snprintf(szText, sizeof szText, "%s%d.%0*d", iValue < 0 ? "-" : "",
                 static_cast<int>(llMagnitude / iScale), cDecimals,
                 static_cast<int>(llMagnitude % iScale));
        // Must run before the comma replaces the point it looks for.
        TrimTrailingZeros(szText);
        for (char* p = szText; *p; ++p)
            if (*p == '.') *p = ',';
    }
    memcpy(pszDest, szText, strlen(szText) + 1);
}

void FormatBinary(char* pszDest, DWORD dwValue, int cDigits)
{
    if (cDigits <= 0) return;
    for (int i = 0; i < cDigits; ++i) {
        // Counts down to bit 0: the value 5 with 4 digits reads bits 3, 2, 1, 0 and gives "0101".
        int iBit = cDigits - 1 - i;
        // Shifting a DWORD by 32 or more is undefined; those digits are 0.
        bool fSet = iBit < kBitsPerDword && ((dwValue >> iBit) & 1);
        pszDest[i] = fSet ? '1' : '0';
    }
    pszDest[cDigits] = '\0';
}

double FloorToDecade(double dValue) { return RoundToDecade(dValue, false); }

double CeilToDecade(double dValue) { return RoundToDecade(dValue, true); }
