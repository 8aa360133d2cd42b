// The Miraldo module's pure functions: blocks, the request selector, the
// values of the measured triples, the fault list and its display codes.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "core/msg_walker.h"
#include "devices/special/miraldo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds hand-written bytes to the Miraldo functions and compares what comes back, with no port and
// no thread. Block, fault and value tests are stateless: each case stands alone, and the tables
// run through one loop. The selector tests are different: SelectorRun carries the selector's state
// and the request bits from one call to the next, so the order and number of its calls are part of
// what is tested.
const BYTE kCounter = 0x2A;

// Cuts the buffer to the length the builder returns, so a refused payload (length 0) comes back as
// an empty vector.
Bytes Built(const Bytes& payload)
{
    BYTE ab[kMiraldoBlockBytes] = {};
    const DWORD cb = MiraldoBuildBlock(kCounter, payload.data(), static_cast<DWORD>(payload.size()), ab);
    return Bytes(ab, ab + cb);
}

TEST(MiraldoBlocks, AcknowledgeAndRequestsAreLengthCounterTitleDataEnd)
{
    BYTE ab[kMiraldoBlockBytes] = {};
    const DWORD cb = MiraldoAckBlock(kCounter, ab);
    // The length byte counts itself, the counter and the payload but not the end byte: one title
    // byte gives L 3 in a block of 4 bytes.
    EXPECT_EQ(Bytes(ab, ab + cb), (Bytes{0x03, kCounter, 0x09, 0x03}));
    EXPECT_EQ(Built({0x29, 0x01}), (Bytes{0x04, kCounter, 0x29, 0x01, 0x03}));
    EXPECT_EQ(Built({0x07}), (Bytes{0x03, kCounter, 0x07, 0x03}));
}

// The block is built in a 256-byte buffer: 253 payload bytes fill it with
// L 255; more overran it. No payload would be no block.
TEST(MiraldoBlocks, PayloadsThatDoNotFitTheBufferAreRefused)
{
    const Bytes longest(kMiraldoMaxPayload, 0x31);
    const Bytes built = Built(longest);
    // L 255 plus the end byte makes 256. An assertion that ends the test, because built[0] and
    // back() must not be reached on an empty vector.
    ASSERT_EQ(built.size(), kMiraldoBlockBytes);
    EXPECT_EQ(built[0], 255);
    EXPECT_EQ(built.back(), 0x03);
    // One byte more would need L 256, which a single length byte cannot hold.
    EXPECT_TRUE(Built(Bytes(kMiraldoMaxPayload + 1, 0x31)).empty());
    EXPECT_TRUE(Built({}).empty());
}

TEST(MiraldoFaults, NoFaultRecordMeansCountZero)
{
    // The record FF FF 88 stands for an empty fault list, although the block has the length of one
    // with a single record.
    const Bytes none = {0x06, kCounter, 0xFC, 0xFF, 0xFF, 0x88, 0x03};
    EXPECT_EQ(MiraldoDecodeFaults(none.data(), static_cast<DWORD>(none.size())).cRecords, 0u);
    // A record is three bytes, the code with its high byte first and then the status: 05 7E 23 is
    // code 0x057E (1406) with status 0x23.
    const Bytes one = {0x06, kCounter, 0xFC, 0x05, 0x7E, 0x23, 0x03};
    const MiraldoFaultList list = MiraldoDecodeFaults(one.data(), static_cast<DWORD>(one.size()));
    ASSERT_EQ(list.cRecords, 1u);
    EXPECT_EQ(list.awCode[0], 0x057E);
    EXPECT_EQ(list.abStatus[0], 0x23);
    EXPECT_EQ(MiraldoFaultDisplay(list.awCode[0], list.abStatus[0]), 2);
    // Four records fill the longest block the unit sends (L 15).
    const Bytes four = {0x0F, kCounter, 0xFC, 0x05, 0x7E, 0x23, 0x05, 0x84, 0x1D, 0x05, 0x85, 0x1E, 0xFF, 0xFF, 0x01, 0x03};
    const MiraldoFaultList full = MiraldoDecodeFaults(four.data(), static_cast<DWORD>(four.size()));
    // L 15 is 3 + 4 * 3. The last record has code FFFF with status 01 and is still counted, so the
    // code by itself does not mean "no fault".
    ASSERT_EQ(full.cRecords, 4u);
    EXPECT_EQ(full.awCode[3], 0xFFFF);
    EXPECT_EQ(full.abStatus[2], 0x1E);
}

