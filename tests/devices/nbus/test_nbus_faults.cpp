// The N-Bus fault memory: the list, detail, environment and clearing
// answers by generation, their builders and the two slots; each handler's
// cases as one table, the edge cases first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/devices.h"
#include "devices/nbus/nbus_builders.h"
#include "resources/string_ids.h"
#include "tests/support/nbus_rows_fixture.h"

namespace {

// Hand-made answers go straight into the receive handlers, without a line or a simulator, and the
// cases read back what the handlers leave behind. That is the parameter rows of the fault slots,
// the fault codes, count and index in NBus.run, the request bits of word 1 and the message boxes.
// List, Details and Environment put the answer bytes together, and Slot finds the row to look at.
// The handlers and the builders share the count and index in NBus.run, so a case sets them before
// the call. Tables whose cases must not influence each other renew the fixture for each case,
// while the old-slot steps build on one another.
const BYTE kAnsFaults = 0xD6;
const BYTE kAnsStatus = 0xD0;
// These three are separate bits of NBus.run.dwReqFlags1, so a check can mask one of them or
// compare the whole word.
const DWORD kReqDetails = 0x8000;
const DWORD kReqList = 0x20000;
const DWORD kReqClear = 0x10000;
// Stands in the row behind the last slot while a list is handled. If a ninth fault of RepeatedList
// were stored there, its code 0x18 would make the row read 24 instead of 77.
const DWORD kMarker = 77;

// Slots lie one after another, kNBusFaultSlotRows rows apart, and n counts from 0. The old 50 01
// slots are numbered from 1, so their test passes the number less one.
DWORD Slot(DWORD n, DWORD dwOffset)
{
    return NROW_FAULT_SLOTS_FIRST + kNBusFaultSlotRows * n + dwOffset;
}
// Offsets within one slot. The code is kept twice, as a number and as text such as 21h. In the
// list cases the temperature and hours rows are available below 4.0, the expanded row from 4.0 on.
const DWORD kCode = 0, kState = 1, kCodeText = 2, kCounter = 3, kTemperature = 4, kOpState = 5, kVoltage = 6,
            kHours = 7, kExpanded = 8;

// A 56 01 answer: count byte, then the entries (each 2 or 3 bytes).
std::vector<BYTE> List(BYTE bCount, std::vector<BYTE> entries)
{
    // The count is not checked against the entries, so a case can report more than it carries:
    // List(88, {0x21, 1}) claims 88 faults and brings one.
    std::vector<BYTE> a = {kAnsFaults, 0x01, bCount};
    a.insert(a.end(), entries.begin(), entries.end());
    return a;
}

// A reported count whose entries repeat one fault.
std::vector<BYTE> RepeatedList(BYTE bCount, DWORD dwEntryBytes)
{
    // The codes rise from 0x10 by one per entry, up to 0x67 for 88 entries, so a code that lands
    // in the wrong slot is noticed.
    std::vector<BYTE> entries;
    for (DWORD i = 0; i < bCount; i++) {
        entries.push_back(static_cast<BYTE>(0x10 + i));
        entries.push_back(1);
        // The third byte is the fault's counter, which list entries carry from 4.0 on.
        if (dwEntryBytes == 3) entries.push_back(2);
    }
    return List(bCount, entries);
}

class NBusFaultsTest : public NBusRowsTest {};

// ---- 56 01 -----------------------------------------------------------------------

struct ListCase {
    const char* name;
    BYTE bVersion;
    // Starts at the command byte. The L in the case names is the telegram's length byte, which
    // also counts the checksum: 3 head bytes, 6 entry bytes and 1 make L 10.
    std::vector<BYTE> answer;
    int iResult;
    std::vector<UINT> boxes;
    DWORD nStored;          // slots that must hold the answer's codes
};

TEST_F(NBusFaultsTest, FaultListStoresCodesStatesAndCountersByGeneration)
{
    // The same two-fault answer of L 8 passes at 3.3 and fails at 4.0, where two entries need six
    // bytes. The link tests refuse a length of 181, so 88 short entries (3 + 176 + 1 = 180) or 58
    // long ones (3 + 174 + 1 = 178) are the most one telegram can bring.
    const std::vector<ListCase> cases = {
        {"4.0 two faults, L 10", 0x40, List(2, {0x21, 1, 5, 0x33, 0, 9}), NRX_OK, {}, 2},
        {"4.0 two faults, L 8", 0x40, List(2, {0x21, 1, 0x33, 0}), NRX_LINK_ERROR, {IDS_INVALID_LENGTH}, 0},
        {"3.3 two faults, L 8", 0x33, List(2, {0x21, 1, 0x33, 0}), NRX_OK, {}, 2},
        {"3.3 no fault", 0x33, List(0, {}), NRX_OK, {}, 0},
        {"not an answer", 0x33, {0x7F, 0x56, 0x22}, NRX_LINK_ERROR, {IDS_INVALID_RESPONSE}, 0},
        {"no count byte", 0x33, {kAnsFaults, 0x01}, NRX_LINK_ERROR, {IDS_INVALID_LENGTH}, 0},
        // More faults than slots: eight stored, the length checked against 88 / 58.
        {"3.x 88 faults, L 180", 0x33, RepeatedList(88, 2), NRX_OK, {}, 8},
        {"4.x 58 faults, L 178", 0x41, RepeatedList(58, 3), NRX_OK, {}, 8},
        {"3.x 88 faults, short", 0x33, List(88, {0x21, 1}), NRX_LINK_ERROR, {IDS_INVALID_LENGTH}, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so the tear-down comes first; its own
        // TearDown at the end then pairs with the last SetUp here. Without the renewal, rows and
        // boxes of one case would reach the next.
        TearDown();
        SetUp();
        bNBusVersion = c.bVersion;
        NBusSetDword(NROW_CO2_VALUE, kMarker);
        EXPECT_EQ(c.iResult, Run(OnRx_56_01, c.answer));
        EXPECT_EQ(c.boxes, Boxes());
        EXPECT_EQ(kMarker, Dw(NROW_CO2_VALUE)) << "the row after the last slot";
        // For a refused list the result, the boxes and the marker are the whole check; the slots
        // are not looked at.
        if (c.iResult != NRX_OK) continue;
        const BOOL fV4 = c.bVersion >= 0x40;
        const DWORD k = fV4 ? 3 : 2;
        // The two counts differ when the list is longer than the slots: with 88 faults the row
        // says 88, while bFaultCount stops at the 8 codes that were stored.
        EXPECT_EQ(c.answer[2], Dw(NROW_FAULT_COUNT)) << "the count the unit reported";
        EXPECT_EQ(c.nStored, NBus.run.bFaultCount);
        for (DWORD n = 0; n < kNBusFaultSlots; n++) {
            SCOPED_TRACE(n);
            if (n < c.nStored) {
                // Entry n begins behind the three head bytes, so at 4.0 the second fault starts at
                // byte 3 + 3 * 1 = 6, which is 0x33 in the first case.
                const BYTE* e = &c.answer[3 + k * n];
                EXPECT_EQ(e[0], NBus.run.abFaultCodes[n]);
                EXPECT_EQ(e[0], Dw(Slot(n, kCode)));
                EXPECT_EQ(e[1], Dw(Slot(n, kState)));
                wchar_t sz[8];
                swprintf(sz, 8, L"%02Xh", e[0]);
                EXPECT_EQ(sz, Text(Slot(n, kCodeText)));
                // Below 4.0 there is no counter in the entry: e[2] would be the next fault's code,
                // or lie past the end for the last one.
                if (fV4) {
                    EXPECT_EQ(e[2], Dw(Slot(n, kCounter)));
                }
                EXPECT_EQ(1, GetParAvail(Slot(n, kCode)));
                EXPECT_EQ(fV4 ? 0 : 1, GetParAvail(Slot(n, kTemperature)));
                EXPECT_EQ(fV4 ? 0 : 1, GetParAvail(Slot(n, kHours)));
                EXPECT_EQ(fV4 ? 1 : 0, GetParAvail(Slot(n, kExpanded)));
            } else {
                // Code 0 marks a slot without a fault; OnTx_56_02 relies on it to send nothing for
                // such an index.
                EXPECT_EQ(0, NBus.run.abFaultCodes[n]);
                EXPECT_EQ(0, GetParAvail(Slot(n, kCode)));
                EXPECT_EQ(0, GetParAvail(Slot(n, kExpanded)));
            }
        }
    }
}

// Number and text part ways here: the row holds 0x23 while the text still shows the code the unit
// sent. The table above expects both to match the answer byte, so this version needs a test of its
// own.
TEST_F(NBusFaultsTest, FaultListBelow30KeepsCode13As23AndShowsIt13)
{
    bNBusVersion = 0x29;
    ASSERT_EQ(NRX_OK, Run(OnRx_56_01, List(1, {0x13, 2})));
    EXPECT_EQ(0x23u, Dw(Slot(0, kCode)));
    EXPECT_EQ(L"13h", Text(Slot(0, kCodeText)));
}

TEST_F(NBusFaultsTest, ShorterListEmptiesTheSlotsItNoLongerHas)
{
    ASSERT_EQ(NRX_OK, Run(OnRx_56_01, List(3, {0x21, 1, 0x22, 1, 0x23, 1})));
    // Makes sure the third slot was shown before the shorter list arrives; otherwise the checks
    // for hidden rows could pass without anything having been emptied.
    ASSERT_EQ(1, GetParAvail(Slot(2, kCode)));
    ASSERT_EQ(NRX_OK, Run(OnRx_56_01, List(1, {0x21, 1})));
    EXPECT_EQ(1u, Dw(NROW_FAULT_COUNT));
    for (DWORD n : {1u, 2u}) {
        EXPECT_EQ(0, NBus.run.abFaultCodes[n]);
        for (DWORD o = kCode; o <= kExpanded; o++) EXPECT_EQ(0, GetParAvail(Slot(n, o))) << n << ":" << o;
    }
    EXPECT_EQ(1, GetParAvail(Slot(0, kCode)));
}

TEST_F(NBusFaultsTest, FaultListAsksForDetailsOnlyWhileTheViewIsOpen)
{
    EXPECT_EQ(NRX_OK, Run(OnRx_56_01, List(1, {0x21, 1})));
    EXPECT_EQ(0u, NBus.run.dwReqFlags1 & kReqDetails);
    NBusSetErrorViewProbe(ViewOpen);
    EXPECT_EQ(NRX_OK, Run(OnRx_56_01, List(1, {0x21, 1})));
    EXPECT_EQ(kReqDetails, NBus.run.dwReqFlags1 & kReqDetails);
    // The bit set by the list before must go first, or the check after the empty list would find
    // it and fail.
    NBusClearRequest(1, kReqDetails);
    EXPECT_EQ(NRX_OK, Run(OnRx_56_01, List(0, {})));
    EXPECT_EQ(0u, NBus.run.dwReqFlags1 & kReqDetails) << "nothing to detail";
}

// ---- 56 02 -----------------------------------------------------------------------

std::vector<BYTE> Details(BYTE bCode)
{
    // code, state 2, counter 3, state 0x04/0, 70 (20 C), 12.5 V, 123:45
    return {kAnsFaults, 0x02, bCode, 2, 3, 0x04, 0x00, 70, 0x30, 0xD4, 0x00, 0x7B, 45};
}

// Without the minutes byte 12 bytes are left, which with the checksum is the L 13 of the case
// name.
std::vector<BYTE> ShortDetails()
{
    std::vector<BYTE> a = Details(0x21);
    a.pop_back();
    return a;
}

struct DetailCase {
    const char* name;
    bool fViewOpen;
    BYTE bCountBefore;
    std::vector<BYTE> answer;
    int iResult;
    std::vector<UINT> boxes;
    BYTE bCountAfter;
    BYTE bIndexAfter;
    DWORD dwReq1;          // request bits of word 1 afterwards (details, list)
};

TEST_F(NBusFaultsTest, DetailsFillTheSlotAndChainWhileTheViewIsOpen)
{
    // With two faults left and the view open, the handler moves the index to 1, lowers the count
    // to 1 and keeps the request bit. NRX_FAILED leaves the table entry undone without touching
    // the schedule state, so the next fault can follow. The last fault sets count and index back
    // to 0. With the view closed the slot is still filled, but the chain does not move on.
    const std::vector<DetailCase> cases = {
        {"two left, view open", true, 2, Details(0x21), NRX_FAILED, {}, 1, 1, kReqDetails},
        {"last one, view open", true, 1, Details(0x21), NRX_OK, {}, 0, 0, 0},
        {"view closed", false, 2, Details(0x21), NRX_OK, {}, 2, 0, 0},
        {"not an answer", true, 2, {0x7F, 0x56, 0x12}, NRX_OK, {}, 2, 0, kReqList},
        {"L 13", true, 2, ShortDetails(), NRX_LINK_ERROR,
         {IDS_INVALID_LENGTH}, 2, 0, 0},
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        NBusSetErrorViewProbe(c.fViewOpen ? ViewOpen : ViewClosed);
        // Count is the number of faults still to be detailed and index the slot the answer goes
        // to, so both must be set after SetUp and before the handler runs.
        NBus.run.bFaultCount = c.bCountBefore;
        NBus.run.bFaultIndex = 0;
        EXPECT_EQ(c.iResult, Run(OnRx_56_02, c.answer));
        EXPECT_EQ(c.boxes, Boxes());
        EXPECT_EQ(c.bCountAfter, NBus.run.bFaultCount);
        EXPECT_EQ(c.bIndexAfter, NBus.run.bFaultIndex);
        EXPECT_EQ(c.dwReq1, NBus.run.dwReqFlags1 & (kReqDetails | kReqList));
        // Tells the full answer of 13 bytes from the short one (12) and the refusal (3), which
        // bring no values to compare.
        if (c.answer.size() != 13) continue;
        EXPECT_EQ(0x21u, Dw(Slot(0, kCode)));
        EXPECT_EQ(2u, Dw(Slot(0, kState)));
        EXPECT_EQ(3u, Dw(Slot(0, kCounter)));
        // The raw 70 less 50 is 20 degrees. The bytes 0x30D4 are 12500, shown as 12.5 V, and
        // 0x007B with 45 gives 123:45.
        EXPECT_EQ(20u, Dw(Slot(0, kTemperature)));
        EXPECT_DOUBLE_EQ(12.5, Num(Slot(0, kVoltage)));
        EXPECT_EQ(L"123:45", Text(Slot(0, kHours)));
        EXPECT_FALSE(Text(Slot(0, kOpState)).empty());
    }
}

// ---- 56 20 -----------------------------------------------------------------------

std::vector<BYTE> Environment(std::vector<BYTE> items)
{
    // Code 0x21 and counter 4 are read back from slot 0 below. The items follow, each an
    // identifier and its value bytes.
    std::vector<BYTE> a = {kAnsFaults, 0x20, 0x21, 1, 4};
    a.insert(a.end(), items.begin(), items.end());
    return a;
}

struct EnvCase {
    const char* name;
    std::vector<std::pair<int, int>> caps;
    std::vector<BYTE> answer;
    int iResult;
    std::vector<DWORD> rows;        // the sub-table's columns, by their row
    std::vector<double> values;
    bool fUnknownLogged;
};

TEST_F(NBusFaultsTest, EnvironmentBecomesTheSubTableOfTheExpandedRow)
{
    // Raw 0x5A is 90 and gives 40 degrees. After the unknown 0x7E the rest is dropped, since its
    // length is not known and the next item cannot be found; 0x30 therefore gives no column. An
    // item cut short loses only itself. The bytes 0xFF9C are 65436, or -100 if taken as signed,
    // and 6503.6 fits only the unsigned reading.
    const std::vector<EnvCase> cases = {
        {"temperature and a counter", {}, Environment({0x0C, 0x5A, 0x30, 0x07}), NRX_OK, {221, 257}, {40, 7}, false},
        {"outputs by capability", {{1, 2}, {1, 4}}, Environment({0x0A, 0x0B}), NRX_OK, {211, 214}, {1, 0}, false},
        {"unknown identifier ends it", {}, Environment({0x0C, 0x5A, 0x7E, 0x01, 0x30, 0x07}), NRX_OK, {221}, {40},
         true},
        {"item cut short", {}, Environment({0x0C, 0x5A, 0x0E, 0x2E}), NRX_OK, {221}, {40}, false},
        {"exhaust temperature always unsigned", {}, Environment({0x0F, 0xFF, 0x9C}), NRX_OK, {224}, {6503.6}, false},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        bNBusVersion = 0x41;
        SetCaps(c.caps);
        const DWORD dwExpanded = Slot(0, kExpanded);
        EXPECT_EQ(c.iResult, Run(OnRx_56_20, c.answer));
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(c.fUnknownLogged, HasErrorLine(IDS_INVALID_RESPONSE));
        EXPECT_EQ(0x21u, Dw(Slot(0, kCode)));
        EXPECT_EQ(4u, Dw(Slot(0, kCounter)));
        EXPECT_EQ(static_cast<DWORD>(c.rows.size()), Dw(dwExpanded));
        // The loop below indexes both the expected rows and the real columns, so a wrong number of
        // columns must end the test here.
        ASSERT_EQ(c.rows.size(), GetSubParBaseCount(dwExpanded));
        for (DWORD k = 0; k < c.rows.size(); k++) {
            wchar_t szSub[kTextChars] = L"", szRow[kTextChars] = L"";
            // A column carries the name of the status row it belongs to, so comparing names shows
            // which row it was made from.
            GetSubParName(dwExpanded, k, szSub, kTextChars, FALSE);
            GetParName(c.rows[k], szRow, kTextChars, FALSE);
            EXPECT_STREQ(szRow, szSub) << k;
            EXPECT_NEAR(c.values[k], SubNum(dwExpanded, k), 1e-9) << k;
        }
    }
}

TEST_F(NBusFaultsTest, EnvironmentNonAnswerReadsTheListAgainAndChainsLikeDetails)
{
    NBusSetErrorViewProbe(ViewOpen);
    NBus.run.bFaultCount = 2;
    // The refusal must not use up a fault: with the count still 2, the next answer returns
    // NRX_FAILED and moves to index 1, and the one after it ends the chain.
    EXPECT_EQ(NRX_OK, Run(OnRx_56_20, {0x7F, 0x56, 0x31}));
    EXPECT_EQ(kReqList, NBus.run.dwReqFlags1 & kReqList);
    EXPECT_EQ(NRX_FAILED, Run(OnRx_56_20, Environment({0x0C, 0x5A})));
    EXPECT_EQ(1, NBus.run.bFaultIndex);
    EXPECT_EQ(NRX_OK, Run(OnRx_56_20, Environment({0x0C, 0x5A})));
    EXPECT_EQ(0, NBus.run.bFaultCount);
}

// ---- 50 01 (below 3.0) -----------------------------------------------------------

TEST_F(NBusFaultsTest, OldSlotsShowAndHideTheirFaultAndCount)
{
    bNBusVersion = 0x25;
    // The steps count up and down from this 0, giving 1, 2, 2 and 1, and the fixture is not
    // renewed between them. Their order therefore matters.
    NBusSetDword(NROW_FAULT_COUNT, 0);
    struct Step {
        const char* name;
        BYTE bIndex;
        std::vector<BYTE> answer;
        int iResult;
        DWORD dwCount;
        bool fSlotShown;
        bool fListAgain;
    };
    // Codes 0x00 and 0xFF both mean an empty slot. Slot 3 was empty before, so the count stays and
    // no list is asked for; slot 2 held a fault, so the count falls and the list is read again.
    const Step steps[] = {
        {"slot 1 code 0x13", 1, {kAnsStatus, 0x01, 0x13, 0x40, 5, 0x04, 100}, NRX_OK, 1, true, true},
        {"slot 2 code 0x31", 2, {kAnsStatus, 0x01, 0x31, 0x20, 1, 0x04, 100}, NRX_OK, 2, true, true},
        {"slot 3 empty", 3, {kAnsStatus, 0x01, 0x00, 0x00, 0, 0x00, 0}, NRX_OK, 2, false, false},
        {"slot 2 gone (0xFF)", 2, {kAnsStatus, 0x01, 0xFF, 0x00, 0, 0x00, 0}, NRX_OK, 1, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        NBus.run.bFaultIndex = s.bIndex;
        // Cleared for each step, or a list request left by the step before would be taken for this
        // one's.
        NBus.run.dwReqFlags1 = 0;
        EXPECT_EQ(s.iResult, Run(OnRx_50_01, s.answer));
        EXPECT_EQ(s.dwCount, Dw(NROW_FAULT_COUNT));
        EXPECT_EQ(s.fSlotShown ? 1 : 0, GetParAvail(Slot(s.bIndex - 1u, kCode)));
        EXPECT_EQ(s.fSlotShown ? 1 : 0, GetParAvail(Slot(s.bIndex - 1u, kTemperature)));
        EXPECT_EQ(s.fListAgain ? kReqList : 0u, NBus.run.dwReqFlags1 & kReqList);
    }
    // Slot 0 still holds what the first step stored, untouched by the later steps for other slots.
    // Its state comes from 0x40: shifted right by 5 and masked with 3 it is 2.
    EXPECT_EQ(0x23u, Dw(Slot(0, kCode)));
    EXPECT_EQ(L"13h", Text(Slot(0, kCodeText)));
    EXPECT_EQ(2u, Dw(Slot(0, kState))) << "bits 5-6 of byte 3";
    EXPECT_EQ(5u, Dw(Slot(0, kCounter)));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(NBusFaultsTest, OldSlotFailuresResetTheSlotNumber)
{
    bNBusVersion = 0x25;
    NBus.run.bFaultIndex = 0;
    EXPECT_EQ(NRX_OK, Run(OnRx_50_01, {kAnsStatus, 0x01, 0x13, 0, 0, 0, 0})) << "no slot asked for";
    NBus.run.bFaultIndex = 2;
    EXPECT_EQ(NRX_LINK_ERROR, Run(OnRx_50_01, {kAnsStatus, 0x01, 0x13, 0, 0, 0}));
    EXPECT_EQ(0, NBus.run.bFaultIndex);
    // The failure before has set the number to 0, which means no slot was asked for, so it is set
    // again to reach the failure under test.
    NBus.run.bFaultIndex = 2;
    EXPECT_EQ(NRX_LINK_ERROR, Run(OnRx_50_01, {0x7F, 0x50, 0x12}));
    EXPECT_EQ(0, NBus.run.bFaultIndex);
    EXPECT_EQ((std::vector<UINT>{IDS_INVALID_LENGTH, IDS_INVALID_RESPONSE}), Boxes());
}

// ---- Clearing, builders, slots ---------------------------------------------------

TEST_F(NBusFaultsTest, ClearingReadsTheListAgain)
{
    struct ClearCase {
        const char* name;
        Handler pfn;
        std::vector<BYTE> answer;
        int iResult;
        DWORD dwReq1;
    };
    // The list is asked for again only after a positive answer. A refusal counts as done for 56 03
    // but as a link error for 52.
    const ClearCase cases[] = {
        {"56 03 answered", OnRx_56_03, {kAnsFaults, 0x03}, NRX_OK, kReqList},
        {"56 03 refused", OnRx_56_03, {0x7F, 0x56, 0x22}, NRX_OK, 0},
        {"56 03 garbage", OnRx_56_03, {0x12, 0x34}, NRX_LINK_ERROR, 0},
        {"52 answered", OnRx_52, {0xD2}, NRX_OK, kReqList},
        {"52 refused", OnRx_52, {0x7F, 0x52, 0x22}, NRX_LINK_ERROR, 0},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        NBus.run.dwReqFlags1 = 0;
        EXPECT_EQ(c.iResult, Run(c.pfn, c.answer));
        // Compares the whole word, so a request for anything besides the list would fail the case
        // too.
        EXPECT_EQ(c.dwReq1, NBus.run.dwReqFlags1);
    }
}

TEST_F(NBusFaultsTest, BuildersAskForTheRightSlotAndCode)
{
    BYTE ab[kNBusBufferBytes] = {0x50, 0x01, 0x00};
    std::vector<BYTE> slots;
    // One call more than there are old slots, to see the number go from 3 back to 1.
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(3u, OnTx_50_01(ab, 3));
        slots.push_back(ab[2]);
    }
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 1}), slots);

