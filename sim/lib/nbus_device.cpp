/*
 * Plays a heater control unit on a single-wire bus, with faults on demand. ParseNBusConfig builds
 * the settings; OnTesterByte then feeds bytes to the EEPROM in block mode, or otherwise collects
 * them in assembler_ until a telegram is complete. OnTelegram filters by address, AnswerPayload
 * finds the answer or a refusal, and SendAnswer frames it and applies the fault knobs. RollChaos
 * decides at a telegram's first byte how the exchange is spoilt, and chaos_ and chaosKind_ carry
 * that decision to the echo and the answer.
 */
#include "lib/nbus_device.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"
#include "lib/nbus_status_ids.h"

namespace sim {

namespace {

constexpr std::uint8_t kEchoInvertMask = 0xFF;
constexpr std::uint8_t kChecksumFaultMask = 0x01;
// One past the longest length the framing allows, so no valid telegram can carry it.
constexpr std::uint8_t kBadLengthByte = kNBusMaxLength + 1;
constexpr std::uint8_t kBadLengthFiller = 0x00;
constexpr std::uint8_t kStartHeatingCommand = 0x20;   // start=heating: the plain heating command
constexpr long kMaxByteValue = 0xFF;
constexpr std::uint8_t kCmdStatus = 0x50;
constexpr std::uint8_t kCmdIdent = 0x51;
constexpr std::uint8_t kPageVersion = 0x0A;
constexpr std::uint8_t kCmdCellWrite = 0x33;
constexpr std::uint8_t kNBusHeaderAddressHeater = 0x4;   // the heater's bus address
constexpr std::uint8_t kNBusAddressNibble = 0x0F;
constexpr unsigned kNBusAddressShift = 4;
constexpr long kMaxDelayMs = 60000;
constexpr long kMaxPercent = 100;
// The largest value a 32-bit long holds, so the limit works whether long has 32 or 64 bits.
constexpr long kMaxCount = 0x7FFFFFFF;
constexpr std::uint8_t kChaosWrongLength = 0xA3;
constexpr std::size_t kChaosWrongLengthBytes = 3;
constexpr std::uint8_t kChaosShortLength = 1;
constexpr std::uint8_t kChaosGarbage = 0xFF;
constexpr std::uint8_t kChaosForeignAddress = 0x4E;
constexpr std::size_t kChaosGapAfterBytes = 3;
// A plain linear congruential sequence: the same faults in every run.
constexpr std::uint32_t kChaosMultiplier = 1664525u;
constexpr std::uint32_t kChaosIncrement = 1013904223u;
// Drops the lower 16 bits: in a sequence modulo 2^32 the low bits repeat after short cycles, which
// would show in the draw.
constexpr unsigned kChaosRandomShift = 16;

// Indexed by the NBusChaos value, so the order must follow the enumeration; the assertion below
// checks only the number of names.
const char* const kChaosNames[] = {
    "bad-checksum", "length-too-short", "length-too-long", "wrong-length", "truncated", "silence", "double",
    "late", "garbage", "foreign-address", "gap-inside", "wrong-echo", "no-echo", "outage",
};
static_assert(sizeof(kChaosNames) / sizeof(kChaosNames[0]) == static_cast<std::size_t>(NBusChaos::Count),
              "a name for every chaos kind");

struct FaultName {
    const char* name;
    unsigned fault;
};

const FaultName kFaultNames[] = {
    {"no-echo", kNBusFaultNoEcho},           {"wrong-echo", kNBusFaultWrongEcho},
    {"bad-checksum", kNBusFaultBadChecksum}, {"bad-length", kNBusFaultBadLength},
    {"bad-length-byte", kNBusFaultBadLengthByte}, {"silence", kNBusFaultSilence},
    {"late", kNBusFaultLate},             {"silent-writes", kNBusFaultSilentWrites},
};

// Base 0 accepts decimal, 0x hex and leading-zero octal, so 010 is 8. The whole text must be used
// up, and a negative number fails. value may be written even when the result is false, so it
// counts only after true.
bool ParseNumber(const std::string& text, long maxValue, long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0' && value >= 0 && value <= maxValue;
}

// "0x33" or "3.3".
bool ParseVersion(const std::string& text, std::uint8_t& version)
{
    const std::size_t dot = text.find('.');
    long value = 0;
    if (dot == std::string::npos) {
        if (!ParseNumber(text, kMaxByteValue, value)) return false;
        version = static_cast<std::uint8_t>(value);
        return true;
    }
    long major = 0;
    long minor = 0;
    const long kMaxNibble = 0xF;
    const std::string minorText = text.substr(dot + 1);
    // The minor part must be one character: 3.10 would otherwise pass as nibble 10 and become
    // 0x3A. 4.0 gives (4 << 4) | 0 = 0x40.
    if (!ParseNumber(text.substr(0, dot), kMaxNibble, major) || minorText.size() != 1 ||
        !ParseNumber(minorText, kMaxNibble, minor))
        return false;
    version = static_cast<std::uint8_t>((major << 4) | minor);
    return true;
}

bool ParseFault(const std::string& text, NBusConfig& config)
{
    for (const FaultName& f : kFaultNames)
        if (text == f.name) {
            // The bits add up, so several fault= words combine.
            config.faults |= f.fault;
            return true;
        }
    return false;
}

// "0x51" or "0x51:0x11".
bool ParseNak(const std::string& text, NBusConfig& config)
{
    const std::size_t colon = text.find(':');
    long command = 0;
    long code = kNBusDefaultNakCode;
    // Without a colon the position is npos and substr takes the whole text, so 0x51 alone keeps
    // the default code 0x22.
    if (!ParseNumber(text.substr(0, colon), kMaxByteValue, command)) return false;
    if (colon != std::string::npos && !ParseNumber(text.substr(colon + 1), kMaxByteValue, code)) return false;
    config.nak = true;
    config.nakCommand = static_cast<std::uint8_t>(command);
    config.nakCode = static_cast<std::uint8_t>(code);
    config.refusals.push_back({config.nakCommand, config.nakCode});
    return true;
}

bool ParseLateCommand(const std::string& text, NBusConfig& config)
{
    long command = 0;
    if (!ParseNumber(text, kMaxByteValue, command)) return false;
    // Shares the bit with fault=late; lateOneCommand narrows it to one command, and a later
    // fault=late does not widen it again.
    config.faults |= kNBusFaultLate;
    config.lateOneCommand = true;
    config.lateCommand = static_cast<std::uint8_t>(command);
    return true;
}

// False means an unknown key or a bad value, and the caller reports both alike. Where the check of
// the value is part of the condition, a bad value falls through the remaining keys to the final
// return.
bool ParseSetting(const std::string& key, const std::string& value, NBusConfig& config)
{
    long ms = 0;
    if (key == "version") return ParseVersion(value, config.version);
    if (key == "fault") return ParseFault(value, config);
    if (key == "nak") return ParseNak(value, config);
    if (key == "late-cmd") return ParseLateCommand(value, config);
    // These three tell only whether they took the word, so a word they do not take goes on to the
    // keys below.
    if (ParseNBusFaultKnob(key, value, config.faultMemory)) return true;
    if (ParseNBusOpsSetting(key, value, config.ops)) return true;
    if (ParseNBusEepromSetting(key, value, config.eeprom)) return true;
    if (key == "version-nonanswers" && ParseNumber(value, kMaxByteValue, ms)) {
        config.versionNonAnswers = static_cast<unsigned>(ms);
        return true;
    }
    if (key == "family" && (value == "quillon" || value == "nbus" || value == "fernlink")) {
        // Both flags are written each time, so the last family= wins and the two are never true
        // together.
        config.quillon = value == "quillon";
        config.fernlink = value == "fernlink";
        return true;
    }
    if (key == "cell" && ParseNumber(value, kMaxByteValue, ms)) {
        config.fernlinkCell = static_cast<std::uint8_t>(ms);
        return true;
    }
    if (key == "heater" && (value == "on" || value == "off")) {
        config.fernlinkNeighbour = value == "on";
        return true;
    }
    if (key == "start" && value == "heating") {
        config.startHeating = true;
        return true;
    }
    if (key == "reply-delay-ms" && ParseNumber(value, kMaxDelayMs, ms)) {
        config.replyDelayUs = ms * kUsPerMs;
        return true;
    }
    if (key == "late-ms" && ParseNumber(value, kMaxDelayMs, ms)) {
        config.lateUs = ms * kUsPerMs;
        return true;
    }
    long n = 0;
    if (key == "chaos" && ParseNumber(value, kMaxPercent, n)) {
        config.chaosPercent = static_cast<unsigned>(n);
        return true;
    }
    if (key == "chaos-seed" && ParseNumber(value, kMaxCount, n)) {
        config.chaosSeed = static_cast<std::uint32_t>(n);
        return true;
    }
    // 0 stands for no late block, so the word itself must give at least 1.
    if (key == "block-late" && ParseNumber(value, kMaxCount, n) && n > 0) {
        config.lateBlock = static_cast<std::uint32_t>(n);
        return true;
    }
    if (key == "chaos-requests" && ParseNumber(value, kMaxCount, n)) {
        config.chaosRequests = static_cast<std::uint32_t>(n);
        return true;
    }
    return false;
}

std::string HexByte(std::uint8_t value)
{
    return FormatHex(&value, 1);
}

// The Quillon personality's EEPROM has no access and no 0x48.
NBusEepromConfig EepromConfigFor(const NBusConfig& config)
{
    // The family flag is copied in here and not while parsing, so the order of family= and the
    // EEPROM's words does not matter.
    NBusEepromConfig eeprom = config.eeprom;
    eeprom.quillon = config.quillon;
    return eeprom;
}

}  // namespace

bool ParseNBusConfig(const std::string& text, NBusConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "nbus") {
        error = "not an nbus model: '" + text + "'";
        return false;
    }
    // Filled apart from config, so a bad word leaves the caller's settings untouched.
    NBusConfig parsed;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos || !ParseSetting(word.substr(0, eq), word.substr(eq + 1), parsed)) {
            error = "bad nbus setting '" + word + "'";
            return false;
        }
    }
    // Tested after the last word because version= may stand anywhere. It applies to family=quillon
    // too, although the constructor then takes QuillonPersonality().
    if (!NBusPersonalityFor(parsed.version)) {
        error = "no nbus personality for version " + HexByte(parsed.version);
        return false;
    }
    config = parsed;
    return true;
}

