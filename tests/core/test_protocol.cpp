// The protocol log without its view: lines, telegrams, time prefixes, the
// protocol file with its buffer, size limit and code page, the user filters
// and the state texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/trace.h"
#include "resources/string_ids.h"
#include "core/msgfilter.h"
#include "ui/workers.h"
#include "tests/support/program_state.h"
#include "ui/protview.h"

namespace {

// The tag keeps the files of one test apart from each other, and the process id keeps two test
// programs running at the same time apart. GetTempPathW ends its path with a backslash, so the
// name can follow it directly.
std::wstring TempName(const wchar_t* pszTag)
{
    wchar_t szDir[MAX_PATH];
    GetTempPathW(MAX_PATH, szDir);
    return std::wstring(szDir) + L"kds_prot_" + pszTag + L"_" + std::to_wstring(GetCurrentProcessId()) + L".log";
}

// Opens with write sharing, so the file can be read while another handle still has it open for
// writing. A file that cannot be opened and an empty one both give an empty string, so tests that
// must tell them apart ask Exists.
std::string ReadBytes(const std::wstring& name)
{
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buf[4096];
    // A successful read of 0 bytes marks the end of the file; a failed read ends the loop as well
    // and leaves what was read so far.
    DWORD cb = 0;
    while (ReadFile(h, buf, sizeof buf, &cb, nullptr) && cb) bytes.append(buf, cb);
    CloseHandle(h);
    return bytes;
}

// "line 000042 " filled with dots to cchWidth characters.
std::wstring NumberedLine(int i, int cchWidth)
{
    wchar_t szHead[32];
    // The head is 12 characters: "line ", six digits and a space. LineNumbers relies on the digits
    // standing at positions 5 to 10, and a width below 12 would cut into the head.
    swprintf(szHead, 32, L"line %06d ", i);
    std::wstring line(szHead);
    line.resize(static_cast<size_t>(cchWidth), L'.');
    return line;
}

// Returns the lines ended by CR LF, without those two characters. Text after the last CR LF is
// dropped, so "a\r\nb" gives just "a"; a line that was filed without its ending therefore shows up
// as missing.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t iStart = 0;
    for (size_t iEnd; (iEnd = text.find("\r\n", iStart)) != std::string::npos; iStart = iEnd + 2)
        lines.push_back(text.substr(iStart, iEnd - iStart));
    return lines;
}

// The numbers of the numbered lines among lines, in their order.
std::vector<int> LineNumbers(const std::vector<std::string>& lines)
{
    std::vector<int> numbers;
    for (const std::string& line : lines)
        if (line.compare(0, 5, "line ") == 0) numbers.push_back(std::stoi(line.substr(5, 6)));
    return numbers;
}

// The numbers 0 to n - 1, which is what LineNumbers must return when no line is missing, doubled
// or out of order.
std::vector<int> Sequence(int n)
{
    std::vector<int> numbers;
    for (int i = 0; i < n; i++) numbers.push_back(i);
    return numbers;
}

bool Exists(const std::wstring& name)
{
    return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// wcsncpy writes no terminator when the name fills the whole count, so the last element is set by
// hand. The protocol code reads its file name from this setting, and changing it here redirects
// the next flush.
void SetFile(const std::wstring& name)
{
    wcsncpy(Settings.ProtView.szFile, name.c_str(), kSettingPathChars - 1);
    Settings.ProtView.szFile[kSettingPathChars - 1] = 0;
}

MsgFilter Parse(const wchar_t* pszText)
{
    MsgFilter filter;
    ParseMsgFilter(pszText, &filter, kMsgFilterEntries);
    return filter;
}

// Overwrites the slots of all user colours with a zeroed filter, which matches no telegram. The
// loop relies on PLC_USER1 to PLC_USER8 being consecutive values.
void ClearUserFilters()
{
    const MsgFilter empty = {};
    for (int c = PLC_USER1; c <= PLC_USER8; c++) SetProtFilter(c, &empty);
}

// Every test starts with logging off, its own file name, the default
// switches and no user filter; whatever an earlier test left in the buffer
// goes into this test's file before it starts.
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both values are saved before the program state is reset and the switches are changed, so
        // that TearDown can put back what the test found.
        savedProtView_ = Settings.ProtView;
        savedAutoStart_ = Settings.Setting.iAutoStart;
        ResetTestProgramState();
        Settings.Setting.iAutoStart = 0;
        file_ = TempName(L"main");
        SetFile(file_);
        // Must come after SetFile and before the deletions: leftovers are written under this
        // test's name and then removed with the file, so the test begins without a protocol file.
        CloseProtocolFile();
        DeleteFileW(file_.c_str());
        DeleteFileW((file_ + L".bak").c_str());
        Settings.ProtView.iLog = 0;
        Settings.ProtView.iTime = 0;
        Settings.ProtView.iTimeAbs = 0;
        Settings.ProtView.iRxTx = 1;
        Settings.ProtView.iSequence = 1;
        // The size tests reach a limit of 1 at 1024 bytes, so the unit is 1024 bytes and this
        // default stands for 10 MB.
        Settings.ProtView.iMaxFileSize = 10240;
        Settings.ProtView.iAutoBackup = 0;
        ClearUserFilters();
    }
    // The order matters. A test may have left an unusable file name, so the good one is set before
    // closing, or the buffered lines could not be written out. The filters are cleared before the
    // saved section returns, because SetProtFilter also writes the filter texts into
    // Settings.ProtView and would wipe the restored ones.
    void TearDown() override
    {
        // The clock is a member of the fixture and was handed over by address, so it must be
        // detached before the fixture is destroyed.
        SetTestClock(nullptr);
        SetFile(file_);
        CloseProtocolFile();
        DeleteFileW(file_.c_str());
        DeleteFileW((file_ + L".bak").c_str());
        ClearUserFilters();
        Settings.ProtView = savedProtView_;
        Settings.Setting.iAutoStart = savedAutoStart_;
        ResetTestProgramState();
    }
    // Installs clock_ by address. It then moves only through AdvanceTestClockMs or by a direct
    // change to the member, which makes the times in the expected texts exact.
    void UseTestClock()
    {
        clock_ = TestClock{1000000, 10000000, 5000};
        SetTestClock(&clock_);
    }

    std::wstring file_;
    TestClock clock_ = {};
    ProtViewSection savedProtView_ = {};
    int savedAutoStart_ = 0;
};

