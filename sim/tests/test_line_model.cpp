// The wire: pacing of echoes and device bytes, the reply delay, echo faults
// and the order of bytes when both sides want the wire.
#include <gtest/gtest.h>

#include <vector>

#include "lib/line_model.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// The clock starts at one second rather than zero, so a due time given as a duration instead of a
// point on the clock fails the comparisons.
constexpr SimTimeUs kStartUs = 1000000;

TEST(LineConfig, ByteTimeFollowsBaudAndCharacterFormat)
{
    struct Case {
        const char* name;
        std::uint32_t baud;
        const char* format;
        SimTimeUs byteUs;
    };
    // Byte time is bits per byte times one million over baud, rounded to the nearest microsecond:
    // 11 bits at 2400 give 4583.33 and go down to 4583, 11 at 9600 give 1145.83 and go up to 1146.
    // 7O2 also counts 11 bits: start, seven data, parity and two stops.
    const Case cases[] = {
        {"kline_10400_8N1", 10400, "8N1", 962},    // 961.5 us rounds up
        {"nbus_2400_8E1", 2400, "8E1", 4583},
        {"block_9600_8E1", 9600, "8E1", 1146},
        {"fast_115200_8N1", 115200, "8N1", 87},
        {"seven_bits_7O2", 1200, "7O2", 9167},
    };
    for (const Case& c : cases) {
        sim::LineConfig line;
        line.baud = c.baud;
        ASSERT_TRUE(sim::ParseCharFormat(c.format, line.bitsPerByte)) << c.name;
        EXPECT_EQ(c.byteUs, sim::ByteTimeUs(line)) << c.name;
    }
}

TEST(LineConfig, RejectsCharacterFormatsNoUartHas)
{
    for (const char* bad : {"", "8N", "9N1", "4N1", "8X1", "8N3", "8N1 ", "8n1x"}) {
        // 77 is no bit count a valid format yields, so finding it untouched shows that a refused
        // format leaves the output as it was.
        std::uint32_t bits = 77;
        EXPECT_FALSE(sim::ParseCharFormat(bad, bits)) << "'" << bad << "'";
        EXPECT_EQ(77u, bits) << "'" << bad << "'";
    }
}

// A device that answers a fixed reply to every nth byte and records what it
// heard and when; it can also ask for echo faults on given byte positions.
class ScriptedDevice : public sim::DeviceModel {
public:
    Bytes reply;
    // Compared after the byte is stored, so the count starts at one and 0 means no answer. heard
    // is not cleared, so the reply goes out once, when the count is reached, and not again at its
    // multiples.
    std::size_t answerAfter = 0;     // answer when this many bytes were heard
    SimTimeUs delayUs = 0;
    SimTimeUs gapUs = 0;
    // Zero-based positions, checked before the byte is stored; SIZE_MAX is out of reach and leaves
    // the echo alone.
    std::size_t suppressAt = SIZE_MAX;
    std::size_t alterAt = SIZE_MAX;
    std::vector<SimTimeUs> heardAtUs;
    Bytes heard;
    int wakeups = 0;
    int sendDone = 0;
    SimTimeUs timerUs = sim::kNever;
    Bytes timerReply;

    void OnTesterByte(std::uint8_t value, sim::DeviceOutput& out) override
    {
        if (heard.size() == suppressAt) out.SuppressEcho();
        if (heard.size() == alterAt) out.AlterEcho(static_cast<std::uint8_t>(value + 1));
        heard.push_back(value);
        heardAtUs.push_back(out.NowUs());
        if (heard.size() == answerAfter) out.Send(reply, delayUs, gapUs);
    }
    void OnWakeup(sim::DeviceOutput& out) override
    {
        ++wakeups;
        out.Note("wake-up seen");
    }
    void OnSendDone(sim::DeviceOutput&) override { ++sendDone; }
    SimTimeUs NextTimerUs() const override { return timerUs; }
    void OnTimer(sim::DeviceOutput& out) override
    {
        // Disarmed as it fires, so the next query returns kNever and timerReply is sent once.
        timerUs = sim::kNever;
        out.Send(timerReply, 0, 0);
    }
};

