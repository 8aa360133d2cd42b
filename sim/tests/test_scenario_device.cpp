// The scenario engine on a hand-driven line: which exchange answers, when,
// with which faults, and what it notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/line_model.h"
#include "lib/scenario.h"
#include "lib/scenario_device.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// Runs short scenario texts through the scenario device and compares echo, device bytes, their
// times and the notes. ScenarioRun parses the text, builds device and line, and lets the line run
// dry after each write or purge. Everything heard is collected in one record for the life of the
// run, so later checks see earlier bytes as well. Byte times mark the end of a byte: expected
// times are sums of byte slots and delays.
constexpr SimTimeUs kByteUs = 1000;       // 10000 Bd 8N1
// Passed on as a point on the clock, not added to the current time, so it bounds the simulated
// time of a whole run.
constexpr SimTimeUs kRunLimitUs = 60 * sim::kUsPerSecond;
const char kLine[] = "line baud=10000 format=8N1 delay=20\n";

// A scenario on a line of its own; the test writes and purges as a tester.
class ScenarioRun {
public:
    explicit ScenarioRun(const std::string& text)
    {
        std::string error;
        // Parsing has to come before the device is made, as the device is built from scenario_ and
        // the line from scenario_.line.
        parsed_ = sim::ParseScenario(kLine + text, scenario_, error);
        EXPECT_TRUE(parsed_) << error;
        device_.reset(new sim::ScenarioDevice(scenario_));
        line_.reset(new sim::LineModel(clock_, *device_, scenario_.line));
        line_->Start();
        // Lets a scenario that starts with unasked bytes send them before the test writes
        // anything.
        Settle();
    }
    void Write(const Bytes& bytes)
    {
        line_->OnTesterBytes(bytes.data(), bytes.size());
        Settle();
    }
    void Purge()
    {
        line_->OnTesterPurge();
        Settle();
    }
    // Lets the line run dry, then passes idle time as a tester would.
    void Settle() { simtest::RunUntilIdle(clock_, *line_, captured_, kRunLimitUs); }
    void Pause(SimTimeUs us)
    {
        clock_.AdvanceUs(us);
        Settle();
    }

    Bytes Echo() const { return captured_.Bytes(LineEventKind::Echo); }
    Bytes Device() const { return captured_.Bytes(LineEventKind::Device); }
    std::vector<SimTimeUs> DeviceTimes() const { return captured_.Times(LineEventKind::Device); }
    std::vector<std::string> Notes() const { return captured_.Notes(); }
    SimTimeUs NowUs() const { return clock_.NowUs(); }
    const sim::ScenarioDevice& Model() const { return *device_; }

private:
    bool parsed_ = false;
    sim::Scenario scenario_;
    sim::ManualClock clock_;
    // Device and line are made in the constructor body, after the parse, hence the pointers. line_
    // is declared after device_ and so is destroyed before it, as it was given a reference to the
    // device.
    std::unique_ptr<sim::ScenarioDevice> device_;
    std::unique_ptr<sim::LineModel> line_;
    // Not cleared between writes: Echo, Device and Notes return everything since the start.
    simtest::Captured captured_;
};

TEST(ScenarioDevice, PlaysExchangesInOrderWithTheLinesDelay)
{
    ScenarioRun run(
        "wakeup -> ; fast init\n"
        "81 10 F1 81 03 -> 83 F1 10 C1 ; start communication\n"
        "82 10 F1 21 01 -> 82 F1 10 61 01 delay=40 ; read\n");
    run.Purge();
    const SimTimeUs writeUs = run.NowUs();
    run.Write({0x81, 0x10, 0xF1, 0x81, 0x03});
    const std::vector<SimTimeUs> times = run.DeviceTimes();
    ASSERT_EQ(4u, times.size());
    // Five request bytes take 5 ms, the line's delay 20 ms and the first reply byte 1 ms: 26 ms
    // after the write.
    EXPECT_EQ(writeUs + 5 * kByteUs + 20000 + kByteUs, times[0]);
    EXPECT_FALSE(run.Model().AllPlayed());

    run.Write({0x82, 0x10, 0xF1, 0x21, 0x01});
    EXPECT_EQ(Bytes({0x83, 0xF1, 0x10, 0xC1, 0x82, 0xF1, 0x10, 0x61, 0x01}), run.Device());
    // Settle stops at the end of the last reply byte, so the second write starts there. With its
    // own delay of 40 ms, which replaces the line's 20, the answer comes 5 + 40 + 1 = 46 ms later.
    EXPECT_EQ(run.DeviceTimes()[3] + 5 * kByteUs + 40000 + kByteUs, run.DeviceTimes()[4]);
    EXPECT_EQ(Bytes({0x81, 0x10, 0xF1, 0x81, 0x03, 0x82, 0x10, 0xF1, 0x21, 0x01}), run.Echo());
    EXPECT_EQ(std::vector<std::string>({"match line 2", "match line 3", "match line 4", "done"}), run.Notes());
    EXPECT_TRUE(run.Model().AllPlayed());
}

