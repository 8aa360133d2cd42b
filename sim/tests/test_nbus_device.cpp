// The N-Bus heater model: telegram framing, the answers of each version's
// personality (layout lengths, refusals), the heating cycle on the hand-
// driven clock and the fault knobs, all through the simulated wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "lib/line_model.h"
#include "lib/nbus_device.h"
#include "lib/nbus_frame.h"
#include "lib/nbus_heater.h"
#include "lib/nbus_pages.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

constexpr SimTimeUs kStartUs = 1000000;
// Longer than any answer, the late one included.
constexpr SimTimeUs kExchangeLimitUs = 5 * sim::kUsPerSecond;

// A heater on a hand-driven wire; each Exchange sends one framed request
// and collects what came back until the wire is quiet.
struct Bench {
    // Members are built in their order of declaration, so clock and device exist before line takes
    // them. The run with the current time as its limit collects whatever Start() produces at once,
    // and SendRaw later leaves those events out of its result.
    explicit Bench(const sim::NBusConfig& config)
        : clock(kStartUs), device(config), line(clock, device, sim::NBusLine(config))
    {
        line.Start();
        simtest::RunUntilIdle(clock, line, captured, clock.NowUs());
    }
    // Parse runs before the delegated constructor, so a text that does not parse marks the test as
    // failed, but the bench is still built with the configuration as Parse returns it.
    explicit Bench(const std::string& settings) : Bench(Parse(settings)) {}

    static sim::NBusConfig Parse(const std::string& settings)
    {
        sim::NBusConfig config;
        std::string error;
        // ASSERT_TRUE returns without a value and cannot stand in a function that returns one.
        // EXPECT_TRUE reports the parser's message and lets the test go on.
        EXPECT_TRUE(sim::ParseNBusConfig(settings, config, error)) << error;
        return config;
    }

    // Sends a payload that starts with the command; NBusFrame adds address, length and checksum,
    // so {0x51, 0x0A} goes out as F4 03 51 0A AC. Tests that need a broken telegram or another
    // address use SendRaw.
    simtest::Captured Exchange(const Bytes& payload) { return SendRaw(sim::NBusFrame(sim::kNBusAddrRequest, payload)); }

    // Puts the bytes on the wire exactly as given and returns only the events this telegram
    // caused. The full record stays in captured, where a test can still search all notes of a
    // bench, as the heating cycle test does.
    simtest::Captured SendRaw(const Bytes& telegram)
    {
        // The start is kept as a position and not as an iterator, because captured.events grows
        // during the run and growth may invalidate iterators.
        const std::size_t first = captured.events.size();
        line.OnTesterBytes(telegram.data(), telegram.size());
        simtest::RunUntilIdle(clock, line, captured, clock.NowUs() + kExchangeLimitUs);
        simtest::Captured mine;
        mine.events.assign(captured.events.begin() + static_cast<std::ptrdiff_t>(first), captured.events.end());
        return mine;
    }

    // The answer's payload (command to last data byte) after checking its
    // frame; empty when the frame is wrong.
    Bytes AnswerPayload(const Bytes& request)
    {
        // The size is tested first because the next conditions read bytes 0 and 1. Four bytes are
        // the least possible: address, length, command and checksum. The length byte counts
        // payload and checksum, so 4F 04 D1 0A 33 A3 has 4 + 2 = 6 bytes and yields D1 0A 33. The
        // XOR over a whole telegram, checksum included, is 0. Silence also gives an empty payload.
        const Bytes answer = Exchange(request).Bytes(LineEventKind::Device);
        if (answer.size() < 4 || answer[0] != sim::kNBusAddrAnswer || answer[1] + 2u != answer.size() ||
            sim::NBusXor(answer.data(), answer.size()) != 0)
            return {};
        return Bytes(answer.begin() + 2, answer.end() - 1);
    }

    // Keep clock and device above line: it is constructed from both, and in this order it is also
    // destroyed before them.
    sim::ManualClock clock;
    sim::NBusDevice device;
    sim::LineModel line;
    simtest::Captured captured;
};

TEST(NBusFrame, FramesWithLengthAndXor)
{
    // The length 03 stands for two payload bytes and the checksum. The checksum is the XOR of all
    // bytes before it: F4 ^ 03 = F7, F7 ^ 51 = A6, A6 ^ 0A = AC.
    EXPECT_EQ((Bytes{0xF4, 0x03, 0x51, 0x0A, 0xAC}), sim::NBusFrame(sim::kNBusAddrRequest, {0x51, 0x0A}));
    const Bytes negative = sim::NBusFrame(sim::kNBusAddrAnswer, sim::NBusNegative(0x21, 0x22));
    // The last byte is left out of this comparison; the next line covers it, since the XOR of the
    // whole telegram is 0 only with the right checksum.
    EXPECT_EQ((Bytes{0x4F, 0x04, 0x7F, 0x21, 0x22}), Bytes(negative.begin(), negative.end() - 1));
    EXPECT_EQ(0, sim::NBusXor(negative.data(), negative.size()));
}

