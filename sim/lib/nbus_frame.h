// The N-Bus telegram as it travels on the single wire: address byte (high
// nibble sender, low nibble receiver), length byte (the bytes after it,
// checksum included), command, data, and the XOR of everything before the
// checksum. The heater model frames its answers and assembles the tester's
// requests with these; nothing here knows about time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr std::uint8_t kNBusAddrRequest = 0xF4;  // tester F to heater 4
constexpr std::uint8_t kNBusAddrAnswer = 0x4F;   // heater 4 to tester F
constexpr std::uint8_t kNBusMinLength = 2;       // command and checksum
constexpr std::uint8_t kNBusMaxLength = 180;     // the longest length a receiver accepts
constexpr std::uint8_t kNBusNegativeCommand = 0x7F;
constexpr std::uint8_t kNBusPositiveBit = 0x80;  // answer command = request command | 0x80
constexpr std::size_t kNBusHeaderBytes = 2;      // address and length

// XOR of length bytes from data; 0 over a whole good telegram.
std::uint8_t NBusXor(const std::uint8_t* data, std::size_t length);

// address, payload length + 1, payload, XOR. The payload is the command
// and its data (at most 253 bytes; longer ones are cut there).
std::vector<std::uint8_t> NBusFrame(std::uint8_t address, const std::vector<std::uint8_t>& payload);

// The negative answer payload: 7F, the refused command, the code.
std::vector<std::uint8_t> NBusNegative(std::uint8_t command, std::uint8_t code);

// Collects one telegram byte by byte, the way a receiver on the bus does.
class NBusAssembler {
public:
    enum class Result {
        Pending,      // more bytes to come
        Complete,     // Telegram() holds a telegram whose XOR is good
        BadLength,    // the length byte lay outside 2..180; assembly restarted
        BadChecksum,  // complete, but the XOR over it was not 0; Telegram() holds it
    };

    Result Add(std::uint8_t value);
    // Drops a partial telegram (a pause on the line, a wake-up).
    void Reset() { bytes_.clear(); }
    bool Empty() const { return bytes_.empty(); }
    // The last complete telegram, address to checksum.
    const std::vector<std::uint8_t>& Telegram() const { return telegram_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> telegram_;
};

}  // namespace sim
