/*
 * Turns a line of settings text into a heater that sends its status block over and over, one byte
 * at a time. OnStart sends the first byte, each OnSendDone sends the one after it, and the end of
 * a block arms timerUs_, whose expiry in OnTimer builds the next block. Holding the line or a
 * purge throws the current block away through Abort, and the release or the purge then arms the
 * timer anew. What a clear pulse removes is gone from the next block, as Block() reads the live
 * fault list each time.
 */
#include "lib/bcast_heater.h"

#include <sstream>

#include "lib/hex_text.h"
#include "lib/line_config.h"

namespace sim {

namespace {

constexpr std::uint8_t kStartByte = 0x55;
constexpr std::uint32_t kHestorBaud = 600;
constexpr std::uint32_t kListenerBaud = 1200;
constexpr SimTimeUs kCutQuietUs = 1500 * kUsPerMs;
constexpr std::size_t kIdentBytes = 4;
constexpr std::size_t kNameChars = 3;
constexpr std::size_t kTrailingBytes = 3;
constexpr std::size_t kStateValueOffset = 6;
constexpr std::uint8_t kShortPairs = 3;
// The longest fault list that a set n can force; a larger n changes only the n byte.
constexpr std::size_t kMaxStored = 7;

int DefaultKeyword(BroadcastPersonality p)
{
    return p == BroadcastPersonality::Kobran ? 0xA702 : 0x4A04;
}

// Dravik blocks end with the three further bytes at any m, Kobran blocks only at m=3, Hestor
// blocks never.
bool HasTrailing(BroadcastPersonality p, std::uint8_t m)
{
    if (p == BroadcastPersonality::Dravik) return true;
    return p == BroadcastPersonality::Kobran && m == kShortPairs;
}

// Blank-free hex ("0102032A") or comma lists ("01,02").
bool ParseHexRun(std::string text, std::vector<std::uint8_t>& bytes)
{
    // Commas go first and the digits are then paired, so "01,02" and "0102" give the same two
    // bytes and an odd digit count is refused.
    std::string spaced;
    for (char c : text) {
        if (c == ',') continue;
        spaced += c;
    }
    if (spaced.size() % 2) return false;
    std::string withBlanks;
    for (std::size_t i = 0; i < spaced.size(); i += 2) withBlanks += spaced.substr(i, 2) + " ";
    bytes.clear();
    return ParseHexBytes(withBlanks, bytes);
}

bool ParseNumber(const std::string& text, long& value)
{
    // Base 0 reads 0x2A as 42 and 010 as octal 8. stol throws when there are no digits or the
    // value is out of range, and the length check refuses a tail as in "12ms".
    try {
        std::size_t used = 0;
        value = std::stol(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

bool ParseSetting(const std::string& key, const std::string& value, BroadcastConfig& c)
{
    long number = 0;
    if (key == "name") {
        if (value.size() != kNameChars) return false;
        c.name = value;
        return true;
    }
    if (key == "clear") {
        if (value == "none") c.clear = BroadcastClear::None;
        else if (value == "one") c.clear = BroadcastClear::One;
        else if (value == "never") c.clear = BroadcastClear::Never;
        else return false;
        return true;
    }
    if (key == "ident") return ParseHexRun(value, c.ident) && c.ident.size() == kIdentBytes;
    if (key == "faults") return ParseHexRun(value, c.faults);
    if (key == "values") return ParseHexRun(value, c.values);
    if (key == "states") return ParseHexRun(value, c.states);
    if (key == "noise") return ParseHexRun(value, c.noise);
    if (key == "trailing") return ParseHexRun(value, c.trailing) && c.trailing.size() == kTrailingBytes;
    // Negative numbers are refused, so the -1 that means "default" in n and keyword stays only
    // when the key is left out.
    if (!ParseNumber(value, number) || number < 0) return false;
    if (key == "pause-ms") c.pauseUs = number * kUsPerMs;
    else if (key == "current") c.current = static_cast<std::uint8_t>(number);
    else if (key == "n") c.n = static_cast<int>(number);
    else if (key == "m") c.m = static_cast<std::uint8_t>(number);
    else if (key == "keyword") c.keyword = static_cast<int>(number);
    else if (key == "cut") c.cut = static_cast<int>(number);
    else if (key == "gap-after") c.gapAfter = static_cast<int>(number);
    else if (key == "gap-ms") c.gapUs = number * kUsPerMs;
    else if (key == "off-after") c.offAfter = static_cast<int>(number);
    else return false;
    return true;
}

}  // namespace

bool ParseBroadcastConfig(const std::string& text, BroadcastConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    // Filled apart from config, so a bad word further on leaves the caller's settings untouched.
    // The personality comes first because it sets the default name, which a later name= may
    // replace.
    BroadcastConfig parsed;
    if (!(words >> word)) word.clear();
    if (word == "hestor") {
        parsed.personality = BroadcastPersonality::Hestor;
        parsed.name = "HES";
    } else if (word == "kobran") {
        parsed.personality = BroadcastPersonality::Kobran;
    } else if (word == "dravik") {
        parsed.personality = BroadcastPersonality::Dravik;
        parsed.name = "DRV";
    } else {
        error = "not a broadcast heater: '" + text + "'";
        return false;
    }
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos || !ParseSetting(word.substr(0, eq), word.substr(eq + 1), parsed)) {
            error = "bad broadcast heater setting '" + word + "'";
            return false;
        }
    }
    config = parsed;
    return true;
}

LineConfig BroadcastLine(const BroadcastConfig& config)
{
    LineConfig line;
    line.baud = config.personality == BroadcastPersonality::Hestor ? kHestorBaud : kListenerBaud;
    line.bitsPerByte = kBitsPerByte8N1;
    line.replyDelayUs = 0;
    line.interByteGapUs = 0;
    return line;
}

// Clear pulses shrink faults_, a copy; the list in config_ keeps its configured entries.
BroadcastHeater::BroadcastHeater(const BroadcastConfig& config) : config_(config), faults_(config.faults) {}

std::vector<std::uint8_t> BroadcastHeater::Block() const
{
    const int keyword = config_.keyword >= 0 ? config_.keyword : DefaultKeyword(config_.personality);
    std::vector<std::uint8_t> b = {kStartByte, static_cast<std::uint8_t>(keyword >> 8),
                                   static_cast<std::uint8_t>(keyword & 0xFF)};
    b.insert(b.end(), config_.ident.begin(), config_.ident.end());
    b.insert(b.end(), config_.name.begin(), config_.name.end());
    b.push_back(config_.current);
    // An n of 0xFF still carries four entries: the listener reads it as 4.
    const std::size_t nByte = config_.n >= 0 ? static_cast<std::size_t>(config_.n) : faults_.size();
    // With faults 01,02: n=5 sends 05 01 02 00 00 00, n=1 sends 01 01, but n=8 sends 08 01 02, a
    // count that does not match its list.
    std::size_t stored = faults_.size();
    if (nByte == 0xFF) stored = 4;
    else if (config_.n >= 0 && nByte <= kMaxStored) stored = nByte;
    b.push_back(static_cast<std::uint8_t>(nByte));
    for (std::size_t i = 0; i < stored; i++) b.push_back(i < faults_.size() ? faults_[i] : 0);
    b.push_back(config_.m);
    std::vector<std::uint8_t> values = config_.values;
    // Pads with zeros or cuts to 2m bytes, so the length always agrees with the m byte just sent.
    values.resize(2u * config_.m, 0);
    // The state byte exists only from m=4 on (8 values); at m=3 there are 6 and the states have no
    // effect. States 01,02 give 01 in the first block and 02 in all later ones.
    if (!config_.states.empty() && values.size() > kStateValueOffset) {
        const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(blocks_), config_.states.size() - 1);
        values[kStateValueOffset] = config_.states[i];
    }
    b.insert(b.end(), values.begin(), values.end());
    if (HasTrailing(config_.personality, config_.m)) b.insert(b.end(), config_.trailing.begin(), config_.trailing.end());
    return b;
}

void BroadcastHeater::OnStart(DeviceOutput& out)
{
    sending_ = config_.noise;
    next_ = 0;
    if (sending_.empty())
        StartBlock(out);
    else
        SendNextByte(out, config_.pauseUs);
}

void BroadcastHeater::OnTesterByte(std::uint8_t, DeviceOutput&) {}

void BroadcastHeater::StartBlock(DeviceOutput& out)
{
    timerUs_ = kNever;
    // The timer stays off here, so a held heater waits for the release to arm it again.
    if (held_ || off_) return;
    sending_ = Block();
    // blocks_ counts finished blocks only, so a first block broken off by a hold is cut again, and
    // noted as block 1 again, on the next try.
    if (blocks_ == 0 && config_.cut > 0 && static_cast<std::size_t>(config_.cut) < sending_.size())
        sending_.resize(static_cast<std::size_t>(config_.cut));
    next_ = 0;
    out.Note("block " + std::to_string(blocks_ + 1));
    SendNextByte(out, 0);
}

void BroadcastHeater::SendNextByte(DeviceOutput& out, SimTimeUs delayUs)
{
    // One byte per Send lets a hold stop the block after the byte already on its way. The caller
    // must make sure that a byte is left.
    out.Send({sending_[next_++]}, delayUs, 0);
    inFlight_ = true;
}

void BroadcastHeater::OnSendDone(DeviceOutput& out)
{
    inFlight_ = false;
    // After Abort the byte still on its way ends here with sending_ empty, and nothing may follow
    // it.
    if (held_ || off_ || sending_.empty()) return;
    if (next_ < sending_.size()) {
        SendNextByte(out, 0);
        return;
    }
    // The noise ahead of the first block, or a whole block, has gone out.
    const bool wasBlock = sending_[0] == kStartByte;
    sending_.clear();
    if (!wasBlock) {
        StartBlock(out);
        return;
    }
    blocks_++;
    SimTimeUs pauseUs = config_.pauseUs;
    // Later rules win: a gap after block 1 replaces the quiet after a cut, and switching off
    // replaces both. With pause-ms=100 gap-after=2 gap-ms=500 the pauses are 100, 500, 100 ms.
    if (blocks_ == 1 && config_.cut > 0) pauseUs = kCutQuietUs;
    if (config_.gapAfter > 0 && blocks_ == config_.gapAfter) pauseUs = config_.gapUs;
    if (config_.offAfter > 0 && blocks_ == config_.offAfter && !testMode_) {
        off_ = true;
        out.Note("off");
        return;
    }
    timerUs_ = out.NowUs() + pauseUs;
}

void BroadcastHeater::OnTimer(DeviceOutput& out)
{
    timerUs_ = kNever;
    if (!inFlight_) StartBlock(out);
}

void BroadcastHeater::Abort()
{
    // inFlight_ is left alone, since a byte already handed over still reports its end through
    // OnSendDone.
    sending_.clear();
    next_ = 0;
    timerUs_ = kNever;
}

void BroadcastHeater::ClearPulse(DeviceOutput& out)
{
    if (config_.clear == BroadcastClear::None)
        faults_.clear();
    else if (config_.clear == BroadcastClear::One && !faults_.empty())
        faults_.erase(faults_.begin());
    out.Note("clear " + std::to_string(faults_.size()));
}

// A pty carries only the purge that ends a pulse.
void BroadcastHeater::OnWakeup(DeviceOutput& out)
{
    ClearPulse(out);
    Abort();
    // Must follow Abort, which stops the timer.
    timerUs_ = out.NowUs() + config_.pauseUs;
}

void BroadcastHeater::OnLineLevel(bool held, DeviceOutput& out)
{
    // A repeated level is no edge; taking it would restart the hold time or count a second clear
    // pulse.
    if (held == held_) return;
    held_ = held;
    if (held) {
        heldSinceUs_ = out.NowUs();
        out.Note("hold");
        Abort();
        if (off_) {
            // The user's main switch while the line is held: test mode.
            off_ = false;
            // Stays set from here on, so off-after no longer switches the heater off and releases
            // no longer clear faults.
            testMode_ = true;
            out.Note("test on");
        }
        return;
    }
    // Rounds to the nearest millisecond: 25.4 ms is noted as 25, 25.5 ms as 26.
    out.Note("release " + std::to_string((out.NowUs() - heldSinceUs_ + kUsPerMs / 2) / kUsPerMs));
    if (testMode_) {
        // The first release starts the test program; each one after moves it on.
        if (testStarted_) out.Note("actuator " + std::to_string(++actuator_));
        testStarted_ = true;
    } else if (!off_) {
        ClearPulse(out);
    }
    // The hold stopped the timer, so without this no block would follow the release.
    if (!off_) timerUs_ = out.NowUs() + config_.pauseUs;
}

}  // namespace sim