TEST(NBusFrame, AssemblerRejectsLengthsOutsideTheBusLimitsAndBadChecksums)
{
    // The last field is the result expected for the final byte alone. Each byte before it must
    // give Pending, so a telegram is not judged early.
    struct Case {
        const char* name;
        Bytes bytes;
        sim::NBusAssembler::Result last;
    };
    // A length of 1 or 181 (0xB5) must be refused as soon as the length byte arrives, hence only
    // two bytes in those cases. The checksum case is the good telegram with AD in place of AC.
    const Case cases[] = {
        {"good", {0xF4, 0x03, 0x51, 0x0A, 0xAC}, sim::NBusAssembler::Result::Complete},
        {"length_1", {0xF4, 0x01}, sim::NBusAssembler::Result::BadLength},
        {"length_181", {0xF4, 0xB5}, sim::NBusAssembler::Result::BadLength},
        {"checksum", {0xF4, 0x03, 0x51, 0x0A, 0xAD}, sim::NBusAssembler::Result::BadChecksum},
    };
    for (const Case& c : cases) {
        sim::NBusAssembler assembler;
        sim::NBusAssembler::Result result = sim::NBusAssembler::Result::Pending;
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            result = assembler.Add(c.bytes[i]);
            if (i + 1 < c.bytes.size()) {
                ASSERT_EQ(sim::NBusAssembler::Result::Pending, result) << c.name << " " << i;
            }
        }
        EXPECT_EQ(c.last, result) << c.name;
        // The assembler must be empty after a complete telegram as well as after a refused one, so
        // that the next byte starts a new telegram.
        EXPECT_TRUE(assembler.Empty()) << c.name;
    }
}

TEST(NBusDevice, EchoesTheRequestAndAnswersAfterTheReplyDelayAt2400Bd8E1)
{
    Bench bench("nbus version=0x33 reply-delay-ms=30");
    const Bytes request = sim::NBusFrame(sim::kNBusAddrRequest, {0x51, 0x0A});
    const simtest::Captured got = bench.SendRaw(request);
    EXPECT_EQ(request, got.Bytes(LineEventKind::Echo));
    EXPECT_EQ((Bytes{0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA3}), got.Bytes(LineEventKind::Device));
    // With start bit, eight data bits, even parity and stop bit a byte takes 11 bits, and 11 /
    // 2400 s is 4583.3 us, cut to 4583.
    const SimTimeUs byteUs = sim::ByteTimeUs(bench.line.Line());
    EXPECT_EQ(4583, byteUs);
    const std::vector<SimTimeUs> echoAt = got.Times(LineEventKind::Echo);
    const std::vector<SimTimeUs> deviceAt = got.Times(LineEventKind::Device);
    // These must be ASSERT, because back() and front() on an empty vector are undefined.
    ASSERT_FALSE(echoAt.empty());
    ASSERT_FALSE(deviceAt.empty());
    // Events carry the time at which a byte ends, so one byte time is added to the delay: the
    // first answer byte ends 30000 + 4583 = 34583 us after the last echo byte. The answer has six
    // bytes without gaps, so its last one ends five byte times after its first.
    EXPECT_EQ(echoAt.back() + 30 * sim::kUsPerMs + byteUs, deviceAt.front());
    EXPECT_EQ(deviceAt.front() + 5 * byteUs, deviceAt.back());
}

TEST(NBusDevice, IgnoresTelegramsOfOtherBusMembersAndBrokenRequests)
{
    Bench bench("nbus");
    // This is a well-formed telegram with the address byte of the heater's own answers, so only
    // the address can be the reason for the silence. The next telegram has the right address and a
    // checksum that is off by one.
    EXPECT_TRUE(bench.SendRaw(sim::NBusFrame(0x4F, {0xD1, 0x0A, 0x33})).Bytes(LineEventKind::Device).empty());
    EXPECT_TRUE(bench.SendRaw({0xF4, 0x03, 0x51, 0x0A, 0xAD}).Bytes(LineEventKind::Device).empty());
    // After a torn telegram and a pause the heater listens afresh.
    bench.SendRaw({0xF4, 0x03, 0x51});
    // F4 03 51 still lacks two bytes. If it were kept, the F4 03 of the next request would fill it
    // up and fail the checksum, and that request would be lost. The gap makes the heater drop the
    // rest.
    bench.clock.AdvanceUs(sim::kNBusRxGapUs);
    bench.line.Advance();
    EXPECT_EQ((Bytes{0xD1, 0x0A, 0x33}), bench.AnswerPayload({0x51, 0x0A}));
}