class LineModelTest : public ::testing::Test {
protected:
    LineModelTest() : clock_(kStartUs)
    {
        config_.baud = 10000;    // 1000 us per 8N1 byte keeps the arithmetic readable
        config_.bitsPerByte = sim::kBitsPerByte8N1;
    }
    void Write(const Bytes& bytes, sim::LineModel& line) { line.OnTesterBytes(bytes.data(), bytes.size()); }
    void Run(sim::LineModel& line) { simtest::RunUntilIdle(clock_, line, captured_, kStartUs + 10 * sim::kUsPerSecond); }

    static constexpr SimTimeUs kByteUs = 1000;
    sim::ManualClock clock_;
    // Tests change this and device_ before they build their LineModel, which is a local and so is
    // destroyed before the fixture members it was given.
    sim::LineConfig config_;
    ScriptedDevice device_;
    simtest::Captured captured_;
};

TEST_F(LineModelTest, EchoIsPacedAndTheReplyFollowsTheRequestsLastByteAfterTheDelay)
{
    device_.reply = {0x83, 0xF1, 0x10};
    device_.answerAfter = 3;
    device_.delayUs = 25000;
    sim::LineModel line(clock_, device_, config_);
    line.Start();
    Write({0x81, 0x10, 0xF1}, line);
    Run(line);

    EXPECT_EQ(Bytes({0x81, 0x10, 0xF1}), captured_.Bytes(LineEventKind::Echo));
    EXPECT_EQ(std::vector<SimTimeUs>({kStartUs + 1 * kByteUs, kStartUs + 2 * kByteUs, kStartUs + 3 * kByteUs}),
              captured_.Times(LineEventKind::Echo));
    EXPECT_EQ(device_.heardAtUs, captured_.Times(LineEventKind::Echo)) << "the device hears each byte as it ends";
    // The delay counts from the end of the request's last byte: 3000 + 25000 puts the reply's
    // start at +28000. Events carry the time a byte ends, so the three reply bytes show at +29000,
    // +30000 and +31000.
    const SimTimeUs replyStartUs = kStartUs + 3 * kByteUs + 25000;
    EXPECT_EQ(Bytes({0x83, 0xF1, 0x10}), captured_.Bytes(LineEventKind::Device));
    EXPECT_EQ(std::vector<SimTimeUs>({replyStartUs + kByteUs, replyStartUs + 2 * kByteUs, replyStartUs + 3 * kByteUs}),
              captured_.Times(LineEventKind::Device));
    EXPECT_EQ(1, device_.sendDone);
    EXPECT_TRUE(line.Idle());
    EXPECT_EQ(sim::kNever, line.NextDueUs());
}

TEST_F(LineModelTest, EightE1BytesTakeElevenBitsAndGapsStretchTheReply)
{
    config_.baud = 2400;
    config_.bitsPerByte = 11;
    device_.reply = {0x4F, 0x01, 0x02};
    device_.answerAfter = 1;
    device_.gapUs = 2000;
    sim::LineModel line(clock_, device_, config_);
    line.Start();
    Write({0xF4}, line);
    Run(line);

    const SimTimeUs byteUs = 4583;
    ASSERT_EQ(3u, captured_.Times(LineEventKind::Device).size());
    const std::vector<SimTimeUs> times = captured_.Times(LineEventKind::Device);
    // There is no gap before the first reply byte: it ends at +9166, two byte times after the
    // start. The gap adds to the later ones, 2000 + 4583 each, so they end at +15749 and +22332.
    EXPECT_EQ(kStartUs + 2 * byteUs, times[0]);
    EXPECT_EQ(times[0] + 2000 + byteUs, times[1]);
    EXPECT_EQ(times[1] + 2000 + byteUs, times[2]);
}

TEST_F(LineModelTest, EchoFaultsChangeOnlyWhatTheTesterHears)
{
    device_.suppressAt = 1;
    device_.alterAt = 2;
    sim::LineModel line(clock_, device_, config_);
    line.Start();
    Write({0x10, 0x20, 0x30, 0x40}, line);
    Run(line);

    EXPECT_EQ(Bytes({0x10, 0x31, 0x40}), captured_.Bytes(LineEventKind::Echo));
    EXPECT_EQ(Bytes({0x10, 0x20, 0x30, 0x40}), device_.heard) << "the device hears the bytes as sent";
    // The suppressed byte still took its time on the wire.
    EXPECT_EQ(std::vector<SimTimeUs>({kStartUs + 1 * kByteUs, kStartUs + 3 * kByteUs, kStartUs + 4 * kByteUs}),
              captured_.Times(LineEventKind::Echo));
}

