/*
 * Reads a settings text into a configuration and plays the control unit it describes, with an
 * access lock in front of most services. Answers logs a request, stays silent once muted, and
 * handles fault clearing and block entry when access is granted; the rest goes to the base class.
 * Answer serves the open services, then checks access, then picks the handler. A tester therefore
 * starts with 81, asks for a seed, returns its key and only then reads or writes. Fault count, CO2
 * value, busy count and seed start from the configuration and then live in their own members. A
 * request must hold at least its service byte.
 */
#include "lib/miralro_unit.h"

#include <iterator>
#include <sstream>

#include "lib/hex_text.h"
#include "lib/orvik_unit.h"

namespace sim {

namespace {

using seven_byte::Hi;
using seven_byte::Lo;
using seven_byte::Number;

constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kBusy = 0x21;
constexpr std::uint8_t kNotReady = 0x23;
constexpr std::uint8_t kOutOfRange = 0x31;
constexpr std::uint8_t kAccessDenied = 0x33;
constexpr std::uint8_t kInvalidKey = 0x35;

constexpr std::uint8_t kStartCommunication = 0x81;
constexpr std::uint8_t kIdentification = 0x1A;
constexpr std::uint8_t kDiagnosticMode = 0x10;
constexpr std::uint8_t kSecurity = 0x27;
constexpr std::uint8_t kReadData = 0x21;
constexpr std::uint8_t kFaultList = 0x18;
constexpr std::uint8_t kFaultDetails = 0x17;
constexpr std::uint8_t kClearFaults = 0x14;
constexpr std::uint8_t kOutputControl = 0x30;
constexpr std::uint8_t kWriteData = 0x3B;
constexpr std::uint8_t kRoutine = 0x31;

constexpr std::uint8_t kCustomerIdent = 0x80;
constexpr std::uint8_t kDeviceIdent = 0x92;
constexpr std::uint8_t kHwIdent = 0x93;
constexpr std::uint8_t kDatasetIdent = 0x94;
constexpr std::uint8_t kSwIdent = 0x95;
constexpr std::uint8_t kSeedRequest = 0x05;
constexpr std::uint8_t kKeyRequest = 0x06;
constexpr std::uint8_t kCo2Ident = 0x36;
constexpr std::uint8_t kValuesIdent = 0x81;
constexpr std::uint8_t kOutputsIdent = 0x82;
constexpr std::uint8_t kBlockRequest = 0x03;
constexpr std::uint8_t kBlockEntry = 0x23;

constexpr std::uint8_t kKeyHigh = 0xE9;
constexpr std::uint8_t kKeyLow = 0x8F;
constexpr std::uint8_t kWrongKeyLow = 0x90;
constexpr std::size_t kKeyLowIndex = 2;
constexpr std::uint8_t kFiller = 0x00;
constexpr std::size_t kIdTextChars = 11;
constexpr std::uint16_t kPlaceholderXor = 0x5A3C;
constexpr std::uint16_t kPlaceholderAdd = 0x1B07;
constexpr int kMaxFaults = 10;                // 2 + 3 x 10 data bytes: the line's 32
constexpr int kMaxCount = 1000;
constexpr long kMaxByte = 0xFF;
constexpr long kMaxWord = 0xFFFF;
constexpr std::uint8_t kDetailTempRaw = 177;  // 25 degrees
constexpr std::uint8_t kDetailVoltageRaw = 180;

const char kCustomerText[] = "MR4711-05";
const std::uint8_t kCustomerCode[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
const char kDeviceIdText[] = "9018273645A";
const char kDatasetIdText[] = "DS-0815";

const std::uint16_t kUnitCodes[] = {0x1801, 0x1822, 0x1802, 0x1000, 0x1824, 0x1811,
                                    0x1820, 0x1821, 0x1823, 0x1803, 0x1813, 0x1800};
const std::uint8_t kUnitStatus[] = {0x24, 0x01, 0x21, 0x00, 0x12};

// Reads comma-separated hex items written without 0x, so "24,01" gives 0x24 and 0x01. An empty
// text, an unreadable item or one above max fails; values may then hold the items before it, so
// the result counts only when true is returned.
bool ParseList(const std::string& text, long max, std::vector<long>& values)
{
    std::istringstream items(text);
    std::string item;
    values.clear();
    while (std::getline(items, item, ',')) {
        long value = 0;
        if (!Number("0x" + item, value) || value < 0 || value > max) return false;
        values.push_back(value);
    }
    return !values.empty();
}

// The byte-sized words and their fields.
struct ByteWord {
    const char* name;
    // A pointer to the member, so one loop in ParseNumberWord can range-check and store every word
    // of the table.
    std::uint8_t MiralroConfig::*field;
};
const ByteWord kByteWords[] = {
    {"co2", &MiralroConfig::co2},           {"temp-raw", &MiralroConfig::tempRaw},
    {"flame-raw", &MiralroConfig::flameRaw}, {"voltage-raw", &MiralroConfig::voltageRaw},
    {"minvolt-raw", &MiralroConfig::minVoltRaw}, {"state", &MiralroConfig::state},
    {"fan-raw", &MiralroConfig::fanRaw},    {"glow", &MiralroConfig::glow},
    {"pump-divisor", &MiralroConfig::pumpDivisor}, {"outputs", &MiralroConfig::outputs},
    {"inputs", &MiralroConfig::inputs},     {"hw-version", &MiralroConfig::hwVersion},
};

// The return value tells whether the key is a list word; ok tells whether its value was good. A
// bad list thus returns true with ok false, and ParseWord reports it instead of trying the key
// elsewhere.
bool ParseListWord(const std::string& key, const std::string& value, MiralroConfig& c, bool& ok)
{
    std::vector<long> values;
    if (key == "fault-codes") {
        ok = ParseList(value, kMaxWord, values);
        c.faultCodes.assign(values.begin(), values.end());
    } else if (key == "fault-status") {
        ok = ParseList(value, kMaxByte, values);
        c.faultStatus.assign(values.begin(), values.end());
    } else {
        return false;
    }
    return true;
}

// Same split as ParseListWord: true means the key is known, ok that the number is in range. The
// number is stored even when out of range, co2=300 leaving 44, which does no harm because
// ParseMiralroConfig then drops the whole parsed copy.
bool ParseNumberWord(const std::string& key, long n, MiralroConfig& c, bool& ok)
{
    for (const ByteWord& w : kByteWords) {
        if (key != w.name) continue;
        ok = n >= 0 && n <= kMaxByte;
        c.*w.field = static_cast<std::uint8_t>(n);
        return true;
    }
    if (key == "faults") {
        ok = n >= 0 && n <= kMaxFaults;
        c.faults = static_cast<int>(n);
    } else if (key == "refuse-key") {
        ok = n == 0 || n == 1;
        c.refuseKey = n == 1;
    } else if (key == "seed" || key == "sw-version") {
        ok = n >= 0 && n <= kMaxWord;
        (key == "seed" ? c.seed : c.swVersion) = static_cast<std::uint16_t>(n);
    } else if (key == "not-ready" || key == "busy-values") {
        ok = n >= 0 && n <= kMaxCount;
        (key == "not-ready" ? c.notReady : c.busyValues) = static_cast<int>(n);
    } else if (key == "co2-nak" || key == "block-nak" || key == "mute-after-output") {
        ok = n >= 0 && n <= kMaxByte;
        (key == "co2-nak" ? c.co2Nak : key == "block-nak" ? c.blockNak : c.muteAfterOutput) = static_cast<int>(n);
    } else {
        return false;
    }
    return true;
}

bool ParseWord(const std::string& key, const std::string& value, MiralroConfig& config, std::string& error)
{
    bool ok = true;
    long n = 0;
    // Handled before the number words, which would not read "all" as a number and accept 0 to 1000
    // for this key.
    if (key == "busy-values" && value == "all") {
        config.busyValues = kEveryTime;
    } else if (!ParseListWord(key, value, config, ok) && !(Number(value, n) && ParseNumberWord(key, n, config, ok))) {
        // Reached for keys unknown here and also for known number keys whose value is not a
        // number; the family parser then decides the result and the error text.
        return ParseKLineFamilyWord(key, value, config.family, error);
    }
    if (!ok) error = "bad miralro setting " + key + "='" + value + "'";
    return ok;
}

void AppendText(std::vector<std::uint8_t>& data, const char* text, std::size_t chars)
{
    // Copies exactly the given count, so callers pass sizeof minus one to keep the closing zero
    // out of the answer.
    for (std::size_t i = 0; i < chars; i++) data.push_back(static_cast<std::uint8_t>(text[i]));
}

std::vector<std::uint8_t> Refused(std::uint8_t service, std::uint8_t code)
{
    return {kNegativeAnswer, service, code};
}

}  // namespace

bool ParseMiralroConfig(const std::string& text, MiralroConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "miralro") {
        error = "not a miralro model: '" + text + "'";
        return false;
    }
    // Filled word by word and copied out at the end, so an error leaves the caller's config
    // unchanged. When a word is repeated, the later one wins.
    MiralroConfig parsed;
    parsed.family.address = kMiralroAddress;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad miralro setting '" + word + "'";
            return false;
        }
        if (!ParseWord(word.substr(0, eq), word.substr(eq + 1), parsed, error)) return false;
    }
    config = parsed;
    return true;
}

