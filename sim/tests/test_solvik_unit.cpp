// The Solvik unit on the K-Line family base: its answers of the length
// their content needs, the sessions with their refusals, the EEPROM access
// behind session FA and 31 FD, the trouble codes and their status with
// refusals, the component, prime and CO2 telegrams only in the default
// session, its two addresses, and the model factory by text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/kline_device.h"
#include "lib/line_model.h"
#include "lib/model_factory.h"
#include "lib/solvik_unit.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

constexpr SimTimeUs kStartUs = 1000000;
constexpr SimTimeUs kExchangeLimitUs = 5 * sim::kUsPerSecond;
constexpr std::uint8_t kTester = 0xF1;

sim::SolvikConfig Parse(const std::string& text)
{
    sim::SolvikConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseSolvikConfig(text, config, error)) << error;
    return config;
}

struct Bench {
    explicit Bench(const std::string& text)
        : config(Parse(text)), clock(kStartUs), device(config), line(clock, device, sim::KLineLine(config.family))
    {
        line.Start();
    }
    simtest::Captured Exchange(const Bytes& data, std::uint8_t unit)
    {
        simtest::Captured mine;
        const Bytes telegram = sim::KLineDevice::Frame(unit, kTester, data);
        line.OnTesterBytes(telegram.data(), telegram.size());
        simtest::RunUntilIdle(clock, line, mine, clock.NowUs() + kExchangeLimitUs);
        for (const std::string& n : mine.Notes()) notes.push_back(n);
        return mine;
    }
    // The answer's data bytes after checking the frame; empty when none.
    Bytes AnswerData(const Bytes& data, std::uint8_t unit = 0x9A)
    {
        const Bytes got = Exchange(data, unit).Bytes(LineEventKind::Device);
        if (got.size() < 4 || got[0] != 0x80 + got.size() - 4 || got[1] != kTester || got[2] != unit) return {};
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < got.size(); i++) sum = static_cast<std::uint8_t>(sum + got[i]);
        if (sum != got.back()) return {};
        return Bytes(got.begin() + 3, got.end() - 1);
    }
    bool Noted(const std::string& note) const { return std::find(notes.begin(), notes.end(), note) != notes.end(); }

    sim::SolvikConfig config;
    sim::ManualClock clock;
    sim::SolvikDevice device;
    sim::LineModel line;
    std::vector<std::string> notes;
};

