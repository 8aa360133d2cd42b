/*
 * Simulates a heater control unit whose telegrams are source, length, destination, data and an XOR
 * byte. OnTesterByte collects them in rx_, OnTelegram checks sum and destination, Answer picks the
 * reply by the first data byte, and Send frames it. Cells, refusal counts, the number of fault
 * records and the test mode outlast a telegram, while rx_ starts empty for each. The fault knobs
 * act outside Answer, on the echo of a byte and on the finished reply, so the unit's state changes
 * as if no fault were set. Settings are read from a text whose first word is miralbe.
 */
#include "lib/miralbe_unit.h"

#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::uint8_t kStatusPositive = 0xA0;
constexpr std::uint8_t kStatusNothing = 0xA2;
constexpr std::uint8_t kStatusCO2 = 0x93;
constexpr std::uint8_t kCO2Refused = 0xFF;
constexpr std::uint8_t kFiller = 0x00;

constexpr std::uint8_t kIdentification = 0x00;
constexpr std::uint8_t kFuelType = 0x08;
constexpr std::uint8_t kFaultRecord = 0x04;
constexpr std::uint8_t kClearFaults = 0x05;
constexpr std::uint8_t kClearFaultsEnd = 0x94;
constexpr std::uint8_t kOperatingData = 0x0B;
constexpr std::uint8_t kCO2 = 0x92;
constexpr std::uint8_t kReadCells = 0x06;
constexpr std::uint8_t kWriteCell = 0x07;
constexpr std::uint8_t kTestModeOn = 0x9E;
constexpr std::uint8_t kTestModeOff = 0x9F;
constexpr std::uint8_t kComponents = 0x0C;

constexpr std::size_t kLengthIndex = 1;
constexpr std::size_t kDestinationIndex = 2;
constexpr std::size_t kHeaderBytes = 3;        // source, length, destination
// Serves two sums: L counts the destination, the data and the XOR byte, and the whole telegram is
// L + 2 bytes. One data byte gives L = 3 and five bytes on the wire.
constexpr std::uint8_t kLengthExtra = 2;       // L = data + 2
constexpr std::uint8_t kMinLength = 3;
constexpr std::uint8_t kMaxLength = 32;
constexpr std::size_t kWrongEchoIndex = 3;     // the service byte echoes inverted
constexpr std::uint8_t kWrongEchoMask = 0xFF;
constexpr std::size_t kCutBytes = 2;           // source and length byte only
constexpr std::uint32_t kBitsPerByte8E1 = 11;
const std::vector<std::uint8_t> kNoise = {kMiralbeAddress, 0x02, kMiralbeAddress, 0x21};

// Request layouts.
constexpr std::size_t kCellAddressIndex = 3;   // 06 03 01 aa nn, 07 03 01 aa 01 dd
constexpr std::size_t kCellCountIndex = 4;
constexpr std::size_t kCellValueIndex = 5;
constexpr std::size_t kReadRequestBytes = 5;
constexpr std::size_t kWriteRequestBytes = 6;
constexpr std::size_t kCO2ValueIndex = 2;
constexpr std::size_t kMaskIndex = 1;
constexpr std::size_t kRecordIndex = 1;

// Identification.
const std::vector<std::uint8_t> kCustomerId = {0x12, 0x34, 0x56, 0x78};
constexpr std::uint8_t kWeek = 0x21;
constexpr std::uint8_t kYear = 0x19;
constexpr std::uint8_t kSwVersion = 42;

// Operating data: 20 degrees, flame detector raw 30, 12.29 V, fan 128 of
// 255, glow plug 40 %, pump divisor 50 (2 Hz).
constexpr std::uint8_t kTemperature = 20;
constexpr std::uint8_t kFlameRaw = 30;
constexpr std::uint8_t kSupplyRaw = 180;
constexpr std::uint8_t kFanRaw = 128;
constexpr std::uint8_t kGlowPlug = 40;
constexpr std::uint8_t kPumpDivisor = 50;

const std::uint8_t kRecordCodes[] = {0, 1, 2, 3, 4, 5, 9, 11, 14};
constexpr std::uint8_t kOddKind = 2;
constexpr std::uint8_t kEvenKind = 1;
constexpr std::uint8_t kRecordState = 0x15;
constexpr std::uint8_t kRecordTemperatureBase = 40;
constexpr std::uint8_t kCellPattern = 0x5A;