// The kind passed to LogTelegram chooses the prefix and also serves as the colour, unless a user
// filter matches. A filter is compared with the front of the telegram, and the telegram must be
// longer than the filter: "F4 XX" matches F4 03 51, "F4 03 51" does not.
TEST_F(ProtocolTest, TelegramLinesAndTheirColours)
{
    const BYTE abTele[] = {0xF4, 0x03, 0x51};
    struct Case {
        const char* pszName;
        int iKind;
        int iRxTx;
        int cb;
        const wchar_t* apszFilter[2];   // texts of user filters 2 and 5
        const wchar_t* pszLine;         // nullptr: nothing logged
        int iColor;
    };
    // In FirstMatchingFilterWins both filters match. User filter 2 gives the colour because it
    // comes first, although filter 5 is the more specific one.
    const Case cases[] = {
        {"SentNoFilter", 0, 1, 3, {L"", L""}, L"Tx: F4 03 51 ", PLC_TX},
        {"Received", 1, 1, 3, {L"", L""}, L"Rx: F4 03 51 ", PLC_RX},
        {"OtherKindHasNoPrefix", 2, 1, 3, {L"", L""}, L"F4 03 51 ", PLC_NOTE},
        {"WildcardFilterGivesUserColour", 0, 1, 3, {L"", L"F4 XX"}, L"Tx: F4 03 51 ", PLC_USER1 + 4},
        {"FirstMatchingFilterWins", 0, 1, 3, {L"F4", L"F4 03"}, L"Tx: F4 03 51 ", PLC_USER1 + 1},
        {"FilterAsLongAsTelegramDoesNotMatch", 1, 1, 3, {L"F4 03 51", L""}, L"Rx: F4 03 51 ", PLC_RX},
        {"RxTxOffDropsSent", 0, 0, 3, {L"", L""}, nullptr, 0},
        {"RxTxOffDropsReceived", 1, 0, 3, {L"", L""}, nullptr, 0},
        {"RxTxOffKeepsOtherKinds", 7, 0, 3, {L"", L""}, L"F4 03 51 ", 7},
        {"EmptyTelegramNothing", 0, 1, 0, {L"F4", L""}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ClearUserFilters();
        MsgFilter f2 = Parse(c.apszFilter[0]), f5 = Parse(c.apszFilter[1]);
        // An empty text gives a filter that matches nothing, so cases without a filter need no
        // special treatment.
        SetProtFilter(PLC_USER1 + 1, &f2);
        SetProtFilter(PLC_USER1 + 4, &f5);
        Settings.ProtView.iRxTx = c.iRxTx;
        // The recorder is created afresh for each case, so lines of earlier cases are not counted.
        // It receives lines even though iLog is 0 here: recording does not depend on the file.
        ProtocolLineRecorder protocol;
        LogTelegram(abTele, c.cb, c.iKind);
        const auto lines = protocol.Lines();
        ASSERT_EQ(lines.size(), c.pszLine ? 1u : 0u);
        // Cases that expect no line end here, since there is no lines[0] to look at.
        if (!c.pszLine) continue;
        EXPECT_EQ(lines[0].text, c.pszLine);
        EXPECT_EQ(lines[0].iColor, c.iColor);
    }
}

// Each byte takes three characters, "XX ", after the four of "Rx: ". 339 bytes make 4 + 1017 =
// 1021 characters; one more would need 1024 and exceed the 1023 at which protocol lines are cut.
TEST_F(ProtocolTest, LongTelegramPrints339Bytes)
{
    std::vector<BYTE> tele(400);
    // The cast wraps at 256, so byte 337 is 0x51 and byte 338 is 0x52. The end of the line thus
    // shows which byte was printed last.
    for (size_t i = 0; i < tele.size(); i++) tele[i] = static_cast<BYTE>(i);
    ProtocolLineRecorder protocol;
    LogTelegram(tele.data(), static_cast<int>(tele.size()), PLC_RX);
    const auto lines = protocol.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), 4u + 339u * 3u);
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 6), L"51 52 ");  // bytes 337 and 338
}

