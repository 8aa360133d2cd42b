#include "lib/miraldo_unit.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::uint8_t kSync = 0x55;
// The sync byte of another kind of unit, or one garbled: 55 with bit 7 set,
// which a check of seven bits would let through.
constexpr std::uint8_t kWrongSync = 0xD5;
constexpr std::uint8_t kKey1 = 0x01;
constexpr std::uint8_t kKey2 = 0x8A;
constexpr std::uint8_t kEnd = 0x03;
constexpr std::uint8_t kWrongEnd = 0x04;
constexpr std::uint8_t kTitleClear = 0x05;
constexpr std::uint8_t kTitleFaults = 0x07;
constexpr std::uint8_t kTitleAck = 0x09;
constexpr std::uint8_t kTitleRefused = 0x0A;
constexpr std::uint8_t kTitleGroup = 0x29;
constexpr std::uint8_t kTitleValues = 0xE7;
constexpr std::uint8_t kTitleText = 0xF6;
constexpr std::uint8_t kTitleFaultList = 0xFC;
constexpr std::uint8_t kMinLength = 3;
constexpr std::uint8_t kTooShort = 2;
constexpr std::uint8_t kTooLong = 17;
constexpr std::size_t kTitleIndex = 2;
constexpr std::size_t kMaxRecords = 4;
constexpr std::uint8_t kApart = 5;         // a 0A data byte this far from the counter
constexpr int kMaxIdentBlocks = 3;
// From the end of the wake-up to the sync byte; from the link to the first
// block; from the tester's end byte to the answer; from a byte to its
// complement or to the next byte after the tester's: all well inside the
// tester's read of (count + 1) x 50 ms.
constexpr SimTimeUs kSyncDelayUs = 20 * kUsPerMs;
constexpr SimTimeUs kFirstBlockDelayUs = 30 * kUsPerMs;
constexpr SimTimeUs kAnswerDelayUs = 10 * kUsPerMs;
constexpr SimTimeUs kByteDelayUs = 1 * kUsPerMs;
// A spoiled byte is left unanswered by the tester; after this the block
// goes out again, while the tester still reads the length (100 ms).
constexpr SimTimeUs kResendUs = 60 * kUsPerMs;
// Shorter than the 2 s of a 5-baud address, longer than any pause inside
// an exchange.
constexpr SimTimeUs kWakeupSilenceUs = 1500 * kUsPerMs;

const std::vector<std::string> kIdentTexts = {"MIRALDO W5 ", "0815 4711 ", "REV B"};
const std::vector<std::vector<std::uint8_t>> kRecords = {
    {0x05, 0x7E, 0x23}, {0x05, 0x84, 0x1D}, {0x05, 0x85, 0x1E}, {0xFF, 0xFF, 0x01}};

bool Number(const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

bool ParseFault(const std::string& name, MiraldoFault& fault)
{
    static const struct {
        const char* name;
        MiraldoFault fault;
    } kFaults[] = {
        {"length2", MiraldoFault::Length2},         {"length17", MiraldoFault::Length17},
        {"noend", MiraldoFault::NoEnd},             {"wrongcomplement", MiraldoFault::WrongComplement},
        {"refusedsame", MiraldoFault::RefusedSame}, {"refusedapart", MiraldoFault::RefusedApart},
        {"silence", MiraldoFault::Silence},         {"wronggroup", MiraldoFault::WrongGroup},
        {"zerodiv", MiraldoFault::ZeroDiv},         {"wrongsync", MiraldoFault::WrongSync},
        {"lostecho", MiraldoFault::LostEcho},       {"lostendecho", MiraldoFault::LostEndEcho},
    };
    for (const auto& f : kFaults) {
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    }
    return false;
}

std::uint8_t Not(std::uint8_t b)
{
    return static_cast<std::uint8_t>(~b);
}

}  // namespace

bool ParseMiraldoConfig(const std::string& text, MiraldoConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "miraldo") {
        error = "not a miraldo model: '" + text + "'";
        return false;
    }
    MiraldoConfig parsed;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad miraldo setting '" + word + "'";
            return false;
        }
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        long n = 0;
        if (key == "faults" || key == "ident-blocks") {
            if (!Number(value, n) || n < 0 || (key == "ident-blocks" && (n < 1 || n > kMaxIdentBlocks))) {
                error = "bad number in '" + word + "'";
                return false;
            }
            if (key == "faults") parsed.faultRecords = static_cast<int>(n);
            else parsed.identBlocks = static_cast<int>(n);
        } else if (key == "fault") {
            MiraldoFault fault;
            if (!ParseFault(value, fault)) {
                error = "unknown miraldo fault '" + value + "'";
                return false;
            }
            parsed.faults.insert(fault);
        } else {
            error = "unknown miraldo setting '" + key + "'";
            return false;
        }
    }
    config = parsed;
    return true;
}