TEST(MiraldoFaults, DisplayCodesByCodeAndStatus)
{
    struct Case {
        WORD wCode;
        BYTE bStatus;
        BYTE bDisplay;
    };
    // For 1412 to 1415 the status chooses the display: 1412 gives 0x0A with 29, 0x8A with 28, 30
    // or 36, and 0x33 with 31 or 0. Codes without a display, such as 1405 and 0, give 0xFF.
    const Case aCases[] = {
        {1412, 29, 0x0A}, {1412, 28, 0x8A}, {1412, 30, 0x8A}, {1412, 36, 0x8A}, {1412, 31, 0x33}, {1412, 0, 0x33},
        {1413, 30, 0x88}, {1413, 29, 8},    {1414, 29, 9},    {1414, 30, 0x89}, {1415, 29, 0x0B}, {1415, 1, 0x8B},
        {65535, 7, 1},    {532, 0, 4},      {1044, 0, 0x11},  {1406, 0x23, 2},  {1407, 0, 3},     {1408, 0, 0x84},
        {1444, 0, 0x84},  {1409, 0, 0x83},  {1410, 0, 6},     {1411, 0, 0x14},  {1416, 0, 0x13},  {1443, 0, 0x34},
        {1405, 29, 0xFF}, {0, 0, 0xFF},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(MiraldoFaultDisplay(c.wCode, c.bStatus), c.bDisplay) << c.wCode << "/" << static_cast<int>(c.bStatus);
}

TEST(MiraldoValues, TriplesByType)
{
    struct Case {
        const char* pszName;
        BYTE bType, a, b;
        MiraldoValueKind kind;
        double dValue;     // the number, or the text id
    };
    // Worked from the bytes: volts is 100 * 125 / 1000 = 12.5, the product 128 * 100 / 256 = 50,
    // the difference b - a = 75 - 50 = 25, and the percentage 100 * 40 / 80 = 50. Type 0x25 reads
    // a and b as one code, high byte first, so 01 1C is 284.
    const Case aCases[] = {
        {"volts", 0x15, 0x64, 0x7D, MVK_DOUBLE, 12.5},
        {"product / 256", 0x17, 0x80, 0x64, MVK_INT, 50},
        {"difference", 0x1A, 0x32, 0x4B, MVK_INT, 25},
        {"difference below zero", 0x1A, 0x4B, 0x32, MVK_INT, -25},
        {"percent", 0x21, 0x50, 0x28, MVK_DOUBLE, 50},
        {"percent of a = 0: nothing", 0x21, 0x00, 0x28, MVK_NONE, 0},
        {"parking heating", 0x25, 0x01, 0x13, MVK_TEXT, 10523},
        {"part load", 0x25, 0x00, 0x06, MVK_TEXT, 10521},
        {"fault", 0x25, 0x01, 0x21, MVK_TEXT, 10535},
        {"code 284 has no text", 0x25, 0x01, 0x1C, MVK_TEXT, 10538},
        {"code 135 is on", 0x25, 0x00, 0x87, MVK_INT, 1},
        {"code 136 is off", 0x25, 0x00, 0x88, MVK_INT, 0},
        {"offset 50", 0x34, 0x0A, 0x64, MVK_INT, 10},
        {"scaled", 0x42, 0x00, 0x80, MVK_DOUBLE, 128 * 70.0 * 5 / 5120},
        {"mixed", 0x4D, 0x10, 0x20, MVK_DOUBLE, (16 * 255.0 + 32 * 60.0) / 4080},
        {"unknown type", 0x99, 0x10, 0x20, MVK_INT, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const MiraldoValue v = MiraldoTripleValue(c.bType, c.a, c.b);
        // The kind says which member holds the result, so a wrong kind ends the test before
        // another member is read. For MVK_NONE the kind is all that is checked.
        ASSERT_EQ(v.kind, c.kind);
        if (c.kind == MVK_INT) {
            EXPECT_EQ(v.lValue, static_cast<LONG>(c.dValue));
        } else if (c.kind == MVK_DOUBLE) {
            EXPECT_NEAR(v.dValue, c.dValue, 1e-9);
        } else if (c.kind == MVK_TEXT) {
            EXPECT_EQ(v.idText, static_cast<UINT>(c.dValue));
        }
    }
}

// What the selector answers call by call; bFirst the title of the entry's
// block (or 0 for none, F for the free telegram).
struct SelectorRun {
    MiraldoSelector sel;
    volatile DWORD dwReq = 0;
    bool fInitDone = false;
    // Makes n calls and lists the picks: an entry as its message bytes, the free telegram as the
    // marker 0xF, and whatever else is picked, the acknowledge, as an empty vector.
    std::vector<Bytes> Next(int n, BOOL fFree = FALSE, BOOL fSlowDue = FALSE)
    {
        std::vector<Bytes> picks;
        for (int i = 0; i < n; i++) {
            const MiraldoPick pick = MiraldoSelect(&sel, &dwReq, fFree, fSlowDue);
            // Latched, so a later call that does not report the end of the pass cannot hide it.
            fInitDone = fInitDone || pick.fInitDone;
            if (pick.kind == MPK_ENTRY) {
                const MiraldoBlockEntry& e = aMiraldoBlocks[pick.iEntry];
                picks.emplace_back(e.abMsg, e.abMsg + e.cbMsg);
            } else {
                picks.push_back(pick.kind == MPK_FREE ? Bytes{0xF} : Bytes{});
            }
        }
        return picks;
    }
};

TEST(MiraldoSelector, InitialPassThenTheGroupsInTurnWithAnAcknowledgeBetweenCycles)
{
    SelectorRun run;
    EXPECT_EQ(run.Next(5), (std::vector<Bytes>{{0x07}, {0x29, 0x01}, {0x29, 0x02}, {0x29, 0x03}, {0x29, 0x04}}));
    EXPECT_FALSE(run.fInitDone);
    // The pass ends at the next call; then two entries that are not fast
    // each end a cycle with an acknowledge, and the four groups follow.
    EXPECT_EQ(run.Next(1), (std::vector<Bytes>{{}}));
    EXPECT_TRUE(run.fInitDone);
    EXPECT_EQ(run.Next(5), (std::vector<Bytes>{{}, {0x29, 0x01}, {0x29, 0x02}, {0x29, 0x03}, {0x29, 0x04}}));
}

TEST(MiraldoSelector, ClearingFreeTelegramAndSlowReadTakeTheirTurns)
{
    SelectorRun run;
    // Five entries and the call that ends the initial pass, so the request below meets the
    // selector in its normal cycle.
    run.Next(6);
    MsgSetRequestBits(&run.dwReq, MRQ_CLEAR_FAULTS);
    EXPECT_EQ(run.Next(1), (std::vector<Bytes>{{0x05}})) << "the request walk";
    // The bit goes when the entry is picked, so one request sends one clearing block.
    EXPECT_EQ(run.dwReq, 0u) << "its bit taken";
    EXPECT_EQ(run.Next(1), (std::vector<Bytes>{{}})) << "the rest of the walk finds nothing";
    EXPECT_EQ(run.Next(1, TRUE), (std::vector<Bytes>{{0xF}}));
    // Without the slow read being due, 07 stays out of the normal cycle, as the test above shows.
    EXPECT_EQ(run.Next(1, FALSE, TRUE), (std::vector<Bytes>{{0x07}})) << "the slow read when its time has come";
}

}  // namespace
