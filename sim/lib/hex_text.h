// Bytes as text, the way scenarios and the host's log write them: two
// upper-case hex digits per byte, separated by single blanks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

std::string FormatHex(const std::uint8_t* data, std::size_t length);
std::string FormatHex(const std::vector<std::uint8_t>& bytes);

// Exactly two hex digits (either case) into one byte; false otherwise.
bool ParseHexByte(const std::string& token, std::uint8_t& value);

// Blank-separated two-digit hex bytes ("81 10 f1"); false at the first
// token that is not one, with bytes holding the ones before it.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes);

}  // namespace sim
