// The value store of the parameter base: every input kind into every format
// (stored value, result, change notification, widened range), the reads back
// in every kind, change detection across availability, and value copies.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/parbase.h"
#include "tests/support/program_state.h"

namespace {

const DWORD kMaskAll = 0xFFFFFFFF;
const DWORD kTextBytes = 32;     // 15 characters and the terminator
const DWORD kShortTextBytes = 8; // 3 characters and the terminator
const int kReadChars = 64;
// Output buffers are filled with this byte before a read, and Render calls a buffer untouched when
// its first two bytes still hold it. A one-byte result of CC would look the same as no output, so
// a table row must not expect that value.
const BYTE kUntouched = 0xCC;

// Before a primed case the value holds kPrimeNumber (0x10007: its low 16 bits
// alone are not 0) or the text kPrimeText.
const int kPrimeNumber = 0x10007;
// Its length of 6 is repeated as a plain number in the SameTextAgainIsNoChange row; change both
// together.
const wchar_t kPrimeText[] = L"primed";

// The notify callback is a free function without a context argument, so the count has to live at
// file scope. SetUp and Prime set it back to 0.
int nChanges = 0;
void CountChange(UINT uKind, DWORD, DWORD)
{
    // Notifications of other kinds arrive here as well and must not disturb the expected counts.
    if (uKind == WM_PB_CHANGE_NOTIFY) ++nChanges;
}

// Each char becomes one wide character of the same value, with no code page conversion, so this is
// meant for ASCII text.
std::wstring Widened(const char* psz) { return std::wstring(psz, psz + strlen(psz)); }

std::wstring Decimal(long long v)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%lld", v);
    return Widened(sz);
}

// Doubles are compared through %g with its decimal point, not through PVK_TEXT, which the tables
// expect to write a decimal comma ("2,5"). Six significant digits are enough for the table values.
std::wstring Real(double d)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%g", d);
    return Widened(sz);
}

// The stored value, minimum or maximum of row 0 in its own format as text.
std::wstring ReadNative(USHORT usFormat, DWORD dwFlags)
{
    // Each number format is read in its own kind, so no conversion on the way out can hide a wrong
    // stored value. The results of the calls are not checked: a read that writes nothing shows up
    // as the initial value.
    switch (usFormat) {
    case PF_INT32: {
        INT32 v = 0;
        GetParValue(0, PVK_SDWORD | dwFlags, 0, &v);
        return Decimal(v);
    }
    case PF_UINT32: {
        UINT32 v = 0;
        GetParValue(0, PVK_DWORD | dwFlags, 0, &v);
        return Decimal(v);
    }
    case PF_DOUBLE: {
        double v = 0;
        GetParValue(0, PVK_DOUBLE | dwFlags, 0, &v);
        return Real(v);
    }
    default: {
        // The range fields of a text row are read as integers, and the store table expects "0" for
        // them. Starting from -1 keeps a read that wrote nothing apart from a real 0.
        if (dwFlags) {
            INT32 v = -1;
            GetParValue(0, PVK_SDWORD | dwFlags, 0, &v);
            return Decimal(v);
        }
        wchar_t sz[kReadChars] = L"";
        GetParValue(0, PVK_TEXT, kReadChars, sz);
        return sz;
    }
    }
}

// Shared set-up for the suites below. The fixture leaves the parameter table unbuilt because
// format and size differ from case to case, so a test calls BuildOne or fCreateParBase before it
// touches row 0.
class ParValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        InitParBase();
        // Registered before a table exists, so changes are counted from the first store on.
        RegisterParNotifyFunc(CountChange, kMaskAll, 0);
        nChanges = 0;
    }
    void TearDown() override
    {
        // The table goes first, then the base itself, the reverse of how they came up. A test may
        // also call DestroyParBase in its body to build a second table, as
        // RangeFieldsReadAsIntegersOrDoubles does.
        DestroyParBase();
        ExitParBase();
    }
    void BuildOne(USHORT usFormat, DWORD cbSize, const char* pszMin, const char* pszMax, const char* pszDefault)
    {
        // The three texts are char arrays inside the structure and cannot be initialised from a
        // pointer, so they start empty and are copied in below. Each text has to fit its array
        // with the terminator.
        ParDefinition def = {usFormat, cbSize, "", "", "", 0, 0, PARF_WORKDATA};
        strcpy(def.szMin, pszMin);
        strcpy(def.szMax, pszMax);
        strcpy(def.szDefault, pszDefault);
        // A fatal assertion needs a function that returns void, and it ends only this helper: the
        // calling test runs on after a failure here.
        ASSERT_TRUE(fCreateParBase(&def, 1));
    }
    // Needs a built row. Number rows that are primed have a maximum of 100000, so storing 65543
    // leaves their range as defined and the range checks still see only the effect of the case.
    static void Prime(USHORT usFormat)
    {
        if (usFormat == PF_STRING)
            SetParValue(0, PVK_TEXT, static_cast<DWORD>(wcslen(kPrimeText)), kPrimeText);
        else
            SetParValue(0, PVK_SDWORD, 0, &kPrimeNumber);
        // The priming store itself raises a notification; clearing the count leaves only those of
        // the store under test.
        nChanges = 0;
    }
};

