// The adapter stand-in's K-Line firmware 4 with the Miralbe unit on its line
// (9600 Bd 8E1): telegrams framed by the length byte behind the source byte
// (L + 2 bytes, XOR), a length byte outside 3 to 32 reported as a receive
// error, a wrong XOR as a checksum report, and an answer awaited for every
// telegram, 09 09 09 included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter/firmware_model.h"
#include "lib/miralbe_unit.h"

namespace {

using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kRsIdle = 0;
constexpr std::uint8_t kRsTxBusy = 1;
constexpr std::uint8_t kRsRxData = 2;
constexpr std::uint8_t kRsTxData = 3;
constexpr std::uint8_t kRsRxError = 5;
constexpr std::uint8_t kRsChecksum = 6;
constexpr std::uint8_t kRsRxTimeout = 9;
constexpr std::uint8_t kFirmwareKLine4 = 4;
constexpr std::uint8_t kTester = 0x3F;
constexpr SimTimeUs kPollStepUs = sim::kUsPerMs;   // the tester polls the adapter this often
constexpr SimTimeUs kExchangeUs = sim::kUsPerSecond;
constexpr SimTimeUs kStartUs = 1000000;

struct Seen {
    std::uint8_t status;
    Bytes data;
    bool operator==(const Seen& other) const { return status == other.status && data == other.data; }
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    os << "{" << int(s.status) << ":";
    for (std::uint8_t b : s.data) os << " " << std::hex << int(b) << std::dec;
    return os << "}";
}

sim::MiralbeConfig Miralbe(const std::string& text)
{
    sim::MiralbeConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseMiralbeConfig(text, config, error)) << error;
    return config;
}

struct Kline4Bench {
    explicit Kline4Bench(const std::string& model)
        : config(Miralbe(model)), clock(kStartUs), unit(config),
          firmware(kFirmwareKLine4, clock, unit, sim::MiralbeLine(config))
    {
        firmware.Start();
    }
    // Hands the telegram over and polls for a second: every report but the
    // idle and busy ones.
    std::vector<Seen> Exchange(const Bytes& telegram)
    {
        firmware.HandOver(telegram);
        std::vector<Seen> seen;
        for (SimTimeUs t = 0; t < kExchangeUs; t += kPollStepUs) {
            clock.AdvanceUs(kPollStepUs);
            const nusb_standin::Report r = firmware.NextReport();
            if (r.status != kRsIdle && r.status != kRsTxBusy) seen.push_back(Seen{r.status, r.data});
        }
        return seen;
    }
    sim::MiralbeConfig config;
    sim::ManualClock clock;
    sim::MiralbeUnit unit;
    nusb_standin::Firmware firmware;
};

const Bytes kFuelRequest = {0x3F, 0x03, 0x6B, 0x08, 0x5F};
const Bytes kFuelAnswer = {0x6B, 0x06, 0x3F, 0xA0, 0x00, 0x0D, 0x00, 0xFF};

TEST(KLineFirmware4, FramesTheMiralbeTelegrams)
{
    ASSERT_EQ(sim::MiralbeUnitFrame(0x6B, kTester, {0xA0, 0x00, 0x0D, 0x00}), kFuelAnswer);
    Kline4Bench f("miralbe");
    EXPECT_EQ((std::vector<Seen>{{kRsTxData, kFuelRequest}, {kRsRxData, kFuelAnswer}}), f.Exchange(kFuelRequest));
}

TEST(KLineFirmware4, ReportsRefusedLengthsAndAWrongXor)
{
    {
        Kline4Bench f("miralbe fault=noise");
        EXPECT_EQ((std::vector<Seen>{{kRsTxData, kFuelRequest},
                                     {kRsRxError, {0x6B, 0x02}},
                                     {kRsRxError, {0x6B, 0x21}},
                                     {kRsRxData, kFuelAnswer}}),
                  f.Exchange(kFuelRequest))
            << "6B 02 and 6B 21 refused, the answer behind them framed";
    }
    {
        Kline4Bench f("miralbe fault=badsum");
        Bytes spoilt = kFuelAnswer;
        spoilt.back() = static_cast<std::uint8_t>(spoilt.back() ^ 0xFF);
        EXPECT_EQ((std::vector<Seen>{{kRsTxData, kFuelRequest}, {kRsChecksum, spoilt}}), f.Exchange(kFuelRequest));
    }
}

TEST(KLineFirmware4, AwaitsAnAnswerToEveryTelegram)
{
    Kline4Bench f("miralbe");
    EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x09, 0x09, 0x09}}, {kRsRxTimeout, {}}}), f.Exchange({0x09, 0x09, 0x09}))
        << "no raw block telegrams on firmware 4";
}

}  // namespace