TEST(ScenarioDevice, FaultsOfAnExchange)
{
    struct Case {
        const char* name;
        const char* options;
        Bytes echo;      // what the tester hears of "11 22 33"
        Bytes device;    // and what the device sends after it
        SimTimeUs firstDeviceByteUs;   // after the request's last echo slot
    };
    const SimTimeUs onTimeUs = 20000 + kByteUs;
    // A bad echo is the byte with its bits inverted: 11 becomes EE, 33 becomes CC. Without an echo
    // the reply still waits for the request's byte slots. late is added to the delay, so 5 + 1 ms
    // and one byte give 7 ms. Garbage goes out ahead of the reply and takes over its start time;
    // silent drops the reply but not the garbage.
    const Case cases[] = {
        {"none", "", {0x11, 0x22, 0x33}, {0xAA, 0xBB}, onTimeUs},
        {"noecho", "noecho", {}, {0xAA, 0xBB}, onTimeUs},
        {"badecho_default_first", "badecho", {0xEE, 0x22, 0x33}, {0xAA, 0xBB}, onTimeUs},
        {"badecho_last", "badecho=2", {0x11, 0x22, 0xCC}, {0xAA, 0xBB}, onTimeUs},
        {"silent", "silent", {0x11, 0x22, 0x33}, {}, 0},
        {"late", "late=300", {0x11, 0x22, 0x33}, {0xAA, 0xBB}, onTimeUs + 300000},
        {"own_delay_and_late", "delay=5 late=1", {0x11, 0x22, 0x33}, {0xAA, 0xBB}, 6000 + kByteUs},
        {"garbage_first", "garbage=FF00", {0x11, 0x22, 0x33}, {0xFF, 0x00, 0xAA, 0xBB}, onTimeUs},
        {"garbage_instead", "silent garbage=5A", {0x11, 0x22, 0x33}, {0x5A}, onTimeUs},
    };
    for (const Case& c : cases) {
        ScenarioRun run(std::string("11 22 33 -> AA BB ") + c.options + " ; the exchange under test\n");
        const SimTimeUs writeUs = run.NowUs();
        run.Write({0x11, 0x22, 0x33});
        EXPECT_EQ(c.echo, run.Echo()) << c.name;
        EXPECT_EQ(c.device, run.Device()) << c.name;
        // The silent case has no first byte to look at.
        if (!c.device.empty()) {
            EXPECT_EQ(writeUs + 3 * kByteUs + c.firstDeviceByteUs, run.DeviceTimes()[0]) << c.name;
        }
        EXPECT_EQ("done", run.Notes().back()) << c.name;
    }
}

TEST(ScenarioDevice, GlobalNoEchoSilencesEvenUnexpectedBytes)
{
    ScenarioRun run("fault noecho\n01 -> 02 ; the only exchange\n");
    run.Write({0x7E, 0x01});
    // 7E belongs to no exchange and is not echoed either, and the request behind it still matches.
    EXPECT_TRUE(run.Echo().empty());
    EXPECT_EQ(Bytes({0x02}), run.Device());
}

