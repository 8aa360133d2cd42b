// Operations on an EEPROM data set: the five checksum kinds, the stored
// checksum's adjustment for one changed byte, membership of an address,
// completeness, and what goes into the unit before a write. No windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/msgbox.h"
#include "resources/string_ids.h"
#include "ui/dataset.h"

namespace {

// A data set over its own vector of cells; guard cells beyond wEnd hold a
// value that no area may ever sum.
const BYTE kGuardValue = 0x5A;
// Large enough for the test whose area ends at 40 with wEnd 16: a sum running too far still stays
// inside the 80 cells and shows up as a wrong value.
const WORD kGuardCells = 64;

// The job points into the two vectors, which own the memory. It is therefore not passed to
// FreeDataset, and the vectors must not grow after construction.
struct TestDataset {
    std::vector<EepromCell> cells;
    std::vector<ChecksumArea> areas;
    EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};

    // The cells begin zeroed, with no CELL_VALID flag, so whatever a test does not fill counts as
    // missing.
    TestDataset(WORD wFirst, WORD wEnd, std::vector<ChecksumArea> a) : cells(wEnd + kGuardCells), areas(a)
    {
        // The guard cells are marked valid, so only the wEnd limit keeps them out of a sum, not a
        // missing flag.
        for (WORD i = wEnd; i < cells.size(); i++) cells[i] = EepromCell{kGuardValue, CELL_VALID, kGuardValue};
        job.wFirst = wFirst;
        job.wEnd = wEnd;
        job.pCells = cells.data();
        job.nAreas = static_cast<WORD>(areas.size());
        job.pAreas = areas.empty() ? nullptr : areas.data();
    }
    // Sets the saved value equal to the value, whatever the flags say. The caller has to keep
    // wFrom plus the count within the cells.
    void Fill(WORD wFrom, const std::vector<BYTE>& values, BYTE bFlags = CELL_VALID)
    {
        for (size_t i = 0; i < values.size(); i++) cells[wFrom + i] = EepromCell{values[i], bFlags, values[i]};
    }
};

// --- Checksum kinds -----------------------------------------------------------

struct KindCase {
    const char* name;
    WORD wKind;
    std::vector<BYTE> values;      // at addresses 1, 2, ...
    std::vector<BYTE> expected;    // at the checksum address (and the next)
};

// 0x80 + 0x90 + 0x10 = 0x120, of which one byte keeps 0x20. 0xFF + 0xFF + 0x03 = 0x201, stored as
// 02 01 or 01 02. In the chain, 0x12 ^ 0x34 ^ 0x56 = 0x70, and its complement is 0x8F.
const KindCase kKindCases[] = {
    {"Sum8WrapsModulo256", CHK_SUM8, {0x80, 0x90, 0x10}, {0x20}},
    {"Xor8", CHK_XOR8, {0x0F, 0xF0, 0x33}, {0xCC}},
    {"Sum16HighByteFirst", CHK_SUM16_HL, {0xFF, 0xFF, 0x03}, {0x02, 0x01}},
    {"Sum16LowByteFirst", CHK_SUM16_LH, {0xFF, 0xFF, 0x03}, {0x01, 0x02}},
    {"XorChainOverEvenCountIsPlainXor", CHK_XOR8_INV, {0x12, 0x34}, {0x26}},
    {"XorChainOverOddCountIsComplemented", CHK_XOR8_INV, {0x12, 0x34, 0x56}, {0x8F}},
};

// GoogleTest finds this function by argument lookup, so it has to be in the same namespace as
// KindCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ChecksumKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ChecksumKindTest, StoresTheSumAndMarksTheCellChanged)
{
    const KindCase& c = GetParam();
    // The values start at address 1 and wTo is inclusive, so the last address equals their count.
    const WORD wTo = static_cast<WORD>(c.values.size());
    // Behind the summed values and with room for a second byte at 11, still below wEnd 16.
    const WORD wAt = 10;
    TestDataset d(1, 16, {{1, wTo, wAt, c.wKind}});
    d.Fill(1, c.values);
    CalcDatasetChecksums(&d.job);
    for (size_t i = 0; i < c.expected.size(); i++) {
        EXPECT_EQ(c.expected[i], d.cells[wAt + i].bValue) << "byte " << i;
        // The target cells had no flags before, so both bits come from the calculation.
        EXPECT_EQ(CELL_VALID | CELL_CHANGED, d.cells[wAt + i].bFlags) << "byte " << i;
    }
    // Computed again over the same values: nothing differs, flags stay.
    d.cells[wAt].bFlags = CELL_VALID;
    CalcDatasetChecksums(&d.job);
    EXPECT_EQ(CELL_VALID, d.cells[wAt].bFlags);
}

