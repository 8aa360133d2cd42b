/*
 * Runs a simulated control unit behind length-framed, checksummed telegrams and can spoil its
 * echoes and answers on request. OnTesterByte assembles a request in rx_ and shapes the echoes on
 * the way; OnTelegram checks it, gets the answer through AnswerTo and has the first telegram sent.
 * Further telegrams wait in stream_, where OnSendDone sets the due time and OnTimer sends the next
 * one. An answer can switch block_ on, which then takes the tester's bytes until it ends or a
 * wake-up drops it. The remaining functions mostly turn settings words into configuration.
 */
#include "lib/kline_device.h"

#include <cstdlib>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::uint8_t kFormatFlag = 0x80;
constexpr std::uint8_t kLengthMask = 0x7F;
constexpr std::size_t kHeaderBytes = 3;
constexpr std::size_t kOverheadBytes = 4;
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kStartCommunication = 0x81;
constexpr std::uint8_t kForeignTester = 0x9B;   // another tester on the line
constexpr std::uint8_t kNoiseByte = 0x55;        // bit 7 clear: never a format byte
constexpr std::uint8_t kEmptyFormat = 0x80;      // announces 0 data bytes
constexpr std::uint8_t kOverlongFormat = 0x80 + 33;
constexpr std::uint8_t kWrongEchoMask = 0xFF;
constexpr std::size_t kWrongEchoIndex = 3;       // the service byte echoes inverted

std::uint8_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; i++) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

bool ParseNumber(const std::string& text, long& value)
{
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" reads as 16, "10" as ten and "010" as octal 8.
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

bool ParseFault(const std::string& name, KLineFault& fault)
{
    static const struct {
        const char* name;
        KLineFault fault;
    } kFaults[] = {
        {"noecho", KLineFault::NoEcho},       {"wrongecho", KLineFault::WrongEcho},
        {"shortecho", KLineFault::ShortEcho}, {"badsum", KLineFault::BadSum},
        {"cut", KLineFault::Cut},             {"noise", KLineFault::Noise},
        {"foreign", KLineFault::Foreign},     {"silence", KLineFault::Silence},
        {"late", KLineFault::Late},           {"wrongkey", KLineFault::WrongKey},
        {"wronglength", KLineFault::WrongLength},
    };
    for (const auto& f : kFaults) {
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    }
    return false;
}

}  // namespace

// A negative nak means the entry is accepted, so 0 already refuses it. Service 0x31 with nak 0x22
// gives 7F 31 22 and no block mode; otherwise entry is sent as given and enterBlockMode makes
// OnTelegram switch after sending.
KLineAnswer KLineBlockEntryAnswer(const std::vector<std::uint8_t>& entry, std::uint8_t service, int nak)
{
    KLineAnswer answer;
    const bool refused = nak >= 0;
    std::vector<std::uint8_t> data = entry;
    if (refused) data = {kNegativeAnswer, service, static_cast<std::uint8_t>(nak)};
    answer.telegrams.push_back(KLineTelegram{data, 0});
    answer.enterBlockMode = !refused;
    return answer;
}

// Data may hold at most 127 bytes, because its length shares the format byte with the flag bit.
// Target F1, source 10 and data 50 give 81 F1 10 50 D2: the bytes before the checksum add up to
// 0x1D2, cut to D2.
std::vector<std::uint8_t> KLineDevice::Frame(std::uint8_t target, std::uint8_t source,
                                             const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> t;
    t.push_back(static_cast<std::uint8_t>(kFormatFlag + data.size()));
    t.push_back(target);
    t.push_back(source);
    t.insert(t.end(), data.begin(), data.end());
    t.push_back(Sum(t, t.size()));
    return t;
}

bool KLineDevice::FaultOn(KLineFault fault, std::uint8_t service) const
{
    if (!config_.faults.count(fault)) return false;
    return config_.faultService < 0 || config_.faultService == service;
}

// The echo is decided byte by byte as the request arrives; the service is
// known from the fourth byte on, so a knob limited to one service spoils
// the echo from there.
void KLineDevice::ShapeEcho(std::uint8_t value, DeviceOutput& out)
{
    const std::size_t index = rx_.size() - 1;
    const int service = rx_.size() > kHeaderBytes ? rx_[kHeaderBytes] : -1;
    const bool any = config_.faultService < 0;
    const bool hit = any || service == config_.faultService;
    // Later calls overwrite earlier ones: with NoEcho and WrongEcho both hitting, the fourth byte
    // comes back inverted instead of being suppressed.
    if (config_.faults.count(KLineFault::NoEcho) && hit) out.SuppressEcho();
    if (config_.faults.count(KLineFault::WrongEcho) && hit && index == kWrongEchoIndex)
        out.AlterEcho(static_cast<std::uint8_t>(value ^ kWrongEchoMask));
    if (config_.faults.count(KLineFault::ShortEcho) && hit && expected_ && rx_.size() == expected_) out.SuppressEcho();
}