LineConfig NBusLine(const NBusConfig& config)
{
    LineConfig line;
    line.baud = kNBusBaud;
    // 8E1 makes 11 bits on the wire: start, 8 data, parity and stop.
    line.bitsPerByte = kBitsPerByte8E1;
    line.replyDelayUs = config.replyDelayUs;
    line.interByteGapUs = 0;
    return line;
}

NBusDevice::NBusDevice(const NBusConfig& config)
    : config_(config), personality_(config.quillon ? QuillonPersonality() : NBusPersonalityFor(config.version)),
      faultMemory_(config.faultMemory),
      ops_(config.ops), eeprom_(EepromConfigFor(config), config.version), fernlink_(config.fernlinkCell),
      unitAddress_(config.fernlink ? kFernlinkAddress : kNBusHeaderAddressHeater), versionNonAnswersLeft_(config.versionNonAnswers), chaosRandom_(config.chaosSeed)
{
}

// Decides the fate of one exchange. The end set by chaos-requests beats a running outage, and an
// outage beats a new draw, so requests inside an outage advance neither the random sequence nor
// the turn of the kinds.
void NBusDevice::RollChaos(DeviceOutput& out)
{
    ++requests_;
    chaos_ = false;
    if (config_.chaosRequests != 0 && requests_ > config_.chaosRequests) {
        outageLeft_ = 0;
        return;
    }
    if (outageLeft_ > 0) {
        --outageLeft_;
        chaos_ = true;
        chaosKind_ = NBusChaos::Outage;
        return;
    }
    if (config_.chaosPercent == 0) return;
    chaosRandom_ = chaosRandom_ * kChaosMultiplier + kChaosIncrement;
    // The draw lies in 0 to 99 and spoils the exchange when below chaosPercent: with chaos=5 the
    // values 0 to 4 do, with chaos=100 all of them.
    if ((chaosRandom_ >> kChaosRandomShift) % kMaxPercent >= config_.chaosPercent) return;
    chaos_ = true;
    chaosKind_ = static_cast<NBusChaos>(chaosTurn_++ % static_cast<unsigned>(NBusChaos::Count));
    // This request is the first of the 12, so 11 remain to be counted down.
    if (chaosKind_ == NBusChaos::Outage) outageLeft_ = kNBusChaosOutageRequests - 1;
    out.Note(std::string("chaos ") + kChaosNames[static_cast<unsigned>(chaosKind_)]);
}