// The name becomes part of the test's name, so case names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, ChecksumKindTest, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Kind 9 stands between two good areas. The first is stored as 1 + 2 = 3; the calculation then
// ends, and the third area's target keeps its empty flags.
TEST(DatasetChecksums, UnknownKindStopsItsAreaAndEveryLaterOne)
{
    TestDataset d(0, 32, {{0, 1, 20, CHK_SUM8}, {2, 3, 21, 9}, {4, 5, 22, CHK_SUM8}});
    d.Fill(0, {1, 2, 3, 4, 5, 6});
    CalcDatasetChecksums(&d.job);
    EXPECT_EQ(3, d.cells[20].bValue);
    EXPECT_EQ(0, d.cells[21].bFlags);
    EXPECT_EQ(0, d.cells[22].bFlags) << "an area after the unknown kind";
}

TEST(DatasetChecksums, ChecksumAddressOutsideTheDataSetIsNeverWritten)
{
    // One-byte kind below wFirst; two-byte kind whose second byte is wEnd.
    TestDataset d(4, 16, {{4, 5, 2, CHK_SUM8}, {4, 5, 15, CHK_SUM16_HL}});
    d.Fill(4, {7, 8});
    CalcDatasetChecksums(&d.job);
    // Cell 2 exists in the array but lies below wFirst 4. The array's size does not decide what
    // may be written, the range of the data set does.
    EXPECT_EQ(0, d.cells[2].bFlags);
    // Address 15 is inside, but its second byte would be cell 16, which is wEnd. Neither byte is
    // stored, so no half checksum is left behind.
    EXPECT_EQ(0, d.cells[15].bFlags);
    EXPECT_EQ(kGuardValue, d.cells[16].bValue);
}

// An area typed beyond the size sums only the cells that exist: the guard
// cells after wEnd never reach the checksum, and no loop runs to 0xFFFF.
TEST(DatasetChecksums, AnAreaReachingBeyondTheCellsStopsAtTheEnd)
{
    // Only the first area is active at first, through nAreas; the second waits to be copied over
    // it. The end 0xFFFF is the largest WORD, so a WORD counter compared with "less or equal"
    // would never pass it.
    TestDataset d(0, 16, {{1, 0xFFFF, 0, CHK_SUM8}, {1, 40, 0, CHK_SUM8}});
    d.job.nAreas = 1;
    d.Fill(1, {1, 2, 3});
    CalcDatasetChecksums(&d.job);
    // 1 + 2 + 3 = 6. Cells 4 to 15 are zero and add nothing, while a single guard cell would add
    // 0x5A.
    EXPECT_EQ(6, d.cells[0].bValue);
    d.areas[0] = d.areas[1];
    CalcDatasetChecksums(&d.job);
    EXPECT_EQ(6, d.cells[0].bValue);
    EXPECT_FALSE(fDatasetAreasComplete(&d.job)) << "cells beyond the data set are missing, not valid";
}

// --- Adjusting a stored checksum -------------------------------------------------

struct AdjustCase {
    const char* name;
    WORD wKind;
    std::vector<BYTE> stored;
    BYTE bOld;
    BYTE bNew;
    BOOL fChanged;
    std::vector<BYTE> expected;
};

// The new sum is old sum - old byte + new byte: 0x10 - 0x05 + 0x07 = 0x12, and 0x01 - 0x05 wraps
// to 0xFC. Both XOR kinds take the old byte out and the new one in: 0xF0 ^ 0x0F ^ 0x01 = 0xFE. The
// 16-bit kinds carry between their bytes: 0x01FF + 1 = 0x0200.
const AdjustCase kAdjustCases[] = {
    {"Sum8", CHK_SUM8, {0x10}, 0x05, 0x07, TRUE, {0x12}},
    {"Sum8WrapsBelowZero", CHK_SUM8, {0x01}, 0x05, 0x00, TRUE, {0xFC}},
    {"Sum8SameByte", CHK_SUM8, {0x10}, 0x05, 0x05, FALSE, {0x10}},
    {"Xor8", CHK_XOR8, {0xF0}, 0x0F, 0x01, TRUE, {0xFE}},
    {"XorChain", CHK_XOR8_INV, {0xF0}, 0x0F, 0x01, TRUE, {0xFE}},
    {"Sum16HighFirstCarries", CHK_SUM16_HL, {0x01, 0xFF}, 0x00, 0x01, TRUE, {0x02, 0x00}},
    {"Sum16LowFirstCarries", CHK_SUM16_LH, {0xFF, 0x01}, 0x00, 0x01, TRUE, {0x00, 0x02}},
    {"Sum16SameByteReportsUnchanged", CHK_SUM16_HL, {0x12, 0x34}, 0x44, 0x44, FALSE, {0x12, 0x34}},
    {"UnknownKindChangesNothing", 7, {0x12, 0x34}, 0x00, 0x10, FALSE, {0x12, 0x34}},
};

