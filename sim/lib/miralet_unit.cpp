/*
 * Simulates the Miralet control unit on the K-line: a settings text becomes a MiraletConfig, and
 * tester requests become answer telegrams and notes. Answers takes a request first; it handles
 * fault memory, clearing and the block request itself, since these do not fit a single plain
 * answer, and hands the rest to KLineUnit. Answer picks the data of a single answer by the service
 * byte. After construction the only state changed here is faultRecords_, which ClearFaults sets to
 * 0 and FaultMemory reads. A request must hold at least its service byte.
 */
#include "lib/miralet_unit.h"

#include <cstdlib>
#include <iterator>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

// Added to the service byte in a positive answer: 3C is answered with 7C, 14 with 54.
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kSubFunctionNotSupported = 0x12;
constexpr std::uint8_t kNotReady = 0x23;
constexpr std::uint8_t kPrimeAcknowledged = 0x00;

constexpr std::uint8_t kStartCommunication = 0x81;
constexpr std::uint8_t kStopCommunication = 0x82;
constexpr std::uint8_t kIdentification = 0x3C;
constexpr std::uint8_t kFaultMemory = 0xA1;
constexpr std::uint8_t kClearFaults = 0x14;
constexpr std::uint8_t kRoutine = 0x31;
constexpr std::uint8_t kOperatingData = 0x2A;
constexpr std::uint8_t kHeaterOff = 0x25;

constexpr std::uint8_t kPrime = 0x01;
constexpr std::uint8_t kClearFaultsEnd = 0x02;
constexpr std::uint8_t kBlockRequest = 0x03;
constexpr std::uint8_t kComponentTest = 0x23;
constexpr std::uint8_t kDataGroup = 0x01;
constexpr std::uint8_t kDataValues = 0x01;
constexpr std::uint8_t kDataOutputs = 0x02;

constexpr std::uint8_t kKeyHigh = 0xC2;
constexpr std::uint8_t kKeyLow = 0x46;
constexpr std::uint8_t kWrongKeyLow = 0x47;
constexpr std::size_t kKeyLowIndex = 2;       // in the answer's data
// Equals kFaultMemory + kAnswerFlag (A1 + 40), so each record and the end telegram start as a
// positive answer to the fault-memory request.
constexpr std::uint8_t kFaultRecord = 0xE1;
constexpr std::uint8_t kEndCode = 0xFF;
constexpr std::uint8_t kFiller = 0x00;
constexpr std::uint8_t kFuelMask = 0x0F;
constexpr std::uint8_t kIdlePumpBit = 0x10;
constexpr unsigned kKindShift = 4;
constexpr std::uint8_t kOddRecordKind = 1;
constexpr std::uint8_t kEvenRecordKind = 2;
constexpr std::uint8_t kDetailBase = 0x10;
constexpr int kMaxFaultRecords = 32;
constexpr int kMaxNotReady = 100;
constexpr long kMaxGapMs = 10000;
// Lengths of the operating-data values answer, counted from its service byte to the state byte.
constexpr int kShortData1Bytes = 7;
constexpr int kLongData1Bytes = 8;
constexpr int kHexBase = 16;
constexpr int kAnyBase = 0;
constexpr long kMaxByte = 0xFF;
constexpr long kMaxWord = 0xFFFF;
constexpr unsigned kBitsPerByte = 8;

const std::uint16_t kUnitCodes[] = {0x9800, 0x9801, 0x9802, 0x9810, 0x9811, 0x9820,
                                    0x9821, 0x9822, 0x9823, 0x9824, 0x9000, 0x9003};
const std::uint8_t kRecordStates[] = {0x07, 0x1F, 0x0D, 0x22, 0x05};
// 25, 40, 0, 50 and -20 degrees on the tester's temperature curve.
const std::uint8_t kRecordTempRaw[] = {177, 145, 217, 123, 234};

std::uint8_t Hi(std::uint16_t w) { return static_cast<std::uint8_t>(w >> kBitsPerByte); }
std::uint8_t Lo(std::uint16_t w) { return static_cast<std::uint8_t>(w & kMaxByte); }


// Reads a comma-separated list of hex codes up to FFFF. An empty text yields no item and is
// refused; a comma at the very end adds none. A bad item can leave codes half filled, which does
// no harm because ParseMiraletConfig then discards its whole parsed copy.
bool ParseCodes(const std::string& text, std::vector<std::uint16_t>& codes)
{
    std::istringstream items(text);
    std::string item;
    codes.clear();
    while (std::getline(items, item, ',')) {
        long code = 0;
        if (!ParseKLineNumber(item, kHexBase, kMaxWord, code)) return false;
        codes.push_back(static_cast<std::uint16_t>(code));
    }
    return !codes.empty();
}