LineConfig MiraldoLine(const MiraldoConfig& config)
{
    (void)config;
    LineConfig line;
    line.baud = kMiraldoBaud;
    line.bitsPerByte = kBitsPerByte8N1;
    line.replyDelayUs = kAnswerDelayUs;
    line.interByteGapUs = 0;
    return line;
}

void MiraldoUnit::OnWakeup(DeviceOutput& out)
{
    // The tester also purges before it sends a block again; a wake-up is
    // two seconds of the address with no byte sent.
    const bool exchanging = phase_ == Phase::Sending || phase_ == Phase::Receiving;
    if (exchanging && out.NowUs() - lastTesterByteUs_ < kWakeupSilenceUs) {
        out.Note("miraldo purge");
        // The tester sends its block again from its first byte: what came
        // of it is dropped.
        if (phase_ == Phase::Receiving) rx_.clear();
        return;
    }
    // A wake-up lasts 2 s: a second cue right after one (seen 70 ms later
    // on this host) ends no second wake-up.
    if (lastWakeupUs_ && out.NowUs() - lastWakeupUs_ < kWakeupSilenceUs) {
        out.Note("miraldo purge");
        return;
    }
    lastWakeupUs_ = out.NowUs();
    out.Note("miraldo wakeup");
    phase_ = Phase::Idle;
    timerUs_ = kNever;
    rx_.clear();
    good_.clear();
    if (On(MiraldoFault::Silence)) return;
    phase_ = Phase::KeyComplement;
    key2_ = kKey2;
    out.Send({On(MiraldoFault::WrongSync) ? kWrongSync : kSync, kKey1, key2_}, kSyncDelayUs, 0);
}

std::vector<std::uint8_t> MiraldoUnit::Block(const std::vector<std::uint8_t>& payload) const
{
    std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(payload.size() + 2),
                                       static_cast<std::uint8_t>(counter_ + 1)};
    block.insert(block.end(), payload.begin(), payload.end());
    block.push_back(kEnd);
    return block;
}

void MiraldoUnit::StartBlock(std::vector<std::uint8_t> block, DeviceOutput& out, SimTimeUs delayUs)
{
    tx_ = std::move(block);
    iTx_ = 0;
    SendByte(out, delayUs);
}

void MiraldoUnit::SendByte(DeviceOutput& out, SimTimeUs delayUs)
{
    out.Send({tx_[iTx_]}, delayUs, 0);
    const bool last = iTx_ + 1 == tx_.size();
    const bool spoiledLength = iTx_ == 0 && (tx_[0] < kMinLength || tx_[0] == kTooLong);
    if (!good_.empty() && (last || spoiledLength)) timerUs_ = out.NowUs() + delayUs + kResendUs;
    if (last) {
        phase_ = Phase::Receiving;
        rx_.clear();
    } else {
        phase_ = Phase::Sending;
    }
}

void MiraldoUnit::OnTimer(DeviceOutput& out)
{
    timerUs_ = kNever;
    if (good_.empty()) return;
    out.Note("miraldo block again");
    std::vector<std::uint8_t> block = good_;
    good_.clear();
    StartBlock(block, out, kByteDelayUs);
}

void MiraldoUnit::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    lastTesterByteUs_ = out.NowUs();
    switch (phase_) {
    case Phase::KeyComplement:
        if (value != Not(key2_)) return;
        out.Note("miraldo linked");
        counter_ = 0;
        identSent_ = 0;
        identPhase_ = true;
        StartBlock(IdentBlock(), out, kFirstBlockDelayUs);
        return;
    case Phase::Sending:
        if (value == Not(tx_[iTx_])) {
            iTx_++;
            SendByte(out, kByteDelayUs);
            return;
        }
        // Not the complement: the tester is sending (its block again, having
        // missed the echo of a byte); the unit drops its own block and
        // listens, as on the wire.
        out.Note("miraldo wrong complement " + FormatHex(&value, 1) + ", the tester sends");
        phase_ = Phase::Receiving;
        rx_.clear();
        good_.clear();
        timerUs_ = kNever;
        break;
    case Phase::Receiving: break;
    default: return;
    }
    rx_.push_back(value);
    if (LoseEcho(out)) out.SuppressEcho();
    const std::size_t length = rx_[0];
    if (length < kMinLength) {
        out.Note("miraldo bad length " + FormatHex(&value, 1));
        rx_.clear();
        return;
    }
    if (rx_.size() == length + 1) {
        OnBlock(out);
        return;
    }
    if (rx_.size() == kTitleIndex + 1 && value == kTitleFaults && On(MiraldoFault::WrongComplement) && !faultUsed_) {
        faultUsed_ = true;
        out.Note("miraldo complement spoiled");
        out.Send({static_cast<std::uint8_t>(Not(value) ^ 1)}, kByteDelayUs, 0);
        rx_.clear();
        return;
    }
    out.Send({Not(value)}, kByteDelayUs, 0);
}

