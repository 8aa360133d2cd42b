// The K-Line family base beyond one answer per request: answers of several
// telegrams with their own quiet times, the raw block mode with its cells
// and fault knobs, and line settings other than 10400 Bd 8N1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kline_bench.h"
#include "lib/kline_device.h"
#include "lib/model_factory.h"
#include "lib/orvik_unit.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using simtest::Bytes;
using simtest::Captured;

constexpr std::uint8_t kUnit = 0x51;
constexpr std::uint8_t kTester = 0xF1;
// The unit's reply delay when its words set none. No test here sets one, so this has to agree with
// the parser's default.
constexpr SimTimeUs kReplyDelayUs = 25 * sim::kUsPerMs;
constexpr SimTimeUs kSecondGapUs = 30 * sim::kUsPerMs;
constexpr SimTimeUs kThirdGapUs = 45 * sim::kUsPerMs;
constexpr SimTimeUs kOneMsUs = sim::kUsPerMs;
constexpr std::uint8_t kStream = 0x10;      // the test unit answers three telegrams
constexpr std::uint8_t kEnterBlock = 0x31;  // the test unit answers 71 and enters block mode
constexpr std::uint8_t kPlain = 0x22;       // the test unit answers 62

// Answers a request with its service + 0x40, 10 with three telegrams, and
// 31 by entering block mode.
class TestUnit : public sim::KLineUnit {
public:
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request, std::vector<std::string>&) override
    {
        return {static_cast<std::uint8_t>(request[0] + 0x40)};
    }
    sim::KLineAnswer Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes) override
    {
        sim::KLineAnswer answer;
        if (request[0] == kStream) {
            // Each telegram carries the quiet time before it. The first one's 0 still leaves the
            // normal reply delay of 25 ms in front of it, as the first stream test measures.
            answer.telegrams = {{{0x50, 0x01}, 0}, {{0x50, 0x02}, kSecondGapUs}, {{0x50, 0x03}, kThirdGapUs}};
            return answer;
        }
        answer = KLineUnit::Answers(request, notes);
        // Only a wish attached to the answer: the device enters block mode when it sends the
        // answer, so a silenced 71 leaves it in ISO mode.
        answer.enterBlockMode = request[0] == kEnterBlock;
        return answer;
    }
};

// The family's words as a unit's parser takes them.
sim::KLineFamilyConfig Family(const std::string& words)
{
    // The address has to equal kUnit, which the bench sends to. Only the family part of the parsed
    // config is handed on.
    sim::OrvikConfig parsed;
    std::string error;
    // An ASSERT cannot stand in a function that returns a value, so a parse error is recorded and
    // the test goes on with the config as it is.
    EXPECT_TRUE(sim::ParseOrvikConfig("orvik address=0x51 " + words, parsed, error)) << error;
    return parsed.family;
}

// A device driven by the test unit, with the bench as its tester. TestUnit has no code for block
// telegrams: the device answers those itself.
struct FamilyBench {
    explicit FamilyBench(const std::string& words = "")
        : config(Family(words)), device(config, unit), bench(device, sim::KLineLine(config), kUnit, kTester)
    {
    }
    // Puts the unit into block mode.
    ::testing::AssertionResult EnterBlock()
    {
        if (bench.Answer({kEnterBlock}) != Bytes{0x71}) return ::testing::AssertionFailure() << "no 71";
        if (!device.InBlockMode()) return ::testing::AssertionFailure() << "not in block mode";
        return ::testing::AssertionSuccess();
    }

    sim::KLineFamilyConfig config;
    TestUnit unit;
    sim::KLineDevice device;
    simtest::KLineBench bench;
};

std::vector<std::string> Notes(const std::vector<Captured>& gots)
{
    std::vector<std::string> notes;
    for (const Captured& got : gots)
        for (const std::string& n : got.Notes()) notes.push_back(n);
    return notes;
}

// The default cell image: 13 i + 7, so a read of the wrong cell shows.
std::uint8_t DefaultCell(std::uint8_t cell) { return static_cast<std::uint8_t>(cell * 13 + 7); }

TEST(KLineFamilyStream, TelegramsGoAfterTheirOwnQuietTimeFromTheOneBefore)
{
    FamilyBench f;
    const Captured got = f.bench.Request({kStream});
    const std::vector<simtest::SeenTelegram> t = f.bench.Telegrams(got);
    ASSERT_EQ(3u, t.size());
    EXPECT_EQ((Bytes{0x50, 0x01}), f.bench.DataOf(t[0].bytes));
    EXPECT_EQ((Bytes{0x50, 0x02}), f.bench.DataOf(t[1].bytes));
    EXPECT_EQ((Bytes{0x50, 0x03}), f.bench.DataOf(t[2].bytes));
    const SimTimeUs requestEndUs = got.Times(LineEventKind::Echo).back();
    EXPECT_EQ(kReplyDelayUs, t[0].startUs - requestEndUs);
    // Quiet time counts from the end of one telegram to the start of the next, so the bytes' own
    // time on the line is not part of it.
    EXPECT_EQ(kSecondGapUs, t[1].startUs - t[0].endUs);
    EXPECT_EQ(kThirdGapUs, t[2].startUs - t[1].endUs);
}

