// N-Bus status identifiers and heating-start history: the 50 30 vectors,
// the lists of 50 31 / 51 31, the list-driven builders and their answer
// budget, the default and loaded selection, and the history answers into
// the history file's stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/settings.h"
#include "devices/nbus/nbus_builders.h"
#include "resources/string_ids.h"
#include "tests/support/nbus_rows_fixture.h"
#include "tests/support/history_file_probe.h"
#include "tests/support/trace_capture.h"

namespace {

// A positive answer carries the command with bit 7 set, so command 0x50 comes back as 0xD0 and
// 0x51 as 0xD1.
const BYTE kAnsStatus = 0xD0;
const BYTE kAnsIdent = 0xD1;
// Bits of NBus.run.dwReqFlags2. A builder that has more to ask leaves its own bit set, which
// brings on the next pass.
const DWORD kReqStatusIds = 0x40;
const DWORD kReqHistory = 0x80;
const DWORD kReqIdentIds = 0x100;
// L counts the three frame bytes too, so 177 bytes remain for identifiers and their values.
const DWORD kLongestL = 180;
const DWORD kAnswerFrameBytes = 3;   // command, page, checksum
// Written into a row before an answer runs; finding it there afterwards shows that the handler
// left the row alone.
const DWORD kMarker = 77;

// Lists reach the builders in two ways here: through the 31 handlers, or copied straight into
// NBus.run in the form the handlers keep, command and page bytes included.
class NBusStatusIdsTest : public NBusRowsTest {
protected:
    // A 50 31 (or 51 31) answer listing ids.
    static std::vector<BYTE> IdList(BYTE bAnswer, const std::vector<BYTE>& ids)
    {
        std::vector<BYTE> a = {bAnswer, 0x31};
        a.insert(a.end(), ids.begin(), ids.end());
        return a;
    }
    // Runs a list-driven builder pass after pass, as the walk does, until it
    // stops asking for itself; the identifiers of each request.
    static std::vector<std::vector<BYTE>> Requests(DWORD (*pfnBuild)(BYTE*, DWORD), BYTE bCommand, DWORD dwBit)
    {
        std::vector<std::vector<BYTE>> requests;
        // The bound keeps a builder that never stops asking for itself from hanging the test.
        for (int pass = 0; pass < 100; pass++) {
            // Command and page are in place beforehand; the builder appends identifiers from
            // offset 2 and returns the whole length.
            BYTE ab[kNBusBufferBytes] = {bCommand, 0x30};
            // Cleared before the call, so that a bit found set afterwards is the builder's own
            // wish for another pass.
            NBusClearRequest(2, dwBit);
            const DWORD cb = pfnBuild(ab, 2);
            // Zero means nothing to send, so no empty request is recorded.
            if (cb == 0) break;
            requests.emplace_back(ab + 2, ab + cb);
            // Tested after the request is stored, because the last request of a list comes with
            // the bit clear.
            if (!(NBus.run.dwReqFlags2 & dwBit)) break;
        }
        return requests;
    }
    static DWORD AnswerL(const std::vector<BYTE>& ids, const IdentifierCfg* pTable, DWORD nTable)
    {
        // L of the answer these identifiers would bring: each costs its own byte plus its value.
        // Thirteen identifiers of twelve value bytes give 3 + 13 * 13 = 172.
        DWORD cb = kAnswerFrameBytes;
        for (BYTE id : ids) cb += 1 + GetIdValueSize(pTable, nTable, id);
        return cb;
    }
    std::wstring TakeHistory() { return history_.Take(); }
    ScopedHistoryFile history_;
};

// ---- 50 30 -----------------------------------------------------------------------

struct ValueCase {
    const char* name;
    BYTE bVersion;
    std::vector<std::pair<int, int>> caps;
    std::vector<BYTE> items;
    std::vector<std::pair<DWORD, double>> numbers;   // row, value
    std::vector<std::pair<DWORD, std::wstring>> texts;
    // Rows the answer must make unavailable, although their identifier was received and decoded.
    std::vector<DWORD> hidden;
    std::vector<DWORD> unchanged;                   // rows that keep kMarker
};

TEST_F(NBusStatusIdsTest, ValuesDecodeIntoTheirRowsAndDependants)
{
    // Some values worked out: 0x46 is 70, less 50 gives 20 degrees; 2E E0 is 12000, shown as 12.0.
    // FF 9C at version 0x40 is 65436 tenths less 40, so 6503.6, but at 0x41 it is signed, -100
    // tenths, so -10.0. A duration is a high-first hour word and a minute byte: 01 00 07 reads
    // 256:07.
    const std::vector<ValueCase> cases = {
        {"temperature and voltage", 0x41, {}, {0x0C, 0x46, 0x0E, 0x2E, 0xE0},
         {{221, 20}, {NROW_TEMPERATURE, 20}, {223, 12.0}, {NROW_SUPPLY_VOLTAGE, 12.0}}, {}, {}, {}},
        {"counter then the next item", 0x41, {}, {0x30, 0x05, 0x0C, 0x46},
         {{257, 5}, {NROW_FAULT_COUNTER_PH, 5}, {221, 20}}, {}, {}, {}},
        {"exhaust at 4.0", 0x40, {}, {0x0F, 0xFF, 0x9C}, {{224, 6503.6}}, {}, {}, {}},
        {"exhaust at 4.1", 0x41, {}, {0x0F, 0xFF, 0x9C}, {{224, -10.0}}, {}, {}, {}},
        {"switch-on offered", 0x41, {{0, 4}}, {0x01, 0x03}, {}, {{202, L"Ein: N-Bus-gesteuert"}}, {},
         {NROW_IN_MAIN_SWITCH}},
        {"switch-on not offered", 0x41, {}, {0x01, 0x03, 0x0C, 0x46}, {{221, 20}}, {}, {}, {202, NROW_IN_MAIN_SWITCH}},
        {"switch-on wired", 0x41, {{0, 4}}, {0x01, 0x01}, {{NROW_IN_MAIN_SWITCH, 1}}, {{202, L"Ein: Leitungsgesteuert"}},
         {}, {}},
        {"flame aborts unknown", 0x41, {}, {0x32, 0xFF}, {{259, 255}}, {}, {NROW_FLAME_ABORT_COUNTER}, {}},
        {"four burning durations", 0x41, {}, {0x52, 0, 1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8}, {},
         {{288, L"1:02"}, {291, L"7:08"}, {NROW_BURNING_FIRST, L"1:02"}, {NROW_BURNING_FIRST + 3, L"7:08"}}, {}, {}},
        {"working hours go to the old rows", 0x41, {}, {0x5A, 0x01, 0x00, 0x07}, {}, {{302, L"256:07"},
         {NROW_WORKING_HOURS, L"256:07"}}, {}, {}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs fresh rows: three of them expect 20 in row 221, and a value left by an
        // earlier case would hide a missing write. Version, capabilities and markers therefore
        // come after SetUp.
        TearDown();
        SetUp();
        bNBusVersion = c.bVersion;
        SetCaps(c.caps);
        for (DWORD r : c.unchanged) NBusSetDword(r, kMarker);
        std::vector<BYTE> answer = {kAnsStatus, 0x30};
        answer.insert(answer.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(NRX_OK, Run(OnRx_50_30, answer));
        for (const auto& n : c.numbers) EXPECT_NEAR(n.second, Num(n.first), 1e-6) << n.first;
        for (const auto& t : c.texts) EXPECT_EQ(t.second, Text(t.first)) << t.first;
        for (DWORD r : c.hidden) EXPECT_EQ(0, GetParAvail(r)) << r;
        for (DWORD r : c.unchanged) EXPECT_EQ(kMarker, Dw(r)) << r;
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(NBusStatusIdsTest, UnknownIdentifierEndsTheWalkWithAProtocolLineOnly)
{
    // The length of 0x7E is unknown, so the start of the next item can't be found and the 30 05
    // behind it is not decoded. The result is NRX_OK_NOTED, not a failure.
    EXPECT_EQ(NRX_OK_NOTED, Run(OnRx_50_30, {kAnsStatus, 0x30, 0x0C, 0x46, 0x7E, 0x30, 0x05}));
    EXPECT_NEAR(20.0, Num(221), 1e-9) << "what came before stays";
    EXPECT_TRUE(HasErrorLine(IDS_INVALID_RESPONSE));
    EXPECT_TRUE(Boxes().empty());
    // The second answer ends right after identifier 0x30. The marker shows that row 257 takes no
    // byte from beyond the answer.
    NBusSetDword(257, kMarker);
    EXPECT_EQ(NRX_OK_NOTED, Run(OnRx_50_30, {kAnsStatus, 0x30, 0x30})) << "value missing";
    EXPECT_EQ(kMarker, Dw(257));
    EXPECT_TRUE(Boxes().empty());
}

// An answer arrives once a second for as long as a diagnosis runs: its
// identifiers go into the log as one line, up to an unknown one, which ends
// the walk (and has its own line).
TEST_F(NBusStatusIdsTest, AnAnswersIdentifiersAreOneTraceLine)
{
    const std::vector<BYTE> answers[] = {
        {kAnsStatus, 0x30, 0x0C, 0x46, 0x0E, 0x2E, 0xE0, 0x30, 0x05},
        {kAnsStatus, 0x30, 0x0C, 0x46, 0x7E, 0x30, 0x05},
    };
    ScopedTraceCapture capture;
    ASSERT_TRUE(capture.Open());
    for (const auto& answer : answers) Run(OnRx_50_30, answer);
    const std::string trace = capture.Text();
    // The line end belongs to the searched text: it proves that the list stops there, which
    // matters most for 0C 7E, where a 30 follows in the answer.
    EXPECT_NE(std::string::npos, trace.find("50 30: identifiers 0C 0E 30\r\n")) << trace;
    EXPECT_NE(std::string::npos, trace.find("50 30: identifiers 0C 7E\r\n")) << trace;
    size_t cLines = 0;
    for (size_t i = trace.find("50 30: "); i != std::string::npos; i = trace.find("50 30: ", i + 1)) cLines++;
    EXPECT_EQ(3u, cLines) << "a line per answer and one for the unknown identifier\n" << trace;
}

// ---- 50 31 / 51 31 ---------------------------------------------------------------

TEST_F(NBusStatusIdsTest, ListHidesUnsupportedRowsSetsGroupsAndIsKept)
{
    // Cleared first, so that only the list answer can have set it.
    fNBusStatusIdsReady = FALSE;
    ASSERT_EQ(NRX_OK, Run(OnRx_50_31, IdList(kAnsStatus, {0x0A, 0x0C, 0x52})));
    EXPECT_TRUE(fNBusStatusIdsReady);
    EXPECT_EQ(1, GetParAvail(221));
    EXPECT_EQ(0, GetParAvail(223)) << "0x0E not listed";
    // A row's group is the number of its identifier: 0x0A is 10 and 0x52 is 82. Row 291 is the
    // last of the four rows 0x52 fills.
    EXPECT_EQ(10u, GetParGroup(211));
    EXPECT_EQ(82u, GetParGroup(291));
    // The list is kept with its command and page bytes: 2 + 3 identifiers make 5, and the last one
    // stands at index 4.
    EXPECT_EQ(5u, NBus.run.cbNBusStatusIds);
    EXPECT_EQ(0x52, NBus.run.abNBusStatusIds[4]);
}

TEST_F(NBusStatusIdsTest, OnlyThePositiveListAnswerReplacesTheList)
{
    struct ListCase {
        const char* name;
        Handler pfn;
        BYTE bAnswer;
        // Both pointers lead into the live NBus.run, so reading through them after a later answer
        // shows what that answer did to the list.
        const BYTE* pbKept;
        const DWORD* pcbKept;
        DWORD dwRow;   // a row the list offers
    };
    const ListCase cases[] = {
        {"50 31", OnRx_50_31, kAnsStatus, NBus.run.abNBusStatusIds, &NBus.run.cbNBusStatusIds, 221},
        {"51 31", OnRx_51_31, kAnsIdent, NBus.run.abIdentIds, &NBus.run.cbIdentIds, NROW_ID_NBUS_VERSION},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(NRX_OK, Run(c.pfn, IdList(c.bAnswer, {0x0C, 0x0D})));
        const std::vector<BYTE> kept(c.pbKept, c.pbKept + *c.pcbKept);
        // A negative answer naming the command, and a positive one of page 30. Both have a third
        // byte that would pass for a one-entry list if the handler did not check command and page.
        for (const std::vector<BYTE>& other : {std::vector<BYTE>{0x7F, static_cast<BYTE>(c.bAnswer & 0x7F), 0x22},
                                               std::vector<BYTE>{c.bAnswer, 0x30, 0x0C}}) {
            EXPECT_EQ(NRX_OK, Run(c.pfn, other));
            EXPECT_EQ(kept, std::vector<BYTE>(c.pbKept, c.pbKept + *c.pcbKept));
            EXPECT_EQ(1, GetParAvail(c.dwRow));
        }
    }
}

// ---- Builders --------------------------------------------------------------------

TEST_F(NBusStatusIdsTest, SixtyTwoByteIdentifiersGoOutAs38And22Or16AtHighSpeed)
{
    std::vector<BYTE> twoByte;
    // Both sizes must be 2, so that an item costs exactly three bytes in the answer, whatever
    // number of rows its identifier has.
    for (const IdentifierCfg& c : aNBusSWD_IdentifierCfg)
        if (c.bSize == 2 && GetIdValueSize(aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount, c.bId) == 2)
            twoByte.push_back(c.bId);
    // The fill below takes the index modulo this size, so an empty table must stop the test here.
    ASSERT_GT(twoByte.size(), 0u);
    // The list may name an identifier twice; sixty items of two bytes each.
    std::vector<BYTE> sixty;
    for (size_t i = 0; sixty.size() < 60; i++) sixty.push_back(twoByte[i % twoByte.size()]);
    const std::vector<BYTE> list = IdList(kAnsStatus, sixty);
    // Builders ask only for identifiers with a selected row, so every row is selected to leave the
    // request size as the sole limit.
    for (const IdentifierCfg& c : aNBusSWD_IdentifierCfg) SetParValid(c.wRow, 1);
    memcpy(NBus.run.abNBusStatusIds, list.data(), list.size());
    NBus.run.cbNBusStatusIds = static_cast<DWORD>(list.size());

    std::vector<size_t> sizes;
    for (const auto& r : Requests(OnTx_50_30, 0x50, kReqStatusIds)) sizes.push_back(r.size());
    // 38 items need an answer of only 3 + 38 * 3 = 117, far below 180, so the cut comes from the
    // number of identifiers and not from the answer budget.
    EXPECT_EQ((std::vector<size_t>{38, 22}), sizes);

    // A USB adapter of this hardware revision brings the smaller limit of 16 identifiers a
    // request: 60 is three times 16 and 12.
    fUsbAdapter = TRUE;
    const DWORD dwSavedRevision = dwAdapterHwRevision;
    dwAdapterHwRevision = 0x20000;
    sizes.clear();
    for (const auto& r : Requests(OnTx_50_30, 0x50, kReqStatusIds)) sizes.push_back(r.size());
    dwAdapterHwRevision = dwSavedRevision;
    EXPECT_EQ((std::vector<size_t>{16, 16, 16, 12}), sizes);
}

TEST_F(NBusStatusIdsTest, EachRequestsAnswerStaysWithinTheLongestTelegram)
{
    // Fourteen items of twelve value bytes: 182 bytes of items, more than
    // the 177 an answer of L 180 has room for.
    std::vector<BYTE> ids;
    // Each item takes 13 bytes, and 177 / 13 leaves room for 13 whole items, so the fourteenth has
    // to go into another request.
    for (int i = 0; i < 14; i++) ids.push_back(static_cast<BYTE>(i % 3 == 0 ? 0x52 : i % 3 == 1 ? 0x53 : 0x69));
    const std::vector<BYTE> list = IdList(kAnsStatus, ids);
    for (const IdentifierCfg& c : aNBusSWD_IdentifierCfg) SetParValid(c.wRow, 1);
    memcpy(NBus.run.abNBusStatusIds, list.data(), list.size());
    NBus.run.cbNBusStatusIds = static_cast<DWORD>(list.size());
    std::vector<BYTE> asked;
    const auto requests = Requests(OnTx_50_30, 0x50, kReqStatusIds);
    ASSERT_GE(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_LE(AnswerL(r, aNBusSWD_IdentifierCfg, kNBusStatusIdCfgCount), kLongestL);
        asked.insert(asked.end(), r.begin(), r.end());
    }
    EXPECT_EQ(ids, asked) << "each once, in order";
}

// The list says what the unit offers and the rows' valid flags say what the user wants; a request
// holds only what is in both.
TEST_F(NBusStatusIdsTest, SelectionDecidesWhatIsAsked)
{
    const std::vector<BYTE> list = IdList(kAnsStatus, {0x0B, 0x0C, 0x0D, 0x0E});
    memcpy(NBus.run.abNBusStatusIds, list.data(), list.size());
    NBus.run.cbNBusStatusIds = static_cast<DWORD>(list.size());
    NBusApplyDefaultIdentifiers();
    EXPECT_EQ((std::vector<std::vector<BYTE>>{{0x0C, 0x0E}}), Requests(OnTx_50_30, 0x50, kReqStatusIds))
        << "the default selection";
    for (const IdentifierCfg& c : aNBusSWD_IdentifierCfg) SetParValid(c.wRow, 0);
    EXPECT_TRUE(Requests(OnTx_50_30, 0x50, kReqStatusIds).empty()) << "nothing selected: skipped";
    SetParValid(222, 1);   // 0x0D
    EXPECT_EQ((std::vector<std::vector<BYTE>>{{0x0D}}), Requests(OnTx_50_30, 0x50, kReqStatusIds));
}

TEST_F(NBusStatusIdsTest, LoadedSelectionKeepsToSelectableRowsOfTheTable)
{
    // The loader reads the global settings, so the whole block is put back at the end for the
    // tests that follow.
    const SettingsBlock saved = Settings;
    struct LoadCase {
        const char* name;
        const wchar_t* pszList;
        std::vector<DWORD> selected;
    };
    // Tokens are hexadecimal row numbers: CB is 203, D3 is 211 and 1F4 is 500, past the table. The
    // overlong token also ends in CB, so row 203 would show up if it were cut short or read in
    // full.
    const LoadCase cases[] = {
        {"rows of the view", L",CB,D3", {203, 211}},
        {"beyond the table and an empty token", L"1F4,,CB", {203}},
        {"a row the view does not select", L"C8", {}},
        {"too long a token", L"0000000000000000000000000000000000000000CB", {}},
        {"empty", L"", {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (DWORD r = 0; r < kNBusParCount; r++) SetParValid(r, 0);
        wcscpy(Settings.LastInput.szSelectedIDsNBus, c.pszList);
        LoadSelectedIdentifiers();
        // Collected in ascending row order, which is the order the expected lists must have.
        std::vector<DWORD> valid;
        for (DWORD r = 0; r < kNBusParCount; r++)
            if (GetParValid(r)) valid.push_back(r);
        EXPECT_EQ(c.selected, valid);
    }
    Settings = saved;
}

// Unlike the walk through an answer, a builder can step over an identifier missing from its table:
// 0x12 behind 0x7E is still asked.
TEST_F(NBusStatusIdsTest, BuildersSkipIdentifiersTheTableLacks)
{
    const std::vector<BYTE> list = IdList(kAnsIdent, {0x0D, 0x7E, 0x12});
    memcpy(NBus.run.abIdentIds, list.data(), list.size());
    NBus.run.cbIdentIds = static_cast<DWORD>(list.size());
    EXPECT_EQ((std::vector<std::vector<BYTE>>{{0x0D, 0x12}}), Requests(OnTx_51_30, 0x51, kReqIdentIds));
}

TEST_F(NBusStatusIdsTest, IdentifierLargerThanTheBudgetIsSkipped)
{
    // 0x01 has 21 value bytes; with a budget of 10 it can never be answered.
    NBusSetAnswerBudgetForTest(10);
    // Putting 0x01 off to the next request would never end, as it fits into none; it has to be
    // dropped so that the two behind it get their turn.
    const std::vector<BYTE> list = IdList(kAnsIdent, {0x01, 0x02, 0x0D});
    memcpy(NBus.run.abIdentIds, list.data(), list.size());
    NBus.run.cbIdentIds = static_cast<DWORD>(list.size());
    EXPECT_EQ((std::vector<std::vector<BYTE>>{{0x02, 0x0D}}), Requests(OnTx_51_30, 0x51, kReqIdentIds));
}

// ---- History ---------------------------------------------------------------------

TEST_F(NBusStatusIdsTest, HistoryRequestsOneIdentifierPerPass)
{
    std::vector<BYTE> asked;
    // The 24 identifiers take 24 passes and one more that returns 0, so 30 is enough.
    for (int pass = 0; pass < 30; pass++) {
        BYTE ab[kNBusBufferBytes] = {0x50, 0x20};
        NBusClearRequest(2, kReqHistory);
        const DWORD cb = OnTx_50_20(ab, 2);
        if (cb == 0) break;
        ASSERT_EQ(3u, cb);
        asked.push_back(ab[2]);
        // The bit stays set even after 0x18, the last identifier; only the following pass, with
        // nothing to send, leaves it clear.
        ASSERT_EQ(kReqHistory, NBus.run.dwReqFlags2 & kReqHistory);
    }
    std::vector<BYTE> expected;
    for (BYTE id = 0x01; id <= 0x18; id++) expected.push_back(id);
    EXPECT_EQ(expected, asked);
    EXPECT_EQ(0u, NBus.run.dwReqFlags2 & kReqHistory) << "the last pass ends the list";
}

TEST_F(NBusStatusIdsTest, HistoryAnswersWriteNameAndWholeRecords)
{
    wchar_t szName[kTextChars] = L"", szUnit[kTextChars] = L"";
    GetParName(366, szName, kTextChars, FALSE);
    GetParUnit(366, szUnit, kTextChars);
    // A history entry starts with a line break, then name, blank and unit; each record follows
    // behind a tab. The name comes from the same calls the program offers, so the test holds in
    // whatever language they return.
    const std::wstring name366 = std::wstring(L"\n") + szName + L" " + szUnit;
    GetParName(367, szName, kTextChars, FALSE);
    GetParUnit(367, szUnit, kTextChars);
    const std::wstring name367 = std::wstring(L"\n") + szName + L" " + szUnit;
    struct HistoryCase {
        const char* name;
        std::vector<BYTE> bytes;   // the receive buffer; the answer is its first cbAnswer bytes
        DWORD cbAnswer;
        int iResult;
        std::wstring written;
        bool fLogged;
    };
    // Behind a short answer the buffer still holds a longer earlier one.
    const std::vector<BYTE> earlier = {kAnsStatus, 0x20, 0x02, 60, 70, 80};
    // 60, 70 and 80 less 50 give 10, 20 and 30. Identifier 0x03 has a record longer than the two
    // bytes sent, so only its name is written. The short cases reuse the earlier buffer: reading
    // past cbAnswer would find 0x02 and its records.
    const HistoryCase cases[] = {
        {"three one-byte records", earlier, 6, NRX_OK, name366 + L"\t10\t20\t30", false},
        {"no whole record", {kAnsStatus, 0x20, 0x03, 0x12, 0x34}, 4, NRX_OK, name367, false},
        {"unknown identifier", {kAnsStatus, 0x20, 0x19, 1, 2}, 5, NRX_OK_NOTED, L"", true},
        {"L 3", earlier, 2, NRX_OK, L"", false},
        {"L 2", earlier, 1, NRX_OK, L"", false},
        {"not an answer", {0x7F, 0x50, 0x12}, 3, NRX_OK, L"", false},
    };
    // Drops anything written before the first case, which expects its own text alone.
    TakeHistory();
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        protocol_.Clear();
        // Called directly with a separate length, because the buffer is longer than the answer in
        // the short cases.
        EXPECT_EQ(c.iResult, OnRx_50_20(c.bytes.data(), c.cbAnswer));
        EXPECT_EQ(c.written, TakeHistory());
        EXPECT_EQ(c.fLogged, HasErrorLine(IDS_INVALID_RESPONSE));
    }
    // 80 less 50: the first case's last record, which none of the later answers may overwrite.
    EXPECT_EQ(30, static_cast<int>(Num(366))) << "the row ends with the last record";
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