// Written apart from the tester's routine on purpose: the two agree only
// through the rule both implement.
std::uint16_t MiralroUnitKey(std::uint16_t seed)
{
    // The bytes are swapped by reading the low one as high. Seed 0x1234 becomes 0x3412, the XOR
    // gives 0x6E2E and the addition 0x8935. The last cast keeps 16 bits, so a sum past 0xFFFF
    // wraps.
    const std::uint8_t high = Lo(seed);
    const std::uint8_t low = Hi(seed);
    const std::uint16_t mixed = static_cast<std::uint16_t>(((high ^ Hi(kPlaceholderXor)) << 8) | (low ^ Lo(kPlaceholderXor)));
    return static_cast<std::uint16_t>(mixed + kPlaceholderAdd);
}

MiralroUnit::MiralroUnit(const MiralroConfig& config)
    : config_(config), faults_(config.faults), co2_(config.co2), busyLeft_(config.busyValues), seed_(config.seed)
{
    // FaultCode and FaultStatus take an index modulo the list size, so neither list may stay
    // empty.
    if (config_.faultCodes.empty()) config_.faultCodes.assign(std::begin(kUnitCodes), std::end(kUnitCodes));
    if (config_.faultStatus.empty()) config_.faultStatus.assign(std::begin(kUnitStatus), std::end(kUnitStatus));
}

void MiralroUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    // Changes the low key byte in place, C1 E9 8F to C1 E9 90; shorter answers are left alone.
    if (answer.size() > kKeyLowIndex) answer[kKeyLowIndex] = kWrongKeyLow;
}

std::uint16_t MiralroUnit::FaultCode(int k) const
{
    // k counts from 1; 0 would turn into a huge index before the modulo.
    return config_.faultCodes[static_cast<std::size_t>(k - 1) % config_.faultCodes.size()];
}

std::uint8_t MiralroUnit::FaultStatus(int k) const
{
    // The status list wraps on its own length, not the code list's: with the built-in lists fault
    // 6 has code 0x1811 but status 0x24 again, the first of five.
    return config_.faultStatus[static_cast<std::size_t>(k - 1) % config_.faultStatus.size()];
}

std::vector<std::uint8_t> MiralroUnit::Identification(std::uint8_t which) const
{
    std::vector<std::uint8_t> data = {kIdentification + kAnswerFlag, which};
    switch (which) {
    case kCustomerIdent:
        AppendText(data, kCustomerText, sizeof(kCustomerText) - 1);
        data.insert(data.end(), std::begin(kCustomerCode), std::end(kCustomerCode));
        return data;
    case kDeviceIdent:
    case kDatasetIdent: {
        const char* text = which == kDeviceIdent ? kDeviceIdText : kDatasetIdText;
        const std::size_t length = (which == kDeviceIdent ? sizeof(kDeviceIdText) : sizeof(kDatasetIdText)) - 1;
        AppendText(data, text, length);
        // Pads to eleven characters, so both answers are 13 bytes long: the seven of the data-set
        // text get four fillers. The text must already be appended, as its length is taken off
        // here.
        data.resize(data.size() + kIdTextChars - length, kFiller);
        return data;
    }
    case kHwIdent: data.push_back(config_.hwVersion); return data;
    case kSwIdent:
        data.insert(data.end(), {Hi(config_.swVersion), Lo(config_.swVersion)});
        return data;
    default: return Refused(kIdentification, kOutOfRange);
    }
}

