// Settings of the simulated single-wire line: how long one byte occupies the
// wire and when a device answers by default.
#pragma once
#include <cstdint>
#include <string>

#include "lib/sim_clock.h"

namespace sim {

constexpr std::uint32_t kDefaultBaud = 10400;             // ISO-style K-Line rate
constexpr std::uint32_t kStartBits = 1;
constexpr std::uint32_t kBitsPerByte8N1 = 10;             // start, 8 data, stop
constexpr SimTimeUs kDefaultReplyDelayUs = 25 * kUsPerMs; // the shortest ISO 14230 default answer time
constexpr std::uint32_t kMaxBaud = 115200;                // the serial layer's own limit

struct LineConfig {
    std::uint32_t baud = kDefaultBaud;
    // Every bit a character takes on the wire: start, data, parity and stop
    // bits (10 for 8N1, 11 for 8E1).
    std::uint32_t bitsPerByte = kBitsPerByte8N1;
    // Default time from the end of the tester's last byte on the wire to the
    // first byte of a device's answer.
    SimTimeUs replyDelayUs = kDefaultReplyDelayUs;
    // Extra idle time a device leaves between two bytes of its own.
    SimTimeUs interByteGapUs = 0;
};

// Time one byte occupies the wire, rounded to the nearest microsecond
// (961 us at 10400 Bd 8N1, 4583 us at 2400 Bd 8E1). A baud of 0 gives 0.
SimTimeUs ByteTimeUs(const LineConfig& line);

// Reads a character format such as "8N1", "8E1", "7O2" (data bits 5 to 8,
// parity N/E/O/M/S, stop bits 1 or 2) into a bit count per byte. False, and
// bitsPerByte untouched, for anything else.
bool ParseCharFormat(const std::string& text, std::uint32_t& bitsPerByte);

}  // namespace sim
