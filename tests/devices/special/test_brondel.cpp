// The Brondel module's own logic, without a line: its frame, the answer
// decoders, the fault-code map, the identification handler and the free
// telegrams it refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/special/brondel.h"
#include "devices/special/brondel_handlers.h"
#include "resources/string_ids.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns just the bytes BrondelFrame wrote. A refusal writes 0 bytes and so comes back as an
// empty vector, which is what the tests below look for.
Bytes Frame(const Bytes& request)
{
    BYTE ab[kBrondelMaxFrame + 1] = {};
    const DWORD cb = BrondelFrame(kBrondelAddress, request.data(), static_cast<DWORD>(request.size()), ab);
    return Bytes(ab, ab + cb);
}

TEST(BrondelFrame, RequestsGoOutWithTheTotalLengthAndTheSumLowByteFirst)
{
    struct Case {
        const char* pszName;
        Bytes request;
        Bytes frame;
    };
    // L is the request's byte count plus 4, for the address, L itself and the two sum bytes: 2 + 4
    // = 0x06. The sum runs over everything before it, address included: 0x51 + 0x23 + 0x06 + 0x03
    // = 0x7D, sent as 7D 00.
    const Case aCases[] = {
        {"operating data", {0x23, 0x03}, {0x51, 0x23, 0x06, 0x03, 0x7D, 0x00}},
        {"clear faults", {0x18, 0x00}, {0x51, 0x18, 0x06, 0x00, 0x6F, 0x00}},
        {"command only", {0x10}, {0x51, 0x10, 0x05, 0x66, 0x00}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Frame(c.request), c.frame);
    }
}

// L = c + 4 must fit its byte: 251 request bytes make L 255, one more would
// wrap to 0; no bytes would make no request at all.
TEST(BrondelFrame, RefusesEmptyRequestsAndRequestsWhoseLengthByteWouldWrap)
{
    const Bytes longest(kBrondelMaxRequest, 0x10);
    const Bytes tooLong(kBrondelMaxRequest + 1, 0x10);
    const Bytes framed = Frame(longest);
    // Fatal, because a refused request would give an empty vector and the next line would index
    // past its end.
    ASSERT_EQ(framed.size(), 255u);
    EXPECT_EQ(framed[2], 255);
    EXPECT_TRUE(Frame(tooLong).empty());
    BYTE ab[kBrondelMaxFrame + 1] = {};
    // The data pointer is valid here, so it is the zero count alone that is refused.
    EXPECT_EQ(BrondelFrame(kBrondelAddress, longest.data(), 0, ab), 0u);
}

TEST(BrondelFrame, ReceivedFramesAreCheckedForLengthAndSum)
{
    struct Case {
        const char* pszName;
        Bytes frame;
        UINT idFault;
    };
    // The first row's sum is 0x0289, so 89 comes before 02. In both length rows the sum bytes fit
    // the bytes before them (0x51 + 0x98 + 0x08 = 0xF1), which leaves the length as the only
    // fault. The third row's L equals its 4 bytes and is still refused, since a frame needs at
    // least 5.
    const Case aCases[] = {
        {"right", {0x51, 0xA3, 0x0C, 0x00, 0x99, 0x59, 0x64, 0x26, 0x00, 0x0D, 0x89, 0x02}, 0},
        {"sum bytes swapped", {0x51, 0xA3, 0x0C, 0x00, 0x99, 0x59, 0x64, 0x26, 0x00, 0x0D, 0x02, 0x89}, IDS_CHECKSUM},
        {"L below 5", {0x51, 0xA3, 0x04, 0xF8}, IDS_INVALID_LENGTH},
        {"L not the frame's length", {0x51, 0x98, 0x08, 0x00, 0x00, 0xF1, 0x00}, IDS_INVALID_LENGTH},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(BrondelFrameFault(c.frame.data(), static_cast<DWORD>(c.frame.size())), c.idFault);
    }
}

TEST(BrondelAnswers, OperatingDataDecodesEveryField)
{
    // The status byte 0x26 has bits 1 and 2 both set, which is the case where the two fan bits
    // compete.
    const Bytes a = {0x51, 0xA3, 0x0C, 0x00, 0x99, 0x59, 0x64, 0x26, 0x00, 0x0D, 0x89, 0x02};
    BrondelOperatingData d = {};
    ASSERT_EQ(BrondelDecodeOperatingData(a.data(), static_cast<DWORD>(a.size()), &d), 0u);
    EXPECT_NEAR(d.dSupplyVolts, 12.0, 1e-9);
    EXPECT_EQ(d.iTemperature, 33);
    EXPECT_NEAR(d.dFlameDetectorOhm, 19.53125, 1e-9);
    EXPECT_TRUE(d.fGasoline);
    EXPECT_EQ(d.bFan, 2) << "bit 1 wins over bit 2";
    EXPECT_EQ(d.bGlowPlug, 0);
    EXPECT_EQ(d.bMainSwitch, 0);
    EXPECT_EQ(d.bFuelPump, 0);
    EXPECT_EQ(d.bState, 0x0D);
}

