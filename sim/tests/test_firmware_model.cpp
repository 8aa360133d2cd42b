// The adapter stand-in's K-Line firmwares with a simulated unit on their
// line: ISO telegrams framed as before, raw block telegrams reported as the
// three bytes sent and a one-byte answer, the exit telegram by its echo
// alone, and the notes of the block rate request, reset and close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter/firmware_model.h"
#include "lib/kline_device.h"
#include "lib/miralet_unit.h"

namespace {

using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kRsIdle = 0;
constexpr std::uint8_t kRsTxBusy = 1;
constexpr std::uint8_t kRsRxData = 2;
constexpr std::uint8_t kRsTxData = 3;
constexpr std::uint8_t kRsWrongEcho = 7;
constexpr std::uint8_t kRsRxTimeout = 9;
constexpr std::uint8_t kFirmwareKLine = 2;
constexpr std::uint8_t kFirmwareKLine4 = 4;
constexpr std::uint8_t kFirmwareKLine6 = 6;
// SetBlock passes this request number with the rate in baud, and the firmware notes it as
// set-block with the rate behind it.
constexpr std::uint8_t kReqMode50 = 0x50;
constexpr std::uint8_t kUnit = 0x51;
constexpr std::uint8_t kTester = 0xF1;
// The tester polls the adapter this often; a second covers every exchange.
constexpr SimTimeUs kPollStepUs = sim::kUsPerMs;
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
    // The int casts print numbers, as a std::uint8_t would go out as a character. std::dec after
    // each byte undoes the sticky std::hex, or later numbers in the same message would print in
    // hex.
    for (std::uint8_t b : s.data) os << " " << std::hex << int(b) << std::dec;
    return os << "}";
}

sim::MiraletConfig Miralet(const std::string& text)
{
    sim::MiraletConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseMiraletConfig(text, config, error)) << error;
    return config;
}

// A K-Line firmware with the Miralet on its line, polled as the tester does.
struct FirmwareBench {
    FirmwareBench(std::uint8_t number, const std::string& model)
        : config(Miralet(model)), clock(kStartUs), device(config),
          firmware(number, clock, device, sim::KLineLine(config.family))
    {
        firmware.Start();
    }
    // Hands the telegram over and polls for a second: every report but the
    // idle and busy ones, and whether the last poll found the firmware idle.
    std::vector<Seen> Exchange(const Bytes& telegram)
    {
        firmware.HandOver(telegram);
        std::vector<Seen> seen;
        lastIdle = false;
        // The bench moves its clock only here, by hand, so a simulated second passes without
        // waiting. Each step moves it before the poll, so the first poll comes 1 ms after the
        // telegram was handed over.
        for (SimTimeUs t = 0; t < kExchangeUs; t += kPollStepUs) {
            clock.AdvanceUs(kPollStepUs);
            const nusb_standin::Report r = firmware.NextReport();
            // Overwritten at every poll, so an idle report early in the second does not count,
            // only the state at its end.
            lastIdle = r.status == kRsIdle;
            if (r.status != kRsIdle && r.status != kRsTxBusy) seen.push_back(Seen{r.status, r.data});
        }
        return seen;
    }
    std::vector<Seen> Request(const Bytes& data) { return Exchange(sim::KLineDevice::Frame(kUnit, kTester, data)); }
    bool SetBlock(std::uint16_t baud)
    {
        std::vector<std::uint8_t> reply;
        return firmware.ModeRequest(false, kReqMode50, baud, 0, nullptr, 0, reply);
    }

    // The members are built in this order: the device needs config, and the firmware needs clock,
    // device and the family settings in config.
    sim::MiraletConfig config;
    sim::ManualClock clock;
    sim::MiraletDevice device;
    nusb_standin::Firmware firmware;
    bool lastIdle = false;
};

