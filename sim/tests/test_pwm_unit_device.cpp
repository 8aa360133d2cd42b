// The PWM unit model: the answers of both units, programming and measuring,
// and the fault knobs, through the simulated wire on a hand-driven clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/line_model.h"
#include "lib/pwm_unit_device.h"
#include "sim_test_util.h"

namespace {
using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;
// Plays a tester against a simulated PWM unit and compares the bytes and times that come back. A
// Bench parses a settings line, builds the device from it and puts the line model between the two
// on a clock the test moves. Send writes a request and collects echo and device bytes until the
// line is idle, and Wait passes time in which the device can finish a measurement. Device state
// lives on between sends of one Bench, so the order of the sends is part of what is checked.
constexpr SimTimeUs kStartUs = 1000000;
// Longer than any answer, the late one included.
constexpr SimTimeUs kExchangeLimitUs = 3 * sim::kUsPerSecond;

struct Bench {
    // The initializers run in the order the members are declared: config has to come first because
    // device and line are both built from it, and clock and device have to exist before line takes
    // them.
    explicit Bench(const std::string& settings) : config(Parse(settings)), clock(kStartUs), device(config),
                                                  line(clock, device, sim::PwmLine(config))
    {
        line.Start();
    }
    static sim::PwmConfig Parse(const std::string& settings)
    {
        sim::PwmConfig c;
        std::string error;
        // EXPECT does not stop the test, so after a failed parse the bench is still built from
        // whatever is in c and further mismatches may follow the first message.
        EXPECT_TRUE(sim::ParsePwmConfig(settings, c, error)) << error;
        return c;
    }
    simtest::Captured Send(const Bytes& request, SimTimeUs limitUs = kExchangeLimitUs)
    {
        simtest::Captured got;
        line.OnTesterBytes(request.data(), request.size());
        // The limit is a point on the clock, not a duration, hence the current time is added.
        simtest::RunUntilIdle(clock, line, got, clock.NowUs() + limitUs);
        return got;
    }
    // Lets the clock pass without the tester.
    void Wait(SimTimeUs us)
    {
        simtest::Captured got;
        simtest::RunUntilIdle(clock, line, got, clock.NowUs() + us);
        // The clock is moved by the full time after the run, so at least us microseconds pass even
        // when the line was idle at once. Advance then lets the line catch up with the new time.
        clock.SetUs(clock.NowUs() + us);
        line.Advance();
    }
    sim::PwmConfig config;
    sim::ManualClock clock;
    sim::PwmUnitDevice device;
    sim::LineModel line;
};

const Bytes kPexorFast = {0x00, 0xFF, 0x00, 0xFF, 0xF0};
const Bytes kPemrikFast = {0xF0, 0xFF, 0xF0, 0xFF, 0xF0};
const Bytes kStatus = {0x0D};
const Bytes kMeasure = {0x0B, 0x00, 0x00, 0x00, 0x01};

TEST(PwmUnitDevice, PexorAnswersEchoesAndTakesItsProgramming)
{
    Bench b("pwm unit=pexor values=50,10,120,1");
    simtest::Captured fast = b.Send(kPexorFast);
    EXPECT_EQ(kPexorFast, fast.Bytes(LineEventKind::Echo));
    EXPECT_EQ(Bytes{0x0F}, fast.Bytes(LineEventKind::Device));
    EXPECT_EQ((Bytes{0xD0, 50, 10, 120, 1}), b.Send(kStatus).Bytes(LineEventKind::Device));
    // Sets 65, keeps the second value (FF) and sets 90 and 0, so the status goes from 50,10,120,1
    // to 65,10,90,0.
    EXPECT_EQ(Bytes{0x0F}, b.Send({0x0B, 65, 0xFF, 90, 0}).Bytes(LineEventKind::Device));
    EXPECT_EQ((Bytes{0xD0, 65, 10, 90, 0}), b.Send(kStatus).Bytes(LineEventKind::Device)) << "FF keeps a value";
    // Four requests were sent, so three of them leave this counter alone.
    EXPECT_EQ(1, b.device.Commands());
}

TEST(PwmUnitDevice, PemrikMeasuresThenReportsTheMeasuredValues)
{
    Bench b("pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=3000");
    EXPECT_EQ(Bytes{0x0F}, b.Send(kPemrikFast).Bytes(LineEventKind::Device));
    EXPECT_EQ((Bytes{0xB0, 46, 1, 100, 0}), b.Send(kMeasure).Bytes(LineEventKind::Device));
    EXPECT_EQ((Bytes{0xB0, 46, 1, 100, 0}), b.Send(kStatus).Bytes(LineEventKind::Device)) << "while it measures";
    // Four seconds outlast the 3000 ms of measure-ms. Until then the status answers B0 with the
    // old values, afterwards D0 with the measured ones.
    b.Wait(4 * sim::kUsPerSecond);
    EXPECT_EQ((Bytes{0xD0, 65, 4, 90, 0}), b.Send(kStatus).Bytes(LineEventKind::Device));
}

TEST(PwmUnitDevice, PemrikFailuresAnswerOnceWithTheirRefusal)
{
    // In the third case the refusal code replaces the first measured value (65) while 4, 90 and 0
    // stay. The first two cases set no measured values and show zeros there.
    const struct {
        const char* pszSettings;
        Bytes refusal;
    } cases[] = {{"pwm unit=pemrik result=range", {0x7F, 0x22, 0, 0, 0}},
                 {"pwm unit=pemrik result=timeout", {0x7F, 0x33, 0, 0, 0}},
                 {"pwm unit=pemrik measured=65,4,90,0 refusal=0x11", {0x7F, 0x11, 4, 90, 0}}};
    for (const auto& c : cases) {
        Bench b(c.pszSettings);
        b.Send(kMeasure);
        b.Wait(4 * sim::kUsPerSecond);
        EXPECT_EQ(c.refusal, b.Send(kStatus).Bytes(LineEventKind::Device)) << c.pszSettings;
        // The refusal is reported once: the next status starts with D0 again, so reading the
        // status twice is not a neutral act.
        EXPECT_EQ(0xD0, b.Send(kStatus).Bytes(LineEventKind::Device).at(0)) << c.pszSettings;
    }
}

TEST(PwmUnitDevice, FaultKnobs)
{
    Bench silent("pwm unit=pexor fault=silence");
    EXPECT_TRUE(silent.Send(kStatus).Bytes(LineEventKind::Device).empty());
    Bench noEcho("pwm unit=pexor fault=no-echo");
    simtest::Captured got = noEcho.Send(kStatus);
    EXPECT_TRUE(got.Bytes(LineEventKind::Echo).empty());
    EXPECT_EQ(0xD0, got.Bytes(LineEventKind::Device).at(0));
    // The delay is set to 1500 ms and checked against 1300 ms, measured from the first echo byte
    // to the first device byte, which leaves 200 ms of slack.
    Bench late("pwm unit=pexor fault=late late-ms=1500");
    got = late.Send(kStatus);
    ASSERT_FALSE(got.Times(LineEventKind::Device).empty());
    EXPECT_GT(got.Times(LineEventKind::Device)[0] - got.Times(LineEventKind::Echo)[0], 1300 * sim::kUsPerMs);
    // late-cmd ties the delay to requests starting with 0D: the status is late, the fast request
    // after it on the same bench is not.
    Bench lateStatus("pwm unit=pexor late-cmd=0x0D late-ms=1500");
    got = lateStatus.Send(kStatus);
    ASSERT_FALSE(got.Times(LineEventKind::Device).empty());
    EXPECT_GT(got.Times(LineEventKind::Device)[0] - got.Times(LineEventKind::Echo)[0], 1300 * sim::kUsPerMs);
    got = lateStatus.Send(kPexorFast);
    ASSERT_FALSE(got.Times(LineEventKind::Device).empty());
    EXPECT_LT(got.Times(LineEventKind::Device)[0] - got.Times(LineEventKind::Echo)[0], 1300 * sim::kUsPerMs);
    Bench stray("pwm unit=pexor stray-ms=8");
    got = stray.Send(kStatus);
    const std::vector<SimTimeUs> strayTimes = got.Times(LineEventKind::Device);
    // Five bytes of status and one stray byte; the ASSERT guards the indexes 4 and 5 below.
    ASSERT_EQ(6u, strayTimes.size());
    EXPECT_EQ(0x55, got.Bytes(LineEventKind::Device).back());
    EXPECT_GE(strayTimes[5] - strayTimes[4], 8 * sim::kUsPerMs) << "the stray byte follows the answer's end";
    Bench quietMeasuring("pwm unit=pemrik fault=silent-measuring");
    // The request that starts the measurement is still answered; the silence begins with the
    // status after it.
    EXPECT_EQ(0xB0, quietMeasuring.Send(kMeasure).Bytes(LineEventKind::Device).at(0));
    EXPECT_TRUE(quietMeasuring.Send(kStatus).Bytes(LineEventKind::Device).empty());
}

TEST(PwmUnitDevice, SettingsThatDoNotParse)
{
    // An unknown unit, three values where a full set has four, an unknown fault, and a text that
    // belongs to another model.
    for (const char* psz : {"pwm unit=other", "pwm values=1,2,3", "pwm fault=loud", "nbus version=0x33"}) {
        sim::PwmConfig c;
        std::string error;
        EXPECT_FALSE(sim::ParsePwmConfig(psz, c, error)) << psz;
    }
}
}  // namespace