TEST(BrondelAnswers, OperatingDataStatusBitsAndRefusals)
{
    struct Case {
        const char* pszName;
        Bytes answer;
        UINT idFault;
        BYTE bFan, bGlow, bMain, bPump;
        BOOL fGasoline;
    };
    // The first row's sum bytes are zero although its bytes add up to 0x014D, and it still
    // decodes: the decoder checks command and length and leaves the sum to BrondelFrameFault. In
    // 0x4D bit 2 is set without bit 1, so the fan reads 1. The last row's L agrees with its 11
    // bytes and is refused because this answer has 12.
    const Case aCases[] = {
        {"half fan, glow, main, pump, diesel", {0x51, 0xA3, 0x0C, 0, 0, 0, 0, 0x4D, 0, 0, 0x00, 0x00}, 0, 1, 1, 1, 1, FALSE},
        {"another command", {0x51, 0xA4, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0}, IDS_INVALID_RESPONSE, 0, 0, 0, 0, FALSE},
        {"another length", {0x51, 0xA3, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0}, IDS_INVALID_LENGTH, 0, 0, 0, 0, FALSE},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        BrondelOperatingData d = {};
        ASSERT_EQ(BrondelDecodeOperatingData(c.answer.data(), static_cast<DWORD>(c.answer.size()), &d), c.idFault);
        // A refused answer is judged by its fault id alone; the decoded fields are not looked at.
        if (c.idFault) continue;
        EXPECT_EQ(d.bFan, c.bFan);
        EXPECT_EQ(d.bGlowPlug, c.bGlow);
        EXPECT_EQ(d.bMainSwitch, c.bMain);
        EXPECT_EQ(d.bFuelPump, c.bPump);
        EXPECT_EQ(d.fGasoline, c.fGasoline);
    }
}

TEST(BrondelAnswers, FaultRecordsAndTheEndMark)
{
    // After L come the record number 1, the code 3, the counter 5 and the state 0x0D.
    const Bytes record = {0x51, 0x90, 0x0A, 0x01, 0x03, 0x05, 0x0D, 0x00, 0x01, 0x01};
    BrondelFaultRecord r = {};
    ASSERT_EQ(BrondelDecodeFaultRecord(record.data(), static_cast<DWORD>(record.size()), &r), 0u);
    EXPECT_FALSE(r.fEnd);
    EXPECT_EQ(r.bCode, 3);
    EXPECT_EQ(r.bDisplayCode, 3);
    EXPECT_EQ(r.bCounter, 5);
    EXPECT_EQ(r.bState, 0x0D);

    // The end mark has the length and command of a record, with 0x28 where the record number
    // stands. It goes into the same r, whose fEnd was just seen FALSE, so TRUE can come only from
    // this decode.
    const Bytes end = {0x51, 0x90, 0x0A, 0x28, 0x00, 0x00, 0x00, 0x00, 0x13, 0x01};
    ASSERT_EQ(BrondelDecodeFaultRecord(end.data(), static_cast<DWORD>(end.size()), &r), 0u);
    EXPECT_TRUE(r.fEnd);
}

TEST(BrondelAnswers, FaultCodeMap)
{
    struct Case {
        BYTE bUnit;
        BYTE bShown;
    };
    // A code may be shown as another number (6 as 26) or as itself (2); 0, 11 and 255 are all
    // shown as 255.
    const Case aCases[] = {{2, 2},    {6, 26},   {7, 20},   {8, 136}, {36, 132}, {38, 154}, {39, 148},
                           {40, 6},   {41, 137}, {42, 138}, {104, 8}, {0, 255},  {11, 255}, {255, 255}};
    for (const Case& c : aCases) EXPECT_EQ(MapBrondelFault(c.bUnit), c.bShown) << static_cast<int>(c.bUnit);
}