// --- Storing: one table over format, kind and input -------------------------

struct StoreCase {
    const char* pszName;
    USHORT usFormat;
    DWORD cbSize;
    const char* pszMin;
    const char* pszMax;
    // Needed where the expected value equals the zeroed start. NaNIntoIntIsZero goes from 65543 to
    // 0 and so counts one change, while ZeroBelowMinMovesMinToZero is not primed, stores 0 over 0
    // and counts none.
    bool fPrime;
    DWORD dwKind;
    // The test passes the address of this field, so on a little-endian machine 0x3412 lies in
    // memory as 12 34. Read with PVK_SWAP that is 0x1234, the 4660 of WordSwappedIntoUint.
    ULONGLONG ullRaw;         // kinds 0-5 and 8: the input bytes, lowest first
    double dInput;            // kind 6
    const wchar_t* pszInput;  // kind 7 (nullptr: no data)
    // Characters for text, digits for hex. Three digits of the bytes 01 AB give "01A": both
    // nibbles of the first byte and the high one of the second.
    DWORD cLength;            // kinds 7 and 8
    const wchar_t* pszStored;
    // Result and notification are separate: storing an equal value succeeds with 1 but notifies 0
    // times, and a refused kind gives 0 for both and leaves the old value in place.
    BOOL fResult;
    int nNotified;
    // A value outside the range is stored and the range moves out to a round number: 255 over a
    // maximum of 100 gives 300, -347 under -40 gives -400, 16909060 gives 20000000. Where the
    // round number does not fit the format, its limit is used: 4294967294 gives 4294967295. A
    // value inside the range leaves both ends alone.
    const wchar_t* pszMinAfter;
    const wchar_t* pszMaxAfter;
};

