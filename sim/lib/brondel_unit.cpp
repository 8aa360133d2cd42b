#include "lib/brondel_unit.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::uint8_t kSync = 0x55;
constexpr std::uint8_t kKey1 = 0xC2;
constexpr std::uint8_t kKey2 = 0xCD;
constexpr std::uint8_t kWrongKey2 = 0xCE;
constexpr std::uint8_t kAnswerFlag = 0x80;
constexpr std::uint8_t kIdentCommand = 0x8F;
constexpr std::uint8_t kWrongIdentCommand = 0x8E;
constexpr std::uint8_t kOperating = 0x23;
constexpr std::uint8_t kClear = 0x18;
constexpr std::uint8_t kRecord = 0x10;
constexpr std::uint8_t kEndMark = 0x28;
constexpr std::uint8_t kRecordFlag = 0x01;
constexpr std::uint8_t kShortLength = 4;
constexpr std::size_t kLengthIndex = 2;
constexpr std::size_t kOverhead = 4;       // address, length, two sum bytes
constexpr std::size_t kMinFrame = 5;
constexpr std::size_t kWrongEchoIndex = 1; // the command byte
// A pause this long inside a frame drops it (a byte takes 18.8 ms).
constexpr SimTimeUs kFrameGapUs = 200 * kUsPerMs;
// From the end of the wake-up to the sync byte: well inside the tester's
// 200 ms key-byte read. The identification follows the key bytes at once.
constexpr SimTimeUs kKeyDelayUs = 20 * kUsPerMs;
// A second purge this soon after a wake-up ends no second one: longer than
// the split of one purge into two flushes (the host takes flushes within
// 100 ms for one), shorter than the tester's shortest way from one wake-up
// to the next (its wait for the identification, 1000 ms, in tests no less
// than 250 ms), so that a stand-in for the 2 s pattern wakes the unit
// every time too.
constexpr SimTimeUs kWakeupGapUs = 200 * kUsPerMs;
// Another unit's frame ahead of a free telegram's answer: no byte of it is
// the free telegram's address 0x10.
const std::vector<std::uint8_t> kOtherUnitData = {0x00, 0x99, 0x59};

// Operating data: 12.0 V, raw temperature 0x59, 19.53 Ohm, status 0x26, state 0x0D.
const std::vector<std::uint8_t> kOperatingData = {0x00, 0x99, 0x59, 0x64, 0x26, 0x00, 0x0D};
// Identification: ten ident bytes, hardware week and year, software week.
const std::vector<std::uint8_t> kIdentData = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD,
                                              0xEF, 0x01, 0x23, 0x21, 0x07, 0x33};
const std::uint8_t kRecordCodes[] = {3, 7, 40, 104, 2, 9, 10, 36, 38, 39, 41, 42};
constexpr std::uint8_t kFirstCounter = 5;
constexpr std::uint8_t kRecordState = 0x0D;

bool Number(const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

bool ParseFault(const std::string& name, BrondelFault& fault)
{
    static const struct {
        const char* name;
        BrondelFault fault;
    } kFaults[] = {
        {"wrongkey", BrondelFault::WrongKey},     {"nokey", BrondelFault::NoKey},
        {"wrongident", BrondelFault::WrongIdent}, {"badsum", BrondelFault::BadSum},
        {"swappedsum", BrondelFault::SwappedSum}, {"shortlength", BrondelFault::ShortLength},
        {"wrongecho", BrondelFault::WrongEcho},   {"noecho", BrondelFault::NoEcho},
        {"silence", BrondelFault::Silence},       {"noident", BrondelFault::NoIdent},
        {"noendmark", BrondelFault::NoEndMark},   {"wrongkeyfirst", BrondelFault::WrongKeyFirst},
    };
    for (const auto& f : kFaults) {
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    }
    return false;
}

std::uint16_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; i++) sum = static_cast<std::uint16_t>(sum + bytes[i]);
    return sum;
}

}  // namespace

bool ParseBrondelConfig(const std::string& text, BrondelConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "brondel") {
        error = "not a brondel model: '" + text + "'";
        return false;
    }
    BrondelConfig parsed;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad brondel setting '" + word + "'";
            return false;
        }
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        long n = 0;
        if (key == "faults" || key == "reply-delay-ms") {
            if (!Number(value, n) || n < 0) {
                error = "bad number in '" + word + "'";
                return false;
            }
            if (key == "faults") parsed.faultRecords = static_cast<int>(n);
            else parsed.replyDelayUs = n * kUsPerMs;
        } else if (key == "fault") {
            BrondelFault fault;
            if (!ParseFault(value, fault)) {
                error = "unknown brondel fault '" + value + "'";
                return false;
            }
            parsed.faults.insert(fault);
        } else {
            error = "unknown brondel setting '" + key + "'";
            return false;
        }
    }
    config = parsed;
    return true;
}

LineConfig BrondelLine(const BrondelConfig& config)
{
    LineConfig line;
    line.baud = kBrondelBaud;
    line.bitsPerByte = kBitsPerByte8N1;
    line.replyDelayUs = config.replyDelayUs;
    line.interByteGapUs = 0;
    return line;
}

std::vector<std::uint8_t> BrondelUnitFrame(std::uint8_t address, std::uint8_t command,
                                           const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(data.size() + kMinFrame);
    frame.push_back(address);
    frame.push_back(command);
    frame.push_back(static_cast<std::uint8_t>(data.size() + kMinFrame));
    for (std::uint8_t b : data) frame.push_back(b);
    const std::uint16_t sum = Sum(frame, frame.size());
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    return frame;
}