// The built-in kinds have fixed colours on white. A user colour is looked up at its distance from
// PLC_USER1, so PLC_USER1 + 2 reads element 2 of both arrays. Numbers that are neither, such as 5
// and 24, come out grey on white.
TEST_F(ProtocolTest, LineColours)
{
    struct Case {
        int iColor;
        COLORREF crText, crBack;
    };
    Settings.ProtView.aiUserClr[2] = RGB(1, 2, 3);
    Settings.ProtView.aiBackClr[2] = RGB(4, 5, 6);
    const Case cases[] = {
        {PLC_TX, RGB(0, 0, 255), RGB(255, 255, 255)},    {PLC_RX, RGB(0, 128, 0), RGB(255, 255, 255)},
        {PLC_NOTE, RGB(0, 0, 0), RGB(255, 255, 255)},    {PLC_ERROR, RGB(255, 0, 0), RGB(255, 255, 255)},
        {PLC_STATE, RGB(128, 128, 0), RGB(255, 255, 255)}, {PLC_USER1 + 2, RGB(1, 2, 3), RGB(4, 5, 6)},
        {5, RGB(128, 128, 128), RGB(255, 255, 255)},     {24, RGB(128, 128, 128), RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iColor);
        // Zeroed for each case, so that a value left by the case before cannot pass the check.
        TerminalColors colors = {};
        GetProtLineColors(c.iColor, &colors);
        EXPECT_EQ(colors.crText, c.crText);
        EXPECT_EQ(colors.crBack, c.crBack);
    }
    // Only the user colours can be stored.
    const TerminalColors stored = {RGB(9, 8, 7), RGB(6, 5, 4)};
    SetProtLineColors(PLC_USER8, &stored);
    // PLC_TX is no user colour, so this call must change nothing; the last check of the test still
    // finds the fixed blue.
    SetProtLineColors(PLC_TX, &stored);
    TerminalColors colors = {};
    GetProtLineColors(PLC_USER8, &colors);
    EXPECT_EQ(colors.crText, stored.crText);
    EXPECT_EQ(colors.crBack, stored.crBack);
    // The stored colour goes straight into the settings, here to element 7 for PLC_USER8.
    EXPECT_EQ(Settings.ProtView.aiUserClr[7], static_cast<int>(RGB(9, 8, 7)));
    GetProtLineColors(PLC_TX, &colors);
    EXPECT_EQ(colors.crText, RGB(0, 0, 255));
}

// SetProtFilter writes the filter back as text in one form: upper case, with a space after each
// entry. "42 xx 21" therefore reads back as "42 XX 21 ", trailing space included.
TEST_F(ProtocolTest, FiltersAreStoredWithTheirCanonicalText)
{
    MsgFilter filter = Parse(L"42 xx 21");
    SetProtFilter(PLC_USER1 + 2, &filter);
    EXPECT_STREQ(Settings.ProtView.aszFilter[2], L"42 XX 21 ");
    wchar_t szText[40] = L"untouched";
    EXPECT_STREQ(GetProtFilter(PLC_USER1 + 2, szText, 40), L"42 XX 21 ");
    // The size counts the terminator: 4 leaves room for the three characters "42 ".
    EXPECT_STREQ(GetProtFilter(PLC_USER1 + 2, szText, 4), L"42 ");
    // Puts the marker back, so that the next check shows that a colour without a filter leaves the
    // caller's buffer alone.
    wcscpy(szText, L"untouched");
    GetProtFilter(PLC_ERROR, szText, 40);
    EXPECT_STREQ(szText, L"untouched");
    // PLC_NOTE cannot carry a filter; the slot checked next must still hold the empty text from
    // SetUp.
    SetProtFilter(PLC_NOTE, &filter);
    EXPECT_STREQ(Settings.ProtView.aszFilter[1], L"");

    // Rebuilt from the settings: of a text with an invalid token the valid ones.
    wcscpy(Settings.ProtView.aszFilter[0], L"F4 100 03");
    // The token 100 does not fit in a byte and is dropped, which leaves F4 03. That is shorter
    // than the telegram F4 03 51 and matches its front, so the line takes the first user colour.
    LoadProtFilters();
    const BYTE abTele[] = {0xF4, 0x03, 0x51};
    ProtocolLineRecorder protocol;
    LogTelegram(abTele, 3, PLC_TX);
    ASSERT_EQ(protocol.Lines().size(), 1u);
    EXPECT_EQ(protocol.Lines()[0].iColor, PLC_USER1);
}

// A logging thread copies a filter while the user-interface thread replaces
// it: it must see one filter or the other, never the front of one and the
// back of the other. Each telegram matches only such a mix, one per place
// where a copy could be cut in two.
TEST_F(ProtocolTest, FilterReplacedWhileLoggingIsNeverSeenTorn)
{
    const int kBytes = kMsgFilterEntries - 1;
    const MsgFilter a = Parse(L"42 42 42 42 42 42 42 42 42 42");
    const MsgFilter b = Parse(L"43 43 43 43 43 43 43 43 43 43");
    std::vector<std::vector<BYTE>> mixes;
    // The cut k runs from 1 to kBytes - 1, so each telegram holds both values. With k = 3 the pair
    // is 42 42 42 43 ... and 43 43 43 42 .... A telegram of a single value would match a whole
    // filter and count as torn by mistake.
    for (int k = 1; k < kBytes; k++) {
        // One byte longer than the filter, because a filter as long as the telegram does not
        // match; without the extra 0 a torn filter would go unnoticed.
        std::vector<BYTE> ab(kBytes + 1, 0), ba(kBytes + 1, 0);
        for (int i = 0; i < kBytes; i++) {
            ab[i] = i < k ? 0x42 : 0x43;
            ba[i] = i < k ? 0x43 : 0x42;
        }
        mixes.push_back(ab);
        mixes.push_back(ba);
    }
    const int kRounds = 1500;
    std::atomic<bool> fStop(false);
    std::thread writer([&] {
        // Swaps the two filters in the same slot without a pause, to make a replacement in the
        // middle of a copy likely. Either complete filter leaves the mixed telegrams unmatched.
        for (int i = 0; !fStop; i++) SetProtFilter(PLC_USER1, (i & 1) ? &a : &b);
    });
    int cTorn = 0;
    {
        ProtocolLineRecorder protocol;
        for (int round = 0; round < kRounds; round++) {
            for (const std::vector<BYTE>& tele : mixes) LogTelegram(tele.data(), static_cast<int>(tele.size()), PLC_RX);
        }
        // The telegrams are logged as PLC_RX, so another colour means that a filter matched one of
        // the mixes.
        for (const auto& line : protocol.Lines()) cTorn += line.iColor != PLC_RX;
    }
    // Must be set before the join, as the writer has no other way to end. No ASSERT may stand
    // between starting the thread and joining it: an early return would destroy a running
    // std::thread and terminate the program.
    fStop = true;
    writer.join();
    EXPECT_EQ(cTorn, 0);
}

