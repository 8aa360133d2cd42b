// The broadcast heater model on a hand-driven wire: the blocks of each
// personality, their pace, a clear pulse, a held line and test mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/bcast_heater.h"
#include "lib/line_model.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

constexpr SimTimeUs kStartUs = 1000000;

// Members are built in the order they are declared: device needs the parsed config, and line needs
// clock and device. Moving a declaration would hand over something not yet built.
struct Bench {
    explicit Bench(const std::string& text) : clock(kStartUs), config(Parse(text)), device(config),
        line(clock, device, sim::BroadcastLine(config))
    {
        line.Start();
    }
    static sim::BroadcastConfig Parse(const std::string& text)
    {
        sim::BroadcastConfig c;
        std::string error;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(sim::ParseBroadcastConfig(text, c, error)) << error;
        return c;
    }
    void RunFor(SimTimeUs us)
    {
        const SimTimeUs endUs = clock.NowUs() + us;
        simtest::RunUntilIdle(clock, line, captured, endUs);
        // RunUntilIdle leaves the clock at the last event it handled; this covers the rest of the
        // span, so consecutive calls add up to exact times.
        clock.SetUs(endUs);
    }
    sim::ManualClock clock;
    sim::BroadcastConfig config;
    sim::BroadcastHeater device;
    sim::LineModel line;
    simtest::Captured captured;
};

struct BlockCase {
    const char* pszName;
    const char* pszConfig;
    Bytes block;
};

// The byte after the faults counts two-byte values: 03 is followed by six bytes, 04 by eight,
// before any trailing bytes. In KobranNFF the fault count reads FF although four faults follow.
const BlockCase aBlocks[] = {
    {"Hestor", "hestor ident=0102032A values=E4004E004600",
     {0x55, 0x4A, 0x04, 0x01, 0x02, 0x03, 0x2A, 'H', 'E', 'S', 0x00, 0x00, 0x03, 0xE4, 0x00, 0x4E, 0x00, 0x46, 0x00}},
    {"KobranShortTrailing", "kobran faults=01,FF trailing=0A0B0C",
     {0x55, 0xA7, 0x02, 0x01, 0x02, 0x03, 0x2A, 'K', 'O', 'B', 0x00, 0x02, 0x01, 0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0x0C}},
    {"KobranNFF", "kobran n=0xFF m=4 faults=01,02,03,04",
     {0x55, 0xA7, 0x02, 0x01, 0x02, 0x03, 0x2A, 'K', 'O', 'B', 0x00, 0xFF, 1, 2, 3, 4, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"DravikLong", "dravik m=4 keyword=0xA702",
     {0x55, 0xA7, 0x02, 0x01, 0x02, 0x03, 0x2A, 'D', 'R', 'V', 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(BroadcastHeater, BlocksOfEachPersonality)
{
    for (const BlockCase& c : aBlocks) {
        Bench b(c.pszConfig);
        EXPECT_EQ(c.block, b.device.Block()) << c.pszName;
    }
}

TEST(BroadcastHeater, RepeatsUnaskedAtItsRateAndPause)
{
    Bench b("hestor pause-ms=200");
    b.RunFor(2 * sim::kUsPerSecond);
    std::vector<SimTimeUs> times = b.captured.Times(LineEventKind::Device);
    const std::size_t cbBlock = b.device.Block().size();
    // Fatal, because the lines below index into times and need the second block's first byte.
    ASSERT_GE(times.size(), 2 * cbBlock);
    // 600 Bd 8N1: 16.667 ms a byte; the next block after 200 ms of quiet.
    EXPECT_NEAR(16667, times[1] - times[0], 1);
    // An event's time is the end of its byte, so this gap spans the quiet and one whole byte:
    // 216667 us.
    EXPECT_NEAR(200000 + 16667, times[cbBlock] - times[cbBlock - 1], 1);
}

TEST(BroadcastHeater, HeldLineSilencesAndAReleaseClearsOneFault)
{
    Bench b("kobran faults=01,02 clear=one pause-ms=100");
    b.RunFor(500 * sim::kUsPerMs);
    b.line.OnTesterLineLevel(true);
    // Bytes that still come in the first 20 ms of the hold are allowed; the count is taken after
    // them. With the 1900 ms below, the hold lasts the 1920 ms that the release note must show.
    b.RunFor(20 * sim::kUsPerMs);
    const std::size_t cbHeld = b.captured.Bytes(LineEventKind::Device).size();
    b.RunFor(1900 * sim::kUsPerMs);
    EXPECT_EQ(cbHeld, b.captured.Bytes(LineEventKind::Device).size()) << "silent while held";
    b.line.OnTesterLineLevel(false);
    b.RunFor(400 * sim::kUsPerMs);
    // Two faults were configured, and clear=one must take away just one of them.
    EXPECT_EQ(1u, b.device.StoredFaults());
    std::vector<std::string> notes = b.captured.Notes();
    EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), "release 1920"));
    EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), "clear 1"));
}

TEST(BroadcastHeater, MainSwitchWhileHeldStartsTestModeEachCycleAnActuator)
{
    Bench b("hestor off-after=1 pause-ms=100");
    b.RunFor(1 * sim::kUsPerSecond);
    for (int i = 0; i < 3; i++) {
        b.line.OnTesterLineLevel(true);
        b.RunFor(100 * sim::kUsPerMs);
        b.line.OnTesterLineLevel(false);
        b.RunFor(800 * sim::kUsPerMs);
    }
    std::vector<std::string> notes = b.captured.Notes();
    EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), "off"));
    EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), "test on"));
    EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), "actuator 2"));
    // Sets the upper bound: three hold-and-release cycles must reach actuator 2 and go no further.
    EXPECT_EQ(notes.end(), std::find(notes.begin(), notes.end(), "actuator 3"));
}

}  // namespace
