// The Miralet unit on the K-Line family base: its answers and their knobs,
// the streamed fault memory with its order and quiet times, clearing, the
// block request and the block mode behind it, and the notes a test counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kline_bench.h"
#include "lib/miralet_unit.h"
#include "lib/model_factory.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using simtest::Bytes;
using simtest::Captured;

constexpr std::uint8_t kUnit = 0x51;
constexpr std::uint8_t kTester = 0xF1;
constexpr SimTimeUs kReplyDelayUs = 25 * sim::kUsPerMs;
// Quiet time from the end of one telegram to the start of the next within one request's answers,
// when stream-gap-ms is not given.
constexpr SimTimeUs kStreamGapUs = 30 * sim::kUsPerMs;

sim::MiraletConfig Parse(const std::string& text)
{
    sim::MiraletConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseMiraletConfig(text, config, error)) << error;
    return config;
}

struct MiraletBench {
    explicit MiraletBench(const std::string& text = "miralet")
        : config(Parse(text)), device(config), bench(device, sim::KLineLine(config.family), kUnit, kTester)
    {
    }
    sim::MiraletConfig config;
    sim::MiraletDevice device;
    simtest::KLineBench bench;
};

// The answers' data after an end telegram of the fault memory.
const Bytes kEndOfFaults = {0xE1, 0xFF, 0xFF, 0x00};
// The unit's not-ready answer: 7F, the service asked for and 23. Clearing gives the same form with
// 14 in the middle.
const Bytes kNotReadyA1 = {0x7F, 0xA1, 0x23};

int CountNotes(const Captured& got, const std::string& note)
{
    const std::vector<std::string> notes = got.Notes();
    return static_cast<int>(std::count(notes.begin(), notes.end(), note));
}