TEST_F(LineModelTest, BytesWrittenWhileTheDeviceTalksWaitForTheWire)
{
    device_.reply = {0xA1, 0xA2, 0xA3};
    device_.answerAfter = 1;
    sim::LineModel line(clock_, device_, config_);
    line.Start();
    Write({0x01}, line);
    // Into the middle of the reply's second byte.
    clock_.SetUs(kStartUs + kByteUs + 1500);
    // The clock was moved without an Advance, so the echo of 01 and A1 are already due but not yet
    // collected when 02 is written. The order has to come from times on the wire, not from when
    // events are taken.
    Write({0x02}, line);
    Run(line);

    // Echo of 01 at +1000; A1 runs 1000..2000, A2 2000..3000; the tester's 02
    // waits for A2 to end and then goes before A3, which is not yet on the wire.
    const std::vector<sim::LineEvent>& e = captured_.events;
    ASSERT_EQ(5u, e.size());
    EXPECT_EQ(0xA1, e[1].value);
    EXPECT_EQ(0xA2, e[2].value);
    EXPECT_EQ(LineEventKind::Echo, e[3].kind);
    EXPECT_EQ(0x02, e[3].value);
    EXPECT_EQ(kStartUs + 4 * kByteUs, e[3].timeUs);
    EXPECT_EQ(0xA3, e[4].value);
    EXPECT_EQ(kStartUs + 5 * kByteUs, e[4].timeUs);
}

TEST_F(LineModelTest, NothingIsDeliveredBeforeItsTime)
{
    device_.reply = {0x55};
    device_.answerAfter = 1;
    device_.delayUs = 10000;
    sim::LineModel line(clock_, device_, config_);
    line.Start();
    Write({0x01}, line);
    // One microsecond short of the byte's end; the step of 1 below then lands exactly on it, so a
    // due time equal to now counts as reached.
    clock_.AdvanceUs(kByteUs - 1);
    line.Advance();
    EXPECT_TRUE(line.TakeEvents().empty());
    EXPECT_EQ(kStartUs + kByteUs, line.NextDueUs());
    clock_.AdvanceUs(1);
    line.Advance();
    EXPECT_EQ(1u, line.TakeEvents().size());
    // The next due point is the end of the reply byte, 1000 + 10000 + 1000 = +12000; the moment
    // its transmission starts is not reported.
    EXPECT_EQ(kStartUs + kByteUs + 10000 + kByteUs, line.NextDueUs());
}

TEST_F(LineModelTest, PurgeReachesTheDeviceAsWakeupAndLeavesQueuedBytesAlone)
{
    device_.reply = {0x11, 0x22};
    device_.answerAfter = 1;
    sim::LineModel line(clock_, device_, config_);
    line.Start();
    Write({0x01}, line);
    clock_.AdvanceUs(kByteUs);
    // The purge arrives at +1000, the very moment 01 ends and the reply may start; both reply
    // bytes still come through.
    line.OnTesterPurge();
    Run(line);

    EXPECT_EQ(1, device_.wakeups);
    EXPECT_EQ(std::vector<std::string>({"wake-up seen"}), captured_.Notes());
    EXPECT_EQ(Bytes({0x11, 0x22}), captured_.Bytes(LineEventKind::Device));
}

TEST_F(LineModelTest, DeviceTimerSendsUnasked)
{
    device_.timerUs = kStartUs + 50000;
    device_.timerReply = {0x99};
    sim::LineModel line(clock_, device_, config_);
    line.Start();
    // With nothing queued, the device's own timer is what is due, so an otherwise idle line still
    // has to be run up to it.
    EXPECT_EQ(kStartUs + 50000, line.NextDueUs());
    Run(line);
    EXPECT_EQ(Bytes({0x99}), captured_.Bytes(LineEventKind::Device));
    EXPECT_EQ(std::vector<SimTimeUs>({kStartUs + 50000 + kByteUs}), captured_.Times(LineEventKind::Device));
}

}  // namespace
