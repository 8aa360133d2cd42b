// The K-Line family base and the Orvik unit: ISO framing on the simulated
// wire, the unit's answers, the EEPROM with its checksum, the modes the
// write needs, and the fault knobs; the model factory by text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/kline_device.h"
#include "lib/line_model.h"
#include "lib/model_factory.h"
#include "lib/orvik_unit.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// Exercises the Orvik unit through a simulated K-Line and checks frames, service answers, EEPROM
// writes, fault settings and the factory that makes models from text. Bench parses the settings,
// builds device and line from them, and offers two ways in: SendRaw returns all captured events of
// one exchange, and AnswerData frames a request, verifies the answer's frame and returns just its
// data. Tests of broken telegrams use SendRaw, because AnswerData reduces a bad frame to an empty
// result. The unit keeps its modes and cells for the life of a Bench, so the order of requests
// counts.
constexpr SimTimeUs kStartUs = 1000000;
constexpr SimTimeUs kExchangeLimitUs = 5 * sim::kUsPerSecond;
constexpr std::uint8_t kUnit = 0x9D;
constexpr std::uint8_t kTester = 0x9A;

// A text that does not parse fails the test but does not stop it; the configuration is returned as
// the parser left it.
sim::OrvikConfig Parse(const std::string& text)
{
    sim::OrvikConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseOrvikConfig(text, config, error)) << error;
    return config;
}

struct Bench {
    // Device and line are both built from config, so it must remain the first member, and clock
    // and device must stay above line.
    explicit Bench(const std::string& text)
        : config(Parse(text)), clock(kStartUs), device(config), line(clock, device, sim::KLineLine(config.family))
    {
        line.Start();
    }
    simtest::Captured Exchange(const Bytes& data) { return SendRaw(sim::KLineDevice::Frame(kUnit, kTester, data)); }
    simtest::Captured SendRaw(const Bytes& telegram)
    {
        // Each exchange has its own capture, so nothing from an earlier request can appear in the
        // result.
        simtest::Captured mine;
        line.OnTesterBytes(telegram.data(), telegram.size());
        simtest::RunUntilIdle(clock, line, mine, clock.NowUs() + kExchangeLimitUs);
        return mine;
    }
    // The answer's data bytes after checking the frame; empty when wrong.
    Bytes AnswerData(const Bytes& data)
    {
        const Bytes device = Exchange(data).Bytes(LineEventKind::Device);
        // The format byte is 0x80 plus the number of data bytes, and the other four bytes are
        // format, two addresses and sum. Seven data bytes make 11 in all, so the first is 0x87.
        // The addresses are swapped compared with the request: the tester is now the receiver.
        if (device.size() < 4 || device[0] != 0x80 + device.size() - 4 || device[1] != kTester || device[2] != kUnit)
            return {};
        std::uint8_t sum = 0;
        // The sum runs over every byte except the last and keeps the low eight bits, which must
        // equal that last byte.
        for (std::size_t i = 0; i + 1 < device.size(); i++) sum = static_cast<std::uint8_t>(sum + device[i]);
        if (sum != device.back()) return {};
        return Bytes(device.begin() + 3, device.end() - 1);
    }
    sim::OrvikConfig config;
    sim::ManualClock clock;
    sim::OrvikDevice device;
    sim::LineModel line;
};

TEST(KLineFrame, FramesWithFormatAddressesAndSum)
{
    // 81 + 9D + 9A + 81 is 0x239, of which 39 is sent.
    EXPECT_EQ(sim::KLineDevice::Frame(kUnit, kTester, {0x81}), (Bytes{0x81, 0x9D, 0x9A, 0x81, 0x39}));
    EXPECT_EQ(sim::KLineDevice::Frame(kUnit, kTester, {0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x87, 0x9D, 0x9A, 0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA}));
}

