// The Miralzet module's own logic, without a line: the work data from cell
// images, the CO2 limits, the fault-history rewrite, the generation
// boundary and the fault records the handlers store.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/parvalues.h"
#include "devices/kline/miralzet.h"
#include "devices/kline/miralzet_handlers.h"
#include "tests/support/kline_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The Miralzet unit's answer of data, framed (unit 0x51, tester 0xF1).
Bytes MiralzetAnswer(const Bytes& data)
{
    return KLineTelegram(0xF1, 0x51, data);
}

// The fixture gives each test real parameter rows and a cell image in memory, so the decoders and
// answer handlers can be called directly. Results are read back from the rows, from MiralzetRun or
// from the Miralzet frame.
class MiralzetTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aMiralzetParDef, kMiralzetParCount));
        // Every row starts out available, so an availability of 0 later in a test comes from the
        // code under test.
        for (DWORD i = 0; i < kMiralzetParCount; i++) SetParAvail(i, 1);
        InitMiralzet();
        // The run state and the frame are globals that outlive a test; without this reset the
        // generation and job kinds of an earlier case would steer the next one.
        MiralzetRun = MiralzetRunState();
        // 3 is the marker for "variant not decided". The decoded variants in these tests are 1 and
        // 2, so a 3 left over shows that the decoder did not touch it.
        Miralzet.bVariant = 3;
        for (EepromCell& c : cells_) c = EepromCell();
        job_.cb = kEepromJobCb;
        job_.wFirst = 0;
        // The end equals the length of cells_, so it lies one past the last cell. The job only
        // borrows the array, which the fixture owns.
        job_.wEnd = kMiralCellEnd;
        job_.pCells = cells_;
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the module first, then the rows it works on,
        // then the parameter base itself.
        ExitMiralzet();
        DestroyParBase();
        ExitParBase();
    }
    // The value goes into both value members of the cell, so it does not look edited. The address
    // is not range-checked and must stay below kMiralCellEnd.
    void Put(WORD wCell, BYTE bValue, BYTE bFlags = CELL_VALID) { cells_[wCell] = {bValue, bFlags, bValue}; }
    void PutAll(WORD wFirst, const Bytes& values)
    {
        for (size_t i = 0; i < values.size(); i++) Put(static_cast<WORD>(wFirst + i), values[i]);
    }
    static std::wstring Text(DWORD dwRow)
    {
        // The buffer is zeroed and the result of GetParValue is not looked at, so a row that gives
        // nothing reads as an empty string. The size is in characters here, but in bytes in the
        // two numeric readers.
        wchar_t sz[200] = {};
        GetParValue(dwRow, PVK_TEXT, 200, sz);
        return sz;
    }
    static DWORD Dword(DWORD dwRow)
    {
        DWORD dw = 0;
        GetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
        return dw;
    }
    static BYTE Byte(DWORD dwRow)
    {
        BYTE b = 0;
        GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
        return b;
    }
    static int Answer(const Bytes& request, int (*handler)(const BYTE*, DWORD), const Bytes& data)
    {
        // The request must be framed first, because the handler is run as the answer to the
        // telegram the link holds. Nothing is sent: the answer is built here and passed straight
        // to the handler, whose MRX_ code is returned.
        EXPECT_TRUE(Miralzet.link.Frame(request.data(), static_cast<DWORD>(request.size())));
        const Bytes answer = MiralzetAnswer(data);
        return handler(answer.data(), static_cast<DWORD>(answer.size()));
    }

    EepromCell cells_[kMiralCellEnd];
    EepromJob job_ = {};
};

// ---- the work data ----------------------------------------------------------------

struct WorkCase {
    const char* pszName;
    bool fNew;
    // Decides how the same addresses are read: cells 0 to 2 hold the minutes and the low start
    // byte in job C, but the first digits of the device number in job B.
    BYTE bKinds;
    std::vector<std::pair<WORD, Bytes>> cells;   // complete cells from an address on
    WORD wIncomplete;                            // a cell left read-pending (0xFFFF: none)
    const wchar_t* pszWorking;                   // nullptr: the row unchanged; L"-": unavailable
    const wchar_t* pszOperating;
    // The two negative markers cannot collide with a real count, as the expected counts are
    // positive.
    long lStarts;                                // -1: unchanged; -2: unavailable
    const wchar_t* pszDeviceId;
    const wchar_t* pszDatasetId;
    BYTE bVariant;                               // 3: unchanged
};