// The length byte L of each page as every personality lays it out; 0 where
// the version refuses the page with 7F [command] 12.
TEST(NBusDevice, PagesHaveTheLengthsOfEachVersion)
{
    struct Case {
        const char* name;
        std::uint8_t version;
        Bytes request;
        std::uint8_t length;
    };
    const Case cases[] = {
        {"v1x_version", 0x15, {0x51, 0x0A}, 4},     {"v1x_name", 0x15, {0x51, 0x0B}, 11},
        {"v1x_ident01", 0x15, {0x51, 0x01}, 7},     {"v1x_ident09", 0x15, {0x51, 0x09}, 7},
        {"v1x_inputs", 0x15, {0x50, 0x02}, 4},      {"v1x_actuators", 0x15, {0x50, 0x03}, 4},
        {"v1x_config", 0x15, {0x50, 0x04}, 11},     {"v1x_state", 0x15, {0x50, 0x07}, 7},
        {"v1x_no_caps", 0x15, {0x51, 0x0C}, 0},     {"v2x_actuators", 0x25, {0x50, 0x03}, 5},
        {"v2x_ident09", 0x25, {0x51, 0x09}, 9},     {"v2x_data0C", 0x25, {0x50, 0x0C}, 7},
        {"v30_caps", 0x30, {0x51, 0x0C}, 11},       {"v30_state_short", 0x30, {0x50, 0x07}, 8},
        {"v30_measured_short", 0x30, {0x50, 0x05}, 10}, {"v30_actuator_values", 0x30, {0x50, 0x0F}, 7},
        {"v30_ident02", 0x30, {0x51, 0x02}, 9},     {"v30_page16", 0x30, {0x50, 0x16}, 11},
        {"v30_no_6098", 0x30, {0x60, 0x98}, 0},     {"v31_state", 0x31, {0x50, 0x07}, 9},
        {"v31_6099", 0x31, {0x60, 0x99}, 29},       {"v31_60A1", 0x31, {0x60, 0xA1}, 3},
        {"v32_inputs", 0x32, {0x50, 0x02}, 8},      {"v32_ident02", 0x32, {0x51, 0x02}, 13},
        {"v32_thresholds", 0x32, {0x50, 0x11}, 5},  {"v32_no_60A1", 0x32, {0x60, 0xA1}, 0},
        {"v33_ident02", 0x33, {0x51, 0x02}, 15},    {"v35_set_values", 0x35, {0x50, 0x14}, 10},
        {"v35_data0A", 0x35, {0x50, 0x0A}, 27},     {"v33_ident53", 0x33, {0x53, 0x02}, 17},
        {"v36_no_state", 0x36, {0x50, 0x07}, 0},    {"v36_config", 0x36, {0x50, 0x04}, 6},
        {"v39_60A0", 0x39, {0x60, 0xA0}, 7},        {"v40_no_name", 0x40, {0x51, 0x0B}, 0},
        {"v40_caps", 0x40, {0x51, 0x0C}, 11},       {"v41_no_6098", 0x41, {0x60, 0x98}, 0},
        {"v41_ident06", 0x41, {0x51, 0x06}, 6},     {"v33_bus_status", 0x33, {0x32, 0x03, 0x07}, 5},
    };
    // The version is set in the configuration directly and each case gets its own heater, so no
    // page depends on an earlier request.
    for (const Case& c : cases) {
        sim::NBusConfig config;
        config.version = c.version;
        Bench bench(config);
        const Bytes answer = bench.AnswerPayload(c.request);
        // Both the refusal and the page have at least two bytes; the assertion guards the reads of
        // answer[0] and answer[1] below.
        ASSERT_GE(answer.size(), 2u) << c.name;
        if (c.length == 0) {
            EXPECT_EQ((Bytes{0x7F, c.request[0], sim::kNBusNakBadParameter}), answer) << c.name;
            continue;
        }
        // The payload lacks only the checksum that L also counts. For v1x_version the payload is
        // D1 0A 15, three bytes, so L is 4.
        EXPECT_EQ(c.length, answer.size() + 1) << c.name;
        // A positive answer repeats the command with its top bit set, 51 as D1, followed by the
        // page number. Only these two bytes and the length are checked here, not the page's
        // contents.
        EXPECT_EQ(c.request[0] | 0x80, answer[0]) << c.name;
        EXPECT_EQ(c.request[1], answer[1]) << c.name;
    }
}