// Fills the text column of rows that have none. In NoTextIntoDoubleStoresZero it is the input
// itself: null text with length 5 must store 0, unlike null data for the number kinds, which is
// refused.
const wchar_t* const kNoText = nullptr;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Conversions that are easy to misjudge: a PVK_SBYTE of FF is stored as 255, not -1, while a
// PVK_SWORD of FFFE becomes -2. Doubles truncate toward zero, are held at the integer limits and
// turn NaN into 0. A text capacity is given in bytes, so 8 bytes keep three characters, "abc" of
// "abcdef".
const StoreCase aStoreCases[] = {
    // name, format, size, min, max, primed, kind, raw, double, text, length,
    //   stored, result, notified, min after, max after
    {"ByteIntoInt", PF_INT32, 4, "-40", "120", false, PVK_BYTE, 0x2A, 0, kNoText, 0,
     L"42", 1, 1, L"-40", L"120"},
    {"SignedByteFFIntoIntIs255", PF_INT32, 4, "0", "100", false, PVK_SBYTE, 0xFF, 0, kNoText, 0,
     L"255", 1, 1, L"0", L"300"},
    {"WordIntoUint", PF_UINT32, 4, "0", "70000", false, PVK_WORD, 0xFFFE, 0, kNoText, 0,
     L"65534", 1, 1, L"0", L"70000"},
    {"WordSwappedIntoUint", PF_UINT32, 4, "0", "70000", false, PVK_WORD | PVK_SWAP, 0x3412, 0, kNoText, 0,
     L"4660", 1, 1, L"0", L"70000"},
    {"SignedWordIntoInt", PF_INT32, 4, "-100", "100", false, PVK_SWORD, 0xFFFE, 0, kNoText, 0,
     L"-2", 1, 1, L"-100", L"100"},
    {"SignedWordSwappedIntoInt", PF_INT32, 4, "-100", "100", false, PVK_SWORD | PVK_SWAP, 0xFEFF, 0, kNoText,
     0, L"-2", 1, 1, L"-100", L"100"},
    {"SignedWordIntoUintKeepsBitsAndHoldsMax", PF_UINT32, 4, "0", "10", false, PVK_SWORD, 0xFFFE, 0, kNoText,
     0, L"4294967294", 1, 1, L"0", L"4294967295"},
    {"SignedWordIntoDouble", PF_DOUBLE, 8, "-10", "10", false, PVK_SWORD, 0xFFFE, 0, kNoText, 0,
     L"-2", 1, 1, L"-10", L"10"},
    {"SignedWordIntoText", PF_STRING, kTextBytes, "", "", false, PVK_SWORD, 0xFFFE, 0, kNoText, 0,
     L"-2", 1, 1, L"0", L"0"},
    {"WordIntoText", PF_STRING, kTextBytes, "", "", false, PVK_WORD, 0xFFFE, 0, kNoText, 0,
     L"65534", 1, 1, L"0", L"0"},
    {"DwordSwappedIntoUintWidensMax", PF_UINT32, 4, "0", "0", false, PVK_DWORD | PVK_SWAP, 0x04030201, 0,
     kNoText, 0, L"16909060", 1, 1, L"0", L"20000000"},
    {"SignedDwordMinusOneIntoUint", PF_UINT32, 4, "0", "4294967295", false, PVK_SDWORD, 0xFFFFFFFF, 0,
     kNoText, 0, L"4294967295", 1, 1, L"0", L"4294967295"},
    {"DwordAllOnesIntoIntFloorsMin", PF_INT32, 4, "0", "10", false, PVK_DWORD, 0xFFFFFFFF, 0, kNoText, 0,
     L"-1", 1, 1, L"-1", L"10"},
    {"SignedDwordBelowMinFloorsToDecade", PF_INT32, 4, "-40", "120", false, PVK_SDWORD, 0xFFFFFEA5, 0,
     kNoText, 0, L"-347", 1, 1, L"-400", L"120"},
    {"ZeroBelowMinMovesMinToZero", PF_INT32, 4, "10", "100", false, PVK_SDWORD, 0, 0, kNoText, 0,
     L"0", 1, 0, L"0", L"100"},
    {"DoubleIntoIntTruncates", PF_INT32, 4, "0", "100", false, PVK_DOUBLE, 0, 12.7, kNoText, 0,
     L"12", 1, 1, L"0", L"100"},
    {"NegativeDoubleIntoIntTruncatesTowardZero", PF_INT32, 4, "-40", "120", false, PVK_DOUBLE, 0, -12.7,
     kNoText, 0, L"-12", 1, 1, L"-40", L"120"},
    {"DoubleIntoUintWidensMax", PF_UINT32, 4, "0", "10", false, PVK_DOUBLE, 0, 12.7, kNoText, 0,
     L"12", 1, 1, L"0", L"20"},
    {"DoubleAboveUintRangeHeldAtMax", PF_UINT32, 4, "0", "10", false, PVK_DOUBLE, 0, 5e9, kNoText, 0,
     L"4294967295", 1, 1, L"0", L"4294967295"},
    {"InfinityIntoUintHeldAtMax", PF_UINT32, 4, "0", "10", false, PVK_DOUBLE, 0, kInfinity, kNoText, 0,
     L"4294967295", 1, 1, L"0", L"4294967295"},
    {"NegativeDoubleIntoUintIsZero", PF_UINT32, 4, "0", "100000", true, PVK_DOUBLE, 0, -7.5, kNoText, 0,
     L"0", 1, 1, L"0", L"100000"},
    {"DoubleAboveIntRangeHeldAtMax", PF_INT32, 4, "-40", "120", false, PVK_DOUBLE, 0, 5e9, kNoText, 0,
     L"2147483647", 1, 1, L"-40", L"2147483647"},
    {"DoubleBelowIntRangeHeldAtMin", PF_INT32, 4, "-40", "120", false, PVK_DOUBLE, 0, -5e9, kNoText, 0,
     L"-2147483648", 1, 1, L"-2147483648", L"120"},
    {"NaNIntoIntIsZero", PF_INT32, 4, "0", "100000", true, PVK_DOUBLE, 0, kNaN, kNoText, 0,
     L"0", 1, 1, L"0", L"100000"},
    {"NaNIntoUintIsZero", PF_UINT32, 4, "0", "100000", true, PVK_DOUBLE, 0, kNaN, kNoText, 0,
     L"0", 1, 1, L"0", L"100000"},
    {"DoubleIntoDoubleWidensMax", PF_DOUBLE, 8, "0", "10", false, PVK_DOUBLE, 0, 12.5, kNoText, 0,
     L"12.5", 1, 1, L"0", L"20"},
    {"DoubleIntoText", PF_STRING, kTextBytes, "", "", false, PVK_DOUBLE, 0, 2.5, kNoText, 0,
     L"2,5", 1, 1, L"0", L"0"},
    {"TextIntoIntStopsAtNonDigit", PF_INT32, 4, "-40", "120", false, PVK_TEXT, 0, 0, L"  -17abc", 8,
     L"-17", 1, 1, L"-40", L"120"},
    {"TextIntoIntReadsOnlyLength", PF_INT32, 4, "-40", "120", false, PVK_TEXT, 0, 0, L"1234", 2,
     L"12", 1, 1, L"-40", L"120"},
    {"TextIntoUint", PF_UINT32, 4, "0", "100", false, PVK_TEXT, 0, 0, L"42", 2,
     L"42", 1, 1, L"0", L"100"},
    {"TextIntoDouble", PF_DOUBLE, 8, "0", "10", false, PVK_TEXT, 0, 0, L"3.25", 4,
     L"3.25", 1, 1, L"0", L"10"},
    {"TextWithoutDigitsIntoIntIsZero", PF_INT32, 4, "0", "100000", true, PVK_TEXT, 0, 0, L"abc", 3,
     L"0", 1, 1, L"0", L"100000"},
    {"EmptyTextIntoIntStoresZero", PF_INT32, 4, "0", "100000", true, PVK_TEXT, 0, 0, L"", 0,
     L"0", 1, 1, L"0", L"100000"},
    {"NoTextIntoDoubleStoresZero", PF_DOUBLE, 8, "0", "100000", true, PVK_TEXT, 0, 0, kNoText, 5,
     L"0", 1, 1, L"0", L"100000"},
    {"EmptyTextIntoText", PF_STRING, kTextBytes, "", "", true, PVK_TEXT, 0, 0, L"abc", 0,
     L"", 1, 1, L"0", L"0"},
    {"TextCutToCapacity", PF_STRING, kShortTextBytes, "", "", false, PVK_TEXT, 0, 0, L"abcdef", 6,
     L"abc", 1, 1, L"0", L"0"},
    {"TextCutToLength", PF_STRING, kTextBytes, "", "", false, PVK_TEXT, 0, 0, L"abcdef", 2,
     L"ab", 1, 1, L"0", L"0"},
    {"SameTextAgainIsNoChange", PF_STRING, kTextBytes, "", "", true, PVK_TEXT, 0, 0, kPrimeText, 6,
     kPrimeText, 1, 0, L"0", L"0"},
    {"SameNumberAgainIsNoChange", PF_INT32, 4, "0", "100000", true, PVK_SDWORD, kPrimeNumber, 0, kNoText, 0,
     L"65543", 1, 0, L"0", L"100000"},
    {"HexFourDigits", PF_STRING, kTextBytes, "", "", false, PVK_HEX, 0xAB01, 0, kNoText, 4,
     L"01AB", 1, 1, L"0", L"0"},
    {"HexOddDigitCountTakesHighNibble", PF_STRING, kTextBytes, "", "", false, PVK_HEX, 0xAB01, 0, kNoText, 3,
     L"01A", 1, 1, L"0", L"0"},
    {"HexCutToCapacity", PF_STRING, kShortTextBytes, "", "", false, PVK_HEX, 0xAB01, 0, kNoText, 4,
     L"01A", 1, 1, L"0", L"0"},
    {"EmptyHexIntoText", PF_STRING, kTextBytes, "", "", true, PVK_HEX, 0xAB01, 0, kNoText, 0,
     L"", 1, 1, L"0", L"0"},
    {"HexIntoIntIsRefused", PF_INT32, 4, "0", "100000", true, PVK_HEX, 0xAB01, 0, kNoText, 4,
     L"65543", 0, 0, L"0", L"100000"},
    {"EmptyHexIntoIntIsRefused", PF_INT32, 4, "0", "100000", true, PVK_HEX, 0xAB01, 0, kNoText, 0,
     L"65543", 0, 0, L"0", L"100000"},
    {"KindAboveHexIsRefused", PF_INT32, 4, "0", "100000", true, PVK_HEX + 1, 0x55, 0, kNoText, 4,
     L"65543", 0, 0, L"0", L"100000"},
};

