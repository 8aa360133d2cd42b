/*
 * Turns a settings text into a configuration and plays the control unit it describes, one tester
 * request at a time. Answers sees a request first: it logs it, handles fault clearing and block
 * mode entry itself, and passes the rest to the base class. Answer picks a single reply by the
 * service byte, once the busy counter has had its chance to refuse. The stored fault count, the
 * busy refusals left and the CO2 value change while the unit runs. A request must hold at least
 * its service byte.
 */
#include "lib/miralpe_unit.h"

#include <iterator>

#include "lib/hex_text.h"
#include "lib/model_words.h"

namespace sim {

namespace {

// A positive reply starts with the service plus this flag, 0x21 giving 0x61; a refusal is 7F, the
// service and a code. Even 0x81 stays within a byte, as 0xC1.
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kSubFunctionNotSupported = 0x12;
constexpr std::uint8_t kBusyCode = 0x21;
constexpr std::uint8_t kPending = 0x78;

constexpr std::uint8_t kStartCommunication = 0x81;
constexpr std::uint8_t kValues = 0x21;
constexpr std::uint8_t kFaultMemory = 0x17;
constexpr std::uint8_t kClearFaults = 0x14;
constexpr std::uint8_t kComponent = 0x30;
constexpr std::uint8_t kRoutine = 0x31;
constexpr std::uint8_t kCO2Service = 0x3B;

constexpr std::uint8_t kIdentLid = 0x80;
constexpr std::uint8_t kStateLid = 0xA0;
constexpr std::uint8_t kPrime = 0xA1;
constexpr std::uint8_t kBlockRequest = 0xA3;
constexpr std::uint8_t kCO2Lid = 0xC3;
// On is zero and off is not, so a state byte must be compared with these names, not tested for
// truth.
constexpr std::uint8_t kOff = 0x11, kOn = 0x00;

constexpr std::uint8_t kKeyHigh = 0xD0, kKeyLow = 0x8F, kWrongKeyHigh = 0xE9;
constexpr std::size_t kKeyHighIndex = 1;
constexpr std::uint8_t kFiller = 0x00;
constexpr std::uint8_t kFlameBit = 0x20;
constexpr std::uint8_t kRecordTempRaw = 145;     // 40 degrees
constexpr std::uint8_t kRecordVoltageRaw = 180;
constexpr std::uint8_t kRecordOutputs = 0x05;    // fan, circulating pump
constexpr int kMaxFaultRecords = 6;              // n = 5 count + 2 stays within 32
constexpr int kMaxCount = 100;
constexpr long kMaxGapMs = 10000;
constexpr long kMaxByte = 0xFF;
constexpr long kMaxWord = 0xFFFF;
constexpr unsigned kBitsPerByte = 8;
constexpr SimTimeUs kByteTimeoutUs = 100 * kUsPerMs;   // the tester sends byte by byte, 10 ms apart

const std::uint16_t kUnitCodes[] = {0x1002, 0x1003, 0xFC04, 0x1004, 0x0004, 0x160B};

// Split a word for sending high byte first: 1234 is 0x04D2 and gives 04, then D2. Bits above the
// lower 16 are lost.
std::uint8_t Hi(int w) { return static_cast<std::uint8_t>((w >> kBitsPerByte) & kMaxByte); }
std::uint8_t Lo(int w) { return static_cast<std::uint8_t>(w & kMaxByte); }

// Pairs each word with its range and a setter that writes into c by reference, so c must outlive
// the table. The nak ranges begin at 0, so text cannot spell the -1 that means no refusal; leaving
// the word out keeps it.
std::vector<ModelNumberWord> NumberWords(MiralpeConfig& c)
{
    return {
        {"faults", 0, kMaxFaultRecords, SetsInt(c.faultRecords)},
        {"ident-bytes", 24, 26, SetsInt(c.identBytes)},
        {"clear-waits", 0, kMaxCount, SetsInt(c.clearWaits)},
        {"stream-gap-ms", 0, kMaxGapMs, [&c](long n) { c.streamGapUs = n * kUsPerMs; }},
        {"busy", 0, kMaxCount, SetsInt(c.busy)},
        {"busy-lid", 0, kMaxByte, SetsInt(c.busyLid)},
        {"prime-nak", 0, kMaxByte, SetsInt(c.primeNak)},
        {"co2-nak", 0, kMaxByte, SetsInt(c.co2Nak)},
        {"block-nak", 0, kMaxByte, SetsInt(c.blockNak)},
        {"temp-raw", 0, kMaxByte, SetsByte(c.tempRaw)},
        {"voltage-raw", 0, kMaxByte, SetsByte(c.voltageRaw)},
        {"min-voltage-raw", 0, kMaxByte, SetsByte(c.minVoltageRaw)},
        {"co2", 0, kMaxByte, SetsByte(c.co2)},
        {"fan", 0, kMaxByte, SetsByte(c.fan)},
        {"pump", 0, kMaxByte, SetsByte(c.pump)},
        {"glow", 0, kMaxByte, SetsByte(c.glow)},
        {"inputs", 0, kMaxByte, SetsByte(c.inputs)},
        {"outputs", 0, kMaxByte, SetsByte(c.outputs)},
        {"flame", 0, 1, [&c](long n) { c.flame = n != 0; }},
        {"state", 0, kMaxByte, SetsByte(c.state)},
        {"hours", 0, kMaxWord, SetsInt(c.hours)},
        {"work-hours", 0, kMaxWord, SetsInt(c.workHours)},
        {"starts", 0, kMaxWord, SetsInt(c.starts)},
    };
}

}  // namespace

bool ParseMiralpeConfig(const std::string& text, MiralpeConfig& config, std::string& error)
{
    // The words are read into a local copy, so a bad one leaves the caller's config as it was.
    MiralpeConfig parsed;
    parsed.family.address = kMiralpeAddress;
    parsed.family.byteTimeoutUs = kByteTimeoutUs;
    if (!ParseKLineUnitWords(text, "miralpe", NumberWords(parsed), parsed.faultCodes, parsed.family, error)) return false;
    config = parsed;
    return true;
}

MiralpeUnit::MiralpeUnit(const MiralpeConfig& config)
    : config_(config), faultRecords_(config.faultRecords), busyLeft_(config.busy)
{
    // FaultMemory divides by the list size to pick a code, so the list must not stay empty.
    if (config_.faultCodes.empty()) config_.faultCodes.assign(std::begin(kUnitCodes), std::end(kUnitCodes));
}

void MiralpeUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    // Changes a start answer in place, C1 D0 8F to C1 E9 8F. An answer too short to hold the key
    // byte is left alone.
    if (answer.size() > kKeyHighIndex) answer[kKeyHighIndex] = kWrongKeyHigh;
}