void NBusDevice::OnStart(DeviceOutput& out)
{
    out.Note("nbus " + HexByte(config_.version) + " " + (personality_ ? personality_->name : "?"));
}

void NBusDevice::OnTesterRate(std::uint32_t baud, DeviceOutput& out)
{
    (void)out;
    testerRate_ = baud;
    rateMismatchNoted_ = false;
}

void NBusDevice::OnSendDone(DeviceOutput& out)
{
    std::uint32_t rate = 0;
    // A newly agreed rate is picked up only when sending has ended, so that the answer before it
    // leaves whole at the old rate.
    if (!eeprom_.TakeRateChange(rate)) return;
    out.ChangeBaud(rate);
    out.Note("rate " + std::to_string(rate));
}

void NBusDevice::OnBlockByte(std::uint8_t value, DeviceOutput& out)
{
    std::vector<std::uint8_t> answer;
    std::vector<std::string> notes;
    const bool complete = eeprom_.BlockByte(value, answer, notes);
    for (const std::string& note : notes) out.Note(note);
    if (!complete || answer.empty()) return;
    // Counts only telegrams that have an answer. With block-late=2 the first answer leaves after 2
    // ms and the second after lateUs; a lateBlock of 0 matches none, as the count begins at 1.
    const bool late = ++blockTelegrams_ == config_.lateBlock;
    out.Send(answer, late ? config_.lateUs : kNBusBlockReplyDelayUs, 0);
}