class StoreTest : public ParValuesTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreTest, ConvertsWidensAndNotifies)
{
    const StoreCase& c = GetParam();
    BuildOne(c.usFormat, c.cbSize, c.pszMin, c.pszMax, "0");
    if (c.fPrime) Prime(c.usFormat);
    // The kind is masked before the comparison so that flags such as PVK_SWAP do not matter. Hex
    // and the kind above it stay on the raw bytes.
    const void* pData = &c.ullRaw;
    if ((c.dwKind & PVK_KIND_MASK) == PVK_DOUBLE) pData = &c.dInput;
    if ((c.dwKind & PVK_KIND_MASK) == PVK_TEXT) pData = c.pszInput;
    EXPECT_EQ(c.fResult, SetParValue(0, c.dwKind, c.cLength, pData));
    EXPECT_EQ(std::wstring(c.pszStored), ReadNative(c.usFormat, 0));
    EXPECT_EQ(c.nNotified, nChanges);
    EXPECT_EQ(std::wstring(c.pszMinAfter), ReadNative(c.usFormat, PVK_MIN));
    EXPECT_EQ(std::wstring(c.pszMaxAfter), ReadNative(c.usFormat, PVK_MAX));
}

// The row name becomes part of the test name, so it must be unique within its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Matrix, StoreTest, ::testing::ValuesIn(aStoreCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(ParValuesTest, NumberKindsWithoutDataStoreNothing)
{
    BuildOne(PF_INT32, 4, "0", "100000", "0");
    Prime(PF_INT32);
    // Relies on the kinds from PVK_BYTE to PVK_DOUBLE being consecutive numbers. The value is
    // checked once after the loop, since a single wrong store would already have replaced 65543.
    for (DWORD dwKind = PVK_BYTE; dwKind <= PVK_DOUBLE; ++dwKind)
        EXPECT_FALSE(SetParValue(0, dwKind, 4, nullptr)) << "kind " << dwKind;
    EXPECT_EQ(L"65543", ReadNative(PF_INT32, 0));
}

