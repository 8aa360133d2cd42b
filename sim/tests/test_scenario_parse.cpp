// The scenario text: what each kind of statement becomes, and the errors a
// scenario author gets (with the line to look at).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/scenario.h"

namespace {

using sim::RequestKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// Feeds scenario texts to the parser and compares the resulting structure, without a device or a
// clock. This helper serves the texts that must parse; the error cases call the parser themselves
// to see its message. Checked are how statements become exchanges, how global faults are merged
// into them, how times are read and which line an error names.
sim::Scenario Parse(const std::string& text)
{
    sim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario(text, scenario, error)) << error;
    return scenario;
}

TEST(ScenarioParse, ExchangesOfEveryKindWithTheirOptions)
{
    const sim::Scenario s = Parse(
        "# a K-Line heater, cold start\r\n"
        "line baud=2400 format=8E1 delay=30 gap=1.5ms\n"
        "\n"
        "wakeup -> ; fast initialisation\n"
        "81 10 f1 81 03 -> 83 F1 10 C1 8F 6B 59 ; start communication\n"
        "82 ?? F1 -> 7F delay=500us late=2 badecho=2 garbage=FF,00 ; a late, noisy refusal\n"
        "   -> 55 AA gap=0 ; unasked\n"
        "21 01 -> silent noecho always # standing rule without an answer\n");

    EXPECT_EQ(2400u, s.line.baud);
    // 8E1 is one start bit, eight data bits, a parity bit and one stop bit: 11.
    EXPECT_EQ(11u, s.line.bitsPerByte);
    EXPECT_EQ(30000, s.line.replyDelayUs);
    // Times are kept in microseconds, so a fraction such as 1.5ms comes out whole as 1500.
    EXPECT_EQ(1500, s.line.interByteGapUs);
    ASSERT_EQ(5u, s.exchanges.size());

    const sim::Exchange& wake = s.exchanges[0];
    EXPECT_EQ(4, wake.lineNumber);
    EXPECT_EQ(RequestKind::Wakeup, wake.kind);
    EXPECT_TRUE(wake.reply.empty());
    EXPECT_EQ("fast initialisation", wake.comment);

    const sim::Exchange& start = s.exchanges[1];
    EXPECT_EQ(RequestKind::Bytes, start.kind);
    ASSERT_EQ(5u, start.request.size());
    // Written in lower case in the text (f1).
    EXPECT_EQ(0xF1, start.request[2].value);
    EXPECT_FALSE(start.request[2].any);
    EXPECT_EQ(Bytes({0x83, 0xF1, 0x10, 0xC1, 0x8F, 0x6B, 0x59}), start.reply);
    // Left unset rather than filled with the line's 30 ms, so an exchange with a delay of its own
    // can be told from one without.
    EXPECT_FALSE(start.delayUs.has_value()) << "takes the line's delay when it runs";

    const sim::Exchange& noisy = s.exchanges[2];
    EXPECT_TRUE(noisy.request[1].any);
    EXPECT_EQ(Bytes({0x7F}), noisy.reply);
    // value_or with an impossible value turns a missing option into a plain mismatch. 500us is
    // taken as it stands, while late=2 without a unit means milliseconds and becomes 2000.
    EXPECT_EQ(SimTimeUs(500), noisy.delayUs.value_or(-1));
    EXPECT_EQ(SimTimeUs(2000), noisy.faults.lateUs.value_or(-1));
    // Counted from 0, so 2 is the last byte of this three-byte request.
    EXPECT_EQ(2u, noisy.faults.badEchoIndex.value_or(99));
    EXPECT_EQ(Bytes({0xFF, 0x00}), noisy.faults.garbage.value_or(Bytes()));

    const sim::Exchange& unasked = s.exchanges[3];
    EXPECT_EQ(RequestKind::Unasked, unasked.kind);
    EXPECT_EQ(Bytes({0x55, 0xAA}), unasked.reply);
    // A gap of 0 is a setting in its own right and must not be confused with no gap given, which
    // would show as -1.
    EXPECT_EQ(SimTimeUs(0), unasked.gapUs.value_or(-1));

    // Options may follow the arrow directly, without reply bytes, and # opens a comment just as ;
    // does.
    const sim::Exchange& rule = s.exchanges[4];
    EXPECT_TRUE(rule.always);
    EXPECT_TRUE(rule.faults.silent);
    EXPECT_TRUE(rule.faults.noEcho);
    EXPECT_EQ("standing rule without an answer", rule.comment);
}

