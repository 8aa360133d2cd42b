// Message filters: the text form, the parsed form, the canonical text and
// the matching rule; bounds of every count a caller or a filter text brings;
// the parser runs without the line-timing lock and keeps no shared state.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/msgfilter.h"

namespace {

const WORD kAny = kMsgFilterAny;
// A byte is stored with kMsgFilterByte added, so the byte 00 differs from the end marker and can
// be filtered for.
constexpr WORD B(int b) { return static_cast<WORD>(kMsgFilterByte + b); }

// Chars of a canonical text of a full filter: ten entries of three and a
// terminator.
const int kFullCanonicalChars = 31;

std::vector<WORD> Entries(const MsgFilter& filter)
{
    // The index is tested before the entry is read, so a filter that lacks its end marker is read
    // to its last entry and no further.
    std::vector<WORD> entries;
    for (int i = 0; i < kMsgFilterEntries && filter.awEntry[i] != kMsgFilterEnd; ++i)
        entries.push_back(filter.awEntry[i]);
    return entries;
}

MsgFilter FilterOf(const std::vector<WORD>& entries)
{
    // The zeroed rest serves as the end marker. A list of kMsgFilterEntries or more values leaves
    // no room for it; surplus values are dropped.
    MsgFilter filter = {};
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kMsgFilterEntries); ++i)
        filter.awEntry[i] = entries[i];
    return filter;
}

std::wstring Canonical(const MsgFilter& filter)
{
    wchar_t szText[kMsgFilterTextChars + 1];
    // The function returns the buffer it was given, and the string is copied from it before the
    // buffer goes out of scope.
    return FormatMsgFilter(&filter, szText, kMsgFilterTextChars + 1);
}

// One text through the whole road: parse, write back, match one message.
struct FilterCase {
    // A result of FALSE does not mean an empty filter: bad tokens are skipped and the good ones
    // kept, so entries and canonical text are checked in both cases. Every canonical entry ends
    // with a space, the last one too.
    const char* pszName;
    std::wstring text;
    BOOL fParsed;
    std::vector<WORD> entries;     // before the end marker
    const wchar_t* pszCanonical;
    std::vector<BYTE> message;
    BOOL fMatches;
};