// With both switches on, the total comes first and the step follows with a plus sign. With one of
// them on, that time alone is shown, with the plus sign in either case. With neither, the line
// stays bare.
TEST_F(ProtocolTest, TimePrefixesInAllFourCombinations)
{
    UseTestClock();
    struct Case {
        const char* pszName;
        int iTime, iTimeAbs;
        DWORD dwStepMs;
    };
    const Case cases[] = {
        {"Neither", 0, 0, 1234},
        {"StepOnly", 1, 0, 1234},
        {"TotalOnly", 0, 1, 61005},
        {"Both", 1, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Settings.ProtView.iTime = c.iTime;
        Settings.ProtView.iTimeAbs = c.iTimeAbs;
        ResetProtocolTimeBase();
        // The total is read after the reset and not assumed to be 0, so the expected text holds
        // whatever the earlier cases added to it.
        const ULONGLONG ullBefore = GetProtocolTotalMs();
        AdvanceTestClockMs(c.dwStepMs);
        ProtocolLineRecorder protocol;
        AddProtocolLine(L"text", PLC_NOTE);
        // The total advances only when a line is written with at least one time switch on. In the
        // Neither case the 1234 ms are therefore not counted.
        const ULONGLONG t = c.iTime || c.iTimeAbs ? ullBefore + c.dwStepMs : ullBefore;
        EXPECT_EQ(GetProtocolTotalMs(), t);
        wchar_t szExpected[128];
        // Seconds are not carried into minutes: a total of 61005 ms appears as 61.005.
        const unsigned ts = static_cast<unsigned>(t / 1000), tm = static_cast<unsigned>(t % 1000);
        const unsigned ss = c.dwStepMs / 1000, sm = c.dwStepMs % 1000;
        if (c.iTime && c.iTimeAbs)
            swprintf(szExpected, 128, L"%2u.%03u +%2u.%03u text", ts, tm, ss, sm);
        else if (c.iTime)
            swprintf(szExpected, 128, L"+%2u.%03u text", ss, sm);
        else if (c.iTimeAbs)
            swprintf(szExpected, 128, L"+%2u.%03u text", ts, tm);
        else
            wcscpy(szExpected, L"text");
        ASSERT_EQ(protocol.Lines().size(), 1u);
        EXPECT_EQ(protocol.Lines()[0].text, szExpected);
    }
    // The literal form of the step with its two-character seconds field.
    Settings.ProtView.iTime = 1;
    Settings.ProtView.iTimeAbs = 0;
    // Starts the step anew, so the line shows just the 3 ms that follow. The seconds are padded to
    // two characters with a space, which gives "+ 0.003".
    ResetProtocolTimeBase();
    AdvanceTestClockMs(3);
    ProtocolLineRecorder protocol;
    AddProtocolLine(L"x", PLC_NOTE);
    EXPECT_EQ(protocol.Lines().at(0).text, L"+ 0.003 x");
}

// The limit of 1023 characters applies to the whole line, time prefixes included, as both are
// switched on for the long text.
TEST_F(ProtocolTest, NoCounterNoPrefixAndLinesAreCutAt1023)
{
    UseTestClock();
    Settings.ProtView.iTime = 1;
    Settings.ProtView.iTimeAbs = 1;
    ProtocolLineRecorder protocol;
    const std::wstring longText(2000, L'a');
    AddProtocolLine(longText.c_str(), PLC_NOTE);
    // The installed clock is this very member, so the change takes effect at once. A frequency of
    // 0 means there is no counter to measure with, and the line is written without a prefix
    // although both switches are on.
    clock_.llFrequency = 0;
    AddProtocolLine(L"plain", PLC_NOTE);
    const auto lines = protocol.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.size(), 1023u);
    EXPECT_EQ(lines[1].text, L"plain");
}

TEST_F(ProtocolTest, LinesWaitInTheBufferUntilTheThreshold)
{
    Settings.ProtView.iLog = 1;
    const std::wstring line(99, L'x');        // 100 characters with its line feed
    // 163 lines make 16300 characters in the buffer and the next one makes 16400. The threshold
    // lies between them, so the line that crosses it causes the write without a call to
    // FlushProtocolFile.
    for (int i = 0; i < 163; i++) AddProtocolLine(line.c_str(), PLC_NOTE);
    EXPECT_FALSE(Exists(file_)) << "16300 characters buffered must not be written yet";
    AddProtocolLine(line.c_str(), PLC_NOTE);
    // In the buffer a line ends with one character, in the file with CR LF. The file therefore has
    // 101 bytes per line, 16564 in all.
    EXPECT_EQ(ReadBytes(file_).size(), 164u * 101u);
    // After the write the buffer starts again from empty, so this short line stays there until the
    // explicit flush.
    AddProtocolLine(L"tail", PLC_NOTE);
    FlushProtocolFile();
    const std::string bytes = ReadBytes(file_);
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "tail\r\n");
}

TEST_F(ProtocolTest, SwitchingLogOffClosesTheRunWithASeparator)
{
    Settings.ProtView.iLog = 1;
    AddProtocolLine(L"one", PLC_NOTE);
    AddProtocolLine(L"two", PLC_ERROR);
    Settings.ProtView.iLog = 0;
    // The line that finds "Log" off closes the run (and re-enters the
    // protocol lock to flush); it is not filed itself.
    AddProtocolLine(L"after", PLC_NOTE);
    EXPECT_EQ(ReadBytes(file_), "one\r\ntwo\r\n---\r\n");
    // The run is already closed, so neither a further line with logging off nor the final close
    // may add a second separator.
    AddProtocolLine(L"later", PLC_NOTE);
    CloseProtocolFile();
    EXPECT_EQ(ReadBytes(file_), "one\r\ntwo\r\n---\r\n");
}

