/*
 * Turns one K-Line request into the bytes and pauses of a simulated heater control unit's reply.
 * Settings text is parsed into a config, the unit is built from that config, and each request then
 * enters through Answers. Answers itself deals with requests that need several telegrams, a
 * countdown or block mode and hands the rest to the base class, while Answer maps a service byte
 * to a single reply. Three values change between requests and shape later replies: the stored
 * fault count, the remaining busy answers and the CO2 value. Both entry points read request[0]
 * unchecked, so a request must hold at least one byte.
 */
#include "lib/miralfi_unit.h"

#include <iterator>

#include "lib/hex_text.h"
#include "lib/model_words.h"

namespace sim {

namespace {

// A positive reply starts with the service plus this flag, so 1A is answered 5A and 31 is answered
// 71.
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kSubFunctionNotSupported = 0x12;
constexpr std::uint8_t kNotReady = 0x23;
// The only busy code that ends the exchange in GroupDecision; with another code the real answer
// follows in the same reply.
constexpr std::uint8_t kBusyRepeat = 0x21;

constexpr std::uint8_t kStartCommunication = 0x81;
constexpr std::uint8_t kStopCommunication = 0x82;
constexpr std::uint8_t kIdentification = 0x1A;
constexpr std::uint8_t kGroupData = 0x2A;
constexpr std::uint8_t kValues = 0x21;
constexpr std::uint8_t kFaultRecords = 0x18;
constexpr std::uint8_t kClearFaults = 0x14;
constexpr std::uint8_t kRoutine = 0x31;
constexpr std::uint8_t kOutputs = 0x30;
constexpr std::uint8_t kCO2 = 0x3B;

constexpr std::uint8_t kPrime = 0x01;
constexpr std::uint8_t kClearFaultsEnd = 0x02;
constexpr std::uint8_t kBlockRequest = 0x03;
constexpr std::uint8_t kIdentRecord = 0x80;
constexpr std::uint8_t kDataGroup = 0x01;
constexpr std::uint8_t kDataValues = 0x01;
constexpr std::uint8_t kDataOutputs = 0x02;
constexpr std::uint8_t kDataCO2 = 0x05;
// These bounds must match the values array in GroupTwoValue: 0x30 to 0x36 gives its seven entries.
constexpr std::uint8_t kFirstValue = 0x30, kLastValue = 0x36;

constexpr std::uint8_t kKeyHigh = 0xE9, kKeyLow = 0x8F, kWrongKeyLow = 0x90;
constexpr std::size_t kKeyLowIndex = 2;
// Also stands in for a missing request byte, which works because 0 is no known routine, data group
// selector or value identifier.
constexpr std::uint8_t kFiller = 0x00;
constexpr std::uint8_t kOddStatus = 0x21, kEvenStatus = 0x02;
// 41 records give 3 x 41 + 2 = 125 bytes, while 42 would give 128.
constexpr int kMaxFaultRecords = 41;    // n = 3 count + 2 stays within 127
constexpr int kMaxCount = 100;
constexpr long kMaxGapMs = 10000;
constexpr long kMaxByte = 0xFF;
constexpr long kMaxWord = 0xFFFF;
constexpr unsigned kBitsPerByte = 8;
constexpr SimTimeUs kByteTimeoutUs = 100 * kUsPerMs;   // the tester sends byte by byte, 10 ms apart

const std::uint16_t kUnitCodes[] = {0x9800, 0x9801, 0x9802, 0x9811, 0x9820, 0x9000};

std::uint8_t Hi(std::uint16_t w) { return static_cast<std::uint8_t>(w >> kBitsPerByte); }
std::uint8_t Lo(std::uint16_t w) { return static_cast<std::uint8_t>(w & kMaxByte); }

// Copies exactly count characters without a terminator, so count must not exceed the length of
// text.
void AppendText(std::vector<std::uint8_t>& data, const char* text, std::size_t count)
{
    for (std::size_t i = 0; i < count; i++) data.push_back(static_cast<std::uint8_t>(text[i]));
}

KLineTelegram Telegram(std::vector<std::uint8_t> data, SimTimeUs afterPreviousUs)
{
    return KLineTelegram{std::move(data), afterPreviousUs};
}

// The setters write into c through references, so c must outlive the returned list and be the same
// object that is read after the parse.
std::vector<ModelNumberWord> NumberWords(MiralfiConfig& c)
{
    // The two nak words accept 0 to 255, so the -1 that means "no refusal" can only come from the
    // config default. The gap is given in milliseconds but stored in microseconds.
    return {
        {"group", 1, 2, SetsInt(c.group)},
        {"busy", 0, kMaxCount, SetsInt(c.busy)},
        {"busy-code", 0, kMaxByte, SetsByte(c.busyCode)},
        {"faults", 0, kMaxFaultRecords, SetsInt(c.faultRecords)},
        {"clear-waits", 0, kMaxCount, SetsInt(c.clearWaits)},
        {"clear-code", 0, kMaxByte, SetsByte(c.clearCode)},
        {"stream-gap-ms", 0, kMaxGapMs, [&c](long n) { c.streamGapUs = n * kUsPerMs; }},
        {"co2-nak", 0, kMaxByte, SetsInt(c.co2Nak)},
        {"block-nak", 0, kMaxByte, SetsInt(c.blockNak)},
        {"data1-bytes", 7, 8, SetsInt(c.data1Bytes)},
        {"temp-raw", 0, kMaxByte, SetsByte(c.tempRaw)},
        {"flame-raw", 0, kMaxByte, SetsByte(c.flameRaw)},
        {"voltage-raw", 0, kMaxByte, SetsByte(c.voltageRaw)},
        {"state", 0, kMaxByte, SetsByte(c.state)},
        {"glow-power", 0, kMaxByte, SetsByte(c.glowPower)},
        {"pump-divisor", 0, kMaxByte, SetsByte(c.pumpDivisor)},
        {"outputs", 0, kMaxByte, SetsByte(c.outputs)},
        {"inputs", 0, kMaxByte, SetsByte(c.inputs)},
        {"co2", 0, kMaxByte, SetsByte(c.co2)},
    };
}

}  // namespace

bool ParseMiralfiConfig(const std::string& text, MiralfiConfig& config, std::string& error)
{
    // Parsing fills a local copy, so a bad word leaves the caller's config untouched. On success
    // the whole config is replaced, and settings the text doesn't name get the struct's defaults,
    // not the caller's earlier values.
    MiralfiConfig parsed;
    parsed.family.address = kMiralfiAddress;
    parsed.family.byteTimeoutUs = kByteTimeoutUs;
    if (!ParseKLineUnitWords(text, "miralfi", NumberWords(parsed), parsed.faultCodes, parsed.family, error)) return false;
    config = parsed;
    return true;
}

// The fault count and busy count are copied out of the config because they run down while the unit
// lives; the configured numbers stay as they were.
MiralfiUnit::MiralfiUnit(const MiralfiConfig& config)
    : config_(config), faultRecords_(config.faultRecords), busyLeft_(config.busy)
{
    // After this the code list is never empty, which FaultRecords relies on when it takes an index
    // modulo the list size.
    if (config_.faultCodes.empty()) config_.faultCodes.assign(std::begin(kUnitCodes), std::end(kUnitCodes));
}

void MiralfiUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    // Turns C1 E9 8F into C1 E9 90. Answers shorter than three bytes have no low key byte and stay
    // as they are.
    if (answer.size() > kKeyLowIndex) answer[kKeyLowIndex] = kWrongKeyLow;
}

