/*
 * Converts between bytes and blank-separated hex text; the parsers refuse malformed input by
 * returning false.
 */
#include "lib/hex_text.h"

#include <sstream>

namespace sim {

namespace {
const char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNotHex = -1;
constexpr int kBitsPerNibble = 4;
constexpr unsigned kNibbleMask = 0x0F;

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return kNotHex;
}
}  // namespace

std::string FormatHex(const std::uint8_t* data, std::size_t length)
{
    std::string text;
    // Three characters per byte cover two digits and a blank; the first byte takes no blank, so
    // one stays spare.
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i) text += ' ';
        text += kHexDigits[data[i] >> kBitsPerNibble];
        text += kHexDigits[data[i] & kNibbleMask];
    }
    return text;
}

std::string FormatHex(const std::vector<std::uint8_t>& bytes)
{
    return FormatHex(bytes.data(), bytes.size());
}

// Both digits are checked before value is written: "f1" gives 15 << 4 | 1 = 0xF1, while "f" and
// "0x1" fail on their length.
bool ParseHexByte(const std::string& token, std::uint8_t& value)
{
    if (token.size() != 2) return false;
    const int high = HexValue(token[0]);
    const int low = HexValue(token[1]);
    if (high == kNotHex || low == kNotHex) return false;
    value = static_cast<std::uint8_t>((high << kBitsPerNibble) | low);
    return true;
}

// Appends to bytes without clearing it first; blank text succeeds and adds nothing.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        std::uint8_t value = 0;
        if (!ParseHexByte(token, value)) return false;
        bytes.push_back(value);
    }
    return true;
}

}  // namespace sim