TEST_F(ProtocolTest, CloseWritesSeparatorOnlyAfterLines)
{
    Settings.ProtView.iLog = 1;
    // Without lines there is nothing to separate, and the file is not even created.
    CloseProtocolFile();
    EXPECT_FALSE(Exists(file_));
    AddProtocolLine(L"line", PLC_NOTE);
    CloseProtocolFile();
    EXPECT_EQ(ReadBytes(file_), "line\r\n---\r\n");
}

// Characters above 255 go through the system's code page: written one byte
// per character, the euro sign would come back as another character.
TEST_F(ProtocolTest, FileTextUsesTheMultibyteCodePage)
{
    const std::wstring text = L"\u20ac \u00e4 state";
    BOOL fDefaultUsed = FALSE;
    char szProbe[64];
    // A trial conversion: the flag is set when the code page has no character for one in the text
    // and a substitute was used. The round trip below could not succeed then, so the test is
    // skipped.
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, szProbe, sizeof szProbe, nullptr, &fDefaultUsed);
    if (fDefaultUsed) GTEST_SKIP() << "the system code page lacks the euro sign";
    Settings.ProtView.iLog = 1;
    AddProtocolLine(text.c_str(), PLC_NOTE);
    FlushProtocolFile();
    const std::string bytes = ReadBytes(file_);
    wchar_t szBack[64] = {};
    // With an explicit length MultiByteToWideChar adds no terminator. The zeroed array and the
    // limit of 63 keep the last element 0 for the std::wstring built from it.
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), szBack, 63);
    EXPECT_EQ(std::wstring(szBack), text + L"\r\n");
}

// The limit is checked after writing. 512 bytes stay below it and leave the older backup alone;
// with the second line the file reaches 1024 bytes, takes the backup's name and replaces the older
// one. The next line starts a new file.
TEST_F(ProtocolTest, SizeLimitWithBackupRenamesTheFile)
{
    Settings.ProtView.iLog = 1;
    Settings.ProtView.iMaxFileSize = 1;
    Settings.ProtView.iAutoBackup = 1;
    const std::wstring backup = file_ + L".bak";
    {
        // The inner block closes the stream before the protocol code has to replace this file; an
        // open handle could prevent that.
        std::ofstream old(std::string(backup.begin(), backup.end()), std::ios::binary);
        old << "older backup";
    }
    const std::wstring line(510, L'a');       // 512 bytes with CR LF
    AddProtocolLine(line.c_str(), PLC_NOTE);
    FlushProtocolFile();
    EXPECT_EQ(ReadBytes(file_).size(), 512u);
    EXPECT_EQ(ReadBytes(backup), "older backup");
    AddProtocolLine(line.c_str(), PLC_NOTE);
    FlushProtocolFile();                       // 1024 bytes: at the limit
    EXPECT_FALSE(Exists(file_));
    EXPECT_EQ(ReadBytes(backup).size(), 1024u);
    AddProtocolLine(L"new", PLC_NOTE);
    FlushProtocolFile();
    EXPECT_EQ(ReadBytes(file_), "new\r\n");
}

// Without a backup the file is kept and grows beyond the limit. The frame gets one notice for each
// flush that leaves it too large, and no lines are lost.
TEST_F(ProtocolTest, SizeLimitWithoutBackupPostsTheNoticeAfterEveryFlush)
{
    // A message-only window stands in for the frame. It belongs to this thread, so messages posted
    // to it can be fetched here with PeekMessageW.
    HWND hwndTestFrame = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(hwndTestFrame);
    Program.hwndFrame = hwndTestFrame;
    Settings.ProtView.iLog = 1;
    Settings.ProtView.iMaxFileSize = 1;
    const std::wstring line(600, L'b');
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        AddProtocolLine(line.c_str(), PLC_NOTE);
        // Two lines of 600 characters become 1204 bytes with their CR LF, so the first round
        // already exceeds the 1024 bytes.
        AddProtocolLine(line.c_str(), PLC_NOTE);
        FlushProtocolFile();
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, hwndTestFrame, WM_PROT_FILE_FULL, WM_PROT_FILE_FULL, PM_REMOVE));
        EXPECT_STREQ(reinterpret_cast<const wchar_t*>(msg.lParam), file_.c_str());
        // One flush posts one notice, however many lines it wrote.
        EXPECT_FALSE(PeekMessageW(&msg, hwndTestFrame, WM_PROT_FILE_FULL, WM_PROT_FILE_FULL, PM_REMOVE));
    }
    EXPECT_EQ(ReadBytes(file_).size(), 4u * 602u);
    // Cleared before the window is destroyed, so that nothing is posted to a handle that no longer
    // exists.
    Program.hwndFrame = nullptr;
    DestroyWindow(hwndTestFrame);
}