void KLineDevice::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    // Must come first: raw block telegrams carry no format byte and would be skipped or misframed
    // below.
    if (block_.Active()) {
        block_.OnTesterByte(value, out);
        return;
    }
    if (!rx_.empty() && out.NowUs() - lastByteUs_ > config_.byteTimeoutUs) {
        out.Note("kline telegram cut short: " + FormatHex(rx_));
        rx_.clear();
        expected_ = 0;
    }
    lastByteUs_ = out.NowUs();
    if (rx_.empty()) {
        const std::size_t n = value & kLengthMask;
        // A refused byte leaves rx_ empty, so the next one is tried as a format byte. Refusing
        // length 0 also guarantees that request[0] exists in OnTelegram.
        if (!(value & kFormatFlag) || n == 0) {
            out.Note("kline byte skipped: " + FormatHex(&value, 1));
            return;
        }
        // Format byte 0x82 announces two data bytes, so 2 + 4 = 6 bytes are expected with header
        // and checksum.
        expected_ = n + kOverheadBytes;
    }
    rx_.push_back(value);
    ShapeEcho(value, out);
    if (rx_.size() < expected_) return;
    OnTelegram(out);
    rx_.clear();
    expected_ = 0;
}

void KLineDevice::OnWakeup(DeviceOutput& out)
{
    out.Note("kline wakeup");
    rx_.clear();
    expected_ = 0;
    // Without this, telegrams left over from an earlier answer would still go out after the
    // wake-up.
    DropStream();
    block_.Drop(out);
}

void KLineDevice::DropStream()
{
    stream_.clear();
    streamDueUs_ = kNever;
}

// The next telegram of a stream is timed from the end of the one before,
// which only the line knows: it tells when the device's bytes have gone.
void KLineDevice::OnSendDone(DeviceOutput& out)
{
    // A due time already set means the next telegram is waiting for its timer, and setting it
    // again would push it back. If the bytes end at 500000 us and afterPreviousUs is 20000, the
    // telegram is due at 520000.
    if (stream_.empty() || streamDueUs_ != kNever) return;
    streamDueUs_ = out.NowUs() + stream_.front().afterPreviousUs;
}

void KLineDevice::OnTimer(DeviceOutput& out)
{
    // Back to kNever, so that the OnSendDone following this send can time the telegram after it.
    streamDueUs_ = kNever;
    if (stream_.empty()) return;
    out.Send(stream_.front().bytes, 0, out.Line().interByteGapUs);
    stream_.pop_front();
}

KLineAnswer KLineDevice::AnswerTo(const std::vector<std::uint8_t>& request, DeviceOutput& out)
{
    const std::uint8_t service = request[0];
    // A forced refusal is answered here without calling unit_, so the unit does not act on the
    // request.
    if (config_.nakService == service) {
        KLineAnswer nak;
        nak.telegrams.push_back(KLineTelegram{{kNegativeAnswer, service, config_.nakCode}, 0});
        return nak;
    }
    std::vector<std::string> notes;
    KLineAnswer answer = unit_.Answers(request, notes);
    for (const std::string& note : notes) out.Note(note);
    return answer;
}

void KLineDevice::OnTelegram(DeviceOutput& out)
{
    const std::vector<std::uint8_t> t = rx_;
    if (Sum(t, t.size() - 1) != t.back()) {
        out.Note("kline bad checksum: " + FormatHex(t));
        return;
    }
    if (t[1] != config_.address) {
        out.Note("kline not for this unit: " + FormatHex(t));
        return;
    }
    // Placed after the checks, so a garbled or misaddressed request does not stop a running
    // stream, and before the new answer, so old telegrams do not mix with it.
    DropStream();
    const std::uint8_t tester = t[2];
    const std::vector<std::uint8_t> request(t.begin() + kHeaderBytes, t.end() - 1);
    const std::uint8_t service = request[0];
    KLineAnswer answer = AnswerTo(request, out);
    if (answer.telegrams.empty()) return;
    // Done before framing, so the checksum is computed over the data as WrongKey leaves it.
    if (service == kStartCommunication && FaultOn(KLineFault::WrongKey, service))
        unit_.WrongKey(answer.telegrams.front().data);
    // The unit has already handled the request by now; returning here also skips queueing the
    // stream and switching to block mode.
    if (FaultOn(KLineFault::Silence, service)) {
        out.Note("kline silent to " + FormatHex(&service, 1));
        return;
    }
    SendAnswer(answer, tester, service, out);
    if (answer.enterBlockMode) block_.Enter(out);
}