// --- Reading: format and stored value against every output kind ---------------

struct ReadCase {
    const char* pszName;
    USHORT usFormat;
    // With "0.1" the value 23.456 reads as "23,5", with "0.001" as "23,456". For number rows it is
    // an ordinary default.
    const char* pszDefault;  // a double's display resolution
    DWORD dwStoreKind;       // the value is stored first: PVK_SDWORD, PVK_DOUBLE or PVK_TEXT
    long long llStore;
    double dStore;
    const wchar_t* pszStore;
    DWORD dwReadKind;
    // Counts characters including the terminator: 12345 read with room for 3 gives "12". With no
    // room the call still returns 1 but writes nothing, not even a terminator.
    DWORD cchCapacity;
    BOOL fResult;
    const char* pszExpected;  // kinds 0-5: output bytes in memory order; 6: %g; 7: the text
};

// Narrow kinds take the low bytes of the integer: 300 is 0x12C, so a byte read gives 2C, from a
// double of 300.9 as well as from the text "300". The text " 70000x" parses to 0x11170, in memory
// order 70 11 01 00.
const ReadCase aReadCases[] = {
    {"IntAsByte", PF_INT32, "0", PVK_SDWORD, 0x1234, 0, nullptr, PVK_BYTE, 0, 1, "34"},
    {"IntAsWord", PF_INT32, "0", PVK_SDWORD, 0x1234, 0, nullptr, PVK_WORD, 0, 1, "3412"},
    {"IntAsWordSwapped", PF_INT32, "0", PVK_SDWORD, 0x1234, 0, nullptr, PVK_WORD | PVK_SWAP, 0, 1, "1234"},
    {"IntAsDwordSwapped", PF_INT32, "0", PVK_SDWORD, 0x01020304, 0, nullptr, PVK_DWORD | PVK_SWAP, 0, 1,
     "01020304"},
    {"NegativeIntAsSignedWord", PF_INT32, "0", PVK_SDWORD, -2, 0, nullptr, PVK_SWORD, 0, 1, "FEFF"},
    {"NegativeIntAsDouble", PF_INT32, "0", PVK_SDWORD, -5, 0, nullptr, PVK_DOUBLE, 0, 1, "-5"},
    {"LargeUintAsDouble", PF_UINT32, "0", PVK_SDWORD, -1, 0, nullptr, PVK_DOUBLE, 0, 1, "4.29497e+09"},
    {"IntAsText", PF_INT32, "0", PVK_SDWORD, -5, 0, nullptr, PVK_TEXT, kReadChars, 1, "-5"},
    {"UintAsText", PF_UINT32, "0", PVK_SDWORD, -1, 0, nullptr, PVK_TEXT, kReadChars, 1, "4294967295"},
    {"IntAsTextCut", PF_INT32, "0", PVK_SDWORD, 12345, 0, nullptr, PVK_TEXT, 3, 1, "12"},
    {"DoubleAsTextByResolution", PF_DOUBLE, "0.1", PVK_DOUBLE, 0, 23.456, nullptr, PVK_TEXT, kReadChars, 1,
     "23,5"},
    {"DoubleAsTextFinerResolution", PF_DOUBLE, "0.001", PVK_DOUBLE, 0, 23.456, nullptr, PVK_TEXT, kReadChars,
     1, "23,456"},
    {"NegativeDoubleAsSignedDwordTruncates", PF_DOUBLE, "0", PVK_DOUBLE, 0, -12.7, nullptr, PVK_SDWORD, 0, 1,
     "F4FFFFFF"},
    {"DoubleAsByteTakesLowByte", PF_DOUBLE, "0", PVK_DOUBLE, 0, 300.9, nullptr, PVK_BYTE, 0, 1, "2C"},
    {"TextAsUnsignedByte", PF_STRING, "", PVK_TEXT, 0, 0, L"300", PVK_BYTE, 0, 1, "2C"},
    {"TextAsSignedByte", PF_STRING, "", PVK_TEXT, 0, 0, L"-2", PVK_SBYTE, 0, 1, "FE"},
    {"TextAsSignedWordSwapped", PF_STRING, "", PVK_TEXT, 0, 0, L"-2", PVK_SWORD | PVK_SWAP, 0, 1, "FFFE"},
    {"TextAsDword", PF_STRING, "", PVK_TEXT, 0, 0, L" 70000x", PVK_DWORD, 0, 1, "70110100"},
    {"TextAsDouble", PF_STRING, "", PVK_TEXT, 0, 0, L"2.5", PVK_DOUBLE, 0, 1, "2.5"},
    {"TextCutToCapacity", PF_STRING, "", PVK_TEXT, 0, 0, L"abcdef", PVK_TEXT, 4, 1, "abc"},
    {"TextIntoNoRoom", PF_STRING, "", PVK_TEXT, 0, 0, L"abcdef", PVK_TEXT, 0, 1, "untouched"},
    {"HexIsNotRead", PF_STRING, "", PVK_TEXT, 0, 0, L"01AB", PVK_HEX, kReadChars, 0, "untouched"},
    {"KindAboveHexIsNotRead", PF_INT32, "0", PVK_SDWORD, 5, 0, nullptr, PVK_HEX + 1, 0, 0, "untouched"},
};