TEST(ScenarioDevice, StrayBytesAreNotedAndCostNoExchange)
{
    ScenarioRun run("01 02 03 -> 0A ; the request behind the noise\n");
    // 01 02 begins like the request until 7E breaks it. All three bytes are noted as one
    // unexpected run and matching starts afresh at the next 01.
    run.Write({0x01, 0x02, 0x7E, 0x01, 0x02, 0x03});
    EXPECT_EQ(Bytes({0x0A}), run.Device());
    EXPECT_EQ(std::vector<std::string>({"unexpected 01 02 7E", "match line 2", "done"}), run.Notes());
}

TEST(ScenarioDevice, WildcardsMatchAnyByte)
{
    // The same pattern twice: each write uses up one exchange, so the replies show the order.
    ScenarioRun run("01 ?? 03 -> 0A ; any middle byte\n01 ?? 03 -> 0B ; again\n");
    run.Write({0x01, 0xC7, 0x03});
    run.Write({0x01, 0x00, 0x03});
    EXPECT_EQ(Bytes({0x0A, 0x0B}), run.Device());
}

TEST(ScenarioDevice, StandingRulesAnswerAnyTimeButTheSequenceGoesFirst)
{
    ScenarioRun run(
        "21 01 -> 61 01 always ; cyclic read, answered whenever it comes\n"
        "wakeup -> 55 always ; every wake-up gets a sync byte\n"
        "21 01 -> 7F ; the first read in order is refused\n"
        "31 -> 71 ; then this\n");
    run.Write({0x21, 0x01});   // the sequence's own exchange wins
    run.Write({0x21, 0x01});   // now only the standing rule fits
    run.Purge();
    run.Write({0x31});
    run.Write({0x21, 0x01});
    EXPECT_EQ(Bytes({0x7F, 0x61, 0x01, 0x55, 0x71, 0x61, 0x01}), run.Device());
    EXPECT_EQ(std::vector<std::string>(
                  {"match line 4", "match line 2", "match line 3", "match line 5", "done", "match line 2"}),
              run.Notes());
}

TEST(ScenarioDevice, WakeupDropsAHalfReceivedRequest)
{
    ScenarioRun run("01 02 -> 0A ; the request\n");
    run.Write({0x01});
    // No wakeup exchange exists here, so the purge adds no note; it just discards the 01. The 02
    // after it is then unexpected on its own, and the request stays unplayed.
    run.Purge();
    run.Write({0x02});
    EXPECT_TRUE(run.Device().empty());
    EXPECT_EQ(std::vector<std::string>({"unexpected 02"}), run.Notes());
}

TEST(ScenarioDevice, UnaskedBytesFollowThePreviousExchangesEnd)
{
    ScenarioRun run(
        "-> 01 delay=50 ; the device greets first\n"
        "10 -> 11 ; a request\n"
        "-> 02 03 delay=100 ; then it speaks again\n");
    // The greeting: 50 ms after the start, one byte.
    ASSERT_EQ(1u, run.DeviceTimes().size());
    // The run's clock starts at 0 and the greeting was played by the constructor, so 50 ms and one
    // byte make 51 ms.
    EXPECT_EQ(50000 + kByteUs, run.DeviceTimes()[0]);
    run.Write({0x10});
    EXPECT_EQ(Bytes({0x01, 0x11, 0x02, 0x03}), run.Device());
    const std::vector<SimTimeUs> times = run.DeviceTimes();
    // times[1] is the end of the reply 11, and 02 ends 101 ms later. One write brings out both, as
    // the unasked exchange needs no request.
    EXPECT_EQ(times[1] + 100000 + kByteUs, times[2]) << "counted from the end of the reply before";
    EXPECT_EQ("done", run.Notes().back());
}

TEST(ScenarioDevice, AScenarioOfStandingRulesOnlyIsDoneAtOnce)
{
    ScenarioRun run("01 -> 02 always ; echo service\n");
    // Standing rules are not part of the sequence, so there is nothing to wait for, before the
    // first write and without a second "done" later.
    EXPECT_EQ(std::vector<std::string>({"done"}), run.Notes());
    run.Write({0x01});
    run.Write({0x01});
    EXPECT_EQ(Bytes({0x02, 0x02}), run.Device());
}

}  // namespace