// One telegram of the answer, framed, with the knobs that spoil a telegram.
std::vector<std::uint8_t> KLineDevice::Shape(std::vector<std::uint8_t> data, std::uint8_t tester,
                                             std::uint8_t service)
{
    // The byte goes before framing, so length and checksum agree with the shortened data; a lone
    // byte is kept.
    if (FaultOn(KLineFault::WrongLength, service) && data.size() > 1) data.pop_back();
    std::vector<std::uint8_t> reply = Frame(tester, config_.address, data);
    if (FaultOn(KLineFault::BadSum, service)) reply.back() = static_cast<std::uint8_t>(reply.back() + 1);
    // Leaves the header and the first data byte. As the last step it also removes a checksum that
    // BadSum has changed.
    if (FaultOn(KLineFault::Cut, service)) reply.resize(kHeaderBytes + 1);
    return reply;
}

void KLineDevice::SendAnswer(const KLineAnswer& answer, std::uint8_t tester, std::uint8_t service,
                             DeviceOutput& out)
{
    std::vector<std::uint8_t> first;
    if (FaultOn(KLineFault::Noise, service)) first = {kNoiseByte, kEmptyFormat, kOverlongFormat};
    if (FaultOn(KLineFault::Foreign, service)) {
        const std::vector<std::uint8_t> other = Frame(kForeignTester, config_.address, answer.telegrams[0].data);
        first.insert(first.end(), other.begin(), other.end());
    }
    const std::vector<std::uint8_t> reply = Shape(answer.telegrams[0].data, tester, service);
    first.insert(first.end(), reply.begin(), reply.end());
    const SimTimeUs delayUs = config_.replyDelayUs + (FaultOn(KLineFault::Late, service) ? config_.lateUs : 0);
    // Noise, foreign telegram and reply share one Send, so a single delay precedes them and only
    // the inter-byte gap lies between them.
    out.Send(first, delayUs, out.Line().interByteGapUs);
    for (std::size_t i = 1; i < answer.telegrams.size(); i++) {
        const KLineTelegram& next = answer.telegrams[i];
        // The faults in Shape spoil these telegrams too, while noise, the foreign telegram and the
        // late delay touch only the first.
        stream_.push_back(Pending{Shape(next.data, tester, service), next.afterPreviousUs});
    }
}

bool ParseKLineFamilyWord(const std::string& key, const std::string& value, KLineFamilyConfig& config,
                          std::string& error)
{
    long n = 0;
    if (key == "address" || key == "reply-delay-ms" || key == "late-ms" || key == "fault-service") {
        if (!ParseNumber(value, n) || n < 0) {
            error = "bad number '" + value + "' for " + key;
            return false;
        }
        if (key == "address") config.address = static_cast<std::uint8_t>(n);
        if (key == "reply-delay-ms") config.replyDelayUs = n * kUsPerMs;
        if (key == "late-ms") config.lateUs = n * kUsPerMs;
        if (key == "fault-service") config.faultService = static_cast<int>(n);
        return true;
    }
    if (key == "baud") {
        if (!ParseNumber(value, n) || n <= 0 || n > static_cast<long>(kMaxBaud)) {
            error = "bad baud '" + value + "'";
            return false;
        }
        config.baud = static_cast<std::uint32_t>(n);
        return true;
    }
    if (key == "format") {
        if (!ParseCharFormat(value, config.bitsPerByte)) {
            error = "bad format '" + value + "'";
            return false;
        }
        return true;
    }
    if (IsKLineBlockWord(key)) return ParseKLineBlockWord(key, value, config.block, error);
    if (key == "fault") {
        KLineFault fault;
        if (!ParseFault(value, fault)) {
            error = "unknown kline fault '" + value + "'";
            return false;
        }
        // Faults gather when the word is repeated, so several can act on one answer.
        config.faults.insert(fault);
        return true;
    }
    if (key == "nak") {
        const std::size_t colon = value.find(':');
        // Starts from the present code, so the value "0x31" changes only the service, while
        // "0x31:0x22" sets both.
        long code = config.nakCode;
        if (!ParseNumber(value.substr(0, colon), n) ||
            (colon != std::string::npos && !ParseNumber(value.substr(colon + 1), code))) {
            error = "bad nak '" + value + "'";
            return false;
        }
        config.nakService = static_cast<int>(n);
        config.nakCode = static_cast<std::uint8_t>(code);
        return true;
    }
    error = "unknown kline setting '" + key + "'";
    return false;
}

LineConfig KLineLine(const KLineFamilyConfig& config)
{
    LineConfig line;
    line.baud = config.baud;
    line.bitsPerByte = config.bitsPerByte;
    line.replyDelayUs = config.replyDelayUs;
    line.interByteGapUs = 0;
    return line;
}

// Apart from empty text, value is written even when the result is false, so use it only on true.
// With base 16 and max 0xFF, "1FF" is refused.
bool ParseKLineNumber(const std::string& text, int base, long max, long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return end && *end == '\0' && value >= 0 && value <= max;
}

}  // namespace sim