// The text must have exactly two hex digits per byte; checking the length first keeps each substr
// inside the text.
bool ParseCustomerId(const std::string& text, std::array<std::uint8_t, kMiraletCustomerIdBytes>& id)
{
    if (text.size() != 2 * id.size()) return false;
    for (std::size_t i = 0; i < id.size(); i++)
        if (!ParseHexByte(text.substr(2 * i, 2), id[i])) return false;
    return true;
}

// The numeric words and their ranges.
struct NumberWord {
    const char* name;
    long min;
    long max;
};
// A name listed here also needs its branch in AssignNumber: without one the word would be accepted
// and change nothing.
const NumberWord kNumberWords[] = {
    {"faults", 0, kMaxFaultRecords}, {"not-ready", 0, kMaxNotReady},   {"stream-gap-ms", 0, kMaxGapMs},
    {"fuel", 0, kFuelMask},          {"idle-pump", 0, 1},              {"summer", 0, 1},
    {"hw-version", 0, kMaxWord},     {"sw-version", 0, kMaxWord},      {"data1-bytes", kShortData1Bytes, kLongData1Bytes},
    {"prime-nak", 0, kMaxByte},      {"block-nak", 0, kMaxByte},       {"temp-raw", 0, kMaxByte},
    {"flame-raw", 0, kMaxByte},      {"voltage-raw", 0, kMaxByte},     {"state", 0, kMaxByte},
    {"glow-power", 0, kMaxByte},     {"valve-divisor", 0, kMaxByte},   {"outputs", 0, kMaxByte},
};

// A null result means the key is not a numeric word, and ParseWord goes on to the other kinds.
const NumberWord* FindNumberWord(const std::string& key)
{
    for (const NumberWord& word : kNumberWords)
        if (key == word.name) return &word;
    return nullptr;
}

// n lies within the word's range.
void AssignNumber(const std::string& key, long n, MiraletConfig& c)
{
    // Holds n whole only for words limited to 255. The wider ones convert n itself: for
    // sw-version=0x1234 this byte would be just 0x34.
    const std::uint8_t byte = static_cast<std::uint8_t>(n);
    if (key == "faults") c.faultRecords = static_cast<int>(n);
    else if (key == "not-ready") c.notReady = static_cast<int>(n);
    else if (key == "stream-gap-ms") c.streamGapUs = n * kUsPerMs;
    else if (key == "fuel") c.fuel = byte;
    else if (key == "idle-pump") c.idlePump = n != 0;
    else if (key == "summer") c.summer = n != 0;
    else if (key == "hw-version") c.hwVersion = static_cast<std::uint16_t>(n);
    else if (key == "sw-version") c.swVersion = static_cast<std::uint16_t>(n);
    else if (key == "data1-bytes") c.data1Bytes = static_cast<int>(n);
    else if (key == "prime-nak") c.primeNak = byte;
    else if (key == "block-nak") c.blockNak = byte;
    else if (key == "temp-raw") c.tempRaw = byte;
    else if (key == "flame-raw") c.flameRaw = byte;
    else if (key == "voltage-raw") c.voltageRaw = byte;
    else if (key == "state") c.state = byte;
    else if (key == "glow-power") c.glowPower = byte;
    else if (key == "valve-divisor") c.valveDivisor = byte;
    else if (key == "outputs") c.outputs = byte;
}

// Tries the unit's numeric words, then its two text words, and leaves any other key to the family
// parser, which also reports its own errors.
bool ParseWord(const std::string& key, const std::string& value, MiraletConfig& config, std::string& error)
{
    long n = 0;
    bool ok = true;
    if (const NumberWord* word = FindNumberWord(key)) {
        // The parser is given only the upper limit, so the lower one is checked here:
        // data1-bytes=6 fails against its minimum of 7.
        ok = ParseKLineNumber(value, kAnyBase, word->max, n) && n >= word->min;
        if (ok) AssignNumber(key, n, config);
    } else if (key == "fault-codes") {
        ok = ParseCodes(value, config.faultCodes);
    } else if (key == "customer-id") {
        ok = ParseCustomerId(value, config.customerId);
    } else {
        return ParseKLineFamilyWord(key, value, config.family, error);
    }
    if (!ok) error = "bad miralet setting " + key + "='" + value + "'";
    return ok;
}


}  // namespace