void NBusDevice::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    // At its normal rate the unit hears what comes (a test port opened at
    // another rate included); at an agreed block rate only bytes at that rate.
    if (testerRate_ != 0 && eeprom_.Rate() != kNBusBaud && testerRate_ != eeprom_.Rate()) {
        // Noted once until OnTesterRate is called again. The dropped bytes reach neither the
        // assembler nor the chaos count.
        if (!rateMismatchNoted_)
            out.Note("byte at " + std::to_string(testerRate_) + " Bd, unit at " + std::to_string(eeprom_.Rate()) +
                     " Bd");
        rateMismatchNoted_ = true;
        return;
    }
    // Block bytes leave here, so the echo faults, chaos and the gap timer do not apply to them.
    if (eeprom_.BlockMode()) {
        OnBlockByte(value, out);
        return;
    }
    // Must come before the echo is decided, since NoEcho and Outage have to silence the first byte
    // too. Later bytes of the telegram find the assembler filled and keep the same roll.
    if (assembler_.Empty()) RollChaos(out);
    if ((config_.faults & kNBusFaultNoEcho) || Chaos(NBusChaos::NoEcho) || Chaos(NBusChaos::Outage))
        out.SuppressEcho();
    // Each byte moves the deadline, so the 200 ms run from the latest byte and not from the start
    // of the telegram.
    rxGapDueUs_ = out.NowUs() + kNBusRxGapUs;
    const NBusAssembler::Result result = assembler_.Add(value);
    if (result == NBusAssembler::Result::Pending) return;
    rxGapDueUs_ = kNever;
    // Only the byte that ends the telegram gets here, the earlier ones having returned as Pending.
    // Among the knobs no-echo beats wrong-echo, because there is then no echo to invert.
    if (((config_.faults & kNBusFaultWrongEcho) && !(config_.faults & kNBusFaultNoEcho)) || Chaos(NBusChaos::WrongEcho))
        out.AlterEcho(static_cast<std::uint8_t>(value ^ kEchoInvertMask));
    if (result == NBusAssembler::Result::BadLength) out.Note("bad length " + HexByte(value));
    else if (result == NBusAssembler::Result::BadChecksum) out.Note("bad checksum");
    else OnTelegram(out);
}

