/*
 * Checks the table-driven settings store in three ways: the layout of the row table, round trips
 * through the Windows registry, and the parsing of odd or damaged texts. Registry tests use a
 * throwaway key under HKEY_CURRENT_USER and overwrite the global Settings block, which the fixture
 * copies before a test and restores after it. Round-trip and default tests run on the real
 * aSettingTable. The tests for odd content use a small probe table whose variables are separated
 * by guard words; for these a case is reset, loaded or parsed, turned into text by Render and
 * compared, and then the guards are checked.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"

namespace {

// The trailing blank is followed by the process id, tick count and serial number that SetUp
// appends, so this is only the front part of a key name.
const wchar_t kTestKeyBase[] = L"Software\\Norvane\\KDS Test ";

// Builds "Section/Key" for failure messages only. The cast keeps the low byte of each character,
// which is enough for ASCII names.
std::string RowName(const SettingEntry* pRow)
{
    std::string name;
    for (const wchar_t* p = pRow->wszSection; *p; ++p) name += static_cast<char>(*p);
    name += '/';
    for (const wchar_t* p = pRow->wszKey; *p; ++p) name += static_cast<char>(*p);
    return name;
}

// The variable of a row as its registry text would show it (numbers and
// reals as decimal, bytes as "%02X,").
std::wstring Render(const SettingEntry* pRow)
{
    const DWORD dwSize = SettingSizeOf(pRow);
    switch (SettingKindOf(pRow)) {
    case SK_NUMBER: return std::to_wstring(*static_cast<const int*>(pRow->pValue));
    case SK_TEXT:
        // The search for the terminator stops at the row's capacity, so a buffer filled to the
        // brim is not read past its end.
        return std::wstring(static_cast<const wchar_t*>(pRow->pValue),
                            wcsnlen(static_cast<const wchar_t*>(pRow->pValue), dwSize / sizeof(wchar_t)));
    case SK_BYTES: {
        std::wstring text;
        for (DWORD i = 0; i < dwSize; ++i) {
            // Two hex digits, the comma and the terminator need exactly four characters.
            wchar_t szByte[4];
            swprintf(szByte, 4, L"%02X,", static_cast<const BYTE*>(pRow->pValue)[i]);
            text += szByte;
        }
        return text;
    }
    // std::to_wstring prints six decimals, so 0.5 becomes "0.500000"; the expected texts of the
    // real rows are written that way.
    case SK_REAL: return std::to_wstring(*static_cast<const double*>(pRow->pValue));
    }
    // A kind outside the four gives a text that no test case expects, so the comparison fails
    // visibly.
    return L"?";
}

// Counts up to the row whose pValue is null. The tables carry no length, so a table without that
// closing row would be read past its end.
int CountRows(const SettingEntry* pTable)
{
    int n = 0;
    while (pTable[n].pValue) ++n;
    return n;
}

// A value for every row that no default has, so a silent fall-back to the
// default cannot pass for a loaded value. Texts fill their capacity up to
// what the loader accepts and carry characters beyond ASCII.
void FillDistinct(const SettingEntry* pRow, int iRow)
{
    const DWORD dwSize = SettingSizeOf(pRow);
    // Clearing first supplies the terminator for texts, because the fill below stops one character
    // short of the capacity.
    memset(pRow->pValue, 0, dwSize);
    switch (SettingKindOf(pRow)) {
    // The sign alternates and the amount grows with the row: row 0 gets 1000000, row 1 gets
    // -1007919. Mixing up two number rows therefore shows as a mismatch.
    case SK_NUMBER:
        *static_cast<int*>(pRow->pValue) = (iRow % 2 ? -1 : 1) * (1000000 + iRow * 7919);
        break;
    case SK_TEXT: {
        static const wchar_t kAlphabet[] = L"Kx7 -\u00e4\u20ac_.\\Qz";
        const size_t cchAlphabet = wcslen(kAlphabet);
        const size_t cch = dwSize / sizeof(wchar_t) - 1;
        wchar_t* psz = static_cast<wchar_t*>(pRow->pValue);
        // The start shifts by one character per row, so neighbouring text rows differ. The
        // alphabet has 12 characters, so rows 12 apart begin alike. Blanks can land at either end
        // of a text and must survive too.
        for (size_t i = 0; i < cch; ++i) psz[i] = kAlphabet[(i + iRow) % cchAlphabet];
        break;
    }
    case SK_BYTES:
        // The sum wraps modulo 256. Row 2, for example, starts with 63, 70, 77, which is 3F, 46,
        // 4D in hex.
        for (DWORD i = 0; i < dwSize; ++i)
            static_cast<BYTE*>(pRow->pValue)[i] = static_cast<BYTE>(iRow * 31 + i * 7 + 1);
        break;
    // The added 1/16 keeps the value from ever being zero: row 80 gets 0.0625 and row 0 gets
    // -9.9375. A row left at the zero fill therefore cannot match.
    case SK_REAL:
        // Multiples of 1/16 survive "%f" exactly.
        *static_cast<double*>(pRow->pValue) = (iRow - 80) * 0.125 + 0.0625;
        break;
    }
}

// Each test works under a registry key of its own, removed afterwards, and
// leaves the program's settings block as it found it.
class SettingsRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int iSerial = 0;
        // Process id and tick count keep parallel or repeated runs apart; the serial number
        // separates tests of one process that start within the same tick.
        keyPath_ = kTestKeyBase + std::to_wstring(GetCurrentProcessId()) + L"-"
                   + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++iSerial);
        // Taken before the test body runs, since the registry tests on the real table clear or
        // overwrite Settings directly.
        saved_ = std::make_unique<SettingsBlock>(Settings);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion has ended the test body early, so
        // neither the key nor the changed block leaks into the next test.
        DeleteTestKey();
        Settings = *saved_;
    }
    // The result is ignored on purpose of use: the key may not exist yet, as before the first case
    // of a loop, and then there is nothing to delete.
    void DeleteTestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, keyPath_.c_str()); }

    // Stores the bytes exactly as given, whatever type is named, so a test can write text without
    // a terminator or data that does not fit the type.
    void WriteRaw(const wchar_t* pszSection, const wchar_t* pszKey, DWORD dwType,
                  const std::vector<BYTE>& data)
    {
        HKEY hKey = nullptr;
        const std::wstring path = keyPath_ + L"\\" + pszSection;
        // Creates the missing parent keys as well. On failure the ASSERT leaves only this helper,
        // not the calling test, and keeps the null handle from being used below.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(hKey, pszKey, 0, dwType, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }

    // The stored text of a value; "<not REG_SZ>" for any other type.
    std::wstring ReadRaw(const wchar_t* pszSection, const wchar_t* pszKey)
    {
        const std::wstring path = keyPath_ + L"\\" + pszSection;
        std::vector<wchar_t> buffer(8192);
        DWORD cb = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        DWORD dwType = 0;
        // Accepting any type lets the wrong type be reported instead of failing the call, and
        // RRF_NOEXPAND keeps expandable strings as stored. Any error, including a value larger
        // than the buffer, yields "<missing>". RegGetValueW terminates string data itself, so the
        // buffer can be read as a C string afterwards.
        if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), pszKey, RRF_RT_ANY | RRF_NOEXPAND, &dwType,
                         buffer.data(), &cb) != ERROR_SUCCESS)
            return L"<missing>";
        if (dwType != REG_SZ) return L"<not REG_SZ>";
        return std::wstring(buffer.data());
    }

    std::wstring keyPath_;
    std::unique_ptr<SettingsBlock> saved_;
};

// Checks that a row lies inside Settings, has a unique name, has the size its kind and key call
// for, and shares no byte with another row. The round-trip test relies on the first point when it
// turns row addresses into offsets.
TEST(SettingsTable, RowsCoverTheBlockWithoutOverlap)
{
    ASSERT_EQ(CountRows(aSettingTable), kSettingRows);
    const BYTE* pbBlock = reinterpret_cast<const BYTE*>(&Settings);
    std::vector<std::pair<const BYTE*, DWORD>> spans;
    std::set<std::wstring> names;
    for (const SettingEntry* pRow = aSettingTable; pRow->pValue; ++pRow) {
        SCOPED_TRACE(RowName(pRow));
        const DWORD dwSize = SettingSizeOf(pRow);
        const BYTE* pb = static_cast<const BYTE*>(pRow->pValue);
        EXPECT_GE(pb, pbBlock);
        EXPECT_LE(pb + dwSize, pbBlock + sizeof(SettingsBlock));
        spans.emplace_back(pb, dwSize);
        // insert reports false for a name already present. Two rows with the same section and key
        // would share one registry value and overwrite each other on saving.
        EXPECT_TRUE(names.insert(std::wstring(pRow->wszSection) + L"/" + pRow->wszKey).second);

        const std::wstring key = pRow->wszKey;
        switch (SettingKindOf(pRow)) {
        case SK_NUMBER: EXPECT_EQ(dwSize, sizeof(int)); break;
        case SK_REAL: EXPECT_EQ(dwSize, sizeof(double)); break;
        case SK_TEXT: {
            // Starts from the path capacity and lets the key name override it. The Filter test
            // compares only the first six characters, so it covers the numbered keys such as
            // Filter1.
            DWORD dwCapacity = kSettingPathChars;
            if (key == L"ProtoFile") dwCapacity = kSettingProtoFileChars;
            if (key == L"SelectedIDsNBus") dwCapacity = kSettingSelectedIdsChars;
            if (key.compare(0, 6, L"Filter") == 0) dwCapacity = kSettingFilterChars;
            EXPECT_EQ(dwSize, dwCapacity * sizeof(wchar_t));
            break;
        }
        case SK_BYTES: {
            // The section sets a general size first and the key names are tested afterwards, so a
            // named key wins over the Debug rule.
            DWORD dwBytes = kSettingPosBytes;
            if (std::wstring(pRow->wszSection) == L"Debug") dwBytes = kSettingPointBytes;
            if (key == L"UserClrDef") dwBytes = kTrendUserClrDefBytes;
            if (key.compare(0, 8, L"FreeTele") == 0) dwBytes = kFreeTeleBytes;
            if (key.compare(0, 13, L"Free3ByteTele") == 0) dwBytes = kFree3ByteTeleBytes;
            if (key == L"AccessKey") dwBytes = kSettingAccessKeyBytes;
            EXPECT_EQ(dwSize, dwBytes);
            break;
        }
        default: ADD_FAILURE() << "unknown kind";
        }
    }
    // Pairs sort by address first, so comparing direct neighbours is enough to find an overlap. A
    // row may begin exactly where the previous one ends.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first) << "rows overlap";
}

TEST_F(SettingsRegistryTest, EveryRowSurvivesSaveAndLoad)
{
    memset(&Settings, 0, sizeof(Settings));
    int iRow = 0;
    for (const SettingEntry* pRow = aSettingTable; pRow->pValue; ++pRow) FillDistinct(pRow, iRow++);
    // The copy is taken before saving, so the later comparison does not depend on what saving or
    // loading does to Settings.
    const auto written = std::make_unique<SettingsBlock>(Settings);

    SaveSettingTable(aSettingTable, keyPath_.c_str());
    // Wipes the written values, so a match below can only come from the registry.
    memset(&Settings, 0, sizeof(Settings));
    LoadSettingTable(aSettingTable, keyPath_.c_str());

    for (const SettingEntry* pRow = aSettingTable; pRow->pValue; ++pRow) {
        // The table points into the global block, so the row's offset there is used to find the
        // same variable in the copy. Comparing row by row leaves padding between variables out of
        // the result.
        const size_t iOffset = static_cast<const BYTE*>(pRow->pValue) - reinterpret_cast<const BYTE*>(&Settings);
        const BYTE* pbWritten = reinterpret_cast<const BYTE*>(written.get()) + iOffset;
        EXPECT_EQ(memcmp(pRow->pValue, pbWritten, SettingSizeOf(pRow)), 0) << RowName(pRow);
    }
}

TEST_F(SettingsRegistryTest, FreshKeyLoadsTheDefaultsAndResetGivesTheSame)
{
    memset(&Settings, 0, sizeof(Settings));
    // Nothing has been written under this test's key, so the rows have to take their default
    // texts.
    LoadSettingTable(aSettingTable, keyPath_.c_str());

    const SettingsBlock& s = Settings;
    EXPECT_STREQ(s.Setting.szLanguage, L"English");
    EXPECT_EQ(s.Setting.iComPort, 0);
    EXPECT_EQ(s.Setting.iAutoStart, 0);
    EXPECT_EQ(s.Setting.iNBusBlockBaud, 9600);
    const BYTE abKeyDefault[kSettingAccessKeyBytes] = {0xA5, 0x3C, 0x96, 0x0F, 0x5A, 0xC3, 0x69, 0xF0};
    EXPECT_EQ(memcmp(s.EEPROM.abAccessKey, abKeyDefault, sizeof(abKeyDefault)), 0);
    EXPECT_STREQ(s.Setting.szReadEOL, L"*.PRN");
    EXPECT_EQ(s.Window.iLeft, 0);
    EXPECT_EQ(s.Window.iTop, 0);
    EXPECT_EQ(s.Window.iRight, 698);
    EXPECT_EQ(s.Window.iBottom, 644);
    EXPECT_EQ(s.Overview.iOpen, 1);
    EXPECT_EQ(s.ParView.iOpen, 0);
    EXPECT_DOUBLE_EQ(s.ErrorView.dClm1, 0.5);
    EXPECT_DOUBLE_EQ(s.ErrorView.dClm2, 0.3);
    EXPECT_EQ(s.TrendView.iActive, 65535);
    EXPECT_EQ(s.TrendView.aiUserClr[0], 49344);
    EXPECT_EQ(s.TrendView.aiUserClr[20], 12632256);
    EXPECT_EQ(s.TrendView.aiUserClr[21], 0);
    EXPECT_EQ(s.TrendView.iBackClr, 16777215);
    EXPECT_STREQ(s.ProtView.szFile, L"KDS.LOG");
    EXPECT_STREQ(s.ProtView.szHistFile, L"KDS_HISTORIE.LOG");
    EXPECT_EQ(s.ProtView.aiBackClr[7], 16777215);
    EXPECT_STREQ(s.ProtView.aszFilter[7], L"");
    EXPECT_EQ(s.LastInput.iFillTime, 158);
    EXPECT_EQ(s.LastInput.iAdjVoltage, 12000);
    EXPECT_STREQ(s.LastInput.szProtoFile, L"*.LOG");
    EXPECT_STREQ(s.Print.szFontMono, L"Courier New");
    EXPECT_STREQ(s.Debug.szHeader, L"*.H");
    EXPECT_EQ(s.BugGen.iCount, 10);
    EXPECT_EQ(s.EEPROM.iCheckEnd, 403);
    EXPECT_EQ(s.EEPROM.iCheckSum, 404);
    const BYTE abNone[kSettingPosBytes] = {};
    EXPECT_EQ(memcmp(s.TrendView.abPos, abNone, kSettingPosBytes), 0);

    const auto loaded = std::make_unique<SettingsBlock>(Settings);
    // A fill other than zero exposes bytes that ResetSettings leaves untouched. The comparison
    // covers the whole block, including text tails and padding, whereas the loaded block started
    // from zeroes.
    memset(&Settings, 0x5A, sizeof(Settings));
    ResetSettings();
    EXPECT_EQ(memcmp(&Settings, loaded.get(), sizeof(Settings)), 0);
}

// A small table over variables of the test's own, fenced by guards, for the
// loader's treatment of odd registry content.
struct ProbeBlock {
    int iNumber;
    // A write that runs past the end of a variable lands in the guard behind it. The real at the
    // end has none.
    DWORD dwGuard1;
    wchar_t szShort[kSettingFilterChars];
    DWORD dwGuard2;
    wchar_t szLong[kSettingSelectedIdsChars];
    DWORD dwGuard3;
    BYTE abBytes[4];
    DWORD dwGuard4;
    double dReal;
};
// Differs from both prefill patterns used below, 0x00 and 0x55, so a stray fill byte cannot pass
// for an intact guard.
const DWORD kGuard = 0xEEEEEEEE;
ProbeBlock probe;

// Used as an index into aProbeTable, so the order here must match the order of its rows.
enum ProbeRow { PR_NUMBER, PR_SHORT, PR_LONG, PR_BYTES, PR_REAL };
// The defaults differ from the zero fill used before loading, which tells a row that fell back to
// its default from one that was never written. The closing row with the null pointer ends the
// table.
const SettingEntry aProbeTable[] = {
    { L"Probe", L"Number", &probe.iNumber, SettingType(sizeof(probe.iNumber), SK_NUMBER), L"42" },
    { L"Probe", L"Short", &probe.szShort, SettingType(sizeof(probe.szShort), SK_TEXT), L"dflt" },
    { L"Probe", L"Long", &probe.szLong, SettingType(sizeof(probe.szLong), SK_TEXT), L"dflt" },
    { L"Probe", L"Bytes", &probe.abBytes, SettingType(sizeof(probe.abBytes), SK_BYTES), L"0D,0E,0F,10," },
    { L"Probe", L"Real", &probe.dReal, SettingType(sizeof(probe.dReal), SK_REAL), L"0.5" },
    { L"", L"", nullptr, 0, L"" },
};

// The guards are set after the fill because memset overwrites them too. A nonzero fill shows which
// bytes a parse leaves alone.
void ResetProbe(BYTE bFill)
{
    memset(&probe, bFill, sizeof(probe));
    probe.dwGuard1 = probe.dwGuard2 = probe.dwGuard3 = probe.dwGuard4 = kGuard;
}

void ExpectGuardsIntact()
{
    EXPECT_EQ(probe.dwGuard1, kGuard);
    EXPECT_EQ(probe.dwGuard2, kGuard);
    EXPECT_EQ(probe.dwGuard3, kGuard);
    EXPECT_EQ(probe.dwGuard4, kGuard);
}

// Gives the raw UTF-16 bytes of a text: L"7" makes four bytes with the terminator and two without.
// The registry does not insist on a terminator, so both forms can occur.
std::vector<BYTE> Sz(const std::wstring& text, bool fTerminator = true)
{
    const BYTE* pb = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(pb, pb + (text.size() + (fTerminator ? 1 : 0)) * sizeof(wchar_t));
}

std::vector<BYTE> Dword(DWORD dw)
{
    const BYTE* pb = reinterpret_cast<const BYTE*>(&dw);
    return std::vector<BYTE>(pb, pb + sizeof(dw));
}

// The letter is neither a decimal nor a hex digit, so a number followed by this padding still
// parses as the number alone.
std::wstring Chars(size_t cch) { return std::wstring(cch, L'r'); }

// Two outcomes are kept apart here: a wrong type or an over-long text gives the default, while a
// text within the load limit but too big for its row is cut.
TEST_F(SettingsRegistryTest, OddRegistryValuesLoadSafely)
{
    // Forty characters against a short row of 32: within the load limit, so it is cut to 31
    // characters plus terminator instead of being replaced by the default.
    const std::wstring long40 = L"0123456789abcdefghijklmnopqrstuvwxyzABCD";
    const size_t kLongMax = kSettingSelectedIdsChars - 1;
    struct Case {
        const char* pszName;
        ProbeRow row;
        DWORD dwRegType;
        std::vector<BYTE> data;
        std::wstring expected;  // as Render shows the variable
    };
    // The limits count characters without the terminator. "7" plus kSettingLoadMaxChars - 1
    // letters is exactly at the plain limit and loads as 7; one more letter gives the default 42.
    // For the long row the border lies at kLongMax, with or without a stored terminator.
    const Case cases[] = {
        {"TextValueLoads", PR_NUMBER, REG_SZ, Sz(L"7"), L"7"},
        {"DwordIsNotText", PR_NUMBER, REG_DWORD, Dword(7), L"42"},
        {"ExpandSzIsNotText", PR_NUMBER, REG_EXPAND_SZ, Sz(L"7"), L"42"},
        {"MultiSzIsNotText", PR_SHORT, REG_MULTI_SZ, Sz(L"abc"), L"dflt"},
        {"BinaryIsNotText", PR_BYTES, REG_BINARY, {1, 2, 3, 4}, L"0D,0E,0F,10,"},
        {"EmptyTextLoadsEmpty", PR_SHORT, REG_SZ, Sz(L""), L""},
        // A text row loads up to its capacity less the terminator, and never
        // less than the plain limit: a long selection must survive a restart.
        {"WideRowLoadsBeyondThePlainLimit", PR_LONG, REG_SZ, Sz(Chars(kSettingLoadMaxChars + 500)),
         Chars(kSettingLoadMaxChars + 500)},
        {"LongestAcceptedText", PR_LONG, REG_SZ, Sz(Chars(kLongMax)), Chars(kLongMax)},
        {"LongestWithoutTerminator", PR_LONG, REG_SZ, Sz(Chars(kLongMax), false), Chars(kLongMax)},
        {"OneTooLongFillsBufferWithoutTerminator", PR_LONG, REG_SZ, Sz(Chars(kLongMax + 1), false), L"dflt"},
        {"OneTooLongWithTerminator", PR_LONG, REG_SZ, Sz(Chars(kLongMax + 1)), L"dflt"},
        {"NumberAtThePlainLimit", PR_NUMBER, REG_SZ, Sz(L"7" + Chars(kSettingLoadMaxChars - 1)), L"7"},
        {"NumberOverThePlainLimit", PR_NUMBER, REG_SZ, Sz(L"7" + Chars(kSettingLoadMaxChars)), L"42"},
        {"FarTooLong", PR_NUMBER, REG_SZ, Sz(L"9" + Chars(3000)), L"42"},
        {"TextOverCapacityIsCut", PR_SHORT, REG_SZ, Sz(long40), long40.substr(0, kSettingFilterChars - 1)},
        {"TextAtCapacityIsCut", PR_SHORT, REG_SZ, Sz(long40.substr(0, kSettingFilterChars)),
         long40.substr(0, kSettingFilterChars - 1)},
        {"TextJustBelowCapacityIsWhole", PR_SHORT, REG_SZ, Sz(long40.substr(0, kSettingFilterChars - 1)),
         long40.substr(0, kSettingFilterChars - 1)},
        {"MoreBytesThanTheRowHolds", PR_BYTES, REG_SZ, Sz(L"1,2,3,4,5,6,7,8"), L"01,02,03,04,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Removes what the previous case stored, so exactly one value exists and the other probe
        // rows take their defaults.
        DeleteTestKey();
        WriteRaw(L"Probe", aProbeTable[c.row].wszKey, c.dwRegType, c.data);
        ResetProbe(0);
        LoadSettingTable(aProbeTable, keyPath_.c_str());
        EXPECT_EQ(Render(&aProbeTable[c.row]), c.expected);
        ExpectGuardsIntact();
    }
}

// Calls the parser directly, so no registry key or fixture is needed and Settings stays untouched.
TEST(SettingsParse, TextsParseAsFarAsTheyGo)
{
    struct Case {
        const char* pszName;
        ProbeRow row;
        // With 0x55 a case shows whether the parser writes at all: a number or real without digits
        // becomes zero, while bytes missing from the text keep 55.
        BYTE bPrefill;
        const wchar_t* pszText;
        std::wstring expected;  // as Render shows the variable
    };
    // Byte texts are read as hex with one or more digits, keeping the low eight bits, so "123"
    // gives 23. In "ff,1G,2" the 1 is still stored, then G ends the row and the 2 is never
    // reached, which leaves the last two bytes at their prefill.
    const Case cases[] = {
        {"DigitsThenLetters", PR_NUMBER, 0, L"12abc", L"12"},
        {"BlanksAndSign", PR_NUMBER, 0, L"  -7", L"-7"},
        {"PlusSign", PR_NUMBER, 0, L"+3", L"3"},
        {"NoDigitsIsZero", PR_NUMBER, 0x55, L"abc", L"0"},
        {"ThreeBytesIntoFour", PR_BYTES, 0, L"01,A2,3", L"01,A2,03,00,"},
        {"MissingBytesKeepTheirValue", PR_BYTES, 0x55, L"01", L"01,55,55,55,"},
        {"BlanksBeforeBytes", PR_BYTES, 0, L" 0a, 0B,c", L"0A,0B,0C,00,"},
        {"LowEightBitsOfABigNumber", PR_BYTES, 0, L"123,fff", L"23,FF,00,00,"},
        {"BadByteStopsTheRow", PR_BYTES, 0, L"ff,1G,2", L"FF,01,00,00,"},
        {"NoHexAtAll", PR_BYTES, 0x55, L"zz", L"55,55,55,55,"},
        {"SavedFormReadsBack", PR_BYTES, 0, L"0D,0E,0F,10,", L"0D,0E,0F,10,"},
        {"RealAsSaved", PR_REAL, 0, L"0.500000", L"0.500000"},
        {"RealWithExponent", PR_REAL, 0, L"-1.25e1", L"-12.500000"},
        {"RealWithoutDigits", PR_REAL, 0x55, L"x", L"0.000000"},
        {"TextCutToCapacity", PR_SHORT, 0, L"0123456789abcdefghijklmnopqrstuvwxyz",
         L"0123456789abcdefghijklmnopqrstu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ResetProbe(c.bPrefill);
        ParseSettingValue(c.pszText, &aProbeTable[c.row]);
        EXPECT_EQ(Render(&aProbeTable[c.row]), c.expected);
        ExpectGuardsIntact();
    }
}

// Pins the exact stored text. A round trip alone would still pass if saving and loading changed
// their format together.
TEST_F(SettingsRegistryTest, SavedTextForms)
{
    memset(&Settings, 0, sizeof(Settings));
    // The row has 44 bytes, so the largest value is 43 * 5 = 215 and nothing wraps; the expected
    // text below can use i * 5 directly.
    for (int i = 0; i < kSettingPosBytes; ++i) Settings.ParView.abPos[i] = static_cast<BYTE>(i * 5);
    Settings.ParView.dClm1 = 0.5;
    Settings.Setting.iComPort = -5;
    wcscpy(Settings.Setting.szLanguage, L"Deutsch");
    // Filled to the brim without a terminator: saved as the loader would cut it.
    wmemset(Settings.ProtView.aszFilter[0], L'f', kSettingFilterChars);
    SaveSettingTable(aSettingTable, keyPath_.c_str());

    std::wstring expectedPos;
    for (int i = 0; i < kSettingPosBytes; ++i) {
        wchar_t szByte[4];
        swprintf(szByte, 4, L"%02X,", i * 5);
        expectedPos += szByte;
    }
    const std::wstring pos = ReadRaw(L"ParView", L"Pos");
    // 44 bytes at three characters each, with the comma after the last byte included.
    EXPECT_EQ(pos.size(), 132u);
    EXPECT_EQ(pos, expectedPos);
    EXPECT_EQ(ReadRaw(L"ParView", L"Clm1"), L"0.500000");
    EXPECT_EQ(ReadRaw(L"Setting", L"COM Port"), L"-5");
    EXPECT_EQ(ReadRaw(L"Setting", L"Language"), L"Deutsch");
    EXPECT_EQ(ReadRaw(L"ProtView", L"Filter1"), std::wstring(kSettingFilterChars - 1, L'f'));
    // An empty text is stored as an empty string rather than left out; otherwise ReadRaw would
    // return "<missing>".
    EXPECT_EQ(ReadRaw(L"ProtView", L"Filter2"), L"");
    // This Pos row holds 8 bytes, not the 44 of the ParView one, and zero bytes are written out in
    // full.
    EXPECT_EQ(ReadRaw(L"Debug", L"Pos"), L"00,00,00,00,00,00,00,00,");
}

}  // namespace