void PrintTo(const AdjustCase& c, std::ostream* os) { *os << c.name; }

class ChecksumAdjustTest : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(ChecksumAdjustTest, ReplacesTheStoredBytes)
{
    const AdjustCase& c = GetParam();
    const ChecksumArea area = {0, 0, 0, c.wKind};
    // 0xEE fills the second byte when a case stores only one, so that a write beyond a one-byte
    // checksum is noticed.
    BYTE ab[2] = {c.stored[0], c.stored.size() > 1 ? c.stored[1] : static_cast<BYTE>(0xEE)};
    EXPECT_EQ(c.fChanged, fAdjustChecksum(&area, c.bOld, c.bNew, ab));
    for (size_t i = 0; i < c.expected.size(); i++) EXPECT_EQ(c.expected[i], ab[i]) << "byte " << i;
    if (c.stored.size() == 1) {
        EXPECT_EQ(0xEE, ab[1]) << "a one-byte kind touches one byte";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChecksumAdjustTest, ::testing::ValuesIn(kAdjustCases),
                         [](const ::testing::TestParamInfo<AdjustCase>& info) { return std::string(info.param.name); });

// The adjusted byte equals a full recomputation with the new value.
TEST(DatasetChecksums, AdjustAgreesWithRecomputation)
{
    // Relies on the kinds being consecutive numbers from CHK_SUM8 to CHK_XOR8_INV.
    for (WORD wKind = CHK_SUM8; wKind <= CHK_XOR8_INV; wKind++) {
        TestDataset d(0, 16, {{1, 3, 8, wKind}});
        d.Fill(1, {0x9C, 0xE1, 0x47});
        CalcDatasetChecksums(&d.job);
        // Copied before the cell changes, because the second calculation overwrites the stored
        // checksum.
        BYTE ab[2] = {d.cells[8].bValue, d.cells[9].bValue};
        // For the 8-bit sum, 0x9C + 0xE1 + 0x47 gives 0xC4. Adjusted: 0xC4 - 0xE1 + 0x3B = 0x1E,
        // the same as 0x9C + 0x3B + 0x47 cut to a byte.
        fAdjustChecksum(&d.areas[0], 0xE1, 0x3B, ab);
        d.cells[2].bValue = 0x3B;
        CalcDatasetChecksums(&d.job);
        EXPECT_EQ(d.cells[8].bValue, ab[0]) << "kind " << wKind;
        // With a one-byte kind, cell 9 is not part of the checksum.
        if (wKind == CHK_SUM16_HL || wKind == CHK_SUM16_LH) {
            EXPECT_EQ(d.cells[9].bValue, ab[1]) << "kind " << wKind;
        }
    }
}

// --- Membership ----------------------------------------------------------------

struct MemberCase {
    const char* name;
    WORD wAddress;
    BOOL fMember;
};

// Fits the areas of the test below: 1 to 5 with one byte at 6, and 10 to 15 with two bytes at 20
// and 21. The cases lie on both sides of the edges, where an error by one would show.
const MemberCase kMemberCases[] = {
    {"BelowTheFirstArea", 0, FALSE},       {"FirstSummed", 1, TRUE},   {"LastSummed", 5, TRUE},
    {"OneByteChecksum", 6, TRUE},          {"AfterOneByteChecksum", 7, FALSE},
    {"TwoByteChecksumFirst", 20, TRUE},    {"TwoByteChecksumSecond", 21, TRUE},
    {"AfterTwoByteChecksum", 22, FALSE},   {"SecondAreaSummed", 12, TRUE},
};

TEST(DatasetChecksums, MembershipCoversSummedCellsAndChecksumBytes)
{
    TestDataset d(0, 32, {{1, 5, 6, CHK_SUM8}, {10, 15, 20, CHK_SUM16_LH}});
    for (const MemberCase& c : kMemberCases) EXPECT_EQ(c.fMember, fInChecksumArea(&d.job, c.wAddress)) << c.name;
    TestDataset none(0, 32, {});
    EXPECT_FALSE(fInChecksumArea(&none.job, 3));
}

// --- Completeness and the write preparation ---------------------------------------

TEST(DatasetChecksums, CompletenessWarnsOnceWithTheDatasetText)
{
    // Has to exist before the first check, so that the warning goes into its log.
    ScopedMsgBoxScript script;
    TestDataset d(0, 16, {{1, 3, 8, CHK_SUM8}});
    d.Fill(1, {1, 2});
    // Cell 3 is still missing here. The later call finds it filled and adds no box, hence one log
    // entry for two calls.
    EXPECT_FALSE(fDatasetComplete(&d.job));
    d.Fill(3, {3});
    EXPECT_TRUE(fDatasetComplete(&d.job));
    const auto log = script.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_DATASET_INCOMPLETE), log[0].idText);
    EXPECT_EQ(static_cast<UINT>(IDS_ERROR_CAPTION), log[0].idCaption);
}