void NBusDevice::OnWakeup(DeviceOutput& out)
{
    // Asked before the EEPROM handles the wakeup, while Rate() still tells the rate in use until
    // now.
    if (eeprom_.Rate() != kNBusBaud) out.ChangeBaud(kNBusBaud);
    eeprom_.OnWakeup();
    assembler_.Reset();
    rxGapDueUs_ = kNever;
}

// Runs once rxGapDueUs_ is reached. Emptying the assembler lets the next byte begin a new
// telegram, with a chaos roll of its own.
void NBusDevice::OnTimer(DeviceOutput& out)
{
    if (!assembler_.Empty()) out.Note("partial telegram dropped");
    assembler_.Reset();
    rxGapDueUs_ = kNever;
}

void NBusDevice::OnTelegram(DeviceOutput& out)
{
    const std::vector<std::uint8_t>& telegram = assembler_.Telegram();
    // Other bus members' traffic, and the heater's own kind of answer.
    const std::uint8_t receiver = telegram[0] & kNBusAddressNibble;
    const std::uint8_t sender = static_cast<std::uint8_t>(telegram[0] >> kNBusAddressShift);
    if (receiver != unitAddress_ || sender == unitAddress_) return;
    // The nibbles swap places: a request headed F4 has receiver 4 and sender F, so its answer is
    // headed 4F.
    answerAddress_ = static_cast<std::uint8_t>((unitAddress_ << kNBusAddressShift) | sender);
    const std::vector<std::uint8_t> request(telegram.begin() + kNBusHeaderBytes, telegram.end() - 1);
    out.Note("request " + FormatHex(request));
    // Done before the answer is made, so even the first answer comes from a heater told to start.
    // started_ keeps it to one time, so that later commands of the tester stand.
    if (config_.startHeating && !started_) {
        started_ = true;
        heater_.Command(kStartHeatingCommand, out.NowUs());
    }
    std::vector<std::uint8_t> answer;
    if (!AnswerPayload(request, out.NowUs(), answer, out)) return;
    NoteStateChange(out);
    // By now the request has been carried out and its state change noted. The returns from here on
    // hold back only the answer, so under silent-writes a 33 is still processed.
    if (config_.faults & kNBusFaultSilence) return;
    if ((config_.faults & kNBusFaultSilentWrites) && request[0] == kCmdCellWrite) return;
    // A unit whose request came back wrong or not at all does not answer
    // (its interface is the one that failed).
    if (Chaos(NBusChaos::Silence) || Chaos(NBusChaos::Outage) || Chaos(NBusChaos::NoEcho) ||
        Chaos(NBusChaos::WrongEcho))
        return;
    SendAnswer(request[0], answer, out);
}