// The parameter base built from the Brondel rows and the module initialised
// (its threads idle).
class BrondelHandlerTest : public ::testing::Test {
protected:
    // The order matters: the base must exist before its rows can be made available. If the fatal
    // check fails, the test body is skipped but TearDown still runs.
    void SetUp() override
    {
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aBrondelParDef, kBrondelParCount));
        for (DWORD i = 0; i < kBrondelParCount; i++) SetParAvail(i, 1);
        InitBrondel();
        // The run state is global, so it is reset here to keep one test's leftovers out of the
        // next.
        BrondelRun = BrondelRunState();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, so the module exits while the parameter base still exists.
        ExitBrondel();
        DestroyParBase();
        ExitParBase();
    }
    static std::wstring Text(DWORD dwRow)
    {
        // Zeroed first, so a row that yields no text reads as an empty string.
        wchar_t sz[200] = {};
        GetParValue(dwRow, PVK_TEXT, 200, sz);
        return sz;
    }
    ScopedMsgBoxScript boxes_;
};

// The block has 13 data bytes: the software version has its week (byte 15)
// and no year; byte 16 is the low byte of the sum and was shown as one.
TEST_F(BrondelHandlerTest, IdentificationShowsTheSoftwareWeekOnly)
{
    // These 16 bytes and the two of the sum make 18, the 0x12 in L. Bytes 3 to 12 are the
    // identification (20 hex digits), 13 and 14 the hardware version, 15 the software week. The
    // sum is 0x057C, so byte 16 becomes 7C, which must not turn up in the software version.
    Bytes a = {0x51, 0x8F, 0x12, 0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x21, 0x07, 0x33};
    WORD wSum = 0;
    for (uint8_t b : a) wSum = static_cast<WORD>(wSum + b);
    a.push_back(LOBYTE(wSum));
    a.push_back(HIBYTE(wSum));
    ASSERT_EQ(OnRx_8F(a.data(), static_cast<DWORD>(a.size())), KRX_OK);
    EXPECT_EQ(Text(BROW_IDENT), L"1234567890ABCDEF0123");
    EXPECT_EQ(Text(BROW_HW_VERSION), L"21/07");
    EXPECT_EQ(Text(BROW_SW_VERSION), L"33");
}

TEST_F(BrondelHandlerTest, FreeTelegramsThatCannotBeFramedAreRefused)
{
    struct Case {
        const char* pszName;
        WORD cbData;
        BOOL fTaken;
    };
    const Case aCases[] = {
        {"empty: would wait instead of sending", 0, FALSE},
        {"one", 1, TRUE},
        {"L 255", static_cast<WORD>(kBrondelMaxRequest), TRUE},
        {"L would wrap", static_cast<WORD>(kBrondelMaxRequest + 1), FALSE},
        {"the record's whole buffer", 256, FALSE},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        FreeTelegram t = {};
        t.bTarget = 0x10;
        t.bSource = 0x51;
        t.cbData = c.cbData;
        // Cleared for each row: an accepted telegram leaves the request set, as no running thread
        // takes it, and the next refused row would then seem to have queued one.
        InterlockedExchange(&Brondel.lFreeReq, 0);
        EXPECT_EQ(SendFreeTelegramBrondel(&t), c.fTaken);
        EXPECT_EQ(Brondel.lFreeReq != 0, c.fTaken != FALSE) << "a refused telegram waits for nothing";
    }
    EXPECT_FALSE(SendFreeTelegramBrondel(nullptr));
}

TEST_F(BrondelHandlerTest, SlotsThatDoNotDependOnTheLine)
{
    BYTE ab[2] = {};
    EXPECT_TRUE(GetTelegramAddressesBrondel(ab));
    EXPECT_EQ(ab[0], 0x51);
    EXPECT_EQ(ab[1], 0x51);
    EXPECT_FALSE(GetTelegramAddressesBrondel(nullptr));
    const OverviewItem* pItems = nullptr;
    EXPECT_EQ(GetOverviewLayoutBrondel(&pItems), 29);
    EXPECT_EQ(pItems, aBrondelOverview);
    // Has to be asked before ParBaseInitOk: the same query gives 9 once the base is marked ready.
    EXPECT_EQ(GetCapabilityBrondel(CAP_CLEAR_FAULTS), 0) << "the base is not ready";
    ParBaseInitOk();
    EXPECT_EQ(GetCapabilityBrondel(CAP_CLEAR_FAULTS), 9);
    EXPECT_EQ(GetCapabilityBrondel(CAP_FREE_TELEGRAM), 1);
    EXPECT_EQ(GetCapabilityBrondel(CAP_COMPONENT_TEST), 0);
}

}  // namespace
