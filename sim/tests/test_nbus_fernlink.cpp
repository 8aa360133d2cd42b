// The Fernlink personality of the N-Bus unit (family=fernlink): it answers
// F2 telegrams with 2F ones, its pages' lengths by version, the system-level
// cell read and written, its knobs (a refusal, silence for writes, a heater
// at address 4 on the same wire), all through the simulated wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/line_model.h"
#include "lib/nbus_device.h"
#include "lib/nbus_fernlink.h"
#include "lib/nbus_frame.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// Sends framed requests to a simulated N-Bus unit set to family=fernlink and checks the complete
// telegrams it puts on the wire. Bench owns the clock, device and line; Exchange frames a payload
// for a given address, runs the line until it is idle and returns the device bytes of that
// exchange, and Answer does the same for address F2. Expected answers are built with the same
// framing routine under address 2F. A Bench keeps its cell value between requests, so a read after
// a write depends on that write.
constexpr SimTimeUs kStartUs = 1000000;
constexpr SimTimeUs kExchangeLimitUs = 5 * sim::kUsPerSecond;
constexpr std::uint8_t kRequestToReceiver = 0xF2;

struct Bench {
    // The line is built from clock and device, so the declaration order of the members below must
    // not change. The line is started and run once here, before the first request.
    explicit Bench(const std::string& settings)
        : clock(kStartUs), device(Parse(settings)), line(clock, device, sim::NBusLine(Parse(settings)))
    {
        line.Start();
        simtest::RunUntilIdle(clock, line, captured, clock.NowUs());
    }

    static sim::NBusConfig Parse(const std::string& settings)
    {
        sim::NBusConfig config;
        std::string error;
        EXPECT_TRUE(sim::ParseNBusConfig(settings, config, error)) << error;
        return config;
    }

    // Every telegram the unit put on the wire for this request, whole.
    Bytes Exchange(std::uint8_t address, const Bytes& payload)
    {
        const std::size_t first = captured.events.size();
        const Bytes telegram = sim::NBusFrame(address, payload);
        line.OnTesterBytes(telegram.data(), telegram.size());
        simtest::RunUntilIdle(clock, line, captured, clock.NowUs() + kExchangeLimitUs);
        simtest::Captured mine;
        // Copies just the events added since the request was sent; the shared list also holds
        // those of earlier exchanges.
        mine.events.assign(captured.events.begin() + static_cast<std::ptrdiff_t>(first), captured.events.end());
        return mine.Bytes(LineEventKind::Device);
    }

    Bytes Answer(const Bytes& payload) { return Exchange(kRequestToReceiver, payload); }

    sim::ManualClock clock;
    sim::NBusDevice device;
    sim::LineModel line;
    simtest::Captured captured;
};

Bytes Framed(std::uint8_t address, const Bytes& payload)
{
    return sim::NBusFrame(address, payload);
}

TEST(NBusFernlink, AnswersItsPagesAtAddress2)
{
    struct Case {
        const char* settings;
        Bytes request;
        std::size_t lengthByte;   // of the 2F answer
        std::uint8_t command;
    };
    // The length byte is the payload plus one for the checksum. D1 0A 31 gives 4, and so does a
    // refusal, which is 7F, the refused command and a reason. Page 02 is the one whose length
    // follows the version, from 7 at 0x21 to 15 at 0x33.
    const Case cases[] = {
        {"nbus family=fernlink version=0x31", {0x51, 0x0A}, 4, 0xD1},
        {"nbus family=fernlink version=0x21", {0x51, 0x02}, 7, 0xD1},
        {"nbus family=fernlink version=0x30", {0x51, 0x02}, 10, 0xD1},
        {"nbus family=fernlink version=0x31", {0x51, 0x02}, 10, 0xD1},
        {"nbus family=fernlink version=0x32", {0x51, 0x02}, 13, 0xD1},
        {"nbus family=fernlink version=0x33", {0x51, 0x02}, 15, 0xD1},
        {"nbus family=fernlink version=0x31", {0x51, 0x04}, 6, 0xD1},
        {"nbus family=fernlink version=0x31", {0x51, 0x07}, 7, 0xD1},
        {"nbus family=fernlink version=0x31", {0x50, 0x02}, 4, 0x7F},
        {"nbus family=fernlink version=0x31 nak=0x32", {0x32, 0x00, 0x08}, 4, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Bench bench(c.settings);
        const Bytes answer = bench.Answer(c.request);
        // Stops before the three bytes below are read from an answer that is empty or too short.
        ASSERT_GE(answer.size(), 3u);
        EXPECT_EQ(sim::kFernlinkAddrAnswer, answer[0]);
        EXPECT_EQ(c.lengthByte, answer[1]);
        EXPECT_EQ(c.command, answer[2]);
        // XOR over a whole telegram, its checksum included, cancels to zero when the checksum is
        // right.
        EXPECT_EQ(0, sim::NBusXor(answer.data(), answer.size()));
    }
}

TEST(NBusFernlink, ReadsAndWritesTheSystemLevelCell)
{
    Bench bench("nbus family=fernlink version=0x31 cell=0xA1");
    // On the wire this is 2F 05 B2 00 08 A1 31: L is four payload bytes plus the checksum, and 31
    // is the XOR of all the bytes before it.
    EXPECT_EQ(Framed(0x2F, {0xB2, 0x00, 0x08, 0xA1}), bench.Answer({0x32, 0x00, 0x08}));
    EXPECT_EQ(Framed(0x2F, {0xB3, 0x00, 0x08, 0xA2}), bench.Answer({0x33, 0x00, 0x08, 0xA2}));
    // Looks into the device itself, so an answer that merely repeats the request's value would not
    // pass as a write.
    EXPECT_EQ(0xA2, bench.device.Fernlink().Cell());
    EXPECT_EQ(Framed(0x2F, {0xB2, 0x00, 0x08, 0xA2}), bench.Answer({0x32, 0x00, 0x08}));
    EXPECT_EQ(Framed(0x2F, {0x7F, 0x32, 0x31}), bench.Answer({0x32, 0x00, 0x09})) << "another cell";
}

TEST(NBusFernlink, KnobsAndNeighbours)
{
    // The same unit must ignore the write and still answer the read, which shows that the silence
    // is tied to the command and not to the line.
    Bench silent("nbus family=fernlink version=0x31 fault=silent-writes");
    EXPECT_TRUE(silent.Answer({0x33, 0x00, 0x08, 0x02}).empty());
    EXPECT_FALSE(silent.Answer({0x32, 0x00, 0x08}).empty()) << "reads are answered";

    Bench shared("nbus family=fernlink version=0x31 heater=on");
    const Bytes both = shared.Answer({0x51, 0x0A});
    const Bytes heater = sim::FernlinkNeighbourTelegram();
    // The neighbour's telegram comes first in the same capture. The size check keeps the two
    // slices below inside the buffer and makes sure something follows it.
    ASSERT_GT(both.size(), heater.size());
    EXPECT_EQ(heater, Bytes(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(heater.size())));
    EXPECT_EQ(Framed(0x2F, {0xD1, 0x0A, 0x31}),
              Bytes(both.begin() + static_cast<std::ptrdiff_t>(heater.size()), both.end()));

    Bench receiver("nbus family=fernlink version=0x31");
    // An exchange that gets no answer ends as soon as the line is idle or at the five-second limit
    // of simulated time, and yields no bytes.
    EXPECT_TRUE(receiver.Exchange(0xF4, {0x51, 0x0A}).empty()) << "a telegram to the heater's address";
}

}  // namespace