// An incomplete area's checksum (here loaded from a file, so marked
// changed) is never programmed; a complete area's is recomputed first.
TEST(DatasetChecksums, WritePreparationRecomputesCompleteAreasAndDropsIncompleteChecksums)
{
    // The first area is complete, the second lacks cell 12, so one call shows both treatments.
    TestDataset d(0, 32, {{1, 3, 8, CHK_SUM8}, {10, 12, 16, CHK_SUM16_HL}});
    const BYTE kFromFile = CELL_VALID | CELL_CHANGED;
    d.Fill(1, {1, 2, 3}, kFromFile);
    d.Fill(8, {0x77}, kFromFile);               // wrong checksum in the file
    d.Fill(10, {4, 5}, kFromFile);              // 12 missing
    d.Fill(16, {0x00, 0x09}, kFromFile);
    // FALSE selects the changed cells only, TRUE further down the whole set.
    PrepareDatasetWrite(&d.job, FALSE);
    EXPECT_EQ(6, d.cells[8].bValue);
    EXPECT_TRUE(d.cells[8].bFlags & CELL_WRITE);
    EXPECT_TRUE(d.cells[10].bFlags & CELL_WRITE);
    EXPECT_FALSE(d.cells[12].bFlags & CELL_WRITE) << "missing cells are not changed ones";
    EXPECT_FALSE(d.cells[16].bFlags & CELL_WRITE);
    EXPECT_FALSE(d.cells[17].bFlags & CELL_WRITE);

    // Writing the whole set (the storage) leaves the incomplete checksum out too.
    for (EepromCell& c : d.cells) c.bFlags &= static_cast<BYTE>(~CELL_WRITE);
    PrepareDatasetWrite(&d.job, TRUE);
    // In this mode even cells that were never filled get the write mark, such as 12 and 0. The
    // checksum bytes of the incomplete area are the exception.
    EXPECT_TRUE(d.cells[12].bFlags & CELL_WRITE);
    EXPECT_TRUE(d.cells[0].bFlags & CELL_WRITE);
    EXPECT_FALSE(d.cells[16].bFlags & CELL_WRITE);
    EXPECT_FALSE(d.cells[17].bFlags & CELL_WRITE);
}

// --- Copies and marks -------------------------------------------------------------

TEST(DatasetCopies, CopyIsDeepAndOriginalCopyTakesTheSavedValues)
{
    TestDataset d(2, 8, {{2, 4, 5, CHK_SUM8}});
    // Value and saved value differ, so the two kinds of copy can be told apart: 0x44 from the
    // plain one, 0x11 from the original one.
    d.cells[3] = EepromCell{0x44, CELL_VALID | CELL_CHANGED, 0x11};
    EepromJob copy = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    ASSERT_TRUE(CopyDataset(&copy, &d.job));
    EXPECT_NE(d.job.pCells, copy.pCells);
    EXPECT_EQ(2, copy.wFirst);
    EXPECT_EQ(8, copy.wEnd);
    ASSERT_EQ(1, copy.nAreas);
    EXPECT_EQ(5, copy.pAreas[0].wChecksumAddress);
    EXPECT_EQ(0x44, copy.pCells[3].bValue);

    // The target already holds the first copy. Cell 3 now takes the saved value for both of its
    // bytes and loses CELL_CHANGED, as nothing differs any more.
    ASSERT_TRUE(CopyDatasetOriginal(&copy, &d.job));
    EXPECT_EQ(0x11, copy.pCells[3].bValue);
    EXPECT_EQ(0x11, copy.pCells[3].bSaved);
    EXPECT_EQ(CELL_VALID, copy.pCells[3].bFlags);

    MarkDatasetChanged(&copy);
    // Cell 2 had no flags until now, so marking also makes it valid.
    EXPECT_EQ(CELL_VALID | CELL_CHANGED, copy.pCells[2].bFlags);
    EXPECT_EQ(0, copy.pCells[1].bFlags) << "below wFirst";
    MarkDatasetRead(&copy);
    // Cell 7 is the last one below wEnd 8.
    EXPECT_TRUE(copy.pCells[7].bFlags & CELL_READ);
    FreeDataset(&copy);
    EXPECT_EQ(nullptr, copy.pCells);
    EXPECT_EQ(nullptr, copy.pAreas);
    EXPECT_EQ(0, copy.wEnd);
    // Freeing clears pointers and range but keeps the size member, so the job can be filled again.
    // A null job is accepted and gives null back.
    EXPECT_EQ(kEepromJobCb, copy.cb);
    EXPECT_EQ(nullptr, FreeDataset(nullptr));
}

}  // namespace