std::vector<std::uint8_t> MiralfiUnit::Identification() const
{
    // The index in data is the byte number minus 3, so the drawing number starts at index 2, which
    // is byte 5. The pieces add up to 63 bytes; changing the length of one shifts all fields
    // behind it.
    std::vector<std::uint8_t> data = {kIdentification + kAnswerFlag, kIdentRecord};
    AppendText(data, "DN12345678", 10);       // bytes 5-14
    data.push_back(kFiller);
    AppendText(data, "HW-MIRALFI", 10);       // 16-25
    data.insert(data.end(), {kFiller, 3});    // 26, 27
    AppendText(data, "SW-MIRALFI", 10);       // 28-37
    data.insert(data.end(), {kFiller, 0x01, 0x05});
    AppendText(data, "E1234", 5);             // 41-45
    data.insert(data.end(), {kFiller, 0x12, 0x34, 0x56, 0x78, 0x9A});
    AppendText(data, "TC-0000042", 10);       // 52-61
    data.insert(data.end(), {0x20, 0x24, 0x03, 0x15});   // 15.03.2024
    return data;
}

// Uses up one busy answer per call. With busy=2 and code 0x21, two requests get 7F 2A 21 and the
// third gets the data. With busy=1 and code 0x78, one request gets 7F 2A 78 and, after the stream
// gap, the data. A group 2 unit goes through the same countdown before its refusal.
KLineAnswer MiralfiUnit::GroupDecision(const std::vector<std::uint8_t>& request)
{
    KLineAnswer answer;
    const bool busy = busyLeft_ > 0;
    if (busy) {
        busyLeft_--;
        answer.telegrams.push_back(Telegram({kNegativeAnswer, kGroupData, config_.busyCode}, 0));
        // A unit that has taken the request (78) sends its answer after all.
        if (config_.busyCode == kBusyRepeat) return answer;
    }
    // The gap applies only behind a busy telegram; as the sole telegram the answer has no extra
    // wait.
    answer.telegrams.push_back(Telegram(GroupOneData(request), busy ? config_.streamGapUs : 0));
    return answer;
}