TEST(NBusDevice, IdentificationCarriesVersionNameAndCapabilities)
{
    // The versions are picked from both sides of the changes at 3.0 and 4.0, with 0x99 as the
    // highest one that has a personality.
    for (std::uint8_t version : {0x12, 0x2F, 0x30, 0x31, 0x32, 0x34, 0x38, 0x40, 0x41, 0x99}) {
        sim::NBusConfig config;
        config.version = version;
        Bench bench(config);
        const sim::NBusPersonality* personality = sim::NBusPersonalityFor(version);
        ASSERT_NE(nullptr, personality) << int(version);
        EXPECT_EQ((Bytes{0xD1, 0x0A, version}), bench.AnswerPayload({0x51, 0x0A})) << int(version);
        const Bytes name = bench.AnswerPayload({0x51, 0x0B});
        // From 4.0 on page 51 0B is refused, so the name is compared only up to 0x39. It is
        // requested in every round, but the refusal is not looked at here.
        if (version <= 0x39) {
            EXPECT_EQ(std::string(personality->name), std::string(name.begin() + 2, name.end())) << int(version);
        }
        if (version >= 0x30) {
            const Bytes caps = bench.AnswerPayload({0x51, 0x0C});
            EXPECT_EQ(Bytes(personality->capability, personality->capability + sim::kNBusCapabilityBytes),
                      Bytes(caps.begin() + 2, caps.end()))
                << int(version);
        }
    }
    // No personality exists for these two, the second being one above the 0x99 used in the loop.
    // ParseNBusConfig refuses the same two versions.
    EXPECT_EQ(nullptr, sim::NBusPersonalityFor(0x09));
    EXPECT_EQ(nullptr, sim::NBusPersonalityFor(0x9A));
}

TEST(NBusDevice, IdentifierListsFromVersion40)
{
    sim::NBusConfig config;
    config.version = 0x41;
    Bench bench(config);
    const Bytes list = bench.AnswerPayload({0x51, 0x31});
    ASSERT_GT(list.size(), 3u);
    // The identifiers start at index 2, after D1 31, so the first comparison is of list[2] with
    // list[3]. Strictly ascending also means that no identifier appears twice.
    for (std::size_t i = 3; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]) << "ascending at " << i;
    // Version (1 byte), name (8), the two thresholds of 0x15 (2), then the
    // unknown 0x55 is left out.
    const Bytes items = bench.AnswerPayload({0x51, 0x30, 0x0D, 0x0E, 0x15, 0x55});
    // Each item is its identifier followed by its data. After D1 30 come 0D with 1 byte, 0E with 8
    // and 15 with 2, in the order of the request, so 0x15 stands at index 2 + 2 + 9 = 13. An
    // unknown identifier shortens the answer and does not cause a refusal.
    ASSERT_EQ(2u + 2 + 9 + 3, items.size());
    EXPECT_EQ((Bytes{0xD1, 0x30, 0x0D, 0x41, 0x0E}), Bytes(items.begin(), items.begin() + 5));
    EXPECT_EQ(0x15, items[13]);

    config.version = 0x40;
    Bench older(config);
    const Bytes list40 = older.AnswerPayload({0x51, 0x31});
    EXPECT_EQ(0x16, list40.back()) << "0x17 to 0x19 come with 4.1";
    config.version = 0x39;
    Bench v39(config);
    EXPECT_EQ((Bytes{0x7F, 0x51, 0x12}), v39.AnswerPayload({0x51, 0x31}));
}

TEST(NBusDevice, ModeCommandsAreAcknowledgedAndUnknownCommandsRefused)
{
    Bench bench("nbus version=0x33");
    EXPECT_EQ((Bytes{0xA0, 0x00}), bench.AnswerPayload({0x20, 0x00}));
    // The shortest exchange: a command without parameter is answered by one payload byte, which
    // makes the four-byte telegram that AnswerPayload still accepts.
    EXPECT_EQ((Bytes{0x90}), bench.AnswerPayload({0x10}));
    // A command the version does not know at all gets kNBusNakNotSupported, whereas an unknown
    // page or parameter of a known command gets kNBusNakBadParameter.
    EXPECT_EQ((Bytes{0x7F, 0x5E, sim::kNBusNakNotSupported}), bench.AnswerPayload({0x5E}));
    Bench old("nbus version=0x25");
    EXPECT_EQ((Bytes{0x7F, 0x23, sim::kNBusNakNotSupported}), old.AnswerPayload({0x23, 0x00}))
        << "supplemental heating comes with 3.0";
}