    const BYTE abCodes[kNBusFaultSlots] = {0x21, 0x22, 0x23};
    memcpy(NBus.run.abFaultCodes, abCodes, sizeof(abCodes));
    NBus.run.bFaultCount = 3;
    NBus.run.bFaultIndex = 1;
    BYTE ab56[kNBusBufferBytes] = {0x56, 0x02, 0x00};
    ASSERT_EQ(3u, OnTx_56_02(ab56, 3));
    EXPECT_EQ(0x22, ab56[2]);
    // Only three codes are stored, so index 3 meets a 0. A builder that returns 0 has its table
    // entry skipped without an exchange.
    NBus.run.bFaultIndex = 3;
    EXPECT_EQ(0u, OnTx_56_02(ab56, 3)) << "no code at the index";
    // Index 0 does have a code, so here it is the count of 0 alone that stops the builder.
    NBus.run.bFaultIndex = 0;
    NBus.run.bFaultCount = 0;
    EXPECT_EQ(0u, OnTx_56_02(ab56, 3)) << "nothing to detail";

    // 56 20 steps over faults whose expanded information is not wanted and
    // frees their environment.
    NBus.run.bFaultCount = 3;
    // Any row definition serves for the column. It gives slot 0 an environment, so that the later
    // column count of 0 shows it was freed.
    const ParDefinition def = aNBusParDef[NROW_TEMPERATURE];
    ASSERT_TRUE(fCreateSubParBase(&def, Slot(0, kExpanded), 1));
    // The valid flag of the expanded row says whether the fault is opened. Starting from index 0,
    // the builder passes slot 0 and asks for slot 1, code 0x22.
    SetParValid(Slot(0, kExpanded), 0);
    SetParValid(Slot(1, kExpanded), 1);
    ab56[1] = 0x20;
    ASSERT_EQ(3u, OnTx_56_20(ab56, 3));
    EXPECT_EQ(0x22, ab56[2]);
    EXPECT_EQ(1, NBus.run.bFaultIndex);
    EXPECT_EQ(0u, GetSubParBaseCount(Slot(0, kExpanded)));
    SetParValid(Slot(1, kExpanded), 0);
    SetParValid(Slot(2, kExpanded), 0);
    EXPECT_EQ(0u, OnTx_56_20(ab56, 3)) << "no fault wanted";
}

TEST_F(NBusFaultsTest, SlotsReadTheCountAndRequestTheClearing)
{
    NBusSetDword(NROW_FAULT_COUNT, 0);
    EXPECT_FALSE(HasFaultsNBus());
    NBusSetDword(NROW_FAULT_COUNT, 2);
    EXPECT_TRUE(HasFaultsNBus());
    // Clearing only leaves a request bit; the telegram itself is sent later from the message
    // table.
    ClearFaultsNBus();
    EXPECT_EQ(kReqClear, NBus.run.dwReqFlags1);
}

}  // namespace