constexpr int kMaxFaultRecords = 32;
constexpr int kMaxRefusals = 10;
constexpr long kMaxByte = 0xFF;

bool Number(const std::string& text, long max, long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 takes 157, 0x9D and 0235 alike. end must have reached the terminator, so 12x is
    // refused, and a number too big for long comes back as the largest long, which the max check
    // turns away.
    value = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0' && value >= 0 && value <= max;
}

std::uint8_t XorOf(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < count; i++) x ^= bytes[i];
    return x;
}

bool ParseWord(const std::string& key, const std::string& value, MiralbeConfig& c, std::string& error)
{
    long n = 0;
    bool ok = true;
    const auto byte = [&](std::uint8_t& field) {
        ok = Number(value, kMaxByte, n);
        if (ok) field = static_cast<std::uint8_t>(n);
    };
    if (key == "faults") {
        ok = Number(value, kMaxFaultRecords, n);
        if (ok) c.faultRecords = static_cast<int>(n);
    } else if (key == "write-refusals") {
        ok = Number(value, kMaxRefusals, n);
        if (ok) c.writeRefusals = static_cast<int>(n);
    } else if (key == "co2-refuse") {
        ok = Number(value, 1, n);
        if (ok) c.co2Refuse = n != 0;
    } else if (key == "state") {
        byte(c.state);
    } else if (key == "fuel") {
        byte(c.fuel);
    } else if (key == "inputs") {
        byte(c.inputs);
    } else if (key == "outputs") {
        byte(c.outputs);
    } else {
        // Words the unit does not know itself go to the family's parser, and its result returns at
        // once so that its own error text is kept.
        return ParseKLineFamilyWord(key, value, c.family, error);
    }
    if (!ok) error = "bad miralbe setting " + key + "='" + value + "'";
    return ok;
}

}  // namespace

bool ParseMiralbeConfig(const std::string& text, MiralbeConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "miralbe") {
        error = "not a miralbe model: '" + text + "'";
        return false;
    }
    // Filled aside and copied over only at the end, so a bad word leaves the caller's config as it
    // was.
    MiralbeConfig parsed;
    parsed.family.address = kMiralbeAddress;
    parsed.family.baud = kMiralbeBaud;
    parsed.family.bitsPerByte = kBitsPerByte8E1;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad miralbe setting '" + word + "'";
            return false;
        }
        if (!ParseWord(word.substr(0, eq), word.substr(eq + 1), parsed, error)) return false;
    }
    config = parsed;
    return true;
}

LineConfig MiralbeLine(const MiralbeConfig& config)
{
    return KLineLine(config.family);
}

std::vector<std::uint8_t> MiralbeUnitFrame(std::uint8_t source, std::uint8_t destination,
                                           const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> t = {source, static_cast<std::uint8_t>(data.size() + kLengthExtra), destination};
    t.insert(t.end(), data.begin(), data.end());
    // The XOR of all bytes so far makes the XOR over the whole telegram 0, which is what
    // OnTelegram tests. Source 01, L 03, destination 02 and data 08 give 08.
    t.push_back(XorOf(t, t.size()));
    return t;
}

MiralbeUnit::MiralbeUnit(const MiralbeConfig& config) : config_(config), faultRecords_(config.faultRecords)
{
    for (std::size_t i = 0; i < kMiralbeCells; i++) cells_[i] = static_cast<std::uint8_t>(i ^ kCellPattern);
}

bool MiralbeUnit::On(KLineFault fault, std::uint8_t service) const
{
    if (!config_.family.faults.count(fault)) return false;
    return config_.family.faultService < 0 || config_.family.faultService == service;
}

void MiralbeUnit::OnWakeup(DeviceOutput& out)
{
    out.Note("miralbe wakeup");
    // Only the half-received telegram goes; cells, refusal counts, fault records and test mode
    // stay as they were.
    rx_.clear();
}

void MiralbeUnit::ShapeEcho(std::uint8_t value, DeviceOutput& out)
{
    const std::size_t index = rx_.size() - 1;
    // The service is known only from the fourth byte on. With noecho bound to service 06, the
    // first three bytes see -1 and echo as usual, and only the bytes from 06 onward lose their
    // echo; an unbound knob hits the header too.
    const int service = rx_.size() > kHeaderBytes ? rx_[kHeaderBytes] : -1;
    const bool hit = config_.family.faultService < 0 || service == config_.family.faultService;
    if (config_.family.faults.count(KLineFault::NoEcho) && hit) out.SuppressEcho();
    if (config_.family.faults.count(KLineFault::WrongEcho) && hit && index == kWrongEchoIndex)
        out.AlterEcho(static_cast<std::uint8_t>(value ^ kWrongEchoMask));
}