// Only compared, never used as an index into the cells.
const WORD kNone = 0xFFFF;

// A value is written only from complete cells, turns unavailable when its cells are all 0xFF, and
// otherwise leaves its row alone. One pending cell holds back the whole group: with cell 27
// pending, the working hours stay unchanged too, although they use cells 28, 25 and 0.
TEST_F(MiralzetTablesTest, DecodeWorkDataFromCellImages)
{
    // NewC traced: cells 28 and 25 hold 0x02 and 0x20, so 256 * 2 + 32 = 544 hours, and cell 0
    // adds 5 minutes: "544:05". Minutes are not carried over, as "272:75" shows. In the second old
    // layout cell 223 is an hour byte, not the dataset letter: 'X' is 88, and 256 * 88 + 0 =
    // 22528.
    const WorkCase aCases[] = {
        // Job C: working 256 c28 + c25 : c0, operating 256 c27 + c24 : c1, starts 256 c26 + c2.
        {"NewC", true, MZJ_C, {{0, {5, 75, 0x34}}, {24, {0x10, 0x20, 0x12, 0x01, 0x02}}}, kNone,
         L"544:05", L"272:75", 0x1234, nullptr, nullptr, 3},
        {"NewCIncomplete", true, MZJ_C, {{0, {5, 7, 0x34}}, {24, {0x10, 0x20, 0x12, 0x01, 0x02}}}, 27,
         nullptr, nullptr, -1, nullptr, nullptr, 3},
        {"NewCUnavailable", true, MZJ_C, {{0, {0xFF, 0xFF, 0xFF}}, {24, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}, kNone,
         L"-", L"-", -2, nullptr, nullptr, 3},
        {"NewB", true, MZJ_B, {{0, {0x73, 0x19, 0x48, 0x05, 'K', 0x9A}}}, kNone, nullptr, nullptr, -1,
         L"73194805K9A", nullptr, 3},
        {"NewAVariant1", true, MZJ_A, {{219, {0x01}}, {245, {0x75, 0x20, 0x83, 0x01, 'K', 0x02}}}, kNone, nullptr,
         nullptr, -1, nullptr, L"75208301K02", 1},
        {"NewAVariant2", true, MZJ_A, {{219, {0x02}}}, kNone, nullptr, nullptr, -1, nullptr, nullptr, 2},
        // Old, first layout: hours 256 c211 + c212 : c209, 256 c213 + c214 : c210, starts 256 c215 + c216.
        {"OldFirstLayout", false, MZJ_A,
         {{23, {0x00}}, {209, {16, 2, 0x01, 0x00, 0x00, 0x07, 0x00, 0x2A}},
          {223, {'K'}}, {248, {0x73, 0x19, 0x48, 'K', 0x75, 0x20, 0x83}}},
         kNone, L"256:16", L"7:02", 42, L"731948K", L"752083K", 2},
        // Old, second layout (part numbers 752114...): hours 256 c221 + c222 : c219, 256 c223 + c224 : c220,
        // starts 256 c225 + c226, the dataset letter in cell 232.
        {"OldSecondLayout", false, MZJ_A,
         {{23, {0x01}}, {219, {3, 4, 0x00, 0x09, 'X', 0x00, 0x01, 0x00}}, {232, {'Z'}},
          {248, {0x75, 0x21, 0x14, 'L', 0x75, 0x20, 0x97}}},
         kNone, L"9:03", L"22528:04", 256, L"752114L", L"752097Z", 1},
        {"OldSecondLayoutIncomplete", false, MZJ_A,
         {{23, {0x01}}, {219, {3, 4, 0x00, 0x09, 'X', 0x00, 0x01, 0x00}}, {248, {0x75, 0x21, 0x14, 'L', 1, 2, 3}}},
         225, nullptr, nullptr, -1, L"752114L", nullptr, 1},
    };
    for (const WorkCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Rebuilt for each case, since availability, variant and cells would otherwise carry over.
        // Tearing down first keeps the calls paired with the SetUp before the test and the
        // TearDown after it.
        TearDown();
        SetUp();
        MiralzetRun.fNewGeneration = c.fNew;
        MiralzetRun.bKinds = c.bKinds;
        // Marker texts tell a row that was left alone from one that was written with an empty or
        // wrong text.
        SetParText(MZROW_WORKING_HOURS, L"unchanged");
        SetParText(MZROW_OPERATING_HOURS, L"unchanged");
        SetParText(MZROW_DEVICE_ID, L"unchanged");
        SetParText(MZROW_DATASET_ID, L"unchanged");
        const DWORD dwUnchanged = 4711;
        SetParValue(MZROW_START_COUNT, PVK_DWORD, sizeof(dwUnchanged), &dwUnchanged);
        for (const auto& run : c.cells) PutAll(run.first, run.second);
        // The value stays in the cell and only the pending flag is added, so the decoder has to go
        // by the flags and not by the content.
        if (c.wIncomplete != kNone) cells_[c.wIncomplete].bFlags = CELL_VALID | CELL_READ;
        DecodeWorkData(&job_);
        const auto ExpectText = [](DWORD dwRow, const wchar_t* psz) {
            if (!psz) {
                EXPECT_EQ(Text(dwRow), L"unchanged") << dwRow;
            } else if (std::wstring(psz) == L"-") {
                // Only the availability counts here; the text such a row may still hold is not
                // checked.
                EXPECT_EQ(GetParAvail(dwRow), 0) << dwRow;
            } else {
                EXPECT_EQ(Text(dwRow), psz) << dwRow;
            }
        };
        ExpectText(MZROW_WORKING_HOURS, c.pszWorking);
        ExpectText(MZROW_OPERATING_HOURS, c.pszOperating);
        ExpectText(MZROW_DEVICE_ID, c.pszDeviceId);
        ExpectText(MZROW_DATASET_ID, c.pszDatasetId);
        if (c.lStarts == -1) {
            EXPECT_EQ(Dword(MZROW_START_COUNT), dwUnchanged);
        } else if (c.lStarts == -2) {
            EXPECT_EQ(GetParAvail(MZROW_START_COUNT), 0);
        } else {
            EXPECT_EQ(Dword(MZROW_START_COUNT), static_cast<DWORD>(c.lStarts));
        }
        EXPECT_EQ(Miralzet.bVariant, c.bVariant);
        // Variant 1 has to withdraw the CO2 row, which SetUp had made available. For the other
        // variants the row's availability is not checked.
        if (c.bVariant == 1) {
            EXPECT_EQ(GetParAvail(MZROW_CO2_VALUE), 0);
        }
    }
}

// ---- the CO2 limits ----------------------------------------------------------------

struct Co2Case {
    const char* pszName;
    bool fNew;
    // Cell 204 in the new generation, 201 in the old one. It decides whether the two limit cells
    // may be used at all.
    BYTE bGuard;
    BYTE bGuardFlags;
    BYTE bFirst;    // new: cell 203 (minimum), old: cell 199
    BYTE bSecond;   // new: cell 202 (maximum), old: cell 200
    BYTE bMin;
    BYTE bMax;
};

// The two cells are put in order first, then accepted only if they lie on either side of the
// middle and neither is 0 or 0xFF. Otherwise, or when the guard cell is incomplete or holds 0x1B
// or 0x2D, both limits fall back together to 100 and 150; a good limit is not kept beside a bad
// one.
TEST_F(MiralzetTablesTest, CO2Limits)
{
    const Co2Case aCases[] = {
        {"NewPlain", true, 0x00, CELL_VALID, 0x70, 0x90, 0x70, 0x90},
        {"NewSwapped", true, 0x00, CELL_VALID, 0x90, 0x70, 0x70, 0x90},
        {"NewMaximumBelowMiddle", true, 0x00, CELL_VALID, 0x60, 0x70, 100, 150},
        {"MinimumAboveMiddle", true, 0x00, CELL_VALID, 0x81, 0x90, 100, 150},
        {"Equal", true, 0x00, CELL_VALID, 0x88, 0x88, 100, 150},
        {"Zero", true, 0x00, CELL_VALID, 0x00, 0x90, 100, 150},
        {"AllOnes", true, 0x00, CELL_VALID, 0x70, 0xFF, 100, 150},
        {"GuardB", true, 0x1B, CELL_VALID, 0x70, 0x90, 100, 150},
        {"GuardD", true, 0x2D, CELL_VALID, 0x70, 0x90, 100, 150},
        {"GuardIncomplete", true, 0x00, CELL_VALID | CELL_READ, 0x70, 0x90, 100, 150},
        {"GuardNotRead", true, 0x00, 0, 0x70, 0x90, 100, 150},
        {"OldPlain", false, 0x0A, CELL_VALID, 0x72, 0x8C, 0x72, 0x8C},
        {"OldSwapped", false, 0x0A, CELL_VALID, 0x8C, 0x72, 0x72, 0x8C},
    };
    for (const Co2Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Clears the flags as well, so no valid cell of the previous case can stand in for one
        // that this case leaves unread.
        for (EepromCell& cell : cells_) cell = EepromCell();
        const WORD wGuard = c.fNew ? 204 : 201;
        Put(wGuard, c.bGuard, c.bGuardFlags);
        // The generations store the pair in opposite order: the new one has its maximum at the
        // lower address, the old one its minimum.
        Put(c.fNew ? 203 : 199, c.bFirst);
        Put(c.fNew ? 202 : 200, c.bSecond);
        // No case expects 0, so an output the function fails to set shows up as a mismatch.
        BYTE bMin = 0, bMax = 0;
        MiralzetCO2Limits(cells_, c.fNew, &bMin, &bMax);
        EXPECT_EQ(bMin, c.bMin);
        EXPECT_EQ(bMax, c.bMax);
    }
}

// ---- the fault history ----------------------------------------------------------------

struct HistoryCase {
    const char* pszName;
    BYTE abCodes[3];
    // Counts records from 1, so that 0 can mean that no record had code 13.
    DWORD dwRemoved;
    BYTE abCodesAfter[3];
    // Equals 224 + 5 * (removed - 1): removing record 2 gives 229. Records before the removed one
    // keep their place and need no write.
    WORD wFirstFlagged;   // cells from here to 238 get the write flag; 0: none
};

// Only the first record with code 13 is taken out; those behind it move up and the last one gets
// code 0. {13, 5, 13} becomes {5, 13, 0}, so a second 13 survives.
TEST_F(MiralzetTablesTest, FaultHistoryShift)
{
    const HistoryCase aCases[] = {
        {"FirstAndThirdCode13", {13, 5, 13}, 1, {5, 13, 0}, 224},
        {"Second", {7, 13, 5}, 2, {7, 5, 0}, 229},
        {"Third", {7, 5, 13}, 3, {7, 5, 0}, 234},
        {"None", {7, 5, 6}, 0, {7, 5, 6}, 0},
    };
    for (const HistoryCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Each record is five cells with its code in the first. The others carry record and
        // position, such as 0x21 for the second record's cell 1, so a moved cell can be traced.
        // Writing all fifteen again also drops the write flags of the previous case.
        for (WORD r = 0; r < 3; r++)
            for (WORD k = 0; k < 5; k++)
                Put(static_cast<WORD>(224 + 5 * r + k), k == 0 ? c.abCodes[r] : static_cast<BYTE>(0x10 * (r + 1) + k));
        EXPECT_EQ(MiralzetShiftFaultHistory(cells_), c.dwRemoved);
        for (WORD r = 0; r < 3; r++) EXPECT_EQ(cells_[224 + 5 * r].bValue, c.abCodesAfter[r]) << r;
        // A record moved up keeps its other cells with it.
        if (c.dwRemoved == 1) {
            EXPECT_EQ(cells_[225].bValue, 0x21);
        }
        for (WORD w = 224; w <= 238; w++) {
            // The flags run to the end of the history, because the records that moved up and the
            // emptied last one all differ from what the unit holds.
            const bool fFlagged = c.wFirstFlagged && w >= c.wFirstFlagged;
            EXPECT_EQ((cells_[w].bFlags & CELL_WRITE) != 0, fFlagged) << w;
        }
        // Cell 217 lies outside the history; the shift must not schedule a write to it.
        EXPECT_EQ(cells_[217].bFlags & CELL_WRITE, 0);
    }
}

// ---- the generation ----------------------------------------------------------------------

TEST_F(MiralzetTablesTest, GenerationBoundaryByIdentificationByte14)
{
    struct Row {
        BYTE bId14;
        BOOL fNew;
    };
    // Both edges are tested from both sides: 7 and 79 are still new, 6 and 80 are old, as are the
    // extremes 0 and 0xFF.
    const Row aRows[] = {{6, FALSE}, {7, TRUE}, {79, TRUE}, {80, FALSE}, {0, FALSE}, {0xFF, FALSE}};
    for (const Row& r : aRows) {
        SCOPED_TRACE(static_cast<int>(r.bId14));
        EXPECT_EQ(MiralzetIsNewGeneration(r.bId14), r.fNew);
        MiralzetRun = MiralzetRunState();
        // 0x7C is the positive answer to 0x3C, the request code plus 0x40. The tested byte is at
        // index 11 of the data, which is byte 14 once the three header bytes stand in front.
        const Bytes ident = {0x7C, 0x00, 1, 2, 3, 4, 5, 0x0D, 0, 0, 0x01, r.bId14, 0x02, 0x10, 0};
        EXPECT_EQ(Answer({0x3C, 0x00}, miralzet::OnRx_3C_00, ident), MRX_OK);
        EXPECT_EQ(MiralzetRun.fNewGeneration, r.fNew);
        // The identification picks the first block job: a new unit starts with C, an old one goes
        // straight to A.
        EXPECT_EQ(MiralzetRun.bKinds, r.fNew ? MZJ_C : MZJ_A);
        EXPECT_EQ(Miralzet.pJob, MiralzetJob(r.fNew ? MZJOB_C : MZJOB_A));
        // The handler does not read the block itself; it sets the job and raises this request for
        // the schedule to carry out.
        EXPECT_TRUE(Miralzet.dwReqFlags & MZQ_BLOCK_READ);
        // Cleared for the next row, which must find the request and the job set by its own answer
        // and not left over from this one.
        Miralzet.dwReqFlags = 0;
        Miralzet.pJob = nullptr;
    }
}

// ---- the fault records ---------------------------------------------------------------------

// Three slots: a fourth record overwrote the CO2 value and the device
// state, a fifth the hours; now they are counted and stored nowhere.
TEST_F(MiralzetTablesTest, FaultRecordsBeyondTheThirdAreCountedOnly)
{
    // Message boxes go to the script while it is in scope, so none can hold up the test.
    ScopedMsgBoxScript boxes;
    // The CO2 value and the hours are given known contents first, so a record stored past the
    // third slot would show as a change.
    const BYTE kCo2 = 0x77;
    SetParValue(MZROW_CO2_VALUE, PVK_BYTE, sizeof(kCo2), &kCo2);
    SetParText(MZROW_WORKING_HOURS, L"12:34");
    for (int k = 0; k < 5; k++) {
        // 0x9821 is the fault code, and the counter k + 1 makes each record distinct, so the slots
        // show which record they hold.
        const Bytes record = {0xE1, 0x98, 0x21, 0x00, 0x01, static_cast<uint8_t>(k + 1), 0x00, 65};
        EXPECT_EQ(Answer({0xA1}, miralzet::OnRx_A1, record), MRX_WAIT);
    }
    // Code 0xFFFF ends the list. Until then each record answers MRX_WAIT, as more may follow to
    // the same request.
    EXPECT_EQ(Answer({0xA1}, miralzet::OnRx_A1, {0xE1, 0xFF, 0xFF, 0x00}), MRX_OK);
    EXPECT_EQ(Byte(MZROW_FAULT_COUNT), 5);
    // The third slot still holds the third record's counter, so the later ones did not replace it
    // either.
    EXPECT_EQ(Byte(MZROW_FAULT_FIRST + 2 * kMiralzetFaultRecordRows + MZFP_COUNTER), 3);
    EXPECT_EQ(Byte(MZROW_CO2_VALUE), kCo2);
    EXPECT_EQ(Text(MZROW_WORKING_HOURS), L"12:34");
    EXPECT_EQ(Text(MZROW_DEVICE_STATE), L"5 fault(s)");
    EXPECT_EQ(Byte(MZROW_FAULT_FIRST + MZFP_FAULT), 0x89);
}

struct FaultCodeRow {
    WORD wCode;
    BYTE bFlag;
    BYTE bShown;
    BOOL fWarning;
};

// Flag 1 adds 0x80 for some codes only: 0x9821 shows 9, or 0x89 with flag 1, while 0x9000 shows 1
// either way. An unknown code gives 0xFF. The warning depends on the code alone, for 0x9800 and
// 0x9822, whatever the flag.
TEST_F(MiralzetTablesTest, FaultDisplayCodeAndFlameGuardWarning)
{
    const FaultCodeRow aRows[] = {
        {0x9000, 1, 1, FALSE},     {0x9000, 7, 1, FALSE},     {0x9800, 1, 2, TRUE},      {0x9801, 1, 0x83, FALSE},
        {0x9801, 0, 3, FALSE},     {0x9813, 1, 7, FALSE},     {0x9820, 1, 0x88, FALSE},  {0x9821, 1, 0x89, FALSE},
        {0x9821, 2, 9, FALSE},     {0x9822, 1, 0x8A, TRUE},   {0x9822, 3, 10, TRUE},     {0x9824, 1, 0x13, FALSE},
        {0x1234, 1, 0xFF, FALSE},
    };
    for (const FaultCodeRow& r : aRows) {
        SCOPED_TRACE(r.wCode);
        EXPECT_EQ(MiralzetFaultCode(r.wCode, r.bFlag), r.bShown);
        EXPECT_EQ(MiralzetFlameGuardFault(r.wCode), r.fWarning);
    }
}

// The overview's items where each group begins and ends, as the layout
// gives them (coordinates in 1/10000, colours as COLORREF).
TEST(MiralzetOverview, ItemsWhereTheGroupsBeginAndEnd)
{
    struct Row {
        // A position in the table, so adding or removing an item shifts the later rows here.
        size_t i;
        WORD wKind, wLeft, wRight, wTop, wBottom;
        DWORD dwPar;
        COLORREF clrOn;
        DWORD dwStyle;
    };
    // A COLORREF has blue in its high byte and red in its low one, so 0x2020FF is the red of the
    // flame lamp and 0x20FFFF the yellow of the fan. Items 27 and 29 share one rectangle: the bar
    // and the value shown over it.
    const Row aRows[] = {
        {0, OVI_NAME, 200, 3900, 450, 900, MZROW_SUPPLY_VOLTAGE, 0x000000, 0x4000000},
        {3, OVI_SCALE, 4000, 8600, 100, 450, MZROW_SUPPLY_VOLTAGE, 0x000000, 0x100000},
        {27, OVI_BAR, 4000, 8600, 4700, 5150, MZROW_FLAME_DETECTOR, 0xFF8080, 0x10000},
        {29, OVI_VALUE, 4000, 8600, 4700, 5150, MZROW_FLAME_DETECTOR, 0x000000, 0x1300000},
        {30, OVI_NAME, 160, 940, 7150, 7500, MZROW_FAN, 0x000000, 0x8000000},
        {31, OVI_LED, 300, 800, 7600, 8100, MZROW_FAN, 0x20FFFF, 0x10000},
        {41, OVI_LED, 5550, 6050, 7600, 8100, MZROW_MAIN_SWITCH, 0x20FF20, 0x10000},
        {47, OVI_LED, 8700, 9200, 7600, 8100, MZROW_FLAME, 0x2020FF, 0x10000},
        {48, OVI_NAME, 200, 6500, 8450, 8900, MZROW_OPERATING_STATE, 0x000000, 0x4000000},
        {51, OVI_VALUE, 3500, 9700, 9100, 9650, MZROW_DEVICE_STATE, 0x000000, 0x10000},
    };
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.i);
        const OverviewItem& item = aMiralzetOverview[r.i];
        EXPECT_EQ(item.wKind, r.wKind);
        EXPECT_EQ(item.wLeft, r.wLeft);
        EXPECT_EQ(item.wRight, r.wRight);
        EXPECT_EQ(item.wTop, r.wTop);
        EXPECT_EQ(item.wBottom, r.wBottom);
        EXPECT_EQ(item.dwPar, r.dwPar);
        // The background and the off colour are the same for all the sampled items, so they are
        // fixed here and not kept in the rows.
        EXPECT_EQ(item.clrBack, static_cast<COLORREF>(0xC0C0C0));
        EXPECT_EQ(item.clrOn, r.clrOn);
        EXPECT_EQ(item.clrOff, static_cast<COLORREF>(0x808080));
        EXPECT_EQ(item.dwStyle, r.dwStyle);
    }
}

}  // namespace
