// The Miralro unit on the K-Line family base: the security access with its
// placeholder key (a fresh seed and the access withdrawn at every start of
// communication), the refusal of everything else before the access, its
// answers and knobs, the fault list and details, the outputs with the
// refresh noted, and the unit that falls silent after an output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kline_bench.h"
#include "lib/miralro_unit.h"

namespace {

using simtest::Bytes;
using simtest::Captured;

constexpr std::uint8_t kUnit = 0x51;
constexpr std::uint8_t kTester = 0xF1;

sim::MiralroConfig Parse(const std::string& text)
{
    sim::MiralroConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseMiralroConfig(text, config, error)) << error;
    return config;
}

struct MiralroBench {
    explicit MiralroBench(const std::string& text = "miralro")
        : config(Parse(text)), device(config), bench(device, sim::KLineLine(config.family), kUnit, kTester)
    {
    }
    // 81, the seed and the key the placeholder makes of it.
    void PassAccess()
    {
        bench.Answer({0x81});
        const Bytes seed = bench.Answer({0x27, 0x05});
        ASSERT_EQ(4u, seed.size());
        const std::uint16_t key = sim::MiralroUnitKey(static_cast<std::uint16_t>((seed[2] << 8) | seed[3]));
        ASSERT_EQ((Bytes{0x67, 0x06}), bench.Answer({0x27, 0x06, std::uint8_t(key >> 8), std::uint8_t(key)}));
    }
    sim::MiralroConfig config;
    sim::MiralroDevice device;
    simtest::KLineBench bench;
};

int CountNotes(const Captured& got, const std::string& note)
{
    const std::vector<std::string> notes = got.Notes();
    return static_cast<int>(std::count(notes.begin(), notes.end(), note));
}

// The placeholder: the seed's bytes swapped, XOR 5A 3C, plus 1B 07.
TEST(MiralroUnit, PlaceholderKey)
{
    EXPECT_EQ(0x8935, sim::MiralroUnitKey(0x1234));
    EXPECT_EQ(0x7543, sim::MiralroUnitKey(0x0000));
    EXPECT_EQ(0xC0CA, sim::MiralroUnitKey(0xFFFF));
}

TEST(MiralroUnit, SecurityAccessAtEveryConnection)
{
    MiralroBench m("miralro seed=0x1234");
    EXPECT_EQ((Bytes{0xC1, 0xE9, 0x8F}), m.bench.Answer({0x81}));
    EXPECT_EQ((Bytes{0x7F, 0x21, 0x33}), m.bench.Answer({0x21, 0x36})) << "refused before the access";
    EXPECT_EQ((Bytes{0x67, 0x05, 0x12, 0x34}), m.bench.Answer({0x27, 0x05}));
    EXPECT_EQ((Bytes{0x7F, 0x27, 0x35}), m.bench.Answer({0x27, 0x06, 0x89, 0x36})) << "a wrong key";
    EXPECT_EQ((Bytes{0x67, 0x06}), m.bench.Answer({0x27, 0x06, 0x89, 0x35}));
    EXPECT_EQ((Bytes{0x61, 0x36, 120}), m.bench.Answer({0x21, 0x36}));
    m.bench.Answer({0x81});
    EXPECT_EQ((Bytes{0x7F, 0x21, 0x33}), m.bench.Answer({0x21, 0x36})) << "a new connection needs a new access";
    EXPECT_EQ((Bytes{0x67, 0x05, 0x12, 0x35}), m.bench.Answer({0x27, 0x05})) << "another seed";
    EXPECT_EQ((Bytes{0x7F, 0x27, 0x35}), m.bench.Answer({0x27, 0x06, 0x89, 0x35})) << "the old key";

    MiralroBench refusing("miralro refuse-key=1");
    refusing.bench.Answer({0x81});
    const Bytes seed = refusing.bench.Answer({0x27, 0x05});
    const std::uint16_t key = sim::MiralroUnitKey(static_cast<std::uint16_t>((seed[2] << 8) | seed[3]));
    EXPECT_EQ((Bytes{0x7F, 0x27, 0x35}), refusing.bench.Answer({0x27, 0x06, std::uint8_t(key >> 8), std::uint8_t(key)}));
}