// The output rendered as the table writes it.
std::string Render(const BYTE* pbOut, DWORD dwKind)
{
    DWORD dwBase = dwKind & PVK_KIND_MASK;
    // Output width of kinds 0 to 5, indexed by the kind without its flags.
    static const int aKindBytes[] = {1, 1, 2, 2, 4, 4};
    // Tested before the kind is looked at, so refused kinds such as PVK_HEX, which have no
    // rendering of their own, are covered too.
    if (pbOut[0] == kUntouched && pbOut[1] == kUntouched) return "untouched";
    char sz[kReadChars * 2] = "";
    if (dwBase <= PVK_SDWORD) {
        // Room for two digits and a terminator; the next pair overwrites that terminator. The
        // bytes are taken in memory order, which makes 0x1234 appear as "3412" and its swapped
        // form as "1234".
        for (int i = 0; i < aKindBytes[dwBase]; ++i) snprintf(sz + 2 * i, 3, "%02X", pbOut[i]);
    } else if (dwBase == PVK_DOUBLE) {
        double d;
        // Copied out because a byte buffer need not be aligned for a double.
        memcpy(&d, pbOut, sizeof d);
        snprintf(sz, sizeof sz, "%g", d);
    } else {
        const wchar_t* psz = reinterpret_cast<const wchar_t*>(pbOut);
        // The zeroed sz supplies the terminator. The plain cast to char is enough for the ASCII
        // texts of the table.
        for (int i = 0; psz[i] && i < kReadChars; ++i) sz[i] = static_cast<char>(psz[i]);
    }
    return sz;
}

class ReadTest : public ParValuesTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ConvertsToTheAskedKind)
{
    const ReadCase& c = GetParam();
    // Minimum and maximum are empty and the range is not checked here; only the default matters,
    // as the display resolution of doubles.
    BuildOne(c.usFormat, kTextBytes, "", "", c.pszDefault);
    if (c.dwStoreKind == PVK_TEXT) {
        SetParValue(0, PVK_TEXT, static_cast<DWORD>(wcslen(c.pszStore)), c.pszStore);
    } else if (c.dwStoreKind == PVK_DOUBLE) {
        SetParValue(0, PVK_DOUBLE, 0, &c.dStore);
    } else {
        // Narrowing keeps the low 32 bits, so -1 stored into a PF_UINT32 row is expected back as
        // 4294967295.
        INT32 v = static_cast<INT32>(c.llStore);
        SetParValue(0, PVK_SDWORD, 0, &v);
    }
    // Room for kReadChars wide characters, the largest capacity a row passes.
    BYTE abOut[kReadChars * sizeof(wchar_t)];
    memset(abOut, kUntouched, sizeof abOut);
    EXPECT_EQ(c.fResult, GetParValue(0, c.dwReadKind, c.cchCapacity, abOut));
    EXPECT_EQ(std::string(c.pszExpected), Render(abOut, c.dwReadKind));
}

