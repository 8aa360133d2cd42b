// The settings text of a device model, read by a table of its words: "NAME
// key=value key=value ...". Numeric words carry a range and a setter;
// any other word goes to the model's own reader (its family's words, lists,
// hex strings). One reader for the models that need no more.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

struct ModelNumberWord {
    const char* name;
    long min;
    long max;
    std::function<void(long)> set;
};

// Setters for the table: a byte field, an int field.
inline std::function<void(long)> SetsByte(std::uint8_t& field)
{
    return [&field](long n) { field = static_cast<std::uint8_t>(n); };
}
inline std::function<void(long)> SetsInt(int& field)
{
    return [&field](long n) { field = static_cast<int>(n); };
}

// Reads text, whose first word must be model. other(key, value, error)
// takes the words the table lacks and returns false (with error) for one it
// does not know either. False with error for a word that does not read.
bool ParseModelWords(const std::string& text, const std::string& model, const std::vector<ModelNumberWord>& numbers,
                     const std::function<bool(const std::string&, const std::string&, std::string&)>& other,
                     std::string& error);

// A comma-separated list of hex words (1234,0x5678), each at most max.
bool ParseHexWordList(const std::string& text, long max, std::vector<long>& values);

// The settings of a K-Line family unit: the table's numbers, fault-codes
// (hex words) into codes, and the family's words into family.
bool ParseKLineUnitWords(const std::string& text, const std::string& model, const std::vector<ModelNumberWord>& numbers,
                         std::vector<std::uint16_t>& codes, KLineFamilyConfig& family, std::string& error);

}  // namespace sim
