/*
 * Builds telegrams from payloads and takes them apart again. Both directions share one XOR: the
 * framer appends it, and the assembler runs it over the whole telegram, checksum included, where a
 * good one yields 0.
 */
#include "lib/nbus_frame.h"

namespace sim {

namespace {
constexpr std::size_t kMaxPayloadBytes = 253;  // what the tester's 256-byte buffer leaves
}

std::uint8_t NBusXor(const std::uint8_t* data, std::size_t length)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum ^= data[i];
    return sum;
}

std::vector<std::uint8_t> NBusFrame(std::uint8_t address, const std::vector<std::uint8_t>& payload)
{
    // At the limit of 253 bytes the length byte is 254 and the telegram 256 bytes, so the length
    // still fits its byte.
    const std::size_t payloadBytes = payload.size() < kMaxPayloadBytes ? payload.size() : kMaxPayloadBytes;
    std::vector<std::uint8_t> telegram;
    telegram.reserve(payloadBytes + kNBusHeaderBytes + 1);
    telegram.push_back(address);
    telegram.push_back(static_cast<std::uint8_t>(payloadBytes + 1));
    telegram.insert(telegram.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(payloadBytes));
    telegram.push_back(NBusXor(telegram.data(), telegram.size()));
    return telegram;
}

std::vector<std::uint8_t> NBusNegative(std::uint8_t command, std::uint8_t code)
{
    return {kNBusNegativeCommand, command, code};
}

NBusAssembler::Result NBusAssembler::Add(std::uint8_t value)
{
    bytes_.push_back(value);
    // Checked as soon as the length byte arrives, since a wrong length would leave the assembler
    // waiting for a false end.
    if (bytes_.size() == kNBusHeaderBytes && (value < kNBusMinLength || value > kNBusMaxLength)) {
        bytes_.clear();
        return Result::BadLength;
    }
    // The header test comes first so that bytes_[1] exists; a length of 4 completes at six bytes.
    if (bytes_.size() <= kNBusHeaderBytes || bytes_.size() < kNBusHeaderBytes + bytes_[1]) return Result::Pending;
    telegram_.swap(bytes_);
    bytes_.clear();
    return NBusXor(telegram_.data(), telegram_.size()) == 0 ? Result::Complete : Result::BadChecksum;
}

}  // namespace sim