// A name that cannot be opened is reported once; its lines stay buffered
// and reach the file once a usable name is set.
TEST_F(ProtocolTest, FileThatCannotBeOpenedIsReportedOnceAndLosesNothing)
{
    ScopedMsgBoxScript boxes;
    // The temp file name is used as a directory that does not exist, so opening fails because of
    // the path.
    const std::wstring bad = TempName(L"missing") + L"\\no_such_dir\\KDS.LOG";
    SetFile(bad);
    Settings.ProtView.iLog = 1;
    ProtocolLineRecorder protocol;
    AddProtocolLine(L"kept", PLC_NOTE);
    FlushProtocolFile();
    FlushProtocolFile();
    AddProtocolLine(L"also kept", PLC_NOTE);
    FlushProtocolFile();
    const auto log = boxes.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].idText, IDS_CANNOT_OPEN_FILE);
    EXPECT_EQ(log[0].text, L"Cannot open file " + bad + L"!");
    const auto lines = protocol.Lines();
    // The report is a protocol line too. It is buffered between the two ordinary lines and later
    // reaches the file at that place.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, L"Cannot open file " + bad + L"!");
    EXPECT_EQ(lines[1].iColor, PLC_ERROR);

    SetFile(file_);
    FlushProtocolFile();
    EXPECT_EQ(ReadBytes(file_), "kept\r\nCannot open file " + std::string(bad.begin(), bad.end()) +
                                    "!\r\nalso kept\r\n");
    // The same bad name after a good one is reported again.
    SetFile(bad);
    // Opening a good file in between ends the memory of the reported name, so this failure brings
    // the second box.
    AddProtocolLine(L"x", PLC_NOTE);
    FlushProtocolFile();
    EXPECT_EQ(boxes.Log().size(), 2u);
    SetFile(file_);
}

// Lines keep coming while the file cannot be opened (a path on a drive that
// went away): those beyond the buffer wait in the spill, and all of them
// reach the file, in order, once it can be opened.
TEST_F(ProtocolTest, LinesBeyondTheBufferWaitUntilTheFileOpens)
{
    ScopedMsgBoxScript boxes;
    const std::wstring bad = TempName(L"missing") + L"\\no_such_dir\\KDS.LOG";
    SetFile(bad);
    Settings.ProtView.iLog = 1;
    const int kWidth = 100;
    // Each line takes 101 characters with its line feed, so these lines hold more than three times
    // what the buffer does. Filling it also makes the code try the file repeatedly, yet one box is
    // expected.
    const int cLines = 3 * kProtFileBufferChars / kWidth;
    for (int i = 0; i < cLines; i++) AddProtocolLine(NumberedLine(i, kWidth).c_str(), PLC_NOTE);
    SetFile(file_);
    FlushProtocolFile();
    const std::vector<std::string> lines = SplitLines(ReadBytes(file_));
    EXPECT_EQ(LineNumbers(lines), Sequence(cLines));
    // The numbered lines and the one report of the name.
    ASSERT_EQ(lines.size(), static_cast<size_t>(cLines) + 1);
    EXPECT_EQ(boxes.Log().size(), 1u);
}

// Beyond the spill, lines are lost, but never unsaid: one error line in the
// protocol and one in the trace when the loss begins, and the number lost
// in the file where they are missing.
TEST_F(ProtocolTest, LinesBeyondTheSpillAreLostAndSaidOnce)
{
    ScopedMsgBoxScript boxes;
    wchar_t szTracePath[MAX_PATH];
    wcscpy(szTracePath, TempName(L"trace").c_str());
    FILE* pTrace = _wfopen(szTracePath, L"wb");
    ASSERT_NE(pTrace, nullptr);
    TraceSetStream(pTrace);
    const std::wstring bad = TempName(L"missing") + L"\\no_such_dir\\KDS.LOG";
    SetFile(bad);
    Settings.ProtView.iLog = 1;
    ProtocolLineRecorder protocol;
    const int kWidth = 1000;
    // How many lines of 1001 characters, line feed included, the buffer and the spill can hold
    // together; the 50 added below are certain to overflow them.
    const int cFit = static_cast<int>((kProtFileBufferChars + kProtFileSpillChars) / (kWidth + 1));
    const int cLines = cFit + 50;
    for (int i = 0; i < cLines; i++) AddProtocolLine(NumberedLine(i, kWidth).c_str(), PLC_NOTE);
    // The trace is detached before its file is closed, so that later trace output does not go to a
    // closed stream.
    TraceSetStream(nullptr);
    fclose(pTrace);
    const std::string trace = ReadBytes(szTracePath);
    DeleteFileW(szTracePath);

    size_t cNotices = 0;
    for (const auto& line : protocol.Lines())
        if (line.text.find(L"lines are lost") != std::wstring::npos) {
            cNotices++;
            EXPECT_EQ(line.iColor, PLC_ERROR);
            EXPECT_NE(line.text.find(bad), std::wstring::npos) << "the notice names the file";
        }
    EXPECT_EQ(cNotices, 1u);
    size_t cTraced = 0;
    // Stepping one character past each hit keeps the same text from being counted twice.
    for (size_t i = 0; (i = trace.find("lines are lost", i)) != std::string::npos; i++) cTraced++;
    EXPECT_EQ(cTraced, 1u);

    SetFile(file_);
    FlushProtocolFile();
    AddProtocolLine(L"after", PLC_NOTE);
    FlushProtocolFile();
    const std::vector<std::string> lines = SplitLines(ReadBytes(file_));
    const std::vector<int> numbers = LineNumbers(lines);
    const int cKept = static_cast<int>(numbers.size());
    // The exact number is left open by a few lines, because the report that the file cannot be
    // opened takes up room as well.
    EXPECT_GT(cKept, cFit - 10);
    EXPECT_EQ(numbers, Sequence(cKept)) << "the first lines are kept, in order";
    // The lost ones: the rest of the numbered lines and the notice itself.
    ASSERT_GE(lines.size(), 2u);
    // If 60 numbered lines were missing, the file would say 61, since the notice of the loss is
    // itself among the lost lines. It stands after the kept lines and before the first line
    // written once the file opened.
    EXPECT_EQ(lines[lines.size() - 2],
              "--- " + std::to_string(cLines - cKept + 1) + " lines lost: the protocol file could not be opened ---");
    EXPECT_EQ(lines.back(), "after");
}