std::vector<std::uint8_t> MiralroUnit::Security(const std::vector<std::uint8_t>& request,
                                                std::vector<std::string>& notes)
{
    const std::uint8_t which = request.size() > 1 ? request[1] : kFiller;
    if (which == kSeedRequest) {
        // The first request hands out the configured seed and later ones the next number, 0x1234
        // then 0x1235. A start request does not reset this, so the count runs on over connections.
        if (seedGiven_) seed_++;
        seedGiven_ = true;
        const std::uint8_t seed[] = {Hi(seed_), Lo(seed_)};
        notes.push_back("miralro seed " + FormatHex(seed, sizeof(seed)));
        return {kSecurity + kAnswerFlag, kSeedRequest, Hi(seed_), Lo(seed_)};
    }
    // A key request of another length skips this block and gets 7F 27 31, with no note of a
    // refused key.
    if (which == kKeyRequest && request.size() == 4) {
        const std::uint16_t key = static_cast<std::uint16_t>((request[2] << 8) | request[3]);
        // Compared with the latest seed, so a key worked out from an earlier one is refused. For
        // seed 0x1234 the request 27 06 89 35 is accepted.
        if (!config_.refuseKey && key == MiralroUnitKey(seed_)) {
            granted_ = true;
            notes.push_back("miralro access granted");
            return {kSecurity + kAnswerFlag, kKeyRequest};
        }
        notes.push_back("miralro key refused");
        return Refused(kSecurity, kInvalidKey);
    }
    return Refused(kSecurity, kOutOfRange);
}

std::vector<std::uint8_t> MiralroUnit::Values(std::uint8_t which)
{
    const std::uint8_t positive = kReadData + kAnswerFlag;
    switch (which) {
    case kCo2Ident: return {positive, kCo2Ident, co2_};
    case kValuesIdent:
        // A positive count is used up by one per 21 81, while a negative one is never changed and
        // so refuses every time. The other identifiers neither look at the count nor lower it.
        if (busyLeft_ != 0) {
            if (busyLeft_ > 0) busyLeft_--;
            return Refused(kReadData, kBusy);
        }
        return {positive, kValuesIdent, kFiller, config_.tempRaw, config_.flameRaw, config_.voltageRaw,
                config_.minVoltRaw, config_.state};
    case kOutputsIdent:
        return {positive,    kValuesIdent + 1,     kFiller,         config_.fanRaw, config_.glow,
                kFiller,     config_.pumpDivisor,  config_.outputs, config_.inputs};
    default: return Refused(kReadData, kOutOfRange);
    }
}

std::vector<std::uint8_t> MiralroUnit::FaultList() const
{
    std::vector<std::uint8_t> data = {kFaultList + kAnswerFlag, static_cast<std::uint8_t>(faults_)};
    // With the default two faults the answer is 58 02 18 01 24 18 22 01.
    for (int k = 1; k <= faults_; k++) data.insert(data.end(), {Hi(FaultCode(k)), Lo(FaultCode(k)), FaultStatus(k)});
    return data;
}

std::vector<std::uint8_t> MiralroUnit::FaultDetails(const std::vector<std::uint8_t>& request) const
{
    const std::uint16_t code = request.size() > 2 ? static_cast<std::uint16_t>((request[1] << 8) | request[2]) : 0;
    // Searches the faults still stored, so after a clear every code is refused. If a code occurs
    // twice, the first one answers with its number and flame. With default settings 17 18 22 finds
    // fault 2: 57 00 18 22 01 02 B1 00 B4 01 00 01.
    for (int k = 1; k <= faults_; k++) {
        if (FaultCode(k) != code) continue;
        return {kFaultDetails + kAnswerFlag, kFiller, Hi(code), Lo(code), FaultStatus(k), static_cast<std::uint8_t>(k),
                kDetailTempRaw, static_cast<std::uint8_t>(k % 2), kDetailVoltageRaw, 1, 0, 1};
    }
    return Refused(kFaultDetails, kOutOfRange);
}

std::vector<std::uint8_t> MiralroUnit::Output(const std::vector<std::uint8_t>& request,
                                              std::vector<std::string>& notes)
{
    if (request.size() != 4) return Refused(kOutputControl, kOutOfRange);
    const std::uint8_t id = request[1];
    const bool on = request[3] != 0;
    std::string note = "miralro output " + FormatHex(&id, 1) + (on ? " on" : " off");
    // Must be compared before outputOn_ is updated below, or each switch-on would look like a
    // refresh. Just the last output switched on is remembered: after 01, 02, 01 the second 01 is
    // no refresh.
    if (on && outputOn_ == id) note += " (refresh)";
    // With 08 remembered, an off for 1F covers its bit and forgets it, while an off for 01 leaves
    // it.
    notes.push_back(note);
    // An off names one output or a mask of them (1F: all five components).
    if (on) outputOn_ = id;
    else if ((id & outputOn_) == outputOn_) outputOn_ = 0;
    // The request that sets this still returns its positive reply; silence begins with the next
    // one. The default -1 equals no output byte, so it never mutes.
    if (on && id == config_.muteAfterOutput) muted_ = true;
    return {kOutputControl + kAnswerFlag, id, request[2], request[3]};
}