std::vector<std::uint8_t> MiralpeUnit::Identification() const
{
    // The fixed part is 2 + 7 + 5 + 6 + 3 = 23 data bytes; the tail below adds one, two or three
    // to reach the configured 24, 25 or 26.
    std::vector<std::uint8_t> data = {kValues + kAnswerFlag, kIdentLid};
    data.insert(data.end(), {0x12, 0x34, 0x56, 0x78, 0x90, kFiller, kFiller});   // bytes 5-11
    data.insert(data.end(), {0x00, 0x00, 0x00, 0x01, 0x23});                     // 12-16
    data.insert(data.end(), {0x02, 0x10, 0x03, 0x07, kFiller, kFiller});         // 17-22
    data.insert(data.end(), {0x25, 0x24, 0x01});                                 // 23-25
    if (config_.identBytes == 24) {
        data.push_back('A');                                                     // 26
        return data;
    }
    data.push_back(0x99);                                                        // 26
    data.push_back('B');                                                         // 27
    if (config_.identBytes == 26) data.push_back(0x07);                          // 28
    return data;
}

std::vector<std::uint8_t> MiralpeUnit::Value(std::uint8_t lid) const
{
    const std::uint8_t positive = kValues + kAnswerFlag;
    switch (lid) {
    case kIdentLid: return Identification();
    case 0xC0: return {positive, lid, config_.tempRaw};
    case 0xC1: return {positive, lid, config_.voltageRaw};
    case 0xC2: return {positive, lid, config_.minVoltageRaw};
    case kCO2Lid: return {positive, lid, config_.co2};
    case 0xC4: return {positive, lid, config_.fan};
    case 0xC5: return {positive, lid, config_.pump};
    case 0xC6: return {positive, lid, config_.glow};
    case 0xC7: return {positive, lid, config_.inputs};
    case 0xC8: return {positive, lid, config_.outputs};
    case 0xC9: return {positive, lid, config_.flame ? kFlameBit : kFiller};
    // The config holds whole hours and the minutes are constants: 1234 hours go out as 61 CC 04 D2
    // 1E.
    case 0xCC: return {positive, lid, Hi(config_.hours), Lo(config_.hours), 30};
    case 0xCD: return {positive, lid, Hi(config_.workHours), Lo(config_.workHours), 5};
    case 0xCE: return {positive, lid, Hi(config_.starts), Lo(config_.starts)};
    case kStateLid: return {positive, lid, config_.state};
    // The service exists but the identifier does not, hence 12 and not 11. A bare 21 also ends
    // here, since Answer passes 0 for the missing identifier.
    default: return {kNegativeAnswer, kValues, kSubFunctionNotSupported};
    }
}

std::vector<std::uint8_t> MiralpeUnit::FaultMemory() const
{
    // The running count is used, not the configured one, so after a clear the answer is 57 00.
    std::vector<std::uint8_t> data = {kFaultMemory + kAnswerFlag, static_cast<std::uint8_t>(faultRecords_)};
    for (int k = 1; k <= faultRecords_; k++) {
        // Records count from 1 and a short list repeats: with two codes and five records, records
        // 1, 3 and 5 carry the first code.
        const std::uint16_t code = config_.faultCodes[static_cast<std::size_t>(k - 1) % config_.faultCodes.size()];
        data.insert(data.end(), {Hi(code), Lo(code), kRecordTempRaw, kRecordVoltageRaw, kRecordOutputs});
    }
    return data;
}