void BrondelUnit::OnWakeup(DeviceOutput& out)
{
    // A second cue right after one (seen 70 ms later on this host) ends no
    // second wake-up.
    if (lastWakeupUs_ && out.NowUs() - lastWakeupUs_ < kWakeupGapUs) {
        out.Note("brondel purge");
        return;
    }
    lastWakeupUs_ = out.NowUs();
    out.Note("brondel wakeup");
    rx_.clear();
    nextRecord_ = 0;
    const bool wrongKey = On(BrondelFault::WrongKey) || (On(BrondelFault::WrongKeyFirst) && wakeups_ == 0);
    wakeups_++;
    std::vector<std::uint8_t> keys = {kSync, kKey1, wrongKey ? kWrongKey2 : kKey2};
    if (On(BrondelFault::NoKey)) keys.resize(1);
    out.Send(keys, kKeyDelayUs, 0);
    // A unit with other key bytes is of another kind: it says no more.
    if (On(BrondelFault::NoIdent) || On(BrondelFault::NoKey) || wrongKey) return;
    Answer(kBrondelAddress, On(BrondelFault::WrongIdent) ? kWrongIdentCommand : kIdentCommand, kIdentData, out);
}

void BrondelUnit::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    if (!rx_.empty() && out.NowUs() - lastByteUs_ > kFrameGapUs) {
        out.Note("brondel frame cut short: " + FormatHex(rx_));
        rx_.clear();
    }
    lastByteUs_ = out.NowUs();
    rx_.push_back(value);
    if (On(BrondelFault::NoEcho)) out.SuppressEcho();
    // The command and the sum's low byte echo one higher: a whole frame
    // with a right sum that is not the one sent.
    const std::size_t index = rx_.size() - 1;
    if (On(BrondelFault::WrongEcho) &&
        (index == kWrongEchoIndex || (rx_.size() > kLengthIndex && index + 2 == rx_[kLengthIndex])))
        out.AlterEcho(static_cast<std::uint8_t>(value + 1));
    if (rx_.size() <= kLengthIndex) return;
    const std::size_t length = rx_[kLengthIndex];
    if (length < kMinFrame) {
        out.Note("brondel bad length: " + FormatHex(rx_));
        rx_.clear();
        return;
    }
    if (rx_.size() < length) return;
    OnFrame(out);
    rx_.clear();
}

std::vector<std::uint8_t> BrondelUnit::Record()
{
    if (nextRecord_ >= faultRecords_) {
        nextRecord_ = 0;
        return {kEndMark, 0x00, 0x00, 0x00, 0x00};
    }
    const int k = nextRecord_++;
    const std::uint8_t code = kRecordCodes[static_cast<std::size_t>(k) % sizeof(kRecordCodes)];
    return {kRecordFlag, code, static_cast<std::uint8_t>(kFirstCounter + k), kRecordState, 0x00};
}

void BrondelUnit::OnFrame(DeviceOutput& out)
{
    const std::vector<std::uint8_t> f = rx_;
    const std::uint16_t sum = Sum(f, f.size() - 2);
    if (f[f.size() - 2] != (sum & 0xFF) || f[f.size() - 1] != (sum >> 8)) {
        out.Note("brondel bad checksum: " + FormatHex(f));
        return;
    }
    const std::uint8_t address = f[0];
    const std::uint8_t command = f[1];
    out.Note("brondel request " + FormatHex(&command, 1));
    // Without an echo the line interface is missing: nothing reaches the unit.
    if (On(BrondelFault::Silence) || On(BrondelFault::NoEcho)) return;
    const std::vector<std::uint8_t> data(f.begin() + 3, f.end() - 2);
    const std::uint8_t answer = static_cast<std::uint8_t>(command | kAnswerFlag);
    if (address != kBrondelAddress) {
        out.Note("brondel free telegram to " + FormatHex(&address, 1));
        Answer(address, answer, data, out, BrondelUnitFrame(kBrondelAddress, answer, kOtherUnitData));
        return;
    }
    switch (command) {
    case kOperating: Answer(address, answer, kOperatingData, out); break;
    case kClear:
        out.Note("brondel faults cleared");
        faultRecords_ = 0;
        nextRecord_ = 0;
        Answer(address, answer, {0x00, 0x00}, out);
        break;
    case kRecord:
        if (On(BrondelFault::NoEndMark) && nextRecord_ >= faultRecords_) return;
        Answer(address, answer, Record(), out);
        break;
    default: out.Note("brondel unknown command " + FormatHex(&command, 1)); break;
    }
}

void BrondelUnit::Answer(std::uint8_t address, std::uint8_t command, const std::vector<std::uint8_t>& data,
                         DeviceOutput& out, std::vector<std::uint8_t> before)
{
    std::vector<std::uint8_t> frame = BrondelUnitFrame(address, command, data);
    const std::size_t n = frame.size();
    if (On(BrondelFault::BadSum)) frame[n - 2] = static_cast<std::uint8_t>(frame[n - 2] + 1);
    if (On(BrondelFault::SwappedSum)) std::swap(frame[n - 2], frame[n - 1]);
    if (On(BrondelFault::ShortLength)) frame[kLengthIndex] = kShortLength;
    before.insert(before.end(), frame.begin(), frame.end());
    out.Send(before, out.Line().replyDelayUs, 0);
}

}  // namespace sim