bool ParseMiraletConfig(const std::string& text, MiraletConfig& config, std::string& error)
{
    // Words are collected in a local copy, so a text that fails at its last word leaves the
    // caller's config untouched.
    MiraletConfig parsed;
    parsed.family.address = kMiraletAddress;
    const auto parseWord = [&parsed](const std::string& key, const std::string& value, std::string& e) {
        return ParseWord(key, value, parsed, e);
    };
    if (!ParseKLineUnitWords(text, "miralet", parseWord, error)) return false;
    config = parsed;
    return true;
}

// The record count is copied out of the config because clearing changes it while config_ keeps the
// configured number.
MiraletUnit::MiraletUnit(const MiraletConfig& config) : config_(config), faultRecords_(config.faultRecords)
{
    // Record takes its index modulo the number of codes, so the list must not stay empty.
    if (config_.faultCodes.empty()) config_.faultCodes.assign(std::begin(kUnitCodes), std::end(kUnitCodes));
}

// Turns the start answer C1 C2 46 into C1 C2 47; an answer too short to hold the low key byte is
// left as it is.
void MiraletUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    if (answer.size() > kKeyLowIndex) answer[kKeyLowIndex] = kWrongKeyLow;
}

// Puts notReady telegrams 7F, service, 23 into the answer. It must run before the real answer is
// appended, as the telegrams keep the order in which they are pushed.
void MiraletUnit::NotReady(std::uint8_t service, KLineAnswer& answer) const
{
    for (int i = 0; i < config_.notReady; i++)
        answer.telegrams.push_back(KLineTelegramAfter({kNegativeAnswer, service, kNotReady}, config_.streamGapUs));
}

// Builds record k, counted from 1. Codes, states and temperatures repeat separately: with the 12
// default codes, record 13 (i = 12) has code 9800 again, but state 0D and raw temperature 217,
// from index 12 % 5 = 2. Its bytes are E1 98 00 10 1D 0D 0D D9.
std::vector<std::uint8_t> MiraletUnit::Record(int k) const
{
    const std::size_t i = static_cast<std::size_t>(k - 1);
    const std::uint16_t code = config_.faultCodes[i % config_.faultCodes.size()];
    // The kind goes into the upper half of its byte: 10 for odd k, 20 for even k.
    const std::uint8_t kind = k % 2 ? kOddRecordKind : kEvenRecordKind;
    return {kFaultRecord,
            Hi(code),
            Lo(code),
            static_cast<std::uint8_t>(kind << kKindShift),
            static_cast<std::uint8_t>(kDetailBase + k),
            static_cast<std::uint8_t>(k),
            kRecordStates[i % std::size(kRecordStates)],
            kRecordTempRaw[i % std::size(kRecordTempRaw)]};
}

// Gives one telegram per record and then the end E1 FF FF 00, which is sent even when no record is
// stored. With faults=2 and not-ready=1 that makes four: 7F A1 23, two records, the end.
KLineAnswer MiraletUnit::FaultMemory() const
{
    KLineAnswer answer;
    NotReady(kFaultMemory, answer);
    for (int k = 1; k <= faultRecords_; k++) answer.telegrams.push_back(KLineTelegramAfter(Record(k), config_.streamGapUs));
    answer.telegrams.push_back(KLineTelegramAfter({kFaultRecord, kEndCode, kEndCode, kFiller}, config_.streamGapUs));
    return answer;
}

KLineAnswer MiraletUnit::ClearFaults(std::vector<std::string>& notes)
{
    KLineAnswer answer;
    NotReady(kClearFaults, answer);
    answer.telegrams.push_back(KLineTelegramAfter({kClearFaults + kAnswerFlag}, config_.streamGapUs));
    // From here on FaultMemory gives no records, only the end telegram after any not-ready ones.
    faultRecords_ = 0;
    notes.push_back("miralet faults cleared");
    return answer;
}

std::vector<std::uint8_t> MiraletUnit::Identification() const
{
    std::vector<std::uint8_t> data = {kIdentification + kAnswerFlag, 0x00};
    data.insert(data.end(), config_.customerId.begin(), config_.customerId.end());
    // Fuel takes the low four bits and the idle pump bit 4: fuel 0x0D with idle-pump=1 gives 1D.
    data.push_back(static_cast<std::uint8_t>((config_.fuel & kFuelMask) | (config_.idlePump ? kIdlePumpBit : 0)));
    data.insert(data.end(), {kFiller, kFiller, Hi(config_.hwVersion), Lo(config_.hwVersion),
                             Hi(config_.swVersion), Lo(config_.swVersion), kFiller});
    return data;
}