TEST(MiraletUnit, AnswersItsServices)
{
    struct Case {
        const char* name;
        const char* model;
        Bytes request;
        Bytes answer;
    };
    // 7F does not by itself mean refusal here: 7F 31 00 acknowledges the fuel prime, while 22 as
    // the last byte refuses it. The default 1D is fuel 0D with the idle pump bit 10 set;
    // idle-pump=0 leaves the bare fuel value, 0B. With data1-bytes=8 one more zero stands before
    // the state and moves it from the seventh data byte to the eighth.
    const Case cases[] = {
        {"start communication: key bytes C2 46", "miralet", {0x81}, {0xC1, 0xC2, 0x46}},
        {"wrong key bytes", "miralet fault=wrongkey", {0x81}, {0xC1, 0xC2, 0x47}},
        {"identification: id, diesel with the idle pump bit, versions", "miralet",
         {0x3C, 0x00},
         {0x7C, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x1D, 0x00, 0x00, 0x01, 0x02, 0x03, 0x14, 0x00}},
        {"identification with its knobs", "miralet customer-id=0A0B0C0D0E fuel=0x0B idle-pump=0 hw-version=0x0A01 "
                                          "sw-version=0x0B02",
         {0x3C, 0x00},
         {0x7C, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0B, 0x00, 0x00, 0x0A, 0x01, 0x0B, 0x02, 0x00}},
        {"fuel prime acknowledged with 7F 31 00", "miralet", {0x31, 0x01, 0x1E}, {0x7F, 0x31, 0x00}},
        {"fuel prime refused", "miralet prime-nak=0x22", {0x31, 0x01, 0x1E}, {0x7F, 0x31, 0x22}},
        {"end of clearing", "miralet", {0x31, 0x02}, {0x71, 0x02}},
        {"component test", "miralet", {0x31, 0x23, 0x04}, {0x71, 0x23}},
        {"operating data, seven bytes: state in byte 9", "miralet temp-raw=145 flame-raw=12 voltage-raw=176 state=0x22",
         {0x2A, 0x01, 0x01}, {0x6A, 0x01, 145, 12, 176, 0x00, 0x22}},
        {"operating data, eight bytes: state in byte 10", "miralet data1-bytes=8",
         {0x2A, 0x01, 0x01}, {0x6A, 0x01, 187, 30, 180, 0x00, 0x00, 0x0D}},
        {"outputs and summer switch", "miralet glow-power=55 valve-divisor=25 outputs=0x1A summer=0",
         {0x2A, 0x01, 0x02}, {0x6A, 0x01, 0x02, 55, 0x00, 25, 0x1A, 0x00}},
        {"heater off", "miralet", {0x25}, {0x65}},
        {"stop communication", "miralet", {0x82}, {0xC2}},
        {"block request refused", "miralet block-nak=0x99", {0x31, 0x03}, {0x7F, 0x31, 0x99}},
        {"unknown service", "miralet", {0x10, 0x81}, {0x7F, 0x10, 0x11}},
        {"unknown operating data group", "miralet", {0x2A, 0x02, 0x01}, {0x7F, 0x2A, 0x12}},
        {"a service refused by the family's nak word", "miralet nak=0x25:0x22", {0x25}, {0x7F, 0x25, 0x22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiraletBench m(c.model);
        EXPECT_EQ(c.answer, m.bench.Answer(c.request));
    }
}

TEST(MiraletUnit, NotesEveryRequestAndWhatItDid)
{
    struct Case {
        Bytes request;
        std::vector<std::string> notes;
    };
    // The first note is the raw request in hex, and what it caused follows. Reading operating data
    // (2A) leaves just the request note. The lists are compared whole, so an extra or reordered
    // note fails.
    const Case cases[] = {
        {{0x31, 0x01, 0x1E}, {"miralet request 31 01 1E", "miralet prime 1E"}},
        {{0x31, 0x23, 0x10}, {"miralet request 31 23 10", "miralet component 10"}},
        {{0x25}, {"miralet request 25", "miralet heater off"}},
        {{0x82}, {"miralet request 82", "miralet stop communication"}},
        {{0x14}, {"miralet request 14", "miralet faults cleared"}},
        {{0x2A, 0x01, 0x01}, {"miralet request 2A 01 01"}},
        {{0x31, 0x03}, {"miralet request 31 03", "block enter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes.front());
        MiraletBench m;
        EXPECT_EQ(c.notes, m.bench.Request(c.request).Notes());
    }
}

TEST(MiraletFaultMemory, StreamsNotReadyThenEachRecordThenTheEnd)
{
    MiraletBench m("miralet faults=2 not-ready=2");
    const Captured got = m.bench.Request({0xA1});
    const std::vector<simtest::SeenTelegram> t = m.bench.Telegrams(got);
    ASSERT_EQ(5u, t.size());
    std::vector<Bytes> data;
    for (const simtest::SeenTelegram& one : t) data.push_back(m.bench.DataOf(one.bytes));
    const std::vector<Bytes> expected = {
        kNotReadyA1,
        kNotReadyA1,
        {0xE1, 0x98, 0x00, 0x10, 0x11, 0x01, 0x07, 177},
        {0xE1, 0x98, 0x01, 0x20, 0x12, 0x02, 0x1F, 145},
        kEndOfFaults,
    };
    EXPECT_EQ(expected, data);
    // An echo is stamped when its byte ends, so the last one marks the end of the request. The
    // first answer waits the reply delay from there; each later one waits the stream gap after its
    // predecessor's end.
    EXPECT_EQ(kReplyDelayUs, t[0].startUs - got.Times(LineEventKind::Echo).back());
    for (std::size_t i = 1; i < t.size(); i++) EXPECT_EQ(kStreamGapUs, t[i].startUs - t[i - 1].endUs) << i;
    EXPECT_EQ(1, CountNotes(got, "miralet request A1")) << "one request, however many answers";
}

TEST(MiraletFaultMemory, RecordsFollowTheCodeListBeyondThreeRecords)
{
    MiraletBench m("miralet faults=5 not-ready=0 stream-gap-ms=20");
    const std::vector<simtest::SeenTelegram> t = m.bench.Telegrams(m.bench.Request({0xA1}));
    ASSERT_EQ(6u, t.size());
    // The list used when fault-codes is not given is no plain count: after 9802 comes 9810.
    const std::uint16_t codes[] = {0x9800, 0x9801, 0x9802, 0x9810, 0x9811};
    for (int k = 1; k <= 5; k++) {
        SCOPED_TRACE(k);
        const Bytes record = m.bench.DataOf(t[k - 1].bytes);
        ASSERT_EQ(8u, record.size());
        // Byte 0 is E1, so the code sits in bytes 1 and 2, high byte first; << binds tighter than
        // |, so 98 and 10 give 9810 for the fourth record.
        EXPECT_EQ(codes[k - 1], record[1] << 8 | record[2]);
        EXPECT_EQ(k % 2 ? 0x10 : 0x20, record[3]) << "kind 1 for odd records, 2 for even";
        EXPECT_EQ(0x10 + k, record[4]);
        EXPECT_EQ(k, record[5]);
    }
    // The loop leaves bytes 6 and 7 unchecked; comparing one whole record pins them for k = 4.
    EXPECT_EQ((Bytes{0xE1, 0x98, 0x10, 0x20, 0x14, 0x04, 0x22, 123}), m.bench.DataOf(t[3].bytes)) << "the fourth";
    EXPECT_EQ(kEndOfFaults, m.bench.DataOf(t[5].bytes));
    EXPECT_EQ(20 * sim::kUsPerMs, t[5].startUs - t[4].endUs);
}

TEST(MiraletFaultMemory, CodeListKnobAndAnEmptyMemory)
{
    // Codes are hex with or without 0x. Two codes serve three records, so the third starts the
    // list over.
    MiraletBench listed("miralet faults=3 not-ready=0 fault-codes=0x9801,1234");
    std::vector<std::uint16_t> codes;
    // Records have eight data bytes and the end telegram four, so the size picks out the records.
    for (const Bytes& a : listed.bench.Answers({0xA1}))
        if (a.size() == 8) codes.push_back(static_cast<std::uint16_t>(a[1] << 8 | a[2]));
    EXPECT_EQ((std::vector<std::uint16_t>{0x9801, 0x1234, 0x9801}), codes) << "the list taken in turn";

    // Without the not-ready knob there is one not-ready answer, even when no record follows it.
    MiraletBench empty("miralet faults=0");
    EXPECT_EQ((std::vector<Bytes>{kNotReadyA1, kEndOfFaults}), empty.bench.Answers({0xA1}));
}

TEST(MiraletFaultMemory, ClearingAnswersNotReadyThen54AndTheRecordsGo)
{
    MiraletBench m("miralet faults=3");
    const Captured cleared = m.bench.Request({0x14});
    const std::vector<simtest::SeenTelegram> t = m.bench.Telegrams(cleared);
    ASSERT_EQ(2u, t.size());
    EXPECT_EQ((Bytes{0x7F, 0x14, 0x23}), m.bench.DataOf(t[0].bytes));
    EXPECT_EQ((Bytes{0x54}), m.bench.DataOf(t[1].bytes));
    EXPECT_EQ(kStreamGapUs, t[1].startUs - t[0].endUs);
    EXPECT_EQ(0, m.device.Unit().StoredFaults());
    EXPECT_EQ((Bytes{0x71, 0x02}), m.bench.Answer({0x31, 0x02}));
    // The memory now reads like one set up with faults=0, and the 31 02 in between does not bring
    // the records back.
    EXPECT_EQ((std::vector<Bytes>{kNotReadyA1, kEndOfFaults}), m.bench.Answers({0xA1}));
}

TEST(MiraletBlock, BlockRequestEntersBlockModeUntilTheExit)
{
    MiraletBench m("miralet cell=05:3C");
    // The 23 answer, elsewhere not-ready, is here the unit's consent: after it, telegrams lose
    // their ISO frame and become raw bytes.
    EXPECT_EQ((Bytes{0x7F, 0x31, 0x23}), m.bench.Answer({0x31, 0x03}));
    ASSERT_TRUE(m.device.Base().InBlockMode());
    std::vector<std::string> notes;
    // Send passes the bytes on as given, which block mode needs: 03 address 00 reads a cell, 04
    // address value writes it, 09 09 09 leaves. The unit replies with the bare cell value, or with
    // nothing on the exit.
    const auto send = [&](const Bytes& telegram) {
        const Captured got = m.bench.Send(telegram);
        for (const std::string& n : got.Notes()) notes.push_back(n);
        return got.Bytes(LineEventKind::Device);
    };
    EXPECT_EQ((Bytes{0x3C}), send({0x03, 0x05, 0x00}));
    EXPECT_EQ((Bytes{0xA5}), send({0x04, 0x06, 0xA5}));
    EXPECT_EQ((Bytes{0xA5}), send({0x03, 0x06, 0x00}));
    EXPECT_EQ(Bytes(), send({0x09, 0x09, 0x09}));
    // Entering was noted before the lambda started collecting, so block enter is not in the list.
    EXPECT_EQ((std::vector<std::string>{"block read 05", "block write 06 A5", "block read 06", "block exit"}),
              notes);
    EXPECT_EQ((Bytes{0xC1, 0xC2, 0x46}), m.bench.Answer({0x81})) << "ISO telegrams again";
}

TEST(MiraletBlock, ARefusedBlockRequestLeavesTheUnitInIsoMode)
{
    for (const char* model : {"miralet block-nak=0x62", "miralet block-nak=0x99"}) {
        SCOPED_TRACE(model);
        MiraletBench m(model);
        // A refusal must not switch modes: the ISO request that follows is still understood, where
        // a unit in block mode would take its bytes raw.
        const Captured got = m.bench.Request({0x31, 0x03});
        EXPECT_EQ(0, CountNotes(got, "block enter"));
        EXPECT_FALSE(m.device.Base().InBlockMode());
        EXPECT_EQ((Bytes{0xC1, 0xC2, 0x46}), m.bench.Answer({0x81}));
    }
}

TEST(MiraletBlock, ACutEchoOnceIsFollowedByACleanRetry)
{
    MiraletBench m("miralet block-cutecho=1");
    ASSERT_EQ((Bytes{0x7F, 0x31, 0x23}), m.bench.Answer({0x31, 0x03}));
    // Cut after the first byte: 07 and 00 are not echoed and no answer comes. The knob's count of
    // 1 is then used up, and the same telegram on the same bench goes through, so nothing of the
    // cut one may linger.
    const Captured cut = m.bench.Send({0x03, 0x07, 0x00});
    EXPECT_EQ((Bytes{0x03}), cut.Bytes(LineEventKind::Echo));
    EXPECT_TRUE(cut.Bytes(LineEventKind::Device).empty());
    const Captured retry = m.bench.Send({0x03, 0x07, 0x00});
    EXPECT_EQ((Bytes{0x03, 0x07, 0x00}), retry.Bytes(LineEventKind::Echo));
    EXPECT_EQ((Bytes{m.device.Base().Cells()[0x07]}), retry.Bytes(LineEventKind::Device));
}

TEST(MiraletModel, MadeByTextOnItsLineAndRefusesWhatItDoesNotKnow)
{
    sim::LineConfig line;
    std::string error;
    // The first word of the text selects the model, and the factory also fills in line, here with
    // 10400 baud and 10 bits per byte.
    EXPECT_NE(nullptr, sim::MakeDeviceModel("miralet faults=5 block-silence=1 cell=05:3C", line, error)) << error;
    EXPECT_EQ(10400u, line.baud);
    EXPECT_EQ(10u, line.bitsPerByte);
    // Each text breaks one rule: a number past its limit (33 faults, state 256), a customer id of
    // two bytes instead of five, a code list that is empty or partly not hex, fuel 10, which would
    // take the idle pump's bit, an unknown knob, or a knob without a value.
    for (const char* bad : {"miralet faults=33", "miralet data1-bytes=9", "miralet customer-id=1234",
                            "miralet fault-codes=", "miralet fault-codes=0x9801,xyz", "miralet fuel=0x10",
                            "miralet state=256", "miralet idle-pump=2", "miralet loud=1", "miralet faults"}) {
        EXPECT_EQ(nullptr, sim::MakeDeviceModel(bad, line, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