// The operating state page follows the heating cycle on the injected clock.
TEST(NBusDevice, StateCodesFollowTheHeatingCycle)
{
    struct Step {
        const char* name;
        Bytes command;          // sent first, when not empty
        SimTimeUs afterUs;      // then the clock moves on this far
        std::uint8_t code;      // and 50 07 reports this state
        std::uint8_t codeOld;   // the same at version 2.5
    };
    // The steps build on each other and cannot be reordered. Command 10 leads to burn-out from
    // full load but straight to off from ventilating, and a second 20 00 during the cycle must not
    // start it again with glowing.
    const Step steps[] = {
        {"off", {}, 0, 0x04, 0x13},
        {"glowing", {0x20, 0x00}, 0, 0x2E, 0x29},
        {"prestart", {}, sim::kNBusGlowUs, 0x2D, 0x3E},
        {"fuel_supply", {}, sim::kNBusPrestartFuelUs, 0x07, 0x16},
        {"repeat_keeps_cycle", {0x20, 0x00}, 0, 0x07, 0x16},
        {"stabilising", {}, sim::kNBusFuelSupplyUs, 0x25, 0x3D},
        {"full_load", {}, sim::kNBusStabilisingUs, 0x06, 0x15},
        {"burn_out", {0x10}, 0, 0x00, 0x01},
        {"off_again", {}, sim::kNBusBurnOutUs, 0x04, 0x13},
        {"ventilating", {0x22, 0x00}, 0, 0x1C, 0x38},
        {"off_without_burn_out", {0x10}, 0, 0x04, 0x13},
    };
    Bench bench("nbus version=0x31");
    Bench old("nbus version=0x25");
    for (const Step& s : steps) {
        // Both heaters get the same command and the same time, so one table checks the codes of
        // both versions. The command goes first, because the phase it starts has to exist before
        // the clock moves on.
        for (Bench* b : {&bench, &old}) {
            if (!s.command.empty()) b->Exchange(s.command);
            b->clock.AdvanceUs(s.afterUs);
        }
        const Bytes page = bench.AnswerPayload({0x50, 0x07});
        // The payload is D0 07, the state code and further data; its 8 bytes match the L of 9 in
        // the page table for 3.1. At 2.5 the page has two bytes less.
        ASSERT_EQ(8u, page.size()) << s.name;
        EXPECT_EQ(s.code, page[2]) << s.name;
        // The byte after the code is 0 only when the heater is off (04) and 1 in all other states
        // of the table, burn-out and ventilating included.
        EXPECT_EQ(s.code == 0x04 ? 0 : 1, page[3]) << s.name;
        const Bytes pageOld = old.AnswerPayload({0x50, 0x07});
        ASSERT_EQ(6u, pageOld.size()) << s.name;
        EXPECT_EQ(s.codeOld, pageOld[2]) << s.name;
    }
    const std::vector<std::string> notes = bench.captured.Notes();
    // The note holds the state code and the byte after it, here full load at version 3.1. It is
    // searched in the record of the whole bench, as it was written during an earlier step.
    EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), "state 06 01"));
}

TEST(NBusDevice, FaultKnobsBreakEchoAndAnswer)
{
    const Bytes request = sim::NBusFrame(sim::kNBusAddrRequest, {0x51, 0x0A});
    const Bytes good = {0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA3};
    Bytes wrongEcho = request;
    wrongEcho.back() ^= 0xFF;
    struct Case {
        const char* name;
        const char* settings;
        Bytes echo;
        Bytes answer;
        // Zero means that the time is not checked, not that there is no delay.
        SimTimeUs delayUs;   // from the last echo to the end of the first answer byte, less one byte time
    };
    // In bad_length an extra 00 is sent and counted, and in bad_length_byte only the length is
    // changed to B5; both times the checksum is worked out anew (A2 and 12), so the XOR alone does
    // not reveal them. In bad_checksum A3 becomes A2. A nak without a code refuses with 22, and
    // late-cmd delays a refusal just like an answer.
    const Case cases[] = {
        {"none", "nbus", request, good, sim::kNBusDefaultReplyDelayUs},
        {"no_echo", "nbus fault=no-echo", {}, good, 0},
        {"wrong_echo", "nbus fault=wrong-echo", wrongEcho, good, 0},
        {"bad_checksum", "nbus fault=bad-checksum", request, {0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA2}, 0},
        {"bad_length", "nbus fault=bad-length", request, {0x4F, 0x05, 0xD1, 0x0A, 0x33, 0x00, 0xA2}, 0},
        {"bad_length_byte", "nbus fault=bad-length-byte", request, {0x4F, 0xB5, 0xD1, 0x0A, 0x33, 0x12}, 0},
        {"silence", "nbus fault=silence", request, {}, 0},
        {"late", "nbus fault=late late-ms=1400", request, good, 1400 * sim::kUsPerMs},
        {"late_for_its_command", "nbus late-cmd=0x51 late-ms=1400", request, good, 1400 * sim::kUsPerMs},
        {"on_time_for_another_command", "nbus late-cmd=0x50 late-ms=1400", request, good,
         sim::kNBusDefaultReplyDelayUs},
        {"refusal_of_its_command_late", "nbus late-cmd=0x51 late-ms=1400 nak=0x51", request,
         {0x4F, 0x04, 0x7F, 0x51, 0x22, 0x47}, 1400 * sim::kUsPerMs},
        {"nak", "nbus nak=0x51", request, {0x4F, 0x04, 0x7F, 0x51, 0x22, 0x47}, 0},
        {"nak_code", "nbus nak=0x51:0x33", request, {0x4F, 0x04, 0x7F, 0x51, 0x33, 0x56}, 0},
        {"nak_other_command", "nbus nak=0x50", request, good, 0},
        {"two_faults", "nbus fault=no-echo fault=bad-checksum", {}, {0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA2}, 0},
    };
    for (const Case& c : cases) {
        Bench bench(c.settings);
        const simtest::Captured got = bench.SendRaw(request);
        EXPECT_EQ(c.echo, got.Bytes(LineEventKind::Echo)) << c.name;
        EXPECT_EQ(c.answer, got.Bytes(LineEventKind::Device)) << c.name;
        // Cases without an echo or an answer must leave here, because back() or front() below
        // would read an empty vector.
        if (c.delayUs == 0 || c.answer.empty()) continue;
        const SimTimeUs byteUs = sim::ByteTimeUs(bench.line.Line());
        EXPECT_EQ(got.Times(LineEventKind::Echo).back() + c.delayUs + byteUs, got.Times(LineEventKind::Device).front())
            << c.name;
    }
}

