// The Rulmax unit on the K-Line family base: its answers with seven data
// bytes, the variant by test-program number, the session that moves its
// state to KOMP, the write gate, the routine's switch bytes in the actuator
// fields, the sensor word set while it runs, the link lost after the
// pump-pressure routine, and the model factory by text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/kline_device.h"
#include "lib/line_model.h"
#include "lib/model_factory.h"
#include "lib/rulmax_unit.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// Sends service requests to a simulated heater unit over the simulated line and compares the
// answers, the notes and the unit's cells. Exchange frames the data bytes and runs the line until
// it is idle; AnswerData goes through it and hands back the bare data of a well-formed answer.
// Tests look at the unit's state by asking for it over the wire, and in one test also by reading
// the cells directly. State, sessions and mutes persist within a Bench, so the requests of a test
// depend on those before them.
constexpr SimTimeUs kStartUs = 1000000;
constexpr SimTimeUs kExchangeLimitUs = 5 * sim::kUsPerSecond;
constexpr std::uint8_t kUnit = 0x9D;
constexpr std::uint8_t kTester = 0xF1;

// Runs inside the Bench initializer list; a parse error is recorded as a failure but does not end
// the test.
sim::RulmaxConfig Parse(const std::string& text)
{
    sim::RulmaxConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseRulmaxConfig(text, config, error)) << error;
    return config;
}

struct Bench {
    // config is declared first because the device and the line settings are taken from it, and
    // line is declared last because it is handed the clock and the device.
    explicit Bench(const std::string& text)
        : config(Parse(text)), clock(kStartUs), device(config), line(clock, device, sim::KLineLine(config.family))
    {
        line.Start();
    }
    simtest::Captured Exchange(const Bytes& data)
    {
        simtest::Captured mine;
        // The request is addressed to the unit with the tester as sender; the answer must carry
        // the two addresses the other way round.
        const Bytes telegram = sim::KLineDevice::Frame(kUnit, kTester, data);
        line.OnTesterBytes(telegram.data(), telegram.size());
        simtest::RunUntilIdle(clock, line, mine, clock.NowUs() + kExchangeLimitUs);
        return mine;
    }
    // The answer's data bytes after checking the frame; empty when none.
    Bytes AnswerData(const Bytes& data)
    {
        const Bytes got = Exchange(data).Bytes(LineEventKind::Device);
        // The size test comes first so that the subtraction cannot wrap and the indexes exist.
        // Three header bytes and the checksum make four, so seven data bytes give 11 in total and
        // a first byte of 0x87.
        if (got.size() < 4 || got[0] != 0x80 + got.size() - 4 || got[1] != kTester || got[2] != kUnit) return {};
        std::uint8_t sum = 0;
        // Adds up everything but the last byte, modulo 256, which has to equal that last byte.
        for (std::size_t i = 0; i + 1 < got.size(); i++) sum = static_cast<std::uint8_t>(sum + got[i]);
        // A bad frame and no answer look the same to the caller: both are empty.
        if (sum != got.back()) return {};
        return Bytes(got.begin() + 3, got.end() - 1);
    }
    sim::RulmaxConfig config;
    sim::ManualClock clock;
    sim::RulmaxDevice device;
    sim::LineModel line;
};