TEST(KLineFirmwareRaw, BlockTelegramsAreReportedAsSentWithAOneByteAnswer)
{
    for (std::uint8_t number : {kFirmwareKLine, kFirmwareKLine6}) {
        SCOPED_TRACE(int(number));
        FirmwareBench f(number, "miralet cell=05:3C");
        const Bytes request = sim::KLineDevice::Frame(kUnit, kTester, {0x31, 0x03});
        // 31 03 is what puts the unit into block mode, though its answer starts with 7F: the notes
        // below show block enter for it. The raw telegrams that follow depend on it.
        EXPECT_EQ((std::vector<Seen>{{kRsTxData, request},
                                     {kRsRxData, sim::KLineDevice::Frame(kTester, kUnit, {0x7F, 0x31, 0x23})}}),
                  f.Exchange(request))
            << "an ISO telegram framed as ever";
        ASSERT_TRUE(f.SetBlock(10400));
        // 03 05 00 reads cell 05, which the model's word set to 3C, and the answer is that byte
        // alone, without header or checksum.
        EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x03, 0x05, 0x00}}, {kRsRxData, {0x3C}}}),
                  f.Exchange({0x03, 0x05, 0x00}));
        EXPECT_TRUE(f.lastIdle);
        EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x04, 0x06, 0x80}}, {kRsRxData, {0x80}}}),
                  f.Exchange({0x04, 0x06, 0x80}))
            << "an answer byte with bit 7 set is no format byte here";
        EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x09, 0x09, 0x09}}}), f.Exchange({0x09, 0x09, 0x09}))
            << "the exit: its echo alone, no time-out after it";
        EXPECT_TRUE(f.lastIdle);
        EXPECT_EQ((std::vector<Seen>{{kRsTxData, sim::KLineDevice::Frame(kUnit, kTester, {0x81})},
                                     {kRsRxData, sim::KLineDevice::Frame(kTester, kUnit, {0xC1, 0xC2, 0x46})}}),
                  f.Request({0x81}))
            << "ISO telegrams again";
        // The unit's notes and the firmware's own come in one list in order of time: set-block
        // stands between block enter and the first read, as in the calls above.
        const std::vector<std::string> notes = f.firmware.TakeNotes();
        const std::vector<std::string> expected = {"miralet request 31 03", "block enter", "set-block 10400",
                                                   "block read 05", "block write 06 80", "block exit",
                                                   "miralet request 81"};
        EXPECT_EQ(expected, notes);
    }
}

TEST(KLineFirmwareRaw, BlockFaultsReachTheTesterAsTheFirmwareReportsThem)
{
    // Each knob is good for one telegram and they go off in turn: the cut echo, then the silence,
    // then the bad write, which waits for a write to cell 07.
    FirmwareBench f(kFirmwareKLine6, "miralet block-cutecho=1 block-silence=1 block-badwrite=07:1");
    // The two reports are the telegram sent and the unit's answer; after them the unit is in block
    // mode. No block rate is set in this test, and the block telegrams are reported raw all the
    // same.
    ASSERT_EQ(2u, f.Request({0x31, 0x03}).size());
    // Of three bytes only 03 comes back, and the firmware ends the telegram with that report: no
    // time-out follows.
    EXPECT_EQ((std::vector<Seen>{{kRsWrongEcho, {0x03}}}), f.Exchange({0x03, 0x05, 0x00})) << "cut echo";
    EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x03, 0x05, 0x00}}, {kRsRxTimeout, {}}}), f.Exchange({0x03, 0x05, 0x00}))
        << "silence: the window closes inside the tester's raw try";
    // EE is 11 with every bit inverted (11 XOR FF).
    EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x04, 0x07, 0x11}}, {kRsRxData, {0xEE}}}), f.Exchange({0x04, 0x07, 0x11}))
        << "a write answered with another byte";
    // By now the knobs are used up, so a plain read works; the expected byte is taken from the
    // device's own cells.
    EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x03, 0x05, 0x00}}, {kRsRxData, {f.device.Base().Cells()[0x05]}}}),
              f.Exchange({0x03, 0x05, 0x00}));
}

TEST(KLineFirmwareRaw, OnlyTheFirmwaresWithRawTelegramsEndTheExitByItsEcho)
{
    // Firmware 4 frames the Miralbe's telegrams (test_firmware_kline4.cpp),
    // not the Miralet's ISO ones: only the exit telegram goes here.
    FirmwareBench f(kFirmwareKLine4, "miralet");
    EXPECT_EQ((std::vector<Seen>{{kRsTxData, {0x09, 0x09, 0x09}}, {kRsRxTimeout, {}}}), f.Exchange({0x09, 0x09, 0x09}))
        << "firmware 4 awaits an answer to every telegram";
}

TEST(KLineFirmwareNotes, BlockRateResetAndCloseAreNoted)
{
    FirmwareBench f(kFirmwareKLine, "miralet");
    ASSERT_TRUE(f.SetBlock(10400));
    f.firmware.Reset();
    f.firmware.OnClose();
    EXPECT_EQ((std::vector<std::string>{"set-block 10400", "reset", "close"}), f.firmware.TakeNotes());
    // Read after the reset and the close: neither clears the block rate.
    EXPECT_EQ(10400, f.firmware.Modes().blockBaud);
}

}  // namespace