// With the automatic start off, a worker (the transmit thread logging a
// telegram) that finds the protocol file unopenable asks the frame for the
// box and goes on: a box of its own would hold all traffic until the user
// answers. On the frame's own thread the box is shown at once.
TEST_F(ProtocolTest, FileThatCannotBeOpenedOnAWorkerAsksTheFrameForTheBox)
{
    ScopedMsgBoxScript boxes;
    HWND hwndTestFrame = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(hwndTestFrame);
    Program.hwndFrame = hwndTestFrame;
    const std::wstring bad = TempName(L"missing") + L"\\no_such_dir\\KDS.LOG";
    SetFile(bad);
    Settings.ProtView.iLog = 1;
    std::thread worker([] {
        const BYTE abTele[] = {0xF4, 0x03, 0x51};
        LogTelegram(abTele, 3, PLC_TX);
        FlushProtocolFile();
        FlushProtocolFile();
    });
    // This thread handles no messages while it waits. A worker that waited for an answer to its
    // box would hang the test here.
    worker.join();
    // The worker has returned while its box still waits for the frame.
    EXPECT_TRUE(boxes.Log().empty()) << "the worker showed the box itself";
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, hwndTestFrame, WM_MSGBOX_REQUEST, WM_MSGBOX_REQUEST, PM_REMOVE));
    MSG another;
    EXPECT_FALSE(PeekMessageW(&another, hwndTestFrame, WM_MSGBOX_REQUEST, WM_MSGBOX_REQUEST, PM_REMOVE))
        << "one report per name";
    const MsgBoxRequest* pRequest = reinterpret_cast<const MsgBoxRequest*>(msg.wParam);
    ASSERT_NE(pRequest, nullptr);
    EXPECT_EQ(pRequest->nResult, 0);
    // Plays the part of the frame: the box is shown on this thread, where the script records it,
    // and the answer is stored in the request. The result therefore changes from 0 to IDOK.
    HandleMsgBoxRequest(hwndTestFrame, msg.wParam);
    EXPECT_EQ(pRequest->nResult, IDOK);
    std::vector<MsgBoxLogEntry> log = boxes.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].idText, IDS_CANNOT_OPEN_FILE);
    EXPECT_EQ(log[0].text, L"Cannot open file " + bad + L"!");
    EXPECT_EQ(log[0].caption, L"Error!");
    EXPECT_EQ(log[0].uStyle, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(log[0].hwndOwner, hwndTestFrame);

    // The same kind of report from the thread that owns the frame goes directly to the box and
    // posts no request.
    fShowError(hwndTestFrame, IDS_CANNOT_OPEN_FILE, bad.c_str());
    EXPECT_EQ(boxes.Log().size(), 2u);
    EXPECT_FALSE(PeekMessageW(&msg, hwndTestFrame, WM_MSGBOX_REQUEST, WM_MSGBOX_REQUEST, PM_REMOVE));
    Program.hwndFrame = nullptr;
    DestroyWindow(hwndTestFrame);
    SetFile(file_);
}

// With the view closed, telegrams and notes still reach a protocol file the
// user asked for; only showing them needs the view.
TEST_F(ProtocolTest, ClosedViewStillFilesTelegramsAndNotes)
{
    // A precondition: with an open view the test would not show that filing works without one.
    ASSERT_FALSE(IsProtViewOpen());
    Settings.ProtView.iLog = 1;
    const BYTE abTele[] = {0xF4, 0x03, 0x51};
    LogTelegram(abTele, 3, PLC_TX);
    AddProtocolLineById(IDS_STATE_UNKNOWN, PLC_NOTE);
    FlushProtocolFile();
    // The file holds the text alone, without the colour. The telegram keeps the space after its
    // last byte.
    EXPECT_EQ(ReadBytes(file_), "Tx: F4 03 51 \r\n???\r\n");
}