void MiralbeUnit::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    // Both times are ends of bytes, so the byte's own 4583 us at 2400 Bd 8E1 count toward the
    // limit. No timer runs: a broken telegram stays in rx_ until the next byte or a wake-up, and
    // that byte then starts a new one.
    if (!rx_.empty() && out.NowUs() - lastByteUs_ > config_.family.byteTimeoutUs) {
        out.Note("miralbe telegram cut short: " + FormatHex(rx_));
        rx_.clear();
    }
    lastByteUs_ = out.NowUs();
    rx_.push_back(value);
    ShapeEcho(value, out);
    if (rx_.size() <= kLengthIndex) return;
    const std::uint8_t length = rx_[kLengthIndex];
    if (length < kMinLength || length > kMaxLength) {
        out.Note("miralbe bad length: " + FormatHex(rx_));
        rx_.clear();
        return;
    }
    if (rx_.size() < static_cast<std::size_t>(length) + kLengthExtra) return;
    OnTelegram(out);
    rx_.clear();
}

void MiralbeUnit::OnTelegram(DeviceOutput& out)
{
    const std::vector<std::uint8_t> t = rx_;
    if (XorOf(t, t.size()) != 0) {
        out.Note("miralbe bad checksum: " + FormatHex(t));
        return;
    }
    if (t[kDestinationIndex] != kMiralbeAddress) {
        out.Note("miralbe not for this unit: " + FormatHex(t));
        return;
    }
    const std::vector<std::uint8_t> request(t.begin() + kHeaderBytes, t.end() - 1);
    out.Note("miralbe request " + FormatHex(request));
    // L of at least 3 puts one or more bytes between header and sum, so request[0] exists here and
    // in Answer.
    const std::uint8_t service = request[0];
    // Answer runs even when the silence knob is on, so a cell is written or the faults are cleared
    // although the tester hears nothing.
    std::vector<std::uint8_t> answer = Answer(request, out);
    if (On(KLineFault::Silence, service)) {
        out.Note("miralbe silent to " + FormatHex(&service, 1));
        return;
    }
    Send(answer, t[0], service, out);
}

std::vector<std::uint8_t> MiralbeUnit::Record(int k) const
{
    // k counts from 1. The code table has nine entries and starts over: record 10 gives index 9, 9
    // % 9 = 0, and so code 0, with 40 + 10 = 50 as its last byte.
    const std::size_t i = static_cast<std::size_t>(k - 1);
    return {kStatusPositive,
            static_cast<std::uint8_t>(k),
            kRecordCodes[i % sizeof(kRecordCodes)],
            k % 2 ? kOddKind : kEvenKind,
            static_cast<std::uint8_t>(k),
            kRecordState,
            static_cast<std::uint8_t>(kRecordTemperatureBase + k)};
}

std::vector<std::uint8_t> MiralbeUnit::ReadCells(const std::vector<std::uint8_t>& request, DeviceOutput& out) const
{
    if (request.size() != kReadRequestBytes) return {kStatusNothing};
    const std::size_t first = request[kCellAddressIndex];
    const std::size_t count = request[kCellCountIndex];
    // The sum is made in size_t, so it cannot wrap as a byte would: first FF and count 2 give 257.
    if (count == 0 || first + count > kMiralbeCells) return {kStatusNothing};
    out.Note("miralbe read " + FormatHex(&request[kCellAddressIndex], 2));
    std::vector<std::uint8_t> answer = {kStatusPositive};
    for (std::size_t i = 0; i < count; i++) answer.push_back(cells_[first + i]);
    return answer;
}