std::vector<std::uint8_t> MiralfiUnit::GroupOneData(const std::vector<std::uint8_t>& request) const
{
    if (config_.group != 1) return {kNegativeAnswer, kGroupData, kSubFunctionNotSupported};
    const std::uint8_t positive = kGroupData + kAnswerFlag;
    // A short request or another group byte yields 0, which falls to the refusal in the default
    // case.
    const std::uint8_t which = request.size() > 2 && request[1] == kDataGroup ? request[2] : kFiller;
    switch (which) {
    case kDataValues: {
        std::vector<std::uint8_t> data = {positive, kDataGroup, config_.tempRaw, config_.flameRaw, config_.voltageRaw,
                                          kFiller};
        // The extra filler goes in before the state, moving the state from byte 9 to byte 10.
        if (config_.data1Bytes == 8) data.push_back(kFiller);
        data.push_back(config_.state);
        return data;
    }
    case kDataOutputs:
        return {positive, kDataGroup, kDataOutputs, config_.glowPower, kFiller, config_.pumpDivisor, config_.outputs,
                config_.inputs};
    // Unlike the outputs answer, this one doesn't repeat the selector, so the CO2 value sits
    // directly behind the group byte.
    case kDataCO2: return {positive, kDataGroup, config_.co2, kFiller};
    default: return {kNegativeAnswer, kGroupData, kSubFunctionNotSupported};
    }
}

std::vector<std::uint8_t> MiralfiUnit::GroupTwoValue(const std::vector<std::uint8_t>& request) const
{
    const std::uint8_t id = request.size() > 1 ? request[1] : kFiller;
    // The range check must come before the array access below, since id - kFirstValue is the
    // index.
    if (config_.group != 2 || id < kFirstValue || id > kLastValue) return {kNegativeAnswer, kValues, kNotSupported};
    // Ordered by identifier from 0x30. On/off values are single bits cut from the same bytes that
    // group 1 sends whole: with outputs 0x0F, request 21 33 takes bit 3 and gets 61 33 00 01; with
    // inputs 0x0D, bit 5 is clear and 21 31 gets 0.
    const std::uint8_t values[] = {config_.tempRaw,
                                   static_cast<std::uint8_t>((config_.inputs >> 5) & 1),
                                   config_.voltageRaw,
                                   static_cast<std::uint8_t>((config_.outputs >> 3) & 1),
                                   static_cast<std::uint8_t>(config_.outputs & 1),
                                   static_cast<std::uint8_t>((config_.outputs >> 1) & 1),
                                   config_.co2};
    return {kValues + kAnswerFlag, id, kFiller, values[id - kFirstValue]};
}

std::vector<std::uint8_t> MiralfiUnit::FaultRecords() const
{
    std::vector<std::uint8_t> data = {kFaultRecords + kAnswerFlag, static_cast<std::uint8_t>(faultRecords_)};
    for (int k = 1; k <= faultRecords_; k++) {
        // The codes repeat once the list is used up: with the six built-in codes, record 7 has
        // index 6 % 6 = 0 and carries 0x9800 again, with status 0x21 because 7 is odd.
        const std::uint16_t code = config_.faultCodes[static_cast<std::size_t>(k - 1) % config_.faultCodes.size()];
        data.insert(data.end(), {Hi(code), Lo(code), k % 2 ? kOddStatus : kEvenStatus});
    }
    return data;
}

KLineAnswer MiralfiUnit::ClearFaults(std::vector<std::string>& notes)
{
    KLineAnswer answer;
    // With the defaults this builds 7F 14 78 and then 54, each with a 30 ms gap, the first one
    // included. With clear-waits=0 only the 54 remains.
    for (int i = 0; i < config_.clearWaits; i++)
        answer.telegrams.push_back(Telegram({kNegativeAnswer, kClearFaults, config_.clearCode}, config_.streamGapUs));
    answer.telegrams.push_back(Telegram({kClearFaults + kAnswerFlag}, config_.streamGapUs));
    // Takes effect as the answer is built, not after the last telegram is sent. A later 18 request
    // then gets 58 00, and StoredFaults returns 0.
    faultRecords_ = 0;
    notes.push_back("miralfi faults cleared");
    return answer;
}