TEST(SolvikUnit, AnswersWithTheLengthTheirContentNeeds)
{
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
    };
    const Case aCases[] = {
        {"Start", {0x81}, {0xC1, 0xE9, 0x8F}},
        {"TesterCode", {0x1A, 0x89}, {0x5A, 0x89, 'A', 'B', 'C'}},
        {"ManNumber", {0x1A, 0x91}, {0x5A, 0x91, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        {"Norvane", {0x1A, 0x92}, {0x5A, 0x92, 0xAB, 0xCD, 0xEF, 'K'}},
        {"EcuSoftware", {0x1A, 0x94}, {0x5A, 0x94, 'S', 'W', '1'}},
        {"Date", {0x1A, 0x99}, {0x5A, 0x99, 0x17, 0x06, 0x24}},
        {"Values", {0x21, 0x02}, {0x61, 0x02, 13, 50, 0xFB, 60, 8, 0x0B}},
        {"Switches", {0x21, 0x03}, {0x61, 0x03, 0x05, 0x00}},
        {"Codes", {0x18, 0x02, 0xFF, 0xFF}, {0x58, 0x02, 0x0C, 0x03, 0x20, 0x0C, 0x0B, 0x60}},
        {"Status", {0x17, 0x0C, 0x0B}, {0x57, 0x01, 0x0C, 0x0B, 0x60}},
        {"StatusOfNoCode", {0x17, 0x0C, 0x01}, {0x7F, 0x17, 0x31}},
        {"UnknownService", {0x3C}, {0x7F, 0x3C, 0x11}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        Bench bench("solvik tester-code=ABC ecu-sw=SW1 current-temp=-5");
        EXPECT_EQ(bench.AnswerData(c.request), c.answer);
    }
}

// A refused session is refused as often as asked; the session's end drops
// the access; 31 FD grants it only in session FA; the cells need it.
TEST(SolvikUnit, SessionsRefusalsAndEepromAccess)
{
    Bench bench("solvik session-naks=2 cell=05:3C");
    EXPECT_EQ(bench.AnswerData({0x22, 0x21, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes({0x7F, 0x22, 0x33}));
    EXPECT_EQ(bench.AnswerData({0x10, 0xFA}), Bytes({0x7F, 0x10, 0x22}));
    EXPECT_EQ(bench.AnswerData({0x10, 0xFA}), Bytes({0x7F, 0x10, 0x22}));
    EXPECT_EQ(bench.AnswerData({0x31, 0xFD}), Bytes({0x7F, 0x31, 0x22}));
    EXPECT_EQ(bench.AnswerData({0x10, 0xFA}), Bytes({0x50, 0xFA}));
    EXPECT_EQ(bench.AnswerData({0x31, 0xFD}), Bytes({0x71, 0xFD}));
    EXPECT_EQ(bench.AnswerData({0x22, 0x21, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}),
              Bytes({0x62, 0x21, 0x05, 0x3C, 7 * 6 + 1, 7 * 7 + 1, 7 * 8 + 1}));
    EXPECT_EQ(bench.AnswerData({0x2E, 0x21, 0x07, 0x99, 0xFF, 0xFF, 0xFF}),
              Bytes({0x6E, 0x21, 0x07, 0x99, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bench.device.Unit().Cells()[7], 0x99);
    EXPECT_EQ(bench.AnswerData({0x20, 0x00}), Bytes({0x60}));
    EXPECT_FALSE(bench.device.Unit().Access());
    EXPECT_EQ(bench.AnswerData({0x2E, 0x21, 0x07, 0x11, 0xFF, 0xFF, 0xFF}), Bytes({0x7F, 0x2E, 0x33}));
    // A new start of communication leaves the session as well.
    EXPECT_EQ(bench.AnswerData({0x10, 0xFA}), Bytes({0x50, 0xFA}));
    EXPECT_EQ(bench.AnswerData({0x31, 0xFD}), Bytes({0x71, 0xFD}));
    EXPECT_EQ(bench.AnswerData({0x81}), Bytes({0xC1, 0xE9, 0x8F}));
    EXPECT_EQ(bench.device.Unit().Session(), 0);
    EXPECT_FALSE(bench.device.Unit().Access());
    EXPECT_TRUE(bench.Noted("solvik session refused"));
    EXPECT_TRUE(bench.Noted("solvik cell 07 = 99"));
}

// Component, prime and CO2 telegrams only in the default session; each is
// logged with its bytes.
TEST(SolvikUnit, ActuatorTelegramsNeedTheDefaultSession)
{
    Bench bench("solvik");
    const Bytes component = {0x30, 0x01, 0x06, 0x00, 0x00, 0x1E, 0x32};
    EXPECT_EQ(bench.AnswerData(component), Bytes({0x7F, 0x30, 0x22}));
    EXPECT_EQ(bench.AnswerData({0x10, 0x81}), Bytes({0x50, 0x81}));
    EXPECT_EQ(bench.AnswerData(component), Bytes({0x70, 0x01, 0x06}));
    EXPECT_EQ(bench.AnswerData({0x31, 0xFA, 0x0A, 0x14}), Bytes({0x71, 0xFA}));
    EXPECT_EQ(bench.AnswerData({0x31, 0xFB, 0x78}), Bytes({0x71, 0xFB}));
    EXPECT_TRUE(bench.Noted("solvik component 00 00 1E 32"));
    EXPECT_TRUE(bench.Noted("solvik prime 0A"));
    EXPECT_TRUE(bench.Noted("solvik co2 78"));
    Bench refusing("solvik co2-nak=1");
    refusing.AnswerData({0x10, 0x81});
    EXPECT_EQ(refusing.AnswerData({0x31, 0xFB, 0x78}), Bytes({0x7F, 0x31, 0x22}));
}

// Status requests refused first, then answered; clearing empties the list.
TEST(SolvikUnit, CodeStatusRefusalsAndClearing)
{
    Bench bench("solvik status-naks=1 codes=0C03:20,0C07:E0,0B01:40");
    EXPECT_EQ(bench.AnswerData({0x17, 0x0C, 0x03}), Bytes({0x7F, 0x17, 0x22}));
    EXPECT_EQ(bench.AnswerData({0x17, 0x0C, 0x07}), Bytes({0x57, 0x01, 0x0C, 0x07, 0xE0}));
    EXPECT_EQ(bench.AnswerData({0x18, 0x02, 0xFF, 0xFF}).size(), 2u + 3 * 3);
    EXPECT_EQ(bench.AnswerData({0x14, 0xFF, 0xFF}), Bytes({0x54, 0xFF, 0xFF}));
    EXPECT_EQ(bench.AnswerData({0x18, 0x02, 0xFF, 0xFF}), Bytes({0x58, 0x00}));
}

// B at 0x9A by default, A at 0x9C: each answers only its own address.
TEST(SolvikUnit, AnswersOnlyAtItsAddress)
{
    Bench b("solvik");
    EXPECT_FALSE(b.AnswerData({0x81}, 0x9A).empty());
    EXPECT_TRUE(b.AnswerData({0x81}, 0x9C).empty());
    Bench a("solvik address=0x9C");
    EXPECT_FALSE(a.AnswerData({0x81}, 0x9C).empty());
    EXPECT_TRUE(a.AnswerData({0x81}, 0x9A).empty());
}

TEST(SolvikUnit, FactoryMakesItAndRefusesBadWords)
{
    sim::LineConfig line;
    std::string error;
    EXPECT_NE(sim::MakeDeviceModel("solvik address=0x9C codes=none fault=badsum", line, error), nullptr) << error;
    for (const char* text : {"solvik codes=0C3:20", "solvik cell=1FF:00", "solvik bogus=1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sim::MakeDeviceModel(text, line, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