// chaos=100 spoils every exchange, the kinds in turn; an outage then keeps
// the unit mute (no echo, no answer) for its requests, and chaos-requests
// ends the faults.
TEST(NBusDevice, ChaosSpoilsExchangesOfEveryKindInTurn)
{
    const Bytes request = sim::NBusFrame(sim::kNBusAddrRequest, {0x51, 0x0A});
    const Bytes good = {0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA3};
    Bytes wrongEcho = request;
    wrongEcho.back() ^= 0xFF;
    Bytes twice = good;
    twice.insert(twice.end(), good.begin(), good.end());
    struct Case {
        const char* note;
        Bytes echo;
        Bytes answer;
    };
    // The order is the order in which the kinds take turns, so a new kind has to go in at its
    // place. For late and gap-inside the bytes are those of a good answer and only the note tells
    // them apart here. Unlike with fault=no-echo and fault=wrong-echo, a spoilt echo is followed
    // by no answer.
    const Case cases[] = {
        {"chaos bad-checksum", request, {0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA2}},
        {"chaos length-too-short", request, {0x4F, 0x01, 0xD1, 0x0A, 0x33, 0xA3}},
        {"chaos length-too-long", request, {0x4F, 0xB5, 0xD1, 0x0A, 0x33, 0xA3}},
        {"chaos wrong-length", request, {0x4F, 0xA3, 0xD1}},
        {"chaos truncated", request, {0x4F, 0x04, 0xD1}},
        {"chaos silence", request, {}},
        {"chaos double", request, twice},
        {"chaos late", request, good},
        {"chaos garbage", request, {0xFF, 0x4F, 0x04, 0xD1, 0x0A, 0x33, 0xA3}},
        {"chaos foreign-address", request, {0x4E, 0x04, 0xD1, 0x0A, 0x33, 0xA2}},
        {"chaos gap-inside", request, good},
        {"chaos wrong-echo", wrongEcho, {}},
        {"chaos no-echo", {}, {}},
        {"chaos outage", {}, {}},
    };
    // The table's last case is already the first request of the outage, hence the minus one. An
    // outage of 4 requests, for example, would give 14 + 4 - 1 = 17 spoilt requests, and the 18th
    // would be answered normally.
    Bench bench("nbus chaos=100 chaos-requests=" + std::to_string(std::size(cases) + sim::kNBusChaosOutageRequests - 1));
    for (const Case& c : cases) {
        const simtest::Captured got = bench.SendRaw(request);
        EXPECT_EQ(c.echo, got.Bytes(LineEventKind::Echo)) << c.note;
        EXPECT_EQ(c.answer, got.Bytes(LineEventKind::Device)) << c.note;
        const std::vector<std::string> notes = got.Notes();
        EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), c.note)) << c.note;
    }
    // Starts at 1 because the first request of the outage was sent as the last case of the table.
    for (std::uint32_t i = 1; i < sim::kNBusChaosOutageRequests; i++) {
        const simtest::Captured got = bench.SendRaw(request);
        EXPECT_TRUE(got.Bytes(LineEventKind::Echo).empty()) << "outage request " << i;
        EXPECT_TRUE(got.Bytes(LineEventKind::Device).empty()) << "outage request " << i;
    }
    const simtest::Captured after = bench.SendRaw(request);
    EXPECT_EQ(request, after.Bytes(LineEventKind::Echo)) << "the faults have ended";
    EXPECT_EQ(good, after.Bytes(LineEventKind::Device));
}