std::vector<std::uint8_t> MiraletUnit::Routine(const std::vector<std::uint8_t>& request,
                                               std::vector<std::string>& notes)
{
    const std::uint8_t positive = kRoutine + kAnswerFlag;
    // A missing byte is read as 00. As a routine number that matches no case and is refused with
    // 7F 31 12; as an argument it appears as 00 in the note.
    const std::uint8_t routine = request.size() > 1 ? request[1] : kFiller;
    const std::uint8_t argument = request.size() > 2 ? request[2] : kFiller;
    switch (routine) {
    case kPrime:
        notes.push_back("miralet prime " + FormatHex(&argument, 1));
        // Even success has the form of a negative answer here: 7F 31 00 acknowledges the prime. A
        // negative primeNak selects that 00, and so does prime-nak=0; any other value is sent as
        // the refusal code.
        return {kNegativeAnswer, kRoutine,
                config_.primeNak < 0 ? kPrimeAcknowledged : static_cast<std::uint8_t>(config_.primeNak)};
    case kClearFaultsEnd: return {positive, kClearFaultsEnd};
    case kComponentTest:
        notes.push_back("miralet component " + FormatHex(&argument, 1));
        return {positive, kComponentTest};
    default: return {kNegativeAnswer, kRoutine, kSubFunctionNotSupported};
    }
}

// Only group 01 with 01 or 02 after it is known; a shorter request reads as 00 there and gets 7F
// 2A 12. The values answer carries the group alone, the outputs answer repeats both bytes.
std::vector<std::uint8_t> MiraletUnit::OperatingData(const std::vector<std::uint8_t>& request) const
{
    const std::uint8_t positive = kOperatingData + kAnswerFlag;
    const std::uint8_t group = request.size() > 1 ? request[1] : kFiller;
    const std::uint8_t which = request.size() > 2 ? request[2] : kFiller;
    if (group == kDataGroup && which == kDataValues) {
        std::vector<std::uint8_t> data = {positive, kDataGroup, config_.tempRaw, config_.flameRaw,
                                          config_.voltageRaw, kFiller};
        // The extra filler goes in before the state, so the state is the last byte in both forms:
        // index 6 of 7 bytes or index 7 of 8.
        if (config_.data1Bytes == kLongData1Bytes) data.push_back(kFiller);
        data.push_back(config_.state);
        return data;
    }
    if (group == kDataGroup && which == kDataOutputs)
        return {positive,         kDataGroup,           kDataOutputs,     config_.glowPower,
                kFiller,          config_.valveDivisor, config_.outputs,  static_cast<std::uint8_t>(config_.summer)};
    return {kNegativeAnswer, kOperatingData, kSubFunctionNotSupported};
}

// Knows nothing of A1 and 14, which would end in the default as 7F, service, 11; Answers has to
// catch them earlier.
std::vector<std::uint8_t> MiraletUnit::Answer(const std::vector<std::uint8_t>& request,
                                              std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    switch (service) {
    case kStartCommunication: return {kStartCommunication + kAnswerFlag, kKeyHigh, kKeyLow};
    case kIdentification:
        if (request.size() > 1 && request[1] == 0x00) return Identification();
        return {kNegativeAnswer, service, kSubFunctionNotSupported};
    case kRoutine: return Routine(request, notes);
    case kOperatingData: return OperatingData(request);
    case kHeaterOff:
        notes.push_back("miralet heater off");
        return {kHeaterOff + kAnswerFlag};
    case kStopCommunication:
        notes.push_back("miralet stop communication");
        return {kStopCommunication + kAnswerFlag};
    default: return {kNegativeAnswer, service, kNotSupported};
    }
}

KLineAnswer MiraletUnit::Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    notes.push_back("miralet request " + FormatHex(request));
    const std::uint8_t service = request[0];
    if (service == kFaultMemory) return FaultMemory();
    if (service == kClearFaults) return ClearFaults(notes);
    // Must be caught before the general path: Routine has no case for 03 and would refuse it with
    // 7F 31 12.
    if (service == kRoutine && request.size() > 1 && request[1] == kBlockRequest)
        return KLineBlockEntryAnswer({kNegativeAnswer, kRoutine, kNotReady}, kRoutine, config_.blockNak);
    return KLineUnit::Answers(request, notes);
}

}  // namespace sim
