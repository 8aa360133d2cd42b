// Text and number utilities shared by the whole program: byte order, token
// and string copies, hexadecimal and decimal conversions, the one rule by
// which measured values become text, and the rounding of graph axis limits.
// Narrow strings are 8-bit, wide strings 16-bit. None of the functions keeps
// state; all are re-entrant and may be called from any thread. None
// allocates: every destination is the caller's.
#pragma once
#include <windows.h>

// Characters (terminator included) that FormatValue can write at most.
const int kFormatValueChars = 16;

// Swaps the two bytes of the 16-bit value at pv in place; returns pv.
// pv need not be aligned.
void* SwapBytes16(void* pv);

// Reverses the four bytes of the 32-bit value at pv in place; returns pv.
// pv need not be aligned.
void* SwapBytes32(void* pv);

// First character of psz that is neither a space nor a tab.
const char* SkipBlanks(const char* psz);

// Copies at most cchMax characters of pszSrc to pszDest, stopping before a
// null, tab, line feed, carriage return or space, and terminates pszDest,
// which must hold cchMax + 1 characters. Returns the position in pszSrc
// where the copy stopped. A cchMax below 0 counts as 0.
const char* CopyToken(char* pszDest, const char* pszSrc, int cchMax);

// Copies at most cch characters of pszSrc into the cch-character buffer
// pszDest, fills the rest of it with nulls and always sets pszDest[cch - 1]
// to null, so a longer source is cut to cch - 1 characters. Returns
// pszDest. A cch of 0 or less writes nothing.
char* StrCopyN(char* pszDest, const char* pszSrc, int cch);
wchar_t* WcsCopyN(wchar_t* pszDest, const wchar_t* pszSrc, int cch);

// Copies pszSrc up to, not including, its first null or line feed and
// terminates pszDest, which must be as long as pszSrc. Returns pszDest.
wchar_t* WcsCopyToNewline(wchar_t* pszDest, const wchar_t* pszSrc);

// Ends psz at its first line feed (if it has one).
void CutAtNewline(char* psz);

// Writes cDigits upper-case hexadecimal digits of pbSrc, two per byte, high
// nibble first (an odd count ends with the high nibble of the last byte),
// and a terminator; pszDest holds cDigits + 1 characters. A count of 0 or
// less writes an empty string.
void BytesToHex(char* pszDest, const BYTE* pbSrc, int cDigits);

// Reads cDigits hexadecimal digits of pszSrc into (cDigits + 1) / 2 bytes
// of pbDest, high nibble first. Only "0"-"9" and "A"-"F" are digits; any
// other character is consumed as a 0 nibble. At the end of pszSrc the
// missing nibbles count as 0 and nothing beyond the terminator is read. An
// odd count writes the last byte with its low nibble 0.
void HexToBytes(BYTE* pbDest, const char* pszSrc, int cDigits);

// Reads an unsigned decimal number at *ppszCursor into *pdwResult and moves
// the cursor past the digits read. cDigits 0: one digit or more, as many as
// follow; cDigits > 0: exactly that many. Returns 1 on success; on failure
// (no cursor, no digit, fewer than cDigits digits) sets *pdwResult to
// 0xFFFFFFFF and returns 0, the cursor past the digits it did read. No
// sign; a number beyond 32 bits wraps.
BOOL ParseDecimal(const char** ppszCursor, DWORD* pdwResult, int cDigits);

// Reads an unsigned number with an optional "," or "." decimal sign at
// *ppszCursor and returns it scaled by 10^cDecimals in *pdwResult: "12,5"
// with 2 decimals gives 1250, "7" with 1 gives 70. Missing fraction digits
// count as 0; fraction digits beyond cDecimals stay unread, the cursor on
// the first of them. Returns 0 (result 0xFFFFFFFF) when no integer digit
// starts the text, else 1. No overflow check.
BOOL ParseFixedPoint(const char** ppszCursor, DWORD* pdwResult, int cDecimals);

// Writes dValue as text with as many decimals as dResolution (the smallest
// step of the value) needs: below 0.01 three, below 0.1 two, below 1 one,
// else none; rounded half away from zero, trailing zeros removed, a comma as
// decimal sign ("1,235", "2,5", "-0,04", "3", "1235"). A value that rounds
// to 0 has no sign. pszDest holds kFormatValueChars characters: values
// beyond the 32-bit range of the scaled integer are clamped to it, and a
// NaN is written as 0.
void FormatValue(char* pszDest, double dValue, double dResolution);

// Writes the lowest cDigits bits of dwValue as "1"/"0", most significant
// first, and a terminator (pszDest holds cDigits + 1). Digits above bit 31
// are "0". A count of 0 or less writes nothing at all, not even the
// terminator.
void FormatBinary(char* pszDest, DWORD dwValue, int cDigits);

// With p the power of ten of dValue's leading digit, p x floor(dValue / p)
// and p x ceil(dValue / p): 347 gives 300 and 400, -347 gives -400 and -300.
// Used to round graph axis limits; 0 gives 0.
double FloorToDecade(double dValue);
double CeilToDecade(double dValue);