// Asks the possible answerers in a fixed order, and the first to take the request wins: nak=
// refusals, version non-answers, the Fernlink, the EEPROM, the operations, fault memory and status
// identifiers, then the pages. A request none of them answers gets a negative answer, so each path
// fills answer and returns true.
bool NBusDevice::AnswerPayload(const std::vector<std::uint8_t>& request, SimTimeUs nowUs,
                               std::vector<std::uint8_t>& answer, DeviceOutput& out)
{
    const std::uint8_t command = request[0];
    std::uint8_t nakCode = kNBusNakNotSupported;
    bool refused = false;
    // Runs to the end without a break, so for a command refused twice the code given last applies.
    for (const NBusConfig::Refusal& refusal : config_.refusals)
        if (refusal.command == command) {
            refused = true;
            nakCode = refusal.code;
        }
    // A nak= for 51 goes first and leaves the number of non-answers untouched.
    if (!refused && command == kCmdIdent && request.size() > 1 && request[1] == kPageVersion &&
        versionNonAnswersLeft_ > 0) {
        versionNonAnswersLeft_--;
        answer = {static_cast<std::uint8_t>(kCmdStatus | kNBusPositiveBit), kPageVersion, 0};
        out.Note("non-answer 51 0A");
        return true;
    }
    if (!refused && config_.fernlink) {
        std::vector<std::string> notes;
        const bool answered = fernlink_.Answer(config_.version, request, answer, nakCode, notes);
        for (const std::string& note : notes) out.Note(note);
        if (answered) return true;
        // The heater's answerers below must not see a Fernlink's request; marking it refused leads
        // straight to the negative answer, with nakCode as the Fernlink left it.
        refused = true;
    }
    bool isEeprom = false;
    if (!refused) {
        std::vector<std::string> notes;
        std::uint8_t eepromNak = 0;
        isEeprom = eeprom_.Answer(request, answer, eepromNak, notes);
        for (const std::string& note : notes) out.Note(note);
        // A nonzero code means that the EEPROM knows the request but refuses it; isEeprom then
        // keeps the later answerers from taking it.
        if (isEeprom && eepromNak == 0) return true;
        if (isEeprom) nakCode = eepromNak;
    }
    if (!refused && !isEeprom) {
        std::vector<std::string> notes;
        const bool isOperation = ops_.Answer(config_.version, request, nowUs, heater_, answer, notes);
        for (const std::string& note : notes) out.Note(note);
        if (isOperation) return true;
        NBusPageContext context = {config_.version, personality_, heater_.StateAt(nowUs, config_.version)};
        context.co2Value = ops_.Record().co2Value;
        context.temperatureRaw = static_cast<std::uint8_t>(heater_.TemperatureCAt(nowUs) + kNBusTemperatureOffsetC);
        // Advances for each request that gets this far, even one refused afterwards.
        context.supplyMillivolts = NBusSupplyMillivolts(pageAnswers_++);
        std::uint8_t pageNak = 0;
        if (AnswerMemory(request, context, answer, pageNak, out)) {
            if (pageNak == 0) return true;
            nakCode = pageNak;
        } else {
            if (NBusPageAnswer(context, request, answer, pageNak)) return true;
            // Zero means that the pages gave no reason, and the not-supported code set at the
            // start stays.
            if (pageNak != 0) nakCode = pageNak;
        }
    }
    out.Note("nak " + HexByte(command) + " " + HexByte(nakCode));
    answer = NBusNegative(command, nakCode);
    return true;
}

bool NBusDevice::AnswerMemory(const std::vector<std::uint8_t>& request, const NBusPageContext& context,
                              std::vector<std::uint8_t>& answer, std::uint8_t& nakCode, DeviceOutput& out)
{
    bool cleared = false;
    if (faultMemory_.Answer(config_.version, request, answer, nakCode, cleared)) {
        if (cleared) out.Note("faults cleared");
        return true;
    }
    return NBusStatusIdAnswer(context, request, answer, nakCode);
}

void NBusDevice::SendAnswer(std::uint8_t command, std::vector<std::uint8_t> payload, DeviceOutput& out)
{
    // Added before framing, so that the telegram is built around the longer payload and only its
    // layout is wrong.
    if (config_.faults & kNBusFaultBadLength) payload.push_back(kBadLengthFiller);
    std::vector<std::uint8_t> telegram = NBusFrame(answerAddress_, payload);
    if (config_.faults & kNBusFaultBadLengthByte) {
        telegram[1] = kBadLengthByte;
        // Renewed so that the length byte is the only error. bad-checksum has to follow, or this
        // line would undo it.
        telegram.back() = NBusXor(telegram.data(), telegram.size() - 1);
    }
    if (config_.faults & kNBusFaultBadChecksum) telegram.back() ^= kChecksumFaultMask;
    const bool late = (config_.faults & kNBusFaultLate) && (!config_.lateOneCommand || command == config_.lateCommand);
    const SimTimeUs delayUs = late ? config_.lateUs : config_.replyDelayUs;
    // Chaos works on a telegram the knobs may already have changed. When it sends, the neighbour's
    // telegram is left out.
    if (chaos_ && SendSpoilt(telegram, delayUs, out)) return;
    if (config_.fernlink && config_.fernlinkNeighbour) out.Send(FernlinkNeighbourTelegram(), delayUs, 0);
    out.Send(telegram, delayUs, 0);
}

