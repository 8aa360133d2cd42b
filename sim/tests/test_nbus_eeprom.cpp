// The simulated unit's EEPROM through the wire: the layout in both lengths,
// single bytes, block mode at the agreed rate only (the pace changes after
// the answer), the 0x48 access, the security access checked with the unit's
// own key routine, and the image file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/line_model.h"
#include "lib/nbus_device.h"
#include "lib/nbus_eeprom.h"
#include "lib/nbus_frame.h"
#include "sim_test_util.h"

namespace {

using sim::LineEventKind;
using sim::SimTimeUs;
using Bytes = std::vector<std::uint8_t>;

// Drives a simulated N-Bus unit over its simulated serial line and compares its answers, and in
// places its EEPROM image, with expected bytes. A test builds a Unit from a settings text, and its
// requests go out through Raw, which runs the clock until the line is idle and hands back what
// that exchange produced. Payload wraps a request in an N-Bus frame and unwraps the answer, while
// Block sends the bare form used after command 34. State carries over between calls on one Unit:
// access granted, block rate and written cells persist, so the order of requests matters. The
// tester's rate is separate from the unit's and has to be switched by hand.
constexpr SimTimeUs kStartUs = 1000000;
constexpr SimTimeUs kExchangeLimitUs = 5 * sim::kUsPerSecond;
constexpr std::uint32_t kNormal = 2400;
constexpr std::uint32_t kBlock = 9600;

struct Unit {
    // Members are built in the order they are declared, and line takes clock and device, so both
    // must stay declared above it. The settings are parsed twice, once for the device and once for
    // the line's own configuration.
    explicit Unit(const std::string& settings) : clock(kStartUs), device(Parse(settings)), line(clock, device, sim::NBusLine(Parse(settings)))
    {
        line.Start();
        line.SetTesterRate(kNormal);
        simtest::RunUntilIdle(clock, line, captured, clock.NowUs());
    }
    static sim::NBusConfig Parse(const std::string& settings)
    {
        sim::NBusConfig config;
        std::string error;
        EXPECT_TRUE(sim::ParseNBusConfig(settings, config, error)) << error;
        return config;
    }
    simtest::Captured Raw(const Bytes& bytes)
    {
        // Everything captured since the start stays in one list, so the count before sending marks
        // where this exchange begins. Without it a caller would also see the answers to earlier
        // requests.
        const std::size_t first = captured.events.size();
        line.OnTesterBytes(bytes.data(), bytes.size());
        simtest::RunUntilIdle(clock, line, captured, clock.NowUs() + kExchangeLimitUs);
        simtest::Captured mine;
        mine.events.assign(captured.events.begin() + static_cast<std::ptrdiff_t>(first), captured.events.end());
        return mine;
    }
    Bytes Payload(const Bytes& request)
    {
        const Bytes answer = Raw(sim::NBusFrame(sim::kNBusAddrRequest, request)).Bytes(LineEventKind::Device);
        // L counts the payload and the checksum but not the address or itself. B2 01 02 11 has
        // four payload bytes, so L is 5 and the telegram has 7 bytes. The size test comes first
        // because it guards the read of answer[1]. A malformed or missing answer gives an empty
        // payload, which then fails any comparison with expected bytes.
        if (answer.size() < 4 || answer[1] + 2u != answer.size()) return {};
        return Bytes(answer.begin() + 2, answer.end() - 1);
    }
    // A block has no address and no length, just its bytes and their XOR: 03 10 goes out as 03 10
    // 13. The answer comes back whole, checksum included, so expected values must list it too.
    Bytes Block(Bytes block)
    {
        std::uint8_t x = 0;
        for (std::uint8_t b : block) x ^= b;
        block.push_back(x);
        return Raw(block).Bytes(LineEventKind::Device);
    }