TEST(NBusConfig, ReadsTheTextFormAndRefusesWhatItDoesNotKnow)
{
    sim::NBusConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseNBusConfig("nbus version=4.1 reply-delay-ms=50 fault=late late-ms=2000 nak=0x20:0x22",
                                     config, error))
        << error;
    // The text 4.1 becomes 0x41, the major number in the high half of the byte and the minor one
    // in the low half. That leaves one digit for the minor number, and 3.10 is refused below.
    EXPECT_EQ(0x41, config.version);
    EXPECT_EQ(50 * sim::kUsPerMs, config.replyDelayUs);
    EXPECT_EQ(2000 * sim::kUsPerMs, config.lateUs);
    // The comparison is with the whole set of faults, so a nak must not show up as a fault bit; it
    // is kept in fields of its own.
    EXPECT_EQ(unsigned(sim::kNBusFaultLate), config.faults);
    EXPECT_TRUE(config.nak);
    EXPECT_EQ(0x20, config.nakCommand);
    EXPECT_EQ(0x22, config.nakCode);
    EXPECT_EQ(2400u, sim::NBusLine(config).baud);
    EXPECT_EQ(11u, sim::NBusLine(config).bitsPerByte);

    sim::NBusConfig lateOne;
    ASSERT_TRUE(sim::ParseNBusConfig("nbus late-cmd=0x51", lateOne, error)) << error;
    // Naming a command with late-cmd switches the late fault on by itself, without fault=late.
    EXPECT_EQ(unsigned(sim::kNBusFaultLate), lateOne.faults);
    EXPECT_TRUE(lateOne.lateOneCommand);
    EXPECT_EQ(0x51, lateOne.lateCommand);

    // The list covers an empty text, another model, values outside their range, an empty value,
    // unknown faults and keys, and a key without a value.
    for (const char* bad : {"", "echo", "nbus version=0x09", "nbus late-cmd=0x100", "nbus late-cmd=", "nbus version=0x9A", "nbus version=3.10",
                            "nbus fault=loud", "nbus colour=red", "nbus nak=0x100", "nbus reply-delay-ms=-1",
                            "nbus version"}) {
        sim::NBusConfig untouched;
        // A version that is set beforehand shows whether a refused text has changed the caller's
        // configuration; it must still be 0x22 afterwards.
        untouched.version = 0x22;
        EXPECT_FALSE(sim::ParseNBusConfig(bad, untouched, error)) << "'" << bad << "'";
        EXPECT_EQ(0x22, untouched.version) << "'" << bad << "'";
    }
}

}  // namespace

// ---- The device operations' commands ---------------------------------------------

namespace {

// Each request with the answer the heater gives and what it keeps of it,
// in order on one heater per version.
struct OpsStep {
    const char* name;
    Bytes request;
    Bytes answer;
};

// All steps run on one heater, so each sees the state the earlier ones left behind. EXPECT_EQ lets
// the list run on after a failure, which means that later failures may only follow from the first.
void RunOpsSteps(const std::string& settings, const std::vector<OpsStep>& steps)
{
    Bench bench(settings);
    for (const OpsStep& s : steps) EXPECT_EQ(s.answer, bench.AnswerPayload(s.request)) << settings << ": " << s.name;
}

}  // namespace

