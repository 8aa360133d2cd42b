/*
 * Simulates the EEPROM of a control unit in memory: it reads the set-up words, builds the cell
 * image and answers the tester's requests against it. Framed requests come in through Answer,
 * which hands each command to its own handler. Once a 34 has been accepted, single bytes go to
 * BlockByte instead, which collects them and passes whole telegrams to BlockTelegram. Both paths
 * share the image, the access flag and the pending rate. A handler that changes the rate only
 * records it, so the caller must use TakeRateChange after the answer has gone out.
 */
#include "lib/nbus_eeprom.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::uint32_t kNormalRate = 2400;
// From 3.0 the rate code of a 34 request counts in these units, so code 32 asks for 9600. The 48
// 01 code doubles the unit step by step instead, and code 6 gives the same 9600.
constexpr std::uint32_t kRateUnit = 300;
constexpr std::uint32_t kMaxRate = 38400;
constexpr std::uint8_t kPositive = 0x80;
constexpr std::uint8_t kCmdRead = 0x32;
constexpr std::uint8_t kCmdWrite = 0x33;
constexpr std::uint8_t kCmdBlock = 0x34;
constexpr std::uint8_t kCmdLayout = 0x38;
constexpr std::uint8_t kCmdSecurity = 0x47;
constexpr std::uint8_t kCmdMab = 0x48;
constexpr std::uint8_t kBlockRead = 0x03;
constexpr std::uint8_t kBlockWrite = 0x04;
constexpr std::uint8_t kBlockPage = 0x05;
constexpr std::uint8_t kBlockLeave = 0x09;
constexpr std::uint8_t kMabEnter = 0x01;
constexpr std::uint8_t kMabStatus = 0x02;
constexpr std::uint8_t kMabRead = 0x03;
constexpr std::uint8_t kMabWrite = 0x04;
constexpr std::uint8_t kMabLeave = 0x09;
constexpr std::uint8_t kMabDone = 4;
constexpr std::uint8_t kMabBusy = 1;
constexpr std::uint8_t kSeedSub = 0x01;
constexpr std::uint8_t kLeaveSub = 0x02;
constexpr std::uint8_t kKeySub = 0x03;
constexpr std::uint8_t kNakNotSupported = 0x11;
constexpr std::uint8_t kNakBadBaud = 0x12;
constexpr std::uint8_t kNakConditions = 0x22;
constexpr std::uint8_t kNakRange = 0x31;
constexpr std::uint8_t kNakAccessDenied = 0x33;
// The major number sits in the high digit and the minor in the low one, so plain comparisons put
// versions in order.
constexpr std::uint8_t kV30 = 0x30;
constexpr std::uint8_t kV31 = 0x31;
constexpr std::uint8_t kV32 = 0x32;
constexpr std::uint8_t kV41 = 0x41;
constexpr std::uint8_t kOpenSeedByte = 0xFF;
constexpr std::uint8_t kSeedOpen = 1;
constexpr std::uint8_t kSeedWaived = 2;
constexpr std::uint8_t kWrongAddressStep = 1;
constexpr std::uint32_t kSeedStep = 0x2F6B1D35;
constexpr std::uint32_t kSeedStart = 0x5EED0001;
// Old units (below 3.0) know three block rates, each by its code.
struct OldRate {
    std::uint8_t code;
    std::uint32_t rate;
};
// These codes are looked up, not multiplied: 36 means 2400 here, while from 3.0 the same code
// means 36 * 300 = 10800.
constexpr OldRate kOldRates[] = {{150, 9600}, {72, 4800}, {36, 2400}};
constexpr std::uint32_t kCellBusStatus = 0x0307;   // as the status pages answer it
constexpr std::uint8_t kBusStatusNBus = 4;
constexpr std::uint8_t kImageMultiplier = 7;
constexpr std::uint8_t kImageOffset = 3;
// Requests carry 16-bit addresses, so this is the largest image they can reach.
constexpr long kMaxCells = 0x10000;
constexpr long kMaxWord = 0xFFFF;
constexpr long kMaxStatus = 0xFF;
constexpr unsigned kKeyRounds = 4;
constexpr unsigned kKeyRotateSeed = 11;
constexpr unsigned kKeyRotateRound = 5;
constexpr std::uint32_t kKeyMultiplier = 0x9E3779B1u;

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
std::uint32_t RotateLeft(std::uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

// Takes the highest byte first; p must point to at least four bytes.
std::uint32_t Word32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Base 0 makes strtol take decimal, 0x hex and leading-0 octal, so 512, 0x200 and 01000 are the
// same number. Trailing text and negative numbers fail, and so does an overflow, which comes back
// as the largest long. value is overwritten even on failure, so read it only after true.
bool ParseLong(const std::string& text, long maxValue, long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0' && value >= 0 && value <= maxValue;
}

std::uint8_t Xor(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

// The XOR is taken before it is appended, so the XOR over the finished telegram is 0, the same
// test BlockByte makes on received ones.
std::vector<std::uint8_t> WithXor(std::vector<std::uint8_t> bytes)
{
    bytes.push_back(Xor(bytes));
    return bytes;
}

std::string Hex16(std::uint32_t v)
{
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return FormatHex(b, 2);
}

}  // namespace

// A known key with a bad value returns false just like an unknown key, either at once or by
// falling through to the end, so the caller cannot tell the two apart.
bool ParseNBusEepromSetting(const std::string& key, const std::string& value, NBusEepromConfig& config)
{
    long n = 0;
    if (key == "eeprom-end" && ParseLong(value, kMaxCells, n) && n > 0) {
        config.end = static_cast<std::uint32_t>(n);
        return true;
    }
    if (key == "eeprom-first" && ParseLong(value, kMaxWord, n)) {
        config.first = static_cast<std::uint16_t>(n);
        return true;
    }
    if (key == "eeprom-area-to" && ParseLong(value, kMaxWord, n)) {
        // Either of the two area knobs sets this flag, which keeps the constructor from putting
        // its defaults over both fields.
        config.areaGiven = true;
        config.areaTo = static_cast<std::uint16_t>(n);
        return true;
    }
    if (key == "eeprom-checksum" && ParseLong(value, kMaxWord, n)) {
        config.areaGiven = true;
        config.checksumAt = static_cast<std::uint16_t>(n);
        return true;
    }
    if (key == "eeprom-layout") {
        if (value != "long" && value != "short") return false;
        config.longLayout = value == "long";
        return true;
    }
    if (key == "eeprom-file" && !value.empty()) {
        config.file = value;
        return true;
    }
    if (key == "access") {
        if (value == "open") config.access = NBusAccessRule::Open;
        else if (value == "write") config.access = NBusAccessRule::Writes;
        else if (value == "all") config.access = NBusAccessRule::All;
        else return false;
        return true;
    }
    if (key == "seed-status" && ParseLong(value, kMaxStatus, n)) {
        config.seedStatus = static_cast<std::uint8_t>(n);
        return true;
    }
    if (key == "key") {
        // Sixteen hex digits, the constants in order.
        if (value.size() != 2 * kNBusKeyConstantBytes) return false;
        // Pairs are stored as they are read, so after a false the constants may be partly
        // replaced.
        for (std::size_t i = 0; i < kNBusKeyConstantBytes; i++)
            if (!ParseHexByte(value.substr(2 * i, 2), config.keyConstants[i])) return false;
        return true;
    }
    if (key == "mab-never-done" && value == "1") {
        config.mabNeverDone = true;
        return true;
    }
    if (key == "wrong-address" && value == "1") {
        config.wrongAddress = true;
        return true;
    }
    return false;
}

// Mixes the seed with both halves of the constants into two words, stirs them for four rounds and
// returns a, then b, highest byte first. The arithmetic wraps at 32 bits. Security compares all
// eight bytes, so a tester has to follow exactly the same steps.
std::array<std::uint8_t, 8> NBusUnitKey(const std::array<std::uint8_t, 4>& seed,
                                        const std::array<std::uint8_t, kNBusKeyConstantBytes>& constants)
{
    const std::uint32_t s = Word32(seed.data());
    std::uint32_t a = s ^ Word32(constants.data());
    std::uint32_t b = RotateLeft(s, kKeyRotateSeed) + Word32(constants.data() + 4);
    for (unsigned i = 0; i < kKeyRounds; i++) {
        // b takes in the a just computed, so swapping these two steps would give a different key.
        a = RotateLeft(a, kKeyRotateRound) ^ b;
        b = b * kKeyMultiplier + a;
    }
    std::array<std::uint8_t, 8> key = {};
    for (unsigned i = 0; i < 4; i++) {
        key[i] = static_cast<std::uint8_t>(a >> (24 - 8 * i));
        key[4 + i] = static_cast<std::uint8_t>(b >> (24 - 8 * i));
    }
    return key;
}

// Builds the image in layers, where a later one may replace an earlier one: the pattern, the bus
// status cell, the checksum and last the file.
NBusEeprom::NBusEeprom(const NBusEepromConfig& config, std::uint8_t version)
    : config_(config), version_(version), image_(config.end), rate_(kNormalRate), seedCounter_(kSeedStart)
{
    // With the default 512 cells the area ends at 509 and its sum sits in 510. Below 3 cells the
    // subtraction would wrap, so the defaults are left out.
    if (!config_.areaGiven && config_.end >= 3) {
        config_.areaTo = static_cast<std::uint16_t>(config_.end - 3);
        config_.checksumAt = static_cast<std::uint16_t>(config_.end - 2);
    }
    // Neighbouring cells differ, so a read that is off by one shows: cell 0 holds 3, cell 1 holds
    // 10, cell 36 holds 255 and cell 37 wraps to 6.
    for (std::size_t i = 0; i < image_.size(); i++)
        image_[i] = static_cast<std::uint8_t>(i * kImageMultiplier + kImageOffset);
    // The cell exists only in images of more than 775 cells, so not in the default one. It is set
    // before the summing so that the sum covers it when it lies in the area.
    if (kCellBusStatus < image_.size()) image_[kCellBusStatus] = kBusStatusNBus;
    if (config_.areaTo != config_.first && config_.checksumAt < image_.size()) {
        std::uint8_t sum = 0;
        // The 32-bit counter can step past an areaTo of 0xFFFF and end the loop, where a 16-bit
        // one would wrap to 0.
        for (std::uint32_t a = config_.first; a <= config_.areaTo && a < image_.size(); a++)
            sum = static_cast<std::uint8_t>(sum + image_[a]);
        image_[config_.checksumAt] = sum;
    }
    if (!config_.file.empty()) {
        std::ifstream in(config_.file, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened yields no bytes.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only a file of exactly the image's size is taken, with its own checksum cell as it
        // stands. A missing file or one of another size is replaced by the image built above.
        if (bytes.size() == image_.size())
            image_ = bytes;
        else
            Save();
    }
}

// Rewrites the whole file, so callers change all their cells first and then call it once.
void NBusEeprom::Save() const
{
    if (config_.file.empty()) return;
    std::ofstream out(config_.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
}

// Changes memory only; the handlers call Save afterwards. They check the range themselves, and a
// stray address does nothing here.
void NBusEeprom::Write(std::uint32_t address, std::uint8_t value)
{
    if (address < image_.size()) image_[address] = value;
}

// Leaves rate_ alone, since the answer being built still has to go out at the old rate. A second
// change made before the first is taken replaces it.
void NBusEeprom::ChangeRate(std::uint32_t rate)
{
    rateChangePending_ = true;
    pendingRate_ = rate;
}

// Hands out a recorded change once and makes it current. With none pending, rate stays untouched.
bool NBusEeprom::TakeRateChange(std::uint32_t& rate)
{
    if (!rateChangePending_) return false;
    rateChangePending_ = false;
    rate_ = pendingRate_;
    rate = rate_;
    return true;
}

void NBusEeprom::OnWakeup()
{
    blockMode_ = false;
    mabMode_ = false;
    blockIn_.clear();
    // A change still pending here would later move the unit off 2400 although it is back in normal
    // mode.
    rateChangePending_ = false;
    rate_ = kNormalRate;
    granted_ = false;
}

// entry is true for entering block mode or the 48 mode and false for a write; no read asks. Under
// Writes, the default from 3.1 up to 4.1, a write needs the access and an entry does not; under
// All both do. A Quillon or a waived seed passes even with access=all.
bool NBusEeprom::NeedsAccess(bool entry) const
{
    if (config_.quillon) return false;
    if (config_.seedStatus == kSeedWaived) return false;
    NBusAccessRule rule = config_.access;
    if (rule == NBusAccessRule::ByVersion)
        rule = version_ >= kV41 ? NBusAccessRule::All : version_ >= kV31 ? NBusAccessRule::Writes : NBusAccessRule::Open;
    if (granted_ || rule == NBusAccessRule::Open) return false;
    return !entry || rule == NBusAccessRule::All;
}

// Only the echoed low byte shifts: 0xFF becomes 0x00 with no carry into the high byte, and the
// cell used is still the requested one.
std::uint8_t NBusEeprom::EchoAddress(std::uint8_t low) const
{
    return config_.wrongAddress ? static_cast<std::uint8_t>(low + kWrongAddressStep) : low;
}

// request must hold at least the command byte. False means the request is not answered here and is
// left to the caller. nakCode is written only on a refusal, so the caller has to preset it to tell
// the two kinds of true apart.
bool NBusEeprom::Answer(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                        std::uint8_t& nakCode, std::vector<std::string>& notes)
{
    switch (request[0]) {
    case kCmdLayout:
        if (version_ < kV30) {
            nakCode = kNakNotSupported;
            return true;
        }
        return Layout(answer);
    case kCmdRead:
    case kCmdWrite: return ByteAccess(request, answer, nakCode, notes);
    case kCmdBlock: return EnterBlock(request, answer, nakCode, notes);
    // A Quillon's 47 and 48 come back as unhandled, not as a refusal.
    case kCmdSecurity: return !config_.quillon && Security(request, answer, nakCode, notes);
    case kCmdMab: return !config_.quillon && Mab(request, answer, nakCode, notes);
    default: return false;
    }
}

bool NBusEeprom::Layout(std::vector<std::uint8_t>& answer) const
{
    const std::uint16_t first = config_.first;
    answer = {static_cast<std::uint8_t>(kCmdLayout | kPositive), 0, static_cast<std::uint8_t>(first >> 8),
              static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(config_.areaTo >> 8),
              static_cast<std::uint8_t>(config_.areaTo), static_cast<std::uint8_t>(config_.checksumAt >> 8),
              static_cast<std::uint8_t>(config_.checksumAt)};
    // The short form gives the smallest power of two that holds all cells: 512 gives 9, 600 gives
    // 10. The long form leaves that byte 0 and appends the end, which makes ten bytes instead of
    // eight.
    if (config_.longLayout) {
        answer.push_back(static_cast<std::uint8_t>(config_.end >> 8));
        answer.push_back(static_cast<std::uint8_t>(config_.end));
    } else {
        std::uint8_t log2 = 0;
        while ((1u << log2) < config_.end) log2++;
        answer[1] = log2;
    }
    return true;
}

bool NBusEeprom::ByteAccess(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                            std::uint8_t& nakCode, std::vector<std::string>& notes)
{
    const bool write = request[0] == kCmdWrite;
    if (request.size() < (write ? 4u : 3u)) {
        nakCode = kNakConditions;
        return true;
    }
    const std::uint32_t address = (std::uint32_t{request[1]} << 8) | request[2];
    // A read beyond the data set is the status pages' (cell 0x0307, the
    // bus status, lib/nbus_pages.h).
    if (address >= image_.size() && !write) return false;
    if (address >= image_.size()) {
        nakCode = kNakRange;
        return true;
    }
    // The range was checked first, so a locked unit answers 0x31 for a cell it does not have and
    // 0x33 only for one it has.
    if (write && NeedsAccess(false)) {
        nakCode = kNakAccessDenied;
        return true;
    }
    if (write) {
        Write(address, request[3]);
        Save();
        notes.push_back("eeprom write " + Hex16(address));
    }
    // The value is taken from the image, so the answer to a write shows what the cell now holds.
    answer = {static_cast<std::uint8_t>(request[0] | kPositive), request[1], EchoAddress(request[2]), image_[address]};
    return true;
}

bool NBusEeprom::EnterBlock(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                            std::uint8_t& nakCode, std::vector<std::string>& notes)
{
    if (request.size() < 3) {
        nakCode = kNakConditions;
        return true;
    }
    const std::uint8_t code = request[1];
    std::uint32_t rate = 0;
    if (version_ >= kV30) {
        rate = std::uint32_t{code} * kRateUnit;
    } else {
        for (const OldRate& r : kOldRates)
            if (r.code == code) rate = r.rate;
    }
    // An unknown old code has left rate at 0 and fails here too. From 3.0 the codes 8 to 128 pass.
    if (rate < kNormalRate || rate > kMaxRate) {
        nakCode = kNakBadBaud;
        return true;
    }
    if (NeedsAccess(true)) {
        nakCode = kNakAccessDenied;
        return true;
    }
    // State changes only after all checks, so a refusal leaves the unit in normal mode. The page
    // is not compared with the image size here; BlockTelegram checks each address.
    blockMode_ = true;
    blockPage_ = request[2];
    blockIn_.clear();
    ChangeRate(rate);
    notes.push_back("block enter " + std::to_string(rate) + " page " + FormatHex(&blockPage_, 1));
    answer = {static_cast<std::uint8_t>(kCmdBlock | kPositive), blockPage_};
    return true;
}

// Lengths include the command and the checksum byte, so the two-byte leave is 09 09. 0 marks a
// byte that starts no telegram.
std::size_t NBusEeprom::BlockLength(std::uint8_t first) const
{
    switch (first) {
    case kBlockRead: return 3;
    case kBlockWrite: return 4;
    case kBlockPage: return 3;
    case kBlockLeave: return version_ == kV30 || version_ == kV31 ? 3 : 2;
    default: return 0;
    }
}

// The first byte fixes how many are collected. False means more bytes are needed or the byte was
// dropped; true with an empty answer means a telegram was used up without a reply.
bool NBusEeprom::BlockByte(std::uint8_t value, std::vector<std::uint8_t>& answer, std::vector<std::string>& notes)
{
    blockIn_.push_back(value);
    const std::size_t length = BlockLength(blockIn_[0]);
    // This can only happen on the first byte, so clearing loses just that one and the next byte is
    // tried as a new start.
    if (length == 0) {
        notes.push_back("block byte " + FormatHex(&value, 1) + " dropped");
        blockIn_.clear();
        return false;
    }
    if (blockIn_.size() < length) return false;
    answer.clear();
    // With its checksum included a good telegram gives 0: 03 10 13 passes, because 03 ^ 10 is 13.
    if (Xor(blockIn_) != 0)
        notes.push_back("block checksum " + FormatHex(blockIn_));
    else
        BlockTelegram(answer, notes);
    // Cleared only now, because BlockTelegram reads the command and its operands from here.
    blockIn_.clear();
    return true;
}

// Expects a complete telegram with a good checksum in blockIn_. What it cannot carry out leaves
// answer empty, and only a note records it.
void NBusEeprom::BlockTelegram(std::vector<std::uint8_t>& answer, std::vector<std::string>& notes)
{
    const std::uint8_t command = blockIn_[0];
    // From 3.0 the answer repeats the block command before address and value.
    std::vector<std::uint8_t> head;
    if (version_ >= kV30) head.push_back(command);
    if (command == kBlockLeave) {
        blockMode_ = false;
        ChangeRate(kNormalRate);
        notes.push_back("block leave");
        // This answer is 09 00 09 in all versions; head is not used for it.
        answer = WithXor({kBlockLeave, 0});
        return;
    }
    if (command == kBlockPage) {
        if (version_ < kV32) {
            notes.push_back("block page refused below 3.2");
            return;
        }
        blockPage_ = blockIn_[1];
        notes.push_back("block page " + FormatHex(&blockPage_, 1));
        answer = WithXor({kBlockPage, blockPage_});
        return;
    }
    // Page 1 with low byte 0x10 is cell 0x0110, which holds 0x73 in the start pattern. A read of
    // it answers 03 10 73 60 from 3.0 and 10 73 63 below.
    const std::uint32_t address = (std::uint32_t{blockPage_} << 8) | blockIn_[1];
    if (address >= image_.size()) {
        notes.push_back("block cell " + Hex16(address) + " outside");
        return;
    }
    if (command == kBlockWrite) {
        // Being in block mode is not enough: under Writes the entry passes without the access, so
        // each write has to ask for itself.
        if (NeedsAccess(false)) {
            notes.push_back("block write " + Hex16(address) + " without access");
            return;
        }
        Write(address, blockIn_[2]);
        Save();
    }
    head.push_back(EchoAddress(blockIn_[1]));
    head.push_back(image_[address]);
    answer = WithXor(head);
}

// 47 01 issues a seed, 47 03 has to bring the key for it, and granted_ then satisfies NeedsAccess
// until 47 02 or a wake-up. A request without a sub byte counts as 0 and is refused as not
// supported.
bool NBusEeprom::Security(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                          std::uint8_t& nakCode, std::vector<std::string>& notes)
{
    const std::uint8_t sub = request.size() > 1 ? request[1] : 0;
    const std::uint8_t positive = static_cast<std::uint8_t>(kCmdSecurity | kPositive);
    if (sub == kSeedSub) {
        answer = {positive, kSeedSub, config_.seedStatus, 0, 0, 0, 0};
        // A configured status of 1 grants the access only when the tester asks, so guarded
        // requests are still refused before the first 47 01. A unit already granted answers the
        // same way.
        if (granted_ || config_.seedStatus == kSeedOpen) {
            answer[2] = kSeedOpen;
            for (int i = 3; i < 7; i++) answer[i] = kOpenSeedByte;
            granted_ = true;
            notes.push_back("seed open");
            return true;
        }
        // NeedsAccess lets a waived unit through by itself, so granted_ stays as it is and the
        // seed bytes are 0.
        if (config_.seedStatus == kSeedWaived) {
            notes.push_back("seed waived");
            return true;
        }
        // The fixed step makes each seed differ from the last yet repeat from run to run: the
        // first is 0x5EED0001 + 0x2F6B1D35 = 0x8E581D36.
        seedCounter_ += kSeedStep;
        for (int i = 0; i < 4; i++) seed_[i] = static_cast<std::uint8_t>(seedCounter_ >> (24 - 8 * i));
        seedGiven_ = true;
        for (int i = 0; i < 4; i++) answer[3 + i] = seed_[i];
        notes.push_back("seed " + FormatHex(seed_.data(), seed_.size()));
        return true;
    }
    if (sub == kKeySub) {
        if (!seedGiven_ || request.size() != 2 + 8) {
            nakCode = kNakConditions;
            return true;
        }
        // A seed is good for one try: right or wrong, the next key needs a new 47 01. A key of the
        // wrong length was refused above without using up the seed.
        seedGiven_ = false;
        const std::array<std::uint8_t, 8> key = NBusUnitKey(seed_, config_.keyConstants);
        if (!std::equal(key.begin(), key.end(), request.begin() + 2)) {
            notes.push_back("key wrong");
            nakCode = kNakAccessDenied;
            return true;
        }
        granted_ = true;
        notes.push_back("access granted");
        answer = {positive, kKeySub};
        return true;
    }
    if (sub == kLeaveSub) {
        granted_ = false;
        notes.push_back("access left");
        answer = {positive, kLeaveSub};
        return true;
    }
    nakCode = kNakNotSupported;
    return true;
}

bool NBusEeprom::Mab(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                     std::uint8_t& nakCode, std::vector<std::string>& notes)
{
    const std::uint8_t positive = static_cast<std::uint8_t>(kCmdMab | kPositive);
    const std::uint8_t sub = request.size() > 1 ? request[1] : 0;
    if (sub == kMabEnter) {
        const std::uint8_t code = request.size() > 2 ? request[2] : 0;
        // Code 4 gives 2400 and code 8 gives 38400. Codes 1 to 3 come out below 2400 and a missing
        // or larger code gives 0, so the check below refuses them all.
        const std::uint32_t rate = code >= 1 && code <= 8 ? kRateUnit << (code - 1) : 0;
        if (rate < kNormalRate || rate > kMaxRate) {
            nakCode = kNakBadBaud;
            return true;
        }
        if (NeedsAccess(true)) {
            nakCode = kNakAccessDenied;
            return true;
        }
        mabMode_ = true;
        ChangeRate(rate);
        notes.push_back("mab enter " + std::to_string(rate));
        answer = {positive, kMabEnter, code};
        return true;
    }
    if (!mabMode_) {
        nakCode = kNakConditions;
        return true;
    }
    if (sub == kMabLeave) {
        mabMode_ = false;
        ChangeRate(kNormalRate);
        notes.push_back("mab leave");
        answer = {positive, kMabLeave};
        return true;
    }
    if (sub == kMabStatus) {
        // A write is finished before its own answer, so the status has nothing to wait for and
        // does not look at whether one was made.
        answer = {positive, kMabStatus, config_.mabNeverDone ? kMabBusy : kMabDone};
        return true;
    }
    if ((sub != kMabRead && sub != kMabWrite) || request.size() < 5) {
        nakCode = kNakNotSupported;
        return true;
    }
    const std::uint32_t address = (std::uint32_t{request[2]} << 8) | request[3];
    const std::uint32_t count = request[4];
    // The sum is formed in 32 bits and cannot wrap. With 512 cells, address 0x01F0 and count 16
    // just fit, while 17 is refused. A write must carry exactly count data bytes.
    if (address + count > image_.size() || (sub == kMabWrite && request.size() != 5 + count)) {
        nakCode = kNakRange;
        return true;
    }
    // A write answers with this head alone; a read appends the cells.
    answer = {positive, sub, request[2], EchoAddress(request[3]), request[4]};
    if (sub == kMabRead) {
        answer.insert(answer.end(), image_.begin() + address, image_.begin() + address + count);
        notes.push_back("mab read " + Hex16(address) + " " + std::to_string(count));
        return true;
    }
    if (NeedsAccess(false)) {
        // The head is already in place and must not go along with a refusal.
        answer.clear();
        nakCode = kNakAccessDenied;
        return true;
    }
    // The whole range was checked above, so no cell is skipped.
    for (std::uint32_t i = 0; i < count; i++) Write(address + i, request[5 + i]);
    Save();
    notes.push_back("mab write " + Hex16(address) + " " + std::to_string(count));
    return true;
}

}  // namespace sim
