/*
 * Simulates a raw three-byte command mode over 256 cells, with faults that can be counted down.
 * After Enter, tester bytes go through OnTesterByte, which assembles a telegram in rx_, settles
 * its echo fault at the second byte and hands a complete, unspoilt one to OnTelegram. That carries
 * it out and then sends one answer byte, stays silent or leaves the mode. The parsing functions
 * fill the KLineBlockConfig that the constructor copies, so the counts run down in the mode's own
 * copy.
 */
#include "lib/kline_block.h"

#include <cstdlib>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::size_t kBlockTelegramBytes = 3;
constexpr std::size_t kCellIndex = 1;
constexpr std::size_t kValueIndex = 2;
constexpr std::uint8_t kReadCell = 0x03;
constexpr std::uint8_t kWriteCell = 0x04;
constexpr std::uint8_t kLeaveBlock = 0x09;
constexpr std::uint8_t kBeginWrite = 0x1B;
constexpr std::uint8_t kBeginWriteAnswer = 0x1B;
constexpr std::uint8_t kInvert = 0xFF;
constexpr unsigned kPatternFactor = 13;    // odd: every cell of the default image differs
constexpr unsigned kPatternOffset = 7;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr long kMaxByte = 0xFF;
constexpr long kMaxTimes = 1000000;
constexpr char kAll[] = "all";

// "3C", "0x3C": one byte in hex.
bool ParseHexValue(const std::string& text, std::uint8_t& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, kHexBase);
    // strtol stops at the first character it cannot use, so *end must be the terminator: "3G"
    // stops at the G and is refused, and "100" is refused because 256 is above 255.
    if (!end || *end != '\0' || n < 0 || n > kMaxByte) return false;
    value = static_cast<std::uint8_t>(n);
    return true;
}

// Zero is accepted and turns the knob off. Negative counts are refused, so kEveryTime is reached
// only through "all"; on failure knob stays unchanged.
bool ParseTimes(const std::string& text, KLineBlockKnob& knob)
{
    if (text == kAll) {
        knob.times = kEveryTime;
        return true;
    }
    if (text.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, kDecimalBase);
    if (!end || *end != '\0' || n < 0 || n > kMaxTimes) return false;
    knob.times = static_cast<int>(n);
    return true;
}

// "AA:DD" or "AA" with an optional ":N" (N decimal, or "all").
bool SplitPair(const std::string& text, std::string& first, std::string& second)
{
    const std::size_t colon = text.find(':');
    first = text.substr(0, colon);
    second = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    return colon != std::string::npos;
}

}  // namespace

bool IsKLineBlockWord(const std::string& key)
{
    return key == "cell" || key == "block-wrongecho" || key == "block-cutecho" || key == "block-silence" ||
           key == "block-badwrite" || key == "block-cell";
}

bool ParseKLineBlockWord(const std::string& key, const std::string& value, KLineBlockConfig& config,
                         std::string& error)
{
    std::string first;
    std::string second;
    std::uint8_t cell = 0;
    std::uint8_t data = 0;
    bool ok = false;
    if (key == "cell") {
        ok = SplitPair(value, first, second) && ParseHexValue(first, cell) && ParseHexValue(second, data);
        if (ok) config.cells[cell] = data;
    } else if (key == "block-wrongecho") {
        ok = ParseTimes(value, config.wrongEcho);
    } else if (key == "block-cutecho") {
        ok = ParseTimes(value, config.cutEcho);
    } else if (key == "block-silence") {
        ok = ParseTimes(value, config.silence);
    } else if (key == "block-badwrite") {
        const bool counted = SplitPair(value, first, second);
        // Set before the optional count is read, so a bare "3C" means every write, while "3C:2"
        // replaces this with 2.
        config.badWrite.times = kEveryTime;
        ok = ParseHexValue(first, cell) && (!counted || ParseTimes(second, config.badWrite));
        if (ok) config.badWriteCell = cell;
    } else if (key == "block-cell") {
        ok = ParseHexValue(value, cell);
        if (ok) config.knobCell = cell;
    }
    if (!ok) error = "bad " + key + " '" + value + "'";
    return ok;
}

KLineBlockMode::KLineBlockMode(const KLineBlockConfig& config, SimTimeUs byteTimeoutUs, SimTimeUs replyDelayUs)
    : config_(config), byteTimeoutUs_(byteTimeoutUs), replyDelayUs_(replyDelayUs)
{
    // Cell 19 gets 19 * 13 + 7 = 254 and cell 20 gets 267 mod 256 = 11. The configured cells
    // overwrite the pattern, so it must be laid down first.
    for (std::size_t i = 0; i < cells_.size(); i++)
        cells_[i] = static_cast<std::uint8_t>(i * kPatternFactor + kPatternOffset);
    for (const auto& cell : config.cells) cells_[cell.first] = cell.second;
}

// Cells and fault counts survive a new entry; only the receive state starts afresh.
void KLineBlockMode::Enter(DeviceOutput& out)
{
    active_ = true;
    rx_.clear();
    swallow_ = 0;
    out.Note("block enter");
}