TEST(NBusDevice, OperationCommandsAnswerByVersion)
{
    // Several steps come in pairs that show kept state: the keep-alive verdict changes after 10,
    // the CO2 value 90 set by 57 03 is read back by 57 01 with the limits unchanged, and the last
    // byte of the debug status goes from 1 to 0 on leaving. Page 60 98 shares its command byte
    // with the debug requests and must still be answered as a page.
    RunOpsSteps("nbus version=0x36", {
        {"on", {0x20, 0x3B}, {0xA0, 0x3B}},
        {"keep-alive while heating keeps it", {0x44, 0x20, 0x00}, {0xC4, 0x00}},
        {"off", {0x10}, {0x90}},
        {"keep-alive once off ends it", {0x44, 0x20, 0x00}, {0xC4, sim::kNBusKeepAliveEnds}},
        {"EMC mode", {0x29, 0x00}, {0xA9, 0x00}},
        {"interlock", {0x56, 0x06}, {0xD6, 0x06}},
        {"component test", {0x45, 0x01, 0x1E, 0x01, 0x02}, {0xC5, 0x01}},
        {"supply voltage", {0x42, 0x01, 0x00, 0x2E, 0xE0}, {0xC2, 0x01}},
        {"unknown adjustment", {0x42, 0x09, 0x00}, {0x7F, 0x42, sim::kNBusNakBadParameter}},
        {"CO2 values", {0x57, 0x01}, {0xD7, 0x01, sim::kNBusCO2Default, sim::kNBusCO2Min, sim::kNBusCO2Max}},
        {"CO2 set running", {0x57, 0x03, 90}, {0xD7, 0x03}},
        {"CO2 values again", {0x57, 0x01}, {0xD7, 0x01, 90, sim::kNBusCO2Min, sim::kNBusCO2Max}},
        {"CO2 begin", {0x57, 0x04}, {0xD7, 0x04}},
        {"CO2 query", {0x57, 0x05}, {0xD7, 0x05, sim::kNBusCO2QueryAccept}},
        {"old CO2 refused", {0x53, 0x05, 90}, {0x7F, 0x53, sim::kNBusNakNotSupported}},
        {"debug stop", {0x60, 0x03}, {0xE0, 0x03}},
        {"debug status", {0x60, 0x01}, {0xE0, 0x01, 0, 0x02, 0x58, 0x00, 0x7B, 0, 0, 1}},
        {"debug leave", {0x60, 0x00}, {0xE0, 0x00}},
        {"debug status after leaving", {0x60, 0x01}, {0xE0, 0x01, 0, 0x02, 0x58, 0x00, 0x7B, 0, 0, 0}},
        {"page 60 98 is no debug", {0x60, 0x98}, {0xE0, 0x98, 0, 0}},
    });
    // Below 3.0 the CO2 value is set with 53 05 and read back in page 50 04, where 90 is the
    // second data byte. At 3.6 the same 53 05 is refused and 57 takes its place.
    RunOpsSteps("nbus version=0x28", {
        {"component 4 by its bit", {0x60, 0x08}, {0xE0, 0x08}},
        {"no 45 below 3.0", {0x45, 0x01, 0, 0, 0}, {0x7F, 0x45, sim::kNBusNakNotSupported}},
        {"CO2 cold", {0x53, 0x05, 90}, {0xD3, 0x05}},
        {"the value in 50 04", {0x50, 0x04}, {0xD0, 0x04, 0, 90, 0, 0, 0, 0, 0, 0}},
        {"no 57 below 3.0", {0x57, 0x01}, {0x7F, 0x57, sim::kNBusNakNotSupported}},
        {"no supplemental heating", {0x23, 0x3B}, {0x7F, 0x23, sim::kNBusNakNotSupported}},
    });
    // The two refusals differ on purpose of the protocol: 57 is known at 3.2 and only its
    // parameter 04 is not, while 56 is unknown as a whole.
    RunOpsSteps("nbus version=0x32", {
        {"no CO2 begin before 3.3", {0x57, 0x04}, {0x7F, 0x57, sim::kNBusNakBadParameter}},
        {"no interlock before 3.5", {0x56, 0x06}, {0x7F, 0x56, sim::kNBusNakNotSupported}},
        {"fuel prime", {0x42, 0x03, 0x00, 0x1E}, {0xC2, 0x03}},
    });
    // The knobs override the heater's own answers: the verdict is 05 although heating was not
    // started. Two nak settings add up, each with its own command and code, and the second does
    // not replace the first.
    RunOpsSteps("nbus version=0x41 keepalive-verdict=0x05 co2-query=0xFF nak=0x20:0x22 nak=0x21:0x33", {
        {"forced verdict", {0x44, 0x20, 0x00}, {0xC4, 0x05}},
        {"query refused", {0x57, 0x05}, {0xD7, 0x05, 0xFF}},
        {"first refusal", {0x20, 0x3B}, {0x7F, 0x20, 0x22}},
        {"second refusal", {0x21, 0x3B}, {0x7F, 0x21, 0x33}},
        {"no debug from 4.1", {0x60, 0x01}, {0x7F, 0x60, sim::kNBusNakBadParameter}},
    });
}

// The heater answers telegrams to its address from any sender, to that
// sender; the version request can be answered by another page first.
TEST(NBusDevice, AnswersOtherSendersAndNonAnswersToTheVersion)
{
    Bench bench("nbus version=0x33 version-nonanswers=1");
    // The first answer is a well-formed telegram that belongs to command 50 and not to 51. The
    // setting allows one of these, so the second request gets the version.
    EXPECT_EQ((Bytes{0xD0, 0x0A, 0x00}), bench.AnswerPayload({0x51, 0x0A}));
    EXPECT_EQ((Bytes{0xD1, 0x0A, 0x33}), bench.AnswerPayload({0x51, 0x0A}));
    // SendRaw is needed because AnswerPayload accepts only answers that begin with 4F. The halves
    // of the address byte change places in the answer: F4 gets 4F, and E4 gets 4E.
    const Bytes answer = bench.SendRaw(sim::NBusFrame(0xE4, {0x51, 0x0A})).Bytes(LineEventKind::Device);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(0x4E, answer[0]);
    EXPECT_TRUE(bench.SendRaw(sim::NBusFrame(0x45, {0x51, 0x0A})).Bytes(LineEventKind::Device).empty())
        << "not to itself";
}