std::vector<std::uint8_t> MiralroUnit::Co2Write(const std::vector<std::uint8_t>& request,
                                                std::vector<std::string>& notes)
{
    if (request.size() != 4 || request[1] != kCo2Ident) return Refused(kWriteData, kOutOfRange);
    // Refused before the value is stored, so 21 36 goes on reporting the old one.
    if (config_.co2Nak >= 0) return Refused(kWriteData, static_cast<std::uint8_t>(config_.co2Nak));
    co2_ = request[3];
    notes.push_back("miralro co2 " + FormatHex(&co2_, 1));
    return {kWriteData + kAnswerFlag, kCo2Ident};
}

KLineAnswer MiralroUnit::ClearFaults(std::vector<std::string>& notes)
{
    KLineAnswer answer;
    // With not-ready=2 the list is 7F 14 23 twice, then 54. With 0 the 54 comes at once.
    for (int i = 0; i < config_.notReady; i++)
        answer.telegrams.push_back({Refused(kClearFaults, kNotReady), config_.family.replyDelayUs});
    answer.telegrams.push_back({{kClearFaults + kAnswerFlag}, config_.family.replyDelayUs});
    faults_ = 0;
    notes.push_back("miralro faults cleared");
    return answer;
}

std::vector<std::uint8_t> MiralroUnit::Answer(const std::vector<std::uint8_t>& request,
                                              std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    const std::uint8_t which = request.size() > 1 ? request[1] : kFiller;
    switch (service) {
    case kStartCommunication:
        // A start request locks the unit again, so the tester must pass the seed and key exchange
        // once more.
        granted_ = false;
        return {kStartCommunication + kAnswerFlag, kKeyHigh, kKeyLow};
    case kIdentification: return Identification(which);
    case kDiagnosticMode: return {kDiagnosticMode + kAnswerFlag, which};
    case kSecurity: return Security(request, notes);
    default: break;
    }
    // This gate stands before the second switch, so without access even an unknown service gets
    // code 33; code 11 appears after the key was accepted.
    if (!granted_) {
        notes.push_back("miralro access missing for " + FormatHex(&service, 1));
        return Refused(service, kAccessDenied);
    }
    switch (service) {
    case kReadData: return Values(which);
    case kFaultList: return FaultList();
    case kFaultDetails: return FaultDetails(request);
    case kOutputControl: return Output(request, notes);
    case kWriteData: return Co2Write(request, notes);
    default: return Refused(service, kNotSupported);
    }
}

KLineAnswer MiralroUnit::Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    notes.push_back("miralro request " + FormatHex(request));
    if (muted_) {
        // Run for its note and the remembered output; the reply is thrown away and an empty answer
        // returned.
        if (request[0] == kOutputControl) Output(request, notes);
        return KLineAnswer();
    }
    const std::uint8_t service = request[0];
    // These two cases bypass the gate in Answer, so they test granted_ themselves. Without access
    // they fall through to the last line like any other request.
    if (granted_ && service == kClearFaults) return ClearFaults(notes);
    if (granted_ && service == kRoutine && request.size() > 1 && request[1] == kBlockRequest) {
        KLineAnswer answer;
        // A refusal returns before enterBlockMode is set, so the unit stays in normal mode.
        if (config_.blockNak >= 0) {
            answer.telegrams.push_back({Refused(kRoutine, static_cast<std::uint8_t>(config_.blockNak)), 0});
            return answer;
        }
        // Here the second byte repeats the service, not the requested 03, so the reply is 71 31
        // 23.
        answer.telegrams.push_back({{kRoutine + kAnswerFlag, kRoutine, kBlockEntry}, 0});
        answer.enterBlockMode = true;
        return answer;
    }
    return KLineUnit::Answers(request, notes);
}

}  // namespace sim