INSTANTIATE_TEST_SUITE_P(Matrix, ReadTest, ::testing::ValuesIn(aReadCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(ParValuesTest, RangeFieldsReadAsIntegersOrDoubles)
{
    BuildOne(PF_INT32, 4, "-40", "120", "7");
    // The variables d and i are reused from read to read. Consecutive expected values differ, so a
    // read that wrote nothing would fail its comparison.
    double d = 0;
    EXPECT_TRUE(GetParValue(0, PVK_MIN | PVK_DOUBLE, 0, &d));
    EXPECT_EQ(-40.0, d);
    INT32 i = 0;
    // The first set bit wins: minimum before maximum before default.
    EXPECT_TRUE(GetParValue(0, PVK_MIN | PVK_MAX | PVK_SDWORD, 0, &i));
    EXPECT_EQ(-40, i);
    EXPECT_TRUE(GetParValue(0, PVK_MAX | PVK_DEFAULT | PVK_DWORD, 0, &i));
    EXPECT_EQ(120, i);
    EXPECT_TRUE(GetParValue(0, PVK_DEFAULT | PVK_SDWORD, 0, &i));
    EXPECT_EQ(7, i);
    BYTE b = kUntouched;
    // A range field asked for as a byte reports success yet leaves the output alone, so the result
    // alone does not tell a caller that data arrived.
    EXPECT_TRUE(GetParValue(0, PVK_MIN | PVK_BYTE, 0, &b));
    EXPECT_EQ(kUntouched, b);
    // The first table has to go before BuildOne creates another within the same test.
    DestroyParBase();

    BuildOne(PF_DOUBLE, 8, "-0.5", "99.9", "0.1");
    EXPECT_TRUE(GetParValue(0, PVK_MAX | PVK_SDWORD, 0, &i));
    EXPECT_EQ(99, i);
    EXPECT_TRUE(GetParValue(0, PVK_DEFAULT | PVK_DOUBLE, 0, &d));
    // An exact comparison works because the text "0.1" and the literal convert to the same nearest
    // double.
    EXPECT_EQ(0.1, d);
}

// --- Change detection across availability ----------------------------------------

struct ReofferCase {
    const char* pszName;
    USHORT usFormat;
    DWORD dwKind;
    // In DoubleTwo the value 2.0 has the bits 0x4000000000000000: its first four bytes in memory
    // are 0 although the value is not, so a comparison of those bytes alone would miss it.
    double dValue;            // PVK_DOUBLE and PVK_SDWORD (as integer)
    const wchar_t* pszValue;  // PVK_TEXT
};

// Values whose first four bytes are 0 used to go unreported after a
// parameter was offered again.
const ReofferCase aReofferCases[] = {
    {"Zero", PF_INT32, PVK_SDWORD, 0, nullptr},
    {"EmptyText", PF_STRING, PVK_TEXT, 0, L""},
    {"DoubleTwo", PF_DOUBLE, PVK_DOUBLE, 2.0, nullptr},
    {"Text", PF_STRING, PVK_TEXT, 0, L"abc"},
    {"Number", PF_UINT32, PVK_SDWORD, 17, nullptr},
};

class ReofferTest : public ParValuesTest, public ::testing::WithParamInterface<ReofferCase> {};

// Traced for 17: the first store counts 1, the repeat nothing, and after the parameter is
// withdrawn and offered again one more store counts, 2 in all. For 0 the first pair counts
// nothing, since the row starts zeroed, and the total is 1.
TEST_P(ReofferTest, SameValueIsReportedOnceAndAgainAfterReoffer)
{
    const ReofferCase& c = GetParam();
    BuildOne(c.usFormat, kTextBytes, "", "", "0");
    INT32 iValue = static_cast<INT32>(c.dValue);
    // Stores the same value in the kind of the case on each call. It captures by reference, so c
    // and iValue must outlive its last use.
    auto store = [&] {
        if (c.dwKind == PVK_TEXT) return SetParValue(0, PVK_TEXT, static_cast<DWORD>(wcslen(c.pszValue)), c.pszValue);
        if (c.dwKind == PVK_DOUBLE) return SetParValue(0, PVK_DOUBLE, 0, &c.dValue);
        return SetParValue(0, PVK_SDWORD, 0, &iValue);
    };
    SetParAvail(0, 1);
    ASSERT_TRUE(store());
    ASSERT_TRUE(store());
    int nFirst = nChanges;  // 0 for a value equal to the zeroed start, else 1
    EXPECT_LE(nFirst, 1);
    SetParAvail(0, 0);
    SetParAvail(0, 1);
    ASSERT_TRUE(store());
    ASSERT_TRUE(store());
    // The count is not cleared in between, so the total also leaves no room for a counted
    // notification from the SetParAvail calls themselves.
    EXPECT_EQ(nFirst + 1, nChanges);
}

INSTANTIATE_TEST_SUITE_P(Values, ReofferTest, ::testing::ValuesIn(aReofferCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// --- Copies -------------------------------------------------------------------

struct CopyCase {
    const char* pszName;
    USHORT usSourceFormat;
    // Text goes in with a decimal point and comes out with a comma, hence "2.5" here and "2,5" as
    // the expected result.
    const wchar_t* pszSource;  // stored into the source as text
    USHORT usDestFormat;
    const char* pszExpected;   // the destination read as text
};

// UintToIntKeepsBits copies the 32 bits unchanged: 4000000000 - 4294967296 = -294967296. In
// TextToInt the digits end at the blank, which leaves 17.
const CopyCase aCopyCases[] = {
    {"IntToInt", PF_INT32, L"-7", PF_INT32, "-7"},
    {"UintToIntKeepsBits", PF_UINT32, L"4000000000", PF_INT32, "-294967296"},
    {"DoubleToText", PF_DOUBLE, L"2.5", PF_STRING, "2,5"},
    {"TextToInt", PF_STRING, L"17 pieces", PF_INT32, "17"},
    {"TextToText", PF_STRING, L"abc", PF_STRING, "abc"},
};

class CopyTest : public ParValuesTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTest, CopiesThroughTheSourceKind)
{
    const CopyCase& c = GetParam();
    const ParDefinition defs[] = {
        {c.usSourceFormat, kTextBytes, "", "", "0.001", 0, 0, PARF_WORKDATA},
        {c.usDestFormat, kTextBytes, "", "", "0.001", 0, 0, PARF_WORKDATA},
    };
    ASSERT_TRUE(fCreateParBase(defs, 2));
    SetParValue(0, PVK_TEXT, static_cast<DWORD>(wcslen(c.pszSource)), c.pszSource);
    // Drops the change raised by filling the source, so the 1 expected below belongs to the
    // destination.
    nChanges = 0;
    // The destination row comes first, the source second.
    EXPECT_TRUE(CopyParValue(1, 0));
    EXPECT_EQ(1, nChanges);
    wchar_t sz[kReadChars] = L"";
    GetParValue(1, PVK_TEXT, kReadChars, sz);
    EXPECT_EQ(Widened(c.pszExpected), std::wstring(sz));
}

INSTANTIATE_TEST_SUITE_P(Formats, CopyTest, ::testing::ValuesIn(aCopyCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(ParValuesTest, CopyOfALongTextStaysInsideItsBuffer)
{
    // The source holds more text than the copy buffer: the buffer's size in
    // characters, not in bytes, limits what is read.
    const DWORD kLongTextBytes = 4 * kParCopyBufferBytes;
    const ParDefinition defs[] = {
        {PF_STRING, kLongTextBytes, "", "", "", 0, 0, PARF_WORKDATA},
        {PF_STRING, kLongTextBytes, "", "", "", 0, 0, PARF_WORKDATA},
    };
    ASSERT_TRUE(fCreateParBase(defs, 2));
    // Fills the source to its capacity less the terminator, about four times what the copy buffer
    // can hold.
    std::wstring text(kLongTextBytes / sizeof(wchar_t) - 1, L'x');
    ASSERT_TRUE(SetParValue(0, PVK_TEXT, static_cast<DWORD>(text.size()), text.c_str()));
    EXPECT_TRUE(CopyParValue(1, 0));
    // The destination is read with room for the whole text, so a shorter result can only come from
    // the copy.
    std::vector<wchar_t> copy(kLongTextBytes / sizeof(wchar_t));
    GetParValue(1, PVK_TEXT, static_cast<DWORD>(copy.size()), copy.data());
    // With the two-byte wchar_t of Windows, a buffer of B bytes passes B / 2 - 1 characters. A
    // limit taken in bytes would let B - 1 through. The cut copy still counts as a success.
    EXPECT_EQ(kParCopyBufferBytes / sizeof(wchar_t) - 1, wcslen(copy.data()));
}

TEST_F(ParValuesTest, ReadsDoNotCareForTheValidWord)
{
    BuildOne(PF_INT32, 4, "0", "100", "0");
    const INT32 kValue = 9;
    SetParValue(0, PVK_SDWORD, 0, &kValue);
    // Storing a value leaves the valid word at 0, and the read below must succeed all the same.
    EXPECT_EQ(0, GetParValid(0));
    INT32 i = 0;
    EXPECT_TRUE(GetParValue(0, PVK_SDWORD, 0, &i));
    EXPECT_EQ(kValue, i);
    // A null output pointer is refused, even for a row that has a value to give.
    EXPECT_FALSE(GetParValue(0, PVK_SDWORD, 0, nullptr));
}

}  // namespace