// The answer as the chaos kind spoils it; false: the kind leaves the answer
// alone (it spoilt the echo, or there is none).
bool NBusDevice::SendSpoilt(std::vector<std::uint8_t> telegram, SimTimeUs delayUs, DeviceOutput& out)
{
    switch (chaosKind_) {
    case NBusChaos::BadChecksum: telegram.back() ^= kChecksumFaultMask; break;
    case NBusChaos::LengthTooShort: telegram[1] = kChaosShortLength; break;
    case NBusChaos::LengthTooLong: telegram[1] = kBadLengthByte; break;
    case NBusChaos::WrongLength:
        telegram[1] = kChaosWrongLength;
        // The address, the length byte and one more byte go out, far fewer than the 163 the length
        // announces.
        telegram.resize(kChaosWrongLengthBytes);
        break;
    case NBusChaos::Truncated: telegram.resize(telegram.size() / 2); break;
    case NBusChaos::Double:
        out.Send(telegram, delayUs, 0);
        out.Send(telegram, delayUs + kNBusChaosDoubleUs, 0);   // waits for the wire: right behind
        return true;
    case NBusChaos::Late: delayUs = config_.lateUs; break;
    case NBusChaos::Garbage: telegram.insert(telegram.begin(), kChaosGarbage); break;
    case NBusChaos::ForeignAddress:
        telegram[0] = kChaosForeignAddress;
        // Renewed so that the address is the only thing wrong with the telegram.
        telegram.back() = NBusXor(telegram.data(), telegram.size() - 1);
        break;
    case NBusChaos::GapInside: {
        const std::vector<std::uint8_t> head(telegram.begin(), telegram.begin() + kChaosGapAfterBytes);
        const std::vector<std::uint8_t> tail(telegram.begin() + kChaosGapAfterBytes, telegram.end());
        out.Send(head, delayUs, 0);
        // Both delays count from now, so the head's own time on the wire has to be added. At 2400
        // Bd 3 bytes of 11 bits take 13.75 ms, and with a reply delay of 20 ms the tail starts
        // after about 184 ms.
        out.Send(tail, delayUs + kChaosGapAfterBytes * ByteTimeUs(out.Line()) + kNBusChaosGapUs, 0);
        return true;
    }
    default: return false;
    }
    out.Send(telegram, delayUs, 0);
    return true;
}

void NBusDevice::NoteStateChange(DeviceOutput& out)
{
    const NBusStateCode state = heater_.StateAt(out.NowUs(), config_.version);
    // lastState_ starts as FF FF, so the first state that differs from it is noted as a change.
    if (state.code == lastState_.code && state.number == lastState_.number) return;
    lastState_ = state;
    out.Note("state " + HexByte(state.code) + " " + HexByte(state.number));
}

std::uint16_t NBusSupplyMillivolts(std::uint32_t answer)
{
    // The remainder is unsigned and is cast before the subtraction, or 0 - 2 would wrap. Answers 0
    // to 4 give steps -2 to 2, that is -200 to +200 mV around the default, and answer 5 starts
    // again at -200.
    const int step = static_cast<int>(answer % kNBusRippleSteps) - kNBusRippleSteps / 2;
    return static_cast<std::uint16_t>(kNBusSupplyMillivoltsDefault + step * kNBusSupplyRippleMv);
}

}  // namespace sim