TEST(MiralroUnit, AnswersItsServicesAfterTheAccess)
{
    struct Case {
        const char* name;
        const char* model;
        Bytes request;
        Bytes answer;
    };
    const Case cases[] = {
        {"identification", "miralro", {0x1A, 0x80},
         {0x5A, 0x80, 'M', 'R', '4', '7', '1', '1', '-', '0', '5', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"data-set id, zero-filled", "miralro", {0x1A, 0x94},
         {0x5A, 0x94, 'D', 'S', '-', '0', '8', '1', '5', 0, 0, 0, 0}},
        {"versions", "miralro hw-version=9", {0x1A, 0x93}, {0x5A, 0x93, 9}},
        {"values", "miralro temp-raw=145 state=0x50", {0x21, 0x81}, {0x61, 0x81, 0, 145, 30, 180, 150, 0x50}},
        {"busy values", "miralro busy-values=all", {0x21, 0x81}, {0x7F, 0x21, 0x21}},
        {"outputs", "miralro fan-raw=255 pump-divisor=25 inputs=0x40", {0x21, 0x82},
         {0x61, 0x82, 0, 255, 40, 0, 25, 0x0B, 0x40}},
        {"fault list", "miralro faults=2", {0x18, 0xFA, 0x00, 0x00}, {0x58, 2, 0x18, 0x01, 0x24, 0x18, 0x22, 0x01}},
        {"fault details", "miralro faults=2", {0x17, 0x18, 0x22},
         {0x57, 0x00, 0x18, 0x22, 0x01, 2, 177, 0, 180, 1, 0, 1}},
        {"details of a code not stored", "miralro faults=2", {0x17, 0x10, 0x00}, {0x7F, 0x17, 0x31}},
        {"CO2 written", "miralro", {0x3B, 0x36, 0x00, 0x77}, {0x7B, 0x36}},
        {"CO2 refused", "miralro co2-nak=0x22", {0x3B, 0x36, 0x00, 0x77}, {0x7F, 0x3B, 0x22}},
        {"block request", "miralro", {0x31, 0x03}, {0x71, 0x31, 0x23}},
        {"unknown service", "miralro", {0x22, 0x01}, {0x7F, 0x22, 0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiralroBench m(c.model);
        m.PassAccess();
        EXPECT_EQ(c.answer, m.bench.Answer(c.request));
    }
}

// Each output request is noted; one that switches on what is on already is
// a refresh.
TEST(MiralroUnit, NotesOutputsAndTheirRefresh)
{
    MiralroBench m;
    m.PassAccess();
    EXPECT_EQ(1, CountNotes(m.bench.Request({0x30, 0x02, 0x07, 0x01}), "miralro output 02 on"));
    EXPECT_EQ(1, CountNotes(m.bench.Request({0x30, 0x02, 0x07, 0x01}), "miralro output 02 on (refresh)"));
    EXPECT_EQ(1, CountNotes(m.bench.Request({0x30, 0x1F, 0x07, 0x00}), "miralro output 1F off"));
    EXPECT_EQ(1, CountNotes(m.bench.Request({0x30, 0x02, 0x07, 0x01}), "miralro output 02 on"));
}

// After the output it names the unit answers nothing, and still notes what
// it hears.
TEST(MiralroUnit, FallsSilentAfterTheOutput)
{
    MiralroBench m("miralro mute-after-output=0x28");
    m.PassAccess();
    EXPECT_EQ((Bytes{0x70, 0x28, 0x07, 0x01}), m.bench.Answer({0x30, 0x28, 0x07, 0x01}));
    EXPECT_TRUE(m.bench.Answer({0x21, 0x81}).empty());
    const Captured got = m.bench.Request({0x30, 0x28, 0x07, 0x00});
    EXPECT_EQ(1, CountNotes(got, "miralro output 28 off"));
    EXPECT_TRUE(m.bench.Telegrams(got).empty());
}

}  // namespace