TEST(KLineFamilyStream, ANewRequestOrAWakeupDropsTheRestOfTheStream)
{
    {
        SCOPED_TRACE("new request after the first telegram");
        FamilyBench f;
        f.bench.Write(sim::KLineDevice::Frame(kUnit, kTester, {kStream}));
        // The request is 5 bytes and the first telegram 6. The 25 ms and 20 byte times, about 19
        // ms at 10400 Bd, therefore let the first telegram end and stop before the second, which
        // comes 30 ms after it.
        const Captured first = f.bench.Run(f.bench.Clock().NowUs() + kReplyDelayUs + 20 * f.bench.ByteUs());
        ASSERT_EQ(1u, f.bench.Telegrams(first).size());
        const std::vector<Bytes> rest = f.bench.Answers({kPlain});
        EXPECT_EQ((std::vector<Bytes>{{0x62}}), rest) << "the new request's answer only";
    }
    {
        SCOPED_TRACE("wake-up after the first telegram");
        FamilyBench f;
        f.bench.Write(sim::KLineDevice::Frame(kUnit, kTester, {kStream}));
        f.bench.Run(f.bench.Clock().NowUs() + kReplyDelayUs + 20 * f.bench.ByteUs());
        const Captured after = f.bench.Wakeup();
        EXPECT_TRUE(after.Bytes(LineEventKind::Device).empty());
    }
}

TEST(KLineFamilyStream, KnobsBreakEveryTelegramOfTheStream)
{
    FamilyBench f("fault=badsum");
    const std::vector<simtest::SeenTelegram> t = f.bench.Telegrams(f.bench.Request({kStream}));
    // Checked before the loop, which would pass on an empty list. DataOf gives nothing for a
    // telegram with a wrong checksum, while Telegrams still counts it.
    ASSERT_EQ(3u, t.size());
    for (const simtest::SeenTelegram& one : t) EXPECT_TRUE(f.bench.DataOf(one.bytes).empty()) << "sum spoilt";
    FamilyBench silent("fault=silence");
    EXPECT_TRUE(silent.bench.Request({kStream}).Bytes(LineEventKind::Device).empty());
}

TEST(KLineFamilyBlock, ReadsWritesAndLeavesOnlyOnTheExitTelegram)
{
    FamilyBench f;
    ASSERT_TRUE(f.EnterBlock());
    std::vector<Captured> gots;
    // Keeps each capture for the note check at the end. The lambda returns a copy, so read stays
    // valid when a later push_back moves the vector's contents.
    const auto send = [&](const Bytes& bytes) {
        gots.push_back(f.bench.Send(bytes));
        return gots.back();
    };
    const Captured read = send({0x03, 0x05, 0x00});
    EXPECT_EQ((Bytes{0x03, 0x05, 0x00}), read.Bytes(LineEventKind::Echo)) << "the tester hears its bytes";
    // Cell 05 holds 5 * 13 + 7 = 72, which is 48 hex.
    EXPECT_EQ((Bytes{DefaultCell(0x05)}), read.Bytes(LineEventKind::Device));
    // 1B FF FF is answered by its own first byte and noted as begin write. The knob cases below
    // write without it, so a write does not depend on it.
    EXPECT_EQ((Bytes{0x1B}), send({0x1B, 0xFF, 0xFF}).Bytes(LineEventKind::Device));
    EXPECT_EQ((Bytes{0x3C}), send({0x04, 0x05, 0x3C}).Bytes(LineEventKind::Device));
    EXPECT_EQ((Bytes{0x3C}), send({0x03, 0x05, 0x00}).Bytes(LineEventKind::Device));
    EXPECT_EQ(0x3C, f.device.Cells()[0x05]);
    EXPECT_EQ(DefaultCell(0x06), f.device.Cells()[0x06]) << "only the written cell moved";
    // The frame is 81 51 F1 22 E5. In threes that is an unknown telegram and two bytes left over,
    // which have to be dropped: kept, they would take the first 09 of the exit and the unit would
    // stay in block mode.
    EXPECT_TRUE(send(sim::KLineDevice::Frame(kUnit, kTester, {kPlain})).Bytes(LineEventKind::Device).empty())
        << "no ISO telegrams in block mode";
    EXPECT_TRUE(send({0x09, 0x09, 0x09}).Bytes(LineEventKind::Device).empty()) << "the exit is not answered";
    EXPECT_FALSE(f.device.InBlockMode());
    EXPECT_EQ((Bytes{0x62}), f.bench.Answer({kPlain})) << "ISO telegrams again";

    const std::vector<std::string> expected = {
        "block read 05", "block begin write", "block write 05 3C", "block read 05",
        "block telegram unknown: 81 51 F1", "block telegram cut short: 22 E5", "block exit"};
    EXPECT_EQ(expected, Notes(gots));
}

