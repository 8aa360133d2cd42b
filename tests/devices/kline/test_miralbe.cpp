// The Miralbe module's own pieces without a line: its framer (the telegram
// vectors, the length bytes it takes), its decoders and fault numbers, and
// the test mode's keep-alive on a clock only the test moves.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_link.h"
#include "devices/kline/miralbe.h"
#include "tests/support/frozen_clock.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Framed(const Bytes& data)
{
    KLineLink link;
    EXPECT_TRUE(link.Init(&MiralbeLine));
    Bytes out;
    if (link.Frame(data.data(), static_cast<DWORD>(data.size()))) {
        DWORD cb = 0;
        const BYTE* pb = link.Telegram(&cb);
        out.assign(pb, pb + cb);
    }
    link.Exit();
    return out;
}

struct VectorCase {
    const char* pszName;
    Bytes data;
    Bytes telegram;
};

// The requests as the unit must see them: source 3F, L = data + 2,
// destination 6B, data, XOR of all bytes before it.
TEST(MiralbeFrame, RequestsOnTheWire)
{
    const VectorCase aCases[] = {
        {"Identification", {0x00}, {0x3F, 0x03, 0x6B, 0x00, 0x57}},
        {"OperatingData", {0x0B}, {0x3F, 0x03, 0x6B, 0x0B, 0x5C}},
        {"ComponentThree", {0x0C, 0x04}, {0x3F, 0x04, 0x6B, 0x0C, 0x04, 0x58}},
        {"WriteCell10", {0x07, 0x03, 0x01, 0x10, 0x01, 0xAB}, {0x3F, 0x08, 0x6B, 0x07, 0x03, 0x01, 0x10, 0x01, 0xAB, 0xE3}},
    };
    for (const VectorCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Framed(c.data), c.telegram);
    }
}

// L holds 3 to 32: 1 to 30 data bytes. Longer requests (a free telegram)
// are refused before anything is framed.
TEST(MiralbeFrame, RefusesWhatItsLengthByteCannotHold)
{
    EXPECT_EQ(Framed(Bytes(30, 0x11)).size(), 34u);
    EXPECT_TRUE(Framed(Bytes(31, 0x11)).empty());
    EXPECT_TRUE(Framed(Bytes()).empty());
    FreeTelegram tele = {};
    tele.cbData = 31;
    EXPECT_FALSE(SendFreeTelegramMiralbe(&tele));
}

struct LengthCase {
    BYTE bLength;
    DWORD cbTelegram;   // 0: refused
};

// The receiver's rule: the length byte gives the telegram (L + 2 bytes);
// 2 and 33 are refused (the receiver then logs 22003 and waits for a new
// first byte), any first byte may begin a telegram (the echo 3F, the
// answer 6B).
TEST(MiralbeFrame, ReceiverTakesLengthBytesThreeToThirtyTwo)
{
    const LengthCase aCases[] = {{0, 0}, {2, 0}, {3, 5}, {12, 14}, {32, 34}, {33, 0}, {0xFF, 0}};
    const KLineFramer& f = *MiralbeLine.pFramer;
    ASSERT_EQ(f.dwLengthOffset, 1u);
    for (const LengthCase& c : aCases) {
        SCOPED_TRACE(c.bLength);
        EXPECT_EQ(f.pfnLengthOf(c.bLength, MiralbeLine.bMinData, MiralbeLine.bMaxData), c.cbTelegram);
    }
    ASSERT_NE(f.pfnBeginsTelegram, nullptr);
    EXPECT_TRUE(f.pfnBeginsTelegram(kMiralbeTester, kMiralbeTester));
    EXPECT_TRUE(f.pfnBeginsTelegram(kMiralbeUnit, kMiralbeTester));
    const BYTE abAnswer[] = {0x6B, 0x03, 0x3F, 0xA0, 0xF7};
    EXPECT_TRUE(f.pfnCheckOk(abAnswer, sizeof(abAnswer)));
    const BYTE abSpoilt[] = {0x6B, 0x03, 0x3F, 0xA0, 0xF6};
    EXPECT_FALSE(f.pfnCheckOk(abSpoilt, sizeof(abSpoilt)));
    EXPECT_EQ(f.dwTargetOffset, 2u) << "an answer names the tester at its destination byte";
}

TEST(MiralbeLineValues, NineSixHundredEvenParityFirmwareFour)
{
    ComSettings s = {};
    KLineFillComSettings(&MiralbeLine, 3, &s);
    EXPECT_EQ(s.dwBaud, 9600u);
    EXPECT_EQ(s.bParity, EVENPARITY);
    EXPECT_EQ(s.bByteSize, 8);
    EXPECT_EQ(s.bStopBits, ONESTOPBIT);
    EXPECT_EQ(MiralbeLine.bFirmware, NUSB_FW_KLINE4);
    BYTE ab[2] = {};
    ASSERT_TRUE(GetTelegramAddressesMiralbe(ab));
    EXPECT_EQ(ab[0], 0x6B);
    EXPECT_EQ(ab[1], 0x3F);
}