KLineAnswer MiralpeUnit::ClearFaults(std::vector<std::string>& notes)
{
    KLineAnswer answer;
    // The waits must precede the final 54 in the list; with clear-waits=0 the 54 stands alone.
    for (int i = 0; i < config_.clearWaits; i++)
        answer.telegrams.push_back(KLineTelegram{{kNegativeAnswer, kClearFaults, kPending}, config_.streamGapUs});
    answer.telegrams.push_back(KLineTelegram{{kClearFaults + kAnswerFlag}, config_.streamGapUs});
    faultRecords_ = 0;
    notes.push_back("miralpe faults cleared");
    return answer;
}

std::vector<std::uint8_t> MiralpeUnit::Routine(const std::vector<std::uint8_t>& request,
                                               std::vector<std::string>& notes)
{
    constexpr std::size_t kPrimeBytes = 4;
    if (request.size() == kPrimeBytes && request[1] == kPrime) {
        // Zero is a refusal code too, so the test is for -1 against the rest. A refused prime
        // leaves no prime note.
        if (config_.primeNak >= 0) return {kNegativeAnswer, kRoutine, static_cast<std::uint8_t>(config_.primeNak)};
        notes.push_back("miralpe prime " + FormatHex(&request[3], 1));
        return {kRoutine + kAnswerFlag, kPrime, kFiller};
    }
    return {kNegativeAnswer, kRoutine, kSubFunctionNotSupported};
}

std::vector<std::uint8_t> MiralpeUnit::Component(const std::vector<std::uint8_t>& request,
                                                 std::vector<std::string>& notes)
{
    constexpr std::size_t kComponentBytes = 3;
    // Any component number is taken, but the state must be one of the two known bytes: 30 05 01
    // gets 7F 30 12.
    if (request.size() != kComponentBytes || (request[2] != kOn && request[2] != kOff))
        return {kNegativeAnswer, kComponent, kSubFunctionNotSupported};
    notes.push_back("miralpe component " + FormatHex(&request[1], 1) + (request[2] == kOn ? " on" : " off"));
    return {kComponent + kAnswerFlag, request[1], request[2]};
}

std::vector<std::uint8_t> MiralpeUnit::CO2(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    constexpr std::size_t kCO2Bytes = 4;
    if (request.size() != kCO2Bytes || request[1] != kCO2Lid)
        return {kNegativeAnswer, kCO2Service, kSubFunctionNotSupported};
    if (config_.co2Nak >= 0) return {kNegativeAnswer, kCO2Service, static_cast<std::uint8_t>(config_.co2Nak)};
    notes.push_back("miralpe co2 " + FormatHex(&request[3], 1));
    // Stored after the refusal check, so a refused write keeps the old value; a later 21 C3 reads
    // this one back.
    config_.co2 = request[3];
    return {kCO2Service + kAnswerFlag, kCO2Lid};
}

std::vector<std::uint8_t> MiralpeUnit::Answer(const std::vector<std::uint8_t>& request,
                                              std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    const std::uint8_t lid = request.size() > 1 ? request[1] : kFiller;
    // Matching requests alone use up the count. With busy=2 and busy-lid=0xC0, two 21 C0 requests
    // get 7F 21 21 and the third gets its value, whatever else is asked in between.
    const bool busyHere = busyLeft_ > 0 && ((service == kValues && lid == config_.busyLid) ||
                                            (service == kFaultMemory && config_.busyLid == kFaultMemory));
    if (busyHere) {
        busyLeft_--;
        notes.push_back("miralpe busy");
        return {kNegativeAnswer, service, kBusyCode};
    }
    switch (service) {
    case kStartCommunication: return {kStartCommunication + kAnswerFlag, kKeyHigh, kKeyLow};
    case kValues: return Value(lid);
    case kFaultMemory: return FaultMemory();
    case kComponent: return Component(request, notes);
    case kRoutine: return Routine(request, notes);
    case kCO2Service: return CO2(request, notes);
    default: return {kNegativeAnswer, service, kNotSupported};
    }
}

KLineAnswer MiralpeUnit::Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    notes.push_back("miralpe request " + FormatHex(request));
    const std::uint8_t service = request[0];
    // Clearing and block entry return from here, ahead of the busy check in Answer, so neither is
    // refused as busy. Answer has no case for 14 and would reply 7F 14 11.
    if (service == kClearFaults) return ClearFaults(notes);
    if (service == kRoutine && request.size() > 1 && request[1] == kBlockRequest)
        return KLineBlockEntryAnswer({kRoutine + kAnswerFlag, kBlockRequest, kFiller}, kRoutine, config_.blockNak);
    return KLineUnit::Answers(request, notes);
}

}  // namespace sim