TEST(KLineFamilyBlock, APartialTelegramIsDroppedAfterTheInterByteTimeOut)
{
    FamilyBench f;
    ASSERT_TRUE(f.EnterBlock());
    const Captured partial = f.bench.Send({0x03, 0x05});
    EXPECT_TRUE(partial.Bytes(LineEventKind::Device).empty());
    // Had 03 05 been kept, the unit would see 03 05 03 and read cell 05. The note on the dropped
    // bytes turns up in this capture.
    const Captured next = f.bench.Send({0x03, 0x06, 0x00});
    EXPECT_EQ((Bytes{DefaultCell(0x06)}), next.Bytes(LineEventKind::Device));
    EXPECT_EQ((std::vector<std::string>{"block telegram cut short: 03 05", "block read 06"}), next.Notes());
}

TEST(KLineFamilyBlock, AWakeupEndsBlockModeAndSilenceKeepsTheUnitOutOfIt)
{
    FamilyBench f;
    ASSERT_TRUE(f.EnterBlock());
    f.bench.Wakeup();
    EXPECT_FALSE(f.device.InBlockMode());
    EXPECT_EQ((Bytes{0x62}), f.bench.Answer({kPlain}));

    FamilyBench silent("fault=silence fault-service=0x31");
    EXPECT_TRUE(silent.bench.Answers({kEnterBlock}).empty());
    EXPECT_FALSE(silent.device.InBlockMode()) << "an answer not sent enters nothing";
}

TEST(KLineFamilyBlock, CellsComeFromTheImageAndTheCellWords)
{
    FamilyBench f("cell=05:3C cell=0xFF:0x01");
    EXPECT_EQ(0x3C, f.device.Cells()[0x05]);
    EXPECT_EQ(0x01, f.device.Cells()[0xFF]);
    EXPECT_EQ(DefaultCell(0x06), f.device.Cells()[0x06]);
    // Marks by value, not by cell: 256 marks mean no two cells are alike. 13 is odd, so 13 i + 7
    // modulo 256 takes each value once.
    std::vector<bool> seen(256, false);
    FamilyBench plain;
    for (std::uint8_t value : plain.device.Cells()) seen[value] = true;
    EXPECT_EQ(256, std::count(seen.begin(), seen.end(), true)) << "every cell of the default image differs";
}

// One block telegram the tester sends and what it hears of it.
struct BlockStep {
    Bytes telegram;
    Bytes echo;
    Bytes answer;
};

struct BlockKnobCase {
    const char* name;
    const char* knobs;
    std::vector<BlockStep> steps;
    std::uint8_t cell05;   // cell 05 afterwards
};

TEST(KLineFamilyBlock, KnobsSpoilTheTelegramsTheyMayHitAndThenLeaveThemClean)
{
    const Bytes read05 = {0x03, 0x05, 0x00};
    const Bytes read06 = {0x03, 0x06, 0x00};
    const Bytes write05 = {0x04, 0x05, 0x3C};
    const Bytes exit = {0x09, 0x09, 0x09};
    const std::uint8_t v05 = DefaultCell(0x05);
    // In the bad write cases C3 is 3C inverted, and the cell keeps its old value. A knob set to
    // all, or a bad write without a count, hits every time; a count of 1 hits once.
    const BlockKnobCase cases[] = {
        {"cut echo once: the unit heard only the first byte, the retry is clean", "block-cutecho=1",
         {{read05, {0x03}, {}}, {read05, read05, {v05}}}, v05},
        {"wrong echo once: the last byte echoes inverted, no answer", "block-wrongecho=1",
         {{read05, {0x03, 0x05, 0xFF}, {}}, {read05, read05, {v05}}}, v05},
        {"silence twice, then the third try is answered", "block-silence=2",
         {{read05, read05, {}}, {read05, read05, {}}, {read05, read05, {v05}}}, v05},
        {"silence always; a silent write is still carried out", "block-silence=all",
         {{read05, read05, {}}, {write05, write05, {}}, {read05, read05, {}}}, 0x3C},
        {"one knob per telegram: the cut first, then the silence", "block-cutecho=1 block-silence=1",
         {{read05, {0x03}, {}}, {read05, read05, {}}, {read05, read05, {v05}}}, v05},
        {"bad write at its cell, every time; other cells are written", "block-badwrite=05",
         {{write05, write05, {0xC3}}, {write05, write05, {0xC3}}, {{0x04, 0x06, 0x3C}, {0x04, 0x06, 0x3C}, {0x3C}}},
         v05},
        {"bad write once, then the write takes", "block-badwrite=0x05:1",
         {{write05, write05, {0xC3}}, {write05, write05, {0x3C}}}, 0x3C},
        {"the knob cell limits the knobs to its reads and writes", "block-silence=all block-cell=06",
         {{read05, read05, {v05}}, {read06, read06, {}}, {{0x1B, 0xFF, 0xFF}, {0x1B, 0xFF, 0xFF}, {0x1B}}}, v05},
        {"the exit telegram is never spoilt", "block-cutecho=all block-wrongecho=all", {{exit, exit, {}}}, v05},
    };
    for (const BlockKnobCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench per case, so counts and cells start afresh. The block knobs do not touch the
        // ISO exchange that enters block mode: with block-silence=all the 71 still comes.
        FamilyBench f(c.knobs);
        ASSERT_TRUE(f.EnterBlock());
        for (const BlockStep& step : c.steps) {
            const Captured got = f.bench.Send(step.telegram);
            EXPECT_EQ(step.echo, got.Bytes(LineEventKind::Echo));
            EXPECT_EQ(step.answer, got.Bytes(LineEventKind::Device));
        }
        EXPECT_EQ(c.cell05, f.device.Cells()[0x05]);
    }
}

