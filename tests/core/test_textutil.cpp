/*
 * Runs the text, number and byte-order helpers over tables of inputs and expected results. Each
 * table loop opens a SCOPED_TRACE, so a failure names its case. Most output buffers are filled
 * with a marker value first, so a write beyond the expected end shows up as a changed byte. The
 * two parsers share one checker, which compares return value, result and cursor together, because
 * callers depend on all three.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/textutil.h"

namespace {

// Occurs in no expected text of this file, so an X still in place means the byte was not written.
const char kGuard = 'X';
// No HexToBytes case expects this byte value, so finding it proves that nothing was stored there.
const BYTE kUntouched = 0xEE;
// What both parsers store on failure. The return value is checked beside it in every failing case.
const DWORD kAllBits = 0xFFFFFFFF;

// The resolution picks the number of decimals: 0.01 gives two, but 0.0099 already needs three. The
// value is scaled, rounded half away from zero and written with a comma: 1.25 at 0.1 becomes 12.5,
// then 13, then "1,3". Trailing zeros are trimmed only behind the comma, so 3.0 gives "3" while
// 1230 keeps its zero. Clamping acts on the scaled number, which is why 1e12 at 0.001 ends as
// 2147483647 with the comma three digits from the right.
TEST(FormatValue, Table)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* pszName;
        double dValue;
        double dResolution;
        const char* pszExpected;
    };
    const Case aCases[] = {
        {"three decimals", 1.23456, 0.001, "1,235"},
        {"two decimals, zero trimmed", 2.5, 0.01, "2,5"},
        {"negative", -0.04, 0.05, "-0,04"},
        {"all decimals trimmed", 3.0, 0.1, "3"},
        {"rounds to zero without sign", -0.0004, 0.001, "0"},
        {"no decimals", 1234.5, 1, "1235"},
        {"resolution exactly 0.01: two", 1.2345, 0.01, "1,23"},
        {"resolution exactly 0.1: one", 1.25, 0.1, "1,3"},
        {"resolution exactly 1: none", 1.5, 1, "2"},
        {"just below 0.01: three", 1.2344, 0.0099, "1,234"},
        {"half away from zero, negative", -2.5, 1, "-3"},
        {"integer zeros stay", 10.0, 0.001, "10"},
        {"no decimals, nothing trimmed", 1230.0, 5, "1230"},
        // Beyond the 32-bit range the scaled value is clamped, not wrapped.
        {"huge, clamped", 1e12, 0.001, "2147483,647"},
        {"huge negative, clamped", -1e12, 0.001, "-2147483,648"},
        {"above range, no decimals", 3e9, 1, "2147483647"},
        {"infinity", kInf, 1, "2147483647"},
        {"minus infinity", -kInf, 0.1, "-214748364,8"},
        {"NaN writes 0", kNaN, 0.001, "0"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Four characters more than the promised maximum, to catch an overrun without leaving the
        // array.
        char szText[kFormatValueChars + 4];
        memset(szText, kGuard, sizeof szText);
        FormatValue(szText, c.dValue, c.dResolution);
        EXPECT_STREQ(szText, c.pszExpected);
        // Even the longest results, such as "-2147483,648" with its terminator, must stay within
        // kFormatValueChars.
        for (size_t i = kFormatValueChars; i < sizeof szText; ++i) EXPECT_EQ(szText[i], kGuard);
    }
}

struct ParseCase {
    const char* pszName;
    const char* pszText;
    // Handed on as the parser's third argument. In the ParseDecimal table it is an exact digit
    // count, with 0 for as many as follow; in the ParseFixedPoint table it is the number of
    // decimals in the result.
    int k;
    BOOL fOk;
    DWORD dwResult;
    const char* pszRest;    // text under the cursor afterwards
};

// Takes the parser as a function pointer, so both tables are held to the same contract.
void CheckParse(BOOL (*pfnParse)(const char**, DWORD*, int), const ParseCase& c)
{
    SCOPED_TRACE(c.pszName);
    const char* pCursor = c.pszText;
    // Matches no expected result, so a parser that returns without storing anything fails the
    // check below.
    DWORD dwResult = 0x5A5A5A5A;
    EXPECT_EQ(pfnParse(&pCursor, &dwResult, c.k), c.fOk);
    EXPECT_EQ(dwResult, c.dwResult);
    // A failed parse does not always put the cursor back: "12a" with three digits wanted leaves it
    // on "a", while "a12" leaves it at the start.
    EXPECT_STREQ(pCursor, c.pszRest);
}

TEST(ParseDecimal, Table)
{
    const ParseCase aCases[] = {
        {"as many digits as follow", "12a", 0, TRUE, 12, "a"},
        {"fewer than k digits fails", "12a", 3, FALSE, kAllBits, "a"},
        {"exactly k digits", "12345", 3, TRUE, 123, "45"},
        {"leading zeros", "0042", 0, TRUE, 42, ""},
        {"no digit", "a12", 0, FALSE, kAllBits, "a12"},
        {"empty", "", 0, FALSE, kAllBits, ""},
        {"no sign", "-5", 0, FALSE, kAllBits, "-5"},
    };
    for (const ParseCase& c : aCases) CheckParse(ParseDecimal, c);

    DWORD dwResult = 0;
    EXPECT_FALSE(ParseDecimal(nullptr, &dwResult, 0));
    EXPECT_EQ(dwResult, kAllBits);
    const char* pNull = nullptr;
    // Reset, or the value stored by the previous call would satisfy the next check.
    dwResult = 0;
    EXPECT_FALSE(ParseDecimal(&pNull, &dwResult, 0));
    EXPECT_EQ(dwResult, kAllBits);
}

TEST(ParseFixedPoint, Table)
{
    // The result is an integer scaled by ten to the number of decimals: "12,5" with 2 gives 1250,
    // the missing digit counting as 0. Comma and point both serve as the sign, and one is consumed
    // even when no decimals are wanted, so "5,25" with 0 leaves "25". Any surplus digits stay
    // under the cursor for the caller.
    const ParseCase aCases[] = {
        {"comma", "12,5", 2, TRUE, 1250, ""},
        {"integer only", "7", 1, TRUE, 70, ""},
        {"extra fraction digits stay unread", "3.14159", 2, TRUE, 314, "159"},
        {"sign without digits", "12.", 2, TRUE, 1200, ""},
        {"missing digit counts as 0", "1,5x", 3, TRUE, 1500, "x"},
        {"other delimiter ends the number", "8;", 1, TRUE, 80, ";"},
        {"no decimals wanted", "5,25", 0, TRUE, 5, "25"},
        {"second point not taken", "2.5.1", 1, TRUE, 25, ".1"},
        {"no integer digit", ",5", 1, FALSE, kAllBits, ",5"},
    };
    for (const ParseCase& c : aCases) CheckParse(ParseFixedPoint, c);
}

TEST(HexText, BytesToHex)
{
    struct Case {
        const char* pszName;
        std::vector<BYTE> abSrc;
        int cDigits;
        const char* pszExpected;
    };
    // Digits come out high nibble first, so three digits from 0A B1 give "0AB" and the low nibble
    // of the last byte is dropped.
    const Case aCases[] = {
        {"odd count takes the high nibble", {0x0A, 0xB1}, 3, "0AB"},
        {"even count", {0x0A, 0xB1}, 4, "0AB1"},
        {"upper case", {0xFE, 0xDC}, 4, "FEDC"},
        {"single digit", {0xF7}, 1, "F"},
        {"zero digits", {0x12}, 0, ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        char szText[16];
        memset(szText, kGuard, sizeof szText);
        BytesToHex(szText, c.abSrc.data(), c.cDigits);
        EXPECT_STREQ(szText, c.pszExpected);
        // Index cDigits holds the terminator; the character after it must be untouched.
        EXPECT_EQ(szText[c.cDigits + 1], kGuard);
    }
}

TEST(HexText, HexToBytes)
{
    struct Case {
        const char* pszName;
        const char* pszText;
        int cDigits;
        std::vector<BYTE> abExpected;
    };
    // Every digit position yields a nibble, even without a valid digit: "G5" gives 05. In the text
    // with the embedded terminator only the "1" is read; the remaining three positions count as 0,
    // giving 10 00, and the FF behind the terminator must not appear.
    const Case aCases[] = {
        {"odd count fills the high nibble", "1A2", 3, {0x1A, 0x20}},
        {"lower case counts as 0", "1a", 2, {0x10}},
        {"several bytes", "00FF7E", 6, {0x00, 0xFF, 0x7E}},
        {"other character skipped as 0", "G5", 2, {0x05}},
        {"stops at the end of the text", "1\0FF", 4, {0x10, 0x00}},
        {"zero digits", "12", 0, {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        BYTE abDest[8];
        memset(abDest, kUntouched, sizeof abDest);
        HexToBytes(abDest, c.pszText, c.cDigits);
        std::vector<BYTE> abGot(abDest, abDest + c.abExpected.size());
        EXPECT_EQ(abGot, c.abExpected);
        // The largest case stores three bytes of eight, so this index always lies inside the
        // buffer.
        EXPECT_EQ(abDest[c.abExpected.size()], kUntouched);
    }
}

TEST(FormatBinary, Table)
{
    struct Case {
        const char* pszName;
        DWORD dwValue;
        int cDigits;
        const char* pszExpected;
    };
    // The lowest cDigits bits are written, highest first: 6 is binary 110, so one digit gives "0".
    const Case aCases[] = {
        {"leading zero", 5, 4, "0101"},
        {"higher bits left out", 6, 1, "0"},
        {"all 32 bits", 0x80000001, 32, "10000000000000000000000000000001"},
        {"more than 32 digits pad with 0", 1, 34, "0000000000000000000000000000000001"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        char szText[40];
        FormatBinary(szText, c.dwValue, c.cDigits);
        EXPECT_STREQ(szText, c.pszExpected);
    }

    // Zero digits write not even a terminator, unlike BytesToHex, so this case cannot go through
    // the string comparison above.
    char szUntouched[4] = {kGuard, kGuard, kGuard, kGuard};
    FormatBinary(szUntouched, 5, 0);
    EXPECT_EQ(szUntouched[0], kGuard);
}

TEST(DecadeRounding, Table)
{
    struct Case {
        double dValue;
        double dFloor;
        double dCeil;
    };
    // Values are rounded to one leading digit, in steps of their own power of ten: 99.5 has step
    // 10 and gives 90 and 100. Floor and ceiling go by sign, not magnitude, so -347 gives -400 and
    // -300. Zero has no leading digit and stays 0.
    const Case aCases[] = {
        {347, 300, 400},
        {-347, -400, -300},
        {300, 300, 300},
        {1000, 1000, 1000},
        {99.5, 90, 100},
        {5, 5, 5},
        {0.034, 0.03, 0.04},
        {0.3, 0.3, 0.3},
        {-0.0072, -0.008, -0.007},
        {0, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dValue);
        // Compared within a few units in the last place, since decimals such as 0.03 have no exact
        // binary form.
        EXPECT_DOUBLE_EQ(FloorToDecade(c.dValue), c.dFloor);
        EXPECT_DOUBLE_EQ(CeilToDecade(c.dValue), c.dCeil);
    }
}

TEST(Tokens, CopyTokenStopsAtWhiteSpaceOrMaximum)
{
    struct Case {
        const char* pszName;
        const char* pszSrc;
        int cchMax;
        const char* pszToken;
        const char* pszRest;
    };
    // The maximum does not count the terminator, so the destination needs cchMax + 1 characters.
    // The returned pointer stays on the white space, and text that starts with a tab gives an
    // empty token without any advance; a caller reading several tokens has to skip blanks in
    // between.
    const Case aCases[] = {
        {"blank ends", "com1 reset", 10, "com1", " reset"},
        {"maximum ends", "abcdef", 3, "abc", "def"},
        {"tab at once", "\tx", 5, "", "\tx"},
        {"line end", "ab\r\n", 5, "ab", "\r\n"},
        {"end of text", "ab", 5, "ab", ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        char szToken[16];
        EXPECT_STREQ(CopyToken(szToken, c.pszSrc, c.cchMax), c.pszRest);
        EXPECT_STREQ(szToken, c.pszToken);
    }
    EXPECT_STREQ(SkipBlanks(" \t \tx y"), "x y");
}

TEST(Strings, BoundedCopiesAlwaysTerminate)
{
    char sz[8];
    memset(sz, kGuard, sizeof sz);
    // Here the size includes the terminator: 4 leaves room for "hel".
    EXPECT_EQ(StrCopyN(sz, "hello", 4), sz);
    EXPECT_STREQ(sz, "hel");
    EXPECT_EQ(sz[4], kGuard);

    memset(sz, kGuard, sizeof sz);
    // The rest of the buffer is filled with zeros, as strncpy does, so the whole size given is
    // written.
    StrCopyN(sz, "ab", sizeof sz);
    EXPECT_EQ(std::vector<char>(sz, sz + sizeof sz), std::vector<char>({'a', 'b', 0, 0, 0, 0, 0, 0}));

    // A size of 0 would put the terminator before the buffer.
    memset(sz, kGuard, sizeof sz);
    // Starting at sz + 1 makes the byte in front of the destination part of the array, so it can
    // be checked.
    StrCopyN(sz + 1, "ab", 0);
    EXPECT_EQ(sz[0], kGuard);
    EXPECT_EQ(sz[1], kGuard);

    wchar_t wsz[8];
    EXPECT_STREQ(WcsCopyN(wsz, L"hello", 3), L"he");
    // No size is passed, so the destination must hold everything up to the newline or the end of
    // the text.
    EXPECT_STREQ(WcsCopyToNewline(wsz, L"ab\ncd"), L"ab");
    EXPECT_STREQ(WcsCopyToNewline(wsz, L"abc"), L"abc");

    // An array, not a pointer to a literal, because the text is cut in place. The first of the two
    // newlines counts.
    char szLine[] = "ab\ncd\n";
    CutAtNewline(szLine);
    EXPECT_STREQ(szLine, "ab");
}

TEST(ByteOrder, SwapsInPlaceAtAnyAlignment)
{
    // The operand begins one byte into the array, between two FF bytes that must survive.
    BYTE ab[6] = {0xFF, 0x12, 0x34, 0x56, 0x78, 0xFF};
    EXPECT_EQ(SwapBytes32(ab + 1), ab + 1);
    EXPECT_EQ(std::vector<BYTE>(ab, ab + 6), std::vector<BYTE>({0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF}));
    // Works on the result of the first swap: 78 56 becomes 56 78, and 34 12 behind it stays.
    EXPECT_EQ(SwapBytes16(ab + 1), ab + 1);
    EXPECT_EQ(std::vector<BYTE>(ab, ab + 6), std::vector<BYTE>({0xFF, 0x56, 0x78, 0x34, 0x12, 0xFF}));
}

}  // namespace