std::vector<std::uint8_t> MiralbeUnit::WriteCell(const std::vector<std::uint8_t>& request, DeviceOutput& out)
{
    if (request.size() != kWriteRequestBytes) return {kStatusNothing};
    const std::uint8_t address = request[kCellAddressIndex];
    // Refusals are counted per cell. With writeRefusals 2 the first two writes to a cell fail, the
    // third is stored and sets the count back to 0, so the fourth fails again.
    if (refusals_[address] < config_.writeRefusals) {
        refusals_[address]++;
        out.Note("miralbe write " + FormatHex(&address, 1) + " refused");
        return {kStatusNothing};
    }
    refusals_[address] = 0;
    cells_[address] = request[kCellValueIndex];
    out.Note("miralbe write " + FormatHex(&request[kCellAddressIndex], 1) + " " +
             FormatHex(&request[kCellValueIndex], 1));
    return {kStatusPositive, request[kCellValueIndex]};
}

std::vector<std::uint8_t> MiralbeUnit::Answer(const std::vector<std::uint8_t>& request, DeviceOutput& out)
{
    switch (request[0]) {
    case kIdentification: {
        std::vector<std::uint8_t> a = {kStatusPositive};
        a.insert(a.end(), kCustomerId.begin(), kCustomerId.end());
        a.insert(a.end(), {kFiller, kFiller, kFiller, kFiller, kWeek, kYear, kFiller, kSwVersion, kFiller});
        return a;
    }
    case kFuelType: return {kStatusPositive, kFiller, config_.fuel, kFiller};
    case kFaultRecord: {
        // A request without a record number counts as 0. With two records, 1 and 2 get a full
        // record, 0 and 3 the two-byte answer that carries none.
        const int k = request.size() > kRecordIndex ? request[kRecordIndex] : 0;
        if (k >= 1 && k <= faultRecords_) return Record(k);
        return {kStatusPositive, kFiller};
    }
    case kClearFaults:
        out.Note("miralbe faults cleared");
        // No service here raises the count again, so later record requests get the short answer
        // until the unit is made anew.
        faultRecords_ = 0;
        return {kStatusPositive};
    case kClearFaultsEnd: return {kStatusPositive};
    case kOperatingData:
        return {kStatusPositive, kTemperature, kFlameRaw, kSupplyRaw, config_.state, kFanRaw,
                kGlowPlug, kPumpDivisor, config_.outputs, config_.inputs};
    case kCO2: {
        const std::uint8_t value = request.size() > kCO2ValueIndex ? request[kCO2ValueIndex] : 0;
        out.Note("miralbe co2 " + FormatHex(&value, 1));
        return {kStatusCO2, value, config_.co2Refuse ? kCO2Refused : kFiller};
    }
    case kReadCells: return ReadCells(request, out);
    case kWriteCell: return WriteCell(request, out);
    case kTestModeOn:
        out.Note(testMode_ ? "miralbe keep-alive" : "miralbe test mode on");
        testMode_ = true;
        return {kStatusPositive};
    case kTestModeOff:
        out.Note("miralbe test mode off");
        testMode_ = false;
        return {kStatusPositive};
    case kComponents: {
        const std::uint8_t mask = request.size() > kMaskIndex ? request[kMaskIndex] : 0;
        out.Note("miralbe component " + FormatHex(&mask, 1));
        return {kStatusPositive};
    }
    default: return {kStatusNothing};
    }
}

void MiralbeUnit::Send(std::vector<std::uint8_t> data, std::uint8_t tester, std::uint8_t service, DeviceOutput& out)
{
    // Taken off before framing, so L and the XOR byte fit the shorter data. A lone status byte
    // stays, since the answer would otherwise be empty.
    if (On(KLineFault::WrongLength, service) && data.size() > 1) data.pop_back();
    std::vector<std::uint8_t> reply = MiralbeUnitFrame(kMiralbeAddress, tester, data);
    if (On(KLineFault::BadSum, service)) reply.back() = static_cast<std::uint8_t>(reply.back() ^ kWrongEchoMask);
    // Cutting comes after the sum is spoilt, so with both knobs only the cut shows, and before the
    // noise goes in, so the two bytes kept are the reply's own.
    if (On(KLineFault::Cut, service)) reply.resize(kCutBytes);
    if (On(KLineFault::Noise, service)) reply.insert(reply.begin(), kNoise.begin(), kNoise.end());
    // With the defaults of KLineFamilyConfig the late knob makes 25 + 700 = 725 ms. Noise and
    // reply are one transmission, so the delay falls before the noise.
    const SimTimeUs delayUs =
        config_.family.replyDelayUs + (On(KLineFault::Late, service) ? config_.family.lateUs : 0);
    out.Send(reply, delayUs, out.Line().interByteGapUs);
}

}  // namespace sim