TEST(OrvikUnit, AnswersItsServicesWithSevenDataBytes)
{
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
    };
    // A positive answer has the request's service byte plus 0x40, so 22 becomes 62 and A1 becomes
    // E1, and unused places are filled with FF up to seven bytes. For -5 the magnitude 05 comes
    // first and the sign follows as 80. With two faults stored, record 1 is returned and record 3
    // is past the end.
    const Case cases[] = {
        {"start communication: key bytes CD 04", {0x81}, {0xC1, 0xCD, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"current temperature -5 in sign and magnitude", {0x22, 0x1D, 0x03, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1D, 0x03, 0x05, 0x80, 0xFF, 0xFF}},
        {"inputs all hidden: every field 3", {0x22, 0x1E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"first of two fault records, actual", {0xA1, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x01, 0x03, 0x02, 0x40, 0xFF, 0xFF}},
        {"after the last record the end marker", {0xA1, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"counters", {0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x62, 0x22, 0x41, 0x01, 0xD7, 0x11, 0xFF}},
    };
    // One bench serves all the cases, so none of these requests may alter what a later one reads.
    Bench bench("orvik current-temp=-5 hidden=inputs faults=2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bench.AnswerData(c.request), c.answer);
    }
}

TEST(OrvikUnit, EepromReadsFourCellsAndWritesOnlyInDiagnosticAndDownloadMode)
{
    Bench bench("orvik");
    const auto& cells = bench.device.Unit().Cells();
    std::uint8_t x = 0;
    for (int i = 0; i <= 234; i++) x ^= cells[i];
    // The complement is computed as an int, so it has to be cut back to a byte before comparing:
    // 5A would give A5 and not FFFFFFA5.
    EXPECT_EQ(cells[235], static_cast<std::uint8_t>(~x)) << "kind 5: inverted XOR of cells 0..234";

    EXPECT_EQ(bench.AnswerData({0x22, 0x21, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x62, 0x21, 0x0A, cells[10], cells[11], cells[12], cells[13]}));

    // One cell is written per request: 0A is its number, 5A the new value, and the FF bytes fill
    // the telegram to seven data bytes. The same request is sent three times, so the modes entered
    // in between are the sole difference.
    const Bytes write = {0x2E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bench.AnswerData(write), (Bytes{0x7F, 0x2E, 0x22})) << "refused outside the modes";
    EXPECT_EQ(bench.AnswerData({0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x50);
    EXPECT_EQ(bench.AnswerData(write), (Bytes{0x7F, 0x2E, 0x22})) << "diagnostic mode alone is not enough";
    // Download mode is requested while diagnostic mode is in force; with both entered, the write
    // below is accepted.
    EXPECT_EQ(bench.AnswerData({0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x74);
    EXPECT_EQ(bench.AnswerData(write), (Bytes{0x6E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bench.device.Unit().Cells()[10], 0x5A);
}

TEST(OrvikUnit, TakesOnlyItsOwnAddressAndStartsCommunicationWithoutWakeup)
{
    Bench bench("orvik");
    const simtest::Captured other = bench.SendRaw(sim::KLineDevice::Frame(0x10, kTester, {0x81}));
    EXPECT_TRUE(other.Bytes(LineEventKind::Device).empty());
    // Asked on the same bench, so it also shows that the ignored telegram did not leave the unit
    // stuck.
    EXPECT_EQ(bench.AnswerData({0x81})[0], 0xC1) << "81 is taken with no wake-up before it";
}

// One fault setting with both sides of the exchange it should produce, since a fault may spoil the
// echo, the answer or neither of them alone.
struct KnobCase {
    const char* knob;
    Bytes device;     // what the unit sends to 81
    Bytes echo;       // what the tester hears of 81 9D 9A 81 39
};

TEST(OrvikUnit, FaultKnobsBreakEchoAndAnswer)
{
    const Bytes request = {0x81, 0x9D, 0x9A, 0x81, 0x39};
    const Bytes good = {0x87, 0x9A, 0x9D, 0xC1, 0xCD, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x4C};
    // Echo faults leave the answer intact and answer faults leave the echo intact. Wrongecho
    // inverts the fourth byte, 81 to 7E. Wrongkey raises 04 to 05 and its sum to 4D, so that frame
    // is still valid. Wronglength drops one FF and lowers the format byte by one; together that
    // takes off 0x100, so the sum remains 4C.
    const KnobCase cases[] = {
        {"fault=noecho", good, {}},
        {"fault=wrongecho", good, {0x81, 0x9D, 0x9A, 0x7E, 0x39}},
        {"fault=shortecho", good, {0x81, 0x9D, 0x9A, 0x81}},
        {"fault=badsum", {0x87, 0x9A, 0x9D, 0xC1, 0xCD, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x4D}, request},
        {"fault=cut", {0x87, 0x9A, 0x9D, 0xC1}, request},
        {"fault=silence", {}, request},
        {"fault=wrongkey", {0x87, 0x9A, 0x9D, 0xC1, 0xCD, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x4D}, request},
        {"fault=wronglength", {0x86, 0x9A, 0x9D, 0xC1, 0xCD, 0x04, 0xFF, 0xFF, 0xFF, 0x4C}, request},
        {"nak=0x81:0x12", {0x83, 0x9A, 0x9D, 0x7F, 0x81, 0x12, 0xCC}, request},
    };
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(c.knob);
        // A new unit for each setting, as the fault is fixed when the device is built.
        Bench bench(std::string("orvik ") + c.knob);
        const simtest::Captured got = bench.SendRaw(request);
        EXPECT_EQ(got.Bytes(LineEventKind::Device), c.device);
        EXPECT_EQ(got.Bytes(LineEventKind::Echo), c.echo);
    }
}

TEST(OrvikUnit, NoiseAndForeignTelegramComeBeforeTheAnswer)
{
    Bench noisy("orvik fault=noise");
    const Bytes noise = noisy.SendRaw({0x81, 0x9D, 0x9A, 0x81, 0x39}).Bytes(LineEventKind::Device);
    ASSERT_GE(noise.size(), 3u);
    EXPECT_EQ(Bytes(noise.begin(), noise.begin() + 3), (Bytes{0x55, 0x80, 0xA1}));

    Bench foreign("orvik fault=foreign");
    const Bytes two = foreign.SendRaw({0x81, 0x9D, 0x9A, 0x81, 0x39}).Bytes(LineEventKind::Device);
    // Two telegrams of 11 bytes each. The second starts at index 11, so its receiver address is at
    // 12; the assertion keeps both lookups inside the buffer.
    ASSERT_EQ(two.size(), 22u);
    EXPECT_EQ(two[1], 0x9B) << "first to another tester";
    EXPECT_EQ(two[12], kTester);
}

TEST(OrvikUnit, LateAnswerComesAfterTheTestersWait)
{
    Bench bench("orvik fault=late late-ms=700");
    // Taken before the request goes out, so the measured span includes sending it. The 700 ms also
    // fit well inside the five simulated seconds that an exchange may run.
    const SimTimeUs sentUs = bench.clock.NowUs();
    const simtest::Captured got = bench.SendRaw({0x81, 0x9D, 0x9A, 0x81, 0x39});
    const std::vector<SimTimeUs> times = got.Times(LineEventKind::Device);
    ASSERT_FALSE(times.empty());
    EXPECT_GT(times.front() - sentUs, 700 * sim::kUsPerMs);
}

TEST(OrvikUnit, KnobLimitedToOneServiceLeavesTheOthers)
{
    Bench bench("orvik fault=silence fault-service=0x22");
    EXPECT_EQ(bench.AnswerData({0x81})[0], 0xC1);
    EXPECT_TRUE(bench.AnswerData({0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}).empty());
}

TEST(ModelFactory, MakesModelsByTextAndRefusesWhatItDoesNotKnow)
{
    struct Case {
        const char* text;
        bool made;
        std::uint32_t baud;
    };
    // The refusals cover three different causes: an unknown fault name, a value that is not
    // accepted for a known setting, and a model name the factory does not have.
    const Case cases[] = {
        {"orvik fault=late", true, 10400},
        {"nbus version=0x33", true, 2400},
        {"orvik fault=sleepy", false, 0},
        {"orvik faults=x", false, 0},
        {"quasar", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim::LineConfig line;
        std::string error;
        // The factory also fills in the line configuration for the chosen model, which is why the
        // rate is checked along with the pointer. A refusal must return null and leave a reason in
        // error; the rate is not looked at then.
        auto model = sim::MakeDeviceModel(c.text, line, error);
        EXPECT_EQ(model != nullptr, c.made) << error;
        if (c.made) EXPECT_EQ(line.baud, c.baud);
        else EXPECT_FALSE(error.empty());
    }
}

}  // namespace