bool HasNote(const simtest::Captured& got, const std::string& note)
{
    const std::vector<std::string> notes = got.Notes();
    // The whole note has to match, not a part of it.
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

// Requests are filled up with FF to seven data bytes. In the answers to both of these the first
// value stands at index 3, after the service byte and the two bytes that name the field.
const Bytes kState = {0x22, 0x1D, 0x06, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kActuators = {0x22, 0x1E, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};

TEST(RulmaxUnit, AnswersItsServicesWithSevenDataBytes)
{
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
    };
    // A positive answer starts with the request's service byte plus 0x40, such as 22 to 62 or A1
    // to E1. The refusal is 7F, the refused service and a code, and is not filled up to seven
    // bytes. Worked values: 13.1 V is 131 tenths, 0x83; 1234 hours are 04 D2 and 56 minutes 38.
    const Case cases[] = {
        {"start communication: key bytes CD 04", {0x81}, {0xC1, 0xCD, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"test program 5, week/year, HW and SW version", {0x21, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x61, 0x03, 0x05, 0x27, 0x19, 0x25, 0x12}},
        {"identification from cells 0..3", {0x22, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x21, 0x00, 0x56, 0x34, 0x12, 0x18}},
        {"sensor word 250 then supply 13.1 V, low bytes first", {0x22, 0x1D, 0x02, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1D, 0x02, 0xFA, 0x00, 0x83, 0x00}},
        {"state 0x16 and 45 degrees", kState, {0x62, 0x1D, 0x06, 0x16, 0x00, 0x2D, 0x00}},
        {"indicators hidden: every field 3", {0x22, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1E, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"operating hours 1234:56, hours high byte first", {0x22, 0x22, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x22, 0x00, 0x04, 0xD2, 0x38, 0xFF}},
        {"start count in 24 bits", {0x22, 0x22, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, {0x62, 0x22, 0x03, 0x01, 0x23, 0x45, 0xFF}},
        {"first fault record: type 3, qualifier 1, counter 1", {0xA1, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x01, 0x03, 0x01, 0x00, 0x01, 0xFF}},
        {"after the last record the end marker", {0xA1, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"tester present", {0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"an unknown field", {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, {0x7F, 0x22, 0x12}},
    };
    // One unit serves all cases, so the settings are chosen not to disturb each other: hiding the
    // indicators shows in field 1E 03, and a single fault makes A1 02 return the end marker.
    Bench bench("rulmax program=5 state=0x16 sensor-raw=250 hidden=indicators faults=1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bench.AnswerData(c.request), c.answer);
    }
}

TEST(RulmaxUnit, SessionMovesTheStateToKompAndTheWriteWaitsForItAndDownload)
{
    // Starting from state 0 makes the change to 0x30, and the way back, visible.
    Bench bench("rulmax state=0x00");
    const auto& cells = bench.device.Unit().Cells();
    std::uint16_t sum = 0;
    // The 43 cells can add up to at most 43 * 255 = 10965, so the 16-bit sum cannot wrap.
    for (int i = 0; i <= 0x2A; i++) sum = static_cast<std::uint16_t>(sum + cells[i]);
    EXPECT_EQ(cells[0x2B] | (cells[0x2C] << 8), sum) << "kind 4: 16-bit sum of 0..0x2A, low byte first";

    const Bytes write = {0x2E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bench.AnswerData(kState)[3], 0x00);
    EXPECT_EQ(bench.AnswerData({0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x74);
    EXPECT_EQ(bench.AnswerData(write), (Bytes{0x7F, 0x2E, 0x22})) << "download mode alone is not enough";
    // Download mode was granted before this session began and still counts: the write below
    // succeeds without asking for it again.
    EXPECT_EQ(bench.AnswerData({0x10, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x50);
    EXPECT_EQ(bench.AnswerData(kState)[3], 0x30) << "KOMP";
    EXPECT_EQ(bench.AnswerData(write), (Bytes{0x6E, 0x21, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF}));
    // Cell 0x0A is read from the model itself, so the check does not rest on the unit's own
    // answer.
    EXPECT_EQ(bench.device.Unit().Cells()[10], 0x5A);
    EXPECT_EQ(bench.AnswerData({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x60);
    EXPECT_EQ(bench.AnswerData(kState)[3], 0x00) << "back to its own state";
}

TEST(RulmaxUnit, RoutineSwitchesShowInTheActuatorsAndAreLogged)
{
    Bench bench("rulmax");
    const simtest::Captured got = bench.Exchange({0x31, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00});
    // The note repeats the request's data bytes in hex.
    EXPECT_TRUE(HasNote(got, "rulmax routine 31 02 00 01 00 03 00"));
    // Fan (bits 0-1) and solenoid valve (bits 6-7) on.
    EXPECT_EQ(bench.AnswerData(kActuators), (Bytes{0x62, 0x1E, 0x02, 0x41, 0xFF, 0xFF, 0xFF}));
    bench.AnswerData({0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Switches set to zero clear the fields again. 0x41 before was 01 00 00 01 in fields of two
    // bits; now all four are 00.
    EXPECT_EQ(bench.AnswerData(kActuators)[3], 0x00);
}

TEST(RulmaxUnit, SensorWordIsSetWhileItRuns)
{
    Bench bench("rulmax sensor-raw=128");
    const Bytes sensor = {0x22, 0x1D, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bench.AnswerData(sensor)[3], 0x80);
    // The word goes out low byte first (FA 00) while the note prints it as a number, 00FA. Index 3
    // of the read below is therefore the low byte, 0xFA or 250.
    const simtest::Captured got = bench.Exchange({0x3B, 0x1D, 0x02, 0xFA, 0x00, 0xFF, 0xFF});
    EXPECT_TRUE(HasNote(got, "rulmax sensor 00FA"));
    EXPECT_EQ(bench.AnswerData(sensor)[3], 0xFA);
}

TEST(RulmaxUnit, MutedAfterThePumpTestRoutineTheLinkIsLost)
{
    Bench bench("rulmax mute-after-test=1");
    // The order matters: once the link is lost this bench answers nothing more, so the harmless
    // component has to be tried first.
    EXPECT_FALSE(bench.AnswerData({0x31, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00}).empty()) << "another component";
    EXPECT_FALSE(bench.AnswerData({0x31, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00}).empty()) << "the routine is answered";
    EXPECT_TRUE(bench.AnswerData({0x31, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}).empty());
    // A plain read is unanswered too, which shows that the whole link is gone and not just the
    // routine.
    EXPECT_TRUE(bench.AnswerData(kState).empty());
}

TEST(RulmaxUnit, FactoryMakesItByText)
{
    struct Case {
        const char* text;
        bool made;
    };
    // Refused are an unknown name for a known setting, a value that is no number and an unknown
    // setting.
    const Case cases[] = {
        {"rulmax program=3 sensor-raw=250 mute-after-test=1 fault=late", true},
        {"rulmax hidden=fuse", true},
        {"rulmax hidden=lamps", false},
        {"rulmax program=x", false},
        {"rulmax colour=red", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim::LineConfig line;
        std::string error;
        auto model = sim::MakeDeviceModel(c.text, line, error);
        EXPECT_EQ(model != nullptr, c.made) << error;
        if (c.made) {
            // The line settings are checked where a model was made; the factory fills them in
            // through its second argument.
            EXPECT_EQ(line.baud, 10400u);
        }
    }
}

}  // namespace