// A text can have several parts, and the protocol takes the first, short one: "AUS", where
// FormatStateText gives the long form. Notes and errors also go to the status line, state lines do
// not. An id without a text changes neither.
TEST_F(ProtocolTest, LineByIdTakesTheFirstPartAndShowsNotesInTheStatusLine)
{
    struct Case {
        const char* pszName;
        UINT idText;
        int iColor;
        const wchar_t* pszLine;
        bool fStatus;
    };
    const Case cases[] = {
        {"Note", IDS_STATE_OFF, PLC_NOTE, L"AUS", true},
        {"Error", IDS_NO_COMMUNICATION, PLC_ERROR, L"Communication to device couldn't be established!", true},
        {"StateNotInStatusLine", IDS_STATE_BURN_OUT, PLC_STATE, L"ABR", false},
        {"MissingTextNothing", 1, PLC_NOTE, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        wcscpy(Program.szStatusText, L"before");
        ProtocolLineRecorder protocol;
        AddProtocolLineById(c.idText, c.iColor);
        const auto lines = protocol.Lines();
        ASSERT_EQ(lines.size(), c.pszLine ? 1u : 0u);
        if (c.pszLine) {
            EXPECT_EQ(lines[0].text, c.pszLine);
        }
        EXPECT_STREQ(Program.szStatusText, c.fStatus ? c.pszLine : L"before");
    }
}

// Each row holds a code, a default number and a text id. The search must end at text id 0 and not
// at code 0, because code 0 is a valid state in the first row.
const StateTextEntry aStates[] = {
    {0x00, 0, IDS_STATE_OFF},
    {0x05, 0, IDS_STATE_BURN_OUT},
    {0x07, 3, IDS_STATE_GLOW_RAMP},
    {0x09, 0, 999},                 // a row whose text is missing
    {0x00, 0, 0},
};

const StateTextEntry aMainStates[] = {
    {0x20, 0, IDS_NO_COMMUNICATION},
    {0x00, 0, 0},
};

// A number from the caller goes before the row's own, and 0 means none: code 0x07 gives "Glow plug
// ramp 3" from its row, or 4 if the caller passes 4. A code without a row is shown in decimal,
// 0x42 as 66.
TEST(StateText, FindAndFormat)
{
    EXPECT_EQ(FindStateEntry(aStates, 0x05), 1);
    EXPECT_EQ(FindStateEntry(aStates, 0x105), 1);   // the code's low byte
    EXPECT_EQ(FindStateEntry(aStates, 0x42), -1);
    EXPECT_EQ(FindStateEntry(nullptr, 0), -1);
    struct Case {
        const char* pszName;
        int iCode, iNumber;
        const wchar_t* pszExpected;
    };
    const Case cases[] = {
        {"UnknownCodeGetsItsNumber", 0x42, 0, L"Unknown state 66"},
        {"UnknownIgnoresTheNumber", 0x42, 9, L"Unknown state 66"},
        {"PlainRow", 0x05, 0, L"Burn out"},
        {"CallersNumber", 0x05, 2, L"Burn out 2"},
        {"RowsNumber", 0x07, 0, L"Glow plug ramp 3"},
        {"CallersNumberBeforeRows", 0x07, 4, L"Glow plug ramp 4"},
        {"RowWithoutText", 0x09, 0, L"Unknown state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        wchar_t szText[kStateTextChars];
        FormatStateText(aStates, szText, c.iCode, c.iNumber);
        EXPECT_STREQ(szText, c.pszExpected);
    }
    wchar_t szShort[8];
    // The size of 8 counts the terminator, so seven characters of "Burn out" remain.
    FormatStateText(aStates, szShort, 0x05, 0, 8);
    EXPECT_STREQ(szShort, L"Burn ou");
}

// The second byte is split: the high four bits are the sub-state code, the low three its number.
// 0x53 gives code 5, "Burn out", and number 3; 0x0F gives code 0 and number 7, as bit 3 is
// ignored. An unknown main code, 0x33, replaces the whole text with its decimal number 51.
TEST(StateText, MainAndSubState)
{
    struct Case {
        const char* pszName;
        int iCode, iSecond;
        const wchar_t* pszExpected;
    };
    const Case cases[] = {
        {"SubAndMainFromItsLastPart", 0x20, 0x50, L"Burn out or try to use automatic device selection."},
        {"SubStateNumber", 0x20, 0x53, L"Burn out or try to use automatic device selection. 3"},
        {"NumberIsThreeBits", 0x20, 0x0F, L"Off state or try to use automatic device selection. 7"},
        {"UnknownSub", 0x20, 0xA0, L"Unknown state or try to use automatic device selection."},
        {"UnknownMain", 0x33, 0x50, L"Unknown state 51"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        wchar_t szText[kStateTextChars];
        FormatStateAndSubStateText(aMainStates, aStates, szText, c.iCode, c.iSecond);
        EXPECT_STREQ(szText, c.pszExpected);
    }
}

// Only a change in the low byte of the code counts as a transition: 0x105 to 0x05 is none, and
// neither is a new number alone. The duration is rounded to whole seconds, so 2499 ms gives 2 and
// 2500 ms gives 3.
TEST_F(ProtocolTest, StateTransitionsWithTheirDuration)
{
    UseTestClock();
    struct Case {
        const char* pszName;
        int iOld, iOldNumber, iNew, iNewNumber;
        DWORD dwAfterMs;
        const wchar_t* pszLine;   // nullptr: nothing logged
    };
    const Case cases[] = {
        {"RoundsHalfUp", 0x00, 0, 0x05, 0, 2500, L"AUS -> ABR (3s)"},
        {"RoundsDown", 0x05, 0, 0x00, 0, 2499, L"ABR -> AUS (2s)"},
        {"NumberAloneNotLogged", 0x05, 1, 0x05, 2, 1000, nullptr},
        {"SameByteNotLogged", 0x105, 0, 0x05, 0, 1000, nullptr},
        {"NumbersJoinedWithoutSpace", 0x05, 2, 0x07, 0, 0, L"ABR2 -> GSR3 (0s)"},
        {"UnknownWithSpace", 0x42, 0, 0x00, 0, 499, L"??? 66 -> AUS (0s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The timer starts anew for each case. Cases that log nothing would otherwise let their
        // time run into the next one.
        ResetStateTimer();
        AdvanceTestClockMs(c.dwAfterMs);
        ProtocolLineRecorder protocol;
        LogStateTransition(aStates, c.iOld, c.iOldNumber, c.iNew, c.iNewNumber);
        const auto lines = protocol.Lines();
        ASSERT_EQ(lines.size(), c.pszLine ? 1u : 0u);
        if (!c.pszLine) continue;
        EXPECT_EQ(lines[0].text, c.pszLine);
        EXPECT_EQ(lines[0].iColor, PLC_STATE);
    }
    // The clock runs from the previous transition, not from the reset.
    ResetStateTimer();
    AdvanceTestClockMs(4000);
    // This transition restarts the timer, so the next line shows 1 second and not 5. The recorder
    // is created after it and holds the second transition alone.
    LogStateTransition(aStates, 0x00, 0, 0x05, 0);
    AdvanceTestClockMs(1000);
    ProtocolLineRecorder protocol;
    LogStateTransition(aStates, 0x05, 0, 0x00, 0);
    EXPECT_EQ(protocol.Lines().at(0).text, L"ABR -> AUS (1s)");
}

}  // namespace