TEST(KLineFamilyBlock, SpoiltTelegramsAreNotedAsSuch)
{
    FamilyBench f("block-cutecho=1 block-wrongecho=1 block-silence=1 block-badwrite=05:1");
    ASSERT_TRUE(f.EnterBlock());
    std::vector<Captured> gots;
    // The reads use up the cut, the wrong echo and the silence in turn, one knob each. They leave
    // the bad write alone, so it meets the first write and the second one takes.
    for (const Bytes& t : std::vector<Bytes>{{0x03, 0x05, 0x00}, {0x03, 0x05, 0x00}, {0x03, 0x05, 0x00},
                                            {0x04, 0x05, 0x3C}, {0x04, 0x05, 0x3C}})
        gots.push_back(f.bench.Send(t));
    // Five telegrams make six notes: the silent read is carried out and noted as a read before its
    // answer is held back.
    const std::vector<std::string> expected = {
        "block echo cut: 03 05", "block echo spoilt: 03 05 00", "block read 05", "block silent to 03 05 00",
        "block write 05 3C failed", "block write 05 3C"};
    EXPECT_EQ(expected, Notes(gots));
}

TEST(KLineFamilyLine, BaudAndFormatWordsSetTheLineAndPaceTheAnswer)
{
    struct Case {
        const char* words;
        std::uint32_t baud;
        std::uint32_t bitsPerByte;
    };
    // The bits per byte are start, 8 data, parity if there is one, and stop: 8E1 is 1 + 8 + 1 + 1
    // = 11 and 8N2 is 1 + 8 + 2 = 11.
    const Case cases[] = {
        {"", 10400, 10},
        {"baud=9600 format=8E1", 9600, 11},
        {"format=8N2", 10400, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        FamilyBench f(c.words);
        const sim::LineConfig line = sim::KLineLine(f.config);
        EXPECT_EQ(c.baud, line.baud);
        EXPECT_EQ(c.bitsPerByte, line.bitsPerByte);
        const std::vector<SimTimeUs> times = f.bench.Request({kPlain}).Times(LineEventKind::Device);
        ASSERT_EQ(5u, times.size());
        // From the first to the last of 5 bytes lie 4 byte times, with no pause between. At 9600
        // Bd 8E1 a byte takes 11 / 9600 s, about 1146 us.
        EXPECT_EQ(4 * sim::ByteTimeUs(line), times.back() - times.front());
    }
}

TEST(KLineFamilyWords, RefusesValuesItCannotRead)
{
    // Among these, 100 and 1FF are hex numbers past the last cell FF, GG is no hex number, and
    // blocky is an unknown word.
    for (const char* bad : {"baud=0", "baud=200000", "format=9N1", "cell=05", "cell=100:01", "cell=05:GG",
                            "block-silence=x", "block-cutecho=-1", "block-badwrite=", "block-badwrite=05:x",
                            "block-cell=1FF", "blocky=1"}) {
        sim::OrvikConfig config;
        std::string error;
        EXPECT_FALSE(sim::ParseOrvikConfig(std::string("orvik ") + bad, config, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // The factory hands the line settings back through this argument, taken from the model's
    // words.
    sim::LineConfig line;
    std::string error;
    EXPECT_NE(nullptr, sim::MakeDeviceModel("orvik baud=9600 format=8E1", line, error)) << error;
    EXPECT_EQ(9600u, line.baud);
    EXPECT_EQ(11u, line.bitsPerByte);
}

}  // namespace