void KLineBlockMode::Drop(DeviceOutput& out)
{
    // KLineDevice::OnWakeup calls this on every wake-up; outside block mode nothing may change or
    // be logged.
    if (!active_) return;
    active_ = false;
    rx_.clear();
    swallow_ = 0;
    out.Note("block mode left by a wakeup");
}

// Needs at least two bytes in rx_, so callers must ask before it is cleared. With knobCell 5, the
// telegram 03 05 00 may be hit, but 03 06 00 and 1B FF FF may not.
bool KLineBlockMode::KnobsMayHit() const
{
    const std::uint8_t command = rx_[0];
    if (command == kLeaveBlock) return false;
    if (config_.knobCell < 0) return true;
    return (command == kReadCell || command == kWriteCell) && rx_[kCellIndex] == config_.knobCell;
}

// Decided at the second byte: the command and the cell are known then, and
// the cut must begin with that byte's echo.
KLineBlockMode::Spoil KLineBlockMode::ChooseSpoil()
{
    if (!KnobsMayHit()) return Spoil::None;
    // A strike uses up a count, so returning early saves wrongEcho's for a later telegram: with
    // one of each, the first telegram is cut, the second echoes wrongly and the third echoes
    // normally.
    if (config_.cutEcho.Strike()) return Spoil::CutEcho;
    if (config_.wrongEcho.Strike()) return Spoil::WrongEcho;
    return Spoil::None;
}

void KLineBlockMode::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    // Taken before lastByteUs_ moves on; a pause of exactly byteTimeoutUs_ still belongs to the
    // same telegram.
    const bool gap = out.NowUs() - lastByteUs_ > byteTimeoutUs_;
    lastByteUs_ = out.NowUs();
    // The rest of a cut telegram follows its first byte at once; a byte
    // after a gap begins a new telegram.
    if (swallow_ > 0 && !gap) {
        swallow_--;
        out.SuppressEcho();
        return;
    }
    swallow_ = 0;
    if (!rx_.empty() && gap) {
        out.Note("block telegram cut short: " + FormatHex(rx_));
        rx_.clear();
    }
    rx_.push_back(value);
    if (rx_.size() == kCellIndex + 1) spoil_ = ChooseSpoil();
    if (rx_.size() > kCellIndex && spoil_ == Spoil::CutEcho) {
        out.SuppressEcho();
        out.Note("block echo cut: " + FormatHex(rx_));
        rx_.clear();
        // Two of the three bytes are in, so 3 - 1 - 1 = 1 byte is left to swallow.
        swallow_ = static_cast<int>(kBlockTelegramBytes - kCellIndex - 1);
        spoil_ = Spoil::None;
        return;
    }
    if (rx_.size() < kBlockTelegramBytes) return;
    if (spoil_ == Spoil::WrongEcho) {
        out.AlterEcho(static_cast<std::uint8_t>(value ^ kInvert));
        out.Note("block echo spoilt: " + FormatHex(rx_));
    } else {
        OnTelegram(out);
    }
    rx_.clear();
    spoil_ = Spoil::None;
}

std::uint8_t KLineBlockMode::Write(std::uint8_t cell, std::uint8_t value, DeviceOutput& out)
{
    const std::string what = "block write " + FormatHex(&cell, 1) + " " + FormatHex(&value, 1);
    // The cell is compared first, so writes to other cells use up no count; a badWriteCell of -1
    // matches no cell. A failed write of 3C answers C3.
    if (cell == config_.badWriteCell && config_.badWrite.Strike()) {
        out.Note(what + " failed");
        return static_cast<std::uint8_t>(value ^ kInvert);
    }
    cells_[cell] = value;
    out.Note(what);
    return value;
}

void KLineBlockMode::OnTelegram(DeviceOutput& out)
{
    const std::vector<std::uint8_t> t = rx_;
    const std::uint8_t cell = t[kCellIndex];
    std::uint8_t answer = 0;
    switch (t[0]) {
    case kReadCell:
        out.Note("block read " + FormatHex(&cell, 1));
        answer = cells_[cell];
        break;
    case kWriteCell: answer = Write(cell, t[kValueIndex], out); break;
    case kBeginWrite:
        out.Note("block begin write");
        answer = kBeginWriteAnswer;
        break;
    default:
        if (t[0] == kLeaveBlock && t[kCellIndex] == kLeaveBlock && t[kValueIndex] == kLeaveBlock) {
            out.Note("block exit");
            active_ = false;
            return;
        }
        std::vector<std::string> notes;
        const bool known = extension_ && extension_->BlockTelegram(t, cells_, answer, notes);
        for (const std::string& note : notes) out.Note(note);
        // Returning here keeps an unknown telegram from using up a silence count.
        if (!known) {
            out.Note("block telegram unknown: " + FormatHex(t));
            return;
        }
        break;
    }
    // Asked after the command has run, so a silenced write has already been carried out.
    if (KnobsMayHit() && config_.silence.Strike()) {
        out.Note("block silent to " + FormatHex(t));
        return;
    }
    out.Send({answer}, replyDelayUs_, 0);
}

}  // namespace sim
