/*
 * Works out how long one character occupies the wire from baud and bit count, and reads that bit
 * count from a format text such as 8E1; neither function keeps state.
 */
#include "lib/line_config.h"

#include <cctype>

namespace sim {

SimTimeUs ByteTimeUs(const LineConfig& line)
{
    if (line.baud == 0) return 0;
    const SimTimeUs bitsUs = static_cast<SimTimeUs>(line.bitsPerByte) * kUsPerSecond;
    // Half the baud is added so that the division rounds to nearest: 10 bits at 9600 Bd give
    // 10004800 / 9600 = 1042, not 1041.
    return (bitsUs + line.baud / 2) / line.baud;
}

bool ParseCharFormat(const std::string& text, std::uint32_t& bitsPerByte)
{
    constexpr std::uint32_t kMinDataBits = 5;
    constexpr std::uint32_t kMaxDataBits = 8;
    if (text.size() != 3) return false;
    const char data = text[0];
    const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
    const char stop = text[2];
    if (data < '0' + static_cast<int>(kMinDataBits) || data > '0' + static_cast<int>(kMaxDataBits))
        return false;
    std::uint32_t parityBits = 0;
    switch (parity) {
    case 'N': parityBits = 0; break;
    case 'E': case 'O': case 'M': case 'S': parityBits = 1; break;
    default: return false;
    }
    if (stop != '1' && stop != '2') return false;
    // 8E1 gives 1 + 8 + 1 + 1 = 11.
    bitsPerByte = kStartBits + static_cast<std::uint32_t>(data - '0') + parityBits +
                  static_cast<std::uint32_t>(stop - '0');
    return true;
}

}  // namespace sim