TEST(MsgFilter, ParseFormatAndMatch)
{
    // A token starting with X in either case is a wildcard whatever follows; any other is read as
    // hex up to the first character that is no digit, so "1G" gives 01. "100" is 256 and too large
    // for a byte. With 254 leading spaces only the "4" of "42" lies within the 255 characters
    // read, hence 04.
    const FilterCase cases[] = {
        {"BytesAndWildcard", L"42 XX 21", TRUE, {B(0x42), kAny, B(0x21)}, L"42 XX 21 ",
         {0x42, 0x99, 0x21, 0x00}, TRUE},
        {"CommasWildcardWordAndDigitThenLetter", L"42,xyz,1G", TRUE, {B(0x42), kAny, B(0x01)},
         L"42 XX 01 ", {0x42, 0x00, 0x01, 0x07}, TRUE},
        {"ValueAboveByteIsSkipped", L"42 100 21", FALSE, {B(0x42), B(0x21)}, L"42 21 ",
         {0x42, 0x21, 0x00}, TRUE},
        {"ElevenTokensKeepTheFirstTen", L"01 02 03 04 05 06 07 08 09 0A 0B", TRUE,
         {B(1), B(2), B(3), B(4), B(5), B(6), B(7), B(8), B(9), B(10)},
         L"01 02 03 04 05 06 07 08 09 0A ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, TRUE},
        {"TokenAfterTheTenthIsNotLookedAt", L"01 02 03 04 05 06 07 08 09 0A ZZ", TRUE,
         {B(1), B(2), B(3), B(4), B(5), B(6), B(7), B(8), B(9), B(10)},
         L"01 02 03 04 05 06 07 08 09 0A ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, FALSE},
        {"EmptyTextSwitchesTheFilterOff", L"", TRUE, {}, L"", {0x42, 0x00}, FALSE},
        {"SeparatorsOnly", L" ,\t\n ,", TRUE, {}, L"", {0x00}, FALSE},
        {"MatchesLongerMessage", L"42 XX", TRUE, {B(0x42), kAny}, L"42 XX ", {0x42, 0x00, 0x17},
         TRUE},
        {"MessageAsLongAsFilterDoesNotMatch", L"42 XX", TRUE, {B(0x42), kAny}, L"42 XX ",
         {0x42, 0x00}, FALSE},
        {"FirstByteDiffers", L"42 XX", TRUE, {B(0x42), kAny}, L"42 XX ", {0x43, 0x00, 0x17}, FALSE},
        {"LowerCaseHexDigits", L"ab cD", TRUE, {B(0xAB), B(0xCD)}, L"AB CD ", {0xAB, 0xCD, 0x00},
         TRUE},
        {"LowerCaseWildcard", L"xx 05", TRUE, {kAny, B(0x05)}, L"XX 05 ", {0xEE, 0x05, 0x01}, TRUE},
        {"PrefixSignAndLeadingSpace", L"0x1f +2 \r3", TRUE, {B(0x1F), B(0x02), B(0x03)},
         L"1F 02 03 ", {0x1F, 0x02, 0x03, 0x04}, TRUE},
        {"BareHexPrefixReadsZero", L"0x", TRUE, {B(0x00)}, L"00 ", {0x00, 0x01}, TRUE},
        {"ZeroByteIsNoEndMarker", L"00 XX", TRUE, {B(0x00), kAny}, L"00 XX ", {0x00, 0x00, 0x00},
         TRUE},
        {"MinusZeroIsZero", L"-0", TRUE, {B(0x00)}, L"00 ", {0x00, 0x00}, TRUE},
        {"NegativeIsInvalid", L"-1 05", FALSE, {B(0x05)}, L"05 ", {0x05, 0x00}, TRUE},
        {"NoDigitAtStartIsInvalid", L"G1 05", FALSE, {B(0x05)}, L"05 ", {0x05, 0x00}, TRUE},
        {"SignBeforeWildcardIsInvalid", L"+X 05", FALSE, {B(0x05)}, L"05 ", {0x05, 0x00}, TRUE},
        {"LongDigitStringDoesNotWrapIntoRange", L"10000000000000042 07", FALSE, {B(0x07)},
         L"07 ", {0x07, 0x00}, TRUE},
        {"OnlyTheFirst255CharactersAreRead", std::wstring(254, L' ') + L"42 43", TRUE, {B(0x04)},
         L"04 ", {0x04, 0x43}, TRUE},
        {"WildcardOnlyNeedsOneMoreByte", L"XX", TRUE, {kAny}, L"XX ", {0x55, 0x66}, TRUE},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        MsgFilter filter;
        // Filled with a value no case expects, so an end marker the parser failed to write shows
        // up as surplus entries.
        std::fill(std::begin(filter.awEntry), std::end(filter.awEntry), static_cast<WORD>(0xBEEF));
        EXPECT_EQ(ParseMsgFilter(c.text.c_str(), &filter, kMsgFilterEntries), c.fParsed);
        EXPECT_EQ(Entries(filter), c.entries);
        // Protects the index in the next check, which wants the end marker directly behind the
        // last entry.
        ASSERT_LT(c.entries.size(), static_cast<size_t>(kMsgFilterEntries));
        EXPECT_EQ(filter.awEntry[c.entries.size()], kMsgFilterEnd);
        EXPECT_EQ(Canonical(filter), c.pszCanonical);
        // A message matches only when it is longer than the filter by at least one byte and agrees
        // at each entry that is no wildcard. An empty filter matches nothing.
        EXPECT_EQ(fMatchMsgFilter(c.message.data(), static_cast<int>(c.message.size()), &filter),
                  c.fMatches);

        MsgFilter reparsed = {};
        // The canonical text must parse without complaint even where the original did not: "42 100
        // 21" is refused in part, its written form "42 21 " is not.
        EXPECT_TRUE(ParseMsgFilter(c.pszCanonical, &reparsed, kMsgFilterEntries));
        EXPECT_EQ(Entries(reparsed), c.entries);
    }
}

// A filter sits between guards so that a write past its eleven entries shows.
struct GuardedFilter {
    WORD wBefore;
    MsgFilter filter;
    WORD awAfter[4];
};
const WORD kGuard = 0xA55A;

TEST(MsgFilterBounds, EntryCountOfTheCallerIsLimited)
{
    struct Case {
        const char* pszName;
        // The room the caller claims, in entries and including the end marker: 3 leaves two for
        // bytes, 1 leaves only the marker. Claims above the real size are cut to it.
        int cEntries;
        BOOL fResult;
        std::vector<WORD> entries;
        // Separates a refused call, which must leave the filter alone, from one that writes an
        // empty filter.
        bool fWritten;
    };
    // Twelve tokens, more than a filter can take, so it is the count and not the text that ends
    // each case.
    const std::wstring text = L"01 02 03 04 05 06 07 08 09 0A 0B 0C";
    const Case cases[] = {
        {"ZeroWritesNothing", 0, FALSE, {}, false},
        {"NegativeWritesNothing", -5, FALSE, {}, false},
        {"OneGivesTheEmptyFilter", 1, TRUE, {}, true},
        {"ThreeTakesTwo", 3, TRUE, {B(1), B(2)}, true},
        {"AboveElevenTakesTen", 64, TRUE, {B(1), B(2), B(3), B(4), B(5), B(6), B(7), B(8), B(9), B(10)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        GuardedFilter g;
        g.wBefore = kGuard;
        // The entries get the guard value as well: a call that should write nothing can then be
        // told from one that wrote just an end marker.
        std::fill(std::begin(g.filter.awEntry), std::end(g.filter.awEntry), kGuard);
        std::fill(std::begin(g.awAfter), std::end(g.awAfter), kGuard);
        EXPECT_EQ(ParseMsgFilter(text.c_str(), &g.filter, c.cEntries), c.fResult);
        if (c.fWritten) {
            EXPECT_EQ(Entries(g.filter), c.entries);
            EXPECT_EQ(g.filter.awEntry[c.entries.size()], kMsgFilterEnd);
        } else {
            EXPECT_EQ(g.filter.awEntry[0], kGuard);
        }
        EXPECT_EQ(g.wBefore, kGuard);
        for (WORD w : g.awAfter) EXPECT_EQ(w, kGuard);
    }
}

TEST(MsgFilterBounds, NullTextAndNullFilter)
{
    // Holds an entry beforehand, so the empty result below can only come from the parse. A null
    // text counts as an empty one and succeeds.
    MsgFilter filter = FilterOf({B(1)});
    EXPECT_TRUE(ParseMsgFilter(nullptr, &filter, kMsgFilterEntries));
    EXPECT_TRUE(Entries(filter).empty());
    EXPECT_FALSE(ParseMsgFilter(L"42", nullptr, kMsgFilterEntries));

    // The old text must be gone afterwards: without a filter the buffer gets an empty string and
    // is not left as it was.
    wchar_t szText[8] = L"old";
    EXPECT_EQ(FormatMsgFilter(nullptr, szText, 8), szText);
    EXPECT_STREQ(szText, L"");
    const BYTE abMsg[] = {0x42, 0x00};
    EXPECT_FALSE(fMatchMsgFilter(abMsg, 2, nullptr));
    // This filter would match the two bytes of abMsg, one entry against a longer message, so the
    // refusals below are due to the null pointer and the negative length alone.
    filter = FilterOf({B(0x42)});
    EXPECT_FALSE(fMatchMsgFilter(nullptr, 2, &filter));
    EXPECT_FALSE(fMatchMsgFilter(abMsg, -1, &filter));
}

TEST(MsgFilterBounds, FormatWritesWhileFourCharactersRemain)
{
    const MsgFilter full = FilterOf({B(1), B(2), B(3), B(4), B(5), B(6), B(7), B(8), B(9), kAny});
    struct Case {
        const char* pszName;
        // Room in characters with the terminator. An entry takes three and the terminator one, so
        // four must be left. With 6, three remain after the first entry and it stops; with 7, four
        // remain and a second fits. With 30, nine entries use 27 and the tenth is lost.
        int cchText;
        const wchar_t* pszExpected;   // null: the buffer is not touched at all
    };
    const Case cases[] = {
        {"NoRoomTouchesNothing", 0, nullptr},
        {"RoomForTheTerminatorOnly", 1, L""},
        {"ThreeIsTooFewForAnEntry", 3, L""},
        {"FourTakesOne", 4, L"01 "},
        {"SixStillTakesOne", 6, L"01 "},
        {"SevenTakesTwo", 7, L"01 02 "},
        {"OneShortOfFullLosesTheLast", kFullCanonicalChars - 1, L"01 02 03 04 05 06 07 08 09 "},
        {"FullFilterFits", kFullCanonicalChars, L"01 02 03 04 05 06 07 08 09 XX "},
    };
    const wchar_t kFill = L'#';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Longer than the largest room offered, so that characters written too far land in the
        // buffer and can be found.
        std::wstring buffer(kFullCanonicalChars + 8, kFill);
        EXPECT_EQ(FormatMsgFilter(&full, &buffer[0], c.cchText), &buffer[0]);
        if (c.pszExpected) {
            EXPECT_EQ(std::wstring(buffer.c_str()), c.pszExpected);
        } else {
            EXPECT_EQ(buffer[0], kFill);
        }
        // Starts at the room given, not at the end of the text. For a room of 0 this covers the
        // whole buffer.
        for (size_t i = static_cast<size_t>(c.cchText); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kFill) << "written beyond the room at " << i;
    }
}

// A filter handed over from elsewhere need not hold its end marker: nothing
// reads past its eleven entries.
TEST(MsgFilterBounds, FilterWithoutEndMarkerStaysInItsEntries)
{
    GuardedFilter g;
    g.wBefore = kGuard;
    // All eleven entries are bytes, 00 to 0A, which leaves no place for an end marker.
    for (int i = 0; i < kMsgFilterEntries; ++i) g.filter.awEntry[i] = B(i);
    // The guards are valid byte entries here. Reading too far would therefore not stop at them but
    // take them as part of the filter.
    std::fill(std::begin(g.awAfter), std::end(g.awAfter), B(0x77));

    std::vector<BYTE> message;
    for (int i = 0; i < kMsgFilterEntries; ++i) message.push_back(static_cast<BYTE>(i));
    // Eleven bytes against eleven entries: all agree, but the message is not longer than the
    // filter.
    EXPECT_FALSE(fMatchMsgFilter(message.data(), static_cast<int>(message.size()), &g.filter));
    message.push_back(0x55);   // a twelfth byte would be compared with the guard 0x77
    EXPECT_TRUE(fMatchMsgFilter(message.data(), static_cast<int>(message.size()), &g.filter));

    wchar_t szText[kMsgFilterTextChars + 1];
    // Eleven entries make 33 characters, three more than a parsed filter can reach, because the
    // parser always keeps one entry for the marker.
    EXPECT_STREQ(FormatMsgFilter(&g.filter, szText, kMsgFilterTextChars + 1),
                 L"00 01 02 03 04 05 06 07 08 09 0A ");
}

class BusMonFilters : public ::testing::Test {
protected:
    // The tests write into the global settings, so these are reset on both sides and no filter
    // text passes to another test.
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
};

TEST_F(BusMonFilters, AllTwentyAreParsedFromTheSettings)
{
    wcscpy(Settings.BusMon.aszFilter[0], L"42 XX");
    wcscpy(Settings.BusMon.aszFilter[1], L"42 100 21");
    // Thirty-two characters and no terminator: the text ends with the field.
    wmemcpy(Settings.BusMon.aszFilter[18], L"01 02 03 04 05 06 07 08 09 0A 7E", kSettingFilterChars);
    Settings.BusMon.aszFilter[19][0] = L'\0';
    // Slot 19 gets a filter before the parse. Its settings text is empty, so the parse has to
    // clear the slot and not pass over it.
    const MsgFilter old = FilterOf({B(0x11)});
    SetBusMonFilter(19, &old);

    ParseAllMsgFilters();

    MsgFilter filter;
    GetBusMonFilter(0, &filter);
    EXPECT_EQ(Entries(filter), (std::vector<WORD>{B(0x42), kAny}));
    GetBusMonFilter(1, &filter);
    EXPECT_EQ(Entries(filter), (std::vector<WORD>{B(0x42), B(0x21)}));
    GetBusMonFilter(18, &filter);
    // The ten tokens with their spaces take 30 characters and "7E" fills the field. That eleventh
    // token is dropped by the limit of ten bytes, and nothing behind the field may be read.
    EXPECT_EQ(Entries(filter),
              (std::vector<WORD>{B(1), B(2), B(3), B(4), B(5), B(6), B(7), B(8), B(9), B(10)}));
    GetBusMonFilter(19, &filter);
    EXPECT_TRUE(Entries(filter).empty());
}

TEST_F(BusMonFilters, IndexOutsideTheTwentyIsRefused)
{
    const MsgFilter stored = FilterOf({B(0x42)});
    SetBusMonFilter(0, &stored);
    const MsgFilter other = FilterOf({B(0x55)});
    SetBusMonFilter(-1, &other);
    SetBusMonFilter(kBusMonFilters, &other);

    // Filled beforehand, so an empty result proves that a refused index still writes the caller's
    // filter and leaves no old entries in it.
    MsgFilter filter = other;
    GetBusMonFilter(kBusMonFilters, &filter);
    EXPECT_TRUE(Entries(filter).empty());
    filter = other;
    GetBusMonFilter(-1, &filter);
    EXPECT_TRUE(Entries(filter).empty());
    // Slot 0 lies next to index -1; its filter must have survived both refused writes.
    GetBusMonFilter(0, &filter);
    EXPECT_EQ(Entries(filter), std::vector<WORD>{B(0x42)});
}

// The command-line reader and the wake-up patterns share the runtime's
// tokeniser position and csLineTiming; the filter parser must use neither.
class MsgFilterIsolation : public ::testing::Test {};

TEST_F(MsgFilterIsolation, CallerKeepsItsPlaceInTheRuntimeTokeniser)
{
    wchar_t szLine[] = L"alpha beta gamma";
    // This form of wcstok keeps its position inside the runtime, and the parse below runs on the
    // same thread. If the parser used it too, the next call would go on in the filter text or find
    // nothing instead of giving "beta".
    wchar_t* pszFirst = ::wcstok(szLine, L" ");
    ASSERT_NE(pszFirst, nullptr);
    MsgFilter filter;
    EXPECT_TRUE(ParseMsgFilter(L"42 XX 21", &filter, kMsgFilterEntries));
    wchar_t* pszSecond = ::wcstok(nullptr, L" ");
    ASSERT_NE(pszSecond, nullptr);
    EXPECT_STREQ(pszSecond, L"beta");
}

// Lives on the test's stack and is used by the holder thread, so the test may not leave before
// that thread has ended.
struct HoldLock {
    HANDLE hevHeld;
    HANDLE hevRelease;
};

DWORD WINAPI HoldLineTiming(LPVOID pv)
{
    HoldLock* p = static_cast<HoldLock*>(pv);
    EnterCriticalSection(&csLineTiming);
    // Signalled only after the lock is taken; the test starts the parser on this sign, so the lock
    // is held for certain by then. The same thread must also leave the critical section.
    SetEvent(p->hevHeld);
    WaitForSingleObject(p->hevRelease, INFINITE);
    LeaveCriticalSection(&csLineTiming);
    return 0;
}

// Written by the parser thread and read by the test only after that thread has ended, so it needs
// no lock of its own.
struct ParseJob {
    MsgFilter filter;
    BOOL fResult;
};

DWORD WINAPI ParseInThread(LPVOID pv)
{
    ParseJob* p = static_cast<ParseJob*>(pv);
    p->fResult = ParseMsgFilter(L"f4 xx", &p->filter, kMsgFilterEntries);
    return 0;
}

// Stands in for a 5-baud wake-up holding the line lock: the parse is not
// held up by it. The wait below only keeps a regression from hanging the run.
TEST_F(MsgFilterIsolation, ParseDoesNotWaitForTheLineTimingLock)
{
    const DWORD kHangGuardMs = 20000;
    // Both events are manual-reset and start unsignalled, so a signal is not lost if the other
    // thread begins to wait later.
    HoldLock hold = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                     CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The lock is held by a thread of its own, because a critical section lets its owner enter
    // again and a parse on the holding thread would prove nothing.
    HANDLE hHolder = CreateThread(nullptr, 0, HoldLineTiming, &hold, 0, nullptr);
    ASSERT_NE(hHolder, nullptr);
    ASSERT_EQ(WaitForSingleObject(hold.hevHeld, INFINITE), WAIT_OBJECT_0);

    ParseJob job = {};
    HANDLE hParser = CreateThread(nullptr, 0, ParseInThread, &job, 0, nullptr);
    ASSERT_NE(hParser, nullptr);
    // Only the result is kept here. The check comes after the lock is released and both threads
    // are done, so a parser that did wait can still finish and the test fails in an orderly way.
    const DWORD dwWait = WaitForSingleObject(hParser, kHangGuardMs);
    SetEvent(hold.hevRelease);
    WaitForSingleObject(hParser, INFINITE);
    WaitForSingleObject(hHolder, INFINITE);

    EXPECT_EQ(dwWait, WAIT_OBJECT_0) << "the parser waited for csLineTiming";
    EXPECT_TRUE(job.fResult);
    EXPECT_EQ(Entries(job.filter), (std::vector<WORD>{B(0xF4), kAny}));
    CloseHandle(hParser);
    CloseHandle(hHolder);
    CloseHandle(hold.hevHeld);
    CloseHandle(hold.hevRelease);
}

}  // namespace
