// The Taskel and Dravik S units, built as the Orvik: what each answers
// beyond it (outputs, operating state, counter bytes, fault records and
// their numbering), their EEPROM sums and the cells and modes a write
// needs, and the words the factory takes for each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/kline_device.h"
#include "lib/line_model.h"
#include "lib/model_factory.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// Builds units by name through the model factory and talks to them over the simulated line.
// AnswerData frames a request, runs the line until it is idle and strips the frame from the
// answer; Cells and Write are built on it, so memory too is read and written over the wire. Modes
// and written cells persist in a Bench, and a test that needs a fresh unit makes another one. The
// tests compare answers, check the stored sums and try which requests and settings are refused.
constexpr SimTimeUs kStartUs = 1000000;
constexpr SimTimeUs kExchangeLimitUs = 5 * sim::kUsPerSecond;
constexpr std::uint8_t kUnit = 0x9D;
constexpr std::uint8_t kTester = 0x9A;
const Bytes kDiagOn = {0x10, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kDownload = {0x34, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The answer repeats 62 20 52 02 and carries the operating state behind it, at index 4.
const Bytes kState = {0x22, 0x20, 0x52, 0x02, 0xFF, 0xFF, 0xFF};

// A unit made by the factory from its text, on a line of its own.
struct Bench {
    explicit Bench(const std::string& text) : clock(kStartUs)
    {
        std::string error;
        // The factory fills config as well as making the model, so the line can be built only
        // after this call.
        model = sim::MakeDeviceModel(text, config, error);
        EXPECT_TRUE(model) << error;
        line.reset(new sim::LineModel(clock, *model, config));
        line->Start();
    }
    // The answer's data bytes; empty when there is none.
    Bytes AnswerData(const Bytes& data)
    {
        const Bytes telegram = sim::KLineDevice::Frame(kUnit, kTester, data);
        simtest::Captured got;
        line->OnTesterBytes(telegram.data(), telegram.size());
        simtest::RunUntilIdle(clock, *line, got, clock.NowUs() + kExchangeLimitUs);
        notes = got.Notes();
        const Bytes device = got.Bytes(LineEventKind::Device);
        // Three header bytes and the checksum make four; anything shorter would give an invalid
        // range below.
        if (device.size() < 4) return {};
        return Bytes(device.begin() + 3, device.end() - 1);
    }
    Bytes Cells(std::uint8_t first, int count)
    {
        Bytes cells;
        // A read returns four cells, so the loop steps by four. The counter is an int because
        // reading all 256 cells has to end at 256, which a byte cannot hold.
        for (int a = first; a < first + count; a += 4) {
            const Bytes answer = AnswerData({0x22, 0x21, static_cast<std::uint8_t>(a), 0xFF, 0xFF, 0xFF, 0xFF});
            // Skips the 62 21 and the cell number that stand before the four values.
            cells.insert(cells.end(), answer.begin() + 3, answer.end());
        }
        // Cuts off what the last block read too much: a request for one cell fetches four and
        // keeps the first.
        cells.resize(static_cast<std::size_t>(count));
        return cells;
    }
    // A granted write answers with 6E first, a refused one with 7F 2E and a code.
    Bytes Write(std::uint8_t a, std::uint8_t v) { return AnswerData({0x2E, 0x21, a, v, 0xFF, 0xFF, 0xFF}); }

    sim::ManualClock clock;
    sim::LineConfig config;
    std::unique_ptr<sim::DeviceModel> model;
    // Declared after clock and model, so it goes away before the two objects it was given.
    std::unique_ptr<sim::LineModel> line;
    std::vector<std::string> notes;
};

// The 16-bit sum of cells first..last, as the cells at checksum and
// checksum + 1 hold it (high byte first).
bool SumHolds(Bench& bench, int first, int last, int at)
{
    // Reads the whole memory in 64 requests, so the sum is checked on what the unit reports.
    const Bytes cells = bench.Cells(0, 256);
    unsigned sum = 0;
    for (int i = first; i <= last; i++) sum += cells[static_cast<std::size_t>(i)];
    return cells[static_cast<std::size_t>(at)] == ((sum >> 8) & 0xFF) &&
           cells[static_cast<std::size_t>(at + 1)] == (sum & 0xFF);
}

// model is the text for the factory, and so may carry settings behind the unit's name.
struct AnswerCase {
    const char* name;
    const char* model;
    Bytes request;
    Bytes answer;
};

TEST(SevenByteUnits, AnswerWhatTheyHaveBeyondTheOrvik)
{
    // Worked values: indicator 1 and relay 2 sit in fields of two bits, 1 + 2 * 4 = 0x09. The
    // supply is 0x3138 = 12600 mV, low byte first. Fault records of the draviks count from 0, so
    // with six faults the last is A1 05 and A1 06 gives the end marker, while the taskel is asked
    // for its first record with A1 01.
    const AnswerCase cases[] = {
        {"taskel outputs: indicator 1, relay 2", "taskel", {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1E, 0x04, 0x09, 0xFF, 0xFF, 0xFF}},
        {"taskel outputs hidden", "taskel hidden=outputs", {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"taskel state as set", "taskel state=0x12", kState, {0x62, 0x20, 0x52, 0x02, 0x12, 0xFF, 0xFF}},
        {"taskel counter bytes", "taskel", {0x22, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x22, 0x29, 0x2A, 0x2B, 0x16, 0x41}},
        {"taskel record 1 with its hour counter", "taskel", {0xA1, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x01, 0x03, 0x02, 0x40, 0x29, 0xFF}},
        {"draviks outputs: the probe's answer", "draviks", {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1E, 0x04, 0x09, 0xFF, 0xFF, 0xFF}},
        {"draviks A1 00 is the first record", "draviks", {0xA1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x00, 0x03, 0x02, 0x40, 0xFF, 0xFF}},
        {"draviks the sixth record is A1 05", "draviks faults=6", {0xA1, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x05, 0x08, 0x03, 0x80, 0xFF, 0xFF}},
        {"draviks after six the end marker", "draviks faults=6", {0xA1, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xE1, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"orvik has no outputs", "orvik", {0x22, 0x1E, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, {0x7F, 0x22, 0x11}},
        {"orvik supply voltage in millivolts", "orvik", {0x22, 0x1D, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x62, 0x1D, 0x01, 0x38, 0x31, 0xFF, 0xFF}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new unit for each case, as the settings differ and no case may see what another did.
        Bench bench(c.model);
        EXPECT_EQ(bench.AnswerData(c.request), c.answer);
    }
}

// 10 81 turns a Taskel that is off into its diagnostic state, where 2E 21
// writes once 34 01 was granted; 20 turns it off again. A running heater
// confirms 10 81 and runs on: nothing is written.
TEST(SevenByteUnits, TaskelWritesOnlyInItsDiagnosticStateWithDownloadMode)
{
    Bench off("taskel");
    EXPECT_EQ(off.Write(0x30, 0x5A), (Bytes{0x7F, 0x2E, 0x22}));
    EXPECT_EQ(off.AnswerData(kDiagOn)[0], 0x50);
    EXPECT_EQ(off.AnswerData(kState)[4], 0x26);
    // The same write is tried at three stages, so it is clear that neither condition suffices:
    // before anything, in the diagnostic state, and with download mode as well.
    EXPECT_EQ(off.Write(0x30, 0x5A), (Bytes{0x7F, 0x2E, 0x22})) << "the diagnostic state alone is not enough";
    EXPECT_EQ(off.AnswerData(kDownload)[0], 0x74);
    EXPECT_EQ(off.Write(0x30, 0x5A)[0], 0x6E);
    EXPECT_EQ(off.Cells(0x30, 1)[0], 0x5A);
    EXPECT_EQ(off.AnswerData({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x60);
    // Back in the off state, 0x01, where the unit was before 10 81.
    EXPECT_EQ(off.AnswerData(kState)[4], 0x01);

    Bench running("taskel state=0x12");
    EXPECT_EQ(running.AnswerData(kDiagOn)[0], 0x50);
    EXPECT_EQ(running.AnswerData(kDownload)[0], 0x74);
    EXPECT_EQ(running.AnswerData(kState)[4], 0x12);
    // Both requests were confirmed, yet the state is still 0x12, and it is the state that decides.
    // A positive answer to 10 81 is therefore no proof that writing is possible.
    EXPECT_EQ(running.Write(0x30, 0x5A), (Bytes{0x7F, 0x2E, 0x22}));

    // nak names a service to refuse, here with code 22 instead of the usual 74.
    Bench refusing("taskel nak=0x34");
    EXPECT_EQ(refusing.AnswerData(kDownload), (Bytes{0x7F, 0x34, 0x22}));
}

TEST(SevenByteUnits, DravikSWritesOnlyCells48To167)
{
    Bench bench("draviks");
    // Both modes are asked for first, so that the refusals below are about the cell number: their
    // code is 31, not the 22 of a missing mode.
    bench.AnswerData(kDiagOn);
    bench.AnswerData(kDownload);
    // 47 and 168 lie just outside the range, 48 and 167 are its first and last cells.
    EXPECT_EQ(bench.Write(47, 0x11), (Bytes{0x7F, 0x2E, 0x31}));
    EXPECT_EQ(bench.Write(168, 0x11), (Bytes{0x7F, 0x2E, 0x31}));
    EXPECT_EQ(bench.Write(48, 0x11)[0], 0x6E);
    EXPECT_EQ(bench.Write(167, 0x22)[0], 0x6E);
    EXPECT_EQ(bench.Cells(48, 1)[0], 0x11);
}

TEST(SevenByteUnits, EepromSumsAreSixteenBitHighByteFirst)
{
    Bench taskel("taskel");
    // The sum of cells 41 to 68 stands in 69 and 70, and the next block begins right behind it at
    // 71, with its sum in 239 and 240.
    EXPECT_TRUE(SumHolds(taskel, 41, 68, 69));
    EXPECT_TRUE(SumHolds(taskel, 71, 238, 239));
    // The sum cells 166 and 167 are themselves inside the range that can be written, so this check
    // needs a unit nobody has written to.
    Bench draviks("draviks");
    EXPECT_TRUE(SumHolds(draviks, 48, 165, 166));
}

TEST(SevenByteUnits, FactoryTakesEachUnitsWordsOnly)
{
    struct Case {
        const char* text;
        bool made;
    };
    // The same word can be right for one unit and wrong for another: state belongs to the taskel,
    // hidden=outputs to the taskel and the draviks but not the orvik. 0x100 is refused because the
    // state is a single byte.
    const Case cases[] = {
        {"taskel state=0x26 hidden=outputs faults=3 nak=0x34", true},
        {"draviks faults=6 hidden=outputs fault=late", true},
        {"orvik state=1", false},
        {"orvik hidden=outputs", false},
        {"draviks state=1", false},
        {"taskel state=0x100", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim::LineConfig line;
        std::string error;
        EXPECT_EQ(sim::MakeDeviceModel(c.text, line, error) != nullptr, c.made) << error;
    }
}

}  // namespace
