// The Miralbe unit: its own frame both ways (3F L 6B ... x in, 6B L 3F ... x
// out), its answers and refusals, the test mode's notes, and the knobs that
// spoil an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kline_bench.h"
#include "lib/miralbe_unit.h"

namespace {

using sim::LineEventKind;
using simtest::Bytes;
using simtest::Captured;

constexpr std::uint8_t kTester = 0x3F;

sim::MiralbeConfig Parse(const std::string& text)
{
    sim::MiralbeConfig config;
    std::string error;
    // EXPECT rather than ASSERT, which returns without a value and so does not compile in a
    // function that returns one. A bad text is reported with its error and the test goes on.
    EXPECT_TRUE(sim::ParseMiralbeConfig(text, config, error)) << error;
    return config;
}

struct MiralbeBench {
    explicit MiralbeBench(const std::string& text = "miralbe")
        : config(Parse(text)), unit(config), bench(unit, sim::MiralbeLine(config), sim::kMiralbeAddress, kTester)
    {
    }
    // The unit's bytes after a request of data.
    Bytes Ask(const Bytes& data)
    {
        last = bench.Send(sim::MiralbeUnitFrame(kTester, sim::kMiralbeAddress, data));
        return last.Bytes(LineEventKind::Device);
    }
    bool Noted(const std::string& note) const
    {
        const std::vector<std::string> notes = last.Notes();
        return std::find(notes.begin(), notes.end(), note) != notes.end();
    }
    // Members are built in this order: unit takes config, and bench takes both, so moving bench up
    // would hand it objects not yet constructed.
    sim::MiralbeConfig config;
    sim::MiralbeUnit unit;
    simtest::KLineBench bench;
    Captured last;
};

Bytes Answer(const Bytes& data)
{
    return sim::MiralbeUnitFrame(sim::kMiralbeAddress, kTester, data);
}

TEST(MiralbeUnit, FramesAndAnswersItsServices)
{
    // L counts what follows it, the second address, the data and the XOR, so one data byte gives
    // 03. The XOR runs over all bytes before it: 3F ^ 03 ^ 6B ^ 00 = 57.
    EXPECT_EQ(sim::MiralbeUnitFrame(kTester, sim::kMiralbeAddress, {0x00}), (Bytes{0x3F, 0x03, 0x6B, 0x00, 0x57}));
    struct Case {
        const char* name;
        const char* model;
        Bytes request;
        Bytes answer;
    };
    // Cells 10 to 12 start out as their address ^ 5A, so the chunk of three reads 4A 4B 48. Two
    // cells from FF would run past a one-byte address, and the whole read is refused with A2. In
    // the operating data the outputs come before the inputs.
    const Case cases[] = {
        {"fuel type", "miralbe fuel=11", {0x08}, {0xA0, 0x00, 11, 0x00}},
        {"first record", "miralbe faults=2", {0x04, 0x01}, {0xA0, 0x01, 0x00, 0x02, 0x01, 0x15, 41}},
        {"second record", "miralbe faults=2", {0x04, 0x02}, {0xA0, 0x02, 0x01, 0x01, 0x02, 0x15, 42}},
        {"end of the list", "miralbe faults=2", {0x04, 0x03}, {0xA0, 0x00}},
        {"operating data", "miralbe state=0x15 inputs=0x24 outputs=0x05",
         {0x0B}, {0xA0, 20, 30, 180, 0x15, 128, 40, 50, 0x05, 0x24}},
        {"CO2 confirmed", "miralbe", {0x92, 0x04, 0x78}, {0x93, 0x78, 0x00}},
        {"CO2 refused", "miralbe co2-refuse=1", {0x92, 0x04, 0x78}, {0x93, 0x78, 0xFF}},
        {"chunk of three", "miralbe", {0x06, 0x03, 0x01, 0x10, 0x03}, {0xA0, 0x10 ^ 0x5A, 0x11 ^ 0x5A, 0x12 ^ 0x5A}},
        {"chunk beyond the cells", "miralbe", {0x06, 0x03, 0x01, 0xFF, 0x02}, {0xA2}},
        {"write", "miralbe", {0x07, 0x03, 0x01, 0x10, 0x01, 0xAB}, {0xA0, 0xAB}},
        {"unknown service", "miralbe", {0x55}, {0xA2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiralbeBench b(c.model);
        EXPECT_EQ(b.Ask(c.request), Answer(c.answer));
    }
}

TEST(MiralbeUnit, RefusesAWriteAsOftenAsAsked)
{
    // Each refused write uses up one of the two: A2, A2, then the third is carried out, returns
    // the value and lands in cell 20.
    MiralbeBench b("miralbe write-refusals=2");
    const Bytes write = {0x07, 0x03, 0x01, 0x20, 0x01, 0x33};
    EXPECT_EQ(b.Ask(write), Answer({0xA2}));
    EXPECT_TRUE(b.Noted("miralbe write 20 refused"));
    EXPECT_EQ(b.Ask(write), Answer({0xA2}));
    EXPECT_EQ(b.Ask(write), Answer({0xA0, 0x33}));
    EXPECT_TRUE(b.Noted("miralbe write 20 33"));
    EXPECT_EQ(b.unit.Cells()[0x20], 0x33);
}

TEST(MiralbeUnit, TestModeNotesItsKeepAlive)
{
    MiralbeBench b;
    EXPECT_EQ(b.Ask({0x9E}), Answer({0xA0}));
    EXPECT_TRUE(b.Noted("miralbe test mode on"));
    // The same request as before and the same answer; now that the mode is on it counts as a
    // keep-alive, which the note alone reveals.
    EXPECT_EQ(b.Ask({0x9E}), Answer({0xA0}));
    EXPECT_TRUE(b.Noted("miralbe keep-alive"));
    EXPECT_TRUE(b.unit.TestMode());
    b.Ask({0x0C, 0x04});
    EXPECT_TRUE(b.Noted("miralbe component 04"));
    b.Ask({0x9F});
    EXPECT_TRUE(b.Noted("miralbe test mode off"));
    EXPECT_FALSE(b.unit.TestMode());
}

// What the receiver does not take: a length byte outside 3 to 32, a wrong
// XOR, another address. None is answered.
TEST(MiralbeUnit, DropsWhatDoesNotFrame)
{
    // One bench takes the whole series, so anything a dropped frame left behind would spoil the
    // good request at the end. Lengths 02 and 21 (33) lie just outside the range; 58 stands where
    // the XOR is 57.
    MiralbeBench b;
    EXPECT_TRUE(b.bench.Send({0x3F, 0x02, 0x6B}).Bytes(LineEventKind::Device).empty());
    EXPECT_TRUE(b.bench.Send({0x3F, 0x21, 0x6B}).Bytes(LineEventKind::Device).empty());
    EXPECT_TRUE(b.bench.Send({0x3F, 0x03, 0x6B, 0x00, 0x58}).Bytes(LineEventKind::Device).empty());
    EXPECT_TRUE(b.bench.Send(sim::MiralbeUnitFrame(kTester, 0x6C, {0x00})).Bytes(LineEventKind::Device).empty());
    EXPECT_EQ(b.Ask({0x08}).size(), 8u) << "a good request after them is answered";
}

TEST(MiralbeUnit, KnobsSpoilTheAnswer)
{
    const Bytes fuel = Answer({0xA0, 0x00, 13, 0x00});
    struct Case {
        const char* name;
        const char* model;
        Bytes answer;
    };
    Bytes spoilt = fuel;
    spoilt.back() = static_cast<std::uint8_t>(spoilt.back() ^ 0xFF);
    // Two false starts, each an address byte with a length just outside 3 to 32 (02 and 33),
    // before the intact answer.
    Bytes noisy = {0x6B, 0x02, 0x6B, 0x21};
    noisy.insert(noisy.end(), fuel.begin(), fuel.end());
    // The intact answer is 6B 06 3F A0 00 0D 00 FF: badsum turns the FF into 00, and cut stops
    // after the length. wronglength drops a data byte yet keeps L and XOR correct for the shorter
    // frame. fault-service=0x0B limits the silence to that service, so 08 is answered normally.
    const Case cases[] = {
        {"badsum", "miralbe fault=badsum", spoilt},
        {"cut", "miralbe fault=cut", {0x6B, 0x06}},
        {"noise", "miralbe fault=noise", noisy},
        {"wronglength", "miralbe fault=wronglength", Answer({0xA0, 0x00, 13})},
        {"silence", "miralbe fault=silence", {}},
        {"other service only", "miralbe fault=silence fault-service=0x0B", fuel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiralbeBench b(c.model);
        EXPECT_EQ(b.Ask({0x08}), c.answer);
    }
}

}  // namespace