// The lost echo: of the second byte, or of the end byte, of the tester's
// first block after the identification (the 07 of the initial pass).
bool MiraldoUnit::LoseEcho(DeviceOutput& out)
{
    const bool second = On(MiraldoFault::LostEcho) && rx_.size() == 2;
    const bool end = On(MiraldoFault::LostEndEcho) && rx_.size() == static_cast<std::size_t>(rx_[0]) + 1;
    if (identPhase_ || echoLost_ || !(second || end)) return false;
    echoLost_ = true;
    out.Note("miraldo echo lost");
    return true;
}

std::vector<std::uint8_t> MiraldoUnit::IdentBlock()
{
    const std::string& text = kIdentTexts[static_cast<std::size_t>(identSent_++)];
    std::vector<std::uint8_t> payload = {kTitleText};
    payload.insert(payload.end(), text.begin(), text.end());
    return Block(payload);
}

void MiraldoUnit::OnBlock(DeviceOutput& out)
{
    timerUs_ = kNever;
    good_.clear();
    const std::vector<std::uint8_t> block = rx_;
    rx_.clear();
    counter_ = block[1];
    out.Note("miraldo request " + FormatHex(std::vector<std::uint8_t>(block.begin() + kTitleIndex, block.end() - 1)));
    if (identPhase_) {
        if (identSent_ < config_.identBlocks) {
            StartBlock(IdentBlock(), out, kAnswerDelayUs);
            return;
        }
        identPhase_ = false;
        StartBlock(Block({kTitleAck}), out, kAnswerDelayUs);
        return;
    }
    StartBlock(Answer(block, out), out, kAnswerDelayUs);
}

std::vector<std::uint8_t> MiraldoUnit::Answer(const std::vector<std::uint8_t>& block, DeviceOutput& out)
{
    const std::uint8_t title = block[kTitleIndex];
    switch (title) {
    case kTitleFaults: {
        if (!faultUsed_ && (On(MiraldoFault::RefusedSame) || On(MiraldoFault::RefusedApart))) {
            faultUsed_ = true;
            const std::uint8_t own = static_cast<std::uint8_t>(counter_ + 1);
            return Block({kTitleRefused, On(MiraldoFault::RefusedSame) ? own : static_cast<std::uint8_t>(own + kApart)});
        }
        std::vector<std::uint8_t> answer = FaultMemory();
        if (!faultUsed_ && (On(MiraldoFault::Length2) || On(MiraldoFault::Length17) || On(MiraldoFault::NoEnd))) {
            faultUsed_ = true;
            good_ = answer;
            if (On(MiraldoFault::NoEnd)) answer.back() = kWrongEnd;
            else answer[0] = On(MiraldoFault::Length2) ? kTooShort : kTooLong;
        }
        return answer;
    }
    case kTitleGroup: return Group(block.size() > kTitleIndex + 2 ? block[kTitleIndex + 1] : 0);
    case kTitleClear:
        out.Note("miraldo faults cleared");
        faultRecords_ = 0;
        return Block({kTitleAck});
    default: return Block({kTitleAck});
    }
}

std::vector<std::uint8_t> MiraldoUnit::FaultMemory() const
{
    std::vector<std::uint8_t> payload = {kTitleFaultList};
    if (faultRecords_ == 0) {
        payload.insert(payload.end(), {0xFF, 0xFF, 0x88});
        return Block(payload);
    }
    const std::size_t n = std::min(static_cast<std::size_t>(faultRecords_), kMaxRecords);
    for (std::size_t i = 0; i < n; i++) payload.insert(payload.end(), kRecords[i].begin(), kRecords[i].end());
    return Block(payload);
}

std::vector<std::uint8_t> MiraldoUnit::Group(std::uint8_t n) const
{
    std::vector<std::uint8_t> payload = {kTitleValues};
    switch (n) {
    case 1:
        // 12.5 V, 25 deg C, "Parking heating", vehicle fan relay on.
        payload.insert(payload.end(), {0x15, 0x64, 0x7D, 0x1A, 0x32, 0x4B, 0x25, 0x01, 0x13});
        if (!On(MiraldoFault::WrongGroup)) payload.insert(payload.end(), {0x25, 0x00, 0x87});
        break;
    case 2:
        // Fan 50 %, glow plug 25 %, fuel pump 0 %, circulating pump off.
        if (On(MiraldoFault::ZeroDiv)) payload.insert(payload.end(), {0x21, 0x00, 0x10});
        else payload.insert(payload.end(), {0x17, 0x80, 0x64});
        payload.insert(payload.end(), {0x17, 0x40, 0x64, 0x17, 0x00, 0x64, 0x25, 0x00, 0x88});
        break;
    case 4: payload.insert(payload.end(), {0x15, 0x01, 0x01}); break;
    default:
        payload.insert(payload.end(), {0x15, 0x01, 0x01, 0x15, 0x01, 0x01, 0x15, 0x01, 0x01, 0x15, 0x01, 0x01});
        break;
    }
    return Block(payload);
}

}  // namespace sim