    sim::ManualClock clock;
    sim::NBusDevice device;
    sim::LineModel line;
    simtest::Captured captured;
};

// The content expected in a cell nobody has written, cut to one byte. Cell 0x10 gives 16 * 7 + 3 =
// 115, which is 0x73.
std::uint8_t Pattern(std::uint32_t a) { return static_cast<std::uint8_t>(a * 7 + 3); }

TEST(NBusEepromModel, LayoutInBothLengths)
{
    Unit shortForm("nbus version=0x33");
    EXPECT_EQ(shortForm.Payload({0x38}), (Bytes{0xB8, 9, 0x00, 0x00, 0x01, 0xFD, 0x01, 0xFE}));
    Unit longForm("nbus version=0x33 eeprom-layout=long eeprom-end=400 eeprom-first=1 eeprom-area-to=0x100 "
                  "eeprom-checksum=0x101");
    // The long form puts 0 where the short one has 9 and appends the end address: 400 is 0x0190,
    // sent high byte first like the other addresses.
    EXPECT_EQ(longForm.Payload({0x38}), (Bytes{0xB8, 0, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x90}));
}

TEST(NBusEepromModel, SingleBytesAndTheAccessForWrites)
{
    Unit unit("nbus version=0x33");
    EXPECT_EQ(unit.Payload({0x32, 0x01, 0x02}), (Bytes{0xB2, 0x01, 0x02, Pattern(0x102)}));
    EXPECT_EQ(unit.Payload({0x33, 0x01, 0x02, 0x55}), (Bytes{0x7F, 0x33, 0x33}));   // no access yet
    const Bytes seed = unit.Payload({0x47, 0x01});
    // C7 01, a state byte and four seed bytes. The assertion stops the test here, because the key
    // below is computed from seed[3] to seed[6].
    ASSERT_EQ(seed.size(), 7u);
    EXPECT_EQ(seed[2], 0);
    const std::array<std::uint8_t, 8> key =
        sim::NBusUnitKey({seed[3], seed[4], seed[5], seed[6]}, sim::kNBusDefaultKeyConstants);
    Bytes wrong = {0x47, 0x03};
    // Flipping the lowest bit makes every byte of the key wrong while its length stays right, so
    // the refusal is about the value.
    for (std::uint8_t b : key) wrong.push_back(static_cast<std::uint8_t>(b ^ 1));
    EXPECT_EQ(unit.Payload(wrong), (Bytes{0x7F, 0x47, 0x33}));
    // The second key is worked out from a newly requested seed, so the test does not depend on the
    // first seed still being valid after the refusal.
    const Bytes seed2 = unit.Payload({0x47, 0x01});
    Bytes right = {0x47, 0x03};
    for (std::uint8_t b : sim::NBusUnitKey({seed2[3], seed2[4], seed2[5], seed2[6]}, sim::kNBusDefaultKeyConstants))
        right.push_back(b);
    EXPECT_EQ(unit.Payload(right), (Bytes{0xC7, 0x03}));
    EXPECT_EQ(unit.Payload({0x33, 0x01, 0x02, 0x55}), (Bytes{0xB3, 0x01, 0x02, 0x55}));
    EXPECT_EQ(unit.device.Eeprom().Image()[0x102], 0x55);
    // With access open the state byte is 1 and the four seed places hold FF. 47 02 then closes the
    // access again.
    EXPECT_EQ(unit.Payload({0x47, 0x01}), (Bytes{0xC7, 0x01, 1, 0xFF, 0xFF, 0xFF, 0xFF}));   // open already
    EXPECT_EQ(unit.Payload({0x47, 0x02}), (Bytes{0xC7, 0x02}));
    EXPECT_FALSE(unit.device.Eeprom().Granted());
}

// Block mode: the unit answers 34 at 2400 Bd, then listens only at the
// agreed rate; page select from 3.2; the leave brings 2400 Bd back.
TEST(NBusEepromModel, BlockModeAtTheAgreedRateOnly)
{
    Unit unit("nbus version=0x33");
    EXPECT_EQ(unit.Payload({0x34, 32, 0x00}), (Bytes{0xB4, 0x00}));
    EXPECT_EQ(unit.device.Eeprom().Rate(), kBlock);
    EXPECT_EQ(unit.line.Line().baud, kBlock);
    // Still at 2400 Bd: the unit hears nothing.
    EXPECT_TRUE(unit.Block({0x03, 0x10}).empty());
    // The unit moved to 9600 Bd once it had answered 34, so the tester has to follow before any
    // block is heard.
    unit.line.SetTesterRate(kBlock);
    // Cell 0x10 holds 0x73 and 03 ^ 10 ^ 73 is 60, so the whole answer is 03 10 73 60.
    EXPECT_EQ(unit.Block({0x03, 0x10}), (Bytes{0x03, 0x10, Pattern(0x10), static_cast<std::uint8_t>(0x03 ^ 0x10 ^ Pattern(0x10))}));
    EXPECT_EQ(unit.Block({0x05, 0x01}), (Bytes{0x05, 0x01, 0x04}));
    EXPECT_EQ(unit.Block({0x03, 0x02})[2], Pattern(0x102));
    // The leave is still exchanged at 9600 Bd. The unit's rate is back at 2400 afterwards, and the
    // tester must be set back too before framed requests work again.
    EXPECT_EQ(unit.Block({0x09}), (Bytes{0x09, 0x00, 0x09}));
    EXPECT_EQ(unit.device.Eeprom().Rate(), kNormal);
    unit.line.SetTesterRate(kNormal);
    EXPECT_EQ(unit.Payload({0x32, 0x00, 0x10}).size(), 4u);
}

TEST(NBusEepromModel, OldUnitsAnswerBlocksWithoutTheCommandAndTakeNoPageSelect)
{
    Unit unit("nbus version=0x19");
    EXPECT_EQ(unit.Payload({0x34, 150, 0x00}), (Bytes{0xB4, 0x00}));
    unit.line.SetTesterRate(kBlock);
    // The leading 03 is absent and so is not in the XOR either: 10 ^ 73 gives 63.
    EXPECT_EQ(unit.Block({0x03, 0x10}), (Bytes{0x10, Pattern(0x10), static_cast<std::uint8_t>(0x10 ^ Pattern(0x10))}));
    EXPECT_TRUE(unit.Block({0x05, 0x01}).empty());
}

TEST(NBusEepromModel, MabAccessFramedAtTheAgreedRate)
{
    Unit unit("nbus version=0x35 access=open");
    EXPECT_EQ(unit.Payload({0x48, 0x01, 6}), (Bytes{0xC8, 0x01, 6}));
    unit.line.SetTesterRate(kBlock);
    // Four cells from 0x00FE run across the 0x100 boundary, so the address has to carry into its
    // high byte. Requests stay framed here, which is why Payload is used at 9600 Bd too.
    const Bytes read = unit.Payload({0x48, 0x03, 0x00, 0xFE, 4});
    EXPECT_EQ(read, (Bytes{0xC8, 0x03, 0x00, 0xFE, 4, Pattern(0xFE), Pattern(0xFF), Pattern(0x100), Pattern(0x101)}));
    // The answer repeats address and count but not the data, so the written bytes are looked up in
    // the image below.
    EXPECT_EQ(unit.Payload({0x48, 0x04, 0x01, 0x00, 2, 0xAA, 0xBB}), (Bytes{0xC8, 0x04, 0x01, 0x00, 2}));
    EXPECT_EQ(unit.Payload({0x48, 0x02}), (Bytes{0xC8, 0x02, 4}));
    EXPECT_EQ(unit.Payload({0x48, 0x09}), (Bytes{0xC8, 0x09}));
    EXPECT_EQ(unit.device.Eeprom().Image()[0x101], 0xBB);
    EXPECT_EQ(unit.device.Eeprom().Rate(), kNormal);
}

TEST(NBusEepromModel, From41TheEntriesNeedTheAccess)
{
    Unit unit("nbus version=0x41");
    EXPECT_EQ(unit.Payload({0x48, 0x01, 6}), (Bytes{0x7F, 0x48, 0x33}));
    EXPECT_EQ(unit.Payload({0x34, 32, 0x00}), (Bytes{0x7F, 0x34, 0x33}));
    // A single-byte read is still answered without access, so the refusals above concern entering
    // the other modes.
    EXPECT_EQ(unit.Payload({0x32, 0x00, 0x10}).size(), 4u);
}

TEST(NBusEepromModel, TheImageIsLoadedFromAndSavedToItsFile)
{
    const std::string path = ::testing::TempDir() + "nbus_eeprom_image.bin";
    // A file left by an earlier run would be loaded as the starting image, so it is removed first.
    std::remove(path.c_str());
    {
        // The inner scope destroys the unit before the file is read. Version 0x30 takes the write
        // with no key exchange, unlike 0x33 above.
        Unit unit("nbus version=0x30 eeprom-end=16 eeprom-file=" + path);
        EXPECT_EQ(unit.Payload({0x33, 0x00, 0x05, 0x77}), (Bytes{0xB3, 0x00, 0x05, 0x77}));
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(saved.size(), 16u);
    EXPECT_EQ(saved[5], 0x77);
    Unit again("nbus version=0x30 eeprom-end=16 eeprom-file=" + path);
    // An unwritten cell 5 would hold 5 * 7 + 3 = 0x26, so 0x77 can only have come from the file.
    EXPECT_EQ(again.Payload({0x32, 0x00, 0x05}), (Bytes{0xB2, 0x00, 0x05, 0x77}));
    std::remove(path.c_str());
}

}  // namespace