struct FaultMapCase {
    BYTE c;
    BYTE k;
    BYTE bNumber;
};

TEST(MiralbeDecode, FaultNumbers)
{
    const FaultMapCase aCases[] = {
        {0, 2, 10},   {0, 1, 138},  {0, 8, 5},    {1, 2, 20},   {1, 0, 148},  {2, 2, 9},    {2, 3, 137},
        {3, 2, 11},   {3, 8, 139},  {4, 2, 8},    {4, 1, 136},  {5, 2, 19},   {5, 1, 19},   {7, 1, 132},
        {10, 2, 129}, {12, 4, 131}, {13, 2, 3},   {14, 1, 24},  {15, 2, 255}, {0xFF, 1, 255},
    };
    for (const FaultMapCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.c) << " kind " << int(c.k));
        EXPECT_EQ(MapFaultCodeMiralbe(c.c, c.k), c.bNumber);
    }
}

TEST(MiralbeDecode, ValuesAndMasks)
{
    EXPECT_EQ(MiralbeFanPercent(0), 0u);
    EXPECT_EQ(MiralbeFanPercent(128), 50u);
    EXPECT_EQ(MiralbeFanPercent(255), 100u);
    EXPECT_EQ(MiralbeFanPercent(1), 0u);      // 0.39 + 0.5
    EXPECT_EQ(MiralbeFanPercent(2), 1u);      // 0.78 + 0.5
    EXPECT_DOUBLE_EQ(MiralbePumpHertz(0), 0.0);
    EXPECT_DOUBLE_EQ(MiralbePumpHertz(50), 2.0);
    EXPECT_DOUBLE_EQ(MiralbePumpHertz(200), 0.5);
    EXPECT_EQ(KLineComponentMask(0), 0);
    EXPECT_EQ(KLineComponentMask(1), 0x01);
    EXPECT_EQ(KLineComponentMask(3), 0x04);
    EXPECT_EQ(KLineComponentMask(5), 0x10);
    EXPECT_EQ(KLineComponentMask(9), 0);
}

// Every state code once, each row's text a state text.
TEST(MiralbeTables, StateCodesOnceEach)
{
    bool afSeen[256] = {};
    DWORD n = 0;
    for (const StateTextEntry* p = aMiralStates; p->idText; p++, n++) {
        EXPECT_FALSE(afSeen[p->bCode]) << std::hex << int(p->bCode);
        afSeen[p->bCode] = true;
        EXPECT_GE(p->idText, 10600u);
        EXPECT_LE(p->idText, 10687u);
    }
    EXPECT_EQ(n, kMiralStateCount);
}

// While test mode is on, 9E is asked for every 5 s, the next 5 s counted
// from the due time (a late pass does not push the rhythm); while it is off
// nothing is asked and the 5 s start anew at every pass.
TEST(MiralbeKeepAlive, NineEEveryFiveSecondsWhileTestModeIsOn)
{
    ScopedFrozenClock clock;
    KLineModule module;
    MiralbeRun = MiralbeRunState();
    EXPECT_EQ(MiralbeKeepAlive(&module), INFINITE);
    AdvanceTestClockMs(20000);
    EXPECT_EQ(MiralbeKeepAlive(&module), INFINITE);
    EXPECT_EQ(module.dwReqFlags, 0u);

    MiralbeRun.fTestMode = TRUE;   // 9E answered right after the last pass
    AdvanceTestClockMs(4999);
    EXPECT_EQ(MiralbeKeepAlive(&module), 1u);
    EXPECT_EQ(module.dwReqFlags, 0u);
    AdvanceTestClockMs(1);
    EXPECT_EQ(MiralbeKeepAlive(&module), 5000u);
    EXPECT_EQ(module.dwReqFlags, MBQ_TEST_MODE_ON);
    module.dwReqFlags = 0;

    AdvanceTestClockMs(7000);      // a pass 2 s late
    MiralbeKeepAlive(&module);
    EXPECT_EQ(module.dwReqFlags, MBQ_TEST_MODE_ON);
    module.dwReqFlags = 0;
    AdvanceTestClockMs(2999);
    EXPECT_EQ(MiralbeKeepAlive(&module), 1u);
    EXPECT_EQ(module.dwReqFlags, 0u);
    AdvanceTestClockMs(1);
    MiralbeKeepAlive(&module);
    EXPECT_EQ(module.dwReqFlags, MBQ_TEST_MODE_ON);
    module.dwReqFlags = 0;

    MiralbeRun.fTestMode = FALSE;  // 9F answered
    AdvanceTestClockMs(60000);
    EXPECT_EQ(MiralbeKeepAlive(&module), INFINITE);
    EXPECT_EQ(module.dwReqFlags, 0u);
    MiralbeRun = MiralbeRunState();
}

}  // namespace