std::vector<std::uint8_t> MiralfiUnit::Routine(const std::vector<std::uint8_t>& request,
                                               std::vector<std::string>& notes)
{
    const std::uint8_t routine = request.size() > 1 ? request[1] : kFiller;
    // A prime request without its time byte is refused with 7F 31 12, so request[2] is read only
    // when present.
    if (routine == kPrime && request.size() > 2) {
        notes.push_back("miralfi prime " + FormatHex(&request[2], 1));
        return {kRoutine + kAnswerFlag, kPrime};
    }
    // Acknowledges only; the records are dropped by service 14 in ClearFaults.
    if (routine == kClearFaultsEnd) return {kRoutine + kAnswerFlag, kClearFaultsEnd};
    return {kNegativeAnswer, kRoutine, kSubFunctionNotSupported};
}

// 30 mm cc ss and 3B 36 00 vv.
std::vector<std::uint8_t> MiralfiUnit::Command(const std::vector<std::uint8_t>& request,
                                               std::vector<std::string>& notes)
{
    constexpr std::size_t kCommandBytes = 4;
    constexpr std::uint8_t kCO2Identifier = 0x36;
    const std::uint8_t service = request[0];
    // The exact length is checked first because the code below reads up to request[3].
    if (request.size() != kCommandBytes) return {kNegativeAnswer, service, kSubFunctionNotSupported};
    if (service == kOutputs) {
        // The three bytes go into the note alone; the configured outputs byte that the data
        // answers report does not change.
        notes.push_back("miralfi outputs " + FormatHex(&request[1], 3));
        return {kOutputs + kAnswerFlag, request[1]};
    }
    if (request[1] != kCO2Identifier) return {kNegativeAnswer, service, kSubFunctionNotSupported};
    // A configured refusal returns before the note and the store, so the old CO2 value stays in
    // force.
    if (config_.co2Nak >= 0) return {kNegativeAnswer, kCO2, static_cast<std::uint8_t>(config_.co2Nak)};
    notes.push_back("miralfi co2 " + FormatHex(&request[3], 1));
    // Kept for later reads: 2A 01 05 in group 1 and 21 36 in group 2 then report the new value.
    config_.co2 = request[3];
    return {kCO2 + kAnswerFlag, kCO2Identifier};
}

std::vector<std::uint8_t> MiralfiUnit::Answer(const std::vector<std::uint8_t>& request,
                                              std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    // Service 14 and routine 31 03 have no positive case here, since Answers takes them first;
    // called directly, this method refuses them with 7F 14 11 and 7F 31 12.
    switch (service) {
    case kStartCommunication: return {kStartCommunication + kAnswerFlag, kKeyHigh, kKeyLow};
    case kIdentification:
        if (request.size() > 1 && request[1] == kIdentRecord) return Identification();
        return {kNegativeAnswer, service, kSubFunctionNotSupported};
    case kGroupData: return GroupOneData(request);
    case kValues: return GroupTwoValue(request);
    case kFaultRecords: return FaultRecords();
    case kRoutine: return Routine(request, notes);
    case kOutputs:
    case kCO2: return Command(request, notes);
    case kStopCommunication: return {kStopCommunication + kAnswerFlag};
    default: return {kNegativeAnswer, service, kNotSupported};
    }
}

KLineAnswer MiralfiUnit::Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    notes.push_back("miralfi request " + FormatHex(request));
    const std::uint8_t service = request[0];
    if (service == kClearFaults) return ClearFaults(notes);
    // Only the exact three-byte request counts against the busy answers. Other 2A requests, such
    // as 2A 01 02, leave the countdown alone.
    if (service == kGroupData && request.size() == 3 && request[1] == kDataGroup && request[2] == kDataValues) {
        // Must come before GroupDecision, which lowers busyLeft_; checked afterwards, the last
        // busy answer would go unnoted.
        if (busyLeft_ > 0) notes.push_back("miralfi busy");
        return GroupDecision(request);
    }
    if (service == kRoutine && request.size() > 1 && request[1] == kBlockRequest)
        return KLineBlockEntryAnswer({kNegativeAnswer, kRoutine, kNotReady}, kRoutine, config_.blockNak);
    return KLineUnit::Answers(request, notes);
}

}  // namespace sim