TEST(ScenarioParse, GlobalFaultsFillWhatAnExchangeLeavesOpen)
{
    const sim::Scenario s = Parse(
        "fault late=100 garbage=EE noecho badecho=1\n"
        "01 -> 02 ; one-byte request: badecho=1 does not fit, noecho does\n"
        "01 02 -> 03 late=5 garbage=DD ; own values win\n"
        "wakeup -> 55 ; no request bytes, so no echo faults\n");
    ASSERT_EQ(3u, s.exchanges.size());
    EXPECT_TRUE(s.exchanges[0].faults.noEcho);
    // One request byte has index 0 alone, so the global badecho=1 is left out without an error.
    // Written on the exchange itself, an index beyond the request is refused.
    EXPECT_FALSE(s.exchanges[0].faults.badEchoIndex.has_value());
    EXPECT_EQ(SimTimeUs(100000), s.exchanges[0].faults.lateUs.value_or(-1));
    EXPECT_EQ(Bytes({0xEE}), s.exchanges[0].faults.garbage.value_or(Bytes()));
    // This exchange has a second byte and no badecho of its own, so the global one fits.
    EXPECT_EQ(1u, s.exchanges[1].faults.badEchoIndex.value_or(99));
    EXPECT_EQ(SimTimeUs(5000), s.exchanges[1].faults.lateUs.value_or(-1));
    EXPECT_EQ(Bytes({0xDD}), s.exchanges[1].faults.garbage.value_or(Bytes()));
    EXPECT_FALSE(s.exchanges[2].faults.noEcho);
    // The echo faults are dropped for a wakeup, but the other global faults still apply to it.
    EXPECT_EQ(SimTimeUs(100000), s.exchanges[2].faults.lateUs.value_or(-1));
}

TEST(ScenarioParse, ErrorsNameTheLineAndTheFault)
{
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"no_arrow", "; ok\n81 10 F1\n", "line 2: no '->'"},
        {"bad_request_byte", "81 1 F1 -> 00\n", "line 1: bad request byte '1'"},
        {"bad_reply_byte", "81 -> 0G\n", "line 1: unknown option or bad reply byte '0G'"},
        {"reply_after_options", "81 -> 01 silent 02\n", "line 1: reply byte '02' after the options"},
        {"unknown_option", "81 -> 01 slow\n", "line 1: unknown option or bad reply byte 'slow'"},
        {"bad_time", "81 -> 01 delay=fast\n", "line 1: bad time in 'delay=fast'"},
        {"bad_unit", "81 -> 01 late=3min\n", "line 1: bad time in 'late=3min'"},
        {"badecho_beyond_request", "81 10 -> 01 badecho=2\n", "line 1: 'badecho' names byte 2 of a 2-byte request"},
        {"echo_fault_on_wakeup", "wakeup -> 55 noecho\n", "line 1: an echo fault needs request bytes"},
        {"unasked_always", "-> 55 always\n", "line 1: an unasked exchange cannot be 'always'"},
        {"unasked_empty", "-> ; nothing\n", "line 1: an unasked exchange needs bytes to send"},
        {"bad_garbage", "81 -> 01 garbage=F\n", "line 1: bad bytes in 'garbage=F'"},
        {"baud_zero", "line baud=0\n", "line 1: bad baud rate '0'"},
        {"baud_too_high", "line baud=230400\n", "line 1: bad baud rate '230400'"},
        {"bad_format", "\n\nline format=8Q1\n", "line 3: bad character format '8Q1'"},
        {"unknown_line_setting", "line parity=E\n", "line 1: unknown line setting 'parity=E'"},
        {"empty_fault", "fault\n", "line 1: 'fault' without a fault"},
        {"unknown_fault", "fault always\n", "line 1: unknown fault 'always'"},
    };
    for (const Case& c : cases) {
        sim::Scenario scenario;
        std::string error;
        EXPECT_FALSE(sim::ParseScenario(c.text, scenario, error)) << c.name;
        // find returning 0 means the message starts with the expected text; anything may follow
        // it.
        EXPECT_EQ(0u, error.find(c.error)) << c.name << ": " << error;
    }
}

TEST(ScenarioParse, TimesInMillisecondsByDefault)
{
    struct Case {
        const char* text;
        bool ok;
        SimTimeUs us;
    };
    // The smallest step is one microsecond, written 0.001. Refused are an empty text, a unit
    // without a number, a point without digits after it, a sign and a space before the unit.
    const Case cases[] = {
        {"25", true, 25000},    {"25ms", true, 25000}, {"2.5ms", true, 2500}, {"0.001", true, 1},
        {"500us", true, 500},   {"2s", true, 2000000}, {"0", true, 0},        {"", false, 0},
        {"ms", false, 0},       {"1.", false, 0},      {"-5", false, 0},      {"5 ms", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no valid case yields, so a success that leaves it unset is noticed.
        SimTimeUs us = -1;
        EXPECT_EQ(c.ok, sim::ParseTimeUs(c.text, us)) << "'" << c.text << "'";
        // What the variable holds after a refusal is not checked.
        if (c.ok) {
            EXPECT_EQ(c.us, us) << "'" << c.text << "'";
        }
    }
}

}  // namespace
